// The OL reader's meshes on files made byte by byte: the packed normal
// layout, vertex and primitive indices out of range, objects of another
// vertex format than their polyform's, direct mode's raw runs and face ids,
// generic vertex attributes of load cases, and the meshes a texture update
// puts in place of a face's polyform.
#include <cmath>
#include <functional>

#include "ol_read_fixture.h"

using namespace olrec;

class OlReadMesh : public OlReadTest {
 protected:
  void SetUp() override {
    OlReadTest::SetUp();
    open();
    file->outputFlags |= READ_ALL;
  }

  // A part of one face whose polyform has the given vertices and children.
  std::string part(const std::string &name, int format, int32_t count, const OlBytes &vertices,
                   const std::function<void(OlBytes &)> &children, bool withBody = true) {
    OlFileBuilder b;
    OlBytes s0 = b.bytes(), s1 = b.bytes();
    if (withBody) body(s0, {0}).end();
    regionShell(s1);
    face(s1, -1, -1, 0);
    polyform(s1, format, count, vertices);
    children(s1);
    s1.end().end().end().end();
    b.section(0, s0).section(1, s1);
    return write(name, b.build());
  }

  // The triangles of a shape's first face, as corner coordinates.
  static std::vector<std::string> triangles(const kvfAssembly *a) {
    std::vector<std::string> out;
    std::vector<kglFace *> f = faces(a);
    if (f.empty() || !f[0]->mesh) return out;
    for (kotLod *lod = f[0]->mesh->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next)
        for (kotTriangle *t = o->triangles; t; t = t->next) {
          std::string s;
          for (kotVertex *v : t->vertices)
            for (float c : v->coord->position) s += std::to_string(static_cast<int>(c));
          out.push_back(s);
        }
    return out;
  }
};

// A packed normal: polar 0 picks an axis by the azimuth (above 5: +z);
// otherwise spherical angles.
TEST(OlReadNormals, PackedNormals) {
  struct Case {
    uint16_t polar, azimuth;
    float x, y, z;
  };
  const Case cases[] = {{0, 0, 0, 0, 1},  {0, 1, 0, 1, 0},      {0, 2, 1, 0, 0},
                        {0, 3, -1, 0, 0}, {0, 4, 0, -1, 0},     {0, 5, 0, 0, -1},
                        {0, 9, 0, 0, 1},  {32768, 0, 0, -1, 0}, {32768, 16384, 1, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.polar) + "," + std::to_string(c.azimuth));
    uint16_t packed[2] = {c.polar, c.azimuth};
    float n[3];
    kol6UnpackNormal(n, packed);
    EXPECT_NEAR(n[0], c.x, 1e-6);
    EXPECT_NEAR(n[1], c.y, 1e-6);
    EXPECT_NEAR(n[2], c.z, 1e-6);
  }
}

// A binary polyform whose payload holds another number of values per vertex
// than its format's standard layout is in the packed-normal layout: the
// position, two 16-bit halves, then colour and texture.
TEST_F(OlReadMesh, PackedLayoutByPayloadSize) {
  struct Case {
    int format;
    bool packed;
    float nx; // the normal the vertex keeps (format 1)
  };
  for (const Case &c : {Case{0, true, 0}, Case{0, false, 0}, Case{1, true, -1}}) {
    SCOPED_TRACE(std::to_string(c.format) + (c.packed ? " packed" : " standard"));
    OlBytes v;
    for (int i = 0; i < 3; ++i) {
      floats(v, {i == 1 ? 1.0 : 0.0, i == 2 ? 1.0 : 0.0, 0});
      if (c.packed) v.u16(0).u16(3); // (-1, 0, 0)
      if (!c.packed && c.format == 1) floats(v, {0, 0, 1});
    }
    std::string p = part("p.ol", c.format, 3, v, [&](OlBytes &b) {
      mesh(lod(b), -1, c.format);
      indices(b, KVF_OL_TRIANGLE, {0, 1, 2}).end().end();
    });
    kvfAssembly *a = load(p);
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    std::vector<std::string> t = triangles(a);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], "000100010");
    kotVertex *first = faces(a)[0]->mesh->lods->objects->triangles->vertices[0];
    if (c.format == 1) {
      EXPECT_EQ(first->values[0], c.nx);
    }
  }
}

