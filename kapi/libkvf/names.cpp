// Source records, output names and paths: the look-up and creation of source
// records, the component name rule, the output directory (plain, repository,
// sub-directories, packed output), the file-name encoding, counted and
// texture names, the source output path and relative paths.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kpg_dir.h"
#include "kpg_filename.h"
#include "kpg_fs.h"

namespace {

// Two null strings count as equal, but null and an empty string do not, so a record without a
// workspace is not matched by a request that gives "".
bool same(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// Null becomes an empty string here, so the names and paths below can be built without a null test
// at each step. Where null and empty mean different things, the pointer itself has to be tested.
std::string text(const char *value) { return value ? value : ""; }

// Texture kinds are the ones with the bit of value 8 set, so kinds 1 to 7 are not textures.
// reconcileKinds relies on this split.
bool isTextureKind(int kind) { return (kind & 8) != 0; }

// The file whose counters and directories a name comes from.
kvfFile *namingFile(kvfFile *file) {
  // A nested job takes its counters and directories from the parent file, so files written by both
  // are numbered in one sequence and do not get the same name.
  kvfFile *parent = ikvfFrame().jobGetParentFile();
  return parent ? parent : file;
}

// krcpFileRemoveExtension hands back an allocated string, which is copied and freed here. A null
// result becomes an empty name.
std::string withoutExtension(kvfFile *file, const std::string &name) {
  char *stripped = krcpFileRemoveExtension(file->recipe, name.c_str());
  std::string result = text(stripped);
  std::free(stripped);
  return result;
}

// The last directory name of a path, empty when it has none.
std::string lastDirectoryName(const char *path) {
  // For "/m/parts/a.prt" the last separator is at 8 and the one before it at 2, which gives
  // "parts". The colon also ends the search, so "C:\a.prt" gives an empty name and not "C:".
  std::string p = text(path);
  size_t end = p.find_last_of("/\\");
  if (end == std::string::npos || end == 0) return std::string();
  size_t start = p.find_last_of("/\\:", end - 1);
  return p.substr(start == std::string::npos ? 0 : start + 1,
                  end - (start == std::string::npos ? 0 : start + 1));
}

// The separator is not part of the result. A bare file name gives an empty string, and the callers
// test for that to choose their own fallback.
std::string directoryOf(const char *path) {
  std::string p = text(path);
  size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

// Wraps kvfNameMakeSafe for std::string callers and frees its allocated result. Use it for one
// path level only, since it encodes separators too; safeLevels is the form that keeps them.
std::string safe(const std::string &name) {
  char *s = kvfNameMakeSafe(name.c_str());
  std::string result = s;
  std::free(s);
  return result;
}

// A relative directory keeps its levels; each level is made safe.
std::string safeLevels(const std::string &directory) {
  std::string result;
  size_t start = 0;
  // The test is <= so that the last level, which has no slash after it, is still handled. "a/../b"
  // becomes "a/@JV@JV/b". A leading slash is lost because nothing is joined while the result is
  // empty, so the outcome stays relative.
  while (start <= directory.size()) {
    size_t slash = directory.find('/', start);
    if (slash == std::string::npos) slash = directory.size();
    if (!result.empty()) result += '/';
    result += safe(directory.substr(start, slash - start));
    start = slash + 1;
  }
  return result;
}

// Built names carry model, source and recipe texts: a name joined to a
// directory must lie below it, a relative name (no directory) must stay
// relative, and neither may climb a level with "..".
bool liesInside(const char *directory, const std::string &name) {
  // The check compares text only and does not ask the file system. The directory's own text is
  // removed first, so a ".." inside the configured directory is accepted, while one in the part
  // added to it is not.
  std::string rest = name;
  std::string d = text(directory);
  if (!d.empty()) {
    if (rest.compare(0, d.size(), d) != 0) return false;
    rest.erase(0, d.size());
    // A matching prefix is not enough: "/outer/x" starts with "/out" but is not below it. After
    // the prefix a slash must follow, unless the directory already ends in one.
    if (d.back() != '/' && (rest.empty() || rest[0] != '/')) return false;
  } else if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) {
    return false;
  }
  // Each level is looked at as a whole, with both kinds of separator ending it. Only a level that
  // is exactly ".." is refused, so "a/..b" passes.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find_first_of("/\\", start);
    if (end == std::string::npos) end = rest.size();
    if (end - start == 2 && rest.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// The name when it lies inside, else null after error 11094 naming the source.
char *insideOrRefused(char *name, const char *directory, const char *source) {
  // Takes over the name: the caller gets the same pointer back, or null after it has been freed. A
  // null name passes through without an error, and a null directory asks for the check of a
  // relative name.
  if (!name || liesInside(directory, name)) return name;
  kpgError(KVF_ERROR_NAME_OUTSIDE, 1,
           "Output name [%s] of source [%s] does not lie inside the output directory [%s]\n", name,
           ikvfShow(source), directory ? directory : ".");
  std::free(name);
  return nullptr;
}

// The source a name of the file's own output is made for.
const char *mainSourceName(kvfFile *file) {
  // Used for error texts only. The base name stands in while the file has no main source with a
  // path.
  kvfFile *owner = namingFile(file);
  if (owner->mainSource && owner->mainSource->path) return owner->mainSource->path;
  return owner->baseName;
}

void printSourceLine(const char *format, int kind, const char *path, const char *workspace,
                     const char *part, const char *form, const char *outputName) {
  // A workspace text can hold a password, so only its masked copy is printed. The preset "<NULL>"
  // stays when there is no workspace.
  char masked[KVF_NAME_SIZE] = "<NULL>";
  if (workspace) ikvfFrame().maskPassword(workspace, masked, sizeof masked);
  kpgMonitorPrint(kvfModuleIndex, format, kind, ikvfShow(path), masked, ikvfShow(part),
                  ikvfShow(form), ikvfShow(outputName));
}

// Whether an existing record answers a request of another kind; may change
// the record's kind. -1 incompatible, 0 passed over, 1 match.
int reconcileKinds(kvfSource *record, int kind) {
  // Called only when the two kinds differ and a record may be created. For textures, a request for
  // a found texture upgrades a record marked missing, while a request marked missing accepts a
  // found one and leaves its kind alone. Other mixes that involve a texture are incompatible.
  if (isTextureKind(kind) || isTextureKind(record->kind)) {
    if (kind == KVF_SOURCE_TEXTURE && record->kind == KVF_SOURCE_TEXTURE_MISSING) {
      record->kind = KVF_SOURCE_TEXTURE;
      return 1;
    }
    return kind == KVF_SOURCE_TEXTURE_MISSING && record->kind == KVF_SOURCE_TEXTURE ? 1 : -1;
  }
  // An optional source never merges with another kind. The result 0 lets the search go on without
  // the warning that -1 causes.
  if (kind == KVF_SOURCE_OPTIONAL || record->kind == KVF_SOURCE_OPTIONAL) return 0;
  // Here the record gives way to the request: a missing or own-job record takes the requested job
  // kind. A request marked missing matches an own-job record but does not downgrade it.
  if (record->kind == KVF_SOURCE_OWN_JOB || record->kind == KVF_SOURCE_MISSING) {
    if (kind == KVF_SOURCE_IN_JOB || kind == KVF_SOURCE_OWN_JOB) {
      record->kind = kind;
      return 1;
    }
    return kind == KVF_SOURCE_MISSING ? 1 : -1;
  }
  // A record already handled in this job answers the other non-texture kinds 1 to 7 and keeps its
  // kind.
  if (record->kind == KVF_SOURCE_IN_JOB) return kind >= 1 && kind <= 7 ? 1 : -1;
  return -1;
}

} // namespace

// ---- source records ----------------------------------------------------------

kvfSource *kvfFileGetCreateSource(kvfFile *file, int kind, const char *path, const char *workspace,
                                  const char *part, const char *form, const char *outputName,
                                  int create) {
  // Walks the file's list for a record with the same path, workspace, part and form, and appends a
  // new one when none matches and create is set. The list keeps the record, so callers must not
  // free what they get. Without create the kinds must be equal, no record changes kind, and a miss
  // gives null.
  bool monitor = kpgMonitorOn(kvfModuleIndex, KVF_MONITOR_OUTPUT);
  if (monitor)
    printSourceLine("Looking for source %d [%s] [%s] [%s] [%s] [%s]\n", kind, path, workspace, part,
                    form, outputName);
  // Recorded names are compared without these endings, so a request for "wheel.ed" is compared as
  // "wheel". Only the last extension is looked at, and it only has to begin with one of the three
  // texts.
  std::string compared = text(outputName);
  size_t dot = compared.rfind('.');
  if (outputName && dot != std::string::npos) {
    std::string tail = compared.substr(dot);
    if (tail.rfind(".qxs", 0) == 0 || tail.rfind(".ed", 0) == 0 || tail.rfind(".vdi", 0) == 0)
      compared.erase(dot);
  }
  // Trails one step behind the loop, so after a search without a match it is the tail of the list,
  // or null for an empty list. New records go there, which keeps the list in order of creation.
  kvfSource *last = nullptr;
  for (kvfSource *record = file->sources; record; last = record, record = record->next) {
    if (monitor)
      kpgMonitorPrint(kvfModuleIndex, "Source Cmp with %lx %d [%s] [%s] [%s] [%s] [%s]\n",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record)), record->kind,
                      ikvfShow(record->path), ikvfShow(record->workspace), ikvfShow(record->part),
                      ikvfShow(record->form), ikvfShow(record->outputName));
    // External references share this list but are matched by kvfFileAddExternalReference, so they
    // are skipped here whatever their path.
    if (record->kind == KVF_SOURCE_EXTERNAL || !same(record->path, path) ||
        !same(record->workspace, workspace) || !same(record->part, part) ||
        !same(record->form, form))
      continue;
    // The output name counts only when the request gives one. An own-job record asked for as part
    // of this job may also match by base name: a request for "sub/wheel" finds the record named
    // "wheel".
    if (outputName && !same(record->outputName, compared.c_str()) &&
        !(record->kind == KVF_SOURCE_OWN_JOB && kind == KVF_SOURCE_IN_JOB &&
          same(record->outputName, kpgFileNameGetBase(compared.c_str()))))
      continue;
    int match = record->kind == kind ? 1 : 0;
    // Kinds are reconciled only for a creating call, because reconcileKinds may rewrite the
    // record. An incompatible record is reported and the search goes on, so a second record with
    // the same keys can be added after it.
    if (!match && create) {
      match = reconcileKinds(record, kind);
      if (match < 0)
        kpgWarning(1, "Source [%s] has incompatible types (%d %d)\n",
                   ikvfShow(path ? path : outputName), record->kind, kind);
    }
    if (match == 1) {
      // The record keeps the smallest job depth from which it has been requested.
      if (ikvfFrame().jobGetDepth() < record->depth) record->depth = ikvfFrame().jobGetDepth();
      return record;
    }
  }
  if (!create) {
    IKVF_MONITOR(KVF_MONITOR_OUTPUT, "No match found\n");
    return nullptr;
  }
  // The cleared allocation leaves the next pointer null, which ends the list once the record is
  // linked in.
  auto *record = static_cast<kvfSource *>(kpgCalloc(1, sizeof(kvfSource)));
  record->depth = ikvfFrame().jobGetDepth();
  record->kind = kind;
  record->path = kpgStrdup(path);
  record->workspace = kpgStrdup(workspace);
  record->part = kpgStrdup(part);
  record->form = kpgStrdup(form);
  record->outputName = kpgStrdup(outputName);
  if (last)
    last->next = record;
  else
    file->sources = record;
  IKVF_MONITOR(KVF_MONITOR_OUTPUT, "Created new source: %lx\n",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record)));
  return record;
}

