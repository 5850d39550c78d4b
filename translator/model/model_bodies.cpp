// Model-level bodies: designs, drawing sheets, drawing views and axis
// systems; constructors by form code, deep copies and frees.
#include "model_internal.h"
#include "rk_shell.h"

#include <algorithm>
#include <cstdarg>
#include <ctime>

// Builds, copies and frees the model-level bodies. Constructors read their variable arguments in a
// fixed order, and each copy calls its constructor with the source's fields in that same order, so
// a new field has to be added on both sides, with the same type. Strings, id lists and masks are
// duplicated, which leaves source and copy independent. Masks are sized in whole 16-bit words from
// the magnitude of their bit count: 17 bits take 4 bytes, 256 take 32, and 0 takes none. Records
// that lose an allocation on the way are released and null is returned.
long gco_mask_word_bytes(int bits) {
  const long magnitude = bits < 0 ? -static_cast<long>(bits) : bits;
  return 2 * ((magnitude + 15) / 16);
}

namespace {

int clock_now(void) { return static_cast<int>(std::time(nullptr)); }

void identity(double m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

// A full mask of 256 bits, as the default forms carry.
unsigned char *full_mask(const char *operation, bool *failed) {
  auto *mask = gco_calloc<unsigned char>(32, operation);
  if (mask)
    std::memset(mask, 0xff, 32);
  else
    *failed = true;
  return mask;
}

} // namespace

// ---- designs -------------------------------------------------------------------------

gco_design *create_design(int form, ...) {
  auto *d = gco_calloc<gco_design>(1, "create_design");
  if (!d) return nullptr;
  d->type = GCO_DESIGN;
  bool failed = false;
  // Form -1 stamps both dates with the current time and sets factor to 1.0; form 0 leaves all but
  // the type zero, factor included.
  if (form == -1) {
    d->name = gco_strdup("GCODESIGN", "create_design", &failed);
    d->creation_date = d->last_modification_date = clock_now();
    d->factor = 1.0;
  } else if (form == 900) {
    va_list args;
    va_start(args, form);
    d->name = gco_strdup(va_arg(args, const char *), "create_design", &failed);
    // A char is promoted to int in variable arguments, so it has to be read as int and narrowed.
    d->kind = static_cast<char>(va_arg(args, int));
    d->creation_date = va_arg(args, int);
    d->last_modification_date = va_arg(args, int);
    d->factor = va_arg(args, double);
    va_end(args);
  } else if (form != 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_design");
  }
  // An unknown form does not count as a failure: it is reported and the record is returned with
  // only its type set. Only a lost name leads to the free, which clears d and so makes the result
  // null.
  if (failed) free_design(&d);
  return d;
}

gco_design *copy_design(gco_design **design) {
  if (!gco_present(GCO_DESIGN, design, "copy_design")) return nullptr;
  const gco_design *s = *design;
  // When the check gives 0, the copy is an empty design rather than null. Otherwise the source's
  // dates are carried over, not renewed.
  gco_design *d = check_null_structure(13, design) != 0
                      ? create_design(900, s->name, s->kind, s->creation_date,
                                      s->last_modification_date, s->factor)
                      : create_design(0);
  if (!d) print_gco_error(GCO_ERR_BAD_OBJECT, "copy_design");
  return d;
}

void free_design(gco_design **design) {
  if (!gco_present(GCO_DESIGN, design, "free_design")) return;
  std::free((*design)->name);
  std::free(*design);
  *design = nullptr;
}

// ---- drawing sheets ------------------------------------------------------------------

namespace {

// A copy of a mask of the bit count (null for none); *failed after the
// message when memory runs out.
unsigned char *copy_mask(const unsigned char *words, int bits, const char *message, bool *failed) {
  // The size comes from the magnitude of the bit count, so -20 copies 4 bytes just as 20 does. The
  // words passed in must be at least that long.
  const long bytes = gco_mask_word_bytes(bits);
  if (bytes == 0 || !words) return nullptr;
  auto *mask = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(bytes)));
  if (!mask) {
    log_error("%s", message);
    *failed = true;
    return nullptr;
  }
  std::memcpy(mask, words, static_cast<size_t>(bytes));
  return mask;
}

