// Whole trees: close, clone, merge, and the module registration.
#include "ikreg.h"

// Registers the settings module and works on whole node trees: closing, deep copying and merging
// them. The public calls check their arguments and report a kpgError on bad ones, then hand over
// to recursive helpers that handle a node's values first and its children after. Merging writes
// into the destination and leaves the source to its owner.
int kregModuleIndex = 0;

int ikregRegisterModule(int *index, const char *name, const char *description) {
  // Zero means not yet registered, so a repeated call skips this and returns the stored index.
  if (*index == 0) {
    *index = kpgModuleRegister(name);
    kpgModuleSetInfo(*index, description, "20.0.0.0-P5KNN2");
  }
  return *index;
}

int kregLibraryRegister(void) {
  kpgLibraryRegister();
  return ikregRegisterModule(&kregModuleIndex, "kreg", "kregNode utility library");
}

int kregClose(kregNode *tree) {
  if (!ikregIsTree(tree)) return kpgError(KREG_ERROR_CLOSE_TREE, 1, "The registry is invalid.\n");
  ikregNodeFree(tree);
  IKREG_MONITOR(KREG_MONITOR_OPEN, "kregClose - finished\n");
  return 0;
}

// A null root makes the new node the root of its copy. The recursion passes that root down, so a
// descendant's root points into the copy and not into the source.
kregNode *ikregNodeClone(kregNode *source, kregNode *root) {
  kregNode *node = ikregNodeCreate(source->name);
  node->modified = source->modified;
  node->root = root ? root : node;
  for (kregValue *v = source->value; v; v = v->next) {
    kregValue *copy = ikregNodeSetCreateValue(node, v->name, v->text);
    copy->defaultFlag = v->defaultFlag;
    copy->addedFlag = v->addedFlag;
  }
  for (kregNode *c = source->child; c; c = c->next)
    ikregNodeAddChild(node, ikregNodeClone(c, node->root));
  return node;
}

kregNode *kregClone(kregNode *tree) {
  if (!ikregIsTree(tree)) {
    kpgError(KREG_ERROR_CLONE_TREE, 1, "The registry is invalid.\n");
    return nullptr;
  }
  IKREG_MONITOR(KREG_MONITOR_CLONE, "Clone registry tree [%s]\n", tree->name);
  kregNode *copy = ikregNodeClone(tree, nullptr);
  IKREG_MONITOR(KREG_MONITOR_CLONE, "Done clone\n");
  return copy;
}

void ikregNodeMerge(kregNode *destination, kregNode *source) {
  for (kregValue *v = source->value; v; v = v->next) {
    kregValue *target = ikregNodeSetCreateValue(destination, v->name, v->text);
    // Unlike the clone, a merge does not carry addedFlag over.
    target->defaultFlag = v->defaultFlag;
  }
  for (kregNode *c = source->child; c; c = c->next)
    ikregNodeMerge(ikregNodeGetCreateChild(destination, c->name), c);
}

// The walk starts at the parent, so a node does not count as below itself.
static bool isBelow(const kregNode *node, const kregNode *top) {
  for (node = node->parent; node; node = node->parent)
    if (node == top) return true;
  return false;
}

static void mergeNodes(kregNode *destination, kregNode *source) {
  IKREG_MONITOR(KREG_MONITOR_MERGE, "Merge registry tree [%s]\n", source->name);
  if (isBelow(destination, source)) {
    // Merging into its own subtree would keep finding the children it has just
    // made; merge from a snapshot instead.
    kregNode *snapshot = ikregNodeClone(source, nullptr);
    ikregNodeMerge(destination, snapshot);
    ikregNodeFree(snapshot);
  } else {
    ikregNodeMerge(destination, source);
  }
  IKREG_MONITOR(KREG_MONITOR_MERGE, "Done merge\n");
}

int kregMerge(kregNode *destination, kregNode *source) {
  if (!ikregIsTree(destination) || !ikregIsTree(source))
    return kpgError(KREG_ERROR_MERGE_TREE, 1, "The registry is invalid.\n");
  mergeNodes(destination, source);
  return 0;
}

// Asks only for non-null nodes, where kregMerge wants both to pass ikregIsTree.
int kregNodeMerge(kregNode *destination, kregNode *source) {
  if (!destination || !source)
    return kpgError(KREG_ERROR_NODE_MERGE, 1, "The registry is invalid.\n");
  mergeNodes(destination, source);
  return 0;
}