// Returns the record already held for the same path and name, so repeated calls add nothing. Its
// depth stays that of the first call, unlike in kvfFileGetCreateSource. The record belongs to the
// file's list.
kvfSource *kvfFileAddExternalReference(kvfFile *file, const char *path, const char *name) {
  IKVF_MONITOR(KVF_MONITOR_OUTPUT, "Creating External Reference [%s] [%s]\n", ikvfShow(path),
               ikvfShow(name));
  kvfSource *last = nullptr;
  for (kvfSource *s = file->sources; s; last = s, s = s->next)
    if (s->kind == KVF_SOURCE_EXTERNAL && same(s->path, path) && same(s->outputName, name))
      return s;
  auto *record = static_cast<kvfSource *>(kpgCalloc(1, sizeof(kvfSource)));
  record->kind = KVF_SOURCE_EXTERNAL;
  record->depth = ikvfFrame().jobGetDepth();
  record->path = kpgStrdup(path);
  record->outputName = kpgStrdup(name);
  if (last)
    last->next = record;
  else
    file->sources = record;
  return record;
}

// ---- output directory ----------------------------------------------------------

char *kvfFileGetRepositoryPath(const char *path, const char *database, const char *project) {
  const char *names[] = {"path", "database", "project", "storage", "incoming"};
  const char *given[] = {path, database, project, "Storage", "Incoming"};
  // Level by level (Storage and Incoming both below the project), so the
  // first missing one is the one named.
  std::string levels[5];
  for (int i = 0; i < 5; ++i) {
    // A missing or empty part is fatal, as is a level that does not exist. The next line uses the
    // part without a further test, so the run has to end here.
    if (!given[i] || !*given[i])
      kpgFatal("Failed to initialise output Repository - bad %s\n", names[i]);
    // With "/r", "d" and "p" the levels are "/r", "/r/d", "/r/d/p", "/r/d/p/Storage" and
    // "/r/d/p/Incoming". The last two both build on level 2. Storage is only checked for
    // existence; the Incoming path is the result.
    levels[i] = i == 0 ? std::string(given[0]) : levels[i < 4 ? i - 1 : 2] + "/" + given[i];
    if (!kpgFileExists(levels[i].c_str()))
      kpgFatal("Failed to initialise output Repository - bad %s\n", names[i]);
  }
  return ikvfDup(levels[4]);
}

