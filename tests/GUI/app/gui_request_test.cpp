// GUI requests on the UI loop: sending, answers, cancelling, the time-out
// sweep and its timer, and the shutdown request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/app/gui_request.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_times.h"
#include "tests/support/gui/fake_app.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace {

using platform::Guid;
using platform::Ref;
using Container = Ref<GUI::CValueContainer>;

using model_test::kSecond;

// Records what happens to it; its kind is "gui_request_type_test".
class TestRequest : public GUI::CGUIBaseRequest {
 public:
  TestRequest() = default;
  // The journal is a raw pointer shared by several requests, so it must outlive them. It shows the
  // order of callbacks across requests, which the separate events lists can't. With null, a
  // request writes to its own events alone.
  explicit TestRequest(const Guid& id, std::vector<std::string>* journal = nullptr)
      : GUI::CGUIBaseRequest(id), journal_(journal) {}

  bool core_cancel = false;
  std::vector<std::string> events;
  // Starts as true and is written only when list is set, so a false value proves that OnResult ran
  // and the lookup found nothing.
  bool in_list_at_result = true;
  Ref<GUI::CRequestList> list;

  // Serves both the first send and the cancel: IsCancelled() decides whether the data carries the
  // cancel key or Started is raised. Started therefore fires for the send and stays silent for the
  // cancel message.
  void Serialize(const Container& c) override {
    auto data = platform::make<GUI::CValueContainer>();
    data->SetValue(u"test_key", platform::box(platform::String(u"value")));
    if (IsCancelled()) {
      data->SetValue(GUI::kGuiRequestCancel, platform::box(true));
    } else {
      Raise(Started, nullptr);
    }
    Data = data;
    c->SetValue(GUI::kGuiRequestData, data);
    c->SetValue(GUI::kGuiRequestType, platform::box(platform::String(u"gui_request_type_test")));
    c->SetValue(GUI::kGuiRequestId, platform::box(Id()));
  }
  // The lookup has to happen inside the callback. After routing has returned, the list looks the
  // same whether the request was removed before or after OnResult.
  void OnResult(const Container& answer) override {
    Data = answer;
    if (list) in_list_at_result = list->Find(Id()) != nullptr;
    Note("OnResult");
  }
  void OnCompleted() override { Note("OnCompleted"); }
  // Noted before the base call, so the attempt is recorded whatever the base answers.
  bool Cancel() override {
    Note("Cancel");
    return GUI::CGUIBaseRequest::Cancel();
  }
  // The base time-out leaves the request cancelled without going through the virtual Cancel(): a
  // timed-out request is expected to hold "OnTimeout" alone in events while IsCancelled() is true.
  bool OnTimeout() override {
    Note("OnTimeout");
    return GUI::CGUIBaseRequest::OnTimeout();
  }
  bool NeedsCoreCancel() override { return core_cancel; }

 private:
  // A journal line is the id, a space and the callback name, which is the form the ordering test
  // rebuilds for its comparison.
  void Note(const char* what) {
    events.push_back(what);
    if (journal_) journal_->push_back(Id().ToString().ToUtf8() + " " + what);
  }
  std::vector<std::string>* journal_ = nullptr;
};

// Ids built here differ in Data1 alone, so that field decides their order. The 1 in the last byte
// keeps an id from being all zero even when d1 is 0.
Guid GuidWithData1(std::uint32_t d1) {
  Guid g;
  g.Data1 = d1;
  g.Data4[7] = 1;
  return g;
}

// The progress key is what separates an interim answer from a final one: with it the request stays
// in the list, without it the request is removed.
Container Answer(const Guid& id, bool progress = false) {
  auto c = platform::make<GUI::CValueContainer>();
  c->SetValue(GUI::kGuiRequestId, platform::box(id));
  if (progress) c->SetValue(GUI::kGuiRequestProgress, platform::box(0.5));
  return c;
}

