// Solid topology check: every broken link between a solid, its faces, their
// edges and the edges' vertices is reported as a numbered message, with a
// summary of the exceptions by class. Nothing is changed.
#include <climits>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// Walks a solid's shells down to its faces, the edge entries of each face loop and the two
// vertices of each edge. The walkers log broken links as they go and add to one shared tally,
// passed by reference. An entry that is not the right type of body ends the checks below it, as
// there is nothing to read there, while a wrong link is counted and the walk goes on. The two link
// checks outside the namespace log nothing and return codes, which the walkers turn into messages
// and counts. A summary follows only when something was counted.
struct exceptions {
  int entity_type = 0, back_pointer = 0, orientation = 0, unclassified = 0, continuity = 0;
  int total() const { return entity_type + back_pointer + orientation + unclassified + continuity; }
};

// The vertex at which a use begins or ends in travel order.
int use_vertex(const gco_edge *edge, int direction, bool end) {
  // Both tests must agree to give the second vertex. Direction 1 ends at vertices[1] and begins at
  // vertices[0]; direction -1 ends at vertices[0] and begins at vertices[1]. A direction of 0
  // counts as reversed.
  return (direction > 0) == end ? edge->vertices[1] : edge->vertices[0];
}

void check_vertices(const gco_block *block, int solid, int face, int id, const gco_edge *edge,
                    exceptions &x) {
  for (int n = 0; n < 2; ++n) {
    const int v = edge->vertices[n];
    if (v <= 0) {
      log_info("#TMSG4 Error - solid %d face id %d  edge id %d  vertex id %d  invalid\n", solid,
               face, id, v);
      ++x.entity_type;
      continue;
    }
    // The code holds only the first failure, so a vertex that lists neither the edge nor the solid
    // is counted once.
    const int code = check_vertex_edge_link(block, v, id, solid);
    if (code == 0) continue;
    // This prefix has no line break; the branch chosen below finishes the line.
    log_info("#TMSG4 Error - solid %d face id %d edge id %d ", solid, face, id);
    if (code == 1)
      log_info("vertex %d (id %d) is not a vertex\n", n, v), ++x.entity_type;
    else if (code == 2)
      log_info("vertex %d (id %d) does not link to edge\n", n, v), ++x.back_pointer;
    else if (code == 3)
      log_info("vertex %d (id %d) does not link to solid\n", n, v), ++x.back_pointer;
    else
      log_info(" \n"), ++x.unclassified;
  }
}

void check_orientation(const gco_block *block, int solid, bool open, int face, int id,
                       const gco_edge *edge, exceptions &x) {
  int code = 0;
  // The general check returns 1 for an edge without exactly two faces. A boundary edge of an open
  // solid rightly has one, so here it only has to name this face.
  if (open && edge->nfaces == 1)
    code = edge->faces[0] == face ? 0 : 3;
  else
    code = check_edge_face_orientation(block, id);
  if (code == 0) return;
  log_info("#TMSG3 Error - solid %d face id %d edge id %d ", solid, face, id);
  if (code == 1) {
    if (!open) log_info("- nfaces incorrect %d\n", edge->nfaces);
    ++x.back_pointer;
  } else if (code == 2 || code == -2) {
    // Both uses run the same way. The walk meets the edge at each of its uses, so one such edge is
    // normally counted twice.
    log_info("- usage incorrect %d\n", code);
    ++x.orientation;
  } else if (code == 3) {
    log_info("- linkage incorrect\n");
    ++x.back_pointer;
  } else {
    log_info(" \n");
    ++x.unclassified;
  }
}

void check_continuity(const gco_block *block, int solid, const gco_face *f, int face, int at,
                      int domain, int first, int last, exceptions &x) {
  int next = -1;
  if (next_loop_edge_position(f, at, domain, first, last, &next) != 0) return;
  const gco_edge *a = gco_live_body<gco_edge>(block, f->edgeptr[at], GCO_EDGE);
  const gco_edge *b = gco_live_body<gco_edge>(block, f->edgeptr[next], GCO_EDGE);
  // The next entry gets its own check when the loop in check_face reaches it, so a missing body
  // only ends this comparison.
  if (!a || !b) return;
  const int end = use_vertex(a, f->direction[at], true);
  const int start = use_vertex(b, f->direction[next], false);
  // Vertex ids are compared, not positions: two distinct vertices at the same point still count as
  // a break.
  if (end == start) return;
  log_info("#TMSG2 Error - solid %d face id %d edge id %d vert %d does not link to\n", solid, face,
           f->edgeptr[at], end);
  log_info("#TMSG2                        next edge id %d vert %d \n", f->edgeptr[next], start);
  ++x.continuity;
}

