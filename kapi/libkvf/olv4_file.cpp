// The OL v4 keyword geometry file: the oldest file of the OL family, a flat
// stream of keyword records, readable text or a gzip stream of one-byte
// keyword tokens followed by their values. This file holds the writer's
// state, its encoding primitives, the opening, the layer table and the walk
// over the bodies; olv4_records.cpp holds the surface, curve and mesh records.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ikvf.h"
#include "kvf_olv4.h"

namespace {

// The position in this table is the keyword's code, and the binary form writes that code as its
// single byte. Inserting, removing or reordering an entry would therefore change every later token
// and break the literal codes used throughout the writer. Entry 0 is empty, so no keyword has code
// 0; the last, UVmax, is 80.
const char *const kKeywords[] = {"",
                                 "Solid",
                                 "Facet",
                                 "EndFacet",
                                 "Outer",
                                 "Loop",
                                 "EndLoop",
                                 "normal",
                                 "vertex",
                                 "EndSolid",
                                 "color",
                                 "Line",
                                 "Arc",
                                 "Ellipse",
                                 "Spline",
                                 "End1",
                                 "End2",
                                 "Direction",
                                 "Size",
                                 "Measure_Unit",
                                 "FaceSet",
                                 "Vertex_Array",
                                 "Normal_Array",
                                 "Polygon_Array",
                                 "EndFaceSet",
                                 "SERVERERROR",
                                 "Nurb_Curve",
                                 "EndNurb_Curve",
                                 "Face",
                                 "EndFace",
                                 "Nurb_Surface",
                                 "EndNurb_Surface",
                                 "Loop2D",
                                 "EndLoop2D",
                                 "Plane",
                                 "Cylinder",
                                 "Cone",
                                 "Sphere",
                                 "Torus",
                                 "PS_Nurbc",
                                 "EndPS_Nurbc",
                                 "PS_String",
                                 "EndPS_String",
                                 "Polyline",
                                 "EndPolyline",
                                 "EndLine",
                                 "EndArc",
                                 "EndEllipse",
                                 "EndPlane",
                                 "EndCylinder",
                                 "EndCone",
                                 "EndSphere",
                                 "EndTorus",
                                 "Quilt",
                                 "EndQuilt",
                                 "LocalDefinition",
                                 "EndLocalDefinition",
                                 "OuterLoop2D",
                                 "UNDEF58",
                                 "UNDEF59",
                                 "LAYERDEF",
                                 "LAYERINDEX",
                                 "DATUMOBJ",
                                 "UNDEF65",
                                 "UNDEF64",
                                 "Frame",
                                 "Section",
                                 "EndSection",
                                 "ENDDATUM",
                                 "Control_Points",
                                 "Degree",
                                 "Degree_U",
                                 "Degree_V",
                                 "Non_Rational",
                                 "Rational",
                                 "Knots",
                                 "Knots_U",
                                 "Knots_V",
                                 "Bounds",
                                 "UVmin",
                                 "UVmax"};

// Keywords written with one leading space in the text form.
bool indented(int code) { return (code >= 15 && code <= 18) || (code >= 69 && code <= 80); }

// Labels the binary form leaves out: the values that follow them are enough.
bool textOnlyLabel(int code) { return code == 15 || code == 16 || code == 69 || code >= 78; }

bool ascii(const kvfOlV4Writer *w) { return w->ascii; }

// Folds any negative result of the string write into -1, so callers can pass the value straight on
// as their own status.
int text(kvfOlV4Writer *w, const char *s) { return kfuFileWriteString(w->file, s) < 0 ? -1 : 0; }

} // namespace

// Codes of 0 or less, or beyond the end of the table, yield an empty string and not a null
// pointer, so the result can be handed to printf-style calls unchecked.
const char *kvfOlV4KeywordName(int code) {
  return code > 0 && code < static_cast<int>(sizeof kKeywords / sizeof *kKeywords) ? kKeywords[code]
                                                                                   : "";
}

