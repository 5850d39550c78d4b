// kvf: the assembly structure library. One output-file object (kvfFile) per
// conversion job holds the recipe's output selection, the source records, the
// output names and paths, the unit scale and tolerances, the assembly trees
// and the installed structure and shape writers.
//
// Results, unless a group says otherwise: an int is 0 on success and -1 on
// failure (after a numbered error); a function that makes a record returns
// it, or null on failure; a char * result is a heap text for the caller to
// free(), null when there is none; a question (Is...) answers 1 or 0.
#pragma once

#include "kpg_limits.h"
#include <cstddef>
#include <cstdint>

#include "kgl.h"
#include "kpg_attr.h"
#include "kpg_mem.h"

struct krcpFile;
struct kregNode;
struct kappFile;
struct kappAppearance;
struct kglEdgeLineStyle;
struct kglEdgeLineStyleList;
struct kvfFile;
struct kvfAssembly;
struct kvfPropertyGroup;
struct kvfLocator;
struct kglDatumCsys;
struct kotLodGroup;
struct kotObject;
struct kotVertex;
struct kotGroup;
struct tm;
struct kvfInstanceAppearanceOverride;
struct kfuFile;

// ---------------------------------------------------------------------------
// Codes, flags and limits
// ---------------------------------------------------------------------------

enum {
  KVF_ERROR_BAD_INSTANCE = 11000,
  KVF_ERROR_SOURCE_NOT_FOUND = 11095,
  KVF_ERROR_NAME_OUTSIDE = 11094, // a built output name outside the output directory
  KVF_ERROR_NO_SOURCE = 11096,
  KVF_ERROR_FILE_NAME_FIX = 11097,
  KVF_ERROR_OWN_DEPENDENCY = 11098, // an assembly instantiates its own library
  KVF_ERROR_LIBRARY_CYCLE = 11099,  // no library of the rest is free of dependencies
  KVF_ERROR_LIBRARY_STUCK = 11100,  // and none can be cut
  KVF_ERROR_CHILD_CYCLE = 11101,    // the same among the children of one library
  KVF_ERROR_CHILD_STUCK = 11102,
  KVF_ERROR_TWO_LIBRARY_COPIES = 11103, // a merge met two definitions of one library
  KVF_ERROR_COPYRIGHT_FILE = 11162,
  KVF_ERROR_SOURCE_OUTPUT_PATH = 11231,
  KVF_ERROR_NO_OUTPUT_FORMAT = 11232,
  KVF_ERROR_SOURCE_OUTPUT_LISTING = 11233,
};

// Monitor topics of module "kvf".
enum : uint32_t {
  KVF_MONITOR_INIT = 0x1,
  KVF_MONITOR_OUTPUT = 0x2,
  KVF_MONITOR_LIBRARY = 0x10,
  KVF_MONITOR_DEPENDENCY = 0x20,
  KVF_MONITOR_REORDER = 0x40,
  KVF_MONITOR_SHAPE = 0x100,
  KVF_MONITOR_WRITING = 0x200,
  KVF_MONITOR_FILE_NAME = 0x80000,
  KVF_MONITOR_LOD = 0x100000,
  KVF_MONITOR_MASS_PROPS = 0x200000,
};

// Output flags (recipe output switches).
enum : uint32_t {
  KVF_OUTPUT_SOURCE = 0x1,
  KVF_OUTPUT_AUTHOR_STATE = 0x2,
  KVF_OUTPUT_DRAWING = 0x4,
  KVF_OUTPUT_LINK = 0x8,
  KVF_OUTPUT_SINGLE_SHAPE = 0x10,
  KVF_OUTPUT_ANALYTICAL = 0x20,
  KVF_OUTPUT_TESSELLATION = 0x40,
  KVF_OUTPUT_TEXT_AS_LINES = 0x80,
  KVF_OUTPUT_QX_DATUM_LAYER = 0x100,
  KVF_OUTPUT_DATUM_PLANE_FACE = 0x200,
  KVF_OUTPUT_ASCII_ED = 0x400,
  KVF_OUTPUT_ASCII_OL = 0x800,
  KVF_OUTPUT_SIDED_1 = 0x8000,
  KVF_OUTPUT_SIDED_2 = 0x10000,
  KVF_OUTPUT_SUB_COMPONENT = 0x20000,
  KVF_OUTPUT_MASS_PROPS = 0x40000,
  KVF_OUTPUT_WIREFRAME = 0x100000,
  KVF_OUTPUT_ANNOTATION = 0xE0000000u,
};

// Mode flags.
enum : uint32_t {
  KVF_MODE_DIRECT = 0x1,
  KVF_MODE_DOUBLE = 0x100,
  KVF_MODE_PACKED = 0x400,
};

// State flags.
enum : uint32_t {
  KVF_STATE_NO_LIGHTS = 0x1,
  KVF_STATE_SOURCE_SIZE = 0x4,
  KVF_STATE_PACKAGE_SYNC = 0x8,
};

// Scale flags and tolerance flags.
enum : uint32_t {
  KVF_SCALE_NO_UNIT = 0x1,
  KVF_SCALE_ACTIVE = 0x2,
  KVF_TOL_PERCENT = 0x1,
  KVF_TOL_MIN = 0x2,
  KVF_TOL_MAX = 0x4,
  KVF_TOL_CHORD = 0x10,
  KVF_TOL_EDGE_LENGTH = 0x100,
};

// Source kinds.
enum {
  KVF_SOURCE_REFERENCE = 1,
  KVF_SOURCE_OPTIONAL = 2,
  KVF_SOURCE_IN_JOB = 3,
  KVF_SOURCE_OWN_JOB = 4,
  KVF_SOURCE_MISSING = 5,
  KVF_SOURCE_OWN_PATH = 6,
  KVF_SOURCE_TEXTURE = 8,
  KVF_SOURCE_TEXTURE_OPTIONAL = 9,
  KVF_SOURCE_TEXTURE_MISSING = 10,
  KVF_SOURCE_EXTERNAL = 16,
};

enum {
  KVF_SCOPES = 6,
  KVF_COUNTED_KINDS = 11,
  KVF_STRUCTURE_SLOTS = 4,
  // Room for every shape writer one selection can ask for at once.
  KVF_SHAPE_SLOTS = 8,
  KVF_TEXTURE_FORMATS = 15,
  KVF_NAME_SIZE = KPG_LIMIT_PATH,
};

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

typedef int (*kvfStructureWriter)(kvfFile *file);
typedef int (*kvfShapeWriter)(kvfFile *file, kvfAssembly *assembly);

struct kvfSource {
  kvfSource *next;
  int32_t depth; // smallest job depth at which the source was met
  int32_t kind;  // KVF_SOURCE_*
  char *path;
  char *workspace;
  char *part;
  char *form;
  char *outputName; // full path without extension
  kvfSource *mergedInto;
};

// A named camera placement of the output-file object.
struct kvfView {
  kvfView *next;
  kvfFile *owner;
  char *name;           // owned
  double transform[16]; // row vectors, translation in 12..14; identity at creation
  uint8_t flags;        // bit 0: the structure writer skips the view
};

// One level of the level-of-detail chain: how it is made from the level
// before, and the statistics of the last shape and of the conversion.
struct kvfLodLevel {
  float distance;        // switch distance in metres
  int32_t location;      // 1 in the faces' and edges' own LOD groups, 0 gathered into the body's
  int32_t type;          // 0 none, 1 copy unchanged, 2 reduce, 3 bounding boxes, 4 nothing
  float minReduction;    // percentage to save against the last retained level
  int32_t boundVolume;   // objects become their convex hulls
  int32_t decimate;      // triangles and lines are decimated
  float decimateTol;     // multiple of the chord
  int32_t edgeReduce;    // vertices along edges are removed
  float edgeReduceTol;   // multiple of the chord
  int32_t retained;      // in entry k: the level that became the k-th retained one
  int32_t triangles;     // of the last shape (-1 for a level thinned out)
  int32_t triangleTotal; // over the shapes
  int32_t lines;
  int32_t lineTotal;
};

