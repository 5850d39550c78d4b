// Allocation wrappers, record pools, hash tables and interning.
#include "kpg.h"
#include "kpg_pages.h"
#include "kapi/libkpg/kpg_capture.h"
#include "kapi/libkpg/kpg_maps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

// Let the huge requests below reach the wrappers' own failure path under the
// address sanitizer instead of its allocation report.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using kpgtest::Capture;

class Memory : public testing::Test {
 protected:
  void SetUp() override { kpgtest::freshKit(); }
};

// ---------------------------------------------------------------------------
// Allocation wrappers
// ---------------------------------------------------------------------------

TEST_F(Memory, ZeroRequests) {
  EXPECT_EQ(kpgMalloc(0), nullptr);
  EXPECT_EQ(kpgCalloc(0, 0), nullptr);
  void *a = kpgCalloc(0, 8);
  void *b = kpgCalloc(8, 0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  free(a);
  free(b);
  void *c = kpgMalloc(16);
  EXPECT_EQ(kpgRealloc(c, 0), nullptr);
  EXPECT_EQ(kpgStrdup(nullptr), nullptr);
  EXPECT_EQ(kpgWcsdup(nullptr), nullptr);
}

// Backing asks the system for pages ahead of their writes: a block already
// written, in part or whole, keeps every byte, and so does what lies
// around it, for blocks at any offset and of any size.
TEST_F(Memory, BackingKeepsWhatTheBlockAndItsSurroundingsHold) {
  struct Case {
    size_t offset, bytes;
  };
  const size_t large = size_t(2) << 20;
  const Case cases[] = {{0, 0},
                        {3, 1},
                        {5, 4095},
                        {4096, 8192},
                        {7, 2 * large - 1},
                        {0, 2 * large},
                        {4093, 4 * large + 123}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " + " << c.bytes);
    std::vector<uint8_t> block(c.offset + c.bytes + 4096);
    for (size_t i = 0; i < block.size(); i++) block[i] = uint8_t(i * 131 + 7);
    kpgBackPages(block.data() + c.offset, c.bytes);
    size_t changed = 0;
    for (size_t i = 0; i < block.size(); i++) changed += block[i] != uint8_t(i * 131 + 7);
    EXPECT_EQ(changed, 0u);
  }
  kpgBackPages(nullptr, 0);
}

// The pages wholly inside a block: those it starts or ends inside of are
// not, and a block inside one page holds none.
TEST_F(Memory, PagesInsideABlockAreThoseItHoldsWhole) {
  struct Case {
    uintptr_t at;
    size_t bytes, page;
    uintptr_t from, end;
  };
  const size_t k4 = 4096, m2 = size_t(2) << 20;
  const Case cases[] = {
      {0, 0, k4, 0, 0},
      {0, k4, k4, 0, k4},
      {0, k4 - 1, k4, 0, 0},
      {1, k4, k4, k4, k4},
      {k4 - 1, k4 + 1, k4, k4, 2 * k4},
      {k4 - 1, 2 * k4, k4, k4, 2 * k4},
      {5 * k4, 3 * k4, k4, 5 * k4, 8 * k4},
      {123, 10, k4, k4, k4},
      {m2 - 1, 2 * m2, m2, m2, 2 * m2},
      {m2 + 7, 2 * m2 - 8, m2, 2 * m2, 2 * m2},
      {m2 + 7, 3 * m2, m2, 2 * m2, 4 * m2},
      {3 * m2, m2 - 1, m2, 3 * m2, 3 * m2},
      {3 * m2, 4 * m2 + 123, m2, 3 * m2, 7 * m2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << " + " << c.bytes << " in " << c.page);
    const kpgPageRange r = kpgPagesInside(reinterpret_cast<const void *>(c.at), c.bytes, c.page);
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.end, c.end);
  }
}

