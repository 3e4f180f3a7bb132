// The push channel's upkeep on the push fake and the test clock: retries,
// empty addresses, status changes, expiry, settings, logout, received
// pushes and disposal.
#include "GUI/model/push_channel_upkeep.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/dispatcher_timer.h"
#include "tests/GUI/model/model_test_times.h"
#include "tests/support/fake_push_channels.h"

namespace {

using GUI::CPushChannelUpkeep;
using platform::Clock;
using platform::Ref;
using platform::notifications::PushNotificationType;

using model_test::kSecond;
using model_test::kStart;

// Drives the upkeep on its own, without an account. Answers to requests come from the push fake,
// time from the test clock, and publishing is reduced to a counter.
class PushChannelUpkeepTest : public ::testing::Test {
 protected:
  PushChannelUpkeepTest() {
    // The callback stands in for the account's publishing, so publishes_ counts how often the
    // upkeep asked for it. It captures the fixture and must not run after the fixture is gone.
    upkeep_ = platform::make<CPushChannelUpkeep>([this] { ++publishes_; });
  }
  ~PushChannelUpkeepTest() override {
    // Disposing first stops the timer and makes late answers harmless; the last run then empties
    // the queue while the counter still exists.
    upkeep_->Dispose();
    ui_->RunUntilIdle();
  }

  void Pump() { ui_->RunUntilIdle(); }
  void AdvanceAndTick(std::int64_t ticks) {
    // Moving the clock fires nothing by itself. The timer pump raises the ticks that are due, and
    // the dispatcher then runs the work they queued.
    Clock::AdvanceForTest(ticks);
    platform::xaml::UiTimePump::Pump();
    Pump();
  }
  // Answers the waiting request with a channel and delivers the answer.
  CPushChannelUpkeep::Channel Complete(const char16_t* uri, std::int64_t expiry = kStart + 3600 * kSecond) {
    auto channel = push_->CompleteNext(uri, expiry);
    Pump();
    return channel;
  }

