// Additional outputs of a job: names for their files that overwrite nothing,
// the ".qxoa" package that collects them, the multi-fidelity geometry files
// that the viewer product's structure tool makes from the job's geometry, and
// the zips of an output directory without or with the worker's own logs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"
#include "krcp.h"
#include "kvf.h"

namespace {

// Table of tables: an output key such as "OL_1" leads to an inner table of option names and
// values. It is null until kvconOutputOptionsSet stores a table, and decoratedName then finds no
// prefix or suffix.
kpgHashTable *outputOptions = nullptr;

// Topic masks for kpgMonitorOn. Every value is a separate bit, so one topic can be switched on
// without the others.
enum : uint32_t {
  kProgramTopicRecipe = 0x1,
  kProgramTopicPackage = 0x800,
  kProgramTopicRemove = 0x1000,
};

// Building a std::string from a null pointer is undefined, so C strings that may be null pass
// through here and become empty.
std::string text(const char *value) { return value ? value : ""; }

// Calls visit(key, value) for every entry; a null value is an entry too.
template <typename Visit>
void forEachEntry(kpgHashTable *table, Visit visit) {
  // A null table counts as one without entries. When visit returns false the walk ends early,
  // which is how oneOutput stops kvconAdditionalOutputs.
  if (!table) return;
  kpgHashIterator iterator;
  const void *key = nullptr;
  for (void *value = kpgHashTableFirst(&iterator, table, &key); iterator.entry;
       value = kpgHashTableNext(&iterator, &key))
    if (!visit(static_cast<const char *>(key), value)) return;
}

const char *innerValue(kpgHashTable *inner, const char *name) {
  return inner ? static_cast<const char *>(kpgHashTableFind(inner, name)) : nullptr;
}

// The object's base name with the key's naming options, made safe as one
// component of a path: the prefix and suffix come from a job file.
std::string decoratedName(kvfFile *file, const char *key) {
  std::string name = text(file ? file->baseName : nullptr);
  // A base name of the form "inst<generic>" is cut down to "generic": everything through the '<'
  // is erased, then the last character, the closing '>', is dropped. The empty check keeps
  // pop_back off an empty string when '<' came last.
  size_t open = name.find('<');
  if (open != std::string::npos) {
    name.erase(0, open + 1);
    if (!name.empty()) name.pop_back();
  }
  kpgHashTable *inner = outputOptions && key
                            ? static_cast<kpgHashTable *>(kpgHashTableFind(outputOptions, key))
                            : nullptr;
  // With base "part", prefix "a" and suffix "b" the name becomes "a_part_b". An absent option adds
  // neither text nor underscore.
  if (const char *prefix = innerValue(inner, "output_prefix")) name = text(prefix) + "_" + name;
  if (const char *suffix = innerValue(inner, "output_suffix")) name += "_" + text(suffix);
  // The cleaning runs after the parts are joined, so it covers prefix, base and suffix together.
  // The returned block is copied and freed here.
  char *safe = kvfNameMakeSafe(name.c_str());
  name = text(safe);
  std::free(safe);
  return name;
}

// Takes over the block that kpgFileNameCreate returns, so callers need no free of their own. A
// null extension is passed on by kvconPackOutputs, whose names already carry one.
std::string joined(const std::string &directory, const std::string &name, const char *extension) {
  char *path = kpgFileNameCreate(directory.c_str(), name.c_str(), extension);
  std::string result = text(path);
  std::free(path);
  return result;
}

// The base, then "<base>_1" to "<base>_998": the first whose file does not
// exist; false when all are taken.
bool firstFreeName(const std::string &directory, const std::string &base, const char *extension,
                   std::string &name) {
  // n = 0 tries the bare base and n = 998 is the last suffix tried. On failure name still holds
  // that last candidate, so callers must test the result before using it.
  for (int n = 0; n < 999; n++) {
    name = n ? base + "_" + std::to_string(n) : base;
    if (!kpgFileExists(joined(directory, name, extension).c_str())) return true;
  }
  return false;
}

bool endsWithNoCase(const std::string &name, const char *end) {
  // The length test comes first because the subtraction below would otherwise point before the
  // start of a shorter name.
  size_t length = std::strlen(end);
  return name.size() >= length && kpgStricmp(name.c_str() + name.size() - length, end) == 0;
}

bool isShapeFile(const std::string &name) {
  // The conditional covers the whole "or": an empty name or a directory, which the listing marks
  // with a trailing slash, gives false. Testing for empty first also keeps back() valid.
  return name.empty() || name.back() == '/' ? false : endsWithNoCase(name, ".ol");
}

// "part.log.2" and "PART.LOG" are logs; a name of six characters or fewer is not.
bool isLogFile(const std::string &name) {
  // More than six characters are required because the next test looks at the last six: for
  // "part.log.2" these are ".log.2", whose first five are compared with ".log.".
  if (name.size() <= 6 || name.back() == '/') return false;
  return kpgStrnicmp(name.c_str() + name.size() - 6, ".log.", 5) == 0 ||
         endsWithNoCase(name, ".log");
}

std::vector<std::string> listDirectory(const std::string &directory) {
  std::vector<std::string> names;
  char **entries = nullptr;
  // A count of zero or less skips the loop, so callers see an empty list both for an empty
  // directory and for one that could not be read.
  int count = kpgDirectoryList((directory + "/").c_str(), &entries);
  for (int i = 0; i < count; i++) names.emplace_back(entries[i]);
  kpgStringArrayFree(count, entries);
  return names;
}

void removeLogs(const std::string &directory) {
  // The listing is a finished copy of the names, so unlinking files inside the loop does not
  // disturb the iteration.
  for (const std::string &name : listDirectory(directory)) {
    if (!isLogFile(name)) continue;
    std::string path = directory + "/" + name;
    if (kpgMonitorOn(1, kProgramTopicRemove)) kpgMonitorPrint(1, "Rm: %s\n", path.c_str());
    kpgUnlink(path.c_str());
  }
}

// Strips repeated slashes too, so "out//" becomes "out", but leaves "/" alone because an empty
// path would no longer mean the root.
std::string withoutSlash(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// A line to a helper or visualization server, ending in a line feed.
void serverLine(const std::string &line) {
  std::string text = line;
  if (text.empty() || text.back() != '\n') text += '\n';
  ikvconServerSend(text.c_str());
}

// One option line of an overlay recipe. A name or value that could end the
// line, start a directive or hide a second key is not written: the options
// come from a job file and must not set what the tool's recipe runs.
bool writableOption(const char *name, const char *value) {
  // An equals sign is refused in the name alone. In "a=b=c" the first one separates name from
  // value, so a value may contain more of them.
  if (!name || !*name || name[0] == '#' || std::strpbrk(name, "=\r\n")) return false;
  return value && *value && !std::strpbrk(value, "\r\n");
}

} // namespace

// The directory where the job's geometry lies and where archives and the package are placed. It
// has no trailing slash, so callers add "/" before a name. A null file gives an empty string.
std::string ikvconShapeDirectory(kvfFile *file) {
  if (!file) return "";
  char *path =
      kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode, file->subDir, "", nullptr);
  std::string directory = withoutSlash(text(path));
  std::free(path);
  return directory;
}

