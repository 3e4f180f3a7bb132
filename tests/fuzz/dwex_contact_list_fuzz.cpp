// libFuzzer target: the contact-list answer reader, its groups and contacts
// walked the way the session copies them.
// links: core_dwex core_model core_dispatcher
#include <cstddef>
#include <cstdint>

#include "core/dwex/contact_list_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DwexMessageContactList2 list(std::make_shared<dwex_packet_header_t>());
  if (!list.ReadBodyFrom(data, size)) return 0;
  std::size_t total = 0;
  for (const auto& [number, group] : list.GetGroups()) {
    total += static_cast<std::size_t>(group->name.GetLength());
    for (const auto& contact : group->contacts) total += static_cast<std::size_t>(contact->login.GetLength());
  }
  return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
