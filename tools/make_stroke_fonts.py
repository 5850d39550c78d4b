#!/usr/bin/env python3
"""Writes the project's own stroke fonts for the annotation stroker.

Origin of the glyphs: the letters, digits and punctuation are the public-domain
Hershey stroke glyphs (Dr. A. V. Hershey, U.S. National Bureau of Standards;
data format by James Hurt, Cognition, Inc.), read at build time from Debian's
hershey-fonts-data package (/usr/share/hershey-fonts/*.jhf). Nothing of them is
kept in the source tree. Accented Latin-1 letters are Hershey letters with
accents of our own; the Latin-1 signs that Hershey lacks, the dimensioning and
tolerancing symbols, the circled letters and the fallback square are this
project's own designs. Nothing comes from a CAD system's fonts or from the
fonts whose names the files carry: the names are only the names the stroker
looks for.

Outputs (both at build time):
- the font data files "font_monospace821BT.txt", "font_gulim.txt",
  "font_minglui.txt", "font_mincho.txt", an example map "font_map.txt" and the
  Hershey acknowledgement, into the stroke data directory;
- the compiled stroke font (nine rows of 96 glyphs for the codes 32 to 127) as
  a C++ source of four tables.

Usage: make_stroke_fonts.py --hershey DIR --data-dir DIR --compiled-cpp FILE
"""

import argparse
import math
import os
import sys

FALLBACK = 0x25A1

ACKNOWLEDGEMENT = """The letters, digits and punctuation of these stroke fonts are Hershey glyphs.
- The Hershey Fonts were originally created by Dr. A. V. Hershey while working
  at the U. S. National Bureau of Standards.
- The format of the Font data in this distribution was originally created by
  James Hurt, Cognition, Inc., 900 Technology Park Drive, Billerica, MA 01821
  (mit-eddie!ci-dandelion!hurt)
They were read from Debian's hershey-fonts-data package when the kit was built.
The symbols, accents and the fallback square are the kit's own designs.
"""

# A glyph is a list of polylines, each a list of (x, y) in cell units: the
# baseline at y = 0, capitals reaching y = 1, x from the glyph's left side.


def read_jhf(path):
    """The 96 glyphs of a Hershey file for the codes 32 to 127, in cell units
    of 22 Hershey units (x from the glyph's left margin, y up from the
    baseline), with each glyph's left margin in the same units."""
    glyphs = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if len(line) < 10:
                continue
            data = line[8:]
            left = ord(data[0]) - ord("R")
            lines, current = [], []
            for i in range(2, len(data) - 1, 2):
                pair = data[i : i + 2]
                if pair == " R":
                    if current:
                        lines.append(current)
                    current = []
                    continue
                x = ord(pair[0]) - ord("R")
                y = ord(pair[1]) - ord("R")
                current.append(((x + 10) / 22.0, (10 - y) / 22.0))
            if current:
                lines.append(current)
            glyphs.append({"lines": lines, "left": (left + 10) / 22.0})
    if len(glyphs) != 96:
        raise SystemExit(f"{path}: {len(glyphs)} glyphs, 96 expected")
    return glyphs


def shift(glyph, dx, dy):
    return [[(x + dx, y + dy) for x, y in line] for line in glyph]


def scale(glyph, f, cx=0.0, cy=0.0):
    return [[(cx + (x - cx) * f, cy + (y - cy) * f) for x, y in line] for line in glyph]


def turn(glyph, cx, cy):
    """Half a turn about (cx, cy)."""
    return [[(2 * cx - x, 2 * cy - y) for x, y in line] for line in glyph]


def bounds(glyph):
    xs = [x for line in glyph for x, _ in line]
    ys = [y for line in glyph for _, y in line]
    if not xs:
        return 0.0, 0.0, 0.0, 0.0
    return min(xs), min(ys), max(xs), max(ys)


