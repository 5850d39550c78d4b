// The OL reader's resolution pass: every element of the seven tables is
// joined with what referred to it by number (parameter-space curves to
// coedges and composites, curves to edges, surfaces, composites and curve
// lists, edges to coedges, edge lists and wireframes, surfaces and loops to
// faces, wireframes to shells, regions to bodies); numbers referred to but
// never defined are reported, elements nothing refers to are released, loops
// are oriented in parameter space, and faces whose boundary exists only on
// the NURBS form of their surface are given it on the surface itself. A read
// that failed releases what its tables still hold instead.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ikvf.h"
#include "kvf_olread.h"

namespace {

struct Context {
  kol6Reader *r;
  // Composites left out because a member is missing (held by nothing yet).
  std::unordered_set<const void *> dropped;
  // Surfaces that are in table 4, and where.
  std::unordered_map<const void *, kol6Entry *> surfaces;
  // Edges of edge lists and wireframes and the positions they take.
  struct Placed {
    void *list;
    int32_t index;
    kglEdge *edge;
  };
  std::vector<Placed> listEdges, wireEdges;
};

template <typename F>
void eachEntry(kol6Reader *r, int table, bool descending, F f) {
  int32_t used = r->tables[table].used;
  for (int32_t k = 0; k < used; ++k) {
    int32_t n = descending ? used - 1 - k : k;
    if (kol6Entry *e = kol6TableFind(r, table, n)) f(n, e);
  }
}

// A reference that can still be followed: not a secondary composite's (those
// were released when read), nor one from a composite or surface that was left
// out.
bool live(const Context &c, const kol6Reference &ref) {
  if (ref.kind == KOL6_REF_MEMBER_SECOND) return false;
  if (ref.kind == KOL6_REF_MEMBER) return !c.dropped.count(ref.referrer);
  if (ref.kind >= KOL6_REF_EXTRUDE && ref.kind <= KOL6_REF_RULED2)
    return c.surfaces.count(ref.referrer) != 0;
  return true;
}

int liveCount(const Context &c, const kol6Entry *e) {
  int n = 0;
  for (const kol6Reference &ref : e->refs) n += live(c, ref);
  return n;
}

// Composites one of whose members is undefined (or itself left out) are left
// out before anything holds them. Members are numbered below their
// composite, so one walk upwards finds every composite a gap spoils.
void dropBrokenComposites(Context &c, int table) {
  eachEntry(c.r, table, false, [&](int32_t, kol6Entry *e) {
    if (e->element && !c.dropped.count(e->element)) return;
    for (const kol6Reference &ref : e->refs)
      if (ref.kind == KOL6_REF_MEMBER) c.dropped.insert(ref.referrer);
    if (!e->element) return;
    kglCurveRelease(static_cast<kglCurve *>(e->element));
    e->element = nullptr;
    e->refs.clear(); // its holders keep no curve, without a second message
  });
}

void setMember(kglCurve *composite, int index, kglCurve *member) {
  auto *list = static_cast<kglPointListData *>(composite->data);
  if (!list || index < 0 || index >= list->count || list->curves[index]) return;
  list->curves[index] = member;
  member->count++;
}

// What an entry holds: nothing at all; a number referred to but never
// defined (reported); an element nothing refers to (reported, for the caller
// to release); or one to join with what refers to it.
enum Fate { NOTHING, UNDEFINED, UNUSED, JOIN };

struct Names {
  const char *name;
  int undefinedCode;
  int unusedLevel;
  const char *unusedTail;
};

Fate fate(const Context &c, const kol6Entry *e, int32_t n, const Names &t) {
  if (!e->element && e->refs.empty()) return NOTHING;
  if (!e->element) {
    kpgError(t.undefinedCode, 1, "%s %d was not defined - removing references\n", t.name, n);
    return UNDEFINED;
  }
  if (liveCount(c, e) > 0) return JOIN;
  kpgWarning(t.unusedLevel, "%s %d not used - removing%s\n", t.name, n, t.unusedTail);
  return UNUSED;
}

// ---- parameter-space curves and curves ------------------------------------------------------

void attachPsCurve(const kol6Reference &ref, kglCurve *curve) {
  if (ref.kind == KOL6_REF_PRIMARY_PS)
    kglCoedgeSetPrimaryCurve(static_cast<kglCoedge *>(ref.referrer), curve);
  else if (ref.kind == KOL6_REF_SECONDARY_PS)
    kglCoedgeSetSecondaryCurve(static_cast<kglCoedge *>(ref.referrer), curve);
  else
    setMember(static_cast<kglCurve *>(ref.referrer), ref.index, curve);
}

void resolvePsCurves(Context &c) {
  static const Names names = {"PSCurve", KOL6_ERROR_PSCURVE_UNDEFINED, 1, " "};
  eachEntry(c.r, KOL6_PSCURVES, true, [&](int32_t n, kol6Entry *e) {
    auto *curve = static_cast<kglCurve *>(e->element);
    Fate f = fate(c, e, n, names);
    if (f == UNUSED) {
      kglCurveRelease(curve);
      e->element = nullptr;
    }
    if (f != JOIN) return;
    for (const kol6Reference &ref : e->refs)
      if (live(c, ref)) attachPsCurve(ref, curve);
  });
}

// A surface's range as it was read, set again after a curve is attached
// (which resets it to the natural one).
void attachSurfaceCurve(const kol6Reference &ref, kglCurve *curve) {
  auto *s = static_cast<kglSurface *>(ref.referrer);
  uint32_t flags = s->flags;
  double u[2] = {s->rangeU[0], s->rangeU[1]}, v[2] = {s->rangeV[0], s->rangeV[1]};
  switch (ref.kind) {
    case KOL6_REF_EXTRUDE:
      kglSurfaceSetExtrudeCurve(s, curve);
      break;
    case KOL6_REF_REVOLVE:
      kglSurfaceSetRevolveCurve(s, curve);
      break;
    case KOL6_REF_RULED1:
      kglSurfaceSetRuledCurve1(s, curve);
      break;
    default:
      kglSurfaceSetRuledCurve2(s, curve);
      break;
  }
  if (s->type == KGL_SURFACE_RULED) {
    auto *ruled = static_cast<kglRuledData *>(s->data);
    if (!ruled->curve1 || !ruled->curve2) return;
  }
  bool trimmedU = flags & KGL_SURFACE_U_TRIMMED, trimmedV = flags & KGL_SURFACE_V_TRIMMED;
  if (trimmedU && trimmedV)
    kglSurfaceSetRange(s, u, v);
  else if (trimmedU)
    kglSurfaceSetURange(s, u);
  else if (trimmedV)
    kglSurfaceSetVRange(s, v);
}

// A surface named by an undefined curve goes, with its entry's other one.
void dropSurface(Context &c, kglSurface *s) {
  auto found = c.surfaces.find(s);
  if (found == c.surfaces.end()) return;
  kol6Entry *e = found->second;
  for (void *held : {e->element, e->second}) {
    c.surfaces.erase(held);
    kol6ReleaseSurface(static_cast<kglSurface *>(held));
  }
  e->element = e->second = nullptr;
}

void attachCurve(Context &c, const kol6Reference &ref, kglCurve *curve) {
  switch (ref.kind) {
    case KOL6_REF_CURVE_LIST:
      c.listEdges.push_back({ref.referrer, ref.index, kglEdgeCreate(curve)});
      break;
    case KOL6_REF_EDGE:
      kglEdgeSetCurve(static_cast<kglEdge *>(ref.referrer), curve);
      break;
    case KOL6_REF_MEMBER:
      setMember(static_cast<kglCurve *>(ref.referrer), ref.index, curve);
      break;
    default:
      attachSurfaceCurve(ref, curve);
      break;
  }
}

void resolveCurves(Context &c) {
  static const Names names = {"Curve", KOL6_ERROR_CURVE_UNDEFINED, 2, ""};
  eachEntry(c.r, KOL6_CURVES, true, [&](int32_t n, kol6Entry *e) {
    auto *curve = static_cast<kglCurve *>(e->element);
    Fate f = fate(c, e, n, names);
    if (f == UNDEFINED)
      for (const kol6Reference &ref : e->refs)
        if (ref.kind >= KOL6_REF_EXTRUDE && ref.kind <= KOL6_REF_RULED2)
          dropSurface(c, static_cast<kglSurface *>(ref.referrer));
    if (f == UNUSED) {
      kglCurveRelease(curve);
      e->element = nullptr;
    }
    if (f != JOIN) return;
    for (const kol6Reference &ref : e->refs)
      if (live(c, ref)) attachCurve(c, ref, curve);
  });
}

// ---- edges ----------------------------------------------------------------------------------

void collectEdges(kol6Reader *r) {
  if (!kol6Collect.edges || !kol6Collect.edgeCount) return;
  int32_t used = r->tables[KOL6_EDGES].used;
  *kol6Collect.edgeCount = used;
  *kol6Collect.edges =
      used > 0 ? static_cast<kglEdge **>(kpgCalloc(static_cast<size_t>(used), sizeof(kglEdge *)))
               : nullptr;
  for (int32_t n = 0; n < used; ++n)
    if (kol6Entry *e = kol6TableFind(r, KOL6_EDGES, n))
      (*kol6Collect.edges)[n] = static_cast<kglEdge *>(e->element);
}

void coedgeOnEdge(kglCoedge *coedge, kglEdge *edge) {
  kglCoedgeSetEdge(coedge, edge);
  if (!edge->curve || edge->curve->type == KGL_CURVE_POLYLINE) return;
  for (kglCurve *ps : {coedge->primaryPSCurve, coedge->secondaryPSCurve})
    if (ps && ps->type == KGL_CURVE_POLYLINE) ps->type = KGL_CURVE_PSLIST;
}

void resolveEdges(Context &c) {
  static const Names names = {"Edge", KOL6_ERROR_EDGE_UNDEFINED, 2, ""};
  eachEntry(c.r, KOL6_EDGES, true, [&](int32_t n, kol6Entry *e) {
    auto *edge = static_cast<kglEdge *>(e->element);
    Fate f = fate(c, e, n, names);
    if (f == UNUSED) {
      kglEdgeRelease(edge);
      e->element = nullptr;
    }
    if (f != JOIN) return;
    for (const kol6Reference &ref : e->refs) {
      if (ref.kind == KOL6_REF_EDGE_LIST)
        c.listEdges.push_back({ref.referrer, ref.index, edge});
      else if (ref.kind == KOL6_REF_WIREFRAME)
        c.wireEdges.push_back({ref.referrer, ref.index, edge});
      else
        coedgeOnEdge(static_cast<kglCoedge *>(ref.referrer), edge);
    }
  });
  collectEdges(c.r);
}

// Edges go into their lists and wireframes at the positions the file gave.
void placeEdges(Context &c) {
  auto byPosition = [](const Context::Placed &a, const Context::Placed &b) {
    return a.list != b.list ? a.list < b.list : a.index < b.index;
  };
  std::stable_sort(c.listEdges.begin(), c.listEdges.end(), byPosition);
  std::stable_sort(c.wireEdges.begin(), c.wireEdges.end(), byPosition);
  for (const Context::Placed &p : c.listEdges)
    kglEdgeListAddEdge(static_cast<kglEdgeList *>(p.list), p.edge);
  for (const Context::Placed &p : c.wireEdges)
    kglWireframeAddEdge(static_cast<kglWireframe *>(p.list), p.edge);
}

// ---- surfaces and loops ---------------------------------------------------------------------

void resolveSurfaces(Context &c) {
  static const Names names = {"Surface", KOL6_ERROR_SURFACE_UNDEFINED, 1, ""};
  eachEntry(c.r, KOL6_SURFACES, true, [&](int32_t n, kol6Entry *e) {
    auto *primary = static_cast<kglSurface *>(e->element);
    auto *secondary = static_cast<kglSurface *>(e->second);
    Fate f = fate(c, e, n, names);
    if (f == UNUSED) {
      kol6ReleaseSurface(primary);
      kol6ReleaseSurface(secondary);
      e->element = e->second = nullptr;
    }
    if (f != JOIN) return;
    // A surface shared by faces turns over once: each face reads its sense
    // from the same surface.
    bool reversed = false;
    for (const kol6Reference &ref : e->refs) {
      auto *face = static_cast<kglFace *>(ref.referrer);
      kglFaceSetSurface(face, primary);
      if (secondary) kglFaceSetSecondarySurface(face, secondary);
      if (face->id != 0) {
        face->id = 0;
      } else if (!reversed) {
        kglSurfaceReverse(primary);
        if (secondary) kglSurfaceReverse(secondary);
        reversed = true;
      }
    }
  });
}

// The orientation of a loop on one of its face's surfaces: 1 when it runs
// the wrong way round for the surface as read.
int orientation(kglLoop *loop, kglSurface *s, bool secondary) {
  int forward = (s->flags & KGL_SURFACE_REVERSED) ? 0 : 1;
  auto *t = static_cast<kol6ParamTransform *>(s->id);
  if (!t) return forward;
  for (kglCoedge *c = loop->coedges; c; c = c->next) {
    kglCurve *ps = secondary ? c->secondaryPSCurve : c->primaryPSCurve;
    if (ps && ps->data) kglCurveTransformParam(ps, t->matrix);
  }
  return (t->parity == 1) ^ forward;
}

void orient(kglLoop *loop, kglFace *face) {
  int reverse = 0;
  if (face->secondarySurface) reverse = orientation(loop, face->secondarySurface, true);
  if (face->surface) reverse = orientation(loop, face->surface, false);
  if (reverse) kglLoopReverse(loop);
}

void resolveLoops(Context &c) {
  // Inner loops learn their type first, while every loop is still there.
  eachEntry(c.r, KOL6_LOOPS, false, [&](int32_t, kol6Entry *e) {
    auto *loop = static_cast<kglLoop *>(e->element);
    for (const kol6Reference &ref : e->refs)
      if (loop && ref.kind == KOL6_REF_OUTER_LOOP)
        static_cast<kglLoop *>(ref.referrer)->type =
            loop->type == KGL_LOOP_INNER ? KGL_LOOP_OUTER : KGL_LOOP_INNER;
  });
  static const Names names = {"Loop", KOL6_ERROR_LOOP_UNDEFINED, 1, ""};
  eachEntry(c.r, KOL6_LOOPS, false, [&](int32_t n, kol6Entry *e) {
    auto *loop = static_cast<kglLoop *>(e->element);
    Fate f = fate(c, e, n, names);
    if (f == NOTHING || f == UNDEFINED) return;
    for (const kol6Reference &ref : e->refs) {
      if (ref.kind != KOL6_REF_FACE) continue;
      auto *face = static_cast<kglFace *>(ref.referrer);
      kglFaceAddLoop(face, loop);
      if (loop->face == face) orient(loop, face);
    }
    // Named only as an outer loop, the loop belongs to no face either.
    if (!loop->face) {
      if (f == JOIN) kpgWarning(1, "Loop %d not used - removing\n", n);
      kglLoopDestroy(loop);
    }
    e->element = nullptr;
  });
}

void freeTransforms(Context &c) {
  eachEntry(c.r, KOL6_SURFACES, true, [&](int32_t, kol6Entry *e) {
    for (void *held : {e->element, e->second}) {
      auto *s = static_cast<kglSurface *>(held);
      if (!s || !s->id) continue;
      kpgPoolFree(s->id, sizeof(kol6ParamTransform) / 8);
      s->id = nullptr;
    }
  });
}

// ---- wireframes and regions -----------------------------------------------------------------

// A container of one referrer (a wireframe's shell, a region's body): an
// element named twice is an error and goes to the first.
template <typename T, typename Attach, typename Destroy>
void resolveContainers(Context &c, int table, bool descending, const Names &names, int twice,
                       Attach attach, Destroy destroy) {
  eachEntry(c.r, table, descending, [&](int32_t n, kol6Entry *e) {
    auto *element = static_cast<T *>(e->element);
    Fate f = fate(c, e, n, names);
    if (f == UNUSED) destroy(element);
    if (f != JOIN) return;
    if (e->refs.size() > 1) kpgError(twice, 1, "%s used multiple times (%d)\n", names.name, n);
    attach(e->refs[0].referrer, element);
  });
}

void resolveWireframes(Context &c) {
  static const Names names = {"Wireframe", KOL6_ERROR_WIREFRAME_UNDEFINED, 1, ""};
  // Upwards, so that each shell keeps its wireframes in the file's order.
  resolveContainers<kglWireframe>(
      c, KOL6_WIREFRAMES, false, names, KOL6_ERROR_WIREFRAME_TWICE,
      [](void *shell, kglWireframe *w) { kglShellAddWireframe(static_cast<kglShell *>(shell), w); },
      kglWireframeDestroy);
}

void resolveRegions(Context &c) {
  static const Names names = {"Region", KOL6_ERROR_REGION_UNDEFINED, 1, ""};
  // Downwards: each region is prepended to its body.
  resolveContainers<kglRegion>(
      c, KOL6_REGIONS, true, names, KOL6_ERROR_REGION_TWICE,
      [](void *body, kglRegion *region) { kglBodyAddRegion(static_cast<kglBody *>(body), region); },
      kglRegionDestroy);
}

// ---- loop repair ----------------------------------------------------------------------------

bool anyCoedge(const kglFace *face, bool secondary) {
  for (const kglLoop *l = face->loops; l; l = l->next)
    for (const kglCoedge *c = l->coedges; c; c = c->next)
      if (secondary ? c->secondaryPSCurve != nullptr : c->primaryPSCurve != nullptr) return true;
  return false;
}

void repairFace(kol6Reader *r, kglFace *face, bool *sized) {
  if (face->secondarySurface && !face->surface) kglFaceSwapSurfaces(face);
  if (!face->loops) {
    kglLoop *loop = kglLoopAlloc();
    kglFaceAddLoop(face, loop);
    if (loop->face != face)
      kglLoopDestroy(loop);
    else
      kglLoopCreateDefault(face, loop);
  }
  if (!face->surface || !face->secondarySurface || anyCoedge(face, false) || !anyCoedge(face, true))
    return;
  kvfFile *file = r->file;
  if (!*sized && (file->toleranceFlags & KVF_TOL_PERCENT) &&
      !(file->stateFlags & KVF_STATE_SOURCE_SIZE))
    kvfAssemblyCalcSize(file, r->assembly);
  *sized = true;
  if (kglFaceSwapSurfaces(face) != 0) return;
  if (kglFaceMakeSecondaryCurves(face) != 0)
    kpgWarning(3, "Failed to generate loops from nurb form.\n");
  kglFaceSwapSurfaces(face);
}

void repairLoops(kol6Reader *r) {
  if (!ikvfInt(r->file, "olReadFixLoops", 1)) return;
  bool sized = false;
  for (kglBody *body = r->shape->bodies; body; body = body->next)
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next)
        for (kglFace *face = shell->faces; face; face = face->next) repairFace(r, face, &sized);
}

