// Edge and vertex tolerances of the tolerance analysis: how far each edge
// curve lies from its faces' surfaces and those surfaces from each other,
// how the two faces meet along it and where it runs in each surface's
// parameter box; how far each vertex lies from its surfaces and curves.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kmd.h"
#include "heal_internal.h"
#include "rk_shell.h"

namespace {

// The limit of the squared gaps: at or above it a gap is reported as large.
double gap_limit() { return 0.01 / (model_unit_factor > 0 ? model_unit_factor : 1); }

// A gap from its square. A gap at or above the limit is reported as large
// and still measured: read as 0, the worst edges would pass for perfect.
double gap_of(double squared, const char *what, int id) {
  // The limit applies to the square: with a unit factor of 1, a gap of 0.2 has square 0.04, is
  // logged and still returned as 0.2, while 0.02 passes silently. The max keeps a slightly
  // negative square from reaching sqrt.
  if (!(squared >= gap_limit())) return std::sqrt(std::max(squared, 0.0));
  log_debug(what, squared, id);
  return std::sqrt(squared);
}

// The sample parameters of an edge curve before the cut to the edge's range.
std::vector<double> edge_samples(gco_block *block, int curve) {
  // A GCO_PCURVE is sampled span by span between its distinct knots, with d steps per span;
  // another curve counts as one span of 10 steps. Fewer than two knots give an empty list, which
  // makes check_edge_tolerance fail.
  std::vector<double> k;
  int d = 10;
  if (live_entity_type(block, curve) == GCO_PCURVE) {
    auto *pc = static_cast<gco_pcurve *>(block->slots[curve].body);
    int count = 0;
    double *list = nullptr;
    get_distinct_knots(pc->knots, pc->npoints + pc->degree - 1, pc->degree, &count, &list);
    if (list) k.assign(list, list + count);
    std::free(list);
    d = pc->degree + 1;
    // With many spans and as many points as simple knots would give, about half the steps are
    // enough: a cubic goes from 4 to 2 per span.
    if (count > 5 && pc->npoints == count - 1 + pc->degree) d = (pc->degree + 2) / 2;
  } else {
    double s = 0, e = 0;
    if (get_curve_extents(block->slots, curve, &s, &e) == 0) k = {s, e};
  }
  std::vector<double> t;
  if (k.size() < 2) return t;
  // The first sample sits a ten-thousandth of a span inside the curve, not on its end, and an
  // extra one follows a third of a step later. The remaining samples of the first span are counted
  // from that extra one.
  const double s0 = 0.9999 * k[0] + 0.0001 * k[1];
  t.push_back(s0);
  t.push_back(s0 + (k[1] - s0) / (3 * d));
  for (int j = 1; j < d; ++j) t.push_back(t[1] + j * (k[1] - s0) / d);
  t.push_back(k[1]);
  for (size_t j = 2; j < k.size(); ++j) {
    for (int i = 1; i < d; ++i) t.push_back(k[j - 1] + i * (k[j] - k[j - 1]) / d);
    t.push_back(k[j]);
  }
  // Does the same at the far end. For knots 0, 1, 2 and d = 4, the last span gives 1.25, 1.5, 1.75
  // and 2; the 2 is moved back to 1.9165 and 1.9999 is added.
  const double step = (k.back() - k[k.size() - 2]) / d;
  t.back() = t[t.size() - 2] + 0.666 * step;
  t.push_back(0.9999 * k.back() + 0.0001 * k[k.size() - 2]);
  return t;
}

// The list cut to the edge's range (m, Y) when Y > m.
void cut_to_range(std::vector<double> &t, double m, double Y) {
  // A range with Y not above m means no cut; compute_edge_tolerances passes 0 and -1 for that. The
  // list is cut but not widened: a range that reaches beyond the samples leaves that end alone.
  if (!(Y > m) || t.empty()) return;
  // For samples 0, 1, 2, 3 and the range 1.5 to 2.5, this leaves 1.5, 2, 3, and the cut at Y below
  // then gives 1.5, 2, 2.5.
  if (m > t[0]) {
    size_t keep = 1;
    while (keep < t.size() && !(t[keep] > m)) ++keep;
    if (keep == t.size()) keep = t.size() - 1;
    t.erase(t.begin() + 1, t.begin() + keep);
    t[0] = m;
  } else if (t[0] > Y) {
    // The whole list lies beyond the range, so the start moves to m and the cut below replaces the
    // rest with Y.
    t[0] = m;
  }
  if (Y < t.back()) {
    size_t keep = 1;
    while (keep < t.size() && t[keep] < Y) ++keep;
    t.resize(keep);
    t.push_back(Y);
  }
}

// frames holds nine doubles per sample: the foot point on the surface, then the two derivatives at
// offsets 3 and 6. uv holds two per sample and may leave the box after unwrapping.
struct surface_side {
  int id = -1, uclosed = 0, vclosed = 0;
  gco_param_box box{};
  std::vector<double> frames, uv;
};

bool project_side(gco_block *block, surface_side &s, const std::vector<double> &points) {
  // When the closedness check fails, the box is fetched separately and the surface is treated as
  // open, so no periodic unwrapping follows.
  if (check_surface_closed(block->slots, s.id, &s.uclosed, &s.vclosed, &s.box) != 0) {
    get_surface_param_box(block->slots, s.id, &s.box);
    s.uclosed = s.vclosed = 0;
  }
  const int n = static_cast<int>(points.size() / 3);
  s.frames.resize(9 * n), s.uv.resize(2 * n);
  if (project_points_to_surface(points.data(), n, block->slots, s.id, 1e-8, s.frames.data(),
                                s.uv.data()) != 0)
    return false;
  if (live_entity_type(block, s.id) == GCO_SREVOLUTION) unwrap_revolution_angles(s.uv.data(), n);
  if (s.uclosed) unwrap_periodic_uv(s.uv.data(), n, 1, &s.box);
  if (s.vclosed) unwrap_periodic_uv(s.uv.data(), n, 2, &s.box);
  return true;
}

// The unit normal of a side at sample i, by its frame, the degenerate-side
// cases or a neighbour's: false when none can be had.
bool side_normal(gco_block *block, const surface_side &s, int n, int i, double out[3]) {
  // Tries the cheapest source first: the frame already computed, then a fresh evaluation that
  // handles collapsed sides, then a neighbouring sample.
  const double *f = &s.frames[9 * i];
  if (vec_unit_cross(f + 3, f + 6, out, 1e-8) == 0) return true;
  if (get_surface_normal_at(block->slots, s.id, &s.uv[2 * i], out) == 0) return true;
  return get_nearby_surface_normal(block->slots, s.id, n, i, s.frames.data(), s.uv.data(), 1e-8,
                                   out) == 0;
}

// Step 6: how the two faces meet along the samples; 0, or 1 / 2 when no
// normal can be had at the first / a later sample.
int smoothness(gco_block *block, const surface_side &a, const surface_side &b, int o, int *cls) {
  // Class 0 means tangent, 1 nearly tangent, 2 sharp and 3 mixed along the edge. The inner
  // absolute value makes opposite normals count as tangent. The limits 1e-5 and 1e-4 correspond to
  // angles of about 0.26 and 0.81 degrees.
  for (int i = 0; i < o; ++i) {
    double na[3], nb[3];
    if (!side_normal(block, a, o, i, na) || !side_normal(block, b, o, i, nb)) return i == 0 ? 1 : 2;
    const double dev = std::fabs(std::fabs(kmdVectorDot(na, nb)) - 1);
    if (i == 0) {
      *cls = dev < 1e-5 ? 0 : dev < 1e-4 ? 1 : 2;
    } else if (dev < 1e-5) {
      // The last sample cannot turn a sharp edge into a mixed one, so faces that become tangent
      // just at the edge's end stay class 2. Likewise a sharp second sample overrides whatever the
      // first one said.
      if (*cls == 2 && i < o - 1) *cls = 3;
    } else if (dev < 1e-4) {
      if (i < o - 1 && *cls == 2) *cls = 3;
      if (i < o - 1 && *cls == 0) *cls = 1;
    } else if (i == 1) {
      *cls = 2;
    } else if (*cls == 0 || *cls == 1) {
      *cls = 3;
    }
  }
  return 0;
}

} // namespace

