// Calls between two in-process clients, end to end. Ann's client is the
// whole program below the window: the real GUI dispatcher and its call
// manager, the chat window and the in-call block on their views, the real
// root dispatcher, the core's call part and a test session whose network
// carries her call signals. Bob's client is the core alone (a root
// dispatcher with the core's call part and a recording session, answered
// through the core's call API), because the GUI keeps one dispatcher and
// its views' caches per process. The two fake call libraries are paired,
// so media connects once both sides have started.
//
// Time is the test clock: it moves only when the test advances it, which
// ticks the GUI's timers and the core's connected time alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/media.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/call_timer.h"
#include "GUI/calls/video_block.h"
#include "GUI/calls/video_page.h"
#include "GUI/chat/call_message_data_item.h"
#include "GUI/chat/history_control.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/main/gui_types.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/im_container.h"
#include "core/p2p/call_engine_proxy.h"
#include "core/p2p/call_system_objects.h"
#include "core/p2p/voip_factory.h"
#include "core/p2p/webrtc_call.h"
#include "platform/media/devices/device_information.h"
#include "platform/system/display_request.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/core_call_peer.h"
#include "tests/support/fake_voip.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/recording_media_element.h"
#include "tests/support/scripted_device_source.h"

namespace calls_between_clients_test {
namespace {

using GUI::CCall;
using platform::Ref;
using platform::String;
using platform::media::devices::DeviceClass;
using Lines = std::vector<std::string>;

// Which client's root thread runs here: 0 ann's, 1 bob's (the library
// creator is one per process and hands each client its own library).
thread_local int tls_client = -1;

// Records the screen holds instead of asking the desktop.
class RecordingInhibitor : public platform::system::ScreenInhibitor {
 public:
  std::uint32_t Inhibit() override { return static_cast<std::uint32_t>(++holds); }
  void Release(std::uint32_t cookie) override { released.push_back(cookie); }
  int holds = 0;
  std::vector<std::uint32_t> released;
};

// What must stand before ann's GUI is made (its call manager lists the
// devices at once) and go after both clients: the device lists, the screen
// inhibitor, the sounds' players, the paired call libraries and the
// library's renderers.
class ProcessParts {
 public:
  ProcessParts() {
    platform::media::devices::SetDeviceSource(devices);
    platform::system::SetScreenInhibitor(inhibitor);
    velkin_test::FakeVoIP::Pair(*libraries_[0], *libraries_[1]);
    previous_voip_ = p2p::SetVoipCreator([this](voip::SystemObjects*, voip::VoIP::CreatePrms*) -> voip::VoIP* {
      if (tls_client < 0 || tls_client > 1) return nullptr;
      // One library per client and test; the engine owns it once taken.
      if (taken_[tls_client].exchange(true)) return nullptr;
      return libraries_[tls_client];
    });
    previous_render_ = p2p::SetVideoRenderCreator([j = journal](const Ref<platform::Object>& panel) {
      return new velkin_test::FakeVideoRender(panel, j);
    });
  }
  ~ProcessParts() {
    p2p::SetVideoRenderCreator(previous_render_);
    p2p::SetVoipCreator(previous_voip_);
    for (int i = 0; i < 2; ++i) {
      if (!taken_[i]) delete libraries_[i];
    }
    p2p::CallSystemObjects::ResetForTest();
    platform::system::SetScreenInhibitor(nullptr);
    platform::media::devices::SetDeviceSource(nullptr);
  }
  ProcessParts(const ProcessParts&) = delete;
  ProcessParts& operator=(const ProcessParts&) = delete;

  bool Taken(int client) const { return taken_[client].load(); }

  std::shared_ptr<velkin_test::ScriptedDeviceSource> devices = std::make_shared<velkin_test::ScriptedDeviceSource>();
  std::shared_ptr<RecordingInhibitor> inhibitor = std::make_shared<RecordingInhibitor>();
  std::shared_ptr<velkin_test::FakeVoipJournal> journal = std::make_shared<velkin_test::FakeVoipJournal>();
  velkin_test::ScopedRecordingMedia media;

