// libFuzzer target: one message of the single-instance channel (a launch
// argument handed over by a later start of the program) and the launch
// argument's parse. Checks that a message read back writes the same bytes
// and that the parse never fails.
// links: platform_system GUI_app
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "GUI/app/app.h"
#include "platform/system/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto argument = platform::system::ReadInstanceMessage(bytes)) {
    if (platform::system::WriteInstanceMessage(*argument) != bytes) std::abort();
  }
  auto info = platform::make<GUI::CActivationInfo>();
  GUI::ParseLaunchArguments(platform::String::FromUtf8(bytes), info);
  return 0;
}
