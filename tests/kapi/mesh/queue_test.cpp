// The priority queue of the cost-driven passes: cheapest key first, the last
// filed first among equal keys, whatever levels the random source draws.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "kot.h"
#include "kpg.h"

namespace {

struct Entry {
  kotQueueEntry links;
  int id;
};

Entry *make(int id) {
  auto *e = reinterpret_cast<Entry *>(kotQueueAllocEntry());
  e->id = id;
  return e;
}

int firstId() {
  auto *e = reinterpret_cast<Entry *>(kotQueueFirst());
  return e ? e->id : -1;
}

class Queue : public testing::Test {
 protected:
  void SetUp() override { kotQueueBegin(sizeof(Entry)); }
  void TearDown() override { kotQueueEnd(); }
};

TEST_F(Queue, EqualKeysShareANodeAndServeTheLastFiledFirst) {
  Entry *a = make(1), *b = make(2), *c = make(3);
  kotQueueInsert(&a->links, 2.5f);
  kotQueueInsert(&b->links, 2.5f);
  kotQueueInsert(&c->links, 7);
  EXPECT_EQ(a->links.node, b->links.node);
  EXPECT_EQ(firstId(), 2);
  kotQueueRemove(&b->links);
  kotQueueFreeEntry(&b->links);
  EXPECT_EQ(firstId(), 1);
  kotQueueRemove(&a->links);
  kotQueueFreeEntry(&a->links);
  float key = 0;
  ASSERT_EQ(kotQueueFirstKey(&key), 1);
  EXPECT_EQ(key, 7);
  kotQueueRemove(&c->links);
  kotQueueFreeEntry(&c->links);
  EXPECT_EQ(kotQueueFirst(), nullptr);
  EXPECT_EQ(kotQueueFirstKey(&key), 0);
  // The emptied queue builds level 0 again.
  Entry *d = make(4);
  kotQueueInsert(&d->links, -1);
  EXPECT_EQ(firstId(), 4);
}

// Random inserts and removals against an ordered model: the queue always
// serves the smallest key, the latest filed of equals.
TEST_F(Queue, KeepsItsOrderUnderRandomInsertsAndRemovals) {
  std::mt19937 random(7);
  std::map<std::pair<float, long>, Entry *> model; // (key, -serial)
  std::vector<Entry *> queued;
  long serial = 0;
  for (int step = 0; step < 20000; step++) {
    bool insert = queued.empty() || random() % 3 != 0;
    if (insert) {
      float key = static_cast<float>(random() % 200) / 4;
      Entry *e = make(static_cast<int>(serial));
      kotQueueInsert(&e->links, key);
      model[{key, -serial}] = e;
      queued.push_back(e);
      serial++;
    } else {
      size_t at = random() % queued.size();
      Entry *e = queued[at];
      queued[at] = queued.back();
      queued.pop_back();
      for (auto it = model.begin(); it != model.end(); ++it)
        if (it->second == e) {
          model.erase(it);
          break;
        }
      kotQueueRemove(&e->links);
      kotQueueFreeEntry(&e->links);
    }
    if (model.empty()) {
      ASSERT_EQ(kotQueueFirst(), nullptr);
    } else {
      ASSERT_EQ(firstId(), model.begin()->second->id) << "step " << step;
      float key;
      ASSERT_EQ(kotQueueFirstKey(&key), 1);
      ASSERT_EQ(key, model.begin()->first.first);
    }
  }
  // Draining serves every entry in model order.
  for (auto &[k, e] : model) {
    ASSERT_EQ(firstId(), e->id);
    kotQueueRemove(&e->links);
    kotQueueFreeEntry(&e->links);
  }
  EXPECT_EQ(kotQueueFirst(), nullptr);
}

} // namespace
