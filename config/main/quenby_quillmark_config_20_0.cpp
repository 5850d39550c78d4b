// quenby_quillmark_config_20_0: the configuration program of the illustration-output translator
// quenby_quillmark. Its variant values and hooks are set before the core parses
// the command line.
#include "kcnf.h"

int config_main(int argc, char **argv, char **) {
  kcnfStateReset();
  kcnfUseVariant("quenby_quillmark", 0);
  return kcnfMain(argc, argv);
}

int main(int argc, char **argv, char **envp) { return config_main(argc, argv, envp); }
