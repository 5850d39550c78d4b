#!/usr/bin/env python3
"""Fails when a C++ file of the tree is not as clang-format writes it.

Walks the source folders (build output and hidden folders are skipped) and runs
`clang-format --dry-run --Werror` over every .h and .cpp file, naming each file that
differs. Fix one with `clang-format -i <file>`.

Usage: check_format.py <source directory> [clang-format program]
"""

import os
import subprocess
import sys

SUFFIXES = (".h", ".hpp", ".cc", ".cpp")
SKIP = {"build", "out", "node_modules", "__pycache__"}


def cxx_files(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d not in SKIP
                         and not d.startswith("build-"))
        found += [os.path.join(folder, f) for f in sorted(files) if f.endswith(SUFFIXES)]
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = argv[1]
    program = argv[2] if len(argv) > 2 else "clang-format"
    files = cxx_files(root)
    bad = []
    for start in range(0, len(files), 64):
        batch = files[start:start + 64]
        run = subprocess.run([program, "--dry-run", "--Werror", *batch],
                             capture_output=True, text=True)
        if run.returncode != 0:
            bad += [f for f in batch
                    if subprocess.run([program, "--dry-run", "--Werror", f],
                                      capture_output=True).returncode != 0]
    for f in bad:
        print("not clang-format clean: " + os.path.relpath(f, root))
    print(f"{len(files)} files checked, {len(bad)} not clean")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
