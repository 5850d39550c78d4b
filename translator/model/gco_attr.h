// Relations and attribute lists of entity slots.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char ATTR_KNOWN = 'k';
constexpr char ATTR_UNKNOWN = 'u';

// Longest attribute name kept; longer names are cut.
constexpr int GCO_ATTR_NAME_MAX = 79;
// Counts of relations, attributes and values are signed 16-bit numbers.
constexpr int GCO_LIST_MAX = 32767;

// Keys with a fixed value layout whatever their type letter.
constexpr int GCO_KEY_VIEW_MASK = 1;    // slot 0 bit count (int), slot 1 owned mask bytes
constexpr int GCO_KEY_FIXED_RECORD = 2; // int, int, double, int, double, int, int, int

struct relation {
  char kind;
  int first;
  int second;
};

struct relation_list {
  int16_t count;
  relation *items; // null when empty
};

// One 8-byte value slot; the attribute's value type says which member holds.
union attribute_value {
  char c;
  double d;
  float f;
  int i;
  short s;
  char *t;             // owned string, null allowed
  unsigned char *mask; // key 1, slot 1: owned mask bytes
};
static_assert(sizeof(attribute_value) == 8, "value slots are 8 bytes");

struct attribute {
  char known; // ATTR_KNOWN or ATTR_UNKNOWN
  int key;
  char name[GCO_ATTR_NAME_MAX + 1];
  char value_type; // 'c', 'd', 'f', 'i', 's' or 't'
  int16_t value_count;
  attribute_value *values; // value_count slots, null when none
};

struct attribute_list {
  int16_t count;
  attribute *items; // null when empty
};

// create_relations forms:
//   0, -1  empty list
//   1700   (int n, then n times: int first, int kind, int second)
//   1701   (int n, const relation *items)
//   1703   (int n, int first, int kind, const int *seconds)
relation_list *create_relations(int form, ...);
relation_list *copy_relations(relation_list **list);
void free_relations(relation_list **list);

// create_attributes forms:
//   0, -1  empty list
//   1900   (int n, then per attribute: int key, int known, const char *name,
//           int value type, int value count, then the values as variadic
//           arguments of the type: int for 'c', 'i', 's'; double for 'd',
//           'f'; const char * for 't'). Key 1 (count 2) takes int bits and
//           const unsigned char *mask; key 2 (count 8) its eight fixed values
//           int, int, double, int, double, int, int, int.
//   1901   (int n, const attribute *records): deep copy
//   1902   (int n, then per attribute: int key, int known, const char *name,
//           int value type, int value count, const void *values) with the
//           values in the type's width (char, double, float, int, short,
//           const char *); keys 1 and 2 give their value slots as
//           const attribute_value * (the key-1 mask is copied).
attribute_list *create_attributes(int form, ...);
attribute_list *copy_attributes(attribute_list **list);
// Changes the list in place and returns the list it leaves behind. Modes and
// their one argument: '=' (attribute_list **) replace by a copy; 'c'
// (attribute_list **) append copies of its records; 'e' (const attribute *)
// append a copy of the record; 'g' (int key) remove every record of the key.
attribute_list *modify_attributes(attribute_list **list, int mode, ...);
void free_attributes(attribute_list **list);
void free_attribute(attribute *record);

// ---- checked building blocks for the entity file reader -------------------
// Every count and size below may come straight from a file: each is checked
// here, and a bad one is entity error 2 naming the operation and gives -1
// (or null) without writing anything out of bounds.

// A list of n zeroed records (0 <= n <= 32767); null on a bad n or no memory.
attribute_list *gco_attribute_list_alloc(int n, const char *operation);
// A relation list of n zeroed relations; null on a bad n or no memory.
relation_list *gco_relation_list_alloc(int n, const char *operation);
// True when the record's value slots own strings: type 't' outside keys 1
// and 2, whose slots keep their fixed layouts whatever the letter.
bool gco_attribute_holds_strings(const attribute *record);
// Copies a name into the record, cut to 79 characters (null gives "").
void gco_attribute_set_name(attribute *record, const char *name);
// Gives the record n zeroed value slots (0 <= n <= 32767), freeing old ones.
int gco_attribute_alloc_values(attribute *record, int n, const char *operation);
// Number of mask bytes of a key-1 attribute of the given bit count, (b+8)/8;
// -1 for a negative bit count.
long gco_mask_byte_count(int bits);
// On a key-1 record of two value slots: stores the bit count and a zeroed
// mask of (bits + 8) / 8 bytes, copied from bytes when given. -1 on a record
// that is not key 1 with two slots, a negative bit count, or no memory.
int gco_attribute_set_mask(attribute *record, int bits, const unsigned char *bytes,
                           const char *operation);
