// Shape preparation and level-of-detail generation: the recipe's sections,
// which levels a chain keeps and where each switches, bounding-box levels,
// the thinning to the levels a file may hold, the statistics, and the chain
// read back from a written geometry file.
#include <cmath>
#include <map>
#include <sstream>

#include "ikvf.h"
#include "ol_fixture.h"

namespace {

struct Range {
  float nearValue;
  float farValue;
  uint32_t triangles;
  uint32_t lines;
};

// Every range of the group in order, with its far value and counts.
std::vector<Range> rangesOf(kotGroup *group) {
  std::vector<Range> out;
  for (float r = kotGroupGetFirstLodRange(group); r != KOT_RANGE_NONE;
       r = kotGroupGetNextLodRange(group, r)) {
    kotLod *lod = kotGroupFindLod(group, r);
    out.push_back({r, lod ? lod->farValue : -99, kotGroupCountTriangles(group, r),
                   kotGroupCountLines(group, r)});
  }
  return out;
}

// Strips, fans or an ordered list were built for the object.
bool ordered(const kotObject *o) { return o->stripRuns || o->fanRuns || o->orderedTriangles; }

std::string show(const std::vector<Range> &ranges) {
  std::ostringstream out;
  for (const Range &r : ranges)
    out << r.nearValue << ".." << r.farValue << " t" << r.triangles << " l" << r.lines << "; ";
  return out.str();
}

} // namespace

class Lods : public OlTest {
 protected:
  uint32_t savedPrintFlags = kpgMessage.printFlags;

  void TearDown() override {
    kpgMessage.printFlags = savedPrintFlags;
    kglSetMaxChordHeight(KGL_NOT_SET);
    OlTest::TearDown();
  }

  // A recipe with adapter keys and lines at the root of the settings tree
  // (the named "prep" and "lod" sections), and a part to fill.
  void openWith(const std::vector<std::string> &adapter, const std::vector<std::string> &root) {
    std::string text = "file=kvftest-qxr\nver=5\nadapter/outPath=" + path("out") +
                       "\nadapter/rmext/r0=[.]CAT[A-Za-z]*$\n";
    for (const std::string &k : adapter) text += "adapter/" + k + "\n";
    for (const std::string &k : root) text += k + "\n";
    write("kvftest.qxr", text);
    openPart();
    // The passes scale their distances by the chord height, which output
    // generation sets from the model's size before shapes are prepared:
    // about 0.05 % of the grids' diagonal here.
    chord(0.001);
  }

  // Shapes are prepared to the file's own settings, captured when it opened.
  void chord(double height) {
    kglSetMaxChordHeight(height);
    kglTessSettingsSetMaxChordHeight(&file->tessSettings, height);
  }

  // A lod section "s" of the given keys; noth and bbox off unless given.
  void openLod(const std::vector<std::string> &keys) {
    std::vector<std::string> root = {"lod/s/noth=0", "lod/s/bbox=0"};
    for (const std::string &k : keys) root.push_back("lod/s/" + k);
    openWith({"lod=s"}, root);
  }

  // A grid of 2 x n x n triangles over a square of the given side, lifted to
  // z = (x^2 + y^2) / (2 side) so that its box has a volume (a flat object's
  // box gives degenerate sides) and no point lies within the reducing passes'
  // tolerances of its neighbours: a reducing level saves nothing.
  kotVertex *lifted(float x, float y, float side) {
    return vertex(x, y, (x * x + y * y) / (2 * side));
  }
  void grid(int n, float side) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        float x0 = side * i / n, x1 = side * (i + 1) / n, y0 = side * j / n,
              y1 = side * (j + 1) / n;
        kotVertex *a = lifted(x0, y0, side), *b = lifted(x1, y0, side), *c = lifted(x1, y1, side),
                  *d = lifted(x0, y1, side);
        kvfAssemblyAddTriangle(file, node, a, b, c);
        kvfAssemblyAddTriangle(file, node, a, c, d);
      }
  }

  // A polyline that turns at every point, so that none can go.
  static float zigzag(int i, int n, float side) { return i % 2 ? side / n : 0; }
  void lines(int n, float side) {
    for (int i = 0; i < n; ++i)
      kvfAssemblyAddLine(file, node, vertex(side * i / n, zigzag(i, n, side), side),
                         vertex(side * (i + 1) / n, zigzag(i + 1, n, side), side));
  }

  kotGroup *group() { return node->shape->meshGroup; }

  // The ranges left after preparing an n x n grid under the lod section.
  std::vector<Range> generate(const std::vector<std::string> &keys, int n, float side = 1) {
    openLod(keys);
    chord(0.001 * side);
    grid(n, side);
    kvfFileOptimiseLods(file, node);
    return rangesOf(group());
  }

  float radius() {
    const kotBox &b = group()->box;
    double dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1], dz = b.max[2] - b.min[2];
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz) / 2);
  }
};

