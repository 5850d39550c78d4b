#!/usr/bin/env python3
"""Reads the text structure files of the kit from their layout alone and
prints the tree they describe.

    text_structure_reader.py ed FILE    ED file: numbered records
    text_structure_reader.py vdi FILE   scene script: nested blocks
    text_structure_reader.py ps FILE    product list: numbered entries

Written independently of the kit's writers. Every fault of the layout is an
error (exit status 1, message on stderr):

- ED: records numbered 1, 2, 3 ... without a gap; every owner an earlier
  record of the right letter (C under C or 0, I under C, P under C, N and V
  under P, L under C, P's group a T); each P followed by its N and at least
  one V; no line break inside a record.
- VDI: the magic and header, blocks balanced, escapes well formed; names
  are printed unescaped ("_|_" back to ":", "\\0xNN" back to the byte).
- product list: components numbered 1, 2, 3 ..., their lines in order, every
  parent an earlier component, attribute lines numbered 1, 2, 3 ... and owned
  by a component already written.

The module's parse_ed, parse_vdi and parse_ps give the trees to other tests.
"""

import re
import sys


class LayoutError(Exception):
    pass


# ---- ED ------------------------------------------------------------------------------------

class EdComponent:
    def __init__(self, number, kind):
        self.number, self.kind = number, kind
        self.name = None
        self.properties = []   # (name, [values], group name or None)
        self.links = []
        self.children = []


def parse_ed(data):
    """The root EdComponent of an ED file's bytes, the side-file charset flag
    aside: (root, charset line seen)."""
    records = {}          # number -> (letter, record)
    expected = 1
    root = None
    utf8 = False
    open_property = None  # [name or None, values, group, component] of the last P
    lines = data.split(b"\n")
    if lines[-1] != b"":
        raise LayoutError("the file does not end with a line feed")
    for number_in_file, raw in enumerate(lines[:-1], 1):
        where = "line %d" % number_in_file
        if raw == b"J utf-8":
            if number_in_file != 2:
                raise LayoutError(where + ": J record not right after the root")
            utf8 = True
            continue
        text = raw.decode("utf-8" if utf8 else "latin-1")
        letter = text[:1]
        if letter == "T":
            m = re.fullmatch(r"T (\d+) (.*)", text)
            if not m:
                raise LayoutError(where + ": bad T record")
            n = int(m.group(1))
            body = ("T", m.group(2))
        elif letter in "CP":
            m = re.fullmatch(r"[CP] (\d+) (\d+)(?: (\d+))?", text)
            if not m:
                raise LayoutError(where + ": bad %s record %r" % (letter, text))
            n, owner = int(m.group(1)), int(m.group(2))
            third = int(m.group(3)) if m.group(3) else None
            body = (letter, owner, third)
        elif letter in "INVL":
            m = re.fullmatch(r"[INVL] (\d+) (\d+) 0 0 (.*)", text, re.S)
            if not m:
                raise LayoutError(where + ": bad %s record %r" % (letter, text))
            n, owner = int(m.group(1)), int(m.group(2))
            body = (letter, owner, m.group(3))
        else:
            raise LayoutError(where + ": unknown record %r" % text)
        if n != expected:
            raise LayoutError(where + ": record %d where %d was due" % (n, expected))
        expected += 1
        if open_property and open_property[0] is None and letter != "N":
            raise LayoutError(where + ": property %d without its name" % open_property[4])
        if open_property and open_property[0] is not None and not open_property[1] \
                and letter != "V":
            raise LayoutError(where + ": property %d without a value" % open_property[4])
        if letter == "T":
            records[n] = ("T", body[1])
            continue
        owner = body[1]
        if letter == "C":
            if owner == 0:
                if root is not None:
                    raise LayoutError(where + ": a second root")
                component = root = EdComponent(n, body[2])
            else:
                parent = records.get(owner)
                if not parent or parent[0] != "C":
                    raise LayoutError(where + ": component under %d, not a component" % owner)
                component = EdComponent(n, body[2])
                parent[1].children.append(component)
            records[n] = ("C", component)
            open_property = None
            continue
        target = records.get(owner)
        if letter in "IPL" and (not target or target[0] != "C"):
            raise LayoutError(where + ": %s record owned by %d, not a component" % (letter, owner))
        if letter in "NV" and (not target or target[0] != "P"):
            raise LayoutError(where + ": %s record owned by %d, not a property" % (letter, owner))
        if letter == "I":
            if target[1].name is not None:
                raise LayoutError(where + ": a second name")
            target[1].name = body[2]
            records[n] = ("I", None)
        elif letter == "L":
            target[1].links.append(body[2])
            records[n] = ("L", None)
        elif letter == "P":
            group = None
            if body[2] is not None:
                g = records.get(body[2])
                if not g or g[0] != "T":
                    raise LayoutError(where + ": property group %d is no T record" % body[2])
                group = g[1]
            open_property = [None, [], group, target[1], n]
            records[n] = ("P", open_property)
        elif letter == "N":
            if target[1] is not open_property or open_property[0] is not None:
                raise LayoutError(where + ": N record not right after its property")
            open_property[0] = body[2]
            records[n] = ("N", None)
        else:
            if target[1] is not open_property:
                raise LayoutError(where + ": V record away from its property")
            open_property[1].append(body[2])
            if len(open_property[1]) == 1:
                open_property[3].properties.append(
                    (open_property[0], open_property[1], open_property[2]))
            records[n] = ("V", None)
    if open_property and not open_property[1]:
        raise LayoutError("the last property has no value")
    if root is None:
        raise LayoutError("no root component")
    return root, utf8


