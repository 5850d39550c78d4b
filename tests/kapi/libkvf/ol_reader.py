#!/usr/bin/env python3
"""Reads a binary OL geometry file (.ol) from its layout alone and prints it.

Written independently of the kit's writer: the magic and mode marker, the
header with its section directory, each section as one gzip member through
Python's zlib, and the records of every section (tag word with its container
bit, payload size, children up to an end record). Every record's payload is
decoded field by field and must use exactly its declared size.

    ol_reader.py FILE            the directory and a dump of every record
    ol_reader.py --counts FILE   faces, edges, vertices and triangles
    ol_reader.py --canonical FILE
                                 the dump with every vertex index replaced by
                                 the vertex's values, each vertex table as a
                                 sorted set and attribute numbers resolved to
                                 names and values, so that two files that
                                 differ only in how their vertices and
                                 attribute values are numbered dump alike

Any fault of the layout is an error (exit status 1, message on stderr).
"""

import struct
import sys
import zlib


class LayoutError(Exception):
    pass


CONTAINERS = {2, 8, 11, 12, 13, 14, 15, 16, 18, 22, 23, 24, 30, 32, 33, 34, 35, 36, 37,
              39, 41, 44, 45, 46, 47, 48, 49, 50, 202, 203, 204, 212, 217, 228}
NAMES = {
    1: "header", 2: "section", 3: "attribute", 4: "attributeVisibility", 5: "material",
    6: "texture", 7: "appearance", 8: "body", 9: "massProperty", 10: "attributeUse",
    11: "region", 12: "shell", 13: "face", 15: "wireframe", 16: "loop", 17: "coedge",
    18: "edge", 19: "surface", 20: "curve", 21: "pscurve", 22: "polyform", 23: "lod",
    24: "mesh", 25: "trifan", 26: "tristrip", 27: "triangle", 28: "polyline", 29: "line",
    39: "edgeList", 40: "point", 41: "geompoint", 42: "copyright", 43: "attributeRule",
    44: "feature", 45: "datumPoint", 46: "datumAxis", 47: "datumCsys", 200: "massPropertyDouble",
    202: "datumPointDouble", 203: "datumAxisDouble", 204: "datumCsysDouble",
    205: "shapeTolerances", 211: "symbols", 212: "version", 220: "edgelinestyle",
    228: "vertexAttribute", 32: "note", 33: "dimension", 34: "tolerance", 35: "surfaceFinish",
    36: "datumFaceLabel", 37: "datumCurveLabel", 48: "datumPointLabel", 49: "datumAxisLabel",
    50: "datumCsysLabel", 38: "leaderLine", 145: "reference", 210: "property", 217: "markupText",
}
FLOATING = (32, 33, 34, 35, 36, 37, 48, 49, 50)
CURVE_TYPES = ["none", "circle", "composite", "degenerate", "ellipse", "line", "nurb",
               "polyline"]
SURFACE_TYPES = ["none", "cone", "cylinder", "extrude", "nurb", "plane", "revolve", "ruled",
                 "sphere", "torus"]


class Bytes:
    def __init__(self, data, what):
        self.data, self.pos, self.what = data, 0, what

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise LayoutError("%s runs past its end" % self.what)
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def unpack(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))

    def u8(self):
        return self.unpack("B")[0]

    def u16(self):
        return self.unpack("H")[0]

    def i32(self):
        return self.unpack("i")[0]

    def u32(self):
        return self.unpack("I")[0]

    def floats(self, n):
        return list(self.unpack("%df" % n))

    def doubles(self, n):
        return list(self.unpack("%dd" % n))

    def text(self):
        """A string with bytes outside printable ASCII shown as \\xNN."""
        n = self.i32()
        if n == 0:
            return None
        raw = self.take(n)
        return "".join(chr(b) if 32 <= b < 127 else "\\x%02x" % b for b in raw[:-1])

    def string(self):
        n = self.i32()
        if n == 0:
            return None
        if n < 0:
            raise LayoutError("%s: string of negative length" % self.what)
        raw = self.take(n)
        if raw[-1:] != b"\0":
            raise LayoutError("%s: string without its zero byte" % self.what)
        return raw[:-1].decode("utf-8", "replace")


