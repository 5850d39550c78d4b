// Primitive solids in the entity file: the psol body (form, sub-type, the
// sub-type's record) and every record and sub-record, read and written by
// walking the field tables of primitives.cpp.
#include "file_internal.h"
#include "primitive_fields.h"
#include "rk_shell.h"

#include <cstdio>
#include <cstring>

namespace {

// Moves primitive solids between the entity file and memory, with the field tables deciding what
// comes next in the stream. get_psol reads form and sub-type, makes the body, then hands its
// record to read_record, which walks the descriptor through read_field and recurses for nested
// records. put_psol mirrors that through write_record and write_field, so the two switches must
// agree kind by kind. Failures are held in the gco_in or gco_out passed along, and the loops stop
// on it. A form below 8 selects the older layout on reading; writing produces form 8 only.
constexpr int PSOL_FORM = 8;
// This sub-type bypasses the field tables: its record is a gco_plane with its own reader and
// writer.
constexpr int SUB_PLANE = 10;

// Declared ahead because read_field and read_record call each other for nested records.
int read_record(const prim_desc &d, gco_file_reader *reader, void **out, int form);

// A new array of n values of the element kind read from the file; the
// strings' array is zeroed first, so a failure part-way leaves it freeable.
void *read_array(gco_in &in, prim_elem e, int n) {
  if (e == prim_elem::i) return in.array<int>(n);
  if (e == prim_elem::d) return in.array<double>(n);
  // The count comes from the file, so it is checked against the reader before it sizes an
  // allocation.
  if (!in.fits(n, 1, 4)) return nullptr;
  auto *texts = static_cast<char **>(std::calloc(static_cast<size_t>(n), sizeof(char *)));
  if (!texts) in.fail();
  // A failed text ends the loop but the array is still returned, so it lands in the scratch record
  // and is released along with it.
  for (int k = 0; texts && in.ok() && k < n; ++k) texts[k] = in.text();
  return texts;
}

// The older layouts' stand-ins for a missing expression.
void old_pair(const prim_field &f, void *temp, const prim_field *previous) {
  // The file held only the number, so its text is made from it: 2.5 gives "2.5". The longest
  // "%.16g" result, such as a negative number with a three-digit exponent, takes 23 characters and
  // the terminator, which fits in 32.
  if (f.old == prim_old::value_only) {
    char text[32];
    std::snprintf(text, sizeof text, "%.16g", field_of<double>(temp, f.at));
    field_of<char *>(temp, f.expr) = strdup(text);
  } else if (previous) {
    // Value and expression are both taken from the nearest earlier pair. Without an earlier pair
    // the field keeps the zero and null that calloc gave it.
    field_of<double>(temp, f.at) = field_of<double>(temp, previous->at);
    const char *expr = field_of<char *>(temp, previous->expr);
    // Each pair gets its own copy of the text; sharing the pointer would leave two fields of one
    // record owning the same string.
    field_of<char *>(temp, f.expr) = expr ? strdup(expr) : nullptr;
  }
}

// Stores one field at its byte offset in temp, so the table's kind and offset must match the
// record's real member. Nothing is returned: the outcome stays in the gco_in. The old_layout flag
// changes pair fields only.
void read_field(gco_in &in, const prim_field &f, void *temp, bool old_layout,
                const prim_field *previous) {
  switch (f.kind) {
    case prim_kind::int_value:
      field_of<int>(temp, f.at) = in.i();
      return;
    case prim_kind::double_value:
      field_of<double>(temp, f.at) = in.d();
      return;
    case prim_kind::doubles:
    case prim_kind::unit:
      // Reads f.n consecutive doubles starting at f.at. A unit vector is taken exactly as stored;
      // nothing is normalised here.
      in.doubles(&field_of<double>(temp, f.at), f.n);
      return;
    case prim_kind::pair:
      // In the older layout this pair is absent from the file, so nothing may be read for it;
      // reading would swallow the next field's value.
      if (old_layout && f.old == prim_old::previous_pair) return old_pair(f, temp, previous);
      field_of<double>(temp, f.at) = in.d();
      if (old_layout && f.old == prim_old::value_only) {
        // The text is derived only from a number that was really read; after a failure the
        // expression stays null.
        if (in.ok()) old_pair(f, temp, previous);
        return;
      }
      field_of<char *>(temp, f.expr) = in.text();
      return;
    case prim_kind::int_pair:
      field_of<int>(temp, f.at) = in.i();
      field_of<char *>(temp, f.expr) = in.text();
      return;
    case prim_kind::strings:
      // The f.n pointers lie side by side in the record, so with 8-byte pointers the texts go to
      // f.at, f.at + 8, f.at + 16 and so on.
      for (int k = 0; k < f.n; ++k) field_of<char *>(temp, f.at + k * sizeof(char *)) = in.text();
      return;
    case prim_kind::sub:
      if (in.ok()) {
        // Nested records are read in the current layout even when the outer record has an older
        // form. The nested call works with its own gco_in, so its failure has to be carried back
        // into this one.
        if (int rc = read_record(*f.sub, in.r, &field_of<void *>(temp, f.at), PSOL_FORM))
          in.fail(rc);
      }
      return;
    case prim_kind::list: {
      int n = 0;
      // Such a list has no count of its own in the file: the feature info at offset 0 supplies it.
      // That info must therefore come before the list in the table, and a null info means no
      // values.
      if (f.count_from_info) {
        const auto *info = field_of<gco_feature_info *>(temp, 0);
        n = info ? info->list2_count : 0;
      } else {
        n = field_of<int>(temp, f.at) = in.i();
      }
      // The arrays follow one another whole, not interleaved: with n = 3 and f.n = 2, three values
      // of the first array come before three of the second. A count of zero or less leaves the
      // pointers null and is no error.
      for (int k = 0; in.ok() && n > 0 && k < f.n; ++k)
        field_of<void *>(temp, f.arrays[k]) = read_array(in, f.elem[k], n);
      return;
    }
    case prim_kind::subs: {
      // For this kind f.at locates the count and f.expr the array of record pointers, not an
      // expression text.
      const int n = field_of<int>(temp, f.at) = in.i();
      if (n <= 0 || !in.fits(n, 1, 4)) return;
      void **items = static_cast<void **>(std::calloc(static_cast<size_t>(n), sizeof(void *)));
      // Attached to the scratch record before any item is read, so a failure part-way still leaves
      // the items reachable for freeing. Those not reached are null.
      field_of<void **>(temp, f.expr) = items;
      if (!items) return in.fail();
      for (int k = 0; in.ok() && k < n; ++k)
        if (int rc = read_record(*f.sub, in.r, &items[k], PSOL_FORM)) in.fail(rc);
      return;
    }
  }
}

// Reads every value into a scratch record, builds the record from it only
// when all were read, and frees the scratch record either way.
int read_record(const prim_desc &d, gco_file_reader *reader, void **out, int form) {
  *out = nullptr;
  // Zeroed, so that fields not reached before a failure are null or 0 when prim_free walks the
  // record.
  void *temp = std::calloc(1, d.size);
  gco_in in(reader);
  if (!temp) in.fail();
  const prim_field *previous = nullptr;
  for (int k = 0; temp && in.ok() && k < d.nfields; ++k) {
    read_field(in, d.fields[k], temp, form < PSOL_FORM, previous);
    // Remembers the latest pair even if it was itself filled from an earlier one. If A holds 10
    // and B and C both repeat the previous pair, B copies A, C copies B, and all hold 10.
    if (d.fields[k].kind == prim_kind::pair) previous = &d.fields[k];
  }
  if (in.ok()) *out = prim_create(d, 2600, temp);
  prim_free(d, &temp);
  // The result depends on the built record alone, so a read failure and a failed prim_create both
  // end in -1 with *out null.
  if (*out) return 0;
  // Runs at every level of nesting: a failing inner record logs its message first, then each
  // enclosing record that has one logs its own.
  if (d.message) log_error("%s", d.message);
  return -1;
}

// Declared ahead because write_field and write_record call each other for nested records.
void write_record(const prim_desc &d, gco_out &out, const void *record);

// The counterpart of read_field for the current layout. Changing the order or number of values in
// one case here means changing the same case there, or files written will not read back.
void write_field(gco_out &out, const prim_field &f, const void *record) {
  switch (f.kind) {
    case prim_kind::int_value:
      return out.i(field_of<int>(record, f.at));
    case prim_kind::double_value:
      return out.d(field_of<double>(record, f.at));
    case prim_kind::doubles:
    case prim_kind::unit:
      return out.doubles(&field_of<double>(record, f.at), f.n);
    case prim_kind::pair:
      out.d(field_of<double>(record, f.at));
      return out.text(field_of<char *>(record, f.expr));
    case prim_kind::int_pair:
      out.i(field_of<int>(record, f.at));
      return out.text(field_of<char *>(record, f.expr));
    case prim_kind::strings:
      for (int k = 0; k < f.n; ++k) out.text(field_of<char *>(record, f.at + k * sizeof(char *)));
      return;
    case prim_kind::sub:
      // A null nested record is not skipped: it stops at the need check in write_record.
      return write_record(*f.sub, out, field_of<void *>(record, f.at));
    case prim_kind::list: {
      int n = 0;
      if (f.count_from_info) {
        // The info can be dereferenced here because write_record has already refused a record
        // whose leading feature info is null. No count is written, as the reader takes it from the
        // info too.
        n = field_of<gco_feature_info *>(record, 0)->list2_count;
      } else {
        n = field_of<int>(record, f.at);
        out.i(n);
      }
      // With a count of zero or less nothing follows it, which is what the reader expects.
      for (int k = 0; n > 0 && k < f.n; ++k) {
        const void *array = field_of<void *>(record, f.arrays[k]);
        if (!out.need(array)) return;
        // Only one of these three steps acts on an array, according to its element kind.
        if (f.elem[k] == prim_elem::i) out.ints(static_cast<const int *>(array), n);
        if (f.elem[k] == prim_elem::d) out.doubles(static_cast<const double *>(array), n);
        for (int j = 0; f.elem[k] == prim_elem::s && j < n; ++j)
          out.text(static_cast<char *const *>(array)[j]);
      }
      return;
    }
    case prim_kind::subs: {
      const int n = field_of<int>(record, f.at);
      out.i(n);
      void *const *items = field_of<void **>(record, f.expr);
      if (n > 0 && !out.need(items)) return;
      // No check of out is needed in the loop: write_record returns at once after a failure, so
      // the remaining items write nothing.
      for (int k = 0; n > 0 && k < n; ++k) write_record(*f.sub, out, items[k]);
      return;
    }
  }
}

// A record whose first field is a feature info needs one to be written.
void write_record(const prim_desc &d, gco_out &out, const void *record) {
  if (!out.ok() || !out.need(record)) return;
  // Compares the descriptor's address, so only a first field that refers to prim_feature_info
  // itself counts. Reading fields[0] also means every table needs at least one field.
  if (d.fields[0].sub == &prim_feature_info && !out.need(field_of<void *>(record, 0))) return;
  for (int k = 0; out.ok() && k < d.nfields; ++k) write_field(out, d.fields[k], record);
}

// Gives the writer a status of its own, starting at 0, and returns it; gco_out keeps a pointer to
// it, so it must outlive the walk.
int write_with(const prim_desc &d, gco_file_writer *writer, const void *record) {
  int status = 0;
  gco_out out{writer, &status};
  write_record(d, out, record);
  return status;
}

} // namespace

