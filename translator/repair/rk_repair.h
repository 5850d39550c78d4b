// rk_repair: solid check and heal, face and edge repair, primitive solids and
// block copy and transform. So far it holds the curve services of the solid
// check that the geometry kernel calls, and the block passes that the
// entity-to-viewer writer runs (least forms, but for the expanded-node test).
//
// Results: closure tests write their flag and range and return nothing; the
// iterations return 0 when they converged, non-zero otherwise;
// has_expand_node_attribute answers 1 or 0; the block passes return 0 when
// they did all their work and -1 when some of it was not done (each says
// what in the progress file).
#pragma once

#include "rk_geometry.h"

// Installs the solid check's curve services in the geometry kernel; the
// program calls it once at start-up, before the kernel is used.
void rk_repair_install_kernel_calls(void);

// ---- curve services of the repair passes ------------------------------------------
// closed is 1 for an arc or ellipse whose sweep is 2 pi within 1e-5; the
// range is the start and end angle.
void check_conic_closed(const gco_conic *conic, int *closed, double *start, double *end);
// closed is 1 when the ends meet within 0.001 (tightened tenfold, at most
// four times, while the curve collapses onto them); the range is the
// pcurve's extents.
void check_pcurve_closed(const gco_pcurve *pcurve, int *closed, double *start, double *end);
// From the start point (in: on the first curve; out: the crossing), the
// crossing of two curves (types 2, 3 as a two-point line, 6) and its
// parameter on the first; 0 when it converged within the tolerance.
int intersect_curve_pair(void *curve, int type, void *other, int other_type, double point[3],
                         double tolerance, double *param);
// The same against the infinite line through a two-point string.
int intersect_curve_with_line(void *curve, int type, const gco_string *line, double point[3],
                              double tolerance, double *param);
// False position between span samples k - 1 and k from the point x (in: the
// start; out: the curve point found), replacing the outputs only when the
// distance found beats the one passed in; -1 when an evaluation fails.
int project_point_to_pcurve_span(gco_pcurve *pcurve, const double point[3], int k, double x[3],
                                 double *param, double *distance);

// ---- face and edge repair (least forms: not built) ----------------------------------
// The face's parameter-space edge curves, vertex loops and degenerate edges:
// 0, or non-zero when they could not be built (always, so far).
int generate_face_edge_data(gco_data *slots, int face);
// The same with a fitting tolerance in model units and a message switch.
int generate_face_edge_data_tol(gco_data *slots, int face, double tolerance, int messages);
// On a closed surface, makes the face's parameter-space loops continuous.
void fix_closed_face_uv_loops(gco_block *block, int face);

// ---- block passes of the entity-to-viewer writer -----------------------------------
// Replaces every live primitive solid of the block by a boundary representation.
int convert_prim_solids(gco_block *block);
// Explodes the detail and ditto structure of the top-level dittos.
int remove_ditto_structure(gco_block *block);
// Gives every ditto that mirrors or scales its own transformed copy of the detail.
int scale_and_mirror_details(gco_block *block);
// 1 when the entity carries the EXPAND_NODE attribute (key 30001).
int has_expand_node_attribute(gco_data *slots, int id);
