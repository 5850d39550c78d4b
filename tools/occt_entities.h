// A kernel (OpenCASCADE) model turned into an entity block the way a CAD
// reader writes one: solids and sheets with their faces, loops, edges,
// vertices, trimming curves and geometry, names, colours and mass
// properties, details and instances. The fixture builder (occt_models) and
// the STEP reader stand-in (occt_step_reader) share it.
#pragma once

#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gco.h"

// How a surface's kernel parameters become the entity's: swapped (u, v) =
// (s * v + du, u + dv) or kept as they are.
struct uv_map {
  bool swap = false;
  double s = 1, du = 0, dv = 0;
};

struct conversion_options {
  bool pcurves = true;           // faces carry trimming curves
  bool trimmed_bsplines = false; // B-spline edges keep their whole curve and a trim
  bool pole_vertices = false;    // poles and apexes as vertex entries (minus the vertex id)
  // Faces bounded by seam edges alone (a whole torus) carry no loop at all.
  bool bare_closed_faces = false;
  // The source system: CATIA V5 (34) by default. A reader of another system
  // gives the dirn of a face on a cylinder, cone, sphere or torus against
  // the normal pointing away from the axis.
  int source_code = 34;
  std::string source_name = "CatiaV5";
};

struct placed_part {
  placed_part() = default;
  placed_part(std::string n, TopoDS_Shape s, bool o = false, unsigned c = 0x8090A0)
      : name(std::move(n)), shape(std::move(s)), open(o), colour(c) {}

  std::string name;   // the part's name (and file name without its extension)
  TopoDS_Shape shape; // closed solid, or an open shell or face when open is set
  bool open = false;
  unsigned colour = 0x8090A0;
  std::string file; // the part file named by its detail; empty: C:\parts\<name>.CATPart
  // When set, the part's entities as a CAD reader gives them (a primitive
  // solid, say) in place of the shape's boundary representation, which then
  // serves as the reference only; it returns the entity's id, or -1.
  std::function<int(gco_block *, char dependency)> entities;
};

struct instance {
  int part;
  double matrix[12]; // nine matrix values row by row, then the translation
  std::string name;
};

struct model {
  std::string name;
  std::vector<placed_part> parts;  // one for a part model
  std::vector<instance> instances; // an assembly when not empty
  conversion_options options;
  std::string note;
  bool step = true; // has a STEP file of its own (a variant of another model has not)
};

// One solid (or sheet) of the block with the ids its faces got.
class shape_writer {
 public:
  shape_writer(gco_block *block, const conversion_options &options)
      : block_(block), options_(options) {}

  // Adds the solid (or open shell) with its topology; the brep's id, or -1.
  int add(const TopoDS_Shape &shape, char dependency, bool open);
  // Maps the shape's faces for a reference only, with ids no entity has.
  void map_faces(const TopoDS_Shape &shape);

  int face_id(int index) const { return face_ids_[index]; }
  const TopTools_IndexedMapOfShape &faces() const { return faces_; }

 private:
  void make_vertex(int i);
  int edge_curve(const TopoDS_Edge &edge);
  int make_edge(int i);
  int face_surface(const TopoDS_Face &face, uv_map *map);
  int face_dirn(const TopoDS_Face &face, const uv_map &map, int surface) const;
  int make_face(int i);
  bool bare(const TopoDS_Face &face) const;

  gco_block *block_;
  conversion_options options_;
  int solid_ = -1;
  TopTools_IndexedMapOfShape faces_, edges_, vertices_;
  TopTools_IndexedDataMapOfShapeListOfShape edge_faces_, vertex_edges_;
  std::vector<int> vertex_ids_, edge_ids_, face_ids_;
};

// The entity block of a model: a design entity of the model's source, then
// per part its (detail and) solid with names, colour and mass properties,
// then the instances. The writers give each part's face ids. 0, or -1 when
// a part cannot be turned into entities.
int model_block(const model &m, gco_block *block, std::vector<shape_writer> *writers);
