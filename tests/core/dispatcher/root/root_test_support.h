// Fakes for the root dispatcher suites: a GUI dispatcher that records every
// event in order (running each bound call at once, or keeping it for the
// test to run later), a settings store that records its lifecycle, and
// engines that record what the dispatcher asks of them and on which thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/gui_dispatcher.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/runtime/concurrency/message_queue.h"
#include "platform/core/box.h"
#include "platform/threading/thread_id.h"
#include "tests/support/null_settings.h"

namespace root_test {

// A shared, ordered log of what happened, with the thread it happened on.
class EventLog {
 public:
  // Both vectors grow under one lock, so events_[i] and threads_[i] describe the same event. The
  // thread stored is the caller's, which is how a test learns where a step ran.
  void Add(std::string what) {
    std::lock_guard<std::mutex> g(lock_);
    events_.push_back(std::move(what));
    threads_.push_back(platform::threading::CurrentThreadId());
  }
  // Answers a copy, so a test can search it without the lock; events added later do not show up in
  // it.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
  }
  // The thread of the first event named `what`; 0 when none.
  std::uint32_t ThreadOf(const std::string& what) {
    std::lock_guard<std::mutex> g(lock_);
    // Stops at the first match, so an event logged twice from different threads is judged by its
    // first occurrence.
    for (std::size_t i = 0; i < events_.size(); ++i)
      if (events_[i] == what) return threads_[i];
    return 0;
  }
  // Relies on no real thread having the id 0, the value ThreadOf uses for an event it did not
  // find.
  bool Has(const std::string& what) { return ThreadOf(what) != 0; }

 private:
  std::mutex lock_;
  std::vector<std::string> events_;
  std::vector<std::uint32_t> threads_;
};

// The position of the first event `what`; events.size() when there is none.
inline std::size_t IndexOf(const std::vector<std::string>& events, const std::string& what) {
  // In a list of two events a missing one gets index 2, which is greater than the index of any
  // present one. A less-than check between two events therefore proves that the first is there,
  // but not the second.
  return static_cast<std::size_t>(std::find(events.begin(), events.end(), what) - events.begin());
}

inline bool Contains(const std::vector<std::string>& events, const std::string& what) {
  return IndexOf(events, what) < events.size();
}

