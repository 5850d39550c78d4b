// The view writer: every registered capture becomes a named view of the
// output file and a model view state (an author-state file with one item)
// holding its camera, its annotation and component visibility and, for a
// section view, its section plane, referenced from the output assembly.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kmd.h"
#include "kvf_as.h"
#include "rk_annotation.h"
#include "rk_geometry.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

// Key and value type must both match, so the same key with another type is passed over. The values
// are not checked, which leaves the count and null tests to the callers.
const attribute *first_of(gco_data *slots, int id, int key, char type) {
  const gco_data *s = view_slot(slots, id);
  const attribute_list *list = s ? s->attributes : nullptr;
  for (int i = 0; list && i < list->count; ++i)
    if (list->items[i].key == key && list->items[i].value_type == type) return &list->items[i];
  return nullptr;
}

// Millimetres per model unit over 1000: model lengths in metres.
double metres_per_unit() { return general_options.unit_factor / 1000.0; }

// Row-major V times a point, through the transpose of its upper 3 x 3.
void through_transpose(const double V[16], const double p[3], double out[3]) {
  // Each result is the product of the point with one column of V. As view_matrix stores the view's
  // axes as columns, a model point comes out in view coordinates. The translation in V[12..14] is
  // not applied.
  for (int i = 0; i < 3; ++i) out[i] = V[i] * p[0] + V[4 + i] * p[1] + V[8 + i] * p[2];
}

bool auto_capture_space_off() {
  // The environment is read once, on the first call; a later change to the variable has no effect
  // in the same process.
  static const bool off = std::getenv("RK_DISABLE_AUTO_CAPTURE_SPACE") != nullptr;
  return off;
}

bool camera_check_off() {
  // With this set, view_has_camera answers 1 for any view, and put_view_qx then builds a camera
  // even without a target.
  static const bool off = std::getenv("RK_V5_JY_OMIT_NO_CAMERA_CHECK") != nullptr;
  return off;
}

} // namespace

// Inherits the rule of get_vector_attribute_3: the last match wins and the result is a count,
// unlike find_vector_attribute below.
int get_vector_attribute(const attribute_list *list, const char *name, double out[3]) {
  return get_vector_attribute_3(list, name, out);
}

int get_named_vector_attribute(const attribute_list *list, const char *name, double out[3]) {
  return get_vector_attribute_3(list, name, out);
}

// Stops at the first match and returns 1; on 0 the output is untouched.
int find_vector_attribute(const attribute_list *list, const char *name, double out[3]) {
  for (int i = 0; list && name && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != 444445 || a.value_type != 'd' || a.value_count != 3 || !a.values ||
        std::strcmp(a.name, name) != 0)
      continue;
    for (int k = 0; k < 3; ++k) out[k] = a.values[k].d;
    return 1;
  }
  return 0;
}

// The first text attribute with the key decides, and unless it has exactly one value the result is
// 0. On success *out points into the attribute, not to a copy, and may be null.
int get_text_attribute_by_key_ex(const attribute_list *list, int key, const char **out) {
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != key || a.value_type != 't') continue;
    if (a.value_count != 1 || !a.values) return 0;
    *out = a.values[0].t;
    return 1;
  }
  return 0;
}

// In degrees, as apply_view_zoom_pan converts it to radians. A missing attribute gives 0, which
// leads to a zoom width of 0 there.
double get_view_angle_attribute(gco_data *slots, int view) {
  const attribute *a = first_of(slots, view, 30307, 'd');
  return a && a->value_count > 0 && a->values ? a->values[0].d : 0;
}

// The text is a copy from strdup that the caller must free, or null when there is none.
char *get_view_kind_attribute(gco_data *slots, int view) {
  const attribute *a = first_of(slots, view, 30305, 't');
  return a && a->value_count > 0 && a->values && a->values[0].t ? strdup(a->values[0].t) : nullptr;
}

// Distance from the view origin to the camera target in metres: 500 model units with a unit factor
// of 1 give 0.5. It is also 0 when the view has no body or no target, so callers can take 0 as no
// usable camera.
double camera_target_distance(gco_data *slots, int view) {
  if (!view_slot(slots, view) || !slots[view].attributes || !slots[view].body) return 0;
  double t[3];
  if (!find_vector_attribute(slots[view].attributes, "CAMERA_TARGET", t)) return 0;
  const auto *v = static_cast<const gco_view_3d *>(slots[view].body);
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = t[k] - v->origin[k];
  return vec_length(d) * metres_per_unit();
}

