// Surface evaluation by entity type: psurfaces, the three swept surfaces whose
// generators are curves, planes and the four analytic surfaces.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>

#include "rk_shell.h"

// Turns (u, v) pairs into points, three doubles per pair, with eval_surface_points choosing the
// evaluator from the slot's type. Psurfaces go through walk_psurface_pairs, which checks the
// surface, supplies knots where the kind has none, wraps closed parameters and hands both bases to
// a visitor; the derivative evaluator shares that walk. Swept surfaces first evaluate their
// generator curves at the u values and then move, turn or blend those points by v. Cylinders,
// cones, spheres and tori share one revolved formula and differ in their radius and height.
// Failures return -1, and out may then be partly filled.
bool psurface_usable(const gco_psurface *ps) {
  return ps && ps->rows && ps->rows[0] && ps->degree_u >= 1 && ps->degree_v >= 1 &&
         ps->ncols > ps->degree_u && ps->nrows > ps->degree_v &&
         (ps->kind != 'n' || (ps->uknots && ps->vknots));
}

// ---- psurfaces --------------------------------------------------------------------

int walk_psurface_pairs(const gco_psurface *ps, int count, const double *uv, int nderiv,
                        double memo, const psurface_pair_visit &visit) {
  // The null and kind tests come first, because the message for an unusable surface reads the
  // degrees and counts through ps.
  if (!ps || (ps->kind != 'n' && ps->kind != 's' && ps->kind != 'z')) {
    log_error("  Unsupported surface\n");
    return -1;
  }
  if (!psurface_usable(ps)) {
    log_error("  Unsupported surface: degrees %d, %d with %d x %d control points\n", ps->degree_u,
              ps->degree_v, ps->ncols, ps->nrows);
    return -1;
  }
  std::vector<double> uk, vk;
  const double *uknots = ps->uknots, *vknots = ps->vknots;
  // Kinds 's' and 'z' get clamped knots made here. The count is control points + degree - 1, so 4
  // columns of degree 3 need 6 knots, the convention that leaves out one knot at each end.
  if (ps->kind != 'n') {
    uk.resize(ps->ncols + ps->degree_u - 1);
    vk.resize(ps->nrows + ps->degree_v - 1);
    set_clamped_knots(ps->degree_u, static_cast<int>(uk.size()), uk.data());
    set_clamped_knots(ps->degree_v, static_cast<int>(vk.size()), vk.data());
    // uk and vk are declared outside this block so that the pointers stay valid for the whole
    // walk.
    uknots = uk.data();
    vknots = vk.data();
  }
  psurface_direction_basis bu, bv;
  // Columns belong to u and rows to v; swapping the counts would go unnoticed on a square net.
  bu.init(ps->degree_u, ps->ncols, uknots, nderiv, memo);
  bv.init(ps->degree_v, ps->nrows, vknots, nderiv, memo);
  for (int i = 0; i < count; ++i) {
    double u = uv[2 * i], v = uv[2 * i + 1];
    // Wrapping is limited to directions flagged as closed. In an open direction the parameter
    // reaches the basis unchanged, and a value the basis refuses ends the walk.
    if (ps->uclosed == 1) wrap_periodic_parameter(u, bu.lo(), bu.hi(), &u);
    if (ps->vclosed == 1) wrap_periodic_parameter(v, bv.lo(), bv.hi(), &v);
    // One bad pair stops the walk, though pairs before it have already been visited. The u
    // reported is the wrapped one.
    if (!bu.at(u)) {
      log_error("  Failure to evaluate u basis values for u = %f, v = %f on nsurface\n", u, v);
      log_error("  u limits for surface are %f, %f\n", bu.lo(), bu.hi());
      return -1;
    }
    if (!bv.at(v)) {
      log_error("  Failure to evaluate v basis values for v = %f, u= %f on nsurface\n", v, u);
      log_error("  v limits for surface are %f, %f\n", bv.lo(), bv.hi());
      return -1;
    }
    // The same two basis objects are reused for the next pair, so a visitor must take what it
    // needs before returning.
    visit(i, bu, bv);
  }
  return 0;
}

