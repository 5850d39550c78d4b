// A small singly linked list of ints, used to collect entity ids.
#include "gco.h"

#include <cstdlib>

namespace {

// Keeps a counted singly linked list of ints with both a head and a tail pointer, so an append
// needs no walk, while access by index and removal of the last node step through the chain. The
// functions that add or remove nodes keep three things in step: count is the number of nodes, tail
// is the last node, and both pointers are null once the list is empty. Nodes and the list record
// are separate heap blocks, released separately.
gco_int_node *new_node(int value) {
  auto *node = static_cast<gco_int_node *>(std::malloc(sizeof(gco_int_node)));
  if (node) {
    int_list_node_init(node);
    node->value = value;
  }
  return node;
}

gco_int_node *node_at(const gco_int_list *list, int n) {
  if (!list || n < 0 || n >= list->count) return nullptr;
  gco_int_node *node = list->head;
  while (n-- > 0 && node) node = node->next;
  return node;
}

void free_nodes(gco_int_list *list) {
  gco_int_node *node = list->head;
  while (node) {
    gco_int_node *next = node->next;
    int_list_free_node(node);
    node = next;
  }
  list->head = list->tail = nullptr;
  list->count = 0;
}

} // namespace

int int_list_create(gco_int_list **out) {
  auto *list = static_cast<gco_int_list *>(std::calloc(1, sizeof(gco_int_list)));
  *out = list;
  return list ? 1 : 0;
}

int int_list_append(gco_int_list *list, int value) {
  gco_int_node *node = list ? new_node(value) : nullptr;
  if (!node) return 0;
  if (list->tail)
    list->tail->next = node;
  else
    list->head = node;
  list->tail = node;
  ++list->count;
  return 1;
}

int int_list_prepend(gco_int_list *list, int value) {
  gco_int_node *node = list ? new_node(value) : nullptr;
  if (!node) return 0;
  node->next = list->head;
  list->head = node;
  if (!list->tail) list->tail = node;
  ++list->count;
  return 1;
}

// A missing list or an index outside 0 to count - 1 gives -1, which looks the same as a stored -1;
// compare the index with the count where that matters.
int int_list_get(const gco_int_list *list, int n) {
  const gco_int_node *node = node_at(list, n);
  return node ? node->value : -1;
}

int int_list_set(gco_int_list *list, int n, int value) {
  gco_int_node *node = node_at(list, n);
  if (!node) return 0;
  node->value = value;
  return 1;
}

int int_list_count(const gco_int_list *list) { return list ? list->count : 0; }

int int_list_count_value(const gco_int_list *list, int value) {
  int found = 0;
  for (const gco_int_node *node = list ? list->head : nullptr; node; node = node->next)
    found += node->value == value;
  return found;
}

int int_list_pop_front(gco_int_list *list) {
  if (!list || !list->head) return 0;
  gco_int_node *node = list->head;
  list->head = node->next;
  // Taking the only node must clear tail too, or the next append would write through a freed node.
  if (!list->head) list->tail = nullptr;
  --list->count;
  int_list_free_node(node);
  return 1;
}

int int_list_pop_back(gco_int_list *list) {
  if (!list || !list->head) return 0;
  // A single node has no predecessor for the walk below to find, so the front removal handles it.
  if (list->head == list->tail) return int_list_pop_front(list);
  gco_int_node *before = list->head;
  while (before->next != list->tail) before = before->next;
  int_list_free_node(list->tail);
  before->next = nullptr;
  list->tail = before;
  --list->count;
  return 1;
}

void int_list_free_chain(gco_int_list *list) {
  if (!list) return;
  free_nodes(list);
  std::free(list);
}

void int_list_clear(gco_int_list **list) {
  if (!list) return;
  int_list_free_chain(*list);
  // The list gets a new record, so other pointers to the old one are dead after a clear; if memory
  // runs out, *list becomes null.
  int_list_create(list);
}

void int_list_node_init(gco_int_node *node) {
  node->value = 0;
  node->next = nullptr;
}

void int_list_free_node(gco_int_node *node) { std::free(node); }
