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

#include <zlib.h>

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
  std::string write(kvfAssembly *a, const std::string &name, int version, bool ascii) {
    kvfAssemblySetShapeFileName(a, (name + ".???").c_str());
    uint32_t outputs = file->outputFlags;
    file->outputFlags = ascii ? outputs | KVF_OUTPUT_ASCII_OL : outputs & ~KVF_OUTPUT_ASCII_OL;
    int written = kvfOlShapeWrite(file, a, version);
    file->outputFlags = outputs;
    return written == 0 ? path("out/" + name + ".ol") : "";
  }

  static std::string bytes(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static std::string canonical(const std::string &p) {
    kfutest::RunResult back = kfutest::run(
        {"/usr/bin/python3", std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_reader.py",
         "--canonical", p});
    return back.status == 0 ? back.output : "<read failed> " + back.output;
  }
};

// A binary OL file byte by byte (little-endian), its sections plain or gzip.
struct OlBytes {
  std::string data;

  template <typename T>
  OlBytes &put(T v) {
    data.append(reinterpret_cast<const char *>(&v), sizeof v);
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
struct OlFileBuilder {
  std::string magic = "KSN-OL09";
  char order = 'L';
  bool gzip = false;
  std::vector<std::pair<int, std::string>> sections; // number, the section's elements

  static std::string gzipped(const std::string &plain) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, plain.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

  std::string build(bool versionRecord = true) const {
    OlBytes f;
    f.raw(magic).raw(std::string("B") + order);
    size_t n = sections.size();
    OlBytes header;
    header.tag(KVF_OL_HEADER, 8 * n + 12).i32(static_cast<int64_t>(n) + 1);
    size_t directory = f.size() + 12;
    for (size_t i = 0; i < n; ++i) header.i32(0).i32(0);
    header.i32(0xFFFFFF).i32(0);
    if (versionRecord) header.tag(KVF_OL_VERSION, 3, true).u8(3).u8(9).u8(2).end();
    f.raw(header.data);
    std::vector<int64_t> offsets;
    for (const auto &s : sections) {
      OlBytes body;
      body.tag(KVF_OL_SECTION, 4, true).i32(s.first).raw(s.second).end();
      offsets.push_back(static_cast<int64_t>(f.size()));
      f.raw(gzip ? gzipped(body.data) : body.data);
    }
    for (size_t i = 0; i < n; ++i) {
      int32_t word = sections[i].first | (gzip ? static_cast<int32_t>(KVF_OL_CONTAINER) : 0);
      int32_t offset = static_cast<int32_t>(offsets[i]);
      std::memcpy(&f.data[directory + 8 * i], &word, 4);
      std::memcpy(&f.data[directory + 8 * i + 4], &offset, 4);
    }
    int32_t total = static_cast<int32_t>(f.size());
    std::memcpy(&f.data[directory + 8 * n + 4], &total, 4);
    return f.data;
  }
};