  platform::ScopedTestClock clock_{kStart};
  Ref<platform::ui::CoreDispatcher> ui_ = platform::ui::CoreDispatcher::Create();
  velkin_test::ScopedFakePushChannels push_;
  int publishes_ = 0;
  // Declared last and therefore destroyed first, while the dispatcher, the push fake and the
  // counter are still there.
  Ref<CPushChannelUpkeep> upkeep_;
};

TEST_F(PushChannelUpkeepTest, ThreeFailuresRetryTwiceAfterTenSecondsAndStop) {
  // The argument is the attempt number. Attempt 0 is the first try, and each failure schedules the
  // next one until attempt 2 has failed.
  upkeep_->RequestChannel(0);
  EXPECT_EQ(push_->RequestCount(), 1u);
  ASSERT_TRUE(push_->FailNext());
  Pump();
  EXPECT_FALSE(upkeep_->PendingRequest());
  ASSERT_TRUE(upkeep_->RetryTimer());
  EXPECT_TRUE(upkeep_->RetryTimer()->IsEnabled());

  // One tick short of ten seconds must not fire, and the single tick after it must. This pins the
  // delay exactly.
  AdvanceAndTick(10 * kSecond - 1);
  EXPECT_EQ(push_->RequestCount(), 1u);  // not yet
  AdvanceAndTick(1);
  EXPECT_EQ(push_->RequestCount(), 2u);  // attempt 1 at +10 s
  ASSERT_TRUE(push_->FailNext());
  Pump();
  AdvanceAndTick(10 * kSecond);
  EXPECT_EQ(push_->RequestCount(), 3u);  // attempt 2
  ASSERT_TRUE(push_->FailNext());
  Pump();
  AdvanceAndTick(10 * kSecond);
  // A further minute makes sure that the retries have stopped and not just slowed down.
  AdvanceAndTick(60 * kSecond);
  EXPECT_EQ(push_->RequestCount(), 3u);  // no fourth
  EXPECT_EQ(publishes_, 0);
  // The timer object is kept after the last failure, but it is no longer running.
  EXPECT_FALSE(upkeep_->RetryTimer()->IsEnabled());

  // A trigger starts again from attempt 0.
  upkeep_->OnSettingChanged();
  // The count of failed attempts does not block later triggers: a setting change without a channel
  // asks again at once.
  EXPECT_EQ(push_->RequestCount(), 4u);
}

TEST_F(PushChannelUpkeepTest, AttemptsBeyondTwoStartNothing) {
  // Valid attempts are 0 to 2. Numbers on either side are ignored without a request.
  upkeep_->RequestChannel(3);
  upkeep_->RequestChannel(-1);
  EXPECT_EQ(push_->RequestCount(), 0u);
}

TEST_F(PushChannelUpkeepTest, AChannelWithAnEmptyUriIsDropped) {
  upkeep_->RequestChannel(0);
  Complete(u"");
  EXPECT_FALSE(upkeep_->HeldChannel());
  EXPECT_FALSE(upkeep_->PendingRequest());
  EXPECT_EQ(publishes_, 0);
  EXPECT_FALSE(upkeep_->RetryTimer());  // not a failure: no retry
}

TEST_F(PushChannelUpkeepTest, ACancelledRequestDoesNothing) {
  upkeep_->RequestChannel(0);
  // A cancelled request is not a failure, so it must not start the retry timer.
  ASSERT_TRUE(push_->CancelNext());
  Pump();
  EXPECT_FALSE(upkeep_->PendingRequest());
  EXPECT_FALSE(upkeep_->RetryTimer());
  EXPECT_EQ(publishes_, 0);
}

TEST_F(PushChannelUpkeepTest, ANewRequestCancelsThePendingOneWhichCannotClearIt) {
  upkeep_->RequestChannel(0);
  // The reference is kept so that the first request can still be looked at after the second has
  // replaced it.
  auto first = upkeep_->PendingRequest();
  upkeep_->RequestChannel(1);
  auto second = upkeep_->PendingRequest();
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first->Status(), platform::AsyncStatus::Canceled);
  // Delivers the cancelled request's report while the second one is pending. The upkeep has to
  // check which request is reporting, or the old one would clear the new one.
  Pump();
  EXPECT_EQ(upkeep_->PendingRequest().get(), second.get());  // the old report left it alone
  // Only the second request is still waiting, so the answer below can go to no other.
  EXPECT_EQ(push_->WaitingCount(), 1u);
  Complete(u"https://push.example/1");
  EXPECT_TRUE(upkeep_->HeldChannel());
  EXPECT_EQ(publishes_, 1);
}

TEST_F(PushChannelUpkeepTest, OfflineReleasesAndOnlinePublishesOnlyOnceTheNewUriArrives) {
  upkeep_->RequestChannel(0);
  auto channel = Complete(u"https://push.example/1");
  EXPECT_EQ(upkeep_->HeldChannel().get(), channel.get());
  EXPECT_EQ(publishes_, 1);

  upkeep_->OnStatusChanged(1);  // offline
  EXPECT_FALSE(upkeep_->HeldChannel());
  EXPECT_FALSE(channel->IsClosed());  // released, not closed
  upkeep_->OnStatusChanged(8);  // connecting: nothing
  EXPECT_EQ(push_->RequestCount(), 1u);

  // The old channel was released, so online has to ask for a new one. The publish count stays at 1
  // until the answer, because there is no address to send yet.
  upkeep_->OnStatusChanged(6);
  EXPECT_EQ(push_->RequestCount(), 2u);
  EXPECT_EQ(publishes_, 1);
  Complete(u"https://push.example/2");
  EXPECT_EQ(publishes_, 2);
  EXPECT_EQ(upkeep_->HeldChannel()->Uri(), platform::String(u"https://push.example/2"));
}

