// The pipe primitive as boundary representation: a circular profile swept
// along its centre line, one tube (or two for a hollow pipe), each wall made
// of two half faces per segment, closed by planar end faces. This file holds
// the layout shared by both construction paths and the revolution path (a
// straight string or a chain of circular arcs, every wall an exact surface
// of revolution).
#include <cmath>
#include <vector>

#include "kmd.h"
#include "pipe_internal.h"
#include "rk_shell.h"

namespace {

// Builds the boundary of a pipe in two stages. First each tube's surfaces, curves and section
// points are computed along the centre line into a pipe_tube, which owns them. Then the work slots
// are allocated and filled with copies, at ids that pipe_layout computes from tube, segment and
// half, so faces, edges and vertices can name one another before they exist. The order of curves
// within a tube must match that numbering. A centre line that closes on itself is stitched
// together afterwards, and the tubes are released at the end.
constexpr double kPi = 3.14159265358979323846;
constexpr double kRingTolerance = 0.001; // radians

// The conic's centre in model space: its orientation applied to its vertex.
void conic_centre(const gco_conic *c, double *out) {
  for (int r = 0; r < 3; ++r)
    out[r] = c->orient[r][0] * c->vertex[0] + c->orient[r][1] * c->vertex[1] +
             c->orient[r][2] * c->vertex[2];
}

void conic_axis(const gco_conic *c, int column, double *out) {
  for (int r = 0; r < 3; ++r) out[r] = c->orient[r][column];
}

int fail_with(const char *message) {
  log_error("%s", message);
  return -1;
}

} // namespace

// ---- the layout ---------------------------------------------------------------------------

int pipe_layout::slot_count() const { return N * (14 * S + 6) + 5; }
// Slots run in this order: solid 0, start plane 1, start face 2, the lateral surface and face
// pairs, far plane and face, edges, their curves, vertices. With one segment and one tube the
// pairs take 3 to 6, the far plane 7, the far face 8, edges 9 to 14, curves 15 to 20 and vertices
// 21 to 24, which makes the 25 slots of slot_count.
int pipe_layout::far_plane() const { return 4 * S * N + 3; }
int pipe_layout::far_face() const { return 4 * S * N + 4; }
int pipe_layout::surface(int i, int j, int h) const { return 4 * (i * S + j) + 3 + 2 * h; }
int pipe_layout::face(int i, int j, int h) const { return surface(i, j, h) + 1; }
// A tube's edges alternate between two section halves and two seams: offsets 0 and 1 are section
// 0, 2 and 3 the seams of segment 0, 4 and 5 section 1. A tube therefore has 4 * S + 2 edges.
int pipe_layout::section_edge(int i, int k, int h) const {
  return 4 * S * N + 5 + (4 * S + 2) * i + 4 * k + h;
}
int pipe_layout::seam_edge(int i, int j, int h) const {
  return 4 * S * N + 5 + (4 * S + 2) * i + 4 * j + 2 + h;
}
int pipe_layout::curve_of(int edge) const { return edge + (4 * S + 2) * N; }
int pipe_layout::vertex(int i, int k, int h) const {
  return 4 * S * N + 5 + 2 * (4 * S + 2) * N + (2 * S + 2) * i + 2 * k + h;
}

void pipe_tube::release() {
  for (gco_srevolution *&s : revolutions)
    if (s) free_srevolution(&s);
  for (gco_psurface *&s : patches)
    if (s) free_psurface(&s);
  // curve_types runs parallel to curves, because a bare pointer doesn't tell which free function
  // fits.
  for (size_t k = 0; k < curves.size(); ++k) free_pipe_curve(curve_types[k], &curves[k]);
  if (start_plane) free_plane(&start_plane);
  if (far_plane) free_plane(&far_plane);
}

void free_pipe_curve(int type, void **curve) {
  if (!*curve) return;
  if (type == GCO_CONIC) free_conic(reinterpret_cast<gco_conic **>(curve));
  if (type == GCO_STRING) free_string(reinterpret_cast<gco_string **>(curve));
  if (type == GCO_PCURVE) free_pcurve(reinterpret_cast<gco_pcurve **>(curve));
  *curve = nullptr;
}

// ---- faces, edges and vertices (both paths) -------------------------------------------------

