#!/usr/bin/env python3
"""The layer check: sound lists pass, an upward link, a cycle or an upward include fails."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KIT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLS = os.path.join(SOURCE, "tools")
sys.path.insert(0, TOOLS)

import check_layers  # noqa: E402


def layers(*rows):
    return check_layers.read_layers(["\t".join(row) + "\n" for row in rows])


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (rows, expected fault fragments)
            ([("a", "ka", "dl"), ("b", "kb", "ka;ZLIB::ZLIB"), ("c", "kc", "kb;ka")], []),
            ([("a", "ka", ""), ("b", "kb", "kc"), ("c", "kc", "ka")],
             ["kb links kc (c), which is not listed before it"]),
            ([("a", "ka", "kb"), ("b", "kb", "ka")],
             ["ka links kb", "link cycle: ka -> kb -> ka"]),
            ([("a", "ka", "ka")], ["ka links ka", "link cycle: ka -> ka"]),
            ([("a", "ka", "kb"), ("b", "kb", "kc"), ("c", "kc", "ka")],
             ["link cycle: ka -> kb -> kc -> ka"]),
        ]
        for rows, expected in cases:
            faults = check_layers.check(layers(*rows))
            text = "\n".join(faults)
            for fragment in expected:
                self.assertIn(fragment, text, rows)
            if not expected:
                self.assertEqual(faults, [], rows)

    def test_includes(self):
        rows = [("a", "ka", ""), ("b", "kb", "ka"), ("b/c", "kc", "kb")]
        files = {"a": ["a/ka.h", "a/one.cpp"], "b": ["b/kb.h", "b/two.cpp"],
                 "b/c": ["b/c/kc.h", "b/c/three.cpp"]}
        cases = [
            # (includes of each file, expected fault fragments)
            ({"b/two.cpp": ["ka.h", "kb.h", "vector", "zlib.h"],
              "b/c/three.cpp": ["kc.h", "../kb.h", "ka.h"]}, []),
            ({"a/one.cpp": ["kb.h"]},
             ["a/one.cpp:1: ka includes kb.h of kb (b), which is not listed before it"]),
            ({"a/ka.h": ["stdio.h", "c/kc.h"]}, ["a/ka.h:2: ka includes c/kc.h of kc (b/c)"]),
            ({"b/kb.h": ["kc.h"]}, ["kb includes kc.h of kc (b/c)"]),
        ]
        for given, expected in cases:
            def read(path, given=given):
                return list(enumerate(given.get(path, []), 1))
            faults = check_layers.check_includes(layers(*rows), files, read)
            text = "\n".join(faults)
            for fragment in expected:
                self.assertIn(fragment, text, given)
            self.assertEqual(len(faults), len(expected), text)

    def test_source_files_and_includes(self):
        with tempfile.TemporaryDirectory() as scratch:
            for name, text in [("a/ka.h", "#pragma once\n"),
                               ("a/one.cpp", '#include "ka.h"\n  #  include <kc.h>\n'),
                               ("a/sub/two.cpp", '#include "ka.h"\n'),
                               ("a/c/kc.h", "#pragma once\n"), ("a/notes.txt", "#include <kc.h>\n")]:
                os.makedirs(os.path.dirname(os.path.join(scratch, name)), exist_ok=True)
                with open(os.path.join(scratch, name), "w", encoding="utf-8") as handle:
                    handle.write(text)
            files = check_layers.library_files(scratch, ["a", "a/c"])
            relative = {folder: sorted(os.path.relpath(p, scratch) for p in paths)
                        for folder, paths in files.items()}
            self.assertEqual(relative, {"a": ["a/ka.h", "a/one.cpp", "a/sub/two.cpp"],
                                        "a/c": ["a/c/kc.h"]})
            self.assertEqual(check_layers.includes(os.path.join(scratch, "a", "one.cpp")),
                             [(1, "ka.h"), (2, "kc.h")])
            faults = check_layers.check_includes(layers(("a", "ka", ""), ("a/c", "kc", "ka")),
                                                 files)
            self.assertEqual(len(faults), 1)
            self.assertIn("one.cpp:2: ka includes kc.h of kc (a/c)", faults[0])

    def test_program_exit_codes(self):
        with tempfile.TemporaryDirectory() as scratch:
            sound = os.path.join(scratch, "sound.txt")
            cyclic = os.path.join(scratch, "cyclic.txt")
            with open(sound, "w", encoding="utf-8") as handle:
                handle.write("a\tka\t\nb\tkb\tka\n")
            with open(cyclic, "w", encoding="utf-8") as handle:
                handle.write("a\tka\tkb\nb\tkb\tka\n")
            script = os.path.join(TOOLS, "check_layers.py")

            def run(*args):
                return subprocess.run([sys.executable, script, *args], capture_output=True,
                                      text=True)

            self.assertEqual(run(sound).returncode, 0)
            result = run(cyclic)
            self.assertEqual(result.returncode, 1)
            self.assertIn("link cycle", result.stderr)
            self.assertEqual(run(os.path.join(scratch, "absent.txt")).returncode, 2)
            # With a source directory the includes are checked too.
            os.makedirs(os.path.join(scratch, "a"))
            os.makedirs(os.path.join(scratch, "b"))
            with open(os.path.join(scratch, "b", "kb.h"), "w", encoding="utf-8") as handle:
                handle.write("#pragma once\n")
            upward = os.path.join(scratch, "a", "one.cpp")
            with open(upward, "w", encoding="utf-8") as handle:
                handle.write("#include <cstdio>\n")
            self.assertEqual(run(sound, scratch).returncode, 0)
            with open(upward, "w", encoding="utf-8") as handle:
                handle.write('#include "kb.h"\n')
            result = run(sound, scratch)
            self.assertEqual(result.returncode, 1)
            self.assertIn("ka includes kb.h of kb (b)", result.stderr)


if __name__ == "__main__":
    unittest.main()
