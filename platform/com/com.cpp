#include "platform/com/com.h"

namespace platform::com {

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