int view_has_camera(int view) {
  if (camera_check_off()) return 1;
  // Only the view id is passed in, so the block must have been set with set_view_write_block
  // before.
  gco_data *slots = view_write_block();
  double t[3];
  return view_slot(slots, view) &&
         find_vector_attribute(slots[view].attributes, "CAMERA_TARGET", t);
}

// Sorts a view by its stored text: 1 for a view or an offset section view, 2 for a capture without
// camera, 0 for anything else or no text.
int is_view3d_a_view(gco_data *slots, int view, int camera_test) {
  const attribute *a = first_of(slots, view, 30312, 't');
  const char *text = a && a->value_count > 0 && a->values ? a->values[0].t : nullptr;
  int kind = 0;
  if (text && (std::strcmp(text, "View") == 0 || std::strcmp(text, "Offset Section View") == 0))
    kind = 1;
  else if (text && std::strcmp(text, "Capture Without Camera") == 0)
    kind = 2;
  log_debug("is_view3d_a_view val %d = %s\n", kind, text ? text : "NULL");
  // With the test asked for, a kind 1 view that has a target away from its origin and the 30305
  // text is turned into 0. This sends apply_view_zoom_pan to its camera branch instead of framing
  // a box.
  if (camera_test && kind == 1 && writer_options.use_view_eye && view_slot(slots, view)) {
    double t[3];
    const attribute *eye = first_of(slots, view, 30305, 't');
    if (find_vector_attribute(slots[view].attributes, "CAMERA_TARGET", t) &&
        camera_target_distance(slots, view) != 0 && eye) {
      log_debug("is_view3d_a_view - view with camera\n");
      kind = 0;
    }
  }
  log_debug("is_view3d_a_view - %d\n", kind);
  return kind;
}

// Gives 0 when persistent ids are switched off. A result of 1 does not promise usable text, so the
// caller still checks for null and empty.
int get_view_id_text(int view, const char **text) {
  gco_data *slots = view_write_block();
  if (!writer_options.persistent_ids || !view_slot(slots, view)) return 0;
  return get_text_attribute_by_key_ex(slots[view].attributes, 30330, text);
}

namespace {

// The box of the view's annotations, or of the model; 1 when it is the
// annotations' and not empty.
int zoom_box(gco_data *slots, int view, gco_extent_box box) {
  const int k = pmi_visibility_view_pmi_count(view);
  bbox_reset(box);
  if (k > 0) {
    std::vector<int> ids;
    for (int i = 0; i < k; ++i) ids.push_back(pmi_visibility_get_view_pmi(view, i));
    // Zoom mode 1 frames the annotation texts alone, while the other modes measure the whole
    // annotation.
    return writer_options.view_zoom == 1 ? view_dim2_bbox(slots, k, ids.data(), box)
                                         : view_entities_bbox(slots, k, ids.data(), box);
  }
  gco_block *block = writer_block();
  const int count = block && block->slots == slots ? block->count : 0;
  if (writer_options.view_zoom == 1)
    get_model_bbox_instanced(slots, count, 'm', 0, box);
  else
    get_model_bbox(slots, count, 'm', 0, box);
  // The box may well be filled at this point; 0 tells the caller to accept it only if it yields a
  // usable width.
  return 0;
}

} // namespace

