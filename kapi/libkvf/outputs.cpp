// Output selection (which structure and shape writers run), the unit scale
// and up-axis turn of coordinates, the tessellation tolerances and the unit
// tables.
#include <cmath>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kfu.h"
#include "kgl.h"
#include "kot.h"
#include "kpg_filename.h"

namespace {

// Turns the settings of a file into the state its conversion works with. kvfFileSetupOutputs
// creates the directories, fills outputFlags and then installs the structure and shape writers,
// whose choice depends on those flags. ikvfFileSetupTolerances sets starting tolerances, and
// kvfFileSetSourceSize replaces them with a share of the model's size where the settings ask for a
// percentage. The scale is the product of three factors kept by updateScale; points, transforms
// and whole geometry objects are brought to output units with it, and objects and points are also
// turned when upAxis is 2.
struct FlagKey {
  const char *key;
  uint32_t bit;
  int defaultValue;
};

// A nonzero setting turns its bit on; the last column applies when the file has no such setting.
// The final bit is written as unsigned because it does not fit a signed 32-bit value.
const FlagKey kOutputFlags[] = {
    {"outputSource", 0x1, 0},
    {"outputAuthorState", 0x2, 0},
    {"outputLink", 0x8, 0},
    {"outputSingleShape", 0x10, 0},
    {"outputAnalytical", 0x20, 0},
    {"outputTessellation", 0x40, 1},
    {"outputTextAsLines", 0x80, 1},
    {"outputQXDatumLayer", 0x100, 1},
    {"outputDatumPlaneFace", 0x200, 1},
    {"outputAsciiED", 0x400, 0},
    {"outputAsciiOL", 0x800, 0},
    {"outputGzipCGM", 0x1000, 0},
    {"outputGzipDWG", 0x2000, 0},
    {"outputGzipHPGL", 0x4000, 0},
    {"outputSubComponent", 0x20000, 0},
    {"outputMassProps", 0x40000, 0},
    {"outputSolid", 0x80000, 1},
    {"outputWireframe", 0x100000, 0},
    {"outputCurve", 0x200000, 0},
    {"outputCosmeticGeom", 0x400000, 0},
    {"outputDatumQuilt", 0x800000, 0},
    {"outputDatumPlane", 0x1000000, 0},
    {"outputDatumCurve", 0x2000000, 0},
    {"outputDatumPoint", 0x4000000, 0},
    {"outputDatumAxis", 0x8000000, 0},
    {"outputDatumCsys", 0x10000000, 0},
    {"outputAnnotPlanar", 0x20000000, 0},
    {"outputAnnotFloat", 0x40000000, 0},
    {"outputAnnotScreen", 0x80000000u, 0},
};

// A row applies from the version in its first field upwards. Which of the two kinds is stored in
// structureKind depends on KVF_OUTPUT_ASCII_ED.
struct StructureRow {
  int from;
  kvfStructureWriter writer;
  const char *message;
  uint8_t xmlKind, binaryKind;
};

// By "outputQxLens", first matching row (from the version given up).
const StructureRow kStructureRows[] = {
    {1600, kvfQxsV3eWrite, "Generating ed v3e assembly files\n", 21, 22},
    {1500, kvfQxsV3dWrite, "Generating ed v3d assembly files\n", 19, 20},
    {1400, kvfQxsV3cWrite, "Generating ed v3c assembly files\n", 17, 18},
    {1300, kvfQxsV3bWrite, "Generating ed v3b assembly files\n", 15, 16},
    {1100, kvfQxsV3aWrite, "Generating ed v3a assembly files\n", 13, 14},
    {1010, kvfQxsV3Write, "Generating ed v3 assembly files\n", 11, 12},
    {910, kvfQxsV2aWrite, "Generating ed v2a assembly files\n", 9, 10},
    {900, kvfQxsV2Write, "Generating ed v2 assembly files\n", 5, 6},
    {700, kvfEdV1aWrite, "Generating ed v1a assembly files\n", 4, 4},
    {1, kvfEdV1Write, "Generating ed v1 assembly files\n", 4, 4},
};

// Every directory that must exist before the writers run; false when one
// cannot be created.
bool ensure(const std::string &directory) {
  return kpgFileNameCreatePath((directory + "/").c_str(), 0) >= 0;
}

// Without subDirMode everything shares one directory. With it, each chosen format gets its own
// branch: output directory "out" and subdirectory "a" give "out/olfiles/a" for q. The vdifiles
// directory takes no subdirectory. The first failure stops the rest.
bool createOutputDirectories(kvfFile *file, int q, int s, int o) {
  std::string base = file->outputDir ? file->outputDir : ".";
  std::string sub = file->subDir ? std::string("/") + file->subDir : std::string();
  if (!file->subDirMode) return ensure(base + sub);
  if (q > 0 && !ensure(base + "/olfiles" + sub)) return false;
  if (s > 0) {
    if (!ensure(base + "/vdifiles") || !ensure(base + "/geometry" + sub) ||
        !ensure(base + "/material" + sub) || !ensure(base + "/texture" + sub))
      return false;
  }
  return o <= 0 || ensure(base + "/oblconnect" + sub);
}

// structureKind holds one value, so the last writer installed decides it: with q at 1600 and o
// above 0 it ends as 1, although both writers run. A null writer changes neither the list nor the
// kind.
void installStructure(kvfFile *file, kvfStructureWriter writer, const char *message, uint8_t kind) {
  if (!writer) return;
  IKVF_MONITOR(KVF_MONITOR_OUTPUT, "%s", message);
  kvfFileAddStructureWriter(file, writer);
  file->structureKind = kind;
}

// A null message installs the writer silently, and a negative kind leaves shapeKind as an earlier
// writer set it.
void installShape(kvfFile *file, kvfShapeWriter writer, const char *message, int kind) {
  if (!writer) return;
  if (message) IKVF_MONITOR(KVF_MONITOR_OUTPUT, "%s", message);
  kvfFileAddShapeWriter(file, writer);
  if (kind >= 0) file->shapeKind = static_cast<uint8_t>(kind);
}

void selectStructureWriters(kvfFile *file, int q, int s, int o, const char *e) {
  // Cleared before the checks, so that a repeated set-up with assembly output switched off leaves
  // no writers behind.
  kvfFileClearStructureWriters(file);
  if (!(ikvfFrame().getAdapterFlags() & 1) || !ikvfInt(file, "outputAssembly", 0)) return;
  // Needs outputFlags complete, which is why kvfFileSetupOutputs fills them first.
  bool xml = (file->outputFlags & KVF_OUTPUT_ASCII_ED) != 0;
  // The rows must stay in falling order, as the first match wins: 1050 passes over the rows from
  // 1600 to 1100 and stops at 1010. A value of 0 or less matches none.
  for (const StructureRow &row : kStructureRows)
    if (q >= row.from) {
      installStructure(file, row.writer, row.message, xml ? row.xmlKind : row.binaryKind);
      break;
    }
  if (s >= 700)
    installStructure(file, kvfVdiV4Write, "Generating vdi v4 assembly files\n", 3);
  else if (s >= 1)
    installStructure(file, kvfVdiV3Write, "Generating vdi v3 assembly files\n", 3);
  if (o > 0) installStructure(file, kvfPsFileWrite, "Generating _ps assembly files\n", 1);
  if (e) {
    kvfStructureWriter writer = ikvfFrame().externWriterGetStructureWrite();
    // The external writer can be null even after a successful load; structureKind then keeps its
    // earlier value.
    if (writer) {
      IKVF_MONITOR(KVF_MONITOR_OUTPUT, "Generating output to external format %s files\n", e);
      kvfFileAddStructureWriter(file, writer);
      file->structureKind = 23;
    }
  }
}

// Installs at most one writer. 2000 is matched exactly, so larger values fall through to the ol
// formats: 2100 gives v9 with annotations and v8 without. 650 gives v7, and 0 gives none.
void selectGeometryWriter(kvfFile *file, int q) {
  bool annotations = (file->outputFlags & KVF_OUTPUT_ANNOTATION) != 0;
  if (q == 2000) {
    // Replaces the ".ol" that selectShapeWriters set just before.
    file->shapeExtension = ".qxg";
    installShape(file, kvfQxgShapeWrite, "Generating qxg v1 shape files\n", 12);
  } else if (q >= 1200 && annotations) {
    installShape(file, kvfOlV9ShapeWrite, "Generating ol v9 shape files\n", 11);
  } else if (q >= 1000) {
    installShape(file, kvfOlV8ShapeWrite, "Generating ol v8 shape files\n", 10);
  } else if (q >= 800) {
    installShape(file, kvfOlV7bShapeWrite, "Generating ol v7b shape files\n", 7);
  } else if (q >= 700) {
    installShape(file, kvfOlV7aShapeWrite, "Generating ol v7a shape files\n", 7);
  } else if (q >= 621) {
    installShape(file, kvfOlV7ShapeWrite, "Generating ol v7 shape files\n", 7);
  } else if (q >= 600) {
    installShape(file, kvfOlV6ShapeWrite, "Generating ol v6 shape files\n", 6);
  } else if (q >= 1) {
    installShape(file, kvfOlV4ShapeWrite, "Generating ol v4 shape files\n", 4);
  }
}

// The extension is reset and the old writers are removed even when shape output is off. As with
// structures, the last writer that brings a kind decides shapeKind.
void selectShapeWriters(kvfFile *file, int q, int s, int o, const char *e) {
  file->shapeExtension = ".ol";
  kvfFileClearShapeWriters(file);
  if (!ikvfInt(file, "outputShape", 0)) return;
  int flags = ikvfFrame().getAdapterFlags();
  if (flags & 2) {
    selectGeometryWriter(file, q);
    if (e)
      installShape(file, ikvfFrame().externWriterGetShapeWrite(),
                   "Generating gltf 2.0 shape files\n", 13);
    if (s > 0) installShape(file, kvfBgfShapeWrite, "Generating bgf shape files\n", 2);
    if (o > 0) installShape(file, kvfGbfShapeWrite, "Generating gbf shape files\n", 1);
  }
  // Thumbnails have their own adapter flag and so can be written without any geometry. The -1
  // keeps the kind of the geometry writer.
  if (flags & 8) installShape(file, kvfQxtShapeWrite, "Generating qxt thumbnail files\n", -1);
}

// Has to run after selectShapeWriters, which would clear the writer installed here. The drawing
// flag is set whether drawings come from the shape or not.
void selectDrawings(kvfFile *file, int q) {
  if (!(ikvfFrame().getAdapterFlags() & 4) || !ikvfInt(file, "outputDrawing", 0) || q <= 0) return;
  if (ikvfInt(file, "generateDrawingFromShape", 0))
    installShape(file, kvfHpglShapeDrawingWrite, "Generating hpgl shapeDrawing files\n", -1);
  else
    IKVF_MONITOR(KVF_MONITOR_OUTPUT, "Generating drawing files\n");
  file->outputFlags |= KVF_OUTPUT_DRAWING;
}

// Run mode 3 touches the zip64 switch when the setting is present, and can turn it off as well as
// on. In other modes a value of 0 or less leaves the switch as it is.
void selectZip64(kvfFile *file) {
  int value = ikvfInt(file, "outputZip64", 1);
  if (ikvfFrame().getRunMode() == 3) {
    if (!ikvfHas(file, "outputZip64")) return;
    kfuZipSetZip64(value > 0);
    IKVF_MONITOR(KVF_MONITOR_OUTPUT, "%s zip64 output in worker mode based on recipe option\n",
                 value > 0 ? "Enabling" : "Disabling");
  } else if (value > 0) {
    kfuZipSetZip64(1);
  }
}

} // namespace

