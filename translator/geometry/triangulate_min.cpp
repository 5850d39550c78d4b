// Least form of the planar polygon triangulation of faceted solids: the
// kernel's own ear clipping and the bridging of holes into the outer loop are
// not built. A solid whose polygons are all single-loop triangles needs no
// work; polygons of one loop are split by the kit's triangulation; a polygon
// with holes leaves the solid as it was, with a message naming what is
// missing and a write error counted, as the triangulation does when it cannot
// split a polygon.
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "geometry_internal.h"
#include "kot.h"
#include "rk_shell.h"

namespace {

bool triangle_or_empty(const gco_fsol_poly &poly) {
  if (poly.nloops == 0 || !poly.loops) return true;
  return (poly.nloops == 1 || poly.nloops == -1) && poly.loops[0] == 3;
}

struct triangle_out {
  int ids[3];
  const gco_fsol_poly *from;
};

// A scratch mesh group for one polygon: one object to receive the triangles.
struct scratch_mesh {
  kotGroup *group = kotGroupCreate();
  kotObject *object = nullptr;
  scratch_mesh() {
    kotLodGroup *lods = kotLodGroupCreate();
    kotGroupAddLodGroup(group, lods);
    object = kotLodGetObject(kotLodGroupGetLod(lods, 0, -1, nullptr), nullptr, 0);
  }
  ~scratch_mesh() { kotGroupDelete(group); }
  scratch_mesh(const scratch_mesh &) = delete;
  scratch_mesh &operator=(const scratch_mesh &) = delete;
};

// The triangles of a single-loop polygon, by vertex id: 0, or -1 when the
// loop has fewer than three vertices, a vertex id is out of range or the loop
// cannot be split.
int split_loop(const gco_fsol &fsol, const gco_fsol_poly &poly, std::vector<triangle_out> &out) {
  const int n = poly.loops[0];
  if (n < 3) return -1;
  scratch_mesh mesh;
  std::vector<kotVertex *> vertices;
  std::map<const kotVertex *, int> id_of;
  for (int k = 1; k <= n; ++k) {
    const int id = poly.loops[k];
    if (id < 0 || id >= fsol.nverts) return -1;
    const double *p = fsol.verts + 3 * id;
    const float at[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]),
                         static_cast<float>(p[2])};
    kotVertex *v = kotGroupAddVertex(mesh.group, 0, at, nullptr, nullptr, nullptr);
    if (!v) return -1;
    id_of.emplace(v, id); // a position met twice keeps its first id
    vertices.push_back(v);
  }
  kotTriangle *made = nullptr;
  if (kotGroupTriangulatePolygon(mesh.group, 0, mesh.object, n, vertices.data(), nullptr,
                                 poly.normal, &made) != 0)
    return -1;
  for (kotTriangle *t = made; t; t = t->ordered)
    out.push_back({{id_of[t->vertices[0]], id_of[t->vertices[1]], id_of[t->vertices[2]]}, &poly});
  return 0;
}

void install(gco_fsol *fsol, const std::vector<triangle_out> &triangles) {
  auto *polys = static_cast<gco_fsol_poly *>(calloc(triangles.size() + 1, sizeof(gco_fsol_poly)));
  for (size_t i = 0; i < triangles.size(); ++i) {
    gco_fsol_poly &p = polys[i];
    for (int c = 0; c < 3; ++c) p.normal[c] = triangles[i].from->normal[c];
    p.colour = triangles[i].from->colour;
    p.nloops = 1;
    p.loops = static_cast<int *>(malloc(4 * sizeof(int)));
    p.loops[0] = 3;
    for (int c = 0; c < 3; ++c) p.loops[c + 1] = triangles[i].ids[c];
  }
  for (int i = 0; i < fsol->npolys; ++i) free(fsol->polys[i].loops);
  free(fsol->polys);
  fsol->polys = polys;
  fsol->npolys = static_cast<int>(triangles.size());
}

} // namespace

int triangulate_fsol_polygons(gco_fsol *fsol) {
  if (!fsol || fsol->npolys <= 0 || !fsol->polys) return 0;
  bool all_triangles = true;
  for (int i = 0; i < fsol->npolys && all_triangles; ++i)
    all_triangles = triangle_or_empty(fsol->polys[i]);
  if (all_triangles) return 0;
  std::vector<triangle_out> triangles;
  bool failed = false;
  for (int i = 0; i < fsol->npolys; ++i) {
    const gco_fsol_poly &poly = fsol->polys[i];
    if (poly.nloops == 0 || !poly.loops) continue;
    if (std::abs(poly.nloops) > 1) {
      log_error("Error in triangulation - bridging the holes of a polygon is not built "
                "(polygon %d)\n",
                i);
      failed = true;
    } else if (split_loop(*fsol, poly, triangles) != 0) {
      log_error("Error in triangulation - cannot find valid cut\n");
      failed = true;
    }
  }
  if (failed) {
    write_error_state = 1;
    return -1;
  }
  install(fsol, triangles);
  return 0;
}
