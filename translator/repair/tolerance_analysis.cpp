// The tolerance analysis of a solid: its edges', vertices' and faces'
// tolerances, lengths, corner angles and widths, written as the attributes
// that the heal passes read. Each analysis clears what an earlier one wrote.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "heal_internal.h"
#include "rk_shell.h"

using namespace heal;

namespace {

// Stands for a loop entry whose corner angle could not be measured. sliver_width looks for angles
// below pi, so such an entry cannot be picked as the sharpest corner.
constexpr double kTwoPi = 6.283185307179586;

// slots grows by one for each positive entry of the face, so vertex entries (negative) and zeros
// take no place in it, and count equals its size. An edge missing from the solid's edge list keeps
// slot -1.
struct face_entry_map {
  int face = -1, count = 0;
  std::vector<int> slots; // per edge entry: the index in the edge list
};

struct solid_topology {
  std::vector<int> faces, edges, vertices;
  std::vector<face_entry_map> maps;
};

int edge_index(const std::vector<int> &edges, int id) {
  const auto it = std::find(edges.begin(), edges.end(), id);
  return it == edges.end() ? -1 : static_cast<int>(it - edges.begin());
}

// Ids of 0 or less are dropped. The list keeps first-seen order, which later numbers the vertex
// records.
void add_vertex_once(std::vector<int> &vertices, int v) {
  if (v > 0 && std::find(vertices.begin(), vertices.end(), v) == vertices.end())
    vertices.push_back(v);
}

// Lists an edge under the face that is its faces[0], and an edge's end vertex under the edge that
// is its edges[0], so sharing does not list them twice. Edge records and curve pieces are later
// indexed by the position in t.edges, so its order must not change once built. Returns -1 when
// solid_of finds no solid.
int collect_solid_topology(gco_block *block, int solid, solid_topology &t) {
  const gco_bsolid *s = solid_of(block, solid);
  if (!s) return -1;
  for (int k = 0; k < solid_face_count(s); ++k) t.faces.push_back(s->faces[k]);
  for (int id : t.faces) {
    face_entry_map map;
    map.face = id;
    const gco_face *f = face_of(block, id);
    for (int k = 0; f && k < gco_face_entry_count(f); ++k) {
      const int entry = f->edgeptr[k];
      // A negative entry names a vertex by its negated id: -7 adds vertex 7.
      if (entry < 0) add_vertex_once(t.vertices, -entry);
      if (entry <= 0) continue;
      ++map.count;
      const gco_edge *e = edge_of(block, entry);
      int slot = -1;
      if (e && e->faces[0] == id && edge_index(t.edges, entry) < 0) {
        slot = static_cast<int>(t.edges.size());
        t.edges.push_back(entry);
        for (int v : e->vertices) {
          const gco_vertex *vx = vertex_of(block, v);
          if (vx && vx->nedges > 0 && vx->edges[0] == entry) add_vertex_once(t.vertices, v);
        }
      }
      map.slots.push_back(slot);
    }
    t.maps.push_back(map);
  }
  // An edge owned by a later face, or met twice in one face, still has slot -1 and can be looked
  // up now that the list is complete. n counts positive entries alone, in step with how slots was
  // filled; indexing by k would go wrong after a vertex entry.
  for (face_entry_map &map : t.maps) {
    const gco_face *f = face_of(block, map.face);
    for (int k = 0, n = 0; f && k < gco_face_entry_count(f); ++k)
      if (f->edgeptr[k] > 0) {
        if (map.slots[n] < 0) map.slots[n] = edge_index(t.edges, f->edgeptr[k]);
        ++n;
      }
  }
  return 0;
}

// Removes the first attribute of each key, or every one (at most 100).
void remove_keys(gco_data *slots, int id, std::initializer_list<int> first_only,
                 std::initializer_list<int> every) {
  int row = -1;
  for (int key : first_only)
    if (find_attribute(slots, id, key, &row) == 0) delete_attribute(slots, id, row);
  // The key is searched afresh after each deletion instead of trusting an old row. The cap also
  // ends the loop when a deletion fails and the same row keeps being found.
  for (int key : every)
    for (int n = 0; n < 100 && find_attribute(slots, id, key, &row) == 0; ++n)
      delete_attribute(slots, id, row);
}

} // namespace

