// Helpers shared by the facetter's sources; not part of its interface.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "rk_facetter.h"

// The label that facetter messages print before an entity's original-system
// id: the shell's, or "orig id" when that is empty or longer than 20
// characters.
const char *ogl_system_label(void);
// The original-system id of an entity: the status word of its slot (-1 for
// an id outside the block).
int ogl_system_id(const gco_block *block, int id);

// Largest number of segments or grid values the facetter makes for one curve
// or one grid direction: a larger count comes from values no real model
// holds (a tolerance of nothing, a huge sweep) and is refused rather than
// allowed to size arrays.
constexpr double OGL_MAX_COUNT = 1.0e6;
// The largest angle one segment of an arc (or one step round a surface of
// revolution) spans: 3.14159 / 6, as the facetter has always had it (not
// pi / 6).
constexpr double OGL_ARC_STEP = 0.5235983333333333;
// ceil(x) as an int, or -1 when x is not a number in 0..OGL_MAX_COUNT.
int ogl_whole_count(double x);

// True when every value is a finite number.
bool ogl_all_finite(const double *values, long count);

// The point array with its allocations made by the given allocator (malloc's
// signature); alloc_ogl_point_array passes malloc.
using ogl_allocator = void *(*)(size_t);
int alloc_ogl_point_array_with(ogl_point_array *array, int max_points, int max_facets,
                               int grow_step, ogl_allocator allocate);

// The live face body of the id, or null.
gco_face *ogl_face_body(gco_block *block, int face);
// The face body of the id whatever its status (a face whose uv curves
// failed is marked by it), or null when the slot holds no face.
gco_face *ogl_face_any(gco_block *block, int face);
// The live entity type of the id, or -1.
int ogl_entity_type(const gco_block *block, int id);

// Maps the face's uv curves from one box to the other in u (direction 1), v
// (2) or both (3), each curve's origin then its first control point; vertex
// loops too unless said. -1 (nothing changed) for a mapped old width below
// 1e-6.
int ogl_map_uv_curves(gco_face *face, int direction, const gco_param_box *from,
                      const gco_param_box *to, bool vertex_loops);

// Thins a surface grid uniformly in both directions to at most 30000
// triangles: every (d + 1)-th value and the last, d the same for both.
void ogl_thin_grid(std::vector<double> &u, std::vector<double> &v);
// Facets the surface on the grid into an empty block, two triangles per
// cell: as facet_ogl_surface after its grid is made.
int ogl_facet_grid(gco_block *block, int id, const std::vector<double> &u,
                   const std::vector<double> &v, ogl_fsurf *out);

// ---- edge points shared with the boundary corrections -------------------------------------
// Moves the interior points of an edge on a planar face k onto the plane
// (more than 2 points only); the trace goes through the error printer when
// trace_as_error is set. -1 after a message for a plane without a normal.
int ogl_fix_edge_to_plane(gco_block *block, const ogl_edge_data &edge, int face,
                          ogl_point_array *points, bool trace_as_error);
// The uv of the edge's npoints points on its face k from 2-D curve
// parameters s; -1 after a message.
int ogl_eval_edge_uv(gco_block *block, const ogl_edge_data &edge, int face, const double *s,
                     double *uv);
// Curve parameters t of the edge's points mapped onto face k's 2-D curve range.
void ogl_edge_face_params(const ogl_edge_data &edge, int face, const double *t, double *s);
// The face grid limit of "RK_MAX_FACE_UV" (its decimal value, 0 when unset
// or not a number), read on the first call of the process.
int ogl_face_grid_limit(void);
// Holds a face record's grid counts to the limit: a positive limit clamps
// them (with a message), a negative one fails the face (-1 with a message),
// 0 is no limit.
int limit_face_grid(ogl_face_data *record, int limit);
// Resets the face grid limit so that the next initialisation reads
// "RK_MAX_FACE_UV" again (a test's hook; a process reads it once).
void ogl_reset_face_grid_limit(void);

// Whether uv segments p0-p1 and q0-q1 cross: not parallel, the crossing
// within both and strictly inside at least one (touching ends never count).
bool ogl_uv_segments_cross(const double *p0, const double *p1, const double *q0, const double *q1);

// Seconds spent in each step of the face facetting initialisation, summed
// over calls (a benchmark's view).
struct ogl_init_timing {
  double records = 0;     // id table, edge, vertex and face records, links
  double counts = 0;      // edge point counts
  double grids = 0;       // face grids
  double points = 0;      // vertex fixes, edge points and uv
  double corrections = 0; // single-face cure and boundary correction
  double attributes = 0;  // releasing the working data, storing the attributes
};
// init_ogl_fsurf_data adding its steps' times to timing (when not null).
int init_ogl_fsurf_data_timed(gco_block *block, int solid, ogl_init_timing *timing);

// ---- grid facetting of one face ------------------------------------------------------------
// One meeting of a face's boundary with a grid line, a node or a diagonal.
struct ogl_grid_intersection {
  int line;      // grid line number, or a node (negative) as ogl_grid_node_number gives it
  int seg;       // boundary segment (its start point); a snapped point's own index
  int catid;     // point number, -1 until numbered
  double sfrac;  // fraction along the segment (0 for a snapped point)
  double lfrac;  // fraction along the grid line from its lower-left node (0 at a node)
  double u, v;   // where it lies
  double out[2]; // (du, dv) to the next meeting on the segment or to its end
  double in[2];  // (du, dv) from the previous meeting or from the segment's start
  int sense;     // direction along the line in which the face lies; 0 when snapped
};

