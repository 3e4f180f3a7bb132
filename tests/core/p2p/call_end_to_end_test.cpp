// Two in-process clients calling each other: each a root dispatcher with
// its call engine (the real proxy) and a fake call library, the two
// libraries paired. A fake network carries each side's signalling to the
// other side's root dispatcher, and answers VoIP-session requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "call_test_support.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/p2p/call_engine_proxy.h"
#include "tests/core/dispatcher/root/root_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/vexa/api/call_pair_support.h"
#include "tests/vexa/call/voice_test_support.h"
#include "vexa/api/call_session.h"
#include "vexa/api/voip_impl.h"
#include "vexa/call/engine_wrappers.h"
#include "vexa/call/voe_wrap.h"
#include "vexa/engine/voice_engine_impl.h"

namespace {

using namespace call_test;
using Container = platform::Ref<GUI::CValueContainer>;
using std::chrono::milliseconds;

// Which side's root thread this is (the library creator hands each side
// its own fake library).
thread_local int tlsSide = -1;

// The IM container of one side: its one session serves every request.
class SideContainer : public root_test::FakeIMContainer {
 public:
  SideContainer(root_test::EventLog& log, XOBRA_CSemaphoreMessageQueue* queue, IIMRootDispatcher* root,
                std::shared_ptr<XOBRA_CIM> session)
      : FakeIMContainer(log, queue, root, 1), session_(std::move(session)) {}
  std::shared_ptr<XOBRA_CIM> FindIMForRequest(const Container&) override { return session_; }

