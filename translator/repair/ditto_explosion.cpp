// Explosion of the instance structure: every top-level instance of a detail
// turns into transformed entities of its own, carrying the instance's colour
// and material, nested instances first; the block is compacted afterwards.
// The instance graph comes from the file: a detail that places itself, or
// nesting deeper than the kit follows, is an error rather than a recursion
// without end.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"
#include "kpg_limits.h"

namespace {

constexpr int KEY_MOTION_FRAME = 44445;
constexpr char MATERIAL_NAME_TEXT[] = "MATERIAL_NAME";

// Serves both GCO_DETAIL and GCO_GROUP, whose bodies are both a gco_detail. Null covers an id out
// of range, an empty slot, another type and a missing body, so one test is enough for the callers.
gco_detail *typed_group(gco_block *block, int id, int type) {
  if (!block || id < 0 || id >= block->count || !block->slots[id].header) return nullptr;
  if (block->slots[id].header->type != type) return nullptr;
  return static_cast<gco_detail *>(block->slots[id].body);
}

// Checks the range only. The slot may still be empty, so the header has to be tested as well
// before it is read.
bool valid_id(const gco_block *block, int id) { return block && id >= 0 && id < block->count; }

// The nesting the passes follow; deeper structures are refused.
constexpr int MAX_NESTING = KPG_LIMIT_NESTING;

// The derived values of an instance matrix.
struct derived_transform {
  double R[12];
  double s;
  double det;
};

derived_transform derive(const double *M) {
  derived_transform d{};
  // The scale is the length of the vector M[0], M[3], M[6], which suits a matrix that scales
  // evenly. With a 3 x 3 part of diagonal (-2, 2, 2), s is 2, R has diagonal (-1, 1, 1) and det is
  // -8: s is never negative, and a mirror shows in the sign of det. A zero s leaves R equal to M
  // instead of dividing by zero.
  d.s = std::sqrt(M[0] * M[0] + M[3] * M[3] + M[6] * M[6]);
  for (int i = 0; i < 9; ++i) d.R[i] = d.s > 0 ? M[i] / d.s : M[i];
  matrix3_determinant(M, &d.det);
  return d;
}

// Gives the flag to the members below a group, entering nested groups. A nested group keeps its
// own flag, since the loop moves on before setting it. Two groups listing each other end only at
// the depth limit, with an error; failures of nested groups add up in the negative result.
int set_group_flags(gco_block *block, int group, char flag, int depth) {
  gco_detail *g = typed_group(block, group, GCO_GROUP);
  if (!g || (flag != 'n' && flag != 'g')) return -1;
  if (depth > MAX_NESTING) {
    log_error("Error - groups nest deeper than %d levels at group %d\n", MAX_NESTING, group);
    return -1;
  }
  const bool keep_solids = std::getenv("RK_TGROUP_OFF") != nullptr;
  int result = 0;
  for (int i = 0; g->members && i < g->nmembers; ++i) {
    const int m = g->members[i];
    if (!valid_id(block, m) || !block->slots[m].header) continue;
    entity_header *h = block->slots[m].header;
    if (h->type == GCO_GROUP) {
      // A group listing itself is entered once.
      if (m != group) result += set_group_flags(block, m, flag, depth + 1);
      continue;
    }
    // These keep the flag they have whatever the caller asks for, so raising a group's members to
    // 'n' does not select them for a transformation of their own.
    if (h->type == GCO_FACE || h->type == GCO_EDGE || h->type == GCO_VERTEX) continue;
    if ((h->type == GCO_BREP || h->type == GCO_OPEN_BREP) && keep_solids) continue;
    h->dependency = flag;
  }
  return result;
}

int transform_group_at(gco_block *block, int group, const double *M, int depth) {
  gco_detail *g = typed_group(block, group, GCO_GROUP);
  if (!g) return -1;
  if (depth > MAX_NESTING) {
    log_error("Error - groups nest deeper than %d levels at group %d\n", MAX_NESTING, group);
    return -1;
  }
  const derived_transform d = derive(M);
  int result = 0;
  for (int i = 0; g->members && i < g->nmembers; ++i) {
    const int m = g->members[i];
    if (!valid_id(block, m) || !block->slots[m].header) {
      result += -1;
      continue;
    }
    entity_header *h = block->slots[m].header;
    // The 't' mark makes an entity listed twice, in one group or in two, move only once. The marks
    // outlive the call, and reset_group_flags has to clear them before the next transformation, or
    // that one would skip these entities.
    if (h->dependency == 't') continue;
    // Marked before it is entered, so that groups listing each other end.
    h->dependency = 't';
    if (h->type == GCO_GROUP)
      result += transform_group_at(block, m, M, depth + 1);
    else
      result += transform_entity(block, m, M, d.R, d.s, d.det);
  }
  return result;
}

// Follows the members as transform_group_at does but enters only groups still marked 't', clearing
// the mark first, so a cycle ends here too. A marked entity gets 'g' whatever its flag was before;
// explode_instance raises the direct members of its detail to 'n' afterwards.
int reset_group_flags(gco_block *block, int group, int depth) {
  gco_detail *g = typed_group(block, group, GCO_GROUP);
  if (!g) return -1;
  if (depth > MAX_NESTING) return -1;
  for (int i = 0; g->members && i < g->nmembers; ++i) {
    const int m = g->members[i];
    if (!valid_id(block, m) || !block->slots[m].header) continue;
    entity_header *h = block->slots[m].header;
    if (h->dependency != 't') continue;
    h->dependency = 'g';
    if (h->type == GCO_GROUP) reset_group_flags(block, m, depth + 1);
  }
  return 0;
}

// The instance matrix of a ditto: its 3 x 3 part times its scale, then its
// translation.
void instance_matrix(const gco_ditto *ditto, double M[12]) {
  for (int i = 0; i < 9; ++i) M[i] = ditto->matrix[i] * ditto->scale;
  // The translation is not multiplied by the scale. With an identity matrix, scale 2 and
  // translation (10, 0, 0), the point (1, 0, 0) lands at (12, 0, 0).
  for (int i = 0; i < 3; ++i) M[9 + i] = ditto->translation[i];
}

bool is_live_detail(gco_block *block, int id) {
  return typed_group(block, id, GCO_DETAIL) != nullptr;
}

struct explosion {
  gco_block *block;
  std::vector<int> path; // details being exploded, outermost first

