// The OL reader's geometry and topology on files made byte by byte, and the
// resolution pass that joins them: surface ranges by their flag bits, a
// NURBS surface's parameter transform, curves that cannot be made, the
// datum kind of a face, the old edge size, regions and surfaces shared, loop
// orientation by surface sense, undefined members, and the loop repair.
#include <cmath>

#include "ol_read_fixture.h"

using namespace olrec;

namespace {

constexpr double PI = 3.14159265358979323846;

// Surface geometry: the type code, the flag word, the type's values (as
// written by fill) and the ranges the flags announce.
OlBytes geometry(int type, int flags, const std::function<void(OlBytes &)> &fill,
                 std::initializer_list<double> rangeU = {},
                 std::initializer_list<double> rangeV = {}) {
  OlBytes g;
  g.u8(type).u16(flags);
  fill(g);
  floats(g, rangeU);
  floats(g, rangeV);
  return g;
}

OlBytes planeGeometry(int flags = 0, std::initializer_list<double> rangeU = {}) {
  return geometry(
      KGL_SURFACE_PLANE, flags, [](OlBytes &g) { frame(g); }, rangeU);
}

// A surface element of a primary and no secondary.
OlBytes &surface(OlBytes &b, const OlBytes &primary) {
  OlBytes payload = primary;
  payload.u8(0);
  return record(b, KVF_OL_SURFACE, payload);
}

// A line curve element (no range), its secondary none.
OlBytes &lineCurve(OlBytes &b, int tag, std::initializer_list<double> point,
                   std::initializer_list<double> direction) {
  OlBytes payload;
  payload.u8(5).u8(0);
  floats(payload, point);
  floats(payload, direction);
  payload.u8(0);
  return record(b, tag, payload);
}

} // namespace

class OlReadGeometry : public OlReadTest {
 protected:
  void SetUp() override {
    OlReadTest::SetUp();
    open();
    file->outputFlags |= READ_ALL;
  }

  // A part: a body of one region, whose shell holds what faces writes, and
  // a geometry section of what geometry writes.
  std::string part(const std::string &name, const std::function<void(OlBytes &)> &faces,
                   const std::function<void(OlBytes &)> &geometry, OlFileBuilder b = {}) {
    OlBytes s0 = b.bytes(), s1 = b.bytes(), s3 = b.bytes();
    body(s0, {0}).end();
    regionShell(s1);
    faces(s1);
    s1.end().end();
    geometry(s3);
    b.section(0, s0).section(1, s1).section(3, s3);
    return write(name, b.build());
  }

  // The surface of the first face of a part of one face on surface 0.
  kglSurface *readSurface(const std::string &name, const OlBytes &primary,
                          std::string *messages = nullptr) {
    std::string p = part(
        name, [](OlBytes &b) { face(b, -1, 0, 1).end(); },
        [&](OlBytes &b) { surface(b, primary); });
    testing::internal::CaptureStderr();
    kvfAssembly *a = load(p);
    std::string printed = testing::internal::GetCapturedStderr();
    if (messages) *messages = printed;
    std::vector<kglFace *> f = faces(a);
    return f.empty() ? nullptr : f[0]->surface;
  }
};

