// Straight uv lines along the collapsed side of a surface (a pole or an
// apex): the curve of a vertex loop, the curve of a degenerate edge that joins
// its neighbours along that side, and the test of which way a loop runs round
// a closed surface, which the degenerate edge asks of the face's other loops.
#include <cmath>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

bool at_min(int code) { return code == 1 || code == 3; }
bool at_max(int code) { return code == 2 || code == 3; }

bool matches(const double *p, const double *x) {
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(p[c] - x[c]) < 0.001)) return false;
  return true;
}

// Set while get_loop_wrap_direction builds a face's curves: the build may
// come back to it through a degenerate edge, and must then stop there.
int wrap_generation_depth = 0;

} // namespace

int create_vertex_loop_curve(gco_block *block, int surface, int vertex, gco_pcurve **out) {
  const gco_vertex *v = block ? gco_live_body<gco_vertex>(block, vertex, GCO_VERTEX) : nullptr;
  if (!v || !out || !is_face_surface_type(live_entity_type(block, surface))) return -1;
  int du = 0, dv = 0;
  gco_param_box b{};
  get_surface_degeneracy(block->slots, surface, &du, &dv, &b);
  if (du == 0 && dv == 0) {
    log_error("Error in definition of vertex loop for non-degenerate surface\n");
    return -1;
  }
  if (du != 0 && dv != 0) {
    log_error("Error in definition of vertex loop for doubly--degenerate surface\n");
    return -1;
  }
  // The lines run round the box counter-clockwise: (from u, from v, to u, to v).
  const double left[4] = {b.umin, b.vmax, b.umin, b.vmin};
  const double bottom[4] = {b.umin, b.vmin, b.umax, b.vmin};
  const double right[4] = {b.umax, b.vmin, b.umax, b.vmax};
  const double top[4] = {b.umax, b.vmax, b.umin, b.vmax};
  const int code = du != 0 ? du : dv;
  const double *low = du != 0 ? left : bottom, *high = du != 0 ? right : top;
  const double *line = nullptr;
  if (code == 3) {
    const double corners[4] = {b.umin, b.vmin, b.umax, b.vmax};
    double p[6];
    if (eval_surface_points(block->slots, surface, 2, corners, p) != 0) {
      log_error("Error in evaluation of surface point\n");
      return -1;
    }
    line = matches(p, v->xyz) ? low : matches(p + 3, v->xyz) ? high : nullptr;
  } else {
    const double *candidate = code == 1 ? low : high;
    double p[3];
    if (eval_surface_points(block->slots, surface, 1, candidate, p) != 0) {
      log_error("Error in evaluation of surface point\n");
      return -1;
    }
    if (matches(p, v->xyz)) line = candidate;
  }
  if (!line) {
    log_error("Error in position of vertex on degenerate surface\n");
    return -1;
  }
  return create_uv_line(line[0], line[1], line[2], line[3], out) ? 0 : -1;
}

