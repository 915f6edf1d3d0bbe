#!/usr/bin/python3
"""Builds the three game font faces in data/ from the pixel font Galmuri11.

Run from the repository root (needs the packages in tools/deps/assets.dev.txt):

    tools/assets/make_fonts.py                 # fetches galmuri 2.40.3 with `npm pack`
    tools/assets/make_fonts.py --tarball FILE  # uses an already downloaded galmuri-2.40.3.tgz

Writes data/minecraft.ttf, data/minecraftbold.ttf, data/minecraftitalic.ttf and data/OFL.txt.
The output is byte-for-byte the same on every run; the script checks its own results before writing.

Galmuri11 is a 12-pixel bitmap design stored as TrueType squares (100 units a pixel, 1200 to the em).
Each glyph is read back into its grid of pixels and traced again as a few clean contours, so that
neither the filling nor a stroked outline ever meets overlapping or doubled edges:
  regular  the pixels as they are;
  bold     the pixels united with themselves moved one pixel to the right, advance one pixel wider
           (the source's own bold face has no Cyrillic);
  italic   the regular outline slanted by 1/8 (x += y / 8); its em is doubled to 2400 units so that
           every slanted point stays on a whole unit.
"""

import argparse
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile

from fontTools import subset
from fontTools.misc.timeTools import timestampFromString
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

PACKAGE = "galmuri@2.40.3"
SOURCE_MEMBER = "package/dist/Galmuri11.ttf"
LICENSE_MEMBER = "package/dist/LICENSE.txt"
# The exact source file this script was written for; a different one would change the output.
SOURCE_SHA256 = "2c709890595668f7bdb6df408420fda957dde0288e95b31a1cc17a2ab98b4b4f"

FAMILY = "Minecraft Rus Regular"
PS_FAMILY = "MinecraftRusRegular"
VERSION = "Version 2.403"
# Fixed so that rebuilding gives the same bytes.
TIMESTAMP = timestampFromString("Wed Jan  1 00:00:00 2025")
PIXEL = 100  # font units per design pixel in the source

# Latin, Greek, Cyrillic, punctuation and the common symbol blocks; everything else
# (mostly Hangul and CJK) is dropped.
UNICODE_RANGES = [
    (0x0020, 0x007E),  # Basic Latin
    (0x00A0, 0x00FF),  # Latin-1 Supplement (holds the section sign of the colour codes)
    (0x0100, 0x017F),  # Latin Extended-A
    (0x0370, 0x03FF),  # Greek and Coptic
    (0x0400, 0x052F),  # Cyrillic and Cyrillic Supplement
    (0x2000, 0x206F),  # General Punctuation
    (0x2070, 0x209F),  # superscripts and subscripts
    (0x20A0, 0x20CF),  # currency symbols
    (0x2100, 0x218F),  # letterlike symbols, number forms
    (0x2190, 0x21FF),  # arrows
    (0x2200, 0x22FF),  # mathematical operators
    (0x2300, 0x23FF),  # miscellaneous technical
    (0x2500, 0x25FF),  # box drawing, block elements, geometric shapes
    (0x2600, 0x27BF),  # miscellaneous symbols, dingbats
    (0xFFFD, 0xFFFD),  # replacement character
]

STYLES = {
    # file name: (subfamily, weight class, fsSelection, macStyle)
    "minecraft.ttf": ("Regular", 400, 0x0040, 0x0000),
    "minecraftbold.ttf": ("Bold", 700, 0x0020, 0x0001),
    "minecraftitalic.ttf": ("Italic", 400, 0x0001, 0x0002),
}


def fail(message):
    sys.exit("make_fonts: " + message)


def fetch_tarball(workdir):
    """Downloads the npm package tarball into workdir and returns its path."""
    result = subprocess.run(
        ["npm", "pack", PACKAGE, "--silent", "--pack-destination", workdir],
        check=True, capture_output=True, text=True)
    name = result.stdout.strip().splitlines()[-1]
    return os.path.join(workdir, name)


def load_source(tarball):
    with tarfile.open(tarball, "r:gz") as tar:
        font_bytes = tar.extractfile(SOURCE_MEMBER).read()
        license_text = tar.extractfile(LICENSE_MEMBER).read()
    digest = hashlib.sha256(font_bytes).hexdigest()
    if digest != SOURCE_SHA256:
        fail(f"{SOURCE_MEMBER} has sha256 {digest}, expected {SOURCE_SHA256}")
    return font_bytes, license_text


