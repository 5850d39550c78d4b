// Edges, edge lists and wireframes: the counted edge with its curve and
// polyline mesh, and the two holders of free edges of a shell.
#include <cstdlib>
#include <vector>

#include "ikgl.h"
#include "kapp.h"
#include "kot.h"

namespace {

// Growth steps of the two edge arrays, counted in slots of one pointer each, not in bytes.
constexpr int LIST_STEP = 16;
constexpr int WIREFRAME_STEP = 128;

void holdEdge(kglEdge *edge) { edge->useCount++; }

// Removes every occurrence of the edge from the last slot to the first,
// releasing it once each.
void removeEdge(kglEdge **edges, int32_t &count, kglEdge *edge) {
  if (!edge) return;
  // Going backwards keeps the scan right while the array shrinks: the entries that move down into
  // slot i have already been checked. An edge held twice loses two counts, because each slot owns
  // one.
  for (int i = count - 1; i >= 0; i--) {
    if (edges[i] != edge) continue;
    for (int j = i; j < count - 1; j++) edges[j] = edges[j + 1];
    count--;
    kglEdgeRelease(edge);
  }
}

// Gives back the count that each slot owns, then frees the array itself. Edges that another holder
// still counts stay alive.
void releaseEdges(kglEdge **edges, int32_t count) {
  for (int i = count - 1; i >= 0; i--) kglEdgeRelease(edges[i]);
  std::free(edges);
}

// A counted copy of each edge into a new array of the given size.
kglEdge **copyEdges(kotGroup *meshGroup, kglEdge *const *edges, int32_t count, size_t slots,
                    const double *matrix) {
  // The slot count must be at least the edge count, since the loop below writes one copy per edge.
  // Zero slots give no array at all.
  if (slots == 0) return nullptr;
  auto **copies = static_cast<kglEdge **>(kpgCalloc(slots, sizeof(kglEdge *)));
  for (int i = 0; i < count; i++) {
    copies[i] = kglEdgeCopy(meshGroup, edges[i], matrix);
    // kglEdgeCopy returns an edge that nobody counts yet, so the new array takes its own count
    // here, which releaseEdges later gives back.
    holdEdge(copies[i]);
  }
  return copies;
}

// Makes room for one more edge and must run before the new slot is written. A capacity of zero
// means that the room follows from the count alone; any other capacity is the real number of
// slots, as set by kglEdgeArrayReserve.
void growWireframe(kglWireframe *wireframe) {
  size_t slots;
  if (wireframe->capacity == 0) {
    // Without a capacity the array grows only at multiples of 128: at count 128 it is enlarged to
    // 256 slots, and counts 129 to 255 return here.
    if (wireframe->count % WIREFRAME_STEP != 0) return;
    slots = (size_t)wireframe->count + WIREFRAME_STEP;
  } else {
    // With a capacity of 20, the twentieth edge still fits; the next one raises the capacity to
    // 148.
    if (wireframe->count + 1 <= wireframe->capacity) return;
    wireframe->capacity += WIREFRAME_STEP;
    slots = (size_t)wireframe->capacity;
  }
  wireframe->edges =
      static_cast<kglEdge **>(kpgRealloc(wireframe->edges, sizeof(kglEdge *) * slots));
}

// An edge that can be drawn: it has a mesh, or a curve that is no point.
bool drawable(const kglEdge *edge) {
  // A mesh is enough, even if the curve is absent or degenerate.
  if (edge->mesh) return true;
  return edge->curve && !(edge->curve->flags & KGL_CURVE_DEGENERATE_FLAG);
}

void addLoopEdges(kglWireframe *wireframe, const kglLoop *loop) {
  for (const kglCoedge *coedge = loop->coedges; coedge; coedge = coedge->next)
    if (coedge->edge && drawable(coedge->edge)) kglWireframeAddEdge(wireframe, coedge->edge);
}

int meshFailed(int count) {
  return kpgError(KGL_ERR_CURVE_POINTS, 3, "Failed to convert curve to points (%d)\n", count);
}

} // namespace

