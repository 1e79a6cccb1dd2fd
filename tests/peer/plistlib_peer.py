#!/usr/bin/env python3
"""The property-list peer of the tests and the fuzz targets: Python's own plistlib, which shares
no code with the device, says what a settings file holds and whether a rewrite kept it.

  plistlib_peer.py write xml|binary OUT < EXPR     writes the dictionary that EXPR gives
  plistlib_peer.py check BEFORE AFTER < CHANGES    exit 0 when AFTER is BEFORE plus CHANGES
  plistlib_peer.py serve                           the same check, framed on stdin and stdout
  plistlib_peer.py random SEED COUNT FOLDER        writes COUNT random settings files, N.plist
  plistlib_peer.py unchanged FOLDER                exit 0 when each N.rewritten is N.plist

EXPR and CHANGES are Python expressions (datetime, math, UID and nested() are at hand). A rewrite of a file
that the device refuses (beyond its bounds, or holding what no settings file may) holds CHANGES
alone. For `serve`, each request is three parts, each a 4-byte big-endian length and its bytes
(BEFORE, AFTER, CHANGES); each answer is one line: "ok", "skip" (plistlib reads no dictionary in
BEFORE, or may read one of its XML integers otherwise than the device) or "problem: ...".
"""
import codecs
import datetime
import io
import math
import os
import plistlib
import random
import re
import struct
import sys
from plistlib import UID

# plistlib reads nested containers by recursion, three frames a level with the watch below:
# room for the 256 levels the device reads and a margin, far below what the C stack holds.
sys.setrecursionlimit(4000)

MAX_FILE_BYTES = 4 << 20
MAX_DEPTH = 256
MAX_NODES = 1_000_000
MAX_CONTENT_BYTES = 4 * MAX_FILE_BYTES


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


class Graph:
    """The objects of a binary file as its references lay them out, before plistlib lets a
    repeated key of a dictionary hide the value it had: the device measures this graph, every
    key and value each time it is reached, and refuses a cycle anywhere in it."""

    def __init__(self, data):
        self.data = data
        trailer = data[-32:]
        self.offset_width, self.reference_width = trailer[6], trailer[7]
        self.objects, self.top, self.table = struct.unpack(">QQQ", trailer[8:])

    def number(self, at, width):
        if at + width > len(self.data):
            raise ValueError("past the end")
        return int.from_bytes(self.data[at:at + width], "big")

    def offset(self, ref):
        if ref >= self.objects:
            raise ValueError("no such object")
        return self.number(self.table + ref * self.offset_width, self.offset_width)

    def count(self, at):
        """The count of the object at `at`, and where what it counts begins."""
        nibble = self.data[at] & 0x0F
        if nibble != 0x0F:
            return nibble, at + 1
        width = 1 << (self.number(at + 1, 1) & 0x03)
        return self.number(at + 2, width), at + 2 + width

    def leaf(self, ref):
        """(measure as a leaf, the object's references)."""
        at = self.offset(ref)
        kind = self.number(at, 1) >> 4
        if kind in (0xA, 0xD):
            entries, start = self.count(at)
            references = 2 * entries if kind == 0xD else entries
            return (0, 1, 0, 0), [self.number(start + i * self.reference_width,
                                              self.reference_width) for i in range(references)]
        if kind not in (0x4, 0x5, 0x6):
            return (0, 1, 0, 0), []
        length, start = self.count(at)
        raw = self.data[start:start + (2 * length if kind == 0x6 else length)]
        text = raw.decode("utf-16-be", "surrogatepass").encode("utf-8", "surrogatepass") \
            if kind == 0x6 else raw
        return (0, 1, len(raw), len(text)), []

    def measure(self):
        """(height, nodes, content bytes as stored, content bytes as read) of the top object, or
        None for a cycle or a reference to nothing; each object is measured once."""
        measured, open_refs = {}, set()
        try:
            stack = [[self.top, *self.leaf(self.top), 0]]
            open_refs.add(self.top)
            while stack:
                entry = stack[-1]
                ref, own, children, done = entry
                if done < len(children):
                    entry[3] += 1
                    child = children[done]
                    if child in measured:
                        continue
                    if child in open_refs:
                        return None
                    open_refs.add(child)
                    stack.append([child, *self.leaf(child), 0])
                    continue
                stack.pop()
                open_refs.discard(ref)
                parts = [measured[c] for c in children]
                measured[ref] = (max((p[0] + 1 for p in parts), default=0),
                                 1 + sum(p[1] for p in parts), own[2] + sum(p[2] for p in parts),
                                 own[3] + sum(p[3] for p in parts))
        except (ValueError, IndexError, UnicodeDecodeError):
            return None
        return measured[self.top]