 private:
  velkin_test::FakeVoIP* libraries_[2] = {new velkin_test::FakeVoIP({}, journal),
                                          new velkin_test::FakeVoIP({}, journal)};
  std::atomic<bool> taken_[2] = {false, false};
  p2p::VoipCreator previous_voip_;
  p2p::VideoRenderCreator previous_render_;
};

class CallsBetweenClientsTest : public ::testing::Test {
 protected:
  CallsBetweenClientsTest() {
    GUI::RegisterProgramTypes();
    rig_.callEngineProxy = [this] {
      auto proxy = std::make_unique<CCallEngineProxy>();
      ann_proxy_ = proxy.get();
      return std::unique_ptr<ICallEngineProxy>(std::move(proxy));
    };
    rig_.Start();
    rig_.OnRoot([] { tls_client = 0; });
    EXPECT_EQ(bob_client_.Start(), 0);
    EXPECT_TRUE(bob_client_.OnRoot([] { tls_client = 1; }));

    rig_.SignIn(u"ann", u"velkin");
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    session_ = rig_.Session(u"ann", u"velkin");
    if (!account_ || !session_) return;
    // Bob in ann's list, able to take voice and video calls; ann's login
    // succeeds (her own status and her contacts' reach the GUI).
    rig_.OnRoot([this] { ListBob(); });
    rig_.ReportContactList(session_);
    rig_.OnRoot([this] {
      session_->SetRequestedStatus(session_->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
      session_->NotifyContactsStatuses();
    });
    rig_.Settle();
    bob_ = account_->GetContacts() ? account_->GetContacts()->FindContact(u"bob") : nullptr;

    // The network between the two: ann's signals reach bob's root
    // dispatcher; bob's reach ann's as her contact bob's (the one her
    // session lists when the signal arrives); a VoIP-session request of
    // ann's is answered on her root thread.
    CRootDispatcher* ann_root = rig_.Root();
    std::weak_ptr<container_test::TestSession> weak_session = session_;
    auto deliver = [ann_root, weak_session](std::shared_ptr<p2p::SignallingMessage> message) {
      ann_root->Post([ann_root, weak_session, message] {
        auto session = weak_session.lock();
        auto from = session ? session->FindContact(XOBRA_CString(u"bob")) : nullptr;
        return from ? ann_root->OnCallSignalling(message, from) : 0;
      });
    };
    container_test::TestSession::CallCarrier carrier;
    carrier.send = [this](const XOBRA_CString&, const p2p::SignallingMessage& message) {
      bob_client_.Receive(message);
      return true;
    };
    carrier.allocate = [deliver](const XOBRA_CString&, bool) {
      deliver(std::make_shared<p2p::SignallingMessage>(call_test::VoipSession(platform::Guid::NewGuid())));
      return true;
    };
    session_->CarryCalls(std::move(carrier));
    bob_client_.Carry(
        [deliver](const p2p::SignallingMessage& message) { deliver(std::make_shared<p2p::SignallingMessage>(message)); });

    Follow();
  }

  ~CallsBetweenClientsTest() override {
    // Bob's client stops first: a signal of ann's that is still on its way
    // then meets a stopped queue, never a destroyed one.
    bob_client_.Stop();
    rig_.StopCore();
    parts_.devices->CompleteAllEmpty();  // a running listing keeps its continuation
    driver_.RunIdle();
  }

  GUI::CCallManager& Manager() { return *rig_.Gui().GetCallManager(); }

  // On ann's root thread: her session lists bob, with the voice and video
  // features of his status.
  void ListBob() {
    auto bob = session_->AddFriend(u"bob");
    if (auto status = bob->GetStatus()) status->SetFeatureFlags(0x81);
  }

  // Ann's journal: the hub's call events, the manager's new calls and state
  // changes, in order.
  void Follow() {
    auto hub = rig_.Gui().GetNotificationManager();
    hub->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<GUI::CContactChatActivationArgs>& a) {
      events_.push_back("activation " + std::to_string(a->Reason) + " " + Login(a->Contact()));
    });
    hub->CallMessage.add([this](const Ref<platform::Object>&, const Ref<GUI::CCallMessageArgs>& a) {
      events_.push_back("call message " + Login(a->Contact()));
    });
    hub->IncomingCall.add([this](const Ref<platform::Object>&, const Ref<GUI::CIncomingCallArgs>& a) {
      events_.push_back("incoming call " + Login(a->Contact()));
    });
    hub->TotalCalls.add([this](const Ref<platform::Object>&, const Ref<GUI::CTotalCallsEventArgs>& a) {
      events_.push_back("totals " + std::to_string(a->CallCount()) + "/" + std::to_string(a->IncomingOrLaterCallCount()) +
                        "/" + std::to_string(a->AlertingCallCount()));
    });
    Manager().CallCreated.add([this](const Ref<platform::Object>&, const Ref<CCall>& c) {
      events_.push_back("created " + Login(c->Contact()));
      created_ = c;
    });
    Manager().CallStateChanged.add([this](const Ref<platform::Object>&, const Ref<CCall>& c) {
      events_.push_back("state " + std::to_string(c->State()) + " reason " + std::to_string(c->EndReason()));
    });
  }
  static std::string Login(const Ref<GUI::CContact>& contact) { return contact ? contact->Login().ToUtf8() : "none"; }
  // The journal from `from` on.
  Lines EventsFrom(std::size_t from) const {
    return from < events_.size() ? Lines(events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end()) : Lines{};
  }