namespace {

// A copy of a plane body.
gco_plane *plane_copy(const gco_plane *p) {
  return create_plane(2500, p->a, p->b, p->c, p->d, p->org, p->uvec, p->vvec);
}

// The two rational quadratic half circles of radius r in a plane's
// parameters, from angle 0 through pi (half 0) and on to 2 pi (half 1).
gco_pcurve *end_face_half_circle(double r, int half) {
  const double c = std::cos(kPi / 3), s = std::sin(kPi / 3);
  const double f = r * (s - (1 - c) * std::tan(kPi / 6));
  const double w = std::cos(kPi / 6);
  // Three 60 degree pieces make the half circle. Even points lie on the circle with weight 1; odd
  // ones sit where the tangents meet, with weight cos(pi / 6). For r = 1 these are (1, 0.577), (0,
  // 1.155) and (-1, 0.577). Half 1 negates both coordinates, a half turn, so it starts where half
  // 0 ends.
  const double xy[7][2] = {{r, 0},          {r, f},  {r * c, r * s}, {0, r / s},
                           {-r * c, r * s}, {-r, f}, {-r, 0}};
  double points[28];
  for (int k = 0; k < 7; ++k) {
    const double sign = half ? -1 : 1;
    points[4 * k] = sign * xy[k][0];
    points[4 * k + 1] = sign * xy[k][1];
    points[4 * k + 2] = 0;
    points[4 * k + 3] = k % 2 ? w : 1;
  }
  const double knots[8] = {0, 0, kPi / 3, kPi / 3, 2 * kPi / 3, 2 * kPi / 3, kPi, kPi};
  const double origin[3] = {0, 0, 0}, extents[2] = {0, kPi};
  return create_pcurve(702, 2, 7, points, knots, origin, 0, extents, 0, 1, 0, 1, 1);
}

} // namespace

// Each loop is two half circles, with edges listed in pairs per loop. Loop 0 is the outer
// boundary; further loops are holes, so their uses and parameter curves are reversed. Reversed,
// half 0 ends at (r, 0), where reversed half 1 begins, so the same edge order still chains.
gco_face *create_circular_end_face(const gco_plane *plane, int direction, const double *radii,
                                   int ndom, int solid, int plane_slot, const int *edges,
                                   prim_work &work) {
  work.set(plane_slot, GCO_PLANE, plane_copy(plane));
  gco_face *face = create_face(2100, solid, plane_slot, ndom, 2 * ndom, direction);
  if (!face) return nullptr;
  for (int d = 0; d < ndom; ++d) {
    face->nedges[d] = 2;
    for (int h = 0; h < 2; ++h) {
      const int k = 2 * d + h;
      face->edgeptr[k] = edges[k];
      face->direction[k] = d == 0 ? 1 : -1;
      face->edgecurve[k] = end_face_half_circle(radii[d], h);
      if (d > 0) reverse_pcurve(&face->edgecurve[k]);
    }
  }
  return face;
}

gco_face *create_box_face(const gco_param_box &box, int solid, int surface, const int edges[4],
                          int direction) {
  gco_face *face = create_face(2100, solid, surface, 1, 4, direction);
  if (!face) return nullptr;
  box_domain(face, edges, box.umin, box.vmin, box.umax, box.vmax);
  return face;
}

int set_up_pipe_work(const pipe_layout &L, const gco_data &primitive, prim_work &work) {
  work.source = primitive.header;
  if (work.grow(L.slot_count()) != 0) return -1;
  // The face list follows the tubes in order between the two end faces, all in one shell.
  // close_pipe_ring later filters this list. The work slots must be grown before anything is set
  // in them.
  std::vector<int> faces;
  faces.push_back(2);
  for (int i = 0; i < L.N; ++i)
    for (int j = 0; j < L.S; ++j)
      for (int h = 0; h < 2; ++h) faces.push_back(L.face(i, j, h));
  faces.push_back(L.far_face());
  const int nfaces = static_cast<int>(faces.size());
  work.slots[0].status = primitive.status;
  work.slots[0].header->dependency = 'n';
  work.set(0, GCO_BREP, create_bsolid(2400, 0, 1, &nfaces, faces.data()));
  return work.slots[0].body ? 0 : -1;
}

