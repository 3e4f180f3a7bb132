// GUI::MessageInput: the box at the bottom of a chat in which the user
// writes to the open contact: the rich edit field mpInputEdit, two send
// buttons, the smiley button with its picker pop-up, the line with the
// contact's typing notice and the SMS panel with its number (mpSmsNumber).
// It reports to its host through three events with CMessageInputEventArgs
// (sender: the input), never to the core:
//  - SendMessageRequested (a send button or the field's SendRequested):
//    raised when TextSimple is not empty, with TextRtf, TextSimple and the
//    time; as an SMS (IsSms, PhoneNumber) while the SMS panel shows or is
//    held back by the typing notice and the contact's selected number is
//    not empty. A running typing period is stopped first. The text stays
//    (the host clears it); the field gets the keyboard focus in any case.
//  - TypingStarted: a text change with a non-empty text while no period
//    runs; a one-second timer then runs the period.
//  - TypingStopped: at the first tick 10 or more whole seconds after the
//    start (the difference taken unsigned, so a clock set back stops it
//    too), on focus loss of the field, and before a send.
// Smileys: the picker (SmilesMenu for the contact) opens in a light-dismiss
// pop-up above the smiley button (its right edge at the button's left
// edge; centred across the root frame when snapped); a chosen smiley closes
// it and is inserted as a picture of the smiley's size whose object text is
// the account's text for it (GetSmileText), so TextSimple carries it
// written out. The picture file is fetched asynchronously; the insertion
// holds the input and the smiley weakly and inserts nothing when either,
// or the contact, is gone by then, or the file cannot be read.
// TypingNotificationText shows the notice line and hides the SMS panel
// while it is not empty (holding it back when it was shown), and shows the
// held-back panel again when it is emptied. IsSmsPanelVisible does nothing
// without a contact; switched on it asks the contact for its profile.
// Focus goes to the field by itself (on load and on the picker) only when
// the last pointer press was not a touch. The view follows the view states
// of ActivePages. The view is "Controls/MessageInput/MessageInput.xaml".
// UI thread only.
#pragma once

#include "GUI/input/message_input_rich_text.h"
#include "GUI/input/sms_number_control.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

class CSmile;

class MessageInput : public XamlView<MessageInput, platform::xaml::controls::UserControl>,
                     public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MessageInput";
  // The typing timer's interval and the length of a typing period, in
  // 100-ns units.
  static constexpr std::int64_t kTypingTick = 10'000'000;
  static constexpr std::uint64_t kTypingPeriodSeconds = 10;

  MessageInput();
  // Stops a running typing timer (its tick would find no input).
  ~MessageInput() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MessageInput>& Descriptor();

  bool IsActive() const;
  platform::String TextRtf() const;
  void TextRtf(const platform::String& rtf);
  platform::String TextSimple() const;
  void TextSimple(const platform::String& text);
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

  using InputEvent = platform::Event<platform::Ref<platform::Object>, platform::Ref<CMessageInputEventArgs>>;
  InputEvent SendMessageRequested;
  InputEvent TypingStarted;
  InputEvent TypingStopped;

  platform::String TypingNotificationText() const;
  void TypingNotificationText(const platform::String& text);
  bool IsSmsPanelVisible() const { return is_sms_panel_visible_; }
  void IsSmsPanelVisible(bool value);
  void RepositionSmilesMenu();
  void FocusInput();
  void ClearText() { TextRtf(platform::String()); }

  // The open picker's pop-up (null when none) and whether the SMS panel is
  // held back by the typing notice.
  const platform::Ref<platform::xaml::controls::primitives::Popup>& SmilesPopup() const { return smiles_popup_; }
  bool IsSmsPanelHeld() const { return sms_panel_held_; }

  // View handlers.
  void OnLoaded(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnButtonSendClick(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnInputEditSizeChanged(platform::Ref<platform::Object> sender,
                              platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnInputEditSendKeyPressed(platform::Ref<platform::Object> sender,
                                 platform::Ref<MessageInputRichTextEventArgs> e);
  void OnInputEditTextChanged(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnInputEditLostFocus(platform::Ref<platform::Object> sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSmileButtonTapped(platform::Ref<platform::Object> sender,
                           platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);

  platform::Ref<platform::xaml::controls::Grid> InputGrid;
  platform::Ref<platform::xaml::FrameworkElement> mpTypingNotificationField;
  platform::Ref<platform::xaml::FrameworkElement> mpPhoneNumberField;
  platform::Ref<platform::xaml::controls::Button> mpButtonSend;
  platform::Ref<platform::xaml::controls::Button> mpButtonSendSnap;
  platform::Ref<platform::xaml::controls::Border> mpInputBorder;
  platform::Ref<MessageInputRichText> mpInputEdit;
  platform::Ref<platform::xaml::FrameworkElement> mpSmileButton;
  platform::Ref<SmsNumberControl> mpSmsNumber;
  platform::Ref<platform::xaml::controls::TextBlock> mpTypingText;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape;
  platform::Ref<platform::xaml::VisualState> Filled;
  platform::Ref<platform::xaml::VisualState> FullScreenPortrait;
  platform::Ref<platform::xaml::VisualState> Snapped;

 private:
  void Send();
  void TypingStop();
  void OnTypingTick();
  void PlaceSmilesPopup();
  void OnSmileSelected(const platform::Ref<CSmile>& smile);
  void InsertSmile(const platform::Ref<CSmile>& smile, std::vector<std::uint8_t> bytes);
  bool NotTouch() const;
  bool TypingNoticeShown() const;
  // mpPhoneNumberField follows IsSmsPanelVisible.
  void ShowSmsPanel();
  platform::Ref<CMessageInputEventArgs> NewArgs() const;

  platform::WeakRef<CContact> contact_;
  platform::Ref<platform::xaml::controls::primitives::Popup> smiles_popup_;
  bool is_sms_panel_visible_ = false;
  bool sms_panel_held_ = false;
  platform::Ref<platform::xaml::DispatcherTimer> typing_timer_;
  std::int64_t typing_start_ = 0;
};

}  // namespace GUI
