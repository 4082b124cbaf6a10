#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and uses it as a host would:
# the example host (demo/host) built against qeldb.pc and against the CMake
# package, and run; every installed header compiles on its own; the shared
# library has its versioned name and exports the host interface and OCI
# only; the installed qeladmin answers. The prefix is removed at the end.
#   scripts/check-install.sh [build dir]   (default build/asan)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/asan}" && pwd)"
PREFIX="$(mktemp -d)"
trap 'rm -rf -- "$PREFIX"' EXIT
fail() {
  echo "check-install: $*" >&2
  exit 1
}

cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
pc="$(find "$PREFIX" -name qeldb.pc -print -quit)"
[ -n "$pc" ] || fail "no qeldb.pc installed"
export PKG_CONFIG_PATH="${pc%/*}"
version="$(pkg-config --modversion qeldb)"
libdir="$(pkg-config --variable=libdir qeldb)"
[ "$libdir" = "$PREFIX/${libdir#"$PREFIX"/}" ] || fail "qeldb.pc names $libdir, outside $PREFIX"

# A sanitizer tree's library needs its runtime in the host as well.
flags=()
if grep -q '^QEL_SANITIZE:BOOL=ON' "$BUILD/CMakeCache.txt"; then
  flags=(-fsanitize=address,undefined)
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
fi

# The library: its versioned name and what it exports.
lib="$libdir/libqeldb.so"
[ -L "$lib" ] || fail "$lib is not the link to the versioned library"
soname="$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[ "$soname" = "libqeldb.so.${version%%.*}" ] || fail "SONAME is '$soname'"
stray="$(nm -DC --defined-only "$lib" | awk '$2 ~ /[TDBRVW]/ {$1 = ""; $2 = ""; print substr($0, 3)}' | sed 's/@.*//' |
  grep -Ev '^(DB_|db_|SM_|DBS_|ADM_|QELADM_|SubPrograms_|SES_|SE_|OCI|Kvr|kvr_|kro_|quiet$|Upgrade_release$|QELDB_10$)' |
  grep -Ev '_W$' || true)"
[ -z "$stray" ] || fail "exported beyond the host interface and OCI: $(echo "$stray" | head -5 | tr '\n' ' ')"

# Every installed header stands on its own with the package's flags.
for h in "$PREFIX"/include/qeldb/*.h; do
  echo "#include \"${h##*/}\"" | c++ -std=c++20 -fsyntax-only -x c++ - $(pkg-config --cflags qeldb) ||
    fail "${h##*/} does not compile on its own"
done

# The example host through pkg-config, then through the CMake package.
c++ -std=c++20 "${flags[@]}" "$ROOT/demo/host/host.cpp" -o "$PREFIX/qeldb_host" \
  $(pkg-config --cflags --libs qeldb) -Wl,-rpath,"$libdir"
[ "$("$PREFIX/qeldb_host")" = "qeldb $version" ] || fail "the host built with qeldb.pc did not run"
cmake -S "$ROOT/demo/host" -B "$PREFIX/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$PREFIX/host-build" >/dev/null
[ "$("$PREFIX/host-build/qeldb_host")" = "qeldb $version" ] ||
  fail "the host built with the CMake package did not run"

[ "$("$PREFIX/bin/qeladmin" --version)" = "qeladmin (qeldb) $version" ] || fail "qeladmin --version"
[ -f "$PREFIX/share/qeldb/qelhome/lib/qel_util.sps" ] || fail "no installation home installed"
echo "check-install: qeldb $version installed and used by the example host"
