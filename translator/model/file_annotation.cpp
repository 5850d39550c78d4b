// The annotation bodies in the entity file: the annotation record
// (dimension2) with its sub-records, the older dimension body and the
// cross-hatch body; their readers and writers.
#include "file_internal.h"
#include "model_internal.h"

#include <initializer_list>
#include <vector>

namespace {

// A count of an annotation or hatch list: 0 or less reads as an empty list;
// a larger one must be able to stand in the rest of the file, k values of
// the width a record.
int list_count(gco_in &in, int k, int width) {
  // A failed read gives 0 as well, so callers can pass the result straight on to read_list or
  // array without a test of their own.
  const int n = in.i();
  if (!in.ok() || n <= 0) return 0;
  // The size test comes before anything is allocated, so a damaged count cannot ask for a huge
  // block. With k = 4 and width 4, a count of 1000 needs 16000 bytes still to come.
  return in.fits(n, k, width) ? n : 0;
}

// A new array of n null record pointers (n > 0), or null and failed.
template <class T>
T **new_list(gco_in &in, int n) {
  // An empty list gives null without marking a failure; callers tell the two cases apart by
  // in.ok().
  if (n <= 0 || !in.ok()) return nullptr;
  // The zeroed array matters to read_list: if reading stops halfway, the slots not yet reached are
  // null and not garbage.
  auto **list = static_cast<T **>(std::calloc(static_cast<size_t>(n), sizeof(T *)));
  if (!list) in.fail();
  return list;
}

// Reads a list of n records: each made by make() and filled by read(); the
// list and its count stand on the record as soon as they exist, so what a
// failure leaves is freed with the record.
template <class T, class Make, class Read>
void read_list(gco_in &in, int n, T ***list, int *count, Make make, Read read) {
  *list = new_list<T>(in, n);
  // The count is left untouched here, so for an empty list it must already be 0 on the record. The
  // create functions and zeroed() are what give it its starting value.
  if (!*list) return;
  *count = n;
  // The count already stands at n while the slots fill one by one, so after a failure the later
  // slots are null. Code that frees a partly read record has to accept null entries.
  for (int i = 0; in.ok() && i < n; ++i) {
    (*list)[i] = make();
    // The record is in its slot before read() runs, so a half-filled one is still reachable from
    // its parent. The status of read() goes through fail() in every round; 0 leaves the reader
    // good and the loop goes on.
    if (!(*list)[i])
      in.fail();
    else
      in.fail(read((*list)[i]));
  }
}

// Suits plain structs whose all-zero state means empty: null sub-records, null lists and counts of
// 0. The readers above rely on that when a record ends up only partly filled. No constructor runs.
template <class T>
T *zeroed() {
  return static_cast<T *>(std::calloc(1, sizeof(T)));
}

// A counted list of ints (0 or less: none); the count is kept with the array.
void read_ints(gco_in &in, int *count, int **values) {
  // An int is reckoned at 4 bytes, so a count of 10 needs 40 bytes left in the file.
  const int n = list_count(in, 1, 4);
  *values = in.array<int>(n);
  *count = *values ? n : 0;
}

// An optional sub-record: its flag (exactly 1: present), then the record.
template <class T, class Read>
void read_optional(gco_in &in, T **record, Read read) {
  // The old pointer is neither freed nor cleared, so it must be null on entry. With a flag other
  // than 1 it stays as it was.
  if (in.i() != 1 || !in.ok()) return;
  *record = zeroed<T>();
  // The sub-record hangs on its parent before it is filled, so a failure inside read() leaves
  // nothing without an owner.
  if (!*record)
    in.fail();
  else
    in.fail(read(*record));
}

// A fixed text field read as a counted string; a longer one is cut.
void read_fixed(gco_in &in, char *field, int max) {
  // The string read from the file is temporary: the owner releases it on return, after the field
  // has its copy.
  gco_owned<char> text(in.text());
  set_dim_fixed_text(field, max, text.get());
}

void put_ints(gco_out &out, const int *values, int n) {
  // A missing array is written as a count of 0 whatever n says, so the reader is not told to
  // expect ints that do not follow.
  const int count = values && n > 0 ? n : 0;
  out.i(count);
  out.ints(values, count);
}

template <class T, class Put>
void put_optional(gco_out &out, const T *record, Put put) {
  // Writes the same 1 that read_optional demands; put() reports failures through the status it
  // shares with out, not by a return value.
  out.i(record ? 1 : 0);
  if (record) put(record);
}

template <class T, class Put>
void put_list(gco_out &out, T *const *list, int n, Put put) {
  const int count = list && n > 0 ? n : 0;
  out.i(count);
  for (int i = 0; out.ok() && i < count; ++i) {
    // The count is already in the file, so a null record cannot be skipped without shifting
    // everything behind it. The write stops here instead.
    if (!out.need(list[i])) return;
    put(list[i]);
  }
}

} // namespace

// ---- the annotation record ----------------------------------------------------------------

