# Sourced by the build scripts. The compiler cache lives outside the checkout
# and is keyed on paths relative to it, so a fresh clone in another folder
# reuses what an earlier build left.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qel-ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
mkdir -p "$CCACHE_DIR"
# The test binaries and the library's targets use precompiled headers
# (tests/CMakeLists.txt, cmake/Helpers.cmake): the cache takes compiles
# that use one only when told which checks to relax. A file whose size and
# times are those recorded is taken as unchanged: else every hit hashes the
# precompiled header again (50 to 100 MB; a hit took 1.3 to 2.6 s where it
# takes 0.1 s).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,file_stat_matches}"
