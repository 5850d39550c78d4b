// Primitive solid records: what a psol body (type 29) holds for its sub-type,
// with the sub-records they share (feature info, contour definitions, fillet
// edges).
//
// Every record owns its arrays, strings and sub-records. A value that comes
// with its expression (the text the CAD system gave for it) is a pair of
// fields `name` and `name_expr`; the model never evaluates an expression.
//
// Constructors take a form and, for form 2600, a record whose fields they
// copy deeply (nested sub-records are rebuilt by their own constructors):
// forms 0 and -1 give the empty record (with the defaults listed below),
// another form entity error 2 and the empty record, a missing expression,
// sub-record or array of a positive count entity error 7 and null, memory
// exhaustion entity error 6 and null. A count below 1 is kept as it is and
// holds no array. The sweeps' directions are made unit; a direction that has
// none is entity error 2 and null. Copies return a new record, or null after
// entity error 1 (no source, or its fields could not be copied); frees accept
// null and clear the pointer.
#pragma once

#include "gco_surface.h"

// ---- sub-records ------------------------------------------------------------

struct gco_feature_info {
  int code;
  int list1_count;
  int *list1;
  int list2_count; // of list2a and list2b; also the values of a thickness record
  int *list2a;
  int *list2b;
  double origin[3];
  double axis1[3];
  double axis2[3];
  int list3_count;
  int *list3;
  int list4_count;
  int *list4;
};

struct gco_cont_dom { // a run of profile curves
  int curve_count;
  int *curves; // entity ids
  double *curve_values;
  char **curve_texts;
};

struct gco_cont_sol { // the profile of one solid of a sweep
  int dom_count;
  gco_cont_dom **doms;
  int code;
};

struct gco_cont_def { // the profile of a sweep
  int sol_count;
  gco_cont_sol **sols;
  double origin[3];
  double axis1[3];
  double axis2[3];
};

struct gco_fillet_point {
  double param1;
  char *param1_expr;
  double value2;
  int code;
  double value3;
};

struct gco_fillet_edge {
  int code1, code2, code3;
  double param1;
  char *param1_expr;
  double param2;
  char *param2_expr;
  int point_count;
  gco_fillet_point **points;
};

// ---- primitive records ------------------------------------------------------

// Sub-types 1, 3, 4 and 5. Empty: point2 (0, 0, 1), params 1.
struct gco_prot {
  gco_feature_info *info;
  double point1[3];
  double point2[3];
  double param1;
  char *param1_expr;
  double param2;
  char *param2_expr;
  double param3;
  char *param3_expr;
};

// Sub-type 2: a corner, three edge directions and lengths. Empty: the model
// axes and unit lengths.
struct gco_ppipd {
  gco_feature_info *info;
  double origin[3];
  double axis_x[3];
  double axis_y[3];
  double axis_z[3];
  double lengths[3];
  char *length_exprs[3];
  double value;
  char *value_expr;
};

// Sub-type 6: a profile turned about an axis from angle1 to angle2 (radians).
struct gco_prswp {
  gco_feature_info *info;
  gco_cont_def *contour;
  double axis_origin[3];
  double axis_dir[3]; // unit
  double angle1;
  char *angle1_expr;
  double angle2;
  char *angle2_expr;
  double length1;
  char *length1_expr;
  double length2;
  char *length2_expr;
};

// Sub-type 7: a tube of the radius along centre-line curves, hollow when the
// inner radius is positive and below the radius.
struct gco_ppipe {
  gco_feature_info *info;
  int curve_count;
  int *curves; // entity ids of the centre-line curves
  double radius;
  char *radius_expr;
  double inner_radius;
  char *inner_radius_expr;
  double tolerance; // chordal sampling tolerance of a general centre line
};

// Sub-type 8: a profile swept along a direction, from length1 to length2
// when limit_mode is 1, else between the two limit planes. Empty: limit_mode 1.
struct gco_plswp {
  gco_feature_info *info;
  gco_cont_def *contour;
  double direction[3]; // unit
  int limit_mode;
  double length1;
  char *length1_expr;
  double length2;
  char *length2_expr;
  double limit_plane1[9]; // origin, axis1, axis2
  double limit_plane2[9];
  double length3;
  char *length3_expr;
  double length4;
  char *length4_expr;
  double param5;
  char *param5_expr;
  int code;
};

// Sub-type 9.
struct gco_prmd {
  gco_feature_info *info;
  int curve_count;
  int *curves;
  double origin[3];
  double axis1[3];
  double axis2[3];
  double point[3];
};

// Sub-types 11 and 22 (one layout, two names).
struct gco_pclos {
  gco_feature_info *info;
  int code;
};
struct gco_puser {
  gco_feature_info *info;
  int code;
};

