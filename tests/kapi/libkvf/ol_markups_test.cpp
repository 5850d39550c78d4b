// Markup records of the OL geometry file: floating markups as text records
// with the text forms of versions 6 and 7, placement markups as bare faces,
// planar markups with their levels of detail merged for the write and
// restored after it, properties and the symbols they share.
#include <set>
#include <sstream>

#include "ol_fixture.h"

namespace {

int lodCount(const kotLodGroup *group) {
  int n = 0;
  for (const kotLod *lod = group->lods; lod; lod = lod->next) ++n;
  return n;
}

} // namespace

class OlMarkups : public OlTest {};

TEST_F(OlMarkups, TextFormsOfVersionsSixAndSeven) {
  EXPECT_EQ(ikvfOlMarkupTextToV7("d=%1SD2 %1SP"),
            "d=\xB0"
            "2 \xB1");
  EXPECT_EQ(ikvfOlMarkupTextToV6("a%+2%#b"), "a\\\\S2^;b");
  EXPECT_EQ(ikvfOlMarkupTextToV6("x%-2%#"), "x\\\\S^2;");
  EXPECT_EQ(ikvfOlMarkupTextToV6("%1SD%1SQ%|%Z"), "\xB0%%SQ%%v%%Z");
  struct {
    const char *text;
    int code;
  } faults[] = {{"a%#", 11142}, {"%+a%+b%#", 11140}, {"%-a%-b%#", 11141}, {"%+a", 11143}};
  kpgMessage.console = 0;
  for (auto f : faults) {
    kpgErrorClearLast();
    ikvfOlMarkupTextToV6(f.text);
    EXPECT_EQ(kpgErrorGetLastCode(), f.code) << f.text;
  }
  kpgMessage.console = 2;
}

TEST_F(OlMarkups, FloatingDimensionTextByVersion) {
  open();
  floating(6, "%1SD");
  std::string v7 = writeAndRead(kvfOlV7ShapeWrite);
  EXPECT_NE(v7.find("      dimension point=1,0,0 placement=5 text=\\xb0\n"), std::string::npos)
      << v7;
  std::string v7a = writeAndRead(kvfOlV7aShapeWrite);
  EXPECT_NE(v7a.find("      dimension point=1,0,0 placement=5 text=%1SD\n"), std::string::npos)
      << v7a;
}

TEST_F(OlMarkups, PlacementMarkupIsABareFace) {
  open();
  kglMarkup *m = kglMarkupCreate();
  m->flags = (m->flags & ~KGL_MARKUP_DRAW_MASK) | KGL_MARKUP_PLACEMENT;
  kvfAssemblyAddMarkup(file, node, m);
  std::string back = writeAndRead();
  EXPECT_NE(
      back.find("    shell wireframes=\n      face appearance=-1 surface=-1 sense=0 loops=\n"),
      std::string::npos)
      << back;
}

// Text and arrow levels move into the leader level for the write: one lod
// whose meshes carry decal offsets 0, 1 and 2; afterwards the markup has its
// three levels again.
TEST_F(OlMarkups, PlanarMarkupLevelsMergedAndRestored) {
  open();
  kglMarkup *m = kglMarkupCreatePlanar(node->shape->meshGroup);
  ASSERT_NE(m, nullptr);
  m->point[0] = 4;
  triangleIn(m, 0, 0);
  triangleIn(m, 1, 1);
  triangleIn(m, 2, 2);
  kvfAssemblyAddMarkup(file, node, m);
  std::string back = writeAndRead();
  size_t lod = back.find("lod in=0 out=-1 key=0 centre=4,0,0\n");
  EXPECT_NE(lod, std::string::npos) << back;
  EXPECT_EQ(back.find("lod ", lod + 1), std::string::npos) << back;
  for (const char *decal : {"decal=0", "decal=1", "decal=2"})
    EXPECT_NE(back.find(decal), std::string::npos) << decal << "\n" << back;
  ASSERT_NE(m->mesh, nullptr);
  EXPECT_EQ(lodCount(m->mesh), 3);
  for (uint8_t key = 0; key < 3; ++key) {
    kotLod *level = kglMarkupFindLod(m, key, 0);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->objects, nullptr);
    EXPECT_EQ(level->objects->next, nullptr);
    EXPECT_EQ(level->hasCentre, 0);
  }
}

// A string property shared by two markups goes into the symbols record and
// is referred to by its token; a double property is eight bytes also in a
// file of 4-byte geometry.
TEST_F(OlMarkups, PropertiesAndSharedSymbols) {
  open();
  for (int i = 0; i < 2; ++i) {
    kglMarkup *m = floating(0, "note");
    kpgPropertyListSet(&m->properties, kpgStringIntern("Material", 1),
                       kpgPropertyValueCreateString("Steel-42", 1));
    if (i == 0)
      kpgPropertyListSet(&m->properties, kpgStringIntern("Tol", 1),
                         kpgPropertyValueCreateDouble(0.125));
  }
  std::string back = writeAndRead();
  EXPECT_NE(back.find("  symbols symbols=Material|Steel-42\n"), std::string::npos) << back;
  EXPECT_NE(back.find("        property name=Material type=0 value=Steel-42\n"), std::string::npos)
      << back;
  EXPECT_NE(back.find("        property name=Tol type=2 value=0.125\n"), std::string::npos) << back;
}

// ---- leaders stroked by the shape preparation ------------------------------------------------

