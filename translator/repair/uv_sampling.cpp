// Sampling of edge curves in a surface's parameter space: the projection of
// the samples, the clean-up of seams and box edges, the uv derivatives along
// the edge, singular ends, the refinement of failing spans and the dump.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Squared distance. The projection errors and limits compared with it are squared too: 1e-6 stands
// for a distance of 0.001. Given a frame of nine doubles (point, u derivative, v derivative) it
// reads just the point.
double dist2(const double *a, const double *b) {
  double s = 0;
  for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}

void report_point(const char *what, const double *p) {
  log_error("%s", what);
  log_error("  at location %.9f %.9f %.9f\n", p[0], p[1], p[2]);
}

// A projected point against the reference normal n and error ref: true when
// it was accepted as it stands or improved by a fresh projection.
void check_projected(const double *p, gco_data *slots, int surface, double tolerance, double *frame,
                     double *uv, const double n[3], double *ref) {
  double e = dist2(p, frame), m[3];
  vec_cross_product(frame + 3, frame + 6, m);
  // A normal turned against n means the projection landed on another fold, however small its
  // distance. The error is replaced by a value that passes the test below for any ref, which
  // forces a fresh projection and lets it win even if it lies farther away.
  if (vec_dot(m, n) < 0) e = *ref <= 1e-9 ? 1 : 1e5 * *ref;
  if ((e > 1e4 * *ref && e > 1e-6) || (e > 100 * *ref && e > 0.01)) {
    // When the fresh projection brings nothing better, the old frame and uv stay and ref keeps its
    // value, so one bad point does not loosen the test for the points after it.
    if (reproject_point_if_closer(p, slots, surface, tolerance, &e, frame, uv) == 0) *ref = e;
    return;
  }
  *ref = e;
}

// Seed for the next sample, extrapolated from the last value x1 and the one before, x2, with r the
// ratio of the steps. A step of a quarter of the range or more counts as a seam jump and gives x1
// unchanged. The result is held at a bound only if x1 had not passed it: in 0..1, x1 = 0.9, x2 =
// 0.7, r = 1 gives 1.1, cut to 1.
double predict(double x1, double x2, double r, double lo, double hi) {
  if (!(std::fabs(x1 - x2) < 0.25 * (hi - lo))) return x1;
  double x = x1 + r * (x1 - x2);
  if (x > hi && x1 <= hi) x = hi;
  if (x < lo && x1 >= lo) x = lo;
  return x;
}

} // namespace

int make_face_force_mode = 0;
int make_face_force_retry = 0;

// Projects afresh instead of starting from the given uv, and accepts the result only when its
// squared distance is strictly below *limit. On success *limit becomes the new squared distance.
int reproject_point_if_closer(const double *point, gco_data *slots, int surface, double tolerance,
                              double *limit, double *frame, double *uv) {
  // The projection works on local copies, so frame, uv and *limit are unchanged whenever -1 is
  // returned.
  double f[9], w[2] = {uv[0], uv[1]};
  if (project_point_to_surface(point, slots, surface, tolerance, 0, 1, f, w) != 0) return -1;
  const double e = dist2(point, f);
  if (!(e < *limit)) return -1;
  std::memcpy(frame, f, sizeof f);
  uv[0] = w[0], uv[1] = w[1], *limit = e;
  return 0;
}

