// A kernel (OpenCASCADE) model as an entity block: see occt_entities.h. How
// the kernel's model becomes the entity model:
// - Surface parameters: cylinders, cones, spheres and tori have (u, v) =
//   (along the axis or the tube, around the axis) in the entity model and the
//   other way round in the kernel; surfaces of revolution likewise. Planes,
//   B-spline surfaces and extrusions keep the kernel's parameters. Face
//   trimming curves are the kernel's parameter curves moved into the entity
//   parameters, as NURBS curves running in the loop's direction. An entity
//   spindle torus covers the tube outside its axis: a face on the tube beyond
//   the axis goes on the torus of the negated major radius.
// - Orientation: a face's dirn is +1 when its outward normal is the entity
//   surface's own normal (dP/du x dP/dv in the entity parameters), else -1;
//   for a cylinder, cone, sphere and torus that normal points towards the
//   axis, so an outward face there has dirn -1 and a hole's wall +1.
// - Seams: the seam edge is one edge entered twice in its face's loop, once
//   each way, with its two trimming curves.
// - Poles and apexes (the kernel's degenerate edges): an entry 0 with its
//   trimming curve when the face carries trimming curves, or the vertex's id
//   negated (option pole_vertices); left out of the loop when the face
//   carries no trimming curves.
// - Source: CATIA V5 (code 34) unless the options say otherwise (another
//   system gives the dirn of a face on a cylinder, cone, sphere or torus
//   against the normal away from the axis).
// - Edge curves: lines as two-point strings, circles and ellipses as conics,
//   everything else as NURBS curves cut to the edge's range, or (option
//   trimmed_bsplines) B-spline curves whole, with the trim flag and the
//   edge's range, as some readers do.
// - Surfaces of another kind (offsets, for instance) go as B-spline surfaces.
#include "occt_entities.h"

#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <GeomConvert.hxx>
#include <Geom2dConvert.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Ax3.hxx>
#include <gp_Circ.hxx>
#include <gp_Elips.hxx>

#include <cmath>
#include <cstdio>

#include "gco_fixtures.h"

namespace {

void put(double *to, const gp_XYZ &p) {
  to[0] = p.X();
  to[1] = p.Y();
  to[2] = p.Z();
}

// Knots of the entity convention: the clamped vector without its ends.
std::vector<double> inner_knots(const TColStd_Array1OfReal &flat) {
  std::vector<double> k;
  for (int i = flat.Lower() + 1; i < flat.Upper(); ++i) k.push_back(flat(i));
  return k;
}

gco_pcurve *nurbs_pcurve(const Handle(Geom_BSplineCurve) & curve, bool trim, double t0, double t1) {
  Handle(Geom_BSplineCurve) c = Handle(Geom_BSplineCurve)::DownCast(curve->Copy());
  if (c->IsPeriodic()) c->SetNotPeriodic();
  const int n = c->NbPoles(), p = c->Degree();
  std::vector<double> points(4 * n);
  for (int i = 0; i < n; ++i) {
    put(&points[4 * i], c->Pole(i + 1).XYZ());
    points[4 * i + 3] = c->IsRational() ? c->Weight(i + 1) : 1.0;
  }
  TColStd_Array1OfReal flat(1, n + p + 1);
  c->KnotSequence(flat);
  std::vector<double> knots = inner_knots(flat);
  const double origin[3] = {0, 0, 0}, extents[2] = {t0, t1};
  return create_pcurve(702, p, n, points.data(), knots.data(), origin, trim ? 1 : 0, extents, 0,
                       c->IsRational() ? 1 : 0, 0, 0, 0);
}

gp_Pnt2d apply(const uv_map &map, const gp_Pnt2d &p) {
  return map.swap ? gp_Pnt2d(map.s * p.Y() + map.du, p.X() + map.dv) : p;
}

gco_pcurve *nurbs_pcurve_2d(const Handle(Geom2d_BSplineCurve) & curve, const uv_map &map) {
  Handle(Geom2d_BSplineCurve) c = Handle(Geom2d_BSplineCurve)::DownCast(curve->Copy());
  if (c->IsPeriodic()) c->SetNotPeriodic();
  const int n = c->NbPoles(), p = c->Degree();
  std::vector<double> points(4 * n);
  for (int i = 0; i < n; ++i) {
    const gp_Pnt2d q = apply(map, c->Pole(i + 1));
    points[4 * i] = q.X();
    points[4 * i + 1] = q.Y();
    points[4 * i + 2] = 0;
    points[4 * i + 3] = c->IsRational() ? c->Weight(i + 1) : 1.0;
  }
  TColStd_Array1OfReal flat(1, n + p + 1);
  c->KnotSequence(flat);
  std::vector<double> knots = inner_knots(flat);
  const double origin[3] = {0, 0, 0}, extents[2] = {knots.front(), knots.back()};
  return create_pcurve(702, p, n, points.data(), knots.data(), origin, 0, extents, 0,
                       c->IsRational() ? 1 : 0, 0, 0, 0);
}

Handle(Geom_BSplineCurve) as_bspline(const Handle(Geom_Curve) & curve, double t0, double t1) {
  Handle(Geom_Curve) basis = curve;
  if (auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(basis)) basis = trimmed->BasisCurve();
  if (auto bs = Handle(Geom_BSplineCurve)::DownCast(basis)) {
    Handle(Geom_BSplineCurve) c = Handle(Geom_BSplineCurve)::DownCast(bs->Copy());
    if (t0 > c->FirstParameter() || t1 < c->LastParameter()) c->Segment(t0, t1);
    return c;
  }
  return GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(curve, t0, t1));
}