// ---- the named readers and writers ---------------------------------------------------------

namespace {

// A record of the current layout into the reader's typed record.
template <class T>
int read_as(const prim_desc &d, gco_file_reader *reader, T **record) {
  // The cast removes type checking: d must be the descriptor of exactly T, and nothing here
  // catches a mismatch.
  return read_record(d, reader, reinterpret_cast<void **>(record), PSOL_FORM);
}

} // namespace

// This and the following named pairs each bind one record type to one descriptor, used for both
// reading and writing. A reader returns 0 with the new record, or -1 with *record null.
int get_feature_info(gco_file_reader *reader, gco_feature_info **record) {
  return read_as(prim_feature_info, reader, record);
}
int put_feature_info(gco_file_writer *writer, const gco_feature_info *record) {
  return write_with(prim_feature_info, writer, record);
}
int get_cont_def(gco_file_reader *reader, gco_cont_def **record) {
  return read_as(prim_cont_def, reader, record);
}
int put_cont_def(gco_file_writer *writer, const gco_cont_def *record) {
  return write_with(prim_cont_def, writer, record);
}
int get_cont_sol(gco_file_reader *reader, gco_cont_sol **record) {
  return read_as(prim_cont_sol, reader, record);
}
int put_cont_sol(gco_file_writer *writer, const gco_cont_sol *record) {
  return write_with(prim_cont_sol, writer, record);
}
int get_cont_dom(gco_file_reader *reader, gco_cont_dom **record) {
  return read_as(prim_cont_dom, reader, record);
}
int put_cont_dom(gco_file_writer *writer, const gco_cont_dom *record) {
  return write_with(prim_cont_dom, writer, record);
}
int get_fillet_edge(gco_file_reader *reader, gco_fillet_edge **record) {
  return read_as(prim_fillet_edge, reader, record);
}
int put_fillet_edge(gco_file_writer *writer, const gco_fillet_edge *record) {
  return write_with(prim_fillet_edge, writer, record);
}
int get_fillet_point(gco_file_reader *reader, gco_fillet_point **record) {
  return read_as(prim_fillet_point, reader, record);
}
int put_fillet_point(gco_file_writer *writer, const gco_fillet_point *record) {
  return write_with(prim_fillet_point, writer, record);
}
int get_prot(gco_file_reader *reader, gco_prot **record) {
  return read_as(prim_prot, reader, record);
}
int put_prot(gco_file_writer *writer, const gco_prot *record) {
  return write_with(prim_prot, writer, record);
}
int get_ppipd(gco_file_reader *reader, gco_ppipd **record) {
  return read_as(prim_ppipd, reader, record);
}
int put_ppipd(gco_file_writer *writer, const gco_ppipd *record) {
  return write_with(prim_ppipd, writer, record);
}
int get_prswp(gco_file_reader *reader, gco_prswp **record) {
  return read_as(prim_prswp, reader, record);
}
int put_prswp(gco_file_writer *writer, const gco_prswp *record) {
  return write_with(prim_prswp, writer, record);
}
int get_ppipe(gco_file_reader *reader, gco_ppipe **record) {
  return read_as(prim_ppipe, reader, record);
}
int put_ppipe(gco_file_writer *writer, const gco_ppipe *record) {
  return write_with(prim_ppipe, writer, record);
}
int get_plswp(gco_file_reader *reader, gco_plswp **record) {
  return read_as(prim_plswp, reader, record);
}
int put_plswp(gco_file_writer *writer, const gco_plswp *record) {
  return write_with(prim_plswp, writer, record);
}
int get_prmd(gco_file_reader *reader, gco_prmd **record) {
  return read_as(prim_prmd, reader, record);
}
int put_prmd(gco_file_writer *writer, const gco_prmd *record) {
  return write_with(prim_prmd, writer, record);
}
int get_pclos(gco_file_reader *reader, gco_pclos **record) {
  return read_as(prim_pclos, reader, record);
}
int put_pclos(gco_file_writer *writer, const gco_pclos *record) {
  return write_with(prim_pclos, writer, record);
}
int get_pproj(gco_file_reader *reader, gco_pproj **record) {
  return read_as(prim_pproj, reader, record);
}
int put_pproj(gco_file_writer *writer, const gco_pproj *record) {
  return write_with(prim_pproj, writer, record);
}
int get_pslot(gco_file_reader *reader, gco_pslot **record) {
  return read_as(prim_pslot, reader, record);
}
int put_pslot(gco_file_writer *writer, const gco_pslot *record) {
  return write_with(prim_pslot, writer, record);
}
int get_pgrve(gco_file_reader *reader, gco_pgrve **record) {
  return read_as(prim_pgrve, reader, record);
}
int put_pgrve(gco_file_writer *writer, const gco_pgrve *record) {
  return write_with(prim_pgrve, writer, record);
}
int get_ppock(gco_file_reader *reader, gco_ppock **record) {
  return read_as(prim_ppock, reader, record);
}
int put_ppock(gco_file_writer *writer, const gco_ppock *record) {
  return write_with(prim_ppock, writer, record);
}
int get_pboss(gco_file_reader *reader, gco_pboss **record) {
  return read_as(prim_pboss, reader, record);
}
int put_pboss(gco_file_writer *writer, const gco_pboss *record) {
  return write_with(prim_pboss, writer, record);
}
int get_ppad(gco_file_reader *reader, gco_ppad **record) {
  return read_as(prim_ppad, reader, record);
}
int put_ppad(gco_file_writer *writer, const gco_ppad *record) {
  return write_with(prim_ppad, writer, record);
}
int get_puser(gco_file_reader *reader, gco_puser **record) {
  return read_as(prim_puser, reader, record);
}
int put_puser(gco_file_writer *writer, const gco_puser *record) {
  return write_with(prim_puser, writer, record);
}
int get_pfill(gco_file_reader *reader, gco_pfill **record) {
  return read_as(prim_pfill, reader, record);
}
int put_pfill(gco_file_writer *writer, const gco_pfill *record) {
  return write_with(prim_pfill, writer, record);
}
int get_pdrft(gco_file_reader *reader, gco_pdrft **record) {
  return read_as(prim_pdrft, reader, record);
}
int put_pdrft(gco_file_writer *writer, const gco_pdrft *record) {
  return write_with(prim_pdrft, writer, record);
}
int get_pchmf(gco_file_reader *reader, gco_pchmf **record) {
  return read_as(prim_pchmf, reader, record);
}
int put_pchmf(gco_file_writer *writer, const gco_pchmf *record) {
  return write_with(prim_pchmf, writer, record);
}
int get_pshll(gco_file_reader *reader, gco_pshll **record) {
  return read_as(prim_pshll, reader, record);
}
int put_pshll(gco_file_writer *writer, const gco_pshll *record) {
  return write_with(prim_pshll, writer, record);
}
int get_pswgd(gco_file_reader *reader, gco_pswgd **record) {
  return read_as(prim_pswgd, reader, record);
}
int put_pswgd(gco_file_writer *writer, const gco_pswgd *record) {
  return write_with(prim_pswgd, writer, record);
}
int get_pinst(gco_file_reader *reader, gco_pinst **record) {
  return read_as(prim_pinst, reader, record);
}
int put_pinst(gco_file_writer *writer, const gco_pinst *record) {
  return write_with(prim_pinst, writer, record);
}
int get_ptransf(gco_file_reader *reader, gco_ptransf **record) {
  return read_as(prim_ptransf, reader, record);
}
int put_ptransf(gco_file_writer *writer, const gco_ptransf *record) {
  return write_with(prim_ptransf, writer, record);
}
int get_pvfll(gco_file_reader *reader, gco_pvfll **record) {
  return read_as(prim_pvfll, reader, record);
}
int put_pvfll(gco_file_writer *writer, const gco_pvfll *record) {
  return write_with(prim_pvfll, writer, record);
}
int get_pthck(gco_file_reader *reader, gco_pthck **record) {
  return read_as(prim_pthck, reader, record);
}
int put_pthck(gco_file_writer *writer, const gco_pthck *record) {
  return write_with(prim_pthck, writer, record);
}