void vec_dot_out(const double a[3], const double b[3], double *out) {
  *out = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

namespace {

// The normal is not scaled to unit length; the callers use only the sign of its dot products.
// Where a derivative vanishes it is zero, and a zero dot product does not count as a flip.
void frame_normal(const double *frame, double n[3]) { vec_cross_product(frame + 3, frame + 6, n); }

double normal_dot(const double *frame, const double n[3]) {
  double m[3], d;
  frame_normal(frame, m);
  vec_dot_out(m, n, &d);
  return d;
}

// The start of a list clamped into the box; the marks say which coordinate
// was clamped.
void clamp_start(double uv[2], const gco_param_box &box, bool clamped[2]) {
  const double lo[2] = {box.umin, box.vmin}, hi[2] = {box.umax, box.vmax};
  for (int c = 0; c < 2; ++c) {
    // The mark has to be taken before the next line moves the value. A coordinate that was clamped
    // is later excused from the test against the extended box.
    clamped[c] = uv[c] < lo[c] || uv[c] > hi[c];
    uv[c] = std::fmin(std::fmax(uv[c], lo[c]), hi[c]);
  }
}

// The box widened by 5 % of its width on every side.
gco_param_box extended_box(const gco_param_box &b) {
  const double du = 0.05 * (b.umax - b.umin), dv = 0.05 * (b.vmax - b.vmin);
  return {b.umin - du, b.vmin - dv, b.umax + du, b.vmax + dv};
}

// The first point of a marching list, checked against the reference normal:
// false after the message when it cannot be projected.
bool project_list_start(const double *points, int n, gco_data *slots, int surface, double tol,
                        const double n_ref[3], double *frames, double *uv, double *ref) {
  const double *p = points;
  gco_param_box box{};
  get_surface_param_box(slots, surface, &box);
  const gco_param_box ext = extended_box(box);
  bool clamped[2];
  clamp_start(uv, box, clamped);
  // On entry uv holds the seed for this point, on return its result; the caller must fill it
  // before the call.
  if (project_point_to_surface(p, slots, surface, tol, 1, 1, frames, uv) != 0) {
    report_point("Error in defining normal of start point of list\n", p);
    return false;
  }
  // A single point has no successor to measure the spacing by, so it is accepted here without the
  // distance and normal checks, and *ref keeps the caller's value.
  if (n == 1) return true;
  double d0 = dist2(p, frames);
  const bool out = (!clamped[0] && (uv[0] < ext.umin || uv[0] > ext.umax)) ||
                   (!clamped[1] && (uv[1] < ext.vmin || uv[1] > ext.vmax));
  // Both values are squared, so one percent of s is a tenth of the spacing, capped at a distance
  // of 0.1. Points 0.5 apart give s = 0.25 and start_tol = 0.0025, a distance of 0.05.
  const double s = dist2(p, p + 3), start_tol = s < 1 ? 0.01 * s : 0.01;
  if (d0 > start_tol || out) {
    // Seeded, the first point may have found a far fold of the surface.
    double f[9], w[2] = {uv[0], uv[1]};
    if (project_point_to_surface(p, slots, surface, tol, 0, 1, f, w) == 0) {
      std::memcpy(frames, f, sizeof f);
      uv[0] = w[0], uv[1] = w[1];
      d0 = dist2(p, frames);
    }
  }
  *ref = d0;
  if (normal_dot(frames, n_ref) < 0) {
    // The limit is set far above the error found, since the point on the correctly oriented fold
    // may lie farther away than the one just rejected.
    double limit = d0 > 1e-9 ? 1e5 * d0 : 1.0;
    reproject_point_if_closer(p, slots, surface, tol, &limit, frames, uv);
    *ref = limit;
  }
  return true;
}

// A parameter jump out of the extended box between two samples.
bool jumps(double now, double before, double lo, double hi) {
  // Only crossing a bound counts. With bounds -0.05 and 1.05, going from 1.0 to 1.2 is a jump,
  // while going on from 1.2 to 1.3 is not, so a march that is already outside is not stopped at
  // each sample.
  return (now < lo && before > lo) || (now > hi && before < hi);
}

} // namespace

// Marches along the points, seeding each projection from the results before it. uv[0] and uv[1]
// must hold the seed of the first point on entry, and n_ref the normal expected there. frames
// takes 9 doubles per point, uv takes 2. After -1 the outputs may be partly filled.
int project_point_list_from_start(const double *points, int n, gco_data *slots, int surface,
                                  double tol, const double n_ref[3], double *frames, double *uv) {
  if (!points || n < 1 || !slots || !frames || !uv || !n_ref) return -1;
  double ref = 0;
  if (!project_list_start(points, n, slots, surface, tol, n_ref, frames, uv, &ref)) return -1;
  gco_param_box box{};
  get_surface_param_box(slots, surface, &box);
  const gco_param_box ext = extended_box(box);
  // From here on each normal is compared with that of the preceding sample rather than with n_ref,
  // so the surface may turn gradually along the list without being taken for a flip.
  double n_prev[3];
  frame_normal(frames, n_prev);
  for (int i = 1; i < n; ++i) {
    const double *p = points + 3 * i;
    double *w = uv + 2 * i, *frame = frames + 9 * i;
    if (i == 1) {
      // One earlier sample gives no direction, so the second point starts from the uv of the
      // first.
      w[0] = uv[0], w[1] = uv[1];
    } else {
      double d1[3], d2[3], l1, r = 0;
      vec_subtract(p - 3, p - 6, d1);
      vec_subtract(p, p - 3, d2);
      vec_dot_out(d1, d1, &l1);
      // r is the new step measured along the old one, relative to the old length: a step of 1
      // followed by one of 0.5 in the same direction gives 0.5. It is capped at 2 so a sudden long
      // step cannot throw the seed far off. A nearly zero old step leaves r at 0, and the seed is
      // then the last uv.
      if (l1 > 1e-7) vec_dot_out(d1, d2, &r), r = std::fmin(r / l1, 2.0);
      w[0] = predict(w[-2], w[-4], r, box.umin, box.umax);
      w[1] = predict(w[-1], w[-3], r, box.vmin, box.vmax);
    }
    if (project_point_to_surface(p, slots, surface, tol, 1, 1, frame, w) != 0) {
      if (i == 1)
        log_error("Error in defining normal of second point of list\n");
      else
        log_error("Error in defining normal of point %d of list\n", i);
      log_error("  at location %.9f %.9f %.9f\n", p[0], p[1], p[2]);
      return -1;
    }
    double d = dist2(p, frame), nn[3];
    const bool jump =
        jumps(w[0], w[-2], ext.umin, ext.umax) || jumps(w[1], w[-1], ext.vmin, ext.vmax);
    frame_normal(frame, nn);
    double flip;
    vec_dot_out(n_prev, nn, &flip);
    // A flipped normal or a jump out of the box overrides the measured distance with a value that
    // meets the condition below whatever ref is, so the retry is certain to run.
    if (flip < 0 || jump) d = ref > 1e-9 ? 1e5 * ref : 1.0;
    if ((d > 1e4 * ref && d > 1e-6) || (d > 100 * ref && d > 0.01)) {
      double limit = d;
      // If the retry finds nothing closer, the marched result is kept and ref stays as it was; the
      // list goes on rather than failing.
      if (reproject_point_if_closer(p, slots, surface, tol, &limit, frame, w) == 0) {
        ref = limit;
        frame_normal(frame, nn);
      }
    } else {
      ref = d;
    }
    std::memcpy(n_prev, nn, sizeof nn);
  }
  return 0;
}

namespace {

// Reverses a list of n blocks of k doubles in place.
void reverse_blocks(double *a, int n, int k) {
  for (int i = 0, j = n - 1; i < j; ++i, --j)
    for (int c = 0; c < k; ++c) std::swap(a[k * i + c], a[k * j + c]);
}

bool differ_by(const double *a, const double *b, double by) {
  return std::fabs(a[0] - b[0]) > by || std::fabs(a[1] - b[1]) > by || std::fabs(a[2] - b[2]) > by;
}

} // namespace

// Fast path for 'n' surfaces that are neither closed nor degenerate. One end point is inverted
// directly and the rest are marched from it. A -1 may simply mean that the case does not fit;
// project_points_to_surface then runs its general method, which overwrites whatever was left in
// frames and uv.
int project_points_to_nurbs_psurface(const double *points, int n, gco_data *slots, int surface,
                                     double tol, double *frames, double *uv) {
  if (!points || n < 2 || !slots || !frames || !uv || surface < 0 || slots[surface].status < 0 ||
      !slots[surface].header || slots[surface].header->type != GCO_PSURFACE || !slots[surface].body)
    return -1;
  gco_psurface *ps = static_cast<gco_psurface *>(slots[surface].body);
  if (ps->kind != 'n') return -1;
  int uclosed = 0, vclosed = 0, ucode = 0, vcode = 0;
  gco_param_box box{}, dbox{};
  check_psurface_closed(ps, &uclosed, &vclosed, &box);
  get_psurface_degeneracy(ps, &ucode, &vcode, &dbox);
  if (uclosed || vclosed || ucode || vcode) return -1;
  // The inversion sets up its knot vectors and scratch for each call itself
  // (per thread), so nothing is kept between this list and another.
  auto invert = [&](const double *p) {
    // Whichever point is passed, the result lands in the first slot of frames and uv. That suits
    // the reversed run below, where the last point comes first.
    return invert_point_on_psurface(p, ps, 10 * tol, 0, 0, 0, 0, 0, &box, frames, uv) == 0;
  };
  double n_ref[3];
  // An end point is used only if it differs from its neighbour by more than 100 tol in some
  // coordinate. If this end fails, the other one is tried.
  if (differ_by(points, points + 3, 100 * tol) && invert(points)) {
    // The march over the remaining points reads its seed from its own first uv slot, which is the
    // second slot of this list.
    uv[2] = uv[0], uv[3] = uv[1];
    frame_normal(frames, n_ref);
    return project_point_list_from_start(points + 3, n - 1, slots, surface, tol, n_ref, frames + 9,
                                         uv + 2);
  }
  const double *last = points + 3 * (n - 1);
  // Here the list is run from its far end: slot 0 holds the last point, and the others follow in
  // reversed order.
  if (!differ_by(last, last - 3, 100 * tol) || !invert(last)) return -1;
  std::vector<double> reversed(points, points + 3 * n);
  reverse_blocks(reversed.data(), n, 3);
  uv[2] = uv[0], uv[3] = uv[1];
  frame_normal(frames, n_ref);
  if (project_point_list_from_start(reversed.data() + 3, n - 1, slots, surface, tol, n_ref,
                                    frames + 9, uv + 2) != 0)
    return -1;
  // Slot 0 is part of the reversal, so after both calls the samples are back in the order of the
  // input.
  reverse_blocks(frames, n, 9);
  reverse_blocks(uv, n, 2);
  return 0;
}

// Projects the second point first, without a seed, then the first point from its uv, and marches
// on from the third. The first point can thus lie where a projection of its own would be
// ambiguous. Each result is checked against the error and normal of an accepted neighbour.
int project_point_list_with_normals(const double *points, int n, gco_data *slots, int surface,
                                    double tolerance, double *frames, double *uv) {
  if (n < 1) return -1;
  if (n == 1) {
    if (project_point_to_surface(points, slots, surface, tolerance, 0, 0, frames, uv) == 0)
      return 0;
    report_point("Error in defining normal of only point of list\n", points);
    return -1;
  }
  if (project_point_to_surface(points + 3, slots, surface, tolerance, 0, 0, frames + 9, uv + 2)) {
    report_point("Error in defining normal of first point of list\n", points + 3);
    return -1;
  }
  double ref = dist2(points + 3, frames + 9), n_ref[3];
  vec_cross_product(frames + 12, frames + 15, n_ref);
  uv[0] = uv[2], uv[1] = uv[3];
  if (project_point_to_surface(points, slots, surface, tolerance, 1, 1, frames, uv) != 0) {
    report_point("Error in defining normal of 1st point of list\n", points);
    return -1;
  }
  // The first point is checked on a copy, so that its error does not change the reference with
  // which the march starts at the third point.
  double ref0 = ref;
  check_projected(points, slots, surface, tolerance, frames, uv, n_ref, &ref0);
  gco_param_box box;
  get_surface_param_box(slots, surface, &box);
  for (int i = 2; i < n; ++i) {
    const double *p = points + 3 * i;
    double d1[3], d2[3];
    vec_subtract(p - 3, p - 6, d1);
    vec_subtract(p, p - 3, d2);
    const double l1 = vec_dot(d1, d1);
    const double r = l1 > 1e-7 ? std::fmin(vec_dot(d1, d2) / l1, 2.0) : 0.0;
    double *w = uv + 2 * i;
    w[0] = predict(w[-2], w[-4], r, box.umin, box.umax);
    w[1] = predict(w[-1], w[-3], r, box.vmin, box.vmax);
    if (project_point_to_surface(p, slots, surface, tolerance, 1, 1, frames + 9 * i, w) != 0) {
      log_error("Error in defining normal of point %d of list\n", i);
      log_error("  at location %.9f %.9f %.9f\n", p[0], p[1], p[2]);
      return -1;
    }
    check_projected(p, slots, surface, tolerance, frames + 9 * i, w, n_ref, &ref);
    // The reference normal moves along with the march; it is taken after the check, because that
    // may have replaced the frame.
    vec_cross_product(frames + 9 * i + 3, frames + 9 * i + 6, n_ref);
  }
  return 0;
}

namespace {

// The start of the first half, marched backwards from the middle sample b:
// extrapolated from samples b and b + 1, then kept within the box.
void middle_seed(const double *points, int count, int b, const double *uv, const gco_param_box &box,
                 double seed[2]) {
  const double *w = uv + 2 * b;
  seed[0] = w[0], seed[1] = w[1];
  // Without a sample after b there is nothing to extrapolate from, and the seed is the uv of b
  // itself. This happens for a list of two points, where b = 1.
  if (count - b < 2) return;
  const double d1 = dist2(points + 3 * b, points + 3 * (b + 1));
  const double d0 = dist2(points + 3 * b, points + 3 * (b - 1));
  // The distances are squared, and so is their ratio: a backward step half as long as the forward
  // one gives d0 / d1 = 0.25. The factor never exceeds 0.5, which keeps the seed close to b.
  const double f = d0 > 0.5 * d1 || d1 < 1e-4 ? 0.5 : d0 / d1;
  const double lo[2] = {box.umin, box.vmin}, hi[2] = {box.umax, box.vmax};
  for (int c = 0; c < 2; ++c) {
    const double step = w[c] - w[2 + c];
    if (std::fabs(step) < 0.25 * (hi[c] - lo[c])) seed[c] = w[c] + f * step;
    // If sample b lies outside the box itself, the seed may stay out there but go no farther than
    // b; otherwise it stops at the bound.
    if (seed[c] < lo[c]) seed[c] = w[c] < lo[c] ? std::fmax(seed[c], w[c]) : lo[c];
    if (seed[c] > hi[c]) seed[c] = w[c] > hi[c] ? std::fmin(seed[c], w[c]) : hi[c];
  }
}

} // namespace

int project_points_to_surface(const double *points, int count, gco_data *slots, int surface,
                              double tolerance, double *frames, double *uv) {
  if (!points || count < 1 || !frames || !uv) return -1;
  if (project_points_to_nurbs_psurface(points, count, slots, surface, tolerance, frames, uv) == 0)
    return 0;
  // From the middle outwards: a list that starts at a fold or a pole of the
  // surface still finds its way from its well-placed half.
  const int b = count / 2;
  if (project_point_list_with_normals(points + 3 * b, count - b, slots, surface, tolerance,
                                      frames + 9 * b, uv + 2 * b) != 0)
    return -1;
  if (b == 0) return 0;
  gco_param_box box{};
  get_surface_param_box(slots, surface, &box);
  // The normal at b joins the two halves: the backward march must start on the same fold as the
  // forward one.
  double n_ref[3];
  frame_normal(frames + 9 * b, n_ref);
  std::vector<double> reversed(points, points + 3 * b);
  reverse_blocks(reversed.data(), b, 3);
  // The seed goes into slot 0 of uv, where the march below expects it. As b is at least 1 here,
  // this does not overwrite the samples it is computed from.
  middle_seed(points, count, b, uv, box, uv);
  if (project_point_list_from_start(reversed.data(), b, slots, surface, tolerance, n_ref, frames,
                                    uv) != 0)
    return -1;
  reverse_blocks(frames, b, 9);
  reverse_blocks(uv, b, 2);
  return 0;
}

// Removes jumps of whole periods from the uv list of a closed surface, so that neighbouring
// samples have neighbouring values. Values may then lie outside the box; the list is finally moved
// as a whole by at most one period to bring its mean back.
int unwrap_uv_seams(double *uv, int count, int uclosed, int vclosed, const gco_param_box *box) {
  for (int c = 0; c < 2; ++c) {
    if (!(c == 0 ? uclosed : vclosed)) continue;
    const double lo = c == 0 ? box->umin : box->vmin, hi = c == 0 ? box->umax : box->vmax;
    const double P = hi - lo;
    if (!(P > 0)) continue;
    bool shifted = false;
    for (int i = 1; i < count; ++i) {
      const double jump = uv[2 * i + c] - uv[2 * (i - 1) + c];
      if (!(std::fabs(jump) > P / 2)) continue;
      const double a = std::fabs(jump);
      double k = 1;
      if (a > 1.5 * P) {
        // Rounds to the nearest whole number of periods: with P = 1 a jump of 2.7 gives 2, and the
        // remaining 0.7 raises it to 3.
        k = std::trunc(a / P);
        if (a - k * P > P / 2) k += 1;
      }
      const double shift = jump > 0 ? -k * P : k * P;
      for (int j = i; j < count; ++j) {
        uv[2 * j + c] += shift;
        // Stops once the next, still unshifted sample is close to the shifted one, as the rest is
        // then on the right branch. With P = 1, in 0.1, 0.95, 0.15 only the middle value moves, to
        // -0.05; in 0.9, 0.05, 0.1 both later values move, to 1.05 and 1.1.
        if (j + 1 < count && std::fabs(uv[2 * j + c] - uv[2 * (j + 1) + c]) < 0.4 * P) break;
      }
      shifted = true;
    }
    if (!shifted || count < 1) continue;
    double mean = 0;
    for (int i = 0; i < count; ++i) mean += uv[2 * i + c];
    mean /= count;
    // The mean decides, so the list is moved as one piece and stays continuous: 0.9, 1.05, 1.1 in
    // the box 0..1 has mean 1.017 and becomes -0.1, 0.05, 0.1.
    const double by = mean < lo ? P : mean > hi ? -P : 0;
    for (int i = 0; by != 0 && i < count; ++i) uv[2 * i + c] += by;
  }
  return 0;
}

// Tightens the tolerance for an edge whose bounding box diagonal, times the unit factor, is below
// 0.05; larger edges and those of zero size keep it. The samples are six doubles apart, a point
// followed by its derivative.
double small_edge_tolerance(double tolerance, const double *samples, int count) {
  if (count < 1) return tolerance;
  double lo[3], hi[3], far = 0;
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) {
      const double x = samples[6 * i + c];
      lo[c] = i == 0 ? x : std::fmin(lo[c], x), hi[c] = i == 0 ? x : std::fmax(hi[c], x);
      far = std::fmax(far, std::fabs(x));
    }
  const double unit = model_unit_factor > 0 ? model_unit_factor : 1.0;
  const double size = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  if (!(size > 0) || size * unit >= 0.05) return tolerance;
  // The term with the largest coordinate keeps the tolerance above the rounding of the
  // coordinates. With size 0.01 and coordinates up to 100 the result is max(1e-9, 1e-10) = 1e-9.
  return std::fmin(tolerance, std::fmax(1e-7 * size, 1e-12 * far));
}

