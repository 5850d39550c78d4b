// Fixture builder for entity files (see gco_fixtures.h).
#include "gco_fixtures.h"

#include <cstring>

namespace {

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A frame whose axes are the model axes in another order: (y, z, x).
const double kTurned[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};

int add_attribute_list(gco_block *block, int id, attribute_list *list) {
  if (!list) return -1;
  const int rc = merge_entity_attributes(block->slots, id, list);
  free_attributes(&list);
  return rc;
}

// Attributes of every value type, the two fixed layouts among them.
int add_value_attributes(gco_block *block, int id) {
  const unsigned char mask[2] = {0xA5, 0x0F};
  std::string long_text(100, 'x');
  long_text.replace(10, 3, ",\n,"); // a line feed is written (and read back) as a blank
  for (char &c : long_text)
    if (c == '\n') c = ' ';
  attribute_list *list = create_attributes(
      1900, 8, GCO_KEY_VIEW_MASK, 'u', "VIEW_MASK", 't', 2, 12, mask, GCO_KEY_FIXED_RECORD, 'u',
      "FIXED", 'i', 8, 1, 2, 0.25, 3, -4.5, 5, 6, 7, 101, 'k', "SCALES", 'f', 2, 0.5, -1.25, 102,
      'u', "SHORTS", 's', 3, 1, -2, 32767, 103, 'u', "LETTERS", 'c', 2, 'a', -23, 104, 'k',
      "LENGTHS", 'd', 3, 1e-9, 123456.75, -0.125, 105, 'u', "TEXTS", 't', 3, "", long_text.c_str(),
      "caf\xc3\xa9", 106, 'u', "COUNT", 'i', 1, -2147483647);
  return add_attribute_list(block, id, list);
}

int add(gco_block *block, int type, void *body, int *ids, int &n) {
  const int id = body ? gco_fixture_add(block, type, body) : -1;
  ids[n++] = id;
  return id;
}

} // namespace

int gco_fixture_add(gco_block *block, int type, void *body, char dependency) {
  if (block->count >= block->capacity && grow_gco_block(block, 8) != 0) return -1;
  gco_data &slot = block->slots[block->count];
  slot.status = 0;
  slot.parent = -1;
  slot.header = create_entity_header(600, type, 0, 'm', 'y', 'y', dependency);
  slot.relations = nullptr;
  slot.attributes = nullptr;
  slot.body = body;
  return block->count++;
}

int gco_fixture_name(gco_block *block, int id, const char *name) {
  return add_tag_name_attribute(block->slots, id, name);
}

