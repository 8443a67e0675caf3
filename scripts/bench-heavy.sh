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
cmake --build "$build" -j"$(nproc)" --target qvdataconverter qvrobocopy qvenv legacyprofile qvinspect store_floor >/dev/null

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

# Each store the run wrote: its rows, and the floor of writing them (the same
# rows, in a fresh encrypted file of the same shape, one transaction, by a
# plain program), beside the time of the conversions that wrote it.
echo "== stores: rows, the floor of writing them, the conversions' time"
floor="$build/bench/floor/store_floor"
conversion_ms() {  # the longest thread of a type
  sed -n "s/.*Thread for \"[^\"]*\" user $1 data takes \([0-9]*\) milli seconds.*/\1/p" "$QV_ENV_ROOT/debug.log" |
    sort -n | tail -n 1
}
password_of() { "$qvenv" dbpassword "$1" 2>/dev/null || true; }
rows_of() {  # STORE PASSWORD SQL
  printf "PRAGMA key = '%s';\n%s\n" "$2" "$3" | sqlcipher "$1" 2>/dev/null | tail -n 1
}
status=0
check() {  # WHAT EXPECTED ACTUAL
  if [ -n "$2" ] && [ "$2" = "$3" ]; then printf '   ok    %s: %s\n' "$1" "$3"
  else printf '   WRONG %s: expected %s, found %s\n' "$1" "$2" "$3"; status=1; fi
}
store_dir=$(find "$appdata" -maxdepth 2 -type d -iname qovarobrowser | head -n 1)
for entry in "history histroy/history.db history" "bookmark bookmark/bookmark.db Item" \
             "autologin form/form.db ControlTable" "download download/download.db -"; do
  read -r type relative table <<<"$entry"
  store=$(find "$store_dir/user_data" -path "*/default/$relative" | head -n 1)
  [ -n "$store" ] || store=$(find "$store_dir" -path "*/$relative" | head -n 1)
  if [ -z "$store" ]; then echo "   $type: no store"; status=1; continue; fi
  if [ "$type" = bookmark ]; then password=@bookmark; else password=$(password_of "$store"); fi
  line=$("$floor" "$store" "$password" "$table" "$QV_ENV_ROOT" | head -n 1 || echo "$table: no floor")
  floor_ms=$(sed -n 's/.*floor \([0-9]*\) ms/\1/p' <<<"$line")
  [ -n "$floor_ms" ] || floor_ms=0
  took=$(conversion_ms "$type")
  [ -n "$took" ] || took=0
  printf '   %-10s %s; conversion %s ms, %.1fx the floor\n' "$type" "$line" "$took" \
    "$(echo "$took / ($floor_ms + 1)" | bc -l)"
done

# Every store complete: what each conversion read is the legacy input, none
# failed, and the stores hold what the summaries say was written.
echo "== completeness"
summary() {  # TYPE USER FIELD
  sed -n "s/.*Summary of $1 for user \"$2\": read \([0-9]*\), written \([0-9]*\), skipped \([0-9]*\), failed \([0-9]*\).*/\1 \2 \3 \4/p" \
    "$QV_ENV_ROOT/debug.log" | head -n 1 | awk -v f="$3" '{ print $f }'
}
for folder_user in "" default alice; do
  check "history of \"$folder_user\" read" "$visits" "$(summary history "$folder_user" 1)"
  check "history of \"$folder_user\" failed" 0 "$(summary history "$folder_user" 4)"
done
check "bookmarks read" 50000 "$(summary bookmark default 1)"
check "bookmarks failed" 0 "$(summary bookmark default 4)"
check "logins read" 5000 "$(summary autologin default 1)"
check "logins failed" 0 "$(summary autologin default 4)"
check "downloads read" 5000 "$(summary download "" 1)"
check "downloads written" 5000 "$(summary download "" 2)"
history_store=$(find "$store_dir/user_data" -path '*/default/histroy/history.db' | head -n 1)
[ -n "$history_store" ] || history_store=/nonexistent
written_visits=0
for folder_user in "" default alice; do
  written_visits=$((written_visits + $(summary history "$folder_user" 2 | grep . || echo 0)))
done
check "history rows (visits of one address and day share a row)" yes \
  "$([ "$(rows_of "$history_store" "$(password_of "$history_store")" 'SELECT sum(hitcount) FROM history;')" = "$written_visits" ] && echo yes || echo "no: $written_visits visits written")"
bookmark_store=$(find "$store_dir/user_data" -path '*/default/bookmark/bookmark.db' | head -n 1)
[ -n "$bookmark_store" ] || bookmark_store=/nonexistent
check "bookmark rows besides the root" "$(summary bookmark default 2)" \
  "$("$floor" "$bookmark_store" @bookmark Item "$QV_ENV_ROOT" "deleted = 0 AND id != '00000000000000000000000000000000'" 2>/dev/null | sed -n 's/^count: //p')"
exit "$status"