// Large blocks are mappings of their own, asked for large pages and given
// back whole: no other allocation shares the request, and none is left on
// the heap. Blocks of every size keep what is written in them, at the
// alignment asked.
TEST_F(Memory, LargeBlocksKeepTheirContentsAndTheirRequestOnTheirOwnMappings) {
  for (size_t bytes : {size_t(1), size_t(4096), KPG_LARGE_BLOCK - 1, KPG_LARGE_BLOCK,
                       KPG_LARGE_BLOCK + 4097, 3 * KPG_LARGE_BLOCK})
    for (size_t align : {size_t(8), size_t(64)}) {
      SCOPED_TRACE(testing::Message() << bytes << " at " << align);
      auto *block = static_cast<uint8_t *>(kpgLargeAlloc(bytes, align));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % align, 0u);
      for (size_t i = 0; i < bytes; i++) block[i] = uint8_t(i * 131 + 7);
      kpgBackPages(block, bytes);
      size_t changed = 0;
      for (size_t i = 0; i < bytes; i++) changed += block[i] != uint8_t(i * 131 + 7);
      EXPECT_EQ(changed, 0u);
      const uintptr_t at = reinterpret_cast<uintptr_t>(block);
      if (bytes >= KPG_LARGE_BLOCK) {
        EXPECT_EQ(at % (size_t(2) << 20), 0u);
        int holding = 0;
        for (const kpgtest::Mapping &m : kpgtest::mappings())
          if (m.from <= at && at < m.end) {
            holding++;
            EXPECT_NE(m.name, "[heap]");
            EXPECT_GE(m.end, at + bytes);
#ifdef MADV_HUGEPAGE
            EXPECT_TRUE(m.advised);
#endif
          }
        EXPECT_EQ(holding, 1);
      }
      kpgLargeFree(block, bytes);
      EXPECT_EQ(kpgtest::advisedHeapMappings(), 0);
      if (bytes < KPG_LARGE_BLOCK) continue;
      for (const kpgtest::Mapping &m : kpgtest::mappings())
        EXPECT_FALSE(m.advised && m.from < at + bytes && at < m.end);
    }
  kpgLargeFree(nullptr, 0);
}

TEST_F(Memory, CopiesAndArrays) {
  char *s = kpgStrdup("abc");
  EXPECT_STREQ(s, "abc");
  free(s);
  kpgWchar *w = kpgWcsdup(u"wide");
  EXPECT_EQ(std::u16string(w), u"wide");
  free(w);
  auto *zeroed = static_cast<int *>(kpgCalloc(100, sizeof(int)));
  for (int i = 0; i < 100; i++) ASSERT_EQ(zeroed[i], 0);
  zeroed = static_cast<int *>(kpgRealloc(zeroed, 1000 * sizeof(int)));
  zeroed[999] = 1;
  free(zeroed);
  // The leak checker verifies that every string and the arrays are released.
  for (auto release : {kpgStringArrayFree, kpgArgvFree}) {
    auto **array = static_cast<char **>(kpgMalloc(3 * sizeof(char *)));
    for (int i = 0; i < 3; i++) array[i] = kpgStrdup("word");
    release(3, array);
  }
  kpgArgvFree(2, nullptr);
}

TEST_F(Memory, ExhaustionIsFatal) {
  const size_t huge = SIZE_MAX / 2;
  EXPECT_EXIT(kpgMalloc(huge), testing::ExitedWithCode(255),
              "prog Fatal: Malloc failure allocating [0-9]+ bytes - Enough memory\\?");
  EXPECT_EXIT(kpgCalloc(huge, 4), testing::ExitedWithCode(255),
              "prog Fatal: Calloc failure allocating [0-9]+ bytes - Enough memory\\?");
  EXPECT_EXIT(kpgRealloc(nullptr, huge), testing::ExitedWithCode(255),
              "prog Fatal: Realloc failure allocating [0-9]+ bytes - Enough memory\\?");
}

// ---------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------

std::vector<void *> allocate(int words, int count) {
  std::vector<void *> records;
  for (int i = 0; i < count; i++) records.push_back(kpgPoolAlloc(words, 0));
  return records;
}

