#!/usr/bin/env bash
# Runs one validator; fails on a non-zero status and on any warning or error
# it prints (desktop-file-validate exits 0 after warnings, appstreamcli
# after infos, which are let through).
set -uo pipefail
out="$("$@" 2>&1)"
status=$?
printf '%s\n' "$out"
if ((status != 0)); then exit "$status"; fi
if grep -qE '^(W|E): |(warning|error):' <<<"$out"; then
  echo "validate: $1 reported problems" >&2
  exit 1
fi
