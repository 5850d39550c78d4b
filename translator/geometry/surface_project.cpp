// Closest points on surface entities: the dispatch by surface type, closed
// formulas for the plane and the analytic surfaces, and the general search
// along iso-parameter curves that backs up every Newton method.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>

#include "rk_shell.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The point in the frame of an analytic surface: x, y along its reference
// axis and the side axis, z along its centre line, h the distance from it.
struct frame_coords {
  double x, y, z, h;
};

template <class T>
bool to_frame(const T *s, const double p[3], frame_coords *f) {
  double y[3];
  if (!s || vec_unit_cross(s->centre_vector, s->ref_axis, y, 1e-7) != 0) return false;
  double d[3];
  vec_subtract(p, s->centre, d);
  f->x = vec_dot(d, s->ref_axis);
  f->y = vec_dot(d, y);
  f->z = vec_dot(d, s->centre_vector);
  f->h = std::sqrt(f->x * f->x + f->y * f->y);
  return true;
}

// The surface's values at the parameters found.
template <class T, class E>
int finish(const T *s, E eval, double u, double v, double values[9], double uv[2]) {
  uv[0] = u;
  uv[1] = v;
  return eval(s, 1, uv, values) == 0 ? 0 : -1;
}

// A curve record of the given kind from the iso-curve extraction, freed on
// leaving.
struct iso_curve {
  int type = 0;
  void *curve = nullptr;
  ~iso_curve() {
    if (curve) free_generator_record(type, &curve);
  }
  // Extracts the curve in direction d (1: u fixed) at t: false when it
  // cannot be built.
  bool extract(gco_data *slots, int index, int d, double t) {
    if (curve) free_generator_record(type, &curve);
    curve = nullptr;
    return get_surface_isocurve(slots, index, d, t, 0, &type, &curve) == 0 && curve;
  }
};

// One projection onto an iso curve: the foot, its running parameter, its
// distance.
struct iso_foot {
  bool ok = false;
  double foot[3] = {0, 0, 0}, t = 0, d = 0;
};

// Extracts and projects in one go; *built is false when the curve could not
// be made.
iso_foot project_on_iso(gco_data *slots, int index, int d, double at, const double p[3], double tol,
                        bool *built) {
  iso_foot r;
  iso_curve c;
  *built = c.extract(slots, index, d, at);
  if (*built)
    r.ok = project_point_to_curve_record(c.curve, c.type, p, tol, r.foot, &r.t, &r.d) == 0;
  // The line of a tabulated cylinder at fixed u is a two-point string, whose
  // parameter runs 0..1 while v runs between the bounds.
  const auto *tc = slot_body_type(slots, index) == GCO_TCYLINDER
                       ? static_cast<const gco_tcylinder *>(slots[index].body)
                       : nullptr;
  if (r.ok && tc && d == 1 && c.type == GCO_STRING)
    r.t = tc->low_bound + r.t * (tc->high_bound - tc->low_bound);
  return r;
}

// The type's own start guess; false when it has none or it fails.
bool search_start_guess(const double p[3], gco_data *slots, int index, double uv[2]) {
  void *b = slots[index].body;
  double d;
  switch (slot_body_type(slots, index)) {
    case GCO_PSURFACE:
      return seed_psurface_from_isocurves(p, static_cast<gco_psurface *>(b), &uv[0], &uv[1], &d) ==
             0;
    case GCO_TCYLINDER:
      return find_tcyl_start_uv(p, static_cast<gco_tcylinder *>(b), &uv[0], &uv[1]) == 0;
    case GCO_SREVOLUTION:
      return find_srev_start_uv(p, static_cast<gco_srevolution *>(b), &uv[0], &uv[1]) == 0;
    case GCO_RSURFACE:
      return find_rsurface_start_uv(p, static_cast<gco_rsurface *>(b), &uv[0], &uv[1], &d) == 0;
    default:
      return false;
  }
}

