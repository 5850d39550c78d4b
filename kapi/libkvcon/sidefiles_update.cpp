// Update files of a job: texture coordinates of faces and bodies and
// old-to-new component references for the one source file that an output-file
// object converts, in the legacy "textures" form or the "comp_update" form.
// Every count of the file is checked before it sizes an array.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"
#include "kvf.h"

namespace {

// Reads an update XML file token by token and stores in a kvfFile what applies to its first
// source: texture data keyed by face or body id, and pairs of old and new component references.
// kvconXmlReadUpdateXMLFile checks the root element and lets kvconXmlMatchComponent find the
// component; the legacy or the newer form is then read on from the token where the match stopped.
// Nested readers are called once their start tag is the current token and consume tokens up to
// their closing tag. Readers that build an object free it themselves when they fail.
constexpr uint32_t kTopicUpdates = 0x4;
// Points and indices of one face or body: the triangles bound of a face,
// times three for the indices of its triangles; a count beyond it is damaged
// data and fails that face.
constexpr int kUpdateValues = 3 * KPG_LIMIT_FACE_TRIANGLES;
// The widest vertex a geometry file reader takes from a point slot: position,
// normal, colour and texture coordinates.
constexpr int kWidestVertex = 3 + 3 + 4 + 2;

// A null pointer becomes an empty string, so the result can be used as a std::string or printed
// with "%s".
std::string text(const char *value) { return value ? value : ""; }

// Reports the current token and gives the -1 that readers return, so a reader can fail in one
// statement.
int unexpected(kfuFile *reader) {
  kfuXmlError(reader, 0, 0);
  return -1;
}

// Up to count comma-separated numbers of the text.
template <typename T>
std::vector<T> numbers(const char *textValue, int count) {
  // Reading ends at the count, at the end of the text or at the first thing that is not a number;
  // callers notice missing values by the size. With count 3 the text "1, 2 x" gives just 1 and 2.
  std::vector<T> out;
  const char *at = textValue ? textValue : "";
  while (static_cast<int>(out.size()) < count) {
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == ',') at++;
    if (!*at) break;
    char *end = nullptr;
    errno = 0;
    T value;
    if constexpr (std::is_floating_point_v<T>)
      value = std::strtof(at, &end);
    else
      value = static_cast<T>(std::strtol(at, &end, 10));
    // With no digits to convert, end stays at the start; without this break the loop would never
    // move on.
    if (end == at) break;
    out.push_back(value);
    at = end;
  }
  return out;
}

// A count of the file: 0 to the limit, else -1 after the error.
int checkedCount(kfuFile *reader) {
  // A token without a leading number leaves end at its start and is refused like a negative or too
  // large one, before the caller allocates anything.
  char *end = nullptr;
  long value = std::strtol(reader->token, &end, 10);
  if (end != reader->token && value >= 0 && value <= kUpdateValues) return static_cast<int>(value);
  kpgError(13047, 1, "Invalid count [%s] in xml file [%s] at line [%d]\n", reader->token,
           reader->path, static_cast<int>(reader->line));
  return -1;
}

// Pointer and count are cleared together, so a repeated "count" attribute or a later free finds
// nothing left to release twice.
void freeArrays(kvfTextureInfo *info) {
  for (int i = 0; i < info->arrayCount; i++) std::free(info->arrays[i]);
  std::free(info->arrays);
  info->arrays = nullptr;
  info->arrayCount = 0;
}

// Releases the lists before the object that holds their heads.
void freeRep(kvfTextureRep *rep) {
  kvfTextureRepFreeLists(rep);
  std::free(rep);
}

void freeList(kvfIndexList *list) {
  kvfIndexListFreeData(list);
  std::free(list);
}

// Turns the element word into an index of the lists array of a kvfTextureRep; with -1
// kvconXmlReadMesh takes the element as unexpected.
int listKind(int word) {
  switch (word) {
    case IKVCON_W_TRIFAN:
      return KVF_REP_FANS;
    case IKVCON_W_TRISTRIP:
      return KVF_REP_STRIPS;
    case IKVCON_W_TRIANGLES:
      return KVF_REP_TRIANGLES;
    case IKVCON_W_POLYLINE:
      return KVF_REP_POLYLINES;
    case IKVCON_W_LINES:
      return KVF_REP_LINES;
    case IKVCON_W_POINTS:
      return KVF_REP_POINTS;
    default:
      return -1;
  }
}

