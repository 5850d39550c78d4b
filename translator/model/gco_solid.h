// Solid and structure bodies: the faceted solids (types 28 and 47), the
// constructive solid (30), the detail (35) with the group (45) and the ditto
// (36).
//
// Constructors: forms 0 and -1 give the empty record, another unlisted form
// is entity error 2 and the empty record, memory exhaustion entity error 6
// and null. Copies return a new record, or null after entity error 1 for a
// missing body; frees set the body pointer to null.
#pragma once

// Colour of a faceted-solid polygon that has none of its own.
constexpr int GCO_NO_COLOUR = 16777216;

struct gco_fsol_poly {
  double normal[3];
  int nloops; // a negative value counts by its magnitude
  int *loops; // per loop: vertex count n, then n vertex indices
  int colour;
};

struct gco_fsol {
  int type; // 28
  int nverts;
  int npolys;
  double *verts; // nverts x (x, y, z)
  gco_fsol_poly *polys;
};

struct gco_fsol2_poly {
  int tag1;
  int nloops;
  int tag2, tag3;
  int *loops;
  int colour;
};

struct Face_faces_struct {
  int face;
  int nfacets;
  int *ifacet;
};

struct gco_fsol2 {
  int type; // 47
  int nverts;
  int npolys;
  double *verts;   // nverts x (x, y, z)
  double *normals; // nverts x (x, y, z)
  gco_fsol2_poly *polys;
  int nfaces;
  Face_faces_struct **Face_facets; // null when there are none
};

struct gco_csol {
  int type; // 30
  int nnodes;
  int *nodes;       // per node: code, first operand, second operand (room for one more)
  int *node_values; // one per node (room for one more)
  int nextra;
  int *extra;
};

// A detail (type 35) or group (type 45): the ids of its member entities.
struct gco_detail {
  int type;
  int nmembers;
  int *members; // null when nmembers <= 0
};

struct gco_ditto {
  int type;   // 36
  int detail; // the instanced detail
  double scale;
  double matrix[9]; // row by row; a point p goes to p.M + translation
  double translation[3];
};

// A primitive solid (type 29): its sub-type and the record of that sub-type
// (gco_primitive.h); sub-types 14 and 15 hold one int instead of a record.
struct gco_psol {
  int type; // 29
  int sub_type;
  void *record;
  int value; // sub-types 14 and 15
};

// The number of ints of a packed loop list of nloops loops (by magnitude):
// each loop's count and its indices. -1 when a count is negative or the
// list would run past limit ints.
long gco_loop_list_length(const int *loops, int nloops, long limit);

// Form 2851: vertex and polygon counts; polygons without loops, colour none.
gco_fsol *create_fsol(int form, int nverts, int npolys);
// Form 2861: as 2851 with vertex normals and polygon tags of -1.
gco_fsol2 *create_fsol2(int form, int nverts, int npolys);
// Form 2800: (int n, const int *nodes (3n), const int *values (n), int m,
// const int *extra (m)).
gco_csol *create_csol(int form, int nnodes, const int *nodes, const int *node_values, int nextra,
                      const int *extra);
// Forms: 2700 (int n, const int *ids) a detail; 2701 the same for a group;
// 0 or -1 an empty detail; 2 or -2 an empty group.
gco_detail *create_detail(int form, ...);
// Form 2710: detail id, scale and twelve doubles (matrix by row, translation).
gco_ditto *create_ditto(int form, int detail, double scale, const double *values);

gco_fsol *copy_fsol(gco_fsol **fsol);
gco_fsol2 *copy_fsol2(gco_fsol2 **fsol2);
gco_csol *copy_csol(gco_csol **csol);
gco_detail *copy_detail(gco_detail **detail);
gco_ditto *copy_ditto(gco_ditto **ditto);

void free_fsol(gco_fsol **fsol);
// Frees a faceted solid's polygon list of npolys records with the loop lists
// it owns. A loop list may lie inside the polygon list's own allocation (the
// triangulation lays all its triangles' lists there, one allocation instead
// of one a triangle): it goes with the list. Every other list is freed on its
// own.
void free_fsol_poly_list(gco_fsol_poly *polys, int npolys);
void free_fsol2(gco_fsol2 **fsol2);
void free_csol(gco_csol **csol);
void free_detail(gco_detail **detail);
void free_ditto(gco_ditto **ditto);
