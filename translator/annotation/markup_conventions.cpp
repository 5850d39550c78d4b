// Non-stroked annotation markups: what the three writers share (the opening
// of a markup, the annotation plane, the name, extents, capture and
// association attributes, the lowest-level polyline and text writers) and
// the dispatch of an annotation to its writer by dim_type.
//
// Every polyline and text record goes into the markup's LOD of key 1, into
// the mesh object of the current appearance, and the markup is added to the
// assembly's body after each piece.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kapp.h"
#include "kgl.h"
#include "kot.h"
#include "kpg.h"
#include "kvf.h"
#include "rk_annotation.h"
#include "rk_options.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

constexpr int kAssociationKey = 8884;
constexpr int kCaptureKey = 30302;

kvfShape *assembly_shape(kvfAssembly *assembly) {
  return assembly->shape ? assembly->shape : kvfAssemblyCreateShape(assembly);
}

// The appearance that is current at the moment of the call picks the object, so set_text_colour
// has to run before the first record it should colour. Null comes back when the markup has no such
// LOD.
kotObject *text_lod_object(kvfFile *file, kglMarkup *markup) {
  kotLod *lod = kglMarkupFindLod(markup, 1, 1);
  return lod ? kotLodGetObject(lod, file->currentAppearance, 0) : nullptr;
}

// The prefix of an association kind; null for a kind that is skipped, and
// the text "" for one that ends the walk.
const char *association_prefix(const std::string &kind) {
  if (kind == "VERTEX") return "Vertex_";
  if (kind == "EDGE") return "Edge_";
  if (kind == "FACE") return "Face_";
  if (kind == "DITTO" || kind == "GROUP") return nullptr;
  return "";
}

void to_floats(const double in[3], float out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(in[k]);
}

} // namespace

// ---- attributes -------------------------------------------------------------------------

int get_pmi_name_attribute(const attribute_list *list, char **name) {
  return get_name_attribute_text(list, name);
}

// Returns 1 and fills values only when the extents exist; on 0 the array is left as it was. A unit
// factor of 0 or less counts as 1: a raw 50 becomes 25 with a factor of 2 and stays 50 with a
// factor of 0.
int get_dim_extents_attribute(const attribute_list *list, double values[8]) {
  double raw[8];
  if (!get_dim_extents_values(list, raw)) return 0;
  const double units = general_options.unit_factor > 0 ? general_options.unit_factor : 1.0;
  for (int k = 0; k < 8; ++k) values[k] = raw[k] / units;
  return 1;
}

// The walk does not stop at the first match, so one annotation can be registered under several
// captures.
void record_pmi_capture_layers(kvfFile *, const attribute_list *list, const char *name,
                               int gco_id) {
  log_info("Process pmi entity - %s \n", name ? name : "NULL");
  for (int i = 0; list && list->items && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != kCaptureKey || a.value_type != 't' || a.value_count < 1 || !a.values ||
        !a.values[0].t)
      continue;
    const std::string capture = std::string("qx") + a.values[0].t;
    log_info("\t PMI [%d] belongs to capture [%s]\n", gco_id, capture.c_str());
    pmi_visibility_add_capture_pmi(gco_id, capture.c_str());
  }
}

// The attribute text is a comma list of kind and value pairs. "FACE,12,DITTO,3,EDGE,7,X,1" adds
// Face_12 and Edge_7: DITTO is passed over and X ends the walk. Returns 0 when at least one
// reference was added, else -1, which also covers a null markup and a missing or empty text.
int set_markup_association(kglMarkup *markup, const attribute_list *list) {
  const char *text = nullptr;
  for (int i = 0; list && list->items && i < list->count && !text; ++i) {
    const attribute &a = list->items[i];
    if (a.key == kAssociationKey && a.value_type == 't' && a.value_count > 0 && a.values)
      text = a.values[0].t ? a.values[0].t : "";
  }
  if (!markup || !text || !*text) return -1;
  int added = 0;
  const std::string all = text;
  size_t at = 0;
  while (at < all.size()) {
    const size_t comma = all.find(',', at);
    if (comma == std::string::npos) break; // a kind without its value
    const size_t next = all.find(',', comma + 1);
    const std::string kind = all.substr(at, comma - at);
    const std::string value =
        all.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    // The position moves on before the kind is judged; otherwise the continue for a skipped kind
    // would read the same pair again without end.
    at = next == std::string::npos ? all.size() : next + 1;
    const char *prefix = association_prefix(kind);
    if (!prefix) continue;
    if (!*prefix) break;
    const double number = std::atof(value.c_str());
    // A value of -1 ends the list. Truncation makes "-1.4" count as -1 too.
    if (std::isfinite(number) && std::trunc(number) == -1) break;
    kpgAttributeListAddRId(&markup->attributes, (prefix + value).c_str());
    ++added;
  }
  return added > 0 ? 0 : -1;
}

