// The call screens' commands to the call engine: one GUI request family.
// Every request writes "gui_request_type" = "gui_request_type_call_control"
// and its operation under "call_control"; the core routes it to the call
// engine, which answers once (create, accept, decline, hang-up, video on or
// off, device change) or never (hold, volume).
//
// - CallControlEvent: the common part. Call is held weakly (a pending
//   request never keeps a call alive). The call-bound requests write the
//   account's "im_login_data", "contact_login", "call_id" (braced GUID
//   text) and "call_type" ("call_type_voice", "call_type_video",
//   "call_type_phone", or a null value for any other type); without a call,
//   contact or account they write only "call_control" and raise nothing.
// - An answer without "operation_contact_error_type" raises Succeeded
//   (argument: the call; a device change: null); with it, Failed with a
//   CallControlEventResponseArgs (the call, or null for a device change,
//   and the error text). A call gone before its answer raises nothing.
// - Hold and volume requests are never answered: their time-out is 0, so
//   they leave the request list at its next sweep, raising nothing.
// UI thread only; nothing throws but std::bad_alloc.
#pragma once

#include <cstdint>

#include "GUI/app/gui_request.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

class CCall;

inline constexpr char16_t kCallControlRequestType[] = u"gui_request_type_call_control";
inline constexpr char16_t kCallControlKey[] = u"call_control";
inline constexpr char16_t kCallControlErrorKey[] = u"operation_contact_error_type";

class CallControlEventResponseArgs : public platform::Object {
 public:
  CallControlEventResponseArgs(platform::Ref<CCall> call, platform::String error_type);
  ~CallControlEventResponseArgs() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventResponseArgs"; }

  const platform::Ref<CCall>& Call() const { return call_; }
  const platform::String& ErrorType() const { return error_type_; }

 private:
  platform::Ref<CCall> call_;
  platform::String error_type_;
};

class CallControlEvent : public CGUIBaseRequest {
 public:
  ~CallControlEvent() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEvent"; }

  // The call, resolved at each read; null once it is gone.
  platform::Ref<CCall> GetCall() const;
  void Call(const platform::Ref<CCall>& call);

  // Keeps the answer for OnCompleted.
  void OnResult(const Container& answer) override { Data = answer; }
  void OnCompleted() override;

 protected:
  CallControlEvent();
  // The call keys (and "im_login_data"); false, writing nothing, when the
  // call, its contact or the contact's account is missing. Raises Started
  // before it writes.
  bool SerializeCall(const Container& container);
  // The keys of a request bound to no call: Started, then the request type,
  // id and operation.
  void SerializeEngine(const Container& container, const char16_t* operation);

 private:
  platform::WeakRef<CCall> call_;
};

// A request bound to a call whose operation is fixed by its class.
class CallControlEventFixed : public CallControlEvent {
 public:
  void Serialize(const Container& container) override;

 protected:
  explicit CallControlEventFixed(const char16_t* operation) : operation_(operation) {}

 private:
  const char16_t* operation_;
};

class CallControlEventCreate : public CallControlEventFixed {
 public:
  CallControlEventCreate() : CallControlEventFixed(u"call_control_create") {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventCreate"; }
};

class CallControlEventAccept : public CallControlEventFixed {
 public:
  CallControlEventAccept() : CallControlEventFixed(u"call_control_accept") {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventAccept"; }
};

class CallControlEventDecline : public CallControlEventFixed {
 public:
  CallControlEventDecline() : CallControlEventFixed(u"call_control_decline") {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventDecline"; }
};

class CallControlEventHangup : public CallControlEventFixed {
 public:
  CallControlEventHangup() : CallControlEventFixed(u"call_control_hangup") {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventHangup"; }
};

class CallControlEventHold : public CallControlEvent {
 public:
  CallControlEventHold();
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventHold"; }
  bool Hold() const { return hold_; }
  void Hold(bool value) { hold_ = value; }
  void Serialize(const Container& container) override;

 private:
  bool hold_ = false;
};

class CallControlEventToggleVideo : public CallControlEvent {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventToggleVideo"; }
  bool Enable() const { return enable_; }
  void Enable(bool value) { enable_ = value; }
  void Serialize(const Container& container) override;

 private:
  bool enable_ = false;
};

class CallControlEventDeviceChanged : public CallControlEvent {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventDeviceChanged"; }
  const platform::String& DeviceType() const { return device_type_; }
  void DeviceType(platform::String value) { device_type_ = std::move(value); }
  const platform::String& DeviceId() const { return device_id_; }
  void DeviceId(platform::String value) { device_id_ = std::move(value); }
  void Serialize(const Container& container) override;
  void OnCompleted() override;

 private:
  platform::String device_type_;
  platform::String device_id_;
};

class CallControlEventVolume : public CallControlEvent {
 public:
  CallControlEventVolume();
  platform::String GetRuntimeClassName() const override { return u"GUI.CallControlEventVolume"; }
  const platform::String& DeviceType() const { return device_type_; }
  void DeviceType(platform::String value) { device_type_ = std::move(value); }
  double Volume() const { return volume_; }
  void Volume(double value) { volume_ = value; }
  bool Mute() const { return mute_; }
  void Mute(bool value) { mute_ = value; }
  void Serialize(const Container& container) override;

 private:
  platform::String device_type_;
  double volume_ = 0.0;
  bool mute_ = false;
};

}  // namespace GUI
