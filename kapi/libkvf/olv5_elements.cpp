// The OL version 4 and 5 tokens that build geometry: curves with their edges,
// surfaces given to the open face, faces with their loops and parameter-space
// curves, facet sets with their vertices and triangles, and datum points.
// Layouts are those the version 4 writer (olv4_records.cpp) gives the file.
#include <array>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "ikvf.h"
#include "knrb.h"
#include "kvf_olv5.h"

namespace {

using Points = std::vector<std::array<double, 4>>;

template <typename T>
void collect(int32_t *count, T ***list, T *item) {
  if (!count || !list) return;
  int32_t &n = *count;
  if (n % 32 == 0)
    *list = static_cast<T **>(kpgRealloc(*list, sizeof(T *) * (static_cast<size_t>(n) + 32)));
  (*list)[n++] = item;
}

int fail(kol5Reader *r) { return kol5ReadFailure(r); }

// count floats with the ones marked scaled multiplied by the unit.
int readScaled(kol5Reader *r, int count, const char *scaled, double *out) {
  float values[16];
  if (kol5ReadFloats(r, count, values) < 0) return -1;
  double unit = kol5Scale(r);
  for (int i = 0; i < count; ++i) out[i] = values[i] * (scaled[i] == 's' ? unit : 1.0);
  return 0;
}

int readEndToken(kol5Reader *r, int expected) {
  int token;
  if (kol5ReadByte(r, &token) < 0) return -1;
  return token == expected ? 0 : fail(r);
}

// A count of the file: never negative.
int readCount(kol5Reader *r, int32_t *n) {
  if (kol5ReadInt(r, n) < 0) return -1;
  return *n < 0 ? fail(r) : 0;
}

// The keyword token the writer puts before a count, then the count.
int readKeywordCount(kol5Reader *r, int keyword, int32_t *n) {
  if (readEndToken(r, keyword) < 0) return -1;
  return readCount(r, n);
}

// n points of width floats each (3 or 4 in model space, 2 or 3 in parameter
// space), as homogeneous quadruples; coordinates scaled in model space.
int readPoints(kol5Reader *r, int32_t n, int width, bool model, Points *out) {
  std::vector<double> flat;
  if (kol5ReadFloatList(r, static_cast<int64_t>(n) * width, &flat) < 0) return -1;
  double unit = model ? kol5Scale(r) : 1.0;
  int coordinates = model ? 3 : 2;
  for (int32_t i = 0; i < n; ++i) {
    const double *p = &flat[static_cast<size_t>(i) * width];
    std::array<double, 4> q = {0, 0, 0, 1};
    for (int k = 0; k < coordinates; ++k) q[k] = p[k] * unit;
    if (width > coordinates) q[3] = p[coordinates];
    out->push_back(q);
  }
  return 0;
}

// ---- edges of curves ------------------------------------------------------------------------

bool sameAppearance(const kglEdgeList *list, const kappAppearance *a) {
  return list->appearance == a;
}

void fileEdge(kol5Reader *r, kglEdge *edge) {
  if (r->face) {
    if (!r->shell->wireframes) kglShellAddWireframe(r->shell, kglWireframeAlloc());
    kglWireframeAddEdge(r->shell->wireframes, edge);
  } else {
    kappAppearance *a = kol5ResolveAppearance(r);
    kglEdgeList *list = r->shell->edgeLists;
    while (list && !sameAppearance(list, a)) list = list->next;
    if (!list) {
      list = kglEdgeListAlloc();
      list->appearance = a;
      kglShellAddEdgeList(r->shell, list);
    }
    kglEdgeListAddEdge(list, edge);
  }
  collect(kol6Collect.edgeCount, kol6Collect.edges, edge);
}

// A curve element's values, its curve made, then the curve end.
int curveDone(kol5Reader *r, kglCurve *curve, int endToken) {
  if (!curve) return fail(r);
  int result = kol5ReadCurveEnd(r, curve, endToken);
  if (result < 0) kglCurveRelease(curve);
  return result < 0 ? -1 : 1;
}

int conicRead(kol5Reader *r, bool ellipse) {
  double v[13];
  if (readScaled(r, ellipse ? 13 : 12, "......sss..ss", v) < 0) return -1;
  kglCurve *curve = ellipse ? kglCurveCreateEllipse(v + 6, v, v + 3, nullptr, v[11], v[12])
                            : kglCurveCreateCircle(v + 6, v, v + 3, nullptr, v[11]);
  if (curve) kglCurveSetRange(curve, v + 9);
  return curveDone(r, curve, ellipse ? KOL5_END_LINE + 2 : KOL5_END_LINE + 1);
}

// A NURBS curve of homogeneous points; null (after the library's report)
// when its data make none.
kglCurve *nurbCurve(int degree, const std::vector<double> &knots, const Points &points,
                    int rational) {
  knrbCurve *n = knrbCurveCreate(
      degree + 1, static_cast<int>(knots.size()), knots.data(), static_cast<int>(points.size()),
      reinterpret_cast<const double(*)[4]>(points.data()), rational ? 1 : 0, 0);
  return n ? kglCurveCreateNurb(n) : nullptr;
}

// Degree, rational flag, knots and control points of a NURBS curve record.
struct NurbValues {
  int32_t degree = 0, rational = 0;
  std::vector<double> knots;
  Points points;
};

int nurbValuesRead(kol5Reader *r, bool model, NurbValues *n) {
  int32_t k, count;
  if (kol5ReadInt(r, &n->degree) < 0 || kol5ReadInt(r, &n->rational) < 0 ||
      readKeywordCount(r, KOL5_KNOTS, &k) < 0 || kol5ReadFloatList(r, k, &n->knots) < 0 ||
      readKeywordCount(r, KOL5_CONTROL_POINTS, &count) < 0)
    return -1;
  int width = (model ? 3 : 2) + (n->rational ? 1 : 0);
  return readPoints(r, count, width, model, &n->points);
}

// How near an end point must lie to its curve: the job's tolerance once it
// is set, before that the single precision the file holds the points in.
kglTessSettings endTolerance(const kol5Reader *r, const double ends[6]) {
  kglTessSettings s = r->file->tessSettings;
  if (s.toleranceSquared > 0 && s.toleranceSquared < 1e30) return s;
  double size = 1;
  for (int i = 0; i < 6; ++i) size = std::max(size, std::fabs(ends[i]));
  s.toleranceSquared = (1e-5 * size) * (1e-5 * size);
  s.tolerance = 1e-5 * size;
  return s;
}

} // namespace

