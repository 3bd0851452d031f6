#!/usr/bin/env bash
# Writes pictures of every window and page (dashboard pages, settings pages, the tray popover and
# the desktop widgets) in both languages, the program's windows in both appearances too, for people
# to look at. Not part of the test suite: nothing here is checked.
#
# Usage: scripts/screenshots.sh [OUTPUT_FOLDER]   (default: <build>/screenshots)
# Builds what it needs in the test build (MORROWDIAL_TEST_BUILD_DIR, default build-test) and runs
# it under Xvfb with a private home and buses, as the tests run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MORROWDIAL_TEST_BUILD_DIR:-build-test}
out=$(realpath -m "${1:-$build/screenshots}")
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
  out=$1 tools=$2 widgets=$3 set_widget_language=$4
  export QT_QPA_PLATFORM=xcb
  "$tools" "$out"
  # The desktop widgets render themselves, in each language; their appearance follows the desktop.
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
' screenshots "$out" "$tools" "$widgets" "$set_widget_language"

echo "pictures in $out"
