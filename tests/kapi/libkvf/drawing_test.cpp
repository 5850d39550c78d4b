// The HPGL shape drawing (projection, pens, dash patterns, the drawing's
// viewable) and the shape screen view, drawn through a stand-in graphics
// layer the tests register.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstdio>

#include "ikvf.h"
#include "shape_files_fixture.h"

namespace {

class Drawing : public ShapeFilesTest {
 protected:
  // The one plot file written into the output directory, or "".
  std::string plot() {
    EXPECT_EQ(kvfHpglShapeDrawingWrite(file, node), 0) << kpgErrorGetLastMessage();
    for (const auto &e : std::filesystem::directory_iterator(path("out")))
      if (e.path().extension() == ".plt") return read(e.path().string());
    return "";
  }

  // A triangle face spanning the box from (0, 0, 0) to the size given.
  void box(float x, float y, float z) {
    meshFace(nullptr, {{0, 0, 0}, {x, 0, z}, {x, y, z}}, {{0, 1, 2}});
  }

  // The first triangle's plotter corners.
  static std::vector<long> corners(const std::string &text) {
    std::vector<long> out;
    size_t mode = text.find("PDPM0PA");
    if (mode == std::string::npos) return out;
    size_t start = text.rfind("PA", mode);
    long v[6];
    if (std::sscanf(text.c_str() + start, "PA%ld,%ldPDPM0PA%ld,%ld,%ld,%ld", &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5]) == 6)
      out.assign(v, v + 6);
    return out;
  }

  kappAppearance *dashedAppearance(const char *pattern) {
    kappTextureLookup *l = kappTextureLookupCreate();
    kappTextureLookupSetName(l, pattern);
    l->parameters[0] = 0.01f, l->parameters[1] = 0.0005f;
    kappAppearance *a = kappAppearanceCreate();
    kappAppearanceSetName(a, pattern);
    a->lookup = kappFileAddTextureLookup(file->appearances, l);
    kappAppearance *kept = kappFileAddAppearance(file->appearances, a);
    file->currentAppearance = kept;
    return kept;
  }
};

TEST_F(Drawing, ProjectionByAxisWord) {
  struct Case {
    const char *key; // outputShapeDrawingAxis, or none
    float size[3];
    std::vector<long> corners;
  } cases[] = {
      // Flat in XY: X across, Y up, 1000000 units over the larger extent 2.
      {nullptr, {2, 1, 0.5f}, {0, 0, 1000000, 0, 1000000, 500000}},
      // Thin along X: Y across, Z up.
      {nullptr, {0.5f, 1, 2}, {0, 0, 0, 1000000, 500000, 1000000}},
      // 70: Z up and X across, both reversed: from the box maximum down.
      {"outputShapeDrawingAxis=70", {2, 1, 4}, {500000, 1000000, 0, 0, 0, 0}},
      // The accuracy is at least 1000.
      {"shapeDrawingHpglAcc=10", {2, 1, 0.5f}, {0, 0, 1000, 0, 1000, 500}},
  };
  for (const Case &c : cases) {
    open(c.key ? std::vector<std::string>{c.key} : std::vector<std::string>{});
    box(c.size[0], c.size[1], c.size[2]);
    std::string text = plot();
    EXPECT_EQ(corners(text), c.corners) << (c.key ? c.key : "default") << "\n" << text;
    std::filesystem::remove_all(path("out"));
  }
}

TEST_F(Drawing, ProloguePensAndEpilogue) {
  open();
  box(2, 1, 0);
  std::string text = plot();
  EXPECT_EQ(text.rfind("\x1b"
                       "E;\x1b%0B;IN;IP;QL66;NP2;CR0,255,0,255,0,255;PC0,0,0,0PC1,254,254,254"
                       ";LT;SP0;PW0.25;PA;SC-0.000000,0.08000000,-0.000000,0.08000000,2;\n",
                       0),
            0u)
      << text;
  // Without an appearance the triangle is drawn in pen 1.
  EXPECT_NE(text.find("\nSP1PA0,0PDPM0PA"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 13), ";\nSP0;EC;PG;\x1b");
  ASSERT_NE(node->viewables, nullptr); // the drawing is a viewable of the part
}

