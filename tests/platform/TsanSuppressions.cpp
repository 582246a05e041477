// Qt, GLib and libdbus (under QtDBus) are not built with the thread sanitizer: it sees their
// allocations, frees and waits but not the futex-based locking that orders them, and reports
// races inside them. Ignore only what these libraries do themselves; every access our code
// makes stays checked.
// Built into the test program so that any run of it, under ctest or not, uses them.
#if defined(__SANITIZE_THREAD__)
#define ORVEL_TSAN_SUPPRESSIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_TSAN_SUPPRESSIONS 1
#endif
#endif

#ifdef ORVEL_TSAN_SUPPRESSIONS
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libdbus-1.so.3\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif
