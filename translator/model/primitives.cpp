// Primitive solid records: the field tables of every record and sub-record,
// the constructor, copy and free that walk them, and the psol body that holds
// one record by sub-type.
#include "model_internal.h"
#include "primitive_fields.h"
#include "rk_shell.h"

#include <climits>
#include <cstdint>

namespace {

// ---- field builders -------------------------------------------------------------------------

constexpr prim_field f_int(size_t at) { return {prim_kind::int_value, 0, at}; }
constexpr prim_field f_double(size_t at) { return {prim_kind::double_value, 0, at}; }
constexpr prim_field f_doubles(size_t at, int n) { return {prim_kind::doubles, n, at}; }
// Always a triple: copy_field normalises exactly three doubles for this kind.
constexpr prim_field f_unit(size_t at) { return {prim_kind::unit, 3, at}; }
// The number and its expression string sit at separate offsets. The optional last argument tells
// how older layouts store the pair, and construction, copying and freeing ignore it.
constexpr prim_field f_pair(size_t at, size_t expr, prim_old old = prim_old::same) {
  prim_field f{prim_kind::pair, 0, at, expr};
  f.old = old;
  return f;
}
constexpr prim_field f_int_pair(size_t at, size_t expr) {
  return {prim_kind::int_pair, 0, at, expr};
}
constexpr prim_field f_strings(size_t at, int n) { return {prim_kind::strings, n, at}; }
constexpr prim_field f_sub(size_t at, const prim_desc *sub) {
  prim_field f{prim_kind::sub, 0, at};
  f.sub = sub;
  return f;
}
// Here at holds the offset of the count and expr that of the pointer array, which differs from
// their meaning in a pair.
constexpr prim_field f_subs(size_t count, size_t array, const prim_desc *sub) {
  prim_field f{prim_kind::subs, 0, count, array};
  f.sub = sub;
  return f;
}
// n is the number of parallel arrays, not their length. The length is read from the record at the
// count offset.
constexpr prim_field f_list(size_t count, prim_elem e0, size_t a0) {
  prim_field f{prim_kind::list, 1, count};
  f.elem[0] = e0;
  f.arrays[0] = a0;
  return f;
}
constexpr prim_field f_list2(size_t count, prim_elem e0, size_t a0, prim_elem e1, size_t a1) {
  prim_field f = f_list(count, e0, a0);
  f.n = 2;
  f.elem[1] = e1;
  f.arrays[1] = a1;
  return f;
}
// The element types are fixed: ints, then doubles, then strings, all three of the same length.
constexpr prim_field f_list3(size_t count, size_t a0, size_t a1, size_t a2) {
  prim_field f = f_list2(count, prim_elem::i, a0, prim_elem::d, a1);
  f.n = 3;
  f.elem[2] = prim_elem::s;
  f.arrays[2] = a2;
  return f;
}

#define AT(T, m) offsetof(T, m)
// Relies on the naming rule that the expression of member m is called m_expr. A pair whose members
// are named otherwise has to call f_pair itself.
#define PAIR(T, m) f_pair(AT(T, m), AT(T, m##_expr))
#define PARAM(T, n) PAIR(T, param##n)
// list_count looks for the feature info pointer at offset 0, so in a record whose list is sized by
// it, info must be the first member.
#define INFO(T) f_sub(AT(T, info), &prim_feature_info)
// Gives the array and its length as two initialisers. It needs a real array or a reference to one,
// since sizeof on a pointer would give a wrong count.
#define FIELDS(a) a, static_cast<int>(sizeof a / sizeof a[0])

// An offset that no record has. prim_copy must not be given a table that carries it, because
// is_empty would read the record at that offset.
constexpr size_t NO_COPY = SIZE_MAX;

} // namespace

// ---- the tables --------------------------------------------------------------------------------

