#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the demonstration and the tests.
#
#   scripts/pg.sh start        set up (once) and start the cluster; (re)build the
#                              template database when platform/oci/sql changed
#   scripts/pg.sh stop         stop it
#   scripts/pg.sh env          print the variables that tell clients where it is
#   scripts/pg.sh run CMD...   start, run CMD with those variables and a database
#                              of its own (QEL_OCI_DATABASE), then stop the
#                              cluster when this run started it and no other
#                              run still uses it
#
# The cluster belongs to this checkout (state in .pg/) and only the user who set
# it up can reach it: it listens on a Unix socket only, in a folder only its
# owner can enter, and its superuser logs in by peer authentication mapped to
# that user alone. Run as root, the cluster belongs to the postgres user and
# root logs in as its superuser "postgres". Set-up runs under a lock, so two
# runs at once in one checkout take turns. QEL_PGPORT picks the port (55432).
set -euo pipefail
umask 077

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PGBIN="${QEL_PGBIN:-/usr/lib/postgresql/15/bin}"
TEMPLATE="qel_template"
STATE="$ROOT/.pg"
LOCK_WAIT="${QEL_PG_LOCK_WAIT:-900}"
ME="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then OWNER="postgres"; else OWNER="$ME"; fi
SUPER="$OWNER"
STARTED=0

die() {
  echo "pg.sh: $*" >&2
  exit 1
}

# Runs a command as the cluster's owner, from a folder it can read.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u "$OWNER" -- "$@")
  else
    (cd / && "$@")
  fi
}

# Writes stdin to path through a new file renamed into place, so that whatever
# was planted at path (a symbolic link, a hard link) is replaced, never written
# through. The rest of the arguments run the commands (as_owner, or nothing).
put_file() {
  local mode="$1" path="$2" tmp
  shift 2
  tmp="$("$@" mktemp "${path%/*}/.${path##*/}.XXXXXXXX")"
  if ! "$@" sh -c 'cat >"$1" && chmod "$2" "$1" && mv -fT -- "$1" "$3"' sh "$tmp" "$mode" "$path"; then
    "$@" rm -f -- "$tmp"
    return 1
  fi
}

owner_of() { stat -c %U -- "$1"; }

# A folder this run may trust: a real folder (not a link) of the expected user.
trusted_dir() { [ -d "$1" ] && [ ! -L "$1" ] && [ "$(owner_of "$1")" = "$2" ]; }

# --- where things are -------------------------------------------------------

# The cluster's folder: .pg/cluster, or when the cluster's owner cannot reach
# the checkout (root's private folder) or the socket path would be too long, a
# folder under /tmp with a random name, made by the owner and recorded in
# .pg/cluster-dir. Prints nothing when there is none yet.
recorded_cluster_dir() {
  local rec="$STATE/cluster-dir" d
  [ -f "$rec" ] && [ ! -L "$rec" ] || return 0
  d="$(head -n 1 -- "$rec")"
  if [[ "$d" =~ ^/tmp/qel-pg\.[A-Za-z0-9]+$ ]] && trusted_dir "$d" "$OWNER"; then echo "$d"; fi
}

needs_tmp_cluster() {
  local sock="$STATE/cluster/run/.s.PGSQL.$PORT"
  [ "${#sock}" -gt 100 ] && return 0
  [ "$(id -u)" -eq 0 ] && ! as_owner test -x "$STATE"
}

# Sets PGDIR, DATA and SOCK for reading (env, stop): no folder is made.
find_cluster() {
  PGDIR="$(recorded_cluster_dir)"
  [ -n "$PGDIR" ] || PGDIR="$STATE/cluster"
  DATA="$PGDIR/data"
  SOCK="$PGDIR/run"
}

# The state folder belongs to the user running the scripts. One left by the
# earlier layout (the cluster directly in .pg, owned by the cluster's owner) has
# its server stopped and is removed; the cluster is throw-away.
make_state() {
  [ -L "$STATE" ] && die "$STATE is a symbolic link; remove it"
  if [ -d "$STATE/data" ] && [ ! -L "$STATE/data" ] && [ "$(owner_of "$STATE/data")" = "$OWNER" ]; then
    echo "pg.sh: replacing the cluster of the earlier layout in $STATE" >&2
    if as_owner "$PGBIN/pg_ctl" -D "$STATE/data" status >/dev/null 2>&1; then
      as_owner "$PGBIN/pg_ctl" -D "$STATE/data" -m fast -w stop >/dev/null
    fi
    rm -rf -- "$STATE"
  fi
  local mode=0700
  [ "$(id -u)" -eq 0 ] && mode=0711 # the postgres user passes through to .pg/cluster
  mkdir -m "$mode" -- "$STATE" 2>/dev/null || true
  trusted_dir "$STATE" "$ME" || die "$STATE is not a folder of $ME; remove it"
}