int get_dimension2_value_format(gco_file_reader *reader, gco_dim2_value_format *f) {
  // Each reader wraps the same file reader in its own gco_in, so the position carries on from the
  // caller. The status does not: it goes back as the return value, and the caller feeds it to its
  // own fail().
  gco_in in(reader);
  // The order inside the braces is the order in the file. put_dimension2_value_format has the same
  // order, and a change must be made in both.
  for (int *v :
       {&f->value_show, &f->linear_precision, &f->toler_precision, &f->fraction_denominator})
    *v = in.i();
  for (char *c : {&f->angular_precision, &f->decimal_separator, &f->suppress_trailing_zeros,
                  &f->tolerance_show})
    *c = static_cast<char>(in.c());
  f->tolerance_type = in.i();
  f->tolerance_site = in.i();
  read_fixed(in, f->units, GCO_DIM_UNITS_MAX);
  return in.rc;
}

int get_dimension2_appearance(gco_file_reader *reader, gco_dim2_appearance *a) {
  gco_in in(reader);
  a->standard = in.i();
  a->dual_mode_display = in.i();
  a->dual_mode_position = in.i();
  // Both value formats have the same layout, so one reader serves them; the lambda only fits it to
  // the signature that read_optional calls.
  auto format = [reader](gco_dim2_value_format *f) {
    return get_dimension2_value_format(reader, f);
  };
  read_optional(in, &a->first_value, format);
  // Whether this record is present has an effect far outside the appearance: it decides if each
  // value of the annotation carries three doubles or five.
  read_optional(in, &a->dual_value, format);
  a->presentation_type = in.i();
  a->folded = in.i();
  a->text_pos = in.i();
  a->break_pos = in.d();
  return in.rc;
}

int get_dimension2_frame(gco_file_reader *reader, gco_dim2_frame *f) {
  gco_in in(reader);
  f->type = in.i();
  f->length = in.d();
  f->height = in.d();
  f->end_size = in.d();
  f->colour = in.i();
  f->int_colour = in.i();
  f->line_font = in.i();
  f->line_density = in.i();
  f->line_width = in.d();
  // The list comes last because its length varies; a frame without graphics ends with a single 0.
  read_ints(in, &f->ngraphics, &f->graphics);
  return in.rc;
}

int get_dimension2_score(gco_file_reader *reader, gco_dim2_score *s) {
  gco_in in(reader);
  s->type = in.i();
  s->colour = in.i();
  s->dist = in.d();
  s->line_font = in.i();
  s->line_density = in.i();
  s->line_width = in.d();
  s->graphics = in.i();
  return in.rc;
}

int get_dimension2_stxt(gco_file_reader *reader, gco_dim2_stxt *s) {
  gco_in in(reader);
  s->nline = in.i();
  // The record from create_dimension2_stxt may already hold a string, and read_optional would
  // overwrite that pointer. The characters go first, since they are reached through the string
  // record.
  std::free(s->string ? s->string->gco_chars : nullptr);
  std::free(s->string);
  // Without this, a flag that says "no string" would leave the freed pointer on the record.
  s->string = nullptr;
  // The characters are stored as a counted list of ints, one int a character, not as a text field.
  read_optional(in, &s->string, [reader](gco_dim2_string *str) {
    gco_in words(reader);
    read_ints(words, &str->nchars, &str->gco_chars);
    return words.rc;
  });
  s->origin_in_use = in.i();
  gco_dim2_stxt_params &p = s->params;
  // The sub-text's own origin and radius and the first five parameters form one run of eight
  // doubles in the file, although they belong to two structs.
  for (double *v : {&s->origin.x, &s->origin.y, &s->radius, &p.height, &p.slant, &p.width,
                    &p.line_spacing, &p.inter_char_spacing})
    *v = in.d();
  p.colour = in.i();
  p.font_id = in.i();
  read_fixed(in, p.font_name, GCO_DIM2_FONT_NAME_MAX);
  p.text_density = in.i();
  p.text_width = in.d();
  read_optional(in, &s->frame,
                [reader](gco_dim2_frame *f) { return get_dimension2_frame(reader, f); });
  read_optional(in, &s->score,
                [reader](gco_dim2_score *f) { return get_dimension2_score(reader, f); });
  return in.rc;
}

// Reads one text block with its sub-texts. nlines is kept just as the file gives it; the length of
// the stxt array is nstxt, which comes from the list's own count, so loops over stxt must use
// nstxt.
int get_dimension2_text(gco_file_reader *reader, Gco_char_block2 *t) {
  gco_in in(reader);
  t->text_type = in.i();
  t->nlines = in.i();
  // The 18 is the number of values in the smallest sub-text: 3 up to origin_in_use, 8 doubles, 5
  // for colour, font and text, and the two flags for frame and score. At one byte each, 10
  // sub-texts need at least 180 bytes.
  read_list(
      in, list_count(in, 18, 1), &t->stxt, &t->nstxt, [] { return create_dimension2_stxt(0); },
      [reader](gco_dim2_stxt *s) { return get_dimension2_stxt(reader, s); });
  in.doubles(&t->origin.x, 1);
  in.doubles(&t->origin.y, 1);
  in.doubles(&t->origin.z, 1);
  gco_dim2_text_params &p = t->params;
  for (char *c : {&p.justification, &p.vjustification, &p.horiz_just, &p.proportional, &p.mirror,
                  &p.direction})
    *c = static_cast<char>(in.c());
  p.base_angle = in.d();
  // Nine doubles go in one run from the first element, so the file order is the memory order of
  // the array, row after row.
  in.doubles(&t->orient[0][0], 9);
  t->orientation_relative_to = in.i();
  t->text_orientation = in.i();
  t->text_to_dim_line_dist = in.d();
  read_optional(in, &t->frame,
                [reader](gco_dim2_frame *f) { return get_dimension2_frame(reader, f); });
  read_optional(in, &t->score,
                [reader](gco_dim2_score *f) { return get_dimension2_score(reader, f); });
  return in.rc;
}

