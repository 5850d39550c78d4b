// Face tessellation of one trimmed face of every surface type (plane with a
// round hole, cylinder, cone, sphere, torus, surface of revolution,
// extrusion, ruled surface, bicubic NURBS patch), each alone and all in one
// batch, with the same chord height and angle. Each run reports the
// triangles made and the largest distance measured from the triangles to the
// surface (sampled at each triangle's centre and edge middles).
// Where OpenCASCADE is installed, the same faces run through
// BRepMesh_IncrementalMesh (single-threaded) with the same linear and angular
// deflection, measured the same way: kit and BRepMesh lines side by side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kgl.h"
#include "kgl_fixtures.h"
#include "knrb.h"
#include "kot.h"
#include "kpg.h"

#ifdef KIT_BENCH_OCCT
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GeomFill.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Poly_HArray1OfTriangle.hxx>
#include <Poly_Triangulation.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax3.hxx>
#include <gp_Pln.hxx>
#endif

namespace {

using namespace kglfix;

constexpr double kPi = 3.141592653589793;
// On faces a few units across; KIT_GRID_CHORD sets another (e.g. 0.0002,
// 0.00002) for both meshers.
const double kChord =
    std::getenv("KIT_GRID_CHORD") ? std::atof(std::getenv("KIT_GRID_CHORD")) : 0.002;
constexpr double kAngle = 0.5; // radians
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

// ---------------------------------------------------------------------------
// Kit faces: loops of parameter-space curves
// ---------------------------------------------------------------------------

kglCurve *arcProfile() {
  // The arc runs from (3, 0, -1) out through (4, 0, 0) to (3, 0, 1) in the XZ plane. Turned about
  // Z it sweeps the outer half of a ring of radius 3 and tube radius 1, the same profile occFaces
  // builds.
  double c[3] = {3, 0, 0}, range[2] = {-kPi / 2, kPi / 2};
  kglCurve *arc = kglCurveCreateCircle(c, X, Z, nullptr, 1);
  kglCurveSetRange(arc, range);
  return arc;
}

// Half a turn from (radius, 0, z) over (0, radius, z) to (-radius, 0, z). occHalfCircle uses the
// same radius, height and range, so both ruled surfaces join the same two edges.
kglCurve *halfCircle(double radius, double z) {
  double c[3] = {0, 0, z}, range[2] = {0, kPi};
  kglCurve *circle = kglCurveCreateCircle(c, X, Y, nullptr, radius);
  kglCurveSetRange(circle, range);
  return circle;
}

// The NURBS patch: bicubic, 7 x 7 points over 6 x 6 with a wavy height.
constexpr int kNet = 7;
// Both meshers' patches take their heights from here, so they keep the same shape if the formula
// changes. The row i = 0 is flat, since sin(0) is 0, and netHeight(1, 0) is about 0.77.
double netHeight(int i, int j) { return 0.8 * std::sin(1.3 * i) * std::cos(0.9 * j); }

kglSurface *nurbsPatch() {
  double knots[kNet + 4];
  // The clamp gives the 11 knots 0 0 0 0 1 2 3 4 4 4 4, so the patch runs from 0 to kNet - 3 = 4
  // in both directions, the rectangle the nurbs case trims it to.
  for (int k = 0; k < kNet + 4; k++) knots[k] = std::clamp(k - 3, 0, kNet - 3);
  std::vector<double> points(4 * kNet * kNet);
  for (int j = 0; j < kNet; j++)
    for (int i = 0; i < kNet; i++) {
      // Points are stored with i running fastest, four numbers each, so point (2, 1) starts at 4 *
      // (1 * 7 + 2) = 36. The fourth number is the weight; at 1 the coordinates need no scaling.
      double *p = &points[4 * (j * kNet + i)];
      p[0] = i, p[1] = j, p[2] = netHeight(i, j), p[3] = 1;
    }
  knrbSurface *n = knrbSurfaceCreate(4, kNet + 4, knots, 4, kNet + 4, knots, kNet, kNet,
                                     (const double(*)[4])points.data(), 0, 0);
  return kglSurfaceCreateNurb(n);
}

// kit builds a new face at each call and the caller owns it; kitRun and occRun destroy the faces
// handed to them.
struct Case {
  const char *name;
  std::function<kglFace *()> kit;
};

// The order must match occFaces: BM_BRepMesh and occMesh pair the entries by index, so a case
// added, removed or moved here needs the same change there, or deviations are measured against the
// wrong surface.
std::vector<Case> cases() {
  return {
      {"plane_with_hole",
       [] {
         return makeFace(kglSurfaceCreatePlane(O, X, Y, Z),
                         {rectLoop(0, 0, 10, 6), circleLoop(3, 3, 1, true)});
       }},
      {"cylinder",
       [] {
         // The height parameter runs from 0 to 1 over the height of 3, where the OpenCASCADE face
         // runs from 0 to 3.
         return makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 3), {rectLoop(0, 0, 2 * kPi, 1)});
       }},
      {"cone",
       [] {
         return makeFace(kglSurfaceCreateCone(O, X, Y, Z, 2, 3, 1, 0.5),
                         {rectLoop(0, 0, 2 * kPi, 1)});
       }},
      {"sphere",
       [] {
         // The loop's lower and upper sides lie on the poles, where a whole side shrinks to one
         // point in space.
         return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2),
                         {rectLoop(0, -kPi / 2, 2 * kPi, kPi / 2)});
       }},
      {"torus",
       [] {
         // The rectangle covers a full turn in both directions, so its opposite sides meet in
         // space and the face closes on itself.
         return makeFace(kglSurfaceCreateTorus(O, X, Y, Z, 5, X, Z, Y, 1),
                         {rectLoop(0, 0, 2 * kPi, 2 * kPi)});
       }},
      {"revolve",
       [] {
         return makeFace(kglSurfaceCreateRevolve(arcProfile(), O, Z),
                         {rectLoop(0, -kPi / 2, 2 * kPi, kPi / 2)});
       }},
      {"extrude",
       [] {
         kglCurve *ellipse = kglCurveCreateEllipse(O, X, Y, Z, 3, 2);
         return makeFace(kglSurfaceCreateExtrude(ellipse, Z, 3), {rectLoop(0, 0, 2 * kPi, 1)});
       }},
      {"ruled",
       [] {
         return makeFace(kglSurfaceCreateRuled(halfCircle(2, 0), halfCircle(1, 2)),
                         {rectLoop(0, 0, 1, 1)});
       }},
      {"nurbs", [] { return makeFace(nurbsPatch(), {rectLoop(0, 0, kNet - 3, kNet - 3)}); }},
  };
}

