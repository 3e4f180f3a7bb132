// The chat window on a UI loop with the test driver, the fake GUI
// dispatcher and its recording core: sending (the request's container, the
// row's delivery states, the counter, a refused SMS, offline with its
// alert), rows for this chat's hub events only, the typing notice against
// the clock, the user's typing reports, call entries, the feature-button
// table, block sizes, the SMS switch, call buttons, the photo, video and
// file chains, and DetachEvents.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/resource_texts.h"
#include "GUI/calls/call.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/contactlist/contact_block.h"
#include "GUI/input/message_input.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/status.h"
#include "GUI/search/multichat_contacts_block.h"
#include "GUI/settings/settings.h"
#include "platform/imaging/image_decoder.h"
#include "platform/imaging/png_encoder.h"
#include "platform/storage/system_pickers.h"
#include "platform/xaml/window.h"
#include "tests/GUI/app/requests_test_support.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/recording_media_element.h"
#include "tests/support/temp_folder.h"

namespace message_block_control_test {
namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;
using Kind = MessageBlockControl::PreviewKind;

// A test usually opens a window, acts on it, takes the requests with Posted and replies with
// Answer. The members below are built in the order they are declared and torn down in reverse, and
// later ones use earlier ones: hub_ comes from gui_, and the contacts belong to account_. Keep
// that order when adding a member.
class MessageBlockTest : public ::testing::Test {
 protected:
  MessageBlockTest() {
    // The view state is set through a static call and outlives one test, so it is put in a known
    // state here and put back in the destructor.
    ApplicationView::SetValueForTest(ApplicationViewState::FullScreenLandscape);
    driver_.SetWindowSize(1400, 800);
    account_->Status(account_->CreateOwnStatus(kStatusOnline));
    // Giving the account its status may already have recorded calls; dropping them lets a test
    // count from nothing.
    gui_->root.calls.clear();
    hub_->ContactChatActivation.add([this](const Ref<platform::Object>&, const Ref<CContactChatActivationArgs>& a) {
      activations_.push_back(a->Reason);
    });
    hub_->AppbarCommand.add(
        [this](const Ref<platform::Object>&, const Ref<CAppbarCommandArgs>& a) { commands_.push_back(a->Command()); });
  }
  ~MessageBlockTest() override {
    // The answers are static too, and some tests give lambdas that hold this fixture or their own
    // locals by reference. They must be taken back before those objects are gone, or a later
    // picker could call into them.
    platform::storage::pickers::FileOpenPicker::AnswerForTest({});
    platform::media::capture::CameraCaptureUI::AnswerForTest({});
    ApplicationView::SetValueForTest(ApplicationViewState::FullScreenLandscape);
    ApplicationView::SetUnsnapAllowedForTest(true);
  }

