#!/usr/bin/env bash
# The tray program's cost at rest: CPU share of one core and resident memory over a window of
# SECONDS (default 60) at the default 2-second refresh, first with the popover closed, then open.
# Runs the program under its own Xvfb, tray host (trayer) and session bus, with a fresh home.
#   bench/tray_idle.sh [path/to/morrowdial] [seconds]
set -euo pipefail

program=${1:-build-bench/Morrowdial/morrowdial}
seconds=${2:-60}
for tool in Xvfb trayer xdotool dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

work=$(mktemp -d /tmp/morrowdial-trayidle.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

out=$(dbus-daemon --session --fork --nopidfile --address="unix:path=$work/bus" --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
pids+=("$(echo "$out" | sed -n 2p)")

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

trayer --edge bottom --align right --widthtype pixel --width 160 --heighttype pixel --height 40 \
  --transparent false >/dev/null 2>&1 &
pids+=($!)
sleep 1

"$program" >"$work/program.log" 2>&1 &
app=$!
pids+=("$app")

ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$app/status"; }
hz=$(getconf CLK_TCK)

measure() {
  local label=$1 start end peak=0 now
  start=$(ticks)
  for _ in $(seq 1 "$seconds"); do
    sleep 1
    now=$(rss)
    [ "$now" -gt "$peak" ] && peak=$now
  done
  end=$(ticks)
  awk -v l="$label" -v d=$((end - start)) -v hz="$hz" -v s="$seconds" -v p="$peak" -v r="$(rss)" \
    'BEGIN { printf "%-16s CPU %.3f %% of one core over %d s, resident %.1f MB (peak %.1f MB)\n", l, 100 * d / hz / s, s, r / 1024, p / 1024 }'
}

# Launch work (first scan, caches) settles before the window starts.
sleep 10
measure "popover closed"

icon=""
for _ in $(seq 1 50); do
  for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -le 64 ]; then icon=$w; break 2; fi
  done
  sleep 0.2
done
[ -n "$icon" ] || { echo "no tray icon found" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
sleep 3
measure "popover open"