def circle(cx, cy, r, n=16, start=0.0, sweep=360.0):
    full = sweep >= 360.0
    steps = n if full else max(2, int(n * sweep / 360.0))
    pts = []
    for i in range(steps + 1):
        a = math.radians(start + sweep * i / steps)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def arrow_head(x0, y0, x1, y1, size=0.22):
    """The two barbs at (x1, y1) of an arrow from (x0, y0), as one polyline."""
    a = math.atan2(y1 - y0, x1 - x0)
    left = (x1 - size * math.cos(a - 0.45), y1 - size * math.sin(a - 0.45))
    right = (x1 - size * math.cos(a + 0.45), y1 - size * math.sin(a + 0.45))
    return [left, (x1, y1), right]


def centred(glyph, width=0.82, cx=0.5, cy=0.45):
    """The glyph scaled to the width (or the same height) and centred."""
    x0, y0, x1, y1 = bounds(glyph)
    size = max(x1 - x0, y1 - y0, 1e-9)
    f = width / size
    return shift(scale(glyph, f), cx - (x0 + x1) * f / 2, cy - (y0 + y1) * f / 2)


# ---- the project's symbol designs (cell units) ------------------------------

SQUARE = [[(0.1, 0.0), (0.9, 0.0), (0.9, 0.8), (0.1, 0.8), (0.1, 0.0)]]
TRIANGLE = [[(0.1, 0.1), (0.9, 0.1), (0.5, 0.8), (0.1, 0.1)]]
DEGREE = [circle(0.3, 0.85, 0.15, 12)]
DIAMETER = [circle(0.5, 0.5, 0.36), [(0.1, 0.0), (0.9, 1.0)]]
PLUS_MINUS = [[(0.5, 0.8), (0.5, 0.3)], [(0.2, 0.55), (0.8, 0.55)], [(0.2, 0.1), (0.8, 0.1)]]
HEXAGON = [[(0, 0.4), (0.5, -0.2), (1.8, -0.2), (2.3, 0.4), (1.8, 1.0), (0.5, 1.0), (0, 0.4)]]

CHARACTERISTICS = {
    0x23E4: [[(0.05, 0.45), (0.95, 0.45)]],
    0x23E5: [[(0.05, 0.2), (0.7, 0.2), (0.95, 0.7), (0.3, 0.7), (0.05, 0.2)]],
    0x25CB: [circle(0.5, 0.45, 0.4)],
    0x232D: [circle(0.5, 0.45, 0.3), [(0.0, 0.05), (0.45, 0.95)], [(0.55, -0.05), (1.0, 0.85)]],
    0x2312: [circle(0.5, 0.2, 0.45, 16, 0, 180)],
    0x2313: [circle(0.5, 0.2, 0.45, 16, 0, 180) + [(0.95, 0.2)]],
    0x2220: [[(0.95, 0.1), (0.05, 0.1), (0.8, 0.75)]],
    0x23CA: [[(0.5, 0.85), (0.5, 0.1)], [(0.1, 0.1), (0.9, 0.1)]],
    0x2AFD: [[(0.05, 0.1), (0.45, 0.85)], [(0.5, 0.1), (0.9, 0.85)]],
    0x2316: [circle(0.5, 0.45, 0.3), [(0.5, -0.05), (0.5, 0.95)], [(0.0, 0.45), (1.0, 0.45)]],
    0x25CE: [circle(0.5, 0.45, 0.4), circle(0.5, 0.45, 0.2, 12)],
    0x232F: [[(0.25, 0.2), (0.75, 0.2)], [(0.05, 0.45), (0.95, 0.45)], [(0.25, 0.7), (0.75, 0.7)]],
    0x2197: [[(0.1, 0.1), (0.85, 0.85)], arrow_head(0.1, 0.1, 0.85, 0.85)],
    0x2330: [
        [(0.0, 0.1), (1.0, 0.1)],
        [(0.05, 0.1), (0.45, 0.85)],
        arrow_head(0.05, 0.1, 0.45, 0.85),
        [(0.5, 0.1), (0.9, 0.85)],
        arrow_head(0.5, 0.1, 0.9, 0.85),
    ],
}

