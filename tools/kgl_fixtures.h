// Fixture builders of faces for the face tessellation tests and benchmark:
// loops whose coedges carry parameter-space curves, as the tessellator reads
// them.
#pragma once

#include <array>
#include <vector>

#include "kgl.h"

namespace kglfix {

using UV = std::array<double, 2>;

// A straight parameter-space curve from (u0, v0) to (u1, v1) over 0..1.
kglCurve *psLine(double u0, double v0, double u1, double v1);
// A loop of straight sides through the points, in order, closed.
kglLoop *polygonLoop(const std::vector<UV> &points);
kglLoop *rectLoop(double u0, double v0, double u1, double v1);
// A circle in the parameter plane, clockwise when asked (as a hole runs).
kglLoop *circleLoop(double u, double v, double r, bool clockwise);
// A face on the surface with the loops, in order.
kglFace *makeFace(kglSurface *surface, const std::vector<kglLoop *> &loops);

} // namespace kglfix
