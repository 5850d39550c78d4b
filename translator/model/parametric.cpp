// Parametric bodies: csts, constraints with their geometry records,
// sketches and expressions; constructors, deep copies and frees.
#include "model_internal.h"

#include <cstdarg>
#include <initializer_list>

// ---- csts -----------------------------------------------------------------------------

int gco_cst_extra_points(int code) {
  // A code of 100 or more asks for one extra point, and a remainder of 10 or more asks for
  // another. So 112 gives r = 12 and two points, 12 gives one, and 5 gives none. copy_cst uses
  // this as the length of extra_points, at three doubles a point.
  const int r = code >= 100 ? code - 100 : code;
  return (code >= 100 ? 1 : 0) + (r >= 10 ? 1 : 0);
}

bool gco_cst_has_value(int code) {
  const int r = code >= 100 ? code - 100 : code;
  // What is left after taking off the 100 and the 10 decides: 112 leaves 2 and carries a value,
  // while 110 leaves 0 and carries none.
  const int s = r >= 10 ? r - 10 : r;
  return s > 0;
}

namespace {

void release_cst(gco_cst *c) {
  // Also used on a copy that failed half way. The items come zeroed, so entries not reached yet
  // hold null pointers, which free accepts.
  for (int i = 0; c->items && i < c->count; ++i) {
    std::free(c->items[i].extra_points);
    std::free(c->items[i].value);
  }
  std::free(c->items);
  std::free(c);
}

} // namespace

gco_cst *copy_cst(gco_cst **cst) {
  if (!cst || !*cst) return nullptr;
  const gco_cst *s = *cst;
  auto *c = gco_calloc<gco_cst>(1, "copy_cst");
  if (!c) return nullptr;
  c->type = GCO_CST;
  c->tag = s->tag;
  // A positive count without an item array is copied as an empty cst rather than refused.
  const int n = s->items && s->count > 0 ? s->count : 0;
  c->items = gco_calloc<gco_cst_item>(n, "copy_cst");
  bool failed = n > 0 && !c->items;
  // The count is set before the items are filled, so that release_cst walks all of them if a later
  // duplication fails.
  c->count = failed ? 0 : static_cast<short>(n);
  for (int i = 0; !failed && i < n; ++i) {
    const gco_cst_item &from = s->items[i];
    gco_cst_item &to = c->items[i];
    to.code = from.code;
    to.item_kind = from.item_kind;
    std::memcpy(to.point, from.point, sizeof to.point);
    // The length comes from the code, not from a stored count, so the source must hold 3 doubles
    // for each point its code asks for. A null source array stays null in the copy.
    to.extra_points =
        gco_dup(from.extra_points, 3L * gco_cst_extra_points(from.code), "copy_cst", &failed);
    // A value that the code does not call for is dropped from the copy.
    if (from.value && gco_cst_has_value(from.code))
      to.value = gco_dup(from.value, 1, "copy_cst", &failed);
  }
  if (!failed) return c;
  release_cst(c);
  return nullptr;
}

void free_cst(gco_cst **cst) {
  if (!cst || !*cst) return;
  release_cst(*cst);
  *cst = nullptr;
}

// ---- constraints --------------------------------------------------------------------

gco_constraint_geometry *create_constraint_geometry(int form, int entity_id, int first_code,
                                                    int second_code, int has_point,
                                                    const double *point, double value) {
  // Only form 3500 reads the point, so the other forms may pass null.
  if (form == 3500 && !point) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_constraint_geometry");
    return nullptr;
  }
  auto *g = gco_calloc<gco_constraint_geometry>(1, "create_constraint_geometry");
  if (!g) return nullptr;
  if (form == 3500) {
    *g = gco_constraint_geometry{
        entity_id, first_code, second_code, has_point, {point[0], point[1], point[2]}, value};
  } else if (form != 0 && form != -1) {
    // An unknown form is reported, yet the caller still gets the zeroed record that forms 0 and -1
    // give.
    print_gco_error(GCO_ERR_BAD_CREATE, "create_constraint_geometry");
  }
  return g;
}

