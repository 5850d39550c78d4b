// Level-of-detail generation: from the finest level of a shape's mesh group
// each coarser level is made from the last one kept, switched in at its
// distance, and kept only when it saves enough; then the chain is thinned to
// the levels a file may hold. Statistics per shape and per conversion.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "ikvf.h"
#include "kot.h"
#include "kpg_time.h"

namespace {

// Builds a shape's chain of detail levels by copying the last kept level to a farther distance,
// simplifying the copy and comparing its cost with the level it came from. The near distance of a
// LOD serves as its identity: a level is the set of LODs, over all groups of the shape, that share
// one range value. Each step therefore has to keep near and far distances of neighbouring levels
// in line. The counts left in the preparation settings feed the printed tables, and the merge
// functions gather edge and face meshes into their bodies.
bool selects(float range, const kotLod *lod) {
  return range == KOT_RANGE_ALL || lod->nearValue == range;
}

// The LODs of the range, taken before the caller adds to or frees the list.
std::vector<kotLod *> lodsOf(kotLodGroup *group, float range) {
  // A null group gives an empty list, so callers can loop without a check.
  std::vector<kotLod *> lods;
  for (kotLod *lod = group ? group->lods : nullptr; lod; lod = lod->next)
    if (selects(range, lod)) lods.push_back(lod);
  return lods;
}

// Calls f with the LOD group of every edge of every edge list and wireframe
// and of every face of the body.
template <typename F>
void eachMemberMesh(kglBody *body, F f) {
  for (kglRegion *region = body->regions; region; region = region->next)
    for (kglShell *shell = region->shells; shell; shell = shell->next) {
      // An edge held by both an edge list and a wireframe is visited twice.
      for (kglEdgeList *list = shell->edgeLists; list; list = list->next)
        for (int i = 0; i < list->edgeCount; ++i)
          if (list->edges[i] && list->edges[i]->mesh) f(list->edges[i]->mesh);
      for (kglWireframe *wire = shell->wireframes; wire; wire = wire->next)
        for (int i = 0; i < wire->count; ++i)
          if (wire->edges[i] && wire->edges[i]->mesh) f(wire->edges[i]->mesh);
      for (kglFace *face = shell->faces; face; face = face->next)
        if (face->mesh) f(face->mesh);
    }
}

// Diagonal of the group's box, where a minimum of FLT_MAX marks a box that was never filled and
// gives 0. Sides of 3, 4 and 12 give 13.
float diagonal(const kotGroup *group) {
  const kotBox &b = group->box;
  if (b.min[0] == FLT_MAX) return 0;
  double dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1], dz = b.max[2] - b.min[2];
  return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Each face of the box wound outward; corner c takes the maximum x with bit
// value 1, y with 2 and z with 4.
constexpr int kBoxTriangles[12][3] = {{0, 3, 1}, {0, 2, 3}, {0, 1, 5}, {0, 5, 4},
                                      {0, 4, 6}, {0, 6, 2}, {7, 6, 4}, {7, 4, 5},
                                      {7, 5, 1}, {7, 1, 3}, {7, 3, 2}, {7, 2, 6}};

// Replaces the object's contents with its bounding box, 12 triangles over 8 shared corners. The
// box has to be measured before the clear, which takes away the geometry it is measured from. The
// key becomes 0 because the corners carry positions only.
void boxObject(kotGroup *group, kotObject *object) {
  kotBox box;
  kotObjectGetBBox(object, &box);
  bool valid = box.min[0] <= box.max[0];
  kotObjectClear(object);
  object->key = 0;
  // An object without extent stays cleared and gets no box.
  if (!valid) return;
  kotVertex *corners[8];
  for (int c = 0; c < 8; ++c) {
    // Corner 5 is 1 + 4, so it takes the maximum x, the minimum y and the maximum z.
    float p[3] = {(c & 1) ? box.max[0] : box.min[0], (c & 2) ? box.max[1] : box.min[1],
                  (c & 4) ? box.max[2] : box.min[2]};
    corners[c] = kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
  }
  for (const auto &t : kBoxTriangles)
    kotObjectAddListTriangle(group, object, corners[t[0]], corners[t[1]], corners[t[2]]);
}

void boxLevel(kotGroup *group, float range) {
  for (kotLodGroup *g = group->lodGroups; g; g = g->next)
    for (kotLod *lod : lodsOf(g, range))
      for (kotObject *o = lod->objects; o; o = o->next) boxObject(group, o);
}

// -1 when any reduction pass the level asks for could not run.
int reduceLevel(const kvfFile *file, const kvfLodLevel &level, kotGroup *group, float range) {
  // The level's tolerances are factors of the chord height: a height of 0.1 and a factor of 2 give
  // a tolerance of 0.2.
  float chord = static_cast<float>(file->tessSettings.maxChordHeight);
  int result = 0;
  // A failed pass is only noted in the result; the passes after it still run.
  auto run = [&](int (*pass)(kotGroup *, float)) {
    if (pass(group, range) < 0) result = -1;
  };
  if (level.boundVolume) run(kotOctreeBoundingVolume);
  if (level.edgeReduce) {
    kotSetEdgeReduceTolerance(chord * level.edgeReduceTol);
    run(kotGroupEdgeReduceTriangles);
    run(kotGroupEdgeReduceLines);
  }
  if (level.decimate) {
    float tolerance = chord * level.decimateTol;
    kotSetDecimateParams(0, 0, tolerance, tolerance, 0.9962f);
    run(kotGroupDecimateTriangles);
    run(kotGroupDecimateLines);
  }
  return result;
}

double percent(double part, double whole) { return whole != 0 ? 100 * part / whole : 0; }

// The state of one generation: the working range F, the last retained range
// H with its counts, and the actual range of every retained level.
struct Chain {
  // While the working range is KOT_RANGE_NONE there is no copy to work on, and placeLevel makes
  // one when next needed. The counts belong to the retained level and are the base for judging the
  // next one. Entry k of the ranges goes with the retained index in entry k of the settings'
  // levels.
  kvfFile *file;
  kvfShape *shape;
  kotGroup *group;
  float working;
  float retained = KOT_RANGE_NONE;
  uint32_t triangles = 0, lines = 0;
  std::vector<float> ranges;
};

// Puts the working level in place at range J: copied from the last retained
// level, or the working copy moved on to J.
void placeLevel(Chain &c, int i, int type, float J) {
  const kvfLodLevel *levels = c.file->prep.levels;
  // No working copy means the previous level was kept, so a new one is copied from it. The copy
  // already starts at J, which makes the second block do nothing.
  if (c.working == KOT_RANGE_NONE) {
    if (type != 4) {
      int previous = i > 0 ? levels[i - 1].location : levels[i].location;
      c.working =
          kvfShapeCopyLodRange(c.file, c.shape, c.retained, previous, levels[i].location, J);
    } else if (c.retained != KOT_RANGE_NONE) {
      // Nothing is shown from here on: the level kept last ends at J.
      kotGroupSetLodFar(c.group, c.retained, J);
    }
  }
  // A copy left over from a dropped level is reused: the retained level is stretched to J and the
  // copy starts there, so no gap or overlap arises between them.
  if (c.working != KOT_RANGE_NONE && c.working != J) {
    if (c.retained != KOT_RANGE_NONE) kotGroupSetLodFar(c.group, c.retained, J);
    kotGroupSetLodNear(c.group, c.working, J);
    c.working = J;
  }
}

// Removes retained levels spread over the chain until maxLPF are left.
int thin(Chain &c, int n) {
  kvfPrepSettings &p = c.file->prep;
  // The loop starts at 1, so the finest level stays. With 5 levels and a limit of 3, m is 3 and
  // two must go: k = 1 is removed (3 / 2 / 2 = 0), k = 2 is kept (2 / 2 / 1 = 1) and k = 3 is
  // removed, which leaves 0, 2 and 4.
  if (n <= p.maxLevelsPerFile) return n;
  float kept = c.ranges[0];
  int m = n - 2, remove = n - p.maxLevelsPerFile;
  for (int k = 1; k < n && remove > 0; ++k, --m) {
    float range = c.ranges[k];
    if ((m / 2) / remove != 0) {
      kept = range;
      continue;
    }
    // The far distance is read before the level is deleted, and the last kept level is extended to
    // it to cover the gap.
    kotLod *lod = kotGroupFindLod(c.group, range);
    kotGroupSetLodFar(c.group, kept, lod ? lod->farValue : -1);
    kotGroupDeleteLods(c.group, range);
    // The retained index leads from the place in the chain back to the configured level, whose
    // counts of -1 mark it as removed.
    kvfLodLevel &level = p.levels[p.levels[k].retained];
    level.triangles = level.lines = -1;
    --remove;
  }
  return p.maxLevelsPerFile;
}

} // namespace

