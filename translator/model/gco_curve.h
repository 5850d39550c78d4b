// Curve bodies: point (type 1), conic (2), string (3), pcurve (6) and comp_crv
// (44), with the span cache that the geometry kernel hangs on a pcurve.
//
// Constructors take a form code first and return the new record: an unknown
// form is entity error 2 (the result per operation below), memory exhaustion
// entity error 6 and null. Copies take the owning pointer by reference and
// return a deep copy, or null; frees release everything the record owns and
// set the pointer to null.
#pragma once

constexpr double GCO_TWO_PI = 6.283185307179586;

struct gco_point {
  int type; // 1
  double x, y, z;
};

struct gco_conic {
  int entity_type; // 2
  char type;       // 'a' arc, 'e' ellipse, 'h' hyperbola, 'p' parabola; 0 empty
  double vertex[3];
  double theta;
  double hmajor;
  double hminor;
  double start_angle, end_angle;
  double orient[3][3]; // columns: plane axes 1 and 2, plane normal
};

struct gco_segment {
  short npoints;
  double *points; // npoints x (x, y, z)
};

struct gco_string {
  int type; // 3
  short nsegs;
  gco_segment *segments;
};

struct gco_pcurve_spans {
  int ndistinct;
  double *distinct_knots;
  int *multiplicities;
  int nsamples;
  double *samples;       // may be the very array of distinct_knots
  double *sample_derivs; // nsamples x (point, first derivative)
};

struct gco_pcurve {
  int type;  // 6
  char kind; // 's' B-spline, 'z' Bezier, 'n' NURBS; 0 empty
  short degree;
  short npoints;
  double *points; // npoints x (x, y, z, w)
  double *knots;  // npoints + degree - 1 values
  double origin[3];
  short trim_flag;
  double extents[2];
  short uniform, rational, closed, iges_type, planar;
  gco_pcurve_spans *spans; // derived cache, never copied
};

struct gco_comp_crv {
  int type; // 44
  int nmembers;
  int *members; // entity ids of conics, strings and pcurves, in travel order
  int *senses;  // 1 forwards, -1 backwards
  int *member_info;
  int info;
  double measure; // -1 when absent
};

// Fills m knots: k zeros, then 1, 2, ... up to index m - k, then that last
// value repeated to the end.
void set_clamped_knots(int k, int m, double *knots);

// create_point forms: 100 (double x, double y, double z); 101 (const double *);
// 0 and -1 the origin. Another form: error 2, the record with its type only.
gco_point *create_point(int form, ...);
gco_point *rk_copy_point(gco_point **point);
void free_point(gco_point **point);

// create_conic(form, const double vertex[3], ...), orient as nine doubles by row:
//   200 'a': double radius, double start, double end, const double *orient
//   204 'e', 206 'h': double theta, hmajor, hminor, start, end, const double *orient
//   208 'p': double theta, hmajor, start, end, const double *orient
//   0 empty (vertex may be null); -1 the unit circle.
// Null when the frame cannot be rebuilt (no message) or for an unknown form.
gco_conic *create_conic(int form, const double *vertex, ...);
gco_conic *copy_conic(gco_conic **conic);
void free_conic(gco_conic **conic);
// Rebuilds the conic frame from the first and third columns of orient; 0, or
// -1 with orient unchanged when the columns are degenerate. A frame already
// orthonormal to within rounding keeps its values.
int rebuild_conic_frame(double orient[3][3]);

// create_string codes, read one after another:
//   300 (int n, then 3n doubles)   301 (int n, const double *3n)
//   302 (six doubles)              303 (const double *6)
//   304 end of the list            0 an empty string     -1 (0,0,0)-(1,1,1)
gco_string *create_string(int code, ...);
// Modes: 1 (int n, const double *3n) appends a segment; 61 (gco_string *source)
// replaces the string by a copy of source. Returns the string.
gco_string *modify_string(gco_string *string, int mode, ...);
gco_string *copy_string(gco_string **string);
void free_string(gco_string **string);

// Forms 700 ('s'), 701 ('z'), 702 ('n'), 0 (empty). points holds 4 x npoints
// doubles, knots npoints + degree - 1, origin three, extents two.
gco_pcurve *create_pcurve(int form, int degree, int npoints, const double *points,
                          const double *knots, const double *origin, int trim_flag,
                          const double *extents, int uniform, int rational, int closed,
                          int iges_type, int planar);
gco_pcurve *copy_pcurve(gco_pcurve **pcurve);
void free_pcurve(gco_pcurve **pcurve);
void free_pcurve_eval_data(gco_pcurve_spans **spans);

// Forms 3700 (the three lists are copied), 0 and -1 (empty, measure -1).
gco_comp_crv *create_comp_crv(int form, int nmembers, const int *members, const int *senses,
                              const int *member_info, int info, double measure);
gco_comp_crv *copy_comp_crv(gco_comp_crv **comp_crv);
void free_comp_crv(gco_comp_crv **comp_crv);

// Structure dumps, one log_info line per field; nothing for a null record.
void dump_conic(const gco_conic *conic);
void dump_string(const gco_string *string);
// Kind, degree, control points (with weights when rational); knots and
// flags for NURBS only.
void dump_pcurve(const gco_pcurve *pcurve);
// The control points moved by the origin.
void dump_pcurve_points(const gco_pcurve *pcurve);
struct gco_data;
// By entity type (conic, string, pcurve; nothing for another), then the
// progress file is flushed.
void dump_curve(gco_data *slots, int id);