// Reads one graphic, whose length depends on sub_type: four doubles for 0, five for 1, a single
// int for 2 to 4 and nothing for other values. put_dimension2_graphics branches on the same
// ranges; if the two differed, every field after the geometry would be read from the wrong place.
int get_dimension2_graphics(gco_file_reader *reader, gco_dim2_graphics *g) {
  gco_in in(reader);
  g->type = in.i();
  g->sub_type = in.i();
  gco_dim2_geometry &x = g->dim_graphics;
  if (g->sub_type == 0) {
    // The end point's y comes before its x.
    for (double *v :
         {&x.dim_line.start.x, &x.dim_line.start.y, &x.dim_line.end.y, &x.dim_line.end.x})
      *v = in.d();
  } else if (g->sub_type == 1) {
    for (double *v : {&x.dim_arc.origin.x, &x.dim_arc.origin.y, &x.dim_arc.radius,
                      &x.dim_arc.start_angle, &x.dim_arc.end_angle})
      *v = in.d();
  } else if (g->sub_type >= 2 && g->sub_type <= 4) {
    // These three sub-types carry no coordinates here, just one int.
    x.dim_conic = in.i();
  }
  g->visible = static_cast<char>(in.c());
  g->colour = in.i();
  g->line_font = in.i();
  g->line_density = in.i();
  g->line_width = in.d();
  read_ints(in, &g->nsymbols, &g->term_symbols);
  return in.rc;
}

// Reads one terminal symbol. Ints, a char and doubles alternate in short groups, and the loops
// keep each group in file order, so a field cannot be moved to another group of its type without
// changing the format.
int get_dimension2_term_symbol(gco_file_reader *reader, gco_dim2_term_symbol *s) {
  gco_in in(reader);
  for (int *v : {&s->type, &s->sub_type, &s->assoc_graphics, &s->location}) *v = in.i();
  s->visible = static_cast<char>(in.c());
  for (double *v : {&s->length, &s->diam, &s->angle}) *v = in.d();
  for (int *v : {&s->symbol_in, &s->colour, &s->int_colour, &s->line_font, &s->line_density})
    *v = in.i();
  for (double *v : {&s->line_width, &s->position.x, &s->position.y}) *v = in.d();
  read_ints(in, &s->ngraphics, &s->graphics);
  return in.rc;
}

namespace {

// Serves both annotation bodies. It works on the caller's gco_in, so a failure is already recorded
// there and the return value may be ignored, as read_dimension does.
int get_datum(gco_in &in, gco_dim_datum *x) {
  for (int *v : {&x->he_id, &x->picture, &x->type, &x->dim_point}) *v = in.i();
  return in.rc;
}

// The values of an annotation: three a value, and the dual tolerances when
// the appearance has a dual value.
void get_dimension2_values(gco_in &in, gco_dimension2 *d, int nvals) {
  if (nvals <= 0) return;
  // The appearance must have been read before this point, since it alone tells how many doubles
  // belong to a value.
  const bool dual = d->appearance && d->appearance->dual_value;
  // A double is reckoned at 8 bytes: 2 values with dual tolerances need 2 * 5 * 8 = 80 bytes,
  // without them 48.
  if (!in.fits(nvals, dual ? 5 : 3, 8)) return;
  double **arrays[5] = {&d->value, &d->lower_tol_value, &d->upper_tol_value,
                        &d->dual_lower_tol_value, &d->dual_upper_tol_value};
  // Arrays made before a failing one stay on the annotation and are released with it. Without a
  // dual value the last two pointers are not touched.
  for (int k = 0; in.ok() && k < (dual ? 5 : 3); ++k)
    if (!(*arrays[k] = gco_calloc<double>(nvals, "get_dimension2"))) in.fail();
  if (!in.ok()) return;
  // The count is set only when all needed arrays exist, so a positive nvals does not announce a
  // missing array.
  d->nvals = nvals;
  // The file groups the doubles by value, not by array: value, lower and upper of the first, then
  // its dual pair if any, then the same for the second. The older dimension body stores whole
  // arrays one after another, upper before lower.
  for (int i = 0; in.ok() && i < nvals; ++i)
    for (int k = 0; k < (dual ? 5 : 3); ++k) (*arrays[k])[i] = in.d();
}

} // namespace

