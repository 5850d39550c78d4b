#!/usr/bin/env python3
"""Independent readers of the kit's other shape files, written from the file
layouts alone (not from the writers' code):

  OL v4 keyword file (.ol, text, or binary inside gzip)
  scene geometry file (.bgf binary, .vgf text) and appearance file (.bmf, .vmf)
  triangle file (.gbf, big-endian)
  HPGL shape drawing (.plt)

Each reader gives a summary of what a viewer would show: the triangles of the
finest level of detail (as point triples in the file's units) and, where the
file has them, its curves, appearances and levels.

    shape_files_reader.py FILE...   prints "<file> triangles=<n> area=<a>" per file
"""

import gzip
import math
import re
import struct
import sys


class LayoutError(Exception):
    pass


def tri_area(a, b, c):
    u = [b[i] - a[i] for i in range(3)]
    v = [c[i] - a[i] for i in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    return math.sqrt(sum(x * x for x in n)) / 2


def area(triangles):
    return sum(tri_area(*t) for t in triangles)


# ---- OL v4 keyword file ----------------------------------------------------------------

OLV4_KEYWORDS = [
    "", "Solid", "Facet", "EndFacet", "Outer", "Loop", "EndLoop", "normal", "vertex",
    "EndSolid", "color", "Line", "Arc", "Ellipse", "Spline", "End1", "End2", "Direction", "Size",
    "Measure_Unit", "FaceSet", "Vertex_Array", "Normal_Array", "Polygon_Array", "EndFaceSet",
    "SERVERERROR", "Nurb_Curve", "EndNurb_Curve", "Face", "EndFace", "Nurb_Surface",
    "EndNurb_Surface", "Loop2D", "EndLoop2D", "Plane", "Cylinder", "Cone", "Sphere", "Torus",
    "PS_Nurbc", "EndPS_Nurbc", "PS_String", "EndPS_String", "Polyline", "EndPolyline", "EndLine",
    "EndArc", "EndEllipse", "EndPlane", "EndCylinder", "EndCone", "EndSphere", "EndTorus", "Quilt",
    "EndQuilt", "LocalDefinition", "EndLocalDefinition", "OuterLoop2D", "UNDEF58", "UNDEF59",
    "LAYERDEF", "LAYERINDEX", "DATUMOBJ", "UNDEF65", "UNDEF64", "Frame", "Section", "EndSection",
    "ENDDATUM", "Control_Points", "Degree", "Degree_U", "Degree_V", "Non_Rational", "Rational",
    "Knots", "Knots_U", "Knots_V", "Bounds", "UVmin", "UVmax"]
CODE = {k: i for i, k in enumerate(OLV4_KEYWORDS) if k}


class BinarySource:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise LayoutError("OL v4: the file ends inside a record at byte %d" % self.at)
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def done(self):
        return self.at >= len(self.data)

    def keyword(self):
        return self.take(1)[0]

    def expect(self, code):
        got = self.keyword()
        if got != code:
            raise LayoutError("OL v4: %s expected, token %d found" % (OLV4_KEYWORDS[code], got))

    def label(self, code):
        pass

    def size(self, code):
        self.expect(code)
        return self.int()

    def named_int(self, code):
        return self.int()

    def int(self):
        return struct.unpack("<i", self.take(4))[0]

    def ints(self, n):
        return list(struct.unpack("<%di" % n, self.take(4 * n)))

    def reals(self, n):
        return list(struct.unpack("<%df" % n, self.take(4 * n)))

    def rational(self):
        return self.int() == 1

    def layer_name(self):
        n = self.int()
        name = self.take(n)
        if not name.endswith(b"\0"):
            raise LayoutError("OL v4: a layer name without its terminating zero")
        return name[:-1].decode()

    def body_word(self):
        if self.int() != 0:
            raise LayoutError("OL v4: the word after a body mark is not 0")


class TextSource:
    def __init__(self, text):
        self.words = text.split()
        self.at = 0

    def word(self):
        if self.at >= len(self.words):
            raise LayoutError("OL v4 text: the file ends inside a record")
        self.at += 1
        return self.words[self.at - 1]

    def done(self):
        return self.at >= len(self.words)

    def keyword(self):
        w = self.word()
        if w not in CODE:
            raise LayoutError("OL v4 text: %r is no keyword" % w)
        return CODE[w]

    def expect(self, code):
        w = self.word()
        if w != OLV4_KEYWORDS[code]:
            raise LayoutError("OL v4 text: %s expected, %r found" % (OLV4_KEYWORDS[code], w))

    def label(self, code):
        self.expect(code)

    def size(self, code):
        self.expect(code)
        self.expect(CODE["Size"])
        return self.int()

    def named_int(self, code):
        self.expect(code)
        return self.int()

    def int(self):
        return int(self.word())

    def ints(self, n):
        return [self.int() for _ in range(n)]

    def reals(self, n):
        return [float(self.word()) for _ in range(n)]

    def rational(self):
        w = self.word()
        if w not in ("Rational", "Non_Rational"):
            raise LayoutError("OL v4 text: %r is no rational flag" % w)
        return w == "Rational"

    def layer_name(self):
        return self.word()

    def body_word(self):
        pass


class OlV4:
    """Everything of an OL v4 file: layers, colours, faces with their surface
    records and loops, curves, and the triangles of every FaceSet."""

    def __init__(self, source):
        self.s = source
        self.layers, self.layer_indices, self.colours = [], [], []
        self.records = []   # keyword names of the records met, in order
        self.triangles, self.curves, self.faces = [], [], 0
        self.loops = []     # (outer, piece count)

    def range(self):
        direction = self.s.named_int(CODE["Direction"])
        self.s.label(CODE["UVmin"])
        lo = self.s.reals(2)
        self.s.label(CODE["UVmax"])
        hi = self.s.reals(2)
        return direction, lo, hi

    def ends(self):
        d = self.s.named_int(CODE["Direction"])
        self.s.label(CODE["End1"])
        a = self.s.reals(3)
        self.s.label(CODE["End2"])
        b = self.s.reals(3)
        return d, a, b

    def knots(self, code):
        return self.s.reals(self.s.size(code))

    def nurb_curve(self, ps):
        degree = self.s.named_int(CODE["Degree"])
        rational = self.s.rational()
        knots = self.knots(CODE["Knots"])
        n = self.s.size(CODE["Control_Points"])
        points = [self.s.reals((2 if ps else 3) + rational) for _ in range(n)]
        if len(knots) != n + degree + 1:
            raise LayoutError("OL v4: %d knots for %d points of degree %d" % (len(knots), n, degree))
        if ps:
            self.s.label(CODE["Bounds"])
            self.s.reals(2)
        else:
            self.ends()
        self.s.expect(CODE["EndPS_Nurbc" if ps else "EndNurb_Curve"])
        return ("PS_Nurbc" if ps else "Nurb_Curve", degree, knots, points)

    def curve(self, code):
        name = OLV4_KEYWORDS[code]
        if name == "Line":
            s, e = self.s.reals(3), self.s.reals(3)
            self.ends()
            self.s.expect(CODE["EndLine"])
            return ("Line", s, e)
        if name in ("Arc", "Ellipse"):
            x, y, c = self.s.reals(3), self.s.reals(3), self.s.reals(3)
            values = self.s.reals(3 if name == "Arc" else 4)
            self.ends()
            self.s.expect(CODE["End" + name])
            return (name, x, y, c, values)
        if name == "Polyline":
            n = self.s.int() if isinstance(self.s, BinarySource) else self.polyline_size()
            points = [self.s.reals(3) for _ in range(n)]
            self.s.expect(CODE["EndPolyline"])
            return ("Polyline", points)
        if name in ("Nurb_Curve", "PS_Nurbc"):
            return self.nurb_curve(name == "PS_Nurbc")
        raise LayoutError("OL v4: %s is no curve" % name)

    def polyline_size(self):
        self.s.expect(CODE["Size"])
        return self.s.int()

    def surface(self, code):
        name = OLV4_KEYWORDS[code]
        if name == "Nurb_Surface":
            du = self.s.named_int(CODE["Degree_U"])
            dv = self.s.named_int(CODE["Degree_V"])
            rational = self.s.rational()
            ku, kv = self.knots(CODE["Knots_U"]), self.knots(CODE["Knots_V"])
            self.s.label(CODE["Control_Points"])
            nu, nv = self.s.ints(2)
            if len(ku) != nu + du + 1 or len(kv) != nv + dv + 1:
                raise LayoutError("OL v4: knot counts do not fit the control net")
            for _ in range(nu * nv):
                self.s.reals(3 + rational)
            self.range()
            self.s.expect(CODE["EndNurb_Surface"])
            return ("Nurb_Surface", du, dv, nu, nv)
        axis, xaxis, origin = self.s.reals(3), self.s.reals(3), self.s.reals(3)
        values = self.s.reals({"Plane": 0, "Cylinder": 1, "Sphere": 1, "Cone": 2}[name])
        rng = self.range()
        self.s.expect(CODE["End" + name])
        return (name, axis, xaxis, origin, values, rng)

    def faceset(self):
        code = self.s.keyword()
        while code == CODE["LAYERINDEX"]:
            self.layer_indices.append(self.s.ints(1)[0])
            code = self.s.keyword()
        if code != CODE["Vertex_Array"]:
            raise LayoutError("OL v4: Vertex_Array expected in a FaceSet")
        n = self.s.int() if isinstance(self.s, BinarySource) else self.polyline_size()
        vertices = [self.s.reals(3) for _ in range(n)]
        code = self.s.keyword()
        if code == CODE["Normal_Array"]:
            m = self.s.int() if isinstance(self.s, BinarySource) else self.polyline_size()
            normals = [self.s.reals(3) for _ in range(m)]
            for v in normals:
                if abs(math.sqrt(sum(x * x for x in v)) - 1) > 1e-3:
                    raise LayoutError("OL v4: a vertex normal of length %g" % math.sqrt(
                        sum(x * x for x in v)))
            code = self.s.keyword()
        if code != CODE["Polygon_Array"]:
            raise LayoutError("OL v4: Polygon_Array expected in a FaceSet")
        t = self.s.int() if isinstance(self.s, BinarySource) else self.polyline_size()
        for _ in range(t):
            a, b, c = self.s.ints(3)
            if not all(0 <= i < n for i in (a, b, c)):
                raise LayoutError("OL v4: a triangle corner beyond the vertex array")
            # The file winds the other way round: corners 0, 2, 1.
            self.triangles.append((vertices[a], vertices[c], vertices[b]))
        self.s.expect(CODE["EndFaceSet"])

    def read(self):
        if isinstance(self.s, BinarySource) and self.s.take(1) != b"\xff":
            raise LayoutError("OL v4: the binary form does not begin with byte 0xFF")
        self.s.expect(CODE["Measure_Unit"])
        unit = self.s.int() if isinstance(self.s, BinarySource) else self.s.word()
        if unit not in (4, "M"):
            raise LayoutError("OL v4: unit %r" % unit)
        while not self.s.done():
            code = self.s.keyword()
            name = OLV4_KEYWORDS[code]
            self.records.append(name)
            if name == "LAYERDEF":
                self.layers.append(self.s.layer_name())
            elif name == "LAYERINDEX":
                self.layer_indices.append(self.s.ints(1)[0])
            elif name == "color":
                self.colours.append(self.s.reals(3))
            elif name in ("Solid", "Quilt", "EndSolid", "EndQuilt"):
                self.s.body_word()
            elif name == "Face":
                self.faces += 1
            elif name in ("EndFace", "DATUMOBJ", "ENDDATUM"):
                pass
            elif name in ("Plane", "Cylinder", "Cone", "Sphere", "Nurb_Surface"):
                self.records[-1] = self.surface(code)
            elif name in ("OuterLoop2D", "Loop2D"):
                n = self.s.int() if isinstance(self.s, BinarySource) else self.polyline_size()
                for _ in range(n):
                    c = self.s.keyword()
                    self.curve(c)
                self.s.expect(CODE["EndLoop2D"])
                self.loops.append((name == "OuterLoop2D", n))
            elif name in ("Line", "Arc", "Ellipse", "Polyline", "Nurb_Curve"):
                self.curves.append(self.curve(code))
            elif name == "FaceSet":
                self.faceset()
            else:
                raise LayoutError("OL v4: unexpected keyword %s" % name)
        return self


def read_olv4(data):
    if data[:2] == b"\x1f\x8b":
        return OlV4(BinarySource(gzip.decompress(data))).read()
    return OlV4(TextSource(data.decode())).read()


# ---- scene geometry and appearance files ------------------------------------------------

class Block:
    def __init__(self, tag, content, header):
        self.tag, self.content, self.header, self.children = tag, content, header, []


# Blocks made of blocks: HEADER, BOUNDARY, OBJECT, LOD, GEOGROUP, PMESH, LINE,
# POINTLIST, TEXTURE and MATERIAL; all others hold data.
CONTAINERS = (0x03, 0x70, 0x40, 0x41, 0x42, 0x46, 0x4A, 0x50, 0x10, 0x20)


def read_blocks(data, at, end):
    blocks = []
    while at < end:
        if at + 3 > end:
            raise LayoutError("BGF: a block header runs past its parent at %d" % at)
        word = struct.unpack_from("<H", data, at)[0]
        width = word >> 14
        if width == 0:
            n, h = data[at + 2], 3
        elif width == 1:
            n, h = struct.unpack_from("<H", data, at + 2)[0], 4
        elif width == 2:
            n, h = struct.unpack_from("<I", data, at + 2)[0], 6
        else:
            raise LayoutError("BGF: length width 3 at %d" % at)
        if at + h + n > end:
            raise LayoutError("BGF: block 0x%x runs past its parent" % (word & 0x3FFF))
        tag = word & 0x3FFF
        b = Block(tag, data[at + h:at + h + n], h)
        if tag in CONTAINERS:
            b.children = read_blocks(data, at + h, at + h + n)
        blocks.append(b)
        at += h + n
    return blocks


def record_size(fmt):
    return 3 + (3 if fmt & 1 else 0) + (4 if fmt & 2 else 0) + (2 if fmt & 8 else 0)


def pool(block):
    fmt = block.tag - 0x80
    size = 4 * record_size(fmt)
    if len(block.content) % size:
        raise LayoutError("BGF: a vertex pool of %d bytes, records of %d" % (
            len(block.content), size))
    return [struct.unpack_from("<%df" % record_size(fmt), block.content, i)
            for i in range(0, len(block.content), size)]


def strip_triangles(indices):
    out = []
    for i in range(len(indices) - 2):
        a, b, c = indices[i], indices[i + 1], indices[i + 2]
        out.append((a, b, c) if i % 2 == 0 else (b, a, c))
    return out


class Geogroup:
    def __init__(self):
        self.material, self.back, self.format = None, False, 0
        self.triangles, self.lines, self.points, self.header = [], [], [], 3


class Scene:
    def __init__(self):
        self.header = b""
        self.boundary = None   # (bbox 6 values, sphere 4 values)
        self.levels = []        # (near, far, reference or None, [Geogroup])
        self.textures, self.materials = [], []
        self.end = False

    def finest(self):
        return [t for g in self.levels[0][3] for t in g.triangles] if self.levels else []


def geogroup(block):
    g = Geogroup()
    g.header = block.header
    for c in block.children:
        if c.tag == 0x2030:
            if c.content[0] != 1 or not c.content.endswith(b"\0"):
                raise LayoutError("BGF: F_MATERIAL layout")
            g.material = c.content[1:-1].decode()
        elif c.tag == 0x2031:
            g.back = c.content == b"\x03"
        elif c.tag == 0x2036:
            g.format = c.content[0]
        elif c.tag == 0x46:
            vertices = None
            for m in c.children:
                if 0x80 <= m.tag <= 0x8B:
                    vertices = pool(m)
                    if m.tag - 0x80 != g.format:
                        raise LayoutError("BGF: pool format %d, VERTEX %d" % (m.tag - 0x80, g.format))
                elif m.tag in (0x4E, 0x47):
                    body = m.content[1:] if m.tag == 0x4E else m.content
                    if m.tag == 0x4E and m.content[0] != 3:
                        raise LayoutError("BGF: STRIP_LIST without its byte 3")
                    idx = list(struct.unpack("<%dI" % (len(body) // 4), body))
                    tris = strip_triangles(idx) if m.tag == 0x4E else [
                        tuple(idx[i:i + 3]) for i in range(0, len(idx), 3)]
                    for t in tris:
                        if max(t) >= len(vertices):
                            raise LayoutError("BGF: an index beyond the vertex pool")
                        g.triangles.append(tuple(vertices[i][:3] for i in t))
        elif c.tag == 0x4A:
            g.lines.append(pool(c.children[0]))
        elif c.tag == 0x50:
            g.points = pool(c.children[0])
    return g


def read_bgf(data):
    if data[:8] != b"KSN-BIZ2":
        raise LayoutError("BGF: magic %r" % data[:8])
    scene = Scene()
    blocks = read_blocks(data, 8, len(data))
    if not blocks or blocks[-1].tag != 5 or blocks[-1].content:
        raise LayoutError("BGF: no end block")
    scene.end = True
    for b in blocks[:-1]:
        if b.tag == 3:
            scene.header = data[8:8 + 3 + len(b.content)]
        elif b.tag == 0x70:
            sphere = struct.unpack("<4f", b.children[0].content)
            bbox = struct.unpack("<9f", b.children[1].content)
            scene.boundary = (bbox, sphere)
        elif b.tag == 0x40:
            direct = [geogroup(c) for c in b.children if c.tag == 0x42]
            if direct:
                scene.levels.append((0.0, -1.0, None, direct))
            for c in b.children:
                if c.tag != 0x41:
                    continue
                near, far = struct.unpack("<2f", c.children[0].content)
                ref = None
                groups = []
                for d in c.children[1:]:
                    if d.tag == 0x2047:
                        ref = struct.unpack("<3f", d.content)
                    elif d.tag == 0x42:
                        groups.append(geogroup(d))
                scene.levels.append((near, far, ref, groups))
        elif b.tag == 0x10:
            scene.textures.append({c.tag: c.content for c in b.children})
        elif b.tag == 0x20:
            scene.materials.append({c.tag: c.content for c in b.children})
    return scene


NUMBER = r"[-+0-9.eEinfa]+"


def read_vgf(text):
    """The text form: levels, and per GEOGROUP the triangles of its PMESH."""
    if not text.startswith("KSN-VIZ2\n"):
        raise LayoutError("VGF: magic")
    if text.count("{") != text.count("}") or text.count("(") != text.count(")"):
        raise LayoutError("VGF: unbalanced braces")
    scene = Scene()
    level = None
    g, vertices, mode = None, [], None
    for raw in text.splitlines():
        line = raw.strip()
        if line.startswith("LOD (DISTANCE="):
            m = re.match(r"LOD \(DISTANCE= (%s), (%s)(; REFERENCE=(.*))?\)" % (NUMBER, NUMBER),
                         line)
            if not m:
                raise LayoutError("VGF: LOD line %r" % line)
            ref = tuple(float(x) for x in m.group(4).split(", ")) if m.group(4) else None
            level = (float(m.group(1)), float(m.group(2)), ref, [])
            scene.levels.append(level)
        elif line == "GEOGROUP":
            if level is None:
                level = (0.0, -1.0, None, [])
                scene.levels.append(level)
            g = Geogroup()
            level[3].append(g)
        elif line.startswith("F_MATERIAL="):
            g.material = line[len('F_MATERIAL="'):-2]
        elif line == "B_MATERIAL=F_MATERIAL;":
            g.back = True
        elif line in ("VERTEX_POOL {", "STRIP_LIST {", "CONNECTION_LIST {"):
            mode = line.split()[0]
            if mode == "VERTEX_POOL":
                vertices = []
        elif line in ("}", "PMESH {", "LINE {", "POINTLIST {"):
            mode = None
        elif mode == "VERTEX_POOL":
            vertices.append(tuple(float(x) for x in line.strip("{}").split(", ")))
        elif mode == "STRIP_LIST":
            for t in strip_triangles([int(x) for x in line.split(", ")]):
                g.triangles.append(tuple(vertices[i][:3] for i in t))
        elif mode == "CONNECTION_LIST":
            t = [int(x) for x in line.strip("{}").split(", ")]
            g.triangles.append(tuple(vertices[i][:3] for i in t))
    return scene


# ---- triangle file ---------------------------------------------------------------------

def read_gbf(data):
    """Groups of (name, colour, vertices, triangles as index triples)."""
    at = 0

    def take(fmt):
        nonlocal at
        size = struct.calcsize(fmt)
        if at + size > len(data):
            raise LayoutError("GBF: the file ends inside a group")
        v = struct.unpack_from(fmt, data, at)
        at += size
        return v
    if take(">BHIHH") != (0xFE, 3, 1, 6, 9):
        raise LayoutError("GBF: header")
    groups = []
    while at < len(data):
        if take(">HH") != (2, 2):
            raise LayoutError("GBF: name record")
        n = take(">i")[0]
        name = take(">%ds" % n)[0].decode()
        if take(">HH") != (3, 3):
            raise LayoutError("GBF: colour record")
        colour = take(">3f")
        if take(">Hi") != (5, 1) or take(">H")[0] != 1:
            raise LayoutError("GBF: record 5 or the vertex record")
        v = take(">i")[0]
        vertices = [take(">3f") for _ in range(v)]
        count = take(">i")[0]
        if count % 4:
            raise LayoutError("GBF: triangle count %d" % count)
        triangles = []
        for _ in range(count // 4):
            three, a, b, c = take(">4i")
            if three != 3 or max(a, b, c) >= v or min(a, b, c) < 0:
                raise LayoutError("GBF: triangle record")
            triangles.append((a, b, c))
        groups.append((name, colour, vertices, triangles))
    return groups


# ---- HPGL drawing ----------------------------------------------------------------------

def read_hpgl(data):
    """The prologue's pens and line styles, the scale command and the drawn
    triangles, polylines and points as plotter coordinates."""
    text = data.decode("latin-1")
    if not text.startswith("\x1bE;") or not text.endswith("PG;\x1b"):
        raise LayoutError("HPGL: prologue or epilogue")
    pens = re.findall(r"PC(\d+),(\d+,\d+,\d+)", text)
    styles = re.findall(r"UL(\d+)((?:,[-0-9.]+)+)", text)
    scale = re.search(r"SC([-0-9.e+]+),([-0-9.e+]+),([-0-9.e+]+),([-0-9.e+]+),2;", text)
    triangles = [tuple(int(x) for x in m) for m in re.findall(
        r"PA(-?\d+),(-?\d+)PDPM0PA(-?\d+),(-?\d+),(-?\d+),(-?\d+),(-?\d+),(-?\d+)PM2EPFPPU", text)]
    return {"pens": pens, "styles": styles, "scale": scale.groups() if scale else None,
            "triangles": triangles, "text": text}


def summary(path):
    data = open(path, "rb").read()
    if path.endswith(".ol"):
        t = read_olv4(data).triangles
    elif path.endswith(".bgf"):
        t = read_bgf(data).finest()
    elif path.endswith(".vgf"):
        t = read_vgf(data.decode()).finest()
    elif path.endswith(".gbf"):
        t = [tuple(g[2][i] for i in tri) for g in read_gbf(data) for tri in g[3]]
    else:
        raise LayoutError("no reader for %s" % path)
    return len(t), area(t)


def main(argv):
    status = 0
    for path in argv[1:]:
        try:
            n, a = summary(path)
            print("%s triangles=%d area=%.9g" % (path, n, a))
        except (LayoutError, OSError, ValueError, IndexError, struct.error) as e:
            print("%s error: %s" % (path, e))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
