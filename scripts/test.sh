#!/usr/bin/env bash
# Sets up, builds and runs every test: the native build with its unit tests,
# the whole suite under the sanitizers, the fuzzers briefly, and the Windows builds with
# their tests under Wine (when scripts/windows/test.sh is present).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# The compiler cache keys on paths relative to the checkout, so another clone
# of the same sources hits it too.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

build=${QV_BUILD_DIR:-build/release}
# Line tables rather than full debug data: enough for stack traces and
# profiles, and a sixth quicker to compile.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

if [ -x scripts/test-sanitizers.sh ] && [ "${QV_SKIP_SANITIZERS:-0}" != 1 ]; then
  scripts/test-sanitizers.sh
fi

if [ -x scripts/fuzz.sh ] && [ "${QV_SKIP_FUZZ:-0}" != 1 ]; then
  QV_FUZZ_SECONDS=${QV_FUZZ_SECONDS:-10} scripts/fuzz.sh
fi

if [ -x scripts/windows/test.sh ] && [ "${QV_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows/test.sh
fi
