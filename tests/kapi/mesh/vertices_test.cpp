// Vertices, coordinates and the octree: sharing of exactly equal positions,
// reuse of vertices within the value tolerance, refusal of non-finite
// positions, named attributes, copies, deletion and merging, leaf splits and
// the depth of the tree under large inputs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "ikot.h"
#include "kapi/mesh/kot_fixture.h"

namespace {

using Vertices = KotTest;

TEST_F(Vertices, EqualPositionsShareOneCoordinate) {
  kotVertex *a = at(1, 2, 3);
  EXPECT_EQ(at(1, 2, 3), a);
  EXPECT_EQ(group->coordinates, 1u);
  EXPECT_EQ(group->vertices, 1);

  const float p[3] = {4, 5, 6};
  kotVertex *n1 = withNormal(p, 0, 0, 1);
  EXPECT_EQ(withNormal(p, 0, 0, 1.00005f), n1);
  kotVertex *n2 = withNormal(p, 0, 0, 1.001f);
  EXPECT_NE(n2, n1);
  EXPECT_EQ(n2->coord, n1->coord);
  EXPECT_EQ(group->coordinates, 2u);
  EXPECT_EQ(group->vertices, 3);
  // The format byte must match too.
  kotVertex *plain = kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
  EXPECT_NE(plain, n1);
  EXPECT_EQ(plain->coord, n1->coord);
  EXPECT_EQ(plain->coord->vertices, plain); // new vertices at the head
}

TEST_F(Vertices, ValueToleranceTable) {
  struct Case {
    int format;
    float first[4], second[4];
    bool shared;
  };
  const Case cases[] = {
      {KOT_FORMAT_COLOUR, {1, 0, 0, 1}, {1, 0, 0, 0.99995f}, true},
      {KOT_FORMAT_COLOUR, {1, 0, 0, 1}, {1, 0, 0, 0.999f}, false},
      {KOT_FORMAT_TEXTURE, {0.5f, 0.5f}, {0.50009f, 0.5f}, true},
      {KOT_FORMAT_TEXTURE, {0.5f, 0.5f}, {0.5f, 0.5002f}, false},
      {KOT_FORMAT_NORMAL | KOT_FORMAT_TEXTURE, {0, 1, 0}, {0, 1, 0}, true},
  };
  float x = 0;
  for (const Case &c : cases) {
    const float p[3] = {x++, 0, 0};
    const float *colour1 = c.first, *colour2 = c.second;
    const float uv1[2] = {c.first[0], c.first[1]}, uv2[2] = {c.second[0], c.second[1]};
    kotVertex *a = kotGroupAddVertex(group, c.format, p, c.first, colour1, uv1);
    kotVertex *b = kotGroupAddVertex(group, c.format, p, c.second, colour2, uv2);
    EXPECT_EQ(a == b, c.shared) << "case " << x - 1;
  }
  // The second vector counts only for kotGroupAddVertexFull.
  const float p[3] = {9, 9, 9}, v1[3] = {1, 0, 0}, v2[3] = {0, 1, 0};
  kotVertex *a = kotGroupAddVertexFull(group, KOT_FORMAT_VECTOR, p, nullptr, nullptr, nullptr, v1);
  EXPECT_NE(kotGroupAddVertexEx(group, KOT_FORMAT_VECTOR, p, nullptr, nullptr, nullptr, v2), a);
  EXPECT_EQ(kotGroupAddVertexFull(group, KOT_FORMAT_VECTOR, p, nullptr, nullptr, nullptr, v1), a);
}

TEST_F(Vertices, ZeroAndNegativeZeroAreTwoCoordinates) {
  kotVertex *a = at(0, 0, 0), *b = at(-0.0f, 0, 0);
  EXPECT_NE(a->coord, b->coord);
  EXPECT_EQ(group->coordinates, 2u);
  EXPECT_TRUE(std::signbit(b->coord->position[0]));
}

TEST_F(Vertices, NonFinitePositionsAreRefusedWithoutStoppingTheProcess) {
  const float inf = std::numeric_limits<float>::infinity();
  const float bad[][3] = {{std::nanf(""), 0, 0}, {0, inf, 0}, {0, 0, -inf}};
  for (const auto &p : bad) {
    int rejected = 0;
    EXPECT_EQ(kotGroupAddVertexChecked(group, 0, p, nullptr, nullptr, nullptr, &rejected), nullptr);
    EXPECT_EQ(rejected, 1);
    EXPECT_EQ(kotGroupAddVertexFull(group, 0, p, nullptr, nullptr, nullptr, nullptr), nullptr);
    int errors = kpgErrorGetCount();
    kpgErrorClearLast();
    EXPECT_EQ(kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(kpgErrorGetLastCode(), KOT_ERROR_BAD_VERTEX);
    EXPECT_EQ(kpgErrorGetCount(), errors + 1);
  }
  EXPECT_EQ(group->coordinates, 0u);
  EXPECT_EQ(group->vertices, 0);
  EXPECT_EQ(group->box.min[0], 3.4028235e38f);
  int rejected = 1;
  const float good[3] = {1, 1, 1};
  EXPECT_NE(kotGroupAddVertexChecked(group, 0, good, nullptr, nullptr, nullptr, &rejected),
            nullptr);
  EXPECT_EQ(rejected, 0);

  // The fall-back of the assembly adder: a vertex outside the octree.
  kotVertex *loose = kotVertexCreateLoose(group, 0, bad[0], nullptr, nullptr, nullptr);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(group->coordinates, 1u);
  EXPECT_EQ(group->vertices, 2);
  EXPECT_EQ(group->loose, loose->coord);
  EXPECT_EQ(kotOctreeFindCoord(kotOctreeFindLeaf(group->root, good), bad[0]), nullptr);
}

TEST_F(Vertices, TheEleventhCoordinateSplitsTheRoot) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> pick(-10, 10);
  float points[11][3];
  for (auto &p : points)
    for (float &c : p) c = pick(random);
  for (int i = 0; i < 10; i++) at(points[i][0], points[i][1], points[i][2]);
  EXPECT_EQ(group->root->count, 10);
  kotVertex *last = at(points[10][0], points[10][1], points[10][2]);
  kotOctreeCell *root = group->root;
  ASSERT_EQ(root->count, -1);
  EXPECT_EQ(group->coordinates, 11u);
  // The split point: the new point plus an eleventh of the offsets to the others.
  for (int a = 0; a < 3; a++) {
    double sum = 0;
    for (int i = 0; i < 10; i++) sum += double(points[i][a]) - points[10][a];
    EXPECT_FLOAT_EQ(root->split[a], float(points[10][a] + (1.0f / 11.0f) * sum)) << a;
  }
  int total = 0;
  for (int c = 0; c < 8; c++) {
    kotOctreeCell *child = root->children[c];
    EXPECT_GE(child->count, 0);
    total += child->count;
    for (kotCoord *coord = child->leaf.coords; coord; coord = coord->next)
      EXPECT_EQ(kotOctreeChildIndex(root, coord->position), c);
  }
  EXPECT_EQ(total, 11);
  for (auto &p : points) EXPECT_NE(kotOctreeFindCoord(kotOctreeFindLeaf(root, p), p), nullptr);
  // The new coordinate moved first, so it ends last in its child's list.
  kotCoord *tail = kotOctreeFindLeaf(root, last->coord->position)->leaf.coords;
  while (tail->next) tail = tail->next;
  EXPECT_EQ(tail, last->coord);
  // A point on a dividing plane goes to the lower side.
  EXPECT_EQ(kotOctreeChildIndex(root, root->split), 0);
  kotBox box = group->box;
  kotBox child = kotOctreeChildBox(&box, root, 5);
  EXPECT_EQ(child.min[0], root->split[0]);
  EXPECT_EQ(child.max[1], root->split[1]);
  EXPECT_EQ(child.min[2], root->split[2]);
  EXPECT_EQ(child.max[0], box.max[0]);
}

// The split point of a leaf split is, bit for bit, the new point plus an
// eleventh of its offsets to the others summed in double precision, for
// points of very different magnitudes, where a sum in single precision (or
// one that loses an offset) comes out as another float.
TEST_F(Vertices, TheLeafSplitPointIsTheDoubleSumBitForBit) {
  const std::pair<float, float> ranges[] = {{-10, 10}, {-1e6f, 1e6f}, {1e-3f, 2e-3f}, {-1, 1e7f}};
  for (unsigned seed = 1; seed <= 40; seed++) {
    const auto [low, high] = ranges[seed % 4];
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> pick(low, high);
    float points[11][3];
    for (auto &p : points)
      for (float &c : p) c = pick(random) * (seed % 3 == 0 ? pick(random) : 1.0f);
    kotGroupDelete(group);
    group = kotGroupCreate();
    for (auto &p : points) at(p[0], p[1], p[2]);
    ASSERT_EQ(group->root->count, -1) << seed;
    for (int a = 0; a < 3; a++) {
      double sum = 0;
      for (int i = 9; i >= 0; i--) sum += double(points[i][a]) - points[10][a];
      EXPECT_EQ(group->root->split[a], float(points[10][a] + (1.0f / 11.0f) * sum))
          << seed << " " << a;
    }
  }
}

// Points of a tessellated surface added the way a tessellator emits them:
// rows of a grid, each corner once per triangle.
std::vector<std::array<float, 3>> scanOrder(int n) {
  std::vector<std::array<float, 3>> points;
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      float u = i * 0.01f, v = j * 0.01f;
      points.push_back({u, v, 0.1f * std::sin(u) * std::cos(v)});
    }
  return points;
}

