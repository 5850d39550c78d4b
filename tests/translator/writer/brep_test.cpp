// The B-rep writer: solids, faces, edges and coedges, full topology, the
// index checks of the references it follows, and the surfaces of faces.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "kgl.h"
#include "knrb.h"
#include "kot.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// One loop entry: an edge id (or 0 and less for a degenerate one), its
// direction and its 2-D curve from (u0, v0) to (u1, v1) when given.
struct entry {
  int edge;
  int direction;
  std::vector<double> uv;
};

class BrepTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    design("part");
    ASSERT_NE(make("part.CATPart"), nullptr);
  }

  int vertex(double x, double y, double z) {
    const double xyz[3] = {x, y, z};
    return add(23, create_vertex(2300, xyz, -1, 0, nullptr), 'g');
  }
  int line(int from, int to) {
    const double *a = vertex_xyz(from), *b = vertex_xyz(to);
    const int curve = add(3, create_string(302, a[0], a[1], a[2], b[0], b[1], b[2], 304), 'g');
    return add(24, create_edge(2200, curve, 0, nullptr, from, to), 'g');
  }
  const double *vertex_xyz(int id) {
    return static_cast<const gco_vertex *>(block.slots[id].body)->xyz;
  }
  int face(int surface, const std::vector<std::vector<entry>> &loops, int dirn = 1) {
    int total = 0;
    for (const auto &l : loops) total += static_cast<int>(l.size());
    gco_face *f = create_face(2100, -1, surface, static_cast<int>(loops.size()), total, dirn);
    int e = 0;
    for (size_t d = 0; d < loops.size(); ++d) {
      f->nedges[d] = static_cast<int>(loops[d].size());
      for (const entry &x : loops[d]) {
        f->edgeptr[e] = x.edge;
        f->direction[e] = x.direction;
        if (!x.uv.empty()) {
          const double points[8] = {x.uv[0], x.uv[1], 0, 1, x.uv[2], x.uv[3], 0, 1};
          f->edgecurve[e] =
              create_pcurve(700, 1, 2, points, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
        }
        ++e;
      }
    }
    return add(25, f, 'g');
  }
  int solid(const std::vector<int> &faces, int type = 26) {
    const int n = static_cast<int>(faces.size());
    return add(type, create_bsolid(2400, type == 27, 1, &n, faces.data()));
  }
  int cylinder(double radius = 1.0) {
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    return add(31, create_cylinder(3000, radius, o, x, z), 'g');
  }
  int plane() {
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    return add(22, create_plane(2500, 0.0, 0.0, 1.0, 0.0, o, x, y), 'g');
  }
  // A unit square in the plane z = 0 with its four line edges.
  int square_face(int surface, bool curves = true) {
    const int v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0), v2 = vertex(1, 1, 0),
              v3 = vertex(0, 1, 0);
    const int e0 = line(v0, v1), e1 = line(v1, v2), e2 = line(v2, v3), e3 = line(v3, v0);
    auto uv = [curves](std::vector<double> p) { return curves ? p : std::vector<double>{}; };
    return face(surface, {{{e0, 1, uv({0, 0, 1, 0})},
                           {e1, 1, uv({1, 0, 1, 1})},
                           {e2, 1, uv({1, 1, 0, 1})},
                           {e3, 1, uv({0, 1, 0, 0})}}});
  }
  int first_of_type(int type) {
    set_writer_block(&block);
    for (int i = 0; i < block.count; ++i)
      if (writer_type(block.slots, i) == type) return i;
    return -1;
  }

  // Writes the solid; faces() are then the faces it added to the node.
  int write(int id) {
    set_writer_block(&block);
    for (kglFace *f : all_faces()) seen.insert(f);
    return WR_Brep_to_qx(file, root(), block.slots, id, 1, -1);
  }
  std::vector<kglFace *> all_faces() {
    std::vector<kglFace *> out;
    kvfShape *shape = root()->shape;
    for (kglBody *b = shape ? shape->bodies : nullptr; b; b = b->next)
      for (kglRegion *r = b->regions; r; r = r->next)
        for (kglShell *s = r->shells; s; s = s->next)
          for (kglFace *f = s->faces; f; f = f->next) out.push_back(f);
    return out;
  }
  std::vector<kglFace *> faces() {
    std::vector<kglFace *> out;
    for (kglFace *f : all_faces())
      if (!seen.count(f)) out.push_back(f);
    return out;
  }
  std::set<kglFace *> seen;
  static std::vector<kglCoedge *> coedges(const kglFace *face) {
    std::vector<kglCoedge *> out;
    for (kglLoop *l = face->loops; l; l = l->next)
      for (kglCoedge *c = l->coedges; c; c = c->next) out.push_back(c);
    return out;
  }
  std::set<kglEdge *> edges() {
    std::set<kglEdge *> out;
    for (kglFace *f : faces())
      for (kglCoedge *c : coedges(f))
        if (c->edge) out.insert(c->edge);
    return out;
  }
  static std::string id(const kpgAttributeList &list) {
    const char *text = kpgAttributeListGetId(&list);
    return text ? text : "";
  }
};

