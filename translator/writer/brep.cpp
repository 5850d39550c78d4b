// The B-rep writer: each face of a solid becomes a kit face with its surface,
// one loop per boundary and one coedge per edge entry, each on a kit edge
// that carries the 3-D curve and, unless 3-D curves are chosen, a
// parameter-space curve from the face's 2-D edge curve. With full topology an
// edge used by two faces becomes one shared kit edge.
//
// Every face, edge and vertex id comes from the file: each is checked against
// the block before it is followed, and a face that cannot be written is
// reported, counted as a write error and skipped, so the rest of the solid is
// still written.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kgl.h"
#include "kot.h"
#include "kpg.h"
#include "kvf.h"
#include "rk_repair.h"
#include "writer_internal.h"

namespace {

std::vector<int> auto_3d_faces; // faces the edge-curve validation marked
float texture_test_offset = 0;  // height of the next texture test square

bool full_topology(void) { return writer_options.full_topology != 0; }

const gco_face *face_body(gco_data *slots, int face) {
  return static_cast<const gco_face *>(writer_body(slots, face, GCO_FACE));
}

const gco_edge *edge_body(gco_data *slots, int edge) {
  return static_cast<const gco_edge *>(writer_body(slots, edge, GCO_EDGE));
}

void set_names(kglEdge *edge, const char *kind, int id, kglEdgeList *shared) {
  char name[32];
  snprintf(name, sizeof name, "Edge_%d", id);
  kpgAttributeListSetId(&edge->attributes, name);
  if (!shared) return;
  snprintf(name, sizeof name, "EID_%d", id);
  kpgAttributeListSetSId(&edge->attributes, name);
  log_info("Full Topology Store %s [%s]\n", kind, name);
  kglEdgeListAddEdge(shared, edge);
}

// The edge of the shared list named "EID_<id>", taken out of the list.
kglEdge *take_shared_edge(kglEdgeList *shared, int id, bool degenerate) {
  if (!shared) return nullptr;
  char key[32];
  snprintf(key, sizeof key, "EID_%d", id);
  for (int i = 0; i < shared->edgeCount; ++i) {
    kglEdge *edge = shared->edges[i];
    const char *sid = kpgAttributeListGetSId(&edge->attributes);
    if (!sid || strcmp(sid, key) != 0) continue;
    if (degenerate)
      log_info("Full Topology Use Degen Edge [%d] list size [%d]\n", id, shared->edgeCount);
    else
      log_info("Full Topology Existing Edge [%s] list size [%d]\n", key, shared->edgeCount);
    kglEdgeListRemoveEdge(shared, edge);
    return edge;
  }
  return nullptr;
}

// The vertex a degenerate entry sits at: the one it shares with the entry
// before it in its loop, or for the first entry with the one after it; -1
// when that neighbour is no edge or names no vertex.
int degenerate_vertex(gco_data *slots, const gco_face *f, int start, int count, int k) {
  const bool first = k == 0;
  if (first && count < 2) return -1;
  const int neighbour = start + (first ? 1 : k - 1);
  const gco_edge *edge = edge_body(slots, f->edgeptr[neighbour]);
  if (!edge) return -1;
  const bool reversed = f->direction[neighbour] < 0;
  // The end of the edge before, as travelled; the start of the edge after.
  const int vertex = edge->vertices[first == reversed ? 1 : 0];
  return writer_type(slots, vertex) == GCO_VERTEX ? vertex : -1;
}

// The kind of a face for its orientation: on a block of source 34, 1 for a
// face on a cylinder, cone or torus and 2 on a sphere; 0 otherwise.
int orientation_kind(int surface_type) {
  const gco_block *block = writer_block();
  const int source = block ? block->source_code : writer_globals.source_code;
  if (source != 34) return 0;
  if (surface_type == GCO_CYLINDER || surface_type == GCO_CONE || surface_type == GCO_TORUS)
    return 1;
  return surface_type == GCO_SPHERE ? 2 : 0;
}

bool is_analytic_type(int type) { return type >= GCO_CYLINDER && type <= GCO_TORUS; }

// Whether the face's surface is turned round for its orientation. A source
// other than CATIA V5 gives the sense of a face on a cylinder, cone, sphere
// or torus against the kit surface's normal, which points away from the
// axis; when the writer has made such a surface a parametric surface (a
// torus, by default), that surface keeps the entity's parameters and so the
// normal towards the axis: the sense is read the other way round.
bool surface_reversed(int read_type, int written_type, int dirn) {
  const int kind = orientation_kind(written_type);
  bool reversed = (kind == 1 && dirn > 0) || (kind == 0 && dirn < 0);
  const gco_block *block = writer_block();
  const int source = block ? block->source_code : writer_globals.source_code;
  if (source != 34 && is_analytic_type(read_type) && written_type == GCO_PSURFACE)
    reversed = !reversed;
  return reversed;
}

// The curve entities an edge may name: the kinds the curve writer writes,
// and the composite curve (type 44), which it answers with its warning.
bool is_edge_curve_type(int type) {
  return type == GCO_CONIC || type == GCO_STRING || type == GCO_PCURVE || type == GCO_COMP_CRV;
}

// Step 2 of the face: 2-D curves made where the face has none; false when
// they could not be made.
bool prepare_face_curves(gco_data *slots, int face) {
  const gco_face *f = face_body(slots, face);
  const int total = writer_face_entry_count(f);
  if (f->edgecurve && (total == 0 || f->edgecurve[0])) return true;
  if (!f->edgecurve)
    log_info("Face GCO Id %d (run make_face_curvelist curvelist is NULL)\n", face);
  else
    log_info("Face GCO Id %d (run make_face_curvelist)\n", face);
  if (make_face_curvelist(writer_block(), face) == 0) return true;
  log_info("Unable to make 2D curves for GCO Id %d - use 3D edges\n", face);
  log_warn("Unable to make 2D curves for GCO Id %d - use 3D edges\n", face);
  return false;
}

struct face_context {
  kglEdgeList *shared;
  bool use_3d;
  bool no_2d;
  int kind;
  int surface_type;
  bool has_box;
  gco_param_box box;
};

// One coedge of entry e (index k of the loop that starts at entry start);
// null when a degenerate entry has no neighbouring edge to sit on.
kglCoedge *write_coedge(gco_data *slots, int face, const gco_face *f, int start, int count, int k,
                        const face_context &c) {
  const int e = start + k, entry = f->edgeptr[e], direction = f->direction[e];
  if (c.shared)
    log_debug("FULL TOPOLOGY %s type %d Edge %d eDir %d faceDir %d\n",
              c.kind != 0 ? "Analytical Face - " : "Non Analytic - ", c.surface_type, entry,
              direction, f->dirn);
  kglEdge *edge = nullptr;
  int sense = 1;
  if (entry > 0) {
    edge = WR_Edge_to_qx(slots, entry, direction, c.shared);
    sense = direction < 0 ? 0 : 1;
    if (c.shared) log_debug("FULL TOPOLOGY edge [%d] sense %c\n", entry, sense ? '+' : '-');
  } else {
    const int vertex = degenerate_vertex(slots, f, start, count, k);
    if (vertex < 0) {
      log_warn("Degen edge omited in face - %d\n", face);
      return nullptr;
    }
    edge = WR_Degen_Edge_to_qx(slots, vertex, direction, c.shared);
  }
  kglCoedge *coedge = kglCoedgeAlloc();
  coedge->edgeSense = static_cast<uint8_t>(sense);
  kglCoedgeSetEdge(coedge, edge);
  if (!c.use_3d && c.has_box && f->edgecurve && f->edgecurve[e]) {
    kglCurve *curve = WR_Coedge_PSCurve_to_qx(slots, f->surfid, f->edgecurve[e], &c.box);
    if (curve && !c.no_2d)
      kglCoedgeSetPrimaryCurve(coedge, curve);
    else if (curve)
      kglCurveRelease(curve);
  }
  return coedge;
}

void write_loops(gco_data *slots, int face, kglFace *kf, const face_context &c) {
  const gco_face *f = face_body(slots, face);
  if (writer_face_entry_count(f) == 0 && f->ndom > 0) {
    log_warn("Face [%d] has no usable edge entries - written without loops\n", face);
    return;
  }
  int start = 0;
  for (int d = 0; d < f->ndom; ++d) {
    log_info("   processing Face Edge Loop %d\n", d + 1);
    kglLoop *loop = kglLoopAlloc();
    const int count = f->nedges[d];
    for (int k = 0; k < count; ++k)
      if (kglCoedge *coedge = write_coedge(slots, face, f, start, count, k, c))
        kglLoopAddCoedge(loop, coedge);
    start += count;
    // A loop left without coedges would stand for the whole surface.
    if (!loop->coedges) {
      log_warn("Face [%d] loop %d has no edges - left out\n", face, d + 1);
      kglLoopDestroy(loop);
      continue;
    }
    kglFaceAddLoop(kf, loop);
    if (loop->face != kf) kglLoopDestroy(loop);
  }
}

void report_single_use_edges(const kglEdgeList *shared) {
  if (shared->edgeCount == 0) return;
  log_warn("Full Topology - single usage edges count [%d]\n", shared->edgeCount);
  for (int i = 0; i < shared->edgeCount; ++i)
    if (const char *sid = kpgAttributeListGetSId(&shared->edges[i]->attributes))
      log_warn("Full Topology - single usage [%s]\n", sid);
}

// The face ids of a solid, shell by shell, and the face count of each shell;
// false when the solid's counts cannot be trusted.
bool solid_faces(const gco_bsolid *solid, std::vector<int> *counts, std::vector<int> *faces) {
  if (!solid || solid->nshells < 0 || (solid->nshells > 0 && !solid->nfaces)) return false;
  long total = 0;
  for (int s = 0; s < solid->nshells; ++s) {
    if (solid->nfaces[s] < 0) return false;
    counts->push_back(solid->nfaces[s]);
    total += solid->nfaces[s];
  }
  if (total > 0 && !solid->faces) return false;
  if (total > writer_entity_count()) return false;
  faces->assign(solid->faces, solid->faces + total);
  return true;
}

void write_solid_face(kvfFile *file, kvfAssembly *node, gco_data *slots, int face, int system,
                      int value, int verbose, kglEdgeList *shared) {
  if (kglFace *kf = WR_Face_to_qx(file, node, slots, face, system, value, verbose, shared))
    kvfAssemblyAddFace(file, node, kf);
  else
    log_info("\tProcessing Face GCO Id (failed)\n");
}

// Step 5: a single face marked as a datum plane; true when the solid is done.
bool write_datum_plane(kvfFile *file, kvfAssembly *node, gco_data *slots, int face) {
  if (!is_datum_plane(slots, face)) {
    log_info("\tSingle Face NOT Datum Plane - continue\n");
    return false;
  }
  if (file) file->lodKind = 2;
  kglFace *kf = create_Datum_Plane(slots, face);
  if (!kf) {
    log_info("\tProcessing Datum Plane (failed)\n");
    return true;
  }
  char name[32];
  snprintf(name, sizeof name, "Face_%d", face);
  kpgAttributeListSetId(&kf->attributes, name);
  kvfAssemblyAddFace(file, node, kf);
  return true;
}

// Step 3: without any 2-D curves on some face, the solid uses 3-D curves.
bool force_3d_curves(gco_data *slots, int solid, const std::vector<int> &faces) {
  if (!writer_options.validate_2d_curves || writer_options.use_3d_curves) return false;
  for (int face : faces) {
    const gco_face *f = face_body(slots, face);
    if (f && (!f->edgecurve || (writer_face_entry_count(f) > 0 && !f->edgecurve[0]))) {
      log_info("Brep %d has faces with NULL curve lists - force use_3d_curves\n", solid);
      writer_options.use_3d_curves = 1;
      return true;
    }
  }
  return false;
}

} // namespace

