// The octree of shared coordinates: look-up, insertion with leaf splits,
// merging and deletion of coordinates, rebuilds, and the walks over cells.
//
// A leaf splits on the insertion that finds it full, at a point taken from
// the coordinates it held. That rule alone lets a tree grow one level for every
// few insertions when points arrive in scan order (a tessellation does just
// that), so an insertion that leaves a leaf deeper than log2 of the group's
// size + 2 rebuilds the smallest subtree above it that is too deep for its
// size, splitting at per-axis medians. Look-ups then stay a short descent
// whatever the order in which points arrive.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ikot.h"

namespace {

// The factor of the split point of a leaf split by an insertion.
constexpr float ELEVENTH = 1.0f / 11.0f;

// Levels a subtree may grow per level of a median rebuild of its points.
constexpr double LIMIT_FACTOR = 1.2;

bool isLeaf(const kotOctreeCell *cell) { return cell->count >= 0; }

// Deepest level below a cell with n coordinates that an insertion may leave
// before the cell is rebuilt. A median rebuild reaches about log2(n / 10)
// levels; the limit gives a subtree room to grow by a fifth of that, more
// room the larger it is. With a fixed room instead (log2(n) + 2), ordered
// points piling up in one leaf made the whole tree the only subtree too
// deep for its size, rebuilt every few dozen insertions (minutes for a
// million points round a planar face's rim); now the small subtree around
// them is, and a rebuilt subtree waits for a share of its size in new
// points before it is rebuilt again.
int depthLimit(double n) {
  return static_cast<int>(LIMIT_FACTOR * std::log2(std::max(n + 1, 10.0) / 10)) + 2;
}

// Deepest level of a group of n coordinates before the insertion that goes
// deeper rebuilds the smallest subtree too deep for its size (the whole tree
// at most): log2(n) + 2, or the limit of the root for very large groups.
int treeLimit(double n) { return std::max(static_cast<int>(std::log2(n + 1)) + 2, depthLimit(n)); }

void freeTriangleRefs(kotOctreeCell *leaf) {
  while (kotUse *use = leaf->leaf.triangles) {
    leaf->leaf.triangles = use->next;
    ikotFree(use);
  }
}

// Every cell below and including `cell`, parents before children.
template <typename F>
void eachCell(kotOctreeCell *cell, F f) {
  std::vector<kotOctreeCell *> stack{cell};
  while (!stack.empty()) {
    kotOctreeCell *c = stack.back();
    stack.pop_back();
    f(c);
    if (!isLeaf(c))
      for (kotOctreeCell *child : c->children) stack.push_back(child);
  }
}

template <typename F>
void eachCoord(kotOctreeCell *cell, F f) {
  eachCell(cell, [&](kotOctreeCell *c) {
    if (!isLeaf(c)) return;
    for (kotCoord *coord = c->leaf.coords; coord;) {
      kotCoord *next = coord->next; // f may take the coordinate out
      f(coord);
      coord = next;
    }
  });
}

uint64_t countBelow(kotOctreeCell *cell) {
  uint64_t n = 0;
  eachCell(cell, [&](kotOctreeCell *c) {
    if (isLeaf(c)) n += c->count;
  });
  return n;
}

// A coordinate of a rebuild with its position beside it: the splits read the
// positions many times over, and from one array they do not wait on memory.
struct Entry {
  float position[3];
  kotCoord *coord;
};

// Takes every coordinate below the cell into `entries`, frees the cells below
// it and leaves it an empty leaf.
void collapse(kotOctreeCell *cell, std::vector<Entry> &entries) {
  std::vector<kotOctreeCell *> stack{cell};
  while (!stack.empty()) {
    kotOctreeCell *c = stack.back();
    stack.pop_back();
    if (isLeaf(c)) {
      for (kotCoord *coord = c->leaf.coords; coord; coord = coord->next)
        entries.push_back({{coord->position[0], coord->position[1], coord->position[2]}, coord});
      freeTriangleRefs(c);
    } else {
      for (kotOctreeCell *child : c->children) stack.push_back(child);
    }
    if (c != cell) ikotFree(c);
  }
  std::memset(static_cast<void *>(cell), 0, sizeof *cell);
}

void makeLeaf(kotOctreeCell *cell, const Entry *entries, size_t n) {
  cell->count = static_cast<int32_t>(n);
  cell->leaf.coords = nullptr;
  for (size_t i = n; i-- > 0;) {
    entries[i].coord->next = cell->leaf.coords;
    cell->leaf.coords = entries[i].coord;
  }
}

// Split points of a rebuild: the mean, or per axis the median moved below the
// maximum where that separates anything.
void meanSplit(Entry *entries, size_t n, float split[3]) {
  for (int a = 0; a < 3; a++) {
    double sum = 0;
    for (size_t i = 0; i < n; i++) sum += entries[i].position[a];
    split[a] = static_cast<float>(sum / static_cast<double>(n));
  }
}

void medianSplit(Entry *entries, size_t n, float split[3]) {
  float low[3], top[3];
  for (int a = 0; a < 3; a++) low[a] = top[a] = entries[0].position[a];
  for (size_t i = 1; i < n; i++)
    for (int a = 0; a < 3; a++) {
      low[a] = std::min(low[a], entries[i].position[a]);
      top[a] = std::max(top[a], entries[i].position[a]);
    }
  for (int a = 0; a < 3; a++) {
    split[a] = top[a];
    if (!(low[a] < top[a])) continue; // a flat axis: nothing to separate
    auto less = [a](const Entry &x, const Entry &y) { return x.position[a] < y.position[a]; };
    Entry *middle = entries + (n - 1) / 2;
    std::nth_element(entries, middle, entries + n, less);
    float median = middle->position[a];
    if (median < top[a]) {
      split[a] = median;
      continue;
    }
    float below = low[a]; // the largest value under the maximum
    for (size_t i = 0; i < n; i++) {
      float v = entries[i].position[a];
      if (v < top[a] && v > below) below = v;
    }
    split[a] = below;
  }
}

// Builds leaves of at most KOT_LEAF_SIZE coordinates below the cell; a set that
// the split point leaves in one child stays a leaf.
void build(kotOctreeCell *cell, std::vector<Entry> &entries, bool median) {
  struct Job {
    kotOctreeCell *cell;
    size_t begin, end;
  };
  std::vector<Job> jobs{{cell, 0, entries.size()}};
  std::vector<Entry> sorted(entries.size());
  while (!jobs.empty()) {
    Job job = jobs.back();
    jobs.pop_back();
    Entry *first = entries.data() + job.begin;
    size_t n = job.end - job.begin;
    if (n <= KOT_LEAF_SIZE) {
      makeLeaf(job.cell, first, n);
      continue;
    }
    float split[3];
    (median ? medianSplit : meanSplit)(first, n, split);
    std::memcpy(job.cell->split, split, sizeof split);
    size_t counts[8] = {}, starts[8];
    for (size_t i = 0; i < n; i++) counts[kotOctreeChildIndex(job.cell, first[i].position)]++;
    if (std::count(counts, counts + 8, 0u) == 7) {
      makeLeaf(job.cell, first, n);
      continue;
    }
    for (size_t c = 0, at = 0; c < 8; at += counts[c], c++) starts[c] = at;
    size_t fill[8];
    std::copy(starts, starts + 8, fill);
    for (size_t i = 0; i < n; i++)
      sorted[fill[kotOctreeChildIndex(job.cell, first[i].position)]++] = first[i];
    std::copy(sorted.begin(), sorted.begin() + n, first);
    job.cell->count = -1;
    for (int c = 0; c < 8; c++) {
      job.cell->children[c] = kotOctreeCellAlloc();
      jobs.push_back(
          {job.cell->children[c], job.begin + starts[c], job.begin + starts[c] + counts[c]});
    }
  }
}

void rebuild(kotOctreeCell *cell, bool median) {
  std::vector<Entry> entries;
  collapse(cell, entries);
  build(cell, entries, median);
}

// Splits a full leaf that just received `added` (at the head of its list).
void splitByInsertion(kotOctreeCell *leaf, kotCoord *added) {
  freeTriangleRefs(leaf);
  kotCoord *list = leaf->leaf.coords;
  const float *p = added->position;
  double sum[3] = {};
  for (kotCoord *q = list; q; q = q->next)
    if (q != added)
      for (int a = 0; a < 3; a++) sum[a] += static_cast<double>(q->position[a]) - p[a];
  leaf->count = -1;
  for (int a = 0; a < 3; a++) leaf->split[a] = static_cast<float>(p[a] + ELEVENTH * sum[a]);
  for (kotOctreeCell *&child : leaf->children) child = kotOctreeCellAlloc();
  while (kotCoord *coord = list) {
    list = coord->next;
    kotOctreeCell *child = leaf->children[kotOctreeChildIndex(leaf, coord->position)];
    coord->next = child->leaf.coords;
    child->leaf.coords = coord;
    child->count++;
  }
}

// After `split` was split by an insertion at `point`: when its children lie
// too deep for the group's size, rebuilds the lowest ancestor that is too
// deep for its own size.
void balance(kotGroup *group, kotOctreeCell *split, const float point[3]) {
  if (group->cellsHoldTriangles) return; // a rebuild would drop the query lists
  std::vector<kotOctreeCell *> path;
  kotOctreeCell *cell = group->root;
  for (;;) {
    path.push_back(cell);
    if (cell == split || isLeaf(cell)) break;
    cell = cell->children[kotOctreeChildIndex(cell, point)];
  }
  int depth = static_cast<int>(path.size()); // of the new children
  if (cell != split || depth <= treeLimit(group->coordinates)) return;
  uint64_t size = countBelow(split);
  for (int i = depth - 1; i >= 0; i--) {
    if (i < depth - 1)
      for (kotOctreeCell *child : path[i]->children)
        if (child != path[i + 1]) size += countBelow(child);
    if (depth - i > depthLimit(static_cast<double>(size))) {
      rebuild(path[i], true);
      return;
    }
  }
}

// Takes a coordinate out of its leaf, or out of the group's loose list.
void unlinkCoord(kotGroup *group, kotCoord *coord) {
  kotOctreeCell *leaf = kotOctreeFindLeaf(group->root, coord->position);
  if (leaf && ikotRemoveFrom(&leaf->leaf.coords, coord)) {
    leaf->count--;
    group->coordinates--;
  } else {
    ikotRemoveFrom(&group->loose, coord);
  }
}

} // namespace

