// The call manager on a UI loop with the fake GUI dispatcher: core events
// written as the core sends them, the requests read from what reached the
// core, the sounds recorded instead of played.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call_manager.h"
#include "GUI/chat/call_message_data_item.h"
#include "GUI/main/gui_types.h"
#include "GUI/main/main_control.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "GUI/settings/settings.h"
#include "platform/core/box.h"
#include "platform/media/devices/microphone_access.h"
#include "platform/system/display_request.h"
#include "platform/xaml/popups.h"
#include "tests/GUI/calls/calls_test_support.h"
#include "tests/support/gui/recording_video_page.h"
#include "tests/support/gui/signed_in_accounts.h"
#include "tests/support/scripted_device_source.h"

namespace {

using calls_test::Container;
using GUI::CCall;
using GUI::CCallManager;
using GUI::CContact;
using platform::Ref;
using platform::String;
using platform::media::devices::DeviceInformation;
using platform::media::devices::Panel;
namespace popups = platform::ui::popups;

// Records the screen holds instead of asking the desktop.
class RecordingInhibitor : public platform::system::ScreenInhibitor {
 public:
  // A refusal is thrown before the count goes up, so holds counts granted requests only. The
  // cookie is fixed, and tests look for the same 7 among the released ones.
  std::uint32_t Inhibit() override {
    if (refuse) throw platform::AccessDeniedException();
    ++holds;
    return 7;
  }
  void Release(std::uint32_t cookie) override { released.push_back(cookie); }
  bool refuse = false;
  int holds = 0;
  std::vector<std::uint32_t> released;
};

// The real manager with its sound and microphone steps replaced. Plays and stops go into one list,
// so tests can check their order against each other.
class TestManager : public CCallManager {
 public:
  explicit TestManager(const Ref<GUI::CSettings>& settings) : CCallManager(settings) {}
  std::vector<std::string> sounds;
  bool microphone = true;
  bool real_microphone = false;  // the platform's access check, over the device source

 protected:
  void PlaySound(std::int32_t sound) override { sounds.push_back("play " + std::to_string(sound)); }
  void StopSound() override { sounds.push_back("stop"); }
  // Three outcomes: the platform's own check, which has priority; an immediate go-ahead, so that
  // requests can be read right after the command; or dropping the continuation, which ends the
  // command as a refused microphone does.
  void RequestMicrophoneAccess(std::function<void()> next) override {
    if (real_microphone) {
      CCallManager::RequestMicrophoneAccess(std::move(next));
    } else if (microphone) {
      next();
    }
  }
};

class CallManagerTest : public calls_test::CallsTest {
 protected:
  // The device source and the inhibitor are process-wide settings and are put in place before the
  // manager is made. The inhibitor member already exists at this point, because default member
  // initializers run before the constructor's body.
  CallManagerTest() : source_(std::make_shared<velkin_test::ScriptedDeviceSource>()) {
    platform::media::devices::SetDeviceSource(source_);
    platform::system::SetScreenInhibitor(inhibitor_);
    velkin_test::SignInAccounts(*gui_->GetIMContainer(), {{u"me@velkin.net", u"velkin"}});
    me_ = gui_->GetIMContainer()->FindIMByLogin(u"me@velkin.net", u"velkin");
    // StartCall does nothing for an offline account, so the account has to be online before a test
    // starts a call.
    me_->Status(me_->CreateOwnStatus(GUI::kStatusOnline));
    bob_ = AddContact(u"bob@velkin.net", u"Bob");
    ann_ = AddContact(u"ann@velkin.net", u"Ann");
    settings_ = gui_->GetSettings();
    manager_ = platform::make<TestManager>(settings_);
    auto hub = gui_->GetNotificationManager();
    hub->ContactChatActivation.add([this](const auto&, const Ref<GUI::CContactChatActivationArgs>& a) {
      events_.push_back("activation " + std::to_string(a->Reason));
    });
    hub->CallMessage.add([this](const auto&, const auto&) { events_.push_back("message"); });
    hub->IncomingCall.add([this](const auto&, const Ref<GUI::CIncomingCallArgs>& a) {
      events_.push_back("incoming " + a->Contact()->Login().ToUtf8());
    });
    hub->TotalCalls.add([this](const auto&, const Ref<GUI::CTotalCallsEventArgs>& a) {
      // The three counts are written in a fixed order, so "1/0/0" means one call listed that
      // appears in neither of the other two counts.
      events_.push_back("totals " + std::to_string(a->CallCount()) + "/" + std::to_string(a->IncomingOrLaterCallCount()) +
                        "/" + std::to_string(a->AlertingCallCount()));
    });
    // Takes out whatever the setup posted, so that the first Posted of a test returns its own
    // requests only.
    Posted();
  }
  // The order matters: an open dialog goes first, then the manager, then the listings still open
  // are completed and their continuations run while the source is installed. The process-wide
  // settings are reset last, so that the next test does not inherit them.
  ~CallManagerTest() override {
    if (popups::MessageDialog::Showing()) popups::MessageDialog::Dismiss();
    manager_ = nullptr;
    // Listings left open end here (an unfinished one keeps its continuation).
    source_->CompleteAllEmpty();
    driver_.RunIdle();
    platform::system::SetScreenInhibitor(nullptr);
    platform::media::devices::SetDeviceSource(nullptr);
  }

