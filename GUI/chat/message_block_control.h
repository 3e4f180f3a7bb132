// GUI::MessageBlockControl: the chat window of one contact (a one-to-one
// chat or a group chat), made once per contact by its CContactActiveControls
// and kept for the contact's life. It shows the contact's header block, the
// history (mpHistory), the message input (mpInput) and six feature buttons.
//
//  - Hub events of its own contact (incoming text, authorization request,
//    file offer, group-chat notice, call entry, call trace, typing notice,
//    service text) become history rows appended to mpHistory; events of any
//    other contact are ignored. A call entry adds a row only for a call the
//    call manager knows that has no row yet (HasHistoryRow); after a history
//    load the contact's calls are replayed through the same rule.
//  - Rows appended before the first history batch show after it. A message
//    the core stored just before it read that batch is in the batch too:
//    the batch's copy of such a row (same kind of row, direction, time and
//    text) is left out, so the message shows once, as the row that follows
//    it.
//  - The contact's typing notice: shown with the contact's nick, cleared at
//    the first one-second tick at least 10 s after it was first shown (a
//    second notice does not renew it), at once on "stopped" and on an
//    incoming text, authorization request or file offer.
//  - The user's typing goes to the contact (not while the SMS panel shows);
//    a typing start to a suggested contact raises application-bar command 17.
//  - Sending: offline, the no-connection alert (its "yes" reconnects the
//    account) and nothing else; otherwise the input is cleared, a row added
//    and a CSendMessageRequest sent on a later turn of the UI thread. The row
//    follows the request: posted 1 (sound 1, chat activation kind 2),
//    success 2 (and the settings' GuiSendMessageCount + 1), failure the error
//    text then 3.
//  - The feature bar: which buttons show for the chat kind, view state and
//    the contact's CanCall; the header and history sizes per view state; the
//    SMS switch; the call buttons (told apart by the click's OriginalSource);
//    photo, video and file sending through the system dialogs, each ending
//    in an outgoing file row (AddOutgoingFile) that uploads itself.
// Every subscription holds the window weakly. DetachEvents removes the
// window's four own subscriptions. View
// "Controls/MessageBlock/MessageBlockControl.xaml"; connections 1 and 2 the
// input area (Tapped, SizeChanged), 3 the input's typing events, 4 to 9 the
// feature buttons' Click, 10 a SizeChanged that re-sizes the blocks.
// UI thread only; platform failures reach the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/chat/history_control.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/main/appbar_button.h"
#include "GUI/model/contact.h"
#include "GUI/model/event_args.h"
#include "GUI/model/visual_state_params.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/input/input.h"
#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

class ContactBlock;
class MessageInput;
class MultichatContactsBlock;
class CHistoryMessageDataItem;
class CFileSharingMessageDataItem;

