// Topology, solid and structure bodies in the entity file: vertices, edges,
// faces with their trimming curves, brep solids, faceted solids, constructive
// solids, details and groups, and dittos. Counts from the file are checked
// against the rest of the file before they size anything, and a faceted
// solid's vertex indices against its vertex list.
#include "file_internal.h"
#include "model_internal.h"
#include "rk_shell.h"

#include <climits>
#include <memory>
#include <vector>

namespace {

// The sum of n counts, each 0 or more; -1 for a negative count or a sum
// beyond an int.
long count_sum(const int *counts, int n) {
  // The limit is tested after each addition, so -1 comes back as soon as the sum leaves the int
  // range. Counts 4 and 3 give 7, and n = 0 gives 0. get_face relies on the limit when it casts
  // the sum to int.
  long total = 0;
  for (int i = 0; i < n; ++i) {
    if (counts[i] < 0) return -1;
    total += counts[i];
    if (total > INT_MAX) return -1;
  }
  return total;
}

// The first value of a faceted solid decides whether its polygons end with a colour. With this
// value none is read and GCO_NO_COLOUR is filled in; with any other value the readers expect a
// colour.
constexpr int kNoColourForm = 666999666;
constexpr int kColourForm = 666999667;

} // namespace

// ---- vertices and edges ---------------------------------------------------------------

int get_vertex(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  double xyz[3];
  in.doubles(xyz, 3);
  const int solid = in.i(), n = in.i();
  if (in.ok() && n < 0) return gco_fail_with("Error in creation of vertex object\n");
  gco_owned<int> edges(in.array<int>(n));
  if (!in.ok()) return in.rc;
  *body = create_vertex(2300, xyz, solid, n, edges.get());
  return *body ? 0 : gco_fail_with("Error in creation of vertex object\n");
}

int get_edge(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  const int curve = in.i(), nfaces = in.i();
  // Both face slots and both vertex slots are in the record whatever nfaces says. The four
  // reserved values are read to reach the end of the record and are not passed to create_edge.
  int faces[2], vertices[2], reserved[4];
  in.ints(faces, 2);
  in.ints(vertices, 2);
  in.ints(reserved, 4);
  // The record holds two faces; a count outside 0..2 describes no edge.
  if (!in.ok() || nfaces < 0 || nfaces > 2)
    return gco_fail_with("Error in creation of edge object\n", in.rc);
  *body = create_edge(2200, curve, nfaces, faces, vertices[0], vertices[1]);
  return *body ? 0 : gco_fail_with("Error in creation of edge object\n");
}

// ---- faces ------------------------------------------------------------------------------

namespace {

// The trimming curves of a face while they are read: freed unless handed on.
struct curve_list {
  // An entry is null until its curve has been read, and null again once get_face has swapped it
  // into a face slot that was empty.
  std::vector<gco_pcurve *> curves;
  ~curve_list() {
    for (gco_pcurve *&c : curves)
      if (c) free_pcurve(&c);
  }
};

int get_trimming_curves(gco_file_reader *reader, long total, curve_list *out) {
  if (!gco_reader_fits(reader, total, 5, 4)) return GCO_READ_TOO_LONG;
  // All slots start null, so when a curve in the middle fails, the destructor frees those already
  // read and passes over those not reached.
  out->curves.assign(total, nullptr);
  for (long i = 0; i < total; ++i)
    if (int rc = get_pcurve(reader, reinterpret_cast<void **>(&out->curves[i]))) return rc;
  return 0;
}

} // namespace