// Writes a square zoom and a pan, both in metres, and returns 1 when they should be used. Views of
// kind 1 or 2 are framed by a box, others by the camera's angle and distance. V has to be the
// final placed matrix, since both ways measure along its axes.
int apply_view_zoom_pan(int view, const double V[16], double zoom[2], double pan[2]) {
  const int mode = writer_options.view_zoom;
  if (mode == 0) return 0;
  log_debug("Apply View's zoom and pan (%d)\n", mode);
  gco_data *slots = view_write_block();
  if (!view_slot(slots, view)) return 0;
  const double f = metres_per_unit();
  double c[3] = {0, 0, 0};
  int result = 0;
  if (is_view3d_a_view(slots, view, 1) != 0) {
    gco_extent_box box;
    result = zoom_box(slots, view, box);
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    // An empty box leaves both corners at zero, so the width is 0 and no zoom is written.
    if (box[0] <= box[3]) {
      through_transpose(V, box, lo);
      through_transpose(V, box + 3, hi);
    }
    for (int k = 0; k < 3; ++k) c[k] = (lo[k] + hi[k]) * 0.5;
    // The larger of the two extents in the view plane serves for both directions: 300 by 200 units
    // with a unit factor of 1 give 0.3. Depth is left out, since it does not affect the frame.
    const double w = std::max(hi[0] - lo[0], hi[1] - lo[1]) * f;
    if (w > 1e-5) {
      zoom[0] = zoom[1] = w;
      result = 1;
    }
  } else {
    const double d = camera_target_distance(slots, view);
    char *eye = get_view_kind_attribute(slots, view);
    std::free(eye);
    // The angle is measured from the viewing axis to the edge of the frame, hence the factor 2
    // below. An angle of 30 degrees at a distance of 0.5 gives a width of about 0.577.
    const double a = get_view_angle_attribute(slots, view) / 180 * 3.14159;
    const double w = 2 * std::tan(a) * d;
    if (w > 1e-5) {
      zoom[0] = zoom[1] = w;
      double t[3];
      if (find_vector_attribute(slots[view].attributes, "CAMERA_TARGET", t)) {
        // The translation is added before the point is turned into view axes, because
        // through_transpose leaves it out.
        const double p[3] = {t[0] + V[12], t[1] + V[13], t[2] + V[14]};
        through_transpose(V, p, c);
        result = 1;
      } else {
        const auto *v = static_cast<const gco_view_3d *>(slots[view].body);
        log_warn("Warning! No Camera Target found for Model View %s\n",
                 v && v->name ? v->name : "");
      }
    }
  }
  // The pan is the centre in view axes, scaled to metres. A box of annotations can give 1 with a
  // width too small to use; zoom then keeps the caller's values.
  if (result == 1) {
    pan[0] = c[0] * f;
    pan[1] = c[1] * f;
  }
  return result;
}

// Turns the plane's origin and normal into a point and two unit axes lying in the plane, the form
// in which the section is stored.
void put_section_plane_qx(kvfFile *file, kvfComponentState *state, const char *name,
                          const double origin[3], const double normal[3]) {
  kvfSection *section = kvfSectionCreate();
  kvfSectionSetName(section, ("Section_" + std::string(name ? name : "")).c_str());
  double n[3] = {normal[0], normal[1], normal[2]}, u[3] = {1, 0, 0}, v[3];
  vec_normalise_len(n);
  // The helper vector must not run along the normal, or the cross product would vanish. It is x
  // for a small x component and z otherwise: normal (1,0,0) takes (0,0,1). Either choice leaves a
  // product of length 0.1 or more.
  if (std::fabs(n[0]) >= 0.1) u[0] = 0, u[2] = 1;
  vec_cross_to(n, u, v);
  vec_normalise_len(v);
  // The helper was in general not in the plane, so u is replaced by a vector perpendicular to both
  // v and the normal.
  vec_cross_to(v, n, u);
  vec_normalise_len(u);
  std::memcpy(section->point, origin, sizeof section->point);
  std::memcpy(section->xAxis, u, sizeof u);
  std::memcpy(section->yAxis, v, sizeof v);
  // The section is changed to the file's coordinates after the axes are built. The axes are
  // directions and so go through a different call from the point.
  if (file) {
    kvfFileTransformPoint(file, section->point);
    kvfFileAxisSwapDirection(file, section->xAxis);
    kvfFileAxisSwapDirection(file, section->yAxis);
  }
  kvfComponentStateAddSection(state, section);
}

