#!/usr/bin/env python3
"""Makes the package's delivery-status pictures of the history rows.

Two pictures of our own, 16 x 16 RGBA PNGs: a green disc with a white tick
(delivered) and a red disc with a white cross (not delivered). The file
names are read from the history row's constants in the code
(GUI/chat/history_message_data_item.h, kSuccessImage and kErrorImage,
"ms-appx:///../../Resources/MessageStatuses/<file>"), so the files always
match them: resources/Resources/MessageStatuses/<file>.
Run from anywhere: scripts/make-status-pictures.py
"""
import math
import os
import re
import struct
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
HEADER = os.path.join(ROOT, "GUI", "chat", "history_message_data_item.h")
SIZE = 16


def picture_names():
    src = open(HEADER, encoding="utf-8").read()
    names = {}
    for key in ("kSuccessImage", "kErrorImage"):
        m = re.search(key + r' = u"ms-appx:///(?:\.\./)*([^"]+)"', src)
        names[key] = m.group(1)
    return names


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width


def draw(disc, strokes):
    rows = []
    c = (SIZE - 1) / 2.0
    for y in range(SIZE):
        row = bytearray([0])
        for x in range(SIZE):
            if math.hypot(x - c, y - c) > c + 0.3:
                row += b"\x00\x00\x00\x00"
            elif any(near_segment(x, y, a, b, 1.1) for a, b in strokes):
                row += b"\xff\xff\xff\xff"
            else:
                row += bytes(disc) + b"\xff"
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    names = picture_names()
    tick = [((3.5, 8.5), (6.5, 11.5)), ((6.5, 11.5), (12, 4.5))]
    cross = [((4.5, 4.5), (10.5, 10.5)), ((10.5, 4.5), (4.5, 10.5))]
    for key, disc, strokes in (("kSuccessImage", (0x3C, 0xA5, 0x3C), tick),
                               ("kErrorImage", (0xD0, 0x3A, 0x2E), cross)):
        path = os.path.join(ROOT, "resources", names[key])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png(draw(disc, strokes)))
        print(path)


if __name__ == "__main__":
    main()
