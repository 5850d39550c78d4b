#!/usr/bin/env python3
"""Fails on an entity type written as a number where its name belongs.

The entity type codes are named by `enum gco_type_code` (translator/model/gco_block.h).
In the kernel, the model and the repair passes a switch on an entity type labels its cases
with those names, and a comparison of an entity type with a code uses the name, so that a
reader sees "GCO_FACE" where the code says 25. This check reads the names from the header
and reports, file and line, each `case N:` of a switch on an entity type and each `==` or
`!=` between an entity type and such a number. Code 0 is not reported: besides the
redundant entity it means "none" or "empty" in many records.

An expression is taken for an entity type when it reads as one: a header's type, the
type of a body record reached through a pointer to it, a slot or live entity type
query, a generator's or curve holder's kind, or a variable named type or kind.

Usage: check_type_labels.py <source directory> [<folder> ...]
(folders relative to the source directory; by default the kernel, model and repair).
"""

import os
import re
import sys

FOLDERS = ("translator/geometry", "translator/model", "translator/repair")
HEADER = os.path.join("translator", "model", "gco_block.h")
SOURCE_SUFFIXES = (".h", ".cpp")

# Expressions that hold an entity type code.
ENTITY_TYPE = re.compile(
    r"(?:header->type"
    r"|\(\*\w+\)->(?:entity_)?type"
    r"|\b(?:slot_type|slot_body_type|live_entity_type)\s*\(.*\)"
    r"|\b(?:g|generator|directrix|A|B)->kind"
    r"|(?<![\w.>])\*?(?:type|kind|type_a|type_b|other_type|stype|entity_type)"
    r"|(?<![\w>])c\.type)\s*$"
)
ENUM = re.compile(r"enum\s+gco_type_code\b[^{]*\{([^}]*)\}", re.S)
ENUMERATOR = re.compile(r"\b(GCO_\w+)\s*=\s*(\d+)")
CASE = re.compile(r"\bcase\s+(\d+)\s*:")
# Left operand: a name with member access, subscripts and one call with flat arguments.
OPERAND = r"(\(\*\w+\)->\w+|[A-Za-z_*][\w.\->\[\]]*(?:\([^()]*\))?)"
COMPARE_LEFT = re.compile(OPERAND + r"\s*(?:==|!=)\s*(\d+)\b")
COMPARE_RIGHT = re.compile(r"(?<![\w.])(\d+)\s*(?:==|!=)\s*" + OPERAND)


def read_names(header_text):
    """{code: name} of the enumerators of gco_type_code."""
    body = ENUM.search(header_text)
    if not body:
        return {}
    return {int(code): name for name, code in ENUMERATOR.findall(body.group(1))}


def blank_comments_and_literals(text):
    """The text with comments, strings and character literals blanked (lines kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
        else:
            out.append(c)
            i += 1
            continue
        out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
        i = j
    return "".join(out)


def closing(text, start, open_char, close_char):
    """Index just past the bracket that closes the one opened before start."""
    depth, i = 1, start
    while i < len(text) and depth:
        if text[i] == open_char:
            depth += 1
        elif text[i] == close_char:
            depth -= 1
        i += 1
    return i


def switches(code):
    """[(body start, body end, controlling expression)] of every switch."""
    found = []
    for m in re.finditer(r"\bswitch\s*\(", code):
        end_expr = closing(code, m.end(), "(", ")")
        brace = code.find("{", end_expr)
        if brace < 0:
            continue
        found.append((brace, closing(code, brace + 1, "{", "}"), code[m.end():end_expr - 1]))
    return found


def is_entity_type(expression):
    return bool(ENTITY_TYPE.search(" ".join(expression.split())))


def check_source(text, names, path="<text>"):
    """Faults "path:line: ..." for each numeric entity type label of the text."""
    code = blank_comments_and_literals(text)
    line_of = lambda pos: code.count("\n", 0, pos) + 1  # noqa: E731
    faults = []

    def report(pos, number, what):
        value = int(number)
        if value != 0 and value in names:
            faults.append(f"{path}:{line_of(pos)}: {what} {value}: write {names[value]}")

    blocks = switches(code)
    for m in CASE.finditer(code):
        inner = [b for b in blocks if b[0] < m.start() < b[1]]
        if inner and is_entity_type(min(inner, key=lambda b: b[1] - b[0])[2]):
            report(m.start(), m.group(1), "case label")
    for m in COMPARE_LEFT.finditer(code):
        if is_entity_type(m.group(1)):
            report(m.start(), m.group(2), "entity type compared with")
    for m in COMPARE_RIGHT.finditer(code):
        if is_entity_type(m.group(2)):
            report(m.start(), m.group(1), "entity type compared with")
    return sorted(set(faults), key=lambda f: (int(f.split(":")[1]), f))


def check_tree(source, folders):
    with open(os.path.join(source, HEADER), encoding="utf-8") as f:
        names = read_names(f.read())
    if not names:
        return [f"{HEADER}: enum gco_type_code not found"]
    faults = []
    for folder in folders:
        for root, _, files in sorted(os.walk(os.path.join(source, folder))):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(root, name)
                    with open(path, encoding="utf-8") as f:
                        faults += check_source(f.read(), names, os.path.relpath(path, source))
    return faults


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    faults = check_tree(argv[1], argv[2:] or FOLDERS)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
