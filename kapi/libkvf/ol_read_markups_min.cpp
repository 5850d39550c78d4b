// The OL reader's markups and datums are not built yet: a file that holds
// one the output asks for fails to read, saying what is missing, instead of
// losing it unnoticed.
#include <cstdlib>

#include "ikvf.h"
#include "kvf_olread.h"

namespace {

int notBuilt(kol6Reader *r, const char *what) {
  return kpgError(r->ascii ? KOL6_ERROR_TOKEN : KOL6_ERROR_TAG, 1,
                  "Reading %s of OL files is not built yet: section %d not read\n", what,
                  r->section);
}

} // namespace

int kol6ReadMarkup(kol6Reader *r, kglShell *, int) { return notBuilt(r, "markups"); }

int kol6ReadDatumPoint(kol6Reader *r, kglShell *) { return notBuilt(r, "datum points"); }

int kol6ReadGeomPoint(kol6Reader *r, kglShell *) { return notBuilt(r, "geometric points"); }

int kol6ReadDatumAxis(kol6Reader *r, kglShell *) { return notBuilt(r, "datum axes"); }

int kol6ReadDatumCsys(kol6Reader *r, kglShell *) { return notBuilt(r, "datum coordinate systems"); }

int kol6ReadFaceMarkupChild(kol6Reader *r, kglFace *, int) { return notBuilt(r, "markup faces"); }

// Only planar, placement and screen draw types make a face a markup; a face
// of any other "!qxType" stays a face.
int kol6FaceToMarkup(kol6Reader *r, kglFace *, kglShell *, const char *type) {
  unsigned long draw = (std::strtoul(type, nullptr, 16) >> 8) & 0xF;
  if (draw < 1 || draw > 3) return 0;
  return notBuilt(r, "markup faces");
}
