// Datum planes: a single-face solid whose face the reader marked as a datum
// plane becomes a square datum-plane face of the plane it lies on.
#include "kgl.h"
#include "writer_internal.h"

int is_datum_plane(gco_data *slots, int face) {
  log_info("Is Datum Plane >>>>\n");
  int found = 0;
  const attribute_list *list = writer_is_live(slots, face) ? slots[face].attributes : nullptr;
  for (int i = 0; list && i < list->count && !found; ++i)
    found = list->items[i].key == 22100 && list->items[i].value_type == 't' ? 1 : 0;
  log_info("Is Datum Plane %d <<<<\n", found);
  return found;
}

kglFace *create_Datum_Plane(gco_data *slots, int face) {
  double half = 17.5;
  if (writer_options.datum_plane_size > 1) {
    log_info("create_Datum_Plane size %d\n", writer_options.datum_plane_size);
    half = writer_options.datum_plane_size / 2.0;
  }
  const gco_face *f = static_cast<const gco_face *>(writer_body(slots, face, GCO_FACE));
  kglSurface *plane = nullptr;
  if (f) WR_Plane_to_qx(slots, f->surfid, &plane, 0);
  if (!plane) return nullptr;
  kglFace *made = kglFaceAlloc();
  double u[2] = {-half, half}, v[2] = {-half, half};
  kglSurfaceSetRange(plane, u, v);
  kglFaceSetSurface(made, plane);
  made->datumKind = 1;
  log_info("create_Datum_Plane - done\n");
  return made;
}
