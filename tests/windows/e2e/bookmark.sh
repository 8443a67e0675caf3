# The legacy default user's bookmarks replace the default user's encrypted
# bookmark.db; auto_import_bookmark takes over Chrome's bookmarks, or else
# Internet Explorer's Favorites.
# Sourced by scripts/windows/test.sh (see README.md in this folder).

bookmark_db="$appdata_unix/Qovaro/QovaroBrowser/user_data/default/bookmark/bookmark.db"
bookmark_password='Vq8#Tm3!Rz'

# bookmark_rows SQL: rows of the encrypted store.
bookmark_rows() {
  printf "PRAGMA key = '%s';\n%s\n" "$bookmark_password" "$1" | sqlcipher -batch "$bookmark_db" 2>&1 | grep -v '^ok$'
}
bookmark_rows_are() {
  local got
  got=$(bookmark_rows "$1")
  [[ $got == "$2" ]] || { log "$1 gave:"; printf '%s\n' "$got" >&2; return 1; }
}
# bookmark_has TEXT...: every text stands in the payload of a live row.
bookmark_has() {
  local hex text
  hex=$(bookmark_rows 'SELECT hex(data) FROM Item WHERE deleted = 0;')
  for text in "$@"; do
    [[ $hex == *"$(printf '%s' "$text" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"* ]] ||
      { log "no live row carries '$text'"; return 1; }
  done
}
bookmark_is_encrypted() {
  [[ -f $bookmark_db ]] && [[ $(head -c 15 "$bookmark_db") != "SQLite format 3" ]] &&
    ! grep -q 'news.example' "$bookmark_db"
}

# --- convert of type "bookmark" -------------------------------------------------
bookmark_source=$scratch/bookmark/UserData/0A73B7929C9546628F097CEEACA6E079$(user_folder_name "tester")
mkdir -p "$bookmark_source"
printf '%s' '<?xml version="1.0" encoding="UTF-8"?>
<bookmarks>
 <item id="1" name="News" url="(null)" addtime="1500000000"><children>
  <item id="2" name="Example News" parentid="1" url="https://news.example.com/" addtime="1500000100"/>
  <item id="3" name="Caf'$'\xc3\xa9''" parentid="1" url="https://cafe.example.org/" addtime="0"/>
 </children></item>
 <item id="4" name="News" url="(NULL)"><children>
  <item id="5" name="Weather" parentid="4" url="https://weather.example.com/"/>
 </children></item>
</bookmarks>' >"$bookmark_source/bookmark_v2"

run_converter --action=convert --type=bookmark "--source=$(win_path "$bookmark_source")"
check "bookmark: the legacy tree reaches the default user's encrypted bookmark.db, equal folders merged" \
  all_of "exit_code_is 1" "log_has 'Thread for \"default\" user bookmark'" "bookmark_is_encrypted" \
    "bookmark_rows_are 'SELECT type, count(*) FROM Item WHERE deleted = 0 GROUP BY type ORDER BY type;' '0|3
1|1'" \
    "bookmark_has 'Example News' 'https://weather.example.com/' 'Caf$(printf '\xc3\xa9')'"

# A second conversion replaces the store; nothing of an interrupted build stays.
printf '%s' '<bookmarks><item id="9" name="Only" url="https://only.example/"/></bookmarks>' \
  >"$bookmark_source/bookmark_v2"
run_converter --action=convert --type=bookmark "--source=$(win_path "$bookmark_source")"
check "bookmark: a second conversion replaces the store whole" \
  all_of "exit_code_is 1" \
    "bookmark_rows_are 'SELECT type, count(*) FROM Item WHERE deleted = 0 GROUP BY type;' '0|1'" \
    "bookmark_has 'https://only.example/'" "[[ ! -e '$bookmark_db.migrating' ]]"
rm -rf "$appdata_unix/Qovaro"

# --- auto_import_bookmark ------------------------------------------------------
chrome_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\chrome.exe'
chrome_app=$scratch/bookmark/Chrome/Application
mkdir -p "$chrome_app" "$scratch/bookmark/Chrome/User Data/Default"
printf '%s' '{"checksum":"00","roots":{
 "bookmark_bar":{"type":"folder","name":"Bookmarks bar","date_added":"13348540800000000","children":[
  {"type":"url","name":"Chrome One","url":"https://one.example/","date_added":"13348540800000000",
   "date_last_used":"0","guid":"0bc5d13f-2cba-5d74-951f-3f233fe6c908","id":"5","meta_info":{"a":"b"}}]},
 "other":{"type":"folder","name":"Other bookmarks","children":[]},
 "synced":{"type":"folder","name":"Mobile bookmarks","children":[]}},"version":1}' \
  >"$scratch/bookmark/Chrome/User Data/Default/Bookmarks"
reg add "$chrome_key" /v Path /t REG_SZ /d "$(win_path "$chrome_app")" /f
run_converter --action=auto_import_bookmark
check "bookmark: auto_import_bookmark takes Chrome's bookmark bar into the default store" \
  all_of "exit_code_is 1" "bookmark_has 'Bookmarks bar' 'Chrome One' 'https://one.example/'" \
    "bookmark_rows_are 'SELECT type, count(*) FROM Item WHERE deleted = 0 GROUP BY type ORDER BY type;' '0|1
1|1'"
reg delete "$chrome_key" /f
rm -rf "$appdata_unix/Qovaro"

# Internet Explorer (when this Wine registers it): Favorites' ".url" shortcuts,
# saved with CR LF, one of them in a subfolder.
if "$wine" reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\IEXPLORE.EXE' >/dev/null 2>&1; then
  favorites=$WINEPREFIX/drive_c/users/$wine_user/Favorites
  mkdir -p "$favorites/Work"
  printf '[InternetShortcut]\r\nURL=https://ie.example/\r\n' >"$favorites/IE Page.url"
  printf '[DEFAULT]\r\nBASEURL=https://x/\r\n[InternetShortcut]\r\nURL=https://work.example/\r\n' \
    >"$favorites/Work/Intranet.url"
  run_converter --action=auto_import_bookmark
  check "bookmark: without Chrome, Internet Explorer's Favorites are imported" \
    all_of "exit_code_is 1" "bookmark_has 'IE Page' 'https://ie.example/' 'Work' 'Intranet' 'https://work.example/'"
  rm -rf "$favorites/Work" "$favorites/IE Page.url" "$appdata_unix/Qovaro"
fi

rm -rf "$scratch/bookmark"
