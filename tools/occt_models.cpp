// Fixture models built by a geometry kernel (OpenCASCADE), for the end-to-end
// table of real models (tests/translator/program/real_models_test.py):
// each model is made with the kernel's modelling algorithms, turned into an
// entity block the way a CAD reader writes one and written with the entity
// model's own writer, one model per file, beside a reference file of what the
// kernel says of it (faces, areas, volume) and the kernel's own shape (.brep)
// for the distance checks.
//
//   occt_models write DIR [NAME...]   the models (all, or the named ones)
//   occt_models list                  the model names, one a line
//   occt_models measure BREP POINTS   for lines "face x y z [nx ny nz]" (model
//                                     units, face = 1-based face index), per
//                                     face the largest distance to the exact
//                                     surface and the smallest cosine between
//                                     the given normals and the face's own
//
// How the kernel's model becomes the entity model (the README says the same):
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
//   negated (the "cone_apex_vertex" model); left out of the loop when the
//   face carries no trimming curves (the "_3d" models).
// - Source: CATIA V5 (code 34) unless a model says otherwise ("_other":
//   another system, whose dirn on cylinders, cones, spheres and tori is given
//   against the normal away from the axis).
// - Edge curves: lines as two-point strings, circles and ellipses as conics,
//   everything else as NURBS curves cut to the edge's range; the
//   "trimmed_bspline" model keeps whole B-spline curves with the trim flag and
//   the edge's range instead, as some readers do.
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_MakePipe.hxx>
#include <BRepOffsetAPI_MakeThickSolid.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepLib.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GProp_GProps.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_ElementarySurface.hxx>
#include <Precision.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <GeomConvert.hxx>
#include <GeomLProp_SLProps.hxx>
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
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax2.hxx>
#include <gp_Circ.hxx>
#include <gp_Elips.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gco.h"
#include "gco_fixtures.h"

