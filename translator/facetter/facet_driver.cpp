// The facetting driver: every marked top-level face of a brep, surface
// entity, pipe primitive and faceted solid of an entity block gets a fine
// and a coarse facet block. A face is extracted into a working block of its
// own, prepared, given its facetting data and grid facetted; a face that
// fails is reported and leaves the other faces' blocks whole.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "facetter_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Takes any id: ogl_entity_type answers -1 for an id outside the block or a slot with a negative
// status, so those give null just like another entity type. The body of a real brep slot may still
// be null, which brep_face_count accepts.
const gco_bsolid *brep_body(const gco_block *block, int id) {
  const int type = ogl_entity_type(block, id);
  return type == GCO_BREP || type == GCO_OPEN_BREP
             ? static_cast<const gco_bsolid *>(block->slots[id].body)
             : nullptr;
}

// Adds up the face counts of all shells, since faces is one flat list running through the shells:
// two shells with 6 and 2 faces give 8, and faces[0] to faces[7] may be read. A missing body,
// count array or face list gives 0, so a loop bounded by this count needs no further null check.
int brep_face_count(const gco_bsolid *b) {
  int n = 0;
  for (int i = 0; b && b->nfaces && i < b->nshells; ++i) n += b->nfaces[i];
  return b && b->faces ? n : 0;
}

bool considered(const gco_data &slot) {
  return slot.status >= 0 && slot.header && slot.header->mark == 'm';
}

// Casts the body without looking at the slot's type, so the caller must already know that the slot
// is a GCO_PSOL; both callers test that first.
bool is_pipe(const gco_data &slot) {
  return slot.body && static_cast<const gco_psol *>(slot.body)->sub_type == 7;
}

// A ditto's scale check: the console line, and the error line too when nested.
void check_ditto_scale(const gco_data &slot, bool nested) {
  const gco_ditto *d = static_cast<const gco_ditto *>(slot.body);
  // A scale of 1.00000005 passes in silence and 1.001 is reported. The check only reports: the
  // ditto's members are walked and facetted all the same.
  if (!d || std::fabs(d->scale - 1) <= 1e-7) return;
  if (nested) log_error("Error - non unit scale %f\n", d->scale);
  print_console("Error - non unit scale %f\n", d->scale);
}

// Face slots of one entity by the type rules; the ditto rule walks details.
void count_entity(gco_block *block, int id, int *total, bool nested);

void count_ogl_detail_faces(gco_block *block, int detail, int *total) {
  if (ogl_entity_type(block, detail) != GCO_DETAIL) return;
  gco_data &slot = block->slots[detail];
  // The mark is set before the members are walked, so a ditto further down that leads back to this
  // detail finds -2 and does not descend into it again. Set afterwards, such a cycle would recurse
  // without end.
  slot.parent = -2;
  const gco_detail *d = static_cast<const gco_detail *>(slot.body);
  for (int k = 0; d && d->members && k < d->nmembers; ++k) {
    const int m = d->members[k];
    if (m >= 0 && m < block->count && considered(block->slots[m]))
      count_entity(block, m, total, true);
  }
}

// Repeats the scale messages for the dittos of a detail that already has its face slots, and
// counts nothing. Walked details keep their -2, so the mark cannot end a cycle here; the depth
// limit of 64 does.
void check_ogl_detail_scales(gco_block *block, int detail, int depth) {
  if (ogl_entity_type(block, detail) != GCO_DETAIL || depth > 64) return;
  const gco_detail *d = static_cast<const gco_detail *>(block->slots[detail].body);
  for (int k = 0; d && d->members && k < d->nmembers; ++k) {
    const int m = d->members[k];
    if (m < 0 || m >= block->count || !considered(block->slots[m]) ||
        block->slots[m].header->type != GCO_DITTO)
      continue;
    check_ditto_scale(block->slots[m], true);
    const gco_ditto *dt = static_cast<const gco_ditto *>(block->slots[m].body);
    if (dt && dt->detail >= 0 && dt->detail < block->count && block->slots[dt->detail].parent == -2)
      check_ogl_detail_scales(block, dt->detail, depth + 1);
  }
}