// Turns a distance into a parameter step by the length of the derivative: 0.001 with length 10
// gives 0.0001. A derivative too short to cover the tolerance over the whole range yields the
// range, which also rules out a division by zero. range must be positive.
double param_tolerance(double tolerance, const double *derivative, double range) {
  const double l = vec_length(derivative);
  return l < tolerance / range ? range : tolerance / l;
}

namespace {

// Snaps x to lo or hi when within t; true when it moved.
bool snap_either(double &x, double lo, double hi, double t) {
  if (std::fabs(x - lo) < t) return x = lo, true;
  if (std::fabs(x - hi) < t) return x = hi, true;
  return false;
}

} // namespace

int snap_uv_to_box_edges(double *uv, const double *frames, int count, double tolerance,
                         const gco_param_box *box) {
  if (count < 2) return 0;
  const double ur = box->umax - box->umin, vr = box->vmax - box->vmin;
  auto tols = [&](int i, double &tu, double &tv) {
    // The end samples borrow the derivatives of their neighbours, since at a pole their own may
    // vanish and make the tolerance as wide as the range.
    const int k = i == 0 ? 1 : i == count - 1 ? count - 2 : i;
    tu = param_tolerance(tolerance, frames + 9 * k + 3, ur > 0 ? ur : 1);
    tv = param_tolerance(tolerance, frames + 9 * k + 6, vr > 0 ? vr : 1);
  };
  // c the coordinate that stays (the step runs along the other).
  auto along = [&](int a, int b, double tu, double tv) {
    return std::fabs(uv[2 * b + 1] - uv[2 * a + 1]) / tv > std::fabs(uv[2 * b] - uv[2 * a]) / tu
               ? 0
               : 1;
  };
  const double lo[2] = {box->umin, box->vmin}, hi[2] = {box->umax, box->vmax};
  double tu, tv;
  tols(0, tu, tv);
  {
    const int c = along(0, 1, tu, tv), o = 1 - c;
    const double tc = c == 0 ? tu : tv, to = c == 0 ? tv : tu;
    // The second sample decides about the coordinate that stays: the first is put on the edge only
    // if both are near the same one. An end that merely touches an edge the curve is leaving is
    // not snapped in this coordinate.
    if (std::fabs(uv[2 + c] - lo[c]) < tc) {
      uv[2 + c] = lo[c];
      if (std::fabs(uv[c] - lo[c]) < tc) uv[c] = lo[c];
    } else if (std::fabs(uv[2 + c] - hi[c]) < tc) {
      uv[2 + c] = hi[c];
      if (std::fabs(uv[c] - hi[c]) < tc) uv[c] = hi[c];
    }
    // The running coordinate is snapped only when the step is well over the tolerance, so that the
    // end cannot be pulled onto its neighbour.
    if (std::fabs(uv[2 + o] - uv[o]) > 10 * to) snap_either(uv[o], lo[o], hi[o], to);
  }
  for (int i = 1; i < count - 1; ++i) {
    tols(i, tu, tv);
    const int c = along(i - 1, i, tu, tv), o = 1 - c;
    // An inner sample is snapped in one coordinate at most, the one that stays being tried first.
    if (!snap_either(uv[2 * i + c], lo[c], hi[c], c == 0 ? tu : tv))
      snap_either(uv[2 * i + o], lo[o], hi[o], o == 0 ? tu : tv);
  }
  const int n = count - 1;
  tols(n, tu, tv);
  const int c = along(n - 1, n, tu, tv), o = 1 - c;
  const double tc = c == 0 ? tu : tv, to = c == 0 ? tv : tu;
  double *x = uv + 2 * n, *y = uv + 2 * (n - 1);
  // Mirror of the start, except that the neighbour y is only read: it has already had its turn
  // above.
  if (std::fabs(y[c] - lo[c]) < tc && std::fabs(x[c] - lo[c]) < tc)
    x[c] = lo[c];
  else if (std::fabs(y[c] - hi[c]) < tc && std::fabs(x[c] - hi[c]) < tc)
    x[c] = hi[c];
  if (std::fabs(x[o] - y[o]) > 10 * to) snap_either(x[o], lo[o], hi[o], to);
  return 0;
}