// Edges and vertices are reached through the faces, so a shared one is visited several times;
// visits after its keys are gone change nothing. Deletion goes by key and cannot tell old values
// from new, so this must run before the new attributes are written.
void clear_analysis_attributes(gco_block *block, int solid) {
  const gco_bsolid *s = solid_of(block, solid);
  for (int k = 0; s && k < solid_face_count(s); ++k) {
    const int id = s->faces[k];
    const gco_face *f = face_of(block, id);
    if (!f) continue;
    remove_keys(block->slots, id, {5020, 5025, 5026}, {5030, 5035, 5040});
    for (int i = 0; i < gco_face_entry_count(f); ++i) {
      const gco_edge *e = f->edgeptr[i] > 0 ? edge_of(block, f->edgeptr[i]) : nullptr;
      if (!e) continue;
      remove_keys(block->slots, f->edgeptr[i], {5001, 5003, 5010, 5101}, {});
      for (int v : e->vertices)
        if (vertex_of(block, v)) remove_keys(block->slots, v, {5002, 5004}, {});
    }
  }
}

namespace {

// Both bounds are strict: with t = 0.01, widths between 1e-7 and 0.0101 are narrow. A width of 0
// is not, and neither is 10 * t, the value reconcile_round writes to retire an entry.
bool narrow_value(double w, double t) { return 1e-5 * t < w && w < 1.01 * t; }

// The curve ids of an entry's edge and of its two loop neighbours (-10 where
// none).
void entry_curves(gco_block *block, int face, int entry, int ids[3]) {
  ids[0] = ids[1] = ids[2] = -10;
  const gco_face *f = face_of(block, face);
  const gco_edge *e = f->edgeptr[entry] > 0 ? edge_of(block, f->edgeptr[entry]) : nullptr;
  if (!e) return;
  ids[0] = e->curve;
  for (int k = 0; k < 2; ++k) {
    int other = -1;
    if (adjacent_loop_edge(block, face, f->edgeptr[entry], e->vertices[k], &other) == 0)
      if (const gco_edge *o = edge_of(block, other)) ids[1 + k] = o->curve;
  }
}

// Removes the first attribute of the key whose first or second value names
// one of the curves: true when one was removed.
bool remove_naming(gco_data *slots, int face, int key, int n, const int ids[3]) {
  int row = -1;
  if (find_attribute(slots, face, key, &row) != 0) return false;
  std::vector<double> v(n);
  int count = n;
  if (get_attribute_doubles(slots, face, row, &count, v.data()) != 0 || count < 2) return false;
  const int a = static_cast<int>(v[0]), b = static_cast<int>(v[1]);
  for (int k = 0; k < 3; ++k)
    if (ids[k] == a || ids[k] == b) return delete_attribute(slots, face, row) == 0;
  return false;
}

// One round of step 2: true when it removed an attribute.
bool reconcile_round(gco_block *block, int face, double t) {
  // Reads the width list 5026 and, for each narrow entry, tries to delete a 5035 or else a 5030
  // attribute that names the entry's curve or a neighbour's. It returns after the first entry that
  // removed something, so the caller's next round starts from freshly read attributes.
  gco_data *slots = block->slots;
  int row = -1, key = 0, type = 0, n = 0;
  if (find_attribute(slots, face, 5026, &row) != 0 ||
      get_attribute_info(slots, face, row, &key, &type, &n) != 0 || n < 1)
    return false;
  std::vector<double> w(n);
  int count = n;
  if (get_attribute_doubles(slots, face, row, &count, w.data()) != 0) return false;
  const gco_face *f = face_of(block, face);
  const int N = gco_face_entry_count(f);
  for (int h = 0; h < n && h < N; ++h) {
    if (!narrow_value(w[h], t)) continue;
    int ids[3];
    entry_curves(block, face, h, ids);
    bool removed = remove_naming(slots, face, 5035, 9, ids);
    if (!removed) removed = remove_naming(slots, face, 5030, 5, ids);
    const int edge = f->edgeptr[h];
    int lrow = -1;
    double length = 0;
    int one = 1;
    if (edge > 0 && find_attribute(slots, edge, 5010, &lrow) == 0 &&
        get_attribute_doubles(slots, edge, lrow, &one, &length) == 0 && length < 1.01 * t) {
      // An edge this short has its width replaced by one that is not narrow: with t = 0.01, length
      // 0.008 and width 0.009, w[h] becomes 0.1. Once no narrow width is left the whole attribute
      // goes.
      w[h] = 10 * t;
      bool still = false;
      for (int k = 0; k < n && k < N; ++k) still = still || narrow_value(w[k], t);
      // The row is looked up again because remove_naming may have deleted another attribute of
      // this face since the first lookup.
      if (find_attribute(slots, face, 5026, &row) == 0) {
        if (still) {
          set_double_attribute_values(slots, face, row, n, w.data());
        } else {
          delete_attribute(slots, face, row);
          return true;
        }
      }
    }
    if (removed) return true;
  }
  return false;
}

} // namespace

