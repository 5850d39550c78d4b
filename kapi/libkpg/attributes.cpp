// Attribute lists with interned names and values, the reserved viewer names,
// and typed property lists.
#include "kpg.h"

#include <cstdlib>
#include <cstring>

namespace {

// Capacity is not stored in a record or a list. Both steps are used to work it out again from the
// count, so changing either one changes what existing code believes is allocated.
constexpr int VALUE_STEP = 16;
constexpr int LIST_STEP = 16;
// Record sizes in 8-byte words, the unit handed to the pool. A record must go back with the same
// word count it was taken with.
constexpr int PROPERTY_WORDS = 3;
constexpr int VALUE_WORDS = 2;

// The pool is asked for words and not for sizeof, so a field added to either struct without
// raising its word count would overrun the pool record. These checks stop the build instead.
static_assert(sizeof(kpgProperty) == PROPERTY_WORDS * 8, "property nodes are 3-word records");
static_assert(sizeof(kpgPropertyValue) == VALUE_WORDS * 8, "property values are 2-word records");

// The reserved names are interned like other attribute names, so a caller's key with the same
// spelling reaches the same entry.
const char *const ID = "!qxId";
const char *const SID = "!qxSId";
const char *const PID = "!qxPId";
const char *const FID = "!qxFId";
const char *const AEID = "!qxAEId";
const char *const RID = "!qxRId";
const char *const URL = "!qxUrl";
const char *const NAME = "!qxName";
const char *const CHILD = "!qxAnnotationChild";
const char *const PARENT = "!qxAnnotationParent";
const char *const RELATIONSHIP = "!qxAnnotationRelationship";
const char *const HEIGHT = "!qxAnnotationHeight";
const char *const ZOOM = "!qxAnnotationZoom";
const char *const MAPPING_VERSION = "mapping_version";

// Room for values: one in a new record, then 17, 33, ...
int roomFor(int count) {
  // Rounds up to whole steps beyond the first value. A count of 2 gives 1 + (16 / 16) * 16 = 17,
  // 17 gives 1 + (31 / 16) * 16 = 17, and 18 gives 1 + (32 / 16) * 16 = 33.
  return count <= 1 ? 1 : 1 + ((count - 1 + VALUE_STEP - 1) / VALUE_STEP) * VALUE_STEP;
}

size_t recordSize(int room) { return sizeof(kpgAttribute) + room * sizeof(const char *); }

// A new attribute has no values, but its one slot exists from the start.
// kpgAttributeSetSingleValue relies on that slot to store without reallocating.
kpgAttribute *newAttribute(kpgAttributeName *key) {
  auto *a = static_cast<kpgAttribute *>(kpgMalloc(recordSize(1)));
  a->key = key;
  a->flags = 0;
  a->type = -1;
  a->count = 0;
  a->values[0] = nullptr;
  return a;
}

kpgAttribute *copyAttribute(const kpgAttribute *source) {
  // The copy must be allocated with the rounded room, not just the count, because reserve() later
  // assumes roomFor(count) slots are there and would write past a tighter block.
  size_t size = recordSize(roomFor(source->count));
  auto *a = static_cast<kpgAttribute *>(kpgMalloc(size));
  // Copies the value pointers and not the text behind them, so both records share the same
  // strings.
  memcpy(a, source, sizeof(kpgAttribute) + source->count * sizeof(const char *));
  return a;
}

// Finds the record by address. This is needed before a record is moved or freed, since the list
// stores plain pointers that must be updated or closed up.
int indexOf(const kpgAttributeList *list, const kpgAttribute *attribute) {
  for (int i = list->count - 1; i >= 0; i--)
    if (list->attributes[i] == attribute) return i;
  return -1;
}

// Keys are compared by address, which works because names are interned. A null key, as returned
// for a name that was not interned, simply finds nothing.
kpgAttribute *lookup(const kpgAttributeList *list, const kpgAttributeName *key) {
  if (list == nullptr || key == nullptr) return nullptr;
  for (int i = list->count - 1; i >= 0; i--)
    if (list->attributes[i]->key == key) return list->attributes[i];
  return nullptr;
}

kpgAttribute *append(kpgAttributeList *list, kpgAttribute *attribute) {
  // Grows the array when the count is a multiple of 16: at 0 it gets 16 slots, at 16 it gets 32.
  // If removals bring the count back to 16, the next append asks for 32 again, which is still
  // enough.
  if (list->count % LIST_STEP == 0)
    list->attributes = static_cast<kpgAttribute **>(
        kpgRealloc(list->attributes, (list->count + LIST_STEP) * sizeof(kpgAttribute *)));
  list->attributes[list->count++] = attribute;
  return attribute;
}

// Going through this lookup first keeps one entry per key. Calling append() directly for a key
// already present would leave two.
kpgAttribute *findOrMake(kpgAttributeList *list, kpgAttributeName *key) {
  kpgAttribute *a = lookup(list, key);
  return a ? a : append(list, newAttribute(key));
}

// Gives the attribute room for `count` values; the list's entry follows the record.
kpgAttribute *reserve(kpgAttributeList *list, kpgAttribute *attribute, int count) {
  // The real block is at least roomFor(count) long, and may be longer after values were dropped.
  // With 17 values a request for 18 exceeds 17 and grows the record to 33 slots; with 5 values a
  // request for 6 fits in 17.
  if (count <= roomFor(attribute->count)) return attribute;
  // The position has to be found before the reallocation, because afterwards the old address may
  // no longer be valid to search for.
  int index = indexOf(list, attribute);
  auto *moved = static_cast<kpgAttribute *>(kpgRealloc(attribute, recordSize(roomFor(count))));
  // Without this update the list would keep pointing at the released block. Callers must likewise
  // go on with the returned pointer.
  if (index >= 0) list->attributes[index] = moved;
  return moved;
}

// Compares addresses, not text, so two equal strings count as one value only if both were
// interned.
bool holds(const kpgAttribute *attribute, const char *value) {
  for (int i = 0; i < attribute->count; i++)
    if (attribute->values[i] == value) return true;
  return false;
}

// The caller must already have reserved room for the count. A count of zero skips the copy, so the
// values pointer may then be null.
void copyValues(kpgAttribute *attribute, int count, const char *const *values) {
  if (count > 0) memcpy(attribute->values, values, count * sizeof(const char *));
  attribute->count = count;
}

// The lookup of a reserved or given name never creates a key.
kpgAttribute *reserved(const kpgAttributeList *list, const char *name) {
  return kpgAttributeListFind(list, name);
}

// Returns null both when the name has no entry and when the entry exists with no values, for
// instance after its last value was removed.
const char *firstValue(const kpgAttributeList *list, const char *name) {
  kpgAttribute *a = reserved(list, name);
  return a && a->count > 0 ? a->values[0] : nullptr;
}

bool hasValue(const kpgAttributeList *list, const char *name) {
  return firstValue(list, name) != nullptr;
}

// Replaces whatever values the name had with one interned string and returns that string. Null
// text is ignored and leaves the old value in place; removing a value takes one of the delete
// functions.
const char *setReserved(kpgAttributeList *list, const char *name, const char *text) {
  if (list == nullptr || text == nullptr) return nullptr;
  const char *value = kpgStringIntern(text, 1);
  kpgAttributeListSetValue(list, kpgAttributeNameIntern(name, 1), value);
  return value;
}

// Unlike setReserved(), keeps the values already there. Because the text is interned first, adding
// equal text twice leaves a single value.
const char *addReserved(kpgAttributeList *list, const char *name, const char *text) {
  if (list == nullptr || text == nullptr) return nullptr;
  const char *value = kpgStringIntern(text, 1);
  kpgAttributeListAddValue(list, kpgAttributeNameIntern(name, 1), value);
  return value;
}

void deleteReserved(kpgAttributeList *list, const char *name) {
  // Looks the key up without creating it: a name that was never interned cannot be in the list, so
  // there is nothing to remove.
  if (kpgAttributeName *key = kpgAttributeNameIntern(name, 0)) kpgAttributeListRemove(list, key);
}

kpgPropertyValue *newValue(unsigned char type) {
  auto *v = static_cast<kpgPropertyValue *>(kpgPoolAlloc(VALUE_WORDS, 1));
  v->type = type;
  return v;
}

// Matches by address, so the caller must pass the interned form of the name. Plain text with the
// same letters would not be found.
kpgProperty *findProperty(kpgProperty *list, const char *interned) {
  for (kpgProperty *p = list; p != nullptr; p = p->next)
    if (p->name == interned) return p;
  return nullptr;
}

// The node takes over the value, which is released with it by kpgPropertyListFree. It is not
// linked to a list yet; the caller does that.
kpgProperty *newProperty(const char *interned, kpgPropertyValue *value) {
  auto *p = static_cast<kpgProperty *>(kpgPoolAlloc(PROPERTY_WORDS, 0));
  p->next = nullptr;
  p->name = interned;
  p->value = value;
  return p;
}

} // namespace

