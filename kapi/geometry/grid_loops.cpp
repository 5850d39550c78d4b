// Face tessellation: loop polygons that cross or touch one another (or
// themselves) are turned into polygons that do not, as trimming needs. Every
// polygon side becomes a segment of a planar graph; segments are split where
// they cross, so that crossings become shared vertices; closed polygons are
// traced through the graph by turning angle and replace the converted ones.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "ikglgrid.h"

namespace {

enum : uint8_t { SEG_USED = 0x1, SEG_START_RING = 0x2, SEG_INNER = 0x80 };

// A segment end: the segment's index and which end (0 start, 1 end).
struct End {
  int seg;
  int end;
  bool operator==(const End &o) const { return seg == o.seg && end == o.end; }
};

// Ends that share a point form a circular ring; an end alone links to itself.
struct Segment {
  double p[2][2];
  End ring[2];
  int loop;
  uint8_t flags;
};

struct Traced {
  double box[4]; // umin, umax, vmin, vmax
  int start;
  int count;
  int loop;
  int startEnd;
};

struct Graph {
  kglGrid *context;
  std::vector<Segment> segs;
  int intersections = 0;
  int changes = 0; // counts every move or split of a segment

  End &link(End e) { return segs[e.seg].ring[e.end]; }
  const double *at(End e) const { return segs[e.seg].p[e.end]; }

  bool inRing(End a, End b) {
    End e = a;
    do {
      if (e == b) return true;
      e = link(e);
    } while (!(e == a));
    return false;
  }
};

// Merges the rings of two segment ends into one; nothing when they are one
// already.
void kglSegJoinRings(Graph &g, End a, End b) {
  if (g.inRing(a, b)) return;
  std::swap(g.link(a), g.link(b));
}

// Takes the end out of its ring (a ring of one afterwards).
void kglSegDetachEnd(Graph &g, End a) {
  End prev = a;
  while (!(g.link(prev) == a)) prev = g.link(prev);
  g.link(prev) = g.link(a);
  g.link(a) = a;
}

// A new segment from start to end at the end of the list; its start joins
// the ring of the start neighbour's end, its end that of the end
// neighbour's (none when a neighbour's segment is -1). Its index.
int kglSegListAddSegment(Graph &g, int loop, const double start[2], End startNeighbour,
                         const double end[2], End endNeighbour, bool inner) {
  Segment s{};
  s.p[0][0] = start[0], s.p[0][1] = start[1], s.p[1][0] = end[0], s.p[1][1] = end[1];
  int i = (int)g.segs.size();
  s.ring[0] = {i, 0};
  s.ring[1] = {i, 1};
  s.loop = loop;
  s.flags = inner ? SEG_INNER : 0;
  g.segs.push_back(s);
  if (startNeighbour.seg >= 0) kglSegJoinRings(g, {i, 0}, startNeighbour);
  if (endNeighbour.seg >= 0) kglSegJoinRings(g, {i, 1}, endNeighbour);
  return i;
}

// The same for a chain: the start joins the end of the segment before, the
// end the start of the segment after (-1: none).
int kglSegListAddSegment(Graph &g, int loop, const double start[2], int before, const double end[2],
                         int after, bool inner) {
  return kglSegListAddSegment(g, loop, start, {before, 1}, end, {after, 0}, inner);
}

// True when b is in a ring at either end of a.
bool kglSegIsNeighbour(Graph &g, int a, int b) {
  for (int ea = 0; ea < 2; ea++)
    for (int eb = 0; eb < 2; eb++)
      if (g.inRing({a, ea}, {b, eb})) return true;
  return false;
}

// Moves the end and every end of its ring exactly onto the point; segments
// that become zero length go (their two rings merged). True when one went.
bool kglSegMoveEnd(Graph &g, End a, const double point[2]) {
  if (g.at(a)[0] == point[0] && g.at(a)[1] == point[1]) return false;
  std::vector<End> members;
  End e = a;
  do {
    members.push_back(e);
    e = g.link(e);
  } while (!(e == a));
  bool removed = false;
  g.changes++;
  for (End m : members) {
    g.segs[m.seg].p[m.end][0] = point[0];
    g.segs[m.seg].p[m.end][1] = point[1];
  }
  for (End m : members) {
    Segment &s = g.segs[m.seg];
    if (s.flags & SEG_USED) continue;
    if (s.p[0][0] != s.p[1][0] || s.p[0][1] != s.p[1][1]) continue;
    s.flags |= SEG_USED;
    End e0{m.seg, 0}, e1{m.seg, 1};
    if (!g.inRing(e0, e1)) std::swap(g.link(e0), g.link(e1)); // merge the two rings
    kglSegDetachEnd(g, e0);
    kglSegDetachEnd(g, e1);
    removed = true;
  }
  return removed;
}

// Splits segment s at x: s ends there, a new segment runs on to s's old
// end and takes over its ring. The new segment's index.
int splitSegment(Graph &g, int s, const double x[2]) {
  g.changes++;
  double old[2] = {g.segs[s].p[1][0], g.segs[s].p[1][1]};
  int n = kglSegListAddSegment(g, g.segs[s].loop, x, -1, old, -1, false);
  g.segs[n].flags = g.segs[s].flags & SEG_INNER;
  End oldEnd{s, 1};
  // The new segment's end takes the place of s's end in its ring.
  End newEnd{n, 1};
  if (!(g.link(oldEnd) == oldEnd)) {
    std::swap(g.link(oldEnd), g.link(newEnd));
    kglSegDetachEnd(g, oldEnd);
  }
  g.segs[s].p[1][0] = x[0], g.segs[s].p[1][1] = x[1];
  kglSegJoinRings(g, oldEnd, {n, 0});
  return n;
}

// Frees the segments of the graph.
void kglSegListFree(Graph &g) {
  g.segs.clear();
  g.segs.shrink_to_fit();
  g.intersections = 0;
}

bool boxesMeet(const Segment &a, const Segment &b) {
  for (int k = 0; k < 2; k++) {
    double aMin = std::min(a.p[0][k], a.p[1][k]), aMax = std::max(a.p[0][k], a.p[1][k]);
    double bMin = std::min(b.p[0][k], b.p[1][k]), bMax = std::max(b.p[0][k], b.p[1][k]);
    if (aMax < bMin || bMax < aMin) return false;
  }
  return true;
}

bool same(const double a[2], const double b[2]) { return a[0] == b[0] && a[1] == b[1]; }

} // namespace

