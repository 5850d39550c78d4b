#!/usr/bin/env python3
"""Real models end to end: the kernel-built fixture models of tools/occt_models,
each converted by quenby_qx and its geometry files read back with the
independent reader (tests/kapi/libkvf/ol_reader.py), checked against what the
kernel says of the same model, as a viewer user would:

  faces      every face of the model is written, with triangles
  area       each face's mesh area against the exact area
  mass       the written mass properties against the kernel's volume and area
  volume     a closed solid's meshes enclose its volume (signed volume)
  normals    every triangle (and vertex normal) faces the exact outward normal
  deviation  triangle centroids and edge midpoints lie within the chord height
             of the exact surfaces (the kernel's projection measures them)
  watertight every mesh edge of a closed solid is shared by two triangles
  edges      every written edge curve lies on the model's edges over its range
  instances  an assembly's structure file places each instance (one mirrored)

Models named in SHARED_DIVISION are converted a second time with the recipe
asking every face to divide its edges along their 3-D curves (row name with
"+edge_curves"), from their STEP files too, where their solids must be
watertight.

The models of TINY_MODELS are converted also at a thousandth of their size
(parts of a few hundredths of a millimetre, rows named with TINY_PREFIX): the
same checks, with their lengths of a micrometre scaled down alike.

A model named in EXPECTED_TO_FAIL must fail at least one check (the reason says
which part of the translator is missing); one that passes fails the run, so
the mark is removed with the work that mends it.

    real_models_test.py [NAME...]   (environment: KIT_SOURCE_DIR, KIT_BINARY_DIR)
"""

import concurrent.futures
import importlib.util
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# Model name: why it fails today. Remove a line when its model passes.
SHARED = "face meshes do not share their edges' points (each face divides its boundary " \
         "itself), so the solid is not watertight"
T_JUNCTIONS = "border vertices that trimming leaves on a face (T-junctions) wait for the " \
              "mesh passes"
SPLIT_WALLS = "the default fix-up of a source other than CATIA V5 cuts each hole's wall at " \
              "the cylinder's seams: the halves take new face ids and a new seam edge the " \
              "model does not have, so the per-face checks against the model fail"
EXPECTED_TO_FAIL = {
    "block_with_holes_other": SPLIT_WALLS + "; " + SHARED,
    "dome_other": SHARED,
    "cone_apex_vertex": SHARED,
    "filleted_bracket": SHARED,
    "block_with_holes": SHARED + "; " + T_JUNCTIONS,
    "block_with_holes_3d": SHARED + "; " + T_JUNCTIONS,
    "grooved_shaft": SHARED,
    "cylinder": SHARED,
    "cone_apex": SHARED,
    "cone_frustum": SHARED,
    "cone_widening": SHARED,
    "revolved_bspline": SHARED,
    "perforated_plate": SHARED,
    "seam_crossing": SHARED,
    "boss": SHARED + "; " + T_JUNCTIONS,
    "dome": SHARED,
    "pin_assembly": SHARED + "; " + T_JUNCTIONS,
    # A pipe primitive's faces are the fix-up's, cut at their seams.
    "s_bend_pipe": SHARED,
}
# The models from their STEP files: the same closed solids, the same cracks.
# (The pipe, whose seams the STEP reader gives as edges of their own, meets
# itself once no crossing is left on its borders.)
EXPECTED_TO_FAIL.update({name + ".stp": SHARED for name in (
    "filleted_bracket", "block_with_holes", "grooved_shaft", "cylinder", "cone_apex",
    "cone_frustum", "cone_widening", "revolved_bspline", "perforated_plate", "seam_crossing",
    "boss", "dome", "pin_assembly")})

# The primitives sample's sweep profiles are record fixtures whose curves do
# not close: those primitives give no solid and count as write errors (-7).
EXPECTED_TO_FAIL["sample_primitives_other"] = (
    "the sample's sweep profiles do not close, so its conversion ends -7 with the sweeps named")

# Closed models whose faces, each dividing its boundary from its own trimming
# curves, do not meet (SHARED above): with the recipe's coedgePrefer 2 every
# face divides its edges along the edges' 3-D curves, so neighbouring faces
# share their boundary points (the crossings that trimming leaves on a border
# are removed while the face is tessellated) and the solid is watertight.
SHARED_DIVISION = ("cylinder", "cone_frustum", "cone_apex_vertex", "grooved_shaft",
                   "block_with_holes", "boss", "seam_crossing", "filleted_bracket",
                   "block_with_holes_3d", "block_with_holes_other", "cone_apex",
                   "cone_widening", "revolved_bspline", "perforated_plate", "pin_assembly",
                   "dome", "dome_other", "s_bend_pipe", "pipe")
SHARED_DIVISION_KEYS = ("coedgePrefer=2",)
SHARED_DIVISION_SUFFIX = "+edge_curves"
# Models converted again at a chord of their own (kglTolPerc, per cent of the
# model's size), with the shared division where the third value says so:
# chords at which a seam or a shared edge kept a lattice crossing on one of
# its sides only, so that the solid did not close, or (the pipe's bend) the
# crossing's fan folded a sliver across the seam; or (the lofted surface) a
# lattice side bent away from its square's tangent plane lay past the chord;
# or (the revolved B-spline's wall and cap) the wall's rim points, found on
# its surface for the edge's points, lay a third of a micrometre off the cap's.
CHORD_ROWS = (("torus", "0.3", False), ("torus", "1", False), ("torus_bare_other", "1", False),
              ("cone_frustum", "0.02", True), ("cone_frustum", "0.005", True),
              ("pipe", "0.15", False), ("lofted_bspline", "0.7", False),
              ("lofted_bspline", "0.719", False), ("revolved_bspline", "1.9", True))
CHORD_SUFFIX = "+chord"
# Models converted again with the six levels of detail of the translator's
# defaults (the coarsest made by edge reduction), each level kept whatever
# share it removes, without hull, box or empty levels, and with the shared
# division where the second value says so: every level of a closed solid is
# as closed as the finest. Faces and seam sides meeting at points a hair
# apart hold a point each there, which the coarser levels must not part.
LEVEL_ROWS = (("torus", False), ("perforated_plate", True))
LEVEL_LINES = ("adapter/lod=l", "lod/l/lodNo=6", "lod/l/maxLPF=8", "lod/l/noth=0",
               "lod/l/bbox=0", "lod/l/lodBnde4=0") + tuple(
                   "lod/l/lodPerc%d=0" % i for i in range(1, 6))
