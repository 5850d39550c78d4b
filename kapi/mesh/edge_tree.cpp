// The box tree over the edges of a 2-D chain: a complete binary tree in one
// array, leaves in slot order, each node the union of its children's boxes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kot.h"

namespace {

constexpr double kEmpty = std::numeric_limits<double>::infinity();

void clearBox(double *box) {
  box[0] = box[1] = kEmpty;
  box[2] = box[3] = -kEmpty;
}

void joinChildren(kotEdgeTree *tree, int node) {
  double *box = &tree->box[4 * node];
  const double *l = &tree->box[8 * node], *r = &tree->box[8 * node + 4];
  box[0] = std::min(l[0], r[0]);
  box[1] = std::min(l[1], r[1]);
  box[2] = std::max(l[2], r[2]);
  box[3] = std::max(l[3], r[3]);
}

} // namespace

void kotEdgeTreeInit(kotEdgeTree *tree, int slots) {
  tree->leaves = 1;
  while (tree->leaves < slots) tree->leaves *= 2;
  tree->box.resize(8 * static_cast<size_t>(tree->leaves));
  for (int node = 0; node < 2 * tree->leaves; node++) clearBox(&tree->box[4 * node]);
}

void kotEdgeTreeSet(kotEdgeTree *tree, int slot, const double a[2], const double b[2],
                    bool deferred) {
  int node = tree->leaves + slot;
  double *box = &tree->box[4 * node];
  if (!a || !b) {
    clearBox(box);
  } else if (std::isnan(a[0] + a[1] + b[0] + b[1])) { // met by every segment
    box[0] = box[1] = -kEmpty;
    box[2] = box[3] = kEmpty;
  } else {
    box[0] = std::min(a[0], b[0]);
    box[1] = std::min(a[1], b[1]);
    box[2] = std::max(a[0], b[0]);
    box[3] = std::max(a[1], b[1]);
  }
  if (deferred) return;
  for (node /= 2; node >= 1; node /= 2) joinChildren(tree, node);
}

void kotEdgeTreeRebuild(kotEdgeTree *tree) {
  for (int node = tree->leaves - 1; node >= 1; node--) joinChildren(tree, node);
}

bool kotEdgeTreeMeets(const double box[4], const double a[2], const double b[2], double margin) {
  if (box[0] > box[2]) return false; // empty
  double from = 0, to = 1;
  for (int axis = 0; axis < 2; axis++) {
    const double lo = box[axis] - margin, hi = box[axis + 2] + margin;
    const double start = a[axis], delta = b[axis] - a[axis];
    if (delta == 0) {
      if (start < lo || start > hi) return false;
      continue;
    }
    double t0 = (lo - start) / delta, t1 = (hi - start) / delta;
    if (t0 > t1) std::swap(t0, t1);
    from = std::max(from, t0);
    to = std::min(to, t1);
    if (from > to) return false;
  }
  return true;
}
