// Planar polygon triangulation at 100, 1,000 and 10,000 vertices (a wavy
// outline with a hole reached through a narrow channel, the form in which a
// face's holes reach the triangulator), and the tessellation of 100,000
// curves (circular arcs, cubic NURBS curves and polylines). Reports vertices
// and curves per second; the time per vertex shows the growth with size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kgl.h"
#include "knrb.h"
#include "kot.h"
#include "kpg.h"

namespace {

const double kPi = 3.141592653589793;

// n vertices: three quarters on the outline, a quarter around the hole.
std::vector<std::array<float, 3>> holedOutline(int n) {
  int hole = n / 4, outer = n - hole - 4;
  std::vector<std::array<float, 3>> loop;
  for (int i = 0; i <= outer; i++) {
    double a = 2 * kPi * i / (outer + 1) + 0.01, r = 10 + 0.5 * std::sin(16 * a);
    loop.push_back({(float)(r * std::cos(a)), (float)(r * std::sin(a)), 0});
  }
  // The channel along the positive x axis down to the hole, round it
  // clockwise and back.
  loop.push_back({9, 0.01f, 0});
  for (int i = 0; i <= hole; i++) {
    double a = 2 * kPi * i / (hole + 1) + 0.002;
    loop.push_back({(float)(4 * std::cos(-a)), (float)(4 * std::sin(-a)), 0});
  }
  loop.push_back({9, -0.01f, 0});
  return loop;
}

void triangulate(benchmark::State &state) {
  kpgProgramSetName("kgl_bench");
  kotLibraryInit();
  int n = (int)state.range(0);
  kotGroup *group = kotGroupCreate();
  kotLodGroup *lodGroup = kotLodGroupCreate();
  kotGroupAddLodGroup(group, lodGroup);
  kotObject *object = kotLodGetObject(kotLodGroupGetLod(lodGroup, 0, -1, nullptr), nullptr, 0);
  std::vector<kotVertex *> vertices;
  for (const auto &p : holedOutline(n))
    vertices.push_back(kotGroupAddVertex(group, 0, p.data(), nullptr, nullptr, nullptr));
  int triangles = 0;
  for (auto _ : state) {
    kotObjectClear(object);
    if (kotGroupTriangulatePolygon(group, 0x100, object, (int)vertices.size(), vertices.data(),
                                   nullptr, nullptr, nullptr) != 0)
      state.SkipWithError("triangulation failed");
    triangles = object->triangleCount;
  }
  state.counters["vertices"] = (double)vertices.size();
  state.counters["triangles"] = triangles;
  state.counters["vertices/s"] =
      benchmark::Counter((double)vertices.size(), benchmark::Counter::kIsIterationInvariantRate);
  kotGroupDelete(group);
}

// The curves: a third each of circular arcs, cubic NURBS curves of eight
// spans and polylines of twenty points.
std::vector<kglCurve *> curves(int count) {
  std::vector<kglCurve *> all;
  for (int i = 0; i < count; i++) {
    double s = 1 + (i % 97) * 0.01, c[3] = {(double)i, 0, 0}, x[3] = {1, 0, 0}, n[3] = {0, 0, 1};
    kglCurve *curve = nullptr;
    if (i % 3 == 0) {
      curve = kglCurveCreateCircle(c, x, nullptr, n, 5 * s);
      double range[2] = {0, 1.5 * kPi};
      kglCurveSetRange(curve, range);
    } else if (i % 3 == 1) {
      // Cubic, clamped, eight spans.
      double pts[11][4], knots[15];
      for (int k = 0; k < 11; k++)
        pts[k][0] = k, pts[k][1] = s * std::sin(k * 0.9), pts[k][2] = 0, pts[k][3] = 1;
      for (int k = 0; k < 15; k++) knots[k] = std::min(std::max(k - 3, 0), 8);
      curve = kglCurveCreateNurb(knrbCurveCreate(4, 15, knots, 11, pts, 0, 0));
    } else {
      double p[20][3];
      for (int k = 0; k < 20; k++) p[k][0] = k, p[k][1] = s * std::cos(k * 0.4), p[k][2] = 0;
      curve = kglCurveCreatePolyline(20, p);
    }
    if (curve) curve->count++;
    all.push_back(curve);
  }
  return all;
}

void tessellateCurves(benchmark::State &state) {
  kpgProgramSetName("kgl_bench");
  kglInit();
  kglSetTolerance(0.01);
  kglSetMaxChordHeight(0.01);
  kglSetMaxEdgeAngle(0.5);
  std::vector<kglCurve *> all = curves(100'000);
  long points = 0;
  for (auto _ : state) {
    points = 0;
    for (kglCurve *curve : all) {
      if (!curve) continue;
      kglCTess ctx{};
      ctx.curve = curve;
      ctx.forward = 1;
      if (kglCTessRun(&ctx) == 0) points += ctx.count;
      kglCTessFree(&ctx);
    }
  }
  state.counters["points"] = (double)points;
  state.counters["curves/s"] =
      benchmark::Counter((double)all.size(), benchmark::Counter::kIsIterationInvariantRate);
  for (kglCurve *curve : all) kglCurveRelease(curve);
}

} // namespace

BENCHMARK(triangulate)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(tessellateCurves)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