// The next point slot of a "vertices" element: vector / count numbers from
// the text, in a slot wide enough for any vertex; -1 after 13047.
int fillPoint(kvfTextureInfo *info, kfuFile *reader, int vector, int &filled) {
  // Surplus values are no failure: they are warned about and skipped, and the reader goes on with
  // the file.
  if (filled >= info->arrayCount) {
    kpgWarning(1, "More point values than the count [%d] in xml file [%s] at line [%d] - ignored\n",
               info->arrayCount, reader->path, static_cast<int>(reader->line));
    return 0;
  }
  // "vector" is the total for the whole element, shared out evenly: 12 numbers for 4 points give 3
  // per point. The caller lets in only a point count above 0, which this division needs.
  int per = vector / info->arrayCount;
  std::vector<float> values = numbers<float>(reader->token, per);
  if (static_cast<int>(values.size()) < per)
    return kpgError(13047, 1, "Failed to read %d floating point numbers from string=%s\n", per,
                    reader->token);
  // The slot is zero-filled and at least 12 floats wide, so a vertex reader that takes more
  // components than the file gave finds zeros, not memory beyond the slot.
  size_t width = static_cast<size_t>(per > kWidestVertex ? per : kWidestVertex);
  auto *slot = static_cast<float *>(kpgCalloc(width, sizeof(float)));
  if (!values.empty()) std::memcpy(slot, values.data(), values.size() * sizeof(float));
  // The slot now belongs to the info; filled is the caller's counter and moves on only for a
  // stored point.
  info->arrays[filled++] = slot;
  return 0;
}

// One "path" of a "comp_refs_update" list, up to its closing tag.
int readPairs(kvfFile *file, kfuFile *reader) {
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    if (kind == KFU_XML_END && reader->tokenId == IKVCON_W_COMP_REFS_UPDATE) return 0;
    if (kind != KFU_XML_START || reader->tokenId != IKVCON_W_PATH) return -1;
    // A refused pair comes back as 1 and the loop goes on; -1 means that the XML itself did not
    // fit.
    if (kvconXmlReadCompRefPair(file, reader) == -1) return -1;
  }
}

// Null when there is no file object or it has no source, so callers must test the result or pass
// it through text().
const char *firstSource(kvfFile *file) {
  return file && file->sources ? file->sources->path : nullptr;
}

std::string baseOf(const char *path) {
  char *base = nullptr;
  // The split hands over an allocated base name, which is copied into the string and freed here.
  kpgFileNameSplit(path, nullptr, &base, nullptr);
  std::string result = text(base);
  std::free(base);
  return result;
}

// The map is made on first use and then shared, so several "textures" elements of one component
// add to the same map.
kpgHashTable *textureMap(kvfFile *file) {
  if (!file->textureInfo)
    file->textureInfo = kpgHashTableCreate(1543, kpgHashString, kpgHashCompareString);
  return file->textureInfo;
}

bool isTextureElement(int kind, int word) {
  return kind == KFU_XML_START && (word == IKVCON_W_FACE || word == IKVCON_W_BODY);
}

// The "comp_update" form from the current token on.
int readCompUpdate(kvfFile *file, kfuFile *reader) {
  // The first pass takes the token already read, because kvconXmlMatchComponent stops on the first
  // token it does not use; asking for a new one here would lose it.
  for (int kind = reader->tokenKind;; kind = kfuXmlNextToken(reader)) {
    int word = reader->tokenId;
    if (kind == KFU_XML_END && word == IKVCON_W_COMP) return 0;
    if (kind == KFU_XML_START && word == IKVCON_W_TEXTURES) {
      // A failure here is reported without ending the loop; kvconXmlReadTextures has already freed
      // the map by then.
      if (kvconXmlReadTextures(file, reader) < 0)
        kpgError(13056, 1,
                 "Could not parse <textures> tag for component [%s], texture coordinates will not "
                 "be updated\n",
                 text(firstSource(file)).c_str());
    } else if (kind == KFU_XML_START && word == IKVCON_W_COMP_REFS_UPDATE) {
      if (kvconXmlReadCompRefsUpdate(file, reader) < 0) {
        // Drops the pairs read before the failure, so the references are updated from a whole list
        // or not at all.
        kvfFileFreeCompRefMap(file);
        kpgError(13055, 1,
                 "Could not parse <comp_refs_update> tag for component [%s], component references "
                 "will not be updated\n",
                 text(firstSource(file)).c_str());
      }
    } else {
      return unexpected(reader);
    }
  }
}

} // namespace

