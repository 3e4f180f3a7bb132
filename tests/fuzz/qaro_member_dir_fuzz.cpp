// libFuzzer target: arbitrary bytes as an XML element read into the
// directory records (profile, entry, search results), and as the answer of
// the directory requests in every reading mode.
// links: core_tazu core_ft
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/runtime/xml/xml_tag.h"
#include "core/tazu/qarotype/member_dir.h"
#include "core/tazu/requests/qaro_member_dir.h"
#include "platform/core/string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::u16string text = platform::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  const XOBRA_CString body{std::u16string_view(text)};
  {
    XMLTag root(nullptr);
    if (root.Parse(body)) {
      qarotype::MemberDirProfile profile;
      profile.Parse(&root);
      profile.Parse(&root);  // appends again
      qarotype::MemberDirInfo info;
      info.Parse(&root);
      qarotype::MemberDirSearchResults results;
      results.Parse(&root);
    }
  }
  auto login = std::make_shared<XOBRA_CTazuLogin>();
  CQaroStartSessionResult session(nullptr);
  auto criteria = std::make_shared<XOBRA_CUserMatchCriteriaSearch>(platform::Guid());
  criteria->AddUserId(XOBRA_CString(u"123"));
  for (int mode = 0; mode <= 3; ++mode) {
    CQaroSearchMemberDir request(nullptr, login, &session, criteria, mode);
    (void)request.ParseResponse(body);
  }
  return 0;
}