# Sets PGDIR, DATA and SOCK, making the cluster's folder when there is none.
make_cluster_dir() {
  PGDIR="$(recorded_cluster_dir)"
  if [ -z "$PGDIR" ]; then
    if needs_tmp_cluster; then
      PGDIR="$(as_owner mktemp -d /tmp/qel-pg.XXXXXXXXXX)"
      echo "$PGDIR" | put_file 0600 "$STATE/cluster-dir"
    else
      PGDIR="$STATE/cluster"
      # Made here and handed over at once: nobody else can enter .pg to
      # swap it in between.
      if mkdir -m 0700 -- "$PGDIR" 2>/dev/null && [ "$OWNER" != "$ME" ]; then
        chown -h -- "$OWNER": "$PGDIR"
      fi
      trusted_dir "$PGDIR" "$OWNER" || die "$PGDIR is not a folder of $OWNER; remove it"
    fi
  fi
  DATA="$PGDIR/data"
  SOCK="$PGDIR/run"
  if [ ! -e "$SOCK" ] && [ ! -L "$SOCK" ]; then as_owner mkdir -m 0700 -- "$SOCK"; fi
  trusted_dir "$SOCK" "$OWNER" || die "$SOCK is not a folder of $OWNER; remove it"
}

recorded_port() {
  local f="$STATE/port"
  if [ -f "$f" ] && [ ! -L "$f" ]; then head -n 1 -- "$f"; fi
}

# QEL_PGPORT when given, else the port of the last start, else 55432.
PORT="${QEL_PGPORT:-}"
[ -n "$PORT" ] || PORT="$(recorded_port 2>/dev/null || true)"
[ -n "$PORT" ] || PORT=55432
[[ "$PORT" =~ ^[0-9]+$ ]] && [ "$PORT" -ge 1024 ] && [ "$PORT" -le 65535 ] ||
  die "QEL_PGPORT must be a port number from 1024 to 65535"

# --- locks -------------------------------------------------------------------

# fd 9: the set-up lock, held while the cluster is set up, started or stopped.
# fd 8: shared by every run (pg.sh run) while it uses the cluster.
lock_setup() {
  exec 9>>"$STATE/setup.lock"
  if ! flock -n 9; then
    echo "pg.sh: another set-up of this checkout is running; waiting for it (at most ${LOCK_WAIT}s)" >&2
    flock -w "$LOCK_WAIT" 9 || die "the set-up lock $STATE/setup.lock was not released in ${LOCK_WAIT}s"
  fi
}
unlock_setup() { exec 9>&-; }

# True when no run uses the cluster (none holds the shared lock).
unused() {
  local ok=1
  exec 7>>"$STATE/users.lock"
  flock -xn 7 && ok=0
  exec 7>&-
  return "$ok"
}

# --- the cluster -------------------------------------------------------------

psql_super() {
  PGOPTIONS="-c client_min_messages=warning" "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 \
    -h "$SOCK" -p "$PORT" -U "$SUPER" "$@"
}

# A setting's value in a configuration file: single quotes doubled.
conf_quote() { printf "'%s'" "${1//\'/\'\'}"; }

write_config() {
  local dir="$1"
  as_owner test -d "$dir" || die "no cluster data in $dir"
  put_file 0600 "$dir/pg_hba.conf" as_owner <<HBA
# Unix socket only. The cluster's superuser: peer authentication through the
# map "qel" (the users who set the cluster up); every other role: password.
local all $SUPER peer map=qel
local all all scram-sha-256
HBA
  {
    echo "qel $ME $SUPER"
    [ "$ME" = "$OWNER" ] || echo "qel $OWNER $SUPER"
  } | put_file 0600 "$dir/pg_ident.conf" as_owner
  put_file 0600 "$dir/qel.conf" as_owner <<CONF
# Written by scripts/pg.sh at every start.
listen_addresses = ''
unix_socket_directories = $(conf_quote "$SOCK")
unix_socket_permissions = 0700
port = $PORT
max_connections = 400
shared_buffers = 256MB
fsync = off
synchronous_commit = off
full_page_writes = off
password_encryption = 'scram-sha-256'
log_min_messages = warning
# The statement log the tests read (pg_stat_statements, every statement of a
# database, those run inside functions and blocks too): a test that hands
# the library hostile text looks there for what reached the server.
shared_preload_libraries = 'pg_stat_statements'
pg_stat_statements.track = all
pg_stat_statements.max = 10000
# The platform's server module (install_module), found by its plain name.
dynamic_library_path = '\$libdir:$PGDIR/lib'
CONF
}

