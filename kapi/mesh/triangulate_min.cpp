// The least of planar polygon triangulation that the assembly polygon adder
// needs: the triangulator is not built yet, so it makes no triangle and fails
// saying so.
#include "kot.h"
#include "kpg_msg.h"

int kotGroupTriangulatePolygon(kotGroup *, int, kotObject *, int, kotVertex **, const double (*)[2],
                               const double *, kotTriangle **) {
  kpgWarning(1, "kotGroupTriangulatePolygon: polygon triangulation is not built yet\n");
  return -1;
}
