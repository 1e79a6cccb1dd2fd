#!/usr/bin/env python3
"""Writes the seed corpus of the settings and organiser fuzz targets: real settings files, as
the settings pane and the switch write them, in XML and binary form, and organiser preferences.
Run from fuzz/corpus/; the scenario seeds are scenario/ and the example scenarios."""
import datetime
import plistlib
import struct
from pathlib import Path

APPS = ["com.example.mail", "com.example.music", "com.example.maps", "com.example.notes"]

SETTINGS = {
    "defaults": {"enable": True},
    "kept-apps": {"enable": True, "com.example.mail": True, "com.example.maps": False, "currentApp": True},
    "autohide-music": {"enable": True, "AutoHide": True, "KillMusic": True},
    "big-buttons": {"enable": True, "BigButtons": True, "legacy": True, "isAction": True},
    "left-offset": {"enable": True, "Left": True, "btnHeight": 12.5, "btnWidth": 40, "Hidebutton": False},
    "long-press-url": {"enable": True, "isAction": True, "urlScheme": "fuzznotes://open"},
    "hidden-button": {"enable": True, "Hidebutton": True, "urlScheme": "prefs:root=Ferrowick"},
    "disabled": {"enable": False, "com.example.notes": True},
    "other-types": {"enable": "YES", "AutoHide": 1, "KillMusic": [True], "currentApp": {"x": 1},
                    "isAction": b"\x01", "legacy": datetime.datetime(2015, 6, 1), "btnHeight": -1e308,
                    "btnWidth": "12", "urlScheme": 7},
    "empty": {},
}

ORGANISER = {
    "show-tweaks-true": {"ShowTweaks": True},
    "show-tweaks-false": {"ShowTweaks": False},
    "missing-key": {"HideTweaks": True},
    "show-tweaks-text": {"ShowTweaks": "NO"},
}


def binary_chain(levels, references):
    """{"enable": true, "deep": A1}, each array A1 .. A<levels> holding `references` references to
    the next and the last empty: a chain that deep, or with more references a shared graph that
    expands to references**levels values. Written by hand: plistlib's writer recurses."""
    first_array = 4
    objects = [bytes([0xD2]) + struct.pack(">4I", 1, 2, 3, first_array), b"\x56enable", b"\x54deep", b"\x09"]
    for level in range(1, levels + 1):
        held = 0 if level == levels else references
        marker = bytes([0xA0 | held]) if held < 15 else bytes([0xAF, 0x12]) + struct.pack(">I", held)
        objects.append(marker + struct.pack(">I", first_array + level) * held)
    out, offsets = bytearray(b"bplist00"), []
    for item in objects:
        offsets.append(len(out))
        out += item
    table = len(out)
    for offset in offsets:
        out += struct.pack(">I", offset)
    return bytes(out + bytes(6) + bytes([4, 4]) + struct.pack(">QQQ", len(objects), 0, table))


def xml_nested_dictionaries(levels):
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>enable</key><true/><key>deep</key>'
            + b"<dict><key>k</key>" * (levels - 1) + b"<dict/>" + b"</dict>" * (levels - 1) + b"</dict></plist>\n")


def write(folder, name, content):
    Path(folder, name + ".xml.plist").write_bytes(plistlib.dumps(content, fmt=plistlib.FMT_XML))
    Path(folder, name + ".bin.plist").write_bytes(plistlib.dumps(content, fmt=plistlib.FMT_BINARY))


for name, content in SETTINGS.items():
    write("settings", name, content)
for name, content in ORGANISER.items():
    write("organiser", name, content)
Path("settings", "garbage").write_bytes(b"this is no property list\n")
# Bombs, which the device reads as no file: a shared graph of 2^40 values, 90,000 levels of binary
# arrays, 100,000 nested XML dictionaries.
Path("settings", "shared-references.bin.plist").write_bytes(binary_chain(40, 2))
Path("settings", "deep-arrays.bin.plist").write_bytes(binary_chain(90_000, 1))
Path("settings", "nested-dictionaries.xml.plist").write_bytes(xml_nested_dictionaries(100_000))
Path("organiser", "garbage").write_bytes(b"<?xml version=\"1.0\"?><plist><dict><key>ShowTweaks")
