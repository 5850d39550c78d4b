// Solid fix-up, healing and edge-curve validation: the repairs the writer
// runs on the boundary-representation solids of the block before any
// geometry is written. The repair work belongs to the repair library; this
// decides what is repaired, in which order, and what becomes of a solid
// whose repair fails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rk_geometry.h"
#include "rk_repair.h"
#include "writer_internal.h"

namespace {

// The type of a live entity of the block, else -1. The fix-up works on
// temporary blocks as well as on the block being written.
int slot_type(const gco_block *block, int id) {
  if (id < 0 || id >= block->count) return -1;
  const gco_data &s = block->slots[id];
  return s.status >= 0 && s.header && s.body ? s.header->type : -1;
}

bool is_brep(const gco_block *block, int slot) {
  const int type = slot_type(block, slot);
  return type == GCO_BREP || type == GCO_OPEN_BREP;
}

// The face ids of a solid, shell after shell (a copy: the block may move).
std::vector<int> solid_faces(const gco_block *block, int solid) {
  const gco_bsolid *s = static_cast<const gco_bsolid *>(block->slots[solid].body);
  int total = 0;
  for (int i = 0; i < s->nshells && s->nfaces; ++i) total += s->nfaces[i];
  return s->faces ? std::vector<int>(s->faces, s->faces + total) : std::vector<int>{};
}

void flush_progress(void) {
  if (progress_file) fflush(progress_file);
}

// ---- edge-curve validation -----------------------------------------------------------

bool has_uv_curves(const gco_face *face) {
  for (int i = 0; face->edgecurve && i < gco_face_entry_count(face); ++i)
    if (face->edgecurve[i]) return true;
  return false;
}

// Out when the face's curves reach past the surface's box by more than the
// margins, in the directions that are not closed.
bool face_is_out(const gco_param_box &face, const gco_param_box &surf, int uclosed, int vclosed,
                 double du, double dv) {
  const bool u_out = surf.umin - du > face.umin || face.umax > surf.umax + du;
  const bool v_out = surf.vmin - dv > face.vmin || face.vmax > surf.vmax + dv;
  if (vclosed) return u_out;
  if (uclosed) return v_out;
  return u_out || v_out;
}

void log_out_face(int face, const gco_param_box &f, const gco_param_box &s, int uclosed,
                  int vclosed, double du, double dv) {
  log_debug("FACE id %d\n", face);
  log_debug("FACE extents min [%10.4f %10.4f] max [%10.4f %10.4f]\n", f.umin, f.vmin, f.umax,
            f.vmax);
  log_debug("SURF extents min [%10.4f %10.4f] max [%10.4f %10.4f]\n", s.umin, s.vmin, s.umax,
            s.vmax);
  if (!uclosed) log_debug("Surface Expected to be U %10.5f Bigger or\n", du);
  if (!vclosed) log_debug("Surface Expected to be V %10.5f Bigger \n", dv);
}

// ---- fix-up of one solid -------------------------------------------------------------

struct fixup_counts {
  int errors = 0, omitted = 0, degraded = 0;
  // The solids a failed validation put back as read: validated again they
  // would fail again, and go back again, without end.
  std::vector<int> as_read;
};

// Makes a face's uv curves with `make`; when they cannot be made the face
// gets its loops and curves as read back, so that it is written as read, as
// without the fix-up (its status keeps the failure, so the passes that walk
// the block leave it alone). False then.
template <class Make>
bool curves_made_or_kept(gco_block *block, int face, Make make) {
  gco_face *read = gco_live_body<gco_face>(block, face, GCO_FACE);
  gco_face *kept = read ? copy_face(&read) : nullptr;
  if (make() == 0) {
    if (kept) free_face(&kept);
    return true;
  }
  gco_face *made = static_cast<gco_face *>(block->slots[face].body);
  if (kept && made) {
    free_face(&made);
    block->slots[face].body = kept;
  } else if (kept) {
    free_face(&kept);
  }
  return false;
}

// Omits the faces whose slots are dead; a face whose edge data cannot be
// made is written as read. False when a dead face could not be omitted (the
// solid is then corrupt).
bool check_faces(gco_block *block, int solid, fixup_counts &counts) {
  bool corrupt = false;
  std::vector<int> faces = solid_faces(block, solid);
  for (int face : faces) {
    if (face == 0) continue;
    if (gco_live_body<gco_face>(block, face, GCO_FACE)) {
      if (!curves_made_or_kept(block, face, [&] { return make_face_curvelist(block, face); })) {
        log_warn("Face [%d] is written as read: its 2D curves cannot be made\n", face);
        ++counts.degraded;
      }
      continue;
    }
    log_error("Skipping Corrupt Face [%d]\n", face);
    ++counts.errors;
    ++write_error_state;
    if (omit_face_from_solid(block, face) == 0) {
      log_warn("Invalid Face omitted - GCO ID [%d]\n", face);
      ++counts.omitted;
    } else {
      log_warn("Unable to Omit invalid Face - GCO ID [%d]\n", face);
      ++counts.errors;
      corrupt = true;
    }
    ++write_error_state;
  }
  return !corrupt;
}

// The first solid of the temporary block worth splitting: more than one
// shell or more than one face in its first shell; -1 none, -2 only
// single-face solids.
int splittable_solid(const gco_block *temp) {
  int found = -1;
  for (int slot = 0; slot < temp->count; ++slot) {
    if (!is_brep(temp, slot)) continue;
    const gco_bsolid *s = static_cast<const gco_bsolid *>(temp->slots[slot].body);
    if (s->nshells > 1 || (s->nshells == 1 && s->nfaces && s->nfaces[0] > 1)) return slot;
    found = -2;
  }
  return found;
}

// The one face of a solid, or -1.
int single_face(const gco_block *block, int solid) {
  std::vector<int> faces = solid_faces(block, solid);
  return faces.size() == 1 ? faces[0] : -1;
}

// Whether the single-face solid of the temporary block can be written as it
// was read, its repair having failed: its face bounded by loops, or on a
// surface that bounds itself (closed both ways, a sphere).
bool passes_as_read(gco_block *temp) {
  for (int slot = 0; slot < temp->count; ++slot) {
    if (!is_brep(temp, slot)) continue;
    const int id = single_face(temp, slot);
    const gco_face *face = gco_live_body<gco_face>(temp, id, GCO_FACE);
    if (!face || slot_type(temp, face->surfid) < 0) return false;
    if (face->ndom > 0) return true;
    int uclosed = 0, vclosed = 0;
    gco_param_box box{};
    if (slot_type(temp, face->surfid) == GCO_SPHERE) return true;
    return check_surface_closed(temp->slots, face->surfid, &uclosed, &vclosed, &box) == 0 &&
           uclosed && vclosed;
  }
  return false;
}

// The new solids replace the deleted one in the first detail that lists it.
void replace_in_detail(gco_block *block, int solid, int first_new) {
  std::vector<int> added;
  for (int slot = first_new; slot < block->count; ++slot)
    if (is_brep(block, slot)) added.push_back(slot);
  for (int slot = 0; slot < block->count; ++slot) {
    gco_detail *detail = gco_live_body<gco_detail>(block, slot, GCO_DETAIL);
    if (!detail || !detail->members) continue;
    std::vector<int> members;
    bool listed = false;
    for (int i = 0; i < detail->nmembers; ++i) {
      if (detail->members[i] == solid)
        listed = true;
      else
        members.push_back(detail->members[i]);
    }
    if (!listed) continue;
    members.insert(members.end(), added.begin(), added.end());
    free_detail(reinterpret_cast<gco_detail **>(&block->slots[slot].body));
    block->slots[slot].body = create_detail(2700, static_cast<int>(members.size()), members.data());
    for (int id : added) block->slots[id].header->dependency = 'g';
    return;
  }
}

// Splits the faces of a solid that failed validation off as single-face
// solids, from its copy in the temporary block; a solid of one face goes
// back as read.
void split_solid(gco_block *block, int solid, gco_block *temp, fixup_counts &counts) {
  const int source = splittable_solid(temp);
  if (source == -1) {
    log_warn("Failed to extract faces of solid [%d] \n", solid);
    ++counts.errors;
    ++write_error_state;
    flush_progress();
    return;
  }
  if (source >= 0 && extract_solid_faces(temp, source) != 0) {
    log_warn("Failed to extract solid [%d]\n", solid);
    ++counts.errors;
    ++write_error_state;
    flush_progress();
    return;
  }
  if (source >= 0) {
    temp->slots[source].status = -1;
  } else if (!passes_as_read(temp)) {
    log_warn("Face processing failure - single face omitted\n");
    log_warn("Invalid Face omitted - GCO ID [%d]\n", single_face(block, solid));
    ++counts.omitted;
    ++write_error_state;
    flush_progress();
    return;
  } else {
    log_warn("Face processing failure - face [%d] of solid [%d] is written as read\n",
             single_face(block, solid), solid);
  }
  const double tolerance = 0.001 / model_unit_factor;
  for (int slot = 0; slot < temp->count; ++slot) {
    if (!is_brep(temp, slot)) continue;
    std::vector<int> faces = solid_faces(temp, slot);
    if (!faces.empty() && !curves_made_or_kept(temp, faces[0], [&] {
          return make_face_curvelist_tol(temp, faces[0], tolerance, 0);
        }))
      log_warn("Face [%d] of solid [%d] is written as read: its 2D curves cannot be made\n",
               faces[0], solid);
  }
  const int first_new = block->count;
  if (copy_gco_block(temp, block) != 0) {
    log_error("Failed to copy fixed solid [%d] \n", solid);
    ++counts.errors;
    ++write_error_state;
    flush_progress();
    return;
  }
  if (block->count == first_new) return;
  if (source < 0)
    for (int slot = first_new; slot < block->count; ++slot)
      if (is_brep(block, slot)) counts.as_read.push_back(slot);
  log_info("...valid faces of solid will be created as separate tsurfs\n");
  ++counts.degraded;
  flush_progress();
  replace_in_detail(block, solid, first_new);
}

void fix_solid(gco_block *block, int solid, fixup_counts &counts) {
  if (!check_faces(block, solid, counts)) {
    block->slots[solid].status = -1;
    log_warn("solid [%d] has corrupt Face\n", solid);
    ++counts.errors;
    flush_progress();
    return;
  }
  gco_block temp{};
  if (copy_brep_block(block, solid, &temp) != 0) {
    log_error("Failed to copy solid [%d] \n", solid);
    ++counts.errors;
    flush_progress();
    ++write_error_state;
    free_gco_block(&temp);
    return;
  }
  if (validate_solid_faces_block(block, solid) != 0) {
    for (int face : solid_faces(block, solid))
      if (face > 0 && face < block->count && block->slots[face].status == -1 &&
          block->slots[face].header && block->slots[face].header->type == GCO_FACE)
        log_warn("Face [%d] of solid [%d] cannot be validated\n", face, solid);
    block->slots[solid].status = -1;
    log_warn("solid [%d] is not acceptably defined\n", solid);
    ++counts.errors;
    flush_progress();
    split_solid(block, solid, &temp, counts);
  }
  free_gco_block(&temp);
}

} // namespace

