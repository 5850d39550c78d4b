// Surface bodies: psurface (type 7), tabulated cylinder (8), surface of
// revolution (9), ruled surface (10), plane (22), cylinder (31), cone (32),
// sphere (33) and torus (34), the generator that holds a curve inside a
// surface, and the derived caches that the geometry kernel hangs on them.
//
// Results as for the curve bodies (gco_curve.h): new record or null, entity
// errors through print_gco_error, copies deep and without caches.
#pragma once

#include "gco_curve.h"

// Holder of one point, conic, string, pcurve or psurface inside a surface.
struct gco_generator {
  int type;  // 20
  char kind; // 1, 2, 3, 6 or 7; 0 empty
  void *curve;
};

struct gco_psurface_isocurves {
  int u_ndistinct;
  double *u_distinct_knots;
  int *u_multiplicities;
  int v_ndistinct;
  double *v_distinct_knots;
  int *v_multiplicities;
  // The iso lists carry their own lengths (nu or 2 nu - 1, nv or 2 nv - 1):
  // the builder sets them and the free walks exactly that many entries.
  int u_niso;
  double *u_iso_params;
  gco_pcurve **u_iso_curves; // u_niso entries, null where none was built
  int v_niso;
  double *v_iso_params;
  gco_pcurve **v_iso_curves;
};

struct gco_psurface {
  int type;  // 7
  char kind; // 's', 'z', 'n'; 0 empty
  short degree_u, degree_v;
  short ncols; // points per row (u)
  short nrows; // rows (v)
  double extra_value;
  double **rows;  // row k points at control point k * ncols of one block
  double *uknots; // kind 'n' only: ncols + degree_u - 1 values
  double *vknots; // kind 'n' only: nrows + degree_v - 1 values
  double origin[3];
  short uniform_u, uniform_v, rational, uclosed, vclosed, iges_type, planar;
  short degeneracy; // 0 unknown, else 1 + u code + 4 x v code
  gco_psurface_isocurves *isocurves;
  // Fingerprint of the net and knots the two caches above were made from;
  // the kernel drops both when the surface no longer matches it.
  unsigned long long cache_stamp;
};

struct gco_tcyl_samples {
  int nsamples;
  double *samples;
  double *sample_points; // nsamples x (x, y, z)
};

struct gco_tcylinder {
  int type; // 8
  double low_bound, high_bound;
  gco_generator *directrix; // a string of one segment of two points
  gco_generator *generator;
  gco_tcyl_samples *samples_cache;
};

struct gco_srev_circles {
  int ncircles;
  double *params;
  gco_conic **circles;
};

struct gco_srevolution {
  int type; // 9
  gco_string *axis;
  double start_angle, end_angle;
  gco_generator *generator;
  gco_srev_circles *circles;
};

struct gco_rsurface {
  int type; // 10
  int jdir;
  int pform;
  double Vstart, Vend;
  gco_string *ruling_string;
  gco_generator **rails; // pair: curve 1, curve 2
};

struct gco_plane {
  int type; // 22
  double a, b, c, d;
  double org[3];
  double uvec[3], vvec[3];
};

struct gco_cylinder {
  int type; // 31
  double radius;
  double centre[3], ref_axis[3], centre_vector[3];
};

struct gco_cone {
  int type; // 32
  double radius;
  double cone_angle;
  double centre[3], ref_axis[3], centre_vector[3];
};

struct gco_sphere {
  int type; // 33
  double radius;
  double centre[3], ref_axis[3], centre_vector[3];
};

struct gco_torus {
  int type; // 34
  double major_radius;
  double minor_radius;
  double centre[3], ref_axis[3], centre_vector[3];
};

// Forms 800 ('s'), 801 ('z'), 802 ('n'), 0 (empty); points holds nrows x ncols
// control points of four doubles, row after row.
gco_psurface *create_psurface(int form, int degree_u, int degree_v, int ncols, int nrows,
                              const double *points, double extra_value, const double *uknots,
                              const double *vknots, const double *origin, int uniform_u,
                              int uniform_v, int rational, int uclosed, int vclosed, int iges_type,
                              int planar);
gco_psurface *copy_psurface(gco_psurface **psurface);
void free_psurface(gco_psurface **psurface);
void free_psurface_eval_data(gco_psurface_isocurves **cache);

