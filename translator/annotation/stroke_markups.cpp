// Stroked annotation markups: a rendered annotation becomes one planar
// markup (or, flat to screen, a floating one) with its stroked graphics, and
// a separate leader markup in view mode and for flat-to-screen notes. The
// markups get the annotation's name, id, colour and markup type, its
// captures, highlight relations, references, semantic properties and ids.
//
// The colour override ("pmi_RGB") is decided from the options of the job
// being written, so a later job gets its own colour. An annotation of which
// nothing can be written is reported and counted as a write error, so the
// job's result says so; the rest of the model is still written.
#include <cstdlib>
#include <cstring>
#include <string>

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

constexpr int kCaptureKey = 30302;

// The two environment switches, read on the first call of a run.
int omit_semantic = -1, omit_ids = -1;

enum {
  MARKUP_NOTE = 0,
  MARKUP_BALLOON = 1,
  MARKUP_SET_DATUM = 2,
  MARKUP_SYMBOL = 3,
  MARKUP_SURFACE_FINISH = 4,
  MARKUP_TOLERANCE = 5,
  MARKUP_DIMENSION = 6,
  MARKUP_SET_DATUM_TARGET = 15
};

void set_type(kglMarkup *markup, int type) {
  if (markup) markup->flags = (markup->flags & ~0xFFu) | static_cast<uint32_t>(type);
}

kvfShape *assembly_shape(kvfAssembly *assembly) {
  return assembly->shape ? assembly->shape : kvfAssemblyCreateShape(assembly);
}

float unit_component(int value) { return value >= 1 ? static_cast<float>(value / 255.0) : 0.0f; }

// The override colour of the job's "pmi_RGB" text: true when it gives one.
bool override_colour(float colour[3]) {
  const char *text = writer_options.pmi_rgb;
  if (!text || std::strlen(text) <= 10) return false;
  for (int k = 0; k < 3; ++k) {
    const std::string digits(text + 4 * k, 3);
    colour[k] = unit_component(std::atoi(digits.c_str()));
  }
  return true;
}

void name_markup(kvfShape *shape, kglMarkup *markup, const char *name, const char *id) {
  kpgAttributeListSetName(&markup->attributes, name);
  kvfShapeAddAttributeId(shape, &markup->attributes);
  kpgAttributeListSetId(&markup->attributes, id);
}

// The centre of the markup's text geometry (view mode), stored for the
// visibility manager.
void store_box_centre(kglMarkup *markup, int index) {
  float centre[3] = {0, 0, 0};
  if ((markup->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_PLANAR) {
    kotLod *lod = kglMarkupFindLod(markup, 1, 0);
    const bool found = lod != nullptr;
    if (!lod) lod = kglMarkupFindLod(markup, 1, 1);
    kotBox box;
    if (lod && kotLodGetBBox(lod, &box) == 0) {
      for (int k = 0; k < 3; ++k)
        centre[k] =
            box.max[k] == box.min[k] ? box.min[k] : box.min[k] + (box.max[k] - box.min[k]) / 2;
      log_info(found ? "BBox center (found method 1)\n" : "BBox center (found method 2)\n");
    } else if (!found) {
      log_info("Markup - unable to create Text LOD\n");
    }
  } else {
    log_info("Markup Not Planar\n");
  }
  pmi_visibility_set_box_centre(index, centre[0], centre[1], centre[2]);
  log_info("BBox Center %d = [%g %g %g] (stored)\n", index, centre[0], centre[1], centre[2]);
}

// The main markup: the floating one of a flat-to-screen note, else a planar
// one; null when the note lacks its semantic data.
kglMarkup *main_markup(kvfFile *file, kvfAssembly *assembly, gco_data *slots, int index, int ditto,
                       const gco_dimension2 *body, const char *name, bool fts) {
  if (!fts) return kglMarkupCreatePlanar(assembly_shape(assembly)->meshGroup);
  double at[3];
  char *text = nullptr;
  if (!get_semantic_pmi_location(slots, index, &at[0], &at[1], &at[2]) ||
      !get_flat_to_screen_text(slots, index, &text)) {
    log_error("Flat to screen, requires semanitic PMI data!\n");
    return nullptr;
  }
  kglMarkup *markup = _put_pmi_flat_to_screen_markup(slots, ditto, index, body, file, assembly,
                                                     at[0], at[1], at[2], name, text);
  std::free(text);
  return markup;
}

} // namespace

