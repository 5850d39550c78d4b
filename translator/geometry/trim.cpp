// Parametric trimming of psurfaces: the control net is cut down to (or
// extended out to) a parameter range in u or v by knot insertion, and a
// face's psurface is fitted to the parameter box of its trimming curves.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geometry_internal.h"
#include "rk_shell.h"

namespace {

// Where a net is cut: j interior knots lie below it; a cut snapped onto an
// existing knot of multiplicity k > 0 remembers how far the request was.
struct net_cut {
  int j = 0;
  int k = 0;
  double at = 0.0;
  double delta = 0.0;
};

net_cut locate_cut(const double *T, int n, int p, double value) {
  const int nk = n + p - 1;
  const double d = 1e-7 * (T[nk - 1] - T[0]);
  net_cut cut;
  cut.at = value;
  for (int i = p; i <= n - 2; ++i) {
    if (std::fabs(T[i] - value) < d) {
      cut.at = T[i];
      cut.delta = value - T[i];
      for (int m = i; m <= n - 2 && T[m] < value + d; ++m) ++cut.k;
      break;
    }
    if (!(T[i] < value + d)) break;
    ++cut.j;
  }
  cut.k = std::min(cut.k, p);
  return cut;
}

// Moves an end point of a kept row by the first derivative times delta, so
// that a cut snapped onto a knot ends at the requested value.
void move_end(double *end, const double *inner, int p, double delta, double span) {
  if (!(std::fabs(span) > 0)) return;
  for (int c = 0; c < 3; ++c) end[c] += p * (end[c] - inner[c]) * delta / span;
}

// Swaps rows and columns of a flat net of three doubles per point and its
// weights.
void transpose_net(double *net, double *weights, int ncols, int nrows) {
  std::vector<double> xyz(net, net + 3L * ncols * nrows), w;
  if (weights) w.assign(weights, weights + static_cast<long>(ncols) * nrows);
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) {
      std::copy(&xyz[3L * (r * ncols + c)], &xyz[3L * (r * ncols + c)] + 3,
                net + 3L * (c * nrows + r));
      if (weights) weights[c * nrows + r] = w[r * ncols + c];
    }
}

int knot_count(const gco_psurface *ps, bool along_u) {
  return along_u ? ps->ncols + ps->degree_u - 1 : ps->nrows + ps->degree_v - 1;
}

// The psurface's knots in one direction: its own for kind 'n', else the
// integer clamped vector its kind implies.
std::vector<double> direction_knots(const gco_psurface *ps, bool along_u) {
  const int nk = knot_count(ps, along_u);
  std::vector<double> T(std::max(nk, 1));
  const double *own = along_u ? ps->uknots : ps->vknots;
  if (ps->kind == 'n' && own)
    std::copy(own, own + nk, T.begin());
  else
    set_clamped_knots(along_u ? ps->degree_u : ps->degree_v, nk, T.data());
  return T;
}

// Writes the net back into the psurface, reshaped to ncols x nrows.
int store_net(gco_psurface *ps, const std::vector<double> &xyz, const std::vector<double> &w,
              int ncols, int nrows) {
  auto *block = static_cast<double *>(malloc(sizeof(double) * 4L * ncols * nrows));
  auto *rows = static_cast<double **>(malloc(sizeof(double *) * nrows));
  if (!block || !rows) {
    free(block);
    free(rows);
    return -1;
  }
  for (long i = 0; i < static_cast<long>(ncols) * nrows; ++i) {
    std::copy(&xyz[3 * i], &xyz[3 * i] + 3, block + 4 * i);
    block[4 * i + 3] = w[i];
  }
  for (int r = 0; r < nrows; ++r) rows[r] = block + 4L * r * ncols;
  if (ps->rows) free(ps->rows[0]);
  free(ps->rows);
  ps->rows = rows;
  ps->ncols = static_cast<short>(ncols);
  ps->nrows = static_cast<short>(nrows);
  return 0;
}

int store_knots(gco_psurface *ps, bool along_u, const std::vector<double> &T, int nk) {
  if (ps->kind != 'n') return 0;
  auto *k = static_cast<double *>(malloc(sizeof(double) * std::max(nk, 1)));
  if (!k) return -1;
  std::copy(T.begin(), T.begin() + nk, k);
  double *&own = along_u ? ps->uknots : ps->vknots;
  free(own);
  own = k;
  return 0;
}

// A local trim (the pieces of a split face) cuts exactly the range asked
// for and starts the knots of the piece at 0; the other keeps the knot
// values and never cuts away or extends a collapsed edge.
// Gives a psurface of kind 's' or 'z' its implied knots in the other
// direction, so that it can become kind 'n'.
int promote_to_nurbs(gco_psurface *ps, bool cut_along_u) {
  const bool other_u = !cut_along_u;
  const std::vector<double> T = direction_knots(ps, other_u);
  const int nk = knot_count(ps, other_u);
  auto *k = static_cast<double *>(malloc(sizeof(double) * std::max(nk, 1)));
  if (!k) return -1;
  std::copy(T.begin(), T.begin() + nk, k);
  double *&own = other_u ? ps->uknots : ps->vknots;
  free(own);
  own = k;
  ps->kind = 'n';
  return 0;
}

