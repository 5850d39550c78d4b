// The polygon file's bodies: body flags, mesh groups by format, appearance
// and layer, reference widths and bases per mesh, edge lines shared by faces
// and joined from their pieces, the fan, strip and polyline walks and their
// failures, primitives outside every run, and the wireframe output switch.
#include <filesystem>

#include "qxg_fixture.h"

class QxgBodies : public QxgTest {
 protected:
  // A zigzag of vertices first .. last - 1 of a plain list, as an ordered
  // triangle list of an object of its own.
  void zigzag(const std::vector<kotVertex *> &v, int first, int last) {
    kotObject *o = faceObject();
    for (int i = first; i + 2 < last; ++i)
      kotObjectAddListTriangle(group(), o, v[i], v[i + 1], v[i + 2]);
  }

  std::vector<kotVertex *> plainVertices(int count) {
    std::vector<kotVertex *> v;
    for (int i = 0; i < count; ++i) v.push_back(vertex(float(i), float(i % 2), 0));
    return v;
  }
};

// In a list of 70,000 vertices: vertices 1-200 one-byte references without a
// base; 201-299 one byte with base 200; 300-310 one byte with base 299; the
// rest as wide as the list. Every triangle comes back.
TEST_F(QxgBodies, ReferenceWidthsAndBases) {
  open();
  std::vector<kotVertex *> v = plainVertices(70000);
  // LOD groups are walked newest first: the last object made numbers first.
  zigzag(v, 310, 70000);
  zigzag(v, 299, 310);
  zigzag(v, 200, 299);
  zigzag(v, 0, 200);
  std::string dump = writeAndDecode();
  const char *meshes[] = {"tmesh flags=0x2 base=0 width=1\n", "tmesh flags=0x3 base=200 width=1\n",
                          "tmesh flags=0x3 base=299 width=1\n", "tmesh base=0 width=3\n"};
  size_t at = 0;
  for (const char *m : meshes) {
    at = dump.find(m, at);
    EXPECT_NE(at, std::string::npos) << m << dump.substr(0, 2000);
  }
  std::string summary = decode(qxgPath(), "--summary");
  EXPECT_TRUE(has(summary, "triangles " + std::to_string(198 + 97 + 9 + 69688) + "\n")) << summary;
}

TEST_F(QxgBodies, BodyFlagsByType) {
  struct {
    uint8_t type;
    const char *flags;
  } rows[] = {{1, "body flags=0x5 "}, {2, "body flags=0x2 "}, {0, "body layer"}, {5, "body layer"}};
  for (auto row : rows) {
    open();
    kotObject *o = faceObject();
    kotObjectAddTriangle(group(), o, vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0));
    kvfAssemblyGetShapeLod(file, node)->bodyType = row.type;
    EXPECT_TRUE(has(writeAndDecode(), row.flags)) << int(row.type);
  }
}

// Runs of one triangle or line: a fan from its third vertex, a strip too, a
// polyline from its second vertex.
TEST_F(QxgBodies, SingleRuns) {
  open();
  kotObject *o = faceObject();
  kotVertex *a[3] = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)};
  kotVertex *b[3] = {vertex(5, 0, 0), vertex(6, 0, 0), vertex(5, 1, 0)};
  kotVertex *c[2] = {vertex(9, 0, 0), vertex(9, 1, 0)};
  ASSERT_NE(kotObjectAddFan(group(), o, 3, a), nullptr);
  ASSERT_NE(kotObjectAddStrip(group(), o, 3, b), nullptr);
  ASSERT_NE(kotObjectAddPolyline(group(), o, 2, c), nullptr);
  std::string dump = writeAndDecode();
  // Vertex numbers: the fan's 1-3, the strip's 4-6, the line's 7-8.
  EXPECT_TRUE(has(dump,
                  "      mesh base=0 width=1\n"
                  "        trifan 3,1,2\n"
                  "        tristrip 6,4,5\n"
                  "        polyline 8,7\n"))
      << dump;
}