// Builds an operation whose log entry is its own name: #Name turns OnTyping into "OnTyping", and
// Record puts "gui:" in front.
#define ROOT_TEST_GUI_OP(Name) \
  std::int32_t Name(const Container& container) override { return Record(#Name, container); }

class RecordingGuiDispatcher : public IGuiDispatcher {
 public:
  // The log is held by reference and must outlive this object. The mode is fixed for the object's
  // whole life.
  explicit RecordingGuiDispatcher(EventLog& log, bool deferred = false) : log_(log), deferred_(deferred) {}

  // Has no container, so it records a null one. Containers() thus has a null entry for it, which
  // counts when a test indexes the list.
  std::int32_t OnCoreStarted() override { return Record("OnCoreStarted", nullptr); }
  ROOT_TEST_GUI_OP(OnLoginRequest)
  ROOT_TEST_GUI_OP(OnContainerLogins)
  ROOT_TEST_GUI_OP(OnIMCreated)
  ROOT_TEST_GUI_OP(OnContactListReceived)
  ROOT_TEST_GUI_OP(OnContactUpdateQueued)
  ROOT_TEST_GUI_OP(OnContactsStatuses)
  ROOT_TEST_GUI_OP(OnSelfInfo)
  ROOT_TEST_GUI_OP(OnSelfStatus)
  ROOT_TEST_GUI_OP(OnSelfMicroblog)
  ROOT_TEST_GUI_OP(Reserved10)
  ROOT_TEST_GUI_OP(OnIncomingMessage)
  ROOT_TEST_GUI_OP(OnIncomingFileSharing)
  ROOT_TEST_GUI_OP(OnFileTransfer)
  ROOT_TEST_GUI_OP(OnAuthorizationRequest)
  ROOT_TEST_GUI_OP(OnNewMail)
  ROOT_TEST_GUI_OP(OnTyping)
  ROOT_TEST_GUI_OP(OnContactHistoryLoaded)
  ROOT_TEST_GUI_OP(OnRequestResult)
  ROOT_TEST_GUI_OP(OnSettingsLoaded)
  ROOT_TEST_GUI_OP(OnLoggedOut)
  ROOT_TEST_GUI_OP(OnLogoutComplete)
  ROOT_TEST_GUI_OP(OnOperation)
  ROOT_TEST_GUI_OP(OnRecentCalls)
  ROOT_TEST_GUI_OP(OnCallControl)
  ROOT_TEST_GUI_OP(OnCallState)
  ROOT_TEST_GUI_OP(OnVideoState)
  ROOT_TEST_GUI_OP(OnCallAux)
  ROOT_TEST_GUI_OP(OnIncomingCall)
  ROOT_TEST_GUI_OP(OnUpdateNotice)
  ROOT_TEST_GUI_OP(OnMultichatContacts)
  ROOT_TEST_GUI_OP(OnMultichatSystemMessage)
  ROOT_TEST_GUI_OP(OnOperationSilent)

  void Execute(XOBRA_GuiCall call) override {
    // Runs the call on the caller's thread before returning, and without lock_: the call may end
    // in Record, which takes that mutex, and a std::mutex must not be locked twice by one thread.
    if (!deferred_) {
      call();
      return;
    }
    std::lock_guard<std::mutex> g(lock_);
    pending_.push_back(std::move(call));
  }

  // Runs the kept calls in order (deferred mode); answers how many ran.
  std::size_t RunPending() {
    std::vector<XOBRA_GuiCall> calls;
    {
      std::lock_guard<std::mutex> g(lock_);
      // Takes the whole batch under the lock and runs it after release, since the calls may come
      // back to Record. A call queued while the batch runs waits for the next RunPending and is
      // not in this count.
      calls.swap(pending_);
    }
    for (auto& call : calls) call();
    return calls.size();
  }

  // The containers in the order the operations received them.
  std::vector<Container> Containers() {
    std::lock_guard<std::mutex> g(lock_);
    return containers_;
  }

 private:
  // Stores the container before logging the name, so an event seen in the log already has its
  // container in Containers(). The two locks are taken one after the other, not nested.
  std::int32_t Record(const char* name, const Container& container) {
    {
      std::lock_guard<std::mutex> g(lock_);
      containers_.push_back(container);
    }
    log_.Add(std::string("gui:") + name);
    return 0;
  }

  EventLog& log_;
  const bool deferred_;
  std::mutex lock_;
  std::vector<XOBRA_GuiCall> pending_;
  // These references keep the received containers alive until the fake is destroyed.
  std::vector<Container> containers_;
};

#undef ROOT_TEST_GUI_OP

// A settings store that records its lifecycle and answers LoadSettings with
// one fixed stored value.
class RecordingSettings : public velkin_test::NullSettings {
 public:
  explicit RecordingSettings(EventLog& log) : log_(log) {}
  void Start() override { log_.Add("settings:Start"); }
  void Stop() override { log_.Add("settings:Stop"); }
  void SaveSettings(const platform::Ref<GUI::CValueContainer>&) override { log_.Add("settings:SaveSettings"); }
  void LoadSettings(const platform::Ref<GUI::CValueContainer>& container) override {
    log_.Add("settings:LoadSettings");
    // Writes into the caller's own container, replacing what it held: a request sent with 5 comes
    // back with 15. A null container is logged and otherwise ignored.
    if (container) container->SetValue(u"AwayTime", platform::box(std::int32_t{15}));
  }

  // Loading succeeds (with nothing loaded).
  bool LoadHistoryMessages(std::int64_t, const XOBRA_CString&, const XOBRA_CString&,
                           XOBRA_CHistoryMessagesList&) override {
    return true;
  }

 private:
  EventLog& log_;
};

// The IM container: Init reports the stored logins to the GUI, as the real
// one does; the destructor posts to the root queue (as sessions do while
// they go away), which must still exist then.
class FakeIMContainer : public XOBRA_IIMContainer {
 public:
  // The queue and the root are plain pointers owned elsewhere, and both must still exist when this
  // container is destroyed or initialised.
  FakeIMContainer(EventLog& log, XOBRA_CSemaphoreMessageQueue* queue, IIMRootDispatcher* root, int serial)
      : log_(log), queue_(queue), root_(root), serial_(serial) {}
  ~FakeIMContainer() override {
    log_.Add("im:deleted" + std::to_string(serial_));
    // The posted function has no effect; what matters is that the destructor still uses the queue.
    queue_->PostFunction([] { return 0; });
  }

  void Init() override {
    // Logged before the call into the root, so im:Init comes ahead of the gui:OnLoginRequest that
    // the call causes.
    log_.Add("im:Init" + std::to_string(serial_));
    root_->OnLoginRequest(platform::make<GUI::CValueContainer>());
  }
  void SetAllOffline() override { log_.Add("im:SetAllOffline"); }
  bool CreateIMs() override {
    log_.Add("im:CreateIMs");
    return createIMsResult;
  }
  void WriteIMs(const Container& c) override {
    log_.Add("im:WriteIMs");
    // A marker the tests look for to see that the container sent to the GUI passed through here.
    // The argument must not be null.
    c->SetValue(u"im0", platform::make<GUI::CValueContainer>());
  }
  void LoadCaches() override { log_.Add("im:LoadCaches"); }
  void ReconnectAll() override { log_.Add("im:ReconnectAll"); }
  void UpdateLogins(const Container& c) override {
    log_.Add("im:UpdateLogins");
    c->SetValue(u"im_container_logins", platform::make<GUI::CValueContainer>());
  }
  void LogoutAll() override { log_.Add("im:LogoutAll"); }
  void UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>&) override { log_.Add("im:UpdateLoginData"); }
  void SendIMMessage(const Container&) override { log_.Add("im:SendIMMessage"); }
  void AddContact(const Container&) override { log_.Add("im:AddContact"); }
  void GetHistory(const Container&) override { log_.Add("im:GetHistory"); }
  void GetRecentCalls(const Container&) override { log_.Add("im:GetRecentCalls"); }
  void RequestAuthorization(const Container&) override { log_.Add("im:RequestAuthorization"); }
  void ReplyAuthorization(const Container&) override { log_.Add("im:ReplyAuthorization"); }
  void SetStatus(const Container&) override { log_.Add("im:SetStatus"); }
  void SetMicroblog(const Container&) override { log_.Add("im:SetMicroblog"); }
  void SendTyping(const Container&) override { log_.Add("im:SendTyping"); }
  void SetPushNotificationUrl(const Container&) override { log_.Add("im:SetPushNotificationUrl"); }
  void OnAppStateChanged(const Container&) override { log_.Add("im:OnAppStateChanged"); }
  void OnClViewContactChange(const Container&) override { log_.Add("im:OnClViewContactChange"); }
  void OnClViewGroupChange(const Container&) override { log_.Add("im:OnClViewGroupChange"); }
  void SearchUsers(const platform::Guid& requestId, const Container&) override {
    lastSearchId = requestId;
    log_.Add("im:SearchUsers");
  }

  // A plain bool that CreateIMs reads on the root thread, so change it there, as the AddLogin test
  // does inside RunOnRoot.
  bool createIMsResult = true;
  platform::Guid lastSearchId;

 private:
  EventLog& log_;
  XOBRA_CSemaphoreMessageQueue* queue_;
  IIMRootDispatcher* root_;
  const int serial_;
};

class FakeCallEngineProxy : public ICallEngineProxy {
 public:
  explicit FakeCallEngineProxy(EventLog& log) : log_(log) {}
  void OnGuiRequest(XOBRA_IIMContainer*, const platform::Ref<GUI::CValueContainer>&) override {
    log_.Add("call:OnGuiRequest");
  }
  void OnSignallingMessage(const std::shared_ptr<p2p::SignallingMessage>& message,
                           const std::shared_ptr<XOBRA_CCLContact>& contact) override {
    // The suffix tells whether both arguments arrived, so a call forwarded with a null is logged
    // as ":missing" and can be told from a complete one.
    log_.Add(std::string("call:OnSignallingMessage") + (message && contact ? ":both" : ":missing"));
  }
  bool OnIncomingInvite(const std::shared_ptr<XOBRA_CCLContact>&, const p2p::InviteRecord&) override {
    log_.Add("call:OnIncomingInvite");
    return true;
  }
  void HangupAllCalls() override { log_.Add("call:HangupAllCalls"); }

 protected:
  EventLog& log_;
};

// Its destructor posts through the process-wide slot, as the activity timer
// does.
class FakeBackgroundTaskManager : public IBackgroundTaskManager {
 public:
  // Takes the address of the queue pointer because this object is made inside the dispatcher's
  // constructor, when Make has not stored the queue yet. The pointer is read in the destructor, by
  // which time it has been filled in.
  FakeBackgroundTaskManager(EventLog& log, XOBRA_CSemaphoreMessageQueue** queue) : log_(log), queue_(queue) {
    log_.Add("tasks:created");
  }
  ~FakeBackgroundTaskManager() override {
    if (*queue_ != nullptr) (*queue_)->PostFunction([] { return 0; });
  }
  void RegisterTaskTriggers() override { log_.Add("tasks:RegisterTaskTriggers"); }
  void OnAppStateChanged(const platform::Ref<GUI::CValueContainer>&) override { log_.Add("tasks:OnAppStateChanged"); }
  void StoreLastActivityTime() override { log_.Add("tasks:StoreLastActivityTime"); }

 private:
  EventLog& log_;
  XOBRA_CSemaphoreMessageQueue** queue_;
};

class FakeFileTransferEngine : public ft::IFileTransferEngine {
 public:
  explicit FakeFileTransferEngine(EventLog& log) : log_(log) {}
  // Does not look at its arguments, so null ones are logged like real ones.
  std::int32_t OnSessionMessage(const std::shared_ptr<XOBRA_CFtTransferData>&,
                                const std::shared_ptr<XOBRA_CCLContact>&) override {
    log_.Add("ft:OnSessionMessage");
    return 0;
  }
  void OnGuiRequest(XOBRA_IIMContainer*, const platform::Guid&, const platform::Ref<GUI::CValueContainer>&,
                    std::int32_t) override {
    log_.Add("ft:OnGuiRequest");
  }
  void Clear() override { log_.Add("ft:Clear"); }

 protected:
  EventLog& log_;
};

// Everything a root dispatcher test needs: the log, the GUI, a settings
// store in the process-wide slot and the parts.
class RootFixture : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so log_ must be declared before settings_, and
  // settings_ before previous_, whose initialiser installs the new store and keeps the one it
  // replaced.
  RootFixture() : settings_(std::make_shared<RecordingSettings>(log_)), previous_(XOBRA_SetSettings(settings_)) {}
  // Puts the earlier store back, so that the process-wide slot does not keep a store whose log_
  // reference dies with this fixture.
  ~RootFixture() override { XOBRA_SetSettings(previous_); }

  CRootDispatcherParts Parts() {
    CRootDispatcherParts parts;
    // Runs once for each container made, so the first gets serial 1 and a replacement gets 2. The
    // factories capture this, so the fixture must outlive the dispatcher that holds them.
    parts.imContainer = [this](XOBRA_CSemaphoreMessageQueue* queue, IIMRootDispatcher* root) {
      auto container = std::make_unique<FakeIMContainer>(log_, queue, root, ++containers_);
      // Remembered before ownership moves on. Moving the unique_ptr does not move the object, so
      // the pointer stays good until the dispatcher deletes that container.
      lastContainer_ = container.get();
      return std::unique_ptr<XOBRA_IIMContainer>(std::move(container));
    };
    parts.callEngineProxy = [this] { return std::make_unique<FakeCallEngineProxy>(log_); };
    parts.backgroundTaskManager = [this] { return std::make_unique<FakeBackgroundTaskManager>(log_, &queue_); };
    parts.fileTransferEngine = [this] { return std::make_unique<FakeFileTransferEngine>(log_); };
    return parts;
  }

  std::unique_ptr<CRootDispatcher> Make(bool deferredGui = false) {
    // Made first because the dispatcher gets a plain pointer to it. A second Make in one test
    // replaces this object, so the earlier dispatcher must be gone by then.
    gui_ = std::make_unique<RecordingGuiDispatcher>(log_, deferredGui);
    auto root = std::make_unique<CRootDispatcher>(gui_.get(), Parts());
    // The queue belongs to the dispatcher, so this pointer is good only as long as the dispatcher
    // lives.
    queue_ = root->GetRootQueue();
    return root;
  }

  // Runs `call` on the root thread and waits for it.
  static void RunOnRoot(CRootDispatcher& root, std::function<void()> call) {
    auto done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    // The lambda holds its own reference to the event. If Post does not answer 1, the assertion
    // leaves this helper before the wait, which would otherwise not end.
    ASSERT_EQ(root.Post([call, done] {
      call();
      done->Set();
      return 0;
    }),
              1);
    // Waits without a limit. On a dispatcher not started or already stopped, Post still answers 1
    // and this blocks for good, as it does when called from the root thread itself.
    XOBRA_WaitForSingleObject(done, XOBRA_INFINITE);
  }

  // Declared first and so destroyed last, since the settings store and the GUI fake below hold
  // references to it.
  EventLog log_;
  std::shared_ptr<RecordingSettings> settings_;
  std::shared_ptr<XOBRA_ISettings> previous_;
  std::unique_ptr<RecordingGuiDispatcher> gui_;
  int containers_ = 0;
  FakeIMContainer* lastContainer_ = nullptr;
  XOBRA_CSemaphoreMessageQueue* queue_ = nullptr;
};

}  // namespace root_test
