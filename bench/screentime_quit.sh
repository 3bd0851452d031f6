#!/usr/bin/env bash
# How long the program takes to end on SIGTERM with a large screen-time archive, and whether every
# second it recorded survives. Generates an archive of SPANS spans (default 400000) over the last
# 30 days, recording switched on, and runs the program under its own Xvfb and session bus with a
# fresh home, in a session where screen time counts (screentime_session: a stand-in logind on a
# bus of its own and an active window, "BenchApp"). Once the program has saved its first archive
# of the run it lets it record WAIT seconds more (default 20, so that much is not in a complete
# save yet), sends SIGTERM and times the exit.
#
# Then it reads what is on disk: the archive and, when the final save did not end in time, the
# tail beside it (activity.json.tail), merged as the next start merges them. Every second counted
# since the program started must be there: one BenchApp span from the first counted second up to
# the SIGTERM (the quit counts up to the moment it is handled). When a tail was left, the program
# is started once more, alone, until it has merged the tail into the archive and saved it.
# Target: the program ends within 2 s, normally (exit status 0, not ended by the watchdog), with
# nothing lost.
#
# With MORROWDIAL_BENCH_SIGNAL_AT=S the SIGTERM comes S seconds after the start instead, whether the
# archive has been read by then or not: a quit while the record loads, which keeps what was
# recorded in a tail that the next start appends (activity.json.appends, marked "appends").
#
# With MORROWDIAL_BENCH_TAIL_PERCENT=P that share of the SPANS lies in a tail beside the archive (a run
# whose saves never ended), which the start reads after the archive; with
# MORROWDIAL_BENCH_SPARSE_TAIL=BYTES a sparse file of that size lies there instead (no tail at all).
# The script prints the program's peak resident memory up to the signal.
#
# With MORROWDIAL_BENCH_CPU_SHARE=N the program shares one CPU with N-1 busy loops (3: a third of a
# core, as on a loaded machine).
#   bench/screentime_quit.sh [path/to/morrowdial] [spans] [wait] [path/to/screentime_session]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/fresh-session.sh"
program=$(realpath -m "${1:-build-bench/Morrowdial/morrowdial}")
spans=${2:-400000}
wait_seconds=${3:-20}
session_program=$(realpath -m "${4:-$(dirname "$program")/../bench/screentime_session}")
require_tools Xvfb dbus-daemon python3 taskset
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
[ -x "$session_program" ] || { echo "no screentime_session at $session_program (build its target)" >&2; exit 2; }