// Gives the directory part of the source's name relative to the recipe, as a string the caller
// frees. Null means there is nothing to add: no path, no relative name, or a name without a
// directory.
char *kvfFileGetRelativeSourceDir(kvfFile *file, const char *path, const char *baseDir) {
  if (!path) return nullptr;
  const char *relative = krcpFileGetRelativeSourceName(file->recipe, path);
  std::string rel = text(relative);
  size_t slash = rel.rfind('/');
  if (!relative || slash == std::string::npos) return nullptr;
  std::string directory = rel.substr(0, slash);
  if (baseDir) {
    const char *base = krcpFileGetRelativeSourceName(file->recipe, baseDir);
    // When the base directory is the same relative directory, adding it again would repeat it, so
    // the answer is null.
    if (base && directory == base) return nullptr;
  }
  return ikvfDup(directory);
}

// Shared by the command-line and the settings form of a repository. The uncorrected path is freed
// here, and the caller owns the corrected one.
static int repositoryDirectory(const char *path, const char *database, const char *project,
                               char **outDirectory) {
  char *root = kvfFileGetRepositoryPath(path, database, project);
  *outDirectory = kpgFileNameCorrect(root);
  std::free(root);
  return 1;
}

// Chooses the output directory in a fixed order: the parent job's, the command-line location, the
// repository settings, then "outPath". The result is the repository flag, 0 for a plain directory.
// The three strings are reset first and belong to the caller; version and description may stay
// null.
int kvfFileResolveOutputDir(kvfFile *file, const char *sourcePath, const char *location,
                            char **outDirectory, char **outVersion, char **outDescription) {
  *outDirectory = *outVersion = *outDescription = nullptr;
  // A nested job copies the parent's finished directory and returns before the source levels are
  // added, since the parent's choice already includes them.
  if (kvfFile *parent = ikvfFrame().jobGetParentFile()) {
    *outDirectory = kpgStrdup(parent->outputDir);
    *outVersion = kpgStrdup(parent->repositoryVersion);
    *outDescription = kpgStrdup(parent->repositoryDescription);
    return parent->repository;
  }
  std::string directory;
  if (location && *location) {
    char *name = nullptr, *database = nullptr, *project = nullptr;
    int parsed =
        kpgRepositoryNameParse(location, &name, &database, &project, outVersion, outDescription);
    if (parsed < 0) kpgFatal("Invalid command-line repository path given [%s]\n", location);
    // The result 1 means a repository location and a negative one is fatal. Otherwise the text is
    // used as a plain directory. The three parsed parts are freed on both paths that continue.
    if (parsed == 1) {
      repositoryDirectory(name, database, project, outDirectory);
      std::free(name), std::free(database), std::free(project);
      return 1;
    }
    std::free(name), std::free(database), std::free(project);
    directory = location;
  } else if (ikvfInt(file, "repositoryUse", 0)) {
    repositoryDirectory(ikvfString(file, "repositoryPath"), ikvfString(file, "repositoryDB"),
                        ikvfString(file, "repositoryProject"), outDirectory);
    const char *version = ikvfString(file, "repositoryVersion");
    const char *description = ikvfString(file, "repositoryDescription");
    if (version && *version) *outVersion = kpgStrdup(version);
    if (description && *description) *outDescription = kpgStrdup(description);
    return 1;
  } else {
    directory = text(ikvfString(file, "outPath"));
    if (directory.empty()) {
      if (ikvfInt(file, "outPathSetToSource", 0) && sourcePath) {
        directory = directoryOf(sourcePath);
        // A source given as a bare file name has no directory part, so the current directory is
        // used.
        if (directory.empty()) directory = ".";
      } else {
        directory = ".";
      }
    }
  }
  char *corrected = kpgFileNameCorrect(directory.c_str());
  directory = corrected;
  std::free(corrected);
  bool addSource = ikvfInt(file, "outPathAddSource", 0) != 0;
  bool addSingle = ikvfInt(file, "outPathAddSingleSource", 0) != 0;
  // The last directory name is added when "outPathAddSingleSource" asks for it, and also as a
  // fallback when "outPathAddSource" finds no relative directory. For source "/m/parts/a.prt"
  // without a relative directory, "/out" becomes "/out/parts".
  bool done = !addSource && !addSingle;
  if (addSource) {
    if (char *relative = kvfFileGetRelativeSourceDir(file, sourcePath, directory.c_str())) {
      directory += "/" + safeLevels(relative);
      std::free(relative);
      done = !addSingle;
    }
  }
  if (!done) {
    std::string last = lastDirectoryName(sourcePath);
    if (!last.empty()) directory += "/" + safe(last);
  }
  *outDirectory = ikvfDup(directory);
  return 0;
}

// ---- names ---------------------------------------------------------------------

char *kvfNameMakeSafe(const char *name) {
  // Turns any text into a single path level, returned as a string the caller frees. Separators are
  // encoded, and a segment that is just "." or ".." has its dots encoded too: "a/../b" becomes
  // "a@JW@JV@JV@JWb". Dots in longer segments stay, so "v1.2" is unchanged. A second pass changes
  // nothing.
  std::string in = text(name), out, segment;
  auto flush = [&]() {
    if (segment == "." || segment == "..")
      for (size_t i = 0; i < segment.size(); ++i) out += "@JV";
    else
      out += segment;
    segment.clear();
  };
  for (char c : in) {
    if (c != '/' && c != '\\') {
      segment += c;
      continue;
    }
    flush();
    // The codes follow the two-letter form of appendUnit: "/" is 0x2F, so 'H' + 2 and 'H' + 15
    // give "JW". The backslash, 0x5C, gives "MT" the same way.
    out += c == '/' ? "@JW" : "@MT";
  }
  // The last segment has no separator after it, so the loop leaves it pending. Without this call a
  // name without separators would come out empty.
  flush();
  return ikvfDup(out);
}

