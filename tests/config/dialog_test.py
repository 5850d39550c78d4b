#!/usr/bin/env python3
"""The configuration dialog on a virtual X server: a stand-in dialog script
fills the form and presses OK, and the directory it writes must equal the one
"-nogui" writes from the same values on the command line."""
import os
import shutil
import subprocess
import sys
import tempfile

BINARY = os.path.join(os.environ["KIT_BINARY_DIR"], "bin", "quenby_qx_config_20_0")
DIALOG = os.path.join(os.environ["KIT_SOURCE_DIR"], "tests", "config", "dialog")


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", "800x600x24"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + number


def files_of(directory):
    out = {}
    for name in sorted(os.listdir(directory)):
        full = os.path.join(directory, name)
        if os.path.isfile(full) and not name.endswith(".log"):
            with open(full, encoding="utf-8") as f:
                out[name] = f.read()
    return out


def main():
    if not shutil.which("Xvfb"):
        print("Xvfb is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="kcnf_dialog_") as tmp:
        install = os.path.join(tmp, "install")
        os.makedirs(os.path.join(install, "x86e_win64", "obj"))
        os.makedirs(os.path.join(install, "bin"))
        os.makedirs(os.path.join(install, "system"))
        open(os.path.join(install, "x86e_win64", "obj", "quenby_qx.cmd"), "w").close()
        open(os.path.join(install, "bin", "workermonitor.exe"), "w").close()
        shutil.copytree(DIALOG, os.path.join(install, "system", "rcptools"),
                        ignore=shutil.ignore_patterns("*.supp"))
        start = os.path.join(tmp, "site", "bin")
        os.makedirs(start)
        server, display = start_xvfb()
        try:
            # The sanitized build: leaks of the font library that Tk uses are not ours.
            suppressions = "suppressions=" + os.path.join(DIALOG, "lsan.supp")
            leaks = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), suppressions]))
            env = dict(os.environ, QXLENS_HOME=install, DISPLAY=display, LSAN_OPTIONS=leaks)
            gui = os.path.join(tmp, "gui")
            run = subprocess.run([BINARY, "-setupDirectory", gui], cwd=start, env=env,
                                 capture_output=True, text=True, timeout=120)
            if run.returncode != 0 or "Sanitizer" in run.stderr:
                print(run.stdout, run.stderr)
                return 1
        finally:
            server.kill()
            server.wait()
        nogui = os.path.join(tmp, "nogui")
        env = dict(os.environ, QXLENS_HOME=install)
        env.pop("DISPLAY", None)
        run = subprocess.run([BINARY, "-nogui", "-setupDirectory", nogui, "-batch", "1",
                              "-worker", "1", "-serverHost", "cs.example", "-serverPort", "4711",
                              "-csVersion", "10.2"], cwd=start, env=env, capture_output=True,
                             text=True, timeout=120)
        if run.returncode != 0:
            print(run.stdout, run.stderr)
            return 1
        written = files_of(gui)
        expected = {name: text.replace(nogui, gui).replace(nogui.replace("/", "\\"),
                                                            gui.replace("/", "\\"))
                    for name, text in files_of(nogui).items()}
        if set(written) != set(expected):
            print("files differ:", sorted(written), sorted(expected))
            return 1
        for name in expected:
            if written[name] != expected[name]:
                print(f"{name} differs:\n--- dialog\n{written[name]}--- nogui\n{expected[name]}")
                return 1
        if not os.path.exists(os.path.join(gui, "quenbyworker.bat")):
            print("no worker script")
            return 1
    print("dialog and nogui wrote the same configuration")
    return 0


if __name__ == "__main__":
    sys.exit(main())
