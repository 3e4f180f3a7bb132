/*
 * Keeps list rows in an observable vector and, beside it, a map from key to row, and changes both
 * together so that lookups by key match what the list shows. Append and Clear let the vector's own
 * change record pass through OnRowsChanged. The other changing operations hold it back with
 * Suppress and send one record through Raise. After Dispose both stores are empty, and access
 * through ThrowIfDisposed or GetRows throws.
 */
#include "GUI/contactlist/contacts_collection.h"

namespace GUI {

using platform::CollectionChange;
using platform::Ref;
using platform::String;

// Sets the suppression flag for a scope and clears it on every way out.
class ContactsCollection::Suppress {
 public:
  // This is a flag, not a counter, so two scopes must not nest: the end of the inner one would let
  // the vector's records through while the outer one still runs. CopyFrom keeps to this by calling
  // Clear and Append, which open no scope.
  explicit Suppress(ContactsCollection& owner) : owner_(owner) { owner_.suppress_ = true; }
  ~Suppress() { owner_.suppress_ = false; }
  Suppress(const Suppress&) = delete;
  Suppress& operator=(const Suppress&) = delete;

 private:
  ContactsCollection& owner_;
};

// The token is kept so that Dispose or the destructor can take the handler off the vector again.
ContactsCollection::ContactsCollection() : rows_(platform::make<Rows>()) {
  rows_token_ = rows_->VectorChanged.add_weak<ContactsCollection>(
      Ref<ContactsCollection>(this),
      [](const Ref<ContactsCollection>& self, const Ref<Rows>&, const platform::VectorChangedEventArgs& e) {
        self->OnRowsChanged(e);
      });
}

ContactsCollection::~ContactsCollection() {
  // After Dispose the vector is already released and its handler removed, hence the null check.
  if (rows_) rows_->VectorChanged.remove(rows_token_);
}

void ContactsCollection::ThrowIfDisposed() const {
  if (disposed_) throw platform::ObjectDisposedException();
}

void ContactsCollection::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  // GetRows hands out references to the vector, so it can outlive this collection; the handler is
  // removed before the reference is dropped.
  rows_->VectorChanged.remove(rows_token_);
  rows_ = nullptr;
  index_.clear();
  VectorChanged.clear();
}

void ContactsCollection::OnRowsChanged(const platform::VectorChangedEventArgs& e) {
  if (!suppress_) RaiseVectorChanged(Ref<platform::Object>(this), e);
}

void ContactsCollection::RaiseVectorChanged(const Row& sender, const platform::VectorChangedEventArgs& e) {
  VectorChanged.invoke(sender, e);
}

// Goes straight to RaiseVectorChanged and past the check in OnRowsChanged, which is why a record
// raised inside a Suppress scope still reaches the listeners.
void ContactsCollection::Raise(CollectionChange change, std::uint32_t index) {
  const auto args = platform::make<ContactsCollectionChangedArgs>(change, index);
  RaiseVectorChanged(Ref<platform::Object>(this), args->Record());
}

bool ContactsCollection::Contains(const String& key) const {
  ThrowIfDisposed();
  return index_.contains(key);
}

ContactsCollection::Row ContactsCollection::Find(const String& key) const {
  ThrowIfDisposed();
  if (key.IsEmpty()) return nullptr;
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : it->second;
}

bool ContactsCollection::IndexOf(const String& key, std::uint32_t* position) const {
  try {
    if (key.IsEmpty() || !position) return false;
    // After Dispose, Find throws and the catch below turns that into false.
    const Row row = Find(key);
    if (!row) return false;
    *position = 0;
    return rows_->IndexOf(row, position);
  } catch (const platform::Exception&) {
    return false;
  }
}

void ContactsCollection::Remove(const String& key) {
  try {
    Suppress quiet(*this);
    ThrowIfDisposed();
    auto it = index_.find(key);
    if (it == index_.end()) return;
    // A copy, because erasing the key below destroys the map's own reference while the row may
    // still be needed.
    const Row row = it->second;
    // Rows of a group leave one after another from one place: look there
    // first, then search the whole vector.
    std::uint32_t at = remove_hint_;
    // The hint is tested before use, since other changes do not update it. Take rows at 5, 6 and 7
    // leaving in order: the first is found by search and sets the hint to 5, then each following
    // row has moved up to 5 and is found without a search.
    if (at >= rows_->Size() || rows_->GetAt(at) != row) {
      if (!rows_->IndexOf(row, &at)) return;
    }
    rows_->RemoveAt(at);
    remove_hint_ = at;
    index_.erase(key);
    // Raised after the vector and the index have both changed, so a listener sees the row gone
    // from each.
    Raise(CollectionChange::ItemRemoved, at);
  } catch (const platform::Exception&) {
  }
}