  // The call sounds ann's players were given, in order ("ring", "dialing",
  // "end", "disconnect").
  Lines Sounds() const {
    static const std::map<std::string, std::string> names = {{"voip_ring.mp3", "ring"},
                                                             {"voip_dialing.mp3", "dialing"},
                                                             {"voiceend.mp3", "end"},
                                                             {"voip_disconnect.mp3", "disconnect"}};
    Lines out;
    for (const auto& line : parts_.media.Log().With("source ")) {
      for (const auto& [file, name] : names) {
        if (line.find(" " + file + " ") != std::string::npos) out.push_back(name);
      }
    }
    return out;
  }

  // Ann's chat with bob, open with its first (empty) history batch.
  Ref<GUI::MessageBlockControl> OpenChat() {
    auto chat = bob_->ActiveControls()->MessageBlock();
    if (chat && (!chat->History() || !chat->History()->Rows())) {
      chat->AddHistoryItems(platform::make<GUI::CHistoryMessagesList>());
    }
    rig_.Settle();
    return chat;
  }
  // The call rows of a chat.
  static std::vector<Ref<GUI::CCallMessageDataItem>> CallRows(const Ref<GUI::MessageBlockControl>& chat) {
    std::vector<Ref<GUI::CCallMessageDataItem>> out;
    if (!chat || !chat->History() || !chat->History()->Rows()) return out;
    for (const auto& row : *chat->History()->Rows()) {
      if (auto call_row = platform::as<GUI::CCallMessageDataItem>(row)) out.push_back(call_row);
    }
    return out;
  }

  // Waits for the microphone access the manager asks before a start or an
  // accept (a listing of the recording devices) and grants it.
  ::testing::AssertionResult GrantMicrophone(std::size_t listings_before) {
    if (!rig_.PumpUntil([&] { return parts_.devices->Count(DeviceClass::AudioCapture) > listings_before; })) {
      return ::testing::AssertionFailure() << "no microphone access was asked";
    }
    const std::size_t last = parts_.devices->Count(DeviceClass::AudioCapture) - 1;
    parts_.devices->Complete(DeviceClass::AudioCapture, last, {{u"mic-1", u"Microphone", true}});
    rig_.Settle();
    return ::testing::AssertionSuccess();
  }

