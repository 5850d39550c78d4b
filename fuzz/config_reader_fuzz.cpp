// Reading a configuration back: the adapter record, the worker script and the
// recipe of a set-up directory, each a part of the input (parts cut at "@@@@"
// lines), read by the configuration program's reader into its Tcl array.
#include <tcl.h>

#include "config_fuzz.h"
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kcnf.h"
#include "kreg.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::startConfigProgram();
  kcnfAddHXBROptions("zmbsync.dll", 1);
  kcnfTclInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  fuzz::quiet();
  std::vector<std::string> part = fuzz::parts(data, size, 3);
  fuzz::write("adapter.qxi", part[0]);
  fuzz::write("quenbyworker.bat", part[1]);
  fuzz::write("quenby_qx.rcp", part[2]);
  Tcl_Eval(kcnf.interp, "unset -nocomplain main");
  int result = kcnfConfigRead(fuzz::scratch().c_str());
  if (result < -1 || result > 1) fuzz::fail("read result out of range");
  kcnfWorkerLine line;
  kcnfParseWorkerScript(part[1].c_str(), 1, &line);
  if (!line.refused && line.port[0])
    for (const char *c = line.port; *c; ++c)
      if (*c < '0' || *c > '9') fuzz::fail("a port that is no number was taken");
  return 0;
}