namespace {

using fi = gco_feature_info;
// The order of entries is the order of copying, and freeing runs through them backwards. list2a
// and list2b share list2_count, which also sizes the lists of a gco_pthck.
constexpr prim_field feature_info_fields[] = {
    f_int(AT(fi, code)),
    f_list(AT(fi, list1_count), prim_elem::i, AT(fi, list1)),
    f_list2(AT(fi, list2_count), prim_elem::i, AT(fi, list2a), prim_elem::i, AT(fi, list2b)),
    f_doubles(AT(fi, origin), 9),
    f_list(AT(fi, list3_count), prim_elem::i, AT(fi, list3)),
    f_list(AT(fi, list4_count), prim_elem::i, AT(fi, list4)),
};

constexpr prim_field cont_dom_fields[] = {
    f_list3(AT(gco_cont_dom, curve_count), AT(gco_cont_dom, curves), AT(gco_cont_dom, curve_values),
            AT(gco_cont_dom, curve_texts))};
constexpr prim_field cont_sol_fields[] = {
    f_subs(AT(gco_cont_sol, dom_count), AT(gco_cont_sol, doms), &prim_cont_dom),
    f_int(AT(gco_cont_sol, code))};
// A contour nests three deep: the definition owns its sols, each sol owns its doms, and each dom
// holds three parallel lists. Each level has its own table, so copy and free go down through them
// by recursion.
constexpr prim_field cont_def_fields[] = {
    f_subs(AT(gco_cont_def, sol_count), AT(gco_cont_def, sols), &prim_cont_sol),
    f_doubles(AT(gco_cont_def, origin), 9)};

using fp = gco_fillet_point;
constexpr prim_field fillet_point_fields[] = {PARAM(fp, 1), f_double(AT(fp, value2)),
                                              f_int(AT(fp, code)), f_double(AT(fp, value3))};
using fe = gco_fillet_edge;
constexpr prim_field fillet_edge_fields[] = {
    f_int(AT(fe, code1)), f_int(AT(fe, code2)),
    f_int(AT(fe, code3)), PARAM(fe, 1),
    PARAM(fe, 2),         f_subs(AT(fe, point_count), AT(fe, points), &prim_fillet_point)};

constexpr prim_field prot_fields[] = {INFO(gco_prot),
                                      f_doubles(AT(gco_prot, point1), 3),
                                      f_doubles(AT(gco_prot, point2), 3),
                                      PARAM(gco_prot, 1),
                                      PARAM(gco_prot, 2),
                                      PARAM(gco_prot, 3)};
// origin and the three axes stand together in the record as in the file.
constexpr prim_field ppipd_fields[] = {
    INFO(gco_ppipd), f_doubles(AT(gco_ppipd, origin), 12), f_doubles(AT(gco_ppipd, lengths), 3),
    f_strings(AT(gco_ppipd, length_exprs), 3), PAIR(gco_ppipd, value)};
// The contour is an owned sub-record and must be present when the record is built from fields.
// axis_dir is made unit, so (0,0,2) is stored as (0,0,1) and a zero vector is refused.
constexpr prim_field prswp_fields[] = {INFO(gco_prswp),
                                       f_sub(AT(gco_prswp, contour), &prim_cont_def),
                                       f_doubles(AT(gco_prswp, axis_origin), 3),
                                       f_unit(AT(gco_prswp, axis_dir)),
                                       PAIR(gco_prswp, angle1),
                                       PAIR(gco_prswp, angle2),
                                       PAIR(gco_prswp, length1),
                                       PAIR(gco_prswp, length2)};
constexpr prim_field ppipe_fields[] = {
    INFO(gco_ppipe), f_list(AT(gco_ppipe, curve_count), prim_elem::i, AT(gco_ppipe, curves)),
    PAIR(gco_ppipe, radius), PAIR(gco_ppipe, inner_radius), f_double(AT(gco_ppipe, tolerance))};
// The 18 doubles starting at limit_plane1 are copied in one run, so the members they cover must
// stay together and in order.
constexpr prim_field plswp_fields[] = {INFO(gco_plswp),
                                       f_sub(AT(gco_plswp, contour), &prim_cont_def),
                                       f_unit(AT(gco_plswp, direction)),
                                       f_int(AT(gco_plswp, limit_mode)),
                                       PAIR(gco_plswp, length1),
                                       PAIR(gco_plswp, length2),
                                       f_doubles(AT(gco_plswp, limit_plane1), 18),
                                       PAIR(gco_plswp, length3),
                                       PAIR(gco_plswp, length4),
                                       PAIR(gco_plswp, param5),
                                       f_int(AT(gco_plswp, code))};
constexpr prim_field prmd_fields[] = {
    INFO(gco_prmd), f_list(AT(gco_prmd, curve_count), prim_elem::i, AT(gco_prmd, curves)),
    f_doubles(AT(gco_prmd, origin), 12)};
constexpr prim_field pclos_fields[] = {INFO(gco_pclos), f_int(AT(gco_pclos, code))};
constexpr prim_field pofst_fields[] = {
    INFO(gco_pofst), f_int(AT(gco_pofst, code)),
    f_pair(AT(gco_pofst, offset1), AT(gco_pofst, offset1_expr), prim_old::value_only),
    f_pair(AT(gco_pofst, offset2), AT(gco_pofst, offset2_expr), prim_old::value_only)};
// One run of twelve doubles starts at direction. Adding or moving a member inside that run would
// shift what is copied.
constexpr prim_field pproj_fields[] = {INFO(gco_pproj), f_int(AT(gco_pproj, code)),
                                       f_doubles(AT(gco_pproj, direction), 12)};
using ph = gco_phole;
// param5 is absent from the older layouts, where the pair before it, param4, stands in for it. In
// memory it is a pair like the others and needs its own expression.
constexpr prim_field phole_fields[] = {
    INFO(ph),     f_int(AT(ph, code1)),
    PARAM(ph, 1), PARAM(ph, 2),
    PARAM(ph, 3), f_int(AT(ph, code2)),
    PARAM(ph, 4), f_pair(AT(ph, param5), AT(ph, param5_expr), prim_old::previous_pair),
    PARAM(ph, 6), PARAM(ph, 7)};
// The offsets are taken from gco_phole, so gco_pslot must keep the same layout. Unlike the hole,
// its param5 has no special rule for older layouts.
constexpr prim_field pslot_fields[] = {INFO(ph),     f_int(AT(ph, code1)), PARAM(ph, 1),
                                       PARAM(ph, 2), PARAM(ph, 3),         f_int(AT(ph, code2)),
                                       PARAM(ph, 4), PARAM(ph, 5),         PARAM(ph, 6),
                                       PARAM(ph, 7)};
using pg = gco_pgrve;
constexpr prim_field pgrve_fields[] = {INFO(pg), f_int(AT(pg, code)), PARAM(pg, 1), PARAM(pg, 2),
                                       PARAM(pg, 3)};
// A reference to the whole array and not a pointer, so that FIELDS still counts five entries.
// gco_pchmf must therefore be laid out like gco_pgrve.
constexpr const prim_field (&pchmf_fields)[5] = pgrve_fields;
using pk = gco_ppock;
constexpr prim_field ppock_fields[] = {INFO(pk),     f_int(AT(pk, code)), PARAM(pk, 1),
                                       PARAM(pk, 2), PARAM(pk, 3),        PARAM(pk, 4),
                                       PARAM(pk, 5), PARAM(pk, 6),        PARAM(pk, 7)};
using pb = gco_pboss;
constexpr prim_field pboss_fields[] = {INFO(pb), PARAM(pb, 1), PARAM(pb, 2), PARAM(pb, 3)};
using pd = gco_ppad;
constexpr prim_field ppad_fields[] = {INFO(pd),     f_int(AT(pd, code)), PARAM(pd, 1), PARAM(pd, 2),
                                      PARAM(pd, 3), PARAM(pd, 4),        PARAM(pd, 5)};
constexpr prim_field puser_fields[] = {INFO(gco_puser), f_int(AT(gco_puser, code))};
constexpr prim_field pfill_fields[] = {INFO(gco_pfill), PARAM(gco_pfill, 1)};
// Shares the table of pfill in the same way, so the two records must have matching layouts.
constexpr const prim_field (&pdrft_fields)[2] = pfill_fields;
// The two lists have no count of their own: their length is list2_count of the feature info. INFO
// has to stay first, so that the info is copied before the lists and freed after them. The 0
// passed as the count offset is not read.
constexpr prim_field pthck_fields[] = {INFO(gco_pthck), [] {
                                         prim_field f =
                                             f_list2(0, prim_elem::d, AT(gco_pthck, values),
                                                     prim_elem::s, AT(gco_pthck, exprs));
                                         f.count_from_info = true;
                                         return f;
                                       }()};
using ps = gco_pshll;
// Each entry of thicknesses is a complete gco_pthck with its own feature info, built and freed
// through prim_pthck.
constexpr prim_field pshll_fields[] = {
    INFO(ps), PARAM(ps, 1), PARAM(ps, 2),
    f_subs(AT(ps, thickness_count), AT(ps, thicknesses), &prim_pthck)};
using pw = gco_pswgd;
constexpr prim_field pswgd_fields[] = {INFO(pw),
                                       f_sub(AT(pw, contour), &prim_cont_def),
                                       PARAM(pw, 1),
                                       PARAM(pw, 2),
                                       PARAM(pw, 3),
                                       f_list(AT(pw, curve_count), prim_elem::i, AT(pw, curves)),
                                       f_int(AT(pw, code1)),
                                       f_int(AT(pw, code2))};
using pi = gco_pinst;
constexpr prim_field pinst_fields[] = {INFO(pi),
                                       f_int(AT(pi, code)),
                                       f_int_pair(AT(pi, iparam1), AT(pi, iparam1_expr)),
                                       f_int_pair(AT(pi, iparam2), AT(pi, iparam2_expr)),
                                       f_int_pair(AT(pi, iparam3), AT(pi, iparam3_expr)),
                                       PARAM(pi, 1),
                                       PARAM(pi, 2),
                                       PARAM(pi, 3),
                                       PARAM(pi, 4)};
using pt = gco_ptransf;
constexpr prim_field ptransf_fields[] = {INFO(pt), f_int(AT(pt, code)),
                                         f_int_pair(AT(pt, iparam1), AT(pt, iparam1_expr)),
                                         PARAM(pt, 1), f_doubles(AT(pt, matrix), 12)};
using pv = gco_pvfll;
// The edges are owned sub-records that in turn own their points, so one call on this record builds
// or frees three levels.
constexpr prim_field pvfll_fields[] = {
    INFO(pv),
    f_int(AT(pv, code1)),
    f_int(AT(pv, code2)),
    f_int(AT(pv, code3)),
    f_int(AT(pv, code4)),
    f_int(AT(pv, code5)),
    f_double(AT(pv, value)),
    f_subs(AT(pv, edge_count), AT(pv, edges), &prim_fillet_edge)};

// Defaults apply to forms that take no fields. The record arrives zeroed, so point1 stays (0,0,0),
// point2 becomes (0,0,1) and the three parameters are 1. Their expressions stay null.
void prot_defaults(void *r) {
  auto *p = static_cast<gco_prot *>(r);
  p->point2[2] = 1;
  p->param1 = p->param2 = p->param3 = 1.0;
}
// Gives a block at the origin with sides of length 1 along the coordinate axes. Only the non-zero
// numbers need setting.
void ppipd_defaults(void *r) {
  auto *p = static_cast<gco_ppipd *>(r);
  p->axis_x[0] = p->axis_y[1] = p->axis_z[2] = 1;
  for (double &l : p->lengths) l = 1;
}
// Sets three perpendicular unit vectors: direction along z, axis1 along x and axis2 along y.
void pproj_defaults(void *r) {
  auto *p = static_cast<gco_pproj *>(r);
  p->direction[2] = p->axis1[0] = p->axis2[1] = 1;
}
void plswp_defaults(void *r) { static_cast<gco_plswp *>(r)->limit_mode = 1; }

#define LINE(word) "Error in creation of " word "\n"

} // namespace

