// Loaded by the module tests through LoadLibraryW.
extern "C" __attribute__((visibility("default"))) int WinsimTestModuleAnswer() { return 42; }