// ---- primitives ----------------------------------------------------------------------------

int kvfOlV4KeywordWrite(kvfOlV4Writer *w, int code, int ending) {
  if (!ascii(w)) {
    // Only ending 0 lets the binary form drop a label. Code 79 with ending 0 writes no byte at
    // all, while the same code with ending 1 still writes its token.
    if (ending == 0 && textOnlyLabel(code)) return 0;
    return kfuFileWriteUChar(w->file, static_cast<unsigned char>(code)) < 0 ? -1 : 0;
  }
  if (indented(code) && text(w, " ") < 0) return -1;
  if (text(w, kvfOlV4KeywordName(code)) < 0) return -1;
  return ending == 1 ? text(w, "\n") : ending == 2 ? text(w, " ") : 0;
}

// Starts a counted block. Binary is the token byte followed directly by the count. Text puts the
// count on its own Size line: code 21 with count 12 gives "Vertex_Array", then " Size 12".
int kvfOlV4KeywordSizeWrite(kvfOlV4Writer *w, int code, int count) {
  if (!ascii(w))
    return kfuFileWriteUChar(w->file, static_cast<unsigned char>(code)) < 0 ||
                   kfuFileWriteInt(w->file, count) < 0
               ? -1
               : 0;
  if (kvfOlV4KeywordWrite(w, code, 1) < 0) return -1;
  return kfuFilePrintf(w->file, " %s %d\n", kvfOlV4KeywordName(18), count) < 0 ? -1 : 0;
}

// In binary only the integer goes out, without a token, so a reader has to know from its position
// what it means. In text, code 71 with value 3 gives " Degree_U 3", and a nonzero line argument
// ends the line.
int kvfOlV4KeywordIntWrite(kvfOlV4Writer *w, int code, int value, int line) {
  if (!ascii(w)) return kfuFileWriteInt(w->file, value) < 0 ? -1 : 0;
  if (kfuFilePrintf(w->file, "%s%s %d", indented(code) ? " " : "", kvfOlV4KeywordName(code),
                    value) < 0)
    return -1;
  return line ? text(w, "\n") : 0;
}

// Precision is lost in both forms: binary narrows each double to a float, and text keeps six
// decimals, so 0.0000001 is printed as 0.000000. Text ends the row with a newline even when count
// is 0; binary then writes nothing.
int kvfOlV4DoublesWrite(kvfOlV4Writer *w, int count, const double *values) {
  for (int i = 0; i < count; ++i) {
    int r = ascii(w) ? kfuFilePrintf(w->file, " %f", values[i])
                     : kfuFileWriteFloat(w->file, static_cast<float>(values[i]));
    if (r < 0) return -1;
  }
  return ascii(w) ? text(w, "\n") : 0;
}

int kvfOlV4FloatsWrite(kvfOlV4Writer *w, int count, const float *values) {
  for (int i = 0; i < count; ++i) {
    int r = ascii(w) ? kfuFilePrintf(w->file, " %f", static_cast<double>(values[i]))
                     : kfuFileWriteFloat(w->file, values[i]);
    if (r < 0) return -1;
  }
  return ascii(w) ? text(w, "\n") : 0;
}

int kvfOlV4IntsWrite(kvfOlV4Writer *w, int count, const int32_t *values) {
  for (int i = 0; i < count; ++i) {
    int r =
        ascii(w) ? kfuFilePrintf(w->file, " %d", values[i]) : kfuFileWriteInt(w->file, values[i]);
    if (r < 0) return -1;
  }
  return ascii(w) ? text(w, "\n") : 0;
}

