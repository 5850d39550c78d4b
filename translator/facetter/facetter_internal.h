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
