#!/usr/bin/python3
"""Writes the small JPEG fixtures of tests/data/imageio/ with the reference imaging library
(Debian python3-pil): one picture of our own (gradients, edges, noise) in the layouts a
screenshot may come in. Deterministic; run from the repository root, then
tools/imageio/make_expected.py. Dev use only.
"""
import numpy as np
from PIL import Image

OUT = "tests/data/imageio/"


def picture(width, height):
    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:height, 0:width]
    r = x * 255 // max(1, width - 1)
    g = y * 255 // max(1, height - 1)
    b = np.where((x // 8 + y // 8) % 2 == 0, 40, 210)
    px = np.stack([r, g, b], -1) + rng.integers(-12, 13, (height, width, 3))
    return Image.fromarray(np.clip(px, 0, 255).astype(np.uint8), "RGB")


def main():
    im = picture(61, 37)  # odd sizes: partial blocks at the right and bottom edges
    im.save(OUT + "baseline-420.jpg", quality=85, subsampling=2)
    im.save(OUT + "baseline-422.jpg", quality=85, subsampling=1)
    im.save(OUT + "baseline-444.jpg", quality=95, subsampling=0)
    im.save(OUT + "progressive-420.jpg", quality=85, subsampling=2, progressive=True)
    im.convert("L").save(OUT + "grey.jpg", quality=90)
    im.convert("CMYK").save(OUT + "cmyk-adobe.jpg", quality=90)


if __name__ == "__main__":
    main()
