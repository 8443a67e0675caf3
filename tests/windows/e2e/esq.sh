# The legacy plug-in bar order reaches the default user's extension.db.
# Sourced by scripts/windows/test.sh (see README.md in this folder).

esq_source=$scratch/esq/SysData/ExtApp
mkdir -p "$esq_source"
# Seven identifiers, one of them a built-in button that stays behind.
printf '%s' '{"seq": ["alpha","Threadly","beta","gamma","delta","epsilon","zeta"]}' >"$esq_source/pluginbarseq.json"
esq_db="$appdata_unix/Qovaro/QovaroBrowser/user_data/default/extension/extension.db"

run_converter --action=convert --type=ESQ "--source=$(win_path "$esq_source")"
check "esq: the order reaches the default user's extension.db without built-in buttons" \
  all_of "exit_code_is 1" "log_has 'Thread for \"default\" user esq'" \
    "rows_are '$esq_db' 'SELECT extid, extindex, extarea FROM extensionindex ORDER BY extindex;' \
       'alpha|0|0
beta|1|0
gamma|2|0
delta|3|0
epsilon|4|0
zeta|5|1'"

rm -rf "$appdata_unix/Qovaro" "$scratch/esq"
