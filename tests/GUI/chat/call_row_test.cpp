// The chat's call row: records read whole or not at all (out-of-range
// numbers, damaged keys), the text table (reasons, durations, a connected
// record without its call, "True" as incoming), a record of a live call,
// the live row following its call's states and its own timer ticks, the
// visibility table over state x type x protocol version x video capability,
// the shared brushes, the orientation notice around the snapped view, the
// contact's feature notices, and the six actions reaching the manager with
// the right ids and types.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/chat/call_message_data_item.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/Controls/tab_control.h"
#include "GUI/app/app.h"
#include "GUI/main/gui_types.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/status.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/gui/recording_video_page.h"
#include "tests/support/gui/scoped_string_table.h"

namespace call_row_test {
namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::Guid;
using platform::make;
using platform::Ref;
using platform::String;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;
using platform::xaml::Visibility;
using Names = std::vector<std::string>;

// A manager that records what the row asks of it.
class RowCallManager : public CCallManager {
 public:
  // One recorded request. The type stays -1 for hangup and decline, which carry none; the contact
  // is set only by start, which in turn has an empty id.
  struct Request {
    std::string what;
    Guid id;
    std::int32_t type = -1;
    Ref<CContact> contact;
  };
  std::vector<Request> requests;

  // The overrides record and do nothing else, so an action never changes the state of the call.
  // That lets one test press several buttons in a row on the same call.
  void HangupCall(const Guid& id) override { requests.push_back({"hangup", id, -1, nullptr}); }
  void DeclineCall(const Guid& id) override { requests.push_back({"decline", id, -1, nullptr}); }
  void AcceptCall(const Guid& id, std::int32_t type) override { requests.push_back({"accept", id, type, nullptr}); }
  void StartCall(const Ref<CContact>& contact, std::int32_t type) override {
    requests.push_back({"start", Guid(), type, contact});
  }
};

class RowDispatcher : public velkin_test::FakeGuiDispatcher {
 public:
  Ref<CCallManager> GetCallManager() override { return manager; }
  // Kept under its own type so that tests can read the requests, while GetCallManager hands out
  // the same object as a plain CCallManager.
  Ref<RowCallManager> manager = make<RowCallManager>();
};

// The defaults describe an incoming voice call that ended by hanging up after 0 seconds.
// Designated initializers must follow the order of these members, so moving one breaks the cases
// below.
struct RecordValues {
  std::uint32_t type = 0;
  std::uint32_t state = 5;
  std::uint32_t reason = 1;
  std::uint32_t duration = 0;
  // The direction is stored as text, not as a Boolean. Only the exact "true" means outgoing; the
  // text table checks that "True" and "1" read as incoming.
  const char16_t* initiator = u"false";
  Guid id{};
  std::int64_t time = 1234;
};

// The boxed types are part of the record's format: unsigned 32-bit numbers, a Guid for the id and
// a signed 64-bit time. A value boxed as another type makes the row refuse the record.
Ref<CValueContainer> CallRecord(const RecordValues& v) {
  return velkin_test::HistoryRecord({.type = 4},
                                    {{u"contact_login", platform::box(String(u"bob"))},
                                     {u"call_type", platform::box<std::uint32_t>(v.type)},
                                     {u"call_state", platform::box<std::uint32_t>(v.state)},
                                     {u"call_end_reason", platform::box<std::uint32_t>(v.reason)},
                                     {u"call_duration", platform::box<std::uint32_t>(v.duration)},
                                     {u"call_initiator", platform::box(String(v.initiator))},
                                     {u"call_id", platform::box(v.id)},
                                     {u"time", platform::box<std::int64_t>(v.time)}});
}

class CallRowTest : public ::testing::Test {
 protected:
  CallRowTest() {
    // The direction texts are lower case here while the expected rows begin with "Incoming" or
    // "Outgoing", so the tests also cover the raised first letter.
    strings_.Write("en-US", {{"call_direction_incoming", "incoming call"},
                             {"call_direction_outgoing", "outgoing call"},
                             {"call", "CALL"},  // not a part of the row's text
                             {"call_end_reason_missed", "Missed"},
                             {"call_end_reason_declined", "Declined"},
                             {"call_end_reason_hanged_up", "Hung up"},
                             {"call_state_incoming", "Ringing"},
                             {"call_state_alerting", "Calling"},
                             {"call_state_connected", "Talking"},
                             {"mpButtonHangup.LabelText", "Hang up"}});
    // A row takes its time from the clock when it is made. The fixed 900 differs from the 1234 of
    // a default record, so a test can tell which of the two a row shows.
    platform::Clock::SetForTest(900);
    SetGUIDispatcher(gui_);
    account_ = model_test::VelkinAccount();
    bob_ = account_->CreateContact();
    bob_->Login(u"bob");
    // Records name their contact only by login, so bob has to be in the account's contacts for a
    // history list to find him.
    account_->GetContacts()->SetContact(String(), bob_);
    // 0x81 is 0x80 | 0x01, voice and video together, the starting point that single tests narrow
    // down.
    Features(0x81);
  }
  // The dispatcher, the clock and the view state are shared by the whole process, so they are put
  // back here. Otherwise a snapped view set by one test would carry over into the next.
  ~CallRowTest() override {
    SetGUIDispatcher(nullptr);
    platform::Clock::ResetForTest();
    ApplicationView::SetValueForTest(ApplicationViewState::FullScreenLandscape);
  }

