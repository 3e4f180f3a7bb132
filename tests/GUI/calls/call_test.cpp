// The call object: construction, state texts, history arguments, the video
// switch and flags, the page by state, the ringer's frames and ticks, the
// call timer's seconds and durations, and destruction.
#include "GUI/calls/call.h"
#include "GUI/calls/video_page.h"
#include "GUI/app/app.h"
#include "GUI/main/gui_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/model/event_args.h"
#include "platform/clock/clock.h"
#include "tests/GUI/calls/calls_test_support.h"
#include "tests/GUI/model/model_test_support.h"

namespace {

using namespace GUI;
using calls_test::CallsTest;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;

// The four names the contact announces together when its status changes. The tests compare the
// whole vector, so order matters and a second announcement within one step would fail.
const Names kStatusNames{"StatusText", "StatusImage", "PlainStatusText", "PlainStatusImage"};

// A null image turns into text, so a failed comparison prints a readable mismatch instead of
// dereferencing null.
std::string Uri(const CRinger::Image& image) { return image ? image->UriSource().ToUtf8() : "<null>"; }

// A page that records what the call asked of it, in order.
class RecordingPage : public VideoPage {
 public:
  // The log is borrowed, not owned, so it must outlive the page. The test using it declares the
  // log before the page, which destroys it after.
  explicit RecordingPage(std::vector<std::string>* log) : log_(log) {}
  using VideoPage::Call;
  // Forwards to the base so that the page really takes the call and the getter can be checked
  // afterwards. Null is logged as its own entry, so an exact log comparison would reveal it.
  void Call(const platform::Ref<CCall>& call) override {
    log_->push_back(call ? "Call" : "Call(null)");
    VideoPage::Call(call);
  }
  // This and Detach only log and don't forward to the base, so the base versions of these steps
  // never run here.
  void CreateRenderer() override { log_->push_back("CreateRenderer"); }
  void Detach() override { log_->push_back("Detach"); }

 private:
  std::vector<std::string>* log_;
};

// The calls' pages load their views through the GUI's types.
class CallTest : public CallsTest {
 protected:
  // Runs before each test body, so the types are registered before any test creates a call and,
  // with it, the call's page.
  CallTest() { GUI::RegisterProgramTypes(); }
  Ref<GUI::App> app_ = platform::make<GUI::App>(nullptr);
};

TEST_F(CallTest, ANewCallStartsFromItsDefaultsAndGivesItselfToItsPage) {
  const platform::Guid id = platform::Guid::NewGuid();
  // Read before the call is made and later compared for exact equality with its start time, so the
  // clock must not move between these two lines.
  const std::int64_t now = platform::Clock::NowTicks();
  auto call = platform::make<CCall>(contact_, CCall::kTypePhone, id, true);

  EXPECT_EQ(call->State(), 0);
  EXPECT_EQ(call->Type(), CCall::kTypePhone);
  EXPECT_EQ(call->Contact(), contact_);
  EXPECT_EQ(call->CallId(), id);
  EXPECT_TRUE(call->IsOutgoing());
  EXPECT_EQ(call->StartTime().UniversalTime, now);
  EXPECT_EQ(call->Seconds(), 0);
  EXPECT_FALSE(call->LocalVideo());
  EXPECT_FALSE(call->RemoteVideo());
  EXPECT_FALSE(call->VideoOffByUser());
  EXPECT_EQ(call->ProtocolVersion(), 0);
  EXPECT_EQ(call->Reconnecting(), 0);
  EXPECT_EQ(call->EndReason(), 0);
  EXPECT_FALSE(call->HasHistoryRow());
  ASSERT_TRUE(call->Ringer());
  EXPECT_EQ(call->Ringer()->TickCount(), 0);
  // The ringer and the call timer exist from construction, but each one's inner timer stays null
  // until Start creates it.
  EXPECT_FALSE(call->Ringer()->Timer());
  ASSERT_TRUE(call->Timer());
  EXPECT_FALSE(call->Timer()->Timer());
  ASSERT_TRUE(call->VideoPage());
  EXPECT_EQ(call->VideoPage()->Call(), call);
}

TEST_F(CallTest, APageGetsTheCallThenMakesItsRendererOnceAndIsDetachedWhenTheCallGoes) {
  std::vector<std::string> log;
  // The test keeps its own reference, so the page outlives the call and what it logs during the
  // call's destruction can still be read.
  auto page = platform::make<RecordingPage>(&log);
  {
    auto call = NewCall();
    call->VideoPage(page);
    EXPECT_EQ(log, (std::vector<std::string>{"Call", "CreateRenderer"}));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"Call", "CreateRenderer", "Detach"}));
  // The page must not keep the call alive: a strong reference here, with the call holding its
  // page, would form a cycle and Detach would never be logged.
  EXPECT_FALSE(page->Call());
}

