// Faces split at the seams of their closed surfaces: the pieces' surface
// copies, the seam edges they share, and the areas that add up to the face.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kFrame[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The area of a face by sampling: its loops as uv polygons, the cells of a
// grid over them that lie inside (even-odd), each weighted by |Su x Sv|.
double sampled_face_area(gco_block *block, int face_id) {
  const gco_face *f = static_cast<gco_face *>(block->slots[face_id].body);
  std::vector<std::vector<double>> loops;
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (int d = 0, base = 0; d < f->ndom; base += f->nedges[d++]) {
    std::vector<double> poly;
    for (int k = base; k < base + f->nedges[d]; ++k) {
      const gco_pcurve *c = f->edgecurve[k];
      if (!c) continue;
      double t[32], p[96];
      for (int i = 0; i < 32; ++i) t[i] = i / 31.0;
      if (eval_pcurve_points(c, 32, t, 1, p) != 0) return -1;
      for (int i = 0; i < 31; ++i)
        for (int a = 0; a < 2; ++a) {
          poly.push_back(p[3 * i + a]);
          lo[a] = std::fmin(lo[a], p[3 * i + a]);
          hi[a] = std::fmax(hi[a], p[3 * i + a]);
        }
    }
    loops.push_back(poly);
  }
  const int n = 240;
  const double du = (hi[0] - lo[0]) / n, dv = (hi[1] - lo[1]) / n;
  double area = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double uv[2] = {lo[0] + (i + 0.5) * du, lo[1] + (j + 0.5) * dv};
      bool inside = false;
      for (const auto &poly : loops)
        for (size_t a = 0, m = poly.size() / 2, b = m - 1; a < m; b = a++) {
          const double *p = &poly[2 * a], *q = &poly[2 * b];
          if ((p[1] > uv[1]) != (q[1] > uv[1]) &&
              uv[0] < (q[0] - p[0]) * (uv[1] - p[1]) / (q[1] - p[1]) + p[0])
            inside = !inside;
        }
      if (!inside) continue;
      double d[9];
      if (eval_surface_derivs(block->slots, f->surfid, 1, uv, d) != 0) return -1;
      const double *su = d + 3, *sv = d + 6;
      const double x = su[1] * sv[2] - su[2] * sv[1], y = su[2] * sv[0] - su[0] * sv[2],
                   z = su[0] * sv[1] - su[1] * sv[0];
      area += std::sqrt(x * x + y * y + z * z) * du * dv;
    }
  return area;
}

// A solid under construction with its uv curves given by hand.
struct solid_builder {
  gco_block *block;
  int solid;
  std::vector<std::vector<int>> vertex_edges;
  std::vector<int> vertex_ids;
  std::vector<int> faces;

  explicit solid_builder(gco_block *b) : block(b) { solid = gco_fixture_add(b, 26, nullptr); }
  int vertex(double x, double y, double z) {
    const double p[3] = {x, y, z};
    const int id = gco_fixture_add(block, 23, create_vertex(2300, p, solid, 0, nullptr), 'g');
    return id;
  }
  // An arc about the z axis at height z from angle a to b.
  int arc(int from, int to, double cx, double cy, double z, double r, double a, double b) {
    const double c[3] = {cx, cy, z};
    const int curve = gco_fixture_add(block, 2, create_conic(200, c, r, a, b, kFrame), 'g');
    return edge(curve, from, to);
  }
  int edge(int curve, int from, int to) {
    const int faces_[2] = {-1, -1};
    const int id = gco_fixture_add(block, 24, create_edge(2200, curve, 0, faces_, from, to), 'g');
    add_vertex_edge(block->slots, from, id);
    if (to != from) add_vertex_edge(block->slots, to, id);
    return id;
  }
  // A face of loops of (edge, direction, uv start, uv end) entries.
  struct entry {
    int edge, direction;
    double u0, v0, u1, v1;
  };
  int face(int surface, const std::vector<std::vector<entry>> &loops) {
    int total = 0;
    for (const auto &l : loops) total += static_cast<int>(l.size());
    gco_face *f = create_face(2100, solid, surface, static_cast<int>(loops.size()), total, 1);
    const int id = gco_fixture_add(block, 25, f, 'g');
    int k = 0;
    for (size_t d = 0; d < loops.size(); ++d) {
      f->nedges[d] = static_cast<int>(loops[d].size());
      for (const entry &e : loops[d]) {
        f->edgeptr[k] = e.edge;
        f->direction[k] = e.direction;
        create_uv_line(e.u0, e.v0, e.u1, e.v1, &f->edgecurve[k]);
        ++k;
        if (e.edge <= 0) continue;
        gco_edge *ed = static_cast<gco_edge *>(block->slots[e.edge].body);
        ed->faces[ed->nfaces++] = id;
      }
    }
    faces.push_back(id);
    return id;
  }
  int plane(double z, double nz) {
    const double o[3] = {0, 0, z}, u[3] = {1, 0, 0}, v[3] = {0, nz, 0};
    return gco_fixture_add(block, 22, create_plane(2500, 0, 0, nz, -nz * z, o, u, v), 'g');
  }
  void finish() {
    const int n = static_cast<int>(faces.size());
    block->slots[solid].body = create_bsolid(2400, 0, 1, &n, faces.data());
  }
  void add_face(int face) {
    faces.push_back(face);
    finish_again();
  }
  void finish_again() {
    gco_bsolid *s = static_cast<gco_bsolid *>(block->slots[solid].body);
    free_bsolid(&s);
    block->slots[solid].body = nullptr;
    finish();
  }
};

// The split driver's work for a face whose curves are split at the seams:
// its pieces and end links given by hand, as the seam crossings leave them.
struct split_case {
  std::vector<int> pieces;
  std::vector<int> links;
  std::vector<double> positions;
};

