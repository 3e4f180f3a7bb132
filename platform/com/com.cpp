/*
 * Implements the default interface query, the variant helpers and a task allocator over malloc
 * that tests can make fail.
 */
#include "platform/com/com.h"

#include <atomic>
#include <cstdlib>

namespace platform::com {

HRESULT Unknown::QueryInterface(const GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) return HandOut<Unknown>(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

VarType PropVariantType(const PROPVARIANT& value) {
  // Indexed by the active alternative, so the order must follow PROPVARIANT: a GUID, index 5,
  // gives VT_CLSID.
  static constexpr VarType kTypes[] = {VT_EMPTY, VT_UI4, VT_UI8, VT_I8, VT_LPSTR, VT_CLSID, VT_LPWSTR};
  return kTypes[value.index()];
}

namespace {
std::atomic<int> g_failAllocs{0};
}  // namespace

void* CoTaskMemAlloc(std::size_t bytes) {
  int left = g_failAllocs.load();
  // A failed exchange reloads left, so parallel callers together use up exactly the requested
  // failures.
  while (left > 0) {
    if (g_failAllocs.compare_exchange_weak(left, left - 1)) return nullptr;
  }
  // Zero bytes become one, since malloc(0) may return null, which callers take as failure.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void* block) { std::free(block); }

void FailNextCoTaskMemAllocsForTesting(int count) { g_failAllocs.store(count); }

HRESULT PropVariantCopy(PROPVARIANT* dest, const PROPVARIANT* src) {
  if (!dest || !src) return E_POINTER;
  *dest = *src;
  return S_OK;
}

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (!value) return E_POINTER;
  *value = std::monostate{};
  return S_OK;
}

}  // namespace platform::com
