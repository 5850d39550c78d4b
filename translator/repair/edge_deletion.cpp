// Edge deletion and vertex merging: an edge of a solid goes and one of its
// end vertices is merged into the other, the faces that used the edge kept
// consistent; or one vertex is merged into another close by.
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// A deleted entity: no body, status -1, type 0 (attributes and relations stay).
void mark_deleted(gco_data &slot, gco_data *slots, int id) {
  free_entity_body(slots, id);
  slot.body = nullptr;
  slot.status = -1;
  if (slot.header) slot.header->type = 0;
}

bool lists_edge(const gco_vertex *v, int edge) {
  for (int i = 0; i < v->nedges && v->edges; ++i)
    if (v->edges[i] == edge) return true;
  return false;
}

// Every edge of the vertex ends at it.
bool edges_end_at(gco_block *block, const gco_vertex *v, int vertex) {
  for (int i = 0; i < v->nedges && v->edges; ++i) {
    const gco_edge *e = gco_live_body<gco_edge>(block, v->edges[i], GCO_EDGE);
    if (!e || (e->vertices[0] != vertex && e->vertices[1] != vertex)) return false;
  }
  return true;
}

// The edges of drop get keep at each end that held drop.
void repoint_edges(gco_block *block, const gco_vertex *drop_v, int drop, int keep, int except) {
  for (int i = 0; i < drop_v->nedges && drop_v->edges; ++i) {
    if (drop_v->edges[i] == except) continue;
    gco_edge *e = gco_live_body<gco_edge>(block, drop_v->edges[i], GCO_EDGE);
    for (int n = 0; e && n < 2; ++n)
      if (e->vertices[n] == drop) e->vertices[n] = keep;
  }
}

// Replaces the vertex's edge list by a malloc'd copy of the ids (none: empty).
void take_edge_list(gco_vertex *v, int *ids, int n) {
  std::free(v->edges);
  v->edges = ids;
  v->nedges = n;
}

// The ids of a and then of b, leaving out `except`; null (with *n 0) for none,
// and false when memory runs out.
bool joined_edges(const gco_vertex *a, const gco_vertex *b, int except, int **out, int *n) {
  std::vector<int> ids;
  for (const gco_vertex *v : {a, b})
    for (int i = 0; i < v->nedges && v->edges; ++i)
      if (v->edges[i] != except) ids.push_back(v->edges[i]);
  *out = nullptr;
  *n = static_cast<int>(ids.size());
  if (ids.empty()) return true;
  *out = static_cast<int *>(std::malloc(ids.size() * sizeof(int)));
  if (!*out) return false;
  for (size_t i = 0; i < ids.size(); ++i) (*out)[i] = ids[i];
  return true;
}

// Where one use of the edge sits in one face.
struct use_place {
  int face = -1, domain = -1, in_domain = -1, flat = -1, entries = 0, first = 0;
  bool degenerate = false;
};

// The last (or first) use of the edge in the face.
bool locate_use(const gco_face *f, int edge, bool last, use_place &at) {
  int first = 0;
  bool found = false;
  for (int d = 0; d < f->ndom && f->nedges && f->edgeptr; first += f->nedges[d], ++d)
    for (int k = 0; k < f->nedges[d]; ++k) {
      if (f->edgeptr[first + k] != edge || (found && !last)) continue;
      at.domain = d, at.in_domain = k, at.flat = first + k, at.first = first;
      at.entries = f->nedges[d];
      found = true;
    }
  return found;
}

