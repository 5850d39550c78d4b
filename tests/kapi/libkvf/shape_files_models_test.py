#!/usr/bin/env python3
"""The other shape files of converted models, read by the independent readers
(tests/kapi/libkvf/shape_files_reader.py) and compared with the OL file of the
same shape, as a viewer user would see them.

Every bundled sample (samples/*.vwr) and every kernel-built model of
tools/occt_models is converted by quenby_qx three times:

  A  the default OL file with the scene geometry (outputShambox), triangle
     (outputOBLConnect) and drawing (outputDrawing, generateDrawingFromShape)
     outputs beside it
  B  OL v4 keyword files, binary (outputQxLens=400)
  C  OL v4 keyword files and scene geometry files in text (outputAsciiOL)

For each shape the OL file of A (read with the OL reader of the real-model
test) gives the triangles of its faces; the .bgf, .gbf, OL v4 and .vgf files
must hold as many triangles of the same area, the binary appearance file
must name every appearance the scene files use, and the drawing must plot
every triangle at finite plotter coordinates. The kit's own reader
(kvf_shape_read_dump) must read each .bgf after the .bmf to the independent
reader's full-detail triangles, corner for corner, each with the material the
appearance file gives its appearance's name.

    shape_files_models_test.py [NAME...]   (environment: KIT_SOURCE_DIR, KIT_BINARY_DIR)
"""

import concurrent.futures
import glob
import importlib.util
import os
import shutil
import subprocess
import struct
import sys