namespace {

constexpr int kArrowTypes = 42;

// Leader of arrow type t: six long, in a grid of six columns.
void leaderEnds(int t, double from[3], double to[3]) {
  const double x = 10.0 * ((t - 1) % 6), y = 0.0 - 6.0 * ((t - 1) / 6);
  from[0] = x, from[1] = y, from[2] = 0;
  to[0] = x + 6, to[1] = y, to[2] = 0;
}

// A planar markup in the xy plane with a point leader for every arrow type
// (at its first point), and a curve leader (a half circle) with arrows at both ends.
kglMarkup *arrowSheet(kvfFile *file, kvfAssembly *node) {
  kglMarkup *m = kglMarkupCreatePlanar(node->shape->meshGroup);
  kotLod *lod = kglMarkupFindLod(m, 0, 1);
  lod->centre[2] = 1;
  lod->hasCentre = 1;
  for (int t = 1; t <= kArrowTypes; t++) {
    double ends[2][3];
    leaderEnds(t, ends[0], ends[1]);
    kglLeader *l = kglMarkupAddPointLeader(m, (uint8_t)t, 0, nullptr, 2, ends);
    kglLeaderSetSize(l, 2, 2);
    kglLeaderSetReference(l, "/Part", ("Face_" + std::to_string(t)).c_str());
  }
  const double centre[3] = {25, -48, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  kglCurve *arc = kglCurveCreateCircle(centre, x, y, nullptr, 5);
  const double half[2] = {0, 3.14159265358979};
  kglCurveSetRange(arc, half);
  kglLeader *curved = kglMarkupAddCurveLeader(m, 3, 13, nullptr, arc);
  kglLeaderSetSize(curved, 1, 2);
  kvfAssemblyAddMarkup(file, node, m);
  return m;
}

int countOf(const std::string &dump, const std::string &what) {
  int n = 0;
  for (size_t at = dump.find(what); at != std::string::npos; at = dump.find(what, at + 1)) n++;
  return n;
}

} // namespace

TEST_F(OlMarkups, LeadersBecomePolylinesWithTheirArrowsAndReferences) {
  open();
  kglMarkup *m = arrowSheet(file, node);
  kvfFileOptimiseShape(file, node);
  EXPECT_EQ(m->leaderCount, 0);
  std::string back = writeAndRead();
  EXPECT_EQ(countOf(back, "leaderLine"), 0) << back;
  // Every leader's reference joined into the markup's, and its line drawn to its far end.
  const std::string named = after(back, "reference flags=6 names=/Part|");
  std::set<std::string> ids;
  std::stringstream list(named.substr(30, named.find('\n') - 30));
  for (std::string id; std::getline(list, id, ',');) ids.insert(id);
  const std::string vertices = after(back, "polyform ");
  for (int t = 1; t <= kArrowTypes; t++) {
    EXPECT_EQ(ids.count("Face_" + std::to_string(t)), 1u) << t;
    double ends[2][3];
    leaderEnds(t, ends[0], ends[1]);
    char far[64];
    std::snprintf(far, sizeof far, "%g,%g,0", ends[1][0], ends[1][1]);
    EXPECT_NE(vertices.substr(0, vertices.find('\n')).find(far), std::string::npos) << far;
  }
  // Filled circles (14, 20), quartered circles (17, 23) and filled squares (26, 29).
  EXPECT_EQ(countOf(back, "trifan "), 8) << back;
  EXPECT_NE(back.find("triangle "), std::string::npos);

  // The picture of the sheet against its reviewed reference.
  const std::string png = path("out/arrow_sheet.png");
  const std::string script = std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_render.py";
  const std::string reference =
      std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/pictures/arrow_sheet.png";
  ASSERT_EQ(kfutest::run({"/usr/bin/python3", script, olPath(), png}).status, 0);
  if (getenv("KIT_PICTURES_REMAKE")) {
    ASSERT_EQ(kfutest::run({"/bin/cp", png, reference}).status, 0);
    GTEST_SKIP() << "reference remade: " << reference;
  }
  kfutest::RunResult same = kfutest::run({"/usr/bin/python3", script, "--compare", png, reference});
  EXPECT_EQ(same.status, 0) << same.output;
}

TEST_F(OlMarkups, LeadersReadFromAFileKeepTheirRecordsWithArrowMeshes) {
  open();
  kglMarkup *m = arrowSheet(file, node);
  m->flags |= 0x100000;
  file->shapeKind = 11;
  kvfFileOptimiseShape(file, node);
  ASSERT_EQ(m->leaderCount, kArrowTypes + 1);
  for (int i = 0; i < kArrowTypes; i++) {
    const kglLeader &l = m->leaders[i];
    EXPECT_EQ(l.flags & 0x40, 0x40) << i;
    EXPECT_NE(l.arrow0, nullptr) << i;
  }
  EXPECT_EQ(m->leaders[kArrowTypes].arrow0, nullptr); // curve leaders keep theirs as they are
  std::string back = writeAndRead();
  EXPECT_EQ(countOf(back, "leaderLine arrows="), kArrowTypes); // the curve leader has no points
  EXPECT_EQ(countOf(back, "flags=70 path=/Part"), kArrowTypes) << back;
  EXPECT_NE(back.find("lod in=0 out=-1 key=2"), std::string::npos) << back;
  // Type 3 moved its end to the arrowhead's rear: two (its length) along from (20, 0).
  EXPECT_NE(back.find("leaderLine arrows=3,0 weight=1 style=1 points=22,0,0;26,0,0"),
            std::string::npos)
      << back;
}