TEST_F(CallTest, StateTextIsTheStateKeyOrOnceTerminatedTheEndReasonKey) {
  struct Case {
    std::int32_t state;
    std::int32_t reason;
    const char* key;
  };
  // The reason picks the text only in the rows with state 5; the others pass 0. States 6 and 9
  // share the error key, so a number beyond the named states still gets a text.
  const Case cases[] = {
      {0, 0, "call_state_initial"},      {1, 0, "call_state_incoming"},   {2, 0, "call_state_alerting"},
      {3, 0, "call_state_progressing"},  {4, 0, "call_state_connected"},  {6, 0, "call_state_error"},
      {9, 0, "call_state_error"},        {5, 1, "call_end_reason_hanged_up"},
      {5, 4, "call_end_reason_missed"},        {5, 7, "call_end_reason_busy"},
  };
  auto call = NewCall();
  for (const Case& c : cases) {
    call->State(c.state);
    call->EndReason(c.reason);
    EXPECT_EQ(call->GetStateText().ToUtf8(), c.key) << c.state << "/" << c.reason;
  }
}

TEST_F(CallTest, HistoryArgumentsCarryTheCallAndItsKeys) {
  auto call = NewCall(CCall::kTypeVoice, false);
  call->State(CCall::kStateConnected);
  auto args = call->CreateMessageArgs();
  EXPECT_EQ(args->Contact(), contact_);
  EXPECT_EQ(args->CallId(), call->CallId());
  EXPECT_FALSE(args->IsOutgoing());
  EXPECT_EQ(args->EndReason().ToUtf8(), "call_end_reason_not_ended");
  for (const String& text : {args->StateText(), args->StateText2(), args->StateText3(), args->StateText4()}) {
    EXPECT_EQ(text.ToUtf8(), "call_state_connected");
  }
  EXPECT_FALSE(args->IsAlertingOrTerminated());

  // New arguments are created after each state change. Only 1 and 5 answer true: state 2 answers
  // false although its text key is call_state_alerting, while state 1 has the key
  // call_state_incoming.
  for (std::int32_t state = 0; state <= 6; ++state) {
    call->State(state);
    EXPECT_EQ(call->CreateMessageArgs()->IsAlertingOrTerminated(), state == 1 || state == 5) << state;
  }
}

TEST_F(CallTest, TheVideoPageShowsOnlyWhileAlertingProgressingOrConnected) {
  auto call = NewCall(CCall::kTypeVideo);
  for (std::int32_t state = 0; state <= 7; ++state) {
    call->State(state);
    // GetVideoPage filters by state, unlike the VideoPage getter: 2, 3 and 4 give the page, while
    // 0, 1 and 5 to 7 give null.
    EXPECT_EQ(call->GetVideoPage() != nullptr, state >= 2 && state <= 4) << state;
  }
}