// Indices out of range: a triangle, line or point that has one is left out,
// a run's index becomes vertex 0; runs too short add nothing.
TEST_F(OlReadMesh, IndicesOutOfRange) {
  OlBytes v;
  for (int i = 0; i < 4; ++i) floats(v, {double(i % 2), double(i / 2), 0});
  std::string p = part("i.ol", 0, 4, v, [](OlBytes &b) {
    mesh(lod(b), -1, 0);
    indices(b, KVF_OL_TRIANGLE, {0, 1, 4, 0, 1, 2});
    indices(b, KVF_OL_TRISTRIP, {-1, 1, 3});
    indices(b, KVF_OL_TRISTRIP, {1, 2});
    indices(b, KVF_OL_POLYLINE, {3});
    indices(b, KVF_OL_POLYLINE, {0, 7, 1});
    indices(b, KVF_OL_LINE, {0, 1, 2, 9});
    indices(b, KVF_OL_POINT, {3, -2});
    b.end().end();
  });
  testing::internal::CaptureStderr();
  kvfAssembly *a = load(p);
  std::string messages = testing::internal::GetCapturedStderr();
  ASSERT_NE(a, nullptr) << messages;
  for (const char *warning : {"Triangle vertex index (0,1,4) is out of range - ignored",
                              "Triangle strip vertex index (-1) is out of range - reset",
                              "Polyline vertex index (7) is out of range - reset",
                              "Line vertex index (2,9) is out of range - ignored",
                              "Point vertex index (-2) is out of range - ignored"})
    EXPECT_NE(messages.find(warning), std::string::npos) << warning << "\n" << messages;
  kotObject *o = faces(a)[0]->mesh->lods->objects;
  EXPECT_EQ(o->triangleCount, 2); // the listed one and the strip's
  int lines = 0, points = 0;
  for (kotLine *l = o->lines; l; l = l->next) ++lines;
  for (kotPoint *q = o->points; q; q = q->next) ++points;
  EXPECT_EQ(lines, 2); // the polyline of 0, 0, 1 keeps one line; the good pair one
  EXPECT_EQ(points, 1);
  EXPECT_EQ(triangles(a)[0], "000100110"); // the strip from vertex 0 (for -1), newest first
}

// Without tessellation output no polyform is read and no mesh attached.
TEST_F(OlReadMesh, NoMeshWithoutTessellationOutput) {
  OlBytes v;
  floats(v, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  std::string p = part("t.ol", 0, 3, v, [](OlBytes &b) {
    mesh(lod(b), -1, 0);
    indices(b, KVF_OL_TRIANGLE, {0, 1, 2}).end().end();
  });
  file->outputFlags &= ~KVF_OUTPUT_TESSELLATION;
  kvfAssembly *a = load(p);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(faces(a).size(), 1u);
  EXPECT_EQ(faces(a)[0]->mesh, nullptr);
}

// A polyform with normals shared by an object of another format: the
// vertices split per format, and those that keep normals keep the file's.
TEST_F(OlReadMesh, ObjectsOfAnotherFormatSplitTheirVertices) {
  OlBytes v;
  floats(v, {0, 0, 0, 0.6, 0, 0.8});
  floats(v, {1, 0, 0, 0, 0.6, 0.8});
  floats(v, {0, 1, 0, 0, 0, 1});
  std::string p = part("f.ol", 1, 3, v, [](OlBytes &b) {
    lod(b);
    mesh(b, -1, 1);
    indices(b, KVF_OL_TRIANGLE, {0, 1, 2}).end();
    mesh(b, -1, 0);
    indices(b, KVF_OL_LINE, {0, 1}).end();
    b.end();
  });
  kvfAssembly *a = load(p);
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  kotObject *normals = faces(a)[0]->mesh->lods->objects, *plain = normals->next;
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(normals->key, 1);
  ASSERT_EQ(plain->key, 0);
  kotTriangle *t = normals->triangles;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->vertices[0]->format, 1);
  EXPECT_FLOAT_EQ(t->vertices[0]->values[0], 0.6f);
  EXPECT_FLOAT_EQ(t->vertices[1]->values[1], 0.6f);
  ASSERT_NE(plain->lines, nullptr);
  for (kotVertex *end : plain->lines->vertices) {
    EXPECT_EQ(end->format, 0);
    EXPECT_NE(end, t->vertices[0]);
    EXPECT_NE(end, t->vertices[1]);
  }
}

