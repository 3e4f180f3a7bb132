// GUI::MessageBlockControl: the chat window of one contact, made once per
// contact by its CContactActiveControls and kept. Only what the contact
// model uses so far: the owner contact (held weakly), the history view's
// item collection (ClearHistoryItems gives it a new empty collection), and
// ReleaseSubscriptions, which drops the block's event subscriptions (it stays usable and
// is not dropped). The chat view adds the rest. UI thread only; nothing
// throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/chat/history_messages_list.h"
#include "GUI/model/contact.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/control.h"

namespace GUI {

class MessageBlockControl : public platform::xaml::controls::UserControl {
 public:
  explicit MessageBlockControl(const platform::Ref<CContact>& contact) : contact_(contact) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.MessageBlockControl"; }

  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  const platform::Ref<platform::Object>& HistoryItems() const { return items_; }
  void ClearHistoryItems() {
    items_ = platform::make<platform::ObservableVector<platform::Ref<platform::Object>>>();
  }
  void ReleaseSubscriptions() { ++releases_; }
  int ReleaseSubscriptionsCount() const { return releases_; }
  // The main screen shows the block on its chat tab and sizes it; it reads
  // the height of the message input (0 until the chat view sets it).
  double MessageInputHeight() const { return message_input_height_; }
  void MessageInputHeight(double height) { message_input_height_ = height; }
  // The main page's send commands: the chat view lets the user pick any
  // files, pictures or videos and sends them to the contact. The seam only
  // records which picker was asked for, in order.
  enum class Picker : std::int32_t { File = 0, Photo = 1, Video = 2 };
  void SendFile() { pickers_.push_back(Picker::File); }
  void SendPhoto() { pickers_.push_back(Picker::Photo); }
  void SendVideo() { pickers_.push_back(Picker::Video); }
  const std::vector<Picker>& PickersAsked() const { return pickers_; }

  // --- Contact presentation and chat requests: the history control's rows
  // (none until the first history arrived), loaded history inserted at the
  // front in list order, emptied by ClearMessages, and the header of the
  // last incoming row (walking from the end; null when there is none). ---
  // A plain observable list until the history rows take the row contract
  // (the row collection only takes rows).
  using HistoryRowList = platform::ObservableVector<platform::Ref<platform::Object>>;
  const platform::Ref<HistoryRowList>& HistoryRows() const { return history_rows_; }
  void AddHistoryItems(const platform::Ref<CHistoryMessagesList>& list) {
    if (!history_rows_) history_rows_ = platform::make<HistoryRowList>();
    if (!list) return;
    std::uint32_t at = 0;
    for (auto item = list->First(); item; item = list->Next()) history_rows_->InsertAt(at++, item);
  }
  // The history control's ClearMessages: empties the row collection when
  // there is one (before the first history there is none, and none is made).
  void ClearMessages() {
    if (history_rows_) history_rows_->Clear();
  }
  platform::Ref<CHistoryMessageHeader> LastIncomingMessage() const {
    if (!history_rows_) return nullptr;
    for (std::uint32_t i = history_rows_->Size(); i > 0; --i) {
      auto item = platform::as<CHistoryMessageDataItem>(history_rows_->GetAt(i - 1));
      if (item && item->Header() && item->Header()->Direction() == CHistoryMessageHeader::kDirectionIncoming) {
        return item->Header();
      }
    }
    return nullptr;
  }

 private:
  platform::WeakRef<CContact> contact_;
  platform::Ref<platform::Object> items_ = platform::make<platform::ObservableVector<platform::Ref<platform::Object>>>();
  int releases_ = 0;
  double message_input_height_ = 0;
  std::vector<Picker> pickers_;
  // --- Contact presentation and chat requests ---
  platform::Ref<HistoryRowList> history_rows_;
};

}  // namespace GUI