void unwrap_revolution_angles(double *uv, int n) {
  for (int i = 1; i < n; ++i) {
    if (uv[2 * i + 1] > uv[2 * i - 1] + 6.2)
      uv[2 * i + 1] -= 2 * M_PI;
    else if (uv[2 * i + 1] < uv[2 * i - 1] - 6.2)
      uv[2 * i + 1] += 2 * M_PI;
  }
}

void unwrap_periodic_uv(double *uv, int n, int direction, const gco_param_box *box) {
  const int c = direction == 1 ? 0 : 1;
  const double P = direction == 1 ? box->umax - box->umin : box->vmax - box->vmin;
  for (int i = 1; i < n; ++i) {
    if (uv[2 * i + c] > uv[2 * (i - 1) + c] + 0.9 * P)
      uv[2 * i + c] -= P;
    else if (uv[2 * i + c] < uv[2 * (i - 1) + c] - 0.9 * P)
      uv[2 * i + c] += P;
  }
}

// Flags 0 to 3 mean that all samples lie on umin, umax, vmin or vmax; 4 and 5 mean constant u or
// constant v. A flag starts at 1 and one sample outside the tolerance clears it, so n must be at
// least 1 for the result to mean anything.
void classify_uv_iso_line(const double *uv, int n, const gco_param_box *box, double tu, double tv,
                          int flags[6], double *value) {
  for (int k = 0; k < 6; ++k) flags[k] = 1;
  for (int i = 0; i < n; ++i) {
    const double u = uv[2 * i], v = uv[2 * i + 1];
    flags[0] &= std::fabs(u - box->umin) <= tu;
    flags[1] &= std::fabs(u - box->umax) <= tu;
    flags[2] &= std::fabs(v - box->vmin) <= tv;
    flags[3] &= std::fabs(v - box->vmax) <= tv;
    flags[4] &= std::fabs(u - uv[0]) <= 2 * tu;
    flags[5] &= std::fabs(v - uv[1]) <= 2 * tv;
  }
  *value = 0;
  // A line on a side also has a constant parameter, so flags 4 and 5 are cleared to count it once.
  // The sum gives the side's value when one flag is set; with several it is meaningless, and
  // classify_edge_on_surface discards it.
  if (flags[0] || flags[1] || flags[2] || flags[3]) {
    *value =
        flags[0] * box->umin + flags[1] * box->umax + flags[2] * box->vmin + flags[3] * box->vmax;
    flags[4] = flags[5] = 0;
    return;
  }
  for (int c = 0; c < 2; ++c) {
    if (!flags[4 + c]) continue;
    double mean = 0;
    for (int i = 0; i < n; ++i) mean += uv[2 * i + c];
    mean /= n;
    // The mean is used unless some sample strays too far from it; then the first sample's value is
    // taken.
    for (int i = 0; i < n; ++i)
      if (std::fabs(uv[2 * i + c] - mean) > (c ? tv : tu)) mean = uv[c];
    if (c == 0 || !flags[4]) *value = mean;
  }
}

