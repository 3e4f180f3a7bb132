// libFuzzer target: the status, status-text and user-information readers
// over the same bytes.
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dispatcher/requests/microblog.h"
#include "core/dwex/presence_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DwexMessageUserStatus status(std::make_shared<dwex_packet_header_t>());
  status.ReadBodyFrom(data, size);
  DwexMessageUserBlogStatus blog(std::make_shared<dwex_packet_header_t>());
  blog.ReadBodyFrom(data, size);
  DwexMessageUserInfo info(std::make_shared<dwex_packet_header_t>());
  info.ReadBodyFrom(data, size);
  if (info.GetPost()) (void)info.GetPost()->GetText().GetLength();
  return 0;
}
