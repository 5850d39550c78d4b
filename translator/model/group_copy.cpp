// The group copy: a copied group (type 45) gets a new body with the source's
// member ids, never a member-by-member copy. The slot copy of the block uses it,
// and so does the block copy of the repair passes, which stands above the model.
#include "gco.h"

int set_detail_copy(gco_data *dest, int dest_index, const void *source_group) {
  const auto *group = static_cast<const gco_detail *>(source_group);
  if (!dest || dest_index < 0 || !group) return -1;
  gco_detail *copy = create_detail(2701, group->nmembers, group->members);
  if (!copy) return -1;
  dest[dest_index].body = copy;
  set_num_alloc_attribute(dest, dest_index, copy->nmembers);
  return 0;
}
