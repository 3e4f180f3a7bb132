// libFuzzer target: arbitrary bytes as the JSON answers of the suggestion
// service and of the complaint service. The readers never send anything.
// links: core_tazu core_ft
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/tazu/requests/qaro_spam_report.h"
#include "core/tazu/requests/qaro_suggestions.h"
#include "platform/core/string.h"
#include "platform/threading/sync.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::u16string text = platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  const XOBRA_CString body{std::u16string_view(text)};
  auto stop = platform::sync::Event::Create(true, false);
  stop->Set();
  CQaroStartSessionResult session(nullptr);
  auto record = std::make_shared<XOBRA_CSuggestOperationData>(platform::Guid{});
  CQaroGetSuggestedContacts suggestions(stop, std::make_shared<XOBRA_CTazuLogin>(), &session, record, 20);
  (void)suggestions.ParseJsonResponse(body);
  CQaroSendSpamReport complaint(stop, std::make_shared<XOBRA_CTazuLogin>(), XOBRA_CString(), XOBRA_CString(),
                                XOBRA_CString());
  (void)complaint.ParseResponse(body);
  return 0;
}
