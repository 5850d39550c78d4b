// Planar polygon triangulation of faceted solids: holes bridged, triangles
// that cover the polygon exactly once and keep its orientation.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../../../bench/triangulate_shapes.h"
#include "rk_geometry.h"
#include "rk_shell.h"

namespace {

using loop2d = std::vector<std::vector<double>>; // (x, y) per vertex

// A faceted solid in the plane z = 0 (normal +z) with one polygon made of the
// given loops; the vertices are numbered loop after loop.
gco_fsol *planar_solid(const std::vector<loop2d> &loops, int colour = 7) {
  auto *fsol = static_cast<gco_fsol *>(calloc(1, sizeof(gco_fsol)));
  fsol->type = 28;
  std::vector<int> packed;
  std::vector<double> verts;
  for (const loop2d &loop : loops) {
    packed.push_back(static_cast<int>(loop.size()));
    for (const auto &p : loop) {
      packed.push_back(static_cast<int>(verts.size() / 3));
      verts.insert(verts.end(), {p[0], p[1], 0.0});
    }
  }
  fsol->nverts = static_cast<int>(verts.size() / 3);
  fsol->verts = static_cast<double *>(malloc(verts.size() * sizeof(double)));
  std::copy(verts.begin(), verts.end(), fsol->verts);
  fsol->npolys = 1;
  fsol->polys = static_cast<gco_fsol_poly *>(calloc(1, sizeof(gco_fsol_poly)));
  fsol->polys[0].normal[2] = 1;
  fsol->polys[0].colour = colour;
  fsol->polys[0].nloops = static_cast<int>(loops.size());
  fsol->polys[0].loops = static_cast<int *>(malloc(packed.size() * sizeof(int)));
  std::copy(packed.begin(), packed.end(), fsol->polys[0].loops);
  return fsol;
}

void free_solid(gco_fsol *fsol) {
  free_fsol_poly_list(fsol->polys, fsol->npolys);
  free(fsol->verts);
  free(fsol);
}

// Measured from the loop's first point, so that a small loop far from the
// origin keeps its digits.
double shoelace(const loop2d &loop) {
  double a = 0;
  const auto &o = loop[0];
  for (size_t k = 0; k < loop.size(); ++k) {
    const auto &p = loop[k], &q = loop[(k + 1) % loop.size()];
    a += (p[0] - o[0]) * (q[1] - o[1]) - (q[0] - o[0]) * (p[1] - o[1]);
  }
  return a / 2;
}

// The polygon's area from its own loops: the outer loop less every hole.
double polygon_area(const std::vector<loop2d> &loops) {
  double a = std::fabs(shoelace(loops[0]));
  for (size_t l = 1; l < loops.size(); ++l) a -= std::fabs(shoelace(loops[l]));
  return a;
}

// Signed area (about +z) of triangle i of the solid.
double triangle_area(const gco_fsol *fsol, int i) {
  const int *t = fsol->polys[i].loops;
  const double *a = fsol->verts + 3 * t[1], *b = fsol->verts + 3 * t[2],
               *c = fsol->verts + 3 * t[3];
  return ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
}

// Every output polygon is a triangle of the source's normal and colour, none
// runs clockwise, and together they cover the polygon's area.
void expect_covers(const gco_fsol *fsol, const std::vector<loop2d> &loops) {
  double total = 0;
  for (int i = 0; i < fsol->npolys; ++i) {
    const gco_fsol_poly &p = fsol->polys[i];
    ASSERT_EQ(p.nloops, 1);
    ASSERT_EQ(p.loops[0], 3);
    EXPECT_EQ(p.colour, 7);
    EXPECT_EQ(p.normal[2], 1);
    const double a = triangle_area(fsol, i);
    EXPECT_GE(a, -1e-12) << "triangle " << i << " is reversed";
    total += a;
  }
  EXPECT_NEAR(total, polygon_area(loops), 1e-9 * std::max(1.0, polygon_area(loops)));
}

// The triangles of a whole split: V + 2h - 2.
int split_count(const std::vector<loop2d> &loops) {
  int vertices = 0;
  for (const auto &l : loops) vertices += static_cast<int>(l.size());
  return vertices + 2 * static_cast<int>(loops.size() - 1) - 2;
}

// The polygon splits into V + 2h - 2 triangles that cover it.
void expect_split_whole(const std::vector<loop2d> &loops) {
  gco_fsol *fsol = planar_solid(loops);
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  EXPECT_EQ(fsol->npolys, split_count(loops));
  expect_covers(fsol, loops);
  free_solid(fsol);
}

std::vector<int> triangle(const gco_fsol *fsol, int i) {
  const int *t = fsol->polys[i].loops;
  return {t[1], t[2], t[3]};
}

const loop2d square4 = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
const loop2d hole2 = {{1, 1}, {1, 3}, {3, 3}, {3, 1}}; // clockwise

TEST(TriangulateFsol, AllTrianglesAreLeftAsTheyAre) {
  gco_fsol *fsol = planar_solid({{{0, 0}, {1, 0}, {0, 1}}});
  gco_fsol_poly *before = fsol->polys;
  EXPECT_EQ(triangulate_fsol_polygons(fsol), 0);
  EXPECT_EQ(fsol->polys, before);
  EXPECT_EQ(fsol->npolys, 1);
  free_solid(fsol);
}

TEST(TriangulateFsol, UnitSquareSplitsThroughItsThirdVertex) {
  const std::vector<loop2d> loops = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  gco_fsol *fsol = planar_solid(loops);
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  ASSERT_EQ(fsol->npolys, 2);
  EXPECT_EQ(triangle(fsol, 0), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(triangle(fsol, 1), (std::vector<int>{2, 3, 0}));
  expect_covers(fsol, loops);
  free_solid(fsol);
}

TEST(TriangulateFsol, NearlyStraightCornerCarriesTheDiagonal) {
  // Corner 1 turns by a hair: the diagonal runs from it to corner 3.
  const std::vector<loop2d> loops = {{{0, 0}, {2, 0.01}, {4, 0}, {2, 3}}};
  gco_fsol *fsol = planar_solid(loops);
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  ASSERT_EQ(fsol->npolys, 2);
  EXPECT_EQ(triangle(fsol, 0), (std::vector<int>{3, 0, 1}));
  EXPECT_EQ(triangle(fsol, 1), (std::vector<int>{1, 2, 3}));
  expect_covers(fsol, loops);
  free_solid(fsol);
}

TEST(TriangulateFsol, ConvexPentagonClipsTheShortestCutThenSplitsTheRest) {
  const std::vector<loop2d> loops = {{{0, 0}, {5, 0}, {6, 3}, {2, 5}, {-1, 2}}};
  gco_fsol *fsol = planar_solid(loops);
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  ASSERT_EQ(fsol->npolys, 3);
  // The shortest cut, from the points themselves, is the one around vertex 4.
  auto len = [&](int a, int b) {
    return std::hypot(loops[0][a][0] - loops[0][b][0], loops[0][a][1] - loops[0][b][1]);
  };
  int shortest = 0;
  double best = 1e9;
  for (int k = 0; k < 5; ++k)
    if (len((k + 4) % 5, (k + 1) % 5) < best) best = len((k + 4) % 5, (k + 1) % 5), shortest = k;
  ASSERT_EQ(shortest, 4);
  EXPECT_EQ(triangle(fsol, 0), (std::vector<int>{3, 4, 0}));
  expect_covers(fsol, loops);
  free_solid(fsol);
}

TEST(TriangulateFsol, SquareWithAHoleIsBridgedAndCoveredWithoutTheHole) {
  const std::vector<loop2d> loops = {square4, hole2};
  gco_fsol *fsol = planar_solid(loops);
  std::vector<double> points;
  std::vector<int> ids;
  int n = 0;
  ASSERT_EQ(project_fsol_polygon(fsol, 0, points, &n), 0);
  EXPECT_EQ(n, 8);
  ASSERT_EQ(bridge_polygon_holes(fsol, 0, points, ids, &n), 0);
  EXPECT_EQ(n, 10);
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids[0], 0);
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  EXPECT_LE(fsol->npolys, 8); // room was made for V + 2h - 2 = 8
  EXPECT_EQ(fsol->npolys, 8);
  expect_covers(fsol, loops);
  free_solid(fsol);
}

TEST(TriangulateFsol, ConcaveAndHoledShapesCoverTheirArea) {
  const loop2d comb = {{0, 0}, {7, 0}, {7, 3}, {6, 3}, {6, 1}, {5, 1}, {5, 3}, {4, 3},
                       {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
  const loop2d ell = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
  loop2d star;
  for (int k = 0; k < 14; ++k) {
    const double r = k % 2 ? 1.0 : 3.0, a = k * M_PI / 7;
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  const loop2d big = {{0, 0}, {10, 0}, {10, 6}, {0, 6}};
  const loop2d left_hole = {{1, 1}, {1, 4}, {3, 4}, {3, 1}};
  const loop2d right_hole = {{6, 2}, {7, 5}, {8, 2}};
  const std::vector<std::vector<loop2d>> cases = {
      {comb}, {ell}, {star}, {big, left_hole, right_hole}, {big, right_hole, left_hole}};
  for (const auto &loops : cases) {
    expect_split_whole(loops);
  }
}

// A bar with teeth of the given height standing on it, their feet on one line.
loop2d comb_of(int teeth, double height) {
  loop2d comb = {{0, 0}, {2.0 * teeth, 0}};
  for (int t = teeth - 1; t >= 0; --t)
    for (const auto &xy : loop2d{{2.0 * t + 1.5, 1},
                                 {2.0 * t + 1.5, height},
                                 {2.0 * t + 0.5, height},
                                 {2.0 * t + 0.5, 1}})
      comb.push_back(xy);
  return comb;
}

// Large polygons: long bridge and base edges next to many short ones.
TEST(TriangulateFsol, LargeCombsAndHoledDiscsCoverTheirArea) {
  const loop2d comb = comb_of(200, 50);
  loop2d disc, hole1, hole2;
  for (int i = 0; i < 600; ++i) {
    const double a = 2 * M_PI * i / 600, r = i % 2 ? 90 : 100;
    disc.push_back({r * std::cos(a), r * std::sin(a)});
  }
  for (int i = 0; i < 300; ++i) {
    const double a = -2 * M_PI * i / 300;
    hole1.push_back({-40 + 30 * std::cos(a), 30 * std::sin(a)});
    hole2.push_back({40 + 20 * std::cos(a), 20 * std::sin(a)});
  }
  for (const auto &loops : std::vector<std::vector<loop2d>>{{comb}, {disc, hole1, hole2}}) {
    expect_split_whole(loops);
  }
}

// A perforated plate: a disc with a few hundred round holes of different
// sizes on a shaken grid, and the benchmark's grid of square holes whose
// rays run along the rows' edges and through their corners.
TEST(TriangulateFsol, PlatesWithHundredsOfHolesAreCoveredWhole) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> shake(-2, 2);
  std::vector<loop2d> plate = {{}};
  for (int i = 0; i < 400; ++i) {
    const double a = 2 * M_PI * i / 400;
    plate[0].push_back({200 * std::cos(a), 200 * std::sin(a)});
  }
  for (int gx = -6; gx <= 6; ++gx)
    for (int gy = -6; gy <= 6; ++gy) {
      const double cx = 25 * gx + shake(rng), cy = 25 * gy + shake(rng);
      if (std::hypot(cx, cy) > 170) continue;
      loop2d hole;
      const int m = 6 + static_cast<int>(rng() % 20);
      for (int k = 0; k < m; ++k) {
        const double a = -2 * M_PI * k / m, r = 4 + (gx + gy + 12) % 5;
        hole.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
      }
      plate.push_back(hole);
    }
  ASSERT_GT(plate.size(), 100u);
  expect_split_whole(plate);
  const tri_bench::shape grid = tri_bench::make_shape("holes", 3000);
  auto pairs = [](const tri_bench::loop &l) {
    loop2d out;
    for (size_t k = 0; k < l.size() / 2; ++k) out.push_back({l[2 * k], l[2 * k + 1]});
    return out;
  };
  std::vector<loop2d> loops = {pairs(grid.outer)};
  for (const tri_bench::loop &l : grid.holes) loops.push_back(pairs(l));
  ASSERT_GT(loops.size(), 300u);
  expect_split_whole(loops);
}

// Plates of a few hundred to a few thousand square holes turned off the axes,
// so that their edges, bridges and cuts run slanted across the cells in
// which a large polygon's edges are looked up, each covered whole.
TEST(TriangulateFsol, SlantedPlatesOfSquareHolesAreCoveredWhole) {
  for (const auto &[cols, angle] : {std::pair{10, 0.3}, {10, 1.0}, {10, 2.2}, {25, 0.3}}) {
    auto turned = [angle = angle](double x, double y) -> std::vector<double> {
      return {x * std::cos(angle) - y * std::sin(angle), x * std::sin(angle) + y * std::cos(angle)};
    };
    const int rows = 2 * cols;
    std::vector<loop2d> loops = {{turned(0, 0), turned(20.0 * cols, 0),
                                  turned(20.0 * cols, 20.0 * rows), turned(0, 20.0 * rows)}};
    for (int i = 0; i < cols; ++i)
      for (int j = 0; j < rows; ++j) {
        const double x = 20.0 * i + 5, y = 20.0 * j + 5;
        loops.push_back(
            {turned(x, y), turned(x, y + 10), turned(x + 10, y + 10), turned(x + 10, y)});
      }
    SCOPED_TRACE(std::to_string(cols) + " columns turned " + std::to_string(angle));
    expect_split_whole(loops);
  }
}

// Two random outlines of 5,000 corners each that touch at one corner, the
// first's rightmost and the second's leftmost, walked as one outline (a face
// whose boundary pinches): the repeated corner keeps the corners' own search
// off, so the cuts go to the edges' search, and many are blocked by the
// outlines' long edges. Covered whole all the same.
TEST(TriangulateFsol, LargeOutlinesTouchingAtACornerAreCoveredWhole) {
  auto from_extreme = [](const tri_bench::loop &l, bool rightmost) {
    const size_t n = l.size() / 2;
    size_t at = 0;
    for (size_t k = 1; k < n; ++k)
      if (rightmost ? l[2 * k] > l[2 * at] : l[2 * k] < l[2 * at]) at = k;
    loop2d out;
    for (size_t k = 0; k < n; ++k)
      out.push_back({l[2 * ((at + k) % n)], l[2 * ((at + k) % n) + 1]});
    return out;
  };
  const loop2d left = from_extreme(tri_bench::random_simple(5000, 31u), true);
  loop2d right = from_extreme(tri_bench::random_simple(5000, 37u), false);
  const double dx = left[0][0] - right[0][0], dy = left[0][1] - right[0][1];
  for (auto &p : right) p[0] += dx, p[1] += dy;
  loop2d outline = left;
  outline.insert(outline.end(), right.begin(), right.end());
  // The corner where they touch ends as a spike of the last ears, which goes
  // without triangles: two fewer than a simple outline of as many corners.
  gco_fsol *fsol = planar_solid({outline});
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  EXPECT_EQ(fsol->npolys, static_cast<int>(outline.size()) - 4);
  expect_covers(fsol, {outline});
  free_solid(fsol);
}

// Whether (x, y) lies inside the polygon: an odd number of its loops' edges
// cross the ray to its right.
bool inside_polygon(const std::vector<loop2d> &loops, double x, double y) {
  bool in = false;
  for (const loop2d &l : loops)
    for (size_t k = 0, j = l.size() - 1; k < l.size(); j = k++)
      if ((l[k][1] > y) != (l[j][1] > y) &&
          x < l[j][0] + (y - l[j][1]) * (l[k][0] - l[j][0]) / (l[k][1] - l[j][1]))
        in = !in;
  return in;
}

// No triangle of some area has its centre outside the polygon or inside a
// hole. Three corners on one line (the holes' sides are in line) make a
// triangle of no area, which covers nothing and has no inside.
void expect_centres_inside(const gco_fsol *fsol, const std::vector<loop2d> &loops) {
  for (int i = 0; i < fsol->npolys; ++i) {
    if (!(triangle_area(fsol, i) > 1e-9)) continue;
    const int *t = fsol->polys[i].loops;
    double mid[2] = {0, 0};
    for (int v = 1; v <= 3; ++v)
      for (int axis = 0; axis < 2; ++axis) mid[axis] += fsol->verts[3 * t[v] + axis] / 3;
    EXPECT_TRUE(inside_polygon(loops, mid[0], mid[1]))
        << "triangle " << i << " about " << mid[0] << ", " << mid[1] << " area "
        << triangle_area(fsol, i);
  }
}

// A strip 20 wide with one row of square holes 10 wide (clockwise) starting
// at the given places along it, 5 in from both sides; turned a quarter when
// `column`, so that the strip stands upright.
std::vector<loop2d> strip_of_holes(const std::vector<double> &starts, double length, bool column) {
  auto at = [column](double along, double across) -> std::vector<double> {
    if (column) return {20 - across, along};
    return {along, across};
  };
  std::vector<loop2d> loops = {{at(0, 0), at(length, 0), at(length, 20), at(0, 20)}};
  for (double s : starts) loops.push_back({at(s, 5), at(s, 15), at(s + 10, 15), at(s + 10, 5)});
  return loops;
}

// Long strips of holes: the bridges of the holes far along the strip run to
// its first corner, and the wedges between them turn by less than 1e-4
// (6e-5 with 187 holes, the fewest that left no ear), so that clipping any
// ear that is left would straighten a neighbour below the ear test's
// tolerance. Each is still split whole: every triangle made, the area of the
// strip less its holes covered, and no triangle outside the strip or inside
// a hole.
TEST(TriangulateFsol, LongStripsOfHolesAreCoveredWhole) {
  auto evenly = [](int count) {
    std::vector<double> starts;
    for (int i = 0; i < count; ++i) starts.push_back(20.0 * i + 5);
    return starts;
  };
  auto unevenly = [](int count) {
    std::vector<double> starts = {5};
    for (int i = 1; i < count; ++i) starts.push_back(starts.back() + 12 + (7 * i) % 13);
    return starts;
  };
  struct strip_case {
    std::vector<double> starts;
    bool column;
  };
  const std::vector<strip_case> cases = {{evenly(187), false},   {evenly(300), false},
                                         {evenly(1000), false},  {evenly(300), true},
                                         {unevenly(400), false}, {unevenly(500), true}};
  for (const strip_case &c : cases) {
    const std::vector<loop2d> loops = strip_of_holes(c.starts, c.starts.back() + 15, c.column);
    SCOPED_TRACE(std::to_string(c.starts.size()) + " holes" + (c.column ? ", upright" : ""));
    gco_fsol *fsol = planar_solid(loops);
    const int rc = triangulate_fsol_polygons(fsol);
    EXPECT_EQ(rc, 0);
    if (rc != 0) {
      free_solid(fsol);
      continue;
    }
    EXPECT_EQ(fsol->npolys, 4 + 6 * static_cast<int>(c.starts.size()) - 2);
    expect_covers(fsol, loops);
    expect_centres_inside(fsol, loops);
    free_solid(fsol);
  }
}

// A wedge with a column of tiny square holes (clockwise) in seven staggered
// columns, spread evenly up it: at 16,000 holes the projection leaves each
// hole a hair left of the one before and its top corner in line with theirs,
// so each bridge ends on the last hole's corner where earlier bridges pass
// through it more than once. Joined at the pass that faces away from the
// hole, the polygon lapped over itself there and no cut was left.
TEST(TriangulateFsol, WedgeOfTinyHolesInStaggeredColumnsIsCoveredWhole) {
  for (int holes : {16000, 15000}) {
    std::vector<loop2d> loops = {{{0, 0}, {1000, -500}, {1000, 500}}};
    for (int i = 0; i < holes; ++i) {
      const double x = 500 + (i % 7) * 0.01, y = -200 + 400.0 * i / holes, s = 0.005;
      loops.push_back({{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}});
    }
    SCOPED_TRACE(std::to_string(holes) + " holes");
    gco_fsol *fsol = planar_solid(loops);
    EXPECT_EQ(triangulate_fsol_polygons(fsol), 0);
    for (int i = 0; i < fsol->npolys && fsol->polys[i].loops[0] == 3; ++i)
      for (int v : triangle(fsol, i)) ASSERT_TRUE(v >= 0 && v < fsol->nverts) << "triangle " << i;
    EXPECT_EQ(fsol->npolys, 3 + 4 * holes + 2 * holes - 2);
    expect_covers(fsol, loops);
    free_solid(fsol);
  }
}

// A square plate with one square hole (clockwise) in each cell of a grid,
// of random size and place within its cell. The projection turns the plate
// half a right angle, so the bridges run corner to corner and several end on
// one corner, which they pass through once each: 5 and 17 cells a side failed
// so. Covered whole, every triangle inside the plate and outside the holes.
TEST(TriangulateFsol, PlatesOfRandomSquareHolesAreCoveredWhole) {
  for (int cells : {5, 17}) {
    std::mt19937 rng(cells);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<loop2d> loops = {{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}};
    const double cell = 1000.0 / cells;
    for (int i = 0; i < cells; ++i)
      for (int j = 0; j < cells; ++j) {
        const double s = cell * (0.1 + 0.5 * unit(rng));
        const double x = i * cell + (cell - s) * unit(rng), y = j * cell + (cell - s) * unit(rng);
        loops.push_back({{x, y}, {x, y + s}, {x + s, y + s}, {x + s, y}});
      }
    SCOPED_TRACE(std::to_string(cells) + " cells a side");
    expect_split_whole(loops);
    gco_fsol *fsol = planar_solid(loops);
    ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
    expect_centres_inside(fsol, loops);
    free_solid(fsol);
  }
}

// Gives every loop entry the id of the first vertex at the same place, as a
// modeller does for loops that touch.
void share_equal_corners(gco_fsol *fsol) {
  gco_fsol_poly &poly = fsol->polys[0];
  int *entry = poly.loops;
  for (int l = 0; l < poly.nloops; ++l, entry += *entry + 1)
    for (int k = 1; k <= *entry; ++k)
      for (int first = 0; first < entry[k]; ++first)
        if (fsol->verts[3 * first] == fsol->verts[3 * entry[k]] &&
            fsol->verts[3 * first + 1] == fsol->verts[3 * entry[k] + 1]) {
          entry[k] = first;
          break;
        }
}

// Holes that touch another hole at one shared corner: a strip of square
// holes with one more hole meeting the first square at a corner, at sizes
// joined with and without the cells of many holes. The touching hole meets
// the square's upper right corner (listed with the shared corner first and
// last, or once), its upper left, its lower right, at a corner that is not
// its own leftmost, or is a square touching two squares at once. Every case
// is covered whole: no triangle inside a hole or outside the strip.
TEST(TriangulateFsol, HolesTouchingAtASharedCornerAreCoveredWhole) {
  struct touch_case {
    const char *what;
    loop2d hole;
  };
  const std::vector<touch_case> touches = {
      {"upper right, listed twice", {{15, 15}, {18, 30}, {25, 30}, {15, 15}}},
      {"upper right", {{15, 15}, {18, 30}, {25, 30}}},
      {"upper left", {{5, 15}, {8, 30}, {15, 30}}},
      {"lower right", {{15, 5}, {19, 1}, {17, 1}}},
      {"not its leftmost", {{15, 15}, {8, 30}, {12, 30}}},
      {"square between two", {{15, 15}, {15, 25}, {25, 25}, {25, 15}}}};
  for (int count : {3, 40, 400})
    for (const touch_case &t : touches) {
      SCOPED_TRACE(std::to_string(count) + " squares, " + t.what);
      std::vector<double> starts;
      for (int i = 0; i < count; ++i) starts.push_back(20.0 * i + 5);
      std::vector<loop2d> loops = strip_of_holes(starts, 20.0 * count, false);
      for (auto &p : loops[0]) p[1] *= 2; // room above the squares
      loops.push_back(t.hole);
      gco_fsol *fsol = planar_solid(loops);
      share_equal_corners(fsol);
      const int rc = triangulate_fsol_polygons(fsol);
      EXPECT_EQ(rc, 0);
      if (rc == 0) {
        expect_covers(fsol, loops);
        expect_centres_inside(fsol, loops);
      }
      free_solid(fsol);
    }
}

// Polygons on which fixed tolerances of the ear test would find no ear: each
// corner of a circle of 100,000 points turns 6.3e-5, below 1e-4, and the
// teeth of a comb of 100,002 points are 4e-5 wide in the polygon's own
// units. Both are still covered exactly.
TEST(TriangulateFsol, PolygonsBeyondTheFixedTolerancesAreCoveredWhole) {
  loop2d circle;
  for (int i = 0; i < 100000; ++i)
    circle.push_back(
        {100 * std::cos(2 * M_PI * i / 100000), 100 * std::sin(2 * M_PI * i / 100000)});
  for (const loop2d &loop : {circle, comb_of(25000, 50)}) expect_split_whole({loop});
}

// Large convex polygons, regular or not, are covered whole and evenly: no
// vertex carries a fan (a fan of a circle is all slivers meeting at one
// point). A polygon of many slight corners with one notch in it is not
// convex; it is covered whole too.
TEST(TriangulateFsol, LargeConvexPolygonsAreCoveredWithoutFans) {
  auto ellipse = [](int n, double a, double b, bool uneven) {
    loop2d l;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.4, 0.4);
    for (int i = 0; i < n; ++i) {
      const double t = 2 * M_PI * (i + (uneven ? jitter(rng) : 0.0)) / n;
      l.push_back({a * std::cos(t), b * std::sin(t)});
    }
    return l;
  };
  loop2d notched = ellipse(100000, 100, 100, false);
  notched[500] = {notched[500][0] * 0.9, notched[500][1] * 0.9};
  const struct {
    const char *name;
    loop2d loop;
    int most; // triangles on one vertex at most, or 0 for no bound
  } cases[] = {{"65-gon", ellipse(65, 1, 1, false), 12},
               {"1,000-gon", ellipse(1000, 100, 100, false), 24},
               {"uneven ellipse of 20,001", ellipse(20001, 300, 150, true), 40},
               {"100,000-gon", ellipse(100000, 100, 100, false), 40},
               {"notched 100,000-gon", notched, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    expect_split_whole({c.loop});
    if (!c.most) continue;
    gco_fsol *fsol = planar_solid({c.loop});
    ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
    std::vector<int> uses(c.loop.size());
    for (int i = 0; i < fsol->npolys; ++i)
      for (int v : triangle(fsol, i)) ++uses[v];
    EXPECT_LE(*std::max_element(uses.begin(), uses.end()), c.most);
    free_solid(fsol);
  }
}

TEST(TriangulateFsol, CloseConsecutivePointsCountAsOne) {
  const std::vector<loop2d> loops = {{{0, 0}, {1, 0}, {1 + 1e-8, 1e-8}, {1, 1}, {0, 1}}};
  gco_fsol *fsol = planar_solid(loops);
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  EXPECT_EQ(fsol->npolys, 2);
  for (int i = 0; i < fsol->npolys; ++i)
    for (int id : triangle(fsol, i)) EXPECT_NE(id, 2);
  free_solid(fsol);
}

// A loop of the shapes' flat (x, y) list, scaled by s and moved by (ox, oy).
loop2d placed(const tri_bench::loop &l, double s, double ox = 0, double oy = 0) {
  loop2d out;
  for (size_t i = 0; i + 1 < l.size(); i += 2) out.push_back({l[i] * s + ox, l[i + 1] * s + oy});
  return out;
}

// What a viewer needs of a simple polygon, measured at the polygon's own
// size: every vertex a corner of some triangle, V + 2h - 2 triangles, none
// facing against +z, together covering the polygon's area.
void expect_whole_at_its_size(const std::vector<loop2d> &loops) {
  gco_fsol *fsol = planar_solid(loops);
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  EXPECT_EQ(fsol->npolys, split_count(loops));
  const double area = polygon_area(loops);
  std::vector<char> used(fsol->nverts, 0);
  double total = 0;
  int reversed = 0;
  for (int i = 0; i < fsol->npolys; ++i) {
    for (int v : triangle(fsol, i)) used[v] = 1;
    const double a = triangle_area(fsol, i);
    reversed += a < -1e-12 * area;
    total += a;
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0) << "vertices in no triangle";
  EXPECT_EQ(reversed, 0);
  EXPECT_NEAR(total, area, 1e-9 * area);
  free_solid(fsol);
}

// Polygons a few hundred-thousandths across and less (faces of a model in
// metres, or fine detail) are split as their large copies are, wherever
// they lie; so is a large polygon whose first corners are that short, which
// sets the same measure of the polygon's plane.
TEST(TriangulateFsol, SmallPolygonsAreCoveredWholeAtTheirOwnSize) {
  const tri_bench::shape holed = tri_bench::make_shape("holed", 200);
  const loop2d short_start = {{0, 0}, {2e-5, 0}, {2e-5, 2e-5}, {-10, 5}, {-10, -5}};
  const struct {
    const char *name;
    std::vector<loop2d> loops;
  } cases[] = {
      {"1,000-gon of radius 1e-5", {placed(tri_bench::make_shape("convex", 1000).outer, 1e-7)}},
      {"pentagon of radius 1e-7", {placed(tri_bench::make_shape("convex", 5).outer, 1e-9)}},
      {"random 1,000 at 1e-9", {placed(tri_bench::random_simple(1000, 5u), 1e-9)}},
      {"star of 100 at 1e-6, moved",
       {placed(tri_bench::make_shape("star", 100).outer, 1e-6, 3, -2)}},
      {"holed disc at 1e-8", {placed(holed.outer, 1e-8), placed(holed.hole, 1e-8)}},
      {"comb at 1e-7", {placed(tri_bench::make_shape("comb", 300).outer, 1e-7)}},
      {"large, first corners short", {short_start}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    expect_whole_at_its_size(c.loops);
  }
}

// A polygon whose vertices all lie on one point has no area to split: it
// gives no triangle and no failure.
TEST(TriangulateFsol, PolygonOnOnePointGivesNoTriangles) {
  gco_fsol *fsol = planar_solid({{{2e-9, 3e-9}, {2e-9, 3e-9}, {2e-9, 3e-9}, {2e-9, 3e-9}}});
  EXPECT_EQ(triangulate_fsol_polygons(fsol), 0);
  EXPECT_EQ(fsol->npolys, 0);
  free_solid(fsol);
}

// Neighbours closer than the merge's tolerance of a millionth of the
// polygon's plane measure are not merged where the polygon's points are so
// many that such spacing is its own: a square whose top edge carries 200,000
// points 1.6e-6 apart (the plane's axis ends at (0.84, 1), so a millionth of
// its measure is some 2.0e-6 on one axis and 1.7e-6 on the other) keeps
// every one, as a square of 2,000,000 evenly spaced points does.
TEST(TriangulateFsol, DensePointsAlongAnEdgeAreEachKept) {
  loop2d dense = {{0, 0}, {1, 0}, {1, 1}};
  const int run = 200000;
  for (int i = 1; i <= run; ++i) dense.push_back({1 - i * 1.6e-6, 1});
  dense.push_back({0, 1});
  expect_whole_at_its_size({dense});
}

TEST(TriangulatePolygon, MergedPointsTakeTheFirstEarlierPartner) {
  // Ranges of 4: the tolerance is 1e-6 on both axes.
  double p[12] = {0, 0, 4, 0, 4, 4, 0, 4, 4 + 5e-7, 4 - 5e-7, 4 - 9e-7, 4 + 9e-7};
  int ids[6] = {10, 11, 12, 13, 14, 15};
  merge_coincident_points(ids, 6, p);
  EXPECT_EQ(ids[4], 12);
  EXPECT_EQ(p[8], 4.0);
  EXPECT_EQ(p[9], 4.0);
  // Within 1e-6 of both 12 and the moved 14: the first, 12, wins.
  EXPECT_EQ(ids[5], 12);
  EXPECT_EQ(ids[3], 13);
  // Exactly the tolerance apart is not within it.
  double q[6] = {0, 0, 1e-6, 0, 1, 1};
  int qi[3] = {0, 1, 2};
  merge_coincident_points(qi, 3, q);
  EXPECT_EQ(qi[1], 1);
}

// The merge read point by point: each point takes the first earlier point
// (as merged so far) within the tolerance on both axes.
void merge_by_rule(std::vector<double> &p, std::vector<int> &ids, double tolerance) {
  for (size_t j = 1; j < ids.size(); ++j)
    for (size_t i = 0; i < j; ++i)
      if (std::fabs(p[2 * j] - p[2 * i]) < tolerance &&
          std::fabs(p[2 * j + 1] - p[2 * i + 1]) < tolerance) {
        ids[j] = ids[i];
        p[2 * j] = p[2 * i];
        p[2 * j + 1] = p[2 * i + 1];
        break;
      }
}

// Points scattered about the corners of the tolerance cells (negative ones
// too) merge exactly as the rule read point by point says: each takes the
// first earlier point (as merged so far) within both tolerances. Polygons of
// a few points, as most of a faceted solid's are, and long ones; clusters
// about cell corners that are, or are not, on a bound of 8, 16 or 32 cells,
// near the origin and near the far corner of ranges whose cells are counted
// from the box's corner (up to some 3.3e7 cells across) or numbered from the
// origin (beyond that).
TEST(TriangulatePolygon, MergedPointsNearCellCornersFollowThePointByPointRule) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> offset(-1.6e-6, 1.6e-6);
  for (int trial = 0; trial < 900; ++trial) {
    const int n = std::vector<int>{5, 9, 16, 17, 200}[trial % 5];
    const double reach = std::vector<double>{5, 16.7, 40}[trial % 3], far = reach - 1e-4;
    const double centres[][2] = {{0, 0},         {32e-6, -64e-6}, {-8e-6, 16e-6},
                                 {21e-6, -5e-6}, {far, far},      {far - 7e-6, -far}};
    const double *centre = centres[trial / 5 % 6];
    // Few points about fewer corners, so that some have several partners.
    const int spread = n < 100 ? 1 : 3;
    std::uniform_int_distribution<int> corner(-spread, spread);
    std::vector<double> p(2 * n);
    std::vector<int> ids(n);
    for (int k = 0; k < n; ++k) {
      p[2 * k] = centre[0] + corner(random) * 1e-6 + offset(random);
      p[2 * k + 1] = centre[1] + corner(random) * 1e-6 + offset(random);
      ids[k] = 100 + k;
    }
    p[0] = -reach, p[1] = -reach, p[2] = reach, p[3] = reach; // tolerances of 1e-6
    std::vector<double> want = p;
    std::vector<int> want_ids = ids;
    merge_by_rule(want, want_ids, 1e-6);
    merge_coincident_points(ids.data(), n, p.data());
    EXPECT_EQ(ids, want_ids) << "trial " << trial << ", " << n << " points";
    EXPECT_EQ(p, want) << "trial " << trial << ", " << n << " points";
  }
}

// Points of a polygon a few hundred smallest normal doubles across, whose
// tolerance is then below the normal range, merge as the rule says too.
TEST(TriangulatePolygon, MergedPointsOfATinyPolygonFollowThePointByPointRule) {
  std::mt19937 random(11);
  const double unit = 1e-306;
  std::uniform_int_distribution<int> corner(-3, 3);
  std::uniform_real_distribution<double> offset(-1.6e-3, 1.6e-3);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 200;
    std::vector<double> p(2 * n);
    std::vector<int> ids(n);
    for (int k = 0; k < n; ++k) {
      p[2 * k] = (corner(random) * 1e-3 + offset(random)) * unit;
      p[2 * k + 1] = (corner(random) * 1e-3 + offset(random)) * unit;
      ids[k] = k;
    }
    p[0] = -unit / 2, p[1] = -unit / 2, p[2] = unit / 2, p[3] = unit / 2; // tolerances of 1e-309
    p[4] = p[0] + 1e-311, p[5] = p[1];                                    // a partner on the edge
    std::vector<double> want = p;
    std::vector<int> want_ids = ids;
    merge_by_rule(want, want_ids, 0.001 * unit);
    ASSERT_NE(want_ids, ids); // some do merge
    merge_coincident_points(ids.data(), n, p.data());
    EXPECT_EQ(ids, want_ids) << "trial " << trial;
    EXPECT_EQ(p, want) << "trial " << trial;
  }
}

// Points so far out that their tolerance cell cannot be numbered have no
// partner, even a twin: with a few points as with many.
TEST(TriangulatePolygon, MergedPointsBeyondTheCellsKeepTheirIds) {
  for (int n : {4, 20}) {
    std::vector<double> p;
    std::vector<int> ids;
    for (int k = 0; k < n - 2; ++k) p.insert(p.end(), {double(k), double(k % 3)});
    p.insert(p.end(), {1e12, 0, 1e12, 0}); // tolerances of 1e-6: cell 1e18
    for (int k = 0; k < n; ++k) ids.push_back(k);
    const std::vector<int> want = ids;
    merge_coincident_points(ids.data(), n, p.data());
    EXPECT_EQ(ids, want) << n << " points";
  }
}

// Points far out but still within the numbered cells (some 9.9e14 cells of
// the tolerance from the origin, either side of it, where a double steps by
// an eighth of a cell) merge as the rule says, in polygons of a few points
// and long ones.
TEST(TriangulatePolygon, MergedPointsFarOutFollowThePointByPointRule) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> offset(-1.5e-6, 1.5e-6);
  for (int n : {12, 300})
    for (double side : {1.0, -1.0}) {
      std::vector<double> p = {-1e9, -1e9, 1e9, 1e9}; // ranges above 0.001
      std::vector<int> ids = {0, 1};
      for (int k = 2; k < n; ++k) {
        p.insert(p.end(), {side * 9.9e8 + offset(random), -side * 9.9e8 + offset(random)});
        ids.push_back(k);
      }
      std::vector<double> want = p;
      std::vector<int> want_ids = ids;
      merge_by_rule(want, want_ids, 1e-6);
      ASSERT_NE(want_ids, ids); // some do merge
      merge_coincident_points(ids.data(), n, p.data());
      EXPECT_EQ(ids, want_ids) << n << " points, side " << side;
      EXPECT_EQ(p, want) << n << " points, side " << side;
    }
}

// The ear clipping read step by step, for a polygon of distinct ids with no
// coincident points: arrays that shift as vertices go, every edge tested
// against a cut when the cut is refreshed, the ear the first of the shortest
// valid cuts. The triangles (a, b, c) in order; false when no ear is found.
struct rule_clipping {
  std::vector<double> p; // x, y per position
  std::vector<int> id;
  std::vector<double> d;     // unit edge directions
  std::vector<char> stopped; // blocked flags, as of each vertex's last refresh
  double longest = -1;

