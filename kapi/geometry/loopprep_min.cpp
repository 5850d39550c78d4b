// The least of the loop preparation that the face check needs: it says that
// the preparation is not built yet and fails the check.
#include "ikgl.h"

int kglFacePrepareLoops(kglFace *face) {
  (void)face;
  kpgWarning(1, "kglFacePrepareLoops: loop preparation is not built yet\n");
  return -1;
}