class GuiRequestTest : public ::testing::Test {
 protected:
  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;
  // Returns a plain reference, so it relies on the dispatcher keeping the list alive for as long
  // as the test uses it.
  GUI::CRequestList& List() { return *gui_->GetRequestList(); }
  // The lambda copies the Ref, which keeps the request alive until the UI loop runs it. RunIdle
  // then lets the send finish, so the request is filed when Send returns, while its message to the
  // root thread stays queued until root.RunPosted().
  void Send(const Ref<GUI::CGUIBaseRequest>& r) {
    gui_->Execute([r] { GUI::GetGUIDispatcher()->SendRequest(r); });
    driver_.RunIdle();
  }
  void AdvanceSeconds(std::int64_t s) { driver_.AdvanceClockTicks(s * kSecond); }
};

TEST_F(GuiRequestTest, SendingFilesPostsAndRaisesStarted) {
  auto r = platform::make<TestRequest>();
  int started = 0;
  r->Started.add([&](const Ref<platform::Object>& sender, const Ref<platform::Object>& arg) {
    EXPECT_EQ(sender.get(), static_cast<platform::Object*>(r.get()));
    EXPECT_EQ(arg, nullptr);
    ++started;
  });
  Send(r);
  // Checked before the root queue runs: Started comes from Serialize, so the container is filled
  // on the UI loop during the send, not when the root thread takes it.
  EXPECT_EQ(started, 1);
  EXPECT_EQ(List().Find(r->Id()), r);
  EXPECT_TRUE(List().IsTimerRunning());
  EXPECT_TRUE(gui_->root.calls.empty());  // only queued for the root thread
  gui_->root.RunPosted();
  auto sent = gui_->root.Of("OnGuiRequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(platform::unbox<Guid>(sent[0]->GetValue(GUI::kGuiRequestId)), r->Id());
  EXPECT_EQ(platform::unbox<platform::String>(sent[0]->GetValue(GUI::kGuiRequestType)), u"gui_request_type_test");
}

TEST_F(GuiRequestTest, ProgressKeepsTheRequestAndTheFinalAnswerRemovesItBeforeOnResult) {
  auto r = platform::make<TestRequest>();
  // Without this, OnResult skips its lookup and in_list_at_result would keep its initial true.
  r->list = gui_->GetRequestList();
  Send(r);
  GUI::RouteGuiRequestResult(List(), Answer(r->Id(), true));
  EXPECT_TRUE(r->in_list_at_result);
  EXPECT_EQ(List().Find(r->Id()), r);
  GUI::RouteGuiRequestResult(List(), Answer(r->Id()));
  EXPECT_FALSE(r->in_list_at_result);
  EXPECT_EQ(List().Find(r->Id()), nullptr);
  EXPECT_FALSE(List().IsTimerRunning());
  // OnCompleted follows the progress answer as well, so it marks the end of one answer and not the
  // end of the request.
  EXPECT_EQ(r->events, (std::vector<std::string>{"OnResult", "OnCompleted", "OnResult", "OnCompleted"}));
  // A late answer finds no request and is dropped.
  GUI::RouteGuiRequestResult(List(), Answer(r->Id()));
  EXPECT_EQ(r->events.size(), 4u);
}

TEST_F(GuiRequestTest, AnswersWithoutAKnownIdAreDropped) {
  auto r = platform::make<TestRequest>();
  Send(r);
  auto no_id = platform::make<GUI::CValueContainer>();
  auto wrong_kind = platform::make<GUI::CValueContainer>();
  wrong_kind->SetValue(GUI::kGuiRequestId, platform::box(platform::String(u"not a guid")));
  // Four ways to miss: no id key, an id holding a string instead of a Guid, a well-formed id that
  // nobody sent, and a null container.
  for (const auto& answer : {no_id, wrong_kind, Answer(Guid::NewGuid()), Container()}) {
    EXPECT_NO_THROW(GUI::RouteGuiRequestResult(List(), answer));
  }
  EXPECT_TRUE(r->events.empty());
  EXPECT_EQ(List().Size(), 1u);
}

TEST_F(GuiRequestTest, CancelPostsTheCancelOnlyWhenTheCoreMustLearnOfIt) {
  struct Case {
    bool core_cancel;
    // Counts every OnGuiRequest call of the case, the original send included: 1 means the cancel
    // stayed local, 2 means it was posted too.
    std::size_t posts;
  };
  for (const Case& c : {Case{false, 1}, Case{true, 2}}) {
    // Both cases share one dispatcher. Without the clearing, the second case would also count the
    // first one's send and find 3 calls instead of 2.
    gui_->root.calls.clear();
    auto r = platform::make<TestRequest>();
    r->core_cancel = c.core_cancel;
    Send(r);
    // The send is still queued at this point. The cancel goes in behind it, which is why sent[0]
    // is the send and sent[1] the cancel.
    GUI::CancelGuiRequest(List(), r->Id(), gui_->GetRootDispatcher());
    gui_->root.RunPosted();
    EXPECT_TRUE(r->IsCancelled());
    EXPECT_EQ(List().Find(r->Id()), nullptr);
    auto sent = gui_->root.Of("OnGuiRequest");
    ASSERT_EQ(sent.size(), c.posts);
    if (c.core_cancel) {
      auto data = platform::as<GUI::CValueContainer>(sent[1]->GetValue(GUI::kGuiRequestData));
      ASSERT_TRUE(data);
      EXPECT_TRUE(platform::unbox<bool>(data->GetValue(GUI::kGuiRequestCancel)));
      EXPECT_EQ(platform::unbox<Guid>(sent[1]->GetValue(GUI::kGuiRequestId)), r->Id());
    }
    // Cancelling again, or answering now, does nothing.
    GUI::CancelGuiRequest(List(), r->Id(), gui_->GetRootDispatcher());
    GUI::RouteGuiRequestResult(List(), Answer(r->Id()));
    // A single "Cancel" shows that the repeated cancel and the late answer both stop at the list
    // lookup and never reach the request.
    EXPECT_EQ(r->events, (std::vector<std::string>{"Cancel"}));
  }
}

TEST_F(GuiRequestTest, TheSameIdReplacesTheStoredRequest) {
  const Guid id = GuidWithData1(5);
  auto first = platform::make<TestRequest>(id);
  auto second = platform::make<TestRequest>(id);
  // Inserting directly skips the dispatcher, so nothing is serialized or posted and the test sees
  // the list alone.
  List().Insert(first);
  List().Insert(second);
  EXPECT_EQ(List().Size(), 1u);
  EXPECT_EQ(List().Find(id), second);
}

TEST_F(GuiRequestTest, TheTimerRunsExactlyWhileTheListIsNotEmpty) {
  EXPECT_FALSE(List().IsTimerRunning());
  auto a = platform::make<TestRequest>();
  auto b = platform::make<TestRequest>();
  List().Insert(a);
  EXPECT_TRUE(List().IsTimerRunning());
  List().Insert(b);
  List().Remove(a->Id());
  EXPECT_TRUE(List().IsTimerRunning());
  List().Remove(Guid::NewGuid());  // unknown: nothing
  EXPECT_TRUE(List().IsTimerRunning());
  List().Remove(b->Id());
  EXPECT_FALSE(List().IsTimerRunning());
  // The timer has been stopped by the emptied list, so this checks that it can be started again
  // and not just once.
  List().Insert(a);
  EXPECT_TRUE(List().IsTimerRunning());
}

TEST_F(GuiRequestTest, TimeoutsExpireOnTheTickTheyReach) {
  auto never = platform::make<TestRequest>();
  // A negative time-out means no expiry.
  never->Timeout(-1);
  auto zero = platform::make<TestRequest>();
  // Zero does not expire on insertion; the request waits for the next sweep, here at 1 s.
  zero->Timeout(0);
  auto sixty = platform::make<TestRequest>();  // the default
  EXPECT_EQ(sixty->Timeout(), 60);
  for (const auto& r : {never, zero, sixty}) Send(r);

  AdvanceSeconds(1);  // the first tick
  EXPECT_EQ(zero->events, (std::vector<std::string>{"OnTimeout"}));
  EXPECT_TRUE(zero->IsCancelled());
  EXPECT_EQ(List().Size(), 2u);

  // 1 + 58 = 59 s, one tick short of the default 60, so the limit is shown to be neither early nor
  // late.
  AdvanceSeconds(58);  // 59 s
  EXPECT_TRUE(sixty->events.empty());
  AdvanceSeconds(1);  // 60 s
  EXPECT_EQ(sixty->events, (std::vector<std::string>{"OnTimeout"}));
  EXPECT_EQ(List().Size(), 1u);

  AdvanceSeconds(3600);
  EXPECT_TRUE(never->events.empty());
  EXPECT_EQ(List().Find(never->Id()), never);
  // An answer for the expired request is dropped.
  GUI::RouteGuiRequestResult(List(), Answer(sixty->Id()));
  EXPECT_EQ(sixty->events.size(), 1u);
}

TEST_F(GuiRequestTest, SettingTheWallClockBackExpiresNothing) {
  auto r = platform::make<TestRequest>();
  const auto created = r->CreationTime();
  EXPECT_EQ(created.UniversalTime, platform::Clock::NowTicks());
  Send(r);
  // An age taken from wall time would be 30 - 3600 = -3570 s after the next step and -3540 s after
  // the one following, so the request would not expire at 60 s. The expected expiry needs elapsed
  // time that ignores this jump.
  platform::Clock::AdvanceForTest(-3600 * kSecond);  // the user sets the clock back an hour
  AdvanceSeconds(30);
  EXPECT_TRUE(r->events.empty());
  EXPECT_EQ(r->CreationTime(), created);  // wall time, unchanged
  AdvanceSeconds(30);
  EXPECT_EQ(r->events, (std::vector<std::string>{"OnTimeout"}));
}

TEST_F(GuiRequestTest, RequestsExpiringInOneTickGetOnTimeoutInGuidOrder) {
  std::vector<std::string> journal;
  std::vector<Ref<TestRequest>> requests;
  // Inserted as 0x30, 0x10, 0x20, so neither insertion order nor its reverse gives the expected
  // 0x10, 0x20, 0x30.
  for (std::uint32_t d1 : {0x30u, 0x10u, 0x20u}) {
    auto r = platform::make<TestRequest>(GuidWithData1(d1), &journal);
    r->Timeout(2);
    requests.push_back(r);
    List().Insert(r);
  }
  AdvanceSeconds(2);
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0], GuidWithData1(0x10).ToString().ToUtf8() + " OnTimeout");
  EXPECT_EQ(journal[1], GuidWithData1(0x20).ToString().ToUtf8() + " OnTimeout");
  EXPECT_EQ(journal[2], GuidWithData1(0x30).ToString().ToUtf8() + " OnTimeout");
  // One sweep removed all three, and the emptied list stopped its own timer from within that tick.
  EXPECT_FALSE(List().IsTimerRunning());
}

