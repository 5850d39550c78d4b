"""A session of the configuration program's dialogs on a virtual X server:
an installation with the project's dialog scripts (config/rcptools) and
default recipes, the program started in dialog mode, and the test's driver
(dialog/drive.tcl, run by wish) working the dialogs through Tk's send."""
import os
import shutil
import subprocess
import sys

SOURCE = os.environ["KIT_SOURCE_DIR"]
BINARY = os.path.join(os.environ["KIT_BINARY_DIR"], "bin", "quenby_qx_config_20_0")
DIALOG = os.path.join(SOURCE, "tests", "config", "dialog")
DEFAULT_RECIPES = {
    "quenby_qx": "Quenby object adapter",
    "step_qx": "STEP files",
}


def available():
    """Why a session cannot run here, or None."""
    for tool in ("Xvfb", "wish"):
        if not shutil.which(tool):
            return tool + " is not installed"
    return None


def make_install(tmp):
    """An installation: the adapter's command script, the worker monitor, the
    dialog scripts and the default recipes."""
    install = os.path.join(tmp, "install")
    os.makedirs(os.path.join(install, "x86e_win64", "obj"))
    os.makedirs(os.path.join(install, "bin"))
    os.makedirs(os.path.join(install, "recipe"))
    open(os.path.join(install, "x86e_win64", "obj", "quenby_qx.cmd"), "w").close()
    open(os.path.join(install, "bin", "workermonitor.exe"), "w").close()
    shutil.copytree(os.path.join(SOURCE, "config", "rcptools"),
                    os.path.join(install, "system", "rcptools"))
    for kind, description in DEFAULT_RECIPES.items():
        with open(os.path.join(install, "recipe", kind + ".qxr"), "w") as f:
            f.write("file=%s-qxr\nver=5\nadapter/description=%s\nadapter/outputShape=1\n"
                    "adapter/edgeAngle=20\n" % (kind, description))
    return install


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", "1024x768x24"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + number


def clean_environment(**values):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("RK_", "RKC_", "QXLENS_"))}
    env.update(values)
    return env


def finish(process, seconds):
    try:
        return process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.communicate()


def run(install, start, arguments, new_recipe, new_type, tolerance):
    """Runs the program's dialog with the driver; a list of problems (empty
    when the session went as a user would expect)."""
    server, display = start_xvfb()
    problems = []
    try:
        # The sanitized build: leaks of the font library that Tk uses are not ours.
        suppressions = "suppressions=" + os.path.join(DIALOG, "lsan.supp")
        leaks = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), suppressions]))
        env = clean_environment(QXLENS_HOME=install, QXLENS_UNIT="mm", DISPLAY=display,
                                LSAN_OPTIONS=leaks)
        program = subprocess.Popen([BINARY] + arguments, cwd=start, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        driver = subprocess.Popen(["wish", os.path.join(DIALOG, "drive.tcl"), new_recipe,
                                   new_type, tolerance], env=dict(os.environ, DISPLAY=display),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        driver_out, driver_err = finish(driver, 200)
        # The program ends when the driver closes its dialog; after a failed
        # drive nobody will.
        out, err = finish(program, 60 if driver.returncode == 0 else 1)
        if driver.returncode != 0:
            problems.append("driver: " + driver_out + driver_err)
        if program.returncode != 0 or "Sanitizer" in err:
            problems.append("program (status %d): %s%s" % (program.returncode, out, err))
    finally:
        server.kill()
        server.wait()
    return problems
