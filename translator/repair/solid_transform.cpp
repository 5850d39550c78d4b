// Transform of faces, boundary-representation solids and faceted solids. A
// solid owns its surfaces, edge curves and vertices as entities of their own,
// so each is moved once however many faces share it. A mirror turns surfaces
// inside out: faces are re-oriented, uv curves repaired or rebuilt, and the
// polygons of faceted solids reversed.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

int surface_type(const gco_block *block, int surface) {
  if (surface < 0 || surface >= block->count || !block->slots[surface].header) return -1;
  return block->slots[surface].header->type;
}

// These are the types reverse_surface_direction leaves as they are. A mirror therefore reverses
// only the uv curves on them, and transform_brep fits those curves anew at its end.
bool is_analytic(int type) {
  return type == GCO_CYLINDER || type == GCO_CONE || type == GCO_SPHERE || type == GCO_TORUS;
}

// f(face id) for every face id the solid lists.
template <typename F>
void each_solid_face(const gco_bsolid *solid, F f) {
  // The face list is flat, shell after shell, so the position runs on across shells: with nfaces
  // {2, 3} the second shell reads places 2 to 4.
  int at = 0;
  for (int sh = 0; solid->nfaces && sh < solid->nshells; ++sh)
    for (int k = 0; solid->faces && k < solid->nfaces[sh]; ++k) f(solid->faces[at++]);
}

// Reverses the entries of each loop (ids, directions and curves together).
void reverse_loop_order(gco_face *face) {
  // The loops lie end to end in the entry arrays, and first is where the current one begins. A
  // loop of 3 at first = 4 swaps places 4 and 6 and keeps 5.
  int first = 0;
  for (int d = 0; d < face->ndom; ++d) {
    for (int i = first, j = first + face->nedges[d] - 1; i < j; ++i, --j) {
      std::swap(face->edgeptr[i], face->edgeptr[j]);
      std::swap(face->direction[i], face->direction[j]);
      std::swap(face->edgecurve[i], face->edgecurve[j]);
    }
    first += face->nedges[d];
  }
}

// Negates the face's direction and every entry's, reversing the uv curves of
// the entries that pass the filter, and reverses every loop.
template <typename F>
void turn_face_over(gco_face *face, F reverse_curve_of) {
  // Walking a loop backwards takes two changes, the sign of its entries and their order. With one
  // of them alone, neighbouring edges would no longer meet end to end.
  face->dirn = -face->dirn;
  const int n = gco_face_entry_count(face);
  for (int i = 0; i < n; ++i) {
    face->direction[i] = -face->direction[i];
    if (face->edgecurve && face->edgecurve[i] && reverse_curve_of(face->edgeptr[i]))
      reverse_pcurve(&face->edgecurve[i]);
  }
  reverse_loop_order(face);
}

} // namespace

void reverse_face(gco_face **face) {
  if (!face || !*face) return;
  turn_face_over(*face, [](int) { return true; });
}

