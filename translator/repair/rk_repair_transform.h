// Primitive solids, the entity transform of points, curves, faces, solids and annotations, and the
// faces and curves of revolution of sweeps. Part of rk_repair.h, which includes every topic.
#pragma once

#include <string>
#include <vector>

#include "rk_geometry.h"

// ---- primitive solids ---------------------------------------------------------------
// The detail that lists the primitive lists the solid instead.
void replace_primsol_with_brep(gco_block *block, int primitive, int solid);
// Converters: from the primitive's slot, a work block (slots and count) that
// holds the new solid in slot 0: 0, or -1 when there is none.
int convert_pipe_primitive(gco_data primitive, gco_data *slots, gco_data **work, int *count);
int convert_linear_sweep_primitive(gco_data primitive, gco_data *slots, gco_data **work,
                                   int *count);
int convert_rotational_sweep_primitive(gco_data primitive, gco_data *slots, gco_data **work,
                                       int *count);
// Topology and geometry of a closed solid (type 26), every finding printed:
// 0 nothing found, -1 findings or not a closed solid. The default form checks
// within sqrt(1e-7) model units.
int check_solid_geometry(gco_block *block, int solid, double tolerance);
int check_solid_geometry_default(gco_block *block, int solid);
// The vertex at its end of the edge's use at the face's flat entry: 0 good,
// 1 not a vertex, 2 the edge is not listed, 3 another solid, 4 off the edge
// curve, 5 off the uv curve's end, 6 off the surface (4 to 6 with *distance).
int check_vertex_edge_distance(gco_block *block, int vertex, int edge, int face, int solid,
                               double tolerance, int entry, double *distance);

// ---- point operations of the entity transform ---------------------------------------
// Every point of every section by the linear part of M (twelve doubles).
int rotate_string_points(const double *M, gco_string *string);
// Every point plus T.
int translate_string_points(const double *T, gco_string *string);
// Every control point and the origin by the linear part of M.
int rotate_pcurve(const double *M, gco_pcurve *pcurve);
// Every control point plus T (the origin stays).
int translate_pcurve(const double *T, gco_pcurve *pcurve);
// out = a + b; out may be a or b.
void vector_add(const double *a, const double *b, double *out);

// ---- the entity transform -------------------------------------------------------------
// M and R are twelve doubles: the linear part L by rows, then the translation
// row T (R: L divided by s, zero translation). s is the scale (the length of
// L's first column), det the determinant of L (negative when it mirrors).
// Points p go to p.L + T, directions d to d.R. Every operation changes the
// records in place and returns 0, or -1 on failure (sums of such results
// where it combines steps); evaluation caches of moved geometry are dropped.

// Moves the entity in slot id by its type; -1 for a slot without a header,
// a type that is not moved (details, groups, drawings, views, materials) or
// a type whose record the model does not hold yet.
int transform_entity(gco_block *block, int id, const double *M, const double *R, double s,
                     double det);
int transform_point(const double *M, gco_point **body);
int transform_string(const double *M, gco_string **body);
int transform_conic(gco_conic **body, const double *M, const double *R, double s, double det);
int transform_pcurve(const double *M, gco_pcurve **body);
int transform_psurface(const double *M, gco_psurface **body);
int transform_srevolution(gco_srevolution **body, const double *M, const double *R, double s,
                          double det);
int transform_tcylinder(gco_tcylinder **body, const double *M, const double *R, double s,
                        double det);
