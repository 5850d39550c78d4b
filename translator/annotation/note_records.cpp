// The note records of the tessellation classes: generic records made, deep
// copied from a note and released, and the note builder of the sub-text
// stroker with its plane functions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rk_stroke.h"

namespace {

// Builds note data on the C heap and takes it apart again. A generic record starts zeroed,
// receives labels and properties, then takes deep copies of a note's text, blocks and polyline
// arrays, so it does not depend on the note's lifetime. The builder instead keeps its own copies
// of a plane's vectors and fills a note that borrows its text. The int functions return 0 even
// when memory runs out, so callers must look at the pointers.
char *dup_text(const char *text) { return text ? strdup(text) : nullptr; }

// Copies bytes, so pointers inside T would still be shared with the source. A failed allocation
// gives null, just as an empty source does.
template <typename T>
T *dup_array(const T *values, long n) {
  if (!values || n <= 0) return nullptr;
  auto *out = static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
  if (out) std::memcpy(out, values, sizeof(T) * static_cast<size_t>(n));
  return out;
}

// The number of points of a polyline set: its largest end.
long point_count(const int16_t *ends, int nends) {
  long largest = 0;
  for (int i = 0; ends && i < nends; ++i) largest = std::max(largest, static_cast<long>(ends[i]));
  return largest;
}

void copy_property(PMIAttrProperty &to, const PMIAttrProperty &from) {
  to.name = dup_text(from.name);
  to.value = dup_text(from.value);
  to.tag = from.tag;
}

// The plain assignment brings over the scalar members but also the source's pointers; the four
// duplicates must replace these, or both blocks would free the same memory.
void copy_block(PMIAttrTextBlock &to, const PMIAttrTextBlock &from) {
  to = from;
  to.text = dup_text(from.text);
  to.elements = dup_array(from.elements, from.nelements);
  to.ends = dup_array(from.ends, from.nends);
  // Ends count points, not values: ends 4 and 9 with ncoords 2 copy 9 * 2 = 18 values.
  to.points = dup_array(from.points, point_count(from.ends, from.nends) * from.ncoords);
}

double *dup_vector(const double v[3]) {
  auto *out = static_cast<double *>(std::malloc(3 * sizeof(double)));
  if (out) std::memcpy(out, v, 3 * sizeof(double));
  return out;
}

} // namespace

// The new record comes back through result, which is null only when the record itself could not be
// allocated. The unnamed int is ignored.
int create_pmi_attr_generic(const PMIAttrProperty *first, int nfirst, const PMIAttrProperty *second,
                            int nsecond, const char *name, const char *kind, int16_t code1,
                            int16_t code2, int, PMIAttrGeneric *&result) {
  auto *g = static_cast<PMIAttrGeneric *>(std::calloc(1, sizeof(PMIAttrGeneric)));
  result = g;
  if (!g) return 0;
  g->name = dup_text(name);
  g->kind = dup_text(kind);
  g->code1 = code1;
  g->code2 = code2;
  g->kind_code = 40;
  nfirst = first ? std::max(nfirst, 0) : 0;
  nsecond = second ? std::max(nsecond, 0) : 0;
  if (nfirst + nsecond == 0) return 0;
  g->properties = static_cast<PMIAttrProperty *>(
      std::calloc(static_cast<size_t>(nfirst + nsecond), sizeof(PMIAttrProperty)));
  if (!g->properties) return 0;
  // Set only once the array exists, because the release loop trusts it. With lists of 2 and 3
  // entries, second[0] lands at index 2.
  g->nproperties = nfirst + nsecond;
  for (int i = 0; i < nfirst; ++i) copy_property(g->properties[i], first[i]);
  for (int i = 0; i < nsecond; ++i) copy_property(g->properties[nfirst + i], second[i]);
  return 0;
}

// Releases what the record owns but not the record, which delete_generic_note frees afterwards.
// Clearing the pointers and counts leaves a second call nothing to free.
int free_pmi_attr_generic(PMIAttrGeneric *record) {
  if (!record) return 0;
  std::free(record->name);
  std::free(record->kind);
  for (int i = 0; record->properties && i < record->nproperties; ++i) {
    std::free(record->properties[i].name);
    std::free(record->properties[i].value);
  }
  std::free(record->properties);
  std::free(record->text);
  for (int i = 0; record->blocks && i < record->nblocks; ++i) {
    std::free(record->blocks[i].text);
    std::free(record->blocks[i].elements);
    std::free(record->blocks[i].ends);
    std::free(record->blocks[i].points);
  }
  std::free(record->blocks);
  std::free(record->elements);
  std::free(record->ends);
  std::free(record->points);
  record->name = record->kind = record->text = nullptr;
  record->properties = nullptr;
  record->blocks = nullptr;
  record->elements = record->ends = nullptr;
  record->points = nullptr;
  record->nproperties = record->nblocks = record->nends = record->nelements = 0;
  return 0;
}

