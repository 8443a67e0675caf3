#!/usr/bin/env bash
# Keeps the layers of src/ running one way:
#  1. operating-system headers are included only in folders named posix/ or
#     win32/ (the OS layer's backends, and a feature's own platform code);
#  2. a feature's posix/ or win32/ folder is included only from inside that
#     feature; the OS layer's own backend helpers only from other code of the
#     same operating system;
#  3. the OS layer (src/platform) includes nothing above it, and the shared
#     libraries (src/base) nothing but themselves and the OS layer;
#  4. no two files of src/ include each other, directly or round a longer
#     loop (a header and its source count as one).
# Tests, tools and benchmarks may use OS headers; they are checked by rule 2.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
fail() {
  echo "$1" >&2
  printf '%s\n' "$2" >&2
  failed=1
}

os_headers='#[[:space:]]*include[[:space:]]*<(windows\.h|winreg\.h|shlobj\.h|shellapi\.h|shlwapi\.h|winhttp\.h|dbghelp\.h|psapi\.h|tlhelp32\.h|objbase\.h|rpc\.h|commctrl\.h|unistd\.h|sys/[a-z_]+\.h|pthread\.h|dirent\.h|fcntl\.h|pwd\.h|spawn\.h|dlfcn\.h|signal\.h|termios\.h|filesystem)>'

# 1. OS headers outside posix/ and win32/ folders.
hits=$(grep -rnE "$os_headers" src apps 2>/dev/null | grep -vE '^[^:]*/(posix|win32)/' || true)
[ -z "$hits" ] || fail "Operating-system headers outside a posix/ or win32/ folder:" "$hits"

# 2. Who includes a posix/ or win32/ folder. "a/b/win32/x.h" belongs to the
#    feature a (the first folder); platform/<os>/ may also be included by any
#    file in a folder of the same operating system.
hits=$(grep -rnoE '#[[:space:]]*include[[:space:]]*"[^"]*/(posix|win32)/[^"]*"' src apps tools bench fuzz 2>/dev/null \
  | awk -F: '{
      file = $1; inc = $3
      sub(/^#[[:space:]]*include[[:space:]]*"/, "", inc); sub(/"$/, "", inc)
      split(inc, part, "/"); owner = part[1]
      os = (inc ~ /\/win32\//) ? "win32" : "posix"
      if (index(file, "src/" owner "/") == 1) next
      if (owner == "platform" && file ~ ("/" os "/")) next
      print file ":" $2 ": " inc
    }' || true)
[ -z "$hits" ] || fail "Includes of another part's posix/ or win32/ folder:" "$hits"

# 3. The OS layer and the shared libraries include no feature.
features=$(find src -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | grep -vxE 'platform|base' | paste -sd'|')
hits=$(grep -rnE "#[[:space:]]*include[[:space:]]*\"(base|$features)/" src/platform 2>/dev/null || true)
[ -z "$hits" ] || fail "The OS layer includes code above it:" "$hits"
hits=$(grep -rnE "#[[:space:]]*include[[:space:]]*\"($features)/" src/base 2>/dev/null || true)
[ -z "$hits" ] || fail "The shared libraries include a feature:" "$hits"

# 4. Include loops between the files of src/ (a module is a path without its
#    extension, so x.h and x.cpp are one).
loops=$(grep -rnoE '#[[:space:]]*include[[:space:]]*"[^"]+"' src --include='*.h' --include='*.cpp' \
  | awk -F: '{
      from = $1; sub(/^src\//, "", from); sub(/\.[a-z]+$/, "", from)
      inc = $3; sub(/^#[[:space:]]*include[[:space:]]*"/, "", inc); sub(/"$/, "", inc)
      sub(/\.[a-z]+$/, "", inc)
      if (inc != from) print from, inc
    }' \
  | sort -u \
  | awk '
      { edge[$1] = edge[$1] " " $2; nodes[$1] = 1 }
      function visit(n,   list, i, k) {
        state[n] = 1; path[++depth] = n
        k = split(edge[n], list, " ")
        for (i = 1; i <= k; i++) {
          if (!(list[i] in nodes)) continue
          if (state[list[i]] == 1) {
            loop = list[i]
            for (j = depth; j >= 1 && path[j] != list[i]; j--) loop = path[j] " -> " loop
            print list[i] " -> " loop
          } else if (state[list[i]] == 0) visit(list[i])
        }
        depth--; state[n] = 2
      }
      END { for (n in nodes) if (state[n] == 0) visit(n) }' || true)
[ -z "$loops" ] || fail "Files that include each other:" "$loops"

[ "$failed" -eq 0 ] || exit 1
echo "layering: ok"
