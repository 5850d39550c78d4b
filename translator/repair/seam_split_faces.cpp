// A face on a closed surface whose edges are already split where they cross
// the seam lines is cut into the pieces that lie between those lines: every
// edge use is placed in its quarter of the parameter box, consecutive uses
// that meet inside a quarter are linked, and every other junction is placed
// on a seam side, from which the pieces are assembled.
#include <algorithm>
#include <cmath>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// Control points are stored relative to the curve's origin, so changing origin[k] moves the whole
// curve without touching a point.
double coordinate(const gco_pcurve *c, int i, int k) { return c->points[4 * i + k] + c->origin[k]; }

// Which half of a closed direction a curve that runs along a seam line
// belongs to (the one it bounds counter-clockwise); a curve along the upper
// or lower line of the other half is moved by a period onto its copy.
int half_along_line(gco_pcurve *c, const double t[6], int direction, int line) {
  // With a u range of 0 to 10, a curve on u = 0 that runs up in v cannot be the left side of half
  // 1, since a counter-clockwise boundary runs down there. It is taken as the right side of half
  // 2, so its origin moves by 10 onto u = 10 and 2 is returned.
  const int k = direction - 1, r = 1 - k;
  const double run = coordinate(c, c->npoints - 1, r) - coordinate(c, 0, r);
  const double period = t[k + 4] - t[k];
  // Along u lines the halves follow the run in v (a tie runs down); along v
  // lines the run in u (a tie runs right) with the senses turned round.
  const bool forward = direction == 1 ? run > 0 : run < 0;
  if (line == 1) return forward ? 1 : 2;
  if (line == 0) {
    if (!forward) return 1;
    c->origin[k] += period;
    return 2;
  }
  if (forward) return 2;
  c->origin[k] -= period;
  return 1;
}

void uv_start(const gco_pcurve *c, double p[2]) { uv_curve_point(c, 0, p); }
void uv_end(const gco_pcurve *c, double p[2]) { uv_curve_point(c, -1, p); }

int total_uses(const gco_face *f) {
  int n = 0;
  for (int d = 0; d < f->ndom; ++d) n += f->nedges[d];
  return n;
}

} // namespace

// The table holds umin, vmin, umid, vmid, umax, vmax, so k, k + 2 and k + 4 are the three lines of
// one direction. The start point decides the half unless it lies on a line. A start below the
// lower line or above the upper one counts as on that line, so the curve must already have been
// shifted into the period.
int classify_uv_curve_half(gco_pcurve *curve, const double table[6], int direction, int *half) {
  if (!uv_curve_usable(curve)) return -1;
  const int k = direction - 1;
  const double lo = table[k], mid = table[k + 2], hi = table[k + 4];
  const double tol = 5e-6 * (hi - lo);
  const double c0 = coordinate(curve, 0, k);
  int line = -1;
  if (c0 < lo + tol)
    line = 0;
  else if (c0 < mid - tol)
    *half = 1;
  else if (c0 < mid + tol)
    line = 1;
  else if (c0 < hi - tol)
    *half = 2;
  else
    line = 2;
  if (line < 0) return 0;
  const double at = line == 0 ? lo : (line == 1 ? mid : hi);
  for (int i = 1; i < curve->npoints; ++i) {
    const double ci = coordinate(curve, i, k);
    if (std::fabs(ci - at) > tol) {
      *half = (at + ci) / 2 < mid ? 1 : 2;
      return 0;
    }
  }
  *half = half_along_line(curve, table, direction, line);
  return 0;
}

// The results are indices into the table: 0, 2 or 4 for a u line, 1, 3 or 5 for a v line, and -1
// for no line or a direction that is not closed. Both are set when the point is at a corner of the
// quarters.
int find_seam_line_of_point(const double table[6], int uclosed, int vclosed, const double uv[2],
                            int *u_line, int *v_line) {
  *u_line = *v_line = -1;
  for (int k = 0; k < 2; ++k) {
    if (!(k == 0 ? uclosed : vclosed)) continue;
    const double tol = 1e-5 * (table[k + 4] - table[k]);
    for (int line = k; line <= k + 4; line += 2)
      if (std::fabs(uv[k] - table[line]) < tol) {
        (k == 0 ? *u_line : *v_line) = line;
        break;
      }
  }
  return *u_line >= 0 || *v_line >= 0 ? 1 : 0;
}

// Directions are chords over a few control points at the junction, not end tangents. Arriving
// along (1, 0) and leaving along (0, -1) gives a cross product of -1, hence clockwise; going
// straight on gives 0 and is not.
int uv_turn_is_clockwise(const gco_pcurve *incoming, const gco_pcurve *outgoing) {
  const int n = incoming->npoints, m = outgoing->npoints;
  double a[2], b[2], c[2], d[2];
  uv_curve_point(incoming, std::max(n - 4, 0), a);
  uv_curve_point(incoming, n - 1, b);
  uv_curve_point(outgoing, 0, c);
  uv_curve_point(outgoing, std::min(2, m - 1), d);
  const double cross = (b[0] - a[0]) * (d[1] - c[1]) - (b[1] - a[1]) * (d[0] - c[0]);
  return cross < 0 ? 1 : 0;
}