TEST_F(BrepTest, FullTopologySharesOneEdgePerFacePair) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    if (block.slots) free_gco_block(&block);
    block = gco_block{};
    seen.clear();
    block.source_code = 34;
    if (file) kvfFileFree(file);
    ASSERT_NE(make("part.CATPart"), nullptr);
    gco_fixture_block_part(&block, false);
    writer_options.full_topology = mode;
    EXPECT_EQ(write(first_of_type(26)), 0);
    ASSERT_EQ(faces().size(), 6u);
    std::set<kglEdge *> all = edges();
    EXPECT_EQ(all.size(), mode ? 12u : 24u);
    for (kglEdge *e : all) {
      EXPECT_EQ(e->secondCoedge != nullptr, mode == 1);
      EXPECT_EQ(id(e->attributes).rfind("Edge_", 0), 0u);
    }
    EXPECT_EQ(writer_options.full_topology, mode);
    EXPECT_EQ(write_error_state, 0);
    // Planar faces with their trimming curves: every coedge has its own.
    for (kglFace *f : faces())
      for (kglCoedge *c : coedges(f)) EXPECT_NE(c->primaryPSCurve, nullptr);
  }
}

TEST_F(BrepTest, BlockWithHoleWithoutTrimmingCurvesGetsThemFitted) {
  gco_fixture_block_part(&block, true);
  writer_options.full_topology = 1;
  EXPECT_EQ(write(first_of_type(26)), 0);
  EXPECT_EQ(write_error_state, 0);
  std::vector<kglFace *> all = faces();
  ASSERT_EQ(all.size(), 7u);
  // 12 block edges, two circles and the seam, which its face uses twice.
  EXPECT_EQ(edges().size(), 15u);
  const kglFace *wall = nullptr;
  for (kglFace *f : all)
    if (f->surface->type == KGL_SURFACE_CYLINDER) wall = f;
  ASSERT_NE(wall, nullptr);
  // The wall's 2-D curves are fitted from its edges; it spans their axial
  // extent.
  const kglFrameData *frame = static_cast<const kglFrameData *>(wall->surface->data);
  EXPECT_NEAR(std::sqrt(frame->axisZ[0] * frame->axisZ[0] + frame->axisZ[1] * frame->axisZ[1] +
                        frame->axisZ[2] * frame->axisZ[2]),
              10.0, 1e-9);
  for (kglCoedge *c : coedges(wall)) EXPECT_NE(c->primaryPSCurve, nullptr);
  EXPECT_EQ(id(wall->attributes).rfind("Face_", 0), 0u);
}