  // The caller's library sends its offer again once the callee has
  // answered: the callee's library drops an offer that comes before its
  // own session (a later one, or a connected pair, changes nothing).
  // `client` is the caller, `to` the login the offer goes to.
  void RepeatOffer(int client, const char16_t* to) {
    auto repeat = [client, to](CCallEngineProxy* proxy) {
      if (!proxy || proxy->Engine().Calls().empty()) return;
      auto* call = static_cast<p2p::CWebRtcCall*>(proxy->Engine().Calls().front().get());
      if (auto* fake = call_test::FakeCallOf(*call)) {
        fake->RaiseSignallingData(platform::Utf16ToUtf8(to), "fake-signal side=" + std::to_string(client));
      }
    };
    if (client == 0) {
      rig_.OnRoot([&] { repeat(ann_proxy_); });
    } else {
      bob_client_.OnRoot([&] { repeat(bob_client_.Proxy()); });
    }
  }

  // Both libraries report the call connected: ann's manager and bob's core
  // see state 4.
  ::testing::AssertionResult BothConnected(const Ref<CCall>& call) {
    if (!rig_.PumpUntil([&] { return call->State() == CCall::kStateConnected; })) {
      return ::testing::AssertionFailure() << "ann's call stayed in state " << call->State();
    }
    if (!velkin_test::CoreCallPeer::WaitFor([&] { return bob_client_.HasState("call_state_connected"); })) {
      return ::testing::AssertionFailure() << "bob's call never connected";
    }
    return ::testing::AssertionSuccess();
  }

  // Ann's running call holds the screen, polls the devices and counts its
  // time; an ended one does none of it.
  bool ScreenHeld() { return static_cast<bool>(Manager().DisplayRequest()); }
  bool Polling() {
    auto monitor = Manager().DeviceMonitor();
    return monitor && monitor->Timer() && monitor->Timer()->IsEnabled();
  }
  static bool Counting(const Ref<CCall>& call) {
    return call->Timer() && call->Timer()->Timer() && call->Timer()->Timer()->IsEnabled();
  }

  // Bob's state reports as his session stored them: one conversation
  // record, written first and then rewritten in place.
  ::testing::AssertionResult OneRecordOnBobsSide() {
    std::lock_guard<std::mutex> g(bob_client_.Session().lock);
    const auto& states = bob_client_.Session().states;
    if (states.empty()) return ::testing::AssertionFailure() << "no state reached bob's session";
    if (states[0].historyMessageId != -1) return ::testing::AssertionFailure() << "the first report was not new";
    for (std::size_t i = 1; i < states.size(); ++i) {
      if (states[i].historyMessageId != 100) {
        return ::testing::AssertionFailure() << "report " << i << " wrote record " << states[i].historyMessageId;
      }
    }
    return ::testing::AssertionSuccess();
  }
  // The connected time of bob's last report, in seconds.
  std::uint32_t BobsSeconds() {
    std::lock_guard<std::mutex> g(bob_client_.Session().lock);
    const auto& states = bob_client_.Session().states;
    return states.empty() ? 0u : states.back().info.connectedMs / 1000;
  }

