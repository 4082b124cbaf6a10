#!/usr/bin/env bash
# The demonstration: builds the library and, against the local database
# (started for the run, in a database of its own, and stopped after it
# unless another run still uses it), makes the instance's users, installs
# the repository with the administration command, then opens the instance
# as a user and prints its release; its parts then show layers, shapes,
# queries, window searches over 10,000 features written through array-insert
# streams into a binary and an SDO_GEOMETRY layer, and versioning. Works
# from any folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" release
BIN="$ROOT/build/release"
# The owner's password reaches the administration command through its
# environment, never its command line.
"$ROOT/scripts/pg.sh" run bash -c '
  set -e
  "$1/demo/qel_demo" prepare
  echo "Installing the repository of QEL with qeladmin..."
  QEL_ADMIN_PASSWORD="${QEL_DEMO_OWNER_PASSWORD:-qel_owner_pw}" "$1/admin/qeladmin" install -u QEL -H "$2/qelhome"
  QEL_ADMIN_PASSWORD="${QEL_DEMO_OWNER_PASSWORD:-qel_owner_pw}" "$1/admin/qeladmin" status -u QEL -H "$2/qelhome"
  "$1/demo/qel_demo" open
' demo "$BIN" "$ROOT"
