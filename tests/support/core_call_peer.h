// A second in-process client for the GUI's call suites, without a GUI of
// its own: a real root dispatcher (its GUI is the root suites' recording
// dispatcher), the core's call part (CCallEngineProxy) over the fake call
// library the suite's library creator hands its root thread, and a
// recording call session of the user `own` that lists the user `peer`.
//
// The network: every call signal the session sends goes to the carrier the
// suite sets (Carry), which delivers it to the other client; Receive is the
// other direction (a signal of the other client, posted to this root
// dispatcher as `peer`'s). A VoIP-session request is answered at once on
// this client's own root thread. The suite answers and places calls
// through the core's call API: call-control requests posted to this root
// dispatcher as a GUI posts them (Request).
//
// Use: CoreCallPeer peer(u"bob", u"ann"); peer.Carry(...); peer.Start();
// ... peer.Stop() before the other client's root dispatcher goes (a signal
// to it may still be on its way); the destructor stops it too.
// Threading: Carry before Start; Start, Stop, Request and OnRoot from the
// test thread; Receive and the readers from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher/root_dispatcher.h"
#include "core/p2p/call_engine_proxy.h"
#include "platform/core/box.h"
#include "tests/core/dispatcher/container/container_test_support.h"
#include "tests/core/dispatcher/root/root_test_support.h"
#include "tests/core/p2p/call_test_support.h"

namespace velkin_test {

class CoreCallPeer {
 public:
  using Container = platform::Ref<GUI::CValueContainer>;
  using Carrier = std::function<void(const p2p::SignallingMessage&)>;

  CoreCallPeer(const char16_t* own, const char16_t* peer, p2p::CallTimings timings = {})
      : gui_(std::make_unique<root_test::RecordingGuiDispatcher>(log_)),
        session_(call_test::RecordingCallSession::Make(own)),
        peer_(session_->AddListedContact(peer)),
        slot_(std::make_shared<std::atomic<CRootDispatcher*>>(nullptr)) {
    CRootDispatcherParts parts;
    root_test::EventLog* log = &log_;
    auto session = session_;
    parts.imContainer = [log, session](XOBRA_CSemaphoreMessageQueue* queue, IIMRootDispatcher* root) {
      return std::unique_ptr<XOBRA_IIMContainer>(std::make_unique<Accounts>(*log, queue, root, session));
    };
    auto slot = slot_;
    CCallEngineProxy** proxy_slot = &proxy_;
    parts.callEngineProxy = [slot, timings, proxy_slot] {
      CCallEngineProxy::Host host;
      host.post = [slot](const XOBRA_MessageFunction& task) {
        if (CRootDispatcher* r = slot->load()) r->Post(task);
      };
      host.onCallControl = [slot](const Container& c) {
        if (CRootDispatcher* r = slot->load()) r->OnCallControl(c);
      };
      host.onRequestResult = [slot](const Container& c) {
        if (CRootDispatcher* r = slot->load()) r->OnRequestResult(nullptr, c);
      };
      auto proxy = std::make_unique<CCallEngineProxy>(host, timings);
      *proxy_slot = proxy.get();
      return std::unique_ptr<ICallEngineProxy>(std::move(proxy));
    };
    // Engines of its own: the process-wide defaults would reach the other
    // client's root dispatcher through the process slot.
    parts.fileTransferEngine = [log] {
      return std::unique_ptr<ft::IFileTransferEngine>(std::make_unique<container_test::RecordingFileTransferEngine>(*log));
    };
    parts.backgroundTaskManager = [log] { return std::make_unique<container_test::RecordingTaskManager>(*log); };
    root_ = std::make_unique<CRootDispatcher>(gui_.get(), parts);
    slot_->store(root_.get());
    session_->reportTo = root_.get();
    CRootDispatcher* root = root_.get();
    auto own_peer = peer_;
    session_->onAllocate = [root, own_peer] {
      auto answer = std::make_shared<p2p::SignallingMessage>(call_test::VoipSession(platform::Guid::NewGuid()));
      root->Post([root, own_peer, answer] { return root->OnCallSignalling(answer, own_peer); });
    };
  }
  ~CoreCallPeer() {
    Stop();
    slot_->store(nullptr);
    root_.reset();
  }
  CoreCallPeer(const CoreCallPeer&) = delete;
  CoreCallPeer& operator=(const CoreCallPeer&) = delete;

  void Carry(Carrier carrier) {
    std::lock_guard<std::mutex> g(session_->lock);
    session_->onSend = std::move(carrier);
  }
  // Starts the root dispatcher; answers its result (0 on success).
  std::int32_t Start() {
    started_ = true;
    return root_->Start();
  }
  // Stops the root dispatcher (once); later signals and requests are dropped.
  void Stop() {
    if (!started_) return;
    started_ = false;
    root_->Stop();
  }

  // A signal of the other client reaching this one.
  void Receive(const p2p::SignallingMessage& message) {
    auto copy = std::make_shared<p2p::SignallingMessage>(message);
    CRootDispatcher* root = root_.get();
    auto from = peer_;
    root->Post([root, from, copy] { return root->OnCallSignalling(copy, from); });
  }

