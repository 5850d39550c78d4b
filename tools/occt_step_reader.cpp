// The STEP reader behind the stand-in "quenby_vwr.cmd": reads a STEP file
// (AP203, AP214, AP242) with OpenCASCADE's STEP/XCAF reader and writes the
// entity file through the entity model's own writer, as an outside CAD
// reader of a system other than CATIA V5 (source code 23) would: one solid or
// sheet per body with faces, loops, trimming curves, edges and vertices, the
// products' names and colours, the solids' mass properties, and an assembly
// as details placed by instances.
//
//   occt_step_reader INPUT ENTITY_FILE
//
// Exit status 0 when the entity file was written; otherwise a message on
// standard error and no entity file.
#include <cstdio>
#include <string>
#include <vector>

#include "occt_step.h"

// In a sanitizer build the kernel's own start-up allocations, held until the
// process ends, are not ours to report (where the environment turns leak
// detection back on, occt_step.cpp suppresses them).
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: occt_step_reader INPUT ENTITY_FILE\n");
    return 2;
  }
  model read;
  if (read_step_model(argv[1], &read) != 0) return 1;
  // The kernel reads STEP in millimetres.
  model_unit_factor = 1.0;
  gco_block block{nullptr, 0, 0, 10};
  std::vector<shape_writer> writers;
  int rc = model_block(read, &block, &writers);
  if (rc != 0)
    fprintf(stderr, "the shapes of [%s] cannot be written as entities\n", argv[1]);
  else if ((rc = write_gco_file(argv[2], 1, block.slots, block.count)) != 0)
    fprintf(stderr, "cannot write [%s]\n", argv[2]);
  free_gco_block(&block);
  return rc == 0 ? 0 : 1;
}
