// Floats in blocks of a set size; an entry holding -1 counts as unset.
#include <cstdio>
#include <cstdlib>

#include "containers_internal.h"
#include "rk_containers.h"

// Stores floats in a chain of equal-sized blocks, in the order they were added. Value i sits in
// block i / blockSize at slot i % blockSize, so adding has to fill one block before it links
// another. The count shared by addValue and getValue decides which slots are live; the -1 that
// fills a new block matters only to print. Text input goes through rk_add_from_text and ends in
// addValue like other values.
ListBlock::ListBlock(int size) : values(nullptr), next(nullptr), full(0) {
  if (size <= 0) return;
  values = static_cast<float *>(malloc(sizeof(float) * static_cast<size_t>(size)));
  if (values)
    for (int i = 0; i < size; ++i) values[i] = -1.0f;
}

ListBlock::~ListBlock() { free(values); }

Generic_Float_Buffer::Generic_Float_Buffer() : Generic_Float_Buffer(1000) {}

Generic_Float_Buffer::Generic_Float_Buffer(int block_size)
    : count(0), blockSize(block_size > 0 ? block_size : 1000), first(new ListBlock(blockSize)) {}

Generic_Float_Buffer::Generic_Float_Buffer(const char *text) : Generic_Float_Buffer(1000) {
  addFromText(text);
}

namespace {

void free_chain(ListBlock *block) {
  while (block) {
    ListBlock *next = block->next;
    delete block;
    block = next;
  }
}

} // namespace

Generic_Float_Buffer::~Generic_Float_Buffer() { free_chain(first); }

// With blocks of 1000 and 1000 values held, entry is 1000 in the first block, so that block is
// marked full and the value opens a second one. The next add skips the first block, raises before
// to 1000 and writes slot 1.
int Generic_Float_Buffer::addValue(float value) {
  unsigned size = static_cast<unsigned>(blockSize);
  unsigned before = 0; // values held by the blocks walked so far
  ListBlock *block = first, *last = nullptr;
  for (; block; last = block, block = block->next) {
    if (block->isFull()) {
      before += size;
      continue;
    }
    unsigned entry = count - before;
    if (entry < size && block->values) {
      block->values[entry] = value;
      ++count;
      return 1;
    }
    block->setFull(1);
    before += size;
  }
  auto *fresh = new ListBlock(blockSize);
  if (!fresh->values) {
    delete fresh;
    return 0;
  }
  if (last)
    last->next = fresh; // every block walked is marked full by now
  else
    first = fresh;
  fresh->values[0] = value;
  ++count;
  return 1;
}

// Index 2500 with blocks of 1000 follows two links and reads slot 500. A stored -1 looks the same
// as an index out of range.
float Generic_Float_Buffer::getValue(unsigned index) const {
  if (index >= count) return -1.0f;
  unsigned size = static_cast<unsigned>(blockSize);
  ListBlock *block = first;
  for (unsigned b = index / size; block && b; --b) block = block->next;
  return block && block->values ? block->values[index % size] : -1.0f;
}

int Generic_Float_Buffer::clear() {
  if (count == 0) return 0;
  free_chain(first);
  first = new ListBlock(blockSize);
  count = 0;
  return 1;
}

// The caller owns the array and releases it with free; null means empty or out of memory.
float *Generic_Float_Buffer::toArray() const {
  if (count == 0) return nullptr;
  float *array = static_cast<float *>(malloc(sizeof(float) * count));
  if (!array) return nullptr;
  for (unsigned i = 0; i < count; ++i) array[i] = getValue(i);
  return array;
}

void Generic_Float_Buffer::addFromText(const char *text) {
  rk_add_from_text(text, [this](const char *part) { addValue(static_cast<float>(atof(part))); });
}

// A stored -1 is included in the size but not printed.
void Generic_Float_Buffer::print() const {
  printf("The list size is %d\n", static_cast<int>(count));
  printf("Values are ...\n");
  for (ListBlock *block = first; block; block = block->next) {
    for (int i = 0; block->values && i < blockSize; ++i)
      if (block->values[i] != -1.0f) printf("%f  ", block->values[i]);
    printf("\n");
  }
}