// The name is used three ways: for the table, for its field array and for the constructor name
// shown in errors. Sub-records get no copy name and no defaults, so forms without fields leave
// them zeroed.
#define SUB_RECORD(name, T, message)                                                             \
  const prim_desc prim_##name {                                                                  \
    "create_" #name, nullptr, sizeof(T), FIELDS(name##_fields), message, nullptr, NO_COPY, false \
  }
// empty_at is a byte offset. With by_count false it must point at a pointer member, with by_count
// true at an int.
#define RECORD(name, T, copy, message, defaults, empty_at, by_count)                               \
  const prim_desc prim_##name {                                                                    \
    "create_" #name, copy, sizeof(T), FIELDS(name##_fields), message, defaults, empty_at, by_count \
  }

SUB_RECORD(feature_info, gco_feature_info, LINE("feature info structure"));
SUB_RECORD(cont_def, gco_cont_def, LINE("contour definition structure"));
SUB_RECORD(cont_sol, gco_cont_sol, LINE("contour solid structure"));
SUB_RECORD(cont_dom, gco_cont_dom, LINE("contour domain structure"));
SUB_RECORD(fillet_edge, gco_fillet_edge, LINE("fillet edge structure"));
SUB_RECORD(fillet_point, gco_fillet_point, LINE("fillet point structure"));

