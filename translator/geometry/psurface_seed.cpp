// Where point inversion on a psurface starts when its corners do not serve:
// the iso curves kept with the surface (at its distinct knots, each with a
// sample table), the seed projected onto them, the seed from the control net
// of surfaces that are their own net, and the slow but sturdy fallback over
// six iso curves.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Finds a starting (u, v) for point inversion, by way of iso curves or the control net.
// build_psurface_eval_data hangs a record of iso curves on the surface, and the iso-curve seed
// builds it on demand, projects the point onto the stored curves of both directions and refines
// the best hit by crossing from one direction to the other. The control-net seed works on the
// net's edges and quads instead, and hands over to the iso-curve seed when the net follows the
// surface too loosely. The fallback needs no record: it asks for its curves one by one and frees
// them again. Parameters found along a u iso curve are v values, and the reverse.
double squared_distance(const double *a, const double *b) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}

// ---- the iso-curve record -------------------------------------------------------------

// Iso parameters: the distinct knots with both ends moved 0.1 % of their span
// inward, and the midpoints between neighbours when densified.
double *iso_parameters(const double *k, int n, bool densify, int *count) {
  *count = densify ? 2 * n - 1 : n;
  // The array passes to the caller. The count is set even when the allocation fails.
  auto *out = static_cast<double *>(std::calloc(*count, sizeof(double)));
  if (!out) return nullptr;
  for (int i = 0; i < n; ++i) {
    double x = k[i];
    if (i == 0 && n > 1) x = 0.999 * k[0] + 0.001 * k[1];
    if (i == n - 1 && n > 1) x = 0.999 * k[n - 1] + 0.001 * k[n - 2];
    out[densify ? 2 * i : i] = x;
    // Midpoints come from the unmoved knots: 0, 1, 3 densified give 0.001, 0.5, 1, 2, 2.998.
    if (densify && i + 1 < n) out[2 * i + 1] = 0.5 * (k[i] + k[i + 1]);
  }
  return out;
}

// How many iso parameters to advance between extracted curves: 9 parameters give a stride of 2, 10
// to 19 give 3, and 20 or more give 4. Densified directions have few parameters and use them all.
int stride_for(int m, bool densified) {
  if (m < 5 || densified) return 1;
  if (m <= 9) return 2;
  return m >= 20 ? 4 : 3;
}

// The distinct knots of one direction.
bool direction_knots(const gco_psurface *ps, bool u, int *count, double **values, int **mults) {
  // The arrays land in the record even on a false return, so the caller's release of the record
  // covers them.
  const int p = u ? ps->degree_u : ps->degree_v, n = u ? ps->ncols : ps->nrows;
  if (ps->kind == 'n')
    get_knot_multiplicities(u ? ps->uknots : ps->vknots, n + p - 1, count, values, mults);
  else
    make_integer_knots(p, n, count, values, mults);
  return *count > 0 && *values && *mults;
}

// One iso curve into its slot, with its sample table when asked; a curve that
// needed refinement makes the other direction use every iso parameter.
bool fill_slot(gco_psurface *ps, bool u, int i, bool spans, int *other_stride) {
  gco_psurface_isocurves *r = ps->isocurves;
  gco_pcurve **slot = u ? &r->u_iso_curves[i] : &r->v_iso_curves[i];
  const double t = u ? r->u_iso_params[i] : r->v_iso_params[i];
  if (extract_psurface_isocurve(ps, u ? 1 : 2, t, 0, slot) != 0) return false;
  // A sample table that cannot be built is not a failure; the curve keeps its slot. More samples
  // than distinct knots is the sign of refinement.
  if (spans && build_pcurve_spans(*slot) == 0 &&
      (*slot)->spans->nsamples > (*slot)->spans->ndistinct)
    *other_stride = 1;
  return true;
}

// Steps 6 and 7 of the build for one direction.
bool fill_direction(gco_psurface *ps, bool u, int stride, int *other_stride) {
  const int m = u ? ps->isocurves->u_niso : ps->isocurves->v_niso;
  // The last curve is filled apart from the loop because a stride may step over it: 6 parameters
  // at stride 2 fill slots 0, 2, 4 and then 5.
  for (int i = 0; i < m - 1; i += stride)
    if (!fill_slot(ps, u, i, true, other_stride)) return false;
  return fill_slot(ps, u, m - 1, false, other_stride);
}