LEVEL_SUFFIX = "+levels"
# The rows of the models converted from their STEP files.
STEP_SUFFIX = ".stp"
# Models the builder also makes at a thousandth of their size (occt_models
# tiny, named with the prefix): parts of a few hundredths of a millimetre,
# whose checks' lengths of a micrometre shrink with them.
TINY_MODELS = ("cone_band", "cone_band_other", "cone_ten_edges", "cone_ten_edges_other",
               "trimmed_bspline")
TINY_PREFIX = "tiny_"
TINY_SCALE = 1e-3
# Models whose written edges may lie on the model's faces rather than its
# edges, as where the default fix-up splits faces: a primitive converted
# into faces of its own, whose seams are not the kernel's.
EDGES_ON_FACES = ("s_bend_pipe",)

SOURCE = os.environ.get("KIT_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
BINARY = os.environ.get("KIT_BINARY_DIR") or os.path.join(SOURCE, "build", "test")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
STEP_READER = os.path.join(BINARY, "tools", "occt_step_reader")
SAMPLE_MAKER = os.path.join(BINARY, "tools", "gco_make_samples")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
WORK = os.path.join(BINARY, "real_models")

spec = importlib.util.spec_from_file_location(
    "ol_reader", os.path.join(SOURCE, "tests", "kapi", "libkvf", "ol_reader.py"))
ol_reader = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ol_reader)

RECIPE = """file=quenby_qx-qxr
ver=5
adapter/outPath={out}
adapter/rmext/r0=[.][Cc][Aa][Tt].*$
adapter/outputShape=1
adapter/outputAssembly=1
adapter/outputAnalytical=1
adapter/outputMassProps=1
adapter/outputDoublePrecision=1
adapter/additionalOptions=write_mass_props
"""


# ---- the reference files ---------------------------------------------------------------

class Part:
    def __init__(self, words):
        w = dict(zip(words[2::2], words[3::2]))
        self.name = words[1]
        self.closed = w["closed"] == "1"
        self.volume, self.area = float(w["volume"]), float(w["area"])
        self.brep = w["brep"]
        self.faces = []   # (entity id, kernel index, kind, area, boundary length, radius)


def read_reference(path, instances=None):
    parts = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if words[0] == "instance" and instances is not None:
                instances.append([float(x) for x in words[5:17]])
            elif words[0] == "part":
                parts.append(Part(words))
            elif words[0] == "face":
                w = dict(zip(words[2::2], words[3::2]))
                parts[-1].faces.append((int(words[1]), int(w["index"]), w["kind"],
                                        float(w["area"]), float(w["boundary"]),
                                        float(w["radius"])))
    return parts


# ---- the geometry files ----------------------------------------------------------------

class Mesh:
    """One written face: its triangles (model units, mm) with vertex normals."""

    def __init__(self):
        self.triangles = []   # ((p0, p1, p2), (n0, n1, n2))
        self.chord = None     # the chord height of its geometry file


def strip_triangles(tag, idx):
    if tag == 27:
        return [tuple(idx[i:i + 3]) for i in range(0, len(idx) - 2, 3)]
    if tag == 25:
        return [(idx[0], idx[i], idx[i + 1]) for i in range(1, len(idx) - 1)]
    return [(idx[i], idx[i + 1], idx[i + 2]) if i % 2 == 0 else (idx[i + 1], idx[i], idx[i + 2])
            for i in range(len(idx) - 2)]


def read_geometry(paths):
    """Faces by name (Face_<id>), the mass properties, the chord height of
    every geometry file and the points of every written edge."""
    faces, masses, chord, chords, edge_points = {}, [], None, [], []
    for path in paths:
        with open(path, "rb") as f:
            _, _, _, sections = ol_reader.read_file(f.read())
        names = []
        for section in sections:
            for r in ol_reader.walk(section):
                if r.tag == 3 and r.text.startswith("name=!qxId values="):
                    names = r.text[len("name=!qxId values="):].split("|")
                elif r.tag == 200:
                    masses.append({k: float(v) for k, v in
                                   re.findall(r"(area|volume)=([-0-9.e+]+)", r.text)})
                elif r.tag == 205:
                    values = r.text.split("values=")[1].split(",")
                    chord = float(values[-1]) * 1000.0
                    chords.append(chord)
        curves, edges = [], []
        for section in sections:
            for r in section.children:
                if r.tag == 20:
                    curves.append(r.text)
                elif r.tag == 18:
                    m = re.match(r"curve=(-?\d+) range\w*=([^ ]+)", r.text)
                    name = None
                    for c in r.children:
                        u = re.match(r"attribute=\d+ values=(\d+)", c.text)
                        if c.tag == 10 and u and int(u.group(1)) < len(names):
                            name = names[int(u.group(1))]
                    edges.append((name, int(m.group(1)),
                                  [float(x) for x in m.group(2).split(",")]))
        for name, curve, (t0, t1) in edges:
            points = curve_points(curves[curve], t0, t1) if 0 <= curve < len(curves) else None
            edge_points.append((name or "unnamed edge", points))
        for section in sections:
            for r in ol_reader.walk(section):
                if r.tag != 13:
                    continue
                name, mesh, vertices = None, Mesh(), None
                for c in ol_reader.walk(r):
                    if c.tag == 10:
                        m = re.match(r"attribute=\d+ values=(\d+)", c.text)
                        if m and int(m.group(1)) < len(names):
                            name = names[int(m.group(1))]
                    elif c.tag == 22:
                        vertices = c.vertices
                    elif c.tag in (25, 26, 27) and vertices is not None:
                        for t in strip_triangles(c.tag, c.indices):
                            pts = tuple(tuple(1000.0 * x for x in vertices[i][:3]) for i in t)
                            nrm = tuple(tuple(vertices[i][3:6]) if len(vertices[i]) >= 6
                                        else None for i in t)
                            mesh.triangles.append((pts, nrm))
                mesh.chord = chord
                faces[name or "unnamed"] = mesh
    return faces, masses, chords, edge_points


