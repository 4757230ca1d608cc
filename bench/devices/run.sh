#!/usr/bin/env bash
# readIpa against `unzip -p` of the same Info.plist entry, on a 1 GiB IPA
# with thousands of entries whose app Info.plist sits near the end of the
# archive (as in App Store packages). Three measurements, alternating, best
# of three rounds each:
#   readIpa called in process (what the application pays);
#   readIpa in a fresh process each time (same footing as unzip);
#   unzip -p <ipa> <entry>, its output read to the end.
# The IPA is generated under the build folder on first use (about 5 s).
# Then idle_cpu.sh: the idle application's CPU, polling against the go-ios
# listener.
set -euo pipefail
build="$1"
bin="$build/bench/devices/zz_bench_ipa"
data="$build/bench/devices/data"
ipa="$data/bench-1gib.ipa"
entry="Payload/Demo.app/Info.plist"
command -v unzip >/dev/null || { echo "bench/devices: unzip is needed (scripts/install-deps)" >&2; exit 2; }

mkdir -p "$data"
if [[ ! -s "$ipa" || "$build/bench/devices/zz_bench_ipa_make" -nt "$ipa" ]]; then
  "$build/bench/devices/zz_bench_ipa_make" "$ipa.part" 1073741824
  mv "$ipa.part" "$ipa"
fi
entries=$(unzip -Z1 "$ipa" | wc -l)
position=$(unzip -Z1 "$ipa" | grep -n -x -F "$entry" | cut -d: -f1)

best() { sort -g | head -1; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

inproc=(); fresh=(); theirs=()
for _ in 1 2 3; do
  inproc+=("$("$bin" read "$ipa" 50)")
  fresh+=("$("$bin" spawn 20 "$bin" read "$ipa" 1)")
  theirs+=("$("$bin" spawn 20 unzip -p "$ipa" "$entry")")
done
a=$(printf '%s\n' "${inproc[@]}" | best)
f=$(printf '%s\n' "${fresh[@]}" | best)
u=$(printf '%s\n' "${theirs[@]}" | best)
echo "IPA: $(($(stat -c %s "$ipa") / 1048576)) MiB, $entries entries, $entry is entry $position"
echo "readIpa in process:    $(ms "$a") ms, time ratio to unzip -p $(ratio "$a" "$u") (goal <= 1.00)"
echo "readIpa fresh process: $(ms "$f") ms, time ratio to unzip -p $(ratio "$f" "$u")"
echo "unzip -p:              $(ms "$u") ms"
status=0
if awk -v a="$a" -v u="$u" 'BEGIN { exit !(a > u) }'; then
  echo "FAIL: readIpa slower than unzip -p"
  status=1
fi

bash "$(dirname "$0")/idle_cpu.sh" "$build" || status=1
exit $status