// In direct mode runs are kept as read, faces take no appearance, and a face
// id's number after its letter keys the face-id map.
TEST_F(OlReadMesh, DirectModeRawRunsAndFaceIds) {
  OlFileBuilder b;
  OlBytes s0 = b.bytes(), s1 = b.bytes();
  s0.tag(KVF_OL_ATTRIBUTE, 4 + 6 + 4 + 4 + 4).text("!qxId").i32(1).text("F12");
  body(s0, {0}).end();
  regionShell(s1);
  face(s1, 0, -1, 0);
  s1.tag(KVF_OL_ATTRIBUTE_USE, 12).i32(0).i32(1).i32(0);
  OlBytes v;
  floats(v, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
  polyform(s1, 0, 4, v);
  mesh(lod(s1), -1, 0);
  indices(s1, KVF_OL_TRISTRIP, {0, 1, 2, 3});
  s1.end().end().end().end().end().end();
  b.section(0, s0).section(1, s1);
  file->modeFlags |= KOL6_READ_DIRECT;
  kvfAssembly *a = load(write("d.ol", b.build()));
  file->modeFlags &= ~KOL6_READ_DIRECT; // the object owns its recipe again
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  kglFace *f = faces(a)[0];
  kotObject *o = f->mesh->lods->objects;
  EXPECT_EQ(o->triangleCount, 0);
  ASSERT_NE(o->stripRuns, nullptr);
  EXPECT_EQ(o->stripRuns->count, 4);
  ASSERT_NE(a->loadedIds, nullptr);
  EXPECT_EQ(kpgHashTableFind(a->loadedIds, reinterpret_cast<const void *>(intptr_t{12})), f);
}

// A generic vertex attribute of a load case: its values go to the polyform's
// vertices and its attributes to the load case; another data type than float
// fails the polyform.
TEST_F(OlReadMesh, VertexAttributesOfLoadCases) {
  for (int dataType : {0, 1}) {
    SCOPED_TRACE(dataType);
    OlFileBuilder b;
    OlBytes s0 = b.bytes(), s1 = b.bytes();
    s0.tag(KVF_OL_ATTRIBUTE, 4 + 5 + 4 + 4 + 3).text("Unit").i32(1).text("Pa");
    body(s0, {0}).end();
    OlBytes v;
    floats(v, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string name = "QX_Load_Case_1";
    regionShell(s1);
    face(s1, -1, -1, 0);
    polyform(s1, 0, 3, v);
    mesh(lod(s1), -1, 0);
    indices(s1, KVF_OL_TRIANGLE, {0, 1, 2}).end().end();
    s1.tag(KVF_OL_VERTEX_ATTRIBUTE, 4 + static_cast<int64_t>(name.size()) + 1 + 17 + 12 + 0, true)
        .u8(0)
        .text(name)
        .i32(1)
        .i32(dataType)
        .i32(1)
        .i32(3);
    floats(s1, {10, 20, 30});
    s1.tag(KVF_OL_ATTRIBUTE_USE, 12).i32(0).i32(1).i32(0).end();
    s1.end().end().end().end();
    b.section(0, s0).section(1, s1);
    testing::internal::CaptureStderr();
    kvfAssembly *a = load(write("va.ol", b.build()));
    std::string messages = testing::internal::GetCapturedStderr();
    if (dataType != 0) {
      EXPECT_EQ(a, nullptr);
      EXPECT_NE(messages.find("Can not read generic vertex attribute of type other than float"),
                std::string::npos)
          << messages;
      continue;
    }
    ASSERT_NE(a, nullptr) << messages;
    kotTriangle *t = faces(a)[0]->mesh->lods->objects->triangles;
    float sum = 0;
    for (kotVertex *vertex : t->vertices) {
      kotVertexAttribute *value = kotVertexGetAttribute(vertex, name.c_str());
      ASSERT_NE(value, nullptr);
      sum += *static_cast<float *>(value->data);
    }
    EXPECT_EQ(sum, 60);
    ASSERT_NE(a->propertyGroups, nullptr);
    EXPECT_STREQ(a->propertyGroups->name, name.c_str());
    EXPECT_STREQ(kvfAttributeListGetFirstValue(&a->propertyGroups->properties, "Unit"), "Pa");
  }
}

// A texture update's mesh for a face replaces the face's polyform even when
// that is well formed, and its mapping version goes to the face.
TEST_F(OlReadMesh, MappedMeshReplacesTheFacePolyform) {
  OlBytes v;
  floats(v, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  std::string p = part("m.ol", 0, 3, v, [](OlBytes &b) {
    mesh(lod(b), -1, 0);
    indices(b, KVF_OL_TRIANGLE, {0, 1, 2}).end().end();
  });
  kvfTextureInfo *info = kvfTextureInfoCreate();
  info->flags = KOT_FORMAT_TEXTURE;
  info->arrayCount = 4;
  info->arrays = static_cast<float **>(kpgCalloc(4, sizeof(float *)));
  for (int i = 0; i < 4; ++i) {
    info->arrays[i] = static_cast<float *>(kpgCalloc(5, sizeof(float)));
    info->arrays[i][0] = static_cast<float>(5 + i % 2);
    info->arrays[i][1] = static_cast<float>(i / 2);
    info->arrays[i][3] = 0.5f;
  }
  info->mappingVersion = kpgStrdup("2.1");
  kvfTextureRep *rep = kvfTextureRepCreate();
  kvfIndexList *fan = kvfIndexListCreate();
  fan->count = 4;
  fan->indices = static_cast<int32_t *>(kpgMalloc(4 * sizeof(int32_t)));
  int32_t order[4] = {0, 1, 3, 2};
  std::memcpy(fan->indices, order, sizeof order);
  rep->lists[KVF_REP_FANS] = fan;
  kvfTextureInfoAddRep(info, rep);
  file->textureInfo = kpgHashTableCreate(1543, kpgHashString, kpgHashCompareString);
  kpgHashTableInsert(file->textureInfo, kpgStrdup("!#F0"), info);
  kvfAssembly *a = load(p);
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  kglFace *f = faces(a)[0];
  EXPECT_STREQ(kpgAttributeListGetMappingVersion(&f->attributes), "2.1");
  std::vector<std::string> t = triangles(a);
  ASSERT_EQ(t.size(), 2u);
  kotObject *o = f->mesh->lods->objects;
  EXPECT_EQ(o->key, KOT_FORMAT_TEXTURE);
  EXPECT_EQ(o->triangles->vertices[0]->uv[0], 0.5f);
}
