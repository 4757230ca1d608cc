#!/usr/bin/env bash
# Cloud cabinet against the reference service, 1 GiB file, 16 MiB chunks:
#  - save (digest + purchase + 64 chunks + completion) by the model against
#    sha256sum followed by curl --data-binary posting the same chunks;
#  - paid fetch with its digest check against curl -o of the same file.
# Each side runs twice, alternating; the best time counts. The 1 GiB file
# lives in a temporary folder that is removed at the end.
set -euo pipefail
build="$1"
bin="$build/bench/cloud/zz_bench_cloud"
service="$build/testing/service/zz-reference-service"
root="$(cd "$(dirname "$0")/../.." && pwd)"
# CLOUD_BENCH_MIB shrinks the file for a quick trial run.
size=$((${CLOUD_BENCH_MIB:-1024} * 1024 * 1024))
size_label="${CLOUD_BENCH_MIB:-1024} MiB"
chunk=$((16 * 1024 * 1024))
work="$(mktemp -d)"
service_pid=""
cleanup() {
  [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$root/testing/service/seed.json" "$work/seed.json" "$chunk" "$size" <<'PY'
import json, sys
seed = json.load(open(sys.argv[1]))
seed["chunk_size"] = int(sys.argv[3])
seed["max_upload_size"] = 2 * int(sys.argv[4])
seed["accounts"][0]["balance"] = 100000
json.dump(seed, open(sys.argv[2], "w"))
PY
"$service" --listen 127.0.0.1 --port 0 --db "$work/service.sqlite" --seed "$work/seed.json" >"$work/url" &
service_pid=$!
for _ in $(seq 200); do [[ -s "$work/url" ]] && break; sleep 0.05; done
base="$(head -1 "$work/url")"
api="${base}api/desktop/"
mkdir -p "$work/config"
echo "$api" >"$work/config/server.url"
token="$(curl -s -X POST -H 'Content-Type: application/json' -d '{"email":"demo@zezaduv58.local"}' \
  "${base}admin/token" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')"
auth="Authorization: Token $token"

head -c "$size" /dev/urandom >"$work/app.ipa"
# A fresh last byte makes a new file for the service (a new purchase).
n=0
fresh() {
  n=$((n + 1))
  printf "\\x$(printf %02x $((n % 256)))" | dd of="$work/app.ipa" bs=1 seek=$((size - 1)) conv=notrunc status=none
}
now() { date +%s.%N; }
span() { awk -v a="$1" -v b="$2" 'BEGIN { print b - a }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }
json_field() { python3 -c "import json,sys; print(json.load(sys.stdin)[\"$1\"])"; }

reference_save() {
  local sha id chunks i
  sha="$(sha256sum "$work/app.ipa" | cut -d' ' -f1)"
  id="$(curl -s -X POST -H "$auth" -H 'Content-Type: application/json' \
    -d "{\"operation_id\":\"bench-$n\",\"size\":$size,\"sha256\":\"$sha\",\"name\":\"bench\"}" \
    "${api}ipa/purchase" | json_field id)"
  chunks=$((size / chunk))
  for ((i = 0; i < chunks; i++)); do
    dd if="$work/app.ipa" bs="$chunk" skip="$i" count=1 status=none |
      curl -s -o /dev/null -f -X POST -H "$auth" -H 'Content-Type: application/octet-stream' -H 'Expect:' \
        --data-binary @- "${api}ipa/$id/chunk?offset=$((i * chunk))"
  done
  curl -s -f -X POST -H "$auth" -H 'Content-Type: application/json' -d '{}' "${api}ipa/$id/complete" >/dev/null
  echo "$id"
}

best_ours=999999; best_ref=999999; save_rss=0; saved_id=""
for _ in 1 2; do
  fresh
  t0=$(now); saved_id="$(reference_save)"; t1=$(now)
  best_ref=$(best "$(span "$t0" "$t1")" "$best_ref")
  fresh
  line="$("$bin" save "$work/config" "$token" "$work/app.ipa")"
  best_ours=$(best "$(echo "$line" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')" "$best_ours")
  rss=$(echo "$line" | sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p')
  ((rss > save_rss)) && save_rss=$rss
done

best_fetch=999999; best_curl=999999; fetch_rss=0
for _ in 1 2; do
  grant="$(curl -s -X POST -H "$auth" -H 'Content-Type: application/json' -d '{}' \
    "${api}ipa/$saved_id/download/start" | json_field grant)"
  t0=$(now)
  curl -s -f -H "$auth" -o "$work/curl.ipa" "${api}ipa/$saved_id/download?grant=$grant"
  t1=$(now)
  rm -f "$work/curl.ipa"
  best_curl=$(best "$(span "$t0" "$t1")" "$best_curl")
  line="$("$bin" fetch "$work/config" "$token" "$saved_id" "$work/ours.ipa")"
  rm -f "$work/ours.ipa"
  best_fetch=$(best "$(echo "$line" | sed -n 's/.*seconds=\([0-9.]*\).*/\1/p')" "$best_fetch")
  rss=$(echo "$line" | sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p')
  ((rss > fetch_rss)) && fetch_rss=$rss
done

save_ratio=$(awk -v o="$best_ours" -v r="$best_ref" 'BEGIN { printf "%.2f", o / r }')
fetch_ratio=$(awk -v o="$best_fetch" -v r="$best_curl" 'BEGIN { printf "%.2f", o / r }')
rss_goal=$(((chunk + 30 * 1000 * 1000) / 1024))
echo "save ${size_label}:  ours ${best_ours} s, sha256sum + curl --data-binary ${best_ref} s, ratio ${save_ratio} (goal <= 1.00); peak RSS ${save_rss} KiB (goal <= ${rss_goal} KiB)"
echo "fetch ${size_label}: ours with digest check ${best_fetch} s, curl -o ${best_curl} s, ratio ${fetch_ratio} (goal <= 1.10); peak RSS ${fetch_rss} KiB"
status=0
awk -v r="$save_ratio" 'BEGIN { exit !(r > 1.0) }' && { echo "FAIL: save slower than the reference"; status=1; }
awk -v r="$fetch_ratio" 'BEGIN { exit !(r > 1.1) }' && { echo "FAIL: fetch slower than 1.1x curl"; status=1; }
((save_rss > rss_goal)) && { echo "FAIL: save holds more than one chunk + 30 MB"; status=1; }
((fetch_rss > 40960)) && { echo "FAIL: fetch memory not flat"; status=1; }
exit $status
