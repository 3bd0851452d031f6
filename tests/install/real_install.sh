#!/usr/bin/env bash
# Installs the Debian package into this machine for real and runs the installed programs as the
# desktop would, under a private X server: for the installing account, for a second account
# made for the run, and from a home-prefix install (a home with a space). Removes the package and
# the second account again. Needs root (apt-get, useradd). Not part of the test command: the tests
# never touch the machine itself.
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

# An existing build folder is used as it is configured; a new one is configured for release.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORROWDIAL_TESTS=OFF -DMORROWDIAL_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel 4 --target morrowdial morrowdial-widgets
rm -f "$build"/morrowdial_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/morrowdial_*.deb)
echo "package: $deb"

cleanup() {
  userdel -r "$second" >/dev/null 2>&1 || true
  if [ -z "${MORROWDIAL_KEEP_INSTALLED:-}" ]; then
    apt-get remove -y -qq morrowdial >/dev/null && echo "package removed"
  fi
}
trap cleanup EXIT
apt-get install -y -qq "$(realpath "$deb")" >/dev/null
dpkg -L morrowdial | grep -E '^/(usr/bin|etc/xdg/autostart)/|\.desktop$'
useradd -m -s /bin/bash "$second"

bash scripts/with-test-services.sh bash -s "$build" "$second" <<'SESSION'
set -u
build=$1 second=$2
status=0
fail() { echo "FAIL: $*"; status=1; }
ok() { echo "ok: $*"; }
args() { python3 tests/install/exec_args.py "$1"; }
widgets_entry=com.qvr.Morrowdial.Widgets.desktop
mapfile -t login < <(args /etc/xdg/autostart/$widgets_entry)
mapfile -t menu < <(args /usr/share/applications/$widgets_entry)
mapfile -t main < <(args /usr/share/applications/com.qvr.Morrowdial.desktop)
[ "${login[*]}" = "/usr/bin/morrowdial-widgets --autostart" ] || fail "the package's login entry runs ${login[*]}"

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
stop() { # pid, what: SIGTERM must end it cleanly
  local code=0
  kill "$1" 2>/dev/null; wait "$1" 2>/dev/null || code=$?
  [ "$code" -eq 0 ] && ok "$2 ended cleanly on SIGTERM" || fail "$2 ended with status $code on SIGTERM"
}
# One account's day: a login start before it ever ran Morrowdial gets nothing; it runs
# Morrowdial; from then on the login start brings the widgets up, and a start from the
# application menu reaches the running widgets.
account() { # who, home, runtime folder, session bus, main program argv...; `login` is the login start
  local who=$1 home=$2 runtime=$3 bus=$4; shift 4
  local config="$home/.config"
  session=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$runtime" DISPLAY="$DISPLAY"
           DBUS_SESSION_BUS_ADDRESS="$bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8)
  log="$runtime/programs.log"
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

  start_as "$who" "$@"
  local main_pid=$started
  wait_for "$config/group.com.qvr.Morrowdial/settings.json" 60 && ok "$name ran Morrowdial" \
    || { fail "$name: Morrowdial wrote no group suite"; cat "$log"; }
  sleep 2
  stop "$main_pid" "$name's Morrowdial"

  start_as "$who" "${login[@]}"
  local widgets_pid=$started
  wait_for "$placements" 30 && sleep 3
  if kill -0 "$widgets_pid" 2>/dev/null && [ -e "$placements" ]; then
    ok "$name: the login start brought the widgets up"
  else
    fail "$name: no widgets after the login start"; cat "$log"
  fi
  start_as "$who" "${menu[@]}"
  local menu_pid=$started
  for _ in $(seq 1 150); do kill -0 "$menu_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$menu_pid" 2>/dev/null; then
    fail "$name: a start from the menu keeps running beside the widgets"; kill "$menu_pid"
  else
    ok "$name: a start from the menu handed over to the running widgets"
  fi
  kill -0 "$widgets_pid" 2>/dev/null || fail "$name: the widgets ended when started from the menu"
  stop "$widgets_pid" "$name's widgets"
}

# This account, with the session's fresh home.
account "" "$HOME" "$XDG_RUNTIME_DIR" "${DBUS_SESSION_BUS_ADDRESS:-unix:path=$XDG_RUNTIME_DIR/no-bus}" "${main[@]}"
[ -e "$HOME/.config/autostart/$widgets_entry" ] && fail "a user login entry besides the package's"

# A second account of the machine.
second_home=$(getent passwd "$second" | cut -d: -f6)
second_runtime=$(mktemp -d /tmp/morrowdial-second.XXXXXX)
chown "$second" "$second_runtime"; chmod 700 "$second_runtime"
# The session's bus is this account's; the second has none.
account "$second" "$second_home" "$second_runtime" "unix:path=$second_runtime/no-bus" "${main[@]}"
rm -rf "$second_runtime"

# A home-prefix install, as the README gives it, into a home with a space. Its widgets start at
# login from the entry Morrowdial writes into the user's autostart folder.
home_prefix_home="$(dirname "$HOME")/li lei"
home_runtime=$(mktemp -d /tmp/morrowdial-home.XXXXXX); chmod 700 "$home_runtime"
mkdir -p "$home_prefix_home"
cmake --install "$build" --prefix "$home_prefix_home/.local" >/dev/null
user_login="$home_prefix_home/.config/autostart/$widgets_entry"
session=(PATH=/usr/bin:/bin HOME="$home_prefix_home" XDG_RUNTIME_DIR="$home_runtime" DISPLAY="$DISPLAY"
         DBUS_SESSION_BUS_ADDRESS="unix:path=$home_runtime/no-bus" QT_QPA_PLATFORM=xcb LANG=C.UTF-8)
log="$home_runtime/programs.log"
start_as "" "$home_prefix_home/.local/bin/morrowdial"
main_pid=$started
wait_for "$user_login" 60 && ok "home prefix: Morrowdial wrote the widgets' login entry into the user's autostart folder" \
  || { fail "home prefix: no login entry in $user_login"; cat "$log"; }
stop "$main_pid" "home prefix: Morrowdial"
if [ -e "$user_login" ]; then
  mapfile -t login < <(args "$user_login")
  [ "${login[*]}" = "$home_prefix_home/.local/bin/morrowdial-widgets --autostart" ] \
    && ok "home prefix: the entry starts the home install's widgets" || fail "home prefix: the entry runs ${login[*]}"
  start_as "" "${login[@]}"
  widgets_pid=$started
  wait_for "$home_prefix_home/.config/com.qvr.Morrowdial.Widgets/placements.json" 30 && sleep 3
  kill -0 "$widgets_pid" 2>/dev/null && ok "home prefix: the login start brought the widgets up" \
    || { fail "home prefix: no widgets after the login start"; cat "$log"; }
  stop "$widgets_pid" "home prefix: widgets"
fi
rm -rf "$home_runtime"
exit $status
SESSION
echo "real install OK"
