// The bucket queue of the ear clippings' candidate cuts; its steps are
// inline in kot.h.
#include <algorithm>

#include "kot.h"

namespace {

// Below the shortest first cut, room for cuts this many buckets shorter.
constexpr int kBelow = 16 * 8;

} // namespace

int kotCutQueueLeastInList(const kotCutQueue &q, int s) {
  int best = s;
  for (s = q.nodes[s].next; s >= 0; s = q.nodes[s].next)
    if (q.key[s] < q.key[best] || (q.key[s] == q.key[best] && s < best)) best = s;
  return best;
}

namespace {

// Each vector at least count entries, those there kept: the reset writes
// the ones it needs itself, and most queues are no larger than the one
// before.
template <typename... Vector>
void grow_to(int count, Vector &...v) {
  ((v.size() < static_cast<size_t>(count) ? v.resize(count) : void()), ...);
}

} // namespace

void kotCutQueueReset(kotCutQueue *q, int count, double least, double most, bool keys) {
  q->base = std::max(0, kotCutQueueRawBucket(least) - kBelow);
  const int buckets = std::max(1, kotCutQueueRawBucket(most) - q->base + 2);
  const int words = (buckets + 63) / 64;
  grow_to(buckets, q->head, q->tail);
  grow_to(words, q->filled);
  // A slot's links and key are written as it is queued, and read only while
  // it is: of a slot's entries only its bucket is set below.
  grow_to(count, q->at, q->entry, q->nodes);
  q->keyed = keys || static_cast<size_t>(count) <= kotCutQueueExactUpTo;
  if (q->keyed) grow_to(count, q->key);
  std::fill_n(q->head.data(), buckets, -1);
  std::fill_n(q->tail.data(), buckets, -1);
  std::fill_n(q->filled.data(), words, 0);
  std::fill_n(q->at.data(), count, -1);
  q->slots = count;
  q->buckets = buckets;
  q->low = buckets;
  q->live = 0;
}

void kotCutQueueSet(kotCutQueue *q, int slot, double key) { kotCutQueueSetInline(q, slot, key); }

void kotCutQueueAdd(kotCutQueue *q, int slot, double key) { kotCutQueueAddInline(q, slot, key); }

void kotCutQueueRemove(kotCutQueue *q, int slot) { kotCutQueueRemoveInline(q, slot); }

int kotCutQueueFirst(kotCutQueue *q) { return kotCutQueueFirstInline(q); }

int kotCutQueueTake(kotCutQueue *q) {
  if (q->slots <= static_cast<int>(kotCutQueueExactUpTo)) {
    const int slot = kotCutQueueFirst(q);
    if (slot >= 0) kotCutQueueRemove(q, slot);
    return slot;
  }
  return kotCutQueueTakeLowestInline(q);
}
