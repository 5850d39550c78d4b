// Block copy: a solid with everything it is made of into a block of its own,
// and the live entities of one block appended to another, every reference
// between them renumbered on the way.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// Types whose bodies name no other entity.
bool plain_type(int type) {
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
    case 22:
    case 28:
    case 31:
    case 32:
    case 33:
    case 34:
    case 47:
      return true;
    default:
      return false;
  }
}

bool topology_type(int type) { return type >= 23 && type <= 27; }

int mapped(const std::vector<int> &map, int id) {
  return id >= 0 && id < static_cast<int>(map.size()) ? map[id] : -1;
}

// Renumbers the ids a topology body holds; an id that was not copied
// becomes -1 (a face entry 0).
void renumber(gco_data &slot, const std::vector<int> &map) {
  switch (slot.header->type) {
    case 23: {
      gco_vertex *v = static_cast<gco_vertex *>(slot.body);
      v->solid = mapped(map, v->solid);
      for (int i = 0; i < v->nedges && v->edges; ++i) v->edges[i] = mapped(map, v->edges[i]);
      break;
    }
    case 24: {
      gco_edge *e = static_cast<gco_edge *>(slot.body);
      e->curve = mapped(map, e->curve);
      for (int &f : e->faces) f = f >= 0 ? mapped(map, f) : f;
      for (int &v : e->vertices) v = v >= 1 ? mapped(map, v) : v;
      break;
    }
    case 25: {
      gco_face *f = static_cast<gco_face *>(slot.body);
      f->solid = mapped(map, f->solid);
      f->surfid = mapped(map, f->surfid);
      const int entries = gco_face_entry_count(f);
      for (int i = 0; i < entries && f->edgeptr; ++i) {
        const int e = f->edgeptr[i];
        const int to = mapped(map, e > 0 ? e : -e);
        f->edgeptr[i] = e == 0 || to < 0 ? 0 : e > 0 ? to : -to;
      }
      break;
    }
    default: {
      gco_bsolid *s = static_cast<gco_bsolid *>(slot.body);
      int total = 0;
      for (int i = 0; i < s->nshells && s->nfaces; ++i) total += s->nfaces[i];
      for (int i = 0; i < total && s->faces; ++i) s->faces[i] = mapped(map, s->faces[i]);
      break;
    }
  }
}

// Solids have no plain body copy in the model: the lists are rebuilt.
int copy_solid_entity(gco_data *source, int id, gco_data *dest, int to) {
  const gco_data &s = source[id];
  gco_data &d = dest[to];
  d.status = s.status;
  d.parent = s.parent;
  d.header = copy_entity_header(&source[id].header);
  d.relations = s.relations ? copy_relations(&source[id].relations) : nullptr;
  d.attributes = s.attributes ? copy_attributes(&source[id].attributes) : nullptr;
  const gco_bsolid *b = static_cast<const gco_bsolid *>(s.body);
  d.body = create_bsolid(2400, b->open, b->nshells, b->nfaces, b->faces);
  return d.header && d.body ? 0 : -1;
}

int copy_entity(gco_data *source, int id, gco_data *dest, int to) {
  const int type = source[id].header->type;
  if (type == 26 || type == 27)
    return source[id].body ? copy_solid_entity(source, id, dest, to) : -1;
  if (!plain_type(type) && !(topology_type(type) && source[id].body)) return -1;
  return copy_gco_data_entity(source, id, dest, to);
}

// Copies the listed entities into the next slots of the target; -1 (the
// target's count as it was) when one cannot be copied.
int copy_listed(gco_data *source, const std::vector<int> &ids, gco_block *target,
                std::vector<int> &map, const char *what) {
  const int first = target->count;
  const int n = static_cast<int>(ids.size());
  if (target->count + n > target->capacity && grow_gco_block(target, n) != 0) return -1;
  for (int k = 0; k < n; ++k) map[ids[k]] = first + k;
  for (int k = 0; k < n; ++k) {
    const int type = source[ids[k]].header->type;
    if (copy_entity(source, ids[k], target->slots, first + k) != 0) {
      log_error("Error in %s - unsupported type %d\n", what, type);
      for (int j = 0; j <= k; ++j) release_gco_slot(target->slots, first + j);
      target->count = first;
      return -1;
    }
    target->count = first + k + 1;
    gco_data &copy = target->slots[first + k];
    copy.parent = mapped(map, copy.parent);
    if (topology_type(type)) renumber(copy, map);
  }
  return 0;
}

bool live(const gco_block *block, int id) {
  return id >= 0 && id < block->count && block->slots[id].status >= 0 && block->slots[id].header;
}

bool live_body(const gco_block *block, int id, int type) {
  return live(block, id) && block->slots[id].header->type == type && block->slots[id].body;
}

// The solid and everything it is made of, each id once, in slot order; false
// when a reference names no live entity of the kind it should.
bool brep_members(const gco_block *block, int solid, std::vector<int> &ids) {
  std::vector<char> seen(block->count, 0);
  auto take = [&](int id) {
    if (!live(block, id)) return false;
    if (!seen[id]) ids.push_back(id);
    seen[id] = 1;
    return true;
  };
  const int type = live(block, solid) ? block->slots[solid].header->type : 0;
  if ((type != 26 && type != 27) || !block->slots[solid].body) return false;
  take(solid);
  const gco_bsolid *s = static_cast<const gco_bsolid *>(block->slots[solid].body);
  int total = 0;
  for (int i = 0; i < s->nshells && s->nfaces; ++i) total += s->nfaces[i];
  for (int i = 0; i < total; ++i) {
    const int face = s->faces ? s->faces[i] : -1;
    if (!live_body(block, face, 25) || !take(face)) return false;
    const gco_face *f = static_cast<const gco_face *>(block->slots[face].body);
    if (!is_face_surface_type(live_entity_type(block, f->surfid)) || !take(f->surfid))
      return false;
    for (int e = 0; e < gco_face_entry_count(f) && f->edgeptr; ++e) {
      const int entry = f->edgeptr[e];
      if (entry < 0 && !(entry > INT_MIN && live_body(block, -entry, 23) && take(-entry)))
        return false;
      if (entry <= 0) continue;
      if (!live_body(block, entry, 24) || !take(entry)) return false;
      const gco_edge *edge = static_cast<const gco_edge *>(block->slots[entry].body);
      if (!is_edge_curve_type(live_entity_type(block, edge->curve)) || !take(edge->curve))
        return false;
      for (int v : edge->vertices)
        if (v >= 1 && !(live_body(block, v, 23) && take(v))) return false;
    }
  }
  std::sort(ids.begin(), ids.end());
  return true;
}

} // namespace

void release_gco_slot(gco_data *slots, int id) {
  delete_gco_entity(slots, id);
  free(slots[id].header);
  slots[id] = gco_data{GCO_STATUS_FREE, GCO_PARENT_NONE, nullptr, nullptr, nullptr, nullptr};
}

int copy_brep_block(gco_block *block, int solid, gco_block *out) {
  std::vector<int> ids;
  if (!block || !out || !brep_members(block, solid, ids)) {
    log_error("Error in copy brep block - solid %d refers to entities it cannot hold\n", solid);
    return -1;
  }
  std::vector<int> map(block->count, -1);
  return copy_listed(block->slots, ids, out, map, "copy brep block");
}

int copy_gco_block(gco_block *source, gco_block *target) {
  if (!source || !target) return -1;
  std::vector<int> ids;
  for (int id = 0; id < source->count; ++id)
    if (live(source, id)) ids.push_back(id);
  std::vector<int> map(source->count, -1);
  return copy_listed(source->slots, ids, target, map, "copy block");
}