// Sub-type 12.
struct gco_pofst {
  gco_feature_info *info;
  int code;
  double offset1;
  char *offset1_expr;
  double offset2;
  char *offset2_expr;
};

// Sub-type 13. Empty: direction (0, 0, 1), axis1 (1, 0, 0), axis2 (0, 1, 0).
struct gco_pproj {
  gco_feature_info *info;
  int code;
  double direction[3];
  double origin[3];
  double axis1[3];
  double axis2[3];
};

#define GCO_PAIR(n) \
  double param##n;  \
  char *param##n##_expr

// Sub-types 16 (hole) and 17 (slot).
struct gco_phole {
  gco_feature_info *info;
  int code1;
  GCO_PAIR(1);
  GCO_PAIR(2);
  GCO_PAIR(3);
  int code2;
  GCO_PAIR(4);
  GCO_PAIR(5);
  GCO_PAIR(6);
  GCO_PAIR(7);
};
struct gco_pslot : gco_phole {};

// Sub-types 18 (groove) and 25 (chamfer).
struct gco_pgrve {
  gco_feature_info *info;
  int code;
  GCO_PAIR(1);
  GCO_PAIR(2);
  GCO_PAIR(3);
};
struct gco_pchmf : gco_pgrve {};

// Sub-type 19.
struct gco_ppock {
  gco_feature_info *info;
  int code;
  GCO_PAIR(1);
  GCO_PAIR(2);
  GCO_PAIR(3);
  GCO_PAIR(4);
  GCO_PAIR(5);
  GCO_PAIR(6);
  GCO_PAIR(7);
};

// Sub-type 20.
struct gco_pboss {
  gco_feature_info *info;
  GCO_PAIR(1);
  GCO_PAIR(2);
  GCO_PAIR(3);
};

// Sub-type 21.
struct gco_ppad {
  gco_feature_info *info;
  int code;
  GCO_PAIR(1);
  GCO_PAIR(2);
  GCO_PAIR(3);
  GCO_PAIR(4);
  GCO_PAIR(5);
};

// Sub-types 23 (fillet) and 24 (draft).
struct gco_pfill {
  gco_feature_info *info;
  GCO_PAIR(1);
};
struct gco_pdrft : gco_pfill {};

// Sub-type 31 and the thicknesses of a shell: as many values and expressions
// as the feature info's list2_count.
struct gco_pthck {
  gco_feature_info *info;
  double *values;
  char **exprs;
};

// Sub-type 26.
struct gco_pshll {
  gco_feature_info *info;
  GCO_PAIR(1);
  GCO_PAIR(2);
  int thickness_count;
  gco_pthck **thicknesses;
};

// Sub-type 27.
struct gco_pswgd {
  gco_feature_info *info;
  gco_cont_def *contour;
  GCO_PAIR(1);
  GCO_PAIR(2);
  GCO_PAIR(3);
  int curve_count;
  int *curves;
  int code1;
  int code2;
};

// Sub-type 28.
struct gco_pinst {
  gco_feature_info *info;
  int code;
  int iparam1;
  char *iparam1_expr;
  int iparam2;
  char *iparam2_expr;
  int iparam3;
  char *iparam3_expr;
  GCO_PAIR(1);
  GCO_PAIR(2);
  GCO_PAIR(3);
  GCO_PAIR(4);
};

// Sub-type 29.
struct gco_ptransf {
  gco_feature_info *info;
  int code;
  int iparam1;
  char *iparam1_expr;
  GCO_PAIR(1);
  double matrix[12]; // kept in the order given
};

// Sub-type 30.
struct gco_pvfll {
  gco_feature_info *info;
  int code1, code2, code3, code4, code5;
  double value;
  int edge_count;
  gco_fillet_edge **edges;
};

#undef GCO_PAIR

// ---- constructors, copies and frees -------------------------------------------

#define GCO_SUB_RECORD_OPS(T, create, release) \
  T *create(int form, const T *fields);        \
  void release(T **record)

GCO_SUB_RECORD_OPS(gco_feature_info, create_feature_info, free_feature_info);
GCO_SUB_RECORD_OPS(gco_cont_def, create_cont_def, free_cont_def);
GCO_SUB_RECORD_OPS(gco_cont_sol, create_cont_sol, free_cont_sol);
GCO_SUB_RECORD_OPS(gco_cont_dom, create_cont_dom, free_cont_dom);
GCO_SUB_RECORD_OPS(gco_fillet_edge, create_fillet_edge, free_fillet_edge);
GCO_SUB_RECORD_OPS(gco_fillet_point, create_fillet_point, free_fillet_point);

