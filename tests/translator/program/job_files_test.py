#!/usr/bin/env python3
"""Job files end to end: quenby_qx converts what a job file names instead of
file words, as a user or a conversion server hands it over:

  sample     a job file naming the demo's block with a hole converts it beside
             the job file (structure and geometry file, read back)
  fixture    a job file naming the kernel-built pin assembly (tools/occt_models)
             with an attribute file and a component filter file: the structure
             file, read back by tests/kapi/libkvf/qxs_reader.py, carries the
             added properties on the top component and on one instance, and the
             filtered instance is hidden
  server     the stand-in conversion server (tools/kvcon_standin_server.py)
             sends a zipped job to quenby_qx running as a worker; the worker
             answers "$DONE$" with the zip of its output directory, which holds
             the structure and geometry files

    job_files_test.py   (environment: KIT_SOURCE_DIR, KIT_BINARY_DIR)
"""

import os
import re
import shutil
import subprocess
import sys
import zipfile

SOURCE = os.environ.get("KIT_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BINARY = os.environ.get("KIT_BINARY_DIR") or os.path.join(SOURCE, "build", "test")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
READER = os.path.join(SOURCE, "tests", "kapi", "libkvf", "qxs_reader.py")
SERVER = os.path.join(SOURCE, "tools", "kvcon_standin_server.py")
WORK = os.path.join(BINARY, "job_files")

RECIPE = """file=quenby_qx-qxr
ver=5
adapter/outputAssembly=1
adapter/outputShape=1
adapter/rmext/r0=[.][Cc][Aa][Tt].*$
adapter/additionalOptions=create_empty_parts
"""


def environment(run_dir):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("RK_", "RKC_", "QXLENS_"))}
    env.update(QXLENS_QUENBY_QX_RECIPE=os.path.join(run_dir, "recipe"),
               RKC_LOAD_LIB=os.path.join(SOURCE, "tools"),
               RKC_PROG_FILE=os.path.join(run_dir, "progress.log"),
               RKC_SUMMARY_FILE=os.path.join(run_dir, "summary.csv"),
               TEMP=run_dir, HOME=os.path.join(run_dir, "home"))
    return env


def run_dir_for(name):
    run_dir = os.path.join(WORK, name)
    shutil.rmtree(run_dir, ignore_errors=True)
    for sub in ("recipe", "home"):
        os.makedirs(os.path.join(run_dir, sub))
    with open(os.path.join(run_dir, "recipe", "quenby_qx.qxr"), "w") as f:
        f.write(RECIPE)
    return run_dir


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def job_file(path, directory, name, output=None):
    out = '<output path="%s"/>' % output if output else ""
    return write(path, '<?xml version="1.0"?>\n<publish>\n <input path="%s" filename="%s"/>\n'
                       ' %s\n</publish>\n' % (directory, name, out))


def convert(run_dir, words, problems, what):
    run = subprocess.run([PROGRAM] + words, cwd=run_dir, env=environment(run_dir),
                         capture_output=True, text=True, timeout=300)
    if "Sanitizer" in run.stderr:
        problems.append(what + ": sanitizer report\n" + run.stderr)
    summary_path = os.path.join(run_dir, "summary.csv")
    summary = open(summary_path).read() if os.path.exists(summary_path) else ""
    if run.returncode != 0 or ",0,Completed with no errors," not in summary:
        problems.append("%s: status %d, summary %r\n%s" % (what, run.returncode, summary,
                                                          run.stderr[-2000:]))


def plain(structure):
    listed = subprocess.run([sys.executable, READER, "--plain", structure], capture_output=True,
                            text=True)
    if listed.returncode != 0:
        return None
    return listed.stdout


def check_sample():
    problems = []
    run_dir = run_dir_for("sample")
    job = job_file(os.path.join(run_dir, "job.paj"), os.path.join(SOURCE, "samples"),
                   "block_with_hole.catpart.vwr")
    convert(run_dir, ["-j", job], problems, "sample")
    dump = plain(os.path.join(run_dir, "block_with_hole.qxs"))
    if dump is None:
        problems.append("sample: no readable structure file beside the job file")
    elif 'shape_source file_name="block_with_hole.ol"' not in dump:
        problems.append("sample: the structure names no geometry file\n" + dump)
    geometry = os.path.join(run_dir, "block_with_hole.ol")
    if not os.path.exists(geometry) or os.path.getsize(geometry) == 0:
        problems.append("sample: no geometry file beside the job file")
    return problems


def instance_lines(dump):
    return [line.strip() for line in dump.splitlines()
            if line.strip().startswith("component_instance ")]


