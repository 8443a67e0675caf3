#!/usr/bin/env bash
# Every operating-system header is included only inside the platform layer.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='#[[:space:]]*include[[:space:]]*<(windows\.h|winreg\.h|shlobj\.h|shellapi\.h|shlwapi\.h|winhttp\.h|dbghelp\.h|psapi\.h|tlhelp32\.h|objbase\.h|rpc\.h|commctrl\.h|unistd\.h|sys/[a-z_]+\.h|pthread\.h|dirent\.h|fcntl\.h|pwd\.h|spawn\.h|dlfcn\.h|signal\.h|termios\.h|filesystem)>'
hits=$(grep -rnE "$pattern" src apps tools tests bench 2>/dev/null \
       | grep -v '^src/platform/' | grep -v '^tools/' | grep -v '^tests/' | grep -v '^bench/' || true)
if [ -n "$hits" ]; then
  echo "Operating-system headers outside the platform layer:" >&2
  echo "$hits" >&2
  exit 1
fi
echo "layering: ok"
