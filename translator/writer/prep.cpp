// Block preparation passes that the driver runs before the structure walk:
// groups into details, the part's material onto its solids, instance names
// filled in from their details, details of infinite lines marked, large
// datum planes tagged or dropped, the parent links between details and
// dittos, and the back references of flat-to-screen annotations.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rk_geometry.h"
#include "rk_repair.h"
#include "writer_internal.h"

namespace {

// Null unless the slot is a live ditto with a record that places a live detail. A detail without a
// record gives null too, so after a non-null answer callers read the ditto's body without testing
// it again.
const gco_detail *detail_of(const gco_block *block, int ditto) {
  if (!gco_live_slot(block, ditto, GCO_DITTO) || !block->slots[ditto].body) return nullptr;
  int detail = static_cast<const gco_ditto *>(block->slots[ditto].body)->detail;
  if (!gco_live_slot(block, detail, GCO_DETAIL)) return nullptr;
  return static_cast<const gco_detail *>(block->slots[detail].body);
}

// visits: the dittos a whole-block walk may still visit. Sub-assemblies shared
// at many levels give more paths than any real model has.
void link_branch(gco_block *block, int ditto, std::vector<int> &path, long &visits) {
  // The budget is shared by the whole walk, not by one branch. The first call over it takes visits
  // from 0 to -1 and logs; later calls go lower and return silently, so the error appears once.
  if (visits-- <= 0) {
    if (visits == -1) log_error("Parent pointers stop: the ditto tree has too many paths\n");
    return;
  }
  // A ditto read without its record places nothing.
  const gco_detail *body = detail_of(block, ditto);
  if (!body) return;
  const int detail = static_cast<const gco_ditto *>(block->slots[ditto].body)->detail;
  // A detail placed by several dittos keeps only the ditto visited last, since each visit
  // overwrites the link.
  block->slots[detail].parent = ditto;
  log_debug("parent pointers : detail %d <--- ditto %d\n", detail, ditto);
  path.push_back(detail);
  for (int i = 0; i < body->nmembers; ++i) {
    int member = body->members[i];
    if (!gco_live_slot(block, member, GCO_DITTO)) continue;
    // The member gets its parent before the checks below, so a ditto is linked even when the walk
    // does not go into it.
    block->slots[member].parent = detail;
    log_debug("parent pointers : ditto %d <--- detail %d\n", member, detail);
    const gco_detail *below = detail_of(block, member);
    int next = below ? static_cast<const gco_ditto *>(block->slots[member].body)->detail : -1;
    bool cycle = false;
    // path holds the details open above this point. If detail 5 holds ditto 7 and ditto 7 places
    // detail 5 again, next is 5 and is found in path. Ditto 7 still gets its parent, but detail 5
    // keeps the link it has and the recursion ends.
    for (int open : path) cycle = cycle || open == next;
    // The path length also bounds the recursion depth: no more than 1000 details are open at once.
    if (below && !cycle && path.size() < 1000) link_branch(block, member, path, visits);
  }
  // Undoes the push above, so that a sibling branch may enter the same detail without it being
  // taken for a cycle.
  path.pop_back();
}

// A live solid, closed, open or faceted, whose header has dependency 'n', the same mark by which
// the parent pass picks the dittos it starts from.
bool top_level_solid(const gco_block *block, int slot) {
  const gco_data &s = block->slots[slot];
  if (s.status < 0 || !s.header || s.header->dependency != 'n') return false;
  int type = s.header->type;
  return type == GCO_BREP || type == GCO_OPEN_BREP || type == GCO_FSOL || type == GCO_FSOL2;
}

// The design's material keys and the name and flag each is written with.
struct material_key {
  int key;
  // Both the value type that the design's attribute must have and the choice of the member of its
  // value to copy: 't' text, 'i' integer, 'd' double.
  char type;
  const char *name;
  char flag;
};
constexpr material_key material_keys[] = {
    {60000, 't', "MATERIAL_NAME", ATTR_UNKNOWN},
    {60010, 'i', "MATERIAL_GCO_ID", ATTR_KNOWN},
    {80002, 'd', "DENSITY Kg/M^3", ATTR_UNKNOWN},
};
// Once this many solids are collected, the next one logs an error and ends the search; the solids
// found so far still get the material.
constexpr int max_part_solids = 128;

// Deleting the key first makes the design's value replace the one on the solid instead of standing
// beside it. The list that a comes from is not touched by this, because it belongs to slot 0, a
// design and not a solid.
void copy_material_attribute(gco_block *block, const attribute &a, const material_key &k,
                             const std::vector<int> &solids) {
  for (int solid : solids) {
    delete_attributes_by_key(block->slots, solid, k.key);
    if (k.type == 't')
      add_text_attribute_k_u(block->slots, solid, k.key, k.name, a.values[0].t, k.flag);
    else if (k.type == 'i')
      add_int_attribute_k_u(block->slots, solid, k.key, k.name, a.values[0].i, k.flag);
    else
      add_double_attribute_k_u(block->slots, solid, k.key, k.name, a.values[0].d, k.flag);
  }
}

// The name's first value replaced by "<name>_INFINITE", with the log line.
void rename_infinite(gco_block *block, int slot, const char *line) {
  // "AXIS" becomes "AXIS_INFINITE". A slot without a name, or with one that is not text, stays as
  // it is, while a null text counts as empty. The line format must take two strings, the old name
  // and then the new one.
  int row = -1;
  if (find_attribute(block->slots, slot, GCO_KEY_TAG, &row) != 0) return;
  const attribute &a = block->slots[slot].attributes->items[row];
  if (a.value_type != 't' || a.value_count < 1 || !a.values) return;
  std::string old = a.values[0].t ? a.values[0].t : "";
  std::string name = old + "_INFINITE";
  log_debug(line, old.c_str(), name.c_str());
  const char *values[] = {name.c_str()};
  set_text_attribute_values(block->slots, slot, row, 1, values);
}

// The only member of the ditto's detail when that is a live infinite string, else -1.
int infinite_member(const gco_block *block, int ditto) {
  // The non-null body also proves that the slot is a ditto with a record, which the infinite
  // strings pass relies on when it reads the detail id.
  const gco_detail *body = detail_of(block, ditto);
  if (!body || body->nmembers != 1 || !body->members) return -1;
  int member = body->members[0];
  if (!gco_live_slot(block, member, GCO_STRING)) return -1;
  return has_infinite_attribute(block->slots, member) ? member : -1;
}

// The box of the curve of an edge: strings by their points, pcurves by their
// control polygon, conics by points along their range.
void add_curve_box(const gco_block *block, int curve, double box[6]) {
  // box holds the minima in 0 to 2 and the maxima in 3 to 5, and is only ever widened, so calls
  // for many curves add up. fmin and fmax pass over a NaN when the other value is a number, so a
  // bad coordinate does not spoil the box.
  auto add = [box](const double *p, const double *origin) {
    for (int i = 0; i < 3; ++i) {
      double v = p[i] + (origin ? origin[i] : 0.0);
      box[i] = std::fmin(box[i], v);
      box[3 + i] = std::fmax(box[3 + i], v);
    }
  };
  if (gco_live_slot(block, curve, GCO_STRING) && block->slots[curve].body) {
    auto *string = static_cast<const gco_string *>(block->slots[curve].body);
    for (int s = 0; s < string->nsegs && string->segments; ++s)
      for (int p = 0; p < string->segments[s].npoints && string->segments[s].points; ++p)
        add(string->segments[s].points + 3 * p, nullptr);
  } else if (gco_live_slot(block, curve, GCO_PCURVE) && block->slots[curve].body) {
    // Points lie four doubles apart; the first three are offsets from the pcurve's origin and the
    // fourth is not read. Control points may lie off the curve, so the box can be larger than the
    // curve itself.
    auto *pcurve = static_cast<const gco_pcurve *>(block->slots[curve].body);
    for (int p = 0; p < pcurve->npoints && pcurve->points; ++p)
      add(pcurve->points + 4 * p, pcurve->origin);
  } else if (gco_live_slot(block, curve, GCO_CONIC) && block->slots[curve].body) {
    constexpr int samples = 65;
    double params[samples], points[3 * samples];
    // The parameters run evenly from 0 to 1 with both ends included, in steps of 1/64. If the
    // evaluation fails, the conic adds nothing to the box.
    for (int i = 0; i < samples; ++i) params[i] = i / double(samples - 1);
    auto *conic = static_cast<const gco_conic *>(block->slots[curve].body);
    if (eval_conic_points(conic, samples, params, 1, points) == 0)
      for (int i = 0; i < samples; ++i) add(points + 3 * i, nullptr);
  }
}

// Calls visit with every face id of the body, shell by shell in face-list
// order, while it answers true.
template <typename Visit>
void for_each_face(const gco_block *block, int solid, Visit visit) {
  // faces is one flat list for all shells and nfaces gives the length of each shell's run. With
  // nfaces {2, 3}, shell 0 takes entries 0 and 1 and shell 1 takes entries 2 to 4. A negative
  // count is taken as zero, so the start of the next run never moves back.
  auto *body = static_cast<const gco_bsolid *>(block->slots[solid].body);
  if (!body || !body->nfaces || !body->faces) return;
  for (int shell = 0, at = 0; shell < body->nshells; ++shell) {
    int n = body->nfaces[shell] > 0 ? body->nfaces[shell] : 0;
    for (int f = 0; f < n; ++f)
      if (!visit(body->faces[at + f])) return;
    at += n;
  }
}

// The box of a body through the curves of the edges of all its faces.
void bbox_brep(const gco_block *block, int solid, double box[6]) {
  // The visitor answers true even for a face it skips, so the walk covers the whole body. An edge
  // shared by two faces is added twice, which does not change the box.
  for_each_face(block, solid, [&](int face) {
    if (!gco_live_slot(block, face, GCO_FACE) || !block->slots[face].body) return true;
    auto *body = static_cast<const gco_face *>(block->slots[face].body);
    int entries = writer_face_entry_count(body);
    for (int e = 0; e < entries && body->edgeptr; ++e) {
      int edge = body->edgeptr[e];
      // Only positive edge ids are followed; other entries of the list are passed over.
      if (edge > 0 && gco_live_slot(block, edge, GCO_EDGE) && block->slots[edge].body)
        add_curve_box(block, static_cast<const gco_edge *>(block->slots[edge].body)->curve, box);
    }
    return true;
  });
}

// The first five faces of an open body, shell by shell, and the planes of
// the planar ones; the face count stops at five.
struct plane_faces {
  // count takes in every visited face, planar or not, live or not. faces and planes are parallel
  // and filled up to planar, which cannot exceed count and so fits the five places.
  int count = 0;
  int planar = 0;
  int faces[5]{};
  int planes[5]{};
};

plane_faces count_plane_faces(const gco_block *block, int solid) {
  plane_faces out;
  for_each_face(block, solid, [&](int face) {
    ++out.count;
    if (gco_live_slot(block, face, GCO_FACE) && block->slots[face].body) {
      int surface = static_cast<const gco_face *>(block->slots[face].body)->surfid;
      if (gco_live_slot(block, surface, GCO_PLANE)) {
        out.faces[out.planar] = face;
        out.planes[out.planar++] = surface;
      }
    }
    // Stopping at five loses nothing, as the caller acts only on bodies of exactly one or three
    // faces, and it keeps the arrays within bounds.
    return out.count < 5;
  });
  return out;
}

void check_large_solid(gco_block *block, int solid, int limit) {
  plane_faces found = count_plane_faces(block, solid);
  // All faces must be planar: a body of three faces with two planes is left alone.
  bool single = found.count == 1 && found.planar == 1;
  bool three = found.count == 3 && found.planar == 3;
  if (!single && !three) return;
  double box[6] = {0, 0, 0, 0, 0, 0};
  bbox_brep(block, solid, box);
  double extent[3];
  for (int i = 0; i < 3; ++i)
    extent[i] = std::fabs(box[3 + i] - box[i]) * model_unit_factor / 1000.0;
  log_info(single ? "Plane extents x,y,z :\n%g,\n%g\n%g\n"
                  : "Solid (3 planes) extents x,y,z :\n%g,\n%g\n%g\n",
           extent[0], extent[1], extent[2]);
  int over = 0;
  for (double e : extent) over += e > limit ? 1 : 0;
  // A single plane is large when at least one extent is over the limit, three planes only when all
  // three are. With a limit of 100 and extents 150, 150 and 0, over is 2: the single plane goes on
  // and the three planes return here.
  if (single ? over == 0 : over < 3) return;
  log_info(single ? "Plane exceeds LARGE face check of %d Meters\n"
                  : "Solid (3 planes) exceeds LARGE face check of %d Meters\n",
           limit);
  for (int i = 0; i < found.planar; ++i) {
    if (writer_options.create_datum_planes) {
      add_text_attribute_k_u(block->slots, found.faces[i], 22100, "DATUM_PLANE_FACE", "1",
                             ATTR_UNKNOWN);
    } else {
      // A negative status makes the slot dead for later passes. The face goes together with its
      // plane, and the solid follows after the loop, so no live solid is left pointing at dropped
      // faces.
      block->slots[found.faces[i]].status = -1;
      block->slots[found.planes[i]].status = -1;
    }
  }
  if (!writer_options.create_datum_planes) block->slots[solid].status = -1;
}

} // namespace