// ---- plane and primitives -----------------------------------------------------------------

void plane_point(double a, double b, double c, const double X[3], const double Y[3],
                 const double Z[3], double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = a * X[k] + b * Y[k] + c * Z[k];
}

// The axes are the columns of orient, so orient[k] holds model component k of X, Y and N. Only z
// of the block's origin goes into the plane; its x and y stay plane coordinates, which
// note_writer::set_box uses. A null block gives a plane of zeros.
pmi_plane annotation_plane(const Gco_char_block2 *block) {
  pmi_plane p{};
  if (!block) return p;
  for (int k = 0; k < 3; ++k) {
    p.X[k] = block->orient[k][0];
    p.Y[k] = block->orient[k][1];
    p.N[k] = block->orient[k][2];
  }
  p.z = block->origin.z;
  return p;
}

// With X = (1, 0, 0), Y = (0, 0, 1), N = (0, -1, 0) and z = 5, the plane point (2, 3) becomes the
// model point (2, -5, 3).
void plane_model_point(const pmi_plane &plane, double x, double y, double out[3]) {
  plane_point(x, y, plane.z, plane.X, plane.Y, plane.N, out);
}

int put_markup_polyline_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                           const float *points, int count) {
  if (count <= 1 || !file || !assembly || !markup) return 0;
  // The kit takes no zero-length line into a polyline, and one refused line
  // would cost the whole polyline: a point on the previous one is left out
  // (the segments of a dimension arc share their ends).
  std::vector<kotVertex *> vertices;
  for (int k = 0; k < count; ++k) {
    kotVertex *v =
        kvfAssemblyAddVertex(file, assembly, 0, points + 3 * k, nullptr, nullptr, nullptr);
    if (!v) continue;
    if (!vertices.empty() && vertices.back()->coord == v->coord) continue;
    vertices.push_back(v);
  }
  // With fewer than two distinct points the markup is not added to the body either, and the result
  // is 0 as after a drawn line, so a caller cannot tell the two apart.
  if (vertices.size() < 2) return 0;
  kotObjectAddPolyline(assembly_shape(assembly)->meshGroup, text_lod_object(file, markup),
                       static_cast<int>(vertices.size()), vertices.data());
  kvfAssemblyAddMarkup(file, assembly, markup);
  return 0;
}

// The axes carry size as well as direction: their lengths set the character width and height. The
// pointers are used untested, so the caller needs an open markup. False means that no anchor
// vertex was made and nothing was written.
bool add_text_record(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, const char *string,
                     const double anchor[3], const double x_axis[3], const double y_axis[3]) {
  float at[3], x[3], y[3];
  to_floats(anchor, at);
  to_floats(x_axis, x);
  to_floats(y_axis, y);
  log_debug("    Text record = %s\n", string);
  kotVertex *vertex = kvfAssemblyAddVertex(file, assembly, 0, at, nullptr, nullptr, nullptr);
  if (!vertex) return false;
  kvfFileTransformFloatPoint(file, x);
  kvfFileTransformFloatPoint(file, y);
  kotObjectAddText(assembly_shape(assembly)->meshGroup, text_lod_object(file, markup), vertex, x, y,
                   string);
  kvfAssemblyAddMarkup(file, assembly, markup);
  return true;
}

// The directions should arrive with unit length, since they are only multiplied: (1, 0, 0) with
// x_size 2.5 gives the axis (2.5, 0, 0). The result is 0 on success and on failure alike.
int _write_text(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, const char *text,
                const double anchor[3], const double x_direction[3], const double y_direction[3],
                double y_size, double x_size) {
  if (!text || !*text) return 0;
  log_debug("In _write_text, String = %s\n", text);
  double x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = x_direction[k] * x_size;
    y[k] = y_direction[k] * y_size;
  }
  const std::string string = std::string("%12Fproportional%5B0.001") + text + "%b";
  if (!add_text_record(file, assembly, markup, string.c_str(), anchor, x, y)) return 0;
  log_debug("Out _write_text, String = %s\n", text);
  return 0;
}

// ---- opening and closing a markup ---------------------------------------------------------

void set_markup_type(kglMarkup *markup, int type) {
  // The type sits in the low byte of flags and the other bits are kept: 0x1203 with type 5 becomes
  // 0x1205. put_note_qx uses this to change the type after opening.
  if (markup) markup->flags = (markup->flags & ~0xFFu) | static_cast<uint32_t>(type & 0xFF);
}

