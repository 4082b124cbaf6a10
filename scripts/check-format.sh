#!/usr/bin/env bash
# Fails when a tracked C or C++ source differs from the checked-in
# .clang-format layout; prints the files that differ. `-i` formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/install-deps.sh"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "-i" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! out=$(clang-format --dry-run -Werror "${files[@]}" 2>&1); then
  printf '%s\n' "$out" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  echo "scripts/check-format.sh -i formats them" >&2
  exit 1
fi
