#!/usr/bin/env bash
# Installs the Debian package into this machine for real and runs the installed programs as the
# desktop would, under a private X server: for the installing account, for a second account
# made for the run, and a home-prefix install by that second account (a home with a space, from
# this build tree, which it cannot write), started through its menu entries with gio. Checks
# what lintian and desktop-file-validate say, what the widgets draw of a record dated ahead of the
# clock or in an earlier week, that an administrator's change to the widgets' login entry
# outlives a reinstall, and what a purge leaves. Purges the package and removes the second
# account again. Needs root (apt-get, useradd). Not part of the test command: the tests never
# touch the machine itself.
#
#   bash tests/install/real_install.sh [build folder]   (default: build-release, made for release)
#   MORROWDIAL_KEEP_INSTALLED=1 keeps the package installed afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
second=morrowdial-second
[ "$(id -u)" -eq 0 ] || { echo "run as root: the package is installed with apt-get" >&2; exit 1; }
if dpkg-query -W -f='${Status}' morrowdial 2>/dev/null | grep -q "install ok installed"; then
  echo "morrowdial is already installed; remove it first" >&2
  exit 1
fi
if id "$second" >/dev/null 2>&1; then
  echo "the account $second exists; remove it first (userdel -r $second)" >&2
  exit 1
fi
for tool in lintian desktop-file-validate gio xdotool import identify cc; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# An existing build folder is used as it is configured; a new one is configured for release.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORROWDIAL_TESTS=OFF -DMORROWDIAL_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel 4 --target morrowdial morrowdial-widgets
rm -f "$build"/morrowdial_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(realpath "$(ls "$build"/morrowdial_*.deb)")
echo "package: $deb"

status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }

# What a Debian packager would be told, at lintian's default level: nothing.
# (Its own complaint about running as root goes to standard error.)
verdict=$(lintian "$deb" 2>/dev/null) && [ -z "$verdict" ] && ok "lintian has nothing to say" || fail "lintian: $verdict"

cleanup() {
  userdel -r "$second" >/dev/null 2>&1 || true
  if [ -z "${MORROWDIAL_KEEP_INSTALLED:-}" ] && dpkg-query -W -f='${Status}' morrowdial 2>/dev/null | grep -q installed; then
    apt-get purge -y -qq morrowdial >/dev/null && echo "package purged"
  fi
}
trap cleanup EXIT
apt-get install -y -qq "$deb" >/dev/null
dpkg -L morrowdial | grep -E '^/(usr/bin|etc/xdg/autostart)/|\.desktop$'
for entry in $(dpkg -L morrowdial | grep '\.desktop$'); do
  out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] && ok "desktop-file-validate: $entry" \
    || fail "desktop-file-validate: $entry: $out"
done
useradd -m -s /bin/bash "$second"

bash scripts/with-test-services.sh bash -s "$build" "$second" <<'SESSION' || status=1
set -u
build=$1 second=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
args() { python3 tests/install/exec_args.py "$1"; }
widgets_entry=com.qvr.Morrowdial.Widgets.desktop
main_entry=com.qvr.Morrowdial.desktop
gallery_title=小组件
mapfile -t login < <(args /etc/xdg/autostart/$widgets_entry)
mapfile -t menu < <(args /usr/share/applications/$widgets_entry)
mapfile -t main < <(args /usr/share/applications/$main_entry)
[ "${login[*]}" = "/usr/bin/morrowdial-widgets --autostart" ] || fail "the package's login entry runs ${login[*]}"
[ "${main[*]}" = "/usr/bin/morrowdial" ] || fail "the package's menu entry runs ${main[*]}"

