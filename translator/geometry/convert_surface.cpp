// Swept surfaces as psurfaces, the ruled psurface between two pcurves with
// the degree and knot matching it needs, and explicit knots for psurfaces.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rk_shell.h"

namespace {

// Frees the pcurves on every path out of a conversion.
struct pcurve_guard {
  // The guard owns what generator_to_pcurve or conic_to_pcurve stores here, so the early returns
  // in the converters need no cleanup of their own. A null pointer means nothing was stored.
  gco_pcurve *pc = nullptr;
  ~pcurve_guard() {
    if (pc) free_pcurve(&pc);
  }
};

// The net holds nrows rows of ncols points, u running fastest, and four values a point: x, y, z
// relative to origin, then the weight. The coordinates are not multiplied by the weight.
gco_psurface *new_psurface(int du, int dv, int ncols, int nrows, const std::vector<double> &net,
                           const double *uknots, const double *vknots, const double origin[3],
                           int rational) {
  return create_psurface(802, du, dv, ncols, nrows, net.data(), 0.0, uknots, vknots, origin, 0, 0,
                         rational, 0, 0, 0, 0);
}

// The first two points of a string's first section, or null.
const double *axis_points(const gco_string *s) {
  if (!s || s->nsegs < 1 || !s->segments || s->segments[0].npoints < 2) return nullptr;
  return s->segments[0].points;
}

} // namespace

// Builds the surface as a product of two curves: the generator gives the columns (u) and a unit
// circle arc over the angle range gives the rows (v). Each generator point is split into its foot
// on the axis and a radius, and the arc's control points are scaled by that radius and set at the
// foot.
int srev_to_psurface(const gco_srevolution *sr, gco_psurface **out) {
  *out = nullptr;
  const double *a = axis_points(sr->axis);
  double w[3];
  if (!a) return -1;
  vec_subtract(a + 3, a, w);
  if (vec_normalise(w) != 0) return -1;
  pcurve_guard gen, profile;
  if (generator_to_pcurve(sr->generator, &gen.pc) != 0) return -1;
  // A unit arc about the zero point with identity axes has control points that can be read as
  // coordinates in a local frame, so one arc serves every generator point.
  const double centre[3] = {0, 0, 0}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  gco_conic *arc = create_conic(200, centre, 1.0, sr->start_angle, sr->end_angle, identity);
  const int rc = arc ? conic_to_pcurve(arc, &profile.pc) : -1;
  // The conic is only a step towards the profile, so it is freed before the result is tested; the
  // failure return then has nothing of it left to release.
  if (arc) free_conic(&arc);
  if (rc != 0 || !pcurve_usable(gen.pc)) return -1;
  const gco_pcurve *g = gen.pc, *pr = profile.pc;
  const int ncols = g->npoints, nrows = pr->npoints;
  std::vector<double> feet(3L * ncols), rho(ncols), e1(3L * ncols);
  double largest = 0.0;
  for (int i = 0; i < ncols; ++i) {
    double q[3];
    for (int c = 0; c < 3; ++c) q[c] = g->points[4 * i + c] + g->origin[c] - a[c];
    // h is the height of the point along the axis and e1 the part at right angles to it. For the z
    // axis through zero and the point (3, 4, 5), h is 5, the foot is (0, 0, 5), e1 is (3, 4, 0)
    // and rho is 5.
    const double h = vec_dot(q, w);
    for (int c = 0; c < 3; ++c) {
      feet[3 * i + c] = a[c] + h * w[c];
      e1[3 * i + c] = q[c] - h * w[c];
    }
    rho[i] = vec_length(&e1[3 * i]);
    largest = std::max(largest, rho[i]);
  }
  if (largest < 1e-7) return -1; // the generator lies on the axis
  // A very thin surface gets a finer tolerance. With a largest radius of 5e-5 the usual 1e-4 would
  // collapse every point onto the axis, while 1e-6 keeps those that have a measurable radius.
  const double on_axis = largest < 2e-4 ? 1e-6 : 1e-4;
  std::vector<double> net(4L * ncols * nrows);
  for (int j = 0; j < nrows; ++j) {
    const double *pj = pr->points + 4 * j;
    const double x = pj[0] + pr->origin[0], y = pj[1] + pr->origin[1], z = pj[2] + pr->origin[2];
    for (int i = 0; i < ncols; ++i) {
      double *o = &net[4 * (j * ncols + i)];
      const double *f = &feet[3 * i];
      // u1 points from the axis to the generator point and u2 is a quarter turn on from it about
      // w. Continuing the example, u1 is (0.6, 0.8, 0), u2 is (-0.8, 0.6, 0), and the arc control
      // point (1, 1, 0) lands on (-1, 7, 5).
      if (rho[i] > on_axis) {
        double u1[3], u2[3];
        for (int c = 0; c < 3; ++c) u1[c] = e1[3 * i + c] / rho[i];
        vec_cross(w, u1, u2);
        for (int c = 0; c < 3; ++c) o[c] = f[c] + rho[i] * (x * u1[c] + y * u2[c] + z * w[c]);
      } else {
        // A point on the axis has no usable radial direction, and dividing by its radius would
        // blow up. All rows share the foot instead, which makes a pole of the surface.
        for (int c = 0; c < 3; ++c) o[c] = f[c];
      }
      // The weight of a product surface is the product of the two curve weights, and it applies to
      // points on the axis as well.
      o[3] = g->points[4 * i + 3] * pj[3];
    }
  }
  // The net is already in absolute coordinates, so the origin is zero. The v degree is passed as a
  // fixed 2, which relies on the arc's pcurve being quadratic with knots to match.
  const double origin[3] = {0, 0, 0};
  *out = new_psurface(g->degree, 2, ncols, nrows, net, g->knots, pr->knots, origin,
                      g->rational > 0 || pr->rational > 0 ? 1 : 0);
  return *out ? 0 : -1;
}

