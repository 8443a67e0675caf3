#!/usr/bin/env bash
# Cross-builds the third-party libraries of the Windows programs with mingw-w64
# (i686 and x86_64, posix thread model) from Debian source packages, into a cache
# outside the repository:
#
#   ${QV_WINDEPS_CACHE:-/var/cache/qv-windeps}/<arch>/include   headers
#   ${QV_WINDEPS_CACHE:-/var/cache/qv-windeps}/<arch>/lib       static libraries
#   ${QV_WINDEPS_CACHE:-/var/cache/qv-windeps}/<arch>/stamps    what each library was built from
#
# Libraries: libsqlcipher.a + libtomcrypt.a (SQLCipher with libtomcrypt as its crypto
# provider), libprotobuf-lite.a, libpugixml.a, libminizip.a, and a copy of the host's
# nlohmann-json headers. zlib is libz-mingw-w64-dev's, in the mingw sysroot.
#
# A library is rebuilt only when its stamp differs from what this run would build:
# the Debian source versions, the cross compiler's package version, or the build
# recipe below. Running it again with nothing to rebuild takes a few seconds.
#
# Each source package is built in the newest version apt lists whose files can be
# fetched; <cache>/sources/<package> remembers that choice while apt's list stays the
# same. Delete it to try the newer versions again (say, once a mirror carries them).
#
# Environment: QV_WINDEPS_CACHE (cache root), QV_WINDEPS_JOBS (parallel jobs, 2).
set -euo pipefail

cache=${QV_WINDEPS_CACHE:-/var/cache/qv-windeps}
max_jobs=${QV_WINDEPS_JOBS:-2}
arches=(i686 x86_64)
libs=(sqlcipher protobuf pugixml minizip nlohmann)

# Debian source packages each library is built from.
declare -A lib_sources=(
  [sqlcipher]="sqlcipher libtomcrypt"
  [protobuf]="protobuf"
  [pugixml]="pugixml"
  [minizip]="zlib"
  [nlohmann]=""
)
read -ra source_pkgs <<<"$(printf '%s\n' "${lib_sources[@]}" | sort -u | tr '\n' ' ')"

host_packages=(
  dpkg-dev xz-utils gcc make tcl cmake
  protobuf-compiler nlohmann-json3-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
)

deb_src_list=/etc/apt/sources.list.d/qv-windeps-src.list

log() { printf '[build-deps] %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }
as_root() { if (( EUID == 0 )); then "$@"; else sudo "$@"; fi; }

# --- apt ---------------------------------------------------------------------------

apt_updated=0
apt_update_once() {
  (( apt_updated )) && return 0
  log "apt-get update"
  as_root apt-get update -qq
  apt_updated=1
}

install_host_packages() {
  local installed missing=() p
  installed=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package}\n' "${host_packages[@]}" 2>/dev/null |
              awk -F'|' '$1 ~ /^ii/ { print $2 }' || true)
  for p in "${host_packages[@]}"; do
    grep -qxF "$p" <<<"$installed" || missing+=("$p")
  done
  (( ${#missing[@]} )) || return 0
  apt_update_once
  log "installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Prints the configured apt entries as: type, options, URI, suite, components (tab-separated),
# from both the one-line (.list) and the deb822 (.sources) formats.
list_apt_entries() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f && $f != "$deb_src_list" ]] || continue
    awk -v OFS='\t' '
      { sub(/#.*/, "") }
      $1 == "deb" || $1 == "deb-src" {
        type = $1; opts = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break } }
          gsub(/[][]/, "", opts)
        }
        comps = ""
        for (j = i + 2; j <= NF; j++) comps = comps " " $j
        print type, opts, $i, $(i + 1), comps
      }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk -v OFS='\t' '
      function flush(   t, u, s, nt, nu, ns, T, U, S) {
        if (types != "" && tolower(enabled) != "no") {
          nt = split(types, T, " "); nu = split(uris, U, " "); ns = split(suites, S, " ")
          for (t = 1; t <= nt; t++) for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++)
            print T[t], (signed != "" ? "signed-by=" signed : ""), U[u], S[s], comps
        }
        types = uris = suites = comps = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/   { next }   # continuation lines (an inline key) are not carried over
      {
        c = index($0, ":"); k = tolower(substr($0, 1, c - 1)); v = substr($0, c + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", v)
        if (k == "types") types = v
        else if (k == "uris") uris = v
        else if (k == "suites") suites = v
        else if (k == "components") comps = v
        else if (k == "enabled") enabled = v
        else if (k == "signed-by" && v !~ /BEGIN PGP/) signed = v
      }
      END { flush() }' "$f"
  done
}

