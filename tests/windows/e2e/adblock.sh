# Ad-block entries of a legacy user reach that user's ad_block.db.
# Sourced by scripts/windows/test.sh (see README.md in this folder).

adblock_source=$scratch/adblock/UserData/$(user_folder_name "ad user")
mkdir -p "$adblock_source"
# Three entries, one repeating another's pattern, one without a pattern.
printf '%s' '[{"pattern":"ads.example.com","kind":1},{"pattern":"caf'$'\xc3\xa9''.example"},
{"pattern":"ads.example.com"},{"other":"x"}]' >"$adblock_source/adblock.json"
adblock_db="$appdata_unix/Qovaro/QovaroBrowser/user_data/ad user/ad_block/ad_block.db"

run_converter --action=convert --type=adblock "--source=$(win_path "$adblock_source")"
check "adblock: entries reach the user's ad_block.db once each, with type 1" \
  all_of "exit_code_is 1" "log_has 'Thread for \"ad user\" user adblock'" \
    "rows_are '$adblock_db' 'SELECT Item, Type FROM SpecialItem ORDER BY Item;' \
       'ads.example.com|1
caf$(printf '\xc3\xa9').example|1'" \
    "rows_are '$adblock_db' 'SELECT count(*) FROM FilterRule;' 0"

# An empty legacy file still empties the tables.
: >"$adblock_source/adblock.json"
run_converter --action=convert --type=adblock "--source=$(win_path "$adblock_source")"
check "adblock: an empty legacy file empties the user's table" \
  all_of "exit_code_is 1" "rows_are '$adblock_db' 'SELECT count(*) FROM SpecialItem;' 0"

# A file of many parts (it is read a part at a time): every entry lands, a
# repeated one once.
seq 0 99999 | awk '{ printf "{\"enable\":true,\"pattern\":\"ads%d.example\",\"time\":%d}\n", $1, 1400000000 + $1 }
  NR == 50000 { print "{\"pattern\":\"ads7.example\"}" }' >"$adblock_source/adblock.json"
run_converter --action=convert --type=adblock "--source=$(win_path "$adblock_source")"
check "adblock: 100,000 entries read in parts all land" \
  all_of "exit_code_is 1" "log_has 'CAdBlockConverter: 100000 of 100001 entries written'" \
    "rows_are '$adblock_db' 'SELECT count(DISTINCT Item), min(rowid), max(rowid) FROM SpecialItem;' '100000|1|100000'" \
    "rows_are '$adblock_db' 'SELECT Item FROM SpecialItem WHERE rowid IN (1, 100000) ORDER BY rowid;' 'ads0.example
ads99999.example'"

rm -rf "$appdata_unix/Qovaro" "$scratch/adblock"
