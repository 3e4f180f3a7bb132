// GUI::CValueContainer: the record that carries every request, setting and
// event between the GUI and the core; a bag of named values (boxed numbers,
// booleans, GUIDs, strings, nested containers and GUI::CObjectsCustomList
// lists). Keys are case-sensitive UTF-16 text, each key holds one fixed kind,
// and values are never converted. Iteration (First, then Next until null)
// yields GUI::CValueContainerPair items in an unspecified order (a key
// added during a walk may or may not be reached by it); each container has
// one cursor, so only one iteration may be under way at a time.
//
// None of the three classes takes a lock: a container is filled by one
// thread, handed over through a queue and read by the receiving thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"

namespace GUI {

// One key/value item handed out by CValueContainer::First and Next. The key
// is a copy; the value is the stored object itself.
class CValueContainerPair : public platform::Object {
 public:
  CValueContainerPair() = default;

  platform::String Key() const { return key_; }
  void Key(platform::String value) { key_ = std::move(value); }
  platform::Ref<platform::Object> Value() const { return value_; }
  void Value(platform::Ref<platform::Object> value) { value_ = std::move(value); }

  platform::String GetRuntimeClassName() const override;

 private:
  platform::String key_;
  platform::Ref<platform::Object> value_;
};

class CValueContainer : public platform::Object {
 public:
  CValueContainer();
  ~CValueContainer() override;

  // Creates the key when absent, then replaces its value. A null value is
  // stored as such: the key stays present. A key given as text (a null
  // pointer is the empty key) is looked up without making a string of it;
  // the keys a thread names that way are kept once and shared.
  void SetValue(const platform::String& key, platform::Ref<platform::Object> value);
  void SetValue(const char16_t* key, platform::Ref<platform::Object> value);
  // The key's value; null when the key is absent (nothing is created).
  platform::Ref<platform::Object> GetValue(const platform::String& key) const;
  platform::Ref<platform::Object> GetValue(const char16_t* key) const;
  // Number of keys, keys holding null included.
  std::uint32_t GetCount() const;
  // Room for `count` more keys, for a writer that knows how many it sets.
  void Reserve(std::size_t count);

  // Moves the cursor to the first entry and answers a new pair made from it;
  // null when the container is empty.
  platform::Ref<CValueContainerPair> First();
  // Advances the cursor and answers the entry there; null at the end, before
  // any First, or when the container is empty.
  platform::Ref<CValueContainerPair> Next();
  // visit(key, value) for every entry, in the order First and Next give,
  // with no pair made and the cursor left alone. `visit` gets the stored key
  // and value and must not change the container.
  template <typename Visit>
  void ForEachEntry(Visit&& visit) const {
    for (const Entry& entry : entries_) visit(entry.key, entry.value);
  }
  // The same, the cursor then left where a walk with First and Next leaves
  // it (after the end; untouched when the container is empty).
  template <typename Visit>
  void Walk(Visit&& visit) {
    if (entries_.empty()) return;
    ForEachEntry(visit);
    cursor_ = kNoCursor;
  }

  // Builds the diagnostic text of all entries and discards it.
  void Dump();
  // The text Dump builds: "Container data ============== \n", then for each
  // entry "key : text\n" (text: a non-empty string value, else "object").
  platform::String DumpText() const;

  // Removes all entries on the first call; later calls do nothing. Run by
  // the destructor as well.
  void Dispose();

  platform::String GetRuntimeClassName() const override;

 private:
  struct Entry {
    platform::String key;
    platform::Ref<platform::Object> value;
  };
  // Entry positions by key, kept once a container holds kIndexFrom entries
  // (smaller ones are searched in order). The views point into the keys'
  // own buffers, which never move.
  using Index = std::unordered_map<std::u16string_view, std::uint32_t>;
  static constexpr std::size_t kIndexFrom = 16;
  static constexpr std::size_t kNoCursor = static_cast<std::size_t>(-1);

  Entry* Find(std::u16string_view key);
  const Entry* Find(std::u16string_view key) const;
  void Add(platform::String key, platform::Ref<platform::Object> value);

  // In the order the keys were first set.
  std::vector<Entry> entries_;
  std::unique_ptr<Index> index_;
  // The entry the last First or Next answered; kNoCursor before any First
  // and after the end.
  std::size_t cursor_ = kNoCursor;
  bool disposed_ = false;
};

// An ordered list of objects (null items allowed), iterated with one cursor.
class CObjectsCustomList : public platform::Object {
 public:
  CObjectsCustomList();

  // Appends the item at the end.
  void Add(platform::Ref<platform::Object> item);
  // The first item (cursor moved there); null when the list is empty.
  platform::Ref<platform::Object> First();
  // Advances the cursor and answers the item there; null at the end, before
  // any First, or when the list is empty. A null item also answers null.
  platform::Ref<platform::Object> Next();
  std::uint32_t GetCount() const;

  platform::String GetRuntimeClassName() const override;

 private:
  using List = std::list<platform::Ref<platform::Object>>;

  List items_;
  List::iterator cursor_;
};

}  // namespace GUI
