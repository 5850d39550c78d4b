// The facetting data of one brep solid: edge and vertex records from its
// topology, checked and repaired links, edge points at the tolerance,
// corrected boundaries, stored as attributes on the solid, its faces and
// edges for the driver.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// Total edge points one solid may ask for: far beyond any real model's
// (the driver hands over one face at a time), short of what would exhaust
// memory.
constexpr long kMaxSolidPoints = 5000000;

// Table values of ids that are not (yet) records.
constexpr int kUnused = -10;
// The markers are negative so that the same table can later hold record indices, which start at 0.
constexpr int kEdge = -1;
constexpr int kVertex = -2;

// The face grid limit of "RK_MAX_FACE_UV", read once per process.
bool limit_read = false;
int grid_limit = 0;

// Adds the time since the last lap to a step's total when timing is asked for.
struct step_clock {
  ogl_init_timing *timing;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  // The start of the next lap is reset even without a timing record, and a step timed more than
  // once adds up.
  void lap(double ogl_init_timing::*step) {
    const auto now = std::chrono::steady_clock::now();
    if (timing) timing->*step += std::chrono::duration<double>(now - last).count();
    last = now;
  }
};

// Divides the facetting tolerance by ten for one step and restores it
// whichever way the step ends.
struct tenth_tolerance {
  // Changes the global tolerance, so every routine called while the object lives sees the finer
  // value.
  tenth_tolerance() { facet_tolerance /= 10; }
  ~tenth_tolerance() { facet_tolerance *= 10; }
  // A copy would multiply the tolerance back a second time when destroyed.
  tenth_tolerance(const tenth_tolerance &) = delete;
  tenth_tolerance &operator=(const tenth_tolerance &) = delete;
};

// The working data of one initialisation; every array is released with it.
struct solid_data {
  solid_data(gco_block *b, int id) : block(b), solid(id) {}
  // The object owns raw arrays, so a copy would release them twice.
  solid_data(const solid_data &) = delete;
  solid_data &operator=(const solid_data &) = delete;
  gco_block *block;
  int solid;
  // Indexed by entity id. It first holds the markers and then, as each kind is set up, the index
  // of the record made for that id.
  std::vector<int> table;
  std::vector<int> face_ids;
  std::vector<int> edge_ids;
  ogl_face_data *faces = nullptr;
  ogl_edge_data *edges = nullptr;
  ogl_vertex_data *vertices = nullptr;
  int nfaces = 0, nedges = 0, nvertices = 0;
  ogl_point_array points{};
  // Tells the destructor whether the point array was allocated and is still held.
  bool points_made = false;
  // Per edge end: set once the field names a vertex record.
  std::vector<char> linked;

  ~solid_data() {
    free_vertices();
    free_ogl_face_data(faces, edges, nfaces, nedges);
    if (points_made) free_ogl_point_array(&points);
  }
  // Clearing the pointer makes a second call harmless; the vertices are released early on the
  // normal path and the destructor calls this again. Records not reached yet hold null lists from
  // calloc, which free accepts.
  void free_vertices() {
    for (int i = 0; vertices && i < nvertices; ++i) {
      std::free(vertices[i].edge_recs);
      std::free(vertices[i].edge_ends);
    }
    std::free(vertices);
    vertices = nullptr;
  }
  // Ids outside the table read as unused, so callers only need to test for a negative result.
  int lookup(int id) const {
    return id >= 0 && id < static_cast<int>(table.size()) ? table[id] : kUnused;
  }
};

// The faces of the solid, shell after shell.
bool solid_faces(gco_block *block, int solid, std::vector<int> &faces) {
  const int type = ogl_entity_type(block, solid);
  if (type != GCO_BREP && type != GCO_OPEN_BREP) return false;
  const auto *b = static_cast<const gco_bsolid *>(block->slots[solid].body);
  if (!b || b->nshells < 0 || (b->nshells > 0 && (!b->nfaces || !b->faces))) return false;
  long total = 0;
  // Negative shell counts add nothing. The faces of all shells lie in one array, so the sum alone
  // is enough to copy them.
  for (int i = 0; i < b->nshells; ++i) total += std::max(b->nfaces[i], 0);
  faces.assign(b->faces, b->faces + total);
  return true;
}

// The live edge of an entry, or null.
const gco_edge *entry_edge(gco_block *block, int id) {
  return gco_live_body<gco_edge>(block, id, GCO_EDGE);
}

