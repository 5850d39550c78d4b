// The stroke engine's driver: the annotation pre-pass (text rebuild and
// consistency check) and the stroking pass that turns marked annotations
// into rendered ones, steered by the option settings.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "rk_annotation.h"
#include "rk_shell.h"

namespace {

bool is_annotation(const gco_data &slot) {
  return slot.header && slot.header->type == GCO_DIMENSION2;
}

// Callers cast the body straight away, so an annotation without one does not count as live, nor
// does a slot of negative status.
bool is_live_annotation(const gco_data &slot) {
  return slot.status >= 0 && is_annotation(slot) && slot.body;
}

// Tests neither status nor body, so stroke_dim2_block checks both itself before it strokes a
// marked slot.
bool is_marked(const gco_data &slot) { return is_annotation(slot) && slot.header->mark == 'm'; }

// stat follows symbolic links, so a link to a regular file passes, while a directory or a null
// path does not.
bool regular_file(const char *path) {
  struct stat st {};
  return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The annotation dump of the debug switch.
void dump_if_debug(const gco_data &slot) {
  if (debug_switch) dump_dimension2(static_cast<const gco_dimension2 *>(slot.body));
}

// A stroker of the annotation's kind: 1 dimension stroker, 2 surface finish, 0 none.
int stroker_of(int dim_type) {
  // Kinds outside these ranges give 0: type 5, for instance, has no stroker and stroke_dim2_block
  // logs it and goes on.
  if ((dim_type >= 0 && dim_type <= 3) || (dim_type >= 8 && dim_type <= 13) || dim_type == 15 ||
      dim_type == 27 || dim_type == 28)
    return 1;
  return dim_type == 14 ? 2 : 0;
}

void write_dump(gco_block *block, const char *dump_name, const char *suffix) {
  // Without a dump name no dumps are written. With "out" the two passes write "out.pp" and
  // "out.stroked".
  if (!dump_name) return;
  const std::string name = std::string(dump_name) + suffix;
  write_gco_file(name.c_str(), 0, block->slots, block->count);
}

// The first int value of the slot's attribute of the key, or fallback.
int int_attribute(const gco_data &slot, int key, int fallback) {
  const attribute_list *list = slot.attributes;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    // The first attribute of the key decides. If it holds no int the fallback is returned, and
    // later ones of the same key are not looked at.
    if (a.key == key)
      return a.value_type == 'i' && a.value_count > 0 && a.values ? a.values[0].i : fallback;
  }
  return fallback;
}

// Read through int_attribute: the first as a flag, where any value but 0 switches it on, the
// second as the slot index of the twin.
constexpr int kFlatToScreenKey = 30314, kSemanticLinkKey = 30311;

// A flat-to-screen note is written as a floating markup whose text the
// writer reads from the UTF-8 text blocks after the rendered copy's first:
// those of its semantic twin, else its own (when UTF-8) are kept there.
void keep_floating_text(gco_block *block, int id, const gco_dimension2 *own) {
  // The fallback of -1 fails the range test below, so a note without a link simply uses its own
  // text.
  const int link = int_attribute(block->slots[id], kSemanticLinkKey, -1);
  const gco_dimension2 *source = own && dim2_uses_stroke_font(own) ? own : nullptr;
  if (link >= 0 && link < block->count && is_live_annotation(block->slots[link])) {
    const auto *twin = static_cast<const gco_dimension2 *>(block->slots[link].body);
    if (dim2_uses_stroke_font(twin)) source = twin;
  }
  // Taken from the slot after stroking, so this is the rendered replacement and not the body the
  // note came with.
  auto *rendered = static_cast<gco_dimension2 *>(block->slots[id].body);
  if (!source || source->ntext <= 0 || !source->text) return;
  // Makes room for every source block at once. ntext grows only with each copy really made, so
  // null or failed blocks leave no gaps.
  auto **grown = static_cast<Gco_char_block2 **>(std::realloc(
      rendered->text,
      sizeof(Gco_char_block2 *) * static_cast<size_t>(rendered->ntext + source->ntext)));
  if (!grown) return;
  rendered->text = grown;
  for (int t = 0; t < source->ntext; ++t)
    if (source->text[t])
      if (Gco_char_block2 *copy = copy_dimension2_text(source->text[t]))
        rendered->text[rendered->ntext++] = copy;
}

// Strokes one annotation by its kind: the stroker's result.
int stroke_one(gco_block *block, int id, int kind) {
  gco_data &slot = block->slots[id];
  auto *d = static_cast<gco_dimension2 *>(slot.body);
  // The copy is made before stroking, because a successful stroker frees the old body and its
  // texts with it. Other annotations skip the cost.
  gco_dimension2 *own = int_attribute(slot, kFlatToScreenKey, 0) ? copy_dimension2(&d) : nullptr;
  const int result =
      kind == 1 ? stroke_dim2(block->slots, id) : stroke_dim2_sfinish(block->slots, id);
  // Texts are added only when the stroker succeeded and put a new body in the slot.
  if (own && result == 0 && slot.body != d) keep_floating_text(block, id, own);
  free_dimension2(&own);
  return result;
}

} // namespace

