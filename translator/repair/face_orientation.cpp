// The orientation of a face from the signed uv areas of its loops, and the
// check that the loops of a face on a closed surface close up.
#include <cmath>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// The gap (or closing) term from (u_p, v_p) to (u, v) in the direction.
double gap_term(const double p[2], const double q[2], int direction) {
  // Twice the area between the straight step and an axis: the v axis in direction 2, the u axis
  // otherwise. Round a counter-clockwise unit square the steps sum to 2 in direction 2 and to -2
  // in direction 1, which is why orientation_measure turns the sign for direction 2.
  return direction == 2 ? (p[0] + q[0]) * (q[1] - p[1]) : (q[0] - p[0]) * (p[1] + q[1]);
}

bool has_edges(const gco_face *f) { return f->ndom > 0 && !(f->ndom == 1 && f->nedges[0] < 1); }

int total_entries(const gco_face *f) {
  int n = 0;
  for (int d = 0; d < f->ndom; ++d) n += f->nedges[d];
  return n;
}

void free_uv_curves(gco_face *f) {
  for (int k = 0; k < total_entries(f); ++k)
    if (f->edgecurve[k]) free_pcurve(&f->edgecurve[k]);
}

// The measure of the face with the uv curves it has.
double orientation_measure(gco_face *f, int uc, int vc, int ucode, int vcode,
                           const gco_param_box &box, bool wrapping) {
  std::vector<int> shift(f->ndom, 0);
  int s = 0, wraps = 0;
  const bool one = (uc != 0) != (vc != 0);
  // On a surface closed one way without a pair of collapsed sides, only loop 0 is shifted here,
  // because it alone settles the direction; the other loops are shifted in the area pass below.
  for (int d = 0; d < f->ndom; ++d)
    if ((uc || vc) && (d == 0 || !one || ucode == 3 || vcode == 3)) {
      shift[d] = shift_loop_uv_curves(f, d, uc, vc, ucode, vcode, &box);
      s = shift[d];
      if (shift[d] > 0) ++wraps;
    }
  if (one && ucode != 3 && vcode != 3 && vc) s = 2;
  if (!uc && !vc) s = ucode > 0 ? 2 : (vcode > 0 ? 1 : 0);
  const int direction = s == 2 ? 2 : 1;
  const double sign = s == 2 ? -1 : 1;
  double total = 0;
  int open = 0;
  bool negative = false;
  for (int d = 0; d < f->ndom; ++d) {
    if ((uc || vc) && d > 0 && one && ucode != 3 && vcode != 3)
      shift[d] = shift_loop_uv_curves(f, d, uc, vc, ucode, vcode, &box);
    // A loop that runs round a closed direction ends a period away from its start. It is left
    // open, since a straight closing step would add an area that the face does not have.
    const bool closed = (!uc && !vc) || shift[d] < 1;
    if (!closed) ++open;
    double area = 0;
    if (get_loop_uv_area(f, d, closed ? 1 : 0, direction, &area) != 0) continue;
    total += sign * area;
    if (sign * area < 0) negative = true;
  }
  // Twice the box area, in the units of total. On a wrapping surface a positive total can be a
  // hole in the whole surface: a hole of area 3 in a box of area 10 gives 6 - 20 = -14, minus
  // twice the 7 that remain.
  const double e = 2 * (box.umax - box.umin) * (box.vmax - box.vmin);
  if (total > 0 && wrapping) {
    if (uc && vc)
      total -= e;
    else if (wraps > 0)
      total -= e * wraps / 2;
    else if (!negative)
      total -= e;
  } else if (total > 0 && open == 1 && ucode + vcode > 0) {
    // The single open loop is closed along a collapsed side. With u from 0 to 6.28, v up to 1 and
    // vcode 2, a loop running forward at v = 0.4 measures 5.024; the side at vmax adds -12.56,
    // giving -7.536, minus twice the area above the loop.
    for (int d = 0; d < f->ndom; ++d) {
      if (shift[d] < 1 || f->nedges[d] < 1) continue;
      const int base = face_loop_base(f, d);
      const gco_pcurve *first = f->edgecurve[base], *last = f->edgecurve[base + f->nedges[d] - 1];
      if (!uv_curve_usable(first) || !uv_curve_usable(last)) break;
      double a[2], b[2];
      uv_curve_point(first, 0, a);
      uv_curve_point(last, -1, b);
      if (shift[d] == 1 && vcode > 0) {
        if (b[0] > a[0] && vcode > 1)
          total += 2 * sign * box.vmax * (box.umin - box.umax);
        else if (a[0] > b[0] && vcode != 2)
          total += 2 * sign * box.vmin * (box.umax - box.umin);
      } else if (shift[d] == 2 && ucode > 0) {
        if (a[1] > b[1] && ucode > 1)
          total += 2 * sign * box.umax * (box.vmax - box.vmin);
        else if (b[1] > a[1] && ucode != 2)
          total += 2 * sign * box.umin * (box.vmin - box.vmax);
      }
      break;
    }
  }
  return total;
}

} // namespace