int get_face(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of face object\n";
  gco_in in(reader);
  in.i();
  // ndom is followed by ndom edge counts and then by flat lists that cover them all. Counts 4 and
  // 3 give total 7, so 7 edge entries, 7 directions and, when flag is 1, 7 curves follow.
  const int solid = in.i(), surfid = in.i(), ndom = in.i();
  if (in.ok() && ndom < 0) return gco_fail_with(message);
  gco_owned<int> nedges(in.array<int>(ndom));
  const long total = in.ok() && ndom > 0 ? count_sum(nedges.get(), ndom) : 0;
  if (total < 0) return gco_fail_with(message);
  gco_owned<int> edgeptr(in.array<int>(total));
  gco_owned<int> direction(in.array<int>(total));
  const int flag = in.i();
  curve_list curves;
  // A failure in the curves is put into in.rc, so the single test after dirn covers it together
  // with the plain reads.
  if (in.ok() && ndom > 0 && flag == 1) in.rc = get_trimming_curves(reader, total, &curves);
  const int dirn = in.i();
  if (!in.ok()) return in.rc;
  gco_face *f = create_face(2100, solid, surfid, ndom, static_cast<int>(total), dirn);
  if (!f || !f->nedges) {
    if (f) free_face(&f);
    return gco_fail_with(message);
  }
  if (ndom > 0) std::memcpy(f->nedges, nedges.get(), sizeof(int) * ndom);
  for (long i = 0; i < total; ++i) {
    f->edgeptr[i] = edgeptr.get()[i];
    f->direction[i] = direction.get()[i];
    // The swap hands the curve to the face and leaves the face's former pointer in the list, so no
    // curve is freed twice. Without curves the list is empty and edgecurve stays as create_face
    // left it.
    if (i < static_cast<long>(curves.curves.size())) std::swap(f->edgecurve[i], curves.curves[i]);
  }
  *body = f;
  return 0;
}

// ---- brep solids ---------------------------------------------------------------------------

int get_bsolid(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of brep object\n";
  gco_in in(reader);
  in.i();
  const int open = in.i(), nshells = in.i();
  if (!in.ok() || nshells <= 0) return in.rc; // no shells: the entity keeps no body
  gco_owned<int> nfaces(in.array<int>(nshells));
  // nfaces splits one flat face list among the shells: counts 2 and 3 mean five faces, the first
  // two for shell 0 and the next three for shell 1.
  const long total = in.ok() ? count_sum(nfaces.get(), nshells) : 0;
  if (total < 0) return gco_fail_with(message);
  gco_owned<int> faces(in.array<int>(total));
  if (!in.ok()) return gco_fail_with(message, in.rc);
  *body = create_bsolid(2400, open, nshells, nfaces.get(), faces.get());
  return *body ? 0 : gco_fail_with(message);
}

// ---- faceted solids ------------------------------------------------------------------------

namespace {

// Reads the loops of one polygon into a new packed list; every index must
// address the vertex list. 0, or a failure (a message for a bad index or no
// memory).
int get_loops(gco_in &in, int nloops, int nverts, std::vector<int> &scratch, int **loops,
              const char *message) {
  scratch.clear();
  if (!in.fits(nloops, 1, 4)) return in.rc;
  // Each loop is packed as its length followed by its indices. A square with a triangular hole
  // becomes 4, 0, 1, 2, 3, 3, 4, 5, 6: nine ints for nloops 2.
  for (int l = 0; in.ok() && l < nloops; ++l) {
    const int n = in.i();
    if (!in.ok() || !in.fits(n, 1, 4)) return in.rc;
    scratch.push_back(n);
    for (int k = 0; in.ok() && k < n; ++k) {
      const int index = in.i();
      // With 8 vertices, index 7 passes and 8 is refused. The test waits for a good read so that a
      // read failure is not logged as a bad index.
      if (in.ok() && (index < 0 || index >= nverts)) {
        log_error("Error - faceted solid vertex index %d outside its %d vertices\n", index, nverts);
        return -1;
      }
      scratch.push_back(index);
    }
  }
  // A polygon with no loops leaves scratch empty: *loops is not touched and the call succeeds.
  if (!in.ok() || scratch.empty()) return in.rc;
  bool failed = false;
  *loops = gco_dup(scratch.data(), static_cast<long>(scratch.size()), "get_fsol", &failed);
  return failed ? gco_fail_with(message) : 0;
}

// The counts that start a faceted solid; false (failed) when they cannot
// stand in the file.
bool facet_counts(gco_in &in, int *form, int *nverts, int *npolys, int vertex_lists) {
  *form = in.i();
  *nverts = in.i();
  *npolys = in.i();
  // A vertex takes three doubles in each vertex list, so two lists ask for six per vertex. A
  // polygon is counted as at least four values.
  return in.ok() && in.fits(*nverts, 3 * vertex_lists, 8) && in.fits(*npolys, 4, 4);
}

} // namespace