int kvfFileSetupOutputs(kvfFile *file) {
  file->outputFlags = 0;
  // Without the setting the highest possible version is taken, which selects the first structure
  // row.
  int q = ikvfInt(file, "outputQxLens", 2147483647);
  int s = ikvfInt(file, "outputShambox", 0);
  int o = ikvfInt(file, "outputOBLConnect", 0);
  const char *e = ikvfString(file, "outputExternFormat");
  if (e && !*e) e = nullptr;
  // A writer that fails to load costs its own format alone: clearing e keeps it out of the later
  // steps while the other formats go on.
  if (e && ikvfFrame().externWriterLoad(file, e) != 1) {
    kpgWarning(1, "Failed to load & initialize external writer (%s) skipping conversion type\n", e);
    e = nullptr;
  }
  if (q <= 0 && s <= 0 && o <= 0 && !e)
    kpgError(KVF_ERROR_NO_OUTPUT_FORMAT, 1, "No output format has been selected.\n");
  if (!createOutputDirectories(file, q, s, o)) return -1;
  // Comes before the writers are chosen, because ASCII_ED and the annotation bits steer that
  // choice.
  for (const FlagKey &flag : kOutputFlags)
    if (ikvfInt(file, flag.key, flag.defaultValue)) file->outputFlags |= flag.bit;
  selectStructureWriters(file, q, s, o, e);
  selectShapeWriters(file, q, s, o, e);
  selectDrawings(file, q);
  // Installed after selectShapeWriters, which empties the list.
  if (ikvfFrame().getGraphicsFlags() & 2) installShape(file, kvfShapeScreenView, nullptr, -1);
  int sided = ikvfInt(file, "outputSided", 0);
  if (sided == 1)
    file->outputFlags |= KVF_OUTPUT_SIDED_1;
  else if (sided == 2)
    file->outputFlags |= KVF_OUTPUT_SIDED_2;
  selectZip64(file);
  return 0;
}

