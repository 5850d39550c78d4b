// Solid and structure bodies: faceted solids, constructive solids, details
// (and groups) and dittos; constructors by form code, copies and frees.
#include "model_internal.h"

#include <malloc.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>

// Walks a packed list in which each loop is a count followed by that many entries, and returns the
// ints used in total. For loops {3, 0, 1, 2, 2, 5, 6} and nloops 2, the position goes 0, 4, 7, so
// the result is 7; with limit 6 it is -1. A negative nloops counts by its size, and zero loops
// give 0 even for a null list.
long gco_loop_list_length(const int *loops, int nloops, long limit) {
  const long n = nloops < 0 ? -static_cast<long>(nloops) : nloops;
  long at = 0;
  for (long loop = 0; loop < n; ++loop) {
    // The position is tested against the limit before loops[at] is read, so a count lying past the
    // end is not touched. The test after the step then catches a count whose entries would run
    // over.
    if (!loops || at >= limit || loops[at] < 0) return -1;
    at += 1 + static_cast<long>(loops[at]);
    if (at > limit) return -1;
  }
  return at;
}

namespace {

// A copy of a polygon's packed loop list; false when memory runs out.
bool copy_loops(int **to, const int *from, int nloops) {
  // LONG_MAX means that the list's own counts are the sole bound here, so the source must really
  // hold nloops well-formed loops. A null source has length 0 and gives a null copy without
  // failing.
  const long n = from ? gco_loop_list_length(from, nloops, LONG_MAX) : 0;
  bool failed = false;
  *to = n > 0 ? gco_dup(from, n, "copy_fsol", &failed) : nullptr;
  // A null result alone is no failure, since an empty list also yields one; the flag set by
  // gco_dup tells the two apart.
  return !failed;
}

} // namespace

// ---- faceted solids -----------------------------------------------------------------

gco_fsol *create_fsol(int form, int nverts, int npolys) {
  // Forms 0 and -1 give an empty record that has just its type. A wrong form or a negative count
  // is reported but still returns that empty record, so null means that memory ran out.
  auto *f = gco_calloc<gco_fsol>(1, "create_fsol");
  if (!f) return nullptr;
  f->type = GCO_FSOL;
  if (form == 0 || form == -1) return f;
  if (form != 2851 || nverts < 0 || npolys < 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_fsol");
    return f;
  }
  f->verts = gco_calloc<double>(3L * nverts, "create_fsol");
  f->polys = gco_calloc<gco_fsol_poly>(npolys, "create_fsol");
  // A null array counts as a failure when its size is above zero; a request for no elements may
  // properly give null.
  if ((nverts > 0 && !f->verts) || (npolys > 0 && !f->polys)) {
    free_fsol(&f);
    return nullptr;
  }
  for (int i = 0; i < npolys; ++i) f->polys[i].colour = GCO_NO_COLOUR;
  // The counts are stored after both arrays exist. When free_fsol is called on the failure path
  // above they are still zero, so it does not walk a polygon array that was not obtained.
  f->nverts = nverts;
  f->npolys = npolys;
  return f;
}

gco_fsol *copy_fsol(gco_fsol **fsol) {
  if (!fsol || !*fsol) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_fsol");
    return nullptr;
  }
  const gco_fsol *s = *fsol;
  gco_fsol *f = create_fsol(2851, s->nverts, s->npolys);
  if (!f) return nullptr;
  // create_fsol hands back an empty record, not null, when it refuses a count. This catches that
  // case before the loops below write into arrays that do not exist.
  if ((s->nverts > 0 && !f->verts) || (s->npolys > 0 && !f->polys)) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_fsol");
    free_fsol(&f);
    return nullptr;
  }
  if (s->verts && s->nverts > 0) std::memcpy(f->verts, s->verts, sizeof(double) * 3 * s->nverts);
  for (int i = 0; s->polys && i < s->npolys; ++i) {
    const gco_fsol_poly &p = s->polys[i];
    gco_fsol_poly &q = f->polys[i];
    q.nloops = p.nloops;
    q.colour = p.colour;
    for (int k = 0; k < 3; ++k) q.normal[k] = p.normal[k];
    // The copy gets its own loop list. If memory runs out midway, the later polygons still have
    // null loops, so free_fsol can release the partly filled record.
    if (!copy_loops(&q.loops, p.loops, p.nloops)) {
      free_fsol(&f);
      return nullptr;
    }
  }
  return f;
}

