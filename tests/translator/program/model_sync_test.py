#!/usr/bin/env python3
"""Workspace jobs end to end: the stand-in conversion server
(tools/kvcon_standin_server.py) hands quenby_qx, running as a worker, a job
whose model lives in a data-management workspace; the stand-in file-sync
library of the test build (tools/hxbr_standin.cpp, loaded at run time)
fetches it from a "dataset" of kernel-built fixture models
(tools/occt_models):

  model    one part: the worker answers "$DONE$", its geometry file reads
           back with tests/kapi/libkvf/ol_reader.py and dumps exactly as the
           geometry of the same model converted from disk; the library was
           initialised, asked for the model, cleaned up and terminated
  package  a package-export job: the server's "pkgsync" list names three
           documents, each fetched in turn and collected; the source archive
           (.qxo) holds them with the manifest, which xmllint accepts and
           which names every document

    model_sync_test.py   (environment: KIT_SOURCE_DIR, KIT_BINARY_DIR)
"""

import os
import shutil
import subprocess
import sys
import zipfile

SOURCE = os.environ.get("KIT_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BINARY = os.environ.get("KIT_BINARY_DIR") or os.path.join(SOURCE, "build", "test")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
LIBRARIES = os.path.join(BINARY, "tools")
OL_READER = os.path.join(SOURCE, "tests", "kapi", "libkvf", "ol_reader.py")
SERVER = os.path.join(SOURCE, "tools", "kvcon_standin_server.py")
WORK = os.path.join(BINARY, "model_sync")

RECIPE = """file=quenby_qx-qxr
ver=5
adapter/outputAssembly=1
adapter/outputShape=1
adapter/rmext/r0=[.][Cc][Aa][Tt].*$
adapter/hailmoorMethod=3
adapter/HXBRDllName=libhxbr_standin.so
"""


def environment(run_dir, dataset):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("RK_", "RKC_", "QXLENS_", "HXBR_", "ZMB_"))}
    env.update(QXLENS_QUENBY_QX_RECIPE=os.path.join(run_dir, "recipe"),
               RKC_LOAD_LIB=os.path.join(SOURCE, "tools"),
               RKC_PROG_FILE=os.path.join(run_dir, "progress.log"),
               RKC_SUMMARY_FILE=os.path.join(run_dir, "summary.csv"),
               TEMP=run_dir, HOME=os.path.join(run_dir, "home"),
               ZMB_XBR_HOME=LIBRARIES, HXBR_STANDIN_STORE=dataset,
               HXBR_STANDIN_FETCH=os.path.join(run_dir, "fetched"),
               HXBR_STANDIN_TRACE=os.path.join(run_dir, "calls"),
               KVCON_STANDIN_RECEIVED=os.path.join(run_dir, "received"))
    return env


def run_dir_for(name, recipe_extra=""):
    run_dir = os.path.join(WORK, name)
    shutil.rmtree(run_dir, ignore_errors=True)
    for sub in ("recipe", "home", "fetched", "out"):
        os.makedirs(os.path.join(run_dir, sub))
    with open(os.path.join(run_dir, "recipe", "quenby_qx.qxr"), "w") as f:
        f.write(RECIPE + recipe_extra)
    return run_dir


def read(path):
    return open(path).read() if os.path.exists(path) else ""


def serve(run_dir, dataset, model, problems, what):
    """One workspace job of the model through the stand-in server."""
    env = environment(run_dir, dataset)
    out = os.path.join(run_dir, "out")
    job = "$RUN$ %s vwr master_rep x wsname:ws1:wtws: %s" % (model, out)
    run = subprocess.run([sys.executable, SERVER, "--timeout", "240", "--kind", "helper",
                          "--version", "1000", "--job", job, "--", PROGRAM, "-EW", "quenby",
                          "-DAworker1"],
                         cwd=run_dir, env=env, capture_output=True, text=True, timeout=300)
    received = read(env["KVCON_STANDIN_RECEIVED"])
    if "Sanitizer" in run.stderr:
        problems.append(what + ": sanitizer report\n" + run.stderr[-3000:])
    if run.returncode != 0 or "$DONE$" not in received:
        problems.append("%s: status %d, received %r\n%s" % (what, run.returncode, received,
                                                            run.stderr[-2000:]))
    return received


def ol_dump(path, mode):
    run = subprocess.run([sys.executable, OL_READER, mode, path], capture_output=True, text=True)
    return run.stdout if run.returncode == 0 else None


