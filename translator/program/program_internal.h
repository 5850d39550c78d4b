// Helpers shared by the program's sources; not part of the public interface.
#pragma once

#include <cstdint>

struct kvfFile;
struct kregNode;

// Monitor topics of the program module (index 1 of the module table).
constexpr int RK_PROGRAM_MODULE = 1;
constexpr uint32_t RK_MONITOR_SETUP = 0x1;
constexpr uint32_t RK_MONITOR_STAGE = 0x10;

// A monitor line of the program module when its topic is on.
void rk_monitor(uint32_t topic, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A line of the debug trace ("RKC_DEBUG") on standard output.
void rk_debug_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The node the translator's recipe keys are read from (null without a recipe).
kregNode *rk_recipe_node(kvfFile *file);
