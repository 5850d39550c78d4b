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

kotEdgeTreeQuery::kotEdgeTreeQuery(const double a[2], const double b[2], double margin)
    : margin(margin) {
  for (int axis = 0; axis < 2; axis++) {
    from[axis] = a[axis];
    const double delta = b[axis] - a[axis];
    // An axis with a NaN end, or too short for its inverse, meets every box
    // on it; one with an infinite end is tested by its bounds alone.
    inverse[axis] = delta == 0 ? 0 : 1 / delta;
    low[axis] = std::min(a[axis], b[axis]);
    high[axis] = std::max(a[axis], b[axis]);
    if (std::isnan(delta) || std::isinf(inverse[axis])) {
      inverse[axis] = 0;
      low[axis] = -kEmpty;
      high[axis] = kEmpty;
    }
  }
}