  Ref<CContact> AddContact(const char16_t* login, const char16_t* nick) {
    auto tree = me_->GetContacts();
    // The group is made with the first contact and reused for later ones, so adding a third
    // contact within a test keeps the first two.
    if (!tree->FindGroup(u"friends")) {
      auto g = platform::make<GUI::CGroup>(u"friends");
      g->IM(me_);
      tree->AddGroup(g);
    }
    auto contact = me_->CreateContact();
    contact->Login(login);
    contact->Nick(nick);
    // Contacts start offline, and the tests below start voice and even video calls to them. The
    // refusal for a missing video feature is tested with a contact that is online.
    contact->Status(me_->CreateStatus(GUI::kStatusOffline, 1));
    tree->SetContact(u"friends", contact);
    return contact;
  }
  static Container Event(std::initializer_list<std::pair<const char16_t*, Ref<platform::Object>>> values) {
    auto c = platform::make<GUI::CValueContainer>();
    for (const auto& [k, v] : values) c->SetValue(k, v);
    return c;
  }
  static Ref<platform::Object> Text(const char16_t* t) { return platform::box(String(t)); }
  Container LoginData() {
    return Event({{u"login", Text(u"me@velkin.net")}, {u"protocol", Text(u"velkin")}});
  }
  // An incoming call from `login` as the core announces it.
  platform::Guid Incoming(const char16_t* login, const char16_t* type = u"call_type_voice") {
    // Each call gets a fresh id, which is returned because later state events find the call by it.
    // The version has to be in the event: without it the manager drops the announcement.
    const platform::Guid id = platform::Guid::NewGuid();
    manager_->OnIncomingCall(Event({{u"im_login_data", LoginData()},
                                    {u"contact_login", Text(login)},
                                    {u"call_type", Text(type)},
                                    {u"call_id", platform::box(id.ToString())},
                                    {u"call_protocol_version", platform::box(std::uint32_t{1})}}));
    return id;
  }
  // The default reason suits every state before the end; a test that ends a call passes its own.
  // The version is included here too, as a state event without one is ignored.
  void State(const platform::Guid& id, const char16_t* state, const char16_t* reason = u"call_end_reason_not_ended") {
    manager_->OnCallState(Event({{u"call_id", platform::box(id.ToString())},
                                 {u"call_state", Text(state)},
                                 {u"call_substate", Text(u"")},
                                 {u"call_end_reason", Text(reason)},
                                 {u"call_protocol_version", platform::box(std::uint32_t{1})}}));
  }
  void VideoState(const platform::Guid& id, const char16_t* local, const char16_t* remote) {
    manager_->OnVideoState(Event({{u"call_id", platform::box(id.ToString())},
                                  {u"video_state_local", Text(local)},
                                  {u"video_state_remote", Text(remote)}}));
  }
  // The core's answer to the `n`th request sent: success, or the error.
  void Answer(const Container& sent, const char16_t* error = nullptr) {
    auto answer = platform::make<GUI::CValueContainer>();
    answer->SetValue(u"gui_request_id", sent->GetValue(u"gui_request_id"));
    if (error) answer->SetValue(u"operation_contact_error_type", Text(error));
    GUI::RouteGuiRequestResult(*gui_->GetRequestList(), answer);
  }
  // The started calls' ids, in order.
  platform::Guid Started(const Ref<CContact>& contact, std::int32_t type = CCall::kTypeVoice) {
    // Returns the id of the last call in the list, or an empty one if there is none. This is the
    // new call only if the start went through at once; while a prompt is open it would be the id
    // of an older call.
    manager_->StartCall(contact, type);
    return manager_->Calls().empty() ? platform::Guid() : manager_->Calls().back()->CallId();
  }

