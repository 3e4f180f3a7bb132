// The event hub's raise rule, its sender and its two raising helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/model/base_im.h"
#include "platform/core/exception.h"
#include "platform/ui/core_dispatcher.h"

namespace {

using platform::Ref;
using Args = Ref<GUI::CContactChatActivationArgs>;
using Sender = Ref<platform::Object>;

// Exercises the hub's events with a fresh hub and an empty call log for each test. Handlers append
// to the log, count their runs or keep the sender they saw; then the test raises the event and
// compares what was left behind, often with the number of handlers still registered. The cases
// cover handler order, adding and removing in the middle of a raise, handlers that are dropped or
// fail, and the helpers for app bar commands and the keyboard.
class HubTest : public ::testing::Test {
 protected:
  // Declared ahead of the hub, so the dispatcher is created before it and released after it; the
  // tests never name it directly.
  Ref<platform::ui::CoreDispatcher> ui_ = platform::ui::CoreDispatcher::Create();
  Ref<CGUINotificationManager> hub_ = platform::make<CGUINotificationManager>();
  std::vector<std::string> calls_;

  // Makes new arguments for each raise, so nothing a handler does to them can leak into the next
  // one.
  void RaiseActivation() { hub_->Raise(hub_->ContactChatActivation, platform::make<GUI::CContactChatActivationArgs>()); }
};

TEST_F(HubTest, RaisingWithoutHandlersDoesNothing) {
  EXPECT_NO_THROW(hub_->Raise(hub_->ContactListLoaded, Ref<GUI::CContactListUpdateArgs>()));
  EXPECT_NO_THROW(hub_->Raise(hub_->TextNotification, platform::String(u"notice")));
  EXPECT_NO_THROW(hub_->RaiseAppbarCommand(3));
  EXPECT_NO_THROW(RaiseActivation());
}

TEST_F(HubTest, HandlersRunInOrderWithTheHubAsSenderAndNullArgumentsPassThrough) {
  Sender seen;
  bool got_null = false;
  // The handlers hold references to locals of the test body while the hub lives until the fixture
  // goes, so nothing may raise this event after the body ends.
  hub_->ContactListLoaded.add([&](const Sender& s, const Ref<GUI::CContactListUpdateArgs>& a) {
    seen = s;
    got_null = (a == nullptr);
    calls_.push_back("first");
  });
  hub_->ContactListLoaded.add([&](const Sender&, const Ref<GUI::CContactListUpdateArgs>&) { calls_.push_back("second"); });
  hub_->Raise(hub_->ContactListLoaded, Ref<GUI::CContactListUpdateArgs>());
  EXPECT_EQ(calls_, (std::vector<std::string>{"first", "second"}));
  // Both sides are compared as Object pointers, which checks identity: the sender is this very
  // hub, not an equal one.
  EXPECT_EQ(seen.get(), static_cast<platform::Object*>(hub_.get()));
  EXPECT_TRUE(got_null);
}

TEST_F(HubTest, IncommingMessageCarriesTheAccountAsSender) {
  auto account = platform::make<GUI::CBaseIM>();
  Sender seen;
  hub_->IncommingMessage.add([&](const Sender& s, const Ref<GUI::CIncommingMessageEventArgs>&) { seen = s; });
  // Calls invoke on the event itself because Raise would put the hub in as sender; here the caller
  // picks the account.
  hub_->IncommingMessage.invoke(account, platform::make<GUI::CIncommingMessageEventArgs>());
  EXPECT_EQ(seen.get(), static_cast<platform::Object*>(account.get()));
}

TEST_F(HubTest, RemovalsDuringARaiseTakeEffectFromTheNextRaise) {
  // Both tokens must exist before the first handler is written, and be captured by reference: c
  // gets its value only after that handler is added, and a copy would keep the zero token.
  platform::EventRegistrationToken a{}, c{};
  a = hub_->ContactChatActivation.add([&](const Sender&, const Args&) {
    calls_.push_back("a");
    hub_->ContactChatActivation.remove(a);  // itself
    hub_->ContactChatActivation.remove(c);  // a later handler
  });
  hub_->ContactChatActivation.add([&](const Sender&, const Args&) { calls_.push_back("b"); });
  c = hub_->ContactChatActivation.add([&](const Sender&, const Args&) { calls_.push_back("c"); });
  RaiseActivation();
  // "c" still runs although "a" removed it before its turn, because a raise works through the
  // handlers registered when it began.
  EXPECT_EQ(calls_, (std::vector<std::string>{"a", "b", "c"}));
  calls_.clear();
  RaiseActivation();
  EXPECT_EQ(calls_, (std::vector<std::string>{"b"}));
}

TEST_F(HubTest, AHandlerAddedDuringARaiseRunsFromTheNextRaise) {
  bool added = false;
  hub_->ContactChatActivation.add([&](const Sender&, const Args&) {
    calls_.push_back("a");
    // The flag limits this to one registration; without it each further raise would add another
    // handler.
    if (!added) {
      added = true;
      hub_->ContactChatActivation.add([&](const Sender&, const Args&) { calls_.push_back("new"); });
    }
  });
  RaiseActivation();
  EXPECT_EQ(calls_, (std::vector<std::string>{"a"}));
  RaiseActivation();
  // The log is not cleared between the raises: the first "a" is from the first one, "a" and "new"
  // are from the second.
  EXPECT_EQ(calls_, (std::vector<std::string>{"a", "a", "new"}));
}

TEST_F(HubTest, OneHandlerAddedTwiceRunsTwiceAndNeedsTwoRemoves) {
  int count = 0;
  auto handler = [&](const Sender&, const Args&) { ++count; };
  // Each add gives its own token, even for the same callable. The count goes 0 to 2 with both
  // registered, to 3 with one left, and stays at 3 with none.
  auto t1 = hub_->ContactChatActivation.add(handler);
  auto t2 = hub_->ContactChatActivation.add(handler);
  RaiseActivation();
  EXPECT_EQ(count, 2);
  hub_->ContactChatActivation.remove(t1);
  RaiseActivation();
  EXPECT_EQ(count, 3);
  hub_->ContactChatActivation.remove(t2);
  RaiseActivation();
  EXPECT_EQ(count, 3);
}

TEST_F(HubTest, AnUnknownTokenIsIgnored) {
  int count = 0;
  auto t = hub_->ContactChatActivation.add([&](const Sender&, const Args&) { ++count; });
  hub_->ContactChatActivation.remove(platform::EventRegistrationToken{t.Value + 100});
  hub_->ContactChatActivation.remove(platform::EventRegistrationToken{0});
  RaiseActivation();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(hub_->ContactChatActivation.size(), 1u);
}

TEST_F(HubTest, ADeadTargetIsDroppedAndTheRaiseGoesOn) {
  auto target = platform::make<GUI::CBaseIM>();
  int weak_calls = 0;
  // The handler gets the target as an extra first argument, and the registration does not keep
  // that target alive.
  hub_->ContactChatActivation.add_weak<GUI::CBaseIM>(
      target, [&](const Ref<GUI::CBaseIM>&, const Sender&, const Args&) { ++weak_calls; });
  // A handler whose target reports itself disconnected is dropped the same way.
  hub_->ContactChatActivation.add([&](const Sender&, const Args&) {
    calls_.push_back("disconnected");
    throw platform::COMException(platform::RPC_E_DISCONNECTED);
  });
  hub_->ContactChatActivation.add([&](const Sender&, const Args&) { calls_.push_back("after"); });
  // Three handlers start: the weak one runs, the throwing one is dropped, and "after" still runs,
  // which leaves two.
  RaiseActivation();
  EXPECT_EQ(weak_calls, 1);
  EXPECT_EQ(hub_->ContactChatActivation.size(), 2u);
  // Gives up the test's own reference, so the second raise finds no target, drops the weak handler
  // without calling it, and leaves only "after".
  target.reset();
  RaiseActivation();
  EXPECT_EQ(weak_calls, 1);
  EXPECT_EQ(calls_, (std::vector<std::string>{"disconnected", "after", "after"}));
  EXPECT_EQ(hub_->ContactChatActivation.size(), 1u);
}

TEST_F(HubTest, AnyOtherFailureEndsTheRaiseAndReachesTheRaiser) {
  hub_->ContactChatActivation.add([&](const Sender&, const Args&) { throw platform::InvalidArgumentException(); });
  hub_->ContactChatActivation.add([&](const Sender&, const Args&) { calls_.push_back("later"); });
  // Unlike the disconnected error, this exception leaves the raise at once, so the second handler
  // is never reached.
  EXPECT_THROW(RaiseActivation(), platform::InvalidArgumentException);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(hub_->ContactChatActivation.size(), 2u);  // nothing dropped
}

TEST_F(HubTest, RaiseAppbarCommandPassesTheCodeThrough) {
  std::vector<std::int32_t> codes;
  Sender seen;
  hub_->AppbarCommand.add([&](const Sender& s, const Ref<GUI::CAppbarCommandArgs>& a) {
    seen = s;
    codes.push_back(a->Command());
  });
  hub_->RaiseAppbarCommand(7);
  hub_->RaiseAppbarCommand(-2);
  EXPECT_EQ(codes, (std::vector<std::int32_t>{7, -2}));
  EXPECT_EQ(seen.get(), static_cast<platform::Object*>(hub_.get()));
}

TEST_F(HubTest, KeyboardReadBackWithoutSubscriberHandsTrueToThePlatform) {
  // With nobody to change it, the flag in the arguments comes back as the true it started with,
  // whether the keyboard shows or hides.
  EXPECT_TRUE(hub_->RaiseKeyboardShowed(true, 300.5f));
  EXPECT_TRUE(hub_->RaiseKeyboardShowed(false, 0.0f));
}

TEST_F(HubTest, KeyboardReadBackTakesWhatTheSubscriberLeft) {
  std::vector<std::pair<bool, double>> seen;
  hub_->KeyboardShowed.add([&](const Sender&, const Ref<GUI::CKeyboardShowedArgs>& a) {
    seen.emplace_back(a->IsShowed(), a->Height());
    // Holds in the second raise too: the false left by the first one does not carry over, since
    // each raise starts again from true.
    EXPECT_TRUE(a->EnsuredFocusedElementInView());
    a->EnsuredFocusedElementInView(false);
  });
  EXPECT_FALSE(hub_->RaiseKeyboardShowed(true, 250.5f));
  EXPECT_FALSE(hub_->RaiseKeyboardShowed(false, 0.0f));
  ASSERT_EQ(seen.size(), 2u);
  // The float height arrives as a double; 250.5 has an exact binary form, so the exact comparison
  // holds.
  EXPECT_EQ(seen[0], std::make_pair(true, 250.5));
  EXPECT_EQ(seen[1], std::make_pair(false, 0.0));
}

}  // namespace