int get_fsol(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of fsol object\n";
  gco_in in(reader);
  int form = 0, nverts = 0, npolys = 0;
  if (!facet_counts(in, &form, &nverts, &npolys, 1)) return in.rc;
  gco_fsol *f = create_fsol(2851, nverts, npolys);
  if (!f || (nverts > 0 && !f->verts) || (npolys > 0 && !f->polys)) {
    if (f) free_fsol(&f);
    return gco_fail_with(message);
  }
  // From here keep owns the solid, so each early return frees it with whatever polygons are filled
  // in. The lambda is needed because free_fsol takes the address of a pointer.
  std::unique_ptr<gco_fsol, void (*)(gco_fsol *)> keep(f, [](gco_fsol *p) { free_fsol(&p); });
  in.doubles(f->verts, 3L * nverts);
  std::vector<int> scratch;
  for (int i = 0; in.ok() && i < npolys; ++i) {
    gco_fsol_poly &p = f->polys[i];
    p.nloops = in.i();
    in.doubles(p.normal, 3);
    if (in.ok() && p.nloops < 0) return gco_fail_with(message);
    if (int rc = get_loops(in, p.nloops, nverts, scratch, &p.loops, message)) return rc;
    // The colour stands after the loops and is absent in the no-colour form; reading it there
    // would take the next polygon's first value.
    p.colour = form == kNoColourForm ? GCO_NO_COLOUR : in.i();
  }
  if (!in.ok()) return in.rc;
  *body = keep.release();
  return 0;
}

namespace {

int get_face_entries(gco_in &in, gco_fsol2 *f) {
  const int n = in.i();
  if (!in.ok() || n <= 0) return in.rc;
  if (!in.fits(n, 2, 4)) return in.rc;
  f->Face_facets = gco_calloc<Face_faces_struct *>(n, "get_fsol2");
  if (!f->Face_facets) return gco_fail_with("Error in creation of fsol2 (Face_facets) object\n");
  // nfaces is set once the table exists, and each entry is hung into the table before its own
  // reads, so a failure midway leaves everything reachable from f for the caller to free.
  f->nfaces = n;
  for (int i = 0; in.ok() && i < n; ++i) {
    auto *entry = gco_calloc<Face_faces_struct>(1, "get_fsol2");
    if (!entry) {
      log_error("Error in creation of fsol2 (Face_faces_struct [%d of %d]) object\n", i, n);
      return -1;
    }
    f->Face_facets[i] = entry;
    entry->face = in.i();
    const int nfacets = in.i();
    if (in.ok() && nfacets < 0)
      return gco_fail_with("Error in creation of fsol2 (ifacet) object\n");
    entry->ifacet = in.array<int>(nfacets);
    // nfacets is set after its list has been read, so the count does not claim values that ifacet
    // lacks.
    if (in.ok()) entry->nfacets = nfacets;
  }
  return in.rc;
}

} // namespace

int get_fsol2(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of fsol2 object\n";
  gco_in in(reader);
  int form = 0, nverts = 0, npolys = 0;
  if (!facet_counts(in, &form, &nverts, &npolys, 2)) return in.rc;
  gco_fsol2 *f = create_fsol2(2861, nverts, npolys);
  if (!f || (nverts > 0 && (!f->verts || !f->normals)) || (npolys > 0 && !f->polys)) {
    if (f) free_fsol2(&f);
    return gco_fail_with(message);
  }
  std::unique_ptr<gco_fsol2, void (*)(gco_fsol2 *)> keep(f, [](gco_fsol2 *p) { free_fsol2(&p); });
  // The two lists follow one another and are not interleaved: for 4 vertices, 12 position values
  // and then 12 normal values.
  in.doubles(f->verts, 3L * nverts);
  in.doubles(f->normals, 3L * nverts);
  std::vector<int> scratch;
  for (int i = 0; in.ok() && i < npolys; ++i) {
    gco_fsol2_poly &p = f->polys[i];
    p.tag1 = in.i();
    p.nloops = in.i();
    p.tag2 = in.i();
    p.tag3 = in.i();
    if (in.ok() && p.nloops < 0) return gco_fail_with(message);
    if (int rc = get_loops(in, p.nloops, nverts, scratch, &p.loops, message)) return rc;
    p.colour = form == kNoColourForm ? GCO_NO_COLOUR : in.i();
  }
  if (int rc = in.ok() ? get_face_entries(in, f) : in.rc) return rc;
  *body = keep.release();
  return 0;
}