char *kvfFileMakeName(kvfFile *file, const char *path, const char *part, const char *form,
                      const char *explicitName, const char *baseDir) {
  // An explicit name overrides all the naming settings. Otherwise the name is put together from
  // pieces chosen by the "edNameAdd..." settings, and the caller frees it.
  if (explicitName) return ikvfDup(safe(withoutExtension(file, explicitName)));
  bool single = ikvfInt(file, "edNameAddSingleSource", 0) != 0;
  bool outName = ikvfInt(file, "edNameAddOutName", 1) != 0;
  bool partName = ikvfInt(file, "edNameAddPartName", 0) != 0;
  bool formName = ikvfInt(file, "edNameAddFormName", 0) != 0;
  // Each piece is stored with the one character that follows it: '_' joins pieces within a file
  // name, '/' makes the piece a directory level.
  std::vector<std::pair<std::string, char>> parts;
  bool outAdded = false, partDropped = false;
  std::string base = path ? withoutExtension(file, kpgFileNameGetBase(path)) : std::string();
  auto consumeOut = [&]() {
    outName = false;
    outAdded = true;
    if (!part) partDropped = true;
  };
  if (ikvfInt(file, "edNameAddSource", 0)) {
    char *relative = kvfFileGetRelativeSourceDir(file, path, baseDir);
    if (relative && outName) {
      // With relative directory "parts", source "wheel" and part "rim", the name becomes
      // "parts/wheel_rim" when part names are switched on.
      parts.emplace_back(safeLevels(relative) + "/" + safe(base), '_');
      consumeOut();
    } else if (relative) {
      parts.emplace_back(safeLevels(relative), '/');
    } else if (!outName && !partName) {
      // Without a relative directory and with both other names switched off, the source would
      // leave no trace in the name, so the last directory name is used instead.
      single = true;
    }
    std::free(relative);
  }
  std::string last = lastDirectoryName(path);
  // If the base name is still wanted, the last directory name takes its place: "/m/parts/a.prt"
  // gives "parts" and not "a". Otherwise it becomes a directory level in front of the pieces that
  // follow.
  if (single && path && !last.empty()) {
    if (outName) {
      parts.emplace_back(safe(withoutExtension(file, last)), '_');
      consumeOut();
    } else {
      parts.emplace_back(safe(last), '/');
    }
  }
  if (outName && path) {
    parts.emplace_back(safe(base), '_');
    outAdded = true;
  }
  // When no part is given, the source's base name fills in, but only if no earlier piece has used
  // it.
  if (partName && !partDropped) {
    if (part)
      parts.emplace_back(safe(withoutExtension(file, part)), '_');
    else if (!outAdded && path)
      parts.emplace_back(safe(base), '_');
  }
  if (formName && form) parts.emplace_back(safe(form), '_');
  if (parts.empty()) return kpgStrdup(file->baseName ? file->baseName : "unnamed");
  std::string name;
  for (auto &p : parts) name += p.first + p.second;
  // Every piece added one separator character, so exactly the last one is removed. The list cannot
  // be empty here, as that case has returned above.
  name.pop_back();
  return ikvfDup(name);
}

// Writes one character so that it can be read back without doubt. "@" becomes "@@", 0xE9 becomes
// "@VQ" ('H' + 14, 'H' + 9) and 0x20AC becomes "@20AC". The two-letter form uses H to W, which are
// not hexadecimal digits, so it cannot be mistaken for the four-digit form.
static void appendUnit(std::string &out, unsigned c) {
  static const char hex[] = "0123456789ABCDEF";
  if (c < 128) {
    if (c == '@')
      out += "@@";
    else
      out += static_cast<char>(c);
  } else if (c < 256) {
    out += '@';
    out += static_cast<char>('H' + (c >> 4));
    out += static_cast<char>('H' + (c & 0xF));
  } else {
    out += '@';
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
  }
}

char *kvfFileFixName(kvfFile *file, const char *name) {
  // Prints only the first half of a line that is finished near the end of the method, so other
  // output in between would split it.
  IKVF_MONITOR(KVF_MONITOR_FILE_NAME, "Fixing file name [%s] [%s] ", ikvfShow(name),
               ikvfShow(file->fileNameFix));
  std::string in = text(name), out;
  // The text holds pairs of characters, the one to replace and its replacement: " _" turns blanks
  // into underscores. An odd character at the end is ignored.
  std::string fix = text(file->fileNameFix);
  // Only names with characters outside ASCII are converted to wide units and encoded one by one.
  // Other names keep their bytes apart from the replacements.
  if (file->encodeFileNames && kpgStringHasNonAscii(in.c_str())) {
    const kpgWchar *units;
    if (kpgLanguageIsEnglish() && ikvfFrame().getWorkspace() &&
        ikvfInt(file, "hailmoorMethod", 1) != 3) {
      kpgCharSetSetKapi(KPG_CHARSET_UTF8);
      units = kpgStringToWideTemp(KPG_CHARSET_UTF8, in.c_str(), nullptr);
    } else {
      units = kpgStringSystemToWideTemp(in.c_str());
    }
    for (; units && *units; ++units) {
      unsigned c = *units;
      // Each unit is replaced at most once, by the first pair that fits it. The pairs hold single
      // bytes, so units above 255 are never replaced and go straight to the encoding.
      for (size_t i = 0; i + 1 < fix.size(); i += 2)
        if (c == static_cast<unsigned char>(fix[i])) {
          c = static_cast<unsigned char>(fix[i + 1]);
          break;
        }
      appendUnit(out, c);
    }
  } else if (!fix.empty()) {
    out = in;
    for (size_t i = 0; i + 1 < fix.size(); i += 2)
      for (char &c : out)
        if (c == fix[i]) c = fix[i + 1];
    // "@" introduces a code in encoded names, so a literal one is doubled. This comes after the
    // replacements, so an "@" that a pair puts in is doubled as well.
    if (file->encodeFileNames) {
      std::string doubled;
      for (char c : out) doubled += c == '@' ? std::string("@@") : std::string(1, c);
      out = doubled;
    }
  } else {
    out = in;
  }
  // Leaves room for the terminating zero in buffers of KVF_NAME_SIZE.
  if (out.size() > KVF_NAME_SIZE - 1) out.resize(KVF_NAME_SIZE - 1);
  // The rest of the "Fixing file name" line.
  if (kpgMonitorOn(kvfModuleIndex, KVF_MONITOR_FILE_NAME)) kpgPrint("-> [%s]\n", out.c_str());
  return ikvfDup(out);
}

