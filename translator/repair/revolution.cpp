// Faces and curves of revolution for the rotational sweep: the side face a
// profile curve sweeps, the planar faces that close a partial turn, discs and
// sectors, and the curve routines under them (arcs from pcurves and from
// three points, images of curves in a plane's parameters, the frame of a
// conic under a transform).
#include <cmath>
#include <vector>

#include "kmd.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void sub(const double *a, const double *b, double *out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

// Multiplies p as a row vector by the 3x3 part of M, so M[0..2] is the image of the x axis,
// M[3..5] that of y and M[6..8] that of z. The translation in M[9..11] is left out: callers add it
// for points and not for directions. out must not be p, whose components are still read after
// out[0] is written.
void times_linear(const double *M, const double *p, double *out) {
  for (int j = 0; j < 3; ++j) out[j] = p[0] * M[j] + p[1] * M[3 + j] + p[2] * M[6 + j];
}

// Fixes what the uv curves built here share: a zero origin, and no trim, uniform or closed flag.
// Each point takes four doubles: u, v, an unused 0 and the weight.
gco_pcurve *uv_pcurve(int degree, int npoints, const double *points, const double *knots,
                      const double *extents, int rational, int iges_type, int planar) {
  const double origin[3] = {0, 0, 0};
  return create_pcurve(702, degree, npoints, points, knots, origin, 0, extents, 0, rational, 0,
                       iges_type, planar);
}

// The degree-1 uv line between two parameter pairs.
gco_pcurve *uv_line(const double *a, const double *b, int planar) {
  const double points[8] = {a[0], a[1], 0, 1, b[0], b[1], 0, 1};
  // Knot vectors here hold npoints + degree - 1 values, without an extra knot at either end: 2 for
  // this line, 8 for the 7 points of degree 2 in a half disc.
  const double knots[2] = {0, 1}, extents[2] = {0, 1};
  return uv_pcurve(1, 2, points, knots, extents, 0, 1, planar);
}

// A plane through the origin with the normal and the two axes.
gco_plane *make_plane(const double *normal, const double *origin, const double *x,
                      const double *y) {
  // The fourth coefficient makes a*x + b*y + c*z + d vanish at the origin point: normal (0,0,1)
  // through (0,0,5) gives d = -5.
  return create_plane(2500, normal[0], normal[1], normal[2], -kmdVectorDot(normal, origin), origin,
                      x, y);
}

// A face of one domain over the edges with their directions.
gco_face *make_face(int solid, int surface, int n, const int *edges, const int *directions,
                    int sense) {
  // Returns null, or a face without edge arrays, just as create_face left it, so callers test the
  // face and its edgecurve before they write uv curves.
  gco_face *face = create_face(2100, solid, surface, 1, n, sense);
  if (!face || !face->edgeptr) return face;
  face->nedges[0] = n;
  for (int i = 0; i < n; ++i) {
    face->edgeptr[i] = edges[i];
    face->direction[i] = directions[i];
  }
  return face;
}

// The point's frame coordinates (u, v) in the plane frame (O, X, Y).
void plane_uv(const double *p, const double *O, const double *X, const double *Y, double *u,
              double *v) {
  // The dot products are coordinates only while X and Y are perpendicular unit vectors. Any offset
  // of p out of the plane is dropped, so a point off the plane is projected onto it.
  double d[3];
  sub(p, O, d);
  *u = kmdVectorDot(d, X);
  *v = kmdVectorDot(d, Y);
}

