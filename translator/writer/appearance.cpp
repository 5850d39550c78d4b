// Appearances, materials and textures: before an entity's geometry is added
// its material, colour, opacity or texture becomes the output-file object's
// current appearance; an instance node gets the appearance of its ditto.
// Appearances are shared through their keys.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kapp.h"
#include "kpg.h"
#include "kvf.h"
#include "writer_internal.h"

// Chooses the appearance an entity or instance node is written with, trying material first, then
// colour with opacity or texture. Material parameters are gathered into a record, matched against
// the shared material_table, and the resulting index and owner give the appearance its name.
// Colours get their name from rk_appearance_key and textures from their file name, so a later
// entity with the same name reuses what the file already holds. The entity path leaves its result
// in file->currentAppearance, which must be set before the geometry is added, while the instance
// path writes the node's appearanceOverride. With a design in slot 0, its material or colour can
// take precedence over the entity's own.
struct rk_material_record {
  std::string name; // empty: none
  int material = -1;
  double colours[5][3]; // diffuse copy, ambient, diffuse, emissive, specular; -1 unset
  double scalars[6];    // opacity, shininess, ambient, diffuse, emissive, specular coefficients
  std::string textures[6];
  bool has_texture[6] = {};
};

namespace {

enum { DIFFUSE_COPY, AMBIENT, DIFFUSE, EMISSIVE, SPECULAR };
enum { OPACITY, SHININESS, AMBIENT_COEFF, DIFFUSE_COEFF, EMISSIVE_COEFF, SPECULAR_COEFF };

constexpr int KEY_OPACITY = 99991006;
constexpr int KEY_MATERIAL_REF = 60010;
constexpr int KEY_TEXTURE = 46240;

std::vector<rk_material_record> material_table;

bool materials_rendered(void) {
  return writer_options.materials && writer_options.render_materials;
}

bool design_in_slot_zero(const gco_data *slots) { return writer_type(slots, 0) == GCO_DESIGN; }

// The entity's colour as three components; false when it has none or it
// cannot be converted.
bool entity_colour(const gco_data *slots, int id, double rgb[3]) {
  int system = 0, value = 0;
  if (!writer_is_live(slots, id)) return false;
  if (get_colour_attribute(const_cast<gco_data *>(slots), id, &system, &value) != 0) return false;
  return convert_gco_colour(system, value, &rgb[0], &rgb[1], &rgb[2]) >= 0;
}

void set_current(kvfFile *file, kappAppearance *appearance) {
  // A null appearance is ignored, so after a failed creation the previous current appearance stays
  // in force.
  if (file && appearance) file->currentAppearance = appearance;
}

// Reads file->appearances without a check; callers make sure that file and its appearance list
// exist first.
kappAppearance *find_named(kvfFile *file, const char *name) {
  for (kappAppearance *a = file->appearances->appearanceFirst; a; a = a->next)
    if (a->name && strcmp(a->name, name) == 0) return a;
  return nullptr;
}

void to_float(const double in[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(in[i]);
}

// A new appearance of the name with a material of the colour and opacity.
kappAppearance *add_translucent(kvfFile *file, const char *key, const double rgb[3],
                                double opacity) {
  kappMaterial *material = kappMaterialCreate();
  if (!material) return nullptr;
  float colour[3];
  to_float(rgb, colour);
  memcpy(material->ambient, colour, sizeof colour);
  memcpy(material->diffuse, colour, sizeof colour);
  memcpy(material->specular, colour, sizeof colour);
  material->opacity = static_cast<float>(opacity);
  // The file may answer with a material it already holds. Only then is the new one still ours to
  // free; otherwise the file keeps it. The appearance below follows the same rule.
  kappMaterial *kept = kappFileAddMaterial(file->appearances, material);
  if (kept != material) kappMaterialFree(material);
  kappAppearance *appearance = kappAppearanceCreate();
  if (!appearance) return nullptr;
  kappAppearanceSetName(appearance, key);
  appearance->material = kept;
  kappAppearance *added = kappFileAddAppearance(file->appearances, appearance);
  if (added != appearance) kappAppearanceFree(appearance);
  return added;
}

double opacity_of(kvfFile *file, const gco_data *slots, int id) {
  // Stays 1.0, fully opaque, when the entity has no opacity or opacity is switched off, because
  // get_entity_opacity then leaves it untouched.
  double opacity = 1.0;
  get_entity_opacity(file, const_cast<gco_data *>(slots), id, &opacity);
  return opacity;
}

// Steps 5 to 10 of the entity appearance: the colour (and opacity) made current.
void apply_colour(kvfFile *file, gco_data *slots, int id, const double rgb[3]) {
  // Opacity is part of the key, so the same colour at two opacities gives two separate
  // appearances.
  double opacity = opacity_of(file, slots, id);
  if (!file || !file->appearances) {
    log_info("App File not avaiable - set colour state\n");
    return;
  }
  char key[96];
  rk_appearance_key(rgb, opacity, key, sizeof key);
  char *texture = get_entity_texture_path_qx(file, slots, id);
  for (kappAppearance *a = file->appearances->appearanceFirst; a; a = a->next) {
    if (!a->name) continue;
    bool by_key = strcmp(a->name, key) == 0;
    // Textured appearances are named after their texture, as done further down, so this match lets
    // a second entity with the same image share the first one's appearance. The list is walked in
    // order and the first match by either name wins.
    bool by_texture = texture && strcmp(a->name, texture) == 0;
    if (!by_key && !by_texture) continue;
    if (by_texture) log_info("Using existing texture %s\n", texture);
    log_info("Existing Appearance found %s\n", a->name);
    set_current(file, a);
    free(texture);
    return;
  }
  free(texture);
  // Translucent colours return here, so a new texture appearance is made only for entities with an
  // opacity of 1 or more.
  if (opacity < 1.0) {
    set_current(file, add_translucent(file, key, rgb, opacity));
    return;
  }
  float colour[3];
  to_float(rgb, colour);
  kappAppearance *plain = kappFileGetColourAppearance(file->appearances, colour);
  kappTexture *map =
      writer_options.textures == 1 ? get_entity_texture_qx(file, slots, id) : nullptr;
  if (map) {
    kappAppearance *textured = kappAppearanceCreate();
    kappAppearanceSetName(textured, map->name);
    textured->diffuseTexture = map;
    textured->diffuseModulate = 0;
    kappAppearance *added = kappFileAddAppearance(file->appearances, textured);
    if (added != textured) kappAppearanceFree(textured);
    set_current(file, added);
    return;
  }
  set_current(file, plain);
}

bool face_colour(const gco_data *slots, int id, int fallback_system, int fallback_value,
                 double rgb[3]) {
  // The face's own colour comes first, then that of its surface, then the caller's fallback, which
  // counts only when its value is above 0.
  if (entity_colour(slots, id, rgb)) return true;
  const gco_face *face = static_cast<const gco_face *>(writer_body(slots, id, GCO_FACE));
  if (face && entity_colour(slots, face->surfid, rgb)) return true;
  return fallback_value > 0 &&
         convert_gco_colour(fallback_system, fallback_value, &rgb[0], &rgb[1], &rgb[2]) >= 0;
}

bool close(double a, double b) { return std::fabs(a - b) <= 1e-4; }

// Numbers may differ by up to 1e-4, and two unset entries, both -1, count as equal. The material
// slot must match too, so equal looks from different material entities stay apart. Names are not
// compared, which lets find_or_add_material replace a placeholder name.
bool same_record(const rk_material_record &a, const rk_material_record &b) {
  for (int c = 0; c < 5; ++c)
    for (int k = 0; k < 3; ++k)
      if (!close(a.colours[c][k], b.colours[c][k])) return false;
  for (int s = 0; s < 6; ++s)
    if (!close(a.scalars[s], b.scalars[s])) return false;
  if (a.material != b.material) return false;
  for (int t = 0; t < 6; ++t)
    if (a.has_texture[t] != b.has_texture[t] || a.textures[t] != b.textures[t]) return false;
  return true;
}

void read_parameter(rk_material_record &record, const gco_material_parameter *p) {
  if (!p || p->numitems < 1 || !p->item) return;
  auto number = [&](int i) {
    // Items beyond numitems read as -1, the same mark as a component that was never set.
    if (i >= p->numitems) return -1.0;
    return p->format == 'f' ? static_cast<double>(p->item[i].f) : p->item[i].d;
  };
  auto triple = [&](double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = number(k);
  };
  static const int texture_types[6] = {99991016, 99991017, 99991018, 99991019, 99991020, 99991011};
  switch (p->type) {
    case 99991001:
      triple(record.colours[AMBIENT]);
      return;
    case 99991002:
      triple(record.colours[DIFFUSE]);
      // Both diffuse entries are filled together; set_entity_material_qx tests the copy to see
      // whether the material has a diffuse colour at all.
      triple(record.colours[DIFFUSE_COPY]);
      return;
    case 99991003:
      triple(record.colours[SPECULAR]);
      return;
    case 99991004:
      triple(record.colours[EMISSIVE]);
      return;
    case 99991005:
      record.scalars[SHININESS] = number(0) * 128;
      return;
    case 99991006:
      record.scalars[OPACITY] = number(0);
      return;
    case 99991007:
      record.scalars[AMBIENT_COEFF] = number(0);
      return;
    case 99991008:
      record.scalars[DIFFUSE_COEFF] = number(0);
      return;
    case 99991009:
      record.scalars[SPECULAR_COEFF] = number(0);
      return;
    case 99991015:
      record.scalars[EMISSIVE_COEFF] = number(0);
      return;
    default:
      break;
  }
  for (int t = 0; t < 6; ++t) {
    // The texture types differ from one another, so at most one entry is filled per parameter. A
    // path that does not resolve leaves has_texture false.
    if (p->type != texture_types[t] || p->format != 't' || !p->item[0].t) continue;
    if (char *found = resolve_texture_path(p->item[0].t)) {
      record.textures[t] = found;
      record.has_texture[t] = true;
      free(found);
    }
  }
}

void set_triple(float out[3], const double in[3]) {
  // A negative first component means unset, and the value the new material was created with is
  // kept.
  if (in[0] < 0) return;
  for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(in[k]);
}

} // namespace

void rk_appearance_key(const double colour[3], double opacity, char *buffer, size_t size) {
  unsigned channel[3];
  for (int i = 0; i < 3; ++i) {
    double v = colour[i] * 255.0;
    // Converting a negative or too large double to unsigned is undefined, so such values, and NaN,
    // become 0. Fractions are cut off: 0.7 gives 178, which is b2 in hex.
    channel[i] = v > 0 && v < 4294967295.0 ? static_cast<unsigned>(v) : 0;
  }
  // Grey 0.7 at opacity 1 gives "b2b2b21", and at opacity 0.5 "b2b2b20.5". Both the colour path
  // and the instance path build their names here, which is how they find each other's translucent
  // appearances.
  snprintf(buffer, size, "%x%x%x%g", channel[0], channel[1], channel[2], opacity);
}

int set_entity_appearance_qx(kvfFile *file, gco_data *slots, int id, int fallback_system,
                             int fallback_value) {
  // The design is tried before the entity itself. The test for id 0 also ends the recursion below,
  // which calls back with slot 0.
  if (id != 0 && design_in_slot_zero(slots)) {
    if (materials_rendered()) {
      if (set_entity_material_qx(file, slots, 0)) return 0;
    } else if (writer_options.flush_colours &&
               set_entity_appearance_qx(file, slots, 0, fallback_system, fallback_value) == 0) {
      return 0;
    }
  }
  double rgb[3];
  bool coloured;
  if (writer_type(slots, id) == GCO_FACE) {
    if (materials_rendered()) {
      int ditto = writer_globals.current_material_ditto;
      // An overriding ditto is asked before the solid. The face itself is not asked for a
      // material; it takes the one of its solid.
      if (ditto >= 0 && writer_options.override_mats && set_entity_material_qx(file, slots, ditto))
        return 0;
      const gco_face *face = static_cast<const gco_face *>(slots[id].body);
      if (face && set_entity_material_qx(file, slots, face->solid)) return 0;
    }
    coloured = face_colour(slots, id, fallback_system, fallback_value, rgb);
  } else {
    if (materials_rendered() && set_entity_material_qx(file, slots, id)) return 0;
    coloured = entity_colour(slots, id, rgb);
  }
  if (!coloured) {
    // For slot 0 the failure is reported, so that the recursive call above falls through to the
    // entity's own colour. Other entities get a light grey instead.
    if (id == 0) return -1;
    rgb[0] = rgb[1] = rgb[2] = 0.7;
  }
  apply_colour(file, slots, id, rgb);
  return 0;
}

// Returns 1 when a material appearance was made current and 0 when the caller should go on to the
// colour. A material without a diffuse colour counts as none.
int set_entity_material_qx(kvfFile *file, gco_data *slots, int id) {
  int owner = id;
  int index = get_gco_mat(slots, id, &owner);
  log_debug("material index %d\n", index);
  if (index < 0 || material_table[index].colours[DIFFUSE_COPY][0] < 0) return 0;
  if (!file || !file->appearances) return 0;
  // The reference is taken after get_gco_mat, which may grow the table and move its records.
  // Nothing below adds to the table, so it stays valid.
  const rk_material_record &record = material_table[index];
  // The owner is part of the name, so two entities using one material get separately named
  // appearances, such as "mat3-12" and "mat3-40". The pointer holds only until the next
  // get_material_name call.
  const char *name = get_material_name(index, owner);
  if (kappAppearance *found = find_named(file, name)) {
    set_current(file, found);
    return 1;
  }
  kappMaterial *material = kappMaterialCreate();
  kappAppearance *appearance = material ? kappAppearanceCreate() : nullptr;
  if (!appearance) {
    if (material) kappMaterialFree(material);
    return 0;
  }
  set_triple(material->ambient, record.colours[AMBIENT]);
  set_triple(material->diffuse, record.colours[DIFFUSE_COPY]);
  // Applied after the copy, so a set diffuse colour has the last word.
  set_triple(material->diffuse, record.colours[DIFFUSE]);
  set_triple(material->specular, record.colours[SPECULAR]);
  set_triple(material->emissive, record.colours[EMISSIVE]);
  if (record.scalars[SPECULAR_COEFF] >= 0)
    material->shininess = static_cast<float>(127 * record.scalars[SPECULAR_COEFF]);
  if (record.scalars[OPACITY] >= 0) material->opacity = static_cast<float>(record.scalars[OPACITY]);
  kappMaterial *kept = kappFileAddMaterial(file->appearances, material);
  if (kept != material) kappMaterialFree(material);
  kappAppearanceSetName(appearance, name);
  appearance->material = kept;
  kappAppearance *added = kappFileAddAppearance(file->appearances, appearance);
  if (added != appearance) kappAppearanceFree(appearance);
  set_current(file, added);
  return added ? 1 : 0;
}

// Returns -1 without a node and passes on a non-zero colour lookup result. It returns 0 otherwise,
// even when the colour cannot be converted or there is no file to hold an appearance.
int set_instance_colour_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto) {
  if (!node) return -1;
  if (writer_options.flush_colours && ditto != 0 && design_in_slot_zero(slots)) {
    double rgb[3];
    if (entity_colour(slots, 0, rgb) && file && file->appearances) {
      // The design's colour goes through the file's current appearance, so this branch changes
      // that as well; the ditto's own colour below is set on the node alone.
      apply_colour(file, slots, 0, rgb);
      node->appearanceOverride = file->currentAppearance;
      return 0;
    }
  }
  int system = 0, value = 0;
  int lookup =
      writer_is_live(slots, ditto) ? get_colour_attribute(slots, ditto, &system, &value) : -1;
  if (lookup != 0) return lookup;
  double rgb[3];
  if (convert_gco_colour(system, value, &rgb[0], &rgb[1], &rgb[2]) < 0) return 0;
  if (!file || !file->appearances) return 0;
  double opacity = opacity_of(file, slots, ditto);
  if (opacity < 1.0) {
    char key[96];
    rk_appearance_key(rgb, opacity, key, sizeof key);
    kappAppearance *found = find_named(file, key);
    node->appearanceOverride = found ? found : add_translucent(file, key, rgb, opacity);
    return 0;
  }
  float colour[3];
  to_float(rgb, colour);
  node->appearanceOverride = kappFileGetColourAppearance(file->appearances, colour);
  return 0;
}

