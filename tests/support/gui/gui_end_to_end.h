// The GUI and the core end to end, for GUI suites: the real CGUIDispatcher
// on the test thread's UI dispatcher (pumped by the test) as the GUI of a
// real, running CRootDispatcher with the real IM container, test sessions
// made through the session factories of both networks, a settings store in
// memory (whose SaveSettings / LoadSettings behave as the real store's: the
// first key of a save is stored, a load gives every key its stored value)
// and recording engines. Both dispatchers sit in their process-wide slots
// while the rig lives; the application object is a FakeApp whose StopCore
// really stops and destroys the root dispatcher before it is recorded.
//
// Use: GuiEndToEnd rig; rig.Start(); ... rig.Settle(); ... The suite that
// uses it is threaded (velkin_suite(TSAN)): the root thread runs the core.
// Every session, engine and store call lands in rig.Log() in order, as in
// the core's container suites (tests/core/dispatcher/container). A test
// session answers a request record as the network sessions do once the test
// has chosen the answer (Session(...)->AnswerWith(operation, {code ...}));
// without one the record waits, as for a server that has not answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/model/im_container.h"
#include "core/dispatcher/im/im_container.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/model/cl_group.h"
#include "platform/ui/core_dispatcher.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/window.h"
#include "tests/core/dispatcher/container/container_test_support.h"
#include "tests/support/gui/fake_app.h"

namespace velkin_test {

// On the root thread: a group of the product network, `key` as its login
// and nick, with server id `id`, put into the session's contact tree.
inline std::shared_ptr<XOBRA_CCLGroup> AddVelkinGroup(container_test::TestSession& session, const char16_t* key,
                                                      std::int32_t id) {
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetLogin(XOBRA_CString(key));
  group->SetNick(XOBRA_CString(key));
  group->SetServerId(id);
  group->SetService(XOBRA_CCLContact::kServiceVelkin);
  session.AddGroupToTree(group);
  return group;
}

// The store of the rig: the container suites' TestStore, with the GUI
// settings kept as the real store keeps them.
class GuiEndToEndStore : public container_test::TestStore {
 public:
  using TestStore::TestStore;
  void SaveSettings(const platform::Ref<GUI::CValueContainer>& container) override {
    TestStore::SaveSettings(container);
    if (!container) return;
    if (auto pair = container->First()) SetValue(pair->Key(), pair->Value());
  }
  void LoadSettings(const platform::Ref<GUI::CValueContainer>& container) override {
    TestStore::LoadSettings(container);
    if (!container) return;
    std::vector<platform::String> keys;
    for (auto pair = container->First(); pair; pair = container->Next()) keys.push_back(pair->Key());
    for (const auto& key : keys) container->SetValue(key, GetValue(key));
  }
};

// The application object of the rig: StopCore stops the core and empties its
// slot, as the application's own does, then records itself.
class GuiEndToEndApp : public FakeApp {
 public:
  std::function<void()> stopCore;
  void StopCore() override {
    if (stopCore) stopCore();
    FakeApp::StopCore();
  }
};

class GuiEndToEnd {
 public:
  // `parts` reach the GUI dispatcher (recording call manager, main control
  // ...); the root dispatcher's parts are the rig's own.
  explicit GuiEndToEnd(GUI::CGUIDispatcher::Parts parts = {})
      : store_(std::make_shared<GuiEndToEndStore>(log_)),
        previous_settings_(XOBRA_SetSettings(store_)),
        factories_(log_) {
    platform::xaml::Window::ResetCurrentForTest();
    ui_ = platform::ui::CoreDispatcher::GetForCurrentThread() ? platform::ui::CoreDispatcher::GetForCurrentThread()
                                                              : platform::ui::CoreDispatcher::Create();
    app_ = platform::make<GuiEndToEndApp>();
    app_->stopCore = [this] { StopCore(); };
    // The pages the dispatcher navigates to.
    for (const char16_t* page : {u"GUI.LoginPage", u"GUI.MainPage"}) {
      platform::xaml::TypeActivator::Register(page, [] { return platform::make<platform::xaml::controls::Page>(); });
    }
    gui_ = std::make_shared<GUI::CGUIDispatcher>(app_, ui_, std::move(parts));
    GUI::SetGUIDispatcher(gui_);
  }

