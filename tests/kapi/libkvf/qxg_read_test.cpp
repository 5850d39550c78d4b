// The binary polygon file reader: files built here tag by tag for the
// encodings and the checks (wrapping sums and indices, list and table
// limits, out-of-range references, extra information, sections), and shapes
// written by the polygon file writer read back: triangles within half a
// quantisation step, normals and colours to the encoding's precision,
// appearances, layers and edge lines.
#include <map>
#include <set>

#include "kvf_qxgread.h"
#include "qxg_fixture.h"
#include "shape_read_fixture.h"

namespace {

int widthOf(uint64_t value) {
  return value < 0x100 ? 1 : value < 0x10000 ? 2 : value < 0x1000000 ? 3 : 4;
}

// A tag with its size and flag fields as narrow as their values.
std::string tag(int id, const std::string &data = "", uint32_t flags = 0, bool sub = false) {
  int sizeBytes = data.empty() ? 0 : widthOf(data.size()), flagBytes = flags ? widthOf(flags) : 0;
  uint32_t word =
      uint32_t(id) | uint32_t(sizeBytes) << 9 | uint32_t(flagBytes) << 12 | (sub ? 0x8000u : 0u);
  return le(word, 2) + le(uint32_t(data.size()), sizeBytes) + le(flags, flagBytes) + data;
}
std::string end() { return le(0, 2); }

std::string varint(uint32_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out += static_cast<char>((v & 0x7F) | 0x80);
  return out + static_cast<char>(v);
}

// Delta-coded 0-based indices at a width.
std::string refs(std::initializer_list<uint32_t> indices, int width) {
  std::string out;
  int64_t previous = -1;
  for (uint32_t i : indices) {
    out += le(uint32_t(int64_t(i) - previous - 1), width);
    previous = i;
  }
  return out;
}

// A pool whose box makes each quantised value its coordinate: positions by
// their deltas per axis, and plain vertices.
std::string pool(const std::vector<std::array<uint32_t, 3>> &deltas, int plain = -1,
                 const std::string &lists = "") {
  std::string data = f32({0, 0, 0, 16777215, 16777215, 16777215}) + varint(uint32_t(deltas.size()));
  for (const auto &d : deltas) data += le(d[0], 3) + le(d[1], 3) + le(d[2], 3);
  if (plain >= 0) data += varint(uint32_t(plain));
  return tag(34, data, plain >= 0 ? 1 : 0, !lists.empty()) + (lists.empty() ? "" : lists + end());
}

// n positions along x (1, 2, ... as deltas of 1) with as many plain vertices.
std::string plainPool(int n) {
  return pool(std::vector<std::array<uint32_t, 3>>(size_t(n), {1, 0, 0}), n);
}

std::string body(const std::string &children, uint32_t flags = 0) {
  return tag(36, "", flags, true) + children + end();
}
std::string meshGroup(const std::string &data, uint32_t flags, const std::string &children) {
  return tag(48, data, flags, true) + children + end();
}
std::string tmesh(const std::string &primitives, const std::string &data = "", uint32_t flags = 0) {
  return tag(50, data, flags, true) + primitives + end();
}
std::string triangles(std::initializer_list<uint32_t> indices, int width = 1) {
  return tag(66, varint(uint32_t(indices.size() / 3)) + refs(indices, width));
}

std::string gzip(const std::string &bytes) { return kfutest::gzipOf(bytes); }

// A file of sections (type, tessellation content without its tag 5).
std::string qxg(const std::vector<std::pair<int, std::string>> &sections,
                const char *minor = "00") {
  std::string index, data;
  for (const auto &s : sections) {
    std::string packed = gzip(s.first == 5 ? tag(5, "", 0, true) + s.second + end() : s.second);
    index += le(uint32_t(s.first), 1) + le(1, 1) + varint(0) + le(uint32_t(packed.size()), 4);
    data += packed;
  }
  return std::string("QX-QXG01") + minor + le(uint32_t(18 + index.size()), 4) +
         le(uint32_t(sections.size()), 2) + le(0, 2) + index + data;
}
std::string qxg(const std::string &tessellation) { return qxg({{5, tessellation}}); }

} // namespace

class QxgRead : public QxgTest {
 protected:
  std::vector<kvfAssembly *> loaded;

