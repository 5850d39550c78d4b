// Parametric bodies: cst (type 39), constraint (40), sketch (41) and
// expression (42). Carried through reading, copying and writing; the block
// copy renumbers the entity ids they hold.
//
// Constructors return the new record (an unknown form: entity error 2 and the
// defaults; a missing array a form needs: entity error 7 and null; no memory:
// entity error 6 and null). Copies return a deep copy or null; frees leave a
// missing record alone and set the pointer to null.
#pragma once

struct gco_cst_item {
  short code; // layout code (gco_cst_extra_points, gco_cst_has_value)
  short item_kind;
  double point[3];
  double *extra_points; // 0, 1 or 2 points of three doubles, or null
  double *value;        // one double, or null
};

struct gco_cst {
  int type; // 39
  short count;
  short tag;
  gco_cst_item *items;
};

struct gco_constraint_geometry {
  int entity_id;
  int first_code;
  int second_code;
  int has_point; // 1: point holds a position
  double point[3];
  double value;
};

struct gco_constraint {
  int type; // 40
  int kind;
  int count;
  gco_constraint_geometry **geometry;
};

struct gco_sketch {
  int type; // 41
  double origin[3], x_axis[3], y_axis[3];
  int first_count;
  int *first_ids;
  int second_count;
  int *second_ids;
  int pair_count;
  int *pair_ids;
  int *partner_ids;
  int constraint_count;
  int *constraint_ids;
};

struct gco_expression {
  int type; // 42
  int kind;
  char *text;
  double values[3];
};

// Extra points (0, 1 or 2) and whether a value follows, by a cst item's code.
int gco_cst_extra_points(int code);
bool gco_cst_has_value(int code);

// Form 3500 copies the count geometry records given at the same indices.
gco_constraint *create_gco_constraint(int form, int kind, int count,
                                      gco_constraint_geometry *const *geometry);
gco_constraint_geometry *create_constraint_geometry(int form, int entity_id, int first_code,
                                                    int second_code, int has_point,
                                                    const double *point, double value);
// Forms -1, 0 and 3400 (const double *plane (nine: origin, x axis, y axis),
// int n1, const int *ids1, int n2, const int *ids2, int np, const int *pairs,
// const int *partners, int nc, const int *constraints).
gco_sketch *create_sketch(int form, ...);
gco_expression *create_expression(int form, int kind, const char *text, const double *values);

gco_cst *copy_cst(gco_cst **cst);
gco_constraint *copy_constraint(gco_constraint **constraint);
gco_sketch *copy_sketch(gco_sketch **sketch);
gco_expression *copy_expression(gco_expression **expression);

void free_cst(gco_cst **cst);
void free_constraint(gco_constraint **constraint);
void free_constraint_geometry(gco_constraint_geometry **geometry);
void free_sketch(gco_sketch **sketch);
void free_expression(gco_expression **expression);
