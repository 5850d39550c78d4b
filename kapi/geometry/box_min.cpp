// The least of the bounding boxes that the shape size needs: the shape box
// starts empty and, with bodies to measure, says that the boxes of the
// geometry are not built yet.
#include "ikgl.h"

int kglShapeGetBox(kvfShape *shape, int options, double box[6]) {
  (void)options;
  for (int i = 0; i < 3; i++) {
    box[i] = KGL_NOT_SET;
    box[i + 3] = -KGL_NOT_SET;
  }
  if (!shape || !shape->bodies) return -1;
  kpgWarning(1, "kglShapeGetBox: boxes of shells are not built yet\n");
  return -1;
}