void create_pipe_end_faces(const pipe_layout &L, const std::vector<pipe_tube> &tubes,
                           prim_work &work) {
  std::vector<double> radii;
  std::vector<int> start, end;
  for (int i = 0; i < L.N; ++i) {
    radii.push_back(tubes[i].radius);
    for (int h = 0; h < 2; ++h) {
      start.push_back(L.section_edge(i, 0, h));
      end.push_back(L.section_edge(i, L.S, h));
    }
  }
  // The start plane's normal is d x (T x d), which is the tangent T and points into the pipe, so
  // the face takes direction -1 to look outward. The far face takes 1. Tube 0 supplies both
  // planes, since the tubes share one centre line.
  work.set(2, GCO_FACE,
           create_circular_end_face(tubes[0].start_plane, -1, radii.data(), L.N, 0, 1, start.data(),
                                    work));
  work.set(L.far_face(), GCO_FACE,
           create_circular_end_face(tubes[0].far_plane, 1, radii.data(), L.N, 0, L.far_plane(),
                                    end.data(), work));
}

// The loop of a lateral face: straight rows (seam h, section j + 1, seam
// 1 - h, section j) or arc rows (section j, seam 1 - h, section j + 1, seam h).
void lateral_face_edges(const pipe_layout &L, int i, int j, int h, bool arc, int edges[4]) {
  // The two layouts reflect how the walls are turned: an arc wall has the section as its
  // generator, a straight one the line along the pipe, so the parameter directions swap. Half h
  // lies between seam h and seam 1 - h in both.
  if (arc) {
    edges[0] = L.section_edge(i, j, h);
    edges[1] = L.seam_edge(i, j, 1 - h);
    edges[2] = L.section_edge(i, j + 1, h);
    edges[3] = L.seam_edge(i, j, h);
  } else {
    edges[0] = L.seam_edge(i, j, h);
    edges[1] = L.section_edge(i, j + 1, h);
    edges[2] = L.seam_edge(i, j, 1 - h);
    edges[3] = L.section_edge(i, j, h);
  }
}

void create_pipe_edges(const pipe_layout &L, const std::vector<pipe_tube> &tubes, prim_work &work) {
  for (int i = 0; i < L.N; ++i) {
    const pipe_tube &t = tubes[i];
    for (int k = 0; k <= L.S; ++k)
      for (int h = 0; h < 2; ++h) {
        const int before = k == 0 ? 2 : L.face(i, k - 1, h);
        const int after = k == L.S ? L.far_face() : L.face(i, k, h);
        // A section edge joins the segments on either side of it; at the pipe's ends an end face
        // stands in for the missing one. The end face is listed first at both ends, so the last
        // section swaps the pair.
        const int faces[2] = {k == L.S ? L.far_face() : before, k == L.S ? before : after};
        const int edge = L.section_edge(i, k, h);
        work.set(edge, GCO_EDGE,
                 create_edge(2200, L.curve_of(edge), 2, faces, L.vertex(i, k, h),
                             L.vertex(i, k, 1 - h)));
      }
    for (int j = 0; j < L.S; ++j)
      for (int h = 0; h < 2; ++h) {
        const int faces[2] = {L.face(i, j, 0), L.face(i, j, 1)};
        const int edge = L.seam_edge(i, j, h);
        work.set(edge, GCO_EDGE,
                 create_edge(2200, L.curve_of(edge), 2, faces, L.vertex(i, j, h),
                             L.vertex(i, j + 1, h)));
      }
    // The curves, in the tube's order: section 0 halves, then per segment
    // seam 0, seam 1 and the halves of the next section.
    for (size_t c = 0; c < t.curves.size(); ++c) {
      // Examples of the mapping: c = 1 is half 1 of section 0, c = 2 is seam 0 of segment 0, c = 4
      // is half 0 of section 1 and c = 7 is seam 1 of segment 1. The tube keeps its own curve, so
      // a copy is stored.
      const int k = static_cast<int>(c);
      const int edge = k < 2             ? L.section_edge(i, 0, k)
                       : (k - 2) % 4 < 2 ? L.seam_edge(i, (k - 2) / 4, (k - 2) % 4)
                                         : L.section_edge(i, (k - 2) / 4 + 1, (k - 2) % 4 - 2);
      work.set(L.curve_of(edge), t.curve_types[c], copy_pipe_curve(t.curve_types[c], t.curves[c]));
    }
  }
}

// The revolution path's edges: its curves are conics and strings, copied as
// they are.
void create_pipe_revolution_edges(const pipe_layout &L, const std::vector<pipe_tube> &tubes,
                                  prim_work &work) {
  create_pipe_edges(L, tubes, work);
}

