#!/usr/bin/python3
"""Writes tests/data/settings_rows_expected.txt: the widths that the reference imaging library
(Debian python3-pil 9.4, basic text layout) measures for the settings keys and a few other
texts in the game font at size 10 (and in the fallback font), with the value offset that the
settings rows take from each width: half as much again, rounded half to even.

The settings editor's tests hold the program's own measurement against these numbers.
Run from anywhere; dev use only. Needs python3-pil and fontconfig (fc-match).
"""
import os
import subprocess

from PIL import ImageFont

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "tests", "data", "settings_rows_expected.txt")

KEYS = ["changelog", "width", "height", "x", "y", "linespacing", "xmax", "renamingTurnOff",
        "useLatestInputPath", "useLatestOutputPath", "useLatestName", "fontsize", "xcorrection",
        "lightOverwriting"]
# Texts that a damaged file can put where a key belongs, and some that catch the layout's
# details: pen rounding, glyphs reaching left of the pen or right of the advance.
OTHERS = ["Width", "HEIGHT", " x", "x ", "j", "f", "AV To", "WAVE", "Межстрочный интервал",
          "ёжик", "key=value", "W" * 20]


def measure(path, texts):
    font = ImageFont.truetype(path, 10, layout_engine=ImageFont.Layout.BASIC)
    rows = []
    for text in texts:
        left, _, right, _ = font.getbbox(text)
        width = right - left
        rows.append(f"{width}\t{round(1.5 * width)}\t{text}")
    return rows


def main():
    game = os.path.join(ROOT, "data", "minecraft.ttf")
    fallback = subprocess.run(["fc-match", "-f", "%{file}", "Arial"], check=True,
                              capture_output=True, text=True).stdout
    lines = ["# width<TAB>offset<TAB>text, measured by tools/settings_editor/measure_keys.py",
             "[game data/minecraft.ttf]"]
    lines += measure(game, KEYS + OTHERS)
    lines.append(f"[fallback {os.path.basename(fallback)}]")
    lines += measure(fallback, KEYS + OTHERS)
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
