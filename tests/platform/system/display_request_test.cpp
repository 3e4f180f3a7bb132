// The screen hold over the session bus, against a screen saver stand-in on
// a private test bus: the connection that asked stays on the bus while the
// hold lasts, UnInhibit goes over it with the answered cookie, and leaving
// the bus ends a hold that was never released. Without the service the hold
// is only recorded.
#include "platform/system/display_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/servers/notification_test_server.h"
#include "tests/servers/screensaver_test_server.h"
#include "tests/support/require_tool.h"

namespace {

using platform::system::DisplayRequest;
using platform::system::SessionBusScreenInhibitor;
using velkin_test::ScreenSaverTestServer;
using namespace std::chrono_literals;

// Checks `done` until it holds, at most 5 s.
template <class Pred>
bool Eventually(Pred done) {
  for (int waited = 0; waited <= 5000; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class DisplayRequestBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(bus_.Ok(), bus_.Why());
    saver_ = std::make_unique<ScreenSaverTestServer>(bus_.Address());
    ASSERT_TRUE(saver_->Ok()) << saver_->Why();
    Install();
  }
  void TearDown() override { platform::system::SetScreenInhibitor(nullptr); }
  void Install() {
    platform::system::SetScreenInhibitor(
        std::make_shared<SessionBusScreenInhibitor>(SessionBusScreenInhibitor::Options{bus_.Address(), 5s}));
  }

  velkin_test::TestSessionBus bus_;
  std::unique_ptr<ScreenSaverTestServer> saver_;
};

TEST_F(DisplayRequestBusTest, TheHoldLastsUntilReleasedAndIsReleasedByTheConnectionThatAsked) {
  auto request = platform::make<DisplayRequest>();
  request->RequestActive();
  auto calls = saver_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "Inhibit");
  EXPECT_EQ(calls[0].application, "velkin");
  EXPECT_EQ(calls[0].reason, "call in progress");
  const std::string holder = calls[0].sender;
  const std::uint32_t cookie = calls[0].cookie;
  ASSERT_NE(cookie, 0u);
  // The caller stays on the bus, so the desktop keeps the hold.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(saver_->OnTheBus(holder));
  EXPECT_EQ(saver_->HoldsInForce().size(), 1u);

  // Nested requests ask nothing more; the last release lets go.
  request->RequestActive();
  request->RequestRelease();
  EXPECT_EQ(saver_->Calls().size(), 1u);
  request->RequestRelease();
  calls = saver_->Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].method, "UnInhibit");
  EXPECT_EQ(calls[1].cookie, cookie);
  EXPECT_EQ(calls[1].sender, holder);
  EXPECT_TRUE(saver_->HoldsInForce().empty());
  // With no hold left the connection leaves the bus.
  EXPECT_TRUE(Eventually([&] { return !saver_->OnTheBus(holder); }));

  // A second hold is asked afresh.
  request->RequestActive();
  calls = saver_->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[2].cookie, cookie);
  request->RequestRelease();
  EXPECT_EQ(saver_->Calls().size(), 4u);
  EXPECT_TRUE(saver_->HoldsInForce().empty());
}

TEST_F(DisplayRequestBusTest, AHoldNeverReleasedEndsWhenTheProgramLeavesTheBus) {
  auto request = platform::make<DisplayRequest>();
  request->RequestActive();
  ASSERT_EQ(saver_->HoldsInForce().size(), 1u);
  const std::string holder = saver_->Calls()[0].sender;
  // The request and the installed inhibitor go, as at exit.
  request = nullptr;
  platform::system::SetScreenInhibitor(nullptr);
  EXPECT_TRUE(Eventually([&] { return !saver_->OnTheBus(holder); }));
  EXPECT_TRUE(saver_->HoldsInForce().empty());
  EXPECT_EQ(saver_->Calls().size(), 1u);  // no UnInhibit was needed
}

TEST_F(DisplayRequestBusTest, ARefusedHoldIsOnlyRecordedAndItsReleaseAsksNothing) {
  saver_->RefuseInhibit(true);
  auto request = platform::make<DisplayRequest>();
  request->RequestActive();
  EXPECT_EQ(request->ActiveCount(), 1);
  ASSERT_EQ(saver_->Calls().size(), 1u);
  const std::string asker = saver_->Calls()[0].sender;
  EXPECT_TRUE(Eventually([&] { return !saver_->OnTheBus(asker); }));  // nothing held, nothing kept
  request->RequestRelease();
  EXPECT_EQ(request->ActiveCount(), 0);
  EXPECT_EQ(saver_->Calls().size(), 1u);
}

TEST(DisplayRequestNoServiceTest, WithoutAScreenSaverOnTheBusTheHoldIsOnlyRecorded) {
  velkin_test::TestSessionBus bus;
  VELKIN_SKIP_UNLESS_AVAILABLE(bus.Ok(), bus.Why());
  SessionBusScreenInhibitor inhibitor(SessionBusScreenInhibitor::Options{bus.Address(), 5s});
  EXPECT_EQ(inhibitor.Inhibit(), 0u);
  inhibitor.Release(0);
  inhibitor.Release(12);  // not a cookie it gave: nothing
  // No bus at all: the same.
  SessionBusScreenInhibitor nowhere(SessionBusScreenInhibitor::Options{"unix:path=/nonexistent/bus", 5s});
  EXPECT_EQ(nowhere.Inhibit(), 0u);
}

}  // namespace