void free_fsol(gco_fsol **fsol) {
  if (!fsol) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "free_fsol");
    return;
  }
  if (!*fsol) return;
  // The polygons and their loops go first, while the record still holds the count; the record
  // itself goes last.
  free_fsol_poly_list((*fsol)->polys, (*fsol)->npolys);
  std::free((*fsol)->verts);
  std::free(*fsol);
  *fsol = nullptr;
}

void free_fsol_poly_list(gco_fsol_poly *polys, int npolys) {
  if (!polys) return;
  // No list allocated on its own lies inside another live allocation.
  const auto from = reinterpret_cast<uintptr_t>(polys), to = from + malloc_usable_size(polys);
  // A polygon's loops may be a separate allocation or may point into the same block as the polygon
  // array. An address within [from, to) belongs to that block and is released with it below;
  // passing it to free by itself would corrupt the heap.
  for (int i = 0; i < npolys; ++i) {
    const auto at = reinterpret_cast<uintptr_t>(polys[i].loops);
    if (at < from || at >= to) std::free(polys[i].loops);
  }
  std::free(polys);
}

// Follows the same form rules as create_fsol, with 2861 as the full form. Normals are stored one
// per vertex, so both arrays hold 3 * nverts doubles.
gco_fsol2 *create_fsol2(int form, int nverts, int npolys) {
  auto *f = gco_calloc<gco_fsol2>(1, "create_fsol2");
  if (!f) return nullptr;
  f->type = GCO_FSOL2;
  if (form == 0 || form == -1) return f;
  if (form != 2861 || nverts < 0 || npolys < 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_fsol2");
    return f;
  }
  f->verts = gco_calloc<double>(3L * nverts, "create_fsol2");
  f->normals = gco_calloc<double>(3L * nverts, "create_fsol2");
  f->polys = gco_calloc<gco_fsol2_poly>(npolys, "create_fsol2");
  if ((nverts > 0 && (!f->verts || !f->normals)) || (npolys > 0 && !f->polys)) {
    free_fsol2(&f);
    return nullptr;
  }
  // The three tags start at -1 and the loops at null, so a polygon that is not filled in later can
  // still be freed.
  for (int i = 0; i < npolys; ++i) {
    f->polys[i] = gco_fsol2_poly{-1, 0, -1, -1, nullptr, GCO_NO_COLOUR};
  }
  f->nverts = nverts;
  f->npolys = npolys;
  return f;
}

namespace {

Face_faces_struct *copy_face_entry(const Face_faces_struct *s) {
  auto *e = gco_calloc<Face_faces_struct>(1, "copy_fsol2");
  if (!e) return nullptr;
  bool failed = false;
  e->face = s->face;
  e->ifacet = gco_dup(s->ifacet, s->nfacets, "copy_fsol2", &failed);
  // The count follows the array: a source with no facet list gets 0, whatever its own count says.
  e->nfacets = e->ifacet ? s->nfacets : 0;
  if (!failed) return e;
  // The facet list is the one nested allocation, and it is what failed, so the entry alone is left
  // to free.
  std::free(e);
  return nullptr;
}

// Fills a record already sized by create_fsol2. On false it leaves the partial copy in place, and
// copy_fsol2 frees it.
bool copy_fsol2_lists(gco_fsol2 *f, const gco_fsol2 *s) {
  const size_t bytes = sizeof(double) * 3 * (s->nverts > 0 ? s->nverts : 0);
  if (s->verts && bytes) std::memcpy(f->verts, s->verts, bytes);
  if (s->normals && bytes) std::memcpy(f->normals, s->normals, bytes);
  for (int i = 0; s->polys && i < s->npolys; ++i) {
    const gco_fsol2_poly &p = s->polys[i];
    f->polys[i] = gco_fsol2_poly{p.tag1, p.nloops, p.tag2, p.tag3, nullptr, p.colour};
    if (p.nloops > 0 && !copy_loops(&f->polys[i].loops, p.loops, p.nloops)) return false;
  }
  if (s->nfaces <= 0 || !s->Face_facets) return true;
  f->Face_facets = gco_calloc<Face_faces_struct *>(s->nfaces, "copy_fsol2");
  if (!f->Face_facets) return false;
  // The count is set before the entries are copied, so free_fsol2 reaches those already made if a
  // later one fails. A null entry in the source stays null in the copy.
  f->nfaces = s->nfaces;
  for (int i = 0; i < s->nfaces; ++i)
    if (s->Face_facets[i] && !(f->Face_facets[i] = copy_face_entry(s->Face_facets[i])))
      return false;
  return true;
}

} // namespace