// ---- settings ----------------------------------------------------------------------------

TEST_F(Lods, SectionsAreReadOnlyWhenNamedAndPresent) {
  openWith({}, {"prep/fine/rdup=0", "lod/s/lodNo=2"});
  EXPECT_EQ(file->prep.prepPresent, 0);
  EXPECT_EQ(file->prep.lodPresent, 0);
  openWith({"prep=coarse", "lod=other"}, {"prep/fine/rdup=0", "lod/s/lodNo=2"});
  EXPECT_EQ(file->prep.prepPresent, 0);
  EXPECT_EQ(file->prep.lodPresent, 0);
  openWith({"prep=fine", "lod=s"},
           {"prep/fine/rdup=0", "prep/fine/weldIAng=60", "prep/fine/weld=1",
            "prep/fine/optmStripSize=30", "lod/s/lodNo=2", "lod/s/lodDist1=3"});
  const kvfPrepSettings &p = file->prep;
  EXPECT_EQ(p.prepPresent, 1);
  EXPECT_EQ(p.removeDuplicates, 0);
  EXPECT_EQ(p.edgeWeld, 1);
  EXPECT_FLOAT_EQ(p.edgeWeldDist, 0.5f);
  EXPECT_NEAR(p.weldInnerCos, 0.5, 1e-6);
  EXPECT_NEAR(p.weldCreaseCos, std::cos(45 * 0.017453292), 1e-6);
  EXPECT_FLOAT_EQ(p.weldJoinDist, -1);
  EXPECT_EQ(kotSetting.stripSize, 30u);
  EXPECT_EQ(p.lodPresent, 1);
  ASSERT_EQ(p.levelCount, 2);
  EXPECT_EQ(p.maxLevelsPerFile, 4);
  EXPECT_FLOAT_EQ(p.levels[1].distance, 3);
  EXPECT_FLOAT_EQ(p.levels[1].decimateTol, 1);
  EXPECT_FLOAT_EQ(p.bboxScreen, 0.002f);
  EXPECT_FLOAT_EQ(p.nothingMinDist, 1);
  kotSetOptimiseParams(1, 1, 1, 60, 10);
}

// The three normal switches resolve into remove, weld and generate.
TEST_F(Lods, NormalSwitches) {
  struct Case {
    std::string keys;
    int remove, weld, generate;
    double angle; // of the generated normals, degrees
  } cases[] = {
      {"", 0, 1, 1, 70},
      {"normRmv=1", 1, 0, 0, 0},
      {"normFrc=1 normATol=30", 1, 0, 1, 30},
      {"nwld=0 normGen=0", 0, 0, 0, 0},
      {"normGen=1 normATol=10", 0, 1, 1, 10},
  };
  for (const Case &c : cases) {
    std::vector<std::string> root = {"prep/n/rdup=1"};
    std::istringstream words(c.keys);
    for (std::string w; words >> w;) root.push_back("prep/n/" + w);
    openWith({"prep=n"}, root);
    const kvfPrepSettings &p = file->prep;
    EXPECT_EQ(p.removeNormals, c.remove) << c.keys;
    EXPECT_EQ(p.normalWeld, c.weld) << c.keys;
    EXPECT_EQ(p.generateNormals, c.generate) << c.keys;
    if (c.generate) {
      EXPECT_NEAR(p.normalCos, std::cos(c.angle * 0.017453292), 1e-6) << c.keys;
    }
    if (c.weld) {
      EXPECT_NEAR(p.normalWeldCos, std::cos(0.1 * 0.017453292), 1e-7) << c.keys;
    }
  }
}