// The values of form 1000; false when an allocation failed (reported).
bool drawing_values(gco_drawing *d, va_list *args) {
  bool failed = false;
  const char *name = va_arg(*args, const char *);
  // A null name is allowed and stays null; only a failed duplicate counts as an error.
  if (name && !(d->name = strdup(name))) {
    log_error("DEBUG Error in malloc rd->name\n");
    // Reading goes on after a failure, so one call can report several lost blocks. The caller
    // releases the record at the end.
    failed = true;
  }
  d->number = va_arg(*args, int);
  d->units = va_arg(*args, double);
  // The reads take doubles, so a caller must pass 0.0 and not 0 here; an int argument would not be
  // converted.
  for (double &e : d->extents) e = va_arg(*args, double);
  d->scale = va_arg(*args, double);
  d->view_count = va_arg(*args, int);
  const int *ids = va_arg(*args, const int *);
  // The ids are copied only for a positive count and a list that is there, but view_count keeps
  // the number passed in either way.
  if (d->view_count > 0 && ids) {
    bool lost = false;
    if (!(d->view_ids = gco_dup(ids, d->view_count, "create_drawing", &lost)) && lost) {
      log_error("Error in malloc rd->view_ids\n");
      failed = true;
    }
  }
  // A mask is kept only for a positive bit count; otherwise the count is 0.
  d->layer_mask_count = std::max(va_arg(*args, int), 0);
  d->layer_mask = copy_mask(va_arg(*args, const unsigned char *), d->layer_mask_count,
                            "DEBUG Error in malloc rd->layer_mask\n", &failed);
  d->entity_mask_count = std::max(va_arg(*args, int), 0);
  d->entity_mask = copy_mask(va_arg(*args, const unsigned char *), d->entity_mask_count,
                             "DEBUG Error in malloc rd->entity_mask\n", &failed);
  d->creation_date = va_arg(*args, int);
  d->last_modification_date = va_arg(*args, int);
  return !failed;
}

// This also serves drawings that were only partly built: members not yet set are null, and freeing
// null does nothing.
void release_drawing(gco_drawing *d) {
  std::free(d->name);
  std::free(d->view_ids);
  std::free(d->layer_mask);
  std::free(d->entity_mask);
  std::free(d);
}

} // namespace

gco_drawing *create_drawing(int form, ...) {
  auto *d = gco_calloc<gco_drawing>(1, "create_drawing");
  if (!d) return nullptr;
  d->type = GCO_DRAWING;
  bool ok = true;
  if (form == -1) {
    // The initializer follows the field order of gco_drawing and replaces the whole record, type
    // included, which is why it begins with 14. A field added in the middle of the struct needs
    // its value added here at the same place.
    bool failed = false;
    *d = gco_drawing{14,
                     gco_strdup("GCODRAWING", "create_drawing", &failed),
                     0,
                     1.0,
                     {0, 0, 118.9, 84.1},
                     1.0,
                     0,
                     nullptr,
                     256,
                     full_mask("create_drawing", &failed),
                     256,
                     full_mask("create_drawing", &failed),
                     clock_now(),
                     clock_now()};
    // All three allocations are tried before the flag is looked at, so release_drawing finds each
    // pointer either valid or null.
    ok = !failed;
  } else if (form == 1000) {
    va_list args;
    va_start(args, form);
    ok = drawing_values(d, &args);
    va_end(args);
    if (!ok) print_gco_error(GCO_ERR_NO_MEMORY, "create_drawing");
  } else if (form != 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_drawing");
  }
  if (ok) return d;
  release_drawing(d);
  return nullptr;
}

gco_drawing *copy_drawing(gco_drawing **drawing) {
  if (!gco_present(GCO_DRAWING, drawing, "copy_drawing")) return nullptr;
  const gco_drawing *s = *drawing;
  // Form 1000 passes every field on, and its constructor duplicates the name, the view ids and
  // both masks.
  gco_drawing *d =
      check_null_structure(14, drawing) != 0
          ? create_drawing(1000, s->name, s->number, s->units, s->extents[0], s->extents[1],
                           s->extents[2], s->extents[3], s->scale, s->view_count, s->view_ids,
                           s->layer_mask_count, s->layer_mask, s->entity_mask_count, s->entity_mask,
                           s->creation_date, s->last_modification_date)
          : create_drawing(0);
  if (!d) print_gco_error(GCO_ERR_BAD_OBJECT, "copy_drawing");
  return d;
}

void free_drawing(gco_drawing **drawing) {
  // The type is checked as well, so a body of another type is neither freed nor cleared.
  if (!gco_present(GCO_DRAWING, drawing, "free_drawing") || (*drawing)->type != GCO_DRAWING) return;
  release_drawing(*drawing);
  *drawing = nullptr;
}

