// Memory of the general utility library: allocation wrappers that never return
// null for a real request, size-class record pools released in bulk by kpgPurge,
// the process-wide string interning tables and the chained hash table.
//
// Pooled records, hash-table entries, interned strings and attribute-name keys
// all die at kpgPurge; nothing may hold one across a purge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

// ---------------------------------------------------------------------------
// Allocation wrappers (blocks are freed with free())
// ---------------------------------------------------------------------------

void *kpgMalloc(size_t size);               // null for 0
void *kpgCalloc(size_t count, size_t size); // null when both are 0
void *kpgRealloc(void *block, size_t size); // size 0 frees and returns null
char *kpgStrdup(const char *text);          // null for null
// Wide text is UTF-16 throughout the kit (the same units as kpgWchar).
typedef char16_t kpgWchar;
kpgWchar *kpgWcsdup(const kpgWchar *text); // null for null
void kpgStringArrayFree(int count, char **array);
void kpgArgvFree(int count, char **array);

// ---------------------------------------------------------------------------
// Record pools: one size class per record size of 1..32 eight-byte words
// ---------------------------------------------------------------------------

enum { KPG_POOL_CLASSES = 32 };

struct kpgPool {
  void *blocks;   // each block starts with the link to the next block
  void *freeList; // a free record's first word links to the next free record
  int32_t inUse;
  int32_t blockCount; // of both lists
  void *mapped;       // blocks on large pages (kpg_pages.h), linked the same way
};

// The size classes, indexed by record words (0 unused). Only the pool
// functions change them; others read them through kpgPoolGetClass.
extern kpgPool kpgPools[KPG_POOL_CLASSES + 1];

// kpgPoolAlloc where no free list serves: a class whose list is empty (a
// new block), a size beyond the classes (a heap block), null below 1 word.
void *kpgPoolAllocSlow(int words, int zero);

// Taking a record off its free list and putting it back are a few
// instructions, inlined where records are made by the million; the refill
// stays out of line, so that the common case saves no registers for it.
inline void *kpgPoolAlloc(int words, int zero) {
  if (words >= 1 && words <= KPG_POOL_CLASSES) {
    kpgPool &pool = kpgPools[words];
    if (void *record = pool.freeList) {
      pool.freeList = *static_cast<void **>(record);
      pool.inUse++;
      if (zero) memset(record, 0, static_cast<size_t>(words) * 8);
      return record;
    }
  }
  return kpgPoolAllocSlow(words, zero);
}

inline void kpgPoolFree(void *record, int words) {
  if (words > KPG_POOL_CLASSES) { // a heap block, as kpgPoolAlloc gave it
    free(record);
    return;
  }
  if (record == nullptr || words < 1) return;
  kpgPool &pool = kpgPools[words];
  *static_cast<void **>(record) = pool.freeList;
  pool.freeList = record;
  pool.inUse--;
}

void kpgPoolSetLargeBlocks(int flag);
int kpgPoolGetLargeBlocks(void);

// The size class of records of the given word count (null out of range).
const kpgPool *kpgPoolGetClass(int words);

// Frees every pool block and rebuilds the interning tables.
void kpgPurge(void);

// ---------------------------------------------------------------------------
// Chained hash tables
// ---------------------------------------------------------------------------

typedef unsigned int (*kpgHashFunction)(const void *key, unsigned int buckets);
typedef int (*kpgHashCompareFunction)(const void *stored, const void *searched); // 0 = match

struct kpgHashEntry {
  kpgHashEntry *next;
  const void *key;
  void *value;
};

struct kpgHashTable {
  kpgHashFunction hash;
  kpgHashCompareFunction compare;
  unsigned int buckets;
  kpgHashEntry **heads;
};

struct kpgHashIterator {
  kpgHashTable *table;
  unsigned int bucket;
  kpgHashEntry *entry;
  kpgHashEntry *previous; // null at a bucket's head
};

kpgHashTable *kpgHashTableCreate(unsigned int buckets, kpgHashFunction hash,
                                 kpgHashCompareFunction compare);
kpgHashEntry *kpgHashTableInsert(kpgHashTable *table, const void *key, void *value);
void *kpgHashTableFind(const kpgHashTable *table, const void *key);
kpgHashEntry *kpgHashTableFindEntry(const kpgHashTable *table, const void *key);
void *kpgHashTableRemove(kpgHashTable *table, const void *key, void *value, const void **outKey);
void *kpgHashTableFirst(kpgHashIterator *iterator, kpgHashTable *table, const void **outKey);
void *kpgHashTableNext(kpgHashIterator *iterator, const void **outKey);
void *kpgHashTableDeleteNext(kpgHashIterator *iterator, const void **outKey);
void kpgHashTableFree(kpgHashTable *table);
void kpgHashTableFreeWithKeys(kpgHashTable *table);

unsigned int kpgHashString(const void *text, unsigned int buckets); // ELF hash
unsigned int kpgHashPointer(const void *address, unsigned int buckets);
int kpgHashComparePointer(const void *a, const void *b);
int kpgHashCompareString(const void *a, const void *b); // strcmp

// ---------------------------------------------------------------------------
// Interning
// ---------------------------------------------------------------------------

// The key of an attribute name: one record per distinct name in the process,
// compared by identity.
struct kpgAttributeName {
  const char *name; // the interned string
};

kpgHashTable *kpgInternInit(void);
const char *kpgStringIntern(const char *text, int create);
kpgAttributeName *kpgAttributeNameIntern(const char *name, int create);

// The attribute-name key of "Layer", made with the tables (null before them).
kpgAttributeName *kpgAttributeNameGetLayer(void);