// ---- constructive solids, details, dittos ------------------------------------------------

int get_csol(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  const int form = in.i(), nnodes = in.i();
  // Three ints per node come first for all nodes, then one value per node: nnodes 5 means 15 ints
  // and then 5.
  gco_owned<int> nodes(nnodes > 0 ? in.array<int>(3L * nnodes) : nullptr);
  gco_owned<int> values(nnodes > 0 ? in.array<int>(nnodes) : nullptr);
  // A record with form below 4 ends after the node values, so no count is read there and nextra is
  // 0.
  const int nextra = form >= 4 ? in.i() : 0;
  gco_owned<int> extra(nextra > 0 ? in.array<int>(nextra) : nullptr);
  if (!in.ok()) return in.rc;
  *body = create_csol(2800, nnodes, nodes.get(), values.get(), nextra, extra.get());
  return *body ? 0 : gco_fail_with("Error in creation of csol object\n");
}

int get_detail(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  const int n = in.i();
  if (!in.ok() || n < 0) return in.rc; // a negative count: the entity keeps no body
  gco_owned<int> members(in.array<int>(n));
  if (!in.ok()) return in.rc;
  *body = create_detail(2700, n, members.get());
  return *body ? 0 : gco_fail_with("Error in creation of detail object\n");
}

int get_ditto(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  const int detail = in.i();
  // A record with a negative detail ends here; reading on would consume values that belong to
  // whatever follows.
  if (!in.ok() || detail < 0) return in.rc; // no detail: the entity keeps no body
  const double scale = in.d();
  // The twelve values are the nine of the matrix followed by the three of the translation, the
  // order in which put_ditto writes them.
  double values[12];
  in.doubles(values, 12);
  if (!in.ok()) return in.rc;
  *body = create_ditto(2710, detail, scale, values);
  return *body ? 0 : gco_fail_with("Error in creation of ditto object\n");
}

// ---- writers ----------------------------------------------------------------------------------

void put_vertex(gco_file_writer *writer, const gco_vertex *v, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(v)) return;
  out.i(1);
  out.doubles(v->xyz, 3);
  out.i(v->solid);
  // The count is 0 when the list is missing, so the reader is not told to expect entries that do
  // not follow.
  out.i(v->edges ? v->nedges : 0);
  if (v->edges) out.ints(v->edges, v->nedges);
}

void put_edge(gco_file_writer *writer, const gco_edge *e, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(e)) return;
  out.i(1);
  out.i(e->curve);
  out.i(e->nfaces);
  out.ints(e->faces, 2);
  out.ints(e->vertices, 2);
  out.ints(e->reserved, 4);
}

void put_face(gco_file_writer *writer, const gco_face *f, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(f)) return;
  const int ndom = f->nedges && f->ndom > 0 ? f->ndom : 0;
  const int total = gco_face_entry_count(f);
  out.i(1);
  out.i(f->solid);
  out.i(f->surfid);
  out.i(ndom);
  bool curves = total > 0 && f->edgecurve;
  if (ndom > 0) {
    out.ints(f->nedges, ndom);
    out.ints(f->edgeptr, total);
    out.ints(f->direction, total);
    // One null curve among seven clears the flag, and none of the seven is written, since get_face
    // reads exactly total curves after a 1.
    for (int i = 0; curves && i < total; ++i) curves = f->edgecurve[i] != nullptr;
  }
  // The curves travel only when every entry has one.
  out.i(curves ? 1 : 0);
  for (int i = 0; curves && i < total; ++i) put_pcurve(writer, f->edgecurve[i], status);
  out.i(f->dirn);
}