// The uv curve of one profile curve in the unplaced sketch frame.
int profile_uv_curve(gco_data *slots, int id, const revolution_frame *frame, gco_pcurve **out) {
  // A result of -1 makes the caller give up the whole face, while 0 with *out untouched leaves
  // just this edge without a uv curve. The id indexes the slots unchecked, so it must be valid.
  const gco_data &slot = slots[id];
  const int type = slot.header ? slot.header->type : -1;
  const double *O = frame->origin, *X = frame->x_axis, *Y = frame->y_axis;
  if (type == GCO_STRING)
    return string_to_plane_uv(static_cast<const gco_string *>(slot.body), O, X, Y, out);
  if (type == GCO_PCURVE)
    return pcurve_to_plane_uv(static_cast<const gco_pcurve *>(slot.body), O, X, Y, out);
  if (type == GCO_CONIC) {
    // A conic has no direct route into the plane: it becomes a temporary pcurve, which is owned
    // here and freed once its points are mapped.
    gco_pcurve *temporary = nullptr;
    if (conic_to_pcurve(static_cast<const gco_conic *>(slot.body), &temporary) != 0) return -1;
    pcurve_to_plane_uv(temporary, O, X, Y, out);
    free_pcurve(&temporary);
    return 0;
  }
  log_error("Unsupported curve type %d\n", type);
  return 0; // the edge keeps no uv curve
}

// The placed profile plane: normal X x Y, all moved by the transform.
gco_plane *placed_profile_plane(const revolution_frame *frame, const double *M) {
  double n[3], o[3], x[3], y[3], placed_n[3];
  // The normal is taken from the unplaced axes and then moved like them. Only the origin gets the
  // translation, since directions must not shift.
  vec_cross(frame->x_axis, frame->y_axis, n);
  times_linear(M, frame->origin, o);
  vector_add(o, M + 9, o);
  times_linear(M, frame->x_axis, x);
  times_linear(M, frame->y_axis, y);
  times_linear(M, n, placed_n);
  return make_plane(placed_n, o, x, y);
}

// Foot of P on the axis, and the plane of a disc or sector through it.
gco_plane *axis_normal_plane(const revolution_frame *frame, const double *P, const double *D,
                             double *foot) {
  // The foot is A + ((P - A) . a) a, which needs a unit axis direction. With A at zero, a =
  // (0,0,1) and P = (3,0,5), along is 5 and the foot (0,0,5). The second plane axis is a x D, so
  // uv angles grow from D in the positive sense about the axis.
  const double *A = frame->axis_point, *a = frame->axis_dir;
  double d[3], y[3];
  sub(P, A, d);
  const double along = kmdVectorDot(d, a);
  for (int i = 0; i < 3; ++i) foot[i] = A[i] + along * a[i];
  vec_cross(a, D, y);
  return make_plane(a, foot, D, y);
}

} // namespace

// Moves a conic by a rigid transform in place. The centre in space is orient times vertex, so
// turning the axes already carries the centre round with them and the vertex numbers stay. Only
// the translation has to be added, expressed in the turned axes, which is why the axes are turned
// first. With an identity rotation and axes, a translation of (1,2,3) simply adds (1,2,3) to the
// vertex.
int rotate_conic_frame(const double *M, gco_conic *conic) {
  if (!conic) return -1;
  // The axes are the columns of orient; each turns as a row vector.
  for (int j = 0; j < 3; ++j) {
    // The column is copied out before it is overwritten, as times_linear reads all three
    // components for each result.
    const double axis[3] = {conic->orient[0][j], conic->orient[1][j], conic->orient[2][j]};
    double turned[3];
    times_linear(M, axis, turned);
    for (int i = 0; i < 3; ++i) conic->orient[i][j] = turned[i];
  }
  // The vertex is held in the conic's own frame: the translation is added there.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) conic->vertex[i] += M[9 + k] * conic->orient[k][i];
  return 0;
}

// Sets the flag to 1 for a straight two-point string that runs across the axis. The chord is not
// normalised, so 0.001 bounds its length along a unit axis, not an angle: with the axis on z,
// (5,0,0.0005) passes and (5,0,0.01) does not.
void is_line_normal_to_axis(const double *, const double *axis_dir, const gco_data &slot,
                            int *flag) {
  *flag = 0;
  if (!slot.header || slot.header->type != GCO_STRING || !slot.body) return;
  const gco_string *s = static_cast<const gco_string *>(slot.body);
  // A string with more than two points is not examined, even when its points are in line. Points
  // are packed three doubles each, so the second begins at offset 3.
  if (s->nsegs != 1 || !s->segments || s->segments[0].npoints != 2) return;
  double d[3];
  sub(s->segments[0].points + 3, s->segments[0].points, d);
  *flag = std::fabs(kmdVectorDot(d, axis_dir)) < 0.001 ? 1 : 0;
}

