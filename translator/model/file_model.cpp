// Text, model, view, parametric and material bodies in the entity file, and
// the CAD-source step of the first design entity.
#include "file_internal.h"
#include "model_internal.h"
#include "rk_shell.h"

#include <cctype>
#include <memory>
#include <vector>

namespace {

// A mask of the bit count read as its words: each int carries two bytes, the
// first in bits 8 to 15. Null for no words (or after a failure).
unsigned char *get_mask(gco_in &in, int bits) {
  // A zero word count returns null without failing the stream, so a null result alone doesn't mean
  // an error; callers test in.ok() after their last field.
  const long bytes = gco_mask_word_bytes(bits);
  // Each word fills two bytes, so bytes / 2 ints must still stand in the file. The check comes
  // before malloc so that a bit count from a damaged file cannot size the allocation.
  if (bytes == 0 || !in.fits(bytes / 2, 1, 4)) return nullptr;
  auto *mask = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(bytes)));
  if (!mask) {
    in.fail();
    return nullptr;
  }
  for (long w = 0; in.ok() && w < bytes / 2; ++w) {
    const int word = in.i();
    // A word of 0x1234 gives the bytes 0x12 and 0x34, in that order; put_mask joins them back the
    // same way.
    mask[2 * w] = static_cast<unsigned char>(word >> 8);
    mask[2 * w + 1] = static_cast<unsigned char>(word);
  }
  if (in.ok()) return mask;
  std::free(mask);
  return nullptr;
}

// Writes the words that get_mask reads. A null mask writes nothing, so the caller must have
// written a count that makes the reader expect no words, or the following fields shift.
void put_mask(gco_out &out, const unsigned char *mask, int bits) {
  const long bytes = mask ? gco_mask_word_bytes(bits) : 0;
  for (long w = 0; w < bytes / 2; ++w) out.us((unsigned{mask[2 * w]} << 8) | mask[2 * w + 1]);
}

// A count of 16-bit records: 0 to 32767, else the body fails.
bool short_count(gco_in &in, int n) {
  // The bound is what lets get_cst and get_material_parameter narrow their counts to short without
  // changing the value.
  if (in.ok() && (n < 0 || n > GCO_LIST_MAX)) in.fail(GCO_READ_TOO_LONG);
  return in.ok();
}

} // namespace

// ---- texts --------------------------------------------------------------------------------

int get_text_record(gco_file_reader *reader, gco_text **text) {
  // The line arrays are collected in a local vector and move into the record only when nothing can
  // fail any more. Until then this function owns them and must free them on each way out.
  gco_in in(reader);
  const int nlines = in.i();
  if (!in.ok() || !in.fits(nlines, 1, 4)) return in.rc;
  // The null pointers matter: release may run when only some lines have been read, and freeing
  // null does nothing.
  std::vector<gco_text_string> lines(nlines, gco_text_string{0, nullptr});
  auto release = [&lines] {
    for (gco_text_string &line : lines) std::free(line.gco_chars);
  };
  for (gco_text_string &line : lines) {
    line.nchars = in.i();
    // array() returns null for a negative length without failing, so that case is failed here. A
    // length of 0 is valid and leaves gco_chars null.
    if (in.ok() && line.nchars < 0) in.fail();
    line.gco_chars = in.array<int>(line.nchars);
  }
  // These arrays are not initialised and stay partly unset after a failed read, so they may be
  // used only under the in.ok() test before create_text.
  double origin[3], values[7], orient[9];
  in.doubles(origin, 3);
  int letters[4];
  // The order is the one put_text_params writes: justification, vjustification, proportional,
  // mirror.
  for (int &c : letters) c = in.c();
  in.doubles(values, 7);
  in.doubles(orient, 9);
  const int font_id = in.i();
  gco_owned<char> font(in.text());
  gco_text *t = nullptr;
  if (in.ok())
    t = create_text(500, nlines, origin[0], origin[1], origin[2], letters[0], letters[1],
                    letters[2], letters[3], values[0], values[1], values[2], values[3], values[4],
                    values[5], values[6], font_id, font.get());
  if (t && nlines > 0) t->string = gco_calloc<gco_text_string>(nlines, "get_text_record");
  // The arrays are not in t yet, so release frees the lines and free_text frees the record, with
  // no array freed twice. An allocation failure leaves in.rc at 0 and is therefore turned into -1.
  if (!t || (nlines > 0 && !t->string)) {
    release();
    if (t) free_text(&t);
    return in.rc ? in.rc : -1;
  }
  // The struct copy hands each gco_chars pointer to the record. From here on release must not be
  // called, since the record would be left with freed arrays.
  for (int i = 0; i < nlines; ++i) t->string[i] = lines[i];
  // create_text is not given the orientation, so the nine values are copied in afterwards.
  std::memcpy(t->orient, orient, sizeof t->orient);
  *text = t;
  return 0;
}

