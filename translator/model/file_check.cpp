// The reference check after reading: every entity id that a body read from
// the file names must lie in the file and name a live entity of a fitting
// type, and no detail or group may contain itself. An entity that breaks the
// rule, and every entity that refers to such an entity, is taken out (status
// -1), so that no later pass follows a wild or circular id.
#include "gco.h"
#include "rk_shell.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace {

using type_mask = uint64_t;

constexpr type_mask bit(int type) { return type_mask{1} << type; }

constexpr type_mask kAnyType = ~type_mask{0};
constexpr type_mask kCurveTypes = bit(2) | bit(3) | bit(6);
constexpr type_mask kSurfaceTypes =
    bit(7) | bit(8) | bit(9) | bit(10) | bit(22) | bit(31) | bit(32) | bit(33) | bit(34);

// One id that a body names: what it must be, and the words for messages.
struct reference {
  long long target;
  type_mask types;
  const char *word; // with its article: "an edge"
};

struct reference_list {
  std::vector<reference> &out;
  // An id that must name an entity of the types.
  void add(long long id, type_mask types, const char *word) { out.push_back({id, types, word}); }
  // An id that stands for "none" below the given value.
  void optional(long long id, long long none_below, type_mask types, const char *word) {
    if (id >= none_below) add(id, types, word);
  }
  void list(const int *ids, long n, type_mask types, const char *word, long long none_below) {
    for (long i = 0; ids && i < n; ++i) optional(ids[i], none_below, types, word);
  }
};

// The ids a face names: its surface and its boundary entries (an edge, or
// minus a vertex that is a loop by itself; 0 is an entry without geometry).
void face_references(const gco_face *f, reference_list &refs) {
  refs.add(f->surfid, kSurfaceTypes, "a surface");
  const int total = gco_face_entry_count(f);
  for (int i = 0; f->edgeptr && i < total; ++i) {
    const long long entry = f->edgeptr[i];
    if (entry > 0) refs.add(entry, bit(24), "an edge");
    if (entry < 0) refs.add(-entry, bit(23), "a vertex");
  }
}

void parametric_references(const gco_data &slot, reference_list &refs) {
  const char *any = "a live";
  if (slot.header->type == GCO_CONSTRAINT) {
    const auto *c = static_cast<const gco_constraint *>(slot.body);
    for (int i = 0; c->geometry && i < c->count; ++i)
      if (c->geometry[i]) refs.optional(c->geometry[i]->entity_id, 0, kAnyType, any);
    return;
  }
  const auto *s = static_cast<const gco_sketch *>(slot.body);
  refs.list(s->first_ids, s->first_count, kAnyType, any, 0);
  refs.list(s->second_ids, s->second_count, kAnyType, any, 0);
  refs.list(s->pair_ids, s->pair_count, kAnyType, any, 0);
  refs.list(s->partner_ids, s->pair_count, kAnyType, any, 0);
  refs.list(s->constraint_ids, s->constraint_count, bit(40), "a constraint", 0);
}