namespace {

// The code tells which ends of the range are singular: 1 the low one, 2 the high one, 3 both.
bool singular_at(double x, double lo, double hi, int code, double tol) {
  return (std::fabs(x - lo) < tol && (code == 1 || code == 3)) ||
         (std::fabs(x - hi) < tol && (code == 2 || code == 3));
}

// Finite differences of the uv samples about sample i (clamped to have both
// neighbours) over the parameters.
void uv_difference(const double *uv, const double *t, int count, int i, double out[2]) {
  if (count == 2) {
    for (int c = 0; c < 2; ++c) out[c] = (uv[2 + c] - uv[c]) / (t[1] - t[0]);
    return;
  }
  const int k = i < 1 ? 1 : i > count - 2 ? count - 2 : i;
  const double l = t[k] - t[k - 1], r = t[k + 1] - t[k];
  for (int c = 0; c < 2; ++c) {
    const double d1 = uv[2 * k + c] - uv[2 * (k - 1) + c], d2 = uv[2 * (k + 1) + c] - uv[2 * k + c];
    // The slope on each side is weighted with the length of the other, so the shorter interval
    // counts more; this is exact for a parabola at sample k. With l = 1, r = 3, d1 = 1, d2 = 6 it
    // gives (3 + 2) / 4 = 1.25.
    out[c] = (d1 / l * r + d2 / r * l) / (l + r);
  }
}

} // namespace

