#!/usr/bin/env bash
# The test command: installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test against the local database
# (started for the run and stopped after it unless another run still uses it),
# then the short fuzz runs, then builds the benchmarks and the demonstration
# in the release tree and runs each benchmark once at its smallest size.
# Works from any folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" asan
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$ROOT/build/asan"
# A fresh tree has no record of how long each test took, and ctest would
# start the binaries in the order they are defined: a long one started last
# runs alone while the other cores idle. Seed the record (name, runs,
# seconds) from the figures kept with this script.
COSTS=Testing/Temporary/CTestCostData.txt
if [ ! -f "$COSTS" ]; then
  mkdir -p "$(dirname "$COSTS")"
  awk '!/^#/ && NF == 2 { print $1, 1, $2 }' "$ROOT/scripts/test-costs.txt" >"$COSTS"
  echo --- >>"$COSTS"
fi
status=0
"$ROOT/scripts/pg.sh" run ctest --output-on-failure --parallel "${QEL_JOBS:-$(nproc)}" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  # A failing binary's output is mostly the library's log; repeat what
  # failed, and where, at the end, where a cut log still shows it.
  echo "--- what failed (from Testing/Temporary/LastTest.log) ---"
  awk '/: Failure$|ERROR: AddressSanitizer|runtime error:|^\[  FAILED  \]/ { n = 8 }
       n > 0 { print; n-- }' Testing/Temporary/LastTest.log | head -n 200 || true
  exit "$status"
fi
if [ -x "$ROOT/scripts/fuzz.sh" ]; then "$ROOT/scripts/fuzz.sh" short; fi
# The targets the sanitizer tree leaves out: the release tree's benchmarks
# and demonstration built, each benchmark run once at its smallest size.
"$ROOT/scripts/bench-smoke.sh"
