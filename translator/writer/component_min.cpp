// Least form of the component geometry walk: the members of a detail go
// through the entity writer table of the block dispatch. What the walk does
// beyond that (solids of multi-solid details in child nodes, expanded-part
// body kinds, geometric-set points, the no-geometry switch, annotations and
// captures per component) is not built; a detail that asks for it is told so.
#include <cstdlib>

#include "kvf.h"
#include "writer_internal.h"

namespace {

int live_solids(const gco_data *slots, const gco_detail *detail) {
  int n = 0;
  for (int i = 0; i < detail->nmembers; ++i) {
    int type = writer_type(slots, detail->members[i]);
    if (type == GCO_BREP || type == GCO_OPEN_BREP || type == GCO_FSOL) ++n;
  }
  return n;
}

} // namespace

int put_component_geom_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail, int ditto,
                          const char *name, int, int verbose) {
  if (writer_options.materials && ditto < writer_globals.pre_expansion_count)
    writer_globals.current_material_ditto = ditto;
  const gco_detail *body = static_cast<const gco_detail *>(writer_body(slots, detail, GCO_DETAIL));
  int members = body && body->nmembers > 0 ? body->nmembers : 0;
  log_info("Process component [%s] detail %d diito %d, num ents %d\n", name ? name : "NULL", detail,
           ditto, members);
  if (getenv("RK_ZELO_VIEW_WRITE_NO_GEOM"))
    log_warn("RK_ZELO_VIEW_WRITE_NO_GEOM is not built: the geometry of [%s] is written\n",
             name ? name : "NULL");
  if (members == 0) return -1;
  if (writer_options.multi_body_expansion && live_solids(slots, body) > 1)
    log_warn("Multi-solid components are not built: the solids of [%s] share its node\n",
             name ? name : "NULL");
  gco_block *block = writer_block();
  for (int i = 0; i < members; ++i) {
    int member = body->members[i];
    int type = writer_type(slots, member);
    if (type < 0 || type == GCO_DITTO) continue;
    if (type == GCO_PLANE && slots[member].header->show == 'n' &&
        kept_options.omit_hidden_geometry) {
      log_info("Omit Hidden PLANE [%d]\n", member);
      continue;
    }
    set_entity_id_attr_qx(file, node, slots, member);
    if (type == GCO_DIMENSION || type == GCO_VIEW_3D) {
      if (type == GCO_DIMENSION && !writer_options.write_pmi) continue;
      log_warn(
          "Annotations and captures of components are not built: entity [%d] of [%s] not "
          "written\n",
          member, name ? name : "NULL");
      ++write_error_state;
      continue;
    }
    write_entity_qx(file, node, block, member, verbose, detail, 0);
  }
  return 0;
}

int put_solid_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int solid, int verbose,
                 int owner) {
  return WR_Brep_to_qx(file, node, slots, solid, verbose, owner);
}
