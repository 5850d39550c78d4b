// Module registration of the two maths libraries.
#include "kmd.h"
#include "kpg_msg.h"

// Registers each maths library on first request and hands the same version string to both. A
// module index of 0 marks a library as not yet registered, so later calls skip the work and change
// nothing.
static const char *const kMathsVersion = "20.0.0.0-P5KNN2";

static int registerOnce(int *index, const char *name, const char *description) {
  if (*index == 0) {
    kpgLibraryRegister();
    *index = kpgModuleRegister(name);
    kpgModuleSetInfo(*index, description, kMathsVersion);
  }
  return *index;
}

static int kmdModuleIndex = 0;
static int kmModuleIndex = 0;

void kmdLibraryRegister(void) {
  registerOnce(&kmdModuleIndex, "kmd", "Double precision maths library");
}

void kmLibraryRegister(void) {
  registerOnce(&kmModuleIndex, "km", "Single precision maths library");
}
