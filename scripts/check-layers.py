#!/usr/bin/env python3
"""Fails when a source file includes a folder of a higher layer.

The layers, lowest first (DESIGN.md): Platform, Core, the engines (Samplers, QuickStatus,
AgentUsage, the archive decoder, the screen-time engine), Store, the UI kit (UI, SectionView,
QuickStatusView), the windows (MenuBar, Dashboard, the screen-time page, Settings), main.
A file may include its own layer and those below. A window reaches another window only through
what main hands it, so a window folder never includes another window folder. The widget program
links no library of the main program and includes none of its folders.

Usage: check-layers.py [source root]   (default: the repository this script is in)
"""

import os
import re
import sys

LAYERS = {
    "Platform": 0,
    "Core": 1,
    "Samplers": 2,
    "QuickStatus": 2,
    "AgentUsage": 2,
    "archive_decoder": 2,
    "ScreenTimeMonitor": 2,
    "Store": 3,
    "UI": 4,
    "SectionView": 4,
    "QuickStatusView": 4,
    "MenuBar": 5,
    "Dashboard": 5,
    "ScreenTimeMonitor/Page": 5,
    "Settings": 5,
    "main": 6,
}
WINDOWS = LAYERS["MenuBar"]
LAYER_NAMES = ["Platform", "Core", "engines", "Store", "UI kit", "windows", "main"]

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")


def unit_of_source(relative):
    """The unit (a key of LAYERS, or 'widgets') a source file belongs to, or None."""
    parts = relative.split("/")
    if parts[0] == "archive_decoder":
        return "archive_decoder"
    if parts[0] == "widget_extension":
        return "widgets"
    if parts[0] != "Morrowdial" or len(parts) < 2:
        return None
    if len(parts) == 2:
        return "main"  # main.cpp and the application beside it
    if parts[1] == "ScreenTimeMonitor" and len(parts) > 3 and parts[2] == "Page":
        return "ScreenTimeMonitor/Page"
    return parts[1] if parts[1] in LAYERS else None


def unit_of_include(root, including_file, target):
    """The unit an include names, or None for a header of a library or of the same folder."""
    here = os.path.dirname(including_file)
    if os.path.exists(os.path.join(root, here, target)):
        return unit_of_source(os.path.normpath(os.path.join(here, target)))
    morrowdial_path = os.path.join("Morrowdial", target)
    if os.path.exists(os.path.join(root, morrowdial_path)):
        return unit_of_source(morrowdial_path)
    if os.path.exists(os.path.join(root, "archive_decoder", target)):
        return "archive_decoder"
    first = target.split("/")[0]
    if first in LAYERS:  # a folder of ours, even if the file is missing
        return unit_of_source(morrowdial_path)
    return None


def violations(root):
    found = []
    for top in ("Morrowdial", "archive_decoder", "widget_extension"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                unit = unit_of_source(path)
                if unit is None:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    target = match.group(1)
                    line = text.count("\n", 0, match.start()) + 1
                    other = unit_of_include(root, path, target)
                    if other is None or other == unit:
                        continue
                    where = f"{path}:{line}: includes \"{target}\""
                    if unit == "widgets":
                        found.append(f"{where}: the widget program includes the main program's {other}")
                    elif other == "widgets":
                        found.append(f"{where}: the main program includes the widget program")
                    elif LAYERS[other] > LAYERS[unit]:
                        found.append(f"{where}: {unit} ({LAYER_NAMES[LAYERS[unit]]}) reaches up into "
                                     f"{other} ({LAYER_NAMES[LAYERS[other]]})")
                    elif LAYERS[unit] == WINDOWS and LAYERS[other] == WINDOWS:
                        found.append(f"{where}: the window {unit} reaches into the window {other}; "
                                     "hand it what it needs from main")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = violations(root)
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
