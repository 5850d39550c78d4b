// Strip, fan and polyline records turned back into vertex arrays for the
// writers. A run that cannot be walked gives -1 and the writers fall back to
// plain triangles.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ikot.h"
#include "kpg_msg.h"

namespace {

bool hasCorner(const kotTriangle *t, const kotVertex *v) {
  return t->vertices[0] == v || t->vertices[1] == v || t->vertices[2] == v;
}

int sharedCorners(const kotTriangle *a, const kotTriangle *b) {
  int n = 0;
  for (const kotVertex *v : a->vertices) n += hasCorner(b, v);
  return n;
}

int handOut(const std::vector<kotVertex *> &vertices, kotVertex ***out) {
  size_t bytes = vertices.size() * sizeof(kotVertex *);
  *out = static_cast<kotVertex **>(kpgMalloc(bytes));
  std::memcpy(*out, vertices.data(), bytes);
  return static_cast<int>(vertices.size());
}

// The second triangle of a strip turns at the third output vertex: the third
// triangle must hold it and not the second one.
bool checkTurn(const kotTriangle *third, const kotVertex *d, const kotVertex *e) {
  bool hasD = hasCorner(third, d), hasE = hasCorner(third, e);
  if (hasE && !hasD) return true;
  if (hasD && hasE)
    kpgWarning(3, "Found duplicate turning vertex in tristrip\n");
  else if (hasD)
    kpgWarning(3, "Found lefthanded tristrip\n");
  else
    kpgWarning(3, "Failed to find turning vertex in tristrip\n");
  return false;
}

} // namespace

int kotRunGetVertices(kotTriangle *first, int fan, kotVertex ***out) {
  if (!first || !out) return -1;
  kotTriangle *second = first->ordered;
  std::vector<kotVertex *> result;
  if (!second) { // a run of one triangle is its corners
    result.assign(first->vertices, first->vertices + 3);
    return handOut(result, out);
  }
  int start = 0;
  while (start < 3 && hasCorner(second, first->vertices[start])) start++;
  if (start == 3) { // the first two triangles share all three corners
    if (second->ordered && sharedCorners(first, second->ordered) >= 2)
      kpgWarning(2, "Found three triangle shareing two vertices in tristrip/fan\n");
    return -1;
  }
  if (fan) start = (start + 2) % 3;
  for (int i = 0; i < 3; i++) result.push_back(first->vertices[(start + i) % 3]);
  if (!fan && second->ordered && !checkTurn(second->ordered, result[1], result[2])) return -1;
  for (kotTriangle *t = second; t; t = t->ordered) {
    kotVertex *a = fan ? result.front() : result[result.size() - 2], *b = result.back();
    if (!hasCorner(t, a) || !hasCorner(t, b)) return -1; // not a strip or fan
    result.push_back(kotTriangleGetThirdVertex(t, a, b));
  }
  return handOut(result, out);
}

int kotStripGetVertices(kotRun *run, kotVertex ***out) {
  if (!run || !out) return -1;
  if (!run->first && run->vertices) { // raw run: its own array
    std::vector<kotVertex *> copy(run->vertices, run->vertices + run->count);
    return handOut(copy, out);
  }
  return kotRunGetVertices(run->first, 0, out);
}

int kotFanGetVertices(kotRun *run, kotVertex ***out) {
  if (!run || !out) return -1;
  if (!run->first && run->vertices) {
    std::vector<kotVertex *> copy(run->vertices, run->vertices + run->count);
    return handOut(copy, out);
  }
  return kotRunGetVertices(run->first, 1, out);
}

int kotPolylineGetVertices(kotPolyline *polyline, kotVertex ***out) {
  if (!polyline || !polyline->first || !out) return -1;
  kotLine *line = polyline->first;
  kotVertex *start = line->vertices[0];
  for (kotLine *next = line->ordered; next; next = line->ordered) {
    auto isEnd = [next](const kotVertex *v) {
      return next->vertices[0] == v || next->vertices[1] == v;
    };
    if (!isEnd(line->vertices[0])) {
      start = line->vertices[0];
      break;
    }
    if (!isEnd(line->vertices[1])) {
      start = line->vertices[1];
      break;
    }
    kpgWarning(3, "Found duplicate line in polyline\n");
    line = next;
    start = line->vertices[0];
  }
  std::vector<kotVertex *> result{start};
  for (kotLine *l = line; l; l = l->ordered)
    result.push_back(kotLineGetOtherVertex(l, result.back()));
  return handOut(result, out);
}
