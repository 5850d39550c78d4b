// Drawing primitives of the non-stroked markups: arrow heads, triangles,
// circles, crosses, datum target symbols, dimension arcs that leave out the
// stretch under the text, the leader terminator of a note, and the tests of
// the dim extents box.
//
// Arc values come from the file: a dimension arc with a value that is not
// finite or a radius of 0 or less is skipped with a message, and its angle
// step is never finer than kDimArcSteps steps a turn, so no radius can ask
// for an unbounded number of points.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kgl.h"
#include "rk_annotation.h"
#include "rk_geometry.h"
#include "rk_options.h"
#include "rk_shell.h"

namespace {

const double kPi = 4 * std::atan(1.0);
// The finest angle step of a dimension arc: this many steps a full turn.
constexpr int kDimArcSteps = 20000;

void to_floats(const double in[3], float out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(in[k]);
}

// Local points (u, v) of a symbol frame into a float polyline.
void put_local_polyline(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                        const std::vector<std::pair<double, double>> &local, const double a1[3],
                        const double a2[3], const double a3[3], const double origin[3]) {
  std::vector<float> points;
  for (const auto &[u, v] : local) {
    double p[3];
    // The third factor is 0 because origin is a full model point that already holds the plane's
    // height; other writers pass the height here and add no origin.
    plane_point(u, v, 0, a1, a2, a3, p);
    for (int k = 0; k < 3; ++k) points.push_back(static_cast<float>(origin[k] + p[k]));
  }
  put_markup_polyline_qx(file, assembly, markup, points.data(), static_cast<int>(local.size()));
}

// centre + r (cos a X + sin a Y) as floats.
void circle_point(const double centre[3], double r, double a, const float X[3], const float Y[3],
                  float *out) {
  for (int k = 0; k < 3; ++k)
    out[k] = static_cast<float>(centre[k] + r * (std::cos(a) * X[k] + std::sin(a) * Y[k]));
}

// A NaN or infinite value would make the later conversion of step counts to int undefined, and a
// radius of 0 would divide by zero in the angle step.
bool finite_arc(double radius, const double centre[2], double a, double b) {
  return std::isfinite(radius) && std::isfinite(centre[0]) && std::isfinite(centre[1]) &&
         std::isfinite(a) && std::isfinite(b) && radius > 0;
}

} // namespace

// The base lies length away from tip along axis1, on the side that direction (1 or -1) names, and
// the first point is repeated to close the outline. A length of 0 or less becomes 3: from tip (0,
// 0) with direction 1 the base corners are (3, 0.249) and (3, -0.249).
void put_arrow_head_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, const double tip[2],
                       const double axis1[3], const double axis2[3], const double axis3[3],
                       int direction, double length, const double origin[3]) {
  const double L = length > 0 ? length : 3;
  const double t = std::tan(6.366); // radians: a slim head, about 0.083 wide a unit
  const double x = tip[0], y = tip[1], d = direction;
  put_local_polyline(file, assembly, markup,
                     {{x, y}, {x + d * L, y + t * L}, {x + d * L, y - t * L}, {x, y}}, axis1, axis2,
                     axis3, origin);
}

// Here tip is the middle of the base, and the point of the triangle lies 2 units further along
// axis1. The size is fixed and follows no text height.
void put_triangle_symbol_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                            const double tip[2], const double axis1[3], const double axis2[3],
                            const double axis3[3], const double origin[3]) {
  const double x = tip[0], y = tip[1];
  put_local_polyline(file, assembly, markup, {{x + 2, y}, {x, y + 1}, {x, y - 1}, {x + 2, y}},
                     axis1, axis2, axis3, origin);
}

// direction is normalised in place first, so that a unit normal at right angles to it gives a unit
// perpendicular. The heads are symmetric about direction, so the sign of the perpendicular does
// not matter to them.
void leader_terminator_axes(double direction[3], double perpendicular[3], const double normal[3]) {
  vec_normalise(direction);
  vec_cross_product(direction, normal, perpendicular);
}

int put_circle_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, float resolution,
                  float radius, const double centre[3], const float X[3], const float Y[3]) {
  const double s0 = std::atan(1.0 / (resolution / 2.0));
  // A larger resolution gives more steps: 100 leads to a step of atan(0.02) and 314 steps a turn.
  // A resolution of 1 gives only 5, which the clamp raises to 46. A step that is not finite and
  // positive also ends at 46, before it can reach the conversion to int.
  int n = std::isfinite(s0) && s0 > 0 ? static_cast<int>(2 * kPi / s0) : 46;
  n = std::clamp(n, 46, kDimArcSteps);
  const double step = 2 * kPi / n;
  const int count = 2 * (n + 1);
  std::vector<float> points(3 * static_cast<size_t>(count));
  double theta = 0;
  for (int k = 0; k < count; ++k, theta += step)
    circle_point(centre, radius, theta, X, Y, &points[3 * static_cast<size_t>(k)]);
  put_markup_polyline_qx(file, assembly, markup, points.data(), count);
  return 0;
}