// Returns the number of levels left in the chain, or 0 without touching the failed flag when an
// argument or the level table is missing. A failed pass sets the flag but does not stop the
// generation.
int kvfShapeGenerateLods(kvfFile *file, kvfShape *shape, kotGroup *group, int *failed) {
  if (!file || !shape || !group || !file->prep.levels) return 0;
  kvfPrepSettings &p = file->prep;
  p.files++;
  float size = diagonal(group), r = size / 2, D, T;
  kvfFileCalcSwitchDistances(file, size, &D, &T);
  Chain c{file, shape, group, kotGroupGetFirstLodRange(group), KOT_RANGE_NONE, 0, 0, {}};
  bool passesPending = true, ended = false, passFailed = false;
  int n = 0;
  for (int i = 0; i < p.levelCount && !ended; ++i) {
    kvfLodLevel &level = p.levels[i];
    int w = level.type;
    float J = level.distance;
    IKVF_MONITOR(KVF_MONITOR_LOD, "Generating lod %d: %d %g %g %g\n", i, w, J, c.retained,
                 c.working);
    // The distance T, past which nothing is shown, is tested before D, past which boxes are used,
    // so it wins when both are passed.
    if (T > 0 && J >= T) {
      J = T;
      w = 4;
    } else if (w != 4 && D >= 0 && J >= D) {
      J = D;
      w = 3;
    }
    // Half the diagonal is added to every distance above 0: with a diagonal of 13, a distance of
    // 100 becomes 106.5. The local J changes, not the configured distance.
    J = J <= 0 ? 0 : J + r;
    if (w != 0) {
      placeLevel(c, i, w, J);
      // The preparation runs once, on the first level placed; levels copied from it later inherit
      // the result.
      if (passesPending) {
        if (p.prepPresent)
          passFailed |= kvfFileRunPrepPasses(file, group, c.working) < 0;
        else
          kotGroupFreeObjectLists(group, c.working, 3);
        passesPending = false;
      }
      if (w == 2) passFailed |= reduceLevel(file, level, group, c.working) < 0;
      if (w == 3) boxLevel(group, c.working);
    }
    uint32_t t = 0, l = 0;
    // Type 4 leaves both counts at 0, which sends it down the empty branch below and ends the
    // chain.
    if (w != 4) {
      t = kotGroupCountTriangles(group, c.working);
      l = kotGroupCountLines(group, c.working);
    }
    // A line costs 3 and a triangle 2. Going from 1000 triangles to 600 without lines saves 800 of
    // 2000, or 40 percent, so a minimum reduction of 50 would drop the level.
    double before = 3.0 * c.lines + 2.0 * c.triangles;
    double saving = percent(3.0 * ((double)c.lines - l) + 2.0 * ((double)c.triangles - t), before);
    bool empty = t == 0 && l == 0;
    bool keep = i == 0 || empty || saving >= level.minReduction;
    IKVF_MONITOR(KVF_MONITOR_LOD, "                  %d to %d tris - %g%% %s\n", (int)c.triangles,
                 (int)t, percent((double)c.triangles - t, c.triangles),
                 keep ? "keeping" : "Dropping");
    if (keep && empty) {
      // The finest level stays even when it holds no triangle or line (a
      // shape of points or texts); a coarser empty level goes.
      if (c.working != KOT_RANGE_NONE && i > 0) kotGroupDeleteLods(group, c.working);
      if (i == 0) c.ranges.push_back(c.working), p.levels[n++].retained = 0;
      // This level and those after it show nothing, so their counts are cleared for the tables.
      for (int k = i; k < p.levelCount; ++k) p.levels[k].triangles = p.levels[k].lines = 0;
      ended = true;
    } else if (keep) {
      p.levels[n++].retained = i;
      c.ranges.push_back(c.working);
      c.triangles = t;
      c.lines = l;
      // The working copy becomes the retained level, and clearing the working range makes
      // placeLevel copy it for the next level.
      c.retained = c.working;
      c.working = KOT_RANGE_NONE;
      level.triangles = static_cast<int32_t>(t);
      level.lines = static_cast<int32_t>(l);
    } else {
      // The retained level is what will be seen at this distance, so its counts are reported. The
      // working copy stays for the next level to move outwards and reduce further.
      level.triangles = static_cast<int32_t>(c.triangles);
      level.lines = static_cast<int32_t>(c.lines);
    }
  }
  // The last level tried may have been dropped. Its copy is deleted and the retained level, which
  // had been cut short to make room for it, is extended to the final distance, or without limit
  // when T is not above 0.
  if (!ended) {
    if (c.working != KOT_RANGE_NONE) kotGroupDeleteLods(group, c.working);
    kotGroupSetLodFar(group, c.retained, T > 0 ? T + r : -1);
  }
  if (failed) *failed = passFailed ? 1 : 0;
  return thin(c, n);
}

