#!/usr/bin/env bash
# Builds the Windows programs and tests them under Wine.
#
#   i686    the deliverables (32-bit GUI programs); compiled and linked only,
#           since this machine cannot execute 32-bit code
#   x86_64  the same programs as 64-bit builds, run here under wine64
#
# Steps: install wine, the mingw-w64 compilers and GoogleTest's sources when
# missing; fill the cache of cross-built libraries (scripts/windows/build-deps.sh);
# configure and build both presets; check the executables (PE32 GUI programs,
# no runtime DLLs, version resource); then, in a throw-away Wine prefix, run the
# Win32 backend tests and the end-to-end checks of qvdataconverter.exe and
# qvcrashreport.exe. Headless: the crash dialog's check gets a virtual display
# (Xvfb) of its own.
#
# The prefix is made as on a Chinese Windows (LANG=zh_CN.UTF-8 for Wine only;
# no system locale is needed), with Debian's fonts-wqy-microhei as its font for
# Chinese, so that the crash dialog shows its texts as a user sees them.
#
# End-to-end checks of a conversion live in tests/windows/e2e/<type>.sh; each
# file is sourced here with the helpers below (see tests/windows/e2e/README).
#
# Environment: QV_WINDOWS_JOBS (build jobs, default: number of processors),
# QV_KEEP_WINEPREFIX=1 keeps the prefix for a look afterwards,
# QV_SCREENSHOT_DIR: where the crash dialog's screenshots go (PNG; default
# build/windows-screenshots).
set -euo pipefail
screenshot_dir=${QV_SCREENSHOT_DIR:+$(realpath -m "$QV_SCREENSHOT_DIR")}
cd "$(dirname "$0")/../.."
repo=$PWD
screenshot_dir=${screenshot_dir:-$repo/build/windows-screenshots}

