// The annotation bodies: the annotation record (dimension2) and its
// sub-records, the older dimension body and the cross-hatch body; their
// constructors, deep copies and frees.
#include "model_internal.h"

#include <cstdarg>
#include <initializer_list>

namespace {

constexpr const char *kCreate2 = "create_dimension2";
constexpr const char *kCopy2 = "copy_dimension2";

// A zeroed record, or null with entity error 1 of the copy.
template <class T>
T *copy_record() {
  auto *p = static_cast<T *>(std::calloc(1, sizeof(T)));
  if (!p) print_gco_error(GCO_ERR_BAD_OBJECT, kCopy2);
  return p;
}

// n values of src in a new array; null for n <= 0 or a null source, and with
// entity error 1 of the copy when memory runs out.
template <class T>
T *copy_values(const T *src, int n) {
  if (n <= 0 || !src) return nullptr;
  auto *p = static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
  if (!p) {
    print_gco_error(GCO_ERR_BAD_OBJECT, kCopy2);
    return nullptr;
  }
  // A bytewise copy, so any pointer inside T would end up shared with the source; records that own
  // memory go through their own copy function instead.
  std::memcpy(p, src, sizeof(T) * static_cast<size_t>(n));
  return p;
}

// A list of n copies made by copy_one; the list keeps the source's count only
// when its array could be made.
template <class T, class F>
T **copy_list(T *const *src, int n, F copy_one, int *count) {
  *count = 0;
  if (n <= 0 || !src) return nullptr;
  auto **list = static_cast<T **>(std::calloc(static_cast<size_t>(n), sizeof(T *)));
  if (!list) {
    print_gco_error(GCO_ERR_BAD_OBJECT, kCopy2);
    return nullptr;
  }
  // An entry is null when the source entry was null or its copy failed, and the count still covers
  // it. Readers of a copied list must therefore expect null entries.
  for (int i = 0; i < n; ++i) list[i] = src[i] ? copy_one(src[i]) : nullptr;
  *count = n;
  return list;
}

// Frees every entry of a list with free_one, then the list.
template <class T, class F>
void free_list(T ***list, int n, F free_one) {
  if (!*list) return;
  // free_one receives the address of the slot, not the pointer in it, because the free functions
  // here also null what they release. n has to be the count the array was made with.
  for (int i = 0; i < n; ++i) free_one(&(*list)[i]);
  std::free(*list);
  *list = nullptr;
}

template <class T>
void free_plain(T **record) {
  std::free(*record);
  *record = nullptr;
}

void free_score(gco_dim2_score **score) { free_plain(score); }

// The blank form fills its character fields with spaces and leaves value_show and the units as
// allocated; the other form is a usable millimetre format.
gco_dim2_value_format *default_value_format(bool blank) {
  auto *f = gco_calloc<gco_dim2_value_format>(1, kCreate2);
  if (!f) return nullptr;
  if (blank) {
    f->angular_precision = f->decimal_separator = f->suppress_trailing_zeros = f->tolerance_show =
        ' ';
  } else {
    f->value_show = 1;
    f->angular_precision = 'l';
    f->decimal_separator = '.';
    f->suppress_trailing_zeros = 'y';
    f->tolerance_show = 'n';
    set_dim_fixed_text(f->units, GCO_DIM_UNITS_MAX, "MM");
  }
  return f;
}

// The appearance of form -2 (default) or 1 (blank); null when memory runs out.
gco_dim2_appearance *new_appearance(bool blank) {
  auto *a = gco_calloc<gco_dim2_appearance>(1, kCreate2);
  if (!a) return nullptr;
  a->break_pos = blank ? 0.0 : 0.5;
  a->first_value = default_value_format(blank);
  // Without its value format the appearance is dropped as well, and free_plain nulls a, so a
  // non-null result carries a first_value.
  if (!a->first_value) free_plain(&a);
  return a;
}

} // namespace