  ProcessParts parts_;
  // Before the rig: its hub and manager may still raise while it goes.
  Lines events_;
  velkin_test::GuiEndToEnd rig_;
  // After the rig: its window is the one the pages show in.
  platform::xaml::testing::XamlTestDriver driver_;
  // The current application: the views find the program's types through it.
  Ref<GUI::App> app_ = platform::make<GUI::App>(nullptr);
  velkin_test::CoreCallPeer bob_client_{u"bob", u"ann"};
  CCallEngineProxy* ann_proxy_ = nullptr;  // owned by ann's root dispatcher; root thread only
  Ref<GUI::CBaseIM> account_;
  std::shared_ptr<container_test::TestSession> session_;
  Ref<GUI::CContact> bob_;
  Ref<CCall> created_;  // the call ann's manager made last
};

// Ann calls bob from the manager (as the chat's and the block's call buttons
// do), bob accepts, ann hangs up after three seconds.
TEST_F(CallsBetweenClientsTest, AnnsCallIsAnnouncedRungConnectedAndHungUp) {
  ASSERT_TRUE(bob_);
  auto chat = OpenChat();
  ASSERT_TRUE(chat);
  events_.clear();

  // The microphone access comes first; only then is the call made and
  // the create request sent.
  const std::size_t listings = parts_.devices->Count(DeviceClass::AudioCapture);
  Manager().StartCall(bob_, CCall::kTypeVoice);
  rig_.Settle();
  EXPECT_TRUE(Manager().Calls().empty());
  ASSERT_TRUE(GrantMicrophone(listings));
  ASSERT_EQ(Manager().Calls().size(), 1u);
  const Ref<CCall> call = Manager().Calls()[0];
  ASSERT_TRUE(velkin_test::CoreCallPeer::WaitFor([&] { return !bob_client_.Incoming().empty(); }));
  EXPECT_EQ(velkin_test::CoreCallPeer::Text(bob_client_.Incoming()[0], u"contact_login"), "ann");
  ASSERT_TRUE(rig_.PumpUntil([&] { return call->State() == CCall::kStateAlerting; }));
  EXPECT_EQ(events_, (Lines{"activation 7 bob", "call message bob", "totals 1/0/0", "created bob", "state 2 reason 0"}));
  EXPECT_EQ(bob_->ActiveCall(), call);
  rig_.Settle();
  EXPECT_EQ(Sounds(), (Lines{"dialing"}));

  // Bob accepts; both libraries connect.
  bob_client_.Request(u"call_control_accept", bob_client_.IncomingCallId());
  ASSERT_TRUE(rig_.PumpUntil([&] { return call->State() >= CCall::kStateProgressing; }));
  RepeatOffer(0, u"bob");
  ASSERT_TRUE(BothConnected(call));
  EXPECT_TRUE(Counting(call));
  EXPECT_TRUE(ScreenHeld());
  EXPECT_EQ(parts_.inhibitor->holds, 1);
  EXPECT_TRUE(Polling());

  driver_.AdvanceClock(3000);
  EXPECT_EQ(call->Seconds(), 3);

  const std::size_t mark = events_.size();
  Manager().HangupCall(call->CallId());
  ASSERT_TRUE(rig_.PumpUntil([&] { return Manager().Calls().empty(); }));
  rig_.Settle();
  EXPECT_EQ(EventsFrom(mark), (Lines{"state 5 reason 1", "totals 0/0/0"}));
  EXPECT_EQ(Sounds(), (Lines{"dialing", "end"}));
  EXPECT_FALSE(ScreenHeld());
  EXPECT_EQ(parts_.inhibitor->released, (std::vector<std::uint32_t>{1}));
  EXPECT_FALSE(Polling());
  EXPECT_FALSE(Counting(call));
  EXPECT_FALSE(bob_->ActiveCall());

  // Bob's side ended it as hung up, three seconds long, in one record.
  ASSERT_TRUE(velkin_test::CoreCallPeer::WaitFor([&] { return bob_client_.HasState("call_state_terminated"); }));
  EXPECT_EQ(bob_client_.States(), (Lines{"call_state_incoming", "call_state_progressing", "call_state_connected",
                                         "call_state_terminated"}));
  EXPECT_EQ(bob_client_.LastEndReason(), "call_end_reason_hanged_up");
  EXPECT_TRUE(OneRecordOnBobsSide());
  EXPECT_EQ(BobsSeconds(), 3u);

  // Ann's chat holds one row for the call, with its length.
  const auto rows = CallRows(chat);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]->Text().ToUtf8().ends_with(",  00:03")) << rows[0]->Text().ToUtf8();
  EXPECT_EQ(rows[0]->ReasonTag(), u"call_end_reason_hanged_up");
}

