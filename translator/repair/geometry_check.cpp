// Solid geometric check: the topology links of a closed solid and, for every
// vertex of every edge use, that it lies on its end of the edge curve, on the
// end of the face's uv curve for that use and on the face's surface. Findings
// are printed; nothing is changed.
#include <cmath>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Left squared so that callers can compare it with the squared tolerance and take a root only for
// a distance they report.
double squared_gap(const double *a, const double *b) {
  double sum = 0;
  for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
  return sum;
}

// A null list counts as one that does not hold the id.
bool lists(const int *ids, int n, int id) {
  for (int i = 0; i < n && ids; ++i)
    if (ids[i] == id) return true;
  return false;
}

// The use's uv curve end that should meet the vertex, on the surface: 0 with
// the point and its (u, v), or -1 when there is none to test.
int uv_curve_end(gco_block *block, const gco_face *f, int entry, bool at_start, double uv[3],
                 double point[3]) {
  if (!f->edgecurve || !f->edgecurve[entry]) return -1;
  // A use with direction -1 runs its uv curve against the edge, so the edge's start is at
  // parameter 1 and its end at 0. For other uses the start is at 0 and the end at 1.
  const double t = at_start == (f->direction[entry] == -1) ? 1.0 : 0.0;
  if (eval_pcurve_points(f->edgecurve[entry], 1, &t, 1, uv) != 0) return -1;
  return eval_surface_points(block->slots, f->surfid, 1, uv, point) == 0 ? 0 : -1;
}

// found is set by every kind of finding, worst only by those that carry a distance.
struct check_state {
  int solid;
  double tolerance;
  bool found = false;
  double worst = 0;
};

// Prints no line end: the caller completes the message with what is wrong.
void report_edge(const check_state &s, int ordinal, int face, int entry, int edge) {
  log_error("Error - solid %d face %d (id %d) edge %d (id %d) ", s.solid, ordinal, face, entry,
            edge);
}

// Needs an edge already known to be live, as its body is read without a test. flat is the position
// in the face's arrays, entry the number shown in messages.
void check_use_vertices(gco_block *block, check_state &s, int ordinal, int face, int flat,
                        int entry, int edge) {
  const gco_edge *e = static_cast<const gco_edge *>(block->slots[edge].body);
  for (int n = 0; n < 2; ++n) {
    const int v = e->vertices[n];
    if (v < 1) {
      s.found = true;
      report_edge(s, ordinal, face, entry, edge);
      log_error("vertex %d (id %d) invalid\n", n, v);
      continue;
    }
    double distance = 0;
    const int code =
        check_vertex_edge_distance(block, v, edge, face, s.solid, s.tolerance, flat, &distance);
    if (code == 0) continue;
    s.found = true;
    report_edge(s, ordinal, face, entry, edge);
    static const char *const what[] = {"is not a vertex\n",         "does not link to edge\n",
                                       "does not link to solid\n",  "not on curve %f\n",
                                       "not on face uv curve %f\n", "not on surface %f\n"};
    // Keeps a code outside the table from being used as an index into it.
    if (code < 1 || code > 6) {
      log_error(" \n");
      continue;
    }
    log_error("vertex %d (id %d) ", n, v);
    // Only codes 4 to 6 set the distance and have a %f in their text.
    if (code >= 4) {
      log_error(what[code - 1], distance);
      if (distance > s.worst) s.worst = distance;
    } else {
      log_error("%s", what[code - 1]);
    }
  }
}

void check_edge_use(gco_block *block, check_state &s, int ordinal, int face, int flat, int entry) {
  const int edge = static_cast<const gco_face *>(block->slots[face].body)->edgeptr[flat];
  const gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  if (!e) {
    s.found = true;
    report_edge(s, ordinal, face, entry, edge);
    log_error("is not a edge\n");
    return;
  }
  if (!lists(e->faces, e->nfaces, face)) {
    s.found = true;
    report_edge(s, ordinal, face, entry, edge);
    log_error("does not link to face\n");
  }
  // Wrong links do not end the check; the vertices are still tested, so one use can give several
  // findings.
  const int code = check_edge_face_orientation(block, edge);
  if (code != 0) {
    s.found = true;
    report_edge(s, ordinal, face, entry, edge);
    if (code == 1)
      log_error("- nfaces incorrect %d\n", e->nfaces);
    else if (code == 2 || code == -2)
      log_error("- usage incorrect %d\n", code);
    else if (code == 3)
      log_error("- linkage incorrect\n");
    else
      log_error(" \n");
  }
  check_use_vertices(block, s, ordinal, face, flat, entry, edge);
}