// Acts only on parts with two or more top-level solids, and a solid that already has a density
// keeps it.
void add_default_density_multi_solid(gco_block *block) {
  std::vector<int> solids;
  for (int slot = 0; slot < block->count; ++slot)
    if (top_level_solid(block, slot)) solids.push_back(slot);
  if (solids.size() < 2) return;
  for (int solid : solids) {
    if (writer_has_key(block->slots, solid, 80002)) continue;
    log_info("Add Default density to solid in multi solid part\n");
    add_double_attribute_k_u(block->slots, solid, 80002, "DENSITY Kg/M^3", 1000.0, ATTR_UNKNOWN);
  }
}

void flush_part_material(gco_block *block) {
  if (!writer_options.part_materials_on_solids || !writer_globals.part_data) return;
  // This must come before the copy below: a density on the design then replaces the default of
  // 1000 just added. In the reverse order the default would still be skipped, but only for solids
  // that the copy had reached.
  add_default_density_multi_solid(block);
  std::vector<int> solids;
  for (int slot = 0; slot < block->count; ++slot) {
    if (!top_level_solid(block, slot)) continue;
    if (solids.size() == max_part_solids) {
      log_error("Flush Part Material - More Solids than expected !\n");
      break;
    }
    solids.push_back(slot);
  }
  // The material is read from slot 0 alone, which must be a live design with attributes.
  if (solids.empty() || !gco_live_slot(block, 0, GCO_DESIGN) || !block->slots[0].attributes) return;
  const attribute_list *list = block->slots[0].attributes;
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.value_count < 1 || !a.values) continue;
    // The type must match as well as the key, and a null text is not copied, so an unusable design
    // value leaves the solids' own attributes in place.
    for (const material_key &k : material_keys)
      if (a.key == k.key && a.value_type == k.type && (k.type != 't' || a.values[0].t))
        copy_material_attribute(block, a, k, solids);
  }
}