// Five iso curves per direction across the box; false when one cannot be
// built.
bool coarse_scan(const double p[3], gco_data *slots, int index, double tol, double uv[2]) {
  gco_param_box box;
  get_surface_param_box(slots, index, &box);
  uv[0] = 0.5 * (box.umin + box.umax);
  uv[1] = 0.5 * (box.vmin + box.vmax);
  double best = 100000;
  for (int d = 1; d <= 2; ++d) {
    const double lo = d == 1 ? box.umin : box.vmin, hi = d == 1 ? box.umax : box.vmax;
    for (int k = 0; k <= 4; ++k) {
      const double at = lo + 0.25 * k * (hi - lo);
      bool built;
      const iso_foot f = project_on_iso(slots, index, d, at, p, tol, &built);
      if (!built) return false;
      if (f.ok && f.d < best) {
        best = f.d;
        uv[d - 1] = at;
        uv[2 - d] = f.t;
      }
    }
  }
  return true;
}

int values_at(gco_data *slots, int index, const double uv[2], double values[9]) {
  return eval_surface_derivs(slots, index, 1, uv, values) == 0 ? 0 : -1;
}

} // namespace

int project_point_to_plane(const double p[3], const gco_plane *pl, double values[9], double uv[2]) {
  if (!pl) return -1;
  double d[3];
  vec_subtract(p, pl->org, d);
  return finish(pl, eval_plane_derivs, vec_dot(d, pl->uvec), vec_dot(d, pl->vvec), values, uv);
}

int project_point_to_cylinder(const double p[3], const gco_cylinder *cy, double values[9],
                              double uv[2]) {
  frame_coords f;
  if (!to_frame(cy, p, &f)) return -1;
  double v = std::atan2(f.y, f.x);
  if (v < 0) v = v > -1e-10 ? 0 : v + kTwoPi;
  return finish(cy, eval_cylinder_derivs, f.z, v, values, uv);
}

int project_point_to_cone(const double p[3], const gco_cone *co, double values[9], double uv[2]) {
  frame_coords f;
  if (!to_frame(co, p, &f)) return -1;
  const double u = (f.h - co->radius) * std::sin(co->cone_angle) + f.z * std::cos(co->cone_angle);
  const double v = std::fabs(f.x) < 1e-6 && std::fabs(f.y) < 1e-6 ? 0 : std::atan2(f.y, f.x);
  return finish(co, eval_cone_derivs, u, v, values, uv);
}

int project_point_to_sphere(const double p[3], const gco_sphere *sp, double values[9],
                            double uv[2]) {
  frame_coords f;
  if (!to_frame(sp, p, &f)) return -1;
  const double small = 1e-6 * sp->radius;
  const double v = std::fabs(f.y) > small || std::fabs(f.x) > small ? std::atan2(f.y, f.x) : 0;
  return finish(sp, eval_sphere_derivs, std::atan2(f.z, f.h), v, values, uv);
}

int project_point_to_torus(const double p[3], const gco_torus *to, double values[9], double uv[2]) {
  frame_coords f;
  if (!to_frame(to, p, &f)) return -1;
  const double R = to->major_radius, m = to->minor_radius, pi = kTwoPi / 2;
  double k = 1, su = 0, sv = 0;
  if (std::fabs(R) >= std::fabs(m)) {
    if (m < 0) su = pi;
    if (R < 0) {
      k = -1;
      sv = pi;
    }
  } else if (m < 0) {
    k = -1;
    su = sv = pi;
  }
  const double small = 1e-6 * R;
  double u;
  if (std::fabs(f.z) <= small && f.h <= small)
    u = R >= m ? (f.z < 0 ? -pi : pi) : 0;
  else
    u = std::atan2(f.z, k * f.h - R) + su;
  const double v =
      std::fabs(f.y) <= small && std::fabs(f.x) <= small ? 0 : std::atan2(f.y, f.x) + sv;
  return finish(to, eval_torus_derivs, u, v, values, uv);
}