// The empty inner slots of a direction whose stride dropped to 1.
void fill_gaps(gco_psurface *ps, bool u, int *other_stride) {
  gco_psurface_isocurves *r = ps->isocurves;
  const int m = u ? r->u_niso : r->v_niso;
  gco_pcurve **curves = u ? r->u_iso_curves : r->v_iso_curves;
  for (int i = 1; i < m - 1; ++i)
    if (!curves[i]) fill_slot(ps, u, i, true, other_stride);
}

int release_record(gco_psurface *ps) {
  // Hands back the failure code, so the build can free the partial record and return in one
  // statement.
  free_psurface_eval_data(&ps->isocurves);
  return -1;
}

} // namespace

int build_psurface_eval_data(gco_psurface *ps) {
  if (!psurface_usable(ps)) return -1;
  free_psurface_eval_data(&ps->isocurves);
  ps->cache_stamp = psurface_net_stamp(ps);
  auto *r = static_cast<gco_psurface_isocurves *>(std::calloc(1, sizeof(gco_psurface_isocurves)));
  if (!r) return -1;
  // Attached before it is filled, because fill_slot reaches the record through the surface and
  // release_record frees it from there.
  ps->isocurves = r;
  if (!direction_knots(ps, true, &r->u_ndistinct, &r->u_distinct_knots, &r->u_multiplicities) ||
      !direction_knots(ps, false, &r->v_ndistinct, &r->v_distinct_knots, &r->v_multiplicities))
    return release_record(ps);
  // One direction with a single span of degree above 3 is enough to ask for midpoints in both; the
  // next line then leaves out a direction with 5 or more distinct knots.
  const bool densify = ps->rational == 1 || (r->u_ndistinct == 2 && ps->degree_u > 3) ||
                       (r->v_ndistinct == 2 && ps->degree_v > 3);
  const bool du = densify && r->u_ndistinct < 5, dv = densify && r->v_ndistinct < 5;
  r->u_iso_params = iso_parameters(r->u_distinct_knots, r->u_ndistinct, du, &r->u_niso);
  r->v_iso_params = iso_parameters(r->v_distinct_knots, r->v_ndistinct, dv, &r->v_niso);
  // Zeroed slots matter: null marks a curve that was not extracted, both for the gap filling and
  // for the seed.
  r->u_iso_curves = static_cast<gco_pcurve **>(std::calloc(r->u_niso, sizeof(gco_pcurve *)));
  r->v_iso_curves = static_cast<gco_pcurve **>(std::calloc(r->v_niso, sizeof(gco_pcurve *)));
  if (!r->u_iso_params || !r->v_iso_params || !r->u_iso_curves || !r->v_iso_curves)
    return release_record(ps);
  int su = stride_for(r->u_niso, du), sv = stride_for(r->v_niso, dv);
  // The order counts. Filling u may drop sv to 1 before v starts, but v can drop su to 1 only
  // after u has been filled with its wider stride, which is why the gaps are looked at afterwards.
  if (!fill_direction(ps, true, su, &sv) || !fill_direction(ps, false, sv, &su))
    return release_record(ps);
  // A stride above 1 skips slot 1, so an empty slot 1 tells that the direction was filled
  // sparsely. Filling the u gaps can still lower sv, hence v comes second.
  if (r->u_niso > 2 && !r->u_iso_curves[1] && su == 1) fill_gaps(ps, true, &sv);
  if (r->v_niso > 2 && !r->v_iso_curves[1] && sv == 1) fill_gaps(ps, false, &su);
  return 0;
}

// ---- the iso-curve seed ---------------------------------------------------------------

