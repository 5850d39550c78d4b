// The rotational sweep primitive of a closed profile as boundary
// representation: per single-domain contour solid one solid of faces of
// revolution (none wider than half a turn), planar caps where the sweep
// stops short of a full turn, the profile's copies at the angular positions
// and the arcs its vertices trace between them.
#include <cmath>
#include <vector>

#include "kmd.h"
#include "primitive_internal.h"
#include "rk_shell.h"

namespace {

double pi_value() { return 4 * std::atan(1.0); }

// One variant of the closed profile: its positions, spans and caps.
struct rot_variant {
  int positions;      // angular positions of profile copies
  // Number of faces of revolution that one profile curve gives: one up to half a turn, two beyond
  // it.
  int spans;          // J
  bool caps;          // a partial sweep
  int span_first[2];  // position at each span's start
  int span_second[2]; // and at its end
  // Slots of one solid: the solid, a surface and a face per curve and span, a plane and a face per
  // cap, an edge and a curve per edge, and the vertices. Four curves over half a turn need 1 + 16
  // + 4 + 40 + 12 = 73, which is 17 * 4 + 5. These constants must change together with positions,
  // spans and the index formulas below, or neighbouring solids would overlap in the work block.
  int slots(int n) const { return caps ? (spans == 2 ? 17 * n + 5 : 10 * n + 5) : 14 * n + 1; }
  int faces(int n) const { return spans * n + (caps ? 2 : 0); }
  // Edges start behind the solid, its surface and face pairs and, for a partial sweep, two more
  // pairs for the caps. Four curves over half a turn give 21; 20 edges and their 20 curves follow,
  // so the vertices start at 61.
  int first_edge(int n) const { return 2 * spans * n + (caps ? 5 : 1); }
  int edge_count(int n) const { return (positions + spans) * n; }
  int first_vertex(int n) const { return first_edge(n) + 2 * edge_count(n); }
};

// The second span ends at position 0 again, so a full turn closes on its first profile copy and
// needs no third. The three variants are later told apart by address: pass references to these
// objects, not copies.
constexpr rot_variant kFull{2, 2, false, {0, 1}, {1, 0}};
constexpr rot_variant kOverHalf{3, 2, true, {0, 1}, {1, 2}};
// With one span the second entry of both arrays is not read.
constexpr rot_variant kUpToHalf{2, 1, true, {0, 0}, {1, 0}};

// Everything one contour solid's steps share.
struct rot_solid {
  const rot_variant *v = nullptr;
  const gco_prswp *sweep = nullptr;
  gco_data *slots = nullptr;
  const int *curves = nullptr;
  int n = 0;
  int b = 0;
  int sense = 1;
  revolution_frame frame{};
  double F[9] = {};                 // the arc frame, by rows
  std::vector<double> angles;       // span boundaries: J + 1 values
  // The pointers refer to matrices local to convert_rot_sweep_closed, so a rot_solid must not
  // outlive that call.
  std::vector<const double *> turn; // rotation record of each position (null: none)
  std::vector<double> points;       // P_i at each position: positions x n x 3

  // Edges lie in rows of n that alternate: copies at position 0, arcs of span 0, copies at
  // position 1 and so on. With n = 4, arc_edge(0, 2) is the first edge + 6 and copy_edge(1, 2) the
  // first edge + 10.
  int copy_edge(int p, int i) const { return b + v->first_edge(n) + 2 * p * n + mod(i); }
  int arc_edge(int j, int i) const { return b + v->first_edge(n) + (2 * j + 1) * n + mod(i); }
  int curve_of(int edge) const { return edge + v->edge_count(n); }
  int vertex(int p, int i) const { return b + v->first_vertex(n) + p * n + mod(i); }
  int surface(int j, int i) const { return b + 2 * (j * n + mod(i)) + 1; }
  int face(int j, int i) const { return surface(j, i) + 1; }
  int start_cap() const { return b + 2 * v->spans * n + 2; }
  int end_cap() const { return b + 2 * v->spans * n + 4; }
  // Wraps neighbours round the closed profile. The extra + n is needed because % keeps the sign in
  // C++: -1 % 4 is -1, and this gives 3.
  int mod(int i) const { return ((i % n) + n) % n; }
  const double *point(int p, int i) const { return &points[3 * (p * n + mod(i))]; }
};

} // namespace

