// The rendered test and the annotation frame. A rendered annotation carries
// its whole appearance as graphics in the plane of its first text block; the
// columns of that block's orient are the frame's axes and orient * origin
// its placed origin. The axes are used as they are, never normalised, so a
// frame whose columns are not unit vectors scales the graphics.
#include "rk_annotation.h"
#include "rk_shell.h"

int dim2_has_stroked_data(gco_data *slots, int index) {
  const gco_data *slot = view_slot(slots, index);
  if (!slot || slot->status < 0 || !slot->header || !slot->body ||
      slot->header->type != GCO_DIMENSION2)
    return 0;
  if (static_cast<const gco_dimension2 *>(slot->body)->sub_type != GCO_DIM2_RENDERED) return 0;
  log_debug("DIM2 [%d] - has stoked data\n", index);
  return 1;
}

void _pmi_stroke_transformOrigin(double x, double y, double z, const double c0[3],
                                 const double c1[3], const double c2[3], double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = x * c0[k] + y * c1[k] + z * c2[k];
}

void _pmi_stroke_transformPoint3D(double x, double y, double z, const double T[3],
                                  const double c0[3], const double c1[3], const double c2[3],
                                  float out[3]) {
  double p[3];
  _pmi_stroke_transformOrigin(x, y, z, c0, c1, c2, p);
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(T[k] + p[k]);
}

int get_pmi_annotation_frame(const gco_dimension2 *dim2, double T[3], double c0[3], double c1[3],
                             double c2[3]) {
  const Gco_char_block2 *block = dim2 && dim2->ntext > 0 && dim2->text ? dim2->text[0] : nullptr;
  if (!block) return -1;
  for (int r = 0; r < 3; ++r) {
    c0[r] = block->orient[r][0];
    c1[r] = block->orient[r][1];
    c2[r] = block->orient[r][2];
  }
  _pmi_stroke_transformOrigin(block->origin.x, block->origin.y, block->origin.z, c0, c1, c2, T);
  return 0;
}
