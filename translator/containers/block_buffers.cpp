// Block buffers of ints (250 or 1000 per block) and of owned texts (1000 per block).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "containers_internal.h"
#include "rk_containers.h"

using namespace rk_blocks;

namespace {

// slot_at returns null for an index at or beyond count. The -1 then returned can also be a stored
// value, so a caller that stores -1 must compare the index with count.
template <typename Buffer>
int int_get(const Buffer &b, unsigned index) {
  int *slot = slot_at(b.first, b.count, index);
  return slot ? *slot : -1;
}

template <typename Buffer>
int int_set(Buffer &b, unsigned index, int value) {
  int *slot = slot_at(b.first, b.count, index);
  if (!slot) return 0;
  *slot = value;
  return 1;
}

// append_slot raises count itself and makes a new block when count is a multiple of the block
// size; if that fails, count is unchanged and 0 is returned.
template <typename Buffer>
int int_add(Buffer &b, int value) {
  int *slot = append_slot(b.first, b.last, b.count);
  if (!slot) return 0;
  *slot = value;
  return 1;
}

// The bound on i keeps the walk to live slots. Slots past count hold zeros from calloc or values
// left by drop_last, which would otherwise be counted: with 252 values in blocks of 250, slots 0
// and 1 of the second block are read and no more.
template <typename Buffer>
int int_count_of(const Buffer &b, int value) {
  int n = 0;
  unsigned i = 0;
  for (auto *block = b.first; block; block = block->next)
    for (unsigned s = 0; s < Buffer::BLOCK_SIZE && i < b.count; ++s, ++i)
      if (block->slots[s] == value) ++n;
  return n;
}

// The caller owns the array and releases it with free; its length is count. Null means an empty
// buffer or a failed allocation.
template <typename Buffer>
int *int_to_array(const Buffer &b) {
  if (b.count == 0) return nullptr;
  int *array = static_cast<int *>(malloc(sizeof(int) * b.count));
  if (!array) return nullptr;
  unsigned i = 0;
  for (auto *block = b.first; block; block = block->next)
    for (unsigned s = 0; s < Buffer::BLOCK_SIZE && i < b.count; ++s) array[i++] = block->slots[s];
  return array;
}

// The dump of every block buffer; print_value writes one held value.
template <typename Buffer, typename PrintValue>
void print_blocks(const Buffer &b, const char *name, PrintValue print_value) {
  if (b.count == 0) printf("%s - EMPTY\n", name);
  printf("%s = \n", name);
  unsigned i = 0, number = 0;
  for (auto *block = b.first; block; block = block->next, ++number)
    for (unsigned s = 0; s < Buffer::BLOCK_SIZE && i < b.count; ++s, ++i)
      print_value(number, s, block->slots[s]);
}

void print_int_value(unsigned block, unsigned slot, int value) {
  printf("\t[%d][%d] = [%d]\n", static_cast<int>(block), static_cast<int>(slot), value);
}

// The index is not checked against count: for size 250, index 612 is block 2, slot 112. Either
// output pointer may be null.
void locate_index(unsigned size, unsigned index, unsigned *block, unsigned *slot) {
  if (block) *block = index / size;
  if (slot) *slot = index % size;
}

char *copy_text(const char *text) {
  size_t n = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}

} // namespace

// ---- Int block buffers ---------------------------------------------------

template <unsigned N>
Generic_Int_Block_Buffer<N>::Generic_Int_Block_Buffer() : count(0), first(nullptr), last(nullptr) {}
template <unsigned N>
Generic_Int_Block_Buffer<N>::~Generic_Int_Block_Buffer() {
  clear();
}
template <unsigned N>
int Generic_Int_Block_Buffer<N>::getValue(unsigned index) const {
  return int_get(*this, index);
}
template <unsigned N>
int Generic_Int_Block_Buffer<N>::addValue(int value) {
  return int_add(*this, value);
}
template <unsigned N>
int Generic_Int_Block_Buffer<N>::setValue(unsigned index, int value) {
  return int_set(*this, index, value);
}
template <unsigned N>
int Generic_Int_Block_Buffer<N>::contains(int value) const {
  return int_count_of(*this, value) > 0;
}
template <unsigned N>
int Generic_Int_Block_Buffer<N>::countOf(int value) const {
  return int_count_of(*this, value);
}
template <unsigned N>
int Generic_Int_Block_Buffer<N>::removeLast() {
  return drop_last(first, last, count);
}
template <unsigned N>
void Generic_Int_Block_Buffer<N>::clear() {
  free_blocks(first, last, count);
}
template <unsigned N>
int *Generic_Int_Block_Buffer<N>::toArray() const {
  return int_to_array(*this);
}
// Parts pass through atoi, so "3,x" adds 3 and then 0. A null or empty text adds nothing.
template <unsigned N>
void Generic_Int_Block_Buffer<N>::addFromText(const char *text) {
  rk_add_from_text(text, [this](const char *part) { addValue(atoi(part)); });
}
template <unsigned N>
void Generic_Int_Block_Buffer<N>::locate(unsigned index, unsigned *block, unsigned *slot) const {
  locate_index(N, index, block, slot);
}
template <unsigned N>
void Generic_Int_Block_Buffer<N>::printAs(const char *name) const {
  print_blocks(*this, name, print_int_value);
}

