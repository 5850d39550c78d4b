// Loops of a face on a closed surface just before it is written: loops that
// run once round the surface are stacked the right way, and inner loops are
// brought into the period of the outer one.
#include <cmath>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"

namespace {

struct loop_box {
  double lo[2], hi[2];
};

// Moves the loop and its box by d in coordinate c.
void move_loop(gco_face *f, int loop, loop_box &b, int c, double d) {
  move_loop_uv_curves(f, loop, c == 0 ? d : 0, c == 1 ? d : 0);
  b.lo[c] += d, b.hi[c] += d;
}

// The box of every control point of the loop's uv curves.
loop_box control_point_box(const gco_face *f, int loop) {
  gco_extent_box e;
  bbox_reset(e);
  const int base = face_loop_base(f, loop);
  for (int k = 0; k < f->nedges[loop]; ++k)
    if (const gco_pcurve *c = f->edgecurve[base + k]) bbox_pcurve_points(c, e);
  return loop_box{{e[0], e[1]}, {e[3], e[4]}};
}

// The uv curves of a face that had none, built for one rebuild and freed by it.
struct temporary_curves {
  gco_face *face = nullptr;
  ~temporary_curves() {
    if (!face) return;
    const int n = gco_face_entry_count(face);
    for (int i = 0; i < n; ++i)
      if (face->edgecurve[i]) free_pcurve(&face->edgecurve[i]);
  }
};

bool has_uv_curves(const gco_face *f) {
  return f->edgecurve && (gco_face_entry_count(f) == 0 || f->edgecurve[0]);
}

// Two loops round one direction (c is the coordinate along which they are
// stacked: v for loops round u); rise_high is true when the rising loop
// belongs at the greater value. 0 or -1.
int stack_loop_pair(gco_face *f, std::vector<loop_box> &box, int rising, int falling, int c,
                    double W, bool rise_high) {
  if (rising < 0 || falling < 0) return -1;
  // hi_loop belongs above lo_loop.
  const int hi_loop = rise_high ? rising : falling, lo_loop = rise_high ? falling : rising;
  loop_box &H = box[hi_loop], &L = box[lo_loop];
  bool in_order = H.lo[c] > L.hi[c] && L.lo[c] > H.hi[c] - W;
  if (!in_order && H.hi[c] < L.lo[c] && L.hi[c] < H.lo[c] + W) {
    move_loop(f, hi_loop, H, c, W);
    in_order = true;
  }
  if (!in_order || f->ndom <= 2 || !(W > 0)) return 0;
  for (int j = 0; j < f->ndom; ++j) {
    if (j == hi_loop || j == lo_loop) continue;
    loop_box &A = box[j];
    if (A.lo[c] > L.hi[c] && H.lo[c] > A.hi[c]) continue;
    if (A.lo[c] < L.lo[c]) {
      const double n = 1 + std::trunc((L.lo[c] - A.lo[c]) / W);
      if (L.hi[c] < A.lo[c] + n * W && H.lo[c] > A.hi[c] + n * W) move_loop(f, j, A, c, n * W);
    } else if (A.hi[c] > H.hi[c]) {
      const double n = 1 + std::trunc((A.hi[c] - H.hi[c]) / W);
      if (H.lo[c] > A.hi[c] - n * W && L.hi[c] < A.lo[c] - n * W) move_loop(f, j, A, c, -n * W);
    }
  }
  return 0;
}

} // namespace

int get_loop_uv_box(const gco_face *face, int loop, gco_param_box *out) {
  if (!face || !out || loop < 0 || loop >= face->ndom || !face->edgecurve) return -1;
  const int base = face_loop_base(face, loop), n = face->nedges[loop];
  int k = 0;
  while (k < n && !uv_curve_usable(face->edgecurve[base + k])) ++k;
  if (k == n) return -1;
  double lo[2], hi[2];
  uv_curve_point(face->edgecurve[base + k], 0, lo);
  hi[0] = lo[0], hi[1] = lo[1];
  auto add = [&](const double *p) {
    for (int c = 0; c < 2; ++c) {
      if (p[c] > hi[c])
        hi[c] = p[c];
      else if (p[c] < lo[c])
        lo[c] = p[c];
    }
  };
  for (; k < n; ++k) {
    const gco_pcurve *c = face->edgecurve[base + k];
    if (!uv_curve_usable(c)) continue;
    if (c->rational == 1) {
      double t[11], p[33];
      for (int i = 0; i <= 10; ++i) t[i] = i / 10.0;
      if (eval_pcurve_points(c, 11, t, 1, p) != 0) continue;
      for (int i = 0; i <= 10; ++i) add(p + 3 * i);
      continue;
    }
    for (int i = 0; i < c->npoints; ++i) {
      double p[2];
      uv_curve_point(c, i, p);
      add(p);
    }
  }
  *out = gco_param_box{lo[0], lo[1], hi[0], hi[1]};
  return 0;
}

