// Mirrored and scaled details: an instance whose placement mirrors or
// scales its detail gets a copy of the detail with the factor built into its
// geometry, so that every placement left is a rotation and a move. Copies
// are shared per (detail, factor); details nothing places any more are
// removed at the end, and the capture links inside a copy are mended.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "repair_internal.h"
#include "rk_shell.h"
#include "kpg_limits.h"

namespace {

// Starting from the independent instances, the pass walks down the placements with the product of
// the factors met so far, and points an instance whose product is not 1 at a copy of its detail
// with that product built in. One table of copies serves the whole walk, so reuse is tried before
// copy makes a new one. Details that lose their last placement are only marked with this status on
// the way and removed after the walk, because the table can still lead a later instance back to
// them as the source of another copy.
constexpr int STATUS_ORPHAN = -1010;
constexpr int KEY_DETAIL_SCALE = 445700;
constexpr char DETAIL_SCALE[] = "DETAIL_SCALE";
constexpr int KEY_CAPTURED_ANNOTATION = 30301;
constexpr int NAME_MAX_LENGTH = 256;
// Nesting the walks follow; an instance graph from the file may loop.
constexpr int MAX_NESTING = KPG_LIMIT_NESTING;

gco_detail *detail_at(gco_block *block, int id) {
  if (!block || id < 0 || id >= block->count || !block->slots[id].header) return nullptr;
  if (block->slots[id].header->type != GCO_DETAIL) return nullptr;
  return static_cast<gco_detail *>(block->slots[id].body);
}

int header_type(const gco_block *block, int id) {
  if (!block || id < 0 || id >= block->count || !block->slots[id].header) return -1;
  return block->slots[id].header->type;
}

// The sign tells mirroring and the size tells scaling: a mirror matrix with determinant -1 and
// scale 2 gives -2.
double instance_factor(const gco_ditto *d) {
  double det = 0;
  matrix3_determinant(d->matrix, &det);
  return det * d->scale;
}

// A factor within 1e-5 of 1 needs no copy, and one of 1e-6 or less in size is not built in either,
// as it would shrink the geometry to a point. A plain mirror, -1, passes both tests.
bool needs_own_detail(double l) { return std::fabs(l - 1.0) > 1e-5 && std::fabs(l) > 1e-6; }

// The callers pass the determinant of the matrix as r. For -1 the entries change sign, which turns
// the mirror diag(-1, 1, 1) into the rotation diag(1, -1, -1).
void divide_matrix(gco_ditto *d, double r) {
  for (double &m : d->matrix) m /= r;
  d->scale = 1.0;
}

// The member ids of a detail, copied: the walks grow the block meanwhile.
std::vector<int> member_list(gco_block *block, int detail) {
  const gco_detail *d = detail_at(block, detail);
  if (!d || !d->members || d->nmembers <= 0) return {};
  return std::vector<int>(d->members, d->members + d->nmembers);
}

// The value of the last "DETAIL_SCALE" attribute of the slot: 0 with it, or -1.
int detail_scale(gco_data *slots, int id, double *value) {
  int found = -1;
  for (int row = -1; find_next_attribute(slots, id, KEY_DETAIL_SCALE, &row) == 0;) {
    const attribute &a = slots[id].attributes->items[row];
    if (std::strcmp(a.name, DETAIL_SCALE) != 0 || a.value_count < 1 || !a.values) continue;
    if (a.value_type == 'd') {
      *value = a.values[0].d;
      found = 0;
    }
  }
  return found;
}

std::string name_of(gco_data *slots, int id) {
  char name[NAME_MAX_LENGTH];
  return copy_name_attribute(slots, id, name, sizeof name) == 0 ? std::string(name) : std::string();
}

// Appends a copy of the member ditto slot; -1 when the block cannot grow.
int append_ditto_copy(gco_block *block, int member) {
  if (block->count >= block->capacity && grow_gco_block(block, 1) != 0) return -1;
  // Read after the growth above, which can replace the slot array.
  gco_data *slots = block->slots;
  gco_data &to = slots[block->count];
  to.status = slots[member].status < 0 ? 0 : slots[member].status;
  to.parent = slots[member].parent;
  copy_slot_records(slots, member, to);
  to.body = copy_ditto(reinterpret_cast<gco_ditto **>(&slots[member].body));
  // A ditto that cannot be copied is left out: its slot is released, count stays as it was, and
  // the caller goes on with the next member.
  if (!to.body || !to.header) {
    release_gco_slot(slots, block->count);
    return 0;
  }
  to.header->dependency = 'n';
  ++block->count;
  return 0;
}

// p is the factor already built into the detail that holds ditto a, and l is p times the ditto's
// own factor. When tree traces a copy back to its source it multiplies both alike, so l / p stays
// the ditto's own factor.
struct mirror_walk {
  gco_block *block;
  std::vector<detail_copy_entry> &table;