  int n() const { return static_cast<int>(id.size()); }
  int at(int k) const { return (k % n() + n()) % n(); }
  double cross(const double *a, const double *b) const { return a[0] * b[1] - a[1] * b[0]; }
  void unit(double x, double y, double *out) const {
    const double l = std::sqrt(x * x + y * y);
    out[0] = l > 0 ? x / l : 0.0, out[1] = l > 0 ? y / l : 0.0;
  }
  double turn(int k) const {
    const double t = cross(&d[2 * at(k - 1)], &d[2 * k]);
    return t > 1e-4 ? t : 0;
  }
  // The length and unit direction of k's cut; the longest cut grows.
  double cut(int k, double *c) {
    const double dx = p[2 * at(k + 1)] - p[2 * at(k - 1)],
                 dy = p[2 * at(k + 1) + 1] - p[2 * at(k - 1) + 1];
    const double l = std::sqrt(dx * dx + dy * dy);
    c[0] = l > 0 ? dx / l : 0.0, c[1] = l > 0 ? dy / l : 0.0;
    longest = std::max(longest, l);
    return l;
  }
  bool blocked(int k, const double *c, double len) const {
    const double *o = &p[2 * at(k - 1)];
    const int ends[2] = {id[at(k - 1)], id[at(k + 1)]};
    for (int i = 0; i < n(); ++i) {
      if (i == at(k - 2) || i == at(k - 1) || i == k || i == at(k + 1)) continue;
      const int j = at(i + 1);
      const double qa[2] = {p[2 * i] - o[0], p[2 * i + 1] - o[1]};
      const double qb[2] = {p[2 * j] - o[0], p[2 * j + 1] - o[1]};
      double s1 = cross(qa, c), s2 = cross(qb, c);
      const double sq1 = s1 * s1, sq2 = s2 * s2;
      if (sq1 < 1e-18) s1 = 0;
      if (sq2 < 1e-18) s2 = 0;
      const bool shares =
          id[i] == ends[0] || id[i] == ends[1] || id[j] == ends[0] || id[j] == ends[1];
      if (!(s1 * s2 <= 0) || !((sq1 >= 1e-10 && sq2 >= 1e-10) || !shares)) continue;
      const double a1 = qa[0] * c[0] + qa[1] * c[1], a2 = qb[0] * c[0] + qb[1] * c[1];
      if (std::fabs(s2 - s1) >= 1e-6) {
        const double x = a1 - (a2 - a1) * s1 / (s2 - s1);
        if (x >= 0 && x <= len) return true;
      } else if ((a1 >= 0 || a2 >= 0) && (a1 <= len || a2 <= len)) {
        return true;
      }
    }
    return false;
  }
  void refresh(int k) {
    double c[2];
    stopped[k] = turn(k) > 0 && blocked(k, c, cut(k, c));
  }
  bool clears_neighbours(int k) const {
    const int nx = at(k + 1), pv = at(k - 1);
    double w[2];
    unit(p[2 * pv] - p[2 * nx], p[2 * pv + 1] - p[2 * nx + 1], w);
    if (turn(nx) > 0 && !(cross(w, &d[2 * nx]) < -1e-4 || id[pv] == id[at(k + 2)])) return false;
    if (turn(pv) > 0 && !(cross(w, &d[2 * at(k - 2)]) > 1e-4 || id[nx] == id[at(k - 2)]))
      return false;
    return true;
  }
  bool run(std::vector<std::vector<int>> &out) {
    d.assign(2 * id.size(), 0);
    for (int k = 0; k < n(); ++k)
      unit(p[2 * at(k + 1)] - p[2 * k], p[2 * at(k + 1) + 1] - p[2 * k + 1], &d[2 * k]);
    stopped.assign(id.size(), 0);
    for (int k = 0; k < n(); ++k) refresh(k);
    double c[2];
    while (n() > 4) {
      // A cut as its last refresh left it is its cut now: a refresh follows
      // every change of its neighbours. Its flag is as of then.
      int chosen = -1;
      double bound = 2 * longest;
      for (int k = 0; k < n(); ++k) {
        if (!(turn(k) > 0)) continue;
        const double saved = longest, l = cut(k, c);
        longest = saved;
        if (l < bound && !stopped[k] && clears_neighbours(k)) chosen = k, bound = l;
      }
      if (chosen < 0) return false;
      const int k = chosen;
      out.push_back({id[at(k - 1)], id[k], id[at(k + 1)]});
      cut(k, c);
      d[2 * at(k - 1)] = c[0], d[2 * at(k - 1) + 1] = c[1];
      p.erase(p.begin() + 2 * k, p.begin() + 2 * k + 2);
      d.erase(d.begin() + 2 * k, d.begin() + 2 * k + 2);
      id.erase(id.begin() + k);
      stopped.erase(stopped.begin() + k);
      for (int r : {at(k - 1), at(k)}) refresh(r);
    }
    if (n() == 4) {
      gco_fsol_poly two[2];
      int room[2][4], count = 0;
      for (int i = 0; i < 2; ++i) two[i].loops = room[i];
      split_quadrilateral(two, &count, 4, id.data(), d.data());
      for (int i = 0; i < count; ++i) out.push_back({room[i][1], room[i][2], room[i][3]});
    }
    return true;
  }
};

// Simple counter-clockwise polygons that leave many cuts blocked: random
// points joined in random order and untangled (each pair of crossing edges
// swapped for the pair that does not cross, until none crosses), whose
// corners poke into the ears of others; and histograms on whole numbers,
// whose cuts run exactly through other corners and along edges and whose
// tops hold straight runs.
bool edges_cross(const double *a, const double *b, const double *c, const double *d) {
  auto side = [](const double *o, const double *p, const double *q) {
    return (p[0] - o[0]) * (q[1] - o[1]) - (p[1] - o[1]) * (q[0] - o[0]);
  };
  return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

std::vector<double> untangled_polygon(std::mt19937 &random, int n) {
  std::uniform_real_distribution<double> coord(-4, 4);
  std::vector<std::vector<double>> q(n);
  for (auto &v : q) v = {coord(random), coord(random)};
  for (bool crossed = true; crossed;) {
    crossed = false;
    for (int i = 0; i < n; ++i)
      for (int j = i + 2; j < n; ++j)
        if ((j + 1) % n != i &&
            edges_cross(q[i].data(), q[i + 1].data(), q[j].data(), q[(j + 1) % n].data())) {
          std::reverse(q.begin() + i + 1, q.begin() + j + 1);
          crossed = true;
        }
  }
  double twice = 0;
  for (int k = 0; k < n; ++k) twice += q[k][0] * q[(k + 1) % n][1] - q[(k + 1) % n][0] * q[k][1];
  if (twice < 0) std::reverse(q.begin(), q.end());
  std::vector<double> p;
  for (const auto &v : q) p.insert(p.end(), v.begin(), v.end());
  return p;
}

// An untangled polygon with pairs of corners swapped (two unless told):
// edges that cross, so that clipping an ear can free or block the cut of a
// corner beyond it.
std::vector<double> tangled_polygon(std::mt19937 &random, int n, int pairs = 2) {
  std::vector<double> p = untangled_polygon(random, n);
  std::uniform_int_distribution<int> corner(0, n - 1);
  for (int swaps = 0; swaps < pairs; ++swaps) {
    const int i = corner(random), j = corner(random);
    std::swap(p[2 * i], p[2 * j]), std::swap(p[2 * i + 1], p[2 * j + 1]);
  }
  return p;
}

std::vector<double> histogram_polygon(std::mt19937 &random, int columns) {
  std::uniform_int_distribution<int> height(1, 6);
  std::vector<double> p = {0, 0, double(columns), 0};
  for (int x = columns; x > 0; --x) {
    const double h = height(random);
    if (x == columns || p.back() != h) p.insert(p.end(), {double(x), h});
    p.insert(p.end(), {double(x - 1), h}); // level with the last: a straight run
  }
  return p;
}

// The triangles of a polygon given as bare points and their ids; a leading
// entry {-1} when the call failed.
std::vector<std::vector<int>> triangles_with_ids(std::vector<double> p, std::vector<int> ids) {
  const int n = static_cast<int>(p.size() / 2);
  for (int k = 0; k < 2; ++k) p.insert(p.end(), {p[2 * k], p[2 * k + 1]}), ids.push_back(ids[k]);
  ids.push_back(ids[0]);
  std::vector<gco_fsol_poly> out(n);
  std::vector<std::vector<int>> room(n, std::vector<int>(4));
  for (int i = 0; i < n; ++i) out[i].loops = room[i].data();
  int count = 0;
  std::vector<std::vector<int>> got;
  if (triangulate_polygon(out.data(), &count, n, p.data(), ids.data()) != 0) got.push_back({-1});
  for (int i = 0; i < count; ++i) got.push_back({room[i][1], room[i][2], room[i][3]});
  return got;
}

// The same for ids first_id up.
std::vector<std::vector<int>> triangles_of(std::vector<double> p, int first_id = 0) {
  std::vector<int> ids(p.size() / 2);
  for (size_t k = 0; k < ids.size(); ++k) ids[k] = first_id + static_cast<int>(k);
  return triangles_with_ids(std::move(p), std::move(ids));
}

// What a strip of 187 holes (see LongStripsOfHolesAreCoveredWhole) had left
// when no ear was found: wedges from the strip's first corners to two holes
// far along it. Its ears at (955, 15) and (925, 5) are sound, but each would
// leave its neighbour turning by 5.7e-5; the others are blocked or spikes,
// and the mesh library's clipping finds no way through either. The call
// still splits it into 6 triangles that cover it.
TEST(TriangulatePolygon, WedgesTurningBelowTheToleranceAreSplitWhole) {
  const loop2d rest = {{0, 0},  {945, 5},  {945, 15}, {955, 15},
                       {0, 20}, {935, 15}, {935, 5},  {925, 5}};
  // In the units of the strip's diagonal, as the solid's polygon is mapped.
  const double u[2] = {3740, 20}, uu = u[0] * u[0] + u[1] * u[1];
  std::vector<double> p;
  for (const auto &q : rest)
    p.insert(p.end(), {(u[0] * q[0] + u[1] * q[1]) / uu, (u[0] * q[1] - u[1] * q[0]) / uu});
  const std::vector<std::vector<int>> got = triangles_of(p);
  ASSERT_EQ(got.size(), 6u);
  double total = 0;
  for (const std::vector<int> &t : got) {
    ASSERT_NE(t[0], -1);
    const auto &a = rest[t[0]], &b = rest[t[1]], &c = rest[t[2]];
    const double area = ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
    EXPECT_GE(area, 0);
    total += area;
  }
  EXPECT_NEAR(total, shoelace(rest), 1e-9 * shoelace(rest));
}

// A sequence that lists a vertex again right after itself (at its start, in
// the middle, in runs, its last entry the first vertex again) gives the
// triangles of the sequence without the repeats, on a small polygon and on
// one long enough for the points to decide its cuts.
TEST(TriangulatePolygon, EntriesRepeatingTheVertexBeforeThemAreDropped) {
  const std::vector<double> small = {0, 0, 4, 0, 4, 3, 2, 1, 0, 3, -1, 1};
  const std::vector<double> star = tri_bench::make_shape("star", 100).outer;
  // Per case: the positions listed again (each once more, right after
  // itself; -1 for the first vertex again at the end).
  const std::vector<std::vector<int>> cases = {{0},  {0, 0},  {3},           {3, 3, 3},
                                               {-1}, {0, -1}, {1, 2, 5, -1}, {5}};
  for (const std::vector<double> *p : {&small, &star}) {
    const int n = static_cast<int>(p->size() / 2);
    const std::vector<std::vector<int>> want = triangles_of(*p, 10);
    ASSERT_FALSE(want.empty());
    ASSERT_NE(want[0][0], -1);
    for (const std::vector<int> &again : cases) {
      std::vector<double> q;
      std::vector<int> ids;
      auto put = [&](int vertex, long times) {
        for (long t = 0; t < times; ++t)
          q.insert(q.end(), {(*p)[2 * vertex], (*p)[2 * vertex + 1]}), ids.push_back(10 + vertex);
      };
      for (int k = 0; k < n; ++k) put(k, 1 + std::count(again.begin(), again.end(), k));
      put(0, std::count(again.begin(), again.end(), -1));
      EXPECT_EQ(triangles_with_ids(q, ids), want) << n << " vertices, case of " << again.size();
    }
  }
}

// The clipping as built (queued cuts, flags worked out only when needed and
// against the edges as they stood when the cut was made) gives exactly the
// triangles of the rule read step by step, on a polygon small enough for the
// queue's exact order; false when the rule finds no ear (a tangle may leave
// none: the recovery that follows is tested elsewhere).
// The rule's triangles of a polygon with ids 1000 up, as far as it finds
// ears; false when it stops short.
bool rule_triangles(const std::vector<double> &p, std::vector<std::vector<int>> &want) {
  const int n = static_cast<int>(p.size() / 2);
  rule_clipping rule;
  rule.p = p;
  for (int k = 0; k < n; ++k) rule.id.push_back(1000 + k);
  return rule.run(want);
}

bool clipped_as_the_rule_says(std::vector<double> p, const std::string &name) {
  EXPECT_LE(p.size() / 2, 64u) << name;
  std::vector<std::vector<int>> want;
  if (!rule_triangles(p, want)) return false;
  EXPECT_EQ(triangles_of(p, 1000), want) << name; // a failed call leads with {-1}
  return true;
}

TEST(TriangulatePolygon, ClippingTakesTheEarsTheRuleTakes) {
  std::mt19937 random(77);
  for (int trial = 0; trial < 600; ++trial) {
    const int size = 6 + trial % 26;
    std::vector<double> p = trial % 3 == 0   ? histogram_polygon(random, size)
                            : trial % 3 == 1 ? untangled_polygon(random, 2 * size)
                                             : tangled_polygon(random, 2 * size);
    const bool done = clipped_as_the_rule_says(p, "trial " + std::to_string(trial));
    EXPECT_TRUE(done || trial % 3 == 2) << "trial " << trial;
  }
}

// Polygons of 64 corners, the fewest whose ears the point grid decides and
// the most whose cuts the queue takes in exact order, take the rule's ears.
// Many of them still have first flags waiting when half the corners are gone
// and the grid's live entries are moved together, so the hand-over to the
// entries as loaded runs; whether those flags then read the loaded entries
// or the moved ones, no trial tells (see below).
TEST(TriangulatePolygon, ClippingByThePointGridTakesTheEarsTheRuleTakes) {
  std::mt19937 random(101);
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<double> p =
        trial % 2 ? untangled_polygon(random, 64) : tangled_polygon(random, 64, 4);
    const bool done = clipped_as_the_rule_says(p, "trial " + std::to_string(trial));
    EXPECT_TRUE(done || trial % 2 == 0) << "trial " << trial;
  }
}

// A star of 64 corners between radii 9 and 10 whose edge from corner 24
// (counting from 0) crosses the edges from corners 21 and 22, kept from a
// larger star while it still showed the fault below: a corner clipped early
// lies inside the triangle of an ear refreshed later, and the rule, which no
// longer has it, takes that ear at its turn (the 34th). Counting the grid's
// gone entries as points there sends the ear to the edge tree and changes
// the order from there on.
// Not reached here, nor by any polygon tried: a first flag settled after the
// entries were moved, whose scan would meet a gone point. In a simple polygon
// the corner of a notch nearest such an ear turns right and so cannot be gone
// while the ear's neighbours stay; only a crossing outline could get there.
TEST(TriangulatePolygon, CornersGoneFromTheGridLeaveTheEarsTheRuleTakes) {
  const std::vector<double> p = {
      9.522,  -2.513, 9.38,   -2.321, 9.824,  -1.485, 9.767,  -1.355, 9.558,  -0.684, 9.803,
      -0.606, 9.397,  -0.456, 9.253,  -0.151, 9.395,  -0.135, 9.418,  -0.048, 9.069,  0.099,
      9.002,  1.39,   9.212,  2.542,  8.887,  2.549,  9.396,  3.264,  8.543,  3.287,  8.61,
      3.731,  8.421,  3.807,  8.434,  4.38,   7.815,  5.012,  7.894,  5.158,  8.084,  5.567,
      5.503,  7.764,  7.416,  5.853,  6.774,  6.295,  6.692,  6.909,  6.247,  7.263,  6.124,
      7.491,  8.052,  5.746,  5.667,  8.166,  4.636,  8.257,  3.938,  8.552,  3.735,  8.441,
      3.699,  9.24,   0.534,  9.068,  0.378,  9.785,  -0.018, 9.681,  -0.076, 9.148,  -0.506,
      9.328,  -2.106, 8.807,  -2.27,  9.184,  -2.796, 9.3,    -2.747, 8.973,  -2.927, 9.243,
      -4.869, 8.354,  -6.153, 6.998,  -5.985, 6.805,  -6.512, 6.873,  -6.841, 6.621,  -7.065,
      6.625,  -7.135, 6.075,  -7.62,  6.245,  -7.579, 6.191,  -7.919, 5.182,  -8.221, 3.688,
      -8.481, 3.601,  -9.079, 3.341,  -9.425, 2.918,  -9.445, 2.667,  -9.663, 2.554,  -9.295,
      2.122,  -9.179, 1.911,  -9.194, 1.22,   -9.882, 1.12};
  EXPECT_TRUE(clipped_as_the_rule_says(p, "crossing star"));
}

// Stars of uneven spikes, upright or leaning, between notches on one circle:
// once the spikes are clipped, what is left turns left at every corner and
// is clipped as a convex polygon, its waiting cuts settled clear and its cuts
// no longer searched (every trial comes to that, with cuts waiting); the
// triangles are still the rule's.
TEST(TriangulatePolygon, ClippingIntoAConvexRestTakesTheEarsTheRuleTakes) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 300; ++trial) {
    const int spikes = 12 + trial % 20;
    const double lean = trial % 2 ? 1.5 : 0.2;
    std::vector<double> p;
    for (int i = 0; i < 2 * spikes; ++i) {
      const double angle = 2 * M_PI * (i + 0.6 * unit(random)) / (2 * spikes);
      const double radius = i % 2 ? 0.6 : 0.7 + 4 * unit(random);
      const double bend = i % 2 == 0 ? lean * M_PI * (unit(random) - 0.5) / spikes : 0;
      p.push_back(radius * std::cos(angle + bend)), p.push_back(radius * std::sin(angle + bend));
    }
    EXPECT_TRUE(clipped_as_the_rule_says(p, "trial " + std::to_string(trial))) << trial;
  }
}