// An empty_at of 0 means the pointer at the start of the record, which is its feature info. A
// rotation without one counts as empty and is copied as a default record.
RECORD(prot, gco_prot, "copy_prot", LINE("primitive rotation object"), prot_defaults, 0, false);
RECORD(ppipd, gco_ppipd, "copy_ppipd", LINE("primitive parallelepiped object"), ppipd_defaults, 0,
       false);
// Here the contour decides, not the feature info: without a contour the copy is a fresh empty
// record.
RECORD(prswp, gco_prswp, "copy_prswp", LINE("primitive rotational sweep object"), nullptr,
       AT(gco_prswp, contour), false);
RECORD(ppipe, gco_ppipe, "copy_ppipe", LINE("primitive pipe object"), nullptr, 0, false);
RECORD(plswp, gco_plswp, "copy_plswp", LINE("primitive linear sweep object"), plswp_defaults,
       AT(gco_plswp, contour), false);
// The only record judged by a count: a curve_count of 0 makes it empty. Its copy function is named
// copy_pprmd, which is why the copy name is passed apart from the record name.
RECORD(prmd, gco_prmd, "copy_pprmd", LINE("primitive pyramid object"), nullptr,
       AT(gco_prmd, curve_count), true);
RECORD(pclos, gco_pclos, "copy_pclos", LINE("primitive close surface"), nullptr, 0, false);
RECORD(pofst, gco_pofst, "copy_pofst", LINE("primitive offset object"), nullptr, 0, false);
RECORD(pproj, gco_pproj, "copy_pproj", LINE("primitive project object"), pproj_defaults, 0, false);
RECORD(phole, gco_phole, "copy_phole", LINE("primitive hole feature object"), nullptr, 0, false);
RECORD(pslot, gco_pslot, "copy_pslot", LINE("primitive slot feature object"), nullptr, 0, false);
RECORD(pgrve, gco_pgrve, "copy_pgrve", LINE("primitive groove feature object"), nullptr, 0, false);
RECORD(ppock, gco_ppock, "copy_ppock", LINE("primitive pocket feature object"), nullptr, 0, false);
RECORD(pboss, gco_pboss, "copy_pboss", LINE("primitive boss feature object"), nullptr, 0, false);
RECORD(ppad, gco_ppad, "copy_ppad", LINE("primitive pad feature object"), nullptr, 0, false);
RECORD(puser, gco_puser, "copy_puser", LINE("primitive user defined feature object"), nullptr, 0,
       false);
