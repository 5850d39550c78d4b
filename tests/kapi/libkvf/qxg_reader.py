#!/usr/bin/env python3
"""Reads a polygon file (.qxg) or its XML form from the format alone.

Written independently of the kit's writer. The binary file: the magic, the
header with its section index, the tessellation section as one gzip member
through Python's zlib, and its records (u16 tag with record code, length and
flag field sizes and the compound bit; children of a compound record up to a
u16 0). Every record's data is decoded field by field and must use exactly
its declared length. Vertex references are resolved (delta coding, per-record
width and base), coordinates de-quantised, normals and colours decoded, and
every fan, strip and triangle list turned into triangles. The XML form is
read with Python's XML parser into the same model.

    qxg_reader.py FILE            a dump of every record
    qxg_reader.py --summary FILE  triangle and line counts, area, appearances

Any fault of the layout is an error (exit status 1, message on stderr).
"""

import math
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

NAMES = {
    0x05: "section_tessellation", 0x20: "appearance_table", 0x21: "appearance",
    0x22: "vertex_pool", 0x23: "vertex_list", 0x24: "body", 0x25: "wireframe",
    0x26: "edgeline", 0x27: "layer_named", 0x28: "layer_numeric", 0x29: "layer_group",
    0x30: "mesh_group", 0x31: "mesh", 0x32: "tmesh", 0x33: "lmesh", 0x34: "fmesh",
    0x35: "cmesh", 0x40: "trifan", 0x41: "tristrip", 0x42: "triangle_list",
    0x43: "polyline", 0x44: "line_list",
}
MESHES = (0x31, 0x32, 0x33, 0x34, 0x35)
PRIMITIVES = (0x40, 0x41, 0x42, 0x43, 0x44)
APPEARANCE_FIELDS = ((0x01, "base_color", 3), (0x02, "ambient_color", 3),
                     (0x04, "diffuse_color", 3), (0x08, "emissive_color", 3),
                     (0x10, "specularity", 4), (0x20, "opacity", 1))


class LayoutError(Exception):
    pass


def width(count):
    """The index width for `count` possible values."""
    if count <= 0x100:
        return 1
    if count <= 0x10000:
        return 2
    if count <= 0x1000000:
        return 3
    return 4


class Bytes:
    def __init__(self, data, what):
        self.data, self.pos, self.what = data, 0, what

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise LayoutError("%s: %d bytes wanted at %d of %d" %
                              (self.what, n, self.pos, len(self.data)))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def uint(self, n):
        return int.from_bytes(self.take(n), "little") if n else 0

    def varint(self):
        value, shift = 0, 0
        while True:
            b = self.uint(1)
            value |= (b & 0x7F) << shift
            if not b & 0x80:
                break
            shift += 7
            if shift > 28:
                raise LayoutError("%s: varint longer than 5 bytes" % self.what)
        return value

    def floats(self, n):
        return list(struct.unpack("<%df" % n, self.take(4 * n)))

    def string(self):
        return self.take(self.varint()).decode("utf-8")

    def done(self):
        if self.pos != len(self.data):
            raise LayoutError("%s: %d bytes left over" % (self.what, len(self.data) - self.pos))


class Record:
    def __init__(self, code, flags, data, compound):
        self.code, self.flags, self.data, self.compound = code, flags, data, compound
        self.children = []
        self.text = ""

    @property
    def name(self):
        return NAMES.get(self.code, "code_0x%02x" % self.code)


def read_records(stream, depth=0):
    """Records up to a u16 0 (or the end of the stream at depth 0)."""
    out = []
    while True:
        if depth == 0 and stream.pos == len(stream.data):
            return out
        tag = stream.uint(2)
        if tag == 0:
            return out
        length = stream.uint((tag >> 9) & 7)
        flags = stream.uint((tag >> 12) & 7)
        if (tag >> 8) & 1:
            raise LayoutError("tag 0x%04x: bit 8 set" % tag)
        record = Record(tag & 0xFF, flags, stream.take(length), bool(tag & 0x8000))
        if record.compound:
            if depth > 64:
                raise LayoutError("records nested too deep")
            record.children = read_records(stream, depth + 1)
        out.append(record)