// field needs max + 1 bytes, because the terminator is written after up to max characters. Longer
// text is cut, so "INCH" with a max of 2 becomes "IN", and a null text gives an empty field.
void set_dim_fixed_text(char *field, int max, const char *text) {
  const size_t n = text ? strnlen(text, static_cast<size_t>(max)) : 0;
  std::memcpy(field, text ? text : "", n);
  field[n] = '\0';
}

// Each word packs four bytes, lowest first: 0x00434241 yields "ABC" and then stops. The result is
// the number of bytes written without the terminator; a null or empty string gives 0 and an empty
// buffer, and a size of 0 or less leaves the buffer alone.
int dim2_string_utf8(const gco_dim2_string *string, char *buffer, int size) {
  if (size <= 0) return 0;
  int n = 0;
  const int words = string && string->gco_chars && string->nchars > 0 ? string->nchars : 0;
  for (int w = 0; w < words; ++w) {
    const auto word = static_cast<unsigned>(string->gco_chars[w]);
    for (int b = 0; b < 4; ++b) {
      const char byte = static_cast<char>(word >> (8 * b));
      // A zero byte ends the whole string, not just its word. The n + 1 test keeps the last place
      // in the buffer for the terminator.
      if (byte == '\0' || n + 1 >= size) {
        buffer[n] = '\0';
        return n;
      }
      buffer[n++] = byte;
    }
  }
  buffer[n] = '\0';
  return n;
}

// ---- the annotation record ----------------------------------------------------------------

gco_dimension2 *create_dimension2(int form, ...) {
  // Forms -2 and -1 start with dim_type 0, forms 0 and 1 with -1; only -2 and 1 get an appearance.
  // An unknown form is reported but still returns a record with just its type set, so a non-null
  // result does not prove the form was accepted and must still be freed.
  auto *d = gco_calloc<gco_dimension2>(1, kCreate2);
  if (!d) return nullptr;
  d->type = GCO_DIMENSION2;
  if (form < -2 || form > 1) {
    print_gco_error(GCO_ERR_BAD_CREATE, kCreate2);
    return d;
  }
  d->dim_type = form < 0 ? 0 : -1;
  d->sub_type = -1;
  d->associative = 'n';
  if (form == -2 || form == 1) {
    d->appearance = new_appearance(form == 1);
    // A plain free is enough here because the record owns nothing else yet; it also nulls d, so
    // the caller gets null.
    if (!d->appearance) free_plain(&d);
  }
  return d;
}

Gco_char_block2 *create_dimension2_text(int form) {
  auto *t = gco_calloc<Gco_char_block2>(1, kCreate2);
  if (!t) return nullptr;
  // A wrong form reports an error yet returns the record without its 'y' and 'n' flags, so callers
  // cannot rely on null to detect it.
  if (form != 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, kCreate2);
    return t;
  }
  t->params.proportional = 'y';
  t->params.mirror = 'n';
  return t;
}

gco_dim2_stxt *create_dimension2_stxt(int form) {
  auto *s = gco_calloc<gco_dim2_stxt>(1, kCreate2);
  if (!s) return nullptr;
  if (form != 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, kCreate2);
    return s;
  }
  s->string = gco_calloc<gco_dim2_string>(1, kCreate2);
  // For form 0 the string record is part of the result: either both exist or null is returned.
  if (!s->string) free_plain(&s);
  return s;
}

gco_dim2_value_format *copy_dimension2_value_format(const gco_dim2_value_format *format) {
  if (!format) return nullptr;
  auto *f = copy_record<gco_dim2_value_format>();
  if (f) *f = *format;
  return f;
}

gco_dim2_appearance *copy_dimension2_appearance(const gco_dim2_appearance *appearance) {
  if (!appearance) return nullptr;
  auto *a = copy_record<gco_dim2_appearance>();
  if (!a) return nullptr;
  *a = *appearance;
  // The struct assignment above copied the source's pointers, so both are replaced at once; left
  // in place, they would be freed by the source and again by the copy. A format that cannot be
  // copied becomes null and the rest of the appearance is kept.
  a->first_value = copy_dimension2_value_format(appearance->first_value);
  a->dual_value = copy_dimension2_value_format(appearance->dual_value);
  return a;
}