wait_for() { # file, seconds
  for _ in $(seq 1 $(($2 * 10))); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
# Runs a command as `who` (an account name, or "" for this one) with the environment given in
# the array `session`, in the background; the pid lands in $started.
start_as() {
  local who=$1; shift
  if [ -n "$who" ]; then
    # setpriv execs the program in its place, so the pid is the program's and signals reach it.
    setpriv --reuid="$who" --regid="$(id -g "$who")" --init-groups -- env -i "${session[@]}" "$@" >>"$log" 2>&1 &
  else
    env -i "${session[@]}" "$@" >>"$log" 2>&1 &
  fi
  started=$!
}
# The same in the foreground; its status is the command's.
run_as() {
  local who=$1; shift
  if [ -n "$who" ]; then
    setpriv --reuid="$who" --regid="$(id -g "$who")" --init-groups -- env -i "${session[@]}" "$@"
  else
    env -i "${session[@]}" "$@"
  fi
}
stop() { # pid, what: SIGTERM must end it cleanly
  local code=0
  kill "$1" 2>/dev/null; wait "$1" 2>/dev/null || code=$?
  [ "$code" -eq 0 ] && ok "$2 ended cleanly on SIGTERM" || fail "$2 ended with status $code on SIGTERM"
}
# A program started by someone else (gio): found among the account's processes by its command
# line, the program's full path.
found() { # account, program
  pgrep -u "$1" -f -x "$2" | head -n1
}
stop_found() { # account, program, what
  local pid
  pid=$(found "$1" "$2")
  [ -n "$pid" ] || { fail "$3 is not running"; return; }
  kill "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || { ok "$3 ended on SIGTERM"; return; }; sleep 0.1; done
  fail "$3 did not end on SIGTERM"
}
# The program's mapped windows; with a title, only those of that title.
windows_of() { # pid [title]
  if [ $# -gt 1 ]; then xdotool search --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null
  else xdotool search --onlyvisible --pid "$1" 2>/dev/null; fi
}
wait_windows() { # pid, count, seconds [title]
  local pid=$1 count=$2 seconds=$3; shift 3
  for _ in $(seq 1 $((seconds * 10))); do
    [ "$(windows_of "$pid" "$@" | wc -l)" -ge "$count" ] && return 0
    sleep 0.1
  done
  return 1
}
# A window draws when its picture on the screen holds more than a few colours.
drawn() { # window id
  import -window "$1" "$runtime_dir/window.png" 2>/dev/null || return 1
  [ "$(identify -format %k "$runtime_dir/window.png")" -gt 16 ]
}
widgets_drawn() { # pid, what
  local drawing=0 w
  for w in $(windows_of "$1"); do drawn "$w" && drawing=$((drawing + 1)); done
  [ "$drawing" -ge 2 ] && ok "$2: $drawing widget windows mapped and drawing" \
    || fail "$2: $drawing widget windows mapped and drawing, $(windows_of "$1" | wc -l) mapped"
}

# One account's day: a login start before it ever ran Morrowdial gets nothing, and a start from
# the menu gets the gallery saying Morrowdial must run first; it runs Morrowdial; from then on
# the login start brings the widgets up, and a start from the menu hands over to them and their
# gallery appears.
account() { # who, home, runtime folder, session bus
  local who=$1 home=$2 runtime=$3 bus=$4
  local config="$home/.config"
  session=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY="$DISPLAY"
           DBUS_SESSION_BUS_ADDRESS="$bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8)
  log="$runtime/programs.log"
  runtime_dir=$runtime
  local name=${who:-$(id -un)}
  local placements="$config/com.qvr.Morrowdial.Widgets/placements.json"

  start_as "$who" "${login[@]}"
  local pid=$started
  sleep 5
  if kill -0 "$pid" 2>/dev/null; then
    fail "$name, never ran Morrowdial: the login start keeps running"; kill "$pid"
  else
    wait "$pid"; local code=$?
    [ "$code" -eq 0 ] && ok "$name, never ran Morrowdial: the login start ended at once" \
      || fail "$name: the login start ended with status $code"
  fi
  [ -e "$placements" ] && fail "$name, never ran Morrowdial: widgets were placed"

  start_as "$who" "${menu[@]}"
  pid=$started
  if wait_windows "$pid" 1 30 "$gallery_title" && [ "$(windows_of "$pid" | wc -l)" -eq 1 ]; then
    ok "$name, never ran Morrowdial: a start from the menu opened the gallery alone"
  else
    fail "$name, never ran Morrowdial: no gallery after a start from the menu"; cat "$log"
  fi
  stop "$pid" "$name's gallery"
  [ -e "$placements" ] && fail "$name, never ran Morrowdial: widgets were placed from the menu"

  start_as "$who" "${main[@]}"
  local main_pid=$started
  wait_for "$config/group.com.qvr.Morrowdial/settings.json" 60 && ok "$name ran Morrowdial" \
    || { fail "$name: Morrowdial wrote no group suite"; cat "$log"; }
  sleep 2
  stop "$main_pid" "$name's Morrowdial"

  start_as "$who" "${login[@]}"
  local widgets_pid=$started
  if wait_windows "$widgets_pid" 2 30 && kill -0 "$widgets_pid" 2>/dev/null && [ -e "$placements" ]; then
    ok "$name: the login start brought the widgets up"
  else
    fail "$name: no widgets after the login start"; cat "$log"
  fi
  widgets_drawn "$widgets_pid" "$name"
  start_as "$who" "${menu[@]}"
  local menu_pid=$started
  for _ in $(seq 1 150); do kill -0 "$menu_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$menu_pid" 2>/dev/null; then
    fail "$name: a start from the menu keeps running beside the widgets"; kill "$menu_pid"
  else
    ok "$name: a start from the menu handed over to the running widgets"
  fi
  wait_windows "$widgets_pid" 1 30 "$gallery_title" && ok "$name: the running widgets opened their gallery" \
    || fail "$name: no gallery in the running widgets after a start from the menu"
  kill -0 "$widgets_pid" 2>/dev/null || fail "$name: the widgets ended when started from the menu"
  stop "$widgets_pid" "$name's widgets"
}

# This account, with the session's fresh home.
account "" "$HOME" "$XDG_RUNTIME_DIR" "${DBUS_SESSION_BUS_ADDRESS:-unix:path=$XDG_RUNTIME_DIR/no-bus}"
[ -e "$HOME/.config/autostart/$widgets_entry" ] && fail "a user login entry besides the package's"

# --- What the widgets draw of the record, by its date (this account, Morrowdial stopped) ---------
# --render draws a widget as the desktop widgets show it now. A small preloaded shim moves the
# program's wall clock (every way Qt and the C library read it), so that "now" can be just
# after the start of a week.
cat >"$XDG_RUNTIME_DIR/shift.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
static long shift(void)
{
    const char* s = getenv("CLOCK_SHIFT_SECONDS");
    return s ? atol(s) : 0;
}
int clock_gettime(clockid_t id, struct timespec* ts)
{
    static int (*real)(clockid_t, struct timespec*);
    if (!real)
        real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    const int r = real(id, ts);
    if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE))
        ts->tv_sec += shift();
    return r;
}
int gettimeofday(struct timeval* tv, void* tz)
{
    static int (*real)(struct timeval*, void*);
    if (!real)
        real = (int (*)(struct timeval*, void*))dlsym(RTLD_NEXT, "gettimeofday");
    const int r = real(tv, tz);
    if (r == 0 && tv)
        tv->tv_sec += shift();
    return r;
}
time_t time(time_t* out)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}
C
cc -shared -fPIC -O2 -o "$XDG_RUNTIME_DIR/shift.so" "$XDG_RUNTIME_DIR/shift.c" -ldl
suite="$HOME/.config/group.com.qvr.Morrowdial/settings.json"
# The group suite with one record: written at `at` (seconds since the Unix epoch), with its
# today's and week's tokens.
write_record() { # at, today, week
  python3 - "$suite" "$1" "$2" "$3" <<'PY'
import base64, json, sys
path, at, today, week = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
record = {"cpuUsage": 0.3, "memoryUsage": 0.5, "diskUsage": 0.4, "todayTokens": today, "weekTokens": week,
          "updatedAt": at - 978307200}
suite = json.load(open(path))
suite["monitor.snapshot.v1"] = {"$data": base64.b64encode(json.dumps(record).encode()).decode()}
json.dump(suite, open(path, "w"))
PY
}
render() { # output, clock shift in seconds
  env -i "${session[@]}" LD_PRELOAD="$XDG_RUNTIME_DIR/shift.so" CLOCK_SHIFT_SECONDS="$2" \
    /usr/bin/morrowdial-widgets --render Morrowdial.AgentTokens --family medium --out "$1"
}
session=(PATH=/usr/bin:/bin HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 TZ=UTC)
pictures="$XDG_RUNTIME_DIR/pictures"; mkdir -p "$pictures"
now=$(date +%s)
cp "$suite" "$pictures/suite.json"
python3 - "$suite" <<'PY'
import json, sys
suite = json.load(open(sys.argv[1])); suite.pop("monitor.snapshot.v1", None); json.dump(suite, open(sys.argv[1], "w"))
PY
render "$pictures/none.png" 0
write_record "$now" 12345 67890
render "$pictures/current.png" 0
# The shim moves the clock: a day on, the same record is stale.
render "$pictures/shifted.png" 86400
if cmp -s "$pictures/current.png" "$pictures/none.png" || ! cmp -s "$pictures/shifted.png" "$pictures/none.png"; then
  fail "the record pictures do not tell a current record from none (or the clock shim does not work)"