namespace {

// ---- the kernel's shape as an entity block -------------------------------------------

// How a surface's kernel parameters become the entity's: swapped (u, v) =
// (s * v + du, u + dv) or kept as they are.
struct uv_map {
  bool swap = false;
  double s = 1, du = 0, dv = 0;
  gp_Pnt2d apply(const gp_Pnt2d &p) const {
    return swap ? gp_Pnt2d(s * p.Y() + du, p.X() + dv) : p;
  }
};

struct conversion_options {
  bool pcurves = true;           // faces carry trimming curves
  bool trimmed_bsplines = false; // B-spline edges keep their whole curve and a trim
  bool pole_vertices = false;    // poles and apexes as vertex entries (minus the vertex id)
  // The source system: CATIA V5 (34) by default. A reader of another system
  // gives the dirn of a face on a cylinder, cone, sphere or torus against
  // the normal pointing away from the axis.
  int source_code = 34;
  const char *source_name = "CatiaV5";
};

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

gco_pcurve *nurbs_pcurve_2d(const Handle(Geom2d_BSplineCurve) & curve, const uv_map &map) {
  Handle(Geom2d_BSplineCurve) c = Handle(Geom2d_BSplineCurve)::DownCast(curve->Copy());
  if (c->IsPeriodic()) c->SetNotPeriodic();
  const int n = c->NbPoles(), p = c->Degree();
  std::vector<double> points(4 * n);
  for (int i = 0; i < n; ++i) {
    const gp_Pnt2d q = map.apply(c->Pole(i + 1));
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

class shape_writer {
 public:
  shape_writer(gco_block *block, const conversion_options &options)
      : block_(block), options_(options) {}

  // Adds the solid (or open shell) with its topology; the brep's id, or -1.
  int add(const TopoDS_Shape &shape, char dependency, bool open) {
    solid_ = gco_fixture_add(block_, open ? 27 : 26, nullptr, dependency);
    TopExp::MapShapes(shape, TopAbs_FACE, faces_);
    TopExp::MapShapes(shape, TopAbs_EDGE, edges_);
    TopExp::MapShapes(shape, TopAbs_VERTEX, vertices_);
    TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, edge_faces_);
    TopExp::MapShapesAndAncestors(shape, TopAbs_VERTEX, TopAbs_EDGE, vertex_edges_);
    vertex_ids_.resize(vertices_.Extent() + 1, -1);
    edge_ids_.resize(edges_.Extent() + 1, -1);
    face_ids_.resize(faces_.Extent() + 1, -1);
    for (int i = 1; i <= vertices_.Extent(); ++i)
      vertex_ids_[i] = gco_fixture_add(block_, 23, nullptr, 'g');
    for (int i = 1; i <= edges_.Extent(); ++i)
      if (!BRep_Tool::Degenerated(TopoDS::Edge(edges_(i))))
        edge_ids_[i] = gco_fixture_add(block_, 24, nullptr, 'g');
    for (int i = 1; i <= faces_.Extent(); ++i)
      face_ids_[i] = gco_fixture_add(block_, 25, nullptr, 'g');
    for (int i = 1; i <= vertices_.Extent(); ++i) make_vertex(i);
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
    block_->slots[solid_].body = create_bsolid(2400, open ? 1 : 0, static_cast<int>(counts.size()),
                                               counts.data(), ids.data());
    return solid_;
  }

  int face_id(int index) const { return face_ids_[index]; }
  const TopTools_IndexedMapOfShape &faces() const { return faces_; }

 private:
  void make_vertex(int i) {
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
  int edge_curve(const TopoDS_Edge &edge) {
    double t0, t1;
    Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, t0, t1);
    if (curve.IsNull()) return -1;
    Handle(Geom_Curve) basis = curve;
    if (auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(basis)) basis = trimmed->BasisCurve();
    if (Handle(Geom_Line)::DownCast(basis)) {
      const gp_Pnt a = curve->Value(t0), b = curve->Value(t1);
      return gco_fixture_add(
          block_, 3, create_string(302, a.X(), a.Y(), a.Z(), b.X(), b.Y(), b.Z(), 304), 'g');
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
          block_, 2,
          create_conic(204, vertex, 0.0, e.MajorRadius(), e.MinorRadius(), t0, t1, orient), 'g');
    }
    auto bs = Handle(Geom_BSplineCurve)::DownCast(basis);
    if (options_.trimmed_bsplines && !bs.IsNull())
      return gco_fixture_add(block_, 6, nurbs_pcurve(bs, true, t0, t1), 'g');
    Handle(Geom_BSplineCurve) piece = as_bspline(curve, t0, t1);
    return gco_fixture_add(block_, 6, nurbs_pcurve(piece, false, t0, t1), 'g');
  }

  int make_edge(int i) {
    const TopoDS_Edge edge = TopoDS::Edge(edges_(i).Oriented(TopAbs_FORWARD));
    const int curve = edge_curve(edge);
    if (curve < 0) return -1;
    std::vector<int> faces;
    for (const TopoDS_Shape &f : edge_faces_.FindFromKey(edges_(i))) {
      const int id = face_ids_[faces_.FindIndex(f)];
      bool seen = false;
      for (int k : faces) seen = seen || k == id;
      if (!seen && faces.size() < 2) faces.push_back(id);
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
  int face_surface(const TopoDS_Face &face, uv_map *map) {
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
      return gco_fixture_add(block_, 22, create_plane(2500, n.X(), n.Y(), n.Z(), d, org, u, v),
                             'g');
    }
    if (auto cyl = Handle(Geom_CylindricalSurface)::DownCast(surface)) {
      axes(cyl->Position(), c);
      return gco_fixture_add(block_, 31,
                             create_cylinder(3000, cyl->Radius(), c, frame[0], frame[1]), 'g');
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
      return gco_fixture_add(block_, 33,
                             create_sphere(3200, sphere->Radius(), c, frame[0], frame[1]), 'g');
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
      return gco_fixture_add(
          block_, 34, create_torus(3300, R, torus->MinorRadius(), c, frame[0], frame[1]), 'g');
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

  // A face on a spindle torus (major radius R below the tube's r) whose tube
  // angles lie between the two crossings of the axis, e and 2 pi - e.
  static bool beyond_spindle_axis(const TopoDS_Face &face, double R, double r) {
    if (!(R > 0 && R < r)) return false;
    double u0, u1, v0, v1;
    BRepTools::UVBounds(face, u0, u1, v0, v1);
    const double e = M_PI - std::acos(R / r), tol = 1e-6;
    const double turn = 2 * M_PI * std::floor((v0 + tol) / (2 * M_PI));
    return v0 - turn >= e - tol && v1 - turn <= 2 * M_PI - e + tol;
  }

  // The entity normal against the face's outward normal at the middle of its
  // parameter box: +1 when they agree.
  int face_dirn(const TopoDS_Face &face, const uv_map &map, int surface) const {
    const int type = block_->slots[surface].header->type;
    const bool away = options_.source_code != 34 && type >= 31 && type <= 34;
    return away ? -own_dirn(face, map) : own_dirn(face, map);
  }

  static int own_dirn(const TopoDS_Face &face, const uv_map &map) {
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

  int make_face(int i) {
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

  gco_block *block_;
  conversion_options options_;
  int solid_ = -1;
  TopTools_IndexedMapOfShape faces_, edges_, vertices_;
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces_, vertex_edges_;
  std::vector<int> vertex_ids_, edge_ids_, face_ids_;
};

// ---- reference values -------------------------------------------------------------------

const char *surface_kind(const TopoDS_Face &face) {
  Handle(Geom_Surface) s = BRep_Tool::Surface(face);
  if (auto t = Handle(Geom_RectangularTrimmedSurface)::DownCast(s)) s = t->BasisSurface();
  if (Handle(Geom_Plane)::DownCast(s)) return "plane";
  if (Handle(Geom_CylindricalSurface)::DownCast(s)) return "cylinder";
  if (Handle(Geom_ConicalSurface)::DownCast(s)) return "cone";
  if (Handle(Geom_SphericalSurface)::DownCast(s)) return "sphere";
  if (Handle(Geom_ToroidalSurface)::DownCast(s)) return "torus";
  if (Handle(Geom_SurfaceOfRevolution)::DownCast(s)) return "revolution";
  if (Handle(Geom_SurfaceOfLinearExtrusion)::DownCast(s)) return "extrusion";
  if (Handle(Geom_BSplineSurface)::DownCast(s)) return "bspline";
  return "other";
}

// The smallest radius of curvature over a grid of the face's parameter box
// (0 for a plane: no limit).
double smallest_radius(const TopoDS_Face &face) {
  Handle(Geom_Surface) s = BRep_Tool::Surface(face);
  double u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  double largest = 0;
  for (int i = 0; i <= 8; ++i)
    for (int j = 0; j <= 8; ++j) {
      GeomLProp_SLProps props(s, u0 + (u1 - u0) * i / 8, v0 + (v1 - v0) * j / 8, 2, 1e-9);
      if (!props.IsCurvatureDefined()) continue;
      largest =
          std::max({largest, std::fabs(props.MaxCurvature()), std::fabs(props.MinCurvature())});
    }
  return largest > 1e-9 ? 1.0 / largest : 0.0;
}

double boundary_length(const TopoDS_Face &face) {
  double length = 0;
  for (TopExp_Explorer e(face, TopAbs_EDGE); e.More(); e.Next()) {
    const TopoDS_Edge edge = TopoDS::Edge(e.Current());
    if (BRep_Tool::Degenerated(edge)) continue;
    double t0, t1;
    Handle(Geom_Curve) c = BRep_Tool::Curve(edge, t0, t1);
    if (!c.IsNull()) length += GCPnts_AbscissaPoint::Length(GeomAdaptor_Curve(c), t0, t1);
  }
  return length;
}

struct placed_part {
  std::string name;   // the part's file name without its extension
  TopoDS_Shape shape; // closed solid, or an open shell when open is set
  bool open = false;
  unsigned colour = 0x8090A0;
};

struct instance {
  int part;
  double matrix[12]; // nine matrix values row by row, then the translation
  const char *name;
};

struct model {
  std::string name;
  std::vector<placed_part> parts;  // one for a part model
  std::vector<instance> instances; // an assembly when not empty
  conversion_options options;
  std::string note;
};

void write_reference(std::ostream &out, const model &m, const std::vector<shape_writer> &writers) {
  out << "model " << m.name << " kind " << (m.instances.empty() ? "part" : "assembly") << "\n";
  if (!m.note.empty()) out << "note " << m.note << "\n";
  for (const instance &i : m.instances) {
    out << "instance " << i.name << " part " << i.part << " matrix";
    char value[32];
    for (double v : i.matrix) {
      snprintf(value, sizeof value, " %.12g", v);
      out << value;
    }
    out << "\n";
  }
  for (size_t p = 0; p < m.parts.size(); ++p) {
    const placed_part &part = m.parts[p];
    GProp_GProps volume, area;
    BRepGProp::SurfaceProperties(part.shape, area);
    if (!part.open) BRepGProp::VolumeProperties(part.shape, volume);
    const double v = part.open ? 0.0 : volume.Mass();
    char line[512];
    snprintf(line, sizeof line,
             "part %s closed %d volume %.12g area %.12g faces %d brep %s.%s.brep\n",
             part.name.c_str(), part.open ? 0 : 1, v, area.Mass(), writers[p].faces().Extent(),
             m.name.c_str(), part.name.c_str());
    out << line;
    for (int i = 1; i <= writers[p].faces().Extent(); ++i) {
      const TopoDS_Face face = TopoDS::Face(writers[p].faces()(i));
      GProp_GProps fa;
      BRepGProp::SurfaceProperties(face, fa);
      snprintf(line, sizeof line,
               "face %d index %d kind %s area %.12g boundary %.12g radius %.12g\n",
               writers[p].face_id(i), i, surface_kind(face), fa.Mass(), boundary_length(face),
               smallest_radius(face));
      out << line;
    }
  }
}

// The design entity, the CAD reader's attributes on a solid and its mass
// properties as the reader stores them (model units).
void add_solid_attributes(gco_block *block, int solid, const placed_part &part) {
  gco_fixture_name(block, solid, part.name.c_str());
  add_colour_attribute(block->slots, solid, GCO_COLOUR_RGB, static_cast<int>(part.colour));
  if (part.open) return;
  GProp_GProps volume, area;
  BRepGProp::VolumeProperties(part.shape, volume);
  BRepGProp::SurfaceProperties(part.shape, area);
  const gp_Pnt g = volume.CentreOfMass();
  const double values[5] = {volume.Mass(), area.Mass(), g.X(), g.Y(), g.Z()};
  add_double_arr_attribute_k_u(block->slots, solid, 80001, "MASS_PROPERTIES", 5, values,
                               ATTR_UNKNOWN);
  const double density = 7850;
  add_double_arr_attribute_k_u(block->slots, solid, 80002, "DENSITY", 1, &density, ATTR_UNKNOWN);
}

std::string entity_file_name(const model &m) {
  return m.name + (m.instances.empty() ? ".catpart.vwr" : ".catproduct.vwr");
}

int write_model(const model &m, const std::string &dir) {
  gco_block block{nullptr, 0, 0, 10};
  const double unit = model_unit_factor;
  model_unit_factor = 1.0;
  gco_fixture_design(&block, m.name.c_str(), m.options.source_code, m.options.source_name);
  std::vector<shape_writer> writers;
  writers.reserve(m.parts.size());
  std::vector<int> details;
  int rc = 0;
  const bool assembly = !m.instances.empty();
  for (const placed_part &part : m.parts) {
    const int detail = assembly ? gco_fixture_add(&block, 35, nullptr, 'g') : -1;
    writers.emplace_back(&block, m.options);
    const int solid = writers.back().add(part.shape, assembly ? 'g' : 'n', part.open);
    if (solid < 0) {
      rc = -1;
      break;
    }
    add_solid_attributes(&block, solid, part);
    if (assembly) {
      block.slots[detail].body = create_detail(2700, 1, &solid);
      gco_fixture_name(&block, detail, part.name.c_str());
      const std::string file = "C:\\parts\\" + part.name + ".CATPart";
      add_text_attribute(block.slots, detail, 30000, "MPARTNAME", file.c_str());
      details.push_back(detail);
    }
  }
  for (const instance &i : m.instances) {
    if (rc != 0) break;
    const int id = gco_fixture_add(&block, 36, create_ditto(2710, details[i.part], 1.0, i.matrix));
    gco_fixture_name(&block, id, i.name);
  }
  if (rc == 0) {
    const std::string path = dir + "/" + entity_file_name(m);
    rc = write_gco_file(path.c_str(), 1, block.slots, block.count);
    std::ofstream ref(dir + "/" + m.name + ".ref");
    write_reference(ref, m, writers);
    for (const placed_part &part : m.parts)
      if (!BRepTools::Write(part.shape, (dir + "/" + m.name + "." + part.name + ".brep").c_str()))
        rc = -1;
    if (!ref) rc = -1;
  }
  if (rc != 0) fprintf(stderr, "occt_models: model %s not written\n", m.name.c_str());
  model_unit_factor = unit;
  free_gco_block(&block);
  return rc;
}

// ---- the models -------------------------------------------------------------------------

TopoDS_Shape box(double x, double y, double z, double dx, double dy, double dz) {
  return BRepPrimAPI_MakeBox(gp_Pnt(x, y, z), dx, dy, dz).Shape();
}

TopoDS_Shape cylinder(const gp_Pnt &at, const gp_Dir &axis, double r, double h) {
  return BRepPrimAPI_MakeCylinder(gp_Ax2(at, axis), r, h).Shape();
}

TopoDS_Shape cut(const TopoDS_Shape &a, const TopoDS_Shape &b) {
  return BRepAlgoAPI_Cut(a, b).Shape();
}

TopoDS_Shape fuse(const TopoDS_Shape &a, const TopoDS_Shape &b) {
  BRepAlgoAPI_Fuse f(a, b);
  f.SimplifyResult();
  return f.Shape();
}

// The first solid of a shape.
TopoDS_Shape solid_of(const TopoDS_Shape &shape) {
  TopExp_Explorer e(shape, TopAbs_SOLID);
  return e.More() ? e.Current() : shape;
}

// Fillets (or chamfers) of radius r on the edges the test picks.
TopoDS_Shape round_edges(const TopoDS_Shape &shape, double r,
                         const std::function<bool(const TopoDS_Edge &)> &pick, bool chamfer) {
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  if (chamfer) {
    BRepFilletAPI_MakeChamfer c(shape);
    for (int i = 1; i <= edges.Extent(); ++i)
      if (pick(TopoDS::Edge(edges(i)))) c.Add(r, TopoDS::Edge(edges(i)));
    return c.Shape();
  }
  BRepFilletAPI_MakeFillet f(shape);
  for (int i = 1; i <= edges.Extent(); ++i)
    if (pick(TopoDS::Edge(edges(i)))) f.Add(r, TopoDS::Edge(edges(i)));
  return f.Shape();
}

// An edge along a straight line parallel to the axis through the point.
bool edge_along(const TopoDS_Edge &edge, const gp_Dir &axis, const gp_Pnt &through) {
  double t0, t1;
  Handle(Geom_Curve) c = BRep_Tool::Curve(edge, t0, t1);
  if (c.IsNull()) return false;
  const gp_Pnt a = c->Value(t0), b = c->Value(t1);
  const gp_Vec d(a, b);
  if (d.Magnitude() < 1e-9 || !gp_Dir(d).IsParallel(axis, 1e-6)) return false;
  const gp_Vec w(through, a);
  return w.Crossed(gp_Vec(axis)).Magnitude() < 1e-6;
}

Handle(Geom_BSplineCurve) spline(const std::vector<gp_Pnt> &points) {
  TColgp_Array1OfPnt array(1, static_cast<int>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) array(static_cast<int>(i) + 1) = points[i];
  return GeomAPI_PointsToBSpline(array, 3, 3).Curve();
}

TopoDS_Wire wire(const std::vector<TopoDS_Edge> &edges) {
  BRepBuilderAPI_MakeWire w;
  for (const TopoDS_Edge &e : edges) w.Add(e);
  return w.Wire();
}

TopoDS_Edge segment(const gp_Pnt &a, const gp_Pnt &b) { return BRepBuilderAPI_MakeEdge(a, b); }

// A closed profile in the xz plane: a B-spline side from the first to the
// last point and straight lines back through the corners.
TopoDS_Face spline_profile(const std::vector<gp_Pnt> &side, const std::vector<gp_Pnt> &corners,
                           double t0 = -1, double t1 = -1) {
  Handle(Geom_BSplineCurve) c = spline(side);
  TopoDS_Edge curved =
      t0 < 0 ? BRepBuilderAPI_MakeEdge(c).Edge() : BRepBuilderAPI_MakeEdge(c, t0, t1).Edge();
  TopoDS_Vertex v0, v1;
  TopExp::Vertices(curved, v0, v1);
  std::vector<gp_Pnt> path = {BRep_Tool::Pnt(v1)};
  path.insert(path.end(), corners.begin(), corners.end());
  path.push_back(BRep_Tool::Pnt(v0));
  std::vector<TopoDS_Edge> edges = {curved};
  for (size_t i = 0; i + 1 < path.size(); ++i) edges.push_back(segment(path[i], path[i + 1]));
  return BRepBuilderAPI_MakeFace(wire(edges), true);
}

TopoDS_Shape filleted_bracket() {
  TopoDS_Shape l = fuse(box(0, 0, 0, 60, 40, 8), box(0, 0, 0, 8, 40, 50));
  l = round_edges(
      l, 6, [](const TopoDS_Edge &e) { return edge_along(e, gp::DY(), gp_Pnt(8, 0, 8)); }, false);
  l = cut(l, cylinder(gp_Pnt(35, 20, -1), gp::DZ(), 6, 10));
  return solid_of(cut(l, cylinder(gp_Pnt(-1, 20, 30), gp::DX(), 5, 10)));
}

TopoDS_Shape block_with_holes() {
  TopoDS_Shape b = box(0, 0, 0, 50, 30, 20);
  b = cut(b, cylinder(gp_Pnt(15, 15, -1), gp::DZ(), 5, 22));
  return solid_of(cut(b, cylinder(gp_Pnt(35, 15, 8), gp::DZ(), 6, 13)));
}

TopoDS_Shape grooved_shaft() {
  TopoDS_Shape s = cylinder(gp_Pnt(0, 0, 0), gp::DZ(), 10, 80);
  TopoDS_Shape ring =
      cut(cylinder(gp_Pnt(0, 0, 30), gp::DZ(), 11, 6), cylinder(gp_Pnt(0, 0, 29), gp::DZ(), 7, 8));
  return solid_of(cut(s, ring));
}

TopoDS_Shape revolved_profile() {
  TopoDS_Face profile =
      spline_profile({gp_Pnt(10, 0, 0), gp_Pnt(14, 0, 8), gp_Pnt(9, 0, 18), gp_Pnt(12, 0, 30)},
                     {gp_Pnt(5, 0, 30), gp_Pnt(5, 0, 0)});
  return BRepPrimAPI_MakeRevol(profile, gp_Ax1(gp::Origin(), gp::DZ()), 2 * M_PI).Shape();
}

TopoDS_Shape extruded_profile(double t0 = -1, double t1 = -1) {
  TopoDS_Face profile =
      spline_profile({gp_Pnt(0, 0, 0), gp_Pnt(10, 0, 12), gp_Pnt(25, 0, 6), gp_Pnt(40, 0, 15)},
                     {gp_Pnt(40, 0, -5), gp_Pnt(0, 0, -5)}, t0, t1);
  return BRepPrimAPI_MakePrism(profile, gp_Vec(0, 25, 0)).Shape();
}

TopoDS_Shape lofted() {
  BRepOffsetAPI_ThruSections loft(true, false);
  const double radii[3][2] = {{20, 12}, {12, 8}, {16, 10}};
  for (int i = 0; i < 3; ++i) {
    gp_Elips e(gp_Ax2(gp_Pnt(0, 0, 15.0 * i), gp::DZ()), radii[i][0], radii[i][1]);
    loft.AddWire(wire({BRepBuilderAPI_MakeEdge(e).Edge()}));
  }
  loft.Build();
  return loft.Shape();
}

TopoDS_Shape shelled_box() {
  TopoDS_Shape b = box(0, 0, 0, 40, 30, 20);
  TopTools_ListOfShape open;
  for (TopExp_Explorer f(b, TopAbs_FACE); f.More(); f.Next()) {
    GProp_GProps g;
    BRepGProp::SurfaceProperties(f.Current(), g);
    if (std::fabs(g.CentreOfMass().Z() - 20) < 1e-9) open.Append(f.Current());
  }
  BRepOffsetAPI_MakeThickSolid shell;
  shell.MakeThickSolidByJoin(b, open, -2, 1e-4);
  return shell.Shape();
}

// A half cylinder whose curved face runs across the cylinder's seam.
TopoDS_Shape seam_crossing() {
  gp_Ax2 turned(gp::Origin(), gp::DZ(), gp::DX());
  TopoDS_Shape c = BRepPrimAPI_MakeCylinder(turned, 15, 30).Shape();
  return solid_of(cut(c, box(-20, -20, -1, 20, 40, 32)));
}

TopoDS_Shape pipe() {
  Handle(Geom_BSplineCurve) path =
      spline({gp_Pnt(0, 0, 0), gp_Pnt(0, 10, 20), gp_Pnt(10, 20, 40), gp_Pnt(10, 20, 60)});
  TopoDS_Wire spine = wire({BRepBuilderAPI_MakeEdge(path).Edge()});
  gp_Vec tangent;
  gp_Pnt start;
  path->D1(path->FirstParameter(), start, tangent);
  gp_Circ circle(gp_Ax2(start, gp_Dir(tangent)), 4);
  TopoDS_Face section =
      BRepBuilderAPI_MakeFace(wire({BRepBuilderAPI_MakeEdge(circle).Edge()}), true);
  return BRepOffsetAPI_MakePipe(spine, section).Shape();
}

TopoDS_Shape filleted_box() {
  return round_edges(
      box(0, 0, 0, 40, 30, 20), 4, [](const TopoDS_Edge &) { return true; }, false);
}

TopoDS_Shape chamfered_block() {
  return round_edges(
      box(0, 0, 0, 40, 30, 20), 3,
      [](const TopoDS_Edge &e) {
        double t0, t1;
        Handle(Geom_Curve) c = BRep_Tool::Curve(e, t0, t1);
        return !c.IsNull() && std::fabs(c->Value(t0).Z() - 20) < 1e-9 &&
               std::fabs(c->Value(t1).Z() - 20) < 1e-9;
      },
      true);
}

TopoDS_Shape boss() {
  return solid_of(fuse(box(0, 0, 0, 40, 40, 10), cylinder(gp_Pnt(20, 20, 10), gp::DZ(), 8, 15)));
}

TopoDS_Shape dome() {
  TopoDS_Shape ball = BRepPrimAPI_MakeSphere(gp_Pnt(0, 0, 20), 15).Shape();
  return solid_of(
      fuse(cylinder(gp_Pnt(0, 0, 0), gp::DZ(), 15, 20), cut(ball, box(-20, -20, 0, 40, 40, 20))));
}

TopoDS_Shape pin() {
  TopoDS_Shape head = cylinder(gp_Pnt(0, 0, 0), gp::DZ(), 8, 5);
  TopoDS_Shape shank = cylinder(gp_Pnt(0, 0, 5), gp::DZ(), 4, 25);
  return solid_of(fuse(head, shank));
}

// The inner part of a spindle torus (tube radius 16 about an axis 10 away):
// a lemon whose one face lies beyond the axis, closed by two poles on it.
TopoDS_Shape spindle_lemon() {
  const double R = 10, r = 16, e = M_PI - std::acos(R / r);
  Handle(Geom_ToroidalSurface) torus = new Geom_ToroidalSurface(gp_Ax3(gp::XOY()), R, r);
  const TopoDS_Face face = BRepBuilderAPI_MakeFace(torus, 0, 2 * M_PI, e, 2 * M_PI - e, 1e-7);
  BRep_Builder b;
  TopoDS_Shell shell;
  b.MakeShell(shell);
  b.Add(shell, face);
  shell.Closed(true);
  TopoDS_Solid solid;
  b.MakeSolid(solid);
  b.Add(solid, shell);
  BRepLib::OrientClosedSolid(solid);
  return solid;
}

// A plate with a grid of 12 x 12 through holes: 150 faces in one solid.
TopoDS_Shape perforated_plate() {
  BRep_Builder b;
  TopoDS_Compound holes;
  b.MakeCompound(holes);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j)
      b.Add(holes, cylinder(gp_Pnt(5 + 10 * i, 5 + 10 * j, -1), gp::DZ(), 3, 7));
  return solid_of(cut(box(0, 0, 0, 120, 120, 5), holes));
}

// An open surface beside the solid: a part with a sheet body.
TopoDS_Shape sheet() {
  return BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 30), gp::DZ()), 0, 20, 0, 10).Shape();
}

std::vector<model> all_models() {
  std::vector<model> ms;
  auto part = [&](const std::string &name, const TopoDS_Shape &shape, const std::string &note,
                  bool pcurves = true) {
    model m;
    m.name = name;
    m.parts.push_back({name, shape});
    m.options.pcurves = pcurves;
    m.note = note;
    ms.push_back(m);
  };
  part("box", box(0, 0, 0, 40, 30, 20), "a plain block");
  part("filleted_bracket", filleted_bracket(), "an L bracket with a fillet and two holes");
  part("block_with_holes", block_with_holes(), "a block with a through hole and a blind hole");
  part("block_with_holes_3d", block_with_holes(), "the same block without trimming curves", false);
  part("block_with_holes_other", block_with_holes(),
       "the block with holes from another CAD system (code 23): dirn against the normal "
       "away from the axis, and the default fix-up");
  ms.back().options.source_code = 23;
  ms.back().options.source_name = "Other";
  part("dome_other", dome(), "the dome from another CAD system (code 23)");
  ms.back().options.source_code = 23;
  ms.back().options.source_name = "Other";
  part("grooved_shaft", grooved_shaft(), "a shaft with a groove");
  part("cylinder", cylinder(gp::Origin(), gp::DZ(), 10, 25), "a cylinder with its seam");
  part("sphere", BRepPrimAPI_MakeSphere(20).Shape(), "a sphere: seam and two poles");
  part("sphere_3d", BRepPrimAPI_MakeSphere(20).Shape(),
       "a sphere without trimming curves, poles left out", false);
  part("torus", BRepPrimAPI_MakeTorus(25, 6).Shape(), "a ring torus: two seams");
  part("spindle_torus", spindle_lemon(),
       "the inner part of a spindle torus: one face beyond the axis, two poles");
  part("cone_apex", BRepPrimAPI_MakeCone(15, 0, 30).Shape(), "a cone with its apex");
  part("cone_apex_vertex", BRepPrimAPI_MakeCone(15, 0, 30).Shape(),
       "a cone whose apex is a vertex entry (minus the vertex id) in its loop");
  ms.back().options.pole_vertices = true;
  part("cone_frustum", BRepPrimAPI_MakeCone(15, 6, 20).Shape(),
       "a frustum narrowing along its axis (a negative cone angle)");
  part("cone_widening", BRepPrimAPI_MakeCone(6, 15, 20).Shape(),
       "a frustum widening along its axis (a positive cone angle)");
  part("revolved_bspline", revolved_profile(), "a B-spline profile revolved about z");
  part("extruded_bspline", extruded_profile(), "a B-spline profile extruded along y");
  part("trimmed_bspline", extruded_profile(0.2, 0.8),
       "an extruded profile whose B-spline edges keep their whole curve with a trim");
  ms.back().options.trimmed_bsplines = true;
  part("lofted_bspline", lofted(), "a solid lofted through three ellipses");
  part("shelled_box", shelled_box(), "a box shelled open at the top");
  part("perforated_plate", perforated_plate(), "a plate with 144 holes: 150 faces");
  part("seam_crossing", seam_crossing(), "a half cylinder whose face runs across the seam");
  part("pipe", pipe(), "a circle swept along a B-spline path");
  part("filleted_box", filleted_box(), "a block with every edge filleted: blends and corners");
  part("chamfered_block", chamfered_block(), "a block with its top edges chamfered");
  part("boss", boss(), "a plate with a cylindrical boss fused on");
  part("dome", dome(), "a cylinder capped by a half sphere");
  {
    model m;
    m.name = "solid_and_sheet";
    m.note = "a part holding a solid and an open sheet";
    m.parts.push_back({"block", box(0, 0, 0, 20, 10, 5)});
    placed_part s{"sheet", sheet()};
    s.open = true;
    m.parts.push_back(s);
    ms.push_back(m);
  }
  {
    model m;
    m.name = "pin_assembly";
    m.note = "two parts placed twice, one plate mirrored";
    m.parts.push_back({"plate", block_with_holes()});
    m.parts.push_back({"pin", pin(), false, 0xC0C0C0});
    m.instances.push_back({0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "plate.1"});
    m.instances.push_back({0, {-1, 0, 0, 0, 1, 0, 0, 0, 1, -10, 0, 0}, "plate.2"});
    m.instances.push_back({1, {1, 0, 0, 0, 1, 0, 0, 0, 1, 15, 15, 20}, "pin.1"});
    m.instances.push_back({1, {1, 0, 0, 0, 1, 0, 0, 0, 1, -25, 15, 20}, "pin.2"});
    ms.push_back(m);
  }
  return ms;
}

// ---- measuring a mesh against the exact faces ---------------------------------------------

// The model's edges with their boxes, for the distance of a point on a
// written edge to the nearest edge of the model.
class edge_finder {
 public:
  explicit edge_finder(const TopoDS_Shape &shape) : shape_(shape) {
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(shape, TopAbs_EDGE, edges);
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge edge = TopoDS::Edge(edges(i));
      if (BRep_Tool::Degenerated(edge)) continue;
      item it;
      it.curve = BRep_Tool::Curve(edge, it.t0, it.t1);
      if (it.curve.IsNull()) continue;
      BRepBndLib::Add(edge, it.box);
      it.box.Enlarge(kReach);
      items_.push_back(it);
    }
  }

  double distance(const gp_Pnt &p) const {
    double best = 1e30;
    for (const item &it : items_) {
      if (it.box.IsOut(p)) continue;
      best =
          std::min({best, p.Distance(it.curve->Value(it.t0)), p.Distance(it.curve->Value(it.t1))});
      GeomAPI_ProjectPointOnCurve project(p, it.curve, it.t0, it.t1);
      if (project.NbPoints() > 0) best = std::min(best, project.LowerDistance());
    }
    if (best < kReach) return best;
    // Far from every edge: the distance to the model itself.
    BRepExtrema_DistShapeShape d(BRepBuilderAPI_MakeVertex(p).Vertex(), shape_);
    return d.IsDone() ? std::max(d.Value(), std::min(best, kReach)) : 1e30;
  }

 private:
  static constexpr double kReach = 1.0;
  struct item {
    Handle(Geom_Curve) curve;
    double t0 = 0, t1 = 0;
    Bnd_Box box;
  };
  TopoDS_Shape shape_;
  std::vector<item> items_;
};

int measure(const char *brep, const char *points) {
  TopoDS_Shape shape;
  BRep_Builder builder;
  if (!BRepTools::Read(shape, brep, builder)) {
    fprintf(stderr, "occt_models: cannot read %s\n", brep);
    return 1;
  }
  TopTools_IndexedMapOfShape faces;
  TopExp::MapShapes(shape, TopAbs_FACE, faces);
  std::ifstream in(points);
  std::map<int, std::pair<double, double>> worst; // face: distance, cosine
  std::map<int, int> counts;
  std::unique_ptr<edge_finder> edges;
  std::map<int, std::unique_ptr<GeomAPI_ProjectPointOnSurf>> projectors;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int index;
    double x, y, z, n[3];
    if (!(words >> index >> x >> y >> z) || index < 0 || index > faces.Extent()) continue;
    if (index == 0) {
      // Index 0: a point of a written edge, against the model's edges.
      if (!edges) edges = std::make_unique<edge_finder>(shape);
      auto &w = worst.try_emplace(0, 0.0, 1.0).first->second;
      w.first = std::max(w.first, edges->distance(gp_Pnt(x, y, z)));
      ++counts[0];
      continue;
    }
    const bool normal = static_cast<bool>(words >> n[0] >> n[1] >> n[2]);
    const TopoDS_Face face = TopoDS::Face(faces(index));
    Handle(Geom_Surface) s = BRep_Tool::Surface(face);
    // Analytic surfaces project directly; a projector samples any other
    // surface (a B-spline, a sweep) once, over the surface's parameters.
    double u0, u1, v0, v1;
    s->Bounds(u0, u1, v0, v1);
    const bool sampled = Handle(Geom_ElementarySurface)::DownCast(s).IsNull() &&
                         !Precision::IsInfinite(u0) && !Precision::IsInfinite(u1) &&
                         !Precision::IsInfinite(v0) && !Precision::IsInfinite(v1);
    GeomAPI_ProjectPointOnSurf direct;
    auto &projector = projectors[index];
    if (sampled && !projector) {
      projector = std::make_unique<GeomAPI_ProjectPointOnSurf>();
      projector->Init(s, u0, u1, v0, v1);
    }
    GeomAPI_ProjectPointOnSurf &project = sampled ? *projector : direct;
    if (sampled)
      project.Perform(gp_Pnt(x, y, z));
    else
      project.Init(gp_Pnt(x, y, z), s);
    auto &w = worst.try_emplace(index, 0.0, 1.0).first->second;
    ++counts[index];
    if (project.NbPoints() == 0) {
      // At an apex or a pole the projection has no single answer: the
      // distance to the face itself.
      BRepExtrema_DistShapeShape d(BRepBuilderAPI_MakeVertex(gp_Pnt(x, y, z)).Vertex(), face);
      w.first = std::max(w.first, d.IsDone() ? d.Value() : 1e30);
      continue;
    }
    w.first = std::max(w.first, project.LowerDistance());
    if (!normal) continue;
    double u, v;
    project.LowerDistanceParameters(u, v);
    GeomLProp_SLProps props(s, u, v, 1, 1e-9);
    if (!props.IsNormalDefined()) continue;
    gp_Dir exact = props.Normal();
    if (face.Orientation() == TopAbs_REVERSED) exact.Reverse();
    const gp_Vec given(n[0], n[1], n[2]);
    if (given.Magnitude() < 1e-12) continue;
    w.second = std::min(w.second, gp_Vec(exact).Dot(given) / given.Magnitude());
  }
  for (const auto &[index, w] : worst)
    printf("face %d points %d distance %.9g cosine %.9g\n", index, counts[index], w.first,
           w.second);
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "measure" && argc == 4) return measure(argv[2], argv[3]);
  if (mode == "list" && argc == 2) {
    for (const model &m : all_models())
      printf("%s %s\n", m.name.c_str(), entity_file_name(m).c_str());
    return 0;
  }
  if (mode == "write" && argc >= 3) {
    int rc = 0;
    for (const model &m : all_models()) {
      bool wanted = argc == 3;
      for (int i = 3; i < argc; ++i) wanted = wanted || m.name == argv[i];
      if (wanted && write_model(m, argv[2]) != 0) rc = 1;
    }
    return rc;
  }
  fprintf(stderr, "usage: occt_models write DIR [NAME...] | list | measure BREP POINTS\n");
  return 2;
}
