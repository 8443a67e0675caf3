#!/usr/bin/env bash
# Builds qvdataconverter and runs it on a bundled sample in a throw-away
# emulated Windows environment, with the debug log switched on, then shows
# the log.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh >/dev/null

build=${QV_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target qvdataconverter qvenv >/dev/null

export QV_ENV_ROOT
QV_ENV_ROOT=$(mktemp -d -t qovaro-demo.XXXXXX)
qvenv="$build/tools/qvenv/qvenv"
appdata=$("$qvenv" folder appdata)

echo "== emulated environment: $QV_ENV_ROOT"
"$qvenv" reg set HKCU 'Software\Qovaro\QovaroBrowser' data_migration_log dword 1

# A legacy user folder: the hexadecimal UTF-16LE form of the name "abc".
legacy="$appdata/qovaro/browser/UserData/610062006300"
mkdir -p "$legacy"

echo "== qvdataconverter --action=convert --type=adblock --source=$legacy"
set +e
"$build/apps/qvdataconverter/qvdataconverter" --action=convert --type=adblock "--source=$legacy"
rc=$?
set -e
echo "== exit code: $rc"
echo "== debug log"
cat "$QV_ENV_ROOT/debug.log"
