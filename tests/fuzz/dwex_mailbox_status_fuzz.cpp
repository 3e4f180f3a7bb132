// libFuzzer target: the two mailbox-state readers (unread count; one new
// letter with its optional wide subject and sender).
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dwex/mail_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DwexMessageMailBoxStatus status(std::make_shared<dwex_packet_header_t>());
  status.ReadBodyFrom(data, size);
  DwexMessageMailBoxStatus2 letter(std::make_shared<dwex_packet_header_t>());
  if (letter.ReadBodyFrom(data, size) && letter.GetSubject()) (void)letter.GetSubject()->GetLength();
  return 0;
}