// Tests the same key that the infinite strings pass writes on a detail, so it answers 1 for marked
// details as well as for the strings themselves.
int has_infinite_attribute(gco_data *slots, int slot) {
  return writer_has_key(slots, slot, 30318) ? 1 : 0;
}

int _put_gco_block_infinite_strings(gco_block *block) {
  log_debug("_put_gco_block_infinite_strings >>>>\n");
  for (int slot = 0; slot < block->count; ++slot) {
    if (infinite_member(block, slot) < 0) continue;
    int detail = static_cast<const gco_ditto *>(block->slots[slot].body)->detail;
    add_text_attribute_k_u(block->slots, detail, 30318, "INFINITE", "Yes", ATTR_UNKNOWN);
    rename_infinite(block, detail, "Rename parent detail %s -> %s\n");
    rename_infinite(block, slot, "Rename parent ditto  %s -> %s\n");
  }
  log_debug("_put_gco_block_infinite_strings <<<<\n");
  return 1;
}

// The limit is in metres, and a value below 1 turns the pass off. Only open bodies are looked at.
void _put_gco_block_qx_omit_large_faces(gco_block *block) {
  int limit = writer_globals.large_plane_limit;
  if (limit < 1) return;
  log_debug("_put_gco_block_qx_omit_large_faces >>>>\n");
  for (int slot = 0; slot < block->count; ++slot)
    if (gco_live_slot(block, slot, GCO_OPEN_BREP)) check_large_solid(block, slot, limit);
  log_debug("_put_gco_block_qx_omit_large_faces <<<<\n");
}

