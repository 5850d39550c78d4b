// Package sync of a package-export job: the mode that the output-file object
// switches on when the server asks for a package, the server's list of the
// package's documents ("pkgsync"), the files synchronised for each document
// (the update list), their copy into the output, and the export itself: a
// manifest of the synchronised contents zipped with the listed files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"
#include "kvf.h"

namespace {

// State of the current package job, kept in one global object. owned tells whether updateList was
// handed over and must be freed here or belongs to someone else.
struct PackageSync {
  int mode = 0;
  char **updateList = nullptr;
  bool owned = false;
  std::string directory; // the package's fetched files, empty when none
};

PackageSync packageSync;

// Longest document name kept, in bytes; further bytes of a longer line are discarded and the cut
// name is still used.
constexpr size_t kEntryLimit = 255;
constexpr char kManifest[] = "qxoa_manifest.xml";

std::string text(const char *value) { return value ? value : ""; }

std::string xmlEscaped(const std::string &name) {
  std::string out;
  // Works one character at a time on the input, so the ampersands it adds are not escaped again:
  // "a&b" becomes "a&amp;b".
  for (char c : name) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The groups of an update list, each the updated files of one document. A
// null where a group would start ends the list, so no group is empty.
std::vector<std::vector<std::string>> groupsOf(char **list) {
  std::vector<std::vector<std::string>> groups;
  // The list { a, b, null, c, null, null } gives the groups { a, b } and { c }. After a group,
  // at++ steps over its closing null, and a second null there stops the loop.
  for (size_t at = 0; list && list[at];) {
    std::vector<std::string> group;
    while (list[at]) group.emplace_back(list[at++]);
    groups.push_back(group);
    at++;
  }
  return groups;
}

void freeUpdateList() {
  // Follows the same layout as groupsOf, so an owned list must end in two nulls; with one, the
  // outer loop would read past the end. Strings and array are released with std::free and must
  // come from a matching allocation.
  if (packageSync.owned && packageSync.updateList) {
    char **list = packageSync.updateList;
    size_t at = 0;
    while (list[at]) {
      while (list[at]) std::free(list[at++]);
      at++;
    }
    std::free(list);
  }
  // Reset in both cases, so a borrowed list is forgotten and an owned one cannot be freed twice.
  packageSync.updateList = nullptr;
  packageSync.owned = false;
}

std::string withSlash(const char *directory) {
  std::string path = text(directory);
  // An empty path stays empty and so remains relative; adding a slash would turn it into the root.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

void writeManifest(FILE *manifest, const std::vector<std::string> &documents,
                   const std::vector<std::vector<std::string>> &groups) {
  std::fprintf(manifest, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SynchedContents>\n");
  for (size_t i = 0; i < documents.size(); i++) {
    std::fprintf(manifest, "   <contentHolder name=\"%s\">\n", xmlEscaped(documents[i]).c_str());
    // groups[i] belongs to documents[i] by position. The caller must pass at least as many groups
    // as documents, which kvconPackageExport checks beforehand.
    for (const std::string &updated : groups[i]) {
      std::string name = updated;
      kpgFileNameRemoveVersion(name.data());
      // The call above shortens the text in place, but the string still has its old size. Resizing
      // to the new terminator keeps the cut tail out of the manifest.
      name.resize(std::strlen(name.c_str()));
      std::fprintf(manifest, "      <contentItem>%s</contentItem>\n", xmlEscaped(name).c_str());
    }
    std::fprintf(manifest, "   </contentHolder>\n");
  }
  std::fprintf(manifest, "</SynchedContents>\n");
}

// The updated files, then the documents that none of them names, then the
// manifest.
std::vector<std::string> filesToZip(const std::vector<std::string> &documents,
                                    const std::vector<std::vector<std::string>> &groups) {
  std::vector<std::string> files;
  for (const auto &group : groups)
    for (const std::string &name : group)
      if (!name.empty()) files.push_back(name);
  // Fixes the end of the updated files before documents are appended, so a document is compared
  // with those files and not with other documents. With updates { "a.prt.2" } and documents {
  // "a.prt", "b.prt" } the list becomes "a.prt.2", "b.prt", then the manifest.
  size_t updated = files.size();
  for (const std::string &document : documents) {
    bool named = false;
    for (size_t i = 0; i < updated && !named; i++)
      named = files[i].find(document) != std::string::npos;
    if (!named) files.push_back(document);
  }
  files.push_back(kManifest);
  return files;
}

std::string listFilePath(kvfFile *file) {
  // The configured output path goes before the job's own output directory.
  const char *output = ikvconSet.outputPath ? ikvconSet.outputPath : file->outputDir;
  return withSlash(output) + "pkgsync";
}

int zipListed(kvfFile *file, const char *archive, std::vector<std::string> &files) {
  std::vector<char *> names;
  for (std::string &name : files) names.push_back(name.data());
  // The names are handed over next to sourceOutputPath, the directory where kvconPackageExport
  // also writes the manifest.
  return kfuDirectoryCreateZipListed(file->sourceOutputPath, archive, names.data(),
                                     static_cast<int>(names.size()));
}

} // namespace

void kvconPackageSyncReset(void) {
  packageSync.mode = 0;
  // A list the frame built is the frame's to free; one of the file-sync
  // library is only forgotten.
  freeUpdateList();
  packageSync.directory.clear();
}
void kvconSetPackageSyncMode(int mode) { packageSync.mode = mode; }
int kvconGetPackageSyncMode(void) { return packageSync.mode; }
// Gives null instead of an empty string when no directory is set. The pointer refers to the stored
// string, so it holds only until the directory is changed or reset.
const char *kvconGetPackageSyncDir(void) {
  return packageSync.directory.empty() ? nullptr : packageSync.directory.c_str();
}
void ikvconPackageSyncSetDir(const char *directory) { packageSync.directory = text(directory); }

void ikvconPackageSyncSetUpdateList(char **updateList, bool owned) {
  // The previous list is released before the new one is stored, so updateList must not be an owned
  // list that is already held here.
  freeUpdateList();
  packageSync.updateList = updateList;
  packageSync.owned = owned && updateList != nullptr;
}

// Hands the list over: it is freed after an export, on reset or when another list replaces it.
void kvconSetUpdateList(char **updateList) { ikvconPackageSyncSetUpdateList(updateList, true); }

// Copies plain files, skipping subdirectories. A null name selects every file, otherwise the match
// is exact and case counts. Both directories must end in a slash, because entry names are appended
// directly. A failed copy is warned about and the rest continue.
void kvconPackageSyncFiles(const char *fromDirectory, const char *toDirectory, const char *name) {
  if (!fromDirectory || !toDirectory) return;
  std::string from = fromDirectory, to = toDirectory;
  char **entries = nullptr;
  int count = kpgDirectoryList(from.c_str(), &entries);
  if (count < 0) {
    kpgWarning(1, "Failed to get list of files synchronised for package sync.\n");
    return;
  }
  for (int i = 0; i < count; i++) {
    const char *entry = entries[i];
    size_t length = std::strlen(entry);
    bool directory = length > 0 && entry[length - 1] == '/';
    if (directory || (name && std::strcmp(entry, name) != 0)) continue;
    std::string source = from + entry, target = to + entry;
    if (kpgFileCopy(target.c_str(), source.c_str()) != 0)
      kpgWarning(1, "Failed to copy generated file from \"%s\" to \"%s\" for package sync.\n",
                 source.c_str(), target.c_str());
  }
  kpgStringArrayFree(count, entries);
}

int kvconCopyGeometryFiles(const char *fromDirectory, const char *toDirectory) {
  std::string from = withSlash(fromDirectory), to = withSlash(toDirectory);
  char **entries = nullptr;
  int count = kpgDirectoryList(from.c_str(), &entries);
  // Stays -1 when the directory cannot be listed or holds no ".ol" file, so the caller can tell
  // that nothing was copied.
  int result = -1;
  for (int i = 0; i < count; i++) {
    std::string entry = entries[i];
    if (entry.size() < 3 || kpgStricmp(entry.c_str() + entry.size() - 3, ".ol") != 0) continue;
    result = kpgFileCopy((to + entry).c_str(), (from + entry).c_str());
    if (result != 0)
      kpgWarning(1, "Failed to copy files from %s to %s \n", from.c_str(), to.c_str());
  }
  kpgStringArrayFree(count, entries);
  return result;
}

// Reads the server's list into an array that the caller frees with kpgStringArrayFree. Both
// outputs are cleared first, so an unreadable or empty list leaves null and 0. Entries end at a
// line feed or a zero byte.
void kvconPackageSyncList(const char *path, char ***entries, int *count) {
  if (entries) *entries = nullptr;
  if (count) *count = 0;
  FILE *file = path ? kpgFopen(path, "rb") : nullptr;
  if (!file || !entries || !count) {
    if (file) std::fclose(file);
    return;
  }
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Reading list of files in pkgsync :\n");
  std::vector<std::string> names;
  std::string line;
  bool dropped = false;
  auto end = [&]() {
    // Blank lines are skipped, and so is a whole entry in which a 0xFF byte occurred. The flag is
    // cleared afterwards, so the next entry starts afresh.
    if (!line.empty() && !dropped) {
      IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "%s\n", line.c_str());
      names.push_back(line);
    }
    line.clear();
    dropped = false;
  };
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == '\n' || c == 0)
      end();
    else if (c == 0xFF)
      dropped = true;
    else if (line.size() < kEntryLimit)
      line += static_cast<char>(c);
  }
  // The server may leave the last line without its line feed: it names a
  // document all the same.
  end();
  std::fclose(file);
  // Leaves the null and 0 set at the start, so there is no empty array to free.
  if (names.empty()) return;
  *entries = static_cast<char **>(kpgCalloc(names.size() + 1, sizeof(char *)));
  for (size_t i = 0; i < names.size(); i++) (*entries)[i] = kpgStrdup(names[i].c_str());
  *count = static_cast<int>(names.size());
}

