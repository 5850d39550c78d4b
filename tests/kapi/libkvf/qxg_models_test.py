#!/usr/bin/env python3
"""Polygon files of converted models against their OL files.

Every bundled sample (samples/*.vwr) and every kernel-built model of
tools/occt_models is converted by quenby_qx three times with the real-model
test's recipe: as it stands (OL files), with "outputQxLens" 2000 (polygon
files) and with "outputQxLens" 2000 and "outputAsciiOL" (their XML form, which
must pass xmllint). Each polygon file is read by the independent reader
(tests/kapi/libkvf/qxg_reader.py) and compared, as a viewer user would see
the shape, with what tests/kapi/libkvf/ol_reader.py finds in the OL file of
the same shape (the full-detail level):

  files      every OL file has its polygon file and XML form, and no other
  triangles  each triangle of the OL file is in the polygon file, with its
             corners in the same turn within the quantisation step, and none
             more; the areas agree
  normals    a vertex normal the polygon file carries is the OL file's
  appearance each triangle has the same material (ambient, diffuse, specular,
             shininess, emissive, opacity) or none in both
  xml        the XML form holds the same triangles, normals and appearances
             as the binary file
  read back  the kit's own reader (kvf_shape_read_dump) gives the polygon
             file's triangles, normals and materials as the independent
             reader finds them, and the OL file's within the quantisation

    qxg_models_test.py [NAME...]   (environment: KIT_SOURCE_DIR, KIT_BINARY_DIR)
"""

import concurrent.futures
import glob
import importlib.util
import math
import os
import shutil
import subprocess
import sys