// The colour parts are scaled from 0..255 to 0..1, so 255, 128, 0 becomes 1, 0.502, 0. The
// appearance found stays current for later records, as nothing here restores the former one; when
// none is found, the former one stays.
void set_text_colour(kvfFile *file, int colour) {
  int rgb[3] = {0, 0, 0};
  split_rgb_colour(colour, rgb);
  const float unit[3] = {static_cast<float>(rgb[0] / 255.0), static_cast<float>(rgb[1] / 255.0),
                         static_cast<float>(rgb[2] / 255.0)};
  if (!file || !file->appearances) return;
  kappAppearance *appearance = kappFileGetColourAppearance(file->appearances, unit);
  if (appearance) file->currentAppearance = appearance;
}

// Returns null when the kit makes no markup; by then name is filled and the captures are recorded.
// Without a name attribute the name is the prefix and the id, such as Note42. An opened markup has
// to end in finish_non_stroked_markup.
kglMarkup *open_non_stroked_markup(kvfFile *file, kvfAssembly *assembly, const attribute_list *list,
                                   int gco_id, const char *prefix, int type, std::string &name) {
  char *given = nullptr;
  if (get_pmi_name_attribute(list, &given) == 0) {
    name = given;
    std::free(given);
  } else {
    name = prefix + std::to_string(gco_id);
  }
  log_debug("    Annotation Name = %s\n", name.c_str());
  record_pmi_capture_layers(file, list, name.c_str(), gco_id);
  kglMarkup *markup = kglMarkupCreatePlanar(assembly_shape(assembly)->meshGroup);
  if (!markup) return nullptr;
  // The id the view states name the annotation by: its id text when ids
  // are kept, else "PMI_" and the gco id.
  gco_block *block = writer_block();
  kpgAttributeListSetId(&markup->attributes, block ? get_pmi_layer_name(block->slots, gco_id)
                                                   : pmi_layer_name_from_id(gco_id));
  kpgAttributeListSetName(&markup->attributes, name.c_str());
  set_markup_type(markup, type);
  file->lodKind = 2;
  return markup;
}

// This has to be the last step on a markup, since it may destroy it. A set shell is the sign that
// a piece has reached a body. Null is accepted and does nothing.
void finish_non_stroked_markup(kglMarkup *markup, int gco_id) {
  if (!markup || markup->shell) return;
  // Nothing of the annotation reached a body: it is reported, not written.
  log_warn("DIMENSION2 [%d] - no geometry or text written, markup dropped\n", gco_id);
  ++write_error_state;
  kglMarkupDestroy(markup);
}

// The annotation itself is const, so leader ends are moved in this copy. On failure, which
// includes a null markup or block, the markup is finished here and the caller only has to return.
// copy must arrive empty, or its old content would count as success.
bool copy_for_markup(kglMarkup *markup, const Gco_char_block2 *block, const gco_dimension2 *body,
                     int gco_id, owned_dim2 &copy) {
  gco_dimension2 *source = const_cast<gco_dimension2 *>(body);
  if (markup && block) copy.d = copy_dimension2(&source);
  if (copy.d) return true;
  finish_non_stroked_markup(markup, gco_id);
  return false;
}

// ---- dispatch -----------------------------------------------------------------------------

int put_non_stroked_pmi_qx(kvfFile *file, kvfAssembly *assembly, gco_data *slots, int gco_id) {
  gco_data *slot = view_slot(slots, gco_id);
  if (!file || !assembly || !slot || !slot->header || slot->header->type != GCO_DIMENSION2 ||
      !slot->body)
    return 0;
  const auto *body = static_cast<const gco_dimension2 *>(slot->body);
  if (body->ntext <= 0 || !body->text) return 0;
  switch (body->dim_type) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 27:
      put_note_qx(file, assembly, body, gco_id, slot->attributes);
      break;
    case 0:
    case 1:
    case 2:
    case 3:
      put_dim_qx(file, assembly, body, gco_id, slot->attributes);
      break;
    default:
      // A dim_type not listed above is tried as a surface finish. RK_NO_ROUGHNESS turns that off
      // by being present, whatever its value, and no warning is logged then.
      if (std::getenv("RK_NO_ROUGHNESS")) break;
      if (put_surface_finish_qx(file, assembly, body, gco_id, slot->attributes) != 0)
        log_warn("DIMENSION2 [%d] - dim_type %d sub_type %d has no symbol form: not written\n",
                 gco_id, body->dim_type, body->sub_type);
      break;
  }
  return 0;
}
