// Face preparation: edges split where they pass a pole, the limits that
// keep a split off an edge's ends, the entries a split gives both faces of
// the edge, uv curves completed, and analytic surfaces turned into surfaces
// of revolution (ruled surfaces into psurfaces) on which the face's curves
// still name the same points; on small faces built by hand and on the
// bundled block with a hole.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_facetter.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);
const double origin[3] = {0, 0, 0}, xdir[3] = {1, 0, 0}, ydir[3] = {0, 1, 0}, zdir[3] = {0, 0, 1};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A conic frame in the xz plane: columns x, z, -y.
const double kXZ[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};

using loops = std::vector<std::vector<std::pair<int, int>>>;

class FacePrep : public testing::Test {
 protected:
  gco_block b{};

  void SetUp() override {
    reset_message_switches();
    model_unit_factor = 1.0;
    facet_tolerance = 0.01;
    rk_repair_install_kernel_calls();
  }
  void TearDown() override {
    free_gco_block(&b);
    model_unit_factor = 1.0;
    facet_tolerance = 0;
  }

  int add(int type, void *body) { return gco_fixture_add(&b, type, body, 'g'); }
  int vertex(double x, double y, double z) {
    const double p[3] = {x, y, z};
    return add(GCO_VERTEX, create_vertex(2300, p, -1, 0, nullptr));
  }
  // An edge on the arc of radius r in the xz plane about the origin.
  int meridian(double r, double start, double end, int from, int to) {
    const int c = add(GCO_CONIC, create_conic(200, origin, r, start, end, kXZ));
    return add(GCO_EDGE, create_edge(2200, c, 0, nullptr, from, to));
  }
  int line_edge(int from, int to) {
    const double *p = at(from), *q = at(to);
    const int c = add(GCO_STRING, create_string(302, p[0], p[1], p[2], q[0], q[1], q[2], 304));
    return add(GCO_EDGE, create_edge(2200, c, 0, nullptr, from, to));
  }
  const double *at(int v) { return static_cast<gco_vertex *>(b.slots[v].body)->xyz; }
  gco_face *F(int id) { return static_cast<gco_face *>(b.slots[id].body); }
  gco_edge *E(int id) { return static_cast<gco_edge *>(b.slots[id].body); }
  // A face of the loops (edge or minus a vertex, direction); each edge
  // learns the face.
  int face(int surface, const loops &l) {
    int total = 0;
    for (const auto &loop : l) total += static_cast<int>(loop.size());
    gco_face *f = create_face(2100, -1, surface, static_cast<int>(l.size()), total, 1);
    int i = 0;
    for (size_t j = 0; j < l.size(); ++j) {
      f->nedges[j] = static_cast<int>(l[j].size());
      for (const auto &[entry, direction] : l[j])
        f->edgeptr[i] = entry, f->direction[i++] = direction;
    }
    const int id = add(GCO_FACE, f);
    for (const auto &loop : l)
      for (const auto &[entry, direction] : loop) {
        gco_edge *e = entry > 0 ? E(entry) : nullptr;
        if (e && e->nfaces < 2 && (e->nfaces == 0 || e->faces[0] != id)) e->faces[e->nfaces++] = id;
      }
    return id;
  }
  int sphere(double r) { return add(GCO_SPHERE, create_sphere(3200, r, origin, xdir, zdir)); }
  // The edge's curve evaluated at its two ends.
  void curve_ends(int edge, double ends[6]) {
    double t[2];
    ASSERT_EQ(get_curve_extents(b.slots, E(edge)->curve, &t[0], &t[1]), 0);
    ASSERT_EQ(eval_curve_points(b.slots, E(edge)->curve, 2, t, 0, ends), 0);
  }
  // The loop runs from vertex to vertex: each entry ends where the next
  // starts, and every edge's curve runs between its own vertices.
  void expect_chained(int face_id) {
    const gco_face *f = F(face_id);
    const int n = gco_face_entry_count(f);
    for (int i = 0; i < n; ++i) {
      const gco_edge *e = E(f->edgeptr[i]), *next = E(f->edgeptr[(i + 1) % n]);
      const int end = e->vertices[f->direction[i] >= 1 ? 1 : 0];
      const int start = next->vertices[f->direction[(i + 1) % n] >= 1 ? 0 : 1];
      EXPECT_EQ(end, start) << "face " << face_id << " entry " << i;
      double ends[6];
      curve_ends(f->edgeptr[i], ends);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ends[c], at(e->vertices[0])[c], 1e-9) << i;
        EXPECT_NEAR(ends[3 + c], at(e->vertices[1])[c], 1e-9) << i;
      }
    }
  }
};

