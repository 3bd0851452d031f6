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
for program in morrowdial; do
  [ -x "$root/bin/$program" ] || fail "missing program bin/$program"
done
if [ -f "$build/widget_extension/morrowdial-widgets" ]; then
  [ -x "$root/bin/morrowdial-widgets" ] || fail "missing program bin/morrowdial-widgets"
fi
shopt -s nullglob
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

# The package.
(cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null) || fail "cpack failed"
debs=("$work"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, got ${#debs[@]}"
deb=${debs[0]}
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/morrowdial ./usr/share/applications/com.qvr.Morrowdial.desktop \
            ./usr/share/icons/hicolor/scalable/apps/com.qvr.Morrowdial.svg; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done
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