// Whether no point of p lies within 1e-3 of (x, y): the rule knows no
// merged points.
bool clear_of_points(const std::vector<double> &p, double x, double y) {
  for (size_t k = 0; k < p.size() / 2; ++k)
    if (std::hypot(p[2 * k] - x, p[2 * k + 1] - y) < 1e-3) return false;
  return true;
}

// The call takes the rule's ears: all of them, or, where the rule runs out
// of ears, those it takes up to there (after it, the call's recovery has its
// say).
void expect_rules_ears(const std::vector<double> &p, const std::string &name) {
  std::vector<std::vector<int>> want;
  const bool whole = rule_triangles(p, want);
  std::vector<std::vector<int>> got = triangles_of(p, 1000);
  if (!whole) {
    if (!got.empty() && got[0] == std::vector<int>{-1}) got.erase(got.begin());
    got.resize(std::min(got.size(), want.size()));
  }
  EXPECT_EQ(got, want) << name;
}

// Small polygons whose every corner turns left: once round (convex, at
// uneven angles and radii, a corner or two nearly straight) or twice and
// more (star polygons such as the heptagram, whose cuts cross edges, which
// a polygon counted as convex would never test). Both take the rule's ears,
// up to where the rule runs out of them on the stars.
TEST(TriangulatePolygon, PolygonsTurningLeftEverywhereTakeTheRulesEars) {
  std::mt19937 random(31);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 240; ++trial) {
    const int size = 5 + trial % 60;
    int step = 1 + trial % 3; // the star {size / step} winds step times
    while (std::gcd(step, size) != 1) ++step;
    const int winds = 2 * step < size ? step : 1;
    if (winds == 1) step = 1;
    std::vector<double> p;
    for (int i = 0; i < size; ++i) {
      const double angle = 2 * M_PI * (step * i + (winds == 1 ? 0.6 * unit(random) : 0)) / size;
      const double radius = winds == 1 && trial % 4 == 0 ? 1 : 1 + 0.05 * unit(random);
      p.push_back(radius * std::cos(angle)), p.push_back(radius * std::sin(angle));
    }
    if (winds == 1 && trial % 5 == 0) { // a corner straight but for rounding
      p[2] = (p[0] + p[4]) / 2 + 1e-9, p[3] = (p[1] + p[5]) / 2;
    }
    expect_rules_ears(p, "trial " + std::to_string(trial));
  }
}

