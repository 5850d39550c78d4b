// The polygon file's XML form: the document as written for a small shape,
// the vertex numbering over the pool, lists cut at format changes, the
// fall-backs of fans and strips to triangle lists with their warnings, the
// shell's edge lists as lmesh elements; every document checked with xmllint
// and read back by the independent reader against the binary file.
#include <filesystem>

#include "qxg_fixture.h"

class QxgXml : public QxgTest {
 protected:
  int writeXml() {
    file->outputFlags |= KVF_OUTPUT_ASCII_OL;
    return writeQxg();
  }

  // The document, after xmllint found it well formed (or why not).
  std::string document() {
    int r = writeXml();
    if (r != 1) return "<write failed " + std::to_string(r) + ">";
    kfutest::RunResult lint = kfutest::run({"xmllint", "--noout", qxgPath()});
    if (lint.status != 0) return "<xmllint> " + lint.output;
    return read(qxgPath());
  }

  std::vector<kotVertex *> points(int n, float y, int format = 0, const float *values = nullptr) {
    std::vector<kotVertex *> v;
    for (int i = 0; i < n; ++i)
      v.push_back(vertex(float(i), y + float(i % 2), 0, format,
                         format & KOT_FORMAT_NORMAL ? values : nullptr,
                         format & KOT_FORMAT_COLOUR ? values : nullptr));
    return v;
  }
};

// A face with a two-triangle strip of normal vertices and an appearance with
// the default material; a plain triangle that shares two positions.
TEST_F(QxgXml, SmallDocument) {
  open();
  const float n[3] = {0, 0, 1};
  kotObject *plain = faceObject();
  kotObject *strip = faceObject(nullptr, false, KOT_FORMAT_NORMAL);
  strip->appearance = appearance("white", 1, 0.85f);
  std::vector<kotVertex *> v = points(4, 0, KOT_FORMAT_NORMAL, n);
  ASSERT_NE(kotObjectAddStrip(group(), strip, 4, v.data()), nullptr);
  kotObjectAddTriangle(group(), plain, vertex(0, 0, 0), vertex(1, 1, 0), vertex(0.5f, -1, 0));
  // Numbers follow the object's triangle list, newest triangle first.
  EXPECT_EQ(document(),
            "<QX_FILE type=\"QXG\" version=\"0100\">\n"
            "<section_index>\n"
            "  <internal_section type=\"4\"/>\n"
            "</section_index>\n"
            "<section_tessellation>\n"
            "  <appearance_table>\n"
            "    <appearance/>\n"
            "  </appearance_table>\n"
            "  <vertex_pool vertex_count=\"5\">\n"
            "    <vertex_list vertex_count=\"4\" normal=\"true\">\n"
            "      <vertex point=\"1,1,0\" normal=\"0,0,1\"/>\n"
            "      <vertex point=\"3,1,0\" normal=\"0,0,1\"/>\n"
            "      <vertex point=\"2,0,0\" normal=\"0,0,1\"/>\n"
            "      <vertex point=\"0,0,0\" normal=\"0,0,1\"/>\n"
            "    </vertex_list>\n"
            "    <vertex_list vertex_count=\"1\">\n"
            "      <vertex point=\"0.5,-1,0\"/>\n"
            "    </vertex_list>\n"
            "  </vertex_pool>\n"
            "  <body>\n"
            "    <mesh_group normal=\"true\" appearance_index=\"0\">\n"
            "      <tmesh>\n"
            "        <tristrip vertex_count=\"4\">\n"
            "          <vertex index=\"3\"/>\n"
            "          <vertex index=\"0\"/>\n"
            "          <vertex index=\"2\"/>\n"
            "          <vertex index=\"1\"/>\n"
            "        </tristrip>\n"
            "      </tmesh>\n"
            "    </mesh_group>\n"
            "    <mesh_group>\n"
            "      <tmesh>\n"
            "        <triangle_list vertex_count=\"3\">\n"
            "          <vertex index=\"3\"/>\n"
            "          <vertex index=\"0\"/>\n"
            "          <vertex index=\"4\"/>\n"
            "        </triangle_list>\n"
            "      </tmesh>\n"
            "    </mesh_group>\n"
            "  </body>\n"
            "</section_tessellation>\n"
            "</QX_FILE>\n");
}