// Appends a writer unless it is installed already; the slots are fixed.
template <typename Writer, size_t N>
static void addWriter(Writer (&slots)[N], int32_t &count, Writer writer, const char *kind) {
  if (!writer) return;
  // A writer is kept once, so selecting it twice does not make it run twice.
  for (int i = 0; i < count; ++i)
    if (slots[i] == writer) return;
  // The capacity comes from the array type, so enlarging the array in kvfFile is enough to allow
  // more writers.
  if (count >= static_cast<int32_t>(N)) {
    kpgWarning(1, "No room for another %s writer\n", kind);
    return;
  }
  slots[count++] = writer;
}

void kvfFileAddStructureWriter(kvfFile *file, kvfStructureWriter writer) {
  addWriter(file->structureWriters, file->structureWriterCount, writer, "structure");
}

void kvfFileAddShapeWriter(kvfFile *file, kvfShapeWriter writer) {
  addWriter(file->shapeWriters, file->shapeWriterCount, writer, "shape");
}

void kvfFileClearStructureWriters(kvfFile *file) {
  file->structureWriterCount = 0;
  std::memset(file->structureWriters, 0, sizeof file->structureWriters);
}

void kvfFileClearShapeWriters(kvfFile *file) {
  file->shapeWriterCount = 0;
  std::memset(file->shapeWriters, 0, sizeof file->shapeWriters);
}

