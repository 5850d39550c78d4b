#!/usr/bin/python3
"""Second implementation of NURBS curve evaluation and knot insertion for the
NURBS library's tests, built on scipy's B-splines.

Usage: nurbs_reference.py INPUT OUTPUT

INPUT holds one block per curve:
    case
    order K
    knots N v0 v1 ...
    points M            followed by M lines "wx wy wz w" (homogeneous)
    params P t0 t1 ...
    insert R x0 x1 ...
    end
OUTPUT holds, per case:
    case
    eval P              followed by P lines "x y z" (Cartesian curve points)
    knots N' v0 ...     knot vector after inserting the R knots
    points M'           followed by M' lines of homogeneous control points
    end
Numbers are written with repr() so they survive the round trip exactly.
"""
import sys

import numpy as np
from scipy.interpolate import BSpline, insert


def read_cases(path):
    cases, case = [], None
    with open(path) as f:
        lines = iter(f.read().splitlines())
        for line in lines:
            words = line.split()
            if not words:
                continue
            key = words[0]
            if key == "case":
                case = {}
            elif key == "end":
                cases.append(case)
            elif key == "order":
                case["order"] = int(words[1])
            elif key in ("knots", "params", "insert"):
                count = int(words[1])
                case[key] = [float(w) for w in words[2:2 + count]]
            elif key == "points":
                count = int(words[1])
                case["points"] = [[float(w) for w in next(lines).split()] for _ in range(count)]
    return cases


def evaluate(t, k, points, params):
    spline = BSpline(np.array(t), np.array(points), k, extrapolate=False)
    h = spline(np.array(params))
    return h[:, :3] / h[:, 3:4]


def refine(t, k, points, knots):
    """Inserts the knots one at a time, coordinate by coordinate (FITPACK)."""
    t = np.array(t)
    c = np.array(points)
    for x in knots:
        columns = []
        new_t = None
        for j in range(4):
            padded = np.zeros(len(t))
            padded[: len(c)] = c[:, j]
            nt, nc, _ = insert(x, (t, padded, k))
            new_t = nt
            columns.append(nc[: len(nt) - k - 1])
        t = new_t
        c = np.stack(columns, axis=1)
    return t, c


def main():
    cases = read_cases(sys.argv[1])
    out = []
    for case in cases:
        k = case["order"] - 1
        t, pts = case["knots"], case["points"]
        out.append("case")
        ev = evaluate(t, k, pts, case["params"])
        out.append("eval %d" % len(ev))
        out.extend(" ".join(repr(float(v)) for v in row) for row in ev)
        nt, nc = refine(t, k, pts, case.get("insert", []))
        out.append("knots %d %s" % (len(nt), " ".join(repr(float(v)) for v in nt)))
        out.append("points %d" % len(nc))
        out.extend(" ".join(repr(float(v)) for v in row) for row in nc)
        out.append("end")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