else
  write_record $((now + 2 * 3600)) 12345 67890
  render "$pictures/ahead.png" 0
  cmp -s "$pictures/ahead.png" "$pictures/none.png" && ok "a record dated two hours ahead shows as no record" \
    || fail "a record dated two hours ahead is shown"
  write_record $((now + 50)) 12345 67890
  render "$pictures/just-ahead.png" 0
  cmp -s "$pictures/just-ahead.png" "$pictures/current.png" && ok "a record dated 50 s ahead shows" \
    || fail "a record dated 50 s ahead is not shown as current"
  # Monday 00:02 UTC after now (the C locale's week starts on Monday): the record from 23:57 the
  # Sunday before is five minutes old then, and from the week before.
  monday=$(( (now / 86400 + 7 - (now / 86400 + 3) % 7) * 86400 ))
  write_record $((monday - 180)) 12345 67890
  render "$pictures/new-week.png" $((monday + 120 - now))
  render "$pictures/old-week.png" $((monday - 120 - now))
  write_record $((monday - 180)) 0 0
  render "$pictures/zero.png" $((monday + 120 - now))
  if cmp -s "$pictures/new-week.png" "$pictures/zero.png" && ! cmp -s "$pictures/old-week.png" "$pictures/zero.png"; then
    ok "a record of the week before shows no tokens for this week"
  else
    fail "a record of the week before shows its tokens as this week's"
  fi
