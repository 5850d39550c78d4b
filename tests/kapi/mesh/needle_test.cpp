// Plates with holes, turned, thinned as the face tessellation thins its
// meshes: the points where its lattice lines cross the border removed one at
// a time under its three sets of options until none goes, the lattice kept.
// The borders are long straight runs of points, which a turn leaves a float
// step off their lines; a refill must not cut three of them into a triangle
// of no height.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <vector>

#include "kot_fixture.h"

namespace {

using Point = std::array<double, 3>;

struct TurnCase {
  const char *name;
  double degrees;
  Point axis;
  Point offset;  // where the plate's corner goes
  int cells;     // a side, in unit cells
  bool reversed; // the border's points taken in the other order
};

const TurnCase kTurns[] = {
    {"tiny about (1,1,1)", 0.001, {1, 1, 1}, {64.88, 118, 5}, 24, false},
    {"tiny about (1,1,1), reversed", 0.001, {1, 1, 1}, {64.88, 118, 5}, 24, true},
    {"17 deg about (1,2,3)", 17, {1, 2, 3}, {64.88, 118, 5}, 24, false},
    {"17 deg about (1,2,3), reversed", 17, {1, 2, 3}, {64.88, 118, 5}, 24, true},
    {"54.7356 deg about (-1,1,0)", 54.7356, {-1, 1, 0}, {64.88, 118, 5}, 24, false},
    {"54.7356 deg about (-1,1,0), reversed", 54.7356, {-1, 1, 0}, {64.88, 118, 5}, 24, true},
    {"33 deg about (.3,-.8,.5)", 33, {.3, -.8, .5}, {-250.5, 40.25, 1000}, 16, false},
    {"33 deg about (.3,-.8,.5), reversed", 33, {.3, -.8, .5}, {-250.5, 40.25, 1000}, 16, true},
    {"123.4 deg about z", 123.4, {0, 0, 1}, {3.3, -7.1, 0.2}, 30, false},
    {"90 deg about x", 90, {1, 0, 0}, {64.88, 118, 5}, 24, true},
    {"unturned", 0, {0, 0, 1}, {64.88, 118, 5}, 24, false},
    {"unturned, reversed", 0, {0, 0, 1}, {64.88, 118, 5}, 24, true},
};

void PrintTo(const TurnCase &c, std::ostream *os) { *os << c.name; }

// The turn of p about the axis through the origin (Rodrigues' formula).
Point turned(const Point &p, double degrees, Point k) {
  const double length = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
  for (double &c : k) c /= length;
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
  const Point cross = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2],
                       k[0] * p[1] - k[1] * p[0]};
  Point r;
  for (int i = 0; i < 3; i++) r[i] = p[i] * c + cross[i] * s + k[i] * kp * (1 - c);
  return r;
}