void free_constraint_geometry(gco_constraint_geometry **geometry) {
  if (!geometry || !*geometry) return;
  std::free(*geometry);
  *geometry = nullptr;
}

// Form 3500 copies each geometry record in depth, so the caller keeps ownership of its own array
// and records. Forms 0 and -1 give an empty constraint, and so does an unknown form after its
// error is reported.
gco_constraint *create_gco_constraint(int form, int kind, int count,
                                      gco_constraint_geometry *const *geometry) {
  if (form == 3500 && count > 0 && !geometry) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_gco_constraint");
    return nullptr;
  }
  auto *c = gco_calloc<gco_constraint>(1, "create_gco_constraint");
  if (!c) return nullptr;
  c->type = GCO_CONSTRAINT;
  if (form != 3500) {
    if (form != 0 && form != -1) print_gco_error(GCO_ERR_BAD_CREATE, "create_gco_constraint");
    return c;
  }
  c->kind = kind;
  c->count = count;
  // With no geometry the pointer stays null, and free_constraint tests that pointer before it
  // trusts the count.
  if (count <= 0) return c;
  c->geometry = gco_calloc<gco_constraint_geometry *>(count, "create_gco_constraint");
  for (int i = 0; c->geometry && i < count; ++i) {
    const gco_constraint_geometry *g = geometry[i];
    // A null entry or a failed allocation gives up the whole constraint. The pointer array is
    // zeroed, so free_constraint releases the entries made so far and passes over the rest.
    if (!g || !(c->geometry[i] =
                    create_constraint_geometry(3500, g->entity_id, g->first_code, g->second_code,
                                               g->has_point, g->point, g->value))) {
      if (!g) print_gco_error(GCO_ERR_NULL_POINTER, "create_gco_constraint");
      free_constraint(&c);
      return nullptr;
    }
  }
  // If the array itself could not be had, the loop above did not run. free_constraint sets c to
  // null, and that null is what the caller gets.
  if (!c->geometry) free_constraint(&c);
  return c;
}

gco_constraint *copy_constraint(gco_constraint **constraint) {
  if (!constraint || !*constraint || (*constraint)->type != GCO_CONSTRAINT) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_constraint");
    return nullptr;
  }
  const gco_constraint *s = *constraint;
  // The constructor makes the deep copy. Passing a count of 0 when the array is null avoids its
  // null-pointer refusal, so such a record is copied as one without geometry.
  return create_gco_constraint(3500, s->kind, s->geometry ? s->count : 0, s->geometry);
}

void free_constraint(gco_constraint **constraint) {
  if (!constraint || !*constraint) return;
  gco_constraint *c = *constraint;
  for (int i = 0; c->geometry && i < c->count; ++i) free_constraint_geometry(&c->geometry[i]);
  std::free(c->geometry);
  std::free(c);
  *constraint = nullptr;
}

// ---- sketches -----------------------------------------------------------------------

namespace {

// One id list of form 3400: copied when its count is positive.
bool sketch_list(int **to, int count, const int *from, bool *failed) {
  // An empty list leaves the target null and ignores the source, so a null source is accepted
  // here. The count field keeps the number the caller gave, even a negative one.
  if (count <= 0) return true;
  if (!from) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_sketch");
    return false;
  }
  *to = gco_dup(from, count, "create_sketch", failed);
  return !*failed;
}

// Reads the arguments of form 3400 in their fixed order: nine doubles, then a count and an id list
// for first, second, pair with its partner list, and constraint. copy_sketch passes the same
// order, so a change here must be made there too.
bool sketch_values(gco_sketch *s, va_list *args) {
  const double *plane = va_arg(*args, const double *);
  if (!plane) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_sketch");
    return false;
  }
  // The nine doubles are origin, x axis and y axis, three each. They are stored as given, neither
  // normalised nor checked for being perpendicular.
  std::memcpy(s->origin, plane, sizeof s->origin);
  std::memcpy(s->x_axis, plane + 3, sizeof s->x_axis);
  std::memcpy(s->y_axis, plane + 6, sizeof s->y_axis);
  bool failed = false;
  s->first_count = va_arg(*args, int);
  if (!sketch_list(&s->first_ids, s->first_count, va_arg(*args, const int *), &failed))
    return false;
  s->second_count = va_arg(*args, int);
  if (!sketch_list(&s->second_ids, s->second_count, va_arg(*args, const int *), &failed))
    return false;
  s->pair_count = va_arg(*args, int);
  // Two lists share pair_count, so both must have that many entries. The || also fixes that
  // pair_ids is read from the arguments before partner_ids.
  if (!sketch_list(&s->pair_ids, s->pair_count, va_arg(*args, const int *), &failed) ||
      !sketch_list(&s->partner_ids, s->pair_count, va_arg(*args, const int *), &failed))
    return false;
  s->constraint_count = va_arg(*args, int);
  return sketch_list(&s->constraint_ids, s->constraint_count, va_arg(*args, const int *), &failed);
}

} // namespace