// Form 1200 holds a deep copy of *record (kind 1, 2, 3, 6 or 7); -1 a point
// at the origin; 0 an empty generator.
gco_generator *create_generator(int form, int kind, void **record);
gco_generator *copy_generator(gco_generator **generator);
void free_generator(gco_generator **generator);
// The copy and the free of a record of generator kind 1, 2, 3, 6 or 7; null
// or -1 for another kind.
void *copy_generator_record(int kind, void **record);
int free_generator_record(int kind, void **record);

// Structure dumps, one log_info line per field; nothing for a null record.
// The curve a generator holds (conic, string, pcurve; nothing for kinds 1
// and 7), then the progress file is flushed.
void dump_generator_curve(const gco_generator *generator);
void dump_psurface(const gco_psurface *psurface);
void dump_tcylinder(const gco_tcylinder *tcylinder);
void dump_srevolution(const gco_srevolution *srevolution);
void dump_rsurface(const gco_rsurface *rsurface);
void dump_plane(const gco_plane *plane);
void dump_cylinder(const gco_cylinder *cylinder);
void dump_cone(const gco_cone *cone);
void dump_sphere(const gco_sphere *sphere);
void dump_torus(const gco_torus *torus);
struct gco_data;
// By entity type (types 7 to 10, 22 and 31 to 34; nothing for another),
// then the progress file is flushed.
void dump_surface(gco_data *slots, int id);

// Form 1100 (deep copies of the two records); 0; -1 (a unit circle moved
// along z by 1).
gco_tcylinder *create_tcylinder(int form, double low_bound, double high_bound, int directrix_kind,
                                void *directrix, int generator_kind, void *generator);
gco_tcylinder *copy_tcylinder(gco_tcylinder **tcylinder);
void free_tcylinder(gco_tcylinder **tcylinder);
void free_tcylinder_eval_data(gco_tcyl_samples **cache);

// Form 1300 (copies of the axis and of the generator's record); 0; -1.
gco_srevolution *create_srevolution(int form, double start_angle, double end_angle,
                                    gco_string *axis, gco_generator *generator);
gco_srevolution *copy_srevolution(gco_srevolution **srevolution);
void free_srevolution(gco_srevolution **srevolution);
void free_srevolution_eval_data(gco_srev_circles **cache);

// Form 1400 (copies of the string and of the two generators' records); 0; -1.
gco_rsurface *create_rsurface(int form, int jdir, int pform, double Vstart, double Vend,
                              gco_string *ruling_string, gco_generator *curve1,
                              gco_generator *curve2);
gco_rsurface *copy_rsurface(gco_rsurface **rsurface);
void free_rsurface(gco_rsurface **rsurface);

// Form 2500 completes the directions (null with error 2 when it cannot);
// 0 and -1 the plane z = 0.
gco_plane *create_plane(int form, double a, double b, double c, double d, const double *org,
                        const double *uvec, const double *vvec);
gco_plane *copy_plane(gco_plane **plane);
void free_plane(gco_plane **plane);

// Full forms 3000, 3100, 3200, 3300 make the frame orthonormal (null when it
// cannot); centre-only forms 3002, 3102, 3202, 3302 ignore the two directions;
// -1 the default. Another form: error 2, the record with its type only.
gco_cylinder *create_cylinder(int form, double radius, const double *centre, const double *ref_axis,
                              const double *centre_vector);
gco_cone *create_cone(int form, double radius, double cone_angle, const double *centre,
                      const double *ref_axis, const double *centre_vector);
gco_sphere *create_sphere(int form, double radius, const double *centre, const double *ref_axis,
                          const double *centre_vector);
gco_torus *create_torus(int form, double major_radius, double minor_radius, const double *centre,
                        const double *ref_axis, const double *centre_vector);
gco_cylinder *copy_cylinder(gco_cylinder **cylinder);
gco_cone *copy_cone(gco_cone **cone);
gco_sphere *copy_sphere(gco_sphere **sphere);
gco_torus *copy_torus(gco_torus **torus);
void free_cylinder(gco_cylinder **cylinder);
void free_cone(gco_cone **cone);
void free_sphere(gco_sphere **sphere);
void free_torus(gco_torus **torus);
