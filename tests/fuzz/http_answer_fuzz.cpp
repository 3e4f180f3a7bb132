// libFuzzer target: an HTTP answer's header block as the loader reads it
// (status, Content-Length with its bound, Last-Modified, Location), and a
// UTF-8 body read in chunks whose sizes the input chooses.
// links: core_net
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/net/http_data_loader.h"
#include "core/net/web_http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  XOBRA_CHttpDataLoader::AnswerHead head;
  if (XOBRA_CHttpDataLoader::ParseAnswerHead(reinterpret_cast<const char*>(data), static_cast<int>(size), 1 << 20,
                                             &head)) {
    XOBRA_CHttpDataLoader::LastLocation(head.text);
    XOBRA_CHttpDataLoader::FindHeader(head.text, u"Set-Cookie");
  }
  // The body reader: the first byte picks the piece size of every read.
  if (size > 0) {
    const int piece = 1 + data[0];
    std::size_t at = 1;
    XOBRA_CString text;
    Web::ReadUtf8StringFromStream(
        [&](std::uint8_t* out, int n) {
          std::size_t count = std::min<std::size_t>({static_cast<std::size_t>(n), static_cast<std::size_t>(piece), size - at});
          std::memcpy(out, data + at, count);
          at += count;
          return static_cast<int>(count);
        },
        &text);
  }
  return 0;
}