  int tree(double p, int a, int depth);
  int reuse(int a, int D, double l, double p);
  int copy(int a, int D, double l, double p, int depth);
  // A fresh copy is walked with its own factor, since its dittos still have the source's
  // translations. A detail used as it stands is walked with 1.0, so that a second visit through
  // another placement does not scale the translations again.
  int members(int detail, double factor, int depth) {
    for (int m : member_list(block, detail))
      if (ditto_body(block, m) && tree(factor, m, depth + 1) != 0) return -1;
    return 0;
  }
};

// Points the ditto at an earlier copy made for its factor: 1 when one
// matched, else 0.
int mirror_walk::reuse(int a, int D, double l, double p) {
  int matched = 0;
  for (const detail_copy_entry &e : table) {
    if (e.source_detail != D || std::fabs(e.factor - l) >= 1e-5) continue;
    gco_ditto *d = ditto_body(block, a);
    d->detail = e.new_detail;
    // l / p is the ditto's own factor, so r is the determinant alone: l = 6, p = 2 and scale 3
    // give 1.
    const double r = (l / p) / d->scale;
    divide_matrix(d, r);
    l = r;
    log_info("Match previous new detail %d old detail %d and scale %f\n", e.new_detail, D,
             e.factor);
    if (!detail_placed_elsewhere(block, D, a)) block->slots[D].status = STATUS_ORPHAN;
    matched = 1;
  }
  return matched;
}

int mirror_walk::copy(int a, int D, double l, double p, int depth) {
  const bool others = detail_placed_elsewhere(block, D, a);
  const std::string name = name_of(block->slots, D);
  int N = -1;
  if (copy_mirrored_scaled_detail(block, D, name.c_str(), a, l, p, &N) != 0) return -1;
  char new_name[NAME_MAX_LENGTH];
  const bool named = copy_name_attribute(block->slots, N, new_name, sizeof new_name) == 0;
  if (!named) log_error("Error - getting tag_name of new mirror/scale detail\n");
  // Taken after the copy, because the block can grow in there; the old name is held in a string
  // for the same reason.
  gco_data *slots = block->slots;
  if (slots[D].attributes) {
    // The new detail takes over the source's attributes, and with them the source's tag, so the
    // name read above is written back where the two differ.
    attribute_list *list = copy_attributes(&slots[D].attributes);
    if (list) {
      if (slots[N].attributes) free_attributes(&slots[N].attributes);
      slots[N].attributes = list;
      int row = -1;
      if (named && find_attribute(slots, N, GCO_KEY_TAG, &row) == 0) {
        attribute &tag = list->items[row];
        if (tag.value_type == 't' && tag.value_count > 0 && tag.values &&
            (!tag.values[0].t || std::strcmp(tag.values[0].t, new_name) != 0)) {
          const char *text = new_name;
          set_text_attribute_values(slots, N, row, 1, &text);
        }
      }
    }
  }
  // Entered before the walk goes into the new detail's members, so a placement met down there can
  // already share this copy.
  table.push_back({N, D, l});
  ditto_body(block, a)->detail = N;
  if (named) log_info("New detail id %d (old %d) created with name %s\n", N, D, new_name);
  if (!others) block->slots[D].status = STATUS_ORPHAN;
  if (members(N, l, depth) != 0) return -1;
  if (std::getenv("RK_NO_ADJUST_PMI_ATTRS")) return 0;
  return relink_copied_pmi_captures(block, D, N);
}

// With p built into the parent, a point x of the sub-detail must land at p * (f * R * x + t),
// where R is the rotation left over. That splits into l = p * f for the sub-detail's geometry and
// p * t for the move, which is why the translation is scaled here even when no copy is made.
int mirror_walk::tree(double p, int a, int depth) {
  gco_ditto *d = ditto_body(block, a);
  if (!d) return 0;
  // Tested before the ditto is changed; an instance graph that loops ends here and fails the walk.
  if (depth > MAX_NESTING) {
    log_error("Error - instances nest deeper than %d levels at ditto %d\n", MAX_NESTING, a);
    return -1;
  }
  int D = d->detail;
  const double f = instance_factor(d);
  for (double &t : d->translation) t *= p;
  log_debug("Parent ditto %d detail %d parent det %f ditto det %f\n", a, D, p, f);
  double l = p * f;
  if (!needs_own_detail(l)) {
    // The parent's factor cancels this one: p = -1 and f = -1 give l = 1. The detail is then used
    // unchanged, but the matrix still has to lose its mirror.
    if (needs_own_detail(f)) {
      log_info("Multi use => det %f pdet %f\n", f, p);
      divide_matrix(d, f / d->scale);
    }
    return members(D, 1.0, depth);
  }
  // A copy placed again resolves to its source with the factors combined.
  for (const detail_copy_entry &e : table) {
    if (e.new_detail != D) continue;
    // Tracing back to the source keeps factors from being built in twice: a copy made with 2 and
    // placed with 3 under p = 1 becomes the source with l = 6 and p = 2.
    D = e.source_detail;
    l *= e.factor;
    p *= e.factor;
  }
  if (!detail_at(block, D)) {
    log_error("Error - ditto %d places no detail (gco id %d)\n", a, D);
    return -1;
  }
  if (reuse(a, D, l, p)) return 0;
  return copy(a, D, l, p, depth);
}

// Status and parent link of a new detail slot; the header says the rest.
int append_detail(gco_block *block, int source, std::vector<int> &list) {
  if (block->count >= block->capacity && grow_gco_block(block, 200) != 0) return -1;
  gco_detail *body = create_detail(2700, static_cast<int>(list.size()), list.data());
  if (!body) return -1;
  const gco_data &from = block->slots[source];
  gco_data &to = block->slots[block->count];
  to.body = body;
  to.header = create_entity_header(600, GCO_DETAIL, from.header->layer, 'm', 'y', 'y', 'g');
  // A source already marked as an orphan must not hand the mark on, or the new detail would be
  // removed at the end.
  to.status = from.status < 0 ? 0 : from.status;
  return block->count++;
}

// Removes a detail nothing places, with the sub-details only it placed.
int remove_orphans(gco_block *block, int R, int depth) {
  if (depth > MAX_NESTING) {
    log_error("Error - instances nest deeper than %d levels at detail %d\n", MAX_NESTING, R);
    return -1;
  }
  for (int m : member_list(block, R)) {
    const gco_ditto *d = ditto_body(block, m);
    if (!d) continue;
    // The sub-detail is read and judged while its ditto still exists, with that ditto left out of
    // the search. A detail that places itself is not entered again.
    const int E = d->detail;
    if (E != R && detail_at(block, E) && !detail_placed_elsewhere(block, E, m))
      remove_orphans(block, E, depth + 1);
    delete_gco_entity(block->slots, m);
    log_info("Orphan detail ditto %d removed\n", m);
  }
  const int result = delete_gco_entity(block->slots, R);
  log_info("Orphan detail %d removed\n", R);
  return result;
}

} // namespace

