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

void kotCutQueueReset(kotCutQueue *q, int count, double least, double most, bool keys) {
  q->base = std::max(0, kotCutQueueRawBucket(least) - kBelow);
  const int buckets = std::max(1, kotCutQueueRawBucket(most) - q->base + 2);
  q->head.assign(buckets, -1);
  q->tail.assign(buckets, -1);
  q->filled.assign((buckets + 63) / 64, 0);
  q->at.assign(count, -1);
  // A slot's links are written as it is queued, and read only while it is.
  q->entry.resize(count);
  q->nodes.resize(count);
  if (keys || static_cast<size_t>(count) <= kotCutQueueExactUpTo)
    q->key.assign(count, 0.0);
  else
    q->key.clear();
  q->low = buckets;
  q->live = 0;
}

void kotCutQueueSet(kotCutQueue *q, int slot, double key) { kotCutQueueSetInline(q, slot, key); }

void kotCutQueueAdd(kotCutQueue *q, int slot, double key) { kotCutQueueAddInline(q, slot, key); }

void kotCutQueueRemove(kotCutQueue *q, int slot) { kotCutQueueRemoveInline(q, slot); }

int kotCutQueueFirst(kotCutQueue *q) { return kotCutQueueFirstInline(q); }

int kotCutQueueTake(kotCutQueue *q) {
  if (q->at.size() <= kotCutQueueExactUpTo) {
    const int slot = kotCutQueueFirst(q);
    if (slot >= 0) kotCutQueueRemove(q, slot);
    return slot;
  }
  if (q->live == 0) return -1;
  const int b = kotCutQueueLowest(q), slot = q->head[b];
  kotCutQueuePopInline(q, b);
  return slot;
}
