// The least of output generation at the end of a job, of condensing a model
// into one shape and of regrouping overrides by their id paths. Output
// generation writes the shapes still in memory and runs the installed
// structure writers; the ordering of libraries that use later ones,
// component renaming from
// "compIdParam", the marking of substituted components, texture copies and
// the repository ticket file are not built, and an object that needs one of
// them is written but reported as failed, naming the missing step.
// Condensing is not built at all and says so.
#include "ikvf.h"

namespace {

// A library that uses a library listed after it: the list needs the
// dependency ordering.
bool usesLater(const kvfAssembly *node, const kvfAssembly *library) {
  for (; node; node = node->next) {
    for (const kvfAssembly *later = library->next; node->instance && later; later = later->next)
      if (node->instance == later) return true;
    if (usesLater(node->firstChild, library)) return true;
  }
  return false;
}

const char *unbuiltStep(kvfFile *file) {
  for (const kvfAssembly *library = file->libraryFirst; library; library = library->next)
    if (usesLater(library->firstChild, library))
      return "Ordering the library assemblies by their dependencies";
  const char *renaming = ikvfString(file, "compIdParam");
  if (renaming && *renaming) return "Renaming components from \"compIdParam\"";
  if (ikvfInt(file, "substituteRepModifyQxa", 0) &&
      (ikvfInt(file, "simplifiedReps", 1) || ikvfInt(file, "convAllStates", 1)) &&
      ikvfInt(file, "convSubstituteRep", 1) && ikvfFrame().getConversionType() != 3)
    return "Marking substituted components in the author states";
  if (file->textureNames) return "Copying the texture files";
  if (file->repository) return "Writing the repository ticket file";
  return nullptr;
}

int writeShapes(kvfFile *file, kvfAssembly *first) {
  for (kvfAssembly *node = first; node; node = node->next)
    if (kvfFileWriteAssemblyShape(file, node) < 0 || writeShapes(file, node->firstChild) < 0)
      return -1;
  return 0;
}

} // namespace

int kvfFileGenerateOutput(kvfFile *file) {
  if (!file) return 0;
  int flags = ikvfFrame().getAdapterFlags();
  if (flags & 0x80) ikvfFrame().stageStart(1, "Generating Output");
  int result = 1;
  if (const char *step = unbuiltStep(file)) {
    kpgWarning(1, "%s is not built yet: the output is not complete\n", step);
    result = 0;
  }
  if (writeShapes(file, file->libraryFirst) < 0 || writeShapes(file, file->root) < 0) result = 0;
  if (flags & 0x1) {
    for (int i = 0; i < file->structureWriterCount; i++) {
      int written = file->structureWriters[i] ? file->structureWriters[i](file) : 1;
      if (written == -1) return -1;
      if (written == 0) result = 0;
    }
  }
  if (flags & 0x80) ikvfFrame().stageComplete();
  return result;
}

kvfFile *kvfFileCloneAsLibrary(kvfFile *file, int consume) {
  (void)consume;
  if (file) kpgWarning(1, "Condensing a model into one shape is not built yet\n");
  return nullptr;
}

void kvfAssemblyResolveIdPaths(kvfAssembly *first) {
  if (first)
    kpgWarning(1, "Regrouping appearance overrides by their id paths is not built yet: [%s]\n",
               ikvfShow(first->name));
}
