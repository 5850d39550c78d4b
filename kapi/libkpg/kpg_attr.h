// Attribute lists and typed properties of kit objects.
//
// Attribute names are kpgAttributeName keys and values are interned strings
// (kpg_mem.h), so lookups are pointer compares and no list frees a string.
// Attribute records move when they grow: never keep an attribute pointer across
// an addition to its list.
#pragma once

#include "kpg_mem.h"

#include <cstdint>

// Set on an attribute that received a value through the flagged add.
constexpr uint32_t KPG_ATTRIBUTE_FLAGGED = 0x20;

struct kpgAttribute {
  kpgAttributeName *key;
  uint32_t flags;
  int32_t type;         // -1 when made
  int32_t count;        // number of values
  const char *values[]; // interned strings, room in steps of 16
};

struct kpgAttributeList {
  kpgAttribute **attributes; // in the order added
  int count;
};

kpgAttributeList *kpgAttributeListCreate(void);
void kpgAttributeListFree(kpgAttributeList *list);
void kpgAttributeListClear(kpgAttributeList *list);

kpgAttribute *kpgAttributeListGetAttribute(kpgAttributeList *list, kpgAttributeName *key,
                                           int create);
kpgAttribute *kpgAttributeListFind(const kpgAttributeList *list, const char *name);

kpgAttribute *kpgAttributeListAddValue(kpgAttributeList *list, kpgAttributeName *key,
                                       const char *value);
kpgAttribute *kpgAttributeListAddFlaggedValue(kpgAttributeList *list, kpgAttributeName *key,
                                              const char *value);
kpgAttribute *kpgAttributeAddValue(kpgAttributeList *list, kpgAttribute *attribute,
                                   const char *value);
kpgAttribute *kpgAttributeListSetValue(kpgAttributeList *list, kpgAttributeName *key,
                                       const char *value);
kpgAttribute *kpgAttributeListSetValues(kpgAttributeList *list, kpgAttributeName *key, int count,
                                        const char *const *values);
void kpgAttributeSetSingleValue(kpgAttribute *attribute, const char *value);

void kpgAttributeListRemove(kpgAttributeList *list, kpgAttributeName *key);
void kpgAttributeListRemoveValue(kpgAttributeList *list, kpgAttributeName *key, const char *text);

void kpgAttributeListCopy(kpgAttributeList *list, const kpgAttributeList *source);
void kpgAttributeListMerge(kpgAttributeList *list, const kpgAttributeList *source);
void kpgAttributeListAddMissing(kpgAttributeList *list, const kpgAttributeList *source);
int kpgAttributeListCompare(const kpgAttributeList *a, const kpgAttributeList *b); // 0 same
int kpgAttributeListIsFlagged(const kpgAttributeList *list, kpgAttributeName *key);

// Reserved names of the viewer formats. Getters return the first value or null;
// setters intern their text, leave exactly that value and return it.
const char *kpgAttributeListGetId(const kpgAttributeList *list);
const char *kpgAttributeListGetSId(const kpgAttributeList *list);
const char *kpgAttributeListGetFId(const kpgAttributeList *list);
const char *kpgAttributeListGetAEId(const kpgAttributeList *list);
const char *kpgAttributeListGetName(const kpgAttributeList *list);
const char *kpgAttributeListGetMappingVersion(const kpgAttributeList *list);
const char *kpgAttributeListGetAnnotationHeight(const kpgAttributeList *list);
const char *kpgAttributeListGetAnnotationParent(const kpgAttributeList *list);
const char *kpgAttributeListGetAnnotationRelationship(const kpgAttributeList *list);
kpgAttribute *kpgAttributeListGetAnnotationChildren(const kpgAttributeList *list);
int kpgAttributeListHasAnnotationRelationship(const kpgAttributeList *list);
int kpgAttributeListHasAnnotationZoom(const kpgAttributeList *list);

const char *kpgAttributeListSetId(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetSId(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetPId(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetFId(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetAEId(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetName(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetMappingVersion(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetAnnotationHeight(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetAnnotationRelationship(kpgAttributeList *list, const char *text);
const char *kpgAttributeListSetAnnotationZoom(kpgAttributeList *list);
const char *kpgAttributeListAddRId(kpgAttributeList *list, const char *text);
const char *kpgAttributeListAddUrl(kpgAttributeList *list, const char *text);

// Annotation relationships between markups.
const char *kpgAttributeListAddAnnotationChild(kpgAttributeList *list, const char *child);
void kpgAttributeListRemoveAnnotationChild(kpgAttributeList *list, const char *child);
const char *kpgAttributeListSetAnnotationParent(kpgAttributeList *list, const char *parent);
void kpgAttributeListDeleteAnnotationChild(kpgAttributeList *list);
void kpgAttributeListDeleteAnnotationParent(kpgAttributeList *list);
void kpgAttributeListDeleteAnnotationRelationship(kpgAttributeList *list);
void kpgAttributeListDeleteAnnotationZoom(kpgAttributeList *list);

// Pushes a node on the front of a singly linked list whose first field is the
// next pointer; head is the address of the list's head pointer.
void kpgListPush(void *head, void *node);

// ---------------------------------------------------------------------------
// Typed properties
// ---------------------------------------------------------------------------

enum {
  KPG_PROPERTY_STRING = 0,
  KPG_PROPERTY_FLOAT = 1,
  KPG_PROPERTY_DOUBLE = 2,
  KPG_PROPERTY_CHAR = 3,
  KPG_PROPERTY_SHORT = 4,
  KPG_PROPERTY_INT = 5,
  KPG_PROPERTY_UCHAR = 6,
};

struct kpgPropertyValue {
  unsigned char type; // KPG_PROPERTY_*
  union {
    const char *s; // interned
    float f;
    double d;
    char c;
    short h;
    int i;
    unsigned char uc;
  } value;
};

struct kpgProperty {
  kpgProperty *next;
  const char *name;        // interned, unique within a list
  kpgPropertyValue *value; // owned
};

kpgProperty *kpgPropertyListSet(kpgProperty **head, const char *name, kpgPropertyValue *value);
kpgProperty *kpgPropertyListFind(kpgProperty *list, const char *name, int create);
void kpgPropertySetValue(kpgProperty *entry, kpgPropertyValue *value);
kpgProperty *kpgPropertyListCopy(kpgProperty **head, const kpgProperty *source);
void kpgPropertyListFree(kpgProperty *list);
void kpgPropertyValueFree(kpgPropertyValue *value);

kpgPropertyValue *kpgPropertyValueCopy(const kpgPropertyValue *value);
// With `interned` set the text is already interned and stored as it is.
kpgPropertyValue *kpgPropertyValueCreateString(const char *text, int interned);
kpgPropertyValue *kpgPropertyValueCreateFloat(float value);
kpgPropertyValue *kpgPropertyValueCreateDouble(double value);
kpgPropertyValue *kpgPropertyValueCreateChar(char value);
kpgPropertyValue *kpgPropertyValueCreateShort(short value);
kpgPropertyValue *kpgPropertyValueCreateInt(int value);
kpgPropertyValue *kpgPropertyValueCreateUChar(unsigned char value);