// All or nothing: the array is written only once count numbers have been read, so after a failure
// it still holds its old values. More numbers in the text than count are ignored.
int kvconXmlParseFloats(const char *textValue, int count, float *array) {
  std::vector<float> values = numbers<float>(textValue, count);
  if (static_cast<int>(values.size()) < count || !array)
    return kpgError(13047, 1, "Failed to read %d floating point numbers from string=%s\n", count,
                    textValue ? textValue : "");
  if (count > 0) std::memcpy(array, values.data(), sizeof(float) * static_cast<size_t>(count));
  return 0;
}

// Works as kvconXmlParseFloats does, with decimal integers; the array must have room for count of
// them.
int kvconXmlParseInts(const char *textValue, int count, int *array) {
  std::vector<int> values = numbers<int>(textValue, count);
  if (static_cast<int>(values.size()) < count || !array)
    return kpgError(13047, 1, "Failed to read %d floating point numbers from string=%s\n", count,
                    textValue ? textValue : "");
  if (count > 0) std::memcpy(array, values.data(), sizeof(int) * static_cast<size_t>(count));
  return 0;
}

// At least one character must follow the "!#F" prefix, hence the length of 4; "!#F" alone is
// refused.
bool kvconXmlIsFaceId(const char *id) {
  return id && std::strlen(id) >= 4 && std::strncmp(id, "!#F", 3) == 0;
}

// Gives a face id the number of the "index" attribute: "!#F7" with 12 becomes "!#F12". A null id,
// an id of another form or one that already has the number stays as it is. The old string is
// freed, so no other pointer to it may be kept.
void kvconXmlRenumberFaceId(char **id, int number) {
  if (!id || !kvconXmlIsFaceId(*id) || std::atoi(*id + 3) == number) return;
  char renumbered[32];
  std::snprintf(renumbered, sizeof renumbered, "!#F%d", number);
  std::free(*id);
  *id = kpgStrdup(renumbered);
}

// Points the output at the place and name of the source file, as asked for by overwrite="true".
// Without a source the output settings stay untouched.
void kvconXmlSetOutputFromSource(kvfFile *file) {
  const char *source = firstSource(file);
  if (!source) return;
  char *directory = nullptr, *base = nullptr;
  kpgFileNameSplit(source, &directory, &base, nullptr);
  // Trailing slashes go, but a lone "/" stays the root: "/parts/" becomes "/parts". An empty
  // directory is stored as "." below.
  std::string folder = text(directory);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::free(file->outputDir);
  file->outputDir = kpgStrdup(folder.empty() ? "." : folder.c_str());
  kvfFileSetOutputName(file, base);
  std::free(directory);
  std::free(base);
}

// The current token must be the start tag of the list; its word is kept to recognise the closing
// tag. The caller owns the returned list, and null means that the error was already reported.
kvfIndexList *kvconXmlReadIndexList(kfuFile *reader) {
  int word = reader->tokenId;
  kvfIndexList *list = kvfIndexListCreate();
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    if (kind == KFU_XML_END && id == word) return list;
    if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_VECTOR) {
      int count = checkedCount(reader);
      if (count < 0) break;
      // A repeated "vector" replaces the earlier array instead of leaking it.
      kvfIndexListFreeData(list);
      list->count = count;
      if (count > 0) list->indices = static_cast<int32_t *>(kpgCalloc(count, sizeof(int32_t)));
    } else if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_VALUE) {
      // Values need the array that "vector" sized; if they come before it, or for a count of 0,
      // they are passed over.
      if (list->indices && kvconXmlParseInts(reader->token, list->count, list->indices) < 0) break;
    } else {
      unexpected(reader);
      break;
    }
  }
  // Every break above ends here, so a half-read list never reaches the caller.
  freeList(list);
  return nullptr;
}

