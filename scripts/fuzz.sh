#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz (QEL_JOBS compiler
# processes) and runs each one for a bounded time, several at once; exits
# non-zero when a target finds a crash.
#   scripts/fuzz.sh [short|long]   (short: 10 s a target; long: 10 min)
# Seed corpora: fuzz/<area>/corpus/<name> for a target <area>_<name>_fuzz,
# and its dictionary, when there is one, fuzz/<area>/<name>.dict.
# Findings go to build/fuzz/findings/<target>/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MODE="${1:-short}"
case "$MODE" in
  short) SECONDS_EACH=10 ;;
  long)  SECONDS_EACH=600 ;;
  *) echo "usage: $0 [short|long]" >&2; exit 2 ;;
esac
BUILD="$ROOT/build/fuzz"
# One fuzz run of a checkout at a time (they share the build, corpora and
# findings): a second run at once waits for the first.
mkdir -p "$ROOT/build"
exec 9>>"$ROOT/build/.fuzz.lock"
if ! flock -n 9; then
  echo "fuzz.sh: another fuzz run of this checkout is running; waiting for it" >&2
  flock -w 7200 9 || { echo "fuzz.sh: build/fuzz stayed locked for two hours" >&2; exit 1; }
fi
. "$ROOT/scripts/ccache-env.sh"
# -O1 with line tables, as libFuzzer asks: a sanitizer's report needs no
# more debug information, and the tree builds in a fraction of the time.
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQEL_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzz/all --parallel "${QEL_JOBS:-$(nproc)}"

# One target for the set time; prints what failed and returns non-zero when
# it found a crash (or could not run).
run_target() {
  local exe="$1" name area seed_name corpus findings seeds=() dict=()
  name="$(basename "$exe")"
  area="$(basename "$(dirname "$exe")")"
  seed_name="${name#"${area}"_}"
  seed_name="${seed_name%_fuzz}"
  corpus="$BUILD/corpus/$name"
  findings="$BUILD/findings/$name"
  mkdir -p "$corpus" "$findings"
  if [ -d "$ROOT/fuzz/$area/corpus/$seed_name" ]; then seeds+=("$ROOT/fuzz/$area/corpus/$seed_name"); fi
  if [ -f "$ROOT/fuzz/$area/$seed_name.dict" ]; then dict+=("-dict=$ROOT/fuzz/$area/$seed_name.dict"); fi
  echo "== $name (${SECONDS_EACH}s)"
  if ! (cd "$findings" && "$exe" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 "${dict[@]}" "$corpus" "${seeds[@]}" >"$findings/log.txt" 2>&1); then
    { echo "!! $name failed; see $findings/log.txt"; tail -n 30 "$findings/log.txt" || true; } >&2
    return 1
  fi
}

targets=()
while IFS= read -r exe; do targets+=("$exe"); done < <(find "$BUILD/fuzz" -type f -name '*_fuzz' -perm -u+x | sort)
if [ "${#targets[@]}" -eq 0 ]; then echo "no fuzz targets found under $BUILD/fuzz" >&2; exit 1; fi

# The targets run side by side, as many at once as QEL_FUZZ_JOBS, else
# QEL_JOBS, else the processors say; each one is a single process.
JOBS="${QEL_FUZZ_JOBS:-${QEL_JOBS:-$(nproc)}}"
status=0
running=0
for exe in "${targets[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_target "$exe" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"