# The stand-in's server module (liboci_server.so, whose oci_sdo_wire_<n> the
# template's SDO_GEOMETRY wire routine names), copied into the cluster's own
# folder, which the server's user can read: the module of the build tree
# the command runs in, else the newest build's; through a new file renamed
# into place, so that a server process that loaded the old one keeps it.
# Without a build there is none, and the template goes without the routine
# (its client reads the objects' generic form). The shape codec's module,
# which this folder held before, goes: nothing loads it from here.
MODULE=liboci_server.so
install_module() {
  local newest="" f built=platform/oci/server/$MODULE
  for f in "$ROOT"/build/*/$built; do
    [ -f "$f" ] || continue
    if [ -z "$newest" ] || [ "$f" -nt "$newest" ]; then newest="$f"; fi
  done
  case "$PWD/" in
    "$ROOT"/build/*/*)
      f="${PWD#"$ROOT"/build/}"
      f="$ROOT/build/${f%%/*}/$built"
      if [ -f "$f" ]; then newest="$f"; fi
      ;;
  esac
  [ -n "$newest" ] || return 0
  if [ ! -e "$PGDIR/lib" ]; then as_owner mkdir -m 0700 -- "$PGDIR/lib"; fi
  trusted_dir "$PGDIR/lib" "$OWNER" || die "$PGDIR/lib is not a folder of $OWNER; remove it"
  as_owner rm -f -- "$PGDIR/lib/libst_kvrlib.so"
  as_owner cmp -s -- /dev/stdin "$PGDIR/lib/$MODULE" <"$newest" && return 0
  put_file 0600 "$PGDIR/lib/$MODULE" as_owner <"$newest"
}

# initdb into data.new, configured, then renamed to data: a cluster is either
# complete or absent, and what an interrupted set-up left is made anew.
init_cluster() {
  [ -d "$DATA" ] && return 0
  as_owner rm -rf -- "$PGDIR/data.new"
  as_owner "$PGBIN/initdb" -D "$PGDIR/data.new" -U "$SUPER" --auth-local=peer --auth-host=reject \
    -E UTF8 --locale=C.UTF-8 >/dev/null 9>&-
  echo "include 'qel.conf'" | as_owner tee -a "$PGDIR/data.new/postgresql.conf" >/dev/null
  write_config "$PGDIR/data.new"
  as_owner mv -T -- "$PGDIR/data.new" "$DATA"
}

running() { as_owner "$PGBIN/pg_ctl" -D "$DATA" status >/dev/null 2>&1; }
running_port() { as_owner sed -n 4p -- "$DATA/postmaster.pid" 2>/dev/null || true; }

# Whether the running server loaded the statement log (a server started
# before qel.conf named it has not).
has_statement_log() {
  [ "$(psql_super -d postgres -tAc "SELECT current_setting('shared_preload_libraries')" 2>/dev/null)" = \
    "pg_stat_statements" ]
}

start_server() {
  if running; then
    local port
    port="$(running_port)"
    if [ "$port" = "$PORT" ]; then
      # Restarted for the statement log when no run uses it; whoever started
      # it still stops it.
      if ! has_statement_log && unused; then
        as_owner "$PGBIN/pg_ctl" -D "$DATA" -l "$PGDIR/server.log" -m fast -w -t 120 restart \
          >/dev/null 8>&- 9>&-
      fi
      return 0
    fi
    unused || die "the cluster runs on port $port for another run; use QEL_PGPORT=$port or stop it first"
    as_owner "$PGBIN/pg_ctl" -D "$DATA" -m fast -w stop >/dev/null
  fi
  STARTED=1
  as_owner "$PGBIN/pg_ctl" -D "$DATA" -l "$PGDIR/server.log" -w -t 120 start >/dev/null 8>&- 9>&-
}