// The code is the table index plus one, so it is always positive on a single line, and the
// position is the other coordinate, measured along that line. Only a corner needs the quadrant and
// the end (1 for the start of a use, 2 for its end) to choose between two sides.
int locate_seam_boundary_point(const double table[6], int uclosed, int vclosed, const double uv[2],
                               int quadrant, int end, int *code, double *position) {
  int u_line = -1, v_line = -1;
  if (!find_seam_line_of_point(table, uclosed, vclosed, uv, &u_line, &v_line)) return -1;
  if (u_line >= 0 && v_line < 0) {
    *code = u_line + 1;
    *position = uv[1];
    return 0;
  }
  if (v_line >= 0 && u_line < 0) {
    *code = v_line + 1;
    *position = uv[0];
    return 0;
  }
  return locate_seam_corner_side(table, u_line, v_line, quadrant, end, code, position);
}

int create_split_faces(split_work &work, int *new_count, int *new_ids, int room) {
  gco_block *block = work.block;
  const int n = static_cast<int>(work.pieces.size());
  if (work.closure == 3) find_split_corner_vertices(work);
  // A positive link is a seam side code, so a piece is started only from an unused use with at
  // least one end on a seam. Loops that never touch a seam are left for assemble_internal_domain.
  auto next_start = [&]() {
    for (int j = 0; j < n; ++j)
      if (work.uses[j] == 0 && (work.links[2 * j] > 0 || work.links[2 * j + 1] > 0)) return j;
    return -1;
  };
  int start = next_start();
  double offset[2] = {0, 0};
  // On a surface closed both ways, no use may touch a seam at all; a quadrant face then has to
  // exist before the remaining loops can be placed in it.
  if (start < 0 && work.closure == 3) {
    if (create_quadrant_face(work, offset) != 0) return -1;
    work.faces.push_back(work.source_face);
    work.face_pieces.push_back(1);
    work.offsets.insert(work.offsets.end(), offset, offset + 2);
  }
  // The bound on the number of faces ends the loop even if a start is never marked as used.
  while (start >= 0 && static_cast<int>(work.faces.size()) < 2 * n) {
    // Only the first piece passes 0 as its id; later ones pass -1.
    int id = work.faces.empty() ? 0 : -1;
    if (assemble_split_face(work, start, &id, offset) != 0) return -1;
    work.faces.push_back(id);
    work.face_pieces.push_back(work.pieces[start]);
    work.offsets.insert(work.offsets.end(), offset, offset + 2);
    start = next_start();
  }
  if (work.closure == 3 && create_free_edge_face(work, work.source->surfid) != 0) return -1;
  for (int j = 0; j < n; ++j)
    if (work.uses[j] == 0 && !work.faces.empty() && assemble_internal_domain(work, j) != 0)
      return -1;
  remove_small_single_use_edge(work);
  if (live_entity_type(block, work.source->surfid) == GCO_PSURFACE)
    for (size_t k = 0; k < work.faces.size(); ++k) {
      gco_face *f = gco_live_body<gco_face>(block, work.faces[k], GCO_FACE);
      for (int e = 0; f && e < total_uses(f); ++e)
        if (f->edgecurve[e]) {
          // The offsets run parallel to the faces, two per face. The evaluation data is dropped
          // because the origin it was built with has changed.
          f->edgecurve[e]->origin[0] -= work.offsets[2 * k];
          f->edgecurve[e]->origin[1] -= work.offsets[2 * k + 1];
          free_pcurve_eval_data(&f->edgecurve[e]->spans);
        }
    }
  const double tol =
      model_unit_factor > 0 && model_unit_factor < 100000 ? 0.001 / model_unit_factor : 0.001;
  // A failed merge stops the merging but does not fail the split.
  for (int id : work.faces)
    if (merge_face_loop_vertices(block, id, tol) != 0) break;
  *new_count = 0;
  // Entry 0 is skipped because the first piece is not a new face. If the rest exceed room, the ids
  // that fit are still returned, along with -1.
  for (size_t k = 1; k < work.faces.size(); ++k)
    if (*new_count < room) new_ids[(*new_count)++] = work.faces[k];
  return static_cast<int>(work.faces.size()) - 1 > room ? -1 : 0;
}

