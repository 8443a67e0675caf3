#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (one build of all of them and of the libraries
# they link, nothing else) and runs them one after another, each for
# QV_FUZZ_SECONDS (default 10; set 600 or more for a long run by hand).
# QV_FUZZ_TARGETS picks some of them by name (space-separated, with or without
# the "_fuzzer" suffix); QV_FUZZ_BUILD_DIR moves the build folder.
#
# CI runs the default: 8 targets x 10 s, about 90 s of fuzzing after the
# build (a few minutes from a cold compiler cache, seconds from a warm one).
#
# Each target starts from its seeds in fuzz/corpus/<name>/ and keeps what it
# finds in <build>/corpus/<name>/, so later runs go on from there. A finding
# (crash, leak, undefined behaviour, timeout) is written to <build>/<name>-*;
# the other targets still run and the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QV_FUZZ_BUILD_DIR:-build/fuzz}
seconds=${QV_FUZZ_SECONDS:-10}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"

# name, dictionary (or -), longest input
targets=(
  "legacy_json - 200000"
  "record_document xml 65536"
  "preference xml 65536"
  "chrome_bookmarks chrome_json 65536"
  "bookmark_html html 65536"
  "sync_blob - 16384"
  "settings - 16384"
  "crash crash_json 65536"
)

wanted=()
for entry in "${targets[@]}"; do
  read -r name _ _ <<<"$entry"
  if [[ -z "${QV_FUZZ_TARGETS:-}" ]]; then
    wanted+=("$entry")
    continue
  fi
  for pick in $QV_FUZZ_TARGETS; do
    [[ "${pick%_fuzzer}" == "$name" ]] && wanted+=("$entry")
  done
done
if [[ ${#wanted[@]} -eq 0 ]]; then
  echo "fuzz.sh: no target named in QV_FUZZ_TARGETS='${QV_FUZZ_TARGETS:-}'" >&2
  exit 2
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_BUILD_FUZZERS=ON -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCHMARKS=OFF "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers" >/dev/null
build_targets=()
for entry in "${wanted[@]}"; do
  read -r name _ _ <<<"$entry"
  build_targets+=("${name}_fuzzer")
done
cmake --build "$build" --target "${build_targets[@]}" -j"${QV_FUZZ_JOBS:-$(nproc)}"

failed=()
for entry in "${wanted[@]}"; do
  read -r name dict max_len <<<"$entry"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -max_len="$max_len" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/$name-")
  [[ "$dict" != - ]] && options+=(-dict="fuzz/dict/$dict.dict")
  echo "== ${name}_fuzzer for ${seconds} s"
  if ! "$build/fuzz/${name}_fuzzer" "${options[@]}" "$corpus" "fuzz/corpus/$name"; then
    failed+=("$name")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz.sh: findings in: ${failed[*]} (inputs in $build/)" >&2
  exit 1
fi