TEST_F(BrepTest, CylinderFaceLengthAndSwappedCoedgeCurves) {
  const int v0 = vertex(1, 0, 2), v1 = vertex(1, 0, 7);
  const int seam = line(v0, v1);
  const int f = face(cylinder(), {{{seam, 1, {2, 0, 7, 0}}, {seam, -1, {7, 2 * kPi, 2, 2 * kPi}}}});
  EXPECT_EQ(write(solid({f})), 0);
  ASSERT_EQ(faces().size(), 1u);
  kglFace *kf = faces()[0];
  ASSERT_EQ(kf->surface->type, KGL_SURFACE_CYLINDER);
  const kglFrameData *frame = static_cast<const kglFrameData *>(kf->surface->data);
  EXPECT_NEAR(frame->axisZ[2], 5.0, 1e-12);
  EXPECT_NEAR(frame->origin[2], 0.0, 1e-12);
  std::vector<kglCoedge *> all = coedges(kf);
  ASSERT_EQ(all.size(), 2u);
  ASSERT_NE(all[0]->primaryPSCurve, nullptr);
  // u 2..7 along the axis becomes V 0.4..1.4, after the angle.
  double p[3];
  ASSERT_EQ(kglCurveGetPoint(all[0]->primaryPSCurve, all[0]->primaryPSCurve->t0, p), 0);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], 0.4, 1e-12);
  ASSERT_EQ(kglCurveGetPoint(all[1]->primaryPSCurve, all[1]->primaryPSCurve->t0, p), 0);
  EXPECT_NEAR(p[0], 2 * kPi, 1e-12);
  EXPECT_NEAR(p[1], 1.4, 1e-12);
  EXPECT_EQ(all[0]->edgeSense, 1);
  EXPECT_EQ(all[1]->edgeSense, 0);
  // A CATIA face on a cylinder with a positive direction is turned round.
  EXPECT_EQ(kglSurfaceIsForward(kf->surface), 0);
}

TEST_F(BrepTest, FacesThatCannotBeWrittenAreSkipped) {
  // One good face and faces whose references lead nowhere.
  const int good = square_face(plane());
  const int no_surface = square_face(1 << 20);
  const int curve_not_surface = square_face(add(3, create_string(-1), 'g'));
  const int not_a_face = plane();
  const int id = solid({good, no_surface, -5, 1 << 25, not_a_face, curve_not_surface});
  EXPECT_EQ(write(id), 0);
  // The good face only: the others name no surface, no face, or a curve
  // that cannot be made a surface.
  ASSERT_EQ(faces().size(), 1u);
  // Each face that cannot be written counts once, also the one whose surface
  // id names a curve.
  EXPECT_EQ(write_error_state, 5);
  writer_globals.error_word = 0;
}

TEST_F(BrepTest, SolidsWithCountsBeyondTheBlockAreRefused) {
  const int f = square_face(plane());
  for (int count : {1 << 30, -1}) {
    SCOPED_TRACE(count);
    const int id = solid({f});
    static_cast<gco_bsolid *>(block.slots[id].body)->nfaces[0] = count;
    write_error_state = 0;
    EXPECT_EQ(write(id), 0);
    EXPECT_EQ(faces().size(), 0u);
    EXPECT_EQ(write_error_state, 1);
  }
}

TEST_F(BrepTest, EdgeAndVertexReferencesAreChecked) {
  const int v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0);
  const int good = line(v0, v1);
  const int bad_curve = add(24, create_edge(2200, 1 << 20, 0, nullptr, v0, v1), 'g');
  const int bad_vertices =
      add(24, create_edge(2200, block.count - 1, 0, nullptr, -7, 1 << 22), 'g');
  const int f = face(plane(), {{{good, 1, {}},
                                {bad_curve, 1, {}},
                                {1 << 24, 1, {}},
                                {-3, 1, {}},
                                {bad_vertices, -1, {}},
                                {0, 1, {}}}});
  EXPECT_EQ(write(solid({f})), 0);
  ASSERT_EQ(faces().size(), 1u);
  std::vector<kglCoedge *> all = coedges(faces()[0]);
  // The degenerate entry after the unreadable edge is left out; the one
  // after the edge with bad vertices too; the others keep their coedges.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NE(all[0]->edge, nullptr);
  EXPECT_EQ(all[1]->edge, nullptr);
  EXPECT_EQ(all[2]->edge, nullptr);
  EXPECT_EQ(all[3]->edge, nullptr);
}