namespace {

// A face on a closed surface with its surface's closure and degeneracy (the
// degeneracy query's box).
struct closed_face {
  gco_face *f = nullptr;
  int uclosed = 0, vclosed = 0, ucode = 0, vcode = 0;
  gco_param_box box{};
};

// -1 when the face or the closure check fails, 0 closed in neither
// direction, 1 closed.
int get_closed_face(gco_block *block, int face, closed_face *c) {
  c->f = edge_data_face(block, face);
  if (!c->f || !c->f->nedges) return -1;
  gco_param_box closure;
  if (!surface_shape(block, c->f->surfid, &c->uclosed, &c->vclosed, &closure, &c->ucode, &c->vcode,
                     &c->box))
    return -1;
  return c->uclosed == 1 || c->vclosed == 1 ? 1 : 0;
}

} // namespace

int rebuild_closed_face_uv_loops(gco_block *block, int face) {
  closed_face c;
  const int closed = get_closed_face(block, face, &c);
  if (closed <= 0) return closed;
  gco_face *f = c.f;
  const int uclosed = c.uclosed, vclosed = c.vclosed, ucode = c.ucode, vcode = c.vcode;
  const gco_param_box box = c.box;
  temporary_curves temporary;
  if (!has_uv_curves(f)) {
    if (!f->edgecurve) return -1;
    temporary.face = f;
    if (make_face_curvelist_alt(block, face) != 0) return -1;
  }
  std::vector<int> answer(f->ndom);
  int sum = 0;
  for (int j = 0; j < f->ndom; ++j)
    sum += answer[j] = shift_loop_uv_curves(f, j, uclosed, vclosed, ucode, vcode, &box);
  if (sum == 0) return 0;
  std::vector<loop_box> boxes(f->ndom);
  int rising[2] = {-1, -1}, falling[2] = {-1, -1}, count[2] = {0, 0};
  for (int j = 0; j < f->ndom; ++j) {
    boxes[j] = control_point_box(f, j);
    if (answer[j] != 1 && answer[j] != 2) continue;
    const int c = answer[j] - 1, base = face_loop_base(f, j), n = f->nedges[j];
    const gco_pcurve *first = f->edgecurve[base], *last = f->edgecurve[base + n - 1];
    if (!uv_curve_usable(first) || !uv_curve_usable(last)) return -1;
    double s[2], e[2];
    uv_curve_point(first, 0, s), uv_curve_point(last, -1, e);
    (s[c] > e[c] ? falling : rising)[c] = j;
    ++count[c];
  }
  if (count[0] > 0 && count[1] > 0) return -1;
  const double Wu = box.umax - box.umin, Wv = box.vmax - box.vmin;
  // Loops round u are stacked in v, the rising one below; loops round v
  // are stacked in u, the rising one above.
  if (count[0] == 2 &&
      stack_loop_pair(f, boxes, rising[0], falling[0], 1, vclosed == 1 ? Wv : 0, false) != 0)
    return -1;
  if (count[1] == 2 &&
      stack_loop_pair(f, boxes, rising[1], falling[1], 0, uclosed == 1 ? Wu : 0, true) != 0)
    return -1;
  return 0;
}

int fix_closed_face_uv_loops(gco_block *block, int face) {
  closed_face c;
  const int on_closed = get_closed_face(block, face, &c);
  if (on_closed <= 0) return on_closed;
  gco_face *f = c.f;
  const int uclosed = c.uclosed, vclosed = c.vclosed;
  const gco_param_box box = c.box;
  if (!has_uv_curves(f) || gco_face_entry_count(f) == 0) return 0;
  for (int j = 0; j < f->ndom; ++j)
    if (shift_loop_uv_curves(f, j, uclosed, vclosed, c.ucode, c.vcode, &box) != 0)
      return rebuild_closed_face_uv_loops(block, face);
  const double W[2] = {box.umax - box.umin, box.vmax - box.vmin};
  const int closed[2] = {uclosed, vclosed};
  for (int c = 0; c < 2; ++c)
    if (closed[c] == 1 && W[c] < 0.001) return -1;
  gco_param_box B;
  if (get_loop_uv_box(f, 0, &B) != 0) return -1;
  const double Blo[2] = {B.umin, B.vmin}, Bhi[2] = {B.umax, B.vmax};
  for (int j = 1; j < f->ndom; ++j) {
    gco_param_box A;
    if (get_loop_uv_box(f, j, &A) != 0) return -1;
    double lo[2] = {A.umin, A.vmin}, hi[2] = {A.umax, A.vmax};
    for (int c = 0; c < 2; ++c) {
      if (closed[c] != 1) continue;
      auto inside = [&](double x) { return x > Blo[c] && x < Bhi[c]; };
      double move = 0;
      if (lo[c] > Bhi[c]) {
        const double n = std::trunc((lo[c] - Bhi[c]) / W[c]) + 1;
        if (inside(lo[c] - n * W[c]) && inside(hi[c] - n * W[c])) move = -n * W[c];
      } else if (Blo[c] > hi[c]) {
        const double n = std::trunc((Blo[c] - hi[c]) / W[c]) + 1;
        if (inside(lo[c] + n * W[c]) && inside(hi[c] + n * W[c])) move = n * W[c];
      }
      if (move != 0) {
        move_loop_uv_curves(f, j, c == 0 ? move : 0, c == 1 ? move : 0);
        lo[c] += move, hi[c] += move;
      }
    }
  }
  return 0;
}