// Points are row vectors multiplied by the 3 x 3 part of R about the axis point A. The translation
// in R[9] to R[11] is not used, since adding A back does the same work.
void rot_sweep_turn_point(const double *R, const double *A, const double *p, double *out) {
  double d[3];
  kmdVectorSubtract(d, p, A);
  for (int c = 0; c < 3; ++c) out[c] = d[0] * R[c] + d[1] * R[3 + c] + d[2] * R[6 + c] + A[c];
}

// N is the unit normal of the profile plane and u the unit direction square to both the axis and
// N. The divisions need contour axes that are not parallel and a sweep axis that does not run
// along N.
void rot_sweep_axis_frame(const gco_prswp *sweep, double *u, double *N) {
  const gco_cont_def *c = sweep->contour;
  kmdVectorCross(N, c->axis1, c->axis2);
  const double ln = kmdVectorLength(N);
  for (int k = 0; k < 3; ++k) N[k] /= ln;
  kmdVectorCross(u, sweep->axis_dir, N);
  const double lu = kmdVectorLength(u);
  for (int k = 0; k < 3; ++k) u[k] /= lu;
}

// Builds R as B^T.Q.B, where the rows of B are u, a and N: into that frame, turn about a, and
// back. B^T serves as the inverse only while the three are unit vectors at right angles. The turn
// is right-handed about a: at a quarter turn u goes to -N and N to u.
void rot_sweep_rotation(const double *A, const double *u, const double *a, const double *N,
                        double angle, double *R) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double Bm[9] = {u[0], u[1], u[2], a[0], a[1], a[2], N[0], N[1], N[2]};
  const double Q[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  double Bt[9], QB[9];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) Bt[3 * r + k] = Bm[3 * k + r];
  matrix_multiply(Q, Bm, QB);
  matrix_multiply(Bt, QB, R);
  // The translation A - A.R keeps the axis point fixed, so the record also works for transforms
  // that do not subtract A first.
  double AM[3] = {A[0], A[1], A[2]};
  vec_times_matrix(AM, R);
  for (int k = 0; k < 3; ++k) R[9 + k] = A[k] - AM[k];
}

// R[0] to R[2] turn the profile as drawn to the start, middle and end angle. R[3] and R[4] are
// relative turns for points already at the first position. Angles 0.5 to 4.5 give 0.5, 2.5 and
// 4.5, then 2 and 4.
void rot_sweep_records(const gco_prswp *sweep, bool full, double *u, double *N, double R[5][12]) {
  const double t0 = sweep->angle1, t1 = sweep->angle2, h = (t1 - t0) / 2;
  rot_sweep_axis_frame(sweep, u, N);
  const double *A = sweep->axis_origin, *a = sweep->axis_dir;
  rot_sweep_rotation(A, u, a, N, t0, R[0]);
  rot_sweep_rotation(A, u, a, N, t0 + h, R[1]);
  rot_sweep_rotation(A, u, a, N, t1, R[2]);
  // A full turn changes faces at exactly half a turn, so its second copy of
  // the profile stands there too, whatever the angles say (2 pi - 0.009 is
  // a full turn).
  rot_sweep_rotation(A, u, a, N, full ? pi_value() : h, R[3]);
  rot_sweep_rotation(A, u, a, N, t1 - t0, R[4]);
}

// The axis direction is copied without normalising, so the sweep record must hold a unit vector;
// the rotations and the arc heights rely on that too.
revolution_frame rot_sweep_frame(const gco_prswp *sweep) {
  revolution_frame f{};
  const gco_cont_def *def = sweep->contour;
  for (int k = 0; k < 3; ++k) {
    f.origin[k] = def->origin[k];
    f.x_axis[k] = def->axis1[k];
    f.y_axis[k] = def->axis2[k];
    f.axis_point[k] = sweep->axis_origin[k];
    f.axis_dir[k] = sweep->axis_dir[k];
  }
  return f;
}

// X, a profile point as drawn, tells on which side of the axis the profile lies. The first column
// of F then points from the axis to that side and the third along the axis, a right-handed frame.
// Angle 0 of an arc is thus the drawn profile, and sweep angles can be used as arc angles
// unchanged.
void rot_sweep_sense(const gco_prswp *sweep, const double *u, const double *N, const double *X,
                     double *F, int *sense) {
  double d[3];
  kmdVectorSubtract(d, X, sweep->axis_origin);
  *sense = kmdVectorDot(d, u) > 0 ? -1 : 1;
  for (int k = 0; k < 3; ++k) {
    F[3 * k] = -*sense * u[k];
    F[3 * k + 1] = *sense * N[k];
    F[3 * k + 2] = sweep->axis_dir[k];
  }
}

