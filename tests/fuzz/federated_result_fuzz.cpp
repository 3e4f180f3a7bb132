// libFuzzer target: a federated login's result (JSON text from the
// service) read into a Tazu login record. Whatever the input, the record is
// either unchanged (false) or holds the result's strings (true); nothing
// throws.
// links: GUI_login
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "GUI/login/login_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::String text =
      platform::String::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  platform::Ref<platform::data::JsonObject> result;
  if (!platform::data::JsonObject::TryParse(text, &result)) return 0;
  auto record = platform::make<GUI::CTazuLoginData>();
  record->Login(u"before");
  const bool ok = record->ReadFederatedResult(result);
  if (!ok && !(record->Login() == u"before")) __builtin_trap();
  return 0;
}
