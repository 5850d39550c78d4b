// Node and value records, sorted children, ordered values and tag paths.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>
#include <cstdlib>

#include "ikreg.h"
#include "kpg_mem.h"
#include "kpg_text.h"

// A record and its name are one allocation: the name follows the record.
template <typename Record>
static Record *createNamed(const char *name) {
  size_t length = std::strlen(name);
  // The extra byte holds the terminator, so "abc" adds four bytes. Zeroing leaves all links, flags
  // and text null. Because the name lies inside the block, freeing the record frees it too, and it
  // must not be freed separately.
  Record *record = (Record *)kpgCalloc(1, sizeof(Record) + length + 1);
  record->name = (char *)(record + 1);
  std::memcpy(record->name, name, length + 1);
  return record;
}

kregNode *ikregNodeCreate(const char *name) {
  if (!name) {
    kpgError(KREG_ERROR_CREATE_NAME, 1, "ikregNodeCreate: The node name is invalid.\n");
    return nullptr;
  }
  // A new node has a null root, so it does not count as a tree until something points its root at
  // itself.
  return createNamed<kregNode>(name);
}

// The name must not be null, as its length is taken unchecked.
kregValue *ikregValueCreate(const char *name) { return createNamed<kregValue>(name); }

// Every node stores its root, so moving a subtree means updating all of it.
static void setRoot(kregNode *node, kregNode *root) {
  node->root = root;
  for (kregNode *c = node->child; c; c = c->next) setRoot(c, root);
}

// Inserted before the first child whose name sorts after it, so equal names
// keep their order of arrival.
void ikregNodeAddChild(kregNode *parent, kregNode *child) {
  // The child must already be detached, since its next link is overwritten. Inserting "b" among
  // "A", "B", "C" places it after "B".
  kregNode **link = &parent->child;
  while (*link && kpgStricmp((*link)->name, child->name) <= 0) link = &(*link)->next;
  child->next = *link;
  *link = child;
  child->parent = parent;
  // Under a detached parent the subtree takes a null root; adding that parent to a tree later
  // passes the right root down.
  setRoot(child, parent->root);
}

// The children are sorted, so the walk stops at the first name past the one wanted.
kregNode *ikregNodeFindChild(kregNode *parent, const char *name) {
  for (kregNode *c = parent->child; c; c = c->next) {
    int cmp = kpgStricmp(c->name, name);
    if (cmp == 0) return c;
    if (cmp > 0) break;
  }
  return nullptr;
}

kregNode *ikregNodeGetCreateChild(kregNode *parent, const char *name) {
  kregNode *child = ikregNodeFindChild(parent, name);
  if (child) return child;
  child = ikregNodeCreate(name);
  if (child) ikregNodeAddChild(parent, child);
  return child;
}

// A pre-filter for the linear value lookup: two names that differ, other than
// in the case of an ASCII letter, before any non-ASCII byte cannot compare equal
// under any mode's case-insensitive compare. Names it passes are confirmed by
// the kit's compare.
static inline int foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// "Scale" and "split" are rejected at the second letter, and "abc" against "abcd" at the
// terminator, so neither string is read past its end. A byte of 0x80 or above gives true, leaving
// the decision to the full compare.
static inline bool mayBeEqual(const char *a, const char *b) {
  for (;; a++, b++) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 0x80 || y >= 0x80) return true;
    if (foldAscii(x) != foldAscii(y)) return false;
    if (x == 0) return true;
  }
}

kregValue *ikregNodeFindValue(kregNode *node, const char *name) {
  for (kregValue *v = node->value; v; v = v->next)
    if (mayBeEqual(v->name, name) && kpgStricmp(v->name, name) == 0) return v;
  return nullptr;
}

// Appended at the end, because values keep their order of arrival, unlike the sorted children.
void ikregNodeAddValue(kregNode *node, kregValue *value) {
  kregValue **link = &node->value;
  while (*link) link = &(*link)->next;
  *link = value;
  value->next = nullptr;
  value->node = node;
}

void ikregValueSetText(kregValue *value, const char *text) {
  // Duplicated before the old text is freed, so the new text may point into the old one. Pointers
  // obtained earlier through kregNodeGetValue are invalid afterwards.
  char *copy = kpgStrdup(text);
  std::free(value->text);
  value->text = copy;
}

// An existing value keeps its place in the list and its flags; only its text changes.
kregValue *ikregNodeSetCreateValue(kregNode *node, const char *name, const char *text) {
  kregValue *value = ikregNodeFindValue(node, name);
  if (!value) {
    value = ikregValueCreate(name);
    ikregNodeAddValue(node, value);
  }
  ikregValueSetText(value, text);
  return value;
}