float kvfShapeCopyLodRange(kvfFile *file, kvfShape *shape, float range, int previousLocation,
                           int location, float newRange) {
  kotGroup *group = shape->meshGroup;
  // With the location unchanged each group receives its own copy. Otherwise the copies from edges
  // and faces are gathered in the group of their body, along with what that group already held.
  if (previousLocation == location) {
    for (kotLodGroup *g = group->lodGroups; g; g = g->next)
      kvfLodGroupCopyRange(shape, range, g, newRange, g);
    return newRange;
  }
  for (kglBody *body = shape->bodies; body; body = body->next) {
    kotLodGroup *target = kglBodyGetMesh(ikvfMeshGroup(shape), body);
    kvfLodGroupCopyRange(shape, range, target, newRange, target);
    eachMemberMesh(body, [&](kotLodGroup *member) {
      kvfLodGroupCopyRange(shape, range, member, newRange, target);
    });
  }
  // Gathering from several members can bring the same line in more than once.
  if (file->prep.removeDuplicates) kotGroupRemoveDuplicateLines(group, newRange);
  return newRange;
}

// Splits the distance span of each selected LOD in two. One reaching from 0 to 200, copied at 50,
// ends at 50, and the copy covers 50 to 200.
void kvfLodGroupCopyRange(kvfShape *shape, float range, kotLodGroup *source, float newRange,
                          kotLodGroup *target) {
  if (!shape || !source || !target) return;
  for (kotLod *lod : lodsOf(source, range)) {
    float far = lod->farValue;
    // A far distance of -1 means no limit. When the new range lies at or past the old end, no span
    // would be left for the copy, so it becomes unlimited.
    if (far != -1 && newRange >= far) {
      kpgWarning(1, "Lod switch over-lap\n");
      far = -1;
    }
    lod->farValue = newRange;
    kotLod *copy = kotLodGroupGetLod(target, newRange, far, lod->hasCentre ? lod->centre : nullptr);
    kotLodCopyObjectsInto(shape->meshGroup, copy, lod, nullptr);
  }
}