TEST_F(Drawing, DashPatterns) {
  struct Case {
    const char *pattern, *list;
    bool warns;
  } cases[] = {
      {"D10U5", "UL1,66.6667,33.3333", false},
      {"U5D10", "UL1,0.0000,33.3333,66.6667", false},
      {"D0U10", "UL1,0.0999,99.9001", false},
      {"D10X5U", "UL1,100.0000", true},
      {"X5U5", "UL1,100;", true},
      {"D0U0", "UL1,100;", false}, // no length at all: solid
  };
  for (const Case &c : cases) {
    open();
    dashedAppearance(c.pattern);
    box(2, 1, 0);
    testing::internal::CaptureStderr();
    std::string text = plot();
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find(c.list), std::string::npos) << c.pattern << "\n" << text;
    EXPECT_EQ(messages.find("Line style format error") != std::string::npos, c.warns)
        << c.pattern << " " << messages;
    // The triangle is drawn in the pattern: line type 1 of 10 mm.
    EXPECT_NE(text.find("LT1,10.0000,1"), std::string::npos) << text;
    std::filesystem::remove_all(path("out"));
  }
}

TEST_F(Drawing, WireframeShapeDrawsNoFilledTriangles) {
  open();
  file->currentAppearance = &kappWireframe;
  box(2, 1, 0);
  EXPECT_EQ(plot().find("PM0"), std::string::npos);
}

// A shape with no extent in the drawing plane is drawn at a finite scale.
TEST_F(Drawing, ZeroExtentDrawsAtAFiniteScale) {
  open({"outputShapeDrawingAxis=1"});
  kglFace *face = kvfAssemblyCreateFace(file, node, nullptr, nullptr);
  kotObject *o = kvfAssemblyGetFaceMesh(file, node, face);
  kotObjectAddPoint(node->shape->meshGroup, o, vertex(0, 0, 0));
  kotObjectAddPoint(node->shape->meshGroup, o, vertex(0, 0, 5));
  std::string text = plot();
  EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  EXPECT_NE(text.find("PA0,0PDPA1,0PU"), std::string::npos) << text;
}

// ---- the screen view ---------------------------------------------------------------------

std::vector<std::string> calls;

void note(const std::string &s) { calls.push_back(s); }

kvfGraphicsCalls standIn(float distance) {
  kvfGraphicsCalls g{};
  g.setViewVolume = [](const float o[3], const float s[3]) {
    note("volume " + std::to_string(int(o[2])) + " " + std::to_string(int(s[2])));
  };
  g.setColour = [](int r, int gr, int b, int a) {
    note("colour " + std::to_string(r) + "," + std::to_string(gr) + "," + std::to_string(b) + "," +
         std::to_string(a));
  };
  g.beginLine = [] { note("line"); };
  g.endLine = [] { note("end line"); };
  g.beginMeshTriangle = [] { note("mesh"); };
  g.endMeshTriangle = [] { note("end mesh"); };
  g.beginSolidTriangle = [] { note("solid"); };
  g.endSolidTriangle = [] { note("end solid"); };
  g.vertex = [](const float p[3]) { note("v " + std::to_string(int(p[2]))); };
  g.endFrame = [] { note("frame"); };
  g.viewDistance = distance;
  return g;
}

int graphicsFlags = 0;

class ScreenView : public ShapeFilesTest {
 protected:
  kvfFrameCalls saved{};
  int savedInput = -1;

  void SetUp() override {
    ShapeFilesTest::SetUp();
    saved = ikvfFrame();
    kvfFrameCalls mine = saved;
    mine.getGraphicsFlags = [] { return graphicsFlags; };
    kvfSetFrameCalls(&mine);
    calls.clear();
    savedInput = dup(0);
  }

  void TearDown() override {
    kvfSetFrameCalls(&saved);
    kvfSetGraphicsCalls(nullptr);
    dup2(savedInput, 0);
    close(savedInput);
    ShapeFilesTest::TearDown();
  }