CIRCLED = {
    0x24B6: "A", 0x24B8: "C", 0x24BA: "E", 0x24BB: "F", 0x24BC: "G", 0x24C1: "L",
    0x24C2: "M", 0x24C3: "N", 0x24C5: "P", 0x24C8: "S", 0x24C9: "T", 0x24CA: "U",
    0x24CD: "X",
}

# Private-use points drawn as the kit's symbol font draws the letter that the
# viewer text codes give the same translator code: most of its letters are the
# plain text letters, its "^" is an Omega and its byte 236 an i grave.
KIT_LETTERS = {
    0xF0C2: "y", 0xF0A1: "q", 0xF0B5: "\u00ec", 0xF0C1: "z", 0xF0A5: "Z",
    0xF0A2: "OMEGA", 0xF0C4: "Y", 0xF0C3: "X", 0xF056: "V", 0xF0D7: "W",
}

ACCENTS = {
    "grave": [[(-0.1, 0.22), (0.08, 0.05)]],
    "acute": [[(0.1, 0.22), (-0.08, 0.05)]],
    "circumflex": [[(-0.15, 0.05), (0.0, 0.2), (0.15, 0.05)]],
    "tilde": [[(-0.18, 0.06), (-0.1, 0.14), (0.0, 0.09), (0.1, 0.04), (0.18, 0.12)]],
    "diaeresis": [[(-0.12, 0.1), (-0.1, 0.12)], [(0.1, 0.1), (0.12, 0.12)]],
    "ring": [circle(0.0, 0.12, 0.08, 10)],
}

LATIN1_LETTERS = {
    0xC0: ("A", "grave"), 0xC1: ("A", "acute"), 0xC2: ("A", "circumflex"), 0xC3: ("A", "tilde"),
    0xC4: ("A", "diaeresis"), 0xC5: ("A", "ring"), 0xC8: ("E", "grave"), 0xC9: ("E", "acute"),
    0xCA: ("E", "circumflex"), 0xCB: ("E", "diaeresis"), 0xCC: ("I", "grave"),
    0xCD: ("I", "acute"), 0xCE: ("I", "circumflex"), 0xCF: ("I", "diaeresis"),
    0xD1: ("N", "tilde"), 0xD2: ("O", "grave"), 0xD3: ("O", "acute"), 0xD4: ("O", "circumflex"),
    0xD5: ("O", "tilde"), 0xD6: ("O", "diaeresis"), 0xD9: ("U", "grave"), 0xDA: ("U", "acute"),
    0xDB: ("U", "circumflex"), 0xDC: ("U", "diaeresis"), 0xDD: ("Y", "acute"),
    0xE0: ("a", "grave"), 0xE1: ("a", "acute"), 0xE2: ("a", "circumflex"), 0xE3: ("a", "tilde"),
    0xE4: ("a", "diaeresis"), 0xE5: ("a", "ring"), 0xE8: ("e", "grave"), 0xE9: ("e", "acute"),
    0xEA: ("e", "circumflex"), 0xEB: ("e", "diaeresis"), 0xEC: ("i", "grave"),
    0xED: ("i", "acute"), 0xEE: ("i", "circumflex"), 0xEF: ("i", "diaeresis"),
    0xF1: ("n", "tilde"), 0xF2: ("o", "grave"), 0xF3: ("o", "acute"), 0xF4: ("o", "circumflex"),
    0xF5: ("o", "tilde"), 0xF6: ("o", "diaeresis"), 0xF9: ("u", "grave"), 0xFA: ("u", "acute"),
    0xFB: ("u", "circumflex"), 0xFC: ("u", "diaeresis"), 0xFD: ("y", "acute"),
    0xFF: ("y", "diaeresis"),
}