namespace {

// Returns the item for the caller to fill in, and passes back in *file the state file that holds
// it. The caller needs both: the item for the component state, the file for the reference from the
// assembly.
kvfAuthorStateItem *view_state_item(const char *name, kvfAuthorStateFile **file) {
  *file = kvfAuthorStateFileCreate();
  (*file)->type = KVF_AS_VIEW_STATE;
  kvfAuthorStateScriptBody *body = kvfAuthorStateScriptBodyCreate();
  kvfAuthorStateScriptBodySetText(body, "Morvane Solutions defined View State");
  kvfAuthorStateScript *script = kvfAuthorStateScriptCreate();
  kvfAuthorStateScriptAddBody(script, body);
  kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
  item->type = KVF_ASI_SET;
  kvfAuthorStateItemSetName(item, name);
  kvfAuthorStateItemAddScript(item, script);
  kvfAuthorStateFileAddItem(*file, item);
  // Added with OR so that flags already on the item are kept.
  item->flags |= KVF_ASI_PMI_VISIBILITY | KVF_ASI_PMI_VISIBLE;
  return item;
}

kvfCamera *view_camera(const char *name, int view, const double V[16]) {
  kvfCamera *camera = kvfCameraCreate();
  kvfCameraSetName(camera, name);
  double translation[3], q[4] = {0, 0, 0, 1}, scale[3];
  kmdMatrixDecomposeTransform(translation, q, scale, V);
  // The comparison is exact: only a pure identity rotation skips the orientation and its flag.
  if (!(q[0] == 0 && q[1] == 0 && q[2] == 0 && q[3] == 1)) {
    std::memcpy(camera->orientation, q, sizeof q);
    camera->flags |= 0x8;
  }
  double zoom[2] = {0, 0}, pan[2] = {0, 0};
  // Viewport and pan are copied and flagged together, and only on a non-zero result; otherwise the
  // camera keeps the values it was created with.
  if (apply_view_zoom_pan(view, V, zoom, pan)) {
    log_info("View Name [%s] zoom width height %g %g pan xy %g %g \n", name, zoom[0], zoom[1],
             pan[0], pan[1]);
    std::memcpy(camera->viewport, zoom, sizeof zoom);
    std::memcpy(camera->pan, pan, sizeof pan);
    camera->flags |= 0x10 | 0x20;
  }
  return camera;
}

} // namespace

// V is used for both the named view and the camera, so it must already be placed. The order is
// view, state item, component state, layers, section, camera, and last the reference that ties the
// state file to the assembly node.
void put_view_qx(kvfFile *file, kvfAssembly *node, int index, const char *name, int view,
                 const double V[16], int ditto, int count, const int *components) {
  gco_data *slots = view_write_block();
  const char *prefix = pmi_visibility_get_view_prefix(view);
  // The prefixed name, such as "A-Front" for prefix "A", is shared by the view, the state item,
  // the camera and the reference.
  const std::string full = prefix ? std::string(prefix) + "-" + name : std::string(name);
  kvfView *object = kvfViewCreate();
  kvfViewSetName(object, full.c_str());
  kvfViewSetTransform(file, object, V);
  kvfFileAddView(file, object);
  kvfAuthorStateFile *states = nullptr;
  kvfAuthorStateItem *item = view_state_item(full.c_str(), &states);
  std::string id;
  if (ditto != -1) {
    const int comp = get_ditto_comp_id(slots, ditto);
    if (comp != -1) log_info("QXA file write Ditto %d maps to comp id %d\n", ditto, comp);
    // An instance without a component id is named by its own entity id. For ditto -1 the text
    // stays empty and a null id is passed below instead.
    id = std::to_string(comp != -1 ? comp : ditto);
  }
  kvfComponentState *state =
      kvfAuthorStateItemGetCreateComponentState(item, ditto == -1 ? nullptr : id.c_str(), 1);
  kvfCamera *camera = view_has_camera(view) ? view_camera(full.c_str(), view, V) : nullptr;
  if (!camera) log_info("View Name [%s] - has no camera\n", full.c_str());
  add_capture_layers_to_view(file, node, state, item, name, view, count, components);
  Captures_Data *list = current_capture_list();
  // Switching sections off still leaves them on for names that start with "VIEW-". The test uses
  // the plain name, because the visibility prefix in the full name would hide that start.
  const bool sections = !writer_options.no_view_sec || std::strncmp(name, "VIEW-", 5) == 0;
  if (sections && list && list->hasView(index))
    put_section_plane_qx(file, state, name, list->getVector(index, Captures_Data::VIEW_ORIGIN),
                         list->getVector(index, Captures_Data::VIEW_NORMAL));
  if (camera) kvfComponentStateAddCamera(state, camera);
  kvfAuthorStateRef *ref = kvfAuthorStateRefCreate();
  ref->file = states;
  ref->kind = KVF_AS_VIEW_STATE;
  kvfAuthorStateRefSetName(ref, full.c_str());
  const char *view_id = nullptr;
  // The id is set only when there is real text, as the lookup can succeed with a null or empty
  // value.
  if (get_view_id_text(view, &view_id) && view_id && *view_id) {
    log_info("Set View %s Id - %s\n", full.c_str(), view_id);
    kvfAuthorStateRefSetId(ref, view_id);
  }
  kvfAssemblyAddAuthorStateRef(node, ref);
}

