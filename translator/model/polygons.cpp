// Faceted solids that the CAD reader marks are fanned into triangles right
// after reading, so that later passes meet triangles. A polygon with holes is
// kept whole: fanning its outer loop would cover the holes, and the writer's
// own triangulation bridges them later.
#include <cstdlib>

#include "gco.h"
#include "rk_shell.h"

namespace {

constexpr int kConvertRequestKey = 46241;

// Never reset between jobs: the first conversion is announced once per process.
int polygons_announced = 0;
// Without debug_switch only the first type 0 solid is examined, whether or not it turns out to
// hold polygons. With the switch on, each one is.
int plain_solid_looked_at = 0;

// The sign of nloops is ignored, so -2 counts as two loops. A polygon without a loop array has
// none, whatever nloops says.
int loop_count(const gco_fsol_poly &poly) { return poly.loops ? std::abs(poly.nloops) : 0; }

int first_loop_size(const gco_fsol_poly &poly) { return loop_count(poly) > 0 ? poly.loops[0] : 0; }

bool is_fsol(const gco_data &slot) {
  // The header and the body must both carry the type, and a slot with a negative status is passed
  // over.
  return slot.body && slot.status >= 0 && slot.header && slot.header->type == GCO_FSOL &&
         static_cast<const gco_fsol *>(slot.body)->type == GCO_FSOL;
}

// Whether every loop of every polygon names vertices the solid has.
bool loops_in_range(const gco_fsol &fsol) {
  // The loops of a polygon lie packed in one array, each a vertex count followed by that many
  // zero-based indices. In {3, 0, 1, 2, 4, ...} the second loop starts at position 4. A negative
  // count is refused before it is used to step to the next loop.
  for (int i = 0; i < fsol.npolys; ++i) {
    const int *loop = fsol.polys[i].loops;
    for (int l = 0; l < loop_count(fsol.polys[i]); ++l) {
      if (loop[0] < 0) return false;
      for (int k = 1; k <= loop[0]; ++k)
        if (loop[k] < 0 || loop[k] >= fsol.nverts) return false;
      loop += loop[0] + 1;
    }
  }
  return true;
}

bool has_polygon(const gco_fsol *fsol) {
  // Triangles do not count, so a first loop needs at least four vertices to be found. A null solid
  // or polygon list gives false.
  for (int i = 0; fsol && fsol->polys && i < fsol->npolys; ++i)
    if (first_loop_size(fsol->polys[i]) > 3) return true;
  return false;
}

void report_plain_solid(const gco_fsol *fsol, int id) {
  if (plain_solid_looked_at && !debug_switch) return;
  plain_solid_looked_at = 1;
  if (!has_polygon(fsol)) return;
  if (debug_switch)
    log_warn(
        "Warning: Fsol gco_id %d is type 0 and contained polygons. Did not attempt to "
        "tesselate\n",
        id);
  else
    log_info(
        "Info: Fsol gco_id %d is type 0 and contained polygons. Did not attempt to "
        "tesselate\n",
        id);
}

int packed_size(const gco_fsol_poly &poly) {
  const int *loop = poly.loops;
  int size = 0;
  for (int l = 0; l < loop_count(poly); ++l) {
    // Each loop takes its vertices plus one int for their count: an outer loop of 4 with a hole of
    // 3 takes 5 + 4 = 9 ints.
    size += loop[0] + 1;
    loop += loop[0] + 1;
  }
  return size;
}

// A polygon with holes, copied whole with its loop list.
void keep_polygon(const gco_fsol_poly &poly, gco_fsol_poly *out) {
  const int size = packed_size(poly);
  *out = poly;
  // The copy needs its own loop array, because convert_fsol_to_tris frees the old polygons once
  // the new list is filled.
  out->loops = static_cast<int *>(malloc(size * sizeof(int)));
  for (int k = 0; out->loops && k < size; ++k) out->loops[k] = poly.loops[k];
  if (!out->loops) out->nloops = 0;
}

void fan_polygon(const gco_fsol_poly &poly, gco_fsol_poly *out, int *made) {
  const int n = first_loop_size(poly);
  const int *a = poly.loops + 1;
  // Every triangle starts at the first vertex, so n vertices give n - 2 triangles in the loop's
  // own direction. For n = 5 they are (0,1,2), (0,2,3) and (0,3,4), and for n below 3 there are
  // none. count_fsol_triangles must follow the same rule, since it sizes out.
  for (int k = 1; k + 1 < n; ++k) {
    gco_fsol_poly &t = out[(*made)++];
    t = poly;
    t.nloops = 1;
    t.loops = static_cast<int *>(malloc(4 * sizeof(int)));
    if (!t.loops) {
      // The slot is already counted in *made, so it stays in the list as a polygon without loops.
      t.nloops = 0;
      continue;
    }
    t.loops[0] = 3;
    t.loops[1] = a[0];
    t.loops[2] = a[k];
    t.loops[3] = a[k + 1];
  }
}

} // namespace

