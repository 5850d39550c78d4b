// Faces split at their seams: parametric trimming, the new entities, split-face assembly, free-edge
// faces, internal domains, orientation and validation. Part of rk_repair.h, which includes every
// topic.
#pragma once

#include <string>
#include <vector>

#include "rk_geometry.h"

#include "rk_repair_edge_uv.h"

// ---- parametric trimming of surfaces ----------------------------------------------
// Cuts the surface entity in place to [start, end] of its u (v): psurfaces by
// knot insertion (the knots then start at 0), tabulated cylinders, surfaces
// of revolution and ruled surfaces (u only; relative positions) through
// their curves; planes, cylinders, cones, spheres and tori unchanged (0).
// -1 for another type or a failed cut.
int trim_surface_u(gco_block *block, int surface, double ustart, double uend);
int trim_surface_v(gco_block *block, int surface, double vstart, double vend);
// The members by surface type: a tabulated cylinder's generator (u) or
// directrix and bounds (v), a surface of revolution's generator (u) or
// angles (v), a ruled surface's rails at relative positions (u). 0 or -1.
int trim_tcyl_u(gco_tcylinder *tcyl, double ustart, double uend);
int trim_tcyl_v(gco_tcylinder *tcyl, double vstart, double vend);
int trim_srev_u(gco_srevolution *srev, double ustart, double uend);
int trim_srev_v(gco_srevolution *srev, double vstart, double vend);
int trim_rsurface_u(gco_rsurface *rsurface, double ustart, double uend);
// A generator's conic (angles), string (first two points, relative
// parameters) or pcurve (extents, cut): 0, or -1 for another kind.
int trim_generator(gco_generator *generator, double tstart, double tend);
// ---- new entities of a face split at the seams --------------------------------------
#include <vector>
// An edge made along a seam line: its vertices, the direction it was made in
// (1 rising, -1 falling position, 0 once a second face has taken it), its id
// (0 for a placeholder still to be made) and its side (1 to 6: u = umin,
// v = vmin, u = umid, v = vmid, u = umax, v = vmax).
struct seam_edge_record {
  int start, end, direction, edge, side;
};
// What the pieces of one split share.
struct split_work {
  gco_block *block = nullptr;
  int source_face = 0;        // its slot goes to the first piece
  gco_face *source = nullptr; // the face being split (the caller's)
  int closure = 0;            // 1 closed in u, 2 in v, 3 both
  split_box box{};
  int next_free = 0; // where free slots are looked for
  int corners[4] = {-1, -1, -1, -1};
  std::vector<seam_edge_record> records;
  // Per curve of the source face (flat entry order): piece 1 to 4, end
  // links (1..6 a side; 0 or below minus the curve it runs into), positions
  // along the sides, and how many faces took it.
  std::vector<int> pieces, uses;
  std::vector<int> links;        // 2 per curve: start, end
  std::vector<double> positions; // 2 per curve
  // Faces built so far (the first in the source face's slot), their pieces
  // and the parameter offsets of their surface copies.
  std::vector<int> faces, face_pieces;
  std::vector<double> offsets; // 2 per face
};
// The box value of a side (1 to 6).
double split_side_value(const split_box &box, int side);
// The first slot at or after start below the count without a header (or
// deleted), its attributes and relations freed; else the slot at the count,
// which grows by one (the block grown when full). -1 when memory runs out.
int find_free_slot(gco_block *block, int start);
// A vertex on the surface at the uv curve's first point: 0 or -1.
int create_vertex_at_uv(gco_block *block, int start, int surface, int solid, const gco_pcurve *uv,
                        int *vertex);
// Grid vertices at (umin, vmin), (umid, vmin), (umin, vmid), (umid, vmid).
int create_split_vertex(const split_box &box, gco_block *block, int start, int surface,
                        int vertices[4]);
// The grid vertices that the split curves' ends on the sides already reach.
void find_split_corner_vertices(split_work &work);
// The two-point uv line along the side from p0 to p1.
gco_pcurve *create_seam_uv_line(double p0, double p1, int side, const split_box &box);
// The 3-D curve along the side from p0 to p1 (vertex v0 to v1) and its edge
// of nfaces (1 or 2) faces, the first the face: 0 with *edge, or -1.
int create_surface_edge_curve(double p0, double p1, int side, split_work &work, int nfaces, int v0,
                              int v1, int face, int *edge);
// Reverses a conic, string or pcurve entity in place.
void reverse_curve_entity(gco_block *block, int curve);
// Fills entry position of the face with the seam edge from p0 to p1 from
// the start vertex to end (minus a vertex id, or a corner index 0..3),
// taking the neighbour's edge where there is one: 0 or -1.
int create_split_boundary_edge(double p0, double p1, int side, int start_vertex, int end,
                               split_work &work, gco_face *face, int position, int face_id);