// Sweeps the generator along a straight directrix: row 0 is the generator moved by the directrix's
// first point, row 1 by its second, and v is linear between them.
int tcyl_to_psurface(const gco_tcylinder *tc, gco_psurface **out) {
  *out = nullptr;
  pcurve_guard gen;
  if (generator_to_pcurve(tc->generator, &gen.pc) != 0 || !pcurve_usable(gen.pc)) return -1;
  const gco_string *dir = tc->directrix && tc->directrix->kind == GCO_STRING
                              ? static_cast<const gco_string *>(tc->directrix->curve)
                              : nullptr;
  // Two rows of degree 1 can only follow a single straight leg, so a directrix with more segments
  // or points is refused.
  if (!dir || dir->nsegs != 1 || !dir->segments || dir->segments[0].npoints != 2) {
    print_console("Tcyl unsupported directrix definition nsegs %d nlocs %d\n", dir ? dir->nsegs : 0,
                  dir && dir->nsegs > 0 && dir->segments ? dir->segments[0].npoints : 0);
    return -1;
  }
  // Equal bounds leave the v direction without a range to run over.
  if (tc->high_bound == tc->low_bound) return -1;
  const double *d = dir->segments[0].points;
  const gco_pcurve *g = gen.pc;
  const int n = g->npoints;
  std::vector<double> net(8L * n);
  int rational = 0;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < n; ++i) {
      double *o = &net[4 * (row * n + i)];
      for (int c = 0; c < 3; ++c) o[c] = g->points[4 * i + c] + g->origin[c] + d[3 * row + c];
      o[3] = g->points[4 * i + 3];
      // The flag comes from the weights themselves and not from the generator's own flag, so
      // weights within 1e-5 of 1 give a non-rational surface.
      if (std::fabs(o[3] - 1.0) > 1e-5) rational = 1;
    }
  const double vknots[2] = {tc->low_bound, tc->high_bound}, origin[3] = {0, 0, 0};
  *out = new_psurface(g->degree, 1, n, 2, net, g->knots, vknots, origin, rational);
  return *out ? 0 : -1;
}

int rsurface_to_psurface(const gco_rsurface *rs, gco_psurface **out) {
  *out = nullptr;
  if (!rs->rails) return -1;
  pcurve_guard c1, c2;
  if (generator_to_pcurve(rs->rails[1], &c2.pc) != 0 ||
      generator_to_pcurve(rs->rails[0], &c1.pc) != 0)
    return -1;
  // The ruling joins points of equal relative parameter. With the first rail reversed, its
  // original start is joined to the end of the second rail.
  if (rs->jdir == 1) reverse_pcurve(&c1.pc);
  const int code = build_ruled_psurface(c1.pc, c2.pc, out);
  if (code != 0) {
    log_error("Error in conversion of ruled surface to psurface %d\n", code);
    return -1;
  }
  return 0;
}

// ---- the ruled psurface -------------------------------------------------------------

