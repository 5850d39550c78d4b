// STEP files of kernel models: see occt_step.h.
#include "occt_step.h"

#include <BRepBuilderAPI_Transform.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

// The kernel's document and STEP sessions hold their allocations until the
// process ends: in a sanitizer build whose environment asks for leak
// detection (the test run), they are not ours to report. Every program that
// reads or writes STEP links this file.
extern "C" const char *__lsan_default_suppressions() { return "leak:libTK\n"; }

namespace {

// GetApplication returns the one application of the process, and NewDocument fills the handle
// passed to it. Reading and writing both find their shape and colour tools from this document's
// Main() label.
Handle(TDocStd_Document) new_document() {
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  return doc;
}

// Empty when the label has no name, which callers take as a cue to fall back on another one. Each
// UTF-16 unit outside printable ASCII becomes one underscore, so "Çam" gives "_am" and the length
// is kept.
std::string label_name(const TDF_Label &label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return "";
  const TCollection_ExtendedString &text = name->Get();
  std::string out;
  // Extended strings count their characters from 1, so the last index is Length() itself.
  for (int i = 1; i <= text.Length(); ++i) {
    const char16_t c = text.Value(i);
    out += c > 31 && c < 127 ? static_cast<char>(c) : '_';
  }
  return out;
}

// Red goes in bits 16 to 23, green in 8 to 15, blue in 0 to 7. Each channel is clamped before
// scaling, as a value above 1 would spill into its neighbour; 0.5 gives 127.5, rounded to 128.
unsigned packed(const Quantity_Color &c) {
  auto byte = [](double v) {
    return static_cast<unsigned>(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255));
  };
  return byte(c.Red()) << 16 | byte(c.Green()) << 8 | byte(c.Blue());
}