// Colour is a running state of the stream: a record is written only when the colour differs from
// the last one, and it holds for what follows. Writing a color keyword elsewhere without updating
// w->colour would make this comparison skip a change that is needed.
int kvfOlV4ColourWrite(kvfOlV4Writer *w, const float colour[3]) {
  // The comparison is on bytes, not values, so 0.0 and -0.0 count as different; that costs only a
  // redundant record.
  if (std::memcmp(colour, w->colour, sizeof w->colour) == 0) return 0;
  std::memcpy(w->colour, colour, sizeof w->colour);
  // The first colour of the whole file is kept and never replaced, because wireframesWrite returns
  // to it for wireframes in any later body.
  if (!w->hasFirstColour) {
    std::memcpy(w->firstColour, colour, sizeof w->firstColour);
    w->hasFirstColour = 1;
  }
  if (kvfOlV4KeywordWrite(w, 10, 0) < 0) return -1;
  return kvfOlV4FloatsWrite(w, 3, colour);
}

// Takes the material's ambient components as the colour, or 0.8 grey in all three channels when
// the appearance yields no material.
void kvfOlV4AppearanceColour(const kappAppearance *appearance, float colour[3]) {
  const kappMaterial *m = ikvfMaterialOf(appearance);
  for (int i = 0; i < 3; ++i) colour[i] = m ? m->ambient[i] : 0.8f;
}

// Returns 1 when the three axes form a right-handed, nearly perpendicular frame, and 0 otherwise.
// The unit vectors and lengths are filled in along the way, so after a 0 they may be only partly
// set and should not be used.
int kvfOlV4AxesCheck(int flags, const double X[3], const double Y[3], const double Z[3],
                     double unitX[3], double unitY[3], double unitZ[3], double lengths[3]) {
  const double *axes[3] = {X, Y, Z};
  double *units[3] = {unitX, unitY, unitZ};
  for (int a = 0; a < 3; ++a) {
    lengths[a] =
        std::sqrt(axes[a][0] * axes[a][0] + axes[a][1] * axes[a][1] + axes[a][2] * axes[a][2]);
    // Written as a negated comparison so that a NaN length is rejected along with a zero one,
    // before the division below.
    if (!(lengths[a] > 0)) return 0;
    for (int i = 0; i < 3; ++i) units[a][i] = axes[a][i] / lengths[a];
  }
  double c[3] = {unitX[1] * unitY[2] - unitX[2] * unitY[1],
                 unitX[2] * unitY[0] - unitX[0] * unitY[2],
                 unitX[0] * unitY[1] - unitX[1] * unitY[0]};
  // One test covers both perpendicularity and handedness, since X cross Y has length 1 only when X
  // and Y are at right angles. The limit 0.999 allows about 2.5 degrees of deviation; a mirrored Z
  // gives about -1 and fails.
  if (c[0] * unitZ[0] + c[1] * unitZ[1] + c[2] * unitZ[2] < 0.999) return 0;
  // Bit 1 of flags asks for equal X and Y lengths, bit 2 for equal X and Z lengths, with a
  // tolerance relative to X. With X of length 2 the allowed difference is 0.0002, so 2.0001 passes
  // and 2.0003 does not.
  if ((flags & 1) && std::fabs(lengths[0] - lengths[1]) > 1e-4 * lengths[0]) return 0;
  if ((flags & 2) && std::fabs(lengths[0] - lengths[2]) > 1e-4 * lengths[0]) return 0;
  return 1;
}

// ---- layers --------------------------------------------------------------------------------

namespace {

// Finds the attribute by comparing interned keys, not names. It returns null while w->layerKey is
// unset, so layer lookups find nothing until kvfOlV4LayerDefsWrite has interned the key.
kpgAttribute *layerAttribute(const kvfOlV4Writer *w, const kpgAttributeList *list) {
  if (!w->layerKey || !list) return nullptr;
  for (int i = 0; i < list->count; ++i)
    if (list->attributes[i]->key == w->layerKey) return list->attributes[i];
  return nullptr;
}

// Compares pointers, not characters: two values count as the same layer only when they share one
// address. The result is the zero-based position in w->layers, or -1.
int layerIndex(const kvfOlV4Writer *w, const char *value) {
  for (size_t i = 0; i < w->layers.size(); ++i)
    if (w->layers[i] == value) return static_cast<int>(i);
  return -1;
}

// Adds values not yet listed, from last to first. Values A, B in an empty table give B index 0 and
// A index 1. The table keeps the pointers themselves, so the attribute strings must outlive the
// writer's use of them.
void kvfOlV4LayersCollect(kvfOlV4Writer *w, const kpgAttributeList *list) {
  kpgAttribute *a = layerAttribute(w, list);
  for (int i = a ? a->count - 1 : -1; i >= 0; --i)
    if (layerIndex(w, a->values[i]) < 0) w->layers.push_back(a->values[i]);
}

} // namespace