// ---- tolerances -----------------------------------------------------------------

// The file's own settings and the process-wide ones, set together.
static void setTolerance(kvfFile *file, double value) {
  kglSetTolerance(value);
  kglTessSettingsSetTolerance(&file->tessSettings, value);
}

static void setChordHeight(kvfFile *file, double value) {
  kglSetMaxChordHeight(value);
  kglTessSettingsSetMaxChordHeight(&file->tessSettings, value);
}

static void setEdgeLength(kvfFile *file, double value) {
  kglSetMaxEdgeLength(value);
  kglTessSettingsSetMaxEdgeLength(&file->tessSettings, value);
}

// Starts from the process-wide settings and overrides tolerance, chord height, edge length and
// edge angle. The flags record which settings were given, for kvfFileSetSourceSize to consult once
// the size is known.
void ikvfFileSetupTolerances(kvfFile *file) {
  file->tessSettings = kglTessSettingsCurrent();
  file->toleranceFlags = 0;
  double u = ikvfDouble(file, "kglTolMin", 0);
  if (u > 0) file->toleranceFlags |= KVF_TOL_MIN;
  double v = ikvfDouble(file, "kglTolMax", 0);
  if (v > 0) {
    file->toleranceFlags |= KVF_TOL_MAX;
    // With both limits the start value is their middle: 0.1 and 0.3 give 0.2. With the upper limit
    // alone it is that limit.
    u = (file->toleranceFlags & KVF_TOL_MIN) ? (u + v) / 2 : v;
  }
  setTolerance(file, u);
  // Without limits the tolerance is still 0 here, so it has to come from the size; an explicit
  // percentage asks for that as well.
  if (!(file->toleranceFlags & (KVF_TOL_MIN | KVF_TOL_MAX)) ||
      ikvfDouble(file, "kglTolPerc", 0) > 0)
    file->toleranceFlags |= KVF_TOL_PERCENT;
  double c = ikvfDouble(file, "chordHeight", 0);
  if (c > 0) {
    file->toleranceFlags |= KVF_TOL_CHORD;
    // chordHeight is a factor of the tolerance, not a length: 0.5 at a tolerance of 0.2 gives 0.1.
    // Without it the chord height equals the tolerance.
    c *= u;
  } else {
    c = u;
  }
  setChordHeight(file, c);
  double l = ikvfDouble(file, "edgeLength", 0);
  if (l > 0) {
    file->toleranceFlags |= KVF_TOL_EDGE_LENGTH;
    l *= u;
  } else {
    // Unlike the chord height, a missing edge length does not fall back to the tolerance but
    // becomes 0.
    l = 0;
  }
  setEdgeLength(file, l);
  double a = ikvfDouble(file, "edgeAngle", 0);
  // Degrees become radians, so 180 gives pi. Zero and negative values are passed on unchanged.
  kglSetMaxEdgeAngle(a > 0 ? a * M_PI / 180 : a);
  kglTessSettingsSetMaxEdgeAngle(&file->tessSettings, a > 0 ? a * M_PI / 180 : a);
}