# ---- geometry helpers ------------------------------------------------------------------

def numbers(text, key):
    m = re.search(r"\b%s=([^ ]+)" % key, text)
    return [[float(x) for x in group.split(",")] for group in m.group(1).split(";")] if m else []


def de_boor(order, knots, points, t):
    """A point of a NURBS curve of homogeneous points (x w, y w, z w, w)."""
    n = len(points)
    span = order - 1
    while span < n - 1 and knots[span + 1] <= t:
        span += 1
    d = [list(points[j]) for j in range(span - order + 1, span + 1)]
    for r in range(1, order):
        for j in range(order - 1, r - 1, -1):
            i = span - order + 1 + j
            den = knots[i + order - r] - knots[i]
            a = (t - knots[i]) / den if den else 0.0
            d[j] = [(1 - a) * d[j - 1][k] + a * d[j][k] for k in range(4)]
    p = d[order - 1]
    return tuple(1000.0 * p[k] / p[3] for k in range(3))


def curve_points(text, t0, t1, count=7):
    """Points of a written curve record over the edge's range (mm); None for
    a kind this reading does not evaluate."""
    kind = text.split()[0]
    ts = [t0 + (t1 - t0) * i / (count - 1) for i in range(count)]
    if kind == "line":
        (p,), (d,) = numbers(text, "point"), numbers(text, "direction")
        return [tuple(1000.0 * (p[k] + t * d[k]) for k in range(3)) for t in ts]
    if kind in ("circle", "ellipse"):
        (c,), (x,), (y,) = numbers(text, "point"), numbers(text, "x"), numbers(text, "y")
        return [tuple(1000.0 * (c[k] + math.cos(t) * x[k] + math.sin(t) * y[k])
                      for k in range(3)) for t in ts]
    if kind == "nurb":
        order = int(re.search(r"order=(\d+)", text).group(1))
        knots = numbers(text, "knots")[0]
        points = numbers(text, "points")
        rational = "rational=1" in text
        if not rational:
            points = [q[:3] + [1.0] for q in points]
        knots = [knots[0]] * 0 + knots
        return [de_boor(order, knots, points, min(max(t, knots[0]), knots[-1])) for t in ts]
    return None

def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def tri_area(p):
    c = cross(sub(p[1], p[0]), sub(p[2], p[0]))
    return 0.5 * math.sqrt(dot(c, c))


def run_measure(brep, lines):
    """The measuring tool's output lines for the lines of points."""
    # Rows run side by side measure the same model: each call its own file.
    with tempfile.NamedTemporaryFile("w", suffix=".points", dir=os.path.dirname(brep),
                                     delete=False) as f:
        f.write("\n".join(lines) + "\n")
    try:
        out = subprocess.run([BUILDER, "measure", brep, f.name], capture_output=True, text=True,
                             env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), timeout=300)
    finally:
        os.unlink(f.name)
    return [line.split() for line in out.stdout.splitlines()]


def measure(brep, lines):
    """Per kernel face index: (largest distance, smallest cosine)."""
    return {int(w[1]): (float(w[5]), float(w[7])) for w in run_measure(brep, lines)
            if w[0] == "face"}


def nearest_faces(brep, points):
    """Per point: (the index of the kernel face nearest to it, or 0 where
    that is an edge or a vertex; its distance from the model)."""
    found = {int(w[1]): (int(w[3]), float(w[5])) for w in run_measure(
        brep, ["-1 %.9g %.9g %.9g" % q for q in points]) if w[0] == "point"}
    return [found.get(k + 1, (0, 1e30)) for k in range(len(points))]


def assign_split_faces(parts, faces, model_dir):
    """The default fix-up splits a face on a closed surface into pieces that
    take new names: each face written under a name the model does not have
    joins the model face nearest to its largest triangles (of the part they
    lie on). Returns the faces by the model's names."""
    known = {"Face_%d" % f[0] for p in parts for f in p.faces}
    merged = {name: mesh for name, mesh in faces.items() if name in known}
    extra = [(name, mesh) for name, mesh in faces.items() if name not in known and mesh.triangles]
    samples = []
    for _, mesh in extra:
        largest = sorted(mesh.triangles, key=lambda t: -tri_area(t[0]))[:3]
        samples.append([tuple(sum(q[k] for q in p) / 3 for k in range(3)) for p, _ in largest])
    best = [None] * len(extra)
    for part in parts if extra else ():
        near = nearest_faces(os.path.join(model_dir, part.brep), [q for s in samples for q in s])
        k = 0
        for i, s in enumerate(samples):
            found = near[k:k + len(s)]
            k += len(s)
            votes = {}
            for index, _ in found:
                if index > 0:
                    votes[index] = votes.get(index, 0) + 1
            entity = [f[0] for f in part.faces if votes and f[1] == max(votes, key=votes.get)]
            distance = max(d for _, d in found)
            if entity and (best[i] is None or distance < best[i][0]):
                best[i] = (distance, "Face_%d" % entity[0])
    for (name, mesh), choice in zip(extra, best):
        if choice is None:
            merged[name] = mesh
            continue
        whole = Mesh()
        whole.chord = mesh.chord
        whole.triangles = (merged[choice[1]].triangles if choice[1] in merged else []) + \
            mesh.triangles
        merged[choice[1]] = whole
    return merged


# ---- the checks of one model -----------------------------------------------------------

def model_scale(name):
    return TINY_SCALE if name.startswith(TINY_PREFIX) else 1.0