// Reads the leading int, which is dropped, and then the record through a second stream over the
// same reader.
int get_text_entity(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  // get_text_record starts a new gco_in whose rc is 0, so a failure of the leading int has to be
  // returned here or it would be lost.
  if (!in.ok()) return in.rc;
  const int rc = get_text_record(reader, reinterpret_cast<gco_text **>(body));
  return rc ? gco_fail_with("Error in creation of text object\n", rc) : 0;
}

// The sequence is part of the layout: four characters, then seven doubles in the order in which
// get_text_record passes them to create_text. The shared status makes this a no-op after an
// earlier failure.
void put_text_params(gco_file_writer *writer, const gco_text_params &p, int *status) {
  gco_out out{writer, status};
  for (char c : {p.justification, p.vjustification, p.proportional, p.mirror}) out.c(c);
  const double values[7] = {p.height,       p.thickness,         p.slant, p.width, p.base_angle,
                            p.line_spacing, p.inter_char_spacing};
  out.doubles(values, 7);
}

void put_text_record(gco_file_writer *writer, const gco_text *t, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(t)) return;
  // The count written must equal the number of lines that follow. A missing string array or a
  // negative count therefore becomes 0, and the same holds for the characters of each line below.
  const int nlines = t->string && t->nlines > 0 ? t->nlines : 0;
  out.i(nlines);
  for (int i = 0; i < nlines; ++i) {
    const gco_text_string &line = t->string[i];
    const int n = line.gco_chars && line.nchars > 0 ? line.nchars : 0;
    out.i(n);
    // Each character is written as a full int, as get_text_record reads it with array<int>.
    out.ints(line.gco_chars, n);
  }
  const double origin[3] = {t->origin.x, t->origin.y, t->origin.z};
  out.doubles(origin, 3);
  put_text_params(writer, t->params, status);
  out.doubles(&t->orient[0][0], 9);
  out.i(t->font_id);
  out.text(t->font_name);
}

void put_text(gco_file_writer *writer, const gco_text *t, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(t)) return;
  // The leading int that get_text_entity reads and drops; put_text_record alone writes a record
  // without it.
  out.i(1);
  put_text_record(writer, t, status);
}

// ---- designs, drawings, views, axis systems ------------------------------------------------

int get_design(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  gco_owned<char> name(in.text());
  // Declarators in one declaration are evaluated from left to right, so the reads follow the file
  // order. Moving these calls into the argument list of create_design would lose that, as the
  // order of arguments is unspecified.
  const int kind = in.c(), created = in.i(), modified = in.i();
  const double factor = in.d();
  // Read failures and a failed create_design are returned without a printed message here, unlike
  // in get_drawing.
  if (!in.ok()) return in.rc;
  *body = create_design(900, name.get(), kind, created, modified, factor);
  return *body ? 0 : -1;
}

void put_design(gco_file_writer *writer, const gco_design *d, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(d)) return;
  out.i(1);
  out.text(d->name);
  out.c(d->kind);
  out.i(d->creation_date);
  out.i(d->last_modification_date);
  out.d(d->factor);
}

// Reads all fields in file order and tests the stream once at the end: after a failure the later
// reads do nothing and return 0 or null. The arrays are temporaries that are freed on return, on
// success too.
int get_drawing(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of drawing object\n";
  gco_in in(reader);
  in.i();
  gco_owned<char> name(in.text());
  const int number = in.i();
  const double units = in.d();
  double extents[4];
  in.doubles(extents, 4);
  const double scale = in.d();
  const int view_count = in.i();
  // A count of 0 or less reads no ids and gives null, and the count itself goes on to
  // create_drawing as it was read.
  gco_owned<int> view_ids(in.array<int>(view_count));
  const int layer_bits = in.i();
  gco_owned<unsigned char> layer(layer_bits > 0 ? get_mask(in, layer_bits) : nullptr);
  const int entity_bits = in.i();
  gco_owned<unsigned char> entity(entity_bits > 0 ? get_mask(in, entity_bits) : nullptr);
  const int created = in.i(), modified = in.i();
  if (!in.ok()) return gco_fail_with(message, in.rc);
  *body = create_drawing(1000, name.get(), number, units, extents[0], extents[1], extents[2],
                         extents[3], scale, view_count, view_ids.get(), layer_bits, layer.get(),
                         entity_bits, entity.get(), created, modified);
  return *body ? 0 : gco_fail_with(message);
}