// Builds the circular arc that starts at p0, passes p1 and ends at p2, with start angle 0.
// Coincident or collinear points give -1 and a null *out; on success the caller owns the conic.
int arc_through_three_points(const double *p0, const double *p1, const double *p2,
                             gco_conic **out) {
  *out = nullptr;
  double u[3], w[3], n[3], v[3];
  sub(p1, p0, u);
  sub(p2, p0, w);
  if (vec_normalise(u) != 0 || vec_unit_cross(u, w, n, 1e-7) != 0 ||
      vec_unit_cross(n, u, v, 1e-7) != 0)
    return -1;
  // u was normalised in place, so the chord to p1 is formed again to get its length a.
  double d1[3];
  sub(p1, p0, d1);
  const double a = kmdVectorDot(d1, u), b = kmdVectorDot(w, u), c = kmdVectorDot(w, v);
  if (std::fabs(c) < 1e-7) return -1;
  // In the frame (p0; u, v) the points are (0,0), (a,0) and (b,c), and the centre is equally far
  // from all three. For (0,0), (2,0), (0,2): a = 2, b = 0, c = 2, so along = 1, across = 4 / 4 = 1
  // and the radius is the square root of 2.
  const double along = a / 2, across = (b * b + c * c - a * b) / (2 * c);
  double centre[3], r0[3], r2[3], u1[3], v1[3];
  for (int i = 0; i < 3; ++i) centre[i] = p0[i] + along * u[i] + across * v[i];
  sub(p0, centre, r0);
  const double radius = std::sqrt(kmdVectorDot(r0, r0));
  u1[0] = r0[0], u1[1] = r0[1], u1[2] = r0[2];
  if (vec_normalise(u1) != 0 || vec_unit_cross(n, u1, v1, 1e-7) != 0) return -1;
  sub(p2, centre, r2);
  // Angles count from p0 about n, whose sense runs p0, p1, p2. atan2 stops at pi, so a negative
  // angle gets a full turn: in the example above p2 comes out at -pi/2 and becomes 3pi/2, with p1
  // at pi/2 inside the sweep.
  double end = std::atan2(kmdVectorDot(r2, v1), kmdVectorDot(r2, u1));
  if (end < 0) end += 2 * kPi;
  double vertex[3], frame[9];
  if (build_local_frame(centre, u1, v1, vertex, frame) != 0) return -1;
  *out = create_conic(200, vertex, radius, 0.0, end, frame);
  return *out ? 0 : -1;
}

namespace {

int eval_at(const gco_pcurve *c, double t, double *p) { return eval_pcurve_points(c, 1, &t, 1, p); }

// The vertex is stored in the conic's own axes, so the centre in space is orient times vertex.
void arc_centre(const gco_conic *arc, double *centre) {
  for (int i = 0; i < 3; ++i) centre[i] = kmdVectorDot(arc->orient[i], arc->vertex);
}

// Whether the samples of the curve lie on the arc (and, closed, go round it).
int samples_fit_arc(const gco_pcurve *c, const gco_conic *arc, double t, bool closed) {
  const int k = span_piece_count(arc->end_angle - arc->start_angle, 1 / 1.58, 1);
  if (k < 0) return -1;
  // Ten samples a piece, with both ends of the curve left out: one piece gives N = 10, nine
  // samples and eight chords in travelled.
  const int N = 10 * k;
  double centre[3], previous[3] = {0, 0, 0}, travelled = 0;
  arc_centre(arc, centre);
  for (int i = 1; i < N; ++i) {
    double p[3], d[3];
    if (eval_at(c, static_cast<double>(i) / N, p) != 0) return -1;
    sub(p, centre, d);
    if (std::fabs(std::sqrt(kmdVectorDot(d, d)) - arc->hmajor) > t) return -1;
    if (i > 1) {
      sub(p, previous, d);
      travelled += std::sqrt(kmdVectorDot(d, d));
    }
    for (int j = 0; j < 3; ++j) previous[j] = p[j];
  }
  // A closed curve may stay within tolerance of the circle and still only go out a little and come
  // back. One that travels less than a radius is refused.
  return closed && arc->hmajor > travelled ? -1 : 0;
}

} // namespace

