// Points with both first partial derivatives, nine doubles per (u, v) pair,
// for the nine surface entity types, in the parameterisations that the
// point evaluators use.
#include "geometry_internal.h"

#include <cmath>
#include <vector>

#include "rk_shell.h"

// ---- psurfaces --------------------------------------------------------------------

void psurface_sum_derivs(const gco_psurface *ps, int ufirst, int vfirst, const double *nu,
                         const double *nv, double e[9]) {
  // The sums run in homogeneous form: a, au and av gather weighted control points, while w, wu and
  // wv gather the weights and their derivatives. The division waits until the double loop has
  // ended.
  const int pu = ps->degree_u, pv = ps->degree_v;
  double a[3] = {0, 0, 0}, au[3] = {0, 0, 0}, av[3] = {0, 0, 0};
  double w = 0, wu = 0, wv = 0;
  for (int k = 0; k <= pv; ++k) {
    const double *row = ps->rows[vfirst + k];
    for (int j = 0; j <= pu; ++j) {
      // A control point takes four doubles, x, y, z and weight. The coordinates are stored
      // unweighted, since the weight is multiplied in here; a non-rational surface ignores the
      // fourth double.
      const double *cp = row + 4 * (ufirst + j);
      const double weight = ps->rational ? cp[3] : 1.0;
      const double b = nu[j] * nv[k] * weight;
      // The basis arrays hold degree + 1 values followed by degree + 1 first derivatives, so for
      // degree 3 the derivative that matches nu[j] is nu[4 + j].
      const double bu = nu[pu + 1 + j] * nv[k] * weight;
      const double bv = nu[j] * nv[pv + 1 + k] * weight;
      w += b;
      wu += bu;
      wv += bv;
      for (int c = 0; c < 3; ++c) {
        a[c] += b * cp[c];
        au[c] += bu * cp[c];
        av[c] += bv * cp[c];
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    if (ps->rational) {
      // Quotient rule: with S = a / w, the derivative is (au - wu S) / w. For a = 6, w = 2, au = 5
      // and wu = 1, S is 3 and the derivative is (5 - 3) / 2 = 1.
      const double s = a[c] / w;
      e[c] = s;
      e[3 + c] = (au[c] - wu * s) / w;
      e[6 + c] = (av[c] - wv * s) / w;
    } else {
      e[c] = a[c];
      e[3 + c] = au[c];
      e[6 + c] = av[c];
    }
    // The origin is a plain translation, so it goes in after the division and leaves both
    // derivatives alone.
    e[c] += ps->origin[c];
  }
}

// The walk checks the surface, wraps closed parameters and supplies the bases; the 1 asks for
// first derivatives, which psurface_sum_derivs reads from the second half of the values. On a
// failing pair the earlier pairs have already been written to out.
int eval_psurface_derivs(const gco_psurface *ps, int count, const double *uv, double *out) {
  return walk_psurface_pairs(
      ps, count, uv, 1, 1e-7,
      [&](int i, const psurface_direction_basis &bu, const psurface_direction_basis &bv) {
        psurface_sum_derivs(ps, bu.first, bv.first, bu.values.data(), bv.values.data(),
                            out + 9 * i);
      });
}

// ---- swept surfaces ------------------------------------------------------------------

int get_generator_extents(const gco_generator *g, double *start, double *end) {
  // A null generator is given kind -1, so it falls through to the error report, which leaves start
  // and end unwritten.
  const int kind = g ? g->kind : -1;
  if (g && g->curve && kind == GCO_CONIC) {
    const auto *k = static_cast<const gco_conic *>(g->curve);
    *start = k->start_angle;
    *end = k->end_angle;
    return 0;
  }
  // A string has the normalised range 0 to 1 however many legs it has; eval_rsurface_derivs widens
  // this when it scales derivatives.
  if (g && g->curve && kind == GCO_STRING) {
    *start = 0.0;
    *end = 1.0;
    return 0;
  }
  if (g && g->curve && kind == GCO_PCURVE) {
    get_pcurve_extents(static_cast<const gco_pcurve *>(g->curve), start, end);
    return 0;
  }
  log_error("Error in definition of generator extents");
  log_error("- unsupported generator curve type %d\n", kind);
  return -1;
}

namespace {

// Points and native first derivatives of a generator's curve, six doubles
// per parameter; -1 for another kind or a failing evaluation.
int eval_generator_derivs(const gco_generator *g, int count, const double *params, int mode,
                          double *out) {
  if (!g || !g->curve) return -1;
  switch (g->kind) {
    case GCO_CONIC:
      return eval_conic_derivs(static_cast<const gco_conic *>(g->curve), count, params, mode, out);
    case GCO_STRING:
      return eval_string_derivs(static_cast<const gco_string *>(g->curve), count, params, mode,
                                out);
    case GCO_PCURVE:
      return eval_pcurve_derivs(static_cast<gco_pcurve *>(g->curve), count, params, mode, out);
    default:
      return -1;
  }
}

// The number of legs of a string generator's first section; 0 for another kind.
int string_legs(const gco_generator *g) {
  // A section of n points has n - 1 legs, so 5 points give 4. The curve pointer is passed on
  // unchecked, which is why eval_rsurface_derivs runs curve_kind on both rails first.
  const gco_segment *seg = g && g->kind == GCO_STRING
                               ? string_first_leg_section(static_cast<const gco_string *>(g->curve))
                               : nullptr;
  return seg ? seg->npoints - 1 : 0;
}

// Gate used before evaluation, so that the caller can log a message naming its own surface type;
// eval_generator_derivs would just return -1.
bool curve_kind(const gco_generator *g) {
  return g && g->curve && (g->kind == GCO_CONIC || g->kind == GCO_STRING || g->kind == GCO_PCURVE);
}

// The single section's two points, or null with the counts for the message.
const double *two_points(const gco_string *s, int *nsegs, int *nlocs) {
  *nsegs = s ? s->nsegs : 0;
  *nlocs = s && s->nsegs > 0 && s->segments ? s->segments[0].npoints : 0;
  // Both counts are set before this test, so they are ready for the error message when the result
  // is null.
  return *nsegs == 1 && *nlocs == 2 ? s->segments[0].points : nullptr;
}

// The generator at every u of the pairs (six doubles each), spread to the
// nine-double layout from the last pair to the first.
bool generator_rows(const gco_generator *g, int count, const double *uv, double *out) {
  std::vector<double> u(count);
  for (int i = 0; i < count; ++i) u[i] = uv[2 * i];
  // The evaluator packs six doubles per pair into the front of out, which has room for nine per
  // pair, so no second buffer is needed.
  if (eval_generator_derivs(g, count, u.data(), 0, out) != 0) return false;
  // Row i moves from 6i to 9i, towards the end, so later rows must go first. With two pairs, row 1
  // leaves slots 6 to 11 before row 0 writes its zeros into slots 6 to 8.
  for (int i = count - 1; i >= 0; --i) {
    // Within a row the copy also runs backwards, because the ranges overlap: row 1 goes from 6..11
    // to 9..14, and a forward copy would overwrite slot 9 before reading it.
    for (int c = 5; c >= 0; --c) out[9 * i + c] = out[6 * i + c];
    for (int c = 6; c < 9; ++c) out[9 * i + c] = 0.0;
  }
  return true;
}

} // namespace

// The surface is the generator's point at u plus the directrix line's point at v. The generator
// fills the rows first and the line's share is then added in place.
int eval_tcyl_derivs(const gco_tcylinder *tc, int count, const double *uv, double *out) {
  int nsegs = 0, nlocs = 0;
  const double *d =
      tc->directrix && tc->directrix->kind == GCO_STRING
          ? two_points(static_cast<const gco_string *>(tc->directrix->curve), &nsegs, &nlocs)
          : nullptr;
  if (!d) {
    log_error("  Tcyl unsupported directrix definition nsegs %d nlocs %d\n", nsegs, nlocs);
    return -1;
  }
  const double range = tc->high_bound - tc->low_bound;
  // Both the fraction along the directrix and the v derivative divide by this range.
  if (range == 0.0) {
    log_error("  Tcyl bounds %f and %f make no range\n", tc->low_bound, tc->high_bound);
    return -1;
  }
  if (!curve_kind(tc->generator)) {
    log_error("  Unsupported Tcylinder generator\n");
    return -1;
  }
  if (!generator_rows(tc->generator, count, uv, out)) return -1;
  for (int i = 0; i < count; ++i) {
    // Maps v from the bounds to a fraction of the line: with bounds 2 and 6, v = 3 gives 0.25, and
    // the v derivative is the line's full vector divided by 4.
    const double f = (uv[2 * i + 1] - tc->low_bound) / range;
    for (int c = 0; c < 3; ++c) {
      // The line does not depend on u, so the u derivative from generator_rows stands as it is.
      out[9 * i + c] += d[c] + f * (d[3 + c] - d[c]);
      out[9 * i + 6 + c] = (d[3 + c] - d[c]) / range;
    }
  }
  return 0;
}

// Rotates the generator's point and its tangent about the axis by the angle v. A rotation is
// linear, so both go through the same split into an axial and a perpendicular part.
int eval_srev_derivs(const gco_srevolution *sr, int count, const double *uv, double *out) {
  int nsegs = 0, nlocs = 0;
  const double *a0 = two_points(sr->axis, &nsegs, &nlocs);
  if (!a0) {
    log_error("  Srev unsupported axis definition nsegs %d nlocs %d\n", nsegs, nlocs);
    return -1;
  }
  double a[3];
  vec_subtract(a0 + 3, a0, a);
  // The dot products below measure lengths along the axis only if a is a unit vector; two
  // coincident axis points give no direction and are refused.
  if (vec_normalise(a) != 0) {
    log_error("  Srev axis has no length\n");
    return -1;
  }
  if (!curve_kind(sr->generator)) {
    log_error("  Unsupported Srevolution generator\n");
    return -1;
  }
  if (!generator_rows(sr->generator, count, uv, out)) return -1;
  for (int i = 0; i < count; ++i) {
    double *e = out + 9 * i;
    double q[3], rho[3], axr[3], g[3], axg[3];
    vec_subtract(e, a0, q);
    // h and k are the axial parts of the point and the tangent. What remains, rho and g, is
    // perpendicular to the axis and is the part that turns.
    const double h = vec_dot(q, a);
    const double k = vec_dot(e + 3, a);
    for (int c = 0; c < 3; ++c) {
      rho[c] = q[c] - h * a[c];
      g[c] = e[3 + c] - k * a[c];
    }
    vec_cross(a, rho, axr);
    vec_cross(a, g, axg);
    const double cv = std::cos(uv[2 * i + 1]), sv = std::sin(uv[2 * i + 1]);
    for (int c = 0; c < 3; ++c) {
      // Everything needed from e was copied out above, so it can be overwritten. For an axis along
      // z through the origin, point (2, 0, 5) and v = pi/2, rho is (2, 0, 0) and axr is (0, 2, 0):
      // the point becomes about (0, 2, 5) and the v derivative (-2, 0, 0).
      e[c] = a0[c] + h * a[c] + cv * rho[c] + sv * axr[c];
      e[3 + c] = k * a[c] + cv * g[c] + sv * axg[c];
      e[6 + c] = cv * axr[c] - sv * rho[c];
    }
  }
  return 0;
}

int eval_rsurface_derivs(const gco_rsurface *rs, int count, const double *uv, double *out) {
  const gco_generator *c1 = rs->rails ? rs->rails[0] : nullptr;
  const gco_generator *c2 = rs->rails ? rs->rails[1] : nullptr;
  if (!curve_kind(c1) || !curve_kind(c2)) {
    log_error("  Unsupported Rsurface generator\n");
    return -1;
  }
  double s1, e1, s2, e2;
  // The extents are needed just for their lengths, which turn native derivatives into derivatives
  // by the shared 0 to 1 parameter.
  if (get_generator_extents(c1, &s1, &e1) != 0 || get_generator_extents(c2, &s2, &e2) != 0)
    return -1;
  // A string's derivative is taken per leg, so its normalised parameter
  // spans as many native units as it has legs, not the 0..1 of its extents.
  if (string_legs(c1) > 0) e1 = s1 + string_legs(c1);
  if (string_legs(c2) > 0) e2 = s2 + string_legs(c2);
  // With jdir equal to 1 the first rail is run backwards, so u = 0.25 pairs its 0.75 with the
  // second rail's 0.25.
  const bool flipped = rs->jdir == 1;
  std::vector<double> u1(count), u2(count), d1(6L * count), d2(6L * count);
  for (int i = 0; i < count; ++i) {
    u2[i] = uv[2 * i];
    u1[i] = flipped ? 1.0 - u2[i] : u2[i];
  }
  // Mode 1 goes with parameters normalised to 0 to 1, while the derivatives still come back in
  // native units and need f1 and f2.
  if (eval_generator_derivs(c1, count, u1.data(), 1, d1.data()) != 0 ||
      eval_generator_derivs(c2, count, u2.data(), 1, d2.data()) != 0)
    return -1;
  // Chain rule factors: a rail with native range 2 to 5 gives 3, or -3 when flipped, because its
  // parameter then falls as u grows.
  const double f1 = (e1 - s1) * (flipped ? -1.0 : 1.0), f2 = e2 - s2;
  for (int i = 0; i < count; ++i) {
    const double v = uv[2 * i + 1];
    const double *p1 = &d1[6 * i], *p2 = &d2[6 * i];
    for (int c = 0; c < 3; ++c) {
      const double t1 = f1 * p1[3 + c], t2 = f2 * p2[3 + c];
      // v blends the rails linearly, 0 on the first and 1 on the second. The u derivative blends
      // the scaled tangents the same way, and the v derivative is the vector between the rails.
      out[9 * i + c] = p1[c] + v * (p2[c] - p1[c]);
      out[9 * i + 3 + c] = t1 + v * (t2 - t1);
      out[9 * i + 6 + c] = p2[c] - p1[c];
    }
  }
  return 0;
}

// ---- planes and analytic surfaces ------------------------------------------------------

int eval_plane_derivs(const gco_plane *pl, int count, const double *uv, double *out) {
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      // uvec and vvec are used at their stored length, so they are themselves the derivatives, the
      // same at every pair.
      out[9 * i + c] = pl->org[c] + uv[2 * i] * pl->uvec[c] + uv[2 * i + 1] * pl->vvec[c];
      out[9 * i + 3 + c] = pl->uvec[c];
      out[9 * i + 6 + c] = pl->vvec[c];
    }
  return 0;
}

namespace {

// Surfaces of revolution about the centre line in closed form: per pair the
// radius r and height h along V with their u derivatives; the point is
// C + r (cos v R + sin v Y) + h V.
template <class T, class F>
int eval_revolved_derivs(const T *s, int count, const double *uv, double *out, F profile) {
  double y[3];
  // y completes the frame for the angle. If the two axes give no usable cross product, the call
  // returns -1 before out is touched.
  if (vec_unit_cross(s->centre_vector, s->ref_axis, y, 1e-6) != 0) return -1;
  const double *x = s->ref_axis, *a = s->centre_vector;
  for (int i = 0; i < count; ++i) {
    double r, h, dr, dh;
    profile(uv[2 * i], &r, &h, &dr, &dh);
    const double cv = std::cos(uv[2 * i + 1]), sv = std::sin(uv[2 * i + 1]);
    for (int c = 0; c < 3; ++c) {
      // turn is the derivative of radial by v. The v derivative is r times it, so it shrinks away
      // where r does, as at the poles of a sphere.
      const double radial = cv * x[c] + sv * y[c], turn = -sv * x[c] + cv * y[c];
      out[9 * i + c] = s->centre[c] + r * radial + h * a[c];
      out[9 * i + 3 + c] = dr * radial + dh * a[c];
      out[9 * i + 6 + c] = r * turn;
    }
  }
  return 0;
}

} // namespace

int eval_cylinder_derivs(const gco_cylinder *cy, int count, const double *uv, double *out) {
  return eval_revolved_derivs(cy, count, uv, out,
                              [&](double u, double *r, double *h, double *dr, double *dh) {
                                *r = cy->radius;
                                *h = u;
                                *dr = 0.0;
                                *dh = 1.0;
                              });
}

int eval_cone_derivs(const gco_cone *co, int count, const double *uv, double *out) {
  // u runs along the slant, so radius and height change at the constant rates sin and cos of the
  // cone angle. At 30 degrees with radius 1, u = 2 gives r = 2 and h about 1.732.
  const double sa = std::sin(co->cone_angle), ca = std::cos(co->cone_angle);
  return eval_revolved_derivs(co, count, uv, out,
                              [&](double u, double *r, double *h, double *dr, double *dh) {
                                *r = co->radius + u * sa;
                                *h = u * ca;
                                *dr = sa;
                                *dh = ca;
                              });
}

int eval_sphere_derivs(const gco_sphere *sp, int count, const double *uv, double *out) {
  const double rs = sp->radius;
  // u acts as a latitude: 0 lies on the equator with r = rs and h = 0, and plus or minus pi/2
  // reaches the poles.
  return eval_revolved_derivs(sp, count, uv, out,
                              [&](double u, double *r, double *h, double *dr, double *dh) {
                                *r = rs * std::cos(u);
                                *h = rs * std::sin(u);
                                *dr = -rs * std::sin(u);
                                *dh = rs * std::cos(u);
                              });
}

int eval_torus_derivs(const gco_torus *to, int count, const double *uv, double *out) {
  const double big = to->major_radius, b = to->minor_radius;
  // u goes round the tube, starting on the outside: radii 5 and 2 give r = 7 at u = 0 and r = 3 at
  // u = pi.
  return eval_revolved_derivs(to, count, uv, out,
                              [&](double u, double *r, double *h, double *dr, double *dh) {
                                *r = big + b * std::cos(u);
                                *h = b * std::sin(u);
                                *dr = -b * std::sin(u);
                                *dh = b * std::cos(u);
                              });
}

int eval_surface_derivs(gco_data *slots, int index, int count, const double *uv, double *out) {
  // A negative type means there is no body to read, so the slot is not indexed then and the switch
  // ends in the default, -1.
  const int type = slot_body_type(slots, index);
  const void *b = type >= 0 ? slots[index].body : nullptr;
  switch (type) {
    case GCO_PSURFACE:
      return eval_psurface_derivs(static_cast<const gco_psurface *>(b), count, uv, out);
    case GCO_TCYLINDER:
      return eval_tcyl_derivs(static_cast<const gco_tcylinder *>(b), count, uv, out);
    case GCO_SREVOLUTION:
      return eval_srev_derivs(static_cast<const gco_srevolution *>(b), count, uv, out);
    case GCO_RSURFACE:
      return eval_rsurface_derivs(static_cast<const gco_rsurface *>(b), count, uv, out);
    case GCO_PLANE:
      return eval_plane_derivs(static_cast<const gco_plane *>(b), count, uv, out);
    case GCO_CYLINDER:
      return eval_cylinder_derivs(static_cast<const gco_cylinder *>(b), count, uv, out);
    case GCO_CONE:
      return eval_cone_derivs(static_cast<const gco_cone *>(b), count, uv, out);
    case GCO_SPHERE:
      return eval_sphere_derivs(static_cast<const gco_sphere *>(b), count, uv, out);
    case GCO_TORUS:
      return eval_torus_derivs(static_cast<const gco_torus *>(b), count, uv, out);
    default:
      return -1;
  }
}