fi
cp "$pictures/suite.json" "$suite"

# A second account of the machine.
second_home=$(getent passwd "$second" | cut -d: -f6)
second_runtime=$(mktemp -d /tmp/morrowdial-second.XXXXXX)
chown "$second" "$second_runtime"; chmod 700 "$second_runtime"
# The session's bus is this account's; the second has none.
account "$second" "$second_home" "$second_runtime" "unix:path=$second_runtime/no-bus"

# --- A home-prefix install by the second account, as the README gives it -------------------------
# Into a home with a space, from this build tree, which that account cannot write.
home_prefix_home="$second_home/li lei"
setpriv --reuid="$second" --regid="$(id -g "$second")" --init-groups -- mkdir -p "$home_prefix_home"
session=(PATH=/usr/bin:/bin HOME="$home_prefix_home" XDG_RUNTIME_DIR="$second_runtime" DISPLAY="$DISPLAY"
         DBUS_SESSION_BUS_ADDRESS="unix:path=$second_runtime/no-bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8)
log="$second_runtime/programs.log"
runtime_dir=$second_runtime
prefix="$home_prefix_home/.local"
run_as "$second" test -w "$build" && fail "the build tree is writable by $second: the case is not shown"
code=0
run_as "$second" cmake --install "$build" --prefix "$prefix" >"$second_runtime/install.log" 2>&1 || code=$?
# The install itself writes nothing into the build tree; CMake does, at the very end: its list of
# installed files, install_manifest.txt, which it cannot write there. That is the one error allowed.
errors=$(grep -c 'CMake Error' "$second_runtime/install.log" || true)
if [ "$code" -ne 0 ] && ! { [ "$errors" -eq 1 ] && grep -q "$build/install_manifest.txt" "$second_runtime/install.log"; }; then
  fail "home prefix: the install failed (status $code)"; cat "$second_runtime/install.log"
fi
missing=""
for path in bin/morrowdial bin/morrowdial-widgets share/applications/$main_entry share/applications/$widgets_entry \
            share/icons/hicolor/scalable/apps/com.qvr.Morrowdial.svg share/doc/morrowdial/copyright share/man/man1/morrowdial.1.gz; do
  [ -e "$prefix/$path" ] || missing+=" $path"
done
if [ -z "$missing" ]; then
  ok "home prefix: $second installed everything from a build tree it cannot write (status $code)"
else
  fail "home prefix: the install stopped (status $code), missing:$missing"; cat "$second_runtime/install.log"
fi
# Started from the menu by GLib, which reads the entry as every desktop does, with a PATH that
# does not hold the prefix.
user_login="$home_prefix_home/.config/autostart/$widgets_entry"
suite="$home_prefix_home/.config/group.com.qvr.Morrowdial/settings.json"
launch_main() { # what
  local mark="$second_runtime/launched"
  touch "$mark"
  run_as "$second" gio launch "$prefix/share/applications/$main_entry" >>"$log" 2>&1 \
    || { fail "home prefix: gio cannot launch the menu entry"; cat "$log"; return; }
  for _ in $(seq 1 600); do [ "$suite" -nt "$mark" ] && break; sleep 0.1; done
  [ "$suite" -nt "$mark" ] && ok "home prefix: $1 from the menu entry" || { fail "home prefix: $1: no record"; cat "$log"; }
  stop_found "$second" "$prefix/bin/morrowdial" "home prefix: Morrowdial"
}
launch_main "Morrowdial started"
if [ -e "$user_login" ]; then
  mapfile -t user_argv < <(args "$user_login")
  [ "${user_argv[*]}" = "$prefix/bin/morrowdial-widgets --autostart" ] \
    && ok "home prefix: Morrowdial wrote a login entry for the home install's widgets" || fail "home prefix: the entry runs ${user_argv[*]}"
else
  fail "home prefix: no login entry in $user_login"; cat "$log"
fi
run_as "$second" gio launch "$prefix/share/applications/$widgets_entry" >>"$log" 2>&1 || fail "home prefix: gio cannot launch the widgets' entry"
widgets_pid=""
for _ in $(seq 1 300); do widgets_pid=$(found "$second" "$prefix/bin/morrowdial-widgets"); [ -n "$widgets_pid" ] && break; sleep 0.1; done
if [ -n "$widgets_pid" ] && wait_windows "$widgets_pid" 2 30; then
  ok "home prefix: the widgets came up from their menu entry"
  widgets_drawn "$widgets_pid" "home prefix"
else
  fail "home prefix: no widgets from their menu entry"; cat "$log"
fi
stop_found "$second" "$prefix/bin/morrowdial-widgets" "home prefix: widgets"
# The desktop's "remove from autostart" deletes the entry; the next start leaves it removed.
rm -f "$user_login"
launch_main "Morrowdial started again"
[ -e "$user_login" ] && fail "home prefix: Morrowdial wrote the login entry again after the user removed it" \
  || ok "home prefix: the removed login entry stays removed"
rm -rf "$second_runtime"
exit $status
SESSION

# --- The login entry is the administrator's: a change survives a reinstall -----------------------
entry=/etc/xdg/autostart/com.qvr.Morrowdial.Widgets.desktop
echo "Hidden=true" >>"$entry"
apt-get install -y -qq --reinstall "$deb" >/dev/null
grep -qx "Hidden=true" "$entry" && ok "the administrator's Hidden=true outlived a reinstall" || fail "a reinstall undid Hidden=true"
if [ -z "${MORROWDIAL_KEEP_INSTALLED:-}" ]; then
  files=$(dpkg -L morrowdial)
  # Removed, not purged: the conffile stays, and names the program it needs.
  apt-get remove -y -qq morrowdial >/dev/null
  if [ -e "$entry" ] && [ "$(sed -n 's/^TryExec=//p' "$entry")" = /usr/bin/morrowdial-widgets ] && [ ! -e /usr/bin/morrowdial-widgets ]; then
    ok "after a removal the login entry tries a program that is gone, so desktops skip it"
  else
    fail "after a removal the login entry would start something: $(cat "$entry" 2>/dev/null)"
  fi
  apt-get purge -y -qq morrowdial >/dev/null
  left=""
  while IFS= read -r path; do
    [ -e "$path" ] && [ ! -d "$path" ] && left+=" $path"
  done <<<"$files"
  [ -z "$left" ] && ok "a purge left none of the package's files" || fail "a purge left:$left"
  echo "left after the purge: the second account's own files (its settings, record, widget placements and"
  echo "home-prefix install), which the package never owned:"
  second_home=$(getent passwd "$second" | cut -d: -f6)
  (cd "$second_home" && find . -type f -path '*orrowdial*' | sed 's/^\./  ~/')
fi
[ "$status" -eq 0 ] && echo "real install OK" || { echo "real install FAILED"; exit 1; }