// Puts the fixed parameter w in place of the sample's own u (codes 1, 2, 5) or v (codes 3, 4, 6)
// and checks that the surface point stays within t of the curve point. A code outside 1 to 6 or a
// failed evaluation also gives -1.
int verify_iso_line(gco_block *block, int surface, const double *P, const double *uv, int n,
                    int code, double w, double t) {
  if (code < 1 || code > 6) return -1;
  for (int i = 0; i < n; ++i) {
    const bool along_v = code == 1 || code == 2 || code == 5;
    const double q[2] = {along_v ? w : uv[2 * i], along_v ? uv[2 * i + 1] : w};
    double p[3];
    if (eval_surface_points(block->slots, surface, 1, q, p) != 0 ||
        heal::distance3_squared(p, P + 3 * i) > t * t)
      return -1;
  }
  return 0;
}

// Moves a constant-v line to the nearer v side if all samples stay within t of the curve there. In
// a box with v from 0 to 1, a line at 0.003 becomes code 3 with value 0. A sample too far away
// returns 0 with code and value untouched, so the caller has to look at the code, not the result.
int snap_iso_line_to_boundary(gco_block *block, int surface, const double *P, const double *uv,
                              int n, const gco_param_box *box, double t, int *code, double *value) {
  const double vb =
      std::fabs(*value - box->vmax) > std::fabs(*value - box->vmin) ? box->vmin : box->vmax;
  for (int i = 0; i < n; ++i) {
    const double q[2] = {uv[2 * i], vb};
    double p[3];
    if (eval_surface_points(block->slots, surface, 1, q, p) != 0) return -1;
    if (heal::distance3_squared(p, P + 3 * i) > t * t) return 0;
  }
  *code = vb == box->vmin ? 3 : 4;
  *value = vb;
  return 0;
}