// The inverse of packed(): Quantity_TOC_RGB names the same components that Red(), Green() and
// Blue() return, so a colour keeps its value through both.
Quantity_Color unpacked(unsigned c) {
  return Quantity_Color(((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                        Quantity_TOC_RGB);
}

// Searches at every depth, so a compound with one solid among its sheets counts as solid.
bool has_solid(const TopoDS_Shape &shape) { return TopExp_Explorer(shape, TopAbs_SOLID).More(); }

// The parts and placements of a read document.
class step_parts {
 public:
  step_parts(const Handle(TDocStd_Document) & doc, model *out)
      : shapes_(XCAFDoc_DocumentTool::ShapeTool(doc->Main())),
        colours_(XCAFDoc_DocumentTool::ColorTool(doc->Main())),
        model_(out) {}

  // One assembly among the free shapes sends them all through place(), so a loose part beside it
  // gets an instance with the identity transform. Without an assembly the model has parts and no
  // instances.
  bool read() {
    TDF_LabelSequence free;
    shapes_->GetFreeShapes(free);
    bool assembly = false;
    for (const TDF_Label &label : free) assembly = assembly || XCAFDoc_ShapeTool::IsAssembly(label);
    for (const TDF_Label &label : free) {
      if (assembly)
        place(label, gp_Trsf(), label_name(label));
      else
        part_of(label);
    }
    return !model_->parts.empty();
  }

 private:
  // The part of a simple shape, added once.
  int part_of(const TDF_Label &label) {
    // Labels identify parts: three components that refer to one shape give one part and three
    // instances.
    for (const auto &[known, index] : parts_)
      if (known.IsEqual(label)) return index;
    placed_part part;
    part.name = label_name(label);
    // The number is the part's position counted from 1: in a model "bracket" that already has two
    // parts, an unnamed one becomes "bracket_3".
    if (part.name.empty())
      part.name = model_->name + "_" + std::to_string(model_->parts.size() + 1);
    part.file = part.name;
    part.shape = XCAFDoc_ShapeTool::GetShape(label);
    // The part is kept in its own coordinates; in an assembly, the instance's matrix alone carries
    // the placement.
    part.shape.Location(TopLoc_Location());
    part.open = !has_solid(part.shape);
    Quantity_Color colour;
    // The first colour found wins: the label's surface colour, its general colour, then a surface
    // colour recorded for the shape itself. With none of them, part.colour keeps its initial
    // value.
    if (colours_->GetColor(label, XCAFDoc_ColorSurf, colour) ||
        colours_->GetColor(label, XCAFDoc_ColorGen, colour) ||
        colours_->GetColor(part.shape, XCAFDoc_ColorSurf, colour))
      part.colour = packed(colour);
    model_->parts.push_back(part);
    parts_.emplace_back(label, static_cast<int>(model_->parts.size()) - 1);
    return parts_.back().second;
  }

  // An assembly's components, or a part placed by the transform.
  void place(const TDF_Label &label, const gp_Trsf &where, const std::string &name) {
    // A component only refers to its part or subassembly, so the reference is followed before the
    // kind is tested. A label that is no reference stands for itself.
    TDF_Label shape = label;
    if (XCAFDoc_ShapeTool::IsReference(label)) XCAFDoc_ShapeTool::GetReferredShape(label, shape);
    if (XCAFDoc_ShapeTool::IsAssembly(shape)) {
      TDF_LabelSequence components;
      XCAFDoc_ShapeTool::GetComponents(shape, components);
      for (const TDF_Label &c : components) {
        // The component's own location acts first and the parent's after it, so the parent stands
        // on the left. With a parent turned 90 degrees about z and a child moved by (1, 0, 0), the
        // part's origin lands at (0, 1, 0).
        const gp_Trsf placed = where * XCAFDoc_ShapeTool::GetLocation(c).Transformation();
        const std::string child = label_name(c);
        // An unnamed component takes the name of the level above it.
        place(c, placed, child.empty() ? name : child);
      }
      return;
    }
    instance i{};
    i.part = part_of(shape);
    i.name = name.empty() ? model_->parts[i.part].name : name;
    // The entity matrix multiplies row vectors (p L + T): the transpose.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) i.matrix[3 * r + c] = where.Value(c + 1, r + 1);
    // Column 4 of gp_Trsf, whose indices start at 1, is the translation; it fills the last three
    // of the twelve matrix values.
    for (int c = 0; c < 3; ++c) i.matrix[9 + c] = where.Value(c + 1, 4);
    model_->instances.push_back(i);
  }

  Handle(XCAFDoc_ShapeTool) shapes_;
  Handle(XCAFDoc_ColorTool) colours_;
  model *model_;
  std::vector<std::pair<TDF_Label, int>> parts_;
};

// Cuts at the first dot after the last separator, not at the extension: "out/bracket.v2.stp" gives
// "bracket".
std::string stem_of(const std::string &path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Of the 3 x 3 part in the first nine values; the translation plays no role. A negative result
// means the placement mirrors, whether the matrix is read by rows or by columns.
double determinant(const double *l) {
  return l[0] * (l[4] * l[8] - l[5] * l[7]) - l[1] * (l[3] * l[8] - l[5] * l[6]) +
         l[2] * (l[3] * l[7] - l[4] * l[6]);
}

// The false passed to AddShape keeps a compound as one part instead of expanding it into an
// assembly.
TDF_Label add_part(const Handle(XCAFDoc_ShapeTool) & shapes,
                   const Handle(XCAFDoc_ColorTool) & colours, const TopoDS_Shape &shape,
                   const std::string &name, unsigned colour) {
  const TDF_Label label = shapes->AddShape(shape, false);
  TDataStd_Name::Set(label, name.c_str());
  colours->SetColor(label, unpacked(colour), XCAFDoc_ColorSurf);
  return label;
}

} // namespace

int read_step_model(const std::string &path, model *out) {
  *out = model{};
  // Must be set before step_parts runs, since unnamed parts take their names from it.
  out->name = stem_of(path);
  out->options.source_code = 23;
  out->options.source_name = "STEP";
  Handle(TDocStd_Document) doc = new_document();
  STEPCAFControl_Reader reader;
  reader.SetColorMode(true);
  reader.SetNameMode(true);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone || !reader.Transfer(doc)) {
    fprintf(stderr, "cannot read [%s] as STEP\n", path.c_str());
    return -1;
  }
  if (!step_parts(doc, out).read()) {
    fprintf(stderr, "[%s] holds no shape\n", path.c_str());
    return -1;
  }
  return 0;
}

int write_step_model(const model &m, const std::string &path) {
  Handle(TDocStd_Document) doc = new_document();
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  // parts follows the order of m.parts, so an instance's part index serves both lists. The
  // mirrored labels start null and are filled when first needed, so mirroring instances of one
  // part share one copy.
  std::vector<TDF_Label> parts, mirrored(m.parts.size());
  for (const placed_part &part : m.parts)
    parts.push_back(add_part(shapes, colours, part.shape, part.name, part.colour));
  if (!m.instances.empty()) {
    const TDF_Label top = shapes->NewShape();
    TDataStd_Name::Set(top, m.name.c_str());
    for (const instance &i : m.instances) {
      double l[12];
      // A working copy, as the mirroring case below changes signs and the instance is const.
      std::copy(i.matrix, i.matrix + 12, l);
      TDF_Label part = parts[i.part];
      if (determinant(l) < 0) {
        // The mirror in x of the part's own coordinates, then the rotation
        // that is left.
        if (mirrored[i.part].IsNull()) {
          // The axis system's main direction is x, so the mirror plane is x = 0 and only the sign
          // of x changes.
          gp_Trsf mirror;
          mirror.SetMirror(gp_Ax2(gp::Origin(), gp::DX()));
          const placed_part &p = m.parts[i.part];
          mirrored[i.part] =
              add_part(shapes, colours, BRepBuilderAPI_Transform(p.shape, mirror, true).Shape(),
                       p.name + "_mirrored", p.colour);
        }
        part = mirrored[i.part];
        // Row 0 is the image of the x axis; negating it undoes the mirror already in the copy. For
        // the diagonal (1, 1, -1) this leaves (-1, 1, -1), a half turn about y: point (1, 2, 3) is
        // (-1, 2, 3) in the copy and lands at (1, 2, -3), as the original matrix would put it.
        for (int c = 0; c < 3; ++c) l[c] = -l[c];
      }
      gp_Trsf where;
      // The entity matrix multiplies row vectors: its transpose places the part.
      where.SetValues(l[0], l[3], l[6], l[9], l[1], l[4], l[7], l[10], l[2], l[5], l[8], l[11]);
      // The name goes on the component's label, not the part's, so instances sharing a part keep
      // their own names.
      const TDF_Label component = shapes->AddComponent(top, part, TopLoc_Location(where));
      TDataStd_Name::Set(component, i.name.c_str());
    }
    // Rebuilds the assembly's compound from its components, once all of them are in.
    shapes->UpdateAssemblies();
  }
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  if (!writer.Transfer(doc, STEPControl_AsIs) || writer.Write(path.c_str()) != IFSelect_RetDone) {
    fprintf(stderr, "cannot write [%s]\n", path.c_str());
    return -1;
  }
  return 0;
}