TEST_F(Vertices, ScanOrderKeepsTheTreeShallow) {
  std::vector<std::array<float, 3>> points = scanOrder(300); // 90,000 coordinates
  for (const auto &p : points) {
    kotVertex *v = at(p[0], p[1], p[2]);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(at(p[0], p[1], p[2]), v); // an exact repeat
  }
  EXPECT_EQ(group->coordinates, points.size());
  EXPECT_EQ(group->vertices, static_cast<int>(points.size()));
  int depth = kotOctreeDepth(group->root);
  EXPECT_LE(depth, static_cast<int>(std::log2(points.size() + 1.0)) + 2);
  // Every coordinate sits in the one leaf its position leads to.
  for (const auto &p : points)
    ASSERT_NE(kotOctreeFindCoord(kotOctreeFindLeaf(group->root, p.data()), p.data()), nullptr);
  kotBox box = {};
  kotBoxReset(&box);
  kotOctreeAccumulateBBox(group->root, &box);
  EXPECT_EQ(std::memcmp(&box, &group->box, sizeof box), 0);
}

TEST_F(Vertices, ColumnOfPointsSharingTwoAxesStaysFindable) {
  // Only z differs: the splits must still separate them.
  for (int i = 0; i < 5000; i++) at(1, 1, static_cast<float>(i));
  EXPECT_EQ(group->coordinates, 5000u);
  EXPECT_LE(kotOctreeDepth(group->root), static_cast<int>(std::log2(5001.0)) + 2);
  for (int i = 0; i < 5000; i++) {
    const float p[3] = {1, 1, static_cast<float>(i)};
    ASSERT_NE(kotOctreeFindCoord(kotOctreeFindLeaf(group->root, p), p), nullptr) << i;
  }
}

