// Text markup of CAD texts: the input (cut at its first NUL) is parsed into a
// block tree, measured, and stroked as a text record of a mesh, plain and as
// a kind-5 text. Every line the stroking writes must have finite ends.
#include <cmath>
#include <string>

#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kot.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kpgProgramSetName("fztext");
  kotLibraryInit();
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  fuzz::quiet();
  std::string text(reinterpret_cast<const char *>(data), size);
  text.resize(std::strlen(text.c_str()));
  float extent[2];
  kotTextGetExtent(text.c_str(), 1, 1.5f, extent);

  kotGroup *group = kotGroupCreate();
  kotLodGroup *lodGroup = kotLodGroupCreate();
  kotGroupAddLodGroup(group, lodGroup);
  kotObject *object = kotLodGetObject(kotLodGroupGetLod(lodGroup, 0, -1, nullptr), nullptr, 0);
  const float origin[3] = {1, 2, 3}, x[3] = {0.5f, 0, 0}, y[3] = {0, 0.75f, 0};
  kotVertex *anchor = kotGroupAddVertex(group, 0, origin, nullptr, nullptr, nullptr);
  kotObjectAddText(group, object, anchor, x, y, text.c_str());
  kotObjectAddText(group, object, anchor, x, y, text.c_str())->kind = 5;
  kotGroupStrokeTexts(group);
  if (object->texts) fuzz::fail("a text was left after stroking");
  for (kotLine *l = object->lines; l; l = l->next)
    for (kotVertex *v : l->vertices)
      for (float c : v->coord->position)
        if (!std::isfinite(c)) fuzz::fail("a stroked line has an end that is not finite");
  kotGroupDelete(group);
  return 0;
}