kpgHashTable *kvconOutputOptionsGet(void) { return outputOptions; }
// Stores the pointer without copying. kvconOutputOptionsFree later releases the table, its inner
// tables and their values, so whoever sets it must hand over heap memory and not free it
// separately.
void kvconOutputOptionsSet(kpgHashTable *table) { outputOptions = table; }

void ikvconOptionTableFree(kpgHashTable *options) {
  if (!options) return;
  // Values go first, while the table can still reach them; the call after the loop releases the
  // keys and the table itself.
  forEachEntry(options, [](const char *, void *value) {
    std::free(value);
    return true;
  });
  kpgHashTableFreeWithKeys(options);
}

void kvconOutputOptionsFree(void) {
  if (!outputOptions) return;
  forEachEntry(outputOptions, [](const char *, void *inner) {
    ikvconOptionTableFree(static_cast<kpgHashTable *>(inner));
    return true;
  });
  kpgHashTableFreeWithKeys(outputOptions);
  // Clearing the pointer makes a second call harmless and stops decoratedName from looking into
  // freed memory.
  outputOptions = nullptr;
}

// Returns the part of the key before its first underscore: "OL_1" gives "OL" and "_1" gives an
// empty string. A null key or one without an underscore gives null. The caller frees the result.
char *kvconOutputOptionFormat(const char *key) {
  const char *underscore = key ? std::strchr(key, '_') : nullptr;
  if (!underscore) return nullptr;
  return kpgStrdup(std::string(key, underscore).c_str());
}

