#!/usr/bin/env bash
# The end within 2 s of SIGTERM, in the two cases that come nearest to it, each RUNS times (default
# 5), with a screen-time archive of SPANS spans (default 400000) in memory:
#   - held: the main thread never returns (a call into a file or a server that does not answer);
#     the termination watchdog ends the program 1.5 s after the signal, and the end of a process
#     holding a large record takes the rest;
#   - slow save: bench/screentime_quit.sh, once per run: the final save of the archive, which on a
#     third of a core does not end within the quit's own 1 s deadline.
# Prints every run and the worst of each case. Target: every run ends within 2 s of the signal.
#
# The held case needs a build with the tests (MORROWDIAL_TESTS=ON): the hook that holds the main
# thread (MORROWDIAL_TEST_HOLD_MAIN_THREAD) is built only into those. With
# MORROWDIAL_BENCH_CPU_SHARE=N the program shares one CPU with N-1 busy loops (3: a third of a core,
# as on a loaded machine).
#   bench/quit_worst.sh [path/to/morrowdial] [runs] [spans] [path/to/screentime_session]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/fresh-session.sh"
program=$(realpath -m "${1:-build-release/Morrowdial/morrowdial}")
runs=${2:-5}
spans=${3:-400000}
session_program=$(realpath -m "${4:-$(dirname "$program")/../bench/screentime_session}")
require_tools Xvfb dbus-daemon python3 taskset
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
grep -q MORROWDIAL_TEST_HOLD_MAIN_THREAD "$program" \
  || { echo "$program has no hook to hold its main thread: build it with MORROWDIAL_TESTS=ON" >&2; exit 2; }

work=""
pids=()
teardown() {
  stop_processes
  [ -n "$work" ] && rm -rf "$work"
  work=""
}
trap teardown EXIT INT TERM

micros() { echo "${EPOCHREALTIME/./}"; }
seconds_since() { local d=$(( $(micros) - $1 )); printf '%d.%03d' $((d / 1000000)) $((d % 1000000 / 1000)); }

# The resident memory of a process in kB.
resident() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

# One held run; sets `result` to "seconds status watchdog megabytes".
result=""
held_run() {
  work=$(mktemp -d /tmp/morrowdial-quit-worst.XXXXXX)
  chmod 700 "$work"
  start_session
  local folder="$XDG_DATA_HOME/Morrowdial/ScreenTime"
  mkdir -p "$folder"
  python3 "$here/make_archive.py" "$folder/activity.json" "$spans"
  share_cpu
  MORROWDIAL_TEST_HOLD_MAIN_THREAD="$work/held" "${pin[@]}" "$program" >"$work/program.log" 2>&1 &
  local app=$!
  pids+=("$app")
  for _ in $(seq 1 600); do [ -e "$work/held" ] && break; sleep 0.1; done
  [ -e "$work/held" ] || { echo "the main thread was never held" >&2; cat "$work/program.log" >&2; exit 1; }
  # The writer reads and decodes the archive meanwhile: the record is in memory once the resident
  # size has stood still for a second.
  local last=-1 now
  for _ in $(seq 1 600); do
    now=$(resident "$app")
    [ "$now" = "$last" ] && break
    last=$now
    sleep 1
  done
  local signalled status=0 watchdog=no
  signalled=$(micros)
  kill -TERM "$app"
  wait "$app" 2>/dev/null || status=$?
  local took
  took=$(seconds_since "$signalled")
  grep -q "after the signal to end; ending it now" "$work/program.log" && watchdog=yes
  result="$took $status $watchdog $(( last / 1024 ))"
  teardown
}

worst() { sort -g | tail -n1; }

echo "held: the main thread never returns; $spans spans; load average $(cut -d' ' -f1-3 /proc/loadavg)"
[ "${MORROWDIAL_BENCH_CPU_SHARE:-1}" -gt 1 ] && echo "the program shares one CPU with $((MORROWDIAL_BENCH_CPU_SHARE - 1)) busy loops"
held_times=()
for i in $(seq 1 "$runs"); do
  held_run
  read -r took status watchdog megabytes <<<"$result"
  printf '  run %d: ended %s s after SIGTERM; exit status %d; ended by the watchdog: %s; resident %d MB\n' \
    "$i" "$took" "$status" "$watchdog" "$megabytes"
  held_times+=("$took")
done

echo "slow save: bench/screentime_quit.sh; load average $(cut -d' ' -f1-3 /proc/loadavg)"
save_times=()
for i in $(seq 1 "$runs"); do
  out=$(bash "$here/screentime_quit.sh" "$program" "$spans" 5 "$session_program" 2>&1) \
    || { echo "$out" >&2; exit 1; }
  line=$(echo "$out" | grep '^quit ')
  printf '  run %d: %s\n' "$i" "$line"
  save_times+=("$(echo "$line" | awk '{ print $2 }')")
done

held_worst=$(printf '%s\n' "${held_times[@]}" | worst)
save_worst=$(printf '%s\n' "${save_times[@]}" | worst)
verdict() { awk -v t="$1" 'BEGIN { print (t <= 2.0 ? "within 2 s" : "OVER 2 s") }'; }
echo "worst of $runs: held $held_worst s ($(verdict "$held_worst")); slow save $save_worst s ($(verdict "$save_worst"))"
