#!/usr/bin/env bash
# The tray program's cost while the panel it sits on paints, over a window of SECONDS (default 30)
# each: at rest; with a 10 x 10 square 100 pixels beside the icon painted once a second (a panel
# clock, a load graph) and as fast as the server takes it; with the root background set again
# every millisecond in the same colour; with the tray manager's suggested icon colours
# (_NET_SYSTEM_TRAY_COLORS) rewritten every 10 ms, black and white by turns, as any X client may.
# Prints the program's CPU time (all threads) and the X connections it opened in each window, as
# the X server's audit trail counts them. Runs with an opaque tray host (trayer, its own colour),
# then a translucent one that blends the desktop below into its panel and paints it anew whenever
# the root background is set. Each run has its own Xvfb, tray host, session bus and fresh home.
#   bench/tray_panel.sh [path/to/morrowdial] [seconds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/fresh-session.sh"
program=${1:-build-bench/Morrowdial/morrowdial}
seconds=${2:-30}
require_tools Xvfb trayer xdotool xwininfo dbus-daemon python3
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

work=""
pids=()
teardown() {
  stop_processes
  [ -n "$work" ] && rm -rf "$work"
  work=""
}
trap teardown EXIT INT TERM

# The connections process $1 has opened so far.
connections() {
  grep -c "connected from .*pid=$1 " "$work/xvfb.log" || true
}

# One window: `label` and the painter's arguments (none: nothing paints).
measure() {
  local label=$1 painter="" before after
  shift
  if [ $# -gt 0 ]; then
    python3 "$here/panel_painter.py" "$@" >"$work/painter.out" &
    painter=$!
  fi
  before=$(connections "$app")
  python3 "$here/process_cost.py" "$seconds" "$label=$app"
  after=$(connections "$app")
  local paints="-"
  if [ -n "$painter" ]; then
    kill "$painter"
    wait "$painter" 2>/dev/null || true
    paints=$(cat "$work/painter.out")
  fi
  echo "   X connections opened: $((after - before)); paints: $paints"
}

run() {
  local look=$1
  shift
  work=$(mktemp -d /tmp/morrowdial-traypanel.XXXXXX)
  chmod 700 "$work"
  start_session -audit 4
  trayer --edge bottom --align right --widthtype pixel --width 160 --heighttype pixel --height 40 "$@" \
    >/dev/null 2>&1 &
  pids+=($!)
  "$program" >"$work/program.log" 2>&1 &
  app=$!
  pids+=("$app")

  local icon
  tries=150 find_tray_icon "$app"
  # Absolute, from xwininfo: xdotool counts an embedded window's place within its parent twice.
  local info x y width height
  info=$(xwininfo -id "$icon")
  x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
  width=$(awk '/Width:/ { print $NF }' <<<"$info")
  height=$(awk '/Height:/ { print $NF }' <<<"$info")

  echo "== $look tray (icon at ${x},${y}, ${width}x${height}; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  # Launch work (first scan, caches) settles before the first window.
  sleep 10
  measure "at rest"
  measure "clock once a second" clock "$x" "$y" "$width" "$height" 1000
  measure "clock as fast as X" clock "$x" "$y" "$width" "$height" 0
  measure "root set every ms" root 1
  measure "tray colours every 10 ms" colors 10
  echo "   (load average $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
  teardown
}

run opaque --transparent false
run translucent --transparent true --alpha 192 --tint 0x808080
