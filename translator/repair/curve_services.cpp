// Curve entity services of the repair passes: closest points with a
// tolerance, where an edge runs on its curve, trimming, splitting, joining
// and restarting curve entities, the closest point on one pcurve span, and
// the iterative curve-curve intersections.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kmd.h"
#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Finds, cuts and intersects curves of three kinds (conic, string, pcurve), held either in entity
// slots or as bare bodies with a type code. The slot functions check the slot, then change its
// body in place; pcurve trimming may swap the record, so the pointer is stored back afterwards.
// Restarting a closed pcurve builds on joining, which works on copies and hands the caller a new
// curve. The intersections refine the caller's starting point: each round projects it onto a
// curve, takes the tangent there and crosses that with the other side. Results are mostly 0 or -1,
// with outputs written through pointers.
constexpr double two_pi = 8.0 * 0.78539816339744830962;

// The curve body of a live conic, string or pcurve slot, or null.
void *curve_body(gco_data *slots, int id, int *type) {
  // A negative status marks a slot that is not live. The id has no upper check here, so the caller
  // must keep it within the slot array.
  if (!slots || id < 0 || slots[id].status < 0 || !slots[id].header || !slots[id].body)
    return nullptr;
  *type = slots[id].header->type;
  return *type == GCO_CONIC || *type == GCO_STRING || *type == GCO_PCURVE ? slots[id].body
                                                                          : nullptr;
}

// A range that ended before it began is carried over the seam of a closed
// curve whose own range is (c0, c1).
void wrap_range(double c0, double c1, double period, double *start, double *end) {
  // The start decides which end moves. In its last tenth of the period it goes back a turn,
  // otherwise the end goes forward. On (0, 1) with period 1, 0.7 to 0.2 becomes 0.7 to 1.2, while
  // 0.95 to 0.3 becomes -0.05 to 0.3.
  if ((*start - c0) * (c1 - 0.1 * period - *start) >= 0)
    *end += period;
  else if (c0 > *start)
    *end += period;
  else
    *start -= period;
}

// The pcurve's trim state, cleared for the life of the guard and put back
// on every path.
struct trim_guard {
  gco_pcurve *pc = nullptr;
  short flag = 0;
  double extents[2] = {0, 0};
  // A null pcurve is allowed and makes the guard do nothing, so callers can declare one whatever
  // the curve type is.
  explicit trim_guard(gco_pcurve *p) : pc(p) {
    if (!pc) return;
    flag = pc->trim_flag;
    extents[0] = pc->extents[0], extents[1] = pc->extents[1];
    pc->trim_flag = 0;
  }
  // Both the flag and the extents are written back, so a change made to either during the guard's
  // life is lost.
  ~trim_guard() {
    if (!pc) return;
    pc->trim_flag = flag;
    pc->extents[0] = extents[0], pc->extents[1] = extents[1];
  }
};

} // namespace

void copy_point3(const double *source, double *destination) {
  for (int c = 0; c < 3; ++c) destination[c] = source[c];
}

// Folds every nonzero result of the projection into -1, the same answer a bad slot gets.
int project_point_to_curve_tol(gco_data *slots, int curve, const double point[3], double tolerance,
                               double closest[3], double *param, double *distance) {
  int type = 0;
  void *body = curve_body(slots, curve, &type);
  if (!body) return -1;
  return project_point_to_curve_record(body, type, point, tolerance, closest, param, distance) == 0
             ? 0
             : -1;
}

