// Curve bodies: points, conics, strings (polylines), pcurves and composite
// curves, with their constructors by form code, deep copies and frees.
#include "model_internal.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

// ---- points -------------------------------------------------------------------

gco_point *create_point(int form, ...) {
  // Forms 0 and -1 read no further arguments, so their coordinates stay as gco_calloc left them.
  auto *point = gco_calloc<gco_point>(1, "create_point");
  if (!point) return nullptr;
  point->type = GCO_POINT;
  va_list args;
  va_start(args, form);
  // Form 100 takes three values that must really be of type double: an int literal such as 0
  // passed here would be read wrongly by va_arg.
  if (form == 100) {
    point->x = va_arg(args, double);
    point->y = va_arg(args, double);
    point->z = va_arg(args, double);
  } else if (form == 101) {
    // Form 101 copies the three coordinates out, so the caller keeps ownership of the array.
    const double *xyz = va_arg(args, const double *);
    if (xyz) {
      point->x = xyz[0];
      point->y = xyz[1];
      point->z = xyz[2];
    } else {
      // The branch falls through to va_end instead of returning, because va_end must run on this
      // path as well.
      print_gco_error(GCO_ERR_NULL_POINTER, "create_point");
      std::free(point);
      point = nullptr;
    }
  } else if (form != 0 && form != -1) {
    // An unknown form is reported, yet the caller still receives a point with unset coordinates; a
    // null result means lack of memory or a missing array.
    print_gco_error(GCO_ERR_BAD_CREATE, "create_point");
  }
  va_end(args);
  return point;
}

// Goes through create_point with form 100, so the copy is a separate record that needs its own
// free_point.
gco_point *rk_copy_point(gco_point **point) {
  if (!gco_present(GCO_POINT, point, "rk_copy_point")) return nullptr;
  return create_point(100, (*point)->x, (*point)->y, (*point)->z);
}

// Takes the address of the caller's pointer so that it can be cleared after the free; further
// pointers to the same point are left dangling.
void free_point(gco_point **point) {
  if (!gco_present(GCO_POINT, point, "free_point")) return;
  std::free(*point);
  *point = nullptr;
}

// ---- conics -------------------------------------------------------------------

int rebuild_conic_frame(double orient[3][3]) {
  // The axes are the columns of the matrix. Column 1 is not read at all: y is derived from z and
  // x, so whatever the caller stored there is replaced.
  double x[3], y[3], z[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = orient[i][0];
    z[i] = orient[i][2];
  }
  // The order matters, since each product feeds the next: y = z × x, then x = y × z, then z = x ×
  // y. The direction of z is kept and x is bent square to it. With z = (0,0,1) and x = (1,0,1), y
  // becomes (0,1,0), x becomes (1,0,0) and z stays. On failure orient has not been touched yet.
  if (gco_unit_cross(z, x, y, 1e-9) != 0 || gco_unit_cross(y, z, x, 1e-9) != 0 ||
      gco_unit_cross(x, y, z, 1e-9) != 0)
    return -1;
  double made[3][3];
  for (int i = 0; i < 3; ++i) {
    made[i][0] = x[i];
    made[i][1] = y[i];
    made[i][2] = z[i];
  }
  // What the products leave below the noise level of a stored frame is zero,
  // as it would be when the frame is read back.
  for (auto &row : made)
    for (double &value : row)
      if (std::fabs(value) <= 1e-15) value = 0.0;
  // Must run before the memcpy, while orient still holds the frame as it came in; afterwards both
  // arguments would be identical.
  gco_keep_settled(&orient[0][0], &made[0][0], 9);
  // The size has to come from made, a real array of nine doubles; orient is a parameter and thus
  // just a pointer to rows.
  std::memcpy(orient, made, sizeof made);
  return 0;
}

