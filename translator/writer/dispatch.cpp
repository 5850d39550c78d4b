// The entity dispatch: every top-level entity that is not part of the
// assembly structure becomes geometry, a datum, a viewable, an annotation or
// a capture of the model root, through the entity writer table that the
// component walk shares; and the capture naming and capture trees.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kpg.h"
#include "kvf.h"
#include "writer_internal.h"

namespace {

// Walks the slots of a block and writes each selected entity into the kit file by its type.
// put_block_qx heals the block if asked, decides on multi-solid output, then sends entities
// through write_entity_qx, while dittos are only noted as roots for the capture trees. Captures
// and annotations gather in the shared writer_pmi() object during the walk, so the trees are added
// and the views put out after it. The appearance and kind set on the file apply to what is written
// next, so they are set before the geometry is added. The view prefix and the solid counter live
// as long as the process.
const char *view_prefix = nullptr; // read at the first capture of the process
int solid_counter = 1;             // for unnamed solids, never reset

// Selects slots with a non-negative status, mark 'm' and dependency 'n'. The header pointer is
// tested before its fields are read, so empty slots are passed over.
bool dispatched(const gco_data &slot) {
  return slot.status >= 0 && slot.header && slot.header->mark == 'm' &&
         slot.header->dependency == 'n';
}

bool is_solid_type(int type) {
  return type == GCO_BREP || type == GCO_OPEN_BREP || type == GCO_FSOL;
}

bool full_topology(void) { return writer_options.full_topology != 0; }

void set_kind(kvfFile *file, int kind) {
  if (file) file->lodKind = static_cast<uint8_t>(kind);
}

// A surface that could not be converted arrives as null and adds nothing, so callers pass the
// converter's result straight in.
void add_face(kvfFile *file, kvfAssembly *node, kglSurface *surface) {
  if (surface) kvfAssemblyCreateFace(file, node, surface, nullptr);
}

// A curve as a wire edge by the wireframe mode; with annotation output the
// edge is named after the edge entity that uses the curve.
void add_wire_edge(kvfFile *file, kvfAssembly *node, gco_block *block, int slot, kglCurve *curve,
                   int scope) {
  kglEdge *edge = kglEdgeCreate(curve);
  if (!edge) return;
  if (writer_options.write_pmi) {
    // A scope of 0 or more is the slot of a detail, and only its members are searched; otherwise
    // the whole block is. If edge 80 uses curve 57 the id is Edge_80; with no such edge it falls
    // back to the curve's slot, Edge_57.
    int owner = scope >= 0 ? find_detail_edge_of_curve(block, scope, slot)
                           : find_edge_of_curve(block, slot);
    char id[32];
    snprintf(id, sizeof id, "Edge_%d", owner >= 0 ? owner : slot);
    kpgAttributeListSetId(&edge->attributes, id);
    log_debug(owner >= 0 ? "(Wireframe) Edge - %s\n" : "(Wireframe) Curve - %s\n", id);
  }
  // Mode 0 adds a wire edge, mode 3 adds the same edge both ways, and any other value adds a plain
  // edge only.
  int mode = writer_options.wireframe;
  if (mode == 0) {
    kvfAssemblyAddWireEdge(file, node, edge);
  } else if (mode == 3) {
    log_debug("Wire & Edge Added %d\n", slot);
    kvfAssemblyAddWireEdge(file, node, edge);
    kvfAssemblyAddEdge(file, node, edge);
  } else {
    kvfAssemblyAddEdge(file, node, edge);
  }
}

void write_curve(kvfFile *file, kvfAssembly *node, gco_block *block, int slot, int verbose,
                 int scope) {
  gco_data *slots = block->slots;
  // Kind, appearance and line style are set before the curve is converted, so they hold for a
  // datum axis as well as for a wire edge.
  set_kind(file, full_topology() ? 0 : 1);
  set_entity_appearance_qx(file, slots, slot, 0, 0);
  set_line_style_attrs_qx(file, node, slots, slot);
  if (writer_type(slots, slot) == GCO_STRING && is_datum_axis_line(slots, slot) &&
      !writer_options.no_datum_lines) {
    // If no axis can be made the string is not lost: control falls through and writes it as an
    // ordinary curve.
    if (kglDatumAxis *axis = WR_Datum_Line_to_qx(slots, slot, verbose)) {
      kvfAssemblyAddDatumAxis(file, node, axis);
      return;
    }
  }
  if (kglCurve *curve = WR_Curve_to_qx(slots, slot, verbose))
    add_wire_edge(file, node, block, slot, curve, scope);
}

void prepare_surface(kvfFile *file, gco_data *slots, int slot) {
  // Without full topology the kind is left as the previous entity set it, unlike write_curve,
  // which sets it in both cases.
  if (full_topology()) set_kind(file, 0);
  set_entity_appearance_qx(file, slots, slot, 0, 0);
}

void write_capture(gco_block *block, int slot) {
  log_debug("Create Capture data (block) [%d]\n", slot);
  if (!view_prefix) {
    const char *prefix = getenv("RK_JYW_ASSY_VIEW_NAME_PREFIX");
    // The prefix is copied because the string getenv returns can be changed by later environment
    // calls. A change to the variable after the first capture has no effect.
    view_prefix = strdup(prefix ? prefix : "ASSY");
    log_debug("Create Capture data (block) PREFIX [%s]\n", view_prefix);
  }
  const gco_view_3d *view =
      static_cast<const gco_view_3d *>(writer_body(block->slots, slot, GCO_VIEW_3D));
  writer_pmi().set_view_prefix(slot, view_prefix);
  // A view entity without a readable body is still registered, with a null name.
  writer_pmi().set_view_name(view ? view->name : nullptr, slot);
  writer_pmi().add_root_capture(slot);
  writer_pmi().register_view_3d(block->slots, slot);
}

void write_annotation(kvfFile *file, kvfAssembly *node, gco_block *block, int slot) {
  if (!writer_options.write_pmi) return;
  // Stroked annotations go to a writer that also needs the block's entity count; the others need
  // only the slot.
  if (writer_pmi_stroked(block->slots, slot)) {
    log_debug("Stroked PMI [%d]\n", slot);
    writer_pmi().put_pmi_stroke_data_qx(file, node, block->slots, block->count, slot, -1);
  } else {
    log_debug("Non stroked PMI [%d]\n", slot);
    writer_pmi().put_non_stroked_pmi_qx(file, node, block->slots, slot);
  }
}

} // namespace