// Hands out face slots in walking order and leaves the entity's first slot in its parent link,
// where facet_ogl_entities finds it. With 4 slots taken, a brep of 6 faces gets link 4 and the
// total becomes 10, so the next surface gets link 10. The slot's header is read unchecked; callers
// pass slots that satisfy considered.
void count_entity(gco_block *block, int id, int *total, bool nested) {
  gco_data &slot = block->slots[id];
  switch (slot.header->type) {
    case GCO_BREP:
    case GCO_OPEN_BREP:
      slot.parent = *total;
      *total += brep_face_count(brep_body(block, id));
      break;
    case GCO_PSURFACE:
    case GCO_TCYLINDER:
    case GCO_SREVOLUTION:
    case GCO_RSURFACE:
    case GCO_FSOL:
      slot.parent = (*total)++;
      break;
    case GCO_PSOL:
      // Other primitives keep the link -1 and are passed over by facet_ogl_entities.
      if (is_pipe(slot)) slot.parent = (*total)++;
      break;
    case GCO_DITTO: {
      check_ditto_scale(slot, nested);
      const gco_ditto *d = static_cast<const gco_ditto *>(slot.body);
      if (!d || d->detail < 0 || d->detail >= block->count) break;
      // A detail already walked (link -2) is only checked again: its members
      // have their face slots and are facetted once.
      if (block->slots[d->detail].parent == -1) {
        count_ogl_detail_faces(block, d->detail, total);
      } else if (block->slots[d->detail].parent == -2) {
        check_ogl_detail_scales(block, d->detail, 0);
      }
      break;
    }
    default:
      break;
  }
}

// The int or double values of the first attribute of the key.
template <class T>
bool attribute_values(gco_block *block, int id, int key, std::vector<T> &out) {
  // The output is changed only when the attribute exists. T chooses which member of the value
  // union is read, so it must match the type under which the key's values were stored; nothing
  // here checks that.
  int row = 0;
  if (find_attribute(block->slots, id, key, &row) != 0) return false;
  const attribute &a = block->slots[id].attributes->items[row];
  out.clear();
  for (int i = 0; i < a.value_count; ++i) {
    if constexpr (std::is_same_v<T, int>) {
      out.push_back(a.values[i].i);
    } else {
      out.push_back(a.values[i].d);
    }
  }
  return true;
}

// Allocates room for at least one element even for an empty vector, so a null result means a
// failed allocation and not an empty list. The caller owns the array.
template <class T>
T *owned_copy(const std::vector<T> &v) {
  T *p = static_cast<T *>(malloc(sizeof(T) * std::max<size_t>(v.size(), 1)));
  if (p && !v.empty()) std::memcpy(p, v.data(), sizeof(T) * v.size());
  return p;
}

// Appends the working block to the output: false after releasing both when
// the append fails.
bool append_or_release(ogl_fsurf *work, ogl_fsurf *out) {
  // On success the working block is still the caller's to release: its points were copied, while
  // its facets' loops and normals now belong to the output.
  if (append_ogl_facets(work, out) == 0) return true;
  free_ogl_fsurf(work);
  free_ogl_fsurf(out);
  // free_ogl_fsurf clears the arrays but not the counts. Starting the output afresh brings the
  // counts back to zero, so that no loop over nfacets meets a null array.
  init_ogl_fsurf(out);
  return false;
}

// Code -2 together with at least one facet means a partial result that is kept; -2 without facets
// is reported as a plain failure. The number of facets has to be taken before the working block is
// released.
void report_face_result(int c, int made, int face, int surface, bool coarse) {
  if (c == 0) return;
  if (c == -2 && made > 0) {
    log_error(coarse ? "Errors in creation of OGL coarse facetted definition of face %d"
                     : "Errors in creation of OGL facetted definition of face %d",
              face);
    log_error(" surface block %d\n", surface);
    log_error("   ...continuing with partial facetting performed\n");
    return;
  }
  log_error(coarse ? "Error in creation of OGL coarse facetted definition of face %d"
                   : "Error in creation of OGL facetted definition of face %d",
            face);
  log_error(" surface block %d\n", surface);
}

