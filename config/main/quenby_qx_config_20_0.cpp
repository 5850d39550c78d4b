// quenby_qx_config_20_0: the configuration program of the translator
// quenby_qx. Its variant values and hooks are set before the core parses
// the command line.
#include "kcnf.h"

int config_main(int argc, char **argv, char **) {
  kcnfStateReset();
  kcnfUseVariant("quenby_qx", 1);
  return kcnfMain(argc, argv);
}

int main(int argc, char **argv, char **envp) { return config_main(argc, argv, envp); }