// Flat parts handed over in order: a big planar face's outline round its rim,
// a sheet's grid row by row, a straight edge walked backwards. Every point
// must stay findable through the rebuilds that ordered arrival causes, a
// repeat must find the same vertex, and the tree must stay shallow.
TEST_F(Vertices, OrderedFlatPointsStayFindableAndShallow) {
  struct Case {
    const char *name;
    int count;
    std::array<float, 3> (*point)(int i, int count);
  } cases[] = {
      {"rim", 20000,
       [](int i, int n) {
         double a = 2 * 3.141592653589793 * i / n;
         return std::array<float, 3>{static_cast<float>(50 * std::cos(a)),
                                     static_cast<float>(50 * std::sin(a)), 2.5f};
       }},
      {"sheet", 22500,
       [](int i, int) {
         return std::array<float, 3>{(i % 150) * 0.5f, (i / 150) * 0.5f, -1.0f};
       }},
      {"edge backwards", 8000,
       [](int i, int n) {
         return std::array<float, 3>{(n - i) * 0.125f, 3.0f, 0.0f};
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    kotGroupDelete(group);
    group = kotGroupCreate();
    std::vector<kotVertex *> made;
    for (int i = 0; i < c.count; i++) {
      std::array<float, 3> p = c.point(i, c.count);
      made.push_back(at(p[0], p[1], p[2]));
    }
    ASSERT_EQ(group->coordinates, static_cast<uint32_t>(c.count));
    EXPECT_LE(kotOctreeDepth(group->root), static_cast<int>(std::log2(c.count + 1.0)) + 2);
    for (int i = 0; i < c.count; i++) {
      std::array<float, 3> p = c.point(i, c.count);
      kotCoord *coord = kotOctreeFindCoord(kotOctreeFindLeaf(group->root, p.data()), p.data());
      ASSERT_EQ(coord, made[i]->coord) << i;
      ASSERT_EQ(at(p[0], p[1], p[2]), made[i]) << i;
    }
    EXPECT_EQ(group->coordinates, static_cast<uint32_t>(c.count));
    EXPECT_EQ(group->vertices, c.count);
  }
}

// Points in the orders producers hand them over, and sets full of ties on an
// axis that a split must cope with, each repeated now and then, with
// neighbours one float step away and a signed zero: whatever the rebuilds do
// to the tree, sharing and look-ups must give the answers of a plain search
// over every position added so far (equal only when bit for bit equal).
std::vector<std::array<float, 3>> orderedInput(int kind, int n) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> pick(-50, 50);
  const int side = static_cast<int>(std::sqrt(static_cast<double>(n)));
  std::vector<std::array<float, 3>> points;
  for (int i = 0; i < n; i++) {
    double t = static_cast<double>(i) / n;
    if (kind == 0)
      points.push_back({static_cast<float>(40 * std::cos(6.283185307179586 * t)),
                        static_cast<float>(40 * std::sin(6.283185307179586 * t)), 1.5f});
    else if (kind == 1)
      points.push_back({static_cast<float>(10 * t), static_cast<float>(-3 * t), 0.0f});
    else if (kind == 2 || kind == 4)
      points.push_back({pick(random), pick(random), pick(random)});
    else if (kind == 3)
      points.push_back({(i % side) * 0.25f, static_cast<float>(i / side), 0.0f});
    else if (kind == 5) // two axes flat
      points.push_back({2.0f, -1.0f, static_cast<float>(i)});
    else if (kind == 6) // four values on x and on y, each repeated all along z
      points.push_back(
          {static_cast<float>(i % 4), static_cast<float>(i / 4 % 4), static_cast<float>(i / 16)});
    else if (kind == 8) { // bursts halving their step: a mean lies near the first point
      float step = std::ldexp(1.0f, -(i % 30));
      points.push_back({4.0f * (i / 30) + step, static_cast<float>(i / 30), step / 2});
    } else // equal in value, not in bits: a split cannot tell them apart
      points.push_back({i % 2 ? -0.0f : 0.0f, i / 2 % 2 ? -0.0f : 0.0f, static_cast<float>(i / 4)});
  }
  if (kind == 2)
    std::sort(points.begin(), points.end(), [](auto &a, auto &b) { return a[0] < b[0]; });
  for (int i = 0; i < n; i += 97) { // near misses and exact repeats along the way
    std::array<float, 3> p = points[i];
    p[0] = std::nextafter(p[0], 1e9f);
    points.insert(points.begin() + i + 1, {p, points[i / 2]});
  }
  points.push_back({0.0f, 0.0f, 0.0f});
  points.push_back({-0.0f, 0.0f, 0.0f});
  return points;
}

// The coordinates below a cell, checking on the way that every leaf's count
// is the length of its list, every split cell's size the sum of its
// children's and every child's parent the cell: the insertions and rebuilds
// decide on these counts, and an insertion counts upwards from its leaf.
uint32_t countedBelow(const kotOctreeCell *cell) {
  if (cell->count >= 0) {
    int32_t listed = 0;
    for (const kotCoord *c = cell->leaf.coords; c; c = c->next) listed++;
    EXPECT_EQ(listed, cell->count);
    return static_cast<uint32_t>(listed);
  }
  uint32_t below = 0;
  for (const kotOctreeCell *child : cell->children) {
    EXPECT_EQ(child->parent, cell);
    below += countedBelow(child);
  }
  EXPECT_EQ(below, cell->size);
  return below;
}

TEST_F(Vertices, SharingAndLookUpsMatchAPlainSearchInAnyOrder) {
  const char *names[] = {"circle",       "line",       "sorted by x",  "grid rows",    "random",
                         "flat x and y", "few values", "signed zeros", "halving steps"};
  for (int kind = 0; kind < 9; kind++) {
    SCOPED_TRACE(names[kind]);
    kotGroupDelete(group);
    group = kotGroupCreate();
    std::vector<std::array<float, 3>> points = orderedInput(kind, 30000);
    std::map<std::array<uint32_t, 3>, kotVertex *> plain; // by bit pattern
    auto bits = [](const std::array<float, 3> &p) {
      std::array<uint32_t, 3> b;
      std::memcpy(b.data(), p.data(), sizeof b);
      return b;
    };
    for (const auto &p : points) {
      kotVertex *v = at(p[0], p[1], p[2]);
      ASSERT_EQ(v, plain.emplace(bits(p), v).first->second);
    }
    ASSERT_EQ(group->coordinates, plain.size());
    ASSERT_EQ(group->vertices, static_cast<int>(plain.size()));
    EXPECT_EQ(countedBelow(group->root), plain.size());
    // A pass walking the leaves meets every coordinate once, in leaves no
    // longer than an insertion leaves them, however the rebuilds went.
    size_t walked = 0;
    int longest = 0;
    ikotEachLeaf(group->root, [&](kotOctreeCell *leaf) {
      longest = std::max(longest, leaf->count);
      for (kotCoord *c = leaf->leaf.coords; c; c = c->next) walked++;
    });
    EXPECT_EQ(walked, plain.size());
    EXPECT_LE(longest, KOT_LEAF_SIZE + 1);
    EXPECT_EQ(countedBelow(group->root), plain.size());
    EXPECT_LE(kotOctreeDepth(group->root), static_cast<int>(std::log2(plain.size() + 1.0)) + 2);
    for (const auto &[key, v] : plain) {
      float p[3];
      std::memcpy(p, key.data(), sizeof p);
      ASSERT_EQ(kotOctreeFindCoord(kotOctreeFindLeaf(group->root, p), p), v->coord);
      p[1] = std::nextafter(p[1], -1e9f); // a position never added
      if (!plain.count(bits({p[0], p[1], p[2]}))) {
        ASSERT_EQ(kotOctreeFindCoord(kotOctreeFindLeaf(group->root, p), p), nullptr);
      }
    }
  }
}

// A leaf reached by reading the cells directly may still wait for the split
// a rebuild deferred: an insertion handed that leaf must land in the leaf its
// position leads to once the split is made.
kotOctreeCell *waitingLeaf(kotOctreeCell *cell) {
  if (cell->count >= 0) return cell->size != 0 ? cell : nullptr;
  for (kotOctreeCell *child : cell->children)
    if (kotOctreeCell *found = waitingLeaf(child)) return found;
  return nullptr;
}

TEST_F(Vertices, InsertionIntoALeafThatWaitsForItsSplit) {
  for (int i = 0; i < 20000; i++) {
    double a = 2 * 3.141592653589793 * i / 20000;
    at(static_cast<float>(50 * std::cos(a)), static_cast<float>(50 * std::sin(a)));
  }
  kotOctreeCell *leaf = waitingLeaf(group->root);
  ASSERT_NE(leaf, nullptr); // points round a circle leave rebuilt parts behind
  const kotCoord *a = leaf->leaf.coords, *b = a->next;
  kotCoord *coord = kotCoordAlloc(); // between two of its coordinates: in its box
  for (int k = 0; k < 3; k++) coord->position[k] = (a->position[k] + b->position[k]) / 2;
  kotOctreeInsertCoord(group, leaf, coord);
  EXPECT_EQ(group->coordinates, 20001u);
  EXPECT_EQ(kotOctreeFindCoord(kotOctreeFindLeaf(group->root, coord->position), coord->position),
            coord);
  EXPECT_EQ(countedBelow(group->root), 20001u);
}

// A caller may hand in a leaf that is not the position's own (the public call
// does not check): the coordinate is then counted where it went, so every
// cell's size still matches the coordinates below it.
TEST_F(Vertices, InsertionIntoAnotherLeafKeepsTheCountsRight) {
  for (int i = 0; i < 4000; i++) {
    double a = 2 * 3.141592653589793 * i / 4000;
    at(static_cast<float>(50 * std::cos(a)), static_cast<float>(50 * std::sin(a)));
  }
  const float here[3] = {50, 0, 0}, there[3] = {-50, 0, 0};
  kotOctreeCell *leaf = kotOctreeFindLeaf(group->root, here);
  ASSERT_NE(leaf, kotOctreeFindLeaf(group->root, there));
  kotCoord *coord = kotCoordAlloc();
  for (int k = 0; k < 3; k++) coord->position[k] = there[k];
  kotOctreeInsertCoord(group, leaf, coord);
  EXPECT_EQ(group->coordinates, 4001u);
  EXPECT_EQ(countedBelow(group->root), 4001u);
}

TEST_F(Vertices, RebuildSplitsAtTheMeanAndKeepsEveryCoordinate) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> pick(0, 100);
  std::vector<std::array<float, 3>> points;
  for (int i = 0; i < 2000; i++) {
    points.push_back({pick(random), pick(random), pick(random)});
    at(points.back()[0], points.back()[1], points.back()[2]);
  }
  kotOctreeRebuild(group, group->root);
  double mean[3] = {};
  for (const auto &p : points)
    for (int a = 0; a < 3; a++) mean[a] += p[a];
  for (int a = 0; a < 3; a++) EXPECT_FLOAT_EQ(group->root->split[a], float(mean[a] / 2000));
  for (const auto &p : points)
    ASSERT_NE(kotOctreeFindCoord(kotOctreeFindLeaf(group->root, p.data()), p.data()), nullptr);
  EXPECT_EQ(group->coordinates, 2000u);
  EXPECT_EQ(countedBelow(group->root), 2000u);
}