// The working state of one call of create_ogl_facets: the call's copy of the
// face record, the boundary with its offset points and per-point codes, the
// grid, its nodes, the intersections and the working points and facets.
struct ogl_grid_work {
  gco_block *block = nullptr;
  ogl_face_data face{}; // the call's copy
  int face_index = 0;
  const ogl_edge_data *edges = nullptr;
  int trace = 0; // the per-call copy of the trace switch
  ogl_boundary b;
  std::vector<double> off;                // offset points, (u, v) per boundary point
  std::vector<int> loop_first, loop_last; // per boundary point: its loop's first and last
  std::vector<int> catid, code;           // per boundary point
  int one_cell = 0;
  std::vector<ogl_grid_point> grid;
  std::vector<ogl_grid_cell> cells;
  std::vector<ogl_grid_node> nodes;
  std::vector<ogl_grid_intersection> list;
  int nsnapped = 0;
  std::vector<int> seg_count, seg_first;
  ogl_point_array pa{};
  ogl_fsurf *out = nullptr;
  int nu() const { return face.nuvals; }
  int nv() const { return face.nvvals; }
  const double *U() const { return face.uvals; }
  const double *V() const { return face.vvals; }
  int npts() const { return b.npts; }
  const double *P(int i) const { return off.data() + 2 * i; }
};

// The loop bounds of every boundary point (from the marks).
void ogl_index_loops(ogl_grid_work &w);
int ogl_prev_point(const ogl_grid_work &w, int i);
int ogl_next_point(const ogl_grid_work &w, int i);

// Boundary and grid intersections, node states and point numbering.
int find_boundary_grid_intersections(ogl_grid_work &w, double su, double sv);
void limit_snap_tolerances(const ogl_grid_work &w, double *su, double *sv);
void snap_boundary_points(ogl_grid_work &w, double *su, double *sv);
void intersect_segment_diagonal(const double S[2], const double T[2], const double Q0[2],
                                const double Q1[2], double *fraction_diagonal,
                                double *fraction_segment, double *cross);
void sort_segment_crossings(std::vector<ogl_grid_intersection> &list, int first, int end);
int classify_grid_nodes(ogl_grid_work &w);
void crossing_direction(const ogl_grid_work &w, int segment, double fraction, int *above,
                        int *below);
int number_grid_nodes(ogl_grid_work &w);
int reserve_facet_points(ogl_grid_work &w, int count);
int number_intersection_points(ogl_grid_work &w);
void decode_grid_line(int line, int nvvals, int *i, int *j, int *type);
int number_offset_points(ogl_grid_work &w);
void check_points_on_facet_sides(const ogl_grid_work &w, int first, int end, int triangle,
                                 int *flag);

// Facet tracing.
void find_loop_in_one_triangle(ogl_grid_work &w);
int make_single_facet(ogl_grid_work &w);
int trace_grid_facets(ogl_grid_work &w);
int grow_working_facets(ogl_point_array *array, int additional);
int separate_coincident_crossings(ogl_grid_work &w);
int sort_crossings_by_line(const std::vector<ogl_grid_intersection> &list, std::vector<int> &index);
int line_inout(const double P[2], const double I[2], const double O[2], int trace);
void store_facet(const int *points, int count, const double normal[3], int sense,
                 ogl_point_array *array);
void store_facet_with_holes(int nloops, const int *loops, int length, const double normal[3],
                            int sense, ogl_point_array *array);
void project_facet_polygon(const ogl_point_array *array, const int *points, int count,
                           const double P00[3], const double e1[3], const double e2[3],
                           std::vector<double> &X, std::vector<double> &Y);
int point_in_facet_polygon(const ogl_point_array *array, const int *points, int count,
                           const double P00[3], const double e1[3], const double e2[3],
                           const double tested[3]);

// Facet finishing.
int triangulate_ogl_fsurf(ogl_fsurf *block);
// triangulate_ogl_fsurf with its error score: above 0 some facet lost
// triangles (the triangulator's message says which), which the grid
// facetting reports as partial facetting rather than a whole face.
int ogl_triangulate_scored(ogl_fsurf *block, int *score);
int bridge_facet_holes(int nloops, const int *loops, std::vector<double> &uv,
                       std::vector<int> &ids);
void ogl_fsurf_point_box(ogl_fsurf *block);
int evaluate_ogl_fsurf_points(ogl_fsurf *block, gco_block *entities, int surface);
int surface_is_smooth(gco_block *entities, int surface, int *flag);
int facet_normal_from_points(const double p0[3], const double p1[3], const double p2[3],
                             double tolerance, double normal[3]);

// Grid facetting.
int init_fsurf_points(ogl_fsurf *block, int capacity);
void clamp_to_degenerate_sides(int ucode, int vcode, const gco_param_box *box, double *points,
                               int count);
int compute_grid_points(ogl_grid_work &w);

// The coarse pass's grid direction: more than 4 values become the first,
// the middle and the last.
void ogl_thin_coarse_grid(int *n, double *values);