// The vertex sits on a collapsed corner of the face's surface.
bool on_degenerate_point(gco_block *block, const gco_face *f, const double *xyz) {
  constexpr double tolerance = 0.001;
  int ucode = 0, vcode = 0;
  gco_param_box box{};
  get_surface_degeneracy_tol(block->slots, f->surfid, tolerance, &ucode, &vcode, &box);
  auto near = [&](double u, double v) {
    const double uv[2] = {u, v};
    double p[3];
    if (eval_surface_points(block->slots, f->surfid, 1, uv, p) != 0) return false;
    double sum = 0;
    for (int c = 0; c < 3; ++c) sum += (p[c] - xyz[c]) * (p[c] - xyz[c]);
    return sum <= tolerance * tolerance;
  };
  const bool low = ucode == 1 || ucode == 3 || vcode == 1 || vcode == 3;
  const bool high = ucode == 2 || ucode == 3 || vcode == 2 || vcode == 3;
  return (low && near(box.umin, box.vmin)) || (high && near(box.umax, box.vmax));
}

// Closes up the entry; a domain left empty goes.
void remove_entry(gco_face *f, const use_place &at) {
  const int total = gco_face_entry_count(f);
  if (f->edgecurve) free_pcurve(&f->edgecurve[at.flat]);
  for (int i = at.flat; i + 1 < total; ++i) {
    f->edgeptr[i] = f->edgeptr[i + 1];
    f->direction[i] = f->direction[i + 1];
    if (f->edgecurve) f->edgecurve[i] = f->edgecurve[i + 1];
  }
  if (f->edgecurve) f->edgecurve[total - 1] = nullptr;
  if (--f->nedges[at.domain] > 0) return;
  for (int d = at.domain; d + 1 < f->ndom; ++d) f->nedges[d] = f->nedges[d + 1];
  --f->ndom;
}

// The entry becomes a degenerate edge; its uv curve, when it had one, a
// straight line bridging the neighbours' curves. A neighbour without a curve
// leaves nothing to bridge: the entry is left without one.
void degenerate_entry(gco_face *f, const use_place &at) {
  f->edgeptr[at.flat] = 0;
  if (!f->edgecurve || !f->edgecurve[at.flat]) return;
  free_pcurve(&f->edgecurve[at.flat]);
  const int before = at.first + (at.in_domain + at.entries - 1) % at.entries;
  const int after = at.first + (at.in_domain + 1) % at.entries;
  const gco_pcurve *a = f->edgecurve[before];
  const gco_pcurve *b = f->edgecurve[after];
  if (!a || !b || a->npoints < 1 || b->npoints < 1 || !a->points || !b->points) return;
  const double *pa = a->points + 4 * (a->npoints - 1);
  const double *pb = b->points;
  create_uv_line(pa[0] + a->origin[0], pa[1] + a->origin[1], pb[0] + b->origin[0],
                 pb[1] + b->origin[1], &f->edgecurve[at.flat]);
}

// A neighbour of the entry in its domain (cyclically) is already degenerate.
bool next_to_degenerate(const gco_face *f, const use_place &at) {
  const int before = at.first + (at.in_domain + at.entries - 1) % at.entries;
  const int after = at.first + (at.in_domain + 1) % at.entries;
  return f->edgeptr[before] == 0 || f->edgeptr[after] == 0;
}

// Step 2: faces bounded by the edge alone go with it. 1 the edge is gone, 0
// it stands, -1 an omission failed.
int omit_single_edge_faces(gco_block *block, int edge) {
  for (int i = 0;;) {
    const gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
    if (!e) return 1;
    if (i >= e->nfaces) return 0;
    const int id = e->faces[i];
    const gco_face *f = gco_live_body<gco_face>(block, id, GCO_FACE);
    if (!f || f->ndom != 1 || !f->nedges || f->nedges[0] != 1 || f->edgeptr[0] != edge) {
      ++i;
      continue;
    }
    const int solid = f->solid;
    if (omit_face_from_solid(block, id) != 0) return -1;
    gco_data *s = gco_live_slot(block, solid, GCO_OPEN_BREP);
    const gco_bsolid *b = s ? static_cast<const gco_bsolid *>(s->body) : nullptr;
    if (b && b->nshells == 1 && b->nfaces && b->nfaces[0] == 0)
      delete_gco_entity(block->slots, solid);
  }
}

} // namespace