void check_edge_entry(const gco_block *block, int solid, bool open, const gco_face *f, int face,
                      int at, int domain, int first, int last, exceptions &x) {
  const int id = f->edgeptr[at];
  const gco_edge *edge = gco_live_body<gco_edge>(block, id, GCO_EDGE);
  if (!edge) {
    log_info("#TMSG1 Error - solid %d face id %d edge id %d is not an edge\n", solid, face, id);
    ++x.entity_type;
    return;
  }
  if (!is_edge_curve_type(live_entity_type(block, edge->curve))) {
    log_info("#TMSG1 Error - solid %d face id %d edge id %d curve id %d is not a curve\n", solid,
             face, id, edge->curve);
    ++x.entity_type;
  }
  // The face count guards each slot, so a stale id in an unused slot is not taken for a link.
  const bool links =
      (edge->nfaces > 0 && edge->faces[0] == face) || (edge->nfaces > 1 && edge->faces[1] == face);
  if (!links) {
    log_info("#TMSG2 Error - solid %d face id %d edge id %d does not link to face\n", solid, face,
             id);
    ++x.back_pointer;
  } else {
    // Only earlier entries of the same loop are compared, so a pair is reported once, at its later
    // use. An edge at positions 0 and 3 is found when the walk is at 3. Such a double use is
    // accepted only if both face slots name the same face.
    for (int k = first; k < at; ++k) {
      if (f->edgeptr[k] != id || (edge->nfaces == 2 && edge->faces[1] == edge->faces[0])) continue;
      log_info(
          "#TMSG2 Error - solid %d face id %d edge id %d used twice by face does not have "
          "double link\n",
          solid, face, id);
      ++x.back_pointer;
    }
  }
  check_orientation(block, solid, open, face, id, edge, x);
  check_vertices(block, solid, face, id, edge, x);
  check_continuity(block, solid, f, face, at, domain, first, last, x);
}

void check_face(const gco_block *block, int solid, bool open, int ordinal, int face,
                exceptions &x) {
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f) {
    log_info("#TMSG1 Error - solid %d face %d (id %d) is not a face\n", solid, ordinal, face);
    ++x.entity_type;
    return;
  }
  if (f->solid != solid) {
    log_info("#TMSG2 Error - solid %d face id %d does not link to solid\n", solid, face);
    ++x.back_pointer;
  }
  if (!is_face_surface_type(live_entity_type(block, f->surfid))) {
    log_info("#TMSG1 Error - solid %d face id %d surface id %d is not a surface\n", solid, face,
             f->surfid);
    ++x.entity_type;
  }
  int first = 0;
  // The loops lie end to end in one flat edge array, and first moves on by each loop's length.
  // With nedges 4 and 3 the loops cover positions 0 to 3 and 4 to 6. An empty loop has last below
  // first and is passed over.
  for (int d = 0; d < f->ndom && f->nedges; first += f->nedges[d], ++d) {
    const int last = first + f->nedges[d] - 1;
    for (int at = first; at <= last; ++at) {
      const int id = f->edgeptr[at];
      if (id > 0) {
        check_edge_entry(block, solid, open, f, face, at, d, first, last, x);
      } else if (id < 0) {
        // A negative entry is a vertex id with its sign changed, so -7 means vertex 7. INT_MIN has
        // no positive counterpart in an int, and negating it would overflow, so it is reported as
        // invalid instead.
        const gco_vertex *v =
            id > INT_MIN ? gco_live_body<gco_vertex>(block, -id, GCO_VERTEX) : nullptr;
        if (!v) {
          log_info("#TMSG1 Error - solid %d face id %d edge id %d is not a vertex loop\n", solid,
                   face, id);
          ++x.entity_type;
        } else if (v->solid != solid) {
          log_info("#TMSG5 Error - vertex id %d does not link to solid %d\n", -id, solid);
          ++x.back_pointer;
        }
      }
    }
  }
}