void reconcile_face_width_attributes(gco_block *block, int face, double t) {
  int row = -1;
  // A face with a sliver width drops its other width attributes, one of each key per round until a
  // round deletes nothing. With 5026 gone, the rounds below then stop at once.
  if (find_attribute(block->slots, face, 5025, &row) == 0)
    for (int round = 0; round < 100; ++round) {
      bool any = false;
      for (int key : {5030, 5035, 5026})
        if (find_attribute(block->slots, face, key, &row) == 0)
          any = delete_attribute(block->slots, face, row) == 0 || any;
      if (!any) break;
    }
  for (int round = 0; round < 50; ++round)
    if (!reconcile_round(block, face, t)) break;
}

namespace {

// Steps 4 to 9: the edge and vertex attributes from the records.
void write_edge_vertex_attributes(gco_block *block, const solid_topology &t,
                                  std::vector<edge_analysis_record> &er,
                                  std::vector<vertex_analysis_record> &vr, int result) {
  gco_data *slots = block->slots;
  for (edge_analysis_record &r : er) {
    // The gaps are -1 when the edge could not be measured, and the 0.0 turns that into 0. The
    // tolerance is raised to the larger gap: gaps 0.002 and 0.003 with tolerance 0.001 give 0.003,
    // and EDGE_TOL becomes 0.00306. The FACE_EDGE_TOL loop needs the raised value, so it comes
    // after.
    const double g = std::max({0.0, r.gap[0], r.gap[1]});
    if (g > r.tolerance) r.tolerance = g;
    set_double_attribute(slots, r.edge, RK_KEY_EDGE_TOL, "EDGE_TOL", 1.02 * g);
  }
  for (const edge_analysis_record &r : er) {
    const gco_edge *e = edge_of(block, r.edge);
    if (e && e->nfaces > 1)
      set_double_attribute(slots, r.edge, 5003, "FACE_EDGE_TOL", 1.02 * r.tolerance);
  }
  for (const edge_analysis_record &r : er) {
    const gco_edge *e = edge_of(block, r.edge);
    // An edge of one face gets 1000 plus its side code. With two faces, smoothness 2 gives 1;
    // otherwise the side codes are two digits plus 100 or 200. Sides 1 and 4 give 114 for
    // smoothness 0 and 214 for smoothness 3.
    int code = 1000 + r.side[0];
    if (e && e->nfaces >= 2)
      code = r.smoothness == 2 ? 1
                               : 10 * r.side[0] + r.side[1] + (r.smoothness > 2 ? 200 : 0) +
                                     (r.smoothness < 2 ? 100 : 0);
    add_int_attribute(slots, r.edge, 5101, "EDGE_TYPE_AND_FORM", code);
  }
  const double tol = 1e-6 / (model_unit_factor > 0 ? model_unit_factor : 1);
  // gaps still holds distances to surfaces here, while edges holds indexes into er, not edge ids.
  // VERTEX_TOL covers the largest of the surface gaps and the distances to the curves of the
  // listed edges.
  for (size_t i = 0; i < vr.size(); ++i) {
    const vertex_analysis_record &r = vr[i];
    const gco_vertex *v = vertex_of(block, r.vertex);
    double g = 0;
    for (int s = 0; s < r.k; ++s) {
      g = std::max(g, r.gaps[s]);
      const int b = s < r.capacity ? r.edges[s] : -1;
      if (b < 0) {
        log_debug("ERROR : vertex_data[%d].edges[%d] = %d\n", static_cast<int>(i), s, b);
        continue;
      }
      const gco_edge *e = edge_of(block, er[b].edge);
      double foot[3], p = 0, d = 0;
      if (v && e && project_point_to_curve_tol(slots, e->curve, v->xyz, tol, foot, &p, &d) == 0)
        g = std::max(g, d);
    }
    set_double_attribute(slots, r.vertex, RK_KEY_VERTEX_TOL, "VERTEX_TOL", 1.02 * g);
  }
  // Overwrites gaps with distances to curves, so it has to follow the VERTEX_TOL loop and precede
  // the VERTEX_CURVE_TOL one. It is skipped after a failed stage.
  if (result == 0)
    compute_vertex_edge_gaps(block, static_cast<int>(vr.size()), static_cast<int>(er.size()),
                             vr.data(), er.data());
  for (const vertex_analysis_record &r : vr) {
    double g = 0;
    for (int s = 0; s < r.k; ++s) g = std::max(g, r.gaps[s]);
    set_double_attribute(slots, r.vertex, 5004, "VERTEX_CURVE_TOL", 1.02 * g);
  }
  // reconcile_round reads these lengths, so they must be written before the faces are analysed. An
  // edge whose length cannot be computed gets no attribute.
  for (const edge_analysis_record &r : er) {
    double length = 0;
    if (compute_edge_curve_length(block, r.edge, &length) == 0)
      set_double_attribute(slots, r.edge, 5010, "EDGE_CURVE_LENGTH", length);
  }
  (void)t;
}

// Step 11.3: the face's sliver width from its angles; true when it counts
// as wide.
bool sliver_width(gco_block *block, int face, const std::vector<double> &angles, int flag,
                  double a) {
  if (!(a > 0)) return true;
  const gco_face *f = face_of(block, face);
  const int n = static_cast<int>(angles.size());
  double C = M_PI;
  // If no angle lies between 0 and pi, C stays pi and the sharp-corner branch is not entered, so
  // edgeptr[B] is not read even on a face with no entries.
  int B = 0;
  for (int i = 0; i < n; ++i)
    if (angles[i] > 0 && angles[i] < M_PI && angles[i] < C) C = angles[i], B = i;
  double h = 0, w = 0;
  if (flag == 1) {
    h = 2 * a;
  } else if (C < 0.7853981633974483 && f->edgeptr[B] > 0 &&
             measure_sliver_width(block, face, B, a, &w) == 0) {
    // 2 * a stands for "wider than the tolerance": with a = 0.01, a width of 0.012 is above 0.011
    // and becomes 0.02, while 0.004 stays and is written as the sliver width.
    h = w > 1.1 * a ? 2 * a : std::max(w, 0.0);
  } else {
    // With no corner sharper than 45 degrees, or when measuring from it fails, the face is as wide
    // as its widest measured edge, and one width above 1.1 * a settles it.
    for (int l = 0; l < n; ++l) {
      if (f->edgeptr[l] <= 0 || measure_sliver_width(block, face, l, a, &w) != 0) continue;
      if (w > 1.1 * a) {
        h = 2 * a;
        break;
      }
      h = std::max(h, w);
    }
  }
  if (h < 1.0001 * a) set_double_attribute(block->slots, face, 5025, "FACE_SLIVER_WIDTH", h);
  return h > 1.0001 * a;
}

void analyse_face(gco_block *block, const face_entry_map &map, const std::vector<int> &edges,
                  std::vector<curve_pieces *> &pieces, double a, double b, double c) {
  const int face = map.face;
  const gco_face *f = face_of(block, face);
  if (!f) return;
  const int n = gco_face_entry_count(f);
  std::vector<double> angles(n, kTwoPi);
  int flag = 0;
  for (int i = 0; i < n; ++i) {
    double angle = 0;
    if (f->edgeptr[i] > 0 && loop_corner_angle(block, face, i, a, &angle, &flag) == 0)
      angles[i] = angle;
  }
  set_double_array_attribute(block->slots, face, 5020, "FACE_EDGE_ANGLES", n, angles.data());
  const bool wide = sliver_width(block, face, angles, flag, a);
  if (b > 0 && wide && n > 0) {
    // 2 * b fills the entries for which no width below b was found. The list is written only when
    // at least one entry was replaced.
    std::vector<double> w(n, 2 * b);
    bool replaced = false;
    for (int l = 0; l < n; ++l) {
      double width = 0;
      if (f->edgeptr[l] > 0 && measure_edge_edge_width(block, face, l, b, &width) == 0 && width < b)
        w[l] = width, replaced = true;
    }
    if (replaced)
      set_double_array_attribute(block->slots, face, 5026, "FACE_EDGE_EDGE_WIDTH", n, w.data());
  }
  if (c > 0 && wide && !pieces.empty()) {
    std::vector<curve_pieces *> records;
    bool mapped = true;
    // slot indexes pieces, which runs parallel to the solid's edge list. One unmapped edge cancels
    // the pair analysis, because the records would no longer line up with the face's positive
    // entries.
    for (int slot : map.slots) {
      if (slot < 0)
        mapped = false;
      else
        records.push_back(pieces[slot]);
    }
    if (mapped) analyse_face_edge_pairs(block, face, records.data(), c);
  }
  int e1 = 0, e2 = 0, v = 0;
  if (c > 0 && wide && find_face_split_domains(block, face, &e2, &e1, &v) == 1) {
    const double values[3] = {double(e2), double(e1), double(v)};
    set_double_array_attribute(block->slots, face, 5040, "FACE_SPLIT_DOMAINS", 3, values);
  }
  // Comes last because it weighs the width attributes against one another, so they must already be
  // on the face.
  reconcile_face_width_attributes(block, face, a);
  (void)edges;
}

} // namespace