char *kvconOutputBaseName(kvfFile *file, const char *key) {
  return kpgStrdup(decoratedName(file, key).c_str());
}

// Returns a bare name without directory or extension, or null when no candidate is free. The
// caller frees it.
char *kvconFileNameUnique(const char *directory, const char *base, const char *extension) {
  std::string name;
  if (!firstFreeName(text(directory), text(base), extension, name)) return nullptr;
  return kpgStrdup(name.c_str());
}

// Builds a full path that no existing file has, for the caller to free. With zip set, text becomes
// part of the name: base "part" and text "ol" give "part_ol.zip", then "part_ol_1.zip" if that is
// taken. Otherwise text is the extension itself.
char *kvconOutputMakeFileName(kvfFile *file, const char *key, const char *text, int zip) {
  if (!file) return nullptr;
  std::string directory = ikvconShapeDirectory(file);
  std::string base = decoratedName(file, key);
  // The parameter hides the helper of the same name, hence the leading "::".
  std::string extension = ::text(text);
  if (zip) {
    char *safe = kvfNameMakeSafe(extension.c_str());
    base += "_" + ::text(safe);
    std::free(safe);
    // An extension used as given is not cleaned, so one with a path separator is refused: it could
    // lead the file out of the directory.
    extension = "zip";
  } else if (extension.find_first_of("/\\") != std::string::npos) {
    return nullptr;
  }
  std::string name;
  if (!firstFreeName(directory, base, extension.c_str(), name)) return nullptr;
  return kpgStrdup(joined(directory, name, extension.c_str()).c_str());
}

// The names are taken relative to the job's shape directory, where the package goes as well.
// Invalid arguments give -1; otherwise the result is that of kfuZipFileList, with 0 treated as
// success by collect.
int kvconPackOutputs(kvfFile *file, char **names, int count, int append) {
  if (!file || count < 0 || (count > 0 && !names)) return -1;
  std::string directory = ikvconShapeDirectory(file);
  std::string package = joined(directory, text(file->baseName), "qxoa");
  bool monitor = kpgMonitorOn(1, kProgramTopicPackage);
  if (monitor) kpgMonitorPrint(1, "List of files to zip: \n");
  std::vector<std::string> paths;
  for (int i = 0; i < count; i++) {
    paths.push_back(joined(directory, text(names[i]), nullptr));
    if (monitor) kpgMonitorPrint(1, "\t %d -> %s \n", i + 1, paths.back().c_str());
  }
  if (monitor) kpgMonitorPrint(1, "Create Zip: %s \n", package.c_str());
  // The pointers are collected in a second loop because a growing vector moves its strings, which
  // could leave earlier pointers dangling. From here on paths must stay unchanged until the zip
  // call returns.
  std::vector<char *> list;
  for (std::string &path : paths) list.push_back(path.data());
  return kfuZipFileList(package.c_str(), list.data(), count, 1, append ? 1 : 0);
}