TEST_F(Memory, BlocksGrowWithUse) {
  const int words = 4;
  // (records in use, blocks): 64-record blocks up to 256, then 128, then 256.
  const std::pair<int, int> steps[] = {{1, 1},   {64, 1},   {65, 2},   {256, 4},  {257, 5},
                                       {384, 5}, {385, 6},  {512, 6},  {513, 7},  {768, 7},
                                       {769, 8}, {1024, 8}, {1025, 9}, {1536, 9}, {1537, 10}};
  int inUse = 0;
  std::vector<void *> all;
  for (auto [target, blocks] : steps) {
    auto more = allocate(words, target - inUse);
    all.insert(all.end(), more.begin(), more.end());
    inUse = target;
    EXPECT_EQ(kpgPoolGetClass(words)->blockCount, blocks) << "at " << target;
    EXPECT_EQ(kpgPoolGetClass(words)->inUse, target);
  }
  std::set<uintptr_t> distinct;
  for (void *p : all) {
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    distinct.insert(reinterpret_cast<uintptr_t>(p));
  }
  EXPECT_EQ(distinct.size(), all.size());
  // Every record can hold its four words without touching a neighbour.
  for (void *p : all) memset(p, 0xab, words * 8);
}

TEST_F(Memory, LargeBlocksForBusyClasses) {
  kpgPoolSetLargeBlocks(1);
  EXPECT_EQ(kpgPoolGetLargeBlocks(), 1);
  allocate(2, 1024);
  EXPECT_EQ(kpgPoolGetClass(2)->blockCount, 8);
  allocate(2, 8192);
  EXPECT_EQ(kpgPoolGetClass(2)->blockCount, 9);
  allocate(2, 1);
  EXPECT_EQ(kpgPoolGetClass(2)->blockCount, 10);
  kpgPoolSetLargeBlocks(0);
}

bool advisedOver(uintptr_t at, size_t bytes) {
  for (const kpgtest::Mapping &m : kpgtest::mappings())
    if (m.advised && m.from < at + bytes && at < m.end) return true;
  return false;
}

// Once a class's records in use fill a large block, its next blocks are
// mappings of their own on large pages, handed out in address order like
// any other; a purge gives them back to the system.
TEST_F(Memory, BusyClassGrowsOnLargePagesAndPurgeUnmapsThem) {
  const int words = 4;
  const size_t size = words * 8, fill = KPG_LARGE_BLOCK / size,
               perBlock = (KPG_LARGE_BLOCK - 8) / size;
  std::vector<void *> records = allocate(words, int(fill));
  EXPECT_EQ(kpgPoolGetClass(words)->mapped, nullptr);
  const int heapBlocks = kpgPoolGetClass(words)->blockCount;
  std::vector<void *> mapped = allocate(words, int(perBlock) + 1);
  const kpgPool *pool = kpgPoolGetClass(words);
  EXPECT_EQ(pool->blockCount, heapBlocks + 2);
  ASSERT_NE(pool->mapped, nullptr);
  const auto second = reinterpret_cast<uintptr_t>(pool->mapped);
  const auto first = reinterpret_cast<uintptr_t>(*static_cast<void **>(pool->mapped));
  for (uintptr_t block : {first, second}) {
    EXPECT_EQ(block % (size_t(2) << 20), 0u);
#ifdef MADV_HUGEPAGE
    EXPECT_TRUE(advisedOver(block, KPG_LARGE_BLOCK));
#endif
  }
  for (size_t i = 0; i < perBlock; i++)
    ASSERT_EQ(reinterpret_cast<uintptr_t>(mapped[i]), first + 8 + i * size) << i;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mapped[perBlock]), second + 8);
  for (void *p : mapped) memset(p, 0xcd, size);
  for (void *p : records) memset(p, 0xab, size);
  kpgPurge();
  EXPECT_EQ(kpgPoolGetClass(words)->blockCount, 0);
  EXPECT_EQ(kpgPoolGetClass(words)->mapped, nullptr);
  for (uintptr_t block : {first, second}) EXPECT_FALSE(advisedOver(block, KPG_LARGE_BLOCK));
}

