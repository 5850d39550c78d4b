// rk_annotation_markups: annotations that carry no stroked graphics, each
// written as one planar markup whose wording is a text record in viewer text
// codes and whose lines, frames and symbols are polylines. Included by
// rk_annotation.h.
//
// Plane coordinates: the value text block's orient columns X, Y, N and its
// origin.z; a plane point (x, y) is the model point x X + y Y + z N. The dim
// extents box is eight doubles, the corners lower left, lower right, upper
// left, upper right (x then y each). The writers never change the annotation
// record: what they cut back or convert lives in their own copies.
#pragma once

#include <string>

#include "gco.h"

struct kvfFile;
struct kvfAssembly;
struct kglMarkup;

// ---- conventions shared by the writers ----------------------------------------------------
// A new copy (free()) of the first name attribute (1001): 0, or -1 without one.
int get_pmi_name_attribute(const attribute_list *list, char **name);
// The dim extents box (first 'd' attribute 444445, exactly 8 values) in model
// units: 1, or 0 when there is none.
int get_dim_extents_attribute(const attribute_list *list, double values[8]);
// Records the annotation in the view of each of its captures (30302).
void record_pmi_capture_layers(kvfFile *file, const attribute_list *list, const char *name,
                               int gco_id);
// "!qxRId" references of the association list (8884, KIND,value pairs): 0
// when one was added, else -1.
int set_markup_association(kglMarkup *markup, const attribute_list *list);
void plane_point(double a, double b, double c, const double X[3], const double Y[3],
                 const double Z[3], double out[3]);
// One open polyline through count float triples (nothing below 2). Always 0.
int put_markup_polyline_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                           const float *points, int count);
// One text record of the text in the proportional font. Always 0.
int _write_text(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, const char *text,
                const double anchor[3], const double x_direction[3], const double y_direction[3],
                double y_size, double x_size);

// ---- drawing primitives -------------------------------------------------------------------
// Local frames: a local point (u, v) is origin + u axis1 + v axis2.
void put_arrow_head_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, const double tip[2],
                       const double axis1[3], const double axis2[3], const double axis3[3],
                       int direction, double length, const double origin[3]);
void put_triangle_symbol_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                            const double tip[2], const double axis1[3], const double axis2[3],
                            const double axis3[3], const double origin[3]);
// Normalises direction; perpendicular := direction x normal.
void leader_terminator_axes(double direction[3], double perpendicular[3], const double normal[3]);
int put_circle_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, float resolution,
                  float radius, const double centre[3], const float X[3], const float Y[3]);
int put_cross_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, float size,
                 const double centre[3], const float X[3], const float Y[3]);
// 1 when the terminator symbol was a circle (4) and drawn, else 0.
int put_datum_target_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, int type,
                        int sub_type, double x, double y, const float plane_origin[3],
                        const float X[3], const float Y[3], const float Z[3]);
// write 0: the capacity xs and ys need; write 1: the points drawn (the
// stretch inside the box, when there is one, left out). Arcs with values
// that are not finite or a radius of 0 or less give 0.
int put_dim_arc_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, int write,
                   const double *box, double radius, const double centre[2], double start,
                   double end, const double plane_origin[3], const double X[3], const double Y[3],
                   const double Z[3], double *xs, double *ys);
// 1 when the plane point is inside the box (edges included).
int point_in_text_box(const double box[8], const double point[2]);
int snap_extents_to_graphics(const gco_dimension2 *body, int check, double box[8]);
void put_plane_polyline_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                           const double *points, int count, const double X[3], const double Y[3],
                           const double Z[3], const double plane_origin[3]);
void put_extents_box_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                        const double box[8], const double X[3], const double Y[3],
                        const double Z[3], const double plane_origin[3]);
// The triangle (datum feature, dim_type 11) or arrow head at the leader's start.
int put_leader_terminator_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                             const double X[3], const double Y[3], const double N[3], double length,
                             const double start[3], const double end[3], int dim_type);

// ---- dimensions ---------------------------------------------------------------------------
int put_dim_qx(kvfFile *file, kvfAssembly *assembly, const gco_dimension2 *body, int gco_id,
               const attribute_list *list);
