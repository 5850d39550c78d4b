// Block copy and move: the live entities of one block appended to another, a
// solid with everything it owns cut out into a dense block of its own, and a
// block compacted into another. Every reference between the entities goes
// through an old-to-new id map; an id the map does not cover becomes -1.
#include <climits>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// Attribute keys whose first int value is a gco id.
constexpr int KEY_MATERIAL_ID = 60010;
constexpr int KEY_LINKED_ANNOTATION = 30311;
constexpr int KEY_CAPTURED_ANNOTATION = 30301;

// The body of a slot of the block when it holds a header of one of the two
// types (any status); null otherwise. Every id read from a body goes through
// it before its slot is read.
template <typename T>
T *typed_body(const gco_block *block, int id, int type, int other = -1) {
  if (!block || id < 0 || id >= block->count || !block->slots[id].header) return nullptr;
  const int t = block->slots[id].header->type;
  return t == type || t == other ? static_cast<T *>(block->slots[id].body) : nullptr;
}

bool follows(const gco_block *block, int id, bool (*kind)(int)) {
  const int type = live_entity_type(block, id);
  return type < 0 || kind(type);
}

int solid_face_total(const gco_bsolid *solid) {
  int total = 0;
  for (int i = 0; i < solid->nshells && solid->nfaces; ++i) total += solid->nfaces[i];
  return solid->faces ? total : 0;
}

// Every id a solid owns (the solid itself not included), in walk order; ids
// are passed as read, whatever their value.
template <typename F>
void walk_brep(const gco_block *block, int solid, F take) {
  const gco_bsolid *s = typed_body<gco_bsolid>(block, solid, GCO_BREP, GCO_OPEN_BREP);
  if (!s) return;
  const int total = solid_face_total(s);
  for (int i = 0; i < total; ++i) {
    const int id = s->faces[i];
    const gco_face *face = typed_body<gco_face>(block, id, GCO_FACE);
    if (!face) continue;
    take(id);
    // A live entity of the wrong kind is not followed: its reference becomes
    // -1. Ids naming nothing are passed on for the walk's own checks.
    if (follows(block, face->surfid, is_face_surface_type)) take(face->surfid);
    const int entries = face->edgeptr ? gco_face_entry_count(face) : 0;
    for (int k = 0; k < entries; ++k) {
      const int entry = face->edgeptr[k];
      if (entry < 0 && entry > INT_MIN) take(-entry);
      if (entry <= 0) continue;
      take(entry);
      const gco_edge *edge = typed_body<gco_edge>(block, entry, GCO_EDGE);
      if (!edge) continue;
      if (follows(block, edge->curve, is_edge_curve_type)) take(edge->curve);
      take(edge->vertices[0]);
      take(edge->vertices[1]);
    }
  }
}

bool unsupported_type(int type) {
  return type < 1 || type > GCO_MAX_TYPE || type == 5 || type == GCO_DIMENSION || type == 12 ||
         (type >= 17 && type <= 21) || type == 43;
}

// The first taken entity that cannot be copied or moved, with its message;
// true when every one can. what: "copy block", "move block".
bool all_supported(const gco_block *source, const id_map &map, const char *what) {
  for (size_t k = 0; k < map.to.size(); ++k) {
    if (map.to[k] < 0) continue;
    const gco_data &slot = source->slots[map.lo + k];
    const int type = slot.header ? slot.header->type : 0;
    if (unsupported_type(type)) {
      log_error("Error in %s - unsupported type %d\n", what, type);
      return false;
    }
    if (record_not_built(type)) {
      log_error("Error in %s - %s bodies cannot be copied yet (gco id %d)\n", what,
                gco_entity_kind_word(type), map.lo + static_cast<int>(k));
      return false;
    }
  }
  return true;
}

// ---- rewriting the references of a body in place ---------------------------------

} // namespace

void map_ids(int *ids, int n, const id_map &map) {
  for (int i = 0; ids && i < n; ++i) ids[i] = map(ids[i]);
}

