#!/usr/bin/env bash
# Installs the build into temporary prefixes and checks the installed trees: the package's (/usr)
# and a home-prefix install (a prefix with a space), whose widgets must come up at login from the
# entry the main program writes into the user's autostart folder. Then builds the Debian package
# and checks its contents, lintian's verdict and that apt can resolve its dependencies. Nothing is
# installed into the machine itself.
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
# An entry's TryExec: a plain path, only the string escapes apply (none in these paths).
try_exec() { sed -n 's/^TryExec=//p' "$1"; }
# desktop-file-validate says nothing about an entry it fully accepts (hints included).
validate() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) && [ -z "$out" ] || fail "desktop entry $1 does not validate: $out"
}
autostart=com.qvr.Morrowdial.Widgets.desktop
main_entry=com.qvr.Morrowdial.desktop
# An install writes nothing into the build tree, which the one who installs may be unable to write
# (CMake's own install_manifest.txt aside).
stamp="$work/before-install"
touch "$stamp"

# --- The package's tree (/usr) -----------------------------------------------------------------
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"
# The entries written at install time are listed in the manifest, as every installed file is.
for path in /usr/share/applications/$main_entry /usr/share/applications/$autostart /etc/xdg/autostart/$autostart; do
  grep -qxF "$path" "$build/install_manifest.txt" || fail "$path is not in the install manifest"
done
for program in morrowdial morrowdial-widgets; do
  [ -x "$root/bin/$program" ] || fail "missing program bin/$program"
done
shopt -s nullglob
# Desktops read login entries for every account from $XDG_CONFIG_DIRS/autostart, /etc/xdg/autostart.
entry="$work/root/etc/xdg/autostart/$autostart"
[ -f "$entry" ] || fail "widget autostart entry not installed in /etc/xdg/autostart"
[ "$(exec_args "$entry" | tr '\n' ' ')" = "/usr/bin/morrowdial-widgets --autostart " ] \
  || fail "installed autostart runs $(exec_args "$entry" | tr '\n' ' ')"
# A conffile stays after the package is removed (not purged): then it must start nothing.
[ "$(try_exec "$entry")" = /usr/bin/morrowdial-widgets ] || fail "installed autostart tries $(try_exec "$entry")"
menu="$root/share/applications/$main_entry"
[ "$(exec_args "$menu" | tr '\n' ' ')" = "/usr/bin/morrowdial " ] || fail "main menu entry runs $(exec_args "$menu")"
[ "$(try_exec "$menu")" = /usr/bin/morrowdial ] || fail "main menu entry tries $(try_exec "$menu")"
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
validate "$entry"
[ "$(exec_program "$entry")" -ef "$build/widget_extension/morrowdial-widgets" ] \
  || fail "build-tree autostart runs $(exec_program "$entry"), not the build tree's program"