void put_drawing(gco_file_writer *writer, const gco_drawing *d, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(d)) return;
  // The trace follows the calls, not their success: after a failed write the remaining lines are
  // still printed although nothing more is written.
  auto debug = [](const char *line) {
    if (gco_write_debug_level != 0) log_debug("%s", line);
  };
  debug("DEBUG in put_drawing\n");
  out.i(1);
  debug("DEBUG version\n");
  if (gco_write_debug_level != 0) log_debug("DEBUG name is %s\n", d->name ? d->name : "");
  out.text(d->name);
  debug("DEBUG name\n");
  out.i(d->number);
  debug("DEBUG number\n");
  out.d(d->units);
  debug("DEBUG units\n");
  out.doubles(d->extents, 4);
  debug("DEBUG extents\n");
  out.d(d->scale);
  debug("DEBUG scale\n");
  // A positive count without ids is written as 0, because the reader would otherwise take the next
  // fields for ids. A count below 0 is kept: 3 with null ids gives 0, while -1 stays -1 and
  // carries no ids.
  const int views = d->view_ids ? d->view_count : (d->view_count > 0 ? 0 : d->view_count);
  out.i(views);
  debug("DEBUG view_count\n");
  if (views > 0) out.ints(d->view_ids, views);
  debug("DEBUG view_ids\n");
  out.i(d->layer_mask ? d->layer_mask_count : 0);
  debug("DEBUG layer_mask_count\n");
  // The same test as in get_drawing, which reads words only for a positive count.
  if (d->layer_mask && d->layer_mask_count > 0) {
    put_mask(out, d->layer_mask, d->layer_mask_count);
    debug("DEBUG layer_mask\n");
  }
  out.i(d->entity_mask ? d->entity_mask_count : 0);
  debug("DEBUG entity_mask_count\n");
  if (d->entity_mask && d->entity_mask_count > 0) {
    put_mask(out, d->entity_mask, d->entity_mask_count);
    debug("DEBUG entity_mask\n");
  }
  out.i(d->creation_date);
  debug("DEBUG creation_date\n");
  out.i(d->last_modification_date);
  debug("DEBUG last_modification_date\n");
}

// The leading int selects the layout: below 2 the body ends after the entity mask, 2 adds one int
// and three doubles, and 3 or more adds the extension and tail as well.
int get_view(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of view object\n";
  gco_in in(reader);
  const int form = in.i();
  gco_owned<char> name(in.text());
  // The zeros set here and for second and extension_values are what create_view gets for the
  // blocks that a lower form does not hold.
  int header[2], second_int = 0, ints[11] = {}, tail[3] = {};
  in.ints(header, 2);
  double values[10], orient[9], second[3] = {0, 0, 0}, extension_values[2] = {0, 0};
  in.doubles(values, 10);
  in.doubles(orient, 9);
  const int layer_bits = in.i();
  // The layer mask goes to get_mask for any nonzero count, the entity mask only for a positive
  // one; put_view makes the same distinction.
  gco_owned<unsigned char> layer(layer_bits != 0 ? get_mask(in, layer_bits) : nullptr);
  const int entity_bits = in.i();
  gco_owned<unsigned char> entity(entity_bits > 0 ? get_mask(in, entity_bits) : nullptr);
  if (form >= 2) {
    second_int = in.i();
    in.doubles(second, 3);
  }
  // The extension alternates: four ints, a double, four ints, a double, three ints. The three tail
  // ints follow it, so the calls cannot be grouped by type.
  if (form >= 3) {
    in.ints(ints, 4);
    extension_values[0] = in.d();
    in.ints(ints + 4, 4);
    extension_values[1] = in.d();
    in.ints(ints + 8, 3);
    in.ints(tail, 3);
  }
  if (!in.ok()) return gco_fail_with(message, in.rc);
  // Forms 1, 2 and 3 give 1600, 1601 and 1602; a form above 3, such as 5, is treated as 3.
  const int create_form = form < 2 ? 1600 : form == 2 ? 1601 : 1602;
  *body = create_view(create_form, name.get(), header[0], header[1], values[0], values[1],
                      values[2], values[3], values[4], values[5], values[6], values[7], values[8],
                      values[9], orient, layer_bits, layer.get(), entity_bits, entity.get(),
                      second_int, second[0], second[1], second[2], ints[0], ints[1], ints[2],
                      ints[3], extension_values[0], ints[4], ints[5], ints[6], ints[7],
                      extension_values[1], ints[8], ints[9], ints[10], tail[0], tail[1], tail[2]);
  return *body ? 0 : gco_fail_with(message);
}

