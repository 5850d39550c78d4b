// Edge line styles: dash pattern, thickness, offsets, end styles and opacity,
// and the list of one output-file object that keeps a single record for equal
// styles so that edge lists with the same look share one.
#include <cstdlib>
#include <cstring>

#include "ikgl.h"

namespace {

// Builds edge line style records and keeps the list that stores one record per distinct look. A
// style is created with defaults, changed through its setters and then offered to
// kglEdgeLineStyleListAdd, which compares it by value and hands back the record to use. Each
// listed style points back to its list, and that is how freeing a style can take it out of the
// chain first. The comparison runs when a style is added, so a setter called on a listed style
// does not merge it with an equal one.
enum : uint8_t {
  SET_THICKNESS = 0x1,
  SET_START_OFFSET = 0x2,
  SET_END_OFFSET = 0x4,
  SET_START_STYLE = 0x8,
  SET_END_STYLE = 0x10,
  SET_OPACITY = 0x20,
};

bool samePattern(const kglEdgeLineStyle *a, const kglEdgeLineStyle *b) {
  // With a pattern on one side only the styles differ, and the loop below can then rely on both
  // pointers being set.
  if ((a->patterndef == nullptr) != (b->patterndef == nullptr)) return false;
  if (!a->patterndef) return true;
  if (a->patterndeflen != b->patterndeflen) return false;
  for (int i = 0; i < a->patterndeflen; i++)
    if (!(a->patterndef[i] == b->patterndef[i])) return false;
  return true;
}

} // namespace

// The pattern and length matter for the custom type alone and are ignored for other types. The
// caller gets null when a custom pattern is rejected.
kglEdgeLineStyle *kglEdgeLineStyleCreate(int type, const float *pattern, int length) {
  auto *style = static_cast<kglEdgeLineStyle *>(kpgCalloc(1, sizeof(kglEdgeLineStyle)));
  // The type is kept in one byte, so 257 is stored as 1, and the custom test below looks at the
  // stored byte.
  style->type = (uint8_t)type;
  if (style->type == KGL_EDGELINESTYLE_CUSTOM) {
    if (!pattern || length <= 0 || length > KGL_EDGELINESTYLE_MAX_PATTERN) {
      std::free(style);
      kpgError(KGL_ERR_LINE_STYLE_PATTERN, 1,
               "Edge Line style type is set to kglEDGELINESTYLE_CUSTOM. Please provide pattern "
               "array and its length(MAX LENGTH is: 6) while creation of EdgeLineStyle.\n");
      return nullptr;
    }
    // The style owns a copy, so the caller may release its array after the call.
    style->patterndef = static_cast<float *>(kpgCalloc(length, sizeof(float)));
    std::memcpy(style->patterndef, pattern, sizeof(float) * length);
    style->patterndeflen = length;
  }
  // The default is stored without SET_THICKNESS, which keeps it distinct from a caller setting
  // 0.088 explicitly.
  style->thickness = 0.088f;
  return style;
}

int kglEdgeLineStyleUnlink(kglEdgeLineStyle *style) {
  if (kglEdgeLineStyleList *list = style->list) {
    kglEdgeLineStyle *previous = nullptr;
    for (kglEdgeLineStyle *s = list->head; s; previous = s, s = s->next) {
      if (s != style) continue;
      (previous ? previous->next : list->head) = s->next;
      // Removing the last style moves the tail back by one, or to null when it was the only one;
      // the append reads a null tail as an empty list.
      if (list->tail == s) list->tail = previous;
      break;
    }
  }
  style->list = nullptr;
  style->next = nullptr;
  return 0;
}

void kglEdgeLineStyleFree(kglEdgeLineStyle *style) {
  if (!style) return;
  kglEdgeLineStyleUnlink(style);
  std::free(style->patterndef);
  std::free(style);
}