// Starts from the curve's extents with any pcurve trim switched off, replaces each end by the
// parameter of its vertex's projection, then carries a range that crosses a seam over it, so that
// the end follows the start on a closed curve.
int get_edge_param_range(gco_data *slots, int edge_id, double *start, double *end) {
  if (!slots || edge_id < 0 || slots[edge_id].status < 0 || !slots[edge_id].header ||
      slots[edge_id].header->type != GCO_EDGE || !slots[edge_id].body)
    return -1;
  const gco_edge *edge = static_cast<const gco_edge *>(slots[edge_id].body);
  int type = 0;
  void *body = curve_body(slots, edge->curve, &type);
  if (!body) return -1;
  trim_guard guard(type == GCO_PCURVE ? static_cast<gco_pcurve *>(body) : nullptr);
  if (get_curve_extents(slots, edge->curve, start, end) != 0) return -1;
  // Taken before the vertices overwrite start and end: this is the length of the whole curve,
  // which serves as the period if the curve proves closed.
  double period = *end - *start;
  const int ends[2] = {edge->vertices[0], edge->vertices[1]};
  for (int k = 0; k < 2; ++k) {
    const int v = ends[k];
    // Vertex ids begin at 1. An end without a usable vertex, or whose projection fails, keeps the
    // curve's own extent.
    if (v < 1 || slots[v].status < 0 || !slots[v].header || slots[v].header->type != GCO_VERTEX ||
        !slots[v].body)
      continue;
    double foot[3], t, d;
    if (project_point_to_curve_record(body, type,
                                      static_cast<const gco_vertex *>(slots[v].body)->xyz, 1e-6,
                                      foot, &t, &d) == 0)
      (k == 0 ? *start : *end) = t;
  }
  int closed = 0;
  double range[2];
  // One vertex at both ends projects to one parameter, which on a closed curve means a full turn
  // and not an empty range. Two absent vertices can share an id as well, but they leave the whole
  // period between the ends, so the length test keeps them out.
  if (ends[0] == ends[1] && std::fabs(*start - *end) < 0.01 * period) {
    if (check_curve_closed(&slots[edge->curve], &closed, range) == 0 && closed)
      *end = *start + period;
    return 0;
  }
  // The small margin also sends ends that coincide through the seam handling, not just reversed
  // ones.
  if (*end < *start + 1e-9) {
    if (check_curve_closed(&slots[edge->curve], &closed, range) == 0 && closed) {
      wrap_range(range[0], range[1], period, start, end);
      return 0;
    }
  }
  // An arc need not be closed itself, yet its angles still repeat every full turn. With own angles
  // 5 to 7.5, feet at 6 and 0.5 become 6 to about 6.783.
  if (*end < *start + 1e-9 && type == GCO_CONIC) {
    const gco_conic *c = static_cast<const gco_conic *>(body);
    if (c->type == 'a' || c->type == 'e')
      wrap_range(c->start_angle, c->end_angle, two_pi, start, end);
  }
  // An open curve whose end vertex projects before its start also gets 0, with the two values left
  // in that order.
  return 0;
}

// What the range means depends on the kind: angles for a conic, extents that the record is cut to
// for a pcurve, and evaluation parameters for a string, which must be a single segment of two
// points.
int set_curve_trim_range(gco_data *slots, int curve, double start, double end) {
  int type = 0;
  void *body = curve_body(slots, curve, &type);
  if (!body) return -1;
  if (type == GCO_CONIC) {
    gco_conic *c = static_cast<gco_conic *>(body);
    c->start_angle = start, c->end_angle = end;
    return 0;
  }
  if (type == GCO_PCURVE) {
    gco_pcurve *pc = static_cast<gco_pcurve *>(body);
    pc->trim_flag = 1, pc->extents[0] = start, pc->extents[1] = end;
    const int r = trim_pcurve(&pc);
    // Stored before the result is looked at, since the slot must not keep a pointer to a record
    // that trimming replaced.
    slots[curve].body = pc;
    return r;
  }
  gco_string *s = static_cast<gco_string *>(body);
  if (s->nsegs != 1 || !s->segments || s->segments[0].npoints != 2) return -1;
  double params[2] = {start, end}, out[6];
  // Both new points are computed into a separate buffer first, because the evaluation reads the
  // very points that the loop below overwrites.
  if (eval_string_points(s, 2, params, 1, out) != 0) return -1;
  for (int c = 0; c < 6; ++c) s->segments[0].points[c] = out[c];
  return 0;
}