kotCoord *kotCoordAlloc(void) { return ikotNew<kotCoord>(); }

kotOctreeCell *kotOctreeCellAlloc(void) { return ikotNew<kotOctreeCell>(); }

int kotOctreeChildIndex(const kotOctreeCell *cell, const float p[3]) {
  const float *c = cell->split;
  return 4 * (p[2] > c[2]) + 2 * (p[1] > c[1]) + (p[0] > c[0]);
}

kotOctreeCell *kotOctreeFindLeaf(kotOctreeCell *cell, const float point[3]) {
  while (cell && !isLeaf(cell)) cell = cell->children[kotOctreeChildIndex(cell, point)];
  return cell;
}

kotCoord *kotOctreeFindCoord(kotOctreeCell *leaf, const float point[3]) {
  if (!leaf || !isLeaf(leaf)) return nullptr;
  for (kotCoord *coord = leaf->leaf.coords; coord; coord = coord->next)
    if (std::memcmp(coord->position, point, sizeof coord->position) == 0) return coord;
  return nullptr;
}

void kotOctreeInsertCoord(kotGroup *group, kotOctreeCell *leaf, kotCoord *coord) {
  if (!group || !leaf || !coord || !isLeaf(leaf)) return;
  kotBoxGrow(&group->box, coord->position);
  coord->next = leaf->leaf.coords;
  leaf->leaf.coords = coord;
  group->coordinates++;
  if (leaf->count < KOT_LEAF_SIZE) {
    leaf->count++;
    return;
  }
  splitByInsertion(leaf, coord);
  balance(group, leaf, coord->position);
}