// The face's working block: extracted, prepared, its data built and read
// back. -1 when a step failed (the working block released).
int prepare_face_records(gco_block *block, int face, gco_block *work, int *brep, bool *to_srev,
                         ogl_face_data **faces, ogl_edge_data **edges, int *nf, int *ne) {
  *work = gco_block{nullptr, 0, 0, block->source_code};
  if (extract_face_block(block, face, work, brep) != 0) {
    free_gco_block(work);
    return -1;
  }
  // The extracted face is expected in slot 1 of the working block. Its surface type is noted
  // before preparation, because only the comparison with the type afterwards shows whether the
  // surface was turned into one of revolution.
  const gco_face *f = ogl_face_any(work, 1);
  const int before = f ? ogl_entity_type(work, f->surfid) : -1;
  // The order is fixed: the face is prepared, then its facetting data are built on the entities,
  // then reinit_ogl_fsurf_data reads them back into records. The first step that fails stops the
  // rest, and as the read back hands out no records on failure, the block is all there is to
  // release.
  if (prepare_ogl_face(work, *brep) != 0 || init_ogl_fsurf_data(work, *brep) != 0 ||
      reinit_ogl_fsurf_data(work, *brep, faces, edges, nf, ne) != 0) {
    free_gco_block(work);
    return -1;
  }
  // The face is looked up again, since the steps above worked on the block and what was read
  // before them may no longer hold.
  f = ogl_face_any(work, 1);
  *to_srev = f && ogl_entity_type(work, f->surfid) == GCO_SREVOLUTION && before != GCO_SREVOLUTION;
  return 0;
}

} // namespace

// Reduces a grid direction to its first, middle and last value, in place: 9 values keep those at
// 0, 4 and 8, and 6 values keep those at 0, 3 and 5. The ends stay, so the grid spans the same
// range. Up to 4 values are left as they are.
void ogl_thin_coarse_grid(int *n, double *values) {
  if (*n <= 4) return;
  const double keep[3] = {values[0], values[*n / 2], values[*n - 1]};
  std::copy(keep, keep + 3, values);
  *n = 3;
}

// Expects the parent links to be -1 on entry, as create_ogl_fsurfs sets them: a detail whose link
// holds another value would not be walked, and its faces would get no slots. The order of ids
// decides the order of the slots.
int count_ogl_faces(gco_block *block) {
  int total = 0;
  for (int id = 0; id < block->count; ++id) {
    const gco_data &slot = block->slots[id];
    // Dependent entities get no slot from this loop. Those that belong to a detail are reached
    // through a ditto, where the dependency is not asked for.
    if (!considered(slot) || slot.header->dependency != 'n') continue;
    count_entity(block, id, &total, false);
  }
  return total;
}

// The header holds the face count and then the edge count. The edge count must agree with the
// length of the edge list, because the list's size later becomes the size of the edge record
// array.
int get_ogl_solid_attributes(gco_block *block, int brep, int *nfaces, std::vector<int> &edge_ids) {
  std::vector<int> header;
  if (!attribute_values(block, brep, BREP_SOL_OGL_DATA_HEADER, header) || header.size() < 2 ||
      !attribute_values(block, brep, BREP_SOL_OGL_EDGE_LIST, edge_ids) ||
      static_cast<int>(edge_ids.size()) != header[1] || header[0] < 0)
    return -1;
  *nfaces = header[0];
  return 0;
}

