# Sourced by the build scripts. The compiler cache lives outside the checkout
# and is keyed on paths relative to it, so a fresh clone in another folder
# reuses what an earlier build left.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qel-ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
mkdir -p "$CCACHE_DIR"
# The test binaries share a precompiled header (tests/CMakeLists.txt): the
# cache takes compiles that use one only when told which checks to relax.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros}"
