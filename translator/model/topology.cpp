// Topology bodies: vertices, edges, faces with their trimming curves and
// brep solids; constructors by form code, copies, frees and the face dump.
#include "model_internal.h"
#include "rk_shell.h"

// ---- vertices ---------------------------------------------------------------------

gco_vertex *create_vertex(int form, const double *xyz, int solid, int nedges, const int *edges) {
  auto *v = gco_calloc<gco_vertex>(1, "create_vertex");
  if (!v) return nullptr;
  v->type = GCO_VERTEX;
  // Both forms give an empty vertex that carries only its type.
  if (form == 0 || form == -1) return v;
  // A wrong form or a missing list is reported, but the empty typed record is still returned. A
  // non-null result therefore does not prove that the values were taken.
  if (form != 2300 || !xyz || (nedges > 0 && !edges)) {
    print_gco_error(form != 2300 ? GCO_ERR_BAD_CREATE : GCO_ERR_NULL_POINTER, "create_vertex");
    return v;
  }
  bool failed = false;
  // The vertex owns its own copy of the edge list; the caller keeps the one it passed in.
  v->edges = gco_dup(edges, nedges, "create_vertex", &failed);
  if (failed) {
    std::free(v);
    return nullptr;
  }
  for (int i = 0; i < 3; ++i) v->xyz[i] = xyz[i];
  v->solid = solid;
  v->nedges = nedges > 0 ? nedges : 0;
  return v;
}

// Going through create_vertex gives the copy an edge list of its own, so the two vertices can be
// freed independently.
gco_vertex *copy_vertex(gco_vertex **vertex) {
  if (!vertex || !*vertex || (*vertex)->type != GCO_VERTEX) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_vertex");
    return nullptr;
  }
  const gco_vertex *v = *vertex;
  return create_vertex(2300, v->xyz, v->solid, v->nedges, v->edges);
}

void free_vertex(gco_vertex **vertex) {
  if (!vertex || !*vertex) return;
  std::free((*vertex)->edges);
  std::free(*vertex);
  *vertex = nullptr;
}

// ---- edges ------------------------------------------------------------------------

gco_edge *create_edge(int form, int curve, int nfaces, const int *faces, int start_vertex,
                      int end_vertex) {
  auto *e = gco_calloc<gco_edge>(1, "create_edge");
  if (!e) return nullptr;
  e->type = GCO_EDGE;
  if (form == 0 || form == -1) return e;
  // As with vertices, a refused call still returns the empty typed record, here with its face
  // slots not yet set to -1.
  if (form != 2200 || (nfaces > 0 && !faces)) {
    print_gco_error(form != 2200 ? GCO_ERR_BAD_CREATE : GCO_ERR_NULL_POINTER, "create_edge");
    return e;
  }
  // The record holds two faces: a larger count is refused and cut to two.
  if (nfaces > 2) print_gco_error(GCO_ERR_BAD_CREATE, "create_edge");
  e->curve = curve;
  // With nfaces 3 and faces {7, 8, 9} the edge keeps count 2 and {7, 8}; with nfaces 1 and {7} it
  // keeps {7, -1}. A negative count becomes 0, leaving both slots at -1.
  e->nfaces = nfaces < 0 ? 0 : nfaces > 2 ? 2 : nfaces;
  for (int i = 0; i < 2; ++i) e->faces[i] = i < e->nfaces ? faces[i] : -1;
  e->vertices[0] = start_vertex;
  e->vertices[1] = end_vertex;
  return e;
}

gco_edge *copy_edge(gco_edge **edge) {
  if (!edge || !*edge || (*edge)->type != GCO_EDGE) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_edge");
    return nullptr;
  }
  const gco_edge *e = *edge;
  return create_edge(2200, e->curve, e->nfaces, e->faces, e->vertices[0], e->vertices[1]);
}

void free_edge(gco_edge **edge) {
  if (!edge || !*edge) return;
  std::free(*edge);
  *edge = nullptr;
}

// ---- faces ------------------------------------------------------------------------