// The generator of a swept surface: its basis curve as a NURBS curve with the
// kernel's own parameters.
gco_pcurve *generator_curve(const Handle(Geom_Curve) & basis) {
  Handle(Geom_Curve) c = basis;
  if (auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(c)) c = trimmed->BasisCurve();
  auto bs = Handle(Geom_BSplineCurve)::DownCast(c);
  if (bs.IsNull()) return nullptr;
  return nurbs_pcurve(bs, false, bs->FirstParameter(), bs->LastParameter());
}

// A face on a spindle torus (major radius R below the tube's r) whose tube
// angles lie between the two crossings of the axis, e and 2 pi - e.
bool beyond_spindle_axis(const TopoDS_Face &face, double R, double r) {
  if (!(R > 0 && R < r)) return false;
  double u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  const double e = M_PI - std::acos(R / r), tol = 1e-6;
  const double turn = 2 * M_PI * std::floor((v0 + tol) / (2 * M_PI));
  return v0 - turn >= e - tol && v1 - turn <= 2 * M_PI - e + tol;
}

int own_dirn(const TopoDS_Face &face, const uv_map &map) {
  double u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  gp_Pnt p;
  gp_Vec du, dv;
  surface->D1(0.5 * (u0 + u1), 0.5 * (v0 + v1), p, du, dv);
  // The entity swap turns the kernel's du x dv into -s times itself.
  const double own = map.swap ? -map.s : 1.0;
  const double outward = face.Orientation() == TopAbs_REVERSED ? -1.0 : 1.0;
  return own * outward > 0 ? 1 : -1;
}

gco_pcurve *trimming_curve(const TopoDS_Edge &edge, const TopoDS_Face &face, const uv_map &map) {
  double t0, t1;
  Handle(Geom2d_Curve) c = BRep_Tool::CurveOnSurface(edge, face, t0, t1);
  if (c.IsNull()) return nullptr;
  Handle(Geom2d_BSplineCurve) bs =
      Geom2dConvert::CurveToBSplineCurve(new Geom2d_TrimmedCurve(c, t0, t1));
  if (edge.Orientation() == TopAbs_REVERSED) bs->Reverse();
  return nurbs_pcurve_2d(bs, map);
}

