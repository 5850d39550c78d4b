// Shape preparation: the recipe's preparation and level-of-detail sections,
// the cleaning passes over the levels of a mesh group, the per-shape driver
// that the output-file object runs before the shape writers, and texture
// projections read from a settings node.
#include <cmath>
#include <cstring>

#include "ikvf.h"
#include "kot.h"

namespace {

// Reads the settings sections into file->prep and later spends them on the levels of a mesh group.
// kvfFileReadPrepSettings has to run first, because kvfFileOptimiseLods, kvfFileRunPrepPasses and
// kvfFileCalcSwitchDistances look at file->prep and read no settings themselves.
// kvfFileOptimiseLods either runs the cleaning passes over the levels the shape already has or,
// with a level table, drops the coarser levels and generates new ones. Angle tolerances are
// written in degrees and kept as cosines. The texture projections at the end share the Section
// reader but keep nothing in the file.
float cosineOf(double degrees) { return static_cast<float>(std::cos(degrees * 0.017453292)); }

// The section named by the adapter key in the settings tree's node of the
// same name ("prep" names a child of node "prep"); null when there is none.
kregNode *namedSection(kvfFile *file, const char *key) {
  const char *name = ikvfString(file, key);
  // A missing recipe or an empty name counts as no section, so the caller leaves that part of the
  // settings at its reset values.
  if (!name || !*name || !file->recipe || !file->recipe->tree) return nullptr;
  kregNode *parent = kregNodeGetCreateChildFromName(file->recipe->tree, key, 0);
  return parent ? kregNodeGetCreateChildFromName(parent, name, 0) : nullptr;
}

// Typed reads from one settings node, each with the value to use for an absent key. cosine takes
// its default in degrees as well and converts whichever it gets: 70 becomes about 0.342, so a
// wider angle gives a smaller number.
struct Section {
  kregNode *node;
  int i(const char *key, int value) const { return krcpNodeGetInt(node, key, value); }
  float f(const char *key, double value) const {
    return static_cast<float>(krcpNodeGetDouble(node, key, value));
  }
  float cosine(const char *key, double degrees) const {
    return cosineOf(krcpNodeGetDouble(node, key, degrees));
  }
};

// Removing wins over forcing, and forcing over the ordinary weld and generate settings. The early
// returns leave the skipped fields as kvfFileReadPrepSettings reset them, which keeps the normal
// weld from being switched on here.
void readNormals(kvfPrepSettings &p, const Section &s) {
  if (s.i("normRmv", 0)) {
    p.removeNormals = 1;
    return;
  }
  if (s.i("normFrc", 0)) {
    // Both flags together replace the normals: runPasses strips the old ones before the other
    // passes and generates new ones after welding and flipping.
    p.removeNormals = p.generateNormals = 1;
    p.normalCos = s.cosine("normATol", 70);
    return;
  }
  p.normalWeld = s.i("nwld", 1);
  if (p.normalWeld) p.normalWeldCos = s.cosine("nwldATol", 0.1);
  p.generateNormals = s.i("normGen", 1) != 0;
  if (p.generateNormals) p.normalCos = s.cosine("normATol", 70);
}

// A tolerance is read only when its pass is switched on. The distances and sizes are multiples of
// the chord height, not lengths: runPasses multiplies them, so edgeWeldDist 0.5 with a chord
// height of 0.2 welds at 0.1.
void readPrep(kvfPrepSettings &p, const Section &s) {
  p.removeDuplicates = s.i("rdup", 1);
  p.edgeWeld = s.i("edgeWeld", 1);
  if (p.edgeWeld) p.edgeWeldDist = s.f("edgeWeldDist", 0.5);
  p.weld = s.i("weld", 1);
  if (p.weld) {
    p.weldDist = s.f("weldDist", 1);
    p.weldJoinDist = s.f("weldJoinDist", -1);
    p.weldInnerCos = s.cosine("weldIAng", 15);
    p.weldCreaseCos = s.cosine("weldCAng", 45);
  }
  p.flip = s.i("flip", 1);
  if (p.flip) p.flipConvex = s.i("flipConv", 0);
  p.removeThin = s.i("rtht", 1);
  p.removeSmall = s.i("rsmt", 1);
  if (p.removeThin || p.removeSmall) {
    p.smallSize = s.f("rsmtSize", 0.1);
    p.smallMaxPerc = s.f("rsmtMaxPerc", 10);
  }
  readNormals(p, s);
  // These limits go straight to the mesh library and are not kept in p, so resetting the settings
  // does not undo them, and without a preparation section this call is not made.
  kotSetOptimiseParams(s.i("optmTrifan", 1), s.i("optmTristrip", 1), s.i("optmPolyline", 1),
                       s.i("optmStripSize", 60), s.i("optmTrifanSize", 10));
}

// Defaults of the level table by row; levels from 6 on take row 6.
constexpr kvfLodLevel kDefaultLevels[7] = {
    {0, 1, 2, 0, 0, 1, 0.05f, 0, 0, 0, 0, 0, 0, 0}, {0.25f, 0, 2, 40, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0},
    {0.5f, 0, 2, 40, 0, 1, 2, 1, 2, 0, 0, 0, 0, 0}, {1, 0, 2, 40, 0, 1, 5, 1, 5, 0, 0, 0, 0, 0},
    {2, 0, 2, 40, 1, 1, 10, 1, 10, 0, 0, 0, 0, 0},  {4, 0, 2, 40, 0, 1, 100, 1, 100, 0, 0, 0, 0, 0},
    {8, 0, 2, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

kvfLodLevel readLevel(const Section &s, int i) {
  // Levels 0 to 5 have their own row, so level 9 falls back on row 6. The rows are filled by
  // position and depend on the member order of kvfLodLevel.
  const kvfLodLevel &d = kDefaultLevels[i < 6 ? i : 6];
  // The level number is appended to the key, so level 2 reads "lodDist2". The temporary string
  // lives until the end of the full expression, long enough for the c_str() passed to the read.
  auto key = [i](const char *base) { return std::string(base) + std::to_string(i); };
  kvfLodLevel level{};
  level.distance = s.f(key("lodDist").c_str(), d.distance);
  level.location = s.i(key("lodLocn").c_str(), d.location);
  level.type = s.i(key("lodType").c_str(), d.type);
  level.minReduction = s.f(key("lodPerc").c_str(), d.minReduction);
  level.boundVolume = s.i(key("lodBnde").c_str(), d.boundVolume);
  level.decimate = s.i(key("lodDece").c_str(), d.decimate);
  level.decimateTol = s.f(key("lodDect").c_str(), d.decimateTol);
  level.edgeReduce = s.i(key("lodEdge").c_str(), d.edgeReduce);
  level.edgeReduceTol = s.f(key("lodEdgt").c_str(), d.edgeReduceTol);
  return level;
}

// A chain needs at least one level, and the thinning at least one level to
// keep: a section asking for fewer generates no levels.
void readLod(kvfPrepSettings &p, const Section &s, const char *name) {
  // The box and nothing settings are read before the level count is checked, so
  // kvfFileCalcSwitchDistances can use them even when the section generates no levels.
  p.trans = static_cast<uint8_t>(s.i("trans", 0));
  p.levelCount = s.i("lodNo", 6);
  p.maxLevelsPerFile = s.i("maxLPF", 4);
  p.bbox = s.i("bbox", 1);
  p.bboxScreen = s.f("bboxScrn", 0.002);
  p.bboxMaxSize = s.f("bboxMaxSz", 0.5);
  p.bboxMinDist = s.f("bboxMinDt", 0.5);
  p.bboxMinRd = s.f("bboxMinRd", 50);
  p.nothing = s.i("noth", 1);
  p.nothingScreen = s.f("nothScrn", 0.001);
  p.nothingMaxSize = s.f("nothMaxSz", 0.5);
  p.nothingMinDist = s.f("nothMinDt", 1);
  if (p.levelCount < 1 || p.maxLevelsPerFile < 1) {
    kpgWarning(1, "Lod set [%s]: lodNo %d and maxLPF %d must be at least 1, no lods generated\n",
               name, p.levelCount, p.maxLevelsPerFile);
    // The level table stays unallocated here, so the count must be zero for the loops over it,
    // such as addToTotals, to do nothing.
    p.levelCount = 0;
    return;
  }
  // The table belongs to file->prep and is released by the next kvfFileReadPrepSettings.
  p.levels = static_cast<kvfLodLevel *>(kpgCalloc(p.levelCount, sizeof(kvfLodLevel)));
  for (int i = 0; i < p.levelCount; ++i) p.levels[i] = readLevel(s, i);
  // Set last, once the table is filled: kvfFileOptimiseLods takes this flag as proof that
  // levels[0] exists.
  p.lodPresent = 1;
}

// Runs the passes the settings switch on over one range; -1 when any of them
// could not run (the others still run).
int runPasses(const kvfPrepSettings &p, float chordHeight, kotGroup *group, float range) {
  float chord = static_cast<float>(chordHeight);
  int result = 0;
  // A failure is remembered and later successes do not clear it, so one failed pass makes the
  // whole result -1.
  auto run = [&](int (*pass)(kotGroup *, float)) {
    if (pass(group, range) < 0) result = -1;
  };
  kotGroupFreeObjectLists(group, range, 3);
  if (p.removeNormals) run(kotGroupRemoveTriangleNormals);
  if (p.removeDuplicates) run(kotOctreeRemoveDuplicateTriangles);
  if (p.removeThin || p.removeSmall) {
    // The passes take just a group and a range; their tolerances travel through setters, so each
    // setter has to come before the pass it serves.
    kotSetSmallTriangleParams(chord * p.smallSize, p.smallMaxPerc);
    if (p.removeThin) run(kotGroupRemoveThinTriangles);
    if (p.removeSmall) run(kotGroupRemoveSmallTriangles);
  }
  if (p.edgeWeld) {
    kotSetEdgeWeldTolerance(chord * p.edgeWeldDist);
    run(kotGroupEdgeWeldTriangles);
  }
  if (p.weld) {
    // The join distance defaults to -1 and is scaled like the others, so it stays negative for a
    // positive chord height. The two angles are already cosines and must not be scaled.
    kotSetWeldParams(chord * p.weldDist, chord * p.weldJoinDist, p.weldInnerCos, p.weldCreaseCos);
    run(kotGroupWeldTriangles);
  }
  if (p.flip) {
    kotSetFlipMode(p.flipConvex);
    run(kotGroupLogicFlipTriangles);
  }
  if (p.normalWeld) {
    kotSetNormalWeldAngle(p.normalWeldCos);
    run(kotGroupNormalWeldTriangles);
  }
  // Comes after the welding and flipping passes because those change the triangles the normals are
  // made for.
  if (p.generateNormals) {
    kotSetNormaliseAngle(p.normalCos);
    run(kotGroupNormalise);
  }
  // The same switch drives two passes: duplicate triangles go early, before the welds, and
  // duplicate lines at the very end.
  if (p.removeDuplicates) run(kotGroupRemoveDuplicateLines);
  return result;
}

// Entries of levels thinned out show the counts of the level before them;
// the totals then grow by every entry.
void addToTotals(kvfPrepSettings &p) {
  // Runs from the finest level up and writes the copied count back, so a run of thinned levels
  // fills in: 500, -1, -1 becomes 500, 500, 500.
  for (int i = 0; i < p.levelCount; ++i) {
    kvfLodLevel &level = p.levels[i];
    if (i > 0 && level.triangles == -1) level.triangles = p.levels[i - 1].triangles;
    if (i > 0 && level.lines == -1) level.lines = p.levels[i - 1].lines;
    level.triangleTotal += level.triangles;
    level.lineTotal += level.lines;
  }
}

} // namespace

// May be called again for the same file: the old level table is freed before the reset overwrites
// its pointer, which would otherwise leak it.
void kvfFileReadPrepSettings(kvfFile *file) {
  if (!file) return;
  kvfPrepSettings &p = file->prep;
  std::free(p.levels);
  p = kvfPrepSettings{};
  if (kregNode *prep = namedSection(file, "prep")) {
    p.prepPresent = 1;
    readPrep(p, Section{prep});
  }
  if (kregNode *lod = namedSection(file, "lod")) readLod(p, Section{lod}, ikvfString(file, "lod"));
}

int kvfFileRunPrepPasses(kvfFile *file, kotGroup *group, float range) {
  if (!file || !group) return 0;
  float chord = static_cast<float>(file->tessSettings.maxChordHeight);
  // KOT_RANGE_ALL is handed on as a single range. A particular range is where the walk starts, so
  // that level and the ones after it are each cleaned in turn, and a failure in one does not stop
  // the next.
  if (range == KOT_RANGE_ALL) return runPasses(file->prep, chord, group, range);
  int result = 0;
  for (float r = range; r != KOT_RANGE_NONE; r = kotGroupGetNextLodRange(group, r))
    if (runPasses(file->prep, chord, group, r) < 0) result = -1;
  return result;
}

// Gives the distances at which a shape of this size changes to its box and then to nothing; -1
// means that the change does not happen. Either output pointer may be null.
void kvfFileCalcSwitchDistances(kvfFile *file, float size, float *bboxDistance,
                                float *nothingDistance) {
  const kvfPrepSettings &p = file->prep;
  float tangent = static_cast<float>(std::tan(0.39269909));
  // The tangent is about 0.4142, so this is roughly size * 618: a size of 0.1 gives about 61.8,
  // and with bboxScrn 0.002 a box distance of about 30900.
  float pixels = size * 1024 / (4 * tangent);
  IKVF_MONITOR(KVF_MONITOR_LOD, "Calc size in pixels: Size %g -> %g\n", size, pixels);
  auto distance = [pixels, size](int on, float screen, float maxSize, float minDist) {
    // The comparisons are written negated so that a NaN screen fraction or size also ends here,
    // and a zero fraction never reaches the division below.
    if (!on || !(screen > 0) || !(size <= maxSize)) return -1.0f;
    return std::fmax(pixels / screen, minDist);
  };
  float d = distance(p.bbox, p.bboxScreen, p.bboxMaxSize, p.bboxMinDist);
  float t = distance(p.nothing, p.nothingScreen, p.nothingMaxSize, p.nothingMinDist);
  IKVF_MONITOR(KVF_MONITOR_LOD, "Calc BBox Dist: Size %g -> dist %g -> %g\n", p.bboxScreen,
               p.bboxScreen > 0 ? pixels / p.bboxScreen : 0, d);
  IKVF_MONITOR(KVF_MONITOR_LOD, "Calc Nothing Dist: Size %g -> dist %g -> %g\n", p.nothingScreen,
               p.nothingScreen > 0 ? pixels / p.nothingScreen : 0, t);
  if (bboxDistance) *bboxDistance = d;
  if (nothingDistance) *nothingDistance = t;
}

int kvfFileOptimiseLods(kvfFile *file, kvfAssembly *assembly) {
  kvfShape *shape = assembly ? assembly->shape : nullptr;
  if (!file || !shape || !shape->meshGroup) return 0;
  kotGroup *group = shape->meshGroup;
  float first = kotGroupGetFirstLodRange(group);
  if (first == KOT_RANGE_NONE) return 0;
  kvfPrepSettings &p = file->prep;
  // Without a level table the existing levels are kept and only cleaned. Strips and fans are still
  // built when a pass has failed, and the failure is returned afterwards.
  if (!p.lodPresent) {
    int result = p.prepPresent ? kvfFileRunPrepPasses(file, group, first) : 0;
    kotGroupOptimise(group, KOT_RANGE_ALL);
    return result;
  }
  // Coarser levels already there are made again from the finest one.
  for (float r; (r = kotGroupGetNextLodRange(group, first)) != KOT_RANGE_NONE;)
    kotGroupDeleteLods(group, r);
  if (p.levels[0].location == 0) kvfShapeMergeLodsToBodies(file, shape, first);
  if (p.levels[0].type == 0 && (p.levelCount == 1 || p.maxLevelsPerFile == 1)) return 0;
  int failed = 0;
  int n = kvfShapeGenerateLods(file, shape, group, &failed);
  // The counts are added to the totals under this print flag alone, so without it the totals in
  // file->prep do not grow.
  if (kpgMessage.printFlags & 2) {
    addToTotals(p);
    kpgPrint("File [%s] optimised to %d lod%s\n",
             assembly->shapeFileName ? assembly->shapeFileName : "<drawing>", n, n == 1 ? "" : "s");
    kvfFilePrintLodTable(file, 0);
  }
  kotGroupOptimise(group, KOT_RANGE_ALL);
  return failed ? -1 : 0;
}

// ---- texture projections ---------------------------------------------------------

namespace {

// "axes": absent or "Auto" chooses them from the mesh; otherwise the first
// and third characters name them ("X,Y"). Anything else keeps the defaults.
void readAxes(kotTextureMap *map, kregNode *node) {
  const char *axes = krcpNodeGetString(node, "axes", nullptr);
  if (!axes || std::strcmp(axes, "Auto") == 0) {
    map->autoAxes = 1;
    return;
  }
  if (std::strlen(axes) < 3) return;
  // "X,Y" gives 0 and 1, and "Z,X" gives 2 and 0. The character between them is not looked at, and
  // lower-case letters fall outside 0 to 2 and leave the defaults.
  int u = axes[0] - 'X', v = axes[2] - 'X';
  if (u < 0 || u > 2 || v < 0 || v > 2) return;
  map->axisU = u;
  map->axisV = v;
}

// Scale comes first, then the rotations about z, x and y, then the move. These steps do not
// commute, so another order would place the texture elsewhere. Steps that would change nothing are
// skipped.
void readPlacement(kotTextureMap *map, const Section &s) {
  float scale[3] = {s.f("scalex", 1), s.f("scaley", 1), s.f("scalez", 1)};
  if (scale[0] != 1 || scale[1] != 1 || scale[2] != 1) kotTextureMapScale(map, scale);
  float radians = 0.017453292f;
  if (float z = s.f("rotz", 0)) kotTextureMapRotateZ(map, z * radians);
  if (float x = s.f("rotx", 0)) kotTextureMapRotateX(map, x * radians);
  if (float y = s.f("roty", 0)) kotTextureMapRotateY(map, y * radians);
  float move[3] = {s.f("transx", 0), s.f("transy", 0), s.f("transz", 0)};
  if (move[0] != 0 || move[1] != 0 || move[2] != 0) kotTextureMapTranslate(map, move);
}

} // namespace

// The caller owns the returned map and releases it with kotTextureMapFree. Null means that the
// node has no usable type.
kotTextureMap *ikvfTextureMapFromNode(kregNode *node) {
  const char *type = nullptr;
  if (!node || !kregNodeGetValue(node, "type", &type) || !type) return nullptr;
  char *end = nullptr;
  long kind = std::strtol(type, &end, 10);
  // The whole string must be a number from 1 to 6: "3" passes, while "", "3a" and "7" are refused
  // before a map is created.
  if (end == type || *end || kind < 1 || kind > 6) return nullptr;
  Section s{node};
  kotTextureMap *map = kotTextureMapCreate();
  map->type = static_cast<uint32_t>(kind);
  map->origin = static_cast<uint32_t>(s.i("origin", 0));
  if (s.i("auto", 0)) map->principalAxes = 1;
  readAxes(map, node);
  readPlacement(map, s);
  // Size 1 reads wrap counts and size 2 reads units; with any other value neither pair is read and
  // the map keeps what it was created with.
  int size = s.i("size", 0);
  if (size == 1) {
    map->wrapU = s.f("wrapu", 1);
    map->wrapV = s.f("wrapv", 1);
  } else if (size == 2) {
    map->unitsGiven = 1;
    map->unitU = s.f("unitu", 1);
    map->unitV = s.f("unitv", 1);
  }
  return map;
}

int kvfTextureMapRead(kregNode *node, kotGroup *group, kotObject *triangles) {
  kotTextureMap *map = ikvfTextureMapFromNode(node);
  if (!map) return -1;
  // The fit has to come before the map is applied, and a failed fit skips the applying. The map is
  // freed on either outcome.
  int result =
      kotVoxelFitTextureMap(group, map) == 0 && kotGroupApplyTextureMap(group, triangles, map) == 0
          ? 0
          : -1;
  kotTextureMapFree(map);
  return result;
}
