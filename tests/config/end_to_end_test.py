#!/usr/bin/env python3
"""Configurations written by quenby_qx_config_20_0 in use:
- a recipe edited and saved through the dialogs (a smaller tolerance) is read
  by quenby_qx's recipe loader, and a kernel-built fixture model
  (tools/occt_models) converts with it, its geometry file carrying the
  changed chord height; the recipe as first written gives another;
- the translator words of the written batch script, run with the script's
  own environment lines, convert a bundled sample;
- the translator words of the written worker script register with the
  stand-in conversion server of tools/ at the host and port of the
  configuration, convert the sample as a job and end on "$EXIT$"."""
import contextlib
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import types

import dialog_session as session

SOURCE = os.environ["KIT_SOURCE_DIR"]
BINARY = os.environ["KIT_BINARY_DIR"]
CONFIG = os.path.join(BINARY, "bin", "quenby_qx_config_20_0")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
OL_READER = os.path.join(SOURCE, "tests", "kapi", "libkvf", "ol_reader.py")
SAMPLE = os.path.join(SOURCE, "samples", "block_with_hole.catpart.vwr")
sys.path.insert(0, os.path.join(SOURCE, "tools"))
import kvcon_standin_common as standin  # noqa: E402
import kvcon_standin_server as server  # noqa: E402

DEFAULT_RECIPE = """file=quenby_qx-qxr
ver=5
adapter/outPath={out}
adapter/rmext/r0=[.][Cc][Aa][Tt].*$
adapter/outputShape=1
adapter/outputAssembly=1
"""


def conversion_environment(run_dir, **more):
    """The environment of a conversion in run_dir: its own default recipe
    (writing into run_dir/out), the stand-in reader, progress and summary."""
    os.makedirs(os.path.join(run_dir, "recipe"), exist_ok=True)
    os.makedirs(os.path.join(run_dir, "home"), exist_ok=True)
    with open(os.path.join(run_dir, "recipe", "quenby_qx.qxr"), "w") as f:
        f.write(DEFAULT_RECIPE.format(out=os.path.join(run_dir, "out")))
    values = dict(QXLENS_QUENBY_QX_RECIPE=os.path.join(run_dir, "recipe"),
                  RKC_LOAD_LIB=os.path.join(SOURCE, "tools"),
                  RKC_PROG_FILE=os.path.join(run_dir, "progress.log"),
                  RKC_SUMMARY_FILE=os.path.join(run_dir, "summary.csv"),
                  TEMP=run_dir, HOME=os.path.join(run_dir, "home"))
    values.update(more)
    return session.clean_environment(**values)


def outcome(run_dir, summary_path, stderr):
    problems = []
    if "Sanitizer" in stderr:
        problems.append("sanitizer report\n" + stderr)
    summary = open(summary_path).read() if os.path.exists(summary_path) else "no summary"
    if ",0,Completed with no errors," not in summary:
        problems.append("conversion: " + summary + stderr)
    out = os.path.join(run_dir, "out")
    written = os.listdir(out) if os.path.isdir(out) else []
    if not any(n.endswith(".qxs") for n in written) or not any(n.endswith(".ol") for n in written):
        problems.append("files written: %s" % sorted(written))
    return problems


def chord_height(ol_file):
    """The chord height (metres) of a geometry file: its last shape tolerance."""
    dump = subprocess.run([sys.executable, OL_READER, ol_file], capture_output=True, text=True)
    match = re.search(r"shapeTolerances [^\n]*values=([^\n]*)", dump.stdout)
    if dump.returncode != 0 or not match:
        return None
    return float(match.group(1).split(",")[-1])


def convert(run_dir, model, recipe):
    """Converts a copy of the model with the recipe; problems and the chord
    height of its geometry file."""
    os.makedirs(run_dir)
    source = os.path.join(run_dir, os.path.basename(model))
    shutil.copy(model, source)
    run = subprocess.run([PROGRAM, "-r", recipe, source], cwd=run_dir,
                         env=conversion_environment(run_dir), capture_output=True, text=True,
                         timeout=300)
    problems = outcome(run_dir, os.path.join(run_dir, "summary.csv"), run.stderr)
    ols = [n for n in os.listdir(os.path.join(run_dir, "out"))
           if n.endswith(".ol")] if not problems else []
    chord = chord_height(os.path.join(run_dir, "out", ols[0])) if ols else None
    return problems, chord


def edited_recipe(tmp):
    """A set-up written and its recipe edited through the dialogs: the recipe
    as saved and as first written."""
    install = session.make_install(tmp)
    gui = os.path.join(tmp, "gui")
    problems = session.run(install, tmp, ["-setupDirectory", gui], os.path.join(tmp, "new.rcp"),
                           "STEP files", "0.25")
    if problems:
        sys.exit("dialog session: " + "\n".join(problems))
    return os.path.join(gui, "quenby_qx.rcp"), os.path.join(gui, "qxlens.sav", "quenby_qx.rcp")