def check_fixture(models):
    problems = []
    run_dir = run_dir_for("fixture")
    out = os.path.join(run_dir, "out")
    os.makedirs(out)
    job = job_file(os.path.join(run_dir, "job.paj"), models, "pin_assembly.catproduct.vwr", out)
    convert(run_dir, ["-j", job], problems, "fixture first run")
    dump = plain(os.path.join(out, "pin_assembly.qxs")) or ""
    ids = [re.search(r'id="([^"]+)"', line).group(1) for line in instance_lines(dump)
           if 'id="' in line]
    if len(ids) != 4:
        return problems + ["fixture: expected four instances with ids\n" + dump]
    # Properties for the top component (the outermost comp, whatever its id)
    # and for the third instance (a pin); the fourth instance is hidden.
    attributes = write(os.path.join(run_dir, "attributes.xml"),
                       '<qxs_properties>\n <comp id="ignored">\n'
                       '  <propertygroup name="Job"><property name="Order" value="A-17"/>'
                       '</propertygroup>\n'
                       '  <comp id="%s"><propertygroup name="Job">'
                       '<property name="Material" value="Steel &amp; Co"/></propertygroup></comp>\n'
                       ' </comp>\n</qxs_properties>\n' % ids[2])
    filtered = write(os.path.join(run_dir, "filter.xml"),
                     '<component>\n <component id="%s"><visible self="false"/></component>\n'
                     '</component>\n' % ids[3])
    shutil.rmtree(out)
    os.makedirs(out)
    convert(run_dir, ["-attrxml", attributes, "-filtercompxml", filtered, "-j", job], problems,
            "fixture with side files")
    dump = plain(os.path.join(out, "pin_assembly.qxs"))
    if dump is None:
        return problems + ["fixture: no readable structure file"]
    if 'property name="Order" value="A-17"' not in dump:
        problems.append("fixture: the top component's added property is missing\n" + dump)
    if 'property name="Material" value="Steel & Co"' not in dump:
        problems.append("fixture: the instance's added property is missing\n" + dump)
    instances = instance_lines(dump)
    hidden = [line for line in instances if 'hide_self="true"' in line]
    if len(hidden) != 1 or 'id="%s"' % ids[3] not in hidden[0]:
        problems.append("fixture: only instance %s should be hidden\n%s" % (ids[3], dump))
    return problems


def check_server():
    problems = []
    run_dir = run_dir_for("server")
    job = job_file(os.path.join(run_dir, "job.paj"), os.path.join(SOURCE, "samples"),
                   "block_with_hole.catpart.vwr")
    archive = os.path.join(run_dir, "job.zip")
    with zipfile.ZipFile(archive, "w") as z:
        z.write(job, "job.paj")
    os.remove(job)
    env = environment(run_dir)
    env["KVCON_STANDIN_RECEIVED"] = os.path.join(run_dir, "received")
    run = subprocess.run([sys.executable, SERVER, "--timeout", "240", "--kind", "helper",
                          "--version", "1000", "--job", "$JOB$ " + archive, "--", PROGRAM,
                          "-EW", "quenby", "-DAworker1"],
                         cwd=run_dir, env=env, capture_output=True, text=True, timeout=300)
    received = open(env["KVCON_STANDIN_RECEIVED"]).read() \
        if os.path.exists(env["KVCON_STANDIN_RECEIVED"]) else ""
    output_zip = os.path.join(run_dir, "output.zip")
    expected = "$DONE$ " + output_zip.replace("/", "\\")
    if run.returncode != 0 or expected not in received:
        problems.append("server: status %d, received %r\n%s" % (run.returncode, received,
                                                                run.stderr[-2000:]))
        return problems
    with zipfile.ZipFile(output_zip) as z:
        names = sorted(z.namelist())
        if "block_with_hole.qxs" not in names or "block_with_hole.ol" not in names:
            problems.append("server: the delivered zip holds %s" % names)
        if z.testzip() is not None:
            problems.append("server: the delivered zip is damaged")
    if subprocess.run(["unzip", "-tq", output_zip], capture_output=True).returncode != 0:
        problems.append("server: unzip rejects the delivered zip")
    return problems


def main():
    for program in (PROGRAM, BUILDER):
        if not os.access(program, os.X_OK):
            print("job_files_test: %s is not built" % program, file=sys.stderr)
            return 1
    models = os.path.join(WORK, "models")
    shutil.rmtree(models, ignore_errors=True)
    os.makedirs(models)
    made = subprocess.run([BUILDER, "write", models], capture_output=True, text=True,
                          env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    if made.returncode != 0:
        print("job_files_test: the models were not built\n" + made.stderr, file=sys.stderr)
        return 1
    failed = 0
    for name, check in (("sample", check_sample), ("fixture", lambda: check_fixture(models)),
                        ("server", check_server)):
        problems = check()
        print("%-8s %s" % (name, "ok" if not problems else "FAILED"))
        for problem in problems:
            print("    " + problem.replace("\n", "\n    "))
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
