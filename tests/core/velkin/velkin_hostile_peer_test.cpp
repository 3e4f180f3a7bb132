// A Velkin server that promises much and sends little: a packet header
// announcing the largest body allowed, 1,000 bytes of it and a close cost
// the session only what arrived, and end as a lost connection.
#define VELKIN_DEFINE_ALLOCATION_METER
#include "tests/support/allocation_meter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/core/velkin/velkin_session_harness.h"

namespace {

using namespace std::chrono_literals;

class VelkinHostilePeerTest : public velkin_test::BasicVelkinSessionHarness<> {
 protected:
  bool Offline() const {
    for (const auto& c : dispatcher_.Of("self_status"))
      if (velkin_test::Int(c, u"status_id") == XOBRA_CIMUserStatus::kOffline) return true;
    return false;
  }
};

TEST_F(VelkinHostilePeerTest, LargeAnnouncedBodyCostsOnlyWhatArrives) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  options_.reconnectDelayMs = 60000;  // nothing after the loss is measured
  std::atomic<bool> go{false};
  velkin_test::VelkinServerScript script;
  script.afterLogin = [&](velkin_test::VelkinServerConnection& c) {
    for (int i = 0; i < 1000 && !go.load(); ++i) std::this_thread::sleep_for(10ms);
    // A good header whose dlen is 64 MiB (the bound itself), then 1,000
    // bytes of the body.
    dwex_packet_header_t header;
    header.magic = kDwexMagic;
    header.proto = kDwexProtocolVersion;
    header.seq = 7;
    header.msg = DwexCode::kMessageStatus;
    header.dlen = kDwexDefaultMaxBodyLength;
    std::uint8_t bytes[kDwexHeaderSize];
    header.Store(bytes);
    c.WriteRaw(std::string(reinterpret_cast<const char*>(bytes), kDwexHeaderSize) + std::string(1000, 'b'));
    c.Close();
  };
  ASSERT_TRUE(StartOnline(script));
  const std::size_t before = velkin_test::AllocatedBytes();
  velkin_test::ResetAllocationPeak();
  go = true;
  ASSERT_TRUE(PumpUntil([&] { return Offline(); }));
  const std::size_t peak = velkin_test::PeakAllocatedBytes();
  EXPECT_LT(peak > before ? peak - before : 0, 2u * 1024 * 1024);
}

}  // namespace