kotBox kotOctreeChildBox(const kotBox *parent, const kotOctreeCell *cell, int index) {
  kotBox box = *parent;
  for (int a = 0; a < 3; a++) {
    if (index & (1 << a))
      box.min[a] = cell->split[a];
    else
      box.max[a] = cell->split[a];
  }
  return box;
}

int kotOctreeDepth(const kotOctreeCell *cell) {
  int deepest = 0;
  std::vector<std::pair<const kotOctreeCell *, int>> stack{{cell, 0}};
  while (!stack.empty()) {
    auto [c, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (!isLeaf(c))
      for (const kotOctreeCell *child : c->children) stack.push_back({child, depth + 1});
  }
  return deepest;
}

int kotCoordMergeVertices(kotGroup *group, kotCoord *coord) {
  if (!group || !coord) return 1;
  for (kotVertex *q = coord->vertices; q;) {
    if (!q->uses) {
      kotVertex *next = q->next;
      kotVertexUnlink(q);
      kotAttributeTableFree(q->attributes);
      group->vertices--;
      ikotFree(q);
      q = next;
      continue;
    }
    for (kotVertex *s = q->next; s; s = s->next)
      if (s->format == q->format && ikotValuesMatch(s, q, false)) ikotReleaseUses(s, q);
    q = q->next;
  }
  if (coord->vertices) return 1;
  unlinkCoord(group, coord);
  ikotFree(coord);
  return 0;
}

void kotOctreeMergeVertices(kotGroup *group, kotOctreeCell *cell) {
  if (!group || !cell) return;
  eachCoord(cell, [&](kotCoord *coord) { kotCoordMergeVertices(group, coord); });
}

void kotCoordDelete(kotGroup *group, kotCoord *coord) {
  if (!coord) return;
  while (coord->vertices) kotVertexDelete(group, coord->vertices);
  ikotFree(coord);
}

void kotOctreeFree(kotGroup *group, kotOctreeCell *cell) {
  if (!cell) return;
  std::vector<kotOctreeCell *> stack{cell};
  while (!stack.empty()) {
    kotOctreeCell *c = stack.back();
    stack.pop_back();
    if (isLeaf(c)) {
      while (kotCoord *coord = c->leaf.coords) {
        c->leaf.coords = coord->next;
        kotCoordDelete(group, coord);
      }
      freeTriangleRefs(c);
    } else {
      for (kotOctreeCell *child : c->children) stack.push_back(child);
    }
    ikotFree(c);
  }
}

void kotOctreeAccumulateBBox(kotOctreeCell *cell, kotBox *box) {
  if (!cell || !box) return;
  eachCoord(cell, [&](kotCoord *coord) { kotBoxGrow(box, coord->position); });
}

void kotOctreeClearMarks(kotOctreeCell *cell) {
  if (!cell) return;
  eachCoord(cell, [](kotCoord *coord) { coord->work = nullptr; });
}

void kotOctreeRebuild(kotGroup *group, kotOctreeCell *cell) {
  if (!group || !cell) return;
  if (group->cellsHoldTriangles) {
    eachCell(group->root, [](kotOctreeCell *c) {
      if (isLeaf(c)) freeTriangleRefs(c);
    });
    group->cellsHoldTriangles = 0;
  }
  rebuild(cell, false);
}
