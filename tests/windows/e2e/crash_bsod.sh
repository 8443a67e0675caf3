# qvcrashreport.exe /bsod against the loopback crash server (the native
# tools/qvcrashserver): the newest blue-screen dump is queried and uploaded
# once; a second run finds nothing new (18); no dump folder setting gives the
# registry status (2). Sourced by scripts/windows/test.sh (see README.md).

crash_server=${QV_CRASHSERVER:-$repo/${QV_BUILD_DIR:-build/release}/tools/qvcrashserver/qvcrashserver}
reporter=$bin64/qvcrashreport.exe
bsod_store=$scratch/bsod-store
crash_control='HKLM\SYSTEM\CurrentControlSet\Control\CrashControl'

if [[ ! -x $crash_server ]]; then
  check "bsod: the native crash server is built ($crash_server)" false
  return 0
fi

"$crash_server" --store "$bsod_store" --port-file "$scratch/bsod-port" >/dev/null 2>&1 &
bsod_server_pid=$!
for _ in $(seq 100); do [[ -s $scratch/bsod-port ]] && break; sleep 0.1; done
bsod_port=$(cat "$scratch/bsod-port")
reg add 'HKCU\Software\Qovaro\QovaroBrowser' /v CrashServerUrl /t REG_SZ /d "http://127.0.0.1:$bsod_port/faultpost" /f
# As Windows names the folder: through %SystemRoot%.
reg add "$crash_control" /v MiniDumpDir /t REG_EXPAND_SZ /d '%SystemRoot%\Minidump' /f

# Nothing reported yet: no stored last-report time (configuration store 101).
rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Local/Qovaro/QovaroBrowser/config/store101_*.json
minidumps=$WINEPREFIX/drive_c/windows/Minidump
mkdir -p "$minidumps"
printf 'MDMP older dump' >"$minidumps/Mini121526-01.dmp"
printf 'MDMP newest dump' >"$minidumps/Mini121626-01.dmp"
touch -d '2026-12-15 10:00:00' "$minidumps/Mini121526-01.dmp"
touch -d '2026-12-16 10:00:00' "$minidumps/Mini121626-01.dmp"
newest_md5=$(md5sum <"$minidumps/Mini121626-01.dmp" | cut -d' ' -f1)

run_reporter() {
  set +e
  "$wine" "$reporter" "$@" >/dev/null 2>&1
  rc=$?
  set -e
}

bsod_queries_are() { [[ $(cat "$bsod_store/queries.log" 2>/dev/null) == "$1" ]] || { log "queries: $(cat "$bsod_store/queries.log" 2>/dev/null)"; return 1; }; }
bsod_upload_holds_newest() {
  python3 - "$bsod_store/1-$newest_md5" <<'PY'
import json, sys, zipfile, zlib
folder = sys.argv[1]
fields = json.load(open(folder + "/fields.json"))
assert fields["app_name"] == fields["module"] == fields["address"] == "BSOD", fields
assert zlib.decompress(open(folder + "/report.zip", "rb").read()) == b"BSOD"
z = zipfile.ZipFile(folder + "/dump.zip")
assert z.namelist() == ["Mini121626-01.dmp"], z.namelist()
assert z.read("Mini121626-01.dmp") == b"MDMP newest dump"
PY
}
bsod_uploads_are() { local n; n=$(find "$bsod_store" -mindepth 1 -maxdepth 1 -type d | wc -l); [[ $n == "$1" ]] || { log "$n uploads"; return 1; }; }

run_reporter /BSOD
check "bsod: the newest dump is queried by its MD5 and uploaded (exit 0)" \
  all_of "exit_code_is 0" "bsod_queries_are $newest_md5" bsod_upload_holds_newest \
    "[[ ! -e '$minidumps/Mini121626-01.dmp.zip' ]]"

run_reporter /bsod
check "bsod: a second run finds no new dump (exit 18) and sends nothing" \
  all_of "exit_code_is 18" "bsod_queries_are $newest_md5" "bsod_uploads_are 1"

reg delete "$crash_control" /v MiniDumpDir /f
run_reporter /bsod
check "bsod: without the dump folder setting the exit code is the registry status (2)" exit_code_is 2

kill "$bsod_server_pid" 2>/dev/null || true
wait "$bsod_server_pid" 2>/dev/null || true
reg delete 'HKCU\Software\Qovaro\QovaroBrowser' /v CrashServerUrl /f || true
rm -rf "$minidumps" "$bsod_store"
