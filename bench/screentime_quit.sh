#!/usr/bin/env bash
# How long the program takes to end on SIGTERM with a large screen-time archive, and whether its
# final save reached the disk. Generates an archive of SPANS spans (default 100000) over the last
# 30 days, recording switched on, starts the program under its own Xvfb and session bus with a
# fresh home, lets it run WAIT seconds (default 15; its first save happens at once), sends
# SIGTERM and times the exit. Target: within 2 s, the final save written.
#   bench/screentime_quit.sh [path/to/morrowdial] [spans] [wait]
set -euo pipefail

program=${1:-build-bench/Morrowdial/morrowdial}
spans=${2:-100000}
wait_seconds=${3:-15}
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

python3 - "$archive" "$spans" <<'EOF'
import json, random, sys, time
path, count = sys.argv[1], int(sys.argv[2])
now = time.time() - 978307200
start = now - 29.5 * 86400
step = (now - 600 - start) / count
rnd = random.Random(7)
spans = []
for i in range(count):
    a = rnd.randrange(40)
    at = start + i * step
    spans.append({"start": at, "end": at + min(step * 0.8, 5 + rnd.randrange(56)),
                  "app": {"id": "org.example.Application%d" % a, "name": "Application %d" % a}})
with open(path, "w") as f:
    json.dump({"version": 1, "startedAt": start - 1, "enabled": True, "spans": spans}, f, separators=(",", ":"))
EOF
chmod 600 "$archive"
printf 'archive: %d spans, %.1f MB\n' "$spans" "$(stat -c %s "$archive" | awk '{print $1 / 1e6}')"

"$program" >"$work/program.log" 2>&1 &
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
awk -v s="$start" -v e="$end" -v saved="$saved" -v n="$valid" \
  'BEGIN { printf "quit %.2f s after SIGTERM; final save written: %s; archive now holds %s spans\n", e - s, saved, n }'
