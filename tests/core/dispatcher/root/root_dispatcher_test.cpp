// The root dispatcher: its thread, queue and executor, start-up, stop and
// destruction, and the operations that hand events to the GUI.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/call_engine_interface.h"
#include "core/model/messages/base_im_message.h"
#include "root_test_support.h"
#include "tests/support/velkin_test_session.h"

namespace {

using root_test::EventLog;
using root_test::IndexOf;
using root_test::RootFixture;


// Drives a CRootDispatcher built on recording fakes through construction, start-up, stop and
// destruction, and through the calls that pass events to the GUI. The fakes write to one shared
// log, and the tests judge order by comparing positions in it. Work for the root thread goes
// through RunOnRoot, which blocks until the posted call has run and so needs a started dispatcher.
// Tests that start the thread stop or destroy the dispatcher before they read the log, so the
// snapshot includes what the root thread did.
class RootDispatcherTest : public RootFixture {};

// The engines come from their factories inside the constructor, which is why the fake task
// manager's "tasks:created" is already logged. The container and the worker must wait for Start,
// as must the settings store.
TEST_F(RootDispatcherTest, ConstructionMakesTheEnginesButNoContainer) {
  auto root = Make();
  EXPECT_TRUE(root->GetCallEngineProxy());
  EXPECT_TRUE(root->GetBackgroundTaskManager());
  EXPECT_TRUE(root->GetFileTransferEngine());
  EXPECT_FALSE(root->GetIMContainer());
  EXPECT_FALSE(root->GetRootWorker());
  EXPECT_TRUE(log_.Has("tasks:created"));
  EXPECT_FALSE(log_.Has("settings:Start"));
}

// There is no root thread to hand the first steps to or to wait for, yet Stop must still hang up
// the calls and set the stop event. A Stop that waited for a thread here would hang the test.
TEST_F(RootDispatcherTest, StopOnANeverStartedDispatcherReturnsAtOnce) {
  auto root = Make();
  EXPECT_EQ(root->Stop(), 0);
  EXPECT_TRUE(root->GetStopEvent()->IsSet());
  EXPECT_TRUE(log_.Has("call:HangupAllCalls"));
  EXPECT_FALSE(log_.Has("settings:Start"));
}

TEST_F(RootDispatcherTest, StartUpOrderSeenByTheGui) {
  auto root = Make();
  auto request = platform::make<GUI::CValueContainer>();
  // The 5 differs from the 15 that RecordingSettings writes, so the last check can tell a loaded
  // value from the one sent in.
  request->SetValue(u"AwayTime", platform::box(std::int32_t{5}));
  root->Start();
  // A GUI request posted at once, before the root thread may have begun.
  root->Post([&root, request] { return root->LoadSettings(request); });
  // The empty call works as a barrier: it is queued behind LoadSettings, so once it has run the
  // load has run too, and Stop cannot overtake it.
  RunOnRoot(*root, [] {});
  root->Stop();

  const std::vector<std::string> events = log_.Events();
  const std::size_t init = IndexOf(events, "im:Init1");
  const std::size_t login = IndexOf(events, "gui:OnLoginRequest");
  const std::size_t started = IndexOf(events, "gui:OnCoreStarted");
  const std::size_t settingsStart = IndexOf(events, "settings:Start");
  const std::size_t load = IndexOf(events, "settings:LoadSettings");
  const std::size_t loaded = IndexOf(events, "gui:OnSettingsLoaded");
  const std::size_t settingsStop = IndexOf(events, "settings:Stop");
  // IndexOf answers events.size() for a missing event, which would satisfy the last comparison
  // below for free. With the end of the chain known to be present, each earlier event must be
  // present as well to compare as less.
  ASSERT_LT(settingsStop, events.size());
  EXPECT_LT(init, login);
  EXPECT_LT(login, started);
  EXPECT_LT(started, settingsStart);
  EXPECT_LT(settingsStart, load);
  EXPECT_LT(load, loaded);
  EXPECT_LT(loaded, settingsStop);
  // The GUI's own container comes back with the stored value.
  EXPECT_EQ(platform::unbox<std::int32_t>(request->GetValue(u"AwayTime")), 15);
}

TEST_F(RootDispatcherTest, StopRunsItsFirstStepsOnTheRootThread) {
  auto root = Make();
  root->Start();
  std::uint32_t rootThread = 0;
  // RunOnRoot waits for the call, so the plain variable can be written on the root thread and read
  // here without a lock.
  RunOnRoot(*root, [&] { rootThread = platform::threading::CurrentThreadId(); });
  root->Stop();
  // ThreadOf answers 0 for an event that was not logged, so a zero id here would let the two
  // comparisons below pass with no event at all.
  ASSERT_NE(rootThread, 0u);
  EXPECT_EQ(log_.ThreadOf("call:HangupAllCalls"), rootThread);
  EXPECT_EQ(log_.ThreadOf("im:SetAllOffline"), rootThread);
  const std::vector<std::string> events = log_.Events();
  EXPECT_LT(IndexOf(events, "call:HangupAllCalls"), IndexOf(events, "im:SetAllOffline"));
  EXPECT_LT(IndexOf(events, "im:SetAllOffline"), IndexOf(events, "settings:Stop"));
}

TEST_F(RootDispatcherTest, NothingPostedAfterStopRuns) {
  auto root = Make();
  root->Start();
  RunOnRoot(*root, [] {});
  root->Stop();
  EXPECT_TRUE(root->GetStopEvent()->IsSet());
  std::atomic<int> ran{0};
  // Post still accepts a call after Stop and answers 1. The count of 1 shows both that the call
  // stays queued with no worker to take it and that nothing else was left over.
  EXPECT_EQ(root->Post([&ran] { return ++ran; }), 1);
  EXPECT_EQ(root->GetRootQueue()->GetCount(), 1u);
  root.reset();  // the queued call is deleted unrun
  EXPECT_EQ(ran.load(), 0);
}

// The dispatcher is not started, so no worker drains the queue and GetCount shows exactly what
// Post added: 0 after the empty function, 1 after the real one.
TEST_F(RootDispatcherTest, PostOfAnEmptyFunctionQueuesNothing) {
  auto root = Make();
  EXPECT_EQ(root->Post(XOBRA_MessageFunction()), 0);
  EXPECT_EQ(root->GetRootQueue()->GetCount(), 0u);
  EXPECT_EQ(root->Post([] { return 0; }), 1);
  EXPECT_EQ(root->GetRootQueue()->GetCount(), 1u);
}

TEST_F(RootDispatcherTest, ExecuteMessageRunsOnlyValidMessages) {
  auto root = Make();
  // The 42 is the function's own result handed back, which cannot be confused with the 0 answered
  // for an invalid or null message.
  XOBRA_CMessage valid([] { return 42; });
  XOBRA_CMessage empty(1u, nullptr, 0);
  EXPECT_EQ(root->ExecuteMessage(&valid), 42);
  EXPECT_EQ(root->ExecuteMessage(&empty), 0);
  EXPECT_EQ(root->ExecuteMessage(nullptr), 0);
}

TEST_F(RootDispatcherTest, SecondCreateIMContainerReplacesTheFirst) {
  auto root = Make();
  root->Start();
  // Start-up has already made container 1, so this call makes container 2. The serials come from
  // the fixture's factory and appear in the log as im:Init2 and im:deleted1.
  RunOnRoot(*root, [&root] { EXPECT_TRUE(root->CreateIMContainer()); });
  root->Stop();
  const std::vector<std::string> events = log_.Events();
  EXPECT_LT(IndexOf(events, "im:Init2"), events.size());
  EXPECT_LT(IndexOf(events, "im:deleted1"), events.size());
  EXPECT_EQ(IndexOf(events, "im:deleted2"), events.size());  // the second is still held
  EXPECT_EQ(root->GetIMContainer(), lastContainer_);
}

TEST_F(RootDispatcherTest, DestructionDeletesTheSessionsBeforeTheQueue) {
  // The fake container and the fake task manager post to the root queue
  // from their destructors, as sessions and the activity timer may; with
  // the queue gone first this would touch freed memory.
  auto root = Make();
  root->Start();
  RunOnRoot(*root, [] {});
  root->Stop();
  root.reset();
  EXPECT_TRUE(log_.Has("im:deleted1"));
}

// Without a call to Stop, the destructor has to do the stopping itself. The logged settings:Stop
// shows that it went through the same shutdown and did not just drop the thread.
TEST_F(RootDispatcherTest, DestroyingARunningDispatcherStopsItsThread) {
  auto root = Make();
  root->Start();
  RunOnRoot(*root, [] {});
  root.reset();
  EXPECT_TRUE(log_.Has("settings:Stop"));
}

TEST_F(RootDispatcherTest, StopEventIsTheRootQueues) {
  auto root = Make();
  // Keeps its own reference from before Start, so the last check shows that starting and stopping
  // signal this same event and do not swap in a new one.
  XOBRA_EVENT stopEvent = root->GetStopEvent();
  ASSERT_TRUE(stopEvent);
  EXPECT_FALSE(stopEvent->IsSet());
  EXPECT_EQ(root->GetRootQueue()->GetStopEvent(), stopEvent);
  root->Start();
  root->Stop();
  EXPECT_TRUE(stopEvent->IsSet());
}

TEST_F(RootDispatcherTest, WithoutPartsTheDispatcherStillRuns) {
  gui_ = std::make_unique<root_test::RecordingGuiDispatcher>(log_);
  // Make would supply the fakes, so the dispatcher is built by hand with empty factories.
  // Start-up, Logout and Stop must then cope with having no container and no engines, and Logout
  // must still answer the GUI.
  CRootDispatcher root(gui_.get(), CRootDispatcherParts());
  root.Start();
  RunOnRoot(root, [&root] { root.Logout(platform::make<GUI::CValueContainer>()); });
  root.Stop();
  EXPECT_TRUE(log_.Has("gui:OnCoreStarted"));
  EXPECT_TRUE(log_.Has("gui:OnLogoutComplete"));
}

TEST_F(RootDispatcherTest, ProcessWideSlot) {
  std::shared_ptr<CRootDispatcher> root = Make();
  EXPECT_FALSE(XOBRA_SetRootDispatcher(root));
  EXPECT_EQ(XOBRA_GetRootDispatcher(), root);
  // Setting the slot hands back what it held before, here the dispatcher. Emptying it also leaves
  // nothing behind for a later test in the same process.
  EXPECT_EQ(XOBRA_SetRootDispatcher(nullptr), root);
  EXPECT_FALSE(XOBRA_GetRootDispatcher());
}

// ---- events for the GUI ----

TEST_F(RootDispatcherTest, PostToGuiKeepsTheContainerAlive) {
  auto root = Make(/*deferredGui=*/true);
  {
    // The inner block ends the test's own reference before the GUI call runs, so the text can be
    // read later only if the queued call holds the container.
    auto container = platform::make<GUI::CValueContainer>();
    container->SetValue(u"text", platform::box(platform::String(u"hello")));
    root->OnIncomingMessage(container);
  }
  EXPECT_FALSE(log_.Has("gui:OnIncomingMessage"));  // queued for the UI thread only
  EXPECT_EQ(gui_->RunPending(), 1u);
  ASSERT_EQ(gui_->Containers().size(), 1u);
  EXPECT_EQ(platform::unbox<platform::String>(gui_->Containers()[0]->GetValue(u"text")), platform::String(u"hello"));
}

// The GUI fake runs calls at once in this mode, so an event is in the log by the time its
// forwarder returns. No root thread is needed.
TEST_F(RootDispatcherTest, ForwardersReachTheMatchingGuiOperation) {
  auto root = Make();
  auto c = platform::make<GUI::CValueContainer>();
  struct Case {
    std::function<void()> call;
    const char* expected;
  };
  // The names mostly match, with two exceptions to keep: OnRequestResult and OnRequestResultEx
  // both end in OnRequestResult, and OnContactUpdate ends in OnContactUpdateQueued.
  const Case cases[] = {
      {[&] { root->OnContactListReceived(nullptr, c); }, "gui:OnContactListReceived"},
      {[&] { root->OnRequestResult(nullptr, c); }, "gui:OnRequestResult"},
      {[&] { root->OnRequestResultEx(nullptr, c); }, "gui:OnRequestResult"},
      {[&] { root->OnLoginRequest(c); }, "gui:OnLoginRequest"},
      {[&] { root->OnIncomingMessage(c); }, "gui:OnIncomingMessage"},
      {[&] { root->OnIncomingFileSharing(c); }, "gui:OnIncomingFileSharing"},
      {[&] { root->OnAuthorizationRequest(c); }, "gui:OnAuthorizationRequest"},
      {[&] { root->OnContactUpdate(nullptr, c); }, "gui:OnContactUpdateQueued"},
      {[&] { root->OnContactsStatuses(nullptr, c); }, "gui:OnContactsStatuses"},
      {[&] { root->OnSelfMicroblog(nullptr, c); }, "gui:OnSelfMicroblog"},
      {[&] { root->OnSelfStatus(nullptr, c); }, "gui:OnSelfStatus"},
      {[&] { root->OnContactHistoryLoaded(c); }, "gui:OnContactHistoryLoaded"},
      {[&] { root->OnRecentCalls(c); }, "gui:OnRecentCalls"},
      {[&] { root->OnTyping(nullptr, c); }, "gui:OnTyping"},
      {[&] { root->OnIncomingCall(c); }, "gui:OnIncomingCall"},
      {[&] { root->OnCallState(c); }, "gui:OnCallState"},
      {[&] { root->OnCallAux(c); }, "gui:OnCallAux"},
      {[&] { root->OnVideoState(c); }, "gui:OnVideoState"},
      {[&] { root->OnCallControl(c); }, "gui:OnCallControl"},
      {[&] { root->OnOperation(c); }, "gui:OnOperation"},
      {[&] { root->OnMultichatContacts(c); }, "gui:OnMultichatContacts"},
      {[&] { root->OnMultichatSystemMessage(c); }, "gui:OnMultichatSystemMessage"},
      {[&] { root->OnFileTransfer(c); }, "gui:OnFileTransfer"},
      {[&] { root->OnNewMail(c); }, "gui:OnNewMail"},
  };
  for (const Case& test : cases) {
    const std::size_t before = log_.Events().size();
    test.call();
    const std::vector<std::string> events = log_.Events();
    // Exactly one new event is allowed, so a forwarder that reports twice fails just like one that
    // reports nothing.
    ASSERT_EQ(events.size(), before + 1) << test.expected;
    EXPECT_EQ(events.back(), test.expected);
    // Compares the reference, so the GUI must get the very container passed in and not a copy.
    EXPECT_EQ(gui_->Containers().back(), c) << test.expected;
  }
  EXPECT_EQ(root->Reserved0(nullptr, XOBRA_CONNECTION_STATE{}), 0);
}

TEST_F(RootDispatcherTest, SelfInfoThenLoginList) {
  auto root = Make();
  root->Start();
  RunOnRoot(*root, [&root] { root->OnSelfInfo(nullptr, platform::make<GUI::CValueContainer>()); });
  root->Stop();
  const std::vector<std::string> events = log_.Events();
  const std::size_t info = IndexOf(events, "gui:OnSelfInfo");
  ASSERT_LT(info, events.size());
  // With gui:OnSelfInfo at 7, im:UpdateLogins is at 8 and gui:OnContainerLogins at 9. IndexOf
  // finds the first match, so this also fails if start-up had already sent a login list.
  EXPECT_EQ(IndexOf(events, "gui:OnContainerLogins"), info + 2);  // after the container's UpdateLogins
}

TEST_F(RootDispatcherTest, IMCreatedSendsLoginsFirstThenSessions) {
  auto root = Make();
  root->Start();
  RunOnRoot(*root, [&root] { root->OnIMCreated(nullptr, nullptr); });
  root->Stop();
  const std::vector<std::string> events = log_.Events();
  const std::size_t logins = IndexOf(events, "gui:OnContainerLogins");
  const std::size_t ims = IndexOf(events, "gui:OnIMCreated");
  ASSERT_LT(ims, events.size());
  EXPECT_LT(logins, ims);
  auto containers = gui_->Containers();
  // The fake's WriteIMs puts im0 into the container it is given. Using back() relies on
  // OnIMCreated being the last GUI operation of the run, so Stop must not report to the GUI after
  // it.
  EXPECT_TRUE(containers.back()->GetValue(u"im0"));
}

TEST_F(RootDispatcherTest, LogoutAnswersWithTheGuisOwnContainer) {
  auto root = Make();
  root->Start();
  auto request = platform::make<GUI::CValueContainer>();
  RunOnRoot(*root, [&root, request] { root->Logout(request); });
  root->Stop();
  const std::vector<std::string> events = log_.Events();
  // Stop logs im:SetAllOffline too, but IndexOf takes the first one. If Logout skipped that step,
  // the first would be Stop's, which comes after im:LogoutAll, and the check would fail.
  EXPECT_LT(IndexOf(events, "im:SetAllOffline"), IndexOf(events, "im:LogoutAll"));
  EXPECT_LT(IndexOf(events, "im:LogoutAll"), IndexOf(events, "ft:Clear"));
  EXPECT_LT(IndexOf(events, "ft:Clear"), IndexOf(events, "gui:OnLogoutComplete"));
  EXPECT_TRUE(request->GetValue(u"im_container_logins"));
  bool found = false;
  // Looks for the request by identity, because the list also holds the start-up containers and a
  // null entry for OnCoreStarted.
  for (auto& c : gui_->Containers()) found = found || c == request;
  EXPECT_TRUE(found);
}

TEST_F(RootDispatcherTest, AddLoginWithoutSessionsStopsQuietly) {
  auto root = Make();
  root->Start();
  RunOnRoot(*root, [this, &root] {
    // Read inside the posted call because the root thread sets lastContainer_ during start-up,
    // which comes before queued calls.
    lastContainer_->createIMsResult = false;
    root->AddLogin(nullptr);
    lastContainer_->createIMsResult = true;
    root->AddLogin(nullptr);
  });
  root->Stop();
  const std::vector<std::string> events = log_.Events();
  // Two AddLogin calls make two attempts, so start-up itself makes none. Only the second attempt
  // succeeds, hence the single OnIMCreated and LoadCaches below.
  EXPECT_EQ(std::count(events.begin(), events.end(), "im:CreateIMs"), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), "gui:OnIMCreated"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "im:LoadCaches"), 1);
  EXPECT_LT(IndexOf(events, "gui:OnIMCreated"), IndexOf(events, "im:ReconnectAll"));
}