void add_solid_attributes(gco_block *block, int solid, const placed_part &part,
                          const TopoDS_Shape &body, bool closed) {
  gco_fixture_name(block, solid, part.name.c_str());
  add_colour_attribute(block->slots, solid, GCO_COLOUR_RGB, static_cast<int>(part.colour));
  if (!closed) return;
  GProp_GProps volume, area;
  BRepGProp::VolumeProperties(body, volume);
  BRepGProp::SurfaceProperties(body, area);
  const gp_Pnt g = volume.CentreOfMass();
  const double values[5] = {volume.Mass(), area.Mass(), g.X(), g.Y(), g.Z()};
  add_double_arr_attribute_k_u(block->slots, solid, 80001, "MASS_PROPERTIES", 5, values,
                               ATTR_UNKNOWN);
  const double density = 7850;
  add_double_arr_attribute_k_u(block->slots, solid, 80002, "DENSITY", 1, &density, ATTR_UNKNOWN);
}

} // namespace

// Adds the solid (or open shell) with its topology; the brep's id, or -1.
int shape_writer::add(const TopoDS_Shape &shape, char dependency, bool open) {
  solid_ = gco_fixture_add(block_, open ? 27 : 26, nullptr, dependency);
  TopExp::MapShapes(shape, TopAbs_FACE, faces_);
  TopExp::MapShapes(shape, TopAbs_EDGE, edges_);
  TopExp::MapShapes(shape, TopAbs_VERTEX, vertices_);
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces_);
  TopExp::MapShapesAndAncestors(shape, TopAbs_VERTEX, TopAbs_EDGE, vertex_edges_);
  vertex_ids_.resize(vertices_.Extent() + 1, -1);
  edge_ids_.resize(edges_.Extent() + 1, -1);
  face_ids_.resize(faces_.Extent() + 1, -1);
  // Edges and vertices that only bare faces use are left out with them.
  std::vector<bool> used_edges(edges_.Extent() + 1, false), used_vertices(vertices_.Extent() + 1);
  for (int i = 1; i <= edges_.Extent(); ++i) {
    const TopoDS_Edge edge = TopoDS::Edge(edges_(i));
    for (const TopoDS_Shape &f : edge_faces_.FindFromKey(edge))
      used_edges[i] = used_edges[i] || !bare(TopoDS::Face(f));
    if (edge_faces_.FindFromKey(edge).IsEmpty()) used_edges[i] = true;
    if (!used_edges[i]) continue;
    TopoDS_Vertex v0, v1;
    TopExp::Vertices(edge, v0, v1);
    for (const TopoDS_Vertex &v : {v0, v1})
      if (!v.IsNull()) used_vertices[vertices_.FindIndex(v)] = true;
  }
  for (int i = 1; i <= vertices_.Extent(); ++i)
    if (used_vertices[i]) vertex_ids_[i] = gco_fixture_add(block_, 23, nullptr, 'g');
  for (int i = 1; i <= edges_.Extent(); ++i)
    if (used_edges[i] && !BRep_Tool::Degenerated(TopoDS::Edge(edges_(i))))
      edge_ids_[i] = gco_fixture_add(block_, 24, nullptr, 'g');
  for (int i = 1; i <= faces_.Extent(); ++i)
    face_ids_[i] = gco_fixture_add(block_, 25, nullptr, 'g');
  for (int i = 1; i <= vertices_.Extent(); ++i)
    if (vertex_ids_[i] >= 0) make_vertex(i);
  for (int i = 1; i <= edges_.Extent(); ++i)
    if (edge_ids_[i] >= 0 && make_edge(i) != 0) return -1;
  for (int i = 1; i <= faces_.Extent(); ++i)
    if (make_face(i) != 0) return -1;
  std::vector<int> counts, ids;
  for (TopExp_Explorer shell(shape, TopAbs_SHELL); shell.More(); shell.Next()) {
    int n = 0;
    for (TopExp_Explorer f(shell.Current(), TopAbs_FACE); f.More(); f.Next(), ++n)
      ids.push_back(face_ids_[faces_.FindIndex(f.Current())]);
    counts.push_back(n);
  }
  // A lone face (a sheet) is a shell of its own.
  if (counts.empty())
    for (int i = 1; i <= faces_.Extent(); ++i) {
      if (counts.empty()) counts.push_back(0);
      ++counts[0];
      ids.push_back(face_ids_[i]);
    }
  block_->slots[solid_].body =
      create_bsolid(2400, open ? 1 : 0, static_cast<int>(counts.size()), counts.data(), ids.data());
  return solid_;
}

