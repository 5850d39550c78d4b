// The least of edge line styles that the output-file object, edge lists and
// datum axes need: the record, its creation and release, the comparison by
// value and the list that owns the styles of one output-file object.
#include <cstdlib>
#include <cstring>

#include "ikgl.h"

namespace {

// Creates, compares and releases edge line styles, and releases the list that owns them. A style
// in a list holds a pointer back to it, so freeing the style first repairs the chain and the
// list's tail. Freeing the list relies on this, as it frees the head style until none is left.
void unlinkStyle(kglEdgeLineStyle *style) {
  kglEdgeLineStyleList *list = style->list;
  if (list) {
    kglEdgeLineStyle *previous = nullptr;
    for (kglEdgeLineStyle *s = list->head; s; previous = s, s = s->next) {
      if (s != style) continue;
      (previous ? previous->next : list->head) = s->next;
      if (list->tail == s) list->tail = previous;
      break;
    }
  }
  style->list = nullptr;
  style->next = nullptr;
}

} // namespace

kglEdgeLineStyle *kglEdgeLineStyleCreate(int type, const float *pattern, int length) {
  auto *style = static_cast<kglEdgeLineStyle *>(kpgCalloc(1, sizeof(kglEdgeLineStyle)));
  style->type = (uint8_t)type;
  // Other types skip this block and keep a null pattern of length 0, whatever the caller passed.
  if (style->type == KGL_EDGELINESTYLE_CUSTOM) {
    if (!pattern || length <= 0 || length > KGL_EDGELINESTYLE_MAX_PATTERN) {
      std::free(style);
      kpgError(KGL_ERR_LINE_STYLE_PATTERN, 1,
               "Edge Line style type is set to kglEDGELINESTYLE_CUSTOM. Please provide pattern "
               "array and its length(MAX LENGTH is: 6) while creation of EdgeLineStyle.\n");
      return nullptr;
    }
    // Allocated after the checks, so a rejected pattern leaves just the record to free.
    style->patterndef = static_cast<float *>(kpgCalloc(length, sizeof(float)));
    std::memcpy(style->patterndef, pattern, sizeof(float) * length);
    style->patterndeflen = length;
  }
  style->thickness = 0.088f;
  return style;
}

void kglEdgeLineStyleFree(kglEdgeLineStyle *style) {
  if (!style) return;
  unlinkStyle(style);
  std::free(style->patterndef);
  std::free(style);
}

int kglEdgeLineStyleCompare(const kglEdgeLineStyle *a, const kglEdgeLineStyle *b) {
  if (a == b) return 0;
  if (!a || !b || a->type != b->type) return 1;
  if ((a->patterndef == nullptr) != (b->patterndef == nullptr)) return 1;
  if (a->patterndef) {
    if (a->patterndeflen != b->patterndeflen) return 1;
    for (int i = 0; i < a->patterndeflen; i++)
      if (!(a->patterndef[i] == b->patterndef[i])) return 1;
  }
  bool equal = a->thickness == b->thickness && a->startoffset == b->startoffset &&
               a->endoffset == b->endoffset && a->startstyle == b->startstyle &&
               a->endstyle == b->endstyle && a->opacity == b->opacity;
  return equal ? 0 : 1;
}

kglEdgeLineStyleList *kglEdgeLineStyleListCreate(void) {
  return static_cast<kglEdgeLineStyleList *>(kpgCalloc(1, sizeof(kglEdgeLineStyleList)));
}

// Pointers to styles in this list become invalid, since the styles are freed with it.
void kglEdgeLineStyleListFree(kglEdgeLineStyleList *list) {
  if (!list) return;
  while (list->head) kglEdgeLineStyleFree(list->head);
  std::free(list);
}