// The shape preparation settings of the recipe's "prep" and "lod" sections.
// Distances are multiples of the chord height, angles stored as cosines.
struct kvfPrepSettings {
  int32_t prepPresent;
  int32_t removeDuplicates;
  int32_t removeSmall;
  int32_t removeThin;
  float smallSize;
  float smallMaxPerc;
  int32_t edgeWeld;
  float edgeWeldDist;
  int32_t weld;
  float weldDist;
  float weldJoinDist;
  float weldInnerCos;
  float weldCreaseCos;
  int32_t flip;
  int32_t flipConvex;
  int32_t removeNormals;
  int32_t generateNormals;
  float normalCos;
  int32_t normalWeld;
  float normalWeldCos;
  int32_t lodPresent;
  uint8_t trans; // stored, read by nothing
  int32_t levelCount;
  int32_t maxLevelsPerFile;
  int32_t bbox;
  float bboxScreen;
  float bboxMaxSize;
  float bboxMinDist;
  float bboxMinRd; // stored, read by nothing
  int32_t nothing;
  float nothingScreen;
  float nothingMaxSize;
  float nothingMinDist;
  int32_t files;       // shapes that went through level generation
  kvfLodLevel *levels; // owned, levelCount entries
};

struct kvfFile {
  krcpFile *recipe; // owned unless KVF_MODE_DIRECT
  char *outputLocation;
  char *packedFolder;
  kvfSource *mainSource;
  void *syncHandle;
  char *sourceOutputPath;
  char *outputDir;
  char *subDir;
  char *baseName;
  char *packageName;
  int32_t subDirMode;
  uint8_t encodeFileNames;
  uint8_t repository;
  uint8_t resolveIdPaths;
  char *repositoryVersion;
  char *repositoryDescription;
  uint32_t outputFlags;
  int32_t skipInverted;
  int32_t skipCount; // integers in skipRanges (two per range)
  int32_t *skipRanges;
  uint32_t modeFlags;
  kvfSource *sources; // in creation order
  int32_t shapeFileCounter;
  int32_t textureFileCounter;
  int32_t countedNames[KVF_COUNTED_KINDS];
  char *copyrightFile;
  kappAppearance *currentAppearance;
  kglEdgeLineStyle *currentLineStyle;
  kpgAttributeList scopes[KVF_SCOPES];
  const char **hiddenLayers; // interned
  int32_t hiddenLayerCount;
  uint8_t vertexFormatKey;
  uint8_t lodKind;
  int32_t lodKey;
  int32_t regionKey;
  int32_t shellKey;
  float background[3];
  uint32_t stateFlags;
  int32_t entityIdAttribute;
  int32_t callerWord;
  int32_t upAxis; // 2: Z-up to Y-up
  uint32_t scaleFlags;
  double recipeScale;
  double modelUnit;
  double extraScale;
  double scale; // combined
  uint32_t toleranceFlags;
  // The tessellation settings of this conversion: what its shapes' curves
  // and faces are tessellated to, set with the process-wide ones from the
  // recipe and the model size.
  kglTessSettings tessSettings;
  kvfAssembly *libraryFirst;
  kvfAssembly *libraryLast;
  kvfAssembly *topLibrary;
  kvfAssembly *topComponent;
  kvfAssembly *root;
  kvfView *views;
  char *fileNameFix; // from, to characters, two per pair
  kappFile *appearances;
  kglEdgeLineStyleList *lineStyles;
  uint8_t layerRule; // the attributeRule value of a geometry file read back
  int32_t attributeCount;
  kpgAttributeName **attributeKeys;
  int32_t *attributeScopes;
  int32_t *attributeIcons; // twice as long; the second half is the work array
  kvfPrepSettings prep;
  int32_t textureFormatCount;
  char **textureFormats;
  const char *shapeExtension; // ".ol" or ".qxg"
  uint8_t structureKind;
  int32_t structureWriterCount;
  kvfStructureWriter structureWriters[KVF_STRUCTURE_SLOTS];
  uint8_t shapeKind;
  int32_t shapeWriterCount;
  kvfShapeWriter shapeWriters[KVF_SHAPE_SLOTS];
  kpgHashTable *textureNames;
  kpgHashTable *textureInfo;
  kpgHashTable *compRefMap;
};

// ---------------------------------------------------------------------------
// Assembly tree
// ---------------------------------------------------------------------------

// Records of other parts of the model that a node holds.
struct kvfShape;          // geometry container
struct kvfViewable;       // owned, each unlinks itself when freed
struct kvfAuthorStateRef; // owned
struct kvfLayerGroup;     // not owned

// A source of a node's shape other than its own shape file.
struct kvfAlternateShapeSource {
  kvfAlternateShapeSource *next;
  char *extra;
  char *id;
  char *fileName;
  float box[6]; // created empty
};

// Faces (by interned id) drawn with an appearance; an empty list means the node.
struct kvfFaceAppearanceOverride {
  kvfFaceAppearanceOverride *next;
  kappAppearance *appearance; // not owned
  int32_t count;
  const char **faceIds; // grows by 16
};

// Instances (by interned path) drawn with an appearance.
struct kvfInstanceAppearanceOverride {
  kvfInstanceAppearanceOverride *next;
  kappAppearance *appearance; // not owned
  uint32_t flags;             // bit 0 unless made for all instances
  const char *name;           // interned, or null
  int32_t count;
  const char **paths; // interned, grows by 16
};

enum : uint8_t { KVF_KEY_POSITION = 0x1, KVF_KEY_ORIENTATION = 0x2, KVF_KEY_SCALE = 0x4 };

struct kvfKeyFrame {
  float time;
  uint8_t flags; // KVF_KEY_*
  float position[3];
  float orientation[4]; // quaternion x, y, z, w
  float scale[3];
  kvfKeyFrame *next;
};

struct kvfKeyFrames {
  float totalTime;
  uint32_t loopCount; // 1 at creation
  uint32_t relative;
  uint32_t interpolation; // 1 Catmull-Rom
  uint32_t stateOff;
  kvfKeyFrame *first;
  kvfKeyFrame *last;
};

struct kvfLight {
  int32_t type; // 0 ambient, 1 directional, 2 point, 3 spot
  uint32_t off;
  float coneAngles[2]; // spot only
  float colour[3];
};

// Node flags.
enum : uint32_t {
  KVF_ASSEMBLY_CHILD = 0x2,           // in its parent's child list
  KVF_ASSEMBLY_LIBRARY = 0x4,         // in the output-file object's library list
  KVF_ASSEMBLY_ORDER_PENDING = 0x100, // work bits of the library ordering
  KVF_ASSEMBLY_ORDER_WORK = 0x200,
  KVF_ASSEMBLY_SHAPE_WRITTEN = 0x400,
  KVF_ASSEMBLY_ORDER_RESTORED = 0x800,   // the shape's face and edge lists are in insertion order
  KVF_ASSEMBLY_DOUBLE_GEOMETRY = 0x1000, // its shape file held double-precision geometry
  KVF_ASSEMBLY_WRITE_COUNT_SHIFT = 16,   // bits 16 to 31: times the attribute writer wrote it
};

// Node state flags.
enum : uint32_t {
  KVF_ASSEMBLY_EXCLUDED = 0x100,
  KVF_ASSEMBLY_CHILDREN_MERGED = 0x200,
  KVF_ASSEMBLY_LOADED_CONVERTED = 0x10000,
};

// Hidden states.
enum : uint8_t {
  KVF_SHOWN = 0,
  KVF_HIDE_SELF = 1,
  KVF_HIDE_CHILDREN = 2,
  KVF_HIDE_ALL = 3,
  KVF_HIDE_SUPPRESSED = 4,
};

// Component types.
enum : uint32_t { KVF_COMPONENT_PLAIN = 0, KVF_COMPONENT_MULTI_SOLID = 2, KVF_COMPONENT_LUMPS = 3 };

