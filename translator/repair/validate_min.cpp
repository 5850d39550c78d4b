// Least form of the solid face validation pass: the face validation and its
// repairs (seam loops, splits at the seams of closed surfaces) are not
// built. A solid is checked for its topology alone, which the pass says, and
// is not acceptable when that check finds exceptions.
#include <cstdlib>
#include <cstring>

#include "rk_repair.h"
#include "rk_shell.h"

int validate_solid_faces_block(gco_block *block, int solid) {
  const char *switched = getenv("RKC_VALIDATE");
  if (switched && strcmp(switched, "OFF") == 0) return 0;
  log_info("Face validation is not built: solid [%d] is checked for its topology only\n", solid);
  return check_solid_topology(block, solid);
}