// A loop entry: an edge id, minus a vertex id, or 0. An entry whose entity
// was not taken becomes 0 rather than naming another entity.
namespace {

int map_loop_entry(int entry, const id_map &map) {
  if (entry == 0) return 0;
  const int to = map(entry > 0 ? entry : -entry);
  return to < 0 ? 0 : entry > 0 ? to : -to;
}

void map_face(gco_face *f, const id_map &map) {
  f->solid = map(f->solid);
  f->surfid = map(f->surfid);
  const int entries = f->edgeptr ? gco_face_entry_count(f) : 0;
  for (int i = 0; i < entries; ++i) f->edgeptr[i] = map_loop_entry(f->edgeptr[i], map);
}

void map_edge(gco_edge *e, const id_map &map) {
  e->curve = map(e->curve);
  const int n = e->nfaces < 0 ? 0 : e->nfaces > 2 ? 2 : e->nfaces;
  map_ids(e->faces, n, map);
  map_ids(e->vertices, 2, map);
}

// The first value of every int attribute of the key, through the map; with
// only_known, only values the map covers with a taken entity change.
void map_key(gco_data *slots, int id, int key, const id_map &map, bool only_known) {
  attribute_list *list = slots[id].attributes;
  for (int row = 0; list && row < list->count; ++row) {
    attribute &a = list->items[row];
    if (a.key != key || a.value_type != 'i' || a.value_count < 1 || !a.values) continue;
    const int to = map(a.values[0].i);
    if (!only_known || to >= 0) a.values[0].i = to;
  }
}

// A reference that a copy keeps when the map does not cover it (it names an
// entity outside the copy); a move maps every one.
int map_known(int id, const id_map &map, pass how) {
  const int to = map(id);
  return how == pass::copy && to < 0 ? id : to;
}

// The entity ids of the conic, pcurve and faceted-solid graphics of an
// annotation or hatch.
void map_graphic_entities(gco_dim2_graphics **graphics, int n, const id_map &map) {
  for (int i = 0; graphics && i < n; ++i) {
    gco_dim2_graphics *g = graphics[i];
    if (g && g->sub_type >= 2 && g->sub_type <= 4)
      g->dim_graphics.dim_conic = map(g->dim_graphics.dim_conic);
  }
}

} // namespace

void map_refs(gco_data *slots, int id, int type, const id_map &map, pass how) {
  void *body = slots[id].body;
  if (!body) return;
  switch (type) {
    case GCO_VERTEX: {
      gco_vertex *v = static_cast<gco_vertex *>(body);
      v->solid = v->solid < 0 ? -1 : map(v->solid);
      map_ids(v->edges, v->nedges, map);
      break;
    }
    case GCO_EDGE:
      map_edge(static_cast<gco_edge *>(body), map);
      break;
    case GCO_FACE:
      map_face(static_cast<gco_face *>(body), map);
      break;
    case GCO_BREP:
    case GCO_OPEN_BREP: {
      gco_bsolid *s = static_cast<gco_bsolid *>(body);
      map_ids(s->faces, solid_face_total(s), map);
      break;
    }
    case GCO_CSOL: {
      gco_csol *c = static_cast<gco_csol *>(body);
      for (int k = 0; c->nodes && k < c->nnodes; ++k)
        for (int j = 1; j <= 2; ++j)
          if (c->nodes[3 * k + j] > 0) c->nodes[3 * k + j] = map(c->nodes[3 * k + j]);
      map_ids(c->extra, c->nextra, map);
      break;
    }
    case GCO_DETAIL:
    case GCO_GROUP: {
      gco_detail *d = static_cast<gco_detail *>(body);
      map_ids(d->members, d->nmembers, map);
      break;
    }
    case GCO_DITTO: {
      gco_ditto *d = static_cast<gco_ditto *>(body);
      d->detail = map(d->detail);
      break;
    }
    case GCO_CONSTRAINT: {
      gco_constraint *c = static_cast<gco_constraint *>(body);
      for (int k = 0; c->geometry && k < c->count; ++k)
        if (c->geometry[k]) c->geometry[k]->entity_id = map(c->geometry[k]->entity_id);
      break;
    }
    case GCO_SKETCH: {
      gco_sketch *s = static_cast<gco_sketch *>(body);
      map_ids(s->first_ids, s->first_count, map);
      map_ids(s->second_ids, s->second_count, map);
      map_ids(s->pair_ids, s->pair_count, map);
      map_ids(s->partner_ids, s->pair_count, map);
      map_ids(s->constraint_ids, s->constraint_count, map);
      break;
    }
    case GCO_COMP_CRV: {
      gco_comp_crv *c = static_cast<gco_comp_crv *>(body);
      map_ids(c->members, c->nmembers, map);
      break;
    }
    case GCO_VIEW_3D:
      map_key(slots, id, KEY_CAPTURED_ANNOTATION, map, how == pass::copy);
      break;
    case GCO_DIMENSION2: {
      gco_dimension2 *d = static_cast<gco_dimension2 *>(body);
      map_graphic_entities(d->graphics, d->ngraphics, map);
      // Datum references name the annotated entities as captures do: a copy keeps
      // one the map does not cover.
      for (int i = 0; d->datum && i < d->ndatum; ++i)
        if (d->datum[i]) d->datum[i]->he_id = map_known(d->datum[i]->he_id, map, how);
      map_key(slots, id, KEY_LINKED_ANNOTATION, map, false);
      map_key(slots, id, KEY_CAPTURED_ANNOTATION, map, how == pass::copy);
      break;
    }
    case GCO_XHATCH: {
      gco_xhatch *x = static_cast<gco_xhatch *>(body);
      map_graphic_entities(x->graphics, x->ngraphics, map);
      map_ids(x->ent_list, x->nents, map);
      break;
    }
    default:
      break;
  }
}