// Must run before any body is written, as it fills the table that kvfOlV4LayerIndexWrite looks up.
// The whole shape is walked first and the definitions are written afterwards, in table order; a
// layer's number is not stored but follows from its place in that order.
int kvfOlV4LayerDefsWrite(kvfOlV4Writer *w) {
  w->layerKey = kpgAttributeNameIntern("Layer", 0);
  if (!w->layerKey) return 0;
  for (kglBody *body = w->shape->bodies; body; body = body->next) {
    kvfOlV4LayersCollect(w, &body->attributes);
    for (kglRegion *region = body->regions; region; region = region->next)
      for (kglShell *shell = region->shells; shell; shell = shell->next) {
        for (kglEdgeList *l = shell->edgeLists; l; l = l->next)
          kvfOlV4LayersCollect(w, &l->attributes);
        for (kglFace *f = shell->faces; f; f = f->next) kvfOlV4LayersCollect(w, &f->attributes);
      }
  }
  ikvfFrame().progressTick();
  for (const char *layer : w->layers) {
    std::string name = layer;
    // Spaces become underscores in both forms, which keeps the name a single word on its text
    // line. Only the copy is changed, so the lookup by original pointer still works.
    for (char &c : name)
      if (c == ' ') c = '_';
    if (kvfOlV4KeywordWrite(w, 60, 2) < 0) return -1;
    // The binary length includes the terminating null, which is written too: "Top Left" becomes
    // "Top_Left" with length 9 and nine bytes.
    int r = ascii(w) ? kfuFilePrintf(w->file, "%s\n", name.c_str())
                     : (kfuFileWriteInt(w->file, static_cast<int32_t>(name.size() + 1)) < 0
                            ? -1
                            : kfuFileWriteArray(w->file, static_cast<int64_t>(name.size() + 1), 1,
                                                name.c_str()));
    if (r < 0) return -1;
  }
  return 0;
}

// Writes one LAYERINDEX record per layer value, so an object on two layers gets two records.
// Values missing from the table are skipped without an error.
int kvfOlV4LayerIndexWrite(kvfOlV4Writer *w, const kpgAttributeList *attributes) {
  kpgAttribute *a = layerAttribute(w, attributes);
  for (int i = a ? a->count - 1 : -1; i >= 0; --i) {
    int32_t index = layerIndex(w, a->values[i]);
    if (index < 0) continue;
    if (kvfOlV4KeywordWrite(w, 61, 0) < 0 || kvfOlV4IntsWrite(w, 1, &index) < 0) return -1;
  }
  return 0;
}

// ---- bodies --------------------------------------------------------------------------------