SOURCE = os.environ.get("KIT_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BINARY = os.environ.get("KIT_BINARY_DIR") or os.path.join(SOURCE, "build", "test")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
DUMP = os.path.join(BINARY, "tests", "kapi", "libkvf", "kvf_shape_read_dump")
WORK = os.path.join(BINARY, "qxg_models")


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


ol_reader = load("ol_reader", os.path.join(SOURCE, "tests", "kapi", "libkvf", "ol_reader.py"))
qxg_reader = load("qxg_reader", os.path.join(SOURCE, "tests", "kapi", "libkvf", "qxg_reader.py"))
real_models = load("real_models", os.path.join(SOURCE, "tests", "translator", "program",
                                               "real_models_test.py"))
real_models.WORK = WORK
read_back = load("shape_read_back", os.path.join(SOURCE, "tests", "kapi", "libkvf",
                                                  "shape_read_back.py"))

FORMS = {"ol": (), "qxg": ("outputQxLens=2000",),
         "xml": ("outputQxLens=2000", "outputAsciiOL=1")}


def material_of_ol(fields):
    """ambient, diffuse, specular, shininess, emissive, opacity of an OL
    material record's text."""
    values = dict(item.split("=", 1) for item in fields.split())
    get = lambda k: tuple(float(x) for x in values[k].split(","))
    return get("ambient") + get("diffuse") + get("specular") + get("power") + \
        get("emissive") + get("opacity")


def material_of_qxg(fields):
    """The same from a polygon file's appearance fields (defaults where a
    field is absent)."""
    base = fields.get("base_color")
    ambient = base or fields.get("ambient_color") or [1.0, 1.0, 1.0]
    diffuse = fields.get("diffuse_color") or ([0.85 * c for c in base] if base else [0.85] * 3)
    specular = fields.get("specularity") or [0.8, 0.8, 0.8, 32.0]
    emissive = fields.get("emissive_color") or [0.0, 0.0, 0.0]
    opacity = fields.get("opacity") or [1.0]
    return tuple(ambient) + tuple(diffuse) + tuple(specular) + tuple(emissive) + tuple(opacity)


def ol_shape(path):
    """Triangles of the full-detail levels: (points, normals, material)."""
    with open(path, "rb") as f:
        _, _, _, sections = ol_reader.read_file(f.read())
    materials, appearances, triangles = [], [], []
    for section in sections:
        for r in ol_reader.walk(section):
            if r.tag == 5:
                materials.append(material_of_ol(r.text))
            elif r.tag == 7:
                appearances.append(int(r.text.split("material=")[1].split()[0]))
    for section in sections:
        for r in ol_reader.walk(section):
            if r.tag != 22:
                continue
            vertices = r.vertices
            normals = bool(r.vertex_type & 1)
            for lod in r.children:
                if lod.tag != 23 or not lod.text.startswith("in=0 "):
                    continue
                for mesh in lod.children:
                    index = int(mesh.text.split("appearance=")[1].split()[0])
                    material = materials[appearances[index]] \
                        if 0 <= index < len(appearances) and appearances[index] >= 0 else None
                    for prim in mesh.children:
                        if prim.tag not in (25, 26, 27):
                            continue
                        for t in real_models.strip_triangles(prim.tag, prim.indices):
                            triangles.append((tuple(tuple(vertices[i][:3]) for i in t),
                                              tuple(tuple(vertices[i][3:6]) if normals else None
                                                    for i in t), material))
    return triangles


def qxg_shape(path):
    _, _, model = qxg_reader.read(path)
    materials = [material_of_qxg(a) for a in model.appearances]
    return [(points, normals, materials[a] if a is not None else None)
            for points, normals, a, _ in model.triangles]


def close(a, b, tol):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def compare(label, expected, got, problems, normals_optional):
    """Each triangle of `expected` found once in `got` (same corners in the
    same turn), with its normals and material."""
    if len(expected) != len(got):
        problems.append("%s: %d triangles against %d" % (label, len(got), len(expected)))
    points = [p for t in expected + got for q in t[0] for p in q]
    extent = max(points) - min(points) if points else 0
    tol = 4 * extent / 16777215.0 + 1e-9
    cell = max(tol * 1000, 1e-6)
    key = lambda t: tuple(int(math.floor(sum(q[k] for q in t[0]) / 3 / cell)) for k in range(3))
    grid = {}
    for i, t in enumerate(expected):
        grid.setdefault(key(t), []).append(i)
    used, missing, bad_normals, bad_materials = set(), 0, 0, 0
    for t in got:
        k = key(t)
        found = None
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for i in grid.get((k[0] + dx, k[1] + dy, k[2] + dz), ()):
                        if i in used:
                            continue
                        e = expected[i]
                        for turn in range(3):
                            if all(close(t[0][c], e[0][(c + turn) % 3], tol) for c in range(3)):
                                found = (i, turn)
                                break
                        if found:
                            break
                    if found:
                        break
                if found:
                    break
        if not found:
            missing += 1
            continue
        i, turn = found
        used.add(i)
        e = expected[i]
        for c in range(3):
            n, m = t[1][c], e[1][(c + turn) % 3]
            if n is None and (m is None or normals_optional):
                continue
            if n is None or m is None or not close(n, m, 2e-3):
                bad_normals += 1
                break
        if (t[2] is None) != (e[2] is None) or (t[2] and not close(t[2], e[2], 1e-5)):
            bad_materials += 1
    if missing:
        problems.append("%s: %d triangles not in the reference" % (label, missing))
    if bad_normals:
        problems.append("%s: %d triangles with other normals" % (label, bad_normals))
    if bad_materials:
        problems.append("%s: %d triangles with another appearance" % (label, bad_materials))
    area = lambda ts: sum(qxg_reader.area(t[0]) for t in ts)
    a, b = area(expected), area(got)
    if abs(a - b) > 1e-5 * a + 1e-12:
        problems.append("%s: area %.9g against %.9g" % (label, b, a))


def shape_files(name, form, source, problems):
    """The shape files of one conversion by base name."""
    run = "%s.%s" % (name, form)
    found = []
    real_models.convert(run, source, found, keys=FORMS[form])
    problems.extend("%s: %s" % (form, p) for p in found
                    if "sanitizer" in p or "did not end" in p)
    out = os.path.join(WORK, "runs", run, "out")
    extension = ".ol" if form == "ol" else ".qxg"
    files = sorted(glob.glob(os.path.join(out, "**", "*" + extension), recursive=True))
    return {os.path.relpath(f, out)[:-len(extension)]: f for f in files}


def check(name, source):
    problems = []
    files = {form: shape_files(name, form, source, problems) for form in FORMS}
    if set(files["ol"]) != set(files["qxg"]) or set(files["qxg"]) != set(files["xml"]):
        problems.append("files: ol %s, qxg %s, xml %s" % tuple(sorted(files[f]) for f in FORMS))
    for base in sorted(set(files["ol"]) & set(files["qxg"]) & set(files["xml"])):
        lint = subprocess.run(["xmllint", "--noout", files["xml"][base]], capture_output=True,
                              text=True)
        if lint.returncode != 0:
            problems.append("%s: xmllint: %s" % (base, lint.stderr.strip()[:300]))
            continue
        try:
            ol, qxg, xml = ol_shape(files["ol"][base]), qxg_shape(files["qxg"][base]), \
                qxg_shape(files["xml"][base])
        except (ol_reader.LayoutError, qxg_reader.LayoutError, ValueError, OSError) as e:
            problems.append("%s: %s" % (base, e))
            continue
        compare(base + " qxg", ol, qxg, problems, True)
        compare(base + " xml", qxg, xml, problems, False)
        try:
            back, _ = read_back.read(DUMP, os.path.join(WORK, "back", name), files["qxg"][base])
        except ValueError as e:
            problems.append("%s read back: %s" % (base, e))
            continue
        compare(base + " read back", qxg, back, problems, False)
        compare(base + " read back/ol", ol, back, problems, True)
    return problems, sum(len(f) for f in files.values())


def main(argv):
    for program in (BUILDER, PROGRAM, DUMP):
        if not os.path.exists(program):
            print("missing %s: build it first" % program)
            return 1
    shutil.rmtree(WORK, ignore_errors=True)
    model_dir = os.path.join(WORK, "models")
    os.makedirs(model_dir)
    made = subprocess.run([BUILDER, "write", model_dir], capture_output=True, text=True)
    if made.returncode != 0:
        print("occt_models write failed:\n" + made.stdout + made.stderr)
        return 1
    inputs = {}
    for pattern in (os.path.join(SOURCE, "samples", "*.vwr"), os.path.join(model_dir, "*.vwr")):
        for path in sorted(glob.glob(pattern)):
            inputs[os.path.basename(path).split(".")[0]] = path
    names = argv[1:] or sorted(inputs)
    failed, total = 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = {n: pool.submit(check, n, inputs[n]) for n in names}
        for name in names:
            problems, count = results[name].result()
            total += count
            if problems:
                failed += 1
                print("FAIL %s\n  %s" % (name, "\n  ".join(problems)))
            else:
                print("ok   %s (%d files)" % (name, count))
    if total == 0:
        print("no shape files written")
        return 1
    print("%d of %d failed" % (failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