// ---------------------------------------------------------------------------
// Attribute lists
// ---------------------------------------------------------------------------

kpgAttributeList *kpgAttributeListCreate(void) {
  // Zeroed memory is a valid empty list: the null array and zero count make the first append
  // allocate the array.
  return static_cast<kpgAttributeList *>(kpgCalloc(1, sizeof(kpgAttributeList)));
}

// Frees the records and the array but not the names and values, which are interned strings that
// other lists may share. The list itself stays usable, since the reset count makes the next append
// allocate again.
void kpgAttributeListClear(kpgAttributeList *list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; i++) free(list->attributes[i]);
  free(list->attributes);
  list->attributes = nullptr;
  list->count = 0;
}

// Accepts null, because clearing returns early and free() ignores a null pointer.
void kpgAttributeListFree(kpgAttributeList *list) {
  kpgAttributeListClear(list);
  free(list);
}

// With create set, an existing attribute comes back emptied, with flags and type reset as in a new
// one. Callers that want to keep the values must pass zero.
kpgAttribute *kpgAttributeListGetAttribute(kpgAttributeList *list, kpgAttributeName *key,
                                           int create) {
  if (list == nullptr || key == nullptr) return nullptr;
  kpgAttribute *a = lookup(list, key);
  if (!create) return a;
  if (a == nullptr) return append(list, newAttribute(key));
  // Lowering the count leaves the block at its old size. That is harmless, because reserve() then
  // assumes less room than there is and at worst reallocates early.
  a->count = 0;
  a->flags = 0;
  a->type = -1;
  return a;
}

