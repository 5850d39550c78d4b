// The psurface closest-point query, shared by the inversion tests and the
// OpenCASCADE comparison.
#pragma once

#include <random>

#include "surface_fixtures.h"

namespace kt {

// 0 with uv and e (point, derivatives) of the foot of p: the kernel's
// psurface projection, closure-aware and without a start.
inline int invert_point(const double p[3], gco_psurface *ps, double tol, double uv[2],
                        double e[9]) {
  return project_point_to_psurface(p, ps, tol, 0, 1, e, uv);
}

} // namespace kt