// Levels from 6 on take the last row of defaults; the table goes with a copy
// of the output-file object.
TEST_F(Lods, LevelTableDefaultsAndCopy) {
  openLod({"lodNo=9", "lodType7=1"});
  const kvfPrepSettings &p = file->prep;
  ASSERT_EQ(p.levelCount, 9);
  float distances[9] = {0, 0.25f, 0.5f, 1, 2, 4, 8, 8, 8};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(p.levels[i].distance, distances[i]) << i;
  EXPECT_EQ(p.levels[0].location, 1);
  EXPECT_EQ(p.levels[4].boundVolume, 1);
  EXPECT_EQ(p.levels[7].type, 1);
  EXPECT_EQ(p.levels[8].type, 2);
  EXPECT_EQ(p.levels[8].decimate, 0);
  kvfFile *copy = kvfFileCreate(file);
  ASSERT_NE(copy, nullptr);
  files.push_back(copy);
  ASSERT_EQ(copy->prep.levelCount, 9);
  EXPECT_NE(copy->prep.levels, p.levels);
  EXPECT_EQ(copy->prep.levels[7].type, 1);
}

TEST_F(Lods, TooFewLevelsGenerateNone) {
  for (const char *key : {"lodNo=0", "maxLPF=0"}) {
    testing::internal::CaptureStderr();
    openLod({key});
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(file->prep.lodPresent, 0) << key;
    EXPECT_NE(text.find("must be at least 1"), std::string::npos) << text;
  }
}

// ---- chains ------------------------------------------------------------------------------

// A level that saves less than its percentage is dropped: with the mesh
// grid curved beyond the tolerances, a reducing level saves nothing, and so
// does a copy.
TEST_F(Lods, LevelsThatSaveTooLittleAreDropped) {
  std::vector<Range> r = generate({"lodNo=3", "lodType1=1", "lodType2=2"}, 4);
  ASSERT_EQ(r.size(), 1u) << show(r);
  EXPECT_EQ(r[0].nearValue, 0);
  EXPECT_EQ(r[0].farValue, -1); // no nothing distance
  EXPECT_EQ(r[0].triangles, 32u);
  // The entries of dropped levels hold the counts of the level kept before.
  EXPECT_EQ(file->prep.levels[2].triangles, 32);
  // Strips were built.
  kotLod *lod = kotGroupFindLod(group(), 0);
  ASSERT_NE(lod, nullptr);
  EXPECT_TRUE(ordered(lod->objects));
}

// Lines weigh 3 and triangles 2: 20 lines and 12 triangles boxed into 24
// triangles save (60 - 24) / 84 = 43 %, kept; by plain counts it would be 25 %.
TEST_F(Lods, SavingWeighsLinesThreeAndTrianglesTwo) {
  for (float percentage : {40.0f, 45.0f}) {
    // Level 1 stays in the faces' own LOD groups, one box per object.
    openLod({"lodNo=2", "lodType1=3", "lodLocn1=1", "lodPerc1=" + std::to_string(percentage)});
    grid(1, 1); // 2 triangles in the loose face's object
    lines(20, 1);
    kotGroup *g = group();
    // Ten more triangles in an object of their own.
    kglFace *face = kglFaceAlloc();
    kglShellAddFace(kvfAssemblyGetShell(file, node), face);
    kotObject *o = kvfAssemblyAddFaceMeshObject(file, node, face, 0, -1);
    for (int i = 0; i < 10; ++i)
      kotObjectAddTriangle(g, o, vertex(i, 5, 0), vertex(i + 1, 5, 0), vertex(i, 6, 1));
    ASSERT_EQ(kotGroupCountTriangles(g, 0), 12u);
    ASSERT_EQ(kotGroupCountLines(g, 0), 20u);
    kvfFileOptimiseLods(file, node);
    std::vector<Range> r = rangesOf(g);
    if (percentage == 40) {
      ASSERT_EQ(r.size(), 2u) << show(r);
      EXPECT_EQ(r[1].triangles, 24u) << show(r); // two objects, a box each
      EXPECT_EQ(r[1].lines, 0u);
      EXPECT_FLOAT_EQ(r[0].farValue, r[1].nearValue);
    } else {
      EXPECT_EQ(r.size(), 1u) << show(r);
    }
  }
}

