// Parameter boxes, closure flags and degeneracy codes of surfaces.
#include "geometry_internal.h"

#include <cmath>

#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// A null box is skipped, so a caller that wants only flags or codes may pass none, except where a
// routine reads the box back, as get_srev_degeneracy does.
void set_box(gco_param_box *box, double umin, double vmin, double umax, double vmax) {
  if (box) *box = {umin, vmin, umax, vmax};
}

// u range of a swept surface from its generator, by the extent rule (the
// closure tests) or the knot rule (the boxes).
void generator_range(const gco_generator *g, bool knot_rule, double *lo, double *hi) {
  *lo = 0.0;
  *hi = 1.0;
  // Without a curve the range stays at the 0..1 set above.
  if (!g || !g->curve) return;
  if (g->kind == GCO_CONIC) {
    const auto *k = static_cast<const gco_conic *>(g->curve);
    *lo = k->start_angle;
    *hi = k->end_angle;
  } else if (g->kind == GCO_PCURVE) {
    const auto *pc = static_cast<const gco_pcurve *>(g->curve);
    // The extents serve the closure tests, and under the knot rule also a trimmed curve or one
    // without knots. Otherwise kinds 's' and 'z' run from 0 to npoints - degree (10 points of
    // degree 3 give 0..7), and other kinds take their range from the knot array itself.
    if (!knot_rule || pc->trim_flag == 1 || !pc->knots) {
      *lo = pc->extents[0];
      *hi = pc->extents[1];
    } else if (pc->kind == 's' || pc->kind == 'z') {
      *hi = pc->npoints - pc->degree;
    } else {
      *lo = pc->knots[0];
      *hi = pc->knots[pc->npoints - 1];
    }
  }
}

// The tolerance applies to each coordinate separately and includes the limit, so two points can
// pass while up to sqrt(3) * t apart.
bool same_point(const double *a, const double *b, double t) {
  return std::fabs(a[0] - b[0]) <= t && std::fabs(a[1] - b[1]) <= t && std::fabs(a[2] - b[2]) <= t;
}

// The tolerance t is an angle for a conic and a length for a pcurve. A conic closes only with a
// sweep of plus one full turn; -2 pi fails. A pcurve must be untrimmed, and its first and last
// points are compared at a stride of four doubles; a single point counts as closed.
bool generator_closed(const gco_generator *g, double t) {
  if (!g || !g->curve) return false;
  if (g->kind == GCO_CONIC) {
    const auto *k = static_cast<const gco_conic *>(g->curve);
    return (k->type == 'a' || k->type == 'e') &&
           std::fabs(k->end_angle - k->start_angle - kTwoPi) < t;
  }
  if (g->kind == GCO_PCURVE) {
    const auto *pc = static_cast<const gco_pcurve *>(g->curve);
    return pc->trim_flag == 0 && pc->points && pc->npoints > 0 &&
           same_point(pc->points, pc->points + 4 * (pc->npoints - 1), t);
  }
  return false;
}

// Point m of line k of the net: rows (by_rows) or columns.
const double *net_point(const gco_psurface *ps, bool by_rows, int k, int m) {
  // Each point takes four doubles. For columns the roles swap: k picks the column and m the row,
  // so net_closed can walk both directions with the same loops.
  return by_rows ? ps->rows[k] + 4 * m : ps->rows[m] + 4 * k;
}

double summed_difference(const double *a, const double *b) {
  return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
}

// Closure of the net along its rows (u) or columns (v): every line starts
// and ends at one point, and some line is not collapsed onto that point.
int net_closed(const gco_psurface *ps, bool by_rows) {
  const int lines = by_rows ? ps->nrows : ps->ncols;
  const int length = by_rows ? ps->ncols : ps->nrows;
  // With fewer than three points there is no interior point to show that a line leaves its ends.
  if (length < 3) return 0;
  for (int k = 0; k < lines; ++k)
    if (!same_point(net_point(ps, by_rows, k, 0), net_point(ps, by_rows, k, length - 1), 0.001))
      return 0;
  // Matching ends alone would also accept a net shrunk to points. One line must therefore have an
  // interior point more than ten times as far from the start as the end is: with an end gap of
  // 0.0005 it has to be over 0.005 away. If the ends coincide exactly, any nonzero distance is
  // enough.
  for (int k = 0; k < lines; ++k) {
    const double *first = net_point(ps, by_rows, k, 0);
    const double ends = summed_difference(first, net_point(ps, by_rows, k, length - 1));
    for (int m = 1; m < length - 1; ++m)
      if (summed_difference(net_point(ps, by_rows, k, m), first) > 10.0 * ends) return 1;
  }
  return 0;
}

} // namespace