// Collects the index lists of one mesh by kind. The caller owns the result; null means that the
// mesh was damaged and has been freed with its lists.
kvfTextureRep *kvconXmlReadMesh(kfuFile *reader) {
  kvfTextureRep *rep = kvfTextureRepCreate();
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    int listIndex = listKind(id);
    if (kind == KFU_XML_END && id == IKVCON_W_MESH) return rep;
    if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_APPEARANCE_ID) {
      rep->appearance = std::atoi(reader->token);
    } else if (kind == KFU_XML_START && listIndex >= 0) {
      // The line is noted before the list is read, since the reader moves on and the warnings
      // below should name where the list began.
      int line = static_cast<int>(reader->line);
      kvfIndexList *list = kvconXmlReadIndexList(reader);
      if (!list) break;
      // Three indices make a triangle, so a list of 10 is dropped with a warning while the rest of
      // the mesh is kept.
      if (listIndex == KVF_REP_TRIANGLES && list->count % 3 != 0) {
        kpgWarning(
            1, "Traingle list in xml file [%s] at line [%d] must have indices in multiple of 3\n",
            reader->path, line);
        freeList(list);
      } else if (listIndex == KVF_REP_LINES && list->count % 2 != 0) {
        kpgWarning(1,
                   "Line list in xml file [%s] at line [%d] must have indices in multiple of 2\n",
                   reader->path, line);
        freeList(list);
      } else {
        // New lists go to the front of the chain, so lists of one kind end up in the reverse of
        // their order in the file.
        list->next = rep->lists[listIndex];
        rep->lists[listIndex] = list;
      }
    } else {
      unexpected(reader);
      break;
    }
  }
  freeRep(rep);
  return nullptr;
}

// Fills the point arrays of the info from attributes whose order matters: "count" and "vector"
// must come before the values they describe. On failure the arrays stay with the info, whose owner
// frees them.
int kvconXmlReadVertices(kvfTextureInfo *info, kfuFile *reader) {
  // -1 marks that no "vector" was seen yet; filled is the index of the next free point slot.
  int vector = -1, filled = 0;
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    if (kind == KFU_XML_END && id == IKVCON_W_VERTICES) return 0;
    // The "point" tags carry nothing themselves; a value belongs to a point by its order alone.
    if (id == IKVCON_W_POINT && (kind == KFU_XML_START || kind == KFU_XML_END)) continue;
    if (kind != KFU_XML_ATTRIBUTE) return unexpected(reader);
    if (id == IKVCON_W_TYPE) {
      info->flags = static_cast<uint32_t>(std::strtoul(reader->token, nullptr, 10));
    } else if (id == IKVCON_W_COUNT) {
      int count = checkedCount(reader);
      if (count < 0) return -1;
      // A new "count" starts the element afresh: earlier points are released and filling begins
      // again at slot 0.
      freeArrays(info);
      // One pointer is allocated even for a count of 0, so the request is never for zero bytes;
      // arrayCount still says 0.
      info->arrays = static_cast<float **>(kpgCalloc(count ? count : 1, sizeof(float *)));
      info->arrayCount = count;
      filled = 0;
    } else if (id == IKVCON_W_VECTOR) {
      if ((vector = checkedCount(reader)) < 0) return -1;
    } else if (id == IKVCON_W_VALUE) {
      // Values before "count" and "vector", or for no points, fill nothing.
      if (info->arrayCount > 0 && vector >= 0 && fillPoint(info, reader, vector, filled) < 0)
        return -1;
    } else {
      return unexpected(reader);
    }
  }
}

