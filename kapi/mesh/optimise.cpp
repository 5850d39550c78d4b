// The settings that every mesh pass shares, the LOD-range walks with which the
// passes select their levels, and the last pass before writing: unordered
// triangles become fans, strips and single triangles, lines become polylines.
//
// Fans and strips are found without searching: every triangle carries its
// free-neighbour count in its work word and every vertex its free-triangle
// count in its work counter, both kept current as triangles are consumed.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "ikot.h"
#include "kpg_msg.h"

// Stores the tolerances and switches that the mesh passes read, walks a group's LODs by range, and
// regroups an object's triangles and lines for output. Grouping leaves the `next` lists alone and
// threads its results through `ordered`, so a pass can walk `next` while it consumes. Large fans
// are taken first, then strips, then small fans, and triangles still free become singles; lines
// are chained greedily from each one still free. The work fields of triangles, lines and vertices
// are scratch space overwritten at the start, so marks left there earlier do not survive.
kotOptimiseSettings kotSetting;
// The flip functions set this to 4 on entry and put 0 back before they return.
int kotCurrentPass = 0;

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

void kotSetOptimiseParams(int fans, int strips, int polylines, int stripSize, int fanMinimum) {
  kotSetting.fanSwitch = static_cast<uint8_t>(fans);
  kotSetting.stripSwitch = static_cast<uint8_t>(strips);
  kotSetting.polylineSwitch = static_cast<uint8_t>(polylines);
  kotSetting.stripSize = static_cast<uint32_t>(stripSize);
  // A strip of n vertices holds n - 2 triangles, so a strip size of 32 gives a run limit of 30.
  // chooseLine reads stripSize itself as a vertex count.
  kotSetting.stripRunLimit = stripSize - 2;
  kotSetting.fanMinimum = fanMinimum;
}

void kotSetNormaliseAngle(float cosine) { kotSetting.breakAwayCos = cosine; }

void kotSetWeldParams(float distance, float joinDistance, float innerCos, float creaseCos) {
  kotSetting.weldDistance = distance;
  kotSetting.weldDistanceSquared = distance * distance;
  // A negative join distance asks for a tenth of the weld distance: 0.5 with -1 gives 0.05, while
  // 0 is taken as given.
  kotSetting.weldJoinDistance = joinDistance < 0 ? 0.1f * distance : joinDistance;
  kotSetting.weldInnerCos = innerCos;
  kotSetting.weldCreaseCos = creaseCos;
}

void kotSetEdgeWeldTolerance(float distance) { kotSetting.edgeWeldDistance = distance; }

void kotSetNormalWeldAngle(float cosine) { kotSetting.normalWeldCos = cosine; }

void kotSetSmallTriangleParams(float size, float maxPercentage) {
  kotSetting.smallSize = size;
  kotSetting.smallSizeSquared = size * size;
  kotSetting.smallMaxPercentage = maxPercentage;
}

void kotSetFlipMode(int convex) {
  // The bits are those that orientation tests: 4 ticks, 8 asks before a piece is settled, 1 takes
  // the convex vote. Print flag 0x8 with a non-zero convex gives 13. The flag is read here, so a
  // later change to it has no effect until the next call.
  int mode = (kpgMessage.printFlags & 0x8) ? 12 : 4;
  kotSetting.flipMode = mode + (convex ? 1 : 0);
}

void kotSetDecimateParams(int mode, float percentage, float distance1, float distance2,
                          float featureCos) {
  kotSetting.decimateMode = mode;
  kotSetting.decimatePercentage = percentage;
  kotSetting.decimateDistance1 = distance1;
  kotSetting.decimateDistance2 = distance2;
  kotSetting.decimateFeatureCos = featureCos;
}

void kotSetEdgeReduceTolerance(float tolerance) {
  kotSetting.edgeReduceToleranceSquared = tolerance * tolerance;
}

// ---------------------------------------------------------------------------
// LOD ranges
// ---------------------------------------------------------------------------

