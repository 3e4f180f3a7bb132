// GUI::ContactsCollection: an observable collection of list rows (contact
// rows, recent-call rows, history rows) with an index by row key, so a row
// enters once. Only what the account model and the chat requests use so
// far: Append and InsertAt (a row whose key is indexed already is skipped;
// null rows are skipped), Clear (rows and index; observers hear one reset), Size, GetAt,
// Items (the observable vector that views bind to). A row's key is the row
// object itself. The contact list view adds the rest. UI thread only;
// nothing throws but std::bad_alloc.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "platform/core/collections.h"
#include "platform/core/object.h"

namespace GUI {

class ContactsCollection : public platform::Object {
 public:
  using Row = platform::Ref<platform::Object>;
  using Items = platform::ObservableVector<Row>;

  ContactsCollection() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.ContactsCollection"; }

  // True when the row was appended.
  bool Append(const Row& row) {
    if (!row || !keys_.insert(row.get()).second) return false;
    items_->Append(row);
    return true;
  }
  // Inserts the row at `index` (at most Size()); skipped like Append.
  bool InsertAt(std::uint32_t index, const Row& row) {
    if (!row || index > items_->Size() || !keys_.insert(row.get()).second) return false;
    items_->InsertAt(index, row);
    return true;
  }
  void Clear() {
    keys_.clear();
    items_->Clear();
  }
  std::uint32_t Size() const { return items_->Size(); }
  Row GetAt(std::uint32_t index) const { return items_->GetAt(index); }
  const platform::Ref<Items>& GetItems() const { return items_; }

 private:
  platform::Ref<Items> items_ = platform::make<Items>();
  std::unordered_set<const platform::Object*> keys_;
};

}  // namespace GUI
