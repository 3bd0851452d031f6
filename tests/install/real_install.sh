#!/usr/bin/env bash
# Installs the Debian package into this machine for real, starts the installed programs under a
# private X server and session bus, checks that they keep running, and removes the package again.
# Needs root (apt-get). Not part of the test command: the tests never touch the machine itself.
#
#   bash tests/install/real_install.sh [build folder]   (default: build-release, made for release)
#   MORROWDIAL_KEEP_INSTALLED=1 keeps the package installed afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
[ "$(id -u)" -eq 0 ] || { echo "run as root: the package is installed with apt-get" >&2; exit 1; }
if dpkg-query -W -f='${Status}' morrowdial 2>/dev/null | grep -q "install ok installed"; then
  echo "morrowdial is already installed; remove it first" >&2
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

remove() {
  if [ -z "${MORROWDIAL_KEEP_INSTALLED:-}" ]; then
    apt-get remove -y -qq morrowdial >/dev/null && echo "package removed"
  fi
}
trap remove EXIT
apt-get install -y -qq "$(realpath "$deb")" >/dev/null
dpkg -L morrowdial | grep -E '^/(usr/bin|etc/xdg/autostart)/' 

# Start each installed program as its desktop entry would, under Xvfb and a private session bus,
# and require it to be still running after 15 s.
bash scripts/with-test-services.sh bash -c '
  set -u
  status=0
  start() { # name, command...
    local name=$1; shift
    "$@" >"$XDG_RUNTIME_DIR/$name.log" 2>&1 &
    local pid=$!
    sleep 15
    if kill -0 "$pid" 2>/dev/null; then
      echo "$name: running after 15 s (pid $pid)"
      kill "$pid"; wait "$pid" 2>/dev/null || true
    else
      wait "$pid"; echo "$name: exited early with status $?"; cat "$XDG_RUNTIME_DIR/$name.log"; status=1
    fi
  }
  start morrowdial $(sed -n "s/^Exec=//p" /usr/share/applications/com.qvr.Morrowdial.desktop | head -n1 | sed "s/ %[a-zA-Z]//g")
  # The autostart entry as the desktop runs it at login: it keeps running with the widgets it
  # places, or ends at once (status 0) when the user has removed every widget.
  autostart=$(sed -n "s/^Exec=//p" /etc/xdg/autostart/com.qvr.Morrowdial.Widgets.desktop | head -n1)
  eval "set -- $autostart"
  [ "$1" = /usr/bin/morrowdial-widgets ] || { echo "autostart runs $1"; status=1; }
  timeout 15 "$@" >"$XDG_RUNTIME_DIR/autostart.log" 2>&1
  case $? in
    124) echo "morrowdial-widgets --autostart: running after 15 s" ;;
    0) echo "morrowdial-widgets --autostart: ended cleanly (no widget placed)" ;;
    *) echo "autostart run failed"; cat "$XDG_RUNTIME_DIR/autostart.log"; status=1 ;;
  esac
  exit $status
'
echo "real install OK"
