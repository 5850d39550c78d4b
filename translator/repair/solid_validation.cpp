// Services of the solid face validation pass: the lowest id a solid's
// entities use (where split faces look for free slots), the room a solid's
// seam splits may take, and the surface-check points of a face given to the
// pieces it is split into.
#include <algorithm>
#include <cmath>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

const gco_bsolid *solid_body(const gco_block *block, int solid) {
  const int type = live_entity_type(block, solid);
  if (type != 26 && type != 27) return nullptr;
  return static_cast<const gco_bsolid *>(block->slots[solid].body);
}

int face_total(const gco_bsolid *s) {
  int n = 0;
  for (int k = 0; k < s->nshells; ++k) n += s->nfaces[k];
  return n;
}

void lower_to(int id, int *lowest) {
  if (id > 0 && id < *lowest) *lowest = id;
}

} // namespace

int find_lowest_solid_entity_id(const gco_block *block, int solid) {
  const gco_bsolid *s = solid_body(block, solid);
  if (!s) return -1;
  int lowest = solid;
  for (int k = 0; k < face_total(s); ++k) {
    const int face = s->faces[k];
    lower_to(face, &lowest);
    const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
    if (!f) continue;
    lower_to(f->surfid, &lowest);
    int entries = 0;
    for (int d = 0; d < f->ndom; ++d) entries += f->nedges[d];
    for (int e = 0; e < entries; ++e) {
      const int id = f->edgeptr[e];
      if (id < 0) {
        lower_to(-id, &lowest);
        continue;
      }
      lower_to(id, &lowest);
      const gco_edge *edge = gco_live_body<gco_edge>(block, id, GCO_EDGE);
      if (!edge) continue;
      lower_to(edge->curve, &lowest);
      lower_to(edge->vertices[0], &lowest);
      lower_to(edge->vertices[1], &lowest);
    }
  }
  return lowest;
}

int estimate_closed_face_splits(gco_block *block, int solid, int *extra_faces, int *extra_slots) {
  *extra_faces = *extra_slots = 0;
  const gco_bsolid *s = solid_body(block, solid);
  if (!s) return -1;
  for (int k = 0; k < face_total(s); ++k) {
    const gco_face *f = gco_live_body<gco_face>(block, s->faces[k], GCO_FACE);
    if (!f) continue;
    int c = 0, entries = 0;
    for (int d = 0; d < f->ndom; ++d) {
      if (f->nedges[d] == 1) ++c;
      entries += f->nedges[d];
    }
    int uc = 0, vc = 0, b = 0;
    gco_param_box box{};
    if (check_surface_closed(block->slots, f->surfid, &uc, &vc, &box) == 0 && (uc || vc)) {
      const double pu = uc ? std::max(0.01, box.umax - box.umin) : box.umax - box.umin + 1000;
      const double pv = vc ? std::max(0.01, box.vmax - box.vmin) : box.vmax - box.vmin + 1000;
      const double cu = (box.umin + box.umax) / 2, cv = (box.vmin + box.vmax) / 2;
      double span[4] = {cu, cv, cu, cv};
      for (int e = 0; e < entries; ++e) {
        if (f->edgeptr[e] <= 0 || !f->edgecurve[e]) continue;
        double q[4];
        get_pcurve_uv_box(f->edgecurve[e], q);
        span[0] = std::min(span[0], q[0]), span[1] = std::min(span[1], q[1]);
        span[2] = std::max(span[2], q[2]), span[3] = std::max(span[3], q[3]);
        c = static_cast<int>(c + 2 * (q[3] - q[1]) / pv + 2 * (q[2] - q[0]) / pu);
      }
      const double w = span[2] - span[0], h = span[3] - span[1];
      if (w > pu / 2) b = static_cast<int>(2 * w / pu);
      if (h > pv / 2) b = static_cast<int>(2 * h / pv + b);
    }
    *extra_faces += b;
    *extra_slots += 2 * b + 4 * c;
  }
  return 0;
}

void add_facet_point_attribute(gco_data *slots, int face, const double point[3],
                               const double uv[2]) {
  attribute_list *one = create_attributes(1900, 1, 241103, ATTR_KNOWN, "FACET_POINT", 'd', 5,
                                          point[0], point[1], point[2], uv[0], uv[1]);
  if (!one) return;
  if (slots[face].attributes)
    modify_attributes(&slots[face].attributes, 'c', &one);
  else
    modify_attributes(&slots[face].attributes, '=', &one);
  free_attributes(&one);
}

int apportion_facet_points(gco_data *slots, int face, std::vector<facet_point> &pending,
                           const double *polygon, int npoints) {
  for (size_t k = 0; k < pending.size();) {
    const facet_point &p = pending[k];
    const int where = point_in_uv_polygon(npoints, polygon, p.uv);
    if (where >= 0) add_facet_point_attribute(slots, face, p.xyz, p.uv);
    if (where == 0)
      pending.erase(pending.begin() + static_cast<long>(k));
    else
      ++k;
  }
  return 0;
}
