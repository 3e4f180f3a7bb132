// libFuzzer target: the pending-operation file of an account read from
// arbitrary bytes, then a ready pass over what was loaded.
// links: core_dispatcher core_model core_runtime
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/dispatcher/im/incompleted_operation.h"
#include "tests/core/dispatcher/cache/session_parts_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto settings = std::make_shared<sessiontest::FakeSettings>();
  settings->files[u"velkin/me@velkin.ua/incompleted"] = std::vector<std::uint8_t>(data, data + size);
  auto previous = XOBRA_SetSettings(settings);
  {
    auto session = sessiontest::TestSession::Create();
    session->AddFriend(u"bob");
    session->store.Load();
    session->store.RunReady();
  }
  XOBRA_SetSettings(previous);
  return 0;
}
