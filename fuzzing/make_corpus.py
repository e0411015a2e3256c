#!/usr/bin/env python3
"""Writes the fuzzers' small seed corpus: a few well-formed and malformed archives, and names."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def record(offset, length, name, filler=b"\0"):
    field = name[:128]
    if len(field) < 128:
        field = (field + b"\0").ljust(128, filler)
    return struct.pack("<ii", offset, length) + field


def archive(entries, count=None, magic=b"GOB "):
    n = len(entries)
    off = 16 + 136 * n
    index, data = b"", b""
    for name, d in entries:
        index += record(off, len(d), name)
        off += len(d)
        data += d
    return magic + struct.pack("<iii", 20, 12, n if count is None else count) + index + data


def write(kind, name, data):
    folder = os.path.join(HERE, "corpus", kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


catalogue = {
    "empty": archive([]),
    "header-only": b"GOB " + struct.pack("<ii", 20, 12),
    "lower-magic": archive([(b"a.txt", b"x")], magic=b"gob "),
    "nested": archive([(b"readme.txt", b"hello"), (b"sounds\\click.wav", b"12345"),
                       (b"Sounds\\boom.wav", b"b" * 20), (b"a\\b\\c.txt", b""), (b"a\\x", b"yy")]),
    "odd-names": archive([(b"\\lead", b""), (b"\\a\\x", b"1"), (b"a\\\\b", b"2"), (b"ends\\", b"3"),
                          (b"<root>\\hidden", b"4"), (b"<ROOT>", b"5"), (b"x" * 128, b"6"),
                          (b"dup", b"7"), (b"DUP", b"8")]),
    "bad-index": archive([(b"a\\one", b"1"), (b"b\\two", b"2")], count=3)[:-2 - 20],
    "negative-count": archive([(b"a", b"")], count=-1),
    "huge-count": archive([(b"a", b"")], count=0x7FFFFFFF),
    "range-past-end": b"GOB " + struct.pack("<iii", 20, 12, 1) + record(1000, 5000, b"far\\away"),
    "negative-range": b"GOB " + struct.pack("<iii", 20, 12, 1) + record(-5, -1, b"neg"),
}
for name, data in catalogue.items():
    write("catalogue", name, data)

names = {
    "plain": b"readme.txt".ljust(128, b"\0") + b"dir\\file.txt",
    "nested": b"a\\b\\c.txt".ljust(128, b"\0") + b"a\\b\\C.TXT",
    "full": b"y" * 128 + b"z" * 127,
    "too-long": b"\\".ljust(128, b"\0") + b"q" * 128,
    "zero-inside": b"a\0b\\c".ljust(128, b"\0") + b"a\0b",
}
for name, data in names.items():
    write("names", name, data)

# The writer's and the patch's inputs lead with a plan: eight bytes of keep-or-drop bits and added
# lengths for the writer, an entry selector and a 128-byte name field for the patch.
for i, (name, data) in enumerate(sorted(catalogue.items())):
    plan = bytes([(i * 37 + k * 11) % 256 for k in range(7)]) + bytes([i % 4])
    write("writer", name, plan + data)
    field = (b"renamed\\" + name.encode()).ljust(128, b"\0")
    write("rename", name, bytes([i, 0]) + field + data)
