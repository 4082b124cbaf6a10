#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages.
# Idempotent: does nothing when all packages are present. When another
# package manager holds its lock, waits for it (QEL_APT_LOCK_WAIT seconds,
# 600 by default) before giving up.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  clang clang-format libclang-rt-14-dev lld
  libpq-dev postgresql-15 postgresql-15-orafce postgresql-15-postgis-3 postgresql-server-dev-15
  libicu-dev libxerces-c-dev libgeos-dev libproj-dev proj-data
  zlib1g-dev uuid-dev libgtest-dev libgmock-dev
  libssl-dev util-linux
)
LOCK_WAIT="${QEL_APT_LOCK_WAIT:-600}"

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# apt-get with a bounded wait for the package manager's locks: apt waits for
# the dpkg lock itself (DPkg::Lock::Timeout); a busy package list lock is
# retried until the same deadline.
apt_get() {
  local deadline=$((SECONDS + LOCK_WAIT)) said=0 out rc
  while :; do
    rc=0
    out="$($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" "$@" 2>&1)" || rc=$?
    if [ "$rc" -eq 0 ]; then
      [ -z "$out" ] || printf '%s\n' "$out"
      return 0
    fi
    if ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire' <<<"$out" || [ "$SECONDS" -ge "$deadline" ]; then
      printf '%s\n' "$out" >&2
      [ "$SECONDS" -ge "$deadline" ] && echo "install-deps.sh: the package manager stayed locked for ${LOCK_WAIT}s" >&2
      return "$rc"
    fi
    if [ "$said" -eq 0 ]; then
      echo "install-deps.sh: another package manager is running; waiting for its lock (at most ${LOCK_WAIT}s)" >&2
      said=1
    fi
    sleep 5
  done
}

echo "installing: ${missing[*]}"
apt_get update -qq
# Keep the package's own cluster from being created: we run our own.
$SUDO mkdir -p /etc/postgresql-common
if [ ! -f /etc/postgresql-common/createcluster.conf ] || ! grep -q '^create_main_cluster' /etc/postgresql-common/createcluster.conf; then
  echo "create_main_cluster = false" | $SUDO tee -a /etc/postgresql-common/createcluster.conf >/dev/null
fi
apt_get install -y -qq --no-install-recommends "${missing[@]}"
