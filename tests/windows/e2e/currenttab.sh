# Open tabs of the legacy browser reach last_tabs.db and abnormal_tab.db.
# Sourced by scripts/windows/test.sh (see README.md in this folder).

tabs_key='HKCU\Software\Qovaro\QovaroBrowser\SysData\CurrentTabs_V2'
reg delete "$tabs_key" /f || true
reg add "$tabs_key" /v tab-b0 /t REG_SZ /d '{"TabIndex":2,"url":"https://b.example/","Title":"B'"'"'s","accesstime":20}' /f
reg add "$tabs_key" /v tab-a0 /t REG_SZ /d '{"TabIndex":1,"url":"zivizedir://option/general","Title":"Options","accesstime":10}' /f
reg add "$tabs_key" /v tab-c0 /t REG_SZ /d '{"TabIndex":3,"url":"zivizedir://download/","Title":"Downloads","accesstime":30}' /f
reg add "$tabs_key" /v tab-d10 /t REG_SZ /d '{"TabIndex":0,"url":"https://not-a-tab.example/","Title":"x","accesstime":1}' /f
last_tabs_db="$appdata_unix/Qovaro/QovaroBrowser/common/recent_page/last_tabs.db"
abnormal_tab_db="$appdata_unix/Qovaro/QovaroBrowser/user_data/default/abnormal_tab/abnormal_tab.db"
mkdir -p "$scratch/currenttab/SysData"

run_converter --action=convert --type=currenttab "--source=$(win_path "$scratch/currenttab/SysData")"
check "currenttab: open tabs reach both tab databases in tab order, in one window" \
  all_of "exit_code_is 1" \
    "rows_are '$last_tabs_db' 'SELECT title, url, close_time FROM last_tabs_info ORDER BY rowid;' \
       'Options|zivizedir://settings/|10
B'\''s|https://b.example/|20'" \
    "rows_are '$abnormal_tab_db' 'SELECT tabIndex, frameId, url FROM tab_info ORDER BY id;' \
       '1|12344321|zivizedir://settings/
2|12344321|https://b.example/'" \
    "rows_are '$abnormal_tab_db' 'SELECT frameId, focusedTabIndex FROM frame_info;' '12344321|0'"

reg delete "$tabs_key" /f || true
rm -rf "$appdata_unix/Qovaro" "$scratch/currenttab"
