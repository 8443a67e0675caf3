#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, in the AddressSanitizer build tree
# (build/asan, where scripts/test-sanitizers.sh has usually built the
# libraries already), and runs them one after another, each for
# QV_FUZZ_SECONDS (default 10; set 600 or more for a long run by hand).
# QV_FUZZ_TARGETS picks some of them by name (space-separated, with or without
# the "_fuzzer" suffix).
#
# CI runs the default: 8 targets x 10 s, about 90 s of fuzzing after the
# build (seconds after the sanitizer tests have built the libraries).
#
# Each target starts from its seeds in fuzz/corpus/<name>/ and keeps what it
# finds in <build>/corpus/<name>/, so later runs go on from there. A finding
# (crash, leak, undefined behaviour, timeout) is written to <build>/<name>-*;
# the other targets still run and the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/asan
seconds=${QV_FUZZ_SECONDS:-10}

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

# The fuzzers live in the AddressSanitizer build (the asan preset builds them
# with the tests); configured exactly as scripts/test-sanitizers.sh does it,
# so that one tree serves both.
cmake --preset asan -DQV_WERROR=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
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
