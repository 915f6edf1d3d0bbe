#!/usr/bin/python3
"""Writes tests/data/imageio_expected.txt: for every image under tests/data/corpus and
tests/data/imageio that the reference imaging library (Debian python3-pil, 9.4) opens, the size, channel count and CRC-32 of its pixels converted to
8-bit RGB or RGBA, as the codec tests expect readImage to give them.

Two conversions of that library are mended here, as readImage mends them: 16-bit grey is
clipped to 255 there (we keep the high byte, as for every other 16-bit image), and a tRNS
grey level of a 1-, 2- or 4-bit image is matched against the rescaled samples there (we match
it against the stored sample, as PNG means it). Run from the repository root; dev use only.
"""
import os
import struct
import zlib

import numpy as np
from PIL import Image

DATA = "tests/data"
FOLDERS = ("corpus", "imageio")
# Broken on purpose (bad checksums, truncated chunks, Apple's variant): refused. Short palettes
# (badpal) are drawn as libpng draws them; the codec test holds them against libpng itself.
BROKEN = ("corrupt", "iphone", "badpal", "crashers")


def png_bit_depth(path):
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return head[24]


def expected(path):
    im = Image.open(path)
    im.load()
    alpha = im.mode in ("RGBA", "LA", "PA") or "transparency" in im.info
    depth = png_bit_depth(path)
    if im.mode.startswith("I"):
        raw = np.asarray(im).astype(np.uint32)
        grey = (raw >> 8).astype(np.uint8)
        px = np.stack([grey] * 3, -1)
        if alpha:
            a = np.where(raw == im.info["transparency"], 0, 255).astype(np.uint8)
            px = np.concatenate([px, a[..., None]], -1)
    elif im.mode in ("1", "L") and alpha and depth is not None and depth < 8:
        grey = np.asarray(im.convert("L"))
        key = im.info["transparency"] * 255 // ((1 << depth) - 1)
        a = np.where(grey == key, 0, 255).astype(np.uint8)
        px = np.concatenate([np.stack([grey] * 3, -1), a[..., None]], -1)
    else:
        px = np.asarray(im.convert("RGBA" if alpha else "RGB"))
    h, w, c = px.shape
    return w, h, c, zlib.crc32(np.ascontiguousarray(px).tobytes())


def main():
    rows = []
    walk = [w for f in FOLDERS for w in os.walk(os.path.join(DATA, f))]
    for folder, _, files in walk:
        if os.path.basename(folder) in BROKEN:
            continue
        for name in files:
            if not name.endswith((".png", ".jpg")):
                continue
            path = os.path.join(folder, name)
            try:
                w, h, c, crc = expected(path)
            except Exception:  # refused by the library: the tests list those themselves
                continue
            rows.append("%s %d %d %d %08x" % (os.path.relpath(path, DATA), w, h, c, crc))
    with open("tests/data/imageio_expected.txt", "w") as out:
        out.write("# path width height channels crc32-of-pixels (tools/imageio/make_expected.py)\n")
        out.write("\n".join(sorted(rows)) + "\n")


if __name__ == "__main__":
    main()
