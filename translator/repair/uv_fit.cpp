// Edge uv curves: the span-by-span cubic fit of the uv samples and the
// fitter that samples, projects, fits and refines under error control.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Replaces the end derivative d at sample a (the span's end) when the
// samples a+s, a+2s say it bends there; true when replaced.
bool end_derivative(const double *duv, int a, int s, double d[2]) {
  bool replaced = false;
  for (int c = 0; c < 2; ++c) {
    const double d0 = duv[2 * a + c], d1 = duv[2 * (a + s) + c], d2 = duv[2 * (a + 2 * s) + c];
    d[c] = d0;
    // The end value is replaced when its step to the neighbour is over twice the next step and
    // over a tenth of its own size. With 5, 1 and 1.5 the steps are 4 and 0.5, so the end becomes
    // 2 * 1 - 1.5 = 0.5, extended from the two inner samples.
    if (std::fabs(d1 - d0) > 2 * std::fabs(d2 - d1) && std::fabs(d1 - d0) > 0.1 * std::fabs(d0))
      d[c] = 2 * d1 - d2, replaced = true;
  }
  return replaced;
}

double l1(const double *d) { return std::fabs(d[0]) + std::fabs(d[1]); }

// True when the two directions differ by more than about 3.1 degrees, whose cosine is 0.9985. A
// zero vector has no direction and makes no corner.
bool corner(const double *replaced, const double *own) {
  const double a = std::hypot(replaced[0], replaced[1]), b = std::hypot(own[0], own[1]);
  if (!(a > 0 && b > 0)) return false;
  return (replaced[0] * own[0] + replaced[1] * own[1]) / (a * b) < 0.9985;
}

// The parameter shift of a sample against the Bezier value (B, B').
double shift(const double delta[2], const double B[4], const double *d, bool replaced, double dt,
             double bound) {
  // One Newton step towards the nearest point of the Bezier. Its derivative is taken over 0 to 1,
  // so the factor dt turns the step into the curve's own parameter.
  if (replaced) {
    const double q = B[2] * B[2] + B[3] * B[3];
    return q > 0 ? (delta[0] * B[2] + delta[1] * B[3]) / q * dt : 0.02;
  }
  const double q = d[0] * d[0] + d[1] * d[1], p = delta[0] * d[0] + delta[1] * d[1];
  if (q >= 0.001 * bound || (std::fabs(p) < dt * q && q > 0)) return p / q;
  // No usable derivative. The value exceeds the 0.01 limit in fit_spans, so a first shift of this
  // size fails the span.
  return 0.02;
}

// |E|^2 of the Bezier at sigma against sample i; false when it cannot be had.
bool span_error(const double *poles, double sigma, const double *uv, const double *S, double B[4],
                double delta[2], double *e2) {
  if (eval_2d_bezier(poles, 3, sigma, B) != 0) return false;
  delta[0] = B[0] - uv[0], delta[1] = B[1] - uv[1];
  double E[3];
  // The uv difference is carried through the frame's two tangents, giving a first-order distance
  // in model space without evaluating the surface again.
  for (int c = 0; c < 3; ++c) E[c] = delta[0] * S[3 + c] + delta[1] * S[6 + c];
  *e2 = vec_dot(E, E);
  return true;
}

// The checked fit's surface: the error of a Bezier value is also measured
// by the way of the edge curve.
struct fit_check {
  gco_block *block;
  int surface, curve;
  double tolerance; // the caller's, before any force
};

// The distance of the surface at B from its projection through the edge
// curve back onto the surface, squared, when it beats e2.
void checked_error(const fit_check *check, const double B[4], double *e2) {
  if (!check) return;
  double w[2] = {B[0], B[1]}, S[3], foot[3], param, d, frame[9];
  const double tol = 0.01 * check->tolerance;
  // The point goes from the surface to the edge curve and back to the surface. If any step fails
  // the earlier error stands, and the result can only lower it, never raise it.
  if (eval_surface_points(check->block->slots, check->surface, 1, w, S) != 0 ||
      project_point_to_curve_tol(check->block->slots, check->curve, S, tol, foot, &param, &d) !=
          0 ||
      project_point_to_surface(foot, check->block->slots, check->surface, tol, 1, 1, frame, w) != 0)
    return;
  double g[3];
  vec_subtract(frame, S, g);
  *e2 = std::fmin(*e2, vec_dot(g, g));
}

