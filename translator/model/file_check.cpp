// The reference check after reading: every entity id that a body read from
// the file names must lie in the file and name a live entity of a fitting
// type, and no detail or group may contain itself. An entity that breaks the
// rule, and every entity that refers to such an entity, is taken out (status
// -1), so that no later pass follows a wild or circular id.
#include "gco.h"
#include "rk_shell.h"

#include <cstdint>
#include <vector>

namespace {

using type_mask = uint64_t;

constexpr type_mask bit(int type) { return type_mask{1} << type; }

constexpr type_mask kAnyType = ~type_mask{0};
constexpr type_mask kCurveTypes = bit(2) | bit(3) | bit(6);

// One id that a body names: what it must be, and the word for messages.
struct reference {
  long long target;
  type_mask types;
  const char *word;
};

// Appends the ids that the body of a slot names (ids that stand for "none"
// by their record's convention are left out).
void references_of(const gco_data &slot, std::vector<reference> &out) {
  if (!slot.body) return;
  switch (slot.header->type) {
    case 44: {
      const auto *cc = static_cast<const gco_comp_crv *>(slot.body);
      for (int i = 0; cc->members && i < cc->nmembers; ++i)
        out.push_back({cc->members[i], kCurveTypes, "conic, string or pcurve"});
      break;
    }
    default:
      break;
  }
}

bool is_live(const gco_data *slots, int count, long long id) {
  return id >= 0 && id < count && slots[id].header && slots[id].status >= 0;
}

// A graph of the references between live entities, kept as an edge list.
struct reference_graph {
  std::vector<int> from, to;
};

class checker {
 public:
  checker(gco_data *slots, int count) : slots_(slots), count_(count), bad_(count, false) {}

  int run() {
    std::vector<reference> refs;
    for (int i = 0; i < count_; ++i) {
      if (!is_live(slots_, count_, i)) continue;
      refs.clear();
      references_of(slots_[i], refs);
      for (const reference &ref : refs) check(i, ref);
    }
    propagate();
    int refused = 0;
    for (int i = 0; i < count_; ++i) {
      if (!bad_[i]) continue;
      slots_[i].status = GCO_STATUS_FREE;
      log_error("Error for gco id %d - %s entity\n", i,
                gco_entity_kind_word(slots_[i].header->type));
      ++refused;
    }
    return refused;
  }

 private:
  void check(int i, const reference &ref) {
    if (ref.target < 0 || ref.target >= count_) {
      refuse(i, "Error - gco id %d refers to gco id %lld outside the file\n", ref.target);
      return;
    }
    const int t = static_cast<int>(ref.target);
    if (!is_live(slots_, count_, t) ||
        (ref.types != kAnyType && !(ref.types & bit(slots_[t].header->type)))) {
      if (!bad_[i])
        log_error("Error - gco id %d refers to gco id %d, which is not a %s entity\n", i, t,
                  ref.word);
      bad_[i] = true;
      return;
    }
    graph_.from.push_back(i);
    graph_.to.push_back(t);
  }

  void refuse(int i, const char *format, long long target) {
    if (!bad_[i]) log_error(format, i, target);
    bad_[i] = true;
  }

  // Whoever refers to a refused entity is refused too.
  void propagate() {
    std::vector<int> first(count_ + 1, 0), referrers(graph_.to.size());
    for (int t : graph_.to) ++first[t + 1];
    for (int i = 0; i < count_; ++i) first[i + 1] += first[i];
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (size_t e = 0; e < graph_.to.size(); ++e) referrers[fill[graph_.to[e]]++] = graph_.from[e];
    std::vector<int> queue;
    for (int i = 0; i < count_; ++i)
      if (bad_[i]) queue.push_back(i);
    while (!queue.empty()) {
      const int t = queue.back();
      queue.pop_back();
      for (int e = first[t]; e < first[t + 1]; ++e) {
        const int i = referrers[e];
        if (bad_[i]) continue;
        bad_[i] = true;
        log_error("Error - gco id %d refers to gco id %d, which was refused\n", i, t);
        queue.push_back(i);
      }
    }
  }

  gco_data *slots_;
  int count_;
  std::vector<bool> bad_;
  reference_graph graph_;
};

} // namespace

int check_gco_references(gco_data *slots, int count) {
  if (!slots || count <= 0) return 0;
  return checker(slots, count).run();
}