void pmi_stroke_markups_reset(void) { omit_semantic = omit_ids = -1; }

void _pmi_stroke_set_colour(kvfFile *file, const Gco_char_block2 *block) {
  if (debug_trace_switch) log_info("_pmi_stroke_set_colour >>>> %d \n", 0);
  float colour[3] = {0, 0, 0};
  if (!override_colour(colour)) {
    const gco_dim2_stxt *stxt = block && block->nstxt > 0 && block->stxt ? block->stxt[0] : nullptr;
    int rgb[3] = {0, 0, 0};
    if (stxt) split_rgb_colour(stxt->params.colour, rgb);
    for (int k = 0; k < 3; ++k) colour[k] = unit_component(rgb[k]);
  }
  if (file && file->appearances) {
    kappAppearance *appearance = kappFileGetColourAppearance(file->appearances, colour);
    if (appearance) file->currentAppearance = appearance;
  }
  if (debug_trace_switch) log_info("_pmi_stroke_set_colour <<<<\n");
}

void set_markup_stroke_type(kglMarkup *markup, kglMarkup *leader, const gco_dimension2 *body) {
  int type = MARKUP_NOTE;
  switch (body ? body->dim_type : -1) {
    case 0:
    case 1:
    case 2:
      type = MARKUP_DIMENSION;
      break;
    case 10:
      type = MARKUP_TOLERANCE;
      break;
    case 11:
      type = MARKUP_SET_DATUM;
      break;
    case 12:
      type = MARKUP_SET_DATUM_TARGET;
      break;
    case 13:
      type = MARKUP_BALLOON;
      break;
    case 14:
      type = MARKUP_SURFACE_FINISH;
      break;
    case 15:
      type = MARKUP_SYMBOL;
      break;
    default:
      break;
  }
  set_type(markup, type);
  set_type(leader, type);
}

void _put_pmi_stroke_data_qx_add_capture_layer(kvfFile *, const attribute_list *list,
                                               const char *name, int, int index) {
  if (writer_options.disable_captures) return;
  if (debug_trace_switch)
    log_info("_put_pmi_stroke_data_qx_add_capture_layer >>>> %s\n", name ? name : "NULL");
  else
    log_info("Process pmi (stroked) entity - %s \n", name ? name : "NULL");
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != kCaptureKey || a.value_type != 't' || a.value_count < 1 || !a.values ||
        !a.values[0].t)
      continue;
    const std::string capture = std::string("qx") + a.values[0].t;
    log_info("\t PMI [%d] belongs to capture [%s]\n", index, capture.c_str());
    pmi_visibility_add_capture_pmi(index, capture.c_str());
  }
  if (debug_trace_switch) log_info("_put_pmi_stroke_data_qx_add_capture_layer <<<<\n");
}