namespace {

template <typename F>
void each_uv_curve(gco_face *face, F f) {
  const int n = gco_face_entry_count(face);
  for (int i = 0; face->edgecurve && i < n; ++i)
    if (face->edgecurve[i]) f(face->edgeptr[i], face->edgecurve[i]);
}

// A unit factor of 25.4 gives about 3.9e-6. A factor of 1e-4 or less, zero included, falls back to
// 1e-4, which rules out a division by zero.
double rebuild_tolerance() { return model_unit_factor > 1e-4 ? 1e-4 / model_unit_factor : 1e-4; }

void reverse_generator_curve(gco_generator *g) {
  if (!g || !g->curve) return;
  if (g->kind == GCO_CONIC) reverse_conic(static_cast<gco_conic *>(g->curve));
  if (g->kind == GCO_STRING) reverse_string_points(static_cast<gco_string *>(g->curve));
  if (g->kind == GCO_PCURVE) reverse_pcurve(reinterpret_cast<gco_pcurve **>(&g->curve));
}

void reverse_psurface_u(gco_psurface *ps) {
  // The knots are reflected about their last value, read before the swap moves it to the front: 0
  // 0 1 4 4 becomes 4 4 1 0 0 and then 0 0 3 4 4, ascending again.
  if (ps->kind == 'n' && ps->uknots) {
    const int last = ps->degree_u + ps->ncols - 2;
    const double a = ps->uknots[last];
    for (int j = 0, k = last; j < k; ++j, --k) std::swap(ps->uknots[j], ps->uknots[k]);
    for (int j = 0; j <= last; ++j) ps->uknots[j] = a - ps->uknots[j];
  }
  // A control point takes four doubles. Column i trades places with column ncols - 1 - i within
  // its row, so v keeps its direction.
  for (int r = 0; ps->rows && r < ps->nrows; ++r)
    for (int i = 0, j = ps->ncols - 1; i < j; ++i, --j)
      for (int c = 0; c < 4; ++c) std::swap(ps->rows[r][4 * i + c], ps->rows[r][4 * j + c]);
  free_psurface_eval_data(&ps->isocurves);
}

// The n/p split of a faceted solid's point list by its facet-attribute kind.
int fsol_positions(int facet_kind, int n) {
  // Positions come first in the list: 12 points hold 12, 6 or 4 of them for kinds 0, 1 and 2.
  return facet_kind == 1 ? n / 2 : facet_kind == 2 ? n / 3 : n;
}

// A loop is stored as its length followed by that many indices, so 3 7 8 9 becomes 3 9 8 7 and the
// next loop starts n + 1 places on. The sign of nloops is ignored.
void reverse_polygon_indices(int *loops, int nloops) {
  if (!loops) return;
  int at = 0;
  for (int l = 0; l < std::abs(nloops); ++l) {
    const int n = loops[at];
    for (int i = at + 1, j = at + n; i < j; ++i, --j) std::swap(loops[i], loops[j]);
    at += n + 1;
  }
}

bool scale_fsol_requested() { return std::getenv("RK_SCALE_FSOL") != nullptr; }

} // namespace

// Negating the second and third axes gives the frame half a turn about the first, so its
// handedness stays. A point at angle t now lies at -t, and a range of 0.5 to 2 becomes -2 to -0.5,
// with start still below end.
int reverse_conic(gco_conic *conic) {
  if (!conic) return -1;
  for (int i = 0; i < 3; ++i) {
    conic->orient[i][1] = -conic->orient[i][1];
    conic->orient[i][2] = -conic->orient[i][2];
  }
  conic->vertex[1] = -conic->vertex[1];
  conic->vertex[2] = -conic->vertex[2];
  conic->theta = -conic->theta;
  const double start = conic->start_angle;
  conic->start_angle = -conic->end_angle;
  conic->end_angle = -start;
  return 0;
}

// Only the first segment is reversed. A string without segments is an error, while a segment
// without points is left alone and counts as success.
int reverse_string_points(gco_string *string) {
  if (!string || string->nsegs < 1 || !string->segments) return -1;
  gco_segment &seg = string->segments[0];
  for (int i = 0, j = seg.npoints - 1; seg.points && i < j; ++i, --j)
    for (int c = 0; c < 3; ++c) std::swap(seg.points[3 * i + c], seg.points[3 * j + c]);
  return 0;
}

// The change is made in place on a surface that several faces may share, so it must happen once
// per surface. Types without a case are left alone and still give 0.
int reverse_surface_direction(gco_data *surface) {
  if (!surface || !surface->header || !surface->body) return -1;
  switch (surface->header->type) {
    case GCO_PSURFACE:
      reverse_psurface_u(static_cast<gco_psurface *>(surface->body));
      break;
    case GCO_TCYLINDER: {
      auto *tc = static_cast<gco_tcylinder *>(surface->body);
      reverse_generator_curve(tc->generator);
      free_tcylinder_eval_data(&tc->samples_cache);
      break;
    }
    case GCO_SREVOLUTION: {
      auto *sr = static_cast<gco_srevolution *>(surface->body);
      reverse_generator_curve(sr->generator);
      reverse_string_points(sr->axis);
      free_srevolution_eval_data(&sr->circles);
      break;
    }
    case GCO_PLANE: {
      auto *p = static_cast<gco_plane *>(surface->body);
      // Negating all four coefficients keeps the same points on the plane but flips its normal.
      // The v axis flips too while u stays, which is why remap_mirrored_face negates v on planes.
      p->a = -p->a;
      p->b = -p->b;
      p->c = -p->c;
      p->d = -p->d;
      for (double &v : p->vvec) v = -v;
      break;
    }
    default:
      break;
  }
  return 0;
}

