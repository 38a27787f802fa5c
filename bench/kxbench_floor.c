/* The floor of the load benchmark: a library that does nothing but needs the
 * shared libraries of the plug-in's main road (see bench/CMakeLists.txt), so
 * that loading it costs what mapping and relocating those costs. */
__attribute__((visibility("default"))) int kxBenchFloor(void) { return 0; }