// Step 2: the largest id the solid refers to; -1 when a face names an edge
// entry that is no edge.
int largest_id(solid_data &s) {
  gco_block *block = s.block;
  int top = s.solid;
  for (int face : s.face_ids) {
    top = std::max(top, face);
    const gco_face *f = ogl_face_any(block, face);
    if (!f) continue;
    top = std::max(top, f->surfid);
    for (int i = 0; i < gco_face_entry_count(f); ++i) {
      const int e = f->edgeptr[i];
      // Entries of zero or below name no edge, yet the magnitude of a negative one still counts
      // towards the table size.
      if (e < 0) top = std::max(top, -e);
      if (e <= 0) continue;
      const gco_edge *edge = entry_edge(block, e);
      // Failing here lets later steps use the edge of any positive entry without testing for null.
      if (!edge) {
        log_error("Error - face %d names entity %d that is not an edge\n", face, e);
        return -1;
      }
      top = std::max({top, e, edge->curve, edge->vertices[0], edge->vertices[1]});
    }
  }
  return top;
}

// Step 4: edges -1 and their vertices -2.
void mark_edges_and_vertices(solid_data &s) {
  std::fill(s.table.begin(), s.table.end(), kUnused);
  const int size = static_cast<int>(s.table.size());
  for (int face : s.face_ids) {
    const gco_face *f = ogl_face_any(s.block, face);
    for (int i = 0; f && i < gco_face_entry_count(f); ++i) {
      const int e = f->edgeptr[i];
      if (e <= 0) continue;
      // An edge used by two faces is marked twice but collected once, because the list is built
      // from the table afterwards.
      s.table[e] = kEdge;
      for (int v : entry_edge(s.block, e)->vertices)
        if (v >= 1 && v < size) s.table[v] = kVertex;
    }
  }
  // Collecting in ascending id order fixes the numbering of the edge records; the vertex records
  // are numbered by the same kind of scan later.
  for (int i = 0; i < size; ++i) {
    if (s.table[i] == kEdge) s.edge_ids.push_back(i);
    if (s.table[i] == kVertex) ++s.nvertices;
  }
  s.nedges = static_cast<int>(s.edge_ids.size());
}

// The running index, over all entries of the face's loops, of the first
// entry naming the edge; -1 when there is none.
int face_position(gco_block *block, int face, int edge) {
  const gco_face *f = ogl_face_any(block, face);
  for (int i = 0; f && i < gco_face_entry_count(f); ++i)
    if (f->edgeptr[i] == edge) return i;
  return -1;
}

// Step 6.
int init_ogl_edge_records(solid_data &s) {
  for (int n = 0; n < s.nedges; ++n) {
    const int id = s.edge_ids[n];
    const gco_edge *e = entry_edge(s.block, id);
    ogl_edge_data &r = s.edges[n];
    r.curve = e->curve;
    // The marker gives way to the record index, which the vertex and face steps look up.
    s.table[id] = n;
    r.faces[0] = r.faces[1] = -1;
    r.face_pos[0] = r.face_pos[1] = -1;
    r.face_recs[0] = r.face_recs[1] = -1;
    // Only the first two faces of an edge are recorded. With fewer, the remaining fields keep -1.
    for (int k = 0; k < std::min(e->nfaces, 2); ++k) {
      if (e->faces[k] <= 0) {
        log_error("Error in face linkage for edge id %d - face not defined", id);
        if (s.block->slots[id].status >= 0) log_error(" - %d", s.block->slots[id].status);
        log_error("\n");
        return -1;
      }
      r.faces[k] = e->faces[k];
      // This is -1 when the face does not name the edge, and then the 2-D curve lookup finds
      // nothing for that face.
      r.face_pos[k] = face_position(s.block, e->faces[k], id);
    }
    // These are still entity ids; the vertex step or the link check replaces them with record
    // indices.
    r.vertices[0] = e->vertices[0];
    r.vertices[1] = e->vertices[1];
  }
  return 0;
}

// The edge end at which the vertex lies: 0 first, 1 second, -1 neither.
int edge_end_of(const gco_edge *e, int vertex) {
  if (!e) return -1;
  // A closed edge with one vertex at both ends always answers 0. Its second end is therefore
  // linked by check_ogl_edge_vertex_links.
  return e->vertices[0] == vertex ? 0 : e->vertices[1] == vertex ? 1 : -1;
}

