// Helpers shared by the heal passes (small edges, slivers, spikes and the
// face edits under them); not part of the library's interface.
#pragma once

#include "repair_internal.h"

namespace heal {

inline gco_face *face_of(gco_block *block, int id) {
  return gco_live_body<gco_face>(block, id, GCO_FACE);
}
inline gco_edge *edge_of(gco_block *block, int id) {
  return gco_live_body<gco_edge>(block, id, GCO_EDGE);
}
inline gco_vertex *vertex_of(gco_block *block, int id) {
  return gco_live_body<gco_vertex>(block, id, GCO_VERTEX);
}
// The solid body of a live slot of type 26 or 27, else null.
gco_bsolid *solid_of(gco_block *block, int id);

// Where a use runs in loop order: the edge's own ends for a forward use,
// exchanged for a reversed one.
inline int use_start(const gco_edge *e, int direction) {
  return direction > 0 ? e->vertices[0] : e->vertices[1];
}
inline int use_end(const gco_edge *e, int direction) {
  return direction > 0 ? e->vertices[1] : e->vertices[0];
}
// The edge's face other than the given one (its second when the first is
// it), -1 when the edge has no other face.
int other_face(const gco_edge *e, int face);

// First and last flat position of the loop; false for no such loop.
bool loop_bounds(const gco_face *f, int loop, int *first, int *last);
// The loop that holds the flat position, -1 when none.
int loop_of_position(const gco_face *f, int position);
// Takes the entry out (its uv curve freed, the later ones closing up) and
// lowers its loop's count; the loop stays even when it becomes empty.
void close_up_entry(gco_face *f, int position);
// The same, and a loop left empty goes (ndom drops).
void remove_entry_and_empty_loop(gco_face *f, int position);

double distance3(const double *a, const double *b);
double distance3_squared(const double *a, const double *b);

// The solid's total face count.
int solid_face_count(const gco_bsolid *s);
// The solid's face id at the flat position, -1 past the end.
int solid_face_at(const gco_bsolid *s, int position);
// Deletes the solid when one shell is left and it holds no face.
void delete_solid_if_empty(gco_block *block, int solid);

// A vertex loses the edge; when its list becomes empty it is deleted.
void detach_vertex_edge(gco_block *block, int vertex, int edge);
// Deletes the edge's curve (when it names a curve) and the edge.
void delete_edge_and_curve(gco_block *block, int edge);

} // namespace heal