// ---- splitting, joining and restarting -------------------------------------------

namespace {

double dist2(const double *a, const double *b) {
  double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return kmdVectorDot(d, d);
}

// A one-section string of two points, the only kind a split can cut.
bool is_two_point_string(const gco_string *s) {
  return s && s->nsegs == 1 && s->segments && s->segments[0].npoints == 2 && s->segments[0].points;
}

// The new slot takes a copy of the curve's records and status word; its
// parent link stays as the caller left it. What a deleted entity left in the
// slot (its header at least) is released first. False when the body cannot
// be copied.
bool copy_curve_slot(gco_data *slots, int curve, int new_id) {
  // Copied before anything in the new slot is released, so a failed copy leaves that slot as it
  // was.
  void *body = copy_body(slots, curve, -1);
  if (!body) return false;
  gco_data &to = slots[new_id];
  free_entity_body(slots, new_id);
  std::free(to.header);
  to.header = nullptr;
  if (to.relations) free_relations(&to.relations);
  if (to.attributes) free_attributes(&to.attributes);
  copy_slot_records(slots, curve, slots[new_id]);
  slots[new_id].body = body;
  slots[new_id].status = slots[curve].status;
  return true;
}

// Trims the slot's pcurve to [start, end] and stores the record trimming
// left (it may be a new one).
int trim_slot_pcurve(gco_data *slots, int id, double start, double end) {
  gco_pcurve *pc = static_cast<gco_pcurve *>(slots[id].body);
  pc->trim_flag = 1, pc->extents[0] = start, pc->extents[1] = end;
  const int r = trim_pcurve(&pc);
  slots[id].body = pc;
  return r;
}

// Point and first derivative of a curve body at a native parameter.
int eval_body_derivs(void *body, int type, double t, double out[6]) {
  // Fills out with the point in the first three values and the derivative in the last three;
  // callers read the tangent at offset 3.
  switch (type) {
    case GCO_CONIC:
      return eval_conic_derivs(static_cast<const gco_conic *>(body), 1, &t, 0, out);
    case GCO_STRING:
      return eval_string_derivs(static_cast<const gco_string *>(body), 1, &t, 0, out);
    case GCO_PCURVE:
      return eval_nurbs_pcurve_derivs(static_cast<gco_pcurve *>(body), 1, &t, 0, out);
    default:
      return -1;
  }
}

} // namespace

// The old slot keeps the part up to the value and the new slot takes the part after it. The value
// is not checked against the arc's range.
int split_conic_entity(gco_data *slots, int curve, int new_id, double value) {
  if (!copy_curve_slot(slots, curve, new_id)) return -1;
  static_cast<gco_conic *>(slots[curve].body)->end_angle = value;
  static_cast<gco_conic *>(slots[new_id].body)->start_angle = value;
  return 0;
}

// Here the value is a fraction of the segment's length. For a segment from x = 0 to x = 10 and a
// value of 0.3, the old slot keeps 0 to 3 and the new one gets 3 to 10.
int split_string_entity(gco_data *slots, int curve, int new_id, double value) {
  if (!is_two_point_string(static_cast<const gco_string *>(slots[curve].body))) return -1;
  if (!copy_curve_slot(slots, curve, new_id)) return -1;
  double *own = static_cast<gco_string *>(slots[curve].body)->segments[0].points;
  double *copy = static_cast<gco_string *>(slots[new_id].body)->segments[0].points;
  // The copy must exist by now: this overwrites the original end point, which from here on only
  // the copy holds.
  for (int c = 0; c < 3; ++c) own[3 + c] = (1 - value) * own[c] + value * own[3 + c];
  copy_point3(own + 3, copy);
  return 0;
}