// Tries to replace a pcurve by a circular arc: three points on it define the arc, then samples
// between must lie within tolerance of it. Returns -1 with a null *out when they do not, and the
// caller then keeps the pcurve; on success the caller owns the arc.
int fit_arc_to_pcurve(const gco_pcurve *pcurve, double tolerance, gco_conic **out) {
  *out = nullptr;
  if (!pcurve || pcurve->degree < 2) return -1;
  double p[3][3], last[3];
  if (eval_at(pcurve, 0.0, p[0]) != 0 || eval_at(pcurve, 0.5, p[1]) != 0 ||
      eval_at(pcurve, 1.0, p[2]) != 0)
    return -1;
  double d[3];
  sub(p[2], p[0], d);
  const double gap2 = kmdVectorDot(d, d);
  double t = tolerance;
  bool closed = gap2 < t * t;
  // With the ends together, the points at 0, 0.5 and 1 would not define a circle, so the third is
  // taken at 0.75 and the true end is kept in last.
  if (closed) {
    for (int i = 0; i < 3; ++i) last[i] = p[2][i];
    if (eval_at(pcurve, 0.75, p[2]) != 0) return -1;
  }
  gco_conic *arc = nullptr;
  if (arc_through_three_points(p[0], p[1], p[2], &arc) != 0) return -1;
  // A tolerance over a tenth of the radius is too coarse to judge closure, so it shrinks to that
  // tenth, for the samples below too. With tolerance 1, a gap of 0.5 and radius 3, t becomes 0.3;
  // 0.25 exceeds 0.09, so the curve is open and the arc is built again through its real end.
  if (closed && arc->hmajor < 10 * t) {
    t = 0.1 * arc->hmajor;
    if (gap2 > t * t) {
      // Ends that far apart on so small an arc: not closed after all.
      closed = false;
      free_conic(&arc);
      if (arc_through_three_points(p[0], p[1], last, &arc) != 0) return -1;
    }
  }
  // The arc so far ends at the 0.75 sample, so a closed one is widened to the full turn.
  if (closed) arc->end_angle = arc->start_angle + 2 * kPi;
  if (samples_fit_arc(pcurve, arc, t, closed) != 0) {
    free_conic(&arc);
    return -1;
  }
  *out = arc;
  return 0;
}

// Maps the first segment of the string to a degree-1 uv curve with one knot a point: three points
// give knots 0, 1, 2 and extents 0 to 2.
int string_to_plane_uv(const gco_string *string, const double *O, const double *X, const double *Y,
                       gco_pcurve **out) {
  *out = nullptr;
  if (!string || string->nsegs < 1 || !string->segments) return -1;
  const gco_segment &seg = string->segments[0];
  const int n = seg.npoints;
  if (n < 1 || !seg.points) return -1;
  // The vector starts at zero, which leaves the unused third coordinate of each point at 0.
  std::vector<double> points(4 * n), knots(n);
  for (int i = 0; i < n; ++i) {
    plane_uv(seg.points + 3 * i, O, X, Y, &points[4 * i], &points[4 * i + 1]);
    points[4 * i + 3] = 1;
    knots[i] = i;
  }
  const double extents[2] = {0, static_cast<double>(n - 1)};
  *out = uv_pcurve(1, n, points.data(), knots.data(), extents, 0, 1, 1);
  return 0;
}

