// The benchmark polygons of the planar triangulations, counter-clockwise,
// each of about n vertices: convex, star, comb, spiral, a disc with a round
// hole, the Koch snowflake, a square with runs of points on one line, a
// corridor along a Hilbert curve, a rectangle with a grid of n / 8 square
// holes and a random simple polygon.
// bench/triangulate_earcut.js builds the first five for earcut's JavaScript
// package; triangulate_compare.py hands all of them to earcut's C++ build.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace tri_bench {

using loop = std::vector<double>; // x, y per vertex

struct shape {
  loop outer;
  loop hole;               // empty, or clockwise
  std::vector<loop> holes; // more holes, clockwise
};

inline void put(loop &l, double x, double y) {
  l.push_back(x);
  l.push_back(y);
}

inline double area(const loop &l) {
  double a = 0;
  const size_t n = l.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    a += l[2 * i] * l[2 * j + 1] - l[2 * j] * l[2 * i + 1];
  }
  return a / 2;
}

inline loop circle(int n, double r, bool clockwise) {
  loop l;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n * (clockwise ? -1 : 1);
    put(l, r * std::cos(a), r * std::sin(a));
  }
  return l;
}

// The Koch snowflake after k steps, radius 100, counter-clockwise: runs of
// three points on one line wherever two bumps meet.
inline loop snowflake(int k) {
  std::vector<double> l;
  for (int i = 0; i < 3; ++i)
    put(l, 100 * std::cos(M_PI / 2 + 2 * M_PI * i / 3),
        100 * std::sin(M_PI / 2 + 2 * M_PI * i / 3));
  for (int step = 0; step < k; ++step) {
    loop next;
    const size_t m = l.size() / 2;
    for (size_t i = 0; i < m; ++i) {
      const double ax = l[2 * i], ay = l[2 * i + 1];
      const double bx = l[2 * ((i + 1) % m)], by = l[2 * ((i + 1) % m) + 1];
      const double dx = (bx - ax) / 3, dy = (by - ay) / 3, h = std::sqrt(3.0) / 2;
      put(next, ax, ay);
      put(next, ax + dx, ay + dy);
      put(next, ax + 1.5 * dx + h * dy, ay + 1.5 * dy - h * dx);
      put(next, ax + 2 * dx, ay + 2 * dy);
    }
    l = next;
  }
  return l;
}

// A corridor of width 0.5 along the Hilbert curve of order k on a grid of
// unit steps: out along its left side and back along its right.
inline loop hilbert_corridor(int k) {
  const int side = 1 << k, cells = side * side;
  std::vector<double> path;
  for (int d = 0; d < cells; ++d) { // the classic index-to-cell walk
    int x = 0, y = 0;
    for (int s = 1, t = d; s < side; s *= 2, t /= 4) {
      const int rx = 1 & (t / 2), ry = 1 & (t ^ rx);
      if (ry == 0) {
        if (rx == 1) x = s - 1 - x, y = s - 1 - y;
        std::swap(x, y);
      }
      x += s * rx, y += s * ry;
    }
    put(path, x, y);
  }
  const int m = cells;
  loop left, right;
  const double w = 0.25;
  for (int i = 0; i < m; ++i) {
    // Unit directions in and out of the point (the ends use their one edge).
    const int a = std::max(i - 1, 0), b = std::min(i + 1, m - 1);
    double din[2] = {path[2 * i] - path[2 * a], path[2 * i + 1] - path[2 * a + 1]};
    double dout[2] = {path[2 * b] - path[2 * i], path[2 * b + 1] - path[2 * i + 1]};
    if (i == 0) din[0] = dout[0], din[1] = dout[1];
    if (i == m - 1) dout[0] = din[0], dout[1] = din[1];
    // The mitre: the sum of the two left normals, scaled to reach w from both edges.
    double nx = -din[1] - dout[1], ny = din[0] + dout[0];
    const double dot = -din[1] * nx + din[0] * ny;
    nx *= w / dot, ny *= w / dot;
    put(left, path[2 * i] + nx, path[2 * i + 1] + ny);
    put(right, path[2 * i] - nx, path[2 * i + 1] - ny);
  }
  loop l;
  for (int i = 0; i < m; ++i) put(l, right[2 * i], right[2 * i + 1]);
  for (int i = m - 1; i >= 0; --i) put(l, left[2 * i], left[2 * i + 1]);
  return l;
}

