// GUI::TemplatedListViewCollection: the observable row collection that feeds
// a TemplatedListView (the chat history, the message lists). An ordered list
// of rows (ITemplatedListViewDataItem) that the list binds to as a bindable
// observable vector, plus an index of the rows by key for Find, IndexOf and
// Remove. Every change of the backing list is reported as VectorChanged
// with the collection as sender and the backing list's record (inserted or
// removed at a position, or reset).
//  - Append / InsertAt add a row (null and non-rows are ignored), index it
//    under its key (replacing an earlier row of that key) and watch its
//    StyleChanged: the first raise takes the row out and puts it back at the
//    same position (removed, then inserted there), so the list builds it a
//    new container in the Style it now names; the index is left as it was.
//    The row is found by identity, so rows with an empty or repeated key are
//    restyled too; a row no longer in the collection only loses its handler.
//  - RemoveAt / Remove / Clear: a key leaves the index only with the very
//    row indexed under it. Remove(key) takes out the indexed row.
//  - SetAt and RemoveAtEnd do nothing (and succeed).
//  - Items() is the backing list itself: changes made on it are reported,
//    but the key index does not follow them.
// Dispose releases the backing list and the index and drops the change
// handlers; every later call throws ObjectDisposedException. GetAt, InsertAt
// and RemoveAt beyond the end throw OutOfBoundsException.
// UI thread only; the change events run inside the call that causes them.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "GUI/Controls/templated_list_view_data_item.h"
#include "platform/core/collections.h"
#include "platform/xaml/controls/items.h"

namespace GUI {

class TemplatedListViewCollection : public platform::Object, public platform::xaml::data::IBindableObservableVector {
 public:
  using Backing = platform::ObservableVector<platform::Ref<platform::Object>>;
  static constexpr const char16_t* kTypeName = u"GUI.TemplatedListViewCollection";

  TemplatedListViewCollection();
  ~TemplatedListViewCollection() override;
  platform::String GetRuntimeClassName() const override { return kTypeName; }

  // --- by key ---
  bool Contains(const platform::String& key) const;
  // The row indexed under `key`, or null.
  platform::Ref<platform::Object> Find(const platform::String& key) const;
  // The position of the row indexed under `key` (false for an empty or
  // unknown key, or a row no longer listed).
  bool IndexOf(const platform::String& key, std::uint32_t* index) const;
  void Remove(const platform::String& key);
  const platform::Ref<Backing>& Items() const;

  // --- the bindable vector ---
  std::uint32_t Size() const override;
  platform::Ref<platform::Object> GetAt(std::uint32_t index) const override;
  platform::ItemsView<platform::Ref<platform::Object>> GetView() const;
  // The position of that very object.
  bool IndexOf(const platform::Ref<platform::Object>& value, std::uint32_t* index) const;
  void SetAt(std::uint32_t index, const platform::Ref<platform::Object>& value);
  void InsertAt(std::uint32_t index, const platform::Ref<platform::Object>& item);
  void RemoveAt(std::uint32_t index);
  void Append(const platform::Ref<platform::Object>& item);
  void RemoveAtEnd();
  void Clear();
  auto begin() const { return Items()->begin(); }
  auto end() const { return Items()->end(); }

  void Dispose();

 protected:
  // Reports a change of the backing list as the collection's own.
  void OnVectorChanged(const platform::VectorChangedEventArgs& e);

 private:
  void Add(std::uint32_t index, const platform::Ref<platform::Object>& item);
  // Drops the key of `row` when the index maps it to that very row.
  void Unindex(const platform::Ref<platform::Object>& row);
  // Subscribes the one-shot restyle handler to the row.
  void Watch(const platform::Ref<platform::Object>& row);
  // Takes the row out and puts it back at its position.
  void Restyle(const platform::Ref<platform::Object>& row);
  void ThrowIfDisposed() const;

  platform::Ref<Backing> backing_;
  std::unordered_map<platform::String, platform::Ref<platform::Object>> keys_;
  platform::EventRegistrationToken backing_token_{};
  bool disposed_ = false;
};

}  // namespace GUI
