/*
 * Turns stored chat records into display rows and keeps them in a linked list. The loaders pass
 * elements to Add, which fills a header, settles its contact, has the factory make the row for the
 * header's type and appends it once the row has read the record. Readers then walk the list with
 * two cursors; First or Last must find a row before Next or Prev can give one.
 */
#include "GUI/chat/history_messages_list.h"

#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "platform/core/box.h"
#include "platform/core/exception.h"

namespace GUI {

using platform::Ref;
using platform::String;

// --- CHistoryMessageFactory ---

Ref<CHistoryMessageDataItem> CHistoryMessageFactory::CreateItem(const Ref<CHistoryMessageHeader>& header) const {
  if (!header) return nullptr;
  switch (header->Type()) {
    case 0:
      return platform::make<CHistoryMessageRtfDataItem>(header);
    case 1:
      return platform::make<CAuthMessageDataItem>(header);
    case 2:
      return platform::make<CSmsMessageDataItem>(header);
    case 3:
    case 5:
    case 6:
      return platform::make<CFileSharingMessageDataItem>(header);
    case 4:
      return platform::make<CCallMessageDataItem>(header);
    case 7:
      return platform::make<MultichatSystemMessageDataItem>(header);
    case 8:
      return platform::make<CFileTransferDataItem>(header);
    default:
      return nullptr;
  }
}

// --- CHistoryMessagesList: the two cursors ---

void CHistoryMessagesList::PushBack(const Item& item) { items_.push_back(item); }

void CHistoryMessagesList::PushFront(const Item& item) { items_.push_front(item); }

CHistoryMessagesList::Item CHistoryMessagesList::First() {
  if (items_.empty()) return nullptr;
  forward_ = items_.begin();
  forward_started_ = true;
  return *forward_;
}

// The cursor moves before it is read: with rows A and B, First gives A, then Next gives B and then
// null. It now rests on the end, so rows appended later need another First.
CHistoryMessagesList::Item CHistoryMessagesList::Next() {
  if (!forward_started_ || forward_ == items_.end()) return nullptr;
  ++forward_;
  return forward_ == items_.end() ? nullptr : *forward_;
}

CHistoryMessagesList::Item CHistoryMessagesList::Last() {
  if (items_.empty()) return nullptr;
  backward_ = items_.end();
  backward_started_ = true;
  return items_.back();
}

// With rows A, B, C, Last gives C and leaves the cursor at the end; Prev moves it to C and gives
// B, then to B and gives A. The next call returns null without moving it, so a row put in front
// afterwards can still be reached.
CHistoryMessagesList::Item CHistoryMessagesList::Prev() {
  if (!backward_started_ || backward_ == items_.begin()) return nullptr;
  auto given = std::prev(backward_);
  if (given == items_.begin()) return nullptr;
  backward_ = given;
  return *std::prev(given);
}

// --- CHistoryMessagesList: loaders ---

bool CHistoryMessagesList::Add(const Ref<platform::Object>& element, const Ref<CContact>* contact,
                               const Ref<CBaseIM>& account) {
  auto record = platform::as<CValueContainer>(element);
  if (!record) return false;
  try {
    auto header_container = platform::as<CValueContainer>(record->GetValue(u"history_message_header"));
    if (!header_container) return false;
    auto header = platform::make<CHistoryMessageHeader>();
    header->Read(header_container);
    // The pointer tells two cases apart: null means find the contact by login, while a pointer to
    // an empty reference still counts as a given contact and starts no lookup.
    if (contact != nullptr) {
      header->Contact(*contact);
    } else if (account && !account->IsDisposed() && account->HasContactsTree()) {
      auto login = platform::try_unbox<String>(record->GetValue(u"contact_login"));
      if (login && !login->IsEmpty()) {
        if (Ref<CContact> found = account->GetContacts()->FindContact(*login)) header->Contact(found);
      }
    }
    Item item = CHistoryMessageFactory().CreateItem(header);
    if (!item) return false;
    // Reading comes before appending, so a row that throws on its own keys never enters the list.
    item->ReadFromContainer(record);
    PushBack(item);
    return true;
  } catch (const platform::Exception&) {
    // A damaged record: the others still load.
    return false;
  }
}

template <class Each>
void CHistoryMessagesList::Walk(const Ref<CObjectsCustomList>& records, Each each) {
  if (!records) return;
  // Every element is visited: a null element is skipped like a damaged one
  // rather than ending the walk and losing the records after it.
  const std::uint32_t count = records->GetCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    Ref<platform::Object> element = i == 0 ? records->First() : records->Next();
    if (element) each(element);
  }
}

void CHistoryMessagesList::AddHistory(const Ref<CObjectsCustomList>& records, const Ref<CBaseIM>& account) {
  Walk(records, [&](const Ref<platform::Object>& element) { Add(element, nullptr, account); });
}

void CHistoryMessagesList::AddRecords(const Ref<CObjectsCustomList>& records, const Ref<CContact>& contact) {
  Walk(records, [&](const Ref<platform::Object>& element) { Add(element, &contact, nullptr); });
}

void CHistoryMessagesList::AddRecord(const Ref<CValueContainer>& record, const Ref<CContact>& contact) {
  // An empty contact stops the record here, whereas AddRecords passes one on and still makes the
  // rows.
  if (!record || !contact) return;
  Add(record, &contact, nullptr);
}

}  // namespace GUI