// Takes the form from the caller, as the phole reader does, so a value below 8 reads the older
// layout.
int get_pofst(gco_file_reader *reader, gco_pofst **record, int form) {
  return read_record(prim_pofst, reader, reinterpret_cast<void **>(record), form);
}
// A record read from an older form is written in the current one, its filled-in expressions
// included.
int put_pofst(gco_file_writer *writer, const gco_pofst *record) {
  return write_with(prim_pofst, writer, record);
}
int get_phole(gco_file_reader *reader, gco_phole **record, int form) {
  return read_record(prim_phole, reader, reinterpret_cast<void **>(record), form);
}
int put_phole(gco_file_writer *writer, const gco_phole *record) {
  return write_with(prim_phole, writer, record);
}

// The plane of sub-type 10: thirteen doubles without a form, built whatever
// was read (the values not read are 0), so its frame is the one the plane's
// constructor keeps.
int get_psol_plane(gco_file_reader *reader, gco_plane **plane) {
  gco_in in(reader);
  double v[13] = {};
  // The order is the four plane coefficients, then origin, u vector and v vector at v + 4, v + 7
  // and v + 10, matching put_psol_plane.
  in.doubles(v, 13);
  *plane = create_plane(2500, v[0], v[1], v[2], v[3], v + 4, v + 7, v + 10);
  if (!*plane) return gco_fail_with("Error in creation of plane object\n");
  // A plane can exist although the read failed, so callers must go by this code and not by the
  // pointer.
  return in.rc;
}