// Step 7.
int init_ogl_vertex_records(solid_data &s) {
  int n = 0;
  for (int id = 0; id < static_cast<int>(s.table.size()); ++id) {
    if (s.table[id] != kVertex) continue;
    ogl_vertex_data &r = s.vertices[n];
    const auto *v = gco_live_body<gco_vertex>(s.block, id, GCO_VERTEX);
    // The slot status stands in until the vertex gets a point index; the link check also uses it
    // to find a record.
    r.point = s.block->slots[id].status;
    // A vertex that is not live keeps the zero coordinates from calloc and lists no edges.
    if (v) std::memcpy(r.xyz, v->xyz, sizeof r.xyz);
    r.nedges = v && v->edges ? std::max(v->nedges, 0) : 0;
    // The extra element avoids a request for zero bytes, whose null result would look like a lack
    // of memory.
    r.edge_recs = static_cast<int *>(std::calloc(r.nedges + 1, sizeof(int)));
    r.edge_ends = static_cast<int *>(std::calloc(r.nedges + 1, sizeof(int)));
    if (!r.edge_recs || !r.edge_ends) {
      log_error("OGL fsurf initialisation - memory allocation failure\n");
      return -1;
    }
    for (int j = 0; j < r.nedges; ++j) {
      const int edge = v->edges[j];
      if (edge < 0 || edge >= static_cast<int>(s.table.size())) {
        log_error("Topology for brep id %d incorrectly defined\n", s.solid);
        log_error("Vertex %d lists edge %d outside the solid\n", id, edge);
        return -1;
      }
      const int end = edge_end_of(entry_edge(s.block, edge), id);
      // May be a negative marker when the listed id is no edge of this solid; code walking the
      // list has to skip those.
      r.edge_recs[j] = s.table[edge];
      r.edge_ends[j] = end == 1 ? 1 : 0;
      // The table also holds vertex indices, so the entity type is checked before the value is
      // used as an edge record.
      const bool record = ogl_entity_type(s.block, edge) == GCO_EDGE && s.table[edge] >= 0 &&
                          s.table[edge] < s.nedges;
      if (record && end >= 0) {
        // Replaces the entity id by the record index. linked records the change, because the
        // number alone does not show which of the two it is.
        s.edges[s.table[edge]].vertices[end] = n;
        s.linked[2 * s.table[edge] + end] = 1;
      }
    }
    s.table[id] = n++;
  }
  return 0;
}

// Adds the edge at its end to the vertex record unless it is listed.
int add_vertex_edge_record(ogl_vertex_data &v, int edge, int end) {
  // A closed edge reaches this with its vertex already listing it, and must not be listed twice.
  for (int i = 0; i < v.nedges; ++i)
    if (v.edge_recs[i] == edge) return 0;
  // Each pointer is stored as soon as its realloc succeeds, so the record owns valid arrays even
  // if the second request fails. The count rises only when both have room.
  auto *recs = static_cast<int *>(std::realloc(v.edge_recs, (v.nedges + 1) * sizeof(int)));
  if (recs) v.edge_recs = recs;
  auto *ends = static_cast<int *>(std::realloc(v.edge_ends, (v.nedges + 1) * sizeof(int)));
  if (ends) v.edge_ends = ends;
  if (!recs || !ends) return -1;
  v.edge_recs[v.nedges] = edge;
  v.edge_ends[v.nedges++] = end;
  return 0;
}

// Whether the edge record sits at its face position of face 0.
bool edge_at_face_position(gco_block *block, const ogl_edge_data &r) {
  const gco_face *f = ogl_face_body(block, r.faces[0]);
  if (!f || r.face_pos[0] < 0 || r.face_pos[0] >= gco_face_entry_count(f)) return false;
  const gco_edge *e = entry_edge(block, f->edgeptr[r.face_pos[0]]);
  return e && e->curve == r.curve;
}