// Measures first, then clears the old attributes and writes the new ones, edges and vertices
// before faces. Returns -1 for no solid, otherwise the sum of the stage results; a failed stage
// does not stop the attributes from being written. A value of b or c that is not positive switches
// off the steps that depend on it.
int check_viewer_tols(gco_block *block, int solid, double a, double b, double c) {
  solid_topology t;
  if (collect_solid_topology(block, solid, t) != 0) return -1;
  std::vector<edge_analysis_record> er(t.edges.size());
  std::vector<vertex_analysis_record> vr(t.vertices.size());
  int result =
      compute_edge_tolerances(block, static_cast<int>(er.size()), t.edges.data(), er.data());
  result +=
      compute_vertex_tolerances(block, static_cast<int>(vr.size()), t.vertices.data(), vr.data());
  result += link_edges_to_vertices(block, static_cast<int>(vr.size()), static_cast<int>(er.size()),
                                   vr.data(), er.data());
  if (result == 0) compute_vertex_surface_gaps(block, static_cast<int>(vr.size()), vr.data());
  clear_analysis_attributes(block, solid);
  write_edge_vertex_attributes(block, t, er, vr, result);
  std::vector<curve_pieces *> pieces;
  if (b > 0)
    for (int id : t.edges) {
      const gco_edge *e = edge_of(block, id);
      curve_pieces *r = nullptr;
      const int kind = e ? live_entity_type(block, e->curve) : -1;
      // The pieces must match t.edges one to one, so a single failure frees them all and leaves
      // the list empty, which makes analyse_face skip the pair analysis.
      if (kind < 0 || build_curve_pieces(block->slots[e->curve].body, kind, &r) != 0) {
        for (curve_pieces *p : pieces) free_curve_pieces(p);
        pieces.clear();
        break;
      }
      pieces.push_back(r);
    }
  for (const face_entry_map &map : t.maps) {
    const gco_face *f = face_of(block, map.face);
    if (f && gco_face_entry_count(f) > static_cast<int>(t.edges.size()) + 2)
      log_debug("INFO : check_viewer_tols values realloc from %d to %d\n",
                static_cast<int>(t.edges.size()) + 2, gco_face_entry_count(f));
    analyse_face(block, map, t.edges, pieces, a, b, c);
  }
  for (curve_pieces *p : pieces) free_curve_pieces(p);
  // compute_vertex_tolerances allocated these arrays with calloc and malloc, and the records have
  // no destructor work shown for them, so they are released here with free.
  for (vertex_analysis_record &r : vr) {
    std::free(r.surfaces), std::free(r.gaps), std::free(r.corners), std::free(r.edges);
  }
  return result;
}
