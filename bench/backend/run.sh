#!/usr/bin/env bash
# httpFetchToFile against "curl -o" on the same loopback server, 1 GiB each,
# plus a 64 MiB run to show that peak memory does not follow the file size.
set -euo pipefail
build="$1"
bin="$build/bench/backend/zz_bench_fetch"
big=$((1024 * 1024 * 1024))
small=$((64 * 1024 * 1024))
work="$(mktemp -d)"
server_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  "$bin" serve "$1" >"$work/port" &
  server_pid=$!
  for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  port="$(head -1 "$work/port")"
}
stop_server() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""; }

now() { date +%s.%N; }

# Best of three for each side, alternating, so both see the same conditions.
start_server "$big"
url="http://127.0.0.1:$port/file"
best_curl=999999; best_ours=999999; ours_rss=0; curl_rss=0
for _ in 1 2 3; do
  t0=$(now)
  /usr/bin/time -f "%M" -o "$work/curl_rss" curl -s -o "$work/curl.bin" "$url"
  t1=$(now)
  rm -f "$work/curl.bin"
  curl_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  curl_rss=$(cat "$work/curl_rss")
  line="$("$bin" fetch "$url" "$work/ours.bin" "$big")"
  rm -f "$work/ours.bin"
  ours_s=$(echo "$line" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')
  ours_rss=$(echo "$line" | sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p')
  best_curl=$(awk -v a="$curl_s" -v b="$best_curl" 'BEGIN { print (a < b ? a : b) }')
  best_ours=$(awk -v a="$ours_s" -v b="$best_ours" 'BEGIN { print (a < b ? a : b) }')
done
stop_server

start_server "$small"
small_line="$("$bin" fetch "http://127.0.0.1:$port/file" "$work/small.bin" "$small")"
stop_server
small_rss=$(echo "$small_line" | sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p')

mib_s() { awk -v s="$1" 'BEGIN { printf "%.1f", 1024 / s }'; }
ratio=$(awk -v c="$best_curl" -v o="$best_ours" 'BEGIN { printf "%.3f", c / o }')
echo "httpFetchToFile 1 GiB: $(mib_s "$best_ours") MiB/s, peak RSS ${ours_rss} KiB"
echo "curl -o         1 GiB: $(mib_s "$best_curl") MiB/s, peak RSS ${curl_rss} KiB"
echo "throughput ratio (ours / curl): $ratio (target >= 0.9)"
echo "peak RSS of httpFetchToFile: ${small_rss} KiB at 64 MiB, ${ours_rss} KiB at 1 GiB"
status=0
if awk -v r="$ratio" 'BEGIN { exit !(r < 0.9) }'; then echo "FAIL: throughput ratio below 0.9"; status=1; fi
if ((ours_rss > small_rss + 8192)); then echo "FAIL: peak memory grows with the file size"; status=1; fi
exit $status
