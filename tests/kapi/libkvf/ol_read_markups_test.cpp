// Markups and datums read back from OL files the writer made: floating
// markups with their leaders, references, properties and text forms by
// version; markups stored as faces by their "!qxType" value; datum points,
// axes and coordinate systems with their colour appearances.
#include <memory>

#include "ol_read_fixture.h"

namespace {

// Everything a reader of annotations and datums asks for.
constexpr uint32_t READ_MARKUPS = KOL6_OUTPUT_PLANAR | KOL6_OUTPUT_SCREEN | KOL6_OUTPUT_FLOATING |
                                  KOL6_OUTPUT_DATUM_PLANES | KOL6_OUTPUT_DATUM_POINTS |
                                  KOL6_OUTPUT_DATUM_AXES | KOL6_OUTPUT_DATUM_CSYS;

// Walks only the shape of the assembly it is given, not its children, and keeps list order at
// every level. A null assembly gives an empty vector, so a failed load shows up as a mismatch.
std::vector<kglMarkup *> markupsOf(const kvfAssembly *a) {
  std::vector<kglMarkup *> out;
  for (kglBody *b = a ? a->shape->bodies : nullptr; b; b = b->next)
    for (kglRegion *r = b->regions; r; r = r->next)
      for (kglShell *s = r->shells; s; s = s->next)
        for (kglMarkup *m = s->markups; m; m = m->next) out.push_back(m);
  return out;
}

// Looks at the first region of each body only, and passes over bodies that have no region or whose
// first region has no shell. Null when none fits.
kglShell *firstShell(const kvfAssembly *a) {
  for (kglBody *b = a ? a->shape->bodies : nullptr; b; b = b->next)
    if (b->regions && b->regions->shells) return b->regions->shells;
  return nullptr;
}

// Sums over every level and object of the group, so a markup with one triangle at level 0 and one
// at level 1 counts 2. A null group counts 0.
int triangleCount(const kotLodGroup *g) {
  int n = 0;
  for (kotLod *lod = g ? g->lods : nullptr; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o; o = o->next)
      for (kotTriangle *t = o->triangles; t; t = t->next) ++n;
  return n;
}

} // namespace

// The tests build markups and datums on node, write them with writeShape and read them back
// through load. Writing and reading share one file object and its appearance table, which is why
// appearances can be compared by pointer afterwards.
class OlReadMarkups : public OlReadTest {
 protected:
  void SetUp() override {
    OlReadTest::SetUp();
    open();
    file->outputFlags |= READ_ALL | READ_MARKUPS;
  }

  // Any draw type other than planar or screen gives a placement markup. The 4 in point[0] is a
  // marker value that the tests look for after reading back.
  kglMarkup *drawn(uint32_t draw) {
    kglMarkup *m = draw == KGL_MARKUP_PLANAR   ? kglMarkupCreatePlanar(node->shape->meshGroup)
                   : draw == KGL_MARKUP_SCREEN ? kglMarkupCreateScreen(node->shape->meshGroup)
                                               : kglMarkupCreatePlacement();
    m->point[0] = 4;
    // Only markups created on the mesh group get triangles, one at level 0 and one at level 1. The
    // reading side skips its mesh checks for placements to match.
    if (draw != KGL_MARKUP_PLACEMENT) {
      triangleIn(m, 0, 0);
      triangleIn(m, 1, 1);
    }
    kvfAssemblyAddMarkup(file, node, m);
    return m;
  }

  // The shape written in a version (writer id) and read back.
  kvfAssembly *roundTrip(int version = 6, bool ascii = false) {
    // The name carries the version and the form, so the ASCII and binary files of one test ("m6a",
    // "m6b") do not overwrite each other.
    std::string p =
        writeShape(node, "m" + std::to_string(version) + (ascii ? "a" : "b"), version, ascii);
    // An empty path means the write failed. Null is returned for that as for a failed load, and
    // the caller's ASSERT_NE catches both.
    if (p.empty()) return nullptr;
    return load(p);
  }
};