def within_bounds(height, nodes, content):
    return height <= MAX_DEPTH and nodes <= MAX_NODES and content <= MAX_CONTENT_BYTES


def device_holds(data, value, every_value):
    """Whether the device reads DATA, which plistlib reads as VALUE, reading EVERY_VALUE on the
    way: within the bounds, and every value one the device can hold."""
    if len(data) > MAX_FILE_BYTES:
        return False
    bounds = Bounds()
    try:
        measured = bounds.measure(value)
        if any(bounds.measure(read) is None for read in every_value):
            return False
    except RecursionError:  # far deeper than the device reads
        return False
    if measured is None or not within_bounds(*measured):
        return False
    if not data.startswith(b"bplist00"):
        return True
    graph = Graph(data)
    whole = graph.measure()
    return whole is not None and within_bounds(*whole[:2], max(whole[2:]))


class WholeReads(io.BytesIO):
    """A binary file that ends where plistlib would read past it: plistlib takes a short read as
    a shorter value, which a reader of the format refuses."""

    def read(self, size=-1):
        chunk = super().read(size)
        if size is not None and 0 <= size != len(chunk):
            raise EOFError("read past the end")
        return chunk


class EveryValue(plistlib._BinaryPlistParser):  # plistlib's own reader, private but stable
    """plistlib's reader of the binary form, watched: it keeps every value it reads, those that
    a repeated key of a dictionary hides from the result included, since the device reads them
    too and refuses a file for one that it cannot hold."""

    def __init__(self):
        super().__init__(dict_type=dict)
        self.values = []

    def _read_object(self, ref):
        result = super()._read_object(ref)
        self.values.append(result)
        return result


def loaded(data):
    """The dictionary that plistlib reads in DATA and every value it read on the way, or None
    when it reads no dictionary."""
    try:
        if data.startswith(b"bplist00"):
            parser = EveryValue()
            value, every_value = parser.parse(WholeReads(data)), parser.values
        else:
            value = plistlib.loads(data)
            every_value = []
    except Exception:
        return None
    return (value, every_value) if isinstance(value, dict) else None


INTEGER_TAG = re.compile(rb"<integer\b[^>]*>")
PLAIN_INTEGER = re.compile(rb"[ \t\r\n]*[+-]?[ \t\r\n]*(0[xX][0-9a-fA-F]+|[0-9]+)[ \t\r\n]*</integer>")


def integers_read_alike(data):
    """Whether each <integer> of an XML file holds a text that plistlib and the device read
    alike: plistlib's int() also takes underscores, other scripts' digits and other spaces, which
    the platform refuses, and joins the texts around a comment. Errs towards no: a tag in a
    comment counts too."""
    return all(PLAIN_INTEGER.match(data, tag.end()) for tag in INTEGER_TAG.finditer(data))


def as_utf8(data):
    """An XML file's bytes as UTF-8 without a mark, as the device reads them; others unchanged."""
    for bom, encoding in ((codecs.BOM_UTF16_BE, "utf-16-be"), (codecs.BOM_UTF16_LE, "utf-16-le")):
        if data.startswith(bom):
            try:
                return data[len(bom):].decode(encoding).encode("utf-8")
            except UnicodeDecodeError:
                return data
    return data[len(codecs.BOM_UTF8):] if data.startswith(codecs.BOM_UTF8) else data


def problem(before, after, changes):
    """None when AFTER is the rewrite of BEFORE with CHANGES, else what is wrong; 'skip' when
    plistlib reads no dictionary in BEFORE or reads an integer of it otherwise than the device."""
    read = loaded(before)
    if read is None or (not before.startswith(b"bplist00") and
                        not integers_read_alike(as_utf8(before))):
        return "skip"
    original = read[0]
    written = loaded(after)
    if written is None:
        return "plistlib reads no dictionary in the rewritten file"
    written = written[0]
    expected = dict(original) if device_holds(before, *read) else {}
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