// Segments P0P1 and Q0Q1: -1 when they do not meet; otherwise the meeting
// point in x and a code: 0 an interior crossing, 0x1 / 0x2 at P0 / P1 inside
// Q, 0x10 / 0x20 at Q0 / Q1 inside P, 17, 33, 18, 34 at shared ends (P0 = Q0,
// P0 = Q1, P1 = Q0, P1 = Q1).
int kglSegIntersect(const double P0[2], const double P1[2], const double Q0[2], const double Q1[2],
                    double x[2]) {
  double P[2] = {P1[0] - P0[0], P1[1] - P0[1]}, Q[2] = {Q1[0] - Q0[0], Q1[1] - Q0[1]};
  double den = Q[0] * P[1] - Q[1] * P[0];
  if (std::fabs(den) < 2.220446049250313e-16) return -1;
  int code = 0;
  double m = ((Q0[1] - P0[1]) * Q[0] - (Q0[0] - P0[0]) * Q[1]) / den;
  if (m < -1e-10) return -1;
  if (m < 1e-10) {
    x[0] = P0[0], x[1] = P0[1], code = 0x1;
  } else if (m > 1.01) {
    return -1;
  } else if (m > 0.99) {
    double mp = ((Q1[0] - P1[0]) * Q[1] - (Q1[1] - P1[1]) * Q[0]) / den;
    if (mp < -1e-10) return -1;
    if (mp < 1e-10) {
      x[0] = P1[0], x[1] = P1[1], code = 0x2;
    } else {
      x[0] = P1[0] - mp * P[0], x[1] = P1[1] - mp * P[1];
      if (same(x, P1)) code = 0x2;
    }
  } else {
    x[0] = P0[0] + m * P[0], x[1] = P0[1] + m * P[1];
    if (same(x, P0)) code = 0x1;
  }
  double n = ((Q0[1] - P0[1]) * P[0] - (Q0[0] - P0[0]) * P[1]) / den;
  if (n < -1e-10) return -1;
  if (n < 1e-10) {
    x[0] = Q0[0], x[1] = Q0[1], code |= 0x10;
  } else if (n > 1.01) {
    return -1;
  } else if (n > 0.99) {
    double np = ((Q1[0] - P1[0]) * P[1] - (Q1[1] - P1[1]) * P[0]) / den;
    if (np < -1e-10) return -1;
    if (np < 1e-10) {
      x[0] = Q1[0], x[1] = Q1[1], code |= 0x20;
    } else if (m > np) {
      x[0] = Q1[0] - np * Q[0], x[1] = Q1[1] - np * Q[1];
      if (same(x, Q1)) code = 0x20;
    }
  } else if (m > n) {
    x[0] = Q0[0] + n * Q[0], x[1] = Q0[1] + n * Q[1];
    if (same(x, Q0)) code = 0x10;
  }
  bool pEnd = ((code & 0x1) && same(x, P0)) || ((code & 0x2) && same(x, P1));
  bool qEnd = ((code & 0x10) && same(x, Q0)) || ((code & 0x20) && same(x, Q1));
  if (pEnd && qEnd) return code;
  if (same(P0, Q0)) return x[0] = P0[0], x[1] = P0[1], 17;
  if (same(P0, Q1)) return x[0] = P0[0], x[1] = P0[1], 33;
  if (same(P1, Q0)) return x[0] = P1[0], x[1] = P1[1], 18;
  if (same(P1, Q1)) return x[0] = P1[0], x[1] = P1[1], 34;
  return code;
}