  ~GuiEndToEnd() {
    StopCore();
    GUI::SetGUIDispatcher(nullptr);
    ui_->RunUntilIdle();
    gui_.reset();
    // The window that shows the root frame closes now, while the thread's
    // layout state lives (not at thread exit, after it).
    platform::xaml::Window::ResetCurrentForTest();
    XOBRA_SetSettings(previous_settings_);
  }
  GuiEndToEnd(const GuiEndToEnd&) = delete;
  GuiEndToEnd& operator=(const GuiEndToEnd&) = delete;

  // Creates the root dispatcher with the GUI dispatcher as its GUI, puts it
  // in its slot and starts it; returns once its start-up events reached the
  // GUI and ran.
  void Start() {
    CRootDispatcherParts parts;
    parts.imContainer = [this](XOBRA_CSemaphoreMessageQueue* queue, IIMRootDispatcher* root) {
      auto container = std::make_unique<XOBRA_CIMContainer>(queue, root);
      container_ = container.get();
      return std::unique_ptr<XOBRA_IIMContainer>(std::move(container));
    };
    parts.callEngineProxy = [this] {
      if (callEngineProxy) return callEngineProxy();
      auto proxy = std::make_unique<container_test::RecordingCallEngineProxy>(log_);
      call_ = proxy.get();
      return std::unique_ptr<ICallEngineProxy>(std::move(proxy));
    };
    parts.fileTransferEngine = [this]() -> std::unique_ptr<ft::IFileTransferEngine> {
      if (fileTransferEngine) return fileTransferEngine();
      auto engine = std::make_unique<container_test::RecordingFileTransferEngine>(log_);
      ft_ = engine.get();
      return std::unique_ptr<ft::IFileTransferEngine>(std::move(engine));
    };
    parts.backgroundTaskManager = [this] { return std::make_unique<container_test::RecordingTaskManager>(log_); };
    root_ = std::make_shared<CRootDispatcher>(gui_.get(), parts);
    XOBRA_SetRootDispatcher(root_);
    root_->Start();
    Settle();
  }

  // Stops the core as the application's StopCore does (no-op when it is not
  // running): Stop, empty the slot, destroy the dispatcher.
  void StopCore() {
    std::shared_ptr<CRootDispatcher> root = std::move(root_);
    if (!root) return;
    root->Stop();
    XOBRA_SetRootDispatcher(nullptr);
    container_ = nullptr;
    ft_ = nullptr;
    call_ = nullptr;
    root.reset();
  }

  // Waits until the root thread has run everything posted before.
  void SyncRoot() {
    if (!root_) return;
    auto done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    if (root_->Post([done] {
          done->Set();
          return 0;
        }) == 0) {
      return;
    }
    XOBRA_WaitForSingleObject(done, 10000);
  }

  // Runs `call` on the root thread and waits for it.
  void OnRoot(std::function<void()> call) {
    if (!root_) return;
    auto done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    root_->Post([call, done] {
      call();
      done->Set();
      return 0;
    });
    XOBRA_WaitForSingleObject(done, 10000);
  }

  // Lets both sides run until neither has work: the root thread's queue
  // runs out, then the UI queue is pumped, again until a pump runs nothing
  // (bounded at `rounds`).
  void Settle(int rounds = 50) {
    for (int i = 0; i < rounds; ++i) {
      SyncRoot();
      if (ui_->RunUntilIdle() == 0) return;
    }
  }

