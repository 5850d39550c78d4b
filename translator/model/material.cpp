// Presentation bodies: 3-D views (cameras) and materials with their typed
// parameters; constructors, deep copies, frees and the material dump.
#include "model_internal.h"
#include "rk_shell.h"

#include <cstdarg>

// ---- 3-D views --------------------------------------------------------------------------

namespace {

// Builds, copies, frees and prints the presentation bodies. A copy goes through the same
// constructor as a new record: the source's fields are passed back in with the form that takes
// them all, so constructor and copy must change together. Materials own two arrays of parameter
// records, and each parameter owns its slot array and, for format 't', the strings in the slots.
// The constructors build step by step and, when an allocation fails, pass the partial record to
// its own free function, which therefore has to cope with null members and short lists.
void view_3d_defaults(gco_view_3d *v) {
  v->x_axis[0] = v->y_axis[1] = 1.0;
  v->mode = 1;
  v->mode_value = 1.0;
  v->single_value = 1000.0;
  for (double &w : v->window) w = -1000.0;
}

// The fields after the points: all of them (3403) or those their flags
// announce (3402).
void view_3d_values(gco_view_3d *v, int form, va_list *args) {
  const bool all = form == 3403;
  // The reads must match the caller's arguments exactly, since a value passed but not announced
  // would shift all that follow. For form 3402 with mode 1, pair_flag 0 and single_flag 0, only
  // three ints and the four window doubles are taken, and mode_value and single_value keep their
  // defaults of 1.0 and 1000.0. Note that mode announces its value with 0, the two flags with 1.
  v->mode = va_arg(*args, int);
  if (all || v->mode == 0) v->mode_value = va_arg(*args, double);
  v->pair_flag = va_arg(*args, int);
  if (all || v->pair_flag == 1)
    for (double &p : v->pair_values) p = va_arg(*args, double);
  v->single_flag = va_arg(*args, int);
  if (all || v->single_flag == 1) v->single_value = va_arg(*args, double);
  for (double &w : v->window) w = va_arg(*args, double);
}

} // namespace

gco_view_3d *create_view_3d(int form, const char *name, const double *origin, const double *x_axis,
                            const double *y_axis, ...) {
  auto *v = gco_calloc<gco_view_3d>(1, "create_view_3d");
  if (!v) return nullptr;
  v->type = GCO_VIEW_3D;
  bool failed = false;
  // Only these three forms read the arguments. Forms 0 and -1 give the defaults with an empty
  // name, and another form reports an error and returns a record with nothing but its type set.
  const bool given = form == 3401 || form == 3402 || form == 3403;
  if (given || form == 0 || form == -1) {
    view_3d_defaults(v);
    v->name = gco_strdup(given && name ? name : "", "create_view_3d", &failed);
  } else {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_view_3d");
  }
  if (given) {
    for (int i = 0; i < 3; ++i) {
      // A null pointer leaves the default in place: origin at zero, x axis (1, 0, 0), y axis (0,
      // 1, 0).
      if (origin) v->origin[i] = origin[i];
      if (x_axis) v->x_axis[i] = x_axis[i];
      if (y_axis) v->y_axis[i] = y_axis[i];
    }
    // Form 3401 ends with the points, so the variable arguments must not be touched for it.
    if (form != 3401) {
      va_list args;
      va_start(args, y_axis);
      view_3d_values(v, form, &args);
      va_end(args);
    }
  }
  // The free also clears v, so the return below hands null to the caller.
  if (failed) free_view_3d(&v);
  return v;
}

gco_view_3d *copy_view_3d(gco_view_3d **view) {
  if (!gco_present(GCO_VIEW_3D, view, "copy_view_3d")) return nullptr;
  const gco_view_3d *s = *view;
  // Form 3403 takes all values whatever the flags say, so fields whose flag is off are copied too.
  // When the check gives 0, the copy is a default record, not null.
  gco_view_3d *v =
      check_null_structure(46, view) != 0
          ? create_view_3d(3403, s->name, s->origin, s->x_axis, s->y_axis, s->mode, s->mode_value,
                           s->pair_flag, s->pair_values[0], s->pair_values[1], s->single_flag,
                           s->single_value, s->window[0], s->window[1], s->window[2], s->window[3])
          : create_view_3d(0, nullptr, nullptr, nullptr, nullptr);
  if (!v) print_gco_error(GCO_ERR_BAD_OBJECT, "copy_view_3d");
  return v;
}

