// The configuration program's state as quenby_qx_config_20_0 has it after an
// empty command line, its installation root the fuzz target's scratch
// directory; shared by the targets of the configuration program.
#pragma once

#include "fuzz_common.h"
#include "kcnf.h"
#include "kreg.h"

namespace fuzz {

inline void startConfigProgram() {
  start(kregLibraryRegister);
  kcnfStateReset();
  kcnfUseVariant("quenby_qx", 1);
  std::snprintf(kcnf.configName, sizeof kcnf.configName, "quenby_qx_config");
  kpgProgramSetName(kcnf.configName);
  kcnf.installRoot = kpgStrdup(scratch().c_str());
}

} // namespace fuzz
