#!/usr/bin/env python3
"""Reads a structure file (.qxs) from its layout alone and prints it as text.

Written independently of the kit's writer: the binary form is taken apart
byte by byte (magic, header, section index, one gzip member per section
through Python's zlib, record headers, varints, string codes and the string
table); the XML form goes through Python's own XML parser.

    qxs_reader.py FILE          full dump of a binary file: index, symbols,
                                record flags, "@" before strings that refer
                                to a symbol
    qxs_reader.py --plain FILE  the records as both forms carry them, every
                                value in its XML text: the binary and the XML
                                file of one model give the same plain dump

Any fault of the layout is an error (exit status 1, message on stderr).
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree
import zlib


class LayoutError(Exception):
    pass


TAGS = {
    0x01: "section_symbols", 0x02: "section_structure", 0x03: "section_properties",
    0x20: "component", 0x21: "component_instance", 0x22: "component_proxy",
    0x23: "shape_source", 0x24: "drawing_source", 0x25: "document_source",
    0x26: "image_source", 0x27: "data_source", 0x28: "ole_source",
    0x2a: "property_component_ref", 0x2b: "property", 0x2c: "structure_instance_ref",
    0x2d: "property_instance_ref", 0x2e: "appearance_table", 0x2f: "appearance",
    0x30: "appearance_override", 0x31: "view", 0x32: "illustration_source",
    0x33: "model_thumbnail", 0x34: "model_view_state", 0x35: "model_alternate_rep",
    0x36: "model_explode_state", 0x37: "model_section_cut", 0x38: "model_sequence",
    0x39: "ecad_source", 0x3a: "drawing_sheet", 0x3b: "illustration3d_source",
    0x3c: "instance_appearance_override", 0x3d: "illustrationschematic",
    0x40: "image_illustration_languages", 0x41: "model_layer_group", 0x42: "layer_info",
    0x43: "alternate_shape_source", 0x44: "additional_files", 0x45: "additional_file",
    0x46: "locator_list", 0x47: "locator",
}

# Attribute tables: (flag bit or None for always, name, kind) in payload order.
# Kinds: v varint, s inline string, S symbol-coded string, fN N floats, dN N
# doubles (translation and locator data print with 16 digits), o the nine
# orientation values, b an XML-only boolean, - a bit without payload or XML.
VIEWABLE = [(None, "file_name", "s"), (0x01, "name", "s"), (0x02, "type", "v"),
            (0x04, "thumbnail", "s"), (0x08, "original_name", "s")]
AUTHOR_STATE = [(0x01, None, "-"), (None, "name", "s"), (None, "file_name", "s"),
                (0x02, "index", "v"), (0x04, "id", "s"), (0x08, "default", "b")]
SCHEMAS = {
    "section_structure": [], "section_properties": [], "appearance_table": [],
    "additional_files": [], "locator_list": [],
    "component": [(None, "name", "S"), (0x01, "type", "v"), (0x02, "model_length_unit", "v"),
                  (0x04, "display_length_unit", "v"), (0x08, "model_mass_unit", "v"),
                  (0x10, "display_mass_unit", "v"), (0x40, "default_appearance_index", "v")],
    "component_proxy": [(None, "name", "S"), (None, "file_name", "s"),
                        (0x02, "map_file_name", "s"), (0x04, "hnt_info", "s")],
    "shape_source": [(None, "file_name", "s"), (0x01, "bbox", "f6"), (0x02, "index", "v")],
    "alternate_shape_source": [(None, "id", "s"), (None, "file_name", "s"),
                               (0x01, "bbox", "f6")],
    "model_thumbnail": [(None, "file_name", "s"), (0x01, "index", "v")],
    "document_source": VIEWABLE, "image_source": VIEWABLE, "data_source": VIEWABLE,
    "ole_source": VIEWABLE, "illustration_source": VIEWABLE,
    "illustration3d_source": VIEWABLE, "illustrationschematic": VIEWABLE,
    "additional_file": [(None, "file_name", "s"), (0x01, "relative_path", "s"),
                        (0x02, "alternative_name", "s")],
    "image_illustration_languages": [(None, n, "s") for n in (
        "file_source", "language_code", "language_xliff_file", "publish_name",
        "src_language_code", "src_language_xliff_file", "src_publish_name")],
    "view": [(None, "name", "s"), (0x01, "orientation", "f4")],
    "appearance": [(0x01, "base_color", "f3"), (0x02, "ambient_color", "f3"),
                   (0x04, "diffuse_color", "f3"), (0x08, "emissive_color", "f3"),
                   (0x10, "specularity", "f4"), (0x20, "opacity", "f1")],
    "appearance_override": [(None, "index", "v"), (0x01, "not_self", "b"),
                            (0x02, "not_child", "b")],
    "model_layer_group": [(None, "name", "s")],
    "layer_info": [(None, "name", "s"), (0x01, "hidden", "b")],
    "locator": [(0x01, "type", "v"), (0x02, "id", "S"), (0x04, "name", "S"),
                (0x08, "locator_data", "d9")],
    "property_component_ref": [(0x01, "index_offset", "v")],
    "property_instance_ref": [(0x01, "index_offset", "v")],
    "property": [(None, "name", "S"), (None, "value", "S"), (0x20, None, "-")],
    "model_view_state": AUTHOR_STATE, "model_alternate_rep": AUTHOR_STATE,
    "model_explode_state": AUTHOR_STATE, "model_section_cut": AUTHOR_STATE,
    "model_sequence": AUTHOR_STATE,
}
INSTANCE_HEAD = [(None, "index", "v"), (0x01, "relation", "v"), (0x02, "translation", "d3"),
                 (0x04, "orientation", "o"), (0x08, "id", "s"), (0x10, "name", "s"),
                 (0x20, "hide_self", "b"), (0x40, "hide_child", "b"), (0x80, "phantom", "b"),
                 (0x100, "transparency_override", "f1")]
DRAWING = [(None, "file_name", "s"), (0x01, "name", "s"), (0x02, "type", "v"),
           (0x04, None, "-"), (0x08, None, "-")]
ECAD = [(None, "file_name", "s"), (0x01, "name", "s"), (0x02, "type", "v"),
        (0x04, "ecad_type", "v")]
SIXTEEN_DIGITS = ("translation", "locator_data")


class Bytes:
    """Bytes read front to back; running past the end is a layout error."""

    def __init__(self, data, what):
        self.data, self.pos, self.what = data, 0, what

    def take(self, n):
        if self.pos + n > len(self.data):
            raise LayoutError("%s runs past its end" % self.what)
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def varint(self):
        value, shift = 0, 0
        while True:
            byte = self.take(1)[0]
            value |= (byte & 0x7F) << shift
            if not byte & 0x80:
                return value
            shift += 7
            if shift > 63:
                raise LayoutError("varint longer than 64 bits")


class Payload(Bytes):
    """The attribute bytes of one record."""

    def __init__(self, data, symbols, doubles):
        Bytes.__init__(self, data, "record payload")
        self.symbols, self.doubles = symbols, doubles

    def string(self, symbol_coded):
        code = self.varint()
        if code == 0:
            return "", False
        if code & 1:
            if not symbol_coded:
                raise LayoutError("symbol code %d in an inline-only string" % code)
            index = (code - 1) // 2
            if index >= len(self.symbols):
                raise LayoutError("symbol %d of %d" % (index, len(self.symbols)))
            return self.symbols[index], True
        return decode(self.take(code // 2)), False

    def numbers(self, fmt, n):
        size = struct.calcsize("<" + fmt)
        return list(struct.unpack("<%d%s" % (n, fmt), self.take(size * n)))


def decode(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as error:
        raise LayoutError("string is not UTF-8: %r" % raw) from error


def number_text(name, kind, values):
    if kind.startswith("d") and name in SIXTEEN_DIGITS:
        return ",".join("%.16g" % v for v in values)
    return ",".join("%.8g" % v for v in values)


class Record:
    def __init__(self, tag, flags, children):
        self.tag, self.flags, self.has_children = tag, flags, children
        self.attributes = []  # (name, text, refers to a symbol)
        self.children = []


def read_field(payload, record, name, kind):
    if kind == "-":
        return
    if kind == "b":
        record.attributes.append((name, "true", False))
    elif kind == "v":
        record.attributes.append((name, str(payload.varint()), False))
    elif kind in ("s", "S"):
        text, symbol = payload.string(kind == "S")
        record.attributes.append((name, text, symbol))
    elif kind == "o":
        values = payload.numbers("d" if payload.doubles else "f", 9)
        record.attributes.append((name, number_text(name, "f", values), False))
    else:
        values = payload.numbers(kind[0], int(kind[1:]))
        record.attributes.append((name, number_text(name, kind, values), False))


def read_table(payload, record, table):
    for bit, name, kind in table:
        if bit is None or record.flags & bit:
            read_field(payload, record, name, kind)


def read_drawing_sheet(payload, record):
    if record.flags & 0x01:
        paper = payload.varint()
        record.attributes.append(("paper_type", str(paper), False))
        if paper == 1:
            record.attributes.append(("paper_unit", str(payload.varint()), False))
            read_field(payload, record, "paper_size", "f2")
    if record.flags & 0x02:
        read_field(payload, record, "type", "v")
    if record.flags & 0x04:
        read_field(payload, record, "name", "s")


def read_instance(payload, record):
    read_table(payload, record, INSTANCE_HEAD)
    if record.flags & 0x200:
        total = payload.varint()
        faces, indices = [], []
        for _ in range(total):
            faces.append(payload.string(False)[0])
            indices.append(str(payload.varint()))
        record.attributes += [("face_appearance_overrides", str(total), False),
                              ("face_id", ",".join(faces), False),
                              ("appearance_index", ",".join(indices), False)]


def read_override(payload, record):
    read_table(payload, record, [(None, "index", "v"), (0x01, "donot_recurse", "b"),
                                 (0x02, "instance_component_path", "s")])
    if record.flags & 0x04:
        count = payload.varint()
        paths = [payload.string(False)[0] for _ in range(count)]
        record.attributes += [("count", str(count), False), ("face_id", ",".join(paths), False)]


def read_attributes(payload, record):
    tag = record.tag
    if tag == "drawing_sheet":
        read_drawing_sheet(payload, record)
    elif tag == "component_instance":
        read_instance(payload, record)
    elif tag == "instance_appearance_override":
        read_override(payload, record)
    elif tag in SCHEMAS:
        read_table(payload, record, SCHEMAS[tag])
    else:
        raise LayoutError("no writer writes a %s record" % tag)


def read_either(payload, record, first, second):
    """Drawings and ECAD sources of old viewer versions use the plain viewable
    table: whichever table fills the size exactly is the one."""
    for table in (first, second):
        payload.pos, record.attributes = 0, []
        try:
            read_table(payload, record, table)
            if payload.pos == len(payload.data):
                return
        except LayoutError:
            pass
    raise LayoutError("%s payload fits neither attribute table" % record.tag)


class Section:
    def __init__(self, data, symbols, doubles):
        self.data, self.pos, self.symbols, self.doubles = data, 0, symbols, doubles

    def fixed(self, n):
        if self.pos + n > len(self.data):
            raise LayoutError("record header runs past the end of the section")
        value = int.from_bytes(self.data[self.pos:self.pos + n], "little")
        self.pos += n
        return value

    def record(self):
        header = self.fixed(2)
        code, size_bytes, flag_bytes = header & 0x1FF, (header >> 9) & 7, (header >> 12) & 7
        if code not in TAGS:
            raise LayoutError("unknown tag code 0x%x at %d" % (code, self.pos - 2))
        if size_bytes > 4 or flag_bytes > 4:
            raise LayoutError("field of more than 4 bytes")
        size, flags = self.fixed(size_bytes), self.fixed(flag_bytes)
        if size_bytes and not size or flag_bytes and not flags:
            raise LayoutError("a field of value 0 takes bytes")
        if self.pos + size > len(self.data):
            raise LayoutError("record size past the end of the section")
        record = Record(TAGS[code], flags, bool(header & 0x8000))
        payload = Payload(self.data[self.pos:self.pos + size], self.symbols, self.doubles)
        self.pos += size
        if record.tag == "drawing_source":
            read_either(payload, record, DRAWING, VIEWABLE)
        elif record.tag == "ecad_source":
            read_either(payload, record, ECAD, VIEWABLE)
        else:
            read_attributes(payload, record)
        if payload.pos != size:
            raise LayoutError("%s: size %d, attributes take %d" % (record.tag, size, payload.pos))
        while record.has_children:
            if self.pos + 2 <= len(self.data) and self.data[self.pos:self.pos + 2] == b"\0\0":
                self.pos += 2
                break
            record.children.append(self.record())
        return record


def read_symbols(data):
    section = Section(data, [], False)
    header = section.fixed(2)
    if header & 0x1FF != 0x01 or header & 0x8000:
        raise LayoutError("symbols section does not start with its record")
    size = section.fixed((header >> 9) & 7)
    section.fixed((header >> 12) & 7)
    payload = Payload(data[section.pos:], [], False)
    count = payload.varint()
    symbols = [decode(payload.take(payload.varint())) for _ in range(count)]
    if payload.pos != size or section.pos + size != len(data):
        raise LayoutError("symbols section size %d, content %d" % (size, payload.pos))
    if any(len(s.encode("utf-8")) < 3 for s in symbols) or len(set(symbols)) != len(symbols):
        raise LayoutError("symbol shorter than 3 bytes or repeated")
    return symbols


def inflate(member):
    inflater = zlib.decompressobj(31)
    data = inflater.decompress(member)
    if not inflater.eof or inflater.unused_data:
        raise LayoutError("section is not exactly one gzip member")
    return data


def read_binary(data):
    reader = Bytes(data, "header and index")
    magic = reader.take(10).decode("ascii", "replace")
    if not magic.startswith("QX-QXS") or magic[6:] not in ("0202", "0301", "0302", "0303",
                                                           "0304", "0305"):
        raise LayoutError("bad magic %r" % magic)
    first, count, reserved = struct.unpack("<IHH", reader.take(8))
    if reserved:
        raise LayoutError("reserved header field is %d" % reserved)
    index = []
    for _ in range(count):
        kind, flag = reader.take(1)[0], reader.take(1)[0]
        name = decode(reader.take(reader.varint()))
        (length,) = struct.unpack("<I", reader.take(4))
        index.append((kind, flag, name, length))
    if reader.pos != first:
        raise LayoutError("first section at %d, index ends at %d" % (first, reader.pos))
    kinds = [entry[0] for entry in index]
    expected = ([1] if kinds[:1] == [1] else []) + [2] + [3] * (len(kinds) - kinds.count(1) - 1)
    if kinds != expected:
        raise LayoutError("section order %s" % kinds)
    doubles = magic[6:] >= "0301"
    symbols, sections, start = [], [], first
    for kind, flag, name, length in index:
        if flag != 1:
            raise LayoutError("section flag %d" % flag)
        content = inflate(data[start:start + length])
        start += length
        if kind == 1:
            symbols = read_symbols(content)
            continue
        section = Section(content, symbols, doubles)
        record = section.record()
        if section.pos != len(content):
            raise LayoutError("bytes after the section record")
        if record.tag != ("section_structure" if kind == 2 else "section_properties"):
            raise LayoutError("section of type %d holds %s" % (kind, record.tag))
        sections.append(record)
    if start != len(data):
        raise LayoutError("sections end at %d, file at %d" % (start, len(data)))
    return magic, index, symbols, sections


def read_xml(data):
    root = ElementTree.fromstring(data)
    if root.tag != "QX_FILE" or root.get("type") != "QXS":
        raise LayoutError("root element %s" % root.tag)
    children = list(root)
    if not children or children[0].tag != "section_index":
        raise LayoutError("no section index")
    index = [(int(e.get("type")), e.get("description", "")) for e in children[0]]
    if len(index) != len(children) - 1:
        raise LayoutError("%d index entries, %d sections" % (len(index), len(children) - 1))

    def convert(element):
        record = Record(element.tag, 0, len(element) > 0)
        record.attributes = [(k, v, False) for k, v in element.attrib.items()]
        record.children = [convert(child) for child in element]
        return record

    return root.get("version"), index, [convert(e) for e in children[1:]]


def dump(record, out, full, depth=0):
    words = ["  " * depth + record.tag]
    if full:
        words.append("flags=0x%x" % record.flags)
    for name, text, symbol in record.attributes:
        words.append('%s=%s"%s"' % (name, "@" if symbol and full else "", text))
    out.append(" ".join(words))
    for child in record.children:
        dump(child, out, full, depth + 1)


def main(argv):
    full = True
    if argv[1:2] == ["--plain"]:
        full, argv = False, argv[1:]
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        data = f.read()
    out = []
    try:
        if data.startswith(b"QX-QXS"):
            magic, index, symbols, sections = read_binary(data)
            out.append("version " + magic[6:])
            for kind, flag, name, _ in index:
                if full:
                    out.append('section %d flag=%d name="%s"' % (kind, flag, name))
                elif kind != 1:
                    out.append('section %d "%s"' % (kind, name))
            if full:
                out.append("symbols " + " ".join('"%s"' % s for s in symbols))
        elif full:
            raise LayoutError("only the binary form has a full dump")
        else:
            version, index, sections = read_xml(data)
            out.append("version " + version)
            out += ['section %d "%s"' % entry for entry in index]
        for record in sections:
            dump(record, out, full)
    except (LayoutError, ElementTree.ParseError, ValueError) as error:
        sys.stderr.write("%s: %s\n" % (argv[1], error))
        return 1
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