// A bounding-box level turns every object into a closed box of twelve
// triangles over its eight corners, each face wound outward.
TEST_F(Lods, BoundingBoxLevelIsTwelveOutwardTriangles) {
  std::vector<Range> r = generate({"lodNo=2", "lodType1=3", "lodDist1=2"}, 6);
  ASSERT_EQ(r.size(), 2u) << show(r);
  float near = 2 + radius();
  EXPECT_FLOAT_EQ(r[1].nearValue, near);
  EXPECT_FLOAT_EQ(r[0].farValue, near);
  EXPECT_EQ(r[1].triangles, 12u);
  kotLod *lod = kotGroupFindLod(group(), near);
  ASSERT_NE(lod, nullptr);
  kotObject *o = lod->objects;
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->key, 0);
  std::map<std::vector<float>, int> corners;
  for (kotTriangle *t = o->triangles; t; t = t->next) {
    float centre[3] = {0, 0, 0};
    for (kotVertex *v : t->vertices) {
      const float *p = v->coord->position;
      corners[{p[0], p[1], p[2]}]++;
      for (int k = 0; k < 3; ++k) centre[k] += p[k] / 3;
    }
    // Outward: the normal points away from the box centre.
    float out[3] = {centre[0] - 0.5f, centre[1] - 0.5f, centre[2] - 0.5f};
    float n[3];
    kotVectorNormalOf3(n, t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                       t->vertices[2]->coord->position);
    EXPECT_GT(n[0] * out[0] + n[1] * out[1] + n[2] * out[2], 0);
  }
  ASSERT_EQ(corners.size(), 8u);
  for (const auto &[corner, uses] : corners) {
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(corner[k] == 0 || corner[k] == 1);
  }
}

// A small shape switches to its box at the bounding-box distance and to
// nothing at the nothing distance: the box level ends there.
TEST_F(Lods, SmallShapeGoesToBoxThenNothing) {
  std::vector<Range> ranges = generate(
      {"bbox=1", "bboxScrn=1000", "bboxMinDt=0.5", "noth=1", "nothScrn=1000", "nothMinDt=1"}, 8,
      0.1f);
  float r = radius();
  ASSERT_EQ(ranges.size(), 2u) << show(ranges);
  // Levels 1 (0.25) reduces nothing; level 2 (0.5) reaches the box distance;
  // level 3 (1) reaches the nothing distance.
  EXPECT_FLOAT_EQ(ranges[1].nearValue, 0.5f + r);
  EXPECT_EQ(ranges[1].triangles, 12u);
  EXPECT_FLOAT_EQ(ranges[1].farValue, 1 + r);
  EXPECT_FLOAT_EQ(ranges[0].farValue, 0.5f + r);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(file->prep.levels[i].triangles, 0) << i;
}

// Without a nothing level the last level kept shows up to the nothing
// distance T + r computed for the shape.
TEST_F(Lods, LastLevelEndsAtTheNothingDistance) {
  std::vector<Range> r = generate(
      {"lodNo=2", "lodType1=1", "lodPerc1=0", "noth=1", "nothScrn=1000", "nothMinDt=50"}, 2, 0.2f);
  ASSERT_EQ(r.size(), 2u) << show(r);
  EXPECT_FLOAT_EQ(r[1].farValue, 50 + radius());
}

