// The GUI dispatcher on the test thread's UI dispatcher, with a recording
// root dispatcher as the core: its queue and failure log, the events of the
// core, posting and requests, logout, shutdown and the launch routing.
#include "GUI/app/gui_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GUI/app/gui_request.h"
#include "GUI/app/notification_manager.h"
#include "GUI/calls/call_manager.h"
#include "GUI/login/login_data.h"
#include "GUI/login/root_logins.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "GUI/settings/settings.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/window.h"
#include "tests/support/gui/fake_app.h"
#include "tests/support/gui/recording_call_manager.h"
#include "tests/support/gui/recording_root_dispatcher.h"
#include "tests/support/recording_launcher.h"

namespace gui_dispatcher_test {
namespace {

using platform::Ref;
using platform::String;
using Container = Ref<GUI::CValueContainer>;
using Steps = std::shared_ptr<std::vector<std::string>>;

Container NewContainer() { return platform::make<GUI::CValueContainer>(); }

Container LoginData(const char16_t* login, const char16_t* protocol) {
  auto data = NewContainer();
  data->SetValue(u"login", platform::box(String(login)));
  data->SetValue(u"protocol", platform::box(String(protocol)));
  return data;
}

// The shape of a per-account event: the account is named by a nested login and protocol under
// im_login_data, and other keys are added beside it.
Container For(const char16_t* login, const char16_t* protocol) {
  auto c = NewContainer();
  c->SetValue(u"im_login_data", LoginData(login, protocol));
  return c;
}

// A null container, or a value that does not unbox as text, gives an empty string. The result
// therefore cannot tell a missing value from an empty one.
std::string Text(const Container& c, const char16_t* key) {
  auto v = c ? platform::try_unbox<String>(c->GetValue(key)) : std::nullopt;
  return v ? v->ToUtf8() : std::string();
}

// Writes to the step list shared with the other recorders, so that one vector shows the order of
// calls across the call manager, the main control, the tiles and the frame.
class RecordingCalls : public velkin_test::RecordingCallManager {
 public:
  explicit RecordingCalls(Steps steps) : steps_(std::move(steps)) {}
  void OnCallControl(const Container&) override { steps_->push_back("calls:OnCallControl"); }
  void OnCallState(const Container&) override {
    // Recorded before the throw, so a refused call still leaves its trace in the steps.
    steps_->push_back("calls:OnCallState");
    if (throwOnState) throw std::runtime_error("call state refused");
  }
  void OnVideoState(const Container&) override { steps_->push_back("calls:OnVideoState"); }
  void OnIncomingCall(const Container&) override { steps_->push_back("calls:OnIncomingCall"); }
  void OnAppState(const Container& c) override { steps_->push_back("calls:OnAppState:" + Text(c, u"app_state_type")); }
  void HangupAll() override {
    steps_->push_back("calls:HangupAll");
    velkin_test::RecordingCallManager::HangupAll();
  }
  bool throwOnState = false;

 private:
  Steps steps_;
};

// Built without a view, and DetachEvents is recorded in place of the real work. The step marks the
// moment at which the dispatcher lets go of the main control.
class RecordingMainControl : public GUI::MainControl {
 public:
  explicit RecordingMainControl(Steps steps) : GUI::MainControl(WithoutView{}), steps_(std::move(steps)) {}
  void DetachEvents() override { steps_->push_back("main:DetachEvents"); }

 private:
  Steps steps_;
};

// The count goes through a pointer because the dispatcher owns the manager; the number itself
// lives in the fixture, where a test can read it.
class CountingAppbar : public GUI::AppbarManager {
 public:
  explicit CountingAppbar(int* inits) : inits_(inits) {}
  void InitCommands() override { ++*inits_; }

 private:
  int* inits_;
};

// One class serves for both the login and the main page. The tests tell pages apart by the
// registered type name, not by the class of the object.
class TestPage : public platform::xaml::controls::Page {};

// An account that records the login errors reported to it.
class RecordingIM : public GUI::CVelkinIM {
 public:
  RecordingIM(Ref<GUI::CLoginData> login, Steps steps) : CVelkinIM(std::move(login)), steps_(std::move(steps)) {}
  void OnLoginError(const Container&) override { steps_->push_back("im:OnLoginError:" + Login()->Login().ToUtf8()); }
  void OnRegistrationError(const Container&) override {
    steps_->push_back("im:OnRegistrationError:" + Login()->Login().ToUtf8());
  }

 private:
  Steps steps_;
};

// Accounts are made from stored logins through CreateIM. Putting such a record among the root
// logins before the accounts are added makes the container create RecordingIM objects, whose error
// reports can be seen.
class RecordingLogin : public GUI::CVelkinLoginData {
 public:
  explicit RecordingLogin(Steps steps) : steps_(std::move(steps)) {}
  Ref<GUI::CBaseIM> CreateIM() override { return platform::make<RecordingIM>(Ref<GUI::CLoginData>(this), steps_); }

 private:
  Steps steps_;
};

// A request that records what reaches it.
class ProbeRequest : public GUI::CGUIBaseRequest {
 public:
  explicit ProbeRequest(Steps steps, bool core_cancel = false) : steps_(std::move(steps)), core_cancel_(core_cancel) {}
  // Serves both the first send and the cancel: the cancel key is added only once the request is
  // marked as cancelled, so a test can tell the two messages apart.
  void Serialize(const Container& c) override {
    c->SetValue(GUI::kGuiRequestId, platform::box(Id()));
    c->SetValue(GUI::kGuiRequestType, platform::box(String(u"gui_request_type_probe")));
    if (IsCancelled()) c->SetValue(GUI::kGuiRequestCancel, platform::box(true));
  }
  void OnResult(const Container&) override {
    // The step comes before the throw, so a failing answer is still seen to have arrived.
    steps_->push_back("request:OnResult");
    if (throwOnResult) throw std::runtime_error("bad answer");
  }
  void OnCompleted() override { steps_->push_back("request:OnCompleted"); }
  // Decides whether cancelling posts a second message to the core or just drops the request on
  // this side.
  bool NeedsCoreCancel() override { return core_cancel_; }
  bool throwOnResult = false;