gco_dim2_frame *copy_dimension2_frame(const gco_dim2_frame *frame) {
  if (!frame) return nullptr;
  auto *f = copy_record<gco_dim2_frame>();
  if (!f) return nullptr;
  *f = *frame;
  f->graphics = copy_values(frame->graphics, frame->ngraphics);
  // The count came over with the struct assignment, so it is cleared when there is no array behind
  // it.
  if (!f->graphics) f->ngraphics = 0;
  return f;
}

gco_dim2_score *copy_dimension2_score(const gco_dim2_score *score) {
  if (!score) return nullptr;
  auto *s = copy_record<gco_dim2_score>();
  if (s) *s = *score;
  return s;
}

gco_dim2_stxt *copy_dimension2_stxt(const gco_dim2_stxt *stxt) {
  if (!stxt) return nullptr;
  auto *s = copy_record<gco_dim2_stxt>();
  if (!s) return nullptr;
  *s = *stxt;
  // Drops the pointer shared with the source before a string of its own is made.
  s->string = nullptr;
  if (stxt->string) {
    s->string = copy_record<gco_dim2_string>();
    if (s->string) {
      s->string->gco_chars = copy_values(stxt->string->gco_chars, stxt->string->nchars);
      // The count follows the array that was really made, so dim2_string_utf8 does not read words
      // that failed to copy.
      s->string->nchars = s->string->gco_chars ? stxt->string->nchars : 0;
    }
  }
  s->frame = copy_dimension2_frame(stxt->frame);
  s->score = copy_dimension2_score(stxt->score);
  return s;
}

Gco_char_block2 *copy_dimension2_text(const Gco_char_block2 *text) {
  if (!text) return nullptr;
  auto *t = copy_record<Gco_char_block2>();
  if (!t) return nullptr;
  *t = *text;
  // copy_list also rewrites nstxt, replacing the source's count brought over by the struct
  // assignment, so the count and the new list agree.
  t->stxt = copy_list(text->stxt, text->nstxt, copy_dimension2_stxt, &t->nstxt);
  t->frame = copy_dimension2_frame(text->frame);
  t->score = copy_dimension2_score(text->score);
  return t;
}

gco_dim2_graphics *copy_dimension2_graphics(const gco_dim2_graphics *graphics) {
  if (!graphics) return nullptr;
  auto *g = copy_record<gco_dim2_graphics>();
  if (!g) return nullptr;
  *g = *graphics;
  // A sub_type outside 0 to 4 gets zeroed geometry instead of the source's, though the sub_type
  // itself is carried over unchanged.
  if (g->sub_type < 0 || g->sub_type > 4) g->dim_graphics = gco_dim2_geometry{};
  g->term_symbols = copy_values(graphics->term_symbols, graphics->nsymbols);
  if (!g->term_symbols) g->nsymbols = 0;
  return g;
}

gco_dim2_term_symbol *copy_dimension2_term_symbol(const gco_dim2_term_symbol *symbol) {
  if (!symbol) return nullptr;
  auto *s = copy_record<gco_dim2_term_symbol>();
  if (!s) return nullptr;
  *s = *symbol;
  s->graphics = copy_values(symbol->graphics, symbol->ngraphics);
  if (!s->graphics) s->ngraphics = 0;
  return s;
}

