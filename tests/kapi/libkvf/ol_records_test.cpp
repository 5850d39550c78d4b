// The records of the OL geometry file: faces with their loops and surfaces,
// edges shared by edge lists and loops, curve numbering, the geometry width,
// meshes with their vertex table and primitive lists, the appearance and
// attribute tables; each file read back through the independent reader.
#include <functional>

#include "ol_fixture.h"

namespace {

kglCoedge *coedge(kglLoop *loop, kglEdge *edge, kglCurve *ps = nullptr) {
  kglCoedge *c = kglCoedgeCreate(edge, 1, ps);
  kglLoopAddCoedge(loop, c);
  return c;
}

kglLoop *loopOf(uint8_t type, std::initializer_list<kglEdge *> edges) {
  kglLoop *loop = kglLoopAlloc();
  loop->type = type;
  for (kglEdge *e : edges) coedge(loop, e);
  return loop;
}

void setAttribute(kpgAttributeList *list, const char *name, const char *value) {
  kpgAttributeListSetValue(list, kpgAttributeNameIntern(name, 1), kpgStringIntern(value, 1));
}

} // namespace

class OlRecords : public OlTest {
 protected:
  kglSurface *plane() {
    const double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, n[3] = {0, 0, 1};
    return kglSurfaceCreatePlane(origin, x, y, n);
  }
};

// Two faces on one surface, the first with an inner loop ahead of its outer
// one, the second with inner loops only; an edge of the outer loop is also
// in an edge list and is written once, after the region.
TEST_F(OlRecords, FacesLoopsAndSharedEdges) {
  open();
  kglEdge *e[6];
  for (int i = 0; i < 6; ++i) e[i] = lineEdge(i, i + 1);
  kglEdgeListAddEdge(kvfAssemblyGetEdgeList(file, node), e[0]);
  kglSurface *surface = plane();
  kglLoop *inner = loopOf(KGL_LOOP_INNER, {e[4]});
  inner->next = loopOf(KGL_LOOP_OUTER, {e[0], e[1], e[2]});
  kvfAssemblyCreateFace(file, node, surface, inner);
  kglLoop *lonely = loopOf(KGL_LOOP_INNER, {e[3]});
  lonely->next = loopOf(KGL_LOOP_INNER, {e[5]});
  kvfAssemblyCreateFace(file, node, surface, lonely);
  testing::internal::CaptureStderr();
  std::string back = writeAndRead();
  testing::internal::GetCapturedStderr();
  // Faces are listed newest first: the inner-only face comes first.
  // Faces with loops carry their surface's NURBS form as the secondary
  // surface, and their loops run that form's way.
  EXPECT_EQ(after(back, "section number=1"),
            "section number=1\n"
            "  region\n"
            "    shell wireframes=\n"
            "      face appearance=-1 surface=0 sense=1 loops=0,1\n"
            "      face appearance=-1 surface=0 sense=1 loops=2,3\n"
            "      edgeList appearance=-1 edges=0\n"
            "  edge curve=0 range=0,1\n"
            "section number=3\n"
            "  surface primary=(plane flags=0 frame=0,0,0;1,0,0;0,1,0;0,0,1) secondary=(nurb "
            "flags=0 rational=0 orders=2,2 knots=0,0,1,1/0,0,1,1 net=2x2 "
            "points=0,0,0,1;0,1,0,1;1,0,0,1;1,1,0,1)\n"
            "  edge curve=1 range=0,1\n"
            "  loop outer=-1\n"
            "    coedge edge=1 sense=0 ps=-1,-1\n"
            "  edge curve=2 range=0,1\n"
            "  loop outer=-1\n"
            "    coedge edge=2 sense=0 ps=-1,-1\n"
            "  edge curve=3 range=0,1\n"
            "  edge curve=4 range=0,1\n"
            "  loop outer=-2\n"
            "    coedge edge=3 sense=0 ps=-1,-1\n"
            "    coedge edge=4 sense=0 ps=-1,-1\n"
            "    coedge edge=0 sense=0 ps=-1,-1\n"
            "  edge curve=5 range=0,1\n"
            "  loop outer=2\n"
            "    coedge edge=5 sense=0 ps=-1,-1\n"
            "  curve line flag=0 point=0,0,0 direction=1,0,0\n"
            "  curve line flag=0 point=3,0,0 direction=1,0,0\n"
            "  curve line flag=0 point=5,0,0 direction=1,0,0\n"
            "  curve line flag=0 point=2,0,0 direction=1,0,0\n"
            "  curve line flag=0 point=1,0,0 direction=1,0,0\n"
            "  curve line flag=0 point=4,0,0 direction=1,0,0\n");
  // The inner-only face's loops lost their type; the other face's outer
  // loop went to the head.
  kglFace *second = node->shape->bodies->regions->shells->faces;
  EXPECT_EQ(second->loops->type, 255);
  EXPECT_EQ(second->next->loops->type, KGL_LOOP_OUTER);
}