// Polygons crossed over and over, on which the rule mostly runs out of ears
// part of the way: up to there the call takes the rule's ears (after it, its
// recovery has its say). The crossing edges that a clipped ear takes away
// are often the ones that blocked cuts whose search still waits.
TEST(TriangulatePolygon, TangledPolygonsTakeTheRulesEarsAsFarAsItGoes) {
  std::mt19937 random(91);
  for (int trial = 0; trial < 1500; ++trial) {
    const std::vector<double> p = tangled_polygon(random, 10 + trial % 50, 1 + trial % 8);
    std::vector<std::vector<int>> want;
    rule_triangles(p, want);
    std::vector<std::vector<int>> got = triangles_of(p, 1000);
    if (!got.empty() && got[0] == std::vector<int>{-1}) got.erase(got.begin());
    got.resize(std::min(got.size(), want.size()));
    EXPECT_EQ(got, want) << "trial " << trial;
  }
}

// Corners moved onto, or just beside, an edge or a cut they are not on (by
// nothing, by the rounding of the crossing test, by its tolerances and beyond
// them, either side), on simple polygons and on ones that then cross: the
// cuts decided by the points near them, and the ones they hand to the edge
// tree (corners near an edge, crossings), take the rule's ears.
TEST(TriangulatePolygon, CornersOnAndBesideEdgesTakeTheRulesEars) {
  std::mt19937 random(123);
  const double offsets[] = {0, 1e-12, 1e-9, 4e-7, 1e-6, 2.5e-6, 1e-5};
  for (int trial = 0; trial < 1000; ++trial) {
    // 64 corners: as many as the points decide at least, and as the queue
    // keeps in the rule's exact order at most.
    std::vector<double> p =
        trial % 2 ? untangled_polygon(random, 64) : histogram_polygon(random, 31);
    // A histogram is filled up with points along its foot.
    for (int k = static_cast<int>(p.size() / 2), j = 1; k < 64; ++k, ++j)
      p.insert(p.begin() + 2 * j, {31.0 * j / 64, 0.0});
    const int m = static_cast<int>(p.size() / 2);
    std::uniform_int_distribution<int> corner(0, m - 1);
    std::uniform_real_distribution<double> along(0, 1);
    for (int moved = 0; moved < 1 + trial % 3; ++moved) {
      // Beside the edge from e to f, or beside the cut of the corner after e.
      const int v = corner(random), e = corner(random), f = (e + 1 + trial % 4 / 2) % m;
      if (v == e || v == f || v == (e + 1) % m) continue;
      const double *a = &p[2 * e], *b = &p[2 * f];
      const double t = trial % 5 == 0 ? 0.5 : along(random), dx = b[0] - a[0], dy = b[1] - a[1];
      const double len = std::hypot(dx, dy);
      const double off = offsets[(trial + moved) % 7] * (moved % 2 ? -1 : 1);
      const double x = a[0] + t * dx - off * dy / len, y = a[1] + t * dy + off * dx / len;
      if (clear_of_points(p, x, y)) p[2 * v] = x, p[2 * v + 1] = y;
    }
    expect_rules_ears(p, "trial " + std::to_string(trial));
  }
}