// The address space the process has mapped, in bytes (0 where unknown).
size_t addressSpace() {
  FILE *status = fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  size_t kb = 0;
  while (kb == 0 && fgets(line, sizeof line, status) != nullptr)
    if (sscanf(line, "VmSize: %zu kB", &kb) != 1) kb = 0;
  fclose(status);
  return kb * 1024;
}

// Run in a child: a class past the line, under an address-space limit that
// leaves room for heap blocks but not for a mapping, then with the limit
// lifted again. Returns what went wrong (empty when nothing did).
std::string serveUnderLimit(int words) {
  const size_t size = words * 8;
  std::vector<void *> records = allocate(words, int(KPG_LARGE_BLOCK / size));
  const int blocks = kpgPoolGetClass(words)->blockCount;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || addressSpace() == 0) return "no limit to set";
  const rlim_t lifted = limit.rlim_cur;
  limit.rlim_cur = addressSpace() + (size_t(3) << 20); // under a mapping's 6 MB
  if (setrlimit(RLIMIT_AS, &limit) != 0) return "limit not set";
  std::vector<void *> heap = allocate(words, 8 * 512);
  limit.rlim_cur = lifted;
  setrlimit(RLIMIT_AS, &limit);
  const kpgPool *pool = kpgPoolGetClass(words);
  if (pool->mapped != nullptr) return "mapped under the limit";
  if (pool->blockCount != blocks + 8) return "not 8 heap blocks of 512 records";
  std::set<void *> distinct(records.begin(), records.end());
  distinct.insert(heap.begin(), heap.end());
  if (distinct.size() != records.size() + heap.size()) return "a record served twice";
  for (void *p : heap) memset(p, 0xab, size);
  allocate(words, 1);
  if (pool->mapped == nullptr || pool->blockCount != blocks + 9) return "no mapping once lifted";
  return "";
}