gco_fsol2 *copy_fsol2(gco_fsol2 **fsol2) {
  if (!fsol2 || !*fsol2) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_fsol2");
    return nullptr;
  }
  gco_fsol2 *f = create_fsol2(2861, (*fsol2)->nverts, (*fsol2)->npolys);
  if (f && !copy_fsol2_lists(f, *fsol2)) free_fsol2(&f);
  return f;
}

void free_fsol2(gco_fsol2 **fsol2) {
  if (!fsol2) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "free_fsol2");
    return;
  }
  gco_fsol2 *f = *fsol2;
  if (!f) return;
  // Each loop list here is freed as its own allocation, without the address test of
  // free_fsol_poly_list, so loops must not point into the polygon array.
  for (int i = 0; f->polys && i < f->npolys; ++i) std::free(f->polys[i].loops);
  for (int i = 0; f->Face_facets && i < f->nfaces; ++i) {
    if (!f->Face_facets[i]) continue;
    std::free(f->Face_facets[i]->ifacet);
    std::free(f->Face_facets[i]);
  }
  std::free(f->Face_facets);
  std::free(f->polys);
  std::free(f->verts);
  std::free(f->normals);
  std::free(f);
  *fsol2 = nullptr;
}

// ---- constructive solids --------------------------------------------------------------

gco_csol *create_csol(int form, int nnodes, const int *nodes, const int *node_values, int nextra,
                      const int *extra) {
  auto *c = gco_calloc<gco_csol>(1, "create_csol");
  if (!c) return nullptr;
  c->type = GCO_CSOL;
  if (form == 0 || form == -1) return c;
  // Lists are required only when their count is positive. A wrong form and a missing list get
  // different error codes, but both return the empty record.
  if (form != 2800 || (nnodes > 0 && (!nodes || !node_values)) || (nextra > 0 && !extra)) {
    print_gco_error(form != 2800 ? GCO_ERR_BAD_CREATE : GCO_ERR_NULL_POINTER, "create_csol");
    return c;
  }
  const long n = nnodes > 0 ? nnodes : 0;
  // Room for one more node, as the passes that add one expect.
  c->nodes = gco_calloc<int>(3 * (n + 1), "create_csol");
  // Each node takes three ints in nodes and one in node_values. With 4 nodes the arrays hold 15
  // and 5 ints while nnodes stays 4, which leaves one spare slot in each.
  c->node_values = gco_calloc<int>(n + 1, "create_csol");
  bool failed = !c->nodes || !c->node_values;
  c->extra = gco_dup(extra, nextra, "create_csol", &failed);
  if (failed) {
    free_csol(&c);
    return nullptr;
  }
  if (n > 0) {
    std::memcpy(c->nodes, nodes, sizeof(int) * 3 * n);
    std::memcpy(c->node_values, node_values, sizeof(int) * n);
  }
  c->nnodes = static_cast<int>(n);
  c->nextra = c->extra ? nextra : 0;
  return c;
}

