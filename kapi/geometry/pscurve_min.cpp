// The least of the curve conversions between 3-D space and parameter space
// that a face's secondary parameter curves need: the transfer, which says
// that it is not built yet.
#include "ikgl.h"

kglCurve *kglSurfaceTransferPSCurve(kglSurface *surface, kglCurve *curve,
                                    kglSurface *otherSurface) {
  (void)surface, (void)curve, (void)otherSurface;
  kpgWarning(1, "kglSurfaceTransferPSCurve: parameter curve transfer is not built yet\n");
  return nullptr;
}