// Step 8: every vertex field names a vertex record.
int check_ogl_edge_vertex_links(solid_data &s) {
  for (int n = 0; n < s.nedges; ++n) {
    ogl_edge_data &r = s.edges[n];
    // An edge whose face entry does not lead back to it is not repaired here, but its ends must
    // still be linked to pass the last loop.
    if (!edge_at_face_position(s.block, r)) continue;
    const gco_edge *e = entry_edge(s.block, s.edge_ids[n]);
    for (int end = 0; end < 2; ++end) {
      const int vid = e->vertices[end];
      const int status = vid >= 0 && vid < s.block->count ? s.block->slots[vid].status : -1;
      // Whether step 7 linked the field is known here; a vertex id that
      // happens to equal a record index is not taken for a link.
      if (s.linked[2 * n + end]) continue;
      // The table is tried first, then any record with the same slot status. If neither gives a
      // record, the solid is refused.
      int rec = s.lookup(vid);
      if (rec < 0 || rec >= s.nvertices) {
        rec = -1;
        for (int i = 0; i < s.nvertices && rec < 0; ++i)
          if (s.vertices[i].point == status) rec = i;
      }
      if (rec < 0) {
        const auto *v = gco_live_body<gco_vertex>(s.block, vid, GCO_VERTEX);
        log_info("Topology for brep id %d incorrectly defined\n", v ? v->solid : s.solid);
        log_info("Links between edges and vertices not set and cannot be repaired\n");
        return -1;
      }
      r.vertices[end] = rec;
      s.linked[2 * n + end] = 1;
      // The link is made in both directions, since the loop order test reads the edge list of the
      // vertex.
      if (add_vertex_edge_record(s.vertices[rec], n, end) != 0) {
        log_error("OGL fsurf initialisation - memory allocation failure\n");
        return -1;
      }
    }
  }
  // A field that names no vertex record cannot carry the edge's points.
  for (int n = 0; n < s.nedges; ++n)
    for (int end = 0; end < 2; ++end)
      if (!s.linked[2 * n + end]) {
        log_info("Topology for brep id %d incorrectly defined\n", s.solid);
        log_info("Links between edges and vertices not set and cannot be repaired\n");
        return -1;
      }
  return 0;
}

// The start and end of a 2-D curve (its end control points with the origin).
void uv_curve_ends(const gco_pcurve *c, double start[2], double end[2]) {
  // Control points take four values each, so the last one starts at 4 * (npoints - 1).
  const double *p = c->points, *q = c->points + 4 * (c->npoints - 1);
  for (int k = 0; k < 2; ++k) start[k] = p[k] + c->origin[k], end[k] = q[k] + c->origin[k];
}

// The continuity warning between consecutive 2-D curves of a loop.
void check_uv_continuity(gco_block *block, int face, const gco_face *f, int previous, int entry) {
  gco_pcurve *a = f->edgecurve[previous], *b = f->edgecurve[entry];
  if (!a || !b || a->npoints < 1 || b->npoints < 1 || !a->points || !b->points) return;
  double as[2], ae[2], bs[2], be[2];
  uv_curve_ends(a, as, ae);
  uv_curve_ends(b, bs, be);
  const double d = (bs[0] - ae[0]) * (bs[0] - ae[0]) + (bs[1] - ae[1]) * (bs[1] - ae[1]);
  // d is a squared distance, so gaps up to 0.01 pass without a warning.
  if (d <= 1e-4) return;
  double la = 0, lb = 0;
  if (get_pcurve_length(a, &la) == 0 && get_pcurve_length(b, &lb) == 0 && d < 0.1 * la &&
      d < 0.1 * lb)
    return;
  log_warn("Warning - face parametric edge curve");
  log_warn(" discontuity - face %s %d edge %d\n", ogl_system_label(), ogl_system_id(block, face),
           entry);
  log_warn("Surface %s %d\n", ogl_system_label(), ogl_system_id(block, f->surfid));
}

