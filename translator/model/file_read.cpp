// The entity file reader: header, slot array, the entity loop with its
// per-entity messages, the reference check of what was read and the
// polygon conversion; and the table of body readers and writers by type.
#include "file_internal.h"
#include "gco.h"
#include "rk_shell.h"

#include <cmath>
#include <cstdlib>

namespace {

template <class T, void (*put)(gco_file_writer *, const T *, int *)>
void put_as(gco_file_writer *writer, const void *body, int *status) {
  put(writer, static_cast<const T *>(body), status);
}

struct body_io {
  gco_body_reader get;
  gco_body_writer put;
};

const body_io *body_io_of(int type) {
  static const body_io table[GCO_MAX_TYPE + 1] = {
      /* 0 */ {nullptr, nullptr},
      /* 1 */ {get_point, put_as<gco_point, put_point>},
      /* 2 */ {get_conic, put_as<gco_conic, put_conic>},
      /* 3 */ {get_string, put_as<gco_string, put_string>},
      /* 4 */ {get_text_entity, put_as<gco_text, put_text>},
      /* 5 */ {nullptr, nullptr},
      /* 6 */ {get_pcurve, put_as<gco_pcurve, put_pcurve>},
      /* 7 */ {get_psurface, put_as<gco_psurface, put_psurface>},
      /* 8 */ {get_tcylinder, put_as<gco_tcylinder, put_tcylinder>},
      /* 9 */ {get_srevolution, put_as<gco_srevolution, put_srevolution>},
      /* 10 */ {get_rsurface, put_as<gco_rsurface, put_rsurface>},
      /* 11 */ {get_dimension, put_dimension},
      /* 12 */ {nullptr, nullptr},
      /* 13 */ {get_design, put_as<gco_design, put_design>},
      /* 14 */ {get_drawing, put_as<gco_drawing, put_drawing>},
      /* 15 */ {get_view, put_as<gco_view, put_view>},
      /* 16 */ {get_espace, put_as<gco_espace, put_espace>},
      /* 17 */ {nullptr, nullptr},
      /* 18 */ {nullptr, nullptr},
      /* 19 */ {nullptr, nullptr},
      /* 20 */ {nullptr, nullptr},
      /* 21 */ {nullptr, nullptr},
      /* 22 */ {get_plane, put_as<gco_plane, put_plane>},
      /* 23 */ {get_vertex, put_as<gco_vertex, put_vertex>},
      /* 24 */ {get_edge, put_as<gco_edge, put_edge>},
      /* 25 */ {get_face, put_as<gco_face, put_face>},
      /* 26 */ {get_bsolid, put_as<gco_bsolid, put_bsolid>},
      /* 27 */ {get_bsolid, put_as<gco_bsolid, put_bsolid>},
      /* 28 */ {get_fsol, put_as<gco_fsol, put_fsol>},
      /* 29 */ {get_psol, put_psol},
      /* 30 */ {get_csol, put_as<gco_csol, put_csol>},
      /* 31 */ {get_cylinder, put_as<gco_cylinder, put_cylinder>},
      /* 32 */ {get_cone, put_as<gco_cone, put_cone>},
      /* 33 */ {get_sphere, put_as<gco_sphere, put_sphere>},
      /* 34 */ {get_torus, put_as<gco_torus, put_torus>},
      /* 35 */ {get_detail, put_as<gco_detail, put_detail>},
      /* 36 */ {get_ditto, put_as<gco_ditto, put_ditto>},
      /* 37 */ {get_dimension2, put_dimension2},
      /* 38 */ {get_xhatch, put_xhatch},
      /* 39 */ {get_cst, put_as<gco_cst, put_cst>},
      /* 40 */ {get_constraint, put_as<gco_constraint, put_constraint>},
      /* 41 */ {get_sketch, put_as<gco_sketch, put_sketch>},
      /* 42 */ {get_expression, put_as<gco_expression, put_expression>},
      /* 43 */ {nullptr, nullptr},
      /* 44 */ {get_comp_crv, put_as<gco_comp_crv, put_comp_crv>},
      /* 45 */ {get_detail, put_as<gco_detail, put_detail>},
      /* 46 */ {get_view_3d, put_as<gco_view_3d, put_view_3d>},
      /* 47 */ {get_fsol2, put_as<gco_fsol2, put_fsol2>},
      /* 48 */ {get_material, put_as<gco_material, put_material>},
  };
  return type >= 0 && type <= GCO_MAX_TYPE && gco_entity_type_info(type) ? &table[type] : nullptr;
}

// The least bytes one entity record takes: the marker and the thirteen values
// of a frame without relations or attributes.
constexpr long long kTextFrameBytes = 28;
constexpr long long kBinaryFrameBytes = 41;

bool count_fits(const gco_file_reader *r, int n) {
  return n >= 0 && gco_reader_fits(r, n, 1, 1) &&
         static_cast<long long>(n) * (r->text ? kTextFrameBytes : kBinaryFrameBytes) <=
             r->size - r->consumed + (r->length - r->position) + 1;
}

// Slots from first on were not read completely: no walker may take them for
// live entities.
void retire_slots(gco_block *block, int first) {
  for (int i = first; block->slots && i < block->count; ++i) {
    block->slots[i].status = GCO_STATUS_FREE;
    if (!block->slots[i].header) block->slots[i].parent = GCO_PARENT_NONE;
  }
}

// What a body read implies for its slot: an open brep is type 27, a group's
// body carries the group type and its positive NUM_ALLOC the member count,
// and a material is printed.
void apply_read_rules(gco_data &slot) {
  switch (slot.header->type) {
    case GCO_BREP:
      if (static_cast<gco_bsolid *>(slot.body)->open != 0) slot.header->type = GCO_OPEN_BREP;
      break;
    case GCO_GROUP: {
      auto *group = static_cast<gco_detail *>(slot.body);
      group->type = GCO_GROUP;
      int alloc = 0;
      get_num_alloc_attribute(&slot, 0, &alloc);
      if (alloc > 0) set_num_alloc_attribute(&slot, 0, group->nmembers);
      break;
    }
    case GCO_MATERIAL:
      dump_material(static_cast<gco_material *>(slot.body));
      break;
    default:
      break;
  }
}

// Reads the body of slot i by its header's type; 0 or a failure, reported by
// the caller with the kind word.
int read_body(gco_file_reader *r, gco_block *block, int i, bool *first_design) {
  gco_data &slot = block->slots[i];
  const int type = slot.header->type;
  if (type == GCO_REDUNDANT) return 0;
  const body_io *io = body_io_of(type);
  if (!io) {
    log_error("Error - unrecognised entity type %d\n", type);
    return -1;
  }
  if (!io->get) {
    log_error("Error - reading %s bodies is not built yet\n", gco_entity_kind_word(type));
    return -1;
  }
  const int rc = io->get(r, &slot.body);
  if (type == GCO_DESIGN && *first_design) {
    *first_design = false;
    add_cad_source_attribute(&slot, &block->source_code);
  }
  if (rc == 0 && slot.body) apply_read_rules(slot);
  return rc;
}

// The kind word of the per-entity messages; type 0 entries say what they stand for.
void kind_word(const gco_data &slot, char *buffer, size_t size) {
  const int type = slot.header->type;
  const char *what = type != GCO_REDUNDANT                        ? ""
                     : slot.status == GCO_STATUS_REDUNDANT_EDGE   ? " edge"
                     : slot.status == GCO_STATUS_REDUNDANT_VERTEX ? " vertex"
                                                                  : "";
  std::snprintf(buffer, size, "%s%s", gco_entity_kind_word(type), what);
}

enum { kAllRead = 0, kMarkerFailed = -1, kEntityFailed = -2 };

// The entity loop; *done is the number of entities read completely.
int read_entities(gco_file_reader *r, gco_block *block, int *done) {
  bool first_design = true;
  for (int i = 0; i < block->count; *done = ++i) {
    int id = 0;
    if (get_gco_marker(r, &id) != 0) {
      log_error("Error in reading gco file entity %d header\n", i);
      return kMarkerFailed;
    }
    if (id != i) {
      log_error("Error in synchronization of gco file entity %d header %d\n", i, id);
      return kMarkerFailed;
    }
    gco_data &slot = block->slots[i];
    int rc = get_entity_ids(r, &slot);
    if (!rc) rc = get_entity_header(r, &slot);
    if (!rc) rc = get_relations(r, &slot);
    if (!rc) rc = get_attributes(r, &slot);
    if (rc) return kEntityFailed;
    rc = read_body(r, block, i, &first_design);
    char word[64];
    kind_word(slot, word, sizeof word);
    if (rc) {
      log_error("Error for gco id %d - %s entity\n", i, word);
      return kEntityFailed;
    }
    log_read("gco id %d - %s entity read\n", i, word);
  }
  return kAllRead;
}

// Reads the header into the block: version, count (and the slot array) and
// the unit factor. 0, or -1 after its message.
int read_header(gco_file_reader *r, gco_block *block) {
  int version = 0, n = 0;
  if (get_gco_int(r, &version) != 0) {
    log_error("Error in reading gco file version\n");
    return -1;
  }
  if (get_gco_int(r, &n) != 0 || !count_fits(r, n)) {
    log_error("Error in reading gco file entity count\n");
    return -1;
  }
  if (n > 0) {
    block->slots = static_cast<gco_data *>(std::calloc(5L * n, sizeof(gco_data)));
    if (!block->slots) {
      log_error("Error - Out of Memory for gco block processing\n");
      return -1;
    }
  }
  block->count = n;
  block->capacity = 5 * n;
  double unit = 0;
  if (get_gco_double(r, &unit) != 0 || !std::isfinite(unit) || unit <= 0) {
    // Every tolerance is divided by the factor: it must be a positive number.
    log_error("Error in reading gco file units value\n");
    return -1;
  }
  model_unit_factor = unit;
  return 0;
}

} // namespace

int gco_fail_with(const char *message, int rc) {
  log_error("%s", message);
  return rc ? rc : -1;
}

gco_body_reader gco_body_reader_of(int type) {
  const body_io *io = body_io_of(type);
  return io ? io->get : nullptr;
}

gco_body_writer gco_body_writer_of(int type) {
  const body_io *io = body_io_of(type);
  return io ? io->put : nullptr;
}

int read_gco_file(const char *path, gco_block *block) {
  if (!block || block->slots) {
    log_error("Error in opening gco file %s\n", path ? path : "");
    return -1;
  }
  block->source_code = 10;
  gco_file_reader r;
  if (open_gco_file(path, &r) != 0) {
    log_error("Error in opening gco file %s\n", path ? path : "");
    return -1;
  }
  if (read_header(&r, block) != 0) {
    retire_slots(block, 0);
    close_gco_file(&r);
    return -1;
  }
  int done = 0;
  const int outcome = read_entities(&r, block, &done);
  close_gco_file(&r);
  retire_slots(block, done);
  const int refused = check_gco_references(block->slots, done);
  if (outcome == kMarkerFailed) return -1;
  convert_fsol_polygons(block->slots, block->count);
  return outcome == kAllRead && refused == 0 ? block->count : -1;
}