  std::shared_ptr<velkin_test::ScriptedDeviceSource> source_;
  std::shared_ptr<RecordingInhibitor> inhibitor_ = std::make_shared<RecordingInhibitor>();
  Ref<GUI::CBaseIM> me_;
  Ref<CContact> bob_, ann_;
  Ref<GUI::CSettings> settings_;
  Ref<TestManager> manager_;
  std::vector<std::string> events_;
};

TEST(CallTextsTest, StatesReasonsAndTypes) {
  struct Case {
    const char16_t* text;
    std::int32_t state;
  };
  // Anything that is not a known state text, the empty one included, becomes 6, the same number as
  // the error state.
  for (const Case& c : {Case{u"call_state_initial", 0}, Case{u"call_state_incoming", 1}, Case{u"call_state_alerting", 2},
                        Case{u"call_state_progressing", 3}, Case{u"call_state_connected", 4},
                        Case{u"call_state_terminated", 5}, Case{u"call_state_error", 6}, Case{u"call_state_other", 6},
                        Case{u"", 6}}) {
    EXPECT_EQ(GUI::CallStateFromString(c.text), c.state) << String(c.text).ToUtf8();
  }
  EXPECT_EQ(GUI::CallEndReasonFromString(u"call_end_reason_hanged_up"), 1);
  EXPECT_EQ(GUI::CallEndReasonFromString(u"call_end_reason_internal_error"), 17);
  EXPECT_EQ(GUI::CallEndReasonFromString(u"call_end_reason_interrupted"), 19);
  // The comparison is exact in case, and an unknown reason falls back to 0. Unknown call types
  // fall back to 0 as well, which is the voice type.
  EXPECT_EQ(GUI::CallEndReasonFromString(u"call_end_reason_HANGED_UP"), 0);
  EXPECT_EQ(GUI::CallTypeFromString(u"call_type_video"), 1);
  EXPECT_EQ(GUI::CallTypeFromString(u"call_type_phone"), 2);
  EXPECT_EQ(GUI::CallTypeFromString(u"other"), 0);
}

TEST_F(CallManagerTest, IncomingCallIsAnnouncedThenRingsOnItsFirstState) {
  const platform::Guid id = Incoming(u"bob@velkin.net");
  // The totals come last and show 1/0/0: the call is listed, but no state event has arrived yet.
  // For the same reason no sound has been played.
  EXPECT_EQ(events_, (std::vector<std::string>{"activation 7", "message", "incoming bob@velkin.net", "totals 1/0/0"}));
  ASSERT_EQ(manager_->Calls().size(), 1u);
  EXPECT_FALSE(manager_->Calls()[0]->IsOutgoing());
  EXPECT_TRUE(manager_->sounds.empty());
  State(id, u"call_state_incoming");
  // The ringing starts with the state event and not with the announcement, and the manager
  // remembers which call the sound belongs to.
  EXPECT_EQ(manager_->sounds, (std::vector<std::string>{"play 2"}));
  EXPECT_EQ(manager_->SoundingCall(), manager_->Calls()[0]);
}

// The chat's call row of an incoming call follows the manager to the end:
// ringing, connected with its seconds, hung up with its length; a declined
// call ends with the reason.
TEST_F(CallManagerTest, ChatCallRowFollowsTheCallToItsEnd) {
  // The row follows the call through the manager known to the GUI services, so the test's manager
  // is entered there and taken out again before the fixture lets go of it.
  gui_->call_manager = manager_;
  auto row_of = [&](const platform::Guid& id) {
    auto header = platform::make<GUI::CHistoryMessageHeader>(bob_, String(u"bob@velkin.net"), 0, 4, 0, String());
    auto row = platform::make<GUI::CCallMessageDataItem>(header);
    // The call is looked up by id, so the row has to be made while the manager still lists the
    // call.
    row->Call(manager_->FindCall(id));
    return row;
  };
  const platform::Guid id = Incoming(u"bob@velkin.net");
  auto row = row_of(id);
  ASSERT_TRUE(row->Call());
  EXPECT_TRUE(row->Call()->HasHistoryRow());
  State(id, u"call_state_incoming");
  EXPECT_EQ(row->ButtonsAcceptDeclineVisibility(), platform::xaml::Visibility::Visible);
  State(id, u"call_state_connected");
  EXPECT_EQ(row->ButtonHangupVisibility(), platform::xaml::Visibility::Visible);
  AdvanceMs(3000);
  // Three seconds of the call timer give 00:03. The running time follows a colon, while the final
  // length after the hang-up follows a comma and two spaces.
  EXPECT_TRUE(row->Text().ToUtf8().ends_with(" : 00:03")) << row->Text().ToUtf8();
  State(id, u"call_state_terminated", u"call_end_reason_hanged_up");
  // The manager has dropped the call by now, yet the row goes on showing its length, state and
  // reason.
  EXPECT_TRUE(manager_->Calls().empty());
  EXPECT_TRUE(row->Text().ToUtf8().ends_with(",  00:03")) << row->Text().ToUtf8();
  EXPECT_EQ(row->StatusTag(), u"call_state_terminated");
  EXPECT_EQ(row->ReasonTag(), u"call_end_reason_hanged_up");

  const platform::Guid declined = Incoming(u"bob@velkin.net");
  auto second = row_of(declined);
  State(declined, u"call_state_incoming");
  State(declined, u"call_state_terminated", u"call_end_reason_declined");
  EXPECT_EQ(second->ReasonTag(), u"call_end_reason_declined");
  // A call that was declined never connected, so its length is zero.
  EXPECT_EQ(second->Duration(), 0u);
  gui_->call_manager = nullptr;
}

TEST_F(CallManagerTest, MalformedIncomingEventsAreDropped) {
  // No contact, a malformed id, no version: nothing listed, nothing raised.
  Incoming(u"nobody@velkin.net");
  manager_->OnIncomingCall(Event({{u"im_login_data", LoginData()},
                                  {u"contact_login", Text(u"bob@velkin.net")},
                                  {u"call_id", Text(u"not-a-guid")},
                                  {u"call_protocol_version", platform::box(std::uint32_t{1})}}));
  // Everything is valid except for the version, which is absent; that alone is enough to drop the
  // event.
  manager_->OnIncomingCall(Event({{u"im_login_data", LoginData()},
                                  {u"contact_login", Text(u"bob@velkin.net")},
                                  {u"call_id", platform::box(platform::Guid::NewGuid().ToString())}}));
  manager_->OnCallState(Event({{u"call_id", Text(u"{bad}")}, {u"call_state", Text(u"call_state_incoming")}}));
  EXPECT_TRUE(manager_->Calls().empty());
  EXPECT_TRUE(events_.empty());
}

TEST_F(CallManagerTest, StateTableSubstateAndUnknownState) {
  const platform::Guid id = Incoming(u"bob@velkin.net");
  // The test keeps its own reference, so that the call can still be examined after the manager has
  // removed it from the list.
  const Ref<CCall> call = manager_->Calls()[0];
  manager_->OnCallState(Event({{u"call_id", platform::box(id.ToString())},
                               {u"call_state", Text(u"call_state_connected")},
                               {u"call_substate", Text(u"call_substate_reconnecting")},
                               {u"call_protocol_version", platform::box(std::uint32_t{3})}}));
  EXPECT_EQ(call->State(), 4);
  EXPECT_EQ(call->Reconnecting(), 1);
  // The event's version replaces the 1 that the announcement brought.
  EXPECT_EQ(call->ProtocolVersion(), 3);
  // A state event without a version is dropped whole.
  manager_->OnCallState(Event({{u"call_id", platform::box(id.ToString())}, {u"call_state", Text(u"call_state_error")}}));
  EXPECT_EQ(call->State(), 4);
  State(id, u"call_state_whatever", u"call_end_reason_busy");
  // The unknown state text is read as 6, the error state. It ends the call like a termination, but
  // with sound 5 where a hang-up plays 4.
  EXPECT_EQ(call->State(), 6);
  EXPECT_EQ(call->EndReason(), 7);
  EXPECT_TRUE(manager_->Calls().empty());
  EXPECT_EQ(manager_->sounds.back(), "play 5");
}

TEST_F(CallManagerTest, ConnectedCallHoldsTheScreenUntilItEnds) {
  const platform::Guid id = Started(bob_);
  // The create request goes out at once, without waiting for any state from the core.
  EXPECT_EQ(PostedOperations(), (std::vector<std::string>{"call_control_create"}));
  State(id, u"call_state_alerting");
  EXPECT_EQ(manager_->sounds, (std::vector<std::string>{"play 3"}));
  State(id, u"call_state_connected");
  // Connecting starts three things together: the call's timer, the screen hold and the watch over
  // the devices. The last two have to end again with the call.
  EXPECT_TRUE(manager_->Calls()[0]->Timer()->Timer() && manager_->Calls()[0]->Timer()->Timer()->IsEnabled());
  ASSERT_TRUE(manager_->DisplayRequest());
  EXPECT_EQ(inhibitor_->holds, 1);
  EXPECT_TRUE(manager_->DeviceMonitor()->Timer() && manager_->DeviceMonitor()->Timer()->IsEnabled());
  State(id, u"call_state_terminated", u"call_end_reason_hanged_up");
  // Sound 3 belongs to the alerting call and is stopped on connecting. The end then plays 4, with
  // no second stop because nothing was sounding any more.
  EXPECT_EQ(manager_->sounds, (std::vector<std::string>{"play 3", "stop", "play 4"}));
  EXPECT_FALSE(manager_->DisplayRequest());
  EXPECT_EQ(inhibitor_->released, (std::vector<std::uint32_t>{7}));
  EXPECT_FALSE(manager_->DeviceMonitor()->Timer()->IsEnabled());
  EXPECT_TRUE(manager_->Calls().empty());
  EXPECT_FALSE(bob_->ActiveCall());
}

TEST_F(CallManagerTest, RefusedScreenHoldDoesNotKeepAnEndedCall) {
  // The inhibitor now throws when the call connects. The exception must not break the handling of
  // the states, or the ended call would stay in the list.
  inhibitor_->refuse = true;
  const platform::Guid id = Started(bob_);
  State(id, u"call_state_connected");
  EXPECT_FALSE(manager_->DisplayRequest());
  State(id, u"call_state_terminated", u"call_end_reason_hanged_up");
  EXPECT_TRUE(manager_->Calls().empty());
}

TEST_F(CallManagerTest, FailedCreateEndsTheCallAndFreesTheContact) {
  std::vector<std::int32_t> seen;
  manager_->CallStateChanged.add([&](const auto&, const Ref<CCall>& c) { seen.push_back(c->State()); });
  Started(bob_);
  const Ref<CCall> call = manager_->Calls()[0];
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  auto answer = platform::make<GUI::CValueContainer>();
  answer->SetValue(u"gui_request_id", sent[0]->GetValue(u"gui_request_id"));
  answer->SetValue(u"operation_contact_error_type", Text(u"refused"));
  GUI::RouteGuiRequestResult(*gui_->GetRequestList(), answer);
  // One state change is reported, straight to 5, the terminated state. The reason 17 is the
  // internal error, set by the manager itself since no state event came from the core.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{5}));
  EXPECT_EQ(call->EndReason(), 17);
  EXPECT_TRUE(manager_->Calls().empty());
  EXPECT_FALSE(bob_->ActiveCall());
  // The contact no longer has an active call, so a new one can be started to it.
  Started(bob_);
  EXPECT_EQ(manager_->Calls().size(), 1u);
}

TEST_F(CallManagerTest, PromptListsTheActiveCallsAndActsOnTheAnswer) {
  const platform::Guid a = Started(bob_);
  // Both calls are started before either connects, so the second start goes through without a
  // prompt.
  const platform::Guid b = Started(ann_);
  State(a, u"call_state_connected");
  State(b, u"call_state_connected");
  Posted();
  auto carl = AddContact(u"carl@velkin.net", u"Carl");
  manager_->StartCall(carl, CCall::kTypeVoice);
  ASSERT_TRUE(popups::MessageDialog::Showing());
  // The names follow the order of the call list, separated by commas and closed with a full stop.
  EXPECT_EQ(popups::MessageDialog::Showing()->Content().Str(),
            LoadResourceString(u"ams_active_calls").Str() + u"Bob, Ann.");
  // Cancel: nothing.
  ASSERT_TRUE(popups::MessageDialog::Choose(1));
  EXPECT_TRUE(PostedOperations().empty());
  EXPECT_EQ(manager_->Calls().size(), 2u);
  manager_->StartCall(carl, CCall::kTypeVoice);
  ASSERT_TRUE(popups::MessageDialog::Choose(0));
  // Going on ends the running calls first, in list order, and only then creates the new one.
  EXPECT_EQ(PostedOperations(),
            (std::vector<std::string>{"call_control_hangup", "call_control_hangup", "call_control_create"}));
}

TEST_F(CallManagerTest, OnlyRingingCallGivesNoPrompt) {
  Incoming(u"bob@velkin.net");
  State(manager_->Calls()[0]->CallId(), u"call_state_incoming");
  Posted();
  manager_->StartCall(ann_, CCall::kTypeVoice);
  // An incoming call that merely rings does not count as active, so there is nothing to ask; it is
  // not hung up either.
  EXPECT_FALSE(popups::MessageDialog::Showing());
  EXPECT_EQ(PostedOperations(), (std::vector<std::string>{"call_control_create"}));
}

TEST_F(CallManagerTest, SecondCallNeverTakesTheSoundAndRingsAfterTheFirstEnds) {
  const platform::Guid first = Incoming(u"bob@velkin.net");
  State(first, u"call_state_incoming");
  const platform::Guid second = Incoming(u"bob@velkin.net");
  State(second, u"call_state_incoming");
  // The second incoming call leaves the log unchanged: the sound stays with the first call until
  // that one ends.
  EXPECT_EQ(manager_->sounds, (std::vector<std::string>{"play 2"}));
  events_.clear();
  State(first, u"call_state_terminated", u"call_end_reason_cancelled");
  EXPECT_EQ(manager_->sounds, (std::vector<std::string>{"play 2", "stop", "play 2"}));
  // When the first call ends, the waiting one is announced again after the totals, so that the
  // screens can show it as the ringing call.
  EXPECT_EQ(events_, (std::vector<std::string>{"totals 1/0/1", "incoming bob@velkin.net"}));
  EXPECT_EQ(manager_->SoundingCall()->CallId(), second);
}

TEST_F(CallManagerTest, SuspendResumeAndSoundSwitch) {
  const platform::Guid id = Incoming(u"bob@velkin.net");
  State(id, u"call_state_incoming");
  manager_->sounds.clear();
  manager_->OnAppState(Event({{u"app_state_type", Text(u"app_state_suspended")}}));
  manager_->OnAppState(Event({{u"app_state_type", Text(u"app_state_resumed")}}));
  // The suspend and resume pair logs one stop and no new play, although the call is still ringing.
  EXPECT_EQ(manager_->sounds, (std::vector<std::string>{"stop"}));
  settings_->EnableSounds(false);
  settings_->EnableSounds(true);
  // Switching the sounds off logs another stop. Switching them on again starts the ring anew,
  // because the call still waits for an answer.
  EXPECT_EQ(manager_->sounds, (std::vector<std::string>{"stop", "stop", "play 2"}));
  State(id, u"call_state_terminated", u"call_end_reason_declined_here");
  manager_->sounds.clear();
  manager_->OnAppState(Event({{u"app_state_type", Text(u"app_state_resumed")}}));
  // With no call left, the resume by itself logs a stop and starts nothing.
  EXPECT_EQ(manager_->sounds, (std::vector<std::string>{"stop"}));
}

TEST_F(CallManagerTest, HidingHoldsTheFirstRunningCall) {
  const platform::Guid a = Started(bob_);
  const platform::Guid b = Started(ann_);
  // The earlier call is left alerting and the later one connected, so the request has to skip the
  // head of the list.
  State(a, u"call_state_alerting");
  State(b, u"call_state_connected");
  Posted();
  manager_->OnWindowVisibilityChanged(false);
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(requests_test::Text(sent[0], u"call_id"), b.ToString().ToUtf8());
}

TEST_F(CallManagerTest, HangupAllPostsInOrderAndReportsZero) {
  std::vector<platform::Guid> ids;
  for (const auto& contact : {bob_, ann_, AddContact(u"carl@velkin.net", u"Carl")}) ids.push_back(Started(contact));
  Posted();
  events_.clear();
  manager_->HangupAll();
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 3u);
  // The hang-ups go out in the order in which the calls were started.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(requests_test::Text(sent[i], u"call_id"), ids[i].ToString().ToUtf8());
  EXPECT_TRUE(manager_->Calls().empty());
  // The list is emptied at once, without waiting for state events from the core, and the totals
  // are raised once for all three calls rather than once for each.
  EXPECT_EQ(events_, (std::vector<std::string>{"totals 0/0/0"}));
}

