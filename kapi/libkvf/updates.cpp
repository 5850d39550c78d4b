// The maps and records that the frame's update-file readers fill: old to new
// component references and the texture information of faces and bodies.
#include <cstdlib>

#include "ikvf.h"

// Any earlier map is freed first. Keys are compared as pointers, so they must be interned strings.
kpgHashTable *kvfFileCreateCompRefMap(kvfFile *file) {
  if (file->compRefMap) kpgHashTableFree(file->compRefMap);
  file->compRefMap = kpgHashTableCreate(1543, kpgHashPointer, kpgHashComparePointer);
  return file->compRefMap;
}

// Interning gives equal texts one pointer, which makes both the lookup and the comparison of
// values work. Repeating a pair returns 0; mapping "a" to "c" after "a" to "b" returns -1 and
// keeps "b".
int kvfFileAddCompRefUpdate(kvfFile *file, const char *oldRef, const char *newRef) {
  if (!file || !file->compRefMap || !oldRef || !newRef) return -1;
  const char *oldKey = kpgStringIntern(oldRef, 1);
  const char *newValue = kpgStringIntern(newRef, 1);
  void *mapped = kpgHashTableFind(file->compRefMap, oldKey);
  if (mapped) return mapped == newValue ? 0 : -1;
  kpgHashTableInsert(file->compRefMap, oldKey, const_cast<char *>(newValue));
  return 0;
}

const char *kvfFileFindCompRefUpdate(kvfFile *file, const char *oldRef) {
  if (!file || !file->compRefMap || !oldRef) return nullptr;
  // The reference must be turned into its interned pointer, since the caller's own pointer would
  // not match any key. A null key means there is no entry.
  const char *key = kpgStringIntern(oldRef, 0);
  return key ? static_cast<const char *>(kpgHashTableFind(file->compRefMap, key)) : nullptr;
}

void kvfFileFreeCompRefMap(kvfFile *file) {
  if (!file || !file->compRefMap) return;
  kpgHashTableFree(file->compRefMap);
  file->compRefMap = nullptr;
}

kvfIndexList *kvfIndexListCreate(void) {
  return static_cast<kvfIndexList *>(kpgCalloc(1, sizeof(kvfIndexList)));
}

// Frees the array only; the node stays linked and remains the caller's to free.
void kvfIndexListFreeData(kvfIndexList *node) {
  if (!node) return;
  std::free(node->indices);
  node->indices = nullptr;
}

void kvfIndexListFreeDataAll(kvfIndexList *first) {
  for (; first; first = first->next) kvfIndexListFreeData(first);
}

kvfTextureRep *kvfTextureRepCreate(void) {
  auto *rep = static_cast<kvfTextureRep *>(kpgCalloc(1, sizeof(kvfTextureRep)));
  // Zeroed memory would leave 0 here, so -1 is set explicitly.
  rep->appearance = -1;
  return rep;
}

// Frees the index arrays of the six lists together with their nodes.
void kvfTextureRepFreeLists(kvfTextureRep *rep) {
  if (!rep) return;
  // The reference to the list head leaves each list null at the end, so a second call finds
  // nothing to free.
  for (kvfIndexList *&list : rep->lists) {
    while (list) {
      kvfIndexList *next = list->next;
      kvfIndexListFreeData(list);
      std::free(list);
      list = next;
    }
  }
}

kvfTextureInfo *kvfTextureInfoCreate(void) {
  return static_cast<kvfTextureInfo *>(kpgCalloc(1, sizeof(kvfTextureInfo)));
}

// Appends, keeping the order of the calls. The rep's next pointer is cleared, so a chain must be
// added one rep at a time. The info owns the rep from here on.
void kvfTextureInfoAddRep(kvfTextureInfo *info, kvfTextureRep *rep) {
  if (!info || !rep) return;
  rep->next = nullptr;
  if (info->repLast)
    info->repLast->next = rep;
  else
    info->repFirst = rep;
  info->repLast = rep;
}

// Frees all that the info owns, including its reps and their lists.
void kvfTextureInfoFree(kvfTextureInfo *info) {
  if (!info) return;
  for (int i = 0; i < info->arrayCount; ++i) std::free(info->arrays[i]);
  std::free(info->arrays);
  std::free(info->indices);
  std::free(info->mappingVersion);
  for (kvfTextureRep *rep = info->repFirst; rep;) {
    kvfTextureRep *next = rep->next;
    kvfTextureRepFreeLists(rep);
    std::free(rep);
    rep = next;
  }
  std::free(info);
}

void kvfFileFreeTextureInfoMap(kvfFile *file) {
  if (!file || !file->textureInfo) return;
  kpgHashIterator iterator;
  const void *key = nullptr;
  // The values are freed while the table can still be walked; the table and its keys follow.
  for (void *value = kpgHashTableFirst(&iterator, file->textureInfo, &key); value;
       value = kpgHashTableNext(&iterator, &key))
    kvfTextureInfoFree(static_cast<kvfTextureInfo *>(value));
  kpgHashTableFreeWithKeys(file->textureInfo);
  file->textureInfo = nullptr;
}