namespace {

// The degenerate edge's line (from a to b) along a side of coordinate c (0:
// a side u = const, running in v), when the neighbours end at that side.
struct side_search {
  double a[2], b[2];
  bool found = false, aligned = false;
};

// One collapsed side: `high` picks the maximum side. Where the neighbours
// already lie one period apart along the side, the line joins them; else
// the shift of a by whole periods P of the other coordinate makes the line
// run the way the face's loops walk the box: counter-clockwise, or
// clockwise when they go clockwise.
void try_side(side_search &s, int c, bool high, double side, double P, bool single,
              const gco_param_box &box, bool clockwise) {
  const int o = 1 - c;
  if (std::fabs(s.a[c] - side) < 0.001 && std::fabs(s.b[c] - side) < 0.001) {
    s.found = s.aligned = true;
    if (std::fabs(std::fabs(s.b[o] - s.a[o]) - P) < 0.001 * P) return;
    // Counter-clockwise: down along umin, right along vmin, up along umax,
    // left along vmax.
    const bool falling = ((c == 0) != high) != clockwise;
    const double n = falling ? (s.a[o] - s.b[o]) / P : (s.b[o] - s.a[o]) / P;
    const double sign = falling ? -1 : 1;
    if (n <= 0)
      s.a[o] += sign * std::trunc(n - 1) * P;
    else if (n > 1.01)
      s.a[o] += sign * std::trunc(n) * P;
    return;
  }
  if (!single || (high && s.found)) return;
  s.found = true;
  const double lo_o = o == 0 ? box.umin : box.vmin, hi_o = o == 0 ? box.umax : box.vmax;
  const bool falling = (c == 0) != high;
  s.a[c] = s.b[c] = side;
  s.a[o] = falling != clockwise ? hi_o : lo_o;
  s.b[o] = falling != clockwise ? lo_o : hi_o;
}

// The neighbours of flat position i (position k of loop j).
void neighbours(const gco_face *f, int j, int k, int i, int *prev, int *next) {
  const int n = f->nedges[j];
  *prev = k == 0 ? i + n - 1 : i - 1;
  *next = k == n - 1 ? i - k : i + 1;
  if (n == 1 && j == 0 && k == 0 && f->ndom > 1 && f->nedges[1] > 0)
    *prev = f->nedges[1], *next = 1;
}

// Removes flat position i of loop j: later entries move down by one.
void remove_position(gco_face *f, int j, int i) {
  remove_face_entry(f, i);
  --f->nedges[j];
}

} // namespace

int create_degenerate_edge_curve(gco_block *block, int face, int loop, int k, int i) {
  gco_face *f = edge_data_face(block, face);
  if (!f || !f->edgecurve || !f->nedges || loop < 0 || loop >= f->ndom || k < 0 ||
      k >= f->nedges[loop] || i != face_loop_base(f, loop) + k)
    return -1;
  int prev, next;
  neighbours(f, loop, k, i, &prev, &next);
  if (prev >= gco_face_entry_count(f) || !f->edgecurve[prev] || !f->edgecurve[next]) return -1;
  double pe[6], ne[6];
  if (get_pcurve_end_points(f->edgecurve[prev], pe) != 0 ||
      get_pcurve_end_points(f->edgecurve[next], ne) != 0)
    return -1;
  side_search s;
  s.a[0] = pe[3], s.a[1] = pe[4], s.b[0] = ne[0], s.b[1] = ne[1];
  int du, dv, uclosed, vclosed;
  gco_param_box box, dbox;
  if (!surface_shape(block, f->surfid, &uclosed, &vclosed, &box, &du, &dv, &dbox)) return -1;
  if ((du == 0) == (dv == 0)) return -1;
  const bool single = f->nedges[loop] == 1;
  const bool clockwise = loops_run_clockwise(block, f);
  if (du != 0 && vclosed == 1) {
    const double P = box.vmax - box.vmin;
    if (at_min(du)) try_side(s, 0, false, box.umin, P, single, box, clockwise);
    if (at_max(du) && !s.aligned) try_side(s, 0, true, box.umax, P, single, box, clockwise);
    if (!s.found) return -1;
  }
  if (dv != 0 && uclosed == 1) {
    const double P = box.umax - box.umin;
    if (at_min(dv)) try_side(s, 1, false, box.vmin, P, single, box, clockwise);
    if (at_max(dv) && !s.aligned) try_side(s, 1, true, box.vmax, P, single, box, clockwise);
    if (!s.found) return -1;
  }
  if (single && (du == 3 || dv == 3) && !s.aligned) {
    for (int j = 0; j < f->ndom; ++j) {
      if (j == loop) continue;
      const int w = get_loop_wrap_direction(block, face, j);
      if (w == 0) continue;
      if (du == 3 && vclosed == 1 && w == -2)
        s.a[0] = box.umax, s.a[1] = box.vmin, s.b[0] = box.umax, s.b[1] = box.vmax;
      if (dv == 3 && uclosed == 1 && w == 1)
        s.a[0] = box.umax, s.a[1] = box.vmax, s.b[0] = box.umin, s.b[1] = box.vmax;
      break;
    }
  }
  f = edge_data_face(block, face);
  if (f->edgecurve[i]) free_pcurve(&f->edgecurve[i]);
  if (std::fabs(s.b[0] - s.a[0]) + std::fabs(s.b[1] - s.a[1]) > 1e-7)
    return create_uv_line(s.a[0], s.a[1], s.b[0], s.b[1], &f->edgecurve[i]) ? 0 : -1;
  remove_position(f, loop, i);
  return 0;
}