// Draws two diameters as separate polylines, so size is half the length of a stroke. With size 1
// the first runs from (0.707, 0.707) to (-0.707, -0.707) in X and Y.
int put_cross_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, float size,
                 const double centre[3], const float X[3], const float Y[3]) {
  for (double a : {45.0, 135.0}) {
    float points[6];
    circle_point(centre, size, a * kPi / 180, X, Y, points);
    circle_point(centre, size, (a + 180) * kPi / 180, X, Y, points + 3);
    put_markup_polyline_qx(file, assembly, markup, points, 2);
  }
  return 0;
}

// Returns 1 when the symbol was drawn and 0 for a type other than 4. Only the third value of
// plane_origin is used, as the plane's height along Z; x and y are plane coordinates, not offsets
// from that origin.
int put_datum_target_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, int type,
                        int sub_type, double x, double y, const float plane_origin[3],
                        const float X[3], const float Y[3], const float Z[3]) {
  if (type != 4) return 0;
  double centre[3];
  for (int k = 0; k < 3; ++k) centre[k] = X[k] * x + Y[k] * y + Z[k] * plane_origin[2];
  put_circle_qx(file, assembly, markup, 1, 1, centre, X, Y);
  if (sub_type == 5) put_cross_qx(file, assembly, markup, 1, centre, X, Y);
  return 1;
}

// Turns box and point so that the edge from corner 0 to corner 1 lies along x, then compares
// ranges, borders included; corner 2 gives the upper limit. For corners (0, 0), (0, 4), (-2, 0)
// the turn is 90 degrees and the point (-1, 2) becomes (2, 1), inside 0..4 by 0..2. A null box
// contains nothing.
int point_in_text_box(const double box[8], const double point[2]) {
  if (!box) return 0;
  const double d[3] = {box[2] - box[0], box[3] - box[1], 0}, xaxis[3] = {1, 0, 0};
  double theta = vec_angle(d, xaxis), cross[3];
  vec_cross_product(d, xaxis, cross);
  // The cross product supplies the direction of the turn: its z is minus the edge's y, so an edge
  // that runs downwards gets a negative angle.
  if (cross[2] > 0) theta = -theta;
  const double c = std::cos(theta), s = std::sin(theta);
  auto rx = [&](double x, double y) { return x * c + y * s; };
  auto ry = [&](double x, double y) { return y * c - x * s; };
  const double px = rx(point[0], point[1]), py = ry(point[0], point[1]);
  return rx(box[0], box[1]) <= px && px <= rx(box[2], box[3]) && ry(box[0], box[1]) <= py &&
                 py <= ry(box[4], box[5])
             ? 1
             : 0;
}

// Meant to be called twice: with write 0 it draws nothing and returns how many entries xs and ys
// need, then with write set it fills them and draws. The second result is the number of points
// stored, two a segment. 0 means a skipped arc, null arrays or no segment.
int put_dim_arc_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, int write,
                   const double *box, double radius, const double centre[2], double start,
                   double end, const double plane_origin[3], const double X[3], const double Y[3],
                   const double Z[3], double *xs, double *ys) {
  if (!finite_arc(radius, centre, start, end)) {
    log_warn("Dimension arc skipped: radius %g, angles %g to %g\n", radius, start, end);
    return 0;
  }
  const double turn = 2 * kPi;
  const double units = general_options.unit_factor > 0 ? general_options.unit_factor : 1.0;
  // The step is the angle that one unit of length spans at this radius, with a lower limit. With
  // units 1 and radius 10 it is atan(0.1) = 0.0997; a quarter turn then gets 15 whole steps, and
  // the step is widened to 0.1047 so that they fill the span. The limit keeps capacity at 40002 or
  // less.
  const double s0 = std::max(std::atan(1.0 / units / radius), turn / kDimArcSteps);
  double A = start, B = end;
  // A negative start is raised by a turn, and the end with it when it would fall behind: -pi/2 to
  // pi/2 becomes 3 pi/2 to 5 pi/2, the same arc with rising angles.
  if (A < 0) {
    A += turn;
    if (A > B) B += turn;
  }
  if (B <= 0) {
    B += turn;
    if (B > A + turn) A += turn;
  }
  const double span = std::fabs(B - A);
  const double f = A == B ? 1 : span / turn;
  const double n = std::trunc(turn / s0 * f);
  double step = n >= 1 ? span / n : span;
  if (step < s0) step = s0; // a span shorter than one step is one segment
  const int capacity = 2 * static_cast<int>(turn / step) + 2;
  if (write == 0) return capacity;
  if (!xs || !ys) return 0;
  auto at = [&](double a, double out[2]) {
    out[0] = centre[0] + radius * std::cos(a);
    out[1] = centre[1] + radius * std::sin(a);
  };
  double theta = 0, previous[2] = {0, 0};
  int k = 0;
  bool skipping = false;
  // The walk starts at angle 0; an arc that ends past a full turn (from
  // 3 pi / 2 to 5 pi / 2) is walked to its end, never beyond two turns.
  const int rounds = static_cast<int>(2 * turn / step) + 4;
  for (int round = 0; round < rounds && k + 2 <= capacity; ++round) {
    // Samples sit at multiples of step counted from 0, not from A. With a step of 0.1 and A = 0.25
    // the angles 0, 0.1 and 0.2 are passed over, and the first segment runs from 0.25 itself to
    // 0.4.
    if (!(A <= theta)) {
      theta += step;
      continue;
    }
    const double before = theta;
    theta += step;
    double here[2];
    at(theta, here);
    // Samples beyond B are not tested against the box, so the closing segment, which is cut back
    // to B, is written even after a skipped stretch.
    if (B >= theta && point_in_text_box(box, here)) {
      skipping = true;
      continue;
    }
    double first[2], second[2];
    // After a skipped stretch the segment starts at the last angle skipped, not at the previous
    // segment's end. This test comes before k == 0 because the arc may begin inside the box.
    if (skipping)
      at(before, first);
    else if (k == 0)
      at(A, first);
    else
      first[0] = previous[0], first[1] = previous[1];
    const bool finished = B < theta;
    if (finished)
      at(B, second);
    else
      second[0] = here[0], second[1] = here[1];
    xs[k] = first[0], ys[k] = first[1];
    xs[k + 1] = second[0], ys[k + 1] = second[1];
    previous[0] = second[0], previous[1] = second[1];
    skipping = false;
    k += 2;
    if (finished) break;
  }
  std::vector<float> points(3 * static_cast<size_t>(k));
  for (int i = 0; i < k; ++i) {
    double p[3];
    plane_point(xs[i], ys[i], plane_origin[2], X, Y, Z, p);
    to_floats(p, &points[3 * static_cast<size_t>(i)]);
  }
  put_markup_polyline_qx(file, assembly, markup, points.data(), k);
  return k;
}

