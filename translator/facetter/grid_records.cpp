// Sizes of the working records of one face's grid facetting.
#include "rk_facetter.h"

long ogl_intersection_capacity(int npts, int nuvals, int nvvals, int nloops) {
  return static_cast<long>(npts) + 10L * (nuvals + nvvals) * nloops + 4L * npts;
}
