#!/usr/bin/env python3
"""OL files of converted models read back by the kit's reader.

Every bundled sample (samples/*.vwr) and every kernel-built model of
tools/occt_models is converted by quenby_qx into binary OL files (version 8,
double-precision geometry, analytical output, mass properties). Each file is
then read back by the round-trip program (kvf_ol_roundtrip), which writes it
again and in every version and form; the checks, as a viewer user would see
the shape:

  same       the file written again from the shape read holds the same
             records as the converted one (the independent reader's dump,
             tests/kapi/libkvf/ol_reader.py, with its vertices resolved; the
             bodies' boxes aside, which the writer takes from every point its
             mesh group ever held)
  counts     the faces and triangles read agree with the independent reader
  versions   written in every version the writer writes (v6 to v9, ids 1 to
             6) in both forms, each file reads back to the same faces,
             surfaces, loops, triangles, mesh areas, edges and mass
             properties (in the ASCII form to its six digits), and written
             again it is the same bytes
  v4         written as a binary OL v4 file, the faces read back have the
             same triangles and mesh areas, and written and read twice more
             the file settles

The annotation samples are converted with the annotation and datum outputs
on: their markups and datums take part in "same".

A sample named in WAITING holds records whose reader is not built yet; it
must fail to read saying so, and one that reads fails this test, so the mark
goes with the work that builds that reader.

    ol_read_models_test.py [NAME...]   (environment: KIT_SOURCE_DIR, KIT_BINARY_DIR)
"""

import concurrent.futures
import glob
import importlib.util
import os
import re
import shutil
import subprocess
import sys

SOURCE = os.environ.get("KIT_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BINARY = os.environ.get("KIT_BINARY_DIR") or os.path.join(SOURCE, "build", "test")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
ROUNDTRIP = os.path.join(BINARY, "tests", "kapi", "libkvf", "kvf_ol_roundtrip")
WORK = os.path.join(BINARY, "ol_read_models")

spec = importlib.util.spec_from_file_location(
    "ol_reader", os.path.join(SOURCE, "tests", "kapi", "libkvf", "ol_reader.py"))
ol_reader = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ol_reader)

# Sample: why reading its files back fails today (none does).
WAITING = {}

# Sample: the versions (writer ids and forms) whose second write differs from
# the first, and why. Versions 6 and 7 leave datums out of the file but the
# writer's attribute table keeps their attributes: the first write holds
# them, the write of what was read from it no longer does.
SETTLES_LATER = {
    "features": ({"v1a", "v1b", "v2a", "v2b"}, "datum attributes without their datums"),
    # A plane turned by atan(1/4) has the normal (-4, -1, 0) / sqrt(17), whose
    # x, -0.97014250014, is a hair past the six digits' halfway point: the
    # text form holds -0.970143, and the plane read from it makes its normal
    # a unit vector again, -0.970142 in the next write (which then stays).
    "stamped_plate": ({"v1a", "v2a", "v3a", "v4a", "v5a", "v6a"},
                      "a unit normal's last text digit, rounded on the halfway point, moves "
                      "once when the plane read makes it a unit vector again"),
}

# Samples of annotations, converted with their annotations written and the
# annotation and datum outputs on, so that their files hold markups and datums.
ANNOTATED = {"annotations", "annotations_binary", "pmi_block", "rendered_pmi", "views",
             "features", "wireframe", "wireframe_binary"}
ANNOTATION_KEYS = ("outputAnnotPlanar=1", "outputAnnotFloat=1", "outputAnnotScreen=1",
                   "outputDatumPlane=1", "outputDatumPoint=1", "outputDatumAxis=1",
                   "outputDatumCsys=1")

# The real-model test's conversion (binary files of version 8, no annotation
# output, with double-precision geometry, analytical output and mass
# properties), its runs kept in this test's own directory.
spec = importlib.util.spec_from_file_location(
    "real_models", os.path.join(SOURCE, "tests", "translator", "program", "real_models_test.py"))
real_models = importlib.util.module_from_spec(spec)
spec.loader.exec_module(real_models)
real_models.WORK = WORK


def convert(name, source):
    """The OL files of one conversion (the real-model test's, in a run
    directory below this test's own), or the reason there are none. A
    conversion that reports a failure may still have written geometry files:
    those are read as the others."""
    problems = []
    annotated = name in ANNOTATED
    files = real_models.convert(name, source, problems, options="write_pmi" if annotated else "",
                                keys=ANNOTATION_KEYS if annotated else ())
    fatal = [p for p in problems if "sanitizer" in p or "did not end" in p]
    return (None, fatal[0]) if fatal else (files, None)