def num(v):
    return "%.9g" % v


def nums(values):
    return ",".join(num(v) for v in values)


class Reader:
    def __init__(self, width, version6=False):
        self.width = width
        self.version6 = version6
        self.symbols = []

    def geometry(self, p, n):
        return p.doubles(n) if self.width == 8 else p.floats(n)

    def symbol_string(self, p):
        token = p.u32()
        if token == 0:
            return None
        if token & 1:
            index = token >> 1
            if index >= len(self.symbols):
                raise LayoutError("symbol token %d names no symbol" % token)
            return self.symbols[index]
        raw = p.take(token // 2)
        return raw[:-1].decode("utf-8", "replace")

    # ---- payload decoders: each returns the field text of its record

    def decode(self, tag, p, record):
        method = getattr(self, "r_%d" % tag, None)
        if method is None:
            p.take(len(p.data))
            return "bytes=%d" % len(p.data)
        return method(p, record)

    def r_2(self, p, record):
        return "number=%d" % p.u32()

    def r_3(self, p, record):
        name = p.string()
        values = [p.string() for _ in range(p.u32())]
        record.attribute = (name, values)
        return "name=%s values=%s" % (name, "|".join(str(v) for v in values))

    def r_4(self, p, record):
        attribute, n = p.u32(), p.u32()
        record.use = (attribute, [p.u8() for _ in range(n)])
        return "attribute=%d shown=%s" % (attribute, nums(record.use[1]))

    def r_5(self, p, record):
        f = p.floats(14)
        return "ambient=%s diffuse=%s specular=%s power=%s emissive=%s opacity=%s" % (
            nums(f[0:3]), nums(f[3:6]), nums(f[6:9]), num(f[9]), nums(f[10:13]), num(f[13]))

    def r_6(self, p, record):
        image, detail = p.string(), p.string()
        matrix = p.floats(16) if p.u8() else None
        rest = [p.u8() for _ in range(4)]
        return "image=%s detail=%s matrix=%s bytes=%s" % (
            image, detail, nums(matrix) if matrix else "-", nums(rest))

    def r_7(self, p, record):
        name, material, diffuse = p.string(), p.i32(), p.i32()
        modulate, opacity, environment, bump = p.u8(), p.i32(), p.i32(), p.i32()
        return "name=%s material=%d textures=%d,%d,%d,%d modulate=%d" % (
            name, material, diffuse, opacity, environment, bump, modulate)

    def r_8(self, p, record):
        body_type, box = p.u8(), p.floats(6)
        matrix = p.floats(16) if p.u8() else None
        regions = [p.u32() for _ in range(p.u32())]
        return "type=%d box=%s matrix=%s regions=%s" % (
            body_type, nums(box), nums(matrix) if matrix else "-", nums(regions))

    def mass(self, p, width):
        out = ["material=%s" % p.string()]
        for name, n in (("area", 1), ("volume", 1), ("mass", 1), ("density", 1),
                        ("centre", 3), ("inertia", 9)):
            if p.u8():
                # Eight-byte values are shown in full: they carry more than nine digits.
                values = p.doubles(n) if width == 8 else p.floats(n)
                shown = ",".join("%.17g" % v for v in values) if width == 8 else nums(values)
                out.append("%s=%s" % (name, shown))
        return " ".join(out)

    def r_9(self, p, record):
        return self.mass(p, 4)

    def r_200(self, p, record):
        return self.mass(p, 8)

    def r_10(self, p, record):
        attribute, n = p.u32(), p.u32()
        record.use = (attribute, [p.i32() for _ in range(n)])
        return "attribute=%d values=%s" % (attribute, nums(record.use[1]))

    def r_11(self, p, record):
        return ""

    def r_12(self, p, record):
        return "wireframes=%s" % nums(p.u32() for _ in range(p.u32()))

    def r_13(self, p, record):
        appearance, surface, sense = p.i32(), p.i32(), p.u8()
        loops = [p.i32() for _ in range(p.u32())]
        return "appearance=%d surface=%d sense=%d loops=%s" % (
            appearance, surface, sense, nums(loops))

    def r_15(self, p, record):
        return "edges=%s" % nums(p.i32() for _ in range(p.u32()))

    def r_16(self, p, record):
        return "outer=%d" % p.i32()

    def r_17(self, p, record):
        edge, sense, primary, secondary = p.i32(), p.u8(), p.i32(), p.i32()
        return "edge=%d sense=%d ps=%d,%d" % (edge, sense, primary, secondary)

    def r_18(self, p, record):
        curve = p.i32()
        wide = len(p.data) == 20
        values = p.doubles(2) if wide else p.floats(2)
        return "curve=%d range%s=%s" % (curve, "Double" if wide else "", nums(values))

    def curve(self, p, dims):
        code = p.u8()
        if code >= len(CURVE_TYPES):
            raise LayoutError("curve type code %d" % code)
        out = [CURVE_TYPES[code]]
        if len(p.data) == 2:
            p.u8()
            return out[0]
        flag = p.u8()
        out.append("flag=%d" % flag)
        g = lambda n: self.geometry(p, n)
        if code in (1, 4):
            out.append("point=%s x=%s y=%s" % (nums(g(dims)), nums(g(dims)), nums(g(dims))))
        elif code == 2:
            out.append("members=%s" % nums(p.u32() for _ in range(p.u32())))
        elif code == 3:
            out.append("point=%s" % nums(g(dims)))
        elif code == 5:
            out.append("point=%s direction=%s" % (nums(g(dims)), nums(g(dims))))
        elif code == 6:
            rational, order = p.u8(), p.u32()
            knots = g(p.u32())
            points = [g(dims + 1) for _ in range(p.u32())]
            out.append("rational=%d order=%d knots=%s points=%s" % (
                rational, order, nums(knots), ";".join(nums(q) for q in points)))
        elif code == 7:
            points = [g(dims) for _ in range(p.u32())]
            out.append("points=%s" % ";".join(nums(q) for q in points))
        if flag & 8:
            out.append("range=%s" % nums(g(2)))
        secondary = p.u8()
        if secondary != 0:
            raise LayoutError("curve with a secondary type %d" % secondary)
        return " ".join(out)

    def r_20(self, p, record):
        return self.curve(p, 3)

    def r_21(self, p, record):
        return self.curve(p, 2)

    def surface_geometry(self, p):
        code = p.u8()
        if code >= len(SURFACE_TYPES):
            raise LayoutError("surface type code %d" % code)
        if code == 0:
            return "none"
        flags = p.u16()
        g = lambda n: self.geometry(p, n)
        out = [SURFACE_TYPES[code], "flags=%d" % flags]
        if code in (2, 5, 8):
            out.append("frame=%s" % ";".join(nums(g(3)) for _ in range(4)))
        elif code == 4:
            rational, order_u = p.u8(), p.u32()
            knots_u = g(p.u32())
            order_v = p.u32()
            knots_v = g(p.u32())
            nu, nv = p.u32(), p.u32()
            points = [g(4) for _ in range(nu * nv)]
            out.append("rational=%d orders=%d,%d knots=%s/%s net=%dx%d points=%s" % (
                rational, order_u, order_v, nums(knots_u), nums(knots_v), nu, nv,
                ";".join(nums(q) for q in points)))
        elif code == 1:
            out.append("frame=%s scaleZ=%s" % (";".join(nums(g(3)) for _ in range(4)),
                                                nums(g(2))))
        elif code == 3:
            out.append("direction=%s curve=%d" % (nums(g(3)), p.i32()))
        elif code == 6:
            out.append("point=%s axis=%s curve=%d" % (nums(g(3)), nums(g(3)), p.i32()))
        elif code == 7:
            out.append("curves=%d,%d" % (p.i32(), p.i32()))
        elif code == 9:
            out.append("point=%s major=%s minor=%s" % (
                nums(g(3)), ";".join(nums(g(3)) for _ in range(3)),
                ";".join(nums(g(3)) for _ in range(3))))
        if flags & 4:
            out.append("offset=%s" % nums(g(1)))
        if flags & 0x80:
            out.append("rangeU=%s" % nums(g(2)))
        if flags & 0x100:
            out.append("rangeV=%s" % nums(g(2)))
        return " ".join(out)

    def r_19(self, p, record):
        return "primary=(%s) secondary=(%s)" % (self.surface_geometry(p),
                                                self.surface_geometry(p))

    def r_22(self, p, record):
        vertex_type, n = p.u8(), p.u32()
        record.vertex_type = vertex_type
        floats = 3 + (3 if vertex_type & 1 else 0) + (4 if vertex_type & 2 else 0) + \
            (2 if vertex_type & 4 else 0)
        record.vertices = [p.floats(floats) for _ in range(n)]
        return "type=%d count=%d vertices=%s" % (
            vertex_type, n, ";".join(nums(v) for v in record.vertices))

    def r_23(self, p, record):
        near, far, key, centre_set = p.floats(1)[0], p.floats(1)[0], p.u8(), p.u8()
        centre = p.floats(3) if centre_set else None
        return "in=%s out=%s key=%d centre=%s" % (num(near), num(far), key,
                                                   nums(centre) if centre else "-")

    def r_24(self, p, record):
        decal, appearance, lock, plane, vertex_type = p.i32(), p.i32(), p.u8(), p.u8(), p.u8()
        return "decal=%d appearance=%d lock=%d plane=%d type=%d" % (
            decal, appearance, lock, plane, vertex_type)

    def indices(self, p, record):
        if len(p.data) % 4:
            raise LayoutError("index list of %d bytes" % len(p.data))
        record.indices = [p.i32() for _ in range(len(p.data) // 4)]
        return nums(record.indices)

    r_25 = r_26 = r_27 = r_28 = r_29 = indices

    def r_40(self, p, record):
        return self.indices(p, record)

    def r_39(self, p, record):
        appearance = p.i32()
        return "appearance=%d edges=%s" % (appearance, nums(p.i32() for _ in range(p.u32())))

    def r_41(self, p, record):
        return "point=%s style=%d" % (nums(p.floats(3)), p.u8())

    def datum(self, p, width, vectors):
        values = [nums(p.doubles(3) if width == 8 else p.floats(3)) for _ in range(vectors)]
        flags = p.u8()
        return "values=%s flags=%d color=%s" % (";".join(values), flags, nums(p.take(3)))

    def r_45(self, p, record):
        return self.datum(p, 4, 1)

    def r_46(self, p, record):
        return self.datum(p, 4, 2)

    def r_47(self, p, record):
        return self.datum(p, 4, 3)

    def r_202(self, p, record):
        return self.datum(p, 8, 1)

    def r_203(self, p, record):
        return self.datum(p, 8, 2)

    def r_204(self, p, record):
        return self.datum(p, 8, 3)

    def r_42(self, p, record):
        return "notice=%s" % p.string()

    def r_44(self, p, record):
        return "type=%d id=%s name=%s" % (p.u8(), p.string(), p.string())

    def r_205(self, p, record):
        flags = p.u8()
        values = [num(p.doubles(1)[0]) for bit in range(4) if flags & (1 << bit)]
        return "flags=%d values=%s" % (flags, ",".join(values))

    def r_211(self, p, record):
        n = p.u32()
        self.symbols = [p.string() for _ in range(n)]
        return "symbols=%s" % "|".join(self.symbols)

    def r_212(self, p, record):
        return "flags=%d major=%d minor=%d" % (p.u8(), p.u8(), p.u8())

    def r_220(self, p, record):
        if len(p.data) == 4:
            return "lineStyle=%d" % p.i32()
        # A custom style may carry a pattern: the one reading that uses the
        # payload exactly is the record.
        for with_pattern in (True, False):
            q = Bytes(p.data, "edgelinestyle")
            try:
                text = self.line_style(q, with_pattern)
            except (LayoutError, struct.error):
                continue
            if q.pos == len(q.data):
                p.take(len(p.data))
                return text
        raise LayoutError("edgelinestyle payload of %d bytes" % len(p.data))

    def line_style(self, p, with_pattern):
        style_type = p.u8()
        pattern = []
        if with_pattern:
            if style_type != 1:
                raise LayoutError("pattern of a plain style")
            pattern = p.floats(p.u8())
        flags = p.u8()
        out = ["type=%d pattern=%s flags=%d" % (style_type, nums(pattern), flags)]
        for bit, name, kind in ((1, "thickness", "f"), (2, "start", "f"), (4, "end", "f"),
                                (8, "startStyle", "B"), (16, "endStyle", "B"),
                                (32, "opacity", "f")):
            if flags & bit:
                out.append("%s=%s" % (name, num(p.unpack(kind)[0])))
        return " ".join(out)

    def floating(self, p, record):
        point, placement = p.floats(3), p.u8()
        return "point=%s placement=%d text=%s" % (nums(point), placement, p.text())

    r_32 = r_33 = r_34 = r_35 = r_36 = r_37 = r_48 = r_49 = r_50 = floating

    def r_38(self, p, record):
        start, end, weight, style, n = p.u8(), p.u8(), p.u8(), p.u8(), p.u32()
        points = [nums(p.floats(3)) for _ in range(n)]
        out = ["arrows=%d,%d weight=%d style=%d points=%s" % (start, end, weight, style,
                                                               ";".join(points))]
        if self.version6:
            flags = p.u8()
            out.append("flags=%d" % flags)
            if flags & 2:
                out.append("path=%s" % self.symbol_string(p))
            if flags & 4:
                out.append("id=%s" % self.symbol_string(p))
            if flags & 8:
                out.append("end=%s endAppearance=%d" % (nums(p.floats(3)), p.i32()))
            if flags & 0x10:
                out.append("appearance=%d" % p.i32())
            if flags & 0x40:
                out.append("meshes=%d,%d" % (p.i32(), p.i32()))
        return " ".join(out)

    def r_145(self, p, record):
        flags = p.u8()
        names = []
        while p.pos < len(p.data):
            names.append(str(self.symbol_string(p)))
        return "flags=%d names=%s" % (flags, "|".join(names))

    def r_210(self, p, record):
        name, kind = self.symbol_string(p), p.u8()
        readers = {0: lambda: self.symbol_string(p), 1: lambda: num(p.floats(1)[0]),
                   2: lambda: num(p.doubles(1)[0]), 3: p.u8, 4: lambda: p.unpack("h")[0],
                   5: p.i32, 6: p.u8}
        if kind not in readers:
            raise LayoutError("property of type %d" % kind)
        return "name=%s type=%d value=%s" % (name, kind, readers[kind]())

    def r_217(self, p, record):
        point, x, y = p.floats(3), p.floats(3), p.floats(3)
        height, angle, appearance, placement = p.floats(1)[0], p.floats(1)[0], p.i32(), p.u8()
        return "point=%s x=%s y=%s height=%s angle=%s appearance=%d placement=%d text=%s" % (
            nums(point), nums(x), nums(y), num(height), num(angle), appearance, placement,
            p.text())

    def r_228(self, p, record):
        flags, name, kind, data_type, stride, n = p.u8(), p.string(), p.u32(), p.u32(), \
            p.u32(), p.u32()
        values = p.floats(n * stride)
        record.values = [values[i * stride:(i + 1) * stride] for i in range(n)]
        record.head = "flags=%d id=%s type=%d dataType=%d stride=%d" % (flags, name, kind,
                                                                       data_type, stride)
        return "flags=%d id=%s type=%d dataType=%d stride=%d values=%s min=%s max=%s" % (
            flags, name, kind, data_type, stride, nums(values), nums(p.floats(stride)),
            nums(p.floats(stride)))


class Record:
    def __init__(self, tag, text):
        self.tag, self.text, self.children = tag, text, []
        self.vertices, self.indices = None, None
        self.vertex_type, self.values, self.head = None, None, None
        self.attribute, self.use = None, None


def read_record(stream, reader, depth):
    word, size = stream.u32(), stream.u32()
    tag, container = word & 0xFFFFFF, bool(word & 0x1000000)
    if word == 0 and size == 0:
        return None
    if tag not in NAMES:
        raise LayoutError("unknown record tag %d" % tag)
    if container != (tag in CONTAINERS):
        raise LayoutError("record %s with container bit %d" % (NAMES[tag], container))
    payload = Bytes(stream.take(size), NAMES[tag])
    record = Record(tag, "")
    record.text = reader.decode(tag, payload, record)
    if payload.pos != len(payload.data):
        raise LayoutError("record %s declares %d bytes and holds %d" % (
            NAMES[tag], len(payload.data), payload.pos))
    if container:
        if depth > 64:
            raise LayoutError("records nested too deeply")
        while True:
            child = read_record(stream, reader, depth + 1)
            if child is None:
                break
            record.children.append(child)
    return record


def read_file(data):
    if len(data) < 10 or data[:3] != b"KSN" or data[3:4] not in (b"-", b"+") or \
            data[4:6] != b"OL" or data[8:10] != b"BL":
        raise LayoutError("not a binary ol file")
    head = Bytes(data[10:], "header")
    if head.u32() != 1:
        raise LayoutError("the header record does not follow the magic")
    size, count = head.u32(), head.u32()
    if size != 8 * count + 4:
        raise LayoutError("header size %d for %d entries" % (size, count))
    entries = [(head.u32(), head.u32()) for _ in range(count)]
    if entries[-1][0] != 0xFFFFFF or entries[-1][1] != len(data):
        raise LayoutError("directory end entry %s, file size %d" % (entries[-1], len(data)))
    version = None
    if head.pos < len(head.data) and struct.unpack_from("<I", head.data, head.pos)[0] == \
            212 | 0x1000000:
        version = read_record(head, Reader(4), 0)
    numbers = [word & 0xFFFFFF for word, _ in entries[:-1]]
    width = 8 if 4 in numbers else 4
    reader = Reader(width, version is not None and "major=9" in version.text)
    sections = []
    for i, (word, offset) in enumerate(entries[:-1]):
        if not word & 0x1000000:
            raise LayoutError("directory entry %d without its compressed bit" % i)
        end = entries[i + 1][1]
        if not 10 <= offset < end <= len(data):
            raise LayoutError("section %d at %d..%d" % (word & 0xFFFFFF, offset, end))
        member = data[offset:end]
        inflater = zlib.decompressobj(31)
        content = inflater.decompress(member) + inflater.flush()
        if not inflater.eof or inflater.unused_data:
            raise LayoutError("section %d is not exactly one gzip member" % (word & 0xFFFFFF))
        stream = Bytes(content, "section %d" % (word & 0xFFFFFF))
        record = read_record(stream, reader, 0)
        if record is None or record.tag != 2 or stream.pos != len(content):
            raise LayoutError("section %d does not hold one section record" % (word & 0xFFFFFF))
        sections.append(record)
    return data[:8].decode(), entries, version, sections


def dump(record, out, depth):
    text = NAMES[record.tag] + (" " + record.text if record.text else "")
    out.append("  " * depth + text)
    for child in record.children:
        dump(child, out, depth + 1)


def canonical_text(record, vertices, attributes=()):
    """A record's text with its vertex and attribute numbers replaced by what
    they number, and attribute definitions with their values sorted."""
    def value(a, i):
        if not 0 <= a < len(attributes) or not 0 <= i < len(attributes[a][1]):
            return "?%d" % i
        return str(attributes[a][1][i])
    if record.attribute is not None:
        return "name=%s values=%s" % (record.attribute[0],
                                      "|".join(sorted(str(v) for v in record.attribute[1])))
    if record.use is not None and record.tag in (4, 10):
        a, items = record.use
        name = attributes[a][0] if 0 <= a < len(attributes) else "?%d" % a
        if record.tag == 10:
            return "attribute=%s values=%s" % (name, "|".join(value(a, i) for i in items))
        return "attribute=%s shown=%s" % (name, "|".join(
            sorted("%s:%d" % (value(a, i), shown) for i, shown in enumerate(items))))

    def vertex(i):
        return "(%s)" % nums(vertices[i]) if vertices and 0 <= i < len(vertices) else "?%d" % i
    if record.tag == 22:
        table = sorted(set(nums(v) for v in record.vertices))
        return "type=%d vertices=%s" % (record.vertex_type, ";".join(table))
    if record.indices is not None and record.tag in (25, 26, 27, 28, 29, 40):
        return ",".join(vertex(i) for i in record.indices)
    if record.tag == 228:
        pairs = sorted("%s=%s" % (vertex(i), nums(v)) for i, v in enumerate(record.values))
        return "%s values=%s" % (record.head, ";".join(pairs))
    return record.text


def attribute_table(sections):
    """The attribute definitions of a file, in order."""
    return [r.attribute for section in sections for r in walk(section) if r.tag == 3]


def canonical_dump(record, out, depth, vertices=None, attributes=()):
    """The record's dump with numbers resolved (attributes: the file's
    attribute table); attribute definitions come out sorted by name."""
    if record.tag == 22:
        vertices = record.vertices
    text = canonical_text(record, vertices, attributes)
    out.append("  " * depth + NAMES[record.tag] + (" " + text if text else ""))
    children = record.children
    if record.tag == 2:
        defined = sorted((c for c in children if c.tag == 3), key=lambda c: str(c.attribute[0]))
        it = iter(defined)
        children = [next(it) if c.tag == 3 else c for c in children]
    for child in children:
        canonical_dump(child, out, depth + 1, vertices, attributes)


def walk(record):
    yield record
    for child in record.children:
        yield from walk(child)


def counts(sections):
    n = {"faces": 0, "edges": 0, "vertices": 0, "triangles": 0}
    for section in sections:
        for r in walk(section):
            if r.tag == 13:
                n["faces"] += 1
            elif r.tag == 18:
                n["edges"] += 1
            elif r.tag == 22:
                n["vertices"] += len(r.vertices)
            elif r.tag == 27:
                n["triangles"] += len(r.indices) // 3
            elif r.tag in (25, 26):
                n["triangles"] += len(r.indices) - 2
    return " ".join("%s=%d" % (k, v) for k, v in n.items())


def main(argv):
    only_counts = "--counts" in argv
    canonical = "--canonical" in argv
    files = [a for a in argv[1:] if not a.startswith("--")]
    if len(files) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    with open(files[0], "rb") as f:
        data = f.read()
    try:
        magic, entries, version, sections = read_file(data)
    except (LayoutError, zlib.error, struct.error) as e:
        print("ol_reader: %s" % e, file=sys.stderr)
        return 1
    if only_counts:
        print(counts(sections))
        return 0
    out = ["magic %s" % magic,
           "directory %s" % " ".join(("%x" % w) if canonical else ("%x@%d" % (w, o))
                                     for w, o in entries[:-1])]
    if version:
        out.append("version " + version.text)
    attributes = attribute_table(sections)
    for section in sections:
        if canonical:
            canonical_dump(section, out, 0, None, attributes)
        else:
            dump(section, out, 0)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
