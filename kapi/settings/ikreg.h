// Internal helpers shared by the settings-tree sources.
#pragma once

#include "kpg_msg.h"
#include "kreg.h"

// Monitor line of module "kreg"; formats nothing unless the bit is on.
#define IKREG_MONITOR(bit, ...)                                                              \
  do {                                                                                       \
    if (kpgMonitorOn(kregModuleIndex, (bit))) kpgMonitorPrint(kregModuleIndex, __VA_ARGS__); \
  } while (0)

kregNode *ikregNodeCreate(const char *name);
void ikregNodeAddChild(kregNode *parent, kregNode *child);
kregNode *ikregNodeFindChild(kregNode *parent, const char *name);
kregValue *ikregNodeFindValue(kregNode *node, const char *name);
kregValue *ikregValueCreate(const char *name);
void ikregNodeAddValue(kregNode *node, kregValue *value);
void ikregValueSetText(kregValue *value, const char *text);
void ikregNodeUnlink(kregNode *node);
void ikregValueUnlink(kregValue *value);
void ikregNodeFree(kregNode *node);
void ikregValueFree(kregValue *value);
kregNode *ikregNodeClone(kregNode *source, kregNode *root);
void ikregNodeMerge(kregNode *destination, kregNode *source);
// Finds or appends the value without reporting (node and name are valid).
kregValue *ikregNodeSetCreateValue(kregNode *node, const char *name, const char *text);
// Where a tag path ends: the offset of its first '=' outside brackets, or its length.
size_t ikregTagPathEnd(const char *path);
// Child of exactly that name, created in sorted order when missing.
kregNode *ikregNodeGetCreateChild(kregNode *parent, const char *name);
// Registers a module once; returns its index.
int ikregRegisterModule(int *index, const char *name, const char *description);
inline bool ikregIsTree(const kregNode *node) { return node && node->root == node; }

#include <string>
bool ikregExpandIncludeName(const char *text, std::string &out);