 private:
  std::shared_ptr<XOBRA_CIM> session_;
};

std::string Text(const Container& c, const char16_t* key) {
  auto v = platform::try_unbox<platform::String>(c->GetValue(key));
  return v ? platform::Utf16ToUtf8(v->View()) : std::string();
}

template <typename Pred>
bool WaitFor(Pred done, milliseconds timeout = milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

struct Side {
  root_test::EventLog log;
  std::unique_ptr<root_test::RecordingGuiDispatcher> gui;
  std::shared_ptr<RecordingCallSession> session;
  std::shared_ptr<XOBRA_CCLContact> peer;  // the other side's user
  std::unique_ptr<CRootDispatcher> root;
  CCallEngineProxy* proxy = nullptr;
  velkin_test::FakeVoIP* library = nullptr;  // until handed to the engine
  std::atomic<bool> libraryTaken{false};

  // The "call_state" texts the GUI received, in order.
  std::vector<std::string> States() {
    std::vector<std::string> out;
    for (auto& c : gui->Containers()) {
      if (c && c->GetValue(u"call_state")) out.push_back(Text(c, u"call_state"));
    }
    return out;
  }
  std::string LastEndReason() {
    std::string out;
    for (auto& c : gui->Containers()) {
      if (c && c->GetValue(u"call_state")) out = Text(c, u"call_end_reason");
    }
    return out;
  }
  std::vector<Container> Incoming() {
    std::vector<Container> out;
    for (auto& c : gui->Containers()) {
      if (c && c->GetValue(u"call_type") && !c->GetValue(u"call_state")) out.push_back(c);
    }
    return out;
  }
  // Request results: "gui_request_id" with "call_control".
  std::vector<Container> Results() {
    std::vector<Container> out;
    for (auto& c : gui->Containers()) {
      if (c && c->GetValue(u"gui_request_id") && c->GetValue(u"call_control")) out.push_back(c);
    }
    return out;
  }
  bool HasState(const std::string& state) {
    for (auto& s : States()) {
      if (s == state) return true;
    }
    return false;
  }
  void Request(const char16_t* control, const platform::Guid& callId, const char16_t* login) {
    auto data = platform::make<GUI::CValueContainer>();
    data->SetValue(u"call_control", platform::box(platform::String(control)));
    data->SetValue(u"call_id", platform::box(callId.ToString()));
    data->SetValue(u"contact_login", platform::box(platform::String(login)));
    data->SetValue(u"call_type", platform::box(platform::String(u"call_type_voice")));
    auto request = platform::make<GUI::CValueContainer>();
    request->SetValue(u"gui_request_id", platform::box(platform::Guid::NewGuid()));
    request->SetValue(u"gui_request_type", platform::box(platform::String(u"gui_request_type_call_control")));
    request->SetValue(u"gui_request_data", data);
    CRootDispatcher* r = root.get();
    r->Post([r, request] { return r->OnGuiRequest(request); });
  }
  // Runs `call` on this side's root thread and waits for it.
  void OnRoot(std::function<void()> call) {
    std::atomic<bool> done{false};
    root->Post([&] {
      call();
      done = true;
      return 0;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  }
};

class CallEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    p2p::CallSystemObjects::SetDispatcher(platform::ui::CoreDispatcher::Create());
    settings_ = std::make_shared<root_test::RecordingSettings>(settingsLog_);
    previousSettings_ = XOBRA_SetSettings(settings_);
    previousCreator_ = p2p::SetVoipCreator([this](voip::SystemObjects*, voip::VoIP::CreatePrms*) -> voip::VoIP* {
      if (tlsSide < 0 || tlsSide > 1) return nullptr;
      Side& side = sides_[tlsSide];
      if (side.libraryTaken.exchange(true)) return nullptr;  // one library per side and test
      if (realLibrary_) {
        // The real call library, without devices, its transport on loopback.
        voip::VoIP::CreatePrms prms;
        return voip::VoIPimpl::Create(nullptr, &prms);
      }
      return side.library;
    });
  }
  void TearDown() override {
    // Both stop before either goes: a hang-up at stop still reaches the
    // other side's (stopped) queue.
    for (Side& side : sides_) {
      if (side.root) side.root->Stop();
    }
    for (Side& side : sides_) {
      side.root.reset();
      if (!side.libraryTaken || realLibrary_) delete side.library;
    }
    p2p::SetVoipCreator(previousCreator_);
    if (realLibrary_) {
      voip::SetCallSessionMaker(std::move(previousSessions_));
      voip::SetVoiceWrapperMaker(std::move(previousVoice_));
    }
    XOBRA_SetSettings(previousSettings_);
    p2p::CallSystemObjects::ResetForTest();
  }

  // Both clients: alice (side 0) and bob (side 1), each the other's contact.
  void StartClients(std::int64_t ringMsA = 60000, std::int64_t ringMsB = 60000) {
    const char16_t* own[2] = {u"alice", u"bob"};
    auto* a = new velkin_test::FakeVoIP(velkin_test::FakeVoipScript{}, journal_);
    auto* b = new velkin_test::FakeVoIP(velkin_test::FakeVoipScript{}, journal_);
    velkin_test::FakeVoIP::Pair(*a, *b);
    sides_[0].library = a;
    sides_[1].library = b;
    for (int i = 0; i < 2; ++i) {
      Side& side = sides_[i];
      side.gui = std::make_unique<root_test::RecordingGuiDispatcher>(side.log);
      side.session = RecordingCallSession::Make(own[i]);
      side.peer = side.session->AddListedContact(own[1 - i]);
      p2p::CallTimings timings;
      timings.ringMs = i == 0 ? ringMsA : ringMsB;
      auto rootSlot = std::make_shared<std::atomic<CRootDispatcher*>>(nullptr);
      CRootDispatcherParts parts;
      auto session = side.session;
      root_test::EventLog* log = &side.log;
      parts.imContainer = [log, session](XOBRA_CSemaphoreMessageQueue* queue, IIMRootDispatcher* root) {
        return std::unique_ptr<XOBRA_IIMContainer>(std::make_unique<SideContainer>(*log, queue, root, session));
      };
      CCallEngineProxy** proxySlot = &side.proxy;
      parts.callEngineProxy = [rootSlot, timings, proxySlot] {
        CCallEngineProxy::Host host;
        host.post = [rootSlot](const XOBRA_MessageFunction& task) {
          if (CRootDispatcher* r = rootSlot->load()) r->Post(task);
        };
        host.onCallControl = [rootSlot](const Container& c) {
          if (CRootDispatcher* r = rootSlot->load()) r->OnCallControl(c);
        };
        host.onRequestResult = [rootSlot](const Container& c) {
          if (CRootDispatcher* r = rootSlot->load()) r->OnRequestResult(nullptr, c);
        };
        auto proxy = std::make_unique<CCallEngineProxy>(host, timings);
        *proxySlot = proxy.get();
        return std::unique_ptr<ICallEngineProxy>(std::move(proxy));
      };
      side.root = std::make_unique<CRootDispatcher>(side.gui.get(), parts);
      rootSlot->store(side.root.get());
      side.session->reportTo = side.root.get();
    }
    for (int i = 0; i < 2; ++i) {
      Side& side = sides_[i];
      Side& other = sides_[1 - i];
      CRootDispatcher* otherRoot = other.root.get();
      auto otherPeer = other.peer;
      // The network: each message reaches the other side's root dispatcher.
      side.session->onSend = [otherRoot, otherPeer](const p2p::SignallingMessage& message) {
        auto copy = std::make_shared<p2p::SignallingMessage>(message);
        otherRoot->Post([otherRoot, otherPeer, copy] { return otherRoot->OnCallSignalling(copy, otherPeer); });
      };
      // The VoIP-session answer, on this side's root thread.
      CRootDispatcher* ownRoot = side.root.get();
      auto ownPeer = side.peer;
      side.session->onAllocate = [ownRoot, ownPeer] {
        auto answer = std::make_shared<p2p::SignallingMessage>(VoipSession(platform::Guid::NewGuid()));
        ownRoot->Post([ownRoot, ownPeer, answer] { return ownRoot->OnCallSignalling(answer, ownPeer); });
      };
      ASSERT_EQ(side.root->Start(), 0);
      const int index = i;
      side.OnRoot([index] { tlsSide = index; });
    }
  }

  // Alice calls bob; answers bob's local id of the ringing call.
  platform::Guid PlaceCall() {
    callA_ = platform::Guid::NewGuid();
    sides_[0].Request(u"call_control_create", callA_, u"bob");
    EXPECT_TRUE(WaitFor([&] { return !sides_[1].Incoming().empty() && sides_[1].HasState("call_state_incoming"); }));
    EXPECT_TRUE(sides_[0].HasState("call_state_alerting"));
    auto incoming = sides_[1].Incoming();
    if (incoming.empty()) return {};
    EXPECT_EQ(Text(incoming[0], u"contact_login"), "alice");
    return ParseId(incoming[0]);
  }
  static platform::Guid ParseId(const Container& c) {
    auto v = platform::try_unbox<platform::String>(c->GetValue(u"call_id"));
    return v ? platform::Guid::Parse(v->View()).value_or(platform::Guid()) : platform::Guid();
  }

  // Alice calls, bob accepts.
  void PlaceAndAccept() {
    const platform::Guid callB = PlaceCall();
    ASSERT_FALSE(callB.IsEmpty());
    sides_[1].Request(u"call_control_accept", callB, u"alice");
  }

  // Alice hangs up the connected call: both sides end it, each wrote its two
  // history records once and then rewrote them, and both calls leave their
  // engines (the libraries go with them).
  void HangUpAndCheck(milliseconds bound) {
    Side& alice = sides_[0];
    Side& bob = sides_[1];
    alice.Request(u"call_control_hangup", callA_, u"bob");
    ASSERT_TRUE(
        WaitFor([&] { return alice.HasState("call_state_terminated") && bob.HasState("call_state_terminated"); }, bound));
    EXPECT_EQ(alice.States(), (std::vector<std::string>{"call_state_alerting", "call_state_progressing",
                                                        "call_state_connected", "call_state_terminated"}));
    EXPECT_EQ(bob.States(), (std::vector<std::string>{"call_state_incoming", "call_state_progressing",
                                                      "call_state_connected", "call_state_terminated"}));
    EXPECT_EQ(alice.LastEndReason(), "call_end_reason_hanged_up");
    EXPECT_EQ(bob.LastEndReason(), "call_end_reason_hanged_up");
    for (Side* side : {&alice, &bob}) {
      std::lock_guard<std::mutex> g(side->session->lock);
      ASSERT_FALSE(side->session->states.empty());
      EXPECT_EQ(side->session->states[0].historyMessageId, -1);
      EXPECT_EQ(side->session->states[0].callRecordId, -1);
      for (std::size_t i = 1; i < side->session->states.size(); ++i) {
        EXPECT_EQ(side->session->states[i].historyMessageId, 100);
        EXPECT_EQ(side->session->states[i].callRecordId, 101);
      }
    }
    EXPECT_TRUE(WaitFor(
        [&] {
          bool empty = true;
          for (Side* side : {&alice, &bob}) {
            side->OnRoot([&] { empty = empty && side->proxy->Engine().Calls().empty(); });
          }
          return empty;
        },
        bound));
  }

  // Both sides on the real call library instead of the paired fakes.
  // Each side's voice engine on WAV files (a silent microphone, a recorded
  // speaker), so that both have devices.
  void UseRealLibrary() {
    realLibrary_ = true;
    const std::string mic = (folder_.Path() / "mic.wav").string();
    vexa_voice_test::WriteWav(mic, std::vector<std::int16_t>(16000 * 10, 0), 16000);
    previousVoice_ = voip::SetVoiceWrapperMaker([this, mic] {
      const std::string speaker = (folder_.Path() / ("spk" + std::to_string(made_++) + ".wav")).string();
      return std::make_unique<voip::VoEWrap>(
          voe::VoiceEngineImpl::Create(),
          voip::DebugLookup{[mic, speaker](const char* key, const std::string& def) {
                              const std::string k(key);
                              return k == "audioFileMic" ? mic : k == "audioFileSpk" ? speaker : def;
                            },
                            [](const char*, std::int32_t def) { return def; }});
    });
    previousSessions_ = voip::SetCallSessionMaker(voip::RealCallSessionMaker(vexa_call_pair::LoopbackTransports()));
  }

  bool realLibrary_ = false;
  velkin_test::TempFolder folder_;
  std::atomic<int> made_{0};
  voip::CallSessionMaker previousSessions_;
  voip::VoiceWrapperMaker previousVoice_;
  Side sides_[2];
  platform::Guid callA_;
  std::shared_ptr<velkin_test::FakeVoipJournal> journal_ = std::make_shared<velkin_test::FakeVoipJournal>();
  root_test::EventLog settingsLog_;
  std::shared_ptr<root_test::RecordingSettings> settings_;
  std::shared_ptr<XOBRA_ISettings> previousSettings_;
  p2p::VoipCreator previousCreator_;
};

TEST_F(CallEndToEndTest, VoiceCallPlacedRungAcceptedConnectedHungUp) {
  StartClients();
  Side& alice = sides_[0];
  Side& bob = sides_[1];
  ASSERT_NO_FATAL_FAILURE(PlaceAndAccept());
  ASSERT_TRUE(WaitFor([&] { return alice.HasState("call_state_progressing"); }));
  // The caller's library repeats its offer once the callee has answered
  // (the callee had no peer for the first one).
  alice.OnRoot([&] {
    auto* call = static_cast<p2p::CWebRtcCall*>(alice.proxy->Engine().Calls().at(0).get());
    FakeCallOf(*call)->RaiseSignallingData("bob", "fake-signal side=0 label=bob");
  });
  ASSERT_TRUE(WaitFor([&] { return alice.HasState("call_state_connected") && bob.HasState("call_state_connected"); }));
  ASSERT_NO_FATAL_FAILURE(HangUpAndCheck(milliseconds(5000)));
  // The GUI requests were answered without errors.
  ASSERT_TRUE(WaitFor([&] { return alice.Results().size() == 2 && bob.Results().size() == 1; }));
  for (auto& r : alice.Results()) EXPECT_FALSE(r->GetValue(u"operation_contact_error_type"));
  EXPECT_EQ(Text(bob.Results()[0], u"call_control"), "call_control_accept");
}

// The same call over the real call library: media really connects (state
// 2) between the two in-process engines before the hang-up.
TEST_F(CallEndToEndTest, VoiceCallOverTheRealLibrary) {
  UseRealLibrary();
  StartClients();
  Side& alice = sides_[0];
  Side& bob = sides_[1];
  ASSERT_NO_FATAL_FAILURE(PlaceAndAccept());
  ASSERT_TRUE(WaitFor([&] { return alice.HasState("call_state_connected") && bob.HasState("call_state_connected"); },
                      milliseconds(30000)));
  ASSERT_NO_FATAL_FAILURE(HangUpAndCheck(milliseconds(30000)));
}

TEST_F(CallEndToEndTest, Decline) {
  StartClients();
  Side& alice = sides_[0];
  Side& bob = sides_[1];
  const platform::Guid callB = PlaceCall();
  bob.Request(u"call_control_decline", callB, u"alice");
  ASSERT_TRUE(WaitFor([&] { return alice.HasState("call_state_terminated") && bob.HasState("call_state_terminated"); }));
  EXPECT_EQ(alice.LastEndReason(), "call_end_reason_declined");
  EXPECT_EQ(bob.LastEndReason(), "call_end_reason_cancelled");
  EXPECT_FALSE(bob.libraryTaken.load());  // the callee never started media
}

TEST_F(CallEndToEndTest, RingTimeout) {
  StartClients(/*ringMsA*/ 200, /*ringMsB*/ 60000);
  Side& alice = sides_[0];
  Side& bob = sides_[1];
  PlaceCall();
  ASSERT_TRUE(WaitFor([&] { return alice.HasState("call_state_terminated") && bob.HasState("call_state_terminated"); }));
  EXPECT_EQ(alice.LastEndReason(), "call_end_reason_no_answer");
  EXPECT_EQ(bob.LastEndReason(), "call_end_reason_missed");
}

}  // namespace