// The piece's trimmed copy of the surface: 0 with its id and the offset of
// its parameters, or -1 ("Failure to copy surface ..." for a plane).
int copy_split_surface(int piece, split_work &work, int surface, int *new_surface,
                       double offset[2]);
// Inserts edges without geometry carrying uv lines (u0, v0, u1, v1) at the
// positions (the second moved on when after the first): 0, or -1 with the
// face as it was when memory runs out.
int insert_face_uv_line_edges(gco_face *face, int first, int second, int first_position,
                              int second_position, const double first_line[4],
                              const double second_line[4]);
// Twice the signed area the uv curve sweeps, integrated along v: 0 or -1.
int get_pcurve_v_area(gco_pcurve *pcurve, double *area);
// ---- split-face assembly ------------------------------------------------------------
// The face that starts with the curve: *face_id 0 takes the source face's
// slot, anything else a free one; on return its id. 0 or -1.
int assemble_split_face(split_work &work, int start_curve, int *face_id, double offset[2]);
int trace_split_face_boundary(split_work &work, int start_curve, std::vector<int> &curves,
                              int *new_edges);
int find_next_boundary_curve(const split_work &work, int side, double position, int piece,
                             int *next, int *new_edges);
int fill_split_boundary_gap(split_work &work, double a, int s0, int v, double b, int s1, int w,
                            int piece, gco_face *face, int *position, int face_id);
// The vertex at the start (selector -1) or end (+1) of curve index in the
// source face's direction; left as it was for a curve without an edge.
void get_curve_end_vertex(gco_block *block, const gco_face *source, int curve, int selector,
                          int *vertex);
// The face of quarter 1 for a surface closed both ways that no curve of
// the face reaches the seams of; it takes the source face's slot.
int create_quadrant_face(split_work &work, double offset[2]);
// ---- free-edge faces ------------------------------------------------------------------
// Builds the quarters that only free seam edges bound: 0 or -1.
int create_free_edge_face(split_work &work, int surface);
int find_free_edge_corners(const split_work &work, int record, std::vector<int> &list, int *first,
                           int *last);
int next_free_edge_corner(int from, int to, int direction, int *next, int *next_direction,
                          int *piece, int *next_side);
int trace_seam_edges_between_corners(const split_work &work, int from, int to, int direction,
                                     int side, std::vector<int> &list);
int fill_free_edge_face(split_work &work, const std::vector<int> &list, int surface, int face_id);
// Makes the placeholder record's seam edge in entry position of the face,
// named by this face and waiting for the quarter on its other side.
int create_free_edge_seam_edge(split_work &work, int record, int face_id, gco_face *face,
                               int position);
int define_free_edge(const split_work &work, int start_vertex, int end_vertex, int direction,
                     double *from, double *to, int *side);
// ---- internal domains and small edges of split faces -----------------------------------
// The loop of the untaken curve as a further domain of the piece's face
// that winds round it: 0, or -1 when it cannot be traced or memory runs
// out. A loop that no face of its piece winds round is reported and still
// kept: it goes to the face of its piece (else of any piece) that comes
// nearest to winding round it, so that the hole is not lost.
int assemble_internal_domain(split_work &work, int start_curve);
void remove_small_single_use_edge(split_work &work);
// Walks each loop of the face: where an edge's start vertex differs from the
// previous edge's end vertex but lies within the tolerance of it, the two
// vertices become one (a short edge between them goes with it). 0, or -1 when
// the entity is not a face or a merge fails.
int merge_face_loop_vertices(gco_block *block, int face, double tolerance);
int get_curve_entity_length(gco_block *block, int curve, double *length);
// ---- faces from seam splits -------------------------------------------------------------
// table: umin, vmin, umid, vmid, umax, vmax. The half (1 lower, 2 upper) of
// direction 1 (u) or 2 (v) the uv curve lies in; a curve along a seam line
// takes the half it bounds counter-clockwise and may move by a period: 0, or
// -1 for an unusable curve.
int classify_uv_curve_half(gco_pcurve *curve, const double table[6], int direction, int *half);
// 1 when the point lies on a seam line of a closed direction (u line 0, 2,
// 4; v line 1, 3, 5; -1 none), else 0.
int find_seam_line_of_point(const double table[6], int uclosed, int vclosed, const double uv[2],
                            int *u_line, int *v_line);
int uv_turn_is_clockwise(const gco_pcurve *incoming, const gco_pcurve *outgoing);
// The side (1..6) and position on it of a start (end 1) or end (end 2) of a
// use of the quadrant on the seam lines: 0, or -1.
int locate_seam_boundary_point(const double table[6], int uclosed, int vclosed, const double uv[2],
                               int quadrant, int end, int *code, double *position);