TEST_F(RootDispatcherTest, SearchUsersUsesTheZeroRequestId) {
  auto root = Make();
  root->Start();
  // The fake's lastSearchId starts out equal to the expected zero id. Planting a different value
  // first means the check passes only if SearchUsers really handed one over.
  platform::Guid seen = platform::Guid::FromBytes(
      std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}.data());
  RunOnRoot(*root, [&] {
    lastContainer_->lastSearchId = seen;
    root->SearchUsers(platform::make<GUI::CValueContainer>());
    seen = lastContainer_->lastSearchId;
  });
  root->Stop();
  EXPECT_EQ(seen, platform::Guid());
}

TEST_F(RootDispatcherTest, ClViewChangeByType) {
  auto root = Make();
  root->Start();
  auto make = [](const char16_t* type) {
    auto c = platform::make<GUI::CValueContainer>();
    c->SetValue(u"cl_view_change_type", platform::box(platform::String(type)));
    c->SetValue(u"cl_view_change_data", platform::make<GUI::CValueContainer>());
    return c;
  };
  RunOnRoot(*root, [&] {
    root->OnClViewChange(make(u"cl_view_change_contact"));
    root->OnClViewChange(make(u"cl_view_change_group"));
    // An unknown type must reach neither handler, which is why both counts below stay at 1.
    root->OnClViewChange(make(u"cl_view_change_other"));
    auto bad = platform::make<GUI::CValueContainer>();
    bad->SetValue(u"cl_view_change_data", platform::box(std::int32_t{1}));  // not a container: ignored
    root->OnClViewChange(bad);
  });
  root->Stop();
  const std::vector<std::string> events = log_.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "im:OnClViewContactChange"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "im:OnClViewGroupChange"), 1);
}

