// Small operations on annotations that the stroke engine, the consistency
// check, the stroke-font loader and the annotation writer share: whether an
// annotation is rendered or uses a stroke font, the empty rendered copy that
// the strokers fill, the extents attributes of an annotation's slot, and a few
// utilities. Nothing here keeps state between calls.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "rk_annotation.h"
#include "rk_shell.h"

namespace {

// Six values per frame, the lower corner and then the upper one; several frames may follow one
// another in one attribute.
constexpr int kFrameExtentsKey = 30409;
// Read only when it holds exactly 8 doubles.
constexpr int kDimExtentsKey = 444445;
// Exactly 9 doubles: four turned (x, y) pairs and then the angle.
constexpr int kRotatedExtentsKey = 444446;
constexpr int kFakeTextType = 11;

// The first attribute of the key (of the value type unless it is 0).
attribute *first_attribute(const attribute_list *list, int key, char type) {
  // A null list or item array ends the loop at once, so callers may pass what slot_attributes
  // returns without a test.
  for (int i = 0; list && list->items && i < list->count; ++i) {
    attribute &a = list->items[i];
    if (a.key == key && (type == 0 || a.value_type == type)) return &a;
  }
  return nullptr;
}

// Only a negative id is caught; the caller must keep the id within the slot table.
attribute_list *slot_attributes(gco_data *slots, int id) {
  return slots && id >= 0 ? slots[id].attributes : nullptr;
}

// A value slot as a number in its own type; a text reads as the number it
// starts with.
double value_as_double(const attribute &a, int i) {
  // The caller guarantees that values exists and that i is below value_count.
  const attribute_value &v = a.values[i];
  switch (a.value_type) {
    case 'd':
      return v.d;
    case 'f':
      return v.f;
    case 'i':
      return v.i;
    case 's':
      return v.s;
    case 'c':
      return v.c;
    case 't':
      // A text such as "12.5 mm" gives 12.5, and one that starts with no number gives 0, as strtod
      // does. The check for held strings comes first, so that v.t is not read as a pointer when it
      // is not one.
      return gco_attribute_holds_strings(&a) && v.t ? std::strtod(v.t, nullptr) : 0;
    default:
      return 0;
  }
}

// Empty both for an attribute without values and for one whose array is missing.
std::vector<double> values_as_doubles(const attribute &a) {
  std::vector<double> out;
  for (int i = 0; a.values && i < a.value_count; ++i) out.push_back(value_as_double(a, i));
  return out;
}

// The values of the first 'd' attribute of the key when it holds exactly n.
int exact_doubles(const attribute_list *list, int key, int n, double *values) {
  // Only the first 'd' record is considered: if its count is not n, a later one of the right size
  // is not looked for. values stays untouched on failure.
  const attribute *a = first_attribute(list, key, 'd');
  if (!a || a->value_count != n || !a->values) return 0;
  for (int i = 0; i < n; ++i) values[i] = a->values[i].d;
  return 1;
}

// The row of an attribute record within the slot's list.
int row_of(gco_data *slots, int id, const attribute *a) {
  // A pointer difference, valid only for a record that was found in this same slot's list.
  return static_cast<int>(a - slots[id].attributes->items);
}

// Both ends belong to the range: -5 and -2 are stroke fonts, -6 and -1 are not.
bool in_stroke_font(const gco_dim2_stxt *s) {
  return s && s->params.font_id >= -5 && s->params.font_id <= -2;
}

// The fake text block of a rendered copy, its fields from the source's
// first text block and first sub-text. Without either, the block keeps
// the identity frame at the origin and zero text parameters.
int fill_fake_text(Gco_char_block2 *block, gco_dim2_stxt *stxt, const gco_dimension2 *source) {
  block->text_type = kFakeTextType;
  block->nlines = 1;
  stxt->nline = 1;
  stxt->origin_in_use = 0;
  // The sub-text consists of one blank, so that the copy has a valid text block without showing
  // any character.
  stxt->string->gco_chars = static_cast<int *>(std::calloc(1, sizeof(int)));
  if (!stxt->string->gco_chars) return -1;
  stxt->string->gco_chars[0] = ' ';
  stxt->string->nchars = 1;
  const Gco_char_block2 *from = source->ntext > 0 && source->text ? source->text[0] : nullptr;
  const gco_dim2_stxt *first = from && from->nstxt > 0 && from->stxt ? from->stxt[0] : nullptr;
  if (!first) {
    block->params = gco_dim2_text_params{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) block->orient[r][c] = r == c ? 1 : 0;
    return 0;
  }
  // The frame and text parameters of the source are kept, so the copy lies in the same plane and
  // position as the original text.
  block->params = from->params;
  block->origin = from->origin;
  std::memcpy(block->orient, from->orient, sizeof block->orient);
  block->orientation_relative_to = from->orientation_relative_to;
  block->text_orientation = from->text_orientation;
  block->text_to_dim_line_dist = from->text_to_dim_line_dist;
  // Copied field by field, not as a whole: a field not listed here, such as slant, keeps the value
  // create_dimension2_stxt gave it.
  gco_dim2_stxt_params &p = stxt->params;
  const gco_dim2_stxt_params &q = first->params;
  p.height = q.height;
  p.width = q.width;
  p.line_spacing = q.line_spacing;
  p.inter_char_spacing = q.inter_char_spacing;
  p.colour = q.colour;
  p.font_id = q.font_id;
  std::memcpy(p.font_name, q.font_name, sizeof p.font_name);
  p.text_density = q.text_density;
  return 0;
}

} // namespace

