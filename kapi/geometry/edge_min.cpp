// The least of edges, edge lists and wireframes that coedges, shells and the
// assembly adders need: the counted edge with its curve, copies, release and
// the scale and transform passes and its polyline mesh; edge lists and wireframes with their adds,
// removals, copies and destruction.
#include <cstdlib>

#include "ikgl.h"
#include "kot.h"

namespace {

void holdEdge(kglEdge *edge) { edge->useCount++; }

// Removes every occurrence of the edge, releasing it once each.
void removeEdge(kglEdge **edges, int32_t &count, kglEdge *edge) {
  if (!edge) return;
  // Runs from the end so that closing a gap never moves an unchecked entry past the scan. The
  // remaining edges keep their order.
  for (int i = count - 1; i >= 0; i--) {
    if (edges[i] != edge) continue;
    for (int j = i; j < count - 1; j++) edges[j] = edges[j + 1];
    count--;
    kglEdgeRelease(edge);
  }
}

// Every slot stands for one count, so an edge stored twice is released twice before the array
// goes.
void releaseEdges(kglEdge **edges, int32_t count) {
  for (int i = count - 1; i >= 0; i--) kglEdgeRelease(edges[i]);
  std::free(edges);
}

// A counted copy of each edge into a new array of the given size.
kglEdge **copyEdges(kvfShape *shape, kglEdge *const *edges, int32_t count, size_t slots,
                    const double *matrix) {
  // An empty source leaves the copy with a null array, which the first add then allocates.
  if (slots == 0) return nullptr;
  auto **copies = static_cast<kglEdge **>(kpgCalloc(slots, sizeof(kglEdge *)));
  for (int i = 0; i < count; i++) {
    copies[i] = kglEdgeCopy(shape, edges[i], matrix);
    // The fresh copy has no holder yet; this count belongs to the slot.
    holdEdge(copies[i]);
  }
  return copies;
}

} // namespace

// ---------------------------------------------------------------------------
// Edges
// ---------------------------------------------------------------------------

kglEdge *kglEdgeAlloc(void) { return ikglNew<kglEdge>(); }

// The caller gets an edge without a count of its own. Adding it to a list or wireframe takes the
// first one.
kglEdge *kglEdgeCreate(kglCurve *curve) {
  kglEdge *edge = kglEdgeAlloc();
  kglEdgeSetCurve(edge, curve);
  return edge;
}

// Counting comes before releasing so that setting the curve the edge already has cannot free it.
void kglEdgeSetCurve(kglEdge *edge, kglCurve *curve) {
  if (curve) curve->count++;
  kglCurveRelease(edge->curve);
  edge->curve = curve;
}

void kglEdgeSetMesh(kglEdge *edge, kotLodGroup *mesh) {
  if (edge->mesh) kotLodGroupDelete(edge->mesh);
  edge->mesh = mesh;
}

// The last holder's release destroys the edge together with its mesh, while the curve only loses
// one count and lives on if other edges use it. Null is accepted.
void kglEdgeRelease(kglEdge *edge) {
  if (!edge) return;
  if (--edge->useCount > 0) return;
  kpgAttributeListClear(&edge->attributes);
  kglCurveRelease(edge->curve);
  kglEdgeSetMesh(edge, nullptr);
  ikglFree(edge);
}

// Makes an independent edge: the curve and the mesh are copied with the same matrix, so both stay
// in step, and the shape is passed on for the mesh copy.
kglEdge *kglEdgeCopy(kvfShape *shape, const kglEdge *edge, const double *matrix) {
  kglEdge *copy = kglEdgeAlloc();
  kpgAttributeListCopy(&copy->attributes, &edge->attributes);
  // The wireframe mark is left behind, since the copy is not in a wireframe at this point.
  copy->flags = edge->flags & KGL_EDGE_FROM_PSCURVE;
  if (edge->curve) kglEdgeSetCurve(copy, kglCurveCopy(edge->curve, matrix));
  copy->mesh = ikglLodGroupCopy(shape, edge->mesh, matrix);
  return copy;
}

// Only the curve is scaled, with the done bit passed through to it; an edge without a curve is
// left alone.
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

void kglEdgeListAddEdge(kglEdgeList *list, kglEdge *edge) {
  if (!edge) return;
  // Room is checked only when the count is a multiple of 16: the 17th edge, added at count 16,
  // enlarges the array to 32 slots.
  if (list->edgeCount % 16 == 0)
    list->edges = static_cast<kglEdge **>(
        kpgRealloc(list->edges, sizeof(kglEdge *) * ((size_t)list->edgeCount + 16)));
  list->edges[list->edgeCount++] = edge;
  holdEdge(edge);
}