// A message object that records its delivery.
class RecordingMessage : public XOBRA_CBaseIMMessage {
 public:
  explicit RecordingMessage(EventLog& log) : XOBRA_CBaseIMMessage(XOBRA_IMMessageIncoming), log_(log) {}
  // Keeps both arguments for the test to compare, and logs so that the test can see delivery
  // happened before InvokeCallback returned.
  std::int32_t Deliver(XOBRA_IIMMessageSink* root, XOBRA_IIMSessionCalls* session) override {
    deliveredTo = root;
    deliveredFor = session;
    log_.Add("message:Deliver");
    return 0;
  }
  std::int32_t SendToNetwork(XOBRA_IIMSessionCalls*) override { return 0; }
  std::int32_t Report(XOBRA_IIMMessageSink*, XOBRA_IIMSessionCalls*) override { return 0; }
  std::int32_t ReadFromContainer(const ContainerRef&) override { return 0; }
  std::shared_ptr<XOBRA_CHistoryMessage> MakeHistoryRecord(XOBRA_IIMSessionCalls*) override { return nullptr; }
  bool WriteToContainer(const ContainerRef&, XOBRA_IIMSessionCalls*) override { return false; }

  // Held for comparison only; the test does not call through them.
  XOBRA_IIMMessageSink* deliveredTo = nullptr;
  XOBRA_IIMSessionCalls* deliveredFor = nullptr;