// Ranges by the flag word: degrees (0x1) for the angular directions only, a
// closed direction (0x8) widened to its natural length, and a range the wrong
// way round that leaves no surface.
TEST_F(OlReadGeometry, SurfaceRangesByTheirFlags) {
  auto cylinder = [](int flags, std::initializer_list<double> range) {
    return geometry(
        KGL_SURFACE_CYLINDER, flags, [](OlBytes &g) { frame(g); }, range);
  };
  auto cone = [](int flags, std::initializer_list<double> range) {
    return geometry(
        KGL_SURFACE_CONE, flags,
        [](OlBytes &g) {
          floats(frame(g), {1, 2});
        },
        range);
  };
  double d = 2 * PI - 0.5;
  struct Case {
    const char *name;
    OlBytes primary;
    double u0, u1; // NaN: no surface
  };
  const Case cases[] = {
      {"cone in degrees", cone(0x81, {0, 180}), 0, PI},
      {"plane in degrees", planeGeometry(0x81, {0, 180}), 0, 180},
      {"closed cylinder widened", cylinder(0x88, {0.5, 1}), 0.5 - d / 2, 1 + d / 2},
      {"closed cylinder from 0", cylinder(0x88, {0, 1}), 0, 2 * PI},
      {"open cylinder", cylinder(0x80, {0.5, 1}), 0.5, 1},
      {"wrong way round", planeGeometry(0x80, {3, 1}), NAN, NAN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string messages;
    kglSurface *s = readSurface("r.ol", c.primary, &messages);
    if (std::isnan(c.u0)) {
      EXPECT_EQ(s, nullptr);
      EXPECT_NE(messages.find("Surface 0 could not be made - skipped"), std::string::npos)
          << messages;
      continue;
    }
    ASSERT_NE(s, nullptr) << messages;
    EXPECT_NEAR(s->rangeU[0], c.u0, 1e-12);
    EXPECT_NEAR(s->rangeU[1], c.u1, 1e-12);
  }
}

// A ruled surface's range is taken as given and set again once both its
// curves are attached; with one curve only it keeps it as read.
TEST_F(OlReadGeometry, RuledRangeSurvivesItsCurves) {
  for (bool both : {true, false}) {
    SCOPED_TRACE(both ? "both curves" : "first curve only");
    OlBytes ruled = geometry(KGL_SURFACE_RULED, 0x80,
                             [&](OlBytes &g) { g.i32(0).i32(both ? 1 : -1); }, {0.25, 0.75});
    std::string p = part(
        "ruled.ol", [](OlBytes &b) { face(b, -1, 0, 1).end(); },
        [&](OlBytes &b) {
          surface(b, ruled);
          lineCurve(b, KVF_OL_CURVE, {0, 0, 0}, {4, 0, 0});
          lineCurve(b, KVF_OL_CURVE, {0, 3, 0}, {4, 0, 0});
        });
    testing::internal::CaptureStderr();
    kvfAssembly *a = load(p);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    kglSurface *s = faces(a)[0]->surface;
    ASSERT_NE(s, nullptr);
    auto *data = static_cast<kglRuledData *>(s->data);
    EXPECT_NE(data->curve1, nullptr);
    EXPECT_EQ(data->curve2 != nullptr, both);
    EXPECT_EQ(s->rangeU[0], 0.25);
    EXPECT_EQ(s->rangeU[1], 0.75);
    EXPECT_TRUE(s->flags & KGL_SURFACE_U_TRIMMED);
  }
}

// A NURBS surface with its U direction reversed (0x20) and no mapping gets a
// transform that maps its reversed U range onto its U range, of parity 1.
TEST_F(OlReadGeometry, NurbsReversalTransform) {
  OlBytes g = geometry(KGL_SURFACE_NURB, 0x20, [](OlBytes &b) {
    b.u8(0).i32(2).i32(4);
    floats(b, {0, 0, 1, 1});
    b.i32(2).i32(4);
    floats(b, {0, 0, 1, 1});
    b.i32(2).i32(2);
    floats(b, {0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1});
  });
  std::string p = write("nurb.dat", g.data);
  auto reader = std::make_unique<kol6Reader>();
  reader->handle = kfuFileOpenRead(p.c_str(), nullptr, 0);
  reader->payload = static_cast<int32_t>(g.size());
  reader->readReals = kol6ReadRealsFloat;
  reader->numberLimit = 1000;
  kglSurface *s = nullptr;
  ASSERT_EQ(kol6ReadSurface(reader.get(), KVF_OL_PRIMARY, &s), 0);
  ASSERT_NE(s, nullptr);
  auto *t = static_cast<kol6ParamTransform *>(s->id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->parity, 1);
  // u goes to 1 - u (u0 + u1 - u over the range 0 .. 1); v stays.
  EXPECT_EQ(t->matrix[0], -1);
  EXPECT_EQ(t->matrix[12], 1);
  EXPECT_EQ(t->matrix[5], 1);
  EXPECT_TRUE(s->flags & KGL_SURFACE_REVERSED);
  kol6ReleaseSurface(s);
  kol6ReaderFree(reader.get());
}

// A curve or line style whose values make none ends the read with an error;
// a composite may only hold members numbered before it.
TEST_F(OlReadGeometry, ElementsThatCannotBeMadeEndTheRead) {
  struct Case {
    const char *name;
    std::function<void(OlBytes &)> section0, geometry;
    const char *message;
  };
  auto badKnots = [](OlBytes &b) {
    OlBytes payload;
    payload.u8(6).u8(0).u8(0).i32(2).i32(4);
    floats(payload, {1, 0, 0, 1}); // decreasing knots
    payload.i32(2);
    floats(payload, {0, 0, 0, 1, 1, 0, 0, 1});
    payload.u8(0);
    record(b, KVF_OL_CURVE, payload);
  };
  const Case cases[] = {
      {"NURBS curve", nullptr, badKnots, "Failed to make curve 0 in section 3"},
      {"custom line style without a pattern",
       [](OlBytes &b) { b.tag(KVF_OL_EDGELINESTYLE, 3).u8(1).u8(0).u8(0); }, nullptr,
       "Edge line style of type 1 out of range"},
      {"composite ahead of its member", nullptr,
       [](OlBytes &b) {
         OlBytes payload;
         payload.u8(2).u8(0).i32(1).i32(0).u8(0);
         record(b, KVF_OL_CURVE, payload);
       },
       "Composite member 0 out of range"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OlFileBuilder b;
    OlBytes s0 = b.bytes(), s3 = b.bytes();
    if (c.section0) c.section0(s0);
    if (c.geometry) c.geometry(s3);
    b.section(0, s0);
    if (c.geometry) b.section(3, s3);
    testing::internal::CaptureStderr();
    kvfAssembly *a = load(write("bad.ol", b.build()));
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
}

// The datum kind of a face: the last "Layer" value that begins "qxDatum".
TEST_F(OlReadGeometry, DatumKindFromTheLayerAttribute) {
  struct Case {
    std::vector<std::string> layers;
    int kind;
  };
  const Case cases[] = {{{"qxDatumCosmetic", "qxDatumFace"}, 1},
                        {{"qxDatumFace", "qxDatumCosmetic"}, 2},
                        {{"qxDatumFace", "L7"}, 1},
                        {{"qxDatumPlane"}, 0},
                        {{"L1"}, 0}};
  for (const Case &c : cases) {
    OlFileBuilder b;
    OlBytes s0 = b.bytes(), s1 = b.bytes();
    OlBytes definition;
    definition.text("Layer").i32(static_cast<int64_t>(c.layers.size()));
    for (const std::string &v : c.layers) definition.text(v);
    record(s0, KVF_OL_ATTRIBUTE, definition);
    body(s0, {0}).end();
    regionShell(s1);
    face(s1, -1, -1, 0);
    OlBytes use;
    use.i32(0).i32(static_cast<int64_t>(c.layers.size()));
    for (size_t i = 0; i < c.layers.size(); ++i) use.i32(static_cast<int64_t>(i));
    record(s1, KVF_OL_ATTRIBUTE_USE, use);
    s1.end().end().end();
    b.section(0, s0).section(1, s1);
    kvfAssembly *a = load(write("layer.ol", b.build()));
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    EXPECT_EQ(faces(a)[0]->datumKind, c.kind) << c.layers.front();
  }
}

// Some version 8.0 writers said 20 bytes for an edge of 12: a v8.0 file's
// edge is passed over as 12 bytes; a v8.2 file's is taken at its word.
TEST_F(OlReadGeometry, OldEdgeSize) {
  for (int minor : {0, 2}) {
    SCOPED_TRACE(minor);
    OlFileBuilder b;
    OlBytes s0 = b.bytes(), s1 = b.bytes();
    body(s0, {0}).end();
    s1.tag(KVF_OL_EDGE, 20, true).i32(-1).f32(0).f32(1).end();
    regionShell(s1);
    face(s1, -1, -1, 0).end().end().end();
    b.section(0, s0).section(1, s1);
    std::string text = b.build(false);
    // The version element of the header: major 8, this minor.
    OlBytes version;
    version.tag(KVF_OL_VERSION, 3, true).u8(3).u8(8).u8(minor).end();
    size_t at = 10 + 8 + 4 + 8 * 3;
    text.insert(at, version.data);
    for (size_t entry = 0; entry < 3; ++entry) {
      int32_t offset;
      std::memcpy(&offset, &text[22 + 8 * entry + 4], 4);
      offset += 19;
      std::memcpy(&text[22 + 8 * entry + 4], &offset, 4);
    }
    text.replace(0, 8, "KSN-OL08");
    file->outputFlags = KVF_OUTPUT_TESSELLATION;
    testing::internal::CaptureStderr();
    kvfAssembly *a = load(write("e.ol", text));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(faces(a).size(), minor == 0 ? 1u : 0u);
  }
}

// ---- resolution -----------------------------------------------------------------------------

// A region named by two bodies is an error and goes to the first.
TEST_F(OlReadGeometry, RegionOfTwoBodies) {
  OlFileBuilder b;
  OlBytes s0 = b.bytes(), s1 = b.bytes();
  body(s0, {0}, 5).end();
  body(s0, {0}, 6).end();
  regionShell(s1);
  face(s1, -1, -1, 0).end().end().end();
  b.section(0, s0).section(1, s1);
  testing::internal::CaptureStderr();
  kvfAssembly *a = load(write("two.ol", b.build()));
  std::string messages = testing::internal::GetCapturedStderr();
  ASSERT_NE(a, nullptr);
  EXPECT_NE(messages.find("Error:11135: Region used multiple times (0)"), std::string::npos)
      << messages;
  kglBody *first = a->shape->bodies;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->bodyType, 5);
  EXPECT_NE(first->regions, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->regions, nullptr);
}

// A curve list of three curves becomes an edge list of three edges, in the
// list's order.
TEST_F(OlReadGeometry, CurveListBecomesAnEdgeList) {
  std::string p = part(
      "cl.ol",
      [](OlBytes &b) {
        b.tag(KVF_OL_CURVE_LIST, 20, true).i32(-1).i32(3).i32(2).i32(0).i32(1).end();
      },
      [](OlBytes &b) {
        for (double x : {0.0, 1.0, 2.0}) lineCurve(b, KVF_OL_CURVE, {x, 0, 0}, {0, 1, 0});
      });
  kvfAssembly *a = load(p);
  ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
  kglEdgeList *list = a->shape->bodies->regions->shells->edgeLists;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->edgeCount, 3);
  double xs[3];
  for (int i = 0; i < 3; ++i)
    xs[i] = static_cast<kglLineData *>(list->edges[i]->curve->data)->point[0];
  EXPECT_EQ(xs[0], 2);
  EXPECT_EQ(xs[1], 0);
  EXPECT_EQ(xs[2], 1);
}

// A face's surface sense: 0 turns the surface over (once, however many faces
// share it) and its loops stay as they are; 1 keeps the surface and turns
// the loops of a plain surface round.
TEST_F(OlReadGeometry, SurfaceSenseAndLoopOrientation) {
  for (int sense : {0, 1}) {
    SCOPED_TRACE(sense);
    std::string p = part(
        "sense.ol",
        [&](OlBytes &b) {
          face(b, -1, 0, sense, {0}).end();
          face(b, -1, 0, sense).end();
        },
        [](OlBytes &b) {
          surface(b, planeGeometry());
          edge(b, 0);
          edge(b, 1);
          loop(b, -2);
          coedge(b, 0, 1, -1, -1);
          coedge(b, 1, 1, -1, -1).end();
          lineCurve(b, KVF_OL_CURVE, {0, 0, 0}, {1, 0, 0});
          lineCurve(b, KVF_OL_CURVE, {1, 0, 0}, {0, 1, 0});
        });
    kvfAssembly *a = load(p);
    ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
    std::vector<kglFace *> f = faces(a);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0]->surface, f[1]->surface);
    EXPECT_EQ((f[0]->surface->flags & KGL_SURFACE_REVERSED) != 0, sense == 0);
    kglLoop *l = f[0]->loops;
    ASSERT_NE(l, nullptr);
    const kglLineData *first = static_cast<kglLineData *>(l->coedges->edge->curve->data);
    // Reversed, the loop starts with the edge that was second.
    EXPECT_EQ(first->point[0], sense == 1 ? 1 : 0);
  }
}