# Adds a deb-src entry for every deb entry of this distribution's suites (same mirror,
# suite and components) that has none. Returns 0 when the entries changed.
ensure_deb_src() {
  local codename wanted current=""
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || die "no VERSION_CODENAME in /etc/os-release"
  wanted=$(list_apt_entries | awk -F'\t' -v cn="$codename" '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    { uri = $3; sub(/\/+$/, "", uri); key = uri " " $4 }
    $1 == "deb-src" { have[key] = 1 }
    $1 == "deb" && ($4 == cn || index($4, cn "-") == 1 || index($4, cn "/") == 1) {
      n = split(trim($2), o, " "); opts = ""
      for (i = 1; i <= n; i++) if (o[i] !~ /^arch=/) opts = opts (opts == "" ? "" : " ") o[i]
      line[key] = "deb-src " (opts == "" ? "" : "[" opts "] ") $3 " " $4 " " trim($5)
    }
    END { for (k in line) if (!(k in have)) print line[k] }' | sort -u)
  [[ -f $deb_src_list ]] && current=$(<"$deb_src_list")
  [[ $wanted == "$current" ]] && return 1
  if [[ -z $wanted ]]; then
    as_root rm -f "$deb_src_list"
  else
    log "adding deb-src entries in $deb_src_list"
    printf '%s\n' "$wanted" | as_root tee "$deb_src_list" >/dev/null
  fi
  return 0
}

# --- source packages ---------------------------------------------------------------

# Reads the versions apt knows of every source package used here into $known_sources
# ("<package> <version>" lines); one apt-cache call, as each one takes a while.
read_known_sources() {
  known_sources=$(apt-cache showsrc --only-source "${source_pkgs[@]}" 2>/dev/null |
                  awk '/^Package:/ { p = $2 } /^Version:/ { print p, $2 }' | sort -u || true)
}

# Versions of a source package known to apt, newest first.
source_versions() {
  local pkg=$1 sorted=() v i
  while read -r v; do
    for ((i = ${#sorted[@]}; i > 0; i--)); do
      dpkg --compare-versions "${sorted[i - 1]}" ge "$v" && break
      sorted[i]=${sorted[i - 1]}
    done
    sorted[i]=$v
  done < <(awk -v p="$pkg" '$1 == p { print $2 }' <<<"$known_sources")
  (( ${#sorted[@]} == 0 )) || printf '%s\n' "${sorted[@]}"
}

# Unpacks a source package (with the Debian patches applied) into $work/src/<pkg>.
fetch_source() {
  local pkg=$1 ver=$2 dest=$work/src/$1 tmp dir
  [[ -f $dest/.qv-version && $(<"$dest/.qv-version") == "$ver" ]] && return 0
  rm -rf "$dest"
  tmp=$(mktemp -d "$work/src/.fetch-XXXXXX")
  if ! (cd "$tmp" && apt-get source -q --only-source "$pkg=$ver") >"$work/logs/fetch-$pkg-$ver.log" 2>&1; then
    rm -rf "$tmp"
    return 1
  fi
  dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d)
  [[ -d $dir ]] || die "apt-get source $pkg=$ver unpacked nothing"
  mv "$dir" "$dest"
  echo "$ver" >"$dest/.qv-version"
  rm -rf "$tmp"
}

# Picks the source version to build: the newest one apt knows that can actually be
# fetched (a mirror may list a security update whose files it does not carry). The
# choice is remembered in $cache/sources/<pkg> for as long as apt lists the same
# versions, so a run with nothing to rebuild touches no network.
declare -A version=()
resolve_version() {
  local pkg=$1 candidates memo=$cache/sources/$1 v
  if [[ $pkg == protobuf ]]; then
    # The runtime must match the host protoc that generates the code.
    v=$(dpkg-query -W -f='${source:Version}' protobuf-compiler)
    source_versions protobuf | grep -qxF "$v" ||
      die "protobuf-compiler $v is installed but apt has no protobuf source $v; upgrade protobuf-compiler"
    candidates=$v
  else
    candidates=$(source_versions "$pkg")
    [[ -n $candidates ]] || die "apt knows no source package $pkg"
  fi
  if [[ -f $memo && $(head -n -1 "$memo") == "$candidates" ]]; then
    version[$pkg]=$(tail -n 1 "$memo")
    return 0
  fi
  for v in $candidates; do
    if fetch_source "$pkg" "$v"; then
      version[$pkg]=$v
      printf '%s\n%s\n' "$candidates" "$v" >"$memo"
      return 0
    fi
    log "warning: could not fetch source $pkg $v, trying an older version"
    sed 's/^/    /' "$work/logs/fetch-$pkg-$v.log" | grep -E '^ *(E|Err):' >&2 || true
  done
  die "no version of source package $pkg could be fetched"
}

# --- builds ------------------------------------------------------------------------
# Each build_<lib> runs as build_<lib> <arch> <stage> <builddir> with triplet, CC, CXX,
# AR, RANLIB and njobs set; it puts headers into <stage>/include and static libraries
# into <stage>/lib. Its body (and that of any helper listed in recipe_functions) is part
# of the library's stamp, so changing a recipe rebuilds that library.

declare -A recipe_functions=(
  [sqlcipher]="build_sqlcipher build_sqlcipher_amalgamation"
)

# sqlite3.c and sqlite3.h for every architecture, generated on the build machine.
build_sqlcipher_amalgamation() {
  local dir=$work/sqlcipher-amalgamation
  cp -a "$work/src/sqlcipher" "$dir"
  cd "$dir"
  ./configure -q --with-crypto-lib=none --disable-tcl --disable-readline
  make -j"$njobs" sqlite3.c
}

build_sqlcipher() {
  local arch=$1 stage=$2 bld=$3
  local ltc_cflags=(-O2 -DLTC_NO_TEST -DLTC_NO_PROTOTYPES)
  local amalgamation=$work/sqlcipher-amalgamation

  # libtomcrypt: the static library only; IGNORE_SPEED keeps the makefile from adding
  # its own -O3 -funroll-loops.
  cp -a "$work/src/libtomcrypt" "$bld/libtomcrypt"
  make -C "$bld/libtomcrypt" -f makefile -j"$njobs" IGNORE_SPEED=1 \
       CC="$CC" AR="$AR" RANLIB="$RANLIB" CFLAGS="${ltc_cflags[*]}" library

  wait_for_amalgamation
  # SQLITE_WIN32_USE_UUID: sqlite's Windows entropy (which seeds the libtomcrypt PRNG
  # behind salts and IVs) otherwise comes only from clocks and the process id; with it,
  # UuidCreate adds random bits from the system. Programs link rpcrt4 for it.
  "$CC" "${ltc_cflags[@]}" -DSQLITE_HAS_CODEC -DSQLCIPHER_CRYPTO_LIBTOMCRYPT \
        -DSQLITE_TEMP_STORE=2 -DSQLITE_WIN32_USE_UUID=1 \
        -I"$bld/libtomcrypt/src/headers" -c "$amalgamation/sqlite3.c" -o "$bld/sqlite3.o"
  mkdir -p "$stage/lib" "$stage/include/sqlcipher"
  "$AR" rc "$stage/lib/libsqlcipher.a" "$bld/sqlite3.o"
  "$RANLIB" "$stage/lib/libsqlcipher.a"
  cp "$bld/libtomcrypt/libtomcrypt.a" "$stage/lib/"
  cp "$amalgamation/sqlite3.h" "$amalgamation/sqlite3ext.h" "$stage/include/sqlcipher/"
}

build_protobuf() {
  local arch=$1 stage=$2 bld=$3
  cmake -S "$work/src/protobuf" -B "$bld" \
        -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="$arch" \
        -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
        -DCMAKE_FIND_ROOT_PATH="/usr/$triplet" \
        -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
        -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" \
        -DCMAKE_CXX_FLAGS="-fmacro-prefix-map=$work/src/protobuf/src/=" \
        -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
        -Dprotobuf_BUILD_LIBPROTOC=OFF -Dprotobuf_BUILD_SHARED_LIBS=OFF \
        -Dprotobuf_WITH_ZLIB=OFF
  cmake --build "$bld" --target libprotobuf-lite -j "$njobs"
  cmake --install "$bld" --component libprotobuf-lite
  cmake --install "$bld" --component protobuf-headers
}

build_pugixml() {
  local arch=$1 stage=$2 bld=$3 src=$work/src/pugixml/src
  "$CXX" -O2 -DNDEBUG -c "$src/pugixml.cpp" -o "$bld/pugixml.o"
  mkdir -p "$stage/lib" "$stage/include"
  "$AR" rc "$stage/lib/libpugixml.a" "$bld/pugixml.o"
  "$RANLIB" "$stage/lib/libpugixml.a"
  cp "$src/pugixml.hpp" "$src/pugiconfig.hpp" "$stage/include/"
}

build_minizip() {
  local arch=$1 stage=$2 bld=$3 src=$work/src/zlib/contrib/minizip f
  # zlib.h comes from libz-mingw-w64-dev in the compiler's sysroot.
  for f in zip unzip ioapi iowin32; do
    "$CC" -O2 -DNDEBUG -c "$src/$f.c" -o "$bld/$f.o"
  done
  mkdir -p "$stage/lib" "$stage/include/minizip"
  "$AR" rc "$stage/lib/libminizip.a" "$bld"/{zip,unzip,ioapi,iowin32}.o
  "$RANLIB" "$stage/lib/libminizip.a"
  cp "$src"/{zip,unzip,ioapi,iowin32}.h "$stage/include/minizip/"
}

build_nlohmann() {
  local arch=$1 stage=$2 bld=$3
  # Header-only: the host's copy, so that the cross build finds it inside its root.
  mkdir -p "$stage/include"
  cp -a /usr/include/nlohmann "$stage/include/"
}

# What a library in the cache must have been built from to be reused; needs the
# versions resolved and compiler[<arch>] set.
lib_key() {
  local lib=$1 arch=$2 pkg
  for pkg in ${lib_sources[$lib]}; do
    echo "source $pkg ${version[$pkg]}"
  done
  if [[ $lib == nlohmann ]]; then
    echo "package nlohmann-json3-dev $(dpkg-query -W -f='${Version}' nlohmann-json3-dev)"
  fi
  echo "compiler ${compiler[$arch]}"
  # shellcheck disable=SC2086 # a list of function names
  echo "recipe $(declare -f ${recipe_functions[$lib]:-build_$lib} | md5sum | cut -d' ' -f1)"
}

# True when <arch>/stamps/<lib> holds the key and every file it installed is present.
lib_current() {
  local lib=$1 dir=$cache/$2 key=$3 f
  [[ -f $dir/stamps/$lib && -f $dir/stamps/$lib.files && $(<"$dir/stamps/$lib") == "$key" ]] || return 1
  while IFS= read -r f; do [[ -e $dir/$f ]] || return 1; done <"$dir/stamps/$lib.files"
}

# Replaces the library's files in the cache with the staged ones; the stamp goes last,
# so an interrupted install is rebuilt next time.
install_lib() {
  local lib=$1 arch=$2 key=$3 stage=$4 dir=$cache/$2 f
  mkdir -p "$dir/stamps"
  rm -f "$dir/stamps/$lib"
  if [[ -f $dir/stamps/$lib.files ]]; then
    while IFS= read -r f; do rm -f "$dir/$f"; done <"$dir/stamps/$lib.files"
  fi
  cp -a "$stage/." "$dir/"
  (cd "$stage" && find . \( -type f -o -type l \) -printf '%P\n' | sort) >"$dir/stamps/$lib.files"
  printf '%s\n' "$key" >"$dir/stamps/$lib"
}

# Runs "$@" in a subshell with errexit in force, output to a log, and leaves the status
# in rc. Call it as a plain statement: inside an if, && or || bash ignores errexit
# within the whole call.
run_logged() {
  local log=$1
  shift
  set +e
  ( set -e; "$@" ) >"$log" 2>&1
  rc=$?
  set -e
}

wait_for_amalgamation() {
  local status=$work/sqlcipher-amalgamation.status
  while [[ ! -f $status ]]; do sleep 1; done
  [[ $(<"$status") == 0 ]] || { echo "generating the sqlcipher amalgamation failed" >&2; return 1; }
}

# Builds and installs the given libraries for one architecture, one after the other;
# writes one summary line per library into $work/summary.
build_arch() {
  local arch=$1 lib t0 stage bld buildlog
  shift
  triplet=$arch-w64-mingw32
  CC=$triplet-gcc-posix
  CXX=$triplet-g++-posix
  AR=$triplet-ar
  RANLIB=$triplet-ranlib
  for lib; do
    log "building $lib for $arch (${what[$arch/$lib]})"
    t0=$(date +%s)
    stage=$work/stage/$arch/$lib
    bld=$work/build/$arch/$lib
    buildlog=$work/logs/$arch-$lib.log
    mkdir -p "$stage" "$bld"
    run_logged "$buildlog" "build_$lib" "$arch" "$stage" "$bld"
    if (( rc != 0 )); then
      tail -n 30 "$buildlog" >&2
      log "error: building $lib for $arch failed; full log: $buildlog"
      return 1
    fi
    install_lib "$lib" "$arch" "${keys[$arch/$lib]}" "$stage"
    summary_line "$arch" "$lib" "built   ${what[$arch/$lib]} ($(( $(date +%s) - t0 ))s)"
  done
}

summary_line() {
  local i
  for i in "${!libs[@]}"; do [[ ${libs[i]} == "$2" ]] && break; done
  printf '%-7s %-10s %s\n' "$1" "$2" "$3" >"$work/summary/$1-$i"
}

# --- main --------------------------------------------------------------------------

started=$(date +%s)
mkdir -p "$cache/sources"
exec 9>"$cache/.lock"
flock -n 9 || { log "waiting for another run on $cache"; flock 9; }

work=$cache/work
rm -rf "$work"
mkdir -p "$work/src" "$work/logs" "$work/summary"

ensure_deb_src && apt_update_once
install_host_packages
read_known_sources
for pkg in "${source_pkgs[@]}"; do
  if ! grep -q "^$pkg " <<<"$known_sources"; then
    apt_update_once
    read_known_sources
    break
  fi
done

for pkg in "${source_pkgs[@]}"; do
  resolve_version "$pkg"
done

# What is out of date, per architecture.
declare -A keys=() what=() todo=() compiler=()
for arch in "${arches[@]}"; do
  compiler[$arch]=$(dpkg-query -W -f='${Package} ${Version}' "g++-mingw-w64-${arch//_/-}-posix")
  for lib in "${libs[@]}"; do
    keys[$arch/$lib]=$(lib_key "$lib" "$arch")
    what[$arch/$lib]=$(awk '$1 == "source" || $1 == "package" { printf "%s%s %s", sep, $2, $3; sep = ", " }' \
                       <<<"${keys[$arch/$lib]}")
    if lib_current "$lib" "$arch" "${keys[$arch/$lib]}"; then
      summary_line "$arch" "$lib" "reused  ${what[$arch/$lib]}"
    else
      todo[$arch]+=" $lib"
      for pkg in ${lib_sources[$lib]}; do
        fetch_source "$pkg" "${version[$pkg]}" || die "could not fetch source $pkg ${version[$pkg]}"
      done
    fi
  done
done

# The architectures build side by side, sharing the jobs: much of the work (configure
# scripts, the sqlite3.c compile) runs on one core, so this keeps both cores busy.
if (( ${#todo[@]} )); then
  njobs=$(( max_jobs / ${#todo[@]} ))
  (( njobs > 0 )) || njobs=1
  if [[ " ${todo[*]} " == *" sqlcipher "* ]]; then
    { run_logged "$work/logs/sqlcipher-amalgamation.log" build_sqlcipher_amalgamation
      echo "$rc" >"$work/sqlcipher-amalgamation.status"; } &
  fi
  pids=()
  for arch in "${!todo[@]}"; do
    # shellcheck disable=SC2086 # a list of library names
    build_arch "$arch" ${todo[$arch]} &
    pids+=($!)
  done
  failed=0
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  wait
  (( failed == 0 )) || die "build failed; logs and build trees are kept in $work"
fi

cat "$work"/summary/*
rm -rf "$work"
echo "cache: $cache/{$(IFS=,; echo "${arches[*]}")}/{include,lib}  ($(( $(date +%s) - started ))s)"
