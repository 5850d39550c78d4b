// Face self-intersection and minimum width analysis: where a face's boundary
// crosses itself and where two of its edges come closer than a tolerance,
// found on the edges' 3-D curves cut into pieces, and recorded on the face
// as FACE_SELF_INTERSECT (5030) and FACE_MIN_WIDTH (5035) attributes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kmd.h"
#include "heal_internal.h"
#include "kpg_limits.h"
#include "rk_geo_numerics.h"
#include "rk_shell.h"

namespace {

constexpr int kCrossKey = 5030, kNarrowKey = 5035;
constexpr double kPi = 3.14159265358979323846;

// Points and first derivatives (six doubles each) of a curve body.
bool eval_derivs(void *curve, int kind, int n, const double *t, double *out) {
  switch (kind) {
    case GCO_CONIC:
      return eval_conic_derivs(static_cast<gco_conic *>(curve), n, t, 0, out) == 0;
    case GCO_STRING:
      return eval_string_derivs(static_cast<gco_string *>(curve), n, t, 0, out) == 0;
    case GCO_PCURVE:
      return eval_pcurve_derivs(static_cast<gco_pcurve *>(curve), n, t, 0, out) == 0;
    default:
      return false;
  }
}

bool eval_point(void *curve, int kind, double t, double *p) {
  switch (kind) {
    case GCO_CONIC:
      return eval_conic_points(static_cast<gco_conic *>(curve), 1, &t, 0, p) == 0;
    case GCO_STRING:
      return eval_string_points(static_cast<gco_string *>(curve), 1, &t, 0, p) == 0;
    case GCO_PCURVE:
      return eval_pcurve_points(static_cast<gco_pcurve *>(curve), 1, &t, 0, p) == 0;
    default:
      return false;
  }
}

// Both a and b hold a point followed by its derivative. The piece is cleared without freeing
// anything, so it must not own a refinement or a result yet. A straight piece takes its end
// tangent from its start, as the derivative at a polyline's joint may belong to the next segment.
void set_piece_ends(curve_piece &c, const double *a, const double *b, double t0, double t1,
                    int level, int span, bool straight) {
  c = curve_piece{};
  c.level = level, c.span = span, c.t0 = t0, c.t1 = t1;
  std::memcpy(c.P0, a, 3 * sizeof(double));
  std::memcpy(c.T0, a + 3, 3 * sizeof(double));
  std::memcpy(c.P1, b, 3 * sizeof(double));
  std::memcpy(c.T1, straight ? a + 3 : b + 3, 3 * sizeof(double));
  const double dt = (t1 - t0) / 3;
  for (int k = 0; k < 3; ++k) {
    double lo = std::min(c.P0[k], c.P1[k]), hi = std::max(c.P0[k], c.P1[k]);
    if (!straight) {
      // The inner control points of the cubic with these ends and derivatives; the cubic stays
      // within the hull of all four. In one coordinate, from 0 to 1 over t 0 to 1 with derivatives
      // 6 and 0, they are 2 and 1, so the box reaches 2 rather than 1.
      const double q0 = c.P0[k] + dt * c.T0[k], q1 = c.P1[k] - dt * c.T1[k];
      lo = std::min({lo, q0, q1}), hi = std::max({hi, q0, q1});
    }
    c.box_min[k] = lo, c.box_max[k] = hi;
  }
}

// The record borrows the curve and owns its pieces; free_curve_pieces releases it. At least one
// piece is allocated, so a count of zero cannot be mistaken for a failed allocation.
curve_pieces *new_record(void *curve, int kind, int count) {
  auto *r = static_cast<curve_pieces *>(std::calloc(1, sizeof(curve_pieces)));
  if (!r) return nullptr;
  r->curve = curve, r->kind = kind, r->count = count;
  r->pieces = static_cast<curve_piece *>(std::calloc(count > 0 ? count : 1, sizeof(curve_piece)));
  if (!r->pieces) return std::free(r), nullptr;
  return r;
}

// Pieces between consecutive parameters, from points and derivatives at them.
curve_pieces *pieces_between(void *curve, int kind, const std::vector<double> &t,
                             const double *pd) {
  // One piece fewer than there are parameters. Pieces start at level 1 with span -1, meaning that
  // the knot span has not been looked up.
  const int n = static_cast<int>(t.size()) - 1;
  curve_pieces *r = new_record(curve, kind, n);
  for (int i = 0; r && i < n; ++i)
    set_piece_ends(r->pieces[i], pd + 6 * i, pd + 6 * (i + 1), t[i], t[i + 1], 1, -1,
                   kind == GCO_STRING);
  return r;
}

} // namespace

int build_conic_pieces(gco_conic *conic, curve_pieces **out) {
  const double s = conic->start_angle, e = conic->end_angle;
  // Written as a negated test so that angles that are not numbers are refused as well.
  if (!(std::fabs(s) <= KPG_LIMIT_ANGLE && std::fabs(e) <= KPG_LIMIT_ANGLE)) {
    log_error("Error in width analysis - arc angles %g to %g are not measured\n", s, e);
    return -1;
  }
  // One turn holds every point of the arc: a longer sweep adds nothing to measure.
  const double sweep = std::min(e - s, 2 * kPi);
  const int n = std::max(1, span_piece_count(sweep, 1, 1));
  std::vector<double> t(n + 1), pd(6 * (n + 1));
  for (int i = 0; i <= n; ++i) t[i] = s + sweep * i / n;
  if (eval_conic_derivs(conic, n + 1, t.data(), 0, pd.data()) != 0) return -1;
  *out = pieces_between(conic, 2, t, pd.data());
  return *out ? 0 : -1;
}

