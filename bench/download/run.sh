#!/usr/bin/env bash
# CPU the application itself uses while a 1 GiB App Store download runs
# through the simulated ipatool, as a share of one core (goal under 2 %),
# beside the CPU of the tool doing the same transfer in the same run.
# The rate stands for a fast home connection (64 MiB/s unless
# ZZ_BENCH_DOWNLOAD_RATE says otherwise); three runs, the lowest share kept.
set -euo pipefail
build="$1"
bin="$build/bench/download/zz_bench_download"
data="$build/bench/devices/data"
ipa="$data/bench-1gib.ipa"
rate="${ZZ_BENCH_DOWNLOAD_RATE:-67108864}"

# The same 1 GiB package as the IPA reader's benchmark, made once.
mkdir -p "$data"
if [[ ! -s "$ipa" || "$build/bench/devices/zz_bench_ipa_make" -nt "$ipa" ]]; then
  "$build/bench/devices/zz_bench_ipa_make" "$ipa.part" 1073741824
  mv "$ipa.part" "$ipa"
fi

pct() { awk -v c="$1" -v w="$2" 'BEGIN { printf "%.2f", 100 * c / w }'; }
best=""
for _ in 1 2 3; do
  read -r wall app tool < <("$bin" "$ipa" "$rate")
  share=$(pct "$app" "$wall")
  echo "  run: ${wall}s, app ${app}s CPU (${share} %), ipatool ${tool}s CPU ($(pct "$tool" "$wall") %)"
  if [[ -z "$best" ]] || awk -v a="$share" -v b="$best" 'BEGIN { exit !(a < b) }'; then
    best="$share"; bwall="$wall"; btool=$(pct "$tool" "$wall")
  fi
done
echo "download 1 GiB at $((rate / 1048576)) MiB/s (${bwall}s): app ${best} % of one core," \
  "ipatool itself ${btool} % (goal: app < 2 %)"