namespace {

// Takes the form's values after the vertex; false for an unknown form or a
// missing orient array.
bool conic_fields(gco_conic *conic, int form, va_list *args) {
  // The argument list comes in by address so that the reads here advance the list of create_conic,
  // which also ends it. The order of reads below is the calling convention of the forms, and
  // copy_conic has to pass its values in the same order.
  const double *orient = nullptr;
  switch (form) {
    case 200:
      conic->type = 'a';
      conic->hmajor = va_arg(*args, double);
      break;
    // Form 208 carries no hminor. Reading one anyway would swallow the start angle and shift the
    // values behind it.
    case 204:
    case 206:
    case 208:
      conic->type = form == 204 ? 'e' : form == 206 ? 'h' : 'p';
      conic->theta = va_arg(*args, double);
      conic->hmajor = va_arg(*args, double);
      if (form != 208) conic->hminor = va_arg(*args, double);
      break;
    // These forms return before the shared tail because they have no further arguments. The unit
    // diagonal gives rebuild_conic_frame usable x and z columns. Form 0 leaves type at zero, which
    // marks the conic as empty.
    case 0:
    case -1:
      for (int i = 0; i < 3; ++i) conic->orient[i][i] = 1.0;
      if (form == -1) {
        conic->type = 'a';
        conic->hmajor = 1.0;
        conic->end_angle = GCO_TWO_PI;
      }
      return true;
    default:
      print_gco_error(GCO_ERR_BAD_CREATE, "create_conic");
      return false;
  }
  conic->start_angle = va_arg(*args, double);
  conic->end_angle = va_arg(*args, double);
  // Nine doubles, row by row: element 5 lands in row 5 / 3 = 1, column 5 % 3 = 2. Entries that are
  // skipped as noise keep the zero of the fresh record.
  orient = va_arg(*args, const double *);
  if (!orient) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_conic");
    return false;
  }
  // Values below 1e-15 are noise of the source system's frame.
  for (int i = 0; i < 9; ++i)
    if (std::fabs(orient[i]) > 1e-15) conic->orient[i / 3][i % 3] = orient[i];
  return true;
}

} // namespace

// Unlike create_point, this returns null for an unknown form too, so a conic that comes back has
// passed the frame rebuild.
gco_conic *create_conic(int form, const double *vertex, ...) {
  auto *conic = gco_calloc<gco_conic>(1, "create_conic");
  if (!conic) return nullptr;
  conic->entity_type = GCO_CONIC;
  va_list args;
  va_start(args, vertex);
  bool ok = conic_fields(conic, form, &args);
  va_end(args);
  // Forms 0 and -1 ignore the vertex, which is why copy_conic may pass null for an empty conic.
  if (ok && form != 0 && form != -1) {
    if (vertex) {
      for (int i = 0; i < 3; ++i) conic->vertex[i] = vertex[i];
    } else {
      print_gco_error(GCO_ERR_NULL_POINTER, "create_conic");
      ok = false;
    }
  }
  // The rebuild is skipped when the fields already failed. A frame whose x and z columns are
  // parallel has no y axis, so no conic is returned for it.
  if (!ok || rebuild_conic_frame(conic->orient) != 0) {
    std::free(conic);
    return nullptr;
  }
  return conic;
}

gco_conic *copy_conic(gco_conic **conic) {
  if (!gco_present(GCO_CONIC, conic, "copy_conic")) return nullptr;
  const gco_conic *c = *conic;
  // Flat view of the source's matrix in the row order that conic_fields expects; it is read during
  // the call and not kept.
  const double *orient = &c->orient[0][0];
  switch (c->type) {
    // An untyped conic is copied as a fresh empty one; other values it may hold are not carried
    // over.
    case 0:
      return create_conic(0, nullptr);
    case 'a':
      return create_conic(200, c->vertex, c->hmajor, c->start_angle, c->end_angle, orient);
    case 'e':
    case 'h':
      return create_conic(c->type == 'e' ? 204 : 206, c->vertex, c->theta, c->hmajor, c->hminor,
                          c->start_angle, c->end_angle, orient);
    // Passes one value fewer than the 'e' and 'h' case, matching form 208; hminor is not copied.
    case 'p':
      return create_conic(208, c->vertex, c->theta, c->hmajor, c->start_angle, c->end_angle,
                          orient);
    default:
      print_gco_error(GCO_ERR_BAD_COPY, "copy_conic");
      return nullptr;
  }
}