void write_solid_qx(kvfFile *file, kvfAssembly *parent, gco_block *block, int slot, int verbose,
                    int owner, const char *child, int attributes) {
  gco_data *slots = block->slots;
  const int type = writer_type(slots, slot);
  // Without a child name the solid goes straight into the parent, and neither component type nor
  // attributes are set here.
  kvfAssembly *node = child ? kvfAssemblyGetCreateChildFromPath(parent, child) : parent;
  // A GCO_FSOL has its own writer and skips the kind, key and component type settings of the other
  // solids.
  if (type != GCO_FSOL) {
    set_kind(file, type == GCO_BREP ? 1 : 0);
    if (full_topology() && file) file->lodKey = slot;
    if (child)
      node->componentType = type == GCO_OPEN_BREP && is_single_face_solid(slots, slot)
                                ? KVF_COMPONENT_LUMPS
                                : KVF_COMPONENT_MULTI_SOLID;
    put_solid_qx(file, node, slots, slot, verbose, owner);
  } else {
    WR_Fsol_to_qx(file, node, slots, slot, verbose);
  }
  if (child) add_qx_attributes(file, node, slots, attributes, 0, block->source_code, 0);
}

namespace {

// A solid of the block: into the root, or into its own child with
// multi-solid output.
void write_solid(kvfFile *file, kvfAssembly *root, gco_block *block, int slot, int verbose,
                 int design, int multi_solid) {
  // The name points into a static string that the next call overwrites, so it has to be used
  // before another solid is named.
  const char *name = multi_solid ? get_multi_solid_name(block, slot) : nullptr;
  write_solid_qx(file, root, block, slot, verbose, design,
                 multi_solid ? (name ? name : "Solid-X") : nullptr, slot);
}

} // namespace

