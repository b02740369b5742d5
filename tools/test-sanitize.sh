#!/usr/bin/env bash
# The checked build: f-vorn and its tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer (GCC), every test run; then the fuzz targets
# (clang, libFuzzer) built and each run for VORN_FUZZ_SECONDS (default 30)
# over its seed corpus in tests/fuzz/corpus.  Any sanitizer report, crash,
# hang or memory blow-up fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh" build test checked
jobs=$(nproc)
seconds=${VORN_FUZZ_SECONDS:-30}

# A quarantine of 64 MB (not 256) keeps the memory bounds of the limit
# tests meaningful: freed blocks held back by the checker count as used.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0:strict_string_checks=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# -O1 with line tables only: half the compile time of -O2 -g, and the
# sanitizers' reports still name files and lines.
checked=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")

cmake -S "$top" -B "$top/build-sanitize" "${checked[@]}" -DVORN_SANITIZE=address,undefined \
    -DVORN_TESTS=ON -DVORN_BENCH=OFF
cmake --build "$top/build-sanitize" -j"$jobs"
(cd "$top/build-sanitize" && ctest --output-on-failure -j"$jobs" --timeout 600)

cmake -S "$top" -B "$top/build-fuzz-ci" "${checked[@]}" -DCMAKE_CXX_COMPILER=clang++ \
    -DVORN_FUZZ=ON -DVORN_TESTS=OFF -DVORN_BENCH=OFF
targets=()
for src in "$top"/tests/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$top/build-fuzz-ci" -j"$jobs" --target "${targets[@]/#/fuzz-}"

# Each target on a copy of its seeds (the fuzzer adds what it finds to its
# first corpus folder), as many at a time as there are processors.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
run_target() {
    local name=$1
    mkdir -p "$work/$name/corpus" "$work/$name/found"
    cp "$top/tests/fuzz/corpus/$name/"* "$work/$name/corpus/"
    if ! "$top/build-fuzz-ci/fuzz-$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -detect_leaks=0 -max_len=8192 -dict="$top/tests/fuzz/gedcom.dict" -artifact_prefix="$work/$name/found/" \
        -print_final_stats=1 "$work/$name/corpus" >"$work/$name/log" 2>&1; then
        echo "fuzz-$name FAILED; the input that found it and the report:" >&2
        for f in "$work/$name/found/"*; do [ -f "$f" ] && od -c "$f" | head -20 >&2; done
        tail -60 "$work/$name/log" >&2
        return 1
    fi
    echo "fuzz-$name: $(grep -m1 'stat::number_of_executed_units' "$work/$name/log" | awk '{print $2}') runs in ${seconds} s"
}
i=0
while [ $i -lt ${#targets[@]} ]; do
    pids=()
    for t in "${targets[@]:$i:$jobs}"; do
        run_target "$t" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || status=1; done
    i=$((i + jobs))
done
exit $status
