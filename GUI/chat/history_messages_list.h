// The chat view's history rows as the account model and the chat requests
// see them. Only what they use so far; the chat view adds the row kinds,
// their presentation and the row factory.
// - CHistoryMessageHeader: the common part of one stored record, read from
//   its "history_message_header" container ("message_id", "direction",
//   "type", "time", "from", "simple_text"; an absent or mistyped value keeps
//   the default: id -1, direction 0 incoming, type 0).
// - CHistoryMessageDataItem: one history row: its header, the record
//   container it was read from, and the contact it belongs to (held weakly;
//   null for the rows of an account's call list).
// - CHistoryMessagesList: the rows of a list of record containers, in list
//   order (Fill skips entries that are null or not containers); First/Next and
//   Last/Previous walk it with two cursors.
// UI thread only; nothing throws but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "GUI/model/contact.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/core/object.h"

namespace GUI {

class CHistoryMessageHeader : public platform::Object {
 public:
  static constexpr std::int32_t kDirectionIncoming = 0;
  static constexpr std::int32_t kTypeCallRecord = 4;

  CHistoryMessageHeader() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CHistoryMessageHeader"; }

  void ReadFrom(const platform::Ref<CValueContainer>& header) {
    if (!header) return;
    if (auto v = platform::try_unbox<std::int64_t>(header->GetValue(u"message_id"))) message_id_ = *v;
    if (auto v = platform::try_unbox<std::int32_t>(header->GetValue(u"direction"))) direction_ = *v;
    if (auto v = platform::try_unbox<std::int32_t>(header->GetValue(u"type"))) type_ = *v;
    if (auto v = platform::try_unbox<std::int64_t>(header->GetValue(u"time"))) time_ = *v;
    if (auto v = platform::try_unbox<platform::String>(header->GetValue(u"from"))) from_ = *v;
    if (auto v = platform::try_unbox<platform::String>(header->GetValue(u"simple_text"))) simple_text_ = *v;
  }

  std::int64_t MessageId() const { return message_id_; }
  void MessageId(std::int64_t id) { message_id_ = id; }
  std::int32_t Direction() const { return direction_; }
  void Direction(std::int32_t direction) { direction_ = direction; }
  std::int32_t Type() const { return type_; }
  void Type(std::int32_t type) { type_ = type; }
  std::int64_t Time() const { return time_; }
  platform::String From() const { return from_; }
  platform::String SimpleText() const { return simple_text_; }

 private:
  std::int64_t message_id_ = -1;
  std::int32_t direction_ = kDirectionIncoming;
  std::int32_t type_ = 0;
  std::int64_t time_ = 0;
  platform::String from_;
  platform::String simple_text_;
};

class CHistoryMessageDataItem : public platform::Object {
 public:
  CHistoryMessageDataItem(platform::Ref<CHistoryMessageHeader> header, platform::Ref<CValueContainer> record,
                          const platform::Ref<CContact>& contact)
      : header_(std::move(header)), record_(std::move(record)), contact_(contact) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CHistoryMessageDataItem"; }

  const platform::Ref<CHistoryMessageHeader>& Header() const { return header_; }
  const platform::Ref<CValueContainer>& Record() const { return record_; }
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }

 private:
  platform::Ref<CHistoryMessageHeader> header_;
  platform::Ref<CValueContainer> record_;
  platform::WeakRef<CContact> contact_;
};

class CHistoryMessagesList : public platform::Object {
 public:
  using Item = platform::Ref<CHistoryMessageDataItem>;

  CHistoryMessagesList() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CHistoryMessagesList"; }

  // One row of `record` (its header read from "history_message_header")
  // for `contact` (null for an account's list), appended.
  void AddRecord(const platform::Ref<CValueContainer>& record, const platform::Ref<CContact>& contact) {
    if (!record) return;
    auto header = platform::make<CHistoryMessageHeader>();
    header->ReadFrom(platform::as<CValueContainer>(record->GetValue(u"history_message_header")));
    items_.push_back(platform::make<CHistoryMessageDataItem>(header, record, contact));
  }
  // AddRecord for each container of `records`, in list order; null adds
  // nothing.
  void Fill(const platform::Ref<CObjectsCustomList>& records, const platform::Ref<CContact>& contact) {
    if (!records) return;
    const std::uint32_t count = records->GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      auto entry = i == 0 ? records->First() : records->Next();
      AddRecord(platform::as<CValueContainer>(entry), contact);
    }
  }

  std::size_t Size() const { return items_.size(); }
  const std::vector<Item>& Items() const { return items_; }

  Item First() {
    forward_ = 0;
    return forward_ < items_.size() ? items_[forward_] : nullptr;
  }
  Item Next() {
    if (forward_ < items_.size()) ++forward_;
    return forward_ < items_.size() ? items_[forward_] : nullptr;
  }
  Item Last() {
    backward_ = items_.size();
    return items_.empty() ? nullptr : items_.back();
  }
  Item Previous() {
    if (backward_ > 0) --backward_;
    return backward_ > 0 ? items_[backward_ - 1] : nullptr;
  }

 private:
  std::vector<Item> items_;
  std::size_t forward_ = 0;
  std::size_t backward_ = 0;
};

}  // namespace GUI
