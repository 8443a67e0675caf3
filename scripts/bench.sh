#!/usr/bin/env bash
# Builds and runs every benchmark and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
build=${QV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
found=0
for b in $(find "$build/bench" -type f -executable -name '*_bench' 2>/dev/null | sort); do
  found=1
  echo "== $(basename "$b")"
  "$b" "$@"
done
[ "$found" = 1 ] || echo "no benchmarks built"
echo "== ad-block conversion of a large legacy file (scripts/bench-adblock.sh)"
scripts/bench-adblock.sh
