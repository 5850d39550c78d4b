// Shared helpers of the tests of the scene geometry and polygon file
// readers: files of bytes built by hand, shapes loaded from them into new
// assemblies, and the triangles, lines and points of a mesh group as a viewer
// sees them (corners in their turn, normals, appearance, level of detail).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kot.h"
#include "kvf.h"

using Point3 = std::array<float, 3>;

struct SeenTriangle {
  std::array<Point3, 3> corners;
  std::array<Point3, 3> normals; // zero without normals
  const kappAppearance *appearance;
  float nearValue, farValue;
};

struct SeenMesh {
  std::vector<SeenTriangle> triangles;
  std::vector<std::vector<Point3>> lines; // each line's two ends
  std::vector<Point3> points;
};

inline Point3 positionOf(const kotVertex *v) {
  return {v->coord->position[0], v->coord->position[1], v->coord->position[2]};
}

// Corners turned so that the smallest comes first (the turn kept).
inline SeenTriangle canonical(SeenTriangle t) {
  int first = 0;
  for (int i = 1; i < 3; ++i)
    if (t.corners[i] < t.corners[first]) first = i;
  std::rotate(t.corners.begin(), t.corners.begin() + first, t.corners.end());
  std::rotate(t.normals.begin(), t.normals.begin() + first, t.normals.end());
  return t;
}

// Every triangle, line and point of the group's full-detail and other levels,
// triangles in canonical turn, sorted by their corners.
inline SeenMesh seen(const kotGroup *group) {
  SeenMesh out;
  for (kotLodGroup *g = group ? group->lodGroups : nullptr; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next) {
        for (kotTriangle *t = o->triangles; t; t = t->next) {
          SeenTriangle s = {};
          for (int i = 0; i < 3; ++i) {
            s.corners[i] = positionOf(t->vertices[i]);
            if (t->vertices[i]->format & KOT_FORMAT_NORMAL)
              std::memcpy(s.normals[i].data(), t->vertices[i]->values, sizeof(Point3));
          }
          s.appearance = o->appearance;
          s.nearValue = lod->nearValue;
          s.farValue = lod->farValue;
          out.triangles.push_back(canonical(s));
        }
        for (kotLine *l = o->lines; l; l = l->next)
          out.lines.push_back({positionOf(l->vertices[0]), positionOf(l->vertices[1])});
        for (kotPoint *p = o->points; p; p = p->next) out.points.push_back(positionOf(p->vertex));
      }
  std::sort(out.triangles.begin(), out.triangles.end(),
            [](const SeenTriangle &a, const SeenTriangle &b) { return a.corners < b.corners; });
  std::sort(out.lines.begin(), out.lines.end());
  std::sort(out.points.begin(), out.points.end());
  return out;
}

inline double triangleArea(const std::array<Point3, 3> &c) {
  double u[3], v[3];
  for (int i = 0; i < 3; ++i) u[i] = c[1][i] - c[0][i], v[i] = c[2][i] - c[0][i];
  double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2],
         z = u[0] * v[1] - u[1] * v[0];
  return 0.5 * std::sqrt(x * x + y * y + z * z);
}

inline double meshArea(const SeenMesh &m) {
  double a = 0;
  for (const SeenTriangle &t : m.triangles) a += triangleArea(t.corners);
  return a;
}

// Little-endian bytes of values.
inline std::string le(uint32_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
inline std::string f32(std::initializer_list<float> values) {
  std::string out;
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    out += le(bits, 4);
  }
  return out;
}