gco_sketch *create_sketch(int form, ...) {
  auto *s = gco_calloc<gco_sketch>(1, "create_sketch");
  if (!s) return nullptr;
  s->type = GCO_SKETCH;
  // The default frame for forms without arguments: origin at zero, x axis (1,0,0) and y axis
  // (0,1,0). Form 3400 overwrites it.
  s->x_axis[0] = s->y_axis[1] = 1.0;
  if (form == 3400) {
    va_list args;
    va_start(args, form);
    const bool ok = sketch_values(s, &args);
    va_end(args);
    // The lists copied before the failure already hang on s, so freeing the sketch releases them.
    // It also sets s to null for the return below.
    if (!ok) free_sketch(&s);
  } else if (form != 0 && form != -1) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_sketch");
  }
  return s;
}

gco_sketch *copy_sketch(gco_sketch **sketch) {
  if (!sketch || !*sketch || (*sketch)->type != GCO_SKETCH) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_sketch");
    return nullptr;
  }
  const gco_sketch *s = *sketch;
  // The constructor takes the frame as one run of nine doubles, so the three vectors are packed
  // together first.
  double plane[9];
  std::memcpy(plane, s->origin, sizeof s->origin);
  std::memcpy(plane + 3, s->x_axis, sizeof s->x_axis);
  std::memcpy(plane + 6, s->y_axis, sizeof s->y_axis);
  return create_sketch(3400, plane, s->first_count, s->first_ids, s->second_count, s->second_ids,
                       s->pair_count, s->pair_ids, s->partner_ids, s->constraint_count,
                       s->constraint_ids);
}

void free_sketch(gco_sketch **sketch) {
  if (!sketch || !*sketch) return;
  gco_sketch *s = *sketch;
  for (int *list : {s->first_ids, s->second_ids, s->pair_ids, s->partner_ids, s->constraint_ids})
    std::free(list);
  std::free(s);
  *sketch = nullptr;
}

// ---- expressions ----------------------------------------------------------------------

gco_expression *create_expression(int form, int kind, const char *text, const double *values) {
  // Form 3600 needs both the text and the values. The values array must be as long as the record's
  // own, since its full size is copied.
  if (form == 3600 && (!text || !values)) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_expression");
    return nullptr;
  }
  auto *e = gco_calloc<gco_expression>(1, "create_expression");
  if (!e) return nullptr;
  e->type = GCO_EXPRESSION;
  if (form != 3600) {
    if (form != 0 && form != -1) print_gco_error(GCO_ERR_BAD_CREATE, "create_expression");
    return e;
  }
  bool failed = false;
  e->kind = kind;
  e->text = gco_strdup(text, "create_expression", &failed);
  std::memcpy(e->values, values, sizeof e->values);
  // Only the text copy can fail here. free_expression then clears e, so the return below hands
  // back null.
  if (failed) free_expression(&e);
  return e;
}

gco_expression *copy_expression(gco_expression **expression) {
  if (!expression || !*expression || (*expression)->type != GCO_EXPRESSION) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_expression");
    return nullptr;
  }
  const gco_expression *s = *expression;
  return create_expression(3600, s->kind, s->text, s->values);
}

void free_expression(gco_expression **expression) {
  if (!expression || !*expression) return;
  std::free((*expression)->text);
  std::free(*expression);
  *expression = nullptr;
}
