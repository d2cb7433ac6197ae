// A plug-in library that links but cannot load: it needs a function no library defines.
extern "C" int utik_test_symbol_defined_nowhere();

extern "C" __attribute__((visibility("default"))) int utik_test_plugin_answer() {
    return utik_test_symbol_defined_nowhere();
}