TEST_F(Vertices, NamedAttributes) {
  kotVertex *v = at(0, 0);
  const float data[3] = {1, 2, 3};
  const float other[3] = {7, 8, 9};
  EXPECT_EQ(kotVertexGetAttribute(v, "temperature"), nullptr);
  kotVertexAttribute *a = kotVertexSetAttribute(v, "temperature", 3, 2, 0, data);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->data, data);
  EXPECT_EQ(static_cast<float *>(a->data)[2], 3);
  // An existing name is not overwritten.
  EXPECT_EQ(kotVertexSetAttribute(v, "temperature", 3, 2, 0, other), a);
  EXPECT_EQ(static_cast<float *>(a->data)[0], 1);
  EXPECT_EQ(kotVertexGetAttribute(v, "temperature"), a);
  EXPECT_EQ(kotVertexGetAttribute(v, "pressure"), nullptr);
  // Refusals: a kind above 5, an unknown element type, a null name or data.
  EXPECT_EQ(kotVertexSetAttribute(v, "k", 1, 6, 0, data), nullptr);
  EXPECT_EQ(kotVertexSetAttribute(v, "t", 1, 0, 7, data), nullptr);
  EXPECT_EQ(kotVertexSetAttribute(v, nullptr, 1, 0, 0, data), nullptr);
  EXPECT_EQ(kotVertexSetAttribute(v, "d", 1, 0, 0, nullptr), nullptr);
  EXPECT_EQ(kotVertexSetAttribute(nullptr, "d", 1, 0, 0, data), nullptr);
  const double wide[2] = {1.5, 2.5};
  kotVertexAttribute *w = kotVertexSetAttribute(v, "wide", 2, 0, 6, wide);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(static_cast<double *>(w->data)[1], 2.5);

  kpgHashTable *copy = kotAttributeTableCreate();
  EXPECT_EQ(kotAttributeTableCopy(copy, v->attributes), 0);
  EXPECT_EQ(kotAttributeTableCopy(nullptr, v->attributes), -1);
  auto *c = static_cast<kotVertexAttribute *>(kpgHashTableFind(copy, kpgStringIntern("wide", 0)));
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, w);
  EXPECT_EQ(static_cast<double *>(c->data)[0], 1.5);
  kotAttributeTableFree(copy);
}

