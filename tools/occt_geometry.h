// The translator's curves and surfaces as OpenCASCADE geometry, for the
// projection tests and benchmark that compare the kernel with OpenCASCADE's
// projections: pcurves as B-spline curves, psurfaces as B-spline surfaces
// (poles with the origin added, weights, the full knot vectors, of which the
// translator keeps all but the outermost knot of each end), surfaces of
// revolution and tabulated cylinders on their generators, ruled surfaces
// through the kernel's psurface form. Each comes with the parameter bounds
// of the translator's surface in OpenCASCADE's parameters.
#pragma once

#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Ax1.hxx>
#include <gp_Pnt.hxx>

#include <algorithm>
#include <cmath>
#include <vector>

#include "rk_geometry.h"

namespace occt_geometry {

// The distinct values and multiplicities of a stored knot vector, whose
// outermost knot at each end the translator does not keep.
struct knot_table {
  std::vector<double> values;
  std::vector<int> mults;
  explicit knot_table(const std::vector<double> &stored) {
    const double tol = 1e-12 * std::max(1.0, std::fabs(stored.back() - stored.front()));
    for (double k : stored) {
      if (!values.empty() && std::fabs(k - values.back()) <= tol) {
        ++mults.back();
      } else {
        values.push_back(k);
        mults.push_back(1);
      }
    }
    ++mults.front();
    ++mults.back();
  }
  TColStd_Array1OfReal knots() const {
    TColStd_Array1OfReal a(1, static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) a.SetValue(static_cast<int>(i) + 1, values[i]);
    return a;
  }
  TColStd_Array1OfInteger multiplicities() const {
    TColStd_Array1OfInteger a(1, static_cast<int>(mults.size()));
    for (size_t i = 0; i < mults.size(); ++i) a.SetValue(static_cast<int>(i) + 1, mults[i]);
    return a;
  }
};

// The stored knots of a direction of degree p over n control points: the
// record's own for kind 'n', integer clamped ones otherwise (a Bezier's
// scaled to 0..1 when asked).
inline std::vector<double> stored_knots(char kind, const double *own, int p, int n,
                                        bool bezier_unit) {
  std::vector<double> k(n + p - 1);
  if (kind == 'n' && own)
    std::copy_n(own, k.size(), k.begin());
  else
    set_clamped_knots(p, static_cast<int>(k.size()), k.data());
  if (kind == 'z' && bezier_unit)
    for (double &x : k) x /= k.back();
  return k;
}

inline Handle(Geom_BSplineCurve) curve(const gco_pcurve *pc) {
  const int n = pc->npoints;
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double *q = pc->points + 4 * i;
    poles.SetValue(i + 1, gp_Pnt(q[0] + pc->origin[0], q[1] + pc->origin[1], q[2] + pc->origin[2]));
    weights.SetValue(i + 1, pc->rational ? q[3] : 1.0);
  }
  const knot_table k(stored_knots(pc->kind, pc->knots, pc->degree, n, true));
  return new Geom_BSplineCurve(poles, weights, k.knots(), k.multiplicities(), pc->degree);
}

inline Handle(Geom_BSplineSurface) surface(const gco_psurface *ps) {
  TColgp_Array2OfPnt poles(1, ps->ncols, 1, ps->nrows);
  TColStd_Array2OfReal weights(1, ps->ncols, 1, ps->nrows);
  for (int r = 0; r < ps->nrows; ++r)
    for (int c = 0; c < ps->ncols; ++c) {
      const double *q = ps->rows[r] + 4 * c;
      poles.SetValue(c + 1, r + 1,
                     gp_Pnt(q[0] + ps->origin[0], q[1] + ps->origin[1], q[2] + ps->origin[2]));
      weights.SetValue(c + 1, r + 1, ps->rational ? q[3] : 1.0);
    }
  const knot_table u(stored_knots(ps->kind, ps->uknots, ps->degree_u, ps->ncols, false));
  const knot_table v(stored_knots(ps->kind, ps->vknots, ps->degree_v, ps->nrows, false));
  return new Geom_BSplineSurface(poles, weights, u.knots(), v.knots(), u.multiplicities(),
                                 v.multiplicities(), ps->degree_u, ps->degree_v);
}

// A surface with the bounds of the translator's surface in its parameters.
struct bounded_surface {
  Handle(Geom_Surface) surface;
  double umin = 0, umax = 1, vmin = 0, vmax = 1;
};

inline const double *two_points(const gco_string *s) { return s->segments[0].points; }

// Surfaces of revolution and tabulated cylinders with pcurve generators,
// psurfaces and ruled surfaces (through the kernel's psurface form).
inline bounded_surface bounded(int type, void *body) {
  bounded_surface b;
  if (type == 7 || type == 10) {
    gco_psurface *ps = type == 7 ? static_cast<gco_psurface *>(body) : nullptr;
    if (type == 10) rsurface_to_psurface(static_cast<gco_rsurface *>(body), &ps);
    gco_param_box box;
    get_psurface_param_box(ps, &box);
    b = {surface(ps), box.umin, box.umax, box.vmin, box.vmax};
    if (type == 10) free_psurface(&ps);
  } else if (type == 9) {
    const auto *sr = static_cast<const gco_srevolution *>(body);
    const auto *g = static_cast<const gco_pcurve *>(sr->generator->curve);
    const double *a = two_points(sr->axis);
    const gp_Ax1 axis(gp_Pnt(a[0], a[1], a[2]), gp_Dir(a[3] - a[0], a[4] - a[1], a[5] - a[2]));
    double lo, hi;
    get_pcurve_extents(g, &lo, &hi);
    // OpenCASCADE turns in u and runs along the generator in v.
    b = {new Geom_SurfaceOfRevolution(curve(g), axis), sr->start_angle, sr->end_angle, lo, hi};
  } else if (type == 8) {
    const auto *tc = static_cast<const gco_tcylinder *>(body);
    const auto *g = static_cast<const gco_pcurve *>(tc->generator->curve);
    const double *d = two_points(static_cast<const gco_string *>(tc->directrix->curve));
    Handle(Geom_BSplineCurve) c = curve(g);
    c->Translate(gp_Vec(d[0], d[1], d[2]));
    const gp_Vec along(d[3] - d[0], d[4] - d[1], d[5] - d[2]);
    double lo, hi;
    get_pcurve_extents(g, &lo, &hi);
    b = {new Geom_SurfaceOfLinearExtrusion(c, gp_Dir(along)), lo, hi, 0, along.Magnitude()};
  }
  return b;
}

} // namespace occt_geometry