// Builds an update list in which each document is its own single update, for use with
// kvconSetUpdateList. Returns -1 and a null list on invalid arguments.
int kvconUpdateListFromSyncList(char **documents, int count, char ***updateList) {
  if (updateList) *updateList = nullptr;
  if (!documents || count < 0 || !updateList) {
    kpgWarning(1, "Failed to create list of Updated files for Package export.\n");
    return -1;
  }
  // Every document takes two slots, its name and the null that ends its group, and one more null
  // ends the list. Two documents need 2 * 2 + 1 = 5 slots: a, null, b, null, null. The gaps rely
  // on zeroed memory.
  auto *list = static_cast<char **>(kpgCalloc(2 * static_cast<size_t>(count) + 1, sizeof(char *)));
  for (int i = 0; i < count; i++) list[2 * i] = kpgStrdup(documents[i]);
  *updateList = list;
  return 0;
}

int kvconPackageExport(kvfFile *file, const char *archive) {
  if (!file || !archive)
    return kpgError(13036, 1, "Failed to manifest file to zip for hailmoor Package export.\n");
  char **entries = nullptr;
  int count = 0;
  kvconPackageSyncList(listFilePath(file).c_str(), &entries, &count);
  // Copies the names so that the C array can be released at once. With null and 0 from a missing
  // list this is an empty range.
  std::vector<std::string> documents(entries, entries + count);
  kpgStringArrayFree(count, entries);
  std::string manifestPath = withSlash(file->sourceOutputPath) + kManifest;
  FILE *manifest = kpgFopen(manifestPath.c_str(), "w");
  if (!manifest)
    return kpgError(13039, 1, "Failed to create manifest file for hailmoor Package export.\n");
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Creating Manifest file :\n");
  std::vector<std::vector<std::string>> groups = groupsOf(packageSync.updateList);
  // Every document needs its group: a shorter list is not read past its end.
  if (documents.empty() || !packageSync.updateList || groups.size() < documents.size()) {
    std::fclose(manifest);
    return kpgError(13036, 1, "Failed to manifest file to zip for hailmoor Package export.\n");
  }
  writeManifest(manifest, documents, groups);
  // Closing flushes the buffered text, so a full disk may show up only here. It also has to happen
  // before zipping, or the archive could take in an incomplete manifest.
  bool written = std::fclose(manifest) == 0;
  if (!written)
    return kpgError(13039, 1, "Failed to create manifest file for hailmoor Package export.\n");
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Creating list of files to zip :\n");
  std::vector<std::string> files = filesToZip(documents, groups);
  int zipped = zipListed(file, archive, files);
  // The list serves one export: it is dropped and the mode switched off whether or not zipping
  // succeeded. groups and files hold their own copies of the strings.
  freeUpdateList();
  packageSync.mode = 0;
  return zipped == 0 ? 0 : -1;
}