// Reads a whole annotation. The record is handed to the caller as soon as it exists, before it is
// filled, so after a failure *body may hold a partial record that the caller has to free.
int get_dimension2(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  // The leading form number decides below whether a value factor is present.
  const int form = in.i();
  if (!in.ok()) return in.rc;
  gco_dimension2 *d = create_dimension2(0);
  if (!d) return -1;
  *body = d;
  d->dim_type = in.i();
  d->sub_type = in.i();
  read_optional(in, &d->appearance,
                [reader](gco_dim2_appearance *a) { return get_dimension2_appearance(reader, a); });
  d->picture_number = in.i();
  const int nvals = in.i();
  // Bodies of form 7 or lower have no factor in the file, and the record keeps what
  // create_dimension2 gave it. The factor stands between the count of values and the values, hence
  // the separate read of nvals above.
  if (form > 7) d->value_factor = in.d();
  // After a failure nvals may be meaningless, so 0 is passed and nothing is allocated.
  get_dimension2_values(in, d, in.ok() ? nvals : 0);
  read_list(
      in, list_count(in, 26, 1), &d->text, &d->ntext, [] { return create_dimension2_text(0); },
      [reader](Gco_char_block2 *t) { return get_dimension2_text(reader, t); });
  d->dim_angle = in.d();
  d->proj_angle = in.d();
  d->associative = static_cast<char>(in.c());
  // Eight values make up the shortest graphic, one whose sub_type brings no geometry: type,
  // sub_type, visible, three ints, the width and the count of its symbols.
  read_list(in, list_count(in, 8, 1), &d->graphics, &d->ngraphics, zeroed<gco_dim2_graphics>,
            [reader](gco_dim2_graphics *g) { return get_dimension2_graphics(reader, g); });
  read_list(in, list_count(in, 18, 1), &d->term_symbols, &d->nsymbols, zeroed<gco_dim2_term_symbol>,
            [reader](gco_dim2_term_symbol *s) { return get_dimension2_term_symbol(reader, s); });
  // Four ints of 4 bytes make 16 bytes a datum, so 5 of them need 80.
  read_list(in, list_count(in, 4, 4), &d->datum, &d->ndatum, zeroed<gco_dim_datum>,
            [&in](gco_dim_datum *x) { return get_datum(in, x); });
  return in.rc;
}

void put_dimension2_value_format(gco_file_writer *writer, const gco_dim2_value_format *f,
                                 int *status) {
  // A gco_out built here shares the caller's status pointer, so a failure in a nested writer shows
  // at once in the ok() tests of the outer ones. That is why the writers return nothing.
  gco_out out{writer, status};
  for (int v : {f->value_show, f->linear_precision, f->toler_precision, f->fraction_denominator})
    out.i(v);
  for (char c :
       {f->angular_precision, f->decimal_separator, f->suppress_trailing_zeros, f->tolerance_show})
    out.c(c);
  out.i(f->tolerance_type);
  out.i(f->tolerance_site);
  out.text(f->units);
}

void put_dimension2_appearance(gco_file_writer *writer, const gco_dim2_appearance *a, int *status) {
  gco_out out{writer, status};
  for (int v : {a->standard, a->dual_mode_display, a->dual_mode_position}) out.i(v);
  auto format = [writer, status](const gco_dim2_value_format *f) {
    put_dimension2_value_format(writer, f, status);
  };
  put_optional(out, a->first_value, format);
  put_optional(out, a->dual_value, format);
  for (int v : {a->presentation_type, a->folded, a->text_pos}) out.i(v);
  out.d(a->break_pos);
}

void put_dimension2_frame(gco_file_writer *writer, const gco_dim2_frame *f, int *status) {
  gco_out out{writer, status};
  out.i(f->type);
  for (double v : {f->length, f->height, f->end_size}) out.d(v);
  for (int v : {f->colour, f->int_colour, f->line_font, f->line_density}) out.i(v);
  out.d(f->line_width);
  // Goes through put_ints, so a frame with a count but no array is written as having no graphics.
  put_ints(out, f->graphics, f->ngraphics);
}

void put_dimension2_score(gco_file_writer *writer, const gco_dim2_score *s, int *status) {
  gco_out out{writer, status};
  out.i(s->type);
  out.i(s->colour);
  out.d(s->dist);
  out.i(s->line_font);
  out.i(s->line_density);
  out.d(s->line_width);
  out.i(s->graphics);
}

namespace {

// The optional frame and score that close a text block and a sub-text.
void put_frame_and_score(gco_file_writer *writer, const gco_dim2_frame *frame,
                         const gco_dim2_score *score, int *status) {
  gco_out out{writer, status};
  put_optional(out, frame, [writer, status](const gco_dim2_frame *f) {
    put_dimension2_frame(writer, f, status);
  });
  put_optional(out, score, [writer, status](const gco_dim2_score *s) {
    put_dimension2_score(writer, s, status);
  });
}

} // namespace

void put_dimension2_stxt(gco_file_writer *writer, const gco_dim2_stxt *s, int *status) {
  gco_out out{writer, status};
  out.i(s->nline);
  put_optional(out, s->string,
               [&out](const gco_dim2_string *str) { put_ints(out, str->gco_chars, str->nchars); });
  out.i(s->origin_in_use);
  const gco_dim2_stxt_params &p = s->params;
  for (double v : {s->origin.x, s->origin.y, s->radius, p.height, p.slant, p.width, p.line_spacing,
                   p.inter_char_spacing})
    out.d(v);
  out.i(p.colour);
  out.i(p.font_id);
  out.text(p.font_name);
  out.i(p.text_density);
  out.d(p.text_width);
  put_frame_and_score(writer, s->frame, s->score, status);
}

