// Small pieces shared by the GUI's request classes (contact, group, message,
// file and profile requests): reading and writing the values of their
// containers, naming an account to the core, and the failure dialog.
//
// - Alive: a target the request may still read (there, and not closed); a
//   request treats a closed target like one that is gone.
// - WriteLoginDataOf: the account's "im_login_data" into a data container;
//   nothing for a missing or closed account.
// - RootAccount: the first account of the GUI's account container, or null
//   (no dispatcher, no account).
// - WriteRequest: "gui_request_id", "gui_request_type" and, when given,
//   "gui_request_data" into the outer container.
// - SendLater: hands the request to the dispatcher's SendRequest on a later
//   turn of the UI queue, so handlers attached after the call see every
//   event; nothing without a dispatcher or a request.
// - ShowFailureMessage: a message dialog with the text, no title and one
//   command labelled "CloseErrorMessageButtonText" whose handler keeps
//   `keep_alive` until the dialog is gone; shown without waiting. While
//   another dialog shows (only one can) the message is dropped instead of
//   failing the caller.
// UI thread only. Nothing here throws but std::bad_alloc.
#pragma once

#include <optional>

#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

class CBaseIM;
class CGUIBaseRequest;

namespace request_support {

template <class T>
bool Alive(const platform::Ref<T>& target) {
  return target && !target->IsDisposed();
}

void WriteLoginDataOf(const platform::Ref<CBaseIM>& account, const platform::Ref<CValueContainer>& data);
platform::Ref<CBaseIM> RootAccount();

void WriteRequest(const platform::Ref<CValueContainer>& container, const platform::Guid& id, const char16_t* kind,
                  const platform::Ref<CValueContainer>& data);

// The text under `key`; nothing when the key is absent, null or not a text.
std::optional<platform::String> ReadString(const platform::Ref<CValueContainer>& container, const char16_t* key);
// Whether `key` holds a value that is not null.
bool HasValue(const platform::Ref<CValueContainer>& container, const char16_t* key);

void SendLater(const platform::Ref<CGUIBaseRequest>& request);

void ShowFailureMessage(const platform::String& content, const platform::Ref<platform::Object>& keep_alive);

}  // namespace request_support
}  // namespace GUI