// ---- pole splits ----------------------------------------------------------------------

TEST_F(FacePrep, AMeridianFromPoleToPoleIsSplitAtBothPolesInBothFaces) {
  // A sphere cut in two by the plane y = 0: both halves bounded by one
  // closed edge round the xz great circle, which passes both poles inside.
  const int s = sphere(5), v = vertex(5, 0, 0);
  const int e = meridian(5, 0, 2 * pi, v, v);
  const int half = face(s, {{{e, 1}}}), other = face(s, {{{e, -1}}});
  ASSERT_EQ(E(e)->nfaces, 2);
  const int count = b.count;
  ASSERT_EQ(split_edges_at_poles(&b, half), 0);
  EXPECT_EQ(b.count, count + 6); // a curve, an edge and a vertex per split
  for (int f : {half, other}) {
    ASSERT_EQ(F(f)->nedges[0], 3) << f;
    expect_chained(f);
  }
  // The new vertices sit on the poles.
  int poles = 0;
  for (int i = count; i < b.count; ++i)
    if (b.slots[i].header && b.slots[i].header->type == GCO_VERTEX)
      poles += std::fabs(std::fabs(at(i)[2]) - 5) < 1e-9 && std::hypot(at(i)[0], at(i)[1]) < 1e-9;
  EXPECT_EQ(poles, 2);
  // Split again: nothing passes a pole inside any more.
  ASSERT_EQ(split_edges_at_poles(&b, half), 0);
  EXPECT_EQ(b.count, count + 6);
}

TEST_F(FacePrep, AnEdgeIsNotSplitTooNearItsEndOrIntoATinyPiece) {
  // A meridian arc from just short of the north pole on past it: the pole
  // is offset (radians) from the arc's start; a piece must be longer than
  // 0.001 mm, in model units.
  struct limit_case {
    double radius, offset, unit;
    bool split;
  } cases[] = {{100, 5e-5, 1, false},  // 0.005 mm, but closer than 1e-4 to the end in parameter
               {100, 2e-4, 1, true},   // 0.02 mm
               {1, 2e-4, 1, false},    // a piece of 0.0002 mm
               {10, 2e-4, 1, true},    // 0.002 mm
               {10, 2e-4, 0.1, false}, // 0.002 units of 0.1 mm
               {10, 0.3, 1, true}};    // well inside
  for (const limit_case &k : cases) {
    SCOPED_TRACE(k.radius + k.offset);
    model_unit_factor = k.unit;
    const int s = sphere(k.radius);
    const double a0 = pi / 2 - k.offset, a1 = pi / 2 + 1;
    const int v0 = vertex(k.radius * std::cos(a0), 0, k.radius * std::sin(a0));
    const int v1 = vertex(k.radius * std::cos(a1), 0, k.radius * std::sin(a1));
    // Back round the far side, clear of the pole.
    const int w = vertex(k.radius, 0, -k.radius);
    const int e = meridian(k.radius, a0, a1, v0, v1), down = line_edge(v1, w),
              up = line_edge(w, v0);
    const int f = face(s, {{{e, 1}, {down, 1}, {up, 1}}});
    const int count = b.count;
    ASSERT_EQ(split_edges_at_poles(&b, f), 0);
    EXPECT_EQ(b.count, count + (k.split ? 3 : 0));
    EXPECT_EQ(F(f)->nedges[0], k.split ? 4 : 3);
  }
}