// Step 9 for one face.
int init_face_record(solid_data &s, int i) {
  const int face = s.face_ids[i];
  ogl_face_data &r = s.faces[i];
  const gco_face *f = ogl_face_any(s.block, face);
  const bool deleted = face < 0 || face >= s.block->count || s.block->slots[face].status < 0;
  // An invalid face is reported and the work goes on, so that all of them are named before the
  // solid is refused.
  if (deleted) log_error("Error - this solid contains an invalid face - gco id %d\n", face);
  if (f) {
    r.surface = f->surfid;
    r.surface_type = ogl_entity_type(s.block, f->surfid);
    r.sense = f->dirn;
    r.Nbounds = f->ndom;
  }
  const int total = f ? gco_face_entry_count(f) : 0;
  r.loop_edges = static_cast<int *>(std::calloc(std::max(r.Nbounds, 1), sizeof(int)));
  // Holds two lists back to back: the edge ids and then their record indices. The second starts
  // after the ids actually kept, not after total.
  r.edges = static_cast<int *>(std::calloc(2 * std::max(total, 1), sizeof(int)));
  if (!r.loop_edges || !r.edges) return -1;
  std::vector<int> ids, records;
  for (int j = 0, base = 0; f && j < f->ndom; base += f->nedges[j], ++j) {
    for (int k = base; k < base + f->nedges[j]; ++k) {
      if (k > base) check_uv_continuity(s.block, face, f, k - 1, k);
      const int e = f->edgeptr[k];
      // Entries that name no edge are dropped, so a place in this list may differ from face_pos,
      // which counts every entry.
      if (e <= 0) continue;
      ++r.loop_edges[j];
      ids.push_back(e);
      records.push_back(s.lookup(e));
    }
  }
  std::copy(ids.begin(), ids.end(), r.edges);
  std::copy(records.begin(), records.end(), r.edges + ids.size());
  r.nuvals = r.nvvals = 0;
  if (!deleted) s.table[face] = i;
  return deleted ? 1 : 0;
}

int init_ogl_face_records(solid_data &s) {
  bool invalid = false;
  for (int i = 0; i < s.nfaces; ++i) {
    const int r = init_face_record(s, i);
    if (r < 0) {
      log_error("OGL fsurf initialisation - memory allocation failure\n");
      return -1;
    }
    invalid = invalid || r > 0;
  }
  if (invalid) {
    log_error("Invalid solid\n");
    return -1;
  }
  for (int n = 0; n < s.nedges; ++n)
    for (int k = 0; k < 2; ++k) {
      const int face = s.edges[n].faces[k];
      // An edge can name a face outside this solid, and the table mixes record kinds, so the index
      // is accepted only if that face record really has this id. Anything else becomes -1.
      const int rec = face >= 0 && ogl_entity_type(s.block, face) == GCO_FACE ? s.lookup(face) : -1;
      s.edges[n].face_recs[k] = rec >= 0 && rec < s.nfaces && s.face_ids[rec] == face ? rec : -1;
    }
  return 0;
}

// Step 11: the arrays of every edge. Each edge holds its own points (the
// edge points step never gives an edge more than it counted).
int alloc_edge_arrays(solid_data &s) {
  for (int n = 0; n < s.nedges; ++n) {
    ogl_edge_data &r = s.edges[n];
    const size_t np = r.npoints;
    r.params = static_cast<double *>(std::calloc(np, sizeof(double)));
    r.point_ids = static_cast<int *>(std::calloc(np, sizeof(int)));
    // Four values per point: a uv pair for each of two faces.
    r.uv = static_cast<double *>(std::calloc(4 * np, sizeof(double)));
    // Keeps the counted number, since npoints may be lowered when the points are computed.
    r.requested = r.npoints;
    if (!r.params || !r.point_ids || !r.uv) {
      log_error("OGL fsurf initialisation - memory allocation failure\n");
      return -1;
    }
  }
  return 0;
}

// Step 13: every face's grid, held to the limit.
int make_face_grids(solid_data &s) {
  const int limit = ogl_face_grid_limit();
  for (int i = 0; i < s.nfaces; ++i) {
    // Runs outside the scopes that refine the tolerance, so grids use the full value while edges
    // use a tenth of it.
    surface_grid_values(s.block, i, s.faces, facet_tolerance);
    if (limit_face_grid(&s.faces[i], limit) != 0) return -1;
  }
  return 0;
}