int WR_Brep_to_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int solid, int verbose,
                  int owner) {
  const int type = writer_type(slots, solid);
  std::vector<int> counts, faces;
  if ((type != GCO_BREP && type != GCO_OPEN_BREP) ||
      !solid_faces(static_cast<const gco_bsolid *>(slots[solid].body), &counts, &faces)) {
    log_error("Brep GCO Id %d is not a readable solid - not written\n", solid);
    ++write_error_state;
    return 0;
  }
  const bool open = type == GCO_OPEN_BREP;
  const int saved_topology = writer_options.full_topology;
  if (saved_topology != 0 && open && saved_topology == 2) {
    log_info("Full Topology Disabled for OPENSOLID [%d]\n", solid);
    writer_options.full_topology = 0;
  } else if (saved_topology != 0 && !open && is_non_manifold_solid(slots, solid)) {
    log_info("Full Topology Disabled for BREP WITH NON MANIFOLD DATA [%d]\n", solid);
    writer_options.full_topology = 0;
  }
  int system = -1, value = 0;
  if (get_colour_attribute(slots, solid, &system, &value) != 0) system = -1, value = 0;
  log_info("Processing Brep GCO Id %d\n", solid);
  kglEdgeList *shared = full_topology() ? kglEdgeListAlloc() : nullptr;
  const bool forced = force_3d_curves(slots, solid, faces);

  log_info("\tShell Count %d\n", static_cast<int>(counts.size()));
  const bool single = counts.size() == 1 && counts[0] == 1;
  size_t index = 0;
  for (int count : counts) {
    log_info("\tFace Count %d\n", count);
    for (int k = 0; k < count; ++k, ++index) {
      const int face = faces[index];
      log_info("\tFace Index %d\n", static_cast<int>(index));
      if (!face_body(slots, face)) {
        log_error("Face [%d] of solid [%d] is not a face entity - skipped\n", face, solid);
        ++write_error_state;
        continue;
      }
      set_entity_appearance_qx(file, slots, face, system, value);
      if (single && writer_options.create_datum_planes &&
          write_datum_plane(file, node, slots, face))
        continue;
      write_solid_face(file, node, slots, face, system, value, verbose, shared);
    }
  }
  if (shared) {
    if (!open) report_single_use_edges(shared);
    kglEdgeListDestroy(shared);
  }
  add_mass_props_qx(file, node, slots, solid, verbose, owner);
  log_info("Completed Brep GCO Id %d\n", solid);
  writer_options.full_topology = saved_topology;
  if (forced) writer_options.use_3d_curves = 0;
  return 0;
}