int fit_spans(const double *uv, const double *duv, const double *frames, const double *samples,
              const double *t, int count, int m, double tolerance, int relax, int attempt,
              gco_pcurve **out, int *flags, const fit_check *check);

} // namespace

// The flags need room for (count - 1) / m entries. After a failed span-by-span fit, a nonzero flag
// marks a span to refine.
int fit_uv_segments(const double *uv, const double *duv, const double *frames,
                    const double *samples, const double *t, int count, int m, double tolerance,
                    int relax, int attempt, gco_pcurve **out, int *flags) {
  return fit_spans(uv, duv, frames, samples, t, count, m, tolerance, relax, attempt, out, flags,
                   nullptr);
}

int fit_uv_segments_checked(gco_block *block, int surface, int curve, const double *uv,
                            const double *duv, const double *frames, const double *samples,
                            const double *t, int count, int m, double tolerance, int relax,
                            int attempt, gco_pcurve **out, int *flags) {
  if (!block) return -1;
  const fit_check check{block, surface, curve, tolerance};
  return fit_spans(uv, duv, frames, samples, t, count, m, tolerance, relax, attempt, out, flags,
                   &check);
}

namespace {

int fit_spans(const double *uv, const double *duv, const double *frames, const double *samples,
              const double *t, int count, int m, double tolerance, int relax, int attempt,
              gco_pcurve **out, int *flags, const fit_check *check) {
  if (!uv || !out || count < 2 || m < 1) return -1;
  // With both force globals set, practically every error passes. The tolerance kept in the check
  // is not changed by this.
  if (make_face_force_mode == 1 && make_face_force_retry == 1) tolerance = 100000;
  // A single Bezier through all samples is tried first. On success the flags are left unwritten,
  // so they mean something only after a failure.
  if (fit_uv_bezier(uv, count, out) == 0 && *out) return 0;
  // Spans share their end samples, so the count must be a multiple of m plus one: 9 samples with m
  // = 4 make the spans 0 to 4 and 4 to 8.
  if (m < 3 || (count - 1) % m != 0) return -1;
  const int spans = (count - 1) / m;
  for (int k = 0; k < spans; ++k) flags[k] = 0;
  std::vector<double> poles, knots;
  poles.reserve(4 * (4 * spans + 1));
  knots.reserve(4 * spans + 4);
  auto pole = [&](const double *p) { poles.insert(poles.end(), {p[0], p[1], 0.0, 1.0}); };
  bool failed = false, start_corner = false;
  for (int k = 0; k < spans; ++k) {
    const int s = m * k, e = s + m;
    const double dt = t[e] - t[s];
    double ds[2], de[2];
    const bool rs = end_derivative(duv, s, 1, ds), re = end_derivative(duv, e, -1, de);
    // In the first two attempts, a replaced end derivative whose length also changes by more than
    // a factor of 2 within two samples is not fitted. The span and its neighbour across that end
    // are both flagged, so refinement closes in on the place from both sides.
    if (attempt <= 1 && rs &&
        (l1(duv + 2 * s) < 0.5 * l1(duv + 2 * (s + 2)) ||
         l1(duv + 2 * s) > 2 * l1(duv + 2 * (s + 2)))) {
      flags[k] = -1;
      if (k > 0) flags[k - 1] = -1;
    }
    if (attempt <= 1 && re &&
        (l1(duv + 2 * e) < 0.5 * l1(duv + 2 * (e - 2)) ||
         l1(duv + 2 * e) > 2 * l1(duv + 2 * (e - 2)))) {
      flags[k] = -1;
      if (k + 1 < spans) flags[k + 1] = -1;
    }
    const bool replaced = rs || re;
    // A corner found at the end of the previous span also counts for this one, since both meet at
    // the same sample.
    const bool corner_start = start_corner || (rs && corner(ds, duv + 2 * s));
    start_corner = re && corner(de, duv + 2 * e);
    // This raises the function's own copy, so the looser tolerance also holds for the spans that
    // follow.
    if (replaced && attempt > 5 && tolerance < 1e-4) tolerance = 1e-4;
    if (!(dt != 0)) flags[k] = -1;
    double P[12];
    // Turns end points and end derivatives into the four cubic Bezier poles. An inner pole lies a
    // third of the derivative away: from 0 with derivative 3 over dt = 2 it is 0 + 3 * 2 / 3 = 2.
    for (int c = 0; c < 2; ++c) {
      P[c] = uv[2 * s + c];
      P[3 + c] = P[c] + ds[c] * dt / 3;
      P[9 + c] = uv[2 * e + c];
      P[6 + c] = P[9 + c] - de[c] * dt / 3;
    }
    P[2] = P[5] = P[8] = P[11] = 1;
    double bound = tolerance * tolerance;
    // A curve that lies off the surface cannot be met more closely than its gap. The relaxed bound
    // therefore allows a tenth of the largest gap in the span: a gap of 0.01 allows an error of
    // 0.001, or 1e-6 squared.
    if (relax)
      for (int i = s; i <= e; ++i) {
        double d[3];
        vec_subtract(frames + 9 * i, samples + 6 * i, d);
        bound = std::fmax(bound, 0.01 * vec_dot(d, d));
      }
    // The end samples are met by construction, so only inner ones are measured. A span already
    // flagged, perhaps by its neighbour, is not measured at all.
    for (int i = s + 1; i < e && flags[k] == 0 && dt != 0; ++i) {
      double sigma = (t[i] - t[s]) / dt, B[4], delta[2], e2;
      if (!span_error(P, sigma, uv + 2 * i, frames + 9 * i, B, delta, &e2)) {
        flags[k] = -1;
        break;
      }
      // The way over the edge curve costs three more evaluations, so it is taken only when the
      // first-order error is too large.
      if (e2 > bound) checked_error(check, B, &e2);
      if (e2 <= bound) continue;
      double d = shift(delta, B, duv + 2 * i, replaced, dt, bound);
      // A small shift means that the sample lies near the curve at a slightly different parameter,
      // which the steps below can settle. A large one is a real misfit.
      if (std::fabs(d) >= 0.01) {
        flags[k] = -1;
        break;
      }
      for (int r = 0; r < 2; ++r) {
        sigma -= d / dt;
        // A failed evaluation leaves the old error in place, which is above the bound, so the span
        // fails below.
        if (!span_error(P, sigma, uv + 2 * i, frames + 9 * i, B, delta, &e2)) break;
        d = shift(delta, B, duv + 2 * i, replaced, dt, bound);
      }
      // Written as a negation so that a NaN error fails as well.
      if (!(e2 <= bound)) flags[k] = -1;
    }
    if (flags[k] != 0) failed = true;
    // After the first failure no more poles are collected, but the remaining spans are still
    // measured so that all the bad ones are refined in one pass.
    if (failed) continue;
    if (k == 0) {
      pole(P);
      knots.insert(knots.end(), {t[s], t[s], t[s]});
    } else if (corner_start) {
      // At a corner the joint gets its own pole and a third knot, which lets the direction break
      // there. A smooth joint stores no pole: its double knot places the joint between the two
      // neighbouring poles.
      pole(P);
      knots.push_back(t[s]);
    }
    pole(P + 3), pole(P + 6);
    knots.insert(knots.end(), {t[e], t[e]});
    if (k == spans - 1) pole(P + 9), knots.push_back(t[e]);
  }
  if (failed) return -1;
  const int npoints = static_cast<int>(poles.size() / 4);
  // A cubic here needs two knots more than poles. One span gives 4 poles and 6 knots; a second
  // adds 2 of each, or 3 of each with a corner. The limit is the largest signed 16-bit value.
  if (npoints > 32767 || static_cast<int>(knots.size()) != npoints + 2) return -1;
  const double origin[3] = {0, 0, 0}, extents[2] = {knots.front(), knots.back()};
  *out =
      create_pcurve(702, 3, npoints, poles.data(), knots.data(), origin, 0, extents, 0, 0, 0, 0, 0);
  return *out ? 0 : -1;
}

// The tolerances of one fitter member.
struct fit_tolerances {
  double project, snap, fit;
  int doubling_attempt; // the fit tolerance doubles from this attempt on
  bool degeneracy_tol;  // collapsed sides found with a tolerance of 0.001
  // A forced fit checked against the edge is the last resort.
  bool distance_check = false;
};

// The work arrays of one edge, sized once from the initial breakpoints.
struct fit_work {
  std::unique_ptr<double[]> store;
  std::unique_ptr<int[]> flag_store[2];
  uv_sample_set set{}, scratch{};
  int span_room = 0; // refinement stays below this many spans
  surface_breaks breaks{};
  ~fit_work() { free_surface_breaks(&breaks); }