// The two dim_type values count as rendered whatever their sub_type is.
bool dim2_is_rendered(const gco_dimension2 *dim2) {
  if (!dim2) return false;
  return dim2->sub_type == GCO_DIM2_RENDERED || dim2->sub_type == -2 || dim2->dim_type == 23 ||
         dim2->dim_type == 24;
}

// One stroke-font sub-text in any block is enough; null blocks and sub-texts are passed over.
bool dim2_uses_stroke_font(const gco_dimension2 *dim2) {
  if (!dim2 || dim2->ntext <= 0 || !dim2->text) return false;
  for (int t = 0; t < dim2->ntext; ++t) {
    const Gco_char_block2 *block = dim2->text[t];
    for (int s = 0; block && block->stxt && s < block->nstxt; ++s)
      if (in_stroke_font(block->stxt[s])) return true;
  }
  return false;
}

// On success the caller owns the copy. On failure the result is -1 and, if out is given, it is set
// to null.
int create_rendered_dim2(gco_dimension2 **out, const gco_dimension2 *dim2) {
  if (!out) return -1;
  *out = nullptr;
  if (!dim2) return -1;
  gco_dimension2 *copy = create_dimension2(0);
  Gco_char_block2 *block = create_dimension2_text(0);
  gco_dim2_stxt *stxt = create_dimension2_stxt(0);
  auto **blocks = static_cast<Gco_char_block2 **>(std::calloc(1, sizeof(Gco_char_block2 *)));
  auto **stxts = static_cast<gco_dim2_stxt **>(std::calloc(1, sizeof(gco_dim2_stxt *)));
  const bool made = copy && block && stxt && blocks && stxts;
  // All five pieces are still separate here, so each is released on its own. They are linked only
  // after the last step that can fail; linking earlier would risk freeing a piece twice.
  if (!made || fill_fake_text(block, stxt, dim2) != 0) {
    free_dimension2_stxt(&stxt);
    free_dimension2_text(&block);
    free_dimension2(&copy);
    std::free(blocks);
    std::free(stxts);
    return -1;
  }
  copy->dim_type = dim2->dim_type;
  copy->sub_type = GCO_DIM2_RENDERED;
  stxts[0] = stxt;
  block->nstxt = 1;
  block->stxt = stxts;
  blocks[0] = block;
  copy->ntext = 1;
  copy->text = blocks;
  *out = copy;
  return 0;
}

