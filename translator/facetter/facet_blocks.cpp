// Facet blocks: growth by exactly what is appended, the move of facets from
// a working block into an output block, and faceted solids copied in as
// triangles; with the small helpers every part of the facetter shares.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "facetter_internal.h"
#include "rk_shell.h"

int ogl_trace_switch = 0;

const char *ogl_system_label(void) {
  const size_t n = std::strlen(system_label);
  return n == 0 || n > 20 ? "orig id" : system_label;
}

int ogl_system_id(const gco_block *block, int id) {
  return block && id >= 0 && id < block->count ? block->slots[id].status : -1;
}

int ogl_whole_count(double x) {
  if (!(x >= 0.0 && x <= OGL_MAX_COUNT)) return -1;
  return static_cast<int>(std::ceil(x));
}

bool ogl_all_finite(const double *values, long count) {
  for (long i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

gco_face *ogl_face_body(gco_block *block, int face) {
  return gco_live_body<gco_face>(block, face, GCO_FACE);
}

gco_face *ogl_face_any(gco_block *block, int face) {
  if (!block || face < 0 || face >= block->count) return nullptr;
  const gco_data &s = block->slots[face];
  return s.header && s.header->type == GCO_FACE ? static_cast<gco_face *>(s.body) : nullptr;
}

int ogl_entity_type(const gco_block *block, int id) {
  if (!block || id < 0 || id >= block->count) return -1;
  const gco_data &s = block->slots[id];
  return s.status >= 0 && s.header ? s.header->type : -1;
}

void init_ogl_fsurf(ogl_fsurf *block) {
  block->npoints = block->nfacets = 0;
  block->max_points = block->max_facets = 0;
  block->grow_step = 0;
  block->points = block->params = nullptr;
  block->facets = nullptr;
  for (int c = 0; c < 3; ++c) block->box[c] = block->box[3 + c] = 0.0;
}

namespace {

// realloc that keeps the old array when it fails (the block then loses it,
// as the caller may only release it afterwards).
void *resize(void *array, size_t bytes) {
  void *grown = std::realloc(array, bytes);
  if (!grown) std::free(array);
  return grown;
}

} // namespace

int grow_ogl_fsurf(ogl_fsurf *block, int extra_points, int extra_facets) {
  const long points = static_cast<long>(block->max_points) + extra_points;
  const long facets = static_cast<long>(block->max_facets) + extra_facets;
  bool lost = points > INT_MAX || facets > INT_MAX;
  if (!lost) {
    block->max_points = static_cast<int>(points);
    block->max_facets = static_cast<int>(facets);
    if (extra_points > 0) {
      block->points = static_cast<double *>(resize(block->points, 3 * sizeof(double) * points));
      block->params = static_cast<double *>(resize(block->params, 2 * sizeof(double) * points));
    }
    if (extra_facets > 0)
      block->facets = static_cast<ogl_facet *>(resize(block->facets, sizeof(ogl_facet) * facets));
  }
  if (lost || !block->points || !block->params || !block->facets) {
    log_error("Memory allocation error - cannot allocate additional memory");
    log_error(" for ogl facetted surface points update\n");
    return -1;
  }
  return 0;
}

namespace {

// Grows the target so that the counts fit: by the whole count to be added
// when it does not fit, else not at all.
int make_room(ogl_fsurf *target, int points, int facets) {
  const int extra_points =
      static_cast<long>(target->npoints) + points > target->max_points ? points : 0;
  const int extra_facets =
      static_cast<long>(target->nfacets) + facets > target->max_facets ? facets : 0;
  if (extra_points > 0 || extra_facets > 0)
    return grow_ogl_fsurf(target, extra_points, extra_facets);
  return 0;
}

} // namespace

int append_ogl_facets(ogl_fsurf *source, ogl_fsurf *target) {
  if (source->nfacets <= 0) return 0;
  if (make_room(target, source->npoints, source->nfacets) != 0) return -1;
  const int offset = target->npoints;
  std::memcpy(target->points + 3L * offset, source->points, 3 * sizeof(double) * source->npoints);
  std::memcpy(target->params + 2L * offset, source->params, 2 * sizeof(double) * source->npoints);
  target->npoints += source->npoints;
  for (int i = 0; i < source->nfacets; ++i) {
    ogl_facet &from = source->facets[i];
    ogl_facet &to = target->facets[target->nfacets + i];
    to = from;
    from.loops = nullptr;
    from.vnormals = nullptr;
    // Each loop's count stays; the point indices after it move on.
    int *loop = to.loops;
    for (int l = 0; loop && l < to.nloops; ++l) {
      for (int k = 1; k <= loop[0]; ++k) loop[k] += offset;
      loop += loop[0] + 1;
    }
  }
  target->nfacets += source->nfacets;
  return 0;
}

int set_ogl_fsurf_face(ogl_fsurf *block, int face) {
  for (int i = 0; i < block->nfacets; ++i) block->facets[i].face = face;
  return 0;
}

void free_ogl_fsurf(ogl_fsurf *block) {
  for (int i = 0; block->facets && i < block->nfacets; ++i) {
    std::free(block->facets[i].loops);
    std::free(block->facets[i].vnormals);
  }
  std::free(block->facets);
  std::free(block->points);
  std::free(block->params);
  block->facets = nullptr;
  block->points = block->params = nullptr;
}

namespace {

// After the split into triangles every polygon is empty or one triangle of
// the solid's vertices; a solid read from a file is not trusted to be.
bool fsol_triangles_valid(const gco_fsol *solid) {
  for (int i = 0; i < solid->npolys; ++i) {
    const gco_fsol_poly &p = solid->polys[i];
    if (!p.loops || p.nloops == 0) continue;
    if (std::abs(p.nloops) != 1 || p.loops[0] != 3) return false;
    for (int k = 1; k <= 3; ++k)
      if (p.loops[k] < 0 || p.loops[k] >= solid->nverts) return false;
  }
  return true;
}

} // namespace

int facet_ogl_fsol(gco_fsol *solid, ogl_fsurf *block) {
  if (!solid || solid->nverts < 0 || solid->npolys < 0) return -1;
  if (solid->npolys > 0 && !solid->polys) return -1;
  if (triangulate_fsol_polygons(solid) != 0) return -1;
  if (!fsol_triangles_valid(solid) || (solid->nverts > 0 && !solid->verts)) {
    log_error("Error - faceted solid polygons are not triangles of its vertices\n");
    return -1;
  }
  if (make_room(block, solid->nverts, solid->npolys) != 0) return -1;
  const int offset = block->npoints;
  std::memcpy(block->points + 3L * offset, solid->verts, 3 * sizeof(double) * solid->nverts);
  std::memset(block->params + 2L * offset, 0, 2 * sizeof(double) * solid->nverts);
  block->npoints += solid->nverts;
  for (int i = 0; i < solid->npolys; ++i) {
    const gco_fsol_poly &p = solid->polys[i];
    if (!p.loops || p.nloops == 0) continue;
    ogl_facet &f = block->facets[block->nfacets];
    f = ogl_facet{};
    f.loops = static_cast<int *>(std::malloc(4 * sizeof(int)));
    if (!f.loops) return -1;
    f.loops[0] = 3;
    for (int k = 1; k <= 3; ++k) f.loops[k] = p.loops[k] + offset;
    f.nloops = 1;
    for (int c = 0; c < 3; ++c) f.normal[c] = p.normal[c];
    ++block->nfacets;
  }
  return 0;
}
