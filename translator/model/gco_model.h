// Model-level bodies: the design (type 13), the drawing sheet (14), the
// drawing view (15) and the axis system (espace, 16). Apart from the espace
// and the design's name their values are carried, not interpreted.
//
// Constructors return the new record (an unknown form: entity error 2 and the
// record with its type only; no memory: entity error 6 and null). Copies
// return a deep copy or null (entity error 1); frees report a missing record
// (entity error 1) and set the pointer to null.
#pragma once

struct gco_design {
  int type; // 13
  char *name;
  char kind;
  int creation_date; // seconds since 1970
  int last_modification_date;
  double factor;
};

// A bit mask of n bits is held as (n + 15) / 16 16-bit words, two bytes
// each, first byte first; a count of 0 or less means no mask.
struct gco_drawing {
  int type; // 14
  char *name;
  int number;
  double units;
  double extents[4];
  double scale;
  int view_count;
  int *view_ids;
  int layer_mask_count;
  unsigned char *layer_mask;
  int entity_mask_count;
  unsigned char *entity_mask;
  int creation_date;
  int last_modification_date;
};

struct gco_view_extension {
  int first_ints[4];
  double first_value;
  int second_ints[4];
  double second_value;
  int third_ints[3];
};

struct gco_view {
  int type; // 15
  char *name;
  int header_ints[2];
  double values[10];
  double orient[3][3];
  int layer_mask_count; // may be negative: its magnitude counts the bits
  unsigned char *layer_mask;
  int entity_mask_count;
  unsigned char *entity_mask;
  int second_int;
  double second_values[3];
  gco_view_extension *extension; // present in every view built from values
  int tail_ints[3];
};

struct gco_espace {
  int type; // 16
  char *name;
  double origin[3];
  double factors[3];
  double axes[3][3]; // rows: x, y and z axis
};

// Bytes of a mask of the given bit count: 2 x ((|bits| + 15) / 16); 0 for 0.
long gco_mask_word_bytes(int bits);

// Forms -1, 0 and 900 (const char *name, int kind, int creation date, int
// modification date, double factor).
gco_design *create_design(int form, ...);
// Forms -1, 0 and 1000 (const char *name, int number, double units, four
// doubles extents, double scale, int view_count, const int *view_ids, int
// layer bits, const unsigned char *layer mask, int entity bits, const
// unsigned char *entity mask, int creation date, int modification date).
gco_drawing *create_drawing(int form, ...);
// Forms -1, 0, 1600 (const char *name, two ints, ten doubles, const double
// *orient (nine), int layer bits, const unsigned char *layer mask, int entity
// bits, const unsigned char *entity mask), 1601 (then int second_int and
// three doubles) and 1602 (then the thirteen extension values in field order
// and three tail ints).
gco_view *create_view(int form, ...);
// Forms -1, 0 and 1800 (const char *name, three doubles origin, three doubles
// factors, const double *axes (nine)).
gco_espace *create_espace(int form, ...);

gco_design *copy_design(gco_design **design);
gco_drawing *copy_drawing(gco_drawing **drawing);
gco_view *copy_view(gco_view **view);
gco_espace *copy_espace(gco_espace **espace);

void free_design(gco_design **design);
void free_drawing(gco_drawing **drawing);
void free_view(gco_view **view);
void free_espace(gco_espace **espace);