// Bob calls ann: her client announces the call, rings, accepts it from the
// chat's row, and bob hangs up after four seconds.
TEST_F(CallsBetweenClientsTest, BobsCallIsAnnouncedRungAcceptedFromTheChatAndEndedByBob) {
  ASSERT_TRUE(bob_);
  auto chat = OpenChat();
  ASSERT_TRUE(chat);
  events_.clear();

  const platform::Guid bobs_call = platform::Guid::NewGuid();
  bob_client_.Request(u"call_control_create", bobs_call);
  ASSERT_TRUE(rig_.PumpUntil([&] { return !Manager().Calls().empty() && Manager().Calls()[0]->State() == 1; }));
  const Ref<CCall> call = Manager().Calls()[0];
  EXPECT_FALSE(call->IsOutgoing());
  rig_.Settle();
  // A new call counts only in the first total until its first state.
  EXPECT_EQ(events_, (Lines{"activation 7 bob", "call message bob", "incoming call bob", "totals 1/0/0",
                            "state 1 reason 0"}));
  EXPECT_EQ(Sounds(), (Lines{"ring"}));
  EXPECT_TRUE(bob_client_.HasState("call_state_alerting"));

  // The row in ann's chat offers the answer; accepting asks for the
  // microphone first.
  auto rows = CallRows(chat);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->Call(), call);
  EXPECT_EQ(rows[0]->ButtonsAcceptDeclineVisibility(), platform::xaml::Visibility::Visible);
  const std::size_t listings = parts_.devices->Count(DeviceClass::AudioCapture);
  rows[0]->AcceptVoice();
  ASSERT_TRUE(GrantMicrophone(listings));
  ASSERT_TRUE(rig_.PumpUntil([&] { return call->State() >= CCall::kStateProgressing; }));
  EXPECT_EQ(bob_->ActiveCall(), call);
  RepeatOffer(1, u"ann");
  ASSERT_TRUE(BothConnected(call));
  EXPECT_TRUE(Counting(call));
  EXPECT_TRUE(ScreenHeld());
  EXPECT_TRUE(Polling());
  EXPECT_EQ(rows[0]->ButtonHangupVisibility(), platform::xaml::Visibility::Visible);

  driver_.AdvanceClock(4000);
  bob_client_.Request(u"call_control_hangup", bobs_call);
  ASSERT_TRUE(rig_.PumpUntil([&] { return Manager().Calls().empty(); }));
  rig_.Settle();
  EXPECT_EQ(call->EndReason(), 1);
  EXPECT_EQ(Sounds(), (Lines{"ring", "end"}));
  EXPECT_FALSE(ScreenHeld());
  EXPECT_EQ(parts_.inhibitor->released.size(), 1u);
  EXPECT_FALSE(Polling());
  EXPECT_FALSE(Counting(call));

  ASSERT_TRUE(velkin_test::CoreCallPeer::WaitFor([&] { return bob_client_.HasState("call_state_terminated"); }));
  EXPECT_EQ(bob_client_.States(), (Lines{"call_state_alerting", "call_state_progressing", "call_state_connected",
                                         "call_state_terminated"}));
  EXPECT_TRUE(OneRecordOnBobsSide());
  EXPECT_EQ(BobsSeconds(), 4u);

  rows = CallRows(chat);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0]->Text().ToUtf8().ends_with(",  00:04")) << rows[0]->Text().ToUtf8();
}

// Bob declines ann's call: the disconnect sound, and the reason in her row.
TEST_F(CallsBetweenClientsTest, ADeclinedCallEndsWithTheDisconnectSoundAndTheReasonInTheRow) {
  ASSERT_TRUE(bob_);
  auto chat = OpenChat();
  const std::size_t listings = parts_.devices->Count(DeviceClass::AudioCapture);
  Manager().StartCall(bob_, CCall::kTypeVoice);
  ASSERT_TRUE(GrantMicrophone(listings));
  ASSERT_EQ(Manager().Calls().size(), 1u);
  const Ref<CCall> call = Manager().Calls()[0];
  ASSERT_TRUE(velkin_test::CoreCallPeer::WaitFor([&] { return !bob_client_.Incoming().empty(); }));

  bob_client_.Request(u"call_control_decline", bob_client_.IncomingCallId());
  ASSERT_TRUE(rig_.PumpUntil([&] { return Manager().Calls().empty(); }));
  rig_.Settle();
  EXPECT_EQ(call->State(), CCall::kStateTerminated);
  EXPECT_EQ(call->EndReason(), 5);
  EXPECT_EQ(Sounds(), (Lines{"dialing", "disconnect"}));
  EXPECT_FALSE(ScreenHeld());
  EXPECT_EQ(parts_.inhibitor->holds, 0);
  EXPECT_FALSE(bob_->ActiveCall());
  EXPECT_FALSE(parts_.Taken(1));  // bob never started media

  const auto rows = CallRows(chat);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->ReasonTag(), u"call_end_reason_declined");
  const std::string reason = ". " + LoadResourceString(u"call_end_reason_declined").ToUtf8();
  EXPECT_TRUE(rows[0]->Text().ToUtf8().ends_with(reason)) << rows[0]->Text().ToUtf8();
}