// ---- curves ---------------------------------------------------------------------------------

int kol5ReadCurveEnd(kol5Reader *r, kglCurve *curve, int endToken) {
  int32_t unused;
  double ends[6];
  if (kol5ReadInt(r, &unused) < 0 || readScaled(r, 6, "ssssss", ends) < 0 ||
      readEndToken(r, endToken) < 0)
    return -1;
  double tA, tB, q[3];
  double seedA = curve->t0, seedB = curve->t1;
  kglTessSettings near = endTolerance(r, ends);
  if (kglCurveFindPoint(curve, &seedA, ends, &tA, q, &near) != 1 ||
      kglCurveFindPoint(curve, &seedB, ends + 3, &tB, q, &near) != 1) {
    kpgError(KOL5_ERROR_CURVE_ENDS, 1, "Failed to find curve end points\n");
    kglCurveRelease(curve);
    return 0;
  }
  if (tA > tB) {
    kglCurveReverse(curve);
    std::swap(tA, tB);
  }
  double range[2] = {tA, tB};
  kglCurveSetRange(curve, range);
  fileEdge(r, kglEdgeCreate(curve));
  return 0;
}

int kol5ReadLine(kol5Reader *r) {
  double v[6];
  if (readScaled(r, 6, "ssssss", v) < 0) return -1;
  double direction[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
  return curveDone(r, kglCurveCreateLine(v, direction), KOL5_END_LINE);
}

int kol5ReadArc(kol5Reader *r) { return conicRead(r, false); }

int kol5ReadEllipse(kol5Reader *r) { return conicRead(r, true); }

int kol5ReadCurveNurb(kol5Reader *r) {
  NurbValues n;
  if (nurbValuesRead(r, true, &n) < 0) return -1;
  kglCurve *curve = nurbCurve(n.degree, n.knots, n.points, n.rational);
  if (!curve) return kpgError(KOL5_ERROR_NURB_CURVE, 1, "Failed to create a knurb curve\n");
  return curveDone(r, curve, KOL5_END_NURB_CURVE);
}

// The writer's model-space polyline: a count, the points, its end token; an
// edge on it is filed like the edge of any other curve.
int kol5ReadPolyline(kol5Reader *r) {
  int32_t n;
  Points points;
  if (readCount(r, &n) < 0 || readPoints(r, n, 3, true, &points) < 0 ||
      readEndToken(r, KOL5_END_POLYLINE) < 0)
    return -1;
  if (n < 2) {
    kpgWarning(2, "Failed to create a polyline curve (%d points)\n", n);
    return 1;
  }
  std::vector<double> xyz;
  for (const auto &p : points) xyz.insert(xyz.end(), p.begin(), p.begin() + 3);
  kglCurve *curve = kglCurveCreatePolyline(n, reinterpret_cast<const double(*)[3]>(xyz.data()));
  if (!curve) return fail(r);
  fileEdge(r, kglEdgeCreate(curve));
  return 1;
}

// ---- surfaces -------------------------------------------------------------------------------

namespace {

int surfaceDone(kol5Reader *r, kglSurface *surface, int endToken) {
  if (!surface) return fail(r);
  if (kol5ReadSurfaceEnd(r, surface, endToken) < 0) {
    if (surface->refCount <= 0) kglSurfaceRelease(surface);
    return -1;
  }
  return 1;
}

} // namespace

int kol5ReadSurfaceEnd(kol5Reader *r, kglSurface *surface, int endToken) {
  int32_t sense;
  float range[4];
  if (kol5ReadInt(r, &sense) < 0 || kol5ReadFloats(r, 4, range) < 0 ||
      readEndToken(r, endToken) < 0)
    return -1;
  // A surface belongs to the open face: elsewhere it has nothing to bound.
  if (!r->face || r->faceState == 0) return fail(r);
  double u[2] = {range[0], range[2]}, v[2] = {range[1], range[3]};
  kglSurfaceSetRange(surface, u, v);
  if (sense < 0) kglSurfaceReverse(surface);
  if (!r->face->surface)
    kglFaceSetSurface(r->face, surface);
  else
    kglFaceSetSecondarySurface(r->face, surface);
  r->faceState = 2;
  return 0;
}

int kol5ReadPlane(kol5Reader *r) {
  double v[9];
  if (readScaled(r, 9, "......sss", v) < 0) return -1;
  return surfaceDone(r, kglSurfaceCreatePlane(v + 6, v + 3, nullptr, v), KOL5_END_PLANE);
}

int kol5ReadCylinder(kol5Reader *r) {
  double v[10];
  if (readScaled(r, 10, "......ssss", v) < 0) return -1;
  return surfaceDone(r, kglSurfaceCreateCylinder(v + 6, v + 3, nullptr, v, v[9], 1),
                     KOL5_END_PLANE + 1);
}

// The writer's cone: origin where the radius is the one given, V as the
// distance along the unit axis, the radius growing by tan(half-angle) with it.
int kol5ReadCone(kol5Reader *r) {
  double v[11];
  if (readScaled(r, 11, "......ssss.", v) < 0) return -1;
  double slope = std::tan(v[10]);
  kglSurface *cone = std::isfinite(slope)
                         ? kglSurfaceCreateCone(v + 6, v + 3, nullptr, v, 1, 1, v[9], v[9] + slope)
                         : nullptr;
  return surfaceDone(r, cone, KOL5_END_PLANE + 2);
}

int kol5ReadSphere(kol5Reader *r) {
  double v[10];
  if (readScaled(r, 10, "......ssss", v) < 0) return -1;
  return surfaceDone(r, kglSurfaceCreateSphere(v + 6, v + 3, nullptr, v, v[9]), KOL5_END_PLANE + 3);
}

int kol5ReadTorus(kol5Reader *r) {
  double v[11];
  if (readScaled(r, 11, "......sssss", v) < 0) return -1;
  return surfaceDone(
      r, kglSurfaceCreateTorus(v + 6, v + 3, nullptr, v, v[9], v + 3, v, nullptr, v[10]),
      KOL5_END_PLANE + 4);
}

int kol5ReadSurfaceNurb(kol5Reader *r) {
  int32_t degrees[2], rational, ku, kv, counts[2];
  std::vector<double> uKnots, vKnots;
  Points points;
  if (kol5ReadInt(r, &degrees[0]) < 0 || kol5ReadInt(r, &degrees[1]) < 0 ||
      kol5ReadInt(r, &rational) < 0 || readKeywordCount(r, KOL5_KNOTS_U, &ku) < 0 ||
      kol5ReadFloatList(r, ku, &uKnots) < 0 || readKeywordCount(r, KOL5_KNOTS_V, &kv) < 0 ||
      kol5ReadFloatList(r, kv, &vKnots) < 0 || readCount(r, &counts[0]) < 0 ||
      readCount(r, &counts[1]) < 0)
    return -1;
  int64_t total = static_cast<int64_t>(counts[0]) * counts[1];
  if (total > INT32_MAX) return fail(r);
  if (readPoints(r, static_cast<int32_t>(total), rational ? 4 : 3, true, &points) < 0) return -1;
  // The file runs V inside U; the library holds rows of constant V.
  Points net(points.size());
  for (int32_t i = 0; i < counts[0]; ++i)
    for (int32_t j = 0; j < counts[1]; ++j)
      net[static_cast<size_t>(i) + static_cast<size_t>(j) * counts[0]] =
          points[static_cast<size_t>(i) * counts[1] + j];
  knrbSurface *n = knrbSurfaceCreate(
      degrees[0] + 1, ku, uKnots.data(), degrees[1] + 1, kv, vKnots.data(), counts[0], counts[1],
      reinterpret_cast<const double(*)[4]>(net.data()), rational ? 1 : 0, 0);
  kglSurface *surface = n ? kglSurfaceCreateNurb(n) : nullptr;
  if (!surface) return kpgError(KOL5_ERROR_NURB_SURFACE, 1, "Failed to create a knurb surface\n");
  return surfaceDone(r, surface, KOL5_END_NURB_SURFACE);
}

// ---- faces and loops ------------------------------------------------------------------------

int kol5ReadFace(kol5Reader *r) {
  int32_t id = 0;
  if (r->version == 5) {
    if (kol5ReadInt(r, &id) < 0) return -1;
    auto found = r->faceTable.find(id);
    r->face = found == r->faceTable.end() ? nullptr : found->second;
  }
  if (!r->face) {
    kglFace *face = kglFaceAlloc();
    kglShellAddFace(r->shell, face);
    face->appearance = kol5ResolveAppearance(r);
    if (r->version == 5) r->faceTable[id] = face;
    collect(kol6Collect.faceCount, kol6Collect.faces, face);
    r->face = face;
  }
  r->faceState = 1;
  return 1;
}

namespace {

bool isNurb(const kglSurface *s) { return s && s->type == KGL_SURFACE_NURB; }

void faceFinish(kglFace *face) {
  if (face->secondarySurface &&
      (!face->surface || (!isNurb(face->surface) && isNurb(face->secondarySurface))))
    std::swap(face->surface, face->secondarySurface);
  bool outer = false;
  for (kglLoop *l = face->loops; l; l = l->next) outer |= l->type == KGL_LOOP_OUTER;
  for (kglLoop *l = face->loops; outer && l; l = l->next)
    if (l->type == KGL_LOOP_UNKNOWN) l->type = KGL_LOOP_INNER;
  if (face->secondarySurface && face->secondarySurface->data) {
    face->secondarySurface->flags |= KGL_SURFACE_U_NATURAL | KGL_SURFACE_V_NATURAL;
    kglFaceMakeSecondaryCurves(face);
  }
  if (kpgMonitorOn(kvfModuleIndex, 0x20000)) {
    kpgMonitorPrint(kvfModuleIndex, "Read face: %p %p\n", static_cast<void *>(face),
                    static_cast<void *>(face->surface));
    kglFaceDump(face, 4);
  }
}

} // namespace

int kol5ReadEndFace(kol5Reader *r) {
  if (r->faceState == 2 && r->face) faceFinish(r->face);
  r->face = nullptr;
  r->faceState = 0;
  return 1;
}

int kol5ReadLoop(kol5Reader *r, int outer) {
  int32_t unused;
  if (kol5ReadInt(r, &unused) < 0) return -1;
  if (!r->face) return fail(r);
  if (r->loop) kglLoopDestroy(r->loop); // an earlier loop left open is not the face's
  r->loop = kglLoopAlloc();
  r->loop->type = outer ? KGL_LOOP_OUTER : KGL_LOOP_UNKNOWN;
  return 1;
}

int kol5ReadEndLoop(kol5Reader *r) {
  if (!r->loop || !r->face) return fail(r);
  kglLoop *loop = r->loop;
  r->loop = nullptr;
  // The writer puts the loops out as the face holds them: they are taken
  // as they stand.
  if (loop->coedges) kglFaceAddLoop(r->face, loop);
  if (loop->face != r->face) kglLoopDestroy(loop);
  return 1;
}

namespace {

void addCoedge(kol5Reader *r, kglCurve *curve) {
  kglLoopAddCoedge(r->loop, kglCoedgeCreate(nullptr, 0, curve));
}

bool finitePoints(const Points &points) {
  for (const auto &p : points)
    for (double v : p)
      if (!std::isfinite(v)) return false;
  return true;
}

} // namespace

int kol5ReadPSNurbCurve(kol5Reader *r) {
  NurbValues n;
  float range[2];
  if (nurbValuesRead(r, false, &n) < 0 || kol5ReadFloats(r, 2, range) < 0 ||
      readEndToken(r, KOL5_END_PS_NURBC) < 0)
    return -1;
  if (!r->loop) return fail(r);
  bool valid = finitePoints(n.points);
  if (!valid || n.degree < 0) {
    kpgWarning(2, "Failed to create a knurb PS curve (%d)\n", valid ? n.degree : -1);
    return 1;
  }
  kglCurve *curve = nurbCurve(n.degree, n.knots, n.points, n.rational);
  if (!curve) {
    kpgWarning(2, "Failed to create a knurb PS curve (%d)\n", n.degree);
    return 1;
  }
  double t[2] = {range[0], range[1]};
  if (t[0] > t[1]) {
    kglCurveReverse(curve);
    std::swap(t[0], t[1]);
  }
  kglCurveSetRange(curve, t);
  addCoedge(r, curve);
  return 1;
}

int kol5ReadPSString(kol5Reader *r) {
  int32_t rational, n;
  Points points;
  if (kol5ReadInt(r, &rational) < 0 || readCount(r, &n) < 0 ||
      readPoints(r, n, rational ? 3 : 2, false, &points) < 0 ||
      readEndToken(r, KOL5_END_PS_STRING) < 0)
    return -1;
  if (!r->loop) return fail(r);
  kglCurve *curve = nullptr;
  if (n >= 2) {
    // Degree 1 over the points, point i at i / (n - 1).
    std::vector<double> knots = {0};
    for (int32_t i = 0; i < n; ++i) knots.push_back(static_cast<double>(i) / (n - 1));
    knots.back() = 1;
    knots.push_back(1);
    curve = nurbCurve(1, knots, points, rational);
  }
  if (!curve) {
    kpgWarning(2, "Failed to create a knurb PSString curve\n");
    return 1;
  }
  addCoedge(r, curve);
  return 1;
}

// ---- facet sets -----------------------------------------------------------------------------

int kol5ReadFaceSet(kol5Reader *r) {
  int32_t unused;
  if (r->version == 5 && kol5ReadInt(r, &unused) < 0) return -1;
  r->faceSetAppearance = kol5ResolveAppearance(r);
  if (r->faceState == 0) {
    kglFace *face = kglFaceAlloc();
    kglShellAddFace(r->shell, face);
    r->face = face;
  }
  if (!r->face->mesh) {
    kotLodGroup *mesh = kotLodGroupCreate();
    kotGroupAddLodGroup(r->meshGroup, mesh);
    kglFaceSetMesh(r->face, mesh);
    r->meshes.push_back(mesh);
  }
  r->faceMesh = r->face->mesh;
  return 1;
}

int kol5ReadVertexArray(kol5Reader *r) {
  int32_t n;
  if (kol5ReadInt(r, &n) < 0) return -1;
  r->vertexCount = n < 1 ? 0 : n;
  r->vertices.clear();
  r->normalsRead = 0;
  std::vector<double> flat;
  r->positions.clear();
  if (r->vertexCount == 0) return 1;
  if (kol5ReadFloatList(r, 3 * static_cast<int64_t>(n), &flat) < 0) return -1;
  double unit = kol5Scale(r);
  for (double v : flat) r->positions.push_back(static_cast<float>(v * unit));
  return 1;
}

int kol5ReadNormalArray(kol5Reader *r) {
  int32_t m;
  if (kol5ReadInt(r, &m) < 0) return -1;
  if (m != r->vertexCount)
    return kpgError(KOL5_ERROR_NORMALS, 1, "Vertex array and normal array lengths differ (%d,%d)\n",
                    r->vertexCount, m);
  std::vector<double> normals;
  if (kol5ReadFloatList(r, 3 * static_cast<int64_t>(m), &normals) < 0) return -1;
  r->vertices.clear();
  for (int32_t i = 0; i < m; ++i) {
    float normal[3] = {static_cast<float>(normals[3 * i]), static_cast<float>(normals[3 * i + 1]),
                       static_cast<float>(normals[3 * i + 2])};
    r->vertices.push_back(kotGroupAddVertex(r->meshGroup, KOT_FORMAT_NORMAL, &r->positions[3 * i],
                                            normal, nullptr, nullptr));
  }
  r->normalsRead = 1;
  return 1;
}

namespace {

// The mesh object of the facet set, with the vertices its triangles use:
// without a "Normal_Array" they are made from the positions alone.
kotObject *faceSetObject(kol5Reader *r) {
  if (!r->faceMesh) return nullptr;
  if (!r->normalsRead && r->vertices.size() != static_cast<size_t>(r->vertexCount))
    for (int32_t i = static_cast<int32_t>(r->vertices.size()); i < r->vertexCount; ++i)
      r->vertices.push_back(
          kotGroupAddVertex(r->meshGroup, 0, &r->positions[3 * i], nullptr, nullptr, nullptr));
  kotLod *lod = kotLodGroupGetLod(r->faceMesh, 0, -1, nullptr);
  return kotLodGetObject(lod, r->faceSetAppearance, r->normalsRead ? KOT_FORMAT_NORMAL : 0);
}

// n indices, each a vertex of the facet set.
int readIndices(kol5Reader *r, int64_t n, std::vector<kotVertex *> *out) {
  for (int64_t i = 0; i < n; ++i) {
    int32_t index;
    if (kol5ReadInt(r, &index) < 0) return -1;
    if (index < 0 || index >= r->vertexCount) return fail(r);
    out->push_back(r->vertices[static_cast<size_t>(index)]);
  }
  return 0;
}

bool allMade(const kotVertex *const *v, int n) {
  for (int i = 0; i < n; ++i)
    if (!v[i]) return false;
  return true;
}

// Triangles of index triples, the writer's turn undone where it made one.
int trianglesRead(kol5Reader *r, int64_t count, bool reversed) {
  kotObject *object = faceSetObject(r);
  if (!object) return fail(r);
  for (int64_t t = 0; t < count; ++t) {
    std::vector<kotVertex *> v;
    if (readIndices(r, 3, &v) < 0) return -1;
    // The writer puts corners 0, 2, 1: (a, c, b) is the triangle it had,
    // corners in their order, winding back as it was.
    if (reversed) std::swap(v[1], v[2]);
    // A vertex the mesh refused (a non-finite position, reported) takes its
    // triangles with it.
    if (allMade(v.data(), 3)) kotObjectAddListTriangle(r->meshGroup, object, v[0], v[1], v[2]);
  }
  return 1;
}

} // namespace

int kol5ReadPolygonArray(kol5Reader *r) {
  int32_t t;
  if (readCount(r, &t) < 0) return -1;
  return trianglesRead(r, t, true);
}

// Token 103: a count of indices that must make whole triangles; a remainder
// would be read as the next token.
int kol5ReadTriangleList(kol5Reader *r) {
  int32_t n;
  if (readCount(r, &n) < 0) return -1;
  if (n % 3 != 0) return fail(r);
  return trianglesRead(r, n / 3, false);
}

int kol5ReadRun(kol5Reader *r, int fan) {
  int32_t n;
  if (readCount(r, &n) < 0) return -1;
  if (n == 0) return 1;
  kotObject *object = faceSetObject(r);
  if (!object) return fail(r);
  std::vector<kotVertex *> v;
  if (readIndices(r, n, &v) < 0) return -1;
  if (!allMade(v.data(), n)) return 1;
  if (fan)
    kotObjectAddFan(r->meshGroup, object, n, v.data());
  else
    kotObjectAddStrip(r->meshGroup, object, n, v.data());
  return 1;
}

int kol5ReadEndFaceSet(kol5Reader *r) {
  if (r->faceState == 0) r->face = nullptr;
  r->faceMesh = nullptr;
  return 1;
}

int kol5ReadDatumPoint(kol5Reader *r) {
  float p[3];
  if (kol5ReadFloats(r, 3, p) < 0) return -1;
  double point[3] = {p[0], p[1], p[2]};
  kglDatumPoint *datum = kglDatumPointCreate(point);
  r->file->currentAppearance = kol5ResolveAppearance(r);
  kvfAssemblyAddDatumPoint(r->file, r->assembly, datum);
  return 1;
}

void kol5RestoreMeshOrder(kol5Reader *r) {
  for (kotLodGroup *mesh : r->meshes) {
    kotLodGroupReverseObjects(mesh);
    for (kotLod *lod = mesh->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next) {
        kol6RestoreObjectOrder(o);
        o->triangles = kol6TurnRound(o->triangles); // the list the OL v4 writer walks
      }
  }
  r->meshes.clear();
}