def dump_ed(component, depth=0, out=None):
    out = [] if out is None else out
    pad = "  " * depth
    kind = "" if component.kind is None else " kind=%d" % component.kind
    out.append("%sC %s%s" % (pad, component.name, kind))
    for name, values, group in component.properties:
        out.append("%s  %s%s = %s" % (pad, name, "" if group is None else " [%s]" % group,
                                        " | ".join(values)))
    for link in component.links:
        out.append("%s  link %s" % (pad, link))
    for child in component.children:
        dump_ed(child, depth + 1, out)
    return out


# ---- VDI -----------------------------------------------------------------------------------

class VdiBlock:
    def __init__(self, word, attributes):
        self.word, self.attributes = word, attributes
        self.lines = []      # content lines other than blocks, stripped
        self.children = []


def unescape(text, name):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if text.startswith("\\0x", i):
                if not re.fullmatch(r"[0-9a-f]{2}", text[i + 3:i + 5]):
                    raise LayoutError("bad escape in %r" % text)
                out.append(int(text[i + 3:i + 5], 16))
                i += 5
                continue
            nxt = text[i + 1:i + 2]
            mapped = {"b": 8, "t": 9, "n": 10, "r": 13, '"': 34, "\\": 92}.get(nxt)
            if mapped is None:
                raise LayoutError("bad escape in %r" % text)
            out.append(mapped)
            i += 2
            continue
        if name and text.startswith("_|_", i):
            out += b":"
            i += 3
            continue
        if name and c == ":":
            raise LayoutError("a bare ':' in the name %r" % text)
        if ord(c) < 32 or ord(c) > 126:
            raise LayoutError("an unescaped byte in %r" % text)
        out.append(ord(c))
        i += 1
    return bytes(out).decode("utf-8", errors="surrogateescape")


ATTRIBUTE = re.compile(r'\s*(\w+)=(?:"((?:[^"\\]|\\.)*)"|(\S+?))\s*(?:;|$)')


def parse_attributes(text):
    attributes, pos = {}, 0
    while pos < len(text):
        m = ATTRIBUTE.match(text, pos)
        if not m:
            raise LayoutError("bad attributes %r" % text)
        key = m.group(1)
        value = m.group(2) if m.group(2) is not None else m.group(3)
        if key == "id":
            if not value.startswith("O:"):
                raise LayoutError("an id without its O: %r" % text)
            value = "O:" + unescape(value[2:], True)
        elif m.group(2) is not None:
            value = unescape(value, key in ("Name", "Template", "File"))
        attributes[key] = value
        pos = m.end()
    return attributes


def parse_vdi(data):
    text = data.decode("latin-1")
    lines = text.split("\n")
    m = re.fullmatch(r"KSN-VDI([34])", lines[0])
    if not m or lines[1] != "Header(Version=%s:0) {" % m.group(1):
        raise LayoutError("bad magic or header")
    top = VdiBlock("file", {"version": m.group(1)})
    stack = [top]
    header = VdiBlock("Header", {})
    top.children.append(header)
    stack.append(header)
    for number, raw in enumerate(lines[2:], 3):
        s = raw.strip()
        if not s:
            continue
        if s == "}":
            if len(stack) < 2:
                raise LayoutError("line %d: a block closed that was not open" % number)
            stack.pop()
            continue
        m = re.fullmatch(r"(\w+)\s*\((.*)\)\s*\{", s)
        if m:
            block = VdiBlock(m.group(1), parse_attributes(m.group(2)))
            stack[-1].children.append(block)
            stack.append(block)
            continue
        m = re.fullmatch(r'kfString "((?:[^"\\]|\\.)*)" \{"((?:[^"\\]|\\.)*)"\}', s)
        if m:
            if stack[-1].word != "UserData":
                raise LayoutError("line %d: a value outside user data" % number)
            stack[-1].lines.append(("kfString", "%s = %s" % (unescape(m.group(1), False),
                                                             unescape(m.group(2), False))))
            continue
        m = re.fullmatch(r"(\w+)\s*\{\s*(.*?)\s*\}", s)
        if m:
            value = m.group(2)
            quoted = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', value)
            stack[-1].lines.append((m.group(1), unescape(quoted.group(1), False)
                                    if quoted else value))
            continue
        m = re.fullmatch(r"(\w+)\s*\{", s)
        if m:
            block = VdiBlock(m.group(1), {})
            stack[-1].children.append(block)
            stack.append(block)
            continue
        if stack[-1].word in ("Constraints", "BodyCreate"):
            stack[-1].lines.append((s, ""))
            continue
        raise LayoutError("line %d: not a block line: %r" % (number, raw))
    if len(stack) != 1:
        raise LayoutError("%d blocks left open" % (len(stack) - 1))
    if any(word != "Comment" for word, _ in header.lines):
        raise LayoutError("a header line other than a comment")
    return top


