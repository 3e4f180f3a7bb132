// GUI::CCall: one call of the call screens: its id, its state (1 incoming,
// 5 terminated) and the contact it is with (held weakly: a call never keeps
// a contact alive). Only the members that the GUI's present code uses are
// declared here; the call screens add the rest. UI thread only; nothing
// throws.
#pragma once

#include <cstdint>

#include "GUI/calls/ringer.h"
#include "GUI/calls/video_page.h"
#include "GUI/model/contact.h"
#include "core/dispatcher/call_engine_interface.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

namespace GUI {

class CCall : public platform::Object {
 public:
  // Call states the model reads.
  static constexpr std::int32_t kStateInitial = 0;
  static constexpr std::int32_t kStateIncoming = 1;
  static constexpr std::int32_t kStateAlerting = 2;
  static constexpr std::int32_t kStateProgressing = 3;
  static constexpr std::int32_t kStateConnected = 4;
  static constexpr std::int32_t kStateTerminated = 5;
  // Call types.
  static constexpr std::int32_t kTypeVoice = 0;
  static constexpr std::int32_t kTypeVideo = 1;
  static constexpr std::int32_t kTypePhone = 2;

  CCall() = default;
  CCall(platform::Guid id, std::int32_t state) : id_(id), state_(state) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CCall"; }

  const platform::Guid& Id() const { return id_; }
  void Id(const platform::Guid& id) { id_ = id; }
  std::int32_t State() const { return state_; }
  void State(std::int32_t state) { state_ = state; }
  // The contact of the call; null once it is gone or when none was set.
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::WeakRef<CContact>& contact) { contact_ = contact; }

  // --- Contact presentation: what the contact's status text and image read
  // of a call: its type (0 voice, 1 video, 2 phone), its end reason (0..19),
  // its ringer (made on first read) and the resource key of its state, or of
  // its end reason once terminated ("call_state_connected",
  // "call_end_reason_..."). ---
  std::int32_t Type() const { return type_; }
  void Type(std::int32_t type) { type_ = type; }
  std::int32_t EndReason() const { return end_reason_; }
  void EndReason(std::int32_t reason) { end_reason_ = reason; }
  const platform::Ref<CRinger>& Ringer() {
    if (!ringer_) ringer_ = platform::make<CRinger>();
    return ringer_;
  }
  // The call's full-window video page (null when it has none); shown only
  // while the call is alerting, progressing or connected.
  const platform::Ref<GUI::VideoPage>& VideoPage() const { return video_page_; }
  void VideoPage(platform::Ref<GUI::VideoPage> page) { video_page_ = std::move(page); }
  platform::String GetStateText() const {
    const XOBRA_CString tag = state_ == kStateTerminated ? CallEndReasonToString(end_reason_) : CallStateToString(state_);
    return tag.ToPlatformString();
  }

 private:
  platform::Guid id_{};
  std::int32_t state_ = 0;
  platform::WeakRef<CContact> contact_;
  // --- Contact presentation ---
  std::int32_t type_ = 0;
  std::int32_t end_reason_ = 0;
  platform::Ref<CRinger> ringer_;
  platform::Ref<GUI::VideoPage> video_page_;
};

}  // namespace GUI