int reset_stxt_line_flags(gco_data *slots, int gco_id) {
  auto *d = static_cast<gco_dimension2 *>(slots[gco_id].body);
  for (int t = 0; d && d->text && t < d->ntext; ++t) {
    Gco_char_block2 *b = d->text[t];
    if (!b || b->nlines <= 0 || b->nstxt <= 0 || !b->stxt) continue;
    for (int k = 0; k < b->nstxt; ++k) {
      gco_dim2_stxt *S = b->stxt[k];
      if (!S) continue;
      if (S->origin_in_use == 2) S->origin_in_use = 0;
      if (S->origin_in_use != 3) continue;
      S->origin_in_use = 0;
      ++S->nline;
      // Keeps the rule that no moved sub-text has a line number above the line count of its block.
      if (b->nlines < S->nline) b->nlines = S->nline;
    }
  }
  return 0;
}

// Works on live annotations whether marked or not, and returns the sum of the changes counted by
// check_dim_consistency. Cleared line flags and rebuilt texts are not in that sum.
int preprocess_dim2_block(gco_block *block) {
  int total = 0;
  for (int id = 0; block && block->slots && id < block->count; ++id) {
    gco_data &slot = block->slots[id];
    if (!is_live_annotation(slot)) continue;
    const auto *d = static_cast<const gco_dimension2 *>(slot.body);
    if (d->dim_type == 23 || d->dim_type == 24 || d->sub_type == -2 ||
        d->sub_type == GCO_DIM2_RENDERED)
      continue;
    char *name = get_name_attribute_copy(block->slots, id);
    log_debug("\nINFO : Preprocessing dim2 id %d", id);
    if (name)
      log_debug(" '%s'\n", name);
    else
      log_debug("\n");
    std::free(name);
    dump_if_debug(slot);
    // The order matters: the line markers are resolved first, since the texts are then built from
    // the sub-texts, and the consistency check comes last.
    reset_stxt_line_flags(block->slots, id);
    build_dim2_texts_from_stxt(block->slots, id);
    // Fetched from the slot again and not taken from d, which was read before the rebuild.
    auto *body = static_cast<gco_dimension2 *>(slot.body);
    if (body->ngraphics < 0) body->ngraphics = 0;
    const int n = check_dim_consistency(block->slots, id);
    if (n == 0) continue;
    log_debug("INFO : %d mods made to dim2 id %d\n", n, id);
    dump_if_debug(slot);
    total += n;
  }
  return total;
}

// On 0 name holds a strdup copy that the caller must free. On -1 it is left as it was. An
// environment variable naming no regular file is reported and the default path is tried.
int find_stroke_font_map_file(char *&name) {
  const char *env = std::getenv("RK_MAP_FONT_STROKED_FILE");
  if (env) {
    if (regular_file(env)) {
      name = strdup(env);
      log_info("\nINFO : Stroked font mapping file set to '%s'\n", env);
      log_info("INFO :    via environment variable RK_MAP_FONT_STROKED_FILE\n");
      return 0;
    }
    log_info("\nINFO : environment variable RK_MAP_FONT_STROKED_FILE = '%s'\n", env);
    log_info("INFO :   but file does NOT EXIST - checking Morvane supplied file\n");
  }
  const char *inst = std::getenv("RK_INST");
  if (!inst || !*inst) log_error("ERROR : RK_INST not set\n");
  // Without RK_INST the program's own data directory is looked in.
  const std::string path = stroke_data_directory() + "font_map.txt";
  if (!regular_file(path.c_str())) {
    log_info("\nINFO : Unable to set stroked font mapping file\n");
    log_info("\nINFO :  derived font mapping file '%s' does not exist\n", path.c_str());
    return -1;
  }
  name = strdup(path.c_str());
  log_info("\nINFO : Stroked font mapping file set to (Morvane default) '%s'\n", path.c_str());
  log_info("INFO : ==> You can change this either by\n");
  log_info("     :      setting the environment variable RK_MAP_FONT_STROKED_FILE\n");
  log_info("     :     or by\n");
  log_info("     :      using the command line arg \n");
  log_info("     :               map_font_stroked file-name \n");
  return 0;
}