class Style:
    """One lettering style: a Hershey file's 96 glyphs plus what is built from them."""

    def __init__(self, path, greek=None):
        self.glyphs = read_jhf(path)
        self.greek = greek

    def raw(self, ch):
        return [list(line) for line in self.glyphs[ord(ch) - 32]["lines"]]

    def letter(self, ch):
        """A glyph of the style by character, the composed ones included."""
        if ch == "OMEGA":
            return self.greek.raw("W") if self.greek else centred(self.raw("O"))
        code = ord(ch)
        if 32 <= code < 128:
            return self.raw(ch)
        if code in LATIN1_LETTERS:
            return self.accented(*LATIN1_LETTERS[code])
        raise KeyError(ch)

    def accented(self, base, accent):
        glyph = self.raw(base)
        x0, _, x1, y1 = bounds(glyph)
        top = max(y1, 0.68 if base.islower() else 1.0)
        if base in "ij":  # the dot gives way to the accent
            glyph = [line for line in glyph if bounds([line])[1] < 0.75]
            top = 0.68
        mark = shift(ACCENTS[accent], (x0 + x1) / 2, top + 0.06)
        return glyph + mark

    def small(self, ch, f=0.55, dy=0.45):
        x0, _, _, _ = bounds(self.raw(ch))
        return shift(scale(self.raw(ch), f), -x0 * f + 0.1, dy)

    def latin1_signs(self):
        r = self.raw
        signs = {
            0xA0: [],
            0xA1: turn(r("!"), 0.5, 0.5),
            0xA2: r("c") + [[(0.45, -0.1), (0.45, 0.8)]],
            0xA3: [[(0.75, 0.85), (0.6, 1.0), (0.45, 0.95), (0.35, 0.75), (0.35, 0.0)],
                   [(0.15, 0.0), (0.8, 0.0)], [(0.15, 0.5), (0.6, 0.5)]],
            0xA4: [circle(0.5, 0.45, 0.25, 12), [(0.2, 0.15), (0.32, 0.27)],
                   [(0.8, 0.15), (0.68, 0.27)], [(0.2, 0.75), (0.32, 0.63)],
                   [(0.8, 0.75), (0.68, 0.63)]],
            0xA5: r("Y") + [[(0.2, 0.35), (0.8, 0.35)], [(0.2, 0.2), (0.8, 0.2)]],
            0xA6: [[(0.45, -0.2), (0.45, 0.35)], [(0.45, 0.55), (0.45, 1.1)]],
            0xA7: shift(scale(r("S"), 0.6), 0.15, 0.4) + shift(scale(r("S"), 0.6), 0.15, -0.05),
            0xA8: shift(ACCENTS["diaeresis"], 0.45, 0.85),
            0xA9: [circle(0.5, 0.45, 0.5, 20)] + centred(r("C"), 0.5),
            0xAA: self.small("a") + [[(0.15, 0.35), (0.6, 0.35)]],
            0xAB: [[(0.45, 0.7), (0.15, 0.4), (0.45, 0.1)], [(0.8, 0.7), (0.5, 0.4), (0.8, 0.1)]],
            0xAC: [[(0.1, 0.5), (0.8, 0.5), (0.8, 0.25)]],
            0xAD: r("-"),
            0xAE: [circle(0.5, 0.45, 0.5, 20)] + centred(r("R"), 0.5),
            0xAF: [[(0.15, 1.1), (0.75, 1.1)]],
            0xB0: DEGREE,
            0xB1: PLUS_MINUS,
            0xB2: self.small("2"),
            0xB3: self.small("3"),
            0xB4: shift(ACCENTS["acute"], 0.45, 0.85),
            0xB5: self.greek.raw("m") if self.greek else r("u"),
            0xB6: [[(0.45, 0.0), (0.45, 1.0), (0.8, 1.0), (0.8, 0.0)],
                   [(0.45, 1.0), (0.25, 0.95), (0.15, 0.8), (0.25, 0.6), (0.45, 0.55)]],
            0xB7: [circle(0.4, 0.45, 0.04, 6)],
            0xB8: [[(0.45, 0.0), (0.5, -0.1), (0.45, -0.2), (0.35, -0.22)]],
            0xB9: self.small("1"),
            0xBA: self.small("o") + [[(0.15, 0.35), (0.6, 0.35)]],
            0xBB: [[(0.15, 0.7), (0.45, 0.4), (0.15, 0.1)], [(0.5, 0.7), (0.8, 0.4), (0.5, 0.1)]],
            0xBC: self.fraction("1", "4"),
            0xBD: self.fraction("1", "2"),
            0xBE: self.fraction("3", "4"),
            0xBF: turn(r("?"), 0.5, 0.5),
            0xC6: [[(0.0, 0.0), (0.5, 1.0), (1.1, 1.0)], [(0.5, 1.0), (0.5, 0.0), (1.1, 0.0)],
                   [(0.2, 0.4), (0.5, 0.4)], [(0.5, 0.52), (0.95, 0.52)]],
            0xC7: r("C") + [[(0.5, 0.0), (0.55, -0.1), (0.5, -0.2), (0.4, -0.22)]],
            0xD0: r("D") + [[(0.05, 0.5), (0.45, 0.5)]],
            0xD7: [[(0.2, 0.15), (0.8, 0.75)], [(0.2, 0.75), (0.8, 0.15)]],
            0xD8: r("O") + [[(0.1, -0.05), (0.9, 1.05)]],
            0xDE: [[(0.2, 0.0), (0.2, 1.0)],
                   [(0.2, 0.8), (0.65, 0.8), (0.8, 0.65), (0.8, 0.4), (0.65, 0.25), (0.2, 0.25)]],
            0xDF: [[(0.15, 0.0), (0.15, 0.8), (0.3, 0.98), (0.55, 0.98), (0.7, 0.8), (0.55, 0.55),
                    (0.8, 0.35), (0.75, 0.1), (0.55, 0.0), (0.35, 0.05)]],
            0xE6: [[(0.1, 0.55), (0.3, 0.68), (0.5, 0.55), (0.5, 0.0)],
                   [(0.5, 0.3), (0.2, 0.3), (0.08, 0.15), (0.2, 0.0), (0.5, 0.1)],
                   [(0.5, 0.35), (0.95, 0.35), (0.85, 0.62), (0.65, 0.68), (0.5, 0.5)],
                   [(0.5, 0.2), (0.65, 0.0), (0.95, 0.1)]],
            0xE7: r("c") + [[(0.45, 0.0), (0.5, -0.1), (0.45, -0.2), (0.35, -0.22)]],
            0xF0: r("o") + [[(0.3, 0.95), (0.7, 0.75)], [(0.45, 1.0), (0.62, 0.6)]],
            0xF7: [[(0.15, 0.45), (0.85, 0.45)], circle(0.5, 0.72, 0.05, 6),
                   circle(0.5, 0.18, 0.05, 6)],
            0xF8: r("o") + [[(0.1, -0.05), (0.85, 0.75)]],
            0xFE: [[(0.2, 1.0), (0.2, -0.3)]] + [line for line in r("b") if bounds([line])[3] < 0.8],
        }
        return signs

    def fraction(self, a, b):
        top = shift(scale(self.raw(a), 0.45), 0.0, 0.5)
        bottom = shift(scale(self.raw(b), 0.45), 0.45, 0.0)
        return top + bottom + [[(0.15, 0.05), (0.85, 0.95)]]


