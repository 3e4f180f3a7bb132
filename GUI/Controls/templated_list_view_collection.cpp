/*
 * Keeps an ordered vector of rows and a key index side by side, and passes the vector's changes on
 * with the collection as sender. Append and InsertAt meet in Add, which inserts, indexes and
 * watches a row. A watched row's StyleChanged leads to Restyle, which goes through RemoveAt and
 * InsertAt and so renews the watch. VectorChanged runs inside these calls, so the order of vector
 * step and index step decides what a handler gets from Find.
 */
#include "GUI/Controls/templated_list_view_collection.h"

#include <memory>

namespace GUI {

using platform::Ref;

TemplatedListViewCollection::TemplatedListViewCollection() : backing_(platform::make<Backing>()) {
  backing_token_ = backing_->VectorChanged.add_weak<TemplatedListViewCollection>(
      Ref<TemplatedListViewCollection>(this),
      [](const Ref<TemplatedListViewCollection>& self, const Ref<Backing>&, const platform::VectorChangedEventArgs& e) {
        self->OnVectorChanged(e);
      });
}

TemplatedListViewCollection::~TemplatedListViewCollection() {
  if (backing_) backing_->VectorChanged.remove(backing_token_);
}

void TemplatedListViewCollection::ThrowIfDisposed() const {
  if (disposed_) throw platform::ObjectDisposedException();
}

void TemplatedListViewCollection::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  backing_->VectorChanged.remove(backing_token_);
  backing_ = nullptr;
  keys_.clear();
  VectorChanged.clear();
}

void TemplatedListViewCollection::OnVectorChanged(const platform::VectorChangedEventArgs& e) {
  VectorChanged.invoke(Ref<platform::Object>(this), e);
}

bool TemplatedListViewCollection::Contains(const platform::String& key) const {
  ThrowIfDisposed();
  return keys_.contains(key);
}

Ref<platform::Object> TemplatedListViewCollection::Find(const platform::String& key) const {
  ThrowIfDisposed();
  auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : it->second;
}

bool TemplatedListViewCollection::IndexOf(const platform::String& key, std::uint32_t* index) const {
  ThrowIfDisposed();
  if (key.IsEmpty()) return false;
  auto it = keys_.find(key);
  return it != keys_.end() && backing_->IndexOf(it->second, index);
}

void TemplatedListViewCollection::Remove(const platform::String& key) {
  ThrowIfDisposed();
  auto it = keys_.find(key);
  if (it == keys_.end()) return;
  std::uint32_t at = 0;
  if (!backing_->IndexOf(it->second, &at)) return;
  // Holds its own reference because RemoveAt raises VectorChanged, and a handler that changes the
  // index could invalidate the iterator. The key is still indexed during that event; Unindex then
  // spares an entry that a handler has given to another row.
  const Ref<platform::Object> row = it->second;
  backing_->RemoveAt(at);
  Unindex(row);
}

const Ref<TemplatedListViewCollection::Backing>& TemplatedListViewCollection::Items() const {
  ThrowIfDisposed();
  return backing_;
}

std::uint32_t TemplatedListViewCollection::Size() const { return Items()->Size(); }

Ref<platform::Object> TemplatedListViewCollection::GetAt(std::uint32_t index) const { return Items()->GetAt(index); }

platform::ItemsView<Ref<platform::Object>> TemplatedListViewCollection::GetView() const { return Items()->Items(); }

bool TemplatedListViewCollection::IndexOf(const Ref<platform::Object>& value, std::uint32_t* index) const {
  return Items()->IndexOf(value, index);
}

void TemplatedListViewCollection::SetAt(std::uint32_t, const Ref<platform::Object>&) { ThrowIfDisposed(); }

void TemplatedListViewCollection::RemoveAtEnd() { ThrowIfDisposed(); }

void TemplatedListViewCollection::Append(const Ref<platform::Object>& item) { Add(Size(), item); }

void TemplatedListViewCollection::InsertAt(std::uint32_t index, const Ref<platform::Object>& item) { Add(index, item); }

void TemplatedListViewCollection::Add(std::uint32_t index, const Ref<platform::Object>& item) {
  ThrowIfDisposed();
  auto* row = AsTemplatedRow(item);
  if (!row) return;
  if (index > backing_->Size()) throw platform::OutOfBoundsException();
  // The insertion event runs before the key is indexed, so a handler that calls Find gets the
  // earlier row of that key, or null.
  backing_->InsertAt(index, item);
  keys_[row->GetKey()] = item;
  Watch(item);
}

void TemplatedListViewCollection::RemoveAt(std::uint32_t index) {
  const Ref<platform::Object> element = Items()->GetAt(index);
  if (!element) return;
  // Here the index entry goes first, unlike in Remove by key, so handlers of the removal no longer
  // find this row by its key.
  Unindex(element);
  backing_->RemoveAt(index);
}

void TemplatedListViewCollection::Clear() {
  Items()->Clear();
  keys_.clear();
}

void TemplatedListViewCollection::Unindex(const Ref<platform::Object>& row) {
  auto* r = AsTemplatedRow(row);
  if (!r) return;
  if (auto it = keys_.find(r->GetKey()); it != keys_.end() && it->second == row) keys_.erase(it);
}

void TemplatedListViewCollection::Watch(const Ref<platform::Object>& row) {
  // The handler needs its own token to unsubscribe, but add returns it only once the handler
  // exists; the shared pointer is filled in afterwards. The row is captured weakly because a
  // strong reference inside its own event would keep it alive.
  auto token = std::make_shared<platform::EventRegistrationToken>();
  platform::WeakRef<TemplatedListViewCollection> weak(this);
  platform::WeakRef<platform::Object> watched(row);
  *token = AsTemplatedRow(row)->StyleChanged.add(
      [weak, watched, token](const Ref<platform::Object>& sender, const Ref<platform::Object>&) {
        auto self = weak.Resolve();
        if (!self) return;
        // Only the watched row's own raise counts: the token names this
        // subscription on that row alone.
        auto row = watched.Resolve();
        auto* r = AsTemplatedRow(sender);
        if (!r || !row || sender != row) return;
        // Removing this handler first keeps it one-shot: Restyle puts the row back through Add,
        // which subscribes a fresh one for the next raise.
        r->StyleChanged.remove(*token);
        if (self->disposed_) return;
        self->Restyle(row);
      });
}

void TemplatedListViewCollection::Restyle(const Ref<platform::Object>& row) {
  std::uint32_t at = 0;
  if (!backing_->IndexOf(row, &at)) return;
  // The index stays as it was: showing a row anew does not add it.
  const platform::String key = AsTemplatedRow(row)->GetKey();
  // Example: rows A and B share key k and B was added last, so k names B. Restyling A makes
  // InsertAt point k at A, and the saved reference points it back to B. A key without an entry
  // ends without one.
  Ref<platform::Object> indexed;
  if (auto it = keys_.find(key); it != keys_.end()) indexed = it->second;
  RemoveAt(at);
  InsertAt(at, row);
  if (indexed) keys_[key] = indexed;
  else keys_.erase(key);
}

}  // namespace GUI
