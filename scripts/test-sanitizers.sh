#!/usr/bin/env bash
# Builds the project with clang's AddressSanitizer + UndefinedBehaviorSanitizer
# (build/asan) and with ThreadSanitizer (build/tsan) and runs the whole test
# suite under each. Any report fails the run. scripts/test.sh calls
# this script. The kill tests (label "kill"), which start and kill whole
# programs a hundred times, run in the plain build only: instrumented, they take
# many times longer and look at nothing the other tests do not.
#
# Environment: QV_SANITIZERS (presets to run, default "asan tsan"),
# QV_SANITIZER_JOBS (parallel build jobs, default: the processor count),
# QV_SANITIZER_TESTS (a ctest -R pattern to run fewer tests),
# QV_TSAN_WHOLE=0 (ThreadSanitizer only over the test programs of the parts
# several threads use at once: a quicker run by hand).
set -euo pipefail
cd "$(dirname "$0")/.."

read -r -a presets <<<"${QV_SANITIZERS:-asan tsan}"
jobs=${QV_SANITIZER_JOBS:-$(nproc)}
select=()
if [ -n "${QV_SANITIZER_TESTS:-}" ]; then select=(-R "$QV_SANITIZER_TESTS"); fi

# The test programs of code that several threads use at once: what
# ThreadSanitizer runs with QV_TSAN_WHOLE=0.
thread_tests=(
  platform_tests
  base_tests
  settings_tests
  history_tests
  history_converter_tests
  driver_tests
  converter_tests
  crashreport_tests
  crashreport_fuzz_replay_tests
)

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
  if [ "$preset" = tsan ] && [ "${QV_TSAN_WHOLE:-1}" = 0 ]; then
    cmake --build "$build" -j"$jobs" --target "${thread_tests[@]}"
    for target in "${thread_tests[@]}"; do
      binary=$(find "$build/tests" -type f -name "$target" -perm -u+x -print -quit)
      if [ -z "$binary" ]; then
        echo "sanitizers: no program $target in $build" >&2
        exit 1
      fi
      echo "== $preset: $target"
      "$binary" --gtest_brief=1
    done
    continue
  fi
  cmake --build "$build" -j"$jobs"
  # Instrumented programs run several times slower: the time-outs grow too.
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 -LE kill "${select[@]}"
done
echo "sanitizers: ok"
