#include "core/runtime/containers/value_container.h"

#include <string>

#include "platform/core/box.h"

namespace GUI {

using platform::Object;
using platform::Ref;
using platform::String;

String CValueContainerPair::GetRuntimeClassName() const { return String(u"GUI.CValueContainerPair"); }

// --- CValueContainer ---

CValueContainer::CValueContainer() : cursor_(entries_.end()) {}

CValueContainer::~CValueContainer() { Dispose(); }

void CValueContainer::SetValue(const String& key, Ref<Object> value) {
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    it->second = std::move(value);
    return;
  }
  // A new key may rehash the map, which invalidates the cursor; find the
  // cursor's entry again by its key when that happens.
  const bool atEntry = cursor_ != entries_.end();
  String cursorKey = atEntry ? cursor_->first : String();
  const auto buckets = entries_.bucket_count();
  entries_.emplace(key, std::move(value));
  if (!atEntry) {
    cursor_ = entries_.end();
  } else if (entries_.bucket_count() != buckets) {
    cursor_ = entries_.find(cursorKey);
  }
}

Ref<Object> CValueContainer::GetValue(const String& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  return it->second;
}

std::uint32_t CValueContainer::GetCount() const { return static_cast<std::uint32_t>(entries_.size()); }

Ref<CValueContainerPair> CValueContainer::First() {
  if (entries_.empty()) return nullptr;
  cursor_ = entries_.begin();
  auto pair = platform::make<CValueContainerPair>();
  pair->Key(cursor_->first);
  pair->Value(cursor_->second);
  return pair;
}

Ref<CValueContainerPair> CValueContainer::Next() {
  if (entries_.empty() || cursor_ == entries_.end()) return nullptr;
  ++cursor_;
  if (cursor_ == entries_.end()) return nullptr;
  auto pair = platform::make<CValueContainerPair>();
  pair->Key(cursor_->first);
  pair->Value(cursor_->second);
  return pair;
}

String CValueContainer::DumpText() const {
  std::u16string text = u"Container data ============== \n";
  for (const auto& [key, value] : entries_) {
    text += key.View();
    text += u" : ";
    auto str = platform::as<platform::Box<String>>(value);
    if (str && !str->Value().IsEmpty()) {
      text += str->Value().View();
    } else {
      text += u"object";
    }
    text += u"\n";
  }
  return String(std::move(text));
}

void CValueContainer::Dump() { (void)DumpText(); }

void CValueContainer::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Values are released after the map is emptied, so a value whose release
  // reaches back into this container finds it in a consistent state.
  Map old;
  old.swap(entries_);
  cursor_ = entries_.end();
}

String CValueContainer::GetRuntimeClassName() const { return String(u"GUI.CValueContainer"); }

// --- CObjectsCustomList ---

CObjectsCustomList::CObjectsCustomList() : cursor_(items_.end()) {}

void CObjectsCustomList::Add(Ref<Object> item) { items_.push_back(std::move(item)); }

Ref<Object> CObjectsCustomList::First() {
  if (items_.empty()) return nullptr;
  cursor_ = items_.begin();
  return *cursor_;
}

Ref<Object> CObjectsCustomList::Next() {
  if (items_.empty() || cursor_ == items_.end()) return nullptr;
  ++cursor_;
  if (cursor_ == items_.end()) return nullptr;
  return *cursor_;
}

std::uint32_t CObjectsCustomList::GetCount() const { return static_cast<std::uint32_t>(items_.size()); }

String CObjectsCustomList::GetRuntimeClassName() const { return String(u"GUI.CObjectsCustomList"); }

}  // namespace GUI