// A corner moved onto, or just beside, the edge that leaves its next corner,
// or the edge that arrives at its previous one (a needle folded back along
// a neighbouring edge), either side, within the test's margin and beyond:
// pairs of edges that share a corner come near each other, which the search
// for near edges passes over; the cuts still take the rule's ears.
TEST(TriangulatePolygon, NeedlesAlongANeighbouringEdgeTakeTheRulesEars) {
  std::mt19937 random(321);
  const double offsets[] = {0, 1e-9, 1e-6, 2.5e-6, 1e-5};
  for (int trial = 0; trial < 400; ++trial) {
    // 64 corners, as in the test above: the points decide, the queue keeps
    // the rule's exact order.
    std::vector<double> p = untangled_polygon(random, 64);
    const int m = static_cast<int>(p.size() / 2);
    const int e = std::uniform_int_distribution<int>(0, m - 1)(random), f = (e + 1) % m;
    const int v = trial % 2 ? (e + m - 1) % m : (f + 1) % m; // the corner before e or after f
    const double *a = &p[2 * e], *b = &p[2 * f];
    const double t = std::uniform_real_distribution<double>(0.1, 0.9)(random);
    const double dx = b[0] - a[0], dy = b[1] - a[1], len = std::hypot(dx, dy);
    const double off = offsets[trial / 2 % 5] * (trial / 10 % 2 ? -1 : 1);
    const double x = a[0] + t * dx - off * dy / len, y = a[1] + t * dy + off * dx / len;
    if (!clear_of_points(p, x, y)) continue;
    p[2 * v] = x, p[2 * v + 1] = y;
    expect_rules_ears(p, "trial " + std::to_string(trial));
  }
}

