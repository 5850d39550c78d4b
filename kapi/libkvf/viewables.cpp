// Viewables: documents that belong to a component (drawings with their sheets,
// images, documents, ECAD files, illustrations, thumbnails), with their
// additional files and language information.
#include <cstdlib>

#include "ikvf.h"

namespace {

kvfDrawingSheets *sheetsOf(kvfViewable *viewable) {
  if (!viewable->drawingSheets) viewable->drawingSheets = ikvfNew<kvfDrawingSheets>();
  return viewable->drawingSheets;
}

void freeSheet(kvfDrawingSheet *sheet) {
  std::free(sheet->name);
  ikvfFree(sheet);
}

void freeTexts(kvfLanguageInfo *info) {
  std::free(info->languageCode);
  std::free(info->xliffFile);
  std::free(info->publishName);
}

} // namespace

kvfViewable *kvfViewableCreate(int kind) {
  kvfViewable *viewable = ikvfNew<kvfViewable>();
  viewable->kind = (uint8_t)kind;
  return viewable;
}

kvfViewable *kvfViewableCreateBlank(void) { return kvfViewableCreate(KVF_VIEWABLE_NONE); }

const char *kvfViewableSetFileName(kvfViewable *viewable, const char *text) {
  ikvfSetString(&viewable->fileName, text);
  return viewable->fileName;
}

const char *kvfViewableSetName(kvfViewable *viewable, const char *text) {
  ikvfSetString(&viewable->name, text);
  return viewable->name;
}

void kvfAssemblyAddViewable(kvfAssembly *node, kvfViewable *viewable) {
  kvfViewableUnlink(viewable);
  ikvfListAppend(node->viewables, viewable);
  viewable->owner = node;
}

void kvfViewableUnlink(kvfViewable *viewable) {
  if (kvfAssembly *owner = viewable->owner) ikvfListRemove(owner->viewables, viewable);
  viewable->owner = nullptr;
  viewable->next = nullptr;
}

void kvfViewableFree(kvfViewable *viewable) {
  if (!viewable) return;
  kvfDrawingSheetsFree(viewable->drawingSheets);
  kvfViewableUnlink(viewable);
  std::free(viewable->fileName);
  std::free(viewable->name);
  std::free(viewable->originalName);
  std::free(viewable->thumbnail);
  kvfAdditionalFileListFree(viewable->additionalFiles);
  kvfLanguageInfoListFree(viewable->languageInfo);
  ikvfFree(viewable);
}

void ikvfFreeViewables(kvfAssembly *node) {
  while (node->viewables) kvfViewableFree(node->viewables); // each unlinks itself
}

// ---------------------------------------------------------------------------
// Drawing sheets and the ECAD type
// ---------------------------------------------------------------------------

kvfDrawingSheet *kvfViewableAddDrawingSheet(kvfViewable *viewable) {
  kvfDrawingSheet *sheet = ikvfNew<kvfDrawingSheet>();
  ikvfListAppend(sheetsOf(viewable)->sheets, sheet);
  return sheet;
}

void kvfViewableSetContinuesFromPrevious(kvfViewable *viewable, uint8_t value) {
  sheetsOf(viewable)->continuesFromPrevious = value;
}

void kvfViewableSetContinuesInNext(kvfViewable *viewable, uint8_t value) {
  sheetsOf(viewable)->continuesInNext = value;
}

uint8_t kvfViewableGetContinuesFromPrevious(const kvfViewable *viewable) {
  return viewable->drawingSheets ? viewable->drawingSheets->continuesFromPrevious : 0;
}

uint8_t kvfViewableGetContinuesInNext(const kvfViewable *viewable) {
  return viewable->drawingSheets ? viewable->drawingSheets->continuesInNext : 0;
}

kvfDrawingSheet *kvfViewableGetDrawingSheets(const kvfViewable *viewable) {
  return viewable->drawingSheets ? viewable->drawingSheets->sheets : nullptr;
}

int kvfViewableUnlinkDrawingSheet(kvfViewable *viewable, kvfDrawingSheet *sheet) {
  if (!viewable->drawingSheets || !sheet) return 0;
  if (!ikvfListRemove(viewable->drawingSheets->sheets, sheet)) return 0;
  sheet->next = nullptr;
  return 1;
}