 private:
  EventLog& log_;
};

// A session that is only handed on.
class PassThroughSession : public velkin_test::VelkinTestSession {};

TEST_F(RootDispatcherTest, InvokeCallbackDeliversAtOnce) {
  auto root = Make();
  auto message = std::make_shared<RecordingMessage>(log_);
  auto owner = std::make_shared<PassThroughSession>();  // only passed through
  XOBRA_CIM* session = owner.get();
  EXPECT_EQ(root->InvokeCallback(session, message), 0);
  EXPECT_TRUE(log_.Has("message:Deliver"));
  // The casts name the base that was passed on, because one object with several bases can have a
  // different address for each of them.
  EXPECT_EQ(message->deliveredTo, static_cast<IIMRootDispatcher*>(root.get()));
  EXPECT_EQ(message->deliveredFor, static_cast<XOBRA_IIMSessionCalls*>(session));
  EXPECT_EQ(root->InvokeCallback(session, nullptr), 0);
}

TEST_F(RootDispatcherTest, EngineOperationsReachTheirEngines) {
  auto root = Make();
  root->RegisterTaskTriggers(nullptr);
  auto message = std::make_shared<p2p::SignallingMessage>();
  auto contact = std::make_shared<CVelkinContact>(nullptr);
  // The three calls with missing parts come before the snapshot, which therefore must hold no
  // signalling event. The file transfer engine is different: its call is forwarded even with two
  // nulls, and that is the ft:OnSessionMessage checked at the end.
  root->OnCallSignalling(nullptr, contact);  // an empty message does nothing
  root->OnCallSignalling(message, nullptr);  // nor one without its contact
  root->OnFileTransferEvent(nullptr, nullptr);
  const std::vector<std::string> events = log_.Events();
  EXPECT_TRUE(log_.Has("tasks:RegisterTaskTriggers"));
  // rfind with position 0 matches only at the start of the string, so this counts both the ":both"
  // and the ":missing" form of the event.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("call:OnSignallingMessage", 0) == 0; }),
            0);
  EXPECT_EQ(root->OnCallSignalling(message, contact), 0);
  EXPECT_TRUE(log_.Has("call:OnSignallingMessage:both"));
  EXPECT_TRUE(log_.Has("ft:OnSessionMessage"));
}

}  // namespace
