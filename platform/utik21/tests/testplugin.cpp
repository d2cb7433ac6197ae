// A minimal plug-in library for the shared-library loader tests.
extern "C" __attribute__((visibility("default"))) int utik_test_plugin_answer() {
    return 42;
}