#undef GCO_SUB_RECORD_OPS

// A copy of an empty record (no feature info; for the sweeps no contour, for
// the pyramid no curves, for the thickness no values) is the empty record.
#define GCO_PRIMITIVE_OPS(T, create, copy, release) \
  T *create(int form, const T *fields);             \
  T *copy(T **record);                              \
  void release(T **record)

GCO_PRIMITIVE_OPS(gco_prot, create_prot, copy_prot, free_prot);
GCO_PRIMITIVE_OPS(gco_ppipd, create_ppipd, copy_ppipd, free_ppipd);
GCO_PRIMITIVE_OPS(gco_prswp, create_prswp, copy_prswp, free_prswp);
// A pipe copies whatever it holds, without centre-line curves too.
GCO_PRIMITIVE_OPS(gco_ppipe, create_ppipe, copy_ppipe, free_ppipe);
GCO_PRIMITIVE_OPS(gco_plswp, create_plswp, copy_plswp, free_plswp);
GCO_PRIMITIVE_OPS(gco_prmd, create_prmd, copy_pprmd, free_prmd);
GCO_PRIMITIVE_OPS(gco_pclos, create_pclos, copy_pclos, free_pclos);
GCO_PRIMITIVE_OPS(gco_pofst, create_pofst, copy_pofst, free_pofst);
GCO_PRIMITIVE_OPS(gco_pproj, create_pproj, copy_pproj, free_pproj);
GCO_PRIMITIVE_OPS(gco_phole, create_phole, copy_phole, free_phole);
GCO_PRIMITIVE_OPS(gco_pslot, create_pslot, copy_pslot, free_pslot);
GCO_PRIMITIVE_OPS(gco_pgrve, create_pgrve, copy_pgrve, free_pgrve);
GCO_PRIMITIVE_OPS(gco_ppock, create_ppock, copy_ppock, free_ppock);
GCO_PRIMITIVE_OPS(gco_pboss, create_pboss, copy_pboss, free_pboss);
GCO_PRIMITIVE_OPS(gco_ppad, create_ppad, copy_ppad, free_ppad);
GCO_PRIMITIVE_OPS(gco_puser, create_puser, copy_puser, free_puser);
GCO_PRIMITIVE_OPS(gco_pfill, create_pfill, copy_pfill, free_pfill);
GCO_PRIMITIVE_OPS(gco_pdrft, create_pdrft, copy_pdrft, free_pdrft);
GCO_PRIMITIVE_OPS(gco_pchmf, create_pchmf, copy_pchmf, free_pchmf);
GCO_PRIMITIVE_OPS(gco_pshll, create_pshll, copy_pshll, free_pshll);
GCO_PRIMITIVE_OPS(gco_pswgd, create_pswgd, copy_pswgd, free_pswgd);
GCO_PRIMITIVE_OPS(gco_pinst, create_pinst, copy_pinst, free_pinst);
GCO_PRIMITIVE_OPS(gco_ptransf, create_ptransf, copy_ptransf, free_ptransf);
GCO_PRIMITIVE_OPS(gco_pvfll, create_pvfll, copy_pvfll, free_pvfll);
GCO_PRIMITIVE_OPS(gco_pthck, create_pthck, copy_pthck, free_pthck);

#undef GCO_PRIMITIVE_OPS

// ---- the psol body ----------------------------------------------------------

// ---- entity file layouts ------------------------------------------------------
// Readers read every value first and build the record only when all were
// read; on a failure they print their message (innermost first) and return
// -1. The offset and hole readers read the older layouts when the body form
// is below 8. Writers write the fields in file order and return 0, or the
// first failed write (-1 for a missing record or feature info).
struct gco_file_reader;
struct gco_file_writer;

