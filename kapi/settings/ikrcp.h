// Internal helpers shared by the recipe sources.
#pragma once

#include <string>
#include <vector>

#include "krcp.h"
#include "kpg_msg.h"

// Arguments are evaluated only when the bit is on, so they must not carry needed side effects. The
// do/while keeps a call one statement, even before an else.
#define IKRCP_MONITOR(bit, ...)                                                              \
  do {                                                                                       \
    if (kpgMonitorOn(krcpModuleIndex, (bit))) kpgMonitorPrint(krcpModuleIndex, __VA_ARGS__); \
  } while (0)

double ikrcpTextToDouble(const char *text);
int ikrcpTextToInt(const char *text);
std::vector<std::string> &ikrcpGlobalSearchPaths(void);
void ikrcpApplyGlobalValues(kregNode *tree);