def read_container(data):
    """The header fields and the decompressed tessellation section."""
    head = Bytes(data, "header")
    if head.take(10) != b"QX-QXG0100":
        raise LayoutError("not a polygon file (magic)")
    first, count, reserved = head.uint(4), head.uint(2), head.uint(2)
    if count != 1 or reserved != 0:
        raise LayoutError("index: %d entries, reserved %d" % (count, reserved))
    kind, flag = head.uint(1), head.uint(1)
    name = head.string()
    length = head.uint(4)
    if head.pos != first:
        raise LayoutError("first section at %d, the index ends at %d" % (first, head.pos))
    if first + length != len(data):
        raise LayoutError("section length %d from %d, file of %d bytes" %
                          (length, first, len(data)))
    d = zlib.decompressobj(16 + zlib.MAX_WBITS)
    section = d.decompress(data[first:first + length]) + d.flush()
    if not d.eof or d.unused_data:
        raise LayoutError("the section is not exactly one gzip member")
    return {"first": first, "type": kind, "flag": flag, "name": name, "length": length}, section
#-- -- the model -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --

class Model:
    def __init__(self):
        self.appearances = []      # dicts of the fields present
        self.layers = []           # (kind, value, hidden)
        self.layer_groups = []
        self.coords = []           # de-quantised points
        self.box = None
        self.lists = []            # per list: [(point, normal or None, colour or None)]
        self.bodies = []           # per body: dict(flags, layer, meshes)
        self.edgelines = []        # per edge line: [points] (None: not written)
        self.triangles = []        # (points, normals, appearance, body index)
        self.lines = []            # (p0, p1)


def decode_normal(word):
    p, a = word & 0xFFFF, word >> 16
    if p == 0:
        axes = {
  0 : (0, 0, 1), 1 : (0, 1, 0), 2 : (1, 0, 0), 3 : (-1, 0, 0), 4 : (0, -1, 0), 5 : (0, 0, -1)}
        if a not in axes:
            raise LayoutError("normal word 0x%08x: no axis code" % word)
        return axes[a]
    polar, azimuth = p * math.pi / 65536, a * math.pi / 32768
    r = math.sin(polar)
    return (r * math.sin(azimuth), -r * math.cos(azimuth), math.cos(polar))


class Decoder:
    def __init__(self):
        self.m = Model()
        self.list_widths = []
#-- references
    def refs(self, s, n, w, previous):
        """References lie in 1 .. 2^(8w): 256 in one byte is written as
        255 + 1 and wraps to 0, so the sum is taken modulo from 1."""
        out = []
        mod = 1 << (8 * w)
        for _ in range(n):
            previous = (previous + s.uint(w)) % mod + 1
            out.append(previous)
        return out, previous

    def vertex(self, list_number, number, base):
        vertices = self.m.lists[list_number] if list_number < len(self.m.lists) else None
        k = number + base
        if vertices is None or not 1 <= k <= len(vertices):
            raise LayoutError("vertex %d of list %s does not exist" % (k, list_number))
        return vertices[k - 1]

