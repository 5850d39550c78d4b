// The facet section of the entity file: after the entities, the marker
// "RKL OGL ", the form 1 and the fine and coarse facet blocks that the
// surface facetter makes of the block.
#include <cstdlib>

#include "gco.h"
#include "gco_facets.h"
#include "rk_shell.h"

int gco_facet_output = 0;

namespace {

gco_facet_section_calls installed{nullptr, nullptr};

// A point index as the file holds it: a signed 16-bit value.
constexpr int kMaxFilePoints = 32768;

void put_int(gco_file_writer *w, int value, int *status) {
  if (*status == 0) *status = put_gco_int(w, value);
}

void put_doubles(gco_file_writer *w, const double *values, long n, int *status) {
  for (long k = 0; *status == 0 && k < n; ++k) *status = put_gco_double(w, values[k]);
}

// One block; a block whose indices do not fit the file's 16 bits is
// written empty (reported) rather than with wrapped indices.
void put_block(gco_file_writer *w, const ogl_fsurf &b, int number, int *status) {
  const bool fits = b.npoints <= kMaxFilePoints;
  if (!fits)
    log_error("Error - facet block %d has %d points, more than the entity file holds (%d)\n",
              number, b.npoints, kMaxFilePoints);
  const int np = fits ? b.npoints : 0, nf = fits ? b.nfacets : 0;
  put_int(w, 1, status);
  put_int(w, np, status);
  put_int(w, nf, status);
  put_doubles(w, b.points, 3L * np, status);
  put_doubles(w, b.params, 2L * np, status);
  for (int i = 0; i < nf && *status == 0; ++i) {
    const ogl_facet &f = b.facets[i];
    put_doubles(w, f.normal, 3, status);
    put_int(w, f.nloops, status);
    long vertices = 0;
    for (int l = 0, p = 0; l < f.nloops; ++l) {
      const int count = f.loops[p];
      put_int(w, count, status);
      for (int k = 1; k <= count; ++k) put_int(w, static_cast<short>(f.loops[p + k]), status);
      vertices += count;
      p += count + 1;
    }
    put_int(w, f.face, status);
    if (f.vnormals && vertices > 0) put_doubles(w, f.vnormals, 3 * vertices, status);
  }
}

} // namespace

void gco_install_facet_section(const gco_facet_section_calls *calls) {
  installed = calls ? *calls : gco_facet_section_calls{nullptr, nullptr};
}

void put_gco_facet_section(gco_file_writer *w, gco_data *slots, int count, int *status) {
  if (!installed.create) {
    log_error("Error - facet output is on but no facetter is installed\n");
    *status = -1;
    return;
  }
  gco_block view{slots, count, count, 0};
  ogl_fsurf **blocks = nullptr;
  int n = 0;
  if (installed.create(&view, &blocks, &n) != 0) n = 0;
  if (w->text && w->fill > 0 && *status == 0) *status = flush_gco_record(w);
  if (*status == 0) *status = put_gco_bytes(w, "RKL OGL ", 8);
  put_int(w, 1, status);
  put_int(w, n, status);
  if (n > 0) log_info("Writing %d facetted surfaces data to file\n", n);
  for (int k = 0; k < n && *status == 0; ++k) put_block(w, *blocks[k], k, status);
  if (w->text && *status == 0) *status = flush_gco_record(w);
  // The writer is the blocks' last user: they go once written.
  if (installed.release) installed.release(blocks, n);
}
