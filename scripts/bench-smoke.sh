#!/usr/bin/env bash
# Builds the release tree's benchmarks and demonstration program, and runs
# each benchmark once at its smallest size against the local database (one
# round, the fewest rows it takes): a check that they still compile and run
# to the end, not a measurement; no figure is compared. Exits non-zero when a
# target does not build or a benchmark does not finish with status 0.
# QEL_JOBS caps the build. Works from any folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="$ROOT/build/release/bench"
# Each benchmark with the arguments of its shortest run: rounds first.
RUNS=(
  "access/fetch_bench"
  "access/statement_bench 1"
  "geometry/geometry_bench 1"
  "geometry/wkb_lines_bench 1"
  "oci/logon_bench 1"
  "query/query_fetch_bench 1 1000"
  "query/search_bench 1 1000"
  "shared_state/lock_bench 1 1"
  "versioning/versioning_bench 1 100 2"
  "write/insert_bench 1 1000"
  "xml/xml_bench 1 50"
)
targets="qeldb qeladmin qel_demo"
for run in "${RUNS[@]}"; do
  exe="${run%% *}"
  targets+=" ${exe##*/}"
done
# Built first; then the script runs again inside one run of the cluster,
# so that it starts once for all of them and each benchmark's own run below
# only takes a database of its own.
if [ -z "${QEL_BENCH_SMOKE_INNER:-}" ]; then
  QEL_TARGETS="$targets" "$ROOT/scripts/build.sh" release
  exec "$ROOT/scripts/pg.sh" run env QEL_BENCH_SMOKE_INNER=1 "$0"
fi
LOG="$ROOT/build/release/bench-smoke.log"
: >"$LOG"
failed=()
for run in "${RUNS[@]}"; do
  read -r -a argv <<<"$run"
  start=$SECONDS
  rc=0
  "$ROOT/scripts/pg.sh" run "$BIN/${argv[0]}" "${argv[@]:1}" >>"$LOG" 2>&1 || rc=$?
  printf '%-32s status %d, %d s\n' "${argv[0]}" "$rc" $((SECONDS - start))
  [ "$rc" -eq 0 ] || failed+=("${argv[0]}")
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "bench-smoke.sh: failed: ${failed[*]} (their output: ${LOG#"$ROOT"/})" >&2
  tail -n 40 "$LOG" >&2
  exit 1
fi
