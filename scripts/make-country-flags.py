#!/usr/bin/env python3
"""Makes the country lists' flag bitmaps at build time.

For every country of resources/Resources/Xml/Countries_en.xml (attribute "i"),
reads Debian's flag picture /usr/share/iso-flags-png-320x240/<alpha2>.png
(320x240, 8-bit RGBA), scales it down to 32x24 by averaging 10x10 blocks,
lays it over white and writes <out>/<alpha2>.bmp (24-bit, bottom-up).
A country without a picture gets no bitmap (its flag stays blank).
Usage: scripts/make-country-flags.py <out folder> [<flag folder>]
"""
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
COUNTRIES = os.path.join(ROOT, "resources", "Resources", "Xml", "Countries_en.xml")
FLAGS = "/usr/share/iso-flags-png-320x240"
SCALE = 10


def read_png_rgba(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise ValueError("only 8-bit RGBA, not interlaced")
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def scaled_bmp(width, height, rows):
    w, h = width // SCALE, height // SCALE
    out = bytearray()
    for y in reversed(range(h)):  # bottom-up
        for x in range(w):
            acc = [0, 0, 0]
            for dy in range(SCALE):
                line = rows[y * SCALE + dy]
                for dx in range(SCALE):
                    o = (x * SCALE + dx) * 4
                    alpha = line[o + 3]
                    for k in range(3):  # over white
                        acc[k] += (line[o + k] * alpha + 255 * (255 - alpha)) // 255
            n = SCALE * SCALE
            out += bytes((acc[2] // n, acc[1] // n, acc[0] // n))  # BGR
        out += b"\0" * ((4 - (w * 3) % 4) % 4)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(out), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(out), 2835, 2835, 0, 0)
    return header + info + bytes(out)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    flags = sys.argv[2] if len(sys.argv) > 2 else FLAGS
    os.makedirs(out, exist_ok=True)
    for item in ET.parse(COUNTRIES).getroot().find("is").findall("i"):
        alpha2 = item.get("i")
        if not alpha2 or len(alpha2) != 2 or not alpha2.isalpha():
            continue
        path = os.path.join(flags, alpha2 + ".png")
        if not os.path.exists(path):
            continue
        bmp = scaled_bmp(*read_png_rgba(path))
        with open(os.path.join(out, alpha2 + ".bmp"), "wb") as f:
            f.write(bmp)


if __name__ == "__main__":
    main()