// An edge whose curve id names an entity of another kind (its solid, its
// face, itself) is an error of that edge: reported, counted, and its coedge
// written without an edge, while the face and its other edges are written.
TEST_F(BrepTest, AnEdgeWhoseCurveIdNamesNoCurveIsCountedAndLeftOut) {
  const int v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0);
  const int good = line(v0, v1), spoilt = line(v1, v0);
  const int f = face(plane(), {{{good, 1, {}}, {spoilt, 1, {}}}});
  const int s = solid({f});
  for (int target : {s, f, spoilt, plane()}) {
    SCOPED_TRACE(target);
    static_cast<gco_edge *>(block.slots[spoilt].body)->curve = target;
    // Each write is a first one: the face has not failed its edge data yet.
    block.slots[f].status = 0;
    write_error_state = 0;
    EXPECT_EQ(write(s), 0);
    ASSERT_EQ(faces().size(), 1u);
    std::vector<kglCoedge *> all = coedges(faces()[0]);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_NE(all[0]->edge, nullptr);
    EXPECT_EQ(all[1]->edge, nullptr);
    EXPECT_EQ(write_error_state, 1);
  }
}

TEST_F(BrepTest, NurbsFaceWithoutTrimmingCurvesGetsThemFitted) {
  const double net[16] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
  const double knots[2] = {10, 30}, origin[3] = {0, 0, 0};
  const int patch = add(
      7, create_psurface(802, 1, 1, 2, 2, net, 0, knots, knots, origin, 0, 0, 0, 0, 0, 0, 0), 'g');
  const int f = square_face(patch);
  EXPECT_EQ(write(solid({f})), 0);
  ASSERT_EQ(faces().size(), 1u);
  EXPECT_EQ(faces()[0]->surface->type, KGL_SURFACE_NURB);
  for (kglCoedge *c : coedges(faces()[0])) EXPECT_NE(c->primaryPSCurve, nullptr);
  EXPECT_EQ(writer_options.keep_bad_faces, 1);
  EXPECT_EQ(write_error_state, 0);
}

TEST_F(BrepTest, DegenerateEntriesSitAtTheVertexTheyShare) {
  const int a = vertex(0, 0, 0), b = vertex(1, 0, 0), c = vertex(1, 1, 0);
  const int ab = line(a, b), bc = line(b, c);
  // Opening the loop: the start of the following edge, its end when reversed;
  // inside: the end of the preceding edge as travelled.
  const int f = face(plane(), {{{0, 1, {}}, {ab, 1, {}}, {0, 1, {}}},
                               {{0, 1, {}}, {bc, -1, {}}, {-1, 1, {}}, {ab, -1, {}}, {0, 1, {}}}});
  writer_options.full_topology = 1;
  EXPECT_EQ(write(solid({f}, 27)), 0);
  ASSERT_EQ(faces().size(), 1u);
  std::vector<std::string> names;
  for (kglCoedge *co : coedges(faces()[0]))
    names.push_back(co->edge ? id(co->edge->attributes) : "");
  const std::vector<std::string> expected = {
      "Edge_" + std::to_string(a),  "Edge_" + std::to_string(ab), "Edge_" + std::to_string(b),
      "Edge_" + std::to_string(c),  "Edge_" + std::to_string(bc), "Edge_" + std::to_string(b),
      "Edge_" + std::to_string(ab), "Edge_" + std::to_string(a)};
  EXPECT_EQ(names, expected);
  // The degenerate edge at b is shared by its two uses.
  std::vector<kglCoedge *> all = coedges(faces()[0]);
  EXPECT_EQ(all[2]->edge, all[5]->edge);
}

TEST_F(BrepTest, TopologyModesByKindOfSolid) {
  struct {
    int mode, type;
    bool non_manifold, shared;
  } cases[] = {
      {1, 27, false, true},  // "full_topology" keeps open solids shared
      {2, 27, false, false}, // "full_topology_brep_only" does not
      {2, 26, false, true},
      {1, 26, true, false}, // non-manifold data
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.type));
    const int v0 = vertex(0, 0, 0), v1 = vertex(0, 0, 1);
    const int seam = line(v0, v1);
    const int f = face(cylinder(), {{{seam, 1, {}}, {seam, -1, {}}}});
    const int id = solid({f}, c.type);
    if (c.non_manifold) add_int_attribute(block.slots, id, 44451, "NON_MANIFOLD", 1);
    writer_options.full_topology = c.mode;
    EXPECT_EQ(write(id), 0);
    EXPECT_EQ(writer_options.full_topology, c.mode);
    std::vector<kglCoedge *> all = coedges(faces()[0]);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->edge == all[1]->edge, c.shared);
  }
}

