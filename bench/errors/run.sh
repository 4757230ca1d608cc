#!/usr/bin/env bash
# Every text helper that reads tool output or log text on a megabyte of
# adversarial input (goal: under 50 ms each, worst input), beside GNU grep
# searching the same megabytes for one of the tool-output patterns
# case-insensitively (the cost of one plain pass of a regex engine).
set -euo pipefail
build="$1"
bin="$build/bench/errors/zz_bench_text_helpers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

out="$("$bin" "$work")"
grep_worst=0
for input in "$work"/input-*; do
  best=999999
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    LC_ALL=C grep -c -i -E 'could not resolve|no such host' "$input" >/dev/null || true
    t1=$(date +%s%N)
    ms=$(((t1 - t0) / 1000000))
    ((ms < best)) && best=$ms
  done
  ((best > grep_worst)) && grep_worst=$best
done

status=0
printf '%-26s %10s  %s\n' helper "worst ms" "worst input"
while read -r _ name worst input; do
  ms="${worst#worst_ms=}"
  printf '%-26s %10s  %s\n' "$name" "$ms" "${input#input=}"
  awk -v m="$ms" 'BEGIN { exit !(m >= 50) }' && status=1
done <<<"$out"
echo "reference: grep -c -i -E (one pattern, process start included), worst input: ${grep_worst} ms"
((status == 0)) || echo "FAIL: some helpers take 50 ms or more on a megabyte"
exit $status