int kglSegIntersect2D(const double P0[2], const double P1[2], const double Q0[2],
                      const double Q1[2], double x[2]) {
  double P[2] = {P1[0] - P0[0], P1[1] - P0[1]}, Q[2] = {Q1[0] - Q0[0], Q1[1] - Q0[1]};
  double den = Q[0] * P[1] - Q[1] * P[0];
  if (std::fabs(den) < 2.220446049250313e-16) return 0;
  double m = ((Q0[1] - P0[1]) * Q[0] - (Q0[0] - P0[0]) * Q[1]) / den;
  double n = ((Q0[1] - P0[1]) * P[0] - (Q0[0] - P0[0]) * P[1]) / den;
  // Near the far end the parameter is taken from that end, where it is exact.
  if (m > 0.9) m = 1 - ((Q1[0] - P1[0]) * Q[1] - (Q1[1] - P1[1]) * Q[0]) / den;
  if (n > 0.9) n = 1 - ((Q1[0] - P1[0]) * P[1] - (Q1[1] - P1[1]) * P[0]) / den;
  if (m < 0 || m > 1 || n < 0 || n > 1) return 0;
  const double *end = m == 0 ? P0 : m == 1 ? P1 : n == 0 ? Q0 : n == 1 ? Q1 : nullptr;
  if (end) {
    x[0] = end[0], x[1] = end[1];
    return m == 0 ? 2 : m == 1 ? 3 : n == 0 ? 4 : 5;
  }
  x[0] = (P0[0] + m * P[0] + Q0[0] + n * Q[0]) / 2;
  x[1] = (P0[1] + m * P[1] + Q0[1] + n * Q[1]) / 2;
  return 1;
}

