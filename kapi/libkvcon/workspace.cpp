// Workspace texts of data-management jobs: the password they may carry never
// reaches a log or a message.
#include <cstdio>
#include <string>

#include "kvcon.h"

void kvconMaskPassword(const char *workspace, char *out, size_t size) {
  if (!out || size == 0) return;
  std::string text = workspace ? workspace : "";
  static const char marker[] = ":passwd:";
  size_t at = text.find(marker);
  if (at != std::string::npos) text = text.substr(0, at + sizeof marker - 1) + "***";
  std::snprintf(out, size, "%s", text.c_str());
}