def check_part(part, faces, model_dir, problems, scale=1.0):
    written = {}
    for entity, index, kind, area, boundary, radius in part.faces:
        mesh = faces.get("Face_%d" % entity)
        if mesh is None or not mesh.triangles:
            problems.append("faces: Face_%d (%s) not written" % (entity, kind))
        else:
            written[entity] = (index, kind, area, boundary, radius, mesh)
    if not written:
        return
    h = min(w[5].chord for w in written.values())
    # Areas, face by face: a polygon in a curved face loses about 4/3 h/r of
    # its area, a chord cut off a curved boundary about 2/3 h of its length.
    for entity, (index, kind, area, boundary, radius, mesh) in sorted(written.items()):
        got = sum(tri_area(p) for p, _ in mesh.triangles)
        allowed = 1e-4 * area + h * boundary + (2 * h / radius * area if radius > 0 else 0)
        if abs(got - area) > allowed:
            problems.append("area: Face_%d (%s) %.6g against %.6g (allowed %.3g)" %
                            (entity, kind, got, area, allowed))
    if len(written) < len(part.faces):
        return
    total = sum(f[3] for f in part.faces)
    if part.closed:
        signed = sum(dot(p[0], cross(p[1], p[2])) / 6.0
                     for w in written.values() for p, _ in w[5].triangles)
        allowed = h * total + 1e-4 * part.volume
        if abs(signed - part.volume) > allowed:
            problems.append("volume: the meshes enclose %.6g against %.6g (allowed %.3g)" %
                            (signed, part.volume, allowed))
        check_watertight(written, problems, scale)
    # Deviation and normals, measured by the kernel on its own faces.
    lines, slack = [], 1e-5 * math.sqrt(total)
    for entity, (index, kind, area, boundary, radius, mesh) in written.items():
        for p, normals in mesh.triangles:
            c = tuple(sum(q[k] for q in p) / 3 for k in range(3))
            n = cross(sub(p[1], p[0]), sub(p[2], p[0]))
            # A sliver whose area the file's single precision cannot tell from
            # nothing (collapsed at a pole) has no direction of its own.
            if math.sqrt(dot(n, n)) > 2e-6 * h * h:
                lines.append("%d %.9g %.9g %.9g %.9g %.9g %.9g" % ((index,) + c + n))
            for a, b in ((0, 1), (1, 2), (2, 0)):
                m = tuple(0.5 * (p[a][k] + p[b][k]) for k in range(3))
                lines.append("%d %.9g %.9g %.9g" % ((index,) + m))
            for q, nv in zip(p, normals):
                if nv is not None:
                    lines.append("%d %.9g %.9g %.9g %.9g %.9g %.9g" % ((index,) + q + nv))
    measured = measure(os.path.join(model_dir, part.brep), lines)
    for entity, (index, kind, *_rest) in sorted(written.items()):
        distance, cosine = measured.get(index, (float("inf"), -1.0))
        if distance > h + slack:
            problems.append("deviation: Face_%d (%s) lies %.4g from its surface (chord %.4g)" %
                            (entity, kind, distance, h))
        if cosine < 0.2:
            problems.append("normals: Face_%d (%s) has normals against its outward normal "
                            "(cosine %.3f)" % (entity, kind, cosine))


def unmatched_edges(meshes, pinched=False, scale=1.0):
    """For each mesh (by its owner) the number of its edges not used exactly
    once each way by all of them (with pinched, not as often one way as the
    other: a surface that touches itself there, but has no hole); positions
    are merged within a micrometre of a model of ordinary size (the file
    keeps single precision)."""
    key = lambda q: tuple(int(round(x * 1000.0 / scale)) for x in q)
    uses, owner = {}, {}
    for entity, triangles in meshes:
        for p in triangles:
            k = [key(q) for q in p]
            for a, b in ((0, 1), (1, 2), (2, 0)):
                if k[a] == k[b]:
                    continue
                uses[(k[a], k[b])] = uses.get((k[a], k[b]), 0) + 1
                owner.setdefault(frozenset((k[a], k[b])), set()).add(entity)
    open_faces = {}
    for (a, b), n in uses.items():
        back = uses.get((b, a), 0)
        if (n != back) if pinched else (n != 1 or back != 1):
            for entity in owner[frozenset((a, b))]:
                open_faces[entity] = open_faces.get(entity, 0) + 1
    return open_faces


def check_watertight(written, problems, scale=1.0):
    """Every mesh edge of the solid is used twice, once each way."""
    open_faces = unmatched_edges(((entity, [p for p, _ in w[5].triangles])
                                  for entity, w in written.items()), scale=scale)
    if open_faces:
        problems.append("watertight: unmatched mesh edges at " + ", ".join(
            "Face_%d (%d)" % (e, n) for e, n in sorted(open_faces.items())))


def convert(name, source_path, problems, options="", keys=(), lines=()):
    """Converts the entity file in a run directory of its own (translator
    options added to the recipe's, adapter keys and then recipe lines after
    them); the geometry files written."""
    run_dir = os.path.join(WORK, "runs", name)
    shutil.rmtree(run_dir, ignore_errors=True)
    os.makedirs(os.path.join(run_dir, "recipe"))
    os.makedirs(os.path.join(run_dir, "home"))
    out = os.path.join(run_dir, "out")
    with open(os.path.join(run_dir, "recipe", "quenby_qx.qxr"), "w") as f:
        f.write(RECIPE.format(out=out).rstrip("\n") + (" " + options if options else "") + "\n")
        f.writelines("adapter/%s\n" % k for k in keys)
        f.writelines(line + "\n" for line in lines)
    source = os.path.join(run_dir, os.path.basename(source_path))
    shutil.copy(source_path, source)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("RK_", "RKC_", "QXLENS_"))}
    env.update(QXLENS_QUENBY_QX_RECIPE=os.path.join(run_dir, "recipe"),
               RKC_LOAD_LIB=os.path.join(SOURCE, "tools"),
               RKC_PROG_FILE=os.path.join(run_dir, "progress.log"),
               RKC_SUMMARY_FILE=os.path.join(run_dir, "summary.csv"),
               TEMP=run_dir, HOME=os.path.join(run_dir, "home"), QNB_STEP_READER=STEP_READER)
    try:
        run = subprocess.run([PROGRAM, source], cwd=run_dir, env=env, capture_output=True,
                             text=True, timeout=300)
    except subprocess.TimeoutExpired:
        problems.append("conversion: quenby_qx did not end within 300 s")
        return []
    if "Sanitizer" in run.stderr:
        problems.append("conversion: sanitizer report\n" + run.stderr)
    summary_path = os.path.join(run_dir, "summary.csv")
    summary = open(summary_path).read().strip() if os.path.exists(summary_path) \
        else "no summary line"
    if ",0,Completed with no errors," not in summary:
        problems.append("conversion: " + summary)
    return sorted(os.path.join(out, n) for n in os.listdir(out) if n.endswith(".ol")) \
        if os.path.isdir(out) else []


