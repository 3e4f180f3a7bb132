// libFuzzer target: arbitrary bytes as an XML element read into the Qaro
// records (presence, call-signalling data, buddy list, permit/deny lists),
// the same bytes as an answer of the permit/deny and upkeep requests, and
// as raw text for the entity decoder.
// links: core_tazu core_ft
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/permit_deny.h"
#include "core/tazu/qarotype/presence.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::u16string text = platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)QaroDecodeText(text);
  const XOBRA_CString body{std::u16string_view(text)};
  {
    XMLTag root(nullptr);
    if (root.Parse(body)) {
      qarotype::Presence presence;
      presence.Parse(&root);
      qarotype::WebRtcMessageEventData webrtc;
      webrtc.Parse(&root);
      qarotype::BuddyListEvent event;
      event.Parse(&root);
      qarotype::BuddyListEventData list;
      list.Parse(&root);
      qarotype::PDResultsGet pd;
      pd.Parse(&root);
    }
  }
  auto login = std::make_shared<XOBRA_CTazuLogin>();
  CQaroStartSessionResult session(nullptr);
  {
    CQaroGetPermitDeny request(nullptr, login, &session);
    (void)request.ParseResponse(body);
  }
  {
    CQaroSetPermitDeny request(nullptr, login, &session, u"bob", CQaroSetPermitDeny::kAddIgnore);
    (void)request.ParseResponse(body);
  }
  {
    CQaroValidateSid request(nullptr, login, &session);
    (void)request.ParseResponse(body);
  }
  return 0;
}
