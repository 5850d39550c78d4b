// Faces on surfaces with collapsed sides: the loops are brought onto the
// sides (degenerate edges where a loop runs along one), and a face that runs
// round the closed direction gets a vertex loop along each collapsed side its
// boundary needs.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

bool has_all_curves(const gco_face *f) {
  const int total = gco_face_entry_count(f);
  for (int i = 0; i < total; ++i)
    if (!uv_curve_usable(f->edgecurve[i])) return false;
  return total == 0 || f->edgecurve;
}

// One pass: c = 0 for the sides u = const, 1 for v = const.
struct degenerate_pass {
  int c;
  int code;
};

// A loop that runs once round the closed direction across the collapsed
// one, with its sense and its start.
struct wrapping_loop {
  int loop;
  int sense;
  double start[2];
};

bool wraps(const gco_face *f, int j, int base, int o, double period, wrapping_loop *w) {
  const int n = f->nedges[j];
  if (n <= 0) return false;
  double s[2], e[2];
  uv_curve_point(f->edgecurve[base], 0, s);
  uv_curve_point(f->edgecurve[base + n - 1], -1, e);
  if (!(std::fabs(std::fabs(e[o] - s[o]) - period) < 0.001 * period)) return false;
  *w = wrapping_loop{j, e[o] > s[o] ? 1 : -1, {s[0], s[1]}};
  return true;
}

int area_across(const gco_face *f, int j, int c, double *area) {
  // The u pass orders by the area along v, the v pass by the area along u.
  return c == 0 ? get_domain_uv_area_v(f, j, area) : get_domain_uv_area_u(f, j, area);
}

// Which sides the wrapping loops need: needs[0] the low side, needs[1] the
// high one. false when there are no wrapping loops.
bool wrapping_needs(const gco_face *f, int c, const gco_param_box &box, bool needs[2]) {
  const int o = 1 - c;
  const double period = o == 0 ? box.umax - box.umin : box.vmax - box.vmin;
  std::vector<wrapping_loop> loops;
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j) {
    wrapping_loop w;
    if (wraps(f, j, base, o, period, &w)) loops.push_back(w);
  }
  if (loops.empty()) return false;
  wrapping_loop lowest = loops[0], highest = loops[0];
  bool have_ref = false;
  double ref = 0;
  for (size_t i = 1; i < loops.size(); ++i) {
    const wrapping_loop &w = loops[i];
    if (std::fabs(w.start[o] - loops[0].start[o]) < 0.001 * period) {
      if (w.start[c] < lowest.start[c])
        lowest = w;
      else if (w.start[c] > highest.start[c])
        highest = w;
      continue;
    }
    double a;
    if (area_across(f, w.loop, c, &a) != 0) continue;
    if (!have_ref) {
      double a0;
      if (area_across(f, loops[0].loop, c, &a0) != 0) continue;
      ref = a0 * lowest.sense, have_ref = true;
    }
    if (a * w.sense < ref)
      lowest = w;
    else
      highest = w;
  }
  // The u pass needs umin below a rising loop and umax above a falling one;
  // the v pass vmin below a falling loop and vmax above a rising one.
  const int rising = c == 0 ? 1 : -1;
  needs[0] = lowest.sense == rising;
  needs[1] = highest.sense == -rising;
  return true;
}

// Without wrapping loops: 0 nothing to add, -1 failure, 1 both sides needed.
int outer_loop_needs(gco_face *f, const degenerate_pass &p, int uclosed, int vclosed,
                     const gco_param_box &box) {
  double a0;
  const bool negative0 = get_domain_uv_area_u(f, 0, &a0) == 0 && a0 < 0;
  const bool both = uclosed == 1 && vclosed == 1;
  if (p.c == 1 || !both) {
    if (negative0 || f->ndom == 1) return 0;
  } else {
    double most_negative = 0, largest = 0;
    for (int j = 0; j < f->ndom; ++j) {
      double a;
      if (f->nedges[j] <= 0 || get_domain_uv_area_u(f, j, &a) != 0) continue;
      most_negative = std::fmin(most_negative, a), largest = std::fmax(largest, a);
    }
    if (most_negative < 0 && (largest <= 0 || -most_negative > largest)) return 0;
  }
  if (p.code != 3) {
    log_warn("WARN : Unable to process degenerate surface edges for surf id %d\n", f->surfid);
    return -1;
  }
  if (p.c == 1 && add_pole_edges_to_seam_loop(f, &box) == 0) return 0;
  return 1;
}

