// Two queries of the extent services: the parameter box of a face's
// trimming curves, and the facet kind that tells how a faceted solid lays out
// its vertex records.
#include <cfloat>
#include <cstring>

#include "geometry_internal.h"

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
  if (!any) return -1;
  *box = gco_param_box{lo[0], lo[1], hi[0], hi[1]};
  return 0;
}

int get_facet_attr_kind(const gco_data *slot) {
  const attribute_list *list = slot ? slot->attributes : nullptr;
  int kind = 0;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.value_type != 't') continue;
    if (a.key == 46239 && strcmp(a.name, "TEXTURE_UV") == 0) return 2;
    if (a.key == 46238 && strcmp(a.name, "CGR_FLAG") == 0 && a.value_count >= 1 && a.values &&
        a.values[0].t && strcmp(a.values[0].t, "CGR") == 0)
      kind = 1;
  }
  return kind;
}
