// Text stroking: every glyph, underline, rule and box frame of a laid-out
// text becomes lines of a plain object of the text's LOD, after which the
// text record goes.
#include <cmath>
#include <vector>

#include "ikot.h"
#include "kapp.h"
#include "kpg_msg.h"

namespace {

// Draws texts as plain line primitives, then deletes their records. Control passes from a group to
// its objects to their texts; kotTextStroke lays the string out as a tree of blocks, sets up a
// Frame with the text's plane and the object that receives the lines, and walks the tree, where a
// node draws a glyph, a rule, a box or nothing. The Frame's target has to be set before the walk,
// and the tree is freed after it.
constexpr float kDegree = 0.017453292f;

float length3(const float v[3]) { return std::sqrt(ikotDot(v, v)); }

// Block space onto the text's plane: O + bx X - by Y.
struct Frame {
  kotGroup *group;
  kotObject *target;
  const float *origin;
  float x[3], y[3];
  float lengthX, lengthY;

  // Y is subtracted because block y counts downwards: by = 2 lands two Y axes below the origin.
  void map(float out[3], float bx, float by) const {
    for (int i = 0; i < 3; i++) out[i] = origin[i] + bx * x[i] - by * y[i];
  }

  void line(const float a[3], const float b[3]) const {
    kotVertex *v0 = kotGroupAddVertex(group, 0, a, nullptr, nullptr, nullptr);
    kotVertex *v1 = kotGroupAddVertex(group, 0, b, nullptr, nullptr, nullptr);
    if (v0 && v1) kotObjectAddLine(group, target, v0, v1);
  }