void prepare_work(split_work &work, gco_block *block, int face, int closure, const split_case &c) {
  work.block = block;
  work.source_face = face;
  work.source = static_cast<gco_face *>(block->slots[face].body);
  work.closure = closure;
  int uc = 0, vc = 0;
  gco_param_box b{};
  check_surface_closed(block->slots, work.source->surfid, &uc, &vc, &b);
  work.box = {b.umin, b.vmin, (b.umin + b.umax) / 2, (b.vmin + b.vmax) / 2, b.umax, b.vmax};
  work.next_free = 0;
  work.pieces = c.pieces;
  work.links = c.links;
  work.positions = c.positions;
  work.uses.assign(c.pieces.size(), 0);
}

class CylinderBandSplit : public testing::Test {
 protected:
  gco_block block{};
  int band = -1, solid = -1, cylinder = -1;
  int b1, b2, t1, t2;
  solid_builder *builder = nullptr;

  // A closed cylinder of radius 5 from z 0 to 10 (or of the radius and
  // heights set before SetUp): its band (one face round the surface, the
  // circles already split at angles 0 and pi) and two discs.
  double r = 5, z0 = 0, z1 = 10;
  void SetUp() override {
    model_unit_factor = 1.0;
    builder = new solid_builder(&block);
    solid_builder &s = *builder;
    solid = s.solid;
    const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    cylinder = gco_fixture_add(&block, 31, create_cylinder(3000, r, c, x, z), 'g');
    const int vb0 = s.vertex(r, 0, z0), vbp = s.vertex(-r, 0, z0);
    const int vt0 = s.vertex(r, 0, z1), vtp = s.vertex(-r, 0, z1);
    b1 = s.arc(vb0, vbp, 0, 0, z0, r, 0, kPi);
    b2 = s.arc(vbp, vb0, 0, 0, z0, r, kPi, 2 * kPi);
    t1 = s.arc(vt0, vtp, 0, 0, z1, r, 0, kPi);
    t2 = s.arc(vtp, vt0, 0, 0, z1, r, kPi, 2 * kPi);
    band = s.face(cylinder, {{{b2, -1, z0, 2 * kPi, z0, kPi}, {b1, -1, z0, kPi, z0, 0}},
                             {{t1, 1, z1, 0, z1, kPi}, {t2, 1, z1, kPi, z1, 2 * kPi}}});
    s.face(s.plane(z0, -1), {{{b1, 1, r, 0, -r, 0}, {b2, 1, -r, 0, r, 0}}});
    s.face(s.plane(z1, 1), {{{t2, -1, r, 0, -r, 0}, {t1, -1, -r, 0, r, 0}}});
    s.finish();
  }
  void TearDown() override {
    delete builder;
    free_gco_block(&block);
  }

  // Curves 0 B2 (upper v half), 1 B1, 2 T1, 3 T2 (upper).
  split_case band_case() const {
    return {{3, 1, 1, 3}, {6, 4, 4, 2, 2, 4, 4, 6}, {0, 0, 0, 0, 10, 10, 10, 10}};
  }
};

TEST_F(CylinderBandSplit, TwoFacesShareTheirSeamEdgesAndTheSolidChecks) {
  ASSERT_EQ(check_solid_topology(&block, solid), 0);
  split_work work;
  prepare_work(work, &block, band, 2, band_case());
  gco_face *source = work.source;
  int first = 0, second = -1;
  double offsets[4] = {};
  ASSERT_EQ(assemble_split_face(work, 1, &first, offsets), 0);
  EXPECT_EQ(first, band);
  ASSERT_EQ(assemble_split_face(work, 0, &second, offsets + 2), 0);
  EXPECT_NE(second, band);
  free_face(&source);
  builder->add_face(second);
  for (int u : work.uses) EXPECT_EQ(u, 1);
  // Two seam edges, each made by one piece and taken by the other.
  ASSERT_EQ(work.records.size(), 2u);
  for (const seam_edge_record &r : work.records) {
    EXPECT_EQ(r.direction, 0);
    const gco_edge *e = static_cast<gco_edge *>(block.slots[r.edge].body);
    EXPECT_EQ(e->nfaces, 2);
    EXPECT_TRUE((e->faces[0] == first && e->faces[1] == second) ||
                (e->faces[0] == second && e->faces[1] == first));
  }
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
  EXPECT_EQ(check_solid_geometry_default(&block, solid), 0);
  const double whole = 2 * kPi * 5 * 10;
  EXPECT_NEAR(sampled_face_area(&block, first) + sampled_face_area(&block, second), whole,
              0.01 * whole);
}

// A square hole in the lower v half: its four edges (on a stand-in curve)
// as a second loop of the band, linked to one another.
struct hole_case {
  const char *name;
  double u0, u1;
  bool surrounded;
  bool piece_has_face = true;
};