// The order is fixed: the table needs the largest id, records need the table, arrays need the
// counts, and points need both arrays and linked vertices. Any failure just returns, and
// solid_data releases what was made.
int build_solid_data(solid_data &s, step_clock &clock) {
  if (!solid_faces(s.block, s.solid, s.face_ids)) return -1;
  const int top = largest_id(s);
  if (top < 0) return -1;
  s.table.assign(static_cast<size_t>(top) + 1, kUnused);
  s.nfaces = static_cast<int>(s.face_ids.size());
  mark_edges_and_vertices(s);
  s.linked.assign(2 * static_cast<size_t>(s.nedges), 0);
  // Zero-filled memory matters: cleanup after an early failure walks the records, and the lists
  // not yet allocated must be null.
  s.edges = static_cast<ogl_edge_data *>(std::calloc(std::max(s.nedges, 1), sizeof(ogl_edge_data)));
  s.faces = static_cast<ogl_face_data *>(std::calloc(std::max(s.nfaces, 1), sizeof(ogl_face_data)));
  s.vertices = static_cast<ogl_vertex_data *>(
      std::calloc(std::max(s.nvertices, 1), sizeof(ogl_vertex_data)));
  if (!s.edges || !s.faces || !s.vertices) {
    log_error("OGL fsurf initialisation - memory allocation failure\n");
    return -1;
  }
  if (init_ogl_edge_records(s) != 0 || init_ogl_vertex_records(s) != 0 ||
      check_ogl_edge_vertex_links(s) != 0 || init_ogl_face_records(s) != 0)
    return -1;
  clock.lap(&ogl_init_timing::records);
  int most = 1;
  long total = 0;
  {
    // The block restores the tolerance before the grids are made. The same tenth is used again for
    // the points, so counts and points rest on equal accuracy.
    tenth_tolerance tenth;
    if (set_ogl_edge_point_counts(s.block, s.nedges, s.edges, &most, &total) != 0) return -1;
  }
  clock.lap(&ogl_init_timing::counts);
  // Checked before the large arrays are allocated; it also keeps 2 * total within an int below.
  if (total > kMaxSolidPoints) {
    // The scope has ended and the tolerance is back to its full value, so it is divided again to
    // report the one used.
    log_error("Error - solid %s %d needs %ld edge points at tolerance %f: too many\n",
              ogl_system_label(), ogl_system_id(s.block, s.solid), total, facet_tolerance / 10);
    return -1;
  }
  if (alloc_edge_arrays(s) != 0) return -1;
  if (alloc_ogl_point_array(&s.points, static_cast<int>(2 * total), 1, 2 * s.nedges) != 0) {
    log_error("Initial data allocation failure\n");
    return -1;
  }
  s.points_made = true;
  if (make_face_grids(s) != 0) return -1;
  clock.lap(&ogl_init_timing::grids);
  {
    tenth_tolerance tenth;
    if (compute_ogl_edge_points(s.block, most, s.nedges, s.edges, s.nvertices, s.vertices,
                                &s.points) != 0)
      return -1;
  }
  clock.lap(&ogl_init_timing::points);
  if (s.nfaces == 1 &&
      cure_single_face_boundary(s.block, s.edges, s.nedges, model_unit_factor) != 0)
    return -1;
  const int r = correct_face_boundaries(s.block, s.faces, s.nfaces, s.edges, &s.points);
  clock.lap(&ogl_init_timing::corrections);
  return r;
}

// Replaces the attribute of the key on the entity.
int put_int_attribute(gco_block *block, int id, int key, int n, const int *values) {
  // Deleting first means that initialising a solid again replaces its data instead of adding a
  // second set.
  if (delete_attributes_by_key(block->slots, id, key) != 0) return -1;
  return add_int_arr_attribute_k_u(block->slots, id, key, ogl_attribute_name(key), n, values,
                                   ATTR_UNKNOWN);
}

int put_double_attribute(gco_block *block, int id, int key, int n, const double *values) {
  if (delete_attributes_by_key(block->slots, id, key) != 0) return -1;
  return add_double_arr_attribute_k_u(block->slots, id, key, ogl_attribute_name(key), n, values,
                                      ATTR_UNKNOWN);
}

int put_ogl_solid_attributes(const solid_data &s) {
  const int header[2] = {s.nfaces, s.nedges};
  if (put_int_attribute(s.block, s.solid, BREP_SOL_OGL_DATA_HEADER, 2, header) != 0) return -1;
  return put_int_attribute(s.block, s.solid, BREP_SOL_OGL_EDGE_LIST, s.nedges, s.edge_ids.data());
}

int put_ogl_face_attributes(const solid_data &s) {
  for (int i = 0; i < s.nfaces; ++i) {
    const ogl_face_data &r = s.faces[i];
    int k = 0;
    // k is the number of edges kept over all loops, so 2 * k covers the ids and the record
    // indices.
    for (int j = 0; j < r.Nbounds; ++j) k += r.loop_edges[j];
    if (put_int_attribute(s.block, s.face_ids[i], BREP_FACE_OGL_NEDGES_LIST, r.Nbounds,
                          r.loop_edges) != 0 ||
        put_int_attribute(s.block, s.face_ids[i], BREP_FACE_OGL_EDGE_LIST, 2 * k, r.edges) != 0)
      return -1;
  }
  return 0;
}

