// libFuzzer target: the RTP dump reader. Any bytes as a dump file: reading
// never crashes nor reads past the input; every packet read fits the
// delivery buffer; reading stops for good after the first failure; the
// packets read, written again by the writer, read back the same.
// links: vexa_transport
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vexa/transport/rtp_dump.h"

namespace {

std::vector<vexa::transport::RtpDumpPacket> ReadAll(const std::uint8_t* data, std::size_t size) {
  std::vector<vexa::transport::RtpDumpPacket> out;
  if (size == 0) return out;
  std::FILE* f = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (f == nullptr) return out;
  vexa::transport::RtpDumpReader reader(f);
  vexa::transport::RtpDumpPacket p;
  while (reader.ReadPacket(p)) {
    if (p.data.size() > vexa::transport::kRtpDumpMaxPacket) std::abort();
    out.push_back(p);
  }
  if (reader.ReadPacket(p)) std::abort();
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto packets = ReadAll(data, size);
  if (packets.empty()) return 0;
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* out = ::open_memstream(&buffer, &length);
  if (out == nullptr) return 0;
  std::uint32_t now = 0;
  {
    vexa::transport::RtpDumpWriter writer(out, [&] { return now; });
    for (const auto& p : packets) {
      now = p.elapsedMs;
      if (!writer.WritePacket(p.data.data(), p.data.size())) std::abort();
    }
  }  // closes the stream
  const auto again = ReadAll(reinterpret_cast<const std::uint8_t*>(buffer), length);
  if (again.size() != packets.size()) std::abort();
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (again[i].data != packets[i].data || again[i].elapsedMs != packets[i].elapsedMs) std::abort();
    // The writer decides RTCP from the packet itself (an empty one has
    // original length 0).
    const bool rtcp = packets[i].data.empty() || vexa::transport::IsRtcpPacket(packets[i].data.data(), packets[i].data.size());
    if (again[i].rtcp != rtcp) std::abort();
  }
  std::free(buffer);
  return 0;
}
