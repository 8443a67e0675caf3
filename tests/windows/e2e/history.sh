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

# The password is derived here independently of the program (see records.inc).
# shellcheck source=records.inc
source "$repo/tests/windows/e2e/records.inc"
history_rows_are() {
  encrypted_rows_are "$history_db" 'SELECT url, title, hitcount FROM history ORDER BY url;' "$1"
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