kpgAttribute *kpgAttributeListFind(const kpgAttributeList *list, const char *name) {
  if (list == nullptr || name == nullptr) return nullptr;
  return lookup(list, kpgAttributeNameIntern(name, 0));
}

// Adds a value unless the same pointer is already held. Growing can move the record, so the
// pointer passed in must be replaced by the one returned.
kpgAttribute *kpgAttributeAddValue(kpgAttributeList *list, kpgAttribute *attribute,
                                   const char *value) {
  if (holds(attribute, value)) return attribute;
  attribute = reserve(list, attribute, attribute->count + 1);
  attribute->values[attribute->count++] = value;
  return attribute;
}

kpgAttribute *kpgAttributeListAddValue(kpgAttributeList *list, kpgAttributeName *key,
                                       const char *value) {
  if (list == nullptr || key == nullptr) return nullptr;
  return kpgAttributeAddValue(list, findOrMake(list, key), value);
}

kpgAttribute *kpgAttributeListAddFlaggedValue(kpgAttributeList *list, kpgAttributeName *key,
                                              const char *value) {
  kpgAttribute *a = kpgAttributeListAddValue(list, key, value);
  // The flag belongs to the attribute as a whole, not to the value just added, and stays set when
  // more values follow.
  if (a) a->flags |= KPG_ATTRIBUTE_FLAGGED;
  return a;
}