  // Bob online with these feature flags (0x80 voice, 0x01 video).
  void Features(std::uint32_t flags) {
    // A fresh status replaces the previous one, so flags from an earlier call do not linger:
    // Features(0x80) after Features(0x81) leaves voice alone.
    auto status = account_->CreateStatus(kStatusOnline, ServiceNumber(ContactServiceType::cstVelkin));
    status->UpdateFromContainer(model_test::Notice({{u"contact_features_flags", platform::box<std::uint32_t>(flags)}}));
    bob_->Status(status);
  }
  // The fourth header argument is the message type, 4 as in CallRecord. The contact may be null,
  // which stands for a row without a known contact.
  Ref<CCallMessageDataItem> Row(const Ref<CContact>& contact) {
    return make<CCallMessageDataItem>(make<CHistoryMessageHeader>(contact, String(u"bob"), 0, 4, 0, String()));
  }
  Ref<CCallMessageDataItem> Row() { return Row(bob_); }
  // The call is added to the manager because a row that reads a record looks there for a live call
  // with the same id. The false marks a call that bob started, so its row reads as incoming.
  Ref<CCall> LiveCall(std::int32_t type, std::int32_t state, std::int32_t version = 1) {
    auto call = make<CCall>(bob_, type, Guid::NewGuid(), false);
    call->State(state);
    call->ProtocolVersion(version);
    manager().AddCall(call);
    return call;
  }
  RowCallManager& manager() { return *gui_->manager; }
  // The tests raise the manager's event by hand after changing a call. A row learns of the new
  // state through this event, so a test that leaves it out sees the old text.
  void StateChanged(const Ref<CCall>& call) { manager().CallStateChanged.invoke(gui_->manager, call); }