TEST_F(PushChannelUpkeepTest, ExpiryEqualToNowKeepsTheChannelALaterNowReplacesIt) {
  upkeep_->RequestChannel(0);
  auto channel = Complete(u"https://push.example/1", kStart + 5 * kSecond);
  ASSERT_TRUE(channel);
  // Now equals the expiry, and the channel still counts as valid: it is published again and no
  // request is made.
  Clock::SetForTest(kStart + 5 * kSecond);
  upkeep_->OnStatusChanged(3);
  EXPECT_EQ(upkeep_->HeldChannel().get(), channel.get());
  EXPECT_EQ(publishes_, 2);
  EXPECT_EQ(push_->RequestCount(), 1u);

  // One tick later it has expired. The upkeep lets go of it without closing it and makes a new
  // request, and publishing waits for the answer.
  Clock::SetForTest(kStart + 5 * kSecond + 1);
  upkeep_->OnStatusChanged(6);
  EXPECT_FALSE(upkeep_->HeldChannel());
  EXPECT_FALSE(channel->IsClosed());
  EXPECT_EQ(push_->RequestCount(), 2u);
  EXPECT_EQ(publishes_, 2);
}

TEST_F(PushChannelUpkeepTest, SettingChangesRepublishOrRequest) {
  // With no channel held, a setting change starts a request, and the publish follows from its
  // answer. With a channel held, it publishes directly.
  upkeep_->OnSettingChanged();
  EXPECT_EQ(push_->RequestCount(), 1u);
  Complete(u"https://push.example/1");
  EXPECT_EQ(publishes_, 1);
  upkeep_->OnSettingChanged();
  EXPECT_EQ(publishes_, 2);
  EXPECT_EQ(push_->RequestCount(), 1u);
}

TEST_F(PushChannelUpkeepTest, LogoutClosesAndKeepsTheChannelReceivedPushesAreCancelled) {
  upkeep_->RequestChannel(0);
  auto channel = Complete(u"https://push.example/1");
  // Two kinds of push are sent, to show that cancelling does not depend on the kind.
  auto toast = channel->Deliver(PushNotificationType::Toast, u"<toast/>");
  auto raw = channel->Deliver(PushNotificationType::Raw, u"data");
  Pump();
  EXPECT_TRUE(toast->Raised());
  EXPECT_TRUE(toast->Cancel());
  EXPECT_TRUE(raw->Cancel());

  upkeep_->Close();
  EXPECT_TRUE(channel->IsClosed());
  // Close leaves the closed channel in place, whereas going offline empties HeldChannel and leaves
  // the channel open.
  EXPECT_EQ(upkeep_->HeldChannel().get(), channel.get());
  ASSERT_EQ(push_->Closed().size(), 1u);
}

TEST_F(PushChannelUpkeepTest, DisposeStopsTheRetryTimerAndIgnoresLateAnswers) {
  const std::size_t timers_before = platform::xaml::UiTimePump::RunningTimerCount();
  upkeep_->RequestChannel(0);
  ASSERT_TRUE(push_->FailNext());
  Pump();
  EXPECT_EQ(platform::xaml::UiTimePump::RunningTimerCount(), timers_before + 1);
  upkeep_->Dispose();
  EXPECT_EQ(platform::xaml::UiTimePump::RunningTimerCount(), timers_before);
  // Thirty seconds would be enough for the ten-second retry to fire if it had survived.
  AdvanceAndTick(30 * kSecond);
  EXPECT_EQ(push_->RequestCount(), 1u);

  // A request in flight when the upkeep goes: its answer changes nothing.
  auto other = platform::make<CPushChannelUpkeep>([this] { ++publishes_; });
  other->RequestChannel(0);
  other->Dispose();
  // The answer arrives after the disposal. It must neither be stored nor published.
  Complete(u"https://push.example/late");
  EXPECT_FALSE(other->HeldChannel());
  EXPECT_EQ(publishes_, 0);
  other->OnSettingChanged();
  other->OnStatusChanged(6);
  // One request from each upkeep. The triggers sent to the disposed one added none.
  EXPECT_EQ(push_->RequestCount(), 2u);
}

TEST_F(PushChannelUpkeepTest, TheProductionBackendFailsAndRetries) {
  // Takes the fake away, so the request runs against the default backend. Its failure must go down
  // the ordinary retry path and not escape as an exception.
  platform::notifications::SetPushChannelBackend(nullptr);
  upkeep_->RequestChannel(0);
  Pump();
  ASSERT_TRUE(upkeep_->RetryTimer());
  EXPECT_TRUE(upkeep_->RetryTimer()->IsEnabled());
  EXPECT_FALSE(upkeep_->HeldChannel());
}

}  // namespace