// Loops run about the face's normal, which the source gives by the dirn:
// against the surface's own normal (dP/du x dP/dv) for CATIA V5, and on a
// cylinder, cone, sphere or torus against the opposite normal, the one
// pointing away from the axis, for other sources.
bool loops_run_clockwise(const gco_block *block, const gco_face *f) {
  const int type = f->surfid >= 0 && f->surfid < block->count && block->slots[f->surfid].header
                       ? block->slots[f->surfid].header->type
                       : -1;
  const bool axial = type >= GCO_CYLINDER && type <= GCO_TORUS;
  return (block->source_code != 34 && axial ? -f->dirn : f->dirn) < 0;
}

// Gives twice the signed area, with gaps between consecutive curves bridged by straight steps.
// Unusable curves are skipped and bridged likewise; a loop with no usable curve gives 0 and still
// succeeds. On a bad loop index the area is left unset.
int get_loop_uv_area(gco_face *face, int loop, int close, int direction, double *area) {
  if (!face || loop < 0 || loop >= face->ndom) return -1;
  const int base = face_loop_base(face, loop);
  double sum = 0, part = 0, start[2] = {}, previous[2] = {};
  bool found = false;
  for (int k = base; k < base + face->nedges[loop]; ++k) {
    gco_pcurve *c = face->edgecurve[k];
    if (!uv_curve_usable(c)) continue;
    if (get_pcurve_uv_area(c, direction, &part) == 0) sum += part;
    double s[2];
    uv_curve_point(c, 0, s);
    if (!found)
      start[0] = s[0], start[1] = s[1];
    else
      sum += gap_term(previous, s, direction);
    uv_curve_point(c, -1, previous);
    found = true;
  }
  if (close == 1 && found) sum += gap_term(previous, start, direction);
  *area = sum;
  return 0;
}