int build_string_pieces(gco_string *string, curve_pieces **out) {
  // The first section alone is measured, and it needs two points to make a piece.
  if (!string->segments || string->nsegs < 1 || string->segments[0].npoints < 2) return -1;
  const int n = string->segments[0].npoints - 1;
  std::vector<double> t(n + 1), pd(6 * (n + 1));
  // A polyline's parameter counts its points: four points give the parameters 0 to 3 and three
  // pieces, one per segment.
  for (int i = 0; i <= n; ++i) t[i] = i;
  // The end point of the last segment comes from the section's points.
  if (eval_string_derivs(string, n + 1, t.data(), 0, pd.data()) != 0) return -1;
  for (int i = 0; i <= n; ++i)
    std::memcpy(&pd[6 * i], string->segments[0].points + 3 * i, 3 * sizeof(double));
  *out = pieces_between(string, 3, t, pd.data());
  return *out ? 0 : -1;
}

// The curve's spans must already be built with at least two samples, as build_pcurve_pieces
// ensures. Samples are joined into groups to keep the number of pieces, and so of comparisons,
// down.
int build_pcurve_pieces_grouped(gco_pcurve *pcurve, curve_pieces **out) {
  const gco_pcurve_spans *s = pcurve->spans;
  const int nb = s->nsamples;
  double length = 0;
  for (int i = 1; i < nb; ++i)
    length += heal::distance3(s->sample_derivs + 6 * (i - 1), s->sample_derivs + 6 * i);
  // Eight groups a unit of length; a length beyond counting takes the most.
  const int count = span_piece_count(length * model_unit_factor, 8, 0);
  const int g = count < 0 ? KPG_LIMIT_SPAN_PIECES : std::max(1, count);
  // Samples advanced per piece, at least two. 401 samples and 40 groups give steps of 10; 300
  // groups would give steps of 1, raised to 2, and so 200 pieces.
  const int group = std::max(2, (nb - 1) / g);
  std::vector<double> t;
  std::vector<double> pd;
  // The last step is cut to the final sample, so the pieces reach the curve's end exactly. With
  // 202 samples in steps of 5 the 41st piece covers just the last interval.
  for (int i = 0;; i = std::min(i + group, nb - 1)) {
    t.push_back(s->samples[i]);
    pd.insert(pd.end(), s->sample_derivs + 6 * i, s->sample_derivs + 6 * i + 6);
    if (i == nb - 1) break;
  }
  *out = pieces_between(pcurve, 6, t, pd.data());
  return *out ? 0 : -1;
}

int build_pcurve_pieces(gco_pcurve *pcurve, curve_pieces **out) {
  // Spans built here stay on the pcurve for later evaluations.
  if (!pcurve->spans && build_pcurve_spans(pcurve) != 0) return -1;
  const gco_pcurve_spans *s = pcurve->spans;
  if (!s || s->nsamples < 2) return -1;
  // Up to 200 samples, every sample interval becomes a piece.
  if (s->nsamples > 200) return build_pcurve_pieces_grouped(pcurve, out);
  const std::vector<double> t(s->samples, s->samples + s->nsamples);
  *out = pieces_between(pcurve, 6, t, s->sample_derivs);
  return *out ? 0 : -1;
}

// On success the caller owns the record in out; on failure out is null, which free_curve_pieces
// accepts.
int build_curve_pieces(void *curve, int kind, curve_pieces **out) {
  *out = nullptr;
  if (!curve) return -1;
  switch (kind) {
    case GCO_CONIC:
      return build_conic_pieces(static_cast<gco_conic *>(curve), out);
    case GCO_STRING:
      return build_string_pieces(static_cast<gco_string *>(curve), out);
    case GCO_PCURVE:
      return build_pcurve_pieces(static_cast<gco_pcurve *>(curve), out);
    default:
      return -1;
  }
}

// Refined pieces are records of their own, so the release follows them down. The curve itself
// belongs to the block and is left alone.
void free_curve_pieces(curve_pieces *record) {
  if (!record) return;
  for (int i = 0; i < record->count && record->pieces; ++i) {
    free_curve_pieces(record->pieces[i].refined);
    std::free(record->pieces[i].result);
  }
  std::free(record->pieces);
  std::free(record);
}

