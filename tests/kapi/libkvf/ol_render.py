#!/usr/bin/python3
"""Draws the markups of an OL geometry file into a PNG, as the independent
reader (ol_reader.py) gives them: every polyline, line, triangle, triangle fan
and strip of each markup's mesh, projected into a plane, black on white.

    ol_render.py FILE.ol OUT.png [--normal X,Y,Z] [--width N]
    ol_render.py --compare A.png B.png [--tolerance F]

The picture is fitted to the drawn geometry, so the same file gives the same
picture. --compare passes (status 0) when at most the fraction F (default
0.01) of the inked pixels of either picture lie more than one pixel from ink of
the other; otherwise it prints the fractions and exits with 1.

Needs Pillow (Debian's python3-pil): run it with /usr/bin/python3.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ol_reader  # noqa: E402

FACE, POLYFORM, TRIFAN, TRISTRIP, TRIANGLE, POLYLINE, LINE = 13, 22, 25, 26, 27, 28, 29


def plane_axes(normal):
    n = [float(x) for x in normal]
    length = math.sqrt(sum(x * x for x in n)) or 1.0
    n = [x / length for x in n]
    helper = [1.0, 0.0, 0.0] if abs(n[0]) < 0.9 else [0.0, 1.0, 0.0]
    u = [helper[1] * n[2] - helper[2] * n[1], helper[2] * n[0] - helper[0] * n[2],
         helper[0] * n[1] - helper[1] * n[0]]
    lu = math.sqrt(sum(x * x for x in u))
    u = [x / lu for x in u]
    v = [n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]]
    if abs(n[2]) > 0.9:  # looking down z: x to the right, y up
        u, v = [1.0, 0.0, 0.0], [0.0, 1.0 if n[2] > 0 else -1.0, 0.0]
    return u, v


def primitives(sections):
    """(kind, [points]) of every markup mesh: kind 'line' or 'fill'."""
    out = []
    for section in sections:
        for face in ol_reader.walk(section):
            if face.tag != FACE:
                continue
            for form in face.children:
                if form.tag != POLYFORM or not form.vertices:
                    continue
                vertices = form.vertices
                for r in ol_reader.walk(form):
                    idx = r.indices or []
                    pts = [vertices[i] for i in idx if 0 <= i < len(vertices)]
                    if r.tag == POLYLINE:
                        out.append(("line", pts))
                    elif r.tag == LINE:
                        out.extend(("line", pts[k:k + 2]) for k in range(0, len(pts) - 1, 2))
                    elif r.tag == TRIANGLE:
                        out.extend(("fill", pts[k:k + 3]) for k in range(0, len(pts) - 2, 3))
                    elif r.tag == TRIFAN:
                        out.extend(("fill", [pts[0], pts[k], pts[k + 1]])
                                   for k in range(1, len(pts) - 1))
                    elif r.tag == TRISTRIP:
                        out.extend(("fill", pts[k:k + 3]) for k in range(len(pts) - 2))
    return out


def render(path, png, normal=(0, 0, 1), width=800):
    with open(path, "rb") as f:
        _, _, _, sections = ol_reader.read_file(f.read())
    u, v = plane_axes(normal)
    drawn = [(kind, [(sum(p[k] * u[k] for k in range(3)), sum(p[k] * v[k] for k in range(3)))
                     for p in pts]) for kind, pts in primitives(sections)]
    xs = [x for _, pts in drawn for x, _ in pts]
    ys = [y for _, pts in drawn for _, y in pts]
    if not xs:
        raise SystemExit("ol_render: no markup geometry in %s" % path)
    lo_x, hi_x, lo_y, hi_y = min(xs), max(xs), min(ys), max(ys)
    span = max(hi_x - lo_x, hi_y - lo_y) or 1.0
    margin = 10
    scale = (width - 2 * margin) / span
    height = int((hi_y - lo_y) * scale) + 2 * margin + 1
    image = Image.new("L", (width, height), 255)
    pen = ImageDraw.Draw(image)

    def at(p):
        return (margin + (p[0] - lo_x) * scale, height - 1 - margin - (p[1] - lo_y) * scale)

    for kind, pts in drawn:
        if kind == "fill" and len(pts) == 3:
            pen.polygon([at(p) for p in pts], fill=0)
        elif len(pts) >= 2:
            pen.line([at(p) for p in pts], fill=0, width=1)
    image.save(png)


def ink(image):
    return image.point(lambda x: 255 if x < 128 else 0)


def far_fraction(a, b):
    """Fraction of a's ink farther than one pixel from b's ink."""
    near = ink(b).filter(ImageFilter.MaxFilter(3))
    inked = far = 0
    pa, pn = ink(a).load(), near.load()
    for y in range(a.size[1]):
        for x in range(a.size[0]):
            if pa[x, y]:
                inked += 1
                far += 0 if pn[x, y] else 1
    return far / inked if inked else 0.0


def compare(a_path, b_path, tolerance):
    a, b = Image.open(a_path).convert("L"), Image.open(b_path).convert("L")
    if a.size != b.size:
        print("ol_render: sizes differ: %s and %s" % (a.size, b.size))
        return 1
    fa, fb = far_fraction(a, b), far_fraction(b, a)
    if fa > tolerance or fb > tolerance:
        print("ol_render: %.4f and %.4f of the ink lie apart (allowed %.4f)" % (fa, fb, tolerance))
        return 1
    return 0


def option(argv, name, default):
    return argv[argv.index(name) + 1] if name in argv else default


def main(argv):
    if "--compare" in argv:
        files = [a for a in argv[1:] if not a.startswith("--")]
        tolerance = float(option(argv, "--tolerance", "0.01"))
        files = [f for f in files if f != str(tolerance) and f != option(argv, "--tolerance", "")]
        return compare(files[0], files[1], tolerance)
    args = [a for a in argv[1:] if not a.startswith("--")]
    normal = option(argv, "--normal", "0,0,1")
    width = option(argv, "--width", "800")
    args = [a for a in args if a not in (normal, width)]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    render(args[0], args[1], [float(x) for x in normal.split(",")], int(width))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