TEST_F(FacePrep, AnEntryIsInsertedAfterItsUseWithTheNearerPartFirst) {
  const int s = sphere(1);
  const int f = face(s, {{{7, 1}, {9, -1}}});
  create_uv_line(0, 0, 1, 0, &F(f)->edgecurve[1]);
  gco_pcurve *own = F(f)->edgecurve[1];
  ASSERT_EQ(insert_face_edge_entry(F(f), 0, 0, 20), 0);
  ASSERT_EQ(insert_face_edge_entry(F(f), 0, 2, 21), 0);
  const gco_face *x = F(f);
  EXPECT_EQ(std::vector<int>(x->edgeptr, x->edgeptr + 4), (std::vector<int>{7, 20, 21, 9}));
  EXPECT_EQ(std::vector<int>(x->direction, x->direction + 4), (std::vector<int>{1, 1, -1, -1}));
  EXPECT_EQ(x->nedges[0], 4);
  EXPECT_EQ(x->edgecurve[2], own); // the entry keeps its curve, the new one has none
  EXPECT_EQ(x->edgecurve[3], nullptr);
}

TEST_F(FacePrep, TheOtherUseOfAnEdgeIsFoundInItsOtherFace) {
  const int s = sphere(1), v0 = vertex(1, 0, 0), v1 = vertex(0, 0, 1);
  const int e = meridian(1, 0, pi / 2, v0, v1), g = line_edge(v1, v0), lone = line_edge(v0, v1);
  const int f1 = face(s, {{{lone, 1}}, {{e, 1}, {g, 1}}});
  const int f2 = face(s, {{{g, -1}, {e, -1}}});
  int partner = -1, position = -1, domain = -1;
  ASSERT_EQ(find_partner_face_edge(&b, f1, 1, &partner, &position, &domain), 0);
  EXPECT_EQ(partner, f2);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(domain, 0);
  EXPECT_EQ(find_partner_face_edge(&b, f1, 0, &partner, &position, &domain), -1); // one face
  // A seam: the face uses the edge twice and is its own partner.
  const int seam = face(s, {{{lone, 1}, {lone, -1}}});
  E(lone)->faces[1] = seam, E(lone)->nfaces = 2;
  E(lone)->faces[0] = seam;
  ASSERT_EQ(find_partner_face_edge(&b, seam, 0, &partner, &position, &domain), 0);
  EXPECT_EQ(partner, seam);
  EXPECT_EQ(position, 1);
}

// ---- surfaces of revolution ---------------------------------------------------------------

// A face of one rectangle in (u, v) with straight uv curves (the edges' 3-D
// curves play no part in the conversions), and the surface points along
// those curves before the conversion.
class SurfaceSwap : public FacePrep {
 protected:
  int f = -1, s = -1;
  std::vector<double> before;

  void make_face(int surface, double u0, double v0, double u1, double v1, bool clockwise = false) {
    s = surface;
    const int e[4] = {add(GCO_EDGE, create_edge(2200, 0, 0, nullptr, 0, 0)),
                      add(GCO_EDGE, create_edge(2200, 0, 0, nullptr, 0, 0)),
                      add(GCO_EDGE, create_edge(2200, 0, 0, nullptr, 0, 0)),
                      add(GCO_EDGE, create_edge(2200, 0, 0, nullptr, 0, 0))};
    f = face(s, {{{e[0], 1}, {e[1], 1}, {e[2], 1}, {e[3], 1}}});
    double c[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    if (clockwise) std::swap(c[1], c[3]);
    for (int k = 0; k < 4; ++k)
      create_uv_line(c[k][0], c[k][1], c[k + 1][0], c[k + 1][1], &F(f)->edgecurve[k]);
    before = points();
  }
  std::vector<double> points() {
    std::vector<double> out;
    for (int k = 0; k < gco_face_entry_count(F(f)); ++k)
      for (int i = 0; i <= 6; ++i) {
        double a, e, uv[3], p[3];
        get_pcurve_extents(F(f)->edgecurve[k], &a, &e);
        const double t = a + (e - a) * i / 6;
        EXPECT_EQ(eval_pcurve_points(F(f)->edgecurve[k], 1, &t, 0, uv), 0);
        EXPECT_EQ(eval_surface_points(b.slots, s, 1, uv, p), 0);
        out.insert(out.end(), p, p + 3);
      }
    return out;
  }
  void expect_same_points() {
    const std::vector<double> after = points();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-8) << i;
  }
  const gco_srevolution *srev() {
    EXPECT_EQ(b.slots[s].header->type, GCO_SREVOLUTION);
    return static_cast<const gco_srevolution *>(b.slots[s].body);
  }
};