void put_view(gco_file_writer *writer, const gco_view *v, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(v)) return;
  // The body is written in form 3, so the blocks that get_view reads from form 2 and form 3 must
  // both follow, even when the view has no extension.
  out.i(3);
  out.text(v->name);
  out.ints(v->header_ints, 2);
  out.doubles(v->values, 10);
  out.doubles(&v->orient[0][0], 9);
  out.i(v->layer_mask ? v->layer_mask_count : 0);
  // No test is needed here: put_mask writes nothing for a null mask, which matches the count of 0
  // written just before.
  put_mask(out, v->layer_mask, v->layer_mask_count);
  // A count of 0 or less carries no words and is written as it stands.
  out.i(v->entity_mask || v->entity_mask_count <= 0 ? v->entity_mask_count : 0);
  if (v->entity_mask_count > 0) put_mask(out, v->entity_mask, v->entity_mask_count);
  out.i(v->second_int);
  out.doubles(v->second_values, 3);
  // A view without an extension still has to fill its place in the body, so it is written with -1
  // for the ints and 0 for the doubles.
  const gco_view_extension e =
      v->extension ? *v->extension
                   : gco_view_extension{{-1, -1, -1, -1}, 0, {-1, -1, -1, -1}, 0, {-1, -1, -1}};
  out.ints(e.first_ints, 4);
  out.d(e.first_value);
  out.ints(e.second_ints, 4);
  out.d(e.second_value);
  out.ints(e.third_ints, 3);
  out.ints(v->tail_ints, 3);
}

int get_espace(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of espace object\n";
  gco_in in(reader);
  in.i();
  gco_owned<char> name(in.text());
  double origin[3], factors[3], axes[9];
  in.doubles(origin, 3);
  in.doubles(factors, 3);
  in.doubles(axes, 9);
  if (!in.ok()) return gco_fail_with(message, in.rc);
  *body = create_espace(1800, name.get(), origin[0], origin[1], origin[2], factors[0], factors[1],
                        factors[2], axes);
  return *body ? 0 : gco_fail_with(message);
}

void put_espace(gco_file_writer *writer, const gco_espace *e, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(e)) return;
  // get_espace drops this int, so unlike the form of a view it does not change how the rest is
  // read.
  out.i(3);
  out.text(e->name);
  out.doubles(e->origin, 3);
  out.doubles(e->factors, 3);
  out.doubles(&e->axes[0][0], 9);
}

// ---- parametric bodies --------------------------------------------------------------------

int get_cst(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of cst object\n";
  gco_in in(reader);
  in.i();
  const int count = in.i(), tag = in.i();
  // An item takes at least five values: three coordinates, item_kind and code. The extra points
  // and the value depend on the code, so this is a lower bound that is checked before the items
  // are allocated.
  if (!short_count(in, count) || !in.fits(count, 5, 4)) return gco_fail_with(message, in.rc);
  auto *cst = static_cast<gco_cst *>(std::calloc(1, sizeof(gco_cst)));
  if (!cst) {
    print_gco_error(GCO_ERR_NO_MEMORY, "get_cst");
    return gco_fail_with(message);
  }
  cst->type = GCO_CST;
  cst->tag = static_cast<short>(tag);
  cst->items = gco_calloc<gco_cst_item>(count, "get_cst");
  // The count stays 0 without an items array, so a later walk over the record does not touch a
  // null pointer.
  cst->count = static_cast<short>(cst->items ? count : 0);
  bool failed = count > 0 && !cst->items;
  for (int i = 0; !failed && in.ok() && i < count; ++i) {
    gco_cst_item &item = cst->items[i];
    in.doubles(item.point, 3);
    item.item_kind = static_cast<short>(in.i());
    item.code = static_cast<short>(in.i());
    const int extra = gco_cst_extra_points(item.code);
    // After a failed read item.code is 0, which says nothing about the file; the in.ok() test
    // keeps it from causing an allocation.
    if (in.ok() && extra > 0) {
      item.extra_points = gco_calloc<double>(3L * extra, "get_cst");
      // An allocation failure is kept in its own flag because the stream itself is still good and
      // in.ok() would not show it.
      failed = !item.extra_points;
      if (!failed) in.doubles(item.extra_points, 3L * extra);
    }
    if (!failed && in.ok() && gco_cst_has_value(item.code)) {
      item.value = gco_calloc<double>(1, "get_cst");
      failed = !item.value;
      if (!failed) *item.value = in.d();
    }
  }
  if (failed || !in.ok()) {
    free_cst(&cst);
    return gco_fail_with(message, in.rc);
  }
  *body = cst;
  return 0;
}

