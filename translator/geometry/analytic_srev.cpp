// Cylinders, cones, spheres and tori as surfaces of revolution whose
// generator is a line or a circular arc.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

void along(const double *from, double s, const double *dir, double out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = from[c] + s * dir[c];
}

// The surface of revolution about the axis a0 -> a1 with the generator
// record, which is freed here; 0, or -1 with nothing made.
int make_srev(const double a0[3], const double a1[3], int kind, void *record, double start,
              double end, gco_srevolution **srev) {
  *srev = nullptr;
  gco_string *axis = create_string(302, a0[0], a0[1], a0[2], a1[0], a1[1], a1[2], 304);
  gco_generator holder{20, static_cast<char>(kind), record};
  if (axis && record) *srev = create_srevolution(1300, start, end, axis, &holder);
  if (axis) free_string(&axis);
  free_generator_record(kind, &record);
  return *srev ? 0 : -1;
}

int line_srev(const double c[3], const double axis_dir[3], const double g0[3], const double g1[3],
              double start, double end, gco_srevolution **srev, bool reversed_axis = false) {
  double a1[3];
  along(c, 1.0, axis_dir, a1);
  gco_string *line = create_string(302, g0[0], g0[1], g0[2], g1[0], g1[1], g1[2], 304);
  return reversed_axis ? make_srev(a1, c, 3, line, start, end, srev)
                       : make_srev(c, a1, 3, line, start, end, srev);
}

// The arc centre + radius (cos t X + sin t A), t from t0 to t1, as a conic
// in the frame of its centre, X and A; null when that frame cannot be built.
gco_conic *frame_arc(const double centre[3], const double x[3], const double a[3], double radius,
                     double t0, double t1) {
  double d[3] = {x[0], x[1], x[2]}, w[3] = {a[0], a[1], a[2]}, q[3], frame[9];
  if (build_local_frame(centre, d, w, q, frame) != 0) return nullptr;
  return create_conic(200, q, radius, t0, t1, frame);
}

template <class T>
int arc_srev(const T *s, const double centre[3], double radius, double t0, double t1, double start,
             double end, gco_srevolution **srev) {
  *srev = nullptr;
  double y[3];
  if (vec_unit_cross(s->centre_vector, s->ref_axis, y, 1e-7) != 0) return -1;
  gco_conic *arc = frame_arc(centre, s->ref_axis, s->centre_vector, radius, t0, t1);
  if (!arc) return -1;
  double a1[3];
  along(s->centre, 1.0, s->centre_vector, a1);
  return make_srev(s->centre, a1, 2, arc, start, end, srev);
}

// The half range e of the part of a spindle torus's tube circle outside the
// axis; false when the minor radius leaves no tube.
bool spindle_half_range(double R, double m, double *e) {
  if (!(m > 0.0)) return false;
  *e = R > 0.0 ? kPi - std::acos(R / m) : std::acos(-R / m);
  return true;
}

void torus_centre(const gco_torus *to, double t[3]) {
  along(to->centre, to->major_radius, to->ref_axis, t);
}

} // namespace

int cylinder_to_srev(const gco_cylinder *cy, gco_srevolution **srev) {
  double g0[3], g1[3];
  along(cy->centre, cy->radius, cy->ref_axis, g0);
  along(g0, 5.0 * cy->radius, cy->centre_vector, g1);
  return line_srev(cy->centre, cy->centre_vector, g0, g1, 0.0, kTwoPi, srev);
}

int cylinder_to_srev_bounded(const gco_cylinder *cy, const gco_param_box *box,
                             gco_srevolution **srev) {
  double base[3], g0[3], g1[3];
  along(cy->centre, cy->radius, cy->ref_axis, base);
  along(base, box->umin, cy->centre_vector, g0);
  along(base, box->umax, cy->centre_vector, g1);
  return line_srev(cy->centre, cy->centre_vector, g0, g1, box->vmin, box->vmax, srev);
}

