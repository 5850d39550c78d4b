// Component geometry: the members of a detail become the geometry,
// annotations and captures of its library component through the entity
// writers of the block dispatch; the solids of a multi-solid detail each go
// into a child node of their own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kvf.h"
#include "writer_internal.h"

namespace {

// Fills one assembly node from the member slots of a detail. put_component_geom_qx settles the
// facts that hold for the whole node (material ditto, solid count, body kind), then hands each
// live member to write_member, which routes it to the annotation, capture, child-solid or general
// entity writer. put_component_pmi_qx makes a similar walk for annotations and captures alone.
// Both end in finish_captures, because captures met on the way are only recorded in the shared
// writer_pmi() object. The flags in writer_options choose between the branches.
enum : int { KEY_MULTI_BODY_NODE = 22201, KEY_GEOMETRIC_SET = 44453 };

bool is_solid_type(int type) {
  return type == GCO_BREP || type == GCO_OPEN_BREP || type == GCO_FSOL;
}

const gco_detail *detail_body(const gco_data *slots, int detail) {
  return static_cast<const gco_detail *>(writer_body(slots, detail, GCO_DETAIL));
}

// Gives 0 for a null body, a null member array or a negative count, so a loop bounded by it may
// index members without further checks.
int member_count(const gco_detail *body) {
  return body && body->members && body->nmembers > 0 ? body->nmembers : 0;
}

// Dittos are not followed: members of type B-rep, ditto and faceted solid give 2, whatever the
// ditto places.
int live_solids(const gco_data *slots, const gco_detail *body) {
  int n = 0;
  for (int i = 0; i < member_count(body); ++i)
    if (is_solid_type(writer_type(slots, body->members[i]))) ++n;
  return n;
}

// A null pointer must not reach a %s in the log formats.
const char *name_or_null(const char *name) { return name ? name : "NULL"; }

// A node that stands for a geometric set holds one datum point at the origin.
void add_origin_point(kvfFile *file, kvfAssembly *node, const char *name) {
  log_debug("GEOMETRIC SET NODE [%s] (add point)\n", name_or_null(name));
  const double origin[3] = {0, 0, 0};
  if (kglDatumPoint *point = kglDatumPointCreate(origin))
    kvfAssemblyAddDatumPoint(file, node, point);
}

bool geometry_switched_off(void) {
  // The environment is read once, at the first call. Presence alone counts, so even a value of 0
  // switches the geometry off.
  static const bool off = getenv("RK_ZELO_VIEW_WRITE_NO_GEOM") != nullptr;
  return off;
}

bool multi_solid_detail(gco_data *slots, int detail, const gco_detail *body, const char *name) {
  if (!writer_options.multi_body_expansion) return false;
  int count = live_solids(slots, body);
  log_info("Detail has multi-solids count %d\n", count);
  // A lone solid stays in the component's own node; child nodes start at two.
  if (count <= 1) return false;
  log_info("Detail has multi-solids found for detail %d name %s\n", detail, name_or_null(name));
  return true;
}

// Body kind of an expanded-part node: sheets only when every B-rep member is
// a single-face sheet and no member is a faceted solid.
uint32_t expanded_body_kind(gco_data *slots, const gco_detail *body) {
  // Members that are not solids have no say: a one-face sheet and a plane give lumps, and one
  // faceted solid added to them gives multi-solid at once.
  for (int i = 0; i < member_count(body); ++i) {
    const int member = body->members[i];
    const int type = writer_type(slots, member);
    if (type == GCO_FSOL) return KVF_COMPONENT_MULTI_SOLID;
    if ((type == GCO_BREP || type == GCO_OPEN_BREP) && !is_single_face_solid(slots, member))
      return KVF_COMPONENT_MULTI_SOLID;
  }
  return KVF_COMPONENT_LUMPS;
}

void mark_node(kvfAssembly *node, gco_data *slots, int detail, const gco_detail *body,
               bool multi_solid, const char *name) {
  // The two routes exclude each other. A multi-solid detail leaves componentType alone here, since
  // its solids go to child nodes.
  if (multi_solid) {
    node->multiBody = 1;
    return;
  }
  if (!writer_options.part_expansion || !writer_has_key(slots, detail, KEY_MULTI_BODY_NODE)) return;
  log_info("Detail (from expand_part) has multi-solids found for detail %d name %s\n", detail,
           name_or_null(name));
  node->componentType = expanded_body_kind(slots, body);
  node->multiBody = 1;
}

void write_annotation(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail, int slot,
                      int ditto) {
  if (!writer_options.write_pmi) return;
  // Registered before the split below, so stroked and non-stroked annotations are both recorded.
  writer_pmi().add_detail_pmi(detail, slot);
  if (writer_pmi_stroked(slots, slot)) {
    log_debug("Stroked PMI [%d]\n", slot);
    writer_pmi().put_pmi_stroke_data_qx(file, node, slots, member_count(detail_body(slots, detail)),
                                        slot, ditto);
  } else {
    log_debug("Non stroked PMI [%d]\n", slot);
    writer_pmi().put_non_stroked_pmi_qx(file, node, slots, slot);
  }
}

// Takes no file or node: the capture is only recorded here, under the component's name as prefix,
// and waits for put_pmi_views_qx.
void write_capture(gco_data *slots, int detail, int slot, const char *name) {
  log_debug("Create Capture data (detail) [%d]\n", slot);
  writer_pmi().add_capture_detail(slot, detail);
  writer_pmi().set_view_prefix(slot, name);
  const gco_view_3d *view = static_cast<const gco_view_3d *>(writer_body(slots, slot, GCO_VIEW_3D));
  writer_pmi().set_view_name(view ? view->name : nullptr, slot);
  writer_pmi().register_view_3d(slots, slot);
}

// Annotations and captures of a member; false for any other member.
bool write_pmi_member(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail, int ditto,
                      int member, const char *name) {
  const int type = writer_type(slots, member);
  if (type == GCO_DIMENSION2) {
    write_annotation(file, node, slots, detail, member, ditto);
    // True even when write_pmi is off and nothing was written; otherwise write_member would pass
    // the dimension on to the general entity writer.
    return true;
  }
  if (type == GCO_VIEW_3D) {
    write_capture(slots, detail, member, name);
    return true;
  }
  return false;
}

void write_member(kvfFile *file, kvfAssembly *node, gco_block *block, int detail, int ditto,
                  int member, bool multi_solid, const char *name, int verbose) {
  gco_data *slots = block->slots;
  const int type = writer_type(slots, member);
  // Tested before the identifier is set, so an omitted plane leaves no attribute behind.
  if (type == GCO_PLANE && slots[member].header->show == 'n' && kept_options.omit_hidden_geometry) {
    log_info("Omit Hidden PLANE [%d]\n", member);
    return;
  }
  set_entity_id_attr_qx(file, node, slots, member);
  // A ditto ends here with only its identifier set, as it places another detail and holds no
  // geometry of this one.
  if (type == GCO_DITTO || write_pmi_member(file, node, slots, detail, ditto, member, name)) return;
  if (multi_solid && is_solid_type(type)) {
    const char *found = get_detail_solid_name(block, detail, member);
    // Copied because get_detail_solid_name returns a pointer into a static string that its next
    // call overwrites.
    const std::string child = found ? found : "Solid-X";
    write_solid_qx(file, node, block, member, verbose, detail, child.c_str(), detail);
    // A faceted solid's child holds a solid as well.
    if (type == GCO_FSOL)
      kvfAssemblyGetCreateChildFromPath(node, child.c_str())->componentType =
          KVF_COMPONENT_MULTI_SOLID;
    return;
  }
  write_entity_qx(file, node, block, member, verbose, detail, 0, detail);
}

// Captures of the component now, or at the assembly level.
void finish_captures(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto) {
  // With the option off, the recorded captures are neither written nor released here.
  if (!writer_options.disable_assy_captures) return;
  writer_pmi().put_pmi_views_qx(file, node, slots, ditto);
  writer_pmi().release_view_list();
}

} // namespace

