#!/usr/bin/python3
"""Second implementation of NURBS curve and surface evaluation and of curve
knot insertion for the NURBS library's tests, built on scipy's B-splines.

Usage: nurbs_reference.py INPUT OUTPUT

INPUT holds one block per curve:
    case
    order K
    knots N v0 v1 ...
    points M            followed by M lines "wx wy wz w" (homogeneous)
    params P t0 t1 ...
    insert R x0 x1 ...
    end
or per interpolation (the control points of the curve of order K with the
given knots through the points at the parameters, scipy's make_interp_spline):
    interp
    order K
    knots N v0 v1 ...
    params P t0 t1 ...
    points P            followed by P lines "x y z"
    end
or per surface:
    surface
    orders KU KV
    uknots N v0 v1 ...
    vknots N v0 v1 ...
    net NU NV           followed by NU * NV lines "wx wy wz w", V fastest
    params P u0 v0 u1 v1 ...
    end
OUTPUT holds, per curve:
    case
    eval P              followed by P lines "x y z" (Cartesian curve points)
    knots N' v0 ...     knot vector after inserting the R knots
    points M'           followed by M' lines of homogeneous control points
    end
per interpolation:
    interp
    control P           followed by P lines "x y z"
    end
and per surface:
    surface
    derivatives P       followed by P lines of 18 numbers: S, Su, Sv, Suu,
                        Suv, Svv (Cartesian, three each)
    end
Numbers are written with repr() so they survive the round trip exactly.
"""
import sys

import numpy as np
from scipy.interpolate import BSpline, insert, make_interp_spline


def read_cases(path):
    cases, case = [], None
    with open(path) as f:
        lines = iter(f.read().splitlines())
        for line in lines:
            words = line.split()
            if not words:
                continue
            key = words[0]
            if key in ("case", "surface", "interp"):
                case = {"kind": key}
            elif key == "end":
                cases.append(case)
            elif key == "order":
                case["order"] = int(words[1])
            elif key == "orders":
                case["orders"] = (int(words[1]), int(words[2]))
            elif key == "net":
                nu, nv = int(words[1]), int(words[2])
                rows = [[float(w) for w in next(lines).split()] for _ in range(nu * nv)]
                case["net"] = np.array(rows).reshape(nu, nv, 4)
            elif key == "params" and case["kind"] == "surface":
                count = int(words[1])
                values = [float(w) for w in words[2:2 + 2 * count]]
                case["params"] = list(zip(values[0::2], values[1::2]))
            elif key in ("knots", "uknots", "vknots", "params", "insert"):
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


def surface_derivatives(case):
    """S and its partial derivatives up to the second order at each (u, v):
    the homogeneous surface by scipy's B-splines in u, then in v, and the
    Cartesian derivatives from it by the quotient rule."""
    ku, kv = case["orders"][0] - 1, case["orders"][1] - 1
    tu, tv = np.array(case["uknots"]), np.array(case["vknots"])
    net = case["net"]
    nu, nv = net.shape[:2]
    across_u = BSpline(tu, net.reshape(nu, nv * 4), ku)
    rows = []
    for u, v in case["params"]:
        H = {}
        for a in range(3):
            column = across_u(u, nu=a).reshape(nv, 4)
            along_v = BSpline(tv, column, kv)
            for b in range(3 - a):
                H[a, b] = along_v(v, nu=b)
        A = {key: h[:3] for key, h in H.items()}
        W = {key: h[3] for key, h in H.items()}
        S = {}
        S[0, 0] = A[0, 0] / W[0, 0]
        S[1, 0] = (A[1, 0] - W[1, 0] * S[0, 0]) / W[0, 0]
        S[0, 1] = (A[0, 1] - W[0, 1] * S[0, 0]) / W[0, 0]
        S[2, 0] = (A[2, 0] - 2 * W[1, 0] * S[1, 0] - W[2, 0] * S[0, 0]) / W[0, 0]
        S[1, 1] = (A[1, 1] - W[1, 0] * S[0, 1] - W[0, 1] * S[1, 0] - W[1, 1] * S[0, 0]) / W[0, 0]
        S[0, 2] = (A[0, 2] - 2 * W[0, 1] * S[0, 1] - W[0, 2] * S[0, 0]) / W[0, 0]
        order = [(0, 0), (1, 0), (0, 1), (2, 0), (1, 1), (0, 2)]
        rows.append([float(x) for key in order for x in S[key]])
    return rows


def main():
    cases = read_cases(sys.argv[1])
    out = []
    for case in cases:
        if case["kind"] == "interp":
            spline = make_interp_spline(np.array(case["params"]), np.array(case["points"]),
                                        k=case["order"] - 1, t=np.array(case["knots"]))
            out.append("interp")
            out.append("control %d" % len(spline.c))
            out.extend(" ".join(repr(float(v)) for v in row) for row in spline.c)
            out.append("end")
            continue
        if case["kind"] == "surface":
            rows = surface_derivatives(case)
            out.append("surface")
            out.append("derivatives %d" % len(rows))
            out.extend(" ".join(repr(v) for v in row) for row in rows)
            out.append("end")
            continue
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
