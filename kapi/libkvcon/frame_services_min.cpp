// The least of the frame services whose own parts are not built yet: model
// sync through the file-sync library and the external writer library. Each
// refuses the work it cannot do and says what is missing.
#include <cstdio>
#include <string>

#include "ikvcon.h"
#include "kpg.h"
#include "krcp.h"

// Method 1 has no way to the workspace and method 2 leaves it to the
// converter; method 3 needs the workgroup manager's file-sync library, which
// is not built.
int kvconSyncModel(krcpFile *recipe, const char *source, const char *workspace, const char *part,
                   const char *form, char *localPath, char **outSource, char **outWorkspace,
                   void **outHandle) {
  (void)workspace, (void)part, (void)form, (void)localPath;
  if (outSource) *outSource = nullptr;
  if (outWorkspace) *outWorkspace = nullptr;
  if (outHandle) *outHandle = nullptr;
  const char *shown = source ? source : "<NULL>";
  int method = recipe ? krcpNodeGetInt(recipe->adapterNode, "hailmoorMethod", 1) : 1;
  switch (method) {
    case 1: {
      char text[2048];
      std::snprintf(text, sizeof text,
                    "No method of accessing Hailmoor dataset - cannot convert [%s]. Probably file "
                    "sync is not enabled on worker side.",
                    shown);
      kpgError(13025, 1, "%s\n", text);
      std::string line = std::string("$MSG$ ERROR: ") + text + "\n";
      kvconServerWrite(static_cast<int>(line.size()), line.c_str());
      return 0;
    }
    case 2:
      IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Hailmoor access via adapter (%d)\n", method);
      return 1;
    case 3:
      kpgError(13032, 1, "The file-sync library is not built: [%s] cannot be fetched\n", shown);
      return 0;
    default:
      kpgFatal("Hailmoor access method incorrectly configured (%d)\n", method);
      return 0;
  }
}

int kvconExternWriterLoad(kvfFile *file, const char *format) {
  (void)file;
  kpgWarning(1, "External writer libraries are not built: no writer for [%s]\n",
             format ? format : "<NULL>");
  return -1;
}
kvconStructureWrite kvconExternWriterGetStructureWrite(void) { return nullptr; }
kvconShapeWrite kvconExternWriterGetShapeWrite(void) { return nullptr; }
const char *kvconExternWriterGetExtension(void) { return nullptr; }

// Nothing is ever fetched through the file-sync library (method 3 above), so
// there is no fetched file to close.
void kvconSyncFileClose(void) {}