TEST_F(SurfaceSwap, ACylinderFaceBecomesARevolutionOverItsOwnRanges) {
  struct cylinder_case {
    double v0, v1, start, end;
  } cases[] = {{0.3, 0.3 + pi / 2, 0.3, 0.3 + pi / 2}, {0, 2 * pi, 0, 2 * pi}};
  for (const cylinder_case &k : cases) {
    make_face(add(GCO_CYLINDER, create_cylinder(3000, 5, origin, xdir, zdir)), 2, k.v0, 8, k.v1);
    ASSERT_EQ(cylinder_face_to_srev(&b, f, s), 0);
    EXPECT_DOUBLE_EQ(srev()->start_angle, k.start);
    EXPECT_DOUBLE_EQ(srev()->end_angle, k.end);
    // The generator covers the face's height, which u now runs 0..1 over.
    const gco_string *g = static_cast<gco_string *>(srev()->generator->curve);
    EXPECT_NEAR(g->segments[0].points[2], 2, 1e-12);
    EXPECT_NEAR(g->segments[0].points[5], 8, 1e-12);
    expect_same_points();
  }
}

TEST_F(SurfaceSwap, ASphereFaceIsBoundedOnlyWhenItsOuterLoopRunsCounterClockwise) {
  struct sphere_case {
    bool clockwise;
    double start, end, lat0, lat1;
  } cases[] = {{false, 1, 2, -0.5, 0.7}, {true, 0, 2 * pi, -pi / 2, pi / 2}};
  for (const sphere_case &k : cases) {
    make_face(sphere(5), -0.5, 1, 0.7, 2, k.clockwise);
    ASSERT_EQ(sphere_face_to_srev(&b, f, s), 0);
    EXPECT_NEAR(srev()->start_angle, k.start, 1e-12) << k.clockwise;
    EXPECT_NEAR(srev()->end_angle, k.end, 1e-12) << k.clockwise;
    const gco_conic *arc = static_cast<gco_conic *>(srev()->generator->curve);
    EXPECT_NEAR(arc->start_angle, k.lat0, 1e-12);
    EXPECT_NEAR(arc->end_angle, k.lat1, 1e-12);
    expect_same_points();
  }
}

TEST_F(SurfaceSwap, AConeFaceClosedByItsApexGetsAGeneratorEndingThere) {
  // A cone narrowing from radius 5 at z = 0 to its apex at z = 10: the rim
  // circle and the apex as a vertex loop.
  const double alpha = std::atan2(-5.0, 10.0);
  const int cone = add(GCO_CONE, create_cone(3100, 5, alpha, origin, xdir, zdir));
  const int rim_v = vertex(5, 0, 0), apex = vertex(0, 0, 10);
  const int rim_c = add(GCO_CONIC, create_conic(200, origin, 5.0, 0.0, 2 * pi, kIdentity));
  const int rim = add(GCO_EDGE, create_edge(2200, rim_c, 0, nullptr, rim_v, rim_v));
  f = face(cone, {{{rim, 1}}, {{-apex, 1}}});
  s = cone;
  ASSERT_EQ(generate_face_edge_data(&b, f), 0);
  ASSERT_EQ(cone_face_to_srev(&b, f, cone), 0);
  const gco_string *g = static_cast<gco_string *>(srev()->generator->curve);
  const double *end = g->segments[0].points + 3;
  EXPECT_NEAR(std::hypot(end[0], end[1]), 0, 1e-12);
  EXPECT_NEAR(end[2], 10, 1e-12);
  // The edge data was made again on the new surface: the rim's uv curve
  // names the rim.
  for (int i = 0; i < gco_face_entry_count(F(f)); ++i) ASSERT_NE(F(f)->edgecurve[i], nullptr) << i;
  for (int i = 0; i <= 8; ++i) {
    double a, e, uv[3], p[3];
    get_pcurve_extents(F(f)->edgecurve[0], &a, &e);
    const double t = a + (e - a) * i / 8;
    ASSERT_EQ(eval_pcurve_points(F(f)->edgecurve[0], 1, &t, 0, uv), 0);
    ASSERT_EQ(eval_surface_points(b.slots, cone, 1, uv, p), 0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 5, 1e-6) << i;
    EXPECT_NEAR(p[2], 0, 1e-6) << i;
  }
}