void put_dimension2_text(gco_file_writer *writer, const Gco_char_block2 *t, int *status) {
  gco_out out{writer, status};
  out.i(t->text_type);
  out.i(t->nlines);
  put_list(out, t->stxt, t->nstxt,
           [writer, status](const gco_dim2_stxt *s) { put_dimension2_stxt(writer, s, status); });
  // The coordinates are gathered in an array so that one call can write them; the reader fetches
  // them one at a time.
  const double origin[3] = {t->origin.x, t->origin.y, t->origin.z};
  out.doubles(origin, 3);
  const gco_dim2_text_params &p = t->params;
  for (char c :
       {p.justification, p.vjustification, p.horiz_just, p.proportional, p.mirror, p.direction})
    out.c(c);
  out.d(p.base_angle);
  out.doubles(&t->orient[0][0], 9);
  out.i(t->orientation_relative_to);
  out.i(t->text_orientation);
  out.d(t->text_to_dim_line_dist);
  put_frame_and_score(writer, t->frame, t->score, status);
}

void put_dimension2_graphics(gco_file_writer *writer, const gco_dim2_graphics *g, int *status) {
  gco_out out{writer, status};
  out.i(g->type);
  out.i(g->sub_type);
  const gco_dim2_geometry &x = g->dim_graphics;
  // Only the part of the geometry that sub_type selects is written, just as the reader will expect
  // it.
  if (g->sub_type == 0) {
    for (double v : {x.dim_line.start.x, x.dim_line.start.y, x.dim_line.end.y, x.dim_line.end.x})
      out.d(v);
  } else if (g->sub_type == 1) {
    for (double v : {x.dim_arc.origin.x, x.dim_arc.origin.y, x.dim_arc.radius,
                     x.dim_arc.start_angle, x.dim_arc.end_angle})
      out.d(v);
  } else if (g->sub_type >= 2 && g->sub_type <= 4) {
    out.i(x.dim_conic);
  }
  out.c(g->visible);
  for (int v : {g->colour, g->line_font, g->line_density}) out.i(v);
  out.d(g->line_width);
  put_ints(out, g->term_symbols, g->nsymbols);
}

void put_dimension2_term_symbol(gco_file_writer *writer, const gco_dim2_term_symbol *s,
                                int *status) {
  gco_out out{writer, status};
  for (int v : {s->type, s->sub_type, s->assoc_graphics, s->location}) out.i(v);
  out.c(s->visible);
  for (double v : {s->length, s->diam, s->angle}) out.d(v);
  for (int v : {s->symbol_in, s->colour, s->int_colour, s->line_font, s->line_density}) out.i(v);
  for (double v : {s->line_width, s->position.x, s->position.y}) out.d(v);
  put_ints(out, s->graphics, s->ngraphics);
}

void put_dimension_datum(gco_file_writer *writer, const gco_dim_datum *x, int *status) {
  gco_out out{writer, status};
  for (int v : {x->he_id, x->picture, x->type, x->dim_point}) out.i(v);
}

void put_dimension2(gco_file_writer *writer, const void *body, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(body)) return;
  const auto *d = static_cast<const gco_dimension2 *>(body);
  // Form 8 is above the limit of 7 that get_dimension2 tests, so the value factor further down
  // must be written every time, even with no values.
  out.i(8);
  out.i(d->dim_type);
  out.i(d->sub_type);
  put_optional(out, d->appearance, [writer, status](const gco_dim2_appearance *a) {
    put_dimension2_appearance(writer, a, status);
  });
  out.i(d->picture_number);
  // If one of the three basic arrays is missing, the annotation is written with no values at all,
  // since the file has no way to leave out a single column.
  const bool has_values = d->nvals > 0 && d->value && d->lower_tol_value && d->upper_tol_value;
  const bool dual = d->appearance && d->appearance->dual_value;
  // A record whose dual tolerances are missing cannot be written as its
  // appearance announces them.
  if (has_values && dual && (!d->dual_lower_tol_value || !d->dual_upper_tol_value)) out.fail();
  const int nvals = has_values ? d->nvals : 0;
  out.i(nvals);
  out.d(d->value_factor);
  // Interleaves the arrays in the order in which get_dimension2_values takes them apart.
  for (int i = 0; out.ok() && i < nvals; ++i) {
    for (double v : {d->value[i], d->lower_tol_value[i], d->upper_tol_value[i]}) out.d(v);
    if (dual) {
      out.d(d->dual_lower_tol_value[i]);
      out.d(d->dual_upper_tol_value[i]);
    }
  }
  put_list(out, d->text, d->ntext,
           [writer, status](const Gco_char_block2 *t) { put_dimension2_text(writer, t, status); });
  out.d(d->dim_angle);
  out.d(d->proj_angle);
  out.c(d->associative);
  auto graphic = [writer, status](const gco_dim2_graphics *g) {
    put_dimension2_graphics(writer, g, status);
  };
  put_list(out, d->graphics, d->ngraphics, graphic);
  put_list(out, d->term_symbols, d->nsymbols, [writer, status](const gco_dim2_term_symbol *s) {
    put_dimension2_term_symbol(writer, s, status);
  });
  put_list(out, d->datum, d->ndatum,
           [writer, status](const gco_dim_datum *x) { put_dimension_datum(writer, x, status); });
}

