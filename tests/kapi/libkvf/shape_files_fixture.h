// Shared fixture of the tests of the other shape files (OL v4, scene
// geometry, appearance, triangle and drawing files): the OL test's part with
// builders of faces that carry meshes, and the independent Python readers of
// tests/kapi/libkvf/shape_files_reader.py run on what was written.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ol_fixture.h"

class ShapeFilesTest : public OlTest {
 protected:
  // A face on the surface whose mesh is the triangle list given by corner
  // triples of the points (a square of side 1 by default).
  kglFace *meshFace(kglSurface *surface, const std::vector<std::array<float, 3>> &points,
                    const std::vector<std::array<int, 3>> &triangles) {
    kglFace *face = kvfAssemblyCreateFace(file, node, surface, nullptr);
    fill(kvfAssemblyGetFaceMesh(file, node, face), points, triangles);
    return face;
  }

  // Triangles by corner triples of the points added to a mesh object.
  void fill(kotObject *object, const std::vector<std::array<float, 3>> &points,
            const std::vector<std::array<int, 3>> &triangles) {
    std::vector<kotVertex *> v;
    for (const auto &p : points) v.push_back(vertex(p[0], p[1], p[2]));
    for (const auto &t : triangles)
      EXPECT_NE(kotObjectAddTriangle(node->shape->meshGroup, object, v[t[0]], v[t[1]], v[t[2]]),
                nullptr);
  }

  kglFace *square(kglSurface *surface = nullptr, float z = 0) {
    return meshFace(surface, {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}}, {{0, 1, 2}, {0, 2, 3}});
  }

  static kglSurface *plane(double z = 0) {
    double o[3] = {0, 0, z}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, n[3] = {0, 0, 1};
    return kglSurfaceCreatePlane(o, x, y, n);
  }

  // A colour appearance of the file made current for what is added next.
  kappAppearance *colour(float r, float g, float b) {
    float c[3] = {r, g, b};
    kappAppearance *a = kappFileGetColourAppearance(file->appearances, c);
    file->currentAppearance = a;
    return a;
  }

  // Runs the independent reader on files: its output, or why not.
  static std::string readShapeFiles(const std::vector<std::string> &paths) {
    std::vector<std::string> words = {
        "/usr/bin/python3",
        std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/shape_files_reader.py"};
    words.insert(words.end(), paths.begin(), paths.end());
    kfutest::RunResult r = kfutest::run(words);
    return r.status == 0 ? r.output : "<read failed> " + r.output;
  }
};
