// The entity type table: kind word, body record, slot copy and the per-type
// free and copy of the body. A body record joins the dispatch by filling in
// its free and copy functions in its row.
#include "gco.h"

namespace {

// The free and the copy of a body record of type T, as entries of the table.
template <class T, void (*free_fn)(T **)>
void free_as(void **body) {
  // The typed free function is a template argument, so each row gets a wrapper of its own with the
  // common void signature that the table can store. The body is passed as the address of the
  // caller's pointer, which lets functions such as free_text clear that pointer after freeing. T
  // must be the type the slot really holds, because the cast checks nothing.
  free_fn(reinterpret_cast<T **>(body));
}

// This is the counterpart of free_as for copies. The source is again passed by the address of its
// pointer, and the new body comes back untyped, to be stored in a slot of the same entity type. A
// null result from the typed copy passes through unchanged, as when copy_text runs out of memory,
// so the caller has to test for it.
template <class T, T *(*copy_fn)(T **)>
void *copy_as(void **body) {
  return copy_fn(reinterpret_cast<T **>(body));
}

// The null kind word is what marks a type number as unused, and gco_entity_type_info tests exactly
// that. Row 0 differs: it has no body either, but its kind word makes it a known type. Since a
// row's position is its type number, unused numbers need this filler to keep the later rows in
// place.
constexpr gco_entity_type unsupported{nullptr, false, false, nullptr, nullptr};

// Rows: kind word, has a body, slot copy, body free, body copy.
constexpr gco_entity_type type_table[GCO_MAX_TYPE + 1] = {
    /* 0 */ {"redundant", false, false, nullptr, nullptr},
    /* 1 */
    {"point", true, true, free_as<gco_point, free_point>, copy_as<gco_point, rk_copy_point>},
    /* 2 */ {"conic", true, true, free_as<gco_conic, free_conic>, copy_as<gco_conic, copy_conic>},
    /* 3 */
    {"string", true, true, free_as<gco_string, free_string>, copy_as<gco_string, copy_string>},
    /* 4 */ {"text", true, true, free_as<gco_text, free_text>, copy_as<gco_text, copy_text>},
    /* 5 */ unsupported,
    /* 6 */
    {"pcurve", true, true, free_as<gco_pcurve, free_pcurve>, copy_as<gco_pcurve, copy_pcurve>},
    /* 7 */
    {"psurface", true, true, free_as<gco_psurface, free_psurface>,
     copy_as<gco_psurface, copy_psurface>},
    /* 8 */
    {"tcylinder", true, true, free_as<gco_tcylinder, free_tcylinder>,
     copy_as<gco_tcylinder, copy_tcylinder>},
    /* 9 */
    {"srevolution", true, true, free_as<gco_srevolution, free_srevolution>,
     copy_as<gco_srevolution, copy_srevolution>},
    /* 10 */
    {"rsurface", true, true, free_as<gco_rsurface, free_rsurface>,
     copy_as<gco_rsurface, copy_rsurface>},
    // The dimension body has no copy: the copiers pass it by.
    /* 11 */ {"dimension", true, false, free_as<gco_dimension, free_dimension>, nullptr},
    /* 12 */ unsupported,
    /* 13 */
    {"design", true, true, free_as<gco_design, free_design>, copy_as<gco_design, copy_design>},
    /* 14 */
    {"drawing", true, false, free_as<gco_drawing, free_drawing>,
     copy_as<gco_drawing, copy_drawing>},
    /* 15 */ {"view", true, false, free_as<gco_view, free_view>, copy_as<gco_view, copy_view>},
    /* 16 */
    {"espace", true, true, free_as<gco_espace, free_espace>, copy_as<gco_espace, copy_espace>},
    /* 17 */ unsupported,
    /* 18 */ unsupported,
    /* 19 */ unsupported,
    /* 20 */ unsupported,
    /* 21 */ unsupported,
    /* 22 */ {"plane", true, true, free_as<gco_plane, free_plane>, copy_as<gco_plane, copy_plane>},
    /* 23 */
    {"vertex", true, true, free_as<gco_vertex, free_vertex>, copy_as<gco_vertex, copy_vertex>},
    /* 24 */ {"edge", true, true, free_as<gco_edge, free_edge>, copy_as<gco_edge, copy_edge>},
    /* 25 */ {"face", true, true, free_as<gco_face, free_face>, copy_as<gco_face, copy_face>},
    /* 26 */ {"brep", true, false, free_as<gco_bsolid, free_bsolid>, nullptr},
    /* 27 */ {"brep", true, false, free_as<gco_bsolid, free_bsolid>, nullptr},
    /* 28 */ {"fsol", true, true, free_as<gco_fsol, free_fsol>, copy_as<gco_fsol, copy_fsol>},
    /* 29 */ {"psol", true, true, free_as<gco_psol, free_psol>, copy_as<gco_psol, copy_psol>},
    /* 30 */ {"csol", true, false, free_as<gco_csol, free_csol>, copy_as<gco_csol, copy_csol>},
    /* 31 */
    {"cylinder", true, true, free_as<gco_cylinder, free_cylinder>,
     copy_as<gco_cylinder, copy_cylinder>},
    /* 32 */ {"cone", true, true, free_as<gco_cone, free_cone>, copy_as<gco_cone, copy_cone>},
    /* 33 */
    {"sphere", true, true, free_as<gco_sphere, free_sphere>, copy_as<gco_sphere, copy_sphere>},
    /* 34 */ {"torus", true, true, free_as<gco_torus, free_torus>, copy_as<gco_torus, copy_torus>},
    /* 35 */
    {"detail", true, true, free_as<gco_detail, free_detail>, copy_as<gco_detail, copy_detail>},
    /* 36 */ {"ditto", true, true, free_as<gco_ditto, free_ditto>, copy_as<gco_ditto, copy_ditto>},
    /* 37 */
    {"dimension2", true, true, free_as<gco_dimension2, free_dimension2>,
     copy_as<gco_dimension2, copy_dimension2>},
    /* 38 */
    {"xhatch", true, true, free_as<gco_xhatch, free_xhatch>, copy_as<gco_xhatch, copy_xhatch>},
    /* 39 */ {"cst", true, true, free_as<gco_cst, free_cst>, copy_as<gco_cst, copy_cst>},
    /* 40 */
    {"constraint", true, true, free_as<gco_constraint, free_constraint>,
     copy_as<gco_constraint, copy_constraint>},
    /* 41 */
    {"sketch", true, true, free_as<gco_sketch, free_sketch>, copy_as<gco_sketch, copy_sketch>},
    /* 42 */
    {"expression", true, true, free_as<gco_expression, free_expression>,
     copy_as<gco_expression, copy_expression>},
    /* 43 */ unsupported,
    /* 44 */
    {"comp_crv", true, true, free_as<gco_comp_crv, free_comp_crv>,
     copy_as<gco_comp_crv, copy_comp_crv>},
    // Groups are copied through set_detail_copy, never member by member.
    /* 45 */ {"group", true, true, free_as<gco_detail, free_detail>, nullptr},
    /* 46 */
    {"3d view", true, true, free_as<gco_view_3d, free_view_3d>, copy_as<gco_view_3d, copy_view_3d>},
    /* 47 */ {"fsol2", true, true, free_as<gco_fsol2, free_fsol2>, copy_as<gco_fsol2, copy_fsol2>},
    /* 48 */
    {"material", true, true, free_as<gco_material, free_material>,
     copy_as<gco_material, copy_material>},
};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. Test the function pointers before calling them: type 0 has neither, and types 11, 26, 27
// and 45 have a free but no copy. The slot copy flag does not tell whether a copy function exists:
// type 14 has the function with the flag off, type 45 the flag without the function.
const gco_entity_type *gco_entity_type_info(int type) {
  // The range tests must come first, because the last test already reads the table. Type 5 is in
  // range but gives null through its empty kind word.
  if (type < 0 || type > GCO_MAX_TYPE || !type_table[type].kind) return nullptr;
  return &type_table[type];
}

// The result is never null, so it can go straight into a message. Numbers out of range and unused
// rows give the same word. The word does not lead back to one type number, since types 26 and 27
// are both "brep".
const char *gco_entity_kind_word(int type) {
  const gco_entity_type *info = gco_entity_type_info(type);
  return info ? info->kind : "unsupported";
}