// A node of the assembly tree: the root, a component, an instance of a
// library node or of one of its children, a library node standing for one
// source file, or a sub-node of a body or split attribute. Heap record.
struct kvfAssembly {
  char *id;
  char *name;
  kvfSource *source; // not owned
  kpgAttributeList attributes;
  kvfPropertyGroup *propertyGroups; // owned, in order of addition
  kvfLayerGroup *layerGroups;
  kappAppearance *appearanceOverride; // not owned
  uint8_t overrideFlags;              // bits 0, 1 written with the override; bit 2 not written
  kvfInstanceAppearanceOverride *instanceOverrides;
  kappAppearance *defaultAppearance; // not owned
  kvfFaceAppearanceOverride *faceOverrides;
  uint8_t transparencyOverrideSet;
  float transparencyOverride;
  uint8_t phantom;
  uint8_t hidden; // KVF_SHOWN, KVF_HIDE_*
  uint8_t relation;
  uint8_t icon;
  uint8_t modelLengthUnit;
  uint8_t displayLengthUnit;
  uint8_t modelMassUnit;
  uint8_t displayMassUnit;
  const char **hiddenLayers; // interned, grows by 16
  int32_t hiddenLayerCount;
  uint16_t packageIndex;
  char *shapeFileName;
  kvfShape *shape;
  kvfAlternateShapeSource *alternateShapeSources;
  float box[6];         // created empty
  double transform[16]; // row vectors, translation in 12..14; created identity
  kvfKeyFrames *keyFrames;
  kvfLight *light;
  kvfViewable *viewables;
  kvfAuthorStateRef *authorStateRefs;
  int32_t writerIndex;
  uint32_t flags;        // KVF_ASSEMBLY_*
  kvfAssembly *instance; // the library node or library child instantiated
  kvfAssembly *firstChild;
  kvfAssembly *lastChild;
  kvfAssembly *next;
  kvfAssembly *parent;
  kvfFile *owner;            // library nodes and the root
  double shapeTolerances[4]; // model tolerance, edge length, edge angle, chord height
  kpgHashTable *loadedIds;   // "!qxId" values of a loaded shape file
  uint32_t componentType;    // KVF_COMPONENT_*
  uint8_t multiBody;
  uint32_t stateFlags; // KVF_ASSEMBLY_EXCLUDED ...
  int32_t instanceCount;
  kvfLocator *locators; // owned, newest first
};

// Texture information of one face or body read from an update file: the
// mesh that replaces the polyform of that face or body when its geometry
// file is read back.
struct kvfIndexList {
  kvfIndexList *next;
  int32_t count;
  int32_t *indices;
};

// The lists of a representation entry, one run or index list per node.
enum {
  KVF_REP_FANS,
  KVF_REP_STRIPS,
  KVF_REP_TRIANGLES,
  KVF_REP_POLYLINES,
  KVF_REP_LINES,
  KVF_REP_POINTS
};

struct kvfTextureRep {
  kvfTextureRep *next;
  int32_t appearance; // -1 when none, -2 the wireframe appearance
  kvfIndexList *lists[6];
};

struct kvfTextureInfo {
  uint32_t flags;     // the vertex format of the mesh
  int32_t arrayCount; // its vertices
  float **arrays; // per vertex: position, then normal, colour and texture as the format has them
  int32_t *indices;
  kvfTextureRep *repFirst;
  kvfTextureRep *repLast;
  char *mappingVersion; // owned, or null
};

// ---------------------------------------------------------------------------
// Calls of the conversion frame
// ---------------------------------------------------------------------------

// What the output-file object needs of the conversion frame, which stands above
// this library: the frame installs its calls at start-up. An entry left null
// (or no table at all) answers as a process without a frame: run mode 0 (plain
// command line), server kind 0, adapter flags 0xF7, orientation 0, graphics
// flags 0, conversion type 0, a top-level job (depth 1, file depth -1, the last
// job, number 1) with no parent file, no file cache, no job file and no
// workspace, no content service, no time-outs, a workspace with ":passwd:"
// shown as "***" whole, information lines and the output file printed, no
// server (-1), no package sync, model sync only by the converter (method 2), no
// external writer (-1 and nulls), no pending update file (-1), no stages.
struct kvfFrameCalls {
  int (*getRunMode)(void);
  int (*getServerKind)(void);
  int (*getAdapterFlags)(void);
  int (*getConversionType)(void);
  int (*getOrientation)(void);
  const char *(*getBuild)(void);
  int (*getGraphicsFlags)(void);
  int (*jobGetDepth)(void);
  int (*getFileDepth)(void);
  int (*jobIsLast)(void);
  kvfFile *(*jobGetParentFile)(void);
  kvfFile *(*fileCache)(void);
  int (*getJobNumber)(void);
  const char *(*getJobFileName)(void);
  const char *(*getWorkspace)(void);
  int (*isContentServiceMode)(void);
  char *(*contentServiceName)(const char *path); // allocated
  int (*syncModel)(krcpFile *recipe, const char *source, const char *workspace, const char *part,
                   const char *form, char *localPath, char **outSource, char **outWorkspace,
                   void **outHandle); // below 1 on failure
  void (*setTimeouts)(krcpFile *recipe);
  void (*maskPassword)(const char *workspace, char *out, size_t size);
  void (*packageSyncReset)(void);
  void (*setPackageSyncMode)(int mode);
  int (*getPackageSyncMode)(void);
  const char *(*getPackageSyncDir)(void);
  void (*packageSyncFiles)(const char *fromDirectory, const char *toDirectory, const char *name);
  int (*serverWrite)(int length, const char *text); // 0 sent, -1 no server
  void (*printInfo)(const char *text);              // one formatted message
  void (*setOutputFile)(const char *name);          // null clears it
  void (*progressTick)(void);
  void (*stageStart)(int kind, const char *name);
  void (*stageComplete)(void);
  int (*externWriterLoad)(kvfFile *file, const char *format); // 1 loaded and bound
  kvfStructureWriter (*externWriterGetStructureWrite)(void);
  kvfShapeWriter (*externWriterGetShapeWrite)(void);
  const char *(*externWriterGetExtension)(void);
  int (*applyUpdateXml)(kvfFile *file); // -1 when nothing is pending
};

// Installs the frame's calls (copied; null entries keep the answers above);
// null uninstalls them.
void kvfSetFrameCalls(const kvfFrameCalls *calls);

// ---------------------------------------------------------------------------
// Output-file object
// Init, InitDirect, Create: the object, null after a numbered error (the
// recipe given to InitDirect stays the caller's). RegisterAttribute: the
// attribute's index, -1 when the name is null. AddCompRefUpdate: 0, or -1
// without a map or when the old reference already maps elsewhere.
// OpenSourceOverlay: 0, or -1 with the recipe closed.
// ---------------------------------------------------------------------------

extern int kvfModuleIndex;
void kvfLibraryInit(void);

kvfFile *kvfFileInit(const char *recipeName, const char *sourcePath, const char *workspace,
                     const char *partName, const char *formName, const char *outputName,
                     const char *outputLocation);
kvfFile *kvfFileInitDirect(krcpFile *recipe, const char *sourcePath, const char *workspace,
                           const char *partName, const char *formName, const char *outputName,
                           const char *outputLocation);
kvfFile *kvfFileCreate(kvfFile *other);
kvfFile *kvfFileAlloc(void);
void kvfFileFree(kvfFile *file);

int kvfFileRegisterAttribute(kvfFile *file, const char *name);
void kvfFileSetAttributeValue(kvfFile *file, int index, const char *value);
void kvfFileAddAttributeValue(kvfFile *file, int index, const char *value);
void kvfFileDeleteAttributeValue(kvfFile *file, int index);
char *kvfFileGetAttributePath(kvfFile *file, int scope);
int kvfFileIsPathFiltered(kvfFile *file);
void kvfAssemblyAddAttribute(kvfFile *file, kvfAssembly *assembly, const char *name,
                             const char *value);

void kvfFileHideLayer(kvfFile *file, const char *name, int remove);
int kvfFileIsLayerShown(kvfFile *file, const char *name);
int kvfFileIsSkipped(kvfFile *file, int number);

void kvfFileSetOutputName(kvfFile *file, const char *name);
void kvfFileSetCopyrightFile(kvfFile *file, const char *name);
void kvfFileSetPackageName(kvfFile *file, const char *name);

void kvfRecipeSetPathValue(kregNode *node, const char *path, const char *value);
int kvfRecipeOpenSourceOverlay(krcpFile *recipe, const char *sourcePath);

kpgHashTable *kvfFileCreateCompRefMap(kvfFile *file);
int kvfFileAddCompRefUpdate(kvfFile *file, const char *oldRef, const char *newRef);
const char *kvfFileFindCompRefUpdate(kvfFile *file, const char *oldRef);
void kvfFileFreeCompRefMap(kvfFile *file);
kvfTextureInfo *kvfTextureInfoCreate(void);
void kvfTextureInfoAddRep(kvfTextureInfo *info, kvfTextureRep *rep);
void kvfTextureInfoFree(kvfTextureInfo *info);
kvfTextureRep *kvfTextureRepCreate(void);
void kvfTextureRepFreeLists(kvfTextureRep *rep);
kvfIndexList *kvfIndexListCreate(void);
void kvfIndexListFreeData(kvfIndexList *node);
void kvfIndexListFreeDataAll(kvfIndexList *first);
void kvfFileFreeTextureInfoMap(kvfFile *file);