// Six retained levels with four allowed per file: retained levels 2 and 4
// go, and the level before each takes over its far range.
TEST_F(Lods, SixLevelsThinnedToFour) {
  std::vector<std::string> keys = {"lodNo=6", "maxLPF=4"};
  for (int i = 1; i < 6; ++i) {
    keys.push_back("lodType" + std::to_string(i) + "=1");
    keys.push_back("lodPerc" + std::to_string(i) + "=0");
  }
  openLod(keys);
  grid(3, 1);
  kpgMessage.printFlags |= 2;
  testing::internal::CaptureStderr();
  kvfFileOptimiseLods(file, node);
  std::string text = testing::internal::GetCapturedStderr();
  float r = radius();
  std::vector<Range> ranges = rangesOf(group());
  ASSERT_EQ(ranges.size(), 4u) << show(ranges);
  float nears[4] = {0, 0.25f + r, 1 + r, 4 + r};
  float fars[4] = {0.25f + r, 1 + r, 4 + r, -1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(ranges[i].nearValue, nears[i]) << show(ranges);
    EXPECT_FLOAT_EQ(ranges[i].farValue, fars[i]) << show(ranges);
    EXPECT_EQ(ranges[i].triangles, 18u);
  }
  EXPECT_NE(text.find("File [part.???] optimised to 4 lods\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Lod number  |      1 |      2 |      3 |      4 |      5 |      6 |\n"
                      "Distance    |      0 |   0.25 |    0.5 |      1 |      2 |      4 |\n"
                      "------------+--------+--------+--------+--------+--------+--------+\n"
                      "# Triangles |     18 |     18 |     18 |     18 |     18 |     18 |\n"
                      "# Lines     |      0 |      0 |      0 |      0 |      0 |      0 |\n"
                      "Percentage  |  100.0 |  100.0 |  100.0 |  100.0 |  100.0 |  100.0 |\n"),
            std::string::npos)
      << text;
}

// The totals add up every shape's table while the print flag is on, and
// are printed once more than one shape went through.
TEST_F(Lods, TotalsOverShapes) {
  openLod({"lodNo=2", "lodType1=3", "lodPerc1=0"});
  kpgMessage.printFlags |= 2;
  grid(3, 1);
  testing::internal::CaptureStderr();
  kvfFileOptimiseLods(file, node);
  kvfFilePrintLodTotals(file); // one shape: nothing
  kvfAssembly *second = node;
  node = kvfAssemblyCreate();
  kvfAssemblySetName(node, "other");
  kvfFileAddLibrary(file, node);
  kvfAssemblyCreateShape(node);
  grid(4, 1);
  kvfFileOptimiseLods(file, node);
  kvfFilePrintLodTotals(file);
  std::string text = testing::internal::GetCapturedStderr();
  (void)second;
  EXPECT_NE(text.find("File [<drawing>] optimised to 2 lods\n"), std::string::npos) << text;
  size_t at = text.find("Total lod generation statistics for 2 files\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("# Triangles |     50 |     24 |\n", at), std::string::npos) << text;
  EXPECT_NE(text.find("Percentage  |  100.0 |   48.0 |\n", at), std::string::npos) << text;
}

// lodType0 0 with one level leaves the shape exactly as tessellated: no
// passes, no strips.
TEST_F(Lods, NoneAtLevelZeroWithOneLevelLeavesTheShape) {
  openLod({"lodNo=1", "lodType0=0"});
  grid(2, 1);
  kvfFileOptimiseLods(file, node);
  kotLod *lod = kotGroupFindLod(group(), 0);
  ASSERT_NE(lod, nullptr);
  EXPECT_FALSE(ordered(lod->objects));
}

// A finest level without triangles or lines (a point set) stays.
TEST_F(Lods, PointsOnlyShapeKeepsItsFinestLevel) {
  openLod({});
  for (int i = 0; i < 4; ++i) kvfAssemblyAddPoint(file, node, vertex(i, 0, 0));
  kvfFileOptimiseLods(file, node);
  kotLod *lod = kotGroupFindLod(group(), 0);
  ASSERT_NE(lod, nullptr);
  ASSERT_NE(lod->objects, nullptr);
  EXPECT_NE(lod->objects->points, nullptr);
  EXPECT_EQ(rangesOf(group()).size(), 1u);
}

// Level 0 gathered into the body: the faces' meshes move into the body's
// LOD group, and later levels are copied there.
TEST_F(Lods, GatheringIntoTheBody) {
  openLod({"lodNo=2", "lodLocn0=0", "lodType1=3", "lodPerc1=0"});
  grid(3, 1);
  kvfFileOptimiseLods(file, node);
  kglBody *body = node->shape->bodies;
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->lodGroup, nullptr);
  kglFace *face = body->regions->shells->faces;
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(!face->mesh || !face->mesh->lods);
  int lods = 0;
  for (kotLod *l = body->lodGroup->lods; l; l = l->next) ++lods;
  EXPECT_EQ(lods, 2);
}

