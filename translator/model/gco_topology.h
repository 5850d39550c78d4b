// Topology bodies: vertex (type 23), edge (24), face (25) and the brep solid
// (26 closed, 27 open). They name one another and their geometry by entity
// id; a face owns its trimming curves.
//
// Constructors take a form first and return the new record (forms 0 and -1
// the empty record; another form is entity error 2 and the empty record), or
// null when memory runs out (entity error 6). Copies return a new record or
// null; frees set the body pointer to null and leave a missing body alone.
#pragma once

#include "gco_curve.h"

struct gco_vertex {
  int type; // 23
  double xyz[3];
  int solid;  // the brep solid of the vertex
  int nedges; // edges ending at the vertex
  int *edges;
};

struct gco_edge {
  int type;  // 24
  int curve; // the curve entity of the edge
  int nfaces;
  int faces[2];    // -1 beyond nfaces
  int vertices[2]; // start, end; a value below 1 is no valid vertex
  int reserved[4]; // zero in memory
};

struct gco_face {
  int type; // 25
  int solid;
  int surfid;
  int ndom;               // domains (boundary loops)
  int *nedges;            // entries per domain (at least one element)
  int *edgeptr;           // entries: > 0 edge id, < 0 minus a vertex id, 0 none
  int *direction;         // 1 along the edge, -1 against it
  gco_pcurve **edgecurve; // trimming curve of each entry, or null
  int dirn;               // > 0 face normal is the surface normal
};

struct gco_bsolid {
  int type; // 26, also for an open body
  int open;
  int nshells;
  int *nfaces; // faces per shell
  int *faces;  // face ids, shell after shell
};

// The number of boundary entries of a face: the sum of its per-domain counts.
int gco_face_entry_count(const gco_face *face);

// Form 2300: (const double xyz[3], int solid, int n, const int *edges).
gco_vertex *create_vertex(int form, const double *xyz, int solid, int nedges, const int *edges);
// Form 2200: curve, n faces (at most 2) and their ids, start and end vertex.
gco_edge *create_edge(int form, int curve, int nfaces, const int *faces, int start_vertex,
                      int end_vertex);
// Form 2100: the lists are made for the domain count and the total entry
// count (each at least one element) with every entry 0, direction 1, no
// curve; the caller fills them.
gco_face *create_face(int form, int solid, int surfid, int ndom, int total, int dirn);
// Form 2400: open flag, shell count, faces per shell, face ids.
gco_bsolid *create_bsolid(int form, int open, int nshells, const int *nfaces, const int *faces);

gco_vertex *copy_vertex(gco_vertex **vertex);
gco_edge *copy_edge(gco_edge **edge);
gco_face *copy_face(gco_face **face);

void free_vertex(gco_vertex **vertex);
void free_edge(gco_edge **edge);
void free_face(gco_face **face);
void free_bsolid(gco_bsolid **bsolid);

// Prints the face through the information printer; returns 0.
int dump_face(const gco_face *face);