void check_face(gco_block *block, check_state &s, int ordinal, int face) {
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f) {
    s.found = true;
    log_error("Error - solid %d face %d (id %d) is not a face\n", s.solid, ordinal, face);
    return;
  }
  const int entries = gco_face_entry_count(f);
  for (int flat = 0, entry = 0; flat < entries && f->edgeptr; ++flat) {
    // Entries without an edge are passed over but still count in flat. With edgeptr 12, 0, 15 the
    // edge 15 has flat 2 and entry 1.
    if (f->edgeptr[flat] <= 0) continue;
    check_edge_use(block, s, ordinal, face, flat, entry++);
  }
}

} // namespace

// The tests run from links to geometry and the first failure decides the code, so a vertex off the
// edge curve is not tested further. distance is written only with codes 4 to 6.
int check_vertex_edge_distance(gco_block *block, int vertex, int edge, int face, int solid,
                               double tolerance, int entry, double *distance) {
  const gco_vertex *v = gco_live_body<gco_vertex>(block, vertex, GCO_VERTEX);
  if (!v) return 1;
  if (!lists(v->edges, v->nedges, edge)) return 2;
  if (v->solid != solid) return 3;
  const gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  if (!e) return 2;
  const double limit = tolerance * tolerance;
  const bool at_start = e->vertices[0] == vertex;
  const double t = at_start ? 0.0 : 1.0;
  double point[3];
  // A curve that is missing or cannot be evaluated is passed over, not reported.
  if (e->curve >= 0 && e->curve < block->count &&
      eval_curve_points(block->slots, e->curve, 1, &t, 1, point) == 0 &&
      squared_gap(point, v->xyz) > limit) {
    *distance = std::sqrt(squared_gap(point, v->xyz));
    return 4;
  }
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f || entry < 0 || entry >= gco_face_entry_count(f)) return 0;
  double uv[3];
  // Without a usable uv curve there is nothing to compare, and the vertex passes.
  if (uv_curve_end(block, f, entry, at_start, uv, point) != 0) return 0;
  if (squared_gap(point, v->xyz) <= limit) return 0;
  const double off_curve = std::sqrt(squared_gap(point, v->xyz));
  double values[9];
  double start[2] = {uv[0], uv[1]};
  // Projecting the vertex from the uv end tells a bad uv curve from a vertex off the surface. With
  // tolerance 0.01 and a uv end 0.05 away, a projection 0.03 away gives code 6 with 0.03, one
  // 0.002 away gives code 5 with 0.05. A failed projection also gives 5.
  if (project_point_to_surface(v->xyz, block->slots, f->surfid, 1e-6, 1, 1, values, start) == 0 &&
      squared_gap(values, v->xyz) > limit) {
    *distance = std::sqrt(squared_gap(values, v->xyz));
    return 6;
  }
  *distance = off_curve;
  return 5;
}

// Returns -1 both for an entity that is no brep solid and for one with findings, 0 otherwise.
int check_solid_geometry(gco_block *block, int solid, double tolerance) {
  const gco_data *slot = gco_live_slot(block, solid, GCO_BREP);
  if (!slot || !slot->body) {
    log_error("Error - entity %d is not a brep solid\n", solid);
    return -1;
  }
  const gco_bsolid *b = static_cast<const gco_bsolid *>(slot->body);
  check_state s{solid, tolerance};
  int ordinal = 0;
  // The faces of the shells follow one another in one list, so ordinal is not reset: with 3 and 2
  // faces the second shell reads entries 3 and 4.
  for (int shell = 0; shell < b->nshells && b->nfaces && b->faces; ++shell)
    for (int i = 0; i < b->nfaces[shell]; ++i, ++ordinal)
      check_face(block, s, ordinal, b->faces[ordinal]);
  if (s.worst > tolerance) log_error("Maximum distance error found was %f\n", s.worst);
  return s.found ? -1 : 0;
}

int check_solid_geometry_default(gco_block *block, int solid) {
  // The default is about 0.000316.
  return check_solid_geometry(block, solid, std::sqrt(1e-7));
}