namespace {

// Has no null test of its own because copy_list calls it only for entries that exist.
gco_dim_datum *copy_datum(const gco_dim_datum *datum) {
  auto *d = copy_record<gco_dim_datum>();
  if (d) *d = *datum;
  return d;
}

// The value arrays of the copy: the three always, the dual two with a dual
// value format; a failure leaves the arrays uncopied.
void copy_dimension2_values(const gco_dimension2 *s, gco_dimension2 *d) {
  d->nvals = 0;
  if (s->nvals <= 0 || !s->value || !s->lower_tol_value || !s->upper_tol_value) return;
  // The copy's appearance is consulted, not the source's, so it must already be in place. If its
  // dual format could not be copied, the dual tolerances are left out too.
  const bool dual = d->appearance && d->appearance->dual_value && s->dual_lower_tol_value &&
                    s->dual_upper_tol_value;
  // The three arrays that are always copied come first and both tables share one order, so the
  // loop below can pick the set just by stopping at 3 or 5.
  double **targets[5] = {&d->value, &d->lower_tol_value, &d->upper_tol_value,
                         &d->dual_lower_tol_value, &d->dual_upper_tol_value};
  const double *sources[5] = {s->value, s->lower_tol_value, s->upper_tol_value,
                              s->dual_lower_tol_value, s->dual_upper_tol_value};
  bool failed = false;
  for (int k = 0; k < (dual ? 5 : 3); ++k) {
    *targets[k] = copy_values(sources[k], s->nvals);
    failed = failed || !*targets[k];
  }
  if (!failed) {
    d->nvals = s->nvals;
    return;
  }
  // The copy holds all the wanted arrays or none. Targets that were never filled are null, which
  // free accepts, and nvals is still 0 from the start of the function.
  for (double **t : targets) free_plain(t);
}

} // namespace

// The source is only read, although it is passed by address like in the free functions. Null comes
// back just for a null source or when the top record cannot be made; a part that fails deeper down
// is left null or with a zero count, and the copy is still returned.
gco_dimension2 *copy_dimension2(gco_dimension2 **dimension2) {
  if (!dimension2 || !*dimension2) return nullptr;
  const gco_dimension2 *s = *dimension2;
  // Form 0 brings no appearance, so the assignment further down does not overwrite, and thereby
  // leak, one made here.
  gco_dimension2 *d = create_dimension2(0);
  if (!d) {
    print_gco_error(GCO_ERR_BAD_OBJECT, kCopy2);
    return nullptr;
  }
  d->dim_type = s->dim_type;
  d->sub_type = s->sub_type;
  d->picture_number = s->picture_number;
  d->value_factor = s->value_factor;
  d->dim_angle = s->dim_angle;
  d->proj_angle = s->proj_angle;
  d->associative = s->associative;
  // Has to come before copy_dimension2_values, which looks at the copied appearance to decide on
  // the dual tolerances.
  d->appearance = copy_dimension2_appearance(s->appearance);
  copy_dimension2_values(s, d);
  d->text = copy_list(s->text, s->ntext, copy_dimension2_text, &d->ntext);
  d->graphics = copy_list(s->graphics, s->ngraphics, copy_dimension2_graphics, &d->ngraphics);
  d->term_symbols =
      copy_list(s->term_symbols, s->nsymbols, copy_dimension2_term_symbol, &d->nsymbols);
  d->datum = copy_list(s->datum, s->ndatum, copy_datum, &d->ndatum);
  return d;
}

void free_dimension2_appearance(gco_dim2_appearance **appearance) {
  if (!appearance || !*appearance) return;
  free_plain(&(*appearance)->first_value);
  free_plain(&(*appearance)->dual_value);
  free_plain(appearance);
}

void free_dimension2_frame(gco_dim2_frame **frame) {
  if (!frame || !*frame) return;
  std::free((*frame)->graphics);
  free_plain(frame);
}

void free_dimension2_stxt(gco_dim2_stxt **stxt) {
  if (!stxt || !*stxt) return;
  gco_dim2_stxt *s = *stxt;
  // The characters go before the string record that points to them. The string pointer need not be
  // nulled, as the record holding it is freed at the end.
  if (s->string) std::free(s->string->gco_chars);
  std::free(s->string);
  free_dimension2_frame(&s->frame);
  free_score(&s->score);
  free_plain(stxt);
}

void free_dimension2_text(Gco_char_block2 **text) {
  if (!text || !*text) return;
  Gco_char_block2 *t = *text;
  free_list(&t->stxt, t->nstxt, free_dimension2_stxt);
  free_dimension2_frame(&t->frame);
  free_score(&t->score);
  free_plain(text);
}

void free_dimension2_graphics(gco_dim2_graphics **graphics) {
  if (!graphics || !*graphics) return;
  std::free((*graphics)->term_symbols);
  free_plain(graphics);
}