void free_conic(gco_conic **conic) {
  if (!gco_present(GCO_CONIC, conic, "free_conic")) return;
  std::free(*conic);
  *conic = nullptr;
}

// ---- strings ------------------------------------------------------------------

namespace {

// Appends a segment holding a copy of n points (none for n <= 0). -1 with the
// string unchanged when the counts do not fit or memory runs out.
int append_segment(gco_string *string, int n, const double *points, const char *operation) {
  // Point and segment counts are stored in short fields, so both are checked against the limit
  // before anything is allocated.
  if (n > GCO_LIST_MAX || string->nsegs >= GCO_LIST_MAX) {
    print_gco_error(GCO_ERR_BAD_CREATE, operation);
    return -1;
  }
  bool failed = false;
  // Three doubles per point. The copy is made before the segment array is touched, so a failure
  // here needs no rollback.
  double *copy = gco_dup(points, n > 0 ? 3L * n : 0, operation, &failed);
  if (failed) return -1;
  // The result goes to a local first: when realloc fails, the old block is still valid and still
  // owned by the string.
  auto *segments = static_cast<gco_segment *>(
      std::realloc(string->segments, sizeof(gco_segment) * (string->nsegs + 1)));
  if (!segments) {
    std::free(copy);
    print_gco_error(GCO_ERR_NO_MEMORY, operation);
    return -1;
  }
  // A segment without points still takes a slot and raises nsegs. Its count is stored as 0 even if
  // n was negative.
  segments[string->nsegs] = gco_segment{static_cast<short>(copy ? n : 0), copy};
  string->segments = segments;
  ++string->nsegs;
  return 0;
}

// The point arrays go first because their addresses live in the segment array. Also used on
// half-built strings from create_string, where segments may still be null.
void release_string(gco_string *string) {
  for (int i = 0; string->segments && i < string->nsegs; ++i) std::free(string->segments[i].points);
  std::free(string->segments);
  std::free(string);
}

// Reads the codes of a segment list into the string; false when memory ran out.
bool string_segments(gco_string *string, int code, va_list *args) {
  // The first code is the named parameter, later ones are read from the list, so a call must end
  // with 304, 0 or -1. For example, 302, six doubles, 304 makes one segment of two points.
  for (;; code = va_arg(*args, int)) {
    // Holds the doubles passed by value until append_segment has copied them; a new vector is made
    // for each code.
    std::vector<double> values;
    const double *points = nullptr;
    // Codes 302 and 303 carry no count, as they stand for two points, that is six doubles.
    int n = 2;
    switch (code) {
      case 300:
        n = va_arg(*args, int);
        for (int i = 0; i < 3 * n; ++i) values.push_back(va_arg(*args, double));
        // Taken after the last push_back, since growth may move the vector's storage.
        points = values.data();
        break;
      case 301:
        n = va_arg(*args, int);
        points = va_arg(*args, const double *);
        break;
      case 302:
        for (int i = 0; i < 6; ++i) values.push_back(va_arg(*args, double));
        points = values.data();
        break;
      case 303:
        points = va_arg(*args, const double *);
        break;
      case 304:
      case 0:
        return true;
      // Adds the segment from (0,0,0) to (1,1,1) and ends the list as well; nothing after this
      // code is read.
      case -1: {
        static const double diagonal[6] = {0, 0, 0, 1, 1, 1};
        return append_segment(string, 2, diagonal, "create_string") == 0;
      }
      default:
        print_gco_error(GCO_ERR_BAD_CREATE, "create_string");
        // Inside the switch, continue acts on the loop: it skips the append and goes on to the
        // step that reads the next code.
        continue;
    }
    // A count of zero or less may come without an array and yields an empty segment.
    if (n > 0 && !points) {
      print_gco_error(GCO_ERR_NULL_POINTER, "create_string");
      return false;
    }
    if (append_segment(string, n, points, "create_string") != 0) return false;
  }
}

} // namespace