namespace {

// Near values are matched by exact float equality, so a range should be a value read from a LOD,
// such as kotGroupGetNextLodRange returns, and not one computed anew.
bool selects(float range, const kotLod *lod) {
  return range == KOT_RANGE_ALL || lod->nearValue == range;
}

// Calls f(lod) for every selected LOD of the group, in list order; f may
// delete the LOD it is given.
template <typename F>
void eachLod(kotGroup *group, float range, F f) {
  if (!group) return;
  for (kotLodGroup *g = group->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod;) {
      kotLod *next = lod->next;
      if (selects(range, lod)) f(lod);
      lod = next;
    }
}

// Unlike eachLod, this reads o->next after f returns, so f must not delete the object it is given.
template <typename F>
void eachObject(kotGroup *group, float range, F f) {
  eachLod(group, range, [&](kotLod *lod) {
    for (kotObject *o = lod->objects; o; o = o->next) f(o);
  });
}

// The first triangle of the objects from `object` on, then of the following
// selected LODs of its LOD group, then of the following LOD groups.
kotTriangle *firstFrom(float range, kotObject *object, kotLod *lod, kotLodGroup *lodGroup) {
  for (;;) {
    for (; object; object = object->next)
      if (object->triangles) return object->triangles;
    // Moves on at least one LOD before testing the range, since the objects of the current one are
    // used up. The inner loop passes over LOD groups that have no LODs.
    do {
      lod = lod ? lod->next : nullptr;
      while (!lod && lodGroup) {
        lodGroup = lodGroup->next;
        lod = lodGroup ? lodGroup->lods : nullptr;
      }
    } while (lod && !selects(range, lod));
    if (!lod) return nullptr;
    object = lod->objects;
  }
}

} // namespace

// Finds the closest near value beyond `range` in the group's direction by a full scan, so list
// order does not matter. KOT_RANGE_NONE both starts and ends the walk: ascending values 0, 10, 50
// are returned in turn, then KOT_RANGE_NONE. LODs that share a value count as one step, because
// the comparison is strict.
float kotGroupGetNextLodRange(kotGroup *group, float range) {
  float best = KOT_RANGE_NONE;
  if (!group) return best;
  bool down = group->descendingRanges, found = false;
  eachLod(group, KOT_RANGE_ALL, [&](kotLod *lod) {
    float value = lod->nearValue;
    bool after = range == KOT_RANGE_NONE || (down ? value < range : value > range);
    if (!after) return;
    // `found` keeps the initial KOT_RANGE_NONE from being compared as if it were a range.
    if (!found || (down ? value > best : value < best)) best = value;
    found = true;
  });
  return best;
}

void kotGroupDeleteLods(kotGroup *group, float range) {
  eachLod(group, range, [](kotLod *lod) { kotLodDelete(lod); });
}

void kotGroupFreeObjectLists(kotGroup *group, float range, int which) {
  eachObject(group, range, [which](kotObject *o) { kotObjectFreeLists(o, which); });
}

uint32_t kotGroupCountLines(kotGroup *group, float range) {
  uint32_t count = 0;
  eachObject(group, range, [&](kotObject *o) { count += kotObjectCountLines(o); });
  return count;
}

uint32_t kotGroupCountTriangles(kotGroup *group, float range) {
  uint32_t count = 0;
  eachObject(group, range, [&](kotObject *o) { count += o->triangleCount; });
  return count;
}

kotLod *kotGroupFindLod(kotGroup *group, float range) {
  kotLod *found = nullptr;
  eachLod(group, range, [&](kotLod *lod) {
    if (!found) found = lod;
  });
  return found;
}

