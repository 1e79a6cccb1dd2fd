#!/usr/bin/env python3
"""Writes the seed corpus of the settings and organiser fuzz targets: real settings files, as
the settings pane and the switch write them, in XML and binary form, and organiser preferences.
Run from fuzz/corpus/; the scenario seeds are scenario/ and the example scenarios."""
import datetime
import plistlib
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


def write(folder, name, content):
    Path(folder, name + ".xml.plist").write_bytes(plistlib.dumps(content, fmt=plistlib.FMT_XML))
    Path(folder, name + ".bin.plist").write_bytes(plistlib.dumps(content, fmt=plistlib.FMT_BINARY))


for name, content in SETTINGS.items():
    write("settings", name, content)
for name, content in ORGANISER.items():
    write("organiser", name, content)
Path("settings", "garbage").write_bytes(b"this is no property list\n")
Path("organiser", "garbage").write_bytes(b"<?xml version=\"1.0\"?><plist><dict><key>ShowTweaks")