void *copy_pipe_curve(int type, void *curve) {
  if (type == GCO_CONIC) return copy_conic(reinterpret_cast<gco_conic **>(&curve));
  if (type == GCO_STRING) return copy_string(reinterpret_cast<gco_string **>(&curve));
  if (type == GCO_PCURVE) {
    gco_pcurve *copy = copy_pcurve(reinterpret_cast<gco_pcurve **>(&curve));
    if (copy) rebase_pcurve_origin(copy);
    return copy;
  }
  return nullptr;
}

// Moves the first control point into the origin without moving the curve. With origin x 0 and
// points at x 5 and 7, the origin becomes 5 and the points 0 and 2. The first point is saved
// beforehand because the loop overwrites it.
void rebase_pcurve_origin(gco_pcurve *pcurve) {
  if (!pcurve || !pcurve->points || pcurve->npoints < 1) return;
  double first[3];
  for (int k = 0; k < 3; ++k) first[k] = pcurve->points[k];
  for (int i = 0; i < pcurve->npoints; ++i)
    for (int k = 0; k < 3; ++k) pcurve->points[4 * i + k] -= first[k];
  for (int k = 0; k < 3; ++k) pcurve->origin[k] += first[k];
}

void create_pipe_vertices(const pipe_layout &L, const std::vector<pipe_tube> &tubes,
                          prim_work &work) {
  for (int i = 0; i < L.N; ++i)
    for (int k = 0; k <= L.S; ++k)
      for (int h = 0; h < 2; ++h) {
        // Both section halves end at this vertex, plus seam h of the segment on each side: three
        // edges at the pipe's ends and four in between. The tube stores two points per section, so
        // section 1, h = 1 starts at value 9.
        std::vector<int> edges = {L.section_edge(i, k, 0), L.section_edge(i, k, 1)};
        if (k < L.S) edges.push_back(L.seam_edge(i, k, h));
        if (k > 0) edges.push_back(L.seam_edge(i, k - 1, h));
        const int v = L.vertex(i, k, h);
        work.set(v, GCO_VERTEX,
                 create_vertex(2300, &tubes[i].vertices[3 * (2 * k + h)], 0,
                               static_cast<int>(edges.size()), edges.data()));
      }
}

// ---- the revolution path ------------------------------------------------------------------

int classify_pipe_centre_line(int ncurves, const int *ids, gco_data *slots) {
  if (ncurves == 1) {
    const gco_data &s = slots[ids[0]];
    // A lone string has to return here, because the loop below would turn it into a parameter
    // curve and send it down the other path.
    if (s.header->type == GCO_STRING) return 1;
    if (s.header->type == GCO_CONIC && static_cast<gco_conic *>(s.body)->type == 'a') return 1;
    if (s.header->type == GCO_PCURVE) return 0;
  }
  int conics = 0;
  for (int k = 0; k < ncurves; ++k) {
    gco_data &s = slots[ids[k]];
    if (s.header->type == GCO_CONIC) {
      ++conics;
      continue;
    }
    // Strings in a chain are replaced in the caller's slots, record and type together, so the
    // general path finds them already converted. A string that fails to convert stays as it is.
    if (s.header->type == GCO_STRING) {
      gco_pcurve *line = nullptr;
      if (string_to_pcurve(static_cast<gco_string *>(s.body), &line) == 0 && line) {
        free_string(reinterpret_cast<gco_string **>(&s.body));
        s.body = line;
        s.header->type = GCO_PCURVE;
      }
    }
    // After this the count can't reach ncurves again: a string followed by two conics ends at -1 +
    // 2 = 1, not 3, so the chain goes to the general path.
    conics = -1;
  }
  return conics == ncurves ? 1 : 0;
}

namespace {

// The start frame of a string: d normal to its tangent in the plane of its
// two largest components, c = T x d.
int choose_string_start_frame(const double *T, double *d, double *c) {
  // k is the smallest component of the tangent. Leaving it out keeps d well away from zero length.
  // T = (0, 0, 1) gives k = 0, a = 1, b = 2, so d = (0, 1, 0) and c = (-1, 0, 0). The three
  // indices add up to 3, which yields b.
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(T[i]) < std::fabs(T[k])) k = i;
  const int a = (k + 1) % 3 < (k + 2) % 3 ? (k + 1) % 3 : (k + 2) % 3;
  const int b = 3 - k - a;
  d[k] = 0;
  d[a] = T[b];
  d[b] = -T[a];
  if (vec_normalise(d) != 0) return -1;
  return vec_unit_cross(T, d, c, 0.001);
}

