#!/usr/bin/env bash
# Builds f-vorn with its tests and benchmarks and runs every test: once by
# ctest, then each test program once more with its tests in a random order
# (so that a test that leans on what an earlier one left behind is seen).
# The benchmarks are built, not run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" build test
build="$top/build-test"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=ON -DVORN_BENCH=ON
cmake --build "$build" -j"$(nproc)"
for b in "$top"/bench/*.cpp; do
  [ -x "$build/bench-$(basename "$b" .cpp)" ] || { echo "benchmark bench-$(basename "$b" .cpp) was not built" >&2; exit 1; }
done
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300

# The shuffled runs, side by side; each prints the line that repeats it.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for t in "$build"/*_tests; do
  name=$(basename "$t")
  seed=$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))
  echo "$name --gtest_shuffle --gtest_random_seed=$seed"
  VORN_BINARY_DIR="$build" timeout 600 "$t" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 \
      > "$logs/$name.log" 2>&1 &
  pids+=("$!:$name:$seed")
done
passed=0
failed=0
for entry in "${pids[@]}"; do
  IFS=: read -r pid name seed <<< "$entry"
  if wait "$pid"; then
    passed=$((passed + 1))
  else
    cat "$logs/$name.log"
    echo "FAILED: $name shuffled (repeat with: cd $build && ./$name --gtest_shuffle --gtest_random_seed=$seed)" >&2
    failed=$((failed + 1))
  fi
done
echo "shuffled: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