TEST_F(SurfaceSwap, ARuledFaceBecomesAPsurfaceNamingTheSamePoints) {
  // Between two skew lines: a twisted patch, whose psurface runs along its
  // rails as the ruled surface does.
  gco_string *r1 = create_string(302, 0.0, 0.0, 0.0, 10.0, 0.0, 0.0, 304);
  gco_string *r2 = create_string(302, 0.0, 5.0, 3.0, 10.0, 5.0, -2.0, 304);
  gco_string *ruling = create_string(302, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 304);
  void *a = r1, *c = r2;
  gco_generator *g1 = create_generator(1200, 3, &a), *g2 = create_generator(1200, 3, &c);
  make_face(add(GCO_RSURFACE, create_rsurface(1400, 0, 0, 0.0, 1.0, ruling, g1, g2)), 0.2, 0.1, 0.7,
            0.9);
  for (gco_generator *g : {g1, g2}) free_generator(&g);
  for (gco_string *l : {r1, r2, ruling}) free_string(&l);
  ASSERT_EQ(rsurface_face_to_psurface(&b, f, s), 0);
  EXPECT_EQ(b.slots[s].header->type, GCO_PSURFACE);
  expect_same_points();
}

// ---- uv curves and the whole preparation ---------------------------------------------------

TEST_F(FacePrep, AMissingUvCurveThatCannotBeMadeMarksTheFace) {
  // A plane face whose second edge has a point for a curve.
  const int plane = add(GCO_PLANE, create_plane(2500, 0, 0, 1, 0, origin, xdir, ydir));
  const int v0 = vertex(0, 0, 0), v1 = vertex(1, 0, 0);
  const int good = line_edge(v0, v1);
  const int bad = add(
      GCO_EDGE, create_edge(2200, add(1, create_point(100, 0.5, 0.5, 0.0)), 0, nullptr, v1, v0));
  const int id = face(plane, {{{good, 1}, {bad, 1}}});
  create_uv_line(0, 0, 1, 0, &F(id)->edgecurve[0]);
  int r = 0;
  const std::string log =
      progress_text([&] { r = complete_face_edge_data(&b, id); }, {&error_switch});
  EXPECT_EQ(r, -1);
  EXPECT_EQ(b.slots[id].status, -9999);
  EXPECT_NE(log.find("Error in generation of face " + std::to_string(id) + " simple edge data"),
            std::string::npos)
      << log;
}

TEST_F(FacePrep, TheBlockWithAHoleIsPreparedFaceByFace) {
  // Every face of the bundled block: prepared in a working block of its
  // own; the hole's single-edge loops are split into two edges each.
  ASSERT_EQ(gco_fixture_block_part(&b, true), 0);
  int faces = 0, split = 0;
  for (int id = 0; id < b.count; ++id) {
    if (!b.slots[id].header || b.slots[id].header->type != GCO_FACE || b.slots[id].status < 0)
      continue;
    gco_block work{nullptr, 0, 0, 6};
    int solid = -1;
    ASSERT_EQ(extract_face_block(&b, id, &work, &solid), 0);
    const gco_face *x = static_cast<gco_face *>(work.slots[1].body);
    bool single = false;
    for (int j = 0; j < x->ndom; ++j) single = single || x->nedges[j] == 1;
    const int count = work.count;
    ASSERT_EQ(prepare_ogl_face(&work, solid), 0) << id;
    x = static_cast<gco_face *>(work.slots[1].body);
    for (int j = 0; j < x->ndom; ++j) EXPECT_GE(x->nedges[j], 2) << id;
    for (int i = 0; i < gco_face_entry_count(x); ++i) EXPECT_NE(x->edgecurve[i], nullptr) << id;
    if (single) {
      EXPECT_GE(work.count, count + 3) << id;
      ++split;
    }
    ++faces;
    free_gco_block(&work);
  }
  EXPECT_EQ(faces, 7);
  EXPECT_GT(split, 0);
}

} // namespace