void free_dimension2_term_symbol(gco_dim2_term_symbol **symbol) {
  if (!symbol || !*symbol) return;
  std::free((*symbol)->graphics);
  free_plain(symbol);
}

// Works from the inside out: what the record owns is freed first, then the record, and the
// caller's pointer is nulled so that a second call does nothing. Each list is walked by its stored
// count, so code that changes a list must keep that count in step.
void free_dimension2(gco_dimension2 **dimension2) {
  if (!dimension2 || !*dimension2) return;
  gco_dimension2 *d = *dimension2;
  free_dimension2_appearance(&d->appearance);
  for (double **values : {&d->value, &d->lower_tol_value, &d->upper_tol_value,
                          &d->dual_lower_tol_value, &d->dual_upper_tol_value})
    free_plain(values);
  free_list(&d->text, d->ntext, free_dimension2_text);
  free_list(&d->graphics, d->ngraphics, free_dimension2_graphics);
  free_list(&d->term_symbols, d->nsymbols, free_dimension2_term_symbol);
  // The template argument is spelled out because free_list cannot deduce its function type from
  // the bare name of a template.
  free_list(&d->datum, d->ndatum, free_plain<gco_dim_datum>);
  free_plain(dimension2);
}

// ---- the dimension body ------------------------------------------------------------------