namespace {

// The parameter range of a curve that takes part in a comparison. Trimming at shared vertices
// narrows it and can leave lo above hi.
struct window {
  double lo, hi;
  double length() const { return hi - lo; }
};

// ---- projections onto B -------------------------------------------------------------

struct projection {
  double foot[3], u, d;
};

// The nearest point of a polyline's first section, on its segments. (The
// kernel's string projection answers a point beyond a joint with a foot on
// the next segment's line, off the polyline, which would report narrow
// places that are not there.)
bool project_to_polyline(const gco_string *s, const double *P, projection &r) {
  if (!s->segments || s->nsegs < 1 || s->segments[0].npoints < 2) return false;
  const double *pts = s->segments[0].points;
  r.d = 1e300;
  for (int j = 1; j < s->segments[0].npoints; ++j) {
    double foot[3], t = 0, d = 0;
    project_point_to_segment_clamped(pts + 3 * (j - 1), pts + 3 * j, P, 3, foot, &t, &d);
    // The parameter follows the polyline's own count: halfway along the third segment, j = 3 and t
    // = 0.5 give 2.5. On a tie the earlier segment stays.
    if (d < r.d) r.d = d, r.u = j - 1 + t, std::memcpy(r.foot, foot, sizeof foot);
  }
  return true;
}

// A start parameter lets a pcurve search from a nearby guess; NAN asks for a projection without
// one. Other kinds of curve ignore the start.
bool project_onto(const curve_pieces *B, const double *P, double tol, double start, projection &r) {
  if (B->kind == GCO_PCURVE && !std::isnan(start))
    return project_point_to_pcurve_from(static_cast<gco_pcurve *>(B->curve), P, 1e-5 * tol, start,
                                        r.foot, &r.u, &r.d) == 0;
  if (B->kind == GCO_STRING)
    return project_to_polyline(static_cast<const gco_string *>(B->curve), P, r);
  return project_point_to_curve_record(B->curve, B->kind, P, 1e-5 * tol, r.foot, &r.u, &r.d) == 0;
}

// A parameter outside B's window moves to the nearer end; the distance is
// taken to B's point there.
bool clamp_to_window(const curve_pieces *B, const window &w, const double *P, projection &r) {
  if (r.u >= w.lo && r.u <= w.hi) return true;
  r.u = r.u < w.lo ? w.lo : w.hi;
  if (!eval_point(B->curve, B->kind, r.u, r.foot)) return false;
  r.d = heal::distance3(P, r.foot);
  return true;
}

// ---- refinement and the piece tests ------------------------------------------------------

int refine_curve_piece(curve_pieces *A, curve_piece &c) {
  if (c.refined) return 0;
  double t[6], pd[36];
  const double dt = (c.t1 - c.t0) / 5;
  // The last parameter is copied rather than computed, so rounding cannot open a gap to the next
  // piece.
  for (int k = 0; k < 6; ++k) t[k] = k == 5 ? c.t1 : c.t0 + k * dt;
  auto *pc = A->kind == GCO_PCURVE ? static_cast<gco_pcurve *>(A->curve) : nullptr;
  bool ok;
  if (pc && pc->kind == 'n') {
    // The span is looked up at an inner parameter, because an end may lie on a knot shared with
    // the neighbour. All six points then use this span, which keeps the end derivatives on this
    // piece's side of the knots.
    if (c.span < 0 &&
        find_knot_span(pc->npoints + pc->degree - 1, pc->degree, pc->knots, t[1], &c.span) != 0)
      return -1;
    const int spans[6] = {c.span, c.span, c.span, c.span, c.span, c.span};
    ok = eval_pcurve_derivs_by_span(pc, 6, t, 0, spans, 1, pd) == 0;
  } else {
    ok = eval_derivs(A->curve, A->kind, 6, t, pd);
  }
  if (!ok) return -1;
  curve_pieces *r = new_record(A->curve, A->kind, 5);
  if (!r) return -1;
  for (int k = 0; k < 5; ++k)
    set_piece_ends(r->pieces[k], pd + 6 * k, pd + 6 * (k + 1), t[k], t[k + 1], c.level + 1, c.span,
                   A->kind == GCO_STRING);
  // The five smaller boxes together replace the piece's first box. The new box can reach beyond
  // the old one, which curve_box allows for before pairs are chosen.
  for (int a = 0; a < 3; ++a) {
    c.box_min[a] = r->pieces[0].box_min[a], c.box_max[a] = r->pieces[0].box_max[a];
    for (int k = 1; k < 5; ++k) {
      c.box_min[a] = std::min(c.box_min[a], r->pieces[k].box_min[a]);
      c.box_max[a] = std::max(c.box_max[a], r->pieces[k].box_max[a]);
    }
  }
  c.refined = r;
  return 0;
}

// Cheap test before any projection: the boxes must come within tol on every axis, and both pieces
// must overlap their windows. A box ending at 1.0 and one starting at 1.0005 pass with a tol of
// 0.001.
bool pieces_may_touch(const curve_piece &a, const curve_piece &b, const window &wa,
                      const window &wb, double tol) {
  for (int k = 0; k < 3; ++k)
    if (!(a.box_min[k] <= b.box_max[k] + tol && b.box_min[k] - tol <= a.box_max[k])) return false;
  return wa.lo <= a.t1 && a.t0 <= wa.hi && wb.lo <= b.t1 && b.t0 <= wb.hi;
}

// Judges by the ends alone. When both ends of x lie ahead of, or both behind, both ends of y along
// y's tangents, x is off to one side of y. The pair is dropped just when this holds both ways
// round; a zero product counts for neither side and so keeps the pair.
bool piece_pair_may_have_minimum(const curve_piece &a, const curve_piece &b) {
  auto same_side = [](const curve_piece &x, const curve_piece &y) {
    int below = 0, above = 0;
    for (const double *P : {x.P0, x.P1})
      for (int j = 0; j < 2; ++j) {
        const double *Q = j ? y.P1 : y.P0, *T = j ? y.T1 : y.T0;
        const double d[3] = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
        const double v = kmdVectorDot(d, T);
        below += v<0, above += v> 0;
      }
    return below == 4 || above == 4;
  };
  return !(same_side(a, b) && same_side(b, a));
}

// The kind tells how the place was found: 0 none, 1 the curves meet, 2 a near place within tol, 3
// A still approaching at the end of its piece. Kind 3 is never written as an attribute.
struct approach {
  double tA = 0, tB = 0, pointA[3] = {0, 0, 0}, pointB[3] = {0, 0, 0}, distance = 0;
  int kind = 0;
};

void set_approach(approach &r, int kind, double t, const double *P, const projection &p) {
  r.kind = kind, r.tA = t, r.tB = p.u, r.distance = p.d;
  std::memcpy(r.pointA, P, sizeof r.pointA);
  std::memcpy(r.pointB, p.foot, sizeof r.pointB);
}

// A's point and derivative at t: from the piece's ends when t is one of
// them, else evaluated (an 'n' pcurve through the piece's span).
bool eval_on_piece(const curve_pieces *A, const curve_piece &a, double t, double pd[6]) {
  auto *pc = A->kind == GCO_PCURVE ? static_cast<gco_pcurve *>(A->curve) : nullptr;
  if (pc && pc->kind == 'n' && a.span >= 0)
    return eval_pcurve_derivs_by_span(pc, 1, &t, 0, &a.span, 1, pd) == 0;
  return eval_derivs(A->curve, A->kind, 1, &t, pd);
}

// Looks along A's piece for the place where the distance to B stops falling. Success with kind 0
// means no such place; -1 means that an evaluation or projection failed. The end tests come first,
// and the search runs only when they bracket a minimum.
int closest_approach_of_pieces(const curve_pieces *A, const curve_piece &a, const curve_pieces *B,
                               const curve_piece &b, const window &wa, const window &wb, double tol,
                               approach &r) {
  r = approach{};
  if (!piece_pair_may_have_minimum(a, b) || wa.lo >= a.t1 || a.t0 >= wa.hi) return 0;
  const double midB = 0.5 * (b.t0 + b.t1);
  double ps[6], pe[6];
  // The part of the piece inside A's window. An end cut by the window has to be evaluated; a whole
  // end is already stored in the piece.
  const double ts = std::max(wa.lo, a.t0), te = std::min(wa.hi, a.t1);
  if (wa.lo > a.t0) {
    if (!eval_on_piece(A, a, ts, ps)) return -1;
  } else {
    std::memcpy(ps, a.P0, 3 * sizeof(double)), std::memcpy(ps + 3, a.T0, 3 * sizeof(double));
  }
  projection p0{};
  if (!project_onto(B, ps, tol, midB, p0)) return -1;
  // A start already within tol is taken as it stands, without looking for a smaller distance
  // further along the piece.
  if (p0.d < tol && p0.u >= wb.lo && p0.u <= wb.hi)
    return set_approach(r, p0.d < 1e-13 ? 1 : 2, ts, ps, p0), 0;
  // Positive while moving forward along A brings it nearer to the foot on B, negative once it
  // moves away. A minimum lies where the sign goes from positive to negative.
  auto slope = [](const projection &p, const double *pd) {
    const double d[3] = {p.foot[0] - pd[0], p.foot[1] - pd[1], p.foot[2] - pd[2]};
    return kmdVectorDot(d, pd + 3);
  };
  const double g0 = slope(p0, ps);
  // The distance grows from the start, so the minimum belongs to an earlier piece.
  if (g0 < 0) return 0;
  // The slope is taken before the foot is clamped, so it describes B's whole curve and not the
  // window's end.
  if (!clamp_to_window(B, wb, ps, p0)) return -1;
  if (p0.d < 1e-13) return set_approach(r, 1, ts, ps, p0), 0;
  if (a.t1 > wa.hi) {
    if (!eval_on_piece(A, a, te, pe)) return -1;
  } else {
    std::memcpy(pe, a.P1, 3 * sizeof(double)), std::memcpy(pe + 3, a.T1, 3 * sizeof(double));
  }
  projection p1{};
  if (!project_onto(B, pe, tol, midB, p1)) return -1;
  const double g1 = slope(p1, pe);
  if (!clamp_to_window(B, wb, pe, p1)) return -1;
  if (p1.d < 1e-13) return set_approach(r, 1, te, pe, p1), 0;
  // Still approaching at the end, the minimum lies further on; two zero slopes leave nothing to
  // bracket. A near end is noted as kind 3, which marks the piece as dealt with.
  if (g1 > 0 || (g0 == 0 && g1 == 0)) {
    if (p1.d < tol) set_approach(r, 3, te, pe, p1);
    return 0;
  }
  // Both feet fall off the same end of B's piece, so the place belongs to another piece of B.
  if ((p0.u < b.t0 && p1.u < b.t0) || (p0.u > b.t1 && p1.u > b.t1)) return 0;
  // U keeps the side where A approaches and S the side where it recedes, with their slopes E and
  // R. The tests above leave E at least 0, R at most 0 and not both zero, so E - R cannot vanish.
  double U = ts, S = te, E = g0, R = g1, uU = p0.u, uS = p1.u, last[3] = {ps[0], ps[1], ps[2]};
  for (int it = 1; it <= 20; ++it) {
    // Three parts the secant's zero, one part the middle, so that one end cannot hold the search
    // back. From 0 to 1 with slopes 3 and -1 the secant gives 0.75, and t is 0.5625 + 0.125 =
    // 0.6875.
    const double t = 0.75 * (U + (S - U) * E / (E - R)) + 0.25 * (U + S) / 2;
    double pt[6];
    projection p{};
    if (!eval_on_piece(A, a, t, pt) || !project_onto(B, pt, tol, 0.5 * (uU + uS), p) ||
        !clamp_to_window(B, wb, pt, p))
      return -1;
    const double g = slope(p, pt);
    if (p.d < 1e-8) return set_approach(r, 1, t, pt, p), 0;
    if (g > 0) U = t, E = g, uU = p.u;
    if (g < 0) S = t, R = g, uS = p.u;
    if (g == 0) {
      if (p.d <= tol) set_approach(r, 2, t, pt, p);
      return 0;
    }
    // After six rounds a distance still above tol is given up, as only places within tol are
    // wanted.
    if (it >= 6 && p.d > tol) return 0;
    // Settled when the point has moved by less than a hundredth of tol since the last round; both
    // sides are squared.
    if (it >= 4 && heal::distance3_squared(pt, last) < 1e-4 * tol * tol) {
      if (p.d <= tol) set_approach(r, 2, t, pt, p);
      return 0;
    }
    std::memcpy(last, pt, sizeof last);
  }
  return 0;
}

// Declared ahead because the two comparisons call each other, once for each level of refinement.
int compare_curve_pieces(curve_pieces *A, curve_pieces *B, const window &wa, const window &wb,
                         double tol);

// Keeps the first accepted place per piece of A. The records serve all pairs of the face, so a
// piece with a result is not compared again, even with a later edge.
int compare_piece_with_curve(curve_pieces *A, curve_piece &a, curve_pieces *B, const window &wa,
                             const window &wb, double tol) {
  if (a.result) return 0;
  for (int j = 0; j < B->count; ++j) {
    curve_piece &b = B->pieces[j];
    if (!pieces_may_touch(a, b, wa, wb, tol)) continue;
    // Two coarse pieces are never measured directly: both are refined and their five by five parts
    // compared. Results then sit on the parts of A, so the loop goes on to B's other pieces.
    if (a.level == 1 && b.level == 1) {
      if (refine_curve_piece(A, a) != 0 || refine_curve_piece(B, b) != 0) return -1;
      compare_curve_pieces(a.refined, b.refined, wa, wb, tol);
      continue;
    }
    approach r;
    // A failed measurement counts as no result, and the next piece of B is tried.
    if (closest_approach_of_pieces(A, a, B, b, wa, wb, tol, r) != 0 || r.kind <= 0) continue;
    if (!(r.tA > wa.lo - 1e-6 && r.tA < wa.hi + 1e-6 && r.tB > wb.lo - 1e-6 && r.tB < wb.hi + 1e-6))
      continue;
    auto *result = static_cast<piece_result *>(std::calloc(1, sizeof(piece_result)));
    if (!result) return -1;
    // The piece owns the result. A recorded value of -1 says that it has not been looked at for
    // writing yet.
    result->kind = r.kind, result->distance = r.distance, result->recorded = -1;
    result->tA = r.tA, result->tB = r.tB;
    std::memcpy(result->pointA, r.pointA, sizeof r.pointA);
    std::memcpy(result->pointB, r.pointB, sizeof r.pointB);
    a.result = result;
    return 0;
  }
  return 0;
}

int compare_curve_pieces(curve_pieces *A, curve_pieces *B, const window &wa, const window &wb,
                         double tol) {
  // A failure is remembered, but the remaining pieces are still compared.
  int status = 0;
  for (int i = 0; i < A->count; ++i)
    if (!A->pieces[i].result && compare_piece_with_curve(A, A->pieces[i], B, wa, wb, tol) != 0)
      status = -1;
  return status;
}

// ---- shared vertices -------------------------------------------------------------------

struct trim_outcome {
  int status = -1, code = 0;
  double tA = 0, tB = 0;
};

// End 0 is the start of the first piece, end 1 the end of the last; the tangent and the parameter
// follow the same rule.
const double *end_point(const curve_pieces *c, int end) {
  return end == 0 ? c->pieces[0].P0 : c->pieces[c->count - 1].P1;
}
const double *end_tangent(const curve_pieces *c, int end) {
  return end == 0 ? c->pieces[0].T0 : c->pieces[c->count - 1].T1;
}
double end_param(const curve_pieces *c, int end) {
  return end == 0 ? c->pieces[0].t0 : c->pieces[c->count - 1].t1;
}

// For ends that do not quite coincide: finds where the tangent lines cross and trims both curves
// to the feet of that point, if it lies within tol of both and the feet are inside both curves.
// Otherwise the code stays 0 and the caller's fixed trim applies.
void check_corner_tangent_lines(const curve_pieces *A, const curve_pieces *B, int endA, int endB,
                                double tol, trim_outcome &o) {
  const double *PA = end_point(A, endA), *TA = end_tangent(A, endA);
  const double *PB = end_point(B, endB), *TB = end_tangent(B, endB);
  double s = 0, t = 0, X[3];
  if (intersect_lines(PA, TA, PB, TB, &s, &t, X) != 1 || !(s > 0 && t > 0)) return;
  // A crossing less than half of tol from both ends is too close to matter.
  if (s * s * kmdVectorDot(TA, TA) < 0.25 * tol * tol &&
      t * t * kmdVectorDot(TB, TB) < 0.25 * tol * tol)
    return;
  double fa[3], fb[3], ua = 0, ub = 0, da = 0, db = 0;
  if (project_point_to_curve_record(A->curve, A->kind, X, 1e-4, fa, &ua, &da) != 0 ||
      project_point_to_curve_record(B->curve, B->kind, X, 1e-4, fb, &ub, &db) != 0) {
    o.status = -1;
    return;
  }
  const bool inA = ua > A->pieces[0].t0 && ua < A->pieces[A->count - 1].t1;
  const bool inB = ub > B->pieces[0].t0 && ub < B->pieces[B->count - 1].t1;
  if (inA && inB && da < tol && db < tol) o.code = 2, o.tA = ua, o.tB = ub;
}

// Uses the straight end segment of A: from a shared vertex on B, the distance to a straight B
// grows evenly along it, so the place where it passes tol follows from the distance at the
// segment's far end.
trim_outcome find_string_separation(const curve_pieces *A, const curve_pieces *B, int endA,
                                    double tol, const window &wb) {
  trim_outcome o;
  const curve_piece &c = A->pieces[endA == 0 ? 0 : A->count - 1];
  const double *Q = endA == 0 ? c.P1 : c.P0;
  projection p{};
  const double m = 0.001 * wb.length();
  // The foot may miss B's window by a thousandth of its length. A distance of zero is refused
  // because the next step divides by it.
  if (!project_onto(B, Q, tol, NAN, p) || !(p.u > wb.lo - m && p.u < wb.hi + m) || !(p.d > 0))
    return o;
  // Aims one percent past tol. With tol 0.01 and a far end 0.5 away the fraction is 0.0202, so a
  // segment from 0 to 1 is cut at 0.0202.
  const double f = 1.01 * tol / p.d;
  const double tA = endA == 0 ? c.t0 + f * (c.t1 - c.t0) : c.t1 - f * (c.t1 - c.t0);
  const double w = (tA - c.t0) / (c.t1 - c.t0);
  double X[3];
  for (int k = 0; k < 3; ++k) X[k] = c.P0[k] + w * (c.P1[k] - c.P0[k]);
  if (!project_onto(B, X, tol, NAN, p)) return o;
  o.status = 0, o.code = 2, o.tA = tA, o.tB = p.u;
  return o;
}

// A's point at t (a linear stand-in inside the piece when a pcurve fails).
bool point_at(const curve_pieces *A, const curve_piece &c, double t, double *X) {
  if (eval_point(A->curve, A->kind, t, X)) return true;
  if (A->kind != GCO_PCURVE) return false;
  const double w = (t - c.t0) / (c.t1 - c.t0);
  for (int k = 0; k < 3; ++k) X[k] = c.P0[k] + w * (c.P1[k] - c.P0[k]);
  return true;
}

// Finds where A leaves the tol neighbourhood of B, going inwards from the shared end: first by
// steps over the piece ends, then by halving. The trim is kept on the outer side, where the
// distance is no longer below tol.
trim_outcome find_curve_separation(const curve_pieces *A, const curve_pieces *B, int endA,
                                   double tol, const window &wb) {
  trim_outcome o;
  const double m = 0.001 * wb.length(), shared = end_param(A, endA);
  projection p{};
  if (!project_onto(B, end_point(A, endA), tol, NAN, p)) return o;
  o.code = 1;
  // The ends are already more than tol apart, so there is no stretch to cut away exactly.
  if (p.d > tol) return o.status = 0, o.tA = shared, o.tB = p.u, o;
  if (!project_onto(B, end_point(A, 1 - endA), tol, NAN, p) ||
      !(p.u > wb.lo - m && p.u < wb.hi + m))
    return o;
  bool outside = p.d >= tol;
  // f is a parameter beyond tol and g one within it; the halving below narrows the range between
  // them.
  double f = end_param(A, 1 - endA), g = shared;
  if (outside) o.tA = f, o.tB = p.u;
  // The inner piece ends, in order from the shared end. A curve of one piece has none, so four
  // points inside it stand in.
  std::vector<std::pair<double, const curve_piece *>> walk;
  if (A->count >= 2) {
    if (endA == 0)
      for (int i = 0; i + 1 < A->count; ++i) walk.push_back({A->pieces[i].t1, &A->pieces[i]});
    else
      for (int i = A->count - 1; i >= 1; --i) walk.push_back({A->pieces[i].t0, &A->pieces[i]});
  } else {
    const curve_piece &c = A->pieces[0];
    for (double frac : {0.2, 0.4, 0.6, 0.8})
      walk.push_back({endA == 0 ? c.t0 + frac * (c.t1 - c.t0) : c.t1 - frac * (c.t1 - c.t0), &c});
  }
  for (const auto &[t, c] : walk) {
    double X[3];
    if (!point_at(A, *c, t, X) || !project_onto(B, X, tol, NAN, p)) continue;
    if (p.d <= tol) {
      g = t;
      continue;
    }
    f = t, o.tA = t, o.tB = p.u, outside = true;
    break;
  }
  // No tested point lies outside tol: the curves run together along their length, and the pair is
  // skipped rather than reported as narrow.
  if (!outside) return o.status = 0, o.code = 3, o;
  // Five halvings leave a thirty-second of the range: a piece of parameter length 1 is settled to
  // about 0.031.
  for (int step = 0; step < 5; ++step) {
    double mid = 0.5 * (f + g), X[3];
    bool ok = false;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
      ok = eval_point(A->curve, A->kind, mid, X) && project_onto(B, X, tol, NAN, p);
      // A point that cannot be evaluated or projected is replaced by one nearer to the side within
      // tol, up to five times.
      if (!ok) mid = 0.5 * (mid + g);
    }
    if (!ok) break;
    if (p.d < tol)
      g = mid;
    else
      f = mid, o.tA = mid, o.tB = p.u;
  }
  o.status = 0, o.code = 2;
  return o;
}