TEST_F(GuiRequestTest, TheTimeOutCountsFromConstructionNotFromSending) {
  auto r = platform::make<TestRequest>();
  r->Timeout(10);
  AdvanceSeconds(8);
  Send(r);
  // 8 s before sending plus 2 s after make the 10. Counted from sending, the request would last
  // until 18 s.
  AdvanceSeconds(2);
  EXPECT_EQ(r->events, (std::vector<std::string>{"OnTimeout"}));
}

TEST_F(GuiRequestTest, ATimeOutChangedAfterSendingCounts) {
  auto shorter = platform::make<TestRequest>();
  auto longer = platform::make<TestRequest>();
  Send(shorter);
  Send(longer);
  // The list has to use the new value for a request it already holds: 5 s expires this one long
  // before the default 60.
  shorter->Timeout(5);
  longer->Timeout(-1);
  AdvanceSeconds(5);
  EXPECT_EQ(shorter->events, (std::vector<std::string>{"OnTimeout"}));
  // 125 s in total, well past the default 60, so the request survives only because the -1 took
  // effect.
  AdvanceSeconds(120);
  EXPECT_TRUE(longer->events.empty());
  // Out of the list, a change reaches no list.
  shorter->Timeout(1);
  EXPECT_EQ(List().Size(), 1u);
}