  // The window of `contact`, shown, with its first (empty) history batch.
  Ref<MessageBlockControl> Open(const Ref<CContact>& contact) {
    // The driver shows one content at a time, so a second Open takes the first window off the
    // screen; the first lives on while its test holds a reference. The empty batch ends the wait
    // for the first history load, which would otherwise hold back the order of live rows.
    auto block = make<MessageBlockControl>(contact);
    driver_.SetContent(block);
    driver_.RunIdle();
    block->AddHistoryItems(make<CHistoryMessagesList>());
    driver_.RunIdle();
    // What opening the chat sent and announced (its reading) is not the
    // tests' concern.
    gui_->root.RunPosted();
    gui_->root.calls.clear();
    // Only activations_ is emptied here. commands_ keeps what was raised since the fixture was
    // built, so a test of commands sees those from opening as well.
    activations_.clear();
    return block;
  }
  static std::vector<Ref<CHistoryMessageDataItem>> Rows(const Ref<MessageBlockControl>& block) {
    // The result is a snapshot in display order: rows added afterwards need another call. A window
    // with no history, or a history with no rows list yet, counts as empty.
    std::vector<Ref<CHistoryMessageDataItem>> out;
    if (!block->History() || !block->History()->Rows()) return out;
    for (const auto& row : *block->History()->Rows()) out.push_back(platform::as<CHistoryMessageDataItem>(row));
    return out;
  }
  Ref<CMessageInputEventArgs> Typed(const char16_t* text, bool sms = false) {
    auto args = make<CMessageInputEventArgs>();
    args->Time(DateTime{133000000000000000});
    // The text goes into the RTF unescaped, so callers must pass text without braces or
    // backslashes. The RTF and simple forms carry the same words, which lets a test tell from the
    // request which form went where.
    args->TextRtf(String(u"{\\rtf1 " + std::u16string(text) + u"}"));
    args->TextSimple(text);
    if (sms) {
      args->IsSms(true);
      args->PhoneNumber(u"+79005550000");
    }
    return args;
  }
  void Send(const Ref<MessageBlockControl>& block, const Ref<CMessageInputEventArgs>& args) {
    // Raising the input's own event skips its button and keys, and leaves its text as it was. A
    // test that checks whether the input is emptied must therefore set TextSimple first.
    block->mpInput->SendMessageRequested.invoke(Ref<platform::Object>(block->mpInput), args);
  }
  std::vector<Ref<CValueContainer>> Posted() {
    // The order matters: the idle run lets the window queue its request, RunPosted then carries
    // the queue to the recording core, and the clearing at the end makes the next call return new
    // requests alone. Calls other than OnGuiRequest are dropped with it.
    driver_.RunIdle();
    gui_->root.RunPosted();
    auto sent = gui_->root.Of("OnGuiRequest");
    gui_->root.calls.clear();
    return sent;
  }
  void Answer(const Ref<CValueContainer>& sent, std::vector<std::pair<const char16_t*, std::optional<String>>> values) {
    // The reply must carry the id of the request it answers, since that is how the request list
    // finds the waiting one. No values at all mean success; a test adds an error type to have the
    // request refused.
    auto id = platform::unbox<platform::Guid>(sent->GetValue(kGuiRequestId));
    RouteGuiRequestResult(*gui_->GetRequestList(), requests_test::Answer(id, std::move(values)));
  }
  // Pumps the UI loop until `done` (pool threads finish on their own).
  bool PumpUntil(const std::function<bool()>& done) {
    // The sleeps add up to at least ten seconds (5000 times 2 ms) before giving up, so a row that
    // does not come fails the test instead of hanging it. The condition is read after the idle
    // run, when results handed back to the UI loop have been delivered.
    for (int i = 0; i < 5000; ++i) {
      driver_.RunIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void SetViewState(ApplicationViewState state) {
    // Setting the value alone tells no one. The size change makes the pages read it again and pass
    // the new state on, and the idle run lets the layout follow.
    ApplicationView::SetValueForTest(state);
    gui_->GetActivePages()->OnWindowSizeChanged(nullptr, nullptr);
    driver_.RunIdle();
  }
  Ref<CContact> CallableContact(const char16_t* login, std::uint32_t flags) {
    // The ability to take calls is read from the status, so the flags go into a status of the same
    // service before the contact gets it. The tests below pass 0x81 for a contact with both call
    // buttons and 0x80 for one whose video call is refused.
    auto contact = requests_test::MakeContact(account_, login, u"Dan");
    contact->Service(ContactServiceType::cstVelkin);
    auto status = account_->CreateStatus(kStatusOnline, ServiceNumber(ContactServiceType::cstVelkin));
    auto values = make<CValueContainer>();
    values->SetValue(u"contact_features_flags", platform::box<std::uint32_t>(flags));
    status->UpdateFromContainer(values);
    contact->Status(status);
    return contact;
  }

  // Before the dispatcher: its player of sounds records into this log.
  velkin_test::ScopedRecordingMedia media_;
  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<App> app_ = make<App>(nullptr);
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  Ref<CBaseIM> account_ = requests_test::VelkinAccount(u"me@velkin.net");
  Ref<CContact> carl_ = requests_test::MakeContact(account_, u"carl@velkin.net", u"Carl");
  Ref<CContact> eve_ = requests_test::MakeContact(account_, u"eve@velkin.net", u"Eve");
  // Both lists keep the order in which the hub raised the events, so a comparison with a whole
  // vector also catches an extra or repeated one.
  std::vector<std::int32_t> activations_;
  std::vector<std::int32_t> commands_;
};

// --- sending ---

TEST_F(MessageBlockTest, SentTextReachesTheCoreAndItsRowFollowsTheRequest) {
  auto block = Open(carl_);
  // The input is given the text that is then sent, because the check that it is emptied would pass
  // by itself on an input that had none.
  block->mpInput->TextSimple(u"hello");
  driver_.RunIdle();
  gui_->root.RunPosted();  // the typing report
  gui_->root.calls.clear();
  activations_.clear();
  // The counter is compared with its earlier value, so the test does not depend on what the
  // settings start with.
  const auto before = gui_->GetSettings()->GuiSendMessageCount();
  Send(block, Typed(u"hello"));
  // The input is emptied and the row is there before the request goes.
  EXPECT_TRUE(block->mpInput->TextSimple().IsEmpty());
  auto rows = Rows(block);
  ASSERT_EQ(rows.size(), 1u);
  auto row = platform::as<CHistoryMessageRtfDataItem>(rows[0]);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Header()->Type(), 0);
  EXPECT_EQ(row->Header()->Direction(), 1);
  EXPECT_EQ(row->Header()->From().ToUtf8(), "me@velkin.net");
  EXPECT_EQ(row->Header()->SimpleText().ToUtf8(), "hello");
  // The delivery status is followed through the test: 0 while the request waits, 1 once it has
  // gone to the core, and 4 after a good answer. A refusal gives 3, as the next test shows.
  EXPECT_EQ(row->DeliveryStatus(), 0);
  // Nothing is queued for the core yet, which proves that the row and the emptied input do not
  // wait for the request.
  EXPECT_TRUE(gui_->root.posted.empty());

  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(requests_test::Text(sent[0], u"gui_request_type"), "gui_request_type_send_message");
  auto data = requests_test::Sub(sent[0], u"gui_request_data");
  EXPECT_EQ(requests_test::Text(data, u"contact_login"), "carl@velkin.net");
  EXPECT_EQ(requests_test::Text(data, u"rtf"), "{\\rtf1 hello}");
  EXPECT_EQ(requests_test::Text(data, u"simple_text"), "hello");
  EXPECT_EQ(requests_test::Text(data, u"im_message_type"), "im_message_text");
  EXPECT_EQ(row->DeliveryStatus(), 1);
  // The list was emptied just before sending, so this also proves that sending announces itself
  // once, with no reading or typing activation beside it.
  EXPECT_EQ(activations_, (std::vector<std::int32_t>{MessageBlockControl::kActivationMessageSent}));
  // The sent-message sound (1) plays once.
  driver_.RunIdle();
  // The whole list of source entries is compared, so a second playing of the sound would fail here
  // as well.
  EXPECT_EQ(media_.Log().With("source"), (std::vector<std::string>{"source 1 otprav.wav audio/mpeg"}));

  Answer(sent[0], {});
  // 2, then at once the faded mark: 4.
  EXPECT_EQ(row->DeliveryStatus(), 4);
  // The count goes up with the successful answer; a refused message leaves it alone, as the SMS
  // test checks.
  EXPECT_EQ(gui_->GetSettings()->GuiSendMessageCount(), before + 1);
}

TEST_F(MessageBlockTest, RefusedSmsShowsTheRateLimitTextAndStatusThree) {
  auto block = Open(carl_);
  const auto before = gui_->GetSettings()->GuiSendMessageCount();
  // The SMS flag alone changes the kind of row: type 2 with a phone number in place of type 0,
  // though the text takes the same path through the input's event.
  Send(block, Typed(u"sms text", true));
  auto rows = Rows(block);
  ASSERT_EQ(rows.size(), 1u);
  auto sms = platform::as<CSmsMessageDataItem>(rows[0]);
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->Header()->Type(), 2);
  EXPECT_EQ(sms->PhoneNumber().ToUtf8(), "+79005550000");
  auto sent = Posted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(requests_test::Text(requests_test::Sub(sent[0], u"gui_request_data"), u"contact_sms_number"),
            "+79005550000");
  // The error type in the answer picks the text on the row. The row stays in the chat with status
  // 3, so the user can see which message was not sent.
  Answer(sent[0], {{u"operation_contact_error_type", String(u"operation_contact_sms_error_ratelimit")}});
  EXPECT_EQ(sms->DeliveryStatus(), 3);
  EXPECT_EQ(sms->ErrorText(), LoadResourceString(u"sms_send_failed_rate_limit"));
  // Without this check, a resource missing on both sides would make the comparison above pass with
  // two empty strings.
  EXPECT_FALSE(sms->ErrorText().IsEmpty());
  EXPECT_EQ(gui_->GetSettings()->GuiSendMessageCount(), before);
}

TEST_F(MessageBlockTest, OfflineShowsTheAlertKeepsTheTextAndYesReconnects) {
  // The account goes offline before the window opens, so the window meets the missing connection
  // when sending and not as a change while it is shown.
  account_->Status(account_->CreateOwnStatus(kStatusOffline));
  auto block = Open(carl_);
  block->mpInput->TextSimple(u"kept");
  Send(block, Typed(u"kept"));
  driver_.RunIdle();
  auto dialog = driver_.ShowingMessageDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Content(), LoadResourceString(u"no_connection_alert_text_velkin"));
  EXPECT_TRUE(dialog->Title().IsEmpty());
  ASSERT_EQ(dialog->Commands()->Size(), 2u);
  EXPECT_EQ(dialog->Commands()->GetAt(0)->Label(), LoadResourceString(u"yes_text"));
  EXPECT_EQ(dialog->Commands()->GetAt(1)->Label(), LoadResourceString(u"no_text"));
  // The default command answers the Enter key and the cancel command the Escape key, so Enter
  // means yes and Escape means no. The indexes must follow if the order of the commands changes.
  EXPECT_EQ(dialog->DefaultCommandIndex(), 0u);
  EXPECT_EQ(dialog->CancelCommandIndex(), 1u);
  // The send stops before the input is emptied and before a row is made, so the user can send the
  // same text again after reconnecting. No request may be left in the queue either, or it would go
  // out later by itself.
  EXPECT_EQ(block->mpInput->TextSimple().ToUtf8(), "kept");
  EXPECT_TRUE(Rows(block).empty());
  EXPECT_TRUE(Posted().empty());
  // Index 0 is the yes command. Accepting it brings the account online, but the kept text is not
  // sent along.
  ASSERT_TRUE(driver_.AnswerMessageDialog(0));
  driver_.RunIdle();
  ASSERT_TRUE(account_->Status());
  EXPECT_EQ(account_->Status()->Id(), kStatusOnline);
}