int split_pcurve_entity(gco_data *slots, int curve, int new_id, double value) {
  double start, end;
  // Read before the first trim, which replaces the extents; the second piece still needs the
  // original end.
  get_pcurve_extents(static_cast<const gco_pcurve *>(slots[curve].body), &start, &end);
  if (!copy_curve_slot(slots, curve, new_id)) return -1;
  const int first = trim_slot_pcurve(slots, curve, start, value);
  // Runs even if the first trim failed. By then both slots have changed, so -1 does not mean that
  // the curve is untouched.
  const int second = trim_slot_pcurve(slots, new_id, value, end);
  return first == 0 && second == 0 ? 0 : -1;
}

int split_curve_entity(gco_data *slots, int curve, int new_id, double value) {
  int type = 0;
  // Splitting into the same slot is refused, because the copy would release the curve it comes
  // from. The new id has no upper check.
  if (!curve_body(slots, curve, &type) || new_id < 0 || new_id == curve) return -1;
  switch (type) {
    case GCO_CONIC:
      return split_conic_entity(slots, curve, new_id, value);
    case GCO_STRING:
      return split_string_entity(slots, curve, new_id, value);
    default:
      return split_pcurve_entity(slots, curve, new_id, value);
  }
}

// Appends the second curve to the first when their degrees agree and the end of one meets the
// start of the other within 1e-4 in each coordinate and in weight. The inputs stay unchanged and
// may be the same curve. The caller owns the result.
int join_pcurves(gco_pcurve *first, gco_pcurve *second, gco_pcurve **joined) {
  if (!first || !second || !joined || first->degree != second->degree) return -1;
  *joined = nullptr;
  gco_pcurve *a = copy_pcurve(&first), *b = copy_pcurve(&second);
  int result = -1;
  // Trimming the copies first makes their first and last control points and knots those of the
  // part in use, which the end comparison and the knot shift rely on.
  if (a && b && trim_pcurve(&a) == 0 && trim_pcurve(&b) == 0 && a->npoints > 0 && b->npoints > 0 &&
      a->points && b->points && a->knots && b->knots) {
    // The meeting point is stored once, hence one point fewer than the sum.
    const int p = a->degree, na = a->npoints, nb = b->npoints, n = na + nb - 1;
    const double *last = a->points + 4 * (na - 1), *head = b->points;
    // A polynomial curve's weights are 1 whatever its records hold.
    auto weight = [](const gco_pcurve *pc, int i) {
      return pc->rational ? pc->points[4 * i + 3] : 1.0;
    };
    bool meet = std::fabs(weight(a, na - 1) - weight(b, 0)) <= 1e-4;
    for (int c = 0; c < 3; ++c)
      meet = meet && std::fabs(last[c] + a->origin[c] - head[c] - b->origin[c]) <= 1e-4;
    if (meet) {
      // A curve of n points and degree p carries n + p - 1 knots here, so a cubic of four points
      // has six.
      std::vector<double> points(a->points, a->points + 4 * na),
          knots(a->knots, a->knots + na + p - 1);
      for (int i = 0; i < na; ++i) points[4 * i + 3] = weight(a, i);
      // Starts at 1 to drop the shared point. The rest is re-expressed relative to the first
      // curve's origin, the only one the result keeps.
      for (int i = 1; i < nb; ++i) {
        for (int c = 0; c < 3; ++c)
          points.push_back(b->points[4 * i + c] + b->origin[c] - a->origin[c]);
        points.push_back(weight(b, i));
      }
      const double shift = a->knots[na + p - 2] - b->knots[0];
      // Skips the second curve's first p knots, which the first curve's end already supplies. Two
      // cubics with knots 0 0 0 1 1 1 give 0 0 0 1 1 1 2 2 2: nine knots for seven points.
      for (int i = p; i < nb + p - 1; ++i) knots.push_back(b->knots[i] + shift);
      const double extents[2] = {knots.front(), knots.back()};
      *joined = create_pcurve(702, p, n, points.data(), knots.data(), a->origin, 0, extents, 0,
                              a->rational || b->rational, 0, a->iges_type, a->planar);
      result = *joined ? 0 : -1;
    }
  }
  free_pcurve(&a);
  free_pcurve(&b);
  return result;
}

