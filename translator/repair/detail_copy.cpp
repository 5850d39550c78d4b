// Detail block copy: everything a detail's members reach into a new dense
// work block, slot 0 standing for the detail itself, every reference
// renumbered, and the dependency flags telling the detail's top-level parts
// ('n') from the entities other copies own ('g').
#include <functional>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

constexpr int KEY_MATERIAL_ID = 60010;
constexpr int KEY_CAPTURED_ANNOTATION = 30301;

// Gives the typed body behind an id, or null when the block is null, the id is out of range, the
// slot is empty or the entity is of another type. The walk can therefore follow a doubtful
// reference and test one pointer; the stored body may itself be null.
template <typename T>
T *body_of(const gco_block *block, int id, int type) {
  const gco_data *slot = block && id >= 0 && id < block->count && block->slots[id].header
                             ? &block->slots[id]
                             : nullptr;
  return slot && slot->header->type == type ? static_cast<T *>(slot->body) : nullptr;
}

int type_of(const gco_block *block, int id) {
  return block && id >= 0 && id < block->count && block->slots[id].header
             ? block->slots[id].header->type
             : -1;
}

// The walk of a detail's tree: take(id) for every entity, brep(solid) for
// every solid whose owned entities belong to it too. Groups already on the
// walk are not entered again, so groups listing each other end.
struct tree_walk {
  const gco_block *block;
  std::function<void(int)> take;
  std::function<void(int)> brep;
  // One flag per slot, set only while that detail or group is being listed. It is cleared on the
  // way out, so a group reached by two separate routes is walked twice, and take has to accept
  // repeated ids.
  std::vector<char> busy;

  void ids(const int *list, int n) {
    for (int i = 0; list && i < n; ++i) take(list[i]);
  }
  void face(int id) {
    const gco_face *f = body_of<gco_face>(block, id, GCO_FACE);
    take(id);
    if (!f) return;
    take(f->surfid);
    const int entries = f->edgeptr ? gco_face_entry_count(f) : 0;
    for (int k = 0; k < entries; ++k) {
      const int entry = f->edgeptr[k];
      if (entry < 0) take(-entry);
      if (entry > 0) edge(entry);
    }
  }
  void edge(int id) {
    take(id);
    const gco_edge *e = body_of<gco_edge>(block, id, GCO_EDGE);
    if (!e) return;
    take(e->curve);
    take(e->vertices[0]);
    take(e->vertices[1]);
  }
  void solid_or_brep(int id) {
    const int type = type_of(block, id);
    if (type == GCO_BREP || type == GCO_OPEN_BREP) brep(id);
  }
  // The id is taken before its type is known, so an id that names nothing is still reported to
  // take. A ditto has no case here: it is taken as an entity, and the detail it places is not
  // entered.
  void member(int id) {
    take(id);
    const int type = type_of(block, id);
    switch (type) {
      case GCO_BREP:
      case GCO_OPEN_BREP:
        brep(id);
        break;
      case GCO_PSOL: {
        const gco_psol *p = body_of<gco_psol>(block, id, GCO_PSOL);
        const gco_ppipe *pipe =
            p && p->sub_type == 7 ? static_cast<gco_ppipe *>(p->record) : nullptr;
        if (pipe) ids(pipe->curves, pipe->curve_count);
        break;
      }
      case GCO_CSOL: {
        const gco_csol *c = body_of<gco_csol>(block, id, GCO_CSOL);
        // Nodes lie in runs of three ints, of which the second and third are operand ids: node 2
        // has them at nodes[7] and nodes[8]. A value below 1 is not followed.
        for (int k = 0; c && c->nodes && k < c->nnodes; ++k)
          for (int j = 1; j <= 2; ++j)
            if (c->nodes[3 * k + j] >= 1) {
              take(c->nodes[3 * k + j]);
              solid_or_brep(c->nodes[3 * k + j]);
            }
        if (c) ids(c->extra, c->nextra);
        break;
      }
      case GCO_CONSTRAINT:
        constraint(id);
        break;
      case GCO_SKETCH: {
        const gco_sketch *s = body_of<gco_sketch>(block, id, GCO_SKETCH);
        if (!s) break;
        ids(s->first_ids, s->first_count);
        ids(s->second_ids, s->second_count);
        ids(s->pair_ids, s->pair_count);
        ids(s->partner_ids, s->pair_count);
        for (int i = 0; s->constraint_ids && i < s->constraint_count; ++i) {
          take(s->constraint_ids[i]);
          constraint(s->constraint_ids[i]);
        }
        break;
      }
      case GCO_COMP_CRV: {
        const gco_comp_crv *c = body_of<gco_comp_crv>(block, id, GCO_COMP_CRV);
        if (c) ids(c->members, c->nmembers);
        break;
      }
      case GCO_GROUP:
        members(id);
        break;
      case GCO_DIMENSION2: {
        // The curves its graphics draw with, and the annotation holding its
        // linked semantic data; an id that names no entity of the block (an
        // unset graphic) is no part of the tree.
        const gco_dimension2 *d = body_of<gco_dimension2>(block, id, GCO_DIMENSION2);
        auto named = [this](int ref) {
          if (type_of(block, ref) > 0) take(ref);
        };
        for (int i = 0; d && d->graphics && i < d->ngraphics; ++i) {
          const gco_dim2_graphics *g = d->graphics[i];
          if (g && g->sub_type >= 2 && g->sub_type <= 4) named(g->dim_graphics.dim_conic);
        }
        if (d) named(get_int_attribute(block->slots, id, 30311));
        break;
      }
      default:
        break;
    }
    // The type is -1 for an id that names nothing, so this test keeps get_int_attribute from being
    // asked about a slot outside the block.
    if (type >= 0) {
      const int material = get_int_attribute(block->slots, id, KEY_MATERIAL_ID);
      if (material >= 0) take(material);
    }
  }
  void constraint(int id) {
    const gco_constraint *c = body_of<gco_constraint>(block, id, GCO_CONSTRAINT);
    for (int k = 0; c && c->geometry && k < c->count; ++k)
      if (c->geometry[k]) take(c->geometry[k]->entity_id);
  }
  void members(int id) {
    const int type = type_of(block, id);
    // Groups and details share the gco_detail body, so one cast serves both. For an id out of
    // range the type is -1 and d is null, so neither slots nor busy is indexed with it.
    const gco_detail *d = static_cast<const gco_detail *>(
        type == GCO_DETAIL || type == GCO_GROUP ? block->slots[id].body : nullptr);
    if (!d || !d->members || busy[id]) return;
    busy[id] = 1;
    for (int i = 0; i < d->nmembers; ++i) member(d->members[i]);
    busy[id] = 0;
  }
};

