// Generic_CharChar_Hash (text-to-text map as a height-balanced search tree) and
// Generic_Int_Tree (int values addressed by paths of values).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rk_containers.h"

// Opened and closed by the shell; defined here, below it, because the tree dump
// writes to it.
FILE *progress_file = nullptr;

// ---- Generic_CharChar_Node -----------------------------------------------

namespace {

// Unlike the list's helper, this one needs a non-null text; fill and replaceValue check before
// calling.
char *copy_text(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

const char *shown(const char *text) { return text ? text : "(null)"; }

// Byte-wise order of keys as unsigned characters.
int compare_keys(const char *a, const char *b) {
  return strcmp(a, b); // strcmp compares as unsigned char
}

// A missing child counts 0, so a leaf works out as height 1.
int height_of(const Generic_CharChar_Node *node) { return node ? node->height : 0; }

// Relies on the children's stored heights, so updates have to run from the bottom upwards.
void update_height(Generic_CharChar_Node *node) {
  node->height = 1 + std::max(height_of(node->left), height_of(node->right));
}

} // namespace

int Generic_CharChar_Node::fill(const char *new_key, const char *new_value) {
  // A node still holding a key or value is refused, so nothing is overwritten and leaked. That is
  // why findLeafNode frees a placeholder's key before handing it out.
  if (key || value || !new_key || !new_value) return 0;
  char *k = copy_text(new_key);
  char *v = copy_text(new_value);
  // Both copies must exist before either is stored, so the node gets a key and a value together or
  // stays empty.
  if (!k || !v) {
    free(k);
    free(v);
    return 0;
  }
  key = k;
  value = v;
  return 1;
}

int Generic_CharChar_Node::replaceValue(const char *new_value) {
  // A node whose value was removed is refused, so modifying cannot bring a removed key back; only
  // adding can.
  if (!value || !new_value) return 0;
  char *v = copy_text(new_value);
  if (!v) return 0;
  free(value);
  value = v;
  return 1;
}

// The key stays, which turns the node into a placeholder that still guides searches to the keys
// below it.
void Generic_CharChar_Node::freeValue() {
  free(value);
  value = nullptr;
}

void Generic_CharChar_Node::freeKeyValue() {
  freeValue();
  free(key);
  key = nullptr;
}

// Sets the link in both directions. The former child is neither freed nor given a new parent; the
// caller must already have it in hand.
void Generic_CharChar_Node::setLeft(Generic_CharChar_Node *node) {
  left = node;
  if (node) node->parent = this;
}

void Generic_CharChar_Node::setRight(Generic_CharChar_Node *node) {
  right = node;
  if (node) node->parent = this;
}

// ---- Generic_CharChar_Hash -----------------------------------------------

namespace {

// Frees a subtree without recursion; messages as a depth-first delete would
// print them (left subtree, right subtree, then the node).
void free_subtree(Generic_CharChar_Node *top, int verbose) {
  // Stage 0 still has the left subtree to visit, stage 1 the right one, and stage 2 is ready to be
  // freed.
  struct Step {
    Generic_CharChar_Node *node;
    int stage;
  };
  std::vector<Step> stack{{top, 0}};
  while (!stack.empty()) {
    Step &step = stack.back();
    Generic_CharChar_Node *node = step.node;
    if (step.stage == 0) {
      // The stage is advanced before the push, because push_back may move the stack's storage and
      // leave the reference step dangling.
      step.stage = 1;
      if (node->left) {
        if (verbose) printf("<-(%s)L ", shown(node->key));
        Generic_CharChar_Node *child = node->left;
        node->left = nullptr;
        stack.push_back({child, 0});
      }
    } else if (step.stage == 1) {
      step.stage = 2;
      if (node->right) {
        if (verbose) printf(" (%s)R->", shown(node->key));
        Generic_CharChar_Node *child = node->right;
        node->right = nullptr;
        stack.push_back({child, 0});
      }
    } else {
      if (verbose) printf("Generic_CharChar_Hash::deleteTree [%s]\n", shown(node->key));
      node->freeKeyValue();
      delete node;
      stack.pop_back();
    }
  }
}

// Counts nodes with a value only, matching count, which leaves out placeholders. The top node must
// not be null.
int held_pairs(const Generic_CharChar_Node *top) {
  int n = 0;
  std::vector<const Generic_CharChar_Node *> stack{top};
  while (!stack.empty()) {
    const Generic_CharChar_Node *node = stack.back();
    stack.pop_back();
    if (node->value) ++n;
    if (node->left) stack.push_back(node->left);
    if (node->right) stack.push_back(node->right);
  }
  return n;
}

// Replaces the link to old_child in its parent (or the root) by new_child.
void relink(Generic_CharChar_Node *&root, Generic_CharChar_Node *parent,
            Generic_CharChar_Node *old_child, Generic_CharChar_Node *new_child) {
  // Updates the parent's side only; the old child keeps its stale parent pointer until the
  // rotation attaches it elsewhere.
  new_child->parent = parent;
  if (!parent)
    root = new_child;
  else if (parent->left == old_child)
    parent->left = new_child;
  else
    parent->right = new_child;
}

// The left child rises and the node becomes its right child: 3 over 2 over 1 turns into 2 with
// children 1 and 3. Keys between the two, in the pivot's right subtree, move to the node's left.
// The node must have a left child.
Generic_CharChar_Node *rotate_right(Generic_CharChar_Node *&root, Generic_CharChar_Node *node) {
  Generic_CharChar_Node *pivot = node->left;
  // Must come first, while node->parent still names the old parent; setRight below overwrites it
  // with the pivot.
  relink(root, node->parent, node, pivot);
  node->setLeft(pivot->right);
  pivot->setRight(node);
  // The node now lies below the pivot, so its height has to be known first.
  update_height(node);
  update_height(pivot);
  return pivot;
}

Generic_CharChar_Node *rotate_left(Generic_CharChar_Node *&root, Generic_CharChar_Node *node) {
  Generic_CharChar_Node *pivot = node->right;
  relink(root, node->parent, node, pivot);
  node->setRight(pivot->left);
  pivot->setLeft(node);
  update_height(node);
  update_height(pivot);
  return pivot;
}

} // namespace

// The map starts with one empty root node, which the first insertion fills instead of creating a
// leaf.
Generic_CharChar_Hash::Generic_CharChar_Hash()
    : root(new Generic_CharChar_Node()), count(0), verbose(0) {}

Generic_CharChar_Hash::~Generic_CharChar_Hash() { free_subtree(root, verbose); }

// Rotations keep the in-order sequence of keys, so the tree stays a search tree
// with the same order while its height stays logarithmic.
void Generic_CharChar_Hash::rebalanceFrom(Generic_CharChar_Node *node) {
  while (node) {
    update_height(node);
    // Positive when the left side is taller. A difference of one is accepted, two or more is
    // rotated away.
    int balance = height_of(node->left) - height_of(node->right);
    if (balance > 1) {
      // When the inner grandchild is the taller one, a single rotation would only move the
      // imbalance to the other side. For 3 with left child 1 and its right child 2, rotating 1
      // left gives 3, 2, 1 in line, and the next rotation lifts 2 to the top.
      if (height_of(node->left->left) < height_of(node->left->right)) rotate_left(root, node->left);
      node = rotate_right(root, node);
    } else if (balance < -1) {
      if (height_of(node->right->right) < height_of(node->right->left))
        rotate_right(root, node->right);
      node = rotate_left(root, node);
    }
    // After a rotation node is the new top of the subtree, so the climb goes on from there up to
    // the root.
    node = node->parent;
  }
}

// Undoes the leaf that findLeafNode linked when filling it failed. The root is kept even when
// empty, because the map relies on having one.
void Generic_CharChar_Hash::discardEmptyLeaf(Generic_CharChar_Node *node) {
  if (node == root || node->left || node->right || node->key || node->value) return;
  Generic_CharChar_Node *parent = node->parent;
  if (parent->left == node)
    parent->left = nullptr;
  else
    parent->right = nullptr;
  delete node;
  rebalanceFrom(parent);
}

// Mode 1 looks up an existing key; mode 0 finds the node for a new one, and there nullptr means
// the key already has a value. Mode 0 changes the tree, by linking an empty leaf or freeing a
// placeholder's key, so its caller must then fill the node or discard it.
Generic_CharChar_Node *Generic_CharChar_Hash::findLeafNode(const char *key, int mode) {
  if (!key) return nullptr;
  // An empty map returns its root in both modes, so lookups must expect a node without a value.
  if (!root->key && !root->value) return root;
  Generic_CharChar_Node *node = root;
  for (;;) {
    if (!node->key) { // a leaf left empty by a failed insertion
      if (mode == 0) return node;
      if (verbose) printf("Generic_CharChar_Hash::findLeafNode [%s] does not exist\n", key);
      return nullptr;
    }
    int order = compare_keys(node->key, key);
    if (order == 0) {
      // This may be a placeholder whose value was removed; getValue then returns its null value
      // and removeKey checks for it.
      if (mode == 1) return node;
      if (node->value) {
        if (verbose) printf("Generic_CharChar_Hash::findLeafNode [%s] already exists\n", key);
        return nullptr;
      }
      free(node->key); // a placeholder: reused for the same key
      node->key = nullptr;
      return node;
    }
    // A negative order means the node's key is smaller than the one sought, so the search goes
    // right.
    Generic_CharChar_Node *next = order < 0 ? node->right : node->left;
    if (next) {
      node = next;
      continue;
    }
    if (mode == 1) {
      if (verbose) printf("Generic_CharChar_Hash::findLeafNode [%s] does not exist\n", key);
      return nullptr;
    }
    auto *leaf = new Generic_CharChar_Node();
    if (order < 0)
      node->setRight(leaf);
    else
      node->setLeft(leaf);
    return leaf;
  }
}

// An existing key keeps its value and the result is 0; modifyValue is the way to change it.
int Generic_CharChar_Hash::addToHash(const char *key, const char *value) {
  if (!key || !value) return 0;
  Generic_CharChar_Node *node = findLeafNode(key, 0);
  if (!node) {
    if (verbose) printf("Generic_CharChar_Hash::addToHash [%s] already exists\n", key);
    return 0;
  }
  if (!node->fill(key, value)) {
    discardEmptyLeaf(node);
    return 0;
  }
  ++count;
  // A new leaf can only unbalance its ancestors. The root has no parent, so filling it first does
  // no rebalancing.
  rebalanceFrom(node->parent);
  return 1;
}

// The text belongs to the map and is valid until the value is modified, removed or deleted.
// Rotations move nodes, not texts, and do not affect it.
const char *Generic_CharChar_Hash::getValue(const char *key) {
  Generic_CharChar_Node *node = key ? findLeafNode(key, 1) : nullptr;
  return node ? node->value : nullptr;
}

int Generic_CharChar_Hash::modifyValue(const char *key, const char *value) {
  if (!key || !value) return 0;
  Generic_CharChar_Node *node = findLeafNode(key, 1);
  if (!node) {
    if (verbose) printf("Generic_CharChar_Hash::modifyValue [%s] does not exist\n", key);
    return 0;
  }
  return node->replaceValue(value);
}

int Generic_CharChar_Hash::removeKey(const char *key) {
  Generic_CharChar_Node *node = key ? findLeafNode(key, 1) : nullptr;
  if (!node || !node->value) return 0;
  // Only the value goes, so the tree keeps its shape and needs no rebalancing. Adding the same key
  // later refills this node.
  node->freeValue();
  --count;
  return 1;
}

// Keys do not come out sorted: a tree with b above a and c lists a, c, b.
void Generic_CharChar_Hash::getKeys(Generic_Char_List *list) const {
  if (!list) return;
  // Post-order (left subtree, right subtree, node) without recursion.
  std::vector<std::pair<const Generic_CharChar_Node *, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [node, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      list->addTo(node->key);
      continue;
    }
    // The stack returns the last push first, so the node goes in before its right child, and the
    // left child goes last.
    stack.push_back({node, true});
    if (node->right) stack.push_back({node->right, false});
    if (node->left) stack.push_back({node->left, false});
  }
}