int cone_to_srev(gco_cone *co, gco_srevolution **srev) {
  const double alpha = co->cone_angle;
  double length = 5.0;
  if (alpha < 0.0) {
    if (std::fabs(co->radius) < 1e-4)
      co->radius = 0.0;
    else
      length = std::min(5.0, -co->radius / std::sin(alpha));
  }
  double g[3], base[3], g0[3], g1[3];
  for (int c = 0; c < 3; ++c)
    g[c] = std::sin(alpha) * co->ref_axis[c] + std::cos(alpha) * co->centre_vector[c];
  along(co->centre, co->radius, co->ref_axis, base);
  if (alpha < 0.0 && co->radius < 1e-4) {
    // The cone starts at its apex: the generator runs from the centre and
    // the axis is taken the other way round.
    along(base, -length, g, g1);
    return line_srev(co->centre, co->centre_vector, co->centre, g1, 0.0, kTwoPi, srev, true);
  }
  for (int c = 0; c < 3; ++c) g0[c] = base[c];
  along(base, length, g, g1);
  return line_srev(co->centre, co->centre_vector, g0, g1, 0.0, kTwoPi, srev);
}

int cone_to_srev_bounded(const gco_cone *co, const gco_param_box *box, gco_srevolution **srev) {
  *srev = nullptr;
  const double alpha = co->cone_angle;
  double u0 = box->umin, u1 = box->umax;
  if (alpha > 0.0) {
    u0 = std::max(box->umin, -co->radius / std::sin(alpha));
    if (u0 > box->umax) return -1;
  } else if (alpha < 0.0) {
    u1 = std::min(box->umax, -co->radius / std::sin(alpha));
    if (box->umin > u1) return -1;
  }
  double g[3], base[3], g0[3], g1[3];
  for (int c = 0; c < 3; ++c)
    g[c] = std::sin(alpha) * co->ref_axis[c] + std::cos(alpha) * co->centre_vector[c];
  along(co->centre, co->radius, co->ref_axis, base);
  along(base, u0, g, g0);
  along(base, u1, g, g1);
  return line_srev(co->centre, co->centre_vector, g0, g1, box->vmin, box->vmax, srev);
}

int sphere_to_srev(const gco_sphere *sp, gco_srevolution **srev) {
  return arc_srev(sp, sp->centre, sp->radius, -kPi / 2, kPi / 2, 0.0, kTwoPi, srev);
}

int sphere_to_srev_bounded(const gco_sphere *sp, const gco_param_box *box, gco_srevolution **srev) {
  return arc_srev(sp, sp->centre, sp->radius, box->umin, box->umax, box->vmin, box->vmax, srev);
}

int torus_to_srev(const gco_torus *to, gco_srevolution **srev) {
  *srev = nullptr;
  const double R = to->major_radius, m = to->minor_radius;
  double t0 = 0.0, t1 = kTwoPi, e;
  if (R > 1.0001 * m) {
  } else if (R > m) {
    t0 = -kPi;
    t1 = kPi;
  } else if (spindle_half_range(R, m, &e)) {
    t0 = -e;
    t1 = e;
  } else {
    return -1;
  }
  double centre[3];
  torus_centre(to, centre);
  return arc_srev(to, centre, m, t0, t1, 0.0, kTwoPi, srev);
}

int torus_to_srev_bounded(const gco_torus *to, const gco_param_box *box, gco_srevolution **srev) {
  *srev = nullptr;
  const double R = to->major_radius, m = to->minor_radius;
  double t0 = box->umin, t1 = box->umax;
  if (R > m) {
    const bool inside = t0 > -kPi && t0 < kPi && t1 > -kPi && t1 < kPi;
    if (R > 1.0001 * m || inside) {
    } else if (t0 > kPi && t1 > kPi) {
      t0 -= kTwoPi;
      t1 -= kTwoPi;
    } else if (t0 < -kPi && t1 < -kPi) {
      t0 += kTwoPi;
      t1 += kTwoPi;
    } else {
      return -1;
    }
  } else {
    // A spindle torus: the tube circle crosses the axis at -e and e. A face
    // lies on the near side (-e to e) or beyond the axis (e to 2 pi - e, the
    // spindle's inner part); the arc traces either, as rotating a point past
    // the axis by v is the torus's own formula with a negative radius. Only a
    // range across a crossing, which would put a pole inside the face, fails.
    double e;
    if (!spindle_half_range(R, m, &e)) return -1;
    const double eps = 1e-9;
    const double shift = kTwoPi * std::floor((t0 + e + eps) / kTwoPi);
    t0 -= shift;
    t1 -= shift;
    const bool near_side = t1 <= e + eps;
    const bool far_side = t0 >= e - eps && t1 <= kTwoPi - e + eps;
    if (!near_side && !far_side) return -1;
  }
  double centre[3];
  torus_centre(to, centre);
  return arc_srev(to, centre, m, t0, t1, box->vmin, box->vmax, srev);
}
