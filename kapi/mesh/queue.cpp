// The priority queue of the cost-driven passes: a skip list of 16 levels in
// which a new node reaches each further level with probability 1/4. Equal
// keys share one node whose entries form a stack, so a pass that files many
// candidates at the same cost pays no extra levels for them.
#include <cstdint>
#include <cstring>

#include "ikot.h"

// Keeps entries sorted by cost in one queue shared by the whole process, so one pass at a time can
// use it. kotQueueBegin fixes the entry size; entries are then allocated, filed under a key,
// removed and perhaps filed again, and kotQueueEnd frees those still filed. Searches go from the
// top level down to level 0, which links every node in ascending key order.
enum { LEVELS = 16, PIECES = 15 };

struct kotQueueNode {
  float key;
  // Links above the node's own level are not followed, since a search reaches a node only on
  // levels where it was linked.
  kotQueueNode *forward[LEVELS];
  kotQueueEntry *entries;
};

namespace {

struct Queue {
  kotQueueNode head;
  int top = -1;
  int entryWords = 2;
  uint32_t bits = 0;
  int pieces = 0;
  uint32_t seed = 0x2545F491u;
};

Queue queue;

// One non-negative pseudo-random value of 30 bits (15 pieces of two bits).
uint32_t draw() {
  uint32_t x = queue.seed;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  queue.seed = x;
  return x & 0x3FFFFFFFu;
}

int randomLevel() {
  int level = 0;
  for (;;) {
    if (queue.pieces == 0) {
      queue.bits = draw();
      queue.pieces = PIECES;
    }
    uint32_t piece = queue.bits & 3u;
    queue.bits >>= 2;
    queue.pieces--;
    if (piece != 0 || level == LEVELS - 1) return level;
    level++;
  }
}

// The last node of each level whose key is below `key`.
void search(float key, kotQueueNode *update[LEVELS]) {
  kotQueueNode *x = &queue.head;
  for (int level = queue.top; level >= 0; level--) {
    while (x->forward[level] && key > x->forward[level]->key) x = x->forward[level];
    update[level] = x;
  }
}

void freeNode(kotQueueNode *node) { kpgPoolFree(node, ikotWords<kotQueueNode>()); }

} // namespace

void kotQueueBegin(int entrySize) {
  int bytes = entrySize < static_cast<int>(sizeof(kotQueueEntry))
                  ? static_cast<int>(sizeof(kotQueueEntry))
                  : entrySize;
  // Rounds bytes up to 8-byte words, so 20 bytes take 3. Entries must be freed before the next
  // call, as kotQueueFreeEntry uses this size.
  queue.entryWords = (bytes + 7) / 8;
  queue.top = -1;
  queue.bits = draw();
  queue.pieces = PIECES;
  std::memset(queue.head.forward, 0, sizeof queue.head.forward);
  queue.head.entries = nullptr;
}

kotQueueEntry *kotQueueAllocEntry(void) {
  auto *entry = static_cast<kotQueueEntry *>(kpgPoolAlloc(queue.entryWords, 0));
  entry->node = nullptr;
  entry->next = nullptr;
  return entry;
}

void kotQueueFreeEntry(kotQueueEntry *entry) {
  if (entry) kpgPoolFree(entry, queue.entryWords);
}

void kotQueueInsert(kotQueueEntry *entry, float key) {
  if (!entry) return;
  kotQueueNode *update[LEVELS];
  search(key, update);
  kotQueueNode *next = queue.top >= 0 ? update[0]->forward[0] : nullptr;
  if (next && next->key == key) {
    entry->next = next->entries;
    entry->node = next;
    next->entries = entry;
    return;
  }
  int level = randomLevel();
  // The queue grows by one level at most: with top 2, a drawn 9 becomes 3. search left this level
  // of update unset, so the head is put there.
  if (level > queue.top) {
    level = queue.top + 1;
    queue.top = level;
    update[level] = &queue.head;
  }
  auto *node = static_cast<kotQueueNode *>(kpgPoolAlloc(ikotWords<kotQueueNode>(), 1));
  node->key = key;
  for (int i = level; i >= 0; i--) {
    node->forward[i] = update[i]->forward[i];
    update[i]->forward[i] = node;
  }
  entry->next = nullptr;
  entry->node = node;
  node->entries = entry;
}

// Unfiles the entry without freeing it; a second call finds node null and does nothing.
void kotQueueRemove(kotQueueEntry *entry) {
  if (!entry || !entry->node) return;
  kotQueueNode *node = entry->node;
  entry->node = nullptr;
  if (node->entries != entry || entry->next) {
    ikotRemoveFrom(&node->entries, entry);
    return;
  }
  kotQueueNode *update[LEVELS];
  search(node->key, update);
  // A node is linked on level 0 up to its own, so the first mismatch ends the loop. The test
  // against top comes first because update is unset above it.
  for (int i = 0; i <= queue.top && update[i]->forward[i] == node; i++)
    update[i]->forward[i] = node->forward[i];
  while (queue.top >= 0 && !queue.head.forward[queue.top]) queue.top--;
  freeNode(node);
}

// Leaves the entry filed; among equal keys it is the one inserted last.
kotQueueEntry *kotQueueFirst(void) {
  kotQueueNode *first = queue.head.forward[0];
  return first ? first->entries : nullptr;
}

int kotQueueFirstKey(float *key) {
  kotQueueNode *first = queue.head.forward[0];
  if (!first) return 0;
  if (key) *key = first->key;
  return 1;
}

void kotQueueEnd(void) {
  kotQueueNode *node = queue.head.forward[0];
  while (node) {
    kotQueueNode *next = node->forward[0];
    while (kotQueueEntry *entry = node->entries) {
      node->entries = entry->next;
      kotQueueFreeEntry(entry);
    }
    freeNode(node);
    node = next;
  }
  std::memset(queue.head.forward, 0, sizeof queue.head.forward);
  queue.top = -1;
}
