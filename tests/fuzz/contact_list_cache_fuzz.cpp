// libFuzzer target: the contact-list cache files of an account read from
// arbitrary bytes (the same bytes as "cntlst" and as "svclst"), reported and
// written again.
// links: core_dispatcher core_model core_runtime
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/im/contact_list_cache.h"
#include "tests/core/dispatcher/cache/session_parts_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto settings = std::make_shared<sessiontest::FakeSettings>();
  const std::vector<std::uint8_t> bytes(data, data + size);
  settings->files[u"velkin/me@velkin.ua/cntlst"] = bytes;
  settings->files[u"velkin/me@velkin.ua/svclst"] = bytes;
  auto previous = XOBRA_SetSettings(settings);
  {
    auto session = sessiontest::TestSession::Create();
    if (XOBRA_LoadContactList(*session)) XOBRA_SaveContactList(*session, 1);
  }
  XOBRA_SetSettings(previous);
  return 0;
}