int put_ogl_edge_attributes(const solid_data &s) {
  for (int n = 0; n < s.nedges; ++n) {
    const ogl_edge_data &r = s.edges[n];
    const int id = s.edge_ids[n];
    const int data[6] = {r.npoints,     r.requested,    r.face_pos[0],
                         r.face_pos[1], r.face_recs[0], r.face_recs[1]};
    // Layout: values 0 to 3 are the parameter ranges of the two faces, 4 to 6 the curve's start
    // point and 7 to 9 its end point.
    double ends[10];
    std::memcpy(ends, r.ranges, 4 * sizeof(double));
    std::memcpy(ends + 4, r.first, 3 * sizeof(double));
    std::memcpy(ends + 7, r.last, 3 * sizeof(double));
    if (put_int_attribute(s.block, id, BREP_EDGE_OGL_DATA, 6, data) != 0 ||
        put_double_attribute(s.block, id, BREP_FACE_OGL_EDGE_CURVE_T, r.npoints, r.params) != 0 ||
        put_double_attribute(s.block, id, BREP_FACE_OGL_EDGE_UV, 4 * r.npoints, r.uv) != 0 ||
        put_double_attribute(s.block, id, BREP_FACE_OGL_EDGE_TPT, 10, ends) != 0 ||
        put_int_attribute(s.block, id, BREP_FACE_OGL_EDGE_IPTS, r.npoints, r.point_ids) != 0)
      return -1;
  }
  return 0;
}

} // namespace

// The next query reads the environment again; without this call a changed variable has no effect.
void ogl_reset_face_grid_limit(void) { limit_read = false; }

int ogl_face_grid_limit(void) {
  if (!limit_read) {
    const char *text = std::getenv("RK_MAX_FACE_UV");
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    // A missing variable or text without a number gives 0, which means no limit. Clamping keeps
    // the conversion to int and the later abs within range.
    grid_limit = static_cast<int>(std::clamp(value, -1000000L, 1000000L));
    limit_read = true;
  }
  return grid_limit;
}

// The sign picks the behaviour. For a grid of 150 by 40, a limit of 100 cuts it to 100 by 40,
// while -100 returns -1, which ends the initialisation of the whole solid.
int limit_face_grid(ogl_face_data *record, int limit) {
  const int most = std::abs(limit);
  if (limit == 0 || (record->nuvals <= most && record->nvvals <= most)) return 0;
  if (limit < 0) {
    log_error("ERROR: irregular face data (nuvals=%d, nvvals=%d) - skipping face\n", record->nuvals,
              record->nvvals);
    return -1;
  }
  log_error("ERROR: irregular face data (nuvals=%d, nvvals=%d), reset to user max (%d)\n",
            record->nuvals, record->nvvals, limit);
  record->nuvals = std::min(record->nuvals, limit);
  record->nvvals = std::min(record->nvvals, limit);
  return 0;
}

int init_ogl_fsurf_data(gco_block *block, int solid) {
  return init_ogl_fsurf_data_timed(block, solid, nullptr);
}

int init_ogl_fsurf_data_timed(gco_block *block, int solid, ogl_init_timing *timing) {
  ogl_face_grid_limit();
  step_clock clock{timing};
  solid_data s(block, solid);
  int result = build_solid_data(s, clock);
  // Points and vertices are given back before the attributes are stored, because those need only
  // the face and edge records. This lowers the peak memory.
  if (s.points_made) free_ogl_point_array(&s.points);
  s.points_made = false;
  s.free_vertices();
  // Nothing is stored unless every step succeeded, so a failed build leaves the attributes already
  // on the solid untouched.
  if (result == 0 && (put_ogl_solid_attributes(s) != 0 || put_ogl_face_attributes(s) != 0 ||
                      put_ogl_edge_attributes(s) != 0)) {
    log_error("Error - the facetting data of solid %s %d cannot be stored\n", ogl_system_label(),
              ogl_system_id(block, solid));
    result = -1;
  }
  clock.lap(&ogl_init_timing::attributes);
  return result;
}