TEST_F(Vertices, CopyOfAVertex) {
  const float p[3] = {1, 0, 0}, n[3] = {1, 0, 0};
  kotVertex *v = kotGroupAddVertex(group, KOT_FORMAT_NORMAL, p, n, nullptr, nullptr);
  const float data[1] = {5};
  kotVertexSetAttribute(v, "a", 1, 0, 0, data);
  EXPECT_EQ(kotVertexCopy(group, v, nullptr), v); // re-added with its own values
  const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1};
  kotGroup *other = kotGroupCreate();
  kotVertex *c = kotVertexCopy(other, v, scale);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->coord->position[0], 2);
  EXPECT_EQ(c->coord->position[2], 1);
  EXPECT_FLOAT_EQ(c->values[0], 1); // renormalised
  kotVertexAttribute *a = kotVertexGetAttribute(c, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<float *>(a->data)[0], 5);
  kotGroupDelete(other);
}

TEST_F(Vertices, DeletingAVertexDeletesItsPrimitives) {
  kotVertex *v = at(0, 0), *b = at(1, 0), *c = at(0, 1);
  kotObjectAddTriangle(group, object, v, b, c);
  kotObjectAddTriangle(group, object, at(2, 2), b, c);
  kotObjectAddLine(group, object, v, c);
  kotObjectAddPoint(group, object, v);
  const float axis[3] = {1, 0, 0};
  kotObjectAddText(group, object, v, axis, axis, "x");
  kotCoord *coord = v->coord;
  int vertices = group->vertices;
  kotVertexDelete(group, v);
  EXPECT_EQ(group->vertices, vertices - 1);
  EXPECT_EQ(coord->vertices, nullptr);
  EXPECT_EQ(object->triangleCount, 1);
  EXPECT_EQ(object->lines, nullptr);
  EXPECT_EQ(object->points, nullptr);
  EXPECT_EQ(object->texts, nullptr);
  EXPECT_EQ(uses(b, KOT_USE_TRIANGLE), 1);
  EXPECT_EQ(uses(c, KOT_USE_LINE), 0);
  EXPECT_EQ(object->triangles->neighbours, nullptr);
}