// Finds du and dv at each sample so that Su * du + Sv * dv matches the curve derivative. Vanishing
// or parallel surface derivatives are handled at the two ends only; inside the list they give -1,
// as does a sample where both vanish.
int compute_uv_derivatives(const double *curve, const double *frames, const double *uv,
                           const double *t, int count, int ucode, int vcode,
                           const gco_param_box *box, double *duv) {
  for (int i = 0; i < count; ++i) {
    const double *S = frames + 9 * i, *C1 = curve + 6 * i + 3, *w = uv + 2 * i;
    double *d = duv + 2 * i;
    const double lu = vec_length(S + 3), lv = vec_length(S + 6), lc = vec_length(C1);
    const bool end = i == 0 || i == count - 1;
    if (lu < 1e-7 && lv < 1e-7) return -1;
    // The u derivative vanishes at a pole on a v edge. The curve is taken to run straight along v,
    // so only the sign is open: at vmin it is positive for a start and negative for an end, at
    // vmax the reverse.
    if (lu < 1e-7) {
      if (!end) return -1;
      d[0] = 0;
      if (std::fabs(w[1] - box->vmin) < 1e-7 && (vcode == 1 || vcode == 3))
        d[1] = i == count - 1 ? -lc / lv : lc / lv;
      else if (std::fabs(w[1] - box->vmax) < 1e-7 && (vcode == 2 || vcode == 3))
        d[1] = i == 0 ? -lc / lv : lc / lv;
      else
        return -1;
      continue;
    }
    if (lv < 1e-7) {
      if (!end) return -1;
      bool neg;
      if (std::fabs(w[0] - box->umin) < 1e-7 && (ucode == 1 || ucode == 3) && i == count - 1)
        neg = true;
      else if (std::fabs(w[0] - box->umax) < 1e-7 && (ucode == 2 || ucode == 3) && i == 0)
        neg = true;
      else
        neg = i == 0 ? count > 1 && uv[0] > uv[2] : uv[2 * (i - 1)] > w[0];
      // The sign is negative when the curve arrives at a singular umin or leaves a singular umax;
      // otherwise it follows the u difference to the neighbouring sample.
      d[0] = neg ? -lc / lu : lc / lu, d[1] = 0;
      continue;
    }
    double eu[3], ev[3], n[3], wv[3];
    for (int c = 0; c < 3; ++c) eu[c] = S[3 + c] / lu, ev[c] = S[6 + c] / lv;
    vec_cross_product(eu, ev, n);
    if (vec_unit_cross(n, eu, wv, 1e-7) != 0) {
      if (!end || count < 2 ||
          boundary_end_uv_derivative(C1, eu, ev, w, uv + 2 * (i == 0 ? 1 : i - 1), lu, lv, box,
                                     d) != 0)
        return -1;
      continue;
    }
    const double cuv = vec_dot(eu, ev);
    // For nearly parallel or very unequal derivatives the solution below would magnify small
    // errors, so differences of the uv samples are used instead.
    if (std::fabs(cuv) > 0.95 || lu > 100 * lv || lv > 100 * lu) {
      uv_difference(uv, t, count, i, d);
      continue;
    }
    const double wc = vec_dot(wv, C1), we = vec_dot(wv, ev);
    // wv is perpendicular to eu, so the dot product with it leaves only the share along ev. With
    // eu = (1, 0, 0), ev = (0.6, 0.8, 0) and C1 = (1, 0.8, 0) that share is 0.8 / 0.8 = 1, and the
    // one along eu is 1 - 0.6 = 0.4. Dividing by lv and lu gives the parameter rates.
    d[1] = wc / we / lv;
    d[0] = (vec_dot(eu, C1) - wc / we * cuv) / lu;
    if (count < 2) continue;
    const int p = i == 0 ? 1 : i - 1;
    const double *q = uv + 2 * p;
    const double box_value[4] = {box->umin, box->vmin, box->umax, box->vmax};
    for (int k = 0; k < 4; ++k) {
      const int c = k % 2;
      if (std::fabs(w[c] - box_value[k]) < 1e-5 && std::fabs(q[c] - box_value[k]) < 1e-5 &&
          std::fabs(w[1 - c] - q[1 - c]) > 0.001) {
        // Two neighbours on the same box edge mean that the curve runs along it, so the rate
        // across it must be zero at both. For later samples this corrects an entry already
        // computed.
        d[c] = 0, duv[2 * p + c] = 0;
        break;
      }
    }
  }
  return 0;
}

