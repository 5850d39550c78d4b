// Sets of unsigned ints (with their range) and of owned texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rk_containers.h"

// ---- Generic_UInt_List ---------------------------------------------------

namespace {

// Keeps two sets without duplicates, one of unsigned ints and one of copied texts, each in a chain
// of fixed blocks. The int set packs its values: blocks before the last are full, adds go to the
// last, and removal moves values to keep it so, which changes their positions. It also tracks its
// smallest and largest value so that contains can answer early. The text set leaves a hole where a
// text is removed and fills the first hole on a later add, so the other texts keep their slots.
Generic_UInt_Block *new_uint_block(void) {
  return static_cast<Generic_UInt_Block *>(calloc(1, sizeof(Generic_UInt_Block)));
}

// Calls visit(value, block, position) for every value until it returns true.
template <typename Visit>
bool each_uint(Generic_UInt_Block *first, Visit visit) {
  for (Generic_UInt_Block *block = first; block; block = block->next)
    for (int i = 0; i < block->fill; ++i)
      if (visit(block->values[i], block, i)) return true;
  return false;
}

} // namespace

Generic_UInt_List::Generic_UInt_List()
    : maxValue(0),
      minValue(4294967295u),
      firstBlockFlag(0),
      count(0),
      first(new_uint_block()),
      last(first) {
  if (first)
    firstBlockFlag = 1;
  else
    printf("ERROR : Generic_UInt_List() malloc failed\n");
}

Generic_UInt_List::~Generic_UInt_List() {
  while (first) {
    Generic_UInt_Block *next = first->next;
    free(first);
    first = next;
  }
}

// keep_count is set when remove puts back values that are still included in count.
int Generic_UInt_List::addTo(uint32_t value, int keep_count) {
  if (contains(value)) return 0;
  if (value < minValue) minValue = value;
  if (value > maxValue) maxValue = value;
  if (!last || last->fill == BLOCK_SIZE) {
    Generic_UInt_Block *block = new_uint_block();
    if (!block) {
      printf("ERROR : Generic_UInt_List::addTo - failed to malloc space\n");
      return 0;
    }
    if (last)
      last->next = block;
    else
      first = block;
    last = block;
  }
  last->values[last->fill++] = value;
  if (!keep_count) ++count;
  return 1;
}

int Generic_UInt_List::contains(uint32_t value) const {
  // The range covers the held values, so a value outside it needs no search. With a count below 3
  // the search runs regardless.
  if (count >= 3 && (value > maxValue || value < minValue)) return 0;
  return each_uint(first, [value](uint32_t v, Generic_UInt_Block *, int) { return v == value; });
}

// The result 0 stands both for an index out of range and for a stored 0.
uint32_t Generic_UInt_List::getValue(unsigned index) const {
  uint32_t found = 0;
  unsigned i = 0;
  each_uint(first, [&](uint32_t v, Generic_UInt_Block *, int) {
    if (i++ != index) return false;
    found = v;
    return true;
  });
  return found;
}

int Generic_UInt_List::indexOf(uint32_t value) const {
  int i = 0;
  bool found = each_uint(first, [&](uint32_t v, Generic_UInt_Block *, int) {
    if (v == value) return true;
    ++i;
    return false;
  });
  return found ? i : -1;
}

int Generic_UInt_List::remove(uint32_t value) {
  Generic_UInt_Block *holder = nullptr;
  int position = -1;
  each_uint(first, [&](uint32_t v, Generic_UInt_Block *block, int i) {
    if (v != value) return false;
    holder = block;
    position = i;
    return true;
  });
  if (!holder) return 0;
  // In the last block the gap is closed in place: with fill 5 and position 1, three values move
  // down one slot. The block stays linked even when its fill drops to 0, and the next add uses it.
  if (holder == last) {
    memmove(&holder->values[position], &holder->values[position + 1],
            sizeof(uint32_t) * static_cast<size_t>(holder->fill - position - 1));
    --holder->fill;
  } else {
    // The block is dropped; its other values join the set again at its end.
    Generic_UInt_Block *before = nullptr;
    for (Generic_UInt_Block *b = first; b != holder; b = b->next) before = b;
    // The block must leave the chain before its values are added back, or addTo would find them
    // there and refuse them as duplicates. With 1500 values, removing one from the first block
    // puts 500 of the other 999 into the last block and 499 into a new one.
    if (before)
      before->next = holder->next;
    else
      first = holder->next;
    for (int i = 0; i < holder->fill; ++i)
      if (i != position) addTo(holder->values[i], 1);
    free(holder);
  }
  // The removed value may have been the smallest or largest, so the range is worked out again from
  // what remains.
  updateRange();
  findLastBlock();
  --count;
  return 1;
}

