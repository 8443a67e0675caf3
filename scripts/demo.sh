#!/usr/bin/env bash
# Builds qvdataconverter, writes a small sample legacy profile into a
# throw-away emulated Windows environment, runs --action=convertall on it with
# the debug log switched on, shows what landed in the new browser's stores,
# and ends with the reconciliation of the legacy sample with those stores.
#
# DEMO_WAIT_FOR_COPY=1 also waits (about two minutes) until robocopy has
# copied the Chromium profile's folders back into the legacy profile.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh >/dev/null

build=${QV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target qvdataconverter qvrobocopy qvenv legacyprofile qvinspect >/dev/null

export QV_ENV_ROOT
QV_ENV_ROOT=$(mktemp -d -t qovaro-demo.XXXXXX)
qvenv="$build/tools/qvenv/qvenv"
legacyprofile="$build/tools/legacyprofile/legacyprofile"
converter="$build/apps/qvdataconverter/qvdataconverter"
appdata=$("$qvenv" folder appdata)

echo "== emulated environment: $QV_ENV_ROOT"
"$qvenv" reg set HKCU 'Software\Qovaro\QovaroBrowser' data_migration_log dword 1

echo "== sample legacy profile (below $appdata)"
"$legacyprofile" sample "$appdata" >/dev/null
(cd "$appdata" && find qovaro/browser -type f | sort | sed 's/^/   /')
echo "   user folder of \"alice\": $("$legacyprofile" userfolder alice)"

echo
echo "== qvdataconverter --action=convertall"
set +e
"$converter" --action=convertall
rc=$?
set -e
echo "== exit code: $rc"

# On POSIX the new browser's "Qovaro" folder is the legacy "qovaro" one, as
# it is on Windows, where names do not differ by case.
user_data=$(find "$appdata" -maxdepth 3 -ipath '*/qovaro/qovarobrowser/user_data' | head -n 1)
show() {  # title, database, query
  echo "-- $1"
  if [ -f "$2" ]; then
    sqlcipher -header -separator ' | ' "$2" "$3" | sed 's/^/   /'
  else
    echo "   (no database)"
  fi
}

echo
echo "== ad-block entries (ad_block.db, table SpecialItem)"
show "user data folder itself (no user)" "$user_data/ad_block/ad_block.db" \
  "SELECT Item, Type FROM SpecialItem ORDER BY rowid;"
show "default user" "$user_data/default/ad_block/ad_block.db" "SELECT Item, Type FROM SpecialItem ORDER BY rowid;"
show "alice" "$user_data/alice/ad_block/ad_block.db" "SELECT Item, Type FROM SpecialItem ORDER BY rowid;"

echo
echo "== extension order (default user's extension.db, table extensionindex)"
show "built-in buttons left out; extarea 1 = overflow" "$user_data/default/extension/extension.db" \
  "SELECT extindex, extarea, extid FROM extensionindex ORDER BY extindex;"

echo
echo "== history of the default user (encrypted histroy/history.db; the 20-day window drops the old visit)"
history_db="$user_data/default/histroy/history.db"
if [ -f "$history_db" ]; then
  # The database's password comes from the installation's secret (README).
  password=$("$qvenv" dbpassword "$history_db")
  printf "PRAGMA key = '%s';\n.headers on\n.separator ' | '\nSELECT url, title, hitcount, accday, domain FROM history ORDER BY acctime DESC;\n" \
    "$password" | sqlcipher "$history_db" | grep -v '^ok$' | sed 's/^/   /'
  echo "-- without the password the file does not open:"
  sqlcipher "$history_db" "SELECT count(*) FROM history;" 2>&1 | sed 's/^/   /' || true
else
  echo "   (no database)"
fi

# An encrypted database's rows: title, database, query.
show_encrypted() {
  echo "-- $1"
  if [ -f "$2" ]; then
    printf "PRAGMA key = '%s';\n.headers on\n.separator ' | '\n%s\n" "$("$qvenv" dbpassword "$2")" "$3" |
      sqlcipher "$2" | grep -v '^ok$' | sed 's/^/   /'
  else
    echo "   (no database)"
  fi
}

echo
echo "== saved logins (encrypted form/form.db)"
# Passwords and cookies are shown only by their length.
forms_query="SELECT f.key, f.url AS site, f.name AS form, c.datatype, c.name AS field,
  CASE WHEN c.datatype = 2 THEN '(password, ' || length(c.value) || ' characters)' ELSE c.value END AS value
  FROM UserFormTable f JOIN ControlTable c ON c.fkey = f.key ORDER BY c.key;"
show_encrypted "default user (datatype 1 user name, 2 password, 3 account entry)" \
  "$user_data/default/form/form.db" "$forms_query"
show_encrypted "default user: sites never to save a password for" "$user_data/default/form/form.db" \
  "SELECT url FROM DontRememberTable;"
show_encrypted "alice (the page's \"www.\" is not part of the site)" "$user_data/alice/form/form.db" "$forms_query"

echo
echo "== downloads (encrypted download/download.db; taskstate 4 = finished, type 1 = form post)"
show_encrypted "downloadhistory" "$user_data/default/download/download.db" \
  "SELECT filename, writtensize, filesize, taskstate, type, refer,
     CASE WHEN cookie = '' THEN '' ELSE '(cookie, ' || length(cookie) || ' characters)' END AS cookie, postdata
   FROM downloadhistory ORDER BY createtime;"

echo
echo "== open tabs (ordered by tab index; the options page moved, the download page dropped)"
recent_page=$(dirname "$user_data")/common/recent_page
show "recently open tabs (last_tabs.db)" "$recent_page/last_tabs.db" \
  "SELECT title, url, close_time FROM last_tabs_info ORDER BY rowid;"
show "crash-recovery window (abnormal_tab.db)" "$user_data/default/abnormal_tab/abnormal_tab.db" \
  "SELECT f.frameId, t.tabIndex, t.url, t.title FROM tab_info t JOIN frame_info f USING (frameId) ORDER BY t.tabIndex;"

echo
echo "== top sites: the new-tab speed dial (new_tab.db, row user.newtab3)"
show "default user (its own copy of a built-in site replaces that built-in tile)" \
  "$user_data/default/blank_tab/new_tab.db" "SELECT value FROM thumbnails WHERE key = 'user.newtab3';"
show "alice" "$user_data/alice/blank_tab/new_tab.db" "SELECT value FROM thumbnails WHERE key = 'user.newtab3';"

echo
echo "== settings (the signed-in account and its preferences; the session cookie is never shown)"
qvinspect="$build/tools/qvinspect/qvinspect"
# One settings file of the inspector's report, without the .e/.m companions;
# then only the keys given.
settings_of() {  # FILE-HEADER KEY-PATTERN
  "$qvinspect" | H="[settings] $1" awk '$0 == ENVIRON["H"] { on = 1; next } /^\[/ { on = 0 } on && NF' |
    grep -v '\.[em] = ' | grep -E "^  ($2)" | sed 's/^  /   /' || echo "   (none)"
}
echo "-- common custom settings"
settings_of 'common\settings\custom_setting.db' 'login\.|dl\.'
echo "-- the default user's settings, as converted"
settings_of 'user_data\default\settings\user_setting.db' \
  'pd\.(startup|check_default|show_bookmark_bar|show_home_button|search_engine|click_url|quit_check_tabs|download_auto_save|save_form_prompt|adblock_level)'

echo
echo "== Chromium profile"
chrome="$user_data/default/chrome_profile"
legacy_profile="$appdata/qovaro/browser/profile"
echo "-- moved into the new profile:"
(cd "$chrome" && find . -mindepth 1 -maxdepth 2 | sort | sed 's/^/   /')
for _ in $(seq 50); do [ -f "$legacy_profile/pref" ] && break; sleep 0.1; done
echo "-- copied back into the legacy profile at once:"
(cd "$legacy_profile" && find . -mindepth 1 -maxdepth 1 | sort | sed 's/^/   /')
echo "-- copiers waiting for their run hours (Extensions, Local Storage):"
ps -eo pid,args | grep "[q]vrobocopy .*$QV_ENV_ROOT" | sed "s|$QV_ENV_ROOT|\$ROOT|g; s/^/   /" || echo "   (none)"

if [ "${DEMO_WAIT_FOR_COPY:-0}" = 1 ]; then
  echo "-- waiting for the folders to come back..."
  for _ in $(seq 150); do
    [ -d "$legacy_profile/Extensions" ] && [ -d "$legacy_profile/Local Storage" ] && break
    sleep 1
  done
  (cd "$legacy_profile" && find . -mindepth 1 -maxdepth 2 | sort | sed 's/^/   /')
fi

echo
echo "== debug log"
cat "$QV_ENV_ROOT/debug.log"

echo
echo "== qvinspect: what the new browser will find (passwords and the session cookie are never shown)"
"$qvinspect" --limit=5 | sed 's/^/   /'
echo "-- the default user's bookmarks as a Netscape bookmark file:"
"$qvinspect" --export-bookmarks="$QV_ENV_ROOT/bookmarks.html"
sed 's/^/   /' "$QV_ENV_ROOT/bookmarks.html"

echo
echo "== qvinspect --legacy: the legacy profile as the converters read it (counts only, never a value)"
"$qvinspect" --legacy | sed 's/^/   /'

echo
echo "== qvinspect --reconcile: legacy records = left out on purpose + what the store holds"
set +e
"$qvinspect" --reconcile | sed 's/^/   /'
rc=${PIPESTATUS[0]}
set -e
echo "== exit code: $rc (0: everything adds up, 1: a type does not, 2: a store cannot be read)"