// "!qxType" 100, 300 and 200 make planar, screen and placement markups of a
// face record; a face whose value is 0 stays a face.
TEST_F(OlReadMarkups, FacesBecomeMarkupsByTheirType) {
  drawn(KGL_MARKUP_PLANAR);
  drawn(KGL_MARKUP_SCREEN);
  drawn(KGL_MARKUP_PLACEMENT);
  kglFace *plain = kglFaceAlloc();
  // The value "0" has to be present here, not just absent: it shows that the reader decides by the
  // value and not by the attribute's existence.
  kpgAttributeListSetValue(&plain->attributes, kpgAttributeNameIntern("!qxType", 1),
                           kpgStringIntern("0", 1));
  kglShellAddFace(kvfAssemblyGetShell(file, node), plain);
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii);
    kvfAssembly *a = roundTrip(6, ascii);
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    std::vector<uint32_t> draws;
    for (kglMarkup *m : markupsOf(a)) {
      draws.push_back(m->flags & KGL_MARKUP_DRAW_MASK);
      EXPECT_EQ(m->flags & 0xFF, 0u);
      const char *type = nullptr;
      const kpgAttribute *t =
          kpgAttributeListGetAttribute(&m->attributes, kpgAttributeNameIntern("!qxType", 1), 0);
      // type stays null when the attribute is missing or has no values, so the check below reports
      // it without reading values[0].
      if (t && t->count) type = t->values[0];
      EXPECT_NE(type, nullptr);
      if ((m->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_PLACEMENT) continue;
      // The face's mesh is the markup's: text (1) and leader (0) levels.
      EXPECT_EQ(triangleCount(m->mesh), 2);
      EXPECT_NE(kglMarkupFindLod(m, 1, 0), nullptr);
      EXPECT_NE(kglMarkupFindLod(m, 0, 0), nullptr);
      EXPECT_TRUE(m->flags & 0x8000);
      EXPECT_DOUBLE_EQ(m->point[0], 4);
    }
    // Sorted so that the comparison does not depend on the order of the shell's markup list.
    std::sort(draws.begin(), draws.end());
    EXPECT_EQ(draws,
              (std::vector<uint32_t>{KGL_MARKUP_PLANAR, KGL_MARKUP_PLACEMENT, KGL_MARKUP_SCREEN}));
    // Four records were written, and three became markups. Only the plain face may remain, so a
    // converted face must also have left the shell's face list.
    EXPECT_EQ(faces(a).size(), 1u);
  }
}

TEST_F(OlReadMarkups, OutputFlagsDecideWhatIsKept) {
  drawn(KGL_MARKUP_PLANAR);
  drawn(KGL_MARKUP_SCREEN);
  floating(0, "note");
  floating(8, "curve label");
  floating(11, "csys label");
  // Written once and read four times, so differences between the cases come from the reader's
  // flags alone.
  std::string p = writeShape(node, "flags", 6, false);
  ASSERT_FALSE(p.empty());
  struct Case {
    uint32_t off;
    std::vector<uint32_t> kept; // draw type * 256 + markup type
  } cases[] = {
      {0, {0x000, 0x008, 0x00B, 0x100, 0x300}},
      // A planar markup read without its flag leaves neither face nor markup.
      {KOL6_OUTPUT_PLANAR, {0x000, 0x008, 0x00B, 0x300}},
      {KOL6_OUTPUT_SCREEN, {0x000, 0x008, 0x00B, 0x100}},
      // Datum labels are read whatever the flags.
      {KOL6_OUTPUT_FLOATING, {0x008, 0x00B, 0x100, 0x300}},
  };
  for (const Case &c : cases) {
    // Built from the full set each time, so that a flag cleared by one case is back for the next.
    file->outputFlags = (READ_ALL | READ_MARKUPS) & ~c.off;
    kvfAssembly *a = load(p);
    ASSERT_NE(a, nullptr);
    std::vector<uint32_t> kept;
    // Keeps the draw type and the markup type and drops the higher flag bits. A floating markup of
    // type 11 gives 0x00B, a planar one of type 0 gives 0x100.
    for (kglMarkup *m : markupsOf(a)) kept.push_back(m->flags & 0xFFF);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept) << std::hex << c.off;
    EXPECT_TRUE(faces(a).empty());
  }
}

// In a stack, the text up to "^" becomes the "%+" part and the rest the "%-" part. A semicolon, a
// newline or the end of the text closes it, and the closing character is swallowed: "x" after the
// newline survives, the newline does not. Without "^" there is no "%-" part. Codes that are not
// known, a lone percent and a "^" outside a stack pass through unchanged.
TEST_F(OlReadMarkups, OldNotation) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"\\\\S1^2;", "%+1%-2%#"},
      {"\\\\S1^2\nx", "%+1%-2%#x"},
      {"\\\\S1^2", "%+1%-2%#"},
      {"\\\\S1", "%+1%#"},
      {"a%%Zb", "ab"},
      {"%%v", "%|"},
      {"%%SD", "%1SD"},
      {"%%x", "%%x"},
      {"50%", "50%"},
      {"x^y;", "x^y;"},
  };
  for (const Case &c : cases) EXPECT_EQ(kol6ConvertOldMarkupText(c.in), c.out) << c.in;
}

