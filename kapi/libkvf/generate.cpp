// Output generation at the end of a job: libraries ordered, substituted
// components marked, component ids renamed from a recipe attribute, every
// remaining shape written, the structure writers run, the textures the output
// uses copied and the repository ticket written. Also the id-path walks of
// instance appearance overrides and the time stamps of the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ikvf.h"
#include "kpg_copy.h"
#include "kpg_filename.h"
#include "kpg_fs.h"

namespace {

// The children below a node: its own, else those of its instance target.
kvfAssembly *childrenOf(const kvfAssembly *node) {
  // A node's own children hide those of its instance target. The lookup goes one instance deep and
  // does not follow the target's own instance.
  if (node->firstChild) return node->firstChild;
  return node->instance ? node->instance->firstChild : nullptr;
}

// A missing id and one that does not start with a number both give 0. Parsing stops at the first
// non-digit, so "12_1" reads as 12.
int idNumber(const kvfAssembly *node) { return node->id ? std::atoi(node->id) : 0; }

// Sibling lists being walked, so that an instance cycle left by a failed
// library ordering ends the walk instead of recursing without end. Trees deeper than the limit are
// not walked further.
struct ListGuard {
  // First nodes of the sibling lists on the current path from the start of the walk, outermost
  // first.
  std::vector<const kvfAssembly *> open;
  // True obliges the caller to call leave() once the list is done; false leaves the stack as it
  // was. The node must not be null, since its name is used in the warnings.
  bool enter(const kvfAssembly *first) {
    if (open.size() >= KVF_TREE_DEPTH_LIMIT) {
      kpgWarning(1, "Assembly [%s] is nested too deep: not walked\n", ikvfShow(first->name));
      return false;
    }
    // Just the lists still open are compared, so two sibling instances of one target are both
    // walked, while a target that contains itself is stopped.
    for (const kvfAssembly *f : open)
      if (f == first) {
        kpgWarning(1, "Instance cycle at [%s]: not walked again\n", ikvfShow(first->name));
        return false;
      }
    open.push_back(first);
    return true;
  }
  void leave() { open.pop_back(); }
};

// The first value of the attribute on the node, its property groups, then
// its instance target's attributes and property groups.
const char *componentIdValue(const kvfAssembly *node, const char *attribute) {
  // The order of this pair gives the node's own values precedence over those of its instance
  // target.
  for (const kvfAssembly *n : {node, static_cast<const kvfAssembly *>(node->instance)}) {
    if (!n) continue;
    if (const char *v = kvfAttributeListGetFirstValue(&n->attributes, attribute)) return v;
    for (const kvfPropertyGroup *g = n->propertyGroups; g; g = g->next)
      if (const char *v = kvfAttributeListGetFirstValue(&g->properties, attribute)) return v;
  }
  return nullptr;
}

// Makes room for index depth in steps of 50: at size 50, depth 50 grows the array to 100. One step
// is enough because the walk goes down one level at a time. New slots are zeroed, as the
// reallocation leaves them undefined.
void growAncestors(kvfAncestors *ancestors, int depth) {
  if (depth < ancestors->size) return;
  int size = ancestors->size + 50;
  ancestors->nodes = static_cast<kvfAssembly **>(
      kpgRealloc(ancestors->nodes, static_cast<size_t>(size) * sizeof(kvfAssembly *)));
  std::memset(ancestors->nodes + ancestors->size, 0, 50 * sizeof(kvfAssembly *));
  ancestors->size = size;
}

// Renames one sibling list and descends into the children of each node. Duplicates are counted per
// list, so equal values under different parents get no suffix. Siblings that all have the value A
// become A, A_0 and A_1. A node without a value keeps its id, but its children are still visited.
int applyIds(kvfAssembly *top, kvfAssembly *first, const char *attribute, kvfAncestors *ancestors,
             int depth, ListGuard &guard) {
  if (!first || !guard.enter(first)) return 1;
  kpgHashTable *seen = kpgHashTableCreate(19, kpgHashString, kpgHashCompareString);
  std::vector<std::string> keys;
  for (kvfAssembly *node = first; node; node = node->next) {
    const char *value = componentIdValue(node, attribute);
    if (ancestors) {
      growAncestors(ancestors, depth);
      // Slots 0 to depth now hold the path to this node when the walk began at depth 0; deeper
      // slots may be left over from an earlier branch.
      ancestors->nodes[depth] = node;
    }
    if (value) {
      std::string id = value;
      auto *counter = static_cast<intptr_t *>(kpgHashTableFind(seen, value));
      if (!counter) {
        char *key = kpgStrdup(value);
        // The counter starts at zero, so the second occurrence gets the suffix _0. The table keeps
        // its own copy of the key.
        kpgHashTableInsert(seen, key, kpgCalloc(1, sizeof(intptr_t)));
      } else {
        id += "_" + std::to_string((*counter)++);
      }
      // This must come before the node's id is set, while the nodes on the path still carry the id
      // being replaced.
      if (ancestors && node->id) ikvfAuthorStatesSetId(top, ancestors->nodes, depth, id.c_str());
      kvfAssemblySetId(node, id.c_str());
    }
    applyIds(top, childrenOf(node), attribute, ancestors, depth + 1, guard);
  }
  kpgHashIterator it;
  const void *key = nullptr;
  // Counters and duplicated keys were allocated by this call and are released here, before the
  // table itself.
  for (void *v = kpgHashTableFirst(&it, seen, &key); v; v = kpgHashTableNext(&it, &key)) {
    std::free(v);
    std::free(const_cast<void *>(key));
  }
  kpgHashTableFree(seen);
  guard.leave();
  return 1;
}

// The ids buffer is shared by all levels: each one overwrites its own slot and the slots above it
// stay valid. The depth test comes before the write and keeps it inside KVF_ID_PATH_DEPTH entries.
void collectPaths(kvfAssembly *first, int *ids, int depth, kvfIdPath **out, ListGuard &guard) {
  if (!first || depth >= KVF_ID_PATH_DEPTH || !guard.enter(first)) return;
  for (kvfAssembly *node = first; node; node = node->next) {
    ids[depth] = idNumber(node);
    // The stored path leaves out ids[0], the top-level node. With ids 1, 5, 7 at depth 2 it holds
    // 5, 7 and a count of 2. At depth 0 nothing would remain, hence the second test.
    if (node->relation == 4 && depth > 0) {
      auto *path = static_cast<kvfIdPath *>(kpgCalloc(1, sizeof(kvfIdPath)));
      path->count = depth;
      path->ids = static_cast<int32_t *>(kpgMalloc(sizeof(int32_t) * depth));
      std::memcpy(path->ids, ids + 1, sizeof(int32_t) * depth);
      // Paths are put at the front, so the list runs in reverse walk order.
      path->next = *out;
      *out = path;
    }
    collectPaths(childrenOf(node), ids, depth + 1, out, guard);
  }
  guard.leave();
}

void freePaths(kvfIdPath *path) {
  while (path) {
    kvfIdPath *next = path->next;
    std::free(path->ids);
    std::free(path);
    path = next;
  }
}

// The override entry's target, or null when its path does not resolve.
kvfAssembly *overrideTarget(kvfAssembly *node, const kvfInstanceAppearanceOverride *entry) {
  if (!entry->name) return nullptr;
  int ids[KVF_OVERRIDE_PATH_DEPTH];
  int count = 0;
  // The name holds numbers separated by colons: "3:12:7" gives 3, 12, 7. Parts beyond the array's
  // size are ignored, and an empty name gives a count of 0 and so no target.
  for (const char *p = entry->name; *p && count < KVF_OVERRIDE_PATH_DEPTH;) {
    ids[count++] = std::atoi(p);
    const char *colon = std::strchr(p, ':');
    if (!colon) break;
    p = colon + 1;
  }
  return count ? kvfAssemblyFindByIdPath(childrenOf(node), count, ids, 1) : nullptr;
}

// Gives the group index used for sorting overrides: 0 for a target with children of its own, or
// whose instance has children and a component type below KVF_COMPONENT_MULTI_SOLID; 1 for other
// instances; 2 for the rest.
int overrideClass(const kvfAssembly *target) {
  const kvfAssembly *instance = target->instance;
  if (target->firstChild || (instance && instance->firstChild &&
                             instance->firstChild->componentType < KVF_COMPONENT_MULTI_SOLID))
    return 0;
  return instance ? 1 : 2;
}

void resolvePaths(kvfAssembly *first, ListGuard &guard) {
  if (!first || !guard.enter(first)) return;
  for (kvfAssembly *node = first; node; node = node->next) {
    // A reference, so that the new head is stored where the list came from: on the node if it has
    // overrides or no instance, otherwise on the instance target.
    kvfInstanceAppearanceOverride *&list = node->instanceOverrides || !node->instance
                                               ? node->instanceOverrides
                                               : node->instance->instanceOverrides;
    list = kvfOverrideListRegroup(list, node);
    resolvePaths(childrenOf(node), guard);
  }
  guard.leave();
}

// A texture name from a model is one relative path inside the output: no
// absolute path and no ".." component.
bool safeTextureName(const char *name) {
  if (!*name || name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return false;
  for (const char *p = name; *p;) {
    // Both separators split the name, and just a component of exactly two dots is refused:
    // "a/../b" fails, while "a..b" passes.
    size_t n = std::strcspn(p, "/\\");
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    p += n;
    if (*p) p++;
  }
  return true;
}

// The two directories are joined to the name without a separator, so they must end in one or be
// empty.
void copyTexture(const std::string &sourceDir, const std::string &targetDir, const char *name) {
  if (!safeTextureName(name)) {
    kpgWarning(1, "Texture name \"%s\" leaves the output directory: not copied\n", name);
    return;
  }
  std::string source = sourceDir + name, target = targetDir + name;
  if (!kpgFileExists(source.c_str())) {
    kpgWarning(1, "File not exists at location \"%s\".\n", source.c_str());
    return;
  }
  // A file already in the output is kept, not overwritten.
  if (kpgFileExists(target.c_str())) return;
  kpgMonitorPrint(kvfModuleIndex, "Copying file [%s] to [%s]", source.c_str(), target.c_str());
  if (kpgFileCopy(target.c_str(), source.c_str()) != 0)
    kpgWarning(1, "Failed to copy file from \"%s\" to \"%s\" .\n", source.c_str(), target.c_str());
}

// The ticket goes into the output directory itself and is named after the subdirectory. If it
// cannot be opened, it is skipped without a message.
void writeTicket(kvfFile *file) {
  std::string path =
      std::string(file->outputDir ? file->outputDir : ".") + "/" + ikvfShow(file->subDir) + ".ini";
  IKVF_MONITOR(KVF_MONITOR_SHAPE, "Writing ticket file [%s]\n", path.c_str());
  // Binary mode keeps the explicit \r\n line ends as they are on every platform.
  FILE *out = kpgFopen(path.c_str(), "wb");
  if (!out) return;
  const char *base = file->baseName ? file->baseName : "";
  std::fprintf(out, "keytype=edr\r\nkey=%s\r\n", base);
  std::fprintf(out, "subkey=%s\r\n", file->repositoryVersion ? file->repositoryVersion : "0.0");
  std::fprintf(out, "description=%s\r\n",
               file->repositoryDescription ? file->repositoryDescription : "");
  std::fprintf(out, "file=%s.ed\r\nfolder=%s\r\n", base, file->subDir ? file->subDir : "");
  if (ikvfInt(file, "repositoryDisperse", 1)) std::fprintf(out, "disperse=true\r\n");
  std::fclose(out);
}

// Fourteen digits from year to second. Years in the structure count from 1900 and months from 0,
// so month 0 prints as 01. The result is a new string that belongs to the caller.
char *stampOf(const std::tm &t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return kpgStrdup(buffer);
}

// Marking is off by default through the first option; the others default to on and can just switch
// it off again.
bool markingAsked(kvfFile *file) {
  return ikvfInt(file, "substituteRepModifyQxa", 0) &&
         (ikvfInt(file, "simplifiedReps", 1) || ikvfInt(file, "convAllStates", 1)) &&
         ikvfInt(file, "convSubstituteRep", 1) && ikvfFrame().getConversionType() != 3;
}

// Returns 1 when no writer reported a problem, 0 when at least one returned 0, and -1 as soon as
// one returns -1. In that last case the remaining writers, the textures and the ticket are
// skipped.
int runStructureWriters(kvfFile *file) {
  kvfAssembly *top = file->topComponent;
  // Set before the writers run, so they see the type. It applies when neither the root nor the top
  // component has a type and the top component has viewables but no shape file and no children.
  if (file->root && !file->root->componentType && !(top && top->componentType) && top &&
      !top->shapeFileName && top->viewables && !top->firstChild)
    file->root->componentType = 29;
  int result = 1;
  for (int i = 0; i < file->structureWriterCount; i++) {
    int written = file->structureWriters[i](file);
    if (written == -1) return -1;
    if (written == 0) result = 0;
  }
  kvfFileCopyTextures(file);
  if (file->repository) writeTicket(file);
  return result;
}

} // namespace

// Library shapes go first, and a failure there keeps the shapes under the root from being written.
int kvfFileWriteAllShapes(kvfFile *file) {
  if (!file) return 0;
  if (kvfFileWriteShapes(file, file->libraryFirst) != 0) return -1;
  return kvfFileWriteShapes(file, file->root);
}

int kvfFileGenerateOutput(kvfFile *file) {
  if (!file) return -1;
  int flags = ikvfFrame().getAdapterFlags();
  if (flags & 0x80) ikvfFrame().stageStart(1, "Generating Output");
  kvfFileSortLibraries(file);
  // Marking reads ids as numbers, so it has to run before the renaming below, which can replace
  // them with arbitrary attribute text.
  if (markingAsked(file)) kvfFileMarkSubstitutedStates(file);
  const char *attribute = ikvfString(file, "compIdParam");
  if (attribute && *attribute && file->topComponent) {
    kvfAncestors ancestors{};
    bool states = ikvfInt(file, "updateAuthorStateIds", 0) != 0;
    // Without author states the array stays null, and the walk then skips its ancestor tracking.
    if (states) growAncestors(&ancestors, 0);
    kvfAssemblyApplyComponentIds(file->topComponent, file->topComponent, attribute,
                                 states ? &ancestors : nullptr, 0);
    std::free(ancestors.nodes);
  }
  kvfFileWriteAllShapes(file);
  int result = 1;
  // Shapes are written whatever the flags; the structure writers, textures and ticket depend on
  // this bit.
  if (flags & 1) {
    result = runStructureWriters(file);
    if (result == -1) return -1;
  }
  if (flags & 0x80) ikvfFrame().stageComplete();
  kvfFilePrintLodTotals(file);
  return result;
}

int kvfFileMarkSubstitutedStates(kvfFile *file) {
  kvfIdPath *paths = nullptr;
  int ids[KVF_ID_PATH_DEPTH] = {};
  // Slot 0 takes the top-level id and the walk below starts at depth 1. Paths from all top-level
  // nodes gather in one list.
  for (kvfAssembly *node = file ? file->topComponent : nullptr; node; node = node->next) {
    ids[0] = idNumber(node);
    kvfAssemblyCollectIdPaths(childrenOf(node), ids, 1, &paths);
  }
  if (!paths) return 1;
  ikvfAuthorStatesMarkSubstituted(file->topComponent, paths);
  freePaths(paths);
  return 1;
}

// Adds to the list in out without clearing it, so the caller must initialise it. Every call starts
// with a fresh guard.
int kvfAssemblyCollectIdPaths(kvfAssembly *first, int *ids, int depth, kvfIdPath **out) {
  ListGuard guard;
  collectPaths(first, ids, depth, out, guard);
  return 1;
}

int kvfAssemblyApplyComponentIds(kvfAssembly *top, kvfAssembly *first, const char *attribute,
                                 kvfAncestors *ancestors, int depth) {
  if (!attribute) return 1;
  ListGuard guard;
  return applyIds(top, first, attribute, ancestors, depth, guard);
}

// Level counts from 1 and says which id to match in this list. With ids 3, 7 from level 1, the
// first sibling numbered 3 is found, then 7 among its children. Among equal numbers the first
// sibling wins; a level above count gives null.
kvfAssembly *kvfAssemblyFindByIdPath(kvfAssembly *first, int count, const int *ids, int level) {
  while (first && level <= count) {
    kvfAssembly *match = first;
    while (match && idNumber(match) != ids[level - 1]) match = match->next;
    if (!match || level == count) return match;
    first = childrenOf(match);
    level++;
  }
  return nullptr;
}

// Sorts the entries into the three groups of overrideClass, keeping their order within a group,
// and returns the new head. Entries whose target is not found are freed, unless none is found:
// then the list comes back unchanged.
kvfInstanceAppearanceOverride *kvfOverrideListRegroup(kvfInstanceAppearanceOverride *list,
                                                      kvfAssembly *node) {
  // Each tail points at the link to fill next, at first the group's head, so appending needs no
  // special case for an empty group.
  kvfInstanceAppearanceOverride *groups[3] = {}, **tails[3] = {&groups[0], &groups[1], &groups[2]};
  std::vector<kvfInstanceAppearanceOverride *> dropped;
  // Appending writes to links of entries already passed, so the current entry's next pointer is
  // still the original one when the loop moves on.
  for (kvfInstanceAppearanceOverride *e = list; e; e = e->next) {
    kvfAssembly *target = overrideTarget(node, e);
    if (!target) {
      dropped.push_back(e);
      continue;
    }
    int c = overrideClass(target);
    *tails[c] = e;
    tails[c] = &e->next;
  }
  // No link has been changed if nothing resolved. Otherwise the groups are joined from last to
  // first; an empty group's tail is its own head, so an empty middle group takes over the head of
  // the last one.
  if (!groups[0] && !groups[1] && !groups[2]) return list;
  *tails[2] = nullptr;
  *tails[1] = groups[2];
  *tails[0] = groups[1] ? groups[1] : groups[2];
  // Freed after the loop, which still needed their next pointers.
  for (kvfInstanceAppearanceOverride *e : dropped) {
    std::free(e->paths);
    std::free(e);
  }
  return groups[0] ? groups[0] : groups[1] ? groups[1] : groups[2];
}

void kvfAssemblyResolveIdPaths(kvfAssembly *first) {
  ListGuard guard;
  resolvePaths(first, guard);
}

int kvfFileAddTextureName(kvfFile *file, const char *name) {
  if (!file || !name) return 0;
  if (!file->textureNames)
    file->textureNames = kpgHashTableCreate(97, kpgHashString, kpgHashCompareString);
  // The interned string serves as both key and value, so a repeated name adds nothing.
  const char *interned = kpgStringIntern(name, 1);
  if (!kpgHashTableFind(file->textureNames, interned))
    kpgHashTableInsert(file->textureNames, interned, const_cast<char *>(interned));
  return 1;
}

int kvfFileCopyTextures(kvfFile *file) {
  if (!file || !file->mainSource || !file->mainSource->path || !file->textureNames) return 0;
  const char *path = file->mainSource->path;
  // The part of the path before the base name, which is empty for a bare file name.
  std::string sourceDir(path, static_cast<size_t>(kpgFileNameGetBase(path) - path));
  std::string targetDir = std::string(file->outputDir ? file->outputDir : ".") + "/";
  if (file->subDir && *file->subDir) targetDir += std::string(file->subDir) + "/";
  kpgHashIterator it;
  const void *key = nullptr;
  for (void *v = kpgHashTableFirst(&it, file->textureNames, &key); v;
       v = kpgHashTableNext(&it, &key))
    copyTexture(sourceDir, targetDir, static_cast<const char *>(key));
  return 1;
}

char *kvfTimeStampNow(void) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Local time here, whereas file stamps are in UTC and so do not depend on the time zone of the
  // machine.
  localtime_r(&now, &local);
  return stampOf(local);
}

char *kvfTimeStampFromSystemTime(const std::tm *time) { return time ? stampOf(*time) : nullptr; }

// Gives null for a null path, a file whose status cannot be read or a time that cannot be
// converted.
char *kvfFileTimeStamp(const char *path) {
  kpgStatRecord status;
  if (!path || kpgStat(path, &status) != 0) return nullptr;
  std::time_t when = status.st_mtime;
  std::tm utc{};
  if (!gmtime_r(&when, &utc)) return nullptr;
  return stampOf(utc);
}
