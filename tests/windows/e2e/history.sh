# Recent visits of a legacy user reach that user's encrypted history.db.
# Sourced by scripts/windows/test.sh (see README.md in this folder).

# A signed-in user whose name is a number: the history store keys users by id.
history_source=$scratch/history/UserData/$(user_folder_name "7")
mkdir -p "$history_source"
now=$(date +%s)
sqlcipher -batch "$history_source/history.db" "
  CREATE TABLE history(bsID TEXT, bsUrl TEXT, bsDomain TEXT, bsTitle TEXT, nAccessTime INTEGER, nFavIconId INTEGER,
                       nIsIndexed INTEGER, nDeleted INTEGER, nTransition INTEGER, bsFaviconurl TEXT);
  CREATE TABLE inputhistory(bsInput TEXT, nCount INTEGER);
  INSERT INTO history VALUES('1', 'https://a.example/', 'd', 'It''s A', $((now - 86400)), 0, 1, 0, 0, '');
  INSERT INTO history VALUES('2', 'https://a.example/', 'd', 'It''s A', $((now - 86400 - 30)), 0, 1, 0, 0, '');
  INSERT INTO history VALUES('3', 'https://old.example/', 'd', 'Old', $((now - 40 * 86400)), 0, 1, 0, 0, '');"
history_db="$appdata_unix/Qovaro/QovaroBrowser/user_data/7/histroy/history.db"

# The program keeps the installation's secret sealed for the user (DPAPI),
# which a script cannot open; it also takes an unsealed secret of the
# secret's size, as earlier builds stored it. This check gives it one of
# those, so that the password can be derived here independently.
reg add 'HKCU\Software\Qovaro\QovaroBrowser\Security' /v db_secret /t REG_BINARY \
  /d 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f /f

# The password the program derives: HMAC-MD5 of the lower-case Windows path
# under the installation's secret, which the program keeps in the registry.
history_password() {
  local secret win
  secret=$("$wine" reg query 'HKCU\Software\Qovaro\QovaroBrowser\Security' /v db_secret 2>/dev/null |
           tr -d '\r' | awk '$1 == "db_secret" { print $3 }')
  [[ -n $secret ]] || return 1
  win="c:${history_db#"$WINEPREFIX/drive_c"}"
  win=${win//\//\\}
  printf '%s' "${win,,}" | openssl dgst -md5 -mac HMAC -macopt "hexkey:$secret" | awk '{ print $NF }'
}
history_rows() {
  local password
  password=$(history_password) || return 1
  printf "PRAGMA key = '%s';\nSELECT url, title, hitcount FROM history ORDER BY url;\n" "$password" |
    sqlcipher -batch "$history_db" 2>&1 | grep -v '^ok$'
}
history_rows_are() {
  local got
  got=$(history_rows)
  [[ $got == "$1" ]] || { log "history rows:"; printf '%s\n' "$got" >&2; return 1; }
}
history_is_encrypted() {
  [[ -f $history_db ]] && [[ $(head -c 15 "$history_db") != "SQLite format 3" ]] &&
    ! grep -q 'a.example' "$history_db"
}

run_converter --action=convert --type=history "--source=$(win_path "$history_source")"
check "history: recent visits reach the user's encrypted history.db, counted per day" \
  all_of "exit_code_is 1" "log_has 'Thread for \"7\" user history'" "history_is_encrypted" \
    "history_rows_are \"https://a.example|It's A|2\""

rm -rf "$appdata_unix/Qovaro" "$scratch/history"