// A mapping is only a faster home for a busy class's records: where the
// system refuses one, the class goes on in heap blocks as below the line,
// and takes mappings again once they are to be had.
TEST_F(Memory, BusyClassServesFromTheHeapWhereNoMappingIsGiven) {
  EXPECT_EXIT(
      {
        const std::string wrong = serveUnderLimit(4);
        fprintf(stderr, "%s\n", wrong.empty() ? "served" : wrong.c_str());
        _exit(wrong.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "served");
}

#ifdef __SANITIZE_ADDRESS__
// Puts a fresh heap block's address in each of `count` words from `at` on.
__attribute__((noinline)) void holdHeapBlocks(void **at, size_t count) {
  for (size_t i = 0; i < count; i++) at[i] = malloc(24);
}

// Heap blocks whose only pointers lie in mapped memory, a busy class's
// records or a large list, are in use, not lost: the leak checker sees them.
TEST_F(Memory, HeapBlocksHeldInMappedMemoryAreNoLeaks) {
  const int words = 4;
  const size_t size = words * 8, count = 1000;
  allocate(words, int(KPG_LARGE_BLOCK / size));
  std::vector<void *> records = allocate(words, int(count));
  ASSERT_NE(kpgPoolGetClass(words)->mapped, nullptr);
  for (void *record : records) holdHeapBlocks(static_cast<void **>(record), 1);
  auto **list = static_cast<void **>(kpgLargeAlloc(KPG_LARGE_BLOCK, 8));
  holdHeapBlocks(list, count);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  for (void *record : records) free(*static_cast<void **>(record));
  for (size_t i = 0; i < count; i++) free(list[i]);
  kpgLargeFree(list, KPG_LARGE_BLOCK);
}
#endif

TEST_F(Memory, FreedRecordComesBackZeroedOnRequest) {
  auto *record = static_cast<uint64_t *>(kpgPoolAlloc(5, 0));
  for (int i = 0; i < 5; i++) record[i] = 0xffffffffffffffffull;
  int blocks = kpgPoolGetClass(5)->blockCount;
  kpgPoolFree(record, 5);
  EXPECT_EQ(kpgPoolGetClass(5)->inUse, 0);
  auto *again = static_cast<uint64_t *>(kpgPoolAlloc(5, 1));
  EXPECT_EQ(again, record);
  EXPECT_EQ(kpgPoolGetClass(5)->blockCount, blocks);
  for (int i = 0; i < 5; i++) EXPECT_EQ(again[i], 0u);
}

// The order records come in is part of the contract: a pass that frees and
// takes records again must meet them in the same order every run.
TEST_F(Memory, NewBlockInAddressOrderFreedRecordsLastFirst) {
  const int words = 6;
  std::vector<void *> records = allocate(words, 64);
  for (int i = 1; i < 64; i++)
    EXPECT_EQ(static_cast<char *>(records[i]) - static_cast<char *>(records[i - 1]), words * 8);
  for (int i : {10, 3, 40}) kpgPoolFree(records[i], words);
  EXPECT_EQ(kpgPoolGetClass(words)->inUse, 61);
  for (int i : {40, 3, 10}) EXPECT_EQ(kpgPoolAlloc(words, i == 3), records[i]);
  EXPECT_EQ(kpgPoolGetClass(words)->inUse, 64);
  EXPECT_EQ(kpgPoolGetClass(words)->blockCount, 1);
  // The list is empty again: the next record starts a new block.
  void *next = kpgPoolAlloc(words, 1);
  EXPECT_EQ(kpgPoolGetClass(words)->blockCount, 2);
  EXPECT_EQ(std::count(records.begin(), records.end(), next), 0);
}

TEST_F(Memory, ClassesOutsideTheTable) {
  EXPECT_EQ(kpgPoolAlloc(0, 1), nullptr);
  EXPECT_EQ(kpgPoolGetClass(33), nullptr);
  auto *big = static_cast<uint64_t *>(kpgPoolAlloc(40, 1));
  EXPECT_EQ(big[39], 0u);
  kpgPoolFree(big, 40);
  kpgPoolFree(nullptr, 3);
}

TEST_F(Memory, PurgeFreesBlocksAndReportsUnderMonitor) {
  allocate(7, 100);
  allocate(32, 1);
  EXPECT_EQ(kpgPoolGetClass(7)->blockCount, 2);
  kpgMonitorSetFlags(kpgModuleIndex, KPG_MONITOR_PURGE);
  Capture err;
  kpgPurge();
  kpgMonitorSetFlags(kpgModuleIndex, 0);
  // Classes 7 and 32, plus the interning tables' entry and key blocks.
  EXPECT_THAT(err.take(),
              testing::MatchesRegex("prog MONITOR:kpg: kpgPurge called, [0-9]+ blocks freed\n"));
  EXPECT_EQ(kpgPoolGetClass(7)->blockCount, 0);
  EXPECT_EQ(kpgPoolGetClass(7)->inUse, 0);
  EXPECT_EQ(kpgPoolGetClass(32)->blockCount, 0);
  Capture quiet;
  kpgPurge();
  EXPECT_EQ(quiet.take(), "");
}

// ---------------------------------------------------------------------------
// Hash tables
// ---------------------------------------------------------------------------

TEST_F(Memory, ElfHashOfSignedBytes) {
  EXPECT_EQ(kpgHashString("", 101), 0u);
  EXPECT_EQ(kpgHashString("abc", 0xffffffffu), 26499u);
  EXPECT_EQ(kpgHashString("abc", 100), 99u);
  // 0xE9 is -23 as a signed byte: 0xFFFFFFE9, folded and cut to 28 bits.
  EXPECT_EQ(kpgHashString("\xE9", 0xffffffffu), 0x0FFFFF19u);
  // Long keys keep the top four bits clear.
  std::string longKey(200, 'z');
  EXPECT_LT(kpgHashString(longKey.c_str(), 0xffffffffu), 0x10000000u);
  int probe;
  EXPECT_EQ(kpgHashPointer(&probe, 7), reinterpret_cast<uintptr_t>(&probe) % 7);
  EXPECT_EQ(kpgHashComparePointer(&probe, &probe), 0);
  EXPECT_NE(kpgHashComparePointer(&probe, &probe + 1), 0);
}

TEST_F(Memory, NewestEntryHidesOlder) {
  kpgHashTable *table = kpgHashTableCreate(13, kpgHashString, kpgHashCompareString);
  int first = 1, second = 2;
  kpgHashTableInsert(table, "key", &first);
  kpgHashTableInsert(table, "key", &second);
  EXPECT_EQ(kpgHashTableFind(table, "key"), &second);
  const void *removedKey = nullptr;
  EXPECT_EQ(kpgHashTableRemove(table, "key", nullptr, &removedKey), &second);
  EXPECT_STREQ(static_cast<const char *>(removedKey), "key");
  EXPECT_EQ(kpgHashTableFind(table, "key"), &first);
  EXPECT_EQ(kpgHashTableFind(table, "other"), nullptr);
  EXPECT_EQ(kpgHashTableRemove(table, "other", nullptr, nullptr), nullptr);
  kpgHashTableFree(table);
}

TEST_F(Memory, RemoveByValue) {
  kpgHashTable *table = kpgHashTableCreate(13, kpgHashString, kpgHashCompareString);
  int first = 1, second = 2;
  kpgHashTableInsert(table, "key", &first);
  kpgHashTableInsert(table, "key", &second);
  EXPECT_EQ(kpgHashTableRemove(table, "key", &first, nullptr), &first);
  EXPECT_EQ(kpgHashTableFind(table, "key"), &second);
  EXPECT_EQ(kpgHashTableRemove(table, "key", &first, nullptr), nullptr);
  kpgHashTableFree(table);
}

TEST_F(Memory, FindEntryTellsNullValueFromAbsence) {
  kpgHashTable *table = kpgHashTableCreate(5, kpgHashPointer, kpgHashComparePointer);
  int key;
  kpgHashTableInsert(table, &key, nullptr);
  EXPECT_EQ(kpgHashTableFind(table, &key), nullptr);
  ASSERT_NE(kpgHashTableFindEntry(table, &key), nullptr);
  EXPECT_EQ(kpgHashTableFindEntry(table, &key)->key, &key);
  kpgHashTableFree(table);
}

TEST_F(Memory, IterationVisitsEachEntryOnce) {
  kpgHashIterator it;
  kpgHashTable *table = kpgHashTableCreate(7, kpgHashPointer, kpgHashComparePointer);
  EXPECT_EQ(kpgHashTableFirst(&it, table, nullptr), nullptr);
  EXPECT_EQ(kpgHashTableNext(&it, nullptr), nullptr);
  std::vector<int> values(1000);
  for (int i = 0; i < 1000; i++) {
    values[i] = i;
    kpgHashTableInsert(table, &values[i], &values[i]);
  }
  std::set<int> seen;
  const void *key = nullptr;
  for (void *v = kpgHashTableFirst(&it, table, &key); v; v = kpgHashTableNext(&it, &key)) {
    EXPECT_EQ(key, v);
    EXPECT_TRUE(seen.insert(*static_cast<int *>(v)).second);
  }
  EXPECT_EQ(seen.size(), 1000u);
  kpgHashTableFree(table);
}

TEST_F(Memory, DeleteWhileIterating) {
  kpgHashTable *table = kpgHashTableCreate(3, kpgHashPointer, kpgHashComparePointer);
  std::vector<int> values(50);
  for (int i = 0; i < 50; i++) {
    values[i] = i;
    kpgHashTableInsert(table, &values[i], &values[i]);
  }
  kpgHashIterator it;
  void *v = kpgHashTableFirst(&it, table, nullptr);
  while (v) {
    int n = *static_cast<int *>(v);
    v = n % 2 == 0 ? kpgHashTableDeleteNext(&it, nullptr) : kpgHashTableNext(&it, nullptr);
  }
  int count = 0;
  for (v = kpgHashTableFirst(&it, table, nullptr); v; v = kpgHashTableNext(&it, nullptr)) {
    EXPECT_EQ(*static_cast<int *>(v) % 2, 1);
    count++;
  }
  EXPECT_EQ(count, 25);
  for (int i = 0; i < 50; i++)
    EXPECT_EQ(kpgHashTableFind(table, &values[i]) != nullptr, i % 2 == 1);
  for (v = kpgHashTableFirst(&it, table, nullptr); v;) v = kpgHashTableDeleteNext(&it, nullptr);
  EXPECT_EQ(kpgHashTableFirst(&it, table, nullptr), nullptr);
  kpgHashTableFree(table);
}

TEST_F(Memory, FreeWithKeysReleasesKeys) {
  kpgHashTable *table = kpgHashTableCreate(11, kpgHashString, kpgHashCompareString);
  for (int i = 0; i < 20; i++)
    kpgHashTableInsert(table, kpgStrdup(std::to_string(i).c_str()), nullptr);
  kpgHashTableFreeWithKeys(table);
  kpgHashTableFree(nullptr);
}

TEST_F(Memory, ZeroBucketTableStillWorks) {
  kpgHashTable *table = kpgHashTableCreate(0, kpgHashString, kpgHashCompareString);
  int v = 1;
  kpgHashTableInsert(table, "a", &v);
  EXPECT_EQ(kpgHashTableFind(table, "a"), &v);
  kpgHashTableFree(table);
}

// ---------------------------------------------------------------------------
// Interning
// ---------------------------------------------------------------------------

TEST_F(Memory, InternedStringsShareOneCopy) {
  std::string text = "texture_07";
  const char *a = kpgStringIntern(text.c_str(), 1);
  const char *b = kpgStringIntern(std::string("texture_07").c_str(), 1);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, text.c_str());
  EXPECT_STREQ(a, "texture_07");
  EXPECT_EQ(kpgStringIntern("texture_07", 0), a);
  EXPECT_EQ(kpgStringIntern("never seen", 0), nullptr);
  EXPECT_EQ(kpgStringIntern("never seen", 0), nullptr);
  EXPECT_EQ(kpgStringIntern(nullptr, 1), nullptr);
}

TEST_F(Memory, PurgeForgetsInternedStrings) {
  kpgStringIntern("before purge", 1);
  kpgAttributeNameIntern("colour", 1);
  kpgPurge();
  EXPECT_EQ(kpgStringIntern("before purge", 0), nullptr);
  EXPECT_EQ(kpgAttributeNameIntern("colour", 0), nullptr);
  const char *again = kpgStringIntern("before purge", 1);
  EXPECT_STREQ(again, "before purge");
}

TEST_F(Memory, AttributeNameKeys) {
  kpgAttributeName *layer = kpgAttributeNameGetLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_STREQ(layer->name, "Layer");
  EXPECT_EQ(kpgAttributeNameIntern("Layer", 0), layer);
  EXPECT_EQ(kpgAttributeNameIntern("material", 0), nullptr);
  kpgAttributeName *key = kpgAttributeNameIntern("material", 1);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(kpgAttributeNameIntern("material", 1), key);
  EXPECT_EQ(key->name, kpgStringIntern("material", 0));
  // A string interned as a value is not yet an attribute name.
  kpgStringIntern("value only", 1);
  EXPECT_EQ(kpgAttributeNameIntern("value only", 0), nullptr);
  kpgPurge();
  EXPECT_NE(kpgAttributeNameGetLayer(), nullptr);
  EXPECT_EQ(kpgAttributeNameIntern("Layer", 0), kpgAttributeNameGetLayer());
}

} // namespace