// Reads vertices and meshes into the same info. The id of the element is accepted but not kept.
int kvconXmlReadPolyform(kvfTextureInfo *info, kfuFile *reader) {
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    if (kind == KFU_XML_END && id == IKVCON_W_POLYFORM) return 0;
    if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_ID) continue;
    if (kind == KFU_XML_START && id == IKVCON_W_VERTICES) {
      if (kvconXmlReadVertices(info, reader) < 0) return -1;
    } else if (kind == KFU_XML_START && id == IKVCON_W_MESH) {
      kvfTextureRep *rep = kvconXmlReadMesh(reader);
      if (!rep) return -1;
      // From here the info owns the rep, which is then released with it.
      kvfTextureInfoAddRep(info, rep);
    } else {
      return unexpected(reader);
    }
  }
}

// Reads one face or body and files it in the map under its id. Returns 0 also for an entry that is
// dropped for want of a usable id, so that one bad entry does not end the list; -1 is for damaged
// XML.
int kvconXmlReadTextureInfo(kpgHashTable *map, kfuFile *reader) {
  int word = reader->tokenId;
  kvfTextureInfo *info = kvfTextureInfoCreate();
  char *id = nullptr;
  int result = -1;
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int token = reader->tokenId;
    if (kind == KFU_XML_END && token == word) {
      if (!id || !id[0]) {
        kpgWarning(1, "Face or Body representation in texture xml must have an id\n");
      } else if (kpgHashTableFindEntry(map, id)) {
        // The first entry with an id wins; the later one is freed below.
        kpgWarning(1, "FaceID (%s) already refers to another textureInfo, not storing in Map\n",
                   id);
      } else {
        // The map takes over both the id and the info, which is why this path returns past the
        // frees at the end.
        kpgHashTableInsert(map, id, info);
        return 0;
      }
      result = 0;
      break;
    }
    if (kind == KFU_XML_ATTRIBUTE && token == IKVCON_W_ID) {
      std::free(id);
      id = kpgStrdup(reader->token);
    } else if (kind == KFU_XML_ATTRIBUTE && token == IKVCON_W_MAPPING_VERSION) {
      std::free(info->mappingVersion);
      info->mappingVersion = kpgStrdup(reader->token);
    } else if (kind == KFU_XML_ATTRIBUTE && token == IKVCON_W_INDEX) {
      // Works on the id read so far, so "index" takes effect only after "id"; bodies keep their id
      // unchanged.
      if (word == IKVCON_W_FACE) kvconXmlRenumberFaceId(&id, std::atoi(reader->token));
    } else if (kind == KFU_XML_START && token == IKVCON_W_POLYFORM) {
      if (kvconXmlReadPolyform(info, reader) < 0) break;
    } else {
      unexpected(reader);
      break;
    }
  }
  std::free(id);
  kvfTextureInfoFree(info);
  return result;
}

// Reads entries up to the closing "textures" tag, starting with the token after the opening one.
int kvconXmlReadTextures(kvfFile *file, kfuFile *reader) {
  kpgHashTable *map = textureMap(file);
  IKVCON_MONITOR(kTopicUpdates, "Parsing <textures> tag...\n");
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    if (kind == KFU_XML_END && reader->tokenId == IKVCON_W_TEXTURES) return 0;
    bool read = isTextureElement(kind, reader->tokenId);
    if (!read) kfuXmlError(reader, 0, 0);
    if (!read || kvconXmlReadTextureInfo(map, reader) < 0) {
      // One damaged entry discards the whole map, including entries that were read before it.
      kvfFileFreeTextureInfoMap(file);
      return -1;
    }
  }
}

// In the legacy form faces and bodies stand directly inside the component, so the closing "comp"
// tag ends the list. It starts with the current token, and on failure entries already in the map
// stay there.
int kvconXmlReadLegacyTextures(kvfFile *file, kfuFile *reader) {
  kpgHashTable *map = textureMap(file);
  IKVCON_MONITOR(kTopicUpdates,
                 "Parsing global <textures> tag - input xml file [%s] is in legacy format\n",
                 reader->path);
  for (int kind = reader->tokenKind;; kind = kfuXmlNextToken(reader)) {
    int word = reader->tokenId;
    if (kind == KFU_XML_END && word == IKVCON_W_COMP) return 0;
    if (!isTextureElement(kind, word)) return unexpected(reader);
    if (kvconXmlReadTextureInfo(map, reader) < 0) return -1;
  }
}

