// The least of the resolution of intersecting loops that face tessellation
// needs: polygons that cross nowhere pass unchanged; a face whose loop
// polygons cross fails with a message, since trimming needs polygons that do
// not cross and their resolution is not built yet.
#include "ikglgrid.h"

int kglGridResolveLoops(kglGrid *context) {
  for (int i = 0; i < context->loopCount; i++)
    for (int j = i; j < context->loopCount; j++) {
      const double *a = context->boxes[i], *b = context->boxes[j];
      if (a[2] < b[0] || b[2] < a[0] || a[3] < b[1] || b[3] < a[1]) continue;
      const double(*p)[2] = context->polygons[i], (*q)[2] = context->polygons[j];
      for (int k = 0; k + 1 < context->counts[i]; k++)
        for (int m = i == j ? k + 2 : 0; m + 1 < context->counts[j]; m++)
          if (kotSegment2Intersect(p[k], p[k + 1], q[m], q[m + 1]) == 5) {
            kpgWarning(1,
                       "kglGridResolveLoops: the face's loops cross, and the resolution of "
                       "crossing loops is not built yet\n");
            return -1;
          }
    }
  return 0;
}
