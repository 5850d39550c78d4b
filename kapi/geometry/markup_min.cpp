// Least forms of the leader stroking of markups: not built. A markup with
// leaders gets no leader meshes, which each says, answering -1.
#include "ikgl.h"

namespace {

int leadersNotStroked(kglMarkup *markup, const char *what) {
  if (!markup || markup->leaderCount == 0) return 0;
  kpgWarning(1, "%s is not built yet: the markup's leaders are not drawn\n", what);
  return -1;
}

} // namespace

int kglMarkupStrokeArrows(kglMarkup *markup) {
  return leadersNotStroked(markup, "kglMarkupStrokeArrows");
}

int kglMarkupStrokeLeaders(kglMarkup *markup) {
  return leadersNotStroked(markup, "kglMarkupStrokeLeaders");
}