  void blockLine(float ax, float ay, float bx, float by) const {
    float a[3], b[3];
    map(a, ax, ay);
    map(b, bx, by);
    line(a, b);
  }
};

bool isBar(const kotTextBlock *b) { return b && b->glyph && (b->flags & KOT_TEXT_BAR); }

void strokeGlyph(const Frame &f, const kotTextBlock *node, float bx, float by) {
  const kotGlyph *g = node->glyph;
  float w = node->width, h = node->height;
  bool italic = (node->flags & KOT_TEXT_ITALIC) && node->slant != 0;
  float slanted[3];
  // The lean is a multiple of X with the length |Y| tan(slant): |X| = 2, |Y| = 1 and 45 degrees
  // give 0.5, so one Y up also moves 1 unit sideways. A zero X axis gives no lean.
  float lean =
      italic && f.lengthX > 0 ? f.lengthY * std::tan(node->slant * kDegree) / f.lengthX : 0;
  for (int i = 0; i < 3; i++) slanted[i] = f.y[i] + lean * f.x[i];
  float cell[3];
  f.map(cell, bx, by);
  // The block position is its top edge; stepping down h along the slanted axis gives the lower
  // corner, from which stroke coordinates run right and up in multiples of w and h.
  for (int i = 0; i < 3; i++) cell[i] -= h * slanted[i];
  float left = (node->flags & KOT_TEXT_PROPORTIONAL) ? g->leftOffset : 0;
  auto at = [&](float out[3], float sx, float sy) {
    for (int i = 0; i < 3; i++) out[i] = cell[i] + (sx - left) * w * f.x[i] + sy * h * slanted[i];
  };
  for (int s = 0; s < g->count; s++) {
    const float *k = g->strokes + 4 * s;
    float a[3], b[3];
    at(a, k[0], k[1]);
    at(b, k[2], k[3]);
    f.line(a, b);
  }
  if ((node->flags & (KOT_TEXT_UNDERLINE | KOT_TEXT_BAR)) != KOT_TEXT_UNDERLINE) return;
  float u = node->underlineOffset * h;
  const float *up = italic && node->previous ? f.y : slanted;
  float a[3], b[3];
  for (int i = 0; i < 3; i++) {
    a[i] = cell[i] + u * up[i];
    b[i] = a[i] + w * f.x[i];
  }
  f.line(a, b);
}

// A line opened with %_: a rule along its top edge, as wide as its parent.
void strokeRule(const Frame &f, const kotTextBlock *node, float bx, float by, float parentX) {
  const kotTextBlock *parent = node->parent;
  uint32_t pf = parent->flags;
  bool opened = pf & 0xD00, closed = pf & 0xD000;
  // x1 is taken before the bars move x0, so each end moves by itself: a parent 4 wide between two
  // bars 1 wide gives a rule from x0 - 0.5 to x0 + 4.5.
  float x0 = opened ? parentX : bx;
  float x1 = x0 + parent->width;
  if (!opened && isBar(parent->previous)) x0 -= parent->previous->width / 2;
  if (!closed && isBar(parent->next)) x1 += parent->next->width / 2;
  f.blockLine(x0, by, x1, by);
}

// One end of a box frame: the corners top and bottom, a > 0 the depth of a
// pointed or round end, `out` the direction away from the box.
void strokeBoxEnd(const Frame &f, float tx, float ty, float h, float depth, float out,
                  uint32_t square, uint32_t round, uint32_t pointed, uint32_t bar, uint32_t flags) {
  if (flags & square) {
    f.blockLine(tx, ty, tx, ty + h);
    return;
  }
  if (flags & round) {
    // The steps add up to 0.55, 0.85, 1, 0.85 and 0.55 of the depth, each a sixth of the height
    // further down; a sixth segment closes at ty + h.
    static const float steps[5] = {0.55f, 0.3f, 0.15f, -0.15f, -0.3f};
    float x = tx, y = ty;
    for (float s : steps) {
      float nx = x + out * s * depth, ny = y + h / 6;
      f.blockLine(x, y, nx, ny);
      x = nx, y = ny;
    }
    f.blockLine(x, y, tx, ty + h);
    return;
  }
  if (flags & pointed) {
    f.blockLine(tx, ty, tx + out * depth, ty + h / 2);
    f.blockLine(tx + out * depth, ty + h / 2, tx, ty + h);
    if (flags & bar) f.blockLine(tx, ty, tx, ty + h);
  }
}

void strokeBox(const Frame &f, const kotTextBlock *node, float bx, float by) {
  uint32_t fl = node->flags;
  float w = node->width, h = node->height;
  float a = (fl & KOT_TEXT_OPEN_POINTED) ? 0.5f * h : (fl & KOT_TEXT_OPEN_ROUND) ? 0.3f * h : 0;
  float t = (fl & KOT_TEXT_CLOSE_POINTED) ? 0.5f * h : (fl & KOT_TEXT_CLOSE_ROUND) ? 0.3f * h : 0;
  // The horizontal edges stop short by the depth of each end, which keeps the tips inside the
  // block: w = 10 and h = 2 with two pointed ends give edges from bx + 1 to bx + 9.
  float left = bx + a, right = bx + w - t;
  f.blockLine(left, by, right, by);
  f.blockLine(left, by + h, right, by + h);
  strokeBoxEnd(f, left, by, h, a, -1, KOT_TEXT_OPEN_SQUARE, KOT_TEXT_OPEN_ROUND,
               KOT_TEXT_OPEN_POINTED, KOT_TEXT_OPEN_BAR, fl);
  strokeBoxEnd(f, right, by, h, t, 1, KOT_TEXT_CLOSE_SQUARE, KOT_TEXT_CLOSE_ROUND,
               KOT_TEXT_CLOSE_POINTED, KOT_TEXT_CLOSE_BAR, fl);
}

constexpr uint32_t kFramed = 0x100 | 0x400 | 0x800 | 0x1000 | 0x4000 | 0x8000;

void strokeNode(const Frame &f, const kotTextBlock *node, float bx, float by, float parentX) {
  // A glyph takes precedence over rule and box flags. A node that draws nothing still has its
  // children visited.
  if (node->glyph)
    strokeGlyph(f, node, bx, by);
  else if ((node->flags & 0x60) == 0x60)
    strokeRule(f, node, bx, by, parentX);
  else if (node->flags & kFramed)
    strokeBox(f, node, bx, by);
}

// Calls f(node, absolute x, absolute y, depth) for every node below the root,
// depth first in child order, without recursion.
template <typename F>
void eachNode(const kotTextBlock *root, F visit) {
  // The top of the stack is the absolute position of the current node's parent, so the stack size
  // is the node's depth. The parent's x also goes to the visitor, for strokeRule.
  std::vector<std::pair<float, float>> origins{{root->x, root->y}};
  const kotTextBlock *b = root->firstChild;
  while (b) {
    auto [ox, oy] = origins.back();
    visit(b, ox + b->x, oy + b->y, ox, static_cast<int>(origins.size()));
    if (b->firstChild) {
      origins.emplace_back(ox + b->x, oy + b->y);
      b = b->firstChild;
      continue;
    }
    // Each step up drops one origin, which keeps the stack level with the tree; the climb ends at
    // the root even when the root has siblings.
    while (b && !b->next && b != root) {
      b = b->parent;
      origins.pop_back();
    }
    b = b && b != root ? b->next : nullptr;
  }
}

void traceTree(const kotTextBlock *root) {
  kpgMonitorPrint(kotModuleIndex, "kotTextCreateBlock returned:\n");
  auto line = [](const kotTextBlock *b, int depth) {
    kpgMonitorPrint(kotModuleIndex, "%*cBlock: %x %x %g %g %g %g %g %x\n", 2 * depth, ' ', b->kind,
                    b->flags, b->x, b->y, static_cast<double>(b->rootMark), b->width, b->height,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(b->glyph)));
  };
  line(root, 1);
  eachNode(root,
           [&](const kotTextBlock *b, float, float, float, int depth) { line(b, depth + 1); });
}