// Six decimals without trailing zeros. A text ending in 999 is taken as rounded down and nudged up
// first: 1.299999 becomes 1.300000 and then "1.3".
std::string detail_scale_text(double factor) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", factor);
  size_t n = std::strlen(text);
  if (n >= 3 && std::strcmp(text + n - 3, "999") == 0) {
    std::snprintf(text, sizeof text, "%.6f", factor + 1.1e-6);
    n = std::strlen(text);
  }
  while (n > 2 && text[n - 1] == '0') text[--n] = '\0';
  return text;
}

int scale_and_mirror_details(gco_block *block) {
  if (!block || !block->slots || block->count <= 0) return 0;
  int dittos = 0, details = 0;
  for (int id = 0; id < block->count; ++id) {
    const gco_data &slot = block->slots[id];
    if (slot.status < 0 || !slot.header) continue;
    if (slot.header->type == GCO_DETAIL) ++details;
    const gco_ditto *d = slot.header->type == GCO_DITTO ? ditto_body(block, id) : nullptr;
    if (d && std::fabs(instance_factor(d) - 1.0) > 1e-5) ++dittos;
  }
  // Without a factor to build in, or without details, the block is left untouched.
  if (!dittos || !details) return 0;
  try {
    std::vector<detail_copy_entry> table;
    table.reserve(static_cast<size_t>(details) * (dittos + 1));
    // The count is fixed before the walk: dittos appended later belong to copies and are reached
    // through their details. Dittos whose dependency is not 'n' are left to the walk in the same
    // way.
    const int count = block->count;
    for (int id = 0; id < count; ++id) {
      const gco_data &slot = block->slots[id];
      if (slot.status < 0 || !slot.header || slot.header->type != GCO_DITTO ||
          slot.header->dependency != 'n')
        continue;
      if (mirror_scale_detail_tree(block, 1.0, id, table) != 0) return -1;
    }
  } catch (const std::bad_alloc &) {
    return -1;
  }
  for (int id = 0; id < block->count; ++id)
    if (block->slots[id].status == STATUS_ORPHAN && detail_at(block, id))
      remove_orphan_details(block, id);
  return 0;
}

