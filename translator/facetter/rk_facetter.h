// rk_facetter: the translator's surface facetter. It turns faces, surface
// entities and faceted solids of an entity block into facet blocks: points
// with their surface parameters and triangles over them, with a normal per
// triangle and per vertex.
//
// The chordal tolerance of every step is the process-wide facet_tolerance of
// the geometry kernel (model units), which the facetter maintains. Results:
// 0 on success and -1 on failure unless a line says otherwise; messages go
// through the shell's printers and name entities by the original-system
// label and id.
#pragma once

#include <vector>

#include "gco.h"
#include "gco_facets.h"
#include "rk_geometry.h"

// ---- facet blocks ------------------------------------------------------------------

// Trace switch of the facetter: its trace lines print when it is 1. Nothing
// sets it but a debugger or a test.
extern int ogl_trace_switch;

// Counts, capacities and growth step zero, no arrays. Releases nothing.
void init_ogl_fsurf(ogl_fsurf *block);
// Grows both capacities by the extra counts (no geometric growth): 0, or -1
// after a message when an array is lost (the block is then fit only for
// free_ogl_fsurf).
int grow_ogl_fsurf(ogl_fsurf *block, int extra_points, int extra_facets);
// Moves the source's points and facets to the end of the target: the target
// takes over each facet's loops and vertex normals (the source's pointers are
// cleared), point indices moved by the target's old point count. A source
// without facets changes nothing. The caller releases the source afterwards.
int append_ogl_facets(ogl_fsurf *source, ogl_fsurf *target);
// The face of every facet in use. Always 0.
int set_ogl_fsurf_face(ogl_fsurf *block, int face);
// Releases every facet's loops and vertex normals and the three arrays;
// counts stay, so the block must be initialised again before reuse.
void free_ogl_fsurf(ogl_fsurf *block);
// Copies the faceted solid (its polygons split into triangles in place first)
// after the block's points and facets: one single-loop triangle per polygon,
// face 0, no vertex normals, the polygon's own normal, parameters zero.
int facet_ogl_fsol(gco_fsol *solid, ogl_fsurf *block);

// ---- segment distribution of curves and generators ------------------------------------
// A curve is its body and entity type: 2 conic, 3 string (the line through
// the first two points of its first section), 6 pcurve.

// Segments needed for the tolerance; 0 for an unsupported type or conic kind
// and for a count that cannot be made (a non-finite or absurd one). A pcurve
// reads facet_tolerance, whatever the tolerance passed.
int curve_segment_count(void *curve, int type, double tolerance);
int arc_segment_count(const gco_conic *conic, double tolerance);
int ellipse_segment_count(const gco_conic *conic, double tolerance);
int parabola_segment_count(const gco_conic *conic, double tolerance);
int hyperbola_segment_count(const gco_conic *conic, double tolerance);
// ceil(total - 0.01) of the pcurve's distribution; -1 when it cannot be made.
int pcurve_segment_count(gco_pcurve *pcurve);

// n + 1 points (three doubles each) of the curve divided into n segments and
// their parameters normalised to 0..1: 0, -1 on failure, 1 (nothing written)
// for an unsupported type.
int curve_segment_points(void *curve, int type, int n, double *points, double *params);
int arc_segment_points(const gco_conic *conic, int n, double *points, double *params);
int ellipse_segment_points(const gco_conic *conic, int n, double *points, double *params);
int parabola_segment_points(const gco_conic *conic, int n, double *points, double *params);
int hyperbola_segment_points(const gco_conic *conic, int n, double *points, double *params);
int string_segment_points(const gco_string *string, int n, double *points, double *params);
int pcurve_segment_points(gco_pcurve *pcurve, int n, double *points, double *params);
// Points at the fractions of the line from the first to the second point of
// the string's first section; -1 when it has fewer than two points.
int eval_string_line_points(const gco_string *string, int count, const double *fractions,
                            double *points);
// The native parameter range: conic angles, 0..1 for a string, a pcurve's
// trim extents (kind 'n', trimmed) or knot range (0..npoints - degree for
// kinds 's' and 'z'), 0..1 for anything else.
void curve_param_range(void *curve, int type, double *start, double *end);

// The segment distribution of a pcurve at facet_tolerance: parameter samples
// params[0..L], cumulative segment counts counts[0..L] (0 at the start, whole
// at every break and at the end) and flags[0..L] (0 at the start and at a
// break knot, else 1). The caller's arrays hold 4 x (npoints + degree)
// entries. -1 for a curve whose counts or knots cannot carry a distribution,
// a failing evaluation, no knot interval inside the range or a non-finite
// count.
int pcurve_segment_distribution(gco_pcurve *pcurve, double *counts, double *params, int *flags,
                                int *last);
