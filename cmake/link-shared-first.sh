#!/usr/bin/env bash
# Link launcher of the test binaries (qel_add_test). A binary that names the
# library's static archives is linked, in this order of preference:
#   1. against libqeldb.so alone (the exported operations are all it calls);
#   2. against libqeldb_internal.so alone (the same library with every
#      symbol visible, for a test of internal operations);
#   3. with the static archives as named (at once for a binary that wraps
#      the library's own calls with --wrap, which a shared library ignores).
# Each time without the others, so that the binary holds one copy of the
# library; the first link that leaves no symbol undefined is kept.
#   link-shared-first.sh <link command...>
set -u
public=() internal=() static=()
for arg in "$@"; do
  base="${arg##*/}"
  if [[ "$base" =~ ^lib(dblayer_[a-z_]+|qel|oci|oci_dialect|kvr|kro)\.a$ ]]; then
    static+=("$arg")
  elif [[ "$base" =~ ^libqeldb_internal\.so ]]; then
    internal+=("$arg")
  elif [[ "$base" =~ ^libqeldb\.so ]]; then
    public+=("$arg")
  else
    public+=("$arg")
    internal+=("$arg")
    static+=("$arg")
  fi
done
# A command read from a response file is run as it stands; a binary that
# wraps the library's own calls (--wrap) needs the library's objects in it.
for arg in "$@"; do
  [[ "$arg" == @* ]] && exec "$@"
  [[ "$arg" == *--wrap=* ]] && exec "${static[@]}"
done
if "${public[@]}" 2>/dev/null; then exit 0; fi
if "${internal[@]}" 2>/dev/null; then exit 0; fi
exec "${static[@]}"