// The member bodies are defined in this source file, so these instantiations supply them to other
// sources; another block size needs its own line here.
template class Generic_Int_Block_Buffer<250>;
template class Generic_Int_Block_Buffer<1000>;

void Generic_Int_Med_Buffer::print() const { printAs("Generic_Int_Med_Buffer"); }
void Generic_Int_Big_Buffer::print() const { printAs("Generic_Int_Big_Buffer"); }

Generic_Int_Med_Buffer generic_int_med_buffer;

// ---- Generic_Char_Big_Buffer ---------------------------------------------

Generic_Char_Big_Buffer::Generic_Char_Big_Buffer() : count(0), first(nullptr), last(nullptr) {}
Generic_Char_Big_Buffer::~Generic_Char_Big_Buffer() { clear(); }

// The buffer keeps ownership: the pointer ends when setItem replaces the text, when removeLast or
// clear frees it, or when a sort moves it.
const char *Generic_Char_Big_Buffer::getItem(unsigned index) const {
  char **slot = slot_at(first, count, index);
  return slot ? *slot : nullptr;
}

int Generic_Char_Big_Buffer::addItem(const char *text) {
  if (!text) return 0;
  // The copy is made before the slot, so a failed allocation leaves count unchanged and no null
  // text in the buffer.
  char *copy = copy_text(text);
  if (!copy) return 0;
  char **slot = append_slot(first, last, count);
  if (!slot) {
    free(copy);
    return 0;
  }
  *slot = copy;
  return 1;
}

int Generic_Char_Big_Buffer::setItem(unsigned index, const char *text) {
  char **slot = slot_at(first, count, index);
  if (!slot || !text) return 0;
  // Copying before the free keeps the old text when memory runs out, and lets text point at the
  // slot's own string.
  char *copy = copy_text(text);
  if (!copy) return 0;
  free(*slot);
  *slot = copy;
  return 1;
}

int Generic_Char_Big_Buffer::removeLast() {
  if (count == 0) return 0;
  // drop_last releases blocks, not texts, so the text is freed first, while its slot can still be
  // reached.
  char **slot = slot_at(first, count, count - 1);
  free(*slot);
  *slot = nullptr;
  return drop_last(first, last, count);
}

// Texts are freed before free_blocks releases the blocks holding their pointers and sets count to
// 0; the buffer can then be filled again.
void Generic_Char_Big_Buffer::clear() {
  unsigned i = 0;
  for (auto *block = first; block; block = block->next)
    for (unsigned s = 0; s < BLOCK_SIZE && i < count; ++s, ++i) free(block->slots[s]);
  free_blocks(first, last, count);
}

void Generic_Char_Big_Buffer::print() const {
  print_blocks(*this, "Generic_Char_Big_Buffer", [](unsigned block, unsigned slot, char *text) {
    printf("\t[%d][%d] = [%s]\n", static_cast<int>(block), static_cast<int>(slot), text);
  });
}

namespace {

// Byte-wise unsigned comparison of at most limit bytes.
int compare_bytes(const char *a, const char *b, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// Exchange sort over the texts; the exchanged texts are copied anew by setItem.
void exchange_sort(Generic_Char_Big_Buffer &buffer, int flag, size_t limit) {
  // Writing i + 1 < count, not i < count - 1, avoids unsigned wrap on an empty buffer.
  for (unsigned i = 0; i + 1 < buffer.count; ++i) {
    for (unsigned j = i + 1; j < buffer.count; ++j) {
      // Both pointers are fetched anew for each pair, since setItem frees the text it replaces.
      const char *a = buffer.getItem(i);
      const char *b = buffer.getItem(j);
      int order = compare_bytes(a, b, limit);
      // Flag 0 puts larger texts first: "a", "b" becomes "b", "a". Other flags sort ascending, and
      // equal texts are not exchanged.
      bool exchange = flag == 0 ? order < 0 : order > 0;
      if (!exchange) continue;
      // setItem(i, b) frees a, so its text is held in a copy until it goes into slot j.
      char *held = copy_text(a);
      if (!held) return;
      buffer.setItem(i, b);
      buffer.setItem(j, held);
      free(held);
    }
  }
}

} // namespace

void Generic_Char_Big_Buffer::sort(int flag) {
  // The cast gives the largest size_t, so a comparison ends at a difference or at the end byte.
  exchange_sort(*this, flag, static_cast<size_t>(-1));
}

// Texts shorter than the prefix compare by their whole length (their end byte
// sorts before any other byte), so a prefix sort never reads past a text.
void Generic_Char_Big_Buffer::sortPrefix(unsigned length, int flag) {
  // With length 0 all texts compare equal and the order stays as it is.
  exchange_sort(*this, flag, length);
}

void Generic_Char_Big_Buffer::locate(unsigned index, unsigned *block, unsigned *slot) const {
  locate_index(BLOCK_SIZE, index, block, slot);
}