int kvconPackOutputsCreate(kvfFile *file, char **names, int count) {
  return kvconPackOutputs(file, names, count, 0);
}
int kvconPackOutputsAppend(kvfFile *file, char **names, int count) {
  return kvconPackOutputs(file, names, count, 1);
}

// Returns 1 when the file cannot be opened, 2 when at least one option was written and 0 when only
// the fixed head was. oneOutput uses 2 to decide that the structure tool must run. Mode "w"
// truncates, so options of an earlier entry do not carry over in the shared path.
int kvconWriteOverlayRecipe(kpgHashTable *options, const char *path) {
  FILE *out = path ? kpgFopen(path, "w") : nullptr;
  if (!out) return 1;
  const char *tool = ikvconStructureChangerTool();
  std::fprintf(out, "file=%s-rcp\nver=5\nadapter/outputAssembly=0\nadapter/loadshape=1\n", tool);
  int result = 0;
  forEachEntry(options, [&](const char *name, void *value) {
    // These two affect just the archive's name, in decoratedName. Leaving them out also keeps the
    // result at 0 for an entry with nothing but naming options, which then uses the plain copy.
    if (!kpgStrcmp(name, "output_prefix") || !kpgStrcmp(name, "output_suffix")) return true;
    const char *text = static_cast<const char *>(value);
    if (!writableOption(name, text)) {
      kpgWarning(1, "Invalid value for [%s] option.\n", name ? name : "");
      return true;
    }
    std::fprintf(out, "%s=%s\n", name, text);
    result = 2;
    return true;
  });
  // Closed before returning, so that the buffered lines are in the file when the structure tool
  // runs.
  std::fclose(out);
  return result;
}

int kvconZipDirectoryWithoutLogs(const char *directory, const char *archive) {
  std::string dir = withoutSlash(text(directory));
  // The logs are deleted from the directory itself, not merely left out of the archive, so pass a
  // directory whose logs may be lost.
  removeLogs(dir);
  if (kpgMonitorOn(1, kProgramTopicRemove)) kpgMonitorPrint(1, " Create Zip Name: %s \n", archive);
  return kfuDirectoryCreateZip(dir.c_str(), archive);
}

