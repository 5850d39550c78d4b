// Attribute operations on entity slots, the fixed keys and entity colours.
// All take the slot array and the entity index first. "Row" is the index of a
// record in the slot's attribute list. Unless said otherwise they return 0 on
// success and -1 on failure; a slot without a list fails every lookup. A
// negative index or a null slot array is entity error 5 and -1.
#pragma once

#include "gco_block.h"

constexpr int GCO_KEY_TAG = 1001;
constexpr int GCO_KEY_COLOUR = 1002;
constexpr int GCO_KEY_SHEET_FORMAT = 22000;
constexpr int GCO_KEY_SHEET_ORIENTATION = 22001;
constexpr int GCO_KEY_SHEET_NUMBER = 22003;
constexpr int GCO_KEY_SHEET_UNIT = 22004;
constexpr int GCO_KEY_SHEET_COUNT = 22005;
constexpr int GCO_KEY_SHEET_WIDTH = 22006;
constexpr int GCO_KEY_SHEET_HEIGHT = 22007;
constexpr int GCO_KEY_SHEET_ROOT = 22008;
constexpr int GCO_KEY_EXPAND_NODE = 30001;
constexpr int GCO_KEY_CAD_CODE = 30313;
constexpr int GCO_KEY_CAD_SOURCE = 30317;
constexpr int GCO_KEY_NUM_ALLOC = 50704;

// ---- lookups ------------------------------------------------------------------
int find_attribute(gco_data *slots, int index, int key, int *row);
// Next row of the key after *row (a negative row starts at row 0); *row is
// unchanged on -1. Walk all rows of a key by starting with -1.
int find_next_attribute(gco_data *slots, int index, int key, int *row);
// First value of the first 'i' attribute of the key, or -1.
int get_int_attribute(gco_data *slots, int index, int key);
int get_double_attribute(gco_data *slots, int index, int key, double *value);
// The drawing-sheet keys only (22000, 22001, 22003, 22004, 22005, 22008).
int get_sheet_int_attribute(gco_data *slots, int index, int key);
// The drawing-sheet keys 22006 and 22007 only.
int get_sheet_double_attribute(gco_data *slots, int index, int key, double *value);
// Copies up to *n values of an 'i' row; when *n covers the row, *n becomes
// its count and the result 0, else the first *n are copied and the result -1.
int get_int_attribute_values(gco_data *slots, int index, int row, int *n, int *values);
// The same for a 't' row; the strings delivered are new copies owned by the caller.
int get_text_attribute_values(gco_data *slots, int index, int row, int *n, char **values);
// A new copy (caller-owned, free()) of the name (key 1001, type 't'), or null.
char *get_name_attribute_copy(gco_data *slots, int index);
// Copies the name into buffer of size bytes, cut to fit and NUL-terminated;
// -1 when there is none or no room at all.
int copy_name_attribute(gco_data *slots, int index, char *buffer, size_t size);
// NUM_ALLOC value, 0 when there is none.
int get_num_alloc_attribute(gco_data *slots, int index, int *value);
// CAD-system code of the first design entity among slots 0..count-1 (its last
// key-30313 'i' attribute).
int get_design_source_code(gco_data *slots, int count, int *code);
int get_block_source_code(const gco_block *block, int *code);
// The facet kind of a faceted solid: 2 when the entity has a "TEXTURE_UV" text
// (key 46239), else 1 when its "CGR_FLAG" (key 46238) holds "CGR", else 0.
int get_facet_attr_kind(const gco_data *slot);

// ---- adding ---------------------------------------------------------------------
int add_text_attribute(gco_data *slots, int index, int key, const char *name, const char *text);
int add_int_attribute(gco_data *slots, int index, int key, const char *name, int value);
int add_text_attribute_k_u(gco_data *slots, int index, int key, const char *name, const char *text,
                           char known);
int add_int_attribute_k_u(gco_data *slots, int index, int key, const char *name, int value,
                          char known);
int add_double_attribute_k_u(gco_data *slots, int index, int key, const char *name, double value,
                             char known);
int add_int_arr_attribute_k_u(gco_data *slots, int index, int key, const char *name, int n,
                              const int *values, char known);
int add_double_arr_attribute_k_u(gco_data *slots, int index, int key, const char *name, int n,
                                 const double *values, char known);
// -2 (nothing changed) when the slot already has a name.
int add_tag_name_attribute(gco_data *slots, int index, const char *text);
int add_expand_node_attribute(gco_data *slots, int index);
int set_num_alloc_attribute(gco_data *slots, int index, int value);
// Merges copies of the list's records into the slot ('=' without a list, 'c'
// with one); the list stays the caller's.
int merge_entity_attributes(gco_data *slots, int index, attribute_list *list);

// ---- changing and removing ---------------------------------------------------------
int resize_attribute_values(gco_data *slots, int index, int row, int n, char value_type);
int set_text_attribute_values(gco_data *slots, int index, int row, int n,
                              const char *const *strings);
int set_double_attribute_values(gco_data *slots, int index, int row, int n, const double *values);
int delete_attribute(gco_data *slots, int index, int row);
int delete_attributes_by_key(gco_data *slots, int index, int key);

// ---- colours ------------------------------------------------------------------------
constexpr int GCO_COLOUR_PALETTE0 = 0;
constexpr int GCO_COLOUR_PALETTE1 = 1;
constexpr int GCO_COLOUR_RGB = 100;

// -2 (nothing changed) when the slot already has a colour.
int add_colour_attribute(gco_data *slots, int index, int system, int value);
int get_colour_attribute(gco_data *slots, int index, int *system, int *value);
// -1 for no colour (palette index 0, or an unsupported system, which is
// warned about and leaves the components unset); >= 0 otherwise.
int convert_gco_colour(int system, int value, double *red, double *green, double *blue);
void split_rgb_colour(int packed, int rgb[3]);
