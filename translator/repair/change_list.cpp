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

// Moves the total and the counter of the record type by delta.
void count_record(int type, int delta) {
  the_list->total += delta;
  if (type == GCO_VERTEX) the_list->vertices += delta;
  if (type == GCO_EDGE) the_list->edges += delta;
  if (type == GCO_FACE) the_list->faces += delta;
  if (type == GCO_BREP || type == GCO_OPEN_BREP) the_list->solids += delta;
}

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
  count_record(type, 1);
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

void drop_change_record(repair_change_record **cursor, repair_change_record *previous) {
  repair_change_record *r = cursor ? *cursor : nullptr;
  if (!r || !the_list) return;
  if (previous)
    previous->next = r->next;
  else
    the_list->first = r->next;
  if (the_list->last == r) the_list->last = previous;
  count_record(r->type, -1);
  *cursor = r->next;
  std::free(r);
}

namespace {

// Whether a slot with an id in [from, to) (and, type non-negative, of that
// header type) has the status.
bool status_among(const gco_data *slots, int from, int to, int status, int type) {
  for (int id = from; id < to; ++id)
    if (slots[id].status == status &&
        (type < 0 || (slots[id].header && slots[id].header->type == type)))
      return true;
  return false;
}

// A record made after the snapshot that only names what the repair itself
// made and took away again: an entity of the snapshot whose status a new
// slot took over, or a new vertex, or a new entity whose status an old one
// of its type holds.
bool undone_since(const gco_data *slots, int count, int before, const repair_change_record *r) {
  if (r->id < before) return status_among(slots, before, count, r->status, -1);
  return r->type == GCO_VERTEX || status_among(slots, 0, before, r->status, r->type);
}

} // namespace

void prune_change_records(gco_data *slots, int count, const int snapshot[2]) {
  if (!slots || !snapshot || count <= snapshot[0] || !the_list) return;
  repair_change_record *previous = nullptr, *r = the_list->first;
  for (int k = 0; r && k < snapshot[1]; ++k) previous = r, r = r->next;
  while (r) {
    if (undone_since(slots, count, snapshot[0], r)) {
      drop_change_record(&r, previous);
    } else {
      previous = r, r = r->next;
    }
  }
  previous = nullptr, r = the_list->first;
  while (r) {
    bool repeated = false;
    for (const repair_change_record *q = the_list->first; q != r && !repeated; q = q->next)
      repeated = q->status == r->status;
    if (repeated) {
      drop_change_record(&r, previous);
    } else {
      previous = r, r = r->next;
    }
  }
}