// Projecting the control points is enough, because the map to plane coordinates is affine: degree,
// knots, weights and extents carry over unchanged. The stored points are relative to the pcurve's
// origin, which is added first, so the result has a zero origin.
int pcurve_to_plane_uv(const gco_pcurve *pcurve, const double *O, const double *X, const double *Y,
                       gco_pcurve **out) {
  *out = nullptr;
  if (!pcurve || pcurve->npoints < 1 || !pcurve->points) return -1;
  const int n = pcurve->npoints;
  std::vector<double> points(4 * n);
  for (int i = 0; i < n; ++i) {
    double p[3];
    vector_add(pcurve->points + 4 * i, pcurve->origin, p);
    plane_uv(p, O, X, Y, &points[4 * i], &points[4 * i + 1]);
    points[4 * i + 3] = pcurve->points[4 * i + 3];
  }
  const double origin[3] = {0, 0, 0};
  *out = create_pcurve(702, pcurve->degree, n, points.data(), pcurve->knots, origin,
                       pcurve->trim_flag, pcurve->extents, pcurve->uniform, pcurve->rational,
                       pcurve->closed, pcurve->iges_type, pcurve->planar);
  return 0;
}

// Makes the swept surface and its four-sided face. In uv, u is the generator's parameter and v the
// rotation angle. On -1 whichever of the two was made is still handed back, for the caller to
// free.
int create_revolution_face(const revolution_frame *frame, const gco_data &profile, double start,
                           double end, int solid, int surface, const int edges[4], int sense,
                           gco_srevolution **surface_out, gco_face **face_out) {
  *surface_out = nullptr;
  *face_out = nullptr;
  const double t = 0.001 / model_unit_factor;
  const int type = profile.header ? profile.header->type : -1;
  void *record = nullptr;
  int kind = 0;
  // A string generator keeps this range of 0 to 1; arcs and pcurves replace it with their own,
  // since the uv corners below must use the generator's parameters.
  double r0 = 0, r1 = 1;
  if (type == GCO_STRING && profile.body) {
    kind = GCO_STRING;
    record = profile.body;
  } else if (type == GCO_PCURVE && profile.body) {
    gco_conic *arc = nullptr;
    if (fit_arc_to_pcurve(static_cast<const gco_pcurve *>(profile.body), t, &arc) == 0) {
      kind = GCO_CONIC;
      record = arc;
      r0 = arc->start_angle;
      r1 = arc->end_angle;
    } else {
      kind = GCO_PCURVE;
      record = profile.body;
      get_pcurve_extents(static_cast<const gco_pcurve *>(profile.body), &r0, &r1);
    }
  } else if (type == GCO_CONIC && profile.body &&
             static_cast<const gco_conic *>(profile.body)->type == 'a') {
    kind = GCO_CONIC;
    record = profile.body;
    r0 = static_cast<const gco_conic *>(profile.body)->start_angle;
    r1 = static_cast<const gco_conic *>(profile.body)->end_angle;
  } else {
    log_error("Unsupported srev generator type %d\n", type);
    return -1; // no generator: no surface and no face
  }
  const double *A = frame->axis_point, *a = frame->axis_dir;
  gco_string *axis =
      create_string(302, A[0], A[1], A[2], A[0] + a[0], A[1] + a[1], A[2] + a[2], 304);
  gco_generator *generator = create_generator(1200, kind, &record);
  // Only an arc fitted above belongs to this function; a conic that came as the profile stays with
  // its owner.
  if (kind == GCO_CONIC && record != profile.body)
    free_conic(reinterpret_cast<gco_conic **>(&record));
  if (axis && generator) *surface_out = create_srevolution(1300, start, end, axis, generator);
  free_string(&axis);
  free_generator(&generator);
  // The loop runs along the profile at start, along the path of its r1 end, back along the profile
  // at end and back along the path of its r0 end. The last two edges are used in reverse, while
  // all four uv lines follow the loop.
  const int directions[4] = {1, 1, -1, -1};
  gco_face *face = make_face(solid, surface, 4, edges, directions, sense);
  if (face && face->edgecurve) {
    const double corners[5][2] = {{r0, start}, {r1, start}, {r1, end}, {r0, end}, {r0, start}};
    for (int i = 0; i < 4; ++i) face->edgecurve[i] = uv_line(corners[i], corners[i + 1], 0);
  }
  *face_out = face;
  return *surface_out && face ? 0 : -1;
}

