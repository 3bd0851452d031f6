#!/usr/bin/env bash
# Installs the build into temporary prefixes and checks the installed trees: the package's (/usr)
# and a home-prefix install (a prefix with a space), whose widgets must come up at login from the
# entry the main program writes into the user's autostart folder. Then builds the Debian package
# and checks its contents and that apt can resolve its dependencies. Nothing is installed into the
# machine itself.
set -euo pipefail
build=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The arguments of an entry's Exec line, one per line, as a desktop reads them.
exec_args() { python3 "$(dirname "$0")/exec_args.py" "$1"; }
exec_program() { exec_args "$1" | sed -n 1p; }
autostart=com.qvr.Morrowdial.Widgets.desktop

# --- The package's tree (/usr) -----------------------------------------------------------------
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"
for program in morrowdial morrowdial-widgets; do
  [ -x "$root/bin/$program" ] || fail "missing program bin/$program"
done
shopt -s nullglob
# Desktops read login entries for every account from $XDG_CONFIG_DIRS/autostart, /etc/xdg/autostart.
entry="$work/root/etc/xdg/autostart/$autostart"
[ -f "$entry" ] || fail "widget autostart entry not installed in /etc/xdg/autostart"
[ "$(exec_args "$entry" | tr '\n' ' ')" = "/usr/bin/morrowdial-widgets --autostart " ] \
  || fail "installed autostart runs $(exec_args "$entry" | tr '\n' ' ')"
# The way back to the widgets: the widget program in the application menu.
menu="$root/share/applications/$autostart"
[ -f "$menu" ] || fail "the widget program has no application-menu entry"
[ "$(exec_args "$menu" | tr '\n' ' ')" = "/usr/bin/morrowdial-widgets " ] || fail "menu entry runs $(exec_args "$menu")"
grep -q '^NoDisplay=true' "$menu" && fail "the widget program's menu entry is hidden"
# Only what a program reads: both programs look their texts up in copies built into them.
[ -z "$(ls -A "$root/share/morrowdial" 2>/dev/null)" ] || fail "installed files no program reads: $(ls "$root/share/morrowdial")"

# Build tree: the entry starts the build tree's own program.
entry="$build/widget_extension/autostart/$autostart"
[ -f "$entry" ] || fail "no widget autostart entry in the build tree"
desktop-file-validate "$entry" || fail "build-tree autostart entry does not validate"
[ "$(exec_program "$entry")" -ef "$build/widget_extension/morrowdial-widgets" ] \
  || fail "build-tree autostart runs $(exec_program "$entry"), not the build tree's program"

entries=("$root"/share/applications/*.desktop "$work"/root/etc/xdg/autostart/*.desktop)
[ ${#entries[@]} -ge 3 ] || fail "desktop entries missing: ${entries[*]}"
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry" || fail "desktop entry does not validate: $entry"
  icon=$(sed -n 's/^Icon=//p' "$entry" | head -n1)
  if [ -n "$icon" ]; then
    [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon of $entry not installed"
  fi
done
[ -f "$root/share/doc/morrowdial/LICENSE.icons" ] || fail "icon licence not installed"
[ -f "$root/share/doc/morrowdial/LICENSE.wlr-protocols" ] || fail "protocol notices not installed"

# --- A home-prefix install, as the README gives it, for a user whose home has a space ------------
user_home="$work/li lei"
prefix="$user_home/.local"
mkdir -p "$user_home"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ ! -e "$prefix/etc/xdg/autostart/$autostart" ] || fail "a login entry below the prefix, where no desktop reads it"
menu="$prefix/share/applications/$autostart"
desktop-file-validate "$menu" || fail "home-prefix menu entry does not validate"
[ "$(exec_program "$menu")" = "$prefix/bin/morrowdial-widgets" ] || fail "home-prefix menu entry runs $(exec_program "$menu")"

# The user runs Morrowdial once; from then on the desktop starts the widgets at login from the
# user's own autostart folder. A desktop of its own: no bus, no display, no system entries.
export HOME="$user_home" XDG_CONFIG_HOME="$user_home/.config" XDG_DATA_HOME="$user_home/.local/share" \
  XDG_CACHE_HOME="$user_home/.cache" XDG_CONFIG_DIRS="$work/etc-xdg" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_DIRS"; chmod 700 "$XDG_RUNTIME_DIR"
"$prefix/bin/morrowdial" >"$work/morrowdial.log" 2>&1 &
pids+=($!)
login="$XDG_CONFIG_HOME/autostart/$autostart"
for _ in $(seq 1 600); do [ -f "$login" ] && [ -f "$XDG_CONFIG_HOME/group.com.qvr.Morrowdial/settings.json" ] && break; sleep 0.1; done
kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true; pids=()
[ -f "$login" ] || { cat "$work/morrowdial.log" >&2; fail "the main program wrote no login entry for the widgets into $XDG_CONFIG_HOME/autostart"; }
desktop-file-validate "$login" || fail "the user's widget login entry does not validate"
mapfile -t argv < <(exec_args "$login")
[ "${argv[*]}" = "$prefix/bin/morrowdial-widgets --autostart" ] || fail "the user's widget login entry runs ${argv[*]}"
# Started as the desktop starts it: the widgets come up and stay.
"${argv[@]}" >"$work/widgets.log" 2>&1 &
pids+=($!)
placements="$XDG_CONFIG_HOME/com.qvr.Morrowdial.Widgets/placements.json"
for _ in $(seq 1 300); do [ -f "$placements" ] && break; sleep 0.1; done
[ -f "$placements" ] || { cat "$work/widgets.log" >&2; fail "the login start placed no widgets"; }
kill -0 "${pids[0]}" 2>/dev/null || fail "the widget program ended after its login start"
kill "${pids[0]}"; status=0; wait "${pids[0]}" || status=$?; pids=()
[ "$status" -eq 0 ] || fail "the widget program ended with status $status on SIGTERM"

# --- The package ---------------------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack failed"
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, got ${#debs[@]}"
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/morrowdial ./usr/bin/morrowdial-widgets ./usr/share/applications/com.qvr.Morrowdial.desktop \
            ./usr/share/applications/$autostart ./usr/share/icons/hicolor/scalable/apps/com.qvr.Morrowdial.svg \
            ./etc/xdg/autostart/$autostart; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done
dpkg-deb -x "$deb" "$work/unpacked"
[ "$(exec_program "$work/unpacked/etc/xdg/autostart/$autostart")" = /usr/bin/morrowdial-widgets ] \
  || fail "the package's autostart entry runs $(exec_program "$work/unpacked/etc/xdg/autostart/$autostart")"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libzstd1 libsqlite3-0 libpulse0 libxcb1 fonts-noto-cjk; do
  grep -q "$dep" <<<"$depends" || fail "package does not depend on $dep"
done
if compgen -G "/var/lib/apt/lists/*_Packages" >/dev/null; then
  apt-get install --simulate -qq "$deb" >"$work/simulate.log" 2>&1 || { cat "$work/simulate.log" >&2; fail "apt cannot resolve the package's dependencies"; }
else
  echo "apt package lists are missing; dependency resolution not checked"
fi
echo "install trees and package OK"