void free_view_3d(gco_view_3d **view) {
  if (!view || !*view) return;
  std::free((*view)->name);
  std::free(*view);
  *view = nullptr;
}

// ---- material parameters -------------------------------------------------------------------

namespace {

// Width in a packed value array of one value of the format, 0 for a format
// outside the six.
size_t packed_width(char format) {
  switch (format) {
    case 'c':
      return 1;
    case 'd':
      return 8;
    case 'f':
    case 'i':
      return 4;
    case 's':
      return 2;
    case 't':
      return sizeof(const char *);
    default:
      return 0;
  }
}

// Stores packed value i into its slot; false when a string cannot be copied.
bool unpack_value(gco_material_parameter *p, const unsigned char *packed, int i) {
  // Values lie in the packed array without gaps: with format 'd', value 3 starts at byte 24, with
  // 's' at byte 6.
  const unsigned char *at = packed + packed_width(p->format) * i;
  attribute_value &slot = p->item[i];
  switch (p->format) {
    case 'c':
      slot.c = static_cast<char>(*at);
      return true;
    case 'd':
      // The packed bytes need not be aligned for the type, so the wider formats are copied
      // bytewise instead of being read through a cast pointer.
      std::memcpy(&slot.d, at, 8);
      return true;
    case 'f':
      std::memcpy(&slot.f, at, 4);
      return true;
    case 'i':
      std::memcpy(&slot.i, at, 4);
      return true;
    case 's':
      std::memcpy(&slot.s, at, 2);
      return true;
    case 't': {
      const char *text;
      // For 't' the packed array holds pointers, not characters. The string behind each is
      // duplicated, so the slot owns its text and the caller keeps its own.
      std::memcpy(&text, at, sizeof text);
      bool failed = false;
      slot.t = gco_strdup(text, "create_material_parameter", &failed);
      return !failed;
    }
    default:
      return true;
  }
}

gco_material_parameter *new_parameter(void) {
  auto *p = gco_calloc<gco_material_parameter>(1, "create_material_parameter");
  if (!p) return nullptr;
  bool failed = false;
  p->unknown = 'u';
  // A format other than 't' matters here: the free function then looks for no strings in the
  // slots.
  p->format = 'c';
  p->ctype = gco_strdup("", "create_material_parameter", &failed);
  if (failed) free_material_parameter(&p);
  return p;
}

// The header fields and a slot array of numitems slots.
bool parameter_header(gco_material_parameter *p, int unknown, int type, const char *ctype,
                      int format, int numitems) {
  bool failed = false;
  // The empty string set by new_parameter is replaced below and has to go first.
  std::free(p->ctype);
  p->unknown = static_cast<char>(unknown);
  p->type = type;
  p->ctype = gco_strdup(ctype ? ctype : "", "create_material_parameter", &failed);
  p->format = static_cast<char>(format);
  // A count that is not positive or lies above GCO_LIST_MAX is no error; the parameter is made
  // with 0 slots instead.
  const int n = numitems > 0 && numitems <= GCO_LIST_MAX ? numitems : 0;
  p->item = gco_calloc<attribute_value>(n, "create_material_parameter");
  // The stored count follows the array that was really made, so loops over numitems stay inside it
  // even after a failed allocation.
  p->numitems = static_cast<short>(p->item ? n : 0);
  return !failed && (n == 0 || p->item);
}

bool copy_parameter_values(gco_material_parameter *to, const gco_material_parameter *from) {
  if (!to->item || !from->item) return true;
  // This copies the slots as they are, so for format 't' they briefly hold the source's own string
  // pointers. The loop below must replace every one of them before the record can be freed.
  std::memcpy(to->item, from->item, sizeof(attribute_value) * to->numitems);
  if (from->format != 't') return true;
  bool failed = false;
  // After a failed duplicate the remaining slots are set to null rather than skipped. Otherwise
  // the caller's cleanup would free strings that still belong to the source: if the second of
  // three strings fails, the third slot must no longer hold the source's pointer.
  for (int i = 0; i < to->numitems; ++i)
    to->item[i].t =
        failed ? nullptr : gco_strdup(from->item[i].t, "create_material_parameter", &failed);
  return !failed;
}

} // namespace

