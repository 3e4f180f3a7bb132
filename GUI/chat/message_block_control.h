// GUI::MessageBlockControl: the chat window of one contact, made once per
// contact by its CContactActiveControls and kept. Only what the contact
// model uses so far: the owner contact (held weakly), the history view's
// item collection (ClearHistoryItems gives it a new empty collection), and
// ReleaseSubscriptions, which drops the block's event subscriptions (it stays usable and
// is not dropped). The chat view adds the rest. UI thread only; nothing
// throws but std::bad_alloc.
#pragma once

#include "GUI/model/contact.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"

namespace GUI {

class MessageBlockControl : public platform::Object {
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

 private:
  platform::WeakRef<CContact> contact_;
  platform::Ref<platform::Object> items_ = platform::make<platform::ObservableVector<platform::Ref<platform::Object>>>();
  int releases_ = 0;
};

}  // namespace GUI
