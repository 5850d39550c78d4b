// Shared fixture of the OL reader tests: the OL writer's fixture part, files
// read back into fresh assemblies through the shape loader and written again
// from them, their bytes and the independent reader's canonical dump; and a
// builder of binary OL files byte by byte for the frame's own cases.
#pragma once

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kvf_olread.h"
#include "ol_fixture.h"

class OlReadTest : public OlTest {
 protected:
  std::vector<kvfAssembly *> loaded;

  // What a reader of everything asks for.
  static constexpr uint32_t READ_ALL = KVF_OUTPUT_ANALYTICAL | KVF_OUTPUT_TESSELLATION |
                                       KVF_OUTPUT_WIREFRAME | KOL6_OUTPUT_CURVES |
                                       KVF_OUTPUT_MASS_PROPS;

  void TearDown() override {
    for (kvfAssembly *a : loaded) kvfAssemblyFree(a);
    loaded.clear();
    OlTest::TearDown();
  }

  // A new assembly that a file is read into; null when the load failed.
  kvfAssembly *load(const std::string &path) {
    kvfAssembly *a = kvfAssemblyCreate();
    loaded.push_back(a);
    kvfAssemblySetName(a, "back");
    return kvfShapeFileLoad(file, a, path.c_str()) == 1 ? a : nullptr;
  }

  // Writes an assembly's shape as out/<name>.ol in a version (writer ids 1
  // to 6) and form; the path, or "" when the write failed.
  std::string writeShape(kvfAssembly *a, const std::string &name, int version, bool ascii) {
    kvfAssemblySetShapeFileName(a, (name + ".???").c_str());
    uint32_t outputs = file->outputFlags;
    file->outputFlags = ascii ? outputs | KVF_OUTPUT_ASCII_OL : outputs & ~KVF_OUTPUT_ASCII_OL;
    int written = kvfOlShapeWrite(file, a, version);
    file->outputFlags = outputs;
    return written == 0 ? path("out/" + name + ".ol") : "";
  }

  static std::string bytes(const std::string &p) { return read(p); }

  // A file read with a requested version straight through the reader: the
  // assembly (null when the read failed); the result in *result.
  kvfAssembly *readAs(const std::string &p, int version, int *result = nullptr) {
    kvfAssembly *a = kvfAssemblyCreate();
    loaded.push_back(a);
    int r = kol6ShapeReadFile(file, a, p.c_str(), version);
    if (result) *result = r;
    return r == 0 ? a : nullptr;
  }

  // The faces of a shape's first shell, in list order.
  static std::vector<kglFace *> faces(const kvfAssembly *a) {
    std::vector<kglFace *> out;
    if (!a || !a->shape || !a->shape->bodies || !a->shape->bodies->regions) return out;
    for (kglShell *s = a->shape->bodies->regions->shells; s; s = s->next)
      for (kglFace *f = s->faces; f; f = f->next) out.push_back(f);
    return out;
  }

  static std::string canonical(const std::string &p) {
    kfutest::RunResult back = kfutest::run(
        {"/usr/bin/python3", std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_reader.py",
         "--canonical", p});
    return back.status == 0 ? back.output : "<read failed> " + back.output;
  }
};

// A binary OL file byte by byte (little-endian unless big), its sections
// plain or gzip.
struct OlBytes {
  std::string data;
  bool big = false;

  template <typename T>
  OlBytes &put(T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    if (big)
      for (size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
    data.append(b, sizeof v);
    return *this;
  }
  OlBytes &u8(int v) { return put(static_cast<uint8_t>(v)); }
  OlBytes &u16(int v) { return put(static_cast<uint16_t>(v)); }
  OlBytes &i32(int64_t v) { return put(static_cast<int32_t>(v)); }
  OlBytes &f32(double v) { return put(static_cast<float>(v)); }
  OlBytes &f64(double v) { return put(v); }
  // A tag: the writer's id, the children bit and the byte count of its values.
  OlBytes &tag(int id, int64_t size, bool children = false) {
    put(static_cast<uint32_t>(id) | (children ? KVF_OL_CONTAINER : 0u));
    return put(static_cast<uint32_t>(size));
  }
  OlBytes &end() { return tag(0, 0); }
  OlBytes &text(const std::string &s) {
    i32(static_cast<int64_t>(s.size()) + 1);
    data += s;
    data += '\0';
    return *this;
  }
  OlBytes &raw(const std::string &s) {
    data += s;
    return *this;
  }
  size_t size() const { return data.size(); }
};

// A whole binary file: magic, form bytes, header with its directory, then
// each section (its "section" record and children, ended) plain or gzip.
// Sections hold elements made with bytes(), in the file's byte order.
struct OlFileBuilder {
  std::string magic = "KSN-OL09";
  char order = 'L';
  bool gzip = false;
  std::vector<std::pair<int, std::string>> sections; // number, the section's elements
  // Directory entries ahead of the sections' own: a word and where it points,
  // as a distance from the first section's start.
  std::vector<std::pair<int32_t, int32_t>> leading;

  OlBytes bytes() const {
    OlBytes b;
    b.big = order == 'B';
    return b;
  }
  OlFileBuilder &section(int number, const OlBytes &elements) {
    sections.push_back({number, elements.data});
    return *this;
  }

  static std::string gzipped(const std::string &plain) { return kfutest::gzipOf(plain); }