// A composite curve's members are numbered and written before it; a
// parameter-space list of points is a polyline of u, v; a trimmed line in
// parameter space carries its trim in point and direction.
TEST_F(OlRecords, CurveNumberingAndParameterSpaceForms) {
  open();
  double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, d[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  kglCurve *members[2] = {kglCurveCreateLine(p0, d), kglCurveCreateLine(p1, up)};
  kglEdgeListAddEdge(kvfAssemblyGetEdgeList(file, node),
                     kglEdgeCreate(kglCurveCreateComposite(2, members)));
  double uv[3][3] = {{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}};
  kglCurve *trimmed = kglCurveCreateLine(p0, up);
  trimmed->t0 = 0.25;
  trimmed->t1 = 0.75;
  trimmed->flags |= KGL_CURVE_TRIMMED;
  kglLoop *loop = kglLoopAlloc();
  loop->type = KGL_LOOP_OUTER;
  coedge(loop, lineEdge(0, 1), kglCurveCreatePslist(3, uv));
  coedge(loop, lineEdge(1, 2), trimmed);
  kvfAssemblyCreateFace(file, node, plane(), loop);
  testing::internal::CaptureStderr();
  std::string back = writeAndRead();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(back.find("  curve line flag=0 point=0,0,0 direction=1,0,0\n"
                      "  curve line flag=0 point=1,0,0 direction=0,1,0\n"
                      "  curve composite flag=0 members=0,1\n"),
            std::string::npos)
      << back;
  // The face's NURBS form takes copies of the parameter curves as its
  // secondary ones, and the loop then runs that form's way: both curves of
  // each coedge are written, reversed.
  EXPECT_NE(back.find("    coedge edge=1 sense=0 ps=0,1\n"
                      "    coedge edge=2 sense=0 ps=2,3\n"),
            std::string::npos)
      << back;
  EXPECT_NE(back.find("  curve line flag=0 point=1,0,0 direction=1,0,0\n"
                      "  pscurve line flag=4 point=0,0.25 direction=0,0.5\n"
                      "  pscurve line flag=4 point=0,0.25 direction=0,0.5\n"
                      "  curve line flag=0 point=0,0,0 direction=1,0,0\n"
                      "  pscurve polyline flag=4 points=0,0;0.5,0;0.5,0.5\n"
                      "  pscurve polyline flag=4 points=0,0;0.5,0;0.5,0.5\n"),
            std::string::npos)
      << back;
}

// With 8-byte geometry the geometry section is section 4; its edges carry
// 8-byte ranges only when the section is the fourth of the file (after a
// wireframe section).
TEST_F(OlRecords, EdgeRangesFollowTheDirectorySlot) {
  for (bool wireframe : {false, true}) {
    open({"outputDoublePrecision=1"});
    kglLoop *loop = loopOf(KGL_LOOP_OUTER, {lineEdge(0, 1)});
    kvfAssemblyCreateFace(file, node, plane(), loop);
    if (wireframe) kglWireframeAddEdge(kvfAssemblyGetWireframe(file, node), lineEdge(5, 6));
    testing::internal::CaptureStderr();
    std::string back = writeAndRead();
    testing::internal::GetCapturedStderr();
    std::string section = after(back, "section number=4");
    EXPECT_NE(
        section.find(wireframe ? "  edge curve=1 rangeDouble=0,1\n" : "  edge curve=0 range=0,1\n"),
        std::string::npos)
        << back;
  }
}

// Every surface type writes its own fields, within the size its record
// declares (the reader checks both); the curves an extrude, revolve or ruled
// surface holds are numbered with the record and written after the loops.
// Closed directions set flag 8 (U) and 0x10 (V).
TEST_F(OlRecords, EverySurfaceTypeWritesItsFields) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  auto line = [](double x0, double dy) {
    double p[3] = {x0, 0, 0}, d[3] = {0, dy, 0};
    return kglCurveCreateLine(p, d);
  };
  struct Case {
    const char *name;
    std::function<kglSurface *()> make;
    std::string record; // the primary surface's fields, up to its ranges
    std::string curves; // the held curves' records, in number order
  };
  const std::vector<Case> cases = {
      // Start radius 1, end radius 3: the stored slope is added back.
      {"cone", [&] { return kglSurfaceCreateCone(o, x, y, z, 1, 2, 1, 3); },
       "cone flags=8 frame=0,0,0;1,0,0;0,1,0;0,0,2 scaleZ=1,3", ""},
      {"cylinder", [&] { return kglSurfaceCreateCylinder(o, x, y, z, 2, 5); },
       "cylinder flags=8 frame=0,0,0;2,0,0;0,2,0;0,0,5", ""},
      {"extrude", [&] { return kglSurfaceCreateExtrude(line(1, 1), z, 2); },
       "extrude flags=0 direction=0,0,2 curve=0",
       "  curve line flag=0 point=1,0,0 direction=0,1,0\n"},
      {"nurb",
       [&] {
         kglSurface *flat = plane(), *nurb = kglSurfacePlaneToNurb(flat);
         kglSurfaceRelease(flat);
         return nurb;
       },
       "nurb flags=0 rational=0 orders=2,2 knots=0,0,1,1/0,0,1,1 net=2x2 "
       "points=0,0,0,1;0,1,0,1;1,0,0,1;1,1,0,1",
       ""},
      {"plane", [&] { return plane(); }, "plane flags=0 frame=0,0,0;1,0,0;0,1,0;0,0,1", ""},
      {"revolve", [&] { return kglSurfaceCreateRevolve(line(2, 1), o, y); },
       "revolve flags=8 point=0,0,0 axis=0,1,0 curve=0",
       "  curve line flag=0 point=2,0,0 direction=0,1,0\n"},
      {"ruled", [&] { return kglSurfaceCreateRuled(line(0, 1), line(3, 1)); },
       "ruled flags=0 curves=0,1",
       "  curve line flag=0 point=0,0,0 direction=0,1,0\n"
       "  curve line flag=0 point=3,0,0 direction=0,1,0\n"},
      {"sphere", [&] { return kglSurfaceCreateSphere(o, x, y, z, 3); },
       "sphere flags=8 frame=0,0,0;3,0,0;0,3,0;0,0,3", ""},
      {"torus", [&] { return kglSurfaceCreateTorus(o, x, y, z, 5, x, z, y, 1); },
       "torus flags=24 point=0,0,0 major=5,0,0;0,5,0;0,0,1 minor=1,0,0;0,0,1;0,1,0", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    open({"outputAnalytical=0"});
    kglSurface *surface = c.make();
    ASSERT_NE(surface, nullptr);
    kvfAssemblyCreateFace(file, node, surface, nullptr);
    testing::internal::CaptureStderr();
    std::string back = writeAndRead();
    testing::internal::GetCapturedStderr();
    std::string section = after(back, "section number=3");
    EXPECT_EQ(section.find("\n  surface primary=(" + c.record), 16u) << back;
    EXPECT_NE(section.find(")\n" + c.curves), std::string::npos) << back;
    if (c.curves.empty()) {
      EXPECT_EQ(section.find("  curve "), std::string::npos) << back;
    }
  }
}

// A surface of a type outside the known ones is reported and written with
// the type code 0 alone, and the file stays readable.
TEST_F(OlRecords, AnUnknownSurfaceTypeIsWrittenWithoutGeometry) {
  open();
  kglSurface *surface = plane();
  kvfAssemblyCreateFace(file, node, surface, nullptr);
  surface->type = 12;
  testing::internal::CaptureStderr();
  std::string back = writeAndRead();
  testing::internal::GetCapturedStderr();
  surface->type = KGL_SURFACE_PLANE; // released as what it is
  EXPECT_NE(back.find("  surface primary=(none) secondary=(none)\n"), std::string::npos) << back;
  EXPECT_EQ(kpgErrorGetLastCode(), 11149);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Unknown surface type 12\n");
}

// ---- meshes -------------------------------------------------------------------------------

// A plain object at the positions of a normal-carrying one writes no
// vertices of its own: its indices refer to the normal-carrying vertices.
TEST_F(OlRecords, PlainVerticesShareTheNumbersOfFormattedOnes) {
  open();
  const float n[3] = {0, 0, 1};
  file->vertexFormatKey = KOT_FORMAT_NORMAL;
  ASSERT_EQ(kvfAssemblyAddTriangle(file, node, vertex(0, 0, 0, 1, n), vertex(1, 0, 0, 1, n),
                                   vertex(0, 1, 0, 1, n)),
            0);
  file->vertexFormatKey = 0;
  ASSERT_EQ(kvfAssemblyAddTriangle(file, node, vertex(0, 1, 0), vertex(0, 0, 0), vertex(1, 0, 0)),
            0);
  std::string back = writeAndRead();
  EXPECT_NE(back.find("polyform type=1 count=3 "
                      "vertices=0,0,0,0,0,1;1,0,0,0,0,1;0,1,0,0,0,1\n"),
            std::string::npos)
      << back;
  EXPECT_NE(back.find("mesh decal=0 appearance=-1 lock=0 plane=0 type=0\n"
                      "              triangle 2,0,1\n"),
            std::string::npos)
      << back;
}

// Normals and colours together: the colour is dropped from the table; with
// "compactOLSize" the table holds positions only while the mesh records
// keep their objects' formats.
TEST_F(OlRecords, VertexTypeOfTheTable) {
  for (bool compact : {false, true}) {
    open(compact ? std::vector<std::string>{"compactOLSize=1"} : std::vector<std::string>{});
    const float n[3] = {0, 0, 1}, c[4] = {1, 0, 0, 1};
    file->vertexFormatKey = KOT_FORMAT_NORMAL;
    kvfAssemblyAddTriangle(file, node, vertex(0, 0, 0, 1, n), vertex(1, 0, 0, 1, n),
                           vertex(0, 1, 0, 1, n));
    file->vertexFormatKey = KOT_FORMAT_COLOUR;
    kvfAssemblyAddTriangle(file, node, vertex(0, 0, 1, 2, nullptr, c),
                           vertex(1, 0, 1, 2, nullptr, c), vertex(0, 1, 1, 2, nullptr, c));
    std::string back = writeAndRead();
    EXPECT_NE(back.find(compact ? "polyform type=0 count=6 vertices=0,0,1;"
                                : "polyform type=1 count=6 vertices=0,0,1,0,0,1;"),
              std::string::npos)
        << back;
    EXPECT_NE(back.find("mesh decal=0 appearance=-1 lock=0 plane=0 type=2\n"), std::string::npos)
        << back;
  }
}

// Strips and fans with one index per triangle after the first; a run of one
// triangle is a triangle list; polylines and loose lines.
TEST_F(OlRecords, RunsPolylinesAndLines) {
  open();
  kotVertex *v[6];
  for (int i = 0; i < 6; ++i)
    v[i] = vertex(static_cast<float>(i / 2), static_cast<float>(i % 2), 0);
  kotVertex *hub[5] = {vertex(5, 5, 0), vertex(6, 5, 0), vertex(6, 6, 0), vertex(5, 6, 0),
                       vertex(4, 6, 0)};
  ASSERT_EQ(kvfAssemblyAddStrip(file, node, 5, v), 0);
  ASSERT_EQ(kvfAssemblyAddStrip(file, node, 3, v + 3), 0);
  ASSERT_EQ(kvfAssemblyAddFan(file, node, 5, hub), 0);
  kotVertex *chain[3] = {vertex(0, 0, 9), vertex(1, 0, 9), vertex(1, 1, 9)};
  ASSERT_EQ(kvfAssemblyAddPolyline(file, node, 3, chain), 0);
  std::string back = writeAndRead();
  kfutest::RunResult counts = readOl(olPath(), true);
  EXPECT_EQ(counts.output, "faces=1 edges=0 vertices=14 triangles=7\n") << back;
  // Vertices are numbered as the triangles are visited, newest first.
  EXPECT_NE(back.find("              trifan 0,4,3,1,2\n"
                      "              triangle 5,6,7\n"
                      "              tristrip 10,9,8,5,6\n"
                      "              polyline 13,11,12\n"),
            std::string::npos)
      << back;
}

// ---- tables -------------------------------------------------------------------------------

// The first face's appearance is entry 0 (faces are listed newest first);
// two appearances sharing one material write it once; the attribute table
// gathers names and values as the survey meets them, and a layer value that is
// hidden gets its visibility.
TEST_F(OlRecords, AppearanceAndAttributeTables) {
  open();
  kappFile *af = file->appearances;
  kappMaterial *m = kappMaterialCreate();
  kappFileAppendMaterial(af, m);
  kappAppearance *a[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = kappAppearanceCreate();
    kappAppearanceSetName(a[i], i == 0 ? "red" : i == 1 ? "blue" : "unused");
    a[i]->material = m;
    kappFileAppendAppearance(af, a[i]);
  }
  kglFace *first = kvfAssemblyCreateFace(file, node, nullptr, nullptr);
  first->appearance = a[1];
  kglFace *second = kvfAssemblyCreateFace(file, node, nullptr, nullptr);
  second->appearance = a[0];
  setAttribute(&first->attributes, "Layer", "L1");
  setAttribute(&second->attributes, "Layer", "L2");
  setAttribute(&second->attributes, "Colour", "L1");
  kvfFileHideLayer(file, "L2", 0);
  std::string back = writeAndRead();
  size_t from = back.find("section number=0\n");
  EXPECT_EQ(back.substr(from, back.find("  body") - from),
            "section number=0\n"
            "  material ambient=1,1,1 diffuse=1,1,1 specular=0,0,0 power=0 emissive=0,0,0 "
            "opacity=1\n"
            "  appearance name=red material=0 textures=-1,-1,-1,-1 modulate=1\n"
            "  appearance name=blue material=0 textures=-1,-1,-1,-1 modulate=1\n"
            "  attribute name=Colour values=L1\n"
            "  attribute name=Layer values=L2|L1\n"
            "  attributeVisibility attribute=1 shown=0,1\n")
      << back;
  EXPECT_NE(back.find("      face appearance=0 surface=-1 sense=0 loops=\n"
                      "        attributeUse attribute=1 values=0\n"
                      "        attributeUse attribute=0 values=0\n"
                      "      face appearance=1 surface=-1 sense=0 loops=\n"
                      "        attributeUse attribute=1 values=1\n"),
            std::string::npos)
      << back;
}