def circled(style, ch):
    return [circle(0.5, 0.45, 0.55, 20)] + centred(style.raw(ch), 0.6)


def statistical(style):
    """The hexagon with S and T of the translator code 173."""
    s = shift(scale(style.raw("S"), 0.7), 0.5, 0.1)
    t = shift(scale(style.raw("T"), 0.7), 1.15, 0.1)
    return HEXAGON + s + t


def between():
    """U+F7A9, a private-use point that neither the Parts nor the viewer text
    codes describe: the project's double arrow."""
    return [[(0.05, 0.45), (0.95, 0.45)], arrow_head(0.95, 0.45, 0.05, 0.45),
            arrow_head(0.05, 0.45, 0.95, 0.45)]


def file_repertoire(style):
    """Every code point of a font data file and its glyph, placed from the
    glyph's own left side."""
    glyphs = {}
    for code in range(32, 127):
        g = style.glyphs[code - 32]
        glyphs[code] = shift(g["lines"], -g["left"], 0.0)
    glyphs.update(style.latin1_signs())
    for code, (base, accent) in LATIN1_LETTERS.items():
        glyphs[code] = shift(style.accented(base, accent), -style.glyphs[ord(base) - 32]["left"], 0)
    glyphs[0x2300] = DIAMETER
    glyphs.update(CHARACTERISTICS)
    for code, ch in CIRCLED.items():
        glyphs[code] = circled(style, ch)
    glyphs[0x2295] = [circle(0.5, 0.45, 0.4), [(0.1, 0.45), (0.9, 0.45)], [(0.5, 0.05), (0.5, 0.85)]]
    glyphs[0x2296] = [circle(0.5, 0.45, 0.4), [(0.1, 0.45), (0.9, 0.45)]]
    glyphs[0x0394] = style.greek.raw("D") if style.greek else TRIANGLE
    for code, ch in KIT_LETTERS.items():
        glyphs[code] = style.letter(ch)
    glyphs[0xF055] = statistical(style)
    glyphs[0xF7A9] = between()
    glyphs[FALLBACK] = SQUARE
    return glyphs