// ---- the dimension body ------------------------------------------------------------------

namespace {

// Owner of the text records read for the six slot lists until the body is
// built from them.
struct text_slots {
  // Lists 0 to 4 hold the slots of value, upper tolerance, lower tolerance, prefix and suffix;
  // list 5 holds the free texts. fill_dimension and put_dimension use the same order.
  std::vector<gco_text *> lists[6];
  ~text_slots() {
    // Runs on early returns as well as after the body is built. Empty slots are passed too, so
    // free_text has to accept a pointer to null.
    for (auto &list : lists)
      for (gco_text *&t : list) free_text(&t);
  }
};

// A count of the dimension body: negative fails the read as a failed
// allocation; a count that the file cannot hold fails too.
int dim_count(gco_in &in, int k, int width) {
  const int n = in.i();
  // Here a negative count is an error, while list_count takes it for an empty list.
  if (in.ok() && n < 0) in.fail(-1);
  return in.ok() && in.fits(n, k, width) ? n : 0;
}

void read_text_slots(gco_file_reader *reader, gco_in &in, text_slots &texts, int nvals) {
  for (int k = 0; in.ok() && k < 6; ++k) {
    // No count of slots stands in the file: it follows from nvals, except for the free texts,
    // whose number is fixed. read_dimension has checked the total against the file size before
    // these lists are sized.
    const int n = k == 5 ? GCO_DIM_FREE_TEXTS : GCO_DIM_SLOTS_PER_VALUE * nvals;
    texts.lists[k].assign(static_cast<size_t>(n), nullptr);
    // Any flag but 0 announces a text, unlike read_optional, which insists on 1. The text is read
    // straight into its slot, so texts already owns it if a later read fails.
    for (int i = 0; in.ok() && i < n; ++i)
      if (in.i() != 0 && in.ok()) in.fail(get_text_record(reader, &texts.lists[k][i]));
  }
}

// Holding place for everything in the body. create_dimension wants the scalars and all the list
// lengths at once, but the lengths are scattered through the file, so the whole body is read
// first. On failure its members release themselves.
struct dim_read {
  int dim_type = 0, sub_type = 0, picture_number = 0, nvals = 0;
  gco_dim_appearance a{};
  double value_factor = 0, dim_angle = 0, proj_angle = 0;
  char associative = 0;
  std::vector<double> value, upper, lower;
  text_slots texts;
  std::vector<gco_dim_line> dimline, extline;
  std::vector<gco_dim_arc> dimarc;
  std::vector<gco_dim_datum> datum;
};

// Fills the appearance in place; the names are cut to their fixed fields by read_fixed.
// put_dim_appearance has to keep the same sequence.
void read_dim_appearance(gco_in &in, gco_dim_appearance &a) {
  a.standard = in.i();
  for (char *c : {&a.value_show, &a.prefix_show, &a.suffix_show, &a.text_show})
    *c = static_cast<char>(in.c());
  a.linear_precision = in.i();
  a.toler_precision = in.i();
  for (char *c : {&a.angular_precision, &a.decimal_separator, &a.tolerance_show})
    *c = static_cast<char>(in.c());
  read_fixed(in, a.tolerance_type, GCO_DIM_UNITS_MAX);
  a.dual_mode = static_cast<char>(in.c());
  read_fixed(in, a.first_mode, GCO_DIM_UNITS_MAX);
  read_fixed(in, a.second_mode, GCO_DIM_UNITS_MAX);
  a.arrow_type = in.i();
  a.arrows_in = static_cast<char>(in.c());
  a.arrow_diam = in.d();
  a.arrow_length = in.d();
}

void read_dim_line(gco_in &in, gco_dim_line &l) {
  // Three flags and four coordinates make the 7 values that read_dimension gives as the size of a
  // line. Here the end point has x before y, unlike the line in the newer annotation.
  for (char *c : {&l.visible, &l.start_arrow, &l.end_arrow}) *c = static_cast<char>(in.c());
  for (double *v : {&l.start.x, &l.start.y, &l.end.x, &l.end.y}) *v = in.d();
}

void read_dim_arc(gco_in &in, gco_dim_arc &a) {
  // Three flags and five doubles, the 8 values a record that read_dimension counts for arcs.
  for (char *c : {&a.visible, &a.start_arrow, &a.end_arrow}) *c = static_cast<char>(in.c());
  for (double *v : {&a.origin.x, &a.origin.y, &a.radius, &a.start_angle, &a.end_angle}) *v = in.d();
}

// k values a record, of one byte at least in the binary form.
template <class T, class Read>
void read_records(gco_in &in, std::vector<T> &records, int k, Read read) {
  // The count is 0 after a failure, so the vector is then emptied and not sized by a bad number.
  const int n = dim_count(in, k, 1);
  records.assign(static_cast<size_t>(n), T{});
  for (T &r : records)
    if (in.ok()) read(in, r);
}

void read_dimension(gco_file_reader *reader, gco_in &in, dim_read &r) {
  r.dim_type = in.i();
  r.sub_type = in.i();
  read_dim_appearance(in, r.a);
  r.picture_number = in.i();
  // Each value brings three doubles, so 10 values need 240 bytes; the flags of the text slots are
  // checked separately below.
  r.nvals = dim_count(in, 3, 8);
  r.value_factor = in.d();
  // Every value brings 20 text slot flags besides its three doubles.
  if (!in.fits(static_cast<long long>(r.nvals) * 20 + GCO_DIM_FREE_TEXTS, 1, 4)) return;
  // Whole arrays follow each other, upper before lower. Swapping the last two here would exchange
  // the tolerances without any read failing.
  for (std::vector<double> *v : {&r.value, &r.upper, &r.lower}) {
    v->assign(static_cast<size_t>(r.nvals), 0.0);
    in.doubles(v->data(), r.nvals);
  }
  read_text_slots(reader, in, r.texts, r.nvals);
  r.dim_angle = in.d();
  r.proj_angle = in.d();
  r.associative = static_cast<char>(in.c());
  read_records(in, r.dimline, 7, read_dim_line);
  read_records(in, r.extline, 7, read_dim_line);
  read_records(in, r.dimarc, 8, read_dim_arc);
  read_records(in, r.datum, 4, [](gco_in &i, gco_dim_datum &x) { get_datum(i, &x); });
}

// Moves what was read into the body that create_dimension made for it.
void fill_dimension(gco_dimension *d, dim_read &r) {
  const size_t n = static_cast<size_t>(r.nvals);
  // With no values the vectors may have null data, which memcpy must not be given even for a
  // length of 0.
  if (n > 0) {
    std::memcpy(d->value, r.value.data(), n * sizeof(double));
    std::memcpy(d->upper_tol_value, r.upper.data(), n * sizeof(double));
    std::memcpy(d->lower_tol_value, r.lower.data(), n * sizeof(double));
  }
  gco_text **lists[6] = {d->value_text, d->upper_tol_text, d->lower_tol_text,
                         d->prefix,     d->suffix,         d->text};
  // Swapping leaves each text with one owner: the body takes what was read, and whatever its slot
  // held goes back to r and is freed with it. If the body has no array for a list, its texts stay
  // with r.
  for (int k = 0; k < 6; ++k)
    for (size_t i = 0; lists[k] && i < r.texts.lists[k].size(); ++i)
      std::swap(lists[k][i], r.texts.lists[k][i]);
  // The body holds arrays of pointers to records that already exist, so the contents are copied
  // into them. The indexes fit because create_dimension was given these same vector sizes.
  for (size_t i = 0; i < r.dimline.size(); ++i) *d->dimline[i] = r.dimline[i];
  for (size_t i = 0; i < r.extline.size(); ++i) *d->extline[i] = r.extline[i];
  for (size_t i = 0; i < r.dimarc.size(); ++i) *d->dimarc[i] = r.dimarc[i];
  for (size_t i = 0; i < r.datum.size(); ++i) *d->datum[i] = r.datum[i];
}

} // namespace