int get_gco_mat(gco_data *slots, int id, int *owner) {
  if (writer_options.flush_colours && id != 0 && design_in_slot_zero(slots) &&
      writer_has_key(slots, 0, KEY_MATERIAL_REF)) {
    log_debug("get_gco_mat DESIGN\n");
    id = 0;
  }
  // Set before the material is looked up, so the caller gets the slot in use, 0 after the switch
  // to the design, even when the result is -1.
  if (owner) *owner = id;
  int material = writer_is_live(slots, id) ? get_int_attribute(slots, id, KEY_MATERIAL_REF) : -1;
  const gco_material *body =
      static_cast<const gco_material *>(writer_body(slots, material, GCO_MATERIAL));
  if (!body) return -1;
  log_debug("get_gco_mat MAT ID  %d\n", material);
  rk_material_record record;
  // Everything starts at -1, so parameters the material lacks can be told from a real 0.
  for (auto &colour : record.colours) colour[0] = colour[1] = colour[2] = -1;
  for (double &scalar : record.scalars) scalar = -1;
  record.material = material;
  if (body->name) record.name = body->name;
  for (int i = 0; i < body->num_render_parameters && body->render; ++i)
    read_parameter(record, body->render[i]);
  return find_or_add_material(&record);
}

// Returns the index of the record in the table. Records are not removed, so an index stays valid
// while pointers into the table may not. With the materials option off, each call appends a new
// record without searching.
int find_or_add_material(const rk_material_record *record) {
  if (!record) return -1;
  if (writer_options.materials) {
    for (size_t i = 0; i < material_table.size(); ++i) {
      rk_material_record &kept = material_table[i];
      if (!same_record(kept, *record)) continue;
      // A record that still has its placeholder, for instance "mat4" at index 4, takes the real
      // name once an equal record brings one.
      if (!record->name.empty() && kept.name == "mat" + std::to_string(i)) kept.name = record->name;
      return static_cast<int>(i);
    }
  }
  if (material_table.size() % 100 == 0) material_table.reserve(material_table.size() + 100);
  material_table.push_back(*record);
  int index = static_cast<int>(material_table.size() - 1);
  if (record->name.empty()) material_table[index].name = "mat" + std::to_string(index);
  return index;
}

