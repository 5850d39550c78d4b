// Primitive solids in the entity file: the psol body (form, sub-type, the
// sub-type's record) and every record and sub-record, read and written by
// walking the field tables of primitives.cpp.
#include "file_internal.h"
#include "primitive_fields.h"
#include "rk_shell.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int PSOL_FORM = 8;
constexpr int SUB_PLANE = 10;

int read_record(const prim_desc &d, gco_file_reader *reader, void **out, int form);

// A new array of n values of the element kind read from the file; the
// strings' array is zeroed first, so a failure part-way leaves it freeable.
void *read_array(gco_in &in, prim_elem e, int n) {
  if (e == prim_elem::i) return in.array<int>(n);
  if (e == prim_elem::d) return in.array<double>(n);
  if (!in.fits(n, 1, 4)) return nullptr;
  auto *texts = static_cast<char **>(std::calloc(static_cast<size_t>(n), sizeof(char *)));
  if (!texts) in.fail();
  for (int k = 0; texts && in.ok() && k < n; ++k) texts[k] = in.text();
  return texts;
}

// The older layouts' stand-ins for a missing expression.
void old_pair(const prim_field &f, void *temp, const prim_field *previous) {
  if (f.old == prim_old::value_only) {
    char text[32];
    std::snprintf(text, sizeof text, "%.16g", field_of<double>(temp, f.at));
    field_of<char *>(temp, f.expr) = strdup(text);
  } else if (previous) {
    field_of<double>(temp, f.at) = field_of<double>(temp, previous->at);
    const char *expr = field_of<char *>(temp, previous->expr);
    field_of<char *>(temp, f.expr) = expr ? strdup(expr) : nullptr;
  }
}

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
      in.doubles(&field_of<double>(temp, f.at), f.n);
      return;
    case prim_kind::pair:
      if (old_layout && f.old == prim_old::previous_pair) return old_pair(f, temp, previous);
      field_of<double>(temp, f.at) = in.d();
      if (old_layout && f.old == prim_old::value_only) {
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
      for (int k = 0; k < f.n; ++k) field_of<char *>(temp, f.at + k * sizeof(char *)) = in.text();
      return;
    case prim_kind::sub:
      if (in.ok()) {
        if (int rc = read_record(*f.sub, in.r, &field_of<void *>(temp, f.at), PSOL_FORM))
          in.fail(rc);
      }
      return;
    case prim_kind::list: {
      int n = 0;
      if (f.count_from_info) {
        const auto *info = field_of<gco_feature_info *>(temp, 0);
        n = info ? info->list2_count : 0;
      } else {
        n = field_of<int>(temp, f.at) = in.i();
      }
      for (int k = 0; in.ok() && n > 0 && k < f.n; ++k)
        field_of<void *>(temp, f.arrays[k]) = read_array(in, f.elem[k], n);
      return;
    }
    case prim_kind::subs: {
      const int n = field_of<int>(temp, f.at) = in.i();
      if (n <= 0 || !in.fits(n, 1, 4)) return;
      void **items = static_cast<void **>(std::calloc(static_cast<size_t>(n), sizeof(void *)));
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
  void *temp = std::calloc(1, d.size);
  gco_in in(reader);
  if (!temp) in.fail();
  const prim_field *previous = nullptr;
  for (int k = 0; temp && in.ok() && k < d.nfields; ++k) {
    read_field(in, d.fields[k], temp, form < PSOL_FORM, previous);
    if (d.fields[k].kind == prim_kind::pair) previous = &d.fields[k];
  }
  if (in.ok()) *out = prim_create(d, 2600, temp);
  prim_free(d, &temp);
  if (*out) return 0;
  if (d.message) log_error("%s", d.message);
  return -1;
}

void write_record(const prim_desc &d, gco_out &out, const void *record);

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
      return write_record(*f.sub, out, field_of<void *>(record, f.at));
    case prim_kind::list: {
      int n = 0;
      if (f.count_from_info) {
        n = field_of<gco_feature_info *>(record, 0)->list2_count;
      } else {
        n = field_of<int>(record, f.at);
        out.i(n);
      }
      for (int k = 0; n > 0 && k < f.n; ++k) {
        const void *array = field_of<void *>(record, f.arrays[k]);
        if (!out.need(array)) return;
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
      for (int k = 0; n > 0 && k < n; ++k) write_record(*f.sub, out, items[k]);
      return;
    }
  }
}