// Negative means counter-clockwise loops in uv, positive clockwise. A face without uv curves gets
// temporary ones, freed again before return; a face with its own gets their origins back.
int check_face_orientation(gco_block *block, int face_id, double *measure) {
  gco_face *f = edge_data_face(block, face_id);
  int uc = 0, vc = 0, ucode = 0, vcode = 0;
  gco_param_box cbox{}, box{};
  if (!f || !surface_shape(block, f->surfid, &uc, &vc, &cbox, &ucode, &vcode, &box)) return -1;
  // The surface has no border of its own: closed both ways, or closed one way with both sides
  // collapsed in the other. Without edges such a face is the whole surface; elsewhere a face
  // without edges is an error.
  const bool wrapping = (uc && vc) || (uc && vcode == 3) || (vc && ucode == 3);
  if (!has_edges(f)) {
    *measure = wrapping ? -2 * (box.umax - box.umin) * (box.vmax - box.vmin) : 0;
    return wrapping ? 0 : -1;
  }
  const bool made = !f->edgecurve || !f->edgecurve[0];
  if (made) {
    if (make_face_curvelist_alt(block, face_id) != 0) return -1;
    // Making the curves may change the face's body, so the pointer is fetched again.
    f = edge_data_face(block, face_id);
    if (!f) return -1;
  }
  // Shifting loops for the measure moves the curves' origins, so two values per present curve are
  // kept and put back in the same order.
  std::vector<double> origins;
  const int n = total_entries(f);
  if ((uc || vc) && !made)
    for (int k = 0; k < n; ++k)
      if (f->edgecurve[k])
        origins.insert(origins.end(), f->edgecurve[k]->origin, f->edgecurve[k]->origin + 2);
  *measure = orientation_measure(f, uc, vc, ucode, vcode, box, wrapping);
  if (made) {
    free_uv_curves(f);
    // A measure this close to zero does not settle the sense, so the other curve builder gets a
    // try: 0.05 is measured again, -0.5 stands. If that builder fails, the first measure is kept.
    if (*measure > -0.001 && *measure < 0.1 && make_face_curvelist(block, face_id) == 0) {
      f = edge_data_face(block, face_id);
      *measure = orientation_measure(f, uc, vc, ucode, vcode, box, wrapping);
      free_uv_curves(f);
    }
  } else if (!origins.empty()) {
    for (int k = 0, i = 0; k < n; ++k)
      if (f->edgecurve[k]) {
        f->edgecurve[k]->origin[0] = origins[i++];
        f->edgecurve[k]->origin[1] = origins[i++];
        // Evaluation data built while the origin was shifted no longer fits the curve.
        free_pcurve_eval_data(&f->edgecurve[k]->spans);
      }
  }
  return 0;
}

// Works on each closed direction in turn and changes the curves. Shifts made before a failure stay
// in place.
int check_face_edges_connected(gco_face *face, int uclosed, int vclosed, const gco_param_box *box) {
  for (int a = 0; a < 2; ++a) {
    if (!(a == 0 ? uclosed : vclosed)) continue;
    const double lo = a == 0 ? box->umin : box->vmin, hi = a == 0 ? box->umax : box->vmax;
    const double P = hi - lo;
    for (int d = 0; d < face->ndom; ++d) {
      const int base = face_loop_base(face, d), n = face->nedges[d];
      if (n < 1 || !uv_curve_usable(face->edgecurve[base])) continue;
      double point[2];
      uv_curve_point(face->edgecurve[base], -1, point);
      double g = point[a], sum = 0;
      bool shifted = false;
      for (int k = base + 1; k < base + n; ++k) {
        gco_pcurve *c = face->edgecurve[k];
        if (!uv_curve_usable(c)) continue;
        uv_curve_point(c, 0, point);
        // A start one period off the previous end is the same place across the seam. With a period
        // of 6.283, a curve starting at 0 after an end at 6.283 has its points moved up by 6.283,
        // and its old evaluation data is dropped.
        if (std::fabs(std::fabs(point[a] - g) - P) < 0.001) {
          for (int i = 0; i < c->npoints; ++i) c->points[4 * i + a] += g - point[a];
          free_pcurve_eval_data(&c->spans);
          shifted = true;
        }
        uv_curve_point(c, -1, point);
        sum += (point[a] + g) / 2;
        g = point[a];
      }
      uv_curve_point(face->edgecurve[base], 0, point);
      // Shifting has carried the walk a whole period away from the loop's start, so the loop
      // cannot close in uv.
      if (std::fabs(std::fabs(point[a] - g) - P) < 0.001) {
        log_error("Error - disconnected face edges\n");
        return -1;
      }
      if (!shifted) continue;
      const double m = sum / n;
      const double move = lo > m ? P : (hi < m ? -P : 0);
      for (int k = base; move != 0 && k < base + n; ++k)
        if (face->edgecurve[k]) face->edgecurve[k]->origin[a] += move;
    }
  }
  return 0;
}