namespace {

// The free coordinate c of a singular end e (the list runs on in steps of
// s = +1 or -1): flattened when the samples beside it agree, else
// extrapolated and kept within the box.
void fix_free_coordinate_at_end(double *uv, double *duv, int count, int e, int s, int c, double lo,
                                double hi) {
  // A result of 0 means the end has been dealt with there; the extrapolation below is only the
  // fallback.
  if (flatten_pole_end_uv(uv, duv, count, c == 1 ? 1 : 2, s > 0 ? 0 : 1) == 0) return;
  auto at = [&](int k) -> double & { return uv[2 * (e + s * k) + c]; };
  duv[2 * e + c] = 2 * duv[2 * (e + s) + c] - duv[2 * (e + 2 * s) + c];
  // Continues the parabola through the next three samples, which presumes equal steps: the values
  // 1, 4, 9 give 3 - 12 + 9 = 0. This is why the caller asks for at least four samples.
  double x = 3 * at(1) - 3 * at(2) + at(3);
  if (x < lo && at(1) > lo) x = lo;
  if (x > hi && at(1) < hi) x = hi;
  at(0) = x;
}

} // namespace

// On a singular edge the whole edge is one point in space, so the coordinate along it is arbitrary
// after a projection. It is replaced by one that continues the neighbouring samples.
int fix_degenerate_uv_ends(double *uv, double *duv, int count, double tolerance, int ucode,
                           int vcode, const gco_param_box *box) {
  if (count < 4) return 0;
  for (int end = 0; end < 2; ++end) {
    const int e = end == 0 ? 0 : count - 1, s = end == 0 ? 1 : -1;
    const double *w = uv + 2 * e, *x = uv + 2 * (e + s);
    const bool on_v = singular_at(w[1], box->vmin, box->vmax, vcode, tolerance);
    const bool on_u = !on_v && singular_at(w[0], box->umin, box->umax, ucode, tolerance);
    // Only an end that leaves the singular edge is treated. If its neighbour has the same u, the
    // list runs along the edge and is left as it is.
    if (on_u && std::fabs(w[0] - x[0]) > tolerance)
      fix_free_coordinate_at_end(uv, duv, count, e, s, 1, box->vmin, box->vmax);
    else if (on_v && std::fabs(w[1] - x[1]) > tolerance)
      fix_free_coordinate_at_end(uv, duv, count, e, s, 0, box->umin, box->umax);
  }
  return 0;
}