gco_material_parameter *create_material_parameter(int form, ...) {
  if (form != 0 && form != -1 && form != 3601 && form != 3602) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_material_parameter");
    // An unknown form gives a zeroed record without the 'u', 'c' and empty ctype that
    // new_parameter sets, so ctype is null here.
    auto *p = gco_calloc<gco_material_parameter>(1, "create_material_parameter");
    return p;
  }
  gco_material_parameter *p = new_parameter();
  if (!p || form == 0 || form == -1) return p;
  va_list args;
  va_start(args, form);
  bool ok = true;
  if (form == 3601) {
    // The char and short fields arrive as int because of the promotion in variable arguments. The
    // declarators are evaluated left to right, so the order written here is the order of the
    // arguments.
    const int unknown = va_arg(args, int), type = va_arg(args, int);
    const char *ctype = va_arg(args, const char *);
    const int format = va_arg(args, int), numitems = va_arg(args, int);
    const auto *packed = va_arg(args, const unsigned char *);
    ok = parameter_header(p, unknown, type, ctype, format, numitems);
    // With a null value array or a format outside the six, the slots are made but stay zero. The
    // loop stops at the first string that cannot be copied.
    for (int i = 0; ok && packed && packed_width(p->format) && i < p->numitems; ++i)
      ok = unpack_value(p, packed, i);
  } else {
    const auto *from = va_arg(args, const gco_material_parameter *);
    ok =
        from &&
        parameter_header(p, from->unknown, from->type, from->ctype, from->format, from->numitems) &&
        copy_parameter_values(p, from);
  }
  va_end(args);
  // A partly filled record can be freed here, since slots not yet reached are still zero and
  // freeing null does nothing.
  if (!ok) free_material_parameter(&p);
  return p;
}

void free_material_parameter(gco_material_parameter **parameter) {
  if (!parameter || !*parameter) return;
  gco_material_parameter *p = *parameter;
  // Only format 't' puts owned memory in the slots, so format and numitems must still describe the
  // array when the record is freed.
  if (p->format == 't')
    for (int i = 0; p->item && i < p->numitems; ++i) std::free(p->item[i].t);
  std::free(p->item);
  std::free(p->ctype);
  std::free(p);
  *parameter = nullptr;
}

// ---- materials ------------------------------------------------------------------------------

namespace {

// A pointer array for n parameters: deep copies (3501) or the records themselves (3502).
bool parameter_list(gco_material_parameter ***to, int n, gco_material_parameter *const *from,
                    bool take_over) {
  // A count of 0 or less succeeds and leaves the list null.
  if (n <= 0) return true;
  *to = gco_calloc<gco_material_parameter *>(n, "create_material");
  if (!*to) {
    // Records handed over belong to the material even when it cannot be made.
    for (int i = 0; take_over && from && i < n; ++i) {
      // The free function wants the address of a pointer it can clear, so it gets a local one. The
      // caller's array is not changed and still holds the old addresses.
      gco_material_parameter *given = from[i];
      free_material_parameter(&given);
    }
    return false;
  }
  for (int i = 0; from && i < n; ++i) {
    // With form 3502 the material owns the records from here on and frees them with itself, so the
    // caller must not; the array that listed them stays the caller's. Null entries are kept as
    // null in both forms.
    if (take_over)
      (*to)[i] = from[i];
    else if (from[i] && !((*to)[i] = create_material_parameter(3602, from[i])))
      return false;
  }
  return true;
}

void free_parameter_list(gco_material_parameter **list, int n) {
  // Null entries are skipped by the free function, which lets a list that was only partly filled
  // go through here.
  for (int i = 0; list && i < n; ++i) free_material_parameter(&list[i]);
  std::free(list);
}

} // namespace

gco_material *create_material(int form, const char *name, const char *family, int type,
                              int nanalysis, gco_material_parameter *const *analysis, int nrender,
                              gco_material_parameter *const *render) {
  auto *m = gco_calloc<gco_material>(1, "create_material");
  if (!m) return nullptr;
  m->entity_type = GCO_MATERIAL;
  const bool given = form == 3501 || form == 3502;
  if (!given && form != 0 && form != -1) {
    // This return comes before the strings are made, so name and family are null in the record,
    // whereas forms 0 and -1 give them as empty strings.
    print_gco_error(GCO_ERR_BAD_CREATE, "create_material");
    return m;
  }
  bool failed = false;
  m->name = gco_strdup(given && name ? name : "", "create_material", &failed);
  m->family = gco_strdup(given && family ? family : "", "create_material", &failed);
  if (given) {
    m->type = static_cast<short>(type);
    // The counts are set before the lists are built, because free_material needs them to release a
    // list that failed halfway.
    m->num_analysis_parameters = nanalysis;
    m->num_render_parameters = nrender;
    // The earlier result stands last in the condition, so a lost string does not keep the lists
    // from being built. With form 3502 the records then already belong to the material when it is
    // freed.
    failed = !parameter_list(&m->analysis, nanalysis, analysis, form == 3502) ||
             !parameter_list(&m->render, nrender, render, form == 3502) || failed;
  }
  if (failed) free_material(&m);
  return m;
}