// A parameter-space curve that is never defined: the composite that names it
// is left out, the coedge keeps no curve, and the error names the number.
TEST_F(OlReadGeometry, UndefinedCompositeMember) {
  std::string p = part(
      "member.ol", [](OlBytes &b) { face(b, -1, 0, 1, {0}).end(); },
      [](OlBytes &b) {
        surface(b, planeGeometry());
        edge(b, 0);
        loop(b, -2);
        coedge(b, 0, 1, 2, -1).end();
        lineCurve(b, KVF_OL_CURVE, {0, 0, 0}, {1, 0, 0});
        lineCurve(b, KVF_OL_PSCURVE, {0, 0}, {1, 0});
        OlBytes payload;
        payload.u8(2).u8(0).i32(2).i32(0).i32(1).u8(0);
        record(b, KVF_OL_PSCURVE, payload); // number 1: members 0 and... 1 is itself
      });
  testing::internal::CaptureStderr();
  kvfAssembly *a = load(p);
  std::string messages = testing::internal::GetCapturedStderr();
  // Member 1 of composite 1 names the composite itself: refused as it is read.
  EXPECT_EQ(a, nullptr);
  EXPECT_NE(messages.find("Composite member 1 out of range"), std::string::npos) << messages;

  p = part(
      "member2.ol", [](OlBytes &b) { face(b, -1, 0, 1, {0}).end(); },
      [](OlBytes &b) {
        surface(b, planeGeometry());
        edge(b, 0);
        loop(b, -2);
        coedge(b, 0, 1, 3, -1).end();
        lineCurve(b, KVF_OL_CURVE, {0, 0, 0}, {1, 0, 0});
        lineCurve(b, KVF_OL_PSCURVE, {0, 0}, {1, 0});
        lineCurve(b, KVF_OL_PSCURVE, {1, 0}, {0, 1});
        OlBytes none;
        none.u8(0).u8(0);
        record(b, KVF_OL_PSCURVE, none); // number 2: no curve
        OlBytes payload;
        payload.u8(2).u8(0).i32(3).i32(0).i32(2).i32(1).u8(0);
        record(b, KVF_OL_PSCURVE, payload); // number 3: members 0, 2, 1
      });
  testing::internal::CaptureStderr();
  a = load(p);
  messages = testing::internal::GetCapturedStderr();
  ASSERT_NE(a, nullptr) << messages;
  EXPECT_NE(messages.find("Error:11127: PSCurve 2 was not defined - removing references"),
            std::string::npos)
      << messages;
  kglCoedge *c = faces(a)[0]->loops->coedges;
  EXPECT_EQ(c->primaryPSCurve, nullptr);
}

