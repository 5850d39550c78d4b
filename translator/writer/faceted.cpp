// Faceted solids: a ready tessellation written straight into the node's mesh
// as triangles, with the facets' own colours and, when the solid carries
// them, texture coordinates.
#include "kapp.h"
#include "kvf.h"
#include "rk_geometry.h"
#include "writer_internal.h"

// Turns a faceted solid into triangles in a node's mesh. WR_Fsol_to_qx has the polygons
// triangulated, sets the solid's appearance and passes each facet to write_facet, which checks the
// corner indices, adds three vertices with the facet's normal and joins them. Positions and
// texture coordinates share one vertex array, so the same count of positions must govern both the
// index check and the lookup. A facet with bad indices is skipped and raises write_error_state,
// while the rest are still written.
int fsol_triangulation_failures = 0;

namespace {

enum { KIND_TEXTURED = 2, MESH_TEXTURED = 5 };

// The three corners of a facet, checked against the vertex records that may
// hold positions (the first third when texture coordinates follow); false
// for a facet that names no triangle within them.
bool facet_corners(const gco_fsol_poly &poly, int positions, int corners[3]) {
  // The loop array starts with its corner count, followed by the indices: 3, 0, 4, 7 gives corners
  // 0, 4 and 7.
  if (poly.nloops == 0 || !poly.loops || poly.loops[0] < 3) return false;
  for (int k = 0; k < 3; ++k) {
    corners[k] = poly.loops[1 + k];
    if (corners[k] < 0 || corners[k] >= positions) return false;
  }
  return true;
}

kotVertex *add_corner(kvfFile *file, kvfAssembly *node, const gco_fsol *fsol, int index,
                      const float normal[3], int textured) {
  const double *v = fsol->verts + 3 * index;
  const float position[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]),
                             static_cast<float>(v[2])};
  if (!textured) return kvfAssemblyAddVertex(file, node, 0, position, normal, nullptr, nullptr);
  const int m = fsol->nverts / 3;
  // Texture coordinates sit in the last third of the records. With 12 records m is 4, so corner 1
  // finds its pair in record 9, at double 27.
  const double *t = fsol->verts + 3 * (index + 2 * m);
  const float uv[2] = {static_cast<float>(t[0]), static_cast<float>(t[1])};
  return kvfAssemblyAddVertex(file, node, MESH_TEXTURED, position, normal, nullptr, uv);
}

void write_facet(kvfFile *file, kvfAssembly *node, const gco_fsol *fsol, int slot, int facet,
                 int positions, int textured) {
  const gco_fsol_poly &poly = fsol->polys[facet];
  int corners[3];
  if (!facet_corners(poly, positions, corners)) {
    log_warn("Faceted solid [%d]: facet %d names a vertex outside its %d, facet omitted\n", slot,
             facet, positions);
    ++write_error_state;
    return;
  }
  const float normal[3] = {static_cast<float>(poly.normal[0]), static_cast<float>(poly.normal[1]),
                           static_cast<float>(poly.normal[2])};
  kotVertex *v[3];
  for (int k = 0; k < 3; ++k) v[k] = add_corner(file, node, fsol, corners[k], normal, textured);
  // The colour is set before the triangle is added; a facet without one leaves the current
  // appearance alone.
  if (poly.colour != 0 && poly.colour != GCO_NO_COLOUR)
    set_facet_colour_qx(file, node, poly.colour);
  if (v[0] && v[1] && v[2]) kvfAssemblyAddTriangle(file, node, v[0], v[1], v[2]);
}

} // namespace

int WR_Fsol_to_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int slot, int verbose) {
  gco_fsol *fsol = static_cast<gco_fsol *>(writer_body(slots, slot, GCO_FSOL));
  if (!fsol) return 0;
  // Fewer than three records cannot be split into thirds, so such a solid is written untextured.
  const int textured = get_facet_attr_kind(&slots[slot]) == KIND_TEXTURED && fsol->nverts / 3 > 0;
  if (textured && file) file->vertexFormatKey = MESH_TEXTURED;
  if (verbose) log_info("Processing Fsol GCO Id %d\n", slot);
  // Runs before the facets are read, as write_facet takes just three corners from each. A failure
  // is counted, and the polygons present are still tried.
  if (triangulate_fsol_polygons(fsol) != 0) {
    log_warn("triangulating FCETSOL GCO Id %d, face may be omitted\n", slot);
    ++fsol_triangulation_failures;
  }
  set_entity_appearance_qx(file, slots, slot, 0, 0);
  // Twelve records allow indices 0 to 3 when textured and 0 to 11 otherwise.
  const int positions = !fsol->verts ? 0 : textured ? fsol->nverts / 3 : fsol->nverts;
  for (int facet = 0; fsol->polys && facet < fsol->npolys; ++facet)
    write_facet(file, node, fsol, slot, facet, positions, textured);
  if (verbose) log_info("Completed Fsol GCO Id %d\n", slot);
  return 0;
}

void set_facet_colour_qx(kvfFile *file, kvfAssembly *, int colour) {
  log_debug("Facet colour %d\n", colour);
  double rgb[3];
  // A colour that cannot be converted leaves the current appearance unchanged.
  if (convert_gco_colour(GCO_COLOUR_RGB, colour, &rgb[0], &rgb[1], &rgb[2]) == -1) return;
  if (!file || !file->appearances) return;
  const float values[3] = {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]),
                           static_cast<float>(rgb[2])};
  if (kappAppearance *appearance = kappFileGetColourAppearance(file->appearances, values))
    file->currentAppearance = appearance;
}