gco_material *copy_material(gco_material **material) {
  if (!gco_present(GCO_MATERIAL, material, "copy_material")) return nullptr;
  const gco_material *s = *material;
  // A list that is null is passed with count 0; its stored count would otherwise make an array of
  // that many null entries. Form 3501 duplicates the parameters, so source and copy share none.
  gco_material *m = check_null_structure(48, material) != 0
                        ? create_material(3501, s->name, s->family, s->type,
                                          s->analysis ? s->num_analysis_parameters : 0, s->analysis,
                                          s->render ? s->num_render_parameters : 0, s->render)
                        : create_material(0, nullptr, nullptr, 0, 0, nullptr, 0, nullptr);
  if (!m) print_gco_error(GCO_ERR_BAD_OBJECT, "copy_material");
  return m;
}

void free_material(gco_material **material) {
  if (!material || !*material) return;
  gco_material *m = *material;
  std::free(m->name);
  std::free(m->family);
  free_parameter_list(m->analysis, m->num_analysis_parameters);
  free_parameter_list(m->render, m->num_render_parameters);
  std::free(m);
  *material = nullptr;
}

// ---- the material dump -----------------------------------------------------------------------

namespace {

void dump_parameter_values(const char *list, int i, const gco_material_parameter *p) {
  // The format is one for the whole parameter, so an unknown one ends the dump at the first value
  // instead of skipping values one by one.
  for (int j = 0; p->item && j < p->numitems; ++j) {
    const attribute_value &v = p->item[j];
    switch (p->format) {
      case 'c':
        log_info("<char>         rd->%s[%d]->item[%d].char_value = %c\n", list, i, j, v.c);
        break;
      case 'd':
        log_info("<double>       rd->%s[%d]->item[%d].double_value = %g\n", list, i, j, v.d);
        break;
      case 'f':
        log_info("<float>        rd->%s[%d]->item[%d].float_value = %g\n", list, i, j, v.f);
        break;
      case 'i':
        log_info("<int>          rd->%s[%d]->item[%d].int_value = %d\n", list, i, j, v.i);
        break;
      case 's':
        log_info("<short>        rd->%s[%d]->item[%d].short_value = %d\n", list, i, j, v.s);
        break;
      case 't':
        log_info("<char*>        rd->%s[%d]->item[%d].text_value = %s\n", list, i, j,
                 v.t ? v.t : "");
        break;
      default:
        return;
    }
  }
}

void dump_parameters(const char *list, int n, gco_material_parameter *const *params) {
  for (int i = 0; params && i < n; ++i) {
    const gco_material_parameter *p = params[i];
    // A gap in the list prints nothing, and the numbers of the later entries still match their
    // positions in the array.
    if (!p) continue;
    log_info("<char>         rd->%s[%d]->unknown = %c\n", list, i, p->unknown);
    log_info("<int>          rd->%s[%d]->type = %d\n", list, i, p->type);
    log_info("<char*>        rd->%s[%d]->ctype = %s\n", list, i, p->ctype ? p->ctype : "");
    log_info("<char>         rd->%s[%d]->format = %c\n", list, i, p->format);
    log_info("<short>        rd->%s[%d]->numitems = %d\n", list, i, p->numitems);
    dump_parameter_values(list, i, p);
  }
}

} // namespace

// The record itself must not be null. A count is printed as stored even when its list is null, in
// which case no parameter lines follow.
int dump_material(const gco_material *m) {
  log_info("----------- GCO MATERIAL OBJECT STRUCTURE ------------\n");
  log_info("<char*>        rd->name = %s\n", m->name ? m->name : "");
  log_info("<char*>        rd->family = %s\n", m->family ? m->family : "");
  log_info("<short>        rd->type = %d\n", m->type);
  log_info("<int>          rd->num_analysis_parameters = %d\n", m->num_analysis_parameters);
  dump_parameters("analysis", m->num_analysis_parameters, m->analysis);
  log_info("<int>          rd->num_render_parameters = %d\n", m->num_render_parameters);
  dump_parameters("render", m->num_render_parameters, m->render);
  log_info("---------------------- END ---------------------------\n");
  return 0;
}
