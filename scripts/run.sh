#!/usr/bin/env bash
# Builds Morrowdial (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${MORROWDIAL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORROWDIAL_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"

# Tray icons and popups need X11; under Wayland the programs run through XWayland.
if [ -n "${DISPLAY:-}" ]; then export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}; fi
exec "$build/Morrowdial/morrowdial" "$@"