// Each benchmark function calls this before it builds faces, and the benchmark library may enter a
// function several times while it picks an iteration count, hence the flag. main calls cases()
// earlier, but reads only the names and builds no face.
void settings() {
  static bool done = false;
  if (done) return;
  done = true;
  kpgProgramSetName("grid_bench");
  kglInit();
  // These are the kit's counterparts of the two deflections occMesh passes to BRepMesh; the
  // comparison holds only while both sides use the same constants.
  kglSetMaxChordHeight(kChord);
  kglSetMaxEdgeAngle(kAngle);
  kglSetTolerance(kChord);
}

// ---------------------------------------------------------------------------
// Measures
// ---------------------------------------------------------------------------

struct Measure {
  long triangles = 0;
  // A running maximum, so for a batch it is the worst sample over all its faces.
  double deviation = 0;
};

// The distance from the triangle's centre and edge middles to the surface.
void sampleTriangle(const kglSurface *surface, const double a[3], const double b[3],
                    const double c[3], Measure &m) {
  // The corners are left out, since the gap between a flat triangle and a curved surface opens up
  // between them: a chord across a circle is furthest from it at its middle.
  double samples[4][3];
  for (int k = 0; k < 3; k++) {
    samples[0][k] = (a[k] + b[k] + c[k]) / 3;
    samples[1][k] = (a[k] + b[k]) / 2;
    samples[2][k] = (b[k] + c[k]) / 2;
    samples[3][k] = (a[k] + c[k]) / 2;
  }
  for (const double *s : samples) {
    double uv[2], q[3];
    // A sample whose search fails is dropped and cannot raise the maximum. The search gets the
    // surface and not the face, so the trimming loops play no part.
    if (kglSurfaceFindPoint(surface, nullptr, s, uv, q, nullptr, nullptr) < 0) continue;
    m.deviation = std::max(m.deviation, std::hypot(s[0] - q[0], s[1] - q[1], s[2] - q[2]));
  }
}