// Fills one record per edge id, so the caller must supply at least that many, zeroed. After a
// failure the records filled so far keep their arrays, and the caller releases them.
int get_ogl_edge_attributes(gco_block *block, const std::vector<int> &edge_ids,
                            ogl_edge_data *edges) {
  for (size_t n = 0; n < edge_ids.size(); ++n) {
    const int id = edge_ids[n];
    if (ogl_entity_type(block, id) != GCO_EDGE) return -1;
    const gco_edge *body = static_cast<const gco_edge *>(block->slots[id].body);
    ogl_edge_data &e = edges[n];
    e.curve = body->curve;
    for (int k = 0; k < 2; ++k) {
      // An edge with a single face gets -1 as its second face.
      e.faces[k] = k < body->nfaces ? body->faces[k] : -1;
      e.vertices[k] = body->vertices[k];
    }
    std::vector<int> data, ipts;
    std::vector<double> t, uv, tpt;
    if (!attribute_values(block, id, BREP_EDGE_OGL_DATA, data) || data.size() < 6 ||
        !attribute_values(block, id, BREP_FACE_OGL_EDGE_CURVE_T, t) ||
        !attribute_values(block, id, BREP_FACE_OGL_EDGE_UV, uv) ||
        !attribute_values(block, id, BREP_FACE_OGL_EDGE_TPT, tpt) || tpt.size() < 10 ||
        !attribute_values(block, id, BREP_FACE_OGL_EDGE_IPTS, ipts))
      return -1;
    // The six integers are the point count, the requested count, two face positions and two face
    // record indices, the pairs ordered as the edge's two faces.
    e.npoints = data[0], e.requested = data[1];
    e.face_pos[0] = data[2], e.face_pos[1] = data[3];
    e.face_recs[0] = data[4], e.face_recs[1] = data[5];
    const size_t np = e.npoints;
    // Each curve point has one parameter, one point id and four uv numbers, so 5 points need 5, 5
    // and 20 values. The test for fewer than 2 points also catches a negative count, which would
    // have become a huge size.
    if (e.npoints < 2 || t.size() != np || uv.size() != 4 * np || ipts.size() != np) return -1;
    // Ten numbers share one attribute: 0 to 3 are the ranges, 4 to 6 the first point and 7 to 9
    // the last point.
    std::copy(tpt.begin(), tpt.begin() + 4, e.ranges);
    std::copy(tpt.begin() + 4, tpt.begin() + 7, e.first);
    std::copy(tpt.begin() + 7, tpt.begin() + 10, e.last);
    e.params = owned_copy(t), e.uv = owned_copy(uv), e.point_ids = owned_copy(ipts);
    if (!e.params || !e.uv || !e.point_ids) return -1;
  }
  return 0;
}

int get_ogl_face_attributes(gco_block *block, int brep, int nfaces, int nedges,
                            ogl_face_data *faces) {
  const gco_bsolid *b = brep_body(block, brep);
  // The face count comes from an attribute and the face list from the brep body; without this
  // comparison a larger attribute count would read past the end of the list.
  if (!b || brep_face_count(b) < nfaces) return -1;
  for (int i = 0; i < nfaces; ++i) {
    const int id = b->faces[i];
    const gco_face *f = ogl_face_any(block, id);
    if (!f) return -1;
    ogl_face_data &r = faces[i];
    r.surface = f->surfid;
    r.surface_type = ogl_entity_type(block, f->surfid);
    r.sense = f->dirn;
    r.Nbounds = f->ndom;
    std::vector<int> counts, list;
    if (!attribute_values(block, id, BREP_FACE_OGL_NEDGES_LIST, counts) ||
        !attribute_values(block, id, BREP_FACE_OGL_EDGE_LIST, list) ||
        static_cast<int>(counts.size()) != r.Nbounds)
      return -1;
    // The edge list is two halves of equal length, one entry in each half per edge use. Loops of 4
    // and 3 edges make n 7 and the list 14 long; entries 7 to 13 must then be indices into the
    // edge records.
    long n = 0;
    for (int c : counts) n += c;
    if (static_cast<long>(list.size()) != 2 * n) return -1;
    for (long k = 0; k < n; ++k)
      if (list[n + k] < 0 || list[n + k] >= nedges) return -1;
    r.loop_edges = owned_copy(counts), r.edges = owned_copy(list);
    if (!r.loop_edges || !r.edges) return -1;
    // No grid exists yet; facet_ogl_face_pair has it made before the fine pass.
    r.nuvals = r.nvvals = 0;
  }
  return 0;
}