// Whether segments ab and cd cross at a point inside both.
inline bool segments_cross(const double *a, const double *b, const double *c, const double *d) {
  auto side = [](const double *p, const double *q, const double *r) {
    return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
  };
  const double s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
  return ((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0));
}

// The edges of a loop by the cells of a grid over the square of the random
// polygons that their boxes cover, each edge by its two points (the smaller
// id first), for random_simple.
struct edge_cells {
  int side;
  double cell;
  std::vector<std::vector<std::pair<int, int>>> in;
  explicit edge_cells(int n)
      : side(std::max(1, static_cast<int>(std::sqrt(n / 2.0)))),
        cell(1000.0 / side),
        in(static_cast<size_t>(side) * side) {}
  int cell_of(double v) const { return std::min(side - 1, static_cast<int>(v / cell)); }
  // Calls f(cell index) for every cell that the box of edge a-b covers.
  template <typename F>
  void covered(const double *a, const double *b, F f) const {
    for (int x = cell_of(std::min(a[0], b[0])); x <= cell_of(std::max(a[0], b[0])); ++x)
      for (int y = cell_of(std::min(a[1], b[1])); y <= cell_of(std::max(a[1], b[1])); ++y)
        f(static_cast<size_t>(x) * side + y);
  }
};

// A random simple polygon: n random points in a square, taken in the order
// of a Hilbert curve through them (a loop of short edges, few of them
// crossing), then untangled by 2-opt moves: while two edges cross, the
// stretch between them is reversed, which shortens the loop, so it ends.
// Each pass lists the crossing pairs, cell by cell of a grid and within a
// cell in loop order, and then makes the moves that still apply. A pair
// that crossed in one pass and still stands was undone in it, so only cells
// with an edge made in the last pass can hold a crossing: the first pass
// looks at every cell, later ones at those only (on a million points most
// of the many passes make a few dozen moves, and looking at every cell each
// time took many minutes).
inline loop random_simple(int n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coord(0, 1000);
  std::vector<double> pt(2 * n);
  for (double &v : pt) v = coord(rng);
  auto hilbert = [](unsigned x, unsigned y) { // index on a 2^16 grid
    unsigned long long d = 0;
    for (unsigned s = 1u << 15; s > 0; s /= 2) {
      const unsigned rx = (x & s) > 0, ry = (y & s) > 0;
      d += static_cast<unsigned long long>(s) * s * ((3 * rx) ^ ry);
      if (ry == 0) {
        if (rx == 1) x = 65535 - x, y = 65535 - y;
        std::swap(x, y);
      }
    }
    return d;
  };
  std::vector<std::pair<unsigned long long, int>> keyed(n);
  for (int i = 0; i < n; ++i)
    keyed[i] = {hilbert(static_cast<unsigned>(pt[2 * i] * 65.535),
                        static_cast<unsigned>(pt[2 * i + 1] * 65.535)),
                i};
  std::sort(keyed.begin(), keyed.end());
  std::vector<int> order(n), pos(n);
  for (int i = 0; i < n; ++i) order[i] = keyed[i].second, pos[order[i]] = i;
  // Reverses the stretch of positions i+1 .. j (cyclic), the shorter way round.
  auto reverse = [&](int i, int j) {
    int lo = (i + 1) % n, hi = j, len = ((hi - lo) % n + n) % n + 1;
    if (2 * len > n) lo = (j + 1) % n, hi = i, len = n - len;
    for (int k = 0; k < len / 2; ++k) {
      const int a = (lo + k) % n, b = ((hi - k) % n + n) % n;
      std::swap(order[a], order[b]);
      pos[order[a]] = a, pos[order[b]] = b;
    }
  };
  edge_cells cells(n);
  std::vector<size_t> dirty; // the cells to look at in the next pass
  auto add_edge = [&](int a, int b) {
    cells.covered(&pt[2 * a], &pt[2 * b], [&](size_t c) {
      cells.in[c].push_back({std::min(a, b), std::max(a, b)});
      dirty.push_back(c);
    });
  };
  auto drop_edge = [&](int a, int b) {
    const std::pair<int, int> e{std::min(a, b), std::max(a, b)};
    cells.covered(&pt[2 * a], &pt[2 * b], [&](size_t c) {
      std::vector<std::pair<int, int>> &v = cells.in[c];
      v.erase(std::find(v.begin(), v.end(), e));
    });
  };
  for (int i = 0; i < n; ++i) add_edge(order[i], order[(i + 1) % n]);
  // An edge as it stands now, by the point it leaves from.
  auto from = [&](std::pair<int, int> e) {
    return order[(pos[e.first] + 1) % n] == e.second ? e.first : e.second;
  };
  for (;;) {
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    std::vector<std::pair<int, int>> crossing; // edges by their first point, at the time
    std::vector<int> in;
    for (size_t c : dirty) {
      in.clear();
      for (std::pair<int, int> e : cells.in[c]) in.push_back(from(e));
      std::sort(in.begin(), in.end(), [&](int a, int b) { return pos[a] < pos[b]; });
      for (size_t u = 0; u < in.size(); ++u)
        for (size_t v = u + 1; v < in.size(); ++v) {
          const int p = in[u], q = in[v];
          const int pn = order[(pos[p] + 1) % n], qn = order[(pos[q] + 1) % n];
          if (p == qn || q == pn) continue;
          if (segments_cross(&pt[2 * p], &pt[2 * pn], &pt[2 * q], &pt[2 * qn]))
            crossing.push_back({p, pn}), crossing.push_back({q, qn});
        }
    }
    dirty.clear();
    if (crossing.empty()) break;
    for (size_t k = 0; k < crossing.size(); k += 2) {
      // Each edge as it stands now, either way round: the first point of each.
      auto first = [&](std::pair<int, int> e) {
        if (order[(pos[e.first] + 1) % n] == e.second) return pos[e.first];
        if (order[(pos[e.second] + 1) % n] == e.first) return pos[e.second];
        return -1;
      };
      const int i = first(crossing[k]), j = first(crossing[k + 1]);
      if (i < 0 || j < 0) continue;
      const int a = order[i], b = order[(i + 1) % n], c = order[j], d = order[(j + 1) % n];
      if (!segments_cross(&pt[2 * a], &pt[2 * b], &pt[2 * c], &pt[2 * d])) continue;
      reverse(i, j);
      drop_edge(a, b), drop_edge(c, d);
      add_edge(a, c), add_edge(b, d);
    }
  }
  loop l;
  for (int i = 0; i < n; ++i) put(l, pt[2 * order[i]], pt[2 * order[i] + 1]);
  if (area(l) < 0) {
    loop rev;
    for (int i = n - 1; i >= 0; --i) put(rev, l[2 * i], l[2 * i + 1]);
    l = rev;
  }
  return l;
}