gco_string *create_string(int code, ...) {
  auto *string = gco_calloc<gco_string>(1, "create_string");
  if (!string) return nullptr;
  string->type = GCO_STRING;
  va_list args;
  va_start(args, code);
  const bool ok = string_segments(string, code, &args);
  va_end(args);
  if (!ok) {
    // Segments added before the failure are freed along with the string, so no partial string is
    // returned.
    release_string(string);
    return nullptr;
  }
  return string;
}

// Mode 1 changes the string in place and returns the same pointer. Mode 61 frees it and returns a
// copy of another string, so callers must continue with the returned pointer.
gco_string *modify_string(gco_string *string, int mode, ...) {
  va_list args;
  va_start(args, mode);
  if (mode == 1) {
    const int n = va_arg(args, int);
    const double *points = va_arg(args, const double *);
    va_end(args);
    if (!string) return nullptr;
    if (n > 0 && !points)
      print_gco_error(GCO_ERR_NULL_POINTER, "modify_string");
    else
      append_segment(string, n, points, "modify_string");
    // The same pointer comes back whether or not the segment was added; a caller can tell by
    // comparing nsegs before and after, as copy_string does.
    return string;
  }
  if (mode == 61) {
    gco_string *source = va_arg(args, gco_string *);
    va_end(args);
    if (check_gco_pointer(3, &source) != 0) {
      print_gco_error(GCO_ERR_BAD_OBJECT, "modify_string");
      return string;
    }
    // The copy is made before the old string is freed, so source and target may be the same
    // string.
    gco_string *copy = copy_string(&source);
    if (string) free_string(&string);
    return copy;
  }
  va_end(args);
  print_gco_error(GCO_ERR_BAD_MODIFY, "modify_string");
  return string;
}

gco_string *copy_string(gco_string **string) {
  if (!gco_present(GCO_STRING, string, "copy_string")) return nullptr;
  const gco_string *s = *string;
  // Empty strings are handled here, because the next step reads segments[0].
  if (check_null_structure(3, string) == 0) return create_string(0);
  // The short count is promoted to int when passed through the ellipsis, which matches what code
  // 301 reads.
  gco_string *copy = create_string(301, s->segments[0].npoints, s->segments[0].points, 304);
  for (int i = 1; copy && i < s->nsegs; ++i) {
    const short before = copy->nsegs;
    modify_string(copy, 1, s->segments[i].npoints, s->segments[i].points);
    // free_string sets copy to null, which ends the loop and makes the function return null
    // instead of a shortened copy.
    if (copy->nsegs == before) free_string(&copy); // a segment could not be made
  }
  return copy;
}

void free_string(gco_string **string) {
  if (!gco_present(GCO_STRING, string, "free_string")) return;
  release_string(*string);
  *string = nullptr;
}

// ---- pcurves ------------------------------------------------------------------

void set_clamped_knots(int k, int m, double *knots) {
  // Writes k zeros, then steps of one, then repeats the last value. For k = 3 and m = 7 the result
  // is 0 0 0 1 2 2 2; for m = 6, the four-point case, it is 0 0 0 1 1 1.
  double last = 0.0;
  for (int i = 0; i < m; ++i) {
    if (i < k)
      last = 0.0;
    else if (i <= m - k)
      last = i - k + 1;
    knots[i] = last;
  }
}