  bool on_path(int detail) const {
    for (int d : path)
      if (d == detail) return true;
    return false;
  }
  // A member ditto whose detail cannot be followed: 0 when it may be.
  int refuse(int ditto, int detail) const {
    if (!is_live_detail(block, detail)) {
      log_error("Error - ditto %d places no detail (gco id %d): the instance is dropped\n", ditto,
                detail);
      return -1;
    }
    // If detail 7 holds a ditto of 9 and 9 holds a ditto of 7, path is {7, 9} when 7 comes up
    // again, and that second ditto is refused.
    if (on_path(detail)) {
      log_error("Error - ditto %d places detail %d inside itself: the instance is dropped\n", ditto,
                detail);
      return -1;
    }
    if (static_cast<int>(path.size()) >= MAX_NESTING) {
      log_error(
          "Error - instances nest deeper than %d levels at ditto %d: the instance is "
          "dropped\n",
          MAX_NESTING, ditto);
      return -1;
    }
    return 0;
  }
  int detail(int id);
  int shared_member(int m, int d2, const double *M, std::vector<int> &list);
  int unshared_member(int m, int d2, const double *M, std::vector<int> &list);
};

// Used while another ditto still places d2. The original must stay as it is for that one, so this
// instance gets a transformed copy in a work block, which is then appended to the block.
int explosion::shared_member(int m, int d2, const double *M, std::vector<int> &list) {
  gco_block work{};
  if (copy_detail_block(block, d2, &work) != 0) {
    log_error("Error in processing of detail - gco id %d\n", d2);
    return -1;
  }
  transform_detail_block(&work, M);
  const int first = block->count;
  int result = 0;
  if (copy_gco_block(&work, block) != 0) {
    log_error("Error in copying detail - gco id %d\n", d2);
    result = -1;
  } else {
    for (int id = first; id < block->count; ++id) {
      entity_header *h = block->slots[id].header;
      // An 'n' picks the top-level parts of the copy, which go to the enclosing detail's list.
      // They turn to 'g' because they now belong to that detail and must not be taken as
      // free-standing entities. The header is read from block->slots after the append, which may
      // have moved the slots.
      if (!h || h->dependency != 'n') continue;
      list.push_back(id);
      h->dependency = 'g';
      copy_material_attributes(block, m, block, id);
    }
  }
  free_gco_block(&work);
  return result;
}

// Used when m is the last ditto placing d2: the original entities are transformed themselves and
// their ids handed to the enclosing list, without a copy.
int explosion::unshared_member(int m, int d2, const double *M, std::vector<int> &list) {
  if (transform_detail_in_place(block, d2, M) != 0)
    log_error("Error in detail transformation - gco id %d\n", d2);
  const gco_detail *inner = typed_group(block, d2, GCO_DETAIL);
  for (int i = 0; inner && inner->members && i < inner->nmembers; ++i) {
    list.push_back(inner->members[i]);
    copy_material_attributes(block, m, block, inner->members[i]);
  }
  // Frees the detail's own slot, and only after its list has been read. The members are slots of
  // their own and live on in the enclosing detail.
  free_gco_slot(block->slots, d2);
  return 0;
}

// Rebuilds the member list of one detail with each ditto replaced by the parts it places. Members
// keep their order: with {11, 12, 13}, where 12 is a ditto whose parts come out as 40 and 41, the
// new list is {11, 40, 41, 13}. A detail without dittos keeps its list untouched.
int explosion::detail(int id) {
  gco_detail *d = typed_group(block, id, GCO_DETAIL);
  if (!d) return 0;
  // Pushed before the loop so that refuse sees this detail as one being exploded, and popped after
  // it so that a ditto elsewhere may still place it.
  path.push_back(id);
  std::vector<int> list;
  list.reserve(d->nmembers > 0 ? d->nmembers : 0);
  bool had_ditto = false;
  int result = 0;
  // The member list is read afresh at each step: nested explosions grow the
  // block, but they never change this detail's list.
  for (int k = 0; (d = typed_group(block, id, GCO_DETAIL)) && d->members && k < d->nmembers; ++k) {
    const int m = d->members[k];
    const gco_ditto *ditto = ditto_body(block, m);
    if (!ditto) {
      list.push_back(m);
      continue;
    }
    had_ditto = true;
    const int d2 = ditto->detail;
    // A refused ditto is freed and adds nothing to the list, so it vanishes from the detail while
    // the remaining members are still handled.
    if (refuse(m, d2) != 0) {
      result = -1;
      free_gco_slot(block->slots, m);
      continue;
    }
    // The nested detail must be rid of its dittos before it is placed, because copy_detail_block
    // gives a copied ditto no body.
    if (detail(d2) != 0) result = -1;
    double M[12];
    instance_matrix(ditto_body(block, m), M);
    // Each handled ditto is freed below, so with three dittos of one detail the first two copy it,
    // and the last finds no other and uses the original.
    if (detail_placed_elsewhere(block, d2, m))
      shared_member(m, d2, M, list);
    else
      unshared_member(m, d2, M, list);
    free_gco_slot(block->slots, m);
  }
  path.pop_back();
  d = typed_group(block, id, GCO_DETAIL);
  if (!had_ditto || !d) return result;
  int *members = nullptr;
  if (!list.empty()) {
    // The new list comes from malloc to match the std::free that releases the old one below. An
    // empty list is stored as a null pointer.
    members = static_cast<int *>(std::malloc(list.size() * sizeof(int)));
    if (!members) return -1;
    std::memcpy(members, list.data(), list.size() * sizeof(int));
  }
  std::free(d->members);
  d->members = members;
  d->nmembers = static_cast<int>(list.size());
  return result;
}

// One top-level instance: 0, or -1 when a step failed.
int explode_instance(gco_block *block, int i) {
  // Needs slot i to be a ditto with a body, which remove_ditto_structure has checked.
  const int D = ditto_body(block, i)->detail;
  explosion walk{block, {}};
  if (walk.refuse(i, D) != 0) {
    free_gco_slot(block->slots, i);
    return -1;
  }
  int result = 0;
  if (walk.detail(D) != 0) {
    log_error("Error in explosion of detail id %d\n", D);
    result = -1;
  }
  double M[12];
  instance_matrix(ditto_body(block, i), M);
  if (detail_placed_elsewhere(block, D, i)) {
    gco_block work{};
    if (copy_detail_block(block, D, &work) != 0) {
      log_error("Error in processing copy of detail - gco id %d\n", D);
      free_gco_slot(block->slots, i);
      return -1;
    }
    transform_detail_block(&work, M);
    // The parts get the instance's colour and material while still in the work block, so the
    // append carries these along. They stay 'n' and become top-level entities, unlike the parts in
    // shared_member, which turn to 'g'.
    for (int l = 0; l < work.count; ++l)
      if (work.slots[l].header && work.slots[l].header->dependency == 'n')
        copy_material_attributes(block, i, &work, l);
    if (copy_gco_block(&work, block) != 0) {
      log_error("Error in return copy detail - gco id %d\n", D);
      result = -1;
    }
    free_gco_block(&work);
    free_gco_slot(block->slots, i);
    return result;
  }
  if (transform_detail_in_place(block, D, M) != 0) {
    log_error("Error in detail transformation - gco id %d\n", D);
    result = -1;
  }
  const gco_detail *d = typed_group(block, D, GCO_DETAIL);
  // Until now these were parts of a detail. The detail is freed below, so 'n' makes its direct
  // members stand as top-level entities; members of a group among them keep their flags.
  for (int k = 0; d->members && k < d->nmembers; ++k)
    if (valid_id(block, d->members[k]) && block->slots[d->members[k]].header)
      block->slots[d->members[k]].header->dependency = 'n';
  for (int k = 0; d->members && k < d->nmembers; ++k)
    copy_material_attributes(block, i, block, d->members[k]);
  // Both loops above read d, so the detail can be freed only now. The ditto has to last as long,
  // since its attributes are the source of the colour and material copied.
  free_gco_slot(block->slots, D);
  free_gco_slot(block->slots, i);
  return result;
}

} // namespace