// A record whose first field is a feature info needs one to be written.
void write_record(const prim_desc &d, gco_out &out, const void *record) {
  if (!out.ok() || !out.need(record)) return;
  if (d.fields[0].sub == &prim_feature_info && !out.need(field_of<void *>(record, 0))) return;
  for (int k = 0; out.ok() && k < d.nfields; ++k) write_field(out, d.fields[k], record);
}

int write_with(const prim_desc &d, gco_file_writer *writer, const void *record) {
  int status = 0;
  gco_out out{writer, &status};
  write_record(d, out, record);
  return status;
}

} // namespace

// ---- the named readers and writers ---------------------------------------------------------

#define IO(T, name)                                                                        \
  int get_##name(gco_file_reader *reader, T **record) {                                    \
    return read_record(prim_##name, reader, reinterpret_cast<void **>(record), PSOL_FORM); \
  }                                                                                        \
  int put_##name(gco_file_writer *writer, const T *record) {                               \
    return write_with(prim_##name, writer, record);                                        \
  }

IO(gco_feature_info, feature_info)
IO(gco_cont_def, cont_def)
IO(gco_cont_sol, cont_sol)
IO(gco_cont_dom, cont_dom)
IO(gco_fillet_edge, fillet_edge)
IO(gco_fillet_point, fillet_point)
IO(gco_prot, prot)
IO(gco_ppipd, ppipd)
IO(gco_prswp, prswp)
IO(gco_ppipe, ppipe)
IO(gco_plswp, plswp)
IO(gco_prmd, prmd)
IO(gco_pclos, pclos)
IO(gco_pproj, pproj)
IO(gco_pslot, pslot)
IO(gco_pgrve, pgrve)
IO(gco_ppock, ppock)
IO(gco_pboss, pboss)
IO(gco_ppad, ppad)
IO(gco_puser, puser)
IO(gco_pfill, pfill)
IO(gco_pdrft, pdrft)
IO(gco_pchmf, pchmf)
IO(gco_pshll, pshll)
IO(gco_pswgd, pswgd)
IO(gco_pinst, pinst)
IO(gco_ptransf, ptransf)
IO(gco_pvfll, pvfll)
IO(gco_pthck, pthck)

#undef IO

int get_pofst(gco_file_reader *reader, gco_pofst **record, int form) {
  return read_record(prim_pofst, reader, reinterpret_cast<void **>(record), form);
}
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
  in.doubles(v, 13);
  *plane = create_plane(2500, v[0], v[1], v[2], v[3], v + 4, v + 7, v + 10);
  if (!*plane) return gco_fail_with("Error in creation of plane object\n");
  return in.rc;
}

int put_psol_plane(gco_file_writer *writer, const gco_plane *plane) {
  int status = 0;
  gco_out out{writer, &status};
  if (!out.need(plane)) return status;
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
  const int form = in.i();
  const int sub_type = in.i();
  if (!in.ok()) return in.rc;
  gco_psol *p = create_psol(2600, sub_type);
  *body = p;
  if (!p) return -1;
  if (sub_type < 1 || sub_type > GCO_PSOL_MAX_SUB_TYPE) {
    log_error("Error unrecognised primitive type %d\n", sub_type);
    return -1;
  }
  if (sub_type == 14 || sub_type == 15) {
    p->value = in.i();
    return in.rc;
  }
  if (sub_type == SUB_PLANE)
    return get_psol_plane(reader, reinterpret_cast<gco_plane **>(&p->record));
  const prim_desc *d = prim_desc_of(sub_type);
  return read_record(*d, reader, &p->record, form);
}

void put_psol(gco_file_writer *writer, const void *body, int *status) {
  const auto *p = static_cast<const gco_psol *>(body);
  gco_out out{writer, status};
  if (!out.ok() || !p) return;
  out.i(PSOL_FORM);
  out.i(p->sub_type);
  if (!out.ok()) return;
  if (p->sub_type == 14 || p->sub_type == 15) return out.i(p->value);
  if (p->sub_type == SUB_PLANE) {
    *status = put_psol_plane(writer, static_cast<const gco_plane *>(p->record));
    return;
  }
  if (const prim_desc *d = prim_desc_of(p->sub_type)) write_record(*d, out, p->record);
}