void write_entity_qx(kvfFile *file, kvfAssembly *node, gco_block *block, int slot, int verbose,
                     int design, int multi_solid, int scope) {
  gco_data *slots = block->slots;
  const int type = writer_type(slots, slot);
  // Types without a case are skipped silently. A scope of 0 or more means that the entity is
  // written as a member of that detail, which changes the edge search and the making of locators.
  switch (type) {
    case GCO_POINT:
      set_entity_appearance_qx(file, slots, slot, 0, 0);
      if (kglDatumPoint *point = WR_Point_to_qx(slots, slot, verbose))
        kvfAssemblyAddDatumPoint(file, node, point);
      break;
    case GCO_CONIC:
    case GCO_STRING:
    case GCO_PCURVE:
      write_curve(file, node, block, slot, verbose, scope);
      break;
    case GCO_TCYLINDER:
    case GCO_SREVOLUTION:
    case GCO_RSURFACE:
      prepare_surface(file, slots, slot);
      // The conversion has to run first, because the same slot is then read as a psurface.
      convert_swept_surface_to_psurface(slots, slot);
      add_face(file, node, WR_PSurface_to_qx(slots, slot, verbose));
      break;
    case GCO_PSURFACE:
      prepare_surface(file, slots, slot);
      add_face(file, node, WR_PSurface_to_qx(slots, slot, verbose));
      break;
    case GCO_PLANE: {
      prepare_surface(file, slots, slot);
      // Starts as null so that a plane the converter cannot produce is dropped by add_face.
      kglSurface *surface = nullptr;
      WR_Plane_to_qx(slots, slot, &surface, verbose);
      add_face(file, node, surface);
      break;
    }
    case GCO_SPHERE:
      prepare_surface(file, slots, slot);
      add_face(file, node, WR_Sphere_to_qx(slots, slot, verbose));
      break;
    case GCO_TORUS:
      prepare_surface(file, slots, slot);
      add_face(file, node, WR_Torus_to_qx(slots, slot, verbose));
      break;
    case GCO_DRAWING:
      if (kvfViewable *viewable = WR_Drawing_to_qx(file, slots, slot, verbose))
        kvfAssemblyAddViewable(node, viewable);
      break;
    case GCO_ESPACE: {
      kglMarkup *markup = nullptr;
      // Locators are made for the block's own axis systems only.
      kglDatumCsys *csys = scope >= 0 ? WR_Comp_Datum_Csys_to_qx(slots, slot, &markup)
                                      : WR_Datum_Csys_to_qx(file, node, slots, slot, &markup);
      if (csys) {
        kvfAssemblyAddDatumCsys(file, node, csys);
        log_debug("Create Axis system [%d]\n", slot);
      }
      // Tested apart from the system, since a label can come back without one.
      if (markup) {
        kvfAssemblyAddMarkup(file, node, markup);
        log_debug("Create Axis system Markup [%d]\n", slot);
      }
      break;
    }
    case GCO_BREP:
    case GCO_OPEN_BREP:
    case GCO_FSOL:
      write_solid(file, node, block, slot, verbose, design, multi_solid);
      break;
    case GCO_CYLINDER:
    case GCO_CONE:
      // These surfaces are only reported; no geometry is written for them.
      log_warn("Untrimmed cone/cylinder found ... GCO ID %d\n", slot);
      break;
    case GCO_DIMENSION2:
      write_annotation(file, node, block, slot);
      break;
    case GCO_VIEW_3D:
      write_capture(block, slot);
      break;
    default:
      break;
  }
}

int put_block_qx(kvfFile *file, kvfAssembly *root, gco_block *block, int verbose, int design) {
  // Healing comes before the solids are counted and written, so both steps work on the healed
  // block.
  if (writer_options.heal_data) heal_block_data(block);
  writer_pmi().release_view_list();
  // This is a yes or no flag, not a number of solids. It decides for the whole block whether each
  // solid gets a child of its own.
  int multi_solid = count_top_level_multi_solids(block);
  log_info("put_block_qx - %s\n", multi_solid ? "With multi-solids" : "Not multi-solids");
  if (multi_solid && root) root->multiBody = 1;
  for (int slot = 0; slot < block->count; ++slot) {
    set_writer_block(block);
    const gco_data &s = block->slots[slot];
    if (!dispatched(s)) continue;
    // Only planes are dropped for being hidden; other hidden entities still go on to their
    // writers.
    if (s.header->type == GCO_PLANE && s.header->show == 'n' && kept_options.omit_hidden_geometry) {
      log_info("Omit Hidden PLANE [%d]\n", slot);
      continue;
    }
    set_entity_id_attr_qx(file, root, block->slots, slot);
    if (s.header->type == GCO_DITTO) {
      // Only dittos below the pre-expansion count may become the current material ditto; later
      // slots leave the last one in place.
      if (writer_options.materials && slot < writer_globals.pre_expansion_count)
        writer_globals.current_material_ditto = slot;
      writer_pmi().add_root_ditto(slot);
      continue;
    }
    write_entity_qx(file, root, block, slot, verbose, design, multi_solid);
  }
  // The trees must be in writer_pmi() before the views are put out on the next line.
  if (!writer_options.disable_captures) add_capture_ditto_trees(block);
  writer_pmi().put_pmi_views_qx(file, root, block->slots, -1);
  return 0;
}

