// What the view writer asks of the block that holds a view: the source
// release (global or local view space), the instance path that places a
// component's view, the boxes that frame annotations for a zoom, and the
// components shown in a view.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kmd.h"
#include "rk_annotation.h"
#include "rk_geometry.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

// Set by is_dependent_entity and is_leaf_node when they get id -1 with a non-null block, and by
// is_mbd_ditto on a call with a non-null block. The first two then answer from this pointer and
// not from their own slots argument, so a recording call has to come before the queries.
gco_data *recorded = nullptr; // the block of the instance tests

// Gives the slot back when the id is in range, the status is not negative and the header has the
// wanted type. The body is not tested here, so callers check it for null before they read through
// it.
const gco_data *live(gco_data *slots, int id, int type) {
  const gco_data *s = view_slot(slots, id);
  return s && s->status >= 0 && s->header && s->header->type == type ? s : nullptr;
}

// The first attribute of the key as an int, -1 when there is none.
int first_int_of_key(gco_data *slots, int id, int key) {
  const gco_data *s = view_slot(slots, id);
  const attribute_list *list = s ? s->attributes : nullptr;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != key) continue;
    // The first attribute with the key decides: if it holds no value the search ends with -1, and
    // a later one with the same key is not tried.
    if (a.value_count < 1 || !a.values) return -1;
    switch (a.value_type) {
      case 'i':
        return a.values[0].i;
      case 's':
        return a.values[0].s;
      case 'd':
        // The cast drops the fraction, so 12.9 gives 12.
        return static_cast<int>(a.values[0].d);
      default:
        return -1;
    }
  }
  return -1;
}

void print_matrix4(const double m[16]) {
  for (int r = 0; r < 4; ++r)
    log_debug("\t[%g %g %g %g]\n", m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]);
}

// Gives 0 when slots is not the block the writer is working on, so loops bounded by this count do
// nothing for a foreign block.
int entity_count(gco_data *slots) {
  gco_block *block = writer_block();
  return block && block->slots == slots ? block->count : 0;
}

void grow_box(gco_extent_box into, const gco_extent_box from) {
  // A box whose lower x is above its upper x counts as empty. Adding its corners would stretch the
  // target box to points that belong to nothing.
  if (from[0] > from[3]) return;
  bbox_add_point_ptr(from, into);
  bbox_add_point_ptr(from + 3, into);
}

} // namespace

// Takes the first matching attribute with a text of at least four characters and reads the two
// characters after the first one: "R21x" gives 21. Text without digits there gives 0, the same
// answer as when no attribute is found.
int get_source_cad_release(gco_data *slots) {
  const int n = entity_count(slots);
  for (int id = 0; id < n; ++id) {
    const gco_data &s = slots[id];
    if (!s.header || s.header->type != GCO_DESIGN || !s.attributes) continue;
    for (int i = 0; i < s.attributes->count; ++i) {
      const attribute &a = s.attributes->items[i];
      if (a.key != 44444 || a.value_type != 't' || std::strcmp(a.name, "CATIAV5 Release") != 0)
        continue;
      const char *value = a.value_count > 0 && a.values ? a.values[0].t : nullptr;
      if (!value || std::strlen(value) <= 3) continue;
      const char digits[3] = {value[1], value[2], '\0'};
      return std::atoi(digits);
    }
  }
  return 0;
}

// The matrix argument is twelve doubles, a 3 x 3 followed by a translation. V is both an input and
// the result, so the product is built in a local array and copied back at the end.
void multiply_ditto_transform(double V[16], const double *matrix) {
  const double *r = matrix, *t = matrix + 9;
  // Transposing puts matrix[1] at T[4], and the translation matrix[9..11] goes to T[12..14], the
  // last row, which is where V keeps its own translation.
  const double T[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0,
                        r[2], r[5], r[8], 0, t[0], t[1], t[2], 1};
  log_debug("Ditto  Transform (Transposed) : \n");
  print_matrix4(T);
  double out[16];
  kmdMatrixMultiply(out, T, V);
  std::memcpy(V, out, sizeof out);
}

namespace {

// Searches depth first from current down to target. V is changed only after the target is found,
// while the recursion unwinds, so failed branches leave it alone and the innermost instance is
// applied first. The matrix of the starting instance is left to the caller: for A holding B
// holding target C, C is applied, then B, but not A.
int path_transform(gco_data *slots, int target, int current, double V[16], int depth) {
  if (target == current) return 1;
  const gco_data *d = live(slots, current, GCO_DITTO);
  const auto *ditto = d ? static_cast<const gco_ditto *>(d->body) : nullptr;
  const gco_data *detail_slot = ditto ? live(slots, ditto->detail, GCO_DETAIL) : nullptr;
  const auto *detail = detail_slot ? static_cast<const gco_detail *>(detail_slot->body) : nullptr;
  // A path longer than the block has a cycle of instances in it.
  if (!detail || depth > entity_count(slots)) return 0;
  for (int i = 0; detail->members && i < detail->nmembers; ++i) {
    const int member = detail->members[i];
    const gco_data *m = live(slots, member, GCO_DITTO);
    // The body must be tested before the recursion: a member that is itself the target returns 1
    // at once without a look at its body, and the matrix is read from that body next.
    if (!m || !m->body) continue;
    if (path_transform(slots, target, member, V, depth + 1)) {
      multiply_ditto_transform(V, static_cast<const gco_ditto *>(m->body)->matrix);
      return 1;
    }
  }
  return 0;
}

} // namespace

