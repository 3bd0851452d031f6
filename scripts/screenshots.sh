#!/usr/bin/env bash
# Writes pictures of every window and page (dashboard pages, settings pages, the tray popover and
# the desktop widgets) in both languages, the program's windows in both appearances too, for people
# to look at. Not part of the test suite: nothing here is checked.
#
# Usage: scripts/screenshots.sh [--scale 1|2] [OUTPUT_FOLDER]
#   (default: scale 1 into <build>/screenshots; scale 2 into <build>/screenshots-2x)
# Builds what it needs in the test build (MORROWDIAL_TEST_BUILD_DIR, default build-test) and runs
# it under Xvfb with a private home and buses, as the tests run. At scale 2 the program's windows
# are drawn as on a high-density screen (QT_SCALE_FACTOR=2) on a screen twice as large, so that
# they keep the room they have at scale 1; the pictures (the desktop widgets' too) have twice the
# pixels each way.
set -euo pipefail
cd "$(dirname "$0")/.."

scale=1
if [ "${1:-}" = --scale ]; then
  scale=${2:-}
  shift 2 || { echo "usage: $0 [--scale 1|2] [OUTPUT_FOLDER]" >&2; exit 2; }
fi
case "$scale" in
  1|2) ;;
  *) echo "scale must be 1 or 2, not '$scale'" >&2; exit 2 ;;
esac

build=${MORROWDIAL_TEST_BUILD_DIR:-build-test}
default_out=$build/screenshots
[ "$scale" = 2 ] && default_out=$build/screenshots-2x
out=$(realpath -m "${1:-$default_out}")
mkdir -p "$out"

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORROWDIAL_TESTS=ON
fi
cmake --build "$build" --parallel "${MORROWDIAL_BUILD_PARALLEL:-4}" --target morrowdial-screenshots morrowdial-widgets

# A sanitizer build reports the leaks of a program that simply ends; they are not the point here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
tools=$(realpath "$build/tools/morrowdial-screenshots")
widgets=$(realpath "$build/widget_extension/morrowdial-widgets")

# The widget program reads its language from the group suite, where Morrowdial mirrors the
# chosen one: this sets it there the same way, keeping the suite's other values.
read -r -d '' set_widget_language <<'PY' || true
import json, os, sys
path, language = sys.argv[1], sys.argv[2]
values = {}
if os.path.exists(path):
    with open(path, encoding="utf-8") as f:
        values = json.load(f)
values["settings.appLanguage"] = language
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path + ".new", "w", encoding="utf-8") as f:
    json.dump(values, f, ensure_ascii=False, indent=4)
os.replace(path + ".new", path)
PY

bash scripts/with-test-services.sh bash -c '
  set -euo pipefail
  out=$1 tools=$2 widgets=$3 set_widget_language=$4 scale=$5
  export QT_QPA_PLATFORM=xcb
  if [ "$scale" != 1 ]; then
    # A screen of the test size times the scale, all of it for this run; stopped at the end.
    xvfb_pid=
    for n in $(seq 141 190); do
      [ -e "/tmp/.X${n}-lock" ] && continue
      Xvfb ":$n" -screen 0 "$((1280 * scale))x$((800 * scale))x24" -nolisten tcp -noreset >/dev/null 2>&1 &
      xvfb_pid=$!
      for _ in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X${n}" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
      if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X${n}" ]; then
        export DISPLAY=":$n"
        break
      fi
      wait "$xvfb_pid" 2>/dev/null || true
      xvfb_pid=
    done
    [ -n "$xvfb_pid" ] || { echo "no X server at scale $scale" >&2; exit 1; }
    trap "kill $xvfb_pid 2>/dev/null || true; wait $xvfb_pid 2>/dev/null || true" EXIT
    export QT_SCALE_FACTOR=$scale
  fi
  "$tools" "$out"
  # The desktop widgets render themselves, in each language; their appearance follows the desktop.
  # Their --render draws at the pixel ratio of the screen, so at scale 2 these have twice the pixels too.
  suite="$XDG_CONFIG_HOME/group.com.qvr.Morrowdial/settings.json"
  for language in zh-Hans en; do
    python3 -c "$set_widget_language" "$suite" "$language"
    for kind in Morrowdial.SystemVitals Morrowdial.AgentTokens; do
      for family in small medium large; do
        [ "$kind" = Morrowdial.AgentTokens ] && [ "$family" = large ] && continue
        "$widgets" --render "$kind" --family "$family" --preview \
          --out "$out/widget-${kind#Morrowdial.}-$family-$language.png"
      done
    done
  done
' screenshots "$out" "$tools" "$widgets" "$set_widget_language" "$scale"

echo "pictures in $out"