// Searches the whole tree, since only keys are ordered. If several keys share the value, the first
// one met going node, left, right is returned, not the smallest.
const char *Generic_CharChar_Hash::getKey(const char *value) const {
  if (!value) return nullptr;
  std::vector<const Generic_CharChar_Node *> stack{root};
  while (!stack.empty()) {
    const Generic_CharChar_Node *node = stack.back();
    stack.pop_back();
    if (node->value && strcmp(node->value, value) == 0) return node->key;
    if (node->right) stack.push_back(node->right);
    if (node->left) stack.push_back(node->left);
  }
  return nullptr;
}

// Deletes the node with everything below it; it must belong to this map. The pairs are counted
// before the nodes are freed.
void Generic_CharChar_Hash::deleteTree(Generic_CharChar_Node *node) {
  if (!node) return;
  Generic_CharChar_Node *parent = node->parent;
  count -= held_pairs(node);
  if (node == root) {
    free_subtree(node, verbose);
    root = new Generic_CharChar_Node(); // the map always has its root
    return;
  }
  // The link is cleared before rebalancing, which would otherwise read the height of a freed node.
  if (parent->left == node)
    parent->left = nullptr;
  else
    parent->right = nullptr;
  free_subtree(node, verbose);
  rebalanceFrom(parent);
}