// Needs no list, because a record has room for at least one value and so cannot move here. Flags
// and type are left as they were.
void kpgAttributeSetSingleValue(kpgAttribute *attribute, const char *value) {
  attribute->values[0] = value;
  attribute->count = 1;
}

kpgAttribute *kpgAttributeListSetValue(kpgAttributeList *list, kpgAttributeName *key,
                                       const char *value) {
  if (list == nullptr || key == nullptr) return nullptr;
  kpgAttribute *a = findOrMake(list, key);
  kpgAttributeSetSingleValue(a, value);
  return a;
}

kpgAttribute *kpgAttributeListSetValues(kpgAttributeList *list, kpgAttributeName *key, int count,
                                        const char *const *values) {
  if (list == nullptr || key == nullptr) return nullptr;
  // A negative count or a null array is treated as an empty set, which keeps the attribute in the
  // list with no values.
  if (count < 0 || values == nullptr) count = 0;
  kpgAttribute *a = reserve(list, findOrMake(list, key), count);
  copyValues(a, count, values);
  return a;
}

// Drops the attribute with its values and closes the gap, so the order of the rest is kept.
// Pointers to the removed record are invalid afterwards.
void kpgAttributeListRemove(kpgAttributeList *list, kpgAttributeName *key) {
  int index = indexOf(list, lookup(list, key));
  if (index < 0) return;
  free(list->attributes[index]);
  memmove(list->attributes + index, list->attributes + index + 1,
          (list->count - index - 1) * sizeof(kpgAttribute *));
  list->count--;
}

void kpgAttributeListRemoveValue(kpgAttributeList *list, kpgAttributeName *key, const char *text) {
  kpgAttribute *a = lookup(list, key);
  if (a == nullptr || text == nullptr) return;
  for (int i = a->count - 1; i >= 0; i--) {
    // Compares text here, unlike holds(), so the caller may pass a string that was not interned.
    if (a->values[i] != nullptr && strcmp(a->values[i], text) == 0) {
      memmove(a->values + i, a->values + i + 1, (a->count - i - 1) * sizeof(const char *));
      // An attribute that loses its last value remains in the list with a count of zero, and a
      // lookup by key still finds it.
      a->count--;
      return;
    }
  }
}

void kpgAttributeListCopy(kpgAttributeList *list, const kpgAttributeList *source) {
  if (list == nullptr) return;
  kpgAttributeListClear(list);
  if (source == nullptr) return;
  // Walking the source backwards while appending reverses the attribute order: A, B, C becomes C,
  // B, A. The value order inside an attribute is unchanged.
  for (int i = source->count - 1; i >= 0; i--) append(list, copyAttribute(source->attributes[i]));
}

// Unites the values per key and leaves attributes that only the target has alone. Flags are taken
// from the source, replacing those of the target.
void kpgAttributeListMerge(kpgAttributeList *list, const kpgAttributeList *source) {
  if (list == nullptr || source == nullptr) return;
  for (int i = source->count - 1; i >= 0; i--) {
    const kpgAttribute *from = source->attributes[i];
    kpgAttribute *to = findOrMake(list, from->key);
    to->flags = from->flags;
    // Values are added from last to first, so source values x, y merged into an empty attribute
    // end up as y, x. The result must be reassigned, as adding may move the record.
    for (int v = from->count - 1; v >= 0; v--) to = kpgAttributeAddValue(list, to, from->values[v]);
  }
}

void kpgAttributeListAddMissing(kpgAttributeList *list, const kpgAttributeList *source) {
  if (list == nullptr || source == nullptr) return;
  for (int i = source->count - 1; i >= 0; i--) {
    const kpgAttribute *from = source->attributes[i];
    kpgAttribute *to = findOrMake(list, from->key);
    to->flags = from->flags;
    // Values are filled in only where the target has none, including an entry findOrMake() has
    // just created. The flags were taken from the source in either case.
    if (to->count == 0) {
      to = reserve(list, to, from->count);
      copyValues(to, from->count, from->values);
    }
  }
}