// A half circle of the section about P in the frame (d, c).
gco_conic *section_arc(const double *P, const double *d, const double *c, double radius, int half) {
  double dd[3] = {d[0], d[1], d[2]}, cc[3] = {c[0], c[1], c[2]}, q[3], frame[9];
  if (build_local_frame(P, dd, cc, q, frame) != 0) return nullptr;
  return create_conic(200, q, radius, half * kPi, (half + 1) * kPi, frame);
}

gco_plane *plane_through(const double *n, const double *P, const double *x, const double *y) {
  return create_plane(2500, n[0], n[1], n[2], -kmdVectorDot(n, P), P, x, y);
}

// The plane of a section arc: its centre and frame.
gco_plane *create_section_plane(const gco_conic *arc) {
  double C[3], x[3], y[3], n[3];
  conic_centre(arc, C);
  conic_axis(arc, 0, x);
  conic_axis(arc, 1, y);
  conic_axis(arc, 2, n);
  return plane_through(n, C, x, y);
}

struct centre_line {
  std::vector<double> values; // per curve: start point, start tangent, end point, end tangent
  const double *start(int j) const { return &values[12 * j]; }
  const double *start_tangent(int j) const { return &values[12 * j + 3]; }
  const double *end(int j) const { return &values[12 * j + 6]; }
};

// Fixes where seam 0 begins, at P + rho * d. For a string d is a chosen normal; for an arc it
// points from P to the arc's centre, putting seam 0 on the inner side of the bend. The two ends of
// half 0 become the first two vertices, and d goes back to the caller for the first straight wall.
int create_revolution_start_section(const gco_ppipe *pipe, gco_data *slots, const centre_line &line,
                                    double rho, pipe_tube &t, double *d) {
  const double *P = line.start(0), *T = line.start_tangent(0);
  const gco_data &first = slots[pipe->curves[0]];
  double c[3], n[3];
  if (first.header->type == GCO_STRING) {
    if (choose_string_start_frame(T, d, c) != 0) return -1;
  } else {
    double C[3];
    conic_centre(static_cast<const gco_conic *>(first.body), C);
    kmdVectorSubtract(d, C, P);
    if (vec_normalise(d) != 0 || vec_unit_cross(T, d, c, 1e-6) != 0) return -1;
  }
  if (vec_unit_cross(d, c, n, 1e-6) != 0) return -1;
  t.start_plane = plane_through(n, P, d, c);
  for (int h = 0; h < 2; ++h) {
    gco_conic *arc = section_arc(P, d, c, rho, h);
    if (!arc) return -1;
    t.curves.push_back(arc);
    t.curve_types.push_back(GCO_CONIC);
  }
  const double ends[2] = {0, 1};
  double points[6];
  if (!t.start_plane ||
      eval_conic_points(static_cast<gco_conic *>(t.curves[0]), 2, ends, 1, points) != 0)
    return -1;
  t.vertices.assign(points, points + 6);
  return 0;
}

// The two half walls of a straight segment: the string turned about itself.
int create_line_segment_surface(const gco_string *axis, const double *d, double rho, pipe_tube &t) {
  if (axis->nsegs < 1 || !axis->segments || axis->segments[0].npoints < 2) return -1;
  for (int h = 0; h < 2; ++h) {
    gco_string *wall = copy_string(const_cast<gco_string **>(&axis));
    if (!wall) return -1;
    for (int p = 0; p < 2 && p < wall->segments[0].npoints; ++p)
      for (int k = 0; k < 3; ++k) wall->segments[0].points[3 * p + k] += rho * d[k];
    void *record = wall;
    gco_generator *g = create_generator(1200, 3, &record);
    gco_string *axis_copy = copy_string(const_cast<gco_string **>(&axis));
    // Half h turns the offset line from h * pi to (h + 1) * pi, so it starts on seam h. The
    // helpers are freed right after, so the surface must not depend on them.
    t.revolutions.push_back(create_srevolution(1300, h * kPi, (h + 1) * kPi, axis_copy, g));
    free_generator(&g);
    free_string(&axis_copy);
    free_string(&wall);
    if (!t.revolutions.back()) return -1;
  }
  return 0;
}