void kvfShapeMergeLodGroup(kvfShape *shape, float range, kotLodGroup *source,
                           kotLodGroup *bodyLodGroup) {
  if (!shape || !source || !bodyLodGroup || source == bodyLodGroup) return;
  for (kotLod *lod : lodsOf(source, range)) {
    // Near and far distances are carried over unchanged, so merging does not alter when a level is
    // shown.
    kotLod *target = kotLodGroupGetLod(bodyLodGroup, lod->nearValue, lod->farValue,
                                       lod->hasCentre ? lod->centre : nullptr);
    kotLodMerge(shape->meshGroup, target, lod);
  }
}

void kvfShapeMergeLodsToBodies(kvfFile *file, kvfShape *shape, float range) {
  if (!file || !shape || !shape->meshGroup) return;
  for (kglBody *body = shape->bodies; body; body = body->next) {
    kotLodGroup *target = kglBodyGetMesh(ikvfMeshGroup(shape), body);
    eachMemberMesh(
        body, [&](kotLodGroup *member) { kvfShapeMergeLodGroup(shape, range, member, target); });
  }
  if (file->prep.removeDuplicates) kotGroupRemoveDuplicateLines(shape->meshGroup, range);
}

// ---- statistics ----------------------------------------------------------------

namespace {

// One cell: the text right-aligned in 7 characters (a longer one keeps its
// last 7), then " |".
std::string cell(const std::string &text) {
  // For example, 42 gets five spaces in front and 123456789 shows as 3456789.
  std::string shown = text.size() > 7 ? text.substr(text.size() - 7) : text;
  return std::string(7 - shown.size(), ' ') + shown + " |";
}

template <typename... A>
std::string printed(const char *pattern, A... values) {
  // Text longer than 63 characters is cut off by snprintf.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

} // namespace

// Column 0 prints the counts of the latest shape, any other value the accumulated totals.
void kvfFilePrintLodTable(kvfFile *file, int column) {
  if (!file || !file->prep.levels) return;
  const kvfPrepSettings &p = file->prep;
  auto triangles = [column](const kvfLodLevel &l) {
    return column ? l.triangleTotal : l.triangles;
  };
  auto lines = [column](const kvfLodLevel &l) { return column ? l.lineTotal : l.lines; };
  std::string number = "Lod number  |", distance = "\nDistance    |", rule = "\n------------+",
              tris = "\n# Triangles |", lns = "\n# Lines     |", share = "\nPercentage  |";
  // The first level is the 100 percent mark, with the same weights of 3 and 2 that decide whether
  // a level is kept.
  double whole = 3.0 * lines(p.levels[0]) + 2.0 * triangles(p.levels[0]);
  float unit = kpgUnitGetUnitsPerMetre();
  for (int i = 0; i < p.levelCount; ++i) {
    const kvfLodLevel &l = p.levels[i];
    number += printed("     %2d |", i + 1);
    // This is the configured distance in display units, without the half diagonal added during
    // generation.
    distance += cell(printed("%g", l.distance * unit));
    rule += "--------+";
    tris += cell(printed("%d", triangles(l)));
    lns += cell(printed("%d", lines(l)));
    double part = 3.0 * lines(l) + 2.0 * triangles(l);
    share += cell(whole != 0 ? printed("%5.1f", 100 * part / whole) : "-");
  }
  kpgPrint("%s%s%s%s%s%s\n", number.c_str(), distance.c_str(), rule.c_str(), tris.c_str(),
           lns.c_str(), share.c_str());
}

void kvfFilePrintLodTotals(kvfFile *file) {
  // For a single shape the totals would tell nothing new, so at least two are needed, as well as
  // the print flag.
  if (!file || file->prep.files <= 1 || !(kpgMessage.printFlags & 2)) return;
  kpgPrint("Total lod generation statistics for %d files\n", file->prep.files);
  kvfFilePrintLodTable(file, 1);
}
