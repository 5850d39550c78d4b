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

// The queued slot of the least key, then slot, in the list from slot s.
int leastInList(const kotCutQueue &q, int s) {
  int best = s;
  for (s = q.nodes[s].next; s >= 0; s = q.nodes[s].next)
    if (q.key[s] < q.key[best] || (q.key[s] == q.key[best] && s < best)) best = s;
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
  // A slot's links are written as it is queued, and read only while it is.
  q->entry.resize(count);
  q->nodes.resize(count);
  if (keys || static_cast<size_t>(count) <= kExactUpTo)
    q->key.assign(count, 0.0);
  else
    q->key.clear();
  q->low = buckets;
  q->live = 0;
}

namespace {

// A bucket's bit in filled. Buckets count from 0: unsigned division is a
// shift, where a signed one would need a fix-up for negatives.
inline uint64_t &filledWord(kotCutQueue *q, int b) { return q->filled[unsigned(b) / 64]; }
inline uint64_t filledBit(int b) { return 1ull << (unsigned(b) % 64); }
inline void markEmpty(kotCutQueue *q, int b) { filledWord(q, b) &= ~filledBit(b); }

// Takes the queued slot out of its bucket's list.
inline void unlink(kotCutQueue *q, int slot) {
  const int b = q->at[slot], before = q->entry[slot], after = q->nodes[slot].next;
  if (before >= 0)
    q->nodes[before].next = after;
  else
    q->head[b] = after;
  if (after >= 0)
    q->entry[after] = before;
  else
    q->tail[b] = before;
  if (q->head[b] < 0) markEmpty(q, b);
}

// Puts the slot, not queued, at the end of bucket b's list.
inline void append(kotCutQueue *q, int slot, int b) {
  q->live++;
  q->at[slot] = b;
  q->nodes[slot].next = -1;
  q->entry[slot] = q->tail[b];
  if (q->tail[b] < 0) {
    q->head[b] = slot;
    filledWord(q, b) |= filledBit(b);
  } else {
    q->nodes[q->tail[b]].next = slot;
  }
  q->tail[b] = slot;
  q->low = std::min(q->low, b);
}

} // namespace

void kotCutQueueSet(kotCutQueue *q, int slot, double key) {
  if (!q->key.empty()) q->key[slot] = key;
  const int b = bucketOf(*q, key);
  if (q->at[slot] == b) return;
  if (q->at[slot] >= 0) {
    unlink(q, slot); // moved on: it comes after the cuts already there
    q->live--;
  }
  append(q, slot, b);
}

void kotCutQueueAdd(kotCutQueue *q, int slot, double key) {
  if (!q->key.empty()) q->key[slot] = key;
  append(q, slot, bucketOf(*q, key));
}

void kotCutQueueRemove(kotCutQueue *q, int slot) {
  if (q->at[slot] < 0) return;
  unlink(q, slot);
  q->at[slot] = -1;
  q->live--;
}

namespace {

// The lowest bucket with a list, from low on (live is above 0, so one has).
int lowestListed(kotCutQueue *q) {
  size_t w = unsigned(q->low) / 64;
  uint64_t bits = q->filled[w] & (~0ull << (unsigned(q->low) % 64));
  while (!bits) bits = q->filled[++w];
  q->low = static_cast<int>(w * 64 + __builtin_ctzll(bits));
  return q->low;
}

} // namespace

int kotCutQueueTake(kotCutQueue *q) {
  if (q->at.size() <= kExactUpTo) {
    const int slot = kotCutQueueFirst(q);
    if (slot >= 0) kotCutQueueRemove(q, slot);
    return slot;
  }
  if (q->live == 0) return -1;
  // The head of the lowest list: nothing before it to relink.
  const int b = lowestListed(q), slot = q->head[b], after = q->nodes[slot].next;
  q->head[b] = after;
  if (after >= 0) {
    q->entry[after] = -1;
  } else {
    q->tail[b] = -1;
    markEmpty(q, b);
  }
  q->at[slot] = -1;
  q->live--;
  return slot;
}

int kotCutQueueFirst(kotCutQueue *q) {
  if (q->live == 0) return -1;
  const int head = q->head[lowestListed(q)];
  return q->at.size() <= kExactUpTo ? leastInList(*q, head) : head;
}