TEST_F(GuiRequestTest, ShutdownPostsTwoKeysAndItsAnswerStopsTheCoreThenExits) {
  // The app is not handed to the request; it has to exist before the answer or time-out arrives,
  // since that is when its steps are recorded.
  auto app = platform::make<velkin_test::FakeApp>();
  auto r = platform::make<GUI::ShutdownRequest>();
  int started = 0;
  r->Started.add([&](const Ref<platform::Object>&, const Ref<platform::Object>&) { ++started; });
  Send(r);
  gui_->root.RunPosted();
  auto sent = gui_->root.Of("OnGuiRequest");
  ASSERT_EQ(sent.size(), 1u);
  // Just type and id: unlike TestRequest, the shutdown message has no data entry, and it raises no
  // Started.
  EXPECT_EQ(sent[0]->GetCount(), 2u);
  EXPECT_EQ(platform::unbox<platform::String>(sent[0]->GetValue(GUI::kGuiRequestType)), u"gui_request_type_shutdown");
  EXPECT_EQ(platform::unbox<Guid>(sent[0]->GetValue(GUI::kGuiRequestId)), r->Id());
  EXPECT_EQ(started, 0);

  auto answer = Answer(r->Id());
  answer->SetValue(u"gui_request_result", platform::box(std::int32_t{0}));
  GUI::RouteGuiRequestResult(List(), answer);
  // No loop runs between routing the answer and this check, so both steps happen inside the
  // routing call, with the core stopped before the exit.
  EXPECT_EQ(app->steps, (std::vector<std::string>{"StopCore", "Exit"}));
  EXPECT_TRUE(app->ExitRequested());
  EXPECT_EQ(List().Size(), 0u);
}