namespace {

constexpr const char *kCreate = "create_dimension";

// The six text lists: five of 4 x nvals slots, then the ten free texts.
gco_text ***text_lists(gco_dimension *d, int index) {
  // The order is shared with text_slots, where index 5 stands for the free texts; a list added or
  // moved here needs the same change there and in the loops that run to 6.
  gco_text ***lists[6] = {&d->value_text, &d->upper_tol_text, &d->lower_tol_text,
                          &d->prefix,     &d->suffix,         &d->text};
  return lists[index];
}

int text_slots(const gco_dimension *d, int index) {
  // The size is worked out from nvals each time and not stored, so nvals must not change between
  // creating and freeing a dimension. With three values, each of the first five lists has 12
  // slots; a negative nvals counts as 0.
  return index == 5 ? GCO_DIM_FREE_TEXTS : GCO_DIM_SLOTS_PER_VALUE * (d->nvals > 0 ? d->nvals : 0);
}

void default_dim_appearance(gco_dim_appearance *a) {
  a->value_show = 'y';
  a->prefix_show = a->suffix_show = a->text_show = 'n';
  a->linear_precision = 1;
  a->toler_precision = 3;
  a->angular_precision = 's';
  a->decimal_separator = '.';
  a->tolerance_show = 'y';
  set_dim_fixed_text(a->tolerance_type, GCO_DIM_UNITS_MAX, "+-");
  a->dual_mode = 'n';
  set_dim_fixed_text(a->first_mode, GCO_DIM_UNITS_MAX, "MM");
  set_dim_fixed_text(a->second_mode, GCO_DIM_UNITS_MAX, "IN");
  a->arrow_type = 1;
  a->arrows_in = 'y';
  a->arrow_diam = 1.5;
  a->arrow_length = 5.0;
}

// A char passed through an ellipsis arrives promoted to int, so it has to be read as int; asking
// va_arg for a char is undefined.
char arg_char(va_list *args) { return static_cast<char>(va_arg(*args, int)); }

// The appearance and counts of form 2700, in their order.
void dimension_values(gco_dimension *d, int counts[4], va_list *args) {
  // The sequence and types of these reads are the contract with callers of form 2700. A factor
  // passed as 1 instead of 1.0 would be undefined behaviour, and any read added or moved here
  // shifts all those after it.
  d->value_factor = va_arg(*args, double);
  d->nvals = va_arg(*args, int);
  for (int k = 0; k < 4; ++k) counts[k] = va_arg(*args, int);
  d->dim_type = va_arg(*args, int);
  d->sub_type = va_arg(*args, int);
  gco_dim_appearance *a = d->appearance;
  a->standard = va_arg(*args, int);
  for (char *c : {&a->value_show, &a->prefix_show, &a->suffix_show, &a->text_show})
    *c = arg_char(args);
  a->linear_precision = va_arg(*args, int);
  a->toler_precision = va_arg(*args, int);
  for (char *c : {&a->angular_precision, &a->decimal_separator, &a->tolerance_show})
    *c = arg_char(args);
  // The text is copied into the record, so the caller's string need not outlive the call; a null
  // one gives an empty field.
  set_dim_fixed_text(a->tolerance_type, GCO_DIM_UNITS_MAX, va_arg(*args, const char *));
  a->dual_mode = arg_char(args);
  set_dim_fixed_text(a->first_mode, GCO_DIM_UNITS_MAX, va_arg(*args, const char *));
  set_dim_fixed_text(a->second_mode, GCO_DIM_UNITS_MAX, va_arg(*args, const char *));
  a->arrow_type = va_arg(*args, int);
  a->arrows_in = arg_char(args);
  a->arrow_diam = va_arg(*args, double);
  a->arrow_length = va_arg(*args, double);
  d->picture_number = va_arg(*args, int);
  d->dim_angle = va_arg(*args, double);
  d->proj_angle = va_arg(*args, double);
  d->associative = arg_char(args);
}

// n records made by make(i); false when memory runs out.
template <class T, class F>
bool make_list(T ***list, int n, F make) {
  // An empty list counts as success and leaves the pointer null. After a failure the records made
  // so far stay in the list for the caller to release.
  if (n <= 0) return true;
  *list = gco_calloc<T *>(n, kCreate);
  for (int i = 0; *list && i < n; ++i)
    if (!((*list)[i] = make())) return false;
  return *list != nullptr;
}

template <class T>
T *new_with(char visible, char start_arrow, char end_arrow) {
  T *r = gco_calloc<T>(1, kCreate);
  if (r) {
    r->visible = visible;
    r->start_arrow = start_arrow;
    r->end_arrow = end_arrow;
  }
  return r;
}

// The arrays of forms -1 and 2700: values, text slots, lines, arcs, datums.
bool dimension_arrays(gco_dimension *d, const int counts[4]) {
  // Every step is skipped once ok is false, so the arrays after a failure stay null. That
  // half-built state is what free_dimension receives from create_dimension.
  const int n = d->nvals > 0 ? d->nvals : 0;
  bool ok = true;
  for (double **v : {&d->value, &d->lower_tol_value, &d->upper_tol_value})
    ok = ok && (n == 0 || (*v = gco_calloc<double>(n, kCreate)));
  for (int k = 0; ok && k < 6; ++k) {
    const int slots = text_slots(d, k);
    ok = slots == 0 || (*text_lists(d, k) = gco_calloc<gco_text *>(slots, kCreate));
  }
  // The counts are set even when an array failed, so that free_dimension can walk a partly filled
  // list; it passes over lists that are null.
  d->ndimline = counts[0];
  d->nextline = counts[1];
  d->ndimarc = counts[2];
  d->ndatum = counts[3];
  return ok &&
         make_list(&d->dimline, counts[0], [] { return new_with<gco_dim_line>('y', 'y', 'y'); }) &&
         make_list(&d->extline, counts[1], [] { return new_with<gco_dim_line>('y', 'n', 'n'); }) &&
         make_list(&d->dimarc, counts[2], [] { return new_with<gco_dim_arc>('y', 'y', 'y'); }) &&
         make_list(&d->datum, counts[3], [] { return gco_calloc<gco_dim_datum>(1, kCreate); });
}

} // namespace