namespace {

struct seed_hit {
  // The starting distance of 1e5 doubles as a reach: a curve projection farther away than that
  // does not register as a hit.
  double u = 0, v = 0, d = 1e5;
  // 1 when the hit came from a u iso curve, 2 from a v iso curve, 0 while there is none.
  int direction = 0;
};

// One direction of the seed's state: iso u curves (u = true) give v values.
struct seed_pass {
  // The seed fills this struct by position, so the order of the fields up to second must stay as
  // it is.
  const double *p;
  gco_psurface *ps;
  const gco_param_box *box;
  double lo[2], hi[2]; // bounds of u and v with their 1 % margins
  int closed[2];
  seed_hit best, second;

  bool inside(int axis, double t) const { return lo[axis] <= t && t <= hi[axis]; }

  // Projects onto the iso curve of the direction at the parameter (fixed),
  // which it extracts itself; false when that fails.
  bool project_fresh(bool u, double fixed, double *t, double *d) {
    // The curve belongs to this call and is freed whether or not the projection succeeds.
    gco_pcurve *c = nullptr;
    if (extract_psurface_isocurve(ps, u ? 1 : 2, fixed, 0, &c) != 0) return false;
    double foot[3];
    const bool ok = project_point_to_pcurve_local(c, p, 1e-4, foot, t, d) == 0;
    free_pcurve(&c);
    return ok;
  }

  void run(bool u);
  bool refine(int direction, double goal);
};

void seed_pass::run(bool u) {
  const gco_psurface_isocurves *r = ps->isocurves;
  // along is the index of the parameter that runs on the curves: 1 (v) on u iso curves, 0 (u) on v
  // iso curves.
  const int m = u ? r->u_niso : r->v_niso, along = u ? 1 : 0, dir = u ? 1 : 2;
  const double *params = u ? r->u_iso_params : r->v_iso_params;
  gco_pcurve **curves = u ? r->u_iso_curves : r->v_iso_curves;
  const double half = 0.5 * (u ? box->vmax - box->vmin : box->umax - box->umin);
  bool have_previous = false;
  double pa[3] = {0, 0, 0}, pu = 0, pt = 0;
  for (int i = 0; i < m; ++i) {
    // An empty slot does not break the chain, so the next filled curve is paired with the last one
    // counted. A failed projection below does break it.
    if (!curves[i]) continue;
    double f[3], t, d;
    int index = -1;
    const bool counted =
        project_point_to_pcurve_samples(curves[i], p, 1e-4, f, &t, &d, &index) == 0 && index >= 0;
    if (!counted) {
      have_previous = false;
      continue;
    }
    const double iso = params[i];
    auto hit = [&](double a, double b, double dist) {
      best = u ? seed_hit{a, b, dist, dir} : seed_hit{b, a, dist, dir};
    };
    // A foot outside the margins can still become second, which serves as a reserve. A best hit
    // that gets replaced is not moved down to second.
    if (d < best.d && inside(along, t))
      hit(iso, t, d);
    else if (d < second.d)
      second = u ? seed_hit{iso, t, d, dir} : seed_hit{t, iso, d, dir};
    double fa[3], pa_p[3];
    vec_subtract(f, pa, fa);
    vec_subtract(p, pa, pa_p);
    const double along_chord = vec_dot(pa_p, fa);
    // The point must project strictly between the feet on two successive curves; only then may the
    // surface between them be nearer than either curve.
    if (have_previous && along_chord > 0.0 && along_chord < vec_dot(fa, fa)) {
      double foot[3], frac, dc;
      project_point_to_segment(pa, f, p, 3, foot, &frac, &dc);
      if (frac > 0.0 && frac < 1.0 && dc < best.d) {
        // Both parameters are interpolated by the same fraction. Curves at 1 and 2 with feet at
        // 0.2 and 0.6 and frac = 0.25 give fixed = 1.25 and run = 0.3.
        const double fixed = pu + frac * (iso - pu), run = pt + frac * (t - pt);
        // Feet more than half the range apart on a closed direction are taken as neighbours across
        // the seam. On 0 to 1, feet at 0.95 and 0.05 would average to 0.5, on the far side.
        if (closed[along] == 1 && std::fabs(t - pt) > half) {
          // The feet straddle the seam: project onto the iso curve between
          // them rather than interpolate across it.
          double t2, d2;
          if (project_fresh(u, fixed, &t2, &d2) && inside(along, t2) && d2 < best.d)
            hit(fixed, t2, d2);
        } else {
          const double at[2] = {u ? fixed : run, u ? run : fixed};
          // Starts above best.d so that a failed evaluation cannot win. The chord distance is just
          // a filter; the hit is judged by the distance to the surface point itself.
          double s[3], dist = 10.0 * best.d;
          if (eval_psurface_points(ps, 1, at, s) == 0) dist = std::sqrt(squared_distance(s, p));
          if (dist < best.d) hit(fixed, run, dist);
        }
      }
    }
    // The foot is remembered whether or not it became a hit, since the next chord starts from it.
    std::copy(f, f + 3, pa);
    pu = iso;
    pt = t;
    have_previous = true;
  }
}

// One refinement round from a hit on a direction-1 (u) or direction-2 (v)
// iso curve: across it through the best point. True to go on.
bool seed_pass::refine(int direction, double goal) {
  const bool from_u = direction == 1;
  // From a u iso curve the v iso curve at best v gives a new u, and back.
  const int axis = from_u ? 0 : 1;
  // The parameter that ran along the hit's curve is now held fixed, and the crossing curve
  // delivers a new value for the other one.
  const double fixed = from_u ? best.v : best.u;
  gco_pcurve *c = nullptr;
  if (extract_psurface_isocurve(ps, from_u ? 2 : 1, fixed, 0, &c) != 0) return false;
  double foot[3], t, d;
  bool going = false;
  if (project_point_to_pcurve_local(c, p, 1e-4, foot, &t, &d) == 0 && d < best.d) {
    if (t < lo[axis] || t > hi[axis]) {
      // A foot outside the margins is pulled to the bound and measured again there. If that
      // evaluation fails, d becomes best.d and the test below rejects it.
      t = t < lo[axis] ? lo[axis] : hi[axis];
      double s[3];
      d = eval_pcurve_points(c, 1, &t, 0, s) == 0 ? std::sqrt(squared_distance(s, p)) : best.d;
    }
    if (d < best.d && inside(axis, t)) {
      // The direction flips with the hit, so the next round crosses back the other way.
      best = from_u ? seed_hit{t, best.v, d, 2} : seed_hit{best.u, t, d, 1};
      // Another round is worthwhile only while the distance has not come below the goal. A round
      // without improvement leaves going false and ends the refinement.
      going = d >= goal;
      // On a closed direction the other parameter is projected once more at the new t, and the
      // result is kept only if it is nearer still.
      if (closed[axis] == 1) {
        double t2, d2;
        if (project_fresh(from_u, t, &t2, &d2) && inside(1 - axis, t2) && d2 < best.d)
          best = from_u ? seed_hit{t, t2, d2, best.direction} : seed_hit{t2, t, d2, best.direction};
      }
    }
  }
  free_pcurve(&c);
  return going;
}

} // namespace