namespace {

kglFace *write_face(kvfFile *file, kvfAssembly *node, gco_data *slots, int face, int verbose,
                    kglEdgeList *shared, bool curves_built) {
  const bool diagnose = writer_env("RK_ZMB_ZELO_VIEW_DIAG_ON");
  face_context c{};
  c.shared = shared;
  c.use_3d = writer_options.use_3d_curves != 0 || !curves_built;

  const gco_face *read = face_body(slots, face);
  const int read_type = read ? writer_type(slots, read->surfid) : -1;
  kglSurface *surface = WR_Surface_to_qx(slots, face, verbose);
  if (writer_options.keep_bad_faces == 2) {
    log_error("WR_Face_to_qx - RK_V5_QX_USE_POOR_2D_BAD_CURVE\n");
    c.use_3d = true;
    writer_options.keep_bad_faces = 1;
  }
  const gco_face *f = face_body(slots, face);
  if (!surface || !f) {
    log_error("WR_Face_to_qx - null surface face %d\n", face);
    ++write_error_state;
    if (surface) kglSurfaceRelease(surface);
    return nullptr;
  }
  if (!c.use_3d && is_3d_curve_face(face)) {
    c.use_3d = true;
    log_info("Auto Enabled use_3D_curves for face %d\n", face);
  }
  c.surface_type = writer_type(slots, f->surfid);
  c.kind = orientation_kind(c.surface_type);
  log_debug("face [%d] face dir [%d] surf type [%d]\n", face, f->dirn, c.surface_type);
  if (surface_reversed(read_type, c.surface_type, f->dirn)) kglSurfaceReverse(surface);

  kglFace *kf = kglFaceAlloc();
  add_texture_test_square_qx(file, node, slots, face, kf);
  kglFaceSetSurface(kf, surface);
  gco_block *block = writer_block();
  if (curves_built && block && block->slots == slots) fix_closed_face_uv_loops(block, face);
  f = face_body(slots, face);
  c.no_2d = writer_env("RK_NO_2D_CURVES");
  c.has_box = get_face_uv_extents(f, &c.box) == 0;
  write_loops(slots, face, kf, c);

  if (file && (file->outputFlags & KVF_OUTPUT_WIREFRAME))
    kvfAssemblyMarkFaceWireframe(file, node, kf);
  if (is_analytic_type(writer_type(slots, f->surfid))) {
    double swap[16];
    kglTransformIdentity(swap);
    kglTransformSwapUV(swap);
    kglFaceTransformParamCurves(kf, swap);
  }
  char name[32];
  snprintf(name, sizeof name, "Face_%d", face);
  kpgAttributeListSetId(&kf->attributes, name);
  log_info("kglFaceSetId = %s\n", name);
  if (general_options.surface_check && surf_check_face(file, node, surface, slots, face) != 0)
    ++write_error_state;
  log_info("   Completed Face GCO Id %d\n", face);
  if (diagnose) kglFaceDump(kf, 4);
  return kf;
}

} // namespace