// Overwrites the target's pointers without freeing them, so it expects a record that holds no note
// data yet, as create_pmi_attr_generic leaves it. Height and width factor are not copied here;
// copy_note_size does that.
int copy_pmi_attr_note(const PMIAttrNote *note, PMIAttrGeneric *target) {
  if (!note || !target) return 0;
  target->text = dup_text(note->text);
  target->state = note->state;
  target->has_plane = note->has_plane;
  std::memcpy(target->plane_origin, note->plane_origin, sizeof target->plane_origin);
  std::memcpy(target->plane_x_point, note->plane_x_point, sizeof target->plane_x_point);
  std::memcpy(target->plane_y_point, note->plane_y_point, sizeof target->plane_y_point);
  target->nblocks = note->blocks ? note->nblocks : 0;
  target->blocks = nullptr;
  if (target->nblocks > 0) {
    target->blocks = static_cast<PMIAttrTextBlock *>(
        std::calloc(static_cast<size_t>(target->nblocks), sizeof(PMIAttrTextBlock)));
    if (!target->blocks) target->nblocks = 0;
    for (int i = 0; i < target->nblocks; ++i) copy_block(target->blocks[i], note->blocks[i]);
  }
  target->ncoords = note->ncoords;
  target->nends = note->nends;
  target->nelements = note->nelements;
  target->elements = dup_array(note->elements, note->nelements);
  target->ends = dup_array(note->ends, note->nends);
  target->points = dup_array(note->points, point_count(note->ends, note->nends) * note->ncoords);
  return 0;
}

int copy_note_size(const PMIAttrCommon *from, PMIAttrCommon *to) {
  to->height = from->height;
  to->width_factor = from->width_factor;
  return 0;
}

note_builder *start_note_builder(note_builder *builder, const double origin[3],
                                 const double x_direction[3], const double y_direction[3],
                                 PMIAttrNote *note) {
  init_note_builder(builder, origin, x_direction, y_direction, note);
  fill_note_from_builder(builder);
  return builder;
}

note_builder *init_note_builder(note_builder *builder, const double origin[3],
                                const double x_direction[3], const double y_direction[3],
                                PMIAttrNote *note) {
  builder->note = note;
  builder->origin = dup_vector(origin);
  builder->x_direction = dup_vector(x_direction);
  builder->y_direction = dup_vector(y_direction);
  builder->text[0] = '\0';
  return builder;
}

// The note stores its axes as points, not directions: origin (1, 2, 3) with x direction (1, 0, 0)
// gives x point (2, 2, 3). map_note_polylines_to_plane subtracts the origin to get the directions
// back. A vector that could not be allocated counts as zero.
void set_note_plane_from_builder(note_builder *builder) {
  PMIAttrNote *note = builder->note;
  note->has_plane = 1;
  for (int i = 0; i < 3; ++i) {
    const float o = builder->origin ? static_cast<float>(builder->origin[i]) : 0.0f;
    const float x = builder->x_direction ? static_cast<float>(builder->x_direction[i]) : 0.0f;
    const float y = builder->y_direction ? static_cast<float>(builder->y_direction[i]) : 0.0f;
    note->plane_origin[i] = o;
    note->plane_x_point[i] = o + x;
    note->plane_y_point[i] = o + y;
  }
}

void fill_note_from_builder(note_builder *builder) {
  PMIAttrNote *note = builder->note;
  // Borrowed, not copied: the builder's text must outlive the note's use of it.
  note->text = builder->text;
  note->state = 1;
  note->reserved[0] = note->reserved[1] = note->reserved[2] = 0;
  set_note_plane_from_builder(builder);
  note->nblocks = 0;
  note->blocks = nullptr;
  note->ncoords = 2;
  note->nends = 0;
  note->nelements = 0;
  note->elements = nullptr;
  note->ends = nullptr;
  note->points = nullptr;
}

void free_note_builder(note_builder *builder) {
  std::free(builder->origin);
  std::free(builder->x_direction);
  std::free(builder->y_direction);
  builder->origin = builder->x_direction = builder->y_direction = nullptr;
}

void release_note_builder(note_builder *builder) { free_note_builder(builder); }

// Maps in place, hence the saved x, y and z. With origin (10, 0, 0), X (0, 1, 0) and Y (-1, 0, 0),
// the point (2, 3, 0) becomes (7, 2, 0).
void map_plane_point(const double origin[3], const double X[3], const double Y[3],
                     const double N[3], double point[3]) {
  const double x = point[0], y = point[1], z = point[2];
  for (int i = 0; i < 3; ++i) point[i] = origin[i] + x * X[i] + y * Y[i] + z * N[i];
}

// Turns a and b within their own plane: at a quarter turn a becomes the old b, and b becomes the
// old a negated. The third axis would not change, so it is not used.
void rotate_axes_about_z(double a[3], double b[3], double[3], double angle) {
  if (angle == 0.0) return;
  const double c = std::cos(angle), s = std::sin(angle);
  for (int i = 0; i < 3; ++i) {
    const double ai = a[i], bi = b[i];
    a[i] = c * ai + s * bi;
    b[i] = -s * ai + c * bi;
  }
}

// Each output reads only its own component of P, Q and R, so x, y and z may overwrite the matching
// components of an input vector.
void combine_axes(double a, double b, double c, const double P[3], const double Q[3],
                  const double R[3], double &x, double &y, double &z) {
  x = a * P[0] + b * Q[0] + c * R[0];
  y = a * P[1] + b * Q[1] + c * R[1];
  z = a * P[2] + b * Q[2] + c * R[2];
}