int seed_psurface_from_isocurves(const double p[3], gco_psurface *ps, double *u, double *v,
                                 double *distance) {
  // The goal is 0.05 divided by the unit factor; a factor of 0.001 or less is ignored, which also
  // avoids dividing by zero.
  const double goal = model_unit_factor > 0.001 ? 0.05 / model_unit_factor : 0.05;
  if (!psurface_usable(ps)) return -1;
  refresh_psurface_caches(ps);
  if (!ps->isocurves && build_psurface_eval_data(ps) != 0) return -1;
  int uclosed, vclosed, ucode, vcode;
  gco_param_box box;
  check_psurface_closed(ps, &uclosed, &vclosed, &box);
  get_psurface_degeneracy(ps, &ucode, &vcode, &box);
  // The degeneracy test may have found the net changed and dropped the record.
  if (!ps->isocurves && build_psurface_eval_data(ps) != 0) return -1;
  // Read only now, because the calls above may have replaced the record and an earlier pointer
  // would dangle.
  const gco_psurface_isocurves *r = ps->isocurves;
  const double *uk = r->u_distinct_knots, *vk = r->v_distinct_knots;
  const int nu = r->u_ndistinct, nv = r->v_ndistinct;
  // The bounds reach 1 % of the range past each end: knots from 0 to 2 allow -0.02 to 2.02.
  seed_pass s{p,
              ps,
              &box,
              {1.01 * uk[0] - 0.01 * uk[nu - 1], 1.01 * vk[0] - 0.01 * vk[nv - 1]},
              {1.01 * uk[nu - 1] - 0.01 * uk[0], 1.01 * vk[nv - 1] - 0.01 * vk[0]},
              {uclosed, vclosed},
              {},
              {}};
  s.run(true);
  // Works on the same state, so a v iso curve has to beat the best hit of the u pass.
  s.run(false);
  // When no foot inside the margins came within reach, the reserve is used, even if its parameter
  // lies outside them.
  if (s.best.d > 90000 && s.second.d < 90000) s.best = s.second;
  const double *ui = r->u_iso_params, *vi = r->v_iso_params;
  // At a collapsed edge the seed is drawn back to the outermost iso parameter, which lies 0.1 % of
  // a span inside, rather than left on or beyond the edge.
  if ((ucode & 1) && s.best.u < ui[0])
    s.best.u = ui[0];
  else if ((ucode & 2) && s.best.u > ui[r->u_niso - 1])
    s.best.u = ui[r->u_niso - 1];
  if ((vcode & 1) && s.best.v < vi[0])
    s.best.v = vi[0];
  else if ((vcode & 2) && s.best.v > vi[r->v_niso - 1])
    s.best.v = vi[r->v_niso - 1];
  if (s.best.direction == 0) return -1;
  // At most three rounds. The direction is read anew for each call, since a successful round
  // changes it.
  for (int round = 0; round < 3 && s.refine(s.best.direction, goal); ++round) {
  }
  *u = s.best.u;
  *v = s.best.v;
  *distance = s.best.d;
  return 0;
}

