// Plates whose borders run straight through many points, turned in space:
// the triangulation along the plane's normal makes no triangle of three
// points of one straight run (their rounding to floats leaves them a hair
// off the line, and such a triangle's facing is that rounding's), every
// triangle faces the normal and the plate's area is kept.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ikot.h"
#include "kot_fixture.h"

namespace {

struct Turn {
  double degrees, axis[3];
};

struct Plate {
  std::string name;
  int perSide;      // points along each side of the outline, ends included
  bool hole;        // a square hole reached through a channel
  bool fan;         // one straight side and an arc: the ring round a point of a border
  double offset[2]; // where the plate lies in its plane, as a real part's face
};

// The outline counter-clockwise, each side a straight run of points, and a
// square hole (clockwise) reached through a channel from the bottom side.
std::vector<std::array<double, 2>> outline(const Plate &p) {
  const double size = 10.0 * (p.perSide - 1), x0 = p.offset[0], y0 = p.offset[1];
  std::vector<std::array<double, 2>> loop;
  if (p.fan) {
    for (int k = 0; k < p.perSide; k++) loop.push_back({x0 + 10.0 * k, y0});
    for (int k = 1; k < 4; k++) {
      const double a = M_PI * k / 4, r = size / 2;
      loop.push_back({x0 + r + r * std::cos(a), y0 + 0.6 * r * std::sin(a)});
    }
    return loop;
  }
  const double corners[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
  for (int side = 0; side < 4; side++) {
    const double *a = corners[side], *b = corners[(side + 1) % 4];
    for (int k = 0; k < p.perSide - 1; k++) {
      const double t = (double)k / (p.perSide - 1);
      loop.push_back({x0 + a[0] + t * (b[0] - a[0]), y0 + a[1] + t * (b[1] - a[1])});
      if (side == 0 && k == 1 && p.hole) {
        // Up the channel's right side at x = 11, round the hole clockwise,
        // back down the left side at x = 10.5.
        const double h[][2] = {{11, 0},  {11, 15}, {25, 15},   {25, 25},
                               {10, 25}, {10, 15}, {10.5, 15}, {10.5, 0}};
        for (int j = 7; j >= 0; j--) loop.push_back({x0 + h[j][0], y0 + h[j][1]});
      }
    }
  }
  return loop;
}

// The rotation by the turn applied to (x, y, 5).
std::array<double, 3> turned(const Turn &t, double x, double y) {
  double axis[3] = {t.axis[0], t.axis[1], t.axis[2]};
  const double length = std::hypot(axis[0], axis[1], axis[2]);
  for (double &c : axis) c /= length;
  const double a = t.degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  const double p[3] = {x, y, 5};
  const double along = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
  const double cross[3] = {axis[1] * p[2] - axis[2] * p[1], axis[2] * p[0] - axis[0] * p[2],
                           axis[0] * p[1] - axis[1] * p[0]};
  std::array<double, 3> out;
  for (int k = 0; k < 3; k++) out[k] = p[k] * c + cross[k] * s + axis[k] * along * (1 - c);
  return out;
}

double twiceArea(const std::vector<std::array<double, 2>> &loop) {
  double a = 0;
  for (size_t i = 0; i < loop.size(); i++) {
    const auto &p = loop[i], &q = loop[(i + 1) % loop.size()];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a;
}

class KotNeedles : public KotTest {};

TEST_F(KotNeedles, TurnedPlatesWithStraightBordersGetNoTriangleOfThreePointsOnALine) {
  const Turn turns[] = {{0, {0, 0, 1}},         {0.001, {1, 1, 1}},      {0.01, {1, -2, 3}},
                        {17, {1, 2, 3}},        {54.7356, {-1, 1, 0}},   {90, {1, 0, 0}},
                        {33, {0.3, -0.8, 0.5}}, {123.4, {-0.2, 0.7, 1}}, {-0.3, {0, 1, 0.01}}};
  const Plate plates[] = {{"small", 4, false, false, {-15, 100}},
                          {"holed", 4, true, false, {64.88, 118}},
                          {"fan", 9, false, true, {210, -75.25}},
                          {"medium", 14, true, false, {64.88, 118}},
                          {"square", 17, false, false, {-40, -300}}};
  for (const Plate &plate : plates) {
    const std::vector<std::array<double, 2>> loop = outline(plate);
    for (const Turn &turn : turns) {
      // A strict call, as the decimation fills the ring round a removed
      // point: a lenient one keeps a triangle that faces away.
      SCOPED_TRACE(plate.name + " turned " + std::to_string(turn.degrees));
      std::vector<kotVertex *> v;
      for (const auto &p : loop) {
        const std::array<double, 3> q = turned(turn, p[0], p[1]);
        v.push_back(at((float)q[0], (float)q[1], (float)q[2]));
      }
      const std::array<double, 3> o = turned(turn, 0, 0), z = turned(turn, 0, 1e6);
      const std::array<double, 3> x = turned(turn, 1e6, 0);
      // The plane's normal: (x axis) x (y axis) of the turned plate.
      const double ex[3] = {x[0] - o[0], x[1] - o[1], x[2] - o[2]};
      const double ey[3] = {z[0] - o[0], z[1] - o[1], z[2] - o[2]};
      double n[3] = {ex[1] * ey[2] - ex[2] * ey[1], ex[2] * ey[0] - ex[0] * ey[2],
                     ex[0] * ey[1] - ex[1] * ey[0]};
      const double nl = std::hypot(n[0], n[1], n[2]);
      for (double &c : n) c /= nl;
      kotTriangle *made = nullptr;
      ASSERT_EQ(
          kotGroupTriangulatePolygon(group, 0, object, (int)v.size(), v.data(), nullptr, n, &made),
          0);
      double area = 0;
      int count = 0;
      for (kotTriangle *t : chain(made)) {
        count++;
        double cross[3];
        ikotCrossOf3(cross, t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                     t->vertices[2]->coord->position);
        double longest = 0;
        for (int k = 0; k < 3; k++) {
          const float *a = t->vertices[k]->coord->position,
                      *b = t->vertices[(k + 1) % 3]->coord->position;
          longest = std::max(
              longest, std::hypot((double)b[0] - a[0], (double)b[1] - a[1], (double)b[2] - a[2]));
        }
        const double twice = std::hypot(cross[0], cross[1], cross[2]);
        // Height over the longest side: the plate's own triangles stand
        // at least a few hundredths of it; three points of a run some
        // millionths.
        EXPECT_GT(twice / longest / longest, 1e-3) << "a triangle of three points on a line";
        EXPECT_GT((cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2]) / twice, 0.999);
        area += twice / 2;
      }
      EXPECT_EQ(count, (int)loop.size() - 2);
      EXPECT_NEAR(area, twiceArea(loop) / 2, 1e-5 * twiceArea(loop));
    }
  }
}

} // namespace