TEST_F(Vertices, MergingHandsUsesToTheFirstEqualVertex) {
  const float p[3] = {3, 3, 3};
  kotVertex *first = at(3, 3, 3);
  // A second plain vertex on the coordinate, made by a pass: a loose copy moved in.
  kotVertex *second = kotVertexAlloc();
  second->coord = first->coord;
  second->next = first->next;
  first->next = second;
  group->vertices++;
  const float data[1] = {1};
  kotVertexSetAttribute(second, "only here", 1, 0, 0, data);
  kotTriangle *t = kotObjectAddTriangle(group, object, second, at(4, 3), at(3, 4));
  kotLine *l = kotObjectAddLine(group, object, at(0, 0), second);
  kotObjectAddPoint(group, object, first);
  kotVertex *unused = withNormal(p, 0, 0, 1);
  int vertices = group->vertices;
  EXPECT_EQ(kotCoordMergeVertices(group, first->coord), 1);
  // `unused` went (no uses), `second` handed its uses to `first` and went.
  EXPECT_EQ(group->vertices, vertices - 2);
  EXPECT_EQ(length(first->coord->vertices), 1);
  EXPECT_EQ(first->coord->vertices, first);
  EXPECT_EQ(t->vertices[0], first);
  EXPECT_EQ(l->vertices[1], first);
  EXPECT_EQ(uses(first, KOT_USE_TRIANGLE), 1);
  (void)unused;
}