char *kvfFileShapeFileName(kvfFile *file, kvfAssembly *assembly, const char *extension) {
  kvfFile *owner = namingFile(file);
  // Zero stands for no number in the name. The counter goes up on each call that uses it, even if
  // the name is refused later, so ask once per file. With "olNameNoCounter1" on, base name "wheel"
  // gives "wheel.ol" and then "wheel_2.ol" for extension "ol".
  int number = 0;
  if (ikvfInt(file, "olNameAddCounter", 1)) {
    number = ++owner->shapeFileCounter;
    if (number == 1 && ikvfInt(file, "olNameNoCounter1", 1)) number = 0;
  }
  std::string assemblyPart;
  // The assembly name comes from the model, so it is converted to the system character set, passed
  // through kvfFileFixName and reduced to one path level before it is used.
  if (ikvfInt(file, "olNameAddAsmName", 0) && assembly && assembly->name) {
    char *fixed = kvfFileFixName(file, kpgStringKapiToSystemTemp(assembly->name));
    assemblyPart = safe(fixed);
    std::free(fixed);
  }
  bool productList = ikvfFrame().getOrientation() == 2;
  std::string name;
  // The base name is used even when switched off if there is no assembly name, as nothing else
  // would identify the file.
  if (ikvfInt(file, "olNameAddOutName", 1) || assemblyPart.empty()) {
    if (!productList || number) name = text(owner->baseName);
    if (!assemblyPart.empty()) name += (name.empty() ? "" : "_") + assemblyPart;
  } else {
    name = assemblyPart;
  }
  if (number) name += "_" + std::to_string(number);
  // For orientation 2 the built name becomes a directory and the file itself is "_pd". Without a
  // number or an assembly name the result is "_pd.ol" for extension "ol"; with number 2 it is
  // "wheel_2/_pd.ol".
  if (productList) name += (name.empty() ? "" : "/") + std::string("_pd");
  name += "." + std::string(extension ? extension : "???");
  return insideOrRefused(ikvfDup(name), nullptr, mainSourceName(file));
}

// Each kind has its own counter in the naming file, and a kind out of range gives null before any
// counter is touched. The name is relative and the caller frees it.
char *kvfFileCreateCountedName(kvfFile *file, int kind, const char *extension) {
  if (kind < 0 || kind >= KVF_COUNTED_KINDS) return nullptr;
  kvfFile *owner = namingFile(file);
  int n = ++owner->countedNames[kind];
  std::string name = text(owner->baseName);
  bool jpg = extension && kpgStricmp(extension, "jpg") == 0;
  // The first file of a kind can go without its number, but a jpg keeps it: "wheel.png" as against
  // "wheel_1.jpg".
  if (!(n == 1 && ikvfInt(file, "olNameNoCounter1", 1) && !jpg)) name += "_" + std::to_string(n);
  if (extension) name += "." + std::string(extension);
  return insideOrRefused(ikvfDup(name), nullptr, mainSourceName(file));
}

// ---- textures --------------------------------------------------------------------

static const char *const kTextureFormats[] = {"tga", "gif", "jpg", "jpeg", "bmp",
                                              "dib", "pcx", "png", "tif"};
// Accepted in place of the general list when the orientation is 1 and the file sets no formats of
// its own.
static const char *const kSceneTextureFormats[] = {"tga",  "vtx", "jpg",  "jpeg",
                                                   "rgba", "rgb", "inta", "int"};

int kvfFileIsTextureFormat(kvfFile *file, const char *extension) {
  if (!extension) return 0;
  // A format list set on the file replaces the built-in ones completely and does not extend them.
  // The comparison ignores case, and a null file falls through to the built-in lists.
  if (file && file->textureFormatCount > 0) {
    for (int i = 0; i < file->textureFormatCount; ++i)
      if (kpgStricmp(extension, file->textureFormats[i]) == 0) return 1;
    return 0;
  }
  if (ikvfFrame().getOrientation() == 1) {
    for (const char *f : kSceneTextureFormats)
      if (kpgStricmp(extension, f) == 0) return 1;
    return 0;
  }
  for (const char *f : kTextureFormats)
    if (kpgStricmp(extension, f) == 0) return 1;
  return 0;
}

// The first entry of the file's own list is its preferred format. The fallback "tga" is in both
// built-in lists, so the result is accepted by kvfFileIsTextureFormat.
static std::string defaultTextureFormat(kvfFile *file) {
  return file->textureFormatCount > 0 ? file->textureFormats[0] : "tga";
}

// Gives the file name without its directory. An extension that is not accepted is replaced, not
// extended: with the built-in lists "a/wood.psd" becomes "wood.tga", while "wood.PNG" keeps its
// spelling.
char *kvfFileTextureFileName(kvfFile *file, const char *sourcePath) {
  char *base = nullptr, *extension = nullptr;
  kpgFileNameSplit(sourcePath ? sourcePath : "", nullptr, &base, &extension);
  std::string name =
      text(base) + "." +
      (kvfFileIsTextureFormat(file, extension) ? text(extension) : defaultTextureFormat(file));
  std::free(base);
  std::free(extension);
  return ikvfDup(name);
}

// A texture name from the texture-file counter: the first one, with
// "olNameNoCounter1", is the output base name itself.
static std::string countedTextureName(kvfFile *file) {
  // Every call uses up a number, so this runs only when a texture has no name of its own.
  kvfFile *owner = namingFile(file);
  int n = ++owner->textureFileCounter;
  std::string name = text(owner->baseName);
  if (!(n == 1 && ikvfInt(file, "olNameNoCounter1", 1))) name += "_" + std::to_string(n);
  return name;
}

char *kvfFileTextureOutputPath(kvfFile *file, const char *name, const char *extension) {
  kvfFile *owner = namingFile(file);
  // A given name is reduced to one path level before it is joined to the directory. A null name
  // draws from the texture counter. The path uses the naming file's directories, so textures of a
  // nested job land beside the parent's.
  std::string n = name ? safe(name) : countedTextureName(file);
  std::string e = extension ? extension : defaultTextureFormat(file);
  char *path = kpgFileNameCreateInTextureDir(owner->outputDir, owner->subDirMode, owner->subDir,
                                             n.c_str(), e.c_str());
  return insideOrRefused(path, owner->outputDir, name ? name : mainSourceName(file));
}

static char *textureOutputName(kvfFile *file, kvfSource *record) {
  char *base = nullptr, *extension = nullptr;
  kpgFileNameSplit(record->path ? record->path : "", nullptr, &base, &extension);
  std::string e =
      kvfFileIsTextureFormat(file, extension) ? text(extension) : defaultTextureFormat(file);
  // The name is made one level here and again in kvfFileTextureOutputPath. That does no harm,
  // because the encoded text contains no separators or bare dot segments. An empty base is passed
  // on as null to get a counted name.
  std::string n = base && *base ? safe(base) : std::string();
  std::free(base);
  std::free(extension);
  return kvfFileTextureOutputPath(file, n.empty() ? nullptr : n.c_str(), e.c_str());
}

