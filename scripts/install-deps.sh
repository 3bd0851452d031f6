#!/usr/bin/env bash
# Installs every Debian package Morrowdial needs to build, run and test.
# Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache clang libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-qpa-plugins
  libqt6svg6 libqt6network6 libqt6dbus6 qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev libzstd-dev libsqlite3-dev libssl-dev
  libpulse-dev libxcb1-dev libxcb-screensaver0-dev libxcb-dpms0-dev libxcb-damage0-dev libxcb-xfixes0-dev libx11-dev libxtst-dev
  libwayland-dev wayland-protocols plasma-wayland-protocols
  xvfb xauth x11-utils imagemagick trayer xdotool
  sway kwin-wayland mutter util-linux  # headless compositors for the Wayland tests
  dbus-daemon dbus-x11 pulseaudio pulseaudio-utils fonts-noto-cjk fonts-dejavu-core tzdata
  desktop-file-utils dpkg-dev lintian zstd sqlite3 python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