# What the template is built from: the platform's SQL and the extensions'
# versions. A template is rebuilt only when this changes.
template_version() {
  local files=("$ROOT"/platform/oci/sql/*.sql)
  {
    echo "qel template 2"
    # The template's wire routine (and its C ROWID and settings routines) are made only
    # where the module is there and has what the declarations name: the
    # versions and routines it has.
    if as_owner test -f "$PGDIR/lib/$MODULE"; then
      echo "server module"
      as_owner grep -aoE 'oci_sdo_wire_[0-9]+|oci_rowid_[a-z]+|oci_report_settings' -- "$PGDIR/lib/$MODULE" | sort -u || true
    fi
    psql_super -d postgres -tAc "SELECT string_agg(name || ' ' || default_version, ',' ORDER BY name)
                                   FROM pg_available_extensions
                                  WHERE name IN ('cube', 'orafce', 'pg_stat_statements', 'postgis')"
    local f
    for f in "${files[@]}"; do
      [ -e "$f" ] || continue
      echo "== ${f##*/}"
      cat -- "$f"
    done
  } | sha256sum | cut -c1-32
}

database_comment() {
  psql_super -d postgres -tAc \
    "SELECT shobj_description(oid, 'pg_database') FROM pg_database WHERE datname = '$1'"
}