// The array must have room for 3 * count points, with the drawn ones in the first block. That
// block is turned to the start in place, and the others each follow from the block before by the
// same half step, so the order of the calls matters.
void rot_sweep_place_points(double *points, int count, const double *A, const double *R0,
                            const double *Rh) {
  for (int i = 0; i < count; ++i) {
    double *P = points + 3 * i;
    double at[3];
    rot_sweep_turn_point(R0, A, P, at);
    for (int k = 0; k < 3; ++k) P[k] = at[k];
    rot_sweep_turn_point(Rh, A, P, points + 3 * (count + i));
    rot_sweep_turn_point(Rh, A, points + 3 * (count + i), points + 3 * (2 * count + i));
  }
}

// Hands out a new curve and leaves the source slot as it is. Use the returned type for the new
// slot, not the source's, because a pcurve may come back as a conic. Other conics than 'a' and
// other types give 0 and a null curve.
int rot_sweep_profile_copy(gco_data *slots, int id, const double *R, bool test_arc, void **out) {
  *out = nullptr;
  gco_data &slot = slots[id];
  const int type = slot.header ? slot.header->type : -1;
  if (type == GCO_CONIC && static_cast<gco_conic *>(slot.body)->type == 'a') {
    gco_conic *c = copy_conic(reinterpret_cast<gco_conic **>(&slot.body));
    if (c && R) rotate_conic_frame(R, c);
    *out = c;
    return GCO_CONIC;
  }
  if (type == GCO_STRING) {
    gco_string *s = copy_string(reinterpret_cast<gco_string **>(&slot.body));
    if (s && R) transform_string(R, &s);
    *out = s;
    return GCO_STRING;
  }
  if (type == GCO_PCURVE) {
    gco_pcurve *p = copy_pcurve(reinterpret_cast<gco_pcurve **>(&slot.body));
    if (p && R) transform_pcurve(R, &p);
    rebase_pcurve_origin(p);
    gco_conic *arc = nullptr;
    // The tolerance is divided by the unit factor to express it in model units. When an arc fits,
    // the pcurve copy is freed here, since only the arc is handed out.
    if (p && test_arc && fit_arc_to_pcurve(p, 0.001 / model_unit_factor, &arc) == 0) {
      free_pcurve(&p);
      *out = arc;
      return GCO_CONIC;
    }
    *out = p;
    return GCO_PCURVE;
  }
  log_error("Unsupported curve type %d\n", type);
  return 0;
}

// Drops P onto the axis to get the height t and the radius. With A = (1, 2, 3), the axis along z
// and P = (5, 2, 8), t is 5, the foot (1, 2, 8) and the radius 4.
gco_conic *rot_sweep_arc(const gco_prswp *sweep, const double *F, const double *P, double alpha,
                         double beta) {
  const double *A = sweep->axis_origin, *a = sweep->axis_dir;
  double d[3], foot[3];
  kmdVectorSubtract(d, P, A);
  const double t = kmdVectorDot(d, a);
  for (int k = 0; k < 3; ++k) foot[k] = A[k] + t * a[k];
  double r2 = 0;
  for (int k = 0; k < 3; ++k) r2 += (P[k] - foot[k]) * (P[k] - foot[k]);
  // The conic wants its centre in its own frame. That is A times F plus t on the third coordinate,
  // because the third column of F is the axis direction.
  double centre[3] = {0, 0, t};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) centre[c] += A[k] * F[3 * k + c];
  return create_conic(200, centre, std::sqrt(r2), alpha, beta, F);
}

