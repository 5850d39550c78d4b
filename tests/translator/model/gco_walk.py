#!/usr/bin/env python3
"""A second reading of the text entity file, written from its format alone.

Usage: gco_walk.py <entity file> <output>

Walks the header, every entity record frame and every body of the types it
knows, and writes "count N" and one line "<id> <type>" per entity. It shares
no code with the C++ reader; a test compares the two. Exits 1 (after a line
on standard error) on a file it cannot walk.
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


BODIES = {
    1: point, 2: conic, 3: string, 6: pcurve, 7: psurface, 8: tcylinder, 9: srevolution,
    10: rsurface, 22: doubles_after_form(13), 31: doubles_after_form(10),
    32: doubles_after_form(11), 33: doubles_after_form(10), 34: doubles_after_form(11),
    44: comp_crv,
}


def walk(data):
    v = TextValues(data)
    v.int()  # version
    n = count(v)
    v.double()  # unit factor
    types = []
    for i in range(n):
        if v.marker() != i:
            raise WalkError("entity %d out of order" % i)
        entity_type = frame(v)
        if entity_type != 0:
            body = BODIES.get(entity_type)
            if not body:
                raise WalkError("entity %d of type %d" % (i, entity_type))
            body(v)
        types.append(entity_type)
    return types


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    try:
        types = walk(data)
    except (WalkError, ValueError, IndexError) as error:
        sys.stderr.write("gco_walk: %s: %s\n" % (argv[1], error))
        return 1
    with open(argv[2], "w") as out:
        out.write("count %d\n" % len(types))
        for i, entity_type in enumerate(types):
            out.write("%d %d\n" % (i, entity_type))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