RECORD(pfill, gco_pfill, "copy_pfill", LINE("primitive fillet feature object"), nullptr, 0, false);
RECORD(pdrft, gco_pdrft, "copy_pdrft", LINE("primitive draft feature object"), nullptr, 0, false);
RECORD(pchmf, gco_pchmf, "copy_pchmf", LINE("primitive chamfer feature object"), nullptr, 0, false);
RECORD(pshll, gco_pshll, "copy_pshll", LINE("primitive shell feature object"), nullptr, 0, false);
RECORD(pswgd, gco_pswgd, "copy_pswgd", LINE("primitive linear sweep object"), nullptr, 0, false);
RECORD(pinst, gco_pinst, "copy_pinst", LINE("primitive instance object"), nullptr, 0, false);
RECORD(ptransf, gco_ptransf, "copy_ptransf", LINE("primitive transform object"), nullptr, 0, false);
RECORD(pvfll, gco_pvfll, "copy_pvfll", LINE("primitive fillet feature object"), nullptr, 0, false);
// The thickness reader reports nothing itself: its shell does.
RECORD(pthck, gco_pthck, "copy_pthck", nullptr, nullptr, AT(gco_pthck, values), false);

#undef SUB_RECORD
#undef RECORD

// ---- constructor, copy and free ------------------------------------------------------------