work=$(mktemp -d /tmp/morrowdial-quit.XXXXXX)
chmod 700 "$work"
pids=()
cleanup() {
  stop_processes
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

start_session
out=$(dbus-daemon --config-file="$here/../tests/support/test-bus.conf" --fork --nopidfile \
      --address="unix:path=$work/system-bus" --print-address=1 --print-pid=1)
export DBUS_SYSTEM_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
pids+=("$(echo "$out" | sed -n 2p)")
"$session_program" >"$work/session.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q ready "$work/session.log" && break; sleep 0.1; done
grep -q ready "$work/session.log" || { echo "the session did not come up" >&2; cat "$work/session.log" >&2; exit 1; }

folder="$XDG_DATA_HOME/Morrowdial/ScreenTime"
archive="$folder/activity.json"
mkdir -p "$folder"
python3 "$here/make_archive.py" "$archive" "$spans" ${MORROWDIAL_BENCH_TAIL_PERCENT:+"$MORROWDIAL_BENCH_TAIL_PERCENT"}
[ -n "${MORROWDIAL_BENCH_SPARSE_TAIL:-}" ] && truncate -s "$MORROWDIAL_BENCH_SPARSE_TAIL" "$archive.tail"
printf 'archive: %d spans%s, %.1f MB; load average %s\n' "$spans" \
  "${MORROWDIAL_BENCH_TAIL_PERCENT:+ ($MORROWDIAL_BENCH_TAIL_PERCENT % of them in the tail)}" \
  "$(stat -c %s "$archive" | awk '{print $1 / 1e6}')" "$(cut -d' ' -f1-3 /proc/loadavg)"
[ -f "$archive.tail" ] && printf 'tail beside it: %.1f MB\n' "$(stat -c %s "$archive.tail" | awk '{print $1 / 1e6}')"
generated=$(stat -c %Y.%y "$archive")

share_cpu
[ ${#pin[@]} -eq 0 ] || echo "the program shares one CPU with $((MORROWDIAL_BENCH_CPU_SHARE - 1)) busy loops"
started=$(date +%s.%N)
"${pin[@]}" "$program" >"$work/program.log" 2>&1 &
app=$!
pids+=("$app")
if [ -n "${MORROWDIAL_BENCH_SIGNAL_AT:-}" ]; then
  sleep "$MORROWDIAL_BENCH_SIGNAL_AT"
  if [ "$(stat -c %Y.%y "$archive")" = "$generated" ]; then
    echo "the archive not read and saved yet ${MORROWDIAL_BENCH_SIGNAL_AT} s after the start"
  else
    echo "the archive read and saved within ${MORROWDIAL_BENCH_SIGNAL_AT} s of the start"
  fi
else
  # Its first save of the run comes with the first tick after the archive is read.
  for _ in $(seq 1 1200); do
    [ "$(stat -c %Y.%y "$archive")" != "$generated" ] && break
    kill -0 "$app" 2>/dev/null || { echo "the program ended early" >&2; cat "$work/program.log" >&2; exit 1; }
    sleep 0.1
  done
  [ "$(stat -c %Y.%y "$archive")" != "$generated" ] || { echo "no save within 120 s" >&2; exit 1; }
  awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "first save of the run %.1f s after the start\n", e - s }'
  sleep "$wait_seconds"
fi
kill -0 "$app" || { echo "the program ended early" >&2; cat "$work/program.log" >&2; exit 1; }

# The program is this script's child, so `wait` returns the moment it ends; a guard ends it
# outright if it is still running a minute later.
(sleep 60; kill -KILL "$app" 2>/dev/null) &
guard=$!
awk '$1 == "VmHWM:" { printf "peak resident memory before the signal: %d MB\n", $2 / 1024 }' "/proc/$app/status"
# When what the quit keeps lands beside the archive: the tail that appends, or a tail written anew.
tail_before=$(stat -c %y "$archive.tail" 2>/dev/null || echo none)
(
  until [ -f "$archive.appends" ] || { [ -f "$archive.tail" ] && [ "$(stat -c %y "$archive.tail" 2>/dev/null)" != "$tail_before" ]; }; do
    sleep 0.005
  done
  date +%s.%N >"$work/kept-at"
) &
poller=$!
pids+=("$poller")
signalled=$(date +%s.%N)
kill -TERM "$app"
status=0
wait "$app" 2>/dev/null || status=$?
ended=$(date +%s.%N)
if ! kill "$guard" 2>/dev/null; then
  echo "still running 60 s after SIGTERM" >&2; exit 1
fi
wait "$guard" 2>/dev/null || true
watchdog=no
grep -q "after the signal to end; ending it now" "$work/program.log" && watchdog=yes
kill "$poller" 2>/dev/null || true
awk -v s="$signalled" -v e="$ended" -v st="$status" -v w="$watchdog" \
  'BEGIN { printf "quit %.2f s after SIGTERM; exit status %d; ended by the watchdog: %s\n", e - s, st, w }'
if [ -f "$work/kept-at" ]; then
  awk -v s="$signalled" -v k="$(cat "$work/kept-at")" 'BEGIN { printf "a tail written beside the archive %.3f s after SIGTERM\n", k - s }'
else
  echo "no tail written beside the archive"
fi

# What is on disk, merged as the next start merges it (ArchiveTail::mergeInto), and whether it
# holds every second of this run: one BenchApp span, ending no earlier than the SIGTERM.
check() {
  python3 - "$archive" "$1" "$signalled" <<'EOF'
import json, os, sys
path, stage, signalled = sys.argv[1], sys.argv[2], float(sys.argv[3]) - 978307200
record = json.load(open(path))
spans = record["spans"]
notes = []


def read(name):
    # A sparse file or anything else not a tail is moved aside by the next start, unread when it is
    # far larger than the archive.
    if os.path.getsize(name) > 2 * os.path.getsize(path) + (64 << 20):
        notes.append("%s far larger than the archive" % os.path.basename(name))
        return None
    try:
        return json.load(open(name))
    except (ValueError, UnicodeDecodeError):
        notes.append("%s is no tail" % os.path.basename(name))
        return None


def append(tail):
    # Kept by a quit before the archive was read: after every stored span, of the same record.
    global spans
    if tail.get("startedAt") != record.get("startedAt") or not record["enabled"]:
        sys.exit("the tail that appends is not of this record")
    if spans and tail["spans"] and max(s["end"] for s in spans) > tail["spans"][0]["start"]:
        sys.exit("the tail that appends begins before the record ends")
    notes.append("%d spans appended" % len(tail["spans"]))
    spans = spans + tail["spans"]


tail = read(path + ".tail") if os.path.exists(path + ".tail") else None
if tail is not None and tail.get("appends"):
    append(tail)
elif tail is not None:
    cut = tail.get("from")
    if cut is not None and not any(s["start"] == cut for s in spans):
        sys.exit("the tail does not continue the archive")
    if tail["spans"]:
        cut = tail["spans"][0]["start"] if cut is None else min(cut, tail["spans"][0]["start"])
    kept = [s for s in spans if cut is None or s["start"] < cut]
    if kept and cut is not None:
        kept[-1] = dict(kept[-1], end=min(kept[-1]["end"], cut))
    notes.append("%d spans from %s" % (len(tail["spans"]), "the archive's start" if tail.get("from") is None else "its last saved span"))
    spans = kept + tail["spans"]
appended = read(path + ".appends") if os.path.exists(path + ".appends") else None
if appended is not None:
    append(appended)
tail_note = ", ".join(notes) or "none"
# The first run's: a later start records in spans of its own, after the SIGTERM.
bench = [s for s in spans if s["app"]["name"] == "BenchApp" and s["start"] < signalled]
if not bench:
    sys.exit("%s: nothing of BenchApp recorded" % stage)
counted = sum(s["end"] - s["start"] for s in bench)
first, last = bench[0]["start"], bench[-1]["end"]
gaps = (last - first) - counted
print("%s: archive %d spans, tail %s; BenchApp counted %.1f s in %d span(s), from %.1f s before the SIGTERM to %.2f s %s it; gaps %.2f s"
      % (stage, len(record["spans"]), tail_note, counted, len(bench), signalled - first,
         abs(last - signalled), "after" if last >= signalled else "BEFORE", gaps))
EOF
}
check "after the quit"

if [ -f "$archive.tail" ] || [ -f "$archive.appends" ]; then
  "$program" >"$work/again.log" 2>&1 &
  again=$!
  pids+=("$again")
  for _ in $(seq 1 1200); do [ -f "$archive.tail" ] || [ -f "$archive.appends" ] || break; sleep 0.1; done
  merged=no
  [ -f "$archive.tail" ] || [ -f "$archive.appends" ] || merged=yes
  kill -TERM "$again"
  wait "$again" 2>/dev/null || true
  echo "the next start merged the tails into the archive (or set them aside) and saved it: $merged"
  grep -h "screen-time file" "$work/program.log" "$work/again.log" || true
  # The restart records on in a span of its own: the first run's is kept as it was.
  check "after the next start"
fi