inline shape make_shape(const std::string &kind, int n) {
  shape s;
  if (kind == "convex") {
    s.outer = circle(n, 100, false);
  } else if (kind == "star") {
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n, r = i % 2 ? 60 : 100;
      put(s.outer, r * std::cos(a), r * std::sin(a));
    }
  } else if (kind == "comb") {
    const int teeth = n / 4; // four vertices a tooth, along the top of a bar
    put(s.outer, 0, 0);
    put(s.outer, 2.0 * teeth, 0);
    for (int t = teeth - 1; t >= 0; --t) {
      put(s.outer, 2.0 * t + 1.5, 1);
      put(s.outer, 2.0 * t + 1.5, 50);
      put(s.outer, 2.0 * t + 0.5, 50);
      put(s.outer, 2.0 * t + 0.5, 1);
    }
  } else if (kind == "spiral") {
    const int half = n / 2; // out along the outer edge, back along the inner
    const double turns = 5;
    loop inner;
    for (int i = 0; i < half; ++i) {
      const double t = static_cast<double>(i) / (half - 1), a = 2 * M_PI * turns * t;
      const double r = 10 + 100 * t;
      put(s.outer, (r + 8) * std::cos(a), (r + 8) * std::sin(a));
      put(inner, r * std::cos(a), r * std::sin(a));
    }
    for (int i = half - 1; i >= 0; --i) put(s.outer, inner[2 * i], inner[2 * i + 1]);
    if (area(s.outer) < 0) {
      loop rev;
      for (int i = static_cast<int>(s.outer.size() / 2) - 1; i >= 0; --i)
        put(rev, s.outer[2 * i], s.outer[2 * i + 1]);
      s.outer = rev;
    }
  } else if (kind == "snowflake") { // 3 x 4^k vertices, k from n
    const int k = std::max(1, static_cast<int>(std::lround(std::log(n / 3.0) / std::log(4.0))));
    s.outer = snowflake(k);
  } else if (kind == "collinear") { // a square, n / 4 points on each side
    const int m = std::max(1, n / 4);
    for (int side = 0; side < 4; ++side)
      for (int i = 0; i < m; ++i) {
        const double t = 200.0 * i / m;
        const double xy[4][2] = {{t, 0}, {200, t}, {200 - t, 200}, {0, 200 - t}};
        put(s.outer, xy[side][0], xy[side][1]);
      }
  } else if (kind == "hilbert") { // 2 x 4^k vertices
    const int k = std::max(1, static_cast<int>(std::lround(std::log(n / 2.0) / std::log(4.0))));
    s.outer = hilbert_corridor(k);
  } else if (kind == "random") {
    s.outer = random_simple(n, 1234567u + static_cast<unsigned>(n));
  } else if (kind == "holes") { // n / 8 square holes in a grid (1,250 at 10,000)
    const int cols = std::max(1, static_cast<int>(std::sqrt(n / 16.0))), rows = 2 * cols;
    const double w = 20.0 * cols, h = 20.0 * rows;
    put(s.outer, 0, 0), put(s.outer, w, 0), put(s.outer, w, h), put(s.outer, 0, h);
    for (int i = 0; i < cols; ++i)
      for (int j = 0; j < rows; ++j) {
        loop hole;
        const double x = 20.0 * i + 5, y = 20.0 * j + 5;
        put(hole, x, y), put(hole, x, y + 10), put(hole, x + 10, y + 10), put(hole, x + 10, y);
        s.holes.push_back(hole);
      }
  } else { // "holed"
    s.outer = circle(n / 2, 100, false);
    s.hole = circle(n - n / 2, 50, true);
  }
  return s;
}

// The holed shape as one loop for a triangulation without holes: the disc
// opened by a narrow slit into the hole.
inline loop keyhole(int n) {
  const int m = n / 2, k = n - m;
  const double gap = 0.5 / m;
  loop l;
  for (int i = 0; i < m; ++i) {
    const double a = gap + (2 * M_PI - 2 * gap) * i / (m - 1);
    put(l, 100 * std::cos(a), 100 * std::sin(a));
  }
  for (int i = k - 1; i >= 0; --i) {
    const double a = gap + (2 * M_PI - 2 * gap) * i / (k - 1);
    put(l, 50 * std::cos(a), 50 * std::sin(a));
  }
  return l;
}

} // namespace tri_bench