// Removes item from a singly linked list threaded through its next links.
template <typename T>
static void removeFromList(T **head, T *item) {
  // An item that is not in the list leaves it unchanged.
  for (T **link = head; *link; link = &(*link)->next)
    if (*link == item) {
      *link = item->next;
      return;
    }
}

// The root fields of the subtree keep their old value until ikregNodeAddChild sets them anew.
void ikregNodeUnlink(kregNode *node) {
  if (node->parent) removeFromList(&node->parent->child, node);
  node->parent = nullptr;
  node->next = nullptr;
}

void ikregValueUnlink(kregValue *value) {
  if (value->node) removeFromList(&value->node->value, value);
  value->node = nullptr;
  value->next = nullptr;
}

// Does not touch the owning node's list, so a value that is still linked must be unlinked first.
void ikregValueFree(kregValue *value) {
  std::free(value->text);
  std::free(value);
}

// Frees the whole subtree, reading each next link before the record holding it goes. The node's
// own parent is not updated, so callers unlink it first.
void ikregNodeFree(kregNode *node) {
  kregNode *c = node->child;
  while (c) {
    kregNode *next = c->next;
    ikregNodeFree(c);
    c = next;
  }
  kregValue *v = node->value;
  while (v) {
    kregValue *next = v->next;
    ikregValueFree(v);
    v = next;
  }
  std::free(node);
}

// ---- public node operations ----

kregNode *kregNodeCreate(const char *name) {
  if (!name) {
    kpgError(KREG_ERROR_NODE_NAME, 1, "The node name is invalid.\n");
    return nullptr;
  }
  return ikregNodeCreate(name);
}

// Climbs the parent links. A node counts as part of its own subtree, which is why kregNodeAddChild
// also refuses to add a node to itself.
static bool isInSubtree(const kregNode *node, const kregNode *top) {
  for (; node; node = node->parent)
    if (node == top) return true;
  return false;
}

int kregNodeAddChild(kregNode *parent, kregNode *child) {
  // A node moved below itself would make the tree a cycle.
  if (!parent || !child || isInSubtree(parent, child))
    return kpgError(KREG_ERROR_ADD_CHILD, 1, "The registry is invalid.\n");
  // Needed before the insertion, which overwrites the next link and would otherwise leave the node
  // in its old parent's list as well.
  ikregNodeUnlink(child);
  ikregNodeAddChild(parent, child);
  return 0;
}

void kregNodeUnlink(kregNode *node) {
  if (node) ikregNodeUnlink(node);
}

void kregNodeDelete(kregNode *node) {
  if (!node) {
    kpgError(KREG_ERROR_DELETE_NODE, 1, "The registry is invalid.\n");
    return;
  }
  IKREG_MONITOR(KREG_MONITOR_DELETE, "kregNodeDelete %s\n", node->name);
  ikregNodeUnlink(node);
  ikregNodeFree(node);
}

// Appends text to the path buffer, cutting at KREG_PATH_SIZE - 1 bytes.
static size_t appendPath(char *buffer, size_t used, const char *text) {
  // The used length never exceeds KREG_PATH_SIZE - 1, so this cannot wrap below zero. Once the
  // buffer is full, further text is dropped and the terminator still fits.
  size_t room = KREG_PATH_SIZE - 1 - used;
  size_t length = std::strlen(text);
  if (length > room) length = room;
  std::memcpy(buffer + used, text, length);
  buffer[used + length] = '\0';
  return used + length;
}

// Writes the parent's path first, so names run from the top down. A root contributes neither a
// name nor a slash: root, "a", "b" gives "a/b". A detached top node is no root, so its name does
// appear.
static size_t writePath(const kregNode *node, char *buffer) {
  if (!node->parent || node->root == node) {
    buffer[0] = '\0';
    return node->root == node ? 0 : appendPath(buffer, 0, node->name);
  }
  size_t used = writePath(node->parent, buffer);
  if (node->parent->root != node->parent) used = appendPath(buffer, used, "/");
  return appendPath(buffer, used, node->name);
}

char *kregNodeGetPath(kregNode *node, char *buffer) {
  buffer[0] = '\0';
  if (node) writePath(node, buffer);
  return buffer;
}

// ---- tag paths ----

// Splits a tag path into components: '/' outside brackets separates, the path
// ends at the first '=' outside brackets. Returns the components separated by
// terminators and their start offsets; warns about every empty component that a
// following '/' ends.
size_t ikregTagPathEnd(const char *path) {
  // In "a[x=1]/b=5" the first '=' lies at depth 1 and is passed over, so the result is 8, the
  // offset of the second.
  int depth = 0;
  size_t i = 0;
  for (; path[i]; i++) {
    if (path[i] == '[')
      depth++;
    else if (path[i] == ']')
      depth--;
    if (depth == 0 && path[i] == '=') break;
  }
  return i;
}

