// Helpers shared by the primitive-solid converters; not part of the repair
// library's interface.
#pragma once

#include "rk_repair.h"

#include <vector>

// The Bezier pieces of a B-spline or NURBS control net (n points of three
// doubles, degree p, n + p - 1 knots, weights read when rational): *count
// spans of *degree + 1 points each into a new array (the caller frees);
// *degree is p, or 7 for a rational curve, whose spans become polynomial.
void split_pcurve_spans(const double *points, int n, int p, const double *knots, int rational,
                        const double *weights, double **spans, int *count, int *degree);

// The Bezier spans of a pcurve appended as single-span pcurves with its
// origin; their number.
int append_pcurve_spans(const gco_pcurve *pcurve, std::vector<gco_pcurve *> &spans);
// Reports a profile or centre-line curve of a type the splitters refuse: -1.
int unsupported_split_curve(int type);
// Trims a trimmed profile or centre-line pcurve in place (reported when it
// cannot be): 0 or -1.
int trim_split_curve(gco_pcurve **curve);

// A work block under construction: slots whose headers copy the primitive's
// layer, mark, flag and show flag, dependency 'g', status 0, parent 0.
struct prim_work {
  gco_data *slots = nullptr;
  int count = 0;
  const entity_header *source = nullptr;

  // n more slots; the index of the first, or -1 when memory runs out.
  int grow(int n);
  // Puts the body into the slot with its header type.
  void set(int slot, int type, void *body);
  // Frees everything built so far.
  void release();
};

// Fills a face's one domain of four edges (directions 1, 1, -1, -1) with
// its lines in the surface's parameters through the four corners.
void box_domain(gco_face *face, const int edges[4], double u0, double v0, double u1, double v1);
// A single-span pcurve of kind 'n': degree, degree + 1 points of weight 1 (x,
// y, z triples), knots 0 (degree times) and 1 (degree times), extents 0 and
// 1, all flags 0, the origin given.
gco_pcurve *bezier_span_pcurve(int degree, const double *points, const double *origin);

// ---- the linear sweep ---------------------------------------------------------------------
// The spans of the profile curves (strings: the line through their first two
// points; pcurves, trimmed in the block first: one per knot interval), their
// count and the spans of each curve: 0, or -1 (reported).
int split_sweep_contour(int ncurves, const int *ids, gco_data *slots, int *count, int *per_curve,
                        std::vector<gco_pcurve *> *spans);
// Moves each point along V onto the plane: 0, or -1 (reported) for a plane
// without a normal or V within 0.001 of it.
int check_linear_sweep_plane(double *points, int count, const double *V, const double *origin,
                             const double *x_axis, const double *y_axis);
// A sweep that runs against its profile's normal gets its planes and points
// swapped and limit mode 0, in the record.
void orient_linear_sweep(double *bottom, double *top, int n, gco_plswp *sweep);
// The span in the (O, X, Y) plane's parameters, moved along V onto it.
int span_to_sweep_plane_uv(const gco_pcurve *span, const double *V, const double *O,
                           const double *X, const double *Y, gco_pcurve **out);
// The span moved along V onto the plane of the frame (nine doubles).
void project_span_to_sweep_plane(const gco_pcurve *span, const double *frame, const double *V,
                                 gco_pcurve **out);
int create_sweep_end_face(const gco_plswp *sweep, const gco_cont_sol *sol,
                          const std::vector<gco_pcurve *> &spans, const int *per_curve, int sense,
                          const double *frame, int solid, int plane_id, const int *edge_ids,
                          gco_plane **plane_out, gco_face **face_out);
int create_sweep_tcylinder_face(const gco_plswp *sweep, const gco_pcurve *span, int solid,
                                int surface_id, int sense, const int edges[4],
                                gco_tcylinder **surface_out, gco_face **face_out);
int create_sweep_psurface_face(const gco_plswp *sweep, gco_pcurve *span, int solid, int surface_id,
                               int sense, const int edges[4], gco_psurface **surface_out,
                               gco_face **face_out);

// ---- the rotational sweep -----------------------------------------------------------------
// The variants by profile family (closed loop or open chain) and swept
// angle (a full turn, more than half a turn, at most half a turn), with the
// converter's arguments and result.
int convert_rot_sweep_closed_full(gco_data primitive, gco_data *slots, gco_data **out, int *count);
int convert_rot_sweep_closed_over_half(gco_data primitive, gco_data *slots, gco_data **out,
                                       int *count);
int convert_rot_sweep_closed_up_to_half(gco_data primitive, gco_data *slots, gco_data **out,
                                        int *count);
int convert_rot_sweep_open_full(gco_data primitive, gco_data *slots, gco_data **out, int *count);
int convert_rot_sweep_open_over_half(gco_data primitive, gco_data *slots, gco_data **out,
                                     int *count);
int convert_rot_sweep_open_up_to_half(gco_data primitive, gco_data *slots, gco_data **out,
                                      int *count);
// The radial direction u (a x N) and the profile normal N, both unit.
void rot_sweep_axis_frame(const gco_prswp *sweep, double *u, double *N);
// The rotation record (twelve doubles) by the angle about the axis.
void rot_sweep_rotation(const double *A, const double *u, const double *a, const double *N,
                        double angle, double *R);
// u, N and the rotation records R(t0), R(t0 + h), R(t1), R(h) (half a turn
// for a full turn) and R(t1 - t0), h half the swept angle.
void rot_sweep_records(const gco_prswp *sweep, bool full, double *u, double *N, double R[5][12]);
// The profile's sketch frame and the sweep's axis, for the face builders.
revolution_frame rot_sweep_frame(const gco_prswp *sweep);
// The sweep sense and the arc frame (by rows) from the reference point.
void rot_sweep_sense(const gco_prswp *sweep, const double *u, const double *N, const double *X,
                     double *F, int *sense);
// The points turned by R0, then by Rh twice more, into 3 count points.
void rot_sweep_place_points(double *points, int count, const double *A, const double *R0,
                            const double *Rh);
// The first control point becomes the origin: every point shifts by it.
void rebase_pcurve_origin(gco_pcurve *pcurve);
// The point p turned by the rotation record R about A: (p - A).M + A.
void rot_sweep_turn_point(const double *R, const double *A, const double *p, double *out);
// A copy of the profile curve turned by R (none: as it is), a pcurve copy
// rebased and, when asked, made a circular arc where it is one: its entity
// type, or 0 (reported) for a curve that is no circular arc, string or pcurve.
int rot_sweep_profile_copy(gco_data *slots, int id, const double *R, bool test_arc, void **out);
// The arc that P traces about the sweep's axis over [alpha, beta], in the
// arc frame F (by rows).
gco_conic *rot_sweep_arc(const gco_prswp *sweep, const double *F, const double *P, double alpha,
                         double beta);