// The crossings of the plane segment with the box edges; points[0..1] P0 and
// points[2..3] P1, flags set for the points written (clear them first).
int clip_segment_to_text_box(const double box[8], const double start[2], const double end[2],
                             double points[4], int flags[2]);
// The value text of a dimension (value, degrees sign, tolerances), as written.
std::string dimension_value_text(const gco_dimension2 *body, const Gco_char_block2 *block);

// ---- feature control frames ---------------------------------------------------------------
// The frames of a geometric tolerance in viewer text codes: 0, or -1 (the
// destination untouched) when a frame's first code is no characteristic.
int build_feature_control_frame_text(kvfFile *file, kvfAssembly *assembly,
                                     const gco_dimension2 *body, const Gco_char_block2 *block,
                                     std::string &destination);
int build_fcf_tolerance_text(const int *codes, int count, std::string &destination);
int build_fcf_modifier_text(const int *codes, int count, std::string &destination);
int build_fcf_datum_text(const int *codes, int count, std::string &destination);

// ---- notes, datums, geometric tolerances --------------------------------------------------
int put_note_qx(kvfFile *file, kvfAssembly *assembly, const gco_dimension2 *body, int gco_id,
                const attribute_list *list);
// Moves the end of the first graphic onto the box outline: 1, or 0 without graphics.
int fit_leader_end_to_box(gco_dimension2 *body, const Gco_char_block2 *block, double width,
                          double height, double point[2]);
int shorten_target_leader(gco_dimension2 *body, const Gco_char_block2 *block, int index,
                          double width, double height);

// ---- surface finish -----------------------------------------------------------------------
// -1 (nothing written) when the sub_type names no symbol form.
int put_surface_finish_qx(kvfFile *file, kvfAssembly *assembly, const gco_dimension2 *body,
                          int gco_id, const attribute_list *list);
int sfinish_symbol_index(const gco_dimension2 *body);
void extents_box_axes(const double box[8], const double X[3], const double Y[3], const double N[3],
                      const double plane_origin[3], double U[3], double V[3], double W[3]);
int put_sfinish_text_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                        const gco_dimension2 *body, int gco_id, const double U[3],
                        const double V[3], const double W[3], const double anchor[3]);

// ---- dispatch -----------------------------------------------------------------------------
// An annotation without stroked graphics by its dim_type. Always 0.
int put_non_stroked_pmi_qx(kvfFile *file, kvfAssembly *assembly, gco_data *slots, int gco_id);

// ---- shared by the writers (not named operations) -----------------------------------------
struct pmi_plane {
  double X[3], Y[3], N[3], z;
};
pmi_plane annotation_plane(const Gco_char_block2 *block);
void plane_model_point(const pmi_plane &plane, double x, double y, double out[3]);
// Opens the markup: name (or the default prefix and the gco id), captures,
// "!qxId", "!qxName", markup type and LOD kind 2. The name is returned.
kglMarkup *open_non_stroked_markup(kvfFile *file, kvfAssembly *assembly, const attribute_list *list,
                                   int gco_id, const char *prefix, int type, std::string &name);
void set_markup_type(kglMarkup *markup, int type);
// The current appearance becomes the plain colour (0xRRGGBB).
void set_text_colour(kvfFile *file, int colour);
// A text record at the anchor with the axes (model space, converted here):
// false when the kit gave no vertex.
bool add_text_record(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, const char *string,
                     const double anchor[3], const double x_axis[3], const double y_axis[3]);
// A markup that no geometry reached is reported and freed.
void finish_non_stroked_markup(kglMarkup *markup, int gco_id);
// The copy of an annotation's body that a writer draws from and changes,
// freed with it: the record itself is never changed, so an annotation
// written twice comes out the same.
struct owned_dim2 {
  gco_dimension2 *d = nullptr;
  ~owned_dim2() { free_dimension2(&d); }
};
// The body copied for an opened markup that has a value block; without one
// (or without memory) the markup is finished as one nothing reached and
// false is returned.
bool copy_for_markup(kglMarkup *markup, const Gco_char_block2 *block, const gco_dimension2 *body,
                     int gco_id, owned_dim2 &copy);