class MessageBlockControl : public XamlView<MessageBlockControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.MessageBlockControl";
  using Sender = platform::Ref<platform::Object>;
  using Stream = platform::Ref<platform::storage::IRandomAccessStream>;
  using File = platform::Ref<platform::storage::StorageFile>;

  // Record types and directions of the rows the window builds.
  static constexpr std::int32_t kTypeText = 0;
  static constexpr std::int32_t kTypeAuthorization = 1;
  static constexpr std::int32_t kTypeSms = 2;
  static constexpr std::int32_t kTypeCall = 4;
  static constexpr std::int32_t kTypeFileUpload = 5;
  static constexpr std::int32_t kIncoming = 0;
  static constexpr std::int32_t kOutgoing = 1;
  // The typing notice: a one-second timer, cleared after more than 9 whole
  // seconds.
  static constexpr std::int64_t kTypingTick = 10'000'000;
  static constexpr std::int64_t kTypingLastSecond = 9;
  // Application-bar command of adding a contact; the sound of a sent message;
  // the chat activation kinds of a sent message and a sent file.
  static constexpr std::int32_t kAddContactCommand = 17;
  static constexpr std::int32_t kSentSound = 1;
  static constexpr std::int32_t kActivationMessageSent = 2;
  static constexpr std::int32_t kActivationFileSent = 11;
  // The header's width in the landscape and filled states.
  static constexpr double kHeaderWidth = 200;
  // Photos lower than this are their own preview; larger ones get a
  // kPreviewWidth x kPreviewHeight PNG.
  static constexpr std::uint32_t kPhotoPreviewLimit = 171;
  static constexpr std::uint32_t kPreviewWidth = 302;
  static constexpr std::uint32_t kPreviewHeight = 170;
  static constexpr std::uint32_t kThumbnailSize = 302;
  // The preview kinds of an outgoing file row.
  enum class PreviewKind : std::int32_t { Video = 0, Image = 1, Other = 2 };

  explicit MessageBlockControl(const platform::Ref<CContact>& contact);
  ~MessageBlockControl() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<MessageBlockControl>& Descriptor();

  // --- properties ---
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  // The actual height of BottomGrid.
  double MessageInputHeight() const;
  platform::Ref<CHistoryMessageHeader> LastIncomingMessage() const;
  // The history control (the contact model inserts loaded history here).
  const platform::Ref<HistoryControl>& History() const { return mpHistory; }

  // --- operations ---
  void DetachEvents();
  void AddHistoryItems(const platform::Ref<CHistoryMessagesList>& list);
  void ClearHistory();
  // Releases the parts, the typing timer and the contact; once.
  void Close();
  bool IsClosed() const { return closed_; }

  // --- handlers (hub, history, input) ---
  void OnHistoryRequested(Sender sender, platform::Ref<CHistoryMessageDataItem> item);
  void OnSendMessage(Sender sender, platform::Ref<CMessageInputEventArgs> args);
  void OnIncommingMessage(Sender sender, platform::Ref<CIncommingMessageEventArgs> e);
  void OnIncommingMessageMultichatSystem(Sender sender, platform::Ref<CIncommingMessageMultichatSystemArgs> e);
  void OnIncommingAuthMessage(Sender sender, platform::Ref<CIncommingAuthMessageEventArgs> e);
  void OnIncommingFileSharing(Sender sender, platform::Ref<CIncommingFileSharingEventArgs> e);
  void OnIncommingTyping(Sender sender, platform::Ref<CIncommingTypingEventArgs> e);
  void OnServiceTextMessage(Sender sender, platform::Ref<CServiceTextMessageEventArgs> e);
  void OnCallMessage(Sender sender, platform::Ref<CCallMessageArgs> e);
  void OnCallTrace(Sender sender, platform::Ref<CCallTraceArgs> e);
  void OnContactsHistoryLoaded(Sender sender, platform::Ref<CContactsHistoryLoadedEventArgs> e);
  void OnKeyboardShowed(Sender sender, platform::Ref<CKeyboardShowedArgs> e);
  void OnLoaded(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSizeChanged(Sender sender, platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnTypingTimerTick();

  // --- handlers of the view's connections ---
  void OnInputAreaTapped(Sender sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnInputAreaSizeChanged(Sender sender, platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnTypingStarted(Sender sender, platform::Ref<CMessageInputEventArgs> e);
  void OnTypingStopped(Sender sender, platform::Ref<CMessageInputEventArgs> e);
  void OnSmsModeClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSendPhotoClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSendVideoClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSendFileClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnCallClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnBlockSizeChanged(Sender sender, platform::Ref<platform::xaml::SizeChangedEventArgs> e);

  // --- the feature bar ---
  void UpdateFeatureButtons();
  void UpdateBlockSizes();
  void OnContactPropertyChanged(const platform::Ref<platform::xaml::data::PropertyChangedEventArgs>& e);
  void OnViewStateChanged(const platform::Ref<VisualStateParams>& params);
  void SendPhoto();
  void SendVideo();
  void SendFile();
  void AddOutgoingFile(const Stream& preview, const File& file, PreviewKind kind, std::int64_t size);
  // The preview kind of a file name: the text after its last dot.
  static PreviewKind KindOfFileName(const platform::String& name);

  // --- named parts ---
  platform::Ref<platform::xaml::controls::Grid> GridMessageBlock;
  platform::Ref<platform::xaml::controls::Grid> TopBlockGrid;
  platform::Ref<platform::xaml::controls::Grid> BottomGrid;
  platform::Ref<platform::xaml::controls::Border> mpMessageInputBorder;
  platform::Ref<platform::xaml::controls::ColumnDefinition> ButtonsColumn;
  platform::Ref<platform::xaml::controls::ColumnDefinition> MessageInputColumn;
  platform::Ref<MessageInput> mpInput;
  platform::Ref<AppbarButton> mpSwitchToSmsMode;
  platform::Ref<AppbarButton> mpSendPhoto;
  platform::Ref<AppbarButton> mpSendVideo;
  platform::Ref<AppbarButton> mpSendFile;
  platform::Ref<AppbarButton> mpCallVideo;
  platform::Ref<AppbarButton> mpCallVoice;
  platform::Ref<platform::xaml::VisualStateGroup> TopBlockView;
  platform::Ref<ContactBlock> mpContactBlock;
  platform::Ref<MultichatContactsBlock> mpMultichatContactsBlock;
  platform::Ref<platform::xaml::controls::Grid> mpHistoryGrid;
  platform::Ref<HistoryControl> mpHistory;
  platform::Ref<platform::xaml::VisualState> FullScreenLandscape, Filled, FullScreenPortrait, Snapped;

  // The typing timer (null until first needed) and when it was started
  // (0 when idle).
  const platform::Ref<platform::xaml::DispatcherTimer>& TypingTimer() const { return typing_timer_; }
  std::int64_t TypingStart() const { return typing_start_; }

 private:
  // Appends `row` (when the history exists) and scrolls to the end.
  void AppendRow(const platform::Ref<platform::Object>& row);
  // Appends `row` to the history, keeping it in early_rows_ while the first
  // batch has not come.
  void AppendToHistory(const platform::Ref<platform::Object>& row);
  // `batch` without the rows that repeat one of early_rows_.
  platform::Ref<CHistoryMessagesList> WithoutEarlyRows(const platform::Ref<CHistoryMessagesList>& batch) const;
  void ClearTypingNotice();
  void StartTypingTimer();
  void StopTypingTimer();
  void ShowNoConnectionAlert();
  void GoToCurrentViewState();
  // The account's own login ("" without a contact or account).
  platform::String OwnLogin() const;
  // Whether the application view may be used for a picker: not snapped, or
  // unsnapped now.
  static bool Unsnapped();
  void PauseVideoCalls();
  // The photo chain after the capture.
  void OnPhotoCaptured(const File& file);
  void OnFilePicked(const File& file);

  platform::WeakRef<CContact> contact_;
  // The contact whose PropertyChanged is subscribed (for DetachEvents).
  platform::WeakRef<CContact> subscribed_contact_;
  platform::EventRegistrationToken size_token_{};
  platform::EventRegistrationToken input_size_token_{};
  platform::EventRegistrationToken contact_token_{};
  platform::Ref<platform::xaml::DispatcherTimer> typing_timer_;
  std::int64_t typing_start_ = 0;
  // The rows appended before the first history batch came.
  std::vector<platform::Ref<CHistoryMessageDataItem>> early_rows_;
  bool closed_ = false;
};

// The chat window's type entry (part of the chat's RegisterChatTypes): the
// three read-only properties; instances are made with their contact, never
// from markup.
void RegisterMessageBlockTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