// Builds the body only after the whole input has been read. Unlike get_dimension2, it leaves *body
// untouched on failure, so the caller gets no partial record to free.
int get_dimension(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  // The leading number is read to move past it; its value does not change how the body is read.
  in.i();
  dim_read r;
  read_dimension(reader, in, r);
  if (!in.ok()) return in.rc;
  const gco_dim_appearance &a = r.a;
  gco_dimension *d = create_dimension(
      2700, r.value_factor, r.nvals, static_cast<int>(r.dimline.size()),
      static_cast<int>(r.extline.size()), static_cast<int>(r.dimarc.size()),
      static_cast<int>(r.datum.size()), r.dim_type, r.sub_type, a.standard, a.value_show,
      a.prefix_show, a.suffix_show, a.text_show, a.linear_precision, a.toler_precision,
      a.angular_precision, a.decimal_separator, a.tolerance_show, a.tolerance_type, a.dual_mode,
      a.first_mode, a.second_mode, a.arrow_type, a.arrows_in, a.arrow_diam, a.arrow_length,
      r.picture_number, r.dim_angle, r.proj_angle, r.associative);
  if (!d) return -1;
  fill_dimension(d, r);
  *body = d;
  return 0;
}

void put_dimension_line(gco_file_writer *writer, const gco_dim_line *l, int *status) {
  gco_out out{writer, status};
  for (char c : {l->visible, l->start_arrow, l->end_arrow}) out.c(c);
  for (double v : {l->start.x, l->start.y, l->end.x, l->end.y}) out.d(v);
}

void put_dimension_arc(gco_file_writer *writer, const gco_dim_arc *a, int *status) {
  gco_out out{writer, status};
  for (char c : {a->visible, a->start_arrow, a->end_arrow}) out.c(c);
  for (double v : {a->origin.x, a->origin.y, a->radius, a->start_angle, a->end_angle}) out.d(v);
}