namespace {

// Raises the curve of lower degree in place, so the caller's pcurve changes. A degree 1 curve goes
// through raise_line_degree, which takes two-point lines only, so a polyline makes the match fail.
bool match_degrees(gco_pcurve *c1, gco_pcurve *c2) {
  if (c1->degree == c2->degree) return true;
  if (c1->degree == 1) return raise_line_degree(c1, c2->degree) == 0;
  if (c2->degree == 1) return raise_line_degree(c2, c1->degree) == 0;
  gco_pcurve *lower = c1->degree < c2->degree ? c1 : c2;
  return elevate_pcurve_degree(lower, std::abs(c1->degree - c2->degree)) == 0;
}

// The curve's polygon (origin added) refined by the knots it lacks: the
// point count, or -1.
int refine_rail(const gco_pcurve *pc, const double *missing, int nmissing, int rational,
                std::vector<double> &xyz, std::vector<double> &w) {
  // Knot vectors here hold npoints + degree - 1 values, without the extra value at each end that
  // the textbook form has. Both arrays are sized for the refined curve, because insert_knot grows
  // them in place.
  const int p = pc->degree, room = pc->npoints + nmissing;
  xyz.assign(3L * room, 0.0);
  w.assign(room, 1.0);
  std::vector<double> knots(room + p - 1);
  for (int i = 0; i < pc->npoints; ++i) {
    // The two rails may have different origins, so their points are brought into common
    // coordinates before they share one net.
    for (int c = 0; c < 3; ++c) xyz[3 * i + c] = pc->points[4 * i + c] + pc->origin[c];
    w[i] = pc->points[4 * i + 3];
  }
  std::copy(pc->knots, pc->knots + pc->npoints + p - 1, knots.begin());
  int n = pc->npoints;
  for (int k = 0; k < nmissing; ++k)
    if (insert_knot(xyz.data(), &n, p, knots.data(), rational, w.data(), 3, missing[k], 1) != 0)
      return -1;
  return n;
}

void store_row(std::vector<double> &net, int row, int n, const std::vector<double> &xyz,
               const std::vector<double> &w, const double origin[3], int rational) {
  for (int i = 0; i < n; ++i) {
    double *o = &net[4 * (row * n + i)];
    // Both rows must be taken relative to the same origin, the one handed to create_psurface with
    // the net.
    for (int c = 0; c < 3; ++c) o[c] = xyz[3 * i + c] - origin[c];
    o[3] = rational ? w[i] : 1.0;
  }
}

} // namespace

// Makes both rails agree in degree, then in knots, and uses their polygons as the two rows of the
// net. The codes tell the stages apart: -2 for unusable curves or degrees, -3 for the knot merge,
// -4 for an insertion or the psurface itself, -5 for a point count that does not fit.
int build_ruled_psurface(gco_pcurve *c1, gco_pcurve *c2, gco_psurface **out) {
  *out = nullptr;
  if (!pcurve_usable(c1) || !pcurve_usable(c2) || !match_degrees(c1, c2)) return -2;
  const int p = c1->degree;
  double *merged = nullptr, *miss1 = nullptr, *miss2 = nullptr;
  int nmerged = 0, nmiss1 = 0, nmiss2 = 0;
  if (merge_knot_vectors(c1->knots, c1->npoints + p - 1, c2->knots, c2->npoints + p - 1, &merged,
                         &nmerged, &miss1, &nmiss1, &miss2, &nmiss2) != 0)
    return -3;
  // The lists are moved into vectors and the malloc blocks freed at once, so the later returns
  // cannot leak them.
  std::vector<double> knots(merged, merged + nmerged);
  std::vector<double> m1(miss1, miss1 + nmiss1), m2(miss2, miss2 + nmiss2);
  std::free(merged);
  std::free(miss1);
  std::free(miss2);
  const int rational = c1->rational > 0 || c2->rational > 0 ? 1 : 0;
  // This inverts the knot count rule: 8 merged knots at degree 3 give 6 points. Each refined rail
  // must reach exactly this number, since the net is sized and its rows are spaced by it.
  const int count = nmerged - p + 1;
  std::vector<double> xyz, w, net(8L * std::max(count, 1));
  const int n1 = refine_rail(c1, m1.data(), nmiss1, rational, xyz, w);
  if (n1 < 0) return -4;
  if (n1 != count) return -5;
  // The values are copied because the second refine_rail call overwrites xyz, while both rows
  // still need the first rail's start as their origin.
  const double origin[3] = {xyz[0], xyz[1], xyz[2]};
  store_row(net, 0, count, xyz, w, origin, rational);
  const int n2 = refine_rail(c2, m2.data(), nmiss2, rational, xyz, w);
  if (n2 < 0) return -4;
  if (n2 != count) return -5;
  store_row(net, 1, count, xyz, w, origin, rational);
  const double first = knots.front(), range = knots.back() - first;
  // The merged knots are on the first rail's range and are scaled to run from 0 to 1: 2, 2, 5, 8,
  // 8 becomes 0, 0, 0.5, 1, 1.
  for (double &k : knots) k = range > 1e-5 ? (k - first) / range : k - first;
  const double vknots[2] = {0.0, 1.0};
  *out = new_psurface(p, 1, count, 2, net, knots.data(), vknots, origin, rational);
  return *out ? 0 : -4;
}