// The outputs are set only after everything has been read and stay null and zero on failure, so a
// caller has nothing to release then. The edges come first because the faces' edge indices are
// checked against their number.
int reinit_ogl_fsurf_data(gco_block *block, int brep, ogl_face_data **faces, ogl_edge_data **edges,
                          int *nfaces, int *nedges) {
  *faces = nullptr, *edges = nullptr, *nfaces = *nedges = 0;
  int nf = 0;
  std::vector<int> edge_ids;
  if (get_ogl_solid_attributes(block, brep, &nf, edge_ids) != 0) return -1;
  const int ne = static_cast<int>(edge_ids.size());
  // Zeroed records hold null pointers, so those not reached when a read fails contain nothing
  // stray at release. At least one is requested because calloc may answer null for a size of zero,
  // which would look like a failure.
  auto *e = static_cast<ogl_edge_data *>(calloc(std::max(ne, 1), sizeof(ogl_edge_data)));
  auto *f = static_cast<ogl_face_data *>(calloc(std::max(nf, 1), sizeof(ogl_face_data)));
  if (!e || !f) {
    free(e), free(f);
    log_error("OGL fsurf re-initialisation - memory allocation failure\n");
    return -1;
  }
  if (get_ogl_edge_attributes(block, edge_ids, e) != 0 ||
      get_ogl_face_attributes(block, brep, nf, ne, f) != 0) {
    free_ogl_face_data(f, e, nf, ne);
    return -1;
  }
  // A reference beyond the face records becomes -1, the same value that marks a missing face.
  for (int k = 0; k < ne; ++k)
    for (int s = 0; s < 2; ++s)
      if (e[k].face_recs[s] >= nf) e[k].face_recs[s] = -1;
  *faces = f, *edges = e, *nfaces = nf, *nedges = ne;
  return 0;
}

namespace {

// The working block of one face with its records read back; released with it.
struct face_records {
  gco_block work{};
  int brep = -1, nf = 0, ne = 0;
  bool to_srev = false, ready = false;
  ogl_face_data *faces = nullptr;
  ogl_edge_data *edges = nullptr;
  // Success is known only from ready, which has to be tested before the records are used.
  face_records(gco_block *block, int face) {
    ready =
        prepare_face_records(block, face, &work, &brep, &to_srev, &faces, &edges, &nf, &ne) == 0;
  }
  ~face_records() {
    // When preparation failed it has already released the working block and handed out no records;
    // doing it again would free the same memory twice.
    if (!ready) return;
    free_ogl_face_data(faces, edges, nf, ne);
    free_gco_block(&work);
  }
  // The object owns raw pointers, and a copy would release them a second time.
  face_records(const face_records &) = delete;
  face_records &operator=(const face_records &) = delete;
  // One pass of record i appended to the block: false when the append failed.
  bool facet_into(int i, int face, ogl_fsurf *out, bool coarse) {
    ogl_fsurf w;
    init_ogl_fsurf(&w);
    const int c = create_ogl_facets(&work, faces[i], i, edges, &w);
    const int made = w.nfacets;
    if (!append_or_release(&w, out)) return false;
    report_face_result(c, made, face, faces[i].surface, coarse);
    // The append has set the moved loops and normals to null in the working block, so this frees
    // its arrays without touching what the output now owns. After a failed append the block was
    // released already.
    free_ogl_fsurf(&w);
    return true;
  }
};

} // namespace

// Both outputs are started empty without releasing what they held, so they must not own arrays on
// entry. A face that cannot be prepared leaves them empty. When an append fails, only the block it
// was meant for is emptied.
int facet_ogl_face_pair(gco_block *block, int face, ogl_fsurf *fine, ogl_fsurf *coarse) {
  if (ogl_entity_type(block, face) != GCO_FACE) return -1;
  init_ogl_fsurf(fine);
  init_ogl_fsurf(coarse);
  face_records r(block, face);
  if (!r.ready) return -1;
  for (int i = 0; i < r.nf; ++i) {
    make_ogl_face_grid(&r.work, i, r.faces, facet_tolerance);
    if (!r.facet_into(i, face, fine, false)) return -1;
    // The fine pass is finished at this point, so its grid may be thinned in place for the coarse
    // one. A surface that preparation turned into one of revolution keeps the full grid for both
    // passes.
    if (!r.to_srev) {
      ogl_thin_coarse_grid(&r.faces[i].nuvals, r.faces[i].uvals);
      ogl_thin_coarse_grid(&r.faces[i].nvvals, r.faces[i].vvals);
    }
    if (!r.facet_into(i, face, coarse, true)) return -1;
  }
  return 0;
}