  // One block holds the arrays of both sets, so their pointers must not be freed singly. With 3
  // breakpoints the growth factor is 256, giving room for 9 * 256 = 2304 samples, 768 breakpoints
  // and 512 spans. The size is capped before anything is allocated.
  bool allocate(int nbreaks) {
    const int growth = uv_fit_growth_factor(nbreaks);
    const long n = (4L * (nbreaks - 1) + 1) * growth, b = long(nbreaks) * growth;
    if (n > (1L << 26)) return false;
    span_room = (nbreaks - 1) * growth;
    const long per = n * (1 + 6 + 9 + 2 + 2) + b;
    store.reset(new (std::nothrow) double[2 * per]);
    flag_store[0].reset(new (std::nothrow) int[b]);
    flag_store[1].reset(new (std::nothrow) int[b]);
    if (!store || !flag_store[0] || !flag_store[1]) return false;
    double *p = store.get();
    for (uv_sample_set *s : {&set, &scratch}) {
      s->t = p, p += n;
      s->samples = p, p += 6 * n;
      s->frames = p, p += 9 * n;
      s->uv = p, p += 2 * n;
      s->duv = p, p += 2 * n;
      s->breaks = p, p += b;
    }
    set.flags = flag_store[0].get(), scratch.flags = flag_store[1].get();
    return true;
  }
};

// Divides by the model's unit factor: with a factor of 1000, 0.001 becomes 1e-6. A factor that is
// not positive leaves the length as it is.
double unit_length(double mm) { return model_unit_factor > 0 ? mm / model_unit_factor : mm; }

// Returns -1 for an id out of range or a slot without header or body, so callers can compare types
// without testing the slot first.
int curve_type(gco_block *block, int curve) {
  if (curve < 0 || curve >= block->count || block->slots[curve].status < 0 ||
      !block->slots[curve].header || !block->slots[curve].body)
    return -1;
  return block->slots[curve].header->type;
}

// The initial breakpoints: a pcurve's distinct knots within its extents,
// else the two ends of the curve.
bool initial_breaks(gco_block *block, int curve, std::vector<double> &breaks) {
  double a, b;
  if (get_curve_extents(block->slots, curve, &a, &b) != 0 || !(b > a)) return false;
  if (curve_type(block, curve) != GCO_PCURVE) {
    breaks = {a, b};
    return true;
  }
  const gco_pcurve *pc = static_cast<const gco_pcurve *>(block->slots[curve].body);
  // Counts read from the block are checked before they size anything.
  if (pc->degree < 1 || pc->degree > RK_MAX_FIT_DEGREE || pc->npoints < 2 || !pc->knots)
    return false;
  int count = 0;
  double *d = nullptr;
  get_distinct_knots(pc->knots, pc->npoints + pc->degree - 1, pc->degree, &count, &d);
  if (!d || count < 2) {
    std::free(d);
    return false;
  }
  // The edge runs over its curve's extents only: knots beyond them are no
  // breakpoints of this edge.
  const double extents[2] = {a, b};
  clip_breakpoints_to_extents(extents, &count, d);
  breaks.assign(d, d + count);
  std::free(d);
  // Clipping can leave a single breakpoint, which makes no span.
  return count >= 2;
}

// Tries the cheap exact answers first: a plane's own curve, a line to a pole, then a line of
// constant u or v. Only then does it fit, refining the failed spans for up to 12 attempts. The
// ends come from the edge curve's samples, or from the shortcut that succeeded, and the output is
// set only on success.
int fit_edge(gco_block *block, int surface, int curve, int direction, const fit_tolerances &tol,
             double ends[6], gco_pcurve **out) {
  const int saved_mode = make_face_force_mode, saved_retry = make_face_force_retry;
  int ucode = 0, vcode = 0, uclosed = 0, vclosed = 0;
  gco_param_box box{}, dbox{};
  if (tol.degeneracy_tol)
    get_surface_degeneracy_tol(block->slots, surface, 0.001, &ucode, &vcode, &dbox);
  else
    get_surface_degeneracy(block->slots, surface, &ucode, &vcode, &dbox);
  // If closure cannot be determined, the surface is treated as open and no seam is unwrapped.
  if (check_surface_closed(block->slots, surface, &uclosed, &vclosed, &box) != 0)
    uclosed = vclosed = 0;
  // This writes to the surface in the block, and the closure flags stay there after the call.
  if (gco_psurface *ps = gco_live_body<gco_psurface>(block, surface, GCO_PSURFACE))
    ps->uclosed = static_cast<short>(uclosed), ps->vclosed = static_cast<short>(vclosed);
  const bool plane = block->slots[surface].header->type == GCO_PLANE;
  if (plane && plane_edge_uv_curve(block, surface, curve, direction, ends, out) == 0) return 0;
  const double line_tol = unit_length(0.001);
  if ((ucode || vcode) && fit_edge_uv_curve_degenerate(block, surface, curve, ucode, vcode,
                                                       line_tol, direction, ends, out) == 0)
    return 0;
  std::vector<double> b0;
  if (!initial_breaks(block, curve, b0)) return -1;
  fit_work w;
  get_surface_breaks(block, surface, &w.breaks);
  if (!w.allocate(static_cast<int>(b0.size()))) {
    log_error("could not allocate enough memory\n");
    return -1;
  }
  uv_sample_set &s = w.set;
  int nb = static_cast<int>(b0.size());
  int n = 4 * (nb - 1) + 1;
  for (int k = 0; k < nb; ++k) s.breaks[k] = b0[k];
  // Each span gets four samples at its quarter points, and its end is the first sample of the
  // next: 3 breakpoints make 9 samples. The very last one is set below, exactly on the final
  // breakpoint.
  for (int k = 0; k + 1 < nb; ++k)
    for (int q = 0; q < 4; ++q) s.t[4 * k + q] = b0[k] + (b0[k + 1] - b0[k]) * q / 4;
  s.t[n - 1] = b0[nb - 1];
  if (eval_curve_derivs(block->slots, curve, n, s.t, 0, s.samples) != 0) return -1;
  // Curve points packed for the projection, in the scratch set's frames.
  double *points = w.scratch.frames;
  for (int i = 0; i < n; ++i) copy_point3(s.samples + 6 * i, points + 3 * i);
  const double project = small_edge_tolerance(tol.project, s.samples, n);
  if (project_points_to_surface(points, n, block->slots, surface, project, s.frames, s.uv))
    return -1;
  gco_pcurve *fit = nullptr;
  double fit_tol = tol.fit;
  int relax = 0, single_failures = 0, k = 0;
  bool forced = false;
  {
    // An edge along a line of constant u or v gets that line.
    if (uclosed || vclosed) unwrap_uv_seams(s.uv, n, uclosed, vclosed, &box);
    if (!plane) snap_uv_to_box_edges(s.uv, s.frames, n, tol.snap, &box);
    double *surface_points = w.scratch.samples;
    for (int i = 0; i < n; ++i) copy_point3(s.frames + 9 * i, surface_points + 3 * i);
    fit_iso_line_uv_curve(block, surface, curve, surface_points, s.uv, n, fit_tol, &fit);
  }
  for (k = 0; k <= 11 && !fit; ++k) {
    // The doubling happens once, at this attempt, and the result stays: 5e-5 becomes 1e-4 for the
    // rest.
    if (k == tol.doubling_attempt) fit_tol *= 2;
    if (uclosed || vclosed) unwrap_uv_seams(s.uv, n, uclosed, vclosed, &box);
    if (!plane) snap_uv_to_box_edges(s.uv, s.frames, n, tol.snap, &box);
    // The derivatives depend on the uv values, so they come after unwrapping and snapping and are
    // computed again on each pass, as refinement changes the samples.
    if (compute_uv_derivatives(s.samples, s.frames, s.uv, s.t, n, ucode, vcode, &dbox, s.duv))
      return -1;
    if (ucode || vcode) fix_degenerate_uv_ends(s.uv, s.duv, n, tol.snap, ucode, vcode, &dbox);
    const bool force = k > 8 && single_failures >= 3;
    // The globals reach fit_spans without a parameter. They are put back right after the call,
    // before any return, so that no other fit is forced.
    if (force) make_face_force_mode = make_face_force_retry = 1;
    if (k <= 4)
      fit_uv_segments(s.uv, s.duv, s.frames, s.samples, s.t, n, 4, fit_tol, relax, k, &fit,
                      s.flags);
    else
      fit_uv_segments_checked(block, surface, curve, s.uv, s.duv, s.frames, s.samples, s.t, n, 4,
                              fit_tol, relax, k, &fit, s.flags);
    make_face_force_mode = saved_mode, make_face_force_retry = saved_retry;
    if (fit) {
      forced = force;
      break;
    }
    // One more try at the straight line to the pole, with ten times the tolerance used before the
    // loop.
    if (k == 5 && (ucode || vcode) &&
        fit_edge_uv_curve_degenerate(block, surface, curve, ucode, vcode, 10 * line_tol, direction,
                                     ends, out) == 0)
      return 0;
    int failed = 0;
    for (int j = 0; j + 1 < nb; ++j) failed += s.flags[j] != 0;
    // Counts attempts in a row that failed in exactly one span; any other number of failures
    // starts the count again. Three or more allow force after attempt 8.
    single_failures = failed == 1 ? single_failures + 1 : 0;
    if ((k == 3 && (ucode || vcode)) || k == 5) relax = 1;
    if (k == 6 && (ucode || vcode) &&
        failures_at_degenerate_ends(s.uv, n, failed, s.flags, nb, 0.001, ucode, vcode, &dbox) == 0)
      fit_tol *= 10;
    // The work arrays do not grow, so refinement stops before it could fill them. Leaving here,
    // before refining, also keeps the flags matched to the samples for the distance check below.
    if (k == 11 || nb + failed >= w.span_room) break;
    // The room test reckons 3 new breakpoints per failed span for mode 4 and 1 for mode 1. With 3
    // breakpoints and 2 failures that is 9 against 5.
    const int mode = k < 3 && nb + 3 * failed < w.span_room ? 4 : 1;
    if (refine_uv_samples(block, surface, curve, k, mode, &nb, 4, s.flags, s.breaks, s.t, s.samples,
                          s.frames, s.uv, &w.breaks, &w.scratch) != 0)
      return -1;
    n = 4 * (nb - 1) + 1;
  }
  if (!fit && tol.distance_check &&
      check_uv_curve_distance(block, surface, curve, s.uv, s.duv, s.frames, s.samples, s.t, n, 4,
                              fit_tol, relax, k, &fit, s.flags) != 0)
    fit = nullptr;
  // Only the loop sets forced, so a curve that came through the distance check above is kept.
  if (fit && forced) {
    // Every span accepted by force is no fit within the tolerance.
    log_warn("Warning - the uv curve of curve %d on surface %d only fits by force\n", curve,
             surface);
    free_pcurve(&fit);
  }
  if (!fit) {
    std::vector<double> cp(3 * n), sp(3 * n);
    for (int i = 0; i < n; ++i)
      copy_point3(s.samples + 6 * i, &cp[3 * i]), copy_point3(s.frames + 9 * i, &sp[3 * i]);
    dump_edge_uv_debug(block, surface, curve, cp.data(), sp.data(), s.uv, n);
    return -1;
  }
  copy_point3(s.samples, ends);
  copy_point3(s.samples + 6 * (n - 1), ends + 3);
  // The end points are exchanged together with the reversal, so the first still belongs to the
  // start of the returned curve.
  if (direction <= 0) {
    reverse_pcurve(&fit);
    for (int c = 0; c < 3; ++c) std::swap(ends[c], ends[3 + c]);
  }
  *out = fit;
  return 0;
}

// fit_edge reads the surface's header without a test of its own, so each public entry has to pass
// here first.
bool fit_args_ok(gco_block *block, int surface, int curve, double ends[6], gco_pcurve **out) {
  if (!block || !ends || !out) return false;
  const int type = curve_type(block, curve);
  return (type == GCO_CONIC || type == GCO_STRING || type == GCO_PCURVE) && surface >= 0 &&
         surface < block->count && block->slots[surface].status >= 0 &&
         block->slots[surface].header && block->slots[surface].body;
}

} // namespace

