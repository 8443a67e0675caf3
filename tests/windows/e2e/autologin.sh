# Saved logins of a legacy user reach that user's encrypted form.db; refused
# sites become never-save rows. Sourced by scripts/windows/test.sh (see
# README.md in this folder).
# shellcheck source=records.inc
source "$repo/tests/windows/e2e/records.inc"

autologin_source=$scratch/autologin/UserData/$(user_folder_name "sam")
write_record_file AutoLogin_v2 "$autologin_source/AutoLogin_v2"
form_db="$appdata_unix/Qovaro/QovaroBrowser/user_data/sam/form/form.db"

run_converter --action=convert --type=autologin "--source=$(win_path "$autologin_source")"
check "autologin: saved logins and an account pair per user name land in the encrypted form.db" \
  all_of "exit_code_is 1" "log_has 'CAutoLoginConverter: 4 of 4 records written'" \
    "encrypted_rows_are '$form_db' 'SELECT f.url, c.datatype, c.value FROM UserFormTable f JOIN ControlTable c ON c.fkey = f.key ORDER BY c.key;' \
\"mail.example.com|1|sam@example.com
mail.example.com|2|Sample-Pa55word
mail.example.com|3|sam@example.com
shop.example.org|1|o'brien@example.org
shop.example.org|2|Second-Secret-9
shop.example.org|3|o'brien@example.org
mail.example.com|1|sam.work@example.com
mail.example.com|2|Third-Secret-42
mail.example.com|3|sam.work@example.com\"" \
    "encrypted_rows_are '$form_db' 'SELECT url FROM DontRememberTable;' 'https://bank.example.net/logon'" \
    "nowhere_in_clear '$form_db' Sample-Pa55word"

# A store that does not decipher leaves the earlier content.
printf 'not an enciphered record file, longer than one block' >"$autologin_source/AutoLogin_v2"
run_converter --action=convert --type=autologin "--source=$(win_path "$autologin_source")"
check "autologin: an unreadable store leaves form.db as it was" \
  all_of "log_has 'CAutoLoginConverter: the store is empty or does not decipher'" \
    "encrypted_rows_are '$form_db' 'SELECT count(*) FROM ControlTable;' 9"

rm -rf "$appdata_unix/Qovaro" "$scratch/autologin"