// Evenly spaced control points keep the line's shape and its linear parameter. Raised to degree 3,
// a line from x = 0 to x = 3 gets the x values 0, 1, 2, 3, with each end knot three times.
int raise_line_degree(gco_pcurve *pc, int degree) {
  if (!pc || pc->degree != 1 || pc->npoints != 2 || !pc->points || !pc->knots || degree < 1)
    return -1;
  const double k0 = pc->knots[0], k1 = pc->knots[1];
  double a[4], b[4];
  // The end points are saved first because the loop below writes over the second one.
  std::memcpy(a, pc->points, sizeof a);
  std::memcpy(b, pc->points + 4, sizeof b);
  auto *knots = static_cast<double *>(std::realloc(pc->knots, sizeof(double) * 2 * degree));
  if (!knots) {
    log_error("Error 9718 in realloc knotslist array\n");
    return -1;
  }
  // A successful realloc may have released the old block, so the new pointer is stored at once. If
  // the next realloc fails, the pcurve still owns valid arrays holding the original line.
  pc->knots = knots;
  auto *points = static_cast<double *>(std::realloc(pc->points, sizeof(double) * 4 * (degree + 1)));
  if (!points) {
    log_error("Error 9719 in realloc control_point array\n");
    return -1;
  }
  pc->points = points;
  for (int i = 0; i < degree; ++i) {
    knots[i] = k0;
    knots[degree + i] = k1;
  }
  for (int i = 0; i <= degree; ++i) {
    const double f = static_cast<double>(i) / degree;
    for (int c = 0; c < 3; ++c) points[4 * i + c] = a[c] + f * (b[c] - a[c]);
    points[4 * i + 3] = 1.0;
  }
  pc->degree = static_cast<short>(degree);
  pc->npoints = static_cast<short>(degree + 1);
  // The cached spans were computed for the old degree and points, so they must go whenever those
  // change.
  free_pcurve_eval_data(&pc->spans);
  return 0;
}

int elevate_pcurve_degree(gco_pcurve *pc, int increase) {
  if (!pcurve_usable(pc) || increase < 0) return -1;
  if (increase == 0) return 0;
  const int n = pc->npoints, p = pc->degree;
  // The elevation works on homogeneous points (x w, y w, z w, w) and on a full knot vector with
  // one more value at each end: 4 points of degree 3 store 6 knots and pass 8.
  std::vector<double> h(4L * n), full(n + p + 1);
  for (int i = 0; i < n; ++i) {
    const double w = pc->points[4 * i + 3];
    for (int c = 0; c < 3; ++c) h[4 * i + c] = pc->points[4 * i + c] * w;
    h[4 * i + 3] = w;
  }
  full[0] = pc->knots[0];
  std::copy(pc->knots, pc->knots + n + p - 1, full.begin() + 1);
  full[n + p] = pc->knots[n + p - 2];
  int nn = 0, nk = 0;
  double *hp = nullptr, *knots = nullptr;
  if (elevate_bspline_degree(n, h.data(), p, full.data(), increase, &nn, &hp, &nk, &knots) != 0) {
    std::free(hp);
    std::free(knots);
    return -1;
  }
  auto *points = static_cast<double *>(std::malloc(sizeof(double) * 4 * nn));
  auto *stored = static_cast<double *>(std::malloc(sizeof(double) * (nk > 2 ? nk - 2 : 1)));
  // The count is checked before it is narrowed to short, and the knot count must match the full
  // form for the raised degree. Until this has passed, the pcurve is untouched, so a failure
  // leaves it as it was.
  if (!points || !stored || nn > GCO_LIST_MAX || nk != nn + p + increase + 1) {
    std::free(points);
    std::free(stored);
    std::free(hp);
    std::free(knots);
    return -1;
  }
  for (int i = 0; i < nn; ++i) {
    const double w = hp[4 * i + 3];
    // Back to plain coordinates; a zero weight cannot be divided out, so such a point keeps its
    // homogeneous values.
    for (int c = 0; c < 3; ++c) points[4 * i + c] = w != 0.0 ? hp[4 * i + c] / w : hp[4 * i + c];
    points[4 * i + 3] = w;
  }
  // Drops the extra end knots again, which leaves the nn + degree - 1 values the pcurve stores.
  std::copy(knots + 1, knots + nk - 1, stored);
  std::free(hp);
  std::free(knots);
  std::free(pc->points);
  std::free(pc->knots);
  pc->points = points;
  pc->knots = stored;
  pc->npoints = static_cast<short>(nn);
  pc->degree = static_cast<short>(p + increase);
  free_pcurve_eval_data(&pc->spans);
  return 0;
}