int put_pmi_stroke_data_qx(kvfFile *file, kvfAssembly *assembly, gco_data *slots, int count,
                           int index, int ditto) {
  gco_data *slot = view_slot(slots, index);
  if (!file || !assembly || !slot) return -1;
  if (debug_trace_switch) log_info("put_pmi_stroke_data_qx >>>> %d %d\n", index, ditto);
  if (writer_options.hide_pmi_state && slot->header && slot->header->type == GCO_DIMENSION2 &&
      slot->header->show == 'n') {
    log_info("put_pmi_stroke_data_qx >>>> %d <<<< invisible skipping\n", index);
    return 0;
  }
  if (omit_semantic == -1) {
    omit_semantic = std::getenv("RK_V5_JY_PMI_OMIT_SEMANTIC_ATTRS") ? 1 : 0;
    omit_ids = std::getenv("RK_V5_JY_PMI_OMIT_ID_ATTRS") ? 1 : 0;
  }
  const bool fts = is_pmi_flat_to_screen(slots, index) == 1;
  if (!slot->header || slot->header->type != GCO_DIMENSION2 || !slot->body) {
    log_error("DIMENSION2 [%d] - stroked data, expected DIM2 entity\n", index);
    ++write_error_state;
    return -1;
  }
  const gco_dimension2 *body = static_cast<const gco_dimension2 *>(slot->body);
  double T[3], c0[3], c1[3], c2[3];
  if (body->ntext < 1 || get_pmi_annotation_frame(body, T, c0, c1, c2) != 0) {
    log_error("DIMENSION2 [%d] - stroked data, expected single text entity\n", index);
    ++write_error_state;
    return -1;
  }
  _pmi_stroke_set_colour(file, body->text[0]);
  const std::string name = _pmi_stroke_get_annotation_name(slot->attributes, index, "Note");
  log_info("DIM2 - stroked data name [%s]\n", name.c_str());
  log_info("DIM2 - stroked data orig [%g %g %g]\n", T[0], T[1], T[2]);
  _put_pmi_stroke_data_qx_add_capture_layer(file, slot->attributes, name.c_str(), ditto, index);

  kglMarkup *markup = main_markup(file, assembly, slots, index, ditto, body, name.c_str(), fts);
  if (!markup) {
    if (!fts) log_info("Markup create failed\n");
    ++write_error_state;
    return -1;
  }
  kvfShape *shape = assembly_shape(assembly);
  log_info("Markup name [%s]\n", name.c_str());
  const std::string id = _pmi_stroke_get_annotation_id(slots, index);
  log_info("Markup id [%s]\n", id.c_str());
  name_markup(shape, markup, name.c_str(), id.c_str());

  kglMarkup *leader = nullptr;
  if (writer_options.pmi_in_view_flip || fts) {
    log_info("Markup create seperate leader\n");
    leader = kglMarkupCreatePlanar(shape->meshGroup);
    const std::string leader_name = fts ? "leader_" + name : name;
    name_markup(shape, leader, leader_name.c_str(), get_leader_markup_id(slots, index));
  }
  put_pmi_highlights(slots, count, leader ? 1 : 0, ditto, index, index, markup);
  log_debug("Markup set stroke type ... \n");
  set_markup_stroke_type(markup, leader, body);
  file->lodKind = 2;
  log_debug("Markup add associations ...\n");
  _pmi_stroke_add_association(slots, count, index, ditto, markup, leader, slot->attributes);
  if (fts) {
    _pmi_stroke_create_3D_pnts_leaderOnly(file, assembly, leader, index, body, T, c0, c1, c2);
    kvfAssemblyAddMarkup(file, assembly, markup);
  } else {
    _pmi_stroke_create_3D_pnts(slots, file, assembly, markup, leader, index, body, T, c0, c1, c2);
  }
  if (!omit_semantic) {
    log_debug("Markup semantic attrs ...\n");
    put_semantic_pmi_attrs(file, assembly, markup, slots, index);
  } else {
    log_debug("Markup OMIT semantic attrs ...\n");
  }
  if (!omit_ids) {
    log_debug("Markup PMI ID attrs ...\n");
    put_pmi_id_attrs(file, assembly, markup, slots, index);
  } else {
    log_debug("Markup OMIT PMI ID attrs ...\n");
  }
  if (writer_options.pmi_in_view_flip) store_box_centre(markup, index);
  // A markup that no geometry reached is in no body: it is not written, as
  // the leader markup of an annotation whose leader mode draws nothing.
  if (!markup->shell) ++write_error_state; // no graphics: nothing of it reaches the file
  for (kglMarkup *m : {leader, markup})
    if (m && !m->shell) kglMarkupDestroy(m);
  if (debug_trace_switch) log_info("put_pmi_stroke_data_qx <<<<\n");
  return 0;
}
