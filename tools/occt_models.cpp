// Fixture models built by a geometry kernel (OpenCASCADE), for the end-to-end
// table of real models (tests/translator/program/real_models_test.py):
// each model is made with the kernel's modelling algorithms, turned into an
// entity block the way a CAD reader writes one and written with the entity
// model's own writer, one model per file, beside a reference file of what the
// kernel says of it (faces, areas, volume) and the kernel's own shape (.brep)
// for the distance checks.
//
//   occt_models write DIR [NAME...]   the models (all, or the named ones)
//   occt_models list                  the models, one a line: name, entity
//                                     file, STEP file ("-" for none)
//   occt_models measure BREP POINTS   for lines "face x y z [nx ny nz]" (model
//                                     units, face = 1-based face index), per
//                                     face the largest distance to the exact
//                                     surface and the smallest cosine between
//                                     the given normals and the face's own;
//                                     face 0: the distance to the model's
//                                     edges; per point, face -1: the nearest
//                                     face and the distance to the model,
//                                     face -2: the distance to its edges
//
// How the kernel's model becomes the entity model: occt_entities.cpp (the
// README says the same).
#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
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
#include <GCE2d_MakeSegment.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GC_MakeArcOfCircle.hxx>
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
#include <Geom2d_Ellipse.hxx>
#include <Geom2d_Line.hxx>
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
#ifdef KIT_OCCT_STEP
#include "occt_step.h"
#endif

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

#include "occt_entities.h"

