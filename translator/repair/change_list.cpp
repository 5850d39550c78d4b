// The repair change list: while change recording is on, the repair passes
// note every entity they delete or change, in order, with its status at that
// moment; the translator's option parsing turns recording off and drops the
// list before each conversion.
#include <cstdlib>

#include "rk_repair.h"
#include "rk_shell.h"

int change_recording_mode = 0;

namespace {

repair_change_list *the_list = nullptr;

} // namespace

repair_change_list *get_change_list(void) { return the_list; }

repair_change_record *new_change_record(int id, int status, int action, int type) {
  auto *r = static_cast<repair_change_record *>(std::calloc(1, sizeof(repair_change_record)));
  if (!r) return nullptr;
  r->id = id, r->status = status, r->action = action, r->type = type, r->next = nullptr;
  return r;
}

repair_change_list *create_change_list(void) {
  the_list = static_cast<repair_change_list *>(std::calloc(1, sizeof(repair_change_list)));
  if (!the_list) change_recording_mode = -1;
  return the_list;
}

void add_change_record(int id, int status, int action, int type) {
  if (!the_list && !create_change_list()) return;
  repair_change_record *r = new_change_record(id, status, action, type);
  if (!r) {
    the_list->error = 1;
    return;
  }
  if (the_list->last)
    the_list->last->next = r;
  else
    the_list->first = r;
  the_list->last = r;
  ++the_list->total;
  if (type == GCO_VERTEX) ++the_list->vertices;
  if (type == GCO_EDGE) ++the_list->edges;
  if (type == GCO_FACE) ++the_list->faces;
  if (type == 26 || type == 27) ++the_list->solids;
}

void count_change_records(int count, int snapshot[2]) {
  snapshot[0] = count;
  snapshot[1] = the_list ? the_list->total : 0;
}

void drop_change_list(void) {
  change_recording_mode = 0;
  if (!the_list) return;
  for (repair_change_record *r = the_list->first; r;) {
    repair_change_record *next = r->next;
    std::free(r);
    r = next;
  }
  std::free(the_list);
  the_list = nullptr;
}