namespace {

// Turns the face over on its surface, already reversed from the box before
// to the box after, and maps its uv curves onto the reversed surface.
int remap_mirrored_face(gco_face *face, int type, const gco_param_box &before,
                        const gco_param_box &after) {
  turn_face_over(face, [](int entry) { return entry > 0; });
  if (type == GCO_PLANE) {
    each_uv_curve(face, [](int, gco_pcurve *c) {
      // A uv point is the curve's origin plus an offset, so v changes sign in both.
      c->origin[1] = -c->origin[1];
      for (int k = 0; c->points && k < c->npoints; ++k)
        c->points[4 * k + 1] = -c->points[4 * k + 1];
      free_pcurve_eval_data(&c->spans);
    });
    return 0;
  }
  // The width is taken backwards, so h is negative and before.umin lands on after.umax. With both
  // boxes 0 to 4, h is -1 and u = 1 goes to 3. An empty u range cannot be mapped.
  const double width = after.umin - after.umax;
  if (width == 0.0) return -1;
  const double h = (before.umax - before.umin) / width;
  each_uv_curve(face, [&](int entry, gco_pcurve *c) {
    if (entry <= 0) return;
    // With those boxes, an origin of 1 gives m = 3 and an offset of 0.5 gives 1.5 * -1 + 4 - 3 =
    // -0.5: the point at 1.5 moves to 2.5. The old origin is needed throughout the loop, so it is
    // replaced afterwards.
    const double m = (c->origin[0] - before.umin) * h + after.umax;
    for (int k = 0; c->points && k < c->npoints; ++k) {
      double &u = c->points[4 * k];
      u = (c->origin[0] + u - before.umin) * h + after.umax - m;
    }
    c->origin[0] = m;
    free_pcurve_eval_data(&c->spans);
  });
  return 0;
}

// A surface of revolution a solid's mirror has reversed, with its boxes.
struct reversed_surface {
  int id;
  gco_param_box before, after;
};

} // namespace

int mirror_face_parameters(gco_block *block, int face_id) {
  gco_face *face = gco_live_body<gco_face>(block, face_id, GCO_FACE);
  if (!face) return -1;
  const int surface = face->surfid;
  const int type = surface_type(block, surface);
  if (type < 0) return -1;
  gco_param_box before, after;
  // The box is read on both sides of the reversal, because the uv curves are mapped from the old u
  // range to the new one.
  get_surface_param_box(block->slots, surface, &before);
  reverse_surface_direction(&block->slots[surface]);
  get_surface_param_box(block->slots, surface, &after);
  return remap_mirrored_face(face, type, before, after);
}

int scale_face_uv_curves(gco_face *face, double u_factor, double v_factor) {
  if (!face) return -1;
  each_uv_curve(face, [=](int, gco_pcurve *c) {
    c->origin[0] *= u_factor;
    c->origin[1] *= v_factor;
    for (int k = 0; c->points && k < c->npoints; ++k) {
      c->points[4 * k] *= u_factor;
      c->points[4 * k + 1] *= v_factor;
    }
    free_pcurve_eval_data(&c->spans);
  });
  return 0;
}

int transform_face(gco_block *block, int id, const double *, const double *, double s, double det) {
  gco_face *face = gco_live_body<gco_face>(block, id, GCO_FACE);
  if (!face) return 0;
  const int type = surface_type(block, face->surfid);
  if (det < 0) {
    // On analytic surfaces and surfaces of revolution turn_face_over undoes this sign change, so
    // dirn ends as it was while the loops are reversed. On other surfaces dirn alone changes.
    face->dirn = -face->dirn;
    if (is_analytic(type)) reverse_face(&face);
    if (type == GCO_SREVOLUTION) mirror_face_parameters(block, id);
  }
  if (std::fabs(s - 1.0) > 1e-6) {
    // Only where a parameter is a length does it follow the scale.
    if (type == GCO_PLANE) scale_face_uv_curves(face, s, s);
    // Here u is a length and v an angle: with s = 2, (3, 1.5) becomes (6, 1.5).
    if (type == GCO_CYLINDER || type == GCO_CONE) scale_face_uv_curves(face, s, 1.0);
  }
  return 0;
}

// There is no bound check: the caller must provide room for as many ids as it may add.
int add_unique_id(int *ids, int *count, int id) {
  for (int i = 0; i < *count; ++i)
    if (ids[i] == id) return 0;
  ids[(*count)++] = id;
  return 0;
}

