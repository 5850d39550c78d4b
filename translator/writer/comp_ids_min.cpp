// Least forms of the component identifiers: the occurrence tree and the flush
// of identifiers through the path maps are not built. Asked for either, the
// writer says so; a flush that is asked for stops the translation, since
// identifiers the server relies on would otherwise be wrong.
#include "writer_internal.h"

void create_occurrence_tree(gco_block *) {
  log_warn("The occurrence tree is not built: occurrences share their details\n");
}

int flush_component_ids(gco_block *) {
  if (!writer_options.process_comp_id || !writer_globals.comp_id_attr_name[0]) return 1;
  log_error("Component identifiers are not built: the attribute %s is not processed\n",
            writer_globals.comp_id_attr_name);
  return 0;
}