kglFace *WR_Face_to_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int face, int, int,
                       int verbose, kglEdgeList *shared) {
  log_info("   processing Face GCO Id %d\n", face);
  if (!face_body(slots, face)) return nullptr;
  const int status = slots[face].status;
  const bool curves_built = prepare_face_curves(slots, face);
  // A face whose curves could not be made is still written here, from its
  // 3-D edges; the status its failure left makes every later walker skip it.
  const int failed = slots[face].status;
  slots[face].status = status;
  kglFace *kf = write_face(file, node, slots, face, verbose, shared, curves_built);
  slots[face].status = failed;
  return kf;
}

kglEdge *WR_Edge_to_qx(gco_data *slots, int id, int direction, kglEdgeList *shared) {
  log_info("      processing Edge GCO Id %d eDir %d\n", id, direction);
  const gco_edge *body = edge_body(slots, id);
  if (!body) {
    log_error("      Edge GCO Id %d is not an edge entity - not written\n", id);
    ++write_error_state;
    return nullptr;
  }
  if (kglEdge *edge = take_shared_edge(shared, id, false)) return edge;
  if (!is_edge_curve_type(writer_type(slots, body->curve))) {
    log_error(
        "      Edge GCO Id %d names entity %d as its curve, which is no curve - not written\n", id,
        body->curve);
    ++write_error_state;
    return nullptr;
  }
  kglCurve *curve = WR_Curve_to_qx(slots, body->curve, 1);
  if (!curve) {
    log_warn("      Invalid Curve for Edge GCO Id %d\n", id);
    return nullptr;
  }
  kglEdge *edge = kglEdgeAlloc();
  kglEdgeSetCurve(edge, curve);
  set_names(edge, "Edge", id, shared);
  log_info("      Completed Edge GCO Id %d\n", id);
  return edge;
}