int collect_brep_entities(gco_block *block, int brep, int *ids, int *count) {
  const gco_bsolid *solid = static_cast<const gco_bsolid *>(block->slots[brep].body);
  if (!solid) return -1;
  each_solid_face(solid, [&](int face_id) {
    const gco_face *face = gco_live_body<gco_face>(block, face_id, GCO_FACE);
    if (!face) return;
    add_unique_id(ids, count, face->surfid);
    const int n = gco_face_entry_count(face);
    for (int i = 0; i < n; ++i) {
      const int entry = face->edgeptr[i];
      // A negative entry names a vertex directly, so there is no edge behind it to look up.
      if (entry < 0) add_unique_id(ids, count, -entry);
      const gco_edge *edge = entry > 0 ? gco_live_body<gco_edge>(block, entry, GCO_EDGE) : nullptr;
      if (!edge) continue;
      add_unique_id(ids, count, edge->curve);
      add_unique_id(ids, count, edge->vertices[0]);
      add_unique_id(ids, count, edge->vertices[1]);
    }
  });
  return 0;
}

int transform_brep(gco_block *block, int id, const double *M, const double *R, double s,
                   double det) {
  if (!block || id < 0 || id >= block->count || !block->slots[id].header) return -1;
  const int type = block->slots[id].header->type;
  const gco_bsolid *solid = static_cast<const gco_bsolid *>(block->slots[id].body);
  if ((type != GCO_BREP && type != GCO_OPEN_BREP) || !solid) return -1;
  // A face needs at most one place for itself, one for its surface and three per entry (curve and
  // two vertices), as if nothing were shared. A box reserves 6 * (2 + 3 * 4) = 84 places and fills
  // 32.
  long size = 0;
  each_solid_face(solid, [&](int face_id) {
    const gco_face *face = gco_live_body<gco_face>(block, face_id, GCO_FACE);
    size += 2 + (face ? 3L * gco_face_entry_count(face) : 0);
  });
  if (size <= 0) return -1;
  std::vector<int> ids(static_cast<size_t>(size));
  int count = 0;
  collect_brep_entities(block, id, ids.data(), &count);
  // Faces go last, so a surface has been moved before a face on it reverses it.
  each_solid_face(solid, [&](int face_id) { ids[count++] = face_id; });
  int result = 0;
  // Faces sharing a surface of revolution: the mirror reverses the surface
  // with the first of them; the others only follow it.
  std::vector<reversed_surface> reversed;
  for (int i = 0; i < count; ++i) {
    gco_face *face = det < 0 ? gco_live_body<gco_face>(block, ids[i], GCO_FACE) : nullptr;
    if (!face || surface_type(block, face->surfid) != GCO_SREVOLUTION) {
      result += transform_entity(block, ids[i], M, R, s, det);
      continue;
    }
    const reversed_surface *done = nullptr;
    for (const reversed_surface &r : reversed)
      if (r.id == face->surfid) done = &r;
    if (done) {
      // This is the sign change transform_face makes for a mirror, and the remap cancels it again.
      // The branch goes around transform_entity, so the surface-check points are moved here too.
      face->dirn = -face->dirn;
      result += remap_mirrored_face(face, GCO_SREVOLUTION, done->before, done->after);
      if (general_options.surface_check) transform_facet_point_attributes(block->slots, ids[i], M);
      continue;
    }
    reversed_surface r{face->surfid, {}, {}};
    // This must be read before transform_entity, which reverses the surface along with its first
    // face.
    get_surface_param_box(block->slots, r.id, &r.before);
    result += transform_entity(block, ids[i], M, R, s, det);
    get_surface_param_box(block->slots, r.id, &r.after);
    reversed.push_back(r);
  }
  if (det >= 0) return result;
  // The uv curves on analytic surfaces were only reversed: fit them anew.
  const double tolerance = rebuild_tolerance();
  // The fit waits until the loop is done, when surfaces and edge curves are both in their final
  // place.
  each_solid_face(solid, [&](int face_id) {
    const gco_face *face = gco_live_body<gco_face>(block, face_id, GCO_FACE);
    if (face && is_analytic(surface_type(block, face->surfid)))
      result += make_face_curvelist_tol(block, face_id, tolerance, 1);
  });
  return result;
}

// ---- faceted solids --------------------------------------------------------------------------