// Builds the planar face of a profile, with optional edges that close it against the axis. The
// edges must come in the order leading, the n curves, trailing, closer, the first and third only
// where closing holds 1. The plane is made first and stays with the caller even when the result is
// -1.
int create_closed_profile_plane_face(const revolution_frame *frame, gco_data *slots,
                                     const int *curves, int n, int sense, const int closing[2],
                                     const gco_string *leading, const gco_string *trailing,
                                     const gco_string *closer, int solid, int plane,
                                     const int *edges, const double *M, gco_plane **plane_out,
                                     gco_face **face_out) {
  *face_out = nullptr;
  *plane_out = placed_profile_plane(frame, M);
  const int f0 = closing ? closing[0] : 0, f1 = closing ? closing[1] : 0;
  // With closing {1,1} and n = 3, m is 6: leading at 0, the curves at 1 to 3, trailing at 4 and
  // closer at 5. Trailing is then entry m - 2, the one edge run in reverse.
  const int m = closing ? f0 + n + f1 + 1 : n;
  std::vector<int> directions(m, 1);
  if (closing && f1 == 1) directions[m - 2] = -1;
  gco_face *face = make_face(solid, plane, m, edges, directions.data(), sense);
  if (!face || !face->edgecurve) {
    free_face(&face);
    return -1;
  }
  // The uv curves use the unplaced frame although the plane is placed: the transform moves curves
  // and axes together, so a rigid one leaves the plane coordinates as they were.
  const double *O = frame->origin, *X = frame->x_axis, *Y = frame->y_axis;
  if (f0 == 1) string_to_plane_uv(leading, O, X, Y, &face->edgecurve[0]);
  for (int i = 0; i < n; ++i)
    if (profile_uv_curve(slots, curves[i], frame, &face->edgecurve[f0 + i]) != 0) {
      free_face(&face);
      return -1;
    }
  if (closing) {
    if (f1 == 1) string_to_plane_uv(trailing, O, X, Y, &face->edgecurve[f0 + n]);
    string_to_plane_uv(closer, O, X, Y, &face->edgecurve[f0 + n + f1]);
  }
  *face_out = face;
  return 0;
}

int create_profile_plane_face(const revolution_frame *frame, gco_data *slots, const int *curves,
                              int n, int sense, int solid, int plane, const int *edges,
                              const double *M, gco_plane **plane_out, gco_face **face_out) {
  return create_closed_profile_plane_face(frame, slots, curves, n, sense, nullptr, nullptr, nullptr,
                                          nullptr, solid, plane, edges, M, plane_out, face_out);
}