// Returns 0 for equal and 1 for different, so it gives no sort order. A null list equals an empty
// one. The order of attributes and values does not matter, and flags and types are not compared.
int kpgAttributeListCompare(const kpgAttributeList *a, const kpgAttributeList *b) {
  if (a == b) return 0;
  int countA = a ? a->count : 0;
  int countB = b ? b->count : 0;
  if (a == nullptr || b == nullptr) return countA == 0 && countB == 0 ? 0 : 1;
  if (countA != countB) return 1;
  for (int i = 0; i < countA; i++) {
    const kpgAttribute *x = a->attributes[i];
    const kpgAttribute *y = lookup(b, x->key);
    if (y == nullptr || y->count != x->count) return 1;
    // With equal counts, finding each value of one side in the other is taken as equality. The
    // test is by address, so both lists need interned values.
    for (int v = 0; v < x->count; v++)
      if (!holds(y, x->values[v])) return 1;
  }
  return 0;
}

int kpgAttributeListIsFlagged(const kpgAttributeList *list, kpgAttributeName *key) {
  kpgAttribute *a = lookup(list, key);
  return a != nullptr && (a->flags & KPG_ATTRIBUTE_FLAGGED) != 0;
}

// ---------------------------------------------------------------------------
// Reserved names
// ---------------------------------------------------------------------------

const char *kpgAttributeListGetId(const kpgAttributeList *list) { return firstValue(list, ID); }
const char *kpgAttributeListGetSId(const kpgAttributeList *list) { return firstValue(list, SID); }
const char *kpgAttributeListGetFId(const kpgAttributeList *list) { return firstValue(list, FID); }
const char *kpgAttributeListGetAEId(const kpgAttributeList *list) { return firstValue(list, AEID); }
const char *kpgAttributeListGetName(const kpgAttributeList *list) { return firstValue(list, NAME); }
const char *kpgAttributeListGetMappingVersion(const kpgAttributeList *list) {
  return firstValue(list, MAPPING_VERSION);
}
const char *kpgAttributeListGetAnnotationHeight(const kpgAttributeList *list) {
  return firstValue(list, HEIGHT);
}
const char *kpgAttributeListGetAnnotationParent(const kpgAttributeList *list) {
  return firstValue(list, PARENT);
}
const char *kpgAttributeListGetAnnotationRelationship(const kpgAttributeList *list) {
  return firstValue(list, RELATIONSHIP);
}
// Returns the whole attribute because there can be several children. It may be non-null and still
// have a count of zero after children were removed.
kpgAttribute *kpgAttributeListGetAnnotationChildren(const kpgAttributeList *list) {
  return reserved(list, CHILD);
}
int kpgAttributeListHasAnnotationRelationship(const kpgAttributeList *list) {
  return hasValue(list, RELATIONSHIP);
}
int kpgAttributeListHasAnnotationZoom(const kpgAttributeList *list) { return hasValue(list, ZOOM); }