void shape_writer::make_vertex(int i) {
  const gp_Pnt p = BRep_Tool::Pnt(TopoDS::Vertex(vertices_(i)));
  double xyz[3];
  put(xyz, p.XYZ());
  std::vector<int> edges;
  for (const TopoDS_Shape &e : vertex_edges_.FindFromKey(vertices_(i))) {
    const int id = edge_ids_[edges_.FindIndex(e)];
    bool seen = false;
    for (int k : edges) seen = seen || k == id;
    if (id >= 0 && !seen) edges.push_back(id);
  }
  block_->slots[vertex_ids_[i]].body =
      create_vertex(2300, xyz, solid_, static_cast<int>(edges.size()), edges.data());
}

// The curve entity of an edge, from its start vertex to its end vertex.
int shape_writer::edge_curve(const TopoDS_Edge &edge) {
  double t0, t1;
  Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, t0, t1);
  if (curve.IsNull()) return -1;
  Handle(Geom_Curve) basis = curve;
  if (auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(basis)) basis = trimmed->BasisCurve();
  if (Handle(Geom_Line)::DownCast(basis)) {
    const gp_Pnt a = curve->Value(t0), b = curve->Value(t1);
    return gco_fixture_add(block_, 3,
                           create_string(302, a.X(), a.Y(), a.Z(), b.X(), b.Y(), b.Z(), 304), 'g');
  }
  auto conic_frame = [](const gp_Ax2 &ax, const gp_Pnt &centre, double orient[9],
                        double vertex[3]) {
    const gp_Dir x = ax.XDirection(), y = ax.YDirection(), z = ax.Direction();
    const gp_Dir axes[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) orient[3 * r + c] = axes[c].Coord(r + 1);
    for (int c = 0; c < 3; ++c) vertex[c] = gp_Vec(centre.XYZ()).Dot(gp_Vec(axes[c]));
  };
  double orient[9], vertex[3];
  if (auto circle = Handle(Geom_Circle)::DownCast(basis)) {
    const gp_Circ c = circle->Circ();
    conic_frame(c.Position(), c.Location(), orient, vertex);
    return gco_fixture_add(block_, 2, create_conic(200, vertex, c.Radius(), t0, t1, orient), 'g');
  }
  if (auto ellipse = Handle(Geom_Ellipse)::DownCast(basis)) {
    const gp_Elips e = ellipse->Elips();
    conic_frame(e.Position(), e.Location(), orient, vertex);
    return gco_fixture_add(
        block_, 2, create_conic(204, vertex, 0.0, e.MajorRadius(), e.MinorRadius(), t0, t1, orient),
        'g');
  }
  auto bs = Handle(Geom_BSplineCurve)::DownCast(basis);
  if (options_.trimmed_bsplines && !bs.IsNull())
    return gco_fixture_add(block_, 6, nurbs_pcurve(bs, true, t0, t1), 'g');
  Handle(Geom_BSplineCurve) piece = as_bspline(curve, t0, t1);
  return gco_fixture_add(block_, 6, nurbs_pcurve(piece, false, t0, t1), 'g');
}

int shape_writer::make_edge(int i) {
  const TopoDS_Edge edge = TopoDS::Edge(edges_(i).Oriented(TopAbs_FORWARD));
  const int curve = edge_curve(edge);
  if (curve < 0) return -1;
  // The faces that use the edge, a face that uses it twice (a seam) twice.
  std::vector<int> faces;
  for (const TopoDS_Shape &f : edge_faces_.FindFromKey(edges_(i))) {
    const int id = face_ids_[faces_.FindIndex(f)];
    bool seen = false;
    for (int k : faces) seen = seen || k == id;
    if (seen) continue;
    const int uses = BRep_Tool::IsClosed(edge, TopoDS::Face(f)) ? 2 : 1;
    for (int u = 0; u < uses && faces.size() < 2; ++u) faces.push_back(id);
  }
  TopoDS_Vertex v0, v1;
  TopExp::Vertices(edge, v0, v1);
  block_->slots[edge_ids_[i]].body =
      create_edge(2200, curve, static_cast<int>(faces.size()), faces.data(),
                  vertex_ids_[vertices_.FindIndex(v0)], vertex_ids_[vertices_.FindIndex(v1)]);
  return 0;
}

