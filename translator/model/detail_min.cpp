// The detail record (types 35 and 45) as far as the block's slot copy, its
// free and the group copy need it: a counted list of member entity ids.
#include "gco.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

gco_detail *new_detail(int type, int n, const int *ids) {
  auto *detail = static_cast<gco_detail *>(std::calloc(1, sizeof(gco_detail)));
  if (!detail) {
    print_gco_error(GCO_ERR_NO_MEMORY, "create_detail");
    return nullptr;
  }
  detail->type = type;
  // A count of zero or less gives a record without a list, and nmembers stays 0.
  if (n <= 0) return detail;
  // Missing ids are reported, but the caller still gets an empty record; null is returned only
  // when memory runs out.
  if (!ids) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_detail");
    return detail;
  }
  detail->members = static_cast<int *>(std::malloc(sizeof(int) * n));
  if (!detail->members) {
    print_gco_error(GCO_ERR_NO_MEMORY, "create_detail");
    std::free(detail);
    return nullptr;
  }
  std::memcpy(detail->members, ids, sizeof(int) * n);
  // Set after the list is in place, so a nonzero count implies an array of that many ids.
  detail->nmembers = n;
  return detail;
}

} // namespace

gco_detail *create_detail(int form, ...) {
  if (form == 0 || form == -1) return new_detail(35, 0, nullptr);
  if (form == 2 || form == -2) return new_detail(45, 0, nullptr);
  if (form != 2700 && form != 2701) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_detail");
    return new_detail(35, 0, nullptr);
  }
  // Reached only by forms 2700 and 2701, which must pass a count and an id array; the others may
  // pass nothing more.
  va_list args;
  va_start(args, form);
  const int n = va_arg(args, int);
  const int *ids = va_arg(args, const int *);
  va_end(args);
  return new_detail(form == 2700 ? 35 : 45, n, ids);
}

gco_detail *copy_detail(gco_detail **detail) {
  if (!detail || !*detail) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_detail");
    return nullptr;
  }
  // The ids are duplicated, so both records must be released with free_detail.
  return create_detail(2700, (*detail)->nmembers, (*detail)->members);
}

void free_detail(gco_detail **detail) {
  if (!detail || !*detail) return;
  std::free((*detail)->members);
  std::free(*detail);
  *detail = nullptr;
}
