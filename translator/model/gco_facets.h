// The facet blocks of the surface facetter as the entity-file writer stores
// them in the facet section after the entities: points with their surface
// parameters and facets over them.
#pragma once

#include "gco_block.h"
#include "gco_file.h"

struct ogl_facet {
  double normal[3]; // unit normal
  int nloops;       // every facet that leaves the facetter has one loop
  int *loops;       // per loop: vertex count, then that many point indices
  int face;         // the face the facet belongs to; 0 when none
  double *vnormals; // one normal per loop vertex, in loop order, or null
};

struct ogl_fsurf {
  int npoints;
  int nfacets;
  double *points;    // x, y, z, max_points entries
  double *params;    // u, v on the surface each point was made from, max_points entries
  ogl_facet *facets; // max_facets entries
  int max_points;
  int max_facets;
  int grow_step; // a quarter of the first point capacity of a grid facetting block, else 0
  double box[6]; // min x, y, z, max x, y, z of a working block's points
};

// The producer of the facet section, installed by the facetter at start-up
// (the writer sits below it): the blocks of an entity block, and their
// release.
struct gco_facet_section_calls {
  int (*create)(gco_block *block, ogl_fsurf ***blocks, int *count);
  void (*release)(ogl_fsurf **blocks, int count);
};
void gco_install_facet_section(const gco_facet_section_calls *calls);
// The facet-output switch of write_gco_file: 0 at start, and nothing in the
// conversion road sets it. When it is on the file ends with the "RKL OGL "
// section.
extern int gco_facet_output;
// Writes the section: the marker, 1, the block count and every block.
void put_gco_facet_section(gco_file_writer *writer, gco_data *slots, int count, int *status);