// ---- drawing views ------------------------------------------------------------------

namespace {

// These are the values of a view that was given no extension: -1 in the ints, 0 in the two
// doubles.
const gco_view_extension kNoExtension = {{-1, -1, -1, -1}, 0, {-1, -1, -1, -1}, 0, {-1, -1, -1}};

void release_view(gco_view *v) {
  std::free(v->name);
  std::free(v->layer_mask);
  std::free(v->entity_mask);
  std::free(v->extension);
  std::free(v);
}

void view_extension_values(gco_view_extension *e, va_list *args) {
  // The order is four ints, a double, four ints, a double, three ints, the same as in the call in
  // copy_view.
  for (int &i : e->first_ints) i = va_arg(*args, int);
  e->first_value = va_arg(*args, double);
  for (int &i : e->second_ints) i = va_arg(*args, int);
  e->second_value = va_arg(*args, double);
  for (int &i : e->third_ints) i = va_arg(*args, int);
}

// The values of forms 1600 to 1602; false when memory ran out.
bool view_values(gco_view *v, int form, va_list *args) {
  bool failed = false;
  v->name = gco_strdup(va_arg(*args, const char *), "create_view", &failed);
  for (int &i : v->header_ints) i = va_arg(*args, int);
  for (double &d : v->values) d = va_arg(*args, double);
  const double *orient = va_arg(*args, const double *);
  // A null orientation stands for the identity; otherwise the pointer must lead to nine doubles,
  // row after row.
  if (orient)
    std::memcpy(v->orient, orient, sizeof v->orient);
  else
    identity(v->orient);
  // Unlike in a drawing, the counts of a view are stored as given, negative ones included. A
  // negative layer count still copies a mask of its magnitude, while the entity mask is copied
  // only for a positive count.
  v->layer_mask_count = va_arg(*args, int);
  v->layer_mask = copy_mask(va_arg(*args, const unsigned char *), v->layer_mask_count,
                            "DEBUG Error in malloc rd->layer_mask\n", &failed);
  v->entity_mask_count = va_arg(*args, int);
  // The pointer is read before the count is tested, because it has to be consumed even when
  // unused; the arguments after it would be misread otherwise.
  const unsigned char *entity = va_arg(*args, const unsigned char *);
  if (v->entity_mask_count > 0)
    v->entity_mask =
        copy_mask(entity, v->entity_mask_count, "DEBUG Error in malloc rd->entity_mask\n", &failed);
  // All three forms get an extension record. Forms 1600 and 1601 keep the default values, and 1602
  // overwrites them below.
  v->extension = gco_calloc<gco_view_extension>(1, "create_view");
  failed = failed || !v->extension;
  if (v->extension) *v->extension = kNoExtension;
  v->tail_ints[1] = v->tail_ints[2] = -1;
  // The forms build on one another: 1601 adds an int and three doubles to the arguments of 1600,
  // and 1602 adds the extension and the tail ints after those.
  if (form >= 1601) {
    v->second_int = va_arg(*args, int);
    for (double &d : v->second_values) d = va_arg(*args, double);
  }
  if (form == 1602) {
    // The values go to a local record first, so they are consumed even when the extension could
    // not be allocated and the tail ints after them are read from the right place.
    gco_view_extension given;
    view_extension_values(&given, args);
    if (v->extension) *v->extension = given;
    for (int &i : v->tail_ints) i = va_arg(*args, int);
  }
  return !failed;
}

} // namespace

gco_view *create_view(int form, ...) {
  auto *v = gco_calloc<gco_view>(1, "create_view");
  if (!v) return nullptr;
  v->type = GCO_VIEW;
  bool ok = true;
  if (form == -1) {
    bool failed = false;
    v->name = gco_strdup("GCOVIEW", "create_view", &failed);
    const double values[10] = {0, 0, 84.1, 118.9, -10000, 10000, 1.0, 1.0, 0, 0};
    std::memcpy(v->values, values, sizeof values);
    identity(v->orient);
    // The count of 256 bits has to agree with the 32 bytes that full_mask makes, since copy_view
    // sizes its copies by the count.
    v->layer_mask_count = v->entity_mask_count = 256;
    v->layer_mask = full_mask("create_view", &failed);
    v->entity_mask = full_mask("create_view", &failed);
    v->tail_ints[1] = v->tail_ints[2] = -1;
    ok = !failed;
  } else if (form == 0) {
    // Even the empty view has an identity orientation and -1 in the last two tail ints; its name,
    // masks and extension stay null.
    identity(v->orient);
    v->tail_ints[1] = v->tail_ints[2] = -1;
  } else if (form >= 1600 && form <= 1602) {
    va_list args;
    va_start(args, form);
    ok = view_values(v, form, &args);
    va_end(args);
  } else {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_view");
  }
  if (ok) return v;
  release_view(v);
  return nullptr;
}