// The core refuses a call to a contact its session no longer lists: the
// call ends at once (state 5, internal error), and the contact is free for
// the next call, which rings at bob once the session lists him again.
TEST_F(CallsBetweenClientsTest, ACreateTheCoreRefusesEndsTheCallAndLeavesTheContactFree) {
  ASSERT_TRUE(bob_);
  rig_.OnRoot([this] {
    if (auto listed = session_->FindContact(XOBRA_CString(u"bob"))) session_->RemoveContactFromTree(listed);
  });
  events_.clear();
  std::size_t listings = parts_.devices->Count(DeviceClass::AudioCapture);
  Manager().StartCall(bob_, CCall::kTypeVoice);
  ASSERT_TRUE(GrantMicrophone(listings));
  const Ref<CCall> refused = created_;
  ASSERT_TRUE(refused);
  ASSERT_TRUE(rig_.PumpUntil([&] { return Manager().Calls().empty(); }));
  rig_.Settle();
  EXPECT_EQ(refused->State(), CCall::kStateTerminated);
  EXPECT_EQ(refused->EndReason(), 17);
  EXPECT_EQ(events_, (Lines{"activation 7 bob", "call message bob", "totals 1/0/0", "created bob", "state 5 reason 17",
                            "totals 0/0/0"}));
  EXPECT_FALSE(bob_->ActiveCall());
  EXPECT_TRUE(bob_client_.Incoming().empty());
  EXPECT_FALSE(parts_.Taken(0));

  rig_.OnRoot([this] { ListBob(); });
  listings = parts_.devices->Count(DeviceClass::AudioCapture);
  Manager().StartCall(bob_, CCall::kTypeVoice);
  ASSERT_TRUE(GrantMicrophone(listings));
  ASSERT_EQ(Manager().Calls().size(), 1u);
  EXPECT_NE(Manager().Calls()[0], refused);
  EXPECT_TRUE(velkin_test::CoreCallPeer::WaitFor([&] { return !bob_client_.Incoming().empty(); }));
  ASSERT_TRUE(rig_.PumpUntil([&] { return Manager().Calls()[0]->State() == CCall::kStateAlerting; }));
}