int _put_gco_block_qx_remove_groups(gco_block *block) {
  log_debug("_put_gco_block_qx_remove_groups >>>>\n");
  int groups = 0;
  for (int slot = 0; slot < block->count; ++slot)
    groups += gco_live_slot(block, slot, GCO_GROUP) ? 1 : 0;
  if (groups > 0) {
    log_info("Expanding GCO block (GROUPS ADDED) from %d to %d\n", block->count,
             block->count + groups + 100);
    // Room is made before the conversion, one slot per group and 100 spare. If the block cannot
    // grow, the groups stay as they are; the returned number is that of the groups found in either
    // case.
    if (grow_gco_block(block, groups + 100) != 0)
      log_error("Failed to expand GCO block size !\n");
    else
      convert_groups_to_details(block);
  }
  log_debug("_put_gco_block_qx_remove_groups <<<< [%d]\n", groups);
  return groups;
}

int _put_gco_block_qx_check_bad_data(gco_block *block) {
  log_debug("_put_gco_block_qx_check_bad_data >>>>\n");
  int bad = 0;
  for (int slot = 0; slot < block->count && !bad; ++slot) {
    if (!gco_live_slot(block, slot, GCO_VERTEX) || !block->slots[slot].body) continue;
    const double *xyz = static_cast<const gco_vertex *>(block->slots[slot].body)->xyz;
    // NaN is the only value that differs from itself. The slot loop ends after the first vertex
    // that has one.
    for (int i = 0; i < 3; ++i) bad |= xyz[i] != xyz[i] ? 1 : 0;
  }
  log_debug("_put_gco_block_qx_check_bad_data <<<< [%d]\n", bad);
  return bad;
}