// Rescales the counts of nspans spans of four samples in place so that they
// end at target. Mode 2 takes each span's break from the flags; mode 1 makes
// every span end a break below degree 2 and none otherwise.
void rescale_segment_distribution(int nspans, int target, double *counts, const double *params,
                                  int degree, int *flags, int mode);
// n + 1 parameters at the whole counts 0..n.
void distribution_to_params(int last, const double *counts, const double *params, int n,
                            double *values);
// A conic or string generator: {0, 1} with {0, n}; a pcurve: its distribution.
// The arrays are the caller's (free()); another kind gets none, last 0 and 0.
int generator_segment_distribution(void *curve, int type, double **counts, double **params,
                                   int *last);
// Merges a curve distribution onto the relative grid (s[0..nsamples],
// m[0..nsamples]) as the pointwise maximum of the counts; direction 1 runs
// the curve with the grid, 2 against it.
void merge_segment_distribution(const double *s, double *m, int nsamples, const double *params,
                                const double *counts, int last, int direction);

// ---- face facetting records ----------------------------------------------------------

struct ogl_face_data {
  int surface;      // gco id of the face's surface
  int surface_type; // its entity type
  int sense;        // the face's orientation flag as the face holds it
  int Nbounds;      // loops
  int *loop_edges;  // real edges (positive entries) per loop
  int *edges;       // k gco ids in loop order, then their ogl_edge_data indices (2k)
  int nuvals, nvvals;
  double *uvals, *vvals;
};

struct ogl_edge_data {
  int curve;        // gco id of the edge's curve
  int npoints;      // segments + 1, at least 2
  int requested;    // requested point count
  double *params;   // normalised curve parameter per point, 0 .. 1
  int vertices[2];  // ogl_vertex_data index of the first and second vertex
  int face_pos[2];  // first entry of the edge in each face's entry list
  int faces[2];     // gco ids of the faces, -1 where absent
  int face_recs[2]; // ogl_face_data index of each face, -1 where absent
  double ranges[4]; // 2-D curve parameter at the first and last point, face 0 then face 1
  double first[3], last[3];
  int *point_ids; // index of each point in the shared point array
  double *uv;     // (u, v) per point on face 0, then on face 1: 4 x npoints
};

struct ogl_vertex_data {
  int point; // the status word, then the index in the point array
  double xyz[3];
  int nedges;
  int *edge_recs; // ogl_edge_data index of each edge
  int *edge_ends; // 0 when the vertex starts that edge, 1 when it ends it
};

// The attributes (unknown flag) that carry a solid's facetting data from the
// initialisation to the driver.
constexpr int BREP_SOL_OGL_DATA_HEADER = 11101;   // int: faces, edge records
constexpr int BREP_SOL_OGL_EDGE_LIST = 11102;     // int: edge ids in record order
constexpr int BREP_FACE_OGL_NEDGES_LIST = 11011;  // int: the loop edge counts
constexpr int BREP_FACE_OGL_EDGE_LIST = 11012;    // int: the edge list (2k)
constexpr int BREP_EDGE_OGL_DATA = 11021;         // int: counts, positions, records
constexpr int BREP_FACE_OGL_EDGE_CURVE_T = 11022; // double: curve parameters
constexpr int BREP_FACE_OGL_EDGE_UV = 11023;      // double: the uv array
constexpr int BREP_FACE_OGL_EDGE_TPT = 11024;     // double: ranges, first and last point
constexpr int BREP_FACE_OGL_EDGE_IPTS = 11025;    // int: the point indices
// The name of one of those keys, or null.
const char *ogl_attribute_name(int key);

// Releases each edge record's parameters, point indices and uv, each face
// record's loop counts, edge list and (nuvals > 0) grid values, then both
// arrays (malloc'd).
void free_ogl_face_data(ogl_face_data *faces, ogl_edge_data *edges, int nfaces, int nedges);

// ---- surface grids and surface-entity facetting ------------------------------------------

// Grid values of record index from its surface (types 7 to 10): nuvals,
// uvals, nvvals and vvals, allocated here (malloc) and owned by the record.
// For a face, the surface is first fitted to the face (see below) unless the
// face already carries BREP_FACE_OGL_NEDGES_LIST. Other types leave the grid
// empty and give 0.
int surface_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance);
int rsurface_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance);
int srev_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance);
int tcyl_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance);
int psurface_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance);