namespace {

// The walk over the "OL" entries of one call: the overlay recipe beside the
// converted files, the one plain copy of their geometry shared by entries
// without options, and the archives made so far.
struct MultiFidelity {
  kvfFile *file;
  std::string overlay;
  std::string converted;
  std::string copy; // made at the first entry without options
  std::vector<std::string> made;
  int result = 0;
};

bool hasShapeFiles(const std::string &directory) {
  for (const std::string &name : listDirectory(directory))
    if (isShapeFile(name)) return true;
  return false;
}

std::string tempDirectory(kvfFile *file) {
  char *made = kpgFileNameCreateTempDir(nullptr, text(file->baseName).c_str());
  std::string directory = withoutSlash(text(made));
  std::free(made);
  return directory;
}

// The plain copy of the job's geometry files; false after its error.
bool copyGeometry(MultiFidelity &walk) {
  // The path is stored in the walk before anything is copied, so the cleanup at the end of
  // kvconAdditionalOutputs removes the directory even after a failed copy.
  walk.copy = tempDirectory(walk.file);
  if (walk.copy.empty()) {
    walk.result = kpgError(13042, 1, "Failed to create temporary directory to copy ol files\n");
    return false;
  }
  int last = 0;
  for (const std::string &name : listDirectory(walk.converted)) {
    if (!isShapeFile(name)) continue;
    std::string from = walk.converted + "/" + name, to = walk.copy + "/" + name;
    last = kpgFileCopy(to.c_str(), from.c_str());
    if (last != 0) kpgWarning(1, "Failed to copy files from %s to %s \n", from.c_str(), to.c_str());
  }
  if (last == 0) return true;
  walk.result = kpgError(13041, 1, "Failed to create multiple versions of OL files\n");
  return false;
}

// Zips what the entry produced into its own archive.
void zipEntry(MultiFidelity &walk, const char *key, const std::string &directory) {
  // An empty directory is how an entry that yielded no files is noticed; it gets a warning and no
  // archive, and the walk goes on.
  if (listDirectory(directory).empty()) {
    kpgWarning(2, "There was nothing to create for multi-fidelity OL files\n");
    return;
  }
  char *format = kvconOutputOptionFormat(key);
  // Key "OL_1" gives "ol" here, so the archive is named like "part_ol.zip". Entries with the same
  // naming options are kept apart by the number that kvconOutputMakeFileName adds.
  if (format) kpgStrlwr(format);
  char *archive = kvconOutputMakeFileName(walk.file, key, format, 1);
  std::free(format);
  if (!archive) {
    walk.result = kpgError(13048, 1, "Failed to create zip [%s] of output content\n", key);
    return;
  }
  walk.result = kvconZipDirectoryWithoutLogs(directory.c_str(), archive);
  // The base name is enough because kvconPackOutputs puts the same shape directory in front of it
  // again.
  walk.made.emplace_back(kpgFileNameGetBase(archive));
  std::free(archive);
}

// One "OL" entry; false ends the walk.
bool oneOutput(MultiFidelity &walk, const char *key, kpgHashTable *options) {
  // Without geometry to start from no later entry could succeed either, so the walk ends, with
  // result 0 because this is no error.
  if (!hasShapeFiles(walk.converted)) {
    serverLine("$MSG$ INFO: There was nothing to create for multi-fidelity OL files\n");
    IKVCON_MONITOR(IKVCON_TOPIC_TOOLS, "There was nothing to create for multi-fidelity OL files\n");
    walk.result = 0;
    return false;
  }
  kvconStageStart(2, "Generating multi fidelity OL");
  int written = kvconWriteOverlayRecipe(options, walk.overlay.c_str());
  if (written == 1) {
    walk.result = kpgError(13041, 1,
                           "Failed to open temporary recipe file for writting job file option - "
                           "cannot Export for multi fidelity OL.\n");
    return false;
  }
  std::string directory;
  // Written options mean geometry of its own, so the entry gets a fresh directory. Entries without
  // options share walk.copy, which is filled once.
  if (written == 2) {
    directory = tempDirectory(walk.file);
    if (directory.empty()) {
      walk.result = kpgError(
          13041, 1,
          "Failed to create temporary output path - cannot Export for multi-fidelity OL\n");
      return false;
    }
    kvconRunStructureTool(walk.file, directory.c_str());
  } else {
    if (walk.copy.empty() && !copyGeometry(walk)) return false;
    directory = walk.copy;
  }
  zipEntry(walk, key, directory);
  // The shared copy must outlive this entry, since later ones may zip it again;
  // kvconAdditionalOutputs removes it after the walk.
  if (written == 2) kpgDirectoryRemove(directory.c_str());
  kvconStageComplete();
  return true;
}

// The archives made join the job's ".qxoa" package, which earlier jobs of the
// same name may have started.
void collect(MultiFidelity &walk) {
  std::vector<char *> names;
  for (std::string &name : walk.made) names.push_back(name.data());
  std::string package = joined(ikvconShapeDirectory(walk.file), text(walk.file->baseName), "qxoa");
  int count = static_cast<int>(names.size());
  if (kpgFileExists(package.c_str())) {
    if (kvconPackOutputsAppend(walk.file, names.data(), count) != 0)
      walk.result = kpgError(13041, 1, "Failed to append to the QXOA file %s\n", package.c_str());
  } else if (kvconPackOutputsCreate(walk.file, names.data(), count) != 0) {
    walk.result = kpgError(13041, 1, "Failed to Create QXOA \n");
  }
}

} // namespace