  // Posts a call-control request about `call_id` (with `peer`) as the GUI
  // posts it; answers the request's id.
  platform::Guid Request(const char16_t* control, const platform::Guid& call_id, const char16_t* type = u"call_type_voice") {
    auto data = platform::make<GUI::CValueContainer>();
    data->SetValue(u"call_control", platform::box(platform::String(control)));
    data->SetValue(u"call_id", platform::box(call_id.ToString()));
    data->SetValue(u"contact_login", platform::box(peer_->GetLogin().ToPlatformString()));
    data->SetValue(u"call_type", platform::box(platform::String(type)));
    auto request = platform::make<GUI::CValueContainer>();
    const platform::Guid id = platform::Guid::NewGuid();
    request->SetValue(u"gui_request_id", platform::box(id));
    request->SetValue(u"gui_request_type", platform::box(platform::String(u"gui_request_type_call_control")));
    request->SetValue(u"gui_request_data", data);
    CRootDispatcher* root = root_.get();
    root->Post([root, request] { return root->OnGuiRequest(request); });
    return id;
  }

  // Runs `call` on the root thread and waits for it (bounded); false when
  // it did not run in time.
  bool OnRoot(const std::function<void()>& call) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto task = std::make_shared<std::function<void()>>(call);
    if (root_->Post([task, done] {
          (*task)();
          done->store(true);
          return 0;
        }) == 0) {
      return false;
    }
    return WaitFor([&] { return done->load(); });
  }

  // --- what reached its GUI ---
  // The "call_state" texts, in order.
  std::vector<std::string> States() {
    std::vector<std::string> out;
    for (auto& c : gui_->Containers()) {
      if (c && c->GetValue(u"call_state")) out.push_back(Text(c, u"call_state"));
    }
    return out;
  }
  bool HasState(const std::string& state) {
    for (const auto& s : States()) {
      if (s == state) return true;
    }
    return false;
  }
  // The end reason of the last state report ("" before one).
  std::string LastEndReason() {
    std::string out;
    for (auto& c : gui_->Containers()) {
      if (c && c->GetValue(u"call_state")) out = Text(c, u"call_end_reason");
    }
    return out;
  }
  // The incoming-call reports (a call type and no state).
  std::vector<Container> Incoming() {
    std::vector<Container> out;
    for (auto& c : gui_->Containers()) {
      if (c && c->GetValue(u"call_type") && !c->GetValue(u"call_state")) out.push_back(c);
    }
    return out;
  }
  // The answers to call-control requests ("call_control", and
  // "operation_contact_error_type" for a failure).
  std::vector<Container> Results() {
    std::vector<Container> out;
    for (auto& c : gui_->Containers()) {
      if (c && c->GetValue(u"gui_request_id") && c->GetValue(u"call_control")) out.push_back(c);
    }
    return out;
  }
  // The id of the latest incoming call (empty before one).
  platform::Guid IncomingCallId() {
    auto incoming = Incoming();
    if (incoming.empty()) return {};
    auto text = platform::try_unbox<platform::String>(incoming.back()->GetValue(u"call_id"));
    return text ? platform::Guid::Parse(text->View()).value_or(platform::Guid()) : platform::Guid();
  }

  static std::string Text(const Container& c, const char16_t* key) {
    auto v = platform::try_unbox<platform::String>(c->GetValue(key));
    return v ? v->ToUtf8() : std::string();
  }
  // Waits until `done()` (bounded); answers done().
  template <typename Pred>
  static bool WaitFor(Pred done, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The session: its recorded state reports (with the history ids it gave
  // them) and what it sent.
  call_test::RecordingCallSession& Session() { return *session_; }
  // The other user as this client's contact.
  const std::shared_ptr<XOBRA_CCLContact>& PeerContact() const { return peer_; }
  // The core's call part; read on the root thread (OnRoot).
  CCallEngineProxy* Proxy() const { return proxy_; }
  CRootDispatcher* Root() const { return root_.get(); }

 private:
  // The accounts of the client: its one session serves every request.
  class Accounts : public root_test::FakeIMContainer {
   public:
    Accounts(root_test::EventLog& log, XOBRA_CSemaphoreMessageQueue* queue, IIMRootDispatcher* root,
             std::shared_ptr<XOBRA_CIM> session)
        : FakeIMContainer(log, queue, root, 2), session_(std::move(session)) {}
    std::shared_ptr<XOBRA_CIM> FindIMForRequest(const Container&) override { return session_; }

   private:
    std::shared_ptr<XOBRA_CIM> session_;
  };

  root_test::EventLog log_;
  std::unique_ptr<root_test::RecordingGuiDispatcher> gui_;
  std::shared_ptr<call_test::RecordingCallSession> session_;
  std::shared_ptr<XOBRA_CCLContact> peer_;
  std::shared_ptr<std::atomic<CRootDispatcher*>> slot_;
  std::unique_ptr<CRootDispatcher> root_;
  CCallEngineProxy* proxy_ = nullptr;  // owned by the root dispatcher
  bool started_ = false;
};

}  // namespace velkin_test
