// One face of a solid made valid before it is written: its loops turned to
// run the right way round in uv, given uv curves, aligned and ordered, its
// collapsed sides given degenerate edges, loops of one edge split, and a face
// on a closed surface cut into pieces at the surface's seams.
#include <cmath>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

int total_entries(const gco_face *f) {
  int n = 0;
  for (int d = 0; d < f->ndom; ++d) n += f->nedges[d];
  return n;
}

bool has_first_uv_curve(const gco_face *f) {
  return f->edgecurve && total_entries(f) > 0 && f->edgecurve[0];
}

void free_uv_curves(gco_face *f) {
  for (int k = 0; f && f->edgecurve && k < total_entries(f); ++k)
    if (f->edgecurve[k]) free_pcurve(&f->edgecurve[k]);
}

void turn_over(gco_block *block, int id) {
  gco_face *f = edge_data_face(block, id);
  if (f) reverse_face(&f);
}

// What one validation knows of its face's surface.
struct face_shape {
  int uclosed = 0, vclosed = 0, ucode = 0, vcode = 0;
  gco_param_box box{};
};

// The face on a surface closed in neither direction.
int validate_open_face(gco_block *block, int id, const face_shape &s, int r, bool reversed,
                       int *counter) {
  int degenerate = 0;
  bool ran = false;
  if (r == 0) {
    if (s.ucode != 0 || s.vcode != 0) {
      degenerate = add_degenerate_edges(block, id, s.ucode, s.vcode, counter);
      ran = true;
    }
    if (split_single_edge_loops(block, id, counter) == -1) r = -1;
  }
  if (reversed) turn_over(block, id);
  if (r != 0 && (!ran || degenerate != 0)) return r;
  gco_face *f = edge_data_face(block, id);
  if (!f || f->ndom <= 1) return r;
  if (has_first_uv_curve(f)) {
    order_face_loops(f, s.uclosed, s.vclosed, &s.box);
    return r;
  }
  if (make_face_curvelist_alt(block, id) != 0) return r;
  f = edge_data_face(block, id);
  if (!f) return r;
  order_face_loops(f, s.uclosed, s.vclosed, &s.box);
  free_uv_curves(f);
  return r;
}

// Twice the signed uv area of the face's loops, when every loop closes up
// in uv: a loop running round a closed direction has no area of its own, so
// the face then has none to compare its pieces with.
bool closed_loops_uv_area(gco_face *f, double *area) {
  if (!f || f->ndom < 1 || total_entries(f) < 1 || !f->edgecurve) return false;
  *area = 0;
  for (int d = 0; d < f->ndom; ++d) {
    if (f->nedges[d] < 1) return false;
    const int base = face_loop_base(f, d);
    const gco_pcurve *first = f->edgecurve[base], *last = f->edgecurve[base + f->nedges[d] - 1];
    if (!uv_curve_usable(first) || !uv_curve_usable(last)) return false;
    double a[2], b[2], loop = 0;
    uv_curve_point(first, 0, a);
    uv_curve_point(last, -1, b);
    if (std::hypot(a[0] - b[0], a[1] - b[1]) > 1e-6) return false;
    if (get_loop_uv_area(f, d, 1, 1, &loop) != 0) return false;
    *area += loop;
  }
  return true;
}

// Pieces cut from a face whose loops close up in uv cover the face and
// nothing else: where they cover more (a loop read as a hole in the whole
// surface) the split is wrong and the face is refused rather than written.
bool pieces_cover_face(gco_block *block, int id, double face_area, const int *new_ids,
                       int new_count) {
  double sum = 0, part = 0;
  gco_face *f = edge_data_face(block, id);
  if (!closed_loops_uv_area(f, &part)) return true;
  sum += part;
  for (int k = 0; k < new_count; ++k) {
    if (!closed_loops_uv_area(edge_data_face(block, new_ids[k]), &part)) return true;
    sum += part;
  }
  if (std::fabs(sum - face_area) <= 0.01 * std::fmax(std::fabs(face_area), std::fabs(sum)))
    return true;
  // Half the sums with their sign turned: counter-clockwise areas positive.
  log_error("Error - the pieces split from face %d cover a uv area of %g, its loops %g\n", id,
            -sum / 2, -face_area / 2);
  return false;
}