TEST_F(BrepTest, NoParameterCurvesWhenAskedOrWhenThreeDCurvesAreChosen) {
  for (int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant);
    if (variant == 1) setenv("RK_NO_2D_CURVES", "1", 1);
    writer_options.use_3d_curves = variant == 2;
    const int f = square_face(plane());
    EXPECT_EQ(write(solid({f})), 0);
    for (kglCoedge *c : coedges(faces()[0])) EXPECT_EQ(c->primaryPSCurve != nullptr, variant == 0);
    unsetenv("RK_NO_2D_CURVES");
  }
}

TEST_F(BrepTest, MarkedFacesOfTheValidationUseThreeDCurves) {
  const int f = square_face(plane());
  add_3d_curve_face(f);
  EXPECT_EQ(write(solid({f})), 0);
  for (kglCoedge *c : coedges(faces()[0])) EXPECT_EQ(c->primaryPSCurve, nullptr);
  clear_3d_curve_faces();
  EXPECT_EQ(is_3d_curve_face(f), 0);
}

TEST_F(BrepTest, SingleFaceDatumPlanes) {
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    const int f = square_face(plane());
    add_text_attribute(block.slots, f, 22100, "DATUM_PLANE_FACE", "Plane.1");
    writer_options.create_datum_planes = on;
    file->lodKind = 1;
    EXPECT_EQ(write(solid({f})), 0);
    EXPECT_EQ(file->lodKind, on ? 2 : 1);
    kglFace *kf = faces()[0];
    EXPECT_EQ(kf->datumKind, on ? 1 : 0);
    EXPECT_EQ(id(kf->attributes), "Face_" + std::to_string(f));
    if (on) {
      double u[2], v[2];
      kglSurfaceGetRange(kf->surface, u, v);
      EXPECT_DOUBLE_EQ(u[0], -17.5);
      EXPECT_DOUBLE_EQ(v[1], 17.5);
    }
  }
}

TEST_F(BrepTest, TextureTestSquaresAndWireframeMarks) {
  writer_options.textures = 2;
  file->outputFlags |= KVF_OUTPUT_WIREFRAME;
  const int a = square_face(plane()), b = square_face(plane());
  EXPECT_EQ(write(solid({a, b})), 0);
  ASSERT_EQ(faces().size(), 2u);
  for (kglFace *f : faces()) EXPECT_EQ(f->edgesToWireframe, 1);
  // Each face gets its square of two triangles, one above the other.
  ASSERT_NE(root()->shape, nullptr);
  kotGroup *group = root()->shape->meshGroup;
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(kotGroupCountTriangles(group, -2), 4);
  EXPECT_EQ(file->vertexFormatKey, 5);
}

TEST_F(BrepTest, AFaceWithoutASurfaceMakesTheWriteAWriteError) {
  const int good = square_face(plane());
  const int bad = square_face(1 << 20);
  const int id = solid({good, bad});
  block.slots[id].header->dependency = 'n';
  EXPECT_EQ(put_gco_block_qx(file, "out/part", &block, 1), -5);
  EXPECT_GT(write_error_state, 0);
}

} // namespace

namespace {

// The bundled B-rep part through the whole writer: every face of the block
// with a hole reaches the root's shape, and with full topology each edge of
// the model is one kit edge.
TEST_F(BrepTest, TheBundledBlockWithAHoleIsWrittenWhole) {
  if (block.slots) free_gco_block(&block);
  block = gco_block{};
  ASSERT_EQ(gco_fixture_sample("block_with_hole.catpart.vwr", &block), 0);
  block.source_code = 34; // as the reader takes it from the design entity
  writer_options.full_topology = 1;
  EXPECT_EQ(put_gco_block_qx(file, "out/block_with_hole", &block, 1), 0);
  EXPECT_EQ(write_error_state, 0);
  EXPECT_EQ(faces().size(), 7u);
  EXPECT_EQ(edges().size(), 15u);
}

} // namespace
