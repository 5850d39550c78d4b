// Rotation of an annotation about the z axis of its own plane: its texts,
// graphics, terminator symbols and dimension extents. Points turn as row
// vectors times the matrix, counter-clockwise by the angle.
#include <cmath>

#include "rk_annotation.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 180.0 / kPi;
constexpr double kFullTurn = 2 * kPi;
// One threshold for two uses: coordinates near the origin and differences of angles in radians.
constexpr double kNearZero = 0.001;

// Rotates an (x, y) pair in the z = 0 plane.
void rotate_xy(const double m[9], double &x, double &y) {
  double p[3] = {x, y, 0};
  rotate_point_by_matrix(m, p);
  x = p[0];
  y = p[1];
}

void rotate_arc(const double m[9], gco_dim2_arc &arc) {
  // Must be decided before the angles are turned. rotate_angle_degrees brings angles into 0 to
  // 360, so both ends of a full circle would land on the same angle and the circle would shrink to
  // nothing.
  const bool full = std::fabs(arc.end_angle - arc.start_angle - kFullTurn) < kNearZero;
  rotate_xy(m, arc.origin.x, arc.origin.y);
  arc.start_angle =
      rotate_angle_degrees(m, arc.start_angle * kDegreesPerRadian) / kDegreesPerRadian;
  // A full circle from 0 turned by a quarter runs from 90 to 450 degrees. For other arcs the end
  // may drop below the start: 300 to 350 turned by 30 becomes 330 to 20.
  arc.end_angle =
      full ? arc.start_angle + kFullTurn
           : rotate_angle_degrees(m, arc.end_angle * kDegreesPerRadian) / kDegreesPerRadian;
}

} // namespace

// Laid out for row vectors: with a quarter turn, (1, 0) times the matrix is (0, 1), which is
// counter-clockwise.
void z_rotation_matrix(double angle, double m[9]) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double rows[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) m[i] = rows[i];
}

int rotate_point_by_matrix(const double m[9], double p[3]) {
  if (!p) return -1;
  vec_times_matrix(p, m);
  return 0;
}

// Turns a unit vector at the given angle and measures where it points, which keeps the result
// consistent with the turned points.
double rotate_angle_degrees(const double m[9], double degrees) {
  const double a = degrees / kDegreesPerRadian;
  double tip[3] = {std::cos(a), std::sin(a), 0}, base[3] = {0, 0, 0};
  rotate_point_by_matrix(m, tip);
  rotate_point_by_matrix(m, base);
  double d[3];
  vec_subtract(tip, base, d);
  vec_normalise(d);
  const double x_axis[3] = {1, 0, 0};
  double result = vec_angle(d, x_axis) * kDegreesPerRadian;
  // The angle between two vectors has no sign, so a tip below the x axis is counted from the other
  // side: 90 becomes 270.
  if (d[1] < 0) result = 360.0 - result;
  return result >= 360.0 ? result - 360.0 : result;
}

int rotate_dim2_text(gco_dimension2 *dim2, double angle) {
  if (!dim2 || dim2->ntext <= 0 || !dim2->text || !dim2->text[0]) return 0;
  const double base = dim2->text[0]->params.base_angle;
  // Only magnitudes are compared, as the caller may pass the base angle with its sign reversed to
  // undo it. On a mismatch nothing has been changed yet.
  if (std::fabs(std::fabs(base) - std::fabs(angle)) > kNearZero) {
    log_error("INFO : dim2->base_angle (%f) differs in magnitude from rotate_angle supplied (%f)\n",
              base, angle);
    return 0;
  }
  double m[9];
  z_rotation_matrix(angle, m);
  for (int t = 0; t < dim2->ntext; ++t) {
    Gco_char_block2 *block = dim2->text[t];
    if (!block) continue;
    for (int s = 0; block->stxt && s < block->nstxt; ++s) {
      gco_dim2_stxt *stxt = block->stxt[s];
      // Only sub-texts with an origin of their own are turned here.
      if (!stxt || stxt->origin_in_use != 1) continue;
      gco_point2 &o = stxt->origin;
      if (std::fabs(o.x) < kNearZero && std::fabs(o.y) < kNearZero) continue;
      rotate_xy(m, o.x, o.y);
    }
    rotate_xy(m, block->origin.x, block->origin.y);
    // The turn is now in the coordinates. A second call with the same angle is refused when it
    // exceeds the threshold, as the base angle no longer matches.
    block->params.base_angle = 0;
  }
  rotate_dim2_graphics(dim2, 0, angle);
  rotate_dim2_term_symbols(dim2, 0, angle);
  return 1;
}

// Turns the entries from first on, so graphics before that index stay as they are. Kinds other
// than lines and arcs are logged and left unturned.
int rotate_dim2_graphics(gco_dimension2 *dim2, int first, double angle) {
  if (!dim2 || !dim2->graphics) return 0;
  double m[9];
  z_rotation_matrix(angle, m);
  for (int i = first < 0 ? 0 : first; i < dim2->ngraphics; ++i) {
    gco_dim2_graphics *g = dim2->graphics[i];
    if (!g) continue;
    if (g->sub_type == 0) {
      gco_dim2_line &line = g->dim_graphics.dim_line;
      rotate_xy(m, line.start.x, line.start.y);
      rotate_xy(m, line.end.x, line.end.y);
    } else if (g->sub_type == 1) {
      rotate_arc(m, g->dim_graphics.dim_arc);
    } else {
      log_error("INFO : Unsupported dim2 graphics sub_type (%d) for rotation\n", g->sub_type);
    }
  }
  return 0;
}

int rotate_dim2_term_symbols(gco_dimension2 *dim2, int first, double angle) {
  if (!dim2 || !dim2->term_symbols) return 0;
  double m[9];
  z_rotation_matrix(angle, m);
  for (int i = first < 0 ? 0 : first; i < dim2->nsymbols; ++i) {
    gco_dim2_term_symbol *s = dim2->term_symbols[i];
    if (!s) continue;
    rotate_xy(m, s->position.x, s->position.y);
    // Symbol angles are in degrees, unlike the radians of arcs, so no conversion is needed.
    s->angle = rotate_angle_degrees(m, s->angle);
  }
  return 0;
}

// The caller's array is turned in place before it is stored, so it is changed even if storing
// fails, and a repeated call with it turns the points again.
int rotate_dim_extents(gco_data *slots, int gco_id, double angle, double values[9]) {
  double m[9];
  z_rotation_matrix(angle, m);
  log_debug("INFO : Rot matrix for angle %f\n", angle);
  for (int i = 0; i < 3; ++i) log_debug("     : %f %f %f\n", m[i], m[3 + i], m[6 + i]);
  for (int k = 0; k < 4; ++k) rotate_xy(m, values[2 * k], values[2 * k + 1]);
  values[8] = angle;
  return set_dim_extents_rot_attribute(slots, gco_id, values);
}