int _put_gco_block_qx_fix_int_names(gco_block *block) {
  log_debug("_put_gco_block_qx_fix_int_names >>>>\n");
  for (int slot = 0; slot < block->count; ++slot) {
    if (!gco_live_slot(block, slot, GCO_DITTO) || !block->slots[slot].body) continue;
    int row = -1;
    bool has_row = find_attribute(block->slots, slot, GCO_KEY_TAG, &row) == 0;
    const attribute *name = has_row ? &block->slots[slot].attributes->items[row] : nullptr;
    // A row that holds no usable text counts as empty, whatever its type, but only a text row is
    // filled in below; a row of another type is left alone.
    bool empty = name && (name->value_type != 't' || name->value_count < 1 || !name->values ||
                          !name->values[0].t || !*name->values[0].t);
    if (name && !empty) continue;
    int detail = static_cast<const gco_ditto *>(block->slots[slot].body)->detail;
    if (!gco_live_slot(block, detail, GCO_DETAIL)) continue;
    char *detail_name = get_name_attribute_copy(block->slots, detail);
    // A detail name of a single character is not passed on to the ditto.
    if (detail_name && strlen(detail_name) > 1) {
      if (!name) {
        add_text_attribute_k_u(block->slots, slot, GCO_KEY_TAG, "TAG", detail_name, ATTR_UNKNOWN);
      } else if (name->value_type == 't') {
        const char *values[] = {detail_name};
        set_text_attribute_values(block->slots, slot, row, 1, values);
      }
    }
    // The name is a copy owned here, so it is freed on every path, also when it was too short to
    // use.
    free(detail_name);
  }
  log_debug("_put_gco_block_qx_fix_int_names <<<<\n");
  return 1;
}

