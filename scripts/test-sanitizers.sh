#!/usr/bin/env bash
# Builds the whole project with ThreadSanitizer (build/tsan) and with
# AddressSanitizer + UndefinedBehaviorSanitizer (build/asan) and runs every
# test under each. Any report fails the run. scripts/test.sh calls this script.
#
# Environment: QV_SANITIZERS (presets to run, default "tsan asan"),
# QV_SANITIZER_JOBS (parallel build jobs, default: the processor count),
# QV_SANITIZER_TESTS (a ctest -R pattern to run fewer tests).
set -euo pipefail
cd "$(dirname "$0")/.."

read -r -a presets <<<"${QV_SANITIZERS:-tsan asan}"
jobs=${QV_SANITIZER_JOBS:-$(nproc)}
select=()
if [ -n "${QV_SANITIZER_TESTS:-}" ]; then select=(-R "$QV_SANITIZER_TESTS"); fi

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 detect_stack_use_after_return=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"

for preset in "${presets[@]}"; do
  build=build/$preset
  echo "== sanitizers: $preset ($build)"
  # Warnings are the native build's business (sanitizer instrumentation makes
  # the compiler warn spuriously); tests are listed when run, not when built,
  # so building never starts an instrumented program.
  cmake --preset "$preset" -DQV_WERROR=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
  cmake --build "$build" -j"$jobs"
  # Instrumented programs run several times slower: the time-outs grow too.
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 "${select[@]}"
done
echo "sanitizers: ok"
