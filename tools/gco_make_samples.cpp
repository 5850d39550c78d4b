// Writes the bundled sample entity files: gco_make_samples <directory>.
// The files depend on nothing but the fixture builder, so a rerun rewrites
// them byte for byte.
#include "gco_fixtures.h"
#include "rk_shell.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gco_make_samples <directory>\n");
    return 2;
  }
  quiet_switch = 1; // no completion footer per file
  if (gco_fixture_write_samples(argv[1]) != 0) {
    std::fprintf(stderr, "gco_make_samples: cannot write the samples into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