// Takes the size in model units; file->scale turns it into metres, so the scale must be set
// beforehand. The state flag is set even when the tolerance does not depend on the size.
void kvfFileSetSourceSize(kvfFile *file, double size) {
  IKVF_MONITOR(KVF_MONITOR_OUTPUT, "Setting source file size to %g (%gm)\n", size,
               size * file->scale);
  file->stateFlags |= KVF_STATE_SOURCE_SIZE;
  if (!(file->toleranceFlags & KVF_TOL_PERCENT)) return;
  // The setting is a percentage, 0.05 by default: a size of 2000 at a scale of 0.001 is 2 m and
  // gives a tolerance of 0.001.
  double t = size * file->scale * ikvfDouble(file, "kglTolPerc", 0.05) * 0.01;
  // The computed value is held within the limits that were given. With a lower limit of 0.002, a
  // result of 0.001 is raised to 0.002, and the upper limit is then not consulted.
  if ((file->toleranceFlags & KVF_TOL_MIN) && ikvfDouble(file, "kglTolMin", t) > t)
    t = ikvfDouble(file, "kglTolMin", t);
  else if (file->toleranceFlags & KVF_TOL_MAX)
    t = std::fmin(t, ikvfDouble(file, "kglTolMax", t));
  bool chordFactor = (file->toleranceFlags & KVF_TOL_CHORD) != 0;
  double chordKey = ikvfDouble(file, "chordHeight", 0);
  double chord = chordFactor && chordKey > 0 ? chordKey * t : t;
  const kglTessSettings &now = file->tessSettings;
  bool keepLarger = (file->outputFlags & KVF_OUTPUT_SINGLE_SHAPE) && now.tolerance != KGL_NOT_SET &&
                    now.tolerance * 1000 > t;
  if (keepLarger) {
    // When the tolerance in force is kept, a chord height that was set is kept with it; one not
    // yet set is filled in from the new value.
    if (now.maxChordHeight == KGL_NOT_SET) setChordHeight(file, chord);
  } else {
    setTolerance(file, t);
    setChordHeight(file, chord);
  }
  // A positive edge length belongs to the tolerance being kept and stays with it.
  if (keepLarger && now.maxEdgeLength > 0) return;
  double edgeKey = ikvfDouble(file, "edgeLength", 0);
  if ((file->toleranceFlags & KVF_TOL_EDGE_LENGTH) && edgeKey > 0) setEdgeLength(file, edgeKey * t);
}

// ---- units and scale --------------------------------------------------------------

static void updateScale(kvfFile *file) {
  // Any change to one of the three factors must end here, or scale and its flag drift apart. A
  // model unit of 0.001 with a recipe scale of 2 and no extra scale gives 0.002 and sets the flag;
  // a product of exactly 1 clears it.
  file->scale = file->modelUnit * file->recipeScale * file->extraScale;
  if (file->scale != 1)
    file->scaleFlags |= KVF_SCALE_ACTIVE;
  else
    file->scaleFlags &= ~KVF_SCALE_ACTIVE;
}