int gco_fixture_wireframe_part(gco_block *block) {
  int ids[32], n = 0;
  const double origin[3] = {0, 0, 0}, up[3] = {0, 0, 1}, x_axis[3] = {1, 0, 0};
  const double y_axis[3] = {0, 1, 0}, centre[3] = {1, 2, 3};
  add(block, 1, create_point(100, 1.5, -2.0, 3.0), ids, n);
  add(block, 2, create_conic(200, origin, 10.0, 0.0, 1.5, kIdentity), ids, n);
  add(block, 2, create_conic(204, centre, 0.25, 20.0, 10.0, 0.0, 6.25, kTurned), ids, n);
  add(block, 2, create_conic(208, centre, 0.5, 4.0, -2.0, 2.0, kIdentity), ids, n);
  add(block, 3, create_string(300, 3, 0.0, 0.0, 0.0, 1.0, 0.5, 0.0, 2.0, 0.0, 0.25, 304), ids, n);
  const double bspline[16] = {0, 0, 0, 1, 1, 2, 0, 1, 3, 2, 0, 1, 4, 0, 0, 1};
  add(block, 6, create_pcurve(700, 2, 4, bspline, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0), ids,
      n);
  const double arc[12] = {1, 0, 0, 1, 1, 1, 0, 0.5, 0, 1, 0, 1};
  const double knots[4] = {0, 0, 1, 1}, extents[2] = {0.25, 0.75};
  add(block, 6, create_pcurve(702, 2, 3, arc, knots, centre, 1, extents, 0, 1, 0, 126, 1), ids, n);
  const double net[16] = {0, 0, 0, 1, 10, 0, 0, 1, 0, 10, 1, 1, 10, 10, 2, 1};
  const double uv[2] = {0, 1};
  add(block, 7, create_psurface(802, 1, 1, 2, 2, net, 0.5, uv, uv, centre, 1, 0, 0, 1, 0, 128, 1),
      ids, n);
  const double bezier[24] = {0, 0, 0, 1, 5, 0, 2, 1, 10, 0, 0, 1,
                             0, 5, 1, 1, 5, 5, 3, 1, 10, 5, 1, 1};
  add(block, 7,
      create_psurface(801, 2, 1, 3, 2, bezier, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0),
      ids, n);
  const double plane_org[3] = {0, 0, 5};
  add(block, 22, create_plane(2500, 0, 0, 1, -5, plane_org, x_axis, y_axis), ids, n);
  add(block, 31, create_cylinder(3000, 5, origin, x_axis, up), ids, n);
  add(block, 32, create_cone(3100, 5, 0.5, centre, y_axis, x_axis), ids, n);
  add(block, 33, create_sphere(3200, 7, centre, up, y_axis), ids, n);
  add(block, 34, create_torus(3300, 10, 2, origin, x_axis, up), ids, n);

  gco_string *rise = create_string(302, 0.0, 0.0, 0.0, 0.0, 0.0, 10.0, 304);
  gco_conic *circle = create_conic(-1, nullptr);
  add(block, 8, create_tcylinder(1100, 0, 1, 3, rise, 2, circle), ids, n);
  gco_pcurve *profile = copy_pcurve(reinterpret_cast<gco_pcurve **>(&block->slots[ids[5]].body));
  gco_generator *profile_gen = create_generator(1200, 6, reinterpret_cast<void **>(&profile));
  add(block, 9, create_srevolution(1300, 0, 6.25, rise, profile_gen), ids, n);
  gco_string *ruling = create_string(300, 2, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 304);
  gco_generator *bottom = create_generator(1200, 3, reinterpret_cast<void **>(&rise));
  gco_generator *apex = create_generator(-1, 0, nullptr);
  add(block, 10, create_rsurface(1400, 1, 0, 0.0, 1.0, ruling, bottom, apex), ids, n);
  gco_psurface *patch =
      copy_psurface(reinterpret_cast<gco_psurface **>(&block->slots[ids[7]].body));
  add(block, 8, create_tcylinder(1100, -1, 2, 3, rise, 7, patch), ids, n);
  const int members[3] = {ids[1], ids[4], ids[6]}, senses[3] = {1, -1, 1}, info[3] = {0, 2, 0};
  add(block, 44, create_comp_crv(3700, 3, members, senses, info, 7, 12.5), ids, n);
  for (gco_generator *g : {profile_gen, bottom, apex}) free_generator(&g);
  free_string(&rise);
  free_string(&ruling);
  free_conic(&circle);
  free_pcurve(&profile);
  free_psurface(&patch);
  for (int i = 0; i < n; ++i)
    if (ids[i] < 0) return -1;

  // Frames, names, colours, relations and headers of several kinds.
  gco_data *slots = block->slots;
  gco_fixture_name(block, ids[0], "P1");
  add_colour_attribute(slots, ids[0], GCO_COLOUR_RGB, 0x00FF00);
  gco_fixture_name(block, ids[4], "a polyline, with a comma");
  add_value_attributes(block, ids[4]);
  slots[ids[4]].relations = create_relations(1700, 2, 7, 'r', 8, -1, 'p', 2147483647);
  slots[ids[2]].header->layer = 12;
  slots[ids[2]].header->show = 'n';
  slots[ids[3]].header->mark = 'x';
  slots[ids[3]].header->extra = -3;
  slots[ids[9]].parent = ids[16];
  slots[ids[16]].status = 5;
  return 0;
}

namespace {

const char *const kSampleNames[] = {"wireframe.catpart.vwr", "wireframe_binary.catpart.vwr",
                                    nullptr};

} // namespace

const char *const *gco_fixture_sample_names(void) { return kSampleNames; }

int gco_fixture_sample(const std::string &name, gco_block *block) {
  if (name.rfind("wireframe", 0) == 0) return gco_fixture_wireframe_part(block);
  return -1;
}

int gco_fixture_write_samples(const char *directory) {
  int result = 0;
  for (const char *const *name = kSampleNames; *name; ++name) {
    gco_block block{nullptr, 0, 0, 10};
    const double unit = model_unit_factor;
    model_unit_factor = 1.0;
    const std::string path = std::string(directory) + "/" + *name;
    const int form = std::strstr(*name, "binary") ? 0 : 1;
    if (gco_fixture_sample(*name, &block) != 0 ||
        write_gco_file(path.c_str(), form, block.slots, block.count) != 0)
      result = -1;
    model_unit_factor = unit;
    free_gco_block(&block);
  }
  return result;
}