void report(benchmark::State &state, const Measure &m) {
  state.counters["triangles"] = (double)m.triangles;
  state.counters["deviation"] = m.deviation;
  // A deviation of 0.0015 at a chord height of 0.002 gives 0.75; a value above 1 means some sample
  // lies further off than the height asked for.
  state.counters["dev_per_chord"] = m.deviation / kChord;
}

// ---------------------------------------------------------------------------
// Kit
// ---------------------------------------------------------------------------

// Meshes the faces into a new mesh group, as a shape would; the mesh goes
// again afterwards.
long kitMesh(const std::vector<kglFace *> &faces, Measure *m) {
  kotGroup *group = kotGroupCreate();
  long triangles = 0;
  for (kglFace *f : faces) {
    kotLodGroup *mesh = kglFaceTessellate(group, f, 1);
    // A face without a mesh shows up as a lower triangle count, not as an error.
    if (!mesh) continue;
    for (kotLod *lod = mesh->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next)
        for (kotTriangle *t = o->triangles; t; t = t->next) {
          triangles++;
          // Timed passes come with a null m: they still walk the lists to count triangles, but
          // skip the sampling, whose surface searches would otherwise be timed too.
          if (!m) continue;
          double p[3][3];
          for (int v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++) p[v][k] = t->vertices[v]->coord->position[k];
          sampleTriangle(f->surface, p[0], p[1], p[2], *m);
        }
    // The face outlives the group, so its mesh is detached while the group still exists, and the
    // next pass starts from a face without one.
    kglFaceSetMesh(f, nullptr);
  }
  kotGroupDelete(group);
  if (m) m->triangles += triangles;
  return triangles;
}

// Takes over the faces and destroys them at the end. The measuring pass runs once before the timed
// loop, so the reported counters come from that pass and its cost stays out of the time.
void kitRun(benchmark::State &state, const std::vector<kglFace *> &faces) {
  Measure m;
  kitMesh(faces, &m);
  for (auto _ : state) benchmark::DoNotOptimize(kitMesh(faces, nullptr));
  report(state, m);
  for (kglFace *f : faces) kglFaceDestroy(f);
}

void BM_Kit(benchmark::State &state) {
  settings();
  // The argument is the index into cases() that main registered; only that entry's face is built.
  kitRun(state, {cases()[state.range(0)].kit()});
}

void BM_KitAll(benchmark::State &state) {
  settings();
  std::vector<kglFace *> faces;
  for (const Case &c : cases()) faces.push_back(c.kit());
  kitRun(state, faces);
}

#ifdef KIT_BENCH_OCCT
// ---------------------------------------------------------------------------
// OpenCASCADE: the same surfaces and parameter ranges
// ---------------------------------------------------------------------------

gp_Ax3 frame() { return gp_Ax3(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)); }

// The last argument is the tolerance for spotting degenerate edges, which the sphere needs at its
// poles.
TopoDS_Face occFace(const Handle(Geom_Surface) & s, double u0, double u1, double v0, double v1) {
  return BRepBuilderAPI_MakeFace(s, u0, u1, v0, v1, 1e-7).Face();
}

Handle(Geom_Curve) occHalfCircle(double radius, double z) {
  Handle(Geom_Circle) c =
      new Geom_Circle(gp_Ax2(gp_Pnt(0, 0, z), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), radius);
  return new Geom_TrimmedCurve(c, 0, kPi);
}