void kvfFileSetUnitScale(kvfFile *file, double factor) {
  // A factor is taken while the file is marked as having no unit of its own. The mark is not
  // removed, so a later call replaces the factor.
  if (!(file->scaleFlags & KVF_SCALE_NO_UNIT)) return;
  file->modelUnit = factor;
  updateScale(file);
}

void kvfFileSetExtraScale(kvfFile *file, double factor) {
  if (factor == file->extraScale) return;
  file->extraScale = factor;
  updateScale(file);
}

static double activeScale(const kvfFile *file) {
  return (file->scaleFlags & KVF_SCALE_ACTIVE) ? file->scale : 1;
}

// Works in place: y is saved first because its slot is overwritten by z. (1, 2, 3) becomes (1, 3,
// -2), and lengths do not change.
template <typename T>
static void turn(const kvfFile *file, T *p) {
  if (file->upAxis != 2) return;
  T y = p[1];
  p[1] = p[2];
  p[2] = -y;
}

void kvfFileTransformPoint(kvfFile *file, double *point) {
  if (file->scaleFlags & KVF_SCALE_ACTIVE)
    for (int i = 0; i < 3; ++i) point[i] *= file->scale;
  turn(file, point);
}

void kvfFileTransformFloatPoint(kvfFile *file, float *point) {
  if (file->scaleFlags & KVF_SCALE_ACTIVE) {
    // Narrowed once, so results can differ in the last digits from those of kvfFileTransformPoint.
    float s = static_cast<float>(file->scale);
    for (int i = 0; i < 3; ++i) point[i] *= s;
  }
  turn(file, point);
}

// Directions are turned but not scaled, so a unit vector keeps its length.
void kvfFileAxisSwapDirection(kvfFile *file, double *direction) { turn(file, direction); }
void kvfFileAxisSwapFloatDirection(kvfFile *file, float *direction) { turn(file, direction); }

// A point with two coordinates has no up axis to turn, so it is scaled and nothing else.
void kvfFileScalePoint2(kvfFile *file, double *point) {
  point[0] *= activeScale(file);
  point[1] *= activeScale(file);
}

void kvfFileScaleTransform(kvfFile *file, double *transform) {
  if (!(file->scaleFlags & KVF_SCALE_ACTIVE)) return;
  // Elements 12 to 14 are the translation. Scaling them alone moves the placement to output units
  // and leaves the rotation part as it was: 100 at a scale of 0.001 becomes 0.1.
  for (int i = 12; i < 15; ++i) transform[i] *= file->scale;
}

double kvfFileGetToleranceInModelUnits(kvfFile *file) {
  return file->tessSettings.tolerance * 1000 / file->scale;
}
// Divides by the scale to undo the step into output units: 0.002 at a scale of 0.001 is 2 model
// units.
double kvfFileGetChordHeightInModelUnits(kvfFile *file) {
  return file->tessSettings.maxChordHeight / file->scale;
}
double kvfFileGetEdgeLengthInModelUnits(kvfFile *file) {
  return file->tessSettings.maxEdgeLength / file->scale;
}

// ---- unit tables ------------------------------------------------------------------

static const double kLengthUnits[] = {1000,     1,           0.1,          0.01,       0.001,
                                      0.000001, 0.000000001, 1609.344,     0.9144,     0.3048,
                                      0.0254,   0.0000254,   0.0000000254, 0.0254 / 72};
// The position of an entry decides its unit code, so entries may be added at the end but not
// moved: 0.45359237 at index 5 has code 8.
static const double kMassUnits[] = {1000,      1,          0.001,          0.000001,
                                    907.18474, 0.45359237, 0.028349523125, 14.593903591998501};

// The code is the index plus 3, and 0 means no match. The margin is a thousandth of the entry, so
// it suits tiny and huge units alike: a length scale of 0.02541 still matches 0.0254 at index 10
// and gives 13.
template <size_t N>
static uint8_t unitFromScale(const double (&table)[N], double scale) {
  for (size_t i = 0; i < N; ++i)
    if (std::fabs(scale - table[i]) < 0.001 * table[i]) return static_cast<uint8_t>(i + 3);
  return 0;
}

uint8_t kvfLengthUnitFromScale(double scale) { return unitFromScale(kLengthUnits, scale); }
uint8_t kvfMassUnitFromScale(double scale) { return unitFromScale(kMassUnits, scale); }

