# A legacy user's top-sites tiles reach the speed dial of that user's new_tab.db.
# Sourced by scripts/windows/test.sh (see README.md in this folder).

topsites_folder=$(user_folder_name "tile user")
topsites_key="HKCU\\Software\\Qovaro\\QovaroBrowser\\UserData\\$topsites_folder\\Topsites_V3"
reg delete "$topsites_key" /f || true
# The user's own tile of a built-in site takes that built-in tile out.
reg add "$topsites_key" /v site0 /t REG_SZ \
  /d '{"Title":"Say \"hi\"","URL":"https://news.163.com/","ThumbnailURL":"thumbs\\hi.png"}' /f
mkdir -p "$scratch/topsites/UserData/$topsites_folder"
new_tab_db="$appdata_unix/Qovaro/QovaroBrowser/user_data/tile user/blank_tab/new_tab.db"

speed_dial_is() {
  local got
  got=$(query_db "$new_tab_db" "SELECT value FROM thumbnails WHERE key = 'user.newtab3';")
  [[ $got == "$1" ]] || { log "speed dial: $got"; return 1; }
}
topsites_expected='{"se":"qovaro","speedDial":[{"title":"QQ空间","url":"https://qzone.qq.com/","img":"/res/img/top/349.png"},{"title":"Say \"hi\"","url":"https://news.163.com/","img":"thumbs/hi.png","source":"r65"},{"title":"Qovaro","url":"https://search.qovaro.com/","img":"/res/img/top/365.png"}]}'

run_converter --action=convert --type=topsites "--source=$(win_path "$scratch/topsites/UserData/$topsites_folder")"
check "topsites: the user's tile between two built-in tiles, as valid JSON" \
  all_of "exit_code_is 1" "log_has 'CTopSitesConverter::WriteTarget() insert value:1'" \
    'speed_dial_is "$topsites_expected"'

reg delete "$topsites_key" /f || true
rm -rf "$appdata_unix/Qovaro" "$scratch/topsites"