// ---- Generic_Int_Tree ----------------------------------------------------

namespace {

Generic_Int_Tree_Node *new_tree_node(int value) {
  auto *node = static_cast<Generic_Int_Tree_Node *>(malloc(sizeof(Generic_Int_Tree_Node)));
  if (node) {
    node->value = value;
    node->childCount = 0;
    node->children = nullptr;
  }
  return node;
}

// Empties the node but keeps the node itself. An explicit stack stands in for recursion.
void free_children(Generic_Int_Tree_Node *top) {
  std::vector<Generic_Int_Tree_Entry *> entries;
  if (top->children) entries.push_back(top->children);
  top->children = nullptr;
  top->childCount = 0;
  while (!entries.empty()) {
    Generic_Int_Tree_Entry *entry = entries.back();
    entries.pop_back();
    // Both links are saved before the entry and its node are freed.
    if (entry->next) entries.push_back(entry->next);
    if (entry->node->children) entries.push_back(entry->node->children);
    free(entry->node);
    free(entry);
  }
}

// The list serves as the path stack: a value is added on the way down and removed when its branch
// fails. With 1 above 2 and 3, a search for 3 adds 1, adds and removes 2, then adds 3. A failed
// search leaves the list as it was.
bool find_path_below(const Generic_Int_Tree_Node *node, int value, Generic_Int_List *list) {
  for (Generic_Int_Tree_Entry *entry = node->children; entry; entry = entry->next) {
    list->addValue(entry->node->value);
    if (entry->node->value == value || find_path_below(entry->node, value, list)) return true;
    list->removeLast();
  }
  return false;
}

// Once a has been passed, under_a stays true for everything below it. The test for b uses the
// state of the levels above, so a node does not count as its own descendant.
bool descendant_below(const Generic_Int_Tree_Node *node, int a, int b, bool under_a) {
  for (Generic_Int_Tree_Entry *entry = node->children; entry; entry = entry->next) {
    if (under_a && entry->node->value == b) return true;
    if (descendant_below(entry->node, a, b, under_a || entry->node->value == a)) return true;
  }
  return false;
}

void print_below(const Generic_Int_Tree_Node *node, int depth) {
  char indent[128];
  // Capped at 127 to leave room for the terminator; deeper levels print with the same indent.
  int width = std::min(depth, 127);
  memset(indent, ' ', static_cast<size_t>(width));
  indent[width] = '\0';
  for (Generic_Int_Tree_Entry *entry = node->children; entry; entry = entry->next) {
    if (progress_file)
      fprintf(progress_file, "%s %d\n", indent, entry->node->value);
    else
      printf("%s %d\n", indent, entry->node->value);
    print_below(entry->node, depth + 1);
  }
}

} // namespace