// A vertex loop in front of the face's loops, its vertex at the surface
// point of the side: 0 or -1.
int add_vertex_loop(gco_block *block, gco_face *f, int loop, const double at[2], const double to[2],
                    int which, int *counter) {
  double p[3];
  if (eval_surface_points(block->slots, f->surfid, 1, at, p) != 0) {
    log_error("ERROR: Error %d in evaluation of suface with gco id %d\n", which, f->surfid);
    return -1;
  }
  const int id = *counter;
  if (id < 0 || id >= block->capacity) return -1;
  gco_data &slot = block->slots[id];
  slot.body = create_vertex(2300, p, f->solid, 0, nullptr);
  slot.header = create_entity_header(600, GCO_VERTEX, 1, 'm', 'y', 'y', 'g');
  slot.status = 0;
  int *counts = static_cast<int *>(std::realloc(f->nedges, sizeof(int) * (f->ndom + 1)));
  if (counts) f->nedges = counts;
  gco_pcurve *line = nullptr;
  if (!counts || !slot.body || !slot.header || !create_uv_line(at[0], at[1], to[0], to[1], &line) ||
      !insert_face_entry(f, loop)) {
    if (line) free_pcurve(&line);
    release_gco_slot(block->slots, id);
    return -1;
  }
  // Loops added before it are of one entry each: the new one's entry is at
  // flat position loop.
  for (int j = f->ndom; j > loop; --j) f->nedges[j] = f->nedges[j - 1];
  f->edgeptr[loop] = -id, f->direction[loop] = 1, f->edgecurve[loop] = line, f->nedges[loop] = 1;
  ++f->ndom;
  *counter = id + 1;
  block->count = std::max(block->count, *counter);
  return 0;
}

int add_degenerate_pass(const degenerate_pass &p, gco_face *f, gco_block *block, int *counter) {
  int uclosed = 0, vclosed = 0, count = 0;
  gco_param_box box{};
  check_surface_closed(block->slots, f->surfid, &uclosed, &vclosed, &box);
  const int walked = p.c == 0 ? process_surface_domain_u(f, &box, p.code, vclosed, &count)
                              : process_surface_domain_v(f, &box, p.code, uclosed, &count);
  if (walked != 0) {
    const double corner[2] = {box.umax, box.vmin};
    double q[3] = {0, 0, 0};
    eval_surface_points(block->slots, f->surfid, 1, corner, q);
    log_warn("WARN : ... Problem at %f %f %f\n", q[0], q[1], q[2]);
    return -1;
  }
  if (count > 0) align_face_uv_loops(f, block);
  if (count == 2) return 0;
  if (uclosed != 1 && vclosed != 1) return 0;
  if (process_vertex_loop_domain(block, f, &box, p.c == 0 ? 1 : 2) != 0) return -1;
  bool needs[2] = {false, false};
  if (wrapping_needs(f, p.c, box, needs)) {
    if ((needs[0] && p.code == 2) || (needs[1] && p.code == 1)) {
      log_warn("WARN : Unable to process degenerate surface edges for surface id %d\n", f->surfid);
      return -1;
    }
    if (!needs[0] && !needs[1]) return 0;
  } else {
    if (count > 0) return 0;
    const int outer = outer_loop_needs(f, p, uclosed, vclosed, box);
    if (outer <= 0) return outer;
    needs[0] = needs[1] = true;
  }
  // In front of the face's loops: the high side's, then the low side's.
  const double lo[2] = {box.umin, box.vmin}, hi[2] = {box.umax, box.vmax};
  if (needs[1]) {
    const double at[2] = {hi[0], p.c == 0 ? lo[1] : hi[1]};
    const double to[2] = {p.c == 0 ? hi[0] : lo[0], hi[1]};
    if (add_vertex_loop(block, f, 0, at, to, 1, counter) != 0) return -1;
  }
  if (needs[0]) {
    const double at[2] = {lo[0], p.c == 0 ? hi[1] : lo[1]};
    const double to[2] = {p.c == 0 ? lo[0] : hi[0], lo[1]};
    if (add_vertex_loop(block, f, needs[1] ? 1 : 0, at, to, 2, counter) != 0) return -1;
  }
  return 0;
}

} // namespace

int add_degenerate_u_edges(int ucode, gco_block *block, int face, int *counter) {
  gco_face *f = edge_data_face(block, face);
  if (!f || !counter) return -1;
  return add_degenerate_pass({0, ucode}, f, block, counter);
}

int add_degenerate_v_edges(int vcode, gco_block *block, int face, int *counter) {
  gco_face *f = edge_data_face(block, face);
  if (!f || !counter) return -1;
  return add_degenerate_pass({1, vcode}, f, block, counter);
}

int add_degenerate_edges(gco_block *block, int face, int ucode, int vcode, int *counter) {
  gco_face *f = edge_data_face(block, face);
  if (!f || !counter) return -1;
  if (!has_all_curves(f)) return 0;
  int result = 0;
  if (ucode != 0) result += add_degenerate_u_edges(ucode, block, face, counter);
  if (vcode != 0) result += add_degenerate_v_edges(vcode, block, face, counter);
  return result;
}