int fit_conic_edge_uv_curve(gco_block *block, int surface, int curve, int direction, double ends[6],
                            gco_pcurve **out) {
  if (!fit_args_ok(block, surface, curve, ends, out)) return -1;
  return fit_edge(block, surface, curve, direction, {unit_length(5e-6), 1e-5, 5e-5, 4, false}, ends,
                  out);
}

int fit_edge_uv_curve_tol(gco_block *block, int surface, int curve, int direction, double tolerance,
                          double ends[6], gco_pcurve **out) {
  if (!fit_args_ok(block, surface, curve, ends, out) || !(tolerance > 0)) return -1;
  if (curve_type(block, curve) == GCO_CONIC) {
    const gco_conic *c = static_cast<const gco_conic *>(block->slots[curve].body);
    // The tolerance must stay small beside the curve: with hmajor 2, a tolerance of 0.5 is cut to
    // 0.2.
    if (c->type == 'a' && c->hmajor > 0 && tolerance > 0.1 * c->hmajor) tolerance = 0.1 * c->hmajor;
  }
  // Projection and snapping are held tighter than the fit so that they use up little of it: 0.01
  // gives 0.0005 and 0.002.
  return fit_edge(block, surface, curve, direction,
                  {0.05 * tolerance, 0.2 * tolerance, tolerance, 4, true}, ends, out);
}