def check_bundled_hole():
    """The demo's block with a hole (40 x 30 x 10 mm, a hole of radius 5 about
    (20, 15)): its meshes enclose the solid's volume and the hole's wall faces
    the hole."""
    problems = []
    paths = convert("sample_block_with_hole",
                    os.path.join(SOURCE, "samples", "block_with_hole.catpart.vwr"), problems)
    try:
        faces, _, chords, _ = read_geometry(paths)
    except (ol_reader.LayoutError, OSError) as e:
        return problems + ["geometry file: %s" % e], 0, 7
    if len(faces) != 7 or not chords:
        return problems + ["faces: %d written of 7" % len(faces)], len(faces), 7
    volume, area = 12000 - 250 * math.pi, 3800 + 50 * math.pi
    signed = sum(dot(p[0], cross(p[1], p[2])) / 6.0
                 for m in faces.values() for p, _ in m.triangles)
    if abs(signed - volume) > min(chords) * area:
        problems.append("volume: the meshes enclose %.6g against %.6g" % (signed, volume))
    for name, mesh in faces.items():
        for p, _ in mesh.triangles:
            c = tuple(sum(q[k] for q in p) / 3 for k in range(3))
            radial = (c[0] - 20, c[1] - 15, 0)
            if abs(math.hypot(radial[0], radial[1]) - 5) > 0.1 or not 0.1 < c[2] < 9.9:
                continue
            if dot(cross(sub(p[1], p[0]), sub(p[2], p[0])), radial) > 0:
                problems.append("normals: the hole's wall (%s) faces into the material" % name)
                break
    return problems, len(faces), 7