// The in-call block's voice button places the call through both
// dispatchers; bob accepts; the call page's hang-up ends it; the block
// shows the end reason and then idle; the call's page and renders go.
TEST_F(CallsBetweenClientsTest, TheBlocksVoiceButtonCallsBobAndThePagesHangupEndsTheCall) {
  ASSERT_TRUE(bob_);
  driver_.SetWindowSize(1000, 700);
  auto block = bob_->ActiveControls()->VideoBlock();
  ASSERT_TRUE(block && block->mpButtonCallVoice);
  driver_.SetContent(block);
  driver_.RunIdle();
  block->RefreshCallState();
  // What the block shows at each state of the call, seen after it ran.
  auto shown = [](const Ref<platform::xaml::UIElement>& e) {
    return e && e->Visibility() == platform::xaml::Visibility::Visible;
  };
  Lines views;
  auto view = [&](const Ref<CCall>& c) {
    std::string line = std::to_string(c->State()) + ":";
    if (shown(block->mpCallBlock)) line += " call buttons";
    if (shown(block->mpAcceptDeclineBlock)) line += " accept";
    if (shown(block->mpVoiceControlBlock)) line += " in-call bar";
    if (block->mpProgress && block->mpProgress->IsActive()) line += " spinning";
    if (shown(block->mpCallTime)) line += " time " + block->mpCallTime->Text().ToUtf8();
    if (shown(block->mpCallStatus)) line += " status";
    return line;
  };
  // Unfollowed when the test ends, however it ends.
  struct Following {
    GUI::CCallManager& manager;
    platform::EventRegistrationToken token;
    ~Following() { manager.CallStateChanged.remove(token); }
  } following{Manager(), Manager().CallStateChanged.add(
                             [&](const Ref<platform::Object>&, const Ref<CCall>& c) { views.push_back(view(c)); })};
  EXPECT_TRUE(shown(block->mpCallBlock));

  const int renders_before = velkin_test::FakeVideoRender::Live();
  const std::size_t listings = parts_.devices->Count(DeviceClass::AudioCapture);
  ASSERT_TRUE(driver_.Click(block->mpButtonCallVoice));
  ASSERT_TRUE(GrantMicrophone(listings));
  ASSERT_EQ(Manager().Calls().size(), 1u);
  platform::WeakRef<CCall> weak_call(Manager().Calls()[0]);
  Ref<CCall> call = weak_call.Resolve();
  ASSERT_TRUE(velkin_test::CoreCallPeer::WaitFor([&] { return !bob_client_.Incoming().empty(); }));
  ASSERT_TRUE(rig_.PumpUntil([&] { return call->State() == CCall::kStateAlerting; }));
  bob_client_.Request(u"call_control_accept", bob_client_.IncomingCallId());
  ASSERT_TRUE(rig_.PumpUntil([&] { return call->State() >= CCall::kStateProgressing; }));
  RepeatOffer(0, u"bob");
  ASSERT_TRUE(BothConnected(call));
  driver_.RunIdle();
  EXPECT_EQ(views, (Lines{"2: in-call bar spinning status", "3: in-call bar spinning status",
                          "4: in-call bar time 00:00 status"}));

  // The duration ticks on the block.
  driver_.AdvanceClock(2000);
  EXPECT_EQ(block->mpCallTime->Text(), String(u"00:02"));

  // The page's hang-up ends the call on both sides.
  auto page = call->VideoPage();
  ASSERT_TRUE(page && page->mpButtonHangup);
  EXPECT_GT(velkin_test::FakeVideoRender::Live(), renders_before);  // the page's renders
  ASSERT_TRUE(driver_.Click(page->mpButtonHangup));
  ASSERT_TRUE(rig_.PumpUntil([&] { return Manager().Calls().empty(); }));
  driver_.RunIdle();
  EXPECT_EQ(views.back(), "5: status");
  EXPECT_EQ(block->mpCallStatus->Text(), LoadResourceString(u"call_end_reason_hanged_up"));
  ASSERT_TRUE(velkin_test::CoreCallPeer::WaitFor([&] { return bob_client_.HasState("call_state_terminated"); }));
  EXPECT_EQ(bob_client_.LastEndReason(), "call_end_reason_hanged_up");

  // Two seconds later the block is idle again.
  driver_.AdvanceClock(1900);
  EXPECT_TRUE(shown(block->mpCallStatus));
  driver_.AdvanceClock(100);
  EXPECT_FALSE(shown(block->mpCallStatus));
  EXPECT_TRUE(shown(block->mpCallBlock));

  // Released, the call frees its page, and the page its renders.
  page = nullptr;
  call = nullptr;
  created_ = nullptr;
  driver_.RunIdle();
  rig_.Settle();
  EXPECT_FALSE(weak_call.Resolve());
  EXPECT_TRUE(rig_.PumpUntil([&] { return velkin_test::FakeVideoRender::Live() == renders_before; }))
      << velkin_test::FakeVideoRender::Live() << " renders alive";
}

}  // namespace
}  // namespace calls_between_clients_test