gco_csol *copy_csol(gco_csol **csol) {
  if (!csol || !*csol) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_csol");
    return nullptr;
  }
  const gco_csol *s = *csol;
  // A solid without nodes keeps its trailing list.
  if (s->nnodes <= 0 && (s->nextra <= 0 || !s->extra))
    return create_csol(0, 0, nullptr, nullptr, 0, nullptr);
  return create_csol(2800, s->nnodes, s->nodes, s->node_values, s->nextra, s->extra);
}

void free_csol(gco_csol **csol) {
  if (!csol || !*csol) return;
  std::free((*csol)->nodes);
  std::free((*csol)->node_values);
  std::free((*csol)->extra);
  std::free(*csol);
  *csol = nullptr;
}

// ---- details and groups ---------------------------------------------------------------

namespace {

// Builds both kinds of record, told apart by type alone. The ids are copied, so the caller keeps
// its array; a positive count without ids is reported and gives a record with no members.
gco_detail *new_detail(int type, int n, const int *ids) {
  auto *detail = gco_calloc<gco_detail>(1, "create_detail");
  if (!detail) return nullptr;
  detail->type = type;
  if (n <= 0) return detail;
  if (!ids) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_detail");
    return detail;
  }
  bool failed = false;
  detail->members = gco_dup(ids, n, "create_detail", &failed);
  if (failed) {
    std::free(detail);
    return nullptr;
  }
  detail->nmembers = n;
  return detail;
}

} // namespace

// The variable arguments are read just for forms 2700 and 2701, and must be an int count followed
// by a const int pointer. Forms 0 and -1 give an empty record of type 35, 2 and -2 one of type 45.
gco_detail *create_detail(int form, ...) {
  if (form == 0 || form == -1) return new_detail(35, 0, nullptr);
  if (form == 2 || form == -2) return new_detail(45, 0, nullptr);
  if (form != 2700 && form != 2701) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_detail");
    return new_detail(35, 0, nullptr);
  }
  va_list args;
  va_start(args, form);
  const int n = va_arg(args, int);
  const int *ids = va_arg(args, const int *);
  va_end(args);
  return new_detail(form == 2700 ? 35 : 45, n, ids);
}

gco_detail *copy_detail(gco_detail **detail) {
  if (!detail || !*detail) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_detail");
    return nullptr;
  }
  return create_detail(2700, (*detail)->nmembers, (*detail)->members);
}

void free_detail(gco_detail **detail) {
  if (!detail || !*detail) return;
  std::free((*detail)->members);
  std::free(*detail);
  *detail = nullptr;
}

// ---- dittos ------------------------------------------------------------------------------

gco_ditto *create_ditto(int form, int detail, double scale, const double *values) {
  auto *d = gco_calloc<gco_ditto>(1, "create_ditto");
  if (!d) return nullptr;
  d->type = GCO_DITTO;
  // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix, so a ditto made without values has
  // the identity.
  for (int i = 0; i < 3; ++i) d->matrix[4 * i] = 1.0;
  if (form == 0 || form == -1) return d;
  if (form != 2710 || !values) {
    print_gco_error(form != 2710 ? GCO_ERR_BAD_CREATE : GCO_ERR_NULL_POINTER, "create_ditto");
    return d;
  }
  d->detail = detail;
  d->scale = scale;
  // values holds twelve doubles: nine for the matrix, then three for the translation. copy_ditto
  // packs them in this same order.
  for (int i = 0; i < 9; ++i) d->matrix[i] = values[i];
  for (int i = 0; i < 3; ++i) d->translation[i] = values[9 + i];
  return d;
}

gco_ditto *copy_ditto(gco_ditto **ditto) {
  if (!ditto || !*ditto) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_ditto");
    return nullptr;
  }
  double values[12];
  std::memcpy(values, (*ditto)->matrix, sizeof(double) * 9);
  std::memcpy(values + 9, (*ditto)->translation, sizeof(double) * 3);
  return create_ditto(2710, (*ditto)->detail, (*ditto)->scale, values);
}

void free_ditto(gco_ditto **ditto) {
  if (!ditto || !*ditto) return;
  std::free(*ditto);
  *ditto = nullptr;
}
