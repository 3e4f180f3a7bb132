#!/usr/bin/env python3
"""Makes the package's pictures of the chat history's file rows.

Seven RGBA PNGs of our own, drawn here with 4 x 4 supersampling:
  - the right-hand status buttons, 48 x 48 (shown at 24): cancel (a grey
    disc with a white cross), done (a green disc with a white tick) and
    retry (an orange disc with a white circular arrow);
  - the download button over a picture, 48 x 48: a white arrow onto a bar
    on a half-transparent dark disc;
  - the placeholders, 64 x 64 in the colours of file_thumb.png (a light page
    with a folded corner on blue-grey): several files (two pages), a
    picture (a sun over hills) and a video (a play triangle).
The file names are read from the file row's constants in the code
(GUI/chat/history_item_kinds.h: kCancelImage, kDoneImage, kRetryImage,
kDownloadImage, kFilesImage, kPictureImage, kVideoImage, each
"ms-appx:///../../Resources/<file>"), so the files always match them:
resources/Resources/<file>.
Run from anywhere: scripts/make-file-pictures.py
"""
import math
import os
import re
import struct
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
HEADER = os.path.join(ROOT, "GUI", "chat", "history_item_kinds.h")
KEYS = ("kCancelImage", "kDoneImage", "kRetryImage", "kDownloadImage", "kFilesImage", "kPictureImage",
        "kVideoImage")
SAMPLES = 4

BACK = (154, 165, 177)   # the placeholders' ground (file_thumb.png)
PAGE = (244, 246, 248)   # their page
INK = (112, 124, 138)    # lines drawn on a page
WHITE = (255, 255, 255)


def picture_names():
    src = open(HEADER, encoding="utf-8").read()
    names = {}
    for key in KEYS:
        m = re.search(key + r'\s*=\s*u"ms-appx:///(?:\.\./)*([^"]+)"', src)
        if not m:
            raise SystemExit("no %s in %s" % (key, HEADER))
        names[key] = m.group(1)
    return names


# --- shapes: functions of a point giving True inside ---

def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def segment(a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length2 = float(dx * dx + dy * dy)

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2.0
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
        return hit
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def arc(cx, cy, r, width, start, end):
    # Degrees, clockwise from the right, the way y grows downwards.
    def inside(x, y):
        if abs(math.hypot(x - cx, y - cy) - r) > width / 2.0:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (a - start) % 360 <= (end - start) % 360
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def page(x0, y0, x1, y1, fold):
    return polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])


# --- drawing ---

def render(size, layers):
    """layers: (shape, (r, g, b), alpha) painted in order over transparency."""
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    r = g = b = a = 0.0
                    for shape, colour, alpha in layers:
                        if shape(x, y):
                            r = colour[0] * alpha + r * (1 - alpha)
                            g = colour[1] * alpha + g * (1 - alpha)
                            b = colour[2] * alpha + b * (1 - alpha)
                            a = alpha + a * (1 - alpha)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha <= 0:
                row += b"\x00\x00\x00\x00"
            else:
                row += bytes(int(round(c / n / alpha)) for c in acc[:3]) + bytes([int(round(alpha * 255))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def buttons():
    ground = disc(24, 24, 22)
    cross = union(segment((16, 16), (32, 32), 5), segment((32, 16), (16, 32), 5))
    tick = union(segment((13, 25), (21, 33), 5), segment((21, 33), (35, 16), 5))
    turn = union(arc(24, 24, 11, 5, 300, 240), polygon([(31, 8), (37, 18), (26, 18)]))
    arrow = union(rect(21.5, 11, 26.5, 27), polygon([(14, 24), (34, 24), (24, 34)]), rect(14, 35, 34, 38))
    return {
        "kCancelImage": [(ground, BACK, 1.0), (cross, WHITE, 1.0)],
        "kDoneImage": [(ground, (60, 165, 60), 1.0), (tick, WHITE, 1.0)],
        "kRetryImage": [(ground, (224, 128, 40), 1.0), (turn, WHITE, 1.0)],
        "kDownloadImage": [(ground, (20, 24, 30), 0.55), (arrow, WHITE, 1.0)],
    }


def placeholders():
    ground = rect(0, 0, 64, 64)
    files = [(ground, BACK, 1.0), (page(18, 6, 56, 50, 10), (214, 220, 226), 1.0),
             (page(8, 14, 46, 58, 10), PAGE, 1.0)]
    for y in (30, 37, 44):
        files.append((rect(15, y, 39, y + 2), INK, 1.0))
    picture = [(ground, BACK, 1.0), (page(8, 6, 56, 58, 12), PAGE, 1.0),
               (disc(22, 24, 5), (232, 176, 56), 1.0),
               (polygon([(12, 52), (26, 34), (34, 44), (42, 30), (52, 52)]), INK, 1.0)]
    video = [(ground, BACK, 1.0), (page(8, 6, 56, 58, 12), PAGE, 1.0),
             (disc(32, 34, 14), INK, 1.0), (polygon([(27, 26), (41, 34), (27, 42)]), PAGE, 1.0)]
    return {"kFilesImage": files, "kPictureImage": picture, "kVideoImage": video}


def main():
    names = picture_names()
    for table, size in ((buttons(), 48), (placeholders(), 64)):
        for key, layers in table.items():
            path = os.path.join(ROOT, "resources", names[key])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(png(size, render(size, layers)))
            print(path)


if __name__ == "__main__":
    main()