// ---------------------------------------------------------------------------
// Output selection, units and tolerances
// SetupOutputs: 0, or -1 when an output directory cannot be made. The others
// change the object or the given values in place.
// ---------------------------------------------------------------------------

int kvfFileSetupOutputs(kvfFile *file);
void kvfFileAddStructureWriter(kvfFile *file, kvfStructureWriter writer);
void kvfFileAddShapeWriter(kvfFile *file, kvfShapeWriter writer);
void kvfFileClearStructureWriters(kvfFile *file);
void kvfFileClearShapeWriters(kvfFile *file);
void kvfFileSetSourceSize(kvfFile *file, double size);
void kvfFileSetUnitScale(kvfFile *file, double factor);
void kvfFileSetExtraScale(kvfFile *file, double factor);

void kvfFileTransformPoint(kvfFile *file, double *point);
void kvfFileTransformFloatPoint(kvfFile *file, float *point);
void kvfFileAxisSwapDirection(kvfFile *file, double *direction);
void kvfFileAxisSwapFloatDirection(kvfFile *file, float *direction);
void kvfFileScalePoint2(kvfFile *file, double *point);
void kvfFileScaleTransform(kvfFile *file, double *transform);
// Whole geometry records scaled to output units and turned Y-up, once per
// record (output pass bit); a null record is left alone.
void kvfFileTransformCurve(kvfFile *file, kglCurve *curve);
void kvfFileTransformSurface(kvfFile *file, kglSurface *surface);
void kvfFileTransformFace(kvfFile *file, kglFace *face);
void kvfFileTransformMarkup(kvfFile *file, kglMarkup *markup);
void kvfFileTransformDatumPoint(kvfFile *file, kglDatumPoint *datum);
void kvfFileTransformDatumAxis(kvfFile *file, kglDatumAxis *datum);
void kvfFileTransformDatumCsys(kvfFile *file, kglDatumCsys *datum);

double kvfFileGetToleranceInModelUnits(kvfFile *file);
double kvfFileGetChordHeightInModelUnits(kvfFile *file);
double kvfFileGetEdgeLengthInModelUnits(kvfFile *file);
uint8_t kvfLengthUnitFromScale(double scale);
uint8_t kvfMassUnitFromScale(double scale);

// ---------------------------------------------------------------------------
// Source records, output names and paths
// Source records belong to the object (AddSource never fails; GetCreate gives
// null when the record is absent and not to be created). ResolveOutputDir: 1
// for a repository output, 0 for a plain one. GetSubDirMode: the mode.
// ---------------------------------------------------------------------------

kvfSource *kvfFileAddSource(kvfFile *file, int kind, const char *path, const char *workspace,
                            const char *part, const char *form, const char *outputName);
kvfSource *kvfFileGetCreateSource(kvfFile *file, int kind, const char *path, const char *workspace,
                                  const char *part, const char *form, const char *outputName,
                                  int create);
kvfSource *kvfFileAddExternalReference(kvfFile *file, const char *path, const char *name);
char *kvfFileMakeName(kvfFile *file, const char *path, const char *part, const char *form,
                      const char *explicitName, const char *baseDir);
int kvfFileResolveOutputDir(kvfFile *file, const char *sourcePath, const char *location,
                            char **outDirectory, char **outVersion, char **outDescription);
char *kvfFileGetRelativeSourceDir(kvfFile *file, const char *path, const char *baseDir);
char *kvfFileGetRepositoryPath(const char *path, const char *database, const char *project);
// The sub-directory rules of a source's own output: the mode (fixed
// sub-directories per file kind) and the name (a fresh one when unique).
int kvfFileGetSubDirMode(kvfFile *file, int repository);
char *kvfFileGetSubDirName(kvfFile *file, const char *name, int unique, const char *directory);
char *kvfFileFixName(kvfFile *file, const char *name);
// A name taken from the model made safe as one path component: "/", "\" and
// the components "." and ".." are written as "@" escapes.
char *kvfNameMakeSafe(const char *name);
char *kvfFileShapeFileName(kvfFile *file, kvfAssembly *assembly, const char *extension);
char *kvfFileCreateCountedName(kvfFile *file, int kind, const char *extension);
char *kvfFileTextureFileName(kvfFile *file, const char *sourcePath);
char *kvfFileTextureOutputPath(kvfFile *file, const char *name, const char *extension);
int kvfFileIsTextureFormat(kvfFile *file, const char *extension);
char *kvfFileGetSourceOutputPath(kvfFile *file);
char *kvfRecipeGetSourceOutputPath(krcpFile *recipe);
void kvfFileSetupPackageExport(kvfFile *file, const char *sourcePath);
char *kvfFileRelativePath(const char *fromPath, const char *toPath);
// buffer holds KVF_NAME_SIZE bytes; longer names are cut.
void kvfNameFlatten(char *buffer, const char *name);
const char *kvfAttributeListGetFirstValue(const kpgAttributeList *list, const char *name);

// ---------------------------------------------------------------------------
// Assembly tree. Setters return the stored copy; look-ups null when absent.
// ---------------------------------------------------------------------------

kvfAssembly *kvfAssemblyCreate(void);
void kvfAssemblyAddChild(kvfAssembly *parent, kvfAssembly *child);
void kvfAssemblyUnlink(kvfAssembly *assembly);
// Refuses (error 11000) a target that is no library node without children
// and no child of a library node.
void kvfAssemblySetAssemblyInstance(kvfAssembly *instance, kvfAssembly *target);
const char *kvfAssemblySetId(kvfAssembly *assembly, const char *id);
const char *kvfAssemblySetName(kvfAssembly *assembly, const char *name);
const char *kvfAssemblySetShapeFileName(kvfAssembly *assembly, const char *name);
void kvfAssemblySetTransform(kvfFile *file, kvfAssembly *assembly, const double matrix[16]);
void kvfAssemblySetTransformFloat(kvfFile *file, kvfAssembly *assembly, const float matrix[16]);
void kvfAssemblyHideLayer(kvfAssembly *assembly, const char *name, int remove);
int kvfAssemblyIsLayerShown(kvfAssembly *assembly, const char *name);
// The descendant named by a "/"-separated path, made where missing.
kvfAssembly *kvfAssemblyGetCreateChildFromPath(kvfAssembly *assembly, const char *path);
kvfAssembly *kvfFileGetSplitAssembly(kvfFile *file, kvfAssembly *assembly);
kvfAssembly *kvfFileCreateComponent(kvfFile *file, kvfAssembly *assembly, int kind,
                                    const char *path, const char *workspace, const char *part,
                                    const char *form, const char *extra);
int kvfAssemblyIsSolid(kvfAssembly *assembly);
uint8_t kvfAssemblyIsMultiBody(kvfAssembly *assembly);
void *kvfAssemblyFindLoadedId(kvfAssembly *assembly, const char *key);
void *kvfAssemblyFindGeometryRef(kvfAssembly *assembly, const char *name);
void kvfAssemblyFree(kvfAssembly *assembly);
void kvfAssemblyFreeTree(kvfAssembly *first);

kvfAlternateShapeSource *kvfAssemblyGetAlternateShapeSource(kvfAssembly *assembly, const char *id,
                                                            const char *fileName);
kvfAlternateShapeSource *kvfAlternateShapeSourceCreate(const char *id, const char *fileName);
void kvfAssemblyAddAlternateShapeSource(kvfAssembly *assembly, kvfAlternateShapeSource *source);
void kvfAlternateShapeSourceSetBox(kvfAlternateShapeSource *source, const float box[6]);
void kvfAlternateShapeSourceFree(kvfAlternateShapeSource *source);
void kvfAssemblyFreeAlternateShapeSources(kvfAssembly *assembly);

kvfFaceAppearanceOverride *kvfAssemblyGetFaceAppearanceOverride(kvfAssembly *assembly,
                                                                kappAppearance *appearance,
                                                                const char *faceId);
kvfInstanceAppearanceOverride *kvfAssemblyGetInstanceAppearanceOverride(kvfAssembly *assembly,
                                                                        kappAppearance *appearance,
                                                                        int all, const char *name,
                                                                        const char *path);
// 1, or 0 for a null path.
int kvfInstanceAppearanceOverrideAddPath(kvfInstanceAppearanceOverride *entry, const char *path);