const char *kpgAttributeListSetId(kpgAttributeList *list, const char *text) {
  return setReserved(list, ID, text);
}
const char *kpgAttributeListSetSId(kpgAttributeList *list, const char *text) {
  return setReserved(list, SID, text);
}
const char *kpgAttributeListSetPId(kpgAttributeList *list, const char *text) {
  return setReserved(list, PID, text);
}
const char *kpgAttributeListSetFId(kpgAttributeList *list, const char *text) {
  return setReserved(list, FID, text);
}
const char *kpgAttributeListSetAEId(kpgAttributeList *list, const char *text) {
  return setReserved(list, AEID, text);
}
const char *kpgAttributeListSetName(kpgAttributeList *list, const char *text) {
  return setReserved(list, NAME, text);
}
const char *kpgAttributeListSetMappingVersion(kpgAttributeList *list, const char *text) {
  return setReserved(list, MAPPING_VERSION, text);
}
const char *kpgAttributeListSetAnnotationHeight(kpgAttributeList *list, const char *text) {
  return setReserved(list, HEIGHT, text);
}
const char *kpgAttributeListSetAnnotationRelationship(kpgAttributeList *list, const char *text) {
  return setReserved(list, RELATIONSHIP, text);
}
const char *kpgAttributeListSetAnnotationZoom(kpgAttributeList *list) {
  return setReserved(list, ZOOM, "Yes");
}
// Adds instead of setting, so a list can carry several of these, as is also the case for the URL
// below.
const char *kpgAttributeListAddRId(kpgAttributeList *list, const char *text) {
  return addReserved(list, RID, text);
}
const char *kpgAttributeListAddUrl(kpgAttributeList *list, const char *text) {
  return addReserved(list, URL, text);
}

const char *kpgAttributeListAddAnnotationChild(kpgAttributeList *list, const char *child) {
  if (list == nullptr || child == nullptr) return nullptr;
  // A child needs a relationship beside it, so a default one is stored first. One that was set
  // earlier is kept.
  if (!kpgAttributeListHasAnnotationRelationship(list))
    setReserved(list, RELATIONSHIP, "Postional");
  return addReserved(list, CHILD, child);
}

void kpgAttributeListRemoveAnnotationChild(kpgAttributeList *list, const char *child) {
  kpgAttribute *a = reserved(list, CHILD);
  // The child is matched by text. The attribute stays behind when the last child goes;
  // kpgAttributeListDeleteAnnotationChild removes it as a whole.
  if (a != nullptr && a->count > 0) kpgAttributeListRemoveValue(list, a->key, child);
}

const char *kpgAttributeListSetAnnotationParent(kpgAttributeList *list, const char *parent) {
  // A parent already present is not replaced: the call warns and returns null. To change it, call
  // kpgAttributeListDeleteAnnotationParent first.
  if (hasValue(list, PARENT)) {
    kpgWarning(1, "Child markup already has parent set. Cannot set multiple parents.\n");
    return nullptr;
  }
  return addReserved(list, PARENT, parent);
}

void kpgAttributeListDeleteAnnotationChild(kpgAttributeList *list) { deleteReserved(list, CHILD); }
void kpgAttributeListDeleteAnnotationParent(kpgAttributeList *list) {
  deleteReserved(list, PARENT);
}
void kpgAttributeListDeleteAnnotationRelationship(kpgAttributeList *list) {
  deleteReserved(list, RELATIONSHIP);
}
void kpgAttributeListDeleteAnnotationZoom(kpgAttributeList *list) { deleteReserved(list, ZOOM); }

// Works for records whose first word is the link to the next one. The head argument is the address
// of the head pointer, passed untyped, so the compiler cannot catch a caller who passes the head
// itself.
void kpgListPush(void *head, void *node) {
  if (head == nullptr || node == nullptr) return;
  void **first = static_cast<void **>(head);
  *static_cast<void **>(node) = *first;
  *first = node;
}

// ---------------------------------------------------------------------------
// Typed properties
// ---------------------------------------------------------------------------

void kpgPropertyValueFree(kpgPropertyValue *value) { kpgPoolFree(value, VALUE_WORDS); }

// An entry made here has a null value and is not linked into the list, so the caller has to push
// it. Without create, a name that was not interned before yields null at once.
kpgProperty *kpgPropertyListFind(kpgProperty *list, const char *name, int create) {
  const char *interned = kpgStringIntern(name, create);
  if (interned == nullptr) return nullptr;
  kpgProperty *p = findProperty(list, interned);
  if (p == nullptr && create) p = newProperty(interned, nullptr);
  return p;
}

void kpgPropertySetValue(kpgProperty *entry, kpgPropertyValue *value) {
  if (entry == nullptr) return;
  // Setting the value the entry already has must not free it, or the entry would be left with a
  // released record. Otherwise the entry takes ownership of the new value.
  if (entry->value != value) kpgPropertyValueFree(entry->value);
  entry->value = value;
}