void kglEdgeListRemoveEdge(kglEdgeList *list, kglEdge *edge) {
  removeEdge(list->edges, list->edgeCount, edge);
}

kglEdgeLineStyle *kglEdgeListGetLineStyle(const kglEdgeList *list) { return list->lineStyle; }

// Null leaves the style as it was.
void kglEdgeListSetLineStyle(kglEdgeList *list, kglEdgeLineStyle *style) {
  if (style) list->lineStyle = style;
}

// The edges are copied deeply, but the appearance pointer is shared with the source list. The copy
// is not linked to a shell here.
kglEdgeList *kglEdgeListCopy(kvfShape *shape, const kglEdgeList *list, const double *matrix) {
  kglEdgeList *copy = kglEdgeListAlloc();
  copy->appearance = list->appearance;
  kpgAttributeListCopy(&copy->attributes, &list->attributes);
  copy->edgeCount = list->edgeCount;
  copy->edges = copyEdges(shape, list->edges, list->edgeCount, list->edgeCount, matrix);
  return copy;
}

// The member pointers tell the shared helper which back pointer of the list and which chain of the
// shell to work on.
void kglEdgeListUnlink(kglEdgeList *list) {
  ikglUnlinkFrom(list, &kglEdgeList::shell, &kglShell::edgeLists);
}

// Unlinking needs the list intact, so it comes before anything is released, and the list's own
// memory goes last.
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

// Takes an edge only if it is not null and not yet marked as being in a wireframe, which keeps
// shared edges from being stored twice.
void kglWireframeAddEdge(kglWireframe *wireframe, kglEdge *edge) {
  if (!edge || (edge->flags & KGL_EDGE_IN_WIREFRAME)) return;
  // A zero capacity means that the count decides: a block of 128 slots is added at counts 0, 128,
  // 256 and so on.
  if (wireframe->capacity == 0) {
    if (wireframe->count % 128 == 0)
      wireframe->edges = static_cast<kglEdge **>(
          kpgRealloc(wireframe->edges, sizeof(kglEdge *) * ((size_t)wireframe->count + 128)));
  } else if (wireframe->count + 1 > wireframe->capacity) {
    // With a real capacity, the array grows only when it is full: 200 slots holding 200 edges
    // become 328.
    wireframe->capacity += 128;
    wireframe->edges = static_cast<kglEdge **>(
        kpgRealloc(wireframe->edges, sizeof(kglEdge *) * (size_t)wireframe->capacity));
  }
  wireframe->edges[wireframe->count++] = edge;
  edge->flags |= KGL_EDGE_IN_WIREFRAME;
  holdEdge(edge);
}

void kglWireframeRemoveEdge(kglWireframe *wireframe, kglEdge *edge) {
  removeEdge(wireframe->edges, wireframe->count, edge);
}

kglWireframe *kglWireframeCopy(kvfShape *shape, const kglWireframe *wireframe,
                               const double *matrix) {
  kglWireframe *copy = kglWireframeAlloc();
  copy->count = wireframe->count;
  // Adding 127 before the division rounds up to whole blocks, which the growth by count relies on:
  // 1 edge gets 128 slots and 129 get 256.
  size_t slots = ((size_t)wireframe->count + 127) / 128 * 128;
  copy->edges = copyEdges(shape, wireframe->edges, wireframe->count, slots, matrix);
  return copy;
}

void kglWireframeUnlink(kglWireframe *wireframe) {
  ikglUnlinkFrom(wireframe, &kglWireframe::shell, &kglShell::wireframes);
}

// Edges that are also held elsewhere, for example by an edge list, outlive the wireframe.
void kglWireframeDestroy(kglWireframe *wireframe) {
  kglWireframeUnlink(wireframe);
  releaseEdges(wireframe->edges, wireframe->count);
  ikglFree(wireframe);
}

// Curve tessellation is not built: an edge with a curve gets no polyline.
int kglEdgeCreateMesh(kvfShape *, kglEdgeList *, kglEdge *edge) {
  // Having nothing to do counts as success: no edge, no curve to tessellate, or a mesh that is
  // already there. Otherwise the call warns and returns -1, and the edge stays unchanged.
  if (!edge || !edge->curve || edge->mesh) return 0;
  kpgWarning(1,
             "kglEdgeCreateMesh: curve tessellation is not built yet, the edge has no polyline\n");
  return -1;
}
