#!/usr/bin/env python3
"""Prints the arguments of a desktop entry's Exec line, one per line, read by the desktop-entry
rules: string escapes first, then the quoting of arguments, then %% to %. Exit status 1 when the
entry has no Exec line."""
import sys

value = None
group = None
with open(sys.argv[1], encoding="utf-8") as entry:
    for line in entry:
        line = line.rstrip("\n")
        if line.startswith("["):
            group = line
        elif group == "[Desktop Entry]" and line.startswith("Exec="):
            value = line[5:]
            break
if value is None:
    sys.exit(1)

unescaped, i = "", 0
while i < len(value):
    if value[i] == "\\" and i + 1 < len(value):
        i += 1
        unescaped += {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(value[i], value[i])
    else:
        unescaped += value[i]
    i += 1

args, current, quoted, started, i = [], "", False, False, 0
while i < len(unescaped):
    c = unescaped[i]
    if quoted:
        if c == "\\" and i + 1 < len(unescaped):
            i += 1
            current += unescaped[i]
        elif c == '"':
            quoted = False
        else:
            current += c
    elif c == '"':
        quoted = started = True
    elif c == " ":
        if started or current:
            args.append(current)
        current, started = "", False
    else:
        current += c
    i += 1
if started or current:
    args.append(current)
for arg in args:
    print(arg.replace("%%", "%"))
