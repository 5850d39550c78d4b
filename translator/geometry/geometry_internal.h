// Helpers shared by the geometry kernel's sources; not part of its interface.
#pragma once

#include "rk_geometry.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

// Working storage: a few doubles on the stack, more from the heap.
template <size_t N>
class scratch {
 public:
  double *get(size_t n) {
    if (n <= N) return local_;
    heap_.assign(n, 0.0);
    return heap_.data();
  }

 private:
  double local_[N];
  std::vector<double> heap_;
};

// A pcurve that evaluators can walk: its arrays exist, its degree is at least
// 1 and it has more control points than its degree.
bool pcurve_usable(const gco_pcurve *pc);
// The same for both directions of a psurface.
bool psurface_usable(const gco_psurface *ps);
// The last stored knot of a pcurve (npoints + degree - 2).
inline double pcurve_last_knot(const gco_pcurve *pc) {
  return pc->knots[pc->npoints + pc->degree - 2];
}

// Control points of a pcurve split into (x, y, z) triples and weights.
struct pcurve_split {
  std::vector<double> xyz, w;
  explicit pcurve_split(const gco_pcurve *pc);
};

// Clears the rational flag in the record when every weight lies within 1e-8
// of the first one.
void drop_equal_weights(gco_pcurve *pc);

// Maps a parameter normalised over lo..hi to the native one.
inline double denormalise(double u, double lo, double hi) { return lo + u * (hi - lo); }

// A slot on the stack around a bare curve body, for the services that take
// the slot array and an index; never entered in a block.
struct curve_slot {
  entity_header header{};
  gco_data slot{};
  curve_slot(int type, void *body) {
    header.type = static_cast<unsigned char>(type);
    slot.header = &header;
    slot.body = body;
  }
};

// The entity type of a slot that holds a body, else -1.
inline int slot_body_type(const gco_data *slots, int index) {
  return slots && index >= 0 && slots[index].header && slots[index].body ? slots[index].header->type
                                                                         : -1;
}

// The length of a generator's curve (conic, string or pcurve); 1 for another
// kind or a pcurve whose length cannot be measured.
double generator_curve_length(const gco_generator *generator);

// A new array of n doubles and one of n ints, or neither (with a message).
bool alloc_knot_table(int n, double **values, int **multiplicities);

// The string's first section when it has at least two points, else null.
const gco_segment *string_first_leg_section(const gco_string *string);

// The installed solid-check services (rk_geo_calls.h); each reports an error
// and returns -1 when its call is not installed.
int repair_project_point_to_pcurve_span(gco_pcurve *pc, const double point[3], int span,
                                        double foot[3], double *param, double *distance);
int repair_intersect_curve_pair(void *body, int type, void *other, int other_type, double point[3],
                                double tolerance, double *param);
int repair_intersect_curve_with_line(void *body, int type, const gco_string *line, double point[3],
                                     double tolerance, double *param);
int repair_gauss_eliminate(double *matrix, int m, double *solution);

// The box, u closure and u code of a torus: ring, horn (major and minor
// radius within tol times the major one) or spindle.
struct gco_param_box;
void torus_shape(const gco_torus *to, double tol, int *uclosed, int *ucode, gco_param_box *box);

// Point and both first derivatives (origin added to the point) from the basis
// tables of the two directions (values then derivatives, degree + 1 each) and
// the first control-point indexes they weight.
void psurface_sum_derivs(const gco_psurface *ps, int ufirst, int vfirst, const double *nu,
                         const double *nv, double e[9]);
// A fingerprint of the psurface's net, knots, shape and origin (never 0).
unsigned long long psurface_net_stamp(const gco_psurface *ps);
// Drops the degeneracy codes and the iso-curve record when the surface no
// longer matches the net they were made from.
void refresh_psurface_caches(gco_psurface *ps);

// The basis of one psurface direction at the last parameter evaluated, with
// nderiv derivatives: recomputed only when the parameter moves by more than
// memo times the knot range.
struct psurface_direction_basis {
  int p = 0, nknots = 0, nderiv = 0, first = 0;
  const double *knots = nullptr;
  double last = 0.0, memo = 0.0;
  std::vector<double> values;

  void init(int degree, int npoints, const double *k, int derivs, double memo_fraction) {
    p = degree;
    nknots = npoints + degree - 1;
    knots = k;
    nderiv = derivs;
    memo = memo_fraction;
    last = k[0] - 1000.0;
    values.assign((derivs + 1) * (degree + 1), 0.0);
  }
  double lo() const { return knots[0]; }
  double hi() const { return knots[nknots - 1]; }
  bool at(double t) {
    if (std::fabs(t - last) <= memo * (hi() - lo())) return true;
    if (bspline_basis_derivs(nknots, p, knots, t, nderiv, values.data(), &first) != 0) return false;
    last = t;
    return true;
  }
};

// Checks the kind and counts (-1 after a message), then walks the (u, v)
// pairs: closed directions wrapped into the knot range, the bases of both
// directions (integer knots for kinds 's' and 'z'), and visit(i, u basis,
// v basis) per pair. A basis failure ends the walk with its messages and -1.
using psurface_pair_visit =
    std::function<void(int, const psurface_direction_basis &, const psurface_direction_basis &)>;
int walk_psurface_pairs(const gco_psurface *ps, int count, const double *uv, int nderiv,
                        double memo, const psurface_pair_visit &visit);

// ---- closest points settled over the whole entity (closest_foot.cpp) ---------------------
// The pcurve projection's span search and safeguarded iteration alone
// (curve_project.cpp): a foot near the start, not settled over the whole
// curve. Seeds that the surface projection settles itself use it.
int project_point_to_pcurve_local(gco_pcurve *pc, const double point[3], double tolerance,
                                  double foot[3], double *param, double *distance);
// A pcurve's point and first derivative at t (origin added), on the knot
// span found for t (written to span, -1 when the local evaluation served).
int eval_pcurve_point_deriv(gco_pcurve *pc, double t, int *span, double row[6]);
// Each takes a projection method's result (found, 0 or -1) and its answer,
// and returns the projection's result: 0 with the answer kept when it lies
// within the entity's ranges and no point of the entity is nearer by the
// tolerance, else 0 with the nearest point that a search over the whole
// entity finds within its ranges; -1 when there is neither. The psurface's
// search evaluates through the inversion context, filled for it.
int settle_pcurve_foot(gco_pcurve *pc, const double p[3], double tol, int found, double foot[3],
                       double *param, double *distance);
int settle_psurface_foot(const double p[3], gco_psurface *ps, double tol, int found,
                         double values[9], double uv[2]);
int settle_srev_foot(const double p[3], const gco_srevolution *sr, double tol, int found,
                     double values[9], double uv[2]);
int settle_tcyl_foot(const double p[3], const gco_tcylinder *tc, double tol, int found,
                     double values[9], double uv[2]);
int settle_rsurface_foot(const double p[3], const gco_rsurface *rs, double tol, int found,
                         double values[9], double uv[2]);