// ---- building the copy's body ------------------------------------------------------

namespace {

// The vertex of the copy keeps only the edge entries that name a source slot
// (all of them for a negative count).
gco_vertex *copy_vertex_body(const gco_vertex *v, int source_count) {
  std::vector<int> edges;
  for (int i = 0; v->edges && i < v->nedges; ++i)
    if (source_count < 0 || (v->edges[i] >= 0 && v->edges[i] < source_count))
      edges.push_back(v->edges[i]);
  return create_vertex(2300, v->xyz, v->solid, static_cast<int>(edges.size()), edges.data());
}

} // namespace

void *copy_body(gco_data *source, int id, int source_count) {
  void *body = source[id].body;
  if (!body) return nullptr;
  const int type = source[id].header->type;
  switch (type) {
    case GCO_VERTEX:
      return copy_vertex_body(static_cast<const gco_vertex *>(body), source_count);
    case GCO_EDGE: {
      const gco_edge *e = static_cast<const gco_edge *>(body);
      const int n = e->nfaces < 0 ? 0 : e->nfaces > 2 ? 2 : e->nfaces;
      return create_edge(2200, e->curve, n, e->faces, e->vertices[0], e->vertices[1]);
    }
    case GCO_BREP:
    case GCO_OPEN_BREP: {
      const gco_bsolid *s = static_cast<const gco_bsolid *>(body);
      return create_bsolid(2400, s->open, s->nshells, s->nfaces, s->faces);
    }
    case GCO_DETAIL:
    case GCO_GROUP: {
      const gco_detail *d = static_cast<const gco_detail *>(body);
      return create_detail(type == GCO_DETAIL ? 2700 : 2701, d->nmembers, d->members);
    }
    case GCO_DITTO: {
      const gco_ditto *d = static_cast<const gco_ditto *>(body);
      double values[12];
      for (int i = 0; i < 9; ++i) values[i] = d->matrix[i];
      for (int i = 0; i < 3; ++i) values[9 + i] = d->translation[i];
      return create_ditto(2710, d->detail, d->scale, values);
    }
    default: {
      const gco_entity_type *info = gco_entity_type_info(type);
      return info && info->copy ? info->copy(&source[id].body) : nullptr;
    }
  }
}

void copy_slot_records(gco_data *source, int id, gco_data &to) {
  to.header = copy_entity_header(&source[id].header);
  to.relations = check_gco_pointer(18, &source[id].relations) == 0
                     ? copy_relations(&source[id].relations)
                     : nullptr;
  to.attributes = check_gco_pointer(19, &source[id].attributes) == 0
                      ? copy_attributes(&source[id].attributes)
                      : nullptr;
}

bool record_not_built(int type) { return type == GCO_PSOL; }

namespace {

// The marks of the live entities of the block and of everything their solids
// own, over every slot of the block.
id_map mark_live(const gco_block *source) {
  id_map map;
  map.to.assign(source->count, 0);
  for (int id = 0; id < source->count; ++id) {
    const gco_data &slot = source->slots[id];
    if (slot.status < 0 || !slot.header || !slot.body) continue;
    map.to[id] = 1;
    if (slot.header->type == GCO_BREP || slot.header->type == GCO_OPEN_BREP)
      mark_brep_block_ids(source, id, 0, map.to.data(), source->count);
  }
  return map;
}

// Grows the target for the entities from its count up to next.
int make_room(gco_block *target, int next) {
  if (next <= target->capacity) return 0;
  return grow_gco_block(target, next - target->count);
}

} // namespace