  // The keys the prompt will read (none: the end of the input).
  static void keys(const std::string &typed) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(::write(p[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
  }

  // Faces with one triangle each at height z = the LOD's near value.
  void lods(const std::vector<std::pair<float, float>> &ranges) {
    for (const auto &r : ranges) {
      kglFace *face = kvfAssemblyCreateFace(file, node, nullptr, nullptr);
      fill(kvfAssemblyAddFaceMeshObject(file, node, face, r.first, r.second),
           {{0, 0, r.first}, {1, 0, r.first}, {0, 1, r.first}}, {{0, 1, 2}});
    }
  }

  int view(int flags, float distance, const std::string &typed = "") {
    graphicsFlags = flags;
    kvfGraphicsCalls g = standIn(distance);
    kvfSetGraphicsCalls(&g);
    keys(typed);
    testing::internal::CaptureStderr();
    int r = kvfShapeScreenView(file, node);
    testing::internal::GetCapturedStderr();
    return r;
  }

  // The heights of the triangles' first vertices drawn.
  static std::vector<std::string> drawn() {
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < calls.size(); ++i)
      if (calls[i] == "mesh" || calls[i] == "solid") out.push_back(calls[i + 1]);
    return out;
  }
};

TEST_F(ScreenView, LevelOfDetailByDistance) {
  struct Case {
    int flags;
    float distance;
    std::vector<std::string> drawn;
  } cases[] = {
      {0x2 | 0x4 | 0x40 | 0x1000, 12, {"v 10"}},
      {0x2 | 0x4 | 0x40, 12, {"v 0"}}, // no distance given: 0
      {0x2 | 0x4 | 0x40 | 0x1000, -1, {"v 10", "v 0"}},
  };
  for (const Case &c : cases) {
    open();
    lods({{0, 10}, {10, -1}});
    EXPECT_EQ(view(c.flags, c.distance), 0);
    std::vector<std::string> got = drawn();
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.drawn;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.flags << " " << c.distance;
    calls.clear();
  }
}

TEST_F(ScreenView, CallsInOrderAndTheQuitKey) {
  open();
  meshFace(nullptr, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 2}});
  EXPECT_EQ(view(0x2 | 0x4 | 0x80, 0, "q"), -1);
  std::vector<std::string> want = {"volume 1 0",
                                   "colour 255,0,0,255",
                                   "colour 255,255,255,255",
                                   "solid",
                                   "v 1",
                                   "v 1",
                                   "v 1",
                                   "end solid",
                                   "frame"};
  EXPECT_EQ(calls, want);
  calls.clear();
  EXPECT_EQ(view(0x2 | 0x4 | 0x80, 0, "x"), 0);
  calls.clear();
  // Without brackets and vertices only the colours and the frame go out.
  EXPECT_EQ(view(0x2 | 0x80, 0), 0); // the end of the input goes on
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(ScreenView, WireframeBitWalksNoFaces) {
  open();
  meshFace(nullptr, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 2}});
  kglEdge *edge = lineEdge(0, 1);
  kglWireframeAddEdge(kvfAssemblyGetWireframe(file, node), edge);
  kotLodGroup *mesh = kglEdgeCreateMesh(node->shape->meshGroup, nullptr, edge);
  ASSERT_NE(mesh, nullptr);
  if (edge->mesh != mesh) kglEdgeSetMesh(edge, mesh);
  for (kotLod *lod = mesh->lods; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o; o = o->next) o->appearance = &kappWireframe;
  EXPECT_EQ(view(0x2 | 0x4 | 0x100, 0), 0);
  EXPECT_TRUE(drawn().empty());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "line"), calls.end());
}

TEST_F(ScreenView, RefusesWithoutGraphicsAndCopyrightedShapes) {
  open();
  square();
  graphicsFlags = 0x2;
  EXPECT_EQ(kvfShapeScreenView(file, node), -1); // no graphics layer registered
  kvfCopyright *notice = kvfCopyrightCreate();
  kvfCopyrightSetText(notice, "(c)");
  kvfShapeAddCopyright(node->shape, notice);
  EXPECT_EQ(view(0x2 | 0x4 | 0x40, 0), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 11161);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(view(0x4 | 0x40, 0), -1); // graphics not running
}

} // namespace