def convert_from_disk(dataset, model, problems):
    """The same model converted from disk, for the geometry to compare with."""
    out = os.path.join(WORK, "disk", "out")
    run_dir = run_dir_for("disk", "adapter/outPath=%s\n" % out)
    env = environment(run_dir, dataset)
    run = subprocess.run([PROGRAM, os.path.join(dataset, model)], cwd=run_dir,
                         env=env, capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        problems.append("disk: status %d\n%s" % (run.returncode, run.stderr[-2000:]))
    return out


def check_model(dataset):
    problems = []
    run_dir = run_dir_for("model")
    received = serve(run_dir, dataset, "filleted_bracket.catpart.vwr", problems, "model")
    if problems:
        return problems
    geometry = os.path.join(run_dir, "out", "filleted_bracket.ol")
    counts = ol_dump(geometry, "--counts")
    if counts is None:
        return ["model: the geometry file does not read back\n" + received]
    if "faces 0" in counts or "triangles 0" in counts:
        problems.append("model: the geometry file is empty\n" + counts)
    reference = os.path.join(convert_from_disk(dataset, "filleted_bracket.catpart.vwr", problems),
                             "filleted_bracket.ol")
    fetched_dump = ol_dump(geometry, "--canonical")
    own_dump = ol_dump(reference, "--canonical")
    if own_dump is None or fetched_dump != own_dump:
        problems.append("model: the fetched model's geometry differs from the model's own")
    fetched = os.path.join(run_dir, "fetched", "filleted_bracket.catpart.vwr")
    calls = read(os.path.join(run_dir, "calls")).splitlines()
    expected = ["initialize 1", "sync_model %s:WkSp:ws1:wtws:" % "filleted_bracket.catpart.vwr",
                "clean -", "terminate -"]
    if calls != expected or not os.path.exists(fetched):
        problems.append("model: the library was called %r" % calls)
    return problems


def check_package(dataset):
    problems = []
    run_dir = run_dir_for("package", "adapter/outputSource=1\nadapter/sourceOutputPath=%s\n"
                          % os.path.join("${TEMP}", "collected"))
    documents = ["box.catpart.vwr", "block_with_holes.catpart.vwr",
                 "filleted_bracket.catpart.vwr"]
    with open(os.path.join(run_dir, "out", "pkgsync"), "w") as f:
        f.write("\n".join(documents) + "\n")
    serve(run_dir, dataset, "filleted_bracket.catpart.vwr", problems, "package")
    if problems:
        return problems
    archives = [os.path.join(root, name) for root, _, names in os.walk(os.path.join(run_dir, "out"))
                for name in names if name.endswith(".qxo")]
    if len(archives) != 1:
        return ["package: expected one source archive, found %r" % archives]
    with zipfile.ZipFile(archives[0]) as z:
        names = sorted(z.namelist())
        manifest = z.read("qxoa_manifest.xml").decode() if "qxoa_manifest.xml" in names else ""
        if z.testzip() is not None:
            problems.append("package: the archive is damaged")
    if names != sorted(documents + ["qxoa_manifest.xml"]):
        problems.append("package: the archive holds %r" % names)
    linted = subprocess.run(["xmllint", "--noout", "-"], input=manifest, capture_output=True,
                            text=True)
    if linted.returncode != 0:
        problems.append("package: the manifest is not well-formed\n" + manifest)
    for document in documents:
        if '<contentHolder name="%s">' % document not in manifest:
            problems.append("package: the manifest does not name %s\n%s" % (document, manifest))
    calls = read(os.path.join(run_dir, "calls")).splitlines()
    fetches = [line for line in calls if line.startswith("sync_model ")]
    if len(fetches) != 3 or calls.count("clean -") != 3:
        problems.append("package: the library was called %r" % calls)
    return problems


def main():
    for program in (PROGRAM, BUILDER, os.path.join(LIBRARIES, "libhxbr_standin.so")):
        if not os.path.exists(program):
            print("model_sync_test: %s is not built" % program, file=sys.stderr)
            return 1
    dataset = os.path.join(WORK, "dataset")
    shutil.rmtree(dataset, ignore_errors=True)
    os.makedirs(dataset)
    made = subprocess.run([BUILDER, "write", dataset], capture_output=True, text=True,
                          env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    if made.returncode != 0:
        print("model_sync_test: the models were not built\n" + made.stderr, file=sys.stderr)
        return 1
    failed = 0
    for name, check in (("model", check_model), ("package", check_package)):
        problems = check(dataset)
        print("%-8s %s" % (name, "ok" if not problems else "FAILED"))
        for problem in problems:
            print("    " + problem.replace("\n", "\n    "))
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
