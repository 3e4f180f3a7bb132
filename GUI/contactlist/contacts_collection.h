// GUI::ContactsCollection: the ordered, observable list of list rows a
// templated list shows (contact rows, group headers, and the rows of other
// list screens), with an index from each row's key to the row.
//  - A row is an object with the row contract (ITemplatedListViewDataItem);
//    its key is GetKey(). Keys compare ordinally; "" is a key like any other.
//    Objects that are not rows, and rows whose key is indexed already, are
//    never added.
//  - Every change is reported once on VectorChanged, sender the collection:
//    Append and Clear pass on the row vector's own record; InsertAt,
//    RemoveAt, Remove and CopyFrom raise their own (the suppression flag
//    drops the row vector's record meanwhile; it is cleared on every exit).
//  - Append, InsertAt, RemoveAt, Remove, CopyFrom, IndexOf(key),
//    InsertRange and RemoveRange swallow platform failures (stopping where
//    they happened, nothing rolled back); Contains, Find, Clear, GetAt and
//    Size let them through.
//  - Dispose (once) releases rows and index and ends the event; later calls
//    fail with ObjectDisposedException (swallowed by the operations above).
// UI thread only; notifications run inside the call that causes them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "GUI/Controls/templated_list_view_data_item.h"
#include "platform/core/collections.h"
#include "platform/xaml/controls/items.h"

namespace GUI {

// A change record of the collection: the change, its position (0 for a
// reset) and an optional item (null in every record the collection raises).
class ContactsCollectionChangedArgs : public platform::Object {
 public:
  ContactsCollectionChangedArgs(platform::CollectionChange change, std::uint32_t index)
      : CollectionChange(change), Index(index) {}
  ContactsCollectionChangedArgs(platform::CollectionChange change, std::uint32_t index,
                                platform::Ref<platform::Object> item)
      : CollectionChange(change), Index(index), Item(std::move(item)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.ContactsCollectionChangedArgs"; }
  // The record as the list controls receive it.
  platform::VectorChangedEventArgs Record() const { return {CollectionChange, Index}; }

  platform::CollectionChange CollectionChange;
  std::uint32_t Index;
  platform::Ref<platform::Object> Item;
};

class ContactsCollection : public platform::Object, public platform::xaml::data::IBindableObservableVector {
 public:
  using Row = platform::Ref<platform::Object>;
  using Rows = platform::ObservableVector<Row>;
  using RowIterator = std::vector<Row>::const_iterator;
  static constexpr const char16_t* kTypeName = u"GUI.ContactsCollection";

  ContactsCollection();
  ~ContactsCollection() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  // --- by key ---
  virtual bool Contains(const platform::String& key) const;
  // The row indexed under `key`; null for "" and an unknown key.
  virtual Row Find(const platform::String& key) const;
  // The position of the row of `key` (false for "", an unknown key, a row no
  // longer listed or a null `position`).
  virtual bool IndexOf(const platform::String& key, std::uint32_t* position) const;
  virtual void Remove(const platform::String& key);
  // The row vector itself (read only by callers).
  virtual const platform::Ref<Rows>& GetRows() const;
  // Replaces the contents with the other collection's rows: one Reset.
  virtual void CopyFrom(const platform::Ref<ContactsCollection>& other);
  virtual void Append(const Row& item);

  // --- the bindable vector ---
  std::uint32_t Size() const override;
  Row GetAt(std::uint32_t index) const override;
  platform::ItemsView<Row> GetView() const;
  bool IndexOf(const Row& item, std::uint32_t* index) const;
  void SetAt(std::uint32_t index, const Row& item);
  void InsertAt(std::uint32_t index, const Row& item);
  void RemoveAt(std::uint32_t index);
  void RemoveAtEnd();
  void Clear();
  auto begin() const { return GetRows()->begin(); }
  auto end() const { return GetRows()->end(); }

  // InsertAt(start + k) for the k-th item; the position advances for every
  // item, inserted or not.
  void InsertRange(std::uint32_t start, RowIterator first, RowIterator last);
  // Remove(key) of every item of the range.
  void RemoveRange(RowIterator first, RowIterator last);

  void Dispose();
  bool IsDisposed() const { return disposed_; }

 protected:
  virtual void OnRowsChanged(const platform::VectorChangedEventArgs& e);
  virtual void RaiseVectorChanged(const Row& sender, const platform::VectorChangedEventArgs& e);

 private:
  class Suppress;
  void Raise(platform::CollectionChange change, std::uint32_t index);
  void ThrowIfDisposed() const;

  std::unordered_map<platform::String, Row> index_;
  platform::Ref<Rows> rows_;
  bool suppress_ = false;
  // Where Remove took its last row out.
  std::uint32_t remove_hint_ = 0;
  platform::EventRegistrationToken rows_token_{};
  bool disposed_ = false;
};

}  // namespace GUI