// Returns 0 when the failed spans can be put down to ends of the list on singular edges, else -1.
// flags holds one entry per span, nonzero for a failure. More than two failures cannot be
// explained by two ends and are refused at once.
int failures_at_degenerate_ends(const double *uv, int count, int failed, const int *flags,
                                int nbreaks, double tolerance, int ucode, int vcode,
                                const gco_param_box *box) {
  if (failed > 2) return -1;
  int n = 0;
  const int spans = nbreaks - 1;
  for (int end = 0; end < 2 && spans > 0 && count > 0; ++end) {
    if (flags[end == 0 ? 0 : spans - 1] == 0) continue;
    const double *w = uv + 2 * (end == 0 ? 0 : count - 1);
    n += std::fabs(w[0] - box->umin) < tolerance && (ucode == 1 || ucode == 3);
    n += std::fabs(w[0] - box->umax) < tolerance && (ucode == 2 || ucode == 3);
    n += std::fabs(w[1] - box->vmin) < tolerance && (vcode == 1 || vcode == 3);
    n += std::fabs(w[1] - box->vmax) < tolerance && (vcode == 2 || vcode == 3);
  }
  return n >= failed ? 0 : -1;
}

namespace {

// The C0 knots of a knot vector: the first, the interior ones of full
// multiplicity, the last; a new array with its interval count, or none.
void c0_breaks(const double *knots, int nknots, int degree, int npoints, int *count, double **out,
               double *tol) {
  *count = 0, *out = nullptr, *tol = 0;
  int n = 0;
  double *values = nullptr;
  int *mult = nullptr;
  if (knots)
    get_knot_multiplicities(knots, nknots, &n, &values, &mult);
  else
    make_integer_knots(degree, npoints, &n, &values, &mult);
  if (n >= 2 && values && mult) {
    int k = 1;
    // The breaks are collected in the array of knot values itself; k does not overtake i, so no
    // value is overwritten before it is read.
    for (int i = 1; i + 1 < n; ++i)
      if (mult[i] == degree) values[k++] = values[i];
    values[k] = values[n - 1];
    // Without an interior break the outputs stay empty. Otherwise count + 1 values are handed
    // over, and clearing the local pointer keeps them from being freed below. Degree 3 with the
    // values 0, 1, 2, each threefold, gives count 2.
    if (k > 1) {
      *count = k, *tol = 2e-7 * (values[k] - values[0]);
      *out = values, values = nullptr;
    }
  }
  std::free(values);
  std::free(mult);
}

} // namespace

// Returns 0 in every case: a surface without usable data or creases simply has empty break lists.
// The arrays set here must be released with free_surface_breaks.
int get_surface_breaks(gco_block *block, int surface, surface_breaks *out) {
  *out = surface_breaks{};
  if (check_surface_closed(block->slots, surface, &out->uclosed, &out->vclosed, &out->box) != 0)
    out->uclosed = out->vclosed = 0;
  gco_data *slot = &block->slots[surface];
  if (!slot->header || !slot->body) return 0;
  const int type = slot->header->type;
  if (type == GCO_PSURFACE) {
    const gco_psurface *ps = static_cast<const gco_psurface *>(slot->body);
    if (ps->degree_u < 1 || ps->degree_v < 1 || ps->ncols < 2 || ps->nrows < 2) return 0;
    // Only kind 'n' brings its own knots; for the others a null pointer makes c0_breaks build
    // integer knots.
    const bool stored = ps->kind == 'n';
    c0_breaks(stored ? ps->uknots : nullptr, ps->ncols + ps->degree_u - 1, ps->degree_u, ps->ncols,
              &out->nu, &out->u, &out->utol);
    c0_breaks(stored ? ps->vknots : nullptr, ps->nrows + ps->degree_v - 1, ps->degree_v, ps->nrows,
              &out->nv, &out->v, &out->vtol);
    return 0;
  }
  // For these swept surfaces the creases come from the generator curve and go into the u list; the
  // v list stays empty.
  const gco_generator *g = nullptr;
  if (type == GCO_SREVOLUTION) g = static_cast<const gco_srevolution *>(slot->body)->generator;
  if (type == GCO_TCYLINDER) g = static_cast<const gco_tcylinder *>(slot->body)->generator;
  if (!g || g->kind != GCO_PCURVE || !g->curve) return 0;
  const gco_pcurve *pc = static_cast<const gco_pcurve *>(g->curve);
  if (pc->degree < 1 || pc->npoints < 2) return 0;
  c0_breaks(pc->kind == 'n' ? pc->knots : nullptr, pc->npoints + pc->degree - 1, pc->degree,
            pc->npoints, &out->nu, &out->u, &out->utol);
  return 0;
}

void free_surface_breaks(surface_breaks *breaks) {
  if (!breaks) return;
  // An array exists only with a count above 1, as c0_breaks sets it. Clearing pointers and counts
  // afterwards makes a second call harmless.
  if (breaks->nu > 1) std::free(breaks->u);
  if (breaks->nv > 1) std::free(breaks->v);
  breaks->u = breaks->v = nullptr;
  breaks->nu = breaks->nv = 0;
}