kglEdge *WR_Degen_Edge_to_qx(gco_data *slots, int vertex, int, kglEdgeList *shared) {
  log_info("      processing Degen Edge GCO Id %d\n", vertex);
  if (kglEdge *edge = take_shared_edge(shared, vertex, true)) return edge;
  const gco_vertex *v = static_cast<const gco_vertex *>(writer_body(slots, vertex, GCO_VERTEX));
  kglCurve *curve = nullptr;
  if (v) {
    const double *p = v->xyz;
    gco_string *string = create_string(302, p[0], p[1], p[2], p[0], p[1], p[2], 304);
    gco_pcurve *pcurve = nullptr;
    if (string && string_to_pcurve(string, &pcurve) == 0 && pcurve)
      curve = writer_nurb_curve(pcurve, false, 1.0, 0.0);
    if (pcurve) free_pcurve(&pcurve);
    if (string) free_string(&string);
  }
  kglEdge *edge = kglEdgeAlloc();
  kglEdgeSetCurve(edge, curve);
  set_names(edge, "Degen Edge", vertex, shared);
  log_info("      Completed Degen Edge GCO Id %d\n", vertex);
  return edge;
}

kglCurve *WR_Coedge_PSCurve_to_qx(gco_data *slots, int surface, const gco_pcurve *pcurve,
                                  const gco_param_box *box) {
  double scale = 1.0, offset = 0.0;
  const double extent = box ? box->umax - box->umin : 0.0;
  switch (writer_type(slots, surface)) {
    case GCO_CONE: {
      const gco_cone *cone = static_cast<const gco_cone *>(slots[surface].body);
      if (!cone) return nullptr;
      const double k = cone->radius / std::tan(cone->cone_angle);
      if (std::fabs(k) < 1e-10) {
        scale = std::cos(cone->cone_angle) / extent;
      } else {
        scale = std::cos(cone->cone_angle) / k;
        offset = 1.0;
      }
      break;
    }
    case GCO_CYLINDER:
      scale = 1.0 / extent;
      break;
    default:
      break;
  }
  if (!std::isfinite(scale) || !std::isfinite(offset)) return nullptr;
  gco_pcurve *used = writer_used_pcurve(pcurve);
  kglCurve *curve = used ? writer_nurb_curve(used, true, scale, offset) : nullptr;
  if (used) free_pcurve(&used);
  return curve;
}