namespace {

// Declared ahead because it and the field copiers call each other: a sub-record inside a field is
// built by the same constructor with its own table.
void *create_checked(const prim_desc &d, int form, const void *fields, int *code);

// The count of a list: its own field, or the feature info's list2_count.
int list_count(const prim_field &f, const void *record) {
  if (!f.count_from_info) return field_of<int>(record, f.at);
  // Without a feature info the length is 0, so no array is copied and no string in one is looked
  // at when freeing.
  const gco_feature_info *info = field_of<gco_feature_info *>(record, 0);
  return info ? info->list2_count : 0;
}

int copy_text(char *&to, const char *from, const char *name) {
  // A missing string is an error, not an empty one, so every pair and every string of a form 2600
  // record needs its text. An empty string is accepted.
  if (!from) return GCO_ERR_NULL_POINTER;
  bool failed = false;
  to = gco_strdup(from, name, &failed);
  return failed ? GCO_ERR_NO_MEMORY : 0;
}

// Expects n to be above 0, which copy_field checks first. For that reason a null source array
// counts as missing data.
int copy_array(prim_elem e, void *&to, const void *from, int n, const char *name) {
  if (!from) return GCO_ERR_NULL_POINTER;
  if (e != prim_elem::s) {
    bool failed = false;
    if (e == prim_elem::i)
      to = gco_dup(static_cast<const int *>(from), n, name, &failed);
    else
      to = gco_dup(static_cast<const double *>(from), n, name, &failed);
    return failed ? GCO_ERR_NO_MEMORY : 0;
  }
  auto *texts = gco_calloc<char *>(n, name);
  // The array is hung on the record before its strings are copied. If one fails, prim_free finds
  // the strings made so far, and the remaining entries are null.
  to = texts;
  if (!texts) return GCO_ERR_NO_MEMORY;
  for (int k = 0; k < n; ++k)
    if (int rc = copy_text(texts[k], static_cast<char *const *>(from)[k], name)) return rc;
  return 0;
}

int copy_subs(const prim_field &f, void *to, const void *from, const char *name) {
  const int n = field_of<int>(from, f.at);
  // The count is stored even when it is 0 or negative. In that case the array is not looked at and
  // stays null.
  field_of<int>(to, f.at) = n;
  if (n <= 0) return 0;
  void *const *items = field_of<void **>(from, f.expr);
  if (!items) return GCO_ERR_NULL_POINTER;
  void **copies = gco_calloc<void *>(n, name);
  // Attached before it is filled, so that a failure at entry k leaves entries 0 to k - 1 where
  // free_field can release them.
  field_of<void **>(to, f.expr) = copies;
  if (!copies) return GCO_ERR_NO_MEMORY;
  for (int k = 0; k < n; ++k) {
    if (!items[k]) return GCO_ERR_NULL_POINTER;
    int code = 0;
    // The sub-record reports its own error, and its code is passed up so that the owner fails with
    // the same one.
    copies[k] = create_checked(*f.sub, 2600, items[k], &code);
    if (!copies[k]) return code;
  }
  return 0;
}

// Copies one field from the caller's record into a zeroed one. Returns 0 or an entity error code,
// and on an error leaves whatever it has already allocated attached to the new record, for
// create_checked to free.
int copy_field(const prim_field &f, void *to, const void *from, const char *name) {
  switch (f.kind) {
    case prim_kind::int_value:
      field_of<int>(to, f.at) = field_of<int>(from, f.at);
      return 0;
    case prim_kind::double_value:
      field_of<double>(to, f.at) = field_of<double>(from, f.at);
      return 0;
    case prim_kind::doubles:
      // A single offset stands for the whole run of n doubles, which may span several neighbouring
      // members of the record.
      std::memcpy(&field_of<double>(to, f.at), &field_of<double>(from, f.at), sizeof(double) * f.n);
      return 0;
    case prim_kind::unit: {
      const double *given = &field_of<double>(from, f.at);
      double *made = &field_of<double>(to, f.at);
      std::memcpy(made, given, sizeof(double) * 3);
      // A direction without one is refused rather than made non-finite.
      if (gco_normalise(made) != 0) return GCO_ERR_BAD_CREATE;
      // Normalising a vector that is already unit can change its last bits. Putting the given
      // values back keeps repeated copies identical.
      gco_keep_settled(given, made, 3);
      return 0;
    }
    case prim_kind::pair:
      field_of<double>(to, f.at) = field_of<double>(from, f.at);
      return copy_text(field_of<char *>(to, f.expr), field_of<char *>(from, f.expr), name);
    case prim_kind::int_pair:
      field_of<int>(to, f.at) = field_of<int>(from, f.at);
      return copy_text(field_of<char *>(to, f.expr), field_of<char *>(from, f.expr), name);
    case prim_kind::strings:
      for (int k = 0; k < f.n; ++k) {
        // The strings are an array inside the record, so the next one lies one pointer further on:
        // for n = 3 the offsets are at, at plus one pointer size and at plus two.
        const size_t at = f.at + k * sizeof(char *);
        if (int rc = copy_text(field_of<char *>(to, at), field_of<char *>(from, at), name))
          return rc;
      }
      return 0;
    case prim_kind::sub: {
      const void *sub = field_of<void *>(from, f.at);
      // A sub-record is not optional in form 2600: a null one fails the whole owner.
      if (!sub) return GCO_ERR_NULL_POINTER;
      int code = 0;
      // On failure this stores null and code is not 0, so the later free passes over the field.
      field_of<void *>(to, f.at) = create_checked(*f.sub, 2600, sub, &code);
      return code;
    }
    case prim_kind::list: {
      if (!f.count_from_info) field_of<int>(to, f.at) = field_of<int>(from, f.at);
      // The count is read from the new record, not the source. For a list sized by the feature
      // info this works because that sub-record comes earlier in the table and has been copied by
      // now.
      const int n = list_count(f, to);
      // A list of length 0 or less leaves its arrays null and does not ask whether the source has
      // any.
      for (int k = 0; n > 0 && k < f.n; ++k)
        if (int rc = copy_array(f.elem[k], field_of<void *>(to, f.arrays[k]),
                                field_of<void *>(from, f.arrays[k]), n, name))
          return rc;
      return 0;
    }
    case prim_kind::subs:
      return copy_subs(f, to, from, name);
  }
  return 0;
}

// Must also cope with a record that was only partly built. Fields not reached are still zero, so
// they hold null pointers and counts of 0.
void free_field(const prim_field &f, void *record) {
  switch (f.kind) {
    case prim_kind::pair:
    case prim_kind::int_pair:
      std::free(field_of<char *>(record, f.expr));
      return;
    case prim_kind::strings:
      for (int k = 0; k < f.n; ++k) std::free(field_of<char *>(record, f.at + k * sizeof(char *)));
      return;
    case prim_kind::sub:
      prim_free(*f.sub, &field_of<void *>(record, f.at));
      return;
    case prim_kind::list: {
      // Strings inside a list are freed one by one, so the length is needed before the arrays go.
      // For a list sized by the feature info, that info must still be there.
      const int n = list_count(f, record);
      for (int k = 0; k < f.n; ++k) {
        void *array = field_of<void *>(record, f.arrays[k]);
        if (f.elem[k] == prim_elem::s && array)
          for (int j = 0; j < n; ++j) std::free(static_cast<char **>(array)[j]);
        std::free(array);
      }
      return;
    }
    case prim_kind::subs: {
      void **items = field_of<void **>(record, f.expr);
      // The entries go first, each with its own sub-table, and then the array that held them. Null
      // entries left by a failed copy are passed over by prim_free.
      for (int k = 0; items && k < field_of<int>(record, f.at); ++k) prim_free(*f.sub, &items[k]);
      std::free(items);
      return;
    }
    // Plain numbers, runs of doubles and unit vectors lie inside the record and own no memory.
    default:
      return;
  }
}

// The record built by the form, or null with *code set (entity errors 2,
// 6 or 7), reported under the constructor's name.
void *create_checked(const prim_desc &d, int form, const void *fields, int *code) {
  // The record is allocated as d.size zeroed bytes, since only the table knows its type. Both the
  // defaults and the clean-up after a failure rely on the zeroing.
  void *r = gco_calloc<char>(static_cast<long>(d.size), d.create_name);
  *code = r ? 0 : GCO_ERR_NO_MEMORY;
  if (!r) return nullptr;
  if (form == 2600 && fields) {
    // Fields are copied in table order and the first error stops the loop, so later fields stay
    // zero.
    for (int k = 0; *code == 0 && k < d.nfields; ++k)
      *code = copy_field(d.fields[k], r, fields, d.create_name);
  } else if (form == 2600) {
    *code = GCO_ERR_NULL_POINTER;
  } else {
    // An unknown form is reported but still gives the default record, just as forms 0 and -1 do.
    // fields is ignored in all these cases.
    if (form != 0 && form != -1) print_gco_error(GCO_ERR_BAD_CREATE, d.create_name);
    if (d.defaults) d.defaults(r);
    return r;
  }
  if (*code == 0) return r;
  // Running out of memory was already reported by the allocation helper that met it, so it is not
  // reported again. Other codes are reported at each level: a missing text in a fillet point is
  // named for the point, then for the edge, then for the record that owns the edge.
  if (*code != GCO_ERR_NO_MEMORY) print_gco_error(*code, d.create_name);
  prim_free(d, &r);
  return nullptr;
}

bool is_empty(const prim_desc &d, const void *record) {
  // Only the one field named by the table is tested. A record can hold other data and still count
  // as empty.
  if (d.empty_by_count) return field_of<int>(record, d.empty_at) == 0;
  return field_of<void *>(record, d.empty_at) == nullptr;
}

} // namespace

