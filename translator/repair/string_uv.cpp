// uv curves of string (polyline) edges: samples of the string projected onto
// the surface and a cubic uv curve fitted through them, with more samples
// until the fit is clearly smoother than the samples.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// The arrays of one mapping attempt.
struct string_map_buffers {
  // Room per sample is three doubles in points, nine in frames, one in params and two in uv. When
  // allocate fails halfway the failed pointers are null, so the caller still has to free the rest.
  double *points = nullptr, *frames = nullptr, *params = nullptr, *uv = nullptr;
  bool allocate(int n) {
    points = static_cast<double *>(std::malloc(sizeof(double) * 3 * n));
    frames = static_cast<double *>(std::malloc(sizeof(double) * 9 * n));
    params = static_cast<double *>(std::malloc(sizeof(double) * n));
    uv = static_cast<double *>(std::malloc(sizeof(double) * 2 * n));
    return points && frames && params && uv;
  }
};

// The work arrays of one block fit.
struct uv_fit_buffers {
  double *params = nullptr, *bezier = nullptr, *breaks = nullptr, *knots = nullptr,
         *control = nullptr;
};

// free ignores null, so a partly filled set can be passed in, and the pointers are nulled so a
// second call does nothing.
void free_string_map_buffers(string_map_buffers *b) {
  for (double **p : {&b->points, &b->frames, &b->params, &b->uv}) {
    std::free(*p);
    *p = nullptr;
  }
}

void free_uv_fit_buffers(uv_fit_buffers *b) {
  for (double **p : {&b->params, &b->bezier, &b->breaks, &b->knots, &b->control}) {
    std::free(*p);
    *p = nullptr;
  }
}

// The facts about the surface that stay the same for all sample counts: closure flags, degeneracy
// codes, parameter box and the snapping tolerances in u and v.
struct string_surface {
  int uclosed = 0, vclosed = 0, ucode = 0, vcode = 0;
  gco_param_box box{};
  double utol = 0, vtol = 0;
};

// Besides filling the struct, this writes the closure flags back into the block when the surface
// is parametric. A plane skips the closure test and counts as open.
string_surface surface_of(gco_block *block, int surface) {
  string_surface s;
  gco_param_box closure{};
  const int type = block->slots[surface].header->type;
  if (type == GCO_PSURFACE) {
    gco_psurface *ps = static_cast<gco_psurface *>(block->slots[surface].body);
    check_psurface_closed(ps, &s.uclosed, &s.vclosed, &closure);
    ps->uclosed = static_cast<short>(s.uclosed), ps->vclosed = static_cast<short>(s.vclosed);
  } else if (type != GCO_PLANE &&
             check_surface_closed(block->slots, surface, &s.uclosed, &s.vclosed, &closure) != 0) {
    // A closure test that fails counts as open, so no seam unwrapping is tried on its account.
    s.uclosed = s.vclosed = 0;
  }
  get_surface_degeneracy(block->slots, surface, &s.ucode, &s.vcode, &s.box);
  // The u tolerance of a cylinder or cone is absolute; elsewhere it scales with the box, so a u
  // range of 0 to 2 gives 2e-5.
  s.utol = type == GCO_CYLINDER || type == GCO_CONE ? 1e-5 : 1e-5 * (s.box.umax - s.box.umin);
  s.vtol = 1e-5 * (s.box.vmax - s.box.vmin);
  return s;
}

// Values within tolerance of a side become exactly that side, so later comparisons with the box
// hold. The low side is tested first.
void snap_to_box(const string_surface &s, double *uv, int n) {
  for (int i = 0; i < n; ++i) {
    double &u = uv[2 * i], &v = uv[2 * i + 1];
    if (std::fabs(u - s.box.umin) < s.utol)
      u = s.box.umin;
    else if (std::fabs(u - s.box.umax) < s.utol)
      u = s.box.umax;
    if (std::fabs(v - s.box.vmin) < s.vtol)
      v = s.box.vmin;
    else if (std::fabs(v - s.box.vmax) < s.vtol)
      v = s.box.vmax;
  }
}

