// libFuzzer target: a toast document read into what the desktop shows.
// Whatever the document holds, the texts stay within their bound, the body
// keeps no raw markup character and no remote image is ever named; nothing
// throws.
// links: platform_notifications
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/data/xml_dom.h"
#include "platform/notifications/desktop_notification.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::notifications;
  const platform::String text =
      platform::String::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  platform::Ref<platform::data::XmlDocument> doc;
  if (!platform::data::XmlDocument::TryParse(text, &doc)) return 0;
  const DesktopNotification n = ReadToastDocument(*doc);
  if (n.summary.size() > kMaxText * 3 || n.body.size() > kMaxText * 3 * 6) __builtin_trap();
  if (n.body.find_first_of("<>\"'") != std::string::npos) __builtin_trap();
  if (n.image_path.find("://") != std::string::npos) __builtin_trap();
  return 0;
}