// ---- the control-net seed ------------------------------------------------------------------

namespace {

struct edge_foot {
  int cls = 0; // 0 before the edge, 1 on it, 2 after it
  double f = 0.0;
  double foot[3] = {0, 0, 0};
};

edge_foot classify(const double *a, const double *b, const double q[3], bool v_edge) {
  double ab[3], aq[3];
  vec_subtract(b, a, ab);
  vec_subtract(q, a, aq);
  const double len2 = vec_dot(ab, ab);
  // An edge of almost no length gets t = -1, so it counts as passed before its start and the
  // division is avoided.
  const double t = len2 <= 1e-9 ? -1.0 : vec_dot(aq, ab) / len2;
  // The slack lets v-edges accept a point slightly off an end: t = -0.0005 is on a v-edge, with f
  // clamped to 0, but before a u-edge.
  const double slack = v_edge ? 0.001 : 0.0;
  edge_foot e;
  if (t < -slack) {
    e.cls = 0;
  } else if (t > 1.0 + slack) {
    e.cls = 2;
    e.f = 1.0;
  } else {
    e.cls = 1;
    e.f = std::clamp(t, 0.0, 1.0);
  }
  // Outside the edge the foot is the nearer end point. For a = (0, 0, 0), b = (4, 0, 0) and q =
  // (3, 1, 0), t is 12 / 16 = 0.75 and the foot is (3, 0, 0).
  for (int c = 0; c < 3; ++c) e.foot[c] = a[c] + e.f * ab[c];
  return e;
}

// The parameter of control point k of a direction: the mean of its knots.
double middle(const std::vector<double> &k, int p, int i) {
  double s = 0.0;
  // Takes p knots from index i, which fits vectors without the extra end knots: for the cubic 0,
  // 0, 0, 1, 1, 1, control point 1 sits at (0 + 0 + 1) / 3.
  for (int j = i; j <= i + p - 1; ++j) s += k[j];
  return s / p;
}

struct net_search {
  const gco_psurface *ps;
  // The point relative to the surface origin, the frame in which the rows are stored.
  double q[3];
  int nr, nc;
  std::vector<edge_foot> ue, ve; // u-edges per (row, column), v-edges per (row, column)
  std::vector<double> mu, mv;
  // best is a squared distance, unlike the distances in the iso-curve seed.
  double best = 1e7, bu = 0, bv = 0;