void map_material(gco_data *slots, int id, const id_map &map, int source_count, pass how) {
  attribute_list *list = slots[id].attributes;
  for (int row = 0; list && row < list->count; ++row) {
    attribute &a = list->items[row];
    if (a.key != KEY_MATERIAL_ID) continue;
    if (a.value_type == 'i' && a.value_count >= 1 && a.values &&
        (how == pass::copy || (a.values[0].i >= 0 && a.values[0].i < source_count)))
      a.values[0].i = map(a.values[0].i);
    return;
  }
}

// ---- the id walks of a solid ---------------------------------------------------------

void extend_id_range(int id, int *lowest, int *highest) {
  if (id < *lowest)
    *lowest = id;
  else if (id > *highest)
    *highest = id;
}

int brep_block_id_range(const gco_block *block, int solid, int *lowest, int *highest) {
  *lowest = *highest = solid;
  walk_brep(block, solid, [&](int id) { extend_id_range(id, lowest, highest); });
  // An id past the block's last entity names no slot either: the copies read
  // every slot of the range.
  return *lowest < 0 || !block || *highest >= block->count ? -1 : 0;
}

int mark_brep_block_ids(const gco_block *block, int solid, int base, int *marks, int nmarks) {
  walk_brep(block, solid, [&](int id) {
    const long k = static_cast<long>(id) - base;
    if (k >= 0 && k < nmarks) marks[k] = 1;
  });
  return 0;
}

// ---- freeing a slot ----------------------------------------------------------------------

int free_gco_slot(gco_data *slots, int id) {
  if (!slots || id < 0) return -1;
  gco_data &slot = slots[id];
  free_entity_body(slots, id);
  std::free(slot.header);
  slot.header = nullptr;
  if (slot.attributes) free_attributes(&slot.attributes);
  if (slot.relations) free_relations(&slot.relations);
  slot.status = GCO_PARENT_DELETED;
  slot.parent = GCO_PARENT_DELETED;
  return 0;
}

void release_gco_slot(gco_data *slots, int id) {
  free_gco_slot(slots, id);
  slots[id].status = GCO_STATUS_FREE;
  slots[id].parent = GCO_PARENT_NONE;
}

// ---- parent links --------------------------------------------------------------------------

namespace {

bool lists(const int *ids, int n, int id) {
  for (int i = 0; ids && i < n; ++i)
    if (ids[i] == id) return true;
  return false;
}

// Whether the slot's entity owns the entity id as the parent link says: a
// detail or group listing it, a ditto placing it, a solid holding it as a face.
bool owns(const gco_data &parent, int id) {
  if (!parent.header || !parent.body) return false;
  switch (parent.header->type) {
    case GCO_DETAIL:
    case GCO_GROUP: {
      const gco_detail *d = static_cast<const gco_detail *>(parent.body);
      return lists(d->members, d->nmembers, id);
    }
    case GCO_DITTO:
      return static_cast<const gco_ditto *>(parent.body)->detail == id;
    case GCO_BREP:
    case GCO_OPEN_BREP: {
      const gco_bsolid *s = static_cast<const gco_bsolid *>(parent.body);
      return lists(s->faces, solid_face_total(s), id);
    }
    default:
      return false;
  }
}

// The parent links of the taken entities, read before anything changes owner:
// the copy of an entity's owner when the owner is taken too. Any other link is
// carried as it is, since work blocks carry links into the block they were cut
// from (a solid merged back keeps its detail).
std::vector<int> map_parents(const gco_block *source, const id_map &map) {
  std::vector<int> parents(source->count, GCO_PARENT_NONE);
  for (int id = 0; id < source->count; ++id) {
    const int parent = source->slots[id].parent;
    const int to = map.to[id] < 0 ? -1 : map(parent);
    parents[id] =
        to < 0 || parent >= source->count || !owns(source->slots[parent], id) ? parent : to;
  }
  return parents;
}

} // namespace

// ---- copy_gco_block ---------------------------------------------------------------------

