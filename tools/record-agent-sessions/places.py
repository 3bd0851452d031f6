"""Where a recording's kept bytes hold a served usage.

Every file below a recording's home is searched: JSON lines and other text line by line, a
zstd file decoded first, a SQLite database value by value (its write-ahead log folded in, as
SQLite reads it), a compressed value decoded first. An agent writes a usage in a form of its own
(`usage_needle` of its module), sometimes as JSON inside a JSON string, so the needle is also
looked for with its quotes escaped once and twice.

A place is a dict: {"file": "home/...", "lines": [n, ...]} for a line file, with "decoded":
"zstd" for a compressed one, and {"file": ..., "table": t, "column": c, "rows": [rowid, ...]} for
a database (a table without rowids: rows counted from 1 in key order), with "decoded": "zstd"
for compressed values. tests/AgentUsage/RecordedSessions_test
searches the same bytes the same way and compares its places with these.
"""

import os
import shutil
import sqlite3
import tempfile

import scrub

SQLITE_MAGIC = b"SQLite format 3\0"


def _escaped(needle):
    return needle.replace(b"\\", b"\\\\").replace(b'"', b'\\"')


def variants(needle):
    once = _escaped(needle)
    return [needle, once, _escaped(once)]


def _holds(data, needles):
    return any(n in data for n in needles)


def kept_files(folder):
    """The files below the recording's home/, relative to the recording, in name order; a
    database's write-ahead log and shared memory go with the database."""
    home = os.path.join(folder, "home")
    found = []
    for base, _, names in os.walk(home):
        for name in names:
            rel = os.path.relpath(os.path.join(base, name), folder)
            if rel.endswith(("-wal", "-shm")) and os.path.exists(
                    os.path.join(folder, rel[:-4])):
                continue
            found.append(rel)
    return sorted(found)


class Pieces:
    """The decoded values of a recording, read once: (place without position, position, bytes)."""

    def __init__(self, folder):
        self.items = []
        for rel in kept_files(folder):
            path = os.path.join(folder, rel)
            with open(path, "rb") as f:
                data = f.read()
            if data.startswith(SQLITE_MAGIC):
                self._database(rel, path)
            elif data.startswith(scrub.ZSTD_MAGIC):
                self._lines({"file": rel, "decoded": "zstd"}, scrub.zstd_decompress(data))
            else:
                self._lines({"file": rel}, data)

    def _lines(self, place, data):
        for number, line in enumerate(data.split(b"\n"), 1):
            self.items.append((place, ("lines", number), line))

    def _database(self, rel, path):
        tmp = tempfile.mkdtemp()
        try:
            copy = os.path.join(tmp, "copy.sqlite")
            for suffix in ("", "-wal"):
                if os.path.exists(path + suffix):
                    shutil.copyfile(path + suffix, copy + suffix)
            db = sqlite3.connect("file:%s?mode=ro" % copy, uri=True)
            tables = [name for name, sql in db.execute(
                "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name")
                if not (sql or "").upper().startswith("CREATE VIRTUAL TABLE")]
            for table in tables:
                quoted = table.replace('"', '""')
                try:
                    cursor = db.execute('SELECT rowid, * FROM "%s"' % quoted)
                    rows = ((row[0], row[1:]) for row in cursor)
                    columns = [c[0] for c in cursor.description][1:]
                except sqlite3.OperationalError:
                    # A table without rowids (a full-text index's): its rows counted from 1
                    # in key order.
                    cursor = db.execute('SELECT * FROM "%s"' % quoted)
                    rows = enumerate(cursor, 1)
                    columns = [c[0] for c in cursor.description]
                for rowid, values in rows:
                    for column, value in zip(columns, values):
                        if isinstance(value, str):
                            value = value.encode()
                        if not isinstance(value, bytes):
                            continue
                        place = {"file": rel, "table": table, "column": column}
                        if value.startswith(scrub.ZSTD_MAGIC):
                            place = dict(place, decoded="zstd")
                            value = scrub.zstd_decompress(value)
                        self.items.append((place, ("rows", rowid), value))
            db.close()
        finally:
            shutil.rmtree(tmp)

    def find(self, needle):
        """The places that hold the needle, each with the positions in ascending order."""
        needles = variants(needle)
        found = {}
        for place, (kind, position), data in self.items:
            if _holds(data, needles):
                key = tuple(sorted(place.items()))
                found.setdefault(key, (place, kind, []))[2].append(position)
        places = []
        for place, kind, positions in found.values():
            places.append(dict(place, **{kind: sorted(set(positions))}))
        places.sort(key=lambda p: (p["file"], p.get("table", ""), p.get("column", ""),
                                   "decoded" in p))
        return places


def annotate(served, pieces, mod):
    """Sets each request's places, whether the files hold it ("inFiles"), whether a reader
    counts it ("counted", with "why" when not), and the tokens the files must count."""
    for request in served["requests"]:
        places = pieces.find(mod.usage_needle(request))
        request["inFiles"] = bool(places)
        request["places"] = places
        reasons = [mod.uncounted(place) for place in places]
        request["counted"] = any(reason is None for reason in reasons)
        request.pop("why", None)
        if not request["counted"]:
            reasons = list(dict.fromkeys(reasons))
            request["why"] = "; ".join(reasons) if reasons else "written in no kept file"
    served["tokens"] = sum(r["total"] for r in served["requests"] if r["counted"])
    return served
