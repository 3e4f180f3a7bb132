// For a suite whose process loads GStreamer's plugins: allocation stacks are
// walked in full (not by frame pointers, which GLib's frames lack), so that
// LeakSanitizer sees where GLib's first quark table came from and the
// suppression of .ci/lsan.supp that names it ("_dl_init") applies. Include
// it in exactly one source of the suite: it defines the sanitizer's default
// options for the whole program (ASAN_OPTIONS still adds to and overrides
// them).
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKIN_GLIB_QUARK_LEAK_OPTIONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELKIN_GLIB_QUARK_LEAK_OPTIONS 1
#endif

#ifdef VELKIN_GLIB_QUARK_LEAK_OPTIONS
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif
