"""Same-length scrubbing of what the agents wrote, so that every byte offset still holds.

Long JSON string values (the agents' built-in instructions, environment descriptions, tool
outputs) become filler of the same raw byte length; the scratch folders of a recording become
paths of the same length under /home/user. Ids, timestamps, numbers and structure stay as
written.
"""

import hashlib
import json
import re
import subprocess

LONG = 100  # raw bytes from which any string value is replaced
PROSE = 24  # raw bytes from which a string value with white space in it is replaced
FILLER = b"x"


def same_length_path(path, target=b"/home/user"):
    if len(path) < len(target):
        raise ValueError("scratch path shorter than its stand-in: %r" % path)
    return target + b"_" * (len(path) - len(target))


def path_pairs(paths):
    """Replacement pairs for each scratch path, in its plain and dash-encoded form (the latter
    is how some agents name a project's folder after its working directory)."""
    pairs = []
    for path, target in paths:
        path, target = path.encode(), target.encode()
        stand_in = same_length_path(path, target)
        pairs.append((path, stand_in))
        pairs.append((path.lstrip(b"/"), stand_in.lstrip(b"/")))
        pairs.append((re.sub(rb"[^A-Za-z0-9]", b"-", path),
                      re.sub(rb"[^A-Za-z0-9]", b"-", stand_in)))
        pairs.append((path.replace(b"/", b"-"), stand_in.replace(b"/", b"-")))
    # Longest first, so that a folder inside another is replaced whole.
    pairs = list(dict.fromkeys(pairs))
    pairs.sort(key=lambda pair: -len(pair[0]))
    return pairs


def replace_paths(data, pairs):
    for old, new in pairs:
        data = data.replace(old, new)
    return data


def _string_end(line, start):
    """Index just past the closing quote of the string literal opening at `start`."""
    i = start + 1
    while i < len(line):
        c = line[i]
        if c == 0x5C:  # backslash
            i += 2
            continue
        if c == 0x22:
            return i + 1
        i += 1
    raise ValueError("unterminated string")


def scrub_json_text(text, keep=()):
    """Replaces the content of every long string value in one JSON text by filler: prose from
    PROSE bytes on, anything from LONG bytes on. Identifiers, timestamps and paths are short or
    have no white space, and stay.

    `keep`: texts that stay whatever their length (our own prompts and the server's answers)."""
    out = bytearray()
    i = 0
    prev = None  # last significant byte before a string
    while i < len(text):
        c = text[i]
        if c == 0x22:
            end = _string_end(text, i)
            literal = text[i:end]
            j = end
            while j < len(text) and text[j] in b" \t\r\n":
                j += 1
            is_key = j < len(text) and text[j] == 0x3A and prev in (0x7B, 0x2C)
            content = literal[1:-1]
            if not is_key and _replaced(content, keep):
                literal = b'"' + FILLER * len(content) + b'"'
            out += literal
            prev = 0x22
            i = end
            continue
        if c not in b" \t\r\n":
            prev = c
        out.append(c)
        i += 1
    return bytes(out)


def _replaced(content, keep):
    if len(content) < PROSE:
        return False
    if len(content) < LONG and not any(c in content for c in (b" ", b"\\n", b"\\t")):
        return False
    return json.loads(b'"' + content + b'"') not in keep


def scrub_json_lines(data, keep=()):
    lines = data.split(b"\n")
    out = []
    for line in lines:
        if line.strip():
            scrubbed = scrub_json_text(line, keep)
            json.loads(scrubbed)  # still valid
            assert len(scrubbed) == len(line)
            out.append(scrubbed)
        else:
            out.append(line)
    return b"\n".join(out)


def scrub_text_value(value, keep=(), pairs=()):
    """One text value of a database, of the same UTF-8 byte length: scratch paths replaced, a
    JSON text scrubbed as above, any other text when it is prose (names, ids, digests and paths
    in a column of their own stay, however long)."""
    data = replace_paths(value.encode(), pairs)
    if data[:1] in (b"{", b"["):
        try:
            json.loads(data)
        except ValueError:
            pass
        else:
            scrubbed = scrub_json_text(data, keep)
            json.loads(scrubbed)  # still valid
            return scrubbed.decode()
    text = data.decode()
    if len(data) >= PROSE and any(c.isspace() for c in text) and text not in keep:
        return (FILLER * len(data)).decode()
    return text


ZSTD_MAGIC = b"\x28\xb5\x2f\xfd"


def zstd_decompress(data):
    return subprocess.run(["zstd", "-q", "-d", "-c"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def zstd_compress(data):
    return subprocess.run(["zstd", "-q", "-c", "-3"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def sha256(data):
    return hashlib.sha256(data).hexdigest()