  std::string build(bool versionRecord = true) const {
    OlBytes f = bytes();
    f.raw(magic).raw(std::string("B") + order);
    size_t n = sections.size(), m = leading.size();
    OlBytes header = bytes();
    header.tag(KVF_OL_HEADER, 8 * (n + m) + 12).i32(static_cast<int64_t>(n + m) + 1);
    size_t directory = f.size() + 12 + 8 * m;
    for (size_t i = 0; i < n + m; ++i) header.i32(0).i32(0);
    header.i32(0xFFFFFF).i32(0);
    if (versionRecord) header.tag(KVF_OL_VERSION, 3, true).u8(3).u8(9).u8(2).end();
    f.raw(header.data);
    std::vector<int64_t> offsets;
    for (const auto &s : sections) {
      OlBytes body = bytes();
      body.tag(KVF_OL_SECTION, 4, true).i32(s.first).raw(s.second).end();
      offsets.push_back(static_cast<int64_t>(f.size()));
      f.raw(gzip ? gzipped(body.data) : body.data);
    }
    for (size_t i = 0; i < n; ++i) {
      put(&f, directory + 8 * i,
          sections[i].first | (gzip ? static_cast<int32_t>(KVF_OL_CONTAINER) : 0));
      put(&f, directory + 8 * i + 4, static_cast<int32_t>(offsets[i]));
    }
    put(&f, directory + 8 * n + 4, static_cast<int32_t>(f.size()));
    for (size_t i = 0; i < m; ++i) {
      put(&f, directory - 8 * (m - i), leading[i].first);
      put(&f, directory - 8 * (m - i) + 4,
          static_cast<int32_t>(offsets.empty() ? 0 : offsets[0]) + leading[i].second);
    }
    return f.data;
  }

  void put(OlBytes *f, size_t at, int32_t v) const {
    OlBytes word = bytes();
    word.i32(v);
    std::memcpy(&f->data[at], word.data.data(), 4);
  }
};

// Records of a binary part, appended to a section's bytes; containers are
// opened here and closed with end().
namespace olrec {

inline OlBytes &body(OlBytes &b, std::initializer_list<int32_t> regions, int type = 0) {
  b.tag(KVF_OL_BODY, 30 + 4 * static_cast<int64_t>(regions.size()), true).u8(type);
  for (int i = 0; i < 6; ++i) b.f32(0);
  b.u8(0).i32(static_cast<int64_t>(regions.size()));
  for (int32_t r : regions) b.i32(r);
  return b;
}

// A region with one shell (no wireframes), both open.
inline OlBytes &regionShell(OlBytes &b) {
  return b.tag(KVF_OL_REGION, 0, true).tag(KVF_OL_SHELL, 4, true).i32(0);
}

inline OlBytes &face(OlBytes &b, int32_t appearance, int32_t surface, int sense,
                     std::initializer_list<int32_t> loops = {}) {
  b.tag(KVF_OL_FACE, 13 + 4 * static_cast<int64_t>(loops.size()), true)
      .i32(appearance)
      .i32(surface)
      .u8(sense)
      .i32(static_cast<int64_t>(loops.size()));
  for (int32_t l : loops) b.i32(l);
  return b;
}

// A polyform of count vertices whose values (floats, or packed) are given.
inline OlBytes &polyform(OlBytes &b, int format, int32_t count, const OlBytes &values) {
  return b.tag(KVF_OL_POLYFORM, 5 + static_cast<int64_t>(values.size()), true)
      .u8(format)
      .i32(count)
      .raw(values.data);
}

inline OlBytes &lod(OlBytes &b) { return b.tag(KVF_OL_LOD, 10, true).f32(0).f32(-1).u8(0).u8(0); }

inline OlBytes &mesh(OlBytes &b, int32_t appearance, int format, int32_t decal = 0) {
  return b.tag(KVF_OL_MESH, 11, true).i32(decal).i32(appearance).u8(0).u8(0).u8(format);
}

inline OlBytes &indices(OlBytes &b, int tag, std::initializer_list<int32_t> list) {
  b.tag(tag, 4 * static_cast<int64_t>(list.size()));
  for (int32_t i : list) b.i32(i);
  return b;
}

inline OlBytes &floats(OlBytes &b, std::initializer_list<double> values) {
  for (double v : values) b.f32(v);
  return b;
}

} // namespace olrec

namespace olrec {

// A record of its tag and payload (children follow when it has them).
inline OlBytes &record(OlBytes &b, int tag, const OlBytes &payload, bool children = false) {
  return b.tag(tag, static_cast<int64_t>(payload.size()), children).raw(payload.data);
}

// A frame of four vectors (point, X, Y, Z) as floats.
inline OlBytes &frame(OlBytes &b, std::initializer_list<double> point = {0, 0, 0},
                      std::initializer_list<double> x = {1, 0, 0},
                      std::initializer_list<double> y = {0, 1, 0},
                      std::initializer_list<double> z = {0, 0, 1}) {
  for (auto v : {point, x, y, z}) floats(b, v);
  return b;
}

inline OlBytes &loop(OlBytes &b, int32_t outer) { return b.tag(KVF_OL_LOOP, 4, true).i32(outer); }

inline OlBytes &coedge(OlBytes &b, int32_t edge, int sense, int32_t primary, int32_t secondary) {
  return b.tag(KVF_OL_COEDGE, 13).i32(edge).u8(sense).i32(primary).i32(secondary);
}

inline OlBytes &edge(OlBytes &b, int32_t curve) {
  return b.tag(KVF_OL_EDGE, 12, true).i32(curve).f32(0).f32(1).end();
}

} // namespace olrec