// The benchmark's random simple polygons (untangled by 2-opt passes that look
// only at the cells of the edges the last pass made): no two edges cross, and
// the clipping cuts them into n - 2 triangles that run the polygon's way and
// cover its area, with the float tree over thousands of edges.
TEST(TriangulatePolygon, BenchmarksRandomSimplePolygons) {
  for (int n : {60, 700, 2500})
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("n " + std::to_string(n) + " seed " + std::to_string(seed));
      const std::vector<double> p = tri_bench::random_simple(n, seed);
      ASSERT_EQ(p.size(), 2u * n);
      auto at = [&p, n](int k) { return &p[2 * (k % n)]; };
      int crossings = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i + 2; j < n; ++j)
          crossings += (j + 1) % n != i && edges_cross(at(i), at(i + 1), at(j), at(j + 1));
      EXPECT_EQ(crossings, 0);
      const double want = tri_bench::area(p);
      EXPECT_GT(want, 0);
      const std::vector<std::vector<int>> got = triangles_of(p);
      ASSERT_EQ(got.size(), static_cast<size_t>(n - 2));
      double sum = 0;
      int backwards = 0;
      for (const std::vector<int> &t : got) {
        const double *a = at(t[0]), *b = at(t[1]), *c = at(t[2]);
        const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        backwards += twice < 0;
        sum += twice / 2;
      }
      EXPECT_EQ(backwards, 0);
      EXPECT_NEAR(sum, want, 1e-9 * want);
    }
}

// Large benchmark outlines whose ears the points near them decide: small
// triangles over a few cells, wide ones over bands of cells (the snowflake's
// late ears), and ears whose search runs out of cells and points and goes to
// the edge tree. Every triangle runs the polygon's way and holds no other
// corner of it, and together they cover its area.
TEST(TriangulatePolygon, LargeOutlinesGiveEarsWithoutCornersInside) {
  for (const char *kind : {"snowflake", "spiral", "random", "hilbert", "star"}) {
    SCOPED_TRACE(kind);
    const std::vector<double> p = tri_bench::make_shape(kind, 3000).outer;
    const int n = static_cast<int>(p.size() / 2);
    const std::vector<std::vector<int>> got = triangles_of(p);
    ASSERT_EQ(got.size(), static_cast<size_t>(n - 2));
    // The corners by x, so that a triangle looks only at those within its
    // own x range.
    std::vector<int> by_x(n);
    for (int k = 0; k < n; ++k) by_x[k] = k;
    std::sort(by_x.begin(), by_x.end(), [&p](int i, int j) { return p[2 * i] < p[2 * j]; });
    auto orient = [](const double *a, const double *b, const double *c) {
      return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    };
    double sum = 0;
    int backwards = 0, holding = 0;
    for (const std::vector<int> &t : got) {
      const double *a = &p[2 * t[0]], *b = &p[2 * t[1]], *c = &p[2 * t[2]];
      backwards += orient(a, b, c) <= 0;
      sum += orient(a, b, c) / 2;
      const double lo = std::min({a[0], b[0], c[0]}), hi = std::max({a[0], b[0], c[0]});
      auto from = std::lower_bound(by_x.begin(), by_x.end(), lo,
                                   [&p](int k, double x) { return p[2 * k] < x; });
      for (auto it = from; it != by_x.end() && p[2 * *it] <= hi; ++it) {
        const double *v = &p[2 * *it];
        holding += orient(a, b, v) > 0 && orient(b, c, v) > 0 && orient(c, a, v) > 0;
      }
    }
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(holding, 0);
    EXPECT_NEAR(sum, tri_bench::area(p), 1e-9 * tri_bench::area(p));
  }
}