// Moves the seam of a closed pcurve to the point's foot by joining the curve to itself and cutting
// out one period. With range 0 to 1 and the foot at 0.3, the piece from 0.3 to 1.3 of the doubled
// curve is kept.
int restart_closed_pcurve(gco_pcurve *pcurve, const double point[3], gco_pcurve **restarted) {
  if (!pcurve || !restarted) return -1;
  *restarted = nullptr;
  int closed = 0;
  double s, e, foot[3], t, d;
  check_pcurve_closed(pcurve, &closed, &s, &e);
  if (!closed || project_point_to_pcurve(pcurve, point, 1e-5, foot, &t, &d) != 0) return -1;
  gco_pcurve *twice = nullptr;
  if (join_pcurves(pcurve, pcurve, &twice) != 0) return -1;
  // The joined curve's first period is the pcurve's range, wherever its
  // knots now begin.
  const double from = twice->knots[0] + (t - s);
  twice->trim_flag = 1, twice->extents[0] = from, twice->extents[1] = from + (e - s);
  // A failed trim leaves *restarted null while the result is still 0, so callers need to look at
  // the pointer as well.
  if (trim_pcurve(&twice) != 0)
    free_pcurve(&twice);
  else
    *restarted = twice;
  return 0;
}

// ---- closest point on one span ---------------------------------------------------

namespace {

// One end or trial of a span: its parameter, (P - C) . T over |T|^2 and the
// quantities the false position needs.
struct span_end {
  // A positive f means the closest point lies ahead in the parameter, a negative one behind.
  // Dividing by q, which must be positive, turns it into a parameter step.
  double t, f, q;
  double b() const { return f / q; }
};

double false_position(const span_end &a, const span_end &b) {
  // The zero of the straight line through both steps. Steps 0.3 at t = 0 and -0.1 at t = 1 give
  // 0.75. Ends of opposite sign keep the divisor from vanishing.
  return a.t + (b.t - a.t) * a.b() / (a.b() - b.b());
}

} // namespace