def thousandths(v):
    return int(round(v * 1000.0))


def write_font_file(path, glyphs):
    codes = sorted(glyphs)
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(f"{len(codes)}\n")
        for code in codes:
            f.write(f"C{code}\n")
            lines = [line for line in glyphs[code] if line]
            if not lines:
                f.write("\n")  # a polyline without points: the glyph is kept, blank
            for line in lines:
                f.write(" ".join(f"{thousandths(x)} {thousandths(y)}" for x, y in line) + "\n")


# ---- the compiled font -------------------------------------------------------


def compiled_rows(styles):
    """Nine rows of 96 glyphs (codes 32 to 127), cell units, Hershey placing."""
    simplex = styles["simplex"]

    def row_of(style):
        return [list(g["lines"]) for g in style.glyphs]

    rows = [row_of(simplex)]
    # Row 1 keeps the Hershey simplex letters and carries three symbols at
    # punctuation codes: degree at "`", diameter at "|", plus-minus at "\".
    rows[0][ord("`") - 32] = shift(scale(DEGREE, 0.8), 0.2, 0.2)
    rows[0][ord("|") - 32] = DIAMETER
    rows[0][ord("\\") - 32] = PLUS_MINUS
    rows.append(row_of(styles["duplex"]))
    rows.append(row_of(styles["complex"]))
    rows.append(row_of(styles["italic"]))
    rows.append(row_of(styles["script"]))
    rows.append(row_of(styles["greek"]))
    rows.append(row_of(styles["triplex"]))
    row8 = row_of(simplex)
    row8[ord("c") - 32] = simplex.raw("<")
    row8[ord("|") - 32] = simplex.letter("\u00ec")
    row8[ord("d") - 32] = simplex.raw(">")
    row8[ord("s") - 32] = simplex.raw("V")
    row8[ord("r") - 32] = []
    row8[ord("e") - 32] = TRIANGLE
    rows.append(row8)
    row9 = row_of(simplex)
    for key, ch in (("w", "y"), ("q", "q"), ("v", "z"), ("x", "Z"), ("y", "Y"), ("z", "X"),
                    ("o", "W")):
        row9[ord(key) - 32] = simplex.raw(ch)
    for key, point in (("u", 0x23E4), ("c", 0x23E5), ("e", 0x25CB), ("g", 0x232D),
                       ("k", 0x2312), ("d", 0x2313), ("a", 0x2220), ("b", 0x23CA),
                       ("f", 0x2AFD), ("j", 0x2316), ("r", 0x25CE), ("i", 0x232F),
                       ("h", 0x2197), ("t", 0x2330)):
        row9[ord(key) - 32] = CHARACTERISTICS[point]
    rows.append(row9)
    return rows