  // Members are destroyed in reverse order, so the driver, declared first, outlives the account,
  // the contact and the dispatcher.
  platform::xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedStringTable strings_;
  std::shared_ptr<RowDispatcher> gui_ = std::make_shared<RowDispatcher>();
  Ref<CBaseIM> account_;
  Ref<CContact> bob_;
};

// --- reading a record ---

TEST_F(CallRowTest, DamagedRecordLeavesTheRowAsMade) {
  struct Case {
    const char* name;
    Ref<CValueContainer> record;
  };
  // A field set to null stands for one that is missing. The rest of the record is valid, so the
  // refusal can come from that field alone.
  auto without = [](const char16_t* key) {
    auto r = CallRecord({.state = 4});
    r->SetValue(key, nullptr);
    return r;
  };
  // The text "7" takes the place of a typed value. It must be refused and not parsed as a number.
  auto retyped = [](const char16_t* key) {
    auto r = CallRecord({.state = 4});
    r->SetValue(key, platform::box(String(u"7")));
    return r;
  };
  // Each of the three out-of-range values is one above the highest accepted: type 2, state 6,
  // reason 19. These records also say outgoing, so a reader that stored fields before checking
  // them all would show up in Initiator and in the style name.
  const std::vector<Case> cases{
      {"type 3", CallRecord({.type = 3, .initiator = u"true"})},
      {"state 7", CallRecord({.state = 7, .initiator = u"true"})},
      {"reason 20", CallRecord({.reason = 20, .initiator = u"true"})},
      {"no type", without(u"call_type")},
      {"no duration", without(u"call_duration")},
      {"no id", without(u"call_id")},
      {"no time", without(u"time")},
      {"state as text", retyped(u"call_state")},
      {"id as text", retyped(u"call_id")},
      {"null record", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = Row();
    const DateTime made = row->Time();
    // The recorder is attached after the row is made, so it sees just the notices of the read. A
    // refused record must cause none.
    ChangeRecorder changes(*row);
    row->ReadFromContainer(c.record);
    EXPECT_TRUE(row->Text().IsEmpty());
    EXPECT_TRUE(row->TypeTag().IsEmpty());
    EXPECT_TRUE(row->StatusTag().IsEmpty());
    EXPECT_TRUE(row->ReasonTag().IsEmpty());
    EXPECT_TRUE(row->ContactLogin().IsEmpty());
    EXPECT_FALSE(row->Initiator());
    EXPECT_EQ(row->GetStyleName(), u"IncomingCallMessage");
    // The row keeps its creation time of 900 and does not take the 1234 from the record.
    EXPECT_EQ(row->Time().UniversalTime, made.UniversalTime);
    EXPECT_EQ(made.UniversalTime, 900);
    EXPECT_TRUE(changes.Names().empty());
  }
}

TEST_F(CallRowTest, HistoryListKeepsARowOfADamagedRecord) {
  auto records = make<CObjectsCustomList>();
  // The damaged record goes first, to show that it neither drops its own row nor stops the reading
  // of the next one.
  records->Add(CallRecord({.type = 3}));
  records->Add(CallRecord({.duration = 61, .initiator = u"true"}));
  CHistoryMessagesList list;
  list.AddHistory(records, account_);
  ASSERT_EQ(list.Count(), 2u);
  auto damaged = platform::as<CCallMessageDataItem>(list.First());
  ASSERT_TRUE(damaged);
  EXPECT_TRUE(damaged->Text().IsEmpty());
  EXPECT_EQ(damaged->GetStyleName(), u"IncomingCallMessage");
  // First and Next move a cursor inside the list, so they have to be called in this order.
  auto whole = platform::as<CCallMessageDataItem>(list.Next());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Text(), u"Outgoing call,  01:01");
  EXPECT_EQ(whole->GetStyleName(), u"OutgoingCallMessage");
  // The record holds nothing but the login "bob"; the contact object comes from the account passed
  // to AddHistory.
  EXPECT_EQ(whole->Contact(), bob_);
}

TEST_F(CallRowTest, RecordFieldsAndTags) {
  auto row = Row();
  const Guid id = Guid::NewGuid();
  // These are the highest accepted type, state and reason, the other side of the limits tested
  // with damaged records.
  row->ReadFromContainer(CallRecord({.type = 2, .state = 6, .reason = 19, .duration = 7, .initiator = u"true",
                                     .id = id, .time = 5555}));
  EXPECT_EQ(row->ContactLogin(), u"bob");
  EXPECT_EQ(row->TypeTag(), u"call_type_phone");
  EXPECT_EQ(row->StatusTag(), u"call_state_error");
  EXPECT_EQ(row->ReasonTag(), u"call_end_reason_interrupted");
  EXPECT_EQ(row->Duration(), 7u);
  EXPECT_TRUE(row->Initiator());
  EXPECT_EQ(row->CallID(), id);
  EXPECT_EQ(row->Time().UniversalTime, 5555);
  // The id is new and belongs to no call in the manager, so the row stays a plain record.
  EXPECT_EQ(row->Call(), nullptr);
}

TEST_F(CallRowTest, TextOfARecord) {
  struct Case {
    const char* name;
    RecordValues values;
    const char16_t* text;
  };
  // A missed or declined reason takes the place of the duration. Hours appear from 3600 s on and
  // do not roll over into days: 90061 = 25 * 3600 + 1 * 60 + 1 gives 25:01:01. A record still
  // marked connected whose call is gone shows 00:00 and not its stored 40 s.
  const std::vector<Case> cases{
      {"missed", {.state = 5, .reason = 4}, u"Incoming call. Missed"},
      {"declined outgoing", {.state = 5, .reason = 5, .initiator = u"true"}, u"Outgoing call. Declined"},
      {"59 s", {.state = 5, .duration = 59}, u"Incoming call,  00:59"},
      {"3599 s", {.state = 5, .duration = 3599}, u"Incoming call,  59:59"},
      {"3600 s", {.state = 5, .duration = 3600}, u"Incoming call,  01:00:00"},
      {"90061 s", {.state = 5, .duration = 90061, .initiator = u"true"}, u"Outgoing call,  25:01:01"},
      {"connected, no call", {.state = 4, .duration = 40, .initiator = u"true"}, u"Outgoing call,  00:00"},
      {"True is incoming", {.state = 5, .duration = 1, .initiator = u"True"}, u"Incoming call,  00:01"},
      {"1 is incoming", {.state = 5, .duration = 1, .initiator = u"1"}, u"Incoming call,  00:01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = Row();
    row->ReadFromContainer(CallRecord(c.values));
    EXPECT_EQ(row->Text(), c.text);
    // This also holds for the connected record: the buttons depend on a live call, not on the
    // stored state.
    EXPECT_EQ(row->ButtonHangupVisibility(), Visibility::Collapsed);
    EXPECT_EQ(row->ButtonsAcceptDeclineVisibility(), Visibility::Collapsed);
    EXPECT_EQ(row->CallStatusImageVisibility(), Visibility::Visible);
  }
}

TEST_F(CallRowTest, RecordOfALiveCallAttachesIt) {
  auto call = LiveCall(CCall::kTypeVideo, CCall::kStateAlerting);
  auto row = Row();
  // The record says voice and connected, while the call with this id is video and alerting. The
  // row has to follow the call, so the stored values must not win.
  row->ReadFromContainer(CallRecord({.type = 0, .state = 4, .id = call->CallId()}));
  EXPECT_EQ(row->Call(), call);
  EXPECT_EQ(row->Text(), u"Calling");
  EXPECT_EQ(row->TypeTag(), u"call_type_video");  // the call's own kind
  // Attaching marks the call as having a row in the history.
  EXPECT_TRUE(call->HasHistoryRow());
  EXPECT_EQ(row->ButtonHangupVisibility(), Visibility::Visible);
}

// --- the live row ---

TEST_F(CallRowTest, LiveRowFollowsItsCallToTheEnd) {
  auto call = LiveCall(CCall::kTypeVoice, CCall::kStateIncoming);
  auto row = Row();
  ChangeRecorder changes(*row);
  // Attaching takes over the id and the text at once, without waiting for the first event.
  row->Call(call);
  EXPECT_EQ(row->CallID(), call->CallId());
  EXPECT_EQ(row->Text(), u"Ringing");
  EXPECT_TRUE(changes.Names().empty());  // attaching announces nothing

  call->State(CCall::kStateConnected);
  StateChanged(call);
  EXPECT_EQ(row->Text(), u"Talking");
  // One state change announces all these properties, in this order. A new property that depends on
  // the state has to be added to this list as well.
  EXPECT_EQ(changes.Names(),
            (Names{"IsCallInProgress", "Text", "BackgroundColor", "TimeTextBrush", "CallStatusImage",
                   "CallStatusImageVisibility", "ButtonHangupVisibility", "ButtonCallBackVisibility",
                   "ButtonsAcceptDeclineVisibility", "ButtonAcceptVoiceVisibility", "ButtonAcceptVideoVisibility"}));
  changes.Clear();
  call->OnTimerTick();
  call->OnTimerTick();
  // Each tick adds one second and announces the text alone. A running call uses " : " before the
  // time, a finished one ",  ".
  EXPECT_EQ(row->Text(), u"Talking : 00:02");
  EXPECT_EQ(changes.Names(), (Names{"Text", "Text"}));

  // The reason is set before the event is raised, because the row copies state, reason and
  // duration when it hears that the call has ended.
  call->EndReason(1);
  call->State(CCall::kStateTerminated);
  StateChanged(call);
  EXPECT_EQ(row->StatusTag(), u"call_state_terminated");
  EXPECT_EQ(row->ReasonTag(), u"call_end_reason_hanged_up");
  EXPECT_EQ(row->Duration(), 2u);
  EXPECT_EQ(row->Text(), u"Incoming call,  00:02");
  EXPECT_EQ(row->ButtonHangupVisibility(), Visibility::Collapsed);
  EXPECT_EQ(row->ButtonCallBackVisibility(), Visibility::Visible);

  // Once the call is gone the row keeps what it copied.
  manager().RemoveCall(call);
  // The manager's reference and this one were the last. That Call() is now null shows that the row
  // does not keep its call alive.
  call = nullptr;
  EXPECT_EQ(row->Call(), nullptr);
  EXPECT_EQ(row->Text(), u"Incoming call,  00:02");
  // Rebuilding the text without the call must give the same result, so it has to work from the
  // copied state, reason and duration.
  row->UpdateText();
  EXPECT_EQ(row->Text(), u"Incoming call,  00:02");
}

TEST_F(CallRowTest, DeclinedCallGivesTheReason) {
  auto call = LiveCall(CCall::kTypeVoice, CCall::kStateAlerting);
  auto row = Row();
  row->Call(call);
  // Reason 5 is declined. The direction still reads as incoming although the call was alerting,
  // since it comes from who started the call and not from its state.
  call->EndReason(5);
  call->State(CCall::kStateTerminated);
  StateChanged(call);
  EXPECT_EQ(row->Text(), u"Incoming call. Declined");
}

TEST_F(CallRowTest, TheShippedEnglishTextsNameTheCallOnce) {
  // The program's own English table in place of the test's.
  const auto table = std::filesystem::path("Resources") / "en-US" / "Resources.resw";
  // The same relative path names the source and the target, so the shipped table lands exactly
  // where the loader found the test's own.
  std::filesystem::copy_file(std::filesystem::path(VELKIN_SOURCE_DIR) / "resources" / table, strings_.Root() / table,
                             std::filesystem::copy_options::overwrite_existing);
  // The loader may still hold texts of the replaced table; without this the cases could be checked
  // against the old strings.
  platform::resources::ResourceLoader::Default().ClearCache();
  struct Case {
    RecordValues values;
    const char16_t* text;
  };
  // The shipped missed text is itself "Missed call", so here the word comes from the reason. In
  // the other cases it must appear once, from the direction.
  const std::vector<Case> cases{
      {{.state = 5, .duration = 3}, u"Incoming call,  00:03"},
      {{.state = 5, .duration = 61, .initiator = u"true"}, u"Outgoing call,  01:01"},
      {{.state = 5, .reason = 4}, u"Incoming call. Missed call"},
      {{.state = 4, .initiator = u"true"}, u"Outgoing call,  00:00"},
  };
  for (const auto& c : cases) {
    auto row = Row();
    row->ReadFromContainer(CallRecord(c.values));
    EXPECT_EQ(row->Text(), c.text) << row->Text().ToUtf8();
  }
}

TEST_F(CallRowTest, OtherCallsAndOtherStatesLeaveTheText) {
  // Both calls live in the same manager, so its event reaches the row for either of them and the
  // row has to compare the call. The own tick is ignored too, because the time counts only while
  // connected.
  auto call = LiveCall(CCall::kTypeVoice, CCall::kStateAlerting);
  auto other = LiveCall(CCall::kTypeVoice, CCall::kStateConnected);
  auto row = Row();
  row->Call(call);
  ChangeRecorder changes(*row);
  other->OnTimerTick();  // another call's tick
  call->OnTimerTick();   // own tick while alerting
  other->State(CCall::kStateTerminated);
  StateChanged(other);  // another call's state
  // Calling the handler directly tests its own check of the sender, apart from which timer it
  // subscribed to.
  row->OnCallTimerTick(other, nullptr);  // a tick that names another sender
  EXPECT_EQ(row->Text(), u"Calling");
  EXPECT_TRUE(changes.Names().empty());
}

TEST_F(CallRowTest, AttachingTwiceFollowsOnce) {
  auto call = LiveCall(CCall::kTypeVoice, CCall::kStateConnected);
  auto row = Row();
  row->Call(call);
  // A second subscription for the same call would announce "Text" twice for one tick.
  row->Call(call);
  ChangeRecorder changes(*row);
  call->OnTimerTick();
  EXPECT_EQ(changes.Names(), (Names{"Text"}));
}

TEST_F(CallRowTest, NoCallAttachesNothing) {
  auto row = Row();
  row->ReadFromContainer(CallRecord({.state = 5, .duration = 3}));
  const Guid id = row->CallID();
  // Passing null must not wipe what the record filled in: the id and the text stay.
  row->Call(nullptr);
  EXPECT_EQ(row->Call(), nullptr);
  EXPECT_EQ(row->CallID(), id);
  EXPECT_EQ(row->Text(), u"Incoming call,  00:03");
}

TEST_F(CallRowTest, ReleasedRowIsDroppedFromTheEvents) {
  auto call = LiveCall(CCall::kTypeVoice, CCall::kStateConnected);
  auto row = Row();
  row->Call(call);
  // This was the only strong reference to the row, while the call's timer and the manager's event
  // live on. Their handlers must cope with a row that is gone; getting through both calls without
  // a crash is the whole check.
  row = nullptr;
  call->OnTimerTick();
  StateChanged(call);
  SUCCEED();
}

// --- computed properties ---

TEST_F(CallRowTest, VisibilityTable) {
  constexpr auto V = Visibility::Visible;
  constexpr auto C = Visibility::Collapsed;
  struct Case {
    const char* name;
    std::int32_t state;
    std::int32_t type;
    std::int32_t version;
    bool contact_video;
    Visibility hangup, accept_decline, voice, video, callback;
    bool in_progress;
  };
  // An incoming call of version 0 can be accepted only as its own kind, with phone counting as
  // voice. From version 1 on voice is offered as well, and video if the contact has it or the call
  // is itself video. The accept buttons keep their own visibility in other states; the accept and
  // decline pair is what shows for incoming calls alone. Calling back is for terminated calls, not
  // for failed ones.
  const std::vector<Case> cases{
      {"incoming voice v1 video-capable", 1, 0, 1, true, C, V, V, V, C, false},
      {"incoming voice v1 no video", 1, 0, 1, false, C, V, V, C, C, false},
      {"incoming voice v0", 1, 0, 0, true, C, V, V, C, C, false},
      {"incoming video v0", 1, 1, 0, true, C, V, C, V, C, false},
      {"incoming video v1 no video", 1, 1, 1, false, C, V, V, V, C, false},
      {"incoming phone v0", 1, 2, 0, true, C, V, V, C, C, false},
      {"alerting", 2, 0, 1, true, V, C, V, V, C, false},
      {"progressing", 3, 0, 1, true, V, C, V, V, C, true},
      {"connected", 4, 1, 1, true, V, C, V, V, C, false},
      {"terminated", 5, 0, 1, true, C, C, V, V, V, false},
      {"error", 6, 0, 1, true, C, C, V, V, C, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Features(c.contact_video ? 0x81 : 0x80);
    auto call = LiveCall(c.type, c.state, c.version);
    auto row = Row();
    row->Call(call);
    EXPECT_EQ(row->ButtonHangupVisibility(), c.hangup);
    EXPECT_EQ(row->ButtonsAcceptDeclineVisibility(), c.accept_decline);
    EXPECT_EQ(row->ButtonAcceptVoiceVisibility(), c.voice);
    EXPECT_EQ(row->ButtonAcceptVideoVisibility(), c.video);
    EXPECT_EQ(row->ButtonCallBackVisibility(), c.callback);
    EXPECT_EQ(row->IsCallInProgress(), c.in_progress);
    EXPECT_EQ(row->CallStatusImageVisibility(), c.in_progress ? C : V);
    // The colours split the states differently from IsCallInProgress: anything but terminated has
    // the strong pair, so a failed call (6) does too, while only progressing (3) hides the image.
    const bool running = c.state != 5;
    EXPECT_EQ(row->BackgroundColor()->Color(),
              running ? platform::xaml::Color::FromArgb(0xFF, 0x8F, 0xCC, 0x72)
                      : platform::xaml::Color::FromArgb(0xFF, 0xD1, 0xE9, 0xC5));
    EXPECT_EQ(row->TimeTextBrush()->Color(),
              running ? platform::xaml::Color::FromArgb(0xFF, 0xFF, 0xFF, 0xFF)
                      : platform::xaml::Color::FromArgb(0xFF, 0xA7, 0xA7, 0xA2));
  }
}

TEST_F(CallRowTest, RecordRowButtonsAndSharedBrushes) {
  auto a = Row();
  auto b = Row();
  // This compares the objects, not their colours: two equal brushes made per row would fail.
  EXPECT_EQ(a->BackgroundColor(), b->BackgroundColor());  // one brush for every row
  EXPECT_EQ(a->TimeTextBrush(), b->TimeTextBrush());
  EXPECT_NE(a->BackgroundColor(), a->TimeTextBrush());
  EXPECT_EQ(a->ButtonAcceptVoiceVisibility(), Visibility::Collapsed);
  EXPECT_EQ(a->ButtonAcceptVideoVisibility(), Visibility::Collapsed);
  EXPECT_EQ(a->ButtonCallBackVisibility(), Visibility::Visible);  // voice feature
  // Video without voice is not enough to call back. The same row is asked again, so the flags are
  // read from the contact on each request and not stored.
  Features(0x01);
  EXPECT_EQ(a->ButtonCallBackVisibility(), Visibility::Collapsed);
  EXPECT_EQ(Row(nullptr)->ButtonCallBackVisibility(), Visibility::Collapsed);
  EXPECT_EQ(a->ButtonHangupText(), u"Hang up");
}

TEST_F(CallRowTest, StatusImageFollowsTheTypeTag) {
  auto row = Row();
  // A row without a type tag falls back to the plain call icon.
  EXPECT_EQ(row->CallStatusImage()->UriSource(), u"ms-appx:///Resources/Calling/call_icon.png");
  row->TypeTag(u"call_type_video");
  EXPECT_EQ(row->CallStatusImage()->UriSource(), u"ms-appx:///Resources/Calling/video_icon.png");
  EXPECT_NE(row->CallStatusImage(), row->CallStatusImage());  // a new picture each read
}

TEST_F(CallRowTest, OrientationNoticeOnlyAroundSnapped) {
  struct Case {
    ApplicationViewState from, to;
    bool announced;
  };
  // The notice is needed only if the view enters or leaves the snapped state; between two other
  // states the orientation stays horizontal.
  const std::vector<Case> cases{
      {ApplicationViewState::Snapped, ApplicationViewState::Filled, true},
      {ApplicationViewState::FullScreenLandscape, ApplicationViewState::Snapped, true},
      {ApplicationViewState::Filled, ApplicationViewState::FullScreenLandscape, false},
  };
  for (const auto& c : cases) {
    auto row = Row();
    ChangeRecorder changes(*row);
    // The new state comes first and the old one second, the reverse of the order in the table.
    row->OnViewStateChanged(make<VisualStateParams>(static_cast<std::int32_t>(c.to),
                                                    static_cast<std::int32_t>(c.from), String()));
    const auto& names = changes.Names();
    // Only this name is counted, because the handler is free to announce other properties too.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ButtonsStackPanelOrientation"), c.announced ? 1 : 0);
  }
  auto row = Row();
  // The orientation is read from the current view when asked, so it changes here although the row
  // was sent no event.
  ApplicationView::SetValueForTest(ApplicationViewState::Snapped);
  EXPECT_EQ(row->ButtonsStackPanelOrientation(), platform::xaml::controls::Orientation::Vertical);
  ApplicationView::SetValueForTest(ApplicationViewState::Filled);
  EXPECT_EQ(row->ButtonsStackPanelOrientation(), platform::xaml::controls::Orientation::Horizontal);
}

TEST_F(CallRowTest, ContactFeatureNoticesReachTheCallBackButton) {
  auto row = Row();
  ChangeRecorder changes(*row);
  // Three names go in and two notices come out: both feature images lead to the call back button,
  // the nick does not.
  for (const char16_t* name : {u"FeatureImage", u"Nick", u"SelectedFeatureImage"}) {
    row->OnContactPropertyChanged(bob_, make<platform::xaml::data::PropertyChangedEventArgs>(String(name)));
  }
  EXPECT_EQ(changes.Names(), (Names{"ButtonCallBackVisibility", "ButtonCallBackVisibility"}));
  // A real flag change of the contact's status reaches the row the same way.
  changes.Clear();
  // Going from 0x81 to 0x80 removes video. How many feature properties the status announces is not
  // fixed here, only that the row turns them into nothing but this one name.
  bob_->Status()->UpdateFromContainer(
      model_test::Notice({{u"contact_features_flags", platform::box<std::uint32_t>(0x80)}}));
  EXPECT_FALSE(changes.Names().empty());
  for (const auto& n : changes.Names()) EXPECT_EQ(n, "ButtonCallBackVisibility");
}

// --- actions ---

TEST_F(CallRowTest, ActionsOfALiveRowReachTheManager) {
  auto call = LiveCall(CCall::kTypeVoice, CCall::kStateIncoming);
  auto row = Row();
  row->Call(call);
  // Hanging up first does not spoil the later actions, since the recording manager leaves the call
  // as it is.
  row->Hangup();
  row->AcceptVoice();
  row->AcceptVideo();
  row->Decline();
  const auto& r = manager().requests;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].what, "hangup");
  EXPECT_EQ(r[1].what, "accept");
  EXPECT_EQ(r[1].type, 0);
  EXPECT_EQ(r[2].what, "accept");
  // The type follows the pressed button, not the call: this voice call is accepted as video with
  // 1.
  EXPECT_EQ(r[2].type, 1);
  EXPECT_EQ(r[3].what, "decline");
  for (const auto& q : r) EXPECT_EQ(q.id, call->CallId());
}

TEST_F(CallRowTest, ActionsWithoutALiveCallDoNothing) {
  auto row = Row();
  // The row has an id from its record but no live call behind it, and the id alone must not lead
  // to a request.
  row->ReadFromContainer(CallRecord({.state = 5, .duration = 3}));
  row->Hangup();
  row->AcceptVoice();
  row->AcceptVideo();
  row->Decline();
  row->GoToCall();
  Row(nullptr)->CallBack();
  EXPECT_TRUE(manager().requests.empty());
}

TEST_F(CallRowTest, CallBackPlacesACallOfTheRecordsKind) {
  struct Case {
    const char* name;
    std::uint32_t record_type;
    std::uint32_t flags;
    std::int32_t started;
  };
  // A video record falls back to voice (0) if the contact has no video flag. A phone record keeps
  // its type 2 and is not turned into voice.
  const std::vector<Case> cases{
      {"voice", 0, 0x81, 0},
      {"video", 1, 0x81, 1},
      {"video, contact without video", 1, 0x80, 0},
      {"phone", 2, 0x80, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Features(c.flags);
    // The manager is shared by all cases, so earlier requests have to go before the size is
    // checked.
    manager().requests.clear();
    auto row = Row();
    row->ReadFromContainer(CallRecord({.type = c.record_type}));
    row->CallBack();
    ASSERT_EQ(manager().requests.size(), 1u);
    EXPECT_EQ(manager().requests[0].what, "start");
    EXPECT_EQ(manager().requests[0].contact, bob_);
    EXPECT_EQ(manager().requests[0].type, c.started);
  }
}

TEST_F(CallRowTest, GoToCallInSnappedViewShowsOnlyAVideoPage) {
  strings_.CopyThePackage();  // the call pages load their view
  GUI::RegisterProgramTypes();
  auto app = make<GUI::App>(nullptr);
  ApplicationView::SetValueForTest(ApplicationViewState::Snapped);
  auto voice = LiveCall(CCall::kTypeVoice, CCall::kStateConnected);
  auto video = LiveCall(CCall::kTypeVideo, CCall::kStateConnected);
  auto voice_page = make<velkin_test::RecordingVideoPage>();
  auto video_page = make<velkin_test::RecordingVideoPage>();
  // Each call gets its own recording page, so the two counts tell which of the calls brought up
  // its page.
  voice->VideoPage(voice_page);
  video->VideoPage(video_page);
  auto voice_row = Row();
  voice_row->Call(voice);
  auto video_row = Row();
  video_row->Call(video);
  voice_row->GoToCall();
  video_row->GoToCall();
  EXPECT_EQ(voice_page->ShowCount(), 0);
  EXPECT_EQ(video_page->ShowCount(), 1);
}

// Outside the snapped view the main screen's strip goes to the call tab (the
// strip's view comes from the package, so no string table here).
TEST(CallRowGoToCallTest, SelectsTheCallTabOfTheMainScreen) {
  platform::xaml::testing::XamlTestDriver driver;
  // This test does not use the fixture, so it installs the dispatcher itself and has to remove it
  // at the end.
  auto gui = std::make_shared<RowDispatcher>();
  SetGUIDispatcher(gui);
  ApplicationView::SetValueForTest(ApplicationViewState::FullScreenLandscape);
  auto account = model_test::VelkinAccount();
  auto bob = account->CreateContact();
  auto tabs = make<TabControl>();
  tabs->AddTab(u"Chat", 0, true, nullptr, nullptr);
  tabs->AddTab(u"Call", 1, true, nullptr, nullptr);
  gui->GetMainControl()->mpActiveTabs = tabs;
  std::vector<std::int32_t> selected;
  // The handler is added after the tabs, so selections made while adding them are not recorded.
  // The -1 stands for no active tab.
  tabs->TabSelected.add([&](const Ref<platform::Object>&, const Ref<CTabSelectEventArgs>&) {
    selected.push_back(tabs->ActiveTab() ? tabs->ActiveTab()->TabId() : -1);
  });
  auto call = make<CCall>(bob, CCall::kTypeVoice, Guid::NewGuid(), true);
  call->State(CCall::kStateConnected);
  auto row = make<CCallMessageDataItem>(make<CHistoryMessageHeader>(bob, String(u"bob"), 0, 4, 0, String()));
  row->GoToCall();  // not live: nothing
  row->Call(call);
  row->GoToCall();
  // Exactly one selection, of tab 1, also proves that GoToCall did nothing before the call was
  // attached.
  EXPECT_EQ(selected, (std::vector<std::int32_t>{1}));
  gui->GetMainControl()->mpActiveTabs = nullptr;
  SetGUIDispatcher(nullptr);
}

}  // namespace
}  // namespace call_row_test