int gco_face_entry_count(const gco_face *face) {
  // The edge lists of a face are flat, one domain after another, so their length is the sum of
  // nedges: three domains with 4, 0 and 2 edges give 6 entries.
  long total = 0;
  for (int d = 0; face->nedges && d < face->ndom; ++d) total += face->nedges[d];
  // An empty, negative or too large sum gives 0, which the copy and the release treat as the
  // single entry that create_face always allocates.
  return total > 0 && total <= INT32_MAX ? static_cast<int>(total) : 0;
}

namespace {

// This also takes a half-built face, because each list may still be null. The number of curves
// freed comes from nedges, so nedges must be filled in before curves are attached beyond the first
// entry.
void release_face(gco_face *f) {
  const int total = gco_face_entry_count(f);
  for (int i = 0; f->edgecurve && i < (total > 0 ? total : 1); ++i)
    if (f->edgecurve[i]) free_pcurve(&f->edgecurve[i]);
  std::free(f->edgecurve);
  std::free(f->nedges);
  std::free(f->edgeptr);
  std::free(f->direction);
  std::free(f);
}

} // namespace

// The total is the number of edges over all domains. The caller then fills nedges, whose sum must
// not exceed that total, since later walks over the lists take their length from nedges.
gco_face *create_face(int form, int solid, int surfid, int ndom, int total, int dirn) {
  auto *f = gco_calloc<gco_face>(1, "create_face");
  if (!f) return nullptr;
  f->type = GCO_FACE;
  f->dirn = 1;
  if (form == 0 || form == -1) return f;
  // A refused call returns a face without any lists; copy_face recognises that by the null nedges.
  if (form != 2100 || ndom < 0 || total < 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_face");
    return f;
  }
  // Every list keeps at least one element, so a face without domains still
  // owns one entry without geometry.
  const long entries = total > 0 ? total : 1;
  f->nedges = gco_calloc<int>(ndom > 0 ? ndom : 1, "create_face");
  f->edgeptr = gco_calloc<int>(entries, "create_face");
  f->direction = gco_calloc<int>(entries, "create_face");
  f->edgecurve = gco_calloc<gco_pcurve *>(entries, "create_face");
  if (!f->nedges || !f->edgeptr || !f->direction || !f->edgecurve) {
    release_face(f);
    return nullptr;
  }
  for (long i = 0; i < entries; ++i) f->direction[i] = 1;
  f->solid = solid;
  f->surfid = surfid;
  f->ndom = ndom;
  f->dirn = dirn;
  return f;
}

// The result shares no list or trimming curve with the source. Null means the object was bad or
// memory or a curve copy failed.
gco_face *copy_face(gco_face **face) {
  if (!face || !*face || (*face)->type != GCO_FACE) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_face");
    return nullptr;
  }
  const gco_face *s = *face;
  const int total = gco_face_entry_count(s);
  gco_face *f = create_face(2100, s->solid, s->surfid, s->ndom, total, s->dirn);
  // Without nedges the face was refused by create_face, so there are no lists to fill and the bare
  // record is returned.
  if (!f || !f->nedges) return f;
  // This has to come before the curves are copied: if one fails, release_face uses these counts to
  // find the curves already made.
  if (s->nedges) std::memcpy(f->nedges, s->nedges, sizeof(int) * (s->ndom > 0 ? s->ndom : 1));
  for (int i = 0; i < (total > 0 ? total : 1); ++i) {
    if (s->edgeptr) f->edgeptr[i] = s->edgeptr[i];
    if (s->direction) f->direction[i] = s->direction[i];
    // A null curve in the source stays null in the copy, but a curve that cannot be copied
    // discards the whole face.
    if (s->edgecurve && s->edgecurve[i] && !(f->edgecurve[i] = copy_pcurve(&s->edgecurve[i]))) {
      release_face(f);
      return nullptr;
    }
  }
  return f;
}

void free_face(gco_face **face) {
  if (!face || !*face) return;
  release_face(*face);
  *face = nullptr;
}

// ---- brep solids ------------------------------------------------------------------