void put_cst(gco_file_writer *writer, const gco_cst *cst, int *status) {
  gco_out out{writer, status};
  // A null cst writes nothing and leaves the status as it is, whereas the writers that use need()
  // fail on a null record.
  if (!out.ok() || !cst) return;
  const int count = cst->items && cst->count > 0 ? cst->count : 0;
  out.i(1);
  out.i(count);
  out.i(cst->tag);
  for (int i = 0; i < count; ++i) {
    const gco_cst_item &item = cst->items[i];
    out.doubles(item.point, 3);
    out.i(item.item_kind);
    out.i(item.code);
    // The reader decides from the code alone whether extra points and a value follow. Absent ones
    // are therefore written as zeros rather than left out.
    const int extra = gco_cst_extra_points(item.code);
    if (extra > 0) {
      // Six zeros stand for two points, so a code with more than two extra points would need a
      // larger array here.
      const double none[6] = {0, 0, 0, 0, 0, 0};
      out.doubles(item.extra_points ? item.extra_points : none, 3L * extra);
    }
    if (gco_cst_has_value(item.code)) out.d(item.value ? *item.value : 0.0);
  }
}

int get_constraint_geometry(gco_file_reader *reader, gco_constraint_geometry **geometry) {
  gco_in in(reader);
  int ids[4];
  in.ints(ids, 4);
  double point[3];
  in.doubles(point, 3);
  const double value = in.d();
  // The output pointer is set only when all values were read; the arrays above may be partly unset
  // otherwise.
  if (in.ok())
    *geometry = create_constraint_geometry(3500, ids[0], ids[1], ids[2], ids[3], point, value);
  if (in.ok() && *geometry) return 0;
  return gco_fail_with("Error in creation of constraint geometry object\n", in.rc);
}

void put_constraint_geometry(gco_file_writer *writer, const gco_constraint_geometry *g,
                             int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(g)) return;
  const int ids[4] = {g->entity_id, g->first_code, g->second_code, g->has_point};
  out.ints(ids, 4);
  out.doubles(g->point, 3);
  out.d(g->value);
}

int get_constraint(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of constraint object\n";
  gco_in in(reader);
  in.i();
  const int kind = in.i(), count = in.i();
  // Each record has eight values: four ints, three coordinates and one double. A count of 0 or
  // less skips the check and gives a constraint without records.
  if (!in.ok() || (count > 0 && !in.fits(count, 8, 4))) return gco_fail_with(message, in.rc);
  std::vector<gco_constraint_geometry *> records(count > 0 ? count : 0, nullptr);
  int rc = 0;
  // Each record is read through its own stream, so its failure does not reach in.rc and is carried
  // in rc, which also ends the loop.
  for (size_t i = 0; !rc && i < records.size(); ++i)
    rc = get_constraint_geometry(reader, &records[i]);
  if (!rc) *body = create_gco_constraint(3500, kind, count > 0 ? count : 0, records.data());
  // The records remain temporaries of this function and are freed whether or not the constraint
  // was made, in contrast to get_material, whose parameters pass to the material. Slots that were
  // not reached are still null.
  for (gco_constraint_geometry *&g : records) free_constraint_geometry(&g);
  return !rc && *body ? 0 : gco_fail_with(message, rc);
}

void put_constraint(gco_file_writer *writer, const gco_constraint *c, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(c)) return;
  const int count = c->geometry && c->count > 0 ? c->count : 0;
  out.i(8);
  out.i(c->kind);
  // A count below 0 is written as it stands; the loop then writes no record, and get_constraint
  // reads none for it.
  out.i(c->geometry ? c->count : 0);
  for (int i = 0; i < count; ++i) put_constraint_geometry(writer, c->geometry[i], status);
}