gco_view *copy_view(gco_view **view) {
  if (!gco_present(GCO_VIEW, view, "copy_view")) return nullptr;
  const gco_view *s = *view;
  // A source without an extension is read through the default one. Its copy then owns an extension
  // record holding those values, so the two differ in that pointer.
  const gco_view_extension &e = s->extension ? *s->extension : kNoExtension;
  const double *o = &s->orient[0][0];
  const double *v = s->values;
  gco_view *c =
      check_null_structure(15, view) != 0
          ? create_view(1602, s->name, s->header_ints[0], s->header_ints[1], v[0], v[1], v[2], v[3],
                        v[4], v[5], v[6], v[7], v[8], v[9], o, s->layer_mask_count, s->layer_mask,
                        s->entity_mask_count, s->entity_mask, s->second_int, s->second_values[0],
                        s->second_values[1], s->second_values[2], e.first_ints[0], e.first_ints[1],
                        e.first_ints[2], e.first_ints[3], e.first_value, e.second_ints[0],
                        e.second_ints[1], e.second_ints[2], e.second_ints[3], e.second_value,
                        e.third_ints[0], e.third_ints[1], e.third_ints[2], s->tail_ints[0],
                        s->tail_ints[1], s->tail_ints[2])
          : create_view(0);
  if (!c) print_gco_error(GCO_ERR_BAD_OBJECT, "copy_view");
  return c;
}

void free_view(gco_view **view) {
  // As with drawings, a body whose type does not match is left alone and its pointer is kept.
  if (!gco_present(GCO_VIEW, view, "free_view") || (*view)->type != GCO_VIEW) return;
  release_view(*view);
  *view = nullptr;
}

// ---- axis systems ----------------------------------------------------------------------

gco_espace *create_espace(int form, ...) {
  auto *e = gco_calloc<gco_espace>(1, "create_espace");
  if (!e) return nullptr;
  e->type = GCO_ESPACE;
  // The identity is set before the form is looked at, so forms 0 and -1, an unknown form, and form
  // 1800 with null axes all keep it.
  identity(e->axes);
  bool failed = false;
  if (form == -1) {
    e->name = gco_strdup("GCOESPACE", "create_espace", &failed);
    // Only the default form sets the factors to 1.0; with form 0 they stay zero.
    for (double &f : e->factors) f = 1.0;
  } else if (form == 1800) {
    va_list args;
    va_start(args, form);
    e->name = gco_strdup(va_arg(args, const char *), "create_espace", &failed);
    for (double &o : e->origin) o = va_arg(args, double);
    for (double &f : e->factors) f = va_arg(args, double);
    const double *axes = va_arg(args, const double *);
    if (axes) std::memcpy(e->axes, axes, sizeof e->axes);
    va_end(args);
  } else if (form != 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_espace");
  }
  // The name is the only separate block, so it is the only thing that can fail here; the free
  // clears e and null is returned.
  if (failed) free_espace(&e);
  return e;
}

gco_espace *copy_espace(gco_espace **espace) {
  if (!gco_present(GCO_ESPACE, espace, "copy_espace")) return nullptr;
  const gco_espace *s = *espace;
  // The axes go in as a pointer to the first of nine doubles, which the constructor copies, so the
  // new record does not refer to the source.
  gco_espace *e = check_null_structure(16, espace) != 0
                      ? create_espace(1800, s->name, s->origin[0], s->origin[1], s->origin[2],
                                      s->factors[0], s->factors[1], s->factors[2], &s->axes[0][0])
                      : create_espace(0);
  if (!e) print_gco_error(GCO_ERR_BAD_OBJECT, "copy_espace");
  return e;
}

void free_espace(gco_espace **espace) {
  if (!gco_present(GCO_ESPACE, espace, "free_espace")) return;
  std::free((*espace)->name);
  std::free(*espace);
  *espace = nullptr;
}