kvfKeyFrames *kvfKeyFramesCreate(void);
void kvfKeyFramesFree(kvfKeyFrames *frames);
void kvfKeyFramesAddFrame(kvfKeyFrames *frames, kvfKeyFrame *frame);
kvfKeyFrame *kvfKeyFrameCreate(void);
// A null value clears the component's flag bit.
void kvfKeyFrameSetPosition(kvfKeyFrame *frame, const float position[3]);
void kvfKeyFrameSetOrientation(kvfKeyFrame *frame, const float quaternion[4]);
void kvfKeyFrameSetScale(kvfKeyFrame *frame, const float scale[3]);
void kvfAssemblySetKeyFrames(kvfAssembly *assembly, kvfKeyFrames *frames);
kvfLight *kvfLightCreate(void);
void kvfAssemblySetLight(kvfAssembly *assembly, kvfLight *light);

// ---------------------------------------------------------------------------
// Library assemblies: merging, re-rooting and ordering. CloneAsLibrary gives
// the new object (null for a null file); TestAssemblyDependancy 1 when the
// subtree depends on a library still to be ordered, else 0. Circular
// dependencies are reported (11098 to 11102) and cut; they never fail.
// ---------------------------------------------------------------------------

// Sets the assembly at the head of the library list.
void kvfFileAddLibrary(kvfFile *file, kvfAssembly *assembly);
// Every node from first (children, following siblings, up to first's
// parent) whose instance target is `from` gets `to`.
void kvfAssemblyRetargetInstances(kvfAssembly *first, kvfAssembly *from, kvfAssembly *to);
// Merges other into target and frees other.
void kvfFileMerge(kvfFile *target, kvfFile *other);
// A new object whose top component carries one shape flattened from the old
// tree; with consume the old object is freed and shapes go as soon as their
// last use is merged.
kvfFile *kvfFileCloneAsLibrary(kvfFile *file, int consume);
void kvfFileSortLibraries(kvfFile *file);
int kvfFileTestAssemblyDependancy(kvfAssembly *library, kvfAssembly *node, int remove);
void kvfFileMergeAppearances(kvfFile *target, kvfFile *other);
// References, in the file's library trees, to appearances of the old file's
// appearance file become their copy links.
void kvfFileFixAppearances(kvfFile *file, kvfFile *oldFile);
void kvfShapeFixAppearances(kvfShape *shape, kappFile *old);
void kvfMeshGroupFixAppearances(kotGroup *group, kappFile *old);
void kvfFileCopyTreeIntoShape(kvfFile *file, const double *transform, kappAppearance *appearance,
                              kvfAssembly *node, kvfAssembly *holder, int consume);
void kvfAssemblyClearUseCounts(kvfAssembly *first);
void kvfAssemblyCountUses(kvfAssembly *node);
void kvfFileFixSourceReferences(kvfAssembly *first);
void kvfFileMoveViews(kvfFile *target, kvfFile *other);

// A depth-first walk of a subtree: first child, else next sibling, else the
// next sibling of the nearest ancestor below the start's parent.
struct kvfAssemblyWalker {
  kvfAssembly *current;
  kvfAssembly *stop;
};
kvfAssembly *kvfAssemblyWalkStart(kvfAssemblyWalker *walker, kvfAssembly *node);
kvfAssembly *kvfAssemblyWalkNext(kvfAssemblyWalker *walker);

// Instance chains deeper than this are taken for cycles and not followed.
enum { KVF_TREE_DEPTH_LIMIT = KPG_LIMIT_TREE_DEPTH };

// ---------------------------------------------------------------------------
// Shape preparation and writing per assembly. Write...: 0, or -1 when a
// writer failed (the rest is still written).
// ---------------------------------------------------------------------------

int kvfFileWriteShapes(kvfFile *file, kvfAssembly *first);
int kvfFileWriteShape(kvfFile *file, kvfAssembly *assembly);
int kvfFileWriteAssemblyTree(kvfFile *file, kvfAssembly *assembly);
// Prepares the shape in place; may free it (the assembly's shape is then null).
// -1 when a face failed its check and was left out, or a preparation pass the
// recipe asks for could not run.
int kvfFileOptimiseShape(kvfFile *file, kvfAssembly *assembly);
// 1 when all three are exactly 0.
int kvfVectorIsZero(float x, float y, float z);

// ---------------------------------------------------------------------------
// Output generation at the end of a job. GenerateOutput: 1 every structure
// writer succeeded, 0 one returned 0, -1 one failed fatally. WriteAllShapes:
// 0, or -1. The others answer 1 (AddTextureName 0 for a null name,
// CopyTextures 0 without a source path or texture names); time stamps are
// heap texts of 14 digits, null when there is none.
// ---------------------------------------------------------------------------

enum { KVF_ID_PATH_DEPTH = 100, KVF_OVERRIDE_PATH_DEPTH = 50 };

// A path of component ids from depth 1 down to a node.
struct kvfIdPath {
  kvfIdPath *next;
  int32_t count;
  int32_t *ids; // owned
};

// Nodes by depth along the walk of the component-id renaming; grows by 50.
struct kvfAncestors {
  kvfAssembly **nodes; // owned
  int32_t size;
};

int kvfFileGenerateOutput(kvfFile *file);
int kvfFileWriteAllShapes(kvfFile *file);
int kvfFileMarkSubstitutedStates(kvfFile *file);
int kvfAssemblyApplyComponentIds(kvfAssembly *top, kvfAssembly *first, const char *attribute,
                                 kvfAncestors *ancestors, int depth);
void kvfAssemblyResolveIdPaths(kvfAssembly *first);
kvfInstanceAppearanceOverride *kvfOverrideListRegroup(kvfInstanceAppearanceOverride *list,
                                                      kvfAssembly *node);
kvfAssembly *kvfAssemblyFindByIdPath(kvfAssembly *first, int count, const int *ids, int level);
// ids holds KVF_ID_PATH_DEPTH entries; new paths go to the front of *out.
int kvfAssemblyCollectIdPaths(kvfAssembly *first, int *ids, int depth, kvfIdPath **out);
int kvfFileAddTextureName(kvfFile *file, const char *name);
int kvfFileCopyTextures(kvfFile *file);
char *kvfTimeStampNow(void);
char *kvfTimeStampFromSystemTime(const struct tm *time);
char *kvfFileTimeStamp(const char *path); // last write, UTC

// What output generation and merging do to the component states of author
// states (kvf_as.h): component ids written into states along an ancestor
// path, and appearance entries following the copy links of a merge.
struct kvfComponentState;
struct kvfAuthorStateItem;
void kvfComponentStateSetIdByPath(kvfComponentState *states, kvfAssembly **ancestors,
                                  int targetDepth, int depth, const char *id);
void kvfFileUpdateStateIdsTop(kvfAuthorStateRef *refs, kvfAssembly **ancestors, int targetDepth,
                              const char *id);
void kvfComponentStateFixAppearances(kvfComponentState *states);
void kvfAuthorStateItemsFixAppearances(kvfAuthorStateItem *items);

// ---------------------------------------------------------------------------
// Shapes, views and preparation (the parts the output-file object uses).
// GenerateLods: the number of levels left. CopyLodRange: the new range.
// TextureMapRead: 0, or -1.
// CalcMassProps: 0. AddBoundingBox, AddCentreLabel, AddBoxFace: 1.
// ---------------------------------------------------------------------------

// Reads the recipe's "prep" and "lod" sections into file->prep.
void kvfFileReadPrepSettings(kvfFile *file);
// Passes, level-of-detail generation and strips of one assembly's shape; -1
// when a pass the settings switch on could not run (the shape is still made).
int kvfFileOptimiseLods(kvfFile *file, kvfAssembly *assembly);
// The number of levels left; *failed (when given) becomes 1 when a pass could
// not run.
int kvfShapeGenerateLods(kvfFile *file, kvfShape *shape, kotGroup *group, int *failed = nullptr);
// The cleaning passes on the range and every later range of the group; -1
// when any of them could not run.
int kvfFileRunPrepPasses(kvfFile *file, kotGroup *group, float range);
// The bounding-box and nothing switch distances of a shape of that diagonal
// (-1: none).
void kvfFileCalcSwitchDistances(kvfFile *file, float size, float *bboxDistance,
                                float *nothingDistance);