// The two half walls of an arc segment: the section halves turned about the
// arc's axis through its angle.
int create_arc_segment_surface(const gco_conic *arc, pipe_tube &t, size_t section) {
  double C[3], n[3];
  conic_centre(arc, C);
  conic_axis(arc, 2, n);
  for (int h = 0; h < 2; ++h) {
    gco_string *axis =
        create_string(302, C[0], C[1], C[2], C[0] + n[0], C[1] + n[1], C[2] + n[2], 304);
    // The generator is the section half computed last, and turning it through the arc's angle
    // carries it to the next section. It still belongs to the tube; only the generator and the
    // axis are freed here.
    void *record = t.curves[section + h];
    gco_generator *g = create_generator(1200, 2, &record);
    t.revolutions.push_back(
        create_srevolution(1300, 0, arc->end_angle - arc->start_angle, axis, g));
    free_generator(&g);
    free_string(&axis);
    if (!t.revolutions.back()) return -1;
  }
  return 0;
}

// Seams and the next section's halves from the segment's two surfaces.
int segment_curves(pipe_tube &t, bool arc) {
  // The seam is the isocurve at the start of each half wall and the next section the one at its
  // far end, in opposite parameter directions for arc and straight walls. All four are collected
  // before any is pushed, so a failure can free them and the tube's curve order stays intact.
  const size_t first = t.revolutions.size() - 2;
  void *seam[2] = {}, *next[2] = {};
  int seam_type[2] = {}, next_type[2] = {};
  for (int h = 0; h < 2; ++h) {
    const gco_srevolution *sr = t.revolutions[first + h];
    const int seam_dir = arc ? 1 : 2, next_dir = arc ? 2 : 1;
    if (eval_srev_isocurve(sr, seam_dir, 0, 1, &seam_type[h], &seam[h]) != 0 ||
        eval_srev_isocurve(sr, next_dir, 1, 1, &next_type[h], &next[h]) != 0) {
      for (int k = 0; k < 2; ++k) {
        free_pipe_curve(seam_type[k], &seam[k]);
        free_pipe_curve(next_type[k], &next[k]);
      }
      return -1;
    }
  }
  for (int h = 0; h < 2; ++h) {
    t.curves.push_back(seam[h]);
    t.curve_types.push_back(seam_type[h]);
  }
  for (int h = 0; h < 2; ++h) {
    t.curves.push_back(next[h]);
    t.curve_types.push_back(next_type[h]);
  }
  return 0;
}

// The end points of a section half: its points at the two ends.
int curve_ends(int type, void *curve, double *out) {
  const double ends[2] = {0, 1};
  if (type == GCO_CONIC) return eval_conic_points(static_cast<gco_conic *>(curve), 2, ends, 1, out);
  if (type == GCO_STRING) {
    const gco_segment &s = static_cast<gco_string *>(curve)->segments[0];
    for (int k = 0; k < 3; ++k) {
      out[k] = s.points[k];
      out[3 + k] = s.points[3 * (s.npoints - 1) + k];
    }
    return 0;
  }
  return -1;
}

int create_pipe_revolution_surfaces(const gco_ppipe *pipe, double rho, gco_data *slots,
                                    pipe_tube &t) {
  centre_line line;
  const int S = pipe->curve_count;
  line.values.resize(12 * S);
  for (int j = 0; j < S; ++j) {
    const double params[2] = {0, 1};
    double out[12];
    if (eval_curve_derivs(slots, pipe->curves[j], 2, params, 1, out) != 0)
      return fail_with("Error in evaluating pipe centre line points\n");
    std::copy(out, out + 12, &line.values[12 * j]);
  }
  double d[3];
  if (create_revolution_start_section(pipe, slots, line, rho, t, d) != 0)
    return fail_with("Error in calculating pipe starting plane\n");
  for (int j = 0; j < S; ++j) {
    const gco_data &curve = slots[pipe->curves[j]];
    // The current section is the last pair of curves. The index is taken before segment_curves
    // appends four more, after which the last pair is the next section.
    const size_t section = t.curves.size() - 2;
    int rc = -1;
    if (curve.header->type == GCO_STRING)
      rc = create_line_segment_surface(static_cast<const gco_string *>(curve.body), d, rho, t);
    else if (curve.header->type == GCO_CONIC)
      rc = create_arc_segment_surface(static_cast<const gco_conic *>(curve.body), t, section);
    double ends[6];
    if (rc == 0) rc = segment_curves(t, curve.header->type == GCO_CONIC);
    if (rc == 0)
      rc = curve_ends(t.curve_types[t.curves.size() - 2], t.curves[t.curves.size() - 2], ends);
    if (rc == 0) {
      t.vertices.insert(t.vertices.end(), ends, ends + 6);
      // d is renewed as the direction from the centre line's end to the new section's first point,
      // which is where seam 0 arrives. Normalising fails if the two coincide.
      kmdVectorSubtract(d, ends, line.end(j));
      rc = vec_normalise(d);
    }
    if (rc != 0) return fail_with("Error in generation of pipe surfaces\n");
  }
  // The far plane: the last section's half 0 in its own frame.
  if (t.curve_types[t.curves.size() - 2] != GCO_CONIC)
    return fail_with("Error in generation of pipe surfaces\n");
  t.far_plane = create_section_plane(static_cast<const gco_conic *>(t.curves[t.curves.size() - 2]));
  return t.far_plane ? 0 : -1;
}

