#!/usr/bin/env python3
"""Writes a Debian package whose data.tar holds one file under a name that dpkg-deb would never
write (an absolute path, one climbing out with "..", an empty name), for the device's package
reader to refuse: hostile_deb.py OUTPUT NAME"""
import io
import sys
import tarfile


def tar(entries):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return out.getvalue()


def ar(members):
    out = b"!<arch>\n"
    for name, data in members:
        out += f"{name:<16}{0:<12}{0:<6}{0:<6}{'100644':<8}{len(data):<10}`\n".encode()
        out += data + (b"\n" if len(data) % 2 else b"")
    return out


def main():
    output, name = sys.argv[1], sys.argv[2]
    control = b"Package: com.example.hostile\nVersion: 1.0\nArchitecture: iphoneos-arm\n"
    package = ar([("debian-binary", b"2.0\n"),
                  ("control.tar", tar([("./control", control)])),
                  ("data.tar", tar([(name, b"planted")]))])
    with open(output, "wb") as file:
        file.write(package)


main()