// A copied LOD whose old far range lies below the new near range warns and
// leaves the copy's far range unset.
TEST_F(Lods, OverlappingSwitchIsUnset) {
  openLod({});
  grid(1, 1);
  kotLod *lod = kotGroupFindLod(group(), 0);
  lod->farValue = 3;
  testing::internal::CaptureStderr();
  kvfLodGroupCopyRange(node->shape, 0, lod->lodGroup, 5, lod->lodGroup);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("Lod switch over-lap"), std::string::npos) << text;
  EXPECT_EQ(lod->farValue, 5);
  kotLod *copy = kotGroupFindLod(group(), 5);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->farValue, -1);
  EXPECT_EQ(kotGroupCountTriangles(group(), 5), 2u);
}

// A prep section without a lod section runs the passes (on a grid they leave
// as it was) and builds strips.
TEST_F(Lods, PassesWithoutLevels) {
  openWith({"prep=p"}, {"prep/p/rdup=1"});
  grid(2, 1);
  kotLod *lod = kotGroupFindLod(group(), 0);
  EXPECT_EQ(kvfFileOptimiseLods(file, node), 0);
  EXPECT_EQ(rangesOf(group()).size(), 1u);
  EXPECT_EQ(kotGroupCountTriangles(group(), 0), 8u);
  EXPECT_TRUE(ordered(lod->objects));
}

// A pass the recipe asks for that could not run fails the preparation; a
// chain that asks for no such pass (box levels, copies) succeeds.
TEST_F(Lods, APassThatCannotRunFailsThePreparation) {
  const std::vector<std::string> off = {"prep/p/rdup=0", "prep/p/edgeWeld=0", "prep/p/weld=0",
                                        "prep/p/flip=0", "prep/p/rtht=0",     "prep/p/rsmt=0",
                                        "prep/p/nwld=0", "prep/p/normGen=0"};
  struct Case {
    std::vector<std::string> adapter, root;
    int expected;
  } cases[] = {
      {{"prep=p"}, off, 0},
      {{"prep=p"}, {"prep/p/weld=1"}, 0},
      {{"lod=s"},
       {"lod/s/noth=0", "lod/s/bbox=0", "lod/s/lodNo=2", "lod/s/lodType0=1", "lod/s/lodType1=3"},
       0},
      {{"lod=s"},
       {"lod/s/noth=0", "lod/s/bbox=0", "lod/s/lodNo=2", "lod/s/lodType0=1", "lod/s/lodType1=2",
        "lod/s/lodDece1=1"},
       0},
      // A bounding-volume level: the hull of the level's points.
      {{"lod=s"},
       {"lod/s/noth=0", "lod/s/bbox=0", "lod/s/lodNo=2", "lod/s/lodType0=1", "lod/s/lodType1=2",
        "lod/s/lodBnde1=1"},
       0},
      {{"lod=s", "prep=p"},
       {"prep/p/rdup=1", "lod/s/noth=0", "lod/s/bbox=0", "lod/s/lodNo=2", "lod/s/lodType0=1",
        "lod/s/lodType1=2", "lod/s/lodBnde1=1"},
       0},
  };
  for (const Case &c : cases) {
    openWith(c.adapter, c.root);
    grid(2, 1);
    std::string keys;
    for (const std::string &k : c.root) keys += k + " ";
    EXPECT_EQ(kvfFileOptimiseLods(file, node), c.expected) << keys;
  }
}