TEST_F(Vertices, CoordinateWithoutVerticesIsDroppedByAMerge) {
  kotVertex *v = at(7, 7, 7);
  kotCoord *coord = v->coord;
  kotOctreeCell *leaf = kotOctreeFindLeaf(group->root, coord->position);
  int count = leaf->count;
  EXPECT_EQ(kotCoordMergeVertices(group, coord), 0); // its only vertex has no use
  EXPECT_EQ(group->coordinates, 0u);
  EXPECT_EQ(leaf->count, count - 1);
  EXPECT_EQ(at(7, 7, 7)->coord->vertices->next, nullptr);

  const float nan[3] = {std::nanf(""), 0, 0};
  kotVertex *loose = kotVertexCreateLoose(group, 0, nan, nullptr, nullptr, nullptr);
  EXPECT_EQ(kotCoordMergeVertices(group, loose->coord), 0);
  EXPECT_EQ(group->loose, nullptr);
}

// Counts lowered by dropped coordinates decide the later rebuilds as the
// raised ones do.
TEST_F(Vertices, DroppedCoordinatesLeaveTheCountsRight) {
  std::vector<kotCoord *> made;
  for (int i = 0; i < 6000; i++) {
    double a = 2 * 3.141592653589793 * i / 6000;
    made.push_back(
        at(static_cast<float>(50 * std::cos(a)), static_cast<float>(50 * std::sin(a)))->coord);
  }
  for (size_t i = 0; i < made.size(); i += 2) EXPECT_EQ(kotCoordMergeVertices(group, made[i]), 0);
  EXPECT_EQ(group->coordinates, 3000u);
  EXPECT_EQ(countedBelow(group->root), 3000u);
  for (int i = 0; i < 6000; i++) { // the same circle again, half of it new
    double a = 2 * 3.141592653589793 * i / 6000;
    const float p[3] = {static_cast<float>(50 * std::cos(a)), static_cast<float>(50 * std::sin(a)),
                        0};
    ASSERT_EQ(kotOctreeFindCoord(kotOctreeFindLeaf(group->root, p), p), i % 2 ? made[i] : nullptr);
    at(p[0], p[1], p[2]);
  }
  EXPECT_EQ(group->coordinates, 6000u);
  EXPECT_EQ(countedBelow(group->root), 6000u);
}

TEST_F(Vertices, CompactingRecomputesTheBox) {
  kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  at(50, 50, 50); // no primitive uses it
  EXPECT_EQ(group->box.max[0], 50);
  kotGroupCompact(group);
  EXPECT_EQ(group->coordinates, 3u);
  EXPECT_EQ(group->box.max[0], 1);
  EXPECT_EQ(group->box.max[2], 0);
}

} // namespace