int fit_pcurve_edge_uv_curve(gco_block *block, int surface, int curve, int direction,
                             double ends[6], gco_pcurve **out) {
  if (!fit_args_ok(block, surface, curve, ends, out) || curve_type(block, curve) != GCO_PCURVE)
    return -1;
  return fit_edge(block, surface, curve, direction, {unit_length(5e-6), 1e-5, 5e-5, 4, false, true},
                  ends, out);
}

int fit_pcurve_edge_uv_curve_tol(gco_block *block, int surface, int curve, int direction,
                                 double tolerance, double ends[6], gco_pcurve **out) {
  if (!fit_args_ok(block, surface, curve, ends, out) || curve_type(block, curve) != GCO_PCURVE ||
      !(tolerance > 0))
    return -1;
  // The tolerance doubles only at attempt 10 here, so most refinement runs at the value asked for.
  return fit_edge(block, surface, curve, direction,
                  {0.05 * tolerance, 0.2 * tolerance, tolerance, 10, false}, ends, out);
}

// Joins the projected samples by straight uv pieces instead of fitting cubics. There is no error
// control or refinement, so accuracy between samples depends on their spacing alone.
int fit_pcurve_edge_uv_alt(gco_block *block, int surface, int curve, int direction, double ends[6],
                           gco_pcurve **out) {
  if (!fit_args_ok(block, surface, curve, ends, out)) return -1;
  int ucode = 0, vcode = 0, uclosed = 0, vclosed = 0;
  gco_param_box box{}, dbox{};
  get_surface_degeneracy(block->slots, surface, &ucode, &vcode, &dbox);
  if (check_surface_closed(block->slots, surface, &uclosed, &vclosed, &box) != 0)
    uclosed = vclosed = 0;
  if (gco_psurface *ps = gco_live_body<gco_psurface>(block, surface, GCO_PSURFACE))
    ps->uclosed = static_cast<short>(uclosed), ps->vclosed = static_cast<short>(vclosed);
  const int type = curve_type(block, curve);
  std::vector<double> b0;
  if (type == GCO_PCURVE) {
    if (!initial_breaks(block, curve, b0)) return -1;
  } else {
    double a, b;
    // The limit on the range bounds the number of pieces before it sizes any array.
    if (get_curve_extents(block->slots, curve, &a, &b) != 0 || !(b > a) || b - a > 1e6) return -1;
    const int pieces = std::max(1, span_piece_count(b - a, 1, 0.99999));
    for (int i = 0; i <= pieces; ++i) b0.push_back(a + (b - a) * i / pieces);
  }
  const int n = 4 * (static_cast<int>(b0.size()) - 1) + 1;
  if (n > 32767) return -1;
  std::vector<double> t(n), samples(6 * n), points(3 * n), frames(9 * n), uv(2 * n);
  for (size_t k = 0; k + 1 < b0.size(); ++k)
    for (int q = 0; q < 4; ++q) t[4 * k + q] = b0[k] + (b0[k + 1] - b0[k]) * q / 4;
  t[n - 1] = b0.back();
  if (eval_curve_derivs(block->slots, curve, n, t.data(), 0, samples.data()) != 0) return -1;
  for (int i = 0; i < n; ++i) copy_point3(&samples[6 * i], &points[3 * i]);
  // Small curves get a tighter projection, a thousandth of their size: a conic with hmajor 0.0005
  // uses 5e-7.
  double tolerance = 1e-6;
  if (type == GCO_CONIC) {
    const double h = static_cast<const gco_conic *>(block->slots[curve].body)->hmajor;
    if (h > 0) tolerance = std::fmin(tolerance, 0.001 * h);
  } else if (type == GCO_STRING) {
    double d[3];
    vec_subtract(&points[3 * (n - 1)], &points[0], d);
    if (vec_length(d) > 0) tolerance = std::fmin(tolerance, 0.001 * vec_length(d));
  }
  if (project_points_to_surface(points.data(), n, block->slots, surface, tolerance, frames.data(),
                                uv.data()) != 0)
    return -1;
  if (uclosed || vclosed) unwrap_uv_seams(uv.data(), n, uclosed, vclosed, &box);
  if (ucode || vcode) snap_uv_ends_to_poles(uv.data(), n, 0, ucode, vcode, &dbox);
  std::vector<double> poles(4 * n), knots(n);
  for (int i = 0; i < n; ++i) {
    poles[4 * i] = uv[2 * i], poles[4 * i + 1] = uv[2 * i + 1], poles[4 * i + 2] = 0;
    // The knots are sample numbers, not the edge's parameters, so the spans have equal length 1
    // even where uv points repeat. At degree 1 there are as many knots as poles.
    poles[4 * i + 3] = 1, knots[i] = i;
  }
  const double origin[3] = {0, 0, 0}, extents[2] = {0, double(n - 1)};
  gco_pcurve *pc =
      create_pcurve(702, 1, n, poles.data(), knots.data(), origin, 0, extents, 0, 0, 0, 0, 0);
  if (!pc) return -1;
  copy_point3(&points[0], ends);
  copy_point3(&points[3 * (n - 1)], ends + 3);
  if (direction <= 0) {
    reverse_pcurve(&pc);
    for (int c = 0; c < 3; ++c) std::swap(ends[c], ends[3 + c]);
  }
  *out = pc;
  return 0;
}

