#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and runs each one
# for a bounded time; exits non-zero when a target finds a crash.
#   scripts/fuzz.sh [short|long]   (short: 20 s a target; long: 10 min)
# Seed corpora: fuzz/<area>/corpus/<name> for a target <area>_<name>_fuzz.
# Findings go to build/fuzz/findings/<target>/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MODE="${1:-short}"
case "$MODE" in
  short) SECONDS_EACH=20 ;;
  long)  SECONDS_EACH=600 ;;
  *) echo "usage: $0 [short|long]" >&2; exit 2 ;;
esac
BUILD="$ROOT/build/fuzz"
. "$ROOT/scripts/ccache-env.sh"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQEL_FUZZ=ON >/dev/null
cmake --build "$BUILD" --target fuzz/all --parallel "$(nproc)"

status=0
found=0
while IFS= read -r exe; do
  name="$(basename "$exe")"
  area="$(basename "$(dirname "$exe")")"
  seed_name="${name#"${area}"_}"
  seed_name="${seed_name%_fuzz}"
  corpus="$BUILD/corpus/$name"
  findings="$BUILD/findings/$name"
  mkdir -p "$corpus" "$findings"
  seeds=()
  if [ -d "$ROOT/fuzz/$area/corpus/$seed_name" ]; then seeds+=("$ROOT/fuzz/$area/corpus/$seed_name"); fi
  found=$((found + 1))
  echo "== $name (${SECONDS_EACH}s)"
  if ! (cd "$findings" && "$exe" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 "$corpus" "${seeds[@]}" >"$findings/log.txt" 2>&1); then
    echo "!! $name failed; see $findings/log.txt" >&2
    tail -n 30 "$findings/log.txt" >&2 || true
    status=1
  fi
done < <(find "$BUILD/fuzz" -type f -name '*_fuzz' -perm -u+x | sort)

if [ "$found" -eq 0 ]; then echo "no fuzz targets found under $BUILD/fuzz" >&2; exit 1; fi
exit "$status"