// Moves the whole box so that corner 0 lands on the end of the first line: corner (8, 4) and line
// end (10, 5) shift each corner by (2, 1). With check set, a corner that exactly equals an end of
// one of the lines means the box already fits; it is left alone and the result is 0.
int snap_extents_to_graphics(const gco_dimension2 *body, int check, double box[8]) {
  if (!body || body->ngraphics <= 0 || !body->graphics || !body->graphics[0]) return 0;
  if (check) {
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < body->ngraphics; ++i) {
        const gco_dim2_graphics *g = body->graphics[i];
        if (!g) continue;
        const gco_dim2_line &l = g->dim_graphics.dim_line;
        if ((box[2 * c] == l.start.x && box[2 * c + 1] == l.start.y) ||
            (box[2 * c] == l.end.x && box[2 * c + 1] == l.end.y))
          return 0;
      }
  }
  const gco_dim2_line &first = body->graphics[0]->dim_graphics.dim_line;
  const double dx = first.end.x - box[0], dy = first.end.y - box[1];
  for (int c = 0; c < 4; ++c) {
    box[2 * c] += dx;
    box[2 * c + 1] += dy;
  }
  return 1;
}

void put_plane_polyline_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                           const double *points, int count, const double X[3], const double Y[3],
                           const double Z[3], const double plane_origin[3]) {
  if (count < 2 || !points) return;
  std::vector<float> out(3 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    double p[3];
    plane_point(points[2 * i], points[2 * i + 1], plane_origin[2], X, Y, Z, p);
    to_floats(p, &out[3 * static_cast<size_t>(i)]);
  }
  put_markup_polyline_qx(file, assembly, markup, out.data(), count);
}

void put_extents_box_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                        const double box[8], const double X[3], const double Y[3],
                        const double Z[3], const double plane_origin[3]) {
  const double corners[10] = {box[0], box[1], box[2], box[3], box[4],
                              box[5], box[6], box[7], box[0], box[1]};
  put_plane_polyline_qx(file, assembly, markup, corners, 5, X, Y, Z, plane_origin);
}

// The head sits at start and extends towards end, since direction is end minus start. start is
// passed as the origin of the local frame, which is why tip is (0, 0). length affects the arrow
// only, not the triangle.
int put_leader_terminator_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                             const double /*X*/[3], const double Y[3], const double N[3],
                             double length, const double start[3], const double end[3],
                             int dim_type) {
  double d[3], p[3] = {Y[0], Y[1], Y[2]};
  vec_subtract(end, start, d);
  leader_terminator_axes(d, p, N);
  const double tip[2] = {0, 0};
  if (dim_type == 11)
    put_triangle_symbol_qx(file, assembly, markup, tip, d, p, N, start);
  else
    put_arrow_head_qx(file, assembly, markup, tip, d, p, N, 1, length, start);
  return 0;
}
