// The text body: lines of character codes with their placement and drawing
// parameters; create, deep copy, free and the dump.
#include "model_internal.h"
#include "rk_shell.h"

#include <cstdarg>
#include <initializer_list>

namespace {

// A null name is stored as an empty string. The terminator goes in at index n, which can equal
// GCO_FONT_NAME_MAX, so font_name needs one byte more than that limit.
void set_font_name(gco_text *t, const char *name) {
  // The file does not bound the name: it is cut to what the record holds.
  const size_t n = name ? strnlen(name, GCO_FONT_NAME_MAX) : 0;
  std::memcpy(t->font_name, name ? name : "", n);
  t->font_name[n] = '\0';
}

void identity(double m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

// The values of form 500, in their order.
void text_values(gco_text *t, va_list *args) {
  // Nothing checks the number or types of the arguments, so these reads must match the order of
  // the caller's list exactly. Adding a value means changing copy_text, which passes the same
  // list.
  t->nlines = va_arg(*args, int);
  t->origin.x = va_arg(*args, double);
  t->origin.y = va_arg(*args, double);
  t->origin.z = va_arg(*args, double);
  gco_text_params &p = t->params;
  // Chars passed through an ellipsis are promoted to int, so they must be read as int and narrowed
  // here.
  for (char *c : {&p.justification, &p.vjustification, &p.proportional, &p.mirror})
    *c = static_cast<char>(va_arg(*args, int));
  // These arguments must be passed as doubles: a caller writing 4 instead of 4.0 would pass an
  // int, and reading it as a double is undefined.
  for (double *d : {&p.height, &p.thickness, &p.slant, &p.width, &p.base_angle, &p.line_spacing,
                    &p.inter_char_spacing})
    *d = va_arg(*args, double);
  t->font_id = va_arg(*args, int);
  set_font_name(t, va_arg(*args, const char *));
  identity(t->orient);
}

} // namespace

// Null comes back only when the allocation fails. An unknown form is reported, yet the caller
// still gets a record with just its type set, the same as form 0 gives. Form 500 sets nlines but
// attaches no string array; the caller has to add the lines.
gco_text *create_text(int form, ...) {
  auto *t = gco_calloc<gco_text>(1, "create_text");
  if (!t) return nullptr;
  t->type = GCO_TEXT;
  if (form == -1) {
    t->params = gco_text_params{'l', 'b', 0, 'n', 4.0, 1.0, 0.0, 2.5, 0.0, 1.5, 0.0};
    identity(t->orient);
  } else if (form == 500) {
    va_list args;
    va_start(args, form);
    text_values(t, &args);
    va_end(args);
  } else if (form != 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_text");
  }
  return t;
}

gco_text *copy_text(gco_text **text) {
  if (!gco_present(GCO_TEXT, text, "copy_text")) return nullptr;
  const gco_text *s = *text;
  const gco_text_params &p = s->params;
  // The values are passed on only when check_null_structure returns nonzero; otherwise the copy
  // starts from the bare form 0 record. Lines and orientation are copied below in both cases.
  gco_text *t = check_null_structure(4, text) != 0
                    ? create_text(500, s->nlines, s->origin.x, s->origin.y, s->origin.z,
                                  p.justification, p.vjustification, p.proportional, p.mirror,
                                  p.height, p.thickness, p.slant, p.width, p.base_angle,
                                  p.line_spacing, p.inter_char_spacing, s->font_id, s->font_name)
                    : create_text(0);
  if (!gco_present(GCO_TEXT, &t, "copy_text")) return nullptr;
  // A missing line array or a negative count becomes zero lines, replacing the nlines that form
  // 500 took from the source, so the copy's count matches its own array.
  const int n = s->string && s->nlines > 0 ? s->nlines : 0;
  t->nlines = n;
  t->string = gco_calloc<gco_text_string>(n, "copy_text");
  // A null array is a failure only when lines were wanted.
  bool failed = n > 0 && !t->string;
  for (int i = 0; !failed && i < n; ++i) {
    t->string[i].gco_chars =
        gco_dup(s->string[i].gco_chars, s->string[i].nchars, "copy_text", &failed);
    // A line without characters gets a count of 0, so the count never promises codes that are not
    // there.
    t->string[i].nchars = t->string[i].gco_chars ? s->string[i].nchars : 0;
  }
  // Form 500 sets the identity and form 0 sets no orientation, so the matrix has to be copied
  // separately.
  std::memcpy(t->orient, s->orient, sizeof t->orient);
  // free_text also clears t, so the return below hands back null after a failure.
  if (failed) free_text(&t);
  return t;
}

// The line buffers go before the array that points to them, and nlines must not exceed that
// array's length. Clearing the caller's pointer makes a second call on it do nothing.
void free_text(gco_text **text) {
  if (!text || !*text) return;
  gco_text *t = *text;
  for (int i = 0; t->string && i < t->nlines; ++i) std::free(t->string[i].gco_chars);
  std::free(t->string);
  std::free(t);
  *text = nullptr;
}

int dump_text(const gco_text *t) {
  log_info("----------- GCO TEXT OBJECT STRUCTURE -----------\n");
  log_info("<int>\t rd->nlines = %d\n", t->nlines);
  for (int i = 0; t->string && i < t->nlines; ++i) {
    const gco_text_string &line = t->string[i];
    log_info("<int>         rd->string[%d].nchars = %d\n", i, line.nchars);
    for (int j = 0; line.gco_chars && j < line.nchars; ++j) {
      const int c = line.gco_chars[j];
      // Only printable ASCII is also shown as a character: code 65 prints as 65 'A', code 10 as
      // the number alone.
      if (c >= 32 && c <= 126)
        log_info("<int>         rd->string[%d].gco_chars[%d] = %d '%c'\n", i, j, c, c);
      else
        log_info("<int>         rd->string[%d].gco_chars[%d] = %d\n", i, j, c);
    }
  }
  log_info("<double> rd->origin.x = %f\n", t->origin.x);
  log_info("<double> rd->origin.y = %f\n", t->origin.y);
  log_info("<double> rd->origin.z = %f\n", t->origin.z);
  const gco_text_params &p = t->params;
  log_info("<char>\t rd->params.justification = '%c'\n", p.justification);
  log_info("<char>\t rd->params.vjustification = '%c'\n", p.vjustification);
  log_info("<char>\t rd->params.proportional = '%c'\n", p.proportional);
  log_info("<char>\t rd->params.mirror = '%c'\n", p.mirror);
  log_info("<double> rd->params.height = %f\n", p.height);
  log_info("<double> rd->params.thickness = %f\n", p.thickness);
  log_info("<double> rd->params.slant = %f\n", p.slant);
  log_info("<double> rd->params.width = %f\n", p.width);
  log_info("<double> rd->params.base_angle = %f\n", p.base_angle);
  log_info("<double> rd->params.line_spacing = %f\n", p.line_spacing);
  log_info("<double> rd->params.inter_char_spacing = %f\n", p.inter_char_spacing);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      log_info("<double> rd->orient[%d][%d] = %f\n", i, j, t->orient[i][j]);
  log_info("<int>\t rd->font_id = %d\n", t->font_id);
  log_info("<char*>\t rd->font_name= '%s'\n", t->font_name);
  log_info("---------------------- END ---------------------------\n");
  return 0;
}