  // Pumps until `done()` or `timeout` (for work that other threads finish).
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Settle(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Signs `login` in on `protocol` as the login page does (one active login
  // record with the password "secret", optionally saved, sent through the
  // GUI dispatcher) and lets both sides settle.
  void SignIn(const char16_t* login, const char16_t* protocol, bool save_password = false) {
    platform::Ref<GUI::CRootLogins> logins = Gui().GetIMContainer()->RootLogins();
    auto record = logins->CreateLoginData(protocol);
    record->Login(login);
    record->Password(u"secret");
    if (save_password) record->SavePassword(true);
    record->Active(true);
    logins->Logins()->Append(record);
    Gui().SendLogins(logins);
    Settle();
  }

  // A second account: the core makes a session of the Tazu login `login`
  // through the Tazu session factory, as it does for an active login, and
  // reports its accounts to the GUI; both sides settle.
  void AddTazuAccount(const char16_t* login) {
    auto ims = platform::make<GUI::CValueContainer>();
    OnRoot([&] {
      auto record = std::make_shared<XOBRA_CTazuLogin>();
      record->SetLogin(XOBRA_CString(login));
      record->CreateIM(container_, root_.get(), root_->GetRootQueue());
      container_->WriteIMs(ims);
    });
    gui_->OnIMCreated(ims);
    Settle();
  }

  // The running test session of an account (empty when none).
  std::shared_ptr<container_test::TestSession> Session(const char16_t* login, const char16_t* protocol) {
    std::shared_ptr<container_test::TestSession> found;
    OnRoot([&] {
      if (container_) {
        found = std::static_pointer_cast<container_test::TestSession>(
            container_->FindIM(XOBRA_CString(login), XOBRA_CString(protocol)));
      }
    });
    return found;
  }

  // On the root thread: the session reports its contact list to the GUI as
  // its cache load does (login data and "contacts_tree").
  void ReportContactList(const std::shared_ptr<container_test::TestSession>& session) {
    OnRoot([&] {
      if (!session) return;
      auto container = platform::make<GUI::CValueContainer>();
      session->WriteLoginData(container);
      auto tree = platform::make<GUI::CValueContainer>();
      session->GetContactList().WriteToContainer(tree);
      container->SetValue(u"contacts_tree", tree);
      if (auto* root = session->GetRootDispatcher()) root->OnContactListReceived(session.get(), container);
    });
  }

  // What `session` logged from event `from` of the rig's log on, without
  // its tag ("ReplyAuthorization:carl:true", "answer:RemoveContact:0" ...).
  std::vector<std::string> SessionLog(const std::shared_ptr<container_test::TestSession>& session,
                                      std::size_t from = 0) {
    std::vector<std::string> out;
    const auto all = log_.Events();
    const std::string tag = session->Tag() + ":";
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].rfind(tag, 0) == 0) out.push_back(all[i].substr(tag.size()));
    }
    return out;
  }

  // The root frame's current page type ("" before the first navigation).
  std::string Page() {
    return gui_->GetActivePages()->GetRootFrame()->CurrentSourcePageType().Name.ToUtf8();
  }

  // Set before Start: makes the core's call part instead of the recording
  // one (CallEngine() then stays null).
  std::function<std::unique_ptr<ICallEngineProxy>()> callEngineProxy;
  // Set before Start: makes the core's file-transfer part (the real engine,
  // for suites over the loopback file servers) instead of the recording one
  // (FileTransfer() then stays null). Called on the test thread.
  std::function<std::unique_ptr<ft::IFileTransferEngine>()> fileTransferEngine;

  GUI::CGUIDispatcher& Gui() { return *gui_; }
  const std::shared_ptr<GUI::CGUIDispatcher>& GuiPtr() { return gui_; }
  CRootDispatcher* Root() { return root_.get(); }
  XOBRA_CIMContainer* CoreContainer() { return container_; }
  // The core's recording engines (null before Start and after StopCore);
  // read what they kept after Settle or from OnRoot.
  container_test::RecordingFileTransferEngine* FileTransfer() { return ft_; }
  container_test::RecordingCallEngineProxy* CallEngine() { return call_; }
  GuiEndToEndStore& Store() { return *store_; }
  container_test::TestFactories& Factories() { return factories_; }
  root_test::EventLog& Log() { return log_; }
  GuiEndToEndApp& App() { return *app_; }
  const platform::Ref<platform::ui::CoreDispatcher>& Ui() { return ui_; }

 private:
  root_test::EventLog log_;
  container_test::TempFolders folders_;
  std::shared_ptr<GuiEndToEndStore> store_;
  std::shared_ptr<XOBRA_ISettings> previous_settings_;
  container_test::TestFactories factories_;
  platform::Ref<platform::ui::CoreDispatcher> ui_;
  platform::Ref<GuiEndToEndApp> app_;
  std::shared_ptr<GUI::CGUIDispatcher> gui_;
  std::shared_ptr<CRootDispatcher> root_;
  XOBRA_CIMContainer* container_ = nullptr;  // owned by the root dispatcher; root thread only
  container_test::RecordingFileTransferEngine* ft_ = nullptr;  // owned by the root dispatcher
  container_test::RecordingCallEngineProxy* call_ = nullptr;   // owned by the root dispatcher
};

}  // namespace velkin_test
