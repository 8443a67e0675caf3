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

rm -rf "$appdata_unix/Qovaro" "$scratch/adblock"