namespace {

// Copes with a record whose arrays were only partly made, since freeing null does nothing and the
// span release accepts null.
void release_pcurve(gco_pcurve *pcurve) {
  std::free(pcurve->points);
  std::free(pcurve->knots);
  free_pcurve_eval_data(&pcurve->spans);
  std::free(pcurve);
}

// Fills a filled form; false when an array is missing, a count does not fit
// the record or memory runs out.
bool pcurve_fields(gco_pcurve *pc, int form, int degree, int npoints, const double *points,
                   const double *knots, const double *origin, const double *extents) {
  // Form 702 insists on extents even when trim_flag is not 1 and they will not be used.
  const bool nurbs = form == 702;
  if (!points || (nurbs && (!knots || !origin || !extents))) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_pcurve");
    return false;
  }
  // This knot count leaves out the extra knot at each end: 4 points of degree 3 have 6 knots, not
  // 8.
  const long nknots = static_cast<long>(npoints) + degree - 1;
  // Both numbers are narrowed to short below, so they are bounded first; at least one point is
  // required.
  if (npoints < 1 || npoints > GCO_LIST_MAX || degree < 0 || degree > GCO_LIST_MAX) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_pcurve");
    return false;
  }
  pc->kind = form == 700 ? 's' : form == 701 ? 'z' : 'n';
  pc->degree = static_cast<short>(degree);
  pc->npoints = static_cast<short>(npoints);
  // Gathers failures from both allocations. Arrays already attached are freed by create_pcurve
  // through release_pcurve.
  bool failed = false;
  pc->points = gco_dup(points, 4L * npoints, "create_pcurve", &failed);
  // One point of degree 0 gives nknots = 0, where a null knot array is not counted as a failure.
  if (nurbs)
    pc->knots = gco_dup(knots, nknots, "create_pcurve", &failed);
  else if ((pc->knots = gco_calloc<double>(nknots, "create_pcurve")))
    set_clamped_knots(degree, static_cast<int>(nknots), pc->knots);
  else
    failed = failed || nknots > 0;
  return !failed;
}

} // namespace

gco_pcurve *create_pcurve(int form, int degree, int npoints, const double *points,
                          const double *knots, const double *origin, int trim_flag,
                          const double *extents, int uniform, int rational, int closed,
                          int iges_type, int planar) {
  auto *pc = gco_calloc<gco_pcurve>(1, "create_pcurve");
  if (!pc) return nullptr;
  pc->type = GCO_PCURVE;
  // A blank record has no points, which is what marks a pcurve as empty.
  if (form == 0) return pc;
  if (form != 700 && form != 701 && form != 702) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_pcurve");
    return pc;
  }
  if (!pcurve_fields(pc, form, degree, npoints, points, knots, origin, extents)) {
    release_pcurve(pc);
    return nullptr;
  }
  const int nknots = npoints + degree - 1;
  // Here the range equals that of the generated knots: 4 points of degree 3 run from 0 to 1, 5
  // points from 0 to 2. The origin and flag arguments are ignored.
  if (form != 702) {
    pc->extents[0] = 0.0;
    pc->extents[1] = npoints - degree;
    return pc;
  }
  for (int i = 0; i < 3; ++i) pc->origin[i] = origin[i];
  pc->trim_flag = static_cast<short>(trim_flag);
  // Only the value 1 selects the caller's extents; otherwise the curve spans its first to last
  // knot.
  if (trim_flag == 1) {
    pc->extents[0] = extents[0];
    pc->extents[1] = extents[1];
  } else if (nknots > 0) {
    pc->extents[0] = pc->knots[0];
    pc->extents[1] = pc->knots[nknots - 1];
  }
  pc->uniform = static_cast<short>(uniform);
  pc->rational = static_cast<short>(rational);
  pc->closed = static_cast<short>(closed);
  pc->iges_type = static_cast<short>(iges_type);
  pc->planar = static_cast<short>(planar);
  return pc;
}