const Ref<ContactsCollection::Rows>& ContactsCollection::GetRows() const {
  ThrowIfDisposed();
  return rows_;
}

void ContactsCollection::CopyFrom(const Ref<ContactsCollection>& other) {
  if (!other) return;
  try {
    // The scope covers all steps: replacing two rows with three others sends one Reset instead of
    // a record for each step.
    Suppress quiet(*this);
    Clear();
    if (other.get() != this) {
      for (const auto& row : *other->GetRows()) Append(row);
    }
    Raise(CollectionChange::Reset, 0);
  } catch (const platform::Exception&) {
  }
}

void ContactsCollection::Append(const Row& item) {
  try {
    ThrowIfDisposed();
    auto* row = AsTemplatedRow(item);
    if (!row) return;
    String key = row->GetKey();
    if (index_.contains(key)) return;
    // Outside CopyFrom the vector's record goes out inside this call, before the key is indexed on
    // the next line, so a listener cannot yet Find the new row.
    rows_->Append(item);
    index_.emplace(std::move(key), item);
  } catch (const platform::Exception&) {
  }
}

std::uint32_t ContactsCollection::Size() const { return GetRows()->Size(); }

ContactsCollection::Row ContactsCollection::GetAt(std::uint32_t index) const { return GetRows()->GetAt(index); }

platform::ItemsView<ContactsCollection::Row> ContactsCollection::GetView() const { return GetRows()->Items(); }

bool ContactsCollection::IndexOf(const Row& item, std::uint32_t* index) const { return GetRows()->IndexOf(item, index); }

void ContactsCollection::SetAt(std::uint32_t, const Row&) { ThrowIfDisposed(); }

void ContactsCollection::RemoveAtEnd() { ThrowIfDisposed(); }

void ContactsCollection::InsertAt(std::uint32_t index, const Row& item) {
  try {
    Suppress quiet(*this);
    ThrowIfDisposed();
    auto* row = AsTemplatedRow(item);
    if (!row) return;
    String key = row->GetKey();
    if (index_.contains(key)) return;
    rows_->InsertAt(index, item);
    index_.emplace(std::move(key), item);
    // Unlike in Append, the key is already indexed when listeners hear of the row.
    Raise(CollectionChange::ItemInserted, index);
  } catch (const platform::Exception&) {
  }
}

void ContactsCollection::RemoveAt(std::uint32_t index) {
  try {
    Suppress quiet(*this);
    // GetAt also makes the disposed check, and the copy keeps the row alive until its key has been
    // erased.
    const Row item = GetAt(index);
    if (!item) return;
    if (auto* row = AsTemplatedRow(item)) index_.erase(row->GetKey());
    rows_->RemoveAt(index);
    Raise(CollectionChange::ItemRemoved, index);
  } catch (const platform::Exception&) {
  }
}

void ContactsCollection::Clear() {
  // There is no catch here, so a call after Dispose throws to the caller.
  GetRows()->Clear();
  index_.clear();
}

void ContactsCollection::InsertRange(std::uint32_t start, RowIterator first, RowIterator last) {
  try {
    // Each row goes through InsertAt, so three new rows give three ItemInserted records.
    for (std::uint32_t at = start; first != last; ++first, ++at) InsertAt(at, *first);
  } catch (const platform::Exception&) {
  }
}

void ContactsCollection::RemoveRange(RowIterator first, RowIterator last) {
  try {
    // Rows are removed by key, so another row object with the same key removes the listed one. The
    // range must not run over this collection's own rows, because Remove shifts them under the
    // iterators.
    for (; first != last; ++first) {
      if (auto* row = AsTemplatedRow(*first)) Remove(row->GetKey());
    }
  } catch (const platform::Exception&) {
  }
}

}  // namespace GUI
