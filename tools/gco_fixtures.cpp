// Fixture builder for entity files (see gco_fixtures.h).
#include "gco_fixtures.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A quarter turn in sixteen digits, which the text form keeps exactly.
const double kQuarterTurn = 1.570796326794897;
// A frame whose axes are the model axes in another order: (y, z, x).
const double kTurned[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};

int add_attribute_list(gco_block *block, int id, attribute_list *list) {
  if (!list) return -1;
  const int rc = merge_entity_attributes(block->slots, id, list);
  free_attributes(&list);
  return rc;
}

// Attributes of every value type, the two fixed layouts among them.
int add_value_attributes(gco_block *block, int id) {
  const unsigned char mask[2] = {0xA5, 0x0F};
  std::string long_text(100, 'x');
  long_text.replace(10, 3, ",\n,"); // a line feed is written (and read back) as a blank
  for (char &c : long_text)
    if (c == '\n') c = ' ';
  attribute_list *list = create_attributes(
      1900, 8, GCO_KEY_VIEW_MASK, 'u', "VIEW_MASK", 't', 2, 12, mask, GCO_KEY_FIXED_RECORD, 'u',
      "FIXED", 'i', 8, 1, 2, 0.25, 3, -4.5, 5, 6, 7, 101, 'k', "SCALES", 'f', 2, 0.5, -1.25, 102,
      'u', "SHORTS", 's', 3, 1, -2, 32767, 103, 'u', "LETTERS", 'c', 2, 'a', -23, 104, 'k',
      "LENGTHS", 'd', 3, 1e-9, 123456.75, -0.125, 105, 'u', "TEXTS", 't', 3, "", long_text.c_str(),
      "caf\xc3\xa9", 106, 'u', "COUNT", 'i', 1, -2147483647);
  return add_attribute_list(block, id, list);
}

int add(gco_block *block, int type, void *body, int *ids, int &n) {
  const int id = body ? gco_fixture_add(block, type, body) : -1;
  ids[n++] = id;
  return id;
}

} // namespace

int gco_fixture_add(gco_block *block, int type, void *body, char dependency) {
  if (block->count >= block->capacity && grow_gco_block(block, 8) != 0) return -1;
  gco_data &slot = block->slots[block->count];
  slot.status = 0;
  slot.parent = -1;
  slot.header = create_entity_header(600, type, 0, 'm', 'y', 'y', dependency);
  slot.relations = nullptr;
  slot.attributes = nullptr;
  slot.body = body;
  return block->count++;
}

int gco_fixture_name(gco_block *block, int id, const char *name) {
  return add_tag_name_attribute(block->slots, id, name);
}

int gco_fixture_wireframe_part(gco_block *block) {
  int ids[32], n = 0;
  const double origin[3] = {0, 0, 0}, up[3] = {0, 0, 1}, x_axis[3] = {1, 0, 0};
  const double y_axis[3] = {0, 1, 0}, centre[3] = {1, 2, 3};
  add(block, 1, create_point(100, 1.5, -2.0, 3.0), ids, n);
  add(block, 2, create_conic(200, origin, 10.0, 0.0, 1.5, kIdentity), ids, n);
  add(block, 2, create_conic(204, centre, 0.25, 20.0, 10.0, 0.0, 6.25, kTurned), ids, n);
  add(block, 2, create_conic(208, centre, 0.5, 4.0, -2.0, 2.0, kIdentity), ids, n);
  add(block, 3, create_string(300, 3, 0.0, 0.0, 0.0, 1.0, 0.5, 0.0, 2.0, 0.0, 0.25, 304), ids, n);
  const double bspline[16] = {0, 0, 0, 1, 1, 2, 0, 1, 3, 2, 0, 1, 4, 0, 0, 1};
  add(block, 6, create_pcurve(700, 2, 4, bspline, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0), ids,
      n);
  const double arc[12] = {1, 0, 0, 1, 1, 1, 0, 0.5, 0, 1, 0, 1};
  const double knots[4] = {0, 0, 1, 1}, extents[2] = {0.25, 0.75};
  add(block, 6, create_pcurve(702, 2, 3, arc, knots, centre, 1, extents, 0, 1, 0, 126, 1), ids, n);
  const double net[16] = {0, 0, 0, 1, 10, 0, 0, 1, 0, 10, 1, 1, 10, 10, 2, 1};
  const double uv[2] = {0, 1};
  add(block, 7, create_psurface(802, 1, 1, 2, 2, net, 0.5, uv, uv, centre, 1, 0, 0, 1, 0, 128, 1),
      ids, n);
  const double bezier[24] = {0, 0, 0, 1, 5, 0, 2, 1, 10, 0, 0, 1,
                             0, 5, 1, 1, 5, 5, 3, 1, 10, 5, 1, 1};
  add(block, 7,
      create_psurface(801, 2, 1, 3, 2, bezier, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0),
      ids, n);
  const double plane_org[3] = {0, 0, 5};
  add(block, 22, create_plane(2500, 0, 0, 1, -5, plane_org, x_axis, y_axis), ids, n);
  add(block, 31, create_cylinder(3000, 5, origin, x_axis, up), ids, n);
  add(block, 32, create_cone(3100, 5, 0.5, centre, y_axis, x_axis), ids, n);
  add(block, 33, create_sphere(3200, 7, centre, up, y_axis), ids, n);
  add(block, 34, create_torus(3300, 10, 2, origin, x_axis, up), ids, n);

  gco_string *rise = create_string(302, 0.0, 0.0, 0.0, 0.0, 0.0, 10.0, 304);
  gco_conic *circle = create_conic(-1, nullptr);
  add(block, 8, create_tcylinder(1100, 0, 1, 3, rise, 2, circle), ids, n);
  gco_pcurve *profile = copy_pcurve(reinterpret_cast<gco_pcurve **>(&block->slots[ids[5]].body));
  gco_generator *profile_gen = create_generator(1200, 6, reinterpret_cast<void **>(&profile));
  add(block, 9, create_srevolution(1300, 0, 6.25, rise, profile_gen), ids, n);
  gco_string *ruling = create_string(300, 2, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 304);
  gco_generator *bottom = create_generator(1200, 3, reinterpret_cast<void **>(&rise));
  gco_generator *apex = create_generator(-1, 0, nullptr);
  add(block, 10, create_rsurface(1400, 1, 0, 0.0, 1.0, ruling, bottom, apex), ids, n);
  gco_psurface *patch =
      copy_psurface(reinterpret_cast<gco_psurface **>(&block->slots[ids[7]].body));
  add(block, 8, create_tcylinder(1100, -1, 2, 3, rise, 7, patch), ids, n);
  const int members[3] = {ids[1], ids[4], ids[6]}, senses[3] = {1, -1, 1}, info[3] = {0, 2, 0};
  add(block, 44, create_comp_crv(3700, 3, members, senses, info, 7, 12.5), ids, n);
  for (gco_generator *g : {profile_gen, bottom, apex}) free_generator(&g);
  free_string(&rise);
  free_string(&ruling);
  free_conic(&circle);
  free_pcurve(&profile);
  free_psurface(&patch);
  for (int i = 0; i < n; ++i)
    if (ids[i] < 0) return -1;

  // Frames, names, colours, relations and headers of several kinds.
  gco_data *slots = block->slots;
  gco_fixture_name(block, ids[0], "P1");
  add_colour_attribute(slots, ids[0], GCO_COLOUR_RGB, 0x00FF00);
  gco_fixture_name(block, ids[4], "a polyline, with a comma");
  add_value_attributes(block, ids[4]);
  slots[ids[4]].relations = create_relations(1700, 2, 7, 'r', 8, -1, 'p', 2147483647);
  slots[ids[2]].header->layer = 12;
  slots[ids[2]].header->show = 'n';
  slots[ids[3]].header->mark = 'x';
  slots[ids[3]].header->extra = -3;
  slots[ids[9]].parent = ids[16];
  slots[ids[16]].status = 5;
  return 0;
}

namespace {

// A boundary-representation solid under construction: vertices, line and
// circle edges and faces are collected first, then every record is made with
// the ids that the block gave their slots.
class brep_builder {
 public:
  // The edge of a loop entry that is a degenerate edge (a collapsed side of
  // the surface, which has no edge entity).
  static constexpr int kDegenerate = -1;

  brep_builder(gco_block *block, char dependency) : block_(block) {
    solid_ = gco_fixture_add(block, 26, nullptr, dependency);
  }

  int vertex(double x, double y, double z) {
    vertices_.push_back({{x, y, z}, gco_fixture_add(block_, 23, nullptr, 'g'), {}});
    return static_cast<int>(vertices_.size()) - 1;
  }

  // A straight edge: its curve is a string of its two end points.
  int line(int from, int to) {
    const double *a = vertices_[from].xyz, *b = vertices_[to].xyz;
    const int curve = gco_fixture_add(
        block_, 3, create_string(302, a[0], a[1], a[2], b[0], b[1], b[2], 304), 'g');
    return add_edge(curve, from, to);
  }

  // A closed circular edge about the z axis through (cx, cy), starting and
  // ending at its vertex.
  int circle(int at, double cx, double cy, double radius) {
    const double centre[3] = {cx, cy, vertices_[at].xyz[2]};
    const int curve = gco_fixture_add(
        block_, 2, create_conic(200, centre, radius, 0.0, GCO_TWO_PI, kIdentity), 'g');
    return add_edge(curve, at, at);
  }

  // A planar face with loops of (edge, direction) entries; the plane is
  // given by its origin and unit directions (u x v is the outward normal),
  // and each entry gets its trimming curve in the plane when trimmed is set.
  void plane_face(const double org[3], const double u[3], const double v[3],
                  const std::vector<std::vector<std::pair<int, int>>> &loops, bool trimmed) {
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    const double d = -(n[0] * org[0] + n[1] * org[1] + n[2] * org[2]);
    const int surface =
        gco_fixture_add(block_, 22, create_plane(2500, n[0], n[1], n[2], d, org, u, v), 'g');
    face_plane face{org, u, v, trimmed};
    add_face(surface, 1, loops, face);
  }

  // The wall of a round hole along z. The cylinder's own normal (along
  // d/du x d/dv, u along the axis and v around it) points towards the axis,
  // into the hole, which is where the wall's outward normal points: dirn +1.
  void hole_face(double cx, double cy, double radius,
                 const std::vector<std::vector<std::pair<int, int>>> &loops) {
    const double centre[3] = {cx, cy, 0}, ref[3] = {1, 0, 0}, axis[3] = {0, 0, 1};
    const int surface =
        gco_fixture_add(block_, 31, create_cylinder(3000, radius, centre, ref, axis), 'g');
    add_face(surface, 1, loops, face_plane{});
  }

  // An edge along a B-spline curve (a Bezier curve of the control points,
  // four doubles each) from one vertex to another.
  int bezier(int from, int to, int degree, const double *points) {
    const int curve = gco_fixture_add(
        block_, 6,
        create_pcurve(701, degree, degree + 1, points, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0),
        'g');
    return add_edge(curve, from, to);
  }

  // An edge along a circular arc in the frame orient (nine doubles by row,
  // the columns its axes) about the centre given in that frame, from one
  // vertex to another.
  int arc(int from, int to, const double centre[3], double radius, double start, double end,
          const double *orient) {
    const int curve =
        gco_fixture_add(block_, 2, create_conic(200, centre, radius, start, end, orient), 'g');
    return add_edge(curve, from, to);
  }