// The first piece end, walking inwards from the shared end, that lies farther
// than tol from the other curve.
bool walk_piece_ends(const curve_pieces *A, const curve_pieces *B, int endA, double tol, double *tA,
                     double *tB) {
  const int n = A->count;
  for (int k = 0; k < n; ++k) {
    // From the far end the walk starts at the last inner joint: four pieces are tested at the ends
    // of pieces 2, 1 and 0. A single piece has no inner joint, and the walk finds nothing.
    const int i = endA == 0 ? k : n - 2 - k;
    if (i < 0) break;
    projection p{};
    if (project_point_to_curve_record(B->curve, B->kind, A->pieces[i].P1, 1e-5 * tol, p.foot, &p.u,
                                      &p.d) == 0 &&
        p.d > tol)
      return *tA = A->pieces[i].t1, *tB = p.u, true;
  }
  return false;
}

// Chooses how much of both curves to leave out at a common vertex, where they are near each other
// by nature. The methods go from exact to rough, and the first to succeed decides.
trim_outcome trim_at_shared_vertex(const curve_pieces *A, const curve_pieces *B, int endA, int endB,
                                   double tol, const window &wa, const window &wb) {
  trim_outcome o;
  // Tangents follow the parameter, so a start meeting an end has one of them pointing the other
  // way; the sign makes them comparable.
  const double s = endA == endB ? 1 : -1;
  const double *PA = end_point(A, endA), *TA = end_tangent(A, endA);
  const double *PB = end_point(B, endB), *TB = end_tangent(B, endB);
  // The curves leave the vertex at a right angle or wider and part at once, so just a mismatch
  // between their ends needs a closer look.
  if (s * kmdVectorDot(TA, TB) <= 0) {
    const double ab[3] = {PB[0] - PA[0], PB[1] - PA[1], PB[2] - PA[2]};
    o.status = 0;
    if (s * kmdVectorDot(ab, TA) > 1e-6 && -s * kmdVectorDot(ab, TB) > 1e-6)
      check_corner_tangent_lines(A, B, endA, endB, tol, o);
    return o;
  }
  if (A->kind == GCO_STRING && B->kind == GCO_STRING) {
    o = find_string_separation(A, B, endA, tol, wb);
    if (o.status == 0) return o;
    o = find_string_separation(B, A, endB, tol, wa);
    // The roles of A and B were exchanged for this call, so the parameters are changed back.
    if (o.status == 0) return std::swap(o.tA, o.tB), o;
  }
  o = find_curve_separation(A, B, endA, tol, wb);
  if (o.status == 0) return o;
  const int cA = o.code;
  trim_outcome b = find_curve_separation(B, A, endB, tol, wa);
  if (b.status == 0) return std::swap(b.tA, b.tB), b;
  o = trim_outcome{};
  // Last resort: the first piece end beyond tol, tried just for a curve whose shared end projected
  // onto the other.
  if (cA == 1 && walk_piece_ends(A, B, endA, tol, &o.tA, &o.tB))
    o.status = 0, o.code = 2;
  else if (b.code == 1 && walk_piece_ends(B, A, endB, tol, &o.tB, &o.tA))
    o.status = 0, o.code = 2;
  return o;
}