void monitorTables(kol6Reader *r) {
  if (!kpgMonitorOn(kvfModuleIndex, KOL6_MONITOR)) return;
  for (int t = 0; t < KOL6_TABLES; ++t)
    kpgMonitorPrint(kvfModuleIndex, "\nElementBlock : %d.. Size[%d] [%d]", t,
                    static_cast<int>(r->tables[t].chunks.size()), r->tables[t].used);
  kpgMonitorPrint(kvfModuleIndex, "\n");
}

} // namespace

void kol6ResolveElements(kol6Reader *r) {
  monitorTables(r);
  Context c;
  c.r = r;
  eachEntry(r, KOL6_SURFACES, false, [&](int32_t, kol6Entry *e) {
    if (e->element) c.surfaces[e->element] = e;
    if (e->second) c.surfaces[e->second] = e;
  });
  dropBrokenComposites(c, KOL6_PSCURVES);
  dropBrokenComposites(c, KOL6_CURVES);
  resolvePsCurves(c);
  resolveCurves(c);
  resolveEdges(c);
  placeEdges(c);
  resolveSurfaces(c);
  resolveLoops(c);
  freeTransforms(c);
  resolveWireframes(c);
  resolveRegions(c);
  for (kol6Table &t : r->tables) {
    t.chunks.clear();
    t.used = 0;
  }
  r->resolved = 1;
  repairLoops(r);
}

