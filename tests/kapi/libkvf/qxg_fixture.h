// Shared fixture of the polygon file tests: the OL fixture's part, with
// builders of face, body and edge meshes straight in the part's mesh group,
// the written file's bytes and decompressed section, and the independent
// reader (tests/kapi/libkvf/qxg_reader.py) run on it.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <zlib.h>

#include "kvf_qxg.h"
#include "ol_fixture.h"

// Bytes as lower-case hexadecimal pairs, each followed by a space.
inline std::string hex(const std::string &bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

class QxgTest : public OlTest {
 protected:
  std::string qxgPath() { return path("out/part.qxg"); }

  kotGroup *group() { return node->shape->meshGroup; }

  // A face (on a plane when `surface`) with one full-detail object of the
  // format, the current appearance set on it.
  kotObject *faceObject(kglFace **made = nullptr, bool surface = false, int format = 0,
                        kglLoop *loops = nullptr) {
    kglSurface *plane = nullptr;
    if (surface) {
      const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, n[3] = {0, 0, 1};
      plane = kglSurfaceCreatePlane(o, x, y, n);
    }
    kglFace *face = kvfAssemblyCreateFace(file, node, plane, loops);
    if (made) *made = face;
    file->vertexFormatKey = static_cast<uint8_t>(format);
    kotObject *o = kvfAssemblyAddFaceMeshObject(file, node, face, 0, -1);
    file->vertexFormatKey = 0;
    return o;
  }

  // An edge with a one-object mesh of the polyline runs (vertex chains).
  kglEdge *meshEdge(const std::vector<std::vector<kotVertex *>> &runs, double x0 = 0) {
    kglEdge *edge = lineEdge(x0, x0 + 1);
    edge->mesh = kotLodGroupCreate();
    kotGroupAddLodGroup(group(), edge->mesh);
    kotLod *lod = kotLodCreate();
    lod->nearValue = 0;
    kotLodGroupAppendLod(edge->mesh, lod);
    kotObject *o = kotObjectCreate();
    kotLodAddObject(lod, o);
    for (auto run : runs)
      kotObjectAddPolyline(group(), o, static_cast<int>(run.size()), run.data());
    return edge;
  }

  int writeQxg() { return kvfQxgShapeWrite(file, node); }

  // The section decompressed (after the 25-byte header), or "" when not one
  // gzip stream.
  std::string section() {
    std::string bytes = read(qxgPath());
    if (bytes.size() < 25) return "";
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK) return "";
    std::string out;
    char buffer[65536];
    z.next_in = reinterpret_cast<Bytef *>(bytes.data() + 25);
    z.avail_in = static_cast<uInt>(bytes.size() - 25);
    int r;
    do {
      z.next_out = reinterpret_cast<Bytef *>(buffer);
      z.avail_out = sizeof buffer;
      r = inflate(&z, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (r == Z_OK);
    inflateEnd(&z);
    return r == Z_STREAM_END ? out : "";
  }

  // The reader's dump (or --summary) of a file, or why it failed.
  static std::string decode(const std::string &path, const char *mode = nullptr) {
    std::vector<std::string> words = {
        "/usr/bin/python3", std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/qxg_reader.py"};
    if (mode) words.push_back(mode);
    words.push_back(path);
    kfutest::RunResult r = kfutest::run(words);
    return r.status == 0 ? r.output : "<read failed> " + r.output;
  }

  std::string writeAndDecode(const char *mode = nullptr) {
    int r = writeQxg();
    if (r != 1) return "<write failed " + std::to_string(r) + "> " + kpgErrorGetLastMessage();
    return decode(qxgPath(), mode);
  }

  static bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
  }

  // Appearance with a material of the given ambient and diffuse grey values
  // (the other fields at the defaults), appended to the part's file.
  kappAppearance *appearance(const char *name, float ambient, float diffuse) {
    kappMaterial *m = kappMaterialCreate();
    for (int i = 0; i < 3; ++i) m->ambient[i] = ambient, m->diffuse[i] = diffuse;
    for (float &s : m->specular) s = 0.8f;
    m->shininess = 32;
    m->opacity = 1;
    kappFileAppendMaterial(file->appearances, m);
    kappAppearance *a = kappAppearanceCreate();
    kappAppearanceSetName(a, name);
    a->material = m;
    kappFileAppendAppearance(file->appearances, a);
    return a;
  }
};