int transform_rsurface(gco_rsurface **body, const double *M, const double *R, double s, double det);
int transform_plane(gco_plane **body, const double *M, const double *R, double s, double det);
int transform_cylinder(const double *R, gco_cylinder **body);
int scale_cylinder(double s, gco_cylinder **body);
int translate_cylinder(const double *T, gco_cylinder **body);
int transform_cone(const double *R, gco_cone **body);
int scale_cone(double s, gco_cone **body);
int translate_cone(const double *T, gco_cone **body);
int transform_sphere(const double *R, gco_sphere **body);
int scale_sphere(double s, gco_sphere **body);
int translate_sphere(const double *T, gco_sphere **body);
int transform_torus(const double *R, gco_torus **body);
int scale_torus(double s, gco_torus **body);
int translate_torus(const double *T, gco_torus **body);
int transform_vertex(const double *M, gco_vertex **body);
int transform_ditto(gco_ditto **body, const double *M, const double *R, double s);
int transform_cst(const double *M, gco_cst **body);
int transform_espace(gco_espace **body, const double *M, const double *R, double s, double det);
int transform_sketch(const double *M, gco_sketch **body);
int transform_constraint(const double *M, gco_constraint **body);
int transform_comp_crv(gco_block *block, int id, const double *M, const double *R, double s,
                       double det);
int transform_view_3d(const double *M, const double *R, double s, gco_block *block, int id);
// The points of the entity's "FACET_POINT" attributes (key 241103).
int transform_facet_point_attributes(gco_data *slots, int id, const double *M);

// Mass properties (attribute 80001: volume, area, centre of gravity) of a
// design, detail or ditto: 0, or -1 when there are none to read.
int get_design_mass_properties(gco_data *slots, int id, double values[5]);
// Volume by s^3, area by s^2, the centre of gravity as a point.
void transform_mass_properties(double values[5], const double *M, double s);
// Writes the values into the entity's "MPROPS" attribute (added, or replaced
// when it holds fewer); 0 or -1.
int update_mass_property_attribute(gco_data *slots, int id, const double *values, int count);

// ---- transform of faces and solids ------------------------------------------------------
// The face's own data: its direction and its parameter-space curves.
int transform_face(gco_block *block, int id, const double *M, const double *R, double s,
                   double det);
// Every surface, curve, vertex and face the solid owns, each once; under a
// mirror the uv curves of faces on cylinders, cones, spheres and tori are
// rebuilt from the moved edges (their failures are in the result).
int transform_brep(gco_block *block, int id, const double *M, const double *R, double s,
                   double det);
// The solid's distinct surface, curve and vertex ids appended to the list.
int collect_brep_entities(gco_block *block, int brep, int *ids, int *count);
int add_unique_id(int *ids, int *count, int id);
int scale_face_uv_curves(gco_face *face, double u_factor, double v_factor);
// Reverses the face's surface and maps its uv curves onto the reversed one.
int mirror_face_parameters(gco_block *block, int face);
int reverse_surface_direction(gco_data *surface);
int reverse_conic(gco_conic *conic);
int reverse_string_points(gco_string *string);
// Faceted solids (types 28 and 47): the whole case of transform_entity
// without the mass properties.
int transform_faceted_solid(gco_block *block, int id, const double *M, double det);
int transform_fsol(int facet_kind, const double *M, gco_fsol *fsol);
int scale_fsol_points(double s, gco_fsol *fsol);
int reverse_fsol_polygons(gco_fsol *fsol);
int transform_fsol2(const double *M, gco_fsol2 *fsol2);
int scale_fsol2_points(double s, gco_fsol2 *fsol2);
int reverse_fsol2_polygons(gco_fsol2 *fsol2);

// ---- transform of annotation entities ---------------------------------------------------
// Annotation angles do not turn with the instance. Degrees: above 360 less
// 360, then above 180 less 180, then above 179 taken as 0.
double wrap_angle_degrees(double angle);
// Radians: above 2 pi less 2 pi once.
double wrap_angle_radians(double angle);
// The angle (degrees) of the direction at the angle once moved by M's linear
// part, 0 to 360 counter-clockwise from the x axis.
double recompute_angle_degrees(const double *M, double angle);
// (x, y) moved as the model point (x, y, 0); the z of the result is dropped.
void transform_point_2d(const double *M, double *x, double *y);
// A point in a text frame: origin and orient (rows as stored) moved so that
// the point keeps its place; orient becomes (A^T.orient)/s. 0, or -1 for a
// zero scale.
int transform_text_frame(const double *M, double origin[3], double orient[3][3]);
// orient becomes A^T.orient (the scale stays in it), origin + t.orient.
int transform_text(const double *M, gco_text **body);
// The annotation bodies move in place and give 0 (mode is 0). An annotation
// also moves the conic, pcurve and faceted-solid entities its graphics name
// and the annotations linked to it (attribute 30311), each once.
int transform_dimension(const double *M, gco_data slot, int mode);
int transform_dimension2(const double *M, gco_block *block, int id, int mode);
int transform_xhatch(const double *M, gco_data slot);