// The nine doubles are the origin, the x axis and the y axis in put_sketch's order. Four counts
// follow, each directly before its ids.
int get_sketch(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of sketch object\n";
  gco_in in(reader);
  in.i();
  double plane[9];
  in.doubles(plane, 9);
  const int n1 = in.i();
  gco_owned<int> ids1(in.array<int>(n1));
  const int n2 = in.i();
  gco_owned<int> ids2(in.array<int>(n2));
  const int np = in.i();
  gco_owned<int> pairs(in.array<int>(np));
  // One count serves two arrays: with np = 2 the file holds two pair ids and then two partner ids,
  // not alternating values.
  gco_owned<int> partners(in.array<int>(np));
  const int nc = in.i();
  gco_owned<int> constraints(in.array<int>(nc));
  if (!in.ok()) return gco_fail_with(message, in.rc);
  *body = create_sketch(3400, plane, n1, ids1.get(), n2, ids2.get(), np, pairs.get(),
                        partners.get(), nc, constraints.get());
  return *body ? 0 : gco_fail_with(message);
}

void put_sketch(gco_file_writer *writer, const gco_sketch *s, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(s)) return;
  out.i(8);
  out.doubles(s->origin, 3);
  out.doubles(s->x_axis, 3);
  out.doubles(s->y_axis, 3);
  // Writes a count and its ids so that they agree: 4 with null ids is written as 0, and a count
  // below 0 is kept, since the reader takes no ids for it.
  auto list = [&out](int n, const int *ids) {
    out.i(ids ? n : (n > 0 ? 0 : n));
    if (ids && n > 0) out.ints(ids, n);
  };
  list(s->first_count, s->first_ids);
  list(s->second_count, s->second_ids);
  // Both arrays must exist for a positive count, because get_sketch reads np values for each of
  // them.
  const int np =
      s->pair_ids && s->partner_ids ? s->pair_count : (s->pair_count > 0 ? 0 : s->pair_count);
  out.i(np);
  if (np > 0) {
    out.ints(s->pair_ids, np);
    out.ints(s->partner_ids, np);
  }
  list(s->constraint_count, s->constraint_ids);
}

int get_expression(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of expression object\n";
  gco_in in(reader);
  in.i();
  const int kind = in.i();
  gco_owned<char> text(in.text());
  double values[3];
  in.doubles(values, 3);
  // values may be partly unset after a failure, so this test has to come before create_expression.
  if (!in.ok()) return gco_fail_with(message, in.rc);
  *body = create_expression(3600, kind, text.get(), values);
  return *body ? 0 : gco_fail_with(message);
}

void put_expression(gco_file_writer *writer, const gco_expression *e, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(e)) return;
  out.i(8);
  out.i(e->kind);
  out.text(e->text);
  out.doubles(e->values, 3);
}

// ---- 3-D views and materials ----------------------------------------------------------------

int get_view_3d(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  const int form = in.i();
  gco_owned<char> name(in.text());
  // Holds the origin, x axis and y axis one after the other, passed on below as points, points + 3
  // and points + 6.
  double points[9], pair[2];
  in.doubles(points, 9);
  const int mode = in.i();
  const double mode_value = in.d();
  const int pair_flag = in.i();
  in.doubles(pair, 2);
  const int single_flag = in.i();
  const double single_value = in.d();
  // A body of a form below 4 has no window and gets this default. put_view_3d writes form 4 and
  // the window with it.
  double window[4] = {-1000, 1000, -1000, 1000};
  if (form >= 4) in.doubles(window, 4);
  if (!in.ok()) return in.rc;
  *body = create_view_3d(3403, name.get(), points, points + 3, points + 6, mode, mode_value,
                         pair_flag, pair[0], pair[1], single_flag, single_value, window[0],
                         window[1], window[2], window[3]);
  return *body ? 0 : gco_fail_with("Error in creation of view_3d object\n");
}

void put_view_3d(gco_file_writer *writer, const gco_view_3d *v, int *status) {
  gco_out out{writer, status};
  if (!out.ok()) return;
  out.i(4);
  // A null view is not a failure here: the body consists of the 4 and this -1.
  if (!v) return out.i(-1);
  out.text(v->name);
  out.doubles(v->origin, 3);
  out.doubles(v->x_axis, 3);
  out.doubles(v->y_axis, 3);
  out.i(v->mode);
  out.d(v->mode_value);
  out.i(v->pair_flag);
  out.doubles(v->pair_values, 2);
  out.i(v->single_flag);
  out.d(v->single_value);
  out.doubles(v->window, 4);
}

namespace {

// The format selects which member of v is set, so the value is meaningful only together with its
// parameter's format. A float travels as a double and a short as an int, matching
// put_material_parameter; a string belongs to the item afterwards.
int get_material_value(gco_in &in, char format, attribute_value *v) {
  switch (format) {
    case 'c':
      v->c = static_cast<char>(in.c());
      break;
    case 'd':
      v->d = in.d();
      break;
    case 'f':
      v->f = static_cast<float>(in.d());
      break;
    case 'i':
      v->i = in.i();
      break;
    case 's':
      v->s = static_cast<short>(in.i());
      break;
    case 't':
      v->t = in.text();
      break;
    default: // no values in the file
      break;
  }
  return in.rc;
}

} // namespace

