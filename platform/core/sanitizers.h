// Which sanitizer a translation unit is compiled under, the same way for
// GCC (which defines __SANITIZE_ADDRESS__ / __SANITIZE_THREAD__) and clang
// (which answers __has_feature): VELKIN_ASAN and VELKIN_TSAN are 1 under
// AddressSanitizer and ThreadSanitizer, else 0. Code that must behave
// differently under a sanitizer (a pool that would hide allocations, a
// test too slow for the race detector) tests these, never the compiler's
// own macros.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VELKIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKIN_ASAN 1
#endif
#endif
#ifndef VELKIN_ASAN
#define VELKIN_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define VELKIN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELKIN_TSAN 1
#endif
#endif
#ifndef VELKIN_TSAN
#define VELKIN_TSAN 0
#endif