  // A face on a surface that is already in the block, bounded by its edges'
  // 3-D curves only.
  void curved_face(int surface, const std::vector<std::vector<std::pair<int, int>>> &loops) {
    add_face(surface, 1, loops, face_plane{});
  }

  // Makes every record; returns the solid's id.
  int finish() {
    gco_data *slots = block_->slots;
    for (const vertex_data &v : vertices_)
      slots[v.id].body =
          create_vertex(2300, v.xyz, solid_, static_cast<int>(v.edges.size()), v.edges.data());
    for (const edge_data &e : edges_)
      slots[e.id].body = create_edge(2200, e.curve, static_cast<int>(e.faces.size()),
                                     e.faces.data(), vertices_[e.from].id, vertices_[e.to].id);
    std::vector<int> face_ids;
    for (face_data &f : faces_) {
      slots[f.id].body = f.record;
      face_ids.push_back(f.id);
    }
    const int nfaces = static_cast<int>(face_ids.size());
    slots[solid_].body = create_bsolid(2400, 0, 1, &nfaces, face_ids.data());
    return solid_;
  }

 private:
  struct vertex_data {
    double xyz[3];
    int id;
    std::vector<int> edges;
  };
  struct edge_data {
    int id, curve, from, to;
    std::vector<int> faces;
  };
  struct face_data {
    int id;
    gco_face *record;
  };
  struct face_plane {
    const double *org = nullptr, *u = nullptr, *v = nullptr;
    bool trimmed = false;
  };

  int add_edge(int curve, int from, int to) {
    const int id = gco_fixture_add(block_, 24, nullptr, 'g');
    edges_.push_back({id, curve, from, to, {}});
    vertices_[from].edges.push_back(id);
    if (to != from) vertices_[to].edges.push_back(id);
    return static_cast<int>(edges_.size()) - 1;
  }