TEST_F(CylinderBandSplit, AHoleBecomesASecondDomainOfItsPiece) {
  const hole_case cases[] = {{"inside the lower half", 4, 6, true},
                             {"beyond the band", 20, 22, false},
                             {"in a piece without faces", 4, 6, false, false}};
  for (const hole_case &h : cases) {
    SCOPED_TRACE(h.name);
    TearDown();
    block = gco_block{};
    SetUp();
    const double c[3] = {0, 0, 5};
    std::vector<int> edges;
    const int v = builder->vertex(5, 0, 5);
    for (int k = 0; k < 4; ++k) {
      const int curve =
          gco_fixture_add(&block, 2, create_conic(200, c, 5.0, 0.0, 0.5, kFrame), 'g');
      edges.push_back(builder->edge(curve, v, v));
    }
    // The band again, with the hole as its third loop.
    gco_face *old = static_cast<gco_face *>(block.slots[band].body);
    gco_face *f = create_face(2100, solid, cylinder, 3, 8, 1);
    for (int k = 0; k < 4; ++k) {
      f->edgeptr[k] = old->edgeptr[k];
      f->direction[k] = old->direction[k];
      f->edgecurve[k] = old->edgecurve[k];
      old->edgecurve[k] = nullptr;
    }
    f->nedges[0] = f->nedges[1] = 2;
    f->nedges[2] = 4;
    const double sq[5][2] = {{h.u0, 1}, {h.u0, 2}, {h.u1, 2}, {h.u1, 1}, {h.u0, 1}};
    for (int k = 0; k < 4; ++k) {
      f->edgeptr[4 + k] = edges[k];
      f->direction[4 + k] = 1;
      create_uv_line(sq[k][0], sq[k][1], sq[k + 1][0], sq[k + 1][1], &f->edgecurve[4 + k]);
      static_cast<gco_edge *>(block.slots[edges[k]].body)->faces[0] = band;
      static_cast<gco_edge *>(block.slots[edges[k]].body)->nfaces = 1;
    }
    free_face(&old);
    block.slots[band].body = f;
    split_case sc = band_case();
    for (int k = 0; k < 4; ++k) {
      sc.pieces.push_back(1);
      sc.links.push_back(-(4 + (k + 3) % 4));
      sc.links.push_back(-(4 + (k + 1) % 4));
      sc.positions.push_back(-10000);
      sc.positions.push_back(-10000);
    }
    split_work work;
    prepare_work(work, &block, band, 2, sc);
    gco_face *source = work.source;
    int first = 0, second = -1;
    double offsets[4] = {};
    ASSERT_EQ(assemble_split_face(work, 1, &first, offsets), 0);
    ASSERT_EQ(assemble_split_face(work, 0, &second, offsets + 2), 0);
    work.faces = {first, second};
    work.face_pieces = {h.piece_has_face ? 1 : 2, 3};
    EXPECT_EQ(work.uses[4], 0);
    const std::string log =
        progress_text([&] { EXPECT_EQ(assemble_internal_domain(work, 4), 0); }, {&error_switch});
    EXPECT_EQ(log.find("Error in locating split face external domain") != std::string::npos,
              !h.surrounded);
    free_face(&source);
    const gco_face *piece = static_cast<gco_face *>(block.slots[first].body);
    ASSERT_EQ(piece->ndom, 2);
    EXPECT_EQ(piece->nedges[1], 4);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(piece->edgeptr[piece->nedges[0] + k], edges[k]);
      EXPECT_EQ(static_cast<gco_edge *>(block.slots[edges[k]].body)->faces[0], first);
    }
    EXPECT_EQ(static_cast<gco_face *>(block.slots[second].body)->ndom, 1);
    for (int u : work.uses) EXPECT_EQ(u, 1);
  }
}

TEST_F(CylinderBandSplit, APlaneCannotBeCopiedForAPiece) {
  split_work work;
  prepare_work(work, &block, band, 2, band_case());
  const int plane = builder->plane(3, 1);
  int copy = -1;
  double offset[2] = {};
  const std::string log = progress_text(
      [&] { EXPECT_EQ(copy_split_surface(1, work, plane, &copy, offset), -1); }, {&error_switch});
  EXPECT_NE(log.find("Failure to copy surface " + std::to_string(plane) +
                     " for split surface process (type 22)"),
            std::string::npos);
}

// ---- parametric trimming of psurfaces ------------------------------------------------

// A cubic in u (knots 0..4, one inner knot of each integer), linear in v.
gco_psurface *make_patch(char kind) {
  double net[2 * 6 * 4];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 6; ++c) {
      double *p = net + 4 * (6 * r + c);
      p[0] = c, p[1] = 3 * r, p[2] = c * (5 - c) * 0.2, p[3] = 1;
    }
  const double uk[8] = {0, 0, 0, 1, 2, 3, 3, 3}, vk[2] = {0, 1}, origin[3] = {0, 0, 0};
  gco_psurface *ps = create_psurface(802, 3, 1, 6, 2, net, 0, uk, vk, origin, 0, 0, 0, 1, 0, 0, 0);
  if (kind != 'n') {
    free(ps->uknots);
    free(ps->vknots);
    ps->uknots = ps->vknots = nullptr;
    ps->kind = kind;
  }
  return ps;
}

TEST(ParametricSurfaceTrim, RangesOfAPsurface) {
  struct trim_case {
    const char *name;
    char kind;
    double start, end;
    int result;
    bool changed;
  };
  const trim_case cases[] = {{"whole range", 'n', 0, 3, 0, false},
                             {"within a ten-millionth", 'n', 1e-8, 3 - 1e-8, 0, false},
                             {"end only", 'n', 0, 2.5, 0, true},
                             {"both ends", 'n', 0.5, 2.25, 0, true},
                             {"uniform kind", 's', 0.5, 2.0, 0, true},
                             {"shorter than 1e-4 of the range", 'n', 1, 1 + 2e-4, -1, false},
                             {"reversed", 'n', 2, 1, -1, false}};
  for (const trim_case &c : cases) {
    SCOPED_TRACE(c.name);
    gco_block block{};
    const int id = gco_fixture_add(&block, 7, make_patch(c.kind));
    gco_psurface *ps = static_cast<gco_psurface *>(block.slots[id].body);
    gco_psurface *before = copy_psurface(&ps);
    // Points of the surface at a few places of the kept range.
    double uv[8], expect[12], got[12];
    for (int k = 0; k < 4; ++k) {
      uv[2 * k] = c.start + (c.end - c.start) * k / 3.0;
      uv[2 * k + 1] = 0.3 * k;
    }
    ASSERT_EQ(eval_psurface_points(before, 4, uv, expect), 0);
    EXPECT_EQ(trim_surface_u(&block, id, c.start, c.end), c.result);
    ps = static_cast<gco_psurface *>(block.slots[id].body);
    if (c.changed) {
      EXPECT_EQ(ps->kind, 'n');
      EXPECT_NEAR(ps->uknots[0], 0, 1e-12);
      EXPECT_NEAR(ps->uknots[ps->ncols + ps->degree_u - 2], c.end - c.start, 1e-9);
      EXPECT_EQ(ps->uclosed, 0);
      for (int k = 0; k < 4; ++k) uv[2 * k] -= c.start;
      ASSERT_EQ(eval_psurface_points(ps, 4, uv, got), 0);
      for (int k = 0; k < 12; ++k) EXPECT_NEAR(got[k], expect[k], 1e-9);
    } else {
      EXPECT_EQ(ps->uclosed, before->uclosed);
      EXPECT_EQ(ps->ncols, before->ncols);
      EXPECT_EQ(ps->uknots[0], before->uknots[0]);
    }
    free_psurface(&before);
    free_gco_block(&block);
  }
}

