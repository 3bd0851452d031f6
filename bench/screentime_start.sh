#!/usr/bin/env bash
# How soon the program answers a second launch and shows its tray icon, without a screen-time
# archive and with a large one. For each case, RUNS times (default 5): a session of its own (Xvfb,
# a tray host, a session bus, a fresh home), the archive generated (SPANS spans, default 400000,
# recording on), then the program started and timed from its start to
#   - its D-Bus name (the single-instance claim),
#   - its tray icon's window on the tray host,
#   - a second launch, started once the name is owned, that has handed over and ended with 0 (one
#     that got no answer in time ends with 1 and is counted as failed).
# Prints each run and the median of each case. Target: with the archive no more than 100 ms slower
# than without, to the second launch answered and to the tray drawn.
# With MORROWDIAL_BENCH_CPU_SHARE=N both launches share one CPU with N-1 busy loops (3: a third of a
# core, as on a loaded machine).
#   bench/screentime_start.sh [path/to/morrowdial] [spans] [runs]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/fresh-session.sh"
program=$(realpath -m "${1:-build-bench/Morrowdial/morrowdial}")
spans=${2:-400000}
runs=${3:-5}
require_tools Xvfb trayer xdotool dbus-daemon gdbus python3 taskset
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

work=""
pids=()
teardown() {
  stop_processes
  [ -n "$work" ] && rm -rf "$work"
  work=""
}
trap teardown EXIT INT TERM

# Microseconds, from bash itself: a process per reading would cost more than what is measured
# on a loaded machine.
micros() { echo "${EPOCHREALTIME/./}"; }
seconds_since() { local d=$(( $(micros) - $1 )); printf '%d.%03d' $((d / 1000000)) $((d % 1000000 / 1000)); }

# The program's tray icon: a visible window of its own no wider than 64 pixels (one process).
tray_shown() {
  xdotool search --all --onlyvisible --pid "$1" --name "" getwindowgeometry --shell %@ 2>/dev/null \
    | awk -F= '$1 == "WIDTH" && $2 <= 64 { found = 1 } END { exit !found }'
}

# One start; sets `result` to "name tray answered", seconds since the start.
result=""
run() {
  local count=$1
  work=$(mktemp -d /tmp/morrowdial-start.XXXXXX)
  chmod 700 "$work"
  start_session
  trayer --edge bottom --align right --widthtype pixel --width 160 --heighttype pixel --height 40 \
    --transparent false >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  if [ "$count" -gt 0 ]; then
    mkdir -p "$XDG_DATA_HOME/Morrowdial/ScreenTime"
    python3 "$here/make_archive.py" "$XDG_DATA_HOME/Morrowdial/ScreenTime/activity.json" "$count"
  fi
  # The archive was just written: on the disk and in the page cache before the start, so that
  # neither its write-back nor its first read weighs on the start.
  sync
  cat "$XDG_DATA_HOME"/Morrowdial/ScreenTime/* >/dev/null 2>&1 || true

  share_cpu

  local t0 name="" tray="" answered="" second=""
  t0=$(micros)
  "${pin[@]}" "$program" >"$work/program.log" 2>&1 &
  local app=$!
  pids+=("$app")
  # The second launch starts once the first owns the name; before that it would be the first.
  gdbus wait --session --timeout 30 com.qvr.Morrowdial || { echo "no name within 30 s" >&2; exit 1; }
  name=$(seconds_since "$t0")
  "${pin[@]}" "$program" >"$work/second.log" 2>&1 &
  second=$!
  while [ -z "$answered" ] || [ -z "$tray" ]; do
    kill -0 "$app" 2>/dev/null || { echo "the program ended early" >&2; cat "$work/program.log" >&2; exit 1; }
    [ $(( $(micros) - t0 )) -lt 30000000 ] || { echo "no answer within 30 s" >&2; exit 1; }
    if [ -z "$answered" ] && ! kill -0 "$second" 2>/dev/null; then
      # A second launch that got no answer in time ends with 1: counted as a failure, with when.
      if wait "$second"; then
        answered=$(seconds_since "$t0")
      else
        answered="failed@$(seconds_since "$t0")"
      fi
    fi
    if [ -z "$tray" ] && tray_shown "$app"; then
      tray=$(seconds_since "$t0")
    fi
    sleep 0.005
  done
  result="$name $tray $answered"
  teardown
}

# The median of the numbers read (failures left out), and how many failed.
median() {
  grep -v failed | sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
[ "${MORROWDIAL_BENCH_CPU_SHARE:-1}" -gt 1 ] && echo "both launches share one CPU with $((MORROWDIAL_BENCH_CPU_SHARE - 1)) busy loops"
# The two cases alternate, so that a change in the machine's load weighs on both alike.
declare -A results
for _ in $(seq 1 "$runs"); do
  for count in 0 "$spans"; do
    run "$count"
    results[$count]+="$result"$'\n'
    echo "  archive of $count spans: name, tray, second launch answered (s): $result"
  done
done
for count in 0 "$spans"; do
  printf 'archive of %s spans, median of %d: name %s s, tray drawn %s s, second launch answered %s s (failed: %d)\n' \
    "$count" "$runs" \
    "$(printf '%s' "${results[$count]}" | cut -d' ' -f1 | median)" \
    "$(printf '%s' "${results[$count]}" | cut -d' ' -f2 | median)" \
    "$(printf '%s' "${results[$count]}" | cut -d' ' -f3 | median)" \
    "$(printf '%s' "${results[$count]}" | grep -c failed || true)"
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
