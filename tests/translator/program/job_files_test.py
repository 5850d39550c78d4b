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
  formats    a job file asking for JT, STEP and 3D PDF beside the viewer files
             of the pin assembly, through the stand-ins of the outside
             programs: the JT writer writes a multi-file JT, the 3D PDF writer
             a PDF file and the CAD save-as (tools/catia5_saveas.cmd, found in
             the installation's bin directory) a ".stp" file; the output
             archive "<name>.qxoa", opened with zipfile, holds exactly the files
             the progress file records, the JT zip holds the JT directory and
             file, and nothing of the legs is left beside it
  motion     the bundled assembly with keyframes of two movies converted with
             "write_animations": one motion file per movie, read back frame by
             frame by read_fra below

    job_files_test.py   (environment: KIT_SOURCE_DIR, KIT_BINARY_DIR)
"""

import io
import json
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
adapter/additionalOptions=create_empty_parts%s
"""


def environment(run_dir):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("RK_", "RKC_", "QXLENS_", "QNB_", "CATIA5", "Catia5"))}
    env.update(QXLENS_QUENBY_QX_RECIPE=os.path.join(run_dir, "recipe"),
               RKC_LOAD_LIB=os.path.join(SOURCE, "tools"),
               RKC_PROG_FILE=os.path.join(run_dir, "progress.log"),
               RKC_SUMMARY_FILE=os.path.join(run_dir, "summary.csv"),
               TEMP=run_dir, HOME=os.path.join(run_dir, "home"))
    # The installation's bin directory holds the save-as script; the JT
    # writer stand-in writes a multi-file JT, the stand-ins log their words.
    if os.path.isdir(os.path.join(run_dir, "inst")):
        env.update(RK_INST=os.path.join(run_dir, "inst"),
                   QNB_STANDIN_LOG=os.path.join(run_dir, "words.log"),
                   QNB_STANDIN_JT_PARTS="2", Catia5_Version="B21")
    return env


def run_dir_for(name, options="", install=False):
    run_dir = os.path.join(WORK, name)
    shutil.rmtree(run_dir, ignore_errors=True)
    for sub in ("recipe", "home"):
        os.makedirs(os.path.join(run_dir, sub))
    with open(os.path.join(run_dir, "recipe", "quenby_qx.qxr"), "w") as f:
        f.write(RECIPE % options)
    if install:
        os.makedirs(os.path.join(run_dir, "inst", "bin"))
        for script in ("catia5_saveas.cmd", "qnb_standin_common.sh"):
            os.symlink(os.path.join(SOURCE, "tools", script),
                       os.path.join(run_dir, "inst", "bin", script))
    return run_dir


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def job_file(path, directory, name, output=None, files=""):
    """The job file; files: "file" elements of additional outputs."""
    out = ""
    if output and files:
        out = '<output path="%s" typename="ALTFILE">%s</output>' % (output, files)
    elif output:
        out = '<output path="%s"/>' % output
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


def recorded(progress):
    """The names the alternative-file step put on the output-archive list."""
    names = re.findall(r"Record File \[\d+\] = \[([^\]]+)\]", progress)
    names += re.findall(r"Alt file - STEP file found \[([^\]]+)\]", progress)
    return sorted(names)


def check_formats(models):
    problems = []
    run_dir = run_dir_for("formats", " info", install=True)
    out = os.path.join(run_dir, "out")
    os.makedirs(out)
    job = job_file(os.path.join(run_dir, "job.paj"), models, "pin_assembly.catproduct.vwr", out,
                   '<file type="jt"/><file type="step"/><file type="pdf"/>')
    convert(run_dir, ["-j", job], problems, "formats")
    progress = open(os.path.join(run_dir, "progress.log"), errors="replace").read()
    archive = os.path.join(out, "pin_assembly.qxoa")
    if not os.path.exists(archive):
        return problems + ["formats: no output archive\n" + progress[-3000:]]
    with zipfile.ZipFile(archive) as z:
        if z.testzip() is not None:
            problems.append("formats: the output archive is damaged")
        names = sorted(z.namelist())
        expected = ["pin_assembly.stp", "pin_assembly_1.jt.zip", "pin_assembly_1.pdf"]
        if names != expected or recorded(progress) != expected:
            problems.append("formats: the archive holds %s, the list names %s"
                            % (names, recorded(progress)))
        if "pin_assembly_1.jt.zip" in names:
            with zipfile.ZipFile(io.BytesIO(z.read("pin_assembly_1.jt.zip"))) as jt:
                inner = sorted(jt.namelist())
                if inner != ["pin_assembly/part_1.jt", "pin_assembly/part_2.jt",
                             "pin_assembly_1.jt"]:
                    problems.append("formats: the JT zip holds %s" % inner)
                elif not jt.read("pin_assembly_1.jt").startswith(b"JT stand-in output"):
                    problems.append("formats: the JT zip's file is not the leg's JT file")
        if "pin_assembly_1.pdf" in names and \
                not z.read("pin_assembly_1.pdf").startswith(b"3D PDF stand-in output"):
            problems.append("formats: the PDF entry is not the leg's PDF file")
        if "pin_assembly.stp" in names and b"as STP (release 21)" not in z.read("pin_assembly.stp"):
            problems.append("formats: the STEP entry is not the save-as output")
    # The save-as got the input, the output path without extension, STP and
    # the release as single words.
    words = [json.loads(line) for line in open(os.path.join(run_dir, "words.log"))]
    saveas = [w for w in words if "v5_version" in w]
    if saveas != [[os.path.join(models, "pin_assembly.catproduct.vwr"),
                   os.path.join(out, "pin_assembly"), "STP", "v5_version", "21"]]:
        problems.append("formats: the save-as got %s" % saveas)
    left = sorted(n for n in os.listdir(out) if re.search(r"\.(jt|pdf|stp|step|zip)$", n)
                  or os.path.isdir(os.path.join(out, n)))
    if left:
        problems.append("formats: left beside the archive: %s" % left)
    if not os.path.exists(os.path.join(out, "pin_assembly.qxs")):
        problems.append("formats: no structure file")
    return problems