TEST_F(CallManagerTest, ControlReportsInOrderAndVolumeCommands) {
  std::vector<std::string> seen;
  manager_->VolumeChanged.add([&](const auto&, double v) { seen.push_back("volume " + std::to_string(int(v))); });
  manager_->PlaybackMuteChanged.add([&](const auto&, bool m) { seen.push_back(std::string("mute ") + (m ? "1" : "0")); });
  manager_->MicMuteChanged.add([&](const auto&, bool m) { seen.push_back(std::string("mic ") + (m ? "1" : "0")); });
  manager_->OnCallControl(Event({{u"call_control", Text(u"call_control_volume")},
                                 {u"call_control_volume", platform::box(40.0)},
                                 {u"call_control_mute", platform::box(true)}}));
  manager_->OnCallControl(Event({{u"call_control", Text(u"call_control_mic")}}));  // no mute: dropped
  // One report raises the volume before the mute. The microphone report carries no mute value and
  // adds nothing.
  EXPECT_EQ(seen, (std::vector<std::string>{"volume 40", "mute 1"}));
  // A report from the core is only passed on to subscribers; the manager's own mute flag does not
  // change with it.
  EXPECT_FALSE(manager_->PlaybackMuted());
  manager_->SetMicMute(true);
  EXPECT_TRUE(manager_->MicMuted());
  manager_->SetVolume(55.0);
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(requests_test::Text(sent[0], u"device"), "AudioRecordDevice");
  // Muting the microphone is sent as a volume request for the record device, with full volume and
  // the mute flag set.
  EXPECT_EQ(platform::unbox<double>(sent[0]->GetValue(u"volume_value")), 100.0);
  EXPECT_TRUE(platform::unbox<bool>(sent[0]->GetValue(u"volume_mute")));
  EXPECT_EQ(platform::unbox<double>(sent[1]->GetValue(u"volume_value")), 55.0);
  EXPECT_FALSE(platform::unbox<bool>(sent[1]->GetValue(u"volume_mute")));
}