#-- records
    def appearance(self, r):
        s = Bytes(r.data, "appearance")
        fields = {}
        for bit, key, n in APPEARANCE_FIELDS:
            if r.flags & bit:
                fields[key] = s.floats(n)
        s.done()
        r.text = " ".join("%s=%s" % (k, ",".join("%g" % x for x in v))
                          for k, v in fields.items())
        self.m.appearances.append(fields)

    def layer(self, r):
        s = Bytes(r.data, r.name)
        if r.code == 0x27:
            value = s.string()
            self.m.layers.append(("named", value, r.flags & 1))
        elif r.code == 0x28:
            value = s.varint()
            self.m.layers.append(("numeric", value, r.flags & 1))
        else:
            n = s.varint()
            w = width(len(self.m.layers))
            value = [s.uint(w) for _ in range(n)]
            self.m.layer_groups.append(value)
            r.text = "width=%d " % w
        s.done()
        r.text += "value=%r" % (value,)

    def pool(self, r):
        s = Bytes(r.data, "vertex_pool")
        box = s.floats(6)
        c = s.varint()
        q = [0, 0, 0]
        for _ in range(c):
            point = []
            for a in range(3):
                q[a] = (q[a] + s.uint(3)) & 0xFFFFFF
                extent = box[a + 3] - box[a]
                point.append(box[a] + q[a] * extent / 16777215.0 if extent > 0 else box[a])
            self.m.coords.append(tuple(point))
        plain = s.varint() if r.flags & 1 else 0
        s.done()
        self.m.box = box
        if plain:
            if plain > c:
                raise LayoutError("%d plain vertices over %d coordinates" % (plain, c))
            self.m.lists.append([(self.m.coords[i], None, None) for i in range(plain)])
        r.text = "coordinates=%d plain=%d" % (c, plain)
        for child in r.children:
            if child.code != 0x23:
                raise LayoutError("vertex_pool holds %s" % child.name)
            self.vertex_list(child)
        self.list_widths = [width(len(v)) for v in self.m.lists]

    def vertex_list(self, r):
        s = Bytes(r.data, "vertex_list")
        m = s.varint()
        numbers, _ = self.refs(s, m, width(len(self.m.coords)), 0)
        normals, colours = [None] * m, [None] * m
        if r.flags & 1:
            word = 0
            for i in range(m):
                word ^= s.uint(4)
                normals[i] = decode_normal(word)
        if r.flags & 2:
            for i in range(m):
                colours[i] = tuple(s.uint(2) / 65535.0 for _ in range(4))
        s.done()
        for k in numbers:
            if not 1 <= k <= len(self.m.coords):
                raise LayoutError("coordinate %d does not exist" % k)
        self.m.lists.append([(self.m.coords[k - 1], normals[i], colours[i])
                             for i, k in enumerate(numbers)])
        r.text = "vertices=%d" % m

    def edgeline(self, r):
        if not r.data and r.flags == 0:
            self.m.edgelines.append(None)
            r.text = "number=%d empty" % len(self.m.edgelines)
            return
        s = Bytes(r.data, "edgeline")
        if r.flags & ~0x0E or not r.flags & 0x08:
            raise LayoutError("edgeline flags 0x%x" % r.flags)
        list_width = self.list_widths[0] if self.list_widths else 1
        base = s.uint(list_width) if r.flags & 2 else 0
        w = s.uint(1) if r.flags & 4 else list_width
        k = s.varint()
        numbers, _ = self.refs(s, k, w, 0)
        s.done()
        points = [self.vertex(0, n, base)[0] for n in numbers]
        self.m.edgelines.append(points)
        r.text = "number=%d base=%d width=%d count=%d vertices=%s" % (
            len(self.m.edgelines), base, w, k, ",".join(str(n + base) for n in numbers))

    def primitives(self, r, list_number, base, w, appearance, body):
        s = Bytes(r.data, r.name)
        previous = 0
        if r.code in (0x40, 0x41, 0x43):
            runs = []
            for _ in range(s.varint()):
                n = s.varint()
                count = n + 1 if r.code == 0x43 else n + 2
                numbers, previous = self.refs(s, count, w, previous)
                runs.append(numbers)
        else:
            n = s.varint()
            numbers, previous = self.refs(s, (3 if r.code == 0x42 else 2) * n, w, previous)
            step = 3 if r.code == 0x42 else 2
            runs = [numbers[i:i + step] for i in range(0, len(numbers), step)]
        s.done()
        r.text = " ".join(",".join(str(k + base) for k in run) for run in runs)
        for run in runs:
            v = [self.vertex(list_number, k, base) for k in run]
            if r.code == 0x40:
                tris = [(v[0], v[i], v[i + 1]) for i in range(1, len(v) - 1)]
            elif r.code == 0x41:
                tris = [(v[i], v[i + 1], v[i + 2]) if i % 2 == 0 else (v[i + 1], v[i], v[i + 2])
                        for i in range(len(v) - 2)]
            elif r.code == 0x42:
                tris = [tuple(v)]
            else:
                self.m.lines.extend((v[i][0], v[i + 1][0]) for i in range(len(v) - 1)
                                    if r.code == 0x43 or i % 2 == 0)
                continue
            for t in tris:
                self.m.triangles.append((tuple(x[0] for x in t), tuple(x[1] for x in t),
                                         appearance, body))

    def mesh(self, r, list_number, appearance, body):
        s = Bytes(r.data, r.name)
        list_width = self.list_widths[list_number] if list_number < len(self.list_widths) else 1
        base = s.uint(list_width) if r.flags & 1 else 0
        w = s.uint(1) if r.flags & 2 else list_width
        edges = []
        if r.flags & 4:
            n = s.varint()
            edges, _ = self.refs(s, n, width(len(self.m.edgelines)), 0)
            for e in edges:
                if not 1 <= e <= len(self.m.edgelines):
                    raise LayoutError("edge line %d not written before" % e)
        s.done()
        r.text = "base=%d width=%d" % (base, w) + (" edges=%s" % ",".join(map(str, edges))
                                                   if edges else "")
        for child in r.children:
            if child.code not in PRIMITIVES:
                raise LayoutError("%s holds %s" % (r.name, child.name))
            self.primitives(child, list_number, base, w, appearance, body)

    def group(self, r, body):
        s = Bytes(r.data, "mesh_group")
        list_number = s.varint() if r.flags & 1 else 0
        appearance = s.varint() if r.flags & 2 else None
        layer = s.varint() if r.flags & 4 else None
        group = s.varint() if r.flags & 8 else None
        s.done()
        if appearance is not None and appearance >= len(self.m.appearances):
            raise LayoutError("appearance %d not in the table" % appearance)
        r.text = "list=%d appearance=%s layer=%s layer_group=%s" % (list_number, appearance,
                                                                     layer, group)
        for child in r.children:
            if child.code == 0x26:
                self.edgeline(child)
            elif child.code in MESHES:
                self.mesh(child, list_number, appearance, body)
            else:
                raise LayoutError("mesh_group holds %s" % child.name)

    def body(self, r):
        s = Bytes(r.data, "body")
        layer = s.varint() if r.flags & 0x30 else None
        s.done()
        index = len(self.m.bodies)
        self.m.bodies.append({"flags": r.flags, "layer": layer})
        r.text = "layer=%s" % layer
        for child in r.children:
            if child.code == 0x30:
                self.group(child, index)
            elif child.code == 0x25:
                for p in child.children:
                    self.primitives(p, 0, 0, self.list_widths[0] if self.list_widths else 1,
                                    None, index)
            elif child.code == 0x26:
                self.edgeline(child)
            else:
                raise LayoutError("body holds %s" % child.name)

    def section(self, records):
        if len(records) != 1 or records[0].code != 0x05 or not records[0].compound:
            raise LayoutError("the section is not one section_tessellation record")
        order = []
        for r in records[0].children:
            order.append(r.code)
            if r.code == 0x20:
                for a in r.children:
                    if a.code != 0x21:
                        raise LayoutError("appearance_table holds %s" % a.name)
                    self.appearance(a)
            elif r.code in (0x27, 0x28, 0x29):
                self.layer(r)
            elif r.code == 0x22:
                self.pool(r)
            elif r.code == 0x24:
                self.body(r)
            else:
                raise LayoutError("section holds %s" % r.name)
        rank = {0x20: 0, 0x27: 1, 0x28: 1, 0x29: 1, 0x22: 2, 0x24: 3}
        if [rank[c] for c in order] != sorted(rank[c] for c in order):
            raise LayoutError("section records out of order")
        return self.m


