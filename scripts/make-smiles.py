#!/usr/bin/env python3
"""Makes the package's smiley pictures and alt texts.

The pictures are our own: a round face in a colour of its own per smiley,
with eyes and a mouth; animated smileys are GIFs of three frames (the mouth
and eyes move), static ones 24-bit BMPs, the second network's smileys PNGs.
Names and sizes are read from the smiley tables in the code, so the files
always match them:
  GUI/input/velkin_simple_text_compiler.cpp -> resources/Resources/Smiles/velkin/<folder>/<file>
  GUI/chat/simple_text_compiler.cpp         -> resources/Resources/Smiles/tazu/{menu,rtf}/<file>
The alt texts ("SMILE_ALT_ID_<id>", words from the file names, never an
apostrophe, which the smiley markup cannot carry) are written into
resources/Resources/en-US/Resources.resw, replacing earlier ones.
Run from anywhere: scripts/make-smiles.py
"""
import colorsys
import os
import re
import struct
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SMILES = os.path.join(ROOT, "resources", "Resources", "Smiles")
RESW = os.path.join(ROOT, "resources", "Resources", "en-US", "Resources.resw")


def read_velkin_table():
    src = open(os.path.join(ROOT, "GUI", "input", "velkin_simple_text_compiler.cpp"), encoding="utf-8").read()
    arrays = {}
    for name, body in re.findall(r"constexpr SmileRow (\w+)\[\] = \{(.*?)\n\};", src, re.S):
        arrays[name] = [(int(i), f, int(w), int(h), a == "true")
                        for i, f, w, h, a in re.findall(r'\{(\d+), u"([^"]+)", (\d+), (\d+), (true|false)\}', body)]
    groups = re.findall(r'\{u"([^"]+)", \d+, \d+, (\w+)\}', src)
    return [(folder, arrays[name]) for folder, name in groups]


def read_tazu_files():
    src = open(os.path.join(ROOT, "GUI", "chat", "simple_text_compiler.cpp"), encoding="utf-8").read()
    return re.findall(r'u"(\d{3}\.png)"', src)


def colour(seed):
    r, g, b = colorsys.hsv_to_rgb((seed * 0.61803398875) % 1.0, 0.55, 1.0)
    return int(r * 255), int(g * 255), int(b * 255)


def face(w, h, seed, frame):
    """Palette indices: 0 background (transparent in GIFs), 1 face, 2 ink, 3 rim."""
    cx, cy = (w - 1) / 2.0, (h - 1) / 2.0
    r = min(w, h) / 2.0 - 1
    eye_dy = r * 0.3
    blink = frame == 1
    mouth_open = frame == 2
    px = []
    for y in range(h):
        for x in range(w):
            dx, dy = x - cx, y - cy
            d = (dx * dx + dy * dy) ** 0.5
            v = 0
            if d <= r:
                v = 3 if d > r - 1.2 else 1
                for ex in (-r * 0.35, r * 0.35):
                    if blink:
                        if abs(dy + eye_dy) < 0.8 and abs(dx - ex) < r * 0.15:
                            v = 2
                    elif ((dx - ex) ** 2 + (dy + eye_dy) ** 2) ** 0.5 < max(1.0, r * 0.12):
                        v = 2
                md = (dx * dx + (dy - r * 0.05) ** 2) ** 0.5
                if dy > r * 0.1 and abs(md - r * 0.55) < (r * 0.25 if mouth_open else 0.9):
                    v = 2
            px.append(v)
    return px


def palette(seed):
    return [(255, 255, 255), colour(seed), (40, 30, 30), (120, 80, 20)]


def gif(w, h, seed):
    pal = palette(seed)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF1, 0, 0))
    for rgb in pal:  # four colours
        out += bytes(rgb)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in range(3):
        out += b"\x21\xF9\x04\x09" + struct.pack("<H", 30) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        out += b"\x08" + sub_blocks(lzw_literals(face(w, h, seed, frame)))
    out += b"\x3B"
    return bytes(out)


def lzw_literals(pixels):
    # Every pixel as a 9-bit literal, with a clear code often enough that
    # the decoder's table never grows past 9-bit codes.
    clear, end = 256, 257
    codes = []
    for i, p in enumerate(pixels):
        if i % 200 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    acc, bits, data = 0, 0, bytearray()
    for c in codes:
        acc |= c << bits
        bits += 9
        while bits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        data.append(acc & 0xFF)
    return bytes(data)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    return bytes(out + b"\x00")


def bmp(w, h, seed):
    pal = palette(seed)
    px = face(w, h, seed, 0)
    row_size = (w * 3 + 3) & ~3
    rows = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b = pal[px[y * w + x]]
            row += bytes((b, g, r))
        rows += row + b"\x00" * (row_size - len(row))
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + bytes(rows)


def png(w, h, seed):
    pal = palette(seed)
    px = face(w, h, seed, 0)
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            v = px[y * w + x]
            raw += bytes(pal[v]) + (b"\x00" if v == 0 else b"\xff")

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def alt_text(folder, smile_id, file):
    stem = os.path.splitext(file)[0]
    if re.fullmatch(r"s\d{3}", stem):
        return "smiley %d" % smile_id
    stem = stem.replace("smiles_murmansk_", "murmansk ").replace("-s_", " ")
    words = re.sub(r"[_\-()]+", " ", stem).replace("'", "")
    return " ".join(words.lower().split())


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_alt_texts(alts):
    text = open(RESW, encoding="utf-8").read()
    text = re.sub(r'  <data name="SMILE_ALT_ID_\d+" xml:space="preserve">\n    <value>[^<]*</value>\n  </data>\n', "",
                  text)
    block = "".join('  <data name="SMILE_ALT_ID_%d" xml:space="preserve">\n    <value>%s</value>\n  </data>\n' % (i, a)
                    for i, a in sorted(alts.items()))
    # Before the first key that sorts after ours (the table is kept in
    # case-insensitive order), else at the end.
    for m in re.finditer(r'  <data name="([^"]+)"', text):
        if m.group(1).lower() > "smile_alt_id_":
            text = text[:m.start()] + block + text[m.start():]
            break
    else:
        text = text.replace("</root>", block + "</root>")
    open(RESW, "w", encoding="utf-8").write(text)


def main():
    alts = {}
    for folder, rows in read_velkin_table():
        for smile_id, file, w, h, animated in rows:
            path = os.path.join(SMILES, "velkin", folder, file)
            write(path, gif(w, h, smile_id) if animated else bmp(w, h, smile_id))
            alts[smile_id] = alt_text(folder, smile_id, file)
    for n, file in enumerate(read_tazu_files()):
        for kind in ("menu", "rtf"):
            write(os.path.join(SMILES, "tazu", kind, file), png(24, 24, 1000 + n))
    write_alt_texts(alts)
    print("%d smileys, %d alt texts" % (sum(len(r) for _, r in read_velkin_table()), len(alts)))


if __name__ == "__main__":
    main()