// ---- recording --------------------------------------------------------------------------

struct shared_flags {
  bool a_start = false, b_start = false, a_end = false, b_end = false;
};

int record_one(gco_data *slots, int face, int idA, int idB, const piece_result &r, double tol) {
  int row = -1;
  if (r.kind == 1) {
    // One crossing per place is enough: an earlier one within tol of this point stands for it,
    // whichever edges it names. The position starts at the third value.
    while (find_next_attribute(slots, face, kCrossKey, &row) == 0) {
      double v[5];
      int n = 5;
      if (get_attribute_doubles(slots, face, row, &n, v) == 0 && n == 5 &&
          heal::distance3(v + 2, r.pointA) < tol)
        return 0;
    }
    const double v[5] = {double(idA), double(idB), r.pointA[0], r.pointA[1], r.pointA[2]};
    return set_double_array_attribute(slots, face, kCrossKey, "FACE_SELF_INTERSECT", 5, v);
  }
  bool found = false;
  int status = 0;
  // A pair of curves has one width attribute, whichever way round its ids stand, and it keeps the
  // smallest distance found.
  while (find_next_attribute(slots, face, kNarrowKey, &row) == 0) {
    double v[9];
    int n = 9;
    if (get_attribute_doubles(slots, face, row, &n, v) != 0 || n != 9) continue;
    const int a = static_cast<int>(v[0]), b = static_cast<int>(v[1]);
    if (!((a == idA && b == idB) || (a == idB && b == idA))) continue;
    found = true;
    if (v[2] > r.distance) {
      v[2] = r.distance;
      std::memcpy(v + 3, r.pointA, 3 * sizeof(double));
      std::memcpy(v + 6, r.pointB, 3 * sizeof(double));
      status = set_double_attribute_values(slots, face, row, 9, v);
    }
  }
  if (found) return status;
  const double v[9] = {double(idA), double(idB), r.distance,  r.pointA[0], r.pointA[1],
                       r.pointA[2], r.pointB[0], r.pointB[1], r.pointB[2]};
  return set_double_array_attribute(slots, face, kNarrowKey, "FACE_MIN_WIDTH", 9, v);
}