// Code 0 means no recognised line, 1 to 4 a side of the box, 5 constant u and 6 constant v. The
// parameter test proposes a line, and a check in space confirms it. Planes are left at 0, and the
// result is 0 in all cases.
int classify_edge_on_surface(gco_block *block, int surface, const double *P, const double *uv,
                             int n, const gco_param_box *box, double t, int *code, double *value) {
  *code = 0, *value = 0;
  const int type = live_entity_type(block, surface);
  if (type == GCO_PLANE || n < 1) return 0;
  double tu = 0.001 * (box->umax - box->umin), tv = 0.001 * (box->vmax - box->vmin);
  if (type != GCO_PSURFACE)
    tu = std::min(0.001, 1e-4 * (box->umax - box->umin)),
    tv = std::min(0.001, 1e-4 * (box->vmax - box->vmin));
  int flags[6];
  // The looser tolerance is tried only when the strict one sets no flag: on a GCO_PSURFACE with a
  // unit box, 0.001 and then 0.02.
  for (double scale : {1.0, 20.0}) {
    classify_uv_iso_line(uv, n, box, scale * tu, scale * tv, flags, value);
    int set = 0, which = 0;
    for (int k = 0; k < 6; ++k)
      if (flags[k]) ++set, which = k + 1;
    // Several flags at once mean that the samples hardly move in the parameter box, or fit two
    // sides, so no single line can be named.
    if (set > 1) return *value = 0, 0;
    if (set == 1) {
      *code = which;
      break;
    }
  }
  if (*code == 0) return *value = 0, 0;
  if (*code == 6) {
    snap_iso_line_to_boundary(block, surface, P, uv, n, box, t, code, value);
    // The snap has already compared the side with the curve points, so no second check is needed.
    if (*code == 3 || *code == 4) return 0;
  }
  // On failure only the code is reset, so value has a meaning only together with a non-zero code.
  if (verify_iso_line(block, surface, P, uv, n, *code, *value, t) != 0) *code = 0;
  return 0;
}