float kvfShapeCopyLodRange(kvfFile *file, kvfShape *shape, float range, int previousLocation,
                           int location, float newRange);
void kvfLodGroupCopyRange(kvfShape *shape, float range, kotLodGroup *source, float newRange,
                          kotLodGroup *target);
void kvfShapeMergeLodGroup(kvfShape *shape, float range, kotLodGroup *source,
                           kotLodGroup *bodyLodGroup);
void kvfShapeMergeLodsToBodies(kvfFile *file, kvfShape *shape, float range);
// A texture projection read from a settings node, fitted to the group and
// applied to the object's triangles: 0, or -1 when the node gives no
// projection type from 1 to 6 or the projection could not be applied.
int kvfTextureMapRead(kregNode *node, kotGroup *group, kotObject *triangles);
// Column 0 the last shape's counts, 1 the totals.
void kvfFilePrintLodTable(kvfFile *file, int column);
void kvfFilePrintLodTotals(kvfFile *file);
int kvfAssemblyCalcMassProps(kvfFile *file, kvfAssembly *assembly);
// The shape replaced by its bounding box: flag 0x80 six plane faces, else a
// datum point at the centre, with 0x200 labelled by the assembly's name.
int kvfAssemblyAddBoundingBox(kvfFile *file, kvfAssembly *assembly, int flags);
int kvfAssemblyAddCentreLabel(kvfFile *file, kvfAssembly *assembly, const double p0[3],
                              const double p1[3], int label, kappAppearance *appearance);
int kvfAssemblyAddBoxFace(kvfFile *file, kvfAssembly *assembly, const double p0[3],
                          const double p1[3], const double p2[3]);
// Puts the shape's prepended face and edge lists back in insertion order, once.
void kvfAssemblyShapeRestoreOrder(kvfAssembly *assembly);
// Writes one assembly's shape with the installed shape writers: 0, or -1 when
// a writer failed; nothing to write with "outputSingleShape" or no shape.
int kvfFileWriteAssemblyShape(kvfFile *file, kvfAssembly *assembly);

// Output generation at the end of a job: 1 every structure writer succeeded,
// 0 one of them (or a step before them) failed, -1 a writer failed fatally.
int kvfFileGenerateOutput(kvfFile *file);
// A new object whose root instantiates the old top assembly as a library
// (with consume, the old object is freed); null on failure.
kvfFile *kvfFileCloneAsLibrary(kvfFile *file, int consume);
// Regroups the instance appearance overrides of the tree by their id paths.
void kvfAssemblyResolveIdPaths(kvfAssembly *first);

// ---------------------------------------------------------------------------
// Shapes (the geometry container of a node), copyright notices and mass properties. Look-ups give
// null when absent; a find-or-create never fails; setters return the stored copy.
// ---------------------------------------------------------------------------

// The geometry container of an assembly node: its bodies, the mesh group that
// holds every vertex of their meshes, copyright notices, the feature tree and
// the mass properties.
struct kvfCopyright;

struct kvfMassProperties {
  char *material; // owned
  double area;
  double volume;
  double mass;
  double density;
  double centre[3];
  double inertia[9];
  uint8_t hasArea;
  uint8_t hasVolume;
  uint8_t hasMass;
  uint8_t hasDensity;
  uint8_t hasCentre;
  uint8_t hasInertia;
};

struct kvfShape {
  kglBody *bodies; // newest first
  kotGroup *meshGroup;
  kvfCopyright *copyrights; // newest first
  kglFeature *features;     // in order of addition
  kvfMassProperties massProperties;
  uint32_t attributeIdCounter;
};

struct kvfCopyright {
  kvfCopyright *next;
  kvfShape *shape;
  char *text; // owned
};

kvfShape *kvfShapeCreate(void);
void kvfShapeFree(kvfShape *shape);
// The first body with the kind (low 8 bits), key and an equal attribute list
// (null: empty), or a new one with a copy of the list, prepended.
kglBody *kvfShapeGetCreateLod(kvfShape *shape, int kind, int key,
                              const kpgAttributeList *attributes);
void kvfShapeAddLod(kvfShape *shape, kglBody *body);
void kvfShapeAddCopyright(kvfShape *shape, kvfCopyright *notice);
kvfCopyright *kvfShapeFindCopyright(kvfShape *shape, const char *text);
void kvfShapeAddFeature(kvfShape *shape, kglFeature *feature);
// Gives the list a "!qxId" of "!_<hex count>" unless it has one.
void kvfShapeAddAttributeId(kvfShape *shape, kpgAttributeList *attributes);
void kvfShapeSetAppearance(kvfShape *shape, kappAppearance *appearance);
void kvfShapeReplaceAppearance(kvfShape *shape, kappAppearance *from, kappAppearance *to);
// Merges (merge set: body into the body of equal kind, key and attributes)
// or copies (each body copied, placed by the matrix) the source's bodies,
// features and new copyright notices into the target.
void kvfShapeMerge(kvfShape *target, kvfShape *source, const double *matrix,
                   kappAppearance *appearance, int merge);
const char *kvfMassPropSetMaterial(kvfMassProperties *properties, const char *text);

kvfCopyright *kvfCopyrightCreate(void);
kvfCopyright *kvfCopyrightCopy(const kvfCopyright *notice); // a new notice with a copy of the text
const char *kvfCopyrightSetText(kvfCopyright *notice, const char *text);
void kvfCopyrightUnlink(kvfCopyright *notice);
void kvfCopyrightFree(kvfCopyright *notice);

// ---------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------

kvfView *kvfViewCreate(void);
const char *kvfViewSetName(kvfView *view, const char *text);
// Copies the matrix; its translation is scaled to output units.
void kvfViewSetTransform(kvfFile *file, kvfView *view, const double matrix[16]);
void kvfViewSetTransformFloat(kvfFile *file, kvfView *view, const float matrix[16]);
void kvfFileAddView(kvfFile *file, kvfView *view);
void kvfViewUnlink(kvfView *view);
void kvfViewFree(kvfView *view);
// Copies of the whole list, in order, owned by the new owner; the first copy.
kvfView *kvfViewListCopy(const kvfView *first, kvfFile *owner);

// ---------------------------------------------------------------------------
// Viewables: documents of a component. Getters answer 0 or null when the
// viewable has no such data; Unlink of a sheet answers 1 when it was found.
// ---------------------------------------------------------------------------

enum : uint8_t {
  KVF_VIEWABLE_NONE = 0,
  KVF_VIEWABLE_DRAWING = 1,
  KVF_VIEWABLE_DOCUMENT = 2,
  KVF_VIEWABLE_IMAGE = 3,
  KVF_VIEWABLE_DATA = 4,
  KVF_VIEWABLE_OLE = 5,
  KVF_VIEWABLE_ECAD = 6,
  KVF_VIEWABLE_ILLUSTRATION = 7,
  KVF_VIEWABLE_THUMBNAIL = 8,
  KVF_VIEWABLE_ILLUSTRATION_3D = 9,
  KVF_VIEWABLE_SCHEMATIC = 10,
};

struct kvfDrawingSheet {
  kvfDrawingSheet *next;
  uint8_t paperSize;   // 1 custom size
  uint8_t orientation; // 1 landscape, 2 portrait
  float width;
  float height;
  uint8_t lengthUnit;
  char *name; // owned
};

struct kvfDrawingSheets {
  uint8_t continuesFromPrevious;
  uint8_t continuesInNext;
  kvfDrawingSheet *sheets;
};

struct kvfAdditionalFile {
  kvfAdditionalFile *next;
  kvfViewable *owner;
  char *fileName;        // owned
  char *relativePath;    // owned
  char *alternativeName; // owned
};

// Language information; its texts are heap texts taken over from the caller.
struct kvfLanguageInfo {
  kvfLanguageInfo *source; // the source-language entry, or null
  kvfViewable *owner;
  char *languageCode;
  char *xliffFile;
  char *publishName;
};

struct kvfViewable {
  kvfViewable *next;
  kvfAssembly *owner;
  char *fileName;     // owned
  char *name;         // owned
  char *originalName; // owned
  char *thumbnail;    // owned
  uint16_t index;
  uint8_t kind; // KVF_VIEWABLE_*
  kvfAdditionalFile *additionalFiles;
  kvfLanguageInfo *languageInfo;
  uint16_t type;
  // Kind data: the sheets of a drawing, the type of an ECAD source. Kept
  // apart, so that no call can read one as the other.
  kvfDrawingSheets *drawingSheets;
  uint8_t hasEcadType;
  uint8_t ecadType;
};