namespace {

// The steps of the three closed variants share their rules: each works from
// the layout of the variant its solid record carries.
int closed_faces(rot_solid &s, prim_work &work) {
  for (int i = 0; i < s.n; ++i)
    for (int j = 0; j < s.v->spans; ++j) {
      // The four edges go round the face: profile copy at the span's start, arc of the curve's end
      // vertex, copy at the span's end, arc of its start vertex. The surface is built from the
      // profile as drawn, so the absolute span angles are passed.
      const int edges[4] = {s.copy_edge(s.v->span_first[j], i), s.arc_edge(j, i + 1),
                            s.copy_edge(s.v->span_second[j], i), s.arc_edge(j, i)};
      gco_srevolution *surface = nullptr;
      gco_face *face = nullptr;
      create_revolution_face(&s.frame, s.slots[s.curves[i]], s.angles[j], s.angles[j + 1], s.b,
                             s.surface(j, i), edges, s.sense, &surface, &face);
      work.set(s.surface(j, i), GCO_SREVOLUTION, surface);
      work.set(s.face(j, i), GCO_FACE, face);
    }
  if (!s.v->caps) return 0;
  for (int end = 0; end < 2; ++end) {
    const int p = end ? s.v->positions - 1 : 0, face_slot = end ? s.end_cap() : s.start_cap();
    std::vector<int> edges(s.n);
    for (int i = 0; i < s.n; ++i) edges[i] = s.copy_edge(p, i);
    gco_plane *plane = nullptr;
    gco_face *face = nullptr;
    // The two caps get opposite senses because they close the solid from opposite sides. The plane
    // takes the slot just before its face.
    create_profile_plane_face(&s.frame, s.slots, s.curves, s.n, end ? s.sense : -s.sense, s.b,
                              face_slot - 1, edges.data(), s.turn[p], &plane, &face);
    work.set(face_slot - 1, GCO_PLANE, plane);
    work.set(face_slot, GCO_FACE, face);
  }
  return 0;
}

// The two faces a profile copy at position p bounds.
void copy_edge_faces(const rot_solid &s, int p, int i, int faces[2]) {
  if (!s.v->caps) {
    faces[0] = s.face(0, i);
    faces[1] = s.face(1, i);
  } else if (p == 0) {
    faces[0] = s.face(0, i);
    faces[1] = s.start_cap();
  } else if (p == s.v->positions - 1) {
    // With two spans the last copy borders the second span's face; with one span it borders the
    // same face as the first copy.
    faces[0] = s.v->spans == 2 ? s.end_cap() : s.face(0, i);
    faces[1] = s.v->spans == 2 ? s.face(1, i) : s.end_cap();
  } else {
    faces[0] = s.face(0, i);
    faces[1] = s.face(1, i);
  }
}

void closed_edges(rot_solid &s, prim_work &work) {
  for (int i = 0; i < s.n; ++i) {
    for (int p = 0; p < s.v->positions; ++p) {
      int faces[2];
      copy_edge_faces(s, p, i, faces);
      const int e = s.copy_edge(p, i);
      work.set(e, GCO_EDGE,
               create_edge(2200, s.curve_of(e), 2, faces, s.vertex(p, i), s.vertex(p, i + 1)));
      void *curve = nullptr;
      // The end copy of an over-half sweep is not tried as an arc, so there a pcurve stays a
      // pcurve even if its other copies became conics.
      const bool test_arc = !(s.v->positions == 3 && p == 2);
      const int type = rot_sweep_profile_copy(s.slots, s.curves[i], s.turn[p], test_arc, &curve);
      if (type) work.set(s.curve_of(e), type, curve);
    }
    for (int j = 0; j < s.v->spans; ++j) {
      // The arc at vertex i separates the faces of curves i and i - 1, which meet there; for i = 0
      // the latter wraps to the last curve.
      const int faces[2] = {s.face(j, i), s.face(j, i - 1)};
      const int e = s.arc_edge(j, i);
      work.set(e, GCO_EDGE,
               create_edge(2200, s.curve_of(e), 2, faces, s.vertex(s.v->span_first[j], i),
                           s.vertex(s.v->span_second[j], i)));
      // Radius and height do not change with the turn, so the vertex at position 0 serves for the
      // arcs of both spans.
      work.set(s.curve_of(e), GCO_CONIC,
               rot_sweep_arc(s.sweep, s.F, s.point(0, i), s.angles[j], s.angles[j + 1]));
    }
  }
}

void closed_vertices(rot_solid &s, prim_work &work) {
  for (int p = 0; p < s.v->positions; ++p)
    for (int i = 0; i < s.n; ++i) {
      std::vector<int> edges = {s.copy_edge(p, i - 1), s.copy_edge(p, i)};
      // A vertex gets an arc for each span that starts or ends at its position: four edges in a
      // full turn or at the middle of an over-half sweep, three at a cap. A profile of one curve
      // lists that curve's edge twice, as both neighbours wrap to it.
      for (int j = 0; j < s.v->spans; ++j)
        if (s.v->span_first[j] == p || s.v->span_second[j] == p) edges.push_back(s.arc_edge(j, i));
      work.set(
          s.vertex(p, i), GCO_VERTEX,
          create_vertex(2300, s.point(p, i), s.b, static_cast<int>(edges.size()), edges.data()));
    }
}

// Each variant's face, edge and vertex steps.
int rot_sweep_closed_full_faces(rot_solid &s, prim_work &work) { return closed_faces(s, work); }
void rot_sweep_closed_full_edges(rot_solid &s, prim_work &work) { closed_edges(s, work); }
void rot_sweep_closed_full_vertices(rot_solid &s, prim_work &work) { closed_vertices(s, work); }
int rot_sweep_closed_over_half_faces(rot_solid &s, prim_work &work) {
  return closed_faces(s, work);
}
void rot_sweep_closed_over_half_edges(rot_solid &s, prim_work &work) { closed_edges(s, work); }
void rot_sweep_closed_over_half_vertices(rot_solid &s, prim_work &work) {
  closed_vertices(s, work);
}
int rot_sweep_closed_up_to_half_faces(rot_solid &s, prim_work &work) {
  return closed_faces(s, work);
}
void rot_sweep_closed_up_to_half_edges(rot_solid &s, prim_work &work) { closed_edges(s, work); }
void rot_sweep_closed_up_to_half_vertices(rot_solid &s, prim_work &work) {
  closed_vertices(s, work);
}

// The initialisers below fill these by position: faces, edges, vertices.
struct closed_steps {
  int (*faces)(rot_solid &, prim_work &);
  void (*edges)(rot_solid &, prim_work &);
  void (*vertices)(rot_solid &, prim_work &);
};

// The points of the profile vertices at every position.
void place_points(rot_solid &s, const std::vector<double> &P, const double *Rh, const double *R01) {
  const int n = s.n;
  s.points.assign(3 * n * s.v->positions, 0.0);
  std::copy(P.begin(), P.end(), s.points.begin());
  const double *A = s.sweep->axis_origin;
  if (s.v == &kOverHalf) {
    rot_sweep_place_points(s.points.data(), n, A, s.turn[0], Rh);
    return;
  }
  // The first block moves from the drawn profile to the start angle before the second is derived
  // from it. A full turn skips this and keeps the drawn profile as position 0.
  if (s.v == &kUpToHalf)
    for (int i = 0; i < n; ++i) rot_sweep_turn_point(s.turn[0], A, &P[3 * i], &s.points[3 * i]);
  // The second copy stands half a turn on in a full sweep, but the whole sweep angle on in a sweep
  // of up to half a turn.
  const double *second = s.v == &kFull ? Rh : R01;
  for (int i = 0; i < n; ++i)
    rot_sweep_turn_point(second, A, &s.points[3 * i], &s.points[3 * (n + i)]);
}

} // namespace