namespace {

// The view matrix of a capture's quaternion: the view's axes as columns.
void view_matrix(const double q[4], double V[16]) {
  double M[16];
  kmdQuaternionToMatrix(M, q);
  for (int r = 0; r < 3; ++r) {
    // A is column 0 of M with its sign turned and B is column 1; C is perpendicular to both. They
    // become columns 2, 1 and 0 of V, so an identity M gives (-1,0,0) in column 2 and (0,1,0) in
    // column 1.
    const double A[3] = {-M[0], -M[4], -M[8]}, B[3] = {M[1], M[5], M[9]};
    double C[3];
    vec_cross_to(B, A, C);
    V[4 * r] = C[r];
    V[4 * r + 1] = B[r];
    V[4 * r + 2] = A[r];
    V[4 * r + 3] = M[4 * r + 3];
  }
  // The last row is taken over unchanged, so V starts with the translation of M.
  for (int c = 0; c < 4; ++c) V[12 + c] = M[12 + c];
}

void log_rows(const double V[16]) {
  for (int r = 0; r < 4; ++r)
    log_debug("\t[%g %g %g %g]\n", V[4 * r], V[4 * r + 1], V[4 * r + 2], V[4 * r + 3]);
}

// In global space the view takes the whole instance path, rotation and translation. In local space
// it takes only the rotation.
void place_view(gco_data *slots, int detail, double V[16]) {
  if (writer_options.views_in_global_space) {
    log_rows(V);
    if (update_view_orientation(slots, detail, V)) {
      log_debug("View orientation updated ...\n");
      log_rows(V);
    } else {
      log_debug("View orientation no update needed ...\n");
    }
    return;
  }
  double row3[4];
  // The path multiplies into all of V, so the last row is saved first and put back after an
  // update, which undoes the translation.
  std::memcpy(row3, V + 12, sizeof row3);
  if (update_view_orientation(slots, detail, V)) std::memcpy(V + 12, row3, sizeof row3);
}

} // namespace

// Writes the registered captures and returns 0, or -1 when captures are disabled or no list
// exists. In the -1 case the list is not marked as written and stays for a later call.
int put_pmi_views_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto) {
  log_info("------------------- PMI Id %d\n", ditto);
  Captures_Data *list = current_capture_list();
  if (writer_options.disable_captures || !list) return -1;
  set_view_write_block(slots);
  const int n = list->getCount();
  capture_manager_build();
  log_info("PMI Views start \n");
  // These two calls with -1 only record the block for later queries about single entities; their
  // results are not needed.
  is_dependent_entity(slots, -1);
  is_leaf_node(slots, -1);
  for (int i = 0; i < n; ++i) {
    const char *plain = list->getName(i);
    const int view = list->getId(i);
    // The camera test is off here, so the name prefix follows the stored text alone and does not
    // depend on use_view_eye.
    const int kind = is_view3d_a_view(slots, view, 0);
    std::string name = plain ? plain : "";
    // A capture called "Front" becomes "VIEW-Front" for kind 1 and "NO-CAMERA-Front" for kind 2.
    // put_view_qx tests for the first prefix when it decides on sections, so the name is more than
    // a label.
    if (kind == 1 && !writer_options.no_view_cat) name = "VIEW-" + name;
    if (kind == 2 && !writer_options.no_view_cat) name = "NO-CAMERA-" + name;
    log_info("------------------- PMI View Name- [%s] %d of %d\n", name.c_str(), i + 1, n);
    int *components = nullptr;
    const int count = collect_view_geometry_components(slots, view, &components);
    double V[16];
    view_matrix(list->getVector(i, Captures_Data::QUATERNION), V);
    const int detail = capture_manager_get_capture_detail(view);
    log_info("View Name [%s] detail id [%d]\n", name.c_str(), detail);
    // Release 20 and above puts views in global space; 19, or 0 for no release found, puts them in
    // local space. This overwrites the option itself, so a value set elsewhere lasts only with the
    // environment variable set. It must come before place_view, which reads it.
    if (!auto_capture_space_off())
      writer_options.views_in_global_space = get_source_cad_release(slots) >= 20;
    place_view(slots, detail, V);
    put_view_qx(file, node, i, name.c_str(), view, V, ditto, count, components);
    // The array was allocated with malloc, and for a view without components the pointer is null,
    // which free accepts.
    std::free(components);
  }
  // Marks the list for deletion by the next registration or release_view_list; until then it
  // remains readable.
  list->written = 1;
  // Both resets wait until the loop is over, because each view still asks for its detail, its
  // annotations and its prefix.
  capture_manager_reset();
  pmi_visibility_reset();
  return 0;
}