def read_binary(data):
    header, section = read_container(data)
    records = read_records(Bytes(section, "section"))
    return header, records, Decoder().section(records)

#-- -- the XML form -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -

def floats_attr(e, key):
    text = e.get(key)
    return tuple(float(x) for x in text.split(",")) if text is not None else None


def read_xml(data):
    root = ET.fromstring(data)
    if root.tag != "QX_FILE" or root.get("type") != "QXG" or root.get("version") != "0100":
        raise LayoutError("not the polygon file's XML form")
    m = Model()
    vertices = []
    section = root.find("section_tessellation")
    table = section.find("appearance_table")
    for a in table if table is not None else []:
        m.appearances.append({k: list(floats_attr(a, k)) for _, k, _ in APPEARANCE_FIELDS
                              if a.get(k) is not None})
    pool = section.find("vertex_pool")
    for vl in pool if pool is not None else []:
        listed = list(vl)
        if int(vl.get("vertex_count")) != len(listed):
            raise LayoutError("vertex_list count")
        for v in listed:
            vertices.append((floats_attr(v, "point"), floats_attr(v, "normal"),
                             floats_attr(v, "color")))
    if pool is not None and int(pool.get("vertex_count")) != len(vertices):
        raise LayoutError("vertex_pool count")

    def refs(e):
        out = [vertices[int(v.get("index"))] for v in e.findall("vertex")]
        if int(e.get("vertex_count")) != len(out):
            raise LayoutError("%s count" % e.tag)
        return out

    def primitive(e, appearance, body):
        v = refs(e)
        if e.tag == "trifan":
            tris = [(v[0], v[i], v[i + 1]) for i in range(1, len(v) - 1)]
        elif e.tag == "tristrip":
            tris = [(v[i], v[i + 1], v[i + 2]) if i % 2 == 0 else (v[i + 1], v[i], v[i + 2])
                    for i in range(len(v) - 2)]
        elif e.tag == "triangle_list":
            tris = [tuple(v[i:i + 3]) for i in range(0, len(v), 3)]
        else:
            pairs = range(len(v) - 1) if e.tag == "polyline" else range(0, len(v), 2)
            m.lines.extend((v[i][0], v[i + 1][0]) for i in pairs)
            return
        for t in tris:
            m.triangles.append((tuple(x[0] for x in t), tuple(x[1] for x in t), appearance, body))

    for index, b in enumerate(section.findall("body")):
        m.bodies.append({"solid": b.get("solid"), "datum": b.get("datum"),
                         "single_sided": b.get("single_sided")})
        for g in b:
            if g.tag == "edgeline":
                m.edgelines.append([x[0] for x in refs(g)] if g.get("vertex_count") else None)
                continue
            appearance = int(g.get("appearance_index")) if g.get("appearance_index") else None
            for e in g:
                if e.tag == "edgeline":
                    m.edgelines.append([x[0] for x in refs(e)] if e.get("vertex_count") else None)
                elif g.tag == "wireframe":
                    primitive(e, None, index)
                else:
                    for p in e:
                        if p.tag != "edgeline":
                            primitive(p, appearance, index)
    return m


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"<QX_FILE"):
        return None, None, read_xml(data)
    return read_binary(data)