int is_non_manifold_solid(gco_data *slots, int solid) {
  return writer_has_key(slots, solid, 44451);
}

int is_3d_curve_face(int face) {
  for (int marked : auto_3d_faces)
    if (marked == face) return 1;
  return 0;
}

void add_3d_curve_face(int face) { auto_3d_faces.push_back(face); }

void clear_3d_curve_faces(void) { auto_3d_faces.clear(); }

void add_texture_test_square_qx(kvfFile *file, kvfAssembly *node, gco_data *, int, kglFace *face) {
  if (writer_options.textures != 2 || !file || !node || !face) return;
  file->vertexFormatKey = 5;
  kvfShape *shape = node->shape ? node->shape : kvfAssemblyCreateShape(node);
  kotObject *object = shape ? kvfAssemblyGetFaceMesh(file, node, face) : nullptr;
  if (!object) return;
  const float z = texture_test_offset;
  const float corners[4][3] = {{0, 0, z}, {100, 0, z}, {100, 100, z}, {0, 100, z}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float normal[3] = {1, 0, 0};
  kotVertex *v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = kvfAssemblyAddVertex(file, node, 5, corners[i], normal, nullptr, uv[i]);
    if (!v[i]) return;
  }
  kotObjectAddListTriangle(shape->meshGroup, object, v[0], v[1], v[2]);
  kotObjectAddListTriangle(shape->meshGroup, object, v[2], v[3], v[0]);
  texture_test_offset += 10;
}