// ---- sub-directories ---------------------------------------------------------------

int kvfFileGetSubDirMode(kvfFile *file, int repository) {
  // A nested job follows its parent. Repository output uses mode 0 whatever "outPathAddShambox"
  // says.
  if (kvfFile *parent = ikvfFrame().jobGetParentFile()) return parent->subDirMode;
  return repository ? 0 : ikvfInt(file, "outPathAddShambox", 0);
}

// Null means that no sub-directory is used; otherwise the caller frees the name. A nested job gets
// its parent's, or none when the parent's output is packed.
char *kvfFileGetSubDirName(kvfFile *file, const char *name, int unique, const char *directory) {
  if (kvfFile *parent = ikvfFrame().jobGetParentFile())
    return parent->modeFlags & KVF_MODE_PACKED ? nullptr : kpgStrdup(parent->subDir);
  if (unique) {
    // Repository output gets a fresh directory beside A, B, ... of its own.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      std::string candidate = text(directory) + "/" + letter;
      char *reserved = kpgFileNameCreateTemp(candidate.c_str());
      // The first letter for which a name can be reserved wins, and only the base name is
      // returned. If none of the 26 works, the result is null.
      if (!reserved) continue;
      // The name was reserved as a file; the sub-directory takes its place.
      kpgUnlink(reserved);
      char *sub = kpgStrdup(kpgFileNameGetBase(reserved));
      std::free(reserved);
      return sub;
    }
    return nullptr;
  }
  return ikvfInt(file, "outPathAddOutName", 0) ? kpgStrdup(name) : nullptr;
}

// ---- own output of a source ------------------------------------------------------------

namespace {

// Collects the directory, names and modes while one output path is worked out. The destructor
// frees the three C strings on every way out of ownOutputName, including a refused name. Pass it
// by reference, since a copy would free the same strings twice.
struct OwnOutput {
  int repository = 0;
  char *directory = nullptr;
  char *version = nullptr;
  char *description = nullptr;
  std::string name;
  int subDirMode = 0;
  std::string subDir;
  // Tells whether a sub-directory was given at all, so that null and not an empty text is handed
  // to the path functions when there is none.
  bool hasSubDir = false;
  ~OwnOutput() {
    std::free(directory);
    std::free(version);
    std::free(description);
  }
};

// Builds the directory in which geometry is placed: "/out" with a non-zero mode and sub-directory
// "s" gives "/out/olfiles/s".
std::string geometryDirectory(const char *directory, int mode, const std::string *subDir) {
  std::string path = text(directory);
  if (mode) path += "/olfiles";
  if (subDir && !subDir->empty()) path += "/" + *subDir;
  return path;
}

// The packed-output folder of the top file of a job.
void makePackedFolder(kvfFile *file, OwnOutput &out) {
  // Adds a folder with a random and process-based name below the geometry directory and makes it
  // the sub-directory of the output. If it cannot be created, only a warning follows and the
  // output stays unpacked in its normal place.
  std::string top =
      geometryDirectory(out.directory, out.subDirMode, out.hasSubDir ? &out.subDir : nullptr);
  char *random = kpgStringCreateRandom(6);
  char folder[128];
  std::snprintf(folder, sizeof folder, "zmbqxz_%s_%d", random ? random : "",
                static_cast<int>(getpid()));
  std::free(random);
  // The first try uses the plain name, later ones add "_1" to "_99".
  for (int i = 0; i < 100; ++i) {
    std::string name = i == 0 ? std::string(folder) : std::string(folder) + "_" + std::to_string(i);
    std::string path = top + "/" + name;
    // The creation count must be above zero. Zero means that nothing was created, so the folder is
    // not this job's own and the next name is tried.
    if (kpgFileExists(path.c_str()) || kpgFileNameCreatePath((path + "/").c_str(), 0) <= 0)
      continue;
    out.subDir = out.hasSubDir ? out.subDir + "/" + name : name;
    out.hasSubDir = true;
    file->modeFlags |= KVF_MODE_PACKED;
    // This records the directory that holds the new folder, not the folder itself, whose name is
    // the last level of the sub-directory.
    ikvfSetString(&file->packedFolder, top.c_str());
    return;
  }
  kpgWarning(1, "Failed to create temp folder inside %s \n", top.c_str());
}

// Works out directory, name, sub-directory and path in that order, as each step uses the one
// before. Returns null if the path is refused; otherwise the caller owns it.
char *ownOutputName(kvfFile *file, kvfSource *record, bool isMain) {
  OwnOutput out;
  out.repository = kvfFileResolveOutputDir(file, record->path, file->outputLocation, &out.directory,
                                           &out.version, &out.description);
  // A base name already set on the file decides the main output's name. Other sources, or a main
  // source without one, get a name built from the source, part and form.
  char *name = isMain && file->baseName ? krcpFileRemoveExtension(file->recipe, file->baseName)
                                        : kvfFileMakeName(file, record->path, record->part,
                                                          record->form, nullptr, out.directory);
  char *fixed = kvfFileFixName(file, name);
  std::free(name);
  int orientation = ikvfFrame().getOrientation();
  // Done before the name is used any further, so a sub-directory named after the output is in
  // lower case as well.
  if (orientation == 2) kpgStrlwr(fixed);
  out.name = fixed;
  std::free(fixed);

  out.subDirMode = kvfFileGetSubDirMode(file, out.repository);
  if (char *sub = kvfFileGetSubDirName(file, out.name.c_str(), out.repository, out.directory)) {
    out.subDir = sub;
    out.hasSubDir = true;
    std::free(sub);
  }
  const char *sub = out.hasSubDir ? out.subDir.c_str() : nullptr;
  char *path = nullptr;
  if (orientation == 1) {
    path = kpgFileNameCreateInVdifilesDir(out.directory, out.subDirMode, sub, out.name.c_str(), 0);
    size_t length = std::strlen(path);
    // Cuts four characters from the end in place, the length of a dot and a three-letter
    // extension. The test keeps a shorter path whole.
    if (length >= 4) path[length - 4] = '\0';
  } else if (orientation == 2) {
    path = kpgFileNameCreateInOblconnectDir(out.directory, out.subDirMode, sub, out.name.c_str(),
                                            nullptr);
  } else {
    // Packed output has two cases. The last job creates the packed folder when its source belongs
    // to the job. Otherwise the output goes to the geometry directory of the cached file, or of
    // this file if there is none.
    if (ikvfInt(file, "outputQxz", 0) && ikvfFrame().getRunMode() != 3) {
      if (ikvfFrame().jobIsLast() && record->kind == KVF_SOURCE_IN_JOB) {
        makePackedFolder(file, out);
      } else {
        kvfFile *cache = ikvfFrame().fileCache();
        kvfFile *from = cache ? cache : file;
        std::string cacheSub = text(from->subDir);
        std::string geometry = geometryDirectory(from->outputDir, from->subDirMode,
                                                 from->subDir ? &cacheSub : nullptr);
        std::free(out.directory);
        out.directory = ikvfDup(geometry);
      }
    }
    // makePackedFolder may have changed the sub-directory text, which can move its characters, so
    // the pointer taken earlier must be fetched again.
    sub = out.hasSubDir ? out.subDir.c_str() : nullptr;
    path = kpgFileNameCreateInOlfilesDir(out.directory, out.subDirMode, sub, out.name.c_str(),
                                         nullptr);
  }
  path = insideOrRefused(path, out.directory, record->path ? record->path : file->baseName);
  if (!path) return nullptr;
  // The main source fixes the directories that later names and nested jobs take from the file.
  // They are stored only once the path has been accepted. The swaps hand the new strings to the
  // file and leave the old ones for OwnOutput to free.
  if (isMain) {
    file->repository = static_cast<uint8_t>(out.repository);
    std::swap(file->repositoryVersion, out.version);
    std::swap(file->repositoryDescription, out.description);
    std::swap(file->outputDir, out.directory);
    ikvfSetString(&file->baseName, out.name.c_str());
    file->subDirMode = out.subDirMode;
    ikvfSetString(&file->subDir, out.hasSubDir ? out.subDir.c_str() : nullptr);
  }
  return path;
}

} // namespace