// The root is only an anchor: paths begin with one of its children, and searches and dumps do not
// visit its value.
Generic_Int_Tree::Generic_Int_Tree() : root(new_tree_node(-999)) {}

Generic_Int_Tree::~Generic_Int_Tree() {
  if (!root) return;
  free_children(root);
  free(root);
}

// Each path value selects the first child that carries it, so a later sibling with the same value
// cannot be reached. A null or empty path means the root, an unmatched step gives nullptr.
Generic_Int_Tree_Node *Generic_Int_Tree::findNode(const Generic_Int_List *path) const {
  Generic_Int_Tree_Node *node = root;
  if (!path || path->getCount() == 0) return node;
  for (Generic_Int_Node *step = path->first; step && node; step = step->next) {
    Generic_Int_Tree_Entry *entry = node->children;
    while (entry && entry->node->value != step->value) entry = entry->next;
    node = entry ? entry->node : nullptr;
  }
  return node;
}

// Reports nothing: an unknown path or a failed allocation simply leaves the tree as it was.
void Generic_Int_Tree::addChild(const Generic_Int_List *path, int value) {
  Generic_Int_Tree_Node *node = findNode(path);
  if (!node) return;
  auto *entry = static_cast<Generic_Int_Tree_Entry *>(malloc(sizeof(Generic_Int_Tree_Entry)));
  Generic_Int_Tree_Node *child = entry ? new_tree_node(value) : nullptr;
  if (!child) {
    free(entry);
    return;
  }
  entry->next = nullptr;
  entry->node = child;
  // Walking the links rather than the entries lets the first child and later ones be appended the
  // same way, in insertion order.
  Generic_Int_Tree_Entry **tail = &node->children;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
  ++node->childCount;
}