kotTriangle *kotGroupGetFirstTriangle(kotGroup *group, float range) {
  if (!group) return nullptr;
  // firstFrom tests the range only on LODs it steps to, so the first selected LOD has to be found
  // here.
  for (kotLodGroup *g = group->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      if (selects(range, lod)) return firstFrom(range, lod->objects, lod, g);
  return nullptr;
}

// Continues through the back pointers to object, LOD and LOD group, so the walk keeps no state of
// its own. A caller that deletes a triangle must fetch its successor first, and `range` must stay
// the one the walk began with.
kotTriangle *kotTriangleGetNext(float range, kotTriangle *triangle) {
  if (!triangle) return nullptr;
  if (triangle->next) return triangle->next;
  kotObject *object = triangle->object;
  if (!object || !object->lod) return nullptr;
  return firstFrom(range, object->next, object->lod, object->lod->lodGroup);
}

// Afterwards the old range no longer selects these LODs, unless it was KOT_RANGE_ALL or equals the
// new value, so callers have to go on with `value`.
void kotGroupSetLodNear(kotGroup *group, float range, float value) {
  std::vector<kotLod *> selected;
  eachLod(group, range, [&](kotLod *lod) { selected.push_back(lod); });
  for (kotLod *lod : selected) lod->nearValue = value;
}

void kotGroupSetLodFar(kotGroup *group, float range, float value) {
  eachLod(group, range, [value](kotLod *lod) { lod->farValue = value; });
}

void kotGroupClearLineMarks(kotGroup *group, float range) {
  eachLod(group, range, kotLodClearLineMarks);
}

void kotGroupClearTriangleMarks(kotGroup *group, float range) {
  eachLod(group, range, kotLodClearTriangleMarks);
}

void kotGroupSetTriangleMarks(kotGroup *group, float range, uint32_t value) {
  eachLod(group, range, [value](kotLod *lod) { kotLodSetTriangleMarks(lod, value); });
}

// ---------------------------------------------------------------------------
// Fans and strips
// ---------------------------------------------------------------------------

namespace {

// The top byte of a triangle's work word is 0 when free and 0xA5 while it is held for a run being
// built; the low 24 bits are the free-neighbour count. All ones means consumed.
constexpr uint32_t CONSUMED = 0xFFFFFFFFu;
constexpr uint32_t MARK = 0xA5000000u;
constexpr uint32_t COUNT_BITS = 0x00FFFFFFu;
// A line's work field is a pointer, so its state is an integer cast to one; it must not be
// dereferenced during this pass.
constexpr uintptr_t LINE_FREE = 0x5AFE5AFE;
constexpr uintptr_t LINE_CONSUMED = 0xDEADDEAD;

bool consumed(const kotTriangle *t) { return t->work == CONSUMED; }
bool marked(const kotTriangle *t) { return !consumed(t) && (t->work & 0xFF000000u) == MARK; }
bool isFree(const kotTriangle *t) { return !consumed(t) && !marked(t); }
uint32_t freeNeighbours(const kotTriangle *t) { return t->work & COUNT_BITS; }
void mark(kotTriangle *t) { t->work = (t->work & COUNT_BITS) | MARK; }
void unmark(kotTriangle *t) { t->work &= COUNT_BITS; }

// The joining entry of the triangle across one of its edges (flag byte 0).
kotNeighbour *across(const kotTriangle *t, int edge) {
  // Edge e joins corners e and (e + 1) % 3. The first joined entry wins where several triangles
  // meet at the edge.
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (n->flags == 0 && n->edge == edge) return n;
  return nullptr;
}

// Call this once per triangle, since a second call would lower the vertex counts again.
void consume(kotTriangle *t) {
  // The decrement works on the whole word and so keeps a neighbour's mark; requiring a count above
  // zero prevents a borrow from the mark byte.
  for (kotNeighbour *n = t->neighbours; n; n = n->next)
    if (n->flags == 0 && !consumed(n->triangle) && freeNeighbours(n->triangle) > 0)
      n->triangle->work--;
  t->work = CONSUMED;
  for (kotVertex *v : t->vertices) v->work--;
}

void pushSingle(kotObject *object, kotTriangle *t) {
  t->ordered = object->orderedTriangles;
  object->orderedTriangles = t;
  consume(t);
}

// A run of the triangles in order, each consumed as it is placed.
kotRun *makeRun(const std::vector<kotTriangle *> &triangles, size_t begin, size_t end) {
  // run->next is not set here: cutStrip and stripPass rely on it being null at the end of a chain.
  kotRun *run = ikotNew<kotRun>();
  run->first = triangles[begin];
  for (size_t i = begin; i < end; i++) {
    triangles[i]->ordered = i + 1 < end ? triangles[i + 1] : nullptr;
    consume(triangles[i]);
  }
  return run;
}

// Steps around vertex v from t, across the edge that ends at v (or, with
// starts, the one that starts there), collecting free triangles.
void walkAround(kotTriangle *t, int corner, bool starts, std::vector<kotTriangle *> &out) {
  const kotVertex *v = t->vertices[corner];
  for (;;) {
    kotNeighbour *n = across(t, starts ? corner : (corner + 2) % 3);
    if (!n || !isFree(n->triangle)) return;
    t = n->triangle;
    // Marking at once stops the walk in a closed ring, where it would otherwise come round to its
    // start again.
    mark(t);
    out.push_back(t);
    corner = ikotCornerOf(t, v);
    if (corner < 0) return;
  }
}

// Gathers free triangles on both sides of t around one corner. A try that falls short of the
// minimum takes its marks back, so the triangles are free for the next corner. In a closed ring
// the first walk takes everything and the second finds nothing.
kotRun *fanAround(kotTriangle *t, int corner, int minimum) {
  std::vector<kotTriangle *> ends, starts;
  mark(t);
  walkAround(t, corner, false, ends);
  walkAround(t, corner, true, starts);
  if (1 + ends.size() + starts.size() < static_cast<size_t>(minimum)) {
    unmark(t);
    for (kotTriangle *x : ends) unmark(x);
    for (kotTriangle *x : starts) unmark(x);
    return nullptr;
  }
  // The second walk led away from t, so it is reversed: starts {a, b} and ends {c, d} give b, a,
  // t, c, d, where successive triangles are joined.
  std::vector<kotTriangle *> order(starts.rbegin(), starts.rend());
  order.push_back(t);
  order.insert(order.end(), ends.begin(), ends.end());
  return makeRun(order, 0, order.size());
}

void fanPass(kotObject *object, int minimum) {
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    if (!isFree(t)) continue;
    for (int c = 0; c < 3; c++) {
      // A fan cannot hold more triangles than the vertex has free ones, so a poor corner is
      // refused without a walk.
      if (t->vertices[c]->work < minimum) continue;
      if (kotRun *run = fanAround(t, c, minimum)) {
        run->next = object->fanRuns;
        object->fanRuns = run;
        break;
      }
    }
  }
}

// A strip candidate; two live for the process and swap roles so that the best
// one is never overwritten while another is built.
struct Candidate {
  std::vector<kotTriangle *> triangles;
  // The turn at position i, counted from 0, is ((i + 1) % 2) ^ parity. A finished candidate has
  // parity 1, so its even positions have turn 0.
  uint32_t parity = 0;
  // Neighbours whose last free neighbour lies in the strip and which would be left as singles;
  // fewer wins between strips of equal length.
  int orphans = 0;
};

// Being shared by all calls, these rule out optimising two objects on different threads at once.
Candidate candidateBuffers[2];

bool sameEdge(const kotTriangle *a, int ea, const kotTriangle *b, int eb) {
  const kotVertex *a0 = a->vertices[ea], *a1 = a->vertices[(ea + 1) % 3];
  const kotVertex *b0 = b->vertices[eb], *b1 = b->vertices[(eb + 1) % 3];
  return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
}

// Extends the candidate from its last two triangles; `step` is the entry of
// the previous triangle that leads into the last one.
void extend(Candidate &c, const kotNeighbour *step) {
  kotTriangle *p = c.triangles[c.triangles.size() - 2], *cur = c.triangles.back();
  uint32_t turn = (c.triangles.size() % 2) ^ c.parity;
  for (;;) {
    kotNeighbour *back = nullptr;
    // The edge is compared as well as the triangle, because two triangles may be joined across
    // more than one edge.
    for (kotNeighbour *n = cur->neighbours; n && !back; n = n->next)
      if (n->flags == 0 && n->triangle == p && sameEdge(cur, n->edge, p, step->edge)) back = n;
    if (!back) return;
    // Turn 0 leaves by the edge after the one entered, turn 1 by the edge before it: entered by
    // edge 2, the triangle is left by edge 0 or edge 1.
    kotNeighbour *ahead = across(cur, (back->edge + (turn ? 2 : 1)) % 3);
    if (!ahead || !isFree(ahead->triangle)) return;
    kotTriangle *next = ahead->triangle;
    for (kotNeighbour *n = cur->neighbours; n; n = n->next)
      if (n->flags == 0 && n->triangle != p && n->triangle != next &&
          (n->triangle->work & COUNT_BITS) == 1)
        c.orphans++;
    c.triangles.push_back(next);
    mark(next);
    turn ^= 1;
    p = cur;
    cur = next;
    step = ahead;
  }
}

// Grows a strip from the pair in both directions: past the neighbour, then, with the list
// reversed, past t. Marks keep the strip from crossing itself and are cleared at the end, so one
// candidate does not hinder the next.
void buildCandidate(Candidate &c, kotTriangle *t, kotNeighbour *entry, uint32_t parity) {
  kotTriangle *n = entry->triangle;
  c.triangles.assign({t, n});
  c.parity = parity;
  c.orphans = 0;
  mark(t);
  mark(n);
  extend(c, entry);
  // Seen from the other end, each turn is inverted. With an even size the positions also change
  // between even and odd and the two effects cancel; with an odd size parity flips, so five
  // triangles of parity 0 become parity 1.
  c.parity ^= c.triangles.size() % 2;
  std::reverse(c.triangles.begin(), c.triangles.end());
  kotNeighbour *back = nullptr;
  for (kotNeighbour *x = n->neighbours; x && !back; x = x->next)
    if (x->flags == 0 && x->triangle == t) back = x;
  if (back) extend(c, back);
  for (kotTriangle *x : c.triangles) unmark(x);
  // Parity must end as 1, and reversing achieves that only for an odd size. Five triangles are
  // just reversed; six first lose the last one, which is already unmarked and stays free for
  // another run.
  if (c.parity == 0) {
    if (c.triangles.size() % 2 == 0) c.triangles.pop_back();
    c.parity = c.triangles.size() % 2;
    std::reverse(c.triangles.begin(), c.triangles.end());
  }
}

// Cuts the strip into runs of at most the run limit, each starting at an even
// position; a remainder between one and two limits is shared out evenly.
kotRun *cutStrip(const std::vector<kotTriangle *> &strip) {
  const int limit = kotSetting.stripRunLimit, n = static_cast<int>(strip.size());
  // With a limit of 30, 24 triangles stay whole; 40 get a working size of 21 and are cut at 22,
  // the next even position, into 22 and 18; 100 become 30, 30, 22 and 18.
  int working = n <= limit ? n : n <= 2 * limit ? n / 2 + 1 : limit;
  bool mayHalve = true;
  kotRun *first = nullptr, *last = nullptr;
  int start = 0;
  auto close = [&](int end) {
    kotRun *run = makeRun(strip, static_cast<size_t>(start), static_cast<size_t>(end));
    (last ? last->next : first) = run;
    last = run;
    start = end;
  };
  for (int j = 1; j < n; j++) {
    // Odd positions have the opposite turn, so a run may not start there and the cut waits for the
    // next position.
    if (j - start < working || j % 2) continue;
    close(j);
    int left = n - j;
    if (working == limit && mayHalve && left > limit && left < 2 * limit) {
      working = left / 2 + 1;
    } else if (working != limit && left < working) {
      working = limit;
      mayHalve = false;
    }
  }
  close(n);
  return first;
}

// Tries both parities with each free neighbour. Nothing is consumed before cutStrip, so null
// leaves the triangles as they were. The strip may lack t itself, when buildCandidate dropped it
// from the end; t then remains a seed.
kotRun *stripFrom(kotTriangle *t) {
  if (freeNeighbours(t) == 0) return nullptr;
  Candidate *best = &candidateBuffers[0], *work = &candidateBuffers[1];
  best->triangles.clear();
  best->orphans = 0;
  for (kotNeighbour *e = t->neighbours; e; e = e->next) {
    if (e->flags != 0 || !isFree(e->triangle)) continue;
    for (uint32_t parity = 0; parity < 2; parity++) {
      buildCandidate(*work, t, e, parity);
      if (work->triangles.size() > best->triangles.size() ||
          (work->triangles.size() == best->triangles.size() && work->orphans < best->orphans))
        std::swap(best, work);
    }
  }
  if (best->triangles.size() < 2) return nullptr;
  return cutStrip(best->triangles);
}

// Starts again at the front after each strip, because the strip lowered the counts around it and
// seeds it isolated can now become singles. The loop ends because each round consumes triangles or
// removes a seed.
void stripPass(kotObject *object) {
  std::vector<kotTriangle *> seeds;
  for (kotTriangle *t = object->triangles; t; t = t->next)
    if (isFree(t)) seeds.push_back(t);
  auto remove = [&seeds](size_t i) {
    seeds[i] = seeds.back();
    seeds.pop_back();
  };
  while (!seeds.empty()) {
    for (size_t i = 0; i < seeds.size(); i++) {
      kotTriangle *t = seeds[i];
      if (!isFree(t)) {
        remove(i);
      } else if (freeNeighbours(t) == 0) {
        pushSingle(object, t);
        remove(i);
      } else {
        kotRun *runs = stripFrom(t);
        if (!runs) {
          // The triangle is still free, merely no longer a seed; the last fan pass or the final
          // sweep of buildTriangleRuns takes it.
          remove(i);
          break;
        }
        kotRun *tail = runs;
        while (tail->next) tail = tail->next;
        tail->next = object->stripRuns;
        object->stripRuns = runs;
        break;
      }
    }
  }
}

void buildTriangleRuns(kotObject *object) {
  for (kotTriangle *t = object->triangles; t; t = t->next) {
    uint32_t joined = 0;
    for (kotNeighbour *n = t->neighbours; n; n = n->next) joined += n->flags == 0;
    t->work = joined;
    for (kotVertex *v : t->vertices) v->work = 0;
  }
  // Counting needs its own loop: vertices are shared, so zeroing in the same loop would wipe what
  // earlier triangles had added.
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) v->work++;
  if (kotSetting.fanSwitch) fanPass(object, kotSetting.fanMinimum);
  if (kotSetting.stripSwitch) stripPass(object);
  // The minimum of 2 lets this pass take the small fans that the first one refused and the strips
  // left free.
  if (kotSetting.fanSwitch) fanPass(object, 2);
  for (kotTriangle *t = object->triangles; t; t = t->next)
    if (isFree(t)) pushSingle(object, t);
}