// Text by version: version 6 files hold the old notation and are converted
// back; version 7 texts are kept as they stand.
TEST_F(OlReadMarkups, FloatingTextByVersion) {
  floating(0, "%+1%-2%#");
  floating(0, "%|");
  floating(6, "%%v");
  floating(5, "%1SD");
  struct Case {
    int version;
    std::vector<std::string> texts;
  } cases[] = {
      // The version 6 writer puts a literal percent as one: "%%v" comes back
      // as "%v".
      {1, {"%+1%-2%#", "%|", "%v", "\xB0"}},
      {2, {"%+1%-2%#", "%|", "%%v", "\xB0"}},
      {6, {"%+1%-2%#", "%|", "%%v", "%1SD"}},
  };
  for (const Case &c : cases) {
    kvfAssembly *a = roundTrip(c.version);
    ASSERT_NE(a, nullptr) << c.version << kpgErrorGetLastMessage();
    std::vector<std::string> texts;
    // Texts are compared unsorted, so the markups must also come back in the order they were
    // added. A null text is turned into an empty one because std::string cannot be built from
    // null.
    for (kglMarkup *m : markupsOf(a)) texts.push_back(m->text ? m->text : "");
    EXPECT_EQ(texts, c.texts) << c.version;
  }
}

TEST_F(OlReadMarkups, FloatingMarkupWithLeadersReferencesAndProperties) {
  float red[3] = {1, 0, 0};
  kappAppearance *look = kappFileGetColourAppearance(file->appearances, red);
  kglMarkup *m = floating(6, "dim");
  double points[2][3] = {{0, 0, 0}, {1, 2, 3}};
  // The end types 3 and 4 differ on purpose of the check below: swapped ends would be noticed.
  kglLeader *l = kglMarkupAddPointLeader(m, 3, 4, look, 2, points);
  kglLeaderSetReference(l, "/part/1", "F7");
  l->flags |= 0x8;
  l->point[2] = 9;
  kglMarkupAddGeometryRef(m, "/part/1", "E3", 1);
  kpgPropertyListSet(&m->properties, kpgStringIntern("tolerance", 1),
                     kpgPropertyValueCreateDouble(0.05));
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii);
    kvfAssembly *a = roundTrip(6, ascii);
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    auto back = markupsOf(a);
    ASSERT_EQ(back.size(), 1u);
    kglMarkup *b = back[0];
    EXPECT_EQ(b->flags & 0xFF, 6u);
    EXPECT_STREQ(b->text, "dim");
    ASSERT_EQ(b->leaderCount, 1);
    const kglLeader &r = b->leaders[0];
    EXPECT_EQ(r.pointCount, 2);
    EXPECT_DOUBLE_EQ(r.points[1][2], 3);
    EXPECT_EQ(r.end0Type, 3);
    EXPECT_EQ(r.end1Type, 4);
    EXPECT_STREQ(r.path, "/part/1");
    EXPECT_STREQ(r.id, "F7");
    EXPECT_DOUBLE_EQ(r.point[2], 9);
    // Same pointer, not just the same colour: the reader has to find the entry already in the
    // file's table.
    EXPECT_EQ(r.appearance, look);
    ASSERT_NE(b->references, nullptr);
    EXPECT_STREQ(b->references->path, "/part/1");
    EXPECT_STREQ(b->references->ids, "E3");
    ASSERT_NE(b->properties, nullptr);
    EXPECT_STREQ(b->properties->name, "tolerance");
    // This comparison allows only a few units in the last place, so a value that had passed
    // through single precision (about 0.0500000007) would fail.
    EXPECT_DOUBLE_EQ(b->properties->value->value.d, 0.05);
  }
}