// Takes the pointers and counts by reference and resets them, so the globals passed in do not keep
// freed addresses and a repeated call finds nothing to free.
int free_stroke_font_tables(stroke_font_file *&file_list, int &file_count, stroke_font_data *&fonts,
                            int &font_count) {
  log_debug("nfontFiles = %d\n", file_count);
  if (file_list && file_count > 0) {
    for (int i = 0; i < file_count; ++i) std::free(file_list[i].path);
    std::free(file_list);
    file_list = nullptr;
    file_count = 0;
  }
  log_debug("nfonts = %d\n", font_count);
  if (fonts && font_count > 0) {
    // The arrays inside each font go before the table that points to them.
    for (int i = 0; i < font_count; ++i) free_stroke_font_data(fonts[i]);
    std::free(fonts);
    fonts = nullptr;
    font_count = 0;
  }
  return 0;
}

// The block must not be null and must have slots, which run_stroke_engine checks first.
int stroke_dim2_block(gco_block *block) {
  // Roughness texts are completed before the fonts are loaded from the block, so that the added
  // digits and signs are already in its texts.
  prepare_roughness_dim2s(block);
  load_stroke_font_data(block);
  const bool all = general_options.stroke_all_pmi == 1;
  for (int id = 0; id < block->count; ++id) {
    gco_data &slot = block->slots[id];
    if (slot.status < 0 || !is_marked(slot) || !slot.body) continue;
    auto *d = static_cast<gco_dimension2 *>(slot.body);
    // Annotations that are already rendered are stroked again only under the stroke_all_pmi
    // setting.
    if (dim2_is_rendered(d) && !all) continue;
    log_debug("INFO : Stroking dim2 id %d, type = %d\n", id, d->dim_type);
    // Saved now, because after a successful stroke d may point to a freed body. It is written back
    // through the slot, to the new body or, after a failure, to the old one.
    const int picture = d->picture_number;
    const int kind = stroker_of(d->dim_type);
    if (kind == 0) {
      log_info("INFO : Error stroking dim2 id %d\n", id);
      continue;
    }
    const int result = stroke_one(block, id, kind);
    static_cast<gco_dimension2 *>(slot.body)->picture_number = picture;
    if (result != 0) {
      log_info("INFO : Error stroking dim2 id %d\n", id);
      continue;
    }
    log_debug("INFO : dim2 id %d stroked\n", id);
    dump_if_debug(slot);
  }
  return 0;
}

// Returns 1 when the stroking pass has run, even if single annotations failed, and 0 when there
// was nothing to stroke.
int run_stroke_engine(gco_block *block) {
  if (!block) {
    log_debug("Stroke Engine : Null GCO Block\n");
    return 0;
  }
  log_debug("INFO : Gco file contains %d entities\n", block->count);
  if (block->count <= 0 || !block->slots) {
    log_debug("Stroke Engine : No entities found\n");
    return 0;
  }
  // Looks for one marked annotation first, so that a block without any costs no font map search
  // and no font loading.
  bool any = false;
  for (int id = 0; id < block->count && !any; ++id) any = is_marked(block->slots[id]);
  if (!any) return 0;
  const char *option = general_options.stroked_font_map;
  // A map named in the settings replaces the current one on each run. Otherwise a map from an
  // earlier run is kept, and the search is made only when there is none.
  if (option && *option) {
    std::free(stroke_font_map_file);
    stroke_font_map_file = strdup(option);
  } else if (!stroke_font_map_file) {
    find_stroke_font_map_file(stroke_font_map_file);
  }
  stroke_dim2_block(block);
  // The font tables are dropped after each block, while the map file name stays for the next run.
  if (nfonts > 0) free_stroke_font_tables(stroke_font_files, nfontFiles, stroke_fonts, nfonts);
  return 1;
}

void stroke_pmi_block(gco_block *block, const char *dump_name) {
  const rk_general_settings &o = general_options;
  // debug_switch is global and read throughout the stroking code, so it is set for these two
  // passes only and then put back.
  const int saved = debug_switch;
  debug_switch = o.stroke_debug == 1 ? 1 : 0;
  // Each pass has its own setting. When both are on, the rebuild goes first, so stroking sees the
  // rebuilt texts.
  if (o.pmi_prepass == 1) {
    preprocess_dim2_block(block);
    write_dump(block, dump_name, ".pp");
  }
  if (o.stroke_pmi == 1) {
    if (run_stroke_engine(block) == 1) log_info("INFO : PMI has been stroked\n");
    write_dump(block, dump_name, ".stroked");
  }
  debug_switch = saved;
}