kpgProperty *kpgPropertyListSet(kpgProperty **head, const char *name, kpgPropertyValue *value) {
  if (head == nullptr || name == nullptr) return nullptr;
  const char *interned = kpgStringIntern(name, 1);
  if (kpgProperty *p = findProperty(*head, interned)) {
    // An existing entry keeps its place and changes its value, so a name appears once. A new name
    // goes to the head of the list.
    kpgPropertySetValue(p, value);
    return p;
  }
  kpgProperty *p = newProperty(interned, value);
  kpgListPush(head, p);
  return p;
}

void kpgPropertyListFree(kpgProperty *list) {
  while (list != nullptr) {
    // The link has to be read before the node goes back to the pool.
    kpgProperty *next = list->next;
    kpgPropertyValueFree(list->value);
    kpgPoolFree(list, PROPERTY_WORDS);
    list = next;
  }
}

kpgProperty *kpgPropertyListCopy(kpgProperty **head, const kpgProperty *source) {
  if (head == nullptr) return nullptr;
  kpgPropertyListFree(*head);
  *head = nullptr;
  kpgProperty *last = nullptr;
  // Pushing at the head reverses the order: A, B, C is copied as C, B, A. The last node made is
  // therefore the new head and is the one returned, or null for an empty source.
  for (const kpgProperty *s = source; s != nullptr; s = s->next) {
    last = newProperty(kpgStringIntern(s->name, 1), kpgPropertyValueCopy(s->value));
    kpgListPush(head, last);
  }
  return last;
}

kpgPropertyValue *kpgPropertyValueCopy(const kpgPropertyValue *value) {
  // A type number above the last known one gives a null copy, since its content could not be
  // interpreted.
  if (value == nullptr || value->type > KPG_PROPERTY_UCHAR) return nullptr;
  kpgPropertyValue *copy = newValue(value->type);
  // Copies the whole union, which covers the numeric types without a case for each. Strings then
  // have their pointer replaced by the interned one.
  copy->value = value->value;
  if (value->type == KPG_PROPERTY_STRING) copy->value.s = kpgStringIntern(value->value.s, 1);
  return copy;
}

kpgPropertyValue *kpgPropertyValueCreateString(const char *text, int interned) {
  kpgPropertyValue *v = newValue(KPG_PROPERTY_STRING);
  // With the flag set the pointer is stored as it is, so the caller vouches that it came from the
  // intern table. Otherwise the text is interned here, and the caller's buffer may go away.
  v->value.s = interned ? text : kpgStringIntern(text, 1);
  return v;
}

kpgPropertyValue *kpgPropertyValueCreateFloat(float value) {
  kpgPropertyValue *v = newValue(KPG_PROPERTY_FLOAT);
  v->value.f = value;
  return v;
}

kpgPropertyValue *kpgPropertyValueCreateDouble(double value) {
  kpgPropertyValue *v = newValue(KPG_PROPERTY_DOUBLE);
  v->value.d = value;
  return v;
}

kpgPropertyValue *kpgPropertyValueCreateChar(char value) {
  kpgPropertyValue *v = newValue(KPG_PROPERTY_CHAR);
  v->value.c = value;
  return v;
}

kpgPropertyValue *kpgPropertyValueCreateShort(short value) {
  kpgPropertyValue *v = newValue(KPG_PROPERTY_SHORT);
  v->value.h = value;
  return v;
}

kpgPropertyValue *kpgPropertyValueCreateInt(int value) {
  kpgPropertyValue *v = newValue(KPG_PROPERTY_INT);
  v->value.i = value;
  return v;
}

kpgPropertyValue *kpgPropertyValueCreateUChar(unsigned char value) {
  kpgPropertyValue *v = newValue(KPG_PROPERTY_UCHAR);
  v->value.uc = value;
  return v;
}