// Tangles where clipping one ear frees the cut of a corner beyond it, whose
// flag is still the one of its last refresh (that of the first check, in the
// first; one of a refresh that waits for its search, in the second): the
// corner stays blocked until it is refreshed again.
TEST(TriangulatePolygon, BlockedFlagsHoldUntilTheCornerIsRefreshed) {
  const std::vector<std::vector<double>> tangles = {
      {-3.446457, 1.454189, 1.674605,  2.170047,  1.200518, 3.654619,  -3.892906, 2.913641,
       -3.984445, 0.434552, -0.464725, -2.03377,  2.558795, -3.513542, 0.292349,  -1.32453,
       -2.625889, 0.392196, 3.318023,  -2.172088, -3.03521, 2.131668,  -0.102309, 2.183932},
      {1.33967,   -1.88107,  -0.734936, 0.013429,  0.358742,  -2.99449,  -1.412827, 0.774421,
       -1.386201, 1.463112,  -2.29999,  1.937808,  -3.129835, 2.539205,  -3.202435, 3.923362,
       -3.580417, 0.30608,   -3.906522, -1.59238,  -3.213053, -2.75825,  -3.631528, -3.801221,
       -0.92724,  -2.898758, -2.753231, -2.240111, -3.193727, -1.99802,  -3.252673, -0.236837,
       -3.094182, -0.355613, -2.464055, -0.980497, -1.550842, 0.262964,  -1.358107, -2.590251,
       0.351732,  -3.14452,  -2.587443, -3.760585, 2.712838,  -3.329264, 2.045285,  -2.963127,
       2.990007,  -2.613786, 3.426273,  -2.468142, 3.093221,  -1.325902, 3.565918,  -2.34073,
       3.236731,  0.249206,  3.106196,  0.298803,  2.043867,  0.56209,   1.07067,   0.940207,
       -0.511629, 1.427275,  -0.786184, 1.16385,   -0.453079, 1.79746,   -0.670435, 2.52382,
       -0.654295, 3.352859,  1.372423,  1.901956,  0.515273,  1.2862,    2.615601,  0.828094,
       3.163929,  1.362708,  -0.321466, 3.715032,  -0.51978,  3.762927,  -0.891587, 3.799042,
       -1.401402, 3.072393,  -1.270373, 3.076312,  -1.476902, 2.574391,  -2.203588, 1.240649,
       -0.734076, 0.377189,  0.010403,  -0.143038, 0.352219,  -0.381216, 1.685717,  -1.537455}};
  for (size_t t = 0; t < tangles.size(); ++t)
    EXPECT_TRUE(clipped_as_the_rule_says(tangles[t], "tangle " + std::to_string(t)));
}

// The working data that one polygon leaves for the next (kept per thread)
// carries nothing over: each polygon, met after larger and smaller ones of
// every path (clipping with the float tree, a tangle that falls back to
// spike removal and the scaled clipping, a convex polygon clipped in rounds,
// a small convex one clipped by the queue alone, a small comb, one too far
// out for the float tree, a hole bridged), gets the triangles it gets on a
// thread of its own.
TEST(TriangulatePolygon, TrianglesDoNotDependOnThePolygonsBefore) {
  std::mt19937 random(5);
  std::vector<std::vector<double>> polygons = {
      histogram_polygon(random, 3000), tangled_polygon(random, 40), untangled_polygon(random, 60),
      histogram_polygon(random, 700)};
  std::vector<double> round, octagon;
  for (int k = 0; k < 5000; ++k)
    round.insert(round.end(), {std::cos(2 * M_PI * k / 5000), std::sin(2 * M_PI * k / 5000)});
  for (int k = 0; k < 8; ++k)
    octagon.insert(octagon.end(), {std::cos(2 * M_PI * k / 8), 0.5 * std::sin(2 * M_PI * k / 8)});
  std::vector<double> far = histogram_polygon(random, 30);
  for (double &v : far) v = v * 1e14 + 3e17; // beyond the float tree's reach
  polygons.insert(polygons.end(), {round, octagon, histogram_polygon(random, 3), far});
  std::vector<std::vector<std::vector<int>>> alone(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i)
    std::thread([&, i] { alone[i] = triangles_of(polygons[i]); }).join();
  for (size_t i : {0, 1, 4, 2, 5, 0, 3, 7, 1, 6, 5, 4, 0, 2, 6, 7, 3, 5}) {
    SCOPED_TRACE("polygon " + std::to_string(i));
    EXPECT_EQ(triangles_of(polygons[i]), alone[i]);
  }
  // Holed plates, whose bridging keeps its lists per thread too: one hole,
  // grids of square holes whose bridging files the sequence in cells (98
  // and 32 holes), and a few holes, walked in full.
  auto pairs = [](const tri_bench::loop &l) {
    loop2d out;
    for (size_t k = 0; k < l.size(); k += 2) out.push_back({l[k], l[k + 1]});
    return out;
  };
  std::vector<std::vector<loop2d>> plates = {
      {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{3, 3}, {3, 7}, {7, 7}, {7, 3}}}};
  for (int n : {1000, 300, 100}) {
    const tri_bench::shape grid = tri_bench::make_shape("holes", n);
    plates.push_back({pairs(grid.outer)});
    for (const tri_bench::loop &l : grid.holes) plates.back().push_back(pairs(l));
  }
  // Every other plate with its vertices numbered from the last: ids that a
  // plate before left behind are then not the plate's own by chance.
  auto holed_triangles = [&](const std::vector<loop2d> &plate, bool from_last) {
    std::vector<std::vector<int>> into;
    gco_fsol *fsol = planar_solid(plate);
    const int n = fsol->nverts;
    for (int k = 0; from_last && k < n / 2; ++k)
      std::swap_ranges(fsol->verts + 3 * k, fsol->verts + 3 * k + 3, fsol->verts + 3 * (n - 1 - k));
    for (int *id = fsol->polys[0].loops, l = 0; from_last && l < fsol->polys[0].nloops; ++l) {
      for (int k = 1; k <= id[0]; ++k) id[k] = n - 1 - id[k];
      id += id[0] + 1;
    }
    EXPECT_EQ(triangulate_fsol_polygons(fsol), 0);
    for (int i = 0; i < fsol->npolys; ++i) into.push_back(triangle(fsol, i));
    free_solid(fsol);
    return into;
  };
  std::vector<std::vector<std::vector<int>>> plate_alone(plates.size());
  for (size_t i = 0; i < plates.size(); ++i)
    std::thread([&, i] { plate_alone[i] = holed_triangles(plates[i], i % 2 == 0); }).join();
  EXPECT_EQ(plate_alone[0].size(), 8u);
  for (size_t i : {1, 0, 3, 1, 2, 0, 2, 3, 1}) {
    SCOPED_TRACE("plate " + std::to_string(i));
    EXPECT_EQ(holed_triangles(plates[i], i % 2 == 0), plate_alone[i]);
  }
}

// Whether the triangles of p (ids 0 up) cover it whole: each turns
// counter-clockwise on p's own points and together they have its area. The
// areas are taken about p's first point, as a small polygon far from the
// origin has no area left in its coordinates' products.
void expect_covered_whole(const std::vector<double> &p, const std::vector<std::vector<int>> &got,
                          const std::string &name) {
  ASSERT_FALSE(got.empty()) << name;
  ASSERT_NE(got[0][0], -1) << name << ": the call failed";
  const int n = static_cast<int>(p.size() / 2);
  loop2d moved;
  for (int k = 0; k < n; ++k) moved.push_back({p[2 * k] - p[0], p[2 * k + 1] - p[1]});
  double sum = 0;
  for (const std::vector<int> &t : got) {
    for (int id : t) ASSERT_TRUE(id >= 0 && id < n) << name;
    const double area = shoelace({moved[t[0]], moved[t[1]], moved[t[2]]});
    EXPECT_GT(area, 0) << name;
    sum += area;
  }
  EXPECT_NEAR(sum, shoelace(moved), 1e-9 * shoelace(moved)) << name;
}

// Simple polygons a few millionths across or less, far from the origin (the
// ring of a thousandth of its size's wave, of the bench's shapes a star, a
// corridor and a random one), as the facetter may hand them over: the fixed
// tolerances of the ear test find no ear on them, so the rest goes to the
// scaled clipping, which must see the polygon's own area and corners, not
// what the products of coordinates near 1e6 have left of them.
TEST(TriangulatePolygon, ATinyPolygonFarFromTheOriginIsCoveredWhole) {
  std::vector<double> ring;
  for (int i = 0; i < 1000; ++i) {
    const double a = 2 * M_PI * i / 1000, r = 1e-7 * (0.9 + 0.01 * ((7 * i) % 10));
    ring.insert(ring.end(), {r * std::cos(a), r * std::sin(a)});
  }
  struct placed {
    std::string kind;
    int n;
    double size, x, y;
  };
  const std::vector<placed> cases = {
      {"ring", 1000, 2e-7, 1e6, -3e5},   {"ring", 1000, 2e-7, 1e5, -3e4},
      {"ring", 1000, 2e-7, 0, 0},        {"star", 1000, 1e-6, 1e6, -3e5},
      {"hilbert", 100, 1e-5, 1e5, -3e4}, {"random", 100, 1e-7, 1e3, -3e2}};
  for (const placed &c : cases) {
    const std::vector<double> shape =
        c.kind == "ring" ? ring : tri_bench::make_shape(c.kind, c.n).outer;
    const double native = c.kind == "ring" ? 2e-7 : 200;
    std::vector<double> p(shape.size());
    for (size_t k = 0; k < p.size(); k += 2) {
      p[k] = c.x + shape[k] * (c.size / native);
      p[k + 1] = c.y + shape[k + 1] * (c.size / native);
    }
    expect_covered_whole(p, triangles_of(p), c.kind + " at " + std::to_string(c.x));
  }
}

// The Koch snowflake of 768 vertices 1e-4 across: its cells are narrower
// than the edges' margin, so each level edge reaches two rows of cells. It
// was placed by its slope, a division by zero, in no cell at all, and its
// count of cells came out negative (here the first edges', so the arrays
// were grown by that: the program stopped).
TEST(TriangulatePolygon, LevelEdgesReachingTwoRowsOfCellsAreCoveredWhole) {
  const std::vector<double> flake = tri_bench::make_shape("snowflake", 1000).outer;
  ASSERT_EQ(flake.size(), 2u * 768);
  for (double x : {0.0, 1e3}) {
    std::vector<double> p(flake.size());
    for (size_t k = 0; k < p.size(); k += 2)
      p[k] = x + flake[k] * 5e-7, p[k + 1] = flake[k + 1] * 5e-7;
    expect_covered_whole(p, triangles_of(p), "at " + std::to_string(x));
  }
}

// A star of 1,024 points with one spike into its middle whose first edge
// rises by nothing or by a denormal: filed in the edge cells row by row, that
// edge's slope is not finite and its rows' ranges of columns come out empty
// (a negative count of cells once asked for vast room). Filed whole, every
// rise gives a covering.
TEST(TriangulatePolygon, NearlyLevelEdgesReachingTwoRowsOfCellsAreCoveredWhole) {
  const int n = 1024;
  std::mt19937 rng(7);
  std::vector<double> star(2 * n);
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n, r = 0.8 + 0.17 * (rng() / 4294967296.0);
    star[2 * k] = r * std::cos(a), star[2 * k + 1] = r * std::sin(a);
  }
  for (auto [k, x, y] :
       {std::tuple{0, 1.0, 0.0}, {256, 0.0, 1.0}, {512, -1.0, 0.0}, {768, 0.0, -1.0}})
    star[2 * k] = x, star[2 * k + 1] = y;
  for (double rise : {0.0, 1e-300, 1e-310, 4e-309}) {
    std::vector<double> p = star;
    p[2] = 0.2, p[3] = rise;
    expect_covered_whole(p, triangles_of(p), "rise " + std::to_string(rise));
  }
}

TEST(TriangulatePolygon, PointsOnOneLine) {
  gco_fsol_poly out[4];
  int room[4][4];
  for (int i = 0; i < 4; ++i) out[i].loops = room[i];
  // Five points on a line: no triangle and no failure.
  double five[14] = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 1, 0};
  int ids5[8] = {0, 1, 2, 3, 4, 0, 1, 0};
  int count = 0;
  EXPECT_EQ(triangulate_polygon(out, &count, 5, five, ids5), 0);
  EXPECT_EQ(count, 0);
  // Four are still split in two.
  double four[12] = {0, 0, 1, 0, 2, 0, 3, 0, 0, 0, 1, 0};
  int ids4[7] = {0, 1, 2, 3, 0, 1, 0};
  EXPECT_EQ(triangulate_polygon(out, &count, 4, four, ids4), 0);
  EXPECT_EQ(count, 2);
}

