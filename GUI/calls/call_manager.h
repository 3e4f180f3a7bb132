// GUI::CCallManager: the GUI's call manager, made and held by the GUI
// dispatcher. Only the members that the account model uses so far are
// declared here; the call screens add the rest.
// - AddCall / RemoveCall / Calls / FindCall: the calls it tracks, in the
//   order added.
// - HangupCall / DeclineCall (call id): hand the hang-up or decline control
//   of that call to the call engine; the engine's wiring comes with the call
//   screens, so the base does nothing yet (tests record them).
// - EndContactCalls (contact): for each tracked call with that contact, a
//   ringing incoming call (state 1) is declined, any other is hung up.
// UI thread only; nothing throws but std::bad_alloc.
#pragma once

#include <vector>

#include "GUI/calls/call.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

namespace GUI {

class CCallManager : public platform::Object {
 public:
  CCallManager() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCallManager"; }

  void AddCall(const platform::Ref<CCall>& call) {
    if (call) calls_.push_back(call);
  }
  void RemoveCall(const platform::Ref<CCall>& call) { std::erase(calls_, call); }
  const std::vector<platform::Ref<CCall>>& Calls() const { return calls_; }
  // The tracked call with this id, or null.
  platform::Ref<CCall> FindCall(const platform::Guid& call_id) const {
    for (const auto& call : calls_) {
      if (call->CallId() == call_id) return call;
    }
    return nullptr;
  }

  virtual void HangupCall(const platform::Guid& call_id) { static_cast<void>(call_id); }
  virtual void DeclineCall(const platform::Guid& call_id) { static_cast<void>(call_id); }
  // A new call of `type` (0 voice, 1 video) with `contact`, and the
  // acceptance of a pending incoming call as `type`: handed to the call
  // engine by the call screens (the base does nothing yet).
  virtual void StartCall(const platform::Ref<CContact>& contact, std::int32_t type) {
    static_cast<void>(contact);
    static_cast<void>(type);
  }
  virtual void AcceptCall(const platform::Guid& call_id, std::int32_t type) {
    static_cast<void>(call_id);
    static_cast<void>(type);
  }

  void EndContactCalls(const CContact* contact) {
    if (contact == nullptr) return;
    const auto snapshot = calls_;  // a handler may change the list
    for (const auto& call : snapshot) {
      if (call->Contact().get() != contact) continue;
      if (call->State() == CCall::kStateIncoming) {
        DeclineCall(call->Id());
      } else {
        HangupCall(call->Id());
      }
    }
  }

  // --- GUI dispatcher: the core's call notices ---
  // The core's call notices, handed over unchanged by the GUI dispatcher;
  // the call screens handle them (the base does nothing).
  virtual void OnCallControl(const platform::Ref<CValueContainer>& container) { static_cast<void>(container); }
  virtual void OnCallState(const platform::Ref<CValueContainer>& container) { static_cast<void>(container); }
  virtual void OnVideoState(const platform::Ref<CValueContainer>& container) { static_cast<void>(container); }
  virtual void OnIncomingCall(const platform::Ref<CValueContainer>& container) { static_cast<void>(container); }
  // The application was suspended or resumed ("app_state_type").
  virtual void OnAppState(const platform::Ref<CValueContainer>& container) { static_cast<void>(container); }
  // Hangs up every tracked call and forgets them all.
  virtual void HangupAll() {
    const auto snapshot = calls_;
    calls_.clear();
    for (const auto& call : snapshot) HangupCall(call->Id());
  }

 private:
  std::vector<platform::Ref<CCall>> calls_;
};

}  // namespace GUI