// ---- faces and curves of revolution for sweeps -------------------------------------------
// What the builders read of a rotational sweep: the profile's sketch frame
// (its normal is x axis x y axis) and the axis (a point and a unit direction).
// The caller fills it from its sweep record.
struct revolution_frame {
  double origin[3], x_axis[3], y_axis[3];
  double axis_point[3], axis_dir[3];
};

// Moves the conic by the transform (twelve doubles): its axes (the columns of
// orient) turn by the linear part, the translation is added in its own frame.
int rotate_conic_frame(const double *M, gco_conic *conic);
// 1 when the profile curve is a two-point string whose raw segment d has
// |d . axis| < 0.001, else 0.
void is_line_normal_to_axis(const double *axis_point, const double *axis_dir, const gco_data &slot,
                            int *flag);
// The arc from p0 through p1 to p2 (start angle 0): 0, or -1 (collinear).
int arc_through_three_points(const double *p0, const double *p1, const double *p2, gco_conic **out);
// The pcurve as an arc within the tolerance: 0, or -1 when it is none.
int fit_arc_to_pcurve(const gco_pcurve *pcurve, double tolerance, gco_conic **out);
// Images of a string (first section) and of a pcurve in the plane frame (O, X, Y).
int string_to_plane_uv(const gco_string *string, const double *O, const double *X, const double *Y,
                       gco_pcurve **out);
int pcurve_to_plane_uv(const gco_pcurve *pcurve, const double *O, const double *X, const double *Y,
                       gco_pcurve **out);
// The side face that the profile curve sweeps from start to end: a surface of
// revolution and a face of the four edges. 0, or -1 (nothing built) for a
// profile curve that is no string, pcurve or circular arc.
int create_revolution_face(const revolution_frame *frame, const gco_data &profile, double start,
                           double end, int solid, int surface, const int edges[4], int sense,
                           gco_srevolution **surface_out, gco_face **face_out);
// The profile placed by the transform M: its plane and its face of n edges.
// 0, or -1 (the plane handed out, no face) when a conic cannot be converted.
int create_profile_plane_face(const revolution_frame *frame, gco_data *slots, const int *curves,
                              int n, int sense, int solid, int plane, const int *edges,
                              const double *M, gco_plane **plane_out, gco_face **face_out);
// The same closed by the leading (closing[0]), trailing (closing[1]) and
// closing strings: closing[0] + n + closing[1] + 1 edges.
int create_closed_profile_plane_face(const revolution_frame *frame, gco_data *slots,
                                     const int *curves, int n, int sense, const int closing[2],
                                     const gco_string *leading, const gco_string *trailing,
                                     const gco_string *closer, int solid, int plane,
                                     const int *edges, const double *M, gco_plane **plane_out,
                                     gco_face **face_out);
// The disc that the point P sweeps about the axis (D the unit direction from
// the axis to P), of two half circles.
void create_revolution_disc_face(const revolution_frame *frame, int solid, int plane,
                                 const int edges[2], int sense, const double *P, const double *D,
                                 gco_plane **plane_out, gco_face **face_out);
// The sector from alpha to beta: radial line, arc, radial line.
void create_revolution_sector_face(const revolution_frame *frame, int solid, int plane,
                                   const int edges[3], int sense, double alpha, double beta,
                                   const double *P, const double *D, gco_plane **plane_out,
                                   gco_face **face_out);
