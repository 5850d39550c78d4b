// Least form of the model size: the value given by the environment is used;
// measuring the block needs the geometry kernel's boxes, which are not built.
#include <cstdlib>

#include "writer_internal.h"

double get_model_bbox_size(gco_block *) {
  if (const char *text = getenv("RK_RODOZORA_MODEL_BBOX_VALUE")) {
    double value = strtod(text, nullptr);
    if (value > 0) {
      log_info("BBox from RK_RODOZORA_MODEL_BBOX_VALUE = %g\n", value);
      return value;
    }
  }
  log_warn("Measuring the model size is not built: the source size is not set\n");
  return 0;
}
