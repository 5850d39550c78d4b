// kapp: the appearance library. One appearance file per conversion holds its
// materials, texture lookups, textures and appearances; every geometry record
// refers to an appearance of its output-file object's file.
#pragma once

struct kappFile;

struct kappAppearance {
  kappAppearance *next;
  kappFile *owner;
  kappAppearance *copy; // set by kappFileCopy with cross links: this record's copy
};

// Four lists with first and last pointers, new records appended.
struct kappFile {
  void *materialFirst, *materialLast;
  void *lookupFirst, *lookupLast;
  void *textureFirst, *textureLast;
  kappAppearance *appearanceFirst, *appearanceLast;
};

// Registers the library (module "kapp") once; returns its module index.
int kappLibraryInit(void);
extern int kappModuleIndex;

kappFile *kappFileCreate(void);
void kappFileFree(kappFile *file);
// A copy of the file; with crossLink set every appearance of the source
// records its copy in its `copy` field.
kappFile *kappFileCopy(kappFile *file, int crossLink);