const char *get_material_name(int index, int owner) {
  static std::string name;
  const char *base = index >= 0 && index < static_cast<int>(material_table.size()) &&
                             !material_table[index].name.empty()
                         ? material_table[index].name.c_str()
                         : "material";
  name = std::string(base) + "-" + std::to_string(owner);
  return name.c_str();
}

// Returns 1 and writes the value only if the attribute is present. Otherwise *opacity is
// untouched, so callers set their default beforehand.
int get_entity_opacity(kvfFile *, gco_data *slots, int id, double *opacity) {
  if (writer_options.opacity_off || !writer_is_live(slots, id)) return 0;
  double value = 1.0;
  if (get_double_attribute(slots, id, KEY_OPACITY, &value) != 0) return 0;
  if (opacity) *opacity = value;
  return 1;
}

int get_instance_opacity(kvfFile *file, gco_data *slots, int id, double *opacity) {
  return get_entity_opacity(file, slots, id, opacity);
}

int find_appearance_by_name(kvfFile *file, const char *name) {
  if (!file || !file->appearances || !name) return 0;
  kappAppearance *found = find_named(file, name);
  if (!found) return 0;
  set_current(file, found);
  return 1;
}

namespace {

// The first texture file of the entity that exists.
char *entity_texture_file(const gco_data *slots, int id) {
  if (!writer_is_live(slots, id) || !slots[id].attributes) return nullptr;
  const attribute_list *list = slots[id].attributes;
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != KEY_TEXTURE || a.value_type != 't' || a.value_count < 1 || !a.values ||
        !a.values[0].t)
      continue;
    // An attribute whose file does not exist is passed over and the next one tried. The path is
    // allocated and belongs to the caller.
    if (char *found = resolve_texture_path(a.values[0].t)) return found;
  }
  return nullptr;
}

} // namespace

