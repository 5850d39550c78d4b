// Least form of the solid face validation pass: the face validation and its
// repairs (seam loops, splits at the seams of closed surfaces) are not
// built. A solid whose topology check finds exceptions is not acceptable, as
// the pass would find; any other is answered with RK_NOT_BUILT, saying that
// its faces were not validated, since the pass cannot say it is acceptable.
#include <cstdlib>
#include <cstring>

#include "rk_repair.h"
#include "rk_shell.h"

int validate_solid_faces_block(gco_block *block, int solid) {
  const char *switched = getenv("RKC_VALIDATE");
  if (switched && strcmp(switched, "OFF") == 0) return 0;
  const int topology = check_solid_topology(block, solid);
  if (topology != 0) return topology;
  log_warn("Face validation is not built: the faces of solid [%d] are not validated\n", solid);
  return RK_NOT_BUILT;
}
