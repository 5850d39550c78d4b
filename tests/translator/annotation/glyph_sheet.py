#!/usr/bin/env python3
"""Draws a glyph sheet of stroked glyphs, or the picture of one rendered
annotation, into a PNG and compares it with a reference.

Input: a glyph dump of the stroke tests, one glyph after the other:
    G <code>
    L x y x y ...        (one polyline, cell units: height 1, y up)
or, with --font-file, a stroke font data file itself (values in thousandths),
or, with --walk ID, the graphics that gco_walk.py --graphics printed, of which
annotation ID is drawn, scaled to fit the picture (y up):
    A <id>
    L <type> x0 y0 x1 y1
    C <type> cx cy radius start end

Usage: glyph_sheet.py INPUT OUT.png [--font-file | --walk ID]
                      [--compare REF.png --tolerance F]
With --compare the sheet is compared with the reference pixel by pixel: the
share of pixels that differ must stay at or below the tolerance (exit 1 when
it does not, 2 when the reference is missing or of another size).
"""

import argparse
import math
import sys

from PIL import Image, ImageChops, ImageDraw

CELL = 40  # pixels per glyph cell
UNIT = 22  # pixels per character height
COLUMNS = 16


def read_dump(path):
    glyphs = []
    with open(path, encoding="ascii") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "G":
                glyphs.append((int(words[1]), []))
            elif words[0] == "L" and glyphs:
                values = [float(v) for v in words[1:]]
                glyphs[-1][1].append(list(zip(values[0::2], values[1::2])))
    return glyphs


def read_font_file(path):
    glyphs = []
    with open(path, encoding="ascii") as f:
        next(f)
        for line in f:
            if line.startswith("C"):
                glyphs.append((int(line[1:]), []))
            elif glyphs:
                values = [int(v) / 1000.0 for v in line.split()]
                if values:
                    glyphs[-1][1].append(list(zip(values[0::2], values[1::2])))
    return glyphs


PICTURE = (480, 320)  # pixels of an annotation picture
MARGIN = 16


def read_walk(path, wanted):
    """The lines and arcs of one annotation as polylines."""
    polylines = []
    current = None
    with open(path, encoding="ascii") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "A":
                current = int(words[1])
            elif current == wanted and words[0] == "L":
                x0, y0, x1, y1 = (float(v) for v in words[2:6])
                polylines.append([(x0, y0), (x1, y1)])
            elif current == wanted and words[0] == "C":
                cx, cy, r, start, end = (float(v) for v in words[2:7])
                steps = max(int(abs(end - start) / (2 * math.pi) * 72), 2)
                polylines.append([(cx + r * math.cos(start + (end - start) * k / steps),
                                   cy + r * math.sin(start + (end - start) * k / steps))
                                  for k in range(steps + 1)])
    return polylines


def draw_annotation(polylines):
    image = Image.new("L", PICTURE, 255)
    pen = ImageDraw.Draw(image)
    points = [p for line in polylines for p in line]
    if not points:
        return image
    x0, x1 = min(p[0] for p in points), max(p[0] for p in points)
    y0, y1 = min(p[1] for p in points), max(p[1] for p in points)
    scale = min((PICTURE[0] - 2 * MARGIN) / max(x1 - x0, 1e-9),
                (PICTURE[1] - 2 * MARGIN) / max(y1 - y0, 1e-9))
    for line in polylines:
        pen.line([(MARGIN + (x - x0) * scale, PICTURE[1] - MARGIN - (y - y0) * scale)
                  for x, y in line], fill=0, width=1)
    return image


def draw(glyphs):
    rows = (len(glyphs) + COLUMNS - 1) // COLUMNS
    image = Image.new("L", (COLUMNS * CELL * 2, rows * CELL), 255)
    pen = ImageDraw.Draw(image)
    for n, (code, lines) in enumerate(glyphs):
        left = (n % COLUMNS) * CELL * 2
        top = (n // COLUMNS) * CELL
        pen.rectangle([left, top, left + CELL * 2 - 1, top + CELL - 1], outline=200)
        pen.text((left + 2, top + 2), f"{code:X}", fill=120)
        base_x, base_y = left + CELL - 4, top + CELL - 10
        for line in lines:
            points = [(base_x + x * UNIT, base_y - y * UNIT) for x, y in line]
            if len(points) == 1:
                pen.point(points, fill=0)
            else:
                pen.line(points, fill=0, width=1)
    return image


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--font-file", action="store_true")
    parser.add_argument("--walk", type=int)
    parser.add_argument("--compare")
    parser.add_argument("--tolerance", type=float, default=0.002)
    args = parser.parse_args()
    if args.walk is not None:
        image = draw_annotation(read_walk(args.input, args.walk))
    else:
        glyphs = read_font_file(args.input) if args.font_file else read_dump(args.input)
        image = draw(glyphs)
    image.save(args.output)
    if not args.compare:
        return 0
    try:
        reference = Image.open(args.compare).convert("L")
    except OSError as error:
        print(f"no reference sheet: {error}")
        return 2
    if reference.size != image.size:
        print(f"sheet size {image.size} differs from the reference's {reference.size}")
        return 2
    diff = ImageChops.difference(image, reference).point(lambda v: 255 if v > 64 else 0)
    changed = sum(1 for v in diff.getdata() if v)
    share = changed / (image.size[0] * image.size[1])
    print(f"{changed} of {image.size[0] * image.size[1]} pixels differ ({share:.5f})")
    return 0 if share <= args.tolerance else 1


if __name__ == "__main__":
    sys.exit(main())
