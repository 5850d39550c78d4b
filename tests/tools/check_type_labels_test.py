#!/usr/bin/env python3
"""The entity-type label check: numbers where a name belongs fail, names and other codes pass."""

import os
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KIT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools"))

import check_type_labels  # noqa: E402

HEADER = """
constexpr int GCO_MAX_TYPE = 48;
enum gco_type_code : int {
  GCO_REDUNDANT = 0,
  GCO_CONIC = 2,
  GCO_PCURVE = 6,
  GCO_PSURFACE = 7,
  GCO_FACE = 25, // a face
};
"""


class CheckTypeLabelsTest(unittest.TestCase):
    def setUp(self):
        self.names = check_type_labels.read_names(HEADER)

    def test_names_come_from_the_enum(self):
        self.assertEqual(self.names, {0: "GCO_REDUNDANT", 2: "GCO_CONIC", 6: "GCO_PCURVE",
                                      7: "GCO_PSURFACE", 25: "GCO_FACE"})

    def test_cases(self):
        cases = [
            # (source, expected faults as (line, code))
            ("switch (slot.header->type) {\n  case 25:\n    break;\n}", [(2, 25)]),
            ("switch (slot.header->type) {\n  case GCO_FACE:\n    break;\n}", []),
            ("switch (type) {\n  case 2:\n  case 6: return 1;\n}", [(2, 2), (3, 6)]),
            ("switch (g->kind) { case 7: }", [(1, 7)]),
            # A switch on something else keeps its numbers, also nested in a type switch.
            ("switch (form) {\n  case 2:\n  case 600:\n}", []),
            ("switch (type) {\n  case GCO_FACE:\n    switch (side) {\n      case 2:\n    }\n"
             "  case 6:\n}", [(6, 6)]),
            ("if (g->kind == 6) return;", [(1, 6)]),
            ("if (live_entity_type(block, curve) != 2) return 0;", [(1, 2)]),
            ("if (!face || !*face || (*face)->type != 25) return;", [(1, 25)]),
            ("return 25 == type;", [(1, 25)]),
            ("return slot_body_type(slots, id) == 7 ? 1 : 0;", [(1, 7)]),
            ("if (g->kind == GCO_PCURVE) return;", []),
            # Not an entity type: results, other kinds, sub types, and codes without a name.
            ("if (r.kind == 2) record();", []),
            ("if (g->sub_type == 2) x = 1;", []),
            ("if (type == 5 || type == 12) unsupported();", []),
            ("if (type == 0) return 0;", []),
            ("if (count == 25) return;", []),
            # Comments and strings are not code.
            ("// if (type == 25) the face\nint a = 1; /* case 25: */", []),
            ("log(\"type == 25\"); char c = '\\''; if (type == 6) {}", [(1, 6)]),
        ]
        for source, expected in cases:
            faults = check_type_labels.check_source(source, self.names, "f.cpp")
            got = [(int(f.split(":")[1]), int(f.split(": ")[-2].split()[-1])) for f in faults]
            self.assertEqual(got, expected, source)
            for fault in faults:
                self.assertIn("write GCO_", fault)

    def test_tree(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "translator", "model"))
            os.makedirs(os.path.join(root, "translator", "geometry"))
            with open(os.path.join(root, check_type_labels.HEADER), "w") as f:
                f.write(HEADER)
            with open(os.path.join(root, "translator", "geometry", "a.cpp"), "w") as f:
                f.write("int f(int type) {\n  return type == 25;\n}\n")
            faults = check_type_labels.check_tree(root, check_type_labels.FOLDERS)
            self.assertEqual(faults, ["translator/geometry/a.cpp:2: entity type compared with 25: "
                                      "write GCO_FACE"])
            self.assertEqual(check_type_labels.main(["check", root]), 1)
            os.remove(os.path.join(root, check_type_labels.HEADER))
            with open(os.path.join(root, check_type_labels.HEADER), "w") as f:
                f.write("enum other {};\n")
            self.assertIn("not found", check_type_labels.check_tree(root, ["translator"])[0])


if __name__ == "__main__":
    unittest.main()
