// Allocation wrappers, size-class record pools, chained hash tables and the
// process-wide interning tables.
#include <string>
#include "kpg.h"
#include "kpg_pages.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr size_t WORD = 8;
constexpr unsigned int STRING_TABLE_BUCKETS = 49157;
constexpr unsigned int NAME_TABLE_BUCKETS = 1543;
constexpr int ENTRY_WORDS = 3;

static_assert(sizeof(kpgHashEntry) == ENTRY_WORDS * WORD, "hash entries are 3-word records");
static_assert(sizeof(kpgAttributeName) <= WORD, "attribute-name keys are 1-word records");

constexpr size_t LARGE_PAGE = size_t(2) << 20;

int largeBlocks = 0;

kpgHashTable *stringTable = nullptr;
kpgHashTable *nameTable = nullptr;
kpgAttributeName *layerKey = nullptr;

[[noreturn]] void outOfMemory(const char *what, size_t size) {
  kpgFatal("%s failure allocating %zu bytes - Enough memory?\n", what, size);
}

// Records per new block: blocks grow with the class's use.
size_t recordsPerBlock(int32_t inUse) {
  if (inUse < 256) return 64;
  if (inUse <= 512) return 128;
  if (inUse <= 1024) return 256;
  return largeBlocks ? 8192 : 512;
}

uintptr_t roundUp(uintptr_t at, size_t page) { return (at + page - 1) & ~uintptr_t(page - 1); }

size_t systemPage() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? size_t(size) : 4096;
}

void **nextOf(void *record) { return static_cast<void **>(record); }

// A mapping of `bytes` of its own, starting on a large page and asked for
// large pages, or null where the system refuses it (an address-space limit,
// say). One large page more than asked is mapped, so that the block can
// start on one; what lies around it is given back at once. The leak checker
// scans no anonymous mapping of its own accord, and heap blocks whose only
// pointer lies in one would be reported lost: it is told of each.
void *mapLarge(size_t bytes) {
  const size_t length = bytes + LARGE_PAGE;
  void *map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(map), from = roundUp(at, LARGE_PAGE);
  const uintptr_t end = roundUp(from + bytes, systemPage()), over = at + length;
  if (from > at) munmap(map, from - at);
  if (over > end) munmap(reinterpret_cast<void *>(end), over - end);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void *>(from), end - from, MADV_HUGEPAGE); // else small pages
#endif
#ifdef __SANITIZE_ADDRESS__
  __lsan_register_root_region(reinterpret_cast<void *>(from), bytes);
#endif
  return reinterpret_cast<void *>(from);
}

// Gives back a mapLarge block of the size it was asked with.
void unmapLarge(void *block, size_t bytes) {
#ifdef __SANITIZE_ADDRESS__
  __lsan_unregister_root_region(block, bytes);
#endif
  munmap(block, bytes);
}

// A pool block on a mapping: its size, known only here and to the
// functions below, and whether a class's next block is one. It is once the
// class's records in use fill one: a mesh that large has its records read
// at random over tens of megabytes (a decimation's first look and copy, the
// deletes of its write-back), and on small pages nearly every record read
// missed its address translation as well.
constexpr size_t MAPPED_BLOCK = KPG_LARGE_BLOCK;

bool mappedNext(const kpgPool &pool, size_t recordSize) {
  return size_t(pool.inUse) * recordSize >= MAPPED_BLOCK;
}

struct Block {
  char *at;       // starts with the link to the class's next block
  size_t records; // the records after the link
};

// Puts a block at the head of one of a class's lists.
Block linkBlock(kpgPool &pool, void *&list, void *block, size_t records) {
  *nextOf(block) = list;
  list = block;
  pool.blockCount++;
  return {static_cast<char *>(block), records};
}

// Takes a class's next block for records of recordSize bytes: a mapping of
// MAPPED_BLOCK bytes where mappedNext holds and the system gives one, else
// a heap block of recordsPerBlock records, as every block was before the
// class grew so large. A mapping is only faster, so a refused one costs
// nothing but the asking.
Block takeBlock(kpgPool &pool, size_t recordSize) {
  if (mappedNext(pool, recordSize))
    if (void *block = mapLarge(MAPPED_BLOCK))
      return linkBlock(pool, pool.mapped, block, (MAPPED_BLOCK - WORD) / recordSize);
  const size_t k = recordsPerBlock(pool.inUse);
  return linkBlock(pool, pool.blocks, kpgMalloc(WORD + k * recordSize), k);
}