// ---------------------------------------------------------------------------
// Polylines
// ---------------------------------------------------------------------------

uintptr_t lineWord(const kotLine *l) { return reinterpret_cast<uintptr_t>(l->work); }
void setLineWord(kotLine *l, uintptr_t word) { l->work = reinterpret_cast<void *>(word); }

struct LineChain {
  kotObject *object;
  int freeLines;
};

void consumeLine(LineChain &chain, kotLine *line) {
  setLineWord(line, LINE_CONSUMED);
  line->vertices[0]->work--;
  line->vertices[1]->work--;
  chain.freeLines--;
}

// The line to continue with at v, given the chain's length so far.
kotLine *chooseLine(const LineChain &chain, kotVertex *v, int length) {
  const int size = static_cast<int>(kotSetting.stripSize);
  const float fraction = kotSetting.polylineEndFraction;
  if (v->work == 0) return nullptr;
  // A chain of `size` vertices has size - 1 lines. With size 32 and an end fraction of 0.25, it
  // stops at 31 lines while more than 8 are free in the object, but runs on to use up the last 8.
  if (length >= size - 1 && chain.freeLines > static_cast<int>(static_cast<float>(size) * fraction))
    return nullptr;
  // Up to this length, 24 lines in the same example, the chain looks for ways to go on; beyond it,
  // for a good place to end.
  bool open = length <= static_cast<int>((1.0 - static_cast<double>(fraction)) * size);
  // An even number of lines left at v can be passed through in pairs by later chains, so the chain
  // ends here; with an odd number it goes on and uses one.
  if (!open && v->work % 2 == 0) return nullptr;
  kotLine *even = nullptr, *odd = nullptr;
  int evenCount = 0, oddCount = 0;
  for (kotUse *u = v->uses; u; u = u->next) {
    if (u->kind != KOT_USE_LINE) continue;
    auto *line = static_cast<kotLine *>(u->primitive);
    if (line->object != chain.object || lineWord(line) != LINE_FREE) continue;
    int c = kotLineGetOtherVertex(line, v)->work;
    // The count includes this line. While open, 2 means exactly one way onward from the far end;
    // later, 1 means the chain finishes there and strands nothing.
    if (c == (open ? 2 : 1)) return line;
    if (c % 2 == 0) {
      if (!even || c < evenCount) even = line, evenCount = c;
    } else if (!odd || (open ? c > oddCount : c < oddCount)) {
      odd = line, oddCount = c;
    }
  }
  if (open) return even ? even : odd;
  return odd ? odd : even;
}