// Appends the ids that the body of a slot names (ids that stand for "none"
// by their record's convention are left out).
void references_of(const gco_data &slot, std::vector<reference> &out) {
  if (!slot.body) return;
  reference_list refs{out};
  const void *body = slot.body;
  switch (slot.header->type) {
    case GCO_VERTEX: {
      const auto *v = static_cast<const gco_vertex *>(body);
      return refs.list(v->edges, v->nedges, bit(24), "an edge", LLONG_MIN);
    }
    case GCO_EDGE: {
      // Vertex ids below 1 are invalid vertices that the topology check
      // reports itself; a face slot beyond the count holds -1.
      const auto *e = static_cast<const gco_edge *>(body);
      refs.optional(e->curve, 0, kAnyType, "a live");
      refs.list(e->faces, e->nfaces, bit(25), "a face", 0);
      return refs.list(e->vertices, 2, bit(23), "a vertex", 1);
    }
    case GCO_FACE:
      return face_references(static_cast<const gco_face *>(body), refs);
    case GCO_BREP:
    case GCO_OPEN_BREP: {
      const auto *b = static_cast<const gco_bsolid *>(body);
      long total = 0;
      for (int s = 0; b->nfaces && s < b->nshells; ++s) total += b->nfaces[s];
      return refs.list(b->faces, total, bit(25), "a face", LLONG_MIN);
    }
    case GCO_CSOL: {
      // Operands below 1 mean none.
      const auto *c = static_cast<const gco_csol *>(body);
      for (int n = 0; c->nodes && n < c->nnodes; ++n) {
        refs.optional(c->nodes[3 * n + 1], 1, kAnyType, "a live");
        refs.optional(c->nodes[3 * n + 2], 1, kAnyType, "a live");
      }
      return;
    }
    case GCO_DETAIL:
    case GCO_GROUP: {
      const auto *d = static_cast<const gco_detail *>(body);
      return refs.list(d->members, d->nmembers, kAnyType, "a live", LLONG_MIN);
    }
    case GCO_DITTO:
      return refs.add(static_cast<const gco_ditto *>(body)->detail, bit(35) | bit(45),
                      "a detail or group");
    case GCO_CONSTRAINT:
    case GCO_SKETCH:
      return parametric_references(slot, refs);
    case GCO_COMP_CRV: {
      const auto *cc = static_cast<const gco_comp_crv *>(body);
      return refs.list(cc->members, cc->nmembers, kCurveTypes, "a conic, string or pcurve",
                       LLONG_MIN);
    }
    default:
      return;
  }
}

// True for the entities whose references are containment: a detail or group
// holds its members, a ditto places its detail.
bool contains(const gco_data &slot) {
  const int type = slot.header->type;
  return type == GCO_DETAIL || type == GCO_DITTO || type == GCO_GROUP;
}

bool is_live(const gco_data *slots, int count, long long id) {
  return id >= 0 && id < count && slots[id].header && slots[id].status >= 0;
}

// The references between live entities, as an edge list; containment edges
// (details, groups and dittos) are marked for the cycle search.
struct reference_graph {
  std::vector<int> from, to;
  std::vector<bool> containment;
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
    refuse_cycles();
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
        log_error("Error - gco id %d refers to gco id %d, which is not %s entity\n", i, t,
                  ref.word);
      bad_[i] = true;
      return;
    }
    graph_.from.push_back(i);
    graph_.to.push_back(t);
    graph_.containment.push_back(contains(slots_[i]));
  }

  // A detail, group or ditto that holds itself, directly or through others,
  // is refused where the search closes the cycle; the rest of the cycle then
  // refers to a refused entity. The search keeps its own stack, so a long
  // chain of details cannot exhaust the program's.
  void refuse_cycles() {
    std::vector<int> first(count_ + 1, 0), next(graph_.to.size());
    for (size_t e = 0; e < graph_.to.size(); ++e)
      if (graph_.containment[e]) ++first[graph_.from[e] + 1];
    for (int i = 0; i < count_; ++i) first[i + 1] += first[i];
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (size_t e = 0; e < graph_.to.size(); ++e)
      if (graph_.containment[e]) next[fill[graph_.from[e]]++] = graph_.to[e];
    enum : char { kNew, kOnPath, kDone };
    std::vector<char> state(count_, kNew);
    std::vector<std::pair<int, int>> path; // node, next edge to follow
    for (int root = 0; root < count_; ++root) {
      if (state[root] != kNew || first[root] == first[root + 1]) continue;
      path.push_back({root, first[root]});
      state[root] = kOnPath;
      while (!path.empty()) {
        auto &[node, edge] = path.back();
        if (edge == first[node + 1]) {
          state[node] = kDone;
          path.pop_back();
          continue;
        }
        const int target = next[edge++];
        if (state[target] == kOnPath) {
          if (!bad_[node])
            log_error("Error - gco id %d contains itself through gco id %d\n", node, target);
          bad_[node] = true;
        } else if (state[target] == kNew) {
          state[target] = kOnPath;
          path.push_back({target, first[target]});
        }
      }
    }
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