void *prim_create(const prim_desc &d, int form, const void *fields) {
  int code = 0;
  // The code is dropped because the error has been reported by now. Callers see only the record or
  // null.
  return create_checked(d, form, fields, &code);
}

void *prim_copy(const prim_desc &d, void *const *record) {
  if (!record || !*record) {
    print_gco_error(GCO_ERR_BAD_OBJECT, d.copy_name);
    return nullptr;
  }
  // An empty record is not copied field by field, since form 2600 would refuse its missing parts.
  // The result is a new record with the type's defaults, whatever the other fields of the source
  // hold.
  if (is_empty(d, *record)) return prim_create(d, 0, nullptr);
  void *copy = prim_create(d, 2600, *record);
  // A failed copy is reported a second time under the copy's own name, after the error given under
  // the constructor's name.
  if (!copy) print_gco_error(GCO_ERR_BAD_OBJECT, d.copy_name);
  return copy;
}

void prim_free(const prim_desc &d, void **record) {
  // A null record is accepted, which lets clean-up code call this on fields that were never
  // filled.
  if (!record || !*record) return;
  // Backwards, so a list sized by the feature info is freed while it stands.
  for (int k = d.nfields - 1; k >= 0; --k) free_field(d.fields[k], *record);
  std::free(*record);
  *record = nullptr;
}

// ---- the named operations -------------------------------------------------------------------