def check_sample_other(file_name):
    """A bundled sample made to come from another CAD system (code 23), so
    that the default fix-up validates (and splits) its solids' faces: every
    face written as from CATIA V5 is written again, and the faces cover the
    same area. Such a system gives the sense of a face on a cylinder, cone,
    sphere or torus the other way round (gco_make_samples other)."""
    problems = []
    path = os.path.join(SOURCE, "samples", file_name)
    stem = file_name.split(".")[0]
    other = os.path.join(WORK, "samples_other", file_name)
    os.makedirs(os.path.dirname(other), exist_ok=True)
    made = subprocess.run([SAMPLE_MAKER, "other", path, other], capture_output=True, text=True,
                          env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    if made.returncode != 0:
        return problems + ["sample: not written from another source: " + made.stderr], 0, 0
    text = open(other, "rb").read()
    with open(other, "wb") as f:
        f.write(text.replace(b"CAD_CODE,105,1,34,", b"CAD_CODE,105,1,23,"))
    try:
        base, _, _, _ = read_geometry(convert("sample_" + stem, path, problems))
        faces, _, chords, _ = read_geometry(convert("sample_%s_other" % stem, other, problems))
    except (ol_reader.LayoutError, OSError) as e:
        return problems + ["geometry file: %s" % e], 0, 0
    # Split faces take new ids (and a mirrored detail's copies follow them), so
    # the faces are counted and their area summed rather than named.
    if len(faces) < len(base):
        problems.append("faces: %d written from another source against %d"
                        % (len(faces), len(base)))
    areas = [sum(tri_area(p) for m in fs.values() for p, _ in m.triangles) for fs in (base, faces)]
    if abs(areas[0] - areas[1]) > 0.01 * areas[0]:
        problems.append("area: the faces cover %.6g against %.6g" % (areas[1], areas[0]))
    return problems, min(len(faces), len(base)), len(base)


def other_source_samples():
    """The text samples from CATIA V5 (the binary ones hold the same models);
    the features sample is left out, as its conversion writes no geometry
    file from any source."""
    names = []
    for name in sorted(os.listdir(os.path.join(SOURCE, "samples"))):
        if name.endswith(".vwr") and not name.startswith("features."):
            with open(os.path.join(SOURCE, "samples", name), "rb") as f:
                if b"CAD_CODE,105,1,34," in f.read():
                    names.append(name)
    return names


def check_holed_block_faces_out(tris, scale, label, problems):
    """Triangles of the block with a hole (40 x 30 x 10 mm, a hole of radius 5
    through its middle) placed along the axes, mirrored or scaled: they enclose
    its volume and every one, with its vertex normals, faces out of the
    material: away from the block's middle on its sides, towards the hole's
    axis on the hole's wall."""
    pts = [q for p, _ in tris for q in p]
    if not pts:
        problems.append("faces: %s has no triangles" % label)
        return
    lo = [min(q[k] for q in pts) for k in range(3)]
    hi = [max(q[k] for q in pts) for k in range(3)]
    mid = [(lo[k] + hi[k]) / 2 for k in range(3)]
    half = [(hi[k] - lo[k]) / 2 for k in range(3)]
    volume = scale ** 3 * (12000 - 250 * math.pi)
    signed = sum(dot(p[0], cross(p[1], p[2])) / 6.0 for p, _ in tris)
    if abs(signed - volume) > 0.01 * volume:
        problems.append("volume: %s encloses %.6g against %.6g" % (label, signed, volume))
    against = 0
    for p, normals in tris:
        c = tuple(sum(q[k] for q in p) / 3 for k in range(3))
        radial = (c[0] - mid[0], c[1] - mid[1], 0)
        r = math.hypot(radial[0], radial[1])
        if min(abs(c[2] - lo[2]), abs(c[2] - hi[2])) < 1e-3 * scale:
            out = (0, 0, 1 if c[2] > mid[2] else -1)
        elif abs(r - 5 * scale) < 0.5 * scale:
            out = (-radial[0] / r, -radial[1] / r, 0)
        else:
            j = 0 if abs(c[0] - mid[0]) / half[0] > abs(c[1] - mid[1]) / half[1] else 1
            out = tuple((1 if c[j] > mid[j] else -1) if k == j else 0 for k in range(3))
        n = cross(sub(p[1], p[0]), sub(p[2], p[0]))
        length = math.sqrt(dot(n, n))
        if length < 1e-12:
            continue
        cosines = [dot(n, out) / length] + [dot(v, out) / math.sqrt(dot(v, v))
                                            for v in normals if v and dot(v, v) > 0]
        if min(cosines) < 0.2:
            against += 1
    if against:
        problems.append("normals: %d triangles of %s face into the material" % (against, label))


def check_bundled_mirror():
    """The assembly of the block with a hole placed as made, mirrored in x and
    at twice its size converts flattened (off_ditto) and as an assembly of
    normalised details; every placed block's meshes face outward."""
    problems = []
    sample = os.path.join(SOURCE, "samples", "mirrored_blocks.catproduct.vwr")
    paths = convert("sample_mirrored_blocks_flat", sample, problems, "off_ditto")
    faces = read_geometry(paths)[0] if paths else {}
    if len(paths) != 1 or len(faces) != 21:
        problems.append("faces: %d in %d files, not 21 in one" % (len(faces), len(paths)))
    tris = [t for m in faces.values() for t in m.triangles]
    placed = {"as made": (1, lambda x: x < 100), "mirrored": (1, lambda x: 100 <= x < 200),
              "scaled": (2, lambda x: x >= 250)}
    for label, (scale, inside) in placed.items():
        mine = [t for t in tris if inside(sum(q[0] for q in t[0]) / 3)]
        check_holed_block_faces_out(mine, scale, "the flattened block " + label, problems)
    # As an assembly: one geometry file per detail, the copies in their own
    # (mirrored or scaled) coordinates.
    paths = convert("sample_mirrored_blocks", sample, problems)
    scales = []
    for path in paths:
        faces = read_geometry([path])[0]
        tris = [t for m in faces.values() for t in m.triangles]
        xs = [q[0] for t in tris for q in t[0]]
        scale = round((max(xs) - min(xs)) / 40.0) if xs else 0
        scales.append((scale, min(xs) < -1 if xs else False))
        check_holed_block_faces_out(tris, scale, os.path.basename(path), problems)
    if sorted(scales) != [(1, False), (1, True), (2, False)]:
        problems.append("details: the geometry files hold blocks of (scale, mirrored) %s" % scales)
    return problems, 42 if not problems else 0, 42


def check_bundled_bracket():
    """The demo's kernel-built part is what the builder makes, and converts."""
    problems = []
    bundled = os.path.join(SOURCE, "samples", "filleted_bracket.catpart.vwr")
    made = os.path.join(WORK, "models", "filleted_bracket.catpart.vwr")
    with open(bundled, "rb") as a, open(made, "rb") as b:
        if a.read() != b.read():
            problems.append("sample: samples/filleted_bracket.catpart.vwr is not what the "
                            "builder makes (occt_models write samples filleted_bracket, "
                            "keeping the .vwr only)")
    paths = convert("sample_filleted_bracket", bundled, problems)
    faces = read_geometry(paths)[0] if paths else {}
    return problems, len(faces), 11


def check_model(name, file_name, keys=(), run=None, reference=None, fixup=False, lines=()):
    model_dir = os.path.join(WORK, "models")
    problems = []
    paths = convert(run or name, os.path.join(model_dir, file_name), problems, keys=keys,
                    lines=lines)
    try:
        faces, masses, chords, edges = read_geometry(paths)
    except (ol_reader.LayoutError, OSError) as e:
        return problems + ["geometry file: %s" % e], 0, 0
    instances = []
    parts = read_reference(os.path.join(model_dir, (reference or name) + ".ref"), instances)
    if instances:
        check_instances(paths, instances, problems)
    faces = assign_split_faces(parts, faces, model_dir)
    expected = sum(len(p.faces) for p in parts)
    found = sum(1 for p in parts for f in p.faces if f"Face_{f[0]}" in faces)
    if not chords:
        problems.append("geometry: no chord height written")
        return problems, found, expected
    # A part's mass properties: the volume of its closed bodies and their area;
    # open bodies give the area only of a part without a closed body. An
    # assembly's geometry files hold one part each.
    closed = [p for p in parts if p.closed]
    if len(paths) == 1:
        wanted = [(sum(p.volume for p in closed), sum(p.area for p in closed or parts))]
    else:
        wanted = [(p.volume, p.area) for p in parts]
    got = sorted((m.get("volume", 0) * 1e9, m.get("area", 0) * 1e6) for m in masses)
    # Without a closed body the mass properties come from the meshes: their
    # area is the exact one within what the chord height allows a face.
    h = min(chords)
    slack = 1e-6 if closed else 1e-4 + sum(
        h * f[4] + (2 * h / f[5] * f[3] if f[5] > 0 else 0) for p in parts for f in p.faces) / \
        max(1e-9, sum(p.area for p in parts))
    for volume, area in sorted(wanted):
        match = [g for g in got if abs(g[0] - volume) <= 1e-6 * volume and
                 abs(g[1] - area) <= slack * area]
        if not match:
            problems.append("mass: no mass properties of volume %.6g and area %.6g (written: %s)"
                            % (volume, area, got))
    for part in parts:
        check_part(part, faces, model_dir, problems, model_scale(name))
    check_edges(edges, parts, min(chords), model_dir, problems, fixup, model_scale(name))
    if lines and all(p.closed for p in parts):
        check_levels(paths, problems)
    return problems, found, expected


def check_levels(paths, problems):
    """Every level of detail of a closed solid (the meshes of all its faces
    at that level) is closed: each edge used as often one way as the other.
    Coarse levels may pinch, where the edge reduction merges a thin part's
    two sides, which its rule allows."""
    levels = {}
    for path in paths:
        with open(path, "rb") as f:
            _, _, _, sections = ol_reader.read_file(f.read())
        for section in sections:
            for r in ol_reader.walk(section):
                for level in (c for c in r.children if r.tag == 22 and c.tag == 23):
                    triangles = levels.setdefault(level.text.split(" key")[0], [])
                    for c in ol_reader.walk(level):
                        if c.tag in (25, 26, 27):
                            triangles += [tuple(tuple(1000.0 * x for x in r.vertices[i][:3])
                                                for i in t)
                                          for t in strip_triangles(c.tag, c.indices)]
    if len(levels) < 2:
        problems.append("levels: %d level(s) of detail written" % len(levels))
    for key, triangles in sorted(levels.items()):
        unmatched = sum(unmatched_edges([(key, triangles)], pinched=True).values())
        if unmatched:
            problems.append("levels: %s has %d open mesh edges of %d triangles" %
                            (key, unmatched, len(triangles)))


def check_instances(paths, instances, problems):
    """An assembly's structure file places every instance as the model does:
    its matrix (a mirror as a rotation of a mirrored copy) and its translation,
    in metres."""
    structure = [p[:-3] + ".qxs" for p in paths if os.path.exists(p[:-3] + ".qxs")]
    if not structure:
        problems.append("instances: no structure file written")
        return
    listed = subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "kapi", "libkvf",
                                                          "qxs_reader.py"), "--plain",
                             structure[0]], capture_output=True, text=True)
    written = []
    for line in listed.stdout.splitlines():
        if line.strip().startswith("component_instance "):
            t = re.search(r'translation="([^"]+)"', line)
            o = re.search(r'orientation="([^"]+)"', line)
            matrix = [float(x) for x in o.group(1).split(",")] if o else [1, 0, 0, 0, 1, 0, 0, 0, 1]
            move = [1000.0 * float(x) for x in t.group(1).split(",")] if t else [0, 0, 0]
            written.append(matrix + move)
    if len(written) != len(instances):
        problems.append("instances: %d written of %d" % (len(written), len(instances)))
        return
    for k, (got, want) in enumerate(zip(written, instances)):
        # A mirroring instance places a mirrored copy of its part: its matrix
        # is written divided by its determinant, a rotation.
        m = want[:9]
        det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + \
            m[2] * (m[3] * m[7] - m[4] * m[6])
        if det < 0:
            want = [x / det for x in m] + want[9:]
        if any(abs(a - b) > 1e-6 for a, b in zip(got, want)):
            problems.append("instances: instance %d placed at %s, not %s" % (k, got, want))