// The chain read back from a written geometry file: one lod record per level
// with its switch range, the box level with its 12 triangles.
TEST_F(Lods, ChainReadBackFromTheGeometryFile) {
  openLod({"lodNo=3", "lodType1=1", "lodType2=3", "lodDist2=2", "lodPerc2=0"});
  grid(3, 1);
  kvfFileOptimiseLods(file, node);
  float r = radius();
  std::string back = writeAndRead();
  char expected[64];
  // Level 0 stays in the face, the box level is gathered into the body.
  std::snprintf(expected, sizeof expected, "lod in=0 out=%.9g", 2 + r);
  EXPECT_NE(after(back, "section number=1").find(expected), std::string::npos) << back;
  std::snprintf(expected, sizeof expected, "lod in=%.9g out=-1", 2 + r);
  std::string body = back.substr(0, back.find("section number=1"));
  EXPECT_NE(body.find(expected), std::string::npos) << back;
  EXPECT_NE(
      body.find("triangle 0,1,2,0,3,1,0,4,3,0,5,4,0,6,5,0,2,6,7,2,1,7,6,2,7,5,6,7,4,5,7,1,3,7,"
                "3,4\n"),
      std::string::npos)
      << back;
  // Each triangle is written once: in a strip, a fan or the list.
  kfutest::RunResult counts = readOl(olPath(), true);
  EXPECT_NE(counts.output.find("triangles=30"), std::string::npos) << counts.output;
}

// ---- texture projections -----------------------------------------------------------------

TEST_F(Lods, TextureProjectionFromASettingsNode) {
  kregNode *node = kregNodeCreate("map");
  auto set = [node](const char *name, const char *value) {
    kregNodeSetCreateValue(node, name, value);
  };
  EXPECT_EQ(ikvfTextureMapFromNode(node), nullptr); // no type
  for (const char *bad : {"0", "7", "4x", ""}) {
    set("type", bad);
    EXPECT_EQ(ikvfTextureMapFromNode(node), nullptr) << bad;
  }
  set("type", "3");
  kotTextureMap *map = ikvfTextureMapFromNode(node);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->type, 3u);
  EXPECT_EQ(map->autoAxes, 1); // no "axes"
  EXPECT_EQ(map->principalAxes, 0);
  EXPECT_FLOAT_EQ(map->wrapU, 1);
  kotTextureMapFree(map);

  set("axes", "Y,Z");
  set("auto", "1");
  set("size", "2");
  set("unitu", "0.5");
  set("scalex", "2");
  set("rotz", "90");
  set("transz", "3");
  map = ikvfTextureMapFromNode(node);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->autoAxes, 0);
  EXPECT_EQ(map->axisU, 1);
  EXPECT_EQ(map->axisV, 2);
  EXPECT_EQ(map->principalAxes, 1);
  EXPECT_EQ(map->unitsGiven, 1u);
  EXPECT_FLOAT_EQ(map->unitU, 0.5f);
  EXPECT_FLOAT_EQ(map->unitV, 1);
  // Scaled along x, then turned a quarter about z: x goes to y, twice as long.
  EXPECT_NEAR(map->matrix[0], 0, 1e-6);
  EXPECT_NEAR(map->matrix[1], 2, 1e-6);
  EXPECT_FLOAT_EQ(map->matrix[14], 3);
  kotTextureMapFree(map);

  set("axes", "Q");
  map = ikvfTextureMapFromNode(node);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->axisU, 0); // a value that names no axes keeps the defaults
  EXPECT_EQ(map->axisV, 2);
  kotTextureMapFree(map);

  // The map is fitted to the group and gives every corner texture coordinates.
  openLod({});
  grid(1, 1);
  kotObject *triangles = kotGroupFindLod(group(), 0)->objects;
  EXPECT_EQ(kvfTextureMapRead(node, group(), triangles), 0);
  ASSERT_NE(triangles->triangles, nullptr);
  for (kotTriangle *t = triangles->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) EXPECT_TRUE(v->format & KOT_FORMAT_TEXTURE);
  kregNodeDelete(node);
}