int trim_psurface_dir(gco_psurface *ps, double low, double high, bool along_u, bool local) {
  if (!ps || !ps->rows || !ps->rows[0]) return -1;
  if (!local) {
    int ucode = 0, vcode = 0;
    gco_param_box box{};
    get_psurface_degeneracy(ps, &ucode, &vcode, &box);
    const int code = along_u ? ucode : vcode;
    if (code == 1 || code == 3) low = along_u ? box.umin : box.vmin;
    if (code == 2 || code == 3) high = along_u ? box.umax : box.vmax;
  }
  const int p = along_u ? ps->degree_u : ps->degree_v;
  int n = along_u ? ps->ncols : ps->nrows;
  const int other = along_u ? ps->nrows : ps->ncols;
  if (p < 1 || n < p + 1) return -1;
  std::vector<double> T = direction_knots(ps, along_u);
  const int nk0 = knot_count(ps, along_u);
  const double first = T[0], last = T[nk0 - 1];
  const double h = 1e-7 * (last - first);
  if (high < low + 1000 * h) return -1;
  if (std::fabs(low - first) <= 0.1 * h && std::fabs(high - last) <= 0.1 * h) return 0;
  free_psurface_eval_data(&ps->isocurves);
  std::vector<double> xyz(3L * ps->ncols * ps->nrows), w(static_cast<long>(ps->ncols) * ps->nrows);
  for (long i = 0; i < static_cast<long>(ps->ncols) * ps->nrows; ++i) {
    const double *q = ps->rows[0] + 4 * i;
    std::copy(q, q + 3, &xyz[3 * i]);
    w[i] = ps->rows[0][4 * i + 3];
  }
  auto cut = [&](double value, int side) {
    return along_u ? trim_control_net_u(xyz.data(), &n, other, p, T.data(), ps->rational, w.data(),
                                        value, side)
                   : trim_control_net_v(xyz.data(), other, &n, p, T.data(), ps->rational, w.data(),
                                        value, side);
  };
  if ((std::fabs(low - first) > h && cut(low, 2) != 0) ||
      (std::fabs(high - last) > h && cut(high, 1) != 0)) {
    log_error("Error in parametric trimming of surface\n");
    return -1;
  }
  const int ncols = along_u ? n : ps->ncols, nrows = along_u ? ps->nrows : n;
  if (local) {
    // Kinds 's' and 'z' become 'n' so that the piece keeps the knots that
    // start at 0 and span the range cut, as the split's offsets assume.
    const double shift = T[0];
    for (int i = 0; i < n + p - 1; ++i) T[i] -= shift;
    if (ps->kind != 'n' && promote_to_nurbs(ps, along_u) != 0) return -1;
  }
  if (store_net(ps, xyz, w, ncols, nrows) != 0 || store_knots(ps, along_u, T, n + p - 1) != 0) {
    print_gco_error(GCO_ERR_NO_MEMORY, "trim_psurface");
    return -1;
  }
  (along_u ? ps->uclosed : ps->vclosed) = 0;
  ps->degeneracy = 0;
  return 0;
}

// The new range of one direction of the face's psurface: false when the
// face lies inside the knot range or a closed direction cannot take it.
bool face_range(double k0, double k1, double f0, double f1, bool closed, double *lo, double *hi) {
  const double e = (f1 - f0) * 5e-5;
  *lo = k0;
  *hi = k1;
  bool moved = false;
  if (f0 < k0) *lo = f0 - e, moved = true;
  if (f1 > k1) *hi = f1 + e, moved = true;
  if (!moved) return false;
  const double period = k1 - k0;
  if (closed && *hi - *lo > period) {
    if (f1 - f0 < period - 2 * e)
      *lo = f0 - e, *hi = f1 + e;
    else if (f1 - f0 <= period)
      *lo = f0, *hi = f0 + period;
    else
      return false;
  }
  return true;
}

// Fits ps to the face's box in both directions: 1 changed, 0 not, -1 failed.
int fit_psurface(gco_psurface *ps, const gco_param_box &face) {
  int uclosed = 0, vclosed = 0;
  gco_param_box knots{};
  check_psurface_closed(ps, &uclosed, &vclosed, &knots);
  double lo, hi;
  const bool u_moved =
      face_range(knots.umin, knots.umax, face.umin, face.umax, uclosed != 0, &lo, &hi);
  if (u_moved && trim_psurface_u(ps, lo, hi) != 0) return -1;
  bool v_moved = face_range(knots.vmin, knots.vmax, face.vmin, face.vmax, vclosed != 0, &lo, &hi);
  if (!v_moved && !u_moved) return 0;
  if (!v_moved) lo = knots.vmin, hi = knots.vmax;
  if (trim_psurface_v(ps, lo, hi) != 0) return -1;
  return 1;
}

} // namespace