// --- rows from the hub ---

TEST_F(MessageBlockTest, HubEventsBecomeRowsOfThisChatOnly) {
  auto block = Open(carl_);
  // This takes the first window's place on the screen. The rows that still reach Carl's chat show
  // that a window follows the hub without being shown.
  auto other = Open(eve_);
  auto message = [&](const Ref<CContact>& who, const char16_t* text) {
    auto e = make<CIncommingMessageEventArgs>();
    e->Contact(who);
    e->SimpleText(text);
    e->Rtf(String(u"{\\rtf1 " + std::u16string(text) + u"}"));
    e->MessageFrom(who->Login());
    hub_->Raise(hub_->IncommingMessage, e);
  };
  message(carl_, u"to carl");
  message(eve_, u"to eve");
  auto auth = make<CIncommingAuthMessageEventArgs>();
  auth->Contact(carl_);
  auth->SimpleText(u"let me in");
  auth->NeedAuthorize(true);
  hub_->Raise(hub_->IncommingAuthMessage, auth);
  auto offer = make<CIncommingFileSharingEventArgs>();
  offer->Contact(carl_);
  // A file offer carries its row data as a history record, while the message and the authorization
  // request carry theirs in the event's own fields. Direction 0 marks it as received.
  offer->FileData = velkin_test::HistoryRecord({.message_id = 9, .type = 6, .direction = 0, .simple_text = u"f.txt",
                                                .from = u"carl@velkin.net"});
  hub_->Raise(hub_->IncommingFileSharing, offer);
  auto rows = Rows(block);
  // Four events were raised: three for Carl, which must stand in the order they came, and one for
  // Eve, which must be in her window alone.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->Header()->SimpleText().ToUtf8(), "to carl");
  EXPECT_EQ(rows[0]->Header()->Direction(), 0);
  auto request = platform::as<CAuthMessageDataItem>(rows[1]);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Header()->Type(), 1);
  EXPECT_TRUE(request->NeedBackAuthorization());
  EXPECT_EQ(request->Contact(), carl_);
  EXPECT_TRUE(platform::as<CFileSharingMessageDataItem>(rows[2]));
  auto others = Rows(other);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0]->Header()->SimpleText().ToUtf8(), "to eve");
  // The last incoming header is the history's.
  EXPECT_EQ(block->LastIncomingMessage(), rows[2]->Header());
}

TEST_F(MessageBlockTest, AMessageArrivingWhileTheHistoryLoadsShowsAfterTheBatch) {
  // Open is not used here because it hands in the empty first batch itself, and this test needs
  // messages to arrive before that batch.
  auto block = make<MessageBlockControl>(carl_);
  driver_.SetContent(block);
  driver_.RunIdle();
  auto live = [&](const char16_t* text, std::int64_t time) {
    auto e = make<CIncommingMessageEventArgs>();
    e->Contact(carl_);
    e->SimpleText(text);
    e->MessageFrom(carl_->Login());
    e->Time(DateTime{time});
    hub_->Raise(hub_->IncommingMessage, e);
  };
  auto stored = [&](const char16_t* text, std::int64_t time, std::int32_t direction) {
    auto header = make<CHistoryMessageHeader>(carl_, carl_->Login(), time, 0, direction, String(text));
    // Stored rows get an id different from zero and live rows keep 0. The checks below use this to
    // tell two rows with the same text and time apart.
    header->MessageId(time);
    return make<CHistoryMessageRtfDataItem>(header, String());
  };
  live(u"live", 200);
  live(u"again", 300);
  // The batch also holds what the core stored of the first live message
  // (same direction, time and text) just before it read the batch.
  auto batch = make<CHistoryMessagesList>();
  batch->PushBack(stored(u"stored", 100, 0));
  batch->PushBack(stored(u"live", 200, 0));
  batch->PushBack(stored(u"live", 200, 1));   // sent, not received: another message
  batch->PushBack(stored(u"again", 250, 0));  // the same words earlier: another message
  // Four stored rows and two live ones give five: the stored "live" received at 200 is the same
  // message as the first live row and is left out. The one sent at 200 differs in direction and
  // "again" at 250 differs in time from the live one at 300, so both stay.
  block->AddHistoryItems(batch);
  driver_.RunIdle();
  auto rows = Rows(block);
  std::vector<std::string> texts;
  for (const auto& row : rows) {
    texts.push_back(row->Header()->SimpleText().ToUtf8() + "@" + std::to_string(row->Header()->Time()));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"stored@100", "live@200", "again@250", "live@200", "again@300"}));
  ASSERT_EQ(rows.size(), 5u);
  // This is the sent message, so the received copy from the batch is the one that was dropped, and
  // the live row took its place at the end.
  EXPECT_EQ(rows[1]->Header()->Direction(), 1);
  // The live rows are the ones shown after the batch.
  EXPECT_EQ(rows[3]->Header()->MessageId(), 0);
  EXPECT_EQ(rows[4]->Header()->MessageId(), 0);
  // A later batch (older history) is put in whole.
  live(u"later", 400);
  auto older = make<CHistoryMessagesList>();
  older->PushBack(stored(u"oldest", 50, 0));
  block->AddHistoryItems(older);
  // Five rows, one more live message and one older stored row make seven. The older batch goes in
  // front of what is shown, which the next line checks.
  EXPECT_EQ(Rows(block).size(), 7u);
  EXPECT_EQ(Rows(block)[0]->Header()->SimpleText().ToUtf8(), "oldest");
}

TEST_F(MessageBlockTest, TypingNoticeLastsTenSecondsFromTheFirstAndStoppedClearsAtOnce) {
  auto block = Open(carl_);
  auto typing = [&](bool on) {
    auto e = make<CIncommingTypingEventArgs>();
    e->Contact(carl_);
    e->IsTyping(on);
    hub_->Raise(hub_->IncommingTyping, e);
  };
  // The notice is built from the contact's nick, a space and the resource text, so the test
  // follows the language of the resources.
  const String notice(u"Carl " + LoadResourceString(u"contact_typing_notification_text").Str());
  typing(true);
  EXPECT_EQ(block->mpInput->TypingNotificationText(), notice);
  // The first notice starts at 0. The second typing event comes at 5 s, and at 9.5 s the notice is
  // still there. At 11 s it is gone; had the event at 5 s renewed it, it would have lasted until
  // 15 s.
  driver_.AdvanceClock(5000);
  typing(true);  // not renewed
  driver_.AdvanceClock(4500);
  EXPECT_EQ(block->mpInput->TypingNotificationText(), notice);
  driver_.AdvanceClock(1500);  // 11 s after the first
  EXPECT_TRUE(block->mpInput->TypingNotificationText().IsEmpty());
  EXPECT_FALSE(block->TypingTimer()->IsEnabled());
  // A start of 0 means that no notice is running. Together with the stopped timer it lets the next
  // typing event start a fresh ten seconds.
  EXPECT_EQ(block->TypingStart(), 0);

  typing(true);
  typing(false);
  EXPECT_TRUE(block->mpInput->TypingNotificationText().IsEmpty());
  EXPECT_FALSE(block->TypingTimer()->IsEnabled());
  // An incoming text clears a shown notice.
  typing(true);
  // The event names just the contact and holds no text, which is enough: the arrival itself ends
  // the typing.
  auto e = make<CIncommingMessageEventArgs>();
  e->Contact(carl_);
  hub_->Raise(hub_->IncommingMessage, e);
  EXPECT_TRUE(block->mpInput->TypingNotificationText().IsEmpty());
}

