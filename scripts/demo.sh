#!/usr/bin/env bash
# The demonstration: builds the library, the administration command and the
# demonstration program (nothing else), and against the local database
# (started for the run, in a database of its own, and stopped after it
# unless another run still uses it) makes the instance's users, installs the
# repository with the administration command, then opens the instance as a
# user and prints its release; its parts then show layers, shapes, queries,
# window searches over 10,000 features written through array-insert streams
# into a binary and an SDO_GEOMETRY layer, and versioning. The library's log
# goes to build/release/demo.log, so that only the demonstration's own lines
# are printed. Works from any folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
QEL_TARGETS="qeldb qeladmin qel_demo" "$ROOT/scripts/build.sh" release
BIN="$ROOT/build/release"
LOG="$BIN/demo.log"
rm -f -- "$LOG"
# The owner's password reaches the administration command through its
# environment, never its command line.
QEL_ERRLOG="$LOG" "$ROOT/scripts/pg.sh" run bash -c '
  set -e
  "$1/demo/qel_demo" prepare
  export QEL_ADMIN_PASSWORD="${QEL_DEMO_OWNER_PASSWORD:-qel_owner_pw}"
  "$1/admin/qeladmin" install -u QEL -H "$2/qelhome"
  "$1/admin/qeladmin" status -u QEL
  unset QEL_ADMIN_PASSWORD
  "$1/demo/qel_demo" open
' demo "$BIN" "$ROOT"
echo "The library's log of this run: ${LOG#"$ROOT"/} ($(wc -l <"$LOG" 2>/dev/null || echo 0) lines)"