// Calls that pass the same table share their copies; the depth starts at 0 for each call.
int mirror_scale_detail_tree(gco_block *block, double parent_factor, int ditto,
                             std::vector<detail_copy_entry> &table) {
  mirror_walk walk{block, table};
  return walk.tree(parent_factor, ditto, 0);
}

int copy_mirrored_scaled_detail(gco_block *block, int D, const char *name, int a, double l,
                                double p, int *N) {
  gco_block work{};
  if (!detail_at(block, D) || !ditto_body(block, a) || copy_detail_block(block, D, &work) != 0) {
    log_error("Error in processing copy of detail - gco id %d\n", D);
    return -1;
  }
  // The detail of the copy is built afresh by append_detail, so the one that came along in slot 0
  // stops counting as a detail.
  if (work.count > 0 && work.slots[0].header && work.slots[0].header->type == GCO_DETAIL)
    work.slots[0].header->type = 0;
  // A negative l mirrors through the origin, whatever plane the instance mirrored in; the rotation
  // left in the ditto makes up the difference.
  double M[12] = {l, 0, 0, 0, l, 0, 0, 0, l, 0, 0, 0};
  gco_ditto *d = ditto_body(block, a);
  const double c = l / (p * d->scale);
  // c * p equals l / scale, so for a positive scale its sign is that of l. Under a mirrored
  // parent, p = -1 with determinant -1 gives 1, and the name gets no suffix.
  const bool mirrored = c * p < 0;
  divide_matrix(d, c);
  transform_detail_block(&work, M);
  const int first = block->count;
  int result = 0;
  if (copy_gco_block(&work, block) != 0) {
    log_error("Error in return copy detail - gco id %d\n", D);
    result = -1;
  }
  free_gco_block(&work);
  // The dittos are appended as they are, outside the transform; the walk in mirror_walk::copy
  // scales their translations afterwards.
  for (int m : member_list(block, D))
    if (ditto_body(block, m) && append_ditto_copy(block, m) != 0) return -1;
  std::vector<int> list;
  // From first on the slots are those added here. The independent ones become members and turn
  // dependent, so the top-level loop would no longer take a copied ditto for a root.
  for (int id = first; id < block->count; ++id) {
    gco_data &slot = block->slots[id];
    if (!slot.header || slot.header->dependency != 'n' || !slot.body) continue;
    list.push_back(id);
    slot.header->dependency = 'g';
  }
  *N = append_detail(block, D, list);
  if (*N < 0) return -1;
  std::string text = name ? name : "";
  if (mirrored) text += "-mirrored";
  double stored = 0;
  const double size = std::fabs(l);
  // The first copy records its size on the source and gets no scale suffix; a later copy of
  // another size is told apart by one. After a first copy at 2, one at 2.5 ends in "-scale2.5".
  if (detail_scale(block->slots, D, &stored) == 0) {
    if (std::fabs(stored - size) >= 1e-4 && std::fabs(size - 1.0) > 1e-6)
      text += "-scale" + detail_scale_text(size);
  } else {
    add_double_attribute_k_u(block->slots, D, KEY_DETAIL_SCALE, DETAIL_SCALE, size, ATTR_KNOWN);
  }
  add_tag_name_attribute(block->slots, *N, text.c_str());
  return result;
}

int remove_orphan_details(gco_block *block, int detail) {
  if (!detail_at(block, detail)) return -1;
  return remove_orphans(block, detail, 0);
}

// ---- capture links inside a copy ------------------------------------------------------

