// libFuzzer target: history record lists as the core hands them to the GUI,
// built from the input (each record a header of the seven keys, any of them
// missing or of another kind, and the rows' own keys), loaded into a history
// list for one contact and for an account (call rows read their record
// whole or not at all). Nothing is thrown out of the
// loaders; every row that loads answers its texts.
// links: GUI_app GUI_chat
#include <cstddef>
#include <cstdint>

#include "GUI/chat/call_message_data_item.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "platform/core/box.h"

namespace {

using platform::Ref;
using platform::String;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int64_t Number() {
    std::int64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | Byte();
    return v;
  }
  String Text() {
    std::size_t n = Byte() % 12;
    std::u16string text;
    for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(Byte() | (Byte() % 4 == 0 ? 0xD800 : 0)));
    return String(text);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr int kUInt32 = 33;
constexpr int kGuid = 16;

// A value of the key's kind, another kind, or nothing, as the input says.
Ref<platform::Object> Value(Input& in, int kind) {
  switch (in.Byte() % 4) {
    case 0:
      return nullptr;
    case 1:
      return platform::box(in.Text());
    default:
      if (kind == kUInt32) {
        // Mostly small numbers, so the call row's ranges are met and missed.
        if (in.Byte() % 2 == 0) return platform::box<std::uint32_t>(in.Byte() % 24);
        return platform::box<std::uint32_t>(static_cast<std::uint32_t>(in.Number()));
      }
      if (kind == kGuid) {
        std::uint8_t bytes[16];
        for (auto& b : bytes) b = in.Byte();
        return platform::box(platform::Guid::FromBytes(bytes));
      }
      if (kind == 32) return platform::box<std::int32_t>(static_cast<std::int32_t>(in.Number()));
      if (kind == 64) return platform::box<std::int64_t>(in.Number());
      return platform::box(in.Text());
  }
}

Ref<GUI::CObjectsCustomList> Records(Input& in) {
  auto list = platform::make<GUI::CObjectsCustomList>();
  while (!in.Empty()) {
    const std::uint8_t shape = in.Byte();
    if (shape % 16 == 0) {
      list->Add(shape & 0x10 ? nullptr : platform::box(in.Text()));
      continue;
    }
    auto header = platform::make<GUI::CValueContainer>();
    header->SetValue(u"version", Value(in, 32));
    header->SetValue(u"time", Value(in, 64));
    header->SetValue(u"from", Value(in, 0));
    auto type = Value(in, 32);
    if (in.Byte() % 2 == 0) type = platform::box<std::int32_t>(in.Byte() % 10);
    header->SetValue(u"type", type);
    header->SetValue(u"direction", Value(in, 32));
    header->SetValue(u"simple_text", Value(in, 0));
    header->SetValue(u"message_id", Value(in, 64));
    auto record = platform::make<GUI::CValueContainer>();
    record->SetValue(u"history_message_header", shape & 0x20 ? Ref<platform::Object>(platform::box(in.Text())) : header);
    record->SetValue(u"rtf", Value(in, 0));
    record->SetValue(u"phone", Value(in, 0));
    record->SetValue(u"contact_login", Value(in, 0));
    record->SetValue(u"multichat_message_type", Value(in, 32));
    record->SetValue(u"multichat_author", Value(in, 0));
    if (in.Byte() % 2 == 0) {
      auto members = platform::make<GUI::CObjectsCustomList>();
      for (int i = in.Byte() % 4; i > 0; --i) members->Add(Value(in, 0));
      record->SetValue(u"multichat_contacts", members);
    } else {
      record->SetValue(u"multichat_contacts", Value(in, 0));
    }
    // The call record's keys.
    record->SetValue(u"call_type", Value(in, kUInt32));
    record->SetValue(u"call_state", Value(in, kUInt32));
    record->SetValue(u"call_end_reason", Value(in, kUInt32));
    record->SetValue(u"call_duration", Value(in, kUInt32));
    record->SetValue(u"call_initiator", Value(in, 0));
    record->SetValue(u"call_id", Value(in, kGuid));
    record->SetValue(u"time", Value(in, 64));
    list->Add(record);
  }
  return list;
}

void Read(GUI::CHistoryMessagesList& list) {
  for (auto item = list.First(); item; item = list.Next()) {
    (void)item->GetKey();
    (void)item->GetStyleName();
    (void)item->Sender();
    (void)item->IsFirst();
    if (auto text = platform::as<GUI::CHistoryMessageRtfDataItem>(item)) (void)text->RichText();
    if (auto call = platform::as<GUI::CCallMessageDataItem>(item)) {
      (void)call->Text();
      (void)call->ButtonCallBackVisibility();
      (void)call->CallStatusImage();
      call->CallBack();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  auto records = Records(in);
  auto login = platform::make<GUI::CVelkinLoginData>();
  login->Login(u"me@velkin.net");
  Ref<GUI::CBaseIM> account = platform::make<GUI::CVelkinIM>(login);
  auto chat = account->CreateContact();
  chat->Login(u"chat");
  chat->IsMultichat(true);
  account->GetContacts()->SetContact(String(), chat);
  GUI::CHistoryMessagesList one;
  one.AddRecords(records, chat);
  Read(one);
  GUI::CHistoryMessagesList mixed;
  mixed.AddHistory(records, account);
  Read(mixed);
  account->Dispose();
  return 0;
}
