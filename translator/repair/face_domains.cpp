// Face domains: one loop taken out of a face, and an edge that one loop
// uses twice (a seam pair) resolved.
#include <cstdlib>
#include <vector>

#include "heal_internal.h"
#include "rk_shell.h"

int remove_face_domain(int loop, gco_face **face) {
  gco_face *f = face ? *face : nullptr;
  if (!f || loop < 0 || loop >= f->ndom) {
    log_error("Error - face domain removal is required for a non");
    log_error("existing face domain\n");
    return -3;
  }
  int first = 0, last = 0;
  heal::loop_bounds(f, loop, &first, &last);
  const int n = f->nedges[loop], total = gco_face_entry_count(f);
  for (int k = first; k < first + n && f->edgecurve; ++k)
    if (f->edgecurve[k]) free_pcurve(&f->edgecurve[k]);
  for (int k = first; k + n < total; ++k) {
    f->edgeptr[k] = f->edgeptr[k + n];
    f->direction[k] = f->direction[k + n];
    if (f->edgecurve) f->edgecurve[k] = f->edgecurve[k + n];
  }
  for (int k = total - n; k < total && f->edgecurve; ++k) f->edgecurve[k] = nullptr;
  for (int d = loop; d + 1 < f->ndom; ++d) f->nedges[d] = f->nedges[d + 1];
  --f->ndom;
  return 0;
}

namespace {

// The edge's two uses in its one face: both positions, or false.
bool seam_uses(gco_block *block, int edge, gco_face **face, int *p1, int *p2) {
  const gco_edge *e = heal::edge_of(block, edge);
  if (!e || e->nfaces != 2 || e->faces[0] != e->faces[1]) return false;
  gco_face *f = heal::face_of(block, e->faces[0]);
  if (!f || f->ndom < 1) return false;
  int found = 0;
  for (int k = 0; k < gco_face_entry_count(f); ++k)
    if (f->edgeptr[k] == edge) (found == 0 ? *p1 : *p2) = k, ++found;
  *face = f;
  return found == 2;
}

bool only_this_edge(const gco_vertex *v, int edge) {
  if (!v) return false;
  if (v->nedges == 1) return v->edges[0] == edge;
  return v->nedges == 2 && v->edges[0] == edge && v->edges[1] == edge;
}

} // namespace

int remove_seam_edge_pair(gco_block *block, int edge, int loop, int p1, int p2) {
  gco_face *f = nullptr;
  int a = -1, b = -1;
  if (!seam_uses(block, edge, &f, &a, &b) || f->edgeptr[p1] != edge || f->edgeptr[p2] != edge ||
      loop < 0 || loop >= f->ndom)
    return -1;
  const gco_edge *e = heal::edge_of(block, edge);
  const int ends[2] = {e->vertices[0], e->vertices[1]};
  bool alone[2];
  for (int k = 0; k < 2; ++k) alone[k] = only_this_edge(heal::vertex_of(block, ends[k]), edge);
  heal::close_up_entry(f, p1);
  heal::close_up_entry(f, p2 - 1);
  for (int k = 0; k < 2; ++k) {
    if (alone[k] && heal::vertex_of(block, ends[k])) {
      delete_gco_entity(block->slots, ends[k]);
    } else if (gco_vertex *v = heal::vertex_of(block, ends[k])) {
      int_list_remove(v, edge);
    }
  }
  delete_gco_entity(block->slots, edge);
  return 0;
}

int process_double_edge(gco_block *block, int edge) {
  gco_face *f = nullptr;
  int p1 = -1, p2 = -1;
  if (!seam_uses(block, edge, &f, &p1, &p2)) return -1;
  const int d = heal::loop_of_position(f, p1);
  if (d < 0 || heal::loop_of_position(f, p2) != d) return -1;
  for (int k = p2 + 1; k < gco_face_entry_count(f); ++k)
    if (f->edgeptr[k] == edge) return -1;
  int c = 0, last = 0;
  heal::loop_bounds(f, d, &c, &last);
  if (p2 == p1 + 1 || (p1 == c && p2 == last)) return remove_seam_edge_pair(block, edge, d, p1, p2);
  const gco_edge *e = heal::edge_of(block, edge);
  const int va = f->direction[p1] > 0 ? e->vertices[0] : e->vertices[1];
  const int vb = f->direction[p1] > 0 ? e->vertices[1] : e->vertices[0];
  struct entry {
    int id, dir;
    gco_pcurve *curve;
  };
  auto at = [&](int k) {
    return entry{f->edgeptr[k], f->direction[k], f->edgecurve ? f->edgecurve[k] : nullptr};
  };
  std::vector<entry> partA, partB;
  for (int k = c; k < p1; ++k) partA.push_back(at(k));
  for (int k = p2 + 1; k <= last; ++k) partA.push_back(at(k));
  for (int k = p1 + 1; k < p2; ++k) partB.push_back(at(k));
  auto sum_zero = [](const std::vector<entry> &part) {
    long sum = 0;
    for (const entry &x : part) sum += x.id;
    return sum == 0;
  };
  const bool zeroA = sum_zero(partA), zeroB = sum_zero(partB);
  if (zeroA)
    for (entry &x : partA) x.id = -va;
  if (zeroB)
    for (entry &x : partB) x.id = -vb;
  if (f->edgecurve) {
    if (f->edgecurve[p1]) free_pcurve(&f->edgecurve[p1]);
    if (f->edgecurve[p2]) free_pcurve(&f->edgecurve[p2]);
  }
  // The two loops take the place of loop d; the entry count drops by two.
  int *counts = static_cast<int *>(std::malloc((f->ndom + 1) * sizeof(int)));
  if (!counts) return -1;
  for (int k = 0, to = 0; k < f->ndom; ++k, ++to) {
    counts[to] = f->nedges[k];
    if (k == d)
      counts[to] = static_cast<int>(partA.size()), counts[++to] = static_cast<int>(partB.size());
  }
  int to = c;
  for (const std::vector<entry> *part : {&partA, &partB})
    for (const entry &x : *part) {
      f->edgeptr[to] = x.id, f->direction[to] = x.dir;
      if (f->edgecurve) f->edgecurve[to] = x.curve;
      ++to;
    }
  const int total = gco_face_entry_count(f);
  for (int k = last + 1; k < total; ++k, ++to) {
    f->edgeptr[to] = f->edgeptr[k], f->direction[to] = f->direction[k];
    if (f->edgecurve) f->edgecurve[to] = f->edgecurve[k];
  }
  for (int k = to; k < total && f->edgecurve; ++k) f->edgecurve[k] = nullptr;
  std::free(f->nedges);
  f->nedges = counts;
  ++f->ndom;
  for (int v : {e->vertices[0], e->vertices[1]}) {
    gco_vertex *vx = heal::vertex_of(block, v);
    if (!vx) continue;
    int_list_remove(vx, edge);
    if (vx->nedges == 0 && !(v == va && zeroA) && !(v == vb && zeroB))
      log_warn("Inconsistency in vertex %d processing for double edge %d\n", v, edge);
  }
  delete_gco_entity(block->slots, edge);
  return 0;
}
