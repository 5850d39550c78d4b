// The module table and the general utility library's own registration.
#include "kpg.h"

#include <cstdlib>
#include <cstring>

namespace {

char programSlotName[1] = "";

// The placeholder and the program's slot exist before anything registers.
kpgModule initialTable[2] = {
    {nullptr, "", "", KPG_MONITOR_SET},
    {programSlotName, "", "", KPG_MONITOR_SET},
};
// One saved flag word per module slot, so this array has to grow in step with the table.
uint32_t initialSaved[2] = {KPG_MONITOR_SET, KPG_MONITOR_SET};
uint32_t *savedFlags = initialSaved;

constexpr int TABLE_STEP = 8;

// Makes room for the entry at kpgModuleCount. The static arrays can't be handed to kpgRealloc, so
// the first call moves both to heap blocks of 8 slots. After that a count divisible by 8 means
// they are full: at count 8 they grow to 16.
void growTable() {
  if (kpgModuleTable == initialTable) {
    auto *table = static_cast<kpgModule *>(kpgMalloc(TABLE_STEP * sizeof(kpgModule)));
    auto *saved = static_cast<uint32_t *>(kpgMalloc(TABLE_STEP * sizeof(uint32_t)));
    memcpy(table, initialTable, sizeof initialTable);
    memcpy(saved, initialSaved, sizeof initialSaved);
    kpgModuleTable = table;
    savedFlags = saved;
  } else if (kpgModuleCount % TABLE_STEP == 0) {
    size_t size = kpgModuleCount + TABLE_STEP;
    kpgModuleTable = static_cast<kpgModule *>(kpgRealloc(kpgModuleTable, size * sizeof(kpgModule)));
    savedFlags = static_cast<uint32_t *>(kpgRealloc(savedFlags, size * sizeof(uint32_t)));
  }
}

bool machineIsLittleEndian() {
  const uint32_t probe = 1;
  unsigned char first;
  memcpy(&first, &probe, 1);
  return first == 1;
}

} // namespace

kpgModule *kpgModuleTable = initialTable;
int kpgModuleCount = 2;
int kpgModuleIndex = 0;

// A name that is already registered gives back its old index, and a null name maps to the
// program's slot 1. The search skips the two built-in slots, so the first new name gets index 2.
int kpgModuleRegister(const char *name) {
  if (name == nullptr) return 1;
  for (int i = 2; i < kpgModuleCount; i++)
    if (strcmp(kpgModuleTable[i].name, name) == 0) return i;
  // Has to run before the reference below is taken, because growing can move the table.
  growTable();
  kpgModule &record = kpgModuleTable[kpgModuleCount];
  record.name = kpgStrdup(name);
  record.description = "";
  record.version = "";
  record.monitorFlags = KPG_MONITOR_SET;
  // Gives the new slot a defined saved value, so a restore without a fresh save doesn't load
  // garbage.
  savedFlags[kpgModuleCount] = KPG_MONITOR_SET;
  return kpgModuleCount++;
}

// Stores the pointers without copying, so the strings must stay valid as long as the table uses
// them.
void kpgModuleSetInfo(int index, const char *description, const char *version) {
  if (index < 1 || index >= kpgModuleCount) return;
  kpgModuleTable[index].description = description ? description : "";
  kpgModuleTable[index].version = version ? version : "";
}

void kpgMonitorSaveFlags(void) {
  for (int i = 0; i < kpgModuleCount; i++) savedFlags[i] = kpgModuleTable[i].monitorFlags;
}

void kpgMonitorRestoreFlags(void) {
  for (int i = 0; i < kpgModuleCount; i++) kpgModuleTable[i].monitorFlags = savedFlags[i];
}

// KPG_MONITOR_SET stays on whatever the caller passes, and the placeholder at index 0 can't be
// changed here.
void kpgMonitorSetFlags(int index, uint32_t flags) {
  if (index >= 1 && index < kpgModuleCount)
    kpgModuleTable[index].monitorFlags = flags | KPG_MONITOR_SET;
}

uint32_t kpgMonitorGetFlags(int index) {
  if (index < 1 || index >= kpgModuleCount) return 0;
  return kpgModuleTable[index].monitorFlags;
}

int kpgLibraryRegister(void) {
  // The index is assigned before the init calls below, so a nested call from one of them would
  // return here.
  if (kpgModuleIndex != 0) return kpgModuleIndex;
  atexit(kpgExitHandler);
  kpgModuleIndex = kpgModuleRegister("kpg");
  kpgModuleSetInfo(kpgModuleIndex, "General Utility Library", "20.0.0.0-P5KNN2");
  if (!machineIsLittleEndian())
    kpgFatal("This machine is defined to be a Little endian machine but doesn't appear to be!\n");
  kpgUnitInit();
  kpgInternInit();
  kpgDirectoryInit();
  kpgLanguageInit();
  return kpgModuleIndex;
}
