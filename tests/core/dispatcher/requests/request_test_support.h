// Helpers of the request-record tests: building request containers and
// looking into result containers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "core/runtime/containers/value_container.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"
#include "platform/core/guid.h"

namespace request_test {

using ContainerRef = platform::Ref<GUI::CValueContainer>;

inline ContainerRef NewContainer() { return platform::make<GUI::CValueContainer>(); }

inline void PutText(const ContainerRef& c, const char16_t* key, const char16_t* value) {
  c->SetValue(key, platform::box(platform::String(value)));
}
template <class T>
void Put(const ContainerRef& c, const char16_t* key, T value) {
  c->SetValue(key, platform::box(value));
}

// Every key of the container, null values included.
inline std::set<std::u16string> Keys(const ContainerRef& c) {
  std::set<std::u16string> keys;
  for (auto pair = c->First(); pair; pair = c->Next()) keys.insert(pair->Key().Str());
  return keys;
}

inline bool Has(const ContainerRef& c, const char16_t* key) { return Keys(c).count(key) != 0; }

// The text under `key`; an empty text is stored as null and reads as "".
inline std::u16string Text(const ContainerRef& c, const char16_t* key) {
  auto value = c->GetValue(key);
  if (!value) return u"";
  return platform::unbox<platform::String>(value).Str();
}

template <class T>
T Value(const ContainerRef& c, const char16_t* key) {
  return platform::unbox<T>(c->GetValue(key));
}

inline platform::Guid TestGuid(std::uint8_t seed = 1) {
  platform::Guid g;
  g.Data1 = 0x12345678u + seed;
  g.Data2 = 0x9ABC;
  g.Data3 = 0xDEF0;
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<std::uint8_t>(seed + i);
  return g;
}

// A list of (key, value) pairs as the GUI sends a phone list.
inline platform::Ref<GUI::CObjectsCustomList> PairList(
    std::initializer_list<std::pair<const char16_t*, platform::Ref<platform::Object>>> items) {
  auto list = platform::make<GUI::CObjectsCustomList>();
  for (const auto& [key, value] : items) {
    auto pair = platform::make<GUI::CValueContainerPair>();
    pair->Key(platform::String(key));
    pair->Value(value);
    list->Add(pair);
  }
  return list;
}

inline platform::Ref<GUI::CObjectsCustomList> TextList(std::initializer_list<const char16_t*> items) {
  auto list = platform::make<GUI::CObjectsCustomList>();
  for (const char16_t* item : items) list->Add(platform::box(platform::String(item)));
  return list;
}

inline std::u16string Str(const XOBRA_CString& s) { return std::u16string(s.View()); }

}  // namespace request_test
