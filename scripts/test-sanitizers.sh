#!/usr/bin/env bash
# Builds the tests of the concurrent parts with ThreadSanitizer (build/tsan)
# and with AddressSanitizer + UndefinedBehaviorSanitizer (build/asan), then
# runs them. Any report fails the run. scripts/test.sh calls this script.
#
# Environment: QV_SANITIZERS (presets to run, default "tsan asan"),
# QV_SANITIZER_JOBS (parallel build jobs, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

# The test programs that run under the sanitizers: those of code that several
# threads use at once.
test_targets=(
  settings_tests
  history_tests
  history_converter_tests
  driver_tests
  crashreport_tests
  crashreport_fuzz_replay_tests
)

read -r -a presets <<<"${QV_SANITIZERS:-tsan asan}"
jobs=${QV_SANITIZER_JOBS:-2}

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
  cmake --build "$build" -j"$jobs" --target "${test_targets[@]}"
  for target in "${test_targets[@]}"; do
    binary=$(find "$build/tests" -type f -name "$target" -perm -u+x -print -quit)
    if [ -z "$binary" ]; then
      echo "sanitizers: no program $target in $build" >&2
      exit 1
    fi
    echo "== $preset: $target"
    "$binary" --gtest_brief=1
  done
done
echo "sanitizers: ok"
