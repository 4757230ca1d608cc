#!/usr/bin/env bash
# Platform benchmarks, each side by side with a reference in the same run:
#   sha256File against `openssl dgst -sha256` on a 1 GiB file;
#   runProcess against a bare posix_spawn + waitpid loop for 500 runs of
#   /bin/true and for one child writing 200 MB.
# Each pair is measured three times and the best is kept.
set -euo pipefail
build="$1"
bench="$build/bench/platform/zz_bench_platform"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

best() { sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

head -c 1073741824 /dev/urandom > "$work/one-gib"
ours=(); theirs=()
for _ in 1 2 3; do
  ours+=("$("$bench" sha256 "$work/one-gib" 2>/dev/null)")
  start=$(date +%s.%N); openssl dgst -sha256 "$work/one-gib" >/dev/null; end=$(date +%s.%N)
  theirs+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')")
done
a=$(printf '%s\n' "${ours[@]}" | best); b=$(printf '%s\n' "${theirs[@]}" | best)
echo "sha256File 1 GiB: ${a}s, openssl dgst: ${b}s, time ratio $(ratio "$a" "$b") (goal <= 1.00)"

# The spawn loop takes turns run by run; the capture runs alternate.
ours=(); theirs=()
for _ in 1 2 3; do
  read -r a b < <("$bench" spawn both 500)
  ours+=("$a"); theirs+=("$b")
done
a=$(printf '%s\n' "${ours[@]}" | best); b=$(printf '%s\n' "${theirs[@]}" | best)
echo "runProcess spawn 500: ${a}s, bare posix_spawn: ${b}s, time ratio $(ratio "$a" "$b") (goal <= 1.20)"

ours=(); theirs=()
for _ in 1 2 3; do
  ours+=("$("$bench" capture runner 200000000)")
  theirs+=("$("$bench" capture bare 200000000)")
done
a=$(printf '%s\n' "${ours[@]}" | best); b=$(printf '%s\n' "${theirs[@]}" | best)
echo "runProcess capture 200000000: ${a}s, bare posix_spawn: ${b}s, time ratio $(ratio "$a" "$b") (goal <= 1.20)"
