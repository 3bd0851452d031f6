#!/usr/bin/env bash
# The tray program's cost at rest beside a lean X11 monitor (conky, bench/conky.conf: CPU %,
# memory %, the root file system's use and the primary interface's rates every 2 s in its own
# window): CPU share of one core and resident memory of both over the same window of SECONDS
# (default 60), and their ratio, with the program at the default 2-second refresh and its popover
# closed; then the program alone with the popover open. Runs twice: without a sound server, then
# with a private PulseAudio server (one null sink). Each run has its own Xvfb, tray host (trayer),
# session bus and fresh home.
#   bench/tray_idle.sh [path/to/morrowdial] [seconds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/fresh-session.sh"
program=${1:-build-bench/Morrowdial/morrowdial}
seconds=${2:-60}
for tool in Xvfb trayer xdotool dbus-daemon conky pulseaudio python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool (conky: Debian's conky-std)" >&2; exit 2; }
done
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

work=""
pids=()
teardown() {
  stop_processes
  if [ -n "$work" ]; then
    [ -S "$work/runtime/pulse/native" ] && pulseaudio --kill 2>/dev/null || true
    rm -rf "$work"
  fi
  work=""
}
trap teardown EXIT INT TERM

interface=$(awk 'NR > 1 && $2 == "00000000" { print $1; exit }' /proc/net/route)
interface=${interface:-lo}

run() {
  local sound=$1
  work=$(mktemp -d /tmp/morrowdial-trayidle.XXXXXX)
  chmod 700 "$work"

  start_session
  unset PULSE_SERVER
  # No server of the user's and no autospawned one: the only sound server is the one started here.
  printf 'autospawn = no\n' >"$work/pulse-client.conf"
  export PULSE_CLIENTCONFIG="$work/pulse-client.conf"
  if [ "$sound" = yes ]; then
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target=file:"$work/pulse.log" \
      -L module-native-protocol-unix -L "module-null-sink sink_name=bench" >/dev/null 2>&1
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && break; sleep 0.1; done
  fi

  trayer --edge bottom --align right --widthtype pixel --width 160 --heighttype pixel --height 40 \
    --transparent false >/dev/null 2>&1 &
  pids+=($!)
  sleep 1

  "$program" >"$work/program.log" 2>&1 &
  local app=$!
  pids+=("$app")
  sed "s/@INTERFACE@/$interface/g" "$here/conky.conf" >"$work/conky.conf"
  conky -c "$work/conky.conf" >"$work/conky.log" 2>&1 &
  local lean=$!
  pids+=("$lean")

  echo "== sound server: $sound (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  # Launch work (first scan, caches) settles before the window starts.
  sleep 10
  kill -0 "$lean" 2>/dev/null || { echo "conky did not start:" >&2; cat "$work/conky.log" >&2; exit 1; }
  python3 "$here/process_cost.py" "$seconds" "morrowdial, popover closed=$app" "conky=$lean"

  local icon
  find_tray_icon "$app"
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  sleep 3
  python3 "$here/process_cost.py" "$seconds" "morrowdial, popover open=$app"
  echo "   (load average $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
  teardown
}

run no
run yes