// The torus box and codes for a relative tolerance (ring, horn or spindle).
void torus_shape(const gco_torus *to, double tol, int *uclosed, int *ucode, gco_param_box *box) {
  // A code of 3 marks both u ends as degenerate, 0 neither. The ring case is tested first and
  // without tolerance, so the relative tolerance matters only when R does not exceed m.
  const double R = to->major_radius, m = to->minor_radius;
  double e = kPi;
  if (R > m) {
    *uclosed = 1;
    *ucode = 0;
    // A ring runs over 0..2 pi in u, whereas the other shapes use a range symmetric about zero,
    // -e..e, so that its ends fall where the tube meets the axis.
    set_box(box, 0.0, 0.0, kTwoPi, kTwoPi);
    return;
  }
  *ucode = 3;
  if (std::fabs(R - m) < tol * R) {
    *uclosed = 1;
  } else {
    *uclosed = 0;
    if (m > 0.0) {
      // The end e solves R + m * cos(e) = 0. For R = 1 and m = 2, acos(0.5) is pi/3 and e is 2
      // pi/3, where the cosine is -0.5. Both branches express the same angle, since acos(-x) = pi
      // - acos(x).
      e = R > 0.0 ? kPi - std::acos(R / m) : std::acos(-R / m);
    } else {
      // After this message e is still pi, so the box is written all the same, with uclosed 0 and
      // ucode 3.
      log_error("Error - torus minor radius %f leaves no tube\n", m);
    }
  }
  set_box(box, -e, 0.0, e, kTwoPi);
}

namespace {

// Apex parameter of a cone; false for a cone angle below 1e-7 (no apex).
bool cone_apex(const gco_cone *co, double *ua) {
  // The apex is the u at which radius + u * sin(angle) becomes zero: radius 5 and an angle of pi/6
  // give -10. A positive angle puts it at or below zero, a negative one at or above, for a radius
  // that is not negative. The cutoff also avoids dividing by a vanishing sine; ua is then left
  // unset, so callers must test the result first.
  if (std::fabs(co->cone_angle) < 1e-7) return false;
  *ua = -co->radius / std::sin(co->cone_angle);
  return true;
}

} // namespace

// ---- boxes ----------------------------------------------------------------------

void get_psurface_param_box(const gco_psurface *ps, gco_param_box *box) {
  // With knots, the last index is point count + degree - 2: four columns of degree 3 end at
  // uknots[5]. Without them the spans count as unit steps from zero, so seven columns of degree 3
  // give 0..4.
  if (ps->kind == 'n' && ps->uknots && ps->vknots)
    set_box(box, ps->uknots[0], ps->vknots[0], ps->uknots[ps->ncols + ps->degree_u - 2],
            ps->vknots[ps->nrows + ps->degree_v - 2]);
  else
    set_box(box, 0.0, 0.0, ps->ncols - ps->degree_u, ps->nrows - ps->degree_v);
}

// The knot rule is used here, while check_tcyl_closed takes the extents. For an untrimmed pcurve
// with knots the two boxes can therefore differ in u.
void get_tcyl_param_box(const gco_tcylinder *tc, gco_param_box *box) {
  double lo, hi;
  generator_range(tc->generator, true, &lo, &hi);
  set_box(box, lo, tc->low_bound, hi, tc->high_bound);
}

void get_srev_param_box(const gco_srevolution *sr, gco_param_box *box) {
  double lo, hi;
  generator_range(sr->generator, true, &lo, &hi);
  set_box(box, lo, sr->start_angle, hi, sr->end_angle);
}

// An infinite side is cut at 10000 in size, and the apex, where there is one, bounds the other
// side so that the box covers a single nappe.
void get_cone_param_box(const gco_cone *co, gco_param_box *box) {
  double ua;
  if (!cone_apex(co, &ua))
    set_box(box, -10000.0, 0.0, 10000.0, kTwoPi);
  else if (ua <= 0.0)
    set_box(box, ua, 0.0, 10000.0, kTwoPi);
  else
    set_box(box, -10000.0, 0.0, ua, kTwoPi);
}

void get_torus_param_box(const gco_torus *to, gco_param_box *box) {
  int closed, code;
  torus_shape(to, 1e-6, &closed, &code, box);
}

// Only enlarges the box, so the caller must have reset or filled it beforehand. Points are stored
// relative to the curve's origin, which is added here; the fourth double of each is not used.
// Without points the box stays as it was.
void bbox_pcurve_points(const gco_pcurve *pc, double box[6]) {
  for (int i = 0; pc->points && i < pc->npoints; ++i) {
    const double *p = pc->points + 4 * i;
    bbox_add_point(p[0] + pc->origin[0], p[1] + pc->origin[1], p[2] + pc->origin[2], box);
  }
}

