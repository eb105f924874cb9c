// Read by LeakSanitizer in the sanitizer build: fontconfig, under Qt's font
// database, keeps a cache that is reported at exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