void run_walk(const gco_block *block, int id, std::function<void(int)> take,
              std::function<void(int)> brep) {
  if (!block || id < 0 || id >= block->count) return;
  tree_walk walk{block, std::move(take), std::move(brep), std::vector<char>(block->count, 0)};
  walk.members(id);
}

// One entity of such a type is enough to fail the whole copy: copy_tree_body returns -1 and
// copy_detail_block then gives up the work block.
bool unsupported_in_detail(int type) {
  return type < 1 || type > GCO_MAX_TYPE || type == 5 || type == GCO_DIMENSION || type == 12 ||
         (type >= 17 && type <= 21) || type == GCO_DETAIL || type == GCO_XHATCH || type == 43;
}

// Ids are those of the work block, where 0 is the detail itself, so only ids from 1 to count - 1
// are flagged. Empty slots are passed over.
void set_owned(gco_data *to, int count, int id) {
  if (id > 0 && id < count && to[id].header) to[id].header->dependency = 'g';
}

// The 'g' flags of what the copied body owns, by its type.
void flag_owned(gco_data *to, int count, int id, int type) {
  void *body = to[id].body;
  switch (type) {
    case GCO_BREP:
    case GCO_OPEN_BREP: {
      const gco_bsolid *s = static_cast<const gco_bsolid *>(body);
      // The faces of all shells lie in one array, so its length is the sum over nfaces: shells of
      // 6 and 4 faces give 10 ids.
      int total = 0;
      for (int i = 0; s->nfaces && i < s->nshells; ++i) total += s->nfaces[i];
      for (int i = 0; s->faces && i < total; ++i) set_owned(to, count, s->faces[i]);
      break;
    }
    case GCO_FACE:
      set_owned(to, count, static_cast<const gco_face *>(body)->surfid);
      break;
    case GCO_EDGE:
      set_owned(to, count, static_cast<const gco_edge *>(body)->curve);
      // An edge flags itself as well as its curve, so it does not count as a top-level part of the
      // detail.
      set_owned(to, count, id);
      break;
    case GCO_VERTEX:
      set_owned(to, count, id);
      break;
    case GCO_CSOL: {
      const gco_csol *c = static_cast<const gco_csol *>(body);
      for (int k = 0; c->nodes && k < c->nnodes; ++k)
        for (int j = 1; j <= 2; ++j) set_owned(to, count, c->nodes[3 * k + j]);
      for (int i = 0; c->extra && i < c->nextra; ++i) set_owned(to, count, c->extra[i]);
      break;
    }
    case GCO_COMP_CRV:
    case GCO_GROUP: {
      const int n = type == GCO_GROUP ? static_cast<const gco_detail *>(body)->nmembers
                                      : static_cast<const gco_comp_crv *>(body)->nmembers;
      const int *ids = type == GCO_GROUP ? static_cast<const gco_detail *>(body)->members
                                         : static_cast<const gco_comp_crv *>(body)->members;
      for (int i = 0; ids && i < n; ++i) set_owned(to, count, ids[i]);
      break;
    }
    default:
      break;
  }
}

