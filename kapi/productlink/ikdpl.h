// Internal state of the product-link library, shared by its source files.
#pragma once

#include <string>

#include "kdpl.h"
#include "kpg_msg.h"

// The module index of "kdpl", 0 until the library is registered.
extern int ikdplModule;

#define IKDPL_MONITOR(topic, ...)                               \
  do {                                                          \
    if (ikdplModule != 0 && kpgMonitorOn(ikdplModule, (topic))) \
      kpgMonitorPrint(ikdplModule, __VA_ARGS__);                \
  } while (0)

// A node's name in messages: its source text, or "<UNNAMED>".
const char *ikdplComponentName(const kdplComponent *component);
// The text dumps that the print operations write.
void ikdplComponentText(const kdplComponent *component, int indent, std::string &out);
void ikdplParameterText(const kdplParameter *parameter, int indent, std::string &out);
std::string ikdplRequestText(const kdplRequest *request);