namespace {

// A face's loops as they stand: the wrap test builds curves of its own on
// the face (which may also drop degenerate positions) and then puts the face
// back as it found it, its own curves included.
struct face_snapshot {
  gco_face *face;
  int status;
  std::vector<int> nedges, edgeptr, direction;
  std::vector<gco_pcurve *> curves;

  face_snapshot(gco_block *block, int id, gco_face *f)
      : face(f), status(block->slots[id].status), nedges(f->nedges, f->nedges + f->ndom) {
    const int total = gco_face_entry_count(f);
    edgeptr.assign(f->edgeptr, f->edgeptr + total);
    direction.assign(f->direction, f->direction + total);
    curves.assign(f->edgecurve, f->edgecurve + total);
    for (int x = 0; x < total; ++x) f->edgecurve[x] = nullptr;
  }
  void restore(gco_block *block, int id) {
    const int total = gco_face_entry_count(face);
    for (int x = 0; x < total; ++x)
      if (face->edgecurve[x]) free_pcurve(&face->edgecurve[x]);
    for (size_t j = 0; j < nedges.size(); ++j) face->nedges[j] = nedges[j];
    for (size_t x = 0; x < curves.size(); ++x) {
      face->edgeptr[x] = edgeptr[x], face->direction[x] = direction[x];
      face->edgecurve[x] = curves[x];
    }
    block->slots[id].status = status;
  }
};

// 1 or 2 (round u or v) becomes negative when the loop runs the other way.
int wrap_sense(const gco_face *f, int loop, int answer) {
  if (answer != 1 && answer != 2) return answer;
  const int base = face_loop_base(f, loop), n = f->nedges[loop];
  const gco_pcurve *first = f->edgecurve[base], *last = f->edgecurve[base + n - 1];
  if (!uv_curve_usable(first) || !uv_curve_usable(last)) return 0;
  double s[2], e[2];
  uv_curve_point(first, 0, s), uv_curve_point(last, -1, e);
  return s[answer - 1] > e[answer - 1] ? -answer : answer;
}

} // namespace

int get_loop_wrap_direction(gco_block *block, int face, int loop) {
  gco_face *f = edge_data_face(block, face);
  if (!f || !f->nedges || !f->edgecurve || loop < 0 || loop >= f->ndom) return 0;
  int du, dv, uclosed, vclosed;
  gco_param_box cbox, box;
  if (!surface_shape(block, f->surfid, &uclosed, &vclosed, &cbox, &du, &dv, &box)) return 0;
  if (uclosed != 1 && vclosed != 1) return 0;
  if (gco_face_entry_count(f) == 0 || f->edgecurve[0])
    return wrap_sense(f, loop, shift_loop_uv_curves(f, loop, uclosed, vclosed, du, dv, &box));
  if (wrap_generation_depth > 0) {
    log_error("Error in loop direction of face %d: its uv curves are already being built\n", face);
    return 0;
  }
  face_snapshot kept(block, face, f);
  ++wrap_generation_depth;
  const int built = make_face_curvelist_alt(block, face);
  --wrap_generation_depth;
  const int answer =
      built == 0
          ? wrap_sense(f, loop, shift_loop_uv_curves(f, loop, uclosed, vclosed, du, dv, &box))
          : 0;
  kept.restore(block, face);
  return answer;
}
