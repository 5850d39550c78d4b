// Least forms of the writer's geometry half: the surface and B-rep writers,
// the solid fix-up, healing and edge-curve validation are not built. A
// writer asked for an entity says that it is not built, counts a write error
// and makes nothing, so a conversion whose model holds geometry never
// reports success.
#include "writer_internal.h"

namespace {

void not_written(const char *writer, int slot) {
  log_warn("%s is not built: entity [%d] not written\n", writer, slot);
  ++write_error_state;
}

// The live solids of the block (types 26 and 27).
int count_solids(const gco_block *block) {
  int n = 0;
  for (int slot = 0; block && slot < block->count; ++slot) {
    const gco_data &s = block->slots[slot];
    if (s.status >= 0 && s.header &&
        (s.header->type == GCO_BREP || s.header->type == GCO_OPEN_BREP))
      ++n;
  }
  return n;
}

} // namespace

kglSurface *WR_PSurface_to_qx(gco_data *, int slot, int) {
  not_written("The surface writer", slot);
  return nullptr;
}

// The swept surface is written (and reported) by the surface writer after it.
void convert_swept_surface_to_psurface(gco_data *, int) {}

kglSurface *WR_Plane_to_qx(gco_data *, int slot, kglSurface **surface, int) {
  if (surface) *surface = nullptr;
  not_written("The plane writer", slot);
  return nullptr;
}

kglSurface *WR_Sphere_to_qx(gco_data *, int slot, int) {
  not_written("The sphere writer", slot);
  return nullptr;
}

kglSurface *WR_Torus_to_qx(gco_data *, int slot, int) {
  not_written("The torus writer", slot);
  return nullptr;
}

int WR_Brep_to_qx(kvfFile *, kvfAssembly *, gco_data *, int solid, int, int) {
  not_written("The B-rep writer", solid);
  return 0;
}

void validate_3D_edgecurves(gco_block *block) {
  if (writer_options.validate_2d_curves && count_solids(block) > 0)
    log_warn("Validation of 3D edge curves is not built: faces are not checked\n");
}

int fixup_solids(gco_block *block) {
  int solids = count_solids(block);
  if (solids == 0) return 0;
  log_warn("Solid fix-up is not built: %d solids not checked\n", solids);
  return -1;
}

void _put_gco_block_qx_fixup_faces(gco_block *block) {
  if (count_solids(block) > 0) log_warn("Face fix-up is not built: faces not validated\n");
}

void heal_block_data(gco_block *block) {
  if (count_solids(block) > 0) log_warn("Healing is not built: solids not healed\n");
}
