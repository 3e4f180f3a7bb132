#include "core/runtime/containers/value_container.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/core/box.h"

namespace GUI {

using platform::Object;
using platform::Ref;
using platform::String;

String CValueContainerPair::GetRuntimeClassName() const { return String(u"GUI.CValueContainerPair"); }

// --- CValueContainer ---

namespace {

// The keys a thread has named as text, each made once: containers filled
// with the same names share their key strings instead of copying each name
// into a new one. Names past the bound are made anew every time. The names
// are mostly literals, so the last key made from each address is kept in a
// small table first (its text compared again, as an address may hold other
// text by now).
constexpr std::size_t kMaxKeptKeys = 1024;
constexpr std::size_t kRecentKeys = 256;

// Set once the thread's kept keys are gone (the thread is ending): keys
// named then are made anew.
thread_local bool t_keptKeysGone = false;

struct KeptKeys {
  struct Recent {
    const char16_t* text = nullptr;
    String key;
  };
  ~KeptKeys() { t_keptKeysGone = true; }
  Recent recent[kRecentKeys];
  std::unordered_map<std::u16string_view, String> all;
};

// True when `text` (not null) holds exactly the units of `key`; reads no
// unit of `text` past its first difference.
bool SameText(const String& key, const char16_t* text) {
  const char16_t* units = key.Data();
  const std::size_t length = key.Length();
  for (std::size_t i = 0; i < length; ++i)
    if (text[i] != units[i]) return false;
  return text[length] == 0;
}

// The key for a text that is not null.
String KeptKey(const char16_t* text) {
  if (t_keptKeysGone) return String(text);
  thread_local KeptKeys kept;
  KeptKeys::Recent& recent = kept.recent[(reinterpret_cast<std::uintptr_t>(text) / sizeof(char16_t)) % kRecentKeys];
  if (recent.text == text && SameText(recent.key, text)) return recent.key;
  const std::u16string_view view(text);
  String key;
  if (auto it = kept.all.find(view); it != kept.all.end()) {
    key = it->second;
  } else {
    key = String(view);
    // The view points into the buffer the stored copy keeps alive.
    if (kept.all.size() < kMaxKeptKeys) kept.all.emplace(key.View(), key);
  }
  recent.text = text;
  recent.key = key;
  return key;
}

}  // namespace

CValueContainer::CValueContainer() = default;

CValueContainer::~CValueContainer() { Dispose(); }

const CValueContainer::Entry* CValueContainer::Find(std::u16string_view key) const {
  if (index_) {
    auto it = index_->find(key);
    return it == index_->end() ? nullptr : &entries_[it->second];
  }
  for (const Entry& entry : entries_)
    if (entry.key.View() == key) return &entry;
  return nullptr;
}

CValueContainer::Entry* CValueContainer::Find(std::u16string_view key) {
  return const_cast<Entry*>(static_cast<const CValueContainer*>(this)->Find(key));
}

void CValueContainer::Add(String key, Ref<Object> value) {
  if (entries_.empty()) entries_.reserve(8);
  entries_.push_back(Entry{std::move(key), std::move(value)});
  if (index_) {
    index_->emplace(entries_.back().key.View(), static_cast<std::uint32_t>(entries_.size() - 1));
  } else if (entries_.size() >= kIndexFrom) {
    auto index = std::make_unique<Index>();
    index->reserve(std::max(entries_.size() * 2, entries_.capacity()));
    for (std::size_t i = 0; i < entries_.size(); ++i) index->emplace(entries_[i].key.View(), static_cast<std::uint32_t>(i));
    index_ = std::move(index);
  }
}

void CValueContainer::SetValue(const String& key, Ref<Object> value) {
  if (Entry* entry = Find(key.View())) {
    entry->value = std::move(value);
    return;
  }
  Add(key, std::move(value));
}

void CValueContainer::SetValue(const char16_t* key, Ref<Object> value) {
  const String kept = key != nullptr ? KeptKey(key) : String();
  if (Entry* entry = Find(kept.View())) {
    entry->value = std::move(value);
    return;
  }
  Add(kept, std::move(value));
}

Ref<Object> CValueContainer::GetValue(const String& key) const {
  const Entry* entry = Find(key.View());
  return entry != nullptr ? entry->value : nullptr;
}

Ref<Object> CValueContainer::GetValue(const char16_t* key) const {
  const Entry* entry = Find(key != nullptr ? std::u16string_view(key) : std::u16string_view());
  return entry != nullptr ? entry->value : nullptr;
}

std::uint32_t CValueContainer::GetCount() const { return static_cast<std::uint32_t>(entries_.size()); }

void CValueContainer::Reserve(std::size_t count) {
  entries_.reserve(entries_.size() + count);
  if (index_) index_->reserve(entries_.size() + count);
}

Ref<CValueContainerPair> CValueContainer::First() {
  if (entries_.empty()) return nullptr;
  cursor_ = 0;
  auto pair = platform::make<CValueContainerPair>();
  pair->Key(entries_[0].key);
  pair->Value(entries_[0].value);
  return pair;
}

Ref<CValueContainerPair> CValueContainer::Next() {
  if (cursor_ == kNoCursor) return nullptr;
  if (++cursor_ >= entries_.size()) {
    cursor_ = kNoCursor;  // at the end until the next First
    return nullptr;
  }
  auto pair = platform::make<CValueContainerPair>();
  pair->Key(entries_[cursor_].key);
  pair->Value(entries_[cursor_].value);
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
  // Values are released after the container is emptied, so a value whose
  // release reaches back into this container finds it in a consistent state.
  std::vector<Entry> old;
  old.swap(entries_);
  index_.reset();
  cursor_ = kNoCursor;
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
