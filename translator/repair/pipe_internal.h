// The pipe converter's layout and builders, shared by its revolution path
// and its general path; not part of the repair library's interface.
#pragma once

#include <vector>

#include "primitive_internal.h"

// Slots of a pipe's work block: S segments, N tubes (2 for a hollow pipe).
struct pipe_layout {
  int S = 0, N = 1;
  int slot_count() const;
  int far_plane() const;
  int far_face() const;
  // Surface and face of half h of segment j of tube i.
  int surface(int i, int j, int h) const;
  int face(int i, int j, int h) const;
  // Edge of half h of section k, of seam h of segment j; an edge's curve.
  int section_edge(int i, int k, int h) const;
  int seam_edge(int i, int j, int h) const;
  int curve_of(int edge) const;
  // V(i, k, h): section k of tube i at profile angle 0 (h 0) or pi (h 1).
  int vertex(int i, int k, int h) const;
};

// What one tube's geometry builder hands to the face, edge and vertex
// builders: its surfaces (of revolution or fitted), its 4 S + 2 edge
// curves (section 0 halves, then per segment seam 0, seam 1 and the next
// section's halves) with their entity types, its 2 S + 2 vertex points and
// the end planes.
struct pipe_tube {
  double radius = 0;
  std::vector<gco_srevolution *> revolutions;
  std::vector<gco_psurface *> patches;
  std::vector<void *> curves;
  std::vector<int> curve_types;
  std::vector<double> vertices;
  gco_plane *start_plane = nullptr;
  gco_plane *far_plane = nullptr;
  void release();
};

void free_pipe_curve(int type, void **curve);
// A copy of a conic, string or pcurve (a pcurve rebased on its first point).
void *copy_pipe_curve(int type, void *curve);
// A planar end face of ndom circular domains (the plane copied into its slot).
gco_face *create_circular_end_face(const gco_plane *plane, int direction, const double *radii,
                                   int ndom, int solid, int plane_slot, const int *edges,
                                   prim_work &work);
// A face of one domain of four edges (senses 1, 1, -1, -1) round the box.
gco_face *create_box_face(const gco_param_box &box, int solid, int surface, const int edges[4],
                          int direction);
// Grows the work block to the layout and makes its solid: 0 or -1.
int set_up_pipe_work(const pipe_layout &L, const gco_data &primitive, prim_work &work);
void create_pipe_end_faces(const pipe_layout &L, const std::vector<pipe_tube> &tubes,
                           prim_work &work);
void lateral_face_edges(const pipe_layout &L, int i, int j, int h, bool arc, int edges[4]);
// Every edge of the layout with a copy of its tube's curve (pcurves rebased).
void create_pipe_edges(const pipe_layout &L, const std::vector<pipe_tube> &tubes, prim_work &work);
void create_pipe_vertices(const pipe_layout &L, const std::vector<pipe_tube> &tubes,
                          prim_work &work);
// 1 for the revolution path (one string or arc, or a chain of conics), else
// 0; the strings of a longer chain become pcurves in the block.
int classify_pipe_centre_line(int ncurves, const int *ids, gco_data *slots);
int close_pipe_ring(const pipe_layout &L, prim_work &work);
int convert_pipe_by_revolution(const pipe_layout &L, const gco_data &primitive, gco_data *slots,
                               prim_work &work);
// The general path: a centre line of pcurves, walls fitted through sections.
int convert_pipe_general(const gco_data &primitive, gco_data *slots, int tubes, prim_work &work);
