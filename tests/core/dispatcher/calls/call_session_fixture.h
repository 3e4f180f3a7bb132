// The calls suites' shared fixture: a Velkin session of "me@velkin.ua" with
// the friend "bob", settings that keep history and record files in memory
// (SettingsScope), the clock fixed at kCallStart, and a call with bob as the
// call engine reports it. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/dispatcher/call_engine_interface.h"
#include "platform/clock/clock.h"
#include "tests/core/dispatcher/cache/session_parts_fakes.h"

namespace session_test {

inline constexpr std::int64_t kCallStart = 133000000000000000LL;

// A call with bob in `state` (call id `id`, cookie 77, type 1, protocol 3,
// relays s1..s3), started at kCallStart.
inline p2p::CallInfo MakeCallInfo(std::int32_t state, const char16_t* id = u"{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}") {
  p2p::CallInfo info;
  info.peerLogin = u"bob";
  info.cookie = 77;
  info.localCallId = *platform::Guid::Parse(id);
  info.remoteCallId = *platform::Guid::Parse(u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
  info.callType = 1;
  info.state = state;
  info.protocolVersion = 3;
  info.startTime = kCallStart;
  info.shiftedTime = kCallStart + p2p::kCallExpiryTicks;
  info.stunServers = u"s1";
  info.udpRelays = u"s2";
  info.tcpRelays = u"s3";
  return info;
}

class CallSessionTest : public ::testing::Test {
 protected:
  platform::ScopedTestClock clock_{kCallStart};

  void SetUp() override {
    session = TestSession::Create();
    session->AddFriend(u"bob");
  }

  SettingsScope scope;
  std::shared_ptr<TestSession> session;
};

}  // namespace session_test