namespace {

// A contour solid of one domain that holds curves: the converters build
// one solid of it, and skip any other.
bool single_domain(const gco_cont_sol *sol) {
  // The count is tested first, so doms[0] is not read when there is no domain.
  return sol->dom_count == 1 && sol->doms[0]->curve_count >= 1;
}

int convert_rot_sweep_closed(const rot_variant &v, const closed_steps &steps,
                             const gco_data &primitive, gco_data *slots, gco_data **out,
                             int *count) {
  const auto *sweep =
      static_cast<const gco_prswp *>(static_cast<gco_psol *>(primitive.body)->record);
  const double pi = pi_value(), t0 = sweep->angle1, t1 = sweep->angle2, h = (t1 - t0) / 2;
  double u[3], N[3], R[5][12];
  rot_sweep_records(sweep, &v == &kFull, u, N, R);
  const double *R0 = R[0], *Rmid = R[1], *R1 = R[2], *Rh = R[3], *R01 = R[4];
  const gco_cont_def *def = sweep->contour;
  prim_work work;
  work.source = primitive.header;
  int total = 0;
  // Sizes the work block for all solids at once. This loop and the building loop must skip the
  // same contour solids, or b would run past the counted slots.
  for (int c = 0; c < def->sol_count; ++c)
    if (single_domain(def->sols[c])) total += v.slots(def->sols[c]->doms[0]->curve_count);
  if (total > 0 && work.grow(total) != 0) return -1;
  int b = 0;
  for (int c = 0; c < def->sol_count; ++c) {
    const gco_cont_sol *sol = def->sols[c];
    if (!single_domain(sol)) continue;
    rot_solid s;
    s.v = &v;
    s.sweep = sweep;
    s.slots = slots;
    s.curves = sol->doms[0]->curves;
    s.n = sol->doms[0]->curve_count;
    s.b = b;
    s.frame = rot_sweep_frame(sweep);
    std::vector<double> P(3 * s.n);
    const double zero = 0;
    // Vertex i is curve i at parameter 0. Curve i is taken to end at vertex i + 1, so the domain
    // must list its curves head to tail.
    for (int i = 0; i < s.n; ++i) eval_curve_points(slots, s.curves[i], 1, &zero, 1, &P[3 * i]);
    // Needs the points as drawn, so it comes before place_points; the face and edge steps then
    // read the sense and F.
    rot_sweep_sense(sweep, u, N, P.data(), s.F, &s.sense);
    if (&v == &kFull) {
      // The start angle of a full turn is ignored: spans begin at the drawn profile, which the
      // null record leaves unmoved.
      s.angles = {0, pi, 2 * pi};
      s.turn = {nullptr, Rh};
    } else if (&v == &kOverHalf) {
      s.angles = {t0, t0 + h, t1};
      s.turn = {R0, Rmid, R1};
    } else {
      s.angles = {t0, t1};
      s.turn = {R0, R1};
    }
    place_points(s, P, Rh, R01);
    const int nfaces = v.faces(s.n);
    std::vector<int> faces(nfaces);
    // Faces sit at the even offsets from b + 2, each behind its surface or plane. The caps follow
    // in the same pattern, so one formula covers them.
    for (int k = 0; k < nfaces; ++k) faces[k] = b + 2 + 2 * k;
    // c also counts contour solids that were skipped, so these values can have gaps.
    work.slots[b].status = primitive.status + c;
    work.slots[b].header->dependency = 'n';
    work.set(b, GCO_BREP, create_bsolid(2400, 0, 1, &nfaces, faces.data()));
    steps.faces(s, work);
    steps.edges(s, work);
    steps.vertices(s, work);
    b += v.slots(s.n);
  }
  *out = work.slots;
  *count = work.count;
  return 0;
}

} // namespace