namespace {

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

// The reference of a model whose kernel shapes are written as
// <stem>.<part>.brep.
void write_reference(std::ostream &out, const model &m, const std::vector<shape_writer> &writers,
                     const std::string &stem) {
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
             stem.c_str(), part.name.c_str());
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

std::string entity_file_name(const model &m) {
  return m.name + (m.instances.empty() ? ".catpart.vwr" : ".catproduct.vwr");
}

// The reference file <stem>.ref of the model and its parts' shapes beside
// it; with an entity file the model's entity file as well.
int write_reference_files(const model &m, const std::string &dir, const std::string &stem,
                          const std::string &entity_file) {
  gco_block block{nullptr, 0, 0, 10};
  const double unit = model_unit_factor;
  model_unit_factor = 1.0;
  std::vector<shape_writer> writers;
  int rc = model_block(m, &block, &writers);
  if (rc == 0 && writers.size() != m.parts.size()) {
    fprintf(stderr, "occt_models: a part of model %s holds more than one body\n", m.name.c_str());
    rc = -1;
  }
  if (rc == 0 && !entity_file.empty())
    rc = write_gco_file((dir + "/" + entity_file).c_str(), 1, block.slots, block.count);
  if (rc == 0) {
    std::ofstream ref(dir + "/" + stem + ".ref");
    write_reference(ref, m, writers, stem);
    for (const placed_part &part : m.parts)
      if (!BRepTools::Write(part.shape, (dir + "/" + stem + "." + part.name + ".brep").c_str()))
        rc = -1;
    if (!ref) rc = -1;
  }
  model_unit_factor = unit;
  free_gco_block(&block);
  return rc;
}

// Whether the model gets a STEP file: a variant of another model does not,
// nor does any where the kernel's STEP writer is not built.
bool step_written(const model &m) {
#ifdef KIT_OCCT_STEP
  return m.step;
#else
  return m.step && false;
#endif
}

// The model's entity file (<name>.catpart.vwr or .catproduct.vwr) with its
// reference, and its STEP file (<name>.stp) with the reference of the model
// as the STEP reader gives it back (<name>.stp.ref).

int write_model(const model &m, const std::string &dir) {
  int rc = write_reference_files(m, dir, m.name, entity_file_name(m));
#ifdef KIT_OCCT_STEP
  if (!m.step) return rc;
  const std::string step = dir + "/" + m.name + ".stp";
  model read;
  if (rc == 0) rc = write_step_model(m, step);
  if (rc == 0) rc = read_step_model(step, &read);
  if (rc == 0) {
    read.note = m.note;
    // The entity file the STEP reader stand-in makes of it, for the
    // benchmark: <name>.stp.catpart.vwr (or .catproduct.vwr).
    rc = write_reference_files(read, dir, m.name + ".stp",
                               m.name + ".stp" + entity_file_name(read).substr(read.name.size()));
  }
#endif
  if (rc != 0) fprintf(stderr, "occt_models: model %s not written\n", m.name.c_str());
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

// A plate of an irregular outline of 32 corners (a stamped blank; the
// corners on a 2 mm grid, 3 thick): a convex corner of its outline sees a
// diagonal that runs outside it past its other edge and crosses none.
TopoDS_Shape stamped_plate() {
  const double outline[][2] = {{24, 2},  {30, 3},  {29, 15}, {29, 13}, {28, 17}, {28, 21}, {30, 30},
                               {23, 27}, {20, 24}, {13, 22}, {20, 28}, {7, 22},  {8, 24},  {9, 29},
                               {6, 28},  {10, 31}, {3, 29},  {2, 26},  {1, 26},  {1, 25},  {2, 20},
                               {2, 9},   {1, 7},   {3, 3},   {3, 1},   {11, 11}, {24, 11}, {29, 9},
                               {18, 8},  {4, 0},   {14, 4},  {22, 7}};
  const size_t n = sizeof outline / sizeof outline[0];
  std::vector<TopoDS_Edge> edges;
  for (size_t i = 0; i < n; i++) {
    const double *a = outline[i], *b = outline[(i + 1) % n];
    edges.push_back(segment(gp_Pnt(2 * a[0], 2 * a[1], 0), gp_Pnt(2 * b[0], 2 * b[1], 0)));
  }
  const TopoDS_Face blank = BRepBuilderAPI_MakeFace(wire(edges));
  return BRepPrimAPI_MakePrism(blank, gp_Vec(0, 0, 3)).Shape();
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

// ---- single faces the default fix-up must keep ------------------------------------------

// One use of an edge in a face's loop. Uses of one key share an edge (a seam
// is one edge used twice, once each way; the first use of a key must run
// along the edge); key 0 is a degenerate edge (a pole). The edge runs over [t0, t1] of its 3-D
// curve and of its curve in the surface's parameters, which share their parameter; without a 3-D
// curve the kernel builds one from the parameter curve.
struct edge_use {
  int key;
  Handle(Geom2d_Curve) pcurve;
  double t0, t1;
  bool reversed = false;
  Handle(Geom_Curve) curve;
};

// A face of the surface bounded by the loops (the first the outer one, each
// running counter-clockwise about the surface's normal); reversed turns the
// face (its normal and its loops) round.
TopoDS_Face face_of_uses(const Handle(Geom_Surface) & surface,
                         const std::vector<std::vector<edge_use>> &loops, bool reversed = false) {
  const double tol = 1e-7;
  BRep_Builder b;
  TopoDS_Face face;
  b.MakeFace(face, surface, tol);
  std::vector<TopoDS_Vertex> vertices;
  auto vertex_at = [&](const gp_Pnt &p) {
    for (const TopoDS_Vertex &v : vertices)
      if (BRep_Tool::Pnt(v).Distance(p) < 1e-6) return v;
    TopoDS_Vertex v;
    b.MakeVertex(v, p, tol);
    vertices.push_back(v);
    return v;
  };
  std::map<int, std::vector<const edge_use *>> uses;
  for (const auto &loop : loops)
    for (const edge_use &u : loop) uses[u.key].push_back(&u);
  std::map<int, TopoDS_Edge> edges;
  for (const auto &[key, list] : uses) {
    const edge_use &first = *list[0];
    TopoDS_Edge e;
    if (first.curve.IsNull())
      b.MakeEdge(e);
    else
      b.MakeEdge(e, first.curve, tol);
    if (key == 0) b.Degenerated(e, true);
    if (list.size() == 2)
      b.UpdateEdge(e, first.pcurve, list[1]->pcurve, face, tol);
    else
      b.UpdateEdge(e, first.pcurve, face, tol);
    b.Range(e, first.t0, first.t1);
    if (first.curve.IsNull() && key != 0) BRepLib::BuildCurve3d(e, 1e-6, GeomAbs_C1, 14, 60);
    const gp_Pnt p0 =
        surface->Value(first.pcurve->Value(first.t0).X(), first.pcurve->Value(first.t0).Y());
    const gp_Pnt p1 =
        surface->Value(first.pcurve->Value(first.t1).X(), first.pcurve->Value(first.t1).Y());
    b.Add(e, vertex_at(p0).Oriented(TopAbs_FORWARD));
    b.Add(e, vertex_at(p1).Oriented(TopAbs_REVERSED));
    edges[key] = e;
  }
  for (const auto &loop : loops) {
    TopoDS_Wire w;
    b.MakeWire(w);
    for (const edge_use &u : loop) b.Add(w, u.reversed ? edges[u.key].Reversed() : edges[u.key]);
    w.Closed(true);
    b.Add(face, w);
  }
  BRepLib::SameParameter(face, 1e-6);
  if (reversed) face.Reverse();
  if (!BRepCheck_Analyzer(face).IsValid())
    fprintf(stderr, "occt_models: a face built from its loops is not valid\n");
  return face;
}

Handle(Geom2d_Curve) uv_line(double u, double v, double du, double dv) {
  return new Geom2d_Line(gp_Pnt2d(u, v), gp_Dir2d(du, dv));
}

// A band of a cone closed round its axis (semi-angle 45 degrees, radius 8 at
// its wide end, 2.76 high), one loop of five entries: the wide circle whole,
// the narrow circle as two halves, the seam line twice (once each way).
TopoDS_Face cone_band() {
  const double a = -M_PI / 4, R = 8, h = 2.76, top = h / std::cos(a), cut = M_PI;
  const gp_Ax3 frame(gp::XOY());
  Handle(Geom_ConicalSurface) cone = new Geom_ConicalSurface(frame, a, R);
  Handle(Geom_Circle) wide = new Geom_Circle(gp_Ax2(gp::Origin(), gp::DZ(), gp::DX()), R);
  Handle(Geom_Circle) narrow =
      new Geom_Circle(gp_Ax2(gp_Pnt(0, 0, h), gp::DZ(), gp::DX()), R + top * std::sin(a));
  Handle(Geom_Line) seam = new Geom_Line(gp_Pnt(R, 0, 0), gp_Dir(std::sin(a), 0, std::cos(a)));
  return face_of_uses(cone, {{{1, uv_line(0, 0, 1, 0), 0, 2 * M_PI, false, wide},
                              {2, uv_line(2 * M_PI, 0, 0, 1), 0, top, false, seam},
                              {3, uv_line(0, top, 1, 0), cut, 2 * M_PI, true, narrow},
                              {4, uv_line(0, top, 1, 0), 0, cut, true, narrow},
                              {2, uv_line(0, 0, 0, 1), 0, top, true, seam}}});
}

// A ring torus (radii 19 and 5) patch across the seam round the axis: one
// loop of two B-spline edges, an ellipse in the parameters about (0, 1).
TopoDS_Face torus_patch_across_seam() {
  Handle(Geom_ToroidalSurface) torus = new Geom_ToroidalSurface(gp_Ax3(gp::XOY()), 19, 5);
  Handle(Geom2d_Ellipse) e = new Geom2d_Ellipse(gp_Ax2d(gp_Pnt2d(0, 1), gp_Dir2d(1, 0)), 0.6, 0.4);
  auto half = [&](double t0, double t1) -> Handle(Geom2d_Curve) {
    return Geom2dConvert::CurveToBSplineCurve(new Geom2d_TrimmedCurve(e, t0, t1));
  };
  Handle(Geom2d_Curve) first = half(0, M_PI), second = half(M_PI, 2 * M_PI);
  return face_of_uses(
      torus, {{{1, first, first->FirstParameter(), first->LastParameter(), false, nullptr},
               {2, second, second->FirstParameter(), second->LastParameter(), false, nullptr}}});
}

// A torus (radii 1,100 and 100) patch of six circular arcs, tube angle 0 to
// pi by angle round the axis 0 to pi/2, turned round: its normal points into
// the tube, so its loop runs clockwise in the surface's parameters.
TopoDS_Face torus_patch_turned() {
  const double R = 1100, r = 100, q = M_PI / 2;
  Handle(Geom_ToroidalSurface) torus = new Geom_ToroidalSurface(gp_Ax3(gp::XOY()), R, r);
  // Circles round the axis at tube angles 0 and pi; tube circles at the
  // angles 0 and pi/2 round the axis, each cut at tube angle pi/2.
  Handle(Geom_Circle) outer = new Geom_Circle(gp_Ax2(gp::Origin(), gp::DZ(), gp::DX()), R + r);
  Handle(Geom_Circle) inner = new Geom_Circle(gp_Ax2(gp::Origin(), gp::DZ(), gp::DX()), R - r);
  Handle(Geom_Circle) tube0 = new Geom_Circle(gp_Ax2(gp_Pnt(R, 0, 0), -gp::DY(), gp::DX()), r);
  Handle(Geom_Circle) tube1 = new Geom_Circle(gp_Ax2(gp_Pnt(0, R, 0), gp::DX(), gp::DY()), r);
  return face_of_uses(torus,
                      {{{1, uv_line(0, 0, 1, 0), 0, q, false, outer},
                        {2, uv_line(q, 0, 0, 1), 0, q, false, tube1},
                        {3, uv_line(q, 0, 0, 1), q, M_PI, false, tube1},
                        {4, uv_line(0, M_PI, 1, 0), 0, q, true, inner},
                        {5, uv_line(0, 0, 0, 1), q, M_PI, true, tube0},
                        {6, uv_line(0, 0, 0, 1), 0, q, true, tube0}}},
                      true);
}

// The knots of one direction of a B-spline surface moved linearly onto
// [lo, hi].
void set_knot_range(const Handle(Geom_BSplineSurface) & s, bool u, double lo, double hi) {
  TColStd_Array1OfReal knots(1, u ? s->NbUKnots() : s->NbVKnots());
  if (u)
    s->UKnots(knots);
  else
    s->VKnots(knots);
  const double a = knots(knots.Lower()), b = knots(knots.Upper());
  for (int i = knots.Lower(); i <= knots.Upper(); ++i)
    knots(i) = lo + (knots(i) - a) * (hi - lo) / (b - a);
  if (u)
    s->SetUKnots(knots);
  else
    s->SetVKnots(knots);
}

Handle(Geom2d_Curve) uv_segment(double u0, double v0, double u1, double v1) {
  Handle(Geom2d_TrimmedCurve) line = GCE2d_MakeSegment(gp_Pnt2d(u0, v0), gp_Pnt2d(u1, v1));
  return Geom2dConvert::CurveToBSplineCurve(line);
}

edge_use uv_edge(int key, double u0, double v0, double u1, double v1) {
  Handle(Geom2d_Curve) c = uv_segment(u0, v0, u1, v1);
  return {key, c, c->FirstParameter(), c->LastParameter(), false, nullptr};
}

// A B-spline face reaching the pole of its surface (a quarter dome whose
// pole is the side v = 0.294 of the parameters): four B-spline edges and a
// degenerate edge along the pole that runs only 1.2e-5 along u.
TopoDS_Face bspline_face_at_pole() {
  Handle(Geom_SphericalSurface) sphere = new Geom_SphericalSurface(gp_Ax3(gp::XOY()), 20);
  Handle(Geom_BSplineSurface) s = GeomConvert::SurfaceToBSplineSurface(
      new Geom_RectangularTrimmedSurface(sphere, 0, M_PI / 2, 0, M_PI / 2));
  s->VReverse();
  set_knot_range(s, true, 0, 1);
  set_knot_range(s, false, 0.294, 1);
  const double pole = 0.294, a = 0.5, e = 1.2e-5;
  return face_of_uses(s, {{uv_edge(0, a, pole, a + e, pole), uv_edge(1, a + e, pole, 0.8, 0.9),
                           uv_edge(2, 0.8, 0.9, 0.5, 0.95), uv_edge(3, 0.5, 0.95, 0.2, 0.9),
                           uv_edge(4, 0.2, 0.9, a, pole)}});
}

// A closed profile in the plane x = 0 through the points (y, z): a segment
// where straight is set, else an arc bulging out by 'bulge' from the
// profile's centre (0, cy, cz).
TopoDS_Wire yz_profile(const std::vector<gp_Pnt2d> &points, const std::vector<bool> &straight,
                       const gp_Pnt2d &centre, double bulge) {
  BRepBuilderAPI_MakeWire w;
  for (size_t k = 0; k < points.size(); ++k) {
    const gp_Pnt2d a = points[k], b = points[(k + 1) % points.size()];
    const gp_Pnt p(0, a.X(), a.Y()), q(0, b.X(), b.Y());
    if (straight[k]) {
      w.Add(BRepBuilderAPI_MakeEdge(p, q).Edge());
      continue;
    }
    gp_Vec2d out(centre, gp_Pnt2d((a.X() + b.X()) / 2, (a.Y() + b.Y()) / 2));
    const gp_Pnt2d m =
        gp_Pnt2d((a.X() + b.X()) / 2, (a.Y() + b.Y()) / 2).Translated(out.Normalized() * bulge);
    w.Add(
        BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(p, gp_Pnt(0, m.X(), m.Y()), q).Value()).Edge());
  }
  return w.Wire();
}

// The face of the solid's common part with the prism of the profile along
// -x whose surface is of the kind given.
TopoDS_Face face_inside_prism(const TopoDS_Shape &solid, const TopoDS_Wire &profile,
                              const Handle(Standard_Type) & kind) {
  const TopoDS_Shape prism =
      BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(profile).Face(), gp_Vec(-40, 0, 0)).Shape();
  const TopoDS_Shape common = BRepAlgoAPI_Common(solid, prism).Shape();
  for (TopExp_Explorer f(common, TopAbs_FACE); f.More(); f.Next()) {
    Handle(Geom_Surface) s = BRep_Tool::Surface(TopoDS::Face(f.Current()));
    if (s->IsKind(kind)) return TopoDS::Face(f.Current());
  }
  fprintf(stderr, "occt_models: no face of kind %s inside the prism\n", kind->Name());
  return TopoDS_Face();
}

// A sphere (radius 20) face of one loop of 20 edges, 12 B-splines (where
// cylinders cut it) and 8 arcs (where planes do), about the point
// (-20, 0, 0).
TopoDS_Face sphere_face_of_twenty_edges() {
  std::vector<gp_Pnt2d> points;
  std::vector<bool> straight;
  for (int k = 0; k < 20; ++k) {
    const double t = 2 * M_PI * k / 20, r = k % 2 ? 8.0 : 8.8;
    points.emplace_back(r * std::cos(t), r * std::sin(t));
    straight.push_back(k % 5 == 0 || k % 5 == 2);
  }
  return face_inside_prism(BRepPrimAPI_MakeSphere(20).Shape(),
                           yz_profile(points, straight, gp_Pnt2d(0, 0), 0.7),
                           STANDARD_TYPE(Geom_SphericalSurface));
}

// A cone face of one loop of ten edges: three circle arcs (horizontal
// planes), an ellipse arc (an inclined plane) and six B-splines (cylinders),
// about the cone's far side from its seam.
TopoDS_Face cone_face_of_ten_edges() {
  const std::vector<gp_Pnt2d> points = {{-4, 1},  {0, 1},  {4, 1},  {4.5, 2.5}, {4, 4},
                                        {3, 5.5}, {-1, 5}, {-3, 5}, {-4, 3.5},  {-4.5, 2}};
  const std::vector<bool> straight = {true, true, false, false, false,
                                      true, true, false, false, false};
  return face_inside_prism(BRepPrimAPI_MakeCone(10, 2, 8).Shape(),
                           yz_profile(points, straight, gp_Pnt2d(0, 3), 0.4),
                           STANDARD_TYPE(Geom_ConicalSurface));
}

// An S-bend: a tube of radius 4 along two quarter arcs of radius 20 that
// turn opposite ways (angles -pi/2 to 0 about +z, then pi to 3 pi/2 about
// -z), from (0, -20, 0) to (40, 20, 0). The kernel's pipe is the reference;
// the part's entity is the pipe primitive a CAD reader gives.
const double kBendRadius = 20, kTubeRadius = 4;

TopoDS_Shape s_bend_pipe() {
  const double R = kBendRadius;
  Handle(Geom_Circle) a = new Geom_Circle(gp_Ax2(gp::Origin(), gp::DZ(), gp::DX()), R);
  Handle(Geom_Circle) b = new Geom_Circle(gp_Ax2(gp_Pnt(2 * R, 0, 0), -gp::DZ(), gp::DX()), R);
  TopoDS_Wire spine = wire({BRepBuilderAPI_MakeEdge(a, -M_PI / 2, 0).Edge(),
                            BRepBuilderAPI_MakeEdge(b, M_PI, 3 * M_PI / 2).Edge()});
  gp_Circ section(gp_Ax2(gp_Pnt(0, -R, 0), gp::DX()), kTubeRadius);
  TopoDS_Face profile =
      BRepBuilderAPI_MakeFace(wire({BRepBuilderAPI_MakeEdge(section).Edge()}), true);
  BRepOffsetAPI_MakePipe pipe(spine, profile);
  return solid_of(pipe.Shape());
}

int s_bend_primitive(gco_block *block, char) {
  const double R = kBendRadius;
  const double up[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, down[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  const double first[3] = {0, 0, 0}, second[3] = {2 * R, 0, 0};
  const int a = gco_fixture_add(block, 2, create_conic(200, first, R, -M_PI / 2, 0.0, up), 'g');
  const int b =
      gco_fixture_add(block, 2, create_conic(200, second, R, M_PI, 3 * M_PI / 2, down), 'g');
  return gco_fixture_pipe(block, {a, b}, kTubeRadius, 0, 1e-3);
}

// A copy of the named model with its part shapes at a thousandth of their
// size, named with the prefix "tiny_": they measure a few hundredths of a
// millimetre, where a tolerance that does not follow the part's size draws
// them wrong. Placements and parts made from entities keep their size, so
// only a model of one shape-built part is a true copy. No parts when no
// model has the name.
const double kTinyScale = 1e-3;

model tiny_copy(const std::vector<model> &ms, const std::string &name) {
  model m;
  for (const model &k : ms)
    if (k.name == name) m = k;
  if (m.parts.empty()) return m;
  gp_Trsf scale;
  scale.SetScale(gp::Origin(), kTinyScale);
  for (placed_part &p : m.parts) p.shape = BRepBuilderAPI_Transform(p.shape, scale, true).Shape();
  m.name = "tiny_" + name;
  m.note += ", at a thousandth of its size";
  return m;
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
  ms.back().step = false;
  part("block_with_holes_other", block_with_holes(),
       "the block with holes from another CAD system (code 23): dirn against the normal "
       "away from the axis, and the default fix-up");
  ms.back().options.source_code = 23;
  ms.back().options.source_name = "Other";
  ms.back().step = false;
  part("dome_other", dome(), "the dome from another CAD system (code 23)");
  ms.back().options.source_code = 23;
  ms.back().options.source_name = "Other";
  ms.back().step = false;
  part("grooved_shaft", grooved_shaft(), "a shaft with a groove");
  part("cylinder", cylinder(gp::Origin(), gp::DZ(), 10, 25), "a cylinder with its seam");
  part("sphere", BRepPrimAPI_MakeSphere(20).Shape(), "a sphere: seam and two poles");
  part("sphere_3d", BRepPrimAPI_MakeSphere(20).Shape(),
       "a sphere without trimming curves, poles left out", false);
  ms.back().step = false;
  part("torus", BRepPrimAPI_MakeTorus(25, 6).Shape(), "a ring torus: two seams");
  part("torus_bare_other", BRepPrimAPI_MakeTorus(25, 6).Shape(),
       "a ring torus from another CAD system (code 23) whose face has no edges at all: the "
       "default fix-up splits it into quarters");
  ms.back().options.bare_closed_faces = true;
  ms.back().options.source_code = 23;
  ms.back().options.source_name = "Other";
  ms.back().step = false;
  part("spindle_torus", spindle_lemon(),
       "the inner part of a spindle torus: one face beyond the axis, two poles");
  part("cone_apex", BRepPrimAPI_MakeCone(15, 0, 30).Shape(), "a cone with its apex");
  part("cone_apex_vertex", BRepPrimAPI_MakeCone(15, 0, 30).Shape(),
       "a cone whose apex is a vertex entry (minus the vertex id) in its loop");
  ms.back().options.pole_vertices = true;
  ms.back().step = false;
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
  part("s_bend_pipe", s_bend_pipe(),
       "a pipe primitive along two quarter arcs turning opposite ways, whose angles span a "
       "whole turn: an open pipe, not a ring");
  ms.back().parts.back().entities = s_bend_primitive;
  ms.back().step = false;
  part("filleted_box", filleted_box(), "a block with every edge filleted: blends and corners");
  part("chamfered_block", chamfered_block(), "a block with its top edges chamfered");
  part("boss", boss(), "a plate with a cylindrical boss fused on");
  part("dome", dome(), "a cylinder capped by a half sphere");
  part("stamped_plate", stamped_plate(),
       "a plate of an irregular outline of 32 corners on a grid: end faces of one loop each");
  // Single faces of a kind real models hold, as sheets, each also from
  // another CAD system (code 23), whose conversion runs the default fix-up.
  auto face = [&](const std::string &name, const TopoDS_Face &f, const std::string &note) {
    for (bool other : {false, true}) {
      model m;
      m.name = other ? name + "_other" : name;
      m.parts.push_back({name, f, true});
      m.note = note;
      if (other) {
        m.options.source_code = 23;
        m.options.source_name = "Other";
        m.step = false;
      }
      ms.push_back(m);
    }
  };
  face("cone_band", cone_band(),
       "a cone band closed round its axis: one loop of the wide circle, the narrow circle in "
       "two halves and the seam twice");
  face("cone_ten_edges", cone_face_of_ten_edges(),
       "a cone face of one loop of ten edges: circle arcs, an ellipse arc, B-splines");
  face("torus_across_seam", torus_patch_across_seam(),
       "a torus face whose loop of two B-spline edges encloses a patch across the seam");
  face("torus_turned", torus_patch_turned(),
       "a torus patch of six arcs whose normal points into the tube: its loop runs "
       "clockwise in the parameters");
  face("bspline_pole", bspline_face_at_pole(),
       "a B-spline face reaching the pole of its surface along a degenerate edge 1.2e-5 "
       "long in u");
  face("sphere_twenty_edges", sphere_face_of_twenty_edges(),
       "a sphere face of one loop of 20 edges: 12 B-splines and 8 arcs");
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

// The model's faces with their boxes, for the face nearest to a point: only
// the faces whose box holds the point are measured (all of them when none
// does). The faces alone, not the solid: to the solid a point inside it
// lies at distance 0.
class face_finder {
 public:
  explicit face_finder(const TopTools_IndexedMapOfShape &faces) : faces_(faces) {
    Bnd_Box all;
    for (int i = 1; i <= faces.Extent(); ++i) {
      Bnd_Box box;
      BRepBndLib::Add(faces(i), box);
      boxes_.push_back(box);
      all.Add(box);
    }
    const double reach = all.IsVoid() ? 1.0 : 0.01 * std::sqrt(all.SquareExtent()) + 1e-3;
    for (Bnd_Box &box : boxes_) box.Enlarge(reach);
  }

  // The 1-based index of the nearest face (0 where the nearest point is on
  // an edge or a vertex), and the distance.
  int nearest(const gp_Pnt &p, double *distance) const {
    const TopoDS_Vertex v = BRepBuilderAPI_MakeVertex(p).Vertex();
    int found = 0;
    bool any = false;
    for (int pass = 0; pass < 2 && !any; ++pass)
      for (int i = 1; i <= faces_.Extent(); ++i) {
        if (pass == 0 && boxes_[i - 1].IsOut(p)) continue;
        BRepExtrema_DistShapeShape d(v, faces_(i));
        if (!d.IsDone() || d.NbSolution() < 1) continue;
        any = true;
        if (d.Value() < *distance) {
          *distance = d.Value();
          found = d.SupportTypeShape2(1) == BRepExtrema_IsInFace ? i : 0;
        }
      }
    return found;
  }

 private:
  const TopTools_IndexedMapOfShape &faces_;
  std::vector<Bnd_Box> boxes_;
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
  std::unique_ptr<face_finder> near;
  int point = 0;
  std::map<int, std::unique_ptr<GeomAPI_ProjectPointOnSurf>> projectors;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    int index;
    double x, y, z, n[3];
    ++point;
    if (!(words >> index >> x >> y >> z) || index < -2 || index > faces.Extent()) continue;
    if (index == -2) {
      // Index -2: the point's own line and its distance to the model's edges.
      if (!edges) edges = std::make_unique<edge_finder>(shape);
      printf("point %d edges distance %.9g\n", point, edges->distance(gp_Pnt(x, y, z)));
      continue;
    }
    if (index == -1) {
      // Index -1: the point's own line, the face nearest to it and how far.
      if (!near) near = std::make_unique<face_finder>(faces);
      double distance = 1e30;
      const int nearest = near->nearest(gp_Pnt(x, y, z), &distance);
      printf("point %d face %d distance %.9g\n", point, nearest, distance);
      continue;
    }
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

// The model, its entity file and its STEP file ("-" for none).
void print_listing(const model &m) {
  printf("%s %s %s\n", m.name.c_str(), entity_file_name(m).c_str(),
         step_written(m) ? (m.name + ".stp").c_str() : "-");
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "measure" && argc == 4) return measure(argv[2], argv[3]);
  if (mode == "list" && argc == 2) {
    for (const model &m : all_models()) print_listing(m);
    return 0;
  }
  if (mode == "tiny" && argc >= 4) {
    // Copies at a thousandth of their size, listed as "list" lists models;
    // written only when asked for, so the tests and benchmarks that take
    // every model keep theirs.
    const std::vector<model> ms = all_models();
    int rc = 0;
    for (int i = 3; i < argc; ++i) {
      const model m = tiny_copy(ms, argv[i]);
      if (m.parts.empty() || write_model(m, argv[2]) != 0) {
        fprintf(stderr, "occt_models: no tiny copy of %s\n", argv[i]);
        rc = 1;
        continue;
      }
      print_listing(m);
    }
    return rc;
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
  fprintf(stderr,
          "usage: occt_models write DIR [NAME...] | tiny DIR NAME... | list | "
          "measure BREP POINTS\n");
  return 2;
}