// Form -1 reads one further argument, the number of values, and takes default settings; form 2700
// reads the long list of dimension_values; form 0 reads none and makes no arrays. An unknown form
// is reported but still returns the record with its bare appearance.
gco_dimension *create_dimension(int form, ...) {
  auto *d = gco_calloc<gco_dimension>(1, kCreate);
  if (!d) return nullptr;
  d->appearance = gco_calloc<gco_dim_appearance>(1, kCreate);
  if (!d->appearance) {
    free_plain(&d);
    return nullptr;
  }
  int counts[4] = {0, 0, 0, 0};
  va_list args;
  va_start(args, form);
  if (form == -1) {
    d->nvals = va_arg(args, int);
    d->value_factor = 1.0;
    d->associative = 'y';
    default_dim_appearance(d->appearance);
  } else if (form == 2700) {
    dimension_values(d, counts, &args);
  }
  va_end(args);
  if (form != -1 && form != 0 && form != 2700) {
    print_gco_error(GCO_ERR_BAD_CREATE, kCreate);
    return d;
  }
  // Negative counts become 0 before dimension_arrays stores them, so the record does not keep a
  // negative length.
  for (int &c : counts) c = c > 0 ? c : 0;
  // free_dimension nulls d, so a failed allocation returns null and not a partial dimension.
  if (form != 0 && !dimension_arrays(d, counts)) free_dimension(&d);
  return d;
}

void free_dimension(gco_dimension **dimension) {
  if (!dimension || !*dimension) return;
  gco_dimension *d = *dimension;
  for (double **v : {&d->value, &d->lower_tol_value, &d->upper_tol_value}) free_plain(v);
  // The slot count comes from nvals again, which is why this runs while the record is still
  // intact.
  for (int k = 0; k < 6; ++k) free_list(text_lists(d, k), text_slots(d, k), free_text);
  free_list(&d->dimline, d->ndimline, free_plain<gco_dim_line>);
  free_list(&d->extline, d->nextline, free_plain<gco_dim_line>);
  free_list(&d->dimarc, d->ndimarc, free_plain<gco_dim_arc>);
  free_list(&d->datum, d->ndatum, free_plain<gco_dim_datum>);
  free_plain(&d->appearance);
  free_plain(dimension);
}

// ---- the cross-hatch body -------------------------------------------------------------------

gco_xhatch *create_xhatch(int form) {
  auto *x = gco_calloc<gco_xhatch>(1, "create_xhatch");
  if (!x) return nullptr;
  x->type = GCO_XHATCH;
  // Form -1 gives hatch_type 1 and form 0 gives -1; any other form is reported and the record is
  // returned with its type alone set.
  if (form == -1 || form == 0)
    x->hatch_type = form == -1 ? 1 : -1;
  else
    print_gco_error(GCO_ERR_BAD_CREATE, "create_xhatch");
  return x;
}

gco_xhatch *copy_xhatch(gco_xhatch **xhatch) {
  if (!xhatch || !*xhatch) return nullptr;
  const gco_xhatch *s = *xhatch;
  gco_xhatch *x = create_xhatch(0);
  if (!x) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_xhatch");
    return nullptr;
  }
  x->type = s->type;
  x->hatch_type = s->hatch_type;
  x->nbnd_graphics = copy_values(s->nbnd_graphics, s->nbnds);
  // The count is kept only with its array, so a failed copy reads as an empty list; ent_list and
  // nents below follow the same rule.
  x->nbnds = x->nbnd_graphics ? s->nbnds : 0;
  x->graphics = copy_list(s->graphics, s->ngraphics, copy_dimension2_graphics, &x->ngraphics);
  x->ent_list = copy_values(s->ent_list, s->nents);
  x->nents = x->ent_list ? s->nents : 0;
  x->angle = s->angle;
  x->offset = s->offset;
  x->tolerance = s->tolerance;
  // Each line is copied as an array of one value, which makes it a separate allocation that
  // free_xhatch can release with free_plain.
  x->lines = copy_list(
      s->lines, s->nlines, [](const gco_xhatch_line *line) { return copy_values(line, 1); },
      &x->nlines);
  return x;
}

// Graphics entries own symbol arrays and need free_dimension2_graphics, whereas line entries are
// single blocks. Both lists are walked by their counts before the record holding those counts is
// freed.
void free_xhatch(gco_xhatch **xhatch) {
  if (!xhatch || !*xhatch) return;
  gco_xhatch *x = *xhatch;
  free_plain(&x->nbnd_graphics);
  free_list(&x->graphics, x->ngraphics, free_dimension2_graphics);
  free_plain(&x->ent_list);
  free_list(&x->lines, x->nlines, free_plain<gco_xhatch_line>);
  free_plain(xhatch);
}