# The template every test binary clones: orafce, PostGIS and the Oracle
# emulation of the OCI platform layer. Built under another name and renamed,
# so that an interrupted build leaves the last template as it was. An old
# template that a run is cloning is not dropped.
build_template() {
  local version build="${TEMPLATE}_build" f
  version="$(template_version)"
  [ "$(database_comment "$TEMPLATE")" = "qel $version" ] && return 0
  psql_super -d postgres -c "DROP DATABASE IF EXISTS $build WITH (FORCE)" -c "CREATE DATABASE $build"
  psql_super -d "$build" -c "CREATE EXTENSION IF NOT EXISTS orafce" \
    -c "CREATE EXTENSION IF NOT EXISTS postgis" -c "CREATE EXTENSION IF NOT EXISTS cube" \
    -c "CREATE EXTENSION IF NOT EXISTS pg_stat_statements"
  for f in "$ROOT"/platform/oci/sql/*.sql; do
    [ -e "$f" ] || continue
    # Read by this script and fed on standard input: the server's user need
    # not be able to read the checkout.
    psql_super -d "$build" >/dev/null <"$f" || die "loading ${f#"$ROOT"/} failed"
  done
  if [ -n "$(psql_super -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = '$TEMPLATE'")" ]; then
    psql_super -d postgres -c "ALTER DATABASE $TEMPLATE IS_TEMPLATE false"
    if ! psql_super -d postgres -c "DROP DATABASE $TEMPLATE" 2>/dev/null; then
      psql_super -d postgres -c "ALTER DATABASE $TEMPLATE IS_TEMPLATE true"
      die "the template changed but another run is cloning the old one; run again when it is done"
    fi
  fi
  psql_super -d postgres -c "ALTER DATABASE $build RENAME TO $TEMPLATE" \
    -c "ALTER DATABASE $TEMPLATE IS_TEMPLATE true" \
    -c "COMMENT ON DATABASE $TEMPLATE IS 'qel $version'"
}

# A working database cloned from the template, with its Oracle users.
create_db() {
  psql_super -d postgres -c "CREATE DATABASE $1 TEMPLATE $TEMPLATE"
  if [ "$(psql_super -d "$1" -tAc "SELECT to_regproc('oci_sys.setup_database') IS NOT NULL")" = "t" ]; then
    # psql substitutes :'pw' only in statements it reads, not in -c.
    echo "SELECT oci_sys.setup_database(:'pw')" |
      psql_super -d "$1" -v pw="${QEL_OCI_SYS_PASSWORD:-change_on_install}" >/dev/null
  fi
}

# Drops a database of this script's with its Oracle users.
drop_db() {
  if [ "$(psql_super -d "$1" -tAc "SELECT to_regproc('oci_sys.teardown_database') IS NOT NULL" 2>/dev/null)" = "t" ]; then
    psql_super -d "$1" -c "SELECT oci_sys.teardown_database()" >/dev/null || true
  fi
  psql_super -d postgres -c "DROP DATABASE IF EXISTS $1 WITH (FORCE)"
}

# The demonstration's database "qel", made anew unless a session uses it.
refresh_demo_db() {
  if [ -n "$(psql_super -d postgres -tAc "SELECT 1 FROM pg_database WHERE datname = 'qel'")" ]; then
    if ! psql_super -d postgres -c "DROP DATABASE qel" 2>/dev/null; then
      echo "pg.sh: database qel is in use; left as it is" >&2
      return 0
    fi
  fi
  create_db qel
}

# The databases of runs that ended without cleaning up (killed).
drop_stale_run_dbs() {
  local db pid
  for db in $(psql_super -d postgres -tAc "SELECT datname FROM pg_database WHERE datname ~ '^qel_run_[0-9]+$'"); do
    pid="${db#qel_run_}"
    kill -0 "$pid" 2>/dev/null && continue
    drop_db "$db" >/dev/null 2>&1 || true
  done
}

# Service names the OCI layer resolves connect strings through.
write_services() {
  put_file 0644 "$STATE/services.map" <<MAP
# name = libpq connection parameters; DEFAULT serves an empty connect string
DEFAULT = host='$SOCK' port=$PORT dbname=qel
QEL = host='$SOCK' port=$PORT dbname=qel
MAP
}

# Everything start does; the caller holds the set-up lock.
start_locked() {
  [[ "$SOCK" != *"'"* && "$SOCK" != *\\* ]] || die "the checkout's path must not hold ' or \\"
  init_cluster
  write_config "$DATA"
  echo "$PORT" | put_file 0600 "$STATE/port"
  install_module
  start_server
  build_template
  drop_stale_run_dbs
  write_services
}

stop_server() {
  if [ -d "$DATA" ] && running; then
    as_owner "$PGBIN/pg_ctl" -D "$DATA" -m fast -w stop >/dev/null
  fi
  rm -f -- "$STATE/stop-when-unused"
}

print_env() {
  printf 'export QEL_PGHOST=%q\n' "$SOCK"
  printf 'export QEL_PGPORT=%q\n' "$PORT"
  printf 'export QEL_PGSUPER=%q\n' "$SUPER"
  printf 'export QEL_PGTEMPLATE=%q\n' "$TEMPLATE"
  printf 'export QEL_OCI_SERVICES=%q\n' "$STATE/services.map"
}

# --- commands ----------------------------------------------------------------

cmd_start() {
  make_state
  lock_setup
  make_cluster_dir
  trap 'rc=$?; [ "$rc" -ne 0 ] && [ "$STARTED" -eq 1 ] && stop_server; exit "$rc"' EXIT
  start_locked
  refresh_demo_db
  # Started by hand: it stays up until stopped by hand.
  rm -f -- "$STATE/stop-when-unused"
  trap - EXIT
}

cmd_stop() {
  [ -d "$STATE" ] || return 0
  make_state
  lock_setup
  find_cluster
  stop_server
}

RUN_DB=""
# At the end of a run: its database goes; the cluster stops when this run or
# an earlier one that left it to the last run started it, and no run uses it.
end_run() {
  local rc=$?
  trap - EXIT INT TERM HUP
  set +e
  if [ -n "$RUN_DB" ]; then drop_db "$RUN_DB" >/dev/null 2>&1; fi
  lock_setup
  if [ "$STARTED" -eq 1 ] || [ -e "$STATE/stop-when-unused" ]; then
    exec 8>&-
    if unused; then
      stop_server
    else
      : >"$STATE/stop-when-unused"
    fi
  fi
  unlock_setup
  exit "$rc"
}

cmd_run() {
  [ $# -gt 0 ] || die "usage: $0 run COMMAND [ARGUMENTS...]"
  make_state
  lock_setup
  make_cluster_dir
  trap end_run EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  start_locked
  # Taken before the set-up lock is let go: no run can stop the cluster in
  # between.
  exec 8>>"$STATE/users.lock"
  flock -s 8
  RUN_DB="qel_run_$$"
  drop_db "$RUN_DB" >/dev/null 2>&1 || true
  create_db "$RUN_DB"
  unlock_setup
  eval "$(print_env)"
  export QEL_OCI_DATABASE="$RUN_DB"
  local rc=0
  "$@" 8>&- || rc=$?
  return "$rc"
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  env)
    find_cluster
    print_env
    ;;
  run)
    shift
    cmd_run "$@"
    ;;
  *)
    echo "usage: $0 start|stop|env|run COMMAND..." >&2
    exit 2
    ;;
esac