int count_top_level_multi_solids(gco_block *block) {
  if (!writer_options.multi_body_expansion) return 0;
  int count = 0;
  for (int slot = 0; slot < block->count; ++slot)
    if (dispatched(block->slots[slot]) && is_solid_type(block->slots[slot].header->type)) ++count;
  log_info("Top Level multi-solids count %d\n", count);
  // A single solid needs no child of its own, so one solid gives 0 while two or more give 1.
  if (count <= 1) return 0;
  log_info("Top Level multi-solids found\n");
  return 1;
}

// Unnamed solids are numbered from the running counter: solid-1, solid-2 and so on. A name that
// another solid of the block also carries gets the slot appended, so two solids named Rib in slots
// 12 and 30 become Rib-12 and Rib-30. The comparison uses the stored names, not the ones made
// here, so both get a suffix whichever is asked for first. The result stays valid until the next
// call.
const char *get_multi_solid_name(gco_block *block, int slot) {
  static std::string name;
  char *own = get_name_attribute_copy(block->slots, slot);
  if (!own) {
    name = "solid-" + std::to_string(solid_counter++);
    return name.c_str();
  }
  name = own;
  for (int other = 0; other < block->count; ++other) {
    if (!solid_shares_name(block->slots, slot, other, own)) continue;
    name += "-" + std::to_string(slot);
    break;
  }
  free(own);
  return name.c_str();
}

int solid_shares_name(gco_data *slots, int slot, int other, const char *name) {
  // A solid never clashes with itself, and entities of other types may share its name freely.
  if (other == slot || !is_solid_type(writer_type(slots, other))) return 0;
  char *theirs = get_name_attribute_copy(slots, other);
  const bool same = theirs && strcmp(theirs, name) == 0;
  free(theirs);
  return same ? 1 : 0;
}

// Adds up the faces over the shells: shells with 3 and 1 faces make 4, so the answer is 0. A
// GCO_FSOL is never single-face, while other non-solid types, a missing body and a total of zero
// faces all answer 1.
int is_single_face_solid(gco_data *slots, int slot) {
  int type = writer_type(slots, slot);
  if (type == GCO_FSOL) return 0;
  if (type != GCO_BREP && type != GCO_OPEN_BREP) return 1;
  const gco_bsolid *solid = static_cast<const gco_bsolid *>(slots[slot].body);
  if (!solid) return 1;
  long faces = 0;
  for (int i = 0; i < solid->nshells && solid->nfaces; ++i) faces += solid->nfaces[i];
  return faces <= 1 ? 1 : 0;
}

// Returns the first edge in slot order that uses the curve, or -1, which add_wire_edge turns into
// the curve's own slot.
int find_edge_of_curve(gco_block *block, int slot) {
  for (int id = 0; id < block->count; ++id) {
    const gco_edge *edge = static_cast<const gco_edge *>(writer_body(block->slots, id, GCO_EDGE));
    if (edge && edge->curve == slot) return id;
  }
  return -1;
}

// Searches in member order, so when several edges of the detail use the curve the first one listed
// wins.
int find_detail_edge_of_curve(gco_block *block, int detail, int slot) {
  const gco_detail *body =
      static_cast<const gco_detail *>(writer_body(block->slots, detail, GCO_DETAIL));
  for (int i = 0; body && body->members && i < body->nmembers; ++i) {
    const int id = body->members[i];
    const gco_edge *edge = static_cast<const gco_edge *>(writer_body(block->slots, id, GCO_EDGE));
    if (edge && edge->curve == slot) return id;
  }
  return -1;
}