  // Control points are 4 doubles apart; the distance and edge code reads the first three.
  const double *at(int row, int col) const { return ps->rows[row] + 4 * col; }
  edge_foot &u_edge(int row, int col) { return ue[row * (nc - 1) + col]; }
  edge_foot &v_edge(int row, int col) { return ve[row * nc + col]; }
  double u_of(int col, double f) const { return mu[col] + f * (mu[col + 1] - mu[col]); }
  double v_of(int row, double f) const { return mv[row] + f * (mv[row + 1] - mv[row]); }
  void offer(const double *point, double u, double v) {
    const double d = squared_distance(point, q);
    // The strict comparison lets the earlier candidate win a tie, so quads go before rows, columns
    // and vertices.
    if (d < best) {
      best = d;
      bu = u;
      bv = v;
    }
  }
  void quads();
  void rows();
  void columns();
  void vertices(bool all);
};

void net_search::quads() {
  for (int j = 0; j + 1 < nr; ++j)
    for (int k = 0; k + 1 < nc; ++k) {
      const edge_foot &u0 = u_edge(j, k), &u1 = u_edge(j + 1, k);
      const edge_foot &v0 = v_edge(j, k), &v1 = v_edge(j, k + 1);
      // A quad counts when the point falls on at least one of its two u-edges and at least one of
      // its two v-edges.
      if (!(u0.cls == 1 || u1.cls == 1) || !(v0.cls == 1 || v1.cls == 1)) continue;
      // Each corner is weighted with the fractions of its own two edges, so the sum need not be 1.
      // With u0.f = 0.25, u1.f = 0.75, v0.f = 0 and v1.f = 1 the weights are 0.75, 0, 0, 0.75, and
      // division by 1.5 makes them 0.5 each. They can also all be zero, hence the test on the sum.
      double w[4] = {(1 - u0.f) * (1 - v0.f), u0.f * (1 - v1.f), (1 - u1.f) * v0.f, u1.f * v1.f};
      const double sum = w[0] + w[1] + w[2] + w[3];
      if (!(sum > 0.0)) continue;
      const double *pts[4] = {at(j, k), at(j, k + 1), at(j + 1, k), at(j + 1, k + 1)};
      double point[3] = {0, 0, 0};
      for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) point[c] += w[i] / sum * pts[i][c];
      // Averages the two opposite edges when both hold the point; otherwise the one that does
      // decides, as the other is clamped to an end.
      const double fu =
          u0.cls == 1 && u1.cls == 1 ? 0.5 * (u0.f + u1.f) : (u0.cls == 1 ? u0.f : u1.f);
      const double fv =
          v0.cls == 1 && v1.cls == 1 ? 0.5 * (v0.f + v1.f) : (v0.cls == 1 ? v0.f : v1.f);
      offer(point, u_of(k, fu), v_of(j, fv));
    }
}

void net_search::rows() {
  for (int k = 0; k + 1 < nc; ++k) {
    for (int r = 1; r + 1 < nr; ++r) {
      // An inner row edge is offered when the point lies past the quad before it and ahead of the
      // quad after it, as happens over a ridge, where neither quad holds the point.
      const bool below = v_edge(r - 1, k).cls == 2 && v_edge(r - 1, k + 1).cls == 2;
      const bool above = v_edge(r, k).cls == 0 && v_edge(r, k + 1).cls == 0;
      if (below && above && u_edge(r, k).cls == 1)
        offer(u_edge(r, k).foot, u_of(k, u_edge(r, k).f), mv[r]);
    }
    // On the border rows there is a quad on one side only, and one of its two v-edges being missed
    // is enough.
    if ((v_edge(0, k).cls == 0 || v_edge(0, k + 1).cls == 0) && u_edge(0, k).cls == 1)
      offer(u_edge(0, k).foot, u_of(k, u_edge(0, k).f), mv[0]);
    if ((v_edge(nr - 2, k).cls == 2 || v_edge(nr - 2, k + 1).cls == 2) &&
        u_edge(nr - 1, k).cls == 1)
      offer(u_edge(nr - 1, k).foot, u_of(k, u_edge(nr - 1, k).f), mv[nr - 1]);
  }
}