void create_pipe_revolution_faces(const pipe_layout &L, const std::vector<pipe_tube> &tubes,
                                  prim_work &work) {
  create_pipe_end_faces(L, tubes, work);
  for (int i = 0; i < L.N; ++i)
    for (int j = 0; j < L.S; ++j)
      for (int h = 0; h < 2; ++h) {
        gco_srevolution *sr = tubes[i].revolutions[2 * j + h];
        const bool arc = sr->generator && sr->generator->kind != GCO_STRING;
        int edges[4];
        lateral_face_edges(L, i, j, h, arc, edges);
        // Straight and arc walls need opposite directions because their parameters are swapped.
        // The inner tube of a hollow pipe flips the result again, since its wall faces the hole.
        const int direction = (arc ? 1 : -1) * (i == 0 ? 1 : -1);
        gco_param_box box;
        get_srev_param_box(sr, &box);
        work.set(L.surface(i, j, h), GCO_SREVOLUTION, copy_srevolution(&sr));
        work.set(L.face(i, j, h), GCO_FACE,
                 create_box_face(box, 0, L.surface(i, j, h), edges, direction));
      }
}

} // namespace

// A centre line of arcs that comes back to its start: the end faces go, the
// last sections become the first ones, and the solid is extracted anew.
int close_pipe_ring(const pipe_layout &L, prim_work &work) {
  // Both end faces are dropped from the slots and the solid, leaving the last section and section
  // 0 as two coincident sets of edges that still have to be joined.
  gco_data *w = work.slots;
  w[2].status = -1;
  w[L.far_face()].status = -1;
  auto *solid = static_cast<gco_bsolid *>(w[0].body);
  std::vector<int> faces;
  for (int k = 0; k < solid->nfaces[0]; ++k)
    if (solid->faces[k] != 2 && solid->faces[k] != L.far_face()) faces.push_back(solid->faces[k]);
  const int half = static_cast<int>(faces.size()) / 2;
  const int counts[2] = {half, static_cast<int>(faces.size()) - half};
  free_bsolid(reinterpret_cast<gco_bsolid **>(&w[0].body));
  w[0].body = create_bsolid(2400, 0, 2, counts, faces.data());
  for (int i = 0; i < L.N; ++i)
    for (int h = 0; h < 2; ++h) {
      // The last segment's faces take section 0's edges in place of the far ones; index 2 is the
      // next section in an arc row. Those edges in turn name the last face where they named start
      // face 2, and the last seams end at section 0's vertices. The far section is then no longer
      // referred to by the walls.
      const int face_id = L.face(i, L.S - 1, h), first = L.section_edge(i, 0, h);
      static_cast<gco_face *>(w[face_id].body)->edgeptr[2] = first;
      auto *edge = static_cast<gco_edge *>(w[first].body);
      for (int &f : edge->faces)
        if (f == 2) f = face_id;
      static_cast<gco_edge *>(w[L.seam_edge(i, L.S - 1, h)].body)->vertices[1] = L.vertex(i, 0, h);
      add_vertex_edge(w, L.vertex(i, 0, h), L.seam_edge(i, L.S - 1, h));
    }
  // Copying from the solid collects the ring into a new block. The old slots are released only
  // after the copy succeeds; otherwise the edited ones stay in place.
  gco_block block{w, work.count, work.count, -1}, out{};
  if (copy_brep_block(&block, 0, &out) != 0) return 0;
  work.release();
  work.slots = out.slots;
  work.count = out.count;
  return 0;
}