// Goes down into refined pieces, where the comparison leaves its results, and writes those not
// handled yet.
int record_face_width_results(curve_pieces *A, const shared_flags &sh, const window &wa,
                              const window &wb, gco_data *slots, int face, int idA, int idB,
                              double tol) {
  int status = 0;
  for (int i = 0; i < A->count; ++i) {
    curve_piece &c = A->pieces[i];
    if (!c.result) {
      if (c.refined)
        status = record_face_width_results(c.refined, sh, wa, wb, slots, face, idA, idB, tol);
      continue;
    }
    piece_result &r = *c.result;
    if (r.recorded != -1) continue;
    // Marked before the tests below, so a result turned down here is not considered again for a
    // later pair.
    r.recorded = idB;
    // Within two percent of the window from a shared end a place is put down to the corner. For a
    // window from 0 to 10 starting at a shared vertex, a place at 0.15 is dropped and one at 0.25
    // stays.
    const double la = 0.02 * wa.length(), lb = 0.02 * wb.length();
    if ((sh.a_start && std::fabs(r.tA - wa.lo) < la) ||
        (sh.a_end && std::fabs(r.tA - wa.hi) < la) ||
        (sh.b_start && std::fabs(r.tB - wb.lo) < lb) || (sh.b_end && std::fabs(r.tB - wb.hi) < lb))
      r.kind = 3;
    if (r.kind == 1 || r.kind == 2) status = record_one(slots, face, idA, idB, r, tol);
  }
  return status;
}