// Looks for the source on disk, settles its kind, finds or creates its record and gives a new
// record its output name. The record belongs to the file. Its output name can be null afterwards
// if the name was refused.
kvfSource *kvfFileAddSource(kvfFile *file, int kind, const char *path, const char *workspace,
                            const char *part, const char *form, const char *outputName) {
  char *found = nullptr;
  bool adjustKind = true;
  // The search starts from the main source's path, so it cannot run for the first source. Sources
  // from a workspace and those that keep their own path are not searched for.
  if (file->mainSource && !workspace && path && kind != KVF_SOURCE_OWN_PATH) {
    found = krcpFileFindSourceFile(file->recipe, path, file->mainSource->path);
    if (found) {
      // From here the path points into the found string, so that string must live until the record
      // has taken its copies. It is freed right after.
      path = found;
    } else if (ikvfFrame().getRunMode() != 1) {
      adjustKind = false;
      if (isTextureKind(kind)) {
        if (kind != KVF_SOURCE_TEXTURE_OPTIONAL) {
          kind = KVF_SOURCE_TEXTURE_MISSING;
          kpgWarning(1, "Failed to find texture file [%s]\n", path);
        }
      } else if (kind != KVF_SOURCE_OPTIONAL) {
        kind = KVF_SOURCE_MISSING;
        kpgWarning(1, "Failed to find Dependency file [%s]\n", path);
      }
    }
  }
  // A reference is settled before the look-up, since records are compared by their final kind. It
  // becomes a job of its own when output is linked or the job is at the file depth, and otherwise
  // part of this job.
  if (adjustKind && kind == KVF_SOURCE_REFERENCE)
    kind = (file->outputFlags & KVF_OUTPUT_LINK) ||
                   ikvfFrame().jobGetDepth() == ikvfFrame().getFileDepth()
               ? KVF_SOURCE_OWN_JOB
               : KVF_SOURCE_IN_JOB;
  kvfSource *record =
      kvfFileGetCreateSource(file, kind, path, workspace, part, form, outputName, 1);
  std::free(found);
  // The name is already set when the record was found again or the caller gave one, and it must
  // not be worked out twice because that could use up a counter.
  if (record->outputName) return record;
  // Taken before the main source is set below. The first source that is not a texture becomes the
  // main one and defines the file's output directories.
  bool isMain = !file->mainSource;
  if (isTextureKind(record->kind)) {
    record->outputName = textureOutputName(file, record);
  } else if (isMain || record->kind == KVF_SOURCE_MISSING ||
             (record->kind == KVF_SOURCE_OWN_JOB && (file->outputFlags & KVF_OUTPUT_LINK))) {
    if (isMain) file->mainSource = record;
    record->outputName = ownOutputName(file, record, isMain);
  } else if (record->kind == KVF_SOURCE_OWN_PATH) {
    record->outputName = kpgStrdup(record->path);
  } else {
    // The remaining kinds get a name relative to the output directory, so the inside check is made
    // without one. The raw name is freed here, while the fixed one is kept by the record or freed
    // on refusal.
    char *name =
        kvfFileMakeName(file, record->path, record->part, record->form, nullptr, file->outputDir);
    record->outputName = insideOrRefused(kvfFileFixName(file, name), nullptr, record->path);
    std::free(name);
  }
  IKVF_MONITOR(KVF_MONITOR_OUTPUT, "Set output file name: [%s]\n", ikvfShow(record->outputName));
  return record;
}

// ---- source output path ---------------------------------------------------------------

// Expands ${name} variables: "qxOutputPath" (only with a file), "qxJobNumber",
// else the environment. False after error 11231.
static bool expandSourceOutputPath(kvfFile *file, const char *value, std::string &out) {
  // With output directory "/out", "${qxOutputPath}/src" becomes "/out/src". A "$" without "{" is
  // copied as it is, and inserted text is not expanded again. After a false result the output may
  // hold a partial path.
  out.clear();
  for (const char *p = value; *p;) {
    if (p[0] != '$' || p[1] != '{') {
      out += *p++;
      continue;
    }
    const char *close = std::strchr(p + 2, '}');
    if (!close) {
      kpgError(KVF_ERROR_SOURCE_OUTPUT_PATH, 1,
               "Badly formatted source output path, missing '}' in \"%s\"\n", value);
      return false;
    }
    std::string name(p + 2, close);
    // Without a file this name is treated like any other and looked up in the environment.
    if (file && name == "qxOutputPath") {
      out += text(file->outputDir);
    } else if (name == "qxJobNumber") {
      out += std::to_string(ikvfFrame().getJobNumber());
    } else {
      const char *env = kpgGetenv(name.c_str());
      if (!env) {
        kpgError(KVF_ERROR_SOURCE_OUTPUT_PATH, 1,
                 "Unknown or unset source output path variable ${%s}\n", name.c_str());
        return false;
      }
      out += env;
    }
    p = close + 1;
  }
  // The limit applies to the expanded path and not to the setting, as a short variable can stand
  // for a long text.
  if (out.size() > KVF_NAME_SIZE - 1) {
    kpgError(KVF_ERROR_SOURCE_OUTPUT_PATH, 1, "Source output path too long \"%s\"\n", value);
    return false;
  }
  return true;
}

