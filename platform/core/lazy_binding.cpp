#include "platform/core/lazy_binding.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

[[noreturn]] void Fail(const platform::lazy::Library* library, const char* name) {
  const char* error = ::dlerror();
  if (name) {
    std::fprintf(stderr, "velkin: cannot bind %s of %s: %s\n", name, library->soname, error ? error : "not found");
  } else {
    std::fprintf(stderr, "velkin: cannot load %s: %s\n", library->soname, error ? error : "not found");
  }
  std::abort();
}

// What a function idle until loaded is while its library is not loaded.
long IdleUntilLoaded() { return 0; }

}  // namespace

extern "C" __attribute__((used)) void* velkin_lazy_bind(platform::lazy::Library* library, std::uint64_t index) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  void* bound = __atomic_load_n(&library->slots[index], __ATOMIC_ACQUIRE);
  if (bound) return bound;  // another thread bound it while this one waited
  const std::uint32_t entry = library->offsets[index];
  if (!library->handle && (entry & platform::lazy::kIdleUntilLoaded)) {
    // Loaded by another library that needs it, it has state to clean.
    library->handle = ::dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    if (!library->handle) return reinterpret_cast<void*>(&IdleUntilLoaded);
  }
  if (!library->handle) {
    library->handle = ::dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
    if (!library->handle) Fail(library, nullptr);
  }
  const char* name = library->names + (entry & ~platform::lazy::kIdleUntilLoaded);
  ::dlerror();
  bound = ::dlsym(library->handle, name);
  if (!bound) Fail(library, name);
  __atomic_store_n(&library->slots[index], bound, __ATOMIC_RELEASE);
  return bound;
}

#if defined(__x86_64__)
// The stubs' common path to the binder. A stub enters with the caller's
// arguments untouched, the library in r10 and the function's index in r11
// (registers no C function takes arguments in). The argument registers,
// rax (the vector-register count of a variadic call) and xmm0-7 are kept
// around the binder's call; the stack arguments stay where the caller put
// them, since the thunk leaves with the stack as it found it and jumps to
// the bound function, which returns straight to the caller.
asm(R"(
  .pushsection .text
  .globl velkin_lazy_bind_thunk
  .hidden velkin_lazy_bind_thunk
  .type velkin_lazy_bind_thunk, @function
velkin_lazy_bind_thunk:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq %r10, %rdi
  movq %r11, %rsi
  call velkin_lazy_bind
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  .cfi_def_cfa %rsp, 8
  jmpq *%r11
  .cfi_endproc
  .size velkin_lazy_bind_thunk, . - velkin_lazy_bind_thunk
  .popsection
)");
#endif