// Fitting a face's surface to the face, in the block that holds the face.
int extend_closed_psurface_for_face(gco_block *block, int face);
int trim_surface_to_face(gco_block *block, int face);
int trim_surface_to_face_box(gco_block *block, int face, double margin);
int extend_surface_to_face(gco_block *block, int face);
// One period more of a closed psurface in u (direction 1) or v (2), forwards
// (sense +1) or backwards (-1); -1 when the direction is not closed.
int extend_psurface_period(gco_psurface *psurface, int direction, int sense);
// Sets a surface's parameter range by type; 0 for planes and analytic
// surfaces, -1 for another type.
int extend_surface_u(gco_block *block, int surface, double low, double high);
int extend_surface_v(gco_block *block, int surface, double low, double high);
// Maps the face's uv curves from the old box to the new one in u (direction
// 1), v (2) or both (3); -1 (nothing changed) for an old width below 1e-6.
int remap_face_uv_curves(gco_face *face, int direction, const gco_param_box *old_box,
                         const gco_param_box *new_box);

// Facets a surface entity of type 7 to 10 on its whole grid at
// facet_tolerance into an empty block: two triangles per cell, thinned to at
// most 30000. 0 (also with no facets for another type, a grid that cannot be
// made or a surface that cannot be evaluated, which is reported), -1 when the
// arrays cannot be allocated.
int facet_ogl_surface(gco_block *block, int id, ogl_fsurf *facets);
// The facet's normal from its loop's three points: (0, 0, 1) unless they are
// points of the block.
void set_ogl_facet_normal(ogl_fsurf *block, int facet);
// Frees the points and parameters, each facet in use's loop and vertex
// normals, and the facets.
void release_ogl_fsurf_arrays(ogl_fsurf *block);

// The working points and facets of one face's facetting.
struct ogl_work_facet {
  double normal[3];
  int nloops;
  int *vertices; // owned
};

struct ogl_point_array {
  int npoints;
  int nfacets;
  double *points; // x, y, z, max_points entries
  ogl_work_facet *facets;
  int max_points;
  int max_facets;
  int grow_step;
};

// Allocates both arrays, reducing both capacities to 80 % up to twice when
// memory runs short (with messages); -1 when even that fails.
int alloc_ogl_point_array(ogl_point_array *array, int max_points, int max_facets, int grow_step);
void free_ogl_point_array(ogl_point_array *array);

// ---- face preparation ----------------------------------------------------------------------

// Makes a single-face brep of a working block ready for grid facetting:
// vertices snapped to their edges, edges split at the poles of the surface,
// uv curves completed, analytic surfaces turned into surfaces of revolution
// (ruled surfaces into psurfaces), the solid validated, double edges resolved
// and single-edge loops split. 0, or -1 when a step failed (reported).
int prepare_ogl_face(gco_block *block, int brep);
// Splits the face's edges where they pass a pole of its surface inside: each
// split adds a curve, an edge and a vertex (the block grows as needed) and an
// entry to both faces of the edge.
int split_edges_at_poles(gco_block *block, int face);
// 0 when the curve near the split parameter t (in t0..t1) stays inside the
// surface's box and off its collapsed sides, else -1.
int check_pole_split_uv(gco_block *block, int face, int entry, double t, const double extents[2],
                        int ucode, int vcode, const gco_param_box *box);
// The other use of the entry's edge (flat entry positions): 0 with its face,
// position (-1 when not found) and domain; -1 for an edge without two faces.
int find_partner_face_edge(gco_block *block, int face, int entry, int *partner, int *position,
                           int *domain);
// Inserts the new edge after flat entry k of domain j (the part of the edge
// nearer the loop's start first), without a uv curve. 0, -1 without memory.
int insert_face_edge_entry(gco_face *face, int domain, int entry, int new_edge);
// uv curves for the entries that lack one; -1 (face status -9999) when one
// cannot be made.
int complete_face_edge_data(gco_block *block, int face);
int cone_face_to_srev(gco_block *block, int face, int surface);
int cylinder_face_to_srev(gco_block *block, int face, int surface);
int sphere_face_to_srev(gco_block *block, int face, int surface);
int torus_face_to_srev(gco_block *block, int face, int surface);
int rsurface_face_to_psurface(gco_block *block, int face, int surface);
// Moves the generator's end nearer the axis onto the axis; -1 for a generator
// that is not a straight string or that does not meet the axis.
int move_generator_end_to_apex(gco_srevolution *srev);

