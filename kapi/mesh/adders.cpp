// The adders through which every producer fills a mesh object: triangles,
// strips and fans, lines and polylines, points and texts. Degenerate
// primitives are refused and counted; a refused piece of a strip, fan or
// polyline ends the object's ordered form.
#include <cstdlib>
#include <cstring>

#include "ikot.h"

namespace {

// Checks the arguments, makes primitives and links them into the object, and keeps an optional
// ordered form beside them. Strips, fans and polylines break into single triangles or lines that
// orderedChain joins through their ordered links, with a run or polyline record pointing at the
// first. The ordered form lasts as long as what is in the object belongs to it, so it can start in
// an empty object or go on in one already marked ordered. With raw runs switched on, strips and
// fans are stored as vertex lists and no triangles are made.
kotRun *newRun(kotRun **list, kotTriangle *first) {
  kotRun *run = ikotNew<kotRun>();
  run->first = first;
  run->next = *list;
  *list = run;
  return run;
}

// Copies the array of pointers, so the caller may reuse its own, but the vertices themselves are
// shared. A count of zero or less still adds a run, without an array.
kotRun *rawRun(kotRun **list, int count, kotVertex **vertices) {
  kotRun *run = newRun(list, nullptr);
  if (count > 0) {
    size_t bytes = static_cast<size_t>(count) * sizeof(kotVertex *);
    run->vertices = static_cast<kotVertex **>(kpgMalloc(bytes));
    std::memcpy(run->vertices, vertices, bytes);
    run->count = count;
  }
  return run;
}

// Pieces make(i), i = begin .. count-1, chained in order through their ordered
// links. The first piece when every one was made into an ordered object (the
// object keeps `bit`), else null: the pieces stay plain, and a refused piece
// of an ordered object ends its ordered form.
template <typename T, typename Make>
T *orderedChain(kotObject *object, int bit, bool ordered, int begin, int count, Make make) {
  T *first = nullptr, *last = nullptr;
  bool refused = false;
  for (int i = begin; i < count; i++) {
    T *piece = make(i);
    // A refused piece does not stop the loop: the later ones are still made and stay in the object
    // as plain primitives.
    if (!piece) {
      refused = true;
      continue;
    }
    (last ? last->ordered : first) = piece;
    last = piece;
  }
  if (first && ordered && !refused) {
    object->mode |= bit;
    return first;
  }
  // The next link has to be read before it is cleared, or the rest of the chain would be lost.
  for (T *piece = first; piece;) {
    T *next = piece->ordered;
    piece->ordered = nullptr;
    piece = next;
  }
  // Plain pieces are now in the object, so ordered lists from earlier calls no longer cover it and
  // are dropped. If no piece was made, nothing was added and the earlier form stays.
  if (first && ordered) kotObjectFreeLists(object, bit);
  return nullptr;
}

kotRun *addRun(kotGroup *group, kotObject *object, int count, kotVertex **v, bool fan) {
  // Decided before the first piece goes in, while the count still tells whether the object was
  // empty.
  bool ordered = (object->mode & KOT_MODE_TRIANGLES_ORDERED) || object->triangleCount == 0;
  kotTriangle *first =
      orderedChain<kotTriangle>(object, KOT_MODE_TRIANGLES_ORDERED, ordered, 2, count, [&](int i) {
        if (fan) return kotObjectAddTriangle(group, object, v[0], v[i - 1], v[i]);
        // Every second strip triangle would face the other way, so its last two vertices are
        // swapped. Vertices 0 to 4 give (0, 1, 2), (1, 3, 2) and (2, 3, 4).
        if (i % 2) return kotObjectAddTriangle(group, object, v[i - 2], v[i], v[i - 1]);
        return kotObjectAddTriangle(group, object, v[i - 2], v[i - 1], v[i]);
      });
  // Null means that no run was recorded, not that no triangles were added; they may be in the
  // object as plain ones.
  return first ? newRun(fan ? &object->fanRuns : &object->stripRuns, first) : nullptr;
}

} // namespace

kotTriangle *kotObjectAddTriangle(kotGroup *group, kotObject *object, kotVertex *v0, kotVertex *v1,
                                  kotVertex *v2) {
  kotTriangle *t = ikotNewTriangle(group, object, v0, v1, v2);
  if (!t) return nullptr;
  // In link-later mode the triangle gets its normal here and kotTriangleUpdate is not called for
  // it.
  if (object->mode & KOT_MODE_LINK_LATER)
    kotVectorNormalOf3(t->normal, v0->coord->position, v1->coord->position, v2->coord->position);
  else
    kotTriangleUpdate(t);
  return t;
}