 private:
  Steps steps_;
  bool core_cancel_;
};

// Each test gets a fresh dispatcher whose parts are recorders made by the factories below. Work
// for the UI waits in ui_ until it is pumped, and calls to the core wait in root_ until RunPosted,
// so a test can look at the state between posting and running.
class GuiDispatcherTest : public ::testing::Test {
 protected:
  GuiDispatcherTest() {
    platform::xaml::Window::ResetCurrentForTest();
    // The UI dispatcher belongs to the thread and may still be there from an earlier test, so it
    // is reused when present and created otherwise.
    ui_ = platform::ui::CoreDispatcher::GetForCurrentThread() ? platform::ui::CoreDispatcher::GetForCurrentThread()
                                                              : platform::ui::CoreDispatcher::Create();
    // Drains work left in a reused queue before this test's objects exist, so that it cannot mix
    // with their steps.
    ui_->RunUntilIdle();
    // Registered again for every test because one of them replaces the login page's factory with
    // one that gives null.
    platform::xaml::TypeActivator::Register(u"GUI.LoginPage", [] { return platform::make<TestPage>(); });
    platform::xaml::TypeActivator::Register(u"GUI.MainPage", [] { return platform::make<TestPage>(); });
    // The sink is static and the lambda captures this, so the previous sink is kept and put back
    // in the destructor. Otherwise a later failure would write into a destroyed fixture.
    previous_sink_ = GUI::CGUIDispatcher::SetFailureSink(
        [this](const std::string& operation, const std::string& what) { failures_.push_back(operation + ": " + what); });
    GUI::CGUIDispatcher::Parts parts;
    parts.rootDispatcher = [this] { return &root_; };
    // Keeps a typed reference as well, so that a test can make the call manager throw. The
    // dispatcher runs this factory while it is being constructed.
    parts.callManager = [this](const Ref<GUI::CSettings>&) {
      calls_ = platform::make<RecordingCalls>(steps_);
      return Ref<GUI::CCallManager>(calls_);
    };
    parts.mainControl = [this] { return Ref<GUI::MainControl>(platform::make<RecordingMainControl>(steps_)); };
    parts.appbarManager = [this] { return std::make_shared<CountingAppbar>(&appbar_inits_); };
    parts.tilesCleared = [this] { steps_->push_back("tiles:ClearAll"); };
    dispatcher_ = std::make_shared<GUI::CGUIDispatcher>(app_, ui_, parts);
    GUI::SetGUIDispatcher(dispatcher_);
    // Asking for the frame here already makes the active pages and the root frame. The handler
    // sits on this one frame: a test that replaces dispatcher_ gets a new frame whose navigations
    // are not recorded.
    Frame()->Navigated.add([this](Ref<platform::Object>, Ref<platform::xaml::navigation::NavigationEventArgs> e) {
      steps_->push_back("frame:" + e->SourcePageType().Name.ToUtf8());
    });
  }
  // The order matters. Queued work runs while the dispatcher still exists, then both owning
  // references go, the global one and the member, and the sink is restored last so that it still
  // covers the dispatcher's own destruction.
  ~GuiDispatcherTest() override {
    ui_->RunUntilIdle();
    GUI::SetGUIDispatcher(nullptr);
    dispatcher_.reset();
    GUI::CGUIDispatcher::SetFailureSink(previous_sink_);
    // The window showing the root frame closes while the thread's layout
    // state lives.
    platform::xaml::Window::ResetCurrentForTest();
  }

  // Goes through dispatcher_ at each call, so after a test has replaced the dispatcher this is the
  // new one's frame.
  Ref<platform::xaml::controls::Frame> Frame() { return dispatcher_->GetActivePages()->GetRootFrame(); }
  // Empty as long as the frame has not navigated anywhere.
  std::string Page() { return Frame()->CurrentSourcePageType().Name.ToUtf8(); }
  // The frame refuses every navigation from now on.
  void RefuseNavigation() {
    // Cancelling in the Navigating event stops the move before the current page changes, which is
    // how a test checks what the dispatcher leaves untouched when it cannot show the login page.
    Frame()->Navigating.add(
        [](Ref<platform::Object>, Ref<platform::xaml::navigation::NavigatingCancelEventArgs> e) { e->Cancel(true); });
  }
  GUI::CIMContainer& Ims() { return *dispatcher_->GetIMContainer(); }
  // Makes the accounts, as the core's report of its sessions does.
  void AddAccounts(const std::vector<std::pair<const char16_t*, const char16_t*>>& accounts) {
    auto sessions = NewContainer();
    int i = 0;
    for (const auto& [login, protocol] : accounts) {
      // Builds the keys im0, im1 and so on, one per account. The counter is added to the character
      // '0', so it gives a digit for the first ten accounts.
      sessions->SetValue(String(u"im" + std::u16string(1, static_cast<char16_t>(u'0' + i++))), For(login, protocol));
    }
    Ims().AddIM(sessions);
  }
  // The account must have been added before, since the lookup result is used directly. The login
  // is set before the contact goes into the tree, where it is later looked up by that login.
  Ref<GUI::CContact> AddContact(const char16_t* account, const char16_t* protocol, const char16_t* login) {
    auto im = Ims().FindIMByLogin(account, protocol);
    auto contact = im->CreateContact();
    contact->Login(login);
    im->GetContacts()->SetContact(u"", contact);
    return contact;
  }
  // Names the operations that the core has run, in order. Calls that are posted but not yet run
  // are in root_.posted and do not show here.
  std::vector<std::string> RootCalls() {
    std::vector<std::string> out;
    for (const auto& c : root_.calls) out.push_back(c.operation);
    return out;
  }

