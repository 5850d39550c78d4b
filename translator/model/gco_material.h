// Presentation bodies: the 3-D view (type 46), a named camera, and the
// material (48) with its analysis and rendering parameters.
//
// Constructors return the new record (an unknown form: entity error 2 and the
// record with its type only; no memory: entity error 6 and null). Copies
// return a deep copy or null (entity error 1); frees leave a missing record
// alone and set the pointer to null.
#pragma once

#include "gco_attr.h"

struct gco_view_3d {
  int type; // 46
  char *name;
  double origin[3];
  double x_axis[3];
  double y_axis[3];
  int mode;
  double mode_value;
  int pair_flag;
  double pair_values[2];
  int single_flag;
  double single_value;
  double window[4];
};

struct gco_material_parameter {
  char unknown;
  int type;
  char *ctype;
  char format; // 'c', 'd', 'f', 'i', 's' or 't'
  short numitems;
  attribute_value *item; // numitems value slots
};

struct gco_material {
  int entity_type; // 48
  char *name;
  char *family;
  short type;
  int num_analysis_parameters;
  gco_material_parameter **analysis;
  int num_render_parameters;
  gco_material_parameter **render;
};

// Forms -1 and 0 (the defaults), 3401 (name, origin, x axis, y axis), 3402
// (then int mode, [double mode_value when mode is 0], int pair_flag, [two
// doubles when it is 1], int single_flag, [double when it is 1], four
// doubles window) and 3403 (then every field, all given).
gco_view_3d *create_view_3d(int form, const char *name, const double *origin, const double *x_axis,
                            const double *y_axis, ...);
gco_view_3d *copy_view_3d(gco_view_3d **view);
void free_view_3d(gco_view_3d **view);

// Forms -1 and 0, 3501 (deep copies of the parameters) and 3502 (the material
// takes the parameter records over).
gco_material *create_material(int form, const char *name, const char *family, int type,
                              int nanalysis, gco_material_parameter *const *analysis, int nrender,
                              gco_material_parameter *const *render);
// Forms -1 and 0, 3601 (int unknown, int type, const char *ctype, int format,
// int numitems, const void *packed values) and 3602 (const
// gco_material_parameter *: a deep copy).
gco_material_parameter *create_material_parameter(int form, ...);
gco_material *copy_material(gco_material **material);
void free_material(gco_material **material);
void free_material_parameter(gco_material_parameter **parameter);
// Prints the record through the information printer; returns 0.
int dump_material(const gco_material *material);