TEST_F(MessageBlockTest, UserTypingGoesToTheContactUnlessTheSmsPanelShows) {
  // The contact is marked as a suggested one, so that the user's typing raises the command 17
  // beside the report to the contact.
  carl_->IsSuggest(true);
  auto block = Open(carl_);
  auto args = make<CMessageInputEventArgs>();
  args->IsTyping(true);
  block->OnTypingStarted(nullptr, args);
  driver_.RunIdle();
  gui_->root.RunPosted();
  EXPECT_EQ(gui_->root.Of("SendTyping").size(), 1u);
  EXPECT_EQ(commands_, (std::vector<std::int32_t>{17}));
  gui_->root.calls.clear();
  // With the SMS panel open the contact must not be told of typing. Both the start and the stop
  // are tried, since either could send a report.
  block->mpInput->IsSmsPanelVisible(true);
  block->OnTypingStarted(nullptr, args);
  block->OnTypingStopped(nullptr, args);
  driver_.RunIdle();
  gui_->root.RunPosted();
  EXPECT_TRUE(gui_->root.Of("SendTyping").empty());
  // The add-contact command goes whether or not the panel shows.
  EXPECT_EQ(commands_, (std::vector<std::int32_t>{17, 17}));
}

TEST_F(MessageBlockTest, CallEntriesAddARowOnlyForAKnownCallWithoutOne) {
  auto block = Open(carl_);
  const platform::Guid known{0x1234, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto call = make<CCall>(carl_, CCall::kTypeVoice, known, true);
  // An entry holds the id of a call and not the call, so the call must be in the registry before
  // the entry is raised for the id to be found.
  gui_->Calls().AddCall(call);
  auto entry = [&](const platform::Guid& id) {
    auto e = make<CCallMessageArgs>();
    e->Contact(carl_);
    e->CallId(id);
    e->IsOutgoing(true);
    e->EndReason(String(u"end_reason_hangup"));
    e->Time(DateTime{133000000000000000});
    hub_->Raise(hub_->CallMessage, e);
  };
  entry(platform::Guid{0x9999, 0, 0, {}});  // unknown: nothing to attach
  EXPECT_TRUE(Rows(block).empty());
  entry(known);
  // The row takes its call from the registry, but its time, end reason and direction from the
  // entry. The duration is 0 because the entry sets none.
  ASSERT_EQ(Rows(block).size(), 1u);
  EXPECT_EQ(Rows(block)[0]->Header()->Type(), 4);
  EXPECT_EQ(Rows(block)[0]->Header()->Direction(), 1);
  // This mark on the call is what keeps a repeated entry or a later replay from adding a second
  // row, so it must be set whenever a row is made.
  EXPECT_TRUE(call->HasHistoryRow());
  auto row = platform::as<CCallMessageDataItem>(Rows(block)[0]);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Call(), call);
  EXPECT_EQ(row->ContactLogin(), carl_->Login());
  EXPECT_EQ(row->Duration(), 0u);
  EXPECT_EQ(row->Time().UniversalTime, 133000000000000000);
  EXPECT_TRUE(row->Initiator());
  EXPECT_EQ(row->ReasonTag(), String(u"end_reason_hangup"));
  EXPECT_EQ(row->GetStyleName(), String(u"OutgoingCallMessage"));
  entry(known);  // reported again
  EXPECT_EQ(Rows(block).size(), 1u);
  // After a history load the calls are replayed by the same rule: the call
  // that has its row is left alone, this contact's call without one (never
  // reported) gets a row, another contact's call does not.
  auto missed = make<CCall>(carl_, CCall::kTypeVoice, platform::Guid{0x4321, 3, 4, {8, 7, 6, 5, 4, 3, 2, 1}}, false);
  // The two further calls are added without an entry, as if the window had missed it. They differ
  // in their contact, which decides whether this window shows them.
  gui_->Calls().AddCall(missed);
  auto elsewhere = make<CCall>(eve_, CCall::kTypeVoice, platform::Guid{0x5555, 5, 5, {5}}, false);
  gui_->Calls().AddCall(elsewhere);
  auto loaded = make<CContactsHistoryLoadedEventArgs>();
  loaded->Contact(carl_);
  hub_->Raise(hub_->ContactsHistoryLoaded, loaded);
  // One row was there for the known call, and the replay adds one for the missed call. The other
  // contact's call stays unmarked, so its own chat can still show it.
  ASSERT_EQ(Rows(block).size(), 2u);
  auto replayed = platform::as<CCallMessageDataItem>(Rows(block)[1]);
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->Call(), missed);
  EXPECT_TRUE(missed->HasHistoryRow());
  EXPECT_FALSE(elsewhere->HasHistoryRow());
  hub_->Raise(hub_->ContactsHistoryLoaded, loaded);  // loaded again: nothing new
  EXPECT_EQ(Rows(block).size(), 2u);
  gui_->Calls().RemoveCall(elsewhere);
  gui_->Calls().RemoveCall(missed);
  gui_->Calls().RemoveCall(call);
}

TEST_F(MessageBlockTest, ServiceTextsGroupNoticesAndCallTracesBecomeTheirRows) {
  auto block = Open(carl_);
  auto service = make<CServiceTextMessageEventArgs>();
  // The three events that follow differ in what they carry, and each must become its own class of
  // row. They share one window to show that the order of raising is kept across the kinds.
  service->Contact(carl_);
  service->SimpleText(u"asked for authorization");
  hub_->Raise(hub_->ServiceTextMessage, service);
  auto notice = make<CIncommingMessageMultichatSystemArgs>();
  notice->Contact(carl_);
  notice->ActionAuthor(u"ann@velkin.net");
  notice->MessageType(1);
  hub_->Raise(hub_->IncommingMessageMultichatSystem, notice);
  auto trace = make<CCallTraceArgs>();
  trace->Contact(carl_);
  trace->Text(u"call-1");
  trace->Text2(u"connected");
  trace->Text3(u"trace line");
  hub_->Raise(hub_->CallTrace, trace);
  auto rows = Rows(block);
  ASSERT_EQ(rows.size(), 3u);
  // Sent on the user's behalf: outgoing, from the account.
  EXPECT_EQ(rows[0]->Header()->Direction(), 1);
  EXPECT_EQ(rows[0]->Header()->From().ToUtf8(), "me@velkin.net");
  auto group = platform::as<MultichatSystemMessageDataItem>(rows[1]);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->Header()->Type(), 0);  // live notices: type 0
  // Two numbers are both called a type here. The header's tells what sort of message it is in the
  // history, and the row's own is the MessageType of the notice, 1 in this case.
  EXPECT_EQ(group->Type(), 1);
  EXPECT_EQ(group->Author().ToUtf8(), "ann@velkin.net");
  auto line = platform::as<CCallTraceDataItem>(rows[2]);
  ASSERT_TRUE(line);
  // The id and the state get a label in front of them, while the third text goes unchanged into
  // the header.
  EXPECT_EQ(line->CallID().ToUtf8(), "Call : call-1");
  EXPECT_EQ(line->CallState().ToUtf8(), "State : connected");
  EXPECT_EQ(line->Header()->SimpleText().ToUtf8(), "trace line");
  EXPECT_EQ(line->Contact(), carl_);
}