gco_ditto *ditto_body(gco_block *block, int id) {
  if (!block || id < 0 || id >= block->count || !block->slots[id].header) return nullptr;
  if (block->slots[id].header->type != GCO_DITTO) return nullptr;
  return static_cast<gco_ditto *>(block->slots[id].body);
}

// Scans the whole block, so dittos nested inside details count as much as top-level ones, whatever
// their flag. The ditto being resolved is still present during the test and has to be passed as
// except.
bool detail_placed_elsewhere(gco_block *block, int detail, int except) {
  for (int id = 0; id < block->count; ++id) {
    const gco_ditto *d = id == except ? nullptr : ditto_body(block, id);
    if (d && d->detail == detail) return true;
  }
  return false;
}

void matrix3_determinant(const double *m, double *det) {
  *det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

int remove_ditto_structure(gco_block *block) {
  gco_block result{nullptr, 0, 0, block ? block->source_code : -1};
  if (!block || !block->slots) return 0;
  // The count is fixed before the loop because explosions append to the block. The new entities
  // need no visit: dittos nested in a detail are resolved before its parts are appended.
  const int count = block->count;
  int met = 0, failed = 0;
  for (int i = 0; i < count; ++i) {
    const gco_data &slot = block->slots[i];
    // A ditto with a flag other than 'n' is left to the explosion of the detail that holds it.
    if (!slot.header || slot.header->type != GCO_DITTO || slot.header->dependency != 'n' ||
        !slot.body)
      continue;
    ++met;
    if (explode_instance(block, i) != 0) failed = 1;
  }
  if (!met) return failed ? -1 : 0;
  if (move_gco_block(block, &result) != 0) {
    free_gco_block(&result);
    return -1;
  }
  free_gco_block(block);
  // The block takes over the slots of result, so result is not freed after this.
  block->slots = result.slots;
  block->count = result.count;
  block->capacity = result.capacity;
  return failed ? -1 : 0;
}

// Resolves the dittos inside one detail and leaves the detail itself in the block, placed nowhere.
// An id that names no detail gives 0.
int explode_detail(gco_block *block, int detail) {
  explosion walk{block, {}};
  return walk.detail(detail);
}

// Works on a copied block in stages: group members are raised to 'n', the 'n' entities other than
// groups are transformed, the group members go back to 'g', and stored motion frames are moved
// last. Going slot by slot moves an entity once however many groups list it, so no 't' mark is
// needed.
int transform_detail_block(gco_block *work, const double *M) {
  if (!work || !work->slots) return -1;
  const derived_transform d = derive(M);
  auto selected_group = [&](int id) {
    const gco_data &slot = work->slots[id];
    return slot.header && slot.header->type == GCO_GROUP && slot.header->dependency == 'n' &&
           slot.status >= 0 && slot.body;
  };
  int result = 0;
  for (int id = 0; id < work->count; ++id)
    if (selected_group(id)) result += set_group_member_flags(work, id, 'n');
  for (int id = 0; id < work->count; ++id) {
    const gco_data &slot = work->slots[id];
    if (!slot.header || slot.status < 0 || !slot.body || slot.header->dependency != 'n' ||
        slot.header->type == GCO_GROUP)
      continue;
    result += transform_entity(work, id, M, d.R, d.s, d.det);
  }
  // Without this step the members of a group would still read as top-level parts, and
  // shared_member would list them beside their group.
  for (int id = 0; id < work->count; ++id)
    if (selected_group(id)) result += set_group_member_flags(work, id, 'g');
  for (int id = 0; id < work->count; ++id) {
    gco_data &slot = work->slots[id];
    if (!slot.header || slot.status < 0 || !slot.body || !slot.attributes) continue;
    if (slot.header->type != GCO_DITTO && slot.header->type != GCO_DESIGN) continue;
    for (int row = 0; row < slot.attributes->count; ++row) {
      attribute &a = slot.attributes->items[row];
      if (a.key != KEY_MOTION_FRAME || a.value_type != 'd' || a.value_count != 13 || !a.values)
        continue;
      double V[12];
      // Of the thirteen values the first is left alone; the other twelve are a 3 x 3 matrix
      // followed by a translation, the layout transform_motion_matrix works on.
      for (int k = 0; k < 12; ++k) V[k] = a.values[1 + k].d;
      transform_motion_matrix(M, V);
      for (int k = 0; k < 12; ++k) a.values[1 + k].d = V[k];
    }
  }
  return result;
}

int transform_detail_in_place(gco_block *block, int detail, const double *M) {
  const gco_detail *d = typed_group(block, detail, GCO_DETAIL);
  if (!d) return -1;
  const derived_transform t = derive(M);
  int result = 0;
  bool had_group = false;
  for (int k = 0; d->members && k < d->nmembers; ++k) {
    const int m = d->members[k];
    if (typed_group(block, m, GCO_GROUP)) {
      had_group = true;
      result += transform_group_members(block, m, M);
    } else {
      result += transform_entity(block, m, M, t.R, t.s, t.det);
    }
  }
  // The marks are cleared only when the whole list is done. Clearing them after each group would
  // let an entity listed by two groups be transformed twice.
  if (had_group)
    for (int k = 0; d->members && k < d->nmembers; ++k)
      if (typed_group(block, d->members[k], GCO_GROUP))
        reset_group_member_flags(block, d->members[k]);
  return result;
}

int transform_group_members(gco_block *block, int group, const double *M) {
  return transform_group_at(block, group, M, 0);
}

int reset_group_member_flags(gco_block *block, int group) {
  return reset_group_flags(block, group, 0);
}

int set_group_member_flags(gco_block *block, int group, char flag) {
  if (!valid_id(block, group) || !block->slots[group].header || !block->slots[group].body)
    return -1;
  return set_group_flags(block, group, flag, 0);
}

int transform_motion_matrix(const double *M, double *V) {
  double A[9], t[3];
  matrix_multiply(V, M, A);
  // The old translation goes as a row vector through the 3 x 3 part of M, then M's translation is
  // added: (1, 0, 0) under a scale of 2 and a shift of (10, 0, 0) becomes (12, 0, 0). A and t are
  // separate buffers because V is still being read.
  for (int j = 0; j < 3; ++j) t[j] = V[9] * M[j] + V[10] * M[3 + j] + V[11] * M[6 + j] + M[9 + j];
  std::memcpy(V, A, sizeof A);
  std::memcpy(V + 9, t, sizeof t);
  return 0;
}

// ---- colour and material of the instance ---------------------------------------------

namespace {

constexpr int MATERIAL_KEY_BASE = 99991000;
constexpr int SHININESS = 5;

const char *const material_names[16] = {
    nullptr,           "AMBIENT_COLOUR",      "DIFFUSE_COLOUR",
    "SPECULAR_COLOUR", "EMISSIVE_COLOUR",     "SHININESS",
    "OPACITY",         "AMBIENT_COEFF",       "DIFFUSE_COEFF",
    "SPECULAR_COEFF",  "TRANSPARENCY_COLOUR", "BUMP_INTENSITY",
    "BUMP_SOFTNESS",   "REFLECTION",          "REFRACTION_VALUE",
    "EMISSIVE_COEFF"};

// Accepts a key in either form: 99991005 and 5 both give 5. Anything else comes back unchanged, as
// 99991016 does, and the range test of the callers refuses it.
int material_code(int key) {
  return key > MATERIAL_KEY_BASE && key <= MATERIAL_KEY_BASE + 15 ? key - MATERIAL_KEY_BASE : key;
}

// Values of these codes are stored as integers, those of the other codes as doubles.
bool colour_code(int code) { return (code >= 1 && code <= 4) || code == 10; }

void colour_entity(gco_data *slots, int id, int system, int value) {
  int s = 0, v = 0;
  if (get_colour_attribute(slots, id, &s, &v) != 0)
    add_colour_attribute(slots, id, system, value);
  else
    set_colour_attribute(slots, id, system, value);
}

} // namespace

// Overwrites the first usable colour row. A row of another value type or with fewer than two
// values is passed over, and without a usable one a new row is added.
int set_colour_attribute(gco_data *slots, int id, int system, int value) {
  attribute_list *list = slots && id >= 0 ? slots[id].attributes : nullptr;
  for (int row = 0; list && row < list->count; ++row) {
    attribute &a = list->items[row];
    if (a.key != GCO_KEY_COLOUR || a.value_type != 'i' || a.value_count < 2 || !a.values) continue;
    a.values[0].i = system;
    a.values[1].i = value;
    return 0;
  }
  return add_colour_attribute(slots, id, system, value);
}

// Spreads a colour from a solid to its faces, their surfaces, their edges and the edges' curves.
// An edge listed by two faces is visited twice, and the second visit writes the same values again.
void colour_brep_faces(gco_block *block, int solid, int system, int value) {
  const gco_bsolid *s =
      static_cast<const gco_bsolid *>(valid_id(block, solid) && block->slots[solid].header &&
                                              (block->slots[solid].header->type == GCO_BREP ||
                                               block->slots[solid].header->type == GCO_OPEN_BREP)
                                          ? block->slots[solid].body
                                          : nullptr);
  if (!s || !s->faces || !s->nfaces) return;
  int total = 0;
  for (int i = 0; i < s->nshells; ++i) total += s->nfaces[i];
  gco_data *slots = block->slots;
  auto live = [&](int id, int type) { return gco_live_slot(block, id, type) != nullptr; };
  for (int k = 0; k < total; ++k) {
    const int f = s->faces[k];
    const gco_face *face = gco_live_body<gco_face>(block, f, GCO_FACE);
    if (!face) continue;
    colour_entity(slots, f, system, value);
    if (valid_id(block, face->surfid) && slots[face->surfid].header)
      colour_entity(slots, face->surfid, system, value);
    const int entries = face->edgeptr ? gco_face_entry_count(face) : 0;
    for (int e = 0; e < entries; ++e) {
      const int edge = face->edgeptr[e];
      if (edge <= 0 || !live(edge, GCO_EDGE)) continue;
      colour_entity(slots, edge, system, value);
      const gco_edge *ed = static_cast<const gco_edge *>(slots[edge].body);
      if (ed && valid_id(block, ed->curve) && slots[ed->curve].header)
        colour_entity(slots, ed->curve, system, value);
    }
  }
}

// Returns -1 and leaves out untouched when no usable row is found. The loop does not stop at a
// hit, so of several rows with one key the last wins. Only the second value is handed back, not
// the system stored before it.
int get_material_attribute(gco_data *slots, int id, double *out, int key) {
  const int code = material_code(key);
  if (code < 1 || code > 15 || !slots || id < 0 || !slots[id].attributes) return -1;
  const int full = MATERIAL_KEY_BASE + code;
  int found = -1;
  const attribute_list *list = slots[id].attributes;
  for (int row = 0; row < list->count; ++row) {
    const attribute &a = list->items[row];
    if (a.key != full || a.value_count < 2 || !a.values) continue;
    if (a.value_type == 'i' && colour_code(code)) {
      *out = a.values[1].i;
      found = 0;
    } else if (a.value_type == 'd') {
      *out = a.values[1].d;
      found = 0;
    }
  }
  return found;
}

int set_material_attribute(gco_data *slots, int id, int system, double value, int key) {
  const int code = material_code(key);
  if (code < 1 || code > 15 || !slots || id < 0) return -1;
  // A shininess out of range is reported but still stored as given.
  if (code == SHININESS && (value < 0.0 || value > 1.0))
    log_error("Shininess value %g outside GCO range 0.0 - 1.0\n", value);
  const int full = MATERIAL_KEY_BASE + code;
  const char type = colour_code(code) ? 'i' : 'd';
  int row = -1;
  if (find_attribute(slots, id, full, &row) == 0 && row >= 0) {
    attribute *a = &slots[id].attributes->items[row];
    if (a->value_type != type || a->value_count < 2 || !a->values) {
      if (resize_attribute_values(slots, id, row, 2, type) != 0) return -1;
      // The resize may replace the attribute's storage, so the pointer is taken again.
      a = &slots[id].attributes->items[row];
    }
    if (type == 'i') {
      a->values[0].i = system;
      a->values[1].i = static_cast<int>(value);
    } else {
      a->values[0].d = system;
      a->values[1].d = value;
    }
    return 0;
  }
  int added;
  if (type == 'i') {
    const int values[2] = {system, static_cast<int>(value)};
    added = add_int_arr_attribute_k_u(slots, id, full, material_names[code], 2, values, ATTR_KNOWN);
  } else {
    const double values[2] = {static_cast<double>(system), value};
    added =
        add_double_arr_attribute_k_u(slots, id, full, material_names[code], 2, values, ATTR_KNOWN);
  }
  if (added != 0) log_error("Failed to add attribute to GCO Entity\n");
  return 1;
}

// What the instance carries overwrites what the part had, and a property the instance lacks leaves
// the part's own in place. Source and target may be the same block, as in unshared_member.
int copy_material_attributes(gco_block *source, int ditto, gco_block *target, int t) {
  if (!valid_id(source, ditto) || !valid_id(target, t) || !target->slots[t].header) return -1;
  gco_data *from = source->slots, *to = target->slots;
  int result = 0, system = 0, value = 0;
  if (get_colour_attribute(from, ditto, &system, &value) == 0) {
    result = set_colour_attribute(to, t, system, value);
    const int type = to[t].header->type;
    if (type == GCO_BREP || type == GCO_OPEN_BREP) colour_brep_faces(target, t, system, value);
  }
  // Codes 10 to 15 are not carried over to the part.
  for (int code : {5, 6, 7, 8, 9, 1, 2, 3, 4}) {
    double property = 0;
    if (get_material_attribute(from, ditto, &property, code) == 0)
      result = set_material_attribute(to, t, 100, property, code);
  }
  const attribute_list *list = from[ditto].attributes;
  for (int row = 0; list && row < list->count; ++row) {
    const attribute &a = list->items[row];
    // The row is found by its name, and its own key is passed on. Only the first such row is
    // copied, and a value that is not text goes over as an empty text.
    if (std::strcmp(a.name, MATERIAL_NAME_TEXT) != 0) continue;
    const char *text = a.value_type == 't' && a.value_count > 0 && a.values ? a.values[0].t : "";
    result =
        add_text_attribute_k_u(to, t, a.key, MATERIAL_NAME_TEXT, text ? text : "", ATTR_UNKNOWN);
    break;
  }
  return result;
}
