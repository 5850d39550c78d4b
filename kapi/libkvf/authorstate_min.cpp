// The least of the author-state model that the assembly tree needs. Nothing
// creates author-state references yet, so a node never holds one; should one
// appear, its release says what is missing.
#include "ikvf.h"

void ikvfFreeAuthorStateRefs(kvfAssembly *node) {
  if (node->authorStateRefs)
    kpgWarning(1,
               "kvfAuthorStateRefFree: author-state references are not built yet, they are not "
               "freed\n");
  node->authorStateRefs = nullptr;
}

// What output generation and merging need of author states. A node never
// holds one yet; should one appear, these say what is missing.
static void statesNotBuilt(const kvfAssembly *node, const char *what) {
  if (node && node->authorStateRefs)
    kpgWarning(1, "Author states are not built yet: %s of [%s] not done\n", what,
               ikvfShow(node->name));
}

void ikvfAuthorStatesSetId(kvfAssembly *top, kvfAssembly **, int, const char *) {
  statesNotBuilt(top, "the component id update");
}

void ikvfAuthorStatesMarkSubstituted(kvfAssembly *top, const kvfIdPath *) {
  statesNotBuilt(top, "the marking of substituted components");
}

void ikvfAuthorStatesFixAppearances(kvfAssembly *node) {
  statesNotBuilt(node, "the appearance fix-up");
}

static void stateNotBuilt(const void *state, const char *what) {
  if (state) kpgWarning(1, "%s: author states are not built yet\n", what);
}

void kvfComponentStateSetIdByPath(kvfComponentState *states, kvfAssembly **, int, int,
                                  const char *) {
  stateNotBuilt(states, "kvfComponentStateSetIdByPath");
}

void kvfFileUpdateStateIdsTop(kvfAuthorStateRef *refs, kvfAssembly **, int, const char *) {
  stateNotBuilt(refs, "kvfFileUpdateStateIdsTop");
}

void kvfComponentStateFixAppearances(kvfComponentState *states) {
  stateNotBuilt(states, "kvfComponentStateFixAppearances");
}

void kvfAuthorStateItemsFixAppearances(kvfAuthorStateItem *items) {
  stateNotBuilt(items, "kvfAuthorStateItemsFixAppearances");
}