  Steps steps_ = std::make_shared<std::vector<std::string>>();
  std::vector<std::string> failures_;
  Ref<platform::ui::CoreDispatcher> ui_;
  Ref<velkin_test::FakeApp> app_ = platform::make<velkin_test::FakeApp>();
  velkin_test::RecordingRootDispatcher root_;
  Ref<RecordingCalls> calls_;
  int appbar_inits_ = 0;
  // Declared after the recorders and the root dispatcher that its factories refer to, so that by
  // member order it is destroyed before them.
  std::shared_ptr<GUI::CGUIDispatcher> dispatcher_;
  GUI::CGUIDispatcher::FailureSink previous_sink_;
};

// ---- construction and the queue ----

TEST_F(GuiDispatcherTest, ConstructionMakesTheSingletonsAndLeavesTheLazyOnesNull) {
  EXPECT_TRUE(dispatcher_->GetNotificationManager());
  EXPECT_TRUE(dispatcher_->GetIMContainer());
  EXPECT_TRUE(dispatcher_->GetSettings());
  EXPECT_TRUE(dispatcher_->GetRequestList());
  // The call manager is made during construction, as calls_ is already set; the main control
  // checked below is made on first request.
  EXPECT_EQ(dispatcher_->GetCallManager().get(), calls_.get());
  EXPECT_EQ(dispatcher_->GetApplication().get(), app_.get());
  EXPECT_TRUE(dispatcher_->Language().IsEmpty());
  // HasMainControl only asks. A check through GetMainControl would create the control and spoil
  // the answer.
  EXPECT_FALSE(dispatcher_->HasMainControl());
  EXPECT_FALSE(dispatcher_->GetPendingActivation());
  EXPECT_FALSE(dispatcher_->IsWindowVisible());
  EXPECT_FALSE(dispatcher_->IsLaunchCounted());
  EXPECT_EQ(GUI::GetCGUIDispatcher(), dispatcher_);
}

TEST_F(GuiDispatcherTest, ExecuteRefusesAnEmptyCallAndRunsOthersInOrderOnThePump) {
  // The count from before shows that an empty call is not queued at all: PostFunction reports it
  // with false, while Execute drops it without a word.
  const std::size_t before = ui_->PendingCount();
  EXPECT_FALSE(dispatcher_->PostFunction(XOBRA_GuiCall()));
  dispatcher_->Execute(XOBRA_GuiCall());
  EXPECT_EQ(ui_->PendingCount(), before);
  std::vector<int> ran;
  EXPECT_TRUE(dispatcher_->PostFunction([&] { ran.push_back(1); }));
  dispatcher_->Execute([&] { ran.push_back(2); });
  // Queued at low priority: a normal-priority handler posted later runs first.
  ui_->RunAsync(platform::ui::CoreDispatcherPriority::Normal, [&] { ran.push_back(0); });
  // Posting never runs the call on the spot, even though the test is already on the UI thread.
  EXPECT_TRUE(ran.empty());
  ui_->RunUntilIdle();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

// A failure in one queued call must not stop those behind it. Two calls throw and the third still
// runs.
TEST_F(GuiDispatcherTest, AnExceptionLeavingAQueuedCallIsLoggedWithTheOperationAndTheLoopGoesOn) {
  calls_->throwOnState = true;
  auto gui = dispatcher_;
  // Called through the interface, as the core does, to cover the virtual route into the
  // dispatcher.
  IGuiDispatcher* core_side = gui.get();
  bool later_ran = false;
  core_side->Execute([core_side] { core_side->OnCallState(NewContainer()); });
  core_side->Execute([] { throw std::logic_error("plain failure"); });
  core_side->Execute([&] { later_ran = true; });
  ui_->RunUntilIdle();
  EXPECT_TRUE(later_ran);
  // The log names the operation that was running: the first call failed inside OnCallState, while
  // the second threw from a bare lambda and gets the general name.
  EXPECT_EQ(failures_, (std::vector<std::string>{"OnCallState: call state refused", "queued call: plain failure"}));
}

TEST_F(GuiDispatcherTest, DestroyingTheDispatcherDropsTheCallsStillQueued) {
  bool ran = false;
  dispatcher_->Execute([&] { ran = true; });
  // The global reference has to go as well. While it is held, resetting the member would not
  // destroy the dispatcher and the queued call would still run.
  GUI::SetGUIDispatcher(nullptr);
  dispatcher_.reset();
  ui_->RunUntilIdle();
  EXPECT_FALSE(ran);
  // The fixture's teardown expects a dispatcher.
  dispatcher_ = std::make_shared<GUI::CGUIDispatcher>(nullptr, ui_);
}

// ---- events that change nothing ----

TEST_F(GuiDispatcherTest, TheQuietEventsChangeNothing) {
  AddAccounts({{u"ann", u"velkin"}});
  int raised = 0;
  auto hub = dispatcher_->GetNotificationManager();
  hub->ContactListLoaded.add([&](auto&&, auto&&) { ++raised; });
  hub->ContactChatActivation.add([&](auto&&, auto&&) { ++raised; });
  // These handlers only return 0: no event is raised, nothing is posted to the core, no recorder
  // is reached and the accounts stay as they were.
  const std::vector<std::function<std::int32_t()>> quiet = {
      [&] { return dispatcher_->OnCoreStarted(); },
      [&] { return dispatcher_->Reserved10(For(u"ann", u"velkin")); },
      [&] { return dispatcher_->OnLogoutComplete(NewContainer()); },
      [&] { return dispatcher_->OnCallAux(For(u"ann", u"velkin")); },
  };
  for (const auto& call : quiet) EXPECT_EQ(call(), 0);
  EXPECT_EQ(raised, 0);
  EXPECT_TRUE(root_.posted.empty());
  EXPECT_TRUE(steps_->empty());
  EXPECT_EQ(Ims().Count(), 1u);
}

// An event may name an account that is not there, or name none. Each operation must then return 0
// and create nothing, neither an account nor a contacts tree in the account that does exist.
TEST_F(GuiDispatcherTest, PerAccountEventsForAnUnknownAccountDoNothing) {
  AddAccounts({{u"ann", u"velkin"}});
  auto unknown = For(u"bob", u"velkin");
  // Contact and text are filled in, so that the missing account is the one reason left for the
  // handlers to do nothing.
  unknown->SetValue(u"contact_login", platform::box(String(u"carl")));
  unknown->SetValue(u"simple_text", platform::box(String(u"hi")));
  int raised = 0;
  auto hub = dispatcher_->GetNotificationManager();
  hub->IncommingMessage.add([&](auto&&, auto&&) { ++raised; });
  hub->MyInfoChanged.add([&](auto&&, auto&&) { ++raised; });
  hub->IncommingTyping.add([&](auto&&, auto&&) { ++raised; });
  using Op = std::int32_t (GUI::CGUIDispatcher::*)(const Container&);
  const Op ops[] = {&GUI::CGUIDispatcher::OnContactUpdateQueued, &GUI::CGUIDispatcher::OnContactsStatuses,
                    &GUI::CGUIDispatcher::OnSelfInfo,            &GUI::CGUIDispatcher::OnSelfStatus,
                    &GUI::CGUIDispatcher::OnSelfMicroblog,       &GUI::CGUIDispatcher::OnIncomingMessage,
                    &GUI::CGUIDispatcher::OnIncomingFileSharing, &GUI::CGUIDispatcher::OnFileTransfer,
                    &GUI::CGUIDispatcher::OnAuthorizationRequest, &GUI::CGUIDispatcher::OnNewMail,
                    &GUI::CGUIDispatcher::OnTyping,              &GUI::CGUIDispatcher::OnContactHistoryLoaded,
                    &GUI::CGUIDispatcher::OnOperation,           &GUI::CGUIDispatcher::OnRecentCalls,
                    &GUI::CGUIDispatcher::OnMultichatContacts,   &GUI::CGUIDispatcher::OnMultichatSystemMessage,
                    &GUI::CGUIDispatcher::OnOperationSilent};
  for (Op op : ops) {
    EXPECT_EQ(((*dispatcher_).*op)(unknown), 0);
    EXPECT_EQ(((*dispatcher_).*op)(NewContainer()), 0);
  }
  // Some handlers may put their work on the UI queue, so it is pumped before the counters are
  // read.
  ui_->RunUntilIdle();
  EXPECT_EQ(raised, 0);
  EXPECT_TRUE(root_.posted.empty());
  EXPECT_EQ(Ims().Count(), 1u);
  // Asks whether the tree exists instead of fetching it, since fetching could create it.
  EXPECT_FALSE(Ims().FindIMByLogin(u"ann", u"velkin")->HasContactsTree());
}

// The steps are there without pumping the UI queue, so these events reach the call manager
// directly and in the order in which they arrive.
TEST_F(GuiDispatcherTest, CallEventsGoToTheCallManagerUnchanged) {
  dispatcher_->OnCallControl(NewContainer());
  dispatcher_->OnCallState(NewContainer());
  dispatcher_->OnVideoState(NewContainer());
  dispatcher_->OnIncomingCall(NewContainer());
  EXPECT_EQ(*steps_, (std::vector<std::string>{"calls:OnCallControl", "calls:OnCallState", "calls:OnVideoState",
                                               "calls:OnIncomingCall"}));
}

// ---- logins ----

struct AutoLoginCase {
  const char* name;
  bool active;
  bool save_password;
  const char16_t* password;
  bool sends;
};

// Logging in without the user takes an active record, a saved password and a password that is not
// empty. Each of the last three rows breaks one of these conditions and leads to the login page
// instead.
TEST_F(GuiDispatcherTest, LoginRequestLogsInAloneOnlyWithAnActiveSavedPassword) {
  const AutoLoginCase cases[] = {
      {"active, saved, password", true, true, u"pw", true},
      {"saved but empty password", true, true, u"", false},
      {"password not saved", true, false, u"pw", false},
      {"not active", false, true, u"pw", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with empty logins; the record of the case before would otherwise still be
    // found.
    Ims().RootLogins(platform::make<GUI::CRootLogins>());
    root_.calls.clear();
    root_.posted.clear();
    steps_->clear();
    // A separate object plays the stored logins. Only its serialised form is passed on, so the
    // dispatcher has to rebuild the record from the container.
    GUI::CRootLogins stored;
    auto record = stored.CreateLoginData(u"velkin");
    record->Login(u"ann");
    record->Password(c.password);
    record->SavePassword(c.save_password);
    record->Active(c.active);
    stored.Logins()->Append(record);
    auto list = NewContainer();
    stored.Serialize(list);
    EXPECT_EQ(dispatcher_->OnLoginRequest(list), 0);
    root_.RunPosted();
    // The record is taken over in every case, whether or not it can log in alone, so that the
    // login page can use it.
    ASSERT_TRUE(Ims().RootLogins()->FindLoginData(u"velkin", u"ann"));
    // The two outcomes exclude each other: either the logins go to the core and no page is shown,
    // or the login page opens and the core hears nothing.
    if (c.sends) {
      EXPECT_EQ(RootCalls(), (std::vector<std::string>{"SetRootLogins"}));
      EXPECT_TRUE(steps_->empty());
    } else {
      EXPECT_TRUE(root_.calls.empty());
      EXPECT_EQ(*steps_, (std::vector<std::string>{"frame:GUI.LoginPage"}));
    }
  }
}

TEST_F(GuiDispatcherTest, LoginRequestSwallowsAndLogsAFailure) {
  Ims().RootLogins(platform::make<GUI::CRootLogins>());
  // The login page is unknown: navigating raises NavigationFailed, whose
  // handler throws.
  Frame()->NavigationFailed.add([](auto&&, auto&&) { throw std::runtime_error("no login page"); });
  platform::xaml::TypeActivator::Register(u"GUI.LoginPage", [] { return Ref<platform::Object>(); });
  // The exception must not reach the core, which is the caller of this operation. It gets 0 and
  // the failure goes to the sink.
  EXPECT_EQ(dispatcher_->OnLoginRequest(NewContainer()), 0);
  EXPECT_EQ(failures_, (std::vector<std::string>{"OnLoginRequest: no login page"}));
}

// Here the login list is nested under im_container_logins, while OnLoginRequest takes the list
// itself. A notice without that key leaves the stored logins alone.
TEST_F(GuiDispatcherTest, ContainerLoginsUpdateTheStoredLoginsOnlyWhenPresent) {
  EXPECT_EQ(dispatcher_->OnContainerLogins(NewContainer()), 0);
  EXPECT_EQ(Ims().RootLogins()->Logins()->Size(), 0u);
  GUI::CRootLogins stored;
  auto record = stored.CreateLoginData(u"tazu");
  record->Login(u"123");
  stored.Logins()->Append(record);
  auto list = NewContainer();
  stored.Serialize(list);
  auto notice = NewContainer();
  notice->SetValue(u"im_container_logins", list);
  EXPECT_EQ(dispatcher_->OnContainerLogins(notice), 0);
  EXPECT_TRUE(Ims().RootLogins()->FindLoginData(u"tazu", u"123"));
}

// ---- settings ----

TEST_F(GuiDispatcherTest, SettingsLoadedCountsTheLaunchOncePerProcess) {
  auto loaded = NewContainer();
  loaded->SetValue(u"GuiLaunchCount", platform::box(std::int64_t{0}));
  loaded->SetValue(u"EnableSounds", platform::box(false));
  // Fixes the current time, so that the stored first launch date can be compared exactly.
  platform::ScopedTestClock clock(130000000000000000);
  dispatcher_->OnSettingsLoaded(loaded);
  root_.RunPosted();
  auto settings = dispatcher_->GetSettings();
  EXPECT_FALSE(settings->EnableSounds());
  EXPECT_EQ(settings->GuiLaunchCount(), 1);
  EXPECT_EQ(settings->GuiFirstLaunchDate(), 130000000000000000);
  // The first launch saves twice, once for each changed setting: the count, which goes from 0 to
  // 1, and then the date.
  ASSERT_EQ(root_.Of("SaveSettings").size(), 2u);
  EXPECT_EQ(platform::unbox<std::int64_t>(root_.Of("SaveSettings")[0]->GetValue(u"GuiLaunchCount")), 1);
  EXPECT_EQ(platform::unbox<std::int64_t>(root_.Of("SaveSettings")[1]->GetValue(u"GuiFirstLaunchDate")),
            130000000000000000);
  // A second load in the same process adds nothing.
  dispatcher_->OnSettingsLoaded(loaded);
  root_.RunPosted();
  EXPECT_EQ(root_.Of("SaveSettings").size(), 2u);
}

// The date belongs to the first launch alone. With a stored count of 1 the count becomes 2, the
// date stays 77 and a single save goes out.
TEST_F(GuiDispatcherTest, TheSecondLaunchLeavesTheFirstLaunchDate) {
  auto loaded = NewContainer();
  loaded->SetValue(u"GuiLaunchCount", platform::box(std::int64_t{1}));
  loaded->SetValue(u"GuiFirstLaunchDate", platform::box(std::int64_t{77}));
  dispatcher_->OnSettingsLoaded(loaded);
  root_.RunPosted();
  EXPECT_EQ(dispatcher_->GetSettings()->GuiLaunchCount(), 2);
  EXPECT_EQ(dispatcher_->GetSettings()->GuiFirstLaunchDate(), 77);
  EXPECT_EQ(RootCalls(), (std::vector<std::string>{"SaveSettings"}));
}

TEST_F(GuiDispatcherTest, PostSettingsAsksForEveryKeyWithNullValues) {
  dispatcher_->PostSettings();
  root_.RunPosted();
  auto loads = root_.Of("LoadSettings");
  ASSERT_EQ(loads.size(), 1u);
  // The keys name what is wanted and the null values are filled by the core. The number is exact,
  // so a setting added to or taken from the request changes it.
  EXPECT_EQ(loads[0]->GetCount(), 35u);
  for (const char16_t* key : {u"GuiLaunchCount", u"EnableSounds", u"proxy_password", u"FileSharingFolder"}) {
    EXPECT_EQ(platform::KindOf(loads[0]->GetValue(key)), platform::PropertyType::Empty);
  }
}

// ---- the update notice ----

Container UpdateNotice(bool force, bool drop_title = false) {
  auto c = NewContainer();
  c->SetValue(u"update_force", platform::box(force));
  c->SetValue(u"update_allow_close", platform::box(true));
  c->SetValue(u"update_again_timeout", platform::box(std::int32_t{3600}));
  if (!drop_title) c->SetValue(u"update_title", platform::box(String(u"A new version")));
  return c;
}

// The notice is taken whole or not at all. Each of the four keys is nulled in turn, and a null
// value counts as missing, so none of the other three may be stored.
TEST_F(GuiDispatcherTest, UpdateNoticeWithThreeOfFourKeysStoresNothing) {
  const char16_t* keys[] = {u"update_force", u"update_allow_close", u"update_again_timeout", u"update_title"};
  for (const char16_t* key : keys) {
    auto c = UpdateNotice(true);
    c->SetValue(key, nullptr);
    EXPECT_EQ(dispatcher_->OnUpdateNotice(c), 0);
  }
  // Read once after all four rounds: a value that slipped through in any of them would still be
  // seen here. The timeout is -1 until a notice sets it.
  auto settings = dispatcher_->GetSettings();
  EXPECT_FALSE(settings->NeedUpdate());
  EXPECT_EQ(settings->UpdateAgainTimeout(), -1);
  EXPECT_TRUE(settings->UpdateTitle().IsEmpty());
  EXPECT_FALSE(platform::ui::popups::MessageDialog::Showing());
}

TEST_F(GuiDispatcherTest, UpdateNoticeNotForcedStoresTheValuesAndShowsNoDialog) {
  std::vector<std::string> changed;
  dispatcher_->GetSettings()->PropertyChanged.add(
      [&](auto&&, const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
        changed.push_back(e->PropertyName().ToUtf8());
      });
  EXPECT_EQ(dispatcher_->OnUpdateNotice(UpdateNotice(false)), 0);
  auto settings = dispatcher_->GetSettings();
  EXPECT_TRUE(settings->NeedUpdate());
  EXPECT_FALSE(settings->UpdateForce());
  EXPECT_TRUE(settings->UpdateAllowClose());
  EXPECT_EQ(settings->UpdateAgainTimeout(), 3600);
  EXPECT_EQ(settings->UpdateTitle(), String(u"A new version"));
  // Several values change but a single property change is raised. Whoever shows the notice has to
  // listen for NeedUpdate and read the other values then.
  EXPECT_EQ(changed, (std::vector<std::string>{"NeedUpdate"}));
  EXPECT_FALSE(platform::ui::popups::MessageDialog::Showing());
  EXPECT_TRUE(root_.posted.empty());
}

TEST_F(GuiDispatcherTest, ForcedUpdateNoticeShowsOneCommandThatOpensTheStorePage) {
  // Takes the place of the system launcher while it is in scope, so that the link is recorded and
  // nothing is opened.
  velkin_test::ScopedRecordingLauncher launcher;
  EXPECT_EQ(dispatcher_->OnUpdateNotice(UpdateNotice(true)), 0);
  auto dialog = platform::ui::popups::MessageDialog::Showing();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Content(), String(u"A new version"));
  EXPECT_TRUE(dialog->Title().IsEmpty());
  ASSERT_EQ(dialog->Commands()->Size(), 1u);
  EXPECT_EQ(dialog->DefaultCommandIndex(), 0u);
  // Showing the dialog must not open the page; that waits for the command.
  EXPECT_TRUE(launcher->Links().empty());
  // Choosing plays the user's tap. The queue is pumped afterwards to let the dialog's work finish
  // before the link is checked.
  EXPECT_TRUE(platform::ui::popups::MessageDialog::Choose(0));
  ui_->RunUntilIdle();
  ASSERT_EQ(launcher->Links().size(), 1u);
  EXPECT_EQ(launcher->Links()[0], GUI::CGUIDispatcher::StorePageUrl());
  EXPECT_FALSE(platform::ui::popups::MessageDialog::Showing());
}

// ---- requests ----

TEST_F(GuiDispatcherTest, ARequestAnswerReachesOnResultAndOnCompletedAndAFinalOneRemovesIt) {
  auto request = platform::make<ProbeRequest>(steps_);
  dispatcher_->SendRequest(request);
  root_.RunPosted();
  auto sent = root_.Of("OnGuiRequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], GUI::kGuiRequestType), "gui_request_type_probe");
  auto progress = NewContainer();
  progress->SetValue(GUI::kGuiRequestId, platform::box(request->Id()));
  // The progress key marks an answer as partial: the request gets it but stays in the list for the
  // answers to come.
  progress->SetValue(GUI::kGuiRequestProgress, platform::box(0.5));
  dispatcher_->OnRequestResult(progress);
  EXPECT_TRUE(dispatcher_->GetRequestList()->Find(request->Id()));
  auto final_answer = NewContainer();
  // Without the progress key the answer is final. The request is told first and is then no longer
  // found by its id.
  final_answer->SetValue(GUI::kGuiRequestId, platform::box(request->Id()));
  dispatcher_->OnRequestResult(final_answer);
  EXPECT_FALSE(dispatcher_->GetRequestList()->Find(request->Id()));
  dispatcher_->OnRequestResult(final_answer);  // late: dropped
  // Three answers went in but only two pairs of steps came out: the last one found no request
  // under its id.
  EXPECT_EQ(*steps_, (std::vector<std::string>{"request:OnResult", "request:OnCompleted", "request:OnResult",
                                               "request:OnCompleted"}));
}

// A request that throws on its answer must not stay in the list, where it would wait for ever, and
// the exception must not reach the core.
TEST_F(GuiDispatcherTest, RequestResultSwallowsAndLogsAFailureOfTheRequest) {
  auto request = platform::make<ProbeRequest>(steps_);
  request->throwOnResult = true;
  dispatcher_->SendRequest(request);
  auto answer = NewContainer();
  answer->SetValue(GUI::kGuiRequestId, platform::box(request->Id()));
  EXPECT_EQ(dispatcher_->OnRequestResult(answer), 0);
  EXPECT_FALSE(dispatcher_->GetRequestList()->Find(request->Id()));
  EXPECT_EQ(failures_, (std::vector<std::string>{"OnRequestResult: bad answer"}));
}

// Cancelling takes both requests off the list. Only the one whose NeedsCoreCancel gives true is
// sent again, this time with the cancel key.
TEST_F(GuiDispatcherTest, CancelPostsAgainOnlyWhenTheCoreMustKnow) {
  auto quiet = platform::make<ProbeRequest>(steps_, false);
  auto transfer = platform::make<ProbeRequest>(steps_, true);
  dispatcher_->SendRequest(quiet);
  dispatcher_->SendRequest(transfer);
  root_.RunPosted();
  // Forgets the two first sends, so that what is recorded from here on comes from the cancels.
  root_.calls.clear();
  dispatcher_->CancelRequest(quiet->Id());
  root_.RunPosted();
  EXPECT_TRUE(root_.calls.empty());
  EXPECT_TRUE(quiet->IsCancelled());
  EXPECT_FALSE(dispatcher_->GetRequestList()->Find(quiet->Id()));
  dispatcher_->CancelRequest(transfer->Id());
  dispatcher_->CancelRequest(platform::Guid::NewGuid());  // unknown: ignored
  root_.RunPosted();
  auto sent = root_.Of("OnGuiRequest");
  // Two known requests and one unknown id were cancelled, yet one message goes out, that of the
  // transfer.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(platform::unbox<bool>(sent[0]->GetValue(GUI::kGuiRequestCancel)), true);
  EXPECT_EQ(dispatcher_->GetRequestList()->Size(), 0u);
}

// The request asks for a core cancel, yet none is posted: the exception cuts the cancel short
// before that step. Its removal from the list stands all the same.
TEST_F(GuiDispatcherTest, AFailingCancelIsLoggedAndTheRequestStaysRemoved) {
  class FailingCancel : public ProbeRequest {
   public:
    using ProbeRequest::ProbeRequest;
    bool Cancel() override { throw std::runtime_error("cannot cancel"); }
  };
  auto request = platform::make<FailingCancel>(steps_, true);
  dispatcher_->SendRequest(request);
  root_.RunPosted();
  root_.calls.clear();
  dispatcher_->CancelRequest(request->Id());
  root_.RunPosted();
  EXPECT_FALSE(dispatcher_->GetRequestList()->Find(request->Id()));
  EXPECT_TRUE(root_.calls.empty());
  EXPECT_EQ(failures_, (std::vector<std::string>{"CancelRequest: cannot cancel"}));
}

// ---- posting ----

TEST_F(GuiDispatcherTest, EveryPostingOperationReachesItsCoreOperation) {
  using Op = void (GUI::CGUIDispatcher::*)(const Container&);
  // Pairs each operation with the one that must run in the core. The names differ in places, so a
  // new row has to be checked against the core's side: PostSettingsChange, for example, arrives as
  // SaveSettings.
  const std::pair<Op, const char*> table[] = {
      {&GUI::CGUIDispatcher::SendIMMessage, "SendIMMessage"},
      {&GUI::CGUIDispatcher::GetHistory, "GetHistory"},
      {&GUI::CGUIDispatcher::AddContact, "AddContact"},
      {&GUI::CGUIDispatcher::RequestAuthorization, "RequestAuthorization"},
      {&GUI::CGUIDispatcher::SendAuthorizationReply, "ReplyAuthorization"},
      {&GUI::CGUIDispatcher::SetStatus, "SetStatus"},
      {&GUI::CGUIDispatcher::SetMicroblog, "SetMicroblog"},
      {&GUI::CGUIDispatcher::SendTyping, "SendTyping"},
      {&GUI::CGUIDispatcher::GetRecentCalls, "GetRecentCalls"},
      {&GUI::CGUIDispatcher::SetPushNotificationUrl, "SetPushNotificationUrl"},
      {&GUI::CGUIDispatcher::PostClViewChange, "OnClViewChange"},
      {&GUI::CGUIDispatcher::ReportHttpError, "ReportHttpError"},
      {&GUI::CGUIDispatcher::PostUpdateNotifyResult, "OnUpdateNotifyResult"},
      {&GUI::CGUIDispatcher::RegisterTaskTriggers, "RegisterTaskTriggers"},
      {&GUI::CGUIDispatcher::PostSettingsChange, "SaveSettings"},
      {&GUI::CGUIDispatcher::PostAppState, "OnAppStateChanged"},
  };
  for (const auto& [op, name] : table) {
    SCOPED_TRACE(name);
    root_.calls.clear();
    auto c = For(u"ann", u"velkin");
    ((*dispatcher_).*op)(c);
    EXPECT_TRUE(root_.calls.empty());  // posted, not run
    root_.RunPosted();
    ASSERT_EQ(RootCalls(), (std::vector<std::string>{name}));
    // The core receives the very container that was passed in, not a copy. A caller that changes
    // it after posting changes what the core will read.
    EXPECT_EQ(root_.calls[0].container.get(), c.get());
  }
  root_.calls.clear();
  // Kept out of the table because it takes the logins object and not a container.
  dispatcher_->SendLogins(Ims().RootLogins());
  root_.RunPosted();
  EXPECT_EQ(RootCalls(), (std::vector<std::string>{"SetRootLogins"}));
}

// The dispatcher writes enable_sounds itself. The false set by the caller is replaced by the
// setting's true, and once the setting is switched off the next registration carries false.
TEST_F(GuiDispatcherTest, PushRegistrationCarriesTheSoundsSettingOfTheMoment) {
  auto c = For(u"ann", u"velkin");
  c->SetValue(u"enable_sounds", platform::box(false));
  dispatcher_->SetPushNotificationUrl(c);
  root_.RunPosted();
  EXPECT_EQ(platform::unbox<bool>(root_.Of("SetPushNotificationUrl")[0]->GetValue(u"enable_sounds")), true);
  auto off = NewContainer();
  off->SetValue(u"EnableSounds", platform::box(false));
  dispatcher_->GetSettings()->SettingsLoad(off);
  dispatcher_->SetPushNotificationUrl(For(u"ann", u"velkin"));
  root_.RunPosted();
  EXPECT_EQ(platform::unbox<bool>(root_.Of("SetPushNotificationUrl")[1]->GetValue(u"enable_sounds")), false);
}

// The call manager hears of the change within the call, while the core's share is only posted and
// runs later.
TEST_F(GuiDispatcherTest, AppStateGoesToTheCallManagerBeforeTheCore) {
  auto c = NewContainer();
  c->SetValue(u"app_state_type", platform::box(String(u"app_state_suspended")));
  dispatcher_->PostAppState(c);
  EXPECT_EQ(*steps_, (std::vector<std::string>{"calls:OnAppState:app_state_suspended"}));
  EXPECT_TRUE(root_.calls.empty());
  root_.RunPosted();
  EXPECT_EQ(RootCalls(), (std::vector<std::string>{"OnAppStateChanged"}));
}

// A dispatcher made without parts has no core to post to. Its posting operations must then return
// quietly, and nothing may reach the fixture's root dispatcher, which it does not know.
TEST_F(GuiDispatcherTest, WithoutARootDispatcherPostingDeliversNothingAndDoesNotFail) {
  auto lone = std::make_shared<GUI::CGUIDispatcher>(nullptr, ui_);
  lone->SetStatus(For(u"ann", u"velkin"));
  lone->PostSettings();
  EXPECT_TRUE(root_.posted.empty());
}

// ---- singletons and small services ----

TEST_F(GuiDispatcherTest, TheLazySingletonsAreMadeOnceAndTheAppBarInitialisedOnce) {
  auto bar = dispatcher_->GetAppbarManager();
  EXPECT_EQ(dispatcher_->GetAppbarManager(), bar);
  // The manager is asked for twice, but its commands are set up only when it is made.
  EXPECT_EQ(appbar_inits_, 1);
  EXPECT_EQ(dispatcher_->GetMedia(), dispatcher_->GetMedia());
  EXPECT_EQ(dispatcher_->GetActivePages(), dispatcher_->GetActivePages());
  auto main = dispatcher_->GetMainControl();
  EXPECT_EQ(dispatcher_->GetMainControl(), main);
  EXPECT_TRUE(dispatcher_->HasMainControl());
  // The root frame is also placed in the window as its content, so there is one frame and not a
  // second one for display.
  EXPECT_EQ(Frame().get(), platform::xaml::Window::Current()->Content().get());
}

// The first two letters are taken and lowered, so EN-us gives en. A tag shorter than two letters
// gives ru.
TEST_F(GuiDispatcherTest, SetLanguageKeepsTwoLowerCaseLetters) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"EN-us", "en"}, {u"ru-RU", "ru"}, {u"x", "ru"}, {u"", "ru"}, {u"DE", "de"}};
  for (const auto& [tag, expected] : cases) {
    dispatcher_->SetLanguage(tag);
    EXPECT_EQ(dispatcher_->Language().ToUtf8(), expected);
  }
}

TEST_F(GuiDispatcherTest, TextToRtfGivesAnEscapedRunWithoutDocumentFrame) {
  const std::string text = dispatcher_->TextToRtf(u"a{b}\\c\u044f").ToUtf8();
  // Every unit of the text is an escaped character: braces and backslashes
  // of a text from outside never become markup.
  const std::string run = "\\u0097?\\u0123?\\u0098?\\u0125?\\u0092?\\u0099?\\u1103?";
  ASSERT_GE(text.size(), run.size());
  // Compared from the end, because formatting marks may stand before the run.
  EXPECT_EQ(text.substr(text.size() - run.size()), run) << text;
  EXPECT_EQ(text.find('{'), std::string::npos) << text;
  EXPECT_EQ(text.find("\\rtf1"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\par "), std::string::npos) << text;
  // The writer is reset at each use: the second text stands alone.
  const std::string second = dispatcher_->TextToRtf(u"z").ToUtf8();
  EXPECT_EQ(second.find("\\u0097?"), std::string::npos) << second;
  // The letter z is 122, and one escaped unit is seven characters long, hence the 7.
  EXPECT_EQ(second.substr(second.size() - 7), "\\u0122?") << second;
}

// ---- accounts ----

TEST_F(GuiDispatcherTest, IMCreatedMakesTheAccountsAndShowsTheMainPage) {
  // One container carries all the sessions, each under its own key, as AddAccounts builds them.
  auto sessions = NewContainer();
  sessions->SetValue(u"im0", For(u"ann", u"velkin"));
  sessions->SetValue(u"im1", For(u"123", u"tazu"));
  EXPECT_EQ(dispatcher_->OnIMCreated(sessions), 0);
  EXPECT_EQ(Ims().Count(), 2u);
  EXPECT_EQ(Page(), "GUI.MainPage");
}

// cleared tells whether the login page could be shown, and with it whether the accounts and the
// main control are gone afterwards.
struct LoggedOutCase {
  const char* name;
  const char16_t* login;
  bool refuse;
  bool from_registration;
  std::vector<std::string> steps;
  bool cleared;
};

// Everything hangs on the navigation. If the frame refuses it, no error is reported and the
// accounts and main control stay. If it succeeds, all accounts go, even though the notice names
// just one.
TEST_F(GuiDispatcherTest, LoggedOutReturnsToTheLoginPageAndReportsOnlyTheRootAccount) {
  const LoggedOutCase cases[] = {
      {"root account", u"ann", false, false, {"im:OnLoginError:ann", "main:DetachEvents"}, true},
      {"root account from registration", u"ann", false, true, {"im:OnRegistrationError:ann", "main:DetachEvents"}, true},
      {"another account", u"bob", false, false, {"main:DetachEvents"}, true},
      {"refused navigation", u"ann", true, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own window and dispatcher: the accounts of the case before may be gone,
    // and a refusing handler would stay on the old frame.
    platform::xaml::Window::ResetCurrentForTest();
    // Only the main control is a recorder here, and the new frame has no recording handler. That
    // is why the expected steps hold no frame or tiles entries.
    GUI::CGUIDispatcher::Parts parts;
    parts.mainControl = [this] { return Ref<GUI::MainControl>(platform::make<RecordingMainControl>(steps_)); };
    dispatcher_ = std::make_shared<GUI::CGUIDispatcher>(app_, ui_, parts);
    GUI::SetGUIDispatcher(dispatcher_);
    steps_->clear();
    // The order counts: ann comes first and so is the root account, the one whose errors are
    // reported. bob gets a recording account too, so a report to him would show in the steps.
    for (const char16_t* login : {u"ann", u"bob"}) {
      auto record = platform::make<RecordingLogin>(steps_);
      record->Login(login);
      record->FromRegistration(c.from_registration);
      Ims().RootLogins()->Logins()->Append(record);
    }
    AddAccounts({{u"ann", u"velkin"}, {u"bob", u"velkin"}});
    ASSERT_EQ(Ims().Count(), 2u);
    // Creates the main control, so that there is one to detach.
    dispatcher_->GetMainControl();
    if (c.refuse) RefuseNavigation();
    auto notice = For(c.login, u"velkin");
    notice->SetValue(u"im_error_code", platform::box(std::int32_t{2}));
    EXPECT_EQ(dispatcher_->OnLoggedOut(notice), 0);
    // For the root account the error is reported before the main control is detached.
    // FromRegistration on its record decides between the two report methods.
    EXPECT_EQ(*steps_, c.steps);
    EXPECT_EQ(Ims().Count(), c.cleared ? 0u : 2u);
    EXPECT_EQ(dispatcher_->HasMainControl(), !c.cleared);
    // A refused navigation leaves the new frame without a page, so its name is empty.
    EXPECT_EQ(Page(), c.cleared ? "GUI.LoginPage" : "");
  }
}

// ---- the launch routing ----

struct RouteCase {
  // In rows that are not routed, reason and known_contact are not looked at.
  const char* name;
  const char16_t* im_login;
  const char16_t* im_protocol;
  const char16_t* aim_id;
  const char16_t* type;
  const char16_t* mailid;
  bool routed;
  std::int32_t reason;
  bool known_contact;
};

// The type text is matched exactly, capitals included, and gives the reason: 6 for message, 9 for
// calls, 13 for email. Message and calls need a contact that is already in the account's tree; an
// e-mail needs a mail id but accepts an unknown sender.
TEST_F(GuiDispatcherTest, RouteActivationNamesTheChatItOpens) {
  AddAccounts({{u"ann", u"velkin"}, {u"123", u"tazu"}});
  auto carl = AddContact(u"ann", u"velkin", u"carl");
  const RouteCase cases[] = {
      {"message", u"ann", u"velkin", u"carl", u"message", u"", true, 6, true},
      {"calls", u"ann", u"velkin", u"carl", u"calls", u"", true, 9, true},
      {"e-mail from a contact", u"ann", u"velkin", u"carl", u"email", u"m1", true, 13, true},
      {"e-mail from a stranger", u"ann", u"velkin", u"news@mail", u"email", u"m2", true, 13, false},
      {"e-mail without mail id", u"ann", u"velkin", u"carl", u"email", u"", false, 0, false},
      {"capital M", u"ann", u"velkin", u"carl", u"Message", u"", false, 0, false},
      {"unknown contact, message", u"ann", u"velkin", u"dora", u"message", u"", false, 0, false},
      {"unknown contact, calls", u"ann", u"velkin", u"dora", u"calls", u"", false, 0, false},
      {"unknown account", u"zed", u"velkin", u"carl", u"message", u"", false, 0, false},
      {"other protocol", u"ann", u"tazu", u"carl", u"message", u"", false, 0, false},
      {"empty launch", u"", u"", u"", u"", u"", false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = platform::make<GUI::CActivationInfo>();
    info->imLogin = c.im_login;
    info->imProtocol = c.im_protocol;
    info->aimId = c.aim_id;
    info->type = c.type;
    info->mailid = c.mailid;
    auto args = dispatcher_->RouteActivation(info);
    ASSERT_EQ(static_cast<bool>(args), c.routed);
    if (!args) continue;
    EXPECT_EQ(args->Reason, c.reason);
    ASSERT_TRUE(args->Contact());
    if (c.known_contact) {
      EXPECT_EQ(args->Contact().get(), carl.get());
    } else {
      // An unknown sender gets a contact made for this launch alone, with the address as both
      // login and nick. It must stay out of the tree, or a stranger would turn up in the contact
      // list.
      EXPECT_EQ(args->Contact()->Login(), String(c.aim_id));
      EXPECT_EQ(args->Contact()->Nick(), String(c.aim_id));
      EXPECT_FALSE(Ims().FindIMByLogin(u"ann", u"velkin")->GetContacts()->FindContact(c.aim_id));
    }
    if (c.reason == 13) {
      // For e-mail the text of the arguments carries the mail id, which names the message to open.
      EXPECT_EQ(args->Text(), String(c.mailid));
    }
  }
  EXPECT_FALSE(dispatcher_->RouteActivation(nullptr));
}

// The account exists but its contacts have not been loaded. Routing has to find that out without
// creating an empty tree as a side effect.
TEST_F(GuiDispatcherTest, RouteActivationMakesNoContactsTree) {
  AddAccounts({{u"123", u"tazu"}});
  auto info = platform::make<GUI::CActivationInfo>();
  info->imLogin = u"123";
  info->imProtocol = u"tazu";
  info->aimId = u"carl";
  info->type = u"message";
  EXPECT_FALSE(dispatcher_->RouteActivation(info));
  EXPECT_FALSE(Ims().FindIMByLogin(u"123", u"tazu")->HasContactsTree());
}

// A launch can come before the contacts have arrived. The activation is then kept, tried again on
// later events and cleared once it has been delivered.
TEST_F(GuiDispatcherTest, ThePendingActivationWaitsForItsContactAndFollowsContactListLoaded) {
  AddAccounts({{u"ann", u"velkin"}});
  auto info = platform::make<GUI::CActivationInfo>();
  info->imLogin = u"ann";
  info->imProtocol = u"velkin";
  info->aimId = u"carl";
  info->type = u"message";
  dispatcher_->SetPendingActivation(info);
  std::vector<std::string> events;
  auto hub = dispatcher_->GetNotificationManager();
  hub->ContactListLoaded.add([&](auto&&, auto&&) { events.push_back("ContactListLoaded"); });
  hub->ContactChatActivation.add([&](auto&&, const Ref<GUI::CContactChatActivationArgs>& a) {
    events.push_back("ContactChatActivation:" + a->Contact()->Login().ToUtf8());
  });
  // Lists of no account and an operation before the contact exists: it waits.
  dispatcher_->OnContactListReceived(For(u"zed", u"velkin"));
  dispatcher_->OnOperation(For(u"ann", u"velkin"));
  EXPECT_EQ(dispatcher_->GetPendingActivation(), info);
  AddContact(u"ann", u"velkin", u"carl");
  // A silent operation never delivers it.
  dispatcher_->OnOperationSilent(For(u"ann", u"velkin"));
  EXPECT_EQ(dispatcher_->GetPendingActivation(), info);
  // The notice names an account that does not exist, yet the activation is delivered: the route is
  // taken from the stored launch data, not from the list that has just arrived.
  dispatcher_->OnContactListReceived(For(u"zed", u"velkin"));
  EXPECT_FALSE(dispatcher_->GetPendingActivation());
  // Listeners hear that the list is loaded before they are asked to open a chat from it. The first
  // entry belongs to the earlier list, which could not deliver yet.
  EXPECT_EQ(events, (std::vector<std::string>{"ContactListLoaded", "ContactListLoaded", "ContactChatActivation:carl"}));
  dispatcher_->OnOperation(For(u"ann", u"velkin"));  // delivered once only
  EXPECT_EQ(events.size(), 3u);
}

// ---- logout and shutdown ----

TEST_F(GuiDispatcherTest, LogoutStepsInOrder) {
  AddAccounts({{u"ann", u"velkin"}});
  dispatcher_->GetMainControl();
  // Drops the steps of the preparation, so that the list starts with the logout.
  steps_->clear();
  auto request = NewContainer();
  dispatcher_->Logout(request);
  // The tiles are cleared twice, first before the navigation and again after the main control is
  // detached, which also removes what was put up in between.
  EXPECT_EQ(*steps_, (std::vector<std::string>{"tiles:ClearAll", "frame:GUI.LoginPage", "main:DetachEvents",
                                               "tiles:ClearAll"}));
  EXPECT_EQ(Ims().Count(), 0u);
  EXPECT_FALSE(dispatcher_->HasMainControl());
  // The core's part is only posted by Logout; by then the accounts and the main control are
  // already gone on this side.
  root_.RunPosted();
  ASSERT_EQ(RootCalls(), (std::vector<std::string>{"Logout"}));
  EXPECT_EQ(root_.calls[0].container.get(), request.get());
  EXPECT_TRUE(Ims().RootLogins());
}

// The navigation decides whether the logout goes on. The tiles are cleared before it and so are
// gone in any case, but accounts, main control and core stay as they were, and both sides still
// agree on the session.
TEST_F(GuiDispatcherTest, LogoutWithARefusedNavigationTellsTheCoreNothing) {
  AddAccounts({{u"ann", u"velkin"}});
  dispatcher_->GetMainControl();
  RefuseNavigation();
  steps_->clear();
  dispatcher_->Logout(NewContainer());
  EXPECT_EQ(*steps_, (std::vector<std::string>{"tiles:ClearAll"}));
  EXPECT_EQ(Ims().Count(), 1u);
  EXPECT_TRUE(dispatcher_->HasMainControl());
  root_.RunPosted();
  EXPECT_TRUE(root_.calls.empty());
}

TEST_F(GuiDispatcherTest, ShutdownStepsInOrderThenTheQueuedRequestAndTheAnswerEndTheApplication) {
  AddAccounts({{u"ann", u"velkin"}});
  dispatcher_->GetMainControl();
  steps_->clear();
  bool earlier_ui_work = false;
  // Queued ahead of the shutdown to show that the shutdown request does not overtake work that is
  // already waiting.
  dispatcher_->Execute([&] { earlier_ui_work = true; });
  dispatcher_->Shutdown();
  // These steps are done before Shutdown returns: calls are hung up first, then the main control
  // is detached and the tiles are cleared.
  EXPECT_EQ(*steps_, (std::vector<std::string>{"calls:HangupAll", "main:DetachEvents", "tiles:ClearAll"}));
  EXPECT_EQ(Ims().Count(), 0u);
  EXPECT_EQ(Page(), "");  // no navigation
  // The request goes out from the UI queue, after the work queued before.
  EXPECT_TRUE(root_.posted.empty());
  ui_->RunUntilIdle();
  EXPECT_TRUE(earlier_ui_work);
  root_.RunPosted();
  auto sent = root_.Of("OnGuiRequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(sent[0], GUI::kGuiRequestType), "gui_request_type_shutdown");
  // Shutdown sends a request of its own and no Logout, although it empties the account container
  // in the same way.
  EXPECT_EQ(root_.Of("Logout").size(), 0u);
  // Sending the request must not end the application yet; the core has to answer first.
  EXPECT_TRUE(app_->steps.empty());
  auto answer = NewContainer();
  // Reuses the id from the message that went out, as the answer is matched to the waiting request
  // by it.
  answer->SetValue(GUI::kGuiRequestId, sent[0]->GetValue(GUI::kGuiRequestId));
  answer->SetValue(u"gui_request_result", platform::box(std::int32_t{0}));
  dispatcher_->OnRequestResult(answer);
  // The core is stopped before the application exits, and both happen only on the answer.
  EXPECT_EQ(app_->steps, (std::vector<std::string>{"StopCore", "Exit"}));
}

}  // namespace
}  // namespace gui_dispatcher_test
