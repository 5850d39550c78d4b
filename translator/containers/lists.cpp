// Singly linked lists of ints and of 16-bit values.
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "containers_internal.h"
#include "rk_containers.h"

namespace {

// Implements two singly linked lists, of ints and of 16-bit values, through one set of templates
// that work on a list's public count, first and last. Most class methods are thin wrappers, so a
// change in a shared template affects both lists. The templates keep the three fields in step: an
// empty list has count 0 and both pointers null, otherwise last is the node whose next is null.
// That tail pointer lets a value be added at the end without a walk, while reading by index and
// removing the last value start from the front.
template <typename Node, typename Value>
Node *new_node(Value value) {
  auto *node = static_cast<Node *>(malloc(sizeof(Node)));
  if (node) {
    node->value = value;
    node->next = nullptr;
  }
  return node;
}

template <typename List, typename Value>
int append(List &list, Value value) {
  // The node type is taken from the type of list.first, so the same code serves both lists.
  auto *node = new_node<std::remove_pointer_t<decltype(list.first)>>(value);
  if (!node) return 0;
  if (list.last)
    list.last->next = node;
  else
    list.first = node;
  list.last = node;
  ++list.count;
  return 1;
}

template <typename List, typename Value>
int push_front(List &list, Value value) {
  auto *node = new_node<std::remove_pointer_t<decltype(list.first)>>(value);
  if (!node) return 0;
  node->next = list.first;
  list.first = node;
  // In an empty list the new node is also the tail; without this the next append would overwrite
  // first and lose the node.
  if (!list.last) list.last = node;
  ++list.count;
  return 1;
}

template <typename List>
auto node_at(const List &list, unsigned index) {
  auto *node = list.first;
  // The cast gives both returns the same type, which the deduced return type requires. Indexes
  // count from 0, so with 3 values index 3 gives null.
  if (index >= static_cast<unsigned>(list.count)) return decltype(node)(nullptr);
  while (node && index--) node = node->next;
  return node;
}

template <typename List, typename Value>
int count_of(const List &list, Value value) {
  int n = 0;
  for (auto *node = list.first; node; node = node->next)
    if (node->value == value) ++n;
  return n;
}

template <typename List>
int pop_front(List &list) {
  auto *node = list.first;
  if (!node) return 0;
  list.first = node->next;
  // Otherwise last would point at the freed node, and a later append would write through it.
  if (!list.first) list.last = nullptr;
  free(node);
  --list.count;
  return 1;
}

// Nodes have no back link, so the new tail is found by walking from the front. A single value is
// left to pop_front, which also resets last; the loop needs at least two nodes.
template <typename List>
int remove_last(List &list) {
  if (!list.first) return 0;
  if (list.first == list.last) return pop_front(list);
  auto *before = list.first;
  while (before->next != list.last) before = before->next;
  free(list.last);
  before->next = nullptr;
  list.last = before;
  --list.count;
  return 1;
}

// Leaves the list empty and reusable, so clear and the destructor can share it.
template <typename List>
void free_nodes(List &list) {
  while (list.first) {
    auto *next = list.first->next;
    free(list.first);
    list.first = next;
  }
  list.last = nullptr;
  list.count = 0;
}

// One line per value; a 0 is shown as " *0 ".
template <typename List, typename Show>
void print_values(const List &list, Show show) {
  for (auto *node = list.first; node; node = node->next) {
    if (node->value == 0)
      printf(" *0 ");
    else
      show(node->value);
    printf("\n");
  }
}

} // namespace

// ---- Generic_Int_List ----------------------------------------------------

Generic_Int_List::Generic_Int_List() : count(0), first(nullptr), last(nullptr) {}
Generic_Int_List::Generic_Int_List(const char *text) : Generic_Int_List() { addFromText(text); }
Generic_Int_List::~Generic_Int_List() { free_nodes(*this); }

int Generic_Int_List::addValue(int value) { return append(*this, value); }
int Generic_Int_List::pushFront(int value) { return push_front(*this, value); }

// A stored -1 gives the same result as an index out of range; compare with getCount to tell them
// apart.
int Generic_Int_List::getValue(unsigned index) const {
  Generic_Int_Node *node = node_at(*this, index);
  return node ? node->value : -1;
}

int Generic_Int_List::setValue(unsigned index, int value) {
  Generic_Int_Node *node = node_at(*this, index);
  if (!node) return 0;
  node->value = value;
  return 1;
}

int Generic_Int_List::contains(int value) const { return count_of(*this, value) > 0; }
int Generic_Int_List::countOf(int value) const { return count_of(*this, value); }
int Generic_Int_List::popFront() { return pop_front(*this); }
int Generic_Int_List::removeLast() { return remove_last(*this); }
void Generic_Int_List::clear() { free_nodes(*this); }

// The array comes from malloc and belongs to the caller, who frees it.
int *Generic_Int_List::toArray() const {
  if (count <= 0) return nullptr;
  int *array = static_cast<int *>(malloc(sizeof(int) * static_cast<size_t>(count)));
  if (!array) return nullptr;
  int i = 0;
  for (Generic_Int_Node *node = first; node; node = node->next) array[i++] = node->value;
  return array;
}

void Generic_Int_List::addFromText(const char *text) {
  rk_add_from_text(text, [this](const char *part) { addValue(atoi(part)); });
}

void Generic_Int_List::print() const {
  print_values(*this, [](int value) { printf("%d  ", value); });
}

// ---- Generic_Short_Buffer ------------------------------------------------

Generic_Short_Buffer::Generic_Short_Buffer() : count(0), first(nullptr), last(nullptr) {}
Generic_Short_Buffer::~Generic_Short_Buffer() { free_nodes(*this); }

int Generic_Short_Buffer::addValue(int16_t value) { return append(*this, value); }
int Generic_Short_Buffer::pushFront(int16_t value) { return push_front(*this, value); }

// The value is widened with its sign, so a stored -1 reads as -1 here, while print shows it as
// 65535.
int Generic_Short_Buffer::getValue(unsigned index) const {
  Generic_Short_Node *node = node_at(*this, index);
  return node ? node->value : -1;
}

int Generic_Short_Buffer::countOf(int16_t value) const { return count_of(*this, value); }
int Generic_Short_Buffer::popFront() { return pop_front(*this); }
int Generic_Short_Buffer::removeLast() { return remove_last(*this); }

int Generic_Short_Buffer::clear() {
  free_nodes(*this);
  return 0;
}

void Generic_Short_Buffer::print() const {
  print_values(*this, [](int16_t value) {
    printf("%u  ", static_cast<unsigned>(static_cast<uint16_t>(value)));
  });
}