// ---- edge points and vertex fixes ------------------------------------------------------
// The steps of the face facetting initialisation that turn a solid's edges
// into point runs at facet_tolerance (the initialisation divides it by ten
// around them). Edge records index vertex records (vertices), face records
// (face_recs) and the shared point array (point_ids).

// Point count of every edge for facet_tolerance; *max_segments the largest
// segment count (at least 1), *total the sum. -1 after a message when an
// edge gets no count (an unsupported curve, a count beyond any real model).
int set_ogl_edge_point_counts(gco_block *block, int nedges, ogl_edge_data *edges, int *max_segments,
                              long *total);
// Segments of an edge whose curve is a pcurve: its distribution, refined
// where chords leave the faces; -1 when no count can be made.
int pcurve_edge_segment_count(gco_block *block, const ogl_edge_data *edge, double tolerance);
// Walks the distribution (counts[0..last], params[0..last]) of the edge's
// pcurve and adds segments where a chord longer than ten tolerances leaves
// one of the edge's faces by more than the tolerance: 0 when walked to the
// end, -1 when the edge does not qualify or an evaluation failed.
int refine_pcurve_edge_distribution(gco_block *block, const ogl_edge_data *edge, double tolerance,
                                    double *counts, const double *params, int last);
// Vertex plane fixes, vertex points, then per edge its points, end vertices
// and uv on each face. Points are appended to the point array.
int compute_ogl_edge_points(gco_block *block, int max_segments, int nedges, ogl_edge_data *edges,
                            int nvertices, ogl_vertex_data *vertices, ogl_point_array *points);
// Moves every vertex that lies off a planar face meeting at it onto the
// planes: -1 when a vertex lists an edge without a record or a plane's
// normal cannot be formed.
int fix_vertices_to_planes(gco_block *block, int nedges, const ogl_edge_data *edges, int nvertices,
                           ogl_vertex_data *vertices);
// Moves one vertex by the planes' distances (unit normals, three doubles
// each); parallel planes merge. The counts and lists are changed in place.
void fix_vertex_to_planes(double position[3], int *nplanes, double *distances, double *normals);
// Gaussian elimination with row pivoting: 0 with x, -1 for a pivot below 1e-6.
int solve_3x3_system(const double rows[9], const double rhs[3], double x[3]);
// The edge's n + 1 points on its curve; interior points appended to the
// point array; params, point_ids (interior), npoints, first and last set.
int compute_edge_curve_points(gco_block *block, int n, ogl_edge_data *edge,
                              ogl_point_array *points);
// n + 1 points and normalised parameters of a pcurve edge.
int pcurve_edge_points(gco_block *block, const ogl_edge_data *edge, double tolerance, int n,
                       double *points, double *params);
// Which vertex starts the edge's run, its end point indices and the 2-D
// curve ranges of its faces. Always 0.
int assign_edge_end_vertices(gco_block *block, const ogl_vertex_data *vertices,
                             ogl_edge_data *edges, int edge);
// The uv of every point on each face of the edge; interior points of an
// edge on a plane are moved onto it. work holds 3 x npoints doubles.
int compute_edge_uv_points(gco_block *block, ogl_edge_data *edge, const double *params,
                           double *work, ogl_point_array *points);
// Moves 2-D curve parameters s of the interior points towards where the
// surface points S come nearest the edge's points: 1 when one moved.
int adjust_edge_uv_parameters(const ogl_point_array *points, const ogl_edge_data *edge,
                              const double *surface_points, double *s);
// Makes room for extra more points: 0, or -1 after a message.
int ensure_point_capacity(ogl_point_array *points, int extra);
// Appends a point; its index, or -1 (reported) without memory.
int append_ogl_point(ogl_point_array *points, const double xyz[3]);