gco_pcurve *copy_pcurve(gco_pcurve **pcurve) {
  if (!gco_present(GCO_PCURVE, pcurve, "copy_pcurve")) return nullptr;
  const gco_pcurve *p = *pcurve;
  if (check_null_structure(6, pcurve) == 0)
    return create_pcurve(0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
  switch (p->kind) {
    case 'n':
      return create_pcurve(702, p->degree, p->npoints, p->points, p->knots, p->origin, p->trim_flag,
                           p->extents, p->uniform, p->rational, p->closed, p->iges_type, p->planar);
    // No knots are passed, because create_pcurve generates them again from the degree and point
    // count. As in the 'n' case, evaluation data in spans is not carried over.
    case 's':
    case 'z':
      return create_pcurve(p->kind == 's' ? 700 : 701, p->degree, p->npoints, p->points, nullptr,
                           nullptr, 0, nullptr, 0, 0, 0, 0, 0);
    default:
      print_gco_error(GCO_ERR_BAD_COPY, "copy_pcurve");
      return nullptr;
  }
}

void free_pcurve(gco_pcurve **pcurve) {
  if (!gco_present(GCO_PCURVE, pcurve, "free_pcurve")) return;
  release_pcurve(*pcurve);
  *pcurve = nullptr;
}

void free_pcurve_eval_data(gco_pcurve_spans **spans) {
  if (!spans || !*spans) return;
  gco_pcurve_spans *s = *spans;
  // samples may share the block of distinct_knots, and freeing both would release it twice. The
  // comparison must come before distinct_knots is freed.
  if (s->samples != s->distinct_knots) std::free(s->samples);
  std::free(s->distinct_knots);
  std::free(s->multiplicities);
  std::free(s->sample_derivs);
  std::free(s);
  *spans = nullptr;
}

// ---- composite curves ---------------------------------------------------------

gco_comp_crv *create_comp_crv(int form, int nmembers, const int *members, const int *senses,
                              const int *member_info, int info, double measure) {
  auto *cc = gco_calloc<gco_comp_crv>(1, "create_comp_crv");
  if (!cc) return nullptr;
  cc->type = GCO_COMP_CRV;
  if (form == 0 || form == -1) {
    // Blank composites carry a measure of -1, whereas one returned for an unknown form keeps the
    // fresh record's value.
    cc->measure = -1.0;
    return cc;
  }
  if (form != 3700) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_comp_crv");
    return cc;
  }
  // The three lists run in parallel, one entry per member, so none may be missing once there are
  // members.
  if (nmembers > 0 && (!members || !senses || !member_info)) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_comp_crv");
    std::free(cc);
    return nullptr;
  }
  // A memberless composite still owns three one-element lists.
  const long n = nmembers > 0 ? nmembers : 1;
  cc->members = gco_calloc<int>(n, "create_comp_crv");
  cc->senses = gco_calloc<int>(n, "create_comp_crv");
  cc->member_info = gco_calloc<int>(n, "create_comp_crv");
  if (!cc->members || !cc->senses || !cc->member_info) {
    // Usable on a partly built record, as lists that could not be made are null.
    free_comp_crv(&cc);
    return nullptr;
  }
  // Without members the count stays 0 and the single spare element in the lists is not meant to be
  // read.
  if (nmembers > 0) {
    std::memcpy(cc->members, members, sizeof(int) * n);
    std::memcpy(cc->senses, senses, sizeof(int) * n);
    std::memcpy(cc->member_info, member_info, sizeof(int) * n);
    cc->nmembers = nmembers;
  }
  cc->info = info;
  cc->measure = measure;
  return cc;
}

gco_comp_crv *copy_comp_crv(gco_comp_crv **comp_crv) {
  if (!comp_crv || !*comp_crv) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_comp_crv");
    return nullptr;
  }
  const gco_comp_crv *c = *comp_crv;
  // Using form 3700 for blank composites too gives the copy one-element lists, while info and
  // measure are carried over.
  return create_comp_crv(3700, c->nmembers, c->members, c->senses, c->member_info, c->info,
                         c->measure);
}

void free_comp_crv(gco_comp_crv **comp_crv) {
  if (!comp_crv || !*comp_crv) return;
  std::free((*comp_crv)->members);
  std::free((*comp_crv)->senses);
  std::free((*comp_crv)->member_info);
  std::free(*comp_crv);
  *comp_crv = nullptr;
}