// The surface entity of a face with the map of its parameters; -1 for a
// kind this builder does not turn into one.
int shape_writer::face_surface(const TopoDS_Face &face, uv_map *map) {
  Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  if (auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface))
    surface = trimmed->BasisSurface();
  double frame[3][3];
  auto axes = [&](const gp_Ax3 &ax, double *centre) {
    put(centre, ax.Location().XYZ());
    put(frame[0], ax.XDirection().XYZ());
    // The entity's axis makes a right-handed frame with the x direction.
    const gp_Dir a = ax.Direct() ? ax.Direction() : ax.Direction().Reversed();
    put(frame[1], a.XYZ());
    map->swap = true;
    map->s = ax.Direct() ? 1 : -1;
  };
  double c[3];
  if (auto plane = Handle(Geom_Plane)::DownCast(surface)) {
    const gp_Ax3 ax = plane->Position();
    const gp_Dir n = ax.XDirection().Crossed(ax.YDirection());
    double org[3], u[3], v[3];
    put(org, ax.Location().XYZ());
    put(u, ax.XDirection().XYZ());
    put(v, ax.YDirection().XYZ());
    const double d = -(n.X() * org[0] + n.Y() * org[1] + n.Z() * org[2]);
    return gco_fixture_add(block_, 22, create_plane(2500, n.X(), n.Y(), n.Z(), d, org, u, v), 'g');
  }
  if (auto cyl = Handle(Geom_CylindricalSurface)::DownCast(surface)) {
    axes(cyl->Position(), c);
    return gco_fixture_add(block_, 31, create_cylinder(3000, cyl->Radius(), c, frame[0], frame[1]),
                           'g');
  }
  if (auto cone = Handle(Geom_ConicalSurface)::DownCast(surface)) {
    axes(cone->Position(), c);
    return gco_fixture_add(
        block_, 32,
        create_cone(3100, cone->RefRadius(), map->s * cone->SemiAngle(), c, frame[0], frame[1]),
        'g');
  }
  if (auto sphere = Handle(Geom_SphericalSurface)::DownCast(surface)) {
    axes(sphere->Position(), c);
    return gco_fixture_add(block_, 33, create_sphere(3200, sphere->Radius(), c, frame[0], frame[1]),
                           'g');
  }
  if (auto torus = Handle(Geom_ToroidalSurface)::DownCast(surface)) {
    axes(torus->Position(), c);
    double R = torus->MajorRadius();
    if (beyond_spindle_axis(face, R, torus->MinorRadius())) {
      // The entity torus of a spindle covers the tube outside its axis;
      // the tube beyond the axis is the torus of the negated major radius,
      // turned half a turn about both circles: (u, v) = (pi - s v, u - pi).
      R = -R;
      map->s = -map->s;
      map->du = M_PI;
      map->dv = -M_PI;
    }
    return gco_fixture_add(block_, 34,
                           create_torus(3300, R, torus->MinorRadius(), c, frame[0], frame[1]), 'g');
  }
  double u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  if (auto rev = Handle(Geom_SurfaceOfRevolution)::DownCast(surface)) {
    gco_pcurve *profile = generator_curve(rev->BasisCurve());
    if (!profile) return -1;
    const gp_Ax1 axis = rev->Axis();
    const gp_Pnt a = axis.Location(), b = a.Translated(gp_Vec(axis.Direction()));
    gco_string *line = create_string(302, a.X(), a.Y(), a.Z(), b.X(), b.Y(), b.Z(), 304);
    gco_generator *g = create_generator(1200, 6, reinterpret_cast<void **>(&profile));
    const int id = gco_fixture_add(block_, 9, create_srevolution(1300, u0, u1, line, g), 'g');
    free_generator(&g);
    free_string(&line);
    free_pcurve(&profile);
    map->swap = true;
    map->s = 1;
    return id;
  }
  if (auto ext = Handle(Geom_SurfaceOfLinearExtrusion)::DownCast(surface)) {
    gco_pcurve *profile = generator_curve(ext->BasisCurve());
    if (!profile) return -1;
    const gp_Vec d(ext->Direction());
    const gp_Vec d0 = d * v0, d1 = d * v1;
    gco_string *rise = create_string(302, d0.X(), d0.Y(), d0.Z(), d1.X(), d1.Y(), d1.Z(), 304);
    const int id =
        gco_fixture_add(block_, 8, create_tcylinder(1100, v0, v1, 3, rise, 6, profile), 'g');
    free_string(&rise);
    free_pcurve(&profile);
    return id;
  }
  if (auto bs = Handle(Geom_BSplineSurface)::DownCast(surface)) {
    Handle(Geom_BSplineSurface) s = Handle(Geom_BSplineSurface)::DownCast(bs->Copy());
    if (s->IsUPeriodic()) s->SetUNotPeriodic();
    if (s->IsVPeriodic()) s->SetVNotPeriodic();
    const int nu = s->NbUPoles(), nv = s->NbVPoles(), pu = s->UDegree(), pv = s->VDegree();
    const bool rational = s->IsURational() || s->IsVRational();
    std::vector<double> points(4 * nu * nv);
    for (int row = 0; row < nv; ++row)
      for (int col = 0; col < nu; ++col) {
        double *q = &points[4 * (row * nu + col)];
        put(q, s->Pole(col + 1, row + 1).XYZ());
        q[3] = rational ? s->Weight(col + 1, row + 1) : 1.0;
      }
    TColStd_Array1OfReal fu(1, nu + pu + 1), fv(1, nv + pv + 1);
    s->UKnotSequence(fu);
    s->VKnotSequence(fv);
    std::vector<double> ku = inner_knots(fu), kv = inner_knots(fv);
    const double origin[3] = {0, 0, 0};
    return gco_fixture_add(block_, 7,
                           create_psurface(802, pu, pv, nu, nv, points.data(), 0, ku.data(),
                                           kv.data(), origin, 0, 0, rational ? 1 : 0, 0, 0, 0, 0),
                           'g');
  }
  fprintf(stderr, "occt_models: a face on a surface of kind %s is not turned into an entity\n",
          surface->DynamicType()->Name());
  return -1;
}

