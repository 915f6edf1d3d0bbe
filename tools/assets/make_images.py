#!/usr/bin/python3
"""Draws the program's images in data/: the watermark, the window icon and the community logo.

Run from the repository root, after tools/assets/make_fonts.py (the watermark uses data/minecraftbold.ttf;
needs python3-pil, see tools/deps/assets.dev.txt):

    tools/assets/make_images.py

Writes data/fhlogo.png (800x200), data/icon.png (64x64) and data/icon2.png (64x64), all 8-bit RGBA
with a transparent background. Everything is drawn as pixel art on a small grid from plain shapes
and then enlarged without smoothing, so the output is byte-for-byte the same on every run.
"""

import argparse
import math
import os
import struct
import sys
import zlib

from PIL import Image, ImageDraw, ImageFont

CLEAR = (0, 0, 0, 0)
OUTLINE = (22, 30, 20, 255)
RING_LIGHT = (232, 184, 84, 255)
RING_DARK = (176, 122, 42, 255)
FROND = (123, 211, 90, 255)
STEM = (62, 142, 47, 255)


def fail(message):
    sys.exit("make_images: " + message)


def add_outline(image, colour):
    """Paints every clear pixel next to a painted one (4-neighbourhood) in colour."""
    w, h = image.size
    src = image.load()
    out = image.copy()
    dst = out.load()
    for y in range(h):
        for x in range(w):
            if src[x, y][3]:
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < w and 0 <= ny < h and src[nx, ny][3]:
                    dst[x, y] = colour
                    break
    return out


def emblem():
    """The community's emblem on a 32x32 grid: a fern frond inside a golden ring (the hollow)."""
    size = 32
    image = Image.new("RGBA", (size, size), CLEAR)
    px = image.load()
    c = (size - 1) / 2
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if 12.6 <= d <= 14.6:
                px[x, y] = RING_LIGHT if d < 13.7 else RING_DARK

    draw = ImageDraw.Draw(image)

    def stem_at(t):
        # A frond leaning right as it rises, from the bottom of the hollow to near its top.
        return (11.0 + 9.0 * t + 2.5 * math.sin(math.pi * t), 25.0 - 20.0 * t)

    steps = 7
    for i in range(1, steps):
        t = i / steps
        x, y = stem_at(t)
        x2, y2 = stem_at(t + 0.02)
        dx, dy = x2 - x, y2 - y
        n = math.hypot(dx, dy)
        dx, dy = dx / n, dy / n
        length = 6.0 * (1 - t) + 2.0
        for side in (-1, 1):
            # Leaflets point up and out at about 55 degrees from the stem.
            ang = side * math.radians(55)
            lx = dx * math.cos(ang) - dy * math.sin(ang)
            ly = dx * math.sin(ang) + dy * math.cos(ang)
            end = (round(x + lx * length), round(y + ly * length))
            draw.line([(round(x), round(y)), end], fill=FROND, width=1)
    points = [stem_at(i / 40) for i in range(41)]
    draw.line([(round(x), round(y)) for x, y in points], fill=STEM, width=1)
    # Keep the frond inside the ring.
    for y in range(size):
        for x in range(size):
            if px[x, y] in (FROND, STEM) and math.hypot(x - c, y - c) > 11.4:
                px[x, y] = CLEAR
    # A dark edge keeps the emblem readable on light and dark backgrounds alike; the frond gets
    # one of its own that leaves the gaps between its leaflets open.
    ring = Image.new("RGBA", (size, size), CLEAR)
    frond = Image.new("RGBA", (size, size), CLEAR)
    for y in range(size):
        for x in range(size):
            if px[x, y][3]:
                (ring if px[x, y] in (RING_LIGHT, RING_DARK) else frond).putpixel((x, y), px[x, y])
    out = add_outline(ring, OUTLINE)
    out.alpha_composite(frond)
    return out