void get_surface_param_box(gco_data *slots, int index, gco_param_box *box) {
  const int type = slot_body_type(slots, index);
  // A negative type leaves the body null and falls to the default unit box. A plane also gets the
  // unit box here, while the closure and degeneracy calls give it -10000..10000 both ways.
  const void *b = type >= 0 ? slots[index].body : nullptr;
  switch (type) {
    case GCO_PSURFACE:
      return get_psurface_param_box(static_cast<const gco_psurface *>(b), box);
    case GCO_TCYLINDER:
      return get_tcyl_param_box(static_cast<const gco_tcylinder *>(b), box);
    case GCO_SREVOLUTION:
      return get_srev_param_box(static_cast<const gco_srevolution *>(b), box);
    case GCO_CYLINDER:
      return set_box(box, -10000.0, 0.0, 10000.0, kTwoPi);
    case GCO_CONE:
      return get_cone_param_box(static_cast<const gco_cone *>(b), box);
    case GCO_SPHERE:
      return set_box(box, -kPi / 2, 0.0, kPi / 2, kTwoPi);
    case GCO_TORUS:
      return get_torus_param_box(static_cast<const gco_torus *>(b), box);
    default:
      return set_box(box, 0.0, 0.0, 1.0, 1.0);
  }
}

// ---- closure ----------------------------------------------------------------------

void check_psurface_closed(gco_psurface *ps, int *uclosed, int *vclosed, gco_param_box *box) {
  get_psurface_param_box(ps, box);
  // Stored flags are reused once either is set. Two zeros may mean open or not yet tested, so an
  // open net is measured again at each call. Without rows there is nothing to measure and the
  // stored values are returned.
  if (ps->uclosed + ps->vclosed > 0 || !ps->rows) {
    *uclosed = ps->uclosed;
    *vclosed = ps->vclosed;
    return;
  }
  *uclosed = net_closed(ps, true);
  *vclosed = net_closed(ps, false);
  // Writing the result back is why the surface is not const here, nor in the callers that pass it
  // on.
  ps->uclosed = static_cast<short>(*uclosed);
  ps->vclosed = static_cast<short>(*vclosed);
}

void check_rsurface_closed(const gco_rsurface *rs, int *uclosed, int *vclosed, gco_param_box *box) {
  *uclosed =
      rs->rails && generator_closed(rs->rails[0], 0.001) && generator_closed(rs->rails[1], 0.001)
          ? 1
          : 0;
  *vclosed = 0;
  set_box(box, 0.0, 0.0, 1.0, 1.0);
}

// The v direction is the sweep between the two bounds and is never reported closed; u follows the
// generator.
void check_tcyl_closed(const gco_tcylinder *tc, int *uclosed, int *vclosed, gco_param_box *box) {
  double lo, hi;
  generator_range(tc->generator, false, &lo, &hi);
  *uclosed = generator_closed(tc->generator, 0.001) ? 1 : 0;
  *vclosed = 0;
  set_box(box, lo, tc->low_bound, hi, tc->high_bound);
}

// Closure in v needs an increasing full turn: 0..2 pi closes, 2 pi..0 does not. The generator is
// held to 1e-4 here, against 0.001 for the other swept and railed surfaces.
void check_srev_closed(const gco_srevolution *sr, int *uclosed, int *vclosed, gco_param_box *box) {
  double lo, hi;
  generator_range(sr->generator, false, &lo, &hi);
  *uclosed = generator_closed(sr->generator, 1e-4) ? 1 : 0;
  *vclosed = std::fabs(sr->end_angle - sr->start_angle - kTwoPi) < 1e-4 ? 1 : 0;
  set_box(box, lo, sr->start_angle, hi, sr->end_angle);
}

void check_torus_closed(const gco_torus *to, int *uclosed, int *vclosed, gco_param_box *box) {
  int code;
  torus_shape(to, 1e-6, uclosed, &code, box);
  *vclosed = 1;
}