// Gives the rendered copy its own datum records. It does nothing if the copy already has datums,
// and returns 0 in every case, even when memory runs out, so the result tells the caller nothing.
int copy_dim2_datums(const gco_dimension2 *dim2, gco_dimension2 *rendered) {
  if (!dim2 || !rendered || dim2->ndatum <= 0 || !dim2->datum || rendered->ndatum > 0) return 0;
  auto **list = static_cast<gco_dim_datum **>(std::calloc(dim2->ndatum, sizeof(gco_dim_datum *)));
  if (!list) return 0;
  for (int i = 0; i < dim2->ndatum; ++i) {
    // A null source entry or a failed allocation leaves a null in the list. Indices and count
    // still match the source, but readers must test each entry.
    if (!dim2->datum[i]) continue;
    list[i] = static_cast<gco_dim_datum *>(std::malloc(sizeof(gco_dim_datum)));
    if (list[i]) *list[i] = *dim2->datum[i];
  }
  // The count was not positive on entry, so at most an array without counted entries is dropped
  // here.
  std::free(rendered->datum);
  rendered->datum = list;
  rendered->ndatum = dim2->ndatum;
  return 0;
}

// ---- extents attributes ----------------------------------------------------------

int get_frame_extents_attribute(gco_data *slots, int gco_id, double lower[3], double upper[3]) {
  const attribute *a = first_attribute(slot_attributes(slots, gco_id), kFrameExtentsKey, 0);
  if (!a || a->value_count < 6 || !a->values) return 0;
  for (int i = 0; i < 3; ++i) {
    lower[i] = value_as_double(*a, i);
    upper[i] = value_as_double(*a, 3 + i);
  }
  return 1;
}

// The caller must release the array with free. An attribute without values still returns 1, with
// no frames and a null array; 0 means no attribute or no memory.
int get_frame_extents_list(gco_data *slots, int gco_id, int *nframes, double **values) {
  *nframes = 0;
  *values = nullptr;
  const attribute *a = first_attribute(slot_attributes(slots, gco_id), kFrameExtentsKey, 0);
  if (!a) return 0;
  const std::vector<double> all = values_as_doubles(*a);
  if (!all.empty()) {
    *values = static_cast<double *>(std::malloc(all.size() * sizeof(double)));
    if (!*values) return 0;
    std::memcpy(*values, all.data(), all.size() * sizeof(double));
  }
  *nframes = static_cast<int>(all.size() / 6);
  return 1;
}

// Adds a frame to those already stored and does not replace them: after two calls on a slot
// without the attribute it holds 12 values, and get_frame_extents_attribute still reports the
// first frame.
int set_frame_extents_attribute(gco_data *slots, int gco_id, const double lower[3],
                                const double upper[3]) {
  if (!slots || gco_id < 0) return -1;
  const double frame[6] = {lower[0], lower[1], lower[2], upper[0], upper[1], upper[2]};
  attribute *a = first_attribute(slots[gco_id].attributes, kFrameExtentsKey, 0);
  if (!a) {
    if (add_double_arr_attribute_k_u(slots, gco_id, kFrameExtentsKey, "RK_ATTR_FRAME_EXTENTS", 6,
                                     frame, ATTR_KNOWN) == 0)
      return 0;
    log_error("Error: in malloc/realloc for RK_ATTR_FRAME_EXTENTS attr\n");
    return -1;
  }
  // The frames so far, read in their own value type, are kept as doubles:
  // an attribute of another type becomes a 'd' one.
  std::vector<double> all = values_as_doubles(*a);
  all.insert(all.end(), frame, frame + 6);
  // Tested before the size is narrowed to int for the allocation.
  if (all.size() > static_cast<size_t>(GCO_LIST_MAX)) {
    log_error("Error: in malloc/realloc for RK_ATTR_FRAME_EXTENTS attr\n");
    return -1;
  }
  // A working copy of the record with its value fields cleared, so that the allocation leaves the
  // old values alone. If it fails, the attribute in the slot is still whole.
  attribute grown = *a;
  grown.value_type = 'd';
  grown.values = nullptr;
  grown.value_count = 0;
  if (gco_attribute_alloc_values(&grown, static_cast<int>(all.size()),
                                 "set_frame_extents_attribute") != 0) {
    log_error("Error: in malloc/realloc for RK_ATTR_FRAME_EXTENTS attr\n");
    return -1;
  }
  for (size_t i = 0; i < all.size(); ++i) grown.values[i].d = all[i];
  // The old record is released only now that the new values are complete; its place in the list is
  // then overwritten, so its row does not change.
  free_attribute(a);
  *a = grown;
  return 0;
}

int get_dim_extents_values(const attribute_list *attrs, double values[8]) {
  return exact_doubles(attrs, kDimExtentsKey, 8, values);
}