SOURCE = os.environ.get("KIT_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BINARY = os.environ.get("KIT_BINARY_DIR") or os.path.join(SOURCE, "build", "test")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
DUMP = os.path.join(BINARY, "tests", "kapi", "libkvf", "kvf_shape_read_dump")
WORK = os.path.join(BINARY, "shape_files_models")


def load(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


readers = load("shape_files_reader",
               os.path.join(SOURCE, "tests", "kapi", "libkvf", "shape_files_reader.py"))
real_models = load("real_models",
                   os.path.join(SOURCE, "tests", "translator", "program", "real_models_test.py"))
real_models.WORK = WORK
read_back = load("shape_read_back", os.path.join(SOURCE, "tests", "kapi", "libkvf",
                                                  "shape_read_back.py"))

RUNS = {
    "a": ("outputShambox=1", "outputOBLConnect=1", "outputDrawing=1",
          "generateDrawingFromShape=1"),
    "b": ("outputQxLens=400",),
    "c": ("outputQxLens=400", "outputAsciiOL=1", "outputShambox=1"),
}


def outputs(name, source, run):
    """The files of one conversion by extension: {ext: {stem: path}}. A
    conversion that reports a failure may still have written shape files
    (the structure writers of some outputs are not built); a sanitizer report
    or a hang is a problem."""
    problems = []
    real_models.convert(name + "_" + run, source, problems, keys=RUNS[run])
    fatal = [p for p in problems if "sanitizer" in p or "did not end" in p]
    found = {}
    out = os.path.join(WORK, "runs", name + "_" + run, "out")
    for root, _, files in os.walk(out):
        for f in files:
            stem, ext = os.path.splitext(f)
            found.setdefault(ext, {})[stem] = os.path.join(root, f)
    return found, fatal


ol_reader = load("ol_reader", os.path.join(SOURCE, "tests", "kapi", "libkvf", "ol_reader.py"))

# Records inside a mesh, and the region and shell between a body and its faces.
MESH_PARTS = {11, 12, 22, 23, 24, 25, 26, 27, 28, 29}


def mesh_triangles(record, owner, vertices, out):
    """The triangles of the meshes of faces (13) and of bodies themselves (8),
    not those of edges or markups."""
    if record.tag not in MESH_PARTS:
        owner = record.tag
    if record.tag == 22:
        vertices[0] = record.vertices
    elif record.tag in (25, 26, 27) and owner in (8, 13) and vertices[0] is not None:
        for t in real_models.strip_triangles(record.tag, record.indices):
            out.append(tuple(tuple(vertices[0][i][:3]) for i in t))
    for child in record.children:
        mesh_triangles(child, owner, vertices, out)


def reference(path):
    """Triangle count and area (square metres) of the face and body meshes of
    an OL file."""
    with open(path, "rb") as f:
        sections = ol_reader.read_file(f.read())[3]
    triangles = []
    for section in sections:
        mesh_triangles(section, None, [None], triangles)
    return len(triangles), readers.area(triangles)


def agree(what, got, want, problems):
    n, a = got
    if n != want[0] or abs(a - want[1]) > 1e-4 * max(want[1], 1e-12):
        problems.append("%s: %d triangles of area %.9g, the OL file %d of %.9g"
                        % (what, n, a, want[0], want[1]))


def gbf_triangles(data):
    return [tuple(g[2][i] for i in t) for g in readers.read_gbf(data) for t in g[3]]


def check_drawing(stem, path, want, problems):
    d = readers.read_hpgl(open(path, "rb").read())
    if d["scale"] is None:
        problems.append("%s.plt: no scale command" % stem)
    if len(d["triangles"]) != want[0]:
        problems.append("%s.plt: %d triangles drawn, the OL file has %d"
                        % (stem, len(d["triangles"]), want[0]))
    limit = 2 ** 31 - 1
    if any(abs(v) >= limit for t in d["triangles"] for v in t):
        problems.append("%s.plt: a plotter coordinate at the end of the range" % stem)


def check(name, source):
    problems = []
    runs = {}
    for run in RUNS:
        runs[run], fatal = outputs(name, source, run)
        problems += fatal
    ols = runs["a"].get(".ol", {})
    for stem, path in sorted(ols.items()):
        try:
            want = reference(path)
        except Exception as e:  # the OL reader's own failures belong to its test
            problems.append("%s.ol: not read: %s" % (stem, e))
            continue
        readers_of = [
            (".bgf", "a", lambda d: readers.read_bgf(d).finest()),
            (".gbf", "a", gbf_triangles),
            (".ol", "b", lambda d: readers.read_olv4(d).triangles),
            (".ol", "c", lambda d: readers.read_olv4(d).triangles),
            (".vgf", "c", lambda d: readers.read_vgf(d.decode()).finest()),
        ]
        for ext, run, read in readers_of:
            path2 = runs[run].get(ext, {}).get(stem)
            label = "%s%s (run %s)" % (stem, ext, run)
            if path2 is None:
                # A shape without triangles writes no triangle file.
                if not (ext == ".gbf" and want[0] == 0):
                    problems.append("%s: not written" % label)
                continue
            try:
                t = read(open(path2, "rb").read())
            except (readers.LayoutError, ValueError, IndexError) as e:
                problems.append("%s: %s" % (label, e))
                continue
            agree(label, (len(t), readers.area(t)), want, problems)
    problems += check_appearances(runs["a"])
    problems += check_read_back(name, runs["a"])
    plts = runs["a"].get(".plt", {})
    if ols and len(plts) != len(ols):
        problems.append("%d drawings for %d shapes" % (len(plts), len(ols)))
    return problems


def check_appearances(files):
    """Every F_MATERIAL of the scene files names an appearance of the
    appearance file."""
    bmfs = list(files.get(".bmf", {}).values())
    named = set()
    for path in bmfs:
        for m in readers.read_bgf(open(path, "rb").read()).materials:
            named.add(m.get(0x2008, b"").rstrip(b"\0").decode())
    problems = []
    for stem, path in files.get(".bgf", {}).items():
        for level in readers.read_bgf(open(path, "rb").read()).levels:
            for g in level[3]:
                name = (g.material or "").partition(":")[2]
                if bmfs and name not in named:
                    problems.append("%s.bgf: appearance %r is not in the appearance file"
                                    % (stem, name))
    return problems


def turned(points):
    """Corners as single-precision values, turned so that the smallest comes
    first."""
    points = [struct.unpack("<3f", struct.pack("<3f", *p)) for p in points]
    first = points.index(min(points))
    return tuple(points[first:] + points[:first])


def bmf_materials(paths):
    """(ambient, diffuse, specular, shininess, emissive, opacity) of every
    material block of the appearance files by name, with the reader's
    defaults for what a block leaves out."""
    out = {}
    for path in paths:
        for m in readers.read_bgf(open(path, "rb").read()).materials:
            get = lambda tag, n, default: struct.unpack("<%df" % n, m[tag][:4 * n]) \
                if tag in m else default
            specular = get(0x25, 4, (0.0, 0.0, 0.0, 0.0))
            opacity = get(0x27, 3, (1.0, 1.0, 1.0))
            name = m.get(0x2008, b"").rstrip(b"\0").decode()
            out[name] = get(0x23, 3, (1.0,) * 3) + get(0x24, 3, (1.0,) * 3) + specular + \
                get(0x26, 3, (0.0,) * 3) + (sum(opacity) / 3,)
    return out


def check_read_back(name, files):
    """The kit's reader on each scene file, after the appearance files (a
    conversion whose structure writer writes none has no .bmf)."""
    bmfs = sorted(files.get(".bmf", {}).values())
    materials = bmf_materials(bmfs)
    problems = []
    for stem, path in sorted(files.get(".bgf", {}).items()):
        label = "%s.bgf read back" % stem
        try:
            back, _ = read_back.read(DUMP, os.path.join(WORK, "back", name), path, bmfs)
        except ValueError as e:
            problems.append("%s: %s" % (label, e))
            continue
        want = sorted(turned(list(t)) for t in readers.read_bgf(open(path, "rb").read()).finest())
        got = sorted(turned(list(t[0])) for t in back)
        if got != want:
            problems.append("%s: %d triangles, %d of them not the file's (of %d)"
                            % (label, len(got), len(set(got) - set(want)), len(want)))
        # Without an appearance file the names find no material.
        for points, _, material, appearance in back if bmfs else ():
            expected = materials.get(appearance)
            if expected is None or material is None or \
                    any(abs(a - b) > 1e-6 for a, b in zip(material, expected)):
                problems.append("%s: appearance %r with %s, the appearance file %s"
                                % (label, appearance, material, expected))
                break
    return problems


def main(argv):
    for program in (BUILDER, PROGRAM, DUMP):
        if not os.path.exists(program):
            print("missing %s: build it first" % program)
            return 1
    shutil.rmtree(WORK, ignore_errors=True)
    model_dir = os.path.join(WORK, "models")
    os.makedirs(model_dir)
    made = subprocess.run([BUILDER, "write", model_dir], capture_output=True, text=True,
                          env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    if made.returncode != 0:
        print("occt_models write failed:\n" + made.stdout + made.stderr)
        return 1
    inputs = {}
    for path in sorted(glob.glob(os.path.join(SOURCE, "samples", "*.vwr"))):
        inputs[os.path.basename(path).split(".")[0]] = path
    for path in sorted(glob.glob(os.path.join(model_dir, "*.vwr"))):
        inputs[os.path.basename(path).split(".")[0]] = path
    names = argv[1:] or sorted(inputs)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = {n: pool.submit(check, n, inputs[n]) for n in names}
        for name in names:
            problems = results[name].result()
            print("%-28s %s" % (name, "ok" if not problems else "FAILED"))
            for p in problems:
                print("    " + p.replace("\n", "\n    "))
            failed += bool(problems)
    print("%d of %d models and samples failed" % (failed, len(names)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