// Walks both vectors in step, with k2 mapped linearly onto k1's range. For 0, 0, 1, 2, 2 and 0, 0,
// 3, 4, 4 the 3 maps to 1.5, so the merge is 0, 0, 1, 1.5, 2, 2; the first lacks 1.5 and the
// second lacks 2, given in its own parameters. The caller frees the three lists with std::free.
int merge_knot_vectors(const double *k1, int n1, const double *k2, int n2, double **merged,
                       int *nmerged, double **missing1, int *nmissing1, double **missing2,
                       int *nmissing2) {
  *merged = *missing1 = *missing2 = nullptr;
  *nmerged = *nmissing1 = *nmissing2 = 0;
  if (n1 < 1 || n2 < 1 || !k1 || !k2) return -1;
  const double r1 = k1[n1 - 1] - k1[0], r2 = k2[n2 - 1] - k2[0];
  if (r1 < 1e-5 || r2 < 1e-5) return -1;
  auto to1 = [&](double k) { return k1[0] + (r1 / r2) * (k - k2[0]); };
  auto to2 = [&](double k) { return k2[0] + (r2 / r1) * (k - k1[0]); };
  // Knots closer than this count as one, and k1's value is kept.
  const double d = 1e-7 * r1;
  std::vector<double> m, miss1, miss2;
  int i = 0, j = 0;
  for (int step = 0; step < n1 + n2 && i < n1; ++step) {
    const double a = k1[i];
    // Once k2 is used up, c equals a, so the remaining knots of k1 count as matched. Knots pair
    // off one for one: a double knot against a single one leaves one copy in the missing list.
    const double c = j < n2 ? to1(k2[j]) : a;
    if (a < c - d) {
      m.push_back(a);
      miss2.push_back(to2(a));
      ++i;
    } else if (c < a - d) {
      m.push_back(c);
      miss1.push_back(c);
      ++j;
    } else {
      m.push_back(a);
      ++i;
      if (j < n2) ++j;
    }
  }
  auto give = [](const std::vector<double> &v, double **out, int *count) {
    *count = static_cast<int>(v.size());
    *out = static_cast<double *>(std::malloc(sizeof(double) * std::max<size_t>(v.size(), 1)));
    // At least one element is allocated, so an empty list still gets a pointer and null means only
    // that memory ran out.
    if (*out && !v.empty()) std::copy(v.begin(), v.end(), *out);
    return *out != nullptr;
  };
  if (!give(m, merged, nmerged) || !give(miss1, missing1, nmissing1) ||
      !give(miss2, missing2, nmissing2)) {
    // The chain stops at the first failure, and outputs not reached are still null, which
    // std::free accepts.
    std::free(*merged);
    std::free(*missing1);
    std::free(*missing2);
    *merged = *missing1 = *missing2 = nullptr;
    return -1;
  }
  return 0;
}