int get_rotated_dim_extents(const attribute_list *attrs, double values[9]) {
  return exact_doubles(attrs, kRotatedExtentsKey, 9, values);
}

int set_dim_extents_rot_attribute(gco_data *slots, int gco_id, const double values[9]) {
  if (!slots || gco_id < 0) return -1;
  // The same key and type filter as in get_rotated_dim_extents, so the record updated is the one
  // that function reads.
  const attribute *a = first_attribute(slots[gco_id].attributes, kRotatedExtentsKey, 'd');
  int rc = a ? set_double_attribute_values(slots, gco_id, row_of(slots, gco_id, a), 9, values)
             : add_double_arr_attribute_k_u(slots, gco_id, kRotatedExtentsKey,
                                            "RK_ATTR_DIM_EXTENTS_ROT", 9, values, ATTR_KNOWN);
  if (rc == 0) return 0;
  log_error("Error: in malloc/realloc for RK_ATTR_DIM_EXTENTS_ROT attr\n");
  return -1;
}

// ---- utilities -----------------------------------------------------------------------

void estimate_text_extent(const char *text, float char_width, float height, double out[2]) {
  // Counts bytes, not characters: a two-byte UTF-8 letter adds two widths. Four bytes at a width
  // of 2.5 give 10; a null text gives width 0 but keeps the height.
  const float bytes = static_cast<float>(text ? std::strlen(text) : 0);
  out[0] = static_cast<double>(bytes * char_width);
  out[1] = static_cast<double>(height);
}

// Ascending, as the bubble sort that stops after a clean pass; std::sort gives the same
// order without the quadratic cost, and the font loader's needed lists hold every
// character of a block's annotations.
void sort_ints(int *list, int n) {
  if (list && n > 1) std::sort(list, list + n);
}

// The original order is lost, as the list is sorted first so that equal values become neighbours:
// {5, 3, 5, 1} becomes {1, 3, 5} with a count of 3. Entries past the new count are leftovers.
int remove_duplicate_ints(int *list, int *n) {
  if (!list || !n || *n <= 0) return 0;
  sort_ints(list, *n);
  // The first value always stays, which the test for a positive count makes possible; list[kept -
  // 1] is the last value kept.
  int kept = 1;
  for (int i = 1; i < *n; ++i)
    if (list[i] != list[kept - 1]) list[kept++] = list[i];
  if (kept < *n) {
    log_debug("%d duplicate integers removed\n", *n - kept);
    *n = kept;
  }
  return 0;
}

// The weights are used as given and not normalised: 0.5, 0.5 and 0 yield the midpoint of P and Q.
void weighted_point_sum(double a, double b, double c, const double P[3], const double Q[3],
                        const double R[3], double *x, double *y, double *z) {
  *x = a * P[0] + b * Q[0] + c * R[0];
  *y = a * P[1] + b * Q[1] + c * R[1];
  *z = a * P[2] + b * Q[2] + c * R[2];
}

void weighted_plane_axes(const double weights[6], const double P[3], const double Q[3],
                         const double R[3], const double param[3], double u[3], double v[3],
                         double w[3]) {
  double S[3][3];
  // Three points, one per pair of weights for P and Q, with param[2] as the common weight of R.
  for (int i = 0; i < 3; ++i)
    weighted_point_sum(weights[2 * i], weights[2 * i + 1], param[2], P, Q, R, &S[i][0], &S[i][1],
                       &S[i][2]);
  // Both axes start from the first point. The share of R is the same in all three points and
  // cancels in the differences, apart from rounding.
  for (int k = 0; k < 3; ++k) {
    u[k] = S[1][k] - S[0][k];
    v[k] = S[2][k] - S[0][k];
  }
  // v is not made perpendicular to u; the two keep the angle that the weights give them.
  vec_normalise(u);
  vec_normalise(v);
  vec_cross_product(u, v, w);
}

// On success the caller owns the text and releases it with free. A missing or empty name returns
// -1 without writing to text.
int get_name_attribute_text(const attribute_list *attrs, char **text) {
  const attribute *a = first_attribute(attrs, GCO_KEY_TAG, 't');
  const char *name = a && a->value_count > 0 && a->values ? a->values[0].t : nullptr;
  if (!name || !*name) return -1;
  *text = strdup(name);
  return *text ? 0 : -1;
}