int is_catia_v4_source(gco_data *slots, int count) {
  int code = -1;
  return get_design_source_code(slots, count, &code) == 0 && code == 1;
}

int fsol_needs_conversion(gco_data *slots, int id) {
  // A solid of kind 0 is only reported. Any other kind is converted when it carries the request
  // attribute.
  const int kind = get_facet_attr_kind(&slots[id]);
  if (kind == 0) {
    report_plain_solid(static_cast<const gco_fsol *>(slots[id].body), id);
    return 0;
  }
  int row = -1;
  if (find_attribute(slots, id, kConvertRequestKey, &row) != 0 || row < 0) return 0;
  // The request is used up here, even if convert_fsol_to_tris then finds nothing it can convert.
  delete_attribute(slots, id, row);
  return 1;
}

void announce_polygon_conversion(int id) {
  if (!polygons_announced) {
    polygons_announced = 1;
    const char *text = "Polygons found during read. Converting to tris\n";
    if (debug_switch)
      log_info("%s", text);
    else
      log_warn("%s", text);
    print_console("%s", text);
  }
  if (debug_switch) log_debug("Converting gco_id %d from polygon to tris\n", id);
}

gco_fsol_poly *count_fsol_triangles(const gco_fsol *fsol, int *count) {
  int n = 0;
  // A polygon with holes takes one slot, a plain one its size less two, and one with fewer than
  // three vertices takes none. A triangle, a hexagon and a holed polygon need 1 + 4 + 1 = 6.
  for (int i = 0; i < fsol->npolys; ++i) {
    const gco_fsol_poly &poly = fsol->polys[i];
    if (loop_count(poly) > 1)
      ++n;
    else if (first_loop_size(poly) >= 3)
      n += first_loop_size(poly) - 2;
  }
  *count = n;
  // The spare record keeps the size above zero, so a null result means that memory ran out and not
  // that there are no triangles.
  return static_cast<gco_fsol_poly *>(calloc(n + 1, sizeof(gco_fsol_poly)));
}

void free_fsol_polygons(gco_fsol *fsol) {
  free_fsol_poly_list(fsol->polys, fsol->npolys);
  fsol->polys = nullptr;
  fsol->npolys = 0;
}

void convert_fsol_to_tris(gco_data *slots, int id) {
  if (!is_fsol(slots[id]) || !fsol_needs_conversion(slots, id)) return;
  auto *fsol = static_cast<gco_fsol *>(slots[id].body);
  announce_polygon_conversion(id);
  if (!fsol->polys || fsol->npolys <= 0) return;
  // This must come before any fanning or copying, since both trust the loop sizes and copy the
  // vertex indices on.
  if (!loops_in_range(*fsol)) {
    log_error(
        "Error: Fsol gco_id %d has a polygon naming a vertex it does not have; its "
        "polygons are kept\n",
        id);
    return;
  }
  int count = 0;
  gco_fsol_poly *polys = count_fsol_triangles(fsol, &count);
  if (!polys) {
    print_gco_error(GCO_ERR_NO_MEMORY, "convert_fsol_to_tris");
    return;
  }
  int made = 0;
  for (int i = 0; i < fsol->npolys; ++i) {
    const gco_fsol_poly &poly = fsol->polys[i];
    if (loop_count(poly) > 1)
      keep_polygon(poly, &polys[made++]);
    else
      fan_polygon(poly, polys, &made);
  }
  // The old polygons go only after the new list is complete, because both kinds of copy read from
  // them. An exit further up leaves the solid with its polygons untouched.
  free_fsol_polygons(fsol);
  fsol->polys = polys;
  fsol->npolys = made;
}

void convert_fsol_polygons(gco_data *slots, int count) {
  if (!polys_to_tris_switch || !slots) return;
  // Files with design source code 1 keep their polygons, and the request attributes stay in place.
  if (is_catia_v4_source(slots, count)) {
    if (debug_switch)
      log_warn("Warning: Read leg code: CatiaV4. Will not convert polygons to tris");
    else
      log_info("Info: Read leg code: CatiaV4. Will not convert polygons to tris");
    return;
  }
  log_debug("Converting polygons to tris. Starting search for polygons\n");
  for (int i = 0; i < count; ++i)
    if (is_fsol(slots[i])) convert_fsol_to_tris(slots, i);
  log_debug("Converting polygons to tris. Completed search for polygons\n");
}
