// The loop preparation of the face check over 10,000 faces of mixed kinds,
// each with several loops: planes bounded by 3-D edges with holes, cylinder
// bands of two circles with a hole (joined along a seam), cylinder and cone
// patches across the seam, cone and sphere caps (closed over a pole), sphere
// lunes through both poles, torus patches and NURBS cylinder bands. Reports
// faces per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

#include "kgl.h"
#include "kgl_fixtures.h"
#include "kpg.h"

namespace {

const double kPi = 3.141592653589793, kTwoPi = 2 * kPi;
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

kglCoedge *psLine(double u0, double v0, double u1, double v1) {
  return kglCoedgeCreate(nullptr, 1, kglfix::psLine(u0, v0, u1, v1));
}

kglLoop *psWinding(double u0, double u1, double v) {
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, psLine(u0, v, u1, v));
  return loop;
}

kglLoop *circleLoop(double z, bool reversed) {
  double centre[3] = {0, 0, z};
  kglCurve *circle = kglCurveCreateCircle(centre, X, Y, Z, 1);
  if (reversed) kglCurveReverse(circle);
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(kglEdgeCreate(circle), 1, nullptr));
  return loop;
}

// A rectangle of 3-D line edges on the XY plane, every other one stored
// against the loop.
kglLoop *edgeRectangle(double w, double h) {
  const double c[4][3] = {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}};
  kglLoop *loop = kglLoopAlloc();
  for (int i = 0; i < 4; i++) {
    const double *a = c[i], *b = c[(i + 1) % 4];
    double d[3] = {b[0] - a[0], b[1] - a[1], 0}, back[3] = {-d[0], -d[1], 0};
    bool against = i % 2;
    kglEdge *edge = kglEdgeCreate(kglCurveCreateLine(against ? b : a, against ? back : d));
    kglLoopAddCoedge(loop, kglCoedgeCreate(edge, against ? 0 : 1, nullptr));
  }
  return loop;
}

kglFace *faceOn(kglSurface *surface, std::initializer_list<kglLoop *> loops) {
  kglFace *face = kglFaceAlloc();
  kglFaceSetSurface(face, surface);
  for (kglLoop *loop : loops) kglFaceAddLoop(face, loop);
  return face;
}

kglFace *makeFace(int i) {
  double s = 0.1 * (i % 7); // varies the loops a little from face to face
  switch (i % 9) {
    case 0: {
      kglSurface *plane = kglSurfaceCreatePlane(O, X, Y, Z);
      double u[2] = {0, 4}, v[2] = {0, 3};
      kglSurfaceSetRange(plane, u, v);
      return faceOn(plane,
                    {edgeRectangle(4, 3), kglfix::polygonLoop({{1, 1}, {1.5 + s, 1}, {1.2, 2}}),
                     kglfix::polygonLoop({{2.5, 1}, {3.5, 1}, {3.5, 2}, {2.5, 2 + s}})});
    }
    case 1:
      return faceOn(kglSurfaceCreateCylinder(O, X, Y, Z, 1, 1),
                    {circleLoop(0.1, false), circleLoop(0.9, true),
                     kglfix::polygonLoop({{3, 0.4}, {3, 0.6}, {3.5 + s, 0.6}, {3.5 + s, 0.4}})});
    case 2:
      return faceOn(
          kglSurfaceCreateCylinder(O, X, Y, Z, 1, 1),
          {kglfix::polygonLoop({{-0.5 - s, 0.1}, {-0.5 - s, 0.9}, {0.5, 0.9}, {0.5, 0.1}}),
           kglfix::polygonLoop({{-0.2, 0.3}, {0.2, 0.3}, {0.2, 0.6}, {-0.2, 0.6}})});
    case 3:
      return faceOn(kglSurfaceCreateCone(O, X, Y, Z, 1, 1, 1, 0),
                    {psWinding(kTwoPi, 0, 0.3 + s / 2),
                     kglfix::polygonLoop({{2, 0.7}, {2.5, 0.7}, {2.5, 0.8}, {2, 0.8}})});
    case 4:
      return faceOn(kglSurfaceCreateCone(O, X, Y, Z, 1, 1, 1, 0.5),
                    {kglfix::polygonLoop({{-1, 0.1}, {-1, 0.6}, {1 + s, 0.6}, {1 + s, 0.1}})});
    case 5:
      return faceOn(kglSurfaceCreateSphere(O, X, Y, Z, 1),
                    {psWinding(0, kTwoPi, -0.5 - s),
                     kglfix::polygonLoop({{1, -1.2}, {2, -1.2}, {2, -1.1}, {1, -1.1}})});
    case 6: {
      kglLoop *lune = kglLoopAlloc();
      kglLoopAddCoedge(lune, psLine(1, -kPi / 2, 1, kPi / 2));
      kglLoopAddCoedge(lune, psLine(2 + s, kPi / 2, 2 + s, -kPi / 2));
      return faceOn(kglSurfaceCreateSphere(O, X, Y, Z, 1),
                    {lune, kglfix::polygonLoop({{1.2, 0}, {1.8, 0}, {1.8, 0.5}, {1.2, 0.5}})});
    }
    case 7:
      return faceOn(
          kglSurfaceCreateTorus(O, X, Y, Z, 3, X, Z, nullptr, 1),
          {kglfix::polygonLoop({{-0.5, -0.5}, {0.5 + s, -0.5}, {0.5 + s, 0.5}, {-0.5, 0.5}}),
           kglfix::polygonLoop({{0, 0}, {0.2, 0}, {0.2, 0.2}})});
    default: {
      kglSurface *cylinder = kglSurfaceCreateCylinder(O, X, Y, Z, 1, 1);
      kglSurface *nurbs = kglSurfaceToNurb(cylinder);
      kglSurfaceRelease(cylinder);
      double u[2], v[2];
      kglSurfaceGetRange(nurbs, u, v);
      double dv = v[1] - v[0];
      return faceOn(nurbs, {psWinding(u[0], u[1], v[0] + 0.1 * dv),
                            psWinding(u[1], u[0], v[0] + (0.8 + s / 4) * dv)});
    }
  }
}

void prepareFaces(benchmark::State &state) {
  kpgProgramSetName("loop_prep_bench");
  kglInit();
  kglSetTolerance(0.01);
  // Lifts onto spheres, tori and NURBS surfaces are not built yet and say so
  // for every seam line: keep the console quiet.
  kpgMessage.warningLevel = 0;
  const int count = (int)state.range(0);
  std::vector<kglFace *> faces((size_t)count);
  int failed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; i++) faces[(size_t)i] = makeFace(i);
    state.ResumeTiming();
    for (kglFace *face : faces) failed += kglFacePrepareLoops(face) != 0;
    state.PauseTiming();
    for (kglFace *face : faces) kglFaceDestroy(face);
    state.ResumeTiming();
  }
  if (failed) state.SkipWithError("a face failed its preparation");
  state.counters["faces/s"] =
      benchmark::Counter((double)count * (double)state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(prepareFaces)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
