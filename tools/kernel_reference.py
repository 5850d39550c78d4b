#!/usr/bin/python3
"""Second implementation of the translator geometry kernel's curves and
surfaces for its tests: B-splines through scipy, analytic shapes through
numpy with scipy's rotations, derivatives of analytic shapes by differences.

Usage: kernel_reference.py INPUT OUTPUT

INPUT holds one JSON object per line, a case; OUTPUT one line per case with
the numbers asked for, written with repr() so that they survive exactly.

Curves ("kind": "nurbs", "conic" or "string") take "params" (native) and
"derivs" (0 points, 1 points and first derivatives) and give three or six
numbers per parameter:
  nurbs:  "degree", "knots" (the stored vector, without the outermost knot of
          either end), "points" [[x, y, z, w], ...], "rational", "origin"
  conic:  "type" (a, e, h, p), "vertex", "theta", "a", "b", "orient" (nine,
          row by row: model = orient * plane point)
  string: "points" [[x, y, z], ...] (one section; the end legs extend it)
Surfaces take "uv" [u0, v0, u1, v1, ...] and give three numbers per pair:
  analytic: "kind" plane (org, uvec, vvec), cylinder, cone, sphere or torus
            ("centre", "ref_axis", "centre_vector", "radius", "angle",
            "minor")
  psurface: "degree_u", "degree_v", "uknots", "vknots" (stored), "net"
            [rows][columns][x, y, z, w], "rational", "origin"
  srev:     "axis" [A, B], "generator" (a curve case, native parameter)
  tcyl:     "directrix" [D0, D1], "low", "high", "generator"
  rsurface: "jdir", "rails" [curve 1, curve 2], each curve with "range"
            [lo, hi] for the normalised parameter

Closest points: a curve or surface case with "closest" [[x, y, z], ...] and
its parameter range ("range" [lo, hi] for a curve, "box" [umin, vmin, umax,
vmax] for a surface) gives, per point, the least distance from the point to
the entity within the range, found by dense sampling and zooming in on the
nearest samples; with "found" (one parameter, or one pair, per point) it
also gives the entity's point there, four or six numbers per point.
"""
import json
import sys

import numpy as np
from scipy.interpolate import BSpline
from scipy.spatial.transform import Rotation


def full_knots(case):
    p = case["degree"]
    k = case["knots"]
    return np.array([k[0]] + list(k) + [k[-1]]), p


def nurbs(case, t, derivs):
    knots, p = full_knots(case)
    pts = np.array(case["points"], dtype=float)
    w = pts[:, 3] if case.get("rational") else np.ones(len(pts))
    h = np.column_stack([pts[:, :3] * w[:, None], w])
    spline = BSpline(knots, h, p, extrapolate=True)
    value = spline(t)
    point = value[:3] / value[3] + np.array(case.get("origin", [0, 0, 0]))
    if not derivs:
        return list(point)
    d = spline.derivative()(t)
    tangent = (d[:3] - d[3] * (value[:3] / value[3])) / value[3]
    return list(point) + list(tangent)


def conic_point(case, t):
    a, b, theta = case["a"], case.get("b", 0.0), case.get("theta", 0.0)
    kind = case["type"]
    if kind == "a":
        local = np.array([a * np.cos(t), a * np.sin(t)])
        theta = 0.0
    elif kind == "e":
        local = np.array([a * np.cos(t), b * np.sin(t)])
    elif kind == "h":
        local = np.array([a / np.cos(t), b * np.tan(t)])
    else:
        local = np.array([t * t / a, t])
    turn = Rotation.from_rotvec([0, 0, theta]).as_matrix()[:2, :2]
    plane = np.array(case["vertex"], dtype=float)
    plane[:2] += turn @ local
    return np.array(case["orient"], dtype=float).reshape(3, 3) @ plane


def conic(case, t, derivs):
    point = conic_point(case, t)
    if not derivs:
        return list(point)
    h = 1e-5
    tangent = (conic_point(case, t + h) - conic_point(case, t - h)) / (2 * h)
    return list(point) + list(tangent)


def string(case, t, derivs):
    pts = np.array(case["points"], dtype=float)
    n = len(pts)
    leg = 0 if t < 1 else (int(t) if t < n - 1 else n - 2)
    tau = t - leg
    point = pts[leg] + tau * (pts[leg + 1] - pts[leg])
    return list(point) + (list(pts[leg + 1] - pts[leg]) if derivs else [])


CURVES = {"nurbs": nurbs, "conic": conic, "string": string}