// An enabled front camera wins even behind another one in the list. Without one, the first enabled
// camera in these rows is taken, whatever its panel. Disabled cameras are passed over even at the
// front, and a null result is compared as an empty text.
TEST(PreferredCameraTest, Table) {
  using List = std::vector<Ref<DeviceInformation>>;
  auto cam = [](const char16_t* id, bool enabled, Panel panel) {
    return platform::make<DeviceInformation>(id, id, enabled, panel);
  };
  struct Case {
    List cameras;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{cam(u"back", true, Panel::Back), cam(u"front", true, Panel::Front)}, "front"},
      {{cam(u"none", true, Panel::Unknown), cam(u"back", true, Panel::Back)}, "none"},
      {{cam(u"off", false, Panel::Front), cam(u"on", true, Panel::Back)}, "on"},
      {{cam(u"off", false, Panel::Front)}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    auto list = platform::make<platform::media::devices::DeviceInformationCollection>();
    for (const auto& d : c.cameras) list->Append(d);
    auto chosen = CCallManager::PreferredCamera(list);
    EXPECT_EQ(chosen ? chosen->Id().ToUtf8() : "", c.expected);
  }
}

TEST_F(CallManagerTest, SettingsKeysReachTheCore) {
  settings_->AudioPlaybackDevice(u"spk-2");
  settings_->AudioRecordDevice(u"mic-3");
  settings_->VideoCaptureDevice(u"cam-1");
  // Each changed device setting posts one request of its own, in the order of the changes.
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(requests_test::Text(sent[0], u"device"), "AudioPlaybackDevice");
  EXPECT_EQ(requests_test::Text(sent[0], u"device_id"), "spk-2");
  EXPECT_EQ(requests_test::Text(sent[1], u"device"), "AudioRecordDevice");
  EXPECT_EQ(requests_test::Text(sent[2], u"device_id"), "cam-1");
  // The core's answer, success or failure, completes the change.
  std::vector<std::string> completed;
  manager_->DeviceChangeCompleted.add([&](const auto&, const String& k) { completed.push_back(k.ToUtf8()); });
  Answer(sent[1]);
  Answer(sent[0], u"failed");
  // The answers come in the reverse order, and the completions follow the answers, not the
  // posting. The failed change is completed as well, so that a waiting screen is released in both
  // cases.
  EXPECT_EQ(completed, (std::vector<std::string>{"AudioRecordDevice", "AudioPlaybackDevice"}));
  // The video mode is the renderer's: nothing reaches the core.
  settings_->VideoMode(1);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(CallManagerTest, AnEmptyCameraChoiceAsksForTheDefaultCameraAndLeavesTheSetting) {
  const auto kCameras = platform::media::devices::DeviceClass::VideoCapture;
  auto cameras = [](std::initializer_list<std::tuple<const char16_t*, bool, Panel>> list) {
    auto out = platform::make<platform::media::devices::DeviceInformationCollection>();
    for (const auto& [id, enabled, panel] : list) out->Append(platform::make<DeviceInformation>(id, id, enabled, panel));
    return out;
  };
  // The setting starts with a camera, so that setting it to the empty text is a real change.
  settings_->VideoCaptureDevice(u"cam-1");
  Posted();
  struct Case {
    const char* name;
    Ref<platform::media::devices::DeviceInformationCollection> listed;  // null: the listing fails
    std::vector<std::string> posted;                                      // device ids sent
  };
  const std::vector<Case> cases = {
      {"enabled front camera",
       cameras({{u"front-off", false, Panel::Front}, {u"back", true, Panel::Back}, {u"front", true, Panel::Front}}),
       {"front"}},
      {"only disabled cameras: none (the core's own choice)", cameras({{u"off", false, Panel::Front}}), {"<none>"}},
      {"failed listing", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Listings of one device class are numbered from 0, so the current count is the index of the
    // listing that the next line starts.
    const std::size_t n = source_->Count(kCameras);
    settings_->VideoCaptureDevice(u"");
    EXPECT_TRUE(Posted().empty());  // not before the listing
    ASSERT_EQ(source_->Count(kCameras), n + 1);
    if (c.listed) {
      source_->Of(kCameras, n)->Complete(c.listed);
    } else {
      source_->Fail(kCameras, n);
    }
    // The continuation of the listing runs on the UI loop, so the request appears only after the
    // loop has been run.
    driver_.RunIdle();
    std::vector<std::string> ids;
    for (const auto& sent : Posted()) {
      EXPECT_EQ(requests_test::Text(sent, u"device"), "VideoCaptureDevice");
      ids.push_back(requests_test::Text(sent, u"device_id"));
    }
    EXPECT_EQ(ids, c.posted);
    EXPECT_EQ(settings_->VideoCaptureDevice().Str(), u"");  // the setting is left as it is
    // Goes back to a named camera so that the next round changes the setting again, and takes out
    // the request which this change posts.
    settings_->VideoCaptureDevice(u"cam-1");
    Posted();
  }
  // A listing that cannot start sends nothing.
  source_->ThrowOnStart(kCameras);
  settings_->VideoCaptureDevice(u"");
  EXPECT_TRUE(Posted().empty());
}

TEST_F(CallManagerTest, ANewCameraListKeepsOrReplacesTheStoredCameraWithAnEnabledOneOnly) {
  using velkin_test::ScriptedDeviceSource;
  const auto kCameras = platform::media::devices::DeviceClass::VideoCapture;
  // This id is in none of the lists below, so each update has to decide whether to replace it.
  settings_->VideoCaptureDevice(u"gone");
  auto update = [&](std::initializer_list<ScriptedDeviceSource::Device> list) {
    manager_->DeviceMonitor()->UpdateDevices(kCameras, ScriptedDeviceSource::List(list));
  };
  update({{u"off-1", u"Off", false}});
  EXPECT_EQ(settings_->VideoCaptureDevice().Str(), u"gone");  // a disabled camera is never taken
  update({{u"off-1", u"Off", false}, {u"on-2", u"On", true}});
  // The first camera in the list is disabled, so the replacement is the second one.
  EXPECT_EQ(settings_->VideoCaptureDevice().Str(), u"on-2");
  update({{u"on-2", u"On", true}, {u"on-3", u"Other", true}});
  EXPECT_EQ(settings_->VideoCaptureDevice().Str(), u"on-2");  // still listed: kept
}

TEST_F(CallManagerTest, UnpluggedPlaybackDeviceIsReplaced) {
  std::vector<std::string> lists;
  manager_->DeviceListChanged.add([&](const auto&, const String& k) { lists.push_back(k.ToUtf8()); });
  settings_->AudioPlaybackDevice(u"spk-2");
  Posted();
  using velkin_test::ScriptedDeviceSource;
  manager_->DeviceMonitor()->UpdateDevices(platform::media::devices::DeviceClass::AudioRender,
                                           ScriptedDeviceSource::List({{u"spk-1", u"One", true}}));
  EXPECT_EQ(settings_->AudioPlaybackDevice().Str(), u"spk-1");
  // Replacing the device changes the setting, and this sends the new id to the core just as a
  // choice made by the user does.
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(requests_test::Text(sent[0], u"device_id"), "spk-1");
  // The screens are told about the new list by the setting's key, not by the device class.
  EXPECT_EQ(lists, (std::vector<std::string>{"AudioPlaybackDevice"}));
}

TEST_F(CallManagerTest, CamerasBackReenableVideoUnlessSwitchedOffByUser) {
  using velkin_test::ScriptedDeviceSource;
  const auto kCameras = platform::media::devices::DeviceClass::VideoCapture;
  const platform::Guid id = Started(bob_, CCall::kTypeVideo);
  State(id, u"call_state_connected");
  Posted();
  manager_->DeviceMonitor()->UpdateDevices(kCameras, ScriptedDeviceSource::List({{u"cam-1", u"One", true}}));
  // The first list makes the manager store a camera, which posts a device change; it is taken out
  // to leave only the video commands.
  Posted();
  manager_->DeviceMonitor()->UpdateDevices(kCameras, ScriptedDeviceSource::List({}));
  // Losing the last camera disables the video, and finding one again enables it, as long as the
  // user has not switched it off.
  EXPECT_EQ(PostedOperations(), (std::vector<std::string>{"call_control_disable_video"}));
  manager_->DeviceMonitor()->UpdateDevices(kCameras, ScriptedDeviceSource::List({{u"cam-1", u"One", true}}));
  EXPECT_EQ(PostedOperations(), (std::vector<std::string>{"call_control_enable_video"}));
  // The user switches the camera off: losing and finding the cameras again
  // does not switch it back on.
  manager_->FindCall(id)->ToggleVideo(false, true);
  EXPECT_EQ(PostedOperations(), (std::vector<std::string>{"call_control_disable_video"}));
  manager_->DeviceMonitor()->UpdateDevices(kCameras, ScriptedDeviceSource::List({}));
  // The loss still posts a disable although the video is already off. The difference shows in the
  // next step, where no enable follows.
  EXPECT_EQ(PostedOperations(), (std::vector<std::string>{"call_control_disable_video"}));
  manager_->DeviceMonitor()->UpdateDevices(kCameras, ScriptedDeviceSource::List({{u"cam-1", u"One", true}}));
  EXPECT_TRUE(PostedOperations().empty());
}

// ---- the screens' commands ----

TEST_F(CallManagerTest, AcceptAsksForTheMicrophoneThenAcceptsAndMakesTheCallActive) {
  const platform::Guid id = Incoming(u"bob@velkin.net");
  State(id, u"call_state_incoming");
  const Ref<CCall> call = manager_->FindCall(id);
  Posted();
  std::vector<Ref<CCall>> accepted;
  manager_->CallAccepted.add([&](const auto&, const Ref<CCall>& c) { accepted.push_back(c); });
  // No microphone: nothing is accepted.
  manager_->microphone = false;
  manager_->AcceptCall(id, CCall::kTypeVideo);
  EXPECT_TRUE(Posted().empty());
  // The refused microphone leaves no trace: no request, no active call and no accepted event, so
  // the same call can be accepted afterwards.
  EXPECT_FALSE(bob_->ActiveCall());
  EXPECT_TRUE(accepted.empty());
  manager_->microphone = true;
  manager_->AcceptCall(id, CCall::kTypeVideo);
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(requests_test::Text(sent[0], u"call_control"), "call_control_accept");
  EXPECT_EQ(requests_test::Text(sent[0], u"call_id"), id.ToString().ToUtf8());
  // The call was announced as a voice call; the request carries the type passed to AcceptCall
  // instead.
  EXPECT_EQ(requests_test::Text(sent[0], u"call_type"), "call_type_video");  // accepted as asked
  EXPECT_EQ(bob_->ActiveCall(), call);
  EXPECT_EQ(accepted, std::vector<Ref<CCall>>{call});
  // A call that is not listed: nothing.
  manager_->AcceptCall(platform::Guid::NewGuid(), CCall::kTypeVoice);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(CallManagerTest, AcceptWhileAnotherCallRunsAsksFirstAndHangsItUpOnlyWhenTold) {
  const platform::Guid running = Started(ann_);
  State(running, u"call_state_connected");
  const platform::Guid ringing = Incoming(u"bob@velkin.net");
  State(ringing, u"call_state_incoming");
  Posted();
  manager_->AcceptCall(ringing, CCall::kTypeVoice);
  ASSERT_TRUE(popups::MessageDialog::Showing());
  // With a single running call the prompt uses the singular text; two running calls use another
  // one.
  EXPECT_EQ(popups::MessageDialog::Showing()->Content().Str(), LoadResourceString(u"ams_active_call").Str() + u"Ann.");
  ASSERT_TRUE(popups::MessageDialog::Choose(1));
  // The second button leaves both calls as they are, so the ringing call can be accepted again
  // right after.
  EXPECT_TRUE(Posted().empty());
  manager_->AcceptCall(ringing, CCall::kTypeVoice);
  ASSERT_TRUE(popups::MessageDialog::Choose(0));
  auto sent = Posted();
  // The first button hangs up the running call before the accept is sent, so the core is never
  // asked to accept a call with the other one not yet told to end.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(requests_test::Text(sent[0], u"call_control"), "call_control_hangup");
  EXPECT_EQ(requests_test::Text(sent[0], u"call_id"), running.ToString().ToUtf8());
  EXPECT_EQ(requests_test::Text(sent[1], u"call_control"), "call_control_accept");
  EXPECT_EQ(requests_test::Text(sent[1], u"call_id"), ringing.ToString().ToUtf8());
}

TEST_F(CallManagerTest, TheMicrophoneAccessGoesOnOnlyWhenARecordDeviceIsListed) {
  const auto kMics = platform::media::devices::DeviceClass::AudioCapture;
  // Sends the request through the real check, which lists the record devices; here the scripted
  // source answers it.
  manager_->real_microphone = true;
  const std::size_t n = source_->Count(kMics);
  manager_->StartCall(bob_, CCall::kTypeVoice);
  ASSERT_EQ(source_->Count(kMics), n + 1);
  source_->Complete(kMics, n, {});  // no record device: refused
  driver_.RunIdle();
  EXPECT_TRUE(Posted().empty());
  // The refusal comes before the call is made, so no half-started call stays in the list.
  EXPECT_TRUE(manager_->Calls().empty());
  manager_->StartCall(bob_, CCall::kTypeVoice);
  EXPECT_TRUE(Posted().empty());  // not before the answer
  ASSERT_EQ(source_->Count(kMics), n + 2);
  source_->Complete(kMics, n + 1, {{u"mic-1", u"Mic", true}});
  driver_.RunIdle();
  // The answer from the listing, and not StartCall itself, leads to the create request.
  EXPECT_EQ(PostedOperations(), (std::vector<std::string>{"call_control_create"}));
  ASSERT_EQ(manager_->Calls().size(), 1u);
}

TEST_F(CallManagerTest, StartCallNeedsAnOnlineAccountAndAContactThatCanTakeTheCall) {
  // A contact online without the video feature cannot take a video call.
  auto carl = AddContact(u"carl@velkin.net", u"Carl");
  carl->Status(me_->CreateStatus(GUI::kStatusOnline, 1));
  manager_->StartCall(carl, CCall::kTypeVideo);
  ASSERT_TRUE(popups::MessageDialog::Showing());
  EXPECT_EQ(popups::MessageDialog::Showing()->Content().Str(),
            LoadResourceString(u"call_end_reason_incompatible_version").Str());
  // The dialog is closed so that the check for the offline account sees only a prompt of its own.
  popups::MessageDialog::Dismiss();
  EXPECT_TRUE(Posted().empty());
  // An account that is offline starts nothing and says nothing.
  me_->Status(me_->CreateOwnStatus(GUI::kStatusOffline));
  manager_->StartCall(bob_, CCall::kTypeVoice);
  // The two refusals differ: the incompatible contact is explained to the user, the offline
  // account is passed over silently.
  EXPECT_FALSE(popups::MessageDialog::Showing());
  EXPECT_TRUE(Posted().empty());
  EXPECT_TRUE(manager_->Calls().empty());
}

TEST_F(CallManagerTest, DeclineAndEndingAContactsCallsPostForThatContactOnly) {
  const platform::Guid ringing = Incoming(u"bob@velkin.net");
  State(ringing, u"call_state_incoming");
  const platform::Guid outgoing = Started(bob_);  // an incoming call does not make the contact busy
  const platform::Guid other = Started(ann_);
  State(other, u"call_state_connected");
  Posted();
  manager_->DeclineCall(platform::Guid::NewGuid());  // not listed
  EXPECT_TRUE(Posted().empty());
  // Declining posts the request and leaves the call in the list until the core reports its end.
  manager_->DeclineCall(ringing);
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(requests_test::Text(sent[0], u"call_control"), "call_control_decline");
  EXPECT_EQ(requests_test::Text(sent[0], u"call_id"), ringing.ToString().ToUtf8());

  manager_->EndCallsOfContact(bob_);
  sent = Posted();
  // The ringing call is still listed, so it is declined a second time, while the outgoing one is
  // hung up. The connected call of the other contact gets no request.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(requests_test::Text(sent[0], u"call_control"), "call_control_decline");
  EXPECT_EQ(requests_test::Text(sent[0], u"call_id"), ringing.ToString().ToUtf8());
  EXPECT_EQ(requests_test::Text(sent[1], u"call_control"), "call_control_hangup");
  EXPECT_EQ(requests_test::Text(sent[1], u"call_id"), outgoing.ToString().ToUtf8());
  manager_->EndCallsOfContact(nullptr);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(manager_->Calls().size(), 3u);  // the core's state events remove them
}

TEST_F(CallManagerTest, DisablingVideoTouchesOnlyVideoCallsInProgress) {
  const platform::Guid video = Started(bob_, CCall::kTypeVideo);
  State(video, u"call_state_connected");
  const platform::Guid voice = Started(ann_);
  State(voice, u"call_state_connected");
  AddContact(u"carl@velkin.net", u"Carl");
  // This call is of the video type as well, but it only rings, so no request may name it.
  const platform::Guid ringing = Incoming(u"carl@velkin.net", u"call_type_video");
  State(ringing, u"call_state_incoming");
  Posted();
  manager_->DisableVideoOfActiveCalls();
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(requests_test::Text(sent[0], u"call_control"), "call_control_disable_video");
  EXPECT_EQ(requests_test::Text(sent[0], u"call_id"), video.ToString().ToUtf8());
}

TEST_F(CallManagerTest, VideoStateSetsTheFlagsAndShowsThePageOnlyOnTheContactsCallTab) {
  GUI::RegisterProgramTypes();  // the page's view names the GUI's types
  const auto app = platform::make<GUI::App>(nullptr);
  const platform::Guid id = Started(bob_, CCall::kTypeVideo);
  State(id, u"call_state_connected");
  const Ref<CCall> call = manager_->FindCall(id);
  // The page counts how often it is shown. It is attached to the call, as the manager shows the
  // page of the call that the event names.
  auto page = platform::make<velkin_test::RecordingVideoPage>();
  call->VideoPage(page);
  auto main = gui_->GetMainControl();
  main->Contact(bob_);
  // Index 0 is the chat tab and 1 the call tab; the page may appear on the latter only.
  bob_->ActiveControls()->TabIndex(0);

  VideoState(id, u"on", u"off");
  EXPECT_TRUE(call->LocalVideo());
  EXPECT_FALSE(call->RemoteVideo());
  VideoState(id, u"on", u"on");  // the peer's video, but the chat tab shows
  EXPECT_TRUE(call->RemoteVideo());
  EXPECT_EQ(page->ShowCount(), 0);
  // Switches the remote video off, so that the next "on" is a change and can show the page.
  VideoState(id, u"off", u"off");
  EXPECT_FALSE(call->LocalVideo());
  bob_->ActiveControls()->TabIndex(1);
  VideoState(id, u"off", u"on");
  EXPECT_EQ(page->ShowCount(), 1);
  main->Contact(ann_);  // another contact on the main screen
  VideoState(id, u"off", u"off");
  VideoState(id, u"off", u"on");
  // The contact's call tab is still chosen, but the main screen shows another contact, so the
  // count stays at 1.
  EXPECT_EQ(page->ShowCount(), 1);
  // Another call's id, or none that parses, changes nothing.
  VideoState(platform::Guid::NewGuid(), u"on", u"off");
  manager_->OnVideoState(Event({{u"call_id", Text(u"{bad}")}, {u"video_state_local", Text(u"on")}}));
  // The flags are still those of the last valid event for this call: local off, remote on.
  EXPECT_FALSE(call->LocalVideo());
  EXPECT_TRUE(call->RemoteVideo());
}

TEST_F(CallManagerTest, UnmuteSendsThePlaybackVolumeUnmuted) {
  manager_->SetVolume(55.0);
  Posted();
  manager_->UnmutePlayback();
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(requests_test::Text(sent[0], u"call_control"), "call_control_volume");
  EXPECT_EQ(requests_test::Text(sent[0], u"device"), "AudioPlaybackDevice");
  // The manager remembers the volume it last sent, and unmuting repeats it with the mute flag off:
  // 55 goes out again, not a default.
  EXPECT_EQ(platform::unbox<double>(sent[0]->GetValue(u"volume_value")), 55.0);
  EXPECT_FALSE(platform::unbox<bool>(sent[0]->GetValue(u"volume_mute")));
  EXPECT_FALSE(manager_->PlaybackMuted());
}

TEST(MicrophoneAccessTest, GrantedDeniedAndCancelled) {
  platform::xaml::testing::XamlTestDriver driver;
  auto source = std::make_shared<velkin_test::ScriptedDeviceSource>();
  platform::media::devices::SetDeviceSource(source);
  using platform::AsyncStatus;
  std::vector<AsyncStatus> ends;
  // Each operation starts its own listing, so the indexes 0, 1 and 2 below stand for the three
  // operations in order of creation.
  for (int i = 0; i < 3; ++i) {
    auto op = platform::make<platform::media::devices::MicrophoneAccess>()->InitializeAsync();
    op->Completed([&](const auto&, AsyncStatus s) { ends.push_back(s); });
  }
  const auto kMics = platform::media::devices::DeviceClass::AudioCapture;
  source->Of(kMics, 0)->Complete(velkin_test::ScriptedDeviceSource::List({{u"mic-1", u"Mic", true}}));
  source->Of(kMics, 1)->Complete(velkin_test::ScriptedDeviceSource::List({}));
  source->Of(kMics, 2)->Cancel();
  // An empty list of record devices ends in an error, and a cancelled listing passes its
  // cancellation on instead of being reported as an error.
  EXPECT_EQ(ends, (std::vector<AsyncStatus>{AsyncStatus::Completed, AsyncStatus::Error, AsyncStatus::Canceled}));
  platform::media::devices::SetDeviceSource(nullptr);
}

TEST(DisplayRequestTest, CountsAndReleasingNothingDoesNothing) {
  auto inhibitor = std::make_shared<RecordingInhibitor>();
  platform::system::SetScreenInhibitor(inhibitor);
  auto request = platform::make<platform::system::DisplayRequest>();
  // A release with no request before it must not reach the inhibitor, nor bring the count below
  // zero.
  request->RequestRelease();
  EXPECT_TRUE(inhibitor->released.empty());
  request->RequestActive();
  request->RequestActive();
  request->RequestRelease();
  // Two requests and one release leave a count of 1, so the hold stays. The second release brings
  // it to 0 and gives the cookie back; the inhibitor was asked only once for both requests.
  EXPECT_TRUE(inhibitor->released.empty());
  request->RequestRelease();
  EXPECT_EQ(inhibitor->holds, 1);
  EXPECT_EQ(inhibitor->released, (std::vector<std::uint32_t>{7}));
  platform::system::SetScreenInhibitor(nullptr);
}

}  // namespace
