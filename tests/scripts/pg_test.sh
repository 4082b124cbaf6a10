#!/usr/bin/env bash
# scripts/pg.sh on a copy of the checkout in a private folder, as a new user
# would run it, one scenario per call:
#   fresh     a copy in a 0700 folder: a start killed during initdb, then starts
#             twice in a row; a stranger cannot connect; planted symbolic links
#             change nothing outside the cluster; another port on a rerun
#   together  two starts at once, two runs at once, a run beside a cluster
#             started by hand, a failing set-up
# Each scenario runs its own cluster on its own port and removes it at the end.
set -euo pipefail
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SCENARIO="${1:?usage: $0 fresh|together}"
PGBIN="${QEL_PGBIN:-/usr/lib/postgresql/15/bin}"

# Nothing of the caller's cluster reaches this one.
unset QEL_PGHOST QEL_PGSUPER QEL_PGTEMPLATE QEL_OCI_SERVICES QEL_OCI_DATABASE PGHOST PGPORT PGUSER

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "-- $*"; }

# A private folder with a copy of what pg.sh needs.
WORK="$(mktemp -d)"
REPO="$WORK/repo"
mkdir -p "$REPO/platform/oci"
cp -a "$SRC/scripts" "$REPO/scripts"
cp -a "$SRC/platform/oci/sql" "$REPO/platform/oci/sql"
PG="$REPO/scripts/pg.sh"

cleanup() {
  local rc=$? d=""
  set +e
  "$PG" stop >/dev/null 2>&1
  [ -f "$REPO/.pg/cluster-dir" ] && d="$(head -n 1 "$REPO/.pg/cluster-dir")"
  [[ "$d" =~ ^/tmp/qel-pg\.[A-Za-z0-9]+$ ]] && rm -rf -- "$d"
  [ -L "${LEGACY:-}" ] && rm -f -- "$LEGACY"
  rm -rf -- "$WORK" "${VICTIMS:-}"
  exit "$rc"
}
trap cleanup EXIT

load_env() { eval "$("$PG" env)"; }
sql() { "$PGBIN/psql" -X -q -tA -h "$QEL_PGHOST" -p "$QEL_PGPORT" -U "$QEL_PGSUPER" -d postgres -c "$1"; }
is_running() {
  load_env
  [ -S "$QEL_PGHOST/.s.PGSQL.$QEL_PGPORT" ] && sql "SELECT 1" >/dev/null 2>&1
}