// For "a//b" the text becomes "a", an empty component and "b", with starts 0, 2 and 3. Offsets are
// kept instead of pointers because the string may move as it grows.
static std::string splitComponents(const char *path, std::vector<size_t> &starts) {
  std::string copy;
  starts.assign(1, 0);
  size_t end = ikregTagPathEnd(path);
  int depth = 0;
  for (size_t i = 0; i < end; i++) {
    char c = path[i];
    if (c == '[')
      depth++;
    else if (c == ']')
      depth--;
    if (depth == 0 && c == '/') {
      if (copy.size() == starts.back()) kpgWarning(1, "Zero length tag component in [%s]\n", path);
      copy.push_back('\0');
      starts.push_back(copy.size());
      continue;
    }
    copy.push_back(c);
  }
  return copy;
}

char **kregTagSplit(const char *path) {
  if (!path || !*path) return nullptr;
  std::vector<size_t> starts;
  std::string copy = splitComponents(path, starts);
  if (starts.size() == 1 && copy.empty()) return nullptr; // nothing before the '='
  size_t count = starts.size();
  size_t arrayBytes = sizeof(char *) * (count + 1);
  // The pointers come first and the text follows directly, so one free releases both. For "a/b"
  // that is three pointers, the last null, and four bytes of text.
  char **block = (char **)kpgMalloc(arrayBytes + copy.size() + 1);
  char *text = (char *)block + arrayBytes;
  // Copied by size, as the text has terminators inside it and a string copy would stop at the
  // first.
  std::memcpy(text, copy.c_str(), copy.size() + 1);
  for (size_t k = 0; k < count; k++) block[k] = text + starts[k];
  block[count] = nullptr;
  return block;
}

// Follows the path one component at a time, matching names without regard to case. A null path
// means the start node itself, while an empty one is an error. Without create, a missing component
// gives null and no report.
kregNode *kregNodeGetCreateChildFromName(kregNode *start, const char *path, int create) {
  if (!start) {
    kpgError(KREG_ERROR_CHILD_START, 1, "The registry is invalid.\n");
    return nullptr;
  }
  if (!path) return start;
  char **parts = kregTagSplit(path);
  if (!parts) {
    kpgError(KREG_ERROR_CHILD_PATH, 1,
             "kregNodeGetCreateChildFromName: The node name [%s] is invalid.\n", path);
    return nullptr;
  }
  kregNode *node = start;
  // A null child ends the loop and becomes the result, so the parts are freed on that way out too.
  // Nodes created before a failure stay in the tree.
  for (char **p = parts; node && *p; p++) {
    kregNode *child = ikregNodeFindChild(node, *p);
    if (!child && create) {
      child = ikregNodeCreate(*p);
      if (!child)
        kpgError(KREG_ERROR_ADD_CHILD, 1, "The registry is invalid.\n");
      else
        ikregNodeAddChild(node, child);
    }
    node = child;
  }
  std::free(parts);
  return node;
}

// ---- public value operations ----

kregValue *kregNodeGetValue(kregNode *node, const char *name, const char **text) {
  if (!node || !name) {
    kpgError(KREG_ERROR_GET_VALUE, 1, "Bad parameters passed to kregNodeGetValue.\n");
    return nullptr;
  }
  kregValue *value = ikregNodeFindValue(node, name);
  if (value) {
    // Written only when the value exists, so the caller must initialise its pointer. The text
    // still belongs to the value and lasts until that is changed or freed.
    if (text) *text = value->text;
    IKREG_MONITOR(KREG_MONITOR_LOOKUP, "kregNodeGetValue (%s) %s\n", name, "Found");
  }
  return value;
}

// Changes an existing value only; a missing one gives null without a report, and nothing is
// created.
kregValue *kregNodeSetValue(kregNode *node, const char *name, const char *text) {
  if (!node || !name) {
    kpgError(KREG_ERROR_SET_VALUE, 1, "Bad parameters passed to kregNodeSetValue.\n");
    return nullptr;
  }
  kregValue *value = ikregNodeFindValue(node, name);
  if (value) ikregValueSetText(value, text);
  return value;
}

kregValue *kregNodeSetCreateValue(kregNode *node, const char *name, const char *text) {
  if (!node) {
    kpgError(KREG_ERROR_VALUE_NODE, 1, "The registry is invalid.\n");
    return nullptr;
  }
  if (!name) {
    kpgError(KREG_ERROR_VALUE_NAME, 1, "The value name is invalid.\n");
    return nullptr;
  }
  return ikregNodeSetCreateValue(node, name, text);
}

void kregValueDelete(kregValue *value) {
  if (!value) {
    kpgError(KREG_ERROR_VALUE_DELETE, 1, "Bad parameters passed to kregValueDelete.\n");
    return;
  }
  // Unlinking comes first because it reads the value's node and next links, which are gone after
  // the free.
  ikregValueUnlink(value);
  ikregValueFree(value);
}
