// Checked access to the entities of the block being written, attribute
// look-ups by name, the monitor channel and the recipe. Every id the writer
// follows (a ditto's detail, a detail's members, a material reference) comes
// from the file, so each is checked against the block before it is used.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "kpg.h"
#include "krcp.h"
#include "kvf.h"
#include "writer_internal.h"

namespace {

// Keeps the block being written and answers questions about its entities by id. set_writer_block
// must run first, because without a block the count is 0 and each look-up refuses its id. The
// slots passed in must be those of the current block, as ids are checked against its count. A
// separate map ties assembly nodes to detail numbers until it is cleared.
gco_block *current_block = nullptr;
std::unordered_map<const kvfAssembly *, int> detail_tags;

} // namespace

void set_writer_block(gco_block *block) { current_block = block; }

gco_block *writer_block(void) { return current_block; }

int writer_entity_count(void) { return current_block ? current_block->count : 0; }

int writer_is_live(const gco_data *slots, int id) {
  if (!slots || id < 0 || id >= writer_entity_count()) return 0;
  const gco_data &slot = slots[id];
  // The header is tested as well, so writer_type may read through it.
  return slot.status >= 0 && slot.header ? 1 : 0;
}

int writer_type(const gco_data *slots, int id) {
  return writer_is_live(slots, id) ? slots[id].header->type : -1;
}

// Gives the body only when the type matches, so the caller can cast the pointer. Don't ask for
// type -1: writer_type uses it for a refused id.
void *writer_body(const gco_data *slots, int id, int type) {
  return writer_type(slots, id) == type ? slots[id].body : nullptr;
}

// Checks the range only, not whether the entity is live, so attributes of a slot that isn't live
// are found too. The first match counts.
const attribute *writer_named_attribute(const gco_data *slots, int id, const char *name) {
  if (!slots || id < 0 || id >= writer_entity_count() || !name) return nullptr;
  const attribute_list *list = slots[id].attributes;
  if (!list) return nullptr;
  for (int i = 0; i < list->count; ++i)
    if (strcmp(list->items[i].name, name) == 0) return &list->items[i];
  return nullptr;
}

const char *writer_text_attribute(const gco_data *slots, int id, const char *name) {
  if (!slots || id < 0 || id >= writer_entity_count() || !name) return nullptr;
  const attribute_list *list = slots[id].attributes;
  if (!list) return nullptr;
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    // An attribute with the right name but no string value is passed over and the search goes on.
    // The text returned still belongs to the attribute.
    if (strcmp(a.name, name) == 0 && a.value_type == 't' && a.value_count > 0 && a.values &&
        gco_attribute_holds_strings(&a))
      return a.values[0].t;
  }
  return nullptr;
}

int writer_has_key(const gco_data *slots, int id, int key) {
  if (!slots || id < 0 || id >= writer_entity_count()) return 0;
  const attribute_list *list = slots[id].attributes;
  if (!list) return 0;
  for (int i = 0; i < list->count; ++i)
    if (list->items[i].key == key) return 1;
  return 0;
}

void writer_monitor(const char *format, ...) {
  if (!kpgMonitorOn(1, RK_WRITER_MONITOR)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer messages are cut at 1023 characters.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Passed through "%s" so that percent signs in the finished text are not read as formats.
  kpgMonitorPrint(1, "%s", text);
}

kregNode *writer_recipe(kvfFile *file) {
  return file && file->recipe ? file->recipe->adapterNode : nullptr;
}

// A variable set to an empty value still counts as set.
int writer_env(const char *name) { return getenv(name) ? 1 : 0; }

// The key is the node's address, so clear the tags before nodes are freed; a new node at the same
// address would inherit the old tag.
void set_component_detail_tag(kvfAssembly *node, int detail) {
  if (node) detail_tags[node] = detail;
}

void clear_component_detail_tags(void) { detail_tags.clear(); }

int get_component_detail_tag(const kvfAssembly *node) {
  auto found = detail_tags.find(node);
  return found == detail_tags.end() ? -1 : found->second;
}

uint8_t writer_hide_state(void) {
  int hiding = writer_options.hiding;
  // Only 2, 3 and 4 pass through; any other setting gives 1.
  return static_cast<uint8_t>(hiding >= 2 && hiding <= 4 ? hiding : 1);
}