void put_bsolid(gco_file_writer *writer, const gco_bsolid *b, int *status) {
  gco_out out{writer, status};
  if (!out.ok()) return;
  // get_bsolid reads this value and drops it; unlike the equal number in a faceted solid, it
  // selects nothing.
  out.i(666999666);
  // A brep read without shells has no body: it is written as one again.
  const int nshells = b && b->nfaces && b->nshells > 0 ? b->nshells : 0;
  out.i(b ? b->open : 0);
  out.i(nshells);
  if (nshells == 0) return;
  out.ints(b->nfaces, nshells);
  out.ints(b->faces, count_sum(b->nfaces, nshells));
}

namespace {

void put_loops(gco_out &out, const int *loops, int nloops) {
  // The packed list does not store its own length, so it is worked out from the loop lengths. One
  // triangle, 3, 0, 1, 2, has length 4. A negative length fails the write.
  const long n = nloops > 0 ? gco_loop_list_length(loops, nloops, LONG_MAX) : 0;
  if (n < 0) return out.fail();
  out.ints(loops, n);
}

} // namespace

void put_fsol(gco_file_writer *writer, const gco_fsol *f, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(f)) return;
  // The colour form is written whatever form was read. A solid that came without colours carries
  // GCO_NO_COLOUR in each polygon, so that value is read back as its colour.
  out.i(kColourForm);
  out.i(f->nverts);
  out.i(f->npolys);
  out.doubles(f->verts, 3L * f->nverts);
  for (int i = 0; f->polys && i < f->npolys; ++i) {
    const gco_fsol_poly &p = f->polys[i];
    out.i(p.nloops);
    out.doubles(p.normal, 3);
    put_loops(out, p.loops, p.nloops);
    out.i(p.colour);
  }
}

void put_fsol2(gco_file_writer *writer, const gco_fsol2 *f, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(f)) return;
  out.i(kColourForm);
  out.i(f->nverts);
  out.i(f->npolys);
  out.doubles(f->verts, 3L * f->nverts);
  out.doubles(f->normals, 3L * f->nverts);
  for (int i = 0; f->polys && i < f->npolys; ++i) {
    const gco_fsol2_poly &p = f->polys[i];
    out.i(p.tag1);
    out.i(p.nloops);
    out.i(p.tag2);
    out.i(p.tag3);
    put_loops(out, p.loops, p.nloops);
    out.i(p.colour);
  }
  const int nfaces = f->Face_facets && f->nfaces > 0 ? f->nfaces : 0;
  out.i(nfaces);
  for (int i = 0; i < nfaces; ++i) {
    const Face_faces_struct *e = f->Face_facets[i];
    // A null entry is written as face 0 with no facets, which keeps the number of entries equal to
    // the count just written.
    out.i(e ? e->face : 0);
    const int n = e && e->ifacet ? e->nfacets : 0;
    out.i(n);
    if (n > 0) out.ints(e->ifacet, n);
  }
}

void put_csol(gco_file_writer *writer, const gco_csol *c, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(c)) return;
  // get_csol looks for the extra list from form 4 on, so the 4 commits this function to writing
  // its count, even as 0.
  out.i(4);
  const int n = c->nodes && c->node_values && c->nnodes > 0 ? c->nnodes : 0;
  out.i(n);
  out.ints(c->nodes, 3L * n);
  out.ints(c->node_values, n);
  const int m = c->extra && c->nextra > 0 ? c->nextra : 0;
  out.i(m);
  out.ints(c->extra, m);
}

void put_detail(gco_file_writer *writer, const gco_detail *d, int *status) {
  gco_out out{writer, status};
  if (!out.ok()) return;
  out.i(3);
  const int n = d && d->members && d->nmembers > 0 ? d->nmembers : 0;
  out.i(n);
  out.ints(d ? d->members : nullptr, n);
}

void put_ditto(gco_file_writer *writer, const gco_ditto *d, int *status) {
  gco_out out{writer, status};
  if (!out.ok()) return;
  out.i(3);
  // The -1 ends the record, matching the early return in get_ditto.
  if (!d || d->detail < 0) return out.i(-1);
  out.i(d->detail);
  out.d(d->scale);
  out.doubles(d->matrix, 9);
  out.doubles(d->translation, 3);
}
