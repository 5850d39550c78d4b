// Shared fixture of the OL geometry file tests: an output-file object with one
// library part whose shape the tests build through the assembly adders and
// the geometry records, the written file's path, and the independent reader
// (tests/kapi/libkvf/ol_reader.py) run on it.
#pragma once

#include <cstring>
#include <string>

#include "ikgl.h"
#include "kapi/libkfu/kfu_testutil.h"
#include "kapp.h"
#include "kot.h"
#include "kvf_fixture.h"
#include "kvf_ol.h"

class OlTest : public KvfTest {
 protected:
  kvfFile *file = nullptr;
  kvfAssembly *node = nullptr;

  void open(const std::vector<std::string> &keys = {}) {
    recipe(keys);
    openPart();
  }

  // An output-file object from the recipe as written, with the part.
  void openPart() {
    file = make();
    ASSERT_NE(file, nullptr);
    node = kvfAssemblyCreate();
    kvfAssemblySetName(node, "part");
    kvfFileAddLibrary(file, node);
    kvfAssemblySetShapeFileName(node, "part.???");
    kvfAssemblyCreateShape(node);
  }

  std::string olPath() { return path("out/part.ol"); }

  static kfutest::RunResult readOl(const std::string &file, bool counts = false) {
    std::vector<std::string> words = {
        "/usr/bin/python3", std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_reader.py"};
    if (counts) words.push_back("--counts");
    words.push_back(file);
    return kfutest::run(words);
  }

  kotVertex *vertex(float x, float y, float z, int format = 0, const float *normal = nullptr,
                    const float *colour = nullptr) {
    float p[3] = {x, y, z};
    return kvfAssemblyAddVertex(file, node, format, p, normal, colour, nullptr);
  }

  // A floating markup of the type with the text at (1, 0, 0), added to the part.
  kglMarkup *floating(uint32_t type, const char *text) {
    kglMarkup *m = kglMarkupCreate();
    m->flags = (m->flags & ~0xFFu) | type;
    kglMarkupSetText(m, text);
    m->point[0] = 1;
    kvfAssemblyAddMarkup(file, node, m);
    return m;
  }

  // A triangle in its own object of the markup's level with the key.
  void triangleIn(kglMarkup *m, uint8_t key, float z) {
    kotGroup *group = node->shape->meshGroup;
    kotObject *o = kotLodGetObject(kglMarkupFindLod(m, key, 1), nullptr, 0);
    float p[3][3] = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
    kotVertex *v[3];
    for (int i = 0; i < 3; ++i) v[i] = kotGroupAddVertex(group, 0, p[i], nullptr, nullptr, nullptr);
    ASSERT_NE(kotObjectAddTriangle(group, o, v[0], v[1], v[2]), nullptr);
  }

  static kglEdge *lineEdge(double x0, double x1) {
    double p[3] = {x0, 0, 0}, d[3] = {x1 - x0, 0, 0};
    return kglEdgeCreate(kglCurveCreateLine(p, d));
  }

  // Writes the file and gives the reader's dump of it, or why not.
  std::string writeAndRead(int (*writer)(kvfFile *, kvfAssembly *) = kvfOlV9ShapeWrite) {
    if (writer(file, node) != 0) return std::string("<write failed> ") + kpgErrorGetLastMessage();
    kfutest::RunResult back = readOl(olPath());
    return back.status == 0 ? back.output : "<read failed> " + back.output;
  }

  // The dump from the first line that starts with `from`.
  static std::string after(const std::string &dump, const std::string &from) {
    size_t at = dump.find(from);
    return at == std::string::npos ? "<no " + from + ">\n" + dump : dump.substr(at);
  }
};
