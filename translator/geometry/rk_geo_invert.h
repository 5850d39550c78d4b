// Point inversion on psurfaces: for a model point P, the parameters (u, v) of
// the nearest surface point. The evaluation record E of a parameter pair is
// nine doubles: the point S (origin added), dS/du, dS/dv. Span hints are the
// first control-point index of the last span used per direction (-1: none).
//
// A query starts with begin_psurface_inversion, which fills the context of
// its thread (the knot vectors, integer ones for kinds 's' and 'z', and the
// basis buffers) that every routine here reads; it serves one query at a
// time, and projections on other threads never see it.
#pragma once

#include <vector>

#include "gco.h"

struct gco_param_box;

struct psurface_inversion_context {
  const gco_psurface *surface = nullptr;
  std::vector<double> uknots, vknots;
  double ubasis[2 * 50], vbasis[2 * 50]; // values, then first derivatives
};
extern thread_local psurface_inversion_context psurface_inversion;

// Fills the context for the surface: 0, or -1 for a surface that cannot be
// evaluated (bad kind, counts or a degree above 49).
int begin_psurface_inversion(const gco_psurface *ps);

// ---- evaluation and Newton steps ---------------------------------------------------
// Extrapolates beyond the knot range on the end spans. Always 0.
int eval_psurface_uv_derivs(const double uv[2], const gco_psurface *ps, double e[9], int *uhint,
                            int *vhint);
// The tangent-plane step toward the foot of P: 0, or -1 when both derivatives
// vanish. parallel is set when nearly parallel tangents forced the general
// solution.
int compute_uv_newton_step(const double p[3], const double e[9], double *du, double *dv,
                           double *error, int *parallel);
// Damps reversals, limits the step to the knot support of the current spans
// (one interval beyond it), keeps the first two iterations in range and
// wraps closed directions; reports which directions crossed spans. Always 0.
int apply_uv_newton_step(double uv[2], double du, double dv, double previous_du, double previous_dv,
                         int uclosed, int vclosed, int uhint, int vhint, const gco_psurface *ps,
                         int iteration, int *ucrossed, int *vcrossed);
// After more than 20 consecutive crossings in a direction, puts the
// parameter on the knot it keeps hopping over (or the seam): 0 after moving
// and evaluating into e, -1 when nothing moved.
int break_knot_oscillation(double uv[2], double previous_u, double previous_v, int uhint, int vhint,
                           const gco_psurface *ps, double e[9], int ucount, int vcount, int uclosed,
                           int vclosed);
// Onto a collapsed boundary within 0.001 of it: 0 after snapping and
// evaluating, -1 when uv is near no collapsed edge.
int snap_to_degenerate_edge(const gco_psurface *ps, int ucode, int vcode, const gco_param_box *box,
                            double e[9], double uv[2]);

// ---- corner seeds --------------------------------------------------------------------
// One gradient step along the dominant direction, kept on collapsed or closed
// boundaries. Always 0.
int step_from_degenerate_corner(const double p[3], const gco_psurface *ps, int ucode, int vcode,
                                int uclosed, int vclosed, const gco_param_box *box, double e[9],
                                double uv[2], double ulimit, double vlimit, double *distance2);
// The four corners of the box as seeds with short Newton runs (at most 10
// steps each); hint mode 1 narrows the corners by the hint in uv. 0 with the
// best accepted point in e and uv, -1 when none was accepted.
int invert_point_on_psurface(const double p[3], const gco_psurface *ps, double tolerance, int ucode,
                             int vcode, int uclosed, int vclosed, int hint_mode,
                             const gco_param_box *box, double e[9], double uv[2]);

// ---- seeds away from the corners, and the fallback -----------------------------------
// The evaluation record hung on a psurface: its distinct knots and the iso
// curves at them (the entity model owns and frees it).
using psurface_eval_data = gco_psurface_isocurves;
// (Re)builds the iso-curve record of the surface: 0, or -1 (no record).
int build_psurface_eval_data(gco_psurface *ps);
// A start near P from the stored iso curves (distance plain): 0, or -1.
int seed_psurface_from_isocurves(const double p[3], gco_psurface *ps, double *u, double *v,
                                 double *distance);
// For nets that are the surface (degree 1): the nearest quad, edge or vertex
// of the net; other surfaces go to the iso-curve seed. 0, or -1 when nothing
// lies within distance 1000.
int seed_psurface_from_control_net(const double p[3], gco_psurface *ps, double *u, double *v);
// Projection onto six iso curves with a refinement: 0, or -1.
int invert_point_by_isocurves(const double p[3], gco_psurface *ps, double *u, double *v);