// Splits the flagged spans and copies the others. A span has m sample intervals and shares its end
// samples with its neighbours, so there are m * spans + 1 samples. With m = 4 and one of two spans
// halved, 9 samples become 13 and 3 breaks become 4. The caller's arrays and the scratch set must
// have room for the growth.
int refine_uv_samples(gco_block *block, int surface, int curve, int attempt, int mode, int *nbreaks,
                      int m, const int *flags, double *breaks, double *t, double *samples,
                      double *frames, double *uv, const surface_breaks *sb,
                      uv_sample_set *scratch) {
  const double unit = model_unit_factor > 0 ? model_unit_factor : 1.0;
  const double tolerance = small_edge_tolerance(5e-6 / unit, samples, m * (*nbreaks - 1) + 1);
  int nb = 1, ns = 1;
  scratch->breaks[0] = breaks[0];
  scratch->t[0] = t[0];
  std::memcpy(scratch->samples, samples, 6 * sizeof(double));
  std::memcpy(scratch->frames, frames, 9 * sizeof(double));
  std::memcpy(scratch->uv, uv, 2 * sizeof(double));
  auto copy_old = [&](int j) {
    scratch->t[ns] = t[j];
    std::memcpy(scratch->samples + 6 * ns, samples + 6 * j, 6 * sizeof(double));
    std::memcpy(scratch->frames + 9 * ns, frames + 9 * j, 9 * sizeof(double));
    std::memcpy(scratch->uv + 2 * ns, uv + 2 * j, 2 * sizeof(double));
    ++ns;
  };
  auto add_new = [&](int j, double q) -> bool {
    double *s = scratch->samples + 6 * ns, *w = scratch->uv + 2 * ns;
    double tn = t[j - 1] + q * (t[j] - t[j - 1]);
    // The interpolated uv serves as the seed for the projection of the new sample.
    for (int c = 0; c < 2; ++c) w[c] = (1 - q) * uv[2 * (j - 1) + c] + q * uv[2 * j + c];
    if (q == 0.5 && sb) {
      // A halved interval that crosses a crease of the surface gets its new
      // sample on the crease, so that a span can end there.
      const double ends[4] = {uv[2 * (j - 1)], uv[2 * (j - 1) + 1], uv[2 * j], uv[2 * j + 1]};
      // A crossing within one percent of either end is ignored, as the new sample would almost
      // coincide with an existing one.
      const double tj[2] = {t[j - 1], t[j]}, margin = 0.01 * std::fabs(t[j] - t[j - 1]);
      double tc, at[2];
      if (find_crease_line_crossing(block, surface, curve, ends, tj, sb, &tc, at) == 1 &&
          std::fmin(tc - std::fmin(tj[0], tj[1]), std::fmax(tj[0], tj[1]) - tc) > margin)
        tn = tc, w[0] = at[0], w[1] = at[1];
    }
    // ns advances only after both the evaluation and the projection succeed, so a failed sample is
    // not counted.
    if (eval_curve_derivs(block->slots, curve, 1, &tn, 0, s) != 0) return false;
    if (project_point_to_surface(s, block->slots, surface, tolerance, 1, 1,
                                 scratch->frames + 9 * ns, w) != 0)
      return false;
    scratch->t[ns++] = tn;
    return true;
  };
  for (int k = 0; k + 1 < *nbreaks; ++k) {
    const int s0 = m * k;
    const double b0 = breaks[k], b1 = breaks[k + 1];
    if (flags[k] == 0) {
      for (int j = s0 + 1; j <= s0 + m; ++j) copy_old(j);
      scratch->breaks[nb++] = b1;
      continue;
    }
    const int parts = attempt < 3 && mode == 4 ? 4 : 2;
    // Each of the m intervals is divided into parts, giving parts * m intervals: exactly m for
    // each new span.
    for (int j = s0 + 1; j <= s0 + m; ++j) {
      for (int q = 1; q < parts; ++q)
        if (!add_new(j, double(q) / parts)) return -1;
      copy_old(j);
    }
    for (int q = 1; q <= parts; ++q) scratch->breaks[nb++] = b0 + (b1 - b0) * q / parts;
  }
  // The results are copied back only now. An earlier return of -1 thus leaves the caller's lists
  // and *nbreaks as they were.
  std::memcpy(breaks, scratch->breaks, nb * sizeof(double));
  std::memcpy(t, scratch->t, ns * sizeof(double));
  std::memcpy(samples, scratch->samples, 6 * ns * sizeof(double));
  std::memcpy(frames, scratch->frames, 9 * ns * sizeof(double));
  std::memcpy(uv, scratch->uv, 2 * ns * sizeof(double));
  *nbreaks = nb;
  return 0;
}

void dump_edge_uv_debug(gco_block *block, int surface, int curve, const double *curve_points,
                        const double *surface_points, const double *uv, int count) {
  const char *flag = std::getenv("DEBUG_FIX_SOLID");
  // Silent when the variable is unset or "OFF"; any other value, even an empty one, turns the
  // output on.
  if (!flag || std::strcmp(flag, "OFF") == 0) return;
  log_info("UV\n");
  for (int i = 0; i < count; ++i) log_info("X %f Y %f,\n", uv[2 * i], uv[2 * i + 1]);
  // The origin stays zero unless the surface is a live psurface, so for other types the points are
  // printed as they are.
  double o[3] = {0, 0, 0};
  if (const gco_psurface *ps = gco_live_body<gco_psurface>(block, surface, GCO_PSURFACE))
    copy_point3(ps->origin, o);
  log_info("Curve and surface normal points relative to surface origin\n");
  for (int i = 0; i < count; ++i) {
    const double *c = curve_points + 3 * i, *s = surface_points + 3 * i;
    log_info("X %f Y %f Z %f,   X %f Y %f Z %f,\n", c[0] - o[0], c[1] - o[1], c[2] - o[2],
             s[0] - o[0], s[1] - o[1], s[2] - o[2]);
  }
  log_info("Surface %d\n", surface);
  log_info("Curve %d\n", curve);
}