// A leader read with a face keeps the file's mesh index pair until the face
// ends: (1, -1) takes the second object of the level as its first arrow.
TEST_F(OlReadMarkups, LeaderArrowMeshesByIndex) {
  // No OL file is read here. The reader's state is set up by hand as it stands when a face ends,
  // and the conversion is called directly.
  kvfAssembly *a = kvfAssemblyCreate();
  loaded.push_back(a);
  kvfShape *shape = kvfAssemblyCreateShape(a);
  auto r = std::make_unique<kol6Reader>();
  r->file = file;
  r->assembly = a;
  r->shape = shape;
  r->version = 9;
  kglShell *shell =
      kglRegionGetShell(kglBodyGetRegion(kvfShapeGetCreateLod(shape, 1, 0, nullptr), 0), 0);
  kglFace *face = kglFaceAlloc();
  kglShellAddFace(shell, face);
  kotLodGroup *mesh = kotLodGroupCreate();
  kotGroupAddLodGroup(shape->meshGroup, mesh);
  kglFaceSetMesh(face, mesh);
  // Level 0 is the leader level, and the arrow indices count the objects of this level.
  kotLod *lod = kotLodGroupGetLod(mesh, 0, -1, nullptr);
  std::vector<kotObject *> objects;
  for (int i = 0; i < 3; ++i) {
    kotObject *o = kotObjectCreate();
    kotLodAddObject(lod, o);
    // Inserting at the front mirrors the level's own list, so objects[i] is the object at index i
    // counted from 0.
    objects.insert(objects.begin(), o); // each added in front
  }
  r->pending.leaders = static_cast<kglLeader *>(std::calloc(1, sizeof(kglLeader)));
  r->pending.leaderCount = 1;
  // These pointer fields hold plain integers for now, not addresses. They must be replaced before
  // anything follows them.
  r->pending.leaders[0].arrow0 = reinterpret_cast<kotObject *>(intptr_t{1});
  r->pending.leaders[0].arrow1 = reinterpret_cast<kotObject *>(intptr_t{-1});
  EXPECT_EQ(kol6FaceToMarkup(r.get(), face, shell, "100"), 1);
  // Freed before the checks, so the markup must hold its leaders and mesh without relying on the
  // reader.
  kol6ReaderFree(r.get());
  ASSERT_NE(shell->markups, nullptr);
  kglMarkup *m = shell->markups;
  EXPECT_EQ(shell->faces, nullptr);
  ASSERT_EQ(m->leaderCount, 1);
  EXPECT_EQ(m->leaders[0].arrow0, objects[1]);
  // Index -1 stands for no arrow and has to become null, not stay behind as an invalid pointer.
  EXPECT_EQ(m->leaders[0].arrow1, nullptr);
  EXPECT_TRUE(m->flags & 0x100000);
  EXPECT_EQ(m->mesh, mesh);
}

TEST_F(OlReadMarkups, DatumsWithTheirColoursAndFlags) {
  float red[3] = {1, 0, 0};
  kappAppearance *pure = kappFileGetColourAppearance(file->appearances, red);
  double p[3] = {1, 2, 3}, axis[3] = {0, 0, 2}, x[3] = {1, 0, 0};
  // The current appearance is what a datum takes on when it is added. It is set for the point and
  // cleared before the axis and the coordinate system, so only the point has a colour to bring
  // back.
  file->currentAppearance = pure;
  kvfAssemblyAddDatumPoint(file, node, kglDatumPointCreate(p));
  file->currentAppearance = nullptr;
  kvfAssemblyAddDatumAxis(file, node, kglDatumAxisCreate(p, axis, 1));
  kvfAssemblyAddDatumCsys(file, node, kglDatumCsysCreate(p, x, nullptr, axis, 0));
  for (uint32_t width : {0u, static_cast<uint32_t>(KVF_MODE_DOUBLE)}) {
    SCOPED_TRACE(width);
    // The old bit is cleared before the new one is set, so the datums go through a round trip once
    // without and once with double mode.
    file->modeFlags = (file->modeFlags & ~KVF_MODE_DOUBLE) | width;
    kvfAssembly *a = roundTrip(6);
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    kglShell *s = firstShell(a);
    // An ASSERT, since all three lists are followed below. The test of s comes first and guards
    // the others.
    ASSERT_TRUE(s && s->datumPoints && s->datumAxes && s->datumCsys);
    EXPECT_EQ(s->datumPoints->appearance, pure);
    EXPECT_DOUBLE_EQ(s->datumPoints->point[2], 3);
    EXPECT_EQ(s->datumAxes->appearance, nullptr);
    EXPECT_TRUE(s->datumAxes->flags & KGL_DATUM_HAS_LENGTH);
    // The axis was given with length 2, so a reader that returned only the unit direction would
    // give 1 and fail.
    EXPECT_NEAR(s->datumAxes->axis[2], 2, 1e-6);
    EXPECT_FALSE(s->datumCsys->flags & 0x1);
    EXPECT_NEAR(s->datumCsys->axisX[0], 1, 1e-6);
  }
  file->modeFlags &= ~KVF_MODE_DOUBLE;
}