// One attempt with n samples: 0 with the curve, 1 when the fit is rejected
// (try more samples), -1 when the mapping fails.
int map_attempt(gco_block *block, int surface, const gco_string *string, const string_surface &s,
                int n, int block_size, int direction, double ends[6], gco_pcurve **out) {
  string_map_buffers b;
  if (!b.allocate(n)) {
    free_string_map_buffers(&b);
    return -1;
  }
  // With n = 21 the parameters go up by 0.05, and the last is exactly 1. n must be at least 2, or
  // the division is by zero.
  for (int i = 0; i < n; ++i) b.params[i] = double(i) / (n - 1);
  // Normalised parameters: the samples run over every leg of the string.
  if (eval_string_points(string, n, b.params, 1, b.points) != 0) {
    free_string_map_buffers(&b);
    return -1;
  }
  double gap[3];
  vec_subtract(b.points + 3 * (n - 1), b.points, gap);
  const double d = vec_length(gap);
  int count = n;
  if (d <= 1e-6) {
    copy_point3(b.points + 3 * (n - 1), b.points + 3);
    count = 2;
  }
  // For very short strings the tolerance shrinks with the end distance: d = 0.0005 gives 5e-6.
  // Both branches give 1e-5 at d = 0.001, so there is no jump there.
  const double tolerance = d > 1e-6 && d < 0.001 ? 0.01 * d : 1e-5;
  int result = -1;
  if (project_point_list_with_normals(b.points, count, block->slots, surface, tolerance, b.frames,
                                      b.uv) == 0) {
    // The order matters: unwrapping first makes neighbouring samples continuous, the pole ends are
    // then extrapolated from those neighbours, and snapping comes last so that it sees the final
    // values.
    if (s.uclosed == 1 || s.vclosed == 1)
      unwrap_uv_seams(b.uv, count, s.uclosed, s.vclosed, &s.box);
    if (s.ucode || s.vcode)
      extrapolate_degenerate_uv_ends(count, tolerance, b.uv, s.ucode, s.vcode, &s.box);
    snap_to_box(s, b.uv, count);
    gco_pcurve *fit = nullptr;
    // If the fit itself fails, result stays -1 and the caller stops; just a fit with too many
    // control points gives 1 and asks for more samples.
    if (fit_uv_points_bspline(b.uv, count, block_size, &fit) == 0) {
      // With 21 samples the limit is 10, so a curve of at most 9 control points is accepted.
      if (fit->npoints < count / 2) {
        const bool reversed = direction <= 0;
        if (reversed) reverse_pcurve(&fit);
        // The ends are points of the string itself, not of the surface, and they are swapped
        // together with the curve so that both run the same way.
        copy_point3(b.points + 3 * (reversed ? count - 1 : 0), ends);
        copy_point3(b.points + 3 * (reversed ? 0 : count - 1), ends + 3);
        *out = fit;
        result = 0;
      } else {
        free_pcurve(&fit);
        result = 1;
      }
    }
  }
  free_string_map_buffers(&b);
  return result;
}

// The free coordinate (c) of end sample i from samples j, k beside it,
// extrapolated along the other coordinate.
void extrapolate_end(double *uv, int n, int i, int j, int k, int c) {
  // o is the known coordinate of the end sample. With neighbours (0.1, 2.0) and (0.2, 2.5) and an
  // end at u = 0, the slope is 5 and the end gets v = 1.5.
  const int o = 1 - c;
  const double oj = uv[2 * j + o], ok = uv[2 * k + o];
  // Too few samples, or neighbours with nearly the same known coordinate, give no usable slope, so
  // the nearest neighbour's value is taken. The negated test also catches NaN.
  if (n < 4 || !(std::fabs(oj - ok) > 1e-7)) {
    uv[2 * i + c] = uv[2 * j + c];
    return;
  }
  const double cj = uv[2 * j + c], ck = uv[2 * k + c];
  uv[2 * i + c] = cj + (cj - ck) / (oj - ok) * (uv[2 * i + o] - oj);
}

// In both codes 1 means the low side is collapsed, 2 the high side, 3 both and 0 none.
bool on_degenerate_side(const double *p, double tolerance, int ucode, int vcode,
                        const gco_param_box &b) {
  return ((ucode == 1 || ucode == 3) && std::fabs(p[0] - b.umin) < tolerance) ||
         ((ucode == 2 || ucode == 3) && std::fabs(p[0] - b.umax) < tolerance) ||
         ((vcode == 1 || vcode == 3) && std::fabs(p[1] - b.vmin) < tolerance) ||
         ((vcode == 2 || vcode == 3) && std::fabs(p[1] - b.vmax) < tolerance);
}

} // namespace

