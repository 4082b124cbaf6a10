#!/usr/bin/env bash
# How each cost grows with the data: runs the fetch, insert, search and
# versioning benchmarks of the release tree at 10^4, 10^5, ... up to
# 10^power rows or features, the versioning benchmark also over lineages of
# 10, 100 and 1,000 states (10^5 changed rows), and the lock benchmark
# from 1, 8 and 32 processes, and prints one markdown table per benchmark
# of the median microseconds per unit of each side at each size (per row
# fetched, inserted or changed; per lock operation; per window searched,
# with the microseconds per feature found in brackets), with the load
# average before each run.
#   bench/growth.sh [rounds] [largest power of ten]   (defaults 3 and 6)
# QEL_GROWTH_STATES and QEL_GROWTH_PROCESSES change the lineage lengths and
# process counts (space-separated).
# Needs the release tree (scripts/build.sh release) and the variables of
# scripts/pg.sh env (or runs the benches under scripts/pg.sh run).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${QEL_BENCH_DIR:-$ROOT/build/release/bench}"
ROUNDS="${1:-3}"
TOP="${2:-6}"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg; }

# Runs one benchmark under the local server, keeping its output.
run() {
  local name="$1"
  shift
  echo "# $name $* (load $(load))" >&2
  if [ -n "${QEL_PGHOST:-}" ]; then
    "$@" >"$OUT/$name" 2>&1
  else
    "$ROOT/scripts/pg.sh" run "$@" >"$OUT/$name" 2>&1
  fi || {
    echo "$name failed:" >&2
    tail -20 "$OUT/$name" >&2
    return 1
  }
  echo "load $(load)" >>"$OUT/$name"
}

# The "median" lines of a benchmark's output (run at size $2) as
# "section|side|us per unit", the section being the title line before them
# with the size written as n.
medians() {
  awk -v size=" $2 " '
    /^[^ ].*\(.*rounds, interleaved\)/ {
      section = $0; sub(/ \([0-9]+ rounds.*/, "", section)
      if ((at = index(section, size)) > 0)
        section = substr(section, 1, at) "n" substr(section, at + length(size) - 1)
    }
    / median / && / min / {
      side = substr($0, 3, 34); sub(/ +$/, "", side)
      for (i = 1; i <= NF; i++) if ($i == "median") med = $(i + 1)
      unit = $NF
      us = unit ~ /\/s$/ ? (med > 0 ? 1e6 / med : 0) : med
      printf "%s|%s|%.3f\n", section, side, us
    }' "$1"
}

sizes=()
for ((p = 4, n = 10000; p <= TOP; p++, n *= 10)); do sizes+=("$n"); done

read -ra depths <<<"${QEL_GROWTH_STATES:-10 100 1000}"
read -ra processes <<<"${QEL_GROWTH_PROCESSES:-1 8 32}"

for n in "${sizes[@]}"; do
  run "fetch_$n" "$BIN/query/query_fetch_bench" "$ROUNDS" "$n"
  run "insert_$n" "$BIN/write/insert_bench" "$ROUNDS" "$n"
  run "moves_$n" "$BIN/versioning/versioning_bench" "$ROUNDS" "$n" 10
done
for d in "${depths[@]}"; do
  run "lineage_$d" "$BIN/versioning/versioning_bench" "$ROUNDS" 100000 "$d"
done
for p in "${processes[@]}"; do
  run "locks_$p" "$BIN/shared_state/lock_bench" "$ROUNDS" "$p"
done
run search "$BIN/query/search_bench" "$ROUNDS" growth "$TOP"

# One table per benchmark: its sections' sides against the sizes (the
# sizes after kind and unit; those of 10^4 up by default).
table() {
  local kind="$1" unit="$2"
  shift 2
  local sizes=("$@")
  [ ${#sizes[@]} -gt 0 ] || sizes=("${SIZES[@]}")
  printf '\n%s (median us per %s; %s rounds)\n\n| section / side |' "$kind" "$unit" "$ROUNDS"
  for n in "${sizes[@]}"; do printf ' %s |' "$n"; done
  printf '\n|---|'
  for _ in "${sizes[@]}"; do printf -- '---|'; done
  printf '\n'
  for n in "${sizes[@]}"; do
    medians "$OUT/${kind}_$n" "$n" | sed "s/|/ — /; s/^\\(.*\\)|\\(.*\\)$/\\1|$n|\\2/"
  done | awk -F'|' -v sizes="${sizes[*]}" '
    { key = $1; if (!(key in seen)) { seen[key] = 1; order[++k] = key } v[key, $2] = $3 }
    END {
      n = split(sizes, s, " ")
      for (i = 1; i <= k; i++) {
        line = "| " order[i] " |"
        for (j = 1; j <= n; j++) line = line " " ((order[i], s[j]) in v ? v[order[i], s[j]] : "") " |"
        print line
      }
    }'
  printf '\nload averages after each size:'
  for n in "${sizes[@]}"; do printf ' %s: %s;' "$n" "$(tail -1 "$OUT/${kind}_$n" | cut -d' ' -f2-)"; done
  printf '\n'
}

SIZES=("${sizes[@]}")
table fetch row
table insert row
table moves "changed row"
table lineage "changed row" "${depths[@]}"
table locks operation "${processes[@]}"
printf '\nsearch (%s rounds)\n\n' "$ROUNDS"
sed -n '/^growth/,$p' "$OUT/search"
