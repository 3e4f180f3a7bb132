// Libraries of the system bound on the first call of one of their functions
// instead of at the start (the counterpart of a delay-loaded import).
//
// cmake/lazy_binding.cmake gives a program, for each library it names, one
// small stub per exported function of that library: the stub jumps to the
// function once it is bound; its first call loads the library (dlopen, by
// its soname, RTLD_NOW | RTLD_GLOBAL as the loader would have at the start)
// and binds the function (dlsym). The program then starts without loading
// the library or the libraries it needs, and pays for them when a feature
// first calls one of its functions. Only functions can be bound so: a
// library whose variables (or C++ vtables) the program uses stays linked
// normally, and the build checks that no library bound lazily is still
// needed at the start.
//
// A clean-up function may be marked idle until loaded: called while its
// library is not loaded (by anyone), it does nothing and returns 0, and
// stays unbound, so a static object's destructor that clears a library's
// state at exit does not load the library to clear nothing.
// Threading: any thread; a function is bound once, under one lock, and each
// later call is a load and an indirect jump.
// Failures: a library that cannot be loaded or lacks the function ends the
// program with a message naming both (what the loader does at the start
// for a missing library); nothing is thrown.
#pragma once

#include <cstdint>

namespace platform::lazy {

// The flag of a function's offset that marks it idle until loaded.
inline constexpr std::uint32_t kIdleUntilLoaded = 0x80000000u;

// What the generated stubs of one library hand the binder; laid out in the
// generated assembly, so members are only ever added at the end.
struct Library {
  const char* soname;
  const char* names;             // the function names, each ended by a NUL
  const std::uint32_t* offsets;  // offset of each name in `names`, | kIdleUntilLoaded
  void** slots;                  // the bound address of each function, or null
  std::uint64_t count;
  void* handle;                  // the loaded library, or null
};

}  // namespace platform::lazy

// Binds function `index` of `library`: loads the library on first use,
// stores the function's address in its slot and answers it. Called by the
// stubs (through the register-saving thunk), and by the tests.
// Hidden: only this program's stubs and tests call it.
extern "C" __attribute__((visibility("hidden"))) void* velkin_lazy_bind(platform::lazy::Library* library,
                                                                        std::uint64_t index);