// Adds a loose triangle and, if the object can be ordered, puts it at the front of
// orderedTriangles, so that list runs from newest to oldest. A refused triangle returns null and
// leaves the ordered form as it was.
kotTriangle *kotObjectAddListTriangle(kotGroup *group, kotObject *object, kotVertex *v0,
                                      kotVertex *v1, kotVertex *v2) {
  if (!object) return nullptr;
  bool ordered = (object->mode & KOT_MODE_TRIANGLES_ORDERED) || object->triangleCount == 0;
  kotTriangle *t = kotObjectAddTriangle(group, object, v0, v1, v2);
  if (!t || !ordered) return t;
  t->ordered = object->orderedTriangles;
  object->orderedTriangles = t;
  object->mode |= KOT_MODE_TRIANGLES_ORDERED;
  return t;
}

kotRun *kotObjectAddStrip(kotGroup *group, kotObject *object, int count, kotVertex **vertices) {
  // A null array passes when count is zero or less, which lets raw mode record an empty strip. Raw
  // strips of one or two vertices are also kept, whereas fans need three in either mode.
  if (!object || (count > 0 && !vertices)) return nullptr;
  if (object->mode & KOT_MODE_RAW_RUNS) return rawRun(&object->stripRuns, count, vertices);
  if (count <= 2) return nullptr;
  return addRun(group, object, count, vertices, false);
}

kotRun *kotObjectAddFan(kotGroup *group, kotObject *object, int count, kotVertex **vertices) {
  if (!object || count <= 2 || !vertices) return nullptr;
  if (object->mode & KOT_MODE_RAW_RUNS) return rawRun(&object->fanRuns, count, vertices);
  return addRun(group, object, count, vertices, true);
}

kotLine *kotObjectAddLine(kotGroup *group, kotObject *object, kotVertex *v0, kotVertex *v1) {
  if (!object || !v0 || !v1) return nullptr;
  // Two vertices at the same coordinate would make a line without length; it is counted in the
  // group, if there is one, and refused.
  if (ikotSameCoord(v0, v1)) {
    if (group) group->refusedLines++;
    return nullptr;
  }
  kotLine *line = ikotNew<kotLine>();
  line->vertices[0] = v0;
  line->vertices[1] = v1;
  // The end points must be set before the linking calls, which receive just the line to work from.
  ikotLinkPrimitive(object, line);
  kotLineLinkVertices(line);
  return line;
}

kotLine *kotObjectAddListLine(kotGroup *group, kotObject *object, kotVertex *v0, kotVertex *v1) {
  if (!object) return nullptr;
  // Has to be read before the new line is linked, as afterwards the object would no longer look
  // empty.
  bool ordered = (object->mode & KOT_MODE_LINES_ORDERED) || !object->lines;
  kotLine *line = kotObjectAddLine(group, object, v0, v1);
  if (!line || !ordered) return line;
  line->ordered = object->orderedLines;
  object->orderedLines = line;
  object->mode |= KOT_MODE_LINES_ORDERED;
  return line;
}

kotPolyline *kotObjectAddPolyline(kotGroup *group, kotObject *object, int count,
                                  kotVertex **vertices) {
  if (!object || count <= 1 || !vertices) return nullptr;
  bool ordered = (object->mode & KOT_MODE_LINES_ORDERED) || !object->lines;
  // Starts at 1 because each line joins a vertex to the one before it, so n vertices give n - 1
  // lines. For a, b, b, c the middle line is refused: a-b and b-c stay as plain lines and the
  // result is null.
  kotLine *first = orderedChain<kotLine>(
      object, KOT_MODE_LINES_ORDERED, ordered, 1, count,
      [&](int i) { return kotObjectAddLine(group, object, vertices[i - 1], vertices[i]); });
  if (!first) return nullptr;
  kotPolyline *polyline = ikotNew<kotPolyline>();
  polyline->first = first;
  polyline->next = object->polylines;
  object->polylines = polyline;
  return polyline;
}

kotPoint *kotObjectAddPoint(kotGroup *, kotObject *object, kotVertex *vertex) {
  if (!object || !vertex) return nullptr;
  kotPoint *point = ikotNew<kotPoint>();
  point->vertex = vertex;
  ikotLinkPrimitive(object, point);
  kotPointLinkVertex(point);
  return point;
}

kotText *kotObjectAddText(kotGroup *, kotObject *object, kotVertex *anchor, const float xAxis[3],
                          const float yAxis[3], const char *string) {
  if (!object || !anchor) return nullptr;
  kotText *text = ikotNew<kotText>();
  text->anchor = anchor;
  // A null axis leaves the text with the values it got from ikotNew.
  if (xAxis) std::memcpy(text->xAxis, xAxis, sizeof text->xAxis);
  if (yAxis) std::memcpy(text->yAxis, yAxis, sizeof text->yAxis);
  // The text keeps its own duplicate, so the caller's string may go away afterwards.
  text->string = kpgStrdup(string);
  ikotLinkPrimitive(object, text);
  kotTextLinkVertex(text);
  return text;
}