void net_search::columns() {
  for (int j = 0; j + 1 < nr; ++j) {
    for (int c = 1; c + 1 < nc; ++c) {
      // The same test as for rows with the roles of u and v exchanged.
      const bool left = u_edge(j, c - 1).cls == 2 && u_edge(j + 1, c - 1).cls == 2;
      const bool right = u_edge(j, c).cls == 0 && u_edge(j + 1, c).cls == 0;
      if (left && right && v_edge(j, c).cls == 1)
        offer(v_edge(j, c).foot, mu[c], v_of(j, v_edge(j, c).f));
    }
    if ((u_edge(j, 0).cls == 0 || u_edge(j + 1, 0).cls == 0) && v_edge(j, 0).cls == 1)
      offer(v_edge(j, 0).foot, mu[0], v_of(j, v_edge(j, 0).f));
    if ((u_edge(j, nc - 2).cls == 2 || u_edge(j + 1, nc - 2).cls == 2) &&
        v_edge(j, nc - 1).cls == 1)
      offer(v_edge(j, nc - 1).foot, mu[nc - 1], v_of(j, v_edge(j, nc - 1).f));
  }
}

void net_search::vertices(bool all) {
  for (int r = all ? 0 : 1; r < (all ? nr : nr - 1); ++r)
    for (int c = all ? 0 : 1; c < (all ? nc : nc - 1); ++c) {
      // An inner vertex is a candidate when the point is past both edges that lead to it and
      // before both that leave it. With all set, the test is dropped and the border is included,
      // which makes this a plain nearest-vertex search.
      if (!all && !(u_edge(r, c - 1).cls == 2 && v_edge(r - 1, c).cls == 2 &&
                    u_edge(r, c).cls == 0 && v_edge(r, c).cls == 0))
        continue;
      offer(at(r, c), mu[c], mv[r]);
    }
}

} // namespace

int seed_psurface_from_control_net(const double p[3], gco_psurface *ps, double *u, double *v) {
  if (!psurface_usable(ps)) return -1;
  // The net stands in for the surface if it is non-rational and either has degree 1 or less both
  // ways or at least three control points per degree; a bicubic surface needs 9 by 9.
  const bool own_net =
      ps->rational == 0 && ((ps->degree_u <= 1 && ps->degree_v <= 1) ||
                            (ps->ncols >= 3 * ps->degree_u && ps->nrows >= 3 * ps->degree_v));
  if (!own_net) {
    double d;
    return seed_psurface_from_isocurves(p, ps, u, v, &d);
  }
  // Supplies the knots that middle reads below. It also makes this surface the current one in the
  // thread's context.
  if (begin_psurface_inversion(ps) != 0) return -1;
  net_search s{ps,        {p[0] - ps->origin[0], p[1] - ps->origin[1], p[2] - ps->origin[2]},
               ps->nrows, ps->ncols,
               {},        {},
               {},        {}};
  s.ue.resize(static_cast<size_t>(s.nr) * (s.nc - 1));
  s.ve.resize(static_cast<size_t>(s.nr - 1) * s.nc);
  for (int r = 0; r < s.nr; ++r)
    for (int c = 0; c + 1 < s.nc; ++c)
      s.u_edge(r, c) = classify(s.at(r, c), s.at(r, c + 1), s.q, false);
  for (int r = 0; r + 1 < s.nr; ++r)
    for (int c = 0; c < s.nc; ++c) s.v_edge(r, c) = classify(s.at(r, c), s.at(r + 1, c), s.q, true);
  for (int c = 0; c < s.nc; ++c) s.mu.push_back(middle(psurface_inversion.uknots, ps->degree_u, c));
  for (int r = 0; r < s.nr; ++r) s.mv.push_back(middle(psurface_inversion.vknots, ps->degree_v, r));
  s.quads();
  s.rows();
  s.columns();
  s.vertices(false);
  // 1e6 is a squared distance, so this last resort runs when no candidate lies within 1000 units.
  // If the nearest vertex is no closer either, the seed fails although u and v have been written.
  if (s.best > 1e6) s.vertices(true);
  *u = s.bu;
  *v = s.bv;
  return s.best < 1e6 ? 0 : -1;
}

