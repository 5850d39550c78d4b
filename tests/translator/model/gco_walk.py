#!/usr/bin/env python3
"""A second reading of the text entity file, written from its format alone.

Usage: gco_walk.py <entity file> <output> [--graphics]

Walks the header, every entity record frame and every body of the types it
knows, and writes "count N" and one line "<id> <type>" per entity. It shares
no code with the C++ reader; a test compares the two. Exits 1 (after a line
on standard error) on a file it cannot walk.

With --graphics it writes instead, for every annotation (type 37), a line
"A <id>" followed by its line and arc graphics in the annotation plane:
"L <type> x0 y0 x1 y1" and "C <type> cx cy radius start end" (radians).
"""
import sys


class WalkError(Exception):
    pass


class TextValues:
    """The values of the text form: lines of at most 80 characters, values
    separated by commas, strings by their length across lines."""

    PIECE = 82

    def __init__(self, data):
        if not data.startswith(b"RKC GCO "):
            raise WalkError("not a text entity file")
        self.records = []
        for line in data[8:].split(b"\n"):
            if line.endswith(b"\r"):
                line = line[:-1]
            pieces = [line[i:i + self.PIECE] for i in range(0, len(line), self.PIECE)]
            self.records.extend(pieces or [b""])
        if data.endswith(b"\n"):
            self.records.pop()
        self.index = 0
        self.pos = 0

    @property
    def rec(self):
        return self.records[self.index]

    def next_record(self):
        if self.index + 1 >= len(self.records):
            raise WalkError("end of file")
        self.index += 1
        self.pos = 0

    def token(self):
        if self.pos >= len(self.rec):
            self.next_record()
        if self.pos < len(self.rec) and self.rec[self.pos:self.pos + 1] == b",":
            self.pos += 1
        while self.pos < len(self.rec) and self.rec[self.pos:self.pos + 1] == b" ":
            self.pos += 1
        if self.pos >= len(self.rec):
            self.next_record()
        start = self.pos
        while self.pos < len(self.rec) and self.rec[self.pos:self.pos + 1] not in (b",", b" "):
            self.pos += 1
        return self.rec[start:self.pos].decode("ascii")

    def int(self):
        value = int(self.token())
        if not -2**31 <= value < 2**31:
            raise WalkError("int out of range")
        return value

    def double(self):
        return float(self.token())

    def doubles(self, n):
        return [self.double() for _ in range(n)]

    def ints(self, n):
        return [self.int() for _ in range(n)]

    def text(self):
        n = self.int()
        if n < 0:
            raise WalkError("negative string length")
        stepped = False
        if self.pos < len(self.rec):
            self.pos += 1
            stepped = True
        rest = len(self.rec) - self.pos
        if rest < n or (n == 0 and rest <= 0):
            try:
                self.next_record()
            except WalkError:
                if n > 0:
                    raise
                return b""
            if not stepped:
                self.pos += 1
        out = b""
        while len(out) < n:
            if self.pos >= len(self.rec):
                self.next_record()
            take = self.rec[self.pos:self.pos + n - len(out)]
            out += take
            self.pos += len(take)
        return out

    def marker(self):
        if self.pos > 0:
            self.pos = min(self.pos + 1, len(self.rec))
        while self.pos < len(self.rec) and self.rec[self.pos:self.pos + 1] == b" ":
            self.pos += 1
        if self.pos >= len(self.rec):
            self.next_record()
        if self.rec[self.pos:self.pos + 1] != b"#":
            raise WalkError("no entity marker")
        self.pos += 1
        return self.int()


def count(v, low=0):
    n = v.int()
    if n < low:
        raise WalkError("bad count %d" % n)
    return n


# ---- the entity record frame -------------------------------------------------

def frame(v):
    status, parent = v.int(), v.int()
    form = v.int()
    entity_type = v.int() & 0xFF
    v.int()  # layer
    v.int()  # mark
    if form == 2:
        v.int()  # extra
    v.ints(3)  # flag, show, dependency
    v.int()  # relations form
    for _ in range(count(v)):
        v.ints(3)
    v.int()  # attributes form
    for _ in range(count(v)):
        attribute(v)
    return entity_type


