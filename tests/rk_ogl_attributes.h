// The values of an attribute of an entity as the facetter stores them: the
// int or double values of the first attribute of the key, empty when the
// entity has none.
#pragma once

#include <type_traits>
#include <vector>

#include "gco.h"

template <class T>
std::vector<T> ogl_attribute_values(gco_block *block, int id, int key) {
  int row = 0;
  std::vector<T> out;
  if (find_attribute(block->slots, id, key, &row) != 0) return out;
  const attribute &a = block->slots[id].attributes->items[row];
  for (int i = 0; i < a.value_count; ++i) {
    if constexpr (std::is_same_v<T, int>)
      out.push_back(a.values[i].i);
    else
      out.push_back(a.values[i].d);
  }
  return out;
}
