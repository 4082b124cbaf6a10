#!/usr/bin/env bash
# The demonstration: builds the library and runs the demo program against the
# local database (started for the run, in a database of its own, and stopped
# after it unless another run still uses it). Works from any folder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" release
"$ROOT/scripts/pg.sh" run "$ROOT/build/release/demo/qel_demo" "$@"
