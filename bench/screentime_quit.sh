#!/usr/bin/env bash
# How long the program takes to end on SIGTERM with a large screen-time archive, and whether its
# final save reached the disk. Generates an archive of SPANS spans (default 100000) over the last
# 30 days, recording switched on, starts the program under its own Xvfb and session bus with a
# fresh home, lets it run WAIT seconds (default 15; its first save happens at once), sends
# SIGTERM and times the exit. Target: within 2 s, the final save written, or else what it held
# since the last complete save left in the tail beside the archive.
# With MORROWDIAL_BENCH_CPU_SHARE=N the program shares one CPU with N-1 busy loops (3: a third of a
# core, as on a loaded machine); when it then leaves a tail, the program is started once more
# (alone) to show that the next start merges it and saves it into the archive.
#   bench/screentime_quit.sh [path/to/morrowdial] [spans] [wait]
set -euo pipefail

program=${1:-build-bench/Morrowdial/morrowdial}
spans=${2:-100000}
wait_seconds=${3:-15}
share=${MORROWDIAL_BENCH_CPU_SHARE:-1}
for tool in Xvfb dbus-daemon python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }

work=$(mktemp -d /tmp/morrowdial-quit.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT

. "$(dirname "$0")/fresh-session.sh"
start_session
mkdir -p "$XDG_DATA_HOME/Morrowdial/ScreenTime"
archive="$XDG_DATA_HOME/Morrowdial/ScreenTime/activity.json"

python3 "$(dirname "$0")/make_archive.py" "$archive" "$spans"
printf 'archive: %d spans, %.1f MB\n' "$spans" "$(stat -c %s "$archive" | awk '{print $1 / 1e6}')"

pin=()
if [ "$share" -gt 1 ]; then
  cpu=$(( $(nproc) - 1 ))
  pin=(taskset -c "$cpu")
  for _ in $(seq 2 "$share"); do
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    pids+=($!)
  done
fi
"${pin[@]}" "$program" >"$work/program.log" 2>&1 &
app=$!
pids+=("$app")
sleep "$wait_seconds"
kill -0 "$app" || { echo "the program ended early" >&2; cat "$work/program.log" >&2; exit 1; }
before=$(stat -c %Y.%y "$archive")

# The program is this script's child, so `wait` returns the moment it ends; a guard ends it
# outright if it is still running a minute later.
(sleep 60; kill -KILL "$app" 2>/dev/null) &
guard=$!
start=$(date +%s.%N)
kill -TERM "$app"
wait "$app" 2>/dev/null || true
end=$(date +%s.%N)
if ! kill "$guard" 2>/dev/null; then
  echo "still running 60 s after SIGTERM" >&2; exit 1
fi
after=$(stat -c %Y.%y "$archive")
saved=no
[ "$before" != "$after" ] && saved=yes
valid=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(len(d["spans"]))' "$archive" 2>/dev/null || echo "unreadable")
# What a final save that did not end in time left for the next start to merge.
tail=none
[ -f "$archive.tail" ] && tail=$(python3 -c 'import json,sys; print("%d spans" % len(json.load(open(sys.argv[1]))["spans"]))' "$archive.tail" 2>/dev/null || echo unreadable)
awk -v s="$start" -v e="$end" -v saved="$saved" -v n="$valid" -v t="$tail" \
  'BEGIN { printf "quit %.2f s after SIGTERM; final save written: %s; archive now holds %s spans; tail beside it: %s\n", e - s, saved, n, t }'

if [ "$tail" != none ] && [ "$share" -gt 1 ]; then
  "$program" >"$work/again.log" 2>&1 &
  again=$!
  pids+=("$again")
  for _ in $(seq 1 600); do [ -f "$archive.tail" ] || break; sleep 0.1; done
  merged=no
  [ -f "$archive.tail" ] || merged=yes
  kill -TERM "$again"
  wait "$again" 2>/dev/null || true
  now_spans=$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["spans"]))' "$archive" 2>/dev/null || echo unreadable)
  echo "next start merged the tail and saved it: $merged; archive then holds $now_spans spans"
fi
