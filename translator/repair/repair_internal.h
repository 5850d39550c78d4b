// Helpers shared by the repair library's sources; not part of its interface.
#pragma once

#include <vector>

#include "rk_repair.h"

// True when the solid's face list (all shells) holds the face.
bool solid_lists_face(const gco_bsolid *solid, int face);
// Takes the face's first entry out of the solid's list (its shell's count
// drops); false when the list does not hold it.
bool unlist_face(gco_bsolid *solid, int face);

// Ids inside topology records come from the file, so a pass that deletes or
// follows the geometry an edge or a face names first checks its kind: an
// edge's curve is a conic, string, pcurve or composite curve, a face's
// surface one of the surface entities.
inline bool is_edge_curve_type(int type) {
  return type == GCO_CONIC || type == GCO_STRING || type == GCO_PCURVE || type == GCO_COMP_CRV;
}
inline bool is_face_surface_type(int type) {
  return (type >= GCO_PSURFACE && type <= GCO_RSURFACE) || type == GCO_PLANE ||
         (type >= GCO_CYLINDER && type <= GCO_TORUS);
}
// The type of the live entity the id names in the block, else -1.
int live_entity_type(const gco_block *block, int id);

// ---- face loops in parameter space ------------------------------------------------
// A point of a uv curve: its control point k (from the end when k is
// negative, -1 the last) plus the origin.
inline void uv_curve_point(const gco_pcurve *c, int k, double uv[2]) {
  const int i = k < 0 ? c->npoints + k : k;
  uv[0] = c->points[4 * i] + c->origin[0];
  uv[1] = c->points[4 * i + 1] + c->origin[1];
}
// True when the curve has the two control points the loop services read.
inline bool uv_curve_usable(const gco_pcurve *c) { return c && c->points && c->npoints >= 2; }
// The face the id names, also while its edge data has failed (status -9999
// or -9998, which every other walker skips); null for anything else.
inline gco_face *edge_data_face(gco_block *block, int id) {
  if (!block || id < 0 || id >= block->count) return nullptr;
  const gco_data &s = block->slots[id];
  if (!(s.status >= 0 || s.status == -9999 || s.status == -9998) || !s.header ||
      s.header->type != GCO_FACE)
    return nullptr;
  return static_cast<gco_face *>(s.body);
}
// A free entry (id 0, direction 1, no curve) opened at flat position at,
// the later ones moved up: false when memory runs out (nothing changed).
bool insert_face_entry(gco_face *face, int at);
// The entry at flat position at removed (its curve freed), the later ones
// moved down.
void remove_face_entry(gco_face *face, int at);
// What one edge split changes before its last step (the uv curves of the
// uses it split, the curve entity before it was cut), kept so that a failure
// puts the block back as it was.
struct split_undo {
  gco_block *block;
  int curve;
  void *curve_body = nullptr; // the curve entity before the cut
  struct use {
    int face, loop, i, id;
    gco_pcurve *curve; // the uv curve before its split (a copy)
  };
  std::vector<use> uses;

  // Called before entry i of the loop is split.
  void save_use(int face, int loop, int i);
  // Forgets the last saved use, whose split failed before changing the face.
  void drop_last();
  // Undoes the uses split so far (last first) and the cut, and frees the
  // three reserved slots from first_slot on.
  void restore(int first_slot);
  // The split stands: the saved copies are freed.
  void forget();
};
// The flat position of the first entry of the loop.
int face_loop_base(const gco_face *face, int loop);
// Moves every uv curve of the loop (vertex loops included) by (du, dv).
void move_loop_uv_curves(gco_face *face, int loop, double du, double dv);
// Whether the face's loops go clockwise in its surface's parameters, as the
// source's sense of the face has them (face_orientation.cpp).
bool loops_run_clockwise(const gco_block *block, const gco_face *f);
// Closure flags with the closure box, and degeneracy codes with their box;
// false when the closure check fails.
bool surface_shape(gco_block *block, int surface, int *uclosed, int *vclosed,
                   gco_param_box *closure_box, int *ucode, int *vcode, gco_param_box *box);

// ---- the instance structure --------------------------------------------------------
// The body of the ditto in the slot (any status), or null.
gco_ditto *ditto_body(gco_block *block, int id);
// True when a ditto slot other than `except` (any status) places the detail.
bool detail_placed_elsewhere(gco_block *block, int detail, int except);

// ---- the block copies -------------------------------------------------------------
#include <vector>

// The old-to-new id map over a window of source ids.
struct id_map {
  int lo = 0;
  std::vector<int> to; // first the marks (0 or 1), then the new ids or -1

  // The new id, -1 for an id outside the window or not taken.
  int operator()(int id) const {
    const long k = static_cast<long>(id) - lo;
    return k >= 0 && k < static_cast<long>(to.size()) ? to[k] : -1;
  }
  // Marks become new ids from next on; returns the next free id.
  int number(int next) {
    for (int &m : to) m = m ? next++ : -1;
    return next;
  }
};