// Keeps the total room near 6400 breakpoints for larger inputs: 100 breakpoints give 65. Above
// 6400 the factor is 1, which leaves no room to refine.
int uv_fit_growth_factor(int nbreaks) { return nbreaks > 25 ? 6400 / nbreaks + 1 : 256; }

// Cuts the list in place to the extents: 0, 1, 2, 3 with extents 1.5 and 2.5 becomes 1.5, 2, 2.5.
// Breakpoints within 1e-7 of the full range from an extent merge with it, which avoids tiny spans.
void clip_breakpoints_to_extents(const double extents[2], int *count, double *breaks) {
  if (!count || !breaks || *count < 2) return;
  const double first = breaks[0], last = breaks[*count - 1], c = 1e-7 * (last - first);
  if (extents[0] > first + c) {
    int j = 0;
    while (j < *count && !(breaks[j] > extents[0] + c)) ++j;
    int n = 1;
    breaks[0] = extents[0];
    // The first breakpoint lies below the extent, so reading starts at index 1 or later and
    // writing never overtakes it.
    for (int k = j; k < *count; ++k) breaks[n++] = breaks[k];
    *count = n;
  }
  if (extents[1] < last - c) {
    int j = 0;
    while (j < *count && !(breaks[j] > extents[1] - c)) ++j;
    if (j < *count) breaks[j] = extents[1], *count = j + 1;
  }
}