namespace {

// A result of 2 from kvfOlV4SurfaceWrite is the one that calls for trim loops. On any other
// non-negative result the secondary surface, if there is one, is tried in its place; if that does
// not give 2 either, the face still counts as written.
int faceSurfaceWrite(kvfOlV4Writer *w, kglFace *face) {
  int r = kvfOlV4SurfaceWrite(w, face);
  if (r < 0) return -1;
  if (r == 2) return kvfOlV4TrimLoopsWrite(w, face);
  if (!face->secondarySurface || kglFaceSwapSurfaces(face) < 0) return 0;
  r = kvfOlV4SurfaceWrite(w, face);
  if (r == 2) r = kvfOlV4TrimLoopsWrite(w, face);
  // The swap altered the caller's face, so it is undone on success and failure alike. It has to
  // come after the trim loops, which are written while the secondary surface is in place.
  kglFaceSwapSurfaces(face);
  return r < 0 ? -1 : 0;
}

// The colour goes out ahead of the Face keyword. A mesh lies between Face and EndFace when the
// face also has a surface; a face with only a mesh writes its face set with no such brackets.
int faceWrite(kvfOlV4Writer *w, kglFace *face) {
  float colour[3];
  kvfOlV4AppearanceColour(face->appearance, colour);
  if (kvfOlV4ColourWrite(w, colour) < 0) return -1;
  if (face->surface) {
    if (kvfOlV4KeywordWrite(w, 28, 1) < 0 || kvfOlV4LayerIndexWrite(w, &face->attributes) < 0 ||
        faceSurfaceWrite(w, face) < 0)
      return -1;
  }
  if (face->mesh && kvfOlV4FaceSetWrite(w, face->mesh, &face->attributes) < 0) return -1;
  return face->surface ? kvfOlV4KeywordWrite(w, 29, 1) : 0;
}

// Null entries and edges without a curve are passed over silently, so fewer curves than count may
// be written.
int edgesWrite(kvfOlV4Writer *w, kglEdge *const *edges, int count) {
  for (int i = 0; i < count; ++i)
    if (edges[i] && edges[i]->curve && kvfOlV4CurveWrite(w, edges[i]->curve, 0, 0, nullptr) < 0)
      return -1;
  return 0;
}

int shellWrite(kvfOlV4Writer *w, kglShell *shell) {
  for (kglFace *face = shell->faces; face; face = face->next)
    if (faceWrite(w, face) < 0) return -1;
  for (kglEdgeList *list = shell->edgeLists; list; list = list->next) {
    float colour[3];
    kvfOlV4AppearanceColour(list->appearance, colour);
    if (kvfOlV4ColourWrite(w, colour) < 0 || edgesWrite(w, list->edges, list->edgeCount) < 0)
      return -1;
  }
  return 0;
}

// Goes back to the file's first colour, or to grey if none has been written yet, in which case
// that grey becomes the first colour. kvfOlV4ColourWrite drops the record when this colour is
// already current.
int wireframesWrite(kvfOlV4Writer *w, kglShell *shell) {
  static const float grey[3] = {0.8f, 0.8f, 0.8f};
  for (kglWireframe *wire = shell->wireframes; wire; wire = wire->next)
    if (kvfOlV4ColourWrite(w, w->hasFirstColour ? w->firstColour : grey) < 0 ||
        edgesWrite(w, wire->edges, wire->count) < 0)
      return -1;
  return 0;
}

// Type 0 is bracketed by Quilt and EndQuilt, type 1 by Solid and EndSolid, and every other type by
// DATUMOBJ and ENDDATUM. In binary the first two pairs carry a zero integer after both the opening
// and the closing token; the datum pair has none.
int bodyMark(kvfOlV4Writer *w, int type, bool end) {
  static const int codes[2][2] = {{53, 54}, {1, 9}};
  if (type != 0 && type != 1) return kvfOlV4KeywordWrite(w, end ? 68 : 62, 1);
  if (kvfOlV4KeywordWrite(w, codes[type][end], 1) < 0) return -1;
  return ascii(w) ? 0 : (kfuFileWriteInt(w->file, 0) < 0 ? -1 : 0);
}

} // namespace