double norm(const Point &v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Point cross(const Point &a, const Point &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Point between(const float *a, const float *b) {
  return {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
}

class KotNeedles : public KotTest, public testing::WithParamInterface<TurnCase> {
 protected:
  Point normal{};
  std::vector<kotCoord *> runs; // the border's points but where it turns

  // Whether the unit cell (i, j) of the plate is cut out: two square holes
  // of two by two cells and one long slot, all with straight sides.
  static bool hole(int i, int j, int n) {
    const bool first = i >= 2 && i < 4 && j >= 2 && j < 4;
    const bool second = i >= n - 5 && i < n - 3 && j >= n - 4 && j < n - 2;
    const bool slot = j == n / 2 && i >= 3 && i < n - 3;
    return first || second || slot;
  }

  static bool solid(int i, int j, int n) {
    return i >= 0 && j >= 0 && i < n && j < n && !hole(i, j, n);
  }

  // Whether point (i, j) lies on a straight stretch of the border: two of
  // the cells around it are solid, side by side.
  static bool straight(int i, int j, int n) {
    const bool a = solid(i - 1, j - 1, n), b = solid(i, j - 1, n), c = solid(i - 1, j, n),
               d = solid(i, j, n);
    return a + b + c + d == 2 && (a == b || a == c);
  }

  // The plate of unit cells, two triangles a cell, each point written once
  // (turned, moved, then rounded to floats) and given the plate's normal;
  // its area.
  double makePlate(const TurnCase &c) {
    const int n = c.cells;
    const Point up = turned({0, 0, 1}, c.degrees, c.axis);
    normal = up;
    std::vector<kotVertex *> grid((n + 1) * (n + 1));
    for (int j = 0; j <= n; j++)
      for (int i = 0; i <= n; i++) {
        const Point q = turned({double(i), double(j), 0}, c.degrees, c.axis);
        const float p[3] = {float(q[0] + c.offset[0]), float(q[1] + c.offset[1]),
                            float(q[2] + c.offset[2])};
        grid[j * (n + 1) + i] = withNormal(p, float(up[0]), float(up[1]), float(up[2]));
        if (straight(i, j, n)) runs.push_back(grid[j * (n + 1) + i]->coord);
      }
    double area = 0;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        if (hole(i, j, n)) continue;
        kotVertex *a = grid[j * (n + 1) + i], *b = grid[j * (n + 1) + i + 1];
        kotVertex *d = grid[(j + 1) * (n + 1) + i], *e = grid[(j + 1) * (n + 1) + i + 1];
        EXPECT_NE(kotObjectAddTriangle(group, object, a, b, e), nullptr);
        EXPECT_NE(kotObjectAddTriangle(group, object, a, e, d), nullptr);
        area += 1;
      }
    // Linked afresh, as the face tessellation links its mesh before thinning.
    for (kotTriangle *t = object->triangles; t; t = t->next) kotTriangleUnlinkAdjacency(t);
    for (kotTriangle *t = object->triangles; t; t = t->next) kotTriangleUpdate(t);
    return area;
  }

  // Removes the runs' points under each mode until a sweep removes none:
  // the strict, the widened and the lenient options the face tessellation
  // thins with, in its order.
  void thin(bool reversed) {
    if (reversed) std::reverse(runs.begin(), runs.end());
    for (int mode : {0x201, 0x601, 0x701}) {
      kotSetDecimateParams(mode, -1, -1, -1, -1);
      for (bool removed = true; removed;) {
        removed = false;
        for (kotCoord *&coord : runs)
          if (coord && kotCoordDecimate(group, KOT_RANGE_ALL, coord) == 0)
            removed = true, coord = nullptr;
      }
    }
  }
};

TEST_P(KotNeedles, ThinnedTurnedPlatesKeepTheirAreaAndHaveNoNeedleOrTriangleFacingAway) {
  const TurnCase &c = GetParam();
  kotSetDecimateParams(0, 0, 0, 0, 0);
  const double area = makePlate(c);
  int before = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next) before++;
  thin(c.reversed);
  // A size a float step is a fraction of: the largest coordinate.
  double size = 0;
  for (int i = 0; i < 3; i++) size = std::max(size, std::fabs(c.offset[i]) + 2 * c.cells);
  double total = 0;
  int triangles = 0, needles = 0, away = 0;
  for (kotTriangle *t = object->triangles; t; t = t->next, triangles++) {
    const float *p[3];
    for (int k = 0; k < 3; k++) p[k] = t->vertices[k]->coord->position;
    const Point n = cross(between(p[0], p[1]), between(p[0], p[2]));
    double longest = 0;
    for (int k = 0; k < 3; k++) longest = std::max(longest, norm(between(p[k], p[(k + 1) % 3])));
    total += norm(n) / 2;
    // A height within a few float steps of the plate's size over a side of
    // a cell's length or more: three points of one straight run.
    needles += norm(n) / longest < 1e-6 * size;
    away += !(n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2] > 0);
  }
  EXPECT_EQ(needles, 0) << c.name;
  EXPECT_EQ(away, 0) << c.name;
  EXPECT_NEAR(total, area, 1e-5 * area) << c.name;
  // The plate was thinned: most of the runs' points went.
  EXPECT_LT(triangles, before - int(runs.size()) / 2) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Turns, KotNeedles, testing::ValuesIn(kTurns));

} // namespace