// The untextured appearance of the same material, kept in the file.
kappAppearance *untextured(kappAppearance *appearance) {
  if (!appearance || !appearance->owner) return appearance;
  kappAppearance *plain = kappAppearanceCreate();
  plain->material = appearance->material;
  kappAppearanceSetNameFromContent(plain);
  kappAppearance *kept = kappFileAddAppearance(appearance->owner, plain);
  // The file may answer with a different appearance than the one handed in; plain then still
  // belongs here and has to be freed.
  if (kept != plain) kappAppearanceFree(plain);
  return kept;
}

} // namespace

kotObject *kotObjectGetTextObject(kotObject *object) {
  if (!object) return nullptr;
  kotObject *target = object;
  kappAppearance *a = object->appearance;
  if (object->lod && ((a && a->lookup) || object->key != 0))
    target = kotLodGetObject(object->lod, untextured(a), 0);
  if (target->mode & KOT_MODE_LINES_ORDERED) kotObjectFreeLists(target, KOT_MODE_LINES_ORDERED);
  return target;
}

int kotTextStroke(kotGroup *group, kotObject *object, kotText *text) {
  if (!group || !object || !text || !text->string || !text->anchor) return 0;
  Frame f{group, nullptr, text->anchor->coord->position, {}, {}, 0, 0};
  for (int i = 0; i < 3; i++) f.x[i] = text->xAxis[i], f.y[i] = text->yAxis[i];
  f.lengthX = length3(f.x);
  f.lengthY = length3(f.y);
  // Taken before the kind-5 stretch, so the layout does not see that factor. Equal axes give 0;
  // |X| = 2 with |Y| = 3 gives 0.5.
  float aspect = f.lengthX > 0x1p-21f ? f.lengthY / f.lengthX - 1 : 0;
  kotTextBlock *root = kotTextCreateBlock(text->string, aspect);
  if (kpgMonitorOn(kotModuleIndex, KOT_MONITOR_TEXT)) traceTree(root);
  // A kind-5 text stands 1.3 times taller; its record keeps its own axes.
  if (text->kind == 5) {
    for (float &v : f.y) v *= 1.3f;
    f.lengthY *= 1.3f;
  }
  f.target = kotObjectGetTextObject(object);
  eachNode(root, [&](const kotTextBlock *b, float bx, float by, float parentX, int) {
    strokeNode(f, b, bx, by, parentX);
  });
  kotTextBlockFree(root);
  return 0;
}

int kotObjectStrokeTexts(kotGroup *group, kotObject *object) {
  if (!object) return 0;
  // Deleting waits for a second loop because this one still reads t->next. Texts without a string
  // are deleted undrawn, and the second loop relies on kotTextDelete taking the record off
  // object->texts.
  for (kotText *t = object->texts; t; t = t->next)
    if (t->string) kotTextStroke(group, object, t);
  while (object->texts) kotTextDelete(object->texts);
  return 0;
}

int kotGroupStrokeTexts(kotGroup *group) {
  for (kotLodGroup *g = group ? group->lodGroups : nullptr; g; g = g->next)
    ikotEachObject(g, [&](kotObject *o) { kotObjectStrokeTexts(group, o); });
  return 0;
}
