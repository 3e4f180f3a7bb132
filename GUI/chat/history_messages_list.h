// The history rows of a list of stored records.
// - CHistoryMessageFactory::CreateItem: the row of a header's record type
//   (0 text, 1 authorization, 2 SMS, 3/5/6 file sharing, 4 call, 7 group-chat
//   notice, 8 file transfer); null for any other type.
// - CHistoryMessagesList: rows in insertion order (duplicates kept), walked
//   forwards with First/Next and backwards with Last/Prev (two independent
//   cursors that stay valid while rows are added). The loaders read each
//   record's "history_message_header", give the header its contact
//   (AddHistory: the account's contact named by the record's
//   "contact_login", none when unknown; AddRecords/AddRecord: the one given),
//   make the row, let it read the record and append it. A damaged record
//   (no header container, a missing numeric key, an element that is not a
//   container, a row that cannot read its keys) is skipped and the rest
//   load; a null element of a record list is skipped too.
// UI thread only.
#pragma once

#include <cstdint>
#include <list>

#include "GUI/chat/history_item_kinds.h"
#include "GUI/chat/history_message_data_item.h"

namespace GUI {

class CBaseIM;

class CHistoryMessageFactory : public platform::Object {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CHistoryMessageFactory"; }
  platform::Ref<CHistoryMessageDataItem> CreateItem(const platform::Ref<CHistoryMessageHeader>& header) const;
};

class CHistoryMessagesList : public platform::Object {
 public:
  using Item = platform::Ref<CHistoryMessageDataItem>;

  CHistoryMessagesList() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CHistoryMessagesList"; }

  void PushBack(const Item& item);
  void PushFront(const Item& item);
  Item First();
  Item Last();
  Item Next();
  Item Prev();
  std::uint32_t Count() const { return static_cast<std::uint32_t>(items_.size()); }

  // Records of several contacts, each named by "contact_login".
  void AddHistory(const platform::Ref<CObjectsCustomList>& records, const platform::Ref<CBaseIM>& account);
  // Records of one contact.
  void AddRecords(const platform::Ref<CObjectsCustomList>& records, const platform::Ref<CContact>& contact);
  // One record; nothing without the record or the contact.
  void AddRecord(const platform::Ref<CValueContainer>& record, const platform::Ref<CContact>& contact);

 private:
  using Items = std::list<Item>;
  // The row of one record element, appended; false when it was skipped.
  bool Add(const platform::Ref<platform::Object>& element, const platform::Ref<CContact>* contact,
           const platform::Ref<CBaseIM>& account);
  template <class Each>
  static void Walk(const platform::Ref<CObjectsCustomList>& records, Each each);

  Items items_;
  // Where First/Next stand (end before the first First).
  Items::iterator forward_ = items_.end();
  bool forward_started_ = false;
  // One past the row Last/Prev gave last.
  Items::iterator backward_ = items_.end();
  bool backward_started_ = false;
};

}  // namespace GUI