  static std::string &messages() {
    static std::string text;
    return text;
  }
  void SetUp() override {
    QxgTest::SetUp();
    kpgMessageSetCopy([](int code, const char *text) {
      messages() += std::to_string(code) + ": " + (text ? text : "");
    });
  }
  void TearDown() override {
    for (kvfAssembly *a : loaded) kvfAssemblyFree(a);
    kpgMessageSetCopy(nullptr);
    QxgTest::TearDown();
  }

  // Reads the bytes as a file into a new assembly: the reader's result.
  int load(const std::string &bytes, kvfAssembly **out = nullptr) {
    write("in.qxg", bytes);
    return loadPath(path("in.qxg"), out);
  }
  int loadPath(const std::string &p, kvfAssembly **out = nullptr, kvfFile *into = nullptr) {
    kvfAssembly *a = kvfAssemblyCreate();
    loaded.push_back(a);
    if (out) *out = a;
    messages().clear();
    return kolQxgShapeRead(into ? into : file, a, p.c_str());
  }
  SeenMesh mesh(const std::string &bytes) {
    kvfAssembly *a;
    EXPECT_EQ(load(bytes, &a), 0) << messages();
    return seen(a->shape->meshGroup);
  }
  static Point3 at(float x) { return {x, 0, 0}; }
};

// The file frame: versions, sections and the XML form.
TEST_F(QxgRead, FileFrame) {
  open();
  std::string shape = plainPool(3) + body(meshGroup("", 0, tmesh(triangles({0, 1, 2}))));
  EXPECT_EQ(load(qxg({{5, shape}}, "01")), 0) << messages();
  EXPECT_TRUE(has(messages(), "Minor version of QXG file")) << messages();
  EXPECT_EQ(load(qxg({{5, shape}, {5, shape}, {5, shape}})), 0) << messages();
  EXPECT_EQ(std::count(messages().begin(), messages().end(), '\n'), 1) << messages();
  EXPECT_TRUE(has(messages(), "has more than one tessellation section\n")) << messages();
  EXPECT_EQ(load(qxg({{7, "other"}, {5, shape}})), 0) << messages();
  EXPECT_TRUE(has(messages(), "Unknown QXG internal section 0 type 7 - skipping\n")) << messages();
  kvfAssembly *a;
  ASSERT_EQ(load(qxg({{5, shape}, {5, shape}}), &a), 0);
  EXPECT_EQ(seen(a->shape->meshGroup).triangles.size(), 1u); // the second section not read
  struct Case {
    const char *what;
    std::string bytes;
    const char *message;
  } cases[] = {
      {"no sections", qxg(std::vector<std::pair<int, std::string>>{}), "11191: Failed to locate"},
      {"no tessellation section", qxg({{7, "x"}}), "11191: Failed to locate"},
      {"later major version", "QX-QXG0200" + qxg(shape).substr(10), "11190: File ["},
      {"short magic", "QX-QX", "11190: File ["},
      {"cut index", qxg(shape).substr(0, 20), "11176: Failed to read index"},
      {"section tag not 5", qxg({{5, ""}}).substr(0, 25) + gzip(tag(6, "", 0, true) + end()),
       "Failed to read structure section tag at offset 25\n"},
      {"cut section", qxg(shape).substr(0, 40), "Failed to read"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(c.bytes), -1);
    EXPECT_TRUE(has(messages(), c.message)) << messages();
  }
  EXPECT_EQ(kolQxgAsciiShapeRead(file, node, "x.qxg"), -1);
  EXPECT_TRUE(has(kpgErrorGetLastMessage(), "Support of ASCII QXG not yet implemented"));
}

