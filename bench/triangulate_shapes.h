// The benchmark polygons of the planar triangulations, counter-clockwise,
// each of about n vertices: convex, star, comb, spiral, and a disc with a
// round hole. bench/triangulate_earcut.js builds the same shapes for earcut.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace tri_bench {

using loop = std::vector<double>; // x, y per vertex

struct shape {
  loop outer;
  loop hole; // empty, or clockwise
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