gco_bsolid *create_bsolid(int form, int open, int nshells, const int *nfaces, const int *faces) {
  auto *b = gco_calloc<gco_bsolid>(1, "create_bsolid");
  if (!b) return nullptr;
  b->type = GCO_BREP;
  if (form == 0 || form == -1) return b;
  if (form != 2400 || (nshells > 0 && !nfaces)) {
    print_gco_error(form != 2400 ? GCO_ERR_BAD_CREATE : GCO_ERR_NULL_POINTER, "create_bsolid");
    return b;
  }
  long total = 0;
  // Negative shell counts add nothing: shells with 6, -1 and 4 faces need a list of 10 faces. The
  // faces of all shells lie in that one list, in shell order.
  for (int s = 0; s < nshells; ++s) total += nfaces[s] > 0 ? nfaces[s] : 0;
  // A missing face list is handled like a failed copy: the body is freed and null returned, unlike
  // the refusals above, which return an empty record.
  bool failed = total > 0 && !faces;
  if (failed) print_gco_error(GCO_ERR_NULL_POINTER, "create_bsolid");
  b->nfaces = gco_dup(nfaces, nshells, "create_bsolid", &failed);
  b->faces = gco_dup(faces, total, "create_bsolid", &failed);
  if (failed) {
    free_bsolid(&b);
    return nullptr;
  }
  b->open = open;
  b->nshells = nshells > 0 ? nshells : 0;
  return b;
}

void free_bsolid(gco_bsolid **bsolid) {
  if (!bsolid || !*bsolid) return;
  std::free((*bsolid)->nfaces);
  std::free((*bsolid)->faces);
  std::free(*bsolid);
  *bsolid = nullptr;
}

// ---- the face dump ------------------------------------------------------------------

namespace {

void dump_trimming_curve(const gco_pcurve *c) {
  log_info("     edgecurve degree %d\n", c->degree);
  log_info("     edgecurve npts %d\n", c->npoints);
  log_info("      origin %f %f %f\n", c->origin[0], c->origin[1], c->origin[2]);
  for (int k = 0; c->points && k < c->npoints; ++k) {
    // Each point takes four doubles, so point 2 starts at index 8. A rational curve prints the
    // fourth value and skips the third.
    const double *p = c->points + 4 * k;
    if (c->rational)
      log_info("      %d   %f %f %f\n", k, p[0], p[1], p[3]);
    else
      log_info("      %d   %f %f\n", k, p[0], p[1]);
  }
  // A curve with 4 points and degree 3 lists 4 + 3 - 1 = 6 knots.
  const int nknots = c->npoints + c->degree - 1;
  for (int k = 0; c->knots && c->npoints + c->degree > 1 && k < nknots; ++k)
    log_info("      knot %d  %f \n", k, c->knots[k]);
  if (c->trim_flag) log_info("      trim params %f %f\n", c->extents[0], c->extents[1]);
}

} // namespace

int dump_face(const gco_face *face) {
  log_info("----------- GCO FACE OBJECT STRUCTURE -----------\n");
  log_info("face->solid  %d\n", face->solid);
  log_info("face->surfid %d\n", face->surfid);
  log_info("face->dirn   %d\n", face->dirn);
  log_info("face->ndom   %d\n", face->ndom);
  // The entry index runs on across domains while e restarts: after a domain of 3 edges, edge 0 of
  // the next one is entry 3.
  int entry = 0;
  for (int d = 0; face->nedges && d < face->ndom; ++d) {
    log_info("domain %d\n", d);
    log_info("   face->nedges[%d] %d\n", d, face->nedges[d]);
    for (int e = 0; e < face->nedges[d]; ++e, ++entry) {
      log_info("   edge   %d\n", e);
      // Every edge counted in nedges needs an entry in edgeptr and direction; only edgecurve may
      // be absent or hold a null.
      log_info("     edgeptr %d, direction %d\n", face->edgeptr[entry], face->direction[entry]);
      if (face->edgeptr[entry] == 0) log_info("   null geometry edge\n");
      if (face->edgecurve && face->edgecurve[entry]) dump_trimming_curve(face->edgecurve[entry]);
    }
  }
  log_info("---------------------- END ---------------------------\n");
  return 0;
}