int facet_ogl_face(gco_block *block, int face, ogl_fsurf *out) {
  if (ogl_entity_type(block, face) != GCO_FACE) return -1;
  init_ogl_fsurf(out);
  face_records r(block, face);
  if (!r.ready) return -1;
  // A negative tolerance counts as not set. The default is 0.01 divided by the unit factor, 1e-5
  // for a factor of 1000, and a factor that is not positive counts as 1. The value goes into the
  // shared setting and stays there for later calls.
  if (facet_tolerance < 0) facet_tolerance = 0.01 / (model_unit_factor > 0 ? model_unit_factor : 1);
  for (int i = 0; i < r.nf; ++i)
    if (!r.facet_into(i, face, out, false)) return -1;
  return 0;
}

// Appends to the output without starting it, unlike facet_ogl_face, so the caller must pass an
// initialised block. A face that cannot be extracted or whose data cannot be built ends the solid
// with -1; a face that cannot be prepared is skipped and the next one follows.
int facet_ogl_solid(gco_block *block, int brep, ogl_fsurf *out) {
  const gco_bsolid *b = brep_body(block, brep);
  if (!b) return -1;
  log_info("Solid OGL conversion initialisation - brep solid %s %d gco id %d\n", ogl_system_label(),
           block->slots[brep].status, brep);
  const int n = brep_face_count(b);
  for (int i = 0; i < n; ++i) {
    const int face = b->faces[i];
    log_info("solid %d face [%d] gco_id %d miptr %d\n", brep, i, face,
             face >= 0 && face < block->count ? block->slots[face].status : -1);
    gco_block work{nullptr, 0, 0, block->source_code};
    int solid = -1;
    if (extract_face_block(block, face, &work, &solid) != 0) {
      log_error("Error in face extract for ogl processing\n");
      free_gco_block(&work);
      return -1;
    }
    // A thousandth of the facetting tolerance, but at least 1e-5: a tolerance of 0.1 gives 1e-4,
    // while 0.001 would give 1e-6 and is raised to 1e-5.
    const double tol = std::max(1e-5, 0.001 * facet_tolerance);
    if (generate_face_edge_data_tol(&work, 1, tol, 0) != 0)
      log_error("Error in face curvelist creation for ogl\n");
    if (prepare_ogl_face(&work, solid) != 0) {
      free_gco_block(&work);
      continue;
    }
    ogl_face_data *faces = nullptr;
    ogl_edge_data *edges = nullptr;
    int nf = 0, ne = 0;
    if (init_ogl_fsurf_data(&work, solid) != 0 ||
        reinit_ogl_fsurf_data(&work, solid, &faces, &edges, &nf, &ne) != 0) {
      free_gco_block(&work);
      return -1;
    }
    for (int r = 0; r < nf; ++r) {
      ogl_fsurf w;
      init_ogl_fsurf(&w);
      const int c = create_ogl_facets(&work, faces[r], r, edges, &w);
      const int made = w.nfacets;
      const bool appended = append_ogl_facets(&w, out) == 0;
      if (!appended) log_error("Error in addition of brep face facets to brep block\n");
      if (c == -2 && made > 0) {
        log_error("Errors in creation of OGL facetted definition of face %d surface block %d\n", r,
                  faces[r].surface);
        log_error("   ...continuing with partial facetting performed\n");
      } else if (c != 0) {
        log_info("Failure to create OGL facetted definition of face %d surface block %d\n", r,
                 faces[r].surface);
        // Dropping what was facetted so far: the facets go with their points.
        for (int k = 0; k < out->nfacets; ++k) {
          free(out->facets[k].loops), free(out->facets[k].vnormals);
          out->facets[k].loops = nullptr, out->facets[k].vnormals = nullptr;
        }
        // The arrays and their capacity remain, so faces that follow fill the block from point 0
        // again.
        out->npoints = out->nfacets = 0;
      }
      free_ogl_fsurf(&w);
    }
    log_info("face %d number of facets %d\n", i, out->nfacets);
    free_ogl_face_data(faces, edges, nf, ne);
    free_gco_block(&work);
  }
  log_info("brep %d fsol points total %d  facets total %d\n", brep, out->npoints, out->nfacets);
  return 0;
}

