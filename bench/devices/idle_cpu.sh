#!/usr/bin/env bash
# CPU of the idle application and all its children over 60 s, with the real
# go-ios `ios` bundled and the simulated idevice_id / ideviceinfo listing two
# phones (no usbmuxd on this machine, so go-ios itself finds none). Two runs
# in turn: "polling" forces the timer to list and name on every 3-second
# tick (ZEZADUV58_DEVICE_POLLING=1, the behaviour before the go-ios
# listener), "watching" is the application as shipped. Goal: watching
# under 2 % of one core.
set -euo pipefail
build="$1"
seconds="${ZZ_IDLE_SECONDS:-60}"
real_ios="$build/bundle/resources/tools/ios"
sim_iphone="$build/testing/iphone/tools"
sim_ipatool="$build/testing/ipatool/tools"
if [[ ! -x "$real_ios" ]]; then
  echo "idle CPU: the real go-ios is not bundled ($real_ios); skipped"
  exit 0
fi
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

tools="$work/bundle/resources/tools"
mkdir -p "$tools"
cp "$build/bundle/zezaduv58" "$work/bundle/"
cp "$real_ios" "$tools/ios"
cp "$sim_iphone/idevice_id" "$sim_iphone/ideviceinfo" "$tools/"
cp "$sim_ipatool/ipatool" "$sim_ipatool/ipatool-cpp-manifest.json" "$tools/"
cat > "$work/state.json" <<'JSON'
{"devices": [
  {"udid": "00008101-000A1B2C3D4E5F60", "name": "iPhone Анны", "installed": []},
  {"udid": "0123456789abcdef0123456789abcdef01234567", "name": "Рабочий", "installed": []}
], "faults": {}, "needsSocketVar": false}
JSON

hz=$(getconf CLK_TCK)
# Clock ticks used by pid and every live descendant, counting the children
# they have already reaped.
tree_ticks() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      keep[root] = 1; grown = 1
      while (grown) { grown = 0
        for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grown = 1 } }
      for (p in keep) print p
    }' | while read -r p; do
    # Fields after the command name: utime stime cutime cstime are 12-15.
    sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null | awk '{ print $12 + $13 + $14 + $15 }'
  done | awk '{ s += $1 } END { print s + 0 }'
}

# Prints the share of one core used by the idle application, in percent.
idle_share() {  # <mode: polling|watching>
  local data="$work/data-$1" fifo="$work/in-$1" out="$work/out-$1"
  mkdir -p "$data"
  mkfifo "$fifo"
  local polling=0
  [[ "$1" == polling ]] && polling=1
  env -u ENABLE_GO_IOS_AGENT ZZ_IPHONE_STATE="$work/state.json" XDG_DATA_HOME="$data" \
    ZEZADUV58_DEVICE_POLLING="$polling" \
    "$work/bundle/zezaduv58" --headless < "$fifo" > "$out" 2>/dev/null &
  local app=$!
  pids+=("$app")
  exec 3> "$fifo"
  # Start-up, preparation and the first listing and naming settle first.
  for _ in $(seq 1 40); do
    grep -q '0123456789abcdef0123456789abcdef01234567' "$out" 2>/dev/null && break
    sleep 0.5
  done
  if ! grep -q '"Рабочий"' "$out"; then
    echo "idle CPU ($1): the two phones were never listed" >&2
    exec 3>&-
    return 1
  fi
  sleep 7
  local before after
  before=$(tree_ticks "$app")
  sleep "$seconds"
  after=$(tree_ticks "$app")
  exec 3>&-
  wait "$app" || true
  awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "%.2f", (b - a) / hz / s * 100 }'
}

polling=$(idle_share polling)
watching=$(idle_share watching)
echo "idle CPU over ${seconds}s, app and children, real go-ios, two phones:"
echo "  polling every tick: ${polling} % of one core"
echo "  go-ios listener:    ${watching} % of one core (goal < 2 %)"
if awk -v w="$watching" 'BEGIN { exit !(w >= 2) }'; then
  echo "FAIL: the idle application uses 2 % of a core or more"
  exit 1
fi