// Returns 0 with flags and box set, or -1 with both flags 0 and the box untouched for a type not
// handled. The v flag is preset by type before the switch.
int check_surface_closed(gco_data *slots, int index, int *uclosed, int *vclosed,
                         gco_param_box *box) {
  const int type = slot_body_type(slots, index);
  void *b = type >= 0 ? slots[index].body : nullptr;
  *uclosed = 0;
  *vclosed =
      type == GCO_CYLINDER || type == GCO_CONE || type == GCO_SPHERE || type == GCO_TORUS ? 1 : 0;
  switch (type) {
    case GCO_PSURFACE:
      check_psurface_closed(static_cast<gco_psurface *>(b), uclosed, vclosed, box);
      return 0;
    case GCO_TCYLINDER:
      check_tcyl_closed(static_cast<const gco_tcylinder *>(b), uclosed, vclosed, box);
      return 0;
    case GCO_SREVOLUTION:
      check_srev_closed(static_cast<const gco_srevolution *>(b), uclosed, vclosed, box);
      return 0;
    case GCO_RSURFACE:
      check_rsurface_closed(static_cast<const gco_rsurface *>(b), uclosed, vclosed, box);
      return 0;
    case GCO_PLANE:
      set_box(box, -10000.0, -10000.0, 10000.0, 10000.0);
      return 0;
    case GCO_TORUS:
      check_torus_closed(static_cast<const gco_torus *>(b), uclosed, vclosed, box);
      return 0;
    // These three rely on the flags preset above, open in u and closed in v, and need only their
    // box.
    case GCO_CYLINDER:
    case GCO_CONE:
    case GCO_SPHERE:
      get_surface_param_box(slots, index, box);
      return 0;
    default:
      log_error("Error in checking of surface for closed condition\n");
      return -1;
  }
}

// ---- degeneracy -------------------------------------------------------------------

void get_psurface_degeneracy(gco_psurface *ps, int *ucode, int *vcode, gco_param_box *box) {
  get_psurface_degeneracy_tol(ps, 1e-6, ucode, vcode, box);
}

// The codes add up by end: 1 when the surface collapses at the low end of the parameter, 2 at the
// high end, 3 at both. A cone of radius 5 and angle pi/6 has its apex at -10, so it gets code 1
// and a box starting there.
void get_cone_degeneracy(const gco_cone *co, int *ucode, int *vcode, gco_param_box *box) {
  double ua;
  *vcode = 0;
  if (!cone_apex(co, &ua)) {
    *ucode = 0;
    set_box(box, -10000.0, 0.0, 10000.0, kTwoPi);
  } else if (std::fabs(ua) < 1e-11) {
    // With the apex at zero, the sign of ua no longer tells which side the cone lies on, so the
    // sign of the angle decides: negative means it narrows towards u = 0 from below.
    const bool narrowing = co->cone_angle < 0.0;
    *ucode = narrowing ? 2 : 1;
    set_box(box, narrowing ? -10000.0 : 0.0, 0.0, narrowing ? 0.0 : 10000.0, kTwoPi);
  } else if (ua < 0.0) {
    *ucode = 1;
    set_box(box, ua, 0.0, 10000.0, kTwoPi);
  } else {
    *ucode = 2;
    set_box(box, -10000.0, 0.0, ua, kTwoPi);
  }
}

void get_torus_degeneracy(const gco_torus *to, int *ucode, int *vcode, gco_param_box *box) {
  int closed;
  torus_shape(to, 1e-6, &closed, ucode, box);
  *vcode = 0;
}

void get_srev_degeneracy(const gco_srevolution *sr, int *ucode, int *vcode, gco_param_box *box) {
  *ucode = 0;
  *vcode = 0;
  get_srev_param_box(sr, box);
  const gco_segment *axis =
      sr->axis && sr->axis->nsegs >= 1 && sr->axis->segments ? &sr->axis->segments[0] : nullptr;
  // Without a usable axis the codes stay 0, but the box is already filled.
  if (!axis || axis->npoints < 2 || !axis->points) return;
  // Two (u, v) pairs, the low and the high corner. Turning about the axis does not change the
  // distance to it, so one v per u end is enough. The box is read here and must not be null.
  const double ends[4] = {box->umin, box->vmin, box->umax, box->vmax};
  for (int e = 0; e < 2; ++e) {
    double p[3], foot[3], t, d;
    // A failed evaluation leaves that end unmarked; at the second end, the first end's code is
    // kept.
    if (eval_srev_points(sr, 1, ends + 2 * e, p) != 0) {
      if (e == 0) continue;
      return;
    }
    // The axis counts as an unbounded line through its first two points, since the foot is not
    // clamped; a generator end beyond the stored segment is still measured correctly.
    project_point_to_segment(axis->points, axis->points + 3, p, 3, foot, &t, &d);
    if (d < 1e-5) *ucode += e == 0 ? 1 : 2;
  }
}