int copy_gco_block(gco_block *source, gco_block *target) {
  if (!source || !target || (source->count > 0 && !source->slots)) return -1;
  id_map map = mark_live(source);
  const int first = target->count;
  const int next = map.number(first);
  if (next == first) return 0;
  if (!all_supported(source, map, "copy block")) return -1;
  if (make_room(target, next) != 0) return -1;
  const std::vector<int> parents = map_parents(source, map);
  gco_data *to = target->slots;
  for (int id = 0; id < source->count; ++id) {
    if (map.to[id] < 0) continue;
    gco_data &slot = to[map.to[id]];
    slot.status = source->slots[id].status;
    slot.parent = parents[id];
    copy_slot_records(source->slots, id, slot);
  }
  for (int id = 0; id < source->count; ++id) {
    const int at = map.to[id];
    if (at < 0) continue;
    const int type = source->slots[id].header->type;
    to[at].body = copy_body(source->slots, id, source->count);
    map_refs(to, at, type, map, pass::copy);
    if (type == GCO_GROUP && to[at].body) {
      int alloc = 0;
      get_num_alloc_attribute(to, at, &alloc);
      if (alloc > 0)
        set_num_alloc_attribute(to, at, static_cast<gco_detail *>(to[at].body)->nmembers);
    }
    map_material(to, at, map, source->count, pass::copy);
  }
  target->count = next;
  return 0;
}

// ---- copy_brep_block -------------------------------------------------------------------

namespace {

bool brep_part_type(int type) {
  switch (type) {
    case GCO_CONIC:
    case GCO_STRING:
    case GCO_PCURVE:
    case GCO_PSURFACE:
    case GCO_TCYLINDER:
    case GCO_SREVOLUTION:
    case GCO_RSURFACE:
    case GCO_PLANE:
    case GCO_CYLINDER:
    case GCO_CONE:
    case GCO_SPHERE:
    case GCO_TORUS:
    case GCO_VERTEX:
    case GCO_EDGE:
    case GCO_FACE:
      return true;
    default:
      return false;
  }
}

// The first owned entity the brep copy cannot take, with its message.
bool brep_parts_supported(const gco_block *block, const id_map &map) {
  for (size_t k = 0; k < map.to.size(); ++k) {
    if (map.to[k] <= 0) continue; // the solid, or not taken
    const gco_data &slot = block->slots[map.lo + k];
    const int type = slot.header ? slot.header->type : 0;
    if (!brep_part_type(type)) {
      log_error("Error in copy brep block - unsupported type %d\n", type);
      return false;
    }
    if (!slot.body) {
      log_error("Error in copy brep block - entity %d has no body\n", map.lo + static_cast<int>(k));
      return false;
    }
  }
  return true;
}

// The vertex of a brep copy: owned by the new solid, its edges those inside
// the window, through the map.
gco_vertex *brep_vertex(const gco_vertex *v, const id_map &map) {
  std::vector<int> edges;
  for (int i = 0; v->edges && i < v->nedges; ++i) {
    const long k = static_cast<long>(v->edges[i]) - map.lo;
    if (k >= 0 && k < static_cast<long>(map.to.size())) edges.push_back(map.to[k]);
  }
  return create_vertex(2300, v->xyz, 0, static_cast<int>(edges.size()), edges.data());
}

void fill_brep_part(gco_data *source, int id, gco_data &to, const id_map &map) {
  const gco_data &from = source[id];
  to.status = from.status > 0 ? from.status : 0;
  to.parent = from.parent;
  copy_slot_records(source, id, to);
  switch (from.header->type) {
    case GCO_VERTEX:
      to.body = brep_vertex(static_cast<const gco_vertex *>(from.body), map);
      break;
    case GCO_EDGE: {
      const gco_edge *e = static_cast<const gco_edge *>(from.body);
      const int n = e->nfaces < 0 ? 0 : e->nfaces > 2 ? 2 : e->nfaces;
      gco_edge *copy = create_edge(2200, e->curve, n, e->faces, e->vertices[0], e->vertices[1]);
      if (copy) map_edge(copy, map);
      to.body = copy;
      break;
    }
    case GCO_FACE: {
      gco_face *copy = copy_face(reinterpret_cast<gco_face **>(&source[id].body));
      if (copy) {
        map_face(copy, map);
        copy->solid = 0;
      }
      to.body = copy;
      break;
    }
    default:
      to.body = gco_entity_type_info(from.header->type)->copy(&source[id].body);
      break;
  }
}

} // namespace