int get_surface_normal_at(gco_data *slots, int surface, const double *uv, double normal[3]) {
  double f[9];
  if (eval_surface_derivs(slots, surface, 1, uv, f) != 0) return -1;
  // The limits are on squared lengths, so both derivatives must be at least 1e-5 long. A shorter
  // one points to a collapsed side, where the plain cross product has no usable direction.
  if (kmdVectorDot(f + 3, f + 3) >= 1e-10 && kmdVectorDot(f + 6, f + 6) >= 1e-10)
    return vec_unit_cross(f + 3, f + 6, normal, 0.001);
  int cu = 0, cv = 0;
  gco_param_box b{};
  // As used below, 1 marks the lower side as collapsed, 2 the upper and 3 both.
  get_surface_degeneracy_tol(slots, surface, 0.001, &cu, &cv, &b);
  const double u = uv[0], v = uv[1];
  const double nu = 0.001 * (b.umax - b.umin), nv = 0.001 * (b.vmax - b.vmin);
  const double su = 0.1 * (b.umax - b.umin), sv = 0.1 * (b.vmax - b.vmin);
  // Two points along the collapsed side; the normal from the derivatives
  // across it (derivative 3 for u, 6 for v) at both.
  auto across = [&](const double A[2], const double B[2], int at) {
    double fa[9], fb[9];
    if (eval_surface_derivs(slots, surface, 1, A, fa) != 0 ||
        eval_surface_derivs(slots, surface, 1, B, fb) != 0)
      return false;
    return vec_unit_cross(fa + at, fb + at, normal, 0.001) == 0;
  };
  // The step along the side turns back near the upper end to stay in the box: for v from 0 to 1, v
  // = 0.5 pairs with 0.6, but v = 0.95 pairs with 0.85.
  const bool vhigh = std::fabs(b.vmax - v) < sv, uhigh = std::fabs(b.umax - u) < su;
  if ((cu == 1 || cu == 3) && std::fabs(u - b.umin) < nu) {
    const double A[2] = {u, vhigh ? v - sv : v}, B[2] = {u, vhigh ? v : v + sv};
    if (across(A, B, 3)) return 0;
  }
  if ((cu == 2 || cu == 3) && std::fabs(u - b.umax) < nu) {
    // A and B are in the opposite order to the umin case. The derivative along the side changes
    // sign across a collapsed side, and the swap keeps the normal in the sense of du cross dv. The
    // v sides follow the same rule.
    const double A[2] = {u, vhigh ? v : v + sv}, B[2] = {u, vhigh ? v - sv : v};
    if (across(A, B, 3)) return 0;
  }
  if ((cv == 1 || cv == 3) && std::fabs(v - b.vmin) < nv) {
    const double A[2] = {uhigh ? u : u + su, v}, B[2] = {uhigh ? u - su : u, v};
    if (across(A, B, 6)) return 0;
  }
  if ((cv == 2 || cv == 3) && std::fabs(v - b.vmax) < nv) {
    const double A[2] = {uhigh ? u - su : u, v}, B[2] = {uhigh ? u : u + su, v};
    if (across(A, B, 6)) return 0;
  }
  return -1;
}

int get_nearby_surface_normal(gco_data *slots, int surface, int n, int i, const double *frames,
                              const double *uv, double tol, double normal[3]) {
  int a = -1;
  double na[3];
  // Sample 0 searches forward and the others backward, towards the start of the edge. With no
  // usable neighbour the result is -1.
  for (int k = i == 0 ? 1 : i - 1; i == 0 ? k < n : k >= 0; k += i == 0 ? 1 : -1)
    if (vec_unit_cross(frames + 9 * k + 3, frames + 9 * k + 6, na, tol) == 0) {
      a = k;
      break;
    }
  if (a < 0) return -1;
  // Walks from sample i towards the neighbour in tenths, so the normal comes from as near the
  // sample as possible: between v = 0 and v = 1 it tries 0.1 first and 0.9 last. If all nine fail,
  // the neighbour's own normal serves.
  for (int k = 1; k <= 9; ++k) {
    const double q[2] = {uv[2 * i] + 0.1 * k * (uv[2 * a] - uv[2 * i]),
                         uv[2 * i + 1] + 0.1 * k * (uv[2 * a + 1] - uv[2 * i + 1])};
    if (get_surface_normal_at(slots, surface, q, normal) == 0) return 0;
  }
  for (int c = 0; c < 3; ++c) normal[c] = na[c];
  return 0;
}