int project_point_to_surface_search(const double p[3], gco_data *slots, int index, double tol,
                                    int use_start, double values[9], double uv[2]) {
  if (slot_body_type(slots, index) < 0) return -1;
  if (use_start == 0 && !search_start_guess(p, slots, index, uv) &&
      !coarse_scan(p, slots, index, tol, uv))
    return -1;
  // Onto the iso curves through the start; the nearer sets the other
  // parameter.
  bool built_u, built_v;
  const iso_foot fu = project_on_iso(slots, index, 1, uv[0], p, 0.01 * tol, &built_u);
  const iso_foot fv = project_on_iso(slots, index, 2, uv[1], p, 0.01 * tol, &built_v);
  if (!fu.ok && !fv.ok) return -1;
  const bool take_u = fu.ok && (!fv.ok || fu.d <= fv.d);
  const iso_foot &first = take_u ? fu : fv;
  uv[take_u ? 1 : 0] = first.t;
  int direction = take_u ? 2 : 1; // the direction whose parameter was just set
  double best = first.d, previous[3], last_move = 2 * tol * tol;
  std::copy(first.foot, first.foot + 3, previous);
  for (int alt = 1; alt <= 20; ++alt) {
    bool built;
    const iso_foot f =
        project_on_iso(slots, index, direction, uv[direction - 1], p, 0.01 * tol, &built);
    if (!built) return -1;
    if (!f.ok) {
      if (alt >= 3 && last_move < 10 * tol * tol) return values_at(slots, index, uv, values);
      return -1;
    }
    double move = 2 * tol * tol;
    if (alt > 1) {
      const double d[3] = {f.foot[0] - previous[0], f.foot[1] - previous[1],
                           f.foot[2] - previous[2]};
      move = vec_dot(d, d);
    }
    last_move = move;
    const int other = direction == 1 ? 2 : 1;
    if (best < f.d || move < tol * tol) {
      if (f.d < best) uv[other - 1] = f.t;
      return values_at(slots, index, uv, values);
    }
    best = f.d;
    uv[other - 1] = f.t;
    std::copy(f.foot, f.foot + 3, previous);
    direction = other;
  }
  return values_at(slots, index, uv, values);
}

int project_point_to_surface(const double p[3], gco_data *slots, int index, double tol,
                             int use_start, int closure_aware, double values[9], double uv[2]) {
  const int type = slots && index >= 0 && slots[index].header ? slots[index].header->type : -1;
  void *b = type >= 0 ? slots[index].body : nullptr;
  const double start[2] = {uv[0], uv[1]};
  int result;
  switch (type) {
    case GCO_PSURFACE:
      result = project_point_to_psurface(p, static_cast<gco_psurface *>(b), tol, use_start,
                                         closure_aware, values, uv);
      break;
    case GCO_TCYLINDER:
      result = project_point_to_tcyl(p, static_cast<gco_tcylinder *>(b), tol, use_start,
                                     closure_aware, values, uv);
      break;
    case GCO_SREVOLUTION:
      result = project_point_to_srev(p, static_cast<gco_srevolution *>(b), tol, use_start,
                                     closure_aware, values, uv);
      break;
    case GCO_RSURFACE:
      result = project_point_to_rsurface(p, static_cast<gco_rsurface *>(b), tol, use_start,
                                         closure_aware, values, uv);
      break;
    case GCO_PLANE:
      result = project_point_to_plane(p, static_cast<gco_plane *>(b), values, uv);
      break;
    case GCO_CYLINDER:
      result = project_point_to_cylinder(p, static_cast<gco_cylinder *>(b), values, uv);
      break;
    case GCO_CONE:
      result = project_point_to_cone(p, static_cast<gco_cone *>(b), values, uv);
      break;
    case GCO_SPHERE:
      result = project_point_to_sphere(p, static_cast<gco_sphere *>(b), values, uv);
      break;
    case GCO_TORUS:
      result = project_point_to_torus(p, static_cast<gco_torus *>(b), values, uv);
      break;
    default:
      log_error("Unsupported surface for normal evaluation type %d\n", type);
      return -1;
  }
  if (result == 0) return 0;
  if (use_start == 1) {
    uv[0] = start[0];
    uv[1] = start[1];
  }
  return project_point_to_surface_search(p, slots, index, tol, use_start, values, uv);
}
