#!/usr/bin/env bash
# Builds f-vorn and runs it in this terminal.  The build's progress is shown
# until the program takes over the screen.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" build
build=$top/build
if [ ! -x "$build/f-vorn" ]; then
  echo "Building f-vorn in $build (the first build takes a minute or two) ..."
else
  echo "Bringing the build in $build up to date ..."
fi
# The configure step speaks only when it fails; the build shows its own
# progress lines.
if ! log=$(cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF -DVORN_BENCH=OFF 2>&1); then
  printf '%s\n' "$log" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target f-vorn
echo "Starting f-vorn ..."
exec "$build/f-vorn"
