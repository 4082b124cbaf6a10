#!/usr/bin/env bash
# The demonstration: builds the library, starts the local database and runs
# the demo program against it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" release
"$ROOT/scripts/pg.sh" start
trap '"$ROOT/scripts/pg.sh" stop' EXIT
eval "$("$ROOT/scripts/pg.sh" env)"
"$ROOT/build/release/demo/qel_demo" "$@"
