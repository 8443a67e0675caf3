#!/usr/bin/env bash
# The heavy-profile benchmark: writes a legacy profile of the size a heavy
# user has (three user folders with 200,000 legacy visits each, addresses over
# about a thousand hosts; 50,000 bookmarks, 5,000 saved logins and 5,000
# downloads for the default user; every other type from the sample profile),
# runs `qvdataconverter --action=convertall` on it and prints the wall time,
# the peak memory and each conversion's time from the debug log. The history
# benchmark (bench/history) measures the raw floor of the same visits.
#
#   scripts/bench-heavy.sh [VISITS_PER_FOLDER]
#
# Targets on a quiet 2-core machine: 3 s wall for everything, 100 MB peak.
# The program's own bound is 10 s: a run cut by it says so in the log.
set -euo pipefail
cd "$(dirname "$0")/.."
visits=${1:-200000}

scripts/install-deps.sh >/dev/null
build=${QV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target qvdataconverter qvrobocopy qvenv legacyprofile qvinspect >/dev/null

export QV_ENV_ROOT
QV_ENV_ROOT=$(mktemp -d -t qovaro-heavy.XXXXXX)
trap 'pkill -f "qvrobocopy.*$QV_ENV_ROOT" 2>/dev/null || true; rm -rf "$QV_ENV_ROOT"' EXIT
qvenv="$build/tools/qvenv/qvenv"
legacyprofile="$build/tools/legacyprofile/legacyprofile"
converter="$build/apps/qvdataconverter/qvdataconverter"
appdata=$("$qvenv" folder appdata)
"$qvenv" reg set HKCU 'Software\Qovaro\QovaroBrowser' data_migration_log dword 1 >/dev/null

echo "== writing the heavy legacy profile"
start=$(date +%s.%N)
"$legacyprofile" sample "$appdata" >/dev/null
user_data="$appdata/qovaro/browser/UserData"
default_user=$(find "$user_data" -maxdepth 1 -type d -name '0A73B7929C9546628F097CEEACA6E079*' | head -n 1)
signed_in="$user_data/$("$legacyprofile" userfolder alice)"
seed=1
for folder in "$user_data" "$default_user" "$signed_in"; do
  "$legacyprofile" history "$folder" "$visits" 30 "$seed" "u$seed"
  seed=$((seed + 1))
done
"$legacyprofile" bookmark "$default_user" 50000
"$legacyprofile" autologin "$default_user" 5000
"$legacyprofile" downloads "$appdata/qovaro/browser/SysData" 5000
printf '   %s visits in each of 3 folders, 50000 bookmarks, 5000 logins, 5000 downloads (%.1f s to write)\n' \
  "$visits" "$(echo "$(date +%s.%N) - $start" | bc)"

echo "== qvdataconverter --action=convertall"
: >"$QV_ENV_ROOT/debug.log"
/usr/bin/time -f '%e %M %U %S' -o "$QV_ENV_ROOT/time.txt" "$converter" --action=convertall || true
read -r wall peak_kb user_s sys_s < <(tail -n 1 "$QV_ENV_ROOT/time.txt")
printf '   wall time %s s, peak memory %d MB (targets: 3 s, 100 MB); processor time %s s user, %s s system\n' \
  "$wall" "$((peak_kb / 1024))" "$user_s" "$sys_s"
if grep -q 'Data Migration timeout' "$QV_ENV_ROOT/debug.log"; then
  echo "   the program's 10-second bound ended the run: conversions still running were cut"
fi

echo "== each conversion (milliseconds, from the debug log)"
sed -n 's/.*Thread for "\([^"]*\)" user \([a-z]*\) data takes \([0-9]*\) milli seconds.*/\3 \2 "\1"/p' \
  "$QV_ENV_ROOT/debug.log" | sort -rn | awk '{ printf "   %7d  %-12s %s\n", $1, $2, $3 }'
echo "== summary lines"
grep -o 'Summary of .*' "$QV_ENV_ROOT/debug.log" | sed 's/\r$//; s/^/   /' || true