def read_fra(path):
    """A motion file: the model, the counts and per frame the parts, each
    (path, 3 rotation rows, translation); None when a line is not as the
    format has it."""
    lines = open(path).read().split("\n")
    if lines[-1] != "":
        return None
    lines.pop()
    head = [re.fullmatch(p, l) for p, l in zip(
        (r"Model: (.*)", r"Number of parts: (\d+)", r"Number of frames: (\d+)"), lines)]
    if len(lines) < 3 or not all(head):
        return None
    fra = {"model": head[0].group(1), "parts": int(head[1].group(1)),
           "frames": int(head[2].group(1)), "frame_parts": []}
    row = re.compile(r"(-?\d+\.\d{6}) *(-?\d+\.\d{6}) *(-?\d+\.\d{6}) *")
    i = 3
    while i < len(lines):
        frame = re.fullmatch(r"Frame (\d+)", lines[i])
        if frame:
            if int(frame.group(1)) != len(fra["frame_parts"]):
                return None
            fra["frame_parts"].append([])
            i += 1
            continue
        part = re.fullmatch(r"Part: (\d+) \( ((?:\d+ )*)\)", lines[i])
        if not part or not fra["frame_parts"] or i + 4 >= len(lines):
            return None
        path_values = [int(v) for v in part.group(2).split()]
        if len(path_values) != int(part.group(1)):
            return None
        values = []
        for line in lines[i + 1:i + 5]:
            m = row.fullmatch(line)
            if not m or len(line) != 47:
                return None
            values.append([float(v) for v in m.groups()])
        fra["frame_parts"][-1].append((path_values, values))
        i += 5
    return fra if len(fra["frame_parts"]) == fra["frames"] else None


def check_motion():
    problems = []
    run_dir = run_dir_for("motion", " write_animations")
    out = os.path.join(run_dir, "out")
    os.makedirs(out)
    job = job_file(os.path.join(run_dir, "job.paj"), os.path.join(SOURCE, "samples"),
                   "animated_pair.catproduct.vwr", out)
    convert(run_dir, ["-j", job], problems, "motion")
    files = sorted(n for n in os.listdir(out) if n.endswith(".fra"))
    if files != ["animated_pair_Slide.fra", "animated_pair_Swing.fra"]:
        return problems + ["motion: motion files %s" % files]
    swing = read_fra(os.path.join(out, "animated_pair_Swing.fra"))
    slide = read_fra(os.path.join(out, "animated_pair_Slide.fra"))
    if swing is None or slide is None:
        return problems + ["motion: a motion file is not as the format has it"]
    identity = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
    for fra in (swing, slide):
        if fra["model"] != "animated_pair.catproduct":
            problems.append("motion: model name %r" % fra["model"])
    # Swing: the arm at 0, 0.5 and 1, the slider at 1 as well.
    if (swing["parts"], swing["frames"]) != (2, 3) or \
            [len(f) for f in swing["frame_parts"]] != [1, 1, 2]:
        problems.append("motion: Swing has %s" % swing)
    else:
        arm = swing["frame_parts"][0][0][0]
        slider = swing["frame_parts"][2][1][0]
        expected = [
            [(arm, identity + [[0, 0, 0]])],
            [(arm, [[0.8, 0.6, 0], [-0.6, 0.8, 0], [0, 0, 1], [0, 0, 0]])],
            [(arm, [[0, 1, 0], [-1, 0, 0], [0, 0, 1], [0, 0, 5]]),
             (slider, identity + [[100, 0, 20]])],
        ]
        if len(arm) != 1 or len(slider) != 1 or arm == slider or swing["frame_parts"] != expected:
            problems.append("motion: Swing frames %s" % swing["frame_parts"])
    if (slide["parts"], slide["frames"]) != (1, 2) or [
            [(p, v[3]) for p, v in f] for f in slide["frame_parts"]] != [
            [(slide["frame_parts"][0][0][0], [100, 0, 0])],
            [(slide["frame_parts"][0][0][0], [150, 0, 0])]]:
        problems.append("motion: Slide frames %s" % slide)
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
                        ("server", check_server), ("formats", lambda: check_formats(models)),
                        ("motion", check_motion)):
        problems = check()
        print("%-8s %s" % (name, "ok" if not problems else "FAILED"))
        for problem in problems:
            print("    " + problem.replace("\n", "\n    "))
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