// Longer runs decode to the triangles and lines that were added, and the
// polyline walk turns back to the first vertex where the second fails.
TEST_F(QxgBodies, RunsDecodeToTheirTriangles) {
  open();
  kotObject *o = faceObject(nullptr, false, KOT_FORMAT_NORMAL);
  const float n[3] = {0, 0, 1};
  std::vector<kotVertex *> hub = {vertex(0, 0, 0, 1, n)};
  for (int i = 0; i < 6; ++i)
    hub.push_back(vertex(std::cos(i * 0.5f), std::sin(i * 0.5f), 0, 1, n));
  std::vector<kotVertex *> strip;
  for (int i = 0; i < 8; ++i) strip.push_back(vertex(float(i), 5.0f + float(i % 2), 0, 1, n));
  std::vector<kotVertex *> chain = {vertex(0, 9, 0, 1, n), vertex(1, 9, 0, 1, n),
                                    vertex(2, 9.5f, 0, 1, n)};
  ASSERT_NE(kotObjectAddFan(group(), o, 7, hub.data()), nullptr);
  ASSERT_NE(kotObjectAddStrip(group(), o, 8, strip.data()), nullptr);
  ASSERT_NE(kotObjectAddPolyline(group(), o, 3, chain.data()), nullptr);
  double fanArea = 0;
  for (int i = 1; i < 6; ++i) fanArea += 0.5 * std::sin(0.5);
  // The strip's six triangles span two units each.
  std::string summary = writeAndDecode("--summary");
  EXPECT_TRUE(has(summary, "triangles 11\nlines 2\narea ")) << summary;
  // Within the quantisation of the pool's box.
  EXPECT_NEAR(std::stod(summary.substr(summary.find("area ") + 5)), fanArea + 6 * 1.0, 1e-4);
  // Numbers: the fan 1-7, the strip 8-15, the chain 16-18 walked from its
  // first vertex after the second failed.
  EXPECT_TRUE(has(decode(qxgPath()), "polyline 16,17,18\n")) << decode(qxgPath());
}

// A run that fits no start pair fails the shape with the Part's message and
// leaves no file behind.
TEST_F(QxgBodies, RunThatFitsNoStartFails) {
  struct {
    bool fan;
    const char *message;
  } rows[] = {{true, "Failed to write out trifan\n"}, {false, "Failed to write out tristrip\n"}};
  for (auto row : rows) {
    open();
    kotObject *o = faceObject();
    kotVertex *v[5] = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 1, 0), vertex(0, 1, 0),
                       vertex(-1, 1, 0)};
    kotRun *run = row.fan ? kotObjectAddFan(group(), o, 5, v) : kotObjectAddStrip(group(), o, 5, v);
    ASSERT_NE(run, nullptr);
    // The second triangle turned the other way round.
    kotTriangle *second = run->first->ordered;
    std::swap(second->vertices[1], second->vertices[2]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeQxg(), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, row.message)) << err;
    EXPECT_TRUE(has(err, "Failed to write body face of [")) << err;
    EXPECT_TRUE(has(err, "Failed to write body of [")) << err;
    EXPECT_FALSE(std::filesystem::exists(qxgPath()));
  }
}

// Triangles and lines outside every run and ordered list are written in the
// object's lists all the same.
TEST_F(QxgBodies, PrimitivesOutsideRunsAreWritten) {
  open();
  kotObject *o = faceObject();
  kotVertex *v[4] = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 1, 0), vertex(0, 1, 0)};
  ASSERT_NE(kotObjectAddStrip(group(), o, 4, v), nullptr);
  kotObjectAddTriangle(group(), o, v[0], v[1], vertex(0.5f, -1, 0));
  kotVertex *p[3] = {vertex(0, 3, 0), vertex(1, 3, 0), vertex(2, 3, 0)};
  ASSERT_NE(kotObjectAddPolyline(group(), o, 2, p), nullptr);
  kotObjectAddLine(group(), o, p[1], p[2]);
  std::string summary = writeAndDecode("--summary");
  EXPECT_TRUE(has(summary, "triangles 3\nlines 2\narea 1.5")) << summary;
}

// Mesh groups: one per run of objects with the same list, appearance and
// layer; each list by its number.
TEST_F(QxgBodies, MeshGroupsFollowTheKey) {
  open();
  kappAppearance *red = appearance("red", 1, 0.85f);
  const float n[3] = {0, 0, 1};
  struct {
    int format;
    kappAppearance *appearance;
  } objects[] = {{0, nullptr}, {1, nullptr}, {1, nullptr}, {1, red}, {0, red}};
  for (auto it = std::rbegin(objects); it != std::rend(objects); ++it) {
    kotObject *o = faceObject(nullptr, false, it->format);
    o->appearance = it->appearance;
    kotObjectAddTriangle(group(), o, vertex(0, 0, 0, it->format, n), vertex(1, 0, 0, it->format, n),
                         vertex(0, 1, 0, it->format, n));
  }
  std::string dump = writeAndDecode();
  EXPECT_TRUE(has(dump,
                  "  body layer=None\n"
                  "    mesh_group list=0 appearance=None layer=None layer_group=None\n"
                  "      tmesh base=0 width=1\n"
                  "        triangle_list 1,2,3\n"
                  "    mesh_group flags=0x1 list=1 appearance=None layer=None layer_group=None\n"
                  "      tmesh base=0 width=1\n"
                  "        triangle_list 1,2,3\n"
                  "      tmesh base=0 width=1\n"
                  "        triangle_list 1,2,3\n"
                  "    mesh_group flags=0x3 list=1 appearance=0 layer=None layer_group=None\n"
                  "      tmesh base=0 width=1\n"
                  "        triangle_list 1,2,3\n"
                  "    mesh_group flags=0x2 list=0 appearance=0 layer=None layer_group=None\n"
                  "      tmesh base=0 width=1\n"
                  "        triangle_list 1,2,3\n"))
      << dump;
}

