// The model size that sets the source size of the output when "set_bbox"
// asks for it: the diagonal of the kernel's box over the entity kinds of the
// model-size mode.
#include <cmath>
#include <cstdlib>

#include "rk_geometry.h"
#include "writer_internal.h"

namespace {

constexpr double kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Whether the mode measures the entity type: solids from mode 1; conics and
// parametric surfaces from mode 2; strings, parametric curves, dittos and
// groups from mode 3; faceted solids from mode 4.
bool measured(int mode, int type) {
  switch (type) {
    case GCO_BREP:
    case GCO_OPEN_BREP:
      return mode >= 1;
    case GCO_CONIC:
    case GCO_PSURFACE:
      return mode >= 2;
    case GCO_STRING:
    case GCO_PCURVE:
    case GCO_DITTO:
    case GCO_GROUP:
      return mode >= 3;
    case GCO_FSOL:
    case GCO_FSOL2:
      return mode >= 4;
    default:
      return false;
  }
}

void add_entity(gco_data *slots, int id, int type, gco_extent_box box) {
  gco_data *record = &slots[id];
  switch (type) {
    case GCO_CONIC:
      return bbox_conic(record, box);
    case GCO_STRING:
      return bbox_string(record, box);
    case GCO_PCURVE:
      return bbox_pcurve(record, box);
    case GCO_PSURFACE:
      return bbox_psurface(record, box);
    case GCO_BREP:
    case GCO_OPEN_BREP:
      return bbox_brep(slots, id, box);
    case GCO_DITTO:
      return bbox_instance_transformed_all(slots, id, kIdentity, box);
    case GCO_GROUP:
      return bbox_detail_members_all(slots, id, box);
    case GCO_FSOL:
      return bbox_fsol(record, box);
    case GCO_FSOL2:
      return bbox_fsol2(record, box);
    default:
      return;
  }
}

} // namespace

double get_model_bbox_size(gco_block *block) {
  if (const char *text = getenv("RK_RODOZORA_MODEL_BBOX_VALUE")) {
    double value = strtod(text, nullptr);
    if (value > 0) {
      log_info("BBox from RK_RODOZORA_MODEL_BBOX_VALUE = %g\n", value);
      return value;
    }
  }
  gco_extent_box box;
  bbox_reset(box);
  const int mode = writer_options.bbox_setting;
  for (int id = 0; block && block->slots && id < block->count; ++id) {
    const gco_data &slot = block->slots[id];
    if (!slot.header || slot.status < 0 || !slot.body || !measured(mode, slot.header->type))
      continue;
    add_entity(block->slots, id, slot.header->type, box);
  }
  double extent[3], sum = 0;
  for (int c = 0; c < 3; ++c) {
    extent[c] = box[3 + c] - box[c];
    sum += extent[c] * extent[c];
  }
  // Nothing measured (or nothing finite): no size, and the source size stays unset.
  const double size = extent[0] >= 0 && std::isfinite(sum) ? std::sqrt(sum) : 0;
  log_info("BBox calc [%g %g %g] = %g\n", extent[0], extent[1], extent[2], size);
  return size;
}
