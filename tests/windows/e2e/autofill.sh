# The legacy autofill store is read (and nothing is written). Sourced by
# scripts/windows/test.sh (see README.md in this folder).
# shellcheck source=records.inc
source "$repo/tests/windows/e2e/records.inc"

autofill_source=$scratch/autofill/UserData/$(user_folder_name "sam")
write_record_file autofill_v2 "$autofill_source/autofill_v2"
run_converter --action=convert --type=autofill "--source=$(win_path "$autofill_source")"
check "autofill: the enciphered store is read, nothing is written" \
  all_of "exit_code_is 1" "log_has 'CAutoFillConverter: 2 records read'" "[[ ! -e '$appdata_unix/Qovaro/QovaroBrowser/user_data/sam' ]]"

touch "$autofill_source/autofill_solvane"
run_converter --action=convert --type=autofill "--source=$(win_path "$autofill_source")"
check "autofill: the edition marker stops the conversion" all_of "exit_code_is 1" "log_lacks 'CAutoFillConverter'"

rm -rf "$appdata_unix/Qovaro" "$scratch/autofill"