// The result is 0 in each case, also for a slot that is no pipe. A failed conversion shows only in
// the log and in write_error_state, so callers cannot tell it from the return value.
int facet_ogl_pipe(gco_block *block, int id, ogl_fsurf *out) {
  if (id < 0 || id >= block->count) return 0;
  const gco_data &slot = block->slots[id];
  if (slot.status < 0 || !slot.header || slot.header->type != GCO_PSOL || !is_pipe(slot)) return 0;
  gco_data *slots = nullptr;
  int count = 0;
  if (convert_pipe_primitive(slot, block->slots, &slots, &count) != 0 || !slots || count <= 0) {
    write_error_state = 1;
    log_error("Error in conversion of pipe primitive gco id %d\n", id);
    return 0;
  }
  // The converted solid stands in slot 0 and takes over the pipe's status. That status was checked
  // not to be negative, as brep_body requires, and it is the number the solid's log lines show.
  slots[0].status = slot.status;
  gco_block work{slots, count, count, block->source_code};
  if (facet_ogl_solid(&work, 0, out) != 0) {
    write_error_state = 1;
    log_error("Error in conversion of pipe primitive to facetted form gco id %d\n", id);
  }
  free_gco_block(&work);
  return 0;
}

// In mode 1 each face slot owns two neighbouring blocks, fine then coarse: link 3 means blocks 6
// and 7. In other modes it owns one, and link 3 means block 3. The blocks must be initialised by
// the caller.
int facet_ogl_entities(gco_block *block, int mode, ogl_fsurf **blocks, int nblocks) {
  for (int id = 0; id < block->count; ++id) {
    const gco_data &slot = block->slots[id];
    // Negative links belong to entities without a face slot, -1 when they got none and -2 for
    // walked details.
    if (slot.status < 0 || !slot.header || slot.parent < 0) continue;
    const int index = mode == 1 ? 2 * slot.parent : slot.parent;
    if (index < 0 || index >= nblocks) continue;
    const int type = slot.header->type;
    const double tolerance = facet_tolerance;
    if (type >= GCO_PSURFACE && type <= GCO_RSURFACE) {
      if (facet_ogl_surface(block, id, blocks[index]) != 0)
        log_error("Error in getting facet data for surface id %d\n", id);
      if (mode == 1 && index + 1 < nblocks) {
        // The coarse pass runs with ten times the tolerance. It is passed through the shared
        // setting, so it must be put back before the next entity is facetted.
        facet_tolerance = 10 * tolerance;
        facet_ogl_surface(block, id, blocks[index + 1]);
        facet_tolerance = tolerance;
      }
    } else if (type == GCO_BREP || type == GCO_OPEN_BREP) {
      const gco_bsolid *b = brep_body(block, id);
      for (int k = 0; k < brep_face_count(b); ++k) {
        const int face = b->faces[k];
        // The faces of a brep follow one another from its first slot: with link 3, face 2 goes to
        // blocks 10 and 11 in mode 1 and to block 5 otherwise.
        const int at = mode == 1 ? index + 2 * k : index + k;
        if (at + (mode == 1 ? 1 : 0) >= nblocks) break;
        const int rc = mode == 1 ? facet_ogl_face_pair(block, face, blocks[at], blocks[at + 1])
                                 : facet_ogl_face(block, face, blocks[at]);
        if (rc != 0) {
          log_error("Error in processing face %d of solid %d\n", face, id);
          continue;
        }
        // The facets were made in a working block with its own numbering, so they are given the
        // face's id in this block afterwards.
        set_ogl_fsurf_face(blocks[at], face);
        if (mode == 1) set_ogl_fsurf_face(blocks[at + 1], face);
      }
    } else if (type == GCO_FSOL) {
      if (facet_ogl_fsol(static_cast<gco_fsol *>(slot.body), blocks[index]) != 0)
        log_error("Error in getting facet data for fsol id %d\n", id);
    } else if (type == GCO_PSOL) {
      facet_ogl_pipe(block, id, blocks[index]);
      if (mode == 1 && index + 1 < nblocks) {
        facet_tolerance = 10 * tolerance;
        facet_ogl_pipe(block, id, blocks[index + 1]);
        facet_tolerance = tolerance;
      }
    }
  }
  return 0;
}

