// Product-link requests: the input is read as a request file; a tree that
// reads is walked both ways, dumped, compared parameter by parameter and
// freed. Nothing is written anywhere.
#include <string>

#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "ikdpl.h"
#include "kpg.h"

namespace {

int visit(void *, kdplComponent *component, void *userData) {
  for (kdplParameter *p = component->parameters; p; p = p->next) {
    kdplParameter *copy = kdplParameterCopy(p);
    if (kdplParameterCmp(p, copy) != 0 && p->type != KDPL_DOUBLE) fuzz::fail("a copy differs");
    kdplParameterFree(copy);
  }
  ++*static_cast<int *>(userData);
  return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::scratch();
  kdplLibraryRegister(nullptr);
  fuzz::quiet();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::input("request.xml", data, size);
  fuzz::Sandbox guard(fuzz::path("none"), true);
  kdplRequest *request = kdplRequestRead(path.c_str());
  if (!request) return 0;
  int dst = 0, src = 0;
  kdplRequestVisitDstComponents(request, visit, 1, &dst);
  kdplRequestVisitSrcComponents(request, visit, 0, &src);
  ikdplRequestText(request);
  kdplRequestFree(request);
  return 0;
}