int Generic_Int_Tree::findPath(int value, Generic_Int_List *list) const {
  if (!list || !root) return 0;
  return find_path_below(root, value, list) ? 1 : 0;
}

// Appends to the list without clearing it. A node without children gives 0, just like an unknown
// path.
int Generic_Int_Tree::getChildren(const Generic_Int_List *path, Generic_Int_List *list) const {
  Generic_Int_Tree_Node *node = findNode(path);
  if (!node || !node->children || !list) return 0;
  for (Generic_Int_Tree_Entry *entry = node->children; entry; entry = entry->next)
    list->addValue(entry->node->value);
  return 1;
}

int Generic_Int_Tree::setValue(const Generic_Int_List *path, int value) {
  Generic_Int_Tree_Node *node = findNode(path);
  if (!node) return 0;
  // The value is also the node's step in any path, so paths through it must use the new value from
  // now on.
  node->value = value;
  return 1;
}

// With an empty path this removes everything except the root.
void Generic_Int_Tree::clearChildren(const Generic_Int_List *path) {
  Generic_Int_Tree_Node *node = findNode(path);
  if (node) free_children(node);
}

int Generic_Int_Tree::isDescendant(int a, int b) const {
  return root && descendant_below(root, a, b, false) ? 1 : 0;
}

void Generic_Int_Tree::print() const {
  if (root) print_below(root, 1);
  if (progress_file) fflush(progress_file);
}