// Splits at the seams and cuts the face into pieces (from the degenerate
// edges on, when the face needs its seams processed).
// measured says whether face_area, the loops' uv area as given, is known.
int split_face_at_seams(gco_block *block, int id, const face_shape &s, int *lowest, int *counter,
                        int *new_count, int *new_ids, int room, bool measured, double face_area) {
  int r = 0;
  if (s.uclosed == 1 && split_face_edges_at_seams(block, id, counter, 1, &s.box) == -1) r = -1;
  if (s.vclosed == 1 && split_face_edges_at_seams(block, id, counter, 2, &s.box) == -1) r = -1;
  if (split_seam_single_edge_loops(block, id, counter, s.uclosed, s.vclosed, &s.box) == -1)
    return -1;
  if (r != 0) return r;
  if (build_split_seam_faces(block, id, lowest ? *lowest : 0, counter, s.uclosed, s.vclosed, &s.box,
                             new_count, new_ids, room) == -1)
    return -1;
  gco_face *f = edge_data_face(block, id);
  if (!f || check_face_edges_connected(f, s.uclosed, s.vclosed, &s.box) == -1) return -1;
  if (measured && !pieces_cover_face(block, id, face_area, new_ids, *new_count)) return -1;
  return 0;
}

// The face on a surface closed in u or v.
int validate_closed_face(gco_block *block, int id, const face_shape &s, int r, bool reversed,
                         int *lowest, int *counter, int *new_count, int *new_ids, int room) {
  gco_face *f = edge_data_face(block, id);
  bool made = false;
  if (!has_first_uv_curve(f)) {
    if (make_face_curvelist_alt(block, id) != 0) {
      log_error("Error in creating 2D edges for face %d\n", id);
      return -1;
    }
    // A face without edges has no curves to make: the uv curves its slot
    // holds after the split are those of the quarter's new seam edges,
    // which nothing else would give it again.
    made = f && total_entries(f) > 0;
  }
  int seams = 0;
  bool measured = false;
  double face_area = 0;
  if (r == 0) {
    f = edge_data_face(block, id);
    if (f) align_face_uv_loops(f, block);
    // Measured before the loops are ordered, which may read a loop as a
    // hole in the whole surface.
    measured = closed_loops_uv_area(f, &face_area);
    if (f) order_closed_face_loops(f, s.uclosed, s.vclosed, s.ucode, s.vcode, &s.box, &seams);
  }
  if (!seams) {
    if (split_single_edge_loops(block, id, counter) == -1) r = -1;
    if (reversed) turn_over(block, id);
    return r;
  }
  f = edge_data_face(block, id);
  if (f && process_vertex_loops(f, &s.box, s.ucode, s.vcode) != 0)
    log_error("Error in processing for vertex loops face %d\n", id);
  bool split = false;
  if (r == 0 && (s.ucode != 0 || s.vcode != 0))
    r = add_degenerate_edges(block, id, s.ucode, s.vcode, counter);
  if (r == 0) {
    r = split_face_at_seams(block, id, s, lowest, counter, new_count, new_ids, room, measured,
                            face_area);
    split = true;
  }
  if (!split && split_single_edge_loops(block, id, counter) == -1) r = -1;
  if (made) free_uv_curves(edge_data_face(block, id));
  if (reversed) {
    turn_over(block, id);
    for (int k = 0; k < *new_count; ++k) turn_over(block, new_ids[k]);
  }
  return r;
}

} // namespace

int validate_face(gco_block *block, int face, int *lowest, int *counter, int *new_count,
                  int *new_ids, int room) {
  *new_count = 0;
  const gco_face *f = edge_data_face(block, face);
  if (!f) return -1;
  face_shape s;
  gco_param_box closure{};
  // A surface whose closure cannot be told cannot be validated: its flags
  // would be guesses.
  if (!surface_shape(block, f->surfid, &s.uclosed, &s.vclosed, &closure, &s.ucode, &s.vcode,
                     &s.box))
    return -1;
  double measure = 0;
  int r = check_face_orientation(block, face, &measure);
  // On a surface that wraps round both ways (a torus, a sphere) the loops'
  // areas cannot tell a face's outer loops from holes in the whole surface:
  // the face's sense, from its dirn, says which way its loops go.
  const bool wrapping =
      (s.uclosed && s.vclosed) || (s.uclosed && s.vcode == 3) || (s.vclosed && s.ucode == 3);
  const bool reversed =
      r == 0 && (wrapping ? loops_run_clockwise(block, edge_data_face(block, face)) : measure > 0);
  if (reversed) turn_over(block, face);
  if (!s.uclosed && !s.vclosed) return validate_open_face(block, face, s, r, reversed, counter);
  return validate_closed_face(block, face, s, r, reversed, lowest, counter, new_count, new_ids,
                              room);
}
