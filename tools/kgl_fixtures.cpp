/*
 * Builds faces bottom up: parameter-plane curves go into coedges, coedges into a loop, loops onto
 * a surface.
 */
#include "kgl_fixtures.h"

namespace kglfix {

namespace {
constexpr double PI = 3.14159265358979323846;
}

kglCurve *psLine(double u0, double v0, double u1, double v1) {
  // The direction keeps its full length so that parameter 1 lands on the end: from u 2 to 5 it is
  // 3, and 2 + 1 * 3 = 5.
  double p[3] = {u0, v0, 0}, d[3] = {u1 - u0, v1 - v0, 0}, range[2] = {0, 1};
  kglCurve *curve = kglCurveCreateLine(p, d);
  kglCurveSetRange(curve, range);
  return curve;
}

kglLoop *polygonLoop(const std::vector<UV> &points) {
  kglLoop *loop = kglLoopAlloc();
  for (size_t i = 0; i < points.size(); i++) {
    // The modulo closes the loop: of four points, the last pairs with point 0.
    const UV &a = points[i], &b = points[(i + 1) % points.size()];
    kglLoopAddCoedge(loop, kglCoedgeCreate(nullptr, 1, psLine(a[0], a[1], b[0], b[1])));
  }
  return loop;
}

kglLoop *rectLoop(double u0, double v0, double u1, double v1) {
  // Counter-clockwise while u0 < u1 and v0 < v1; swapping one pair reverses it.
  return polygonLoop({{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}});
}

kglLoop *circleLoop(double u, double v, double r, bool clockwise) {
  // Negating y reverses the run while the range still ascends: a quarter turn reaches (u, v - r),
  // not (u, v + r).
  double c[3] = {u, v, 0}, x[3] = {1, 0, 0}, y[3] = {0, clockwise ? -1.0 : 1.0, 0};
  kglCurve *circle = kglCurveCreateCircle(c, x, y, nullptr, r);
  double range[2] = {0, 2 * PI};
  kglCurveSetRange(circle, range);
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(nullptr, 1, circle));
  return loop;
}

kglFace *makeFace(kglSurface *surface, const std::vector<kglLoop *> &loops) {
  kglFace *face = kglFaceAlloc();
  kglFaceSetSurface(face, surface);
  // An empty list leaves the face with its surface alone.
  for (kglLoop *loop : loops) kglFaceAddLoop(face, loop);
  return face;
}

} // namespace kglfix
