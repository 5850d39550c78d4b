// Block-chain steps shared by the block buffers; not part of the public interface.
#pragma once

#include <cstdlib>

#include "rk_containers.h"

namespace rk_blocks {

template <typename T, unsigned N>
Generic_Block<T, N> *block_at(Generic_Block<T, N> *first, unsigned block) {
  while (first && block--) first = first->next;
  return first;
}

template <typename T, unsigned N>
T *slot_at(Generic_Block<T, N> *first, unsigned count, unsigned index) {
  if (index >= count) return nullptr;
  Generic_Block<T, N> *block = block_at(first, index / N);
  return block ? &block->slots[index % N] : nullptr;
}

// Appends a slot (making a block when the last one is full); null when no block
// could be made.
template <typename T, unsigned N>
T *append_slot(Generic_Block<T, N> *&first, Generic_Block<T, N> *&last, unsigned &count) {
  if (count == 0 || count % N == 0) {
    auto *block = static_cast<Generic_Block<T, N> *>(calloc(1, sizeof(Generic_Block<T, N>)));
    if (!block) return nullptr;
    if (count == 0)
      first = block;
    else
      last->next = block;
    last = block;
  }
  return &last->slots[count++ % N];
}

template <typename T, unsigned N>
void free_blocks(Generic_Block<T, N> *&first, Generic_Block<T, N> *&last, unsigned &count) {
  while (first) {
    Generic_Block<T, N> *next = first->next;
    free(first);
    first = next;
  }
  last = nullptr;
  count = 0;
}

// Drops the last slot; frees the last block when it held only that slot.
template <typename T, unsigned N>
int drop_last(Generic_Block<T, N> *&first, Generic_Block<T, N> *&last, unsigned &count) {
  if (count == 0) return 0;
  if (count == 1) {
    free_blocks(first, last, count);
    return 1;
  }
  unsigned index = count - 1;
  if (index % N == 0) {
    Generic_Block<T, N> *before = block_at(first, index / N - 1);
    free(last);
    before->next = nullptr;
    last = before;
  }
  --count;
  return 1;
}

} // namespace rk_blocks

// Splits a text at commas with the shell's list splitter and hands each part to add.
template <typename Add>
void rk_add_from_text(const char *text, Add add) {
  if (!text || !*text) return;
  Generic_String_List parts;
  split_string_to_list(text, &parts, ',');
  for (Generic_String_Node *node = parts.head; node; node = node->next)
    if (node->text) add(node->text);
}
