// OL files written by the kit's writer, read back and written again: in every
// version and both forms the second write is a fixed point (a third write
// gives the same bytes), and in the binary form the file written from the
// read shape holds exactly what the first one held, record for record, as the
// independent reader dumps them with the vertices resolved. The shape is a
// part like a converted one: faces on planes and a cylinder with their loops
// and tessellation, edge lists with a line style, a wireframe, appearances
// with a texture, attributes, features, mass properties and tolerances.
#include <cmath>

#include "ol_read_fixture.h"

namespace {

const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

kglEdge *segment(double x0, double y0, double x1, double y1) {
  double p[3] = {x0, y0, 0}, d[3] = {x1 - x0, y1 - y0, 0};
  return kglEdgeCreate(kglCurveCreateLine(p, d));
}

// A closed square of line edges, counter-clockwise seen from +z.
kglLoop *square(double a, double b, uint8_t type, bool reverse = false) {
  kglLoop *loop = kglLoopAlloc();
  loop->type = type;
  double c[5][2] = {{a, a}, {b, a}, {b, b}, {a, b}, {a, a}};
  for (int i = 0; i < 4; ++i) {
    int from = reverse ? 4 - i : i, to = reverse ? 3 - i : i + 1;
    kglLoopAddCoedge(
        loop, kglCoedgeCreate(segment(c[from][0], c[from][1], c[to][0], c[to][1]), 1, nullptr));
  }
  return loop;
}

kappAppearance *appearance(kvfFile *file, const char *name, float r, float g, float b,
                           kappTexture *texture = nullptr) {
  kappMaterial *m = kappMaterialCreate();
  m->diffuse[0] = r, m->diffuse[1] = g, m->diffuse[2] = b;
  kappFileAppendMaterial(file->appearances, m);
  kappAppearance *a = kappAppearanceCreate();
  kappAppearanceSetName(a, name);
  a->material = m;
  a->diffuseTexture = texture;
  kappFileAppendAppearance(file->appearances, a);
  return a;
}

void setAttribute(kpgAttributeList *list, const char *name, const char *value) {
  kpgAttributeListAddValue(list, kpgAttributeNameIntern(name, 1), kpgStringIntern(value, 1));
}

} // namespace

class OlReadRoundTrip : public OlReadTest {
 protected:
  void build() {
    open({"outputShape=1", "outputAnalytical=1", "outputMassProps=1", "outputQxLens=1300",
          "outputCurve=1", "outputWireframe=1", "outputAnnotPlanar=1"});
    file->outputFlags |= READ_ALL;
    kappTexture *texture = kappTextureCreate();
    kappTextureSetName(texture, "grain.png");
    texture->matrix[0] = 2;
    kappFileAppendTexture(file->appearances, texture);
    kappAppearance *red = appearance(file, "red", 1, 0, 0);
    kappAppearance *wood = appearance(file, "wood", 0.5, 0.25, 0, texture);

    // A plate with a square hole, and a cylinder's wall on its own.
    kglLoop *outer = square(0, 4, KGL_LOOP_OUTER);
    outer->next = square(1, 2, KGL_LOOP_INNER, true);
    kglFace *plate = kvfAssemblyCreateFace(file, node, kglSurfaceCreatePlane(O, X, Y, Z), outer);
    plate->appearance = red;
    setAttribute(&plate->attributes, "Layer", "L1");
    kpgAttributeListSetId(&plate->attributes, "F1");
    double base[3] = {8, 0, 0};
    kglFace *wall =
        kvfAssemblyCreateFace(file, node, kglSurfaceCreateCylinder(base, X, Y, Z, 2, 3), nullptr);
    wall->appearance = wood;
    setAttribute(&wall->attributes, "Layer", "L2");
    kpgAttributeListSetId(&wall->attributes, "F2");

    // An edge list that shares the plate's first edge, with a dashed style.
    float dash[2] = {2, 1};
    kglEdgeLineStyle *style = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, dash, 2);
    kglEdgeLineStyleSetThickness(style, 0.5f);
    if (!file->lineStyles) file->lineStyles = kglEdgeLineStyleListCreate();
    kglEdgeLineStyleListAppend(file->lineStyles, style);
    kglEdgeList *list = kvfAssemblyGetEdgeList(file, node);
    kglEdgeListAddEdge(list, outer->coedges->edge);
    kglEdgeListAddEdge(list, segment(0, 6, 4, 6));
    kglEdgeListSetLineStyle(list, style);
    double centre[3] = {0, 0, 5};
    kglWireframeAddEdge(kvfAssemblyGetWireframe(file, node),
                        kglEdgeCreate(kglCurveCreateCircle(centre, X, Y, Z, 1.5)));

