// Entity errors, record checks and the int list of the entity model.
#pragma once

// Entity error codes (print_gco_error).
enum {
  GCO_ERR_NONE = 0,
  GCO_ERR_BAD_OBJECT = 1, // missing record or list handed to copy/change/free
  GCO_ERR_BAD_CREATE = 2, // unknown create form or bad create argument
  GCO_ERR_BAD_MODIFY = 3, // unknown change mode or bad change argument
  GCO_ERR_BAD_COPY = 4,
  GCO_ERR_BAD_POINTER = 5, // bad slot array or slot id
  GCO_ERR_NO_MEMORY = 6,
  GCO_ERR_NULL_POINTER = 7, // missing argument record
};

// Object codes of the record checks besides the entity type codes of bodies.
enum {
  GCO_OBJ_HEADER = 17,
  GCO_OBJ_RELATIONS = 18,
  GCO_OBJ_ATTRIBUTES = 19,
  GCO_OBJ_GENERATOR = 20,
};

// Prints "\n%GCO_ERR% <code> in Function [<name>]\n [<text>]\n" on standard
// output; returns what the print returns.
int print_gco_error(int code, const char *operation);
// The text of an entity error code ("UNKNOWN ERROR" outside the table).
const char *gco_error_text(int code);

// True for the object codes the pointer check accepts: 1-10, 12-21, 46, 48.
bool gco_object_code_valid(int object_code);
// Emptiness test on the record itself: 0 empty, -1 with content.
int gco_record_is_empty(int object_code, const void *record);

// 0 when the object code is accepted and both the pointer and the record it
// points to exist; -1 otherwise.
template <class T>
int check_gco_pointer(int object_code, T *const *record) {
  return gco_object_code_valid(object_code) && record && *record ? 0 : -1;
}

// 0 when the record is empty (copies then build the empty form), -1 when it
// has content. An unknown object code is entity error 1 and counts as empty.
template <class T>
int check_null_structure(int object_code, T *const *record) {
  return gco_record_is_empty(object_code, record ? static_cast<const void *>(*record) : nullptr);
}

// ---- int list ---------------------------------------------------------------
struct gco_int_node {
  int value;
  gco_int_node *next;
};

struct gco_int_list {
  int count;
  gco_int_node *head;
  gco_int_node *tail;
};

// 1 with a new empty list in *out, 0 when memory runs out.
int int_list_create(gco_int_list **out);
int int_list_append(gco_int_list *list, int value);
int int_list_prepend(gco_int_list *list, int value);
int int_list_get(const gco_int_list *list, int n);
int int_list_set(gco_int_list *list, int n, int value);
int int_list_count(const gco_int_list *list);
int int_list_count_value(const gco_int_list *list, int value);
int int_list_pop_front(gco_int_list *list);
int int_list_pop_back(gco_int_list *list);
void int_list_free_chain(gco_int_list *list);
void int_list_clear(gco_int_list **list);
void int_list_node_init(gco_int_node *node);
void int_list_free_node(gco_int_node *node);
