// What the sanitizers must not count against the GTK tests: the libraries'
// own threads and the caches they keep until exit.

// GLib, GIO, GTK and their modules hand memory between their own threads
// under locks the thread sanitizer cannot see (plain futexes). What the
// backend hands from a worker to the main thread goes through std::mutex and
// stays checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libgtk-3.so.0\n"
         "called_from_lib:libdconfsettings.so\n"
         "called_from_lib:libfontconfig.so.1\n"
         // GDK's start-up releases its old global lock without taking it.
         "mutex:libgdk-3.so.0\n";
}

// Full allocation stacks, so that the leak suppressions below can name the
// library that keeps its caches until exit.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

// fontconfig, the accessibility bridge and D-Bus keep what they allocate for
// the life of the process; GTK 3's file list loses the sort keys and texts of
// its rows; GIO keeps its content-type guesses for the icons it loads.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so.1\n"
         "leak:atk_bridge_adaptor_init\n"
         "leak:libdbus-1.so.3\n"
         "leak:g_utf8_collate_key_for_filename\n"
         "leak:gtk_cell_area_apply_attributes\n"
         "leak:g_content_type_guess\n";
}