void get_rsurface_degeneracy(const gco_rsurface *rs, int *ucode, int *vcode, gco_param_box *box) {
  *ucode = 0;
  *vcode = 0;
  set_box(box, 0.0, 0.0, 1.0, 1.0);
  // Codes and box are set before the early returns, so missing rails or a failed evaluation report
  // no degeneracy.
  if (!rs->rails) return;
  const double u[3] = {0.0, 0.5, 1.0};
  double c[2][9];
  for (int r = 0; r < 2; ++r)
    if (eval_generator_points(rs->rails[r], 3, u, 1, c[r]) != 0) return;
  for (int r = 0; r < 2; ++r) {
    double a, b;
    point_distance(c[r], c[r] + 3, &a);
    point_distance(c[r] + 3, c[r] + 6, &b);
    // The midpoint is needed because a closed rail also has coinciding ends. The two chords are a
    // cheap filter; the full length is computed only when they nearly vanish, as a rail may still
    // loop away between the three samples.
    if (a + b >= 0.001) continue;
    if (generator_curve_length(rs->rails[r]) < 0.001) *vcode += r == 0 ? 1 : 2;
  }
  // The boundary rulings, paired as the evaluator pairs the rails.
  const bool flipped = rs->jdir == 1;
  // Offset 6 is the sample at u = 1. When flipped, the start of rail 1 faces the end of rail 0.
  // Code 1 belongs to the start of rail 1 and code 2 to its end, so a three-sided patch gets one
  // of them.
  double d;
  point_distance(c[1], flipped ? c[0] + 6 : c[0], &d);
  if (d < 0.001) *ucode += 1;
  point_distance(c[1] + 6, flipped ? c[0] : c[0] + 6, &d);
  if (d < 0.001) *ucode += 2;
}

void get_surface_degeneracy_tol(gco_data *slots, int index, double tolerance, int *ucode,
                                int *vcode, gco_param_box *box) {
  const int type = slot_body_type(slots, index);
  void *b = type >= 0 ? slots[index].body : nullptr;
  switch (type) {
    case GCO_PSURFACE:
      return get_psurface_degeneracy_tol(static_cast<gco_psurface *>(b), tolerance, ucode, vcode,
                                         box);
    case GCO_SREVOLUTION:
      return get_srev_degeneracy_tol(static_cast<const gco_srevolution *>(b), tolerance, ucode,
                                     vcode, box);
    case GCO_RSURFACE:
      return get_rsurface_degeneracy_tol(static_cast<const gco_rsurface *>(b), tolerance, ucode,
                                         vcode, box);
    case GCO_TORUS:
      return get_torus_degeneracy_tol(static_cast<const gco_torus *>(b), tolerance, ucode, vcode,
                                      box);
    // The remaining types take no tolerance and go to the fixed-tolerance routine, which also
    // clears the codes.
    default:
      return get_surface_degeneracy(slots, index, ucode, vcode, box);
  }
}

void get_surface_degeneracy(gco_data *slots, int index, int *ucode, int *vcode,
                            gco_param_box *box) {
  const int type = slot_body_type(slots, index);
  void *b = type >= 0 ? slots[index].body : nullptr;
  *ucode = 0;
  *vcode = 0;
  switch (type) {
    case GCO_PSURFACE:
      return get_psurface_degeneracy(static_cast<gco_psurface *>(b), ucode, vcode, box);
    // Only the box is fetched; the codes keep the zeros set above, as they do for a plane and a
    // cylinder.
    case GCO_TCYLINDER:
      return get_tcyl_param_box(static_cast<const gco_tcylinder *>(b), box);
    case GCO_SREVOLUTION:
      return get_srev_degeneracy(static_cast<const gco_srevolution *>(b), ucode, vcode, box);
    case GCO_RSURFACE:
      return get_rsurface_degeneracy(static_cast<const gco_rsurface *>(b), ucode, vcode, box);
    case GCO_PLANE:
      return set_box(box, -10000.0, -10000.0, 10000.0, 10000.0);
    case GCO_CYLINDER:
      return set_box(box, -10000.0, 0.0, 10000.0, kTwoPi);
    case GCO_CONE:
      return get_cone_degeneracy(static_cast<const gco_cone *>(b), ucode, vcode, box);
    // Both u ends, -pi/2 and pi/2, shrink to a pole.
    case GCO_SPHERE:
      *ucode = 3;
      return set_box(box, -kPi / 2, 0.0, kPi / 2, kTwoPi);
    case GCO_TORUS:
      return get_torus_degeneracy(static_cast<const gco_torus *>(b), ucode, vcode, box);
    // An unhandled type leaves the box untouched with both codes 0, and no error is reported, so
    // the caller cannot tell it from a regular surface by the codes.
    default:
      return;
  }
}
