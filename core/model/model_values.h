// Small helpers shared by the contact model's writers and readers: boxing of
// core texts for value containers, guarded reads of container values and of
// the texts and numbers of child records.
#pragma once

#include <cstdint>

#include <memory>
#include <optional>
#include <utility>

#include "core/runtime/containers/tlv_object.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"

namespace xobra_model {

// A core text as a container value (the empty text is null).
inline platform::Ref<platform::Object> BoxText(const XOBRA_CString& text) {
  return platform::box(text.ToPlatformString());
}

// A nested container or list stored directly as a value.
template <class T>
platform::Ref<platform::Object> AsValue(const platform::Ref<T>& object) {
  return platform::Ref<platform::Object>(object);
}

// Reads `key` into `out` when it holds a value of kind T; answers whether it did.
template <class T>
bool ReadBoxed(const platform::Ref<GUI::CValueContainer>& container, const char16_t* key, T& out) {
  if (!container) return false;
  std::optional<T> value = platform::try_unbox<T>(container->GetValue(key));
  if (!value) return false;
  out = std::move(*value);
  return true;
}

// The next child record of `record`, or empty when none is left.
inline std::shared_ptr<CTLV_Object> NextChild(const std::shared_ptr<CTLV_Object>& record) {
  std::shared_ptr<CTLV_Object> child;
  record->ReadChild(child);
  return child;
}

// The text a child record holds; empty when it holds none.
inline XOBRA_CString ReadText(const std::shared_ptr<CTLV_Object>& child) {
  XOBRA_CString text;
  if (!child->ReadString(text)) text.Empty();
  return text;
}

// The 32-bit number a child record holds; `fallback` when it holds none.
inline std::uint32_t ReadNumber(const std::shared_ptr<CTLV_Object>& child, std::uint32_t fallback = 0) {
  std::uint32_t value = fallback;
  if (!child->ReadUInt32(value)) value = fallback;
  return value;
}

}  // namespace xobra_model