TEST_F(CallTest, ToggleVideoFollowsTheUsersChoiceAndThePeersVersion) {
  struct Step {
    bool enable;
    bool by_user;
    std::vector<std::string> posted;
    bool off_by_user_after;
  };
  auto call = NewCall(CCall::kTypeVideo);
  // A new call starts at version 0, for which nothing is posted, so the version has to be raised
  // before the steps.
  call->ProtocolVersion(2);
  // The steps share one call and depend on their order: the user's choice left by one row decides
  // whether the next automatic request is posted.
  const Step steps[] = {
      {false, true, {"call_control_disable_video"}, true},   // the user switches it off
      {true, false, {}, true},                               // an automatic on does not override
      {false, false, {"call_control_disable_video"}, true},  // an automatic off still goes
      {true, true, {"call_control_enable_video"}, false},    // the user switches it on again
      {true, false, {"call_control_enable_video"}, false},   // automatic on is allowed again
  };
  for (const Step& s : steps) {
    call->ToggleVideo(s.enable, s.by_user);
    // Each row expects only its own operation, so PostedOperations has to return just what was
    // posted since the previous row.
    EXPECT_EQ(PostedOperations(), s.posted) << s.enable << s.by_user;
    EXPECT_EQ(call->VideoOffByUser(), s.off_by_user_after);
  }
  // A peer of version 0 cannot switch: nothing is posted, the choice is kept.
  call->ProtocolVersion(0);
  call->ToggleVideo(false, true);
  EXPECT_TRUE(PostedOperations().empty());
  EXPECT_TRUE(call->VideoOffByUser());
}

TEST_F(CallTest, HoldPostsHoldOrUnholdForTheCall) {
  auto call = NewCall();
  call->Hold(true);
  call->Hold(false);
  auto posted = Posted();
  // An assertion that stops the test, because the lines below index both entries and would read
  // out of range if fewer were posted.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(requests_test::Text(posted[0], u"call_control"), "call_control_hold");
  EXPECT_EQ(requests_test::Text(posted[1], u"call_control"), "call_control_unhold");
  EXPECT_EQ(requests_test::Text(posted[0], u"call_id"), call->CallId().ToString().ToUtf8());
}

TEST_F(CallTest, VideoFlagsSetTheTypeRaiseBeforeTheStoreAndNotifyTheContact) {
  auto call = NewCall(CCall::kTypeVoice);
  call->State(CCall::kStateConnected);
  contact_->SetActiveCall(call);
  model_test::ChangeRecorder changes(*contact_);
  std::vector<std::string> events;
  // The handler captures the call by reference; a Ref captured by value would make the call hold
  // itself through its own event. It records the new value beside what the getter returns at that
  // moment.
  call->LocalVideoChanged.add([&](const Ref<platform::Object>& sender, bool value) {
    EXPECT_EQ(sender, call);
    events.push_back(std::string("local ") + (value ? "on" : "off") + " (stored " +
                     (call->LocalVideo() ? "on" : "off") + ")");
  });
  call->RemoteVideoChanged.add([&](const Ref<platform::Object>&, bool value) {
    events.push_back(std::string("remote ") + (value ? "on" : "off") + " (stored " +
                     (call->RemoteVideo() ? "on" : "off") + ")");
  });

  struct Step {
    bool local;  // which flag
    bool value;
    std::int32_t type_after;
    bool raised;
  };
  // Rows build on each other, from both flags off and type 0. The type is 1 while either flag is
  // on: in the fourth row own video goes off but the peer's is still on, so it stays 1, and the
  // fifth row brings it back to 0.
  const Step steps[] = {
      {true, true, 1, true},     // own video on: a video call
      {true, true, 1, false},    // the same value: nothing
      {false, true, 1, true},    // the peer's video on
      {true, false, 1, true},    // own off while the peer's is on: the type stays
      {false, false, 0, true},   // both off: a voice call again
      {false, false, 0, false},  // the same value: nothing
  };
  for (const Step& s : steps) {
    // Both records are emptied before each step, so the expected counts concern that step alone.
    events.clear();
    changes.Clear();
    if (s.local) {
      call->SetLocalVideo(s.value);
    } else {
      call->SetRemoteVideo(s.value);
    }
    EXPECT_EQ(call->Type(), s.type_after);
    EXPECT_EQ(events.size(), s.raised ? 1u : 0u);
    EXPECT_EQ(changes.Names(), s.raised ? kStatusNames : Names{});
  }
  // The handler saw the old value.
  call->SetLocalVideo(true);
  EXPECT_EQ(events.back(), "local on (stored off)");
  EXPECT_TRUE(call->LocalVideo());
}