TEST_F(GuiRequestTest, AShutdownThatTheCoreNeverAnswersStopsTheCoreThenExits) {
  auto app = platform::make<velkin_test::FakeApp>();
  auto r = platform::make<GUI::ShutdownRequest>();
  Send(r);
  AdvanceSeconds(59);
  EXPECT_TRUE(app->steps.empty());
  // The 60th second brings the time-out, which takes the same two steps as an answer, so a silent
  // core can't keep the app open.
  AdvanceSeconds(1);
  EXPECT_EQ(app->steps, (std::vector<std::string>{"StopCore", "Exit"}));
  EXPECT_TRUE(app->ExitRequested());
  // Cancel does nothing to it.
  EXPECT_FALSE(r->Cancel());
  EXPECT_FALSE(r->IsCancelled());
}

TEST_F(GuiRequestTest, AShutdownWrittenWithoutAContainerWritesNothing) {
  auto r = platform::make<GUI::ShutdownRequest>();
  EXPECT_NO_THROW(r->Serialize(nullptr));
}

TEST_F(GuiRequestTest, TheDispatcherPostsBoundOperationsToTheCore) {
  auto c = platform::make<GUI::CValueContainer>();
  EXPECT_TRUE(gui_->PostToCore(&IGuiRootDispatcher::SetStatus, c));
  EXPECT_TRUE(gui_->root.calls.empty());
  gui_->root.RunPosted();
  ASSERT_EQ(gui_->root.Of("SetStatus").size(), 1u);
  // The very same container arrives, not a copy: the comparison is between references.
  EXPECT_EQ(gui_->root.Of("SetStatus")[0], c);
  // With no root dispatcher present, PostToCore reports false, so callers can tell that nothing
  // was queued.
  gui_->root_present = false;
  EXPECT_FALSE(gui_->PostToCore(&IGuiRootDispatcher::SetStatus, c));
}

}  // namespace