// Gives the name the texture has in the output file, not the path on disk. The caller frees it.
char *get_entity_texture_path_qx(kvfFile *file, gco_data *slots, int id) {
  char *path = entity_texture_file(slots, id);
  if (!path) return nullptr;
  char *name = kvfFileTextureFileName(file, path);
  free(path);
  return name;
}

kappTexture *get_entity_texture_qx(kvfFile *file, gco_data *slots, int id) {
  if (writer_options.textures != 1 || !file || !file->appearances) return nullptr;
  char *path = entity_texture_file(slots, id);
  if (!path) return nullptr;
  char *name = kvfFileTextureFileName(file, path);
  kappTexture *added = nullptr;
  if (name) {
    kvfFileAddSource(file, KVF_SOURCE_TEXTURE, path, nullptr, nullptr, nullptr, nullptr);
    kappTexture *texture = kappTextureCreate();
    kappTextureSetName(texture, name);
    added = kappFileAddTexture(file->appearances, texture);
    // If the file already had this texture, its own object is returned and the new one is freed.
    if (added != texture) kappTextureFree(texture);
  }
  free(name);
  free(path);
  return added;
}

// Returns an allocated copy for the caller to free, or null when the path is empty or no such file
// exists. Backslashes are turned in the copy, so "maps\wood.png" is checked as "maps/wood.png".
char *resolve_texture_path(const char *path) {
  if (!path || !*path) return nullptr;
  std::string name = path;
  for (char &c : name)
    if (c == '\\') c = '/';
  if (kpgFileExists(name.c_str())) return strdup(name.c_str());
  return nullptr;
}