// A centre line of arcs closes into a ring when its angles span a whole
// turn and its far end meets its start: an S-bend of two quarter arcs turning
// opposite ways spans a whole turn too, and stays an open pipe.
bool pipe_ring_closes(const gco_ppipe *pipe, const gco_data *slots) {
  const gco_data &first = slots[pipe->curves[0]], &second = slots[pipe->curves[1]];
  const gco_data &last = slots[pipe->curves[pipe->curve_count - 1]];
  if (first.header->type != GCO_CONIC || second.header->type != GCO_CONIC ||
      last.header->type != GCO_CONIC)
    return false;
  const auto *a = static_cast<const gco_conic *>(first.body);
  const auto *b = static_cast<const gco_conic *>(second.body);
  // Two arcs from 0 to pi and pi to 2 pi leave no angle over and pass; arcs from 0 to pi / 2 and
  // on to pi leave pi and stay open.
  if (2 * kPi - std::fabs(b->end_angle - a->start_angle) >= kRingTolerance) return false;
  const double start = 0, end = 1;
  double p[3], q[3];
  if (eval_conic_points(a, 1, &start, 1, p) != 0 ||
      eval_conic_points(static_cast<const gco_conic *>(last.body), 1, &end, 1, q) != 0)
    return false;
  const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  // The allowed gap grows with the arc's size: an hmajor of 50 permits 5.1e-5.
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= 1e-6 * (1 + std::fabs(a->hmajor));
}

int convert_pipe_by_revolution(const pipe_layout &L, const gco_data &primitive, gco_data *slots,
                               prim_work &work) {
  const auto *pipe =
      static_cast<const gco_ppipe *>(static_cast<gco_psol *>(primitive.body)->record);
  std::vector<pipe_tube> tubes(L.N);
  const double radii[2] = {pipe->radius, pipe->inner_radius};
  int rc = 0;
  for (int i = 0; rc == 0 && i < L.N; ++i) {
    tubes[i].radius = radii[i];
    rc = create_pipe_revolution_surfaces(pipe, radii[i], slots, tubes[i]);
  }
  // The slots are set up once the geometry of all tubes has succeeded, so an earlier failure
  // leaves work unfilled. The tubes are released on both outcomes, as work holds copies.
  if (rc == 0) rc = set_up_pipe_work(L, primitive, work);
  if (rc == 0) {
    create_pipe_revolution_faces(L, tubes, work);
    create_pipe_revolution_edges(L, tubes, work);
    create_pipe_vertices(L, tubes, work);
    // The segment count is tested first because pipe_ring_closes reads the second curve.
    if (L.S > 1 && pipe_ring_closes(pipe, slots)) close_pipe_ring(L, work);
  }
  for (pipe_tube &t : tubes) t.release();
  return rc;
}

// On success the caller receives the slots and their count; on failure it gets null, 0 and -1. The
// caller's own slots may change even so, as classifying the centre line can convert strings in
// them.
int convert_pipe_primitive(gco_data primitive, gco_data *slots, gco_data **out, int *count) {
  *out = nullptr;
  *count = 0;
  const auto *psol = static_cast<const gco_psol *>(primitive.body);
  const auto *pipe = psol ? static_cast<const gco_ppipe *>(psol->record) : nullptr;
  if (!pipe || pipe->curve_count < 1 || !pipe->curves) return -1;
  // The inner radius has to be positive and smaller than the outer one: 10 and 8 give two tubes,
  // while 10 and 10, or 10 and 0, give a solid pipe with one.
  const bool hollow = pipe->inner_radius > 0 && pipe->radius - pipe->inner_radius > 0;
  prim_work work;
  int rc;
  if (classify_pipe_centre_line(pipe->curve_count, pipe->curves, slots) == 1) {
    const pipe_layout L{pipe->curve_count, hollow ? 2 : 1};
    rc = convert_pipe_by_revolution(L, primitive, slots, work);
  } else {
    rc = convert_pipe_general(primitive, slots, hollow ? 2 : 1, work);
  }
  if (rc != 0) {
    work.release();
    return -1;
  }
  *out = work.slots;
  *count = work.count;
  return 0;
}