TEST_F(MessageBlockTest, KeyboardFramesTheInputAndInputSizesAreAnnounced) {
  auto block = Open(carl_);
  auto keyboard = [&](bool shown) {
    auto e = make<CKeyboardShowedArgs>();
    e->IsShowed(shown);
    hub_->Raise(hub_->KeyboardShowed, e);
  };
  auto colour = [&] {
    // A background that is not one plain colour reads as the default Color. That keeps the helper
    // from following an empty reference, and lets the comparison fail in the ordinary way.
    auto brush = platform::as<xaml::media::SolidColorBrush>(block->mpMessageInputBorder->Background());
    return brush ? brush->Color() : xaml::Color{};
  };
  keyboard(true);
  EXPECT_EQ(block->mpMessageInputBorder->BorderThickness(), xaml::Thickness(2));
  EXPECT_EQ(colour(), xaml::Colors::White());
  // Hiding the keyboard in portrait leaves the frame of 2 in place, so the later change to 0 can
  // come only from the change of view state. After that the keyboard is shown and hidden in
  // landscape, where hiding it does clear the frame.
  SetViewState(ApplicationViewState::FullScreenPortrait);
  keyboard(false);  // portrait: unchanged
  EXPECT_EQ(block->mpMessageInputBorder->BorderThickness(), xaml::Thickness(2));
  SetViewState(ApplicationViewState::FullScreenLandscape);  // leaving portrait clears the frame
  EXPECT_EQ(block->mpMessageInputBorder->BorderThickness(), xaml::Thickness(0));
  keyboard(true);
  keyboard(false);
  EXPECT_EQ(block->mpMessageInputBorder->BorderThickness(), xaml::Thickness(0));
  EXPECT_EQ(colour(), xaml::Colors::Transparent());

  std::vector<double> heights;
  hub_->MessageInputSizeChanged.add([&](const Ref<platform::Object>&, const Ref<CMessageInputSizeChanged>& a) {
    EXPECT_EQ(a->Contact(), carl_);
    heights.push_back(a->NewSize().Height);
  });
  // The handler is called directly with an old size of 10 by 10 and a new one of 300 by 64. A
  // height of 64 shows that the new size is announced, and the single entry that the layout added
  // none of its own.
  block->OnInputAreaSizeChanged(nullptr, make<xaml::SizeChangedEventArgs>(xaml::Size{10, 10}, xaml::Size{300, 64}));
  EXPECT_EQ(heights, (std::vector<double>{64}));
}

// --- the feature bar ---

struct ButtonCase {
  // This becomes the last part of the test's name, so it must be unique in its table and made of
  // letters and digits.
  const char* name;
  bool multichat;
  bool can_call;
  ApplicationViewState state;
  // sms, video, voice call, video call, file, photo
  std::array<bool, 6> shown;
};

class FeatureButtonsTest : public MessageBlockTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(FeatureButtonsTest, ShowTheButtonsOfTheChatAndViewState) {
  const auto& p = GetParam();
  // The contact that can call has both voice and video in its flags; the plain one has no features
  // in its status. The group flag is set before opening, so that the window builds its bar for the
  // right sort of chat.
  auto contact = p.can_call ? CallableContact(u"dan@velkin.net", 0x81u) : requests_test::MakeContact(account_, u"x@velkin.net");
  contact->IsMultichat(p.multichat);
  auto block = Open(contact);
  // The window opens in landscape and is switched afterwards, so the table also tests that the bar
  // follows a change of view state.
  SetViewState(p.state);
  // The order must be the same as in the case's list of shown buttons, because the two are
  // compared by index. The index is printed on a failure and names the button: 2 is the voice
  // call.
  const std::array<Ref<AppbarButton>, 6> buttons{block->mpSwitchToSmsMode, block->mpSendVideo, block->mpCallVoice,
                                                 block->mpCallVideo,       block->mpSendFile,  block->mpSendPhoto};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    ASSERT_TRUE(buttons[i]);
    EXPECT_EQ(buttons[i]->Visibility() == xaml::Visibility::Visible, p.shown[i]) << i;
  }
}

