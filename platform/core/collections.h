// Platform collections: Vector, Map and ObservableVector. Like the platform's
// own collections they are not synchronised; an index or key that is not
// there throws OutOfBoundsException.
//
// Vector::Items() answers an ItemsView: a read-only range over the items
// that also holds the vector, so a loop over the items of a vector reached
// through a temporary handle (`for (x : Make()->Items())`) stays valid for
// the whole loop. The view reads the vector live (a change to the vector
// shows through it); copy it into a std::vector for a snapshot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/exception.h"
#include "platform/core/object.h"

namespace platform {

template <class T>
class ItemsView {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;
  using size_type = typename std::vector<T>::size_type;

  // Holds `owner` unless it is already being destroyed (a view taken by
  // the owner's own destructor must not bring it back to life).
  ItemsView(const Object* owner, const std::vector<T>& items) noexcept : items_(&items) {
    if (owner != nullptr && owner->TryAddRef()) owner_ = Ref<const Object>(owner, AdoptRef{});
  }

  const_iterator begin() const noexcept { return items_->begin(); }
  const_iterator end() const noexcept { return items_->end(); }
  auto rbegin() const noexcept { return items_->rbegin(); }
  auto rend() const noexcept { return items_->rend(); }
  size_type size() const noexcept { return items_->size(); }
  bool empty() const noexcept { return items_->empty(); }
  const T& operator[](size_type i) const noexcept { return (*items_)[i]; }
  const T& front() const noexcept { return items_->front(); }
  const T& back() const noexcept { return items_->back(); }

  // The items themselves; valid while the vector lives.
  const std::vector<T>& Get() const noexcept { return *items_; }
  operator const std::vector<T>&() const noexcept { return *items_; }

  friend bool operator==(const ItemsView& a, const std::vector<T>& b) { return *a.items_ == b; }

 private:
  Ref<const Object> owner_;
  const std::vector<T>* items_;
};

template <class T>
class Vector : public Object {
 public:
  Vector() = default;
  explicit Vector(std::vector<T> items) : items_(std::move(items)) {}

  std::uint32_t Size() const { return static_cast<std::uint32_t>(items_.size()); }
  T GetAt(std::uint32_t i) const {
    if (i >= items_.size()) throw OutOfBoundsException();
    return items_[i];
  }
  bool IndexOf(const T& value, std::uint32_t* index) const {
    auto it = std::find(items_.begin(), items_.end(), value);
    if (it == items_.end()) {
      if (index) *index = 0;
      return false;
    }
    if (index) *index = static_cast<std::uint32_t>(it - items_.begin());
    return true;
  }
  virtual void SetAt(std::uint32_t i, T value) {
    if (i >= items_.size()) throw OutOfBoundsException();
    items_[i] = std::move(value);
  }
  virtual void InsertAt(std::uint32_t i, T value) {
    if (i > items_.size()) throw OutOfBoundsException();
    items_.insert(items_.begin() + i, std::move(value));
  }
  virtual void RemoveAt(std::uint32_t i) {
    if (i >= items_.size()) throw OutOfBoundsException();
    items_.erase(items_.begin() + i);
  }
  virtual void Append(T value) { items_.push_back(std::move(value)); }
  virtual void RemoveAtEnd() {
    if (items_.empty()) throw OutOfBoundsException();
    items_.pop_back();
  }
  virtual void Clear() { items_.clear(); }
  virtual void ReplaceAll(std::vector<T> items) { items_ = std::move(items); }

  ItemsView<T> Items() const noexcept { return ItemsView<T>(this, items_); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  String GetRuntimeClassName() const override { return String(u"Platform.Collections.Vector"); }

 protected:
  std::vector<T> items_;
};

enum class CollectionChange : std::int32_t { Reset = 0, ItemInserted = 1, ItemRemoved = 2, ItemChanged = 3 };

struct VectorChangedEventArgs {
  platform::CollectionChange CollectionChange = platform::CollectionChange::Reset;
  std::uint32_t Index = 0;
};

template <class T>
class ObservableVector final : public Vector<T> {
 public:
  using Vector<T>::Vector;
  Event<Ref<ObservableVector<T>>, VectorChangedEventArgs> VectorChanged;

  void SetAt(std::uint32_t i, T value) override {
    Vector<T>::SetAt(i, std::move(value));
    Raise(CollectionChange::ItemChanged, i);
  }
  void InsertAt(std::uint32_t i, T value) override {
    Vector<T>::InsertAt(i, std::move(value));
    Raise(CollectionChange::ItemInserted, i);
  }
  void RemoveAt(std::uint32_t i) override {
    Vector<T>::RemoveAt(i);
    Raise(CollectionChange::ItemRemoved, i);
  }
  void Append(T value) override {
    Vector<T>::Append(std::move(value));
    Raise(CollectionChange::ItemInserted, this->Size() - 1);
  }
  void RemoveAtEnd() override {
    Vector<T>::RemoveAtEnd();
    Raise(CollectionChange::ItemRemoved, this->Size());
  }
  void Clear() override {
    Vector<T>::Clear();
    Raise(CollectionChange::Reset, 0);
  }
  void ReplaceAll(std::vector<T> items) override {
    Vector<T>::ReplaceAll(std::move(items));
    Raise(CollectionChange::Reset, 0);
  }
  String GetRuntimeClassName() const override { return String(u"Platform.Collections.Vector"); }

 private:
  void Raise(CollectionChange kind, std::uint32_t index) {
    VectorChanged.invoke(Ref<ObservableVector<T>>(this), VectorChangedEventArgs{kind, index});
  }
};

template <class K, class V, class Compare = std::less<K>>
class Map : public Object {
 public:
  std::uint32_t Size() const { return static_cast<std::uint32_t>(items_.size()); }
  bool HasKey(const K& key) const { return items_.count(key) != 0; }
  V Lookup(const K& key) const {
    auto it = items_.find(key);
    if (it == items_.end()) throw OutOfBoundsException();
    return it->second;
  }
  // Returns true when an existing value was replaced.
  bool Insert(const K& key, V value) {
    auto [it, inserted] = items_.insert_or_assign(key, std::move(value));
    (void)it;
    return !inserted;
  }
  void Remove(const K& key) {
    if (items_.erase(key) == 0) throw OutOfBoundsException();
  }
  void Clear() { items_.clear(); }
  const std::map<K, V, Compare>& Items() const noexcept { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  String GetRuntimeClassName() const override { return String(u"Platform.Collections.Map"); }

 private:
  std::map<K, V, Compare> items_;
};

}  // namespace platform