// A new block of records of n words: the first is handed out, the rest go on
// the free list in address order.
void *newBlock(kpgPool &pool, int words) {
  const size_t recordSize = words * WORD;
  const Block block = takeBlock(pool, recordSize);
  char *first = block.at + WORD, *last = first + (block.records - 1) * recordSize; // 64 or more
  for (char *at = first + recordSize; at != last; at += recordSize) *nextOf(at) = at + recordSize;
  *nextOf(last) = pool.freeList;
  pool.freeList = first + recordSize;
  return first;
}

// Frees a list of blocks, heap or mapped ones; returns how many.
int freeBlocks(void *block, bool mapped) {
  int count = 0;
  for (; block != nullptr; count++) {
    void *next = *nextOf(block);
    if (mapped)
      unmapLarge(block, MAPPED_BLOCK);
    else
      free(block);
    block = next;
  }
  return count;
}

int freePoolBlocks(kpgPool &pool) {
  const int count = freeBlocks(pool.blocks, false) + freeBlocks(pool.mapped, true);
  pool = kpgPool{};
  return count;
}

unsigned int bucketOf(const kpgHashTable *table, const void *key) {
  return table->hash(key, table->buckets) % table->buckets;
}

// The entry of a key (and value, when one is given) and the link that points at it.
kpgHashEntry **findLink(const kpgHashTable *table, const void *key, const void *value) {
  kpgHashEntry **link = &table->heads[bucketOf(table, key)];
  for (; *link != nullptr; link = &(*link)->next)
    if (table->compare((*link)->key, key) == 0 && (value == nullptr || (*link)->value == value))
      return link;
  return nullptr;
}

void freeEntry(kpgHashEntry *entry) { kpgPoolFree(entry, ENTRY_WORDS); }

// Moves the iterator to the first entry of the first non-empty bucket from `bucket` on.
void *iteratorSettle(kpgHashIterator *it, unsigned int bucket, const void **outKey) {
  it->previous = nullptr;
  it->entry = nullptr;
  for (it->bucket = bucket; it->bucket < it->table->buckets; it->bucket++) {
    if ((it->entry = it->table->heads[it->bucket]) != nullptr) break;
  }
  if (it->entry == nullptr) return nullptr;
  if (outKey) *outKey = it->entry->key;
  return it->entry->value;
}

void freeTable(kpgHashTable *table, bool keys) {
  if (table == nullptr) return;
  for (unsigned int b = 0; b < table->buckets; b++) {
    for (kpgHashEntry *e = table->heads[b]; e != nullptr;) {
      kpgHashEntry *next = e->next;
      if (keys) free(const_cast<void *>(e->key));
      freeEntry(e);
      e = next;
    }
  }
  free(table->heads);
  free(table);
}

void freeInternTables() {
  if (stringTable == nullptr) return;
  kpgHashTableFree(nameTable);
  nameTable = nullptr;
  layerKey = nullptr;
  kpgHashTableFreeWithKeys(stringTable);
  stringTable = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Allocation wrappers
// ---------------------------------------------------------------------------

void *kpgMalloc(size_t size) {
  if (size == 0) return nullptr;
  void *block = malloc(size);
  if (block == nullptr) outOfMemory("Malloc", size);
  return block;
}

void *kpgCalloc(size_t count, size_t size) {
  if (count == 0 && size == 0) return nullptr;
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) total = SIZE_MAX;
  // One of the two is 0: still a real request, which gets a real block.
  void *block = total == 0 ? calloc(1, 1) : calloc(count, size);
  if (block == nullptr) outOfMemory("Calloc", total);
  return block;
}

void *kpgRealloc(void *block, size_t size) {
  if (size == 0) {
    free(block);
    return nullptr;
  }
  void *moved = realloc(block, size);
  if (moved == nullptr) outOfMemory("Realloc", size);
  return moved;
}

char *kpgStrdup(const char *text) {
  if (text == nullptr) return nullptr;
  char *copy = strdup(text);
  if (copy == nullptr) kpgFatal("Strdup failure - Enough memory?\n");
  return copy;
}