#define SUB_OPS(T, name)                                             \
  T *create_##name(int form, const T *fields) {                      \
    return static_cast<T *>(prim_create(prim_##name, form, fields)); \
  }                                                                  \
  void free_##name(T **record) { prim_free(prim_##name, reinterpret_cast<void **>(record)); }
// Adds the copy to the create and free pair. Its name is a separate argument because it cannot
// always be formed from the record name, as with prmd and copy_pprmd.
#define OPS(T, name, copy)                                                                    \
  SUB_OPS(T, name)                                                                            \
  T *copy(T **record) {                                                                       \
    return static_cast<T *>(prim_copy(prim_##name, reinterpret_cast<void *const *>(record))); \
  }

// The type given here must be the one its table was built with, because the casts to and from void
// pointers hide a mismatch from the compiler.
SUB_OPS(gco_feature_info, feature_info)
SUB_OPS(gco_cont_def, cont_def)
SUB_OPS(gco_cont_sol, cont_sol)
SUB_OPS(gco_cont_dom, cont_dom)
SUB_OPS(gco_fillet_edge, fillet_edge)
SUB_OPS(gco_fillet_point, fillet_point)
OPS(gco_prot, prot, copy_prot)
OPS(gco_ppipd, ppipd, copy_ppipd)
OPS(gco_prswp, prswp, copy_prswp)
OPS(gco_ppipe, ppipe, copy_ppipe)
OPS(gco_plswp, plswp, copy_plswp)
OPS(gco_prmd, prmd, copy_pprmd)
OPS(gco_pclos, pclos, copy_pclos)
OPS(gco_pofst, pofst, copy_pofst)
OPS(gco_pproj, pproj, copy_pproj)
OPS(gco_phole, phole, copy_phole)
OPS(gco_pslot, pslot, copy_pslot)
OPS(gco_pgrve, pgrve, copy_pgrve)
OPS(gco_ppock, ppock, copy_ppock)
OPS(gco_pboss, pboss, copy_pboss)
OPS(gco_ppad, ppad, copy_ppad)
OPS(gco_puser, puser, copy_puser)
OPS(gco_pfill, pfill, copy_pfill)
OPS(gco_pdrft, pdrft, copy_pdrft)
OPS(gco_pchmf, pchmf, copy_pchmf)
OPS(gco_pshll, pshll, copy_pshll)
OPS(gco_pswgd, pswgd, copy_pswgd)
OPS(gco_pinst, pinst, copy_pinst)
OPS(gco_ptransf, ptransf, copy_ptransf)
OPS(gco_pvfll, pvfll, copy_pvfll)
OPS(gco_pthck, pthck, copy_pthck)

#undef OPS
#undef SUB_OPS

// ---- the psol body ------------------------------------------------------------------------

namespace {

constexpr int SUB_PLANE = 10;

// These two sub-types keep a number in the psol itself and own no record, so there is nothing
// further to free for them.
bool holds_value(int sub_type) { return sub_type == 14 || sub_type == 15; }

} // namespace

const prim_desc *prim_desc_of(int sub_type) {
  // Indexed directly by sub-type, so the position of an entry is its code. Codes 1, 3, 4 and 5
  // share the rotation record. Code 10 is null because a plane has its own copy and free
  // functions.
  static const prim_desc *const table[GCO_PSOL_MAX_SUB_TYPE + 1] = {
      nullptr,     &prim_prot,    &prim_ppipd, &prim_prot,  &prim_prot,  &prim_prot,  &prim_prswp,
      &prim_ppipe, &prim_plswp,   &prim_prmd,  nullptr,     &prim_pclos, &prim_pofst, &prim_pproj,
      nullptr,     nullptr,       &prim_phole, &prim_pslot, &prim_pgrve, &prim_ppock, &prim_pboss,
      &prim_ppad,  &prim_puser,   &prim_pfill, &prim_pdrft, &prim_pchmf, &prim_pshll, &prim_pswgd,
      &prim_pinst, &prim_ptransf, &prim_pvfll, &prim_pthck};
  // Zero and codes out of range give null without an error, and each caller decides what that
  // means.
  return sub_type >= 1 && sub_type <= GCO_PSOL_MAX_SUB_TYPE ? table[sub_type] : nullptr;
}

// Makes only the outer body: record stays null and value 0 until the caller fills them. Forms 0
// and -1 leave the sub-type 0 and ignore the argument.
gco_psol *create_psol(int form, int sub_type) {
  auto *p = gco_calloc<gco_psol>(1, "create_psol");
  if (!p) return nullptr;
  p->type = GCO_PSOL;
  if (form == 2600)
    p->sub_type = sub_type;
  else if (form != 0 && form != -1)
    print_gco_error(GCO_ERR_BAD_CREATE, "create_psol");
  return p;
}

gco_psol *copy_psol(gco_psol **psol) {
  if (!psol || !*psol) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_psol");
    return nullptr;
  }
  const gco_psol *s = *psol;
  // A source without a sub-type is rebuilt with form 0. It then falls through to the last branch
  // below, which prints the message and still returns the empty body.
  gco_psol *p = create_psol(s->sub_type == 0 ? 0 : 2600, s->sub_type);
  if (!p) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_psol");
    return nullptr;
  }
  if (const prim_desc *d = prim_desc_of(s->sub_type))
    p->record = prim_copy(*d, &s->record);
  else if (s->sub_type == SUB_PLANE) {
    // copy_plane takes the address of a typed pointer, while record is untyped, so a local pointer
    // of the right type stands between them.
    gco_plane *plane = static_cast<gco_plane *>(s->record);
    p->record = copy_plane(&plane);
  } else if (holds_value(s->sub_type))
    p->value = s->value;
  else
    print_console("ERROR: Primitive not set\n");
  return p;
}

void free_psol(gco_psol **psol) {
  if (!psol) return;
  if (gco_psol *p = *psol) {
    // The sub-type alone decides how the record is freed, so it must match what record really
    // points to. Changing it on a filled body would walk the record with the wrong table.
    if (const prim_desc *d = prim_desc_of(p->sub_type))
      prim_free(*d, &p->record);
    else if (p->sub_type == SUB_PLANE)
      free_plane(reinterpret_cast<gco_plane **>(&p->record));
    // The body goes last, since its sub-type and record pointer are needed to free what it owns.
    std::free(p);
  }
  *psol = nullptr;
}
