// libFuzzer target: JSON text from the network (UTF-8 bytes) parsed as a
// value, an object and an array. Whatever parses is written back; the text
// written must parse again and write the same text.
// links: platform_data
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/data/json.h"

using platform::String;
using platform::data::JsonArray;
using platform::data::JsonObject;
using platform::data::JsonValue;

namespace {

template <typename T>
void RoundTrip(const String& text) {
  platform::Ref<T> parsed;
  if (!T::TryParse(text, &parsed)) return;
  const String once = parsed->Stringify();
  platform::Ref<T> again;
  if (!T::TryParse(once, &again)) __builtin_trap();
  if (again->Stringify().View() != once.View()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 18)) return 0;
  const String text = String::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  RoundTrip<JsonValue>(text);
  RoundTrip<JsonObject>(text);
  RoundTrip<JsonArray>(text);
  return 0;
}
