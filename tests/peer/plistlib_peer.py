#!/usr/bin/env python3
"""The property-list peer of the tests and the fuzz targets: Python's own plistlib, which shares
no code with the device, says what a settings file holds and whether a rewrite kept it.

  plistlib_peer.py write xml|binary OUT < EXPR     writes the dictionary that EXPR gives
  plistlib_peer.py check BEFORE AFTER < CHANGES    exit 0 when AFTER is BEFORE plus CHANGES
  plistlib_peer.py serve                           the same check, framed on stdin and stdout

EXPR and CHANGES are Python expressions (datetime, math, UID and nested() are at hand). A rewrite of a file
that the device refuses (beyond its bounds, or holding what no settings file may) holds CHANGES
alone. For `serve`, each request is three parts, each a 4-byte big-endian length and its bytes
(BEFORE, AFTER, CHANGES); each answer is one line: "ok", "skip" (plistlib reads no dictionary in
BEFORE) or "problem: ...".
"""
import datetime
import io
import math
import plistlib
import struct
import sys
from plistlib import UID

MAX_FILE_BYTES = 4 << 20
MAX_DEPTH = 256
MAX_NODES = 1_000_000
MAX_CONTENT_BYTES = 4 * MAX_FILE_BYTES
MAX_EXPANSION = 16  # values and keys per object of a binary file


def nested(levels, kind):
    """`levels` arrays, or dictionaries under the key "k", one in another; the innermost array is
    empty and the innermost dictionary holds "k": 1."""
    value = [] if kind == "array" else {"k": 1}
    for _ in range(levels - 1):
        value = [value] if kind == "array" else {"k": value}
    return value


def evaluated(text):
    return eval(text, {"datetime": datetime, "math": math, "UID": UID, "nan": math.nan,
                       "inf": math.inf, "nested": nested})


def same(a, b):
    """Equal in value and in type: True is no 1, 1 is no 1.0, -0.0 is no 0.0, NaN is NaN."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    return a == b


class Bounds:
    """What the device holds of a file: string keys, no null, 64-bit integers, and the bounds;
    a value shared by reference counts each time it is reached (memoized, so a shared graph
    costs no more to measure than to read)."""

    def __init__(self):
        self.measured = {}

    def measure(self, value):
        """(height, nodes, content bytes) of a value, or None for one the device cannot hold."""
        key = id(value)
        if key in self.measured:
            return self.measured[key]
        result = self._measure(value)
        if isinstance(value, (dict, list)):
            self.measured[key] = result
        return result

    def _measure(self, value):
        if value is None:
            return None
        if isinstance(value, bool) or isinstance(value, (float, datetime.datetime)):
            return (0, 1, 0)
        if isinstance(value, int):
            return (0, 1, 0) if -(1 << 63) <= value < (1 << 64) else None
        if isinstance(value, UID):
            return (0, 1, 0) if value.data < (1 << 64) else None
        if isinstance(value, str):
            return (0, 1, len(value.encode("utf-8", "surrogatepass")))
        if isinstance(value, bytes):
            return (0, 1, len(value))
        children = list(value.values()) if isinstance(value, dict) else value
        height, nodes, content = 0, 1, 0
        if isinstance(value, dict):
            for k in value:
                if not isinstance(k, str):
                    return None
                nodes += 1
                content += len(k.encode("utf-8", "surrogatepass"))
        for child in children:
            measured = self.measure(child)
            if measured is None:
                return None
            height = max(height, measured[0] + 1)
            nodes += measured[1]
            content += measured[2]
        return (height, nodes, content)


def device_holds(data, value):
    if len(data) > MAX_FILE_BYTES:
        return False
    try:
        measured = Bounds().measure(value)
    except RecursionError:  # far deeper than the device reads
        return False
    objects = struct.unpack(">Q", data[-24:-16])[0] if data.startswith(b"bplist00") else None
    return measured is not None and measured[0] <= MAX_DEPTH and measured[1] <= MAX_NODES \
        and measured[2] <= MAX_CONTENT_BYTES \
        and (objects is None or measured[1] <= MAX_EXPANSION * objects)


class WholeReads(io.BytesIO):
    """A binary file that ends where plistlib would read past it: plistlib takes a short read as
    a shorter value, which a reader of the format refuses."""

    def read(self, size=-1):
        chunk = super().read(size)
        if size is not None and 0 <= size != len(chunk):
            raise EOFError("read past the end")
        return chunk


def loaded(data):
    try:
        if data.startswith(b"bplist00"):
            value = plistlib.load(WholeReads(data), fmt=plistlib.FMT_BINARY)
        else:
            value = plistlib.loads(data)
    except Exception:
        return None
    return value if isinstance(value, dict) else None


def problem(before, after, changes):
    """None when AFTER is the rewrite of BEFORE with CHANGES, else what is wrong; 'skip' when
    plistlib reads no dictionary in BEFORE."""
    original = loaded(before)
    if original is None:
        return "skip"
    written = loaded(after)
    if written is None:
        return "plistlib reads no dictionary in the rewritten file"
    expected = dict(original) if device_holds(before, original) else {}
    expected.update(changes)
    for key in expected:
        if key not in written:
            return "the entry %r was lost" % key
        if not same(expected[key], written[key]):
            return "the entry %r is %r, not %r" % (key, written[key], expected[key])
    for key in written:
        if key not in expected:
            return "the entry %r was added" % key
    return None


def read_part(stream):
    header = stream.read(4)
    if len(header) < 4:
        return None
    (length,) = struct.unpack(">I", header)
    return stream.read(length)


def serve():
    stdin, stdout = sys.stdin.buffer, sys.stdout
    while True:
        before = read_part(stdin)
        if before is None:
            return
        after, changes = read_part(stdin), read_part(stdin)
        try:
            found = problem(before, after, evaluated(changes.decode()))
        except RecursionError:  # nesting deeper than Python's stack, far beyond the device's
            found = "skip"
        stdout.write("ok\n" if found is None else ("skip\n" if found == "skip" else "problem: " + found.replace("\n", " ") + "\n"))
        stdout.flush()


def main(args):
    if args[:1] == ["write"] and len(args) == 3:
        form = plistlib.FMT_XML if args[1] == "xml" else plistlib.FMT_BINARY
        with open(args[2], "wb") as out:
            out.write(plistlib.dumps(evaluated(sys.stdin.read()), fmt=form, sort_keys=False))
        return 0
    if args[:1] == ["check"] and len(args) == 3:
        with open(args[1], "rb") as a, open(args[2], "rb") as b:
            found = problem(a.read(), b.read(), evaluated(sys.stdin.read()))
        if found is not None:
            print(found)
        return 0 if found is None else 1
    if args == ["serve"]:
        serve()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