// Two rows of the table are easy to get wrong. A snapped window shows a callable contact no call
// buttons, only the SMS switch. A callable contact in the filled state has the call buttons but
// not the file and photo ones, while a contact that cannot be called has those two in full screen.
INSTANTIATE_TEST_SUITE_P(
    Table, FeatureButtonsTest,
    ::testing::Values(
        ButtonCase{"OneToOneSnapped", false, true, ApplicationViewState::Snapped, {1, 0, 0, 0, 0, 0}},
        ButtonCase{"OneToOneCanCall", false, true, ApplicationViewState::Filled, {1, 0, 1, 1, 0, 0}},
        ButtonCase{"OneToOneCannotCall", false, false, ApplicationViewState::FullScreenLandscape, {1, 0, 0, 0, 1, 1}},
        ButtonCase{"GroupSnapped", true, false, ApplicationViewState::Snapped, {0, 0, 0, 0, 0, 1}},
        ButtonCase{"Group", true, false, ApplicationViewState::FullScreenPortrait, {0, 1, 0, 0, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageBlockTest, FeatureImageChangesReEvaluateTheButtonsAndOthersDoNot) {
  auto block = Open(carl_);
  // Hiding the button by hand plants a wrong state. Carl cannot be called and the view is
  // landscape, so any new look at the table shows the button again; if it stays hidden, the change
  // was ignored.
  block->mpSendFile->Visibility(xaml::Visibility::Collapsed);
  carl_->RaisePropertyChanged(u"Nick");
  EXPECT_EQ(block->mpSendFile->Visibility(), xaml::Visibility::Collapsed);
  // Both names of the feature image must have this effect. The button is hidden again before the
  // second one, or that check would pass on the result of the first.
  carl_->RaisePropertyChanged(u"SelectedFeatureImage");
  EXPECT_EQ(block->mpSendFile->Visibility(), xaml::Visibility::Visible);
  block->mpSendFile->Visibility(xaml::Visibility::Collapsed);
  carl_->RaisePropertyChanged(u"FeatureImage");
  EXPECT_EQ(block->mpSendFile->Visibility(), xaml::Visibility::Visible);
}

struct SizeCase {
  const char* name;
  bool multichat;
  ApplicationViewState state;
  // This is the size wanted for the area above the input. The test adds the input's height to the
  // window's, so the input does not eat into it.
  double width, height;
  double history_width, history_height;  // < 0: the header's height is taken off
  double header_width;                   // < 0: unchanged (NaN)
};

class BlockSizesTest : public MessageBlockTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BlockSizesTest, SizeTheHeaderAndTheHistoryForTheViewState) {
  const auto& p = GetParam();
  auto contact = requests_test::MakeContact(account_, u"s@velkin.net");
  // A group chat shows another header block than a chat with one contact, so this has to be set
  // before the window is opened.
  contact->IsMultichat(p.multichat);
  auto block = Open(contact);
  SetViewState(p.state);
  block->Width(p.width);
  // The window's own size is set first and laid out by the idle run, because UpdateBlockSizes
  // works from the actual sizes of the top grid. Calling it before the layout would use the old
  // figures.
  block->Height(p.height + block->MessageInputHeight());
  driver_.RunIdle();
  block->UpdateBlockSizes();
  const double w = block->TopBlockGrid->ActualWidth();
  const double h = block->TopBlockGrid->ActualHeight();
  EXPECT_EQ(w, p.width);
  // Both headers exist as members of the window, so the test has to choose the one that is shown
  // for this sort of chat.
  Ref<xaml::FrameworkElement> header = p.multichat ? Ref<xaml::FrameworkElement>(block->mpMultichatContactsBlock)
                                                   : Ref<xaml::FrameworkElement>(block->mpContactBlock);
  EXPECT_EQ(block->mpHistoryGrid->Width(), p.history_width);
  // A 0 in the table does not mean an empty history: it stands for the full height of the top
  // grid. A negative value means that the header sits above the history and takes its height away.
  if (p.history_height < 0) {
    // The header shown (the group's own in a group chat) has a height, so
    // taking the other header's off would give another figure.
    EXPECT_GT(header->ActualHeight(), 0);
    EXPECT_EQ(block->mpHistoryGrid->Height(), std::max(0.0, h - header->ActualHeight()));
  } else {
    EXPECT_EQ(block->mpHistoryGrid->Height(), h);
  }
  if (p.header_width >= 0) {
    EXPECT_EQ(header->Width(), p.header_width);
  }
}

// In landscape the header takes 200 beside the history, so a width of 700 leaves 500. At 150 the
// difference would be -50, and the history's width is held at 0. Snapped and portrait give the
// history the whole width, with the difference that portrait stacks the header above it.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockSizesTest,
    ::testing::Values(SizeCase{"Landscape", false, ApplicationViewState::FullScreenLandscape, 700, 400, 500, 0, 200},
                      SizeCase{"NarrowLandscape", false, ApplicationViewState::FullScreenLandscape, 150, 400, 0, 0, 200},
                      SizeCase{"Snapped", false, ApplicationViewState::Snapped, 320, 400, 320, 0, -1},
                      SizeCase{"PortraitGroup", true, ApplicationViewState::FullScreenPortrait, 600, 900, 600, -1, 600},
                      SizeCase{"Portrait", false, ApplicationViewState::FullScreenPortrait, 600, 900, 600, -1, 600}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageBlockTest, TheSmsSwitchShowsTheSmsPanel) {
  auto block = Open(carl_);
  // The handler gets no arguments, so it must take the new mode from the switch itself. The state
  // is therefore set before each call, in the order a real click would do it.
  block->mpSwitchToSmsMode->IsChecked(true);
  block->OnSmsModeClick(nullptr, nullptr);
  EXPECT_TRUE(block->mpInput->IsSmsPanelVisible());
  block->mpSwitchToSmsMode->IsChecked(false);
  block->OnSmsModeClick(nullptr, nullptr);
  EXPECT_FALSE(block->mpInput->IsSmsPanelVisible());
}

TEST_F(MessageBlockTest, CallButtonsAreToldApartByTheClicksSource) {
  // Voice only: a video call is refused with the incompatibility notice,
  // a voice call goes on.
  auto dan = CallableContact(u"dan@velkin.net", 0x80u);
  // The window shows the contact's features at the time of opening; the flags were put in the
  // status beforehand.
  auto block = Open(dan);
  auto click = [&](const Ref<AppbarButton>& source) {
    auto e = make<xaml::RoutedEventArgs>();
    // One handler serves both buttons and tells them apart by the original source, so an event
    // without it would not say which call is meant.
    e->OriginalSource(source);
    block->OnCallClick(source, e);
    driver_.RunIdle();
  };
  click(block->mpCallVoice);
  // This comes before the video click on purpose: a notice shown by the voice call would otherwise
  // be taken for the one expected next.
  EXPECT_FALSE(driver_.ShowingMessageDialog());
  click(block->mpCallVideo);
  auto dialog = driver_.ShowingMessageDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Content(), LoadResourceString(u"call_end_reason_incompatible_version"));
  // The dialog is closed here so that none is left open when the window and the driver are torn
  // down.
  driver_.DismissMessageDialog();
}

// --- photos, videos and files ---

class PickerTest : public MessageBlockTest {
 protected:
  Ref<platform::storage::StorageFile> WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = folder_.Path() / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the file is opened by its path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return platform::storage::StorageFile::GetFileFromFsPath(path);
  }
  static std::vector<std::uint8_t> Png(std::uint32_t w, std::uint32_t h) {
    platform::imaging::DecodedImage image;
    image.width = w;
    image.height = h;
    // Four bytes a pixel, with the width widened before multiplying so the product is not formed
    // in 32 bits. The one grey value is enough, as the tests look at sizes and bytes and not at
    // the picture.
    image.bgra.assign(static_cast<std::size_t>(w) * h * 4, 0x80);
    return *platform::imaging::EncodePng(image);
  }
  Ref<CFileSharingMessageDataItem> WaitForFileRow(const Ref<MessageBlockControl>& block) {
    Ref<CFileSharingMessageDataItem> row;
    PumpUntil([&] {
      // Just the last row is looked at, so this returns at once when the chat already ends in a
      // file row. Tests that send several files wait for the number of rows instead. The result is
      // null if no such row comes before PumpUntil gives up.
      auto rows = Rows(block);
      if (!rows.empty()) row = platform::as<CFileSharingMessageDataItem>(rows.back());
      return static_cast<bool>(row);
    });
    return row;
  }
  velkin_test::TempFolder folder_;
};

TEST_F(PickerTest, APhotoUpTo170PixelsIsItsOwnPreviewALargerOneGetsAPngPreview) {
  // The two heights lie on both sides of the limit: 170 is still used as it is, and 171 is the
  // first to be scaled down.
  for (std::uint32_t height : {170u, 171u}) {
    SCOPED_TRACE(height);
    auto block = Open(carl_);
    const auto bytes = Png(400, height);
    auto file = WriteFile("photo" + std::to_string(height) + ".png", bytes);
    // The file is captured by value, because the camera's answer is fetched later than this
    // statement.
    platform::media::capture::CameraCaptureUI::AnswerForTest([file](const auto&) { return file; });
    block->SendPhoto();
    auto camera = platform::media::capture::CameraCaptureUI::LastShown();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->Mode(), platform::media::capture::CameraCaptureUIMode::Photo);
    EXPECT_EQ(camera->CroppedAspectRatio().Width, 16);
    EXPECT_EQ(camera->CroppedAspectRatio().Height, 9);
    auto row = WaitForFileRow(block);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->PreviewKind(), 1);
    EXPECT_EQ(row->SourceFileSize(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(row->SourceFileName(), file->Name());
    EXPECT_EQ(row->SourceFile(), file);
    EXPECT_EQ(row->Header()->Type(), 5);
    EXPECT_EQ(row->Header()->Direction(), 1);
    // The upload has been started for the row once by the time the row is in the chat; the test
    // does not have to start it.
    EXPECT_EQ(row->UploadStarts(), 1);
    auto preview = row->PreviewStream()->ReadAll();
    if (height == 170) {
      // The preview must equal the file byte for byte, so a photo within the limit is not decoded
      // and encoded again.
      EXPECT_EQ(preview, bytes);
    } else {
      auto decoded = platform::imaging::DecodeImage(preview.data(), preview.size());
      ASSERT_TRUE(decoded);
      // A size of 302 by 170 is close to 16:9, as 170 times 16 / 9 is 302.2. Keeping the
      // proportions of the 400 by 171 source would have given a width of about 397.
      EXPECT_EQ(decoded->width, 302u);
      EXPECT_EQ(decoded->height, 170u);
      // pHYs right after IHDR: 3780 pixels a metre both ways, unit metre.
      const std::vector<std::uint8_t> phys{0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1};
      // The chunk begins at byte 33: 8 bytes of PNG signature and 25 of IHDR, which are 4 for the
      // length, 4 for the name, 13 of data and 4 of checksum. The 17 bytes compared end before the
      // new chunk's own checksum.
      ASSERT_GE(preview.size(), 33u + phys.size());
      EXPECT_EQ(std::vector<std::uint8_t>(preview.begin() + 33, preview.begin() + 33 + phys.size()), phys);
    }
    // Open emptied the list at the start of this pass, so a single 11 means one activation for
    // each photo.
    EXPECT_EQ(activations_, (std::vector<std::int32_t>{11}));
  }
}

