// libFuzzer target: arbitrary bytes as one received Velkin packet (the
// first 44 bytes the header, the rest the body) handed to the session's
// receive path: answer matching, the packet factory, the body readers and
// the handlers of a session that has no connection.
// links: core_velkin
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/logins/velkin_login.h"
#include "core/velkin/velkin_im.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::shared_ptr<XOBRA_CVelkinIM> session = [] {
    auto login = std::make_shared<XOBRA_CVelkinLogin>();
    login->SetLogin(u"fuzz@velkin.net");
    return std::make_shared<XOBRA_CVelkinIM>(login, nullptr, nullptr, XOBRA_VelkinOptions());
  }();
  auto header = std::make_shared<dwex_packet_header_t>();
  if (!dwex_packet_header_t::Load(data, size, *header)) return 0;
  std::vector<std::uint8_t> body(data + kDwexHeaderSize, data + size);
  session->OnPacketReceived(header, body);
  return 0;
}
