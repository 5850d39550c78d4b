// Curve entity services of the repair passes: closest points with a
// tolerance, where an edge runs on its curve, and trimming a curve entity.
#include <cmath>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr double two_pi = 8.0 * 0.78539816339744830962;

// The curve body of a live conic, string or pcurve slot, or null.
void *curve_body(gco_data *slots, int id, int *type) {
  if (!slots || id < 0 || slots[id].status < 0 || !slots[id].header || !slots[id].body)
    return nullptr;
  *type = slots[id].header->type;
  return *type == 2 || *type == 3 || *type == 6 ? slots[id].body : nullptr;
}

// A range that ended before it began is carried over the seam of a closed
// curve whose own range is (c0, c1).
void wrap_range(double c0, double c1, double period, double *start, double *end) {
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
  explicit trim_guard(gco_pcurve *p) : pc(p) {
    if (!pc) return;
    flag = pc->trim_flag;
    extents[0] = pc->extents[0], extents[1] = pc->extents[1];
    pc->trim_flag = 0;
  }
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

int project_point_to_curve_tol(gco_data *slots, int curve, const double point[3], double tolerance,
                               double closest[3], double *param, double *distance) {
  int type = 0;
  void *body = curve_body(slots, curve, &type);
  if (!body) return -1;
  return project_point_to_curve_record(body, type, point, tolerance, closest, param, distance) == 0
             ? 0
             : -1;
}

int get_edge_param_range(gco_data *slots, int edge_id, double *start, double *end) {
  if (!slots || edge_id < 0 || slots[edge_id].status < 0 || !slots[edge_id].header ||
      slots[edge_id].header->type != GCO_EDGE || !slots[edge_id].body)
    return -1;
  const gco_edge *edge = static_cast<const gco_edge *>(slots[edge_id].body);
  int type = 0;
  void *body = curve_body(slots, edge->curve, &type);
  if (!body) return -1;
  trim_guard guard(type == 6 ? static_cast<gco_pcurve *>(body) : nullptr);
  if (get_curve_extents(slots, edge->curve, start, end) != 0) return -1;
  double period = *end - *start;
  const int ends[2] = {edge->vertices[0], edge->vertices[1]};
  for (int k = 0; k < 2; ++k) {
    const int v = ends[k];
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
  if (ends[0] == ends[1] && std::fabs(*start - *end) < 0.01 * period) {
    if (check_curve_closed(&slots[edge->curve], &closed, range) == 0 && closed)
      *end = *start + period;
    return 0;
  }
  if (*end < *start + 1e-9) {
    if (check_curve_closed(&slots[edge->curve], &closed, range) == 0 && closed) {
      wrap_range(range[0], range[1], period, start, end);
      return 0;
    }
  }
  if (*end < *start + 1e-9 && type == 2) {
    const gco_conic *c = static_cast<const gco_conic *>(body);
    if (c->type == 'a' || c->type == 'e')
      wrap_range(c->start_angle, c->end_angle, two_pi, start, end);
  }
  return 0;
}

int set_curve_trim_range(gco_data *slots, int curve, double start, double end) {
  int type = 0;
  void *body = curve_body(slots, curve, &type);
  if (!body) return -1;
  if (type == 2) {
    gco_conic *c = static_cast<gco_conic *>(body);
    c->start_angle = start, c->end_angle = end;
    return 0;
  }
  if (type == 6) {
    gco_pcurve *pc = static_cast<gco_pcurve *>(body);
    pc->trim_flag = 1, pc->extents[0] = start, pc->extents[1] = end;
    const int r = trim_pcurve(&pc);
    slots[curve].body = pc;
    return r;
  }
  gco_string *s = static_cast<gco_string *>(body);
  if (s->nsegs != 1 || !s->segments || s->segments[0].npoints != 2) return -1;
  double params[2] = {start, end}, out[6];
  if (eval_string_points(s, 2, params, 1, out) != 0) return -1;
  for (int c = 0; c < 6; ++c) s->segments[0].points[c] = out[c];
  return 0;
}
