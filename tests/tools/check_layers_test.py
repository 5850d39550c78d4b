#!/usr/bin/env python3
"""The layer check: sound lists pass, an upward link or a cycle fails."""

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


if __name__ == "__main__":
    unittest.main()