int eval_psurface_points(const gco_psurface *ps, int count, const double *uv, double *out) {
  return walk_psurface_pairs(
      ps, count, uv, 0, 1e-9,
      [&](int i, const psurface_direction_basis &bu, const psurface_direction_basis &bv) {
        // Points need no derivatives, so the walk is asked for order 0 and the plain basis values
        // are summed over (degree_u + 1) x (degree_v + 1) control points.
        double sum[3] = {0, 0, 0}, wsum = 0.0;
        for (int k = 0; k <= ps->degree_v; ++k) {
          const double *row = ps->rows[bv.first + k];
          for (int j = 0; j <= ps->degree_u; ++j) {
            const double *cp = row + 4 * (bu.first + j);
            double b = bu.values[j] * bv.values[k];
            // The weight enters both sums, and the division follows. Two points at 0 and 4 with
            // basis values 0.5 and weights 1 and 3 give sum 6 and wsum 2, so the result is 3
            // rather than the unweighted 2.
            if (ps->rational) {
              b *= cp[3];
              wsum += b;
            }
            for (int c = 0; c < 3; ++c) sum[c] += b * cp[c];
          }
        }
        // The origin is added after the division by wsum, so the weights do not scale it.
        for (int c = 0; c < 3; ++c)
          out[3 * i + c] = (ps->rational ? sum[c] / wsum : sum[c]) + ps->origin[c];
      });
}

// ---- swept surfaces ----------------------------------------------------------------

namespace {

// Checked by the swept evaluators before any curve is evaluated, so that an unsupported generator
// is logged under the surface's own name.
bool curve_generator(const gco_generator *g) {
  return g && g->curve && (g->kind == GCO_CONIC || g->kind == GCO_STRING || g->kind == GCO_PCURVE);
}

// The generator's points at every u of the pairs, native parameters.
bool generator_at_u(const gco_generator *g, int count, const double *uv, int mode,
                    std::vector<double> &points, bool from_end = false) {
  std::vector<double> u(count);
  // from_end mirrors the parameter, 0.25 becoming 0.75. That makes sense for normalised
  // parameters, and its one user, the ruled surface, passes mode 1 with it.
  for (int i = 0; i < count; ++i) u[i] = from_end ? 1.0 - uv[2 * i] : uv[2 * i];
  points.resize(3L * count);
  return eval_generator_points(g, count, u.data(), mode, points.data()) == 0;
}

// The two points of a string of one section of exactly two points, or null.
const double *two_point_line(const gco_generator *g) {
  // The kind must be tested before the cast, because the curve pointer does not carry its own
  // type.
  if (!g || g->kind != GCO_STRING || !g->curve) return nullptr;
  const auto *s = static_cast<const gco_string *>(g->curve);
  if (s->nsegs != 1 || !s->segments || s->segments[0].npoints != 2) return nullptr;
  return s->segments[0].points;
}

// Accepts null and then reports zeros, so callers can log a directrix or axis that is absent or of
// another kind.
void string_counts(const gco_string *s, int *nsegs, int *nlocs) {
  *nsegs = s ? s->nsegs : 0;
  *nlocs = s && s->nsegs > 0 && s->segments ? s->segments[0].npoints : 0;
}

} // namespace

int eval_tcyl_points(const gco_tcylinder *tc, int count, const double *uv, double *out) {
  const double *d = two_point_line(tc->directrix);
  if (!d) {
    int nsegs, nlocs;
    string_counts(tc->directrix && tc->directrix->kind == GCO_STRING
                      ? static_cast<const gco_string *>(tc->directrix->curve)
                      : nullptr,
                  &nsegs, &nlocs);
    log_error("  Tcyl unsupported directrix definition nsegs %d nlocs %d\n", nsegs, nlocs);
    return -1;
  }
  const double range = tc->high_bound - tc->low_bound;
  // Guards the division that turns v into a fraction of the directrix.
  if (range == 0.0) {
    log_error("  Tcyl bounds %f and %f make no range\n", tc->low_bound, tc->high_bound);
    return -1;
  }
  std::vector<double> g;
  if (!curve_generator(tc->generator)) {
    log_error("  Unsupported Tcylinder generator\n");
    return -1;
  }
  if (!generator_at_u(tc->generator, count, uv, 0, g)) return -1;
  for (int i = 0; i < count; ++i) {
    // With bounds -1 and 3, v = 1 gives t = 0.5. t is not clamped, so a v beyond the bounds
    // continues along the same straight line.
    const double t = (uv[2 * i + 1] - tc->low_bound) / range;
    // The directrix point is added in full, not just its offset from the start, so at the low
    // bound the surface is the generator shifted by d.
    for (int c = 0; c < 3; ++c) out[3 * i + c] = g[3 * i + c] + d[c] + t * (d[3 + c] - d[c]);
  }
  return 0;
}

