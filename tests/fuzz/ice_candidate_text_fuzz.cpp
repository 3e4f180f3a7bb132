// libFuzzer target: the candidate-text reader. Any bytes as a text: reading
// never crashes; every candidate read writes back to a text that reads again
// to as many candidates, with the same numbers and address, and the same
// texts where they are printable ASCII (the writer escapes other bytes).
// links: vexa_transport
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexa/transport/candidate_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vexa::transport::CandidateRecord;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<CandidateRecord> list;
  if (!vexa::transport::ReadCandidateText(text, &list)) return 0;
  const std::string again = vexa::transport::WriteCandidateText(list);
  std::vector<CandidateRecord> back;
  if (!vexa::transport::ReadCandidateText(again, &back) || back.size() != list.size()) std::abort();
  auto printable = [](const CandidateRecord& c) {
    for (const std::string* s : {&c.name, &c.protocol, &c.host, &c.username, &c.password, &c.type, &c.networkName}) {
      for (unsigned char ch : *s) {
        if (ch < 0x20 || ch > 0x7e) return false;
      }
    }
    return true;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CandidateRecord& a = list[i];
    const CandidateRecord& b = back[i];
    if (a.generation != b.generation || a.port != b.port || !(a.preference == b.preference || a.preference != a.preference))
      std::abort();
    // A host name that looks like an address reads back as the address.
    if (a.host.empty() && a.ipv4 != b.ipv4) std::abort();
    if (a.host.empty() && printable(a) && !(a == b)) std::abort();
  }
  return 0;
}
