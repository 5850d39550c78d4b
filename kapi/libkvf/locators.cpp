// Locators of assembly nodes: named coordinate systems taken from the datum
// coordinate systems of the model, newest first.
#include <cstdlib>

#include "ikvf.h"
#include "kgl.h"
#include "kmd.h"

namespace {

// Keeps a linked list of coordinate-system locators on each assembly node. A locator is created
// zeroed, filled by the setters, which skip null or empty text, and pushed on the node's list,
// which then owns it. Freeing the list releases each locator with its coordinate system and
// strings.
void setText(char **field, const char *text) {
  if (text && *text) ikvfSetString(field, text);
}

void releaseCsys(kvfLocator *locator) {
  if (locator->type == KVF_LOCATOR_CSYS && locator->csys) kglDatumCsysDestroy(locator->csys);
  locator->csys = nullptr;
}

} // namespace

kvfLocator *kvfLocatorCreate(void) {
  return static_cast<kvfLocator *>(kpgCalloc(1, sizeof(kvfLocator)));
}

int kvfLocatorSetCsys(kvfLocator *locator, const kglDatumCsys *csys) {
  if (!locator || !csys) return -1;
  double x[3], z[3];
  kmdVectorCreate(x, csys->axisX, 1, nullptr, nullptr, 0);
  kmdVectorCreate(z, csys->axisZ, 1, nullptr, nullptr, 0);
  // The old system is released while the type still tells whether there is one to destroy.
  releaseCsys(locator);
  locator->csys = kglDatumCsysCreate(csys->point, x, nullptr, z, 0);
  locator->type = KVF_LOCATOR_CSYS;
  return 0;
}

int kvfLocatorSetId(kvfLocator *locator, const char *id) {
  setText(&locator->id, id);
  return 0;
}

int kvfLocatorSetName(kvfLocator *locator, const char *name) {
  setText(&locator->name, name);
  return 0;
}

int kvfAssemblyAddCsys(kvfAssembly *node, const char *id, const char *name,
                       const kglDatumCsys *csys) {
  if (!node || !csys) return -1;
  kvfLocator *locator = kvfLocatorCreate();
  kvfLocatorSetCsys(locator, csys);
  kvfLocatorSetId(locator, id);
  kvfLocatorSetName(locator, name);
  return kvfAssemblyAddLocator(node, locator);
}

int kvfAssemblyAddLocator(kvfAssembly *node, kvfLocator *locator) {
  if (!node || !locator) return -1;
  // Pushing at the head needs no walk; adding A, B, C leaves C, B, A.
  locator->next = node->locators;
  node->locators = locator;
  return 0;
}

// Moves the links over one at a time without allocating, so C, B, A becomes A, B, C.
void kvfAssemblyReverseLocators(kvfAssembly *node) {
  if (!node) return;
  kvfLocator *reversed = nullptr;
  while (kvfLocator *locator = node->locators) {
    node->locators = locator->next;
    locator->next = reversed;
    reversed = locator;
  }
  node->locators = reversed;
}

// Frees this one locator and does not unlink it, so a caller must take it off its list first.
void kvfLocatorFree(kvfLocator *locator) {
  if (!locator) return;
  releaseCsys(locator);
  std::free(locator->id);
  std::free(locator->name);
  std::free(locator);
}

void kvfAssemblyFreeLocators(kvfAssembly *node) {
  if (!node) return;
  while (kvfLocator *locator = node->locators) {
    node->locators = locator->next;
    kvfLocatorFree(locator);
  }
}