// Returns 0 for equal and 1 for different, with no ordering. The flags take no part, so a default
// thickness equals the same value set explicitly.
int kglEdgeLineStyleCompare(const kglEdgeLineStyle *a, const kglEdgeLineStyle *b) {
  if (a == b) return 0;
  if (!a || !b || a->type != b->type || !samePattern(a, b)) return 1;
  bool equal = a->thickness == b->thickness && a->startoffset == b->startoffset &&
               a->endoffset == b->endoffset && a->startstyle == b->startstyle &&
               a->endstyle == b->endstyle && a->opacity == b->opacity;
  return equal ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

kglEdgeLineStyleList *kglEdgeLineStyleListCreate(void) {
  return static_cast<kglEdgeLineStyleList *>(kpgCalloc(1, sizeof(kglEdgeLineStyleList)));
}

// Frees the styles along with the list. The loop ends because freeing the head style unlinks it,
// which moves the head to the next one.
void kglEdgeLineStyleListFree(kglEdgeLineStyleList *list) {
  if (!list) return;
  while (list->head) kglEdgeLineStyleFree(list->head);
  std::free(list);
}

// The style must not be in a list yet, because its next and list fields are overwritten.
void kglEdgeLineStyleListAppend(kglEdgeLineStyleList *list, kglEdgeLineStyle *style) {
  (list->tail ? list->tail->next : list->head) = style;
  list->tail = style;
  style->next = nullptr;
  style->list = list;
}

// When an equal style is already listed, that one is returned and the argument stays outside the
// list, still the caller's to free.
kglEdgeLineStyle *kglEdgeLineStyleListAdd(kglEdgeLineStyleList *list, kglEdgeLineStyle *style) {
  if (!list || !style) return nullptr;
  for (kglEdgeLineStyle *s = list->head; s; s = s->next)
    if (s == style || kglEdgeLineStyleCompare(s, style) == 0) return s;
  kglEdgeLineStyleListAppend(list, style);
  return style;
}

// Gives the earliest added style of the type, compared by its low byte as it was stored.
kglEdgeLineStyle *kglEdgeLineStyleListFind(const kglEdgeLineStyleList *list, int type) {
  for (kglEdgeLineStyle *s = list->head; s; s = s->next)
    if (s->type == (uint8_t)type) return s;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Fields
// ---------------------------------------------------------------------------

int kglEdgeLineStyleGetType(const kglEdgeLineStyle *style) { return style->type; }
const float *kglEdgeLineStyleGetPattern(const kglEdgeLineStyle *style) { return style->patterndef; }
int kglEdgeLineStyleGetPatternLength(const kglEdgeLineStyle *style) { return style->patterndeflen; }
float kglEdgeLineStyleGetThickness(const kglEdgeLineStyle *style) { return style->thickness; }
float kglEdgeLineStyleGetStartOffset(const kglEdgeLineStyle *style) { return style->startoffset; }
float kglEdgeLineStyleGetEndOffset(const kglEdgeLineStyle *style) { return style->endoffset; }
int kglEdgeLineStyleGetStartStyle(const kglEdgeLineStyle *style) { return style->startstyle; }
int kglEdgeLineStyleGetEndStyle(const kglEdgeLineStyle *style) { return style->endstyle; }
float kglEdgeLineStyleGetOpacity(const kglEdgeLineStyle *style) { return style->opacity; }

void kglEdgeLineStyleSetThickness(kglEdgeLineStyle *style, float value) {
  style->thickness = value;
  style->flags |= SET_THICKNESS;
}

void kglEdgeLineStyleSetStartOffset(kglEdgeLineStyle *style, float value) {
  style->startoffset = value;
  style->flags |= SET_START_OFFSET;
}

void kglEdgeLineStyleSetEndOffset(kglEdgeLineStyle *style, float value) {
  style->endoffset = value;
  style->flags |= SET_END_OFFSET;
}

// A value whose low byte is 0 is ignored, so a start style once set cannot be cleared here; 256 is
// ignored too.
void kglEdgeLineStyleSetStartStyle(kglEdgeLineStyle *style, int value) {
  if ((uint8_t)value == 0) return;
  style->startstyle = (uint8_t)value;
  style->flags |= SET_START_STYLE;
}

void kglEdgeLineStyleSetEndStyle(kglEdgeLineStyle *style, int value) {
  if ((uint8_t)value == 0) return;
  style->endstyle = (uint8_t)value;
  style->flags |= SET_END_STYLE;
}

// Opacity is 0 in a new record, and the flag tells an explicit 0 from one that was not set.
void kglEdgeLineStyleSetOpacity(kglEdgeLineStyle *style, float value) {
  style->opacity = value;
  style->flags |= SET_OPACITY;
}
