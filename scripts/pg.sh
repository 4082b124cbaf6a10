#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the demonstration and the tests.
#
#   scripts/pg.sh start   initialise (once) and start the cluster, rebuild the
#                         template database from platform/oci/sql
#   scripts/pg.sh stop    stop it
#   scripts/pg.sh env     print the variables that tell clients where it is
#
# The cluster lives in the project's .pg folder, listens only on a Unix socket
# there, and is owned by the postgres user when run as root. No other cluster
# is touched.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PGBIN="${QEL_PGBIN:-/usr/lib/postgresql/15/bin}"
PORT="${QEL_PGPORT:-55432}"
TEMPLATE="qel_template"

# The folder must be reachable by the postgres user; a checkout under a
# private folder falls back to a per-checkout folder under /tmp.
pick_dir() {
  local d="$ROOT/.pg"
  if [ "$(id -u)" -eq 0 ] && ! runuser -u postgres -- test -x "$ROOT" 2>/dev/null; then
    d="/tmp/qel-pg-$(echo -n "$ROOT" | md5sum | cut -c1-12)"
  fi
  echo "$d"
}
PGDIR="$(pick_dir)"
DATA="$PGDIR/data"
SOCK="$PGDIR/run"

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
SUPER="postgres"
[ "$(id -u)" -ne 0 ] && SUPER="$(id -un)"

psql_super() {
  PGOPTIONS="-c client_min_messages=warning" as_owner "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$SOCK" -p "$PORT" -U "$SUPER" "$@"
}

init_cluster() {
  mkdir -p "$PGDIR"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$PGDIR"
  as_owner mkdir -p "$SOCK"
  if [ ! -f "$DATA/PG_VERSION" ]; then
    as_owner "$PGBIN/initdb" -D "$DATA" -U "$SUPER" -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
    as_owner tee "$DATA/pg_hba.conf" >/dev/null <<HBA
local all $SUPER trust
local all all scram-sha-256
HBA
    as_owner tee -a "$DATA/postgresql.conf" >/dev/null <<CONF
listen_addresses = ''
unix_socket_directories = '$SOCK'
port = $PORT
max_connections = 400
shared_buffers = 256MB
fsync = off
synchronous_commit = off
full_page_writes = off
password_encryption = 'scram-sha-256'
log_min_messages = warning
CONF
  fi
}

running() { as_owner "$PGBIN/pg_ctl" -D "$DATA" status >/dev/null 2>&1; }

start() {
  init_cluster
  if ! running; then
    as_owner "$PGBIN/pg_ctl" -D "$DATA" -l "$PGDIR/server.log" -w -t 60 start >/dev/null
  fi
  build_template
  create_db qel
  write_services
}

# A working database cloned from the template (the demonstration's).
create_db() {
  psql_super -d postgres -c "DROP DATABASE IF EXISTS $1 WITH (FORCE)" \
             -c "CREATE DATABASE $1 TEMPLATE $TEMPLATE"
  if [ "$(psql_super -d "$1" -tAc "SELECT to_regproc('oci_sys.setup_database') IS NOT NULL")" = "t" ]; then
    # psql substitutes :'pw' only in statements it reads, not in -c.
    echo "SELECT oci_sys.setup_database(:'pw')" |
      psql_super -d "$1" -v pw="${QEL_OCI_SYS_PASSWORD:-change_on_install}" >/dev/null
  fi
}

# The template every test binary clones: orafce, PostGIS and the Oracle
# emulation of the OCI platform layer.
build_template() {
  psql_super -d postgres -c "UPDATE pg_database SET datistemplate = false WHERE datname = '$TEMPLATE'" \
             -c "DROP DATABASE IF EXISTS $TEMPLATE WITH (FORCE)" \
             -c "CREATE DATABASE $TEMPLATE"
  psql_super -d "$TEMPLATE" -c "CREATE EXTENSION IF NOT EXISTS orafce" \
                            -c "CREATE EXTENSION IF NOT EXISTS postgis"
  local f
  for f in "$ROOT"/platform/oci/sql/*.sql; do
    [ -e "$f" ] || continue
    psql_super -d "$TEMPLATE" -f "$f" >/dev/null
  done
  psql_super -d postgres -c "UPDATE pg_database SET datistemplate = true WHERE datname = '$TEMPLATE'"
}

# Service names the OCI layer resolves connect strings through.
write_services() {
  cat > "$PGDIR/services.map" <<MAP
# name = libpq connection parameters; DEFAULT serves an empty connect string
DEFAULT = host=$SOCK port=$PORT dbname=qel
QEL = host=$SOCK port=$PORT dbname=qel
MAP
  chmod 644 "$PGDIR/services.map"
}

stop() {
  if [ -f "$DATA/PG_VERSION" ] && running; then
    as_owner "$PGBIN/pg_ctl" -D "$DATA" -m fast -w stop >/dev/null
  fi
}

print_env() {
  echo "export QEL_PGHOST='$SOCK'"
  echo "export QEL_PGPORT='$PORT'"
  echo "export QEL_PGSUPER='$SUPER'"
  echo "export QEL_PGTEMPLATE='$TEMPLATE'"
  echo "export QEL_OCI_SERVICES='$PGDIR/services.map'"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  env) print_env ;;
  *) echo "usage: $0 start|stop|env" >&2; exit 2 ;;
esac