// Samples the curve, projects the samples onto one or both surfaces, then derives smoothness,
// distances and side codes from the same samples. A negative s1 means there is no second surface.
// Any non-zero result is a failure, and out may then be partly filled.
int check_edge_tolerance(gco_block *block, int curve, int s0, int s1, const double range[2],
                         edge_tolerance_out *out) {
  std::vector<double> t = edge_samples(block, curve);
  cut_to_range(t, range[0], range[1]);
  const int n = static_cast<int>(t.size());
  if (n < 1) return -1;
  std::vector<double> cd(6 * n), points(3 * n);
  if (eval_curve_derivs(block->slots, curve, n, t.data(), 0, cd.data()) != 0) return -1;
  for (int i = 0; i < n; ++i) std::copy(&cd[6 * i], &cd[6 * i] + 3, &points[3 * i]);
  surface_side a, b;
  a.id = s0, b.id = s1;
  if (!project_side(block, a, points) || (s1 >= 0 && !project_side(block, b, points))) return -1;
  // 5 marks an edge with one surface and lies outside the classes 0 to 3 that smoothness gives.
  out->smoothness = 5;
  if (s1 >= 0) {
    out->smoothness = 0;
    const int rc = smoothness(block, a, b, n, &out->smoothness);
    if (rc != 0) return rc;
  }
  // Largest squared distances: c from the curve to the first surface, R to the second, and Q
  // between the two foot points.
  double c = -1, Q = -1, R = -1;
  for (int i = 0; i < n; ++i) {
    c = std::max(c, heal::distance3_squared(&points[3 * i], &a.frames[9 * i]));
    if (s1 < 0) continue;
    Q = std::max(Q, heal::distance3_squared(&a.frames[9 * i], &b.frames[9 * i]));
    R = std::max(R, heal::distance3_squared(&points[3 * i], &b.frames[9 * i]));
  }
  const double t_side = 0.02 / (model_unit_factor > 0 ? model_unit_factor : 1);
  classify_edge_on_surface(block, s0, points.data(), a.uv.data(), n, &a.box, t_side, &out->side[0],
                           &out->iso[0]);
  out->side[1] = 0, out->iso[1] = 0;
  if (s1 >= 0)
    classify_edge_on_surface(block, s1, points.data(), b.uv.data(), n, &b.box, t_side,
                             &out->side[1], &out->iso[1]);
  // Two surfaces are measured against each other, one against the curve. A curve lying 0.003 from
  // both, midway between them, has gaps of 0.003 but a tolerance of 0.006.
  const double E = s1 >= 0 ? Q : c;
  out->tolerance = gap_of(E, "Found large edge tolerance (%f) for edge %d\n", curve);
  out->gap[0] = std::sqrt(std::max(c, 0.0));
  out->gap[1] = s1 >= 0 ? std::sqrt(std::max(R, 0.0)) : 0;
  return 0;
}

// An edge that cannot be measured keeps -1 in its gaps and tolerance and makes the result -1, but
// the loop goes on, so the other records are still filled.
int compute_edge_tolerances(gco_block *block, int count, const int *edges,
                            edge_analysis_record *records) {
  int result = 0;
  for (int k = 0; k < count; ++k) {
    edge_analysis_record &r = records[k];
    const gco_edge *e = heal::edge_of(block, edges[k]);
    r.edge = edges[k];
    r.surface[0] = r.surface[1] = -1;
    const gco_face *f0 = e && e->nfaces > 0 ? heal::face_of(block, e->faces[0]) : nullptr;
    // A second surface is used only for exactly two faces; an edge with more is measured against
    // its first surface alone.
    const gco_face *f1 = e && e->nfaces == 2 ? heal::face_of(block, e->faces[1]) : nullptr;
    if (f0) r.surface[0] = f0->surfid;
    if (f1) r.surface[1] = f1->surfid;
    r.gap[0] = r.gap[1] = r.tolerance = -1;
    double range[2] = {0, -1};
    if (get_edge_param_range(block->slots, edges[k], &range[0], &range[1]) != 0)
      range[0] = 0, range[1] = -1;
    edge_tolerance_out out{};
    const int rc =
        e && f0 ? check_edge_tolerance(block, e->curve, r.surface[0], r.surface[1], range, &out)
                : -1;
    if (rc != 0) {
      log_error("Error %d in evaluation of edge for surfaces %d,%d curve %d\n", -1, r.surface[0],
                r.surface[1], e ? e->curve : -1);
      result = -1;
      continue;
    }
    r.smoothness = out.smoothness;
    r.side[0] = out.side[0], r.side[1] = out.side[1];
    r.iso[0] = out.iso[0], r.iso[1] = out.iso[1];
    r.gap[0] = out.gap[0], r.gap[1] = out.gap[1];
    r.tolerance = out.tolerance;
    if (r.surface[1] == -1) r.side[1] = 0, r.iso[1] = 0, r.gap[1] = 0;
  }
  return result;
}