// Makes a full disc bounded by two half circles. There is no result code: a null face, or one
// without uv curves, shows what failed.
void create_revolution_disc_face(const revolution_frame *frame, int solid, int plane,
                                 const int edges[2], int sense, const double *P, const double *D,
                                 gco_plane **plane_out, gco_face **face_out) {
  double foot[3], d[3];
  *plane_out = axis_normal_plane(frame, P, D, foot);
  sub(P, frame->axis_point, d);
  // The radius is measured along D, so D must be the unit direction from the axis to P; the part
  // of d along the axis then drops out.
  const double r = kmdVectorDot(d, D);
  const int directions[2] = {1, 1};
  gco_face *face = make_face(solid, plane, 2, edges, directions, sense);
  *face_out = face;
  if (!face || !face->edgecurve) return;
  const double c30 = std::cos(kPi / 6), t30 = std::tan(kPi / 6);
  const double c60 = std::cos(kPi / 3), s60 = std::sin(kPi / 3);
  // Three arcs of 60 degrees, each with its middle point where the end tangents meet, at distance
  // r / cos 30 and weight cos 30. For r = 2 the points begin (2,0), (2,1.155), (1,1.732),
  // (0,2.309). Coordinates are stored plain, not multiplied by the weight.
  const double half[7][2] = {{r, 0},       {r, r * t30},        {r * c60, r * s60},
                             {0, r / s60}, {-r * c60, r * s60}, {-r, r * t30},
                             {-r, 0}};
  const double knots[8] = {0, 0, kPi / 3, kPi / 3, 2 * kPi / 3, 2 * kPi / 3, kPi, kPi};
  const double extents[2] = {0, kPi};
  for (int side = 0; side < 2; ++side) {
    double points[28];
    for (int k = 0; k < 7; ++k) {
      // Negating both coordinates is a half turn, so the second side starts at (-r,0), where the
      // first ends, and closes the loop.
      const double sign = side == 0 ? 1.0 : -1.0;
      points[4 * k] = sign * half[k][0];
      points[4 * k + 1] = sign * half[k][1];
      points[4 * k + 2] = 0;
      points[4 * k + 3] = k % 2 ? c30 : 1.0;
    }
    face->edgecurve[side] = uv_pcurve(2, 7, points, knots, extents, 1, 2, 1);
  }
}

// Makes the pie-shaped face of a partial turn: out along the radius at alpha, round the arc, and
// back along the radius at beta, whose edge is used in reverse. The foot of P is the uv origin and
// angles count from D.
void create_revolution_sector_face(const revolution_frame *frame, int solid, int plane,
                                   const int edges[3], int sense, double alpha, double beta,
                                   const double *P, const double *D, gco_plane **plane_out,
                                   gco_face **face_out) {
  double foot[3], d[3];
  *plane_out = axis_normal_plane(frame, P, D, foot);
  sub(P, foot, d);
  const double r = std::sqrt(kmdVectorDot(d, d));
  const int directions[3] = {1, 1, -1};
  gco_face *face = make_face(solid, plane, 3, edges, directions, sense);
  *face_out = face;
  if (!face || !face->edgecurve) return;
  const int h = span_piece_count(beta - alpha - 0.1, 3 / kPi, 1);
  if (h < 1) return; // an empty sweep has no arc (nor one beyond counting)
  const double delta = (beta - alpha) / h;
  // Neighbouring pieces share an end point. Two pieces over 90 degrees give delta = 45 degrees, 5
  // points and 6 knots, with weight cos 22.5 = 0.924 on the odd points.
  const int count = 2 * h + 1;
  std::vector<double> points(4 * count), knots(2 * h + 2);
  for (int k = 0; k < count; ++k) {
    const double theta = alpha + k * delta / 2, w = k % 2 ? std::cos(delta / 2) : 1.0;
    points[4 * k] = r * std::cos(theta) / w;
    points[4 * k + 1] = r * std::sin(theta) / w;
    points[4 * k + 3] = w;
  }
  // Each joint is a double knot, so the pieces meet at an actual point of the arc and the
  // parameter runs from 0 to the whole sweep.
  for (int j = 0; j <= h; ++j) knots[2 * j] = knots[2 * j + 1] = j * delta;
  const double extents[2] = {0, h * delta};
  const double origin2[2] = {0, 0}, first[2] = {r * std::cos(alpha), r * std::sin(alpha)};
  const double second[2] = {r * std::cos(beta), r * std::sin(beta)};
  face->edgecurve[0] = uv_line(origin2, first, 1);
  face->edgecurve[1] = uv_pcurve(2, count, points.data(), knots.data(), extents, 1, 2, 1);
  face->edgecurve[2] = uv_line(second, origin2, 1);
}