TEST(ParametricSurfaceTrim, AnalyticSurfacesStayAndRuledOnesHaveNoV) {
  gco_block block{};
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int cyl = gco_fixture_add(&block, 31, create_cylinder(3000, 5, c, x, z));
  const int tor = gco_fixture_add(&block, 34, create_torus(3300, 10, 2, c, x, z));
  for (int id : {cyl, tor}) {
    EXPECT_EQ(trim_surface_u(&block, id, 0.1, 0.2), 0);
    EXPECT_EQ(trim_surface_v(&block, id, 0.1, 0.2), 0);
  }
  EXPECT_EQ(static_cast<gco_torus *>(block.slots[tor].body)->major_radius, 10);
  free_gco_block(&block);
}

} // namespace

namespace {

// A face without boundary on a torus of radii 10 and 3 about the z axis,
// the builder's solid finished; the torus's id in *torus.
int bare_torus_face(solid_builder &s, int *torus) {
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  *torus = gco_fixture_add(s.block, 34, create_torus(3300, 10, 3, c, x, z), 'g');
  const int face = s.face(*torus, {});
  s.finish();
  return face;
}

// A torus face without boundary: the face of quarter 1 and, through its
// free seam edges, the three other quarters.
TEST(TorusSplit, AFaceWithoutBoundaryGivesFourQuarters) {
  model_unit_factor = 1.0;
  gco_block block{};
  solid_builder s(&block);
  int torus = -1;
  const int face = bare_torus_face(s, &torus);
  split_work work;
  prepare_work(work, &block, face, 3, split_case{});
  gco_face *source = work.source;
  double offset[2] = {};
  ASSERT_EQ(create_quadrant_face(work, offset), 0);
  EXPECT_EQ(work.records.size(), 4u);
  work.faces = {face};
  work.face_pieces = {1};
  work.offsets = {offset[0], offset[1]};
  ASSERT_EQ(create_free_edge_face(work, source->surfid), 0);
  free_face(&source);
  ASSERT_EQ(work.faces.size(), 4u);
  std::vector<int> pieces = work.face_pieces;
  std::sort(pieces.begin(), pieces.end());
  EXPECT_EQ(pieces, (std::vector<int>{1, 2, 3, 4}));
  for (const seam_edge_record &r : work.records) {
    EXPECT_EQ(r.direction, 0);
    const gco_edge *e = static_cast<gco_edge *>(block.slots[r.edge].body);
    EXPECT_EQ(e->nfaces, 2);
    EXPECT_NE(e->faces[0], e->faces[1]);
    EXPECT_GE(e->faces[1], 0);
  }
  // Every face a loop of four seam edges; the four solid faces check.
  for (int f : work.faces) EXPECT_EQ(static_cast<gco_face *>(block.slots[f].body)->nedges[0], 4);
  for (size_t k = 1; k < work.faces.size(); ++k) s.add_face(work.faces[k]);
  EXPECT_EQ(check_solid_topology(&block, s.solid), 0);
  double area = 0;
  for (int f : work.faces) area += sampled_face_area(&block, f);
  const double whole = 4 * kPi * kPi * 10 * 3;
  EXPECT_NEAR(area, whole, 0.01 * whole);
  free_gco_block(&block);
}

} // namespace

