// kreg: the settings tree. Named nodes whose children are kept sorted by
// case-insensitive name, each with an ordered list of name=value pairs, read
// from and written to a line-oriented text format. Recipes, job settings and
// the configuration program's data all live in such trees.
//
// Every failure is reported through the kit's numbered error reporter
// (codes 3000-3022) and signalled by a null or -1 result.
#pragma once

#include "kpg_limits.h"

struct kregValue;

struct kregNode {
  kregNode *next;         // next sibling
  kregNode *child;        // first child
  kregNode *parent;       // null for a root or a detached node
  kregNode *root;         // a root points at itself
  kregValue *value;       // first value
  unsigned char modified; // set by users of the tree to mark it as changed
  char *name;             // held inside the node record
};

struct kregValue {
  kregNode *node; // owning node
  kregValue *next;
  char *text;                // owned; null when set from a null text
  unsigned char defaultFlag; // a default: left out when written
  unsigned char addedFlag;   // added at run time: appended on close
  char *name;                // held inside the value record
};

// Error codes of the settings tree.
enum {
  KREG_ERROR_OPEN = 3000,
  KREG_ERROR_OPEN_TREE = 3001,
  KREG_ERROR_CLOSE_TREE = 3002,
  KREG_ERROR_CLONE_TREE = 3003,
  KREG_ERROR_MERGE_TREE = 3004,
  KREG_ERROR_EXPORT_NODE = 3005,
  KREG_ERROR_EXPORT_OPEN = 3006,
  KREG_ERROR_APPEND_NODE = 3007,
  KREG_ERROR_APPEND_OPEN = 3008,
  KREG_ERROR_NODE_NAME = 3009,
  KREG_ERROR_DELETE_NODE = 3010,
  KREG_ERROR_NODE_MERGE = 3011,
  KREG_ERROR_ADD_CHILD = 3012,
  KREG_ERROR_CHILD_START = 3013,
  KREG_ERROR_CHILD_PATH = 3014,
  KREG_ERROR_VALUE_DELETE = 3015,
  KREG_ERROR_GET_VALUE = 3016,
  KREG_ERROR_SET_VALUE = 3017,
  KREG_ERROR_CREATE_NAME = 3018,
  KREG_ERROR_VALUE_NODE = 3019,
  KREG_ERROR_VALUE_NAME = 3020,
  KREG_ERROR_INCLUDE_NESTING = 3021, // an #include cycle or runaway nesting
  KREG_ERROR_INCLUDE_NAME = 3022,
};

// Monitor bits of module "kreg".
enum : unsigned {
  KREG_MONITOR_DELETE = 0x2,
  KREG_MONITOR_EXPORT = 0x4,
  KREG_MONITOR_CLONE = 0x8,
  KREG_MONITOR_OPEN = 0x20,
  KREG_MONITOR_LINE = 0x40,
  KREG_MONITOR_MERGE = 0x80,
  KREG_MONITOR_LOOKUP = 0x100,
};

// Size of the buffer kregNodeGetPath writes into; paths are cut to fit.
enum { KREG_PATH_SIZE = KPG_LIMIT_JOINED_PATH };
// The reader keeps this many characters of a line.
enum { KREG_LINE_SIZE = 4096 };
// Files an #include chain may hold open at once.
enum { KREG_INCLUDE_DEPTH = KPG_LIMIT_INCLUDE_DEPTH };

// ---- trees ----
kregNode *kregOpen(kregNode *tree, const char *path);
int kregClose(kregNode *tree);
kregNode *kregClone(kregNode *tree);
int kregMerge(kregNode *destination, kregNode *source);
int kregNodeMerge(kregNode *destination, kregNode *source);
int kregExport(kregNode *node, const char *path);
int kregExportDiff(kregNode *node, const char *path, kregNode *comparison);
int kregAppendAdded(kregNode *node, const char *path);
// One line of the text format, read into the tree of root.
void kregLineProcess(kregNode *root, const char *line);

// ---- nodes ----
kregNode *kregNodeGetCreateChildFromName(kregNode *start, const char *path, int create);
kregNode *kregNodeCreate(const char *name);
int kregNodeAddChild(kregNode *parent, kregNode *child);
void kregNodeUnlink(kregNode *node);
void kregNodeDelete(kregNode *node);
// Writes the node's path into buffer (KREG_PATH_SIZE bytes); returns buffer.
char *kregNodeGetPath(kregNode *node, char *buffer);

// ---- values ----
kregValue *kregNodeGetValue(kregNode *node, const char *name, const char **text);
kregValue *kregNodeSetValue(kregNode *node, const char *name, const char *text);
kregValue *kregNodeSetCreateValue(kregNode *node, const char *name, const char *text);
void kregValueDelete(kregValue *value);

// ---- text helpers (allocated results; the caller frees them) ----
char *kregStringEscape(const char *text);
char *kregStringUnescape(const char *text);
char *kregStringExpand(const char *text);
// One block: a null-terminated array of component pointers followed by the
// components; null for a null or empty path.
char **kregTagSplit(const char *path);

// Module "kreg"; once. Returns the module index.
int kregLibraryRegister(void);
extern int kregModuleIndex;