std::vector<TopoDS_Face> occFaces() {
  std::vector<TopoDS_Face> out;
  {
    BRepBuilderAPI_MakePolygon outline(gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 0), gp_Pnt(10, 6, 0),
                                       gp_Pnt(0, 6, 0), true);
    BRepBuilderAPI_MakeFace make(gp_Pln(frame()), outline.Wire());
    Handle(Geom_Circle) hole =
        new Geom_Circle(gp_Ax2(gp_Pnt(3, 3, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), 1);
    TopoDS_Wire wire = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(hole).Edge()).Wire();
    // The circle runs counterclockwise about +Z, just as the outline does. A hole's wire has to
    // run the other way round, so it is reversed before it is added.
    make.Add(TopoDS::Wire(wire.Reversed()));
    out.push_back(make.Face());
  }
  out.push_back(occFace(new Geom_CylindricalSurface(frame(), 2), 0, 2 * kPi, 0, 3));
  // The radius falls from 2 to 1 over a height of 3, so the half angle is atan(-1/3), about
  // -0.322. OpenCASCADE measures v along the slant, hence 3 / cos(alpha), about 3.162; there the
  // radius is 2 + 3.162 * sin(alpha) = 1.
  double alpha = std::atan((1.0 - 2.0) / 3.0);
  out.push_back(
      occFace(new Geom_ConicalSurface(frame(), alpha, 2), 0, 2 * kPi, 0, 3 / std::cos(alpha)));
  out.push_back(occFace(new Geom_SphericalSurface(frame(), 2), 0, 2 * kPi, -kPi / 2, kPi / 2));
  out.push_back(occFace(new Geom_ToroidalSurface(frame(), 5, 1), 0, 2 * kPi, 0, 2 * kPi));
  {
    // With the axis along -Y and X as first direction, the circle's second direction is +Z, so
    // angles rise from X towards Z as in arcProfile. An axis along +Y would turn the arc upside
    // down.
    Handle(Geom_Circle) arc =
        new Geom_Circle(gp_Ax2(gp_Pnt(3, 0, 0), gp_Dir(0, -1, 0), gp_Dir(1, 0, 0)), 1);
    Handle(Geom_Curve) profile = new Geom_TrimmedCurve(arc, -kPi / 2, kPi / 2);
    out.push_back(
        occFace(new Geom_SurfaceOfRevolution(profile, gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1))), 0,
                2 * kPi, -kPi / 2, kPi / 2));
  }
  {
    Handle(Geom_Ellipse) e =
        new Geom_Ellipse(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), 3, 2);
    out.push_back(occFace(new Geom_SurfaceOfLinearExtrusion(e, gp_Dir(0, 0, 1)), 0, 2 * kPi, 0, 3));
  }
  {
    Handle(Geom_Surface) ruled = GeomFill::Surface(occHalfCircle(2, 0), occHalfCircle(1, 2));
    double u0, u1, v0, v1;
    // The range is read back from the finished surface, so nothing here depends on how GeomFill
    // parametrises it.
    ruled->Bounds(u0, u1, v0, v1);
    out.push_back(occFace(ruled, u0, u1, v0, v1));
  }
  {
    TColgp_Array2OfPnt poles(1, kNet, 1, kNet);
    for (int i = 0; i < kNet; i++)
      for (int j = 0; j < kNet; j++) poles.SetValue(i + 1, j + 1, gp_Pnt(i, j, netHeight(i, j)));
    // OpenCASCADE wants each knot once with its multiplicity: 0 to 4 with 4 1 1 1 4, which adds up
    // to the 11 knots of nurbsPatch.
    int distinct = kNet - 2;
    TColStd_Array1OfReal knots(1, distinct);
    TColStd_Array1OfInteger mults(1, distinct);
    for (int k = 0; k < distinct; k++) {
      knots.SetValue(k + 1, k);
      mults.SetValue(k + 1, (k == 0 || k == distinct - 1) ? 4 : 1);
    }
    Handle(Geom_BSplineSurface) s =
        new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
    out.push_back(occFace(s, 0, distinct - 1, 0, distinct - 1));
  }
  return out;
}

