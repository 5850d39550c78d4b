// One entry more or less in a face's flat entry arrays (edge ids,
// directions, uv curves); the loop counts are the caller's.
#include <cstdlib>

#include "repair_internal.h"

// The loop counts must still be the old ones here, as total is taken from them.
bool insert_face_entry(gco_face *f, int at) {
  const int total = gco_face_entry_count(f);
  int *ids = static_cast<int *>(std::realloc(f->edgeptr, sizeof(int) * (total + 1)));
  // Each pointer is stored at once, because realloc may have freed the old block. If a later one
  // fails, the face keeps its entries, with spare room.
  if (ids) f->edgeptr = ids;
  int *dirs = static_cast<int *>(std::realloc(f->direction, sizeof(int) * (total + 1)));
  if (dirs) f->direction = dirs;
  auto **curves =
      static_cast<gco_pcurve **>(std::realloc(f->edgecurve, sizeof(gco_pcurve *) * (total + 1)));
  if (curves) f->edgecurve = curves;
  if (!ids || !dirs || !curves) return false;
  // Runs from the end down, so no entry is overwritten before it has moved.
  for (int x = total; x > at; --x) {
    f->edgeptr[x] = f->edgeptr[x - 1];
    f->direction[x] = f->direction[x - 1];
    f->edgecurve[x] = f->edgecurve[x - 1];
  }
  f->edgeptr[at] = 0, f->direction[at] = 1, f->edgecurve[at] = nullptr;
  return true;
}

void remove_face_entry(gco_face *f, int at) {
  const int total = gco_face_entry_count(f);
  if (f->edgecurve[at]) free_pcurve(&f->edgecurve[at]);
  for (int x = at; x + 1 < total; ++x) {
    f->edgeptr[x] = f->edgeptr[x + 1];
    f->direction[x] = f->direction[x + 1];
    f->edgecurve[x] = f->edgecurve[x + 1];
  }
  // The last curve pointer has moved down; left here too, it could be freed twice.
  if (total > 0) f->edgecurve[total - 1] = nullptr, f->edgeptr[total - 1] = 0;
}