entries=("$root"/share/applications/*.desktop "$work"/root/etc/xdg/autostart/*.desktop)
[ ${#entries[@]} -ge 3 ] || fail "desktop entries missing: ${entries[*]}"
for entry in "${entries[@]}"; do
  validate "$entry"
  icon=$(sed -n 's/^Icon=//p' "$entry" | head -n1)
  if [ -n "$icon" ]; then
    [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon of $entry not installed"
  fi
done
# The copyright file names the program's licence and the notices of what is compiled in: the
# icon set and the code generated from the Wayland protocols.
copyright="$root/share/doc/morrowdial/copyright"
[ -f "$copyright" ] || fail "no copyright file"
for notice in "MIT licence" "Paweł Kuna" "Ilia Bozhinov" "Purism SPC" "Simon Ser" "LGPL-2.1+" "/usr/share/common-licenses/LGPL-2.1"; do
  grep -qF "$notice" "$copyright" || fail "the copyright file lacks $notice"
done
# Compressed with gzip -9n: no file name and no time stamp in the header (flags and mtime zero).
for doc in doc/morrowdial/changelog man/man1/morrowdial.1 man/man1/morrowdial-widgets.1; do
  file="$root/share/$doc.gz"
  gzip -t "$file" 2>/dev/null || fail "$doc.gz is missing or not gzip"
  [ "$(od -An -tx1 -j3 -N5 "$file" | tr -d ' ')" = 0000000000 ] || fail "$doc.gz carries a name or a time stamp"
done
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$(gzip -dc "$root/share/doc/morrowdial/changelog.gz" | head -n1)" = "morrowdial ($version) unstable; urgency=medium" ] \
  || fail "the changelog's latest entry is not version $version"

# --- A home-prefix install, as the README gives it, for a user whose home has a space ------------
user_home="$work/li lei"
prefix="$user_home/.local"
mkdir -p "$user_home"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ ! -e "$prefix/etc/xdg/autostart/$autostart" ] || fail "a login entry below the prefix, where no desktop reads it"
menu="$prefix/share/applications/$autostart"
validate "$menu"
[ "$(exec_program "$menu")" = "$prefix/bin/morrowdial-widgets" ] || fail "home-prefix menu entry runs $(exec_program "$menu")"
# The desktop knows no bin folder below a home prefix: the entry names the program in full.
main_menu="$prefix/share/applications/$main_entry"
validate "$main_menu"
[ "$(exec_program "$main_menu")" = "$prefix/bin/morrowdial" ] || fail "home-prefix main entry runs $(exec_program "$main_menu")"
[ "$(try_exec "$main_menu")" = "$prefix/bin/morrowdial" ] || fail "home-prefix main entry tries $(try_exec "$main_menu")"
written=$(find "$build" -mindepth 1 -newer "$stamp" ! -name 'install_manifest*.txt')
[ -z "$written" ] || fail "the install wrote into the build tree: $written"

# The user runs Morrowdial once; from then on the desktop starts the widgets at login from the
# user's own autostart folder. A desktop of its own: no bus, no display, no system entries.
export HOME="$user_home" XDG_CONFIG_HOME="$user_home/.config" XDG_DATA_HOME="$user_home/.local/share" \
  XDG_CACHE_HOME="$user_home/.cache" XDG_CONFIG_DIRS="$work/etc-xdg" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_DIRS"; chmod 700 "$XDG_RUNTIME_DIR"
suite="$XDG_CONFIG_HOME/group.com.qvr.Morrowdial/settings.json"
# Starts Morrowdial as the application menu does, from its entry's Exec line with a PATH that
# does not hold the prefix, and stops it once it has written a record.
run_from_menu() {
  local started=$work/started
  touch "$started"
  mapfile -t menu_argv < <(exec_args "$main_menu")
  PATH=/usr/bin:/bin "${menu_argv[@]}" >"$work/morrowdial.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 600); do [ "$suite" -nt "$started" ] && break; sleep 0.1; done
  kill "${pids[0]}"; wait "${pids[0]}" 2>/dev/null || true; pids=()
  [ "$suite" -nt "$started" ] || { cat "$work/morrowdial.log" >&2; fail "Morrowdial started from its menu entry wrote no record"; }
}
run_from_menu
login="$XDG_CONFIG_HOME/autostart/$autostart"
[ -f "$login" ] || { cat "$work/morrowdial.log" >&2; fail "the main program wrote no login entry for the widgets into $XDG_CONFIG_HOME/autostart"; }
validate "$login"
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
# The desktop's "remove from autostart" deletes the entry: the next start of Morrowdial leaves it
# removed.
rm "$login"
run_from_menu
[ ! -e "$login" ] || fail "Morrowdial wrote the widgets' login entry again after the user removed it"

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
# Worked out from the binaries (libc6 is never named by hand), and the fonts by hand.
for dep in libc6 libqt6widgets6 libzstd1 libsqlite3-0 libpulse0 libxcb1 fonts-noto-cjk; do
  grep -q "$dep" <<<"$depends" || fail "package does not depend on $dep"
done
[ "$(dpkg-deb -f "$deb" Description | sed -n 2p)" != "" ] || fail "the package has no extended description"
# The login entry in /etc is a conffile: an administrator's Hidden=true survives upgrades.
dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles >"$work/conffiles" 2>/dev/null || fail "the package has no conffiles"
[ "$(cat "$work/conffiles")" = "/etc/xdg/autostart/$autostart" ] || fail "conffiles: $(cat "$work/conffiles")"
# What a Debian packager would be told, at lintian's default level: nothing.
if command -v lintian >/dev/null; then
  # (Its own complaint about running as root goes to standard error.)
  verdict=$(lintian "$deb" 2>"$work/lintian.log") || fail "lintian: $verdict $(cat "$work/lintian.log")"
  [ -z "$verdict" ] || fail "lintian: $verdict"
else
  fail "lintian is missing (scripts/install-deps.sh installs it)"
fi
if compgen -G "/var/lib/apt/lists/*_Packages" >/dev/null; then
  apt-get install --simulate -qq "$deb" >"$work/simulate.log" 2>&1 || { cat "$work/simulate.log" >&2; fail "apt cannot resolve the package's dependencies"; }
else
  echo "apt package lists are missing; dependency resolution not checked"
fi
echo "install trees and package OK"