// The distance is input too: it holds the best found so far, and x, param and distance change only
// when this span does no worse. Finding nothing better is still 0. Span k runs from sample k - 1
// to sample k.
int project_point_to_pcurve_span(gco_pcurve *pcurve, const double point[3], int k, double x[3],
                                 double *param, double *distance) {
  if (!pcurve || !point || !x || !param || !distance) return -1;
  if (!pcurve->spans && build_pcurve_spans(pcurve) != 0) return -1;
  const gco_pcurve_spans *sp = pcurve->spans;
  if (k < 1 || k >= sp->nsamples) return -1;
  auto boundary = [&](int i) {
    const double *c = sp->sample_derivs + 6 * i, *tan = c + 3;
    const double v[3] = {point[0] - c[0], point[1] - c[1], point[2] - c[2]};
    return span_end{sp->samples[i], kmdVectorDot(v, tan), kmdVectorDot(tan, tan)};
  };
  span_end lo = boundary(k - 1), hi = boundary(k);
  // A span with a vanishing derivative at an end gives no better point.
  if (!(lo.q > 0) || !(hi.q > 0)) return 0;
  double cd[6];
  auto evaluate = [&](double t, span_end *at) {
    if (eval_nurbs_pcurve_derivs(pcurve, 1, &t, 0, cd) != 0) return false;
    const double v[3] = {point[0] - cd[0], point[1] - cd[1], point[2] - cd[2]};
    *at = span_end{t, kmdVectorDot(v, cd + 3), kmdVectorDot(cd + 3, cd + 3)};
    return true;
  };
  // Squared speeds that differ more than tenfold make the step values poor for interpolation. The
  // high end is then drawn in slightly if the sign there stays negative, and a bracketed search
  // starts from the middle.
  const bool uneven = lo.q > 10 * hi.q || hi.q > 10 * lo.q;
  if (uneven) {
    span_end near{};
    if (!evaluate(hi.t - 0.001 * (hi.t - lo.t), &near)) return -1;
    if (near.f < 0 && near.q > 0) hi = near;
  }
  // With no sign change, the first trial is a step from one end: the low end if the foot lies
  // ahead of the high one, the high end if it lies behind the low one.
  double t = hi.f >= 0   ? lo.t + lo.b()
             : lo.f <= 0 ? hi.t + hi.b()
             : uneven    ? 0.5 * (lo.t + hi.t)
                         : false_position(lo, hi);
  double d2 = 0, found = t;
  for (int i = 0, n = 4; i < n; ++i) {
    span_end at{};
    if (!evaluate(t, &at)) return -1;
    // Keeps the parameter that belongs to cd; t moves on below to a trial that may never be
    // evaluated.
    found = t;
    d2 = dist2(point, cd);
    // A trial within a tenth of the best distance so far is nearly there, so only one more follows
    // it instead of the full four.
    if (i < 2 && d2 < 0.01 * *distance * *distance) n = i + 2;
    if (!(at.q > 0)) break;
    // The ends bracket the foot: the trial replaces the end whose sign it shares, which keeps the
    // bracket.
    if (lo.f * hi.f < 0) {
      (lo.f * at.f < 0 ? hi : lo) = at;
      t = false_position(lo, hi);
    } else if (lo.f > 0) {
      if (at.f < 0)
        hi = at, t = false_position(lo, hi);
      else
        t += at.b();
    } else if (at.f > 0) {
      lo = at;
    } else {
      t += at.b();
    }
  }
  if (d2 > *distance * *distance) return 0;
  copy_point3(cd, x);
  *distance = std::sqrt(d2);
  *param = found;
  return 0;
}

// ---- iterative intersections -----------------------------------------------------

int intersect_curve_with_line_dir(void *curve, int type, const double line_point[3],
                                  const double line_dir[3], double point[3], double tolerance,
                                  double *param) {
  if (!curve || !line_point || !line_dir || !point || !param) return -1;
  const double dd = kmdVectorDot(line_dir, line_dir);
  if (!(dd > 0)) return -1;
  // The point is both starting guess and result. Each round moves it to where the curve's tangent
  // at its foot crosses the line, and ten rounds without agreement fail, with the point already
  // moved.
  for (int it = 0; it < 10; ++it) {
    double foot[3], t, d, cd[6];
    if (project_point_to_curve_record(curve, type, point, 0.1 * tolerance, foot, &t, &d) != 0 ||
        eval_body_derivs(curve, type, t, cd) != 0)
      return -1;
    double d2 = 0;
    // Only the caller's guess can be off the line, as later points are crossings with it. Without
    // this term a guess on the curve but away from the line would be accepted at once.
    if (it == 0) {
      const double v[3] = {point[0] - line_point[0], point[1] - line_point[1],
                           point[2] - line_point[2]};
      const double along = dd > 1e-7 ? kmdVectorDot(v, line_dir) / dd : kmdVectorDot(v, line_dir);
      const double off[3] = {v[0] - along * line_dir[0], v[1] - along * line_dir[1],
                             v[2] - along * line_dir[2]};
      d2 = kmdVectorDot(off, off);
    }
    d2 += dist2(foot, point);
    if (d2 < tolerance * tolerance) {
      *param = t;
      return 0;
    }
    const double tl = std::sqrt(kmdVectorDot(cd + 3, cd + 3));
    // A tangent along the line never meets it; the test takes the line's
    // direction at unit length, whatever length the caller gave it.
    if (!(tl > 0) ||
        std::fabs(std::fabs(kmdVectorDot(cd + 3, line_dir)) / (tl * std::sqrt(dd)) - 1) <= 1e-5)
      return -1;
    const double unit[3] = {cd[3] / tl, cd[4] / tl, cd[5] / tl};
    double t0, t1, x[3];
    if (intersect_lines(foot, unit, line_point, line_dir, &t0, &t1, x) != 1) return -1;
    copy_point3(x, point);
  }
  return -1;
}