def script_words(script, command):
    """The translator words of the script's line that starts the command,
    Windows paths turned back into this system's, and the script's "set"
    lines as an environment."""
    env, words = {}, None
    for line in open(script).read().splitlines():
        if line.startswith("set "):
            name, _, value = line[4:].partition("=")
            env[name] = value.replace("\\", "/")
            continue
        tokens = re.findall(r'"[^"]*"|\S+', line)
        for at, token in enumerate(tokens):
            if token.strip('"').replace("\\", "/").endswith("/bin/" + command):
                words = [t.strip('"').replace("\\", "/") for t in tokens[at + 1:]]
    if not words or words[-1] != "%*":
        sys.exit("%s: no line starts %s\n%s" % (script, command, open(script).read()))
    return words[:-1], env


def batch_run(tmp, setup):
    run_dir = os.path.join(tmp, "runs", "batch")
    os.makedirs(run_dir)
    words, script_env = script_words(os.path.join(setup, "quenbybatch.bat"), "quenby_qx.cmd")
    env = conversion_environment(run_dir, **script_env)
    run = subprocess.run([PROGRAM] + words + [SAMPLE], cwd=run_dir, env=env, capture_output=True,
                         text=True, timeout=300)
    return outcome(run_dir, script_env["RKC_SUMMARY_FILE"], run.stderr)


def worker_run(tmp, setup, listener):
    run_dir = os.path.join(tmp, "runs", "worker")
    os.makedirs(run_dir)
    words, script_env = script_words(os.path.join(setup, "quenbyworker.bat"), "quenby_qx.cmd")
    host, port = listener.getsockname()
    if "-CS%s" % host not in words or str(port) not in words:
        return ["the worker words do not name the server: %s" % words]
    env = conversion_environment(run_dir, **script_env)
    shutil.copy(SAMPLE, run_dir)
    connection = standin.Connection([PROGRAM] + words, "socket", 120, env=env, listener=listener)
    job = "$RUN$ block_with_hole.catpart vwr master_rep y " + run_dir
    steps = server.serve(types.SimpleNamespace(kind="helper", version=1020, job=[job]))
    report = io.StringIO()
    with contextlib.redirect_stdout(report):
        standin.run(connection, steps)
    result = json.loads(report.getvalue())
    problems = outcome(run_dir, script_env["RKC_SUMMARY_FILE"], result["stderr"])
    if not result["ok"] or result["exit"] != 0:
        problems.append("worker session: %s" % result)
    if not re.match(r"WORKER\d? \S+ CATIAV5", result["received"]) or \
            "$DONE$ " not in result["received"]:
        problems.append("worker said: %r" % result["received"])
    return problems


def main():
    for program in (CONFIG, PROGRAM, BUILDER):
        if not os.access(program, os.X_OK):
            print("end_to_end_test: %s is not built" % program)
            return 1
    missing = session.available()
    if missing:
        print(missing)
        return 77
    failed = []
    with tempfile.TemporaryDirectory(prefix="kcnf_e2e_") as tmp:
        edited, first = edited_recipe(tmp)
        models = os.path.join(tmp, "models")
        os.makedirs(models)
        made = subprocess.run([BUILDER, "write", models, "filleted_bracket"], capture_output=True,
                              text=True, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        if made.returncode != 0:
            print("the fixture model was not built\n" + made.stderr)
            return 1
        model = os.path.join(models, "filleted_bracket.catpart.vwr")
        chords = {}
        for name, recipe in (("edited", edited), ("first", first)):
            problems, chords[name] = convert(os.path.join(tmp, "runs", name), model, recipe)
            failed += ["%s: %s" % (name, p) for p in problems]
        if chords.get("edited") is None or abs(chords["edited"] - 0.00025) > 1e-12 or \
                chords.get("first") is None or abs(chords["first"] - 0.00025) < 1e-9:
            failed.append("chord heights %s: the edited recipe's should be 0.00025 m" % chords)

        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        setup = os.path.join(tmp, "setup")
        install = os.path.join(tmp, "install")
        run = subprocess.run([CONFIG, "-nogui", "-setupDirectory", setup, "-batch", "1",
                              "-worker", "1", "-serverHost", "127.0.0.1", "-serverPort",
                              str(listener.getsockname()[1]), "-csVersion", "10.2"], cwd=tmp,
                             env=session.clean_environment(QXLENS_HOME=install),
                             capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            failed.append("configuration failed: " + run.stderr)
        else:
            failed += ["batch: " + p for p in batch_run(tmp, setup)]
            failed += ["worker: " + p for p in worker_run(tmp, setup, listener)]
    for problem in failed:
        print(problem)
    if not failed:
        print("the edited recipe, the batch script and the worker script convert with quenby_qx")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
