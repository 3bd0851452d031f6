#!/usr/bin/env bash
# The main thread's cost while a first start's welcome card is up. A fresh home (no settings, so
# the tour opens by itself over the dashboard, which opens at launch when no tray appears), under
# Xvfb with mutter as the window manager so that the window can be minimised. Over SECONDS
# (default 30) in each state it reports the main thread's CPU seconds per second of wall time
# (/proc/PID/task/PID/schedstat, exact far below the kernel's tick) and all threads' together:
#   1. the welcome card up over the dashboard;
#   2. the same window minimised;
#   3. for comparison, a second start with settings in which the tour was finished.
#   bench/welcome_cpu.sh [path/to/morrowdial] [seconds]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/fresh-session.sh"
program=${1:-build-bench/Morrowdial/morrowdial}
seconds=${2:-30}
require_tools Xvfb mutter xdotool dbus-daemon python3
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

work=""
pids=()
teardown() {
  stop_processes
  [ -n "$work" ] && rm -rf "$work"
  work=""
}
trap teardown EXIT INT TERM

# CPU seconds a second of the main thread and of all threads of PID over SECONDS.
measure() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys, time
pid, seconds, label = sys.argv[1], float(sys.argv[2]), sys.argv[3]
def main_thread():
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])
def all_threads():
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total
m0, a0, t0 = main_thread(), all_threads(), time.monotonic()
time.sleep(seconds)
m1, a1, t1 = main_thread(), all_threads(), time.monotonic()
wall = t1 - t0
print(f"{label:<34} main thread {(m1 - m0) / 1e9 / wall:.4f} s/s, all threads {(a1 - a0) / 1e9 / wall:.4f} s/s over {wall:.0f} s")
PY
}

# The program's dashboard window, once it is shown.
dashboard_window() {
  local app=$1 w
  for _ in $(seq 1 300); do
    w=$(xdotool search --onlyvisible --pid "$app" --name '^Morrowdial$' 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  echo "the dashboard never showed" >&2
  return 1
}

start_program() {
  "$program" >>"$work/program.log" 2>&1 &
  app=$!
  pids+=("$app")
  window=$(dashboard_window "$app")
  # The tray wait has passed once the window shows; the tour starts 0.55 s later and its first
  # paints and the launch's scans settle.
  sleep 5
}

work=$(mktemp -d /tmp/morrowdial-welcome.XXXXXX)
chmod 700 "$work"
start_session
mutter --x11 --replace --sm-disable >"$work/mutter.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

echo "== $program (load average $(cut -d' ' -f1-3 /proc/loadavg))"
app="" window=""
start_program
measure "$app" "$seconds" "welcome up"
xdotool windowminimize "$window"
sleep 2
measure "$app" "$seconds" "welcome up, window minimised"
kill "$app"
wait "$app" 2>/dev/null || true

# The tour finished: the same home, its settings now saying so.
settings="$XDG_CONFIG_HOME/com.qvr.Morrowdial/settings.json"
python3 - "$settings" <<'PY'
import json, os, sys
path = sys.argv[1]
values = {}
if os.path.exists(path):
    with open(path, encoding="utf-8") as f:
        values = json.load(f)
values["onboarding.completedVersion"] = 1
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path + ".new", "w", encoding="utf-8") as f:
    json.dump(values, f)
os.replace(path + ".new", path)
PY
start_program
measure "$app" "$seconds" "tour finished, dashboard up"
echo "   (load average $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
