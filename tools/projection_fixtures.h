// Curves and surfaces whose closest points are hard to find, for the
// projection tests and benchmark: rational nets with uneven weights, the
// surfaces generated from curves, a closed rational circle, and surfaces with
// poles and seams. Each builder returns a new record, the caller's to free.
#pragma once

#include <string>
#include <vector>

#include "gco.h"

// The cubic NURBS curve through seven points, knots 0 0 0 0.25 0.5 0.5 1 1 1
// (a double knot inside), weights 1 2 0.5 1 1.5 1 1, or all 1.
gco_pcurve *projection_cubic(bool rational);
// A full circle of radius 2 in a tilted plane: nine rational quadratic
// points, start and end meeting on the seam.
gco_pcurve *projection_circle();

// The 7 x 6 bicubic patch: control point (j, k) at x = 1.5j + 0.2 sin k,
// y = 1.3k + 0.15 cos j, z = 1.2 sin(1.1j) cos(0.9k), weight
// 0.6 + 0.25((3j + 5k) mod 7) (or 1); knots u 0 0 0 .2 .45 .7 1 1 1,
// v 0 0 0 .3 .6 1 1 1.
gco_psurface *projection_patch(bool rational);
// A whole sphere of radius 2 about (1, -1, 0.5) as a rational biquadratic
// net: u around the axis (seam at 0 and 1), v from pole to pole.
gco_psurface *projection_sphere();

// The cubic (2,0,0) (3,0,1) (1.5,0,2) (2.5,0,3) (2,0,4), knots 0 0 0 .5 1 1 1,
// turned about the z axis through a whole turn; rational: weights
// 1 2 0.5 1.5 1.
gco_srevolution *projection_revolved(bool rational);
// A capsule: a cubic from the axis back to the axis, turned about z from 0 to
// 4.5 radians, so both ends of the generator are poles.
gco_srevolution *projection_capsule();
// The cubic (0,0,0) (1,2,0) (2,-1,0) (3,1,0) (4,0,0) (5,1.5,0), knots
// 0 0 0 .3 .6 1 1 1, swept along (0,0,0)-(0,0.5,3) over v 0..1; rational:
// weights 1 .6 1.8 1 .7 1.
gco_tcylinder *projection_extruded(bool rational);
// Rulings between a cubic and a quartic-like rail of another knot vector;
// rational: the second rail with weights 1 2 0.7 1.4 1.
gco_rsurface *projection_ruled(bool rational);

// One of the surfaces above by name, with its entity type.
struct projection_surface {
  std::string name;
  int type; // 7, 8, 9 or 10
  void *body;
};
// Every surface above (each kind rational and not), new records.
std::vector<projection_surface> projection_surfaces();
void free_projection_surface(projection_surface &s);