// The body of one copied entity; -1 (with its message) when it cannot be made.
int copy_tree_body(gco_data *source, int id, gco_data *to, int at, int n, const id_map &map) {
  const int type = source[id].header->type;
  if (unsupported_in_detail(type)) {
    log_error("Error in copy detail block - unsupported type %d\n", type);
    return -1;
  }
  // A ditto keeps the slot records copied earlier and gets no body, which is not an error. The
  // explosion resolves nested instances before it copies a detail.
  if (type == GCO_DITTO) return 0;
  if (record_not_built(type)) {
    log_error("Error in copy detail block - %s bodies cannot be copied yet (gco id %d)\n",
              gco_entity_kind_word(type), id);
    return -1;
  }
  if (type == GCO_GROUP) {
    if (!source[id].body || set_detail_copy(to, at, source[id].body) != 0) return -1;
  } else {
    to[at].body = copy_body(source, id, -1);
  }
  if (!to[at].body) {
    log_error("Error in copy detail block - gco_id %d to %d\n", id, at);
    return -1;
  }
  // The order matters: flag_owned reads the ids inside the new body, so map_refs must have turned
  // them into work block numbers first. With source numbers it would flag unrelated slots or none.
  map_refs(to, at, type, map, pass::copy);
  flag_owned(to, n, at, type);
  map_material(to, at, map, 0, pass::copy);
  return 0;
}

} // namespace

// Runs the walk once to find the window of ids that holds the whole tree. The window starts as the
// detail's own id, so a detail without members gives a window of one.
int detail_tree_id_range(const gco_block *block, int detail, int *lowest, int *highest) {
  *lowest = *highest = detail;
  int result = 0;
  run_walk(
      block, detail, [&](int id) { extend_id_range(id, lowest, highest); },
      [&](int solid) {
        int lo = 0, hi = 0;
        if (brep_block_id_range(block, solid, &lo, &hi) != 0) result = -1;
        extend_id_range(lo, lowest, highest);
        extend_id_range(hi, lowest, highest);
      });
  // Every id of the window indexes a slot of the block.
  if (*lowest < 0 || !block || *highest >= block->count) result = -1;
  return result;
}

int mark_detail_tree_ids(const gco_block *block, int detail, int base, int *marks, int nmarks) {
  auto mark = [&](int id) {
    // marks[k] stands for the id base + k. Ids outside the window are ignored, so nothing is
    // written past nmarks entries.
    const long k = static_cast<long>(id) - base;
    if (k >= 0 && k < nmarks) marks[k] = 1;
  };
  run_walk(block, detail, mark,
           [&](int solid) { mark_brep_block_ids(block, solid, base, marks, nmarks); });
  return 0;
}

int copy_detail_block(gco_block *block, int detail, gco_block *work) {
  *work = gco_block{nullptr, 0, 0, -1};
  if (!body_of<gco_detail>(block, detail, GCO_DETAIL)) return -1;
  int lo = 0, hi = 0;
  if (detail_tree_id_range(block, detail, &lo, &hi) != 0) return -1;
  id_map map;
  map.lo = lo;
  // The marks become slot numbers. If detail 40 has members 42, 43 and 47, the window is 40 to 47
  // with 8 entries; entries 2, 3 and 7 are marked, and number(1) numbers them from 1 on, slot 0
  // being left for the detail. Both loops below skip an entry of 0 or less.
  map.to.assign(hi - lo + 1, 0);
  mark_detail_tree_ids(block, detail, lo, map.to.data(), hi - lo + 1);
  map.to[detail - lo] = 0; // the detail is slot 0 of its own copy
  const int n = map.number(1);
  if (grow_gco_block(work, n) != 0) {
    log_error("Error - Out of Memory for detail processing - Aborting\n");
    return -1;
  }
  gco_data *source = block->slots, *to = work->slots;
  copy_slot_records(source, detail, to[0]);
  to[0].status = to[0].parent = -1;
  // The 'g' keeps slot 0 out of the passes that pick 'n' as top-level parts, so the detail record
  // is neither transformed nor listed as a part of itself.
  if (to[0].header) to[0].header->dependency = 'g';
  // The first pass gives the copied entities their records and the flag 'n'; bodies wait for the
  // second. A body may flag a part in a higher slot 'g', and in a single loop that part would have
  // no header yet, or would get its 'n' back afterwards.
  for (int k = 0; k <= hi - lo; ++k) {
    const int at = map.to[k];
    if (at <= 0) continue;
    const gco_data &from = source[lo + k];
    // A negative status becomes 0 in the copy; transform_detail_block passes over slots with a
    // negative status and would leave such a part unmoved.
    to[at].status = from.status < 0 ? 0 : from.status;
    to[at].parent = from.parent;
    if (!from.header) continue;
    copy_slot_records(source, lo + k, to[at]);
    if (to[at].header) to[at].header->dependency = 'n';
  }
  for (int k = 0; k <= hi - lo; ++k) {
    const int at = map.to[k];
    if (at <= 0 || !source[lo + k].header) continue;
    if (copy_tree_body(source, lo + k, to, at, n, map) != 0) {
      // The caller gets an empty work block rather than records it cannot free.
      work->count = n;
      free_gco_block(work);
      *work = gco_block{nullptr, 0, 0, -1};
      return -1;
    }
  }
  work->count = n;
  return 0;
}