namespace {

// Codes 1 to 4 are corners, 5 and 6 the umin and umax sides, 7 and 8 the vmin and vmax sides, and
// 0 is the interior. At umax and vmax, cu = 2 and cv = 2 give 2 + 2 * 1 = 4.
int corner_code(double u, double v, const gco_param_box &b) {
  const double eu = 1e-4 * (b.umax - b.umin), ev = 1e-4 * (b.vmax - b.vmin);
  const int cu = std::fabs(u - b.umin) < eu ? 1 : std::fabs(u - b.umax) < eu ? 2 : 0;
  const int cv = std::fabs(v - b.vmin) < ev ? 1 : std::fabs(v - b.vmax) < ev ? 2 : 0;
  if (cu && cv) return cu + 2 * (cv - 1);
  if (cu) return 4 + cu;
  if (cv) return 6 + cv;
  return 0;
}

} // namespace

// Collects the distinct surfaces around each vertex through its edges' faces and records the
// distance and corner code for each. The four arrays belong to the record, and the caller must
// release them with free.
int compute_vertex_tolerances(gco_block *block, int count, const int *vertices,
                              vertex_analysis_record *records) {
  int result = 0;
  for (int k = 0; k < count; ++k) {
    vertex_analysis_record &r = records[k];
    const gco_vertex *v = heal::vertex_of(block, vertices[k]);
    r.vertex = vertices[k];
    r.k = 0;
    const int n = v ? std::max(v->nedges, 0) : 0;
    r.capacity = n;
    r.surfaces = static_cast<int *>(std::calloc(std::max(n, 1), sizeof(int)));
    r.gaps = static_cast<double *>(std::calloc(std::max(n, 1), sizeof(double)));
    r.corners = static_cast<int *>(std::calloc(std::max(n, 1), sizeof(int)));
    r.edges = static_cast<int *>(std::malloc(std::max(n, 1) * sizeof(int)));
    // link_edges_to_vertices takes -1 as a free slot, so a calloc'd 0 would read as edge record 0.
    for (int i = 0; i < n; ++i) r.edges[i] = -1;
    for (int i = 0; v && i < v->nedges; ++i) {
      const gco_edge *e = v->edges[i] > 0 ? heal::edge_of(block, v->edges[i]) : nullptr;
      for (int j = 0; e && j < e->nfaces; ++j) {
        const gco_face *f = heal::face_of(block, e->faces[j]);
        // Faces on the same surface count once. At a vertex with three edges and three faces, each
        // surface is met twice and k ends at 3.
        if (!f || std::find(r.surfaces, r.surfaces + r.k, f->surfid) != r.surfaces + r.k) continue;
        // The arrays hold one place per edge, so a further surface is reported instead of written
        // past their end.
        if (r.k == n) {
          log_error("Error in vertex %d surface identification\n", vertices[k]);
          result = -1;
          continue;
        }
        double frame[9], uv[2] = {0, 0};
        double q = 0;
        if (project_point_to_surface(v->xyz, block->slots, f->surfid, 1e-8, 0, 0, frame, uv) == 0)
          q = heal::distance3_squared(v->xyz, frame);
        gco_param_box box{};
        get_surface_param_box(block->slots, f->surfid, &box);
        r.surfaces[r.k] = f->surfid;
        r.gaps[r.k] = gap_of(q, "Found large vertex tolerance (%f) for vertex %d\n", vertices[k]);
        r.corners[r.k] = corner_code(uv[0], uv[1], box);
        ++r.k;
      }
    }
  }
  return result;
}