// Builds the faces of the split from the work's links; the ids after the
// first (which keeps the source face's id) go into new_ids, at most room of
// them (-1 when more were made).
int create_split_faces(split_work &work, int *new_count, int *new_ids, int room);
// Cuts the face, whose edges are split at the seam lines, into its pieces:
// 0 (the face whole when no junction lies on a seam line), or -1 after a
// message. The source face's record is freed when it was split. New slots
// are looked for from search_start; *id_counter follows the block's count.
int build_split_seam_faces(gco_block *block, int face_id, int search_start, int *id_counter,
                           int uclosed, int vclosed, const gco_param_box *box, int *new_count,
                           int *new_ids, int room);
// ---- face orientation ----------------------------------------------------------------------
// Twice the signed uv area of the loop's curves with the gaps between them
// (and the closing chord with close 1), along u (1) or v (2): 0, or -1 for
// no such loop.
int get_loop_uv_area(gco_face *face, int loop, int close, int direction, double *area);
// The sum of the loops' signed areas, clockwise loops counting positive (a
// rightly oriented face is negative): 0 with the measure, or -1. The face's
// uv curves are as they were afterwards.
int check_face_orientation(gco_block *block, int face, double *measure);
// Moves curves of each loop that start a period from where the one before
// ended: 0, or -1 when a loop ends a period from its start.
int check_face_edges_connected(gco_face *face, int uclosed, int vclosed, const gco_param_box *box);
// ---- face validation ---------------------------------------------------------------------
// One face made valid: turned to run counter-clockwise in uv for the work,
// given uv curves, loops aligned and ordered, degenerate edges added, single
// edge loops split and, on a closed surface, the face cut at the seams; the
// ids of the new faces go into new_ids, at most room of them. Entities are
// taken from *counter. 0, -1 on failure, -2 when both passes adding
// degenerate edges failed.
int validate_face(gco_block *block, int face, int *lowest, int *counter, int *new_count,
                  int *new_ids, int room);
// The face turned over in place: sense and uses negated, uv curves reversed,
// each loop's entries in the opposite order.
void reverse_face(gco_face **face);
// ---- uv polygons ---------------------------------------------------------------------------
// The curves' points at degree steps through every span, concatenated: 0
// with a new array of *npoints (u, v) pairs (the caller frees it), or -1.
int sample_loop_uv_polygon(int count, gco_pcurve **curves, int *npoints, double **points);
// Against a closed counter-clockwise polygon: 1 on its boundary, 0 inside,
// -1 outside.
int point_in_uv_polygon(int npoints, const double *points, const double uv[2]);
// ---- services of the solid face validation pass ------------------------------------------
// The smallest id among the solid, its faces, their surfaces, edges, edge
// curves and vertices (ids of 0 or below ignored); -1 when not a solid.
int find_lowest_solid_entity_id(const gco_block *block, int solid);
// The faces and slots the seam splits of the solid's faces may add: 0, or
// -1 (both 0) when not a solid.
int estimate_closed_face_splits(gco_block *block, int solid, int *extra_faces, int *extra_slots);
// A surface-check point: the model point and its (u, v).
struct facet_point {
  double xyz[3];
  double uv[2];
};
// Appends a "FACET_POINT" attribute (key 241103) of the point and uv.
void add_facet_point_attribute(gco_data *slots, int face, const double point[3],
                               const double uv[2]);
// Gives the face the pending points inside its uv polygon or on its
// boundary; those strictly inside leave the list, boundary points stay for
// the neighbouring piece. Always 0.
int apportion_facet_points(gco_data *slots, int face, std::vector<facet_point> &pending,
                           const double *polygon, int npoints);
// Seam edge pairs taken off the face's loops (a face of only such a pair is
// omitted from its solid): 0, or the omission's result.
int prepare_closed_face(gco_block *block, int face);
// The (u, v) of the face's surface-check points from their model points: 0
// (also with surface checking off), or -1 when the face has none.
int map_facet_points_to_uv(gco_block *block, int face);
// The listed geometry entities copied into the next slots of the
// destination (others reported and skipped): 0, or -1 when it cannot grow.
int copy_entity_list(gco_block *block, const int *ids, int n, gco_block *destination);
// The surface-check points of ids[0] shared among it and the faces split
// from it (ids[1..n-1]) by where they lie on the surface before the split,
// copy_id in copy: 0, or -1 on exhausted memory.
int apportion_surface_check_data(gco_block *block, const int *ids, int n, gco_block *copy,
                                 int copy_id);