// The curve's window: its pieces' range, the ends moved to where the edge's
// vertices project.
window edge_window(gco_block *block, const gco_edge *e, const curve_pieces *c) {
  // An end whose vertex is absent or does not project keeps the value from the pieces.
  window w{c->pieces[0].t0, c->pieces[c->count - 1].t1};
  double foot[3], t = 0, d = 0;
  const gco_vertex *a = heal::vertex_of(block, e->vertices[0]);
  const gco_vertex *b = heal::vertex_of(block, e->vertices[1]);
  if (a && project_point_to_curve(block->slots, e->curve, a->xyz, foot, &t, &d) == 0) w.lo = t;
  if (b && project_point_to_curve(block->slots, e->curve, b->xyz, foot, &t, &d) == 0) w.hi = t;
  return w;
}

// A box that holds every piece box the comparison can meet: a piece not
// refined yet counts with its own box and with the box its refinement would
// give it, so that no later refinement can reach beyond.
void curve_box(curve_pieces *c, double lo[3], double hi[3]) {
  for (int k = 0; k < 3; ++k) lo[k] = 1e300, hi[k] = -1e300;
  auto add = [&](const curve_piece &p) {
    for (int k = 0; k < 3; ++k)
      lo[k] = std::min(lo[k], p.box_min[k]), hi[k] = std::max(hi[k], p.box_max[k]);
  };
  for (int i = 0; i < c->count; ++i) {
    add(c->pieces[i]);
    if (c->pieces[i].refined || c->pieces[i].level != 1) continue;
    // A copy is refined and its parts freed again, so the record is unchanged and holds
    // refinements just for pieces that a comparison reaches.
    curve_piece trial = c->pieces[i];
    if (refine_curve_piece(c, trial) == 0) add(trial);
    free_curve_pieces(trial.refined);
  }
}