def curve_at(case, t, derivs=0):
    return CURVES[case["kind"]](case, t, derivs)


def revolved(case, u, v):
    """The meridian point at u turned by v about the centre line."""
    c = np.array(case["centre"], dtype=float)
    x = np.array(case["ref_axis"], dtype=float)
    a = np.array(case["centre_vector"], dtype=float)
    kind = case["kind"]
    if kind == "cylinder":
        r, h = case["radius"], u
    elif kind == "cone":
        r, h = case["radius"] + u * np.sin(case["angle"]), u * np.cos(case["angle"])
    elif kind == "sphere":
        r, h = case["radius"] * np.cos(u), case["radius"] * np.sin(u)
    else:
        r = case["radius"] + case["minor"] * np.cos(u)
        h = case["minor"] * np.sin(u)
    turn = Rotation.from_rotvec(a / np.linalg.norm(a) * v)
    return c + turn.apply(r * x) + h * a


def psurface(case, u, v):
    pu, pv = case["degree_u"], case["degree_v"]
    tu = [case["uknots"][0]] + list(case["uknots"]) + [case["uknots"][-1]]
    tv = [case["vknots"][0]] + list(case["vknots"]) + [case["vknots"][-1]]
    net = np.array(case["net"], dtype=float)
    w = net[:, :, 3] if case.get("rational") else np.ones(net.shape[:2])
    h = np.concatenate([net[:, :, :3] * w[:, :, None], w[:, :, None]], axis=2)
    rows = np.array([BSpline(np.array(tu), row, pu)(u) for row in h])
    value = BSpline(np.array(tv), rows, pv)(v)
    return value[:3] / value[3] + np.array(case.get("origin", [0, 0, 0]))


def srev(case, u, v):
    a, b = (np.array(p, dtype=float) for p in case["axis"])
    w = (b - a) / np.linalg.norm(b - a)
    q = np.array(curve_at(case["generator"], u)) - a
    return a + Rotation.from_rotvec(w * v).apply(q)


def tcyl(case, u, v):
    d0, d1 = (np.array(p, dtype=float) for p in case["directrix"])
    t = (v - case["low"]) / (case["high"] - case["low"])
    return np.array(curve_at(case["generator"], u)) + d0 + t * (d1 - d0)


def rsurface(case, u, v):
    def rail(c, s):
        lo, hi = c["range"]
        return np.array(curve_at(c, lo + s * (hi - lo)))

    c1 = rail(case["rails"][0], 1 - u if case.get("jdir") == 1 else u)
    c2 = rail(case["rails"][1], u)
    return c1 + v * (c2 - c1)


def plane(case, u, v):
    return np.array(case["org"]) + u * np.array(case["uvec"]) + v * np.array(case["vvec"])


SURFACES = {"plane": plane, "cylinder": revolved, "cone": revolved, "sphere": revolved,
            "torus": revolved, "psurface": psurface, "srev": srev, "tcyl": tcyl,
            "rsurface": rsurface}


def curve_points(case, ts):
    """A curve's points at an array of parameters."""
    ts = np.asarray(ts, dtype=float)
    if case["kind"] == "nurbs":
        knots, p = full_knots(case)
        pts = np.array(case["points"], dtype=float)
        w = pts[:, 3] if case.get("rational") else np.ones(len(pts))
        h = np.column_stack([pts[:, :3] * w[:, None], w])
        value = BSpline(knots, h, p, extrapolate=True)(ts)
        return value[:, :3] / value[:, 3:] + np.array(case.get("origin", [0, 0, 0]))
    if case["kind"] == "string":
        pts = np.array(case["points"], dtype=float)
        leg = np.clip(np.floor(ts), 0, len(pts) - 2).astype(int)
        return pts[leg] + (ts - leg)[:, None] * (pts[leg + 1] - pts[leg])
    return np.array([conic_point(case, t) for t in ts])