// Copies keep a capture id the map does not cover; moves map every one.
enum class pass { copy, move };

void map_ids(int *ids, int n, const id_map &map);
// Rewrites the references a body of the type holds, in place.
void map_refs(gco_data *slots, int id, int type, const id_map &map, pass how);
// A new body for the slot's entity (a vertex keeps only the edge ids below
// source_count, unless that is negative); null when there is none.
void *copy_body(gco_data *source, int id, int source_count);
// Header, relations and attributes of a slot into another, as copies.
void copy_slot_records(gco_data *source, int id, gco_data &to);
// The MATERIAL_GCO_ID of the slot through the map (a move only maps values
// naming a source slot).
void map_material(gco_data *slots, int id, const id_map &map, int source_count, pass how);
// Types whose records the model cannot copy, or whose references it cannot
// follow, yet.
bool record_not_built(int type);

// ---- edge uv curve fitting --------------------------------------------------------
#include "rk_geo_project.h"

// One sample set of an edge in a surface's parameter space, laid out span
// after span with four sample intervals per span.
struct uv_sample_set {
  double *t;       // native curve parameters
  double *samples; // curve point and first derivative, 6 per sample
  double *frames;  // surface point, dP/du, dP/dv, 9 per sample
  double *uv;      // 2 per sample
  double *duv;     // du/dt, dv/dt
  double *breaks;  // span ends
  int *flags;      // 0 accepted, -1 failed
};

// The C0 knot lines of a surface: per direction the first knot, every
// interior knot whose multiplicity equals the degree, and the last; a count
// of intervals of 0 when there is no interior one.
struct surface_breaks {
  int uclosed, vclosed;
  gco_param_box box;
  int nu, nv;
  double *u, *v;
  double utol, vtol;
};
int get_surface_breaks(gco_block *block, int surface, surface_breaks *out);
void free_surface_breaks(surface_breaks *breaks);
// Where the edge crosses a crease line of the surface between samples a and
// b (uv pairs, curve parameters): 1 with its parameter and uv, 0 for no
// crossing or none found, -1 when an evaluation or projection fails.
int find_crease_line_crossing(gco_block *block, int surface, int curve, const double uv[4],
                              const double t[2], const surface_breaks *lines, double *t_out,
                              double uv_out[2]);

int project_point_list_with_normals(const double *points, int n, gco_data *slots, int surface,
                                    double tolerance, double *frames, double *uv);
int project_points_to_surface(const double *points, int count, gco_data *slots, int surface,
                              double tolerance, double *frames, double *uv);
int unwrap_uv_seams(double *uv, int count, int uclosed, int vclosed, const gco_param_box *box);
// The projection tolerance for an edge's samples (six values each, the point
// first): the one given (5e-6 mm, far below what a part of ordinary size
// shows), but on an edge under 0.05 mm across a part in 1e7 of its size
// (never below 1e-12 of its coordinates), or the uv curves of a small part's
// edge end where the faces on either side divide it at points apart.
double small_edge_tolerance(double tolerance, const double *samples, int count);
double param_tolerance(double tolerance, const double *derivative, double range);
int snap_uv_to_box_edges(double *uv, const double *frames, int count, double tolerance,
                         const gco_param_box *box);
int compute_uv_derivatives(const double *curve, const double *frames, const double *uv,
                           const double *t, int count, int ucode, int vcode,
                           const gco_param_box *box, double *duv);
int fix_degenerate_uv_ends(double *uv, double *duv, int count, double tolerance, int ucode,
                           int vcode, const gco_param_box *box);
int fit_uv_segments(const double *uv, const double *duv, const double *frames,
                    const double *samples, const double *t, int count, int m, double tolerance,
                    int relax, int attempt, gco_pcurve **out, int *flags);
// The same, a Bezier value that misses its sample also measured through the
// edge curve.
int fit_uv_segments_checked(gco_block *block, int surface, int curve, const double *uv,
                            const double *duv, const double *frames, const double *samples,
                            const double *t, int count, int m, double tolerance, int relax,
                            int attempt, gco_pcurve **out, int *flags);
int failures_at_degenerate_ends(const double *uv, int count, int failed, const int *flags,
                                int nbreaks, double tolerance, int ucode, int vcode,
                                const gco_param_box *box);
int refine_uv_samples(gco_block *block, int surface, int curve, int attempt, int mode, int *nbreaks,
                      int m, const int *flags, double *breaks, double *t, double *samples,
                      double *frames, double *uv, const surface_breaks *sb, uv_sample_set *scratch);
void dump_edge_uv_debug(gco_block *block, int surface, int curve, const double *curve_points,
                        const double *surface_points, const double *uv, int count);