// A face whose loops have only secondary parameter-space curves gets primary
// ones mapped from its NURBS form, unless "olReadFixLoops" is 0.
TEST_F(OlReadGeometry, LoopRepairFromTheNurbsForm) {
  for (int fix : {1, 0}) {
    SCOPED_TRACE(fix);
    open({"olReadFixLoops=" + std::to_string(fix)});
    file->outputFlags |= READ_ALL;
    OlBytes nurb = geometry(KGL_SURFACE_NURB, 0, [](OlBytes &g) {
      g.u8(0).i32(2).i32(4);
      floats(g, {0, 0, 1, 1});
      g.i32(2).i32(4);
      floats(g, {0, 0, 1, 1});
      g.i32(2).i32(2);
      floats(g, {0, 0, 0, 1, 0, 4, 0, 1, 4, 0, 0, 1, 4, 4, 0, 1});
    });
    OlBytes both = geometry(KGL_SURFACE_PLANE, 0x180, [](OlBytes &g) { frame(g); }, {0, 4}, {0, 4});
    both.raw(nurb.data);
    std::string p = part(
        "fix.ol", [](OlBytes &b) { face(b, -1, 0, 1, {0}).end(); },
        [&](OlBytes &b) {
          record(b, KVF_OL_SURFACE, both);
          for (int i = 0; i < 4; ++i) edge(b, i);
          loop(b, -2);
          for (int i = 0; i < 4; ++i) coedge(b, i, 1, -1, i);
          b.end();
          double corner[5][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}};
          for (int i = 0; i < 4; ++i) {
            lineCurve(b, KVF_OL_CURVE, {corner[i][0], corner[i][1], 0},
                      {corner[i + 1][0] - corner[i][0], corner[i + 1][1] - corner[i][1], 0});
            lineCurve(
                b, KVF_OL_PSCURVE, {corner[i][0] / 4, corner[i][1] / 4},
                {(corner[i + 1][0] - corner[i][0]) / 4, (corner[i + 1][1] - corner[i][1]) / 4});
          }
        });
    testing::internal::CaptureStderr();
    kvfAssembly *a = load(p);
    std::string messages = testing::internal::GetCapturedStderr();
    ASSERT_NE(a, nullptr) << messages;
    kglFace *f = faces(a)[0];
    ASSERT_EQ(f->surface->type, KGL_SURFACE_PLANE);
    ASSERT_NE(f->secondarySurface, nullptr);
    int primaries = 0;
    for (kglCoedge *c = f->loops->coedges; c; c = c->next)
      primaries += c->primaryPSCurve != nullptr;
    EXPECT_EQ(primaries, fix ? 4 : 0) << messages;
  }
}