// Needs the surfaces and side codes from both tolerance passes. It fills the edges slots with
// indexes into er, then uses the sides of the edges meeting at a vertex to refine its corner
// codes. A vertex without a record gets -1 as start or end.
int link_edges_to_vertices(gco_block *block, int nv, int ne, vertex_analysis_record *vr,
                           edge_analysis_record *er) {
  auto record_of = [&](int vertex) {
    for (int i = 0; i < nv; ++i)
      if (vr[i].vertex == vertex) return i;
    return -1;
  };
  auto list = [&](int vi, int e, bool twice) {
    if (vi < 0) return;
    vertex_analysis_record &r = vr[vi];
    for (int s = 0; s < r.capacity; ++s) {
      if (r.edges[s] == e && !twice) return;
      if (r.edges[s] != -1) continue;
      r.edges[s] = e;
      // A closed edge meets its vertex with both ends, so it takes two slots, provided a second
      // one exists.
      if (twice && s + 1 < r.capacity) r.edges[s + 1] = e;
      return;
    }
  };
  for (int e = 0; e < ne; ++e) {
    const gco_edge *x = heal::edge_of(block, er[e].edge);
    if (!x) continue;
    er[e].start = record_of(x->vertices[0]);
    er[e].end = record_of(x->vertices[1]);
    if (x->vertices[0] == x->vertices[1]) {
      const int vi = er[e].start;
      bool listed = false;
      for (int s = 0; vi >= 0 && s < vr[vi].capacity && vr[vi].edges[s] != -1; ++s)
        listed = listed || vr[vi].edges[s] == e;
      if (!listed) list(vi, e, true);
    } else {
      list(er[e].start, e, false);
      list(er[e].end, e, false);
    }
  }
  for (int i = 0; i < nv; ++i) {
    vertex_analysis_record &r = vr[i];
    for (int s = 0; s < r.k; ++s) {
      int codes[2], found = 0;
      for (int j = 0; j < r.capacity && found < 2; ++j) {
        const int e = r.edges[j];
        if (e < 0) continue;
        if (er[e].surface[0] == r.surfaces[s])
          codes[found++] = er[e].side[0];
        else if (er[e].surface[1] == r.surfaces[s])
          codes[found++] = er[e].side[1];
      }
      // Both edges must run along box sides; otherwise the code found by projecting the vertex
      // stays.
      if (found < 2 || codes[0] < 1 || codes[0] > 4 || codes[1] < 1 || codes[1] > 4) continue;
      const int a = std::min(codes[0], codes[1]), b = std::max(codes[0], codes[1]);
      // Uses the numbering of corner_code: an edge on umax (2) and one on vmin (3) meet in corner
      // 2. Two edges on the same or on opposite sides give 0 and change nothing.
      const int code = a == 1 && b == 3   ? 1
                       : a == 2 && b == 3 ? 2
                       : a == 1 && b == 4 ? 3
                       : a == 2 && b == 4 ? 4
                                          : 0;
      if (code) r.corners[s] = code;
    }
  }
  return 0;
}

int compute_vertex_surface_gaps(gco_block *block, int nv, vertex_analysis_record *vr) {
  for (int i = 0; i < nv; ++i) {
    const gco_vertex *v = heal::vertex_of(block, vr[i].vertex);
    if (!v || vr[i].capacity < 1) continue;
    // The largest surface distance is gathered in gaps[0], while the other places keep their
    // earlier values. The zero must come first, or the old value would take part in the maximum.
    vr[i].gaps[0] = 0;
    for (int s = 0; s < vr[i].k; ++s) {
      double frame[9], uv[2] = {0, 0};
      if (project_point_to_surface(v->xyz, block->slots, vr[i].surfaces[s], 1e-7, 0, 0, frame,
                                   uv) == 0)
        vr[i].gaps[0] = std::max(vr[i].gaps[0], heal::distance3(v->xyz, frame));
    }
  }
  return 0;
}

int compute_vertex_edge_gaps(gco_block *block, int nv, int, vertex_analysis_record *vr,
                             edge_analysis_record *er) {
  for (int i = 0; i < nv; ++i) {
    const gco_vertex *v = heal::vertex_of(block, vr[i].vertex);
    for (int j = 0; v && j < vr[i].k && j < vr[i].capacity; ++j) {
      const int b = vr[i].edges[j];
      if (b < 0) continue;
      // From here on, place j means the distance to the curve of the edge in slot j, no longer to
      // surface j. It stays 0 if the projection fails, while an empty slot keeps its old value.
      vr[i].gaps[j] = 0;
      const gco_edge *e = heal::edge_of(block, er[b].edge);
      double foot[3], t = 0, d = 0;
      if (e && project_point_to_curve(block->slots, e->curve, v->xyz, foot, &t, &d) == 0)
        vr[i].gaps[j] = d;
      // The slots and the start and end links were set together, so a mismatch means the records
      // disagree; it is logged and does not change the result.
      if (er[b].start != i && er[b].end != i) log_error("error in vertex-edge ids\n");
    }
  }
  return 0;
}