# Waits (at most a minute) until the command succeeds.
wait_until() {
  local i
  for ((i = 0; i < 600; i++)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Owner, mode, size and checksum of a path, without following a final link.
fingerprint() {
  if [ -d "$1" ]; then stat -c '%U %a %F' -- "$1"; else stat -c '%U %a %F %s' -- "$1"; sha256sum <"$1"; fi
}

# The folder of the cluster: the recorded one under /tmp, else .pg/cluster.
cluster_dir() {
  if [ -f "$REPO/.pg/cluster-dir" ]; then head -n 1 "$REPO/.pg/cluster-dir"; else echo "$REPO/.pg/cluster"; fi
}

scenario_fresh() {
  export QEL_PGPORT=55451
  step "a start killed during initdb"
  # The name an earlier version used for its /tmp folder, planted.
  VICTIMS="$(mktemp -d)"
  echo "root only" >"$VICTIMS/secret"
  chmod 600 "$VICTIMS/secret"
  LEGACY="/tmp/qel-pg-$(echo -n "$REPO" | md5sum | cut -c1-12)"
  ln -sfn "$VICTIMS" "$LEGACY"
  local before_dir
  before_dir="$(fingerprint "$VICTIMS")"

  setsid "$PG" start >"$WORK/killed.log" 2>&1 &
  local pid=$!
  initdb_began() { [ -d "$(cluster_dir)/data.new" ]; }
  wait_until initdb_began || fail "initdb never began: $(cat "$WORK/killed.log")"
  kill -KILL -- "-$pid"
  wait "$pid" 2>/dev/null || true
  wait_until sh -c "! kill -0 -- -$pid 2>/dev/null" || fail "the killed set-up lingers"
  [ -d "$(cluster_dir)/data" ] && fail "the set-up was not interrupted during initdb"

  step "the rerun finishes the set-up, on the Unix socket only"
  "$PG" start || fail "rerun after an interrupted initdb"
  load_env
  [ "$(sql "SHOW listen_addresses")" = "" ] || fail "the server listens on TCP"
  [ "$(sql "SHOW port")" = "55451" ] || fail "QEL_PGPORT not applied"
  "$PGBIN/psql" -X -h 127.0.0.1 -p 55451 -U postgres -d postgres -c "SELECT 1" >/dev/null 2>&1 &&
    fail "reachable over TCP"
  [ "$(sql "SELECT count(*) FROM pg_database WHERE datname IN ('qel', 'qel_template')")" = 2 ] ||
    fail "template or demo database missing"

  step "a second start in a row"
  "$PG" start || fail "second start"
  [ "$(sql "SELECT 1")" = 1 ] || fail "no cluster after the second start"

  step "only the user who set it up can connect"
  [ "$(stat -c %a "$QEL_PGHOST")" = 700 ] || fail "socket folder not owner-only"
  [ "$(stat -c %a "$QEL_PGHOST/.s.PGSQL.$QEL_PGPORT")" = 700 ] || fail "socket not owner-only"
  [ "$(sql "SELECT count(*) FROM pg_hba_file_rules WHERE type <> 'local' OR auth_method NOT IN ('peer', 'scram-sha-256')")" = 0 ] ||
    fail "a login that needs neither the right user nor a password"
  if [ "$(id -u)" -eq 0 ]; then
    local user
    # The superuser, and an Oracle user whose password the stranger knows.
    for user in postgres "qel.SYS"; do
      if (cd / && PGPASSWORD="${QEL_OCI_SYS_PASSWORD:-change_on_install}" runuser -u nobody -- \
        "$PGBIN/psql" -X -h "$QEL_PGHOST" -p "$QEL_PGPORT" -U "$user" -d qel -c "SELECT 1") >/dev/null 2>&1; then
        fail "nobody connected as $user"
      fi
    done
  fi

  step "planted symbolic links change nothing outside the cluster"
  "$PG" stop
  local data
  data="$(cluster_dir)/data"
  echo "keep me" >"$VICTIMS/map"
  chmod 600 "$VICTIMS/map"
  ln -sfn "$VICTIMS/map" "$REPO/.pg/services.map"
  ln -sfn "$VICTIMS/secret" "$REPO/.pg/port"
  # In the cluster's own folder, planted as its owner: a file of the owner's
  # outside the cluster.
  local owner
  owner="$(stat -c %U "$data")"
  echo "owner's file" >"$VICTIMS/owned"
  chown "$owner" "$VICTIMS/owned"
  chmod 600 "$VICTIMS/owned"
  chmod 711 "$VICTIMS"
  (cd / && runuser -u "$owner" -- ln -sfn "$VICTIMS/owned" "$data/pg_hba.conf") 2>/dev/null ||
    ln -sfn "$VICTIMS/owned" "$data/pg_hba.conf"
  chmod 700 "$VICTIMS"
  local f before=()
  for f in secret map owned; do before+=("$(fingerprint "$VICTIMS/$f")"); done
  chmod 711 "$VICTIMS"
  "$PG" start || fail "start with planted links"
  chmod 700 "$VICTIMS"
  local i=0
  for f in secret map owned; do
    [ "$(fingerprint "$VICTIMS/$f")" = "${before[$i]}" ] || fail "$VICTIMS/$f changed"
    i=$((i + 1))
  done
  [ "$(fingerprint "$VICTIMS")" = "$before_dir" ] || fail "the folder behind the old /tmp name changed"
  [ -L "$LEGACY" ] && [ "$(readlink "$LEGACY")" = "$VICTIMS" ] || fail "the planted /tmp link was touched"
  rm -f -- "$LEGACY"
  for f in "$REPO/.pg/services.map" "$REPO/.pg/port" "$data/pg_hba.conf"; do
    [ -f "$f" ] && [ ! -L "$f" ] || fail "$f was written through its link"
  done
  [ "$(sql "SELECT 1")" = 1 ] || fail "no cluster after the start with planted links"

  step "another port on a rerun"
  "$PG" stop
  export QEL_PGPORT=55453
  "$PG" start || fail "rerun on another port"
  load_env
  [ "$(sql "SHOW port")" = 55453 ] || fail "the new port was not applied"
  # While it runs, unused: restarted on the port asked for.
  export QEL_PGPORT=55451
  "$PG" start || fail "start on the first port while the cluster runs on another"
  load_env
  [ "$(sql "SHOW port")" = 55451 ] || fail "the running cluster kept its old port"
  "$PG" stop
}

scenario_together() {
  export QEL_PGPORT=55452
  chmod 755 "$WORK"
  step "two starts at once on a new checkout"
  "$PG" start >"$WORK/a.log" 2>&1 &
  local a=$!
  "$PG" start >"$WORK/b.log" 2>&1 &
  local b=$!
  wait "$a" || fail "first of two starts: $(cat "$WORK/a.log")"
  wait "$b" || fail "second of two starts: $(cat "$WORK/b.log")"
  is_running || fail "no cluster after two starts"

  step "a run leaves running a cluster it did not start"
  "$PG" run true || fail "run beside a cluster started by hand"
  is_running || fail "the run stopped a cluster it did not start"
  "$PG" stop
  is_running && fail "stop left the cluster running"

  step "two runs at once: neither pulls the cluster or a database from under the other"
  # The first run starts the cluster and ends while the second still uses it.
  local q="$PGBIN/psql -X -q -tA -h \"\$QEL_PGHOST\" -p \"\$QEL_PGPORT\" -U \"\$QEL_PGSUPER\""
  # wait_for CONDITION: a shell line that waits (at most a minute) for it.
  wait_for() { echo "for i in \$(seq 600); do $1 && break; sleep 0.1; done; $1"; }
  "$PG" run bash -c "set -e; touch '$WORK/1.up'
    $(wait_for "[ -e '$WORK/2.up' ]")
    [ \"\$($q -d \"\$QEL_OCI_DATABASE\" -c 'SELECT 1')\" = 1 ]" >"$WORK/1.log" 2>&1 &
  a=$!
  wait_until test -e "$WORK/1.up" || fail "first run: $(cat "$WORK/1.log")"
  "$PG" run bash -c "set -e; touch '$WORK/2.up'
    $(wait_for "! kill -0 $a 2>/dev/null")
    [ \"\$($q -d \"\$QEL_OCI_DATABASE\" -c 'SELECT 1')\" = 1 ]" >"$WORK/2.log" 2>&1 &
  b=$!
  wait "$a" || fail "first run: $(cat "$WORK/1.log")"
  wait "$b" || fail "second run, after the first ended: $(cat "$WORK/2.log")"
  is_running && fail "the last run out left the cluster running"

  step "a failing set-up leaves no cluster running"
  echo "SELECT no_such_function();" >"$REPO/platform/oci/sql/zz_broken.sql"
  "$PG" run true >"$WORK/broken.log" 2>&1 && fail "a broken template was accepted"
  is_running && fail "a failed run left the cluster running"
  rm -f -- "$REPO/platform/oci/sql/zz_broken.sql"

  step "no database of a run outlives it"
  "$PG" start
  load_env
  [ "$(sql "SELECT count(*) FROM pg_database WHERE datname LIKE 'qel_run_%'")" = 0 ] ||
    fail "a run's database was left behind"
  "$PG" stop
}

case "$SCENARIO" in
  fresh) scenario_fresh ;;
  together) scenario_together ;;
  *) fail "unknown scenario $SCENARIO" ;;
esac
echo "ok"
