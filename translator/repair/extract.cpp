// Face extraction: every face of a solid copied into a new single-face open
// solid with its own copies of the surface, edges, edge curves and vertices,
// a seam edge used twice staying one edge; the new face's edges are then
// trimmed where their curves cross.
#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// The next slot of the block, with a header of the type as the extraction
// makes them.
int new_slot(gco_block *block, int type, int layer, char dependency, int status, void *body) {
  gco_data &s = block->slots[block->count];
  s = gco_data{
      status,  GCO_PARENT_NONE, create_entity_header(600, type, layer, 'm', 'y', 'y', dependency),
      nullptr, nullptr,         body};
  return block->count++;
}

// A copy of the source's entity into the destination's next slot. The
// source's slots are read afresh: with one block they move as it grows.
int copy_slot(const gco_block *source, gco_block *block, int from) {
  const int id = block->count;
  if (copy_gco_data_entity(source->slots, from, block->slots, id) != 0) {
    block->count = id + 1;
    return -1;
  }
  return block->count++;
}

// What one face is made of: edges and the vertices they end at, in first use.
struct face_parts {
  std::vector<int> edges, vertices, loop_vertices;
};

int gather(const gco_block *block, const gco_face *f, face_parts &parts) {
  auto add = [](std::vector<int> &list, int id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  };
  for (int i = 0; i < gco_face_entry_count(f) && f->edgeptr; ++i) {
    const int entry = f->edgeptr[i];
    if (entry < 0) {
      if (entry == INT_MIN || !gco_live_body<gco_vertex>(block, -entry, GCO_VERTEX)) return -1;
      add(parts.loop_vertices, -entry);
    } else if (entry > 0) {
      const gco_edge *e = gco_live_body<gco_edge>(block, entry, GCO_EDGE);
      if (!e) return -1;
      if (!is_edge_curve_type(live_entity_type(block, e->curve))) return -1;
      for (int v : e->vertices)
        if (v < 1 || !gco_live_body<gco_vertex>(block, v, GCO_VERTEX)) return -1;
      add(parts.edges, entry);
      for (int v : e->vertices) add(parts.vertices, v);
    }
  }
  return 0;
}

// Builds the copies; slots as the extraction lays them out.
int build(const gco_block *source, gco_block *block, int face, int layer, const face_parts &parts,
          int *new_solid) {
  const gco_face *f = static_cast<const gco_face *>(source->slots[face].body);
  const int status = source->slots[face].status;
  const int k = block->count;
  const int one = 1, face_id = k + 1;
  new_slot(block, 27, layer, 'n', status, create_bsolid(2400, 1, 1, &one, &face_id));
  if (copy_slot(source, block, face) < 0 || copy_slot(source, block, f->surfid) < 0) return -1;
  gco_data &copy = block->slots[face_id];
  free(copy.header);
  copy.header = create_entity_header(600, 25, layer, 'm', 'y', 'y', 'g');
  copy.parent = GCO_PARENT_NONE;
  gco_face *nf = static_cast<gco_face *>(copy.body);
  nf->solid = k;
  nf->surfid = k + 2;
  std::map<int, int> edge_of, vertex_of;
  for (int old : parts.edges) {
    const gco_edge *e = static_cast<const gco_edge *>(source->slots[old].body);
    const int uses =
        static_cast<int>(std::count(f->edgeptr, f->edgeptr + gco_face_entry_count(f), old));
    const int faces[2] = {face_id, face_id};
    edge_of[old] = new_slot(block, 24, layer, 'g', source->slots[old].status,
                            create_edge(2200, block->count + 1, uses > 1 ? 2 : 1, faces, 0, 0));
    if (copy_slot(source, block, e->curve) < 0) return -1;
  }
  std::vector<int> vertices = parts.loop_vertices;
  vertices.insert(vertices.end(), parts.vertices.begin(), parts.vertices.end());
  for (int old : vertices) {
    if (vertex_of.count(old)) continue;
    const gco_vertex *v = static_cast<const gco_vertex *>(source->slots[old].body);
    std::vector<int> edges;
    for (int e : parts.edges) {
      const gco_edge *oe = static_cast<const gco_edge *>(source->slots[e].body);
      if (oe->vertices[0] == old || oe->vertices[1] == old) edges.push_back(edge_of[e]);
    }
    const int id = new_slot(block, 23, layer, 'g', source->slots[old].status,
                            create_vertex(2300, v->xyz, k, static_cast<int>(edges.size()),
                                          edges.empty() ? nullptr : edges.data()));
    vertex_of[old] = id;
    // A vertex at a corner of the loops keeps its own header; one standing
    // for a vertex loop takes the extraction's.
    if (std::find(parts.loop_vertices.begin(), parts.loop_vertices.end(), old) !=
        parts.loop_vertices.end())
      continue;
    free(block->slots[id].header);
    block->slots[id].header = copy_entity_header(&source->slots[old].header);
    if (!block->slots[id].header || !block->slots[id].body) return -3;
  }
  for (int old : parts.edges) {
    const gco_edge *oe = static_cast<const gco_edge *>(source->slots[old].body);
    gco_edge *ne = static_cast<gco_edge *>(block->slots[edge_of[old]].body);
    for (int n = 0; n < 2; ++n) ne->vertices[n] = vertex_of[oe->vertices[n]];
  }
  for (int i = 0; i < gco_face_entry_count(nf); ++i) {
    const int entry = nf->edgeptr[i];
    nf->edgeptr[i] = entry > 0 ? edge_of[entry] : entry < 0 ? -vertex_of[-entry] : 0;
  }
  *new_solid = k;
  // The copy stands even when its topology is off: the extraction goes on.
  if (check_solid_topology(block, k) != 0) log_error("Error in topology\n");
  return 0;
}

} // namespace

