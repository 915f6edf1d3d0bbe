#!/usr/bin/python3
"""Renders the golden images of the renderer's golden test with the reference imaging library.

Needs Debian's python3-pil (9.4, with its basic text layout forced). Run from anywhere:
    tools/golden/make_goldens.py
It reads the cases from tests/data/golden/cases.txt and rewrites the inputs and the expected
outputs beside it. Run it again
whenever the fonts or the watermark in data/ change, and commit the results.
"""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "data", "golden")
DATA = os.path.join(ROOT, "data")


def make_inputs():
    """Small deterministic screenshots: smooth gradients with a few flat blocks."""
    rng = random.Random(20261221)
    w, h = 420, 250
    rgb = Image.new("RGB", (w, h))
    px = rgb.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255) // (w - 1), (y * 255) // (h - 1), (x + y) % 256)
    d = ImageDraw.Draw(rgb)
    for _ in range(6):
        x0, y0 = rng.randrange(w - 40), rng.randrange(h - 30)
        d.rectangle((x0, y0, x0 + rng.randrange(10, 60), y0 + rng.randrange(8, 40)),
                    fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    rgb.save(os.path.join(OUT, "input_rgb.png"))

    rgba = Image.new("RGBA", (330, 120))
    px = rgba.load()
    for y in range(120):
        for x in range(330):
            # Left third fully transparent, then alpha rising to opaque.
            a = 0 if x < 110 else min(255, (x - 110) * 255 // 160)
            px[x, y] = ((y * 3) % 256, (x * 2) % 256, 90, a)
    rgba.save(os.path.join(OUT, "input_rgba.png"))

    jpg = Image.new("RGB", (300, 170))
    px = jpg.load()
    for y in range(170):
        for x in range(300):
            px[x, y] = (40 + x // 3, 60 + y, 120 + ((x * y) % 60))
    jpg.save(os.path.join(OUT, "input.jpg"), quality=85)


def read_cases(path):
    cases = []
    for raw in open(path, encoding="utf-8").read().split("\n"):
        if not raw or raw.startswith("#"):
            continue
        word, _, rest = raw.partition(" ")
        if word == "case":
            name, inp = rest.split(" ")
            cases.append({"name": name, "input": inp, "set": {}, "rows": []})
        elif word == "set":
            for item in rest.split(" "):
                k, v = item.split("=")
                cases[-1]["set"][k] = int(v)
        elif word == "row":
            cases[-1]["rows"].append([])
        elif word == "seg":
            color, feature, text = rest.split(" ", 2)
            feature = "" if feature == "-" else feature
            cases[-1]["rows"][-1].extend((ch, color, feature) for ch in text)
        else:
            sys.exit("bad line: " + raw)
    return cases


def hextodec(color):
    return tuple(int(color[2 * k:2 * k + 2], 16) for k in range(3))


def render(case, wm):
    s = case["set"]
    x, y, xmax = s["x"], s["y"], s["xmax"]
    maxlen = xmax - x
    size = s["fontsize"]
    basic = ImageFont.Layout.BASIC

    def face(name):
        return ImageFont.truetype(os.path.join(DATA, name), size, layout_engine=basic)

    font, fontbold, fontitalic = face("minecraft.ttf"), face("minecraftbold.ttf"), face(
        "minecraftitalic.ttf")
    fonts = {"": font, "underline": font, "overstrike": font, "italic": fontitalic, "bold": fontbold}
    height = 0
    for c in range(65, 91):
        box = ImageDraw.Draw(Image.new("RGB", (1, 1))).textbbox((0, 0), chr(c), font=font)
        height = max(height, box[3] - box[1])
    yshift = height + s["linespacing"]
    xcorrection = s["xcorrection"]

    im = Image.open(os.path.join(OUT, case["input"]))
    draw = ImageDraw.Draw(im)
    tempmaxlen = im.size[0] - x if im.size[0] < maxlen + x else maxlen
    overline = []
    pen = {"x": 0, "y": 0, "starty": 0}

    def decorate(feature, adv, col, line, color):
        if feature not in ("underline", "overstrike"):
            return
        for i in range(adv - 3 + 4):
            if feature == "underline":
                overline.append((col - 2 + i, y + line + 20, color))
            else:
                overline.append((col - 2 + i, y + line + 10, color))
                overline.append((col - 2 + i, y + line + 11, color))

    def put(entry, at, line):
        (_, ch, color, feature, adv) = entry
        draw.text(at, ch, fill=color, font=fonts[feature], stroke_width=3, stroke_fill="black")
        decorate(feature, adv, at[0], line, color)

    def place(word, row_end):
        p, a, lim = pen["x"], word[-1][4], tempmaxlen
        if p < lim or (p - a < lim and row_end):
            for e in word:
                put(e, e[0], pen["starty"])
        elif p - a < lim:
            for e in word[:-1]:
                put(e, e[0], pen["starty"])
            pen["x"] = 0
            pen["y"] += yshift
        else:
            pen["x"] = 0
            pen["y"] += yshift
            for e in word:
                put(e, (x + pen["x"], y + pen["y"]), pen["y"])
                pen["x"] += e[4]

    for row in case["rows"]:
        temp = []
        for i, (ch, color, feature) in enumerate(row):
            scratch = ImageDraw.Draw(Image.new("RGB", (1, 1)))
            adv = int(scratch.textlength(ch, font=fonts[feature])) + xcorrection
            temp.append(((x + pen["x"], y + pen["y"]), ch, hextodec(color), feature, adv))
            pen["starty"] = pen["y"]
            pen["x"] += adv
            if ch == " " or i == len(row) - 1:
                place(temp, i == len(row) - 1)
                temp = []
        pen["y"] += yshift
        pen["x"] = 0
    for (px, py, color) in overline:
        draw.point((px, py), fill=color)

    newwidth = round(im.size[0] / 5)
    newheight = round(wm.size[1] / wm.size[0] * newwidth)
    if newwidth > 0 and newheight > 0:
        copy = wm.resize((newwidth, newheight))
        im.paste(copy, (im.size[0] // 2 - copy.size[0] // 2, im.size[1] // 2 - copy.size[1] // 2),
                 copy)
    im.save(os.path.join(OUT, case["name"] + ".png"))


def main():
    os.makedirs(OUT, exist_ok=True)
    make_inputs()
    wm = Image.open(os.path.join(DATA, "fhlogo.png"))
    px = wm.load()
    for yy in range(wm.size[1]):
        for xx in range(wm.size[0]):
            p = px[xx, yy]
            if p[3] != 0:
                px[xx, yy] = p[:3] + (10,)
    for case in read_cases(os.path.join(OUT, "cases.txt")):
        render(case, wm)
        print("wrote", case["name"])


if __name__ == "__main__":
    main()