// Running sums and indices: positions wrap at 2^24, a one-byte index
// sequence at 256; the delta coding runs on across the runs of one record.
TEST_F(QxgRead, WrappingSequences) {
  open();
  SeenMesh m = mesh(qxg(pool({{0xFFFFFF, 0, 0}, {2, 5, 0}, {0xFFFFFF, 0, 7}}, 3) +
                        body(meshGroup("", 0, tmesh(triangles({0, 1, 2}))))));
  ASSERT_EQ(m.triangles.size(), 1u);
  EXPECT_EQ(m.triangles[0].corners,
            (std::array<Point3, 3>{Point3{0, 5, 7}, Point3{16777215, 0, 0}, Point3{1, 5, 0}}));
  // 256 plain vertices: references 255, 0, 1 are the bytes ff 00 00.
  std::string three = tag(66, varint(1) + std::string("\xff\x00\x00", 3));
  m = mesh(qxg(plainPool(256) + body(meshGroup("", 0, tmesh(three)))));
  ASSERT_EQ(m.triangles.size(), 1u);
  EXPECT_EQ(m.triangles[0].corners, (std::array<Point3, 3>{at(1), at(2), at(256)}));
}

// Fan, strip and polyline runs by their stored counts; lists; a base and a
// narrower width on the mesh record.
TEST_F(QxgRead, Primitives) {
  open();
  struct Case {
    const char *what;
    std::string primitives;
    std::string data;
    uint32_t flags;
    size_t triangles, lines;
  } cases[] = {
      {"strip of stored count 1", tag(65, varint(1) + varint(1) + refs({0, 1, 2}, 1)), "", 0, 1, 0},
      {"fan of stored count 0", tag(64, varint(1) + varint(0)), "", 0, 0, 0},
      {"fan of two and empty run",
       tag(64, varint(2) + varint(0) + varint(2) + refs({0, 1, 2, 3}, 1)), "", 0, 2, 0},
      {"sequence across runs",
       tag(65, varint(2) + varint(1) + refs({0, 1, 2}, 1).substr(0) + varint(1) + le(0, 1) +
                   le(0, 1) + le(0, 1)),
       "", 0, 2, 0},
      {"polyline of two lines", tag(67, varint(1) + varint(2) + refs({0, 1, 2}, 1)), "", 0, 0, 2},
      {"line list", tag(68, varint(2) + refs({0, 1, 3, 4}, 1)), "", 0, 0, 2},
      {"base 2, width 1", tag(66, varint(1) + refs({0, 1, 2}, 1)), le(2, 1) + le(1, 1), 0x3, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SeenMesh m =
        mesh(qxg(plainPool(6) + body(meshGroup("", 0, tmesh(c.primitives, c.data, c.flags)))));
    EXPECT_EQ(m.triangles.size(), c.triangles);
    EXPECT_EQ(m.lines.size(), c.lines);
  }
  SeenMesh m = mesh(
      qxg(plainPool(6) +
          body(meshGroup("", 0, tmesh(tag(66, varint(1) + refs({0, 1, 2}, 1)), le(2, 1), 0x1)))));
  ASSERT_EQ(m.triangles.size(), 1u);
  EXPECT_EQ(m.triangles[0].corners, (std::array<Point3, 3>{at(3), at(4), at(5)}));
  // Lines in a tmesh are read, with a warning.
  mesh(qxg(plainPool(3) + body(meshGroup("", 0, tmesh(tag(68, varint(1) + refs({0, 1}, 1)))))));
  EXPECT_TRUE(has(messages(), "Got lines in an tmesh\n")) << messages();
}

// Counts, references and numbers outside what the file holds fail the read
// with a message; none of them is used.
TEST_F(QxgRead, ReferencesAreChecked) {
  open();
  auto lists = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += tag(35, varint(1) + refs({0}, 1));
    return out;
  };
  std::string layer = tag(40, varint(7));
  struct Case {
    const char *what;
    std::string tessellation;
    const char *message;
  } cases[] = {
      {"ninth vertex list", pool({{1, 0, 0}}, 1, lists(8)),
       "Invalid number of vertex lists, maximum allowed is 8\n"},
      {"vertex list of no vertices", pool({{1, 0, 0}}, -1, tag(35, varint(0))),
       "Invalid number of vertices given"},
      {"position past the pool", pool({{1, 0, 0}}, -1, tag(35, varint(1) + refs({1}, 1))),
       "Position 1 of a vertex list"},
      {"more plain vertices than positions", pool({{1, 0, 0}}, 2),
       "2 plain vertices on 1 positions"},
      {"vertex past its list", plainPool(3) + body(meshGroup("", 0, tmesh(triangles({0, 1, 3})))),
       "Vertex 3 of tag 66"},
      {"list number past the lists",
       plainPool(3) + body(meshGroup(varint(4), 1, tmesh(triangles({0, 1, 2})))),
       "Vertex list 4 of tag"},
      {"layer past the table", layer + tag(36, varint(1), 0x10), "Layer index 1 outside the 1"},
      {"layer group past the table",
       layer + tag(41, varint(1) + le(0, 1)) + tag(36, varint(3), 0x20), "Layer group index 3"},
      {"layer of a group past the table", layer + tag(41, varint(1) + le(1, 1)),
       "Layer index 1 of a layer group"},
      {"triangle count past the data",
       plainPool(3) +
           body(meshGroup("", 0, tmesh(tag(66, varint(0xFFFFFFF) + std::string(3, '\0'))))),
       "Failed to read tag 66 data"},
      {"pool count past the data", tag(34, f32({0, 0, 0, 1, 1, 1}) + varint(1000000)),
       "Failed to read tag 34 data"},
      {"size past the section", tag(34, f32({0, 0, 0, 1, 1, 1})).substr(0, 10),
       "Failed to read tag 34 data"},
      {"mesh element width 5",
       plainPool(3) + body(meshGroup("", 0, tmesh(triangles({0, 1, 2}), le(5, 1), 0x2))),
       "Failed to read tag 50 data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(qxg(c.tessellation)), -1);
    EXPECT_TRUE(has(messages(), c.message)) << messages();
  }
  EXPECT_EQ(load(qxg(pool({{1, 0, 0}}, 1, lists(7)))), 0) << messages(); // lists 0-7
}

// What is read with a warning: an appearance index past the table (the
// elements still read), extra flags and data, unknown sub tags with their own
// sub tags, unknown tags of the section.
TEST_F(QxgRead, WarningsAndSkips) {
  open();
  std::string table = tag(32, "", 0, true) + tag(33) + end();
  kvfAssembly *a;
  ASSERT_EQ(
      load(qxg(table + plainPool(3) + body(meshGroup(varint(4), 0x2, tmesh(triangles({0, 1, 2}))))),
           &a),
      0)
      << messages();
  EXPECT_TRUE(has(messages(), "Appearance index out of range in mesh_group (4,1)\n")) << messages();
  SeenMesh m = seen(a->shape->meshGroup);
  ASSERT_EQ(m.triangles.size(), 1u);
  EXPECT_EQ(m.triangles[0].appearance, nullptr);

  std::string unknown =
      tag(99, "abc", 0, true) + tag(98, "", 0, true) + tag(97, "zz") + end() + end();
  std::string extra = tag(66, varint(1) + refs({0, 1, 2}, 1) + "junk", 0x40);
  ASSERT_EQ(load(qxg(unknown + plainPool(3) + body(meshGroup("", 0, tmesh(unknown + extra)))), &a),
            0)
      << messages();
  EXPECT_TRUE(has(messages(), "Unknown or unexpected tag 99 in tessellation section - skipping\n"))
      << messages();
  EXPECT_TRUE(has(messages(), "Unknown or unexpected sub tag 99 in mesh_group - skipping\n"))
      << messages();
  EXPECT_TRUE(
      has(messages(), "Extra information given with tag 66 (40,4) - read may be incomplete\n"))
      << messages();
  EXPECT_EQ(seen(a->shape->meshGroup).triangles.size(), 1u);
}

// Appearances from their flags: defaults for what is not given.
TEST_F(QxgRead, Appearances) {
  open();
  struct Case {
    const char *what;
    std::string record;
    float ambient, diffuse, specular, shininess, opacity;
  } cases[] = {
      {"bare", tag(33), 1, 0.85f, 0.8f, 32, 1},
      {"base colour", tag(33, f32({0.5f, 0.5f, 0.5f}), 0x01), 0.5f, 0.425f, 0.8f, 32, 1},
      {"ambient only", tag(33, f32({0.5f, 0.5f, 0.5f}), 0x02), 0.5f, 0.85f, 0.8f, 32, 1},
      {"diffuse and specularity", tag(33, f32({0.3f, 0.3f, 0.3f, 0.1f, 0.1f, 0.1f, 7}), 0x14), 1,
       0.3f, 0.1f, 7, 1},
      {"opacity", tag(33, f32({0.25f}), 0x20), 1, 0.85f, 0.8f, 32, 0.25f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    kvfAssembly *a;
    std::string tables = tag(32, "", 0, true) + c.record + end();
    ASSERT_EQ(load(qxg(tables + plainPool(3) +
                       body(meshGroup(varint(0), 0x2, tmesh(triangles({0, 1, 2}))))),
                   &a),
              0)
        << messages();
    const kappAppearance *got = seen(a->shape->meshGroup).triangles.at(0).appearance;
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got->material, nullptr);
    EXPECT_EQ(got->owner, file->appearances);
    EXPECT_FLOAT_EQ(got->material->ambient[1], c.ambient);
    EXPECT_FLOAT_EQ(got->material->diffuse[1], c.diffuse);
    EXPECT_FLOAT_EQ(got->material->specular[1], c.specular);
    EXPECT_FLOAT_EQ(got->material->shininess, c.shininess);
    EXPECT_FLOAT_EQ(got->material->opacity, c.opacity);
  }
}

// What the writer writes where the reader's layout differs: edge lines
// inside an open wireframe, and a mesh group of a format without vertices
// (list 255) whose mesh has no primitives.
TEST_F(QxgRead, WriterLayouts) {
  open();
  std::string edge = tag(38, varint(2) + refs({0, 1}, 1), 0x8);
  std::string wireframe =
      tag(37, "", 0, true) + edge + tag(68, varint(1) + refs({1, 2}, 1)) + end();
  kvfAssembly *a;
  ASSERT_EQ(load(qxg(plainPool(3) + body(wireframe + meshGroup(varint(255), 0x1, tmesh("")))), &a),
            0)
      << messages();
  kglShell *shell = a->shape->bodies->regions->shells;
  ASSERT_NE(shell->wireframes, nullptr);
  ASSERT_EQ(shell->wireframes->count, 1);
  EXPECT_NE(shell->wireframes->edges[0]->mesh, nullptr);
  SeenMesh m = seen(a->shape->meshGroup);
  EXPECT_EQ(m.lines, (std::vector<std::vector<Point3>>{{at(1), at(2)}, {at(2), at(3)}}));
  EXPECT_NE(shell->faces, nullptr); // the mesh of the empty group
}

// Shapes written by the polygon file writer read back into a new output-file
// object: every triangle within half a quantisation step, normals and
// colours to the encoding's precision, appearances, layers of faces and
// bodies, hidden layers, and the face edges as edge lines.
TEST_F(QxgRead, WrittenShapesReadBack) {
  open();
  kpgAttributeName *layer = kpgAttributeNameIntern("Layer", 1);
  kappAppearance *grey = appearance("grey", 0.5f, 0.425f);
  kvfFileHideLayer(file, "hidden", 0);
  // Face 1: a plane with a loop of two edges, a grey triangle fan.
  std::vector<kotVertex *> p;
  for (int i = 0; i < 5; ++i)
    p.push_back(vertex(float(i), float(i * i % 5) * 0.37f, 0.25f * float(i)));
  kglEdge *e1 = meshEdge({{p[0], p[1], p[2]}}), *e2 = meshEdge({{p[2], p[3], p[0]}}, 3);
  kglLoop *loop = kglLoopAlloc();
  loop->type = KGL_LOOP_OUTER;
  kglLoopAddCoedge(loop, kglCoedgeCreate(e1, 1, nullptr));
  kglLoopAddCoedge(loop, kglCoedgeCreate(e2, 1, nullptr));
  kglFace *f1;
  kotObject *o1 = faceObject(&f1, true, 0, loop);
  o1->appearance = grey;
  kotObjectAddTriangle(group(), o1, p[0], p[1], p[2]);
  kotObjectAddTriangle(group(), o1, p[0], p[2], p[3]);
  kpgAttributeListSetValue(&f1->attributes, layer, kpgStringIntern("12", 1));
  // Face 2: normals. Face 3: colours, on two layers, one hidden.
  kglFace *f2, *f3;
  kotObject *o2 = faceObject(&f2, false, KOT_FORMAT_NORMAL);
  float n1[3] = {0, 0, 1}, n2[3] = {0.6f, 0, 0.8f}, n3[3] = {0, -1, 0};
  kotObjectAddTriangle(group(), o2, vertex(0, 0, 9, 1, n1), vertex(1, 0, 9, 1, n2),
                       vertex(0, 1, 9, 1, n3));
  kpgAttributeListSetValue(&f2->attributes, layer, kpgStringIntern("hidden", 1));
  kotObject *o3 = faceObject(&f3, false, KOT_FORMAT_COLOUR);
  float c1[4] = {1, 0, 0, 1}, c2[4] = {0.5f, 0.25f, 0, 1}, c3[4] = {0, 0, 1, 0.5f};
  kotObjectAddTriangle(group(), o3, vertex(0, 0, -3, 2, nullptr, c1),
                       vertex(2, 0, -3, 2, nullptr, c2), vertex(0, 2, -3, 2, nullptr, c3));
  const char *two[2] = {kpgStringIntern("B b", 1), kpgStringIntern("A", 1)};
  kpgAttributeListSetValues(&f3->attributes, layer, 2, two);
  kotGroupOptimise(group(), KOT_RANGE_ALL);
  SeenMesh before = seen(group());
  ASSERT_EQ(writeQxg(), 1) << kpgErrorGetLastMessage();

  kvfFile *again = make();
  kvfAssembly *back = kvfAssemblyCreate();
  loaded.push_back(back);
  ASSERT_EQ(kvfShapeFileLoad(again, back, qxgPath().c_str()), 1) << messages();
  SeenMesh after = seen(back->shape->meshGroup);
  ASSERT_EQ(after.triangles.size(), before.triangles.size());
  kotBox box = group()->box;
  for (size_t i = 0; i < before.triangles.size(); ++i) {
    const SeenTriangle &w = before.triangles[i], &r = after.triangles[i];
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(r.corners[c][k], w.corners[c][k],
                    (box.max[k] - box.min[k]) / 16777215.0 / 2 + 1e-6);
        EXPECT_NEAR(r.normals[c][k], w.normals[c][k], 1e-4);
      }
    EXPECT_EQ(r.appearance == nullptr, w.appearance == nullptr);
    if (w.appearance) {
      ASSERT_NE(r.appearance->material, nullptr);
      EXPECT_EQ(kappMaterialCompare(r.appearance->material, w.appearance->material), 0);
      EXPECT_EQ(r.appearance->owner, again->appearances);
    }
  }
  // Colours: the vertices of the third face, within one step of 1/65535.
  std::multiset<float> red, wrote = {1, 0.5f, 0};
  std::map<std::string, int> layers;
  for (kglBody *b = back->shape->bodies; b; b = b->next)
    for (kglRegion *rg = b->regions; rg; rg = rg->next)
      for (kglShell *s = rg->shells; s; s = s->next)
        for (kglFace *f = s->faces; f; f = f->next) {
          kpgAttribute *l = kpgAttributeListFind(&f->attributes, "Layer");
          std::string key;
          for (int i = 0; l && i < l->count; ++i) key += std::string(i ? "|" : "") + l->values[i];
          layers[key]++;
          kotObject *o = f->mesh ? f->mesh->lods->objects : nullptr;
          if (o && o->key == KOT_FORMAT_COLOUR)
            for (kotTriangle *t = o->triangles; t; t = t->next)
              for (kotVertex *v : t->vertices) red.insert(v->values[0]);
        }
  ASSERT_EQ(red.size(), 3u);
  auto w = wrote.begin();
  for (float r : red) EXPECT_NEAR(r, *w++, 1.0 / 65535);
  EXPECT_EQ(layers, (std::map<std::string, int>{{"12", 1}, {"hidden", 1}, {"A|B b", 1}}));
  EXPECT_FALSE(kvfFileIsLayerShown(again, "hidden"));
  EXPECT_TRUE(kvfFileIsLayerShown(again, "12"));
  // The face's two edges, each its polyline of three points.
  kglShell *shell = back->shape->bodies->regions->shells;
  ASSERT_NE(shell->wireframes, nullptr);
  ASSERT_EQ(shell->wireframes->count, 2);
  for (int i = 0; i < 2; ++i) {
    kglEdge *e = shell->wireframes->edges[i];
    ASSERT_NE(e->mesh, nullptr);
    EXPECT_EQ(kotObjectCountLines(e->mesh->lods->objects), 2);
  }
}
