// Writes the bundled sample entity files: gco_make_samples <directory>.
// The files depend on nothing but the fixture builder, so a rerun rewrites
// them byte for byte.
//
//   gco_make_samples other <input> <output>
// writes the entity file as a source other than CATIA V5 gives the same
// model: a face on a cylinder, cone, sphere or torus has its sense (dirn)
// against the normal pointing away from the axis, the opposite of CATIA V5's
// (the real-model table converts the samples so; the source code itself is
// set by the caller).
#include "gco_fixtures.h"
#include "rk_shell.h"

#include <cstdio>
#include <cstring>

namespace {

int write_other_source(const char *input, const char *output) {
  gco_block block{};
  read_gco_file(input, &block);
  if (block.count == 0) return 1;
  for (int id = 0; id < block.count; ++id) {
    gco_face *face = gco_live_body<gco_face>(&block, id, GCO_FACE);
    if (!face || face->surfid < 0 || face->surfid >= block.count ||
        !block.slots[face->surfid].header)
      continue;
    const int type = block.slots[face->surfid].header->type;
    if (type >= GCO_CYLINDER && type <= GCO_TORUS) face->dirn = -face->dirn;
  }
  const int rc = write_gco_file(output, 1, block.slots, block.count);
  free_gco_block(&block);
  return rc == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  quiet_switch = 1; // no completion footer per file
  if (argc == 4 && std::strcmp(argv[1], "other") == 0) return write_other_source(argv[2], argv[3]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: gco_make_samples <directory> | other <input> <output>\n");
    return 2;
  }
  if (gco_fixture_write_samples(argv[1]) != 0) {
    std::fprintf(stderr, "gco_make_samples: cannot write the samples into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
