// GUI::CCall: the GUI's record of one voice, video or phone call. The call
// manager makes it (outgoing: flag true; incoming: false), writes the states
// the core reports into it and drops it at the end; the contact's status,
// the chat history's call entries and the call views read it.
//
// A call owns its ringer (250 ms ticks that make the contact announce its
// picture again), its call timer (one tick a second, counted in Seconds and
// announced by TimerTick with a CCallTimerArgs) and its video page. The
// ringer's and timer's handlers, the page and every call-control request
// hold the call weakly, so dropping it from the manager destroys it once the
// last view lets it go; ticks after that do nothing.
//
// States: 0 initial, 1 incoming, 2 alerting, 3 progressing, 4 connected,
// 5 terminated, 6 error. Types: 0 voice, 1 video, 2 phone.
// UI thread only; failing platform calls throw the platform's exception.
#pragma once

#include <cstdint>

#include "GUI/app/date_time.h"
#include "GUI/app/typed_event.h"
#include "GUI/calls/call_timer.h"
#include "GUI/calls/ringer.h"
#include "GUI/model/contact.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

namespace GUI {

class CCallMessageArgs;
class CCallTimerArgs;
class VideoPage;

class CCall : public platform::Object {
 public:
  static constexpr std::int32_t kStateInitial = 0;
  static constexpr std::int32_t kStateIncoming = 1;
  static constexpr std::int32_t kStateAlerting = 2;
  static constexpr std::int32_t kStateProgressing = 3;
  static constexpr std::int32_t kStateConnected = 4;
  static constexpr std::int32_t kStateTerminated = 5;
  static constexpr std::int32_t kStateError = 6;
  static constexpr std::int32_t kTypeVoice = 0;
  static constexpr std::int32_t kTypeVideo = 1;
  static constexpr std::int32_t kTypePhone = 2;

  CCall(platform::Ref<CContact> contact, std::int32_t type, const platform::Guid& call_id, bool is_outgoing);
  // A call without a contact in `state` (model and view suites).
  CCall(const platform::Guid& call_id, std::int32_t state);
  CCall();
  ~CCall() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCall"; }

  // --- members ---
  std::int32_t State() const { return state_; }
  void State(std::int32_t state) { state_ = state; }
  std::int32_t Type() const { return type_; }
  void Type(std::int32_t type) { type_ = type; }
  const platform::Ref<CContact>& Contact() const { return contact_; }
  void Contact(platform::Ref<CContact> contact) { contact_ = std::move(contact); }
  void Contact(const platform::WeakRef<CContact>& contact) { contact_ = contact.Resolve(); }
  const platform::Guid& CallId() const { return call_id_; }
  // The call id under the name the model reads.
  const platform::Guid& Id() const { return call_id_; }
  bool IsOutgoing() const { return is_outgoing_; }
  DateTime StartTime() const { return start_time_; }
  std::int32_t Seconds() const { return seconds_; }
  bool LocalVideo() const { return local_video_; }
  bool RemoteVideo() const { return remote_video_; }
  bool VideoOffByUser() const { return video_off_by_user_; }
  std::int32_t ProtocolVersion() const { return protocol_version_; }
  void ProtocolVersion(std::int32_t value) { protocol_version_ = value; }
  std::int32_t Reconnecting() const { return reconnecting_; }
  void Reconnecting(std::int32_t value) { reconnecting_ = value; }
  std::int32_t EndReason() const { return end_reason_; }
  void EndReason(std::int32_t reason) { end_reason_ = reason; }
  const platform::Ref<CRinger>& Ringer() const { return ringer_; }
  const platform::Ref<CCallTimer>& Timer() const { return timer_; }
  const platform::Ref<GUI::VideoPage>& VideoPage() const { return video_page_; }
  // Gives the call another page (the main screen's suites); the page gets
  // the call.
  void VideoPage(platform::Ref<GUI::VideoPage> page);
  // Whether the chat history already holds a row for this call.
  bool HasHistoryRow() const { return has_history_row_; }
  void HasHistoryRow(bool value) { has_history_row_ = value; }

  // --- operations ---
  // The resource key of the state, or of the end reason once terminated.
  platform::String GetStateText() const;
  // The arguments of this call's entry in the chat history.
  platform::Ref<CCallMessageArgs> CreateMessageArgs() const;
  // Asks the engine to send own video or not. A switch by the user records
  // the choice; an automatic switch on does not override a user's off; a
  // peer of protocol version 0 cannot switch during the call.
  void ToggleVideo(bool enable, bool by_user);
  void Hold(bool hold);
  void SetLocalVideo(bool value);
  void SetRemoteVideo(bool value);
  // The page while the call is alerting, progressing or connected.
  platform::Ref<GUI::VideoPage> GetVideoPage() const;
  // One second of the call timer: counts it and raises TimerTick.
  void OnTimerTick();

  TypedEvent<platform::Ref<CCallTimerArgs>> TimerTick;
  TypedEvent<bool> LocalVideoChanged;
  TypedEvent<bool> RemoteVideoChanged;

 private:
  void NotifyContact();
  // Sets one of the two video flags (`other` is the other one's value).
  void SetVideoFlag(bool& flag, bool other, TypedEvent<bool>& changed, bool value);

  std::int32_t state_ = kStateInitial;
  std::int32_t type_ = kTypeVoice;
  platform::Ref<CContact> contact_;
  platform::Guid call_id_{};
  bool is_outgoing_ = false;
  DateTime start_time_{};
  std::int32_t seconds_ = 0;
  bool local_video_ = false;
  bool remote_video_ = false;
  bool video_off_by_user_ = false;
  std::int32_t protocol_version_ = 0;
  std::int32_t reconnecting_ = 0;
  std::int32_t end_reason_ = 0;
  bool has_history_row_ = false;
  platform::Ref<CRinger> ringer_;
  platform::Ref<CCallTimer> timer_;
  platform::Ref<GUI::VideoPage> video_page_;
};

// One counted second of a call.
class CCallTimerArgs : public platform::Object {
 public:
  CCallTimerArgs() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCallTimerArgs"; }

  const platform::Ref<CCall>& Call() const { return call_; }
  void Call(platform::Ref<CCall> call) { call_ = std::move(call); }
  std::int32_t Seconds() const { return seconds_; }
  void Seconds(std::int32_t value) { seconds_ = value; }
  const platform::String& DurationText() const { return duration_text_; }
  void DurationText(platform::String text) { duration_text_ = std::move(text); }

 private:
  platform::Ref<CCall> call_;
  std::int32_t seconds_ = 0;
  platform::String duration_text_;
};

}  // namespace GUI