struct KindCase {
  // The names become part of the test names, where "jpg" and "JPG" count as different because they
  // differ in case.
  const char* name;
  const char* file;
  Kind kind;
};

class FileKindTest : public PickerTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FileKindTest, TheKindIsReadAfterTheLastDot) {
  const auto& p = GetParam();
  // The kind is checked twice: here straight from the name, and below on the row that the whole
  // sending chain makes from a file of that name.
  EXPECT_EQ(MessageBlockControl::KindOfFileName(String::FromUtf8(p.file)), p.kind);
  auto block = Open(carl_);
  // Every file holds the same small PNG whatever its name says, so the kind can only come from the
  // name.
  auto file = WriteFile(p.file, Png(20, 10));
  platform::storage::pickers::FileOpenPicker::AnswerForTest([file](const auto&) { return file; });
  block->SendFile();
  auto picker = platform::storage::pickers::FileOpenPicker::LastShown();
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->ViewMode(), platform::storage::pickers::PickerViewMode::Thumbnail);
  EXPECT_EQ(picker->SuggestedStartLocation(), platform::storage::pickers::PickerLocationId::PicturesLibrary);
  EXPECT_EQ(picker->FileTypeFilter(), (std::vector<String>{String(u"*")}));
  auto row = WaitForFileRow(block);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->PreviewKind(), static_cast<std::int32_t>(p.kind));
  auto preview = row->PreviewStream()->ReadAll();
  // The preview has to be a picture that can be decoded for the other kinds too, not only for
  // images.
  EXPECT_TRUE(platform::imaging::DecodeImage(preview.data(), preview.size()));
}