int eval_srev_points(const gco_srevolution *sr, int count, const double *uv, double *out) {
  // The axis is a string held directly rather than through a generator, so two_point_line cannot
  // serve and its tests are repeated here.
  const gco_segment *axis =
      sr->axis && sr->axis->nsegs == 1 && sr->axis->segments && sr->axis->segments[0].npoints == 2
          ? &sr->axis->segments[0]
          : nullptr;
  if (!axis) {
    int nsegs, nlocs;
    string_counts(sr->axis, &nsegs, &nlocs);
    log_error("  Srev unsupported axis definition nsegs %d nlocs %d\n", nsegs, nlocs);
    return -1;
  }
  const double *a = axis->points;
  double w[3];
  vec_subtract(a + 3, a, w);
  // w must have unit length, or h would not be a distance and the cross product below would change
  // the radius.
  if (vec_normalise(w) != 0) {
    log_error("  Srev axis has no length\n");
    return -1;
  }
  if (!curve_generator(sr->generator)) {
    log_error("  Unsupported Srevolution generator\n");
    return -1;
  }
  std::vector<double> g;
  if (!generator_at_u(sr->generator, count, uv, 0, g)) return -1;
  for (int i = 0; i < count; ++i) {
    double q[3], wxp[3];
    vec_subtract(&g[3 * i], a, q);
    const double h = vec_dot(q, w);
    // Removes the axial part, leaving q as the perpendicular arm from the axis; wxp is then that
    // arm turned by a right angle.
    for (int c = 0; c < 3; ++c) q[c] -= h * w[c];
    vec_cross(w, q, wxp);
    const double cv = std::cos(uv[2 * i + 1]), sv = std::sin(uv[2 * i + 1]);
    // The foot on the axis stays put while the arm turns by v. At v = 0 this gives back the
    // generator's point.
    for (int c = 0; c < 3; ++c) out[3 * i + c] = a[c] + h * w[c] + cv * q[c] + sv * wxp[c];
  }
  return 0;
}

int eval_rsurface_points(const gco_rsurface *rs, int count, const double *uv, double *out) {
  const gco_generator *c1 = rs->rails ? rs->rails[0] : nullptr;
  const gco_generator *c2 = rs->rails ? rs->rails[1] : nullptr;
  if (!curve_generator(c1) || !curve_generator(c2)) {
    log_error("  Unsupported Rsurface generator\n");
    return -1;
  }
  std::vector<double> p1, p2;
  // Both rails take u in 0 to 1 through mode 1, so their native ranges need not agree. With jdir
  // equal to 1 the first rail is read from its far end.
  if (!generator_at_u(c1, count, uv, 1, p1, rs->jdir == 1) || !generator_at_u(c2, count, uv, 1, p2))
    return -1;
  for (int i = 0; i < count; ++i) {
    // v = 0 gives the first rail and v = 1 the second; values outside that range extend the
    // ruling.
    const double v = uv[2 * i + 1];
    for (int c = 0; c < 3; ++c)
      out[3 * i + c] = p1[3 * i + c] + v * (p2[3 * i + c] - p1[3 * i + c]);
  }
  return 0;
}

// ---- planes and analytic surfaces --------------------------------------------------

int eval_plane_points(const gco_plane *pl, int count, const double *uv, double *out) {
  // The vectors are not normalised, so one unit of u or v moves by the stored length of uvec or
  // vvec.
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      out[3 * i + c] = pl->org[c] + uv[2 * i] * pl->uvec[c] + uv[2 * i + 1] * pl->vvec[c];
  return 0;
}