// Returns -1 only for a detail without members that is not written as a geometric set. A member
// that fails to write does not change the result.
int put_component_geom_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail, int ditto,
                          const char *name, int, int verbose) {
  // Dittos numbered from pre_expansion_count upwards leave the last material ditto in force.
  if (writer_options.materials && ditto < writer_globals.pre_expansion_count)
    writer_globals.current_material_ditto = ditto;
  if (geometry_switched_off()) {
    log_debug("Zelo View Write Geom disabled\n");
    if (file) file->lodKind = 0;
    add_origin_point(file, node, name);
    return 0;
  }
  const gco_detail *body = detail_body(slots, detail);
  const int members = member_count(body);
  log_info("Process component [%s] detail %d diito %d, num ents %d\n", name_or_null(name), detail,
           ditto, members);
  if (members == 0) {
    // The key is looked up on the ditto, not on the empty detail.
    if (writer_options.mbd_style && writer_has_key(slots, ditto, KEY_GEOMETRIC_SET)) {
      add_origin_point(file, node, name);
      return 0;
    }
    return -1;
  }
  gco_block *block = writer_block();
  // Decided once, before the walk, so that the node's mark and the placing of each solid agree.
  const bool multi_solid = multi_solid_detail(slots, detail, body, name);
  mark_node(node, slots, detail, body, multi_solid, name);
  for (int i = 0; i < members; ++i) {
    const int member = body->members[i];
    if (writer_is_live(slots, member))
      write_member(file, node, block, detail, ditto, member, multi_solid, name, verbose);
  }
  finish_captures(file, node, slots, ditto);
  return 0;
}

