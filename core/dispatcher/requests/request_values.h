// Small helpers of the request records: guarded reads of request values and
// the writing of texts into result containers.
//
// A request value is read only when its key holds a value of the kind the
// record expects; an absent key and a value of another kind both read as
// absent, so a malformed request never throws out of a record.
#pragma once

#include <cstdint>

#include "core/model/model_values.h"
#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"
#include "platform/core/guid.h"

namespace xobra_requests {

using ContainerRef = platform::Ref<GUI::CValueContainer>;

// The error code with which a record marks a request it refuses to carry out
// (an unknown stage or kind, a list that cannot be read whole). The record
// is then failed: the network code does not act on it, and a report of it
// carries the record's error text for a failure.
inline constexpr std::int32_t kRequestRefused = -1;

// Reads the text under `key` into `out`; false (and `out` unchanged) when
// the key is absent or holds no text.
inline bool ReadText(const ContainerRef& container, const char16_t* key, XOBRA_CString& out) {
  platform::String value;
  if (!xobra_model::ReadBoxed(container, key, value)) return false;
  out = XOBRA_CString(value.View());
  return true;
}

// The text under `key`, or the empty text.
inline XOBRA_CString TextOrEmpty(const ContainerRef& container, const char16_t* key) {
  XOBRA_CString text;
  ReadText(container, key, text);
  return text;
}

// Reads a boxed value of kind T under `key` into `out`; false (and `out`
// unchanged) when the key is absent or holds another kind.
template <class T>
bool ReadValue(const ContainerRef& container, const char16_t* key, T& out) {
  return xobra_model::ReadBoxed(container, key, out);
}

// Stores a text (the empty text too) under `key`.
inline void WriteText(const ContainerRef& container, const char16_t* key, const XOBRA_CString& text) {
  container->SetValue(key, platform::box(text.ToPlatformString()));
}

// The common result of a request record: "gui_request_id" = the request id
// and, for a non-zero error code, "operation_contact_error_type" =
// "operation_contact_error_generic".
inline void WriteCommonResult(const ContainerRef& container, const platform::Guid& requestId,
                              std::int32_t errorCode) {
  container->SetValue(u"gui_request_id", platform::box(requestId));
  if (errorCode != 0) {
    container->SetValue(u"operation_contact_error_type", platform::box(u"operation_contact_error_generic"));
  }
}

}  // namespace xobra_requests