// ---- grid facetting records and numbering --------------------------------------------------
// Working records of the grid facetting of one face. Node (i, j) of the grid
// is record i * nvvals + j; cell (i, j) is i * (nvvals - 1) + j.
struct ogl_grid_point {
  double u, v, x, y, z;
};
// [0] u of the lower-left node, [1] u step, [2] v, [3] v step, [4..6] P00,
// [7..9] P10 - P00, [10..12] P11 - P10, [13..15] the lower triangle's unit
// normal, [16..18] P11 - P01, [19..21] P01 - P00, [22..24] the upper's.
struct ogl_grid_cell {
  double values[25];
};
struct ogl_grid_node {
  int state; // -2 outside, -1 inside, >= 0 the intersection record on it
  int catid; // -1 until numbered
};
enum ogl_grid_line_type : int { OGL_LINE_U = 0, OGL_LINE_V = 1, OGL_LINE_DIAGONAL = 2 };
// (i * nvvals + j) * 3 + type for the line whose lower-left node is (i, j).
inline int ogl_grid_line_number(int i, int j, int nvvals, int type) {
  return (i * nvvals + j) * 3 + type;
}
// -(i * nvvals + j) * 3 for node (i, j); one lower when the node is met by a
// constant-v crossing of a segment running along its constant-u line.
inline int ogl_grid_node_number(int i, int j, int nvvals, bool along_u = false) {
  return -(i * nvvals + j) * 3 - (along_u ? 1 : 0);
}
// 2 * (i * nvvals + j) + t, t = 0 lower and 1 upper triangle of cell (i, j).
inline int ogl_grid_triangle_number(int i, int j, int nvvals, int upper) {
  return 2 * (i * nvvals + j) + upper;
}
// Room for the intersection records of a face: npts + 10 (nuvals + nvvals)
// loops + 4 npts.
long ogl_intersection_capacity(int npts, int nuvals, int nvvals, int nloops);

// ---- boundary polygon in parameter space ------------------------------------------------------
// A face's boundary as uv loops: points (u, v pairs) loop after loop, each
// loop closed implicitly; marks -1 on a loop's first point, 1 otherwise;
// ids the point ids (the edges' point indices, a counter for inserted
// points); starts per edge of the face's edge list the index of its first
// point, negated for the first edge of every loop. The arrays hold room for
// capacity points; points keeps a second half for offset points.
struct ogl_boundary {
  std::vector<double> points;
  std::vector<int> marks;
  std::vector<int> ids;
  std::vector<int> starts;
  int npts = 0;
  int n = 0;        // edges in starts
  double area = 0;  // signed area sum: positive runs clockwise
  int capacity = 0; // points the arrays hold
};
// The ordering of a face's edges: record, uv offset of this face's side,
// direction and start point, per edge of the edge list.
struct ogl_edge_order {
  std::vector<int> record, offset, direction, start;
};
int build_boundary_polygon(const ogl_face_data *face, int face_index, const ogl_edge_data *edges,
                           ogl_boundary *boundary);
int order_boundary_edges(const ogl_face_data *face, int face_index, int n,
                         const ogl_edge_data *edges, ogl_edge_order *order);
int match_edge_ends(const ogl_edge_data *edges, int a, int b, int *direction_a, int *direction_b);
void collect_boundary_points(const ogl_face_data *face, const ogl_edge_data *edges,
                             const ogl_edge_order *order, ogl_boundary *boundary);
// Cuts the loops that cross themselves; face_edges is the face's edge list
// (2n entries), changed with the start table when edges are cut away.
void remove_boundary_self_crossings(ogl_boundary *boundary, int *face_edges);
// -1 with the crossing segments (first's start, other's start) of a closed
// loop of count points, 0 when none cross.
int find_loop_crossing(const double *points, int count, int *first, int *second);
// 1 with the crossing of segments a (a0, a1) and b, 0 when none is computed.
int intersect_uv_lines(const double a[4], const double b[4], double *ta, double *tb, double *u,
                       double *v);
void orient_boundary(ogl_boundary *boundary, int *factor);
void reverse_boundary_loops(ogl_boundary *boundary);
void grid_index_range(const ogl_face_data *face, const double segment[4], int *ulow, int *uhigh,
                      int *vlow, int *vhigh);
int refine_boundary_at_grid_lines(gco_block *block, const ogl_face_data *face,
                                  const ogl_edge_data *edges, int *counter, double tolerance,
                                  ogl_boundary *boundary);

// ---- boundary correction and overlapping edges --------------------------------------------------
int correct_face_boundaries(gco_block *block, ogl_face_data *faces, int nfaces,
                            ogl_edge_data *edges, ogl_point_array *points);
// The single-face cure of two adjacent edges that overlap near their vertex.
int cure_single_face_boundary(gco_block *block, ogl_edge_data *edges, int nedges,
                              double unit_factor);
int check_srev_face_edges(gco_block *block, ogl_face_data *faces, int face, ogl_edge_data *edges,
                          ogl_point_array *points);