int delete_edge_merge_vertices(gco_block *block, int edge, int drop) {
  const gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  if (!e || e->nfaces > 2) return -1;
  const bool seam = e->nfaces == 2 && e->faces[0] == e->faces[1];
  const int omitted = omit_single_edge_faces(block, edge);
  if (omitted != 0) return omitted > 0 ? 0 : -1;
  e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  use_place at[2];
  for (int j = 0; j < e->nfaces; ++j) {
    const gco_face *f = gco_live_body<gco_face>(block, e->faces[j], GCO_FACE);
    if (!f || !locate_use(f, edge, j == 0, at[j])) return -1;
    at[j].face = e->faces[j];
    if (at[j].domain == 0 && at[j].entries == 1 && !seam) return -1;
    if (at[j].domain == 0 && at[j].entries == 2 && seam) return -1;
  }
  const int keep = e->vertices[0] == drop   ? e->vertices[1]
                   : e->vertices[1] == drop ? e->vertices[0]
                                            : -1;
  gco_vertex *dv = gco_live_body<gco_vertex>(block, drop, GCO_VERTEX);
  gco_vertex *kv = gco_live_body<gco_vertex>(block, keep, GCO_VERTEX);
  if (!dv || !kv || dv->nedges < 1 || !lists_edge(dv, edge) || !edges_end_at(block, dv, drop) ||
      kv->nedges < 1 || !lists_edge(kv, edge))
    return -1;
  // The surviving list is made before anything changes, so that running out
  // of memory leaves the solid as it was.
  int *joined = nullptr, count = 0;
  if (keep != drop && !joined_edges(kv, dv, edge, &joined, &count)) return -1;
  const int faces = e->nfaces;
  for (int j = 0; j < faces; ++j) {
    gco_face *f = gco_live_body<gco_face>(block, at[j].face, GCO_FACE);
    at[j].degenerate = on_degenerate_point(block, f, kv->xyz) && !next_to_degenerate(f, at[j]);
  }
  for (int j = 0; j < faces; ++j) {
    gco_face *f = gco_live_body<gco_face>(block, at[j].face, GCO_FACE);
    if (!at[j].degenerate)
      remove_entry(f, at[j]);
    else if (at[j].entries > 1)
      degenerate_entry(f, at[j]);
    else
      f->edgeptr[at[j].flat] = -keep;
  }
  if (keep == drop) {
    int_list_remove(kv, edge);
  } else {
    repoint_edges(block, dv, drop, keep, edge);
    take_edge_list(kv, joined, count);
    mark_deleted(block->slots[drop], block->slots, drop);
  }
  const int curve = e->curve;
  if (curve >= 0 && curve < block->count && block->slots[curve].header)
    delete_gco_entity(block->slots, curve);
  mark_deleted(block->slots[edge], block->slots, edge);
  return 0;
}

int merge_vertices(gco_block *block, int keep, int drop, double tol) {
  if (keep == drop) return 0;
  gco_vertex *kv = gco_live_body<gco_vertex>(block, keep, GCO_VERTEX);
  gco_vertex *dv = gco_live_body<gco_vertex>(block, drop, GCO_VERTEX);
  if (!kv || !dv || kv->solid != dv->solid) return -1;
  double sum = 0;
  for (int c = 0; c < 3; ++c) sum += (kv->xyz[c] - dv->xyz[c]) * (kv->xyz[c] - dv->xyz[c]);
  if (sum > tol * tol || !edges_end_at(block, dv, drop)) return -1;
  int *joined = nullptr, count = 0;
  if (!joined_edges(kv, dv, 0, &joined, &count)) return -1;
  repoint_edges(block, dv, drop, keep, 0);
  take_edge_list(kv, joined, count);
  delete_gco_entity(block->slots, drop);
  block->slots[drop].status = -1;
  return 0;
}