// Created on the first call and then handed to every caller, so meshes built without an edge list
// share one appearance. A caller must not delete it.
kappAppearance *ikglDefaultAppearance(void) {
  static kappAppearance *shared = kappAppearanceCreate();
  return shared;
}

// Turns the points into one polyline in the mesh group and stores it on the edge. The old mesh
// pointer is overwritten without being deleted, so the edge must have no mesh on entry;
// kglEdgeCreateMesh checks that first. A missing group counts as a failure.
kotLodGroup *ikglEdgeMeshFromPoints(kotGroup *meshGroup, kglEdgeList *list, kglEdge *edge,
                                    int count, const double (*points)[3]) {
  kotGroup *group = meshGroup;
  std::vector<kotVertex *> vertices;
  vertices.reserve((size_t)count);
  bool failed = !group;
  for (int i = 0; i < count && !failed; i++) {
    // The points are narrowed from double to float, so points that lie very close together can
    // become equal here.
    float p[3] = {(float)points[i][0], (float)points[i][1], (float)points[i][2]};
    kotVertex *vertex = kotGroupAddVertexChecked(group, 0, p, nullptr, nullptr, nullptr, nullptr);
    if (!vertex)
      failed = true;
    else if (vertices.empty() || vertices.back() != vertex) // coincident points collapse
      vertices.push_back(vertex);
  }
  // A polyline needs two different vertices. Two points that collapse into one give no mesh and no
  // error, as for a tiny edge; three or more that collapse into one are reported.
  if (failed || vertices.size() < 2) {
    if (failed || count != 2)
      kpgError(KGL_ERR_CURVE_POINTS, 3, "Failed to convert curve to points\n");
    return nullptr;
  }
  kotObject *object = kotObjectCreate();
  object->appearance = list ? list->appearance : ikglDefaultAppearance();
  kotObjectAddPolyline(group, object, (int)vertices.size(), vertices.data());
  kotLod *lod = kotLodCreate();
  kotLodAddObject(lod, object);
  kotLodGroup *mesh = kotLodGroupCreate();
  kotLodGroupAppendLod(mesh, lod);
  kotGroupAddLodGroup(group, mesh);
  edge->mesh = mesh;
  return mesh;
}

// ---------------------------------------------------------------------------
// Edges
// ---------------------------------------------------------------------------

kglEdge *kglEdgeAlloc(void) { return ikglNew<kglEdge>(); }

// The new edge takes a count on the curve but none on itself; the list or wireframe it is added to
// does that.
kglEdge *kglEdgeCreate(kglCurve *curve) {
  kglEdge *edge = kglEdgeAlloc();
  kglEdgeSetCurve(edge, curve);
  return edge;
}

// The new curve is counted before the old one is released. If both are the same curve with a count
// of 1, it goes to 2 and back to 1 instead of being freed in between.
void kglEdgeSetCurve(kglEdge *edge, kglCurve *curve) {
  if (curve) curve->count++;
  kglCurveRelease(edge->curve);
  edge->curve = curve;
}

// The edge owns its mesh, so the replaced one is deleted. Setting the same mesh again must not
// delete it, hence the comparison.
void kglEdgeSetMesh(kglEdge *edge, kotLodGroup *mesh) {
  if (edge->mesh && edge->mesh != mesh) kotLodGroupDelete(edge->mesh);
  edge->mesh = mesh;
}

// Drops one count and destroys the edge once the count is zero or below: attributes, its count on
// the curve, its mesh, then the memory.
void kglEdgeRelease(kglEdge *edge) {
  if (!edge) return;
  if (--edge->useCount > 0) return;
  kpgAttributeListClear(&edge->attributes);
  kglCurveRelease(edge->curve);
  kglEdgeSetMesh(edge, nullptr);
  ikglFree(edge);
}

kglEdge *kglEdgeCopy(kotGroup *meshGroup, const kglEdge *edge, const double *matrix) {
  kglEdge *copy = kglEdgeAlloc();
  kpgAttributeListCopy(&copy->attributes, &edge->attributes);
  // Only this flag is carried over. KGL_EDGE_IN_WIREFRAME must not be, or kglWireframeAddEdge
  // would refuse the copy.
  copy->flags = edge->flags & KGL_EDGE_FROM_PSCURVE;
  if (edge->curve) kglEdgeSetCurve(copy, kglCurveCopy(edge->curve, matrix));
  copy->mesh = ikglLodGroupCopy(meshGroup, edge->mesh, matrix);
  return copy;
}