// One shared vertex of the pair: its trim outcome applied to the windows.
// False when the pair is to be skipped.
bool apply_shared_vertex(const curve_pieces *A, const curve_pieces *B, int endA, int endB,
                         double tol, double dA, double dB, window &wa, window &wb) {
  // An exact trim moves the window's end to the place where the curves part; otherwise a fixed
  // length is cut off. The second shared vertex of a pair sees the windows already trimmed at the
  // first.
  const trim_outcome o = trim_at_shared_vertex(A, B, endA, endB, tol, wa, wb);
  if (o.status == 0 && o.code == 3) return false;
  const bool exact = o.status == 0 && o.code == 2;
  (endA == 0 ? wa.lo : wa.hi) = exact ? o.tA : (endA == 0 ? wa.lo + dA : wa.hi - dA);
  (endB == 0 ? wb.lo : wb.hi) = exact ? o.tB : (endB == 0 ? wb.lo + dB : wb.hi - dB);
  return true;
}

// The pairs i < j of uses whose curve boxes come within tol of each other,
// in the order i, then j: a pair farther apart has no place to report and
// nothing of its analysis would change anything. A sweep over the boxes
// sorted by their low x finds them without testing every pair.
std::vector<std::pair<int, int>> candidate_pairs(const std::vector<std::array<double, 6>> &boxes,
                                                 double tol) {
  const int m = static_cast<int>(boxes.size());
  std::vector<int> order(m);
  for (int i = 0; i < m; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return boxes[a][0] < boxes[b][0]; });
  std::vector<std::pair<int, int>> pairs;
  for (int x = 0; x < m; ++x)
    for (int y = x + 1; y < m && boxes[order[y]][0] <= boxes[order[x]][3] + tol; ++y) {
      const auto &a = boxes[order[x]], &b = boxes[order[y]];
      if (a[1] > b[4] + tol || b[1] > a[4] + tol || a[2] > b[5] + tol || b[2] > a[5] + tol)
        continue;
      pairs.push_back(std::minmax(order[x], order[y]));
    }
  // The order matters: a piece keeps its first result through later pairs, so another order could
  // report other places.
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

} // namespace

// records holds one built record for each positive entry of the face, in the order of the entries;
// uses leads from a record back to its entry.
int analyse_face_edge_pairs(gco_block *block, int face, curve_pieces **records, double tol) {
  const gco_face *f = heal::face_of(block, face);
  if (!f) return -1;
  const int n = gco_face_entry_count(f);
  if (n < 2) return 0;
  std::vector<int> uses;
  for (int k = 0; k < n; ++k)
    if (f->edgeptr[k] > 0) uses.push_back(k);
  const int m = static_cast<int>(uses.size());
  std::vector<window> windows(m);
  std::vector<std::array<double, 6>> boxes(m);
  for (int i = 0; i < m; ++i) {
    windows[i] = edge_window(block, heal::edge_of(block, f->edgeptr[uses[i]]), records[i]);
    curve_box(records[i], boxes[i].data(), boxes[i].data() + 3);
  }
  int status = 0;
  for (const auto &[i, j] : candidate_pairs(boxes, tol)) {
    const gco_edge *ea = heal::edge_of(block, f->edgeptr[uses[i]]);
    const gco_edge *eb = heal::edge_of(block, f->edgeptr[uses[j]]);
    window wa = windows[i], wb = windows[j];
    // Five percent of the untrimmed windows, so a trim at one end does not change the fixed cut at
    // the other.
    const double dA = 0.05 * wa.length(), dB = 0.05 * wb.length();
    shared_flags sh;
    bool skip = false;
    for (int endA = 0; endA < 2 && !skip && wb.lo <= wb.hi; ++endA) {
      const int v = ea->vertices[endA];
      // The same end of B is tried first. For edges with vertices 5, 7 and 7, 9, A's end 0 finds
      // no match, and its end 1 matches B's end 0.
      const int endB = v == eb->vertices[endA] ? endA : v == eb->vertices[1 - endA] ? 1 - endA : -1;
      if (endB < 0) continue;
      (endA == 0 ? sh.a_start : sh.a_end) = true;
      (endB == 0 ? sh.b_start : sh.b_end) = true;
      skip = !apply_shared_vertex(records[i], records[j], endA, endB, tol, dA, dB, wa, wb);
    }
    // Trimming from both ends has used up B's window, so nothing is left to compare.
    if (skip || wb.lo > wb.hi) continue;
    compare_curve_pieces(records[i], records[j], wa, wb, tol);
    status = record_face_width_results(records[i], sh, wa, wb, block->slots, face, ea->curve,
                                       eb->curve, tol);
  }
  return status;
}

int analyse_face_widths(gco_block *block, int face, double tol) {
  const gco_face *f = heal::face_of(block, face);
  if (!f) return -1;
  // Attributes of an earlier run go first, even if this run then fails; otherwise old places would
  // mix with the new ones.
  delete_attributes_by_key(block->slots, face, kCrossKey);
  delete_attributes_by_key(block->slots, face, kNarrowKey);
  std::vector<curve_pieces *> records;
  int result = 0;
  for (int k = 0; k < gco_face_entry_count(f) && result == 0; ++k) {
    const gco_edge *e = f->edgeptr[k] > 0 ? heal::edge_of(block, f->edgeptr[k]) : nullptr;
    // Entries that are not positive name no edge and get no record, which keeps the records in
    // step with the list that analyse_face_edge_pairs makes.
    if (f->edgeptr[k] <= 0) continue;
    const int kind = e ? live_entity_type(block, e->curve) : -1;
    curve_pieces *r = nullptr;
    // One edge without a usable curve ends the analysis before any pair is compared. The null
    // record pushed for it does no harm when the records are freed.
    if (kind < 0 || build_curve_pieces(block->slots[e->curve].body, kind, &r) != 0) result = -1;
    records.push_back(r);
  }
  if (result == 0) analyse_face_edge_pairs(block, face, records.data(), tol);
  for (curve_pieces *r : records) free_curve_pieces(r);
  return result;
}