kvfViewable *kvfViewableCreate(int kind);
kvfViewable *kvfViewableCreateBlank(void);
const char *kvfViewableSetFileName(kvfViewable *viewable, const char *text);
const char *kvfViewableSetName(kvfViewable *viewable, const char *text);
void kvfAssemblyAddViewable(kvfAssembly *node, kvfViewable *viewable);
void kvfViewableUnlink(kvfViewable *viewable);
void kvfViewableFree(kvfViewable *viewable);
kvfDrawingSheet *kvfViewableAddDrawingSheet(kvfViewable *viewable);
void kvfViewableSetContinuesFromPrevious(kvfViewable *viewable, uint8_t value);
void kvfViewableSetContinuesInNext(kvfViewable *viewable, uint8_t value);
uint8_t kvfViewableGetContinuesFromPrevious(const kvfViewable *viewable);
uint8_t kvfViewableGetContinuesInNext(const kvfViewable *viewable);
kvfDrawingSheet *kvfViewableGetDrawingSheets(const kvfViewable *viewable);
int kvfViewableUnlinkDrawingSheet(kvfViewable *viewable, kvfDrawingSheet *sheet);
void kvfViewableRemoveDrawingSheet(kvfViewable *viewable, kvfDrawingSheet *sheet);
void kvfDrawingSheetsFree(kvfDrawingSheets *sheets);
void kvfViewableSetEcadType(kvfViewable *viewable, uint8_t type);
uint8_t kvfViewableGetEcadType(const kvfViewable *viewable);
void kvfViewableFreeEcadType(kvfViewable *viewable);
// The language information (a previous one is freed); the texts are taken over.
kvfLanguageInfo *kvfViewableCreateLanguageInfo(kvfViewable *viewable, char *code, char *xliffFile,
                                               char *publishName);
// Sets the source-language entry; texts taken over (and freed when refused).
void kvfViewableAddSourceLanguage(kvfViewable *viewable, char *code, char *xliffFile,
                                  char *publishName);
void kvfLanguageInfoListFree(kvfLanguageInfo *info);
kvfAdditionalFile *kvfAdditionalFileCreate(void);
const char *kvfAdditionalFileSetFileName(kvfAdditionalFile *file, const char *text);
const char *kvfAdditionalFileSetRelativePath(kvfAdditionalFile *file, const char *text);
void kvfViewableAddAdditionalFile(kvfViewable *viewable, kvfAdditionalFile *file);
void kvfAdditionalFileUnlink(kvfAdditionalFile *file);
void kvfAdditionalFileFree(kvfAdditionalFile *file);
void kvfAdditionalFileListFree(kvfAdditionalFile *first);

// ---------------------------------------------------------------------------
// Assembly geometry adders: geometry enters a node's shape under the object's
// current selection (appearance, line style, attribute scopes 1 and 2, LOD
// kind and key, region and shell keys, vertex-format key), in output units.
// Containers are made where missing, so the record adders cannot fail; the
// mesh adders give 0, or -1 when the mesh refuses the primitive.
// ---------------------------------------------------------------------------

kvfShape *kvfAssemblyCreateShape(kvfAssembly *node);
kglBody *kvfAssemblyGetShapeLod(kvfFile *file, kvfAssembly *node);
kglShell *kvfAssemblyGetShell(kvfFile *file, kvfAssembly *node);
kglEdgeList *kvfAssemblyGetEdgeList(kvfFile *file, kvfAssembly *node);
kglWireframe *kvfAssemblyGetWireframe(kvfFile *file, kvfAssembly *node);
void kvfAssemblyAddDatumPoint(kvfFile *file, kvfAssembly *node, kglDatumPoint *datum);
void kvfAssemblyAddDatumAxis(kvfFile *file, kvfAssembly *node, kglDatumAxis *datum);
void kvfAssemblyAddDatumCsys(kvfFile *file, kvfAssembly *node, kglDatumCsys *datum);
void kvfAssemblyAddFace(kvfFile *file, kvfAssembly *node, kglFace *face);
// A face on the surface (counted) bounded by the chain of loops (linked
// through their next links).
kglFace *kvfAssemblyCreateFace(kvfFile *file, kvfAssembly *node, kglSurface *surface,
                               kglLoop *loops);
void kvfAssemblyMarkFaceWireframe(kvfFile *file, kvfAssembly *node, kglFace *face);
void kvfAssemblyAddMarkup(kvfFile *file, kvfAssembly *node, kglMarkup *markup);
void kvfAssemblyAddWireEdge(kvfFile *file, kvfAssembly *node, kglEdge *edge);
void kvfAssemblyAddEdge(kvfFile *file, kvfAssembly *node, kglEdge *edge);
kotObject *kvfAssemblyGetMeshObject(kvfFile *file, kvfAssembly *node);
kotObject *kvfAssemblyGetFaceMesh(kvfFile *file, kvfAssembly *node, kglFace *face);
kotObject *kvfAssemblyAddFaceMeshObject(kvfFile *file, kvfAssembly *node, kglFace *face,
                                        float nearValue, float farValue);
// Tessellates a face without a mesh: 0, or -1 when it could not be tessellated.
int kvfAssemblyTessellateFace(kvfFile *file, kvfAssembly *node, kglFace *face);
// The vertex in the shape's mesh group, or null when the mesh refuses it.
kotVertex *kvfAssemblyAddVertex(kvfFile *file, kvfAssembly *node, int format,
                                const float position[3], const float *normal, const float *colour,
                                const float *uv);
kotVertex *kvfAssemblyAddVertexEx(kvfFile *file, kvfAssembly *node, int format,
                                  const float position[3], const float *normal, const float *colour,
                                  const float *uv, const float *vector);
int kvfAssemblyAddTriangle(kvfFile *file, kvfAssembly *node, kotVertex *v0, kotVertex *v1,
                           kotVertex *v2);
int kvfAssemblyAddLine(kvfFile *file, kvfAssembly *node, kotVertex *v0, kotVertex *v1);
int kvfAssemblyAddPoint(kvfFile *file, kvfAssembly *node, kotVertex *vertex);
int kvfAssemblyAddPolyline(kvfFile *file, kvfAssembly *node, int count, kotVertex **vertices);
int kvfAssemblyAddFan(kvfFile *file, kvfAssembly *node, int count, kotVertex **vertices);
int kvfAssemblyAddStrip(kvfFile *file, kvfAssembly *node, int count, kotVertex **vertices);
// The triangulator's result (0 or -1).
int kvfAssemblyAddPolygon(kvfFile *file, kvfAssembly *node, int flags, int count,
                          kotVertex **vertices, const double (*points)[2], const double *normal);
void kvfAssemblyAddText(kvfFile *file, kvfAssembly *node, kotVertex *anchor, const float xAxis[3],
                        const float yAxis[3], const char *text);
void kvfAssemblyMergeChildShapes(kvfFile *file, kvfAssembly *node, int flags);
// Drops empty objects and levels; 1 when the place is empty afterwards.
int kvfLodGroupPrune(kotLodGroup **place);

// The size of a node's shape applied to the tolerances, as a model size.
void kvfAssemblyCalcSize(kvfFile *file, kvfAssembly *assembly);

// Shape files read back. LoadShape: the assembly's shape file (named in the
// directory of the first source) loaded and post-processed by the flags (0x8
// write it, 0x10 small features and re-tessellation, 0x20 hidden layers, 0x40
// all layers hidden, 0x80/0x100/0x200 bounding box, 0x400 no solid written);
// 1, or 0 without a file name or when a step failed (the callers here ignore
// its result). Load: one file of any kind into the assembly, which must have
// no shape; 1 or 0. Identify: the kind of a file by its first bytes (0
// unknown, 2 scene geometry, 3 package, 4 and 5 OL v4 and v5, 6, 7, 10 and
// 11 OL v6 to v9, 12 polygon file, 14 a later polygon version) and whether
// it is a text form. LoadCollect: a load that lists the faces the readers
// make and the edges by number (each pair only when both are given).
int kvfAssemblyLoadShape(kvfFile *file, kvfAssembly *assembly, int flags);
int kvfShapeFileLoad(kvfFile *file, kvfAssembly *assembly, const char *path);
int kvfShapeFileLoadDirect(kvfFile *file, kvfAssembly *assembly, const char *path);
int kvfShapeFileLoadCollect(kvfFile *file, kvfAssembly *assembly, const char *path,
                            int32_t *faceCount, kglFace ***faces, int32_t *edgeCount,
                            kglEdge ***edges);