int kvconAdditionalOutputs(kvfFile *file, kpgHashTable *table) {
  if (!file) return -1;
  // The choice of tool has to be made before ikvconStructureChangerTool is asked for its name,
  // which goes into the overlay's file name and its first line.
  ikvconSetStructureChanger(
      file->recipe ? krcpNodeGetInt(file->recipe->adapterNode, "useQXSChange", 0) : 0);
  MultiFidelity walk{file, {}, {}, {}, {}, 0};
  bool metOl = false;
  forEachEntry(table, [&](const char *key, void *value) {
    char *format = kvconOutputOptionFormat(key);
    // The case of the format is ignored, so "ol_2" counts as well. Keys without an underscore
    // yield null and are skipped along with other formats.
    bool ol = format && kpgStricmp(format, "OL") == 0;
    std::free(format);
    if (!ol) return true;
    // Paths are worked out at the first matching entry, so a table without one causes no cleanup
    // and no message to the server.
    if (!metOl) {
      metOl = true;
      walk.converted = ikvconShapeDirectory(file);
      walk.overlay =
          joined(walk.converted, std::string("qxlens_") + ikvconStructureChangerTool() + "_overlay",
                 "rcp");
      if (kpgMonitorOn(1, kProgramTopicRecipe))
        kpgMonitorPrint(1, "Temporary recipe file is %s \n", walk.overlay.c_str());
    }
    return oneOutput(walk, key, static_cast<kpgHashTable *>(value));
  });
  // Runs even if the walk ended early, so archives finished before an error still reach the
  // package. collect sets the result only when packing fails, which leaves an earlier error in
  // place.
  if (!walk.made.empty()) collect(walk);
  if (!metOl) return walk.result;
  kpgUnlink(walk.overlay.c_str());
  if (!walk.copy.empty()) kpgDirectoryRemove(walk.copy.c_str());
  if (walk.result != 0) {
    serverLine(std::string("$MSG$ ERROR: ") + text(kpgErrorGetLastMessage()));
  } else {
    serverLine("$MSG$ End Conversion");
    kvconStageComplete();
  }
  return walk.result;
}

void kvconZipOutputWithLogs(void) {
  const char *output = ikvconSet.outputPath;
  if (!ikvconSet.contentService || !ikvconSet.includeLogs || !output || !*output) return;
  std::string directory = withoutSlash(text(kpgDirectoryGetCurrent()));
  const char *log = kpgLogGetPath();
  std::string ownLog = log ? kpgFileNameGetBase(log) : "";
  std::vector<std::string> open;
  for (const std::string &name : listDirectory(directory)) {
    // Picks names such as "worker_3.log.1": ".log" may stand anywhere, together with "worker_" or
    // "helper_".
    if (name.find(".log") == std::string::npos ||
        (name.find("worker_") == std::string::npos && name.find("helper_") == std::string::npos))
      continue;
    std::string path = directory + "/" + name;
    // The log this worker still writes is not removed (removing an open file
    // succeeds here): it joins the zip like every log still in use.
    if (name == ownLog || kpgUnlink(path.c_str()) != 0) open.push_back(path);
  }
  if (open.empty()) return;
  std::string target = withoutSlash(output);
  std::string archive = target + ".zip";
  if (kpgFileIsDirectory(target.c_str())) {
    if (kfuDirectoryCreateZip(target.c_str(), archive.c_str()) != 0)
      kpgError(13048, 1, "Failed to create zip [%s] of output content\n", archive.c_str());
    kpgDirectoryRemove(target.c_str());
  }
  // The archive may come from the block above or already have been there; without one there is
  // nothing to append the logs to.
  if (!kpgFileExists(archive.c_str())) return;
  std::vector<char *> names;
  // The strings in open no longer move at this point, so the pointers stay valid for the call.
  for (std::string &path : open) names.push_back(path.data());
  kfuZipFileListAppend(archive.c_str(), names.data(), static_cast<int>(names.size()), 0);
}