// Only kinds 's' and 'z' are converted; another kind, or a null pointer, counts as success with
// nothing done.
int psurface_make_nurbs(gco_psurface *ps) {
  if (!ps || (ps->kind != 's' && ps->kind != 'z')) return 0;
  const int nu = ps->ncols + ps->degree_u - 1, nv = ps->nrows + ps->degree_v - 1;
  auto *uk = static_cast<double *>(std::malloc(sizeof(double) * std::max(nu, 1)));
  auto *vk = static_cast<double *>(std::malloc(sizeof(double) * std::max(nv, 1)));
  if (!uk || !vk) {
    std::free(uk);
    std::free(vk);
    print_gco_error(GCO_ERR_NO_MEMORY, "psurface_make_nurbs");
    return -1;
  }
  set_clamped_knots(ps->degree_u, nu, uk);
  set_clamped_knots(ps->degree_v, nv, vk);
  // The old knots are freed only now that both new arrays exist, so running out of memory leaves
  // the psurface unchanged.
  std::free(ps->uknots);
  std::free(ps->vknots);
  ps->uknots = uk;
  ps->vknots = vk;
  ps->uniform_u = ps->uniform_v = ps->rational = 0;
  ps->kind = 'n';
  return 0;
}

// ---- plane faces ----------------------------------------------------------------

namespace {

// The uv box of every control point of the face's trimming curves; false
// when the face has none.
bool face_uv_box(const gco_face *face, double lo[2], double hi[2]) {
  // With positive weights a B-spline stays inside the hull of its control points, so their box
  // encloses the curves without evaluating them.
  bool any = false;
  const int n = gco_face_entry_count(face);
  for (int e = 0; face->edgecurve && e < n; ++e) {
    const gco_pcurve *pc = face->edgecurve[e];
    for (int i = 0; pc && pc->points && i < pc->npoints; ++i)
      for (int c = 0; c < 2; ++c) {
        const double x = pc->points[4 * i + c] + pc->origin[c];
        lo[c] = any ? std::min(lo[c], x) : x;
        hi[c] = any ? std::max(hi[c], x) : x;
        // Set only after the second coordinate, so that the first point initialises both. Set
        // earlier, v would be compared with whatever the caller had in lo[1] and hi[1].
        if (c == 1) any = true;
      }
  }
  return any;
}

// A new two-value array, or null.
double *pair(double a, double b) {
  auto *p = static_cast<double *>(std::malloc(2 * sizeof(double)));
  if (p) {
    p[0] = a;
    p[1] = b;
  }
  return p;
}

} // namespace

// Covers the trimming curves' box with a bilinear patch, each side widened to at least 0.01 so
// that no direction is degenerate. The old and new arrays give the ends of each parameter range on
// the plane and on the psurface, and the caller owns them on success.
int plane_face_to_psurface(const gco_plane *plane, const gco_face *face, int *ucount, double **uold,
                           double **unew, int *vcount, double **vold, double **vnew,
                           gco_psurface **out) {
  *out = nullptr;
  *ucount = *vcount = 0;
  *uold = *unew = *vold = *vnew = nullptr;
  double lo[2] = {0, 0}, hi[2] = {0, 0};
  if (!plane || !face || !face_uv_box(face, lo, hi)) return -1;
  for (int c = 0; c < 2; ++c)
    if (hi[c] - lo[c] < 0.01) hi[c] = lo[c] + 0.01;
  // The corners run with u fastest, the order the net expects, and the first one also serves as
  // the origin.
  const double uv[8] = {lo[0], lo[1], hi[0], lo[1], lo[0], hi[1], hi[0], hi[1]};
  double corners[12];
  if (eval_plane_points(plane, 4, uv, corners) != 0) return -1;
  std::vector<double> net(16);
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) net[4 * i + c] = corners[3 * i + c] - corners[c];
    net[4 * i + 3] = 1.0;
  }
  // The patch starts at 0 in both directions: a u range of 2 to 5 gives old values 2, 5 and new
  // values 0, 3.
  const double uknots[2] = {0.0, hi[0] - lo[0]}, vknots[2] = {0.0, hi[1] - lo[1]};
  *uold = pair(lo[0], hi[0]);
  *unew = pair(0.0, uknots[1]);
  *vold = pair(lo[1], hi[1]);
  *vnew = pair(0.0, vknots[1]);
  *out = new_psurface(1, 1, 2, 2, net, uknots, vknots, corners, 0);
  // The allocations are tested together, and one failure releases them all, so the caller gets
  // either the full set or nothing.
  if (!*uold || !*unew || !*vold || !*vnew || !*out) {
    for (double **p : {uold, unew, vold, vnew}) {
      std::free(*p);
      *p = nullptr;
    }
    if (*out) free_psurface(out);
    return -1;
  }
  *ucount = *vcount = 2;
  return 0;
}
