/*
 * Turns call commands into key and value containers for the core, and turns the answers into
 * Succeeded or Failed events. Serialize first writes the shared keys, through SerializeCall for
 * requests tied to a call or SerializeEngine for device and volume requests, then adds its own.
 * Later OnResult stores the answer in Data and OnCompleted reads it. The shared writers raise
 * Started themselves, so a new request class should not raise it again.
 */
#include "GUI/calls/call_control_requests.h"

#include "GUI/calls/call.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "core/dispatcher/call_engine_interface.h"
#include "platform/core/box.h"

namespace GUI {
namespace {

using platform::Ref;
using platform::String;

void SetText(const Ref<CValueContainer>& container, const char16_t* key, const String& text) {
  // An empty text is stored as a null value, which reads like a missing key.
  container->SetValue(key, text.IsEmpty() ? nullptr : platform::box(text));
}

// The error text of an answer, or nothing when it carries none.
std::optional<String> ErrorOf(const Ref<CValueContainer>& answer) {
  // Presence of the key decides: a missing or null value means success, while a value that is not
  // a string still counts as an error, with empty text.
  Ref<platform::Object> value = answer->GetValue(kCallControlErrorKey);
  if (!value) return std::nullopt;
  return platform::try_unbox<String>(value).value_or(String());
}

}  // namespace

CallControlEventResponseArgs::CallControlEventResponseArgs(Ref<CCall> call, String error_type)
    : call_(std::move(call)), error_type_(std::move(error_type)) {}
CallControlEventResponseArgs::~CallControlEventResponseArgs() = default;

CallControlEvent::CallControlEvent() = default;
CallControlEvent::~CallControlEvent() = default;

Ref<CCall> CallControlEvent::GetCall() const { return call_.Resolve(); }
void CallControlEvent::Call(const Ref<CCall>& call) { call_ = platform::WeakRef<CCall>(call); }

bool CallControlEvent::SerializeCall(const Container& container) {
  Ref<CCall> call = GetCall();
  Ref<CContact> contact = call ? call->Contact() : nullptr;
  // A contact or account closed with its account counts as missing.
  Ref<CBaseIM> account = contact && !contact->IsDisposed() ? contact->IM() : nullptr;
  if (!account || account->IsDisposed()) return false;
  // Raised after the checks but before the first key, so handlers run while this method has
  // written nothing yet, and a request without a usable account announces no start.
  Raise(Started, nullptr);
  account->FillLoginData(container);
  container->SetValue(kGuiRequestType, platform::box(String(kCallControlRequestType)));
  container->SetValue(kGuiRequestId, platform::box(Id()));
  container->SetValue(u"contact_login", platform::box(contact->Login()));
  container->SetValue(u"call_id", platform::box(call->CallId().ToString()));
  SetText(container, u"call_type", CallTypeToString(call->Type()).ToPlatformString());
  return true;
}

void CallControlEvent::SerializeEngine(const Container& container, const char16_t* operation) {
  Raise(Started, nullptr);
  container->SetValue(kGuiRequestType, platform::box(String(kCallControlRequestType)));
  container->SetValue(kGuiRequestId, platform::box(Id()));
  container->SetValue(kCallControlKey, platform::box(String(operation)));
}

void CallControlEvent::OnCompleted() {
  // Completion without a stored answer raises neither event, so listeners cannot count on one of
  // the two for each request.
  if (!Data) return;
  Ref<CCall> call = GetCall();
  if (!call) return;
  if (auto error = ErrorOf(Data)) {
    Raise(Failed, platform::make<CallControlEventResponseArgs>(call, *error));
  } else {
    Raise(Succeeded, call);
  }
}

namespace {
void WriteOperation(const Ref<CValueContainer>& container, const char16_t* operation) {
  container->SetValue(kCallControlKey, platform::box(String(operation)));
}
}  // namespace

void CallControlEventFixed::Serialize(const Container& container) {
  SerializeCall(container);
  // operation_ is an unowned pointer, so subclasses must pass text that outlives the request, as
  // string literals do.
  WriteOperation(container, operation_);
}

// Never answered: expires at the request list's next sweep.
CallControlEventHold::CallControlEventHold() { Timeout(0); }

void CallControlEventHold::Serialize(const Container& container) {
  SerializeCall(container);
  WriteOperation(container, hold_ ? u"call_control_hold" : u"call_control_unhold");
}

void CallControlEventToggleVideo::Serialize(const Container& container) {
  SerializeCall(container);
  WriteOperation(container, enable_ ? u"call_control_enable_video" : u"call_control_disable_video");
}

void CallControlEventDeviceChanged::Serialize(const Container& container) {
  SerializeEngine(container, u"call_control_device_changed");
  SetText(container, u"device", device_type_);
  SetText(container, u"device_id", device_id_);
}

// The base version would stop at its null call, since a device change is bound to none; this one
// leaves out that check and passes null in place of the call.
void CallControlEventDeviceChanged::OnCompleted() {
  if (!Data) return;
  if (auto error = ErrorOf(Data)) {
    Raise(Failed, platform::make<CallControlEventResponseArgs>(nullptr, *error));
  } else {
    Raise(Succeeded, nullptr);
  }
}

// Never answered: expires at the request list's next sweep.
CallControlEventVolume::CallControlEventVolume() { Timeout(0); }

void CallControlEventVolume::Serialize(const Container& container) {
  SerializeEngine(container, u"call_control_volume");
  // Boxed directly, without SetText's swap of empty text for null.
  container->SetValue(u"device", platform::box(device_type_));
  container->SetValue(u"volume_value", platform::box(volume_));
  container->SetValue(u"volume_mute", platform::box(mute_));
}

}  // namespace GUI