namespace {

// A segment's working copy in the refinement: parameter ends and their
// surface points.
struct Working {
  double p[2][2];
  double q[2][3];
};

bool workingFrom(const kglSurface *surface, const Segment &s, Working &w) {
  for (int e = 0; e < 2; e++) {
    w.p[e][0] = s.p[e][0], w.p[e][1] = s.p[e][1];
    if (kglSurfaceGetPoint(surface, w.p[e], w.q[e]) != 0) return false;
  }
  return true;
}

// Where the straight parameter segments cross, the surface curves that they
// stand for may not: the crossing is projected onto the surface from the
// segments' 3-D chords and the segments are bent there. 1 when it split a
// segment itself (the crossing was no crossing), 0 when the caller is to
// split at x (refined).
int kglSegListRefineCrossing(Graph &g, int a, int b, int code, double x[2]) {
  const kglSurface *surface = g.context->surface;
  const int seg[2] = {a, b};
  bool settled[2] = {(code & 0x3) != 0, (code & 0x30) != 0}, found[2] = {false, false};
  bool atEnd = settled[0] || settled[1];
  Working work[2];
  double remembered[2][2] = {{0, 0}, {0, 0}};
  for (int i = 0; i < 2; i++)
    if (!settled[i] && !workingFrom(surface, g.segs[seg[i]], work[i])) settled[i] = true;
  for (int pass = 0; pass < 5; pass++) {
    for (int i = 0; i < 2; i++) {
      if (settled[i]) continue;
      Working &w = work[i];
      const Segment &other = g.segs[seg[i ^ 1]];
      int k = std::fabs(w.p[1][0] - w.p[0][0]) >= std::fabs(w.p[1][1] - w.p[0][1]) ? 0 : 1;
      double f = (x[k] - w.p[0][k]) / (w.p[1][k] - w.p[0][k]);
      double P[3], uv[2], Q[3], seed[3] = {x[0], x[1], 0};
      for (int c = 0; c < 3; c++) P[c] = w.q[0][c] + f * (w.q[1][c] - w.q[0][c]);
      int r = kglSurfaceFindPoint(surface, seed, P, uv, Q, nullptr, nullptr, g.context->settings);
      if (r < 0 || (r & 0xF) != KGL_FIND_FOUND) {
        settled[i] = true;
        continue;
      }
      double x1[2], x2[2];
      int c1 = kglSegIntersect(w.p[0], uv, other.p[0], other.p[1], x1);
      int c2 = kglSegIntersect(uv, w.p[1], other.p[0], other.p[1], x2);
      if (c1 > 0 || c2 > 0 || (c1 == 0 && c2 == 0)) {
        settled[i] = true;
      } else if (c1 < 0 && c2 < 0 && !same(uv, w.p[0]) && !same(uv, w.p[1])) {
        splitSegment(g, seg[i], uv); // bent at the surface point: no crossing
        return 1;
      } else if (c1 == 0 || c2 == 0) {
        int e = c1 == 0 ? 1 : 0; // the half that crosses keeps its own far end
        w.p[e][0] = uv[0], w.p[e][1] = uv[1];
        ikglCopy3(w.q[e], Q);
        const double *y = c1 == 0 ? x1 : x2;
        remembered[i][0] = y[0], remembered[i][1] = y[1];
        found[i] = true;
      } else {
        settled[i] = true;
      }
    }
    if (settled[0] && settled[1]) break;
    if (settled[0] != settled[1]) {
      int other = settled[0] ? 1 : 0;
      if (!atEnd && found[other]) x[0] = remembered[other][0], x[1] = remembered[other][1];
      break;
    }
    double y[2];
    if (kglSegIntersect(work[0].p[0], work[0].p[1], work[1].p[0], work[1].p[1], y) != 0) break;
    x[0] = y[0], x[1] = y[1];
  }
  return 0;
}

// Segment a against a later segment b, split where they cross.
void intersectPair(Graph &g, int a, int bi) {
  if (g.segs[bi].flags & SEG_USED) return;
  if (!boxesMeet(g.segs[a], g.segs[bi]) || kglSegIsNeighbour(g, a, bi)) return;
  double x[2];
  int code = kglSegIntersect(g.segs[a].p[0], g.segs[a].p[1], g.segs[bi].p[0], g.segs[bi].p[1], x);
  if (code < 0) return;
  g.intersections++;
  if (code == 17 || code == 18 || code == 33 || code == 34) {
    End ea{a, (code & 0x2) ? 1 : 0}, eb{bi, (code & 0x20) ? 1 : 0};
    double point[2] = {g.at(ea)[0], g.at(ea)[1]};
    if (kglSegMoveEnd(g, eb, point) && (g.segs[bi].flags & SEG_USED || kglSegIsNeighbour(g, a, bi)))
      return;
    if (!(g.segs[bi].flags & SEG_USED)) kglSegJoinRings(g, ea, eb);
    return;
  }
  if (kglSegListRefineCrossing(g, a, bi, code, x) == 1) return;
  if (code == 1 || code == 2) {
    splitSegment(g, bi, x);
    kglSegJoinRings(g, {bi, 1}, {a, code == 1 ? 0 : 1});
  } else if (code == 0x10 || code == 0x20) {
    splitSegment(g, a, x);
    kglSegJoinRings(g, {a, 1}, {bi, code == 0x10 ? 0 : 1});
  } else if (code == 0) {
    splitSegment(g, bi, x);
    splitSegment(g, a, x);
    kglSegJoinRings(g, {a, 1}, {bi, 1});
  }
}

// The segments by the cells of a grid over their boxes: a segment is listed
// in every cell its box covers, so two segments whose boxes meet share a
// cell (positions outside the grid count in its border cells). It leaves
// out of the crossing search only pairs whose boxes cannot meet; the
// segments of a face's loops would otherwise be tried pair by pair.
struct CellIndex {
  bool usable = false;
  int side = 0;
  double lo[2] = {0, 0}, size[2] = {1, 1};
  std::vector<std::vector<int>> cells;

