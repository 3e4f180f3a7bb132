// GUI::CCallMessageDataItem: the chat history's row of one call with the
// chat's contact.
//
// Two kinds of row: a record row, made by the history list for a stored
// call record (header type 4) and filled by ReadFromContainer, and a live
// row, one whose identifier matches a call of the call manager or one the
// chat window made for a running call and attached with Call(call).
//
// The record keeps type, state and end reason as numbers; the row keeps
// their texts ("call_type_voice", "call_state_connected",
// "call_end_reason_missed", ...), which are also the keys of their display
// texts. A record with a type of 3 or more, a state of 7 or more, an end
// reason of 20 or more, or a key that is absent or of another kind leaves
// the row exactly as it was made (nothing is assigned, nothing announced).
//
// While live, the row follows the manager's CallStateChanged for its own
// call (copying type, and once terminated state, end reason and seconds)
// and the call's one-second TimerTick while connected. The row holds the
// call and (through its header) the contact weakly; the manager, the call
// and the contact hold the row's handlers weakly.
//
// The six actions (Hangup, AcceptVoice, AcceptVideo, Decline, CallBack,
// GoToCall) go to the dispatcher's call manager; without a live call (for
// CallBack: without a contact) they do nothing. UI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "GUI/app/date_time.h"
#include "GUI/chat/history_message_data_item.h"
#include "platform/core/event.h"
#include "platform/core/guid.h"

namespace GUI {

class CCall;
class CCallManager;
class CCallTimerArgs;

class CCallMessageDataItem : public CHistoryMessageDataItem {
 public:
  static constexpr const char16_t* kVideoIcon = u"ms-appx:///Resources/Calling/video_icon.png";
  static constexpr const char16_t* kCallIcon = u"ms-appx:///Resources/Calling/call_icon.png";

  explicit CCallMessageDataItem(const platform::Ref<CHistoryMessageHeader>& header);
  ~CCallMessageDataItem() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CCallMessageDataItem"; }

  // --- properties ---
  // The chat's contact (the header's, held weakly); null once it is gone.
  platform::Ref<CContact> Contact() const;
  // The live call; null when none was attached or it is gone.
  platform::Ref<CCall> Call() const;
  // Attaches `call` (null attaches nothing and changes nothing).
  void Call(const platform::Ref<CCall>& call);
  platform::String Text() const { return text_; }
  platform::String ContactLogin() const { return contact_login_; }
  void ContactLogin(platform::String v) { contact_login_ = std::move(v); }
  platform::Guid CallID() const { return call_id_; }
  void CallID(const platform::Guid& v) { call_id_ = v; }
  platform::String TypeTag() const { return type_tag_; }
  void TypeTag(platform::String v) { type_tag_ = std::move(v); }
  platform::String StatusTag() const { return status_tag_; }
  void StatusTag(platform::String v) { status_tag_ = std::move(v); }
  platform::String ReasonTag() const { return reason_tag_; }
  void ReasonTag(platform::String v) { reason_tag_ = std::move(v); }
  DateTime Time() const { return time_; }
  void Time(DateTime v) { time_ = v; }
  std::uint32_t Duration() const { return duration_; }
  void Duration(std::uint32_t v) { duration_ = v; }
  bool Initiator() const { return initiator_; }
  void Initiator(bool v) { initiator_ = v; }

  // --- computed ---
  bool IsCallInProgress() const;
  platform::Ref<platform::xaml::media::SolidColorBrush> BackgroundColor() const;
  platform::Ref<platform::xaml::media::SolidColorBrush> TimeTextBrush() const;
  platform::Ref<platform::xaml::media::imaging::BitmapImage> CallStatusImage() const;
  platform::xaml::Visibility CallStatusImageVisibility() const;
  platform::xaml::Visibility ButtonHangupVisibility() const;
  platform::xaml::Visibility ButtonCallBackVisibility() const;
  platform::xaml::Visibility ButtonsAcceptDeclineVisibility() const;
  platform::xaml::Visibility ButtonAcceptVoiceVisibility() const;
  platform::xaml::Visibility ButtonAcceptVideoVisibility() const;
  platform::String ButtonHangupText() const;
  platform::String ButtonCallBackText() const;
  platform::String ButtonAcceptVoiceText() const;
  platform::String ButtonAcceptVideoText() const;
  platform::String ButtonDeclineText() const;
  platform::String ButtonGoToCallText() const;
  platform::xaml::controls::Orientation ButtonsStackPanelOrientation() const;

  // --- actions (the history view's buttons) ---
  virtual void Hangup();
  virtual void AcceptVoice();
  virtual void AcceptVideo();
  virtual void Decline();
  virtual void CallBack();
  virtual void GoToCall();

  // --- row contract ---
  // Fills the row from its whole record container (the one that also
  // holds "history_message_header"), then attaches the manager's live call
  // of that id or composes the text.
  void ReadFromContainer(const platform::Ref<CValueContainer>& record) override;
  platform::String GetStyleName() override { return initiator_ ? u"OutgoingCallMessage" : u"IncomingCallMessage"; }
  // The base row's work; a change into or out of the snapped view also
  // announces "ButtonsStackPanelOrientation".
  void OnViewStateChanged(const platform::Ref<VisualStateParams>& params) override;

  // Composes Text from the tags, the duration and the live call; announces
  // nothing.
  void UpdateText();

  // --- handlers ---
  void OnCallStateChanged(const platform::Ref<platform::Object>& sender, const platform::Ref<CCall>& call);
  void OnCallTimerTick(const platform::Ref<platform::Object>& sender, const platform::Ref<CCallTimerArgs>& args);
  void OnContactPropertyChanged(const platform::Ref<platform::Object>& sender,
                                const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& args);

 private:
  // The live call with its current state (nothing when not live).
  bool IsLiveWithState(std::int32_t* state) const;
  bool IsLiveAndNotTerminated() const;
  void Detach();
  // Runs `action` with the dispatcher's manager and the live call's id;
  // nothing without either.
  void ForLiveCall(const std::function<void(CCallManager&, const platform::Guid&)>& action);

  platform::WeakRef<CCall> call_;
  platform::WeakRef<CCallManager> manager_;
  platform::EventRegistrationToken state_token_{};
  platform::EventRegistrationToken tick_token_{};
  platform::String text_;
  platform::String contact_login_;
  platform::Guid call_id_{};
  platform::String type_tag_;
  platform::String status_tag_;
  platform::String reason_tag_;
  DateTime time_{};
  std::uint32_t duration_ = 0;
  bool initiator_ = false;
};

}  // namespace GUI