    kglFeature *feature = kglFeatureAlloc();
    kglFeatureSetId(feature, "pad");
    kglFeatureSetName(feature, "Pad.1");
    setAttribute(&feature->attributes, "Layer", "L1");
    kglFeature *child = kglFeatureAlloc();
    kglFeatureSetName(child, "Sketch.1");
    child->type = 3;
    kglFeatureAddChild(feature, child);
    kvfShapeAddFeature(node->shape, feature);

    kvfMassProperties &m = node->shape->massProperties;
    kvfMassPropSetMaterial(&m, "Steel");
    m.area = 12.5, m.hasArea = 1;
    m.volume = 0.75, m.hasVolume = 1;
    m.centre[0] = 1, m.centre[1] = 2, m.centre[2] = 0.5, m.hasCentre = 1;
    for (double &t : node->shapeTolerances) t = KGL_NOT_SET;
    node->shapeTolerances[0] = 0.001, node->shapeTolerances[3] = 0.25;

    testing::internal::CaptureStderr();
    ASSERT_EQ(kvfFileOptimiseShape(file, node), 0);
    std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_NE(plate->mesh, nullptr) << messages;
    ASSERT_NE(wall->mesh, nullptr) << messages;
    addLoadCase();
  }

  // A load case: a value per vertex of the faces' meshes (their x), and an
  // attribute of the case.
  void addLoadCase() {
    kvfPropertyGroup *group = kvfPropertyGroupCreate();
    kvfPropertyGroupSetName(group, "QX_Load_Case_1");
    kvfPropertyGroupAddValue(file, group, "Unit", "Pa");
    kvfAssemblyAddPropertyGroup(node, group);
    for (kotLodGroup *g = node->shape->meshGroup->lodGroups; g; g = g->next)
      for (kotLod *lod = g->lods; lod; lod = lod->next)
        for (kotObject *o = lod->objects; o; o = o->next)
          for (kotTriangle *t = o->triangles; t; t = t->next)
            for (kotVertex *v : t->vertices)
              kotVertexSetAttribute(v, "QX_Load_Case_1", 1, 1, 0, v->coord->position);
  }
};

// Every version the writer writes (ids 1 to 6: v6, v7, v7a, v7b, v8, v9), in
// both forms.
TEST_F(OlReadRoundTrip, EveryVersionAndFormReadsBackToWhatWasWritten) {
  build();
  for (int version = 1; version <= 6; ++version)
    for (bool ascii : {false, true}) {
      SCOPED_TRACE("version id " + std::to_string(version) + (ascii ? " ASCII" : " binary"));
      std::string first = writeShape(node, "first", version, ascii);
      ASSERT_FALSE(first.empty()) << kpgErrorGetLastMessage();
      testing::internal::CaptureStderr();
      kvfAssembly *once = load(first);
      std::string messages = testing::internal::GetCapturedStderr();
      ASSERT_NE(once, nullptr) << messages;
      EXPECT_EQ(messages.find("Warning"), std::string::npos) << messages;
      EXPECT_EQ(messages.find("Error"), std::string::npos) << messages;
      std::string second = writeShape(once, "second", version, ascii);
      kvfAssembly *twice = load(second);
      ASSERT_NE(twice, nullptr);
      std::string third = writeShape(twice, "third", version, ascii);
      EXPECT_EQ(bytes(second), bytes(third));
      if (!ascii) {
        std::string dump = canonical(first);
        for (const char *record : {"vertexAttribute", "edgelinestyle", "feature", "texture"})
          EXPECT_NE(dump.find(record), std::string::npos) << record;
        EXPECT_EQ(dump, canonical(second));
      }
    }
}

// Copyright notices come back in their order, and mark the file again.
TEST_F(OlReadRoundTrip, CopyrightNoticesKeepTheirOrder) {
  build();
  for (const char *text : {"(c) Second", "(c) First"}) {
    kvfCopyright *notice = kvfCopyrightCreate();
    kvfCopyrightSetText(notice, text);
    kvfShapeAddCopyright(node->shape, notice);
  }
  std::string first = writeShape(node, "first", 6, false);
  ASSERT_FALSE(first.empty());
  testing::internal::CaptureStderr();
  kvfAssembly *once = load(first);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(once, nullptr);
  ASSERT_NE(once->shape->copyrights, nullptr);
  EXPECT_STREQ(once->shape->copyrights->text, "(c) First");
  std::string second = writeShape(once, "second", 6, false);
  EXPECT_EQ(bytes(second).substr(0, 8), "KSN+OL09");
  EXPECT_EQ(canonical(first), canonical(second));
}