void kvfViewableRemoveDrawingSheet(kvfViewable *viewable, kvfDrawingSheet *sheet) {
  if (kvfViewableUnlinkDrawingSheet(viewable, sheet)) freeSheet(sheet);
}

void kvfDrawingSheetsFree(kvfDrawingSheets *sheets) {
  if (!sheets) return;
  while (kvfDrawingSheet *sheet = sheets->sheets) {
    sheets->sheets = sheet->next;
    freeSheet(sheet);
  }
  ikvfFree(sheets);
}

void kvfViewableSetEcadType(kvfViewable *viewable, uint8_t type) {
  viewable->hasEcadType = 1;
  viewable->ecadType = type;
}

uint8_t kvfViewableGetEcadType(const kvfViewable *viewable) {
  return viewable->hasEcadType ? viewable->ecadType : 0;
}

void kvfViewableFreeEcadType(kvfViewable *viewable) {
  viewable->hasEcadType = 0;
  viewable->ecadType = 0;
}

// ---------------------------------------------------------------------------
// Language information
// ---------------------------------------------------------------------------

// An entry holding the three texts, which it takes over.
static kvfLanguageInfo *newInfo(kvfViewable *viewable, char *code, char *xliffFile,
                                char *publishName) {
  kvfLanguageInfo *info = ikvfNew<kvfLanguageInfo>();
  info->owner = viewable;
  info->languageCode = code;
  info->xliffFile = xliffFile;
  info->publishName = publishName;
  return info;
}

kvfLanguageInfo *kvfViewableCreateLanguageInfo(kvfViewable *viewable, char *code, char *xliffFile,
                                               char *publishName) {
  kvfLanguageInfoListFree(viewable->languageInfo);
  viewable->languageInfo = newInfo(viewable, code, xliffFile, publishName);
  return viewable->languageInfo;
}

void kvfViewableAddSourceLanguage(kvfViewable *viewable, char *code, char *xliffFile,
                                  char *publishName) {
  kvfLanguageInfo *info = viewable->languageInfo;
  if (!info) {
    kpgWarning(1, "Can't add src lang info. Viewable [%s] has no lang info.\n",
               ikvfShow(viewable->name));
    std::free(code);
    std::free(xliffFile);
    std::free(publishName);
    return;
  }
  kvfLanguageInfoListFree(info->source);
  info->source = newInfo(viewable, code, xliffFile, publishName);
}

void kvfLanguageInfoListFree(kvfLanguageInfo *info) {
  while (info) {
    kvfLanguageInfo *next = info->source;
    freeTexts(info);
    ikvfFree(info);
    info = next;
  }
}

// ---------------------------------------------------------------------------
// Additional files
// ---------------------------------------------------------------------------

kvfAdditionalFile *kvfAdditionalFileCreate(void) { return ikvfNew<kvfAdditionalFile>(); }

const char *kvfAdditionalFileSetFileName(kvfAdditionalFile *file, const char *text) {
  ikvfSetString(&file->fileName, text);
  return file->fileName;
}

const char *kvfAdditionalFileSetRelativePath(kvfAdditionalFile *file, const char *text) {
  ikvfSetString(&file->relativePath, text);
  return file->relativePath;
}

void kvfViewableAddAdditionalFile(kvfViewable *viewable, kvfAdditionalFile *file) {
  kvfAdditionalFileUnlink(file);
  ikvfListAppend(viewable->additionalFiles, file);
  file->owner = viewable;
}

void kvfAdditionalFileUnlink(kvfAdditionalFile *file) {
  if (kvfViewable *owner = file->owner) ikvfListRemove(owner->additionalFiles, file);
  file->owner = nullptr;
  file->next = nullptr;
}

void kvfAdditionalFileFree(kvfAdditionalFile *file) {
  if (!file) return;
  kvfAdditionalFileUnlink(file);
  std::free(file->fileName);
  std::free(file->relativePath);
  std::free(file->alternativeName);
  ikvfFree(file);
}

void kvfAdditionalFileListFree(kvfAdditionalFile *first) {
  while (first) {
    kvfAdditionalFile *next = first->next;
    first->owner = nullptr; // the whole list goes: no need to splice
    kvfAdditionalFileFree(first);
    first = next;
  }
}
