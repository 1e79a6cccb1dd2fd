#!/usr/bin/env python3
"""Writes a Debian package that dpkg-deb would never build, for the device's package reader to
judge beside dpkg: hostile_deb.py OUTPUT CASE [ARGUMENT]

CASE is one of the names in CASES below; "entry" takes the name of the one file of data.tar as its
ARGUMENT (an absolute path, one climbing out with "..", an empty name)."""
import bz2
import gzip
import io
import lzma
import subprocess
import sys
import tarfile

GOOD_CONTROL = (b"Package: com.example.hostile\nVersion: 1.0\nArchitecture: iphoneos-arm\n"
                b"Maintainer: Test <test@example.com>\nDescription: a test\n")


def tar(entries):
    """A tar of (name, bytes) files, (name, None) folders and (name, "->target") links."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            if data is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                archive.addfile(info)
            elif isinstance(data, str):
                info.type, info.linkname = tarfile.SYMTYPE, data[2:]
                archive.addfile(info)
            else:
                info.size, info.mode = len(data), 0o644
                archive.addfile(info, io.BytesIO(data))
    return out.getvalue()


def ar(members):
    out = b"!<arch>\n"
    for name, data in members:
        out += f"{name:<16}{0:<12}{0:<6}{0:<6}{'100644':<8}{len(data):<10}`\n".encode()
        out += data + (b"\n" if len(data) % 2 else b"")
    return out


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c"], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


COMPRESS = {"": lambda d: d, ".gz": lambda d: gzip.compress(d, mtime=0), ".xz": lzma.compress,
            ".bz2": bz2.compress, ".zst": zstd,
            ".lzma": lambda d: lzma.compress(d, format=lzma.FORMAT_ALONE)}

DATA = tar([("./Library/", None), ("./Library/Test/", None), ("./Library/Test/file", b"laid")])


def package(control=GOOD_CONTROL, data=DATA, control_suffix=".gz", data_suffix=".gz",
            control_entries=None):
    entries = control_entries or [("./control", control)]
    return [("debian-binary", b"2.0\n"),
            ("control.tar" + control_suffix, COMPRESS[control_suffix](tar(entries))),
            ("data.tar" + data_suffix, COMPRESS[data_suffix](data))]


def with_control(fields):
    return package(control=GOOD_CONTROL + fields)


def with_version(version):
    return package(control=GOOD_CONTROL.replace(b"Version: 1.0", b"Version: " + version))


def deep_tree(levels):
    names, path = [], "."
    for _ in range(levels):
        path += "/d"
        names.append((path + "/", None))
    return tar(names + [(path + "/file", b"deep")])


def bomb(size):
    """A gzip data.tar of one file of `size` zero bytes, written without holding it."""
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", mtime=0) as packed:
        info = tarfile.TarInfo("./Library/Test/zeros")
        info.size = size
        packed.write(info.tobuf(format=tarfile.GNU_FORMAT))
        block = bytes(1 << 20)
        for _ in range(size >> 20):
            packed.write(block)
        packed.write(bytes(1024))
    return [("debian-binary", b"2.0\n"),
            ("control.tar.gz", gzip.compress(tar([("./control", GOOD_CONTROL)]))),
            ("data.tar.gz", out.getvalue())]


def data_twice():
    first, second = package(), package(data=tar([("./Library/", None), ("./Second", b"not")]),
                                       data_suffix=".bz2")
    return first + second[2:]


CASES = {
    "entry": lambda name: package(data=tar([(name, b"planted")]), control_suffix="",
                                  data_suffix=""),
    "data-before-control": lambda _: [package()[0], package()[2], package()[1]],
    "control-first": lambda _: [package()[1], package()[0], package()[2]],
    "member-between": lambda _: package()[:2] + [("extra", b"x")] + package()[2:],
    "underscore-member": lambda _: package()[:1] + [("_extra", b"x")] + package()[1:],
    "two-controls": lambda _: package()[:2] + package()[1:],
    "format-3": lambda _: [("debian-binary", b"3.0\n")] + package()[1:],
    "data-rar": lambda _: package()[:2] + [("data.tar.rar", DATA)],
    "data-xz-holding-gzip": lambda _: package()[:2] + [("data.tar.xz", gzip.compress(DATA))],
    "data-gzip-twice": lambda _: package()[:2] + [("data.tar.gz",
                                                   gzip.compress(gzip.compress(DATA)))],
    "data-plain-named-gz": lambda _: package()[:2] + [("data.tar.gz", DATA)],
    "data-twice": lambda _: data_twice(),
    "control-bz2": lambda _: package(control_suffix=".bz2"),
    "control-link": lambda _: package(control_entries=[("./control", "->/etc/passwd")]),
    "control-two-paragraphs": lambda _: package(control=GOOD_CONTROL + b"\nPackage: other\n"),
    "control-duplicate-field": lambda _: with_control(b"Version: 2.0\n"),
    "control-trailing-blank": lambda _: package(control=GOOD_CONTROL + b"\n\n"),
    "field": lambda fields: with_control(fields.encode() + b"\n"),
    "version": lambda version: with_version(version.encode()),
    "name": lambda name: package(
        control=GOOD_CONTROL.replace(b"com.example.hostile", name.encode())),
    "no-version": lambda _: package(control=GOOD_CONTROL.replace(b"Version: 1.0\n", b"")),
    "no-package": lambda _: package(
        control=GOOD_CONTROL.replace(b"Package: com.example.hostile\n", b"")),
    "no-architecture": lambda _: package(
        control=GOOD_CONTROL.replace(b"Architecture: iphoneos-arm\n", b"")),
    "architecture": lambda arch: package(
        control=GOOD_CONTROL.replace(b"iphoneos-arm", arch.encode())),
    "data": lambda suffix: package(data_suffix=suffix),
    "control": lambda suffix: package(control_suffix=suffix),
    "newline-name": lambda _: package(data=tar([("./Library/", None),
                                                ("./Library/a\n/Library/b", b"split")])),
    "file-then-folder": lambda _: package(data=tar([("./Library/", None),
                                                    ("./Library/Test", b"file"),
                                                    ("./Library/Test/", None),
                                                    ("./Library/Test/file", b"laid")])),
    "long-path": lambda _: package(data=tar([("./Library/", None),
                                             ("./Library/" + "n/" * 2100 + "file", b"far")])),
    "deep-tree": lambda levels: package(data=deep_tree(int(levels))),
    "bomb": lambda megabytes: bomb(int(megabytes) << 20),
}


def main():
    output, case = sys.argv[1], sys.argv[2]
    argument = sys.argv[3] if len(sys.argv) > 3 else ""
    with open(output, "wb") as file:
        file.write(ar(CASES[case](argument)))


main()
