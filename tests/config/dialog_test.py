#!/usr/bin/env python3
"""The configuration dialogs on a virtual X server, worked by a driver as a
user would: the directory the dialog writes must equal the one "-nogui"
writes from the same values; the recipe edited in the dialog holds only the
changed tolerance over the written one (in metres, from millimetres); a new
recipe of the chosen type holds its one change."""
import os
import sys
import tempfile

import dialog_session as session


def files_of(directory):
    out = {}
    for name in sorted(os.listdir(directory)):
        full = os.path.join(directory, name)
        if os.path.isfile(full) and not name.endswith(".log"):
            with open(full, encoding="utf-8") as f:
                out[name] = f.read()
    return out


def main():
    missing = session.available()
    if missing:
        print(missing)
        return 77
    problems = []
    with tempfile.TemporaryDirectory(prefix="kcnf_dialog_") as tmp:
        install = session.make_install(tmp)
        start = os.path.join(tmp, "site", "bin")
        os.makedirs(start)
        gui = os.path.join(tmp, "gui")
        new_recipe = os.path.join(tmp, "mine", "step.rcp")
        os.makedirs(os.path.dirname(new_recipe))
        problems += session.run(install, start, ["-setupDirectory", gui], new_recipe,
                                "STEP files", "0.25")
        nogui = os.path.join(tmp, "nogui")
        run = session.subprocess.run(
            [session.BINARY, "-nogui", "-setupDirectory", nogui, "-batch", "1", "-worker", "1",
             "-serverHost", "cs.example", "-serverPort", "4711", "-csVersion", "10.2"],
            cwd=start, env=session.clean_environment(QXLENS_HOME=install),
            capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            problems.append("nogui: " + run.stdout + run.stderr)
        if problems:
            print("\n".join(problems))
            return 1
        written = files_of(gui)
        expected = {name: text.replace(nogui, gui).replace(nogui.replace("/", "\\"),
                                                            gui.replace("/", "\\"))
                    for name, text in files_of(nogui).items()}
        # The recipe as written, before the editor saved it, is in the backups.
        edited = written.pop("quenby_qx.rcp", "")
        written["quenby_qx.rcp"] = files_of(os.path.join(gui, "qxlens.sav"))["quenby_qx.rcp"]
        if set(written) != set(expected):
            problems.append("files differ: %s %s" % (sorted(written), sorted(expected)))
        for name in sorted(set(written) & set(expected)):
            if written[name] != expected[name]:
                problems.append("%s differs:\n--- dialog\n%s--- nogui\n%s"
                                % (name, written[name], expected[name]))
        lines = sorted(expected["quenby_qx.rcp"].splitlines() + ["adapter/kglTolMax=0.00025"])
        if sorted(edited.splitlines()) != lines:
            problems.append("edited recipe:\n" + edited)
        with open(new_recipe) as f:
            created = f.read()
        if created != "file=step_qx-rcp\nver=5\nadapter/edgeAngle=12\n":
            problems.append("new recipe:\n" + created)
    if problems:
        print("\n".join(problems))
        return 1
    print("the dialogs wrote the configuration, edited its recipe and made a new one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
