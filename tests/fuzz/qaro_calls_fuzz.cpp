// libFuzzer target: answers of the call carrier read from arbitrary bytes as
// UTF-8: the voice service's answer into its record, the signalling
// message's envelope, and the same text read as a call id.
// links: core_tazu core_ft
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/tazu/requests/qaro_calls.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const XOBRA_CString body(std::u16string_view(
      platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size))));
  auto login = std::make_shared<XOBRA_CTazuLogin>();
  {
    CQaroVoiceRequest request(nullptr, login, u"peer", false);
    (void)request.ParseResponse(body);
    (void)request.GetResponse()->relay_tcp_addresses.GetLength();
  }
  {
    CQaroStartSessionResult session(nullptr);
    qarotype::WebRtcMessageEventData record;
    record.subtype = u"DECLINE";
    CQaroWebRtcMessage request(nullptr, login, &session, record);
    (void)request.ParseResponse(body);
    (void)request.GetErrorText();
  }
  (void)QaroGuidFromText(body);
  return 0;
}