int get_material_parameter(gco_file_reader *reader, gco_material_parameter **parameter) {
  gco_in in(reader);
  gco_material_parameter *p = create_material_parameter(0);
  if (!p) return gco_fail_with("Error in creation of material_parameter object\n");
  p->unknown = static_cast<char>(in.c());
  p->type = in.i();
  char *ctype = in.text();
  // After a failed read ctype is null and the record keeps the one it was created with.
  if (ctype) {
    std::free(p->ctype);
    p->ctype = ctype;
  }
  p->format = static_cast<char>(in.c());
  const int n = in.i();
  // The width of 1 is the lowest bound that holds for a character value. For n = 0 no array is
  // made, and a bad count fails the stream and so skips the loop below.
  if (short_count(in, n) && in.fits(n, 1, 1) && n > 0) {
    p->item = gco_calloc<attribute_value>(n, "get_material_parameter");
    if (!p->item) {
      free_material_parameter(&p);
      return gco_fail_with("Error in creation of material_parameter object\n");
    }
    // Set only once the array exists, so that numitems does not count items that are not there.
    p->numitems = static_cast<short>(n);
  }
  for (int i = 0; in.ok() && i < p->numitems; ++i) get_material_value(in, p->format, &p->item[i]);
  *parameter = p;
  // The record is handed over even when a read failed, so the caller has to free it in that case
  // too; parameter_list does this in its destructor.
  return in.rc;
}

void put_material_parameter(gco_file_writer *writer, const gco_material_parameter *p, int *status) {
  gco_out out{writer, status};
  if (!out.ok()) return;
  if (!p) return out.i(-1);
  out.c(p->unknown);
  out.i(p->type);
  out.text(p->ctype);
  out.c(p->format);
  // Without an item array the count is written as 0, as no values can follow.
  const int n = p->item ? p->numitems : 0;
  out.i(n);
  for (int i = 0; i < n; ++i) {
    const attribute_value &v = p->item[i];
    switch (p->format) {
      case 'c':
        out.c(v.c);
        break;
      case 'd':
        out.d(v.d);
        break;
      case 'f':
        // Widened to double, as get_material_value reads format 'f' with in.d() and narrows it
        // again.
        out.d(v.f);
        break;
      case 'i':
        out.i(v.i);
        break;
      case 's':
        out.i(v.s);
        break;
      case 't':
        out.text(v.t);
        break;
      default:
        break;
    }
  }
}

namespace {

// The parameters of one list, read into records that the list owns until
// the material takes them over.
struct parameter_list {
  std::vector<gco_material_parameter *> items;
  ~parameter_list() {
    for (gco_material_parameter *&p : items) free_material_parameter(&p);
  }
  int read(gco_file_reader *reader, int n) {
    if (n <= 0) return 0;
    // A parameter has at least five fields: unknown, type, ctype, format and the item count.
    // Counting one byte for each gives the least room that n parameters need.
    if (!gco_reader_fits(reader, n, 5, 1)) return GCO_READ_TOO_LONG;
    // Sized and filled with null first, so the destructor has a defined pointer in each slot when
    // reading stops halfway.
    items.assign(n, nullptr);
    for (gco_material_parameter *&p : items)
      if (int rc = get_material_parameter(reader, &p)) return rc;
    return 0;
  }
};

} // namespace

int get_material(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  gco_owned<char> name(in.text());
  gco_owned<char> family(in.text());
  const int type = in.i(), nanalysis = in.i();
  parameter_list analysis, render;
  // The list reads through its own streams, so its result is stored in in.rc to stop the later
  // fields. The in.ok() test keeps an earlier failure from being overwritten.
  if (in.ok()) in.rc = analysis.read(reader, nanalysis);
  const int nrender = in.i();
  if (in.ok()) in.rc = render.read(reader, nrender);
  // On this return the destructors of analysis and render free whatever was read, including a
  // partly read parameter.
  if (!in.ok()) return in.rc;
  gco_material *m = create_material(3502, name.get(), family.get(), type, nanalysis,
                                    analysis.items.data(), nrender, render.items.data());
  // The material owns the parameters now (and frees them when it fails).
  analysis.items.clear();
  // clear() drops the pointers without freeing the records. Without it the list destructors would
  // free parameters that the material holds.
  render.items.clear();
  *body = m;
  return m ? 0 : gco_fail_with("Error in creation of material object\n");
}

