// Included by exactly one source of a program that hosts a task library.
// The program and the library both carry the platform layer, and the
// library's copy binds to the program's (task_library.h): the same globals
// are defined twice on purpose, which AddressSanitizer's check of the
// one-definition rule would report when the library is loaded.
#pragma once

#include "platform/core/sanitizers.h"

#if VELKIN_ASAN
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }
#endif