def edge_distances(brep, points):
    """Per point: its distance to the model's edges."""
    found = {int(w[1]): float(w[4]) for w in run_measure(
        brep, ["-2 %.9g %.9g %.9g" % q for q in points]) if w[0] == "point"}
    return [found.get(k + 1, 1e30) for k in range(len(points))]


def check_edges(edges, parts, h, model_dir, problems, fixup=False, scale=1.0):
    """Every written edge lies on an edge of the model (any of its parts) over
    its whole range: an edge written beyond its used range leaves it. Where
    the default fix-up ran, an edge it added to split a face at a seam lies
    on the model's faces instead. In an assembly an edge may lie on a part's
    point reflection (the copy a mirroring instance places)."""
    tolerance = h + 1e-3 * scale
    edges = [(name, points) for name, points in edges if points]
    if not edges:
        return
    breps = [os.path.join(model_dir, p.brep) for p in parts]
    if len(parts) == 1:
        lines = ["0 %.9g %.9g %.9g" % q for _, points in edges for q in points]
        if measure(breps[0], lines).get(0, (1e30, 1))[0] <= tolerance:
            return
    signs = (1,) if len(parts) == 1 else (1, -1)
    near = [1e30] * len(edges)
    for brep in breps:
        for sign in signs:
            placed = [[tuple(sign * x for x in q) for q in points] for _, points in edges]
            flat = edge_distances(brep, [q for qs in placed for q in qs])
            k = 0
            for i, qs in enumerate(placed):
                near[i] = min(near[i], max(flat[k:k + len(qs)]))
                k += len(qs)
            far = [i for i in range(len(edges)) if near[i] > tolerance]
            if fixup and far:
                flat = nearest_faces(brep, [q for i in far for q in placed[i]])
                k = 0
                for i in far:
                    n = len(placed[i])
                    near[i] = min(near[i], max(d for _, d in flat[k:k + n]))
                    k += n
    for (name, _), distance in zip(edges, near):
        if distance > tolerance:
            problems.append("edges: %s lies %.4g from the model" % (name, distance))


# Each conversion is one process; the checks are mostly waiting on them.
WORKERS = max(3, os.cpu_count() or 1)


def timed(row, check):
    start = time.monotonic()
    result = check()
    if os.environ.get("RM_TIMES"):
        print("%-32s %6.1f s" % (row, time.monotonic() - start), file=sys.stderr)
    return result


def option_rows(progress_path):
    """The rows of the option table in a progress file (text form)."""
    try:
        text = open(progress_path, encoding="latin-1").read()
    except OSError:
        return None
    head = "| Option        | Value              | Description                      |\n"
    rule = "+---------------+--------------------+----------------------------------+\n"
    start = text.find(head)
    if start < 0:
        return None
    start += len(head) + len(rule)
    end = text.find(rule + "\n", start)
    return text[start:end].splitlines() if end >= 0 else None


def check_options_print(model, entity_file):
    """A fixture model converted with a mask file and a few option words: its
    progress file's option table differs from the default conversion's
    (converted by the main loop) in exactly those options, and the model is
    still written whole."""
    problems = []
    mask = os.path.join(WORK, "runs", "options.msk")
    words = "mask %s print_mask max_nerr 9 concat_assy no_view_cat" % mask
    run = model + "+options"
    paths = convert(run, os.path.join(WORK, "models", entity_file), problems, options=words)
    default = option_rows(os.path.join(WORK, "runs", model, "progress.log"))
    chosen = option_rows(os.path.join(WORK, "runs", run, "progress.log"))
    if default is None or chosen is None:
        return problems + ["options: no option table in the progress file"], 0, 1
    added = [r for r in chosen if r not in default]
    removed = [r for r in default if r not in chosen]
    kinds = [r for r in added if r.endswith("|                                  |")]
    expected_added = [
        "| mask          | %-53s |" % mask,
        "| max no. err's | 9                  | Maximum number of errors         |",
        "| concat_assy   | ON                 | Top-level name as name prefix    |",
        "| no_view_cat   | ON                 | No view categories               |",
    ]
    expected_removed = [
        "| concat_assy   | OFF                | Top-level name as name prefix    |",
        "| no_view_cat   | OFF                | No view categories               |",
    ]
    rest = [r for r in added if r not in kinds and not r.startswith("+-")]
    if sorted(rest) != sorted(expected_added):
        problems.append("options: rows added %s, expected %s" % (rest, expected_added))
    if sorted(removed) != sorted(expected_removed):
        problems.append("options: rows gone %s, expected %s" % (removed, expected_removed))
    # The mask table: every entity kind let through, one line each.
    if len(kinds) != 33 or any("| ON " not in k for k in kinds):
        problems.append("options: %d mask lines: %s" % (len(kinds), kinds[:3]))
    if len(paths) != len(glob_ol(os.path.join(WORK, "runs", model, "out"))):
        problems.append("options: %d geometry files written" % len(paths))
    found = len(expected_added) - len(set(expected_added) - set(rest))
    return problems, found, len(expected_added)


def glob_ol(out):
    return [n for n in os.listdir(out) if n.endswith(".ol")] if os.path.isdir(out) else []


def main(argv):
    for program in (BUILDER, PROGRAM):
        if not os.access(program, os.X_OK):
            print("real_models_test: %s is not built" % program, file=sys.stderr)
            return 1
    model_dir = os.path.join(WORK, "models")
    shutil.rmtree(model_dir, ignore_errors=True)
    os.makedirs(model_dir)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    made = subprocess.run([BUILDER, "write", model_dir], capture_output=True, text=True, env=env)
    if made.returncode != 0:
        print("real_models_test: the models were not built\n" + made.stderr, file=sys.stderr)
        return 1
    listed = subprocess.run([BUILDER, "list"], capture_output=True, text=True, env=env)
    tiny = subprocess.run([BUILDER, "tiny", model_dir] + list(TINY_MODELS), capture_output=True,
                          text=True, env=env)
    if tiny.returncode != 0:
        print("real_models_test: the tiny models were not built\n" + tiny.stderr, file=sys.stderr)
        return 1
    # (The kernel's STEP writer prints its banner among the tiny listing.)
    models = [line.split() for line in listed.stdout.splitlines()] + [
        line.split() for line in tiny.stdout.splitlines() if line.startswith(TINY_PREFIX)]
    names = {m[0] for m in models} | {m[0] + STEP_SUFFIX for m in models if m[2] != "-"}
    names |= {"sample_%s_other" % n.split(".")[0] for n in other_source_samples()}
    stale = sorted(set(EXPECTED_TO_FAIL) - names)
    if stale:
        print("real_models_test: marks for models that do not exist: %s" % stale)
        return 1
    # Every model from its entity file; from its STEP file through the reader
    # stand-in (another CAD system: the default fix-up runs), checked against
    # the model as the STEP reader gives it back; and the models of
    # SHARED_DIVISION again, from both files, where the recipe has every face
    # divide its boundary along the edges' own curves.
    rows = []
    for name, entity_file, step_file in models:
        fixup = name.endswith("_other") or name in EDGES_ON_FACES
        rows.append((name, lambda n=name, f=entity_file, x=fixup: check_model(n, f, fixup=x)))
        if step_file != "-":
            row = name + STEP_SUFFIX
            rows.append((row, lambda n=name, f=step_file, r=row: check_model(
                n, f, run=r, reference=n + ".stp", fixup=True)))
            if name in SHARED_DIVISION:
                row += SHARED_DIVISION_SUFFIX
                rows.append((row, lambda n=name, f=step_file, r=row: check_model(
                    n, f, SHARED_DIVISION_KEYS, run=r, reference=n + ".stp", fixup=True)))
        if name in SHARED_DIVISION:
            row = name + SHARED_DIVISION_SUFFIX
            rows.append((row, lambda n=name, f=entity_file, r=row, x=fixup: check_model(
                n, f, SHARED_DIVISION_KEYS, r, fixup=x)))
    files = {m[0]: m[1:] for m in models}
    for name, percent, shared in CHORD_ROWS:
        row = name + CHORD_SUFFIX + percent + (SHARED_DIVISION_SUFFIX if shared else "")
        keys = ("kglTolPerc=" + percent,) + (SHARED_DIVISION_KEYS if shared else ())
        fixup = name.endswith("_other") or name in EDGES_ON_FACES
        rows.append((row, lambda n=name, f=files[name][0], r=row, k=keys, x=fixup: check_model(
            n, f, k, r, fixup=x)))
        if name == "torus":
            row = name + STEP_SUFFIX + CHORD_SUFFIX + percent
            rows.append((row, lambda n=name, f=files[name][1], r=row, k=keys: check_model(
                n, f, k, run=r, reference=n + STEP_SUFFIX, fixup=True)))
    for name, shared in LEVEL_ROWS:
        row = name + LEVEL_SUFFIX + (SHARED_DIVISION_SUFFIX if shared else "")
        keys = SHARED_DIVISION_KEYS if shared else ()
        rows.append((row, lambda n=name, f=files[name][0], r=row, k=keys: check_model(
            n, f, k, r, lines=LEVEL_LINES)))
    if len(argv) > 1:
        rows = [r for r in rows if r[0] in argv[1:] or re.split(r"[.+]", r[0])[0] in argv[1:]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        results = list(pool.map(lambda r: (r[0],) + timed(r[0], r[1]), rows))
    if len(argv) < 2:
        results.append(("sample_block_with_hole",) + check_bundled_hole())
        results.append(("sample_filleted_bracket",) + check_bundled_bracket())
        results.append(("sample_mirrored_blocks",) + check_bundled_mirror())
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            results += list(pool.map(
                lambda n: ("sample_%s_other" % n.split(".")[0],) + check_sample_other(n),
                other_source_samples()))
    if len(argv) < 2 or "options_print" in argv[1:]:
        # Against the default conversion of the same model (run above).
        entity_files = {m[0]: m[1] for m in models}
        results.append(("options_print",) + check_options_print(
            "block_with_holes", entity_files["block_with_holes"]))
    failed = 0
    print("%-22s %-7s %-9s %s" % ("model", "result", "faces", "checks"))
    for name, problems, found, expected in results:
        marked = name in EXPECTED_TO_FAIL
        if problems:
            result = "xfail" if marked else "FAIL"
        else:
            result = "XPASS" if marked else "pass"
        failed += result in ("FAIL", "XPASS")
        kinds = sorted({p.split(":")[0] for p in problems})
        print("%-22s %-7s %3d of %-3d %s" % (name, result, found, expected,
                                             ", ".join(kinds) or "all"))
        if result == "FAIL":
            for p in problems:
                print("    " + p)
        elif result == "xfail":
            print("    expected: " + EXPECTED_TO_FAIL[name])
            for p in problems[:6]:
                print("    " + p[:300])
        elif result == "XPASS":
            print("    passes now: remove its mark (%s)" % EXPECTED_TO_FAIL[name])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