// Returns the number of points, or -1 with a null array if there is no curve, a tessellation step
// fails or no points come out. On success the caller frees the array with std::free.
int kglEdgeGetPoints(kglEdge *edge, double (**points)[3], const kglTessSettings *settings) {
  *points = nullptr;
  if (!edge->curve) return -1;
  kglCTess context{};
  context.settings = settings;
  context.curve = edge->curve;
  context.forward = 1;
  int count = -1;
  // Long pieces are split only after a successful run, and the points are read only after both
  // steps. The context is freed on either path.
  if (kglCTessRun(&context) == 0 && kglCTessSplitLong(&context) == 0)
    count = kglCTessGetPoints(&context, nullptr, nullptr, points);
  kglCTessFree(&context);
  if (count <= 0) {
    std::free(*points);
    *points = nullptr;
    return -1;
  }
  return count;
}

kotLodGroup *kglEdgeCreateMesh(kotGroup *meshGroup, kglEdgeList *list, kglEdge *edge,
                               const kglTessSettings *settings) {
  // An existing mesh is returned as it is, so calling again with other settings does not
  // tessellate again.
  if (edge->mesh) return edge->mesh;
  if (!edge->curve) return nullptr;
  if (ikglMonitor(KGL_MONITOR_EDGE_DUMP)) {
    kglEdgeDumpBlock(edge, 0);
    if (!edge->curve) {
      meshFailed(-1);
      return nullptr;
    }
  }
  double(*points)[3] = nullptr;
  // Zero or fewer points is an error, a single point quietly gives no mesh, and two or more go on
  // to the polyline. The points are freed in each case, as the mesh has its own vertices.
  int count = kglEdgeGetPoints(edge, &points, settings);
  kotLodGroup *mesh = nullptr;
  if (count <= 0)
    meshFailed(count);
  else if (count > 1)
    mesh = ikglEdgeMeshFromPoints(meshGroup, list, edge, count, points);
  std::free(points);
  return mesh;
}

// Works on the curve alone; a polyline that is already built keeps its size.
void kglEdgeScale(kglEdge *edge, double factor, uint32_t doneBit) {
  if (edge->curve) kglCurveScale(edge->curve, factor, doneBit);
}

void kglEdgeTransform(kglEdge *edge, const double matrix[16], uint32_t doneBit) {
  if (edge->curve) kglCurveTransform(edge->curve, matrix, doneBit);
}

// ---------------------------------------------------------------------------
// Edge lists
// ---------------------------------------------------------------------------

kglEdgeList *kglEdgeListAlloc(void) { return ikglNew<kglEdgeList>(); }

// Each add takes one count, and the same edge may be added twice. A null edge is ignored.
void kglEdgeListAddEdge(kglEdgeList *list, kglEdge *edge) {
  if (!edge) return;
  if (list->edgeCount % LIST_STEP == 0)
    list->edges = static_cast<kglEdge **>(
        kpgRealloc(list->edges, sizeof(kglEdge *) * ((size_t)list->edgeCount + LIST_STEP)));
  list->edges[list->edgeCount++] = edge;
  holdEdge(edge);
}

void kglEdgeListRemoveEdge(kglEdgeList *list, kglEdge *edge) {
  removeEdge(list->edges, list->edgeCount, edge);
}

kglEdgeLineStyle *kglEdgeListGetLineStyle(const kglEdgeList *list) { return list->lineStyle; }

// A null style keeps the current one, so this call cannot clear it.
void kglEdgeListSetLineStyle(kglEdgeList *list, kglEdgeLineStyle *style) {
  if (style) list->lineStyle = style;
}

kglEdgeList *kglEdgeListCopy(kotGroup *meshGroup, const kglEdgeList *list, const double *matrix) {
  kglEdgeList *copy = kglEdgeListAlloc();
  copy->appearance = list->appearance;
  kpgAttributeListCopy(&copy->attributes, &list->attributes);
  copy->edgeCount = list->edgeCount;
  copy->edges = copyEdges(meshGroup, list->edges, list->edgeCount, list->edgeCount, matrix);
  return copy;
}

