// Linked into every program of tests/ui (tests/CMakeLists.txt).
//
// Fontconfig keeps its caches until the process ends, and libadwaita 1.2
// never frees an About window's legal sections; neither is ours to free, so
// only those are not counted as leaks.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:adw_about_window_add_legal_section\n";
}