void validate_3D_edgecurves(gco_block *block) {
  double &tolerance = writer_options.validate_2d_curves_tol;
  if (tolerance < 0.00001 || tolerance > 1.0) {
    log_info("validate_3D_edgecurves tol out of range 0.00001 - 1.0 at [%g]\n", tolerance);
    tolerance = 0.01;
  }
  clear_3d_curve_faces();
  if (!writer_options.validate_2d_curves || !block) return;
  log_info("Validate 3D curves tol (percentage diff between face & surf extents) = [%g]  ...\n",
           tolerance);
  writer_options.use_3d_curves = 0;
  int examined = 0, marked = 0;
  for (int slot = 0; slot < block->count; ++slot) {
    const gco_face *face = gco_live_body<gco_face>(block, slot, GCO_FACE);
    if (!face) continue;
    if (!has_uv_curves(face)) break;
    ++examined;
    gco_param_box surf{}, extent{};
    int uclosed = 0, vclosed = 0;
    if (slot_type(block, face->surfid) < 0 ||
        check_surface_closed(block->slots, face->surfid, &uclosed, &vclosed, &surf) != 0)
      continue;
    if ((uclosed && vclosed) || get_face_uv_extents(face, &extent) != 0) continue;
    const double du = (surf.umax - surf.umin) * tolerance, dv = (surf.vmax - surf.vmin) * tolerance;
    if (!face_is_out(extent, surf, uclosed, vclosed, du, dv)) continue;
    log_out_face(slot, extent, surf, uclosed, vclosed, du, dv);
    add_3d_curve_face(slot);
    ++marked;
  }
  if (marked == 0)
    log_info("Auto used 3D curves - NOT NEEDED\n");
  else
    log_info("Auto used 3D curves - ENABLED for %d FACES of %d\n", marked, examined);
}

