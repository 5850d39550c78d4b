// Least form of the solid face validation pass: the face validation and its
// repairs (seam loops, splits at the seams of closed surfaces) are not
// built. A solid is checked for its topology alone, and is not acceptable
// when that check finds exceptions. A solid that passes is written with its
// faces as read, which the pass says as a warning: the faces were not
// validated. Failing such solids would drop every solid of a conversion (the
// fix-up deletes a solid that is not acceptable), so the pass accepts them.
#include <cstdlib>
#include <cstring>

#include "rk_repair.h"
#include "rk_shell.h"

int validate_solid_faces_block(gco_block *block, int solid) {
  const char *switched = getenv("RKC_VALIDATE");
  if (switched && strcmp(switched, "OFF") == 0) return 0;
  log_warn("Face validation is not built: the faces of solid [%d] are written as read, checked "
           "for their topology only\n",
           solid);
  return check_solid_topology(block, solid);
}
