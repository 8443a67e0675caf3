#!/usr/bin/env bash
# Bookmark files against the real browsers (run by hand; not part of
# scripts/test.sh): our Netscape export imported by Firefox ESR and Chromium,
# their exports imported by our readers. Installs firefox-esr and chromium
# from the package registry when missing (needs root), builds the driver
# program and prints PASS or FAIL per case; non-zero exit on a failure.
#
#   scripts/peer-test.sh [--keep] [--case N ...]
#
# Case 5 (our export read back by our importer, with the addresses that
# need escaping) needs no browser; run alone, nothing is installed for it.
# QV_BUILD_DIR names the build folder (default build/native).
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether a case that needs a browser is asked for (all of them when none is named).
browsers=1
cases=()
prev=""
for arg in "$@"; do
  [ "$prev" = "--case" ] && cases+=("$arg")
  prev=$arg
done
if [ ${#cases[@]} -gt 0 ]; then
  browsers=0
  for c in "${cases[@]}"; do [ "$c" = 5 ] || browsers=1; done
fi

missing=()
if [ "$browsers" = 1 ]; then
  command -v firefox-esr >/dev/null 2>&1 || missing+=(firefox-esr)
  [ -x /usr/lib/chromium/chromium ] || missing+=(chromium)
  command -v unshare >/dev/null 2>&1 || missing+=(util-linux)
fi
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y -q "${missing[@]}" ||
    { $sudo apt-get update -q && $sudo apt-get install -y -q "${missing[@]}"; }
fi

build=${QV_BUILD_DIR:-build/native}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON
fi
cmake --build "$build" --target bookmark_peer_tool -j"$(nproc)"

exec python3 tests/peers/peer_test.py --tool "$build/tests/peers/bookmark_peer_tool" "$@"
