// The registration of 3-D views (captures) in the process-wide capture list
// that the view writer reads: name, entity id, origin, viewing direction,
// orientation quaternion, camera target and clip plane of each view.
#include <cmath>
#include <cstring>

#include "rk_annotation.h"
#include "rk_geometry.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

// Owned here and created by the first register_view_3d. It stays null until then and again after a
// written list is dropped.
Captures_Data *current_list = nullptr;
gco_data *view_block = nullptr;

constexpr int kVectorKey = 444445;

// The writer sets written to 1 when it is done, so a list that is still waiting to be written
// survives this call. The pointer is cleared so that current_capture_list does not hand out a
// deleted list.
void drop_stale_list() {
  if (current_list && current_list->written == 1) {
    delete_captures_data(current_list);
    current_list = nullptr;
  }
}

} // namespace

Captures_Data *current_capture_list(void) { return current_list; }

// The entity count is known only for the writer's current block, so any other block gives null, as
// do -1 and ids from count upwards. Callers use this as their range check before they index slots
// themselves.
gco_data *view_slot(gco_data *slots, int id) {
  const gco_block *block = writer_block();
  if (!slots || !block || block->slots != slots || id < 0 || id >= block->count) return nullptr;
  return &slots[id];
}
// Lets functions that get only a view id, such as view_has_camera, find the block. It has to be
// set before they are called.
void set_view_write_block(gco_data *slots) { view_block = slots; }
gco_data *view_write_block(void) { return view_block; }

void delete_captures_data(Captures_Data *list) { delete list; }

void release_view_list(void) { drop_stale_list(); }

// Does not stop at the first match: the last one leaves its values in out, and the result is the
// number of matches. With none, out is untouched.
int get_vector_attribute_3(const attribute_list *list, const char *name, double out[3]) {
  int found = 0;
  for (int i = 0; list && name && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != kVectorKey || a.value_type != 'd' || a.value_count != 3 || !a.values) continue;
    if (std::strcmp(a.name, name) != 0) continue;
    for (int k = 0; k < 3; ++k) out[k] = a.values[k].d;
    ++found;
  }
  return found;
}

// Reads the upper 3 x 3 of a row-major 4 x 4 and writes x, y, z, w, with w in q[3]. The identity
// gives t = 4, s = 4 and so (0,0,0,1).
int matrix_to_quaternion(const double *m4, double q[4]) {
  auto m = [m4](int r, int c) { return m4[4 * r + c]; };
  const double t = m(0, 0) + m(1, 1) + m(2, 2) + 1;
  double s;
  // For a rotation t is four times w squared, so it falls to zero at a half turn and dividing by s
  // would fail. The other branches start from the largest diagonal term instead: a half turn about
  // x, diagonal (1,-1,-1), gives s = 4 and (1,0,0,0).
  if (t > 1e-7) {
    s = 2 * std::sqrt(t);
    q[3] = 0.25 * s;
    q[0] = (m(2, 1) - m(1, 2)) / s;
    q[1] = (m(0, 2) - m(2, 0)) / s;
    q[2] = (m(1, 0) - m(0, 1)) / s;
  } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    s = 2 * std::sqrt(1 + m(0, 0) - m(1, 1) - m(2, 2));
    q[0] = 0.25 * s;
    q[1] = (m(0, 1) + m(1, 0)) / s;
    q[2] = (m(0, 2) + m(2, 0)) / s;
    q[3] = (m(2, 1) - m(1, 2)) / s;
  } else if (m(1, 1) > m(2, 2)) {
    s = 2 * std::sqrt(1 + m(1, 1) - m(0, 0) - m(2, 2));
    q[0] = (m(0, 1) + m(1, 0)) / s;
    q[1] = 0.25 * s;
    q[2] = (m(1, 2) + m(2, 1)) / s;
    q[3] = (m(0, 2) - m(2, 0)) / s;
  } else {
    s = 2 * std::sqrt(1 + m(2, 2) - m(0, 0) - m(1, 1));
    q[0] = (m(0, 2) + m(2, 0)) / s;
    q[1] = (m(1, 2) + m(2, 1)) / s;
    q[2] = 0.25 * s;
    q[3] = (m(1, 0) - m(0, 1)) / s;
  }
  return 0;
}

// Returns the index of the new capture, or -1 when the slot is not a usable 3-D view. A list
// already written is dropped first, so the first registration after a write starts a new one.
int register_view_3d(gco_data *slots, int slot) {
  drop_stale_list();
  if (!current_list) current_list = new Captures_Data();
  const gco_data *s = view_slot(slots, slot);
  if (!s || !s->header || s->status < 0 || s->header->type != GCO_VIEW_3D || !s->body) return -1;
  const auto *view = static_cast<const gco_view_3d *>(s->body);
  Captures_Data &list = *current_list;
  const int index = list.addCapture(view->name);
  list.setId(index, slot);
  list.setOrigin(index, view->origin[0], view->origin[1], view->origin[2]);
  double x[3], y[3], d[3], e[3];
  // The axes are copied because normalising works in place and the entity must keep its values.
  std::memcpy(x, view->x_axis, sizeof x);
  std::memcpy(y, view->y_axis, sizeof y);
  vec_normalise_len(x);
  vec_normalise_len(y);
  vec_cross_to(y, x, d);
  list.setDirection(index, d[0], d[1], d[2]);
  // The third row is rebuilt from d and y, not taken from x, so the three rows are perpendicular
  // to each other even if the stored axes are not quite.
  vec_cross_to(d, y, e);
  const double rows[16] = {d[0], d[1], d[2], 0, y[0], y[1], y[2], 0,
                           e[0], e[1], e[2], 0, 0,    0,    0,    1};
  double q[4];
  matrix_to_quaternion(rows, q);
  list.setQuaternion(index, q[0], q[1], q[2], q[3]);
  double target[3];
  if (get_vector_attribute_3(s->attributes, "CAMERA_TARGET", target) > 0)
    list.setTarget(index, target[0], target[1], target[2]);
  else
    log_warn("Warning! No Camera Target found for Model View %s\n", view->name ? view->name : "");
  double origin[3], normal[3];
  // Both the origin and the normal must be there; with only one of them no clip plane is stored.
  if (get_vector_attribute_3(s->attributes, "CLIP_PLANE_ORG", origin) > 0 &&
      get_vector_attribute_3(s->attributes, "CLIP_PLANE_NORM", normal) > 0) {
    list.setViewOrigin(index, origin[0], origin[1], origin[2]);
    list.setViewNormal(index, normal[0], normal[1], normal[2]);
  }
  return index;
}