  int cellOf(double value, int k) const {
    double f = (value - lo[k]) / size[k] * side;
    return f < 0 ? 0 : f >= side - 1 ? side - 1 : (int)f;
  }
  template <typename F>
  void forCells(const Segment &s, F &&f) const {
    int c0[2], c1[2];
    for (int k = 0; k < 2; k++) {
      c0[k] = cellOf(std::min(s.p[0][k], s.p[1][k]), k);
      c1[k] = cellOf(std::max(s.p[0][k], s.p[1][k]), k);
    }
    for (int i = c0[0]; i <= c1[0]; i++)
      for (int j = c0[1]; j <= c1[1]; j++) f(i * side + j);
  }
  void build(const Graph &g) {
    usable = false;
    cells.clear();
    double hi[2] = {-HUGE_VAL, -HUGE_VAL};
    lo[0] = lo[1] = HUGE_VAL;
    for (const Segment &s : g.segs)
      for (int e = 0; e < 2; e++)
        for (int k = 0; k < 2; k++) {
          if (!std::isfinite(s.p[e][k])) return; // compared as the pairs are
          lo[k] = std::min(lo[k], s.p[e][k]), hi[k] = std::max(hi[k], s.p[e][k]);
        }
    // A few segments are tried pair by pair sooner than listed.
    if (g.segs.size() < 64) return;
    side = (int)std::sqrt((double)g.segs.size());
    for (int k = 0; k < 2; k++) size[k] = hi[k] > lo[k] ? hi[k] - lo[k] : 1;
    cells.assign((size_t)side * side, {});
    for (size_t i = 0; i < g.segs.size(); i++)
      forCells(g.segs[i], [&](int c) { cells[c].push_back((int)i); });
    usable = true;
  }
  // The later segments that share a cell with a, in index order.
  std::vector<int> candidates(const Graph &g, int a) const {
    std::vector<int> out;
    forCells(g.segs[a], [&](int c) {
      for (int b : cells[c])
        if (b > a) out.push_back(b);
    });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
};

// Intersects segment a with every later segment, splitting where they cross.
// The index names the segments worth trying while nothing moves; after a
// move or split every later segment is tried, as the boxes have changed.
void kglSegListIntersect(Graph &g, int a, CellIndex &index) {
  size_t from = (size_t)a + 1;
  if (index.usable) {
    const int before = g.changes;
    for (int b : index.candidates(g, a)) {
      if (g.segs[a].flags & SEG_USED) return;
      intersectPair(g, a, b);
      if (g.changes != before) {
        from = (size_t)b + 1;
        break;
      }
    }
    if (g.changes == before) return;
    index.usable = false;
  }
  for (size_t b = from; b < g.segs.size(); b++) {
    if (g.segs[a].flags & SEG_USED) return;
    intersectPair(g, a, (int)b);
  }
}

bool leastAngle() {
  static int value = -1;
  if (value < 0) value = std::getenv("QXLENS_USE_LEAST_ANGLE") ? 1 : 0;
  return value == 1;
}

void unit(const double *from, const double *to, double out[2]) {
  out[0] = to[0] - from[0], out[1] = to[1] - from[1];
  double l = std::hypot(out[0], out[1]);
  if (l > 0) out[0] /= l, out[1] /= l;
}

// The segment that follows s at its end e, by turning angle, with the end by
// which it is entered.
End kglSegNextByAngle(Graph &g, End at) {
  std::vector<End> others;
  for (End e = g.link(at); !(e == at); e = g.link(e)) others.push_back(e);
  if (others.empty()) return {-1, 0};
  if (others.size() == 1) return others[0];
  double D[2];
  unit(g.at(at), g.at({at.seg, at.end ^ 1}), D);
  bool largest = leastAngle() || (g.segs[at.seg].flags & SEG_INNER);
  End best = others[0];
  double bestT = 0;
  for (size_t i = 0; i < others.size(); i++) {
    End c = others[i];
    double N[2];
    unit(g.at(c), g.at({c.seg, c.end ^ 1}), N);
    double t = D[0] * N[0] + D[1] * N[1];
    if (D[0] * N[1] - D[1] * N[0] > 0) t = -2 - t;
    if (i == 0 || (largest ? t > bestT : t < bestT)) best = c, bestT = t;
  }
  return best;
}

Traced kglSegPolygonTrace(Graph &g, int s) {
  Traced poly{};
  poly.start = s;
  poly.count = 1;
  poly.loop = g.segs[s].loop;
  End start{s, 0};
  for (End e = g.link(start); !(e == start); e = g.link(e)) g.segs[e.seg].flags |= SEG_START_RING;
  kglSegDetachEnd(g, start);
  g.segs[s].flags |= SEG_USED;
  const double *a = g.segs[s].p[0], *b = g.segs[s].p[1];
  double M[2] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
  int major = std::fabs(b[1] - a[1]) > std::fabs(b[0] - a[0]) ? 1 : 0, minor = major ^ 1;
  poly.box[0] = poly.box[1] = a[0], poly.box[2] = poly.box[3] = a[1];
  int crossings = 0;
  End current{s, 1};
  for (;;) {
    const double *p = g.at(current);
    poly.box[0] = std::min(poly.box[0], p[0]), poly.box[1] = std::max(poly.box[1], p[0]);
    poly.box[2] = std::min(poly.box[2], p[1]), poly.box[3] = std::max(poly.box[3], p[1]);
    End next = kglSegNextByAngle(g, current);
    if (next.seg < 0) {
      poly.count = 0; // an open path: no polygon
      break;
    }
    Segment &n = g.segs[next.seg];
    double n0 = n.p[0][major], n1 = n.p[1][major];
    bool beyond0 = n0 >= M[major], beyond1 = n1 >= M[major];
    if (beyond0 != beyond1) {
      double f = (M[major] - n0) / (n1 - n0);
      double at = n.p[0][minor] + f * (n.p[1][minor] - n.p[0][minor]);
      if (at < M[minor]) crossings++;
    }
    kglSegDetachEnd(g, current);
    kglSegDetachEnd(g, next);
    kglSegJoinRings(g, current, next);
    n.flags |= SEG_USED;
    poly.count++;
    if (n.loop != poly.loop) poly.loop = -1;
    End far{next.seg, next.end ^ 1};
    if (n.flags & SEG_START_RING) {
      bool before = g.segs[s].p[1][major] < M[major];
      poly.startEnd = (before ? 1 : 0) ^ major ^ (crossings & 1);
      for (Segment &x : g.segs) x.flags &= (uint8_t)~SEG_START_RING;
      kglSegDetachEnd(g, far);
      kglSegJoinRings(g, far, start);
      break;
    }
    current = far;
  }
  return poly;
}

// The points of a traced polygon, closed, from its start end round.
std::vector<std::array<double, 2>> pointsOf(Graph &g, const Traced &poly) {
  std::vector<std::array<double, 2>> out;
  End e{poly.start, poly.startEnd};
  out.push_back({g.at(e)[0], g.at(e)[1]});
  End far{poly.start, e.end ^ 1};
  for (int i = 0; i < poly.count; i++) {
    out.push_back({g.at(far)[0], g.at(far)[1]});
    End entered = g.link(far);
    if (entered.seg == poly.start) break;
    far = {entered.seg, entered.end ^ 1};
  }
  if (out.back() != out.front()) out.push_back(out.front());
  return out;
}

// A traced polygon's closed points into the context's arrays at the index,
// with its box: 0, or -1 (nothing stored) for fewer than 3 segments.
int kglSegPolygonToLoop(kglGrid *context, Graph &g, const Traced &poly, int index) {
  if (poly.count < 3) return -1;
  std::vector<std::array<double, 2>> points = pointsOf(g, poly);
  int n = (int)points.size();
  auto *p = (double(*)[2])std::malloc(sizeof(double[2]) * n);
  double *box = context->boxes[index];
  box[0] = box[2] = points[0][0], box[1] = box[3] = points[0][1];
  for (int k = 0; k < n; k++) {
    p[k][0] = points[k][0], p[k][1] = points[k][1];
    box[0] = std::min(box[0], p[k][0]), box[2] = std::max(box[2], p[k][0]);
    box[1] = std::min(box[1], p[k][1]), box[3] = std::max(box[3], p[k][1]);
  }
  context->polygons[index] = p;
  context->counts[index] = n;
  return 0;
}

// Puts the kept polygons into the context in place of the converted ones.
void replacePolygons(kglGrid *context, Graph &g, std::vector<Traced> &kept, bool mapping) {
  int old = context->loopCount, count = (int)kept.size();
  std::vector<const Traced *> order;
  std::vector<uint8_t> classes;
  if (mapping) {
    std::vector<const Traced *> best(old, nullptr);
    for (Traced &t : kept) {
      const Traced *&b = best[t.loop];
      if (!b || t.count > b->count) b = &t;
    }
    for (Traced &t : kept)
      if (best[t.loop] != &t) t.loop = -1;
    std::vector<kglLoop *> loops;
    for (kglLoop *l = context->face->loops; l && (int)loops.size() < old; l = l->next)
      loops.push_back(l);
    for (int j = 0; j < old; j++) {
      if (best[j]) {
        order.push_back(best[j]);
        classes.push_back(context->classes[j]);
      } else if (j < (int)loops.size()) {
        ikglLoopMoveToEnd(loops[j]);
      }
    }
    for (Traced &t : kept)
      if (t.loop == -1) order.push_back(&t), classes.push_back(10);
  } else {
    for (Traced &t : kept) order.push_back(&t);
  }
  for (int i = 0; i < old; i++) std::free(context->polygons[i]);
  int room = std::max(old, count);
  context->polygons = (double(**)[2])std::realloc(context->polygons, sizeof(double(*)[2]) * room);
  context->counts = (int32_t *)std::realloc(context->counts, sizeof(int32_t) * room);
  context->boxes = (double(*)[4])std::realloc(context->boxes, sizeof(double[4]) * room);
  context->contained = (int32_t *)std::realloc(context->contained, sizeof(int32_t) * room);
  if (mapping) {
    context->classes = (uint8_t *)std::realloc(context->classes, room);
    for (int i = 0; i < room; i++) context->classes[i] = i < (int)classes.size() ? classes[i] : 10;
  } else {
    std::free(context->classes);
    context->classes = nullptr;
  }
  for (int i = 0; i < room; i++) context->polygons[i] = nullptr;
  for (int i = 0; i < count; i++) kglSegPolygonToLoop(context, g, *order[i], i);
  context->loopCount = count;
}

} // namespace

int kglGridResolveLoops(kglGrid *context) {
  Graph g{context, {}, 0};
  // Segments of the first inner loop and of every loop after it turn the
  // other way at shared points.
  int firstInner = context->loopCount;
  int index = 0;
  for (kglLoop *l = context->face->loops; l && index < context->loopCount; l = l->next, index++)
    if (l->type == KGL_LOOP_INNER) {
      firstInner = index;
      break;
    }
  for (int j = 0; j < context->loopCount; j++) {
    const double(*P)[2] = context->polygons[j];
    int n = context->counts[j], first = (int)g.segs.size();
    for (int k = 0; k + 1 < n; k++) {
      bool last = k + 2 == n;
      kglSegListAddSegment(g, j, P[k], k > 0 ? first + k - 1 : -1, last ? P[0] : P[k + 1],
                           last && k > 0 ? first : -1, j >= firstInner);
    }
  }
  int made = (int)g.segs.size();
  CellIndex cells;
  cells.build(g);
  for (size_t a = 0; a < g.segs.size(); a++) {
    if (g.segs[a].flags & SEG_USED) continue;
    if (!cells.usable && g.changes > 0) cells.build(g);
    kglSegListIntersect(g, (int)a, cells);
    if (g.intersections > 2 * made) {
      const char *id = kpgAttributeListGetId(&context->face->attributes);
      if (id)
        kpgWarning(1, "Bad face (id: %s) found\n", id);
      else
        kpgWarning(1, "Bad face found\n");
      kglSegListFree(g);
      return 0;
    }
  }
  if (g.intersections == 0) {
    kglSegListFree(g);
    return 0;
  }
  std::vector<Traced> kept;
  bool mapping = context->classes != nullptr;
  for (size_t s = 0; s < g.segs.size(); s++) {
    if (g.segs[s].flags & SEG_USED) continue;
    Traced t = kglSegPolygonTrace(g, (int)s);
    bool wide = t.box[1] - t.box[0] >= KGL_GRID_NEAR_STEPS * context->stepU &&
                t.box[3] - t.box[2] >= KGL_GRID_NEAR_STEPS * context->stepV;
    if (t.count <= 2 || !wide) continue;
    kept.insert(kept.begin(), t);
    if (t.loop == -1) mapping = false;
  }
  if (!kept.empty()) replacePolygons(context, g, kept, mapping);
  kglSegListFree(g);
  return 0;
}