// Shells are walked twice so that all faces and edge lists of the body, then its lodGroup, come
// before any wireframe. An error returns at once, leaving the body without its end mark.
int kvfOlV4BodyWrite(kvfOlV4Writer *w, kglBody *body) {
  if (bodyMark(w, body->bodyType, false) < 0) return -1;
  for (kglRegion *region = body->regions; region; region = region->next)
    for (kglShell *shell = region->shells; shell; shell = shell->next)
      if (shellWrite(w, shell) < 0) return -1;
  if (body->lodGroup && kvfOlV4FaceSetWrite(w, body->lodGroup, &body->attributes) < 0) return -1;
  for (kglRegion *region = body->regions; region; region = region->next)
    for (kglShell *shell = region->shells; shell; shell = shell->next)
      if (wireframesWrite(w, shell) < 0) return -1;
  return bodyMark(w, body->bodyType, true);
}

// ---- the file ------------------------------------------------------------------------------

int kvfOlV4ShapeWriteOpen(kvfOlV4Writer *w, kvfFile *file, kvfAssembly *assembly) {
  *w = kvfOlV4Writer();
  // The writer has already been reset at this point, so on these early returns its file and path
  // are null and kvfOlV4ShapeWrite can run its cleanup unconditionally.
  if (!file || !assembly || !assembly->shape) return -1;
  if (assembly->shape->copyrights) {
    kpgError(11161, 1, "Attempt to write copyrighted OL file to unsupported format\n");
    return -1;
  }
  w->output = file;
  w->assembly = assembly;
  w->shape = assembly->shape;
  w->meshGroup = assembly->shape->meshGroup;
  w->ascii = (file->outputFlags & KVF_OUTPUT_ASCII_OL) != 0;
  w->path = ikvfShapeFilePath(file, assembly, "olfiles", "ol");
  w->file = ikvfShapeFileOpen(w->path, w->ascii ? KFU_TEXT | KFU_C_LOCALE : KFU_COMPRESSED);
  if (!w->file) {
    kpgError(11106, 1, "Failed to open output file [%s]\n", ikvfShow(w->path));
    std::free(w->path);
    // Cleared because kvfOlV4ShapeWrite frees w.path on every route; a stale pointer would be
    // freed twice.
    w->path = nullptr;
    return -1;
  }
  // Both forms begin with the unit. In binary a 0xFF byte comes first, which lies outside the
  // keyword codes, then token 19, Measure_Unit, and its integer value.
  int r = w->ascii ? text(w, "Measure_Unit M\n")
                   : (kfuFileWriteUChar(w->file, 0xFF) < 0 || kfuFileWriteUChar(w->file, 19) < 0 ||
                              kfuFileWriteInt(w->file, 4) < 0
                          ? -1
                          : 0);
  // Unlike a failed open, this return leaves both the file and the path set, so the caller still
  // has to close the one and free the other.
  if (r < 0) {
    kpgError(11107, 1, "Failed to write to output file [%s]\n", w->path);
    return -1;
  }
  // Reached only once the header is written, so an open that fails leaves the mesh group
  // untouched, and it is done before any body is written.
  if (w->meshGroup) kotGroupNormalise(w->meshGroup, KOT_RANGE_ALL);
  // Makes the remembered colour differ from any with a non-negative first component, so the first
  // one is written. Without it, black (0, 0, 0) would match the freshly reset state and be left
  // out.
  w->colour[0] = -1;
  return 0;
}

// Runs the order the format needs: open, layer definitions, then bodies. The first failure stops
// the writing but not the cleanup, and every error comes back as -1.
int kvfOlV4ShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  kvfOlV4Writer w;
  int r = kvfOlV4ShapeWriteOpen(&w, file, assembly);
  if (r == 0) r = kvfOlV4LayerDefsWrite(&w);
  for (kglBody *body = r == 0 ? w.shape->bodies : nullptr; body; body = body->next)
    if ((r = kvfOlV4BodyWrite(&w, body)) < 0) break;
  // The close stands before the test of r so that the file is closed even after an earlier
  // failure. A close error is reported only when nothing went wrong before it.
  if (w.file && kfuFileClose(w.file) < 0 && r == 0) {
    kpgError(11107, 1, "Failed to write to output file [%s]\n", w.path);
    r = -1;
  }
  std::free(w.path);
  return r < 0 ? -1 : 0;
}
