// The least of the appearance library that the output-file object needs: the
// file record with its creation, copy and release, and the registration.
#include "kapp.h"

#include <cstdlib>

#include "kpg_mem.h"
#include "kpg_msg.h"

// Keeps an appearance file as a bare list, besides registering the module once: a copy gets one
// zero-filled block per source appearance, in the same order, with just its owner and list link
// set.
int kappModuleIndex = 0;

int kappLibraryInit(void) {
  if (kappModuleIndex != 0) return kappModuleIndex;
  kpgLibraryRegister();
  kappModuleIndex = kpgModuleRegister("kapp");
  kpgModuleSetInfo(kappModuleIndex, "Appearance Library", "20.0.0.0-P5KNN2");
  return kappModuleIndex;
}

kappFile *kappFileCreate(void) { return static_cast<kappFile *>(kpgCalloc(1, sizeof(kappFile))); }

void kappFileFree(kappFile *file) {
  if (!file) return;
  for (kappAppearance *a = file->appearanceFirst; a;) {
    // The link is read before the block is freed, since it lies inside that block.
    kappAppearance *next = a->next;
    std::free(a);
    a = next;
  }
  std::free(file);
}

kappFile *kappFileCopy(kappFile *file, int crossLink) {
  if (!file) return nullptr;
  kappFile *copy = kappFileCreate();
  for (kappAppearance *a = file->appearanceFirst; a; a = a->next) {
    auto *c = static_cast<kappAppearance *>(kpgCalloc(1, sizeof(kappAppearance)));
    c->owner = copy;
    // An empty list has a null last pointer, so the first block becomes the head.
    if (copy->appearanceLast)
      copy->appearanceLast->next = c;
    else
      copy->appearanceFirst = c;
    copy->appearanceLast = c;
    if (crossLink) a->copy = c;
  }
  return copy;
}
