// The least of the job's side files (attribute files, component filters,
// update files and file lists) while their reader is not built: each refuses
// the file with a message naming it. A side file asked for and not applied
// leaves the job's output incomplete, so the job is marked failed.
#include "ikvcon.h"
#include "kpg.h"

namespace {

int refuse(const char *what, const char *path) {
  kpgError(13046, 1, "%s are not read yet: [%s] is not applied\n", what, path ? path : "<NULL>");
  kpgJobSetFailed(1);
  return -1;
}

} // namespace

int kvconXmlAddAttributes(kvfFile *file, const char *path) {
  (void)file;
  return refuse("Attribute files", path);
}

int kvconXmlFilterComp(kvfFile *file, const char *path) {
  (void)file;
  return refuse("Component filter files", path);
}

int kvconXmlReadUpdateXMLFile(kvfFile *file, const char *path) {
  (void)file;
  return refuse("Update files", path);
}

int kvconXmlReadFileList(int *count, char ***list, const char *path) {
  (void)count, (void)list;
  kpgError(13046, 1, "File lists are not read yet: [%s] gives no input files\n",
           path ? path : "<NULL>");
  return -1;
}
