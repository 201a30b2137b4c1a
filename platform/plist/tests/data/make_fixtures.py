#!/usr/bin/env python3
"""Writes the binary property-list fixtures that the plist tests read.

Built with Python's plistlib so the reader is checked against a writer that is not ours.
Run from this folder: python3 make_fixtures.py (the output is committed)."""
import datetime
import plistlib
from plistlib import UID

UTC = datetime.timezone.utc


def write(name, value):
    with open(name, "wb") as f:
        plistlib.dump(value, f, fmt=plistlib.FMT_BINARY, sort_keys=True)


types = {
    "string": "Stammbaum",
    "unicode": "Größe – 家系図 😀",
    "long string": "x" * 40,
    "empty string": "",
    "zero": 0,
    "byte": 255,
    "short": 256,
    "int32": 70000,
    "int64": 1 << 40,
    "negative": -1,
    "int64 min": -(1 << 63),
    "int64 max": (1 << 63) - 1,
    "uint64 max": (1 << 64) - 1,
    "real": 3.25,
    "negative real": -0.1,
    "true": True,
    "false": False,
    "date": datetime.datetime(2011, 3, 4, 5, 6, 7, 250000),
    "old date": datetime.datetime(1850, 6, 15, 12, 0, 0),
    "data": bytes(range(20)),
    "empty data": b"",
    "array": list(range(20)),
    "empty array": [],
    "empty dict": {},
    "nested": {"a": [{"b": ["c"]}]},
    "uid": UID(7),
    "Schlüssel/mit Pfad": "/home/user/Family Tree.genorra",
}
write("python_types.bplist", types)


# A keyed archive laid out by hand: an NSDictionary holding a string, numbers, a date, data, an
# array that holds one custom object twice, and that custom object pointing back at itself.
def cls(name, *chain):
    return {"$classname": name, "$classes": [name, *chain]}


objects = [
    "$null",
    # 1: root dictionary
    {"$class": UID(2), "NS.keys": [UID(3), UID(4), UID(5), UID(6), UID(7)],
     "NS.objects": [UID(8), UID(9), UID(10), UID(13), UID(14)]},
    cls("NSMutableDictionary", "NSDictionary", "NSObject"),
    "name", "count", "born", "people", "photo",
    "Ada Lovelace",               # 8
    42,                           # 9
    {"$class": UID(11), "NS.time": 24.5},   # 10: NSDate 2001-01-01 00:00:24.5
    cls("NSDate", "NSObject"),    # 11
    cls("NSArray", "NSObject"),   # 12
    {"$class": UID(12), "NS.objects": [UID(15), UID(15), UID(0)]},  # 13: array, same person twice, then nil
    b"\x89PNG",                   # 14: data stays plain
    {"$class": UID(16), "name": UID(17), "age": 36, "height": 1.5, "alive": False,
     "frame": UID(18), "partner": UID(15)},  # 15: person pointing at itself
    cls("TestPerson", "NSObject"),  # 16
    "Ada",                        # 17
    "{{1, 2}, {3, 4}}",           # 18
]
write("keyed_archive.bplist", {
    "$archiver": "NSKeyedArchiver",
    "$version": 100000,
    "$top": {"root": UID(1)},
    "$objects": objects,
})
