# The auto-login account of the legacy browser reaches the login.* settings,
# and its user's preferences the pd.* settings (the userpref type reads the
# account through the same login information).
# Sourced by scripts/windows/test.sh (see README.md in this folder).

# le32_hex N: a little-endian 32-bit number as hexadecimal digits.
le32_hex() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
# pref_record NAME VALUE: one record of a legacy preference file.
pref_record() {
  local n v
  n=$(user_folder_name "$1")
  v=$(user_folder_name "$2")
  printf '<I k="%s" d="%s%s%s%s%s"/>' "$1" "$(le32_hex 1)" "$(le32_hex $((${#n} / 2)))" "$n" \
    "$(le32_hex $((${#v} / 2)))" "$v"
}
# settings_file_holds FILE TEXT...: the file's digest matches its payload and
# it holds each TEXT (as UTF-16LE).
settings_file_holds() {
  local file=$1 hex
  shift
  [[ -f $file ]] || { log "no $file"; return 1; }
  [[ $(head -c 16 "$file" | od -An -tx1 | tr -d ' \n') == "$(tail -c +17 "$file" | md5sum | cut -c1-32)" ]] ||
    { log "digest mismatch in $file"; return 1; }
  hex=$(od -An -tx1 "$file" | tr -d ' \n')
  for t; do [[ $hex == *"$(user_folder_name "$t")"* ]] || { log "$t not in $file"; return 1; }; done
}

# One folder name in both spellings, as Windows sees it.
prefs_legacy=$appdata_unix/Qovaro/browser
mkdir -p "$prefs_legacy/SysData" "$prefs_legacy/UserData/$(user_folder_name 4242)"
printf '<?xml version="1.0"?><P>%s%s</P>' "$(pref_record Pref_Auto_Login_User 4242)" \
  "$(pref_record isOpenPopIntercept true)" >"$prefs_legacy/SysData/browserpref_v2"
printf '<P>%s%s%s%s</P>' "$(pref_record startMethod 3)" "$(pref_record homePage 'zivizedir://tabpage/')" \
  "$(pref_record Pref_Download_Use_Last_dir true)" "$(pref_record Pref_Download_Dir_list '["C:\\dl","D:\\more"]')" \
  >"$prefs_legacy/UserData/$(user_folder_name 4242)/userpref_v2"
login_key='HKCU\Software\Qovaro\QovaroBrowser\LoginInfo'
reg delete "$login_key" /f || true
reg add "$login_key" /v username /t REG_SZ /d 'Wine User' /f
reg add "$login_key" /v UserID /t REG_SZ /d 4242 /f
reg add "$login_key" /v QVUSS /t REG_SZ /d 'wine-cookie-5150' /f
settings_root=$appdata_unix/Qovaro/QovaroBrowser

run_converter --action=convert --type=logininfo "--source=$(win_path "$prefs_legacy/SysData")"
check "logininfo: the account reaches the common settings file, never the log" \
  all_of "exit_code_is 1" "log_has 'Thread for \"\" user logininfo'" "log_lacks wine-cookie-5150" \
    "log_lacks 'Wine User'" \
    "settings_file_holds '$settings_root/common/settings/custom_setting.db' login.username 'Wine User' \
       login.qvuss wine-cookie-5150 login.userid login.avatar login.is_first_login"

run_converter --action=convert --type=userpref "--source=$(win_path "$prefs_legacy/SysData")"
check "userpref: the account's preferences reach the user settings file" \
  all_of "exit_code_is 1" "log_lacks wine-cookie-5150" \
    "settings_file_holds '$settings_root/user_data/default/settings/user_setting.db' pd.startup_show_type \
       pd.startup_show_url zivizedir://newtab/ pd.adblock_level" \
    "settings_file_holds '$settings_root/common/settings/custom_setting.db' dl.path_history 'C:\\dl|D:\\more'"

reg delete "$login_key" /f || true
rm -rf "$appdata_unix/Qovaro"