kpgWchar *kpgWcsdup(const kpgWchar *text) {
  if (text == nullptr) return nullptr;
  size_t length = std::char_traits<kpgWchar>::length(text) + 1;
  auto *copy = static_cast<kpgWchar *>(malloc(length * sizeof(kpgWchar)));
  if (copy == nullptr) kpgFatal("_wcsdup failure - Enough memory?\n");
  std::char_traits<kpgWchar>::copy(copy, text, length);
  return copy;
}

void kpgStringArrayFree(int count, char **array) {
  if (array == nullptr) return;
  for (int i = 0; i < count; i++) free(array[i]);
  free(array);
}

void kpgArgvFree(int count, char **array) {
  if (array == nullptr) return;
  for (int i = count - 1; i >= 0; i--) free(array[i]);
  free(array);
}

// ---------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------

kpgPool kpgPools[KPG_POOL_CLASSES + 1];

void *kpgPoolAllocSlow(int words, int zero) {
  if (words < 1) return nullptr;
  if (words > KPG_POOL_CLASSES) // no class this large: a plain heap block
    return zero ? kpgCalloc(words, WORD) : kpgMalloc(words * WORD);
  kpgPool &pool = kpgPools[words]; // its free list is empty
  ++pool.inUse;
  void *record = newBlock(pool, words);
  if (zero) memset(record, 0, words * WORD);
  return record;
}

void kpgPoolSetLargeBlocks(int flag) { largeBlocks = flag ? 1 : 0; }
int kpgPoolGetLargeBlocks(void) { return largeBlocks; }

const kpgPool *kpgPoolGetClass(int words) {
  if (words < 1 || words > KPG_POOL_CLASSES) return nullptr;
  return &kpgPools[words];
}

void kpgPurge(void) {
  freeInternTables();
  int blocks = 0;
  for (int words = KPG_POOL_CLASSES; words >= 1; words--) blocks += freePoolBlocks(kpgPools[words]);
  if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_PURGE))
    kpgMonitorPrint(kpgModuleIndex, "kpgPurge called, %d blocks freed\n", blocks);
  kpgInternInit();
}

// ---------------------------------------------------------------------------
// Hash tables
// ---------------------------------------------------------------------------

kpgHashTable *kpgHashTableCreate(unsigned int buckets, kpgHashFunction hash,
                                 kpgHashCompareFunction compare) {
  auto *table = static_cast<kpgHashTable *>(kpgMalloc(sizeof(kpgHashTable)));
  table->hash = hash;
  table->compare = compare;
  table->buckets = buckets > 0 ? buckets : 1; // a bucket index is taken modulo the count
  table->heads = static_cast<kpgHashEntry **>(kpgCalloc(table->buckets, sizeof(kpgHashEntry *)));
  return table;
}

kpgHashEntry *kpgHashTableInsert(kpgHashTable *table, const void *key, void *value) {
  auto *entry = static_cast<kpgHashEntry *>(kpgPoolAlloc(ENTRY_WORDS, 0));
  kpgHashEntry *&head = table->heads[bucketOf(table, key)];
  entry->next = head;
  entry->key = key;
  entry->value = value;
  head = entry;
  return entry;
}

kpgHashEntry *kpgHashTableFindEntry(const kpgHashTable *table, const void *key) {
  kpgHashEntry **link = findLink(table, key, nullptr);
  return link ? *link : nullptr;
}

void *kpgHashTableFind(const kpgHashTable *table, const void *key) {
  kpgHashEntry *entry = kpgHashTableFindEntry(table, key);
  return entry ? entry->value : nullptr;
}

void *kpgHashTableRemove(kpgHashTable *table, const void *key, void *value, const void **outKey) {
  kpgHashEntry **link = findLink(table, key, value);
  if (link == nullptr) return nullptr;
  kpgHashEntry *entry = *link;
  *link = entry->next;
  if (outKey) *outKey = entry->key;
  void *found = entry->value;
  freeEntry(entry);
  return found;
}

void *kpgHashTableFirst(kpgHashIterator *iterator, kpgHashTable *table, const void **outKey) {
  iterator->table = table;
  return iteratorSettle(iterator, 0, outKey);
}

void *kpgHashTableNext(kpgHashIterator *iterator, const void **outKey) {
  kpgHashEntry *entry = iterator->entry;
  if (entry == nullptr) return nullptr;
  if (entry->next == nullptr) return iteratorSettle(iterator, iterator->bucket + 1, outKey);
  iterator->previous = entry;
  iterator->entry = entry->next;
  if (outKey) *outKey = iterator->entry->key;
  return iterator->entry->value;
}

