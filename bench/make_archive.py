#!/usr/bin/env python3
"""Writes a screen-time archive of the last 30 days for the benchmark scripts.

    make_archive.py PATH SPANS [TAIL_PERCENT]

SPANS spans of 40 applications spread over the last 29.5 days up to ten minutes ago, recording
switched on; with 400,000 spans the file is about 46 MB. The file is private (0600).

With TAIL_PERCENT, that share of the spans (the newest) lies in the tail beside the archive
(PATH.tail), as a run whose saves never ended leaves it: it names the archive's last span, which
it holds too.
"""
import json
import os
import random
import sys
import time

path, count = sys.argv[1], int(sys.argv[2])
now = time.time() - 978307200  # seconds since 2001-01-01, the archive's instants
start = now - 29.5 * 86400
step = (now - 600 - start) / max(count, 1)
rnd = random.Random(7)
spans = []
for i in range(count):
    a = rnd.randrange(40)
    at = start + i * step
    spans.append({"start": at, "end": at + min(step * 0.8, 5 + rnd.randrange(56)),
                  "app": {"id": "org.example.Application%d" % a, "name": "Application %d" % a}})
in_tail = count * int(sys.argv[3]) // 100 if len(sys.argv) > 3 else 0
stored = spans[:count - in_tail]


def write(name, document):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        json.dump(document, f, separators=(",", ":"))


write(path, {"version": 1, "startedAt": start - 1, "enabled": True, "spans": stored})
if in_tail:
    # Members in the order the program writes them: "from" after "version", the spans last.
    tail = {"version": 1}
    if stored:
        tail["from"] = stored[-1]["start"]
    tail.update({"startedAt": start - 1, "enabled": True, "spans": spans[len(stored) - 1 if stored else 0:]})
    write(path + ".tail", tail)