def roundtrip(work, files):
    """The round-trip program's report: per file its summaries (by the
    version and form read: "own" for the file itself) and the same-version
    copy; problems apart."""
    os.makedirs(work, exist_ok=True)
    run = subprocess.run([ROUNDTRIP, work] + files, capture_output=True, text=True, timeout=600)
    report, current, problems = {}, None, []
    for line in run.stdout.splitlines():
        word, _, rest = line.partition(" ")
        if word == "file":
            current = report.setdefault(rest, {"summary": {}, "same": None, "markups": []})
        elif word == "summary" and current is not None:
            label, _, text = rest.partition(" ")
            current["summary"].setdefault(label, []).append(text)
        elif word == "markup" and current is not None:
            current["markups"].append(rest)
        elif word == "same" and current is not None:
            current["same"] = rest
        elif word == "problem":
            problems.append(rest)
    if "Sanitizer" in run.stderr:
        problems.append("sanitizer report\n" + run.stderr)
    return report, problems


def records(path):
    with open(path, "rb") as f:
        return ol_reader.read_file(f.read())


def canonical(path):
    """The independent reader's dump with vertices resolved, bodies' boxes
    and layer visibility left out (which layers are hidden is the writing
    program's setting, not the shape's)."""
    magic, entries, version, sections = records(path)
    out = ["magic " + magic, "directory " + " ".join("%x" % w for w, _ in entries[:-1])]
    if version:
        out.append("version " + version.text)
    attributes = ol_reader.attribute_table(sections)
    for section in sections:
        ol_reader.canonical_dump(section, out, 0, None, attributes)
    return [re.sub(r" box=[^ ]+", "", line) for line in out
            if not line.lstrip().startswith("attributeVisibility ")]


def numbers_agree(a, b):
    """Two summary lines alike but for their numbers, which agree to the
    ASCII form's six digits."""
    pattern = r"-?\d+(?:\.\d*)?(?:e[-+]?\d+)?"
    if re.sub(pattern, "#", a) != re.sub(pattern, "#", b):
        return False
    for x, y in zip(re.findall(pattern, a), re.findall(pattern, b)):
        x, y = float(x), float(y)
        if abs(x - y) > 1e-4 * max(abs(x), abs(y)) + 1e-12:
            return False
    return True


def summaries_agree(own, other, exact):
    return len(own) == len(other) and all(
        a == b if exact else numbers_agree(a, b) for a, b in zip(own, other))


def v4_problems(base, own, v4):
    """The faces read from the OL v4 file against those of the file itself:
    the same triangle counts with the same mesh areas."""
    def meshes(lines):
        out = []
        for line in lines:
            found = re.search(r"triangles=(\d+) area=(\S+)", line)
            if found and line.startswith("face ") and int(found.group(1)):
                out.append((int(found.group(1)), float(found.group(2))))
        return sorted(out)
    mine, back = meshes(own), meshes(v4)
    if len(mine) != len(back):
        return ["%s: as OL v4, %d faces with triangles read back of %d" % (base, len(back), len(mine))]
    for (n0, a0), (n1, a1) in zip(mine, back):
        if n0 != n1 or abs(a0 - a1) > 1e-4 * max(a0, 1e-9):
            return ["%s: as OL v4, a face of %d triangles (area %g) reads back as %d (area %g)"
                    % (base, n0, a0, n1, a1)]
    return []


def check(name, source):
    """The problems of one model or sample."""
    files, why = convert(name, source)
    if why:
        return [why]
    if not files:
        return []  # an assembly of empty parts: no geometry file to read
    report, failures = roundtrip(os.path.join(WORK, "roundtrip", name), files)
    if name in WAITING:
        if not any("is not built yet" in f for f in failures):
            return ["expected to wait (%s) but read: remove it from WAITING" % WAITING[name]]
        return []
    later, _ = SETTLES_LATER.get(name, (set(), ""))
    problems = [f for f in failures
                if not any(" %s: written again, the file changed" % v in f for v in later)]
    for path in files:
        base = os.path.basename(path)
        got = report.get(path)
        if got is None:
            problems.append("%s: not read" % base)
            continue
        if got["same"] and canonical(path) != canonical(got["same"]):
            problems.append("%s: written again, its records differ" % base)
        own = got["summary"].get("own", [])
        counts = ol_reader.counts(records(path)[3])
        # Face records of the file are the faces read and the markups made
        # of faces.
        faces = [s for s in own if s.startswith("face ")] + got["markups"]
        triangles = sum(int(re.search(r"triangles=(\d+)", s).group(1)) for s in faces)
        if "faces=%d " % len(faces) not in counts or "triangles=%d" % triangles not in counts:
            problems.append("%s: read %d faces and %d triangles, the file holds %s"
                            % (base, len(faces), triangles, counts))
        problems += v4_problems(base, own, got["summary"].get("v4", []))
        for version in range(1, 7):
            for form in "ab":
                label = "v%d%s" % (version, form)
                if not summaries_agree(own, got["summary"].get(label, []), form == "b"):
                    problems.append("%s: written as %s, reads back to another shape" % (base, label))
    return problems


def main(argv):
    for program in (BUILDER, PROGRAM, ROUNDTRIP):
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
    for path in sorted(glob.glob(os.path.join(SOURCE, "samples", "*.vwr"))):
        inputs[os.path.basename(path).split(".")[0]] = path
    for path in sorted(glob.glob(os.path.join(model_dir, "*.vwr"))):
        inputs[os.path.basename(path).split(".")[0]] = path
    names = argv[1:] or sorted(inputs)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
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