void set_capture_name_attr(gco_block *block, int slot, const char *name) {
  if (!name || !block || slot < 0 || slot >= block->count) return;
  attribute_list *list =
      create_attributes(1900, 1, 30302, static_cast<int>('u'), "RK_ATTR_PMI_ENTS_CAPTURE_NAME",
                        static_cast<int>('t'), 1, name);
  if (!list) return;
  gco_data &s = block->slots[slot];
  // The mode depends on whether the annotation already has a list: 'c' if so, '=' if it is still
  // empty. The list built above is freed here in either case.
  modify_attributes(&s.attributes, s.attributes ? 'c' : '=', &list);
  free_attributes(&list);
}

void add_capture_names(gco_block *block) {
  for (int view = 0; view < block->count; ++view) {
    const gco_view_3d *body =
        static_cast<const gco_view_3d *>(writer_body(block->slots, view, GCO_VIEW_3D));
    const attribute_list *list = body ? block->slots[view].attributes : nullptr;
    // Views without a name or without attributes pass no capture name to annotations.
    if (!body || !body->name || !list) continue;
    char name[64];
    snprintf(name, sizeof name, "CaptureId_%d", view);
    for (int i = 0; i < list->count; ++i) {
      const attribute &a = list->items[i];
      // Each attribute with this key gives one annotation slot, its first value. The type, count
      // and pointer are tested before that value is read.
      if (a.key != 30301 || a.value_type != 'i' || a.value_count < 1 || !a.values) continue;
      int annotation = a.values[0].i;
      // The slot comes from attribute data, so its type is checked before it is tagged. For view 7
      // the annotation receives CaptureId_7.
      if (writer_type(block->slots, annotation) != GCO_DIMENSION2) continue;
      writer_pmi().add_capture_pmi(view, annotation);
      log_info("PMI Entity %d belongs to Capture %s (ascii)\n", annotation, name);
      set_capture_name_attr(block, annotation, name);
    }
  }
}

void add_capture_ditto_trees(gco_block *block) {
  for (int slot = 0; slot < block->count; ++slot) {
    const gco_data &s = block->slots[slot];
    // Roots are independent dittos; the mark that dispatched() requires is not tested here.
    if (s.status >= 0 && s.header && s.header->type == GCO_DITTO && s.header->dependency == 'n')
      explode_capture_tree(block, slot);
  }
}

namespace {

void explode_capture_branch(gco_block *block, int ditto, std::vector<int> &path) {
  const gco_ditto *body =
      static_cast<const gco_ditto *>(writer_body(block->slots, ditto, GCO_DITTO));
  const gco_detail *detail =
      body ? static_cast<const gco_detail *>(writer_body(block->slots, body->detail, GCO_DETAIL))
           : nullptr;
  bool any = false;
  // Path holds the details open on the current branch. A ditto without a body pushes -1, so that
  // the pop below always has its match.
  path.push_back(body ? body->detail : -1);
  for (int i = 0; detail && i < detail->nmembers; ++i) {
    int member = detail->members[i];
    if (writer_type(block->slots, member) != GCO_DITTO) continue;
    any = true;
    log_debug("Assy Captures Exploded Tree ditto %d -> ditto %d\n", ditto, member);
    // The pair is recorded before the cycle test, so a ditto that leads back to an open detail
    // still shows as a child but is not followed. If detail 5 contains ditto 9, which places
    // detail 5 again, 9 is listed and the descent ends there.
    writer_pmi().add_ditto_child(ditto, member);
    const gco_ditto *child =
        static_cast<const gco_ditto *>(writer_body(block->slots, member, GCO_DITTO));
    bool cycle = false;
    for (int open : path)
      if (child && open == child->detail) cycle = true;
    // The depth limit of 1000 bounds the recursion even where no cycle is found.
    if (!cycle && path.size() < 1000) explode_capture_branch(block, member, path);
  }
  // Popping lets a sibling branch use the same detail again; only repeats along one branch count
  // as a cycle.
  path.pop_back();
  if (!any) {
    // A child of -1 marks a ditto that has no dittos below it.
    log_debug("Assy Captures Exploded Tree ditto %d -> -1\n", ditto);
    writer_pmi().add_ditto_child(ditto, -1);
  }
}

} // namespace

void explode_capture_tree(gco_block *block, int ditto) {
  std::vector<int> path;
  explode_capture_branch(block, ditto, path);
}