// Objects of formats 1, 2, 1 in walk order give three lists; plain objects
// come last and share the numbers of vertices on their positions.
TEST_F(QxgXml, ListsFollowFormatChanges) {
  open();
  const float values[4] = {0, 0, 1, 1};
  int formats[] = {KOT_FORMAT_NORMAL, KOT_FORMAT_COLOUR, KOT_FORMAT_NORMAL, 0};
  // LOD groups are walked newest first.
  for (int k = 3; k >= 0; --k) {
    kotObject *o = faceObject(nullptr, false, formats[k]);
    std::vector<kotVertex *> v = points(3, float(3 * k), formats[k], values);
    if (formats[k] == 0) v[0] = vertex(0, 0, 0); // on the first object's first position
    kotObjectAddTriangle(group(), o, v[0], v[1], v[2]);
  }
  std::string doc = document();
  EXPECT_TRUE(has(doc,
                  "  <vertex_pool vertex_count=\"11\">\n"
                  "    <vertex_list vertex_count=\"3\" normal=\"true\">\n"))
      << doc;
  size_t lists = 0;
  for (size_t at = doc.find("<vertex_list"); at != std::string::npos;
       at = doc.find("<vertex_list", at + 1))
    ++lists;
  EXPECT_EQ(lists, 4u) << doc;
  EXPECT_TRUE(has(doc, "<vertex_list vertex_count=\"3\" color=\"true\">")) << doc;
  EXPECT_TRUE(has(doc,
                  "<vertex_list vertex_count=\"2\">\n"
                  "      <vertex point=\"1,10,0\"/>\n"
                  "      <vertex point=\"2,9,0\"/>\n"))
      << doc;
  // The plain triangle refers to the first vertex for its shared position.
  EXPECT_TRUE(has(doc,
                  "          <vertex index=\"0\"/>\n"
                  "          <vertex index=\"9\"/>\n"
                  "          <vertex index=\"10\"/>\n"))
      << doc;
}

// A fan or strip run that does not fit its element goes as a triangle list,
// with the warning that says why.
TEST_F(QxgXml, RunFallBacks) {
  // Runs of vertices 0-4: a strip (0,1,2), (2,1,3), (2,3,4) or a fan (0,1,2),
  // (0,2,3), (0,3,4); one vertex of a triangle replaced to spoil it.
  struct Replace {
    int triangle, from, to;
  };
  struct {
    bool fan;
    std::vector<Replace> replaced;
    const char *warning;
  } rows[] = {
      {false, {{2, 3, 1}}, "Found duplicate turning vertex in tristrip"},
      {false, {{2, 2, 1}}, "Found lefthanded tristrip"},
      {false, {{2, 2, 5}}, "Failed to find turning vertex in tristrip"},
      {true, {{1, 3, 1}, {2, 3, 1}}, "Found three triangle shareing two vertices"},
  };
  for (auto row : rows) {
    open();
    kotObject *o = faceObject();
    std::vector<kotVertex *> v = points(6, 0);
    kotRun *run = row.fan ? kotObjectAddFan(group(), o, 5, v.data())
                          : kotObjectAddStrip(group(), o, 5, v.data());
    ASSERT_NE(run, nullptr);
    std::vector<kotTriangle *> t;
    for (kotTriangle *x = run->first; x; x = x->ordered) t.push_back(x);
    ASSERT_EQ(t.size(), 3u);
    for (Replace r : row.replaced)
      ASSERT_EQ(kotTriangleReplaceVertex(t[static_cast<size_t>(r.triangle)],
                                         v[static_cast<size_t>(r.from)],
                                         v[static_cast<size_t>(r.to)], nullptr),
                1)
          << row.warning;
    testing::internal::CaptureStderr();
    std::string doc = document();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, row.warning)) << row.warning << err;
    EXPECT_TRUE(has(doc, "<triangle_list vertex_count=\"9\">")) << row.warning << doc;
    EXPECT_FALSE(has(doc, "<tristrip") || has(doc, "<trifan")) << row.warning << doc;
  }
}