namespace {

// The whole split from the face: its uses placed in their halves, linked
// and placed on the seams, then the pieces built.
TEST_F(CylinderBandSplit, TheFaceIsSplitFromItsOwnUvCurves) {
  // The cylinder's box is nominal along its axis (+-10000): a long band or
  // one beyond the box has seam gaps longer than the box.
  const struct {
    const char *name;
    double r, z0, z1;
  } cases[] = {{"radius 5, height 10", 5, 0, 10},
               {"radius 10 m, 36 m to 80 m", 10000, 36000, 80000},
               {"radius 10 m, 50 m long across the box", 10000, -25000, 25000},
               {"radius 10 m below the box", 10000, -80000, -36000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    block = gco_block{};
    r = c.r, z0 = c.z0, z1 = c.z1;
    SetUp();
    gco_param_box box{};
    int uc = 0, vc = 0;
    check_surface_closed(block.slots, cylinder, &uc, &vc, &box);
    ASSERT_EQ(uc, 0);
    ASSERT_EQ(vc, 1);
    int counter = block.count, count = -1, ids[4] = {-1, -1, -1, -1};
    ASSERT_EQ(build_split_seam_faces(&block, band, 0, &counter, uc, vc, &box, &count, ids, 4), 0);
    EXPECT_EQ(counter, block.count);
    ASSERT_EQ(count, 1);
    builder->add_face(ids[0]);
    EXPECT_EQ(check_solid_topology(&block, solid), 0);
    EXPECT_EQ(check_solid_geometry_default(&block, solid), 0);
    const double whole = 2 * kPi * r * (z1 - z0);
    EXPECT_NEAR(sampled_face_area(&block, band) + sampled_face_area(&block, ids[0]), whole,
                0.01 * whole);
  }
}

TEST_F(CylinderBandSplit, AFaceInsideOneHalfStaysWhole) {
  // Only the lower half of the band: its four uses meet inside the half.
  gco_face *f = static_cast<gco_face *>(block.slots[band].body);
  const double pts[5][2] = {{0, 0.5}, {5, 0.5}, {5, 2}, {0, 2}, {0, 0.5}};
  for (int k = 0; k < 4; ++k) {
    free_pcurve(&f->edgecurve[k]);
    create_uv_line(pts[k][0], pts[k][1], pts[k + 1][0], pts[k + 1][1], &f->edgecurve[k]);
  }
  f->ndom = 1;
  f->nedges[0] = 4;
  gco_param_box box{};
  int uc = 0, vc = 0, count = -1, ids[2];
  check_surface_closed(block.slots, cylinder, &uc, &vc, &box);
  const int before = block.count;
  int counter = before;
  ASSERT_EQ(build_split_seam_faces(&block, band, 0, &counter, uc, vc, &box, &count, ids, 2), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(counter, before);
  EXPECT_EQ(block.slots[band].body, f);
}

// ---- the solid face validation pass over the closed cylinder ----------------------------

std::vector<int> solid_faces(const gco_block &block, int solid) {
  const gco_bsolid *s = static_cast<const gco_bsolid *>(block.slots[solid].body);
  int n = 0;
  for (int k = 0; k < s->nshells; ++k) n += s->nfaces[k];
  return std::vector<int>(s->faces, s->faces + n);
}

// The curves, surfaces and vertices of the solid's faces made free-standing
// and unowned, so that the pass must own them again.
void disown_face_parts(gco_block &block, int solid) {
  for (int id : solid_faces(block, solid)) {
    const gco_face *f = static_cast<const gco_face *>(block.slots[id].body);
    block.slots[f->surfid].header->dependency = 'n';
    for (int e = 0; e < gco_face_entry_count(f); ++e) {
      if (f->edgeptr[e] <= 0) continue;
      const gco_edge *edge = static_cast<const gco_edge *>(block.slots[f->edgeptr[e]].body);
      block.slots[edge->curve].header->dependency = 'n';
      for (int v : edge->vertices) static_cast<gco_vertex *>(block.slots[v].body)->solid = -5;
    }
  }
}

TEST_F(CylinderBandSplit, TheValidationPassIsSwitchedOffOnlyByExactlyOFF) {
  struct switch_case {
    const char *value;
    bool runs;
  };
  for (const switch_case &c : {switch_case{"OFF", false}, {"off", true}, {"OFF ", true}}) {
    SCOPED_TRACE(c.value);
    const int count = block.count;
    setenv("RKC_VALIDATE", c.value, 1);
    EXPECT_EQ(validate_solid_faces_block(&block, solid), 0);
    unsetenv("RKC_VALIDATE");
    EXPECT_EQ(block.count != count, c.runs);
    EXPECT_EQ(solid_faces(block, solid).size(), c.runs ? 4u : 3u);
    TearDown();
    block = gco_block{};
    SetUp();
  }
}

// The band runs round the cylinder: it is cut at the middle seam line into
// two halves; the first keeps the band's id, the other joins the shell after
// the old faces, and everything the faces use is owned by the solid.
TEST_F(CylinderBandSplit, TheValidationPassSplitsTheBandAndTheHalvesJoinTheSolid) {
  const std::vector<int> before = solid_faces(block, solid);
  disown_face_parts(block, solid);
  ASSERT_EQ(validate_solid_faces_block(&block, solid), 0);
  const std::vector<int> after = solid_faces(block, solid);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(std::vector<int>(after.begin(), after.begin() + 3), before);
  EXPECT_EQ(after[0], band);
  const int half = after[3];
  ASSERT_EQ(block.slots[half].header->type, GCO_FACE);
  EXPECT_GE(block.slots[half].status, 0);
  for (int id : after) {
    SCOPED_TRACE(id);
    const gco_face *f = static_cast<const gco_face *>(block.slots[id].body);
    EXPECT_EQ(f->solid, solid);
    EXPECT_EQ(f->dirn, 1);
    EXPECT_EQ(block.slots[f->surfid].header->dependency, 'g');
    for (int e = 0; e < gco_face_entry_count(f); ++e) {
      if (f->edgeptr[e] <= 0) continue;
      const gco_edge *edge = static_cast<const gco_edge *>(block.slots[f->edgeptr[e]].body);
      EXPECT_EQ(block.slots[edge->curve].header->dependency, 'g');
      for (int v : edge->vertices)
        EXPECT_EQ(static_cast<const gco_vertex *>(block.slots[v].body)->solid, solid);
    }
  }
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
  const double whole = 2 * kPi * 5 * 10;
  EXPECT_NEAR(sampled_face_area(&block, band) + sampled_face_area(&block, half), whole,
              0.01 * whole);
}

// The disc after the band cannot be validated (its surface is no surface):
// the band's split stays, the disc is marked deleted where it stands and the
// pass answers with the disc's failure.
TEST_F(CylinderBandSplit, AFaceFailingMidShellKeepsTheSplitsBeforeIt) {
  const std::vector<int> before = solid_faces(block, solid);
  gco_face *disc = static_cast<gco_face *>(block.slots[before[1]].body);
  const gco_edge *edge = static_cast<const gco_edge *>(block.slots[b1].body);
  disc->surfid = edge->vertices[0];
  int counter = block.count, count = -1, id = -7, lowest = 0;
  ASSERT_EQ(grow_gco_block(&block, 300), 0);
  const int code = validate_face(&block, before[1], &lowest, &counter, &count, &id, 1);
  EXPECT_NE(code, 0);
  EXPECT_EQ(validate_solid_faces_block(&block, solid), code);
  const std::vector<int> after = solid_faces(block, solid);
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(std::vector<int>(after.begin(), after.begin() + 3), before);
  EXPECT_EQ(block.slots[before[1]].status, -1);
  EXPECT_GE(block.slots[before[2]].status, 0);
  EXPECT_GE(block.slots[after[3]].status, 0);
  EXPECT_EQ(block.slots[after[3]].header->type, GCO_FACE);
}

// The new-face ids go into the room given and never past it: a band that
// splits into two cannot be split with no room for its second half.
TEST_F(CylinderBandSplit, TheValidationNeverWritesPastTheNewFaceRoom) {
  ASSERT_EQ(grow_gco_block(&block, 300), 0);
  int counter = block.count, count = -1, lowest = 0;
  int ids[2] = {-7, -7};
  EXPECT_EQ(validate_face(&block, band, &lowest, &counter, &count, ids, 0), -1);
  EXPECT_EQ(ids[0], -7);
}

// A uv curve that runs a million million periods makes the split estimate
// saturate, not overflow.
TEST_F(CylinderBandSplit, AWildSplitEstimateSaturates) {
  gco_face *f = static_cast<gco_face *>(block.slots[band].body);
  free_pcurve(&f->edgecurve[0]);
  create_uv_line(0, 0, 0, 2e12 * kPi, &f->edgecurve[0]);
  int faces = -1, slots = -1;
  ASSERT_EQ(estimate_closed_face_splits(&block, solid, &faces, &slots), 0);
  EXPECT_EQ(slots, INT_MAX / 4);
  EXPECT_EQ(faces, INT_MAX / 4);
}

// An estimate above 99999 slots grows nothing up front, yet every face is
// validated with at least 300 free slots at the end of the block (the
// kernel's allocator would report a write past them).
TEST_F(CylinderBandSplit, AnEstimateAboveTheLimitStillGivesEveryFaceItsRoom) {
  gco_face *f = static_cast<gco_face *>(block.slots[band].body);
  free_pcurve(&f->edgecurve[0]);
  create_uv_line(0, 0, 0, 25000 * kPi, &f->edgecurve[0]);
  int faces = -1, slots = -1;
  ASSERT_EQ(estimate_closed_face_splits(&block, solid, &faces, &slots), 0);
  ASSERT_GT(slots, 99999);
  const int count = block.count;
  validate_solid_faces_block(&block, solid);
  EXPECT_LE(block.count, block.capacity);
  EXPECT_GE(block.capacity, count + 300);
}

TEST(TorusSplit, TheDriverGivesFourQuartersOfAFaceWithoutBoundary) {
  model_unit_factor = 1.0;
  gco_block block{};
  solid_builder s(&block);
  int torus = -1;
  const int face = bare_torus_face(s, &torus);
  gco_param_box box{};
  int uc = 0, vc = 0, count = -1, ids[8], counter = block.count;
  check_surface_closed(block.slots, torus, &uc, &vc, &box);
  ASSERT_EQ(build_split_seam_faces(&block, face, 0, &counter, uc, vc, &box, &count, ids, 8), 0);
  ASSERT_EQ(count, 3);
  for (int k = 0; k < count; ++k) s.add_face(ids[k]);
  EXPECT_EQ(check_solid_topology(&block, s.solid), 0);
  double area = sampled_face_area(&block, face);
  for (int k = 0; k < count; ++k) area += sampled_face_area(&block, ids[k]);
  const double whole = 4 * kPi * kPi * 10 * 3;
  EXPECT_NEAR(area, whole, 0.01 * whole);
  free_gco_block(&block);
}

// The face validation splits the same face: the quarter that keeps the
// face's id holds the uv curves of its four seam edges like the others, so
// the pieces are bounded in uv without the writer making them again.
TEST(TorusSplit, ValidationLeavesEveryQuarterItsUvCurves) {
  model_unit_factor = 1.0;
  gco_block block{};
  solid_builder s(&block);
  int torus = -1;
  const int face = bare_torus_face(s, &torus);
  int lowest = 0, counter = block.count, count = -1, ids[8];
  ASSERT_EQ(validate_face(&block, face, &lowest, &counter, &count, ids, 8), 0);
  ASSERT_EQ(count, 3);
  std::vector<int> faces = {face};
  faces.insert(faces.end(), ids, ids + count);
  double area = 0;
  for (int id : faces) {
    const gco_face *f = static_cast<gco_face *>(block.slots[id].body);
    ASSERT_EQ(f->ndom, 1);
    ASSERT_EQ(f->nedges[0], 4);
    for (int k = 0; k < 4; ++k) EXPECT_NE(f->edgecurve[k], nullptr) << "face " << id;
    area += sampled_face_area(&block, id);
  }
  const double whole = 4 * kPi * kPi * 10 * 3;
  EXPECT_NEAR(area, whole, 0.01 * whole);
  free_gco_block(&block);
}

TEST(TorusSplit, ABufferTooSmallForTheNewFacesIsNeverOverrun) {
  model_unit_factor = 1.0;
  gco_block block{};
  solid_builder s(&block);
  int torus = -1;
  const int face = bare_torus_face(s, &torus);
  gco_param_box box{};
  int uc = 0, vc = 0, count = -1, counter = block.count;
  int ids[3] = {-7, -7, -7};
  check_surface_closed(block.slots, torus, &uc, &vc, &box);
  EXPECT_EQ(build_split_seam_faces(&block, face, 0, &counter, uc, vc, &box, &count, ids, 2), -1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ids[2], -7);
  free_gco_block(&block);
}

} // namespace

namespace {

// Swept and ruled surfaces of the wireframe part, trimmed through their
// curves.
TEST(ParametricSurfaceTrim, SweptAndRuledSurfaces) {
  gco_block block{};
  ASSERT_EQ(gco_fixture_wireframe_part(&block), 0);
  std::vector<int> tcyls;
  int srev = -1, ruled = -1, comp = -1;
  for (int id = 0; id < block.count; ++id) {
    const int type = block.slots[id].header->type;
    if (type == 8) tcyls.push_back(id);
    if (type == 9) srev = id;
    if (type == 10) ruled = id;
    if (type == 44) comp = id;
  }
  ASSERT_EQ(tcyls.size(), 2u);
  // A straight directrix takes the v range; its generator conic the u range.
  auto *tc = static_cast<gco_tcylinder *>(block.slots[tcyls[0]].body);
  EXPECT_EQ(trim_surface_v(&block, tcyls[0], 0.25, 0.5), 0);
  EXPECT_EQ(tc->low_bound, 0.25);
  EXPECT_EQ(tc->high_bound, 0.5);
  const double *line = static_cast<gco_string *>(tc->directrix->curve)->segments[0].points;
  EXPECT_NEAR(line[2], 2.5, 1e-12);
  EXPECT_NEAR(line[5], 5.0, 1e-12);
  EXPECT_EQ(trim_surface_u(&block, tcyls[0], 0.5, 1.0), 0);
  EXPECT_EQ(static_cast<gco_conic *>(tc->generator->curve)->end_angle, 1.0);
  // A psurface generator cannot be cut.
  EXPECT_EQ(trim_surface_u(&block, tcyls[1], 0.1, 0.2), -1);
  auto *sr = static_cast<gco_srevolution *>(block.slots[srev].body);
  EXPECT_EQ(trim_surface_v(&block, srev, 1.0, 2.0), 0);
  EXPECT_EQ(sr->start_angle, 1.0);
  EXPECT_EQ(sr->end_angle, 2.0);
  EXPECT_EQ(trim_surface_v(&block, ruled, 0.1, 0.2), -1);
  EXPECT_EQ(trim_surface_u(&block, ruled, 0.1, 0.2), -1);
  // A composite curve is as long as its members.
  const auto *cc = static_cast<gco_comp_crv *>(block.slots[comp].body);
  double sum = 0, length = 0;
  for (int k = 0; k < cc->nmembers; ++k) {
    ASSERT_EQ(get_curve_entity_length(&block, cc->members[k], &length), 0);
    sum += length;
  }
  ASSERT_EQ(get_curve_entity_length(&block, comp, &length), 0);
  EXPECT_NEAR(length, sum, 1e-9);
  EXPECT_EQ(get_curve_entity_length(&block, srev, &length), -1);
  free_gco_block(&block);
}

TEST(ParametricSurfaceTrim, ATcylinderWithABentDirectrixIsRefusedInV) {
  gco_block block{};
  gco_string *bent = create_string(300, 3, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 2.0, 304);
  gco_conic *circle = create_conic(-1, nullptr);
  const int id = gco_fixture_add(&block, 8, create_tcylinder(1100, 0, 1, 3, bent, 2, circle));
  free_string(&bent);
  free_conic(&circle);
  const std::string log =
      progress_text([&] { EXPECT_EQ(trim_surface_v(&block, id, 0.2, 0.4), -1); }, {&error_switch});
  EXPECT_NE(log.find("Tcyl unsupported directrix definition nsegs 1 nlocs 3"), std::string::npos);
  free_gco_block(&block);
}

} // namespace

namespace {

TEST(SplitEntities, LinesInsertedIntoAFacesEntries) {
  gco_face *f = create_face(2100, 0, 0, 2, 4, 1);
  f->nedges[0] = f->nedges[1] = 2;
  for (int k = 0; k < 4; ++k) f->edgeptr[k] = k + 1;
  const double a[4] = {0, 1, 0, 0}, b[4] = {1, 0, 1, 1};
  // Before entry 0 of the first loop and before entry 3 (in the second).
  ASSERT_EQ(insert_face_uv_line_edges(f, 1, 1, 0, 3, a, b), 0);
  EXPECT_EQ(f->nedges[0], 3);
  EXPECT_EQ(f->nedges[1], 3);
  const int ids[6] = {0, 1, 2, 3, 0, 4};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(f->edgeptr[k], ids[k]) << k;
  const gco_pcurve *line = f->edgecurve[4];
  EXPECT_EQ(line->points[0] + line->origin[0], 1);
  EXPECT_EQ(line->points[1] + line->origin[1], 0);
  // A position at the very end lies in no loop: no count changes.
  ASSERT_EQ(insert_face_uv_line_edges(f, 1, 0, 6, 0, a, nullptr), 0);
  EXPECT_EQ(f->nedges[0] + f->nedges[1], 6);
  EXPECT_EQ(f->edgeptr[6], 0);
  free_pcurve(&f->edgecurve[6]);
  free_face(&f);
}

} // namespace

namespace {

// A sheet on a torus (major radius 10, minor 3) bounded by four iso arcs,
// u in [u0, u1] round the tube and v in [v0, v1] round the axis, with its
// edges lying on the seam and middle lines wherever the bounds say; its loop
// runs counter-clockwise in uv or, as the sheets of other systems come,
// clockwise.
struct torus_sheet_case {
  const char *name;
  double u0, u1, v0, v1;
  bool clockwise;
};

// A minor circle of the torus at angle v about the axis, from u = a to b.
int tube_arc(solid_builder &s, int from, int to, double v, double a, double b) {
  const double cv = std::cos(v), sv = std::sin(v);
  const double c[3] = {10 * cv, 10 * sv, 0};
  const double frame[9] = {cv, 0, sv, sv, 0, -cv, 0, 1, 0};
  const int curve = gco_fixture_add(s.block, 2, create_conic(200, c, 3.0, a, b, frame), 'g');
  return s.edge(curve, from, to);
}

int torus_vertex(solid_builder &s, double u, double v) {
  const double r = 10 + 3 * std::cos(u);
  return s.vertex(r * std::cos(v), r * std::sin(v), 3 * std::sin(u));
}

// The sheet's area, the integral of 3 (10 + 3 cos u) over its uv rectangle.
double torus_sheet_area(const torus_sheet_case &c) {
  return 3 * (10 * (c.u1 - c.u0) + 3 * (std::sin(c.u1) - std::sin(c.u0))) * (c.v1 - c.v0);
}

// The validation either keeps the sheet, cuts it into pieces that together
// cover it, or refuses it: never pieces that cover more of the torus than
// the sheet (a clockwise loop read as a hole in the whole torus).
TEST(TorusSplit, ASheetWithEdgesOnTheSeamLinesIsCoveredByItsPieces) {
  const double h = kPi / 2;
  for (const torus_sheet_case &c :
       {torus_sheet_case{"on the seams", 0, h, 0, h, false},
        torus_sheet_case{"on the middle lines", h, kPi, h, kPi, false},
        torus_sheet_case{"a whole quarter", 0, kPi, 0, kPi, false},
        torus_sheet_case{"inside a quarter", 0.3, 1.2, 0.4, 1.1, false},
        torus_sheet_case{"cw on the seams", 0, h, 0, h, true},
        torus_sheet_case{"cw on the middle lines", h, kPi, h, kPi, true},
        torus_sheet_case{"cw a whole quarter", 0, kPi, 0, kPi, true},
        torus_sheet_case{"cw mixed", h, kPi, 0, h, true},
        torus_sheet_case{"mixed", h, kPi, 0, h, false},
        torus_sheet_case{"cw inside a quarter", 0.3, 1.2, 0.4, 1.1, true}}) {
    SCOPED_TRACE(c.name);
    model_unit_factor = 1.0;
    gco_block block{};
    solid_builder s(&block);
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    const int torus = gco_fixture_add(&block, 34, create_torus(3300, 10, 3, o, x, z), 'g');
    const int a = torus_vertex(s, c.u0, c.v0), b = torus_vertex(s, c.u1, c.v0);
    const int d = torus_vertex(s, c.u1, c.v1), e = torus_vertex(s, c.u0, c.v1);
    const int bottom = tube_arc(s, a, b, c.v0, c.u0, c.u1);
    const int right = s.arc(b, d, 0, 0, 3 * std::sin(c.u1), 10 + 3 * std::cos(c.u1), c.v0, c.v1);
    const int top = tube_arc(s, e, d, c.v1, c.u0, c.u1);
    const int left = s.arc(a, e, 0, 0, 3 * std::sin(c.u0), 10 + 3 * std::cos(c.u0), c.v0, c.v1);
    const int face = c.clockwise ? s.face(torus, {{{left, 1, c.u0, c.v0, c.u0, c.v1},
                                                   {top, 1, c.u0, c.v1, c.u1, c.v1},
                                                   {right, -1, c.u1, c.v1, c.u1, c.v0},
                                                   {bottom, -1, c.u1, c.v0, c.u0, c.v0}}})
                                 : s.face(torus, {{{bottom, 1, c.u0, c.v0, c.u1, c.v0},
                                                   {right, 1, c.u1, c.v0, c.u1, c.v1},
                                                   {top, -1, c.u1, c.v1, c.u0, c.v1},
                                                   {left, -1, c.u0, c.v1, c.u0, c.v0}}});
    s.finish();
    const double whole = torus_sheet_area(c);
    ASSERT_NEAR(sampled_face_area(&block, face), whole, 0.01 * whole);
    ASSERT_EQ(grow_gco_block(&block, 300), 0);
    int lowest = 0, counter = block.count, count = -1, ids[8];
    const int code = validate_face(&block, face, &lowest, &counter, &count, ids, 8);
    if (code == 0) {
      double area = sampled_face_area(&block, face);
      for (int k = 0; k < count; ++k) area += sampled_face_area(&block, ids[k]);
      EXPECT_NEAR(area, whole, 0.01 * whole) << count << " new faces";
    }
    free_gco_block(&block);
  }
}

// A loop whose edges meet at two vertices a little apart: within the
// tolerance the two become one and the loop closes; beyond it they stay.
TEST(SplitFaceVertices, AGapInALoopClosesWithinTheTolerance) {
  model_unit_factor = 1.0;
  for (double tolerance : {1e-3, 1e-5}) {
    SCOPED_TRACE(tolerance);
    gco_block block{nullptr, 0, 0, 10};
    // The bottom edge ends at (10, 0); the right one starts 1e-4 further on.
    const int solid = gco_fixture_planar_brep(
        &block, {{0, 0, 0}, {10, 0, 0}, {10.0001, 0, 0}, {10, 10, 0}, {0, 10, 0}},
        {{0, 1}, {2, 3}, {3, 4}, {4, 0}}, {{{{0, 1}, {1, 1}, {2, 1}, {3, 1}}}}, true);
    const int face = static_cast<gco_bsolid *>(block.slots[solid].body)->faces[0];
    // Whether each edge of the loop starts where the one before it ends.
    auto closed = [&](int k) {
      const gco_face *f = static_cast<gco_face *>(block.slots[face].body);
      int end = -1, start = -2;
      get_curve_end_vertex(&block, f, (k + 3) % 4, 1, &end);
      get_curve_end_vertex(&block, f, k, -1, &start);
      return end == start;
    };
    EXPECT_FALSE(closed(1));
    EXPECT_EQ(merge_face_loop_vertices(&block, face, tolerance), 0);
    EXPECT_EQ(closed(1), tolerance > 1e-4);
    for (int k : {0, 2, 3}) EXPECT_TRUE(closed(k)) << k;
    // Only a face has loops to walk.
    EXPECT_EQ(merge_face_loop_vertices(&block, solid, tolerance), -1);
    free_gco_block(&block);
  }
}

} // namespace