TEST_F(CallTest, FramesAnimateOnlyWhileRingingAndWrapAfterTheFourth) {
  auto ringer = platform::make<CRinger>();
  struct Case {
    std::int32_t ticks;
    std::int32_t type;
    std::int32_t state;
    const char* uri;
    std::int32_t ticks_after;
  };
  // State 1 shows the frame numbered by the tick count, whatever the type. From 4 upwards the
  // count is reset to 0 rather than reduced modulo four: 7 gives frame 0, not frame 3. Other
  // states show a still and leave the count alone.
  const Case cases[] = {
      {0, 0, 1, "ms-appx:///Resources/Calling/cl_in_call_0.png", 0},
      {2, 0, 1, "ms-appx:///Resources/Calling/cl_in_call_2.png", 2},
      {3, 1, 1, "ms-appx:///Resources/Calling/cl_in_call_3.png", 3},
      {4, 0, 1, "ms-appx:///Resources/Calling/cl_in_call_0.png", 0},
      {7, 0, 1, "ms-appx:///Resources/Calling/cl_in_call_0.png", 0},
      // Stills: video, voice and phone; an alerting call never animates.
      {2, 1, 4, "ms-appx:///Resources/Calling/video_small.png", 2},
      {2, 0, 4, "ms-appx:///Resources/Calling/cl_in_call_0.png", 2},
      {2, 2, 4, "ms-appx:///Resources/Calling/cl_in_call_0.png", 2},
      {1, 0, 2, "ms-appx:///Resources/Calling/cl_in_call_0.png", 1},
      {1, 1, 2, "ms-appx:///Resources/Calling/video_small.png", 1},
  };
  for (const Case& c : cases) {
    ringer->TickCount(c.ticks);
    // The picture must be requested before the count is checked, since this call is what resets a
    // count past the last frame.
    EXPECT_EQ(Uri(ringer->GetFrameImage(c.type, c.state)), c.uri) << c.ticks << "/" << c.type << "/" << c.state;
    EXPECT_EQ(ringer->TickCount(), c.ticks_after);
  }
}

TEST_F(CallTest, EveryPictureIsOneObjectSharedByEveryRinger) {
  auto a = platform::make<CRinger>();
  auto b = platform::make<CRinger>();
  EXPECT_EQ(a->GetFrameImage(0, 4), b->GetFrameImage(2, 4));  // the voice still is frame 0
  EXPECT_EQ(a->GetFrameImage(0, 4), b->GetFrameImage(0, 1));
  EXPECT_EQ(a->GetFrameImage(1, 4), b->GetFrameImage(1, 5));
  // With b at one tick and a still at none, state 1 gives frame 1 and frame 0, which must be
  // different objects.
  b->TickCount(1);
  EXPECT_NE(a->GetFrameImage(0, 1), b->GetFrameImage(0, 1));
}

TEST_F(CallTest, ARingerTickEvery250MsMakesTheContactAnnounceItsPictureAgain) {
  auto call = NewCall();
  call->State(CCall::kStateIncoming);
  contact_->SetActiveCall(call);
  // Attached only after the state and the active call are set, so nothing those steps announce is
  // counted; the list must still be empty at 249 ms.
  model_test::ChangeRecorder changes(*contact_);
  call->Ringer()->Start();
  // The duration is in units of 100 ns, so 2,500,000 of them make 250 ms.
  EXPECT_EQ(call->Ringer()->Timer()->Interval().Duration, 2'500'000);

  AdvanceMs(249);
  EXPECT_TRUE(changes.Names().empty());
  AdvanceMs(1);
  EXPECT_EQ(changes.Names(), kStatusNames);
  EXPECT_EQ(call->Ringer()->TickCount(), 1);

  // A later start keeps the timer and the count.
  auto timer = call->Ringer()->Timer();
  call->Ringer()->Stop();
  // Long enough for four ticks if the ringer were still running; the count of 2 below shows that
  // none came while it was stopped.
  AdvanceMs(1000);
  call->Ringer()->Start();
  EXPECT_EQ(call->Ringer()->Timer(), timer);
  AdvanceMs(250);
  EXPECT_EQ(call->Ringer()->TickCount(), 2);
}