int put_psol_plane(gco_file_writer *writer, const gco_plane *plane) {
  int status = 0;
  gco_out out{writer, &status};
  if (!out.need(plane)) return status;
  // Gathers the coefficients so they go out in one call as the first 4 of the 13 values; the three
  // vectors supply the other 9.
  const double abcd[4] = {plane->a, plane->b, plane->c, plane->d};
  out.doubles(abcd, 4);
  out.doubles(plane->org, 3);
  out.doubles(plane->uvec, 3);
  out.doubles(plane->vvec, 3);
  return status;
}

// ---- the body ------------------------------------------------------------------------------

int get_psol(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  // Both integers are read before the single check below; if either fails, no body is made and
  // *body is left untouched.
  const int form = in.i();
  const int sub_type = in.i();
  if (!in.ok()) return in.rc;
  gco_psol *p = create_psol(2600, sub_type);
  *body = p;
  if (!p) return -1;
  // The body has already been handed to the caller, so an unknown sub-type returns -1 with *body
  // set and without a record.
  if (sub_type < 1 || sub_type > GCO_PSOL_MAX_SUB_TYPE) {
    log_error("Error unrecognised primitive type %d\n", sub_type);
    return -1;
  }
  // These two sub-types hold a single integer in the body itself and have no record.
  if (sub_type == 14 || sub_type == 15) {
    p->value = in.i();
    return in.rc;
  }
  if (sub_type == SUB_PLANE)
    return get_psol_plane(reader, reinterpret_cast<gco_plane **>(&p->record));
  const prim_desc *d = prim_desc_of(sub_type);
  // The one place where the form from the file matters: 7 selects the older pair rules for this
  // record, 8 the current ones.
  return read_record(*d, reader, &p->record, form);
}

// Reports through the caller's status instead of a return value, which lets it sit directly in the
// table of body writers. A null body writes nothing and leaves the status as it was.
void put_psol(gco_file_writer *writer, const void *body, int *status) {
  const auto *p = static_cast<const gco_psol *>(body);
  gco_out out{writer, status};
  if (!out.ok() || !p) return;
  out.i(PSOL_FORM);
  out.i(p->sub_type);
  // Also protects the plane branch, which assigns *status outright: without this return, an
  // earlier failure could be overwritten by the plane's own result.
  if (!out.ok()) return;
  if (p->sub_type == 14 || p->sub_type == 15) return out.i(p->value);
  if (p->sub_type == SUB_PLANE) {
    *status = put_psol_plane(writer, static_cast<const gco_plane *>(p->record));
    return;
  }
  if (const prim_desc *d = prim_desc_of(p->sub_type)) write_record(*d, out, p->record);
}