void kglEdgeListUnlink(kglEdgeList *list) {
  ikglUnlinkFrom(list, &kglEdgeList::shell, &kglShell::edgeLists);
}

// The list leaves its shell first, so that the shell does not keep a pointer to freed memory.
void kglEdgeListDestroy(kglEdgeList *list) {
  kglEdgeListUnlink(list);
  releaseEdges(list->edges, list->edgeCount);
  kpgAttributeListClear(&list->attributes);
  ikglFree(list);
}

// ---------------------------------------------------------------------------
// Wireframes
// ---------------------------------------------------------------------------

kglWireframe *kglWireframeAlloc(void) { return ikglNew<kglWireframe>(); }

// The flag sits on the edge, not on the wireframe, so an edge already marked by one wireframe is
// also refused by another.
void kglWireframeAddEdge(kglWireframe *wireframe, kglEdge *edge) {
  if (!edge || (edge->flags & KGL_EDGE_IN_WIREFRAME)) return;
  growWireframe(wireframe);
  wireframe->edges[wireframe->count++] = edge;
  edge->flags |= KGL_EDGE_IN_WIREFRAME;
  holdEdge(edge);
}

// An edge shared by two loops is met twice but added once, thanks to the flag checked in
// kglWireframeAddEdge.
void kglWireframeAddFaceEdges(kglWireframe *wireframe, const kglFace *face) {
  for (const kglLoop *loop = face->loops; loop; loop = loop->next) addLoopEdges(wireframe, loop);
}

void kglWireframeAddLoopEdges(kglWireframe *wireframe, const kglLoop *loop) {
  addLoopEdges(wireframe, loop);
}

// Sets room aside and switches the wireframe to an explicit capacity. Later calls add n to the
// capacity, whether or not free slots remain.
void kglEdgeArrayReserve(kglWireframe *wireframe, int n) {
  if (n <= 0) return;
  if (!wireframe->edges) {
    wireframe->edges = static_cast<kglEdge **>(kpgCalloc((size_t)n, sizeof(kglEdge *)));
    wireframe->capacity = n;
  } else if (wireframe->capacity > 0) {
    wireframe->capacity += n;
    wireframe->edges = static_cast<kglEdge **>(
        kpgRealloc(wireframe->edges, sizeof(kglEdge *) * (size_t)wireframe->capacity));
  } else if (wireframe->count > 0) {
    // The array was growing by count until now: 130 edges and n of 20 give a capacity of 150.
    wireframe->capacity = wireframe->count + n;
    wireframe->edges = static_cast<kglEdge **>(
        kpgRealloc(wireframe->edges, sizeof(kglEdge *) * (size_t)wireframe->capacity));
  }
}

void kglWireframeRemoveEdge(kglWireframe *wireframe, kglEdge *edge) {
  removeEdge(wireframe->edges, wireframe->count, edge);
}

kglWireframe *kglWireframeCopy(kotGroup *meshGroup, const kglWireframe *wireframe,
                               const double *matrix) {
  kglWireframe *copy = kglWireframeAlloc();
  copy->count = wireframe->count;
  // Rounded up to whole steps, because the copy gets no capacity and so grows by its count: 130
  // edges get 256 slots, 128 get 128, and none get no array.
  size_t slots = ((size_t)wireframe->count + WIREFRAME_STEP - 1) / WIREFRAME_STEP * WIREFRAME_STEP;
  copy->edges = copyEdges(meshGroup, wireframe->edges, wireframe->count, slots, matrix);
  return copy;
}

void kglWireframeUnlink(kglWireframe *wireframe) {
  ikglUnlinkFrom(wireframe, &kglWireframe::shell, &kglShell::wireframes);
}

void kglWireframeDestroy(kglWireframe *wireframe) {
  kglWireframeUnlink(wireframe);
  releaseEdges(wireframe->edges, wireframe->count);
  ikglFree(wireframe);
}
