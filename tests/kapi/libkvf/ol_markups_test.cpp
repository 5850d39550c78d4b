// Markup records of the OL geometry file: floating markups as text records
// with the text forms of versions 6 and 7, placement markups as bare faces,
// planar markups with their levels of detail merged for the write and
// restored after it, properties and the symbols they share.
#include "ol_fixture.h"

namespace {

int lodCount(const kotLodGroup *group) {
  int n = 0;
  for (const kotLod *lod = group->lods; lod; lod = lod->next) ++n;
  return n;
}

} // namespace

class OlMarkups : public OlTest {
 protected:
  kglMarkup *floating(uint32_t type, const char *text) {
    kglMarkup *m = kglMarkupCreate();
    m->flags = (m->flags & ~0xFFu) | type;
    m->text = strdup(text);
    m->point[0] = 1;
    kvfAssemblyAddMarkup(file, node, m);
    return m;
  }

  // A triangle in its own object of the level with the key.
  void triangleIn(kglMarkup *m, uint8_t key, float z) {
    kotGroup *group = node->shape->meshGroup;
    kotObject *o = kotLodGetObject(kglMarkupFindLod(m, key, 1), nullptr, 0);
    float p[3][3] = {{0, 0, z}, {1, 0, z}, {0, 1, z}};
    kotVertex *v[3];
    for (int i = 0; i < 3; ++i) v[i] = kotGroupAddVertex(group, 0, p[i], nullptr, nullptr, nullptr);
    ASSERT_NE(kotObjectAddTriangle(group, o, v[0], v[1], v[2]), nullptr);
  }
};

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