void *kpgHashTableDeleteNext(kpgHashIterator *iterator, const void **outKey) {
  kpgHashEntry *entry = iterator->entry;
  if (entry == nullptr) return nullptr;
  kpgHashEntry *next = entry->next;
  if (iterator->previous)
    iterator->previous->next = next;
  else
    iterator->table->heads[iterator->bucket] = next;
  freeEntry(entry);
  if (next == nullptr) return iteratorSettle(iterator, iterator->bucket + 1, outKey);
  iterator->entry = next;
  if (outKey) *outKey = next->key;
  return next->value;
}

void kpgHashTableFree(kpgHashTable *table) { freeTable(table, false); }
void kpgHashTableFreeWithKeys(kpgHashTable *table) { freeTable(table, true); }

unsigned int kpgHashString(const void *text, unsigned int buckets) {
  if (text == nullptr || buckets == 0) return 0;
  uint32_t h = 0;
  for (const signed char *p = static_cast<const signed char *>(text); *p; p++) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(*p));
    if (uint32_t g = h & 0xF0000000u) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  return h % buckets;
}

unsigned int kpgHashPointer(const void *address, unsigned int buckets) {
  if (buckets == 0) return 0;
  return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(address) % buckets);
}

int kpgHashComparePointer(const void *a, const void *b) { return a == b ? 0 : 1; }

int kpgHashCompareString(const void *a, const void *b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
  return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

// ---------------------------------------------------------------------------
// Interning
// ---------------------------------------------------------------------------

kpgHashTable *kpgInternInit(void) {
  if (stringTable != nullptr) return stringTable;
  stringTable = kpgHashTableCreate(STRING_TABLE_BUCKETS, kpgHashString, kpgHashCompareString);
  nameTable = kpgHashTableCreate(NAME_TABLE_BUCKETS, kpgHashPointer, kpgHashComparePointer);
  layerKey = kpgAttributeNameIntern("Layer", 1);
  return stringTable;
}

const char *kpgStringIntern(const char *text, int create) {
  if (text == nullptr) return nullptr;
  kpgInternInit();
  if (kpgHashEntry *entry = kpgHashTableFindEntry(stringTable, text))
    return static_cast<const char *>(entry->key);
  if (!create) return nullptr;
  char *copy = kpgStrdup(text);
  kpgHashTableInsert(stringTable, copy, nullptr);
  return copy;
}

kpgAttributeName *kpgAttributeNameIntern(const char *name, int create) {
  const char *interned = kpgStringIntern(name, create);
  if (interned == nullptr) return nullptr;
  if (auto *key = static_cast<kpgAttributeName *>(kpgHashTableFind(nameTable, interned)))
    return key;
  if (!create) return nullptr;
  auto *key = static_cast<kpgAttributeName *>(kpgPoolAlloc(1, 0));
  key->name = interned;
  kpgHashTableInsert(nameTable, interned, key);
  return key;
}

kpgAttributeName *kpgAttributeNameGetLayer(void) { return layerKey; }

kpgPageRange kpgPagesInside(const void *first, size_t bytes, size_t page) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(first);
  const uintptr_t from = roundUp(at, page), end = (at + bytes) & ~(page - 1);
  return {from, end > from ? end : from};
}

void kpgBackPages(const void *first, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const kpgPageRange pages = kpgPagesInside(first, bytes, systemPage());
  // A failed call leaves the pages to be backed as they are written.
  if (pages.end > pages.from)
    madvise(reinterpret_cast<void *>(pages.from), pages.end - pages.from, MADV_POPULATE_WRITE);
#else
  (void)first, (void)bytes;
#endif
}

void *kpgLargeAlloc(size_t bytes, size_t align) {
  if (bytes < KPG_LARGE_BLOCK) {
    if (align <= alignof(std::max_align_t)) return kpgMalloc(bytes);
    void *block = aligned_alloc(align, roundUp(bytes, align));
    if (block == nullptr) outOfMemory("Aligned malloc", bytes);
    return block;
  }
  if (void *block = mapLarge(bytes)) return block;
  outOfMemory("Mmap", bytes);
}

void kpgLargeFree(void *block, size_t bytes) {
  if (block == nullptr) return;
  if (bytes < KPG_LARGE_BLOCK)
    free(block);
  else
    unmapLarge(block, bytes);
}