// V must already hold a matrix, as the path is multiplied into it. On 0 it is unchanged; when
// target and current are the same the answer is 1 and V is unchanged too.
int apply_ditto_path_transform(gco_data *slots, int target, int current, double V[16]) {
  return path_transform(slots, target, current, V, 0);
}

int update_view_orientation(gco_data *slots, int detail, double V[16]) {
  const int n = entity_count(slots);
  int a = -1;
  // When several instances share the detail, the one with the lowest id places the view.
  for (int id = 0; id < n && a < 0; ++id) {
    const gco_data *s = live(slots, id, GCO_DITTO);
    if (s && s->body && static_cast<const gco_ditto *>(s->body)->detail == detail) a = id;
  }
  if (a < 0) return 0;
  for (int id = 0; id < n; ++id) {
    const gco_data *s = live(slots, id, GCO_DITTO);
    // The path search starts only from instances marked 'n', the ones is_dependent_entity reports
    // as not dependent.
    if (!s || !s->body || s->header->dependency != 'n') continue;
    if (apply_ditto_path_transform(slots, a, id, V)) {
      // The path search leaves out the matrix of its start, so it is applied here as the last
      // step. If the instance found above is itself the start, this is the one matrix applied.
      multiply_ditto_transform(V, static_cast<const gco_ditto *>(s->body)->matrix);
      return 1;
    }
  }
  return 0;
}

// With id -1 this is a recording call, and it returns 0 because -1 is never a valid slot. With
// other ids the slots argument is ignored.
int is_dependent_entity(gco_data *slots, int id) {
  if (id == -1 && slots) recorded = slots;
  const gco_data *s = view_slot(recorded, id);
  if (!s || !s->header) return 0;
  return s->header->dependency != 'n' ? 1 : 0;
}

// Accepts an instance or a detail; an instance is replaced by the detail it refers to. A node is a
// leaf when none of the members is an instance. An id outside the block, including the recording
// id -1, gives 1.
int is_leaf_node(gco_data *slots, int id) {
  if (id == -1 && slots) recorded = slots;
  const gco_data *s = view_slot(recorded, id);
  if (!s) return 1;
  int target = id;
  if (s->header && s->header->type == GCO_DITTO && s->body)
    target = static_cast<const gco_ditto *>(s->body)->detail;
  const gco_data *d = live(recorded, target, GCO_DETAIL);
  const auto *detail = d ? static_cast<const gco_detail *>(d->body) : nullptr;
  for (int i = 0; detail && detail->members && i < detail->nmembers; ++i) {
    const gco_data *m = view_slot(recorded, detail->members[i]);
    if (m && m->header && m->header->type == GCO_DITTO) return 0;
  }
  return 1;
}

// The answer is 0 for any id; the lasting effect of a call is that it records the block.
int is_mbd_ditto(gco_data *slots, int) {
  if (slots) recorded = slots;
  return 0;
}

// The box is grown, not reset, so the caller resets it first. The result is 1 when the box is not
// empty at the end, whatever filled it.
int view_dim2_bbox(gco_data *slots, int n, const int *ids, gco_extent_box box) {
  for (int i = 0; slots && ids && i < n; ++i) {
    if (!live(slots, ids[i], GCO_DIMENSION2)) continue;
    gco_extent_box own;
    // Each annotation is measured in a fresh box, so that one without an extent can be recognised
    // and dropped by grow_box.
    bbox_reset(own);
    bbox_dimension2_text(&slots[ids[i]], own);
    grow_box(box, own);
  }
  return box[0] <= box[3] ? 1 : 0;
}