// A ditto of -1 stands for the assembly level: with 500 entities in the table, slots 0 to 499 are
// visited instead of a member list.
int put_component_pmi_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail, int ditto,
                         const char *name) {
  const gco_detail *body = ditto == -1 ? nullptr : detail_body(slots, detail);
  const int count = ditto == -1 ? writer_entity_count() : member_count(body);
  log_info("Process component PMI [%s] detail %d diito %d, num ents %d\n", name_or_null(name),
           detail, ditto, count);
  int annotations = 0;
  for (int i = 0; i < count; ++i) {
    // A missing body with any other ditto gives a count of 0, so i is used as a slot only at the
    // assembly level.
    const int member = body ? body->members[i] : i;
    if (!writer_is_live(slots, member)) continue;
    set_entity_id_attr_qx(file, node, slots, member);
    if (writer_type(slots, member) == GCO_DIMENSION2 && writer_options.write_pmi) ++annotations;
    write_pmi_member(file, node, slots, detail, ditto, member, name);
  }
  finish_captures(file, node, slots, ditto);
  writer_monitor("RK : create Assembly level PMI (count) - %d\n", annotations);
  return 0;
}

int put_solid_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int solid, int verbose,
                 int owner) {
  return WR_Brep_to_qx(file, node, slots, solid, verbose, owner);
}

// The result stays valid until the next call. An unnamed solid in slot 57 becomes "solid-57"; one
// named "Rib" becomes "Rib-57" if solid_shares_name finds a match among the members, else stays
// "Rib". With multi_body_expansion off, the last name built is returned, or null if there is none.
const char *get_detail_solid_name(gco_block *block, int detail, int slot) {
  static std::string name;
  if (!writer_options.multi_body_expansion) return name.empty() ? nullptr : name.c_str();
  char *own = get_name_attribute_copy(block->slots, slot);
  if (!own) {
    name = "solid-" + std::to_string(slot);
    return name.c_str();
  }
  name = own;
  const gco_detail *body = detail_body(block->slots, detail);
  for (int i = 0; i < member_count(body); ++i) {
    if (!solid_shares_name(block->slots, slot, body->members[i], own)) continue;
    name += "-" + std::to_string(slot);
    break;
  }
  // Freed only after the loop, which still compares against it.
  free(own);
  return name.c_str();
}