void _put_gco_block_qx_fixup_faces(gco_block *block) {
  log_debug("_put_gco_block_qx_fixup_faces >>>>\n");
  const int count = block->count;
  for (int solid = 0; solid < count; ++solid) {
    if (!is_brep(block, solid)) continue;
    bool rounded = false;
    for (int face : solid_faces(block, solid)) {
      const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
      const int type = f ? slot_type(block, f->surfid) : -1;
      rounded = rounded || type == GCO_CYLINDER || type == GCO_CONE || type == GCO_SPHERE;
    }
    if (!rounded) continue;
    log_debug("fixup - validate faces for solid [%d]\n", solid);
    validate_solid_faces_block(block, solid);
  }
  log_debug("_put_gco_block_qx_fixup_faces <<<<\n");
}

int fixup_solids(gco_block *block) {
  fixup_counts counts;
  for (int slot = 0; slot < block->count; ++slot)
    if (is_brep(block, slot) &&
        std::find(counts.as_read.begin(), counts.as_read.end(), slot) == counts.as_read.end())
      fix_solid(block, slot, counts);
  flush_progress();
  if (counts.omitted) return -3;
  if (counts.degraded) return -2;
  return counts.errors ? -1 : 0;
}

void heal_block_data(gco_block *block) {
  const char *text = getenv("RK_V5_JYW_HEAL_TOL");
  const double tolerance = text ? atof(text) : 0.05;
  log_info("Heal Data Start - tol %g\n", tolerance);
  for (int slot = 0; slot < block->count; ++slot) {
    if (!is_brep(block, slot)) continue;
    // The passes repair what the analysis marks: a solid as read carries no
    // marks yet.
    if (check_viewer_tols(block, slot, tolerance, tolerance, tolerance) != 0)
      log_error("Error in analysis for solid id %d\n", slot);
    heal_solid(block, tolerance, slot);
    log_info("\tsolid [%d] processed\n", slot);
    const gco_bsolid *s = static_cast<const gco_bsolid *>(block->slots[slot].body);
    for (int i = 0; s && s->nshells > 0 && s->nfaces && s->faces && i < s->nfaces[0]; ++i) {
      const int face = s->faces[i];
      if (!gco_live_body<gco_face>(block, face, GCO_FACE)) continue;
      heal_face(block, face, tolerance);
      log_info("\t\tface [%d] processed\n", face);
      s = static_cast<const gco_bsolid *>(block->slots[slot].body);
    }
  }
  log_info("Heal Data Complete\n");
}