// The entity normal against the face's outward normal at the middle of its
// parameter box: +1 when they agree.
int shape_writer::face_dirn(const TopoDS_Face &face, const uv_map &map, int surface) const {
  const int type = block_->slots[surface].header->type;
  const bool away = options_.source_code != 34 && type >= 31 && type <= 34;
  return away ? -own_dirn(face, map) : own_dirn(face, map);
}

int shape_writer::make_face(int i) {
  const TopoDS_Face face = TopoDS::Face(faces_(i));
  uv_map map;
  const int surface = face_surface(face, &map);
  if (surface < 0) return -1;
  struct entry {
    int id, direction;
    gco_pcurve *curve;
  };
  std::vector<std::vector<entry>> loops;
  const TopoDS_Wire outer = BRepTools::OuterWire(face);
  std::vector<TopoDS_Wire> wires = {outer};
  for (TopExp_Explorer w(face, TopAbs_WIRE); w.More(); w.Next())
    if (!w.Current().IsSame(outer)) wires.push_back(TopoDS::Wire(w.Current()));
  if (bare(face)) wires.clear();
  for (const TopoDS_Wire &wire : wires) {
    std::vector<entry> loop;
    for (BRepTools_WireExplorer e(wire, face); e.More(); e.Next()) {
      const TopoDS_Edge edge = e.Current();
      const bool degenerate = BRep_Tool::Degenerated(edge);
      if (degenerate && !options_.pcurves) continue;
      int id = degenerate ? 0 : edge_ids_[edges_.FindIndex(edge)];
      if (degenerate && options_.pole_vertices)
        id = -vertex_ids_[vertices_.FindIndex(TopExp::FirstVertex(edge))];
      entry x{id, edge.Orientation() == TopAbs_REVERSED ? -1 : 1, nullptr};
      if (options_.pcurves) x.curve = trimming_curve(edge, face, map);
      loop.push_back(x);
    }
    loops.push_back(loop);
  }
  int total = 0;
  for (const auto &loop : loops) total += static_cast<int>(loop.size());
  gco_face *f = create_face(2100, solid_, surface, static_cast<int>(loops.size()), total,
                            face_dirn(face, map, surface));
  int k = 0;
  for (size_t d = 0; d < loops.size(); ++d) {
    f->nedges[d] = static_cast<int>(loops[d].size());
    for (const entry &x : loops[d]) {
      f->edgeptr[k] = x.id;
      f->direction[k] = x.direction;
      f->edgecurve[k] = x.curve;
      ++k;
    }
  }
  block_->slots[face_ids_[i]].body = f;
  return 0;
}