// ---- the fallback ----------------------------------------------------------------------------

namespace {

struct phase_hit {
  bool found = false;
  // Distances from 1e6 upwards are not accepted as hits.
  double fixed = 0, t = 0, d = 1e6;
};

// Projects onto the iso curve of the direction at the parameter: true with
// the curve parameter and distance.
bool project_iso(const double p[3], gco_psurface *ps, int direction, double fixed, double *t,
                 double *d) {
  gco_pcurve *c = nullptr;
  // The curve is handed over to the caller here, so it is freed on both outcomes of the
  // projection.
  if (get_psurface_isocurve(ps, direction, fixed, 0, &c) != 0 || !c) return false;
  double foot[3];
  const bool ok = project_point_to_pcurve_default(c, p, foot, t, d) == 0;
  free_pcurve(&c);
  return ok;
}

// One phase: three iso curves of the direction, then one or two refinements
// across. -2 when an iso curve cannot be made.
int run_phase(const double p[3], gco_psurface *ps, bool u, const double fixed[3],
              const double runs[3], const gco_param_box &box, phase_hit *hit) {
  const double lo = u ? box.vmin : box.umin, hi = u ? box.vmax : box.umax;
  const int dir = u ? 1 : 2, across = u ? 2 : 1;
  for (int i = 0; i < 3; ++i) {
    gco_pcurve *c = nullptr;
    if (get_psurface_isocurve(ps, dir, fixed[i], 0, &c) != 0 || !c) return -2;
    double foot[3], t, d;
    // Feet outside the parameter box are dropped, not clamped.
    if (project_point_to_pcurve_default(c, p, foot, &t, &d) == 0 && d < hit->d && lo <= t &&
        t <= hi)
      *hit = {true, fixed[i], t, d};
    free_pcurve(&c);
  }
  // A foot at or beyond the outer sample parameters is kept as it is, without refinement; that
  // still counts as success.
  if (!hit->found || !(runs[0] < hit->t && hit->t < runs[2])) return 0;
  double t, d;
  // The crossing curve through the foot gives a better value for the fixed parameter. If the
  // distance is still above 0.1, a second projection along the original direction corrects t as
  // well.
  if (project_iso(p, ps, across, hit->t, &t, &d) && d < hit->d) {
    hit->fixed = t;
    hit->d = d;
    if (d > 0.1 && project_iso(p, ps, dir, hit->fixed, &t, &d) && d < hit->d) {
      hit->t = t;
      hit->d = d;
    }
  }
  return 0;
}

} // namespace

int invert_point_by_isocurves(const double p[3], gco_psurface *ps, double *u, double *v) {
  if (!psurface_usable(ps)) return -1;
  int ucode, vcode;
  gco_param_box box;
  get_psurface_degeneracy(ps, &ucode, &vcode, &box);
  const double ue = box.umax - box.umin, ve = box.vmax - box.vmin;
  // Samples the low end, the middle and 99 % of the range; a collapsed low end is replaced by 1 %.
  // A range of 0 to 10 gives 0 or 0.1, then 5 and 9.9.
  const double us[3] = {box.umin + ((ucode & 1) ? 0.01 : 0.0) * ue, box.umin + 0.5 * ue,
                        box.umin + 0.99 * ue};
  const double vs[3] = {box.vmin + ((vcode & 1) ? 0.01 : 0.0) * ve, box.vmin + 0.5 * ve,
                        box.vmin + 0.99 * ve};
  phase_hit hu, hv;
  // The second phase swaps the two sample sets, because runs must describe the parameter that
  // varies along the curves.
  if (run_phase(p, ps, true, us, vs, box, &hu) != 0 ||
      run_phase(p, ps, false, vs, us, box, &hv) != 0)
    return -1;
  if (!hu.found && !hv.found) return -1;
  // The v phase wins a tie. Its curves run in u, so t is u and the fixed value is v; for the u
  // phase it is the other way round.
  if (hv.found && (!hu.found || hv.d <= hu.d)) {
    *u = hv.t;
    *v = hv.fixed;
  } else {
    *u = hu.fixed;
    *v = hu.t;
  }
  return 0;
}
