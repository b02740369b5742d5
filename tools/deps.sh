#!/usr/bin/env bash
# Installs the Debian packages of the named sets when they are missing: with
# apt-get when run as root, otherwise prints the exact install line.
#
#     deps.sh build              # building and running f-vorn (tools/run.sh)
#     deps.sh build test         # and its tests (tools/test.sh)
#     deps.sh build test checked # and the sanitizer and fuzz builds (tools/test-sanitize.sh)
set -euo pipefail

build=(g++ cmake make libncurses-dev libicu-dev)
# man-db: the man page test renders doc/f-vorn.1.
test=(libgtest-dev libgmock-dev libbenchmark-dev tmux man-db)
# libFuzzer and the sanitizer run-times of the clang that is installed, or of
# Debian's default clang when none is.
checked=(clang)
if command -v clang >/dev/null 2>&1; then
  major=$(clang -dumpversion | cut -d. -f1)
  checked+=("libclang-rt-$major-dev")
else
  checked+=(libclang-rt-dev)
fi

[ $# -gt 0 ] || set -- build
packages=()
for name in "$@"; do
  case $name in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    checked) packages+=("${checked[@]}") ;;
    *) echo "deps.sh: unknown package set $name (build, test or checked)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing the missing packages: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