void shape_writer::map_faces(const TopoDS_Shape &shape) {
  TopExp::MapShapes(shape, TopAbs_FACE, faces_);
  face_ids_.assign(faces_.Extent() + 1, -1);
  for (int i = 1; i <= faces_.Extent(); ++i) face_ids_[i] = 900000 + i;
}

// A face bounded by nothing but seams and poles, written without loops
// when the options ask for it.
bool shape_writer::bare(const TopoDS_Face &face) const {
  if (!options_.bare_closed_faces) return false;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge edge = TopoDS::Edge(e.Current());
    if (!BRep_Tool::Degenerated(edge) && !BRep_Tool::IsClosed(edge, face)) return false;
  }
  return true;
}

// The bodies of a part: its solids, then its shells outside them, then its
// faces outside both (open bodies each).
std::vector<std::pair<TopoDS_Shape, bool>> part_bodies(const TopoDS_Shape &shape) {
  std::vector<std::pair<TopoDS_Shape, bool>> bodies;
  TopTools_IndexedMapOfShape taken;
  for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
    bodies.emplace_back(s.Current(), true);
    TopExp::MapShapes(s.Current(), TopAbs_FACE, taken);
  }
  for (TopExp_Explorer s(shape, TopAbs_SHELL, TopAbs_SOLID); s.More(); s.Next()) {
    bodies.emplace_back(s.Current(), false);
    TopExp::MapShapes(s.Current(), TopAbs_FACE, taken);
  }
  for (TopExp_Explorer f(shape, TopAbs_FACE, TopAbs_SHELL); f.More(); f.Next())
    if (!taken.Contains(f.Current())) bodies.emplace_back(f.Current(), false);
  return bodies;
}

int model_block(const model &m, gco_block *block, std::vector<shape_writer> *writers) {
  gco_fixture_design(block, m.name.c_str(), m.options.source_code, m.options.source_name.c_str());
  writers->clear();
  std::vector<int> details;
  const bool assembly = !m.instances.empty();
  for (const placed_part &part : m.parts) {
    const int detail = assembly ? gco_fixture_add(block, 35, nullptr, 'g') : -1;
    std::vector<int> members;
    if (part.entities) {
      writers->emplace_back(block, m.options);
      writers->back().map_faces(part.shape);
      const int id = part.entities(block, assembly ? 'g' : 'n');
      if (id < 0) return -1;
      add_solid_attributes(block, id, part, part.shape, !part.open);
      members.push_back(id);
    }
    for (const auto &[body, closed] :
         part.entities ? decltype(part_bodies(part.shape)){} : part_bodies(part.shape)) {
      // The writers are kept by value: each holds its maps, so the vector
      // grows without copying them when it has the room.
      writers->emplace_back(block, m.options);
      const int solid = writers->back().add(body, assembly ? 'g' : 'n', !closed);
      if (solid < 0) return -1;
      add_solid_attributes(block, solid, part, body, closed);
      members.push_back(solid);
    }
    if (assembly) {
      block->slots[detail].body =
          create_detail(2700, static_cast<int>(members.size()), members.data());
      gco_fixture_name(block, detail, part.name.c_str());
      const std::string file =
          part.file.empty() ? "C:\\parts\\" + part.name + ".CATPart" : part.file;
      add_text_attribute(block->slots, detail, 30000, "MPARTNAME", file.c_str());
      details.push_back(detail);
    }
  }
  for (const instance &i : m.instances) {
    const int id = gco_fixture_add(block, 36, create_ditto(2710, details[i.part], 1.0, i.matrix));
    gco_fixture_name(block, id, i.name.c_str());
  }
  return 0;
}