int convert_rot_sweep_closed_full(gco_data primitive, gco_data *slots, gco_data **out, int *count) {
  const closed_steps steps{rot_sweep_closed_full_faces, rot_sweep_closed_full_edges,
                           rot_sweep_closed_full_vertices};
  return convert_rot_sweep_closed(kFull, steps, primitive, slots, out, count);
}
int convert_rot_sweep_closed_over_half(gco_data primitive, gco_data *slots, gco_data **out,
                                       int *count) {
  const closed_steps steps{rot_sweep_closed_over_half_faces, rot_sweep_closed_over_half_edges,
                           rot_sweep_closed_over_half_vertices};
  return convert_rot_sweep_closed(kOverHalf, steps, primitive, slots, out, count);
}
int convert_rot_sweep_closed_up_to_half(gco_data primitive, gco_data *slots, gco_data **out,
                                        int *count) {
  const closed_steps steps{rot_sweep_closed_up_to_half_faces, rot_sweep_closed_up_to_half_edges,
                           rot_sweep_closed_up_to_half_vertices};
  return convert_rot_sweep_closed(kUpToHalf, steps, primitive, slots, out, count);
}

int convert_rotational_sweep_primitive(gco_data primitive, gco_data *slots, gco_data **out,
                                       int *count) {
  const auto *psol = static_cast<const gco_psol *>(primitive.body);
  const auto *sweep = psol ? static_cast<const gco_prswp *>(psol->record) : nullptr;
  // These cases return 0 without writing out or count, so the caller must set both beforehand.
  if (!sweep || !sweep->contour || sweep->contour->sol_count < 1) return 0;
  const double pi = pi_value(), turn = sweep->angle2 - sweep->angle1;
  // The full turn is tested first because it also exceeds pi. A turn of 6.275 gives 0, 3.5 gives
  // 1, and exactly pi gives 2, since one face may span half a turn.
  const int variant = std::fabs(turn - 2 * pi) < 0.01 ? 0 : turn > pi ? 1 : 2;
  using converter = int (*)(gco_data, gco_data *, gco_data **, int *);
  static const converter closed[3] = {convert_rot_sweep_closed_full,
                                      convert_rot_sweep_closed_over_half,
                                      convert_rot_sweep_closed_up_to_half};
  static const converter open[3] = {convert_rot_sweep_open_full, convert_rot_sweep_open_over_half,
                                    convert_rot_sweep_open_up_to_half};
  // The first contour solid's code decides between closed and open for the whole primitive.
  return (sweep->contour->sols[0]->code > 0 ? closed : open)[variant](primitive, slots, out, count);
}
