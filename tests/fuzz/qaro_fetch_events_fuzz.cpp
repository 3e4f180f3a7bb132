// libFuzzer target: arbitrary bytes as an answer of the event stream, read
// by the fetch request's envelope reader and by the results reader that
// turns each event into a record (a receiver without a thread drops them),
// and as a fetch address split into its parts.
// links: core_tazu core_ft
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/requests/qaro_fetch_events.h"
#include "core/tazu/tazu_receivers.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::u16string text = platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  const XOBRA_CString body{std::u16string_view(text)};
  CTazuIMThreadFunctionReceiver receiver(nullptr, nullptr);
  CQaroStartSessionResult initial(&receiver);
  initial.aimsid = u"sid";
  initial.fetchBaseURL = u"http://127.0.0.1/aim/fetchEvents?aimsid=sid";
  {
    CQaroFetchEvents request(nullptr, std::make_shared<XOBRA_CTazuLogin>(), &initial);
    (void)request.ParseResponse(body);
    (void)request.GetSessionParams();
  }
  {
    XMLTag root(nullptr);
    if (root.Parse(body)) {
      CQaroFetchEventsResults results(initial);
      (void)results.ParseData(&root);
    }
  }
  QaroParams pairs;
  (void)CQaroFetchEvents::SplitAddress(body, pairs);
  return 0;
}