class RandomSettings:
    """Settings files as other programs may leave them: every kind of value at its edges, nested,
    containers shared by reference (plistlib's binary writer writes a shared one once), in the
    binary form and in XML as UTF-8, UTF-8 with a mark and UTF-16 in either byte order."""

    TEXTS = ["", "maps:", "caf\u00e9", "\U0001F600 \u4f8b\u3048", "]]> &amp; <lt>", " \t\r\n ",
             "\ufeffmark", "a\u0000b"]
    INTEGERS = [0, 1, -1, 255, 65535, 2**32, 2**63 - 1, -2**63, 2**63, 2**64 - 1]
    REALS = [0.0, -0.0, 2.5, 1 / 3, 5e-324, 1.7976931348623157e308, math.inf, -math.inf, math.nan]

    def __init__(self, seed):
        self.random = random.Random(seed)
        self.shared = []

    def scalar(self, xml):
        pick = self.random.randrange(7)
        if pick == 0:
            return self.random.random() < 0.5
        if pick == 1:
            return self.random.choice(self.INTEGERS)
        if pick == 2:
            return self.random.choice(self.REALS)
        if pick == 3:
            text = self.random.choice(self.TEXTS)
            return text.replace("\u0000", "") if xml else text
        if pick == 4:
            return bytes(self.random.randrange(256) for _ in range(self.random.randrange(9)))
        if pick == 5:
            seconds = self.random.randrange(-2**34, 2**34)
            fraction = 0 if xml else self.random.randrange(10**6)
            return datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=seconds,
                                                                       microseconds=fraction)
        return UID(self.random.randrange(2**32)) if not xml else "uid"

    def value(self, depth, xml):
        pick = self.random.randrange(10)
        if depth < 5 and pick < 2:
            return [self.value(depth + 1, xml) for _ in range(self.random.randrange(4))]
        if depth < 5 and pick < 4:
            return self.dictionary(depth + 1, xml)
        if self.shared and pick < 5:
            return self.random.choice(self.shared)
        return self.scalar(xml)

    def dictionary(self, depth, xml):
        entries = {}
        for _ in range(self.random.randrange(6)):
            key = self.random.choice(self.TEXTS + ["enable", "com.example.notes", "urlScheme"])
            entries[key.replace("\u0000", "") if xml else key + str(len(entries))] = \
                self.value(depth, xml)
        if self.random.random() < 0.3:
            self.shared.append(entries)
        return entries

    def file(self):
        form = self.random.randrange(5)
        self.shared = []
        settings = self.dictionary(0, xml=form != 0)
        if form == 0:
            return plistlib.dumps(settings, fmt=plistlib.FMT_BINARY, sort_keys=False)
        text = plistlib.dumps(settings, fmt=plistlib.FMT_XML, sort_keys=False)
        if form == 2:
            return codecs.BOM_UTF8 + text
        if form >= 3:
            declared = text.decode("utf-8").replace('encoding="UTF-8"', 'encoding="UTF-16"')
            encoding = "utf-16-be" if form == 3 else "utf-16-le"
            bom = codecs.BOM_UTF16_BE if form == 3 else codecs.BOM_UTF16_LE
            return bom + declared.encode(encoding)
        return text


def write_random(seed, count, folder):
    settings = RandomSettings(seed)
    for number in range(count):
        with open(os.path.join(folder, "%d.plist" % number), "wb") as out:
            out.write(settings.file())


def unchanged(folder):
    """Every N.rewritten beside its N.plist holds the same dictionary; prints each that does not."""
    problems = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".rewritten"):
            continue
        stem = os.path.join(folder, name[:-len(".rewritten")])
        with open(stem.removesuffix(".b") + ".plist", "rb") as a, \
                open(stem + ".rewritten", "rb") as b:
            found = problem(a.read(), b.read(), {})
        if found not in (None, "skip"):
            print("%s: %s" % (name, found))
            problems += 1
    return 0 if problems == 0 else 1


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
    if args[:1] == ["random"] and len(args) == 4:
        write_random(int(args[1]), int(args[2]), args[3])
        return 0
    if args[:1] == ["unchanged"] and len(args) == 2:
        return unchanged(args[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
