// Face loop services: where the next and the previous edge of a loop sit,
// the first use of an edge in a face and the edge that meets a use at a vertex.
#include "rk_repair.h"

// Positions are flat indices into edgeptr. At most one entry that is no edge is passed over: in 7,
// 0, 9 the next after 7 is 9. On -1 *next is untouched.
int next_loop_edge_position(const gco_face *face, int position, int, int first, int last,
                            int *next) {
  const int *e = face->edgeptr;
  if (position != last) {
    if (e[position + 1] > 0) return *next = position + 1, 0;
    if (position + 2 <= last && e[position + 2] > 0) return *next = position + 2, 0;
    if (position + 1 == last && e[first] > 0) return *next = first, 0;
    return -1;
  }
  if (e[first] > 0) return *next = first, 0;
  // Needs three entries, since in a loop of two first + 1 is the position itself.
  if (last - first + 1 >= 3 && e[first + 1] > 0) return *next = first + 1, 0;
  return -1;
}

int previous_loop_edge_position(const gco_face *face, int position, int, int first, int last,
                                int *previous) {
  const int *e = face->edgeptr;
  const int entries = last - first + 1;
  if (position == first) {
    if (e[last] > 0) return *previous = last, 0;
    if (entries > 2 && e[last - 1] > 0) return *previous = last - 1, 0;
    return -1;
  }
  if (e[position - 1] > 0) return *previous = position - 1, 0;
  if (position - 2 >= first && e[position - 2] > 0) return *previous = position - 2, 0;
  // The entry at first is no edge, so the step wraps to last; with two entries that would be the
  // position itself.
  if (position == first + 1 && entries > 2 && e[last] > 0) return *previous = last, 0;
  return -1;
}

int find_face_edge_use(const gco_face *face, int edge, int *loop, int *loop_position,
                       int *position) {
  if (!face || face->ndom < 1 || !face->nedges || !face->edgeptr) return -1;
  int first = 0;
  for (int d = 0; d < face->ndom; first += face->nedges[d], ++d)
    for (int k = 0; k < face->nedges[d]; ++k) {
      // The first match wins, so an edge used twice, as on a seam, gives its earlier use.
      if (face->edgeptr[first + k] != edge) continue;
      *loop = d, *loop_position = k, *position = first + k;
      return 0;
    }
  return -1;
}

namespace {

// The edge entry a step away from position k of a loop, cyclically, passing
// over one degenerate entry.
int loop_neighbour(const int *entries, int count, int k, int step) {
  // Adding count keeps the index from going negative: k = 0, step = -1, count = 4 gives 3.
  int at = (k + step + count) % count;
  if (entries[at] == 0) at = (at + step + count) % count;
  return entries[at];
}

} // namespace

int adjacent_loop_edge(const gco_block *block, int face, int edge, int vertex, int *adjacent) {
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  const gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  if (!f || !e || (e->vertices[0] != vertex && e->vertices[1] != vertex)) return -1;
  if (!f->nedges || !f->edgeptr || !f->direction) return -1;
  int first = 0;
  for (int d = 0; d < f->ndom; first += f->nedges[d], ++d) {
    const int count = f->nedges[d];
    if (count < 1) return -1;
    const int *entries = f->edgeptr + first;
    for (int k = 0; k < count; ++k) {
      if (entries[k] != edge) continue;
      // An edge alone in its loop meets itself.
      if (count == 1) return *adjacent = edge, 0;
      const bool forward = f->direction[first + k] > 0;
      // A forward use starts at vertices[0], a reversed one at vertices[1]. The neighbour at the
      // start is the previous entry, at the end the next; a closed edge, with one vertex at both
      // ends, gives the previous.
      const bool starts_here = e->vertices[forward ? 0 : 1] == vertex;
      *adjacent = loop_neighbour(entries, count, k, starts_here ? -1 : 1);
      return 0;
    }
  }
  return -1;
}