namespace {

void put_dim_appearance(gco_out &out, const gco_dim_appearance &a) {
  out.i(a.standard);
  for (char c : {a.value_show, a.prefix_show, a.suffix_show, a.text_show}) out.c(c);
  out.i(a.linear_precision);
  out.i(a.toler_precision);
  for (char c : {a.angular_precision, a.decimal_separator, a.tolerance_show}) out.c(c);
  out.text(a.tolerance_type);
  out.c(a.dual_mode);
  out.text(a.first_mode);
  out.text(a.second_mode);
  out.i(a.arrow_type);
  out.c(a.arrows_in);
  out.d(a.arrow_diam);
  out.d(a.arrow_length);
}

// Writes exactly n flags and no count, since the reader works out n from nvals. A null list
// therefore becomes n zeros: leaving it out would make the reader take the next fields for flags.
void put_text_slots(gco_file_writer *writer, gco_text *const *list, int n, int *status) {
  gco_out out{writer, status};
  for (int i = 0; out.ok() && i < n; ++i) {
    const gco_text *t = list ? list[i] : nullptr;
    out.i(t ? 1 : 0);
    if (t) put_text_record(writer, t, status);
  }
}

} // namespace

void put_dimension(gco_file_writer *writer, const void *body, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(body)) return;
  const auto *d = static_cast<const gco_dimension *>(body);
  // The appearance has no presence flag in this body, so a dimension without one cannot be
  // written.
  if (!out.need(d->appearance)) return;
  out.i(1);
  out.i(d->dim_type);
  out.i(d->sub_type);
  put_dim_appearance(out, *d->appearance);
  out.i(d->picture_number);
  // One missing array brings the count to 0, and with it the number of text slots below, so that
  // the values and the texts stay in step.
  const int nvals =
      d->nvals > 0 && d->value && d->upper_tol_value && d->lower_tol_value ? d->nvals : 0;
  out.i(nvals);
  out.d(d->value_factor);
  for (const double *values : {d->value, d->upper_tol_value, d->lower_tol_value})
    out.doubles(values, nvals);
  const int slots = GCO_DIM_SLOTS_PER_VALUE * nvals;
  for (gco_text *const *list :
       {d->value_text, d->upper_tol_text, d->lower_tol_text, d->prefix, d->suffix})
    put_text_slots(writer, list, slots, status);
  // The free texts do not depend on nvals; their flags are written even for a dimension without
  // values.
  put_text_slots(writer, d->text, GCO_DIM_FREE_TEXTS, status);
  out.d(d->dim_angle);
  out.d(d->proj_angle);
  out.c(d->associative);
  // Dimension lines and extension lines share one layout and so one writer.
  auto line = [writer, status](const gco_dim_line *l) { put_dimension_line(writer, l, status); };
  put_list(out, d->dimline, d->ndimline, line);
  put_list(out, d->extline, d->nextline, line);
  put_list(out, d->dimarc, d->ndimarc,
           [writer, status](const gco_dim_arc *a) { put_dimension_arc(writer, a, status); });
  put_list(out, d->datum, d->ndatum,
           [writer, status](const gco_dim_datum *x) { put_dimension_datum(writer, x, status); });
}

// ---- the cross-hatch body -------------------------------------------------------------------

int get_xhatch(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  // The test stands before create_xhatch, so a body that cannot even be started leaves *body
  // unset. Later failures return with the partial hatch already in the caller's hands.
  if (!in.ok()) return in.rc;
  gco_xhatch *x = create_xhatch(0);
  if (!x) return -1;
  *body = x;
  x->type = in.i();
  x->hatch_type = in.i();
  read_ints(in, &x->nbnds, &x->nbnd_graphics);
  // The hatch uses the same graphic records as the annotation, so a change to their layout changes
  // both bodies.
  read_list(in, list_count(in, 8, 1), &x->graphics, &x->ngraphics, zeroed<gco_dim2_graphics>,
            [reader](gco_dim2_graphics *g) { return get_dimension2_graphics(reader, g); });
  read_ints(in, &x->nents, &x->ent_list);
  x->angle = in.d();
  x->offset = in.d();
  x->tolerance = in.d();
  // A hatch line is just four doubles, so it is reckoned at 32 bytes: 3 lines need 96.
  read_list(in, list_count(in, 4, 8), &x->lines, &x->nlines, zeroed<gco_xhatch_line>,
            [&in](gco_xhatch_line *l) {
              for (double *v : {&l->start.x, &l->start.y, &l->end.x, &l->end.y}) *v = in.d();
              return in.rc;
            });
  return in.rc;
}

void put_xhatch(gco_file_writer *writer, const void *body, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(body)) return;
  const auto *x = static_cast<const gco_xhatch *>(body);
  // get_xhatch skips this leading number without looking at it, but it must be there to keep the
  // fields in place.
  out.i(1);
  out.i(x->type);
  out.i(x->hatch_type);
  put_ints(out, x->nbnd_graphics, x->nbnds);
  put_list(out, x->graphics, x->ngraphics, [writer, status](const gco_dim2_graphics *g) {
    put_dimension2_graphics(writer, g, status);
  });
  put_ints(out, x->ent_list, x->nents);
  for (double v : {x->angle, x->offset, x->tolerance}) out.d(v);
  put_list(out, x->lines, x->nlines, [&out](const gco_xhatch_line *l) {
    for (double v : {l->start.x, l->start.y, l->end.x, l->end.y}) out.d(v);
  });
}
