// GUI::CRecentCallDataItem: one row of an account's recent-calls list,
// bound to the contact of its call record. Only what the account model uses
// so far: Create (history row, account) gives a new row for a call record
// (header type 4) whose "contact_login" names a contact of the account's
// contact list, else null (another record kind, no login, an unknown login,
// a closed account, or no list yet; the contact is the one the history list
// found for the record); Contact and Item read the row's
// contact and history row. The call screens add the rest. UI thread only;
// nothing throws but std::bad_alloc.
#pragma once

#include <cstdint>

#include "GUI/chat/history_messages_list.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "platform/core/box.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"

namespace GUI {

class CRecentCallDataItem : public platform::Object {
 public:
  CRecentCallDataItem(platform::Ref<CHistoryMessageDataItem> item, platform::Ref<CContact> contact)
      : item_(std::move(item)), contact_(std::move(contact)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CRecentCallDataItem"; }

  static platform::Ref<CRecentCallDataItem> Create(const platform::Ref<CHistoryMessageDataItem>& item,
                                                   const platform::Ref<CBaseIM>& account) {
    if (!item || !account || account->IsDisposed() || !account->HasContactsTree()) return nullptr;
    auto header = item->Header();
    if (!header || header->Type() != CHistoryMessageHeader::kTypeCallRecord) return nullptr;
    // The history list gave the header the account's contact of the
    // record's "contact_login" when there is one.
    platform::Ref<CContact> contact = header->Contact();
    if (!contact) return nullptr;
    return platform::make<CRecentCallDataItem>(item, contact);
  }

  // The status line of a row: the direction word with the call's length or
  // end reason for an ended call ("call_state_terminated"); for one that
  // has not ended, the state's text while the call manager lists the call,
  // else the direction word with ", 00:00". Null for a listed call without
  // a state key. (GUI/calls/recent_call_status_text.cpp)
  static platform::String GetStatusText(const platform::String& state_key, std::uint32_t seconds,
                                        const platform::String& end_reason_key, bool outgoing,
                                        const platform::Guid& call_id);

  const platform::Ref<CContact>& Contact() const { return contact_; }
  const platform::Ref<CHistoryMessageDataItem>& Item() const { return item_; }

 private:
  platform::Ref<CHistoryMessageDataItem> item_;
  platform::Ref<CContact> contact_;
};

}  // namespace GUI