int extract_face_block(gco_block *source, int face, gco_block *block, int *new_solid) {
  const gco_face *f = gco_live_body<gco_face>(source, face, GCO_FACE);
  if (!f || !block) return -1;
  const gco_data *owner = gco_live_slot(source, f->solid, GCO_BREP);
  if (!owner) owner = gco_live_slot(source, f->solid, GCO_OPEN_BREP);
  if (!owner || !owner->body ||
      !solid_lists_face(static_cast<const gco_bsolid *>(owner->body), face))
    return -2;
  if (!is_face_surface_type(live_entity_type(source, f->surfid))) return -1;
  face_parts parts;
  if (gather(source, f, parts) != 0) return -1;
  const int layer = owner->header->layer;
  const int n = 3 + 2 * static_cast<int>(parts.edges.size()) +
                static_cast<int>(parts.vertices.size() + parts.loop_vertices.size());
  const int start = block->count;
  if (block->count + n > block->capacity && grow_gco_block(block, n) != 0) {
    log_error("Error in processing - insufficient memory\n");
    return -3;
  }
  const int built = build(source, block, face, layer, parts, new_solid);
  if (built == 0) return 0;
  for (int id = start; id < block->count; ++id) release_gco_slot(block->slots, id);
  block->count = start;
  return built;
}

int extract_face(gco_block *block, int face, int *new_solid) {
  return extract_face_block(block, face, block, new_solid);
}

int extract_solid_faces(gco_block *block, int solid) {
  const gco_data *s = gco_live_slot(block, solid, GCO_BREP);
  if (!s) s = gco_live_slot(block, solid, GCO_OPEN_BREP);
  if (!s || !s->body) return -1;
  // The face list is copied: the block's slots move when it grows.
  const gco_bsolid *b = static_cast<const gco_bsolid *>(s->body);
  int total = 0;
  for (int i = 0; i < b->nshells && b->nfaces; ++i) total += b->nfaces[i];
  const std::vector<int> faces(b->faces, b->faces + (b->faces ? total : 0));
  int result = 0;
  for (int face : faces) {
    int made = -1;
    if (extract_face(block, face, &made) != 0) {
      log_error("Error in extract - cannot extract face id %d of solid\n", face);
      result = -1;
      continue;
    }
    const gco_bsolid *copy = static_cast<const gco_bsolid *>(block->slots[made].body);
    if (copy->nshells > 0 && copy->nfaces[0] == 1 &&
        trim_extracted_face_edges(block, copy->faces[0]) != 0)
      result = -1;
  }
  return result;
}