int build_split_seam_faces(gco_block *block, int face_id, int search_start, int *id_counter,
                           int uclosed, int vclosed, const gco_param_box *box, int *new_count,
                           int *new_ids, int room) {
  *new_count = 0;
  gco_face *face = gco_live_body<gco_face>(block, face_id, GCO_FACE);
  if (!face) return -1;
  // The block's count is raised to the caller's counter first, and the counter is read back from
  // it at the end, on failure too.
  if (id_counter && *id_counter > block->count && *id_counter <= block->capacity)
    block->count = *id_counter;
  split_work work;
  work.block = block;
  work.source_face = face_id;
  work.source = face;
  // 1 means closed in u, 2 closed in v, 3 both.
  work.closure = uclosed + 2 * vclosed;
  work.box = {box->umin, box->vmin, (box->umin + box->umax) / 2, (box->vmin + box->vmax) / 2,
              box->umax, box->vmax};
  work.next_free = search_start;
  const double table[6] = {work.box.umin, work.box.vmin, work.box.umid,
                           work.box.vmid, work.box.umax, work.box.vmax};
  const int n = total_uses(face);
  work.pieces.assign(n, 1);
  work.uses.assign(n, 0);
  // Each use has two slots, 2j for its start and 2j + 1 for its end. A positive link is a seam
  // side code; zero or below is the negated index of the adjoining use, so use 0 is stored as 0.
  // The initial -10000 marks a slot not yet set.
  work.links.assign(2 * n, -10000);
  work.positions.assign(2 * n, -10000);
  // All uses are classified before any junction is compared, because classifying can move a curve
  // by a period and so change its end points.
  for (int j = 0; j < n; ++j) {
    int uh = 1, vh = 1;
    if (!uv_curve_usable(face->edgecurve[j]) ||
        (uclosed && classify_uv_curve_half(face->edgecurve[j], table, 1, &uh) != 0) ||
        (vclosed && classify_uv_curve_half(face->edgecurve[j], table, 2, &vh) != 0))
      return -1;
    // Quarters are numbered 1 to 4: u half 2 with v half 1 gives 2, u half 1 with v half 2 gives
    // 3. A direction that is not closed stays at half 1.
    work.pieces[j] = uh + 2 * (vh - 1);
  }
  bool split = false, failed = false;
  for (int d = 0, base = 0; d < face->ndom; base += face->nedges[d++]) {
    const int m = face->nedges[d];
    if (m < 1) continue;
    double previous_end[2];
    uv_end(face->edgecurve[base + m - 1], previous_end);
    for (int k = 0; k < m; ++k) {
      const int j = base + k, p = base + (k + m - 1) % m;
      double s[2];
      uv_start(face->edgecurve[j], s);
      int ul = -1, vl = -1;
      const bool on_line = find_seam_line_of_point(table, uclosed, vclosed, s, &ul, &vl) != 0;
      const double dx = s[0] - previous_end[0], dy = s[1] - previous_end[1];
      const double d2 = dx * dx + dy * dy;
      const bool same = work.pieces[p] == work.pieces[j];
      auto link = [&]() { work.links[2 * j] = -p, work.links[2 * p + 1] = -j; };
      // The squared distance means a gap below 1e-4. A clockwise turn on a seam line is not linked
      // even within one quarter; both ends then go onto seam sides.
      if (d2 < 1e-8 && same &&
          (!on_line || !uv_turn_is_clockwise(face->edgecurve[p], face->edgecurve[j]))) {
        link();
      } else if (locate_seam_boundary_point(table, uclosed, vclosed, s, work.pieces[j], 1,
                                            &work.links[2 * j], &work.positions[2 * j]) != 0) {
        // Away from the seams a wider gap, up to 1e-2, is still accepted as a junction, since
        // there is no side to place it on.
        if (!on_line && d2 < 1e-4 && same) {
          link();
        } else {
          log_error("Error in sort of split seam face edges\n");
          failed = true;
        }
      } else if (locate_seam_boundary_point(table, uclosed, vclosed, previous_end, work.pieces[p],
                                            2, &work.links[2 * p + 1],
                                            &work.positions[2 * p + 1]) != 0) {
        log_error("Error in sort of split seam face edges\n");
        failed = true;
      } else {
        split = true;
        double &a = work.positions[2 * p + 1], &b = work.positions[2 * j];
        // The two ends of one junction get an identical position, so that rounding cannot order
        // them differently along the side: 2.00002 and 2.00004 both become 2.00003.
        if (std::fabs(a - b) < 1e-4) a = b = (a + b) / 2;
      }
      uv_end(face->edgecurve[j], previous_end);
    }
  }
  int result = 0;
  // Without a seam junction the face is left whole and 0 is returned with no new faces. A face
  // whose first loop is missing or empty is still cut, as the seams alone bound its pieces.
  if (failed)
    result = -1;
  else if (split || face->ndom < 1 || face->nedges[0] < 1)
    result = create_split_faces(work, new_count, new_ids, room);
  // The first piece took the face's slot: the record being split is done with.
  if (block->slots[face_id].body != face) free_face(&face);
  if (id_counter) *id_counter = block->count;
  return result;
}
