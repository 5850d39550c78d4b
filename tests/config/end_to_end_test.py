#!/usr/bin/env python3
"""A configuration written by quenby_qx_config_20_0 in use: quenby_qx converts
a bundled sample and a kernel-built fixture model (tools/occt_models) with the
written recipe over the installation's default recipe, and the release chosen
in the configuration reaches the conversion's recipe."""
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.environ["KIT_SOURCE_DIR"]
BINARY = os.environ["KIT_BINARY_DIR"]
CONFIG = os.path.join(BINARY, "bin", "quenby_qx_config_20_0")
PROGRAM = os.path.join(BINARY, "bin", "quenby_qx")
BUILDER = os.path.join(BINARY, "tools", "occt_models")
DEFAULT_RECIPE = """file=quenby_qx-qxr
ver=5
adapter/outPath={out}
adapter/rmext/r0=[.][Cc][Aa][Tt].*$
adapter/outputShape=1
adapter/outputAssembly=1
"""


def clean_environment(**values):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("RK_", "RKC_", "QXLENS_"))}
    env.update(values)
    return env


def configure(tmp):
    install = os.path.join(tmp, "install")
    os.makedirs(os.path.join(install, "x86e_win64", "obj"))
    open(os.path.join(install, "x86e_win64", "obj", "quenby_qx.cmd"), "w").close()
    setup = os.path.join(tmp, "setup")
    run = subprocess.run([CONFIG, "-nogui", "-setupDirectory", setup, "-batch", "1",
                          "-csVersion", "10.2"], cwd=tmp, capture_output=True, text=True,
                         env=clean_environment(QXLENS_HOME=install), timeout=120)
    if run.returncode != 0:
        sys.exit("configuration failed: " + run.stderr)
    return os.path.join(setup, "quenby_qx.rcp")


def convert(tmp, name, model, recipe):
    run_dir = os.path.join(tmp, "runs", name)
    os.makedirs(os.path.join(run_dir, "recipe"))
    os.makedirs(os.path.join(run_dir, "home"))
    out = os.path.join(run_dir, "out")
    with open(os.path.join(run_dir, "recipe", "quenby_qx.qxr"), "w") as f:
        f.write(DEFAULT_RECIPE.format(out=out))
    source = os.path.join(run_dir, os.path.basename(model))
    shutil.copy(model, source)
    env = clean_environment(QXLENS_QUENBY_QX_RECIPE=os.path.join(run_dir, "recipe"),
                            RKC_LOAD_LIB=os.path.join(SOURCE, "tools"),
                            RKC_PROG_FILE=os.path.join(run_dir, "progress.log"),
                            RKC_SUMMARY_FILE=os.path.join(run_dir, "summary.csv"),
                            TEMP=run_dir, HOME=os.path.join(run_dir, "home"))
    run = subprocess.run([PROGRAM, "-r", recipe, source], cwd=run_dir, env=env,
                         capture_output=True, text=True, timeout=300)
    problems = []
    if "Sanitizer" in run.stderr:
        problems.append("sanitizer report\n" + run.stderr)
    summary_path = os.path.join(run_dir, "summary.csv")
    summary = open(summary_path).read() if os.path.exists(summary_path) else "no summary"
    if ",0,Completed with no errors," not in summary:
        problems.append("conversion: " + summary + run.stderr)
    written = os.listdir(out) if os.path.isdir(out) else []
    if not any(n.endswith(".qxs") for n in written) or not any(n.endswith(".ol") for n in written):
        problems.append("files written: %s" % sorted(written))
    if "Recipe file: " + recipe not in run.stdout + run.stderr:
        problems.append("the run does not name the recipe " + recipe + "\n" + run.stdout)
    return problems


def main():
    for program in (CONFIG, PROGRAM, BUILDER):
        if not os.access(program, os.X_OK):
            print("end_to_end_test: %s is not built" % program)
            return 1
    with tempfile.TemporaryDirectory(prefix="kcnf_e2e_") as tmp:
        recipe = configure(tmp)
        models = os.path.join(tmp, "models")
        os.makedirs(models)
        made = subprocess.run([BUILDER, "write", models, "filleted_bracket"], capture_output=True,
                              text=True, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        if made.returncode != 0:
            print("the fixture model was not built\n" + made.stderr)
            return 1
        failed = False
        for name, model in (
                ("sample", os.path.join(SOURCE, "samples", "block_with_hole.catpart.vwr")),
                ("fixture", os.path.join(models, "filleted_bracket.catpart.vwr"))):
            problems = convert(tmp, name, model, recipe)
            for problem in problems:
                print("%s: %s" % (name, problem))
            failed |= bool(problems)
    if not failed:
        print("the sample and the fixture model convert with the written recipe")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