TEST(TriangulatePolygon, QuadrilateralSplitNeedsFourVertices) {
  gco_fsol_poly out[2];
  int room[2][4];
  for (int i = 0; i < 2; ++i) out[i].loops = room[i];
  const int ids[4] = {0, 1, 2, 3};
  const double d[8] = {1, 0, 0, 1, -1, 0, 0, -1};
  int count = 0;
  EXPECT_EQ(split_quadrilateral(out, &count, 3, ids, d), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(split_quadrilateral(out, &count, 4, ids, d), 0);
  EXPECT_EQ(count, 2);
}

// Vertices at NaN or infinity end the triangulation with a result, whatever
// it is, and never a read beyond the polygon's edges.
// Each triangle carries the normal and colour of its own polygon, polygon
// after polygon, and faces the way its polygon does; a polygon that cannot be
// projected (all its points on one spot) gives none and no gap.
TEST(TriangulateFsol, TrianglesKeepTheirOwnPolygonsNormalAndColour) {
  // A square seen from +z, four vertices on one spot, and a pentagon listed
  // clockwise seen from +z, so counter-clockwise about its normal -z.
  const loop2d pentagon = {{10, 0}, {10, 4}, {12, 5}, {14, 4}, {14, 0}};
  const loop2d spot = {{20, 20}, {20, 20}, {20, 20}, {20, 20}};
  const std::vector<loop2d> loops = {square4, spot, pentagon};
  const double normals[3] = {1, 1, -1};
  const int colours[3] = {1, 5, 2};
  auto *fsol = static_cast<gco_fsol *>(calloc(1, sizeof(gco_fsol)));
  fsol->type = 28;
  fsol->nverts = 4 + 4 + 5;
  fsol->verts = static_cast<double *>(calloc(3 * fsol->nverts, sizeof(double)));
  fsol->npolys = 3;
  fsol->polys = static_cast<gco_fsol_poly *>(calloc(3, sizeof(gco_fsol_poly)));
  for (int i = 0, v = 0; i < 3; ++i) {
    gco_fsol_poly &poly = fsol->polys[i];
    poly.normal[2] = normals[i];
    poly.colour = colours[i];
    poly.nloops = 1;
    poly.loops = static_cast<int *>(malloc((loops[i].size() + 1) * sizeof(int)));
    poly.loops[0] = static_cast<int>(loops[i].size());
    for (size_t k = 0; k < loops[i].size(); ++k, ++v) {
      fsol->verts[3 * v] = loops[i][k][0];
      fsol->verts[3 * v + 1] = loops[i][k][1];
      poly.loops[k + 1] = v;
    }
  }
  ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
  ASSERT_EQ(fsol->npolys, 2 + 3);
  double square_area = 0, pentagon_area = 0;
  for (int i = 0; i < fsol->npolys; ++i) {
    const gco_fsol_poly &p = fsol->polys[i];
    const bool square = i < 2;
    ASSERT_EQ(p.nloops, 1);
    ASSERT_EQ(p.loops[0], 3);
    EXPECT_EQ(p.colour, square ? 1 : 2) << "triangle " << i;
    EXPECT_EQ(p.normal[2], square ? 1 : -1) << "triangle " << i;
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(p.loops[k] < 4, square) << "triangle " << i;
    const double a = triangle_area(fsol, i) * p.normal[2]; // about the triangle's normal
    EXPECT_GT(a, 0) << "triangle " << i << " faces away from its normal";
    (square ? square_area : pentagon_area) += a;
  }
  EXPECT_NEAR(square_area, 16, 1e-12);
  EXPECT_NEAR(pentagon_area, 18, 1e-12);
  free_solid(fsol);
}

// The triangles' loop lists share one allocation with the polygon list:
// every owner that frees a faceted solid, or replaces its polygons, lets them
// go whole, which the sanitizers' leak and double-free checks hold it to. The
// solid is one as a viewer meets it: polygons with holes, a triangle, a
// polygon without loops, one whose points all merge (room left unused) and a
// long one of the benchmark's random polygons.
TEST(TriangulateFsol, TrianglesGoWithTheirSolidThroughEveryOwner) {
  const loop2d spot = {{20, 20}, {20, 20}, {20, 20}, {20, 20}};
  const loop2d tri = {{30, 0}, {31, 0}, {30, 1}};
  loop2d random;
  const tri_bench::loop r = tri_bench::make_shape("random", 500).outer;
  for (size_t k = 0; k < r.size(); k += 2) random.push_back({r[k] + 40, r[k + 1]});
  const std::vector<std::vector<loop2d>> polygons = {{square4, hole2}, {spot},   {tri}, {},
                                                     {random},         {square4}};
  for (int owner = 0; owner < 3; ++owner) {
    gco_fsol *fsol = create_fsol(2851, 0, static_cast<int>(polygons.size()));
    std::vector<double> verts;
    for (size_t i = 0; i < polygons.size(); ++i) {
      std::vector<int> packed;
      for (const loop2d &loop : polygons[i]) {
        packed.push_back(static_cast<int>(loop.size()));
        for (const auto &p : loop) {
          packed.push_back(static_cast<int>(verts.size() / 3));
          verts.insert(verts.end(), {p[0], p[1], 0.0});
        }
      }
      gco_fsol_poly &poly = fsol->polys[i];
      poly.normal[2] = 1;
      poly.nloops = static_cast<int>(polygons[i].size());
      if (!packed.empty()) poly.loops = static_cast<int *>(malloc(packed.size() * sizeof(int)));
      std::copy(packed.begin(), packed.end(), poly.loops);
    }
    fsol->nverts = static_cast<int>(verts.size() / 3);
    fsol->verts = static_cast<double *>(malloc(verts.size() * sizeof(double)));
    std::copy(verts.begin(), verts.end(), fsol->verts);
    ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
    const int made = 8 + 1 + 498 + 2;
    ASSERT_EQ(fsol->npolys, made);
    // Triangles now: the second call keeps the list as it is.
    const gco_fsol_poly *list = fsol->polys;
    ASSERT_EQ(triangulate_fsol_polygons(fsol), 0);
    EXPECT_EQ(fsol->polys, list);
    if (owner == 1) { // a copy has lists of its own, the same triangles
      gco_fsol *copy = copy_fsol(&fsol);
      ASSERT_NE(copy, nullptr);
      for (int i = 0; i < made; ++i)
        ASSERT_EQ(triangle(copy, i), triangle(fsol, i)) << "triangle " << i;
      free_fsol(&copy);
    }
    if (owner == 2) { // the post-read conversion's replacement of the polygons
      free_fsol_polygons(fsol);
      EXPECT_EQ(fsol->npolys, 0);
    }
    free_fsol(&fsol);
  }
}

TEST(TriangulateFsol, NonFiniteVerticesEndWithAResult) {
  const loop2d comb = comb_of(20, 5);
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY), 1e300}) {
    for (int at : {0, 7, 30}) {
      loop2d broken = comb;
      broken[at][at % 2] = bad;
      gco_fsol *fsol = planar_solid({broken});
      const int rc = triangulate_fsol_polygons(fsol);
      EXPECT_TRUE(rc == 0 || rc == -1);
      free_solid(fsol);
    }
  }
  write_error_state = 0;
}

// A polygon whose outer loop has a vertex that is not a finite point, where
// it leaves the plane no measure or the polygon no triangle (a first vertex
// not a number or infinite, the only vertex off the first not a number), is
// not passed over as if it had no area: the call fails and keeps the
// polygons. A loop on one finite point is passed over, as above.
TEST(TriangulateFsol, PolygonWithoutAPlaneForANonFiniteVertexFails) {
  const loop2d pentagon = {{0, 0}, {2, 0}, {3, 2}, {1, 3}, {-1, 2}};
  loop2d nan_first = pentagon, infinite_first = pentagon;
  nan_first[0][0] = NAN;
  infinite_first[0][0] = INFINITY;
  const loop2d nan_spike = {{0, 0}, {0, 0}, {NAN, 1}, {0, 0}};
  for (const loop2d &broken : {nan_first, infinite_first, nan_spike}) {
    SCOPED_TRACE(testing::Message() << broken[0][0] << ", " << broken.size() << " vertices");
    gco_fsol *fsol = planar_solid({broken});
    gco_fsol_poly *before = fsol->polys;
    write_error_state = 0;
    EXPECT_EQ(triangulate_fsol_polygons(fsol), -1);
    EXPECT_EQ(fsol->polys, before);
    EXPECT_EQ(write_error_state, 1);
    free_solid(fsol);
  }
  write_error_state = 0;
}

TEST(TriangulateFsol, VertexIndexOutsideTheSolidFailsAndKeepsThePolygons) {
  gco_fsol *fsol = planar_solid({square4, hole2});
  fsol->polys[0].loops[7] = 99; // a hole vertex the solid does not have
  gco_fsol_poly *before = fsol->polys;
  write_error_state = 0;
  EXPECT_EQ(triangulate_fsol_polygons(fsol), -1);
  EXPECT_EQ(fsol->polys, before);
  EXPECT_EQ(fsol->npolys, 1);
  EXPECT_EQ(write_error_state, 1);
  fsol->polys[0].loops[7] = -1;
  write_error_state = 0;
  EXPECT_EQ(triangulate_fsol_polygons(fsol), -1);
  EXPECT_EQ(write_error_state, 1);
  write_error_state = 0;
  free_solid(fsol);
}

// Every position of a loop is checked, those read four at a time and those
// after them, against the first index past the solid's vertices, far past
// it and negative ones, in the outer loop and in a hole.
TEST(TriangulateFsol, AnyVertexIndexOutsideTheSolidFails) {
  const loop2d outer = comb_of(3, 5); // 14 vertices
  const loop2d hole = {{0.5, 0.2}, {0.5, 0.8}, {1.0, 0.8}, {1.2, 0.5}, {1.0, 0.2}};
  const int outer_size = static_cast<int>(outer.size());
  const int size = outer_size + static_cast<int>(hole.size());
  for (int at = 1; at <= size + 1; ++at) {
    if (at == outer_size + 1) continue; // the hole's count
    for (int bad : {size, size + 1000, -1, INT_MIN, INT_MAX}) {
      SCOPED_TRACE("entry " + std::to_string(at) + " index " + std::to_string(bad));
      gco_fsol *fsol = planar_solid({outer, hole});
      fsol->polys[0].loops[at] = bad;
      write_error_state = 0;
      EXPECT_EQ(triangulate_fsol_polygons(fsol), -1);
      EXPECT_EQ(fsol->polys[0].nloops, 2);
      EXPECT_EQ(write_error_state, 1);
      free_solid(fsol);
    }
  }
  write_error_state = 0;
  expect_split_whole({outer, hole}); // the last index is still one of the solid's
}

TEST(TriangulateFsol, HoleOutsideTheOuterLoopFailsAndKeepsThePolygons) {
  // The hole lies left of the outer loop: no edge to bridge to.
  gco_fsol *fsol = planar_solid({square4, {{-5, 1}, {-5, 2}, {-4, 2}, {-4, 1}}});
  write_error_state = 0;
  EXPECT_EQ(triangulate_fsol_polygons(fsol), -1);
  EXPECT_EQ(fsol->npolys, 1);
  EXPECT_EQ(fsol->polys[0].nloops, 2);
  EXPECT_EQ(write_error_state, 1);
  write_error_state = 0;
  free_solid(fsol);
}

} // namespace