void put_material(gco_file_writer *writer, const gco_material *m, int *status) {
  gco_out out{writer, status};
  if (!out.ok()) return;
  out.i(4);
  if (!m) return out.i(-1);
  out.text(m->name);
  out.text(m->family);
  out.i(m->type);
  // A missing list is written as a count of 0, so the reader goes straight on to the next field.
  const int na = m->analysis ? m->num_analysis_parameters : 0;
  out.i(na);
  for (int i = 0; i < na; ++i) put_material_parameter(writer, m->analysis[i], status);
  const int nr = m->render ? m->num_render_parameters : 0;
  out.i(nr);
  for (int i = 0; i < nr; ++i) put_material_parameter(writer, m->render[i], status);
}

// ---- the CAD-source step --------------------------------------------------------------------

namespace {

// The code of a CAD-system character: '0'-'9' 0-9, 'a'-'z' 10-35, 'A'-'Z'
// 36-61; -1 for another character.
int code_of_character(char c) {
  // The ranges rely on letters being contiguous, as in ASCII: 'c' gives 12 and 'C' gives 38.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 36;
  return -1;
}

// The inverse of code_of_character for 0 to 61. A negative code falls back to the program's own
// character.
char character_of_code(int code) {
  if (code < 0) return program_code[6];
  if (code <= 9) return static_cast<char>('0' + code);
  if (code <= 35) return static_cast<char>('a' + code - 10);
  // 36 + 29 is 65, 'A' in ASCII, and 61 + 29 is 90, 'Z'. Codes above 61 have no letter and should
  // not be passed.
  return static_cast<char>(code + 29);
}

// Compares the whole name and its case, so a name that merely contains from is left alone. The
// result is cut to size.
void replace_exact(char *name, size_t size, const char *from, const char *to) {
  if (std::strcmp(name, from) == 0) std::snprintf(name, size, "%s", to);
}

} // namespace

// The buffer must hold at least GCO_CAD_NAME_SIZE bytes, as no size is passed in. The replacements
// run before the lowering because they match the names with their capitals.
void get_cad_source_name(char code, char *buffer) {
  buffer[0] = '\0';
  const size_t size = GCO_CAD_NAME_SIZE;
  get_cad_system_name(code, buffer, size);
  replace_exact(buffer, size, "DirectModel", "jt");
  replace_exact(buffer, size, "Parasolid", "ps");
  replace_exact(buffer, size, "QuixLens", "qxlens");
  // tolower is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char *c = buffer; *c; ++c)
    *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
}

// Settles the source code and, if the slot has an attribute list without a text attribute for the
// CAD source, adds one with the system's name. The code is updated even when no attribute is
// added.
int add_cad_source_attribute(gco_data *slot, int *source_code) {
  // 10 is the code of 'a'. It is replaced by the code of the program's own character, unless that
  // is neither a letter nor a digit.
  if (*source_code == 10) {
    const int code = code_of_character(program_code[6]);
    if (code >= 0) *source_code = code;
  }
  if (!slot->attributes) return 0;
  bool named = false;
  for (int i = 0; slot->attributes->items && i < slot->attributes->count; ++i) {
    const attribute &a = slot->attributes->items[i];
    // A stored code overrides both the caller's value and the replacement above; with several such
    // attributes the last one counts, so the loop must not stop early.
    if (a.value_type == 'i' && a.key == GCO_KEY_CAD_CODE && a.values && a.value_count > 0)
      *source_code = a.values[0].i;
    if (a.value_type == 't' && a.key == GCO_KEY_CAD_SOURCE) named = true;
  }
  if (named) return 0;
  char name[GCO_CAD_NAME_SIZE];
  get_cad_source_name(character_of_code(*source_code), name);
  // get_cad_source_name returns lower-case names, so these comparisons must be in lower case; "ug"
  // becomes "NX", while a name not listed stays as it is.
  replace_exact(name, sizeof name, "ug", "NX");
  replace_exact(name, sizeof name, "catia5", "CatiaV5");
  replace_exact(name, sizeof name, "catia6", "3D Experience");
  replace_exact(name, sizeof name, "tarv", "Zelo");
  attribute_list *source =
      create_attributes(1900, 1, GCO_KEY_CAD_SOURCE, 'k', "CAD_SOURCE", 't', 1, name);
  // A missing attribute is not treated as an error; the function returns 0 on each path.
  if (!source) return 0;
  modify_attributes(&slot->attributes, 'c', &source);
  free_attributes(&source);
  return 0;
}
