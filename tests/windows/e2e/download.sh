# The legacy download list, joined with the account's XML file, reaches the
# encrypted download database once per download. Sourced by
# scripts/windows/test.sh (see README.md in this folder).
# shellcheck source=records.inc
source "$repo/tests/windows/e2e/records.inc"

download_source=$scratch/download/SysData
write_record_file Download_v2 "$download_source/Download_v2"
account=$("$wine" cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
cat >"$download_source/$account.xml" <<'XML'
<?xml version="1.0"?><DownloadList><Task guid="{9A1C6B52-0001-4E2A-8F00-000000000001}" srvfile="https://docs.example.com/files/report.pdf" postdata=""/><Task guid="{9A1C6B52-0002-4E2A-8F00-000000000002}" srvfile="https://get.example.org/setup.exe" postdata=""/><Task guid="{9A1C6B52-0003-4E2A-8F00-000000000003}" srvfile="https://bank.example.net/export.do" postdata="format=csv&amp;range=90d"/></DownloadList>
XML
download_db="$appdata_unix/Qovaro/QovaroBrowser/user_data/default/download/download.db"
download_query='SELECT url, filename, taskstate, type, refer, cookie, postdata FROM downloadhistory ORDER BY createtime;'
download_rows="https://docs.example.com/files/report.pdf|C:\\Users\\sam\\Downloads\\report.pdf|4|0|https://docs.example.com/reports||
https://get.example.org/setup.exe|C:\\Users\\sam\\Downloads\\O'Brien setup.exe|0|0|https://get.example.org/||
https://bank.example.net/export.do|C:\\Users\\sam\\Downloads\\statement.csv|4|1|https://bank.example.net/export|SESSIONID=Sample-Session-77|format=csv&range=90d"

run_converter --action=convert --type=download "--source=$(win_path "$download_source")"
check "download: the joined downloads land in the encrypted download.db" \
  all_of "exit_code_is 1" "log_has 'CDownloadConverter: 3 of 3 downloads added'" \
    "encrypted_rows_are '$download_db' '$download_query' \"\$download_rows\"" \
    "nowhere_in_clear '$download_db' Sample-Session-77"

run_converter --action=convert --type=download "--source=$(win_path "$download_source")"
check "download: a second run adds no row" \
  all_of "log_has 'CDownloadConverter: 0 of 3 downloads added'" \
    "encrypted_rows_are '$download_db' '$download_query' \"\$download_rows\""

rm -rf "$appdata_unix/Qovaro" "$scratch/download"