int intersect_curve_with_line(void *curve, int type, const gco_string *line, double point[3],
                              double tolerance, double *param) {
  double ends[6], direction[3];
  if (!line || get_line_direction(line, ends, direction) != 0) return -1;
  return intersect_curve_with_line_dir(curve, type, ends, direction, point, tolerance, param);
}

namespace {

// One step of the iterations below: the other curve's tangent line at the
// point's foot on it, and the first curve's crossing with it from that foot.
// The point moves to the crossing; *moved says how far.
int tangent_line_step(void *curve, int type, const double cd[6], double point[3], double tolerance,
                      double *param, double *moved) {
  double x[3];
  copy_point3(cd, x);
  // Works on a local point, so a failed crossing leaves the caller's point where the last good
  // step put it.
  if (intersect_curve_with_line_dir(curve, type, cd, cd + 3, x, tolerance, param) != 0) return -1;
  *moved = std::sqrt(dist2(x, point));
  copy_point3(x, point);
  return 0;
}

} // namespace

int iterate_curve_conic_intersection(void *curve, int type, void *other, double point[3],
                                     double tolerance, double *param) {
  const gco_conic *conic = static_cast<const gco_conic *>(other);
  if (!curve || !conic || !point || !param) return -1;
  for (int it = 0; it < 25; ++it) {
    double foot[3], u, d, cd[6], moved;
    if (project_point_to_conic_search(conic, point, foot, &u, &d) != 0 ||
        eval_conic_derivs(conic, 1, &u, 0, cd) != 0 ||
        tangent_line_step(curve, type, cd, point, tolerance, param, &moved) != 0)
      return -1;
    // Measures the movement between rounds, not the gap between the curves. Using up all the
    // rounds also ends in 0.
    if (moved < tolerance) break;
  }
  return 0;
}

int iterate_curve_pcurve_intersection(void *curve, int type, void *other, double point[3],
                                      double tolerance, double *param) {
  gco_pcurve *pc = static_cast<gco_pcurve *>(other);
  if (!curve || !pc || !point || !param) return -1;
  // The tolerance starts loose and is cut tenfold three times: for 1e-6 it runs 1e-3, 1e-4, 1e-5,
  // 1e-6.
  double w = 1000 * tolerance;
  int refinements = 0;
  for (int it = 1; it <= 25; ++it) {
    double foot[3], u, d, cd[6], moved;
    if (project_point_to_pcurve(pc, point, 0.1 * w, foot, &u, &d) != 0 ||
        eval_pcurve_derivs(pc, 1, &u, 0, cd) != 0 ||
        tangent_line_step(curve, type, cd, point, w, param, &moved) != 0)
      return -1;
    if (refinements < 3) {
      // A cut comes when the point moves less than the current tolerance, or is forced at rounds
      // 11 and 21 if it has not settled. Stopping is tested only after the third cut.
      if (moved < w || it > 10 * (refinements + 1)) w /= 10, ++refinements;
    } else if (moved < tolerance) {
      break;
    }
  }
  return 0;
}

int intersect_curve_pair(void *curve, int type, void *other, int other_type, double point[3],
                         double tolerance, double *param) {
  // The parameter returned belongs to the first curve, not to the other one. A string is treated
  // as one straight line, so it needs no outer iteration.
  switch (other_type) {
    case GCO_CONIC:
      return iterate_curve_conic_intersection(curve, type, other, point, tolerance, param);
    case GCO_STRING:
      return intersect_curve_with_line(curve, type, static_cast<const gco_string *>(other), point,
                                       tolerance, param);
    case GCO_PCURVE:
      return iterate_curve_pcurve_intersection(curve, type, other, point, tolerance, param);
    default:
      return -1;
  }
}