def surface_points(case, uv):
    """A surface's points at an array of (u, v) pairs."""
    u, v = uv[:, 0], uv[:, 1]
    kind = case["kind"]
    if kind == "psurface":
        tu = np.array([case["uknots"][0]] + list(case["uknots"]) + [case["uknots"][-1]])
        tv = np.array([case["vknots"][0]] + list(case["vknots"]) + [case["vknots"][-1]])
        net = np.array(case["net"], dtype=float)
        w = net[:, :, 3] if case.get("rational") else np.ones(net.shape[:2])
        h = np.concatenate([net[:, :, :3] * w[:, :, None], w[:, :, None]], axis=2)
        nu = BSpline.design_matrix(u, tu, case["degree_u"]).toarray()
        nv = BSpline.design_matrix(v, tv, case["degree_v"]).toarray()
        rows = (nv @ h.reshape(h.shape[0], -1)).reshape(len(u), h.shape[1], 4)
        value = np.einsum("ij,ijc->ic", nu, rows)
        return value[:, :3] / value[:, 3:] + np.array(case.get("origin", [0, 0, 0]))
    if kind == "srev":
        a, b = (np.array(p, dtype=float) for p in case["axis"])
        w = (b - a) / np.linalg.norm(b - a)
        q = curve_points(case["generator"], u) - a
        return a + Rotation.from_rotvec(w[None, :] * v[:, None]).apply(q)
    if kind == "tcyl":
        d0, d1 = (np.array(p, dtype=float) for p in case["directrix"])
        t = (v - case["low"]) / (case["high"] - case["low"])
        return curve_points(case["generator"], u) + d0 + t[:, None] * (d1 - d0)
    if kind == "rsurface":
        def rail(c, s):
            lo, hi = c["range"]
            return curve_points(c, lo + s * (hi - lo))

        c1 = rail(case["rails"][0], 1 - u if case.get("jdir") == 1 else u)
        c2 = rail(case["rails"][1], u)
        return c1 + v[:, None] * (c2 - c1)
    return np.array([SURFACES[kind](case, a, b) for a, b in uv])


def points_at(case, params):
    """The entity's points at an array of parameters (n x 1 or n x 2)."""
    params = np.asarray(params, dtype=float)
    if case["kind"] in SURFACES:
        return surface_points(case, params)
    return curve_points(case, params[:, 0])


def dense(lo, hi, n):
    return np.stack(np.meshgrid(*[np.linspace(a, b, n) for a, b in zip(lo, hi)],
                                indexing="ij"), axis=-1).reshape(-1, len(lo))


def closest(case):
    """Per point, the least distance over a dense grid, then 24 rounds of
    zooming in on the five nearest samples: 9 (or 9 x 9) samples in a
    window that halves each round, all points at once."""
    if case["kind"] in SURFACES:
        b = case["box"]
        lo, hi, n = np.array([b[0], b[1]]), np.array([b[2], b[3]]), 120
    else:
        lo, hi, n = np.array(case["range"][:1]), np.array(case["range"][1:]), 4000
    width = len(lo)
    grid = dense(lo, hi, n)
    points = points_at(case, grid)
    targets = np.array(case["closest"], dtype=float)
    d2 = ((targets ** 2).sum(axis=1)[:, None] + (points ** 2).sum(axis=1)[None, :]
          - 2 * targets @ points.T)
    best = np.sqrt(np.maximum(d2.min(axis=1), 0))
    centres = grid[np.argpartition(d2, 5, axis=1)[:, :5]]
    half = (hi - lo) / (n - 1)
    offsets = dense(-np.ones(width), np.ones(width), 9)
    m, k = centres.shape[0], centres.shape[1]
    for _ in range(24):
        windows = np.clip(centres[:, :, None, :] + half * offsets[None, None, :, :], lo, hi)
        at = points_at(case, windows.reshape(-1, width)).reshape(m, k, len(offsets), 3)
        dw = np.sqrt(((at - targets[:, None, None, :]) ** 2).sum(axis=3))
        nearest = np.argmin(dw, axis=2)
        centres = np.take_along_axis(windows, nearest[:, :, None, None], axis=2)[:, :, 0, :]
        best = np.minimum(best, dw.min(axis=(1, 2)))
        half = half / 2
    out = []
    found = case.get("found")
    for i in range(m):
        out.append(best[i])
        if found is not None:  # evaluated point by point: it may lie outside the range
            at = found[width * i:width * i + width]
            out += list(SURFACES[case["kind"]](case, *at) if width == 2 else curve_at(case, at[0]))
    return out


def answer(case):
    if "closest" in case:
        return closest(case)
    if case["kind"] in SURFACES:
        uv = case["uv"]
        return [x for u, v in zip(uv[0::2], uv[1::2]) for x in SURFACES[case["kind"]](case, u, v)]
    return [x for t in case["params"] for x in curve_at(case, t, case.get("derivs", 0))]


def main():
    with open(sys.argv[1]) as f:
        cases = [json.loads(line) for line in f if line.strip()]
    with open(sys.argv[2], "w") as f:
        for case in cases:
            f.write(" ".join(repr(float(x)) for x in answer(case)) + "\n")


if __name__ == "__main__":
    main()
