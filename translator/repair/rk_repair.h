// rk_repair: solid check and heal, face and edge repair, primitive solids and
// block copy and transform. So far it holds the curve services of the solid
// check that the geometry kernel calls.
//
// Results: closure tests write their flag and range and return nothing.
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