// Edge lines of a face written where the face first refers to them, its
// references in the fmesh, and the shell's edge lists as lmesh elements
// after the faces.
TEST_F(QxgXml, EdgeLinesAndEdgeLists) {
  open();
  std::vector<kotVertex *> p = points(4, 0);
  kglEdge *edge = meshEdge({{p[0], p[1], p[2]}});
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(edge, 1, nullptr));
  kotObject *o = faceObject(nullptr, true, 0, loop);
  kotObjectAddTriangle(group(), o, p[0], p[1], p[2]);
  kglEdgeList *list = kvfAssemblyGetEdgeList(file, node);
  kglEdgeListAddEdge(list, meshEdge({{p[2], p[3]}}, 3));
  kglEdgeListAddEdge(list, meshEdge({{p[3], p[0]}}, 4));
  std::string doc = document();
  EXPECT_TRUE(has(doc,
                  "  <body>\n"
                  "    <edgeline vertex_count=\"3\">\n"))
      << doc;
  EXPECT_TRUE(has(doc,
                  "      <fmesh>\n"
                  "        <edgeline index=\"1\"/>\n"
                  "        <triangle_list vertex_count=\"3\">\n"))
      << doc;
  size_t faceEnd = doc.find("</fmesh>");
  size_t first = doc.find("<lmesh>", faceEnd), second = doc.find("<lmesh>", first + 1);
  EXPECT_NE(first, std::string::npos) << doc;
  EXPECT_NE(second, std::string::npos) << doc;
  EXPECT_TRUE(has(doc.substr(first), "<lmesh>\n        <polyline vertex_count=\"2\">")) << doc;
}

// Empty appearance file: no table; text forms of floats.
TEST_F(QxgXml, FloatsAndNoAppearanceTable) {
  open();
  kotObject *o = faceObject();
  kotObjectAddTriangle(group(), o, vertex(0.1f, 1e-7f, -2.5f), vertex(123456.7f, 0, 0),
                       vertex(0, 3, 0));
  std::string doc = document();
  EXPECT_FALSE(has(doc, "appearance_table")) << doc;
  EXPECT_TRUE(has(doc, "point=\"0.1,1e-07,-2.5\"")) << doc;
  EXPECT_TRUE(has(doc, "point=\"123456.7,0,0\"")) << doc;
  std::string out;
  kvfQxgAsciiStringAttrWrite(out, "description", "a\"b&c<d\ne\r");
  EXPECT_EQ(out, " description=\"a&quot;b&amp;c&lt;d&#10;e&#13;\"");
}

// The same shape in both forms: the reader finds the same triangles, lines,
// area and appearances.
TEST_F(QxgXml, AgreesWithTheBinaryFile) {
  open();
  const float n[3] = {0, 0.6f, 0.8f};
  kotObject *a = faceObject(nullptr, false, KOT_FORMAT_NORMAL);
  a->appearance = appearance("half", 0.5f, 0.425f);
  std::vector<kotVertex *> hub = points(6, 0, KOT_FORMAT_NORMAL, n);
  ASSERT_NE(kotObjectAddFan(group(), a, 6, hub.data()), nullptr);
  std::vector<kotVertex *> strip = points(7, 4, KOT_FORMAT_NORMAL, n);
  ASSERT_NE(kotObjectAddStrip(group(), a, 7, strip.data()), nullptr);
  kotObject *b = faceObject();
  std::vector<kotVertex *> chain = points(4, 9);
  ASSERT_NE(kotObjectAddPolyline(group(), b, 4, chain.data()), nullptr);
  kotObjectAddTriangle(group(), b, chain[0], chain[1], vertex(0, 20, 0));
  ASSERT_EQ(writeQxg(), 1);
  std::filesystem::rename(qxgPath(), path("binary.qxg"));
  std::string binary = decode(path("binary.qxg"), "--summary");
  ASSERT_FALSE(has(document(), "<xmllint>"));
  std::string text = decode(qxgPath(), "--summary");
  auto cut = [](const std::string &s) { return s.substr(0, s.find("area")); };
  EXPECT_EQ(cut(text), cut(binary));
  EXPECT_TRUE(has(cut(text), "triangles 10\nlines 3\n")) << text;
  auto value = [](const std::string &s, const char *key) {
    size_t at = s.find(key);
    return at == std::string::npos ? -1.0 : std::stod(s.substr(at + std::strlen(key)));
  };
  EXPECT_NEAR(value(text, "area "), value(binary, "area "), 1e-4);
  EXPECT_EQ(text.substr(text.find("appearance")), binary.substr(binary.find("appearance")));
}