// Starts from reversed extremes so that the first value visited sets both ends; an empty set keeps
// minValue above maxValue.
void Generic_UInt_List::updateRange() {
  maxValue = 0;
  minValue = 4294967295u;
  each_uint(first, [this](uint32_t v, Generic_UInt_Block *, int) {
    if (v < minValue) minValue = v;
    if (v > maxValue) maxValue = v;
    return false;
  });
}

void Generic_UInt_List::findLastBlock() {
  last = first;
  while (last && last->next) last = last->next;
}

void Generic_UInt_List::print() const {
  for (Generic_UInt_Block *block = first; block; block = block->next) {
    for (int i = 0; i < block->fill; ++i) printf("%u, ", block->values[i]);
    printf("\n");
  }
}

// ---- Generic_Char_List ---------------------------------------------------

namespace {

Generic_Char_Block *new_char_block(void) {
  return static_cast<Generic_Char_Block *>(calloc(1, sizeof(Generic_Char_Block)));
}

// The slot holding the text, or null.
char **find_text(Generic_Char_Block *first, const char *text, int *position) {
  // The index counts holes too, unlike getItem: with A, a hole and C in the slots, indexOf gives 2
  // for C, while getItem reaches it with index 1.
  int index = 0;
  for (Generic_Char_Block *block = first; block; block = block->next)
    for (int i = 0; i < Generic_Char_List::BLOCK_SIZE; ++i, ++index)
      if (block->slots[i] && strcmp(block->slots[i], text) == 0) {
        if (position) *position = index;
        return &block->slots[i];
      }
  return nullptr;
}

} // namespace

Generic_Char_List::Generic_Char_List() : count(0), first(new_char_block()) {
  if (!first) printf("ERROR : Generic_Char_List() malloc failed\n");
}

Generic_Char_List::~Generic_Char_List() {
  while (first) {
    Generic_Char_Block *next = first->next;
    for (char *text : first->slots) free(text);
    free(first);
    first = next;
  }
}

int Generic_Char_List::addTo(const char *text) {
  if (!text || contains(text)) return 0;
  char **slot = nullptr;
  Generic_Char_Block *last = nullptr;
  // Stops at the first hole; if there is none, last ends up as the tail block, where a new one is
  // linked.
  for (Generic_Char_Block *block = first; block && !slot; last = block, block = block->next)
    for (int i = 0; i < BLOCK_SIZE && !slot; ++i)
      if (!block->slots[i]) slot = &block->slots[i];
  if (!slot) {
    Generic_Char_Block *block = new_char_block();
    if (!block) return 0;
    if (last)
      last->next = block;
    else
      first = block;
    slot = &block->slots[0];
  }
  size_t n = strlen(text) + 1;
  // The slot is written after the copy exists, so a failed allocation leaves it as a hole that a
  // later add can use.
  char *copy = static_cast<char *>(malloc(n));
  if (!copy) {
    printf("ERROR Generic_Char_List::addTo malloc failed\n");
    return 0;
  }
  memcpy(copy, text, n);
  *slot = copy;
  ++count;
  return 1;
}

int Generic_Char_List::contains(const char *text) const {
  return text && find_text(first, text, nullptr) ? 1 : 0;
}

const char *Generic_Char_List::getItem(unsigned index) const {
  unsigned held = 0;
  for (Generic_Char_Block *block = first; block; block = block->next)
    for (int i = 0; i < BLOCK_SIZE; ++i)
      if (block->slots[i] && held++ == index) return block->slots[i];
  return nullptr;
}

int Generic_Char_List::indexOf(const char *text) const {
  int position = -1;
  if (text) find_text(first, text, &position);
  return position;
}

// Empties the slot but keeps its block linked, even when that block holds nothing more; clear and
// the destructor free blocks.
int Generic_Char_List::remove(const char *text) {
  char **slot = text ? find_text(first, text, nullptr) : nullptr;
  if (!slot) return 0;
  free(*slot);
  *slot = nullptr;
  --count;
  return 1;
}

int Generic_Char_List::clear() {
  if (count == 0) return 0;
  for (Generic_Char_Block *block = first; block; block = block->next)
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      // Holes need no test here, since free does nothing on null.
      free(block->slots[i]);
      block->slots[i] = nullptr;
    }
  // One empty first block stays for later adds.
  Generic_Char_Block *rest = first ? first->next : nullptr;
  if (first) first->next = nullptr;
  while (rest) {
    Generic_Char_Block *next = rest->next;
    free(rest);
    rest = next;
  }
  count = 0;
  return 1;
}

void Generic_Char_List::print() const {
  for (Generic_Char_Block *block = first; block; block = block->next) {
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      if (block->slots[i])
        printf("%s  ", block->slots[i]);
      else
        printf(" *0 ");
    }
    printf("\n");
  }
}
