// The bounding-box representation of a shape: its geometry replaced by six
// plane faces around its box, or by a datum point at the box's centre that
// may carry the assembly's name. Copyright notices stay with the shape.
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ikvf.h"
#include "kapp.h"

namespace {

// The recipe's "bBoxColor": exactly three numbers give the plain-colour
// appearance of that colour (each number out of 255); anything else none.
kappAppearance *boxColour(kvfFile *file) {
  const char *text = ikvfString(file, "bBoxColor");
  if (!text || !file->appearances) return nullptr;
  std::vector<float> values;
  for (const char *at = text;;) {
    char *end = nullptr;
    double value = std::strtod(at, &end);
    if (end == at) return nullptr;
    values.push_back(static_cast<float>(value / 255));
    while (*end == ' ') ++end;
    if (*end == '\0') break;
    if (*end != ',') return nullptr;
    at = end + 1;
  }
  if (values.size() != 3) return nullptr;
  return kappFileGetColourAppearance(file->appearances, values.data());
}

// A face without loops on the unit parameter square of the plane through
// the origin along the two axes.
void addPlaneFace(kvfFile *file, kvfAssembly *assembly, const double origin[3],
                  const double axisX[3], const double axisY[3]) {
  kglSurface *plane = kglSurfaceCreatePlane(origin, axisX, axisY, nullptr);
  double u[2] = {0, 1}, v[2] = {0, 1};
  kglSurfaceSetRange(plane, u, v);
  kvfAssemblyCreateFace(file, assembly, plane, nullptr);
}

// The box of the shape's geometry, else the assembly's stored box; false
// when neither holds one.
bool shapeBox(kvfAssembly *assembly, double box[6]) {
  if (assembly->shape && kglShapeGetBox(&assembly->shape->bodies, 0x402, box) == 0) return true;
  if (!(assembly->box[0] <= assembly->box[3])) return false;
  for (int i = 0; i < 6; ++i) box[i] = assembly->box[i];
  return true;
}

// A new empty shape that keeps the old one's notices that have a text, in
// their order.
void replaceShape(kvfAssembly *assembly) {
  std::vector<kvfCopyright *> notices;
  for (kvfCopyright *c = assembly->shape ? assembly->shape->copyrights : nullptr; c; c = c->next)
    notices.push_back(kvfCopyrightCopy(c));
  kvfShapeFree(assembly->shape);
  assembly->shape = kvfShapeCreate();
  for (auto at = notices.rbegin(); at != notices.rend(); ++at) {
    if ((*at)->text)
      kvfShapeAddCopyright(assembly->shape, *at);
    else
      kvfCopyrightFree(*at);
  }
}

void addBoxFaces(kvfFile *file, kvfAssembly *assembly, const double b[6]) {
  double x0 = b[0], y0 = b[1], z0 = b[2], x1 = b[3], y1 = b[4], z1 = b[5];
  double dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
  const double alongX[3] = {dx, 0, 0}, alongY[3] = {0, dy, 0}, downZ[3] = {0, 0, -dz};
  struct Face {
    double origin[3];
    const double *first, *second;
  };
  const Face faces[6] = {{{x0, y0, z1}, alongX, downZ},  {{x0, y1, z1}, alongX, downZ},
                         {{x0, y0, z0}, alongX, alongY}, {{x0, y0, z1}, alongX, alongY},
                         {{x1, y0, z1}, alongY, downZ},  {{x0, y0, z1}, alongY, downZ}};
  for (const Face &f : faces) addPlaneFace(file, assembly, f.origin, f.first, f.second);
}

} // namespace

int kvfAssemblyAddBoundingBox(kvfFile *file, kvfAssembly *assembly, int flags) {
  if (!file || !assembly) return 1;
  double box[6];
  bool boxed = shapeBox(assembly, box);
  replaceShape(assembly);
  kappAppearance *colour = boxColour(file);
  // An assembly without any extent keeps an empty shape: there is no box to draw.
  if (!boxed) return 1;
  if (flags & 0x80) {
    if (colour) file->currentAppearance = colour;
    addBoxFaces(file, assembly, box);
    return 1;
  }
  const double low[3] = {box[0], box[1], box[2]}, high[3] = {box[3], box[4], box[5]};
  return kvfAssemblyAddCentreLabel(file, assembly, low, high, flags & 0x200, colour);
}

int kvfAssemblyAddCentreLabel(kvfFile *file, kvfAssembly *assembly, const double p0[3],
                              const double p1[3], int label, kappAppearance *appearance) {
  double centre[3];
  for (int i = 0; i < 3; ++i) centre[i] = (p0[i] + p1[i]) / 2;
  kvfAssemblyCreateShape(assembly);
  kglDatumPoint *datum = kglDatumPointCreate(centre);
  kvfAssemblyAddDatumPoint(file, assembly, datum);
  if (appearance) datum->appearance = appearance;
  if (!label) return 1;
  kglMarkup *markup = kglMarkupCreate();
  std::memcpy(markup->point, centre, sizeof centre);
  // Type 9 is the datum point label, placed by code 2.
  markup->type = 9;
  markup->flags = (markup->flags & ~0xF00FFu) | 9 | (2u << 16) | KGL_MARKUP_POINT_SET;
  if (assembly->name) markup->text = kpgStrdup(assembly->name);
  kvfAssemblyAddMarkup(file, assembly, markup);
  return 1;
}

int kvfAssemblyAddBoxFace(kvfFile *file, kvfAssembly *assembly, const double p0[3],
                          const double p1[3], const double p2[3]) {
  double first[3], second[3];
  for (int i = 0; i < 3; ++i) {
    first[i] = p1[i] - p0[i];
    second[i] = p2[i] - p0[i];
  }
  kvfAssemblyCreateShape(assembly);
  addPlaneFace(file, assembly, p0, first, second);
  return 1;
}
