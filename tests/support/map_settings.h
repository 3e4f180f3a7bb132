// A settings store that keeps its values in memory: SetValue stores, GetValue
// reads back (null for a key never set), and the keys written are recorded in
// order. Everything else is NullSettings' (nothing kept). Thread-safe: the
// sessions under test write from their own threads. Test stores derive from
// it and override only the operations their test looks at.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/box.h"
#include "platform/core/string.h"
#include "tests/support/null_settings.h"

namespace velkin_test {

class MapSettings : public NullSettings {
 public:
  void SetValue(const platform::String& key, const platform::Ref<platform::Object>& value) override {
    std::lock_guard<std::mutex> guard(valuesLock_);
    values_[key.Str()] = value;
    writes_.push_back(key.Str());
  }
  platform::Ref<platform::Object> GetValue(const platform::String& key) override {
    std::lock_guard<std::mutex> guard(valuesLock_);
    auto it = values_.find(key.Str());
    return it == values_.end() ? nullptr : it->second;
  }

  // Stores a text value given as UTF-8.
  void SetText(const char16_t* key, const std::string& value) {
    SetValue(platform::String(key), platform::box(platform::String(platform::Utf8ToUtf16(value))));
  }
  // Whether `key` holds a value that is not null.
  bool Holds(const std::u16string& key) {
    std::lock_guard<std::mutex> guard(valuesLock_);
    auto it = values_.find(key);
    return it != values_.end() && it->second;
  }
  // The keys written, in order, repeats included.
  std::vector<std::u16string> Writes() {
    std::lock_guard<std::mutex> guard(valuesLock_);
    return writes_;
  }

 private:
  std::mutex valuesLock_;
  std::map<std::u16string, platform::Ref<platform::Object>> values_;
  std::vector<std::u16string> writes_;
};

}  // namespace velkin_test
