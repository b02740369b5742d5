#!/usr/bin/env bash
# Builds f-vorn and runs it in this terminal.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TESTS=OFF -DVORN_BENCH=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target f-vorn >/dev/null
exec "$top/build/f-vorn"
