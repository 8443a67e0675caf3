#!/usr/bin/env bash
# The ad-block benchmark: a legacy "adblock.json" of COUNT entries (default
# 3,300,000: 213 MB, as the heaviest users have) converted by
# `qvdataconverter --action=convert --type=adblock` in a 1 GiB address space
# (what a 32-bit process has). Prints the wall time, the peak memory and the
# rows that landed, for the program as it is (its wait is bounded at 10 s) and
# for the same program with a 300 s bound, so that the whole conversion is
# measured even where it takes longer than the program waits.
#
#   scripts/bench-adblock.sh [COUNT]
#
# Target: memory that does not grow with the file (a few tens of MB).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-3300000}

scripts/install-deps.sh >/dev/null
build=${QV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target qvdataconverter history_bounded_converter qvenv legacyprofile >/dev/null

export QV_ENV_ROOT
QV_ENV_ROOT=$(mktemp -d -t qovaro-adblock.XXXXXX)
trap 'rm -rf "$QV_ENV_ROOT"' EXIT
qvenv="$build/tools/qvenv/qvenv"
converter="$build/apps/qvdataconverter/qvdataconverter"
bounded="$build/tests/converter/history_bounded_converter"
appdata=$("$qvenv" folder appdata)
"$qvenv" reg set HKCU 'Software\Qovaro\QovaroBrowser' data_migration_log dword 1 >/dev/null
user_data="$appdata/qovaro/browser/UserData"
mkdir -p "$user_data"
"$build/tools/legacyprofile/legacyprofile" adblock "$user_data" "$count"
printf '== %s entries, %d MB\n' "$count" "$(($(stat -c %s "$user_data/adblock.json") / 1000000))"
target="$appdata/qovaro/QovaroBrowser/user_data/ad_block/ad_block.db"

run() {  # TITLE COMMAND...
  local title=$1 wall peak_kb rows
  shift
  rm -rf "$appdata/qovaro/QovaroBrowser"
  : >"$QV_ENV_ROOT/debug.log"
  /usr/bin/time -f '%e %M' -o "$QV_ENV_ROOT/time.txt" \
    prlimit --as=$((1 << 30)) "$@" --action=convert --type=adblock "--source=$user_data" || true
  read -r wall peak_kb < <(tail -n 1 "$QV_ENV_ROOT/time.txt")
  rows=$(sqlite3 "$target" 'SELECT count(*) FROM SpecialItem;' 2>/dev/null || echo 0)
  printf '   %-34s wall %6s s, peak memory %4d MB, %s of %s rows landed\n' \
    "$title" "$wall" "$((peak_kb / 1024))" "$rows" "$count"
  if grep -q 'Data Migration timeout' "$QV_ENV_ROOT/debug.log"; then
    echo "   (the program's 10-second bound ended the run before the conversion committed)"
  fi
  grep -ao 'CAdBlockConverter: .*' "$QV_ENV_ROOT/debug.log" | tr -d '\r' | sed 's/^/   /' || true
}
run "qvdataconverter (10 s bound)" "$converter"
run "same program, 300 s bound" "$bounded" 300000
