// GUI::HistoryControl: the message history of one conversation, the list of
// history rows inside the chat's message block. The view is
// "Controls/History/HistoryControl.xaml": mpMessagesList (a
// TemplatedListView), the thirteen row Styles of kRowStyles in its own
// resources (registered with the list in that order), and 26 connection
// ids: 1 the root (Loaded, Unloaded, SizeChanged), 2 to 15 the file and
// picture rows' buttons, pictures and fields, 16 to 24 the call rows'
// buttons, 25 the authorisation block of the request row, 26 the list
// (DragItemsStarting, DragEnter).
//  - Rows live in a TemplatedListViewCollection made by the first
//    InsertHistory (oldest first). Rows appended before it are kept in order
//    and shown after the first batch; prepends and clears before it are
//    ignored (a clear drops the kept appends).
//  - Older history: at a scroll offset of at most kRequestOffset, with no
//    request out and no batch being inserted, HistoryRequested is raised
//    with the first row (none for an empty list; nothing when the first row
//    is the start of the stored history) and HistoryRequestInProgress set;
//    InsertHistory puts the batch above the rows, keeps the former first row
//    at the top of the view (the first batch: scrolled to its end) and ends
//    the request.
//  - Window view-state changes reach every row's OnViewStateChanged; a size
//    change scrolls to the end while the last row's container is
//    hit-test visible; row drags are refused and drags onto the list
//    handled.
//  - Row buttons act on the row that is their DataContext (the open button:
//    its parent grid's); call buttons then release their pointer captures.
//  - The authorisation block's answers go to the core through the GUI
//    dispatcher: accept posts the answer (true) then the add-contact request
//    (the chosen group, else the account's group for new contacts, else
//    none); reject posts the answer (false); ignore puts the contact on the
//    ignore list and closes the chat.
// Event subscriptions hold the control weakly. UI thread only; failures of
// platform calls reach the caller.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "GUI/Controls/templated_list_view.h"
#include "GUI/Controls/templated_list_view_collection.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/model/event_args.h"
#include "GUI/model/visual_state_params.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/input/input.h"
#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

class HistoryControl : public XamlView<HistoryControl, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.HistoryControl";
  static constexpr double kRequestOffset = 3.0;
  static constexpr std::array<const char16_t*, 13> kRowStyles{
      u"InboundMessageRtf",          u"OutboundMessageRtf",          u"InboundAuthMessage",
      u"InboundMessageSms",          u"OutboundMessageSms",          u"OutboundMessageFileSharing",
      u"OutboundMessageImageSharing", u"InboundMessageFileSharing",  u"InboundMessageImageSharing",
      u"IncomingCallMessage",        u"OutgoingCallMessage",         u"CallTraceMessage",
      u"InboundMessageMultichatSystem"};
  using Sender = platform::Ref<platform::Object>;

  HistoryControl();
  ~HistoryControl() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<HistoryControl>& Descriptor();

  void InsertHistory(const platform::Ref<CHistoryMessagesList>& list);
  void AppendMessage(const platform::Ref<platform::Object>& row);
  void PrependMessage(const platform::Ref<platform::Object>& row);
  void ClearMessages();
  void ScrollToEnd();
  platform::Ref<CHistoryMessageHeader> GetLastIncomingHeader() const;

  bool HistoryRequestInProgress() const { return request_in_progress_; }
  void HistoryRequestInProgress(bool value) { request_in_progress_ = value; }
  bool Initializing() const { return initializing_; }
  void Initializing(bool value) { initializing_ = value; }
  // The rows shown (null before the first InsertHistory).
  const platform::Ref<TemplatedListViewCollection>& Rows() const { return rows_; }

  // Asks for the history older than the row given (null: the newest).
  platform::Event<Sender, platform::Ref<CHistoryMessageDataItem>> HistoryRequested;

  platform::Ref<TemplatedListView> mpMessagesList;

  // --- handlers of the view's connections ---
  void OnLoaded(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnUnloaded(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnSizeChanged(Sender sender, platform::Ref<platform::xaml::SizeChangedEventArgs> e);
  void OnFileDownloadButtonClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnFileCancelRetryButtonClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnFilePreviewImageTapped(Sender sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnFileFieldTapped(Sender sender, platform::Ref<platform::xaml::input::TappedRoutedEventArgs> e);
  void OnFileOpenButtonClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnButtonCallBackClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnButtonAcceptVoiceClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnButtonAcceptVideoClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnButtonDeclineClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnButtonGoToCallClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnButtonHangupClick(Sender sender, platform::Ref<platform::xaml::RoutedEventArgs> e);
  void OnAuthMessageAcceptClick(Sender sender, platform::Ref<CAddContactEventArgs> e);
  void OnAuthMessageRejectClick(Sender sender, platform::Ref<CAddContactEventArgs> e);
  void OnAuthMessageIgnoreClick(Sender sender, platform::Ref<CAddContactEventArgs> e);
  void OnMessagesListDragItemsStarting(Sender sender,
                                       platform::Ref<platform::xaml::controls::DragItemsStartingEventArgs> e);
  void OnMessagesListDragIn(Sender sender, platform::Ref<platform::xaml::input::DragEventArgs> e);

 private:
  void OnScrollOffsetChanged(double offset);
  void OnViewStateChanged(const platform::Ref<VisualStateParams>& params);
  // Scrolls `row` to the top of the view.
  void ScrollToTop(const platform::Ref<platform::Object>& row);

  platform::Ref<TemplatedListViewCollection> rows_;
  // Rows appended before the first batch, in order.
  std::vector<platform::Ref<platform::Object>> early_rows_;
  bool request_in_progress_ = false;
  bool initializing_ = false;
};

// The type entries of the history control and of the members its row
// templates bind (part of the chat's RegisterChatTypes).
void RegisterHistoryTypes(platform::xaml::markup::XamlTypeRegistry& registry);

}  // namespace GUI
