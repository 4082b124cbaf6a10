#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/build.sh [asan|release]   (default asan: the tests' configuration)
# QEL_TARGETS (space-separated) builds only those targets; QEL_JOBS the
# number of compiler processes (default: the processors).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KIND="${1:-asan}"
case "$KIND" in
  asan)    DIR="$ROOT/build/asan";    FLAGS=(-DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON) ;;
  release) DIR="$ROOT/build/release"; FLAGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  *) echo "usage: $0 [asan|release]" >&2; exit 2 ;;
esac
# One build of a tree at a time: a second run at once waits for the first.
mkdir -p "$ROOT/build"
exec 9>>"$ROOT/build/.$KIND.lock"
if ! flock -n 9; then
  echo "build.sh: another build of build/$KIND is running; waiting for it" >&2
  flock -w 3600 9 || { echo "build.sh: build/$KIND stayed locked for an hour" >&2; exit 1; }
fi
. "$ROOT/scripts/ccache-env.sh"
cmake -S "$ROOT" -B "$DIR" -G Ninja "${FLAGS[@]}" >/dev/null
targets=()
for t in ${QEL_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$DIR" --parallel "${QEL_JOBS:-$(nproc)}" "${targets[@]}"