// The parent links serve as scratch memory for the walk: they are saved, set to -1 for counting,
// used to find the blocks and restored on each way out. A face that cannot be facetted is only
// logged, so the result is still 0 and its blocks may be empty. The caller releases the array with
// free_ogl_fsurf_array.
int create_ogl_fsurfs(gco_block *block, ogl_fsurf ***blocks, int *count) {
  *blocks = nullptr, *count = 0;
  std::vector<int> parents(block->count);
  for (int id = 0; id < block->count; ++id) {
    parents[id] = block->slots[id].parent;
    block->slots[id].parent = -1;
  }
  const int n = count_ogl_faces(block);
  auto **array = static_cast<ogl_fsurf **>(calloc(std::max(2 * n, 1), sizeof(ogl_fsurf *)));
  if (!array) {
    log_error("Error - cannot allocate ogl_fsurfs array\n");
    for (int id = 0; id < block->count; ++id) block->slots[id].parent = parents[id];
    return -1;
  }
  for (int k = 0; k < 2 * n; ++k) {
    array[k] = static_cast<ogl_fsurf *>(malloc(sizeof(ogl_fsurf)));
    if (!array[k]) {
      log_error("Error - cannot allocate ogl_fsurfs block\n");
      // Only the k blocks already allocated and initialised are released.
      free_ogl_fsurf_array(array, k);
      for (int id = 0; id < block->count; ++id) block->slots[id].parent = parents[id];
      return -1;
    }
    // malloc leaves the pointers undefined, and releasing a block that was never filled would free
    // them.
    init_ogl_fsurf(array[k]);
  }
  facet_ogl_entities(block, 1, array, 2 * n);
  // The links held the face slots only for the walk: the block keeps its own.
  for (int id = 0; id < block->count; ++id) block->slots[id].parent = parents[id];
  *blocks = array, *count = 2 * n;
  return 0;
}

void free_ogl_fsurf_array(ogl_fsurf **blocks, int count) {
  for (int k = 0; blocks && k < count; ++k)
    if (blocks[k]) {
      free_ogl_fsurf(blocks[k]);
      free(blocks[k]);
    }
  free(blocks);
}

namespace {

// The writer's default facetting tolerance when none is set: 0.1 model
// units of the file, then the blocks.
int write_section_blocks(gco_block *block, ogl_fsurf ***blocks, int *count) {
  const double unit = model_unit_factor > 0 ? model_unit_factor : 1;
  // A tolerance below 1e-8 of a unit, zero and negative values included, counts as not set. With a
  // unit factor of 1000 the limit is 1e-11 and the default 1e-4. The default stays in force
  // afterwards.
  if (facet_tolerance < 1e-8 / unit) facet_tolerance = 0.1 / unit;
  return create_ogl_fsurfs(block, blocks, count);
}

} // namespace

void rk_facetter_install_writer_calls(void) {
  // The table is static because its address is handed over and has to stay valid after this
  // function returns.
  static const gco_facet_section_calls calls{write_section_blocks, free_ogl_fsurf_array};
  gco_install_facet_section(&calls);
}