// ---------------------------------------------------------------------------
// Object transforms: the turn matrix (which carries the scale) or the scale,
// applied once per record with the output pass bit
// ---------------------------------------------------------------------------

namespace {

// One call does all the work, since the matrix for the turn carries the scale as well. Calling the
// scale function after it would scale twice. With neither a turn nor an active scale the object
// stays untouched.
template <typename T>
void objectToOutput(kvfFile *file, T *object, void (*transform)(T *, const double *, uint32_t),
                    void (*scale)(T *, double, uint32_t)) {
  if (!object) return;
  bool scaled = (file->scaleFlags & KVF_SCALE_ACTIVE) != 0;
  double s = scaled ? file->scale : 1;
  if (file->upAxis == 2) {
    // Row vectors: (x, y, z) goes to (s x, -s z, s y).
    double turn[16] = {s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1};
    transform(object, turn, KGL_PASS_OUTPUT);
  } else if (scaled) {
    scale(object, s, KGL_PASS_OUTPUT);
  }
}

} // namespace

void kvfFileTransformCurve(kvfFile *file, kglCurve *curve) {
  objectToOutput(file, curve, kglCurveTransform, kglCurveScale);
}

void kvfFileTransformSurface(kvfFile *file, kglSurface *surface) {
  objectToOutput(file, surface, kglSurfaceTransform, kglSurfaceScale);
}

void kvfFileTransformFace(kvfFile *file, kglFace *face) {
  objectToOutput(file, face, kglFaceTransform, kglFaceScale);
}

void kvfFileTransformMarkup(kvfFile *file, kglMarkup *markup) {
  objectToOutput(file, markup, kglMarkupTransform, kglMarkupScale);
}

void kvfFileTransformDatumPoint(kvfFile *file, kglDatumPoint *datum) {
  objectToOutput(file, datum, kglDatumPointTransform, kglDatumPointScale);
}

void kvfFileTransformDatumAxis(kvfFile *file, kglDatumAxis *datum) {
  objectToOutput(file, datum, kglDatumAxisTransform, kglDatumAxisScale);
}

void kvfFileTransformDatumCsys(kvfFile *file, kglDatumCsys *datum) {
  objectToOutput(file, datum, kglDatumCsysTransform, kglDatumCsysScale);
}

// ---------------------------------------------------------------------------
// Size of one assembly's shape
// ---------------------------------------------------------------------------

namespace {

// Applies a shape's size as the source size without counting it as one;
// false for a box without extent.
template <typename T>
bool applyShapeSize(kvfFile *file, const T *min, const T *max) {
  T dx = max[0] - min[0], dy = max[1] - min[1], dz = max[2] - min[2];
  T diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Written as a negated comparison so that a diagonal that is not a number is refused too.
  if (!(diagonal > 0)) return false;
  uint32_t state = file->stateFlags;
  // kvfFileSetSourceSize multiplies by the scale, so dividing first makes the diagonal count as it
  // stands, as a size already in output units.
  kvfFileSetSourceSize(file, diagonal / file->scale);
  // Takes back the source-size flag that the call has just set, unless it was set before.
  file->stateFlags = state;
  return true;
}

} // namespace

// The mesh box is tried first and the box of the bodies second. A minimum equal to the largest
// float marks a mesh box that holds no points. The warning appears when neither has an extent, and
// the tolerances then stay as they were.
void kvfAssemblyCalcSize(kvfFile *file, kvfAssembly *assembly) {
  kvfShape *shape = assembly->shape;
  if (shape && shape->meshGroup && shape->meshGroup->box.min[0] != 3.4028235e38f &&
      applyShapeSize(file, shape->meshGroup->box.min, shape->meshGroup->box.max))
    return;
  double box[6];
  if (shape && kglShapeGetBox(&shape->bodies, 2, box) == 0 && applyShapeSize(file, box, box + 3))
    return;
  kpgWarning(1, "Failed to get assembly size\n");
}

// The reverse of kvfLengthUnitFromScale: code 13 leads to index 10 and 0.0254. Codes outside 3 to
// 16 give 0, which a caller must check before dividing by it.
double ikvfLengthUnitMetres(int unit) {
  int n = static_cast<int>(sizeof kLengthUnits / sizeof kLengthUnits[0]);
  return unit >= 3 && unit < n + 3 ? kLengthUnits[unit - 3] : 0;
}