// When m is given, kit must be too, with one face per entry of faces in the same order. With a
// null m, kit is not touched.
long occMesh(const std::vector<TopoDS_Face> &faces, const std::vector<kglFace *> *kit, Measure *m) {
  long triangles = 0;
  for (size_t i = 0; i < faces.size(); i++) {
    const TopoDS_Face &f = faces[i];
    // BRepMesh keeps its triangulation in the shape and would reuse one that is already fine
    // enough, so without this only the first pass would do any meshing.
    BRepTools::Clean(f);
    // The first false keeps the chord height absolute instead of relative to edge size; the second
    // keeps the mesher on one thread.
    BRepMesh_IncrementalMesh mesh(f, kChord, false, kAngle, false);
    TopLoc_Location location;
    Handle(Poly_Triangulation) tri = BRep_Tool::Triangulation(f, location);
    if (tri.IsNull()) continue;
    // Through the library's exported copies (see occt_compat).
    Handle(Poly_HArray1OfTriangle) list = tri->MapTriangleArray();
    if (list.IsNull()) continue;
    triangles += list->Length();
    if (!m) continue;
    Handle(TColgp_HArray1OfPnt) nodes = tri->MapNodeArray();
    const kglSurface *surface = (*kit)[i]->surface;
    for (int t = list->Lower(); t <= list->Upper(); t++) {
      int corner[3];
      list->Value(t).Get(corner[0], corner[1], corner[2]);
      double p[3][3];
      // Corner numbers start at 1, so they are shifted to the array's own lower bound. Nodes are
      // stored in the face's local frame, and the location moves them to where the kit surface
      // lies.
      for (int v = 0; v < 3; v++) {
        gp_Pnt q =
            nodes->Value(nodes->Lower() + corner[v] - 1).Transformed(location.Transformation());
        p[v][0] = q.X(), p[v][1] = q.Y(), p[v][2] = q.Z();
      }
      sampleTriangle(surface, p[0], p[1], p[2], *m);
    }
  }
  if (m) m->triangles += triangles;
  return triangles;
}

// The kit faces are never meshed here: they lend their surfaces to the measuring pass and are
// destroyed at the end.
void occRun(benchmark::State &state, const std::vector<TopoDS_Face> &faces,
            const std::vector<kglFace *> &kit) {
  Measure m;
  occMesh(faces, &kit, &m);
  for (auto _ : state) benchmark::DoNotOptimize(occMesh(faces, nullptr, nullptr));
  report(state, m);
  for (kglFace *f : kit) kglFaceDestroy(f);
}

void BM_BRepMesh(benchmark::State &state) {
  settings();
  int i = (int)state.range(0);
  // The kit face's surface measures the deviation.
  occRun(state, {occFaces()[i]}, {cases()[i].kit()});
}

void BM_BRepMeshAll(benchmark::State &state) {
  settings();
  std::vector<kglFace *> kit;
  for (const Case &c : cases()) kit.push_back(c.kit());
  occRun(state, occFaces(), kit);
}
#endif

} // namespace

// Per face type, the kit's line beside BRepMesh's, then all nine faces in
// one batch.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Needed for the names and the count only; each benchmark builds its own table again and gets
  // its case by index.
  std::vector<Case> all = cases();
  for (int i = 0; i < (int)all.size(); i++) {
    std::string name = all[i].name;
    benchmark::RegisterBenchmark(("kit/" + name).c_str(), BM_Kit)
        ->Arg(i)
        ->Unit(benchmark::kMicrosecond);
#ifdef KIT_BENCH_OCCT
    // Benchmarks run in the order they are registered, so registering the pair in one turn of the
    // loop puts the two lines next to each other.
    benchmark::RegisterBenchmark(("brepmesh/" + name).c_str(), BM_BRepMesh)
        ->Arg(i)
        ->Unit(benchmark::kMicrosecond);
#endif
  }
  benchmark::RegisterBenchmark("kit/all", BM_KitAll)->Unit(benchmark::kMicrosecond);
#ifdef KIT_BENCH_OCCT
  benchmark::RegisterBenchmark("brepmesh/all", BM_BRepMeshAll)->Unit(benchmark::kMicrosecond);
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
