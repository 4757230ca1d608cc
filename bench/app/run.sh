#!/usr/bin/env bash
# The window from outside, under Xvfb, side by side with WebKitGTK's own
# MiniBrowser loading the same built page (file://), runs alternating:
#   time from process start to the first painted frame   (goal <= 1.2x);
#   resident memory of the program and all its processes
#   (WebKit's web and network processes) 10 s after start (goal <= 1.0x);
#   CPU of the idle app with two simulated iPhones attached,
#   over 60 s after those 10 s                            (goal < 2 % of one core).
# The app runs on a bundle copy with the simulated tools and a service
# address on loopback where nothing listens: no traffic leaves the machine.
set -euo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
probe="$build/bench/app/zz_bench_window_probe"
multiarch="$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"
minibrowser="/usr/lib/$multiarch/webkit2gtk-4.1/MiniBrowser"
runs="${ZZ_BENCH_RUNS:-3}"
idle="${ZZ_BENCH_IDLE_S:-60}"

for need in "$probe" "$minibrowser" "$build/bundle/zezaduv58" "$build/bundle/resources/renderer/index.html"; do
  [[ -e "$need" ]] || { echo "bench/app: $need is missing; skipped"; exit 0; }
done
command -v Xvfb >/dev/null || { echo "bench/app: Xvfb is not installed; skipped"; exit 0; }

work="$(mktemp -d)"
shots="$build/bench/app"
xvfb_pid=""
http_pid=""
cleanup() {
  set +e
  for pid in $http_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
[[ "$DISPLAY" != ":" ]] || { echo "bench/app: Xvfb did not start; skipped"; exit 0; }

# The bundle: the app, its page and tools, the simulated App Store tool and
# iPhone tools over them.
bundle="$work/bundle"
mkdir -p "$bundle/resources/tools"
cp "$build/bundle/zezaduv58" "$bundle/"
cp -r "$build/bundle/resources/renderer" "$bundle/resources/"
for tools in "$build/bundle/resources/tools" "$build/testing/ipatool/tools" "$build/testing/iphone/tools"; do
  [[ -d "$tools" ]] && cp -r "$tools/." "$bundle/resources/tools/"
done
printf 'http://127.0.0.1:9/api/desktop/\n' >"$bundle/server.url"
cat >"$work/iphone-state.json" <<'JSON'
{"devices": [{"udid": "00008110-000A1D2E3C4F5678", "name": "iPhone Анны", "productType": "iPhone14,2",
              "productVersion": "17.1", "installed": []},
             {"udid": "00008030-001122334455667A", "name": "Рабочий iPhone", "productType": "iPhone12,1",
              "productVersion": "16.6", "installed": []}]}
JSON

# MiniBrowser gets the page over HTTP on loopback: WebKit runs no module
# script from file://.
port=$((20000 + RANDOM % 20000))
python3 -m http.server --bind 127.0.0.1 --directory "$bundle/resources/renderer" "$port" >/dev/null 2>&1 &
http_pid=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/index.html" >/dev/null && break; sleep 0.1; done

# The same private environment for both sides; no session bus, so nothing
# is started outside the measured process tree.
fresh_env() {
  rm -rf "$work/home"
  mkdir -p "$work/home"
  echo env -i DISPLAY="$DISPLAY" HOME="$work/home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    XDG_DATA_HOME="$work/home/data" XDG_STATE_HOME="$work/home/state" XDG_CACHE_HOME="$work/home/cache" \
    XDG_CONFIG_HOME="$work/home/config" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 ZZ_IPHONE_STATE="$work/iphone-state.json"
}
measure() {  # <idle s> <program...>
  local idle_s="$1"; shift
  # shellcheck disable=SC2046
  "$probe" Zezaduv58 10 "$idle_s" -- $(fresh_env) "$@"
}
field() { sed -n "s/.*$1=\([0-9.-]*\).*/\1/p"; }
best() { sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

app_ms=(); app_kb=(); mb_ms=(); mb_kb=()
for _ in $(seq "$runs"); do
  line="$(ZZ_PROBE_SHOT="$shots/app.png" measure 0 "$bundle/zezaduv58" || true)"
  app_ms+=("$(field first_frame_ms <<<"$line")"); app_kb+=("$(field rss_kb <<<"$line")")
  line="$(ZZ_PROBE_SHOT="$shots/minibrowser.png" measure 0 "$minibrowser" "http://127.0.0.1:$port/index.html" || true)"
  mb_ms+=("$(field first_frame_ms <<<"$line")"); mb_kb+=("$(field rss_kb <<<"$line")")
done
a=$(printf '%s\n' "${app_ms[@]}" | best); b=$(printf '%s\n' "${mb_ms[@]}" | best)
echo "first painted frame: app ${a} ms, MiniBrowser ${b} ms, time ratio $(ratio "$a" "$b") (goal <= 1.20)"
a=$(printf '%s\n' "${app_kb[@]}" | best); b=$(printf '%s\n' "${mb_kb[@]}" | best)
echo "resident memory after 10 s: app $((a / 1024)) MB, MiniBrowser $((b / 1024)) MB, ratio $(ratio "$a" "$b") (goal <= 1.00)"

line="$(measure "$idle" "$bundle/zezaduv58" || true)"
echo "idle CPU, two simulated iPhones, ${idle} s: app $(field cpu_percent <<<"$line") % of one core (goal < 2 %)"