// A negative slot relinks the whole block; otherwise only the branch below that ditto is walked
// and links elsewhere stay.
int _put_gco_block_add_parent_pointers(gco_block *block, int slot) {
  // Set before the early return, so the annotation search has its bound even when no parent links
  // are made.
  set_annotation_search_bound(block->count);
  if (writer_globals.pmi_assoc_old) return 1;
  log_debug("_put_gco_block_add_parent_pointers >>>>\n");
  std::vector<int> path;
  // A block of 500 slots gets 105000 visits.
  long visits = block->count * 10L + 100000;
  if (slot < 0) {
    // Old links are cleared first because the walk writes only to slots it reaches; whatever no
    // top-level ditto leads to keeps -1.
    for (int i = 0; i < block->count; ++i)
      if (gco_live_slot(block, i, GCO_DITTO) || gco_live_slot(block, i, GCO_DETAIL))
        block->slots[i].parent = -1;
    for (int i = 0; i < block->count; ++i)
      if (gco_live_slot(block, i, GCO_DITTO) && block->slots[i].header->dependency == 'n')
        link_branch(block, i, path, visits);
    dump_assembly_tree(block);
  } else if (gco_live_slot(block, slot, GCO_DITTO)) {
    link_branch(block, slot, path, visits);
  }
  log_debug("_put_gco_block_add_parent_pointers <<<<\n");
  return 1;
}

void _put_gco_block_add_zoomable_pmi_pointers(gco_block *block, int) {
  set_annotation_search_bound(block->count);
  if (!writer_options.pmi_flat_to_screen) return;
  log_debug("_put_gco_block_add_zoomable_pmi_pointers >>>>\n");
  // With zoomable_pmi at any value but 2 the loop does not run at all.
  for (int slot = 0; writer_options.zoomable_pmi == 2 && slot < block->count; ++slot) {
    if (!gco_live_slot(block, slot, GCO_DIMENSION2) || !is_pmi_flat_to_screen(block->slots, slot))
      continue;
    std::string back = std::to_string(slot);
    int found = -1;
    // Asks for the associated annotations one index at a time until the answer is not 1. Owner -1
    // searches the block below the bound set at the top, so that call has to come first.
    for (int n = 0; get_dim2_assoc_dim2(block->slots, -1, slot, n, &found, 1) == 1; ++n) {
      // An id outside the block is skipped without ending the search, since later indexes may
      // still give usable ones.
      if (found < 0 || found >= block->count) continue;
      // The reference is stored as text on the annotation that was found: if slot 42 leads to slot
      // 57, slot 57 gets "42".
      add_text_attribute_k_u(block->slots, found, 30326, "POSITION_REF_BACK", back.c_str(),
                             ATTR_UNKNOWN);
      log_debug("zoomable PMI back pointer %s <- %d\n", back.c_str(), found);
    }
  }
  log_debug("_put_gco_block_add_zoomable_pmi_pointers <<<<\n");
}