#-- -- output -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --

def dump(record, out, depth):
    head = "  " * depth + record.name
    if record.flags:
        head += " flags=0x%x" % record.flags
    out.append(head + (" " + record.text if record.text else ""))
    for child in record.children:
        dump(child, out, depth + 1)


def area(points):
    a, b, c = points
    u = [b[k] - a[k] for k in range(3)]
    v = [c[k] - a[k] for k in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    return 0.5 * math.sqrt(sum(x * x for x in n))


def summary(model):
    lines = ["triangles %d" % len(model.triangles), "lines %d" % len(model.lines),
             "area %.9g" % sum(area(t[0]) for t in model.triangles),
             "bodies %d" % len(model.bodies), "edgelines %d" % len(model.edgelines),
             "coordinates %d" % len(model.coords)]
    for i, a in enumerate(model.appearances):
        lines.append("appearance %d %s" % (i, " ".join(
            "%s=%s" % (k, ",".join("%g" % x for x in v)) for k, v in a.items())))
    for kind, value, hidden in model.layers:
        lines.append("layer %s %r%s" % (kind, value, " hidden" if hidden else ""))
    for g in model.layer_groups:
        lines.append("layer_group %s" % ",".join(map(str, g)))
    return lines


def main(argv):
    args = argv[1:]
    mode = args.pop(0) if args and args[0].startswith("--") else "--dump"
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        header, records, model = read(args[0])
    except (LayoutError, OSError, ET.ParseError, zlib.error, UnicodeDecodeError) as e:
        print("%s: %s" % (args[0], e), file=sys.stderr)
        return 1
    out = []
    if mode == "--summary":
        out = summary(model)
    elif records is None:
        out = summary(model)
    else:
        out.append("index first=%(first)d type=%(type)d flag=%(flag)d name=%(name)r "
                   "length=%(length)d" % header)
        for r in records:
            dump(r, out, 0)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
