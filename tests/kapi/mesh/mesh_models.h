// Meshes like the ones the tessellation hands to the shape preparation, for
// the welding and decimation tests: spheres made of patches whose borders do
// not meet exactly, grids meeting on a fold, and the checks a viewer user
// makes on the result (open and non-manifold edges, volume, distance).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "kot.h"

namespace mesh_models {

using P3 = std::array<double, 3>;

inline P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dot(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline P3 cross(const P3 &a, const P3 &b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const P3 &a) { return std::sqrt(dot(a, a)); }
inline P3 at(const float *p) { return {p[0], p[1], p[2]}; }

// When set, the vertices the fixtures make carry this normal of their point.
inline std::function<P3(const P3 &)> &vertexNormal() {
  static std::function<P3(const P3 &)> normal;
  return normal;
}

// Adds the triangle a-b-c (counter-clockwise seen from outside) to the object.
inline kotTriangle *triangle(kotGroup *g, kotObject *o, const P3 &a, const P3 &b, const P3 &c) {
  auto v = [&](const P3 &p) {
    const float f[3] = {(float)p[0], (float)p[1], (float)p[2]};
    if (!vertexNormal()) return kotGroupAddVertex(g, 0, f, nullptr, nullptr, nullptr);
    P3 n = vertexNormal()(p);
    const float fn[3] = {(float)n[0], (float)n[1], (float)n[2]};
    return kotGroupAddVertex(g, KOT_FORMAT_NORMAL, f, fn, nullptr, nullptr);
  };
  return kotObjectAddTriangle(g, o, v(a), v(b), v(c));
}

// A quad grid of nu x nv cells over the map (u, v) in [0, 1]^2, two
// triangles a cell, wound counter-clockwise in (u, v).
inline void grid(kotGroup *g, kotObject *o, int nu, int nv,
                 const std::function<P3(double, double)> &map) {
  for (int i = 0; i < nu; i++)
    for (int j = 0; j < nv; j++) {
      P3 a = map(double(i) / nu, double(j) / nv), b = map(double(i + 1) / nu, double(j) / nv),
         c = map(double(i + 1) / nu, double(j + 1) / nv),
         d = map(double(i) / nu, double(j + 1) / nv);
      triangle(g, o, a, b, c);
      triangle(g, o, a, c, d);
    }
}

// A UV sphere of radius 1, outward; point(i, j) gives ring i (0 the north
// pole), segment j (the column j = segments may differ from j = 0).
inline void uvSphere(kotGroup *g, kotObject *o, int rings, int segments,
                     const std::function<P3(int, int)> &point) {
  for (int i = 0; i < rings; i++)
    for (int j = 0; j < segments; j++) {
      P3 a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
      if (i != 0) triangle(g, o, a, b, d);
      if (i != rings - 1) triangle(g, o, b, c, d);
    }
}

inline P3 spherePoint(int rings, int segments, int i, int j) {
  if (i == 0) return {0, 0, 1};
  if (i == rings) return {0, 0, -1};
  double theta = M_PI * i / rings, phi = 2 * M_PI * j / segments;
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

// A sphere of radius 1 made of the six faces of a cube, face k an n[k] x
// n[k] grid projected onto the sphere: neighbouring faces of different n
// meet with their points at different places along the seam. `moved`, when
// given, puts each point elsewhere (face k, grid parameters u, v).
inline void cubeSphere(kotGroup *g, kotObject *o, const std::array<int, 6> &n,
                       const std::function<P3(const P3 &, int, double, double)> &moved = {}) {
  // Each face: its centre axis and two in-face axes, right-handed outward.
  static const int faces[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  for (int k = 0; k < 6; k++) {
    const auto &f = faces[k];
    grid(g, o, n[k], n[k], [&](double u, double v) {
      P3 p;
      for (int i = 0; i < 3; i++) p[i] = f[0][i] + (2 * u - 1) * f[1][i] + (2 * v - 1) * f[2][i];
      double l = norm(p);
      P3 q = {p[0] / l, p[1] / l, p[2] / l};
      return moved ? moved(q, k, u, v) : q;
    });
  }
}

// Every triangle of the group's objects, by its corner positions.
inline void eachTriangle(kotGroup *g, const std::function<void(kotTriangle *)> &f) {
  for (kotLodGroup *lg = g->lodGroups; lg; lg = lg->next)
    for (kotLod *lod = lg->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next)
        for (kotTriangle *t = o->triangles; t; t = t->next) f(t);
}

struct EdgeCounts {
  int open = 0;        // used by one triangle
  int nonManifold = 0; // used by more than two
  int unpaired = 0;    // used twice, both times the same way round
  int triangles = 0;
};

// Edges by coordinate, over every object, as a viewer sees the mesh.
inline EdgeCounts edgeCounts(kotGroup *g) {
  std::map<std::pair<const kotCoord *, const kotCoord *>, std::pair<int, int>> uses;
  EdgeCounts counts;
  eachTriangle(g, [&](kotTriangle *t) {
    counts.triangles++;
    for (int k = 0; k < 3; k++) {
      const kotCoord *a = t->vertices[k]->coord, *b = t->vertices[(k + 1) % 3]->coord;
      auto &u = uses[{std::min(a, b), std::max(a, b)}];
      (a < b ? u.first : u.second)++;
    }
  });
  for (auto &[edge, u] : uses) {
    int n = u.first + u.second;
    counts.open += n == 1;
    counts.nonManifold += n > 2;
    counts.unpaired += n == 2 && u.first != 1;
  }
  return counts;
}

// The volume the triangles enclose (divergence theorem), in doubles.
inline double volume(kotGroup *g) {
  double v = 0;
  eachTriangle(g, [&](kotTriangle *t) {
    P3 a = at(t->vertices[0]->coord->position), b = at(t->vertices[1]->coord->position),
       c = at(t->vertices[2]->coord->position);
    v += dot(a, cross(b, c)) / 6;
  });
  return v;
}

// A height of a few jitter units at lattice point (i, j), the same wherever
// the point is made.
inline double jitterAt(int i, int j, int seed, double amount) {
  uint64_t h = uint64_t(i) * 73856093u ^ uint64_t(j) * 19349663u ^ uint64_t(seed) * 83492791u;
  h ^= h >> 13;
  h *= 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  return amount * (double(h % 20001) / 10000.0 - 1);
}

inline double area(kotGroup *g) {
  double s = 0;
  eachTriangle(g, [&](kotTriangle *t) {
    P3 a = at(t->vertices[0]->coord->position), b = at(t->vertices[1]->coord->position),
       c = at(t->vertices[2]->coord->position);
    s += norm(cross(sub(b, a), sub(c, a))) / 2;
  });
  return s;
}

using Tri = std::array<P3, 3>;

inline std::vector<Tri> triangles(kotGroup *g) {
  std::vector<Tri> out;
  eachTriangle(g, [&](kotTriangle *t) {
    out.push_back({at(t->vertices[0]->coord->position), at(t->vertices[1]->coord->position),
                   at(t->vertices[2]->coord->position)});
  });
  return out;
}

// The exact distance from p to the triangle (closest point by regions).
inline double pointTriangle(const P3 &p, const Tri &t) {
  const P3 &a = t[0], &b = t[1], &c = t[2];
  P3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  double d1 = dot(ab, ap), d2 = dot(ac, ap);
  auto to = [&](const P3 &q) { return norm(sub(p, q)); };
  if (d1 <= 0 && d2 <= 0) return to(a);
  P3 bp = sub(p, b);
  double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return to(b);
  double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) {
    double v = d1 / (d1 - d3);
    return to({a[0] + v * ab[0], a[1] + v * ab[1], a[2] + v * ab[2]});
  }
  P3 cp = sub(p, c);
  double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return to(c);
  double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) {
    double w = d2 / (d2 - d6);
    return to({a[0] + w * ac[0], a[1] + w * ac[1], a[2] + w * ac[2]});
  }
  double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return to({b[0] + w * (c[0] - b[0]), b[1] + w * (c[1] - b[1]), b[2] + w * (c[2] - b[2])});
  }
  double den = 1 / (va + vb + vc), v = vb * den, w = vc * den;
  return to(
      {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w});
}

// Points spread over a triangle: its corners, edge points and inner points
// on a barycentric lattice of the given order.
inline void samples(const Tri &t, int order, std::vector<P3> &out) {
  for (int i = 0; i <= order; i++)
    for (int j = 0; i + j <= order; j++) {
      double u = double(i) / order, v = double(j) / order, w = 1 - u - v;
      P3 p;
      for (int k = 0; k < 3; k++) p[k] = w * t[0][k] + u * t[1][k] + v * t[2][k];
      out.push_back(p);
    }
}

// A dense grid of cells over triangles for nearest-distance queries.
class Nearest {
 public:
  explicit Nearest(const std::vector<Tri> &tris) : tris_(tris) {
    double edges = 0;
    for (const Tri &t : tris) {
      for (const P3 &p : t)
        for (int k = 0; k < 3; k++)
          lo_[k] = std::min(lo_[k], p[k]), hi_[k] = std::max(hi_[k], p[k]);
      edges += norm(sub(t[1], t[0])) + norm(sub(t[2], t[1])) + norm(sub(t[0], t[2]));
    }
    // Cells about twice the mean edge long: a few triangles each.
    double extent = std::max({hi_[0] - lo_[0], hi_[1] - lo_[1], hi_[2] - lo_[2], 1e-9});
    size_ = std::max(2 * edges / (3 * std::max<size_t>(tris.size(), 1)), extent / 200);
    for (int k = 0; k < 3; k++) n_[k] = (int)std::ceil((hi_[k] - lo_[k]) / size_) + 1;
    bins_.resize((size_t)n_[0] * n_[1] * n_[2]);
    for (size_t i = 0; i < tris.size(); i++) {
      int l[3], h[3];
      for (int k = 0; k < 3; k++) {
        l[k] = cell(std::min({tris[i][0][k], tris[i][1][k], tris[i][2][k]}), k);
        h[k] = cell(std::max({tris[i][0][k], tris[i][1][k], tris[i][2][k]}), k);
      }
      for (int x = l[0]; x <= h[0]; x++)
        for (int y = l[1]; y <= h[1]; y++)
          for (int z = l[2]; z <= h[2]; z++) bins_[index(x, y, z)].push_back((int)i);
    }
  }
  // The distance from p to the nearest triangle.
  double distance(const P3 &p) const {
    double best = 1e300;
    int c[3];
    for (int k = 0; k < 3; k++) c[k] = cell(p[k], k);
    int most = std::max({n_[0], n_[1], n_[2]});
    for (int r = 0; r <= most; r++) {
      // Every cell of the shell at Chebyshev radius r.
      for (int x = std::max(c[0] - r, 0); x <= std::min(c[0] + r, n_[0] - 1); x++)
        for (int y = std::max(c[1] - r, 0); y <= std::min(c[1] + r, n_[1] - 1); y++)
          for (int z = std::max(c[2] - r, 0); z <= std::min(c[2] + r, n_[2] - 1); z++) {
            if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != r)
              continue;
            for (int i : bins_[index(x, y, z)]) best = std::min(best, pointTriangle(p, tris_[i]));
          }
      if (best < r * size_) break; // nothing farther out can be nearer
    }
    return best;
  }

 private:
  int cell(double v, int k) const {
    return std::clamp((int)std::floor((v - lo_[k]) / size_), 0, n_[k] - 1);
  }
  size_t index(int x, int y, int z) const { return ((size_t)x * n_[1] + y) * n_[2] + z; }
  const std::vector<Tri> &tris_;
  double lo_[3] = {1e300, 1e300, 1e300}, hi_[3] = {-1e300, -1e300, -1e300};
  int n_[3] = {1, 1, 1};
  double size_ = 1;
  std::vector<std::vector<int>> bins_;
};

// The two-sided Hausdorff distance between two meshes, measured from points
// spread over each triangle of one to the nearest triangle of the other.
inline double hausdorff(const std::vector<Tri> &a, const std::vector<Tri> &b, int order = 4) {
  auto oneWay = [&](const std::vector<Tri> &from, const std::vector<Tri> &to) {
    Nearest near(to);
    double worst = 0;
    std::vector<P3> pts;
    for (const Tri &t : from) {
      pts.clear();
      samples(t, order, pts);
      for (const P3 &p : pts) worst = std::max(worst, near.distance(p));
    }
    return worst;
  };
  return std::max(oneWay(a, b), oneWay(b, a));
}

} // namespace mesh_models