int copy_brep_block(gco_block *block, int solid, gco_block *out) {
  if (!out || !typed_body<gco_bsolid>(block, solid, GCO_BREP, GCO_OPEN_BREP)) return -1;
  int lo = 0, hi = 0;
  if (brep_block_id_range(block, solid, &lo, &hi) != 0) return -1;
  id_map map;
  map.lo = lo;
  map.to.assign(hi - lo + 1, 0);
  mark_brep_block_ids(block, solid, lo, map.to.data(), hi - lo + 1);
  map.to[solid - lo] = 0; // the solid is slot 0, not one of the parts
  const int n = map.number(1);
  map.to[solid - lo] = 0; // references to the solid name slot 0
  if (!brep_parts_supported(block, map)) return -1;
  gco_data *slots =
      static_cast<gco_data *>(std::calloc(2 * static_cast<size_t>(n), sizeof(gco_data)));
  if (!slots) return -1;
  for (int k = 0; k <= hi - lo; ++k)
    if (map.to[k] > 0) fill_brep_part(block->slots, lo + k, slots[map.to[k]], map);
  gco_data &head = slots[0];
  head.status = block->slots[solid].status;
  head.parent = block->slots[solid].parent;
  copy_slot_records(block->slots, solid, head);
  const gco_bsolid *s = static_cast<const gco_bsolid *>(block->slots[solid].body);
  gco_bsolid *copy = create_bsolid(2400, s->open, s->nshells, s->nfaces, s->faces);
  if (copy) map_ids(copy->faces, solid_face_total(copy), map);
  head.body = copy;
  *out = gco_block{slots, n, 2 * n, -1};
  return 0;
}

// ---- move_gco_block ------------------------------------------------------------------------

int move_gco_block(gco_block *source, gco_block *target) {
  if (!source || !target || (source->count > 0 && !source->slots)) return -1;
  id_map map = mark_live(source);
  const int next = map.number(target->count);
  // Every type is checked before anything changes owner, so that a failed
  // move leaves the source as it was.
  if (!all_supported(source, map, "move block")) return -1;
  if (make_room(target, next) != 0) return -1;
  const std::vector<int> parents = map_parents(source, map);
  gco_data *to = target->slots;
  for (int id = 0; id < source->count; ++id) {
    const int at = map.to[id];
    if (at < 0) continue;
    gco_data &from = source->slots[id];
    to[at].status = from.status;
    to[at].parent = parents[id];
    to[at].header = from.header;
    from.header = nullptr;
    to[at].relations = check_gco_pointer(18, &from.relations) == 0 ? from.relations : nullptr;
    if (to[at].relations) from.relations = nullptr;
    to[at].attributes = check_gco_pointer(19, &from.attributes) == 0 ? from.attributes : nullptr;
    if (to[at].attributes) from.attributes = nullptr;
  }
  for (int id = 0; id < source->count; ++id) {
    const int at = map.to[id];
    if (at < 0) continue;
    to[at].body = source->slots[id].body;
    source->slots[id].body = nullptr;
    map_refs(to, at, to[at].header->type, map, pass::move);
    map_material(to, at, map, source->count, pass::move);
  }
  target->count = next;
  copy_move_block_gco_block(target);
  return 0;
}

void copy_move_block_gco_block(gco_block *block) {
  for (int id = 0; block && id < block->count; ++id) {
    gco_detail *d = gco_live_body<gco_detail>(block, id, GCO_DETAIL);
    if (!d || !d->members) continue;
    int kept = 0;
    for (int i = 0; i < d->nmembers; ++i)
      if (d->members[i] >= 0) d->members[kept++] = d->members[i];
    if (kept == d->nmembers) continue;
    log_info("copy_move_block_gco_block : Removed Invalid Detail Entities for Detail %d\n", id);
    d->nmembers = kept;
  }
}

// ---- attribute readers of solids ------------------------------------------------------------

int get_solid_mass_properties(gco_data *slots, int id, double out[5]) {
  if (!slots || id < 0 || !slots[id].header) return -1;
  const int type = slots[id].header->type;
  if (type != GCO_BREP && type != GCO_OPEN_BREP && type != GCO_FSOL && type != GCO_CSOL &&
      type != GCO_FSOL2)
    return -1;
  int row = -1;
  if (find_attribute(slots, id, 80001, &row) != 0 || row < 0) return -1;
  const attribute &a = slots[id].attributes->items[row];
  if (a.value_type != 'd' || a.value_count > 20 || a.value_count < 5 || !a.values) return -1;
  for (int i = 0; i < 5; ++i) out[i] = a.values[i].d;
  return 0;
}