def dump_vdi(block, depth=0, out=None):
    out = [] if out is None else out
    pad = "  " * depth
    attributes = " ".join("%s=%s" % kv for kv in block.attributes.items())
    out.append(pad + block.word + (" " + attributes if attributes else ""))
    for word, value in block.lines:
        out.append(("%s  %s %s" % (pad, word, value)).rstrip())
    for child in block.children:
        dump_vdi(child, depth + 1, out)
    return out


# ---- product list ------------------------------------------------------------------------------

class PsComponent:
    def __init__(self, number):
        self.number = number
        self.fields = {}
        self.attributes = []
        self.children = []


FIRST_FIELDS = ["COMPONENT-NAME", "CLASS-NAME", "INSTANCE", "PARENT-NAME", "COMPONENT-ORDER"]


def parse_ps(data):
    components, by_name, roots = [], {}, []
    attributes = 0
    for number, raw in enumerate(data.decode("latin-1").split("\n")[:-1], 1):
        m = re.fullmatch(r"(\d+) ([A-Z-]+)(?: (.*))?", raw)
        if not m:
            raise LayoutError("line %d: bad line %r" % (number, raw))
        n, key, value = int(m.group(1)), m.group(2), m.group(3)
        if key == "ATTRIBUTE":
            attributes += 1
            if n != attributes:
                raise LayoutError("line %d: attribute %d where %d was due" % (number, n, attributes))
            a = re.fullmatch(r"(.*?):CLASS:(.*?):(.*):0:1:1", value or "")
            if not a or a.group(1) not in by_name:
                raise LayoutError("line %d: attribute of no component written" % number)
            by_name[a.group(1)].attributes.append((a.group(2), a.group(3)))
            continue
        if key == "COMPONENT-NAME":
            if n != len(components) + 1:
                raise LayoutError("line %d: component %d where %d was due"
                                  % (number, n, len(components) + 1))
            components.append(PsComponent(n))
        if not components or n != components[-1].number:
            raise LayoutError("line %d: line of component %d away from it" % (number, n))
        c = components[-1]
        if key in c.fields:
            raise LayoutError("line %d: a second %s" % (number, key))
        done = len([k for k in FIRST_FIELDS if k in c.fields])
        if done < len(FIRST_FIELDS) and key != FIRST_FIELDS[done]:
            raise LayoutError("line %d: %s where %s was due" % (number, key, FIRST_FIELDS[done]))
        c.fields[key] = value
        if key == "COMPONENT-NAME":
            if value in by_name:
                raise LayoutError("line %d: the name %s twice" % (number, value))
            by_name[value] = c
        if key == "PARENT-NAME":
            if value == "NULL":
                roots.append(c)
            elif value not in by_name or by_name[value] is c:
                raise LayoutError("line %d: parent %s not written before" % (number, value))
            else:
                by_name[value].children.append(c)
    for c in components:
        if "ITEM-NAME" not in c.fields:
            raise LayoutError("component %d has no ITEM-NAME" % c.number)
    if len(roots) != 1:
        raise LayoutError("%d roots" % len(roots))
    return roots[0]


def dump_ps(c, depth=0, out=None):
    out = [] if out is None else out
    pad = "  " * depth
    f = c.fields
    out.append("%s%s class=%s instance=%s order=%s" % (pad, f["COMPONENT-NAME"], f["CLASS-NAME"],
                                                    f["INSTANCE"], f["COMPONENT-ORDER"]))
    if "ORIENTATION" in f:
        out.append("%s  orientation %s" % (pad, f["ORIENTATION"]))
    if "TYPE" in f:
        out.append("%s  type %s" % (pad, f["TYPE"]))
    out.append(("%s  item %s" % (pad, f["ITEM-NAME"] or "")).rstrip())
    for name, value in c.attributes:
        out.append("%s  %s = %s" % (pad, name, value))
    for child in c.children:
        dump_ps(child, depth + 1, out)
    return out


def main(argv):
    if len(argv) != 3 or argv[1] not in ("ed", "vdi", "ps"):
        sys.stderr.write(__doc__)
        return 2
    try:
        with open(argv[2], "rb") as f:
            data = f.read()
        if argv[1] == "ed":
            root, utf8 = parse_ed(data)
            lines = (["charset utf-8"] if utf8 else []) + dump_ed(root)
        elif argv[1] == "vdi":
            lines = dump_vdi(parse_vdi(data))
        else:
            lines = dump_ps(parse_ps(data))
    except (LayoutError, OSError) as e:
        sys.stderr.write("%s: %s\n" % (argv[2], e))
        return 1
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
