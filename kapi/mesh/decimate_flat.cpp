// The triangle pass of the decimation over a group, on a flat copy of its
// range: the triangles as index triples with their neighbours across each
// edge, the coordinates' positions and the triangles on each, the input's
// points in a grid, and the candidates in a heap.
// The removals follow the rules of the linked records' removal
// (decimate_loop.h), hand on their bounds and are measured as decimate_bound.cpp
// says, and the result is written back at the end through the
// mesh library's own calls: walking linked neighbour and use records,
// linking each new triangle and allocating records for every step cost
// more than the rest of the pass together.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "decimate_flat.h"
#include "ikot.h"
#include "kpg_msg.h"

namespace {

using namespace decimation;

// ---------------------------------------------------------------------------
// The copy. While the pass runs, the work words of the range's coordinates,
// vertices and triangles hold their indices in it; the coordinates' and
// vertices' own are put back at the end.
// ---------------------------------------------------------------------------

// Coordinate c, mesh.coords[i], takes its place in the copy.
void takeCoord(Mesh &mesh, kotCoord *c, size_t i) {
  mesh.coordWork.push_back(c->work);
  mesh.positions.push_back(pointAt(c->position));
  c->work = reinterpret_cast<void *>(intptr_t(i));
}

// One outside the octree, or any in a copy of what a few candidates reach.
[[gnu::noinline]] int addCoord(Mesh &mesh, kotCoord *c) {
  mesh.coords.push_back(c);
  takeCoord(mesh, c, mesh.coords.size() - 1);
  return int(mesh.coords.size() - 1);
}

// A whole copy finds every corner already taken: that test stays inline,
// as each triangle asks it three times.
int coordIndex(Mesh &mesh, kotCoord *c) {
  // One unsigned comparison for both ends (a negative word is past any).
  const size_t i = reinterpret_cast<uintptr_t>(c->work);
  if (i < mesh.coords.size() && mesh.coords[i] == c) return int(i);
  return addCoord(mesh, c);
}

int vertexIndex(Mesh &mesh, kotVertex *v) {
  const uint32_t i = uint32_t(v->work);
  if (i < mesh.vertices.size() && mesh.vertices[i] == v) return int(i);
  mesh.vertices.push_back(v);
  mesh.vertexWork.push_back(v->work);
  mesh.formats.push_back(uint8_t(v->format & (KOT_FORMAT_COLOUR | KOT_FORMAT_NORMAL)));
  v->work = int32_t(mesh.vertices.size() - 1);
  return v->work;
}

int objectIndex(Mesh &mesh, kotObject *object) {
  auto at = std::find(mesh.objects.begin(), mesh.objects.end(), object);
  if (at != mesh.objects.end()) return int(at - mesh.objects.begin());
  mesh.objects.push_back(object);
  return int(mesh.objects.size() - 1);
}

// The lists of a pass are sized before they are filled: grown step by step
// they are copied at every step, into fresh memory. The octree's list, made
// for the first look, becomes the copy's own.
void copyCoords(std::vector<kotCoord *> &&octree, Mesh &mesh) {
  mesh.coords = std::move(octree);
  mesh.coordWork.reserve(mesh.coords.size());
  mesh.positions.reserve(mesh.coords.size());
  backPages(mesh.coordWork, mesh.coords.size());
  backPages(mesh.positions, mesh.coords.size());
  for (size_t i = 0; i < mesh.coords.size(); i++) takeCoord(mesh, mesh.coords[i], i);
}

// Triangle t, not copied yet, takes its place in the copy.
void takeTriangle(Mesh &mesh, kotTriangle *t) {
  if (mesh.objects.empty() || mesh.objects[mesh.lastObject] != t->object)
    mesh.lastObject = objectIndex(mesh, t->object);
  // Made in its place rather than copied there whole.
  t->work = uint32_t(mesh.tris.size());
  Tri &tri = mesh.tris.emplace_back();
  for (int k = 0; k < 3; k++) {
    tri.coords[k] = coordIndex(mesh, t->vertices[k]->coord);
    tri.vertices[k] = vertexIndex(mesh, t->vertices[k]);
    tri.across[k] = NONE;
    tri.normal[k] = t->normal[k];
  }
  tri.object = mesh.lastObject;
  const float *p[3] = {mesh.position(tri.coords[0]), mesh.position(tri.coords[1]),
                       mesh.position(tri.coords[2])};
  tri.area = areaOf(p);
  mesh.sources.push_back(t);
  mesh.live++;
}

void copyTriangle(Mesh &mesh, kotTriangle *t) {
  if (t->work < mesh.sources.size() && mesh.sources[t->work] == t) return; // copied
  takeTriangle(mesh, t);
}

// The step between the levels of a triangle's records asked for ahead of
// the copy: its vertices 3 AHEAD triangles ahead, their coordinates 2
// AHEAD, those coordinates' places AHEAD. The ring holds the triangles
// walked so far, up to the farthest level.
constexpr size_t AHEAD = 8, RING = 32;
static_assert(RING > 3 * AHEAD,
              "the ring holds every triangle from the copy to the farthest level");

void askForVertices(const kotTriangle *t) {
  for (const kotVertex *v : t->vertices) __builtin_prefetch(v), __builtin_prefetch(&v->work);
}

void askForCoords(const kotTriangle *t) {
  for (const kotVertex *v : t->vertices) __builtin_prefetch(v->coord);
}

void askForPlaces(const Mesh &mesh, const kotTriangle *t) {
  for (const kotVertex *v : t->vertices) {
    const size_t i = reinterpret_cast<uintptr_t>(v->coord->work);
    if (i < mesh.positions.size())
      __builtin_prefetch(&mesh.positions[i]), __builtin_prefetch(&mesh.coords[i]);
  }
}

void copyTriangles(kotGroup *group, float range, Mesh &mesh) {
  const uint32_t n = kotGroupCountTriangles(group, range);
  mesh.tris.reserve(n);
  mesh.sources.reserve(n);
  backPages(mesh.tris, n);
  backPages(mesh.sources, n);
  mesh.vertices.reserve(mesh.coords.size());
  mesh.vertexWork.reserve(mesh.coords.size());
  mesh.formats.reserve(mesh.coords.size());
  backPages(mesh.vertices, mesh.coords.size()); // most coordinates have one vertex
  backPages(mesh.vertexWork, mesh.coords.size());
  // Each is met once here: none is looked for among those copied (its work
  // word holds a first-look stamp, which named a random place in the list).
  // A triangle's copy reads its vertex records, their coordinates' and those
  // coordinates' places in the copy, each found through the one before: met
  // in turn, every step was a wait on memory. Each level is asked for AHEAD
  // triangles after the level it is found through, once that has come; the
  // triangles are walked no farther ahead, so that their own records,
  // walked once, are still at hand when copied.
  kotTriangle *ring[RING];
  kotTriangle *next = kotGroupGetFirstTriangle(group, range);
  size_t walked = 0;
  for (size_t i = 0; next || i < walked; i++) {
    for (; next && walked <= i + 3 * AHEAD; next = kotTriangleGetNext(range, next))
      ring[walked++ % RING] = next;
    if (i + 3 * AHEAD < walked) askForVertices(ring[(i + 3 * AHEAD) % RING]);
    if (i + 2 * AHEAD < walked) askForCoords(ring[(i + 2 * AHEAD) % RING]);
    if (i + AHEAD < walked) askForPlaces(mesh, ring[(i + AHEAD) % RING]);
    takeTriangle(mesh, ring[i % RING]);
  }
}

// Calls f(t) for every triangle of the range on coordinate c, in the use
// lists' order: the search for coincident borders asks it of every
// coordinate, so the lists are read inline rather than a call a use.
template <typename F>
void eachTriangleOn(kotCoord *c, float range, F f) {
  ikotFindCoordTriangle(c, range, [&](kotTriangle *t) {
    f(t);
    return false;
  });
}

// The triangles a pass over a few candidates can meet: those on the
// candidates and on their neighbours. A removal joins only coordinates
// that were neighbours of a candidate, so every fan is collected, and
// every side looked for, among triangles all on the copy; the copy's
// triangles at its rim end fans there, but no fan reaches them.
void copyAround(const std::vector<kotCoord *> &candidates, float range, Mesh &mesh) {
  for (kotCoord *c : candidates) coordIndex(mesh, c);
  for (kotCoord *c : candidates)
    eachTriangleOn(c, range, [&](kotTriangle *t) {
      for (kotVertex *v : t->vertices) coordIndex(mesh, v->coord);
    });
  const size_t near = mesh.coords.size();
  for (size_t i = 0; i < near; i++)
    eachTriangleOn(mesh.coords[i], range, [&](kotTriangle *t) { copyTriangle(mesh, t); });
}

bool names(const Tri &tri, int t) {
  return tri.across[0] == t || tri.across[1] == t || tri.across[2] == t;
}

// The neighbours a fan walks to: across an edge with the same vertices at
// both ends, wound the other way, in the same object. An edge with more
// than one such neighbour ends the fans there.
void copyNeighbours(Mesh &mesh) {
  const int count = int(mesh.tris.size());
  for (int i = 0; i < count; i++)
    for (const kotNeighbour *n = mesh.sources[i]->neighbours; n; n = n->next) {
      const uint16_t edge = edgeAndFlags(n);
      if (edge > 2) continue;
      const uint32_t j = n->triangle->work;
      int &across = mesh.tris[i].across[edge];
      across =
          across == NONE && j < uint32_t(count) && mesh.sources[j] == n->triangle ? int(j) : SHARED;
    }
  for (int i = 0; i < count; i++)
    for (int &across : mesh.tris[i].across)
      if (across >= 0 && !names(mesh.tris[across], i)) across = SHARED;
}

void listIncident(Mesh &mesh) {
  mesh.incident.reserve(mesh.coords.size());
  backPages(mesh.incident, mesh.coords.size());
  mesh.incident.assign(mesh.coords.size(), Incident{0, 0, 2});
  for (const Tri &tri : mesh.tris)
    for (int c : tri.coords) mesh.incident[c].room++;
  uint32_t at = 0;
  for (Incident &inc : mesh.incident) inc.at = at, at += inc.room;
  mesh.slots.reserve(2 * size_t(at)); // room for lists that outgrow theirs
  backPages(mesh.slots, at);
  mesh.slots.resize(at);
  for (int t = 0; t < int(mesh.tris.size()); t++)
    for (int c : mesh.tris[t].coords) {
      Incident &inc = mesh.incident[c];
      mesh.slots[inc.at + inc.count++] = t;
    }
}

// Coordinate c's list of triangles, read with its end known once (written
// through, the list could change its count for all the compiler knows).
template <typename M> // Mesh or const Mesh
auto trianglesOn(M &mesh, int c) {
  const Incident &inc = mesh.incident[size_t(c)];
  return std::span(mesh.slots.data() + inc.at, inc.count);
}

void addIncident(Mesh &mesh, int c, int t) {
  Incident &inc = mesh.incident[c];
  if (inc.count == inc.room) { // moved to the end, with room to grow
    const uint32_t at = uint32_t(mesh.slots.size());
    mesh.slots.resize(at + 2 * inc.room);
    std::copy_n(mesh.slots.begin() + inc.at, inc.count, mesh.slots.begin() + at);
    inc.at = at;
    inc.room *= 2;
  }
  mesh.slots[inc.at + inc.count++] = t;
}

// Whether the range is copied whole: asked for (whole), or the candidates
// are many.
bool wholeCopy(const kotGroup *group, const Queue &queue, bool whole) {
  return whole || queue.count > group->coordinates / 8;
}

// Copies the range, or only what the candidates can reach when they are
// few (a pass that removes little would spend its time on the copy). The
// candidates, filed as places in the octree's list, come to stand for
// their indices in the copy.
void copyRange(kotGroup *group, float range, std::vector<kotCoord *> &&octree, Queue &queue,
               bool whole, Mesh &mesh) {
  if (wholeCopy(group, queue, whole)) {
    copyCoords(std::move(octree), mesh); // the octree's order: its places are the indices
    copyTriangles(group, range, mesh);
  } else {
    // The first look's stamps stay on the triangles the copy leaves out.
    kotGroupClearTriangleMarks(group, range);
    // Taken in the order they were filed, which the copy's order follows:
    // each is filed once so far, so the filings are the candidates.
    std::vector<kotCoord *> candidates;
    candidates.reserve(queue.coords.size());
    for (int c : queue.coords) candidates.push_back(octree[size_t(c)]);
    copyAround(candidates, range, mesh);
    for (size_t k = 0; k < candidates.size(); k++)
      queue.coords[k] = coordIndex(mesh, candidates[k]);
  }
  copyNeighbours(mesh);
  listIncident(mesh);
  mesh.removed.clear(mesh.tris.size());
}

// Deletes the input's removed triangles, makes the new ones, and puts the
// work words back: kept input triangles 0, new ones their bound, as the
// linked removal leaves them. The removed ones go in the order they were
// copied, which is near the order of their records in memory (in the order
// removed, each delete's records and their neighbours' were a wait each),
// and together: most of their neighbours go too, and a link between two
// that go needs no search in the other's list. Their work words still hold
// their places in the copy, as the batch asks.
void writeBack(kotGroup *group, Mesh &mesh) {
  ikotTrianglesDelete(mesh.sources.data(), mesh.removed.words.data(), mesh.removed.count);
  for (size_t i = 0; i < mesh.tris.size(); i++) {
    const Tri &tri = mesh.tris[i];
    if (tri.object < 0) continue;
    if (i < mesh.removed.count && !mesh.removed[i]) {
      mesh.sources[i]->work = 0;
      continue;
    }
    kotTriangle *t =
        kotObjectAddTriangle(group, mesh.objects[tri.object], mesh.vertices[tri.vertices[0]],
                             mesh.vertices[tri.vertices[1]], mesh.vertices[tri.vertices[2]]);
    if (t) t->work = tri.work & ~MARK;
  }
  for (size_t i = 0; i < mesh.coords.size(); i++) mesh.coords[i]->work = mesh.coordWork[i];
  for (size_t i = 0; i < mesh.vertices.size(); i++) mesh.vertices[i]->work = mesh.vertexWork[i];
}

// ---------------------------------------------------------------------------
// Fans
// ---------------------------------------------------------------------------

// The triangle list of coordinate c, and then its triangles, asked for
// ahead of their use (the pass asks so for each candidate while the one
// before it is served): a fan is walked triangle to triangle, each read
// only once the one before names it, so asked for all at once, their
// records arrive together.
void askForList(const Mesh &mesh, int c) {
  __builtin_prefetch(mesh.slots.data() + mesh.incident[size_t(c)].at);
}

void askForTriangles(const Mesh &mesh, int c) {
  const Tri *const tris = mesh.tris.data();
  for (int t : trianglesOn(mesh, c)) __builtin_prefetch(tris + t);
}

// The corner of a triangle of v's fans that lies on v (the first, as
// cornerOn finds it), chosen without a branch: which corner it is, is
// random, and a fan asks it of every triangle each time it is collected.
int centreCorner(const Tri &tri, int v) {
  static constexpr int8_t FIRST[4] = {2, 0, 1, 0}; // by which of corners 0 and 1 are on v
  return FIRST[int(tri.coords[0] == v) | int(tri.coords[1] == v) << 1];
}

constexpr int NEXT[3] = {1, 2, 0}, PREVIOUS[3] = {2, 0, 1};

// A corner of the loop's polygon as the walk meets it: the triangle it
// met it in, and the corner's coordinate and vertex. Kept while the triangle
// is in hand, the fan's lists are written from these once the walk is done,
// rather than each triangle being read again to find its corner.
struct Step {
  int triangle, coord, vertex;
};

Step stepAt(const Tri &tri, int t, int k) { return Step{t, tri.coords[k], tri.vertices[k]}; }

// The fan's lists as written: their data, taken once (written through an
// element, a list's own data could change for all the compiler knows, and
// was read again for every corner of every list).
struct Lists {
  kotVertex **polygon; // null without normals
  int *ring, *ringVertices, *triangles;
  const float **points;
};

// Sizes the fan's lists for its corners and triangles.
Lists sizeLists(Fan &loop, size_t corners, size_t triangles) {
  if (loop.normals) loop.polygon.resize(corners);
  loop.ring.resize(corners);
  loop.ringVertices.resize(corners);
  loop.points.resize(corners);
  loop.triangles.resize(triangles);
  return Lists{loop.normals ? loop.polygon.data() : nullptr, loop.ring.data(),
               loop.ringVertices.data(), loop.triangles.data(), loop.points.data()};
}

// Corner i of the loop's polygon.
void setCorner(const Mesh &mesh, const Lists &to, size_t i, const Step &s) {
  // The corner's position is read by the price and its triangles by the
  // removal: asked for now, they arrive together.
  const float *p = mesh.position(s.coord);
  __builtin_prefetch(p);
  __builtin_prefetch(&mesh.incident[size_t(s.coord)]);
  if (to.polygon) to.polygon[i] = mesh.vertices[s.vertex];
  to.ring[i] = s.coord;
  to.ringVertices[i] = s.vertex;
  to.points[i] = p;
}

// Walks v's fan one way from triangle t across edge `edge`, marking each
// triangle met and keeping the corner before v's in it at `at`: forward,
// the list is written down from there (the polygon's order is the walk's
// back to front), and the edge crossed next is the one from v's corner;
// else the list is written up and the edge is the one into v's corner (the
// same corner as kept, one look-up a step). Returns the last triangle, and
// in edge the one it would cross next. The list's end and the edge stay in
// registers while it walks.
template <bool forward>
int walkOneWay(Mesh &mesh, int v, int t, int &edge, Step *&at) {
  static constexpr int8_t BEFORE[4] = {1, 2, 0, 2}; // PREVIOUS of centreCorner's FIRST
  Tri *const tris = mesh.tris.data();
  Step *to = at;
  int e = edge;
  for (;;) {
    const int n = tris[t].across[e];
    if (n < 0 || (tris[n].work & MARK)) break;
    Tri &tri = tris[n];
    tri.work |= MARK;
    const int on = int(tri.coords[0] == v) | int(tri.coords[1] == v) << 1;
    const int before = BEFORE[on];
    e = forward ? centreCorner(tri, v) : before;
    if constexpr (forward)
      *--to = stepAt(tri, n, before);
    else
      *to++ = stepAt(tri, n, before);
    t = n;
  }
  edge = e, at = to;
  return t;
}

// A fan as its walk left it: its corners, in the polygon's order, the
// walk's steps from `first` on, whether the loop's lists were written from
// them yet, whether it is a lone fan walked outside the loops kept for
// reuse (collectLoops), and whether its triangles still bear the walk's
// marks (its price takes them off as it reads the triangles).
struct FanWalk {
  size_t first = 0, corners = 0;
  bool listed = true, lone = false, marked = true;
};

// The fan is walked one way from t, then the other. The polygon is the
// corner after v's in the far triangle of the first walk, then the corner
// before v's in each triangle in order: the first walk's, read back to
// front, t's, and the second walk's. (Each corner is read off the triangle
// it stands for: a neighbour's shared corner is the same record, but a
// triangle with v's coordinate on two corners would name another.) Each
// corner after the first stands for the triangle it was read off, the one
// before it in the fan's order. The first walk's steps are written down
// from steps[middle], the rest up from there: steps has room for as many
// corners as there are triangles on v each way. The loop's lists are left
// to listFan.
[[gnu::always_inline]] inline FanWalk walkFan(Mesh &mesh, int t, int v, Fan &loop, Step *steps,
                                              size_t middle) {
  Tri &first = mesh.tris[t];
  first.work |= MARK;
  const int k0 = centreCorner(first, v);
  const int centre = first.vertices[k0];
  Step *down = steps + middle, *up = down;
  int edge = k0;
  const int farFirst = walkOneWay<true>(mesh, v, t, edge, down);
  *--down = stepAt(mesh.tris[farFirst], farFirst, NEXT[edge]);
  *up++ = stepAt(first, t, PREVIOUS[k0]);
  edge = PREVIOUS[k0];
  const int last = walkOneWay<false>(mesh, v, t, edge, up);
  loop.closed = mesh.tris[last].across[edge] == farFirst && (farFirst != t || last != t);
  loop.normals = (mesh.formats[centre] & KOT_FORMAT_NORMAL) != 0;
  // The vertex records are read only for the features: their list is far
  // in memory, and only then is it read.
  loop.centre = loop.normals ? mesh.vertices[centre] : nullptr;
  loop.at = mesh.position(v);
  return FanWalk{size_t(down - steps), size_t(up - down), false, false, true};
}

// Writes the loop's lists from its walk: the first `corners` of its
// corners (a closed fan's repeat of the first may be left out), and its
// triangles. They are sized once (a loop's lists keep their room from fan
// to fan) and filled in place; its vertex records only for the features.
void listFan(const Mesh &mesh, Fan &loop, const Step *steps, FanWalk &w, size_t corners) {
  const Step *s = steps + w.first;
  const Lists to = sizeLists(loop, corners, w.corners - 1);
  for (size_t i = 0; i < corners; i++) setCorner(mesh, to, i, s[i]);
  for (size_t i = 1; i < w.corners; i++) to.triangles[i - 1] = s[i].triangle;
  w.listed = true;
}

// The plane and price of the lone fan of a coordinate without vertex
// normals, read off its walk: the sums of finishLoops over its lists, in
// the same order, so the same bits. Two candidates in three are priced
// only to wait again (their fans changed with a neighbour's removal), and
// so never need the lists; false when the fan refuses, as fanFits and
// finishLoops would. The marks come off the triangles as they are summed:
// the fan is walked already, and most often that is all they were for
// (one that goes has them put back, markWalked).
[[gnu::always_inline]] inline bool priceWalked(Mesh &mesh, Fan &loop, const Step *steps, FanWalk &w,
                                               int mode) {
  const Step *s = steps + w.first;
  if (loop.closed && s[0].vertex != s[w.corners - 1].vertex) return false;
  double sum[3] = {0, 0, 0};
  for (size_t i = 1; i < w.corners; i++) { // s[0] names s[1]'s triangle again
    Tri &tri = mesh.tris[size_t(s[i].triangle)];
    tri.work &= ~MARK;
    addWeighted(sum, tri.area, tri.normal);
  }
  w.marked = false;
  if (!unitOf(sum, loop.normal)) return false;
  const size_t n = loop.closed ? w.corners - 1 : w.corners; // a closed fan's repeat goes
  // The corners' triangle lists are not asked for here: two candidates in
  // three only wait again, and one that goes asks for them as it is listed.
  auto corner = [&](size_t i) { return mesh.position(s[i].coord); };
  double centre[3];
  centreOf(n, corner, centre);
  double cost = heightCost(loop.at, loop.normal, centre);
  if (!loop.closed) cost = withBorder(cost, loop.at, corner(0), corner(n - 1));
  loop.cost = static_cast<float>(cost);
  return accepted(cost, mode);
}

// finishLoops over fans listed from the copy.
bool finishFans(const Mesh &mesh, std::vector<Fan> &loops, int mode) {
  return finishLoops(loops, mode, [&](int t, double &area) {
    area = mesh.tris[t].area;
    return mesh.tris[t].normal;
  });
}

// The colour and normal bits of the vertex on v of a triangle of v's fans.
uint8_t centreFormat(const Mesh &mesh, const Tri &tri, int v) {
  return mesh.formats[tri.vertices[centreCorner(tri, v)]];
}

// Whether triangle t can start a fan around v: not in one yet, and not on
// v through a coloured vertex.
bool startsFan(const Mesh &mesh, int t, int v) {
  const Tri &tri = mesh.tris[t];
  return !(tri.work & MARK) && !(centreFormat(mesh, tri, v) & KOT_FORMAT_COLOUR);
}

// The fans of the coordinate, evaluated into work.loops (steps: the walk's
// own list, walked: what it holds); false when one refuses. A lone fan
// without normals is walked into lone's one loop and priced off its walk,
// its lists written only if it is to go (listWalked): most candidates are
// served only to wait again, and the loops kept for reuse are then neither
// taken nor given back. Inline in the serve, its only caller: a serve that
// waits again is little more than this walk, and the call saved and
// restored six registers and passed seven arguments, one on the stack.
[[gnu::always_inline]] inline bool collectLoops(Mesh &mesh, int v, int mode, Loops<int> &work,
                                                std::vector<Fan> &lone, std::vector<Step> &steps,
                                                FanWalk &walked) {
  std::vector<Fan> &loops = work.loops;
  const Incident &inc = mesh.incident[v];
  bool refused = false;
  // Once the fans hold every triangle on v, none is left to start one: most
  // often the first fan is all of them.
  size_t taken = 0;
  const size_t middle = size_t(inc.count) + 1;
  if (steps.size() < 2 * middle) steps.resize(2 * middle);
  walked = FanWalk{};
  for (uint32_t i = 0; i < inc.count && taken < inc.count && !refused; i++) {
    const int t = mesh.slots[inc.at + i];
    if (!startsFan(mesh, t, v)) continue;
    const bool first = loops.empty() && !(centreFormat(mesh, mesh.tris[t], v) & KOT_FORMAT_NORMAL);
    walked = walkFan(mesh, t, v, first ? lone.front() : work.next(), steps.data(), middle);
    taken += walked.corners - 1; // its triangles
    if (first && taken == inc.count) {
      walked.lone = true;
      return priceWalked(mesh, lone.front(), steps.data(), walked, mode);
    }
    if (first) std::swap(work.next(), lone.front()); // not alone: one of the loops
    Fan &loop = loops.back();
    listFan(mesh, loop, steps.data(), walked, walked.corners);
    refused = !fanFits(loops);
  }
  if (refused || loops.empty()) return false;
  return finishFans(mesh, loops, mode);
}

// ---------------------------------------------------------------------------
// Filling a hole: the polygon triangulation's own rule, seen along the
// loop's normal, with its corners as indices into the loop. The fill is
// strict: a loop it refuses (a coordinate twice, a triangle that would face
// away from the normal or fold flat, no cut from a spike) is not filled.
// ---------------------------------------------------------------------------

struct FillScratch {
  std::vector<std::array<int, 3>> ears;
  std::vector<std::array<float, 3>> normals; // of the ears
};

// Whether slots i -> j of a loop are a side of its polygon (of an old
// triangle) rather than a side the fill makes anew.
bool polygonSide(const Fan &loop, int i, int j) {
  return j == i + 1 || (loop.closed && j == 0 && i == int(loop.ring.size()) - 1);
}

// Which edges of a fill triangle are sides of the loop's polygon, and which
// of the new ones the test of new sides reads: a diagonal is a side of two
// triangles of the fill, read once. Worked out once a triangle, as the test
// and the linking each ask for every edge.
void markSides(const Fan &loop, Made &t) {
  t.sides = t.fresh = 0;
  const int last = int(loop.ring.size()) - 1;
  for (int e = 0; e < 3; e++) {
    const int i = t.slots[e], j = t.slots[(e + 1) % 3];
    const bool diagonal = loop.closed || i != last || j != 0;
    if (polygonSide(loop, i, j))
      t.sides |= uint8_t(1 << e);
    else if (!diagonal || i < j)
      t.fresh |= uint8_t(1 << e);
  }
}

// The fill of loop number li appended to made; false when it cannot be
// filled.
bool fillLoop(const Fan &loop, int li, FillScratch &s, std::vector<Made> &made) {
  const int m = int(loop.ring.size());
  if (m < 3 ||
      splitHole(m, loop.ring.data(), loop.points.data(), loop.normal, s.ears, &s.normals) != m - 2)
    return false;
  for (size_t e = 0; e < s.ears.size(); e++) {
    const std::array<int, 3> &ear = s.ears[e];
    Made t;
    std::copy_n(s.normals[e].data(), 3, t.normal);
    for (int k = 0; k < 3; k++) {
      t.slots[k] = ear[k];
      t.coords[k] = loop.ring[ear[k]];
      t.vertices[k] = loop.ringVertices[ear[k]];
      t.points[k] = loop.points[ear[k]];
    }
    t.loop = li;
    markSides(loop, t);
    made.push_back(t);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Making the removal
// ---------------------------------------------------------------------------

// Whether coordinate c is a corner of the triangle: asked of each triangle
// on a corner, where it seldom is, without a branch for each corner.
bool onTriangle(const Tri &tri, int c) {
  return (tri.coords[0] == c) | (tri.coords[1] == c) | (tri.coords[2] == c);
}

// Whether a triangle that stays has an edge on coordinates a and b.
bool edgeStays(const Mesh &mesh, int a, int b) {
  if (mesh.incident[b].count < mesh.incident[a].count) std::swap(a, b);
  const Tri *const tris = mesh.tris.data();
  for (int t : trianglesOn(mesh, a))
    if (onTriangle(tris[t], b) & !(tris[t].work & MARK)) return true;
  return false;
}

// Whether every side the fills make anew is free: one on an edge of a
// triangle that stays would put a third triangle on that edge, or join two
// borders the pass was not asked to close.
bool newSidesFree(const Mesh &mesh, const std::vector<Made> &made) {
  for (const Made &t : made)
    for (int e = 0; e < 3; e++)
      if ((t.fresh >> e & 1) && edgeStays(mesh, t.coords[e], t.coords[(e + 1) % 3])) return false;
  return true;
}

int newTriangle(Mesh &mesh) {
  if (mesh.free.empty()) {
    mesh.tris.emplace_back();
    return int(mesh.tris.size() - 1);
  }
  const int t = mesh.free.back();
  mesh.free.pop_back();
  return t;
}

// Makes a triangle of the fill.
int addTriangle(Mesh &mesh, const Made &m, int object, double bound) {
  const int id = newTriangle(mesh);
  Tri &tri = mesh.tris[id];
  for (int k = 0; k < 3; k++) {
    tri.coords[k] = m.coords[k];
    tri.vertices[k] = m.vertices[k];
    tri.across[k] = NONE;
  }
  std::copy_n(m.normal, 3, tri.normal); // as the fill's test worked it out
  tri.area = areaOf(m.points);
  tri.work = boundBits(bound);
  tri.object = object;
  for (int c : m.coords) addIncident(mesh, c, id);
  mesh.live++;
  return id;
}

// Removes triangle t, one of those around a coordinate: the lists of its
// corners are left to dropRemoved.
void removeTriangle(Mesh &mesh, int t) {
  Tri &tri = mesh.tris[t];
  if (size_t(t) < mesh.removed.count) mesh.removed.set(size_t(t));
  tri.object = -1;
  tri.work = 0;
  mesh.free.push_back(t);
  mesh.live--;
}

// Drops the triangles just removed (object -1) from coordinate c's list
// in one pass: dropped one by one, the rest of the list moved once for each.
void dropRemoved(Mesh &mesh, int c) {
  const std::span<int> list = trianglesOn(mesh, c);
  int *kept = list.data();
  const Tri *const tris = mesh.tris.data();
  // Which of them went is random: each entry is written and counted in or
  // out without a branch.
  for (int t : list) *kept = t, kept += tris[t].object >= 0;
  mesh.incident[c].count = uint32_t(kept - list.data());
}

// What lay across a side of a loop's polygon from the old triangle on it:
// the triangle there and its edge.
struct Outer {
  int triangle = NONE, edge = 0;
};

Outer outerOf(const Mesh &mesh, const Fan &loop, int v, int slot) {
  const int old = loop.triangles[slot];
  Outer o;
  o.triangle = mesh.tris[old].across[NEXT[centreCorner(mesh.tris[old], v)]];
  if (o.triangle >= 0 && (mesh.tris[o.triangle].work & MARK)) o.triangle = NONE;
  if (o.triangle >= 0) {
    while (o.edge < 3 && mesh.tris[o.triangle].across[o.edge] != old) o.edge++;
    if (o.edge == 3) o = Outer{}; // links go both ways; never one way only
  }
  return o;
}

// Links edge e of new triangle id, a side of its loop's polygon, with the
// triangle that lay across it.
void linkSide(Mesh &mesh, const Outer &o, int id, int e) {
  mesh.tris[id].across[e] = o.triangle;
  if (o.triangle >= 0) mesh.tris[o.triangle].across[o.edge] = id;
}

// For each edge of the new triangles, the new triangle on the same edge the
// other way, of the same vertices and object (and its edge there): NONE, or
// SHARED when more than one. Worked out once a fill, every pair looked at
// once: a fill's triangles are few, but each of its sides asked for its
// match, and the match for its match's, by a scan of them all.
struct Match {
  int triangle = NONE, edge = 0;
};

void noteMatch(Match &m, int triangle, int edge) {
  m.triangle = m.triangle == NONE ? triangle : SHARED;
  m.edge = edge;
}

// An edge as its two end vertices in one integer: a pair of edges matches
// when one's key read forward is the other's read backward.
uint64_t edgeKey(int from, int to) { return uint64_t(uint32_t(from)) << 32 | uint32_t(to); }

void matchNew(const std::vector<Made> &made, const std::vector<int> &objects,
              std::vector<std::array<uint64_t, 6>> &keys,
              std::vector<std::array<Match, 3>> &matches) {
  matches.assign(made.size(), {});
  keys.resize(made.size());
  for (size_t k = 0; k < made.size(); k++)
    for (int e = 0; e < 3; e++) {
      const int from = made[k].vertices[e], to = made[k].vertices[(e + 1) % 3];
      keys[k][size_t(e)] = edgeKey(from, to);
      keys[k][size_t(e) + 3] = edgeKey(to, from);
    }
  for (size_t k = 0; k < made.size(); k++)
    for (size_t j = k + 1; j < made.size(); j++) {
      if (objects[size_t(made[j].loop)] != objects[size_t(made[k].loop)]) continue;
      for (int e = 0; e < 3; e++)
        for (int f = 0; f < 3; f++)
          if (keys[j][size_t(f)] == keys[k][size_t(e) + 3]) {
            noteMatch(matches[k][e], int(j), f);
            noteMatch(matches[j][f], int(k), e);
          }
    }
}

// A lone loop's diagonals by their slots (from, to), as pairs of the ring's
// corners: the new triangle on each; a stamp tells this fill's entries from
// those of fills before.
struct Diagonals {
  // The table grows as the square of the ring: a point with thousands of
  // neighbours (the centre of a finely cut disc) is left to matchNew.
  static constexpr size_t LARGEST = 64;
  std::vector<uint32_t> stamps;
  std::vector<int> made;
  uint32_t stamp = 0;

  // Starts a fill of a ring of m corners.
  void start(size_t m) {
    if (stamps.size() < m * m) stamps.resize(m * m), made.resize(m * m);
    if (++stamp == 0) std::fill(stamps.begin(), stamps.end(), 0), stamp = 1;
  }
};

// Links edge e of new triangle k with the new triangle on the same edge the
// other way, when each is the other's only one; else the edge ends fans.
void linkNew(Mesh &mesh, const std::vector<int> &ids,
             const std::vector<std::array<Match, 3>> &matches, size_t k, int e) {
  const Match &m = matches[k][size_t(e)];
  if (m.triangle >= 0 && matches[size_t(m.triangle)][size_t(m.edge)].triangle == int(k))
    mesh.tris[ids[k]].across[e] = ids[size_t(m.triangle)];
  else
    mesh.tris[ids[k]].across[e] = m.triangle == NONE ? NONE : SHARED;
}

// Links the new edges of a lone loop's fill, read off the slots rather than
// matched (matchNew): the fill cuts the ring along diagonals, so each is an
// edge of the two triangles it parts, once each way, and no other new edge
// has a match; and a ring it fills has no coordinate twice (it refuses a
// point twice), so slots pair as vertices do. An open loop's closing side
// ends fans. False, the fill not so (an edge twice, one without its
// reverse) or the ring too large, where it is left to matchNew.
bool linkDiagonals(const Fan &loop, const std::vector<Made> &made, const std::vector<int> &ids,
                   Diagonals &d, Mesh &mesh) {
  const size_t m = loop.ring.size();
  if (m > Diagonals::LARGEST) return false;
  const int last = int(m) - 1;
  d.start(m);
  for (size_t k = 0; k < made.size(); k++)
    for (int e = 0; e < 3; e++) {
      const int i = made[k].slots[e], j = made[k].slots[NEXT[e]];
      if (made[k].sides >> e & 1) continue;
      if (!loop.closed && i == last && j == 0) {
        mesh.tris[ids[k]].across[e] = NONE;
        continue;
      }
      const size_t at = size_t(i) * m + size_t(j);
      if (d.stamps[at] == d.stamp) return false;
      d.stamps[at] = d.stamp, d.made[at] = ids[k];
    }
  for (size_t k = 0; k < made.size(); k++)
    for (int e = 0; e < 3; e++) {
      const int i = made[k].slots[e], j = made[k].slots[NEXT[e]];
      if ((made[k].sides >> e & 1) || (!loop.closed && i == last && j == 0)) continue;
      const size_t back = size_t(j) * m + size_t(i);
      if (d.stamps[back] != d.stamp) return false;
      mesh.tris[ids[k]].across[e] = d.made[back];
    }
  return true;
}

// ---------------------------------------------------------------------------
// Coincident borders. Two faces (or the two sides of a seam) that meet at
// points a hair apart, not bit for bit, have a coordinate each there: to
// the pass each is a point of an open border, and one side's point could
// go while its partner stays, cracking a mesh that was closed. Such points
// stay: with none (the usual case) the pass runs as it always did.
// ---------------------------------------------------------------------------

// The corners beside c on c's triangles of the range, two a triangle, into
// beside (kept from call to call: its room is not asked for again).
void besideOf(kotCoord *c, float range, std::vector<const kotCoord *> &beside) {
  beside.clear();
  eachTriangleOn(c, range, [&](const kotTriangle *t) {
    for (const kotVertex *w : t->vertices)
      if (w->coord != c) beside.push_back(w->coord);
  });
}

uint64_t mixed(const kotCoord *c) { return uint64_t(uintptr_t(c)) * 0x9E3779B97F4A7C15u; }

// Whether the corners after c on its triangles are, as a set with
// repeats, the corners before it (by sums of their mixed addresses): so
// on a closed fan wound one way, as nearly every point is.
bool windsClosed(kotCoord *c, float range) {
  uint64_t sums[2] = {0, 0}, bits[2] = {0, 0};
  eachTriangleOn(c, range, [&](const kotTriangle *t) {
    const int k = t->vertices[0]->coord == c ? 0 : t->vertices[1]->coord == c ? 1 : 2;
    const uint64_t after = mixed(t->vertices[(k + 1) % 3]->coord);
    const uint64_t before = mixed(t->vertices[(k + 2) % 3]->coord);
    sums[0] += after, sums[1] += before, bits[0] ^= after, bits[1] ^= before;
  });
  return sums[0] == sums[1] && bits[0] == bits[1];
}

// Whether an edge from c ends on a single triangle of the range: each
// corner beside c is met twice on a closed fan.
bool onOpenBorder(kotCoord *c, float range, std::vector<const kotCoord *> &beside) {
  if (windsClosed(c, range)) return false;
  besideOf(c, range, beside);
  for (const kotCoord *a : beside)
    if (std::count(beside.begin(), beside.end(), a) == 1) return true;
  return false;
}

using Cell = std::array<int64_t, 3>;

Cell cellOf(const float *p, double size) {
  return {int64_t(std::floor(p[0] / size)), int64_t(std::floor(p[1] / size)),
          int64_t(std::floor(p[2] / size))};
}

} // namespace

// How near two border points must be to count as one: a share of the
// pass's tolerance (none of its own when the tolerance is zero or any
// distance), never under the float spacing of the model's size, and never
// over a thousandth of it: a tolerance as large as the model would pin
// points that are apart, and put them all in one cell of the search.
float decimation::modelSize(const kotGroup *group) {
  const kotBox &b = group->box;
  float size = 0;
  for (int k = 0; k < 3; k++) size = std::max({size, std::fabs(b.min[k]), std::fabs(b.max[k])});
  return size;
}

double decimation::coincidence(const kotGroup *group, double tolerance) {
  const float size = modelSize(group);
  const double share = tolerance > 0 ? tolerance / 8 : 0;
  return std::clamp(share, std::ldexp(double(size), -20), std::ldexp(double(size), -10));
}

double decimation::gapOf(const float *p, const float *q) {
  return std::hypot(double(p[0]) - q[0], double(p[1]) - q[1], double(p[2]) - q[2]);
}

// A partner on a triangle of the point's own is passed over: a short edge
// of one face cracks nothing.
std::vector<uint8_t> decimation::coincidentBorders(kotGroup *group, float range,
                                                   const std::vector<kotCoord *> &coords,
                                                   double tolerance) {
  const double near = coincidence(group, tolerance);
  if (!(near > 0) || !(near < 1e30)) return {};
  std::vector<std::pair<Cell, uint32_t>> border;
  std::vector<const kotCoord *> beside;
  // A point with no finite place has no cell, and no partner either.
  for (size_t i = 0; i < coords.size(); i++)
    if (ikotFinitePoint(coords[i]->position) && onOpenBorder(coords[i], range, beside))
      border.push_back({cellOf(coords[i]->position, near), uint32_t(i)});
  std::sort(border.begin(), border.end());
  std::vector<uint8_t> pinned;
  // The cells beside a point, a run of three in z for each of nine offsets,
  // are its own cell moved by those offsets: moved alike, cells keep their
  // order, so over the sorted points the first entry of each run only moves
  // on. Each offset's is sought from where the point before left it, rather
  // than by a search of the whole list for every point and offset.
  using Place = std::vector<std::pair<Cell, uint32_t>>::const_iterator;
  std::array<Place, 9> from;
  from.fill(border.begin());
  for (const auto &[cell, i] : border)
    for (int64_t d = 0; d < 9; d++) {
      const Cell at{cell[0] + d % 3 - 1, cell[1] + d / 3 - 1, cell[2] - 1};
      Place &it0 = from[size_t(d)];
      while (it0 != border.end() && it0->first < at) ++it0;
      auto it = it0;
      for (; it != border.end() && it->first[0] == at[0] && it->first[1] == at[1] &&
             it->first[2] <= cell[2] + 1;
           ++it) {
        kotCoord *c = coords[i];
        const kotCoord *partner = coords[it->second];
        if (c == partner || gapOf(c->position, partner->position) > near) continue;
        besideOf(c, range, beside);
        if (std::find(beside.begin(), beside.end(), partner) != beside.end()) continue;
        if (pinned.empty()) pinned.assign(coords.size(), 0);
        pinned[i] = 1;
      }
    }
  return pinned;
}

namespace {

bool pinnedAt(const std::vector<uint8_t> &pinned, size_t i) { return !pinned.empty() && pinned[i]; }

struct Pass {
  Mesh mesh;
  Queue queue;
  Loops<int> work;
  std::vector<Fan> lone = std::vector<Fan>(1); // a lone fan without normals (collectLoops)
  std::vector<Step> steps;                     // of the fan being walked
  FanWalk walked;                              // what they hold
  Held held;
  FillScratch scratch;
  std::vector<Made> made;
  std::vector<size_t> starts; // where each loop's fill begins in made, and its end
  std::vector<int> ids;       // the new triangles of made
  std::vector<std::array<Outer, 3>> outer;
  std::vector<std::array<Match, 3>> matches; // of the new triangles' edges
  std::vector<std::array<uint64_t, 6>> keys; // of their edges, forward then backward
  Diagonals diagonals;                       // of a lone loop's fill
  std::vector<int> objects;                  // of each loop's fill
  std::vector<uint8_t> pinned;               // coincidentBorders: never filed
  bool bordersSought = false;                // pinned is set
  int mode = 0;
};

// Links the new edges that are not sides of a polygon as matchNew pairs them.
void linkMatched(Pass &pass) {
  matchNew(pass.made, pass.objects, pass.keys, pass.matches);
  for (size_t k = 0; k < pass.made.size(); k++)
    for (int e = 0; e < 3; e++)
      if (!(pass.made[k].sides >> e & 1)) linkNew(pass.mesh, pass.ids, pass.matches, k, e);
}

// The loops of the coordinate at hand.
std::vector<Fan> &loopsOf(Pass &pass) { return pass.walked.lone ? pass.lone : pass.work.loops; }

// Puts the walk's marks back on its triangles, where its price took them
// off: the removal reads them.
void markWalked(Mesh &mesh, const Step *steps, FanWalk &w) {
  if (w.marked) return;
  for (size_t i = 1; i < w.corners; i++)
    mesh.tris[size_t(steps[w.first + i].triangle)].work |= MARK;
  w.marked = true;
}

// Writes the lists of a fan priced off its walk, as collectLoops would
// have (without a closed fan's repeated corner, which fanFits takes off).
void listWalked(Pass &pass) {
  FanWalk &w = pass.walked;
  if (w.listed) return;
  Fan &loop = loopsOf(pass).front();
  markWalked(pass.mesh, pass.steps.data(), w);
  listFan(pass.mesh, loop, pass.steps.data(), w, loop.closed ? w.corners - 1 : w.corners);
}

// Clears the marks of a walk's triangles, if its price left them.
void clearWalked(Mesh &mesh, const Step *steps, const FanWalk &w) {
  if (!w.marked) return;
  for (size_t i = 1; i < w.corners; i++)
    mesh.tris[size_t(steps[w.first + i].triangle)].work &= ~MARK;
}

// Keeps the loops collected for reuse (a lone fan's stays where it is:
// each walk sets all that its pricing and listing read).
void recycle(Pass &pass) {
  if (!pass.walked.lone) pass.work.recycle();
}

// Clears the marks of the fans collected (of a fan not listed, those of
// its walk's triangles) and keeps their loops for reuse.
void release(Pass &pass) {
  Mesh &mesh = pass.mesh;
  if (!pass.walked.listed)
    clearWalked(mesh, pass.steps.data(), pass.walked);
  else
    for (Fan &loop : loopsOf(pass))
      for (int t : loop.triangles) mesh.tris[t].work &= ~MARK;
  recycle(pass);
}

// Replaces the old triangles of the loops around v by the fill. The new
// triangles take the records of the old ones (they were just read, and lie
// where the fill does).
void apply(Pass &pass, int v) {
  Mesh &mesh = pass.mesh;
  const std::vector<Fan> &loops = loopsOf(pass);
  // Only the polygon's sides are linked through outer, and each is written
  // below: the list is sized, not cleared.
  std::vector<std::array<Outer, 3>> &outer = pass.outer;
  outer.resize(pass.made.size());
  std::vector<int> &objects = pass.objects;
  objects.clear();
  for (size_t k = 0; k < pass.made.size(); k++) {
    const Made &t = pass.made[k];
    for (int e = 0; e < 3; e++)
      if (t.sides >> e & 1) outer[k][e] = outerOf(mesh, loops[t.loop], v, t.slots[e]);
  }
  for (const Fan &loop : loops) objects.push_back(mesh.tris[loop.triangles.front()].object);
  size_t removed = 0;
  for (auto loop = loops.rbegin(); loop != loops.rend(); ++loop) {
    for (auto t = loop->triangles.rbegin(); t != loop->triangles.rend(); ++t)
      removeTriangle(mesh, *t);
    removed += loop->triangles.size();
  }
  // Every removed triangle is in v's list: as many as its entries, they are
  // all of them (most often; a coloured vertex's triangles stay).
  if (removed == mesh.incident[v].count)
    mesh.incident[v].count = 0;
  else
    dropRemoved(mesh, v);
  for (const Fan &loop : loops)
    for (int c : loop.ring) dropRemoved(mesh, c);
  pass.ids.resize(pass.made.size());
  for (size_t k = 0; k < pass.made.size(); k++)
    pass.ids[k] = addTriangle(mesh, pass.made[k], objects[pass.made[k].loop], pass.held.bounds[k]);
  for (size_t k = 0; k < pass.made.size(); k++)
    for (int e = 0; e < 3; e++)
      if (pass.made[k].sides >> e & 1) linkSide(mesh, outer[k][e], pass.ids[k], e);
  if (loops.size() > 1 || !linkDiagonals(loops.front(), pass.made, pass.ids, pass.diagonals, mesh))
    linkMatched(pass);
  keepBorders(loops, v, pass.held);
}

// Fills every loop anew and replaces its old triangles: false, nothing
// changed, when a filling fails or strays too far.
bool fillLoops(Pass &pass, int v) {
  const std::vector<Fan> &loops = loopsOf(pass);
  // The triangle lists of the corners are read by the new sides' test and
  // changed by the removal, and the triangles across the polygon's sides
  // are linked to the fill: asked for now, they come while the holes fill.
  const Mesh &mesh = pass.mesh;
  for (const Fan &loop : loops) {
    for (int c : loop.ring) __builtin_prefetch(mesh.slots.data() + mesh.incident[size_t(c)].at);
    for (int t : loop.triangles) {
      const Tri &tri = mesh.tris[t];
      const int outer = tri.across[NEXT[centreCorner(tri, v)]];
      if (outer < 0) continue;
      __builtin_prefetch(mesh.tris[size_t(outer)].across); // a triangle may span two lines
      __builtin_prefetch(&mesh.tris[size_t(outer)].work);
    }
  }
  pass.made.clear();
  pass.starts.clear();
  for (size_t i = 0; i < loops.size(); i++) {
    pass.starts.push_back(pass.made.size());
    if (!fillLoop(loops[i], int(i), pass.scratch, pass.made)) return false;
  }
  pass.starts.push_back(pass.made.size());
  if (!newSidesFree(pass.mesh, pass.made) ||
      !handOver(pass.mesh, loops, v, pass.made, pass.starts, pass.mode, pass.held))
    return false;
  apply(pass, v);
  return true;
}

// Whether the walk just made ends, either way, on an edge more than two
// triangles share or linked one way only: there the linked records' walk
// goes on to the first neighbour listed, where the copy's stops.
bool endsShared(const Mesh &mesh, int v, const Step *steps, const FanWalk &w) {
  const Tri &far = mesh.tris[size_t(steps[w.first].triangle)];
  const Tri &last = mesh.tris[size_t(steps[w.first + w.corners - 1].triangle)];
  return far.across[centreCorner(far, v)] == SHARED ||
         last.across[PREVIOUS[centreCorner(last, v)]] == SHARED;
}

// The first look at coordinate v on the copy, with its fan walked from
// triangle t, the one the linked records' look starts from: a closed fan's
// polygon begins where its walk does, and its sums, added in that order,
// then come out as they do there. 1, its cost in cost; 0, v cannot go; -1
// when only the linked records' look can tell (v's triangles are more than
// one fan, or the fan ends on a shared edge). A fan of a vertex without
// normals is walked into the pass's lone loop, as the serve walks it: it
// is priced off its walk, and never listed.
int lookFrom(Pass &pass, int v, int t, bool normals, int mode, float &cost) {
  Mesh &mesh = pass.mesh;
  const uint32_t count = mesh.incident[size_t(v)].count;
  const size_t middle = size_t(count) + 1;
  if (pass.steps.size() < 2 * middle) pass.steps.resize(2 * middle);
  Fan &loop = normals ? pass.work.next() : pass.lone.front();
  const Step *steps = pass.steps.data();
  FanWalk &w = pass.walked = walkFan(mesh, t, v, loop, pass.steps.data(), middle);
  int result = -1;
  if (w.corners - 1 == count && !endsShared(mesh, v, steps, w)) {
    bool priced;
    if (!normals) {
      priced = priceWalked(mesh, loop, steps, w, mode);
      cost = loop.cost;
    } else {
      listFan(mesh, loop, steps, w, w.corners);
      priced = fanFits(pass.work.loops) && finishFans(mesh, pass.work.loops, mode);
      cost = costOfLoops(pass.work.loops);
    }
    result = priced;
  }
  clearWalked(mesh, steps, w);
  if (normals) pass.work.recycle();
  return result;
}

// The first triangle of the range listed among the uses of vertex q (the
// linked records' look starts its first fan there) as its index in the
// copy; -1 when none.
int firstOfRange(const kotVertex *q, float range) {
  for (kotUse *u = ikotUseFind(q->uses, KOT_USE_TRIANGLE); u;
       u = ikotUseFind(u->next, KOT_USE_TRIANGLE)) {
    const auto *t = static_cast<const kotTriangle *>(u->primitive);
    if (ikotInRange(t->object, range)) return int(t->work);
  }
  return -1;
}

// The first look at the coordinates from `from` on, on the whole copy: each
// as the linked records' look prices it, on the copy where its one vertex's
// triangles make one fan, else on the linked records.
void lookOnCopy(Pass &pass, float range, size_t from) {
  const std::vector<kotCoord *> &coords = pass.mesh.coords;
  const int mode = pass.mode | QUEUE;
  for (size_t i = from; i < coords.size(); i++) {
    // The next point's triangles are asked for while this one is priced,
    // and the records its first triangle is found through a few ahead.
    askForRecords(coords, i);
    if (i + 1 < coords.size()) askForTriangles(pass.mesh, int(i + 1));
    ikotTick();
    const kotCoord *c = coords[i];
    const kotVertex *q = c->vertices;
    float cost = 0;
    int priced = -1;
    if (q && !q->next) {
      const int t = q->format & KOT_FORMAT_COLOUR ? -1 : firstOfRange(q, range);
      const bool normals = (q->format & KOT_FORMAT_NORMAL) != 0;
      priced = t < 0 ? 0 : lookFrom(pass, int(i), t, normals, mode, cost);
    }
    if (priced < 0) priced = ikotDecimateCost(coords[i], range, mode, cost);
    if (priced > 0 && !pinnedAt(pass.pinned, i)) pass.queue.file(int(i), cost);
  }
}

// Serves coordinate v, the candidate on top: removes it when it still is
// the cheapest (no other is waiting, or the smallest cost of the others is
// no smaller; the attempt is done with whether the removal succeeds),
// else gives the cost it is to wait at, its fans' price now; -1 when it is
// done with, removed or refused. Next is the candidate served after it.
float serve(Pass &pass, int v, bool others, float smallest, int next) {
  const bool collected = collectLoops(pass.mesh, v, pass.mode | ACT | QUEUE, pass.work, pass.lone,
                                      pass.steps, pass.walked);
  if (next >= 0) askForList(pass.mesh, next);
  if (!collected) {
    release(pass);
    return -1;
  }
  const float cost = costOfLoops(loopsOf(pass));
  if (!others || cost <= smallest) {
    listWalked(pass);
    if (fillLoops(pass, v))
      recycle(pass);
    else
      release(pass);
    return -1;
  }
  release(pass);
  return cost;
}

// Serves the candidates cheapest first while one is within its tolerance
// (or, with a target, while the triangles are more than it).
void run(Pass &pass, long target) {
  float smallest;
  while (pass.queue.firstKey(smallest) &&
         (smallest < 1 || (target > 0 && target < pass.mesh.live))) {
    ikotTick();
    // The records the next candidate starts from are asked for while this
    // one is served, each once the one it is found through has come: the
    // one after the top comes next whatever becomes of it (one that waits
    // again costs more than that one). Its triangles are asked for before
    // the queue takes this one away, so that they come during the queue's
    // steps down: asked for after them, they were waited for at once, as
    // its fans are walked next.
    float after = 0;
    const int v = pass.queue.top(), next = pass.queue.following(after);
    const bool others = next >= 0;
    if (next >= 0) __builtin_prefetch(&pass.mesh.incident[size_t(next)]);
    const float wait = serve(pass, v, others, after, next);
    if (next >= 0) askForTriangles(pass.mesh, next);
    if (wait < 0)
      pass.queue.pop();
    else
      pass.queue.refile(wait);
  }
}

// The first look over every coordinate, filing those that can go: on the
// linked records until the range is sure to be copied whole, the rest on
// the copy. Returns how many were looked at on the linked records; the
// range is copied only when some can go.
size_t lookFirst(kotGroup *group, float range, Pass &pass, bool whole) {
  std::vector<kotCoord *> octree;
  octree.reserve(group->coordinates);
  ikotEachCoord(group, [&](kotCoord *c) { octree.push_back(c); });
  // Room for every coordinate; only the candidates' part of it is touched.
  pass.queue.reserve(octree.size());
  ikotTickStart();
  // Once the range is sure to be copied whole, the rest of the first look
  // runs on the copy: there a fan's triangles and corners lie in lists,
  // where the linked records are found each through the one before.
  const size_t looked =
      ikotDecimateCandidates(octree, range, pass.mode | QUEUE, [&](uint32_t i, float cost) {
        // The borders are searched once some point can go: a pass that
        // removes nothing has no need of them.
        if (!pass.bordersSought)
          pass.pinned = coincidentBorders(group, range, octree, kotSetting.decimateDistance1);
        pass.bordersSought = true;
        if (!pinnedAt(pass.pinned, i)) pass.queue.file(int(i), cost);
        return wholeCopy(group, pass.queue, whole);
      });
  if (pass.queue.count == 0) {
    kotGroupClearTriangleMarks(group, range); // the first look's stamps
    return looked;
  }
  const size_t count = octree.size();
  copyRange(group, range, std::move(octree), pass.queue, whole, pass.mesh);
  if (looked < count) lookOnCopy(pass, range, looked);
  return looked;
}

// Every coordinate is evaluated once; only when some can go is the range
// copied, thinned out and written back.
void decimateRange(kotGroup *group, float range, Pass &pass, long target) {
  lookFirst(group, range, pass, target >= 0); // with a target every triangle counts
  if (pass.queue.count == 0) return;
  fileSamples(pass.mesh);
  run(pass, target);
  writeBack(group, pass.mesh);
}

} // namespace

size_t ikotDecimateCandidatesOnCopy(kotGroup *group, float range, int mode, bool linkedFirst,
                                    const std::function<void(uint32_t, float)> &file) {
  Pass pass;
  pass.mode = mode;
  size_t looked = 0;
  if (linkedFirst) {
    looked = lookFirst(group, range, pass, false);
    if (pass.queue.count == 0) return looked;
  } else {
    std::vector<kotCoord *> octree;
    ikotEachCoord(group, [&](kotCoord *c) { octree.push_back(c); });
    pass.queue.reserve(octree.size());
    kotGroupClearTriangleMarks(group, range);
    copyRange(group, range, std::move(octree), pass.queue, true, pass.mesh);
    lookOnCopy(pass, range, 0);
  }
  for (size_t k = 0; k < pass.queue.count; k++) {
    const Queue::Rank rank = pass.queue.heap()[k];
    file(uint32_t(pass.queue.coordOf(rank)), Queue::keyOf(rank));
  }
  writeBack(group, pass.mesh);
  return looked;
}

void ikotDecimateTrianglesFlat(kotGroup *group, float range) {
  const uint32_t n = kotGroupCountTriangles(group, range);
  if (n == 0) return;
  kotCurrentPass = 6;
  const bool trace = ikotTracing();
  if (trace)
    kpgPrint("kotGroupDecimateTriangles with %d triangles (%g) - ", static_cast<int>(n),
             static_cast<double>(kotSetting.decimateDistance1));
  kotGroupClearTriangleMarks(group, range);
  Pass pass;
  pass.mode = kotSetting.decimateMode & ~(ACT | QUEUE);
  long target = -1;
  if (pass.mode & TARGET) {
    target = decimateTarget(kotSetting.decimatePercentage, n);
    pass.mode |= ACCEPT_ANY;
  }
  decimateRange(group, range, pass, target);
  if (trace)
    kpgPrint("%4.1f%% Reduction\n", (n - kotGroupCountTriangles(group, range)) * 100.0 / n);
  kotCurrentPass = 0;
}