void kol6DiscardElements(kol6Reader *r) {
  if (r->resolved) return;
  for (int table : {KOL6_PSCURVES, KOL6_CURVES})
    eachEntry(r, table, false,
              [](int32_t, kol6Entry *e) { kglCurveRelease(static_cast<kglCurve *>(e->element)); });
  eachEntry(r, KOL6_SURFACES, false, [](int32_t, kol6Entry *e) {
    kol6ReleaseSurface(static_cast<kglSurface *>(e->element));
    kol6ReleaseSurface(static_cast<kglSurface *>(e->second));
  });
  eachEntry(r, KOL6_EDGES, false,
            [](int32_t, kol6Entry *e) { kglEdgeRelease(static_cast<kglEdge *>(e->element)); });
  eachEntry(r, KOL6_LOOPS, false, [](int32_t, kol6Entry *e) {
    if (e->element) kglLoopDestroy(static_cast<kglLoop *>(e->element));
  });
  eachEntry(r, KOL6_WIREFRAMES, false, [](int32_t, kol6Entry *e) {
    if (e->element) kglWireframeDestroy(static_cast<kglWireframe *>(e->element));
  });
  eachEntry(r, KOL6_REGIONS, false, [](int32_t, kol6Entry *e) {
    if (e->element) kglRegionDestroy(static_cast<kglRegion *>(e->element));
  });
  r->resolved = 1;
}