def attribute(v):
    v.int()  # known flag
    key = v.int()
    v.text()  # name
    value_type = chr(v.int() & 0xFF)
    n = count(v)
    if key == 1:
        if n != 2:
            raise WalkError("mask attribute of %d values" % n)
        bits = count(v)
        v.ints((bits + 8) // 8)
    elif key == 2:
        if n != 8:
            raise WalkError("fixed attribute of %d values" % n)
        v.int(), v.int(), v.double(), v.int(), v.double(), v.int(), v.int(), v.int()
    else:
        read_value = {"c": v.int, "d": v.double, "f": v.double, "i": v.int, "s": v.int,
                      "t": v.text}.get(value_type)
        for _ in range(n if read_value else 0):
            read_value()


# ---- curve and surface bodies ------------------------------------------------

def point(v):
    v.int()
    v.doubles(3)


def conic(v):
    v.int()
    if chr(v.int() & 0xFF) not in "aehp":
        raise WalkError("conic kind")
    v.doubles(3 + 5 + 9)


def string(v):
    v.int()
    if v.int() != 1:
        raise WalkError("string of several segments")
    n = v.int()
    v.doubles(3 * max(n, 0))


def pcurve(v):
    v.int()
    kind = chr(v.int() & 0xFF)
    degree, n = v.int(), count(v, 1)
    if kind not in "szn":
        raise WalkError("pcurve kind")
    v.doubles(4 * n)
    if kind == "n":
        v.doubles(n + degree - 1 + 3)
        v.int()
        v.doubles(2)
        v.ints(5)


def psurface(v):
    v.int()
    kind = chr(v.int() & 0xFF)
    degree_u, degree_v, ncols, nrows = v.int(), v.int(), count(v, 1), count(v, 1)
    v.double()
    if kind not in "szn":
        raise WalkError("psurface kind")
    v.doubles(4 * ncols * nrows)
    if kind == "n":
        v.doubles(ncols + degree_u - 1 + nrows + degree_v - 1 + 3)
        v.ints(7)


def generator(v):
    v.int()
    kind = v.int()
    held = {1: point, 2: conic, 3: string, 6: pcurve, 7: psurface}.get(kind)
    if not held:
        raise WalkError("generator kind %d" % kind)
    held(v)


def tcylinder(v):
    v.int()
    v.doubles(2)
    generator(v)
    generator(v)


def srevolution(v):
    v.int()
    string(v)
    v.doubles(2)
    generator(v)


def rsurface(v):
    v.int()
    v.ints(2)
    v.doubles(2)
    string(v)
    generator(v)
    generator(v)


def doubles_after_form(n):
    def body(v):
        v.int()
        v.doubles(n)
    return body


def comp_crv(v):
    v.int()
    n = count(v, 1)
    v.ints(3 * n + 1)
    v.double()



# ---- topology, solid and structure bodies --------------------------------------

def vertex(v):
    v.int()
    v.doubles(3)
    v.int()  # solid
    v.ints(count(v))


def edge(v):
    v.int()
    v.int()  # curve
    if not 0 <= v.int() <= 2:
        raise WalkError("edge with more than two faces")
    v.ints(2 + 2 + 4)


def face(v):
    v.int()
    v.ints(2)  # solid, surface
    ndom = count(v)
    total = sum(count(v) for _ in range(ndom))
    if ndom > 0:
        v.ints(2 * total)
    if v.int() == 1 and ndom > 0:
        for _ in range(total):
            pcurve(v)
    v.int()  # dirn


def brep(v):
    v.int()
    v.int()  # open
    nshells = v.int()
    if nshells > 0:
        v.ints(sum(count(v) for _ in range(nshells)))


def loops(v, n):
    for _ in range(n):
        v.ints(count(v))


def fsol(v):
    form = v.int()
    nverts, npolys = count(v), count(v)
    v.doubles(3 * nverts)
    for _ in range(npolys):
        nloops = count(v)
        v.doubles(3)
        loops(v, nloops)
        if form != 666999666:
            v.int()


def fsol2(v):
    form = v.int()
    nverts, npolys = count(v), count(v)
    v.doubles(6 * nverts)
    for _ in range(npolys):
        v.int()
        nloops = count(v)
        v.ints(2)
        loops(v, nloops)
        if form != 666999666:
            v.int()
    for _ in range(max(v.int(), 0)):
        v.int()
        v.ints(count(v))


def csol(v):
    form = v.int()
    nnodes = v.int()
    if nnodes > 0:
        v.ints(4 * nnodes)
    if form >= 4:
        v.ints(max(v.int(), 0))


def detail(v):
    v.int()
    n = v.int()
    if n > 0:
        v.ints(n)


def ditto(v):
    v.int()
    if v.int() >= 0:
        v.doubles(1 + 9 + 3)


# ---- text, model, view, parametric and material bodies ---------------------------

def text_record(v):
    for _ in range(count(v)):
        v.ints(count(v))
    v.doubles(3)
    v.ints(4)
    v.doubles(7 + 9)
    v.int()
    v.text()


def text(v):
    v.int()
    text_record(v)


def design(v):
    v.int()
    v.text()
    v.ints(3)
    v.double()


def mask(v, bits):
    v.ints((abs(bits) + 15) // 16)


def drawing(v):
    v.int()
    v.text()
    v.int()
    v.doubles(1 + 4 + 1)
    n = v.int()
    v.ints(max(n, 0))
    for _ in range(2):
        bits = v.int()
        if bits > 0:
            mask(v, bits)
    v.ints(2)


def view(v):
    form = v.int()
    v.text()
    v.ints(2)
    v.doubles(10 + 9)
    mask(v, v.int())
    bits = v.int()
    if bits > 0:
        mask(v, bits)
    if form >= 2:
        v.int()
        v.doubles(3)
    if form >= 3:
        v.ints(4)
        v.double()
        v.ints(4)
        v.double()
        v.ints(3 + 3)


def espace(v):
    v.int()
    v.text()
    v.doubles(3 + 3 + 9)


def cst(v):
    v.int()
    n = count(v)
    v.int()  # tag
    for _ in range(n):
        v.doubles(3)
        v.int()  # item kind
        code = v.int()
        r = code - 100 if code >= 100 else code
        s = r - 10 if r >= 10 else r
        v.doubles(3 * ((code >= 100) + (r >= 10)) + (s > 0))


def constraint(v):
    v.ints(2)
    for _ in range(max(v.int(), 0)):
        v.ints(4)
        v.doubles(4)


def sketch(v):
    v.int()
    v.doubles(9)
    v.ints(max(v.int(), 0))
    v.ints(max(v.int(), 0))
    v.ints(2 * max(v.int(), 0))
    v.ints(max(v.int(), 0))


def expression(v):
    v.ints(2)
    v.text()
    v.doubles(3)


def view_3d(v):
    form = v.int()
    v.text()
    v.doubles(9)
    v.int()
    v.double()
    v.int()
    v.doubles(2)
    v.int()
    v.double()
    if form >= 4:
        v.doubles(4)


def material_parameter(v):
    v.ints(2)
    v.text()
    fmt = chr(v.int() & 0xFF)
    read_value = {"c": v.int, "d": v.double, "f": v.double, "i": v.int, "s": v.int,
                  "t": v.text}.get(fmt)
    n = count(v)
    for _ in range(n if read_value else 0):
        read_value()


def material(v):
    v.int()
    v.text()
    v.text()
    v.int()
    for _ in range(2):
        for _ in range(max(v.int(), 0)):
            material_parameter(v)


# ---- annotation bodies -------------------------------------------------------------

def optional(v, record):
    if v.int() == 1:
        record(v)


def listed(v, record):
    for _ in range(max(v.int(), 0)):
        record(v)
# ---- primitive solids ------------------------------------------------------------

def pairs(v, n):
    for _ in range(n):
        v.double()
        v.text()


def int_list(v):
    v.ints(max(v.int(), 0))


def value_format(v):
    v.ints(4 + 4)  # four ints, four chars
    v.ints(2)
    v.text()


def frame_record(v):
    v.int()
    v.doubles(3)
    v.ints(4)
    v.double()
    int_list(v)


def score_record(v):
    v.ints(2)
    v.double()
    v.ints(2)
    v.double()
    v.int()


def stxt(v):
    v.int()
    optional(v, int_list)
    v.int()
    v.doubles(8)
    v.ints(2)
    v.text()
    v.int()
    v.double()
    optional(v, frame_record)
    optional(v, score_record)


def text_block(v):
    v.ints(2)
    listed(v, stxt)
    v.doubles(3)
    v.ints(6)
    v.doubles(1 + 9)
    v.ints(2)
    v.double()
    optional(v, frame_record)
    optional(v, score_record)


# The graphics of the annotation being walked, when they are asked for.
GRAPHICS = []
COLLECTING = [False]


def graphic(v):
    graphic_type = v.int()
    sub_type = v.int()
    if sub_type == 0:
        x0, y0, y1, x1 = v.doubles(4)  # the end point's y comes before its x
        if COLLECTING[0]:
            GRAPHICS.append("L %d %r %r %r %r" % (graphic_type, x0, y0, x1, y1))
    elif sub_type == 1:
        values = v.doubles(5)
        if COLLECTING[0]:
            GRAPHICS.append("C %d %s" % (graphic_type, " ".join(repr(x) for x in values)))
    elif 2 <= sub_type <= 4:
        v.int()
    v.int()  # visible
    v.ints(3)
    v.double()
    int_list(v)


def symbol(v):
    v.ints(4 + 1)
    v.doubles(3)
    v.ints(5)
    v.doubles(3)
    int_list(v)


def dimension2(v):
    form = v.int()
    v.ints(2)
    dual = False
    if v.int() == 1:
        v.ints(3)
        optional(v, value_format)
        if v.int() == 1:
            dual = True
            value_format(v)
        v.ints(3)
        v.double()
    v.int()
    nvals = v.int()
    if form > 7:
        v.double()
    v.doubles(max(nvals, 0) * (5 if dual else 3))
    listed(v, text_block)
    v.doubles(2)
    v.int()
    COLLECTING[0] = True
    try:
        listed(v, graphic)
    finally:
        COLLECTING[0] = False
    listed(v, symbol)
    listed(v, lambda w: w.ints(4))


def dimension(v):
    v.ints(3)
    v.int()
    v.ints(4)
    v.ints(2)
    v.ints(3)
    v.text()
    v.int()
    v.text()
    v.text()
    v.ints(2)
    v.doubles(2)
    v.int()
    nvals = count(v)
    v.double()
    v.doubles(3 * nvals)
    for _ in range(20 * nvals + 10):
        if v.int() != 0:
            text_record(v)
    v.doubles(2)
    v.int()
    for doubles in (4, 4, 5):
        for _ in range(count(v)):
            v.ints(3)
            v.doubles(doubles)
    v.ints(4 * count(v))


def xhatch(v):
    v.ints(3)
    int_list(v)
    listed(v, graphic)
    int_list(v)
    v.doubles(3)
    listed(v, lambda w: w.doubles(4))
def feature_info(v):
    v.int()  # code
    int_list(v)
    n = max(v.int(), 0)
    v.ints(2 * n)
    v.doubles(9)
    int_list(v)
    int_list(v)
    return n


def contour(v):
    for _ in range(max(v.int(), 0)):  # contour solids
        for _ in range(max(v.int(), 0)):  # domains
            n = max(v.int(), 0)
            v.ints(n)
            v.doubles(n)
            for _ in range(n):
                v.text()
        v.int()  # code
    v.doubles(9)


def thickness(v):
    n = feature_info(v)
    v.doubles(n)
    for _ in range(n):
        v.text()


def fillet_edge(v):
    v.ints(3)
    pairs(v, 2)
    for _ in range(max(v.int(), 0)):
        pairs(v, 1)
        v.double()
        v.int()
        v.double()


def psol(v):
    form = v.int()
    sub = v.int()
    if sub in (14, 15):
        v.int()
        return
    if sub == 10:
        v.doubles(13)
        return
    if sub == 31:
        thickness(v)
        return
    if not 1 <= sub <= 30:
        raise WalkError("primitive sub-type %d" % sub)
    feature_info(v)
    if sub in (1, 3, 4, 5):
        v.doubles(6)
        pairs(v, 3)
    elif sub == 2:
        v.doubles(15)
        for _ in range(3):
            v.text()
        pairs(v, 1)
    elif sub == 6:
        contour(v)
        v.doubles(6)
        pairs(v, 4)
    elif sub == 7:
        int_list(v)
        pairs(v, 2)
        v.double()
    elif sub == 8:
        contour(v)
        v.doubles(3)
        v.int()
        pairs(v, 2)
        v.doubles(18)
        pairs(v, 3)
        v.int()
    elif sub == 9:
        int_list(v)
        v.doubles(12)
    elif sub in (11, 22):
        v.int()
    elif sub == 12:
        v.int()
        if form < 8:
            v.doubles(2)
        else:
            pairs(v, 2)
    elif sub == 13:
        v.int()
        v.doubles(12)
    elif sub in (16, 17):
        v.int()
        pairs(v, 3)
        v.int()
        pairs(v, 3 if form < 8 and sub == 16 else 4)
    elif sub in (18, 25):
        v.int()
        pairs(v, 3)
    elif sub == 19:
        v.int()
        pairs(v, 7)
    elif sub == 20:
        pairs(v, 3)
    elif sub == 21:
        v.int()
        pairs(v, 5)
    elif sub in (23, 24):
        pairs(v, 1)
    elif sub == 26:
        pairs(v, 2)
        for _ in range(max(v.int(), 0)):
            thickness(v)
    elif sub == 27:
        contour(v)
        pairs(v, 3)
        int_list(v)
        v.ints(2)
    elif sub == 28:
        v.int()
        for _ in range(3):
            v.int()
            v.text()
        pairs(v, 4)
    elif sub == 29:
        v.int()
        v.int()
        v.text()
        pairs(v, 1)
        v.doubles(12)
    elif sub == 30:
        v.ints(5)
        v.double()
        for _ in range(max(v.int(), 0)):
            fillet_edge(v)


BODIES = {
    1: point, 2: conic, 3: string, 4: text, 6: pcurve, 7: psurface, 8: tcylinder,
    9: srevolution, 10: rsurface, 13: design, 14: drawing, 15: view, 16: espace,
    22: doubles_after_form(13), 23: vertex, 24: edge, 25: face, 26: brep, 27: brep, 28: fsol,
    29: psol, 30: csol, 31: doubles_after_form(10), 32: doubles_after_form(11),
    33: doubles_after_form(10), 34: doubles_after_form(11), 35: detail, 36: ditto, 39: cst,
    40: constraint, 41: sketch, 42: expression, 44: comp_crv, 45: detail, 46: view_3d,
    47: fsol2, 48: material, 11: dimension, 37: dimension2, 38: xhatch,
}


def walk(data):
    v = TextValues(data)
    v.int()  # version
    n = count(v)
    v.double()  # unit factor
    types = []
    graphics = []
    for i in range(n):
        if v.marker() != i:
            raise WalkError("entity %d out of order" % i)
        entity_type = frame(v)
        if entity_type != 0:
            body = BODIES.get(entity_type)
            if not body:
                raise WalkError("entity %d of type %d" % (i, entity_type))
            del GRAPHICS[:]
            body(v)
            if entity_type == 37:
                graphics.append("A %d" % i)
                graphics.extend(GRAPHICS)
        types.append(entity_type)
    return types, graphics


def main(argv):
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--graphics"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        types, graphics = walk(data)
    except (WalkError, ValueError, IndexError) as error:
        sys.stderr.write("gco_walk: %s: %s\n" % (argv[1], error))
        return 1
    with open(argv[2], "w") as out:
        if len(argv) == 4:
            out.write("".join(line + "\n" for line in graphics))
            return 0
        out.write("count %d\n" % len(types))
        for i, entity_type in enumerate(types):
            out.write("%d %d\n" % (i, entity_type))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
