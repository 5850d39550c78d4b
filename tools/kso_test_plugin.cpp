// A small shared library for the shared-object tests, built twice: with
// KSO_PLUGIN_KAPI it is a kit library (it exports "kapiFileInfo"), without
// it a plain one. Both export one function to look up.
extern "C" {

__attribute__((visibility("default"))) int ksoPluginValue(void) { return 42; }

#ifdef KSO_PLUGIN_KAPI
__attribute__((visibility("default"))) const char *kapiFileInfo(void) {
  return "kso test plug-in 1.0";
}
#endif
}