int subdivide_edge_points(gco_block *block, int split, ogl_edge_data *edges, int edge,
                          ogl_point_array *points);
int add_overlap_points_to_edges(gco_block *block, ogl_face_data *faces, int face, int npositions,
                                ogl_edge_data *edges, int pass, ogl_point_array *points);
int insert_edge_points(gco_block *block, ogl_face_data *faces, int face, ogl_edge_data *edges,
                       int edge, int count, const double *params, ogl_point_array *points);
int reproject_edge_uv(gco_block *block, ogl_edge_data *edge, ogl_point_array *points);
int project_edge_uv_points(gco_block *block, ogl_edge_data *edge, const double ends[8],
                           ogl_point_array *points);
int quarter_edge_segments(gco_block *block, ogl_face_data *faces, int face, ogl_edge_data *edges,
                          int edge, ogl_point_array *points);
void quarter_face_grid(ogl_face_data *faces, int face);
// Quarters the edges of the positions holding points a and b of the
// correction polygon (marks: each position's first point, negated at a
// loop's start); -1 when neither may be refined again.
int refine_crossing_edges(gco_block *block, ogl_face_data *faces, int face, int *counters, int a,
                          int b, const std::vector<int> &marks, ogl_edge_data *edges, int pass,
                          ogl_point_array *points);
// The last position whose first point is not above the point.
int ogl_find_crossing_position(const std::vector<int> &marks, int point);
// Crossings of a closed polygon (last point = first): their number, the
// first's segments (i1 < i2) and point; every crossing is reported.
int find_polygon_self_intersection(const double *points, int count, int *i1, int *i2,
                                   double crossing[2]);
int find_polygons_intersection(const double *a, int na, const double *b, int nb, int *ia, int *ib);
// 0 when the closed polygon runs anticlockwise, -1 otherwise.
int check_boundary_rotation(const double *points, int count);
void boundary_problem_point(const double p0[3], const double p1[3], const double p2[3],
                            const double p3[3], double out[3]);

// ---- face facetting initialisation ------------------------------------------------------------
// Builds the facetting data of a brep solid (edge points, uv, loops),
// checks and repairs its edge-vertex links, fixes vertices to planes,
// corrects boundaries and stores the result as attributes on the solid, its
// faces and edges. 0, or -1 (no attribute written).
int init_ogl_fsurf_data(gco_block *block, int solid);

// ---- grid facetting of one face ------------------------------------------------------------
// The face record's grid values when it has none: a plane gets 2 x 2 values
// 1 % beyond its uv extents, other surfaces their surface grid.
int make_ogl_face_grid(gco_block *block, int index, ogl_face_data *records, double tolerance);
// Facets face record index (a copy: its grid values are shared with the
// caller's) of a single-face working block into an emptied block: 0, -1 on
// failure, -2 when the tracing failed part way (the facets made are kept).
int create_ogl_facets(gco_block *block, ogl_face_data record, int index, const ogl_edge_data *edges,
                      ogl_fsurf *out);

// ---- facetting driver ------------------------------------------------------------------------
// Fine and coarse blocks for every marked top-level brep face, surface
// entity, pipe primitive and faceted solid: the block array (2 per face
// slot, released with free_ogl_fsurf_array) and its count. -1 when the array
// cannot be allocated. The slots' parent links are restored afterwards.
int create_ogl_fsurfs(gco_block *block, ogl_fsurf ***blocks, int *count);
void free_ogl_fsurf_array(ogl_fsurf **blocks, int count);
// Face slots of the marked top-level entities (parent links set; details
// walked once however many dittos place them).
int count_ogl_faces(gco_block *block);
int facet_ogl_entities(gco_block *block, int mode, ogl_fsurf **blocks, int nblocks);
int facet_ogl_face_pair(gco_block *block, int face, ogl_fsurf *fine, ogl_fsurf *coarse);
int facet_ogl_face(gco_block *block, int face, ogl_fsurf *out);
int facet_ogl_solid(gco_block *block, int brep, ogl_fsurf *out);
int facet_ogl_pipe(gco_block *block, int id, ogl_fsurf *out);
// The face and edge records of a brep read back from its facetting
// attributes (malloc'd; free_ogl_face_data releases them).
int reinit_ogl_fsurf_data(gco_block *block, int brep, ogl_face_data **faces, ogl_edge_data **edges,
                          int *nfaces, int *nedges);
// Installs the facetter as the entity-file writer's facet section producer.
void rk_facetter_install_writer_calls(void);