def write_compiled(path, rows):
    points, indices, index_start, point_start = [], [], [], []
    for row in rows:
        for glyph in row:
            index_start.append(len(indices))
            point_start.append(len(points))
            indices.append(0)
            count = 0
            for line in glyph:
                if not line:
                    continue
                for x, y in line:
                    points.extend((x, y))
                count += len(line)
                indices.append(count)
    index_start.append(len(indices))
    point_start.append(len(points))

    def table(kind, name, values, fmt):
        body = ",".join(fmt(v) for v in values)
        wrapped = []
        while len(body) > 96:
            cut = body.rfind(",", 0, 96) + 1
            wrapped.append(body[:cut])
            body = body[cut:]
        wrapped.append(body)
        return f"extern const {kind} {name}[{len(values)}] = {{\n" + "\n".join(wrapped) + "};\n"

    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("// The compiled stroke font: written by tools/make_stroke_fonts.py from the\n")
        f.write("// Hershey glyphs and the kit's own symbols. Do not edit.\n")
        f.write('#include "pmi_tess_font.h"\n\n')
        f.write("// clang-format off\n")
        f.write(table("double", "pmi_font_points", points, lambda v: f"{v:.6g}"))
        f.write(table("int", "pmi_font_indices", indices, str))
        f.write(table("int", "pmi_font_index_start", index_start, str))
        f.write(table("int", "pmi_font_point_start", point_start, str))
        f.write("// clang-format on\n")
        f.write(f"extern const int pmi_font_npoints = {len(points)};\n")
        f.write(f"extern const int pmi_font_nindices = {len(indices)};\n")


FILES = {
    "font_monospace821BT.txt": "simplex",
    "font_gulim.txt": "duplex",
    "font_minglui.txt": "triplex",
    "font_mincho.txt": "complex",
}

FONT_MAP = """* Stroke font map of the kit: annotation font names (matched as prefixes) to the
* four stroke fonts. Lines: from-name, to-name and optionally a data file name.
DEFAULT    ENGLISH
MONO       ENGLISH   font_monospace821BT.txt
KOHG       KOREAN    font_gulim.txt
GULIM      KOREAN
SICH       CHINESE   font_minglui.txt
KAITI      CHINESE
FANGSONG   CHINESE
MINGLIU    CHINESE
KAN        JAPANESE  font_mincho.txt
MINCHO     JAPANESE
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--hershey", default="/usr/share/hershey-fonts")
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--compiled-cpp", required=True)
    args = parser.parse_args()
    h = lambda name: os.path.join(args.hershey, name + ".jhf")
    if not os.path.exists(h("rowmans")):
        sys.exit(f"make_stroke_fonts: no Hershey glyphs in {args.hershey} "
                 "(tools/setup.sh installs hershey-fonts-data)")
    greek = Style(h("greek"))
    styles = {
        "simplex": Style(h("rowmans"), greek),
        "duplex": Style(h("rowmand"), greek),
        "complex": Style(h("timesr"), greek),
        "triplex": Style(h("rowmant"), greek),
        "italic": Style(h("timesi"), greek),
        "script": Style(h("scripts"), greek),
        "greek": greek,
    }
    os.makedirs(args.data_dir, exist_ok=True)
    for name, style in FILES.items():
        write_font_file(os.path.join(args.data_dir, name), file_repertoire(styles[style]))
    with open(os.path.join(args.data_dir, "font_map.txt"), "w", encoding="ascii") as f:
        f.write(FONT_MAP)
    with open(os.path.join(args.data_dir, "HERSHEY_FONTS.txt"), "w", encoding="ascii") as f:
        f.write(ACKNOWLEDGEMENT)
    os.makedirs(os.path.dirname(os.path.abspath(args.compiled_cpp)), exist_ok=True)
    write_compiled(args.compiled_cpp, compiled_rows(styles))


if __name__ == "__main__":
    main()