int extrapolate_degenerate_uv_ends(int n, double tolerance, double *uv, int ucode, int vcode,
                                   const gco_param_box *box) {
  // Fewer than three samples are left as they are, since each end needs two neighbours to
  // extrapolate from.
  if (!uv || !box || n < 3 || (ucode == 0 && vcode == 0)) return 0;
  // On a side u = const (u code) the free coordinate is v, found from u.
  const int c = ucode != 0 ? 1 : 0;
  if (on_degenerate_side(uv, tolerance, ucode, vcode, *box)) extrapolate_end(uv, n, 0, 1, 2, c);
  if (on_degenerate_side(uv + 2 * (n - 1), tolerance, ucode, vcode, *box))
    extrapolate_end(uv, n, n - 1, n - 2, n - 3, c);
  return 0;
}

namespace {

// One block of b + 1 samples as a cubic B-spline: control points (u, v) and
// knots scaled by the block's length L. false when the fit fails.
bool fit_block(const double *uv, int b, std::vector<double> &control, std::vector<double> &knots,
               double *length) {
  // m is the control point count of the trial Bezier curve: 10 for a block of 20, 8 for a block of
  // 10. Blocks under 4 intervals are refused.
  const int points = b + 1, m = b >= 12 ? 10 : b - 2;
  if (m < 2) return false;
  uv_fit_buffers w;
  w.params = static_cast<double *>(std::malloc(sizeof(double) * points));
  w.bezier = static_cast<double *>(std::malloc(sizeof(double) * 2 * m));
  w.breaks = static_cast<double *>(std::malloc(sizeof(double) * 101));
  bool ok = w.params && w.bezier && w.breaks;
  if (ok) {
    // The last parameter is the block's total length. It goes back to the caller for scaling the
    // knots, while the fit itself works on 0 to 1.
    chord_deviation_parameters(points, uv, 2, w.params);
    *length = w.params[points - 1];
    ok = *length > 0;
  }
  for (int i = 0; ok && i < points; ++i) w.params[i] /= *length;
  double step = 1;
  // Fitting and parameter correction alternate for up to three rounds, stopping early once the
  // correction step is down to 1e-4. The corrected parameters are used again in the final spline
  // fit.
  for (int round = 0; ok && round < 3 && (round == 0 || step > 1e-4); ++round) {
    double error2;
    ok = fit_bezier_fixed_ends(uv, points, w.params, 2, m, w.bezier) == 0;
    if (ok) correct_bezier_parameters(w.bezier, m, points, uv, 2, w.params, &step, &error2);
  }
  int nbreaks = 0, nknots = 0;
  if (ok) {
    place_cubic_breaks(w.bezier, m, 1e-4, 2, &nbreaks, w.breaks);
    // The break count must stay well below the sample count; a block of 10 allows 2 to 7 breaks.
    ok = nbreaks >= 2 && nbreaks <= b - 3;
  }
  if (ok) {
    fit_breaks_to_data(&nbreaks, w.breaks, points, w.params);
    make_break_knots(nbreaks, w.breaks, 3, 1, &nknots, &w.knots);
    ok = w.knots && nknots >= 6;
  }
  if (ok) {
    // A cubic here has two more knots than control points, so the minimum of 6 knots gives 4
    // control points.
    const int c = nknots - 2;
    w.control = static_cast<double *>(std::malloc(sizeof(double) * 2 * c));
    ok = w.control &&
         fit_bspline_fixed_ends(points, uv, w.params, 3, 2, nknots, w.knots, c, w.control) == 0;
    if (ok) {
      control.assign(w.control, w.control + 2 * c);
      knots.assign(w.knots, w.knots + nknots);
    }
  }
  free_uv_fit_buffers(&w);
  return ok;
}

double leg(const double *a, const double *b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

} // namespace

int fit_uv_points_bspline(const double *uv, int n, int block_size, gco_pcurve **out) {
  if (!uv || !out || n < 2) return -1;
  // One Bezier curve through the whole list is tried first; the blocks are used when that gives
  // nothing.
  if (fit_uv_bezier(uv, n, out) == 0 && *out) return 0;
  const int b = block_size, blocks = b > 0 ? n / b : 0;
  if (blocks < 1 || b < 4) return -1;
  std::vector<double> cp, kn; // (u, v) pairs; knots
  double prev_span = 0;
  for (int k = 0; k < blocks; ++k) {
    std::vector<double> c, t;
    double L = 0;
    // Neighbouring blocks share their joint sample: 51 samples in blocks of 10 give 0 to 10, 10 to
    // 20 and so on to 50. A block whose last sample lies beyond the list fails the fit.
    if (k * b + b >= n || !fit_block(uv + 2 * k * b, b, c, t, &L)) return -1;
    const int nk = static_cast<int>(t.size());
    if (k == 0) {
      cp = c;
      for (double x : t) kn.push_back(x * L);
    } else {
      const size_t last = cp.size() / 2 - 1;
      const double a_prev = leg(&cp[2 * (last - 1)], &cp[2 * last]);
      const double a_new = leg(&c[0], &c[2]);
      const double s_new = (t[3] - t[0]) * L;
      if (!(a_prev > 0 && s_new > 0)) return -1;
      // The joint stays smooth: the shared control point on the line of its
      // neighbours, the two end speeds matched.
      const double r = a_prev / (a_prev + a_new);
      const double x[2] = {cp[2 * (last - 1)] + r * (c[2] - cp[2 * (last - 1)]),
                           cp[2 * (last - 1) + 1] + r * (c[3] - cp[2 * (last - 1) + 1])};
      // When the point on the line is close enough to the joint sample, the joint control point is
      // dropped with one of its repeated knots. Removing one of each keeps the knot count at
      // control points plus two.
      if (leg(x, &c[0]) < 1e-4) {
        cp.resize(cp.size() - 2);
        kn.pop_back();
      }
      // f makes the new block's first knot span a_new * prev_span / a_prev. With a_prev 1, a_new 3
      // and prev_span 0.5 that span is 1.5, and both quotients of leg by span are 2.
      const double f = a_new * prev_span * L / (a_prev * s_new), base = kn.back();
      // The block's first three knots are the joint already present in kn, so copying starts at
      // the fourth; likewise its first control point is skipped below.
      for (int i = 3; i < nk; ++i) kn.push_back(base + f * t[i]);
      cp.insert(cp.end(), c.begin() + 2, c.end());
    }
    prev_span = (t[nk - 1] - t[nk - 4]) * L;
  }
  const int npoints = static_cast<int>(cp.size() / 2);
  if (npoints < 4 || npoints > 32767 || static_cast<int>(kn.size()) != npoints + 2) return -1;
  std::vector<double> poles;
  // Each pole takes four numbers: u, v, a zero third coordinate and weight 1.
  for (int i = 0; i < npoints; ++i) poles.insert(poles.end(), {cp[2 * i], cp[2 * i + 1], 0.0, 1.0});
  const double origin[3] = {0, 0, 0}, extents[2] = {0, kn.back()};
  *out = create_pcurve(702, 3, npoints, poles.data(), kn.data(), origin, 0, extents, 0, 0, 0, 0, 0);
  return *out ? 0 : -1;
}

int map_string_edge_uv_curve(gco_block *block, int surface, int curve, int direction,
                             double ends[6], gco_pcurve **out) {
  const gco_string *string = block ? gco_live_body<gco_string>(block, curve, GCO_STRING) : nullptr;
  if (!string || !ends || !out || !is_face_surface_type(live_entity_type(block, surface)))
    return -1;
  // The surface is examined once, and all attempts share the result.
  const string_surface s = surface_of(block, surface);
  int k = 1, step = 4, block_size = 20;
  // k runs 1, 5, 10, 15 up to 45, so the sample counts are 21, then 51, 101, 151 up to 451, with
  // blocks of 20 the first time and 10 afterwards.
  while (k < 50) {
    const int n = block_size * k + 1;
    const int r = map_attempt(block, surface, string, s, n, block_size, direction, ends, out);
    // Success and outright failure both end the search; a rejected fit alone leads to a denser
    // one.
    if (r <= 0) return r;
    k += step;
    step = 5, block_size = 10;
  }
  return -1;
}