namespace {

// C + r (cos v X + sin v Y) + h A for every pair, with (r, h) from the pair.
template <class T, class F>
int eval_revolved(const T *s, int count, const double *uv, double *out, F radius_height) {
  double y[3];
  // y is the direction reached at v = pi/2. Without a usable cross product there is no angle
  // frame, and the call fails before writing a point.
  if (vec_unit_cross(s->centre_vector, s->ref_axis, y, 1e-6) != 0) return -1;
  for (int i = 0; i < count; ++i) {
    double r, h;
    radius_height(uv[2 * i], &r, &h);
    const double cv = std::cos(uv[2 * i + 1]), sv = std::sin(uv[2 * i + 1]);
    for (int c = 0; c < 3; ++c)
      out[3 * i + c] =
          s->centre[c] + r * (cv * s->ref_axis[c] + sv * y[c]) + h * s->centre_vector[c];
  }
  return 0;
}

} // namespace

int eval_cylinder_points(const gco_cylinder *cy, int count, const double *uv, double *out) {
  // The radius is constant and u is the height itself, measured along centre_vector from the
  // centre.
  return eval_revolved(cy, count, uv, out, [&](double u, double *r, double *h) {
    *r = cy->radius;
    *h = u;
  });
}

int eval_cone_points(const gco_cone *co, int count, const double *uv, double *out) {
  // The sine and cosine are the same for the whole surface, so they are taken once. u is the slant
  // distance, and radius is the value at u = 0.
  const double sa = std::sin(co->cone_angle), ca = std::cos(co->cone_angle);
  return eval_revolved(co, count, uv, out, [&](double u, double *r, double *h) {
    *r = co->radius + u * sa;
    *h = u * ca;
  });
}

int eval_sphere_points(const gco_sphere *sp, int count, const double *uv, double *out) {
  // u is a latitude from the equator. With radius 2, u = pi/2 gives r near 0 and h = 2, where v no
  // longer moves the point.
  return eval_revolved(sp, count, uv, out, [&](double u, double *r, double *h) {
    *r = sp->radius * std::cos(u);
    *h = sp->radius * std::sin(u);
  });
}

int eval_torus_points(const gco_torus *to, int count, const double *uv, double *out) {
  // u = 0 lies on the outer rim, at major plus minor radius, and u = pi on the inner one, at their
  // difference.
  return eval_revolved(to, count, uv, out, [&](double u, double *r, double *h) {
    *r = to->major_radius + to->minor_radius * std::cos(u);
    *h = to->minor_radius * std::sin(u);
  });
}

int eval_surface_points(gco_data *slots, int index, int count, const double *uv, double *out) {
  // The header's type decides how the untyped body is cast, so header and body must both be
  // present and agree.
  if (!slots || index < 0 || !slots[index].header || !slots[index].body) return -1;
  const void *b = slots[index].body;
  switch (slots[index].header->type) {
    case GCO_PSURFACE:
      return eval_psurface_points(static_cast<const gco_psurface *>(b), count, uv, out);
    case GCO_TCYLINDER:
      return eval_tcyl_points(static_cast<const gco_tcylinder *>(b), count, uv, out);
    case GCO_SREVOLUTION:
      return eval_srev_points(static_cast<const gco_srevolution *>(b), count, uv, out);
    case GCO_RSURFACE:
      return eval_rsurface_points(static_cast<const gco_rsurface *>(b), count, uv, out);
    case GCO_PLANE:
      return eval_plane_points(static_cast<const gco_plane *>(b), count, uv, out);
    case GCO_CYLINDER:
      return eval_cylinder_points(static_cast<const gco_cylinder *>(b), count, uv, out);
    case GCO_CONE:
      return eval_cone_points(static_cast<const gco_cone *>(b), count, uv, out);
    case GCO_SPHERE:
      return eval_sphere_points(static_cast<const gco_sphere *>(b), count, uv, out);
    case GCO_TORUS:
      return eval_torus_points(static_cast<const gco_torus *>(b), count, uv, out);
    // Other entity types return -1 without a log message, leaving the report to the caller.
    default:
      return -1;
  }
}