// Adds the final "/" and creates the directory: its creation count, or -1 after
// error 11231.
static int createSourceOutputPath(std::string &path) {
  // Changes the caller's string, so the path that is stored later has forward slashes and one at
  // its end. A result of 0 means that nothing had to be created, which kvfFileGetSourceOutputPath
  // uses to tell an existing directory from a new one.
  for (char &c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path.back() != '/') path += '/';
  int created = kpgFileNameCreatePath(path.c_str(), 0);
  if (created < 0)
    kpgError(KVF_ERROR_SOURCE_OUTPUT_PATH, 1, "Failed to create source output path \"%s\"\n",
             path.c_str());
  return created;
}

char *kvfFileGetSourceOutputPath(kvfFile *file) {
  kvfFile *owner = namingFile(file);
  // The path is worked out once per naming file and then copied for each caller to free. Failures
  // are not remembered, so a later call tries again and may report the same error.
  if (owner->sourceOutputPath) return kpgStrdup(owner->sourceOutputPath);
  const char *value = ikvfString(owner, "sourceOutputPath");
  if (!value) return nullptr;
  std::string path;
  if (!expandSourceOutputPath(owner, value, path)) return nullptr;
  bool outputSource = (owner->outputFlags & KVF_OUTPUT_SOURCE) != 0;
  if (path.empty()) {
    // An empty setting counts as no path, unless source output is switched on; then a new
    // directory in the temporary area is used.
    if (!outputSource) return nullptr;
    char *temp = kpgFileNameCreateTempInTemp("qxa_src");
    if (!temp) return nullptr;
    // The name was reserved as a file; the source directory takes its place.
    kpgUnlink(temp);
    path = temp;
    std::free(temp);
  }
  int created = createSourceOutputPath(path);
  if (created < 0) return nullptr;
  // Only a directory that existed before can hold older files. Finding some, or failing to list
  // them, is reported as an error, but the path is still used.
  if (created == 0 && outputSource) {
    char **names = nullptr;
    int count = kpgDirectoryList(path.c_str(), &names);
    if (count < 0)
      kpgError(KVF_ERROR_SOURCE_OUTPUT_LISTING, 1,
               "Failed to get a directory listing of source out path \"%s\"\n", path.c_str());
    else if (count > 0)
      kpgError(KVF_ERROR_SOURCE_OUTPUT_LISTING, 1,
               "Output source path \"%s\" already contains files, output source package will have "
               "these unwanted files\n",
               path.c_str());
    if (count > 0) kpgStringArrayFree(count, names);
  }
  owner->sourceOutputPath = ikvfDup(path);
  IKVF_MONITOR(KVF_MONITOR_INIT, "Set source output path to [%s]\n", path.c_str());
  return ikvfDup(path);
}

char *kvfRecipeGetSourceOutputPath(krcpFile *recipe) {
  // Reads the setting from the recipe alone, before or without a file. Unlike the file's version
  // it stores nothing, has no temporary fallback and does not list the directory. An empty path
  // gives null.
  const char *value =
      recipe ? krcpNodeGetString(recipe->adapterNode, "sourceOutputPath", nullptr) : nullptr;
  if (!value) return nullptr;
  std::string path;
  if (!expandSourceOutputPath(nullptr, value, path) || path.empty()) return nullptr;
  if (createSourceOutputPath(path) < 0) return nullptr;
  IKVF_MONITOR(KVF_MONITOR_INIT, "Set source output path to [%s]\n", path.c_str());
  return ikvfDup(path);
}

void kvfFileSetupPackageExport(kvfFile *file, const char *sourcePath) {
  IKVF_MONITOR(KVF_MONITOR_INIT, "Hailmoor Packages Export new mode (using pkgsync file).\n");
  file->stateFlags |= KVF_STATE_PACKAGE_SYNC;
  // A given sync directory wins and nothing is copied. Setting the path here also means that
  // kvfFileGetSourceOutputPath will return it for this file without reading the setting.
  if (const char *sync = ikvfFrame().getPackageSyncDir()) {
    ikvfSetString(&file->sourceOutputPath, sync);
    return;
  }
  char *target = kvfRecipeGetSourceOutputPath(file->recipe);
  std::string directory = directoryOf(sourcePath);
  // With both a target and a source directory, the packages are synchronised into the target,
  // which then becomes the source output path. The file takes over the target string, hence the
  // return before it would be freed below.
  if (target && !directory.empty()) {
    ikvfFrame().packageSyncFiles((directory + "/").c_str(), target, nullptr);
    std::free(file->sourceOutputPath);
    file->sourceOutputPath = target;
    return;
  }
  // Without a target the source's own directory is used where it lies. With neither, the path
  // stays as it was.
  if (!target && !directory.empty())
    ikvfSetString(&file->sourceOutputPath, (directory + "/").c_str());
  std::free(target);
}

// ---- relative paths and flat names -------------------------------------------------------

char *kvfFileRelativePath(const char *fromPath, const char *toPath) {
  // The start is taken as a file, so a directory must end in "/". From "/a/bc/x" to "/a/bd/y" the
  // common text is "/a/b"; going back to its last slash avoids splitting a name. One slash remains
  // in "bc/x", giving "../bd/y".
  std::string from = text(fromPath), to = text(toPath);
  size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  size_t lastSlash = from.substr(0, common).rfind('/');
  // Without a common slash the two share no directory, so the target is returned unchanged.
  if (lastSlash == std::string::npos) return ikvfDup(to);
  std::string result;
  for (size_t i = lastSlash + 1; i < from.size(); ++i)
    if (from[i] == '/') result += "../";
  result += to.substr(lastSlash + 1);
  return ikvfDup(result);
}

// The buffer must hold KVF_NAME_SIZE characters, as longer names are cut there and always
// terminated. "tex/wood.tga" becomes "tex_wood.tga", and a null name gives an empty string.
void kvfNameFlatten(char *buffer, const char *name) {
  size_t i = 0;
  for (; name && name[i] && i < KVF_NAME_SIZE - 1; ++i)
    buffer[i] = name[i] == '/' || name[i] == '\\' ? '_' : name[i];
  buffer[i] = '\0';
}

// The result points into the attribute list, so it must not be freed or used after the list is
// gone. A missing list, name or value gives null.
const char *kvfAttributeListGetFirstValue(const kpgAttributeList *list, const char *name) {
  kpgAttribute *attribute = list ? kpgAttributeListFind(list, name) : nullptr;
  return attribute && attribute->count > 0 ? attribute->values[0] : nullptr;
}

// Opens the file-local check to the rest of the library under the same ownership rule: the name is
// returned or freed.
char *ikvfInsideOrRefused(char *name, const char *directory, const char *source) {
  return insideOrRefused(name, directory, source);
}