int kvfShapeFileIdentify(kfuFile *handle, int *ascii);
// The post-processing of a loaded shape: datum faces the outputs do not want
// removed; hidden layers (mode 1: all of an element's layers hidden, 2: any),
// small holes below fraction of the shape's size (faces removed counted) and
// re-tessellation (faces counted): 0 or more, -1 when the step cannot run.
void kvfAssemblyRemoveDatumFaces(kvfFile *file, kvfAssembly *assembly);
int kvfAssemblyRemoveHiddenLayers(kvfFile *file, kvfAssembly *assembly, int mode);
// 1 when the list's "Layer" values are hidden by the object's hidden layers:
// mode 1 all of them (also none), otherwise any.
int kvfFileIsHiddenByLayer(kvfFile *file, const kpgAttributeList *attributes, int mode);
int kvfAssemblyRemoveSmallFeatures(kvfAssembly *assembly, double fraction, int *faces);
int kvfAssemblyRetessellateFaces(kvfFile *file, kvfAssembly *assembly, int mode, int *count);
// The datum appearances of the shape preparation ("qxDatumCurve", "qxDatumFace").
kappAppearance *kvfFileGetDatumCurveAppearance(kvfFile *file);
kappAppearance *kvfFileGetDatumFaceAppearance(kvfFile *file);

// ---------------------------------------------------------------------------
// Layer groups: named sets of layers of a node, each layer shown or hidden,
// written by the structure file (a node does not own its groups)
// ---------------------------------------------------------------------------

struct kvfLayer {
  kvfLayer *next;
  char *name;     // null for an unnamed layer
  uint8_t hidden; // not 0: the layer is hidden
};

struct kvfLayerGroup {
  kvfLayerGroup *next;
  char *name; // groups without a name are not written
  kvfLayer *layers;
};

// ---------------------------------------------------------------------------
// Property groups: named sets of name=value properties of a node, written as
// property sections of the structure file
// ---------------------------------------------------------------------------

struct kvfPropertyGroup {
  kvfPropertyGroup *next;
  kvfAssembly *owner;          // null while unlinked
  kpgAttributeList properties; // names are attribute keys, values interned
  char *name;                  // owned
};

// Groups whose name begins with this prefix are load cases, written into the
// node's geometry file.
#define KVF_LOAD_CASE_PREFIX "QX_Load_Case_"

kvfPropertyGroup *kvfPropertyGroupCreate(void);
// The node's first group of that name (byte for byte), else a new unlinked
// group with a copy of the name that the caller links.
kvfPropertyGroup *kvfAssemblyGetPropertyGroup(kvfAssembly *node, const char *name);
// Appends the group to the node's list (it must not be in another list).
void kvfAssemblyAddPropertyGroup(kvfAssembly *node, kvfPropertyGroup *group);
const char *kvfPropertyGroupSetName(kvfPropertyGroup *group, const char *name);
// Values of one property are unique; the output-file object is not used.
void kvfPropertyGroupAddValue(kvfFile *file, kvfPropertyGroup *group, const char *name,
                              const char *value);
// The same, and the property is flagged; returns it (null for a missing argument).
kpgAttribute *kvfPropertyGroupAddFlaggedValue(kvfFile *file, kvfPropertyGroup *group,
                                              const char *name, const char *value);
// True for an existing group whose name begins with KVF_LOAD_CASE_PREFIX.
bool kvfPropertyGroupIsLoadCase(const kvfPropertyGroup *group);
void kvfPropertyGroupUnlink(kvfPropertyGroup *group);
void kvfPropertyGroupFree(kvfPropertyGroup *group);

// ---------------------------------------------------------------------------
// Locators: named coordinate systems of a component, made from datum
// coordinate systems of the model and written as its locator list
// ---------------------------------------------------------------------------

enum : uint32_t { KVF_LOCATOR_EMPTY = 0, KVF_LOCATOR_CSYS = 1 };

struct kvfLocator {
  kvfLocator *next;
  uint32_t type;      // KVF_LOCATOR_*; the structure file writes coordinate systems only
  kglDatumCsys *csys; // owned when the type is KVF_LOCATOR_CSYS
  char *id;           // owned or null
  char *name;         // owned or null
};

kvfLocator *kvfLocatorCreate(void);
// 0, or -1 when an argument is null: a copy of the coordinate system's origin
// and its X and Z axes made unit length; the type becomes KVF_LOCATOR_CSYS.
int kvfLocatorSetCsys(kvfLocator *locator, const kglDatumCsys *csys);
// 0; a null or empty text leaves the field as it was.
int kvfLocatorSetId(kvfLocator *locator, const char *id);
int kvfLocatorSetName(kvfLocator *locator, const char *name);
// 0, or -1 when the node or the coordinate system is null: a new locator of
// the coordinate system with id and name, put first in the node's list.
int kvfAssemblyAddCsys(kvfAssembly *node, const char *id, const char *name,
                       const kglDatumCsys *csys);
// 0, or -1 when an argument is null: the locator goes first in the list.
int kvfAssemblyAddLocator(kvfAssembly *node, kvfLocator *locator);
void kvfAssemblyReverseLocators(kvfAssembly *node);
void kvfLocatorFree(kvfLocator *locator);
void kvfAssemblyFreeLocators(kvfAssembly *node);

// ---------------------------------------------------------------------------
// Writers installed by the output selection
// Structure writers: 1 done, 0 failed, -1 fatal. Shape writers: 0 written, 1
// written and the shape to stay in memory, -1 failed.
// ---------------------------------------------------------------------------

int kvfQxsV3eWrite(kvfFile *file);
int kvfQxsV3dWrite(kvfFile *file);
int kvfQxsV3cWrite(kvfFile *file);
int kvfQxsV3bWrite(kvfFile *file);
int kvfQxsV3aWrite(kvfFile *file);
int kvfQxsV3Write(kvfFile *file);
int kvfQxsV2aWrite(kvfFile *file);
int kvfQxsV2Write(kvfFile *file);
int kvfEdV1aWrite(kvfFile *file);
int kvfEdV1Write(kvfFile *file);
int kvfVdiV4Write(kvfFile *file);
int kvfVdiV3Write(kvfFile *file);
int kvfPsFileWrite(kvfFile *file);
// The text structure writers behind the entries above: ED version 1 or 2
// (1a), scene script version 3 or 4.
int kvfEdFileWrite(kvfFile *file, int version);
int kvfVdiFileWrite(kvfFile *file, int version);
// The scene script's bucket of an id: h = c + 5 h over the bytes (signed),
// modulo the bucket count.
unsigned int kvfVdiIdHash(const void *id, unsigned int buckets);

int kvfOlV4ShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfOlV6ShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfOlV7ShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfOlV7aShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfOlV7bShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfOlV8ShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfOlV9ShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfQxgShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfBgfShapeWrite(kvfFile *file, kvfAssembly *assembly);
// The appearance library file of the scene output (".bmf", or ".vmf" text
// with outputAsciiOL) named after the output: 0, or -1 on failure.
int kvfBmfAppearanceWrite(kvfFile *file, kappFile *appearances);
int kvfGbfShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfHpglShapeDrawingWrite(kvfFile *file, kvfAssembly *assembly);
int kvfQxtShapeWrite(kvfFile *file, kvfAssembly *assembly);
int kvfShapeScreenView(kvfFile *file, kvfAssembly *assembly);

// The graphics layer the screen view draws through: a table of calls that a
// graphics library registers (none is part of the kit). Colours are 0-255;
// the view distance counts when the frame's graphics flag word has 0x1000.
struct kvfGraphicsCalls {
  void (*setViewVolume)(const float origin[3], const float size[3]);
  void (*setColour)(int r, int g, int b, int a);
  void (*beginLine)(void);
  void (*endLine)(void);
  void (*beginMeshTriangle)(void);
  void (*endMeshTriangle)(void);
  void (*beginSolidTriangle)(void);
  void (*endSolidTriangle)(void);
  void (*vertex)(const float point[3]);
  void (*endFrame)(void);
  float viewDistance;
};
// Registers the graphics layer (copied; every call must be set); null
// takes it away.
void kvfSetGraphicsCalls(const kvfGraphicsCalls *calls);
