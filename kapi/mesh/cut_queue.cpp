// The bucket queue of the ear clippings' candidate cuts.
#include <algorithm>
#include <cstring>

#include "kot.h"

namespace {

// Below the shortest first cut, room for cuts this many buckets shorter.
constexpr int kBelow = 16 * 8;
// A queue of at most this many slots takes its cuts in exact order, the
// shorter key first and then the lower slot: on a small polygon the choice
// between two nearly equal cuts shows.
constexpr size_t kExactUpTo = 64;

// Whether node i is its slot's place in the queue: a slot taken out, or
// moved to another bucket, leaves its node behind, marked with no slot,
// until the node reaches the head of its list; a slot queued again has a
// node of its own.
bool current(const kotCutQueue &q, int i) { return q.nodes[i].slot >= 0; }

// The queued slot of the least key, then slot, in the list from node i.
int leastInList(const kotCutQueue &q, int i) {
  int best = -1;
  for (; i >= 0; i = q.nodes[i].next) {
    const int s = q.nodes[i].slot;
    if (current(q, i) &&
        (best < 0 || q.key[s] < q.key[best] || (q.key[s] == q.key[best] && s < best)))
      best = s;
  }
  return best;
}

// The bucket of a key: its exponent and first four bits of mantissa, which
// order as the key does (NaN last); a bucket spans a sixteenth of the power
// of two below it.
int rawBucket(double key) {
  uint64_t bits;
  std::memcpy(&bits, &key, sizeof bits);
  return static_cast<int>((bits & 0x7fffffffffffffffull) >> 48);
}

// A node of its own for the slot, at the end: apart, so that a queue whose
// spare nodes suffice saves no registers for it.
__attribute__((noinline)) int appendNode(kotCutQueue *q, int slot) {
  q->nodes.push_back({slot, -1});
  return static_cast<int>(q->nodes.size()) - 1;
}

int bucketOf(const kotCutQueue &q, double key) {
  return std::clamp(rawBucket(key) - q.base, 0, static_cast<int>(q.head.size()) - 1);
}

} // namespace

void kotCutQueueReset(kotCutQueue *q, int count, double least, double most, bool keys) {
  q->base = std::max(0, rawBucket(least) - kBelow);
  const int buckets = std::max(1, rawBucket(most) - q->base + 2);
  q->head.assign(buckets, -1);
  q->tail.assign(buckets, -1);
  q->filled.assign((buckets + 63) / 64, 0);
  q->at.assign(count, -1);
  q->entry.assign(count, -1);
  if (keys || static_cast<size_t>(count) <= kExactUpTo)
    q->key.assign(count, 0.0);
  else
    q->key.clear();
  q->nodes.clear();
  q->nodes.reserve(2 * static_cast<size_t>(count));
  q->low = buckets;
  q->live = 0;
  q->spare = -1;
}

void kotCutQueueSet(kotCutQueue *q, int slot, double key) {
  if (!q->key.empty()) q->key[slot] = key;
  const int b = bucketOf(*q, key);
  if (q->at[slot] == b) return;
  if (q->at[slot] < 0)
    q->live++;
  else
    q->nodes[q->entry[slot]].slot = -1; // moved on: passed over
  q->at[slot] = b;
  int i = q->spare;
  if (i >= 0) {
    q->spare = q->nodes[i].next;
    q->nodes[i] = {slot, -1};
  } else {
    i = appendNode(q, slot);
  }
  q->entry[slot] = i;
  if (q->tail[b] < 0) {
    q->head[b] = i;
    q->filled[b / 64] |= 1ull << (b % 64);
  } else {
    q->nodes[q->tail[b]].next = i;
  }
  q->tail[b] = i;
  q->low = std::min(q->low, b);
}

void kotCutQueueRemove(kotCutQueue *q, int slot) {
  if (q->at[slot] < 0) return;
  q->nodes[q->entry[slot]].slot = -1;
  q->at[slot] = q->entry[slot] = -1;
  q->live--;
}

namespace {

// Takes the first node of bucket b out of its list, for reuse.
void dropHead(kotCutQueue *q, int b) {
  const int i = q->head[b];
  q->head[b] = q->nodes[i].next;
  q->nodes[i].next = q->spare;
  q->spare = i;
  if (q->head[b] < 0) {
    q->tail[b] = -1;
    q->filled[b / 64] &= ~(1ull << (b % 64));
  }
}

// The lowest bucket with a list, from low on (live is above 0, so one has).
int lowestListed(kotCutQueue *q) {
  size_t w = q->low / 64;
  uint64_t bits = q->filled[w] & (~0ull << (q->low % 64));
  while (!bits) bits = q->filled[++w];
  q->low = static_cast<int>(w * 64 + __builtin_ctzll(bits));
  return q->low;
}

} // namespace

int kotCutQueueTake(kotCutQueue *q) {
  if (q->at.size() <= kExactUpTo) {
    // The slot taken may not be its bucket's first: its entry is passed
    // over later, as after kotCutQueueRemove.
    const int slot = kotCutQueueFirst(q);
    if (slot < 0) return -1;
    if (q->nodes[q->head[q->low]].slot == slot) dropHead(q, q->low);
    kotCutQueueRemove(q, slot);
    return slot;
  }
  // The head of the lowest list, or a passed-over entry: either way its
  // node goes.
  while (q->live > 0) {
    const int b = lowestListed(q), slot = q->nodes[q->head[b]].slot;
    dropHead(q, b);
    if (slot >= 0) {
      q->at[slot] = q->entry[slot] = -1;
      q->live--;
      return slot;
    }
  }
  return -1;
}

int kotCutQueueFirst(kotCutQueue *q) {
  while (q->live > 0) {
    const int b = lowestListed(q), i = q->head[b];
    if (current(*q, i)) return q->at.size() <= kExactUpTo ? leastInList(*q, i) : q->nodes[i].slot;
    dropHead(q, b); // moved on, or taken out: passed over, and kept for reuse
  }
  return -1;
}
