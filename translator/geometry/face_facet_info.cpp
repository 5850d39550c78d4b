// The parameter box of a face's trimming curves, for the extent services.
#include <cfloat>

#include "geometry_internal.h"

// Unites the first two coordinates of the four-value points of every usable curve, each shifted by
// its curve's origin, and writes the box only on success.
int get_face_uv_extents(const gco_face *face, gco_param_box *box) {
  if (!face || !face->edgecurve) return -1;
  double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
  bool any = false;
  const int entries = gco_face_entry_count(face);
  for (int i = 0; i < entries; ++i) {
    const gco_pcurve *curve = face->edgecurve[i];
    if (!curve || !curve->points) continue;
    for (int p = 0; p < curve->npoints; ++p) {
      for (int k = 0; k < 2; ++k) {
        double value = curve->points[4 * p + k] + curve->origin[k];
        if (value < lo[k]) lo[k] = value;
        if (value > hi[k]) hi[k] = value;
      }
      any = true;
    }
  }
  // With no point seen, the limits still hold their inverted start values, so box stays untouched.
  if (!any) return -1;
  *box = gco_param_box{lo[0], lo[1], hi[0], hi[1]};
  return 0;
}