int transform_fsol(int facet_kind, const double *M, gco_fsol *fsol) {
  if (!fsol) return -1;
  // The length of the first column stands for the scale, taken as equal along the three axes.
  // Dividing it out leaves a rotation, with the mirror still in it because s is positive. A zero s
  // is not divided by.
  const double *L = M;
  const double s = std::sqrt(L[0] * L[0] + L[3] * L[3] + L[6] * L[6]);
  double rotation[9];
  for (int i = 0; i < 9; ++i) rotation[i] = s > 0 ? L[i] / s : L[i];
  const int n = fsol->verts ? fsol->nverts : 0;
  const int p = fsol_positions(facet_kind, n);
  for (int i = 0; i < 3 * p; ++i) fsol->verts[i] *= s;
  // Positions were scaled beforehand, so normals are turned without changing length. For kind 2
  // the last third is left out: 12 points give p = 4, and the first 8 are turned.
  transform_points_by_matrix(fsol->verts, facet_kind == 2 ? 2 * p : n, rotation);
  for (int k = 0; fsol->polys && k < fsol->npolys; ++k)
    vec_times_matrix(fsol->polys[k].normal, rotation);
  // The translation comes last, because it must be neither scaled nor turned, and goes to the
  // positions alone.
  for (int i = 0; i < p; ++i) vector_add(fsol->verts + 3 * i, M + 9, fsol->verts + 3 * i);
  return 0;
}

int scale_fsol_points(double s, gco_fsol *fsol) {
  if (!fsol) return -1;
  for (int i = 0; fsol->verts && i < 3 * fsol->nverts; ++i) fsol->verts[i] *= s;
  return 0;
}

int reverse_fsol_polygons(gco_fsol *fsol) {
  if (!fsol) return -1;
  for (int k = 0; fsol->polys && k < fsol->npolys; ++k)
    reverse_polygon_indices(fsol->polys[k].loops, fsol->polys[k].nloops);
  return 0;
}

int transform_fsol2(const double *M, gco_fsol2 *fsol2) {
  if (!fsol2) return -1;
  if (fsol2->verts) transform_points_by_matrix(fsol2->verts, fsol2->nverts, M);
  if (fsol2->normals) transform_points_by_matrix(fsol2->normals, fsol2->nverts, M);
  for (int i = 0; fsol2->verts && i < fsol2->nverts; ++i)
    vector_add(fsol2->verts + 3 * i, M + 9, fsol2->verts + 3 * i);
  return 0;
}

int scale_fsol2_points(double s, gco_fsol2 *fsol2) {
  if (!fsol2) return -1;
  for (int i = 0; fsol2->verts && i < 3 * fsol2->nverts; ++i) fsol2->verts[i] *= s;
  return 0;
}

int reverse_fsol2_polygons(gco_fsol2 *fsol2) {
  if (!fsol2) return -1;
  for (int k = 0; fsol2->polys && k < fsol2->npolys; ++k)
    reverse_polygon_indices(fsol2->polys[k].loops, fsol2->polys[k].nloops);
  return 0;
}

// The caller must pass a faceted solid: a type other than GCO_FSOL is read as a gco_fsol2, and the
// id is not checked.
int transform_faceted_solid(gco_block *block, int id, const double *M, double det) {
  gco_data &slot = block->slots[id];
  // A square root cannot show a mirror, which is why det is passed in separately.
  const double s = std::sqrt(M[0] * M[0] + M[3] * M[3] + M[6] * M[6]);
  if (slot.header->type == GCO_FSOL) {
    const int facet_kind = get_facet_attr_kind(&slot);
    auto *fsol = static_cast<gco_fsol *>(slot.body);
    int result = transform_fsol(facet_kind, M, fsol);
    if (result != 0) return result;
    if (scale_fsol_requested()) result = scale_fsol_points(s, fsol);
    // Kinds 1 and 2 carry their own normals per point: their order stays.
    if (det < 0 && facet_kind == 0) reverse_fsol_polygons(fsol);
    return result;
  }
  auto *fsol2 = static_cast<gco_fsol2 *>(slot.body);
  int result = transform_fsol2(M, fsol2);
  if (result != 0) return result;
  if (scale_fsol_requested()) result = scale_fsol2_points(s, fsol2);
  if (det < 0) reverse_fsol2_polygons(fsol2);
  return result;
}