// Returns 0 for a stored pair, 1 for a refused one and -1 for unexpected XML; readPairs goes on
// after the first two. The attributes may come in either order.
int kvconXmlReadCompRefPair(kvfFile *file, kfuFile *reader) {
  const char *oldRef = nullptr, *newRef = nullptr;
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    if (kind == KFU_XML_END && id == IKVCON_W_PATH) break;
    if (kind == KFU_XML_ATTRIBUTE && (id == IKVCON_W_OLD || id == IKVCON_W_NEW))
      (id == IKVCON_W_OLD ? oldRef : newRef) = kpgStringIntern(reader->token, 1);
    else
      return unexpected(reader);
  }
  if (kvfFileAddCompRefUpdate(file, oldRef, newRef) == 0) return 0;
  // A refused pair is reported and the list read on.
  kpgError(13054, 1, "Unable to add component reference update pair [old:%s, new:%s]\n",
           oldRef ? oldRef : "<NULL>", newRef ? newRef : "<NULL>");
  return 1;
}

// The map must exist before the pairs are added; on failure the caller frees it.
int kvconXmlReadCompRefsUpdate(kvfFile *file, kfuFile *reader) {
  kvfFileCreateCompRefMap(file);
  IKVCON_MONITOR(kTopicUpdates, "Parsing <comp_refs_update> tag...\n");
  return readPairs(file, reader);
}

// Walks the components until one names the source file, then takes its remaining attributes. The
// token that ends the walk is left as the reader's current one, and the caller must start from it.
bool kvconXmlMatchComponent(kvfFile *file, kfuFile *reader) {
  std::string source = baseOf(firstSource(file));
  bool matched = false, overwrite = false;
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    int id = reader->tokenId;
    if (kind == KFU_XML_START && id == IKVCON_W_COMP) continue;
    if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_FILENAME && !matched) {
      // Directories and letter case do not count: "/old/Wheel.prt" matches the source
      // "/new/wheel.prt".
      if (firstSource(file) && kpgStricmp(baseOf(reader->token).c_str(), source.c_str()) == 0) {
        IKVCON_MONITOR(kTopicUpdates, "Found component with name [%s] in xml file [%s]\n",
                       reader->token, reader->path);
        matched = true;
        continue;
      }
      // Forgets an "overwrite" that stood before the file name of a component being skipped, so it
      // cannot carry over to the next one.
      overwrite = false;
      if (kvconXmlSkipElement(reader) < 0) {
        kpgError(13050, 1,
                 "Error in parsing texture XML file - End for <comp> tag could not be found\n");
        return false;
      }
      continue;
    }
    if (kind == KFU_XML_ATTRIBUTE && id == IKVCON_W_OVERWRITE) {
      overwrite = kpgStricmp(reader->token, "true") == 0;
      continue;
    }
    // Acts only now because "overwrite" may stand before or after the file name.
    if (matched && overwrite) kvconXmlSetOutputFromSource(file);
    return matched;
  }
}

int kvconXmlReadCompUpdate(kvfFile *file, kfuFile *reader) { return readCompUpdate(file, reader); }

// Returns 0 only when the component was found and read to its end; a file without a matching
// component gives -1 too.
int kvconXmlReadUpdateXMLFile(kvfFile *file, const char *path) {
  kfuFile *reader = file ? ikvconJobXmlOpen(path) : nullptr;
  if (!reader)
    return kpgError(13046, 1, "kvconXmlReadUpdateXMLFile unable to parse XML file %s\n",
                    path ? path : "<NULL>");
  int result = -1;
  int kind = kfuXmlNextToken(reader);
  int root = reader->tokenId;
  if (kind != KFU_XML_START || (root != IKVCON_W_TEXTURES && root != IKVCON_W_COMP_UPDATE))
    kfuXmlError(reader, KFU_XML_START, IKVCON_W_COMP_UPDATE);
  else if (kvconXmlMatchComponent(file, reader))
    result = root == IKVCON_W_TEXTURES ? kvconXmlReadLegacyTextures(file, reader)
                                       : kvconXmlReadCompUpdate(file, reader);
  // Reached from every outcome after a successful open, so the reader is closed once on each.
  kfuFileClose(reader);
  return result;
}