int trim_control_net_u(double *net, int *ncols, int nrows, int degree, double *knots, int rational,
                       double *weights, double value, int side) {
  const int n = *ncols, p = degree;
  if ((side != 1 && side != 2) || p < 1 || n < p + 1 || nrows < 1) return -1;
  const int nk = n + p - 1;
  const net_cut cut = locate_cut(knots, n, p, value);
  const int times = p - cut.k;
  const int room = n + std::max(times, 0);
  std::vector<double> T;
  std::vector<double> rows_xyz(3L * room * nrows), rows_w(static_cast<long>(room) * nrows);
  int refined = n;
  for (int r = 0; r < nrows; ++r) {
    T.assign(knots, knots + nk);
    T.resize(nk + std::max(times, 0));
    double *P = &rows_xyz[3L * r * room];
    double *w = &rows_w[static_cast<long>(r) * room];
    std::copy(net + 3L * r * n, net + 3L * (r + 1) * n, P);
    for (int c = 0; c < n; ++c) w[c] = weights ? weights[r * n + c] : 1.0;
    refined = n;
    if (times > 0 && insert_knot(P, &refined, p, T.data(), rational, w, 3, cut.at, times) != 0)
      return -1;
  }
  const int kept = side == 1 ? cut.j + p + 1 : refined - cut.j - p;
  const int from = side == 1 ? 0 : cut.j + p;
  if (kept < p + 1 || kept > n || from + kept > refined) return -1;
  std::vector<double> K(T.begin() + from, T.begin() + from + kept + p - 1);
  for (int r = 0; r < nrows; ++r) {
    double *P = &rows_xyz[3L * (r * room + from)];
    double *w = &rows_w[static_cast<long>(r) * room + from];
    if (cut.k > 0) {
      if (side == 1)
        move_end(P + 3 * (kept - 1), P + 3 * (kept - 2), p, cut.delta,
                 K[kept + p - 2] - K[kept - 2]);
      else
        move_end(P, P + 3, p, cut.delta, K[p] - K[0]);
    }
    std::copy(P, P + 3 * kept, net + 3L * r * kept);
    if (weights) std::copy(w, w + kept, weights + static_cast<long>(r) * kept);
  }
  if (cut.k > 0) {
    if (side == 1)
      std::fill(K.end() - p, K.end(), value);
    else
      std::fill(K.begin(), K.begin() + p, value);
  }
  std::copy(K.begin(), K.end(), knots);
  *ncols = kept;
  return 0;
}

int trim_control_net_v(double *net, int ncols, int *nrows, int degree, double *knots, int rational,
                       double *weights, double value, int side) {
  transpose_net(net, weights, ncols, *nrows);
  const int result =
      trim_control_net_u(net, nrows, ncols, degree, knots, rational, weights, value, side);
  transpose_net(net, weights, *nrows, ncols);
  return result;
}

int trim_psurface_u(gco_psurface *ps, double low, double high) {
  return trim_psurface_dir(ps, low, high, true, false);
}

int trim_psurface_v(gco_psurface *ps, double low, double high) {
  return trim_psurface_dir(ps, low, high, false, false);
}

int trim_psurface_u_local(gco_psurface *ps, double ustart, double uend) {
  return trim_psurface_dir(ps, ustart, uend, true, true);
}

int trim_psurface_v_local(gco_psurface *ps, double vstart, double vend) {
  return trim_psurface_dir(ps, vstart, vend, false, true);
}

int trim_face_psurface(gco_data *slots, int face) {
  const gco_data &slot = slots[face];
  const auto *f =
      slot.header && slot.header->type == GCO_FACE ? static_cast<gco_face *>(slot.body) : nullptr;
  gco_data *surface = f && f->surfid >= 0 ? &slots[f->surfid] : nullptr;
  gco_psurface *ps = surface && surface->header && surface->header->type == GCO_PSURFACE
                         ? static_cast<gco_psurface *>(surface->body)
                         : nullptr;
  gco_param_box box{};
  // Fitted on a copy, so that a failure in v leaves the u fit undone too.
  gco_psurface *fitted = ps && get_face_uv_extents(f, &box) == 0 ? copy_psurface(&ps) : nullptr;
  if (!fitted) {
    write_error_state = 1;
    return -1;
  }
  const int result = fit_psurface(fitted, box);
  if (result == 1) {
    surface->body = fitted;
    free_psurface(&ps);
  } else {
    free_psurface(&fitted);
  }
  if (result < 0) write_error_state = 1;
  return result;
}