// Grows backwards from the start of f, then forwards from its end, with one length for both. Lines
// are not turned round: if the chosen one runs against the chain, that side stops without a second
// choice.
kotLine *chainFrom(LineChain &chain, kotLine *f, int &length) {
  consumeLine(chain, f);
  length = 1;
  kotLine *first = f, *last = f;
  kotVertex *v = f->vertices[0];
  for (kotLine *g = chooseLine(chain, v, length); g && g->vertices[1] == v;
       g = chooseLine(chain, v, length)) {
    g->ordered = first;
    first = g;
    consumeLine(chain, g);
    length++;
    v = g->vertices[0];
  }
  v = f->vertices[1];
  for (kotLine *g = chooseLine(chain, v, length); g && g->vertices[0] == v;
       g = chooseLine(chain, v, length)) {
    last->ordered = g;
    last = g;
    consumeLine(chain, g);
    length++;
    v = g->vertices[1];
  }
  last->ordered = nullptr;
  return first;
}

void pushSingleLine(kotObject *object, kotLine *line) {
  line->ordered = object->orderedLines;
  object->orderedLines = line;
}

void buildPolylines(kotObject *object) {
  LineChain chain{object, 0};
  for (kotLine *l = object->lines; l; l = l->next) {
    setLineWord(l, LINE_FREE);
    // These counters may still hold triangle counts from buildTriangleRuns, so they start anew.
    l->vertices[0]->work = l->vertices[1]->work = 0;
    chain.freeLines++;
  }
  for (kotLine *l = object->lines; l; l = l->next) {
    l->vertices[0]->work++;
    l->vertices[1]->work++;
  }
  for (kotLine *f = object->lines; f; f = f->next) {
    if (lineWord(f) != LINE_FREE) continue;
    if (!kotSetting.polylineSwitch) {
      consumeLine(chain, f);
      pushSingleLine(object, f);
      continue;
    }
    int length = 0;
    kotLine *first = chainFrom(chain, f, length);
    if (length == 1) {
      pushSingleLine(object, first);
      continue;
    }
    kotPolyline *polyline = ikotNew<kotPolyline>();
    polyline->first = first;
    polyline->next = object->polylines;
    object->polylines = polyline;
  }
}

} // namespace

// Old lists are freed first because the builders put new runs in front of whatever the list heads
// hold. Triangles and lines must be done one after the other, as both count in the same vertex
// work fields.
void kotObjectOptimise(kotObject *object) {
  if (!object) return;
  if (!(object->mode & KOT_MODE_TRIANGLES_ORDERED) && object->triangleCount != 0) {
    kotObjectFreeLists(object, KOT_MODE_TRIANGLES_ORDERED);
    buildTriangleRuns(object);
  }
  if (!(object->mode & KOT_MODE_LINES_ORDERED) && object->lines) {
    kotObjectFreeLists(object, KOT_MODE_LINES_ORDERED);
    buildPolylines(object);
  }
}

void kotGroupOptimise(kotGroup *group, float range) {
  bool trace = kpgMessage.printFlags & 0x4;
  if (trace) kpgPrint("kotGroupOptimise triangles and lines - ");
  eachObject(group, range, kotObjectOptimise);
  if (trace) kpgPrint("Complete\n");
}