void summary(int solid, const exceptions &x) {
  const char *stars =
      "#TMSG0 *******************************************************************\n";
  log_info("#TMSG0\n");
  log_info("%s", stars);
  log_info("#TMSG0 Topology exceptions for solid id %d ...\n", solid);
  if (x.orientation)
    log_info("#TMSG0\n"), log_info("#TMSG0 %5d Orientation errors\n", x.orientation);
  if (x.entity_type)
    log_info("#TMSG0\n"), log_info("#TMSG0 %5d Entity type errors - corrupt body\n", x.entity_type);
  if (x.back_pointer && !x.continuity) {
    log_info("#TMSG0\n");
    log_info("#TMSG0 %5d Back pointer errors\n", x.back_pointer);
    // The hint is left out when entity type errors were counted too.
    if (!x.entity_type) log_info("#TMSG0 It may be possible to extract and resew the faces\n");
  }
  if (x.unclassified)
    log_info("#TMSG0\n"), log_info("#TMSG0 %5d Unclassified errors\n", x.unclassified);
  log_info("#TMSG0\n");
  log_info("%s", stars);
}

// The uses of the edge in one face, from a flat position on.
int orientation_sum(const gco_face *f, int edge, int from, int *found) {
  int sum = 0;
  const int entries = gco_face_entry_count(f);
  for (int i = from; i < entries; ++i) {
    if (f->edgeptr[i] != edge) continue;
    // The face's own sense is multiplied in, so a forward use on a reversed face counts as -1.
    // When there is no match the position stays untouched, and the caller knows this by its
    // initial -1, since a sum of 0 would not tell.
    sum += f->direction[i] * f->dirn;
    *found = i;
    return sum;
  }
  return 0;
}

} // namespace

// Adds the signed uses of the edge in its two faces. Opposite uses, +1 and -1, give 0, and equal
// ones give 2 or -2. Code 1 means that the edge is missing or has not exactly two faces, and 3
// that a face is unusable or does not hold the edge.
int check_edge_face_orientation(const gco_block *block, int edge) {
  const gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  if (!e || e->nfaces != 2) return 1;
  const gco_face *a = gco_live_body<gco_face>(block, e->faces[0], GCO_FACE);
  const gco_face *b = gco_live_body<gco_face>(block, e->faces[1], GCO_FACE);
  if (!a || !b || a->ndom < 1 || b->ndom < 1) return 3;
  int first = -1, second = -1;
  int sum = orientation_sum(a, edge, 0, &first);
  if (first < 0) return 3;
  // When both slots name one face, the search goes on behind the first use. Starting at 0 again
  // would count the same entry twice and report a sound seam as 2 or -2.
  sum += orientation_sum(b, edge, a == b ? first + 1 : 0, &second);
  if (second < 0) return 3;
  return sum;
}

// Returns 0 for a good link, otherwise the first failure in this order: 1 not a vertex, 2 edge not
// listed, 3 wrong solid.
int check_vertex_edge_link(const gco_block *block, int vertex, int edge, int solid) {
  const gco_vertex *v = gco_live_body<gco_vertex>(block, vertex, GCO_VERTEX);
  if (!v) return 1;
  bool listed = false;
  for (int i = 0; i < v->nedges && v->edges; ++i) listed = listed || v->edges[i] == edge;
  if (!listed) return 2;
  return v->solid == solid ? 0 : 3;
}

// Returns 0 when nothing was counted, -2 when there was an entity type error, and -1 for other
// exceptions or when the id is no solid at all.
int check_solid_topology(const gco_block *block, int solid) {
  const gco_data *s = gco_live_slot(block, solid, GCO_BREP);
  if (!s) s = gco_live_slot(block, solid, GCO_OPEN_BREP);
  if (!s || !s->body) {
    log_info("#TMSG0 Error - entity %d is not a brep solid or open solid\n", solid);
    return -1;
  }
  const gco_bsolid *b = static_cast<const gco_bsolid *>(s->body);
  exceptions x;
  int ordinal = 0;
  // The ordinal runs on across shells because the faces form one flat array: after a shell of 6
  // faces, the next shell begins at ordinal 6.
  for (int shell = 0; shell < b->nshells && b->nfaces; ++shell)
    for (int i = 0; i < b->nfaces[shell]; ++i, ++ordinal)
      check_face(block, solid, s->header->type == GCO_OPEN_BREP, ordinal, b->faces[ordinal], x);
  if (x.total() == 0) return 0;
  summary(solid, x);
  return x.entity_type ? -2 : -1;
}