// Two faces on a surface share an edge: its edge line is written once, in the
// body at the first face and numbered 1; the later face's new edge lines go
// into the group the first face left open; a seam used twice by one face is
// referred to twice.
TEST_F(QxgBodies, EdgeLinesSharedByFaces) {
  open();
  kotVertex *p[4] = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 1, 0), vertex(0, 1, 0)};
  kglEdge *shared = meshEdge({{p[0], p[1]}});
  kglEdge *seam = meshEdge({{p[1], p[2]}}, 2);
  kglEdge *plain = lineEdge(5, 6); // no mesh: an empty edge line
  auto loopOf = [](std::initializer_list<kglEdge *> edges) {
    kglLoop *loop = kglLoopAlloc();
    loop->type = KGL_LOOP_OUTER;
    for (kglEdge *e : edges) kglLoopAddCoedge(loop, kglCoedgeCreate(e, 1, nullptr));
    return loop;
  };
  // Faces are walked newest first: the second made is written first.
  kotObject *later = faceObject(nullptr, true, 0, loopOf({shared, seam, seam}));
  kotObjectAddTriangle(group(), later, p[0], p[1], p[2]);
  kotObject *first = faceObject(nullptr, true, 0, loopOf({shared, plain}));
  kotObjectAddTriangle(group(), first, p[0], p[2], p[3]);
  std::string dump = writeAndDecode();
  // Vertex numbers: the first face's p0, p2, p3 (1-3), the later face's p1
  // (4); a one-line edge line runs from its line's second vertex.
  EXPECT_TRUE(has(dump,
                  "  body layer=None\n"
                  "    edgeline flags=0x8 number=1 base=0 width=1 count=2 vertices=4,1\n"
                  "    edgeline number=2 empty\n"
                  "    mesh_group list=0 appearance=None layer=None layer_group=None\n"
                  "      fmesh flags=0x4 base=0 width=1 edges=1,2\n"
                  "        triangle_list 1,2,3\n"
                  "      edgeline flags=0x8 number=3 base=0 width=1 count=2 vertices=2,4\n"
                  "      fmesh flags=0x4 base=0 width=1 edges=1,3,3\n"
                  "        triangle_list 1,4,2\n"))
      << dump;
}

// Edge lines joined from pieces: a run whose head meets the chain's head is
// reversed in front of it, a loose line joins at the tail; a branch fails.
TEST_F(QxgBodies, EdgeLineJoin) {
  open();
  std::vector<kotVertex *> p;
  for (int i = 0; i < 7; ++i) p.push_back(vertex(float(i), float(i * i % 3), 0));
  // Runs are listed newest first: the chain p2-p4, then p4-p5, then p2-p0.
  kglEdge *joined = meshEdge({{p[2], p[1], p[0]}, {p[4], p[5]}, {p[2], p[3], p[4]}});
  kotObject *edgeObject = joined->mesh->lods->objects;
  kotObjectAddLine(group(), edgeObject, p[5], p[6]);
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(joined, 1, nullptr));
  kotObject *o = faceObject(nullptr, true, 0, loop);
  kotObjectAddTriangle(group(), o, p[0], p[1], p[2]);
  std::string dump = writeAndDecode();
  // Numbers: the face's p0, p1, p2 (1-3), then the edge's p3, p4, p5, p6.
  EXPECT_TRUE(has(dump,
                  "edgeline flags=0x8 number=1 base=0 width=1 count=7 "
                  "vertices=1,2,3,4,5,6,7\n"))
      << dump;

  open();
  p.clear();
  for (int i = 0; i < 4; ++i) p.push_back(vertex(float(i), float(i % 2), 0));
  kglEdge *branch = meshEdge({{p[0], p[1], p[2]}, {p[1], p[3]}});
  loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(branch, 1, nullptr));
  o = faceObject(nullptr, true, 0, loop);
  kotObjectAddTriangle(group(), o, p[0], p[1], p[2]);
  testing::internal::CaptureStderr();
  EXPECT_EQ(writeQxg(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has(err, "Failed to write out polyline\n")) << err;
}

// Wireframe-appearance objects are written (as a wireframe record) only with
// the wireframe output.
TEST_F(QxgBodies, WireframeObjects) {
  for (bool wanted : {false, true}) {
    open();
    if (wanted) file->outputFlags |= KVF_OUTPUT_WIREFRAME;
    kotObject *o = faceObject();
    kotObjectAddTriangle(group(), o, vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0));
    kotObject *w = faceObject();
    w->appearance = &kappWireframe;
    kotObjectAddLine(group(), w, vertex(0, 5, 0), vertex(1, 5, 0));
    std::string dump = writeAndDecode();
    EXPECT_EQ(has(dump, "    wireframe\n      line_list 1,2\n"), wanted) << dump;
    EXPECT_TRUE(has(decode(qxgPath(), "--summary"),
                    wanted ? "triangles 1\nlines 1\n" : "triangles 1\nlines 0\n"));
  }
}