log() { printf '[windows] %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }
as_root() { if (( EUID == 0 )); then "$@"; else sudo "$@"; fi; }
now() { date +%s; }

started=$(now)
jobs=${QV_WINDOWS_JOBS:-$(nproc)}

# --- packages ----------------------------------------------------------------------

packages=(
  cmake ninja-build file
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  googletest wine wine64 sqlcipher openssl xvfb xauth
  fonts-wqy-microhei
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if (( ${#missing[@]} )); then
  log "installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- libraries and builds ----------------------------------------------------------

if [[ -x scripts/windows/build-deps.sh ]]; then
  scripts/windows/build-deps.sh
fi
deps_done=$(now)

for arch in i686 x86_64; do
  log "building mingw-$arch"
  cmake --preset "mingw-$arch" >/dev/null
  cmake --build --preset "mingw-$arch" -j "$jobs"
done
builds_done=$(now)

bin32=$repo/build/mingw-i686/bin
bin64=$repo/build/mingw-x86_64/bin

# --- checks ------------------------------------------------------------------------

# Outcomes, one line each, in a file: checks in subshells count too.
results=$(mktemp -t qv-windows-results-XXXXXX)
trap 'rm -f "$results"' EXIT

# check NAME COMMAND...: runs COMMAND; records and reports the outcome.
check() {
  local name=$1
  shift
  if "$@"; then
    printf 'ok    %s\n' "$name" | tee -a "$results"
  else
    printf 'FAIL  %s\n' "$name" | tee -a "$results"
  fi
}

# The DLLs a program may import: parts of Windows itself.
system_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|bcrypt|rpcrt4|winhttp|ws2_32|crypt32|dbghelp|psapi|version|msvcrt|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'

is_gui_pe() {  # FILE EXPECTED-FORMAT
  local desc
  desc=$(file -b "$1")
  [[ $desc == "$2 (GUI)"* ]] || { log "$1: $desc"; return 1; }
}

imports_only_system_dlls() {  # FILE OBJDUMP
  local dll bad=()
  while read -r dll; do
    [[ ${dll,,} =~ $system_dlls ]] || bad+=("$dll")
  done < <("$2" -p "$1" | awk '/DLL Name:/ { print $3 }')
  (( ${#bad[@]} == 0 )) || { log "$1 needs ${bad[*]}"; return 1; }
}

has_version_resource() {  # FILE DESCRIPTION
  # Not grep -q: leaving at the first match would end strings with SIGPIPE,
  # which pipefail reports as a failure.
  strings -e l "$1" | grep -x "$2" >/dev/null
}

declare -A descriptions=(
  [qvdataconverter]="Qovaro browser data converter"
  [qvcrashreport]="Qovaro browser crash reporter"
)
for program in qvdataconverter qvcrashreport; do
  check "i686 $program.exe is a PE32 GUI program for Intel 80386" \
    is_gui_pe "$bin32/$program.exe" "PE32 executable"
  check "x86_64 $program.exe is a PE32+ GUI program for x86-64" \
    is_gui_pe "$bin64/$program.exe" "PE32+ executable"
  check "i686 $program.exe imports no DLL beyond Windows' own" \
    imports_only_system_dlls "$bin32/$program.exe" i686-w64-mingw32-objdump
  check "x86_64 $program.exe imports no DLL beyond Windows' own" \
    imports_only_system_dlls "$bin64/$program.exe" x86_64-w64-mingw32-objdump
  check "i686 $program.exe carries its version resource" \
    has_version_resource "$bin32/$program.exe" "${descriptions[$program]}"
done

# --- Wine --------------------------------------------------------------------------

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[[ -x $wine ]] || die "no $wine (package wine64)"

scratch=$(mktemp -d -t qv-wine-XXXXXX)
export WINEPREFIX=$scratch/prefix
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs; no display at all.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY QV_LOG_FILE

cleanup() {
  rm -f "$results"
  "$wineserver" -k >/dev/null 2>&1 || true
  if [[ ${QV_KEEP_WINEPREFIX:-0} == 1 ]]; then
    log "Wine prefix kept in $WINEPREFIX"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
# Everything under Wine runs from the scratch folder, never from the repository.
mkdir -p "$scratch/cwd"
cd "$scratch/cwd"

# Wine takes its locale from LANG (LC_ALL, set above for the host tools, would
# win over it): a Chinese one makes the prefix a Chinese Windows, whose dialog
# font finds the Chinese glyphs in fonts-wqy-microhei.
wine_locale=(env -u LC_ALL LANG=zh_CN.UTF-8)

# One persistent server for the whole run: later starts take about a second.
log "creating the Wine prefix (zh_CN)"
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"${wine_locale[@]}" "$wine" wineboot -i >/dev/null 2>&1 || die "wineboot failed"

# A Unix path as the Windows programs see it (drive Z: is the Unix root).
win_path() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

# The Wine user's folders, as Unix paths.
wine_user=$("$wine" cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
appdata_unix=$WINEPREFIX/drive_c/users/$wine_user/AppData/Roaming
[[ -d $appdata_unix ]] || die "no application data folder at $appdata_unix"

reg() { "$wine" reg "$@" >/dev/null 2>&1; }
browser_key='HKCU\Software\Qovaro\QovaroBrowser'

# set_log_switch TYPE DATA | set_log_switch none: the debug-log switch value.
set_log_switch() {
  reg delete "$browser_key" /v data_migration_log /f || true
  [[ $1 == none ]] || reg add "$browser_key" /v data_migration_log /t "$1" /d "$2" /f
}

log_unix=$scratch/debug.log
log_win=$(win_path "$log_unix")
converter=$bin64/qvdataconverter.exe

# run_converter ARGS...: runs qvdataconverter.exe with a fresh log file; sets
# $rc to its exit code. The log is $log_unix (absent when nothing was logged).
run_converter() {
  rm -f "$log_unix"
  set +e
  QV_LOG_FILE=$log_win "$wine" "$converter" "$@" >/dev/null 2>&1
  rc=$?
  set -e
}

# The legacy folder name of a signed-in user: the hexadecimal UTF-16LE bytes.
user_folder_name() { printf '%s' "$1" | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n'; }

# query_db FILE SQL: the rows of an unencrypted database, "|" between columns.
query_db() { sqlcipher -batch "$1" "$2" 2>&1; }
# rows_are FILE SQL EXPECTED: the query gives exactly EXPECTED (rows on lines).
rows_are() {
  local got
  got=$(query_db "$1" "$2")
  [[ $got == "$3" ]] || { log "$2 gave:"; printf '%s\n' "$got" >&2; return 1; }
}

exit_code_is() { [[ $rc == "$1" ]] || { log "exit code $rc, expected $1"; return 1; }; }
no_log() { [[ ! -e $log_unix ]] || { log "unexpected log:"; cat "$log_unix" >&2; return 1; }; }
log_has() {  # FIXED-TEXT: a line of the log contains it
  grep -qF -- "$1" "$log_unix" 2>/dev/null || { log "log lacks: $1"; cat "$log_unix" >&2 2>/dev/null; return 1; }
}
log_lacks() { ! grep -qF -- "$1" "$log_unix" 2>/dev/null || { log "log has: $1"; return 1; }; }
log_lines() {  # COUNT FIXED-TEXT: that many lines contain it
  local n
  n=$(grep -cF -- "$2" "$log_unix" 2>/dev/null || true)
  [[ $n == "$1" ]] || { log "$n lines with '$2', expected $1"; return 1; }
}
all_of() { local c; for c in "$@"; do eval "$c" || return 1; done; }

log "Win32 backend tests"
backend_tests() {
  local out
  if ! out=$("$wine" "$bin64/win32_backend_tests.exe" --gtest_brief=1 2>&1); then
    printf '%s\n' "$out" | tr -d '\r' >&2
    return 1
  fi
}
check "Win32 backend tests pass under Wine" backend_tests

log "qvdataconverter.exe end to end"
tag='QVConvert\myConvertTool\myConvertTool(11): '

set_log_switch none
run_converter
check "no arguments, no switch: exit 0, nothing logged" all_of "exit_code_is 0" no_log
run_converter --action=convertall
check "convertall without the switch: exit 1, nothing logged" all_of "exit_code_is 1" no_log

set_log_switch REG_DWORD 1
run_converter
check "no arguments: exit 0, only the total time is logged" \
  all_of "exit_code_is 0" "log_lines 1 '$tag'" "log_has 'L2 ${tag}Time cost in total:'"

run_converter --action=convert --type=history
check "convert without a source starts nothing: exit 0" \
  all_of "exit_code_is 0" "log_lacks _tmain" "log_lacks 'Thread for'"

legacy=$scratch/legacy
run_converter --action=CONVERT "--type= NoSuchType " "--source=$(win_path "$legacy/UserData")"
check "convert of an unknown type: exit 1, one worker, type lower-cased, source as given" \
  all_of "exit_code_is 1" \
    "log_has '_tmain --action=conver nosuchtype, $(win_path "$legacy/UserData"), '" \
    "log_has 'waiting worker thread to finish data migration'" \
    "log_has 'Thread for \"\" user nosuchtype data takes'" \
    "log_lacks 'timeout'" "log_has 'Time cost in total:'"

# The user is resolved once a converter exists for the type: adblock is the
# first one there was. Its legacy folders here are empty.
run_converter --action=convert --type=adblock "--source=$(win_path "$legacy/UserData/610062006300")"
check "a hexadecimal user folder names its user" \
  all_of "exit_code_is 1" "log_has 'Thread for \"abc\" user adblock'"
run_converter --action=convert --type=adblock \
  "--source=$(win_path "$legacy/UserData/0A73B7929C9546628F097CEEACA6E079726f6f74")" --user=ignored
check "the default user's folder gives the user default" \
  all_of "exit_code_is 1" "log_has 'Thread for \"default\" user adblock'"
run_converter --action=convert --type=adblock "--source=$(win_path "$legacy/UserData/61zz")" --user=given
check "a folder name that is no user name is skipped" \
  all_of "exit_code_is 1" "log_has 'the folder name is no user name'" "log_has 'Thread for \"given\" user adblock'"
run_converter --action=convert --type=x "--source=$(win_path "$legacy/Caf$(printf '\xc3\xa9')")"
check "non-ASCII command-line texts arrive whole" \
  all_of "exit_code_is 1" "log_has 'Caf$(printf '\xc3\xa9')'"

run_converter --action=Auto_Import_Bookmark
check "auto_import_bookmark: exit 1" all_of "exit_code_is 1" "log_has '_tmain --action=auto_import_bookmark'"
run_converter --action=frobnicate
check "an unknown action: exit 0" all_of "exit_code_is 0" "log_has '_tmain do nothing frobnicate'"

# convertall: five machine-wide conversions and six per user folder (the
# user-data folder itself and each folder below it). Eleven users make
# 77 conversion workers, more than one wait of Windows covers, all within the
# bound.
user_data=$appdata_unix/qovaro/browser/UserData
mkdir -p "$appdata_unix/qovaro/browser/SysData"
for i in $(seq 1 11); do
  mkdir -p "$user_data/$(user_folder_name "user$i")"
done
run_converter --action=convertall --value=Extra
check "convertall with 11 user folders: exit 1, all 77 workers end within the bound" \
  all_of "exit_code_is 1" "log_has '_tmain --action=convertall extra'" "log_has 'Thread for \"user7\" user adblock'" \
    "log_lines 77 'Thread for'" "log_lacks timeout" "log_has 'Time cost in total:'"
rm -rf "$appdata_unix/qovaro"

# convertall moves the legacy profile's parts into the new profile (the copy
# back is robocopy's, which Wine has only as a stub).
legacy_profile=$appdata_unix/qovaro/browser/profile
new_profile=$appdata_unix/qovaro/qovarobrowser/user_data/default/chrome_profile
mkdir -p "$legacy_profile/Extensions/ext1" "$legacy_profile/Local Storage" "$new_profile/Local Storage"
echo manifest >"$legacy_profile/Extensions/ext1/manifest.json"
echo legacy >"$legacy_profile/Local Storage/site.localstorage"
echo keep >"$new_profile/Local Storage/other.localstorage"
echo pref >"$legacy_profile/pref"
file_holds() { [[ -f $1 && $(<"$1") == "$2" ]] || { log "$1 does not hold '$2'"; return 1; }; }
run_converter --action=convertall
check "convertall moves the legacy profile's parts into the new profile" \
  all_of "exit_code_is 1" "log_has 'robocopy.exe will execute between'" \
    "file_holds '$new_profile/Extensions/ext1/manifest.json' manifest" \
    "file_holds '$new_profile/Local Storage/site.localstorage' legacy" \
    "file_holds '$new_profile/Local Storage/other.localstorage' keep" \
    "file_holds '$new_profile/pref' pref" "[[ ! -e '$legacy_profile/Extensions' ]]"
rm -rf "$appdata_unix/qovaro"

# The switch counts only as a 32-bit 0 or 1 of at most four bytes, of any type.
declare -A switch_cases=(
  ["REG_DWORD 2"]=off
  ["REG_DWORD 0"]=off
  ["REG_QWORD 1"]=off
  ["REG_SZ 1"]=off
  ["REG_BINARY 01000000"]=on
  ["REG_BINARY 01"]=on
)
for c in "${!switch_cases[@]}"; do
  # shellcheck disable=SC2086
  set_log_switch $c
  run_converter --action=frobnicate
  if [[ ${switch_cases[$c]} == on ]]; then
    check "switch $c: logging on" all_of "exit_code_is 0" "log_has 'do nothing'"
  else
    check "switch $c: logging off" all_of "exit_code_is 0" no_log
  fi
done
set_log_switch none
reg add 'HKLM\Software\Qovaro\QovaroBrowser' /v data_migration_log /t REG_DWORD /d 1 /f /reg:32
run_converter --action=frobnicate
check "the switch is read from the current user only" all_of "exit_code_is 0" no_log
reg delete 'HKLM\Software\Qovaro\QovaroBrowser' /f /reg:32 || true

# The log goes to the debugger's channel: Wine's relay trace shows each call.
set_log_switch REG_DWORD 1
reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d KERNEL32.OutputDebugStringW /f
debug_channel() {
  WINEDEBUG=-all,+relay "$wine" "$converter" --action=frobnicate 2>&1 |
    grep -F 'OutputDebugStringW(' | grep -F 'do nothing frobnicate' >/dev/null
}
check "log lines go to OutputDebugStringW" debug_channel
reg delete 'HKCU\Software\Wine\Debug' /v RelayInclude /f || true

# --- conversions -------------------------------------------------------------------

shopt -s nullglob
for script in "$repo"/tests/windows/e2e/*.sh; do
  name=${script#"$repo"/}
  log "conversion checks: $name"
  set_log_switch REG_DWORD 1
  # In a subshell: a check file that stops half-way counts as one failure
  # and the others still run.
  # shellcheck disable=SC1090
  ( set -e; source "$script" ) || check "$name ran to its end" false
done
shopt -u nullglob

# --- qvcrashreport -----------------------------------------------------------------

set +e
"$wine" "$bin64/qvcrashreport.exe" >/dev/null 2>&1
rc=$?
set -e
check "qvcrashreport.exe without a crash to report: exit 2" exit_code_is 2

# The crash dialog needs a display: a virtual one (Xvfb) for this check only,
# with the Wine server started again so that it finds the display.
# crash_dialog_check.exe drives the dialog, checks its texts, sizes and flags,
# takes two screenshots (PNG), kept in $screenshot_dir, and looks at them:
# each text must show real glyphs, not a row of boxes.
log "crash dialog under Xvfb"
dialog_check() {
  local display=:$((90 + RANDOM % 9)) shots=$scratch/shots xvfb_pid out status
  mkdir -p "$shots"
  # No window manager runs on the virtual display: Wine draws the windows'
  # frames and captions itself, so that the screenshots show the title too.
  "${wine_locale[@]}" "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
  "$wineserver" -k >/dev/null 2>&1 || true
  set +e
  out=$(DISPLAY=$display timeout 180 "${wine_locale[@]}" "$wine" "$bin64/crash_dialog_check.exe" "$(win_path "$shots")" 2>&1)
  status=$?
  set -e
  printf '%s\n' "$out" | tr -d '\r' | grep -v '^ok ' >&2 || true
  "$wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  mkdir -p "$screenshot_dir"
  rm -f "$screenshot_dir"/dialog-details-{hidden,shown}.png
  cp "$shots"/*.png "$screenshot_dir"/ 2>/dev/null || true
  log "crash dialog screenshots: $screenshot_dir"
  [[ $status == 0 && -s $shots/dialog-details-hidden.png && -s $shots/dialog-details-shown.png ]]
}
check "crash dialog: texts, 400x236 / 400x328 layouts, flags, screenshots with readable texts under Xvfb" dialog_check

finished=$(now)
log "time: libraries $((deps_done - started)) s, builds $((builds_done - deps_done)) s," \
    "Wine tests $((finished - builds_done)) s"
passed=$(grep -c '^ok ' "$results" || true)
failed=$(grep -c '^FAIL ' "$results" || true)
grep '^FAIL ' "$results" | sed 's/^FAIL  /failed: /' || true
echo "$passed passed, $failed failed"
(( failed == 0 ))
