// Facet blocks: growth by exactly what an append needs, the move of facets
// and their ownership from a working block into an output block, face
// stamping, and faceted solids copied in as triangles.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rk_facetter.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"

namespace {

// A working block of a strip of n triangles over 2 (n / 2 + 1) points, as a
// producer leaves it: exact capacities, vertex normals on every facet.
ogl_fsurf strip(int n, double x0) {
  ogl_fsurf b;
  init_ogl_fsurf(&b);
  const int np = 2 * (n / 2 + 1);
  EXPECT_EQ(grow_ogl_fsurf(&b, np, n), 0);
  for (int i = 0; i < np; ++i) {
    const double p[3] = {x0 + i / 2, static_cast<double>(i % 2), 0.25 * i};
    std::copy(p, p + 3, b.points + 3 * i);
    b.params[2 * i] = i / 2, b.params[2 * i + 1] = i % 2;
  }
  b.npoints = np;
  for (int k = 0; k < n; ++k) {
    ogl_facet &f = b.facets[k];
    f = ogl_facet{};
    f.nloops = 1;
    f.loops = static_cast<int *>(std::malloc(4 * sizeof(int)));
    const int a = 2 * (k / 2);
    f.loops[0] = 3;
    f.loops[1] = a + (k % 2), f.loops[2] = a + 1 + 2 * (k % 2), f.loops[3] = a + 2;
    f.vnormals = static_cast<double *>(std::calloc(9, sizeof(double)));
    f.vnormals[2] = f.vnormals[5] = f.vnormals[8] = 1;
    f.normal[2] = 1;
    f.face = 7;
  }
  b.nfacets = n;
  return b;
}

// The coordinates each facet's loop names, facet after facet.
std::vector<double> loop_coordinates(const ogl_fsurf &b, int first = 0) {
  std::vector<double> out;
  for (int k = first; k < b.nfacets; ++k)
    for (int i = 1; i <= b.facets[k].loops[0]; ++i) {
      const double *p = b.points + 3 * b.facets[k].loops[i];
      out.insert(out.end(), p, p + 3);
    }
  return out;
}

TEST(FacetBlocks, AppendingIntoAnEmptyBlockAllocatesExactlyTheSourceCounts) {
  ogl_fsurf source = strip(6, 0), target;
  init_ogl_fsurf(&target);
  const std::vector<double> named = loop_coordinates(source);
  ASSERT_EQ(append_ogl_facets(&source, &target), 0);
  EXPECT_EQ(target.max_points, source.npoints);
  EXPECT_EQ(target.max_facets, source.nfacets);
  EXPECT_EQ(target.npoints, source.npoints);
  EXPECT_EQ(target.nfacets, 6);
  EXPECT_EQ(loop_coordinates(target), named);
  // The loops and vertex normals now belong to the target alone: releasing
  // both blocks frees each array once (the sanitizers check).
  for (int k = 0; k < source.nfacets; ++k) {
    EXPECT_EQ(source.facets[k].loops, nullptr);
    EXPECT_EQ(source.facets[k].vnormals, nullptr);
  }
  free_ogl_fsurf(&source);
  EXPECT_EQ(target.facets[5].vnormals[8], 1);
  free_ogl_fsurf(&target);
}

TEST(FacetBlocks, AnAppendThatFitsAllocatesNothingAndKeepsIndicesOnTheirPoints) {
  ogl_fsurf target;
  init_ogl_fsurf(&target);
  ASSERT_EQ(grow_ogl_fsurf(&target, 100, 50), 0);
  const double *points = target.points;
  const ogl_facet *facets = target.facets;
  ogl_fsurf first = strip(4, 0), second = strip(6, 10);
  const std::vector<double> named = loop_coordinates(second);
  ASSERT_EQ(append_ogl_facets(&first, &target), 0);
  ASSERT_EQ(append_ogl_facets(&second, &target), 0);
  EXPECT_EQ(target.max_points, 100);
  EXPECT_EQ(target.max_facets, 50);
  EXPECT_EQ(target.points, points);
  EXPECT_EQ(target.facets, facets);
  EXPECT_EQ(target.npoints, first.npoints + second.npoints);
  EXPECT_EQ(loop_coordinates(target, 4), named);
  EXPECT_EQ(target.params[2 * first.npoints + 3], 1); // parameters travel with their points
  for (ogl_fsurf *b : {&first, &second, &target}) free_ogl_fsurf(b);
}

TEST(FacetBlocks, ASourceWithPointsButNoFacetsChangesNothing) {
  ogl_fsurf source = strip(2, 0), target = strip(2, 5);
  for (int k = 0; k < source.nfacets; ++k) {
    std::free(source.facets[k].loops);
    std::free(source.facets[k].vnormals);
  }
  source.nfacets = 0;
  const int points = target.npoints, capacity = target.max_points;
  ASSERT_EQ(append_ogl_facets(&source, &target), 0);
  EXPECT_EQ(target.npoints, points);
  EXPECT_EQ(target.max_points, capacity);
  free_ogl_fsurf(&source);
  free_ogl_fsurf(&target);
}

TEST(FacetBlocks, TheFaceIsStampedOnEveryFacetInUse) {
  ogl_fsurf empty;
  init_ogl_fsurf(&empty);
  EXPECT_EQ(set_ogl_fsurf_face(&empty, 12), 0);
  EXPECT_EQ(empty.facets, nullptr);
  ogl_fsurf b = strip(4, 0);
  EXPECT_EQ(set_ogl_fsurf_face(&b, 12), 0);
  for (int k = 0; k < b.nfacets; ++k) EXPECT_EQ(b.facets[k].face, 12);
  free_ogl_fsurf(&b);
}

TEST(FacetBlocks, AGrowthPastTheLargestCountIsAMemoryError) {
  ogl_fsurf b = strip(2, 0);
  std::string log =
      progress_text([&] { EXPECT_EQ(grow_ogl_fsurf(&b, INT_MAX, 0), -1); }, {&error_switch});
  EXPECT_EQ(log,
            "Memory allocation error - cannot allocate additional memory for ogl facetted "
            "surface points update\n");
  free_ogl_fsurf(&b);
}

// ---- faceted solids ---------------------------------------------------------------------

// A faceted solid of the given vertices and polygons (each a list of loops).
gco_fsol *fsol(const std::vector<double> &verts,
               const std::vector<std::vector<std::vector<int>>> &polys) {
  gco_fsol *s =
      create_fsol(2851, static_cast<int>(verts.size() / 3), static_cast<int>(polys.size()));
  std::copy(verts.begin(), verts.end(), s->verts);
  for (size_t i = 0; i < polys.size(); ++i) {
    std::vector<int> flat;
    for (const auto &loop : polys[i]) {
      flat.push_back(static_cast<int>(loop.size()));
      flat.insert(flat.end(), loop.begin(), loop.end());
    }
    gco_fsol_poly &p = s->polys[i];
    p.nloops = static_cast<int>(polys[i].size());
    p.loops = static_cast<int *>(std::malloc(flat.size() * sizeof(int)));
    std::copy(flat.begin(), flat.end(), p.loops);
    p.normal[2] = 1;
  }
  return s;
}

double triangle_area(const ogl_fsurf &b, const ogl_facet &f) {
  const double *p = b.points + 3 * f.loops[1], *q = b.points + 3 * f.loops[2],
               *r = b.points + 3 * f.loops[3];
  double a[3], c[3], n[3];
  vec_subtract(q, p, a);
  vec_subtract(r, p, c);
  vec_cross(a, c, n);
  return 0.5 * vec_length(n);
}

TEST(FacetBlocks, AFacetedSolidWithHolesAndQuadsArrivesAsSingleLoopTriangles) {
  // A 10 x 10 square with a 2 x 2 hole, and a quad beside it; the block
  // already holds a strip, so the solid's indices move on.
  gco_fsol *s = fsol({0, 0, 0, 10, 0, 0, 10, 10, 0, 0,  10, 0, 4,  4, 0, 4,  6, 0,
                      6, 6, 0, 6,  4, 0, 10, 0,  0, 14, 0,  0, 14, 3, 0, 10, 3, 0},
                     {{{0, 1, 2, 3}, {4, 5, 6, 7}}, {{8, 9, 10, 11}}});
  ogl_fsurf b = strip(2, 100);
  const int before = b.npoints, facets_before = b.nfacets;
  ASSERT_EQ(facet_ogl_fsol(s, &b), 0);
  EXPECT_EQ(b.npoints, before + 12);
  double area = 0;
  for (int k = facets_before; k < b.nfacets; ++k) {
    const ogl_facet &f = b.facets[k];
    EXPECT_EQ(f.nloops, 1);
    EXPECT_EQ(f.loops[0], 3);
    EXPECT_EQ(f.face, 0);
    EXPECT_EQ(f.vnormals, nullptr);
    for (int i = 1; i <= 3; ++i) EXPECT_GE(f.loops[i], before);
    area += triangle_area(b, f);
  }
  // The hole stays open: 100 - 4 of the square and 12 of the quad.
  EXPECT_NEAR(area, 96 + 12, 1e-9);
  free_ogl_fsurf(&b);
  free_fsol(&s);
}

TEST(FacetBlocks, AFacetedSolidOfTrianglesIsCopiedAsItIs) {
  gco_fsol *s = fsol({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {{{0, 1, 2}}, {{0, 3, 1}}});
  s->polys[1].normal[0] = 0, s->polys[1].normal[1] = -1, s->polys[1].normal[2] = 0;
  ogl_fsurf b;
  init_ogl_fsurf(&b);
  ASSERT_EQ(facet_ogl_fsol(s, &b), 0);
  ASSERT_EQ(b.nfacets, 2);
  EXPECT_EQ(b.max_points, 4);
  EXPECT_EQ(b.max_facets, 2);
  EXPECT_EQ(std::vector<int>(b.facets[1].loops, b.facets[1].loops + 4),
            (std::vector<int>{3, 0, 3, 1}));
  EXPECT_EQ(b.facets[1].normal[1], -1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.params[i], 0);
  free_ogl_fsurf(&b);
  free_fsol(&s);
}

TEST(FacetBlocks, AFacetedSolidNamingAVertexItHasNotIsRefused) {
  // All triangles, so the split leaves them alone: the copy checks them.
  gco_fsol *s = fsol({0, 0, 0, 1, 0, 0, 0, 1, 0}, {{{0, 1, 2}}, {{0, 1, 9}}});
  ogl_fsurf b;
  init_ogl_fsurf(&b);
  const std::string log =
      progress_text([&] { EXPECT_EQ(facet_ogl_fsol(s, &b), -1); }, {&error_switch});
  EXPECT_NE(log.find("not triangles of its vertices"), std::string::npos);
  EXPECT_EQ(b.nfacets, 0);
  free_ogl_fsurf(&b);
  free_fsol(&s);
}

} // namespace
