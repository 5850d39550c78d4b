// The primitive records described field by field: one table per record
// drives its constructor, copy, free, reader and writer, so the 31 layouts
// cannot drift apart between memory and file.
#pragma once

#include "gco.h"

#include <cstddef>

enum class prim_kind : unsigned char {
  int_value,    // int
  double_value, // double
  doubles,      // n doubles (a triple, a placement, a matrix)
  unit,         // a triple made unit by the constructor
  pair,         // double, then its expression
  int_pair,     // int, then its expression
  strings,      // n strings held in an array of the record
  sub,          // an owned sub-record (its own table)
  list,         // a count, then up to three parallel arrays of that many
  subs,         // a count, then that many owned sub-records
};

enum class prim_elem : unsigned char { i, d, s };

// How a field stands in the older layouts (body form below 8).
enum class prim_old : unsigned char {
  same,
  value_only,    // a pair without its expression: "%.16g" of the value
  previous_pair, // absent: the pair before it is repeated
};

struct prim_desc;

struct prim_field {
  prim_kind kind;
  int n = 0;       // doubles, strings: how many; list: how many arrays
  size_t at = 0;   // the value, the count or the sub-record pointer
  size_t expr = 0; // pair: its expression; subs: the array
  prim_elem elem[3]{};
  size_t arrays[3]{}; // list: the arrays
  const prim_desc *sub = nullptr;
  prim_old old = prim_old::same;
  bool count_from_info = false; // list: the count is the feature info's list2_count
};

struct prim_desc {
  const char *create_name;
  const char *copy_name;
  size_t size;
  const prim_field *fields;
  int nfields;
  const char *message; // the reader's failure line; null for none
  void (*defaults)(void *record);
  // The field whose absence (a null pointer, or a count of 0) makes a
  // record empty for its copy; SIZE_MAX for a sub-record (no copy).
  size_t empty_at;
  bool empty_by_count;
};

// The field of a record at a byte offset.
template <class T>
T &field_of(void *record, size_t at) {
  return *reinterpret_cast<T *>(static_cast<char *>(record) + at);
}
template <class T>
const T &field_of(const void *record, size_t at) {
  return *reinterpret_cast<const T *>(static_cast<const char *>(record) + at);
}

// Form 0, -1, 2600 or another (see gco_primitive.h).
void *prim_create(const prim_desc &d, int form, const void *fields);
void *prim_copy(const prim_desc &d, void *const *record);
void prim_free(const prim_desc &d, void **record);

// The tables of gco_primitive.h's records.
extern const prim_desc prim_feature_info, prim_cont_def, prim_cont_sol, prim_cont_dom,
    prim_fillet_edge, prim_fillet_point, prim_prot, prim_ppipd, prim_prswp, prim_ppipe, prim_plswp,
    prim_prmd, prim_pclos, prim_pofst, prim_pproj, prim_phole, prim_pslot, prim_pgrve, prim_ppock,
    prim_pboss, prim_ppad, prim_puser, prim_pfill, prim_pdrft, prim_pchmf, prim_pshll, prim_pswgd,
    prim_pinst, prim_ptransf, prim_pvfll, prim_pthck;

// The table of a psol sub-type's record; null for 10, 14, 15 and codes
// outside the table.
const prim_desc *prim_desc_of(int sub_type);
