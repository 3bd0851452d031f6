#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the installed tree; then builds the
# Debian package and checks its contents and that apt can resolve its dependencies. Nothing is
# installed into the machine itself.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"
for program in morrowdial morrowdial-widgets; do
  [ -x "$root/bin/$program" ] || fail "missing program bin/$program"
done
shopt -s nullglob

# The program an entry starts: the first word of Exec, unquoted.
exec_program() { sed -n 's/^Exec=//p' "$1" | head -n1 | sed -E 's/^"([^"]*)".*/\1/; t; s/ .*//'; }
autostart=com.qvr.Morrowdial.Widgets.desktop
# Installed: the widget program starts at login from where it was installed. A /usr install puts
# the entry where desktops look for it; another prefix keeps it below the prefix.
entry="$work/root/etc/xdg/autostart/$autostart"
[ -f "$entry" ] || fail "widget autostart entry not installed in /etc/xdg/autostart"
[ "$(exec_program "$entry")" = /usr/bin/morrowdial-widgets ] || fail "installed autostart runs $(exec_program "$entry")"
grep -q -- '--autostart' "$entry" || fail "installed autostart entry lacks --autostart"
DESTDIR="$work/opt" cmake --install "$build" --prefix /opt/morrowdial >/dev/null
entry="$work/opt/opt/morrowdial/etc/xdg/autostart/$autostart"
[ -f "$entry" ] || fail "widget autostart entry not installed below the prefix /opt/morrowdial"
[ "$(exec_program "$entry")" = /opt/morrowdial/bin/morrowdial-widgets ] || fail "autostart below /opt runs $(exec_program "$entry")"
[ -x "$work/opt$(exec_program "$entry")" ] || fail "autostart below /opt names a program that was not installed"
# Build tree: the entry starts the build tree's own program.
entry="$build/widget_extension/autostart/$autostart"
[ -f "$entry" ] || fail "no widget autostart entry in the build tree"
desktop-file-validate "$entry" || fail "build-tree autostart entry does not validate"
[ "$(exec_program "$entry")" -ef "$build/widget_extension/morrowdial-widgets" ] \
  || fail "build-tree autostart runs $(exec_program "$entry"), not the build tree's program"

entries=("$root"/share/applications/*.desktop "$root"/etc/xdg/autostart/*.desktop "$work"/root/etc/xdg/autostart/*.desktop)
[ ${#entries[@]} -ge 1 ] || fail "no desktop entries installed"
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry" || fail "desktop entry does not validate: $entry"
  icon=$(sed -n 's/^Icon=//p' "$entry" | head -n1)
  if [ -n "$icon" ]; then
    [ -f "$root/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon of $entry not installed"
  fi
done
qms=("$root"/share/morrowdial/translations/*.qm)
[ ${#qms[@]} -ge 1 ] || fail "no compiled translations installed"
[ -f "$root/share/doc/morrowdial/LICENSE.icons" ] || fail "icon licence not installed"
[ -f "$root/share/doc/morrowdial/LICENSE.wlr-protocols" ] || fail "protocol notices not installed"

# The package.
(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack failed"
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, got ${#debs[@]}"
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/morrowdial ./usr/bin/morrowdial-widgets ./usr/share/applications/com.qvr.Morrowdial.desktop \
            ./usr/share/icons/hicolor/scalable/apps/com.qvr.Morrowdial.svg ./etc/xdg/autostart/$autostart; do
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
echo "install tree and package OK"
