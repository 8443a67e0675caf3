# Links in the new profile that convertall moves the legacy parts into: the
# folders they name outside the profile are never entered.
#
# What Wine 8 does with links (so what can be checked here): CreateSymbolicLinkW
# reports success and makes nothing; a junction cannot be made
# (FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED). A Unix symbolic
# link shows as a reparse point, so the links here are made on the Unix side.
# Unlike Windows, Wine's MoveFileExW moves the folder such a link names, not
# the link, and RemoveDirectoryW does not remove the link: a legacy part that
# is a link is therefore not checked here, and a link in the new profile
# stays (the legacy part is then not moved in) instead of being replaced.
# Sourced by scripts/windows/test.sh (see README.md in this folder).

links_legacy=$appdata_unix/qovaro/browser/profile
links_new=$appdata_unix/qovaro/qovarobrowser/user_data/default/chrome_profile
links_outside=$scratch/links-outside
mkdir -p "$links_legacy/Extensions/ext1" "$links_legacy/Local Storage" "$links_new" \
  "$links_outside/extensions" "$links_outside/storage"
echo manifest >"$links_legacy/Extensions/ext1/manifest.json"
echo legacy >"$links_legacy/Local Storage/site.localstorage"
echo pref >"$links_legacy/pref"
echo theirs >"$links_outside/extensions/keep.txt"
echo mine >"$links_outside/storage/other.localstorage"
ln -s "$links_outside/extensions" "$links_new/Extensions"
ln -s "$links_outside/storage" "$links_new/Local Storage"

run_converter --action=convertall
links_outside_untouched() {
  [[ $(<"$links_outside/extensions/keep.txt") == theirs && ! -e "$links_outside/extensions/ext1" &&
     $(<"$links_outside/storage/other.localstorage") == mine && ! -e "$links_outside/storage/site.localstorage" ]] ||
    { ls -laR "$links_outside" >&2; return 1; }
}
check "links: convertall neither deletes nor fills the folders that links in the new profile name" \
  all_of "exit_code_is 1" links_outside_untouched "file_holds '$links_new/pref' pref"
rm -rf "$appdata_unix/qovaro" "$links_outside"
