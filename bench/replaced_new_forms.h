// The other forms of the global allocation functions, for a benchmark that
// replaces `operator new(std::size_t)` and `operator delete(void*)`: each is
// defined through those two, so every block is freed by the form that made it
// (the nothrow forms too: std::stable_sort's buffer uses them). Include it
// once per program, after the two replacements.
#pragma once

#include <cstddef>
#include <new>

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
