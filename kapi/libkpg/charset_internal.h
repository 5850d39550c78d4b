// Internals shared by the character-set sources (not part of the public header).
#pragma once

#include "kpg_charset.h"
#include "kpg_msg.h"

#include <cstddef>
#include <cstdint>

// A MONITOR line of the character-set topic of the "kpg" module.
#define CHARSET_MONITOR(...)                               \
  do {                                                     \
    if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_CHARSET)) \
      kpgMonitorPrint(kpgModuleIndex, __VA_ARGS__);        \
  } while (0)

// Unit of the Windows-1252 table for bytes 0x80..0x9F; '?' for the five
// undefined bytes.
extern const kpgWchar ikpgCP1252High[32];

// Name of a set for messages and table files; "Unknown" for an invalid index.
const char *ikpgCharSetName(int set);

// Reports one of the table errors 1030, 1031, 1032 once for a run of failures
// of the same set.
void ikpgCharSetReportMissing(int code, int set, const char *otherName);

// Code-page tables (loaded on demand, never freed).
// Decodes text with the set's ".m2u" table into out (room for one unit per byte
// plus the terminator); the table must be loaded. Returns the unit count.
int ikpgTableDecode(int set, const char *text, kpgWchar *out);
// Bytes of one unit through the set's ".u2m" table; -1 when unmapped.
int ikpgTableEncodeUnit(int set, kpgWchar unit, char *out);
// Longest encoding of the set's ".u2m" table (1 without one).
int ikpgTableWidth(int set);

// The platform's narrow encoding ("Default", the locale's codeset).
// Narrow to UTF-16 into *buffer (grown with kpgRealloc, capacity in units),
// invalid bytes as '?'; returns the unit count or -1 when the codeset has no
// converter.
int ikpgDefaultToWide(const char *text, size_t length, kpgWchar **buffer, size_t *capacity);
// UTF-16 to narrow into *buffer (capacity in bytes); with substitute set,
// units without an encoding become '?', otherwise they fail the conversion.
// Returns the byte count or -1.
int ikpgDefaultFromWide(const kpgWchar *units, size_t count, bool substitute, char **buffer,
                        size_t *capacity);