def app_icon():
    """The window icon on a 32x32 grid: a chat bubble with coloured lines and a quill."""
    size = 32
    image = Image.new("RGBA", (size, size), CLEAR)
    draw = ImageDraw.Draw(image)
    bubble = (40, 44, 58, 255)
    rim = (96, 104, 128, 255)
    draw.rounded_rectangle([1, 3, 24, 21], radius=3, fill=bubble, outline=rim)
    draw.polygon([(5, 21), (5, 27), (11, 21)], fill=bubble, outline=rim)
    draw.line([(6, 21), (9, 21)], fill=bubble)
    shadow = (20, 20, 28, 255)
    lines = [
        (7, [(5, 17, (255, 255, 85, 255))]),
        (11, [(5, 11, (85, 255, 85, 255)), (13, 18, (85, 255, 255, 255))]),
        (15, [(5, 14, (255, 85, 85, 255))]),
    ]
    for y, runs in lines:
        for x0, x1, colour in runs:
            draw.rectangle([x0 + 1, y + 1, x1 + 1, y + 2], fill=shadow)  # the game's text shadow
            draw.rectangle([x0, y, x1, y + 1], fill=colour)
    # The quill lies on the diagonal from the top right corner down to its nib left of it.
    vane = (238, 230, 205, 255)
    shaft = (150, 124, 84, 255)
    nib = (30, 30, 36, 255)
    tip, length = (31.0, 0.0), 24.0
    ux, uy = -0.6, 0.8  # along the quill, towards the nib
    vx, vy = 0.8, 0.6  # across it

    def at(s, w):
        return (tip[0] + ux * s + vx * w, tip[1] + uy * s + vy * w)

    def half_width(s):
        return min(s / 2.0, 3.2, max(0.0, (17.0 - s) / 1.5))

    samples = [i / 2 for i in range(0, 35)]
    outline = [at(s, half_width(s)) for s in samples] + [at(s, -half_width(s)) for s in reversed(samples)]
    draw.polygon([(round(x), round(y)) for x, y in outline], fill=vane)
    draw.line([tuple(round(v) for v in at(2, 0)), tuple(round(v) for v in at(length - 2, 0))],
              fill=shaft)
    draw.line([tuple(round(v) for v in at(length - 2, 0)), tuple(round(v) for v in at(length, 0))],
              fill=nib)
    return add_outline(image, (12, 12, 16, 255))


def watermark(font_path):
    """800x200: the emblem on the left and the community's name in the game's bold face."""
    width, height = 800, 200
    image = Image.new("RGBA", (width, height), CLEAR)
    image.alpha_composite(emblem().resize((192, 192), Image.NEAREST), (4, 4))
    # 84 px is seven screen pixels to each pixel of the 12-pixel design: crisp edges.
    pixel = 7
    face = ImageFont.truetype(font_path, 12 * pixel)
    text = "Fernhollow"
    layer = Image.new("RGBA", (width, height), CLEAR)
    draw = ImageDraw.Draw(layer)
    draw.fontmode = "1"  # no anti-aliasing: the renderer fades every visible pixel alike
    left, top, right, bottom = draw.textbbox((0, 0), text, font=face)
    x = 212 + (width - 212 - 8 - (right - left)) // 2 - left
    y = (height - (bottom - top)) // 2 - top
    draw.text((x + pixel, y + pixel), text, font=face, fill=(24, 24, 24, 255))  # shadow, one font pixel
    draw.text((x, y), text, font=face, fill=(255, 255, 255, 255))
    image.alpha_composite(layer)
    return image


def png_header(data):
    """(width, height, bit depth, colour type) from a PNG file's header."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        fail("not a PNG file")
    return struct.unpack(">IIBB", data[16:26])


def encode(image):
    import io
    out = io.BytesIO()
    image.save(out, format="PNG", compress_level=9)
    return out.getvalue()


def check(name, data, size):
    w, h, depth, colour_type = png_header(data)
    if (w, h) != size or depth != 8 or colour_type != 6:
        fail(f"{name}: expected {size} 8-bit RGBA, got {w}x{h} depth {depth} type {colour_type}")
    # The file must carry no time stamp or other chunk that could differ between runs.
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunks.append(kind)
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        if zlib.crc32(data[pos + 4:pos + 8 + length]) != crc:
            fail(f"{name}: bad chunk checksum")
        pos += 12 + length
    if set(chunks) - {b"IHDR", b"IDAT", b"IEND"}:
        fail(f"{name}: unexpected chunks {chunks}")
    import io
    image = Image.open(io.BytesIO(data))
    alpha = image.getchannel("A")
    if alpha.getextrema() != (0, 255) or image.getpixel((0, 0))[3] != 0:
        fail(f"{name}: expected a transparent background and opaque drawing")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="data", help="output folder (default: data)")
    args = parser.parse_args()
    font_path = os.path.join(args.out, "minecraftbold.ttf")
    if not os.path.exists(font_path):
        fail(f"{font_path} missing: run tools/assets/make_fonts.py first")

    images = {
        "fhlogo.png": (watermark(font_path), (800, 200)),
        "icon.png": (app_icon().resize((64, 64), Image.NEAREST), (64, 64)),
        "icon2.png": (emblem().resize((64, 64), Image.NEAREST), (64, 64)),
    }
    encoded = {}
    for name, (image, size) in images.items():
        data = encode(image)
        check(name, data, size)
        encoded[name] = data
    if encode(watermark(font_path)) != encoded["fhlogo.png"]:
        fail("drawing is not deterministic")
    for name, data in encoded.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
        print(f"{args.out}/{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