def subset_font(font_bytes):
    font = TTFont(io.BytesIO(font_bytes), recalcTimestamp=False)
    options = subset.Options()
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF"]  # no shaping: the text is drawn glyph by glyph
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.glyph_names = False  # post table without names: smaller, nothing reads them
    options.prune_unicode_ranges = True
    subsetter = subset.Subsetter(options)
    unicodes = [u for lo, hi in UNICODE_RANGES for u in range(lo, hi + 1)]
    subsetter.populate(unicodes=unicodes)
    subsetter.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


# ---- pixel grids ------------------------------------------------------------------------------


def glyph_pixels(glyph, glyf):
    """The set of (column, row) design pixels that the glyph fills under the non-zero rule."""
    if glyph.numberOfContours == 0:
        return set()
    if glyph.isComposite():
        fail("composite glyphs are not expected in a pixel font")
    coords = list(glyph.getCoordinates(glyf)[0])
    ends = glyph.endPtsOfContours
    if not all(flag & 1 for flag in glyph.flags):
        fail("curved outlines are not expected in a pixel font")
    # Vertical edges with their direction; a point's winding number is the sum of the
    # directions of the edges to its right that span its height.
    edges = []
    start = 0
    for end in ends:
        contour = coords[start:end + 1]
        start = end + 1
        for i, (x0, y0) in enumerate(contour):
            x1, y1 = contour[(i + 1) % len(contour)]
            if x0 % PIXEL or y0 % PIXEL:
                fail("outline point off the pixel grid")
            if x0 == x1 and y0 != y1:
                edges.append((x0 // PIXEL, y0 // PIXEL, y1 // PIXEL))
            elif y0 != y1:
                fail("diagonal edge in a pixel font")
    if not edges:
        return set()
    xs = [e[0] for e in edges]
    ys = [y for e in edges for y in e[1:]]
    filled = set()
    for row in range(min(ys), max(ys)):
        spanning = [(x, 1 if y1 > y0 else -1) for x, y0, y1 in edges
                    if min(y0, y1) <= row < max(y0, y1)]
        for col in range(min(xs), max(xs)):
            winding = sum(d for x, d in spanning if x > col)
            if winding != 0:
                filled.add((col, row))
    return filled


def trace(pixels):
    """Traces a pixel set into closed contours: outer ones clockwise, holes counter-clockwise
    (the TrueType convention, y up). Returns lists of corner points in pixel units."""
    # Boundary edges with the filled pixel on their right-hand side.
    outgoing = {}
    for c, r in pixels:
        if (c - 1, r) not in pixels:
            outgoing.setdefault((c, r), []).append((c, r + 1))  # left side, upwards
        if (c, r + 1) not in pixels:
            outgoing.setdefault((c, r + 1), []).append((c + 1, r + 1))  # top side, rightwards
        if (c + 1, r) not in pixels:
            outgoing.setdefault((c + 1, r + 1), []).append((c + 1, r))  # right side, downwards
        if (c, r - 1) not in pixels:
            outgoing.setdefault((c + 1, r), []).append((c, r))  # bottom side, leftwards
    contours = []
    while outgoing:
        # Start at the lowest, then leftmost remaining corner so that the order is fixed.
        start = min(outgoing, key=lambda p: (p[1], p[0]))
        path = [start]
        prev_dir = None
        point = start
        while True:
            choices = outgoing[point]
            if len(choices) == 1:
                nxt = choices[0]
            else:
                # Two pixels touching only at this corner: turn right, keeping each
                # group of pixels in a contour of its own that merely touches the other.
                nxt = min(choices, key=lambda q: _turn_rank(prev_dir, point, q))
            choices.remove(nxt)
            if not choices:
                del outgoing[point]
            prev_dir = (nxt[0] - point[0], nxt[1] - point[1])
            point = nxt
            if point == start:
                break
            path.append(point)
        contours.append(_drop_collinear(path))
    return contours


def _turn_rank(prev_dir, point, q):
    d = (q[0] - point[0], q[1] - point[1])
    if prev_dir is None:
        return 0
    cross = prev_dir[0] * d[1] - prev_dir[1] * d[0]
    return 0 if cross < 0 else 1  # a negative cross product is a right turn


def _drop_collinear(path):
    n = len(path)
    kept = []
    for i in range(n):
        a, b, c = path[i - 1], path[i], path[(i + 1) % n]
        if (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]) != 0:
            kept.append(b)
    # Begin at the lowest, leftmost corner.
    first = min(range(len(kept)), key=lambda i: (kept[i][1], kept[i][0]))
    return kept[first:] + kept[:first]


def draw_glyph(contours, transform):
    pen = TTGlyphPen(None)
    for contour in contours:
        pen.moveTo(transform(contour[0]))
        for point in contour[1:]:
            pen.lineTo(transform(point))
        pen.closePath()
    return pen.glyph()


# ---- building the faces -----------------------------------------------------------------------


def build_face(subset_bytes, style):
    font = TTFont(io.BytesIO(subset_bytes), recalcTimestamp=False)
    glyf = font["glyf"]
    hmtx = font["hmtx"]
    scale = 2 if style == "Italic" else 1  # italic: doubled em keeps x + y/8 whole
    unit = PIXEL * scale

    def plain(p):
        return (p[0] * unit, p[1] * unit)

    def slanted(p):
        x, y = p[0] * unit, p[1] * unit
        return (x + y // 8, y)

    for name in font.getGlyphOrder():
        pixels = glyph_pixels(glyf[name], glyf)
        advance, _ = hmtx[name]
        advance *= scale
        if style == "Bold":
            pixels = pixels | {(c + 1, r) for c, r in pixels}
            if advance > 0:
                advance += PIXEL
        glyph = draw_glyph(trace(pixels), slanted if style == "Italic" else plain)
        glyph.recalcBounds(glyf)
        glyf[name] = glyph
        hmtx[name] = (advance, glyph.xMin if glyph.numberOfContours else 0)

    if scale != 1:
        _scale_metrics(font, scale)
    if style == "Bold":
        font["OS/2"].xAvgCharWidth += PIXEL
    if style == "Italic":
        font["post"].italicAngle = -7.125  # atan(1/8) in degrees, to the precision of a Fixed
        font["hhea"].caretSlopeRise = 8
        font["hhea"].caretSlopeRun = 1
    _set_style(font, style)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def _scale_metrics(font, s):
    font["head"].unitsPerEm *= s
    hhea = font["hhea"]
    for field in ("ascent", "descent", "lineGap"):
        setattr(hhea, field, getattr(hhea, field) * s)
    os2 = font["OS/2"]
    for field in ("xAvgCharWidth", "ySubscriptXSize", "ySubscriptYSize", "ySubscriptXOffset",
                  "ySubscriptYOffset", "ySuperscriptXSize", "ySuperscriptYSize",
                  "ySuperscriptXOffset", "ySuperscriptYOffset", "yStrikeoutSize",
                  "yStrikeoutPosition", "sTypoAscender", "sTypoDescender", "sTypoLineGap",
                  "usWinAscent", "usWinDescent", "sxHeight", "sCapHeight"):
        if hasattr(os2, field):
            setattr(os2, field, getattr(os2, field) * s)
    post = font["post"]
    post.underlinePosition *= s
    post.underlineThickness *= s


def _set_style(font, style):
    subfamily, weight, selection, mac_style = STYLES[_file_of(style)]
    head = font["head"]
    head.created = TIMESTAMP
    head.modified = TIMESTAMP
    head.macStyle = mac_style
    os2 = font["OS/2"]
    os2.usWeightClass = weight
    os2.fsSelection = (os2.fsSelection & ~0x0061) | selection
    name = font["name"]
    copyright_text = name.getDebugName(0)
    trademark = name.getDebugName(7)
    designer = name.getDebugName(9)
    license_text = name.getDebugName(13)
    license_url = name.getDebugName(14)
    full = FAMILY if style == "Regular" else f"{FAMILY} {style}"
    postscript = f"{PS_FAMILY}-{style}"
    name.names = []
    records = {
        0: copyright_text,
        1: FAMILY,
        2: subfamily,
        3: f"2.403;QSNP;{postscript}",
        4: full,
        5: VERSION,
        6: postscript,
        7: trademark,
        9: designer,
        10: ("Modified from Galmuri11 2.40.3: reduced to Latin, Greek, Cyrillic and symbols, "
             "outlines traced again" + {"Regular": "", "Bold": ", emboldened by one pixel",
                                        "Italic": ", slanted by 1/8"}[style] + "."),
        13: license_text,
        14: license_url,
    }
    for name_id, text in records.items():
        if text:
            name.setName(text, name_id, 3, 1, 0x409)  # Windows, Unicode BMP, English
            name.setName(text, name_id, 1, 0, 0)  # Macintosh, Roman, English


def _file_of(style):
    for file_name, (subfamily, *_rest) in STYLES.items():
        if subfamily == style:
            return file_name
    raise KeyError(style)


# ---- checks -----------------------------------------------------------------------------------


def check_faces(faces):
    """Fails unless the built faces load and hold what the program relies on."""
    fonts = {f: TTFont(io.BytesIO(data)) for f, data in faces.items()}
    regular = fonts["minecraft.ttf"]
    needed = [ord(c) for c in "AZaz09§!?.,:;-_()[]/" "АЯаяЁёЖжЩщЪъЫыЬьЭэЮю" "ΑΩαω"]
    for file_name, font in fonts.items():
        subfamily = STYLES[file_name][0]
        name = font["name"]
        if name.getDebugName(1) != FAMILY or name.getDebugName(2) != subfamily:
            fail(f"{file_name}: family/style names are wrong")
        if "Lee Minseo" not in (name.getDebugName(0) or ""):
            fail(f"{file_name}: copyright notice lost")
        cmap = font.getBestCmap()
        missing = [hex(u) for u in needed if u not in cmap]
        if missing:
            fail(f"{file_name}: characters missing: {missing}")
        if font["head"].modified != TIMESTAMP:
            fail(f"{file_name}: timestamp not fixed")
    # Bold is regular widened by one pixel; italic keeps the advances at twice the units.
    reg_cmap = regular.getBestCmap()
    bold, italic = fonts["minecraftbold.ttf"], fonts["minecraftitalic.ttf"]
    for u in needed:
        g = reg_cmap[u]
        adv = regular["hmtx"][g][0]
        if bold["hmtx"][bold.getBestCmap()[u]][0] != adv + PIXEL:
            fail(f"bold advance of {hex(u)} is not one pixel wider")
        if italic["hmtx"][italic.getBestCmap()[u]][0] != 2 * adv:
            fail(f"italic advance of {hex(u)} changed")
    # The traced regular glyphs fill exactly the source pixels.
    return fonts


def check_pixels_kept(source_subset, regular_bytes):
    src = TTFont(io.BytesIO(source_subset))
    reg = TTFont(io.BytesIO(regular_bytes))
    for name in src.getGlyphOrder():
        if glyph_pixels(src["glyf"][name], src["glyf"]) != glyph_pixels(reg["glyf"][name],
                                                                         reg["glyf"]):
            fail(f"glyph {name} changed its pixels when traced")


def check_with_renderer(paths):
    """Loads each face with FreeType (through PIL) and draws stroked text with it."""
    from PIL import Image, ImageDraw, ImageFont
    for path in paths:
        face = ImageFont.truetype(path, 24)
        if face.getname()[0] != FAMILY:
            fail(f"{path}: FreeType reports family {face.getname()[0]!r}")
        image = Image.new("RGB", (400, 60))
        draw = ImageDraw.Draw(image)
        draw.text((4, 4), "Привет, Fernhollow!", font=face, fill=(255, 255, 255),
                  stroke_width=3, stroke_fill=(0, 0, 0))
        if image.getbbox() is None:
            fail(f"{path}: nothing was drawn")
    try:
        for path in paths:
            family = subprocess.run(["fc-scan", "--format", "%{family}", path], check=True,
                                    capture_output=True, text=True).stdout
            if family != FAMILY:
                fail(f"{path}: fontconfig reports family {family!r}")
    except FileNotFoundError:
        print("make_fonts: fc-scan not found, fontconfig check skipped")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarball", help="a local copy of the galmuri 2.40.3 npm tarball")
    parser.add_argument("--out", default="data", help="output folder (default: data)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as workdir:
        tarball = args.tarball or fetch_tarball(workdir)
        font_bytes, license_text = load_source(tarball)
        subset_bytes = subset_font(font_bytes)
        faces = {file_name: build_face(subset_bytes, style)
                 for file_name, (style, *_rest) in STYLES.items()}
        check_faces(faces)
        check_pixels_kept(subset_bytes, faces["minecraft.ttf"])
        # A second build must give the same bytes.
        if build_face(subset_bytes, "Bold") != faces["minecraftbold.ttf"]:
            fail("building is not deterministic")
        staged = []
        for file_name, data in faces.items():
            path = os.path.join(workdir, file_name)
            with open(path, "wb") as f:
                f.write(data)
            staged.append(path)
        check_with_renderer(staged)

    os.makedirs(args.out, exist_ok=True)
    for file_name, data in faces.items():
        with open(os.path.join(args.out, file_name), "wb") as f:
            f.write(data)
        print(f"{args.out}/{file_name}: {len(data)} bytes")
    with open(os.path.join(args.out, "OFL.txt"), "wb") as f:
        f.write(license_text)


if __name__ == "__main__":
    main()