  // The trimming curve of an entry: a straight line in the plane's (u, v).
  gco_pcurve *trimming_line(const face_plane &p, int edge, int direction) {
    const edge_data &e = edges_[edge];
    const int ends[2] = {direction > 0 ? e.from : e.to, direction > 0 ? e.to : e.from};
    double points[8];
    for (int k = 0; k < 2; ++k) {
      const double *x = vertices_[ends[k]].xyz;
      const double r[3] = {x[0] - p.org[0], x[1] - p.org[1], x[2] - p.org[2]};
      points[4 * k] = r[0] * p.u[0] + r[1] * p.u[1] + r[2] * p.u[2];
      points[4 * k + 1] = r[0] * p.v[0] + r[1] * p.v[1] + r[2] * p.v[2];
      points[4 * k + 2] = 0;
      points[4 * k + 3] = 1;
    }
    return create_pcurve(700, 1, 2, points, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
  }

  void add_face(int surface, int dirn, const std::vector<std::vector<std::pair<int, int>>> &loops,
                const face_plane &plane) {
    const int id = gco_fixture_add(block_, 25, nullptr, 'g');
    int total = 0;
    for (const auto &loop : loops) total += static_cast<int>(loop.size());
    gco_face *f = create_face(2100, solid_, surface, static_cast<int>(loops.size()), total, dirn);
    int entry = 0;
    for (size_t d = 0; d < loops.size(); ++d) {
      f->nedges[d] = static_cast<int>(loops[d].size());
      for (const auto &[edge, direction] : loops[d]) {
        f->direction[entry] = direction;
        if (edge == kDegenerate) {
          f->edgeptr[entry++] = 0;
          continue;
        }
        f->edgeptr[entry] = edges_[edge].id;
        if (plane.trimmed) f->edgecurve[entry] = trimming_line(plane, edge, direction);
        std::vector<int> &faces = edges_[edge].faces;
        if (faces.empty() || faces.back() != id) faces.push_back(id);
        ++entry;
      }
    }
    faces_.push_back({id, f});
  }

  gco_block *block_;
  int solid_;
  std::vector<vertex_data> vertices_;
  std::vector<edge_data> edges_;
  std::vector<face_data> faces_;
};

// A block of 40 x 30 x 10 with one corner at the origin, and with a round
// hole of radius 5 through its middle when asked; the solid's id.
int add_block(gco_block *block, bool hole, bool trimmed, char dependency) {
  brep_builder b(block, dependency);
  const double corners[8][3] = {{0, 0, 0},  {40, 0, 0},  {40, 30, 0},  {0, 30, 0},
                                {0, 0, 10}, {40, 0, 10}, {40, 30, 10}, {0, 30, 10}};
  int v[8], e[12];
  for (int i = 0; i < 8; ++i) v[i] = b.vertex(corners[i][0], corners[i][1], corners[i][2]);
  const int ends[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                           {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int i = 0; i < 12; ++i) e[i] = b.line(v[ends[i][0]], v[ends[i][1]]);
  using loop = std::vector<std::pair<int, int>>;
  loop top = {{e[4], 1}, {e[5], 1}, {e[6], 1}, {e[7], 1}};
  loop bottom = {{e[3], -1}, {e[2], -1}, {e[1], -1}, {e[0], -1}};
  std::vector<loop> top_loops = {top}, bottom_loops = {bottom};
  int seam = -1, low = -1, high = -1;
  if (hole) {
    const int vb = b.vertex(25, 15, 0), vt = b.vertex(25, 15, 10);
    low = b.circle(vb, 20, 15, 5);
    high = b.circle(vt, 20, 15, 5);
    seam = b.line(vb, vt);
    top_loops.push_back({{high, -1}});
    bottom_loops.push_back({{low, 1}});
  }
  const double o[3] = {0, 0, 0}, o_top[3] = {0, 0, 10}, o_right[3] = {40, 0, 0};
  const double o_back[3] = {0, 30, 0};
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  b.plane_face(o_top, x, y, top_loops, trimmed);
  b.plane_face(o, y, x, bottom_loops, trimmed);
  b.plane_face(o, x, z, {{{e[0], 1}, {e[9], 1}, {e[4], -1}, {e[8], -1}}}, trimmed);
  b.plane_face(o_right, y, z, {{{e[1], 1}, {e[10], 1}, {e[5], -1}, {e[9], -1}}}, trimmed);
  b.plane_face(o_back, z, x, {{{e[2], 1}, {e[11], 1}, {e[6], -1}, {e[10], -1}}}, trimmed);
  b.plane_face(o, z, y, {{{e[3], 1}, {e[8], 1}, {e[7], -1}, {e[11], -1}}}, trimmed);
  if (hole) b.hole_face(20, 15, 5, {{{low, -1}, {seam, 1}, {high, 1}, {seam, -1}}});
  return b.finish();
}

// A sheet of one face on a Bezier surface over 10 x 5, quadratic along x and
// rising along y, whose edges bring their 3-D curves only: the two Bezier
// rows of the surface and the two straight sides.
void add_curved_sheet(gco_block *block, brep_builder &b) {
  const double rows[2][12] = {{0, 0, 0, 1, 5, 0, 2, 1, 10, 0, 0, 1},
                              {0, 5, 1, 1, 5, 5, 3, 1, 10, 5, 1, 1}};
  double net[24];
  std::memcpy(net, rows[0], sizeof rows[0]);
  std::memcpy(net + 12, rows[1], sizeof rows[1]);
  const int surface = gco_fixture_add(
      block, 7,
      create_psurface(801, 2, 1, 3, 2, net, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0),
      'g');
  const int v00 = b.vertex(0, 0, 0), v10 = b.vertex(10, 0, 0), v01 = b.vertex(0, 5, 1),
            v11 = b.vertex(10, 5, 1);
  const int low = b.bezier(v00, v10, 2, rows[0]), high = b.bezier(v01, v11, 2, rows[1]);
  const int right = b.line(v10, v11), left = b.line(v00, v01);
  b.curved_face(surface, {{{low, 1}, {right, 1}, {high, -1}, {left, -1}}});
}

// A sheet on an extrusion along z by 4 of a Bezier profile through the
// x-y plane from (20, 0) to (30, 0), bounded by the profile at both ends of
// the extrusion and the two straight sides.
void add_extruded_sheet(gco_block *block, brep_builder &b) {
  const double bottom[12] = {20, 0, 0, 1, 25, 5, 0, 1, 30, 0, 0, 1};
  const double top[12] = {20, 0, 4, 1, 25, 5, 4, 1, 30, 0, 4, 1};
  gco_string *rise = create_string(302, 0.0, 0.0, 0.0, 0.0, 0.0, 4.0, 304);
  gco_pcurve *profile =
      create_pcurve(701, 2, 3, bottom, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
  const int surface =
      gco_fixture_add(block, 8, create_tcylinder(1100, 0, 1, 3, rise, 6, profile), 'g');
  free_string(&rise);
  free_pcurve(&profile);
  const int v00 = b.vertex(20, 0, 0), v10 = b.vertex(30, 0, 0), v01 = b.vertex(20, 0, 4),
            v11 = b.vertex(30, 0, 4);
  const int low = b.bezier(v00, v10, 2, bottom), high = b.bezier(v01, v11, 2, top);
  const int right = b.line(v10, v11), left = b.line(v00, v01);
  b.curved_face(surface, {{{low, 1}, {right, 1}, {high, -1}, {left, -1}}});
}

// A quarter of a torus about the z axis through (0, 0, -20) (major radius
// 30, minor 3): u and v from 0 to a quarter turn, bounded by arcs.
void add_torus_sheet(gco_block *block, brep_builder &b) {
  const double centre[3] = {0, 0, -20}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int surface = gco_fixture_add(block, 34, create_torus(3300, 30, 3, centre, x, z), 'g');
  const double top[3] = {0, 0, -17};
  // The minor circles at u = 0 (in the x-z plane) and u = a quarter turn
  // (in the y-z plane); a conic's centre is given in its own frame, both
  // times (30, -20, 0).
  const double at_x[3] = {30, -20, 0}, at_y[3] = {30, -20, 0};
  const double xz[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0}, yz[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  const int v00 = b.vertex(33, 0, -20), v10 = b.vertex(0, 33, -20), v01 = b.vertex(30, 0, -17),
            v11 = b.vertex(0, 30, -17);
  const int outer = b.arc(v00, v10, centre, 33, 0, kQuarterTurn, kIdentity);
  const int upper = b.arc(v01, v11, top, 30, 0, kQuarterTurn, kIdentity);
  const int side_x = b.arc(v00, v01, at_x, 3, 0, kQuarterTurn, xz);
  const int side_y = b.arc(v10, v11, at_y, 3, 0, kQuarterTurn, yz);
  // The loop runs counter-clockwise in the torus's (u, v), as an outer loop
  // must: on a surface closed both ways a clockwise one bounds the rest of it.
  b.curved_face(surface, {{{side_x, 1}, {upper, 1}, {side_y, -1}, {outer, -1}}});
}

// A quarter turn about the z axis through (0, 0, 10) of the line from
// (20, 0, 10) to (22, 0, 16): bounded by the line at both angles and the two
// arcs its ends sweep.
void add_revolved_sheet(gco_block *block, brep_builder &b) {
  gco_string *axis = create_string(302, 0.0, 0.0, 10.0, 0.0, 0.0, 11.0, 304);
  gco_string *line = create_string(302, 20.0, 0.0, 10.0, 22.0, 0.0, 16.0, 304);
  gco_generator *profile = create_generator(1200, 3, reinterpret_cast<void **>(&line));
  const int surface =
      gco_fixture_add(block, 9, create_srevolution(1300, 0, kQuarterTurn, axis, profile), 'g');
  free_generator(&profile);
  free_string(&line);
  free_string(&axis);
  const double low[3] = {0, 0, 10}, high[3] = {0, 0, 16};
  const int v00 = b.vertex(20, 0, 10), v01 = b.vertex(22, 0, 16), v10 = b.vertex(0, 20, 10),
            v11 = b.vertex(0, 22, 16);
  const int start = b.line(v00, v01), end = b.line(v10, v11);
  const int bottom = b.arc(v00, v10, low, 20, 0, kQuarterTurn, kIdentity);
  const int top = b.arc(v01, v11, high, 22, 0, kQuarterTurn, kIdentity);
  b.curved_face(surface, {{{bottom, 1}, {end, 1}, {top, -1}, {start, -1}}});
}

// Sheets on the closed and degenerate analytic surfaces and on a B-spline
// surface, bounded by 3-D edges only, with a seam edge used twice where a
// face runs round its surface and degenerate edges at an apex and a pole:
// a band of a cylinder (radius 5, height 10), a cone from its apex (base
// radius 4, slant 5), a hemisphere (radius 5), the outer upper quarter of a
// torus tube all round (major radius 10, minor 3) and a sheet on a B-spline
// surface (10 by 5, quadratic across, with an inner knot along).
void add_analytic_sheets(gco_block *block, brep_builder &b) {
  constexpr int D = brep_builder::kDegenerate;
  const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  // The x-z plane as a conic frame: its x axis along x, its y axis along z.
  const double xz[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  {
    const double c[3] = {60, 0, 0};
    const int s = gco_fixture_add(block, 31, create_cylinder(3000, 5, c, x, z), 'g');
    const int vb = b.vertex(65, 0, 0), vt = b.vertex(65, 0, 10);
    const int low = b.circle(vb, 60, 0, 5), high = b.circle(vt, 60, 0, 5), seam = b.line(vb, vt);
    b.curved_face(s, {{{low, -1}, {seam, 1}, {high, 1}, {seam, -1}}});
  }
  {
    // Widening from the apex at (80, 0, -3) to the base circle at z = 0.
    const double c[3] = {80, 0, 0};
    const int s = gco_fixture_add(block, 32, create_cone(3100, 4, std::asin(0.8), c, x, z), 'g');
    const int apex = b.vertex(80, 0, -3), vb = b.vertex(84, 0, 0);
    const int base = b.circle(vb, 80, 0, 4), seam = b.line(apex, vb);
    b.curved_face(s, {{{seam, 1}, {base, 1}, {seam, -1}, {D, 1}}});
  }
  {
    const double c[3] = {100, 0, 0};
    const int s = gco_fixture_add(block, 33, create_sphere(3200, 5, c, x, z), 'g');
    const int ve = b.vertex(105, 0, 0), vp = b.vertex(100, 0, 5);
    const int equator = b.circle(ve, 100, 0, 5);
    const int seam = b.arc(ve, vp, c, 5, 0, kQuarterTurn, xz);
    b.curved_face(s, {{{seam, 1}, {D, 1}, {seam, -1}, {equator, -1}}});
  }
  {
    const double c[3] = {130, 0, 0}, tube[3] = {140, 0, 0};
    const int s = gco_fixture_add(block, 34, create_torus(3300, 10, 3, c, x, z), 'g');
    const int vo = b.vertex(143, 0, 0), vt = b.vertex(140, 0, 3);
    const int outer = b.circle(vo, 130, 0, 13), top = b.circle(vt, 130, 0, 10);
    const int seam = b.arc(vo, vt, tube, 3, 0, kQuarterTurn, xz);
    b.curved_face(s, {{{seam, 1}, {top, 1}, {seam, -1}, {outer, -1}}});
  }
  {
    double net[36];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        double *p = net + 12 * r + 4 * k;
        p[0] = 160 + 5 * k, p[1] = 2.5 * r, p[2] = k == 1 ? 3 : 0, p[3] = 1;
      }
    const double uknots[4] = {0, 0, 1, 1}, vknots[3] = {0, 0.5, 1}, origin[3] = {0, 0, 0};
    const int s = gco_fixture_add(
        block, 7,
        create_psurface(802, 2, 1, 3, 3, net, 0, uknots, vknots, origin, 0, 0, 0, 0, 0, 0, 0), 'g');
    const int v00 = b.vertex(160, 0, 0), v10 = b.vertex(170, 0, 0), v01 = b.vertex(160, 5, 0),
              v11 = b.vertex(170, 5, 0);
    const int low = b.bezier(v00, v10, 2, net), high = b.bezier(v01, v11, 2, net + 24);
    const int right = b.line(v10, v11), left = b.line(v00, v01);
    b.curved_face(s, {{{low, 1}, {right, 1}, {high, -1}, {left, -1}}});
  }
}

// The design entity that heads a model: its name and, as the CAD reader
// gives them, the source system's code and name (so reading adds nothing).
int add_design(gco_block *block, const char *name, int code = 34, const char *system = "CatiaV5") {
  const int id =
      gco_fixture_add(block, 13, create_design(900, name, 'p', 1700000000, 1700003600, 1.0));
  attribute_list *source =
      create_attributes(1900, 2, GCO_KEY_CAD_CODE, 'u', "CAD_CODE", 'i', 1, code,
                        GCO_KEY_CAD_SOURCE, 'k', "CAD_SOURCE", 't', 1, system);
  add_attribute_list(block, id, source);
  return id;
}

// The mass properties that the CAD reader stores with the holed block:
// volume, wetted area and centre of gravity in model units (millimetres),
// the first two to 15 digits of 12000 - 250 pi and 3800 + 50 pi, and the
// density of steel.
void add_mass_attributes(gco_block *block, int solid) {
  const double values[5] = {11214.6018366026, 3957.07963267949, 20, 15, 5};
  add_double_arr_attribute_k_u(block->slots, solid, 80001, "MASS_PROPERTIES", 5, values,
                               ATTR_UNKNOWN);
  const double density = 7850;
  add_double_arr_attribute_k_u(block->slots, solid, 80002, "DENSITY", 1, &density, ATTR_UNKNOWN);
}

} // namespace

int gco_fixture_design(gco_block *block, const char *name, int code, const char *system) {
  return add_design(block, name, code, system);
}

int gco_fixture_block_part(gco_block *block, bool hole) {
  add_design(block, hole ? "block_with_hole" : "block");
  const int solid = add_block(block, hole, !hole, 'n');
  gco_fixture_name(block, solid, hole ? "Block with hole" : "Block");
  add_colour_attribute(block->slots, solid, GCO_COLOUR_RGB, 0x8090A0);
  if (hole) add_mass_attributes(block, solid);
  return 0;
}

int gco_fixture_planar_brep(gco_block *block, const std::vector<gco_fixture_point> &points,
                            const std::vector<std::pair<int, int>> &edges,
                            const std::vector<gco_fixture_face> &faces, bool open) {
  brep_builder b(block, 'n');
  std::vector<int> v, e;
  for (const gco_fixture_point &p : points) v.push_back(b.vertex(p.x, p.y, p.z));
  for (const auto &[from, to] : edges) e.push_back(b.line(v[from], v[to]));
  std::vector<std::array<double, 9>> frames(faces.size());
  for (size_t k = 0; k < faces.size(); ++k) {
    // The plane's normal by Newell's rule over the outer loop (counter-
    // clockwise about the outward normal), u along its first edge.
    const auto &loop = faces[k][0];
    auto corner = [&](size_t i) {
      const auto &[edge, direction] = loop[i % loop.size()];
      const auto &[from, to] = edges[edge];
      return points[direction > 0 ? from : to];
    };
    double n[3] = {0, 0, 0};
    for (size_t i = 0; i < loop.size(); ++i) {
      const gco_fixture_point a = corner(i), c = corner(i + 1);
      n[0] += (a.y - c.y) * (a.z + c.z);
      n[1] += (a.z - c.z) * (a.x + c.x);
      n[2] += (a.x - c.x) * (a.y + c.y);
    }
    const gco_fixture_point o = corner(0), q = corner(1);
    double u[3] = {q.x - o.x, q.y - o.y, q.z - o.z};
    auto unit = [](double *w) {
      const double l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      for (int c = 0; c < 3; ++c) w[c] /= l;
    };
    // A loop without area (two edges between the same points) lies in z = 0.
    if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 1e-24) n[0] = n[1] = 0, n[2] = 1;
    unit(n);
    unit(u);
    const double vv[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2],
                          n[0] * u[1] - n[1] * u[0]};
    frames[k] = {o.x, o.y, o.z, u[0], u[1], u[2], vv[0], vv[1], vv[2]};
  }
  for (size_t k = 0; k < faces.size(); ++k) {
    std::vector<std::vector<std::pair<int, int>>> loops;
    for (const auto &loop : faces[k]) {
      loops.emplace_back();
      for (const auto &[edge, direction] : loop) loops.back().push_back({e[edge], direction});
    }
    b.plane_face(frames[k].data(), frames[k].data() + 3, frames[k].data() + 6, loops, true);
  }
  const int solid = b.finish();
  if (open) {
    static_cast<gco_bsolid *>(block->slots[solid].body)->open = 1;
    block->slots[solid].header->type = 27;
  }
  return solid;
}

int gco_fixture_prism(gco_block *block, const std::vector<std::pair<double, double>> &outline,
                      double height) {
  const int n = static_cast<int>(outline.size());
  std::vector<gco_fixture_point> points;
  for (double z : {0.0, height})
    for (const auto &[x, y] : outline) points.push_back({x, y, z});
  std::vector<std::pair<int, int>> edges;
  for (int ring = 0; ring < 2; ++ring)
    for (int i = 0; i < n; ++i) edges.push_back({ring * n + i, ring * n + (i + 1) % n});
  for (int i = 0; i < n; ++i) edges.push_back({i, n + i});
  gco_fixture_face bottom(1), top(1);
  for (int i = n - 1; i >= 0; --i) bottom[0].push_back({i, -1});
  for (int i = 0; i < n; ++i) top[0].push_back({n + i, 1});
  std::vector<gco_fixture_face> faces = {bottom, top};
  for (int i = 0; i < n; ++i)
    faces.push_back({{{i, 1}, {2 * n + (i + 1) % n, 1}, {n + i, -1}, {2 * n + i, -1}}});
  return gco_fixture_planar_brep(block, points, edges, faces);
}

int gco_fixture_polygon_sheet(gco_block *block, const std::vector<gco_fixture_point> &points) {
  const int n = static_cast<int>(points.size());
  std::vector<std::pair<int, int>> edges;
  gco_fixture_face face(1);
  for (int i = 0; i < n; ++i) {
    edges.push_back({i, (i + 1) % n});
    face[0].push_back({i, 1});
  }
  const int solid = gco_fixture_planar_brep(block, points, edges, {face}, true);
  return static_cast<gco_bsolid *>(block->slots[solid].body)->faces[0];
}

int gco_fixture_healing_part(gco_block *block) {
  add_design(block, "healing_block");
  // A step of 0.0001 in the front (a short edge at the top and the bottom,
  // a sliver face between them), and a slit from the back at x = 10 whose two
  // walls meet in one line: the loops of the top and the bottom run out to
  // its end and back along the same line, a spike.
  const int solid = gco_fixture_prism(
      block,
      {{0, 0}, {10, 0}, {10.0001, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 5}, {10, 10}, {0, 10}}, 10);
  gco_fixture_name(block, solid, "Healing block");
  return 0;
}

int gco_fixture_curved_part(gco_block *block) {
  add_design(block, "curved_sheet");
  brep_builder b(block, 'n');
  add_curved_sheet(block, b);
  add_extruded_sheet(block, b);
  add_torus_sheet(block, b);
  add_revolved_sheet(block, b);
  gco_fixture_name(block, b.finish(), "Curved sheets");
  return 0;
}

int gco_fixture_analytic_part(gco_block *block) {
  add_design(block, "analytic_sheets");
  brep_builder b(block, 'n');
  add_analytic_sheets(block, b);
  gco_fixture_name(block, b.finish(), "Analytic sheets");
  return 0;
}

namespace {

// The detail "block_with_hole" holding the block with a hole; its id.
int add_holed_block_detail(gco_block *block) {
  const int detail = gco_fixture_add(block, 35, nullptr, 'g');
  const int solid = add_block(block, true, false, 'g');
  gco_fixture_name(block, solid, "Block with hole");
  block->slots[detail].body = create_detail(2700, 1, &solid);
  gco_fixture_name(block, detail, "block_with_hole");
  return detail;
}

} // namespace

int gco_fixture_assembly(gco_block *block) {
  add_design(block, "block_pair");
  const int detail = add_holed_block_detail(block);
  // Two instances: one where the part was made, one turned a quarter about
  // z and moved along x.
  const double here[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const double turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 100, 0, 0};
  const int first = gco_fixture_add(block, 36, create_ditto(2710, detail, 1.0, here));
  const int second = gco_fixture_add(block, 36, create_ditto(2710, detail, 1.0, turned));
  gco_fixture_name(block, first, "block_with_hole.1");
  gco_fixture_name(block, second, "block_with_hole.2");
  return 0;
}

int gco_fixture_animated_assembly(gco_block *block) {
  add_design(block, "animated_pair");
  const int detail = add_holed_block_detail(block);
  // The arm where the part was made, the slider 100 along x.
  int placed[2];
  const char *const names[2] = {"arm.1", "slider.1"};
  for (int i = 0; i < 2; ++i) {
    const double at[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 100.0 * i, 0, 0};
    placed[i] = gco_fixture_add(block, 36, create_ditto(2710, detail, 1.0, at));
    gco_fixture_name(block, placed[i], names[i]);
  }
  const int arm = placed[0], slider = placed[1];
  // Keyframes: time, rotation by rows, translation. The arm turns in
  // "Swing" (a 3-4-5 turn, then a quarter turn); the slider moves along x in
  // "Slide" and lifts at the arm's last time in "Swing" as well.
  const double frames[][14] = {
      {0, 0.0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
      {0, 0.5, 0.8, 0.6, 0, -0.6, 0.8, 0, 0, 0, 1, 0, 0, 0},
      {0, 1.0, 0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 5},
      {1, 0.0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 100, 0, 0},
      {1, 2.0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 150, 0, 0},
      {2, 1.0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 100, 0, 20},
  };
  for (const auto &f : frames) {
    const bool swing = f[0] != 1;
    add_double_arr_attribute_k_u(block->slots, f[0] == 0 ? arm : slider, 44445,
                                 swing ? "Swing" : "Slide", 13, f + 1, ATTR_KNOWN);
  }
  return 0;
}

int gco_fixture_mirrored_assembly(gco_block *block) {
  add_design(block, "mirrored_blocks");
  const int detail = add_holed_block_detail(block);
  // As made; mirrored in x and moved along x; twice the size, further along.
  const double here[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const double mirrored[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 150, 0, 0};
  const double further[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 300, 0, 0};
  const int plain = gco_fixture_add(block, 36, create_ditto(2710, detail, 1.0, here));
  const int mirror = gco_fixture_add(block, 36, create_ditto(2710, detail, 1.0, mirrored));
  const int scaled = gco_fixture_add(block, 36, create_ditto(2710, detail, 2.0, further));
  gco_fixture_name(block, plain, "block_with_hole.1");
  gco_fixture_name(block, mirror, "block_with_hole.2");
  gco_fixture_name(block, scaled, "block_with_hole.3");
  add_colour_attribute(block->slots, mirror, GCO_COLOUR_RGB, 0x3060C0);
  return 0;
}

int gco_fixture_structure_assembly(gco_block *block) {
  add_design(block, "axle_pair");
  // The part's geometry lives in its own file: a structure read leaves its
  // detail without members.
  const int wheel = gco_fixture_add(block, 35, create_detail(2700, 0, nullptr), 'g');
  add_text_attribute(block->slots, wheel, 30000, "MPARTNAME", "C:\\parts\\Wheel.CATPart");
  add_text_attribute(block->slots, wheel, 30000, "REFASSYNAME", "C:\\parts\\Wheel.CATPart");
  add_text_attribute(block->slots, wheel, 30000, "Material", "Rubber");
  const double left[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -50};
  const double right[12] = {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 50};
  const int wheels[2] = {gco_fixture_add(block, 36, create_ditto(2710, wheel, 1.0, left), 'g'),
                         gco_fixture_add(block, 36, create_ditto(2710, wheel, 1.0, right), 'g')};
  gco_fixture_name(block, wheels[0], "Wheel.1");
  gco_fixture_name(block, wheels[1], "Wheel.2");
  const int axle = gco_fixture_add(block, 35, create_detail(2700, 2, wheels), 'g');
  add_text_attribute(block->slots, axle, 30000, "MPARTNAME", "/parts/Axle.CATProduct");
  const double front[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const double back[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 300, 0, 0};
  const int first = gco_fixture_add(block, 36, create_ditto(2710, axle, 1.0, front));
  const int second = gco_fixture_add(block, 36, create_ditto(2710, axle, 1.0, back));
  gco_fixture_name(block, first, "Axle.1");
  gco_fixture_name(block, second, "Axle.2");
  add_colour_attribute(block->slots, second, GCO_COLOUR_RGB, 0xFF0000);
  return 0;
}

namespace {

gco_text *make_text(void) {
  gco_text *t = create_text(500, 2, 1.0, 2.0, 3.0, 'c', 'm', 'p', 'n', 3.5, 0.25, 0.125, 2.5, 0.5,
                            1.5, 0.0, 7, "A_font_name_longer_than_nineteen");
  t->string = static_cast<gco_text_string *>(calloc(2, sizeof(gco_text_string)));
  const int first[3] = {'Q', 'X', 200}, second[1] = {10};
  t->string[0] = gco_text_string{3, static_cast<int *>(malloc(sizeof first))};
  std::memcpy(t->string[0].gco_chars, first, sizeof first);
  t->string[1] = gco_text_string{1, static_cast<int *>(malloc(sizeof second))};
  std::memcpy(t->string[1].gco_chars, second, sizeof second);
  std::memcpy(t->orient, kTurned, sizeof t->orient);
  return t;
}

gco_cst *make_cst(void) {
  auto *c = static_cast<gco_cst *>(calloc(1, sizeof(gco_cst)));
  c->type = 39;
  c->tag = 3;
  const short codes[] = {0, 5, 10, 111, 250, -3};
  c->count = sizeof codes / sizeof codes[0];
  c->items = static_cast<gco_cst_item *>(calloc(c->count, sizeof(gco_cst_item)));
  for (int i = 0; i < c->count; ++i) {
    gco_cst_item &item = c->items[i];
    item.code = codes[i];
    item.item_kind = static_cast<short>(i);
    item.point[0] = i;
    if (const int extra = gco_cst_extra_points(item.code)) {
      item.extra_points = static_cast<double *>(calloc(3 * extra, sizeof(double)));
      item.extra_points[3 * extra - 1] = 0.5 * i;
    }
    if (gco_cst_has_value(item.code)) {
      item.value = static_cast<double *>(malloc(sizeof(double)));
      *item.value = -1.25 * i;
    }
  }
  return c;
}

gco_material *make_material(void) {
  const float floats[2] = {0.5f, 7.25f};
  const short shorts[3] = {1, 2, 3};
  const char *texts[2] = {"steel", ""};
  const double density = 7.85;
  gco_material_parameter *analysis[3] = {
      create_material_parameter(3601, 'u', 1, "DENSITY", 'd', 1, &density),
      create_material_parameter(3601, 'k', 2, "RATIOS", 'f', 2, floats),
      create_material_parameter(3601, 'u', 3, "GRADES", 's', 3, shorts)};
  gco_material_parameter *render[2] = {
      create_material_parameter(3601, 'u', 4, "NAMES", 't', 2, texts),
      create_material_parameter(3601, 'u', 5, "ODD", 'x', 0, nullptr)};
  return create_material(3502, "Steel", "Metal", 5, 3, analysis, 2, render);
}

// A faceted solid of a unit square (a quadrilateral) and a triangle with a
// hole loop; the triangle carries its own colour.
gco_fsol *make_fsol(void) {
  gco_fsol *f = create_fsol(2851, 5, 2);
  const double verts[15] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 1};
  std::memcpy(f->verts, verts, sizeof verts);
  const int quad[5] = {4, 0, 1, 2, 3}, tri[8] = {3, 0, 1, 4, 3, 4, 2, 3};
  f->polys[0].nloops = 1;
  f->polys[0].normal[2] = 1;
  f->polys[0].loops = static_cast<int *>(malloc(sizeof quad));
  std::memcpy(f->polys[0].loops, quad, sizeof quad);
  f->polys[1].nloops = 2;
  f->polys[1].normal[1] = -1;
  f->polys[1].colour = 0xFF0000;
  f->polys[1].loops = static_cast<int *>(malloc(sizeof tri));
  std::memcpy(f->polys[1].loops, tri, sizeof tri);
  return f;
}

gco_fsol2 *make_fsol2(void) {
  gco_fsol2 *f = create_fsol2(2861, 3, 1);
  const double verts[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0}, normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  std::memcpy(f->verts, verts, sizeof verts);
  std::memcpy(f->normals, normals, sizeof normals);
  const int tri[4] = {3, 0, 1, 2};
  f->polys[0] = gco_fsol2_poly{7, 1, 8, 9, static_cast<int *>(malloc(sizeof tri)), 0x00FF00};
  std::memcpy(f->polys[0].loops, tri, sizeof tri);
  f->nfaces = 2;
  f->Face_facets = static_cast<Face_faces_struct **>(calloc(2, sizeof(Face_faces_struct *)));
  for (int i = 0; i < 2; ++i) {
    f->Face_facets[i] = static_cast<Face_faces_struct *>(calloc(1, sizeof(Face_faces_struct)));
    f->Face_facets[i]->face = 100 + i;
  }
  f->Face_facets[0]->nfacets = 1;
  f->Face_facets[0]->ifacet = static_cast<int *>(calloc(1, sizeof(int)));
  return f;
}

} // namespace

int gco_fixture_features_part(gco_block *block) {
  const int design = add_design(block, "features");
  const int text = gco_fixture_add(block, 4, make_text());
  const unsigned char mask17[4] = {0xF0, 0x0F, 0x80, 0x00};
  const int view_ids[2] = {3, 4};
  const int drawing =
      gco_fixture_add(block, 14,
                      create_drawing(1000, "Sheet.1", 1, 1.0, 0.0, 0.0, 420.0, 297.0, 0.5, 2,
                                     view_ids, 17, mask17, 17, mask17, 1700000000, 1700000100));
  const double turned[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  gco_fixture_add(block, 15,
                  create_view(1602, "Front view", 1, 2, 0.0, 0.0, 84.1, 118.9, -10000.0, 10000.0,
                              1.0, 1.0, 0.0, 0.0, turned, -17, mask17, 0, nullptr, 3, 0.5, 0.25,
                              0.125, 1, 2, 3, 4, 1.5, 5, 6, 7, 8, 2.5, 9, 10, 11, 12, 13, 14));
  gco_fixture_add(block, 15,
                  create_view(1600, "Old view", 0, 0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0,
                              0.0, turned, 0, nullptr, 0, nullptr));
  gco_fixture_add(block, 16,
                  create_espace(1800, "Axis System.1", 10.0, 20.0, 30.0, 1.0, 1.0, 1.0, turned));
  gco_fixture_add(block, 39, make_cst());
  const double at[3] = {1, 2, 3};
  gco_constraint_geometry *pair[2] = {create_constraint_geometry(3500, text, 1, 2, 1, at, 0.5),
                                      create_constraint_geometry(3500, design, 3, 4, 0, at, -2)};
  const int constraint = gco_fixture_add(block, 40, create_gco_constraint(3500, 11, 2, pair));
  for (gco_constraint_geometry *&g : pair) free_constraint_geometry(&g);
  const double plane[9] = {0, 0, 5, 1, 0, 0, 0, 1, 0};
  const int firsts[2] = {text, design}, pairs[1] = {drawing}, partners[1] = {text};
  gco_fixture_add(
      block, 41,
      create_sketch(3400, plane, 2, firsts, 0, nullptr, 1, pairs, partners, 1, &constraint));
  const double values[3] = {1.5, -2.0, 0.0};
  gco_fixture_add(block, 42, create_expression(3600, 2, "Length.1 = 2 * Width.1", values));
  const double origin[3] = {100, 0, 0}, xa[3] = {0, 1, 0}, ya[3] = {0, 0, 1};
  const int camera = gco_fixture_add(block, 46,
                                     create_view_3d(3403, "Capture.1", origin, xa, ya, 0, 2.5, 1,
                                                    0.25, 0.75, 1, 500.0, -10.0, 10.0, -7.5, 7.5));
  attribute_list *shows = create_attributes(
      1900, 3, GCO_KEY_VIEW_MASK, 'u', "", 't', 2, 20, (const unsigned char *)"\x06\x00\x01", 30301,
      'u', "ANNOTATION", 'i', 1, text, 444445, 'u', "CAMERA_TARGET", 'd', 3, 0.0, 0.0, 0.0);
  add_attribute_list(block, camera, shows);
  gco_fixture_add(block, 48, make_material());
  gco_fixture_add(block, 28, make_fsol());
  gco_fixture_add(block, 47, make_fsol2());
  const int nodes[6] = {1, text, drawing, 2, 0, 0}, node_values[2] = {5, 6}, extra[3] = {7, 8, 9};
  gco_fixture_add(block, 30, create_csol(2800, 2, nodes, node_values, 3, extra));
  const int members[3] = {text, drawing, camera};
  const int group = gco_fixture_add(block, 45, create_detail(2701, 3, members));
  set_num_alloc_attribute(block->slots, group, 3);
  return 0;
}

namespace {

const char *const kSampleNames[] = {"wireframe.catpart.vwr",
                                    "wireframe_binary.catpart.vwr",
                                    "block.catpart.vwr",
                                    "block_with_hole.catpart.vwr",
                                    "block_with_hole_binary.catpart.vwr",
                                    "block_pair.catproduct.vwr",
                                    "features.catpart.vwr",
                                    "axle_pair.catproduct.vwr",
                                    "curved_sheet.catpart.vwr",
                                    "healing_block.catpart.vwr",
                                    "mirrored_blocks.catproduct.vwr",
                                    "annotations.catpart.vwr",
                                    "annotations_binary.catpart.vwr",
                                    "views.catpart.vwr",
                                    "primitives.catpart.vwr",
                                    "swept.catpart.vwr",
                                    "analytic_sheets.catpart.vwr",
                                    "pmi_block.catpart.vwr",
                                    "rendered_pmi.catpart.vwr",
                                    "animated_pair.catproduct.vwr",
                                    nullptr};

} // namespace

const char *const *gco_fixture_sample_names(void) { return kSampleNames; }

int gco_fixture_sample(const std::string &name, gco_block *block) {
  if (name.rfind("wireframe", 0) == 0) return gco_fixture_wireframe_part(block);
  if (name.rfind("block_with_hole", 0) == 0) return gco_fixture_block_part(block, true);
  if (name.rfind("block_pair", 0) == 0) return gco_fixture_assembly(block);
  if (name.rfind("animated_pair", 0) == 0) return gco_fixture_animated_assembly(block);
  if (name.rfind("block", 0) == 0) return gco_fixture_block_part(block, false);
  if (name.rfind("features", 0) == 0) return gco_fixture_features_part(block);
  if (name.rfind("axle_pair", 0) == 0) return gco_fixture_structure_assembly(block);
  if (name.rfind("curved_sheet", 0) == 0) return gco_fixture_curved_part(block);
  if (name.rfind("healing_block", 0) == 0) return gco_fixture_healing_part(block);
  if (name.rfind("mirrored_blocks", 0) == 0) return gco_fixture_mirrored_assembly(block);
  if (name.rfind("annotations", 0) == 0) return gco_fixture_annotation_part(block);
  if (name.rfind("views", 0) == 0) return gco_fixture_views_part(block);
  if (name.rfind("primitives", 0) == 0) return gco_fixture_primitives_part(block);
  if (name.rfind("swept", 0) == 0) return gco_fixture_swept_part(block);
  if (name.rfind("analytic_sheets", 0) == 0) return gco_fixture_analytic_part(block);
  if (name.rfind("pmi_block", 0) == 0) return gco_fixture_pmi_part(block);
  if (name.rfind("rendered_pmi", 0) == 0) return gco_fixture_rendered_pmi_part(block);
  return -1;
}

int gco_fixture_write_samples(const char *directory) {
  int result = 0;
  for (const char *const *name = kSampleNames; *name; ++name) {
    gco_block block{nullptr, 0, 0, 10};
    const double unit = model_unit_factor;
    model_unit_factor = 1.0;
    const std::string path = std::string(directory) + "/" + *name;
    const int form = std::strstr(*name, "binary") ? 0 : 1;
    if (gco_fixture_sample(*name, &block) != 0 ||
        write_gco_file(path.c_str(), form, block.slots, block.count) != 0)
      result = -1;
    model_unit_factor = unit;
    free_gco_block(&block);
  }
  return result;
}

// ---- annotations ------------------------------------------------------------------

namespace {

template <class T>
T *zeroed() {
  return static_cast<T *>(calloc(1, sizeof(T)));
}

int *int_list(std::initializer_list<int> values) {
  auto *p = static_cast<int *>(malloc(sizeof(int) * values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

template <class T>
T **pointer_list(std::initializer_list<T *> records) {
  auto **p = static_cast<T **>(calloc(records.size(), sizeof(T *)));
  std::copy(records.begin(), records.end(), p);
  return p;
}

gco_dim2_graphics *graphic(int type, int sub_type, std::initializer_list<int> symbols) {
  return gco_fixture_graphic(type, sub_type, symbols);
}

gco_dim2_graphics *line_graphic(int type, double x0, double y0, double x1, double y1,
                                std::initializer_list<int> symbols = {}) {
  return gco_fixture_line(type, x0, y0, x1, y1, symbols);
}

gco_dim2_frame *frame(int type, double length, double height, std::initializer_list<int> ids) {
  auto *f = zeroed<gco_dim2_frame>();
  *f = gco_dim2_frame{type, length, height, 0.5, 2, 7, 1, 2, 0.125, 0, nullptr};
  f->ngraphics = static_cast<int>(ids.size());
  f->graphics = ids.size() ? int_list(ids) : nullptr;
  return f;
}

// A sub-text of character codes, or (utf8) of packed UTF-8 words.
gco_dim2_stxt *sub_text(const char *text, bool utf8, double x, double y) {
  gco_dim2_stxt *s = create_dimension2_stxt(0);
  const int n = static_cast<int>(strlen(text));
  const int words = utf8 ? n / 4 + 1 : n;
  s->string->nchars = words;
  s->string->gco_chars = static_cast<int *>(calloc(words, sizeof(int)));
  for (int i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (utf8)
      s->string->gco_chars[i / 4] |= static_cast<int>(unsigned{byte} << (8 * (i % 4)));
    else
      s->string->gco_chars[i] = byte;
  }
  s->origin = gco_point2{x, y};
  s->params.height = 3.5;
  s->params.width = 2.5;
  s->params.line_spacing = 1.5;
  s->params.colour = 3;
  s->params.font_id = utf8 ? GCO_DIM2_UTF8_FONT : 4;
  set_dim_fixed_text(s->params.font_name, GCO_DIM2_FONT_NAME_MAX,
                     utf8 ? "Monospace 821 BT long" : "SSS1");
  s->params.text_density = 1;
  s->params.text_width = 2.5 * n;
  return s;
}

Gco_char_block2 *text_block(int type, double x, double y, double z) {
  Gco_char_block2 *t = create_dimension2_text(0);
  t->text_type = type;
  t->nlines = 1;
  t->origin = gco_point3{x, y, z};
  t->params.justification = 'c';
  t->params.vjustification = 'b';
  t->params.horiz_just = 'l';
  t->params.direction = 'r';
  std::memcpy(t->orient, kIdentity, sizeof t->orient);
  t->orientation_relative_to = 1;
  t->text_orientation = 1;
  t->text_to_dim_line_dist = 1.5;
  return t;
}

gco_dim2_term_symbol *arrow(double x, double y, double angle, int location) {
  gco_dim2_term_symbol *s = gco_fixture_symbol(1, 3, x, y, angle, 3.5, 1.25);
  s->location = location;
  s->ngraphics = 2;
  s->graphics = int_list({0, 1});
  return s;
}

gco_dim_datum *datum(int he_id, int type, int dim_point) {
  auto *x = zeroed<gco_dim_datum>();
  *x = gco_dim_datum{he_id, 1, type, dim_point};
  return x;
}

} // namespace

gco_dimension2 *gco_fixture_dimension2(int curve_id) {
  gco_dimension2 *d = create_dimension2(-2);
  d->dim_type = 0;
  d->sub_type = 4;
  d->picture_number = 1;
  d->value_factor = 1.0;
  d->appearance->dual_mode_display = 2;
  d->appearance->dual_mode_position = 1;
  d->appearance->first_value->linear_precision = 2;
  d->appearance->first_value->tolerance_type = 5;
  d->appearance->dual_value = copy_dimension2_value_format(d->appearance->first_value);
  set_dim_fixed_text(d->appearance->dual_value->units, GCO_DIM_UNITS_MAX, "INCHES");
  d->nvals = 2;
  const double values[5][2] = {{40, 10}, {-0.125, -0.5}, {0.25, 0.5}, {-0.25, -1}, {0.5, 1}};
  double **arrays[5] = {&d->value, &d->lower_tol_value, &d->upper_tol_value,
                        &d->dual_lower_tol_value, &d->dual_upper_tol_value};
  for (int k = 0; k < 5; ++k) {
    *arrays[k] = static_cast<double *>(malloc(sizeof values[k]));
    std::memcpy(*arrays[k], values[k], sizeof values[k]);
  }
  Gco_char_block2 *value = text_block(1, 20, 5, 10);
  value->nstxt = 2;
  value->stxt =
      pointer_list({sub_text("40.00", false, -5, 0), sub_text("\xc3\xb8 40", true, 8, 0)});
  value->stxt[0]->frame = frame(0, 12.5, 5, {3});
  value->stxt[1]->score = zeroed<gco_dim2_score>();
  *value->stxt[1]->score = gco_dim2_score{0, 3, 0.5, 1, 1, 0.125, 4};
  Gco_char_block2 *note = text_block(0, 20, -10, 10);
  note->frame = frame(-1, 30, 8, {});
  note->score = zeroed<gco_dim2_score>();
  *note->score = gco_dim2_score{2, 5, 1, 2, 3, 0.25, -1};
  d->ntext = 2;
  d->text = pointer_list({value, note});
  d->dim_angle = 0.5;
  d->proj_angle = 0.25;
  d->associative = 'y';
  gco_dim2_graphics *arc = graphic(1, 1, {});
  arc->dim_graphics.dim_arc = gco_dim2_arc{{20, 0}, 5, 0, kQuarterTurn};
  gco_dim2_graphics *curve = graphic(2, 2, {});
  curve->dim_graphics.dim_conic = curve_id;
  gco_dim2_graphics *odd = graphic(10, 7, {});
  odd->visible = 'n';
  d->ngraphics = 5;
  d->graphics = pointer_list(
      {line_graphic(0, 0, 2, 40, 2, {0, 1}), line_graphic(1, 0, 0, 0, 4), arc, curve, odd});
  d->nsymbols = 2;
  d->term_symbols = pointer_list({arrow(0, 2, 180, 1), arrow(40, 2, 0, 2)});
  d->ndatum = 3;
  d->datum = pointer_list({datum(curve_id, 6, 1), datum(curve_id, 1, 50), datum(curve_id, 2, 7)});
  return d;
}

gco_dimension *gco_fixture_dimension(void) {
  gco_dimension *d =
      create_dimension(2700, 1.0, 1, 2, 3, 1, 1, 1, 1, 2, 'y', 'n', 'y', 'n', 2, 3, 'd', ',', 'y',
                       "+/-", 'n', "MM", "INCHES", 1, 'y', 1.5, 5.0, 2, 0.0, 0.5, 'y');
  d->value[0] = 10;
  d->upper_tol_value[0] = 0.1;
  d->lower_tol_value[0] = -0.2;
  d->value_text[0] = make_text();
  d->suffix[3] = make_text();
  d->text[9] = make_text();
  const gco_dim_line lines[5] = {{'y', 'y', 'y', {0, 5}, {10, 5}},
                                 {'n', 'y', 'n', {0, 6}, {10, 6}},
                                 {'y', 'n', 'n', {0, 0}, {0, 7}},
                                 {'y', 'n', 'n', {10, 0}, {10, 7}},
                                 {'y', 'n', 'y', {5, 0}, {5, 1}}};
  *d->dimline[0] = lines[0];
  *d->dimline[1] = lines[1];
  for (int i = 0; i < 3; ++i) *d->extline[i] = lines[2 + i];
  *d->dimarc[0] = gco_dim_arc{'y', 'y', 'n', {5, 5}, 2.5, 0.0, kQuarterTurn};
  *d->datum[0] = gco_dim_datum{0, 1, 3, 2};
  return d;
}

gco_xhatch *gco_fixture_xhatch(int curve_id) {
  gco_xhatch *x = create_xhatch(-1);
  x->hatch_type = 2;
  x->nbnds = 2;
  x->nbnd_graphics = int_list({3, 2});
  x->ngraphics = 5;
  gco_dim2_graphics *arc = graphic(11, 1, {});
  arc->dim_graphics.dim_arc = gco_dim2_arc{{5, 5}, 2, 0, kQuarterTurn};
  gco_dim2_graphics *curve = graphic(11, 3, {});
  curve->dim_graphics.dim_pcurve = curve_id;
  x->graphics = pointer_list({line_graphic(11, 0, 0, 10, 0), line_graphic(11, 10, 0, 0, 10),
                              line_graphic(11, 0, 10, 0, 0), arc, curve});
  x->nents = 5;
  x->ent_list = int_list({curve_id, curve_id, curve_id, curve_id, curve_id});
  x->angle = 0.75;
  x->offset = 1.5;
  x->tolerance = 0.01;
  x->nlines = 2;
  auto *a = zeroed<gco_xhatch_line>(), *b = zeroed<gco_xhatch_line>();
  *a = gco_xhatch_line{{0, 1}, {9, 1}};
  *b = gco_xhatch_line{{0, 2}, {8, 2}};
  x->lines = pointer_list({a, b});
  return x;
}

int gco_fixture_annotation_part(gco_block *block) {
  add_design(block, "annotations");
  const double origin[3] = {0, 0, 10};
  const int circle = gco_fixture_add(block, 2, create_conic(200, origin, 5.0, 0.0, 1.5, kIdentity));
  gco_fixture_add(block, 37, gco_fixture_dimension2(circle));
  gco_dimension2 *bare = create_dimension2(1);
  bare->dim_type = 9;
  bare->sub_type = GCO_DIM2_RENDERED;
  gco_fixture_add(block, 37, bare);
  gco_fixture_add(block, 37, create_dimension2(0));
  gco_fixture_add(block, 11, gco_fixture_dimension());
  gco_fixture_add(block, 11, create_dimension(-1, 0));
  gco_fixture_add(block, 38, gco_fixture_xhatch(circle));
  gco_fixture_add(block, 38, create_xhatch(0));
  return 0;
}

int gco_fixture_views_part(gco_block *block) {
  const int design = add_design(block, "views");
  add_text_attribute(block->slots, design, 44444, "CATIAV5 Release", "R24SP2");
  add_block(block, false, false, 'n');
  gco_dimension2 *note = create_dimension2(-2);
  note->dim_type = 9;
  note->sub_type = 0;
  const int annotation = gco_fixture_add(block, 37, note);
  gco_fixture_name(block, annotation, "Text.1");
  const double origin[3] = {20, 15, 100}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  const int front = gco_fixture_add(block, 46, create_view_3d(3401, "Front", origin, x, y));
  add_text_attribute(block->slots, front, 30312, "VIEW_TYPE", "View");
  add_text_attribute(block->slots, front, 30305, "CAMERA", "Perspective");
  add_double_attribute_k_u(block->slots, front, 30307, "ANGLE", 30.0, ATTR_UNKNOWN);
  add_int_attribute(block->slots, front, 30301, "PMI", annotation);
  const double target[3] = {20, 15, 0}, clip_origin[3] = {0, 0, 5}, clip_normal[3] = {0, 0, 1};
  add_double_arr_attribute_k_u(block->slots, front, 444445, "CAMERA_TARGET", 3, target,
                               ATTR_UNKNOWN);
  add_double_arr_attribute_k_u(block->slots, front, 444445, "CLIP_PLANE_ORG", 3, clip_origin,
                               ATTR_UNKNOWN);
  add_double_arr_attribute_k_u(block->slots, front, 444445, "CLIP_PLANE_NORM", 3, clip_normal,
                               ATTR_UNKNOWN);
  const double above[3] = {20, 100, 5}, down_x[3] = {1, 0, 0}, down_y[3] = {0, 0, -1};
  const int top = gco_fixture_add(block, 46, create_view_3d(3401, "Top", above, down_x, down_y));
  add_text_attribute(block->slots, top, 30312, "VIEW_TYPE", "Capture Without Camera");
  return 0;
}

// ---- the PMI sample ------------------------------------------------------------------

gco_dim2_stxt *gco_fixture_stxt(const char *text, bool utf8, double x, double y, int line) {
  gco_dim2_stxt *s = sub_text(text, utf8, x, y);
  s->nline = line;
  return s;
}

gco_dim2_stxt *gco_fixture_code_stxt(const std::vector<int> &codes, int line) {
  gco_dim2_stxt *s = sub_text("", false, 0, 0);
  free(s->string->gco_chars);
  s->string->nchars = static_cast<int>(codes.size());
  s->string->gco_chars = static_cast<int *>(calloc(codes.size() + 1, sizeof(int)));
  std::copy(codes.begin(), codes.end(), s->string->gco_chars);
  s->params.text_width = 2.5 * static_cast<double>(codes.size());
  s->nline = line;
  return s;
}

Gco_char_block2 *gco_fixture_text_block(int type, double x, double y, double z,
                                        std::initializer_list<gco_dim2_stxt *> stxts) {
  Gco_char_block2 *t = text_block(type, x, y, z);
  t->nstxt = static_cast<int>(stxts.size());
  t->stxt = stxts.size() ? pointer_list(stxts) : nullptr;
  int last = 1;
  for (gco_dim2_stxt *s : stxts) last = std::max(last, s->nline);
  t->nlines = last;
  return t;
}

namespace {

// An annotation record in the top face's plane (z = 10, the model axes),
// with the given text blocks.
gco_dimension2 *pmi_record(int dim_type, int sub_type,
                           std::initializer_list<Gco_char_block2 *> blocks) {
  gco_dimension2 *d = create_dimension2(-2);
  d->dim_type = dim_type;
  d->sub_type = sub_type;
  d->picture_number = 1;
  d->value_factor = 1.0;
  d->ntext = static_cast<int>(blocks.size());
  d->text = pointer_list(blocks);
  return d;
}

void set_values(gco_dimension2 *d, double value, double upper, double lower, int tolerance) {
  d->nvals = 1;
  double **arrays[3] = {&d->value, &d->upper_tol_value, &d->lower_tol_value};
  const double values[3] = {value, upper, lower};
  for (int k = 0; k < 3; ++k) {
    *arrays[k] = static_cast<double *>(malloc(sizeof(double)));
    **arrays[k] = values[k];
  }
  d->appearance->first_value->tolerance_type = tolerance;
}

void set_graphics(gco_dimension2 *d, std::initializer_list<gco_dim2_graphics *> graphics) {
  d->ngraphics = static_cast<int>(graphics.size());
  d->graphics = pointer_list(graphics);
}

void set_symbols(gco_dimension2 *d, std::initializer_list<gco_dim2_term_symbol *> symbols) {
  d->nsymbols = static_cast<int>(symbols.size());
  d->term_symbols = pointer_list(symbols);
}

gco_dim2_graphics *arc_graphic(int type, double cx, double cy, double r, double a0, double a1) {
  return gco_fixture_arc(type, cx, cy, r, a0, a1);
}

// The four sides of a box as frame graphics (type 4).
std::vector<gco_dim2_graphics *> box_lines(double x0, double y0, double x1, double y1) {
  return {line_graphic(4, x0, y0, x1, y0), line_graphic(4, x1, y0, x1, y1),
          line_graphic(4, x1, y1, x0, y1), line_graphic(4, x0, y1, x0, y0)};
}

void add_graphics(gco_dimension2 *d, const std::vector<gco_dim2_graphics *> &more) {
  auto **list = static_cast<gco_dim2_graphics **>(
      realloc(d->graphics, sizeof(gco_dim2_graphics *) * (d->ngraphics + more.size())));
  std::copy(more.begin(), more.end(), list + d->ngraphics);
  d->graphics = list;
  d->ngraphics += static_cast<int>(more.size());
}

// A marked annotation with the identity attributes a CAD reader gives it: its
// name, id, source type name, dimension extents (lower left, lower right,
// upper left, upper right) and the faces it annotates.
int add_pmi(gco_block *block, gco_dimension2 *d, const char *name, const char *id, const char *type,
            const std::string &faces, std::array<double, 4> box) {
  const int slot = gco_fixture_add(block, 37, d);
  gco_fixture_name(block, slot, name);
  add_text_attribute(block->slots, slot, 30330, "PMI_UID", id);
  add_text_attribute(block->slots, slot, 44440, "PMI_TYPE", type);
  const double extents[8] = {box[0], box[1], box[2], box[1], box[0], box[3], box[2], box[3]};
  add_double_arr_attribute_k_u(block->slots, slot, 444445, "DIM_EXTENTS", 8, extents, ATTR_UNKNOWN);
  add_text_attribute(block->slots, slot, 8884, "PMI_ASSOC", faces.c_str());
  return slot;
}

// A semantic twin as a CAD reader writes it: UTF-8 text, not for output.
int add_twin(gco_block *block, gco_dimension2 *d) {
  const int slot = gco_fixture_add(block, 37, d);
  block->slots[slot].header->mark = 'n';
  return slot;
}

std::string faces_text(const std::vector<int> &sources) {
  std::string text;
  for (int id : sources) text += (text.empty() ? "FACE," : ",FACE,") + std::to_string(id);
  return text;
}

// A filled triangle in the annotation plane: a faceted solid owned by it.
int add_filled_triangle(gco_block *block, double x0, double y0, double x1, double y1, double x2,
                        double y2) {
  gco_fsol *f = create_fsol(2851, 3, 1);
  const double verts[9] = {x0, y0, 0, x1, y1, 0, x2, y2, 0};
  std::memcpy(f->verts, verts, sizeof verts);
  const int tri[4] = {3, 0, 1, 2};
  f->polys[0].nloops = 1;
  f->polys[0].normal[2] = 1;
  f->polys[0].colour = 3;
  f->polys[0].loops = static_cast<int *>(malloc(sizeof tri));
  std::memcpy(f->polys[0].loops, tri, sizeof tri);
  return gco_fixture_add(block, 28, f, 'g');
}

gco_dim2_stxt *codes(std::initializer_list<int> list, int line = 1) {
  return gco_fixture_code_stxt(std::vector<int>(list), line);
}

gco_dim2_stxt *utf8(const char *text, int line = 1) {
  return gco_fixture_stxt(text, true, 0, 0, line);
}

gco_dim2_stxt *plain(const char *text, int line = 1) {
  return gco_fixture_stxt(text, false, 0, 0, line);
}

// The dimensions: linear 40 +-0.1 between the left and right faces, the
// hole's diameter with unequal tolerances, an angle of 45 degrees with a
// tolerance (values in radians, shown in degrees).
void add_pmi_dimensions(gco_block *block, const std::vector<int> &face) {
  gco_dimension2 *linear = pmi_record(
      0, 0, {gco_fixture_text_block(1, 0, 0, 10, {plain("40"), codes({132, '0', '.', '1'})})});
  set_values(linear, 40, 0.1, -0.1, 5);
  set_graphics(linear, {line_graphic(0, 0, -6, 40, -6, {0, 1}), line_graphic(1, 0, -1, 0, -8),
                        line_graphic(1, 40, -1, 40, -8)});
  set_symbols(linear, {arrow(0, -6, 180, 1), arrow(40, -6, 0, 2)});
  add_pmi(block, linear, "Linear Dimension.1", "0A11", "Distance Dimension",
          faces_text({face[5], face[3]}), {15, -10.5, 28, -6.5});

  gco_dimension2 *diameter =
      pmi_record(1, 3,
                 {gco_fixture_text_block(1, 0, 0, 10, {codes({131, '1', '0'})}),
                  gco_fixture_text_block(2, 0, 0, 10, {plain("+0.05")}),
                  gco_fixture_text_block(3, 0, 0, 10, {plain("-0.02")})});
  set_values(diameter, 10, 0.05, -0.02, 6);
  set_graphics(diameter,
               {line_graphic(0, 15, 15, 25, 15, {0, 1}), line_graphic(2, 25, 15, 32, 21)});
  set_symbols(diameter, {arrow(15, 15, 180, 1), arrow(25, 15, 0, 2)});
  add_pmi(block, diameter, "Diameter Dimension.2", "0A12", "Diameter Dimension",
          faces_text({face[6]}), {32, 20, 44, 27});

  gco_dimension2 *angle =
      pmi_record(2, 0,
                 {gco_fixture_text_block(
                     1, 0, 0, 10, {codes({'4', '5', 130}), codes({132, '0', '.', '5', 130})})});
  set_values(angle, 0.7853981633974483, 0.008726646259971648, -0.008726646259971648, 5);
  set_dim_fixed_text(angle->appearance->first_value->units, GCO_DIM_UNITS_MAX, "DEGREES");
  angle->appearance->first_value->angular_precision = 'd';
  set_graphics(angle, {arc_graphic(0, 40, 0, 12, kQuarterTurn, 2.356194490192345),
                       line_graphic(1, 40, 0, 40, 14), line_graphic(1, 40, 0, 30, 10)});
  add_pmi(block, angle, "Angle Dimension.3", "0A13", "Angle Dimension",
          faces_text({face[3], face[2]}), {30, 12, 42, 16});
}

// The notes: a two-line note in a rectangular frame with a leader, a short
// note flat to the screen with its semantic twin, and a note in the stroke
// fonts whose sub-texts are UTF-8.
void add_pmi_notes(gco_block *block, const std::vector<int> &face) {
  Gco_char_block2 *framed = gco_fixture_text_block(
      0, 0, 0, 10, {plain("BREAK ALL SHARP EDGES", 1), plain("R0.5 MAX", 2)});
  framed->frame = frame(0, 40, 10, {0, 1, 2, 3});
  gco_dimension2 *note = pmi_record(9, 0, {framed});
  set_graphics(note, {line_graphic(2, 50, 35, 30, 25, {0})});
  add_graphics(note, box_lines(50, 30, 90, 40));
  set_symbols(note, {arrow(30, 25, 206.565, 2)});
  add_pmi(block, note, "Text.4", "0A14", "Text", faces_text({face[0]}), {50, 30, 90, 40});

  const int twin =
      add_twin(block, pmi_record(9, 0, {gco_fixture_text_block(0, 0, 0, 10, {utf8("NOTE 1")})}));
  gco_dimension2 *flat = pmi_record(9, 0, {gco_fixture_text_block(0, 0, 0, 10, {plain("NOTE 1")})});
  const int slot =
      add_pmi(block, flat, "Text.5", "0A15", "Text", faces_text({face[0]}), {5, 20, 20, 24});
  add_int_attribute(block->slots, slot, 30314, "FLAT_TO_SCREEN", 1);
  add_int_attribute(block->slots, slot, 30311, "SEMANTIC_PMI", twin);

  gco_dimension2 *stroked =
      pmi_record(9, 0,
                 {gco_fixture_text_block(0, 0, 0, 10,
                                         {utf8("HOLE \xe2\x8c\x80"
                                               "10 \xc2\xb1"
                                               "0.05",
                                               1),
                                          utf8("CHAMFER 0.5 X 45\xc2\xb0", 2)})});
  add_pmi(block, stroked, "Text.6", "0A16", "Text", faces_text({face[6]}), {2, 2, 30, 9});
}

// The datums: features A (top face) and B (left face) in rectangular frames,
// and a datum target in a split circle (lower half A1, upper half a
// diameter of 5).
void add_pmi_datums(gco_block *block, const std::vector<int> &face) {
  const char *letters[2] = {"A", "B"};
  const int faces[2] = {face[0], face[5]};
  for (int k = 0; k < 2; ++k) {
    Gco_char_block2 *box = gco_fixture_text_block(0, 0, 0, 10, {plain(letters[k])});
    box->frame = frame(0, 6, 6, {1, 2, 3, 4});
    gco_dimension2 *datum = pmi_record(11, 0, {box});
    const double x = k == 0 ? 20 : -12, y = k == 0 ? 40 : 20;
    set_graphics(datum, {line_graphic(2, x + 3, y, x + 3, y - 6, {0})});
    add_graphics(datum, box_lines(x, y, x + 6, y + 6));
    set_symbols(datum, {arrow(x + 3, y - 6, 270, 2)});
    const std::string name = std::string("Datum Feature.") + letters[k];
    add_pmi(block, datum, name.c_str(), k == 0 ? "0A17" : "0A18", "Datum Feature",
            faces_text({faces[k]}), {x, y, x + 6, y + 6});
  }
  Gco_char_block2 *circle =
      gco_fixture_text_block(0, 0, 0, 10, {plain("A1", 1), codes({131, '5'}, 2)});
  circle->frame = frame(15, 8, 8, {1, 2});
  gco_dimension2 *target = pmi_record(12, 0, {circle});
  set_graphics(target,
               {line_graphic(2, 56, 8, 35, 5, {0}), arc_graphic(4, 60, 8, 4, 0, 6.283185307179586),
                line_graphic(4, 56, 8, 64, 8)});
  set_symbols(target, {arrow(35, 5, 188.13, 2)});
  add_pmi(block, target, "Datum Target.A1", "0A19", "Datum Target", faces_text({face[0]}),
          {56, 4, 64, 12});
}

// The geometric tolerances: a position of the hole, diameter 0.05 at maximum
// material to A and B with a composite second line of 0.02 to A, and the
// flatness of the top face.
void add_pmi_tolerances(gco_block *block, const std::vector<int> &face) {
  Gco_char_block2 *first = gco_fixture_text_block(
      0, 0, 0, 10, {codes({160}), codes({131, '0', '.', '0', '5', 167}), plain("A"), plain("B")});
  Gco_char_block2 *second = gco_fixture_text_block(
      0, 0, 0, 10, {codes({160}, 2), codes({'0', '.', '0', '2'}, 2), plain("A", 2)});
  gco_dimension2 *position = pmi_record(10, 0, {first, second});
  set_graphics(position, {line_graphic(2, 45, 8, 24, 13, {0})});
  add_graphics(position, box_lines(45, 2, 75, 14));
  set_symbols(position, {arrow(24, 13, 166.6, 2)});
  add_pmi(block, position, "Position.1", "0A1A", "Geometric Tolerance", faces_text({face[6]}),
          {45, 2, 75, 14});

  gco_dimension2 *flatness = pmi_record(
      10, 0, {gco_fixture_text_block(0, 0, 0, 10, {codes({152}), codes({'0', '.', '0', '2'})})});
  set_graphics(flatness, {line_graphic(2, 10, 45, 10, 28, {0})});
  add_graphics(flatness, box_lines(5, 45, 25, 51));
  set_symbols(flatness, {arrow(10, 28, 270, 2)});
  add_pmi(block, flatness, "Flatness.1", "0A1B", "Geometric Tolerance", faces_text({face[0]}),
          {5, 45, 25, 51});
}

// Surface finish: material removal required with a value and its limits,
// and the basic form with the all-round circle.
void add_pmi_finishes(gco_block *block, const std::vector<int> &face) {
  gco_dimension2 *required = pmi_record(
      14, 12,
      {gco_fixture_text_block(0, 0, 0, 10, {plain("Ra 1.6"), plain("U 3.2"), plain("L 0.8")})});
  add_pmi(block, required, "Roughness.1", "0A1C", "Roughness", faces_text({face[0]}),
          {30, 5, 38, 12});
  gco_dimension2 *all_round =
      pmi_record(14, 21, {gco_fixture_text_block(0, 0, 0, 10, {plain("Ra 3.2")})});
  add_pmi(block, all_round, "Roughness.2", "0A1D", "Roughness", faces_text({face[2]}),
          {2, 24, 10, 30});
}

// An annotation already rendered, as a CAD reader delivers some: the
// dimension 30 +-0.2 across the block's depth drawn as lines (dimension and
// extension lines, the stroked characters), an arc (the zero) and filled
// arrow heads, linked to its semantic twin.
void add_pmi_rendered(gco_block *block, const std::vector<int> &face) {
  const int twin = add_twin(block, pmi_record(0, 0,
                                              {gco_fixture_text_block(1, 0, 0, 10,
                                                                      {utf8("30\xc2\xb1"
                                                                            "0.2")})}));
  set_values(static_cast<gco_dimension2 *>(block->slots[twin].body), 30, 0.2, -0.2, 5);
  const int head0 = add_filled_triangle(block, -6, 0, -7, 3, -5, 3);
  const int head1 = add_filled_triangle(block, -6, 30, -7, 27, -5, 27);
  Gco_char_block2 *fake = gco_fixture_text_block(11, 0, 0, 10, {plain(" ")});
  gco_dimension2 *rendered = pmi_record(24, GCO_DIM2_RENDERED, {fake});
  free_dimension2_appearance(&rendered->appearance);
  set_graphics(rendered, {line_graphic(0, -6, 0, -6, 30), line_graphic(1, -1, 0, -8, 0),
                          line_graphic(1, -1, 30, -8, 30), line_graphic(12, -9, 13, -9, 15),
                          line_graphic(12, -9, 15, -8, 14), line_graphic(12, -8, 14, -9, 13),
                          arc_graphic(12, -9, 17, 1, 0, 6.283185307179586)});
  gco_dim2_graphics *fill0 = graphic(3, 4, {}), *fill1 = graphic(3, 4, {});
  fill0->dim_graphics.dim_fsol = head0;
  fill1->dim_graphics.dim_fsol = head1;
  add_graphics(rendered, {fill0, fill1});
  const int slot = add_pmi(block, rendered, "Linear Dimension.7", "0A1E", "Distance Dimension",
                           faces_text({face[2], face[4]}), {-11, 12, -7, 19});
  add_int_attribute(block->slots, slot, 30311, "SEMANTIC_PMI", twin);
}

// Two saved views: a front view with a camera and a top capture without one,
// each naming some of the annotations.
void add_pmi_views(gco_block *block, const std::vector<int> &front_members,
                   const std::vector<int> &top_members) {
  const double origin[3] = {20, -100, 5}, x[3] = {1, 0, 0}, y[3] = {0, 0, 1};
  const int front = gco_fixture_add(block, 46, create_view_3d(3401, "Front", origin, x, y));
  add_text_attribute(block->slots, front, 30312, "VIEW_TYPE", "View");
  add_text_attribute(block->slots, front, 30305, "CAMERA", "Perspective");
  add_double_attribute_k_u(block->slots, front, 30307, "ANGLE", 30.0, ATTR_UNKNOWN);
  const double target[3] = {20, 15, 5};
  add_double_arr_attribute_k_u(block->slots, front, 444445, "CAMERA_TARGET", 3, target,
                               ATTR_UNKNOWN);
  for (int member : front_members) add_int_attribute(block->slots, front, 30301, "PMI", member);
  const double above[3] = {20, 15, 100}, down_y[3] = {0, 1, 0};
  const int top = gco_fixture_add(block, 46, create_view_3d(3401, "Top", above, x, down_y));
  add_text_attribute(block->slots, top, 30312, "VIEW_TYPE", "Capture Without Camera");
  for (int member : top_members) add_int_attribute(block->slots, top, 30301, "PMI", member);
}

} // namespace

namespace {

// A rendered annotation as the stroke engine leaves it: the fake block (a
// blank in the colour) at the frame origin, the graphics, and the given text
// blocks after it; with its identity, the faces it names and its twin.
int add_rendered(gco_block *block, int dim_type, std::array<double, 3> origin, int colour,
                 const std::vector<gco_dim2_graphics *> &graphics, const char *name, const char *id,
                 const char *type, const std::string &faces, int twin, std::array<double, 4> box) {
  gco_dim2_stxt *blank = plain(" ");
  blank->params.colour = colour;
  Gco_char_block2 *fake = gco_fixture_text_block(11, origin[0], origin[1], origin[2], {blank});
  gco_dimension2 *rendered = pmi_record(dim_type, GCO_DIM2_RENDERED, {fake});
  free_dimension2_appearance(&rendered->appearance);
  add_graphics(rendered, graphics);
  const int slot = add_pmi(block, rendered, name, id, type, faces, box);
  add_int_attribute(block->slots, slot, 30311, "SEMANTIC_PMI", twin);
  return slot;
}

std::vector<gco_dim2_graphics *> with(std::vector<gco_dim2_graphics *> list,
                                      const std::vector<gco_dim2_graphics *> &more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}

gco_dim2_graphics *filled(gco_block *block, int type, double x0, double y0, double x1, double y1,
                          double x2, double y2) {
  gco_dim2_graphics *g = graphic(type, 4, {});
  g->dim_graphics.dim_fsol = add_filled_triangle(block, x0, y0, x1, y1, x2, y2);
  return g;
}

} // namespace

// The holed block with four rendered annotations on its top face (z = 10),
// as a CAD reader or the stroke engine leaves them: a linear dimension (40
// between the side faces: dimension and extension lines, filled arrow heads,
// the digits stroked as lines and an arc), a flatness tolerance (frame,
// stroked symbol, leader with a filled dot), datum feature A (frame, letter,
// leader, filled triangle) and a flat-to-screen note (frame, leader, stroked
// letters, its UTF-8 text after the fake block). Each names faces of the
// block and is linked to a semantic twin not marked for output; the views
// "Front" and "Top" hold two each.
int gco_fixture_rendered_pmi_part(gco_block *block) {
  add_design(block, "rendered_pmi");
  const int first = block->count;
  add_block(block, true, false, 'n');
  std::vector<int> face;
  for (int id = first; id < block->count; ++id) {
    if (block->slots[id].header->type != GCO_FACE) continue;
    block->slots[id].status = 5001 + static_cast<int>(face.size());
    face.push_back(block->slots[id].status);
  }
  // The dimension, in front of the block: frame origin (0, -8, 10).
  const int twin_dim =
      add_twin(block, pmi_record(0, 0, {gco_fixture_text_block(1, 17, -8, 10, {utf8("40")})}));
  set_values(static_cast<gco_dimension2 *>(block->slots[twin_dim].body), 40, 0.1, -0.1, 5);
  const int dimension = add_rendered(
      block, 0, {0, -8, 10}, 0x0000FF,
      {line_graphic(0, 0, 0, 40, 0), line_graphic(1, 0, 8, 0, -2), line_graphic(1, 40, 8, 40, -2),
       filled(block, 3, 0, 0, 3, 1, 3, -1), filled(block, 3, 40, 0, 37, 1, 37, -1),
       line_graphic(12, 17, 1, 17, 5), line_graphic(12, 17, 5, 15, 2),
       line_graphic(12, 15, 2, 19, 2), arc_graphic(12, 21, 3, 1.5, 0, 6.283185307179586)},
      "Linear Dimension.1", "0B01", "Distance Dimension", faces_text({face[5], face[3]}), twin_dim,
      {15, 1, 23, 5});
  // The flatness tolerance on the top face: frame origin (5, 10, 10).
  const int twin_gdt = add_twin(
      block, pmi_record(10, 0, {gco_fixture_text_block(0, 5, 10, 10, {utf8("\xe2\x8f\xa5 1")})}));
  const int gdt = add_rendered(
      block, 10, {5, 10, 10}, 0xFF0000,
      with(box_lines(0, 0, 16, 5),
           {line_graphic(4, 6, 0, 6, 5), line_graphic(12, 1, 1.5, 4, 1.5),
            line_graphic(12, 4, 1.5, 5, 3.5), line_graphic(12, 5, 3.5, 2, 3.5),
            line_graphic(12, 2, 3.5, 1, 1.5), line_graphic(12, 10, 1, 10, 4),
            line_graphic(2, 0, 2.5, -4, -3), filled(block, 3, -4, -3, -3.4, -2.2, -4.6, -2.2)}),
      "Flatness.1", "0B02", "Flatness", faces_text({face[0]}), twin_gdt, {0, 0, 16, 5});
  // Datum feature A on the top face: frame origin (30, 20, 10).
  const int twin_datum =
      add_twin(block, pmi_record(11, 0, {gco_fixture_text_block(0, 30, 20, 10, {utf8("A")})}));
  const int datum = add_rendered(
      block, 11, {30, 20, 10}, 0x008000,
      with(box_lines(0, 0, 5, 5),
           {line_graphic(12, 1, 1, 2.5, 4), line_graphic(12, 2.5, 4, 4, 1),
            line_graphic(12, 1.7, 2.4, 3.3, 2.4), line_graphic(2, 2.5, 0, 2.5, -6),
            filled(block, 3, 2.5, -6, 1, -8, 4, -8)}),
      "Datum Feature.1", "0B03", "Datum Feature", faces_text({face[0]}), twin_datum, {0, 0, 5, 5});
  // The flat-to-screen note by the hole: frame origin (10, 25, 10).
  const int twin_note =
      add_twin(block, pmi_record(9, 0, {gco_fixture_text_block(0, 10, 25, 10, {utf8("HOLE")})}));
  const int note = add_rendered(
      block, 9, {10, 25, 10}, 0x000000,
      with(box_lines(0, 0, 12, 4), {line_graphic(2, 0, 2, -5, -3), line_graphic(12, 1, 1, 1, 3),
                                    line_graphic(12, 3, 1, 3, 3), line_graphic(12, 1, 2, 3, 2)}),
      "Text.1", "0B04", "Text", faces_text({face[6]}), twin_note, {0, 0, 12, 4});
  gco_dimension2 *body = static_cast<gco_dimension2 *>(block->slots[note].body);
  body->text = static_cast<Gco_char_block2 **>(realloc(body->text, 3 * sizeof(void *)));
  body->text[1] = gco_fixture_text_block(0, 0, 0, 0, {utf8("HOLE")});
  body->text[2] = nullptr;
  body->ntext = 2;
  add_int_attribute(block->slots, note, 30314, "FLAT_TO_SCREEN", 1);
  add_pmi_views(block, {dimension, gdt}, {datum, note});
  return 0;
}

int gco_fixture_pmi_part(gco_block *block) {
  const int design = add_design(block, "pmi_block");
  add_text_attribute(block->slots, design, 30328, "SSS1", "Monospace 821 BT");
  const int first = block->count;
  add_block(block, true, false, 'n');
  // Faces in the order made: top, bottom, front, right, back, left, hole;
  // each gets its source id (its status), by which annotations name it.
  std::vector<int> face;
  for (int id = first; id < block->count; ++id) {
    if (block->slots[id].header->type != GCO_FACE) continue;
    block->slots[id].status = 5001 + static_cast<int>(face.size());
    face.push_back(block->slots[id].status);
  }
  const int dimensions = block->count;
  add_pmi_dimensions(block, face);
  const int notes = block->count;
  add_pmi_notes(block, face);
  add_pmi_datums(block, face);
  const int tolerances = block->count;
  add_pmi_tolerances(block, face);
  add_pmi_finishes(block, face);
  add_pmi_rendered(block, face);
  add_pmi_views(block, {dimensions, dimensions + 2, tolerances},
                {dimensions + 1, notes, tolerances + 1});
  return 0;
}