int get_feature_info(gco_file_reader *reader, gco_feature_info **record);
int put_feature_info(gco_file_writer *writer, const gco_feature_info *record);
int get_cont_def(gco_file_reader *reader, gco_cont_def **record);
int put_cont_def(gco_file_writer *writer, const gco_cont_def *record);
int get_cont_sol(gco_file_reader *reader, gco_cont_sol **record);
int put_cont_sol(gco_file_writer *writer, const gco_cont_sol *record);
int get_cont_dom(gco_file_reader *reader, gco_cont_dom **record);
int put_cont_dom(gco_file_writer *writer, const gco_cont_dom *record);
int get_fillet_edge(gco_file_reader *reader, gco_fillet_edge **record);
int put_fillet_edge(gco_file_writer *writer, const gco_fillet_edge *record);
int get_fillet_point(gco_file_reader *reader, gco_fillet_point **record);
int put_fillet_point(gco_file_writer *writer, const gco_fillet_point *record);
int get_prot(gco_file_reader *reader, gco_prot **record);
int put_prot(gco_file_writer *writer, const gco_prot *record);
int get_ppipd(gco_file_reader *reader, gco_ppipd **record);
int put_ppipd(gco_file_writer *writer, const gco_ppipd *record);
int get_prswp(gco_file_reader *reader, gco_prswp **record);
int put_prswp(gco_file_writer *writer, const gco_prswp *record);
int get_ppipe(gco_file_reader *reader, gco_ppipe **record);
int put_ppipe(gco_file_writer *writer, const gco_ppipe *record);
int get_plswp(gco_file_reader *reader, gco_plswp **record);
int put_plswp(gco_file_writer *writer, const gco_plswp *record);
int get_prmd(gco_file_reader *reader, gco_prmd **record);
int put_prmd(gco_file_writer *writer, const gco_prmd *record);
int get_psol_plane(gco_file_reader *reader, gco_plane **record);
int put_psol_plane(gco_file_writer *writer, const gco_plane *record);
int get_pclos(gco_file_reader *reader, gco_pclos **record);
int put_pclos(gco_file_writer *writer, const gco_pclos *record);
int get_pproj(gco_file_reader *reader, gco_pproj **record);
int put_pproj(gco_file_writer *writer, const gco_pproj *record);
int get_pslot(gco_file_reader *reader, gco_pslot **record);
int put_pslot(gco_file_writer *writer, const gco_pslot *record);
int get_pgrve(gco_file_reader *reader, gco_pgrve **record);
int put_pgrve(gco_file_writer *writer, const gco_pgrve *record);
int get_ppock(gco_file_reader *reader, gco_ppock **record);
int put_ppock(gco_file_writer *writer, const gco_ppock *record);
int get_pboss(gco_file_reader *reader, gco_pboss **record);
int put_pboss(gco_file_writer *writer, const gco_pboss *record);
int get_ppad(gco_file_reader *reader, gco_ppad **record);
int put_ppad(gco_file_writer *writer, const gco_ppad *record);
int get_puser(gco_file_reader *reader, gco_puser **record);
int put_puser(gco_file_writer *writer, const gco_puser *record);
int get_pfill(gco_file_reader *reader, gco_pfill **record);
int put_pfill(gco_file_writer *writer, const gco_pfill *record);
int get_pdrft(gco_file_reader *reader, gco_pdrft **record);
int put_pdrft(gco_file_writer *writer, const gco_pdrft *record);
int get_pchmf(gco_file_reader *reader, gco_pchmf **record);
int put_pchmf(gco_file_writer *writer, const gco_pchmf *record);
int get_pshll(gco_file_reader *reader, gco_pshll **record);
int put_pshll(gco_file_writer *writer, const gco_pshll *record);
int get_pswgd(gco_file_reader *reader, gco_pswgd **record);
int put_pswgd(gco_file_writer *writer, const gco_pswgd *record);
int get_pinst(gco_file_reader *reader, gco_pinst **record);
int put_pinst(gco_file_writer *writer, const gco_pinst *record);
int get_ptransf(gco_file_reader *reader, gco_ptransf **record);
int put_ptransf(gco_file_writer *writer, const gco_ptransf *record);
int get_pvfll(gco_file_reader *reader, gco_pvfll **record);
int put_pvfll(gco_file_writer *writer, const gco_pvfll *record);
int get_pthck(gco_file_reader *reader, gco_pthck **record);
int put_pthck(gco_file_writer *writer, const gco_pthck *record);

int get_pofst(gco_file_reader *reader, gco_pofst **record, int form);
int put_pofst(gco_file_writer *writer, const gco_pofst *record);
int get_phole(gco_file_reader *reader, gco_phole **record, int form);
int put_phole(gco_file_writer *writer, const gco_phole *record);

// Sub-type codes that the primitive-solid conversion turns into solids.
enum {
  GCO_PSOL_ROTATIONAL_SWEEP = 6,
  GCO_PSOL_PIPE = 7,
  GCO_PSOL_LINEAR_SWEEP = 8,
  GCO_PSOL_MAX_SUB_TYPE = 31,
};

struct gco_psol;
// Forms 0 and -1 the empty body; 2600 the sub-type with no record yet (the
// caller attaches it); another form entity error 2 and the empty body.
gco_psol *create_psol(int form, int sub_type);
// A deep copy; a sub-type outside the table prints "ERROR: Primitive not
// set" and gives a body without a record.
gco_psol *copy_psol(gco_psol **psol);
void free_psol(gco_psol **psol);
