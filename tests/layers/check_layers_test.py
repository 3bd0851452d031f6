#!/usr/bin/env python3
"""The layer check catches what it is there to catch, on small planted trees."""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

CASES = [
    # (name, files {path: text}, expected to fail, words the report must hold)
    ("clean tree", {
        "Morrowdial/Core/A.h": '#include "Platform/P.h"\n',
        "Morrowdial/Platform/P.h": "",
        "Morrowdial/Store/S.cpp": '#include "Core/A.h"\n#include "Samplers/X.h"\n#include "S.h"\n',
        "Morrowdial/Store/S.h": "",
        "Morrowdial/Samplers/X.h": "",
        "Morrowdial/MorrowdialApp.cpp": '#include "MenuBar/M.h"\n#include "Settings/T.h"\n',
        "Morrowdial/MenuBar/M.h": '#include "UI/U.h"\n',
        "Morrowdial/Settings/T.h": "#include <QWidget>\n",
        "Morrowdial/UI/U.h": "",
    }, False, []),
    ("core reaches up into the store", {
        "Morrowdial/Core/A.h": '#include "Store/S.h"\n',
        "Morrowdial/Store/S.h": "",
    }, True, ["Morrowdial/Core/A.h:1", "Store/S.h"]),
    ("a card reaches into a window", {
        "Morrowdial/SectionView/Card.cpp": '\n\n#include "MenuBar/M.h"\n',
        "Morrowdial/MenuBar/M.h": "",
    }, True, ["Morrowdial/SectionView/Card.cpp:3"]),
    ("one window reaches into another", {
        "Morrowdial/Settings/T.cpp": '#include "MenuBar/M.h"\n',
        "Morrowdial/MenuBar/M.h": "",
    }, True, ["Settings", "MenuBar"]),
    ("the screen-time engine reaches into its page", {
        "Morrowdial/ScreenTimeMonitor/E.cpp": '#include "ScreenTimeMonitor/Page/P.h"\n',
        "Morrowdial/ScreenTimeMonitor/Page/P.h": '#include "ScreenTimeMonitor/E.h"\n',
        "Morrowdial/ScreenTimeMonitor/E.h": "",
    }, True, ["Morrowdial/ScreenTimeMonitor/E.cpp:1"]),
    ("a window includes the application", {
        "Morrowdial/Dashboard/D.cpp": '#include "MorrowdialApp.h"\n',
        "Morrowdial/MorrowdialApp.h": "",
    }, True, ["Morrowdial/Dashboard/D.cpp:1"]),
    ("the widget program includes the main program", {
        "widget_extension/W.cpp": '#include "Core/A.h"\n',
        "Morrowdial/Core/A.h": "",
    }, True, ["widget_extension/W.cpp:1"]),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def main():
    failures = 0
    for name, files, should_fail, words in CASES:
        code, report = run(files)
        ok = (code != 0) == should_fail and all(w in report for w in words)
        if not ok:
            failures += 1
            print(f"FAIL {name}: exit {code}, report:\n{report}")
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