int view_entities_bbox(gco_data *slots, int n, const int *ids, gco_extent_box box) {
  for (int i = 0; slots && ids && i < n; ++i) {
    const gco_data *s = live(slots, ids[i], GCO_DIMENSION2);
    const auto *d = s ? static_cast<const gco_dimension2 *>(s->body) : nullptr;
    const Gco_char_block2 *first = nullptr;
    // The first non-null text block supplies the height and the orientation for the whole
    // annotation.
    for (int k = 0; d && d->text && k < d->ntext && !first; ++k) first = d->text[k];
    gco_extent_box own;
    bbox_reset(own);
    if (d) bbox_dimension2(&slots[ids[i]], own);
    if (own[0] > own[3]) continue;
    // Without a text block the flat box stands as it is.
    const double z0 = first ? first->origin.z : 0;
    // With a text block, each of the two corners is set to the block's z and multiplied by the
    // rows of its orientation. With rows (0,-1,0), (1,0,0), (0,0,1) and z 3, the corner (2,5)
    // becomes (-5,2,3).
    for (const double *corner : {own, own + 3}) {
      const double p[3] = {corner[0], corner[1], first ? z0 : corner[2]};
      double q[3] = {p[0], p[1], p[2]};
      if (first)
        for (int r = 0; r < 3; ++r)
          q[r] =
              first->orient[r][0] * p[0] + first->orient[r][1] * p[1] + first->orient[r][2] * p[2];
      bbox_add_point_ptr(q, box);
    }
  }
  return box[0] <= box[3] ? 1 : 0;
}

// Both lookups return -1 when the key is missing, and collect_view_geometry_components relies on
// that to leave the entity out.
int get_attribute_22200(gco_data *slots, int id) { return first_int_of_key(slots, id, 22200); }
int get_parent_ditto_id(gco_data *slots, int id) { return first_int_of_key(slots, id, 40000); }

void print_bit_mask(const unsigned char *mask, int bits) {
  log_debug("\nnbits %d", bits);
  // Rounds up to whole bytes: 10 bits need 2 bytes, labelled 0 and 8 after the index of their
  // first bit. The highest bit is printed first, in the order in which the mask is read, with
  // eight bytes to a line.
  const int bytes = (bits + 7) / 8;
  for (int b = 0; mask && b < bytes; ++b) {
    if (b % 8 == 0) log_debug("\n");
    const unsigned v = mask[b];
    log_debug("%5d %d%d%d%d%d%d%d%d ", 8 * b, (v >> 7) & 1, (v >> 6) & 1, (v >> 5) & 1,
              (v >> 4) & 1, (v >> 3) & 1, (v >> 2) & 1, (v >> 1) & 1, v & 1);
  }
  log_debug("\n");
}

// The array in *out comes from malloc and the caller frees it; with nothing found *out is null and
// the result is 0. A mask on the view decides the components. Without one, the instances of the
// whole block are taken if view_geometry_mask is set.
int collect_view_geometry_components(gco_data *slots, int view, int **out) {
  *out = nullptr;
  std::vector<int> found;
  const int n = entity_count(slots);
  const attribute *mask = nullptr;
  const gco_data *v = view_slot(slots, view);
  for (int i = 0;
       !writer_options.disable_geom_captures && v && v->attributes && i < v->attributes->count;
       ++i) {
    const attribute &a = v->attributes->items[i];
    if (a.key == GCO_KEY_VIEW_MASK && a.value_type == 't' && a.value_count >= 2 && a.values)
      mask = &a;
    if (mask) break;
  }
  if (mask) {
    int bits = mask->values[0].i;
    const unsigned char *bytes = mask->values[1].mask;
    print_bit_mask(bytes, bits);
    log_debug("Related Geom components : (view 3d %d) %d-%d\n", view, bits, n);
    // Bit numbers are used as slot indexes below, so bits beyond the entity count would read past
    // the block.
    if (bits > n) {
      log_warn("Vis ent mask - num bits to large for block\n");
      bits = n;
    }
    const bool expansion = writer_options.part_expansion || writer_options.multi_body_expansion;
    for (int p = 0; bytes && p < bits; ++p) {
      // Bits run from the highest in each byte: p = 10 tests bytes[1] against 0x20.
      if (!(bytes[p / 8] & (0x80 >> (p % 8))) || !slots[p].header) continue;
      const int type = slots[p].header->type;
      // Solids are replaced by the id in their attribute, and only when an expansion option is on.
      // Details are replaced by their parent instance, while instances stand for themselves. Ids
      // that turn up twice are kept twice.
      if ((type == GCO_BREP || type == GCO_OPEN_BREP || type == GCO_FSOL) && expansion) {
        const int q = get_attribute_22200(slots, p);
        if (q != -1) found.push_back(q);
      } else if (type == GCO_DETAIL) {
        const int q = get_parent_ditto_id(slots, p);
        if (q != -1) found.push_back(q);
      } else if (type == GCO_DITTO) {
        found.push_back(p);
      }
    }
    log_debug("Related Geom count %d\n", static_cast<int>(found.size()));
  } else if (writer_options.view_geometry_mask) {
    for (int p = 0; p < n; ++p)
      if (slots[p].header && slots[p].header->type == GCO_DITTO) found.push_back(p);
  }
  if (found.empty()) return 0;
  *out = static_cast<int *>(std::malloc(found.size() * sizeof(int)));
  std::memcpy(*out, found.data(), found.size() * sizeof(int));
  return static_cast<int>(found.size());
}
