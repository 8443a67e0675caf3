#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for QV_FUZZ_SECONDS (default 10;
# set 600 or more for a long run by hand). Findings are written to the build
# folder and end the script with a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QV_FUZZ_BUILD_DIR:-build/fuzz}
seconds=${QV_FUZZ_SECONDS:-10}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_BUILD_FUZZERS=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" >/dev/null
cmake --build "$build" --target legacy_json_fuzzer -j"$(nproc)"

corpus="$build/corpus/legacy_json"
mkdir -p "$corpus"
cp -n fuzz/corpus/* "$corpus"/
"$build/fuzz/legacy_json_fuzzer" -max_total_time="$seconds" -max_len=200000 -timeout=30 \
  -artifact_prefix="$build/" "$corpus"