namespace {

// Views are visited in the starting detail alone, dimensions also in the details placed below it.
// A sub-detail placed twice is visited twice, so an id can come up again. Too deep a nesting just
// ends that branch.
template <typename F>
void walk_pmi(gco_block *block, int detail, bool top, int depth, F visit) {
  if (depth > MAX_NESTING) return;
  for (int m : member_list(block, detail)) {
    const int type = header_type(block, m);
    if (type == GCO_VIEW_3D && top) visit(m, true);
    if (type == GCO_DIMENSION2 && block->slots[m].parent >= 0) visit(m, false);
    const gco_ditto *d = type == GCO_DITTO ? ditto_body(block, m) : nullptr;
    if (d && d->detail != detail) walk_pmi(block, d->detail, false, depth + 1, visit);
  }
}

// The attribute rows of the key on the slot, in order, while each holds one int.
std::vector<int> single_int_rows(gco_data *slots, int id, int key) {
  std::vector<int> rows;
  for (int row = -1; find_next_attribute(slots, id, key, &row) == 0;) {
    const attribute &a = slots[id].attributes->items[row];
    if (a.value_type != 'i' || a.value_count != 1 || !a.values) break;
    rows.push_back(row);
  }
  return rows;
}

bool compare_pmi_record_keys(const pmi_record &x, const pmi_record &y) { return x.key < y.key; }
bool compare_int_ids(int x, int y) { return x < y; }

} // namespace

void count_detail_pmi(gco_block *block, int detail, int top_level, int *captures,
                      int *annotations) {
  walk_pmi(block, detail, top_level != 0, 0,
           [&](int, bool capture) { ++*(capture ? captures : annotations); });
}

void collect_detail_pmi(gco_block *block, int detail, int top_level,
                        std::vector<pmi_record> &captures, std::vector<pmi_record> &annotations) {
  walk_pmi(block, detail, top_level != 0, 0, [&](int id, bool capture) {
    (capture ? captures : annotations).push_back({block->slots[id].parent, {id}});
  });
}

// Needs ascending keys; relink_copied_pmi_captures merges equal keys beforehand, so a hit is the
// one record for its key.
int find_pmi_record(const pmi_record *records, int count, int key) {
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (records[mid].key == key) return mid;
    if (records[mid].key < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Links inside a copy still hold the ids that its members carry as parent. The capture's link is
// matched against those keys and set to the new annotation, and the annotation's link back is then
// set to the new capture.
void relink_capture_attributes(gco_block *block, const std::vector<pmi_record> &captures,
                               const std::vector<pmi_record> &annotations) {
  gco_data *slots = block->slots;
  for (const pmi_record &capture : captures) {
    const int b = capture.ids[0];
    for (int row : single_int_rows(slots, b, KEY_CAPTURED_ANNOTATION)) {
      attribute &link = slots[b].attributes->items[row];
      const int k = find_pmi_record(annotations.data(), static_cast<int>(annotations.size()),
                                    link.values[0].i);
      if (k < 0) continue;
      const std::vector<int> &ids = annotations[k].ids;
      int chosen = ids.back();
      // Several annotations can share a key, so the one just below the capture's id is looked for:
      // with ids 40, 60, 90 a capture 50 takes 40, and a capture 30 takes none and keeps its link.
      // If no id before the last exceeds the capture's, the last is taken.
      for (size_t i = 0; i + 1 < ids.size(); ++i) {
        if (ids[i] <= b) continue;
        chosen = i == 0 ? -1 : ids[i - 1];
        break;
      }
      if (chosen < 0) continue;
      link.values[0].i = chosen;
      for (int back : single_int_rows(slots, chosen, KEY_CAPTURED_ANNOTATION)) {
        attribute &a = slots[chosen].attributes->items[back];
        // The link back is known by the capture's old id; the first match is changed and the
        // search ends.
        if (a.values[0].i != capture.key) continue;
        a.values[0].i = b;
        break;
      }
    }
  }
}

int relink_copied_pmi_captures(gco_block *block, int source, int copy) {
  if (member_list(block, source).empty() || member_list(block, copy).empty()) return 0;
  int ncaptures = 0, nannotations = 0;
  count_detail_pmi(block, copy, 1, &ncaptures, &nannotations);
  if (!ncaptures || !nannotations) return 0;
  std::vector<pmi_record> captures, annotations, merged;
  captures.reserve(ncaptures);
  annotations.reserve(nannotations);
  collect_detail_pmi(block, copy, 1, captures, annotations);
  // Sorting puts equal keys side by side for the merge and gives the order the binary search
  // needs.
  std::stable_sort(annotations.begin(), annotations.end(), compare_pmi_record_keys);
  for (pmi_record &r : annotations) {
    if (merged.empty() || merged.back().key != r.key)
      merged.push_back(std::move(r));
    else
      merged.back().ids.push_back(r.ids[0]);
  }
  // The choice among several ids compares neighbours, so they must ascend.
  for (pmi_record &r : merged) std::sort(r.ids.begin(), r.ids.end(), compare_int_ids);
  relink_capture_attributes(block, captures, merged);
  return 0;
}