TEST(CallDurationTextTest, MinutesAndSecondsBelowAnHourThenHours) {
  // The hour field appears at 3600 and is not limited to two digits or wrapped at a day: 3661 is 1
  // h, 1 min and 1 s, and 360000 is 100 h.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "00:00"},       {59, "00:59"},       {60, "01:00"},        {3599, "59:59"},
      {3600, "01:00:00"}, {3661, "01:01:01"},  {360000, "100:00:00"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(CallDurationText(seconds).ToUtf8(), text) << seconds;
}

TEST_F(CallTest, TheCallTimerCountsSecondsAndTheyGoOnAfterARestart) {
  auto call = NewCall();
  std::vector<std::string> ticks;
  call->TimerTick.add([&](const Ref<platform::Object>& sender, const Ref<CCallTimerArgs>& args) {
    EXPECT_EQ(sender, call);
    EXPECT_EQ(args->Call(), call);
    ticks.push_back(std::to_string(args->Seconds()) + " " + args->DurationText().ToUtf8());
  });
  call->Timer()->Start();
  EXPECT_EQ(call->Timer()->Timer()->Interval().Duration, 10'000'000);
  AdvanceMs(2000);
  call->Timer()->Stop();
  call->Timer()->Stop();  // stopping twice does nothing
  // Time spent stopped is not counted. The next tick reports 3, not 8, because the seconds grow
  // with ticks rather than with the time since the first start.
  AdvanceMs(5000);
  call->Timer()->Start();
  AdvanceMs(1000);
  EXPECT_EQ(ticks, (std::vector<std::string>{"1 00:01", "2 00:02", "3 00:03"}));
  EXPECT_EQ(call->Seconds(), 3);
}

TEST_F(CallTest, StoppingATimerThatNeverRanDoesNothingAndDisposalRunsOnce) {
  auto timer = platform::make<CCallTimer>();
  timer->Stop();
  EXPECT_FALSE(timer->Timer());
  int raised = 0;
  timer->Ticked.add([&](const Ref<platform::Object>&, const Ref<platform::Object>&) { ++raised; });
  // Start creates the inner timer, so the null check after Dispose shows that disposal dropped it,
  // not that it was never made.
  timer->Start();
  timer->Dispose();
  timer->Dispose();
  EXPECT_TRUE(timer->IsDisposed());
  EXPECT_FALSE(timer->Timer());
  AdvanceMs(3000);
  EXPECT_EQ(raised, 0);
}

TEST_F(CallTest, TicksAfterTheCallIsGoneDoNothing) {
  Ref<CRinger> ringer;
  Ref<CCallTimer> timer;
  platform::WeakRef<CCall> weak;
  {
    auto call = NewCall();
    call->State(CCall::kStateIncoming);
    contact_->SetActiveCall(call);
    call->Ringer()->Start();
    call->Timer()->Start();
    // These references keep the ringer and the timer alive beyond the call, so they can be used
    // once it is gone.
    ringer = call->Ringer();
    timer = call->Timer();
    weak = call;
  }
  // Neither the contact that had it as active call nor the surviving ringer and timer may hold the
  // call strongly, or the weak reference would still resolve.
  EXPECT_FALSE(weak.Resolve());
  model_test::ChangeRecorder changes(*contact_);
  ringer->Start();  // a view that kept the ringer starts it again
  // Time for eight ringer ticks, none of which may reach the contact now that the call is gone.
  AdvanceMs(2000);
  EXPECT_TRUE(changes.Names().empty());
  // The timer is disposed along with its call even though this test still holds a reference to it.
  EXPECT_TRUE(timer->IsDisposed());
}

}  // namespace