// The two-dot name tells the last dot from the first: after the first one the ending would be
// "b.jpg", which is no image ending. A name in capitals must give the same kind, and a name
// without a dot has no ending and falls to Other.
INSTANTIATE_TEST_SUITE_P(Table, FileKindTest,
                         ::testing::Values(KindCase{"jpg", "p.jpg", Kind::Image}, KindCase{"JPG", "p.JPG", Kind::Image},
                                           KindCase{"TwoDots", "a.b.jpg", Kind::Image},
                                           KindCase{"mp4", "clip.mp4", Kind::Video},
                                           KindCase{"txt", "notes.txt", Kind::Other},
                                           KindCase{"NoDot", "README", Kind::Other}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickerTest, PhotoAndVideoPauseVideoCallsAFileDoesNot) {
  auto block = Open(carl_);
  auto call = make<CCall>(carl_, CCall::kTypeVideo, platform::Guid{0x77, 0, 0, {}}, true);
  // The pause works on a running call, so the call is put in the connected state and added to the
  // registry, where the window can find it.
  call->State(CCall::kStateConnected);
  call->ProtocolVersion(1);
  gui_->Calls().AddCall(call);
  // The requests that turned this call's camera off, since the last look.
  auto camera_offs = [&] {
    // Requests are counted by the call's id as well as by the command, so a request about
    // something else does not add to the number. Clearing the log afterwards makes each look cover
    // just the step before it.
    gui_->root.RunPosted();
    int count = 0;
    for (const auto& sent : gui_->root.Of("OnGuiRequest")) {
      if (requests_test::Text(sent, u"call_control") == "call_control_disable_video" &&
          requests_test::Text(sent, u"call_id") == call->CallId().ToString().ToUtf8()) {
        ++count;
      }
    }
    gui_->root.calls.clear();
    return count;
  };
  // The clip is eight bytes long, too short to be a playable film, and its row is still expected.
  // A video that cannot be read must not stop the sending.
  auto video_file = WriteFile("clip.mp4", {0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
  auto photo_file = WriteFile("shot.png", Png(320, 120));
  platform::media::capture::CameraCaptureUI::AnswerForTest([&](const auto& camera) {
    // One answer serves both uses of the camera and chooses the file by the mode it was opened in,
    // so a wrong mode would show up as the wrong preview kind.
    return camera.Mode() == platform::media::capture::CameraCaptureUIMode::Photo ? photo_file : video_file;
  });
  platform::storage::pickers::FileOpenPicker::AnswerForTest([video_file](const auto&) { return video_file; });
  gui_->root.calls.clear();
  block->SendFile();
  ASSERT_TRUE(WaitForFileRow(block));
  // Choosing a file does not use the camera, so the call may keep it. This step comes first to
  // show that the later requests are not caused by sending as such.
  EXPECT_EQ(camera_offs(), 0);

  block->SendPhoto();
  // A file row is already the last one here, so the test waits for a second row; WaitForFileRow
  // would return the first.
  ASSERT_TRUE(PumpUntil([&] { return Rows(block).size() == 2; }));
  EXPECT_EQ(camera_offs(), 1);
  EXPECT_EQ(platform::as<CFileSharingMessageDataItem>(Rows(block)[1])->PreviewKind(), 1);

  block->SendVideo();
  EXPECT_EQ(platform::media::capture::CameraCaptureUI::LastShown()->VideoFormat(),
            platform::media::capture::CameraCaptureUIVideoFormat::Mp4);
  ASSERT_TRUE(PumpUntil([&] { return Rows(block).size() == 3; }));
  EXPECT_EQ(camera_offs(), 1);
  // The rows of the two camera chains differ in their preview kind: 1 for the photo above and 0
  // for the film.
  EXPECT_EQ(platform::as<CFileSharingMessageDataItem>(Rows(block)[2])->PreviewKind(), 0);
  // A voice call has no camera to turn off.
  call->Type(CCall::kTypeVoice);
  block->SendPhoto();
  ASSERT_TRUE(PumpUntil([&] { return Rows(block).size() == 4; }));
  EXPECT_EQ(camera_offs(), 0);
  gui_->Calls().RemoveCall(call);
}

TEST_F(PickerTest, CancelNoPreviewAndAGoneWindowAddNothing) {
  auto block = Open(carl_);
  // Cancelled picker and camera.
  platform::storage::pickers::FileOpenPicker::AnswerForTest([](const auto&) { return nullptr; });
  platform::media::capture::CameraCaptureUI::AnswerForTest([](const auto&) { return nullptr; });
  // Both chains end with a null file here. That is how a cancel arrives, and it must be taken as
  // an ordinary end without a row or an activation.
  block->SendFile();
  block->SendPhoto();
  driver_.RunIdle();
  EXPECT_TRUE(Rows(block).empty());
  // No preview.
  auto file = WriteFile("x.txt", {1, 2, 3});
  // The file, the kind and the size are all valid, so the missing preview is the one reason for
  // adding no row.
  block->AddOutgoingFile(nullptr, file, Kind::Other, 3);
  EXPECT_TRUE(Rows(block).empty());
  // A photo that is no picture gives no preview.
  platform::media::capture::CameraCaptureUI::AnswerForTest([file](const auto&) { return file; });
  block->SendPhoto();
  // There is no row to wait for, so the loop gives the background work a fixed time, at least 100
  // ms (50 times 2 ms), in which a wrong row could still turn up.
  for (int i = 0; i < 50; ++i) {
    driver_.RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(Rows(block).empty());
  // Without a camera the dialog fails at once and nothing hangs.
  platform::media::capture::CameraCaptureUI::AnswerForTest({});
  block->SendVideo();
  driver_.RunIdle();
  EXPECT_TRUE(Rows(block).empty());
  // A window that goes while the picker is open: the chain stops there.
  platform::storage::pickers::FileOpenPicker::AnswerForTest([file](const auto&) { return file; });
  // This window is not given to the driver, so the local reference is the only one the test knows
  // of. If it can still be resolved after being let go, the open picker is keeping the window
  // alive.
  auto lone = make<MessageBlockControl>(carl_);
  platform::WeakRef<MessageBlockControl> weak(lone);
  lone->SendFile();
  lone = nullptr;
  EXPECT_FALSE(weak.Resolve());
  for (int i = 0; i < 50; ++i) {
    driver_.RunIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The rows checked are those of the other window of the same contact: the file chosen for the
  // lost window must not end up there either.
  EXPECT_TRUE(Rows(block).empty());
  // The list covers the whole test, so none of the failed or cancelled sends may have announced
  // activity in the chat.
  EXPECT_EQ(activations_, std::vector<std::int32_t>{});
}

TEST_F(PickerTest, SnappedWithAFailedUnsnapDoesNothing) {
  auto block = Open(carl_);
  // The picker would hand over a file if it were opened. An empty chat at the end therefore shows
  // that the failed unsnap stopped the chain, not a cancelled picker.
  platform::storage::pickers::FileOpenPicker::AnswerForTest([this](const auto&) {
    return WriteFile("y.txt", {1});
  });
  SetViewState(ApplicationViewState::Snapped);
  ApplicationView::SetUnsnapAllowedForTest(false);
  // The count runs on across tests, so the difference is checked: one click makes one attempt.
  const int tries = ApplicationView::TryUnsnapCount();
  block->OnSendFileClick(nullptr, nullptr);
  for (int i = 0; i < 20; ++i) driver_.RunIdle();
  EXPECT_EQ(ApplicationView::TryUnsnapCount(), tries + 1);
  EXPECT_TRUE(Rows(block).empty());
}

// --- lifecycle ---

TEST_F(MessageBlockTest, DetachEventsRemovesItsOwnSubscriptionsOnly) {
  auto block = Open(carl_);
  auto header = block->mpContactBlock;
  // The header must be bound and show the nick before detaching. Otherwise the empty text checked
  // later would prove nothing.
  ASSERT_EQ(header->Contact(), carl_);
  ASSERT_EQ(header->mpNickText->Text(), carl_->Nick());
  auto pages = gui_->GetActivePages();
  // Every event the window follows, how many of its handlers DetachEvents
  // takes off (kAll: every one), and its count of handlers now. Its four:
  // both handlers of its own SizeChanged (its own and the input's smiley
  // pop-up), its handler of the contact's PropertyChanged, and the header
  // block's bindings and subscriptions (the contact has no other handlers
  // here); everything else it follows stays.
  constexpr std::size_t kAll = SIZE_MAX;
  struct Followed {
    const char* name;
    // The size is a function and not a number, so that the same list can be counted again after
    // each call of DetachEvents.
    std::function<std::size_t()> size;
    // This is the number of handlers to come off, not the number that should remain. The remaining
    // count is worked out from the one taken before detaching, so handlers added elsewhere to the
    // same event do not upset the test.
    std::size_t removed;
    std::size_t before = 0;
  };
  std::vector<Followed> followed{
      {"window SizeChanged", [&] { return block->SizeChanged.size(); }, 2},
      {"contact PropertyChanged", [&] { return carl_->PropertyChanged.size(); }, kAll},
      {"header root SizeChanged", [&] { return header->mpRootGrid->SizeChanged.size(); }, 1},
      {"top grid SizeChanged", [&] { return block->TopBlockGrid->SizeChanged.size(); }, 0},
      {"window Loaded", [&] { return block->Loaded.size(); }, 0},
      {"view states", [&] { return pages->ViewStateChanged.size(); }, 0},
      {"history requests", [&] { return block->mpHistory->HistoryRequested.size(); }, 0},
      {"input sends", [&] { return block->mpInput->SendMessageRequested.size(); }, 0},
      {"hub messages", [&] { return hub_->IncommingMessage.size(); }, 0},
      {"hub typing", [&] { return hub_->IncommingTyping.size(); }, 0},
      {"hub calls", [&] { return hub_->CallMessage.size(); }, 0},
      {"hub history loads", [&] { return hub_->ContactsHistoryLoaded.size(); }, 0},
      {"hub keyboard", [&] { return hub_->KeyboardShowed.size(); }, 0},
  };
  for (auto& f : followed) {
    // The counts are taken once, before the first detach. The check next to it keeps the later
    // subtraction from wrapping round, as the sizes are unsigned.
    f.before = f.size();
    if (f.removed != kAll) ASSERT_GE(f.before, f.removed) << f.name;
  }
  auto expect_detached = [&] {
    for (const auto& f : followed) EXPECT_EQ(f.size(), f.removed == kAll ? 0 : f.before - f.removed) << f.name;
  };
  block->DetachEvents();
  expect_detached();
  // The header no longer follows its contact.
  EXPECT_TRUE(header->mpNickText->Text().IsEmpty());
  // A new nick would come back into the header if its binding were still there; the text has to
  // stay empty.
  carl_->Nick(u"Carl K");
  EXPECT_TRUE(header->mpNickText->Text().IsEmpty());
  // This plants the same wrong state as the feature image test, with the opposite result: the
  // window no longer listens to the contact, so the button stays hidden.
  block->mpSendFile->Visibility(xaml::Visibility::Collapsed);
  carl_->RaisePropertyChanged(u"FeatureImage");
  EXPECT_EQ(block->mpSendFile->Visibility(), xaml::Visibility::Collapsed);
  // The hub subscriptions stay: rows and notices still come.
  auto e = make<CIncommingMessageEventArgs>();
  e->Contact(carl_);
  hub_->Raise(hub_->IncommingMessage, e);
  // The contact is still known to the window after detaching, since the message is matched by it
  // and gets its row. Detaching is not closing.
  EXPECT_EQ(Rows(block).size(), 1u);
  auto keyboard = make<CKeyboardShowedArgs>();
  keyboard->IsShowed(true);
  hub_->Raise(hub_->KeyboardShowed, keyboard);
  EXPECT_EQ(block->mpMessageInputBorder->BorderThickness(), xaml::Thickness(2));
  block->DetachEvents();  // again: nothing more goes
  // The expected counts are still those of the first detach, so a second call that took one more
  // handler off any listed event would fail here.
  expect_detached();
  block->ClearHistory();
  EXPECT_TRUE(Rows(block).empty());
  block->Close();
  // Closing twice is allowed. After it the window counts as closed and has let go of its contact,
  // so code that runs later must expect a null contact.
  block->Close();
  EXPECT_TRUE(block->IsClosed());
  EXPECT_FALSE(block->Contact());
}

}  // namespace
}  // namespace message_block_control_test
