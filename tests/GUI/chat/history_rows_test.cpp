// History rows: the header reader, the time text at a fixed now, zone and
// language, the sender, the delivery machine with its fade, the row
// contract, the text, SMS, group-chat, call-trace and authorization rows.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "GUI/chat/history_item_kinds.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/search/search_contact_data_item.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/gui/lexeme_text.h"
#include "tests/support/gui/scoped_string_table.h"

namespace history_rows_test {
namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::make;
using platform::Ref;
using platform::String;
using platform::ui::viewmanagement::ApplicationViewState;
using Names = std::vector<std::string>;
namespace controls = platform::xaml::controls;

// Ticks of a local time in Asia/Tokyo (UTC+9, no daylight saving).
std::int64_t Tokyo(int year, int month, int day, int hour, int minute) {
  // Builds the time as if it were UTC and then shifts it, so the result does not depend on the TZ
  // variable. For example, 10:30 on 15 March 2024 in Tokyo becomes 01:30 UTC of the same day.
  std::tm tm{};
  tm.tm_year = year - 1900;
  // tm counts months from 0 and years from 1900, so March 2024 is stored as 2 and 124.
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // timegm reads the fields as UTC. Tokyo is nine hours ahead, so 32400 seconds are taken off
  // before the conversion to ticks.
  return platform::Clock::UnixSecondsToTicks(timegm(&tm) - 9 * 3600);
}

// Time zone, language, clock and contacts are fixed here, so the expected strings can be written
// out in full. Bob has a nick and alice has none, which gives the sender and notice tests both
// ways of naming a member; chat_ is the group chat they speak in.
class HistoryRowsTest : public ::testing::Test {
 protected:
  HistoryRowsTest() {
    // The value is copied before setenv below, since changing the environment may invalidate the
    // pointer that getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    // Kept apart from the saved text so that the destructor can tell a variable that was unset
    // from one that was set but empty.
    had_tz_ = std::getenv("TZ") != nullptr;
    setenv("TZ", "Asia/Tokyo", 1);
    // Adding members has one template for a single contact and one for several, while removing has
    // a single template for both. Two texts end in a smiley code: the authorization row and the
    // notice row are expected to treat it differently.
    strings_.Write("en-US", {{"Yesterday", "Yesterday"},
                             {"add_contact_default_text", "Please add me :)"},
                             {"MultichatAddMembersSingle", "###author### added ###contact###"},
                             {"MultichatAddMembersMultiple", "###author### added ###contacts###"},
                             {"MultichatDetached", "###author### left"},
                             {"MultichatDestroyed", "###author### closed"},
                             {"MultichatInvite", "###author### invited you"},
                             {"MultichatDelMember", "###author### removed ###contacts###"},
                             {"MultichatTurnOut", "###author### removed you :)"}});
    // A Friday morning in mid-month serves as the default now. Tests that depend on the date set
    // the clock again themselves.
    SetNow(Tokyo(2024, 3, 15, 10, 30));
    account_ = model_test::VelkinAccount();
    chat_ = Member(u"chat@multichat", u"The chat");
    chat_->IsMultichat(true);
    bob_ = Member(u"bob", u"Bobby");
    alice_ = Member(u"alice", u"");
  }
  // The time zone and the view state belong to the process and not to the fixture, so they are put
  // back here. Otherwise a test that ends in the Snapped state would change the date format for
  // later ones.
  ~HistoryRowsTest() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(ApplicationViewState::FullScreenLandscape);
  }

  static void SetNow(std::int64_t ticks) { platform::Clock::SetForTest(ticks); }

  // Registers the contact with the account, which is what lets a login in a header or notice be
  // turned into a nick.
  Ref<CContact> Member(const char16_t* login, const char16_t* nick) {
    auto contact = account_->CreateContact();
    contact->Login(login);
    contact->Nick(nick);
    account_->GetContacts()->SetContact(String(), contact);
    return contact;
  }

  // Takes type and direction early, since many tests vary only those. The constructor wants them
  // after the author and the time, so the arguments are reordered here.
  static Ref<CHistoryMessageHeader> Header(const Ref<CContact>& contact, std::int32_t type = 0,
                                           std::int32_t direction = 0, const char16_t* text = u"",
                                           const char16_t* from = u"", std::int64_t time = 0) {
    return make<CHistoryMessageHeader>(contact, String(from), time, type, direction, String(text));
  }

  // Makes a new header and row on each call, so nothing a row might remember from an earlier read
  // can affect a table case.
  static std::string TimeText(std::int64_t ticks) {
    auto header = Header(nullptr, 0, 0, u"", u"", ticks);
    return make<CHistoryMessageRtfDataItem>(header)->TimeText().ToUtf8();
  }

  // Declared first, so it is built before the account and contacts and destroyed after them. Its
  // AdvanceClock moves the fade animations on, separately from SetNow, which sets the wall clock.
  platform::xaml::testing::XamlTestDriver driver_{1700000000};
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CBaseIM> account_;
  Ref<CContact> chat_, bob_, alice_;
  std::string saved_tz_;
  bool had_tz_ = false;
};

// --- header ---

TEST_F(HistoryRowsTest, HeaderReadsTheSevenKeys) {
  auto header = make<CHistoryMessageHeader>();
  header->Contact(bob_);
  // Each of the seven values is different, so two keys read into each other's place could not go
  // unnoticed.
  header->Read(velkin_test::HistoryHeader(
      {.message_id = 42, .type = 2, .direction = 1, .simple_text = u"hi", .from = u"me", .time = 77, .version = 3}));
  EXPECT_EQ(header->Version(), 3);
  EXPECT_EQ(header->Time(), 77);
  EXPECT_EQ(header->From(), u"me");
  EXPECT_EQ(header->Type(), 2);
  EXPECT_EQ(header->Direction(), 1);
  EXPECT_EQ(header->SimpleText(), u"hi");
  EXPECT_EQ(header->MessageId(), 42);
  EXPECT_EQ(header->Contact(), bob_);  // Read leaves the contact

  // The same header is read a second time. It still holds 77, "me" and "hi", so the checks also
  // prove that a negative time is stored as 0 and that null texts replace the old ones.
  auto negative = velkin_test::HistoryHeader({.time = -5});
  negative->SetValue(u"from", nullptr);
  negative->SetValue(u"simple_text", nullptr);
  header->Read(negative);
  EXPECT_EQ(header->Time(), 0);
  EXPECT_TRUE(header->From().IsEmpty());
  EXPECT_TRUE(header->SimpleText().IsEmpty());

  // These five keys are required, unlike from and simple_text above. One key at a time is set to
  // null in an otherwise complete header, so the exception can be traced to that key.
  for (const char16_t* key : {u"version", u"time", u"type", u"direction", u"message_id"}) {
    auto damaged = velkin_test::HistoryHeader({});
    damaged->SetValue(key, nullptr);
    EXPECT_THROW(make<CHistoryMessageHeader>()->Read(damaged), platform::NullReferenceException)
        << String(key).ToUtf8();
  }
  // A header built from arguments rather than read has no id or version yet, and both are 0.
  auto live = Header(bob_, 0, 1, u"x", u"me", 9);
  EXPECT_EQ(live->MessageId(), 0);
  EXPECT_EQ(live->Version(), 0);
}

// --- time text ---

TEST_F(HistoryRowsTest, TimeTextTable) {
  // The same message time reads differently depending on now and on the view. On 15 March a
  // message of that day shows only its time, one of 14 March gets "Yesterday", and 5 March shows
  // as "5 March 2024", or as "3/5/24" when snapped.
  struct Case {
    const char* name;
    std::int64_t now, at;
    ApplicationViewState view;
    const char* expected;
  } cases[] = {
      {"today 00:00", Tokyo(2024, 3, 15, 10, 30), Tokyo(2024, 3, 15, 0, 0), ApplicationViewState::Filled, "00:00"},
      {"today 23:59 (later today)", Tokyo(2024, 3, 15, 10, 30), Tokyo(2024, 3, 15, 23, 59),
       ApplicationViewState::Filled, "23:59"},
      {"yesterday", Tokyo(2024, 3, 15, 10, 30), Tokyo(2024, 3, 14, 23, 59), ApplicationViewState::Filled,
       "Yesterday 23:59"},
      {"yesterday snapped", Tokyo(2024, 3, 15, 10, 30), Tokyo(2024, 3, 14, 7, 3), ApplicationViewState::Snapped,
       "Yesterday 07:03"},
      {"the 31st on the 1st", Tokyo(2024, 4, 1, 8, 0), Tokyo(2024, 3, 31, 22, 10), ApplicationViewState::Filled,
       "31 March 2024 22:10"},
      {"two days ago, padded", Tokyo(2024, 3, 15, 10, 30), Tokyo(2024, 3, 5, 7, 3), ApplicationViewState::Filled,
       "5 March 2024 07:03"},
      {"tomorrow", Tokyo(2024, 3, 15, 10, 30), Tokyo(2024, 3, 16, 1, 0), ApplicationViewState::FullScreenLandscape,
       "16 March 2024 01:00"},
      {"snapped short date", Tokyo(2024, 3, 15, 10, 30), Tokyo(2024, 3, 5, 14, 5), ApplicationViewState::Snapped,
       "3/5/24 14:05"},
      {"another year", Tokyo(2024, 3, 15, 10, 30), Tokyo(1999, 12, 31, 9, 9), ApplicationViewState::Filled,
       "31 December 1999 09:09"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the clock and the view state are set for every case, because both outlast the previous
    // one.
    SetNow(c.now);
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(c.view);
    EXPECT_EQ(TimeText(c.at), c.expected);
  }
}

// A shown row is read again and again: its text follows the clock, the
// message time and the view state between reads.
TEST_F(HistoryRowsTest, TimeTextOfOneRowFollowsTheClockTheTimeAndTheView) {
  platform::ui::viewmanagement::ApplicationView::SetValueForTest(ApplicationViewState::Filled);
  auto header = Header(nullptr, 0, 0, u"", u"", Tokyo(2024, 3, 14, 23, 59));
  auto row = make<CHistoryMessageRtfDataItem>(header);
  SetNow(Tokyo(2024, 3, 14, 23, 59));
  EXPECT_EQ(row->TimeText().ToUtf8(), "23:59");
  // A second read with nothing changed must give the same text.
  EXPECT_EQ(row->TimeText().ToUtf8(), "23:59");
  SetNow(Tokyo(2024, 3, 15, 0, 0));  // past midnight
  EXPECT_EQ(row->TimeText().ToUtf8(), "Yesterday 23:59");
  // Two midnights after the message day, the word gives way to the full date. The row itself was
  // not touched, so the text cannot have been fixed at the first read.
  SetNow(Tokyo(2024, 3, 16, 0, 0));
  EXPECT_EQ(row->TimeText().ToUtf8(), "14 March 2024 23:59");
  platform::ui::viewmanagement::ApplicationView::SetValueForTest(ApplicationViewState::Snapped);
  EXPECT_EQ(row->TimeText().ToUtf8(), "3/14/24 23:59");
  // Changes the header and not the row: the row must look at its header's current time. With now
  // on 16 March, a message of 15 March is "Yesterday", and the snapped view does not shorten that
  // form.
  header->Time(Tokyo(2024, 3, 15, 8, 5));
  EXPECT_EQ(row->TimeText().ToUtf8(), "Yesterday 08:05");
}

TEST_F(HistoryRowsTest, ViewStateChangesRaiseTimeTextOnlyAroundSnapped) {
  auto row = make<CHistoryMessageRtfDataItem>(Header(bob_));
  ChangeRecorder changes(*row);
  // The first argument of VisualStateParams is the new state and the second the old one. The three
  // calls below thus form a chain: landscape to snapped, snapped to filled, filled to landscape.
  constexpr std::int32_t kLandscape = 0, kFilled = 1, kSnapped = 2;
  row->OnViewStateChanged(make<VisualStateParams>(kSnapped, kLandscape, String()));
  row->OnViewStateChanged(make<VisualStateParams>(kFilled, kSnapped, String()));
  row->OnViewStateChanged(make<VisualStateParams>(kLandscape, kFilled, String()));
  // Three changes give two announcements. Only entering or leaving Snapped switches the date
  // format, so the step from filled to landscape raises nothing while the row has no container.
  EXPECT_EQ(changes.Names(), (Names{"TimeText", "TimeText"}));
  changes.Clear();
  auto container = make<controls::ListViewItem>();
  row->ViewItem(container);
  EXPECT_EQ(row->ViewItem(), container);
  // With a container set, a change that does not involve Snapped raises HorXYOffset. The similar
  // change before the container was set raised nothing.
  row->OnViewStateChanged(make<VisualStateParams>(kFilled, kLandscape, String()));
  EXPECT_EQ(changes.Names(), (Names{"HorXYOffset"}));
  container = nullptr;  // held weakly: the container holds the row
  EXPECT_EQ(row->ViewItem(), nullptr);

  platform::ui::viewmanagement::ApplicationView::SetValueForTest(ApplicationViewState::Snapped);
  // The value read back comes from the view state and not from the setter: 55 is set, yet the row
  // reads 10 when snapped and 100 when filled.
  row->HorXYOffset(55.0);
  EXPECT_EQ(row->HorXYOffset(), 10.0);
  platform::ui::viewmanagement::ApplicationView::SetValueForTest(ApplicationViewState::Filled);
  EXPECT_EQ(row->HorXYOffset(), 100.0);
}

// --- sender ---

TEST_F(HistoryRowsTest, SenderTable) {
  // This contact is never registered with the account, so clearing the local reference releases
  // it. It is marked as a group chat first, so the empty sender below comes from the lost contact
  // and not from the one-to-one rule.
  auto gone = account_->CreateContact();
  gone->IsMultichat(true);
  auto dropped = Header(gone, 0, 0, u"", u"bob");
  gone = nullptr;
  // A sender is shown only for group chats, where the author's login is turned into the nick. It
  // falls back to the login when the nick is empty or the member is unknown, as for alice and zed.
  struct Case {
    const char* name;
    Ref<CHistoryMessageHeader> header;
    const char* expected;
  } cases[] = {
      {"one-to-one", Header(bob_, 0, 0, u"", u"bob"), ""},
      {"known member", Header(chat_, 0, 0, u"", u"bob"), "Bobby"},
      {"member without nick", Header(chat_, 0, 0, u"", u"alice"), "alice"},
      {"unknown member", Header(chat_, 0, 0, u"", u"zed"), "zed"},
      {"no author", Header(chat_, 0, 0, u"", u""), ""},
      {"no contact", Header(nullptr, 0, 0, u"", u"bob"), ""},
      {"contact gone", dropped, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(make<CHistoryMessageRtfDataItem>(c.header)->Sender().ToUtf8(), c.expected);
  }
}

// --- delivery ---

const Names kDelivery{"DeliveryStatus", "DeliveryStatusVisiblity", "DeliveryStatusImage", "IsDeliveryProgress"};

// Repeats the sequence in order, so Times(kDelivery, 2) is eight names, which is what two full
// announcements record.
Names Times(const Names& names, int n) {
  Names out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), names.begin(), names.end());
  return out;
}

TEST_F(HistoryRowsTest, DeliveryStatesAndTheirImages) {
  auto row = make<CHistoryMessageRtfDataItem>(Header(bob_));
  EXPECT_EQ(row->DeliveryStatus(), 0);
  ChangeRecorder changes(*row);
  // The order of the cases matters, since the result of setting 2 depends on the state before. 3
  // and 0 stand between 1 and 2 because going straight from 1 to 2 would end in 4, as the next
  // test shows.
  struct Case {
    std::int32_t value;
    bool progress;
    const char16_t* image;
  } cases[] = {{1, true, nullptr},
               {3, false, CHistoryMessageDataItem::kErrorImage},
               {0, false, nullptr},
               {2, false, CHistoryMessageDataItem::kSuccessImage},
               {2, false, CHistoryMessageDataItem::kSuccessImage},
               {4, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    row->DeliveryStatus(c.value);
    EXPECT_EQ(row->DeliveryStatus(), c.value);  // 0 -> 2 and 2 -> 2 keep 2
    EXPECT_EQ(row->IsDeliveryProgress(), c.progress);
    // Only progress collapses the mark. States 0 and 4 have no image but still count as visible,
    // so visibility does not say whether there is a picture.
    EXPECT_EQ(row->DeliveryStatusVisiblity(),
              c.progress ? platform::xaml::Visibility::Collapsed : platform::xaml::Visibility::Visible);
    auto image = row->DeliveryStatusImage();
    if (c.image == nullptr) {
      EXPECT_EQ(image, nullptr);
    } else {
      ASSERT_TRUE(image);
      EXPECT_EQ(image->UriSource(), String(c.image));
    }
  }
  EXPECT_EQ(changes.Names(), Times(kDelivery, 6));  // the same value twice announces twice
}

TEST_F(HistoryRowsTest, SentThenDeliveredWithoutARowBecomesFourSilently) {
  auto row = make<CHistoryMessageRtfDataItem>(Header(bob_));
  row->DeliveryStatus(1);
  // The recorder starts after status 1 is set, so that only the step to 2 is counted.
  ChangeRecorder changes(*row);
  row->DeliveryStatus(2);
  // Going from 1 to 2 lands on 4, a state without an image. The success mark belongs to rows that
  // reach 2 in another way.
  EXPECT_EQ(row->DeliveryStatus(), 4);
  EXPECT_EQ(row->DeliveryStatusImage(), nullptr);
  // Five seconds is longer than the fade of a shown row lasts. With no container there is nothing
  // to fade, and the four names must not be announced again.
  driver_.AdvanceClock(5000);
  EXPECT_EQ(changes.Names(), kDelivery);
}

TEST_F(HistoryRowsTest, SentThenDeliveredOnAShownRowFadesTheMarkOnTheClock) {
  auto row = make<CHistoryMessageRtfDataItem>(Header(bob_));
  auto container = make<controls::ListViewItem>();
  auto panel = make<controls::StackPanel>();
  auto mark = make<controls::Image>();
  // The row finds its mark by this name inside the container, here one level down in a panel.
  // Under another name no fade would start.
  mark->Name(u"mpDeliveryStatusImage");
  panel->Children()->Append(mark);
  container->Content(panel);
  driver_.SetContent(container);
  // The row must know its container before the step from 1 to 2, as that step is what starts the
  // fade.
  row->ViewItem(container);
  row->DeliveryStatus(1);
  ChangeRecorder changes(*row);
  row->DeliveryStatus(2);
  EXPECT_EQ(row->DeliveryStatus(), 4);
  EXPECT_EQ(changes.Names(), kDelivery);
  // One second of animation at speed 0.3.
  driver_.AdvanceClock(1000);
  EXPECT_GT(mark->Opacity(), 0.0);
  EXPECT_EQ(changes.Names(), kDelivery);
  // One second at speed 0.3 takes about 3333 ms. After 1000 ms the mark is still partly visible;
  // after 3500 ms in total the fade is over.
  driver_.AdvanceClock(2500);
  EXPECT_EQ(mark->Opacity(), 0.0);
  // The end of the fade announces the four names once more, although the status was already 4 from
  // the start of it.
  EXPECT_EQ(changes.Names(), Times(kDelivery, 2));
  EXPECT_EQ(row->DeliveryStatus(), 4);

  // A row that has no mark animates nothing.
  auto bare = make<controls::ListViewItem>();
  auto other = make<CHistoryMessageRtfDataItem>(Header(bob_));
  // This row does have a container, but nothing in it bears the mark's name. The status change
  // must then behave as it does without a container and give a single announcement.
  other->ViewItem(bare);
  other->DeliveryStatus(1);
  ChangeRecorder quiet(*other);
  other->DeliveryStatus(2);
  driver_.AdvanceClock(5000);
  EXPECT_EQ(quiet.Names(), kDelivery);
}

TEST_F(HistoryRowsTest, AFadeOutlivingItsRowEndsWithoutEffect) {
  auto container = make<controls::ListViewItem>();
  auto mark = make<controls::Image>();
  mark->Name(u"mpDeliveryStatusImage");
  container->Content(mark);
  driver_.SetContent(container);
  {
    // The row is released at the end of this block with its fade just begun, while the container
    // and the mark live on. The animation therefore finishes without a row to report to.
    auto row = make<CHistoryMessageRtfDataItem>(Header(bob_));
    row->ViewItem(container);
    row->DeliveryStatus(1);
    row->DeliveryStatus(2);
  }
  // Runs past the end of the fade. The mark still reaches 0, so the animation does not need the
  // row, and its completion has to cope with the row being gone.
  driver_.AdvanceClock(5000);
  EXPECT_EQ(mark->Opacity(), 0.0);
}

// --- row contract ---

TEST_F(HistoryRowsTest, RowContractOfTheTextRow) {
  // The key is the message id in decimal, sign included. Ids 0 and -5 count as first and 17 does
  // not. Direction 0 is inbound and 1 outbound, and 2 gives an empty style name.
  struct Case {
    std::int64_t id;
    std::int32_t direction;
    const char* key;
    bool first;
    const char* style;
  } cases[] = {{0, 0, "0", true, "InboundMessageRtf"},
               {-5, 1, "-5", true, "OutboundMessageRtf"},
               {17, 2, "17", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto header = Header(bob_, 0, c.direction);
    header->MessageId(c.id);
    auto row = make<CHistoryMessageRtfDataItem>(header);
    EXPECT_EQ(row->GetKey().ToUtf8(), c.key);
    EXPECT_EQ(row->IsFirst(), c.first);
    EXPECT_EQ(row->GetStyleName().ToUtf8(), c.style);
  }
  auto row = make<CHistoryMessageRtfDataItem>(Header(bob_));
  ChangeRecorder changes(*row);
  row->IsSelected(true);
  row->IsSelected(true);
  row->DefaultColor(platform::xaml::Color{255, 1, 2, 3});
  row->DefaultHeight(12.0);
  row->ErrorText(String(u"failed"));
  row->Header(Header(bob_));
  // Setting IsSelected to the same value announces it again. DefaultHeight and Header change
  // without any announcement, so a view bound to them would not hear of it.
  EXPECT_EQ(changes.Names(), (Names{"IsSelected", "IsSelected", "DefaultColor", "ErrorText"}));
  EXPECT_TRUE(row->IsSelected());
  EXPECT_TRUE(row->IsSelectable());
  EXPECT_EQ(row->DefaultHeight(), 12.0);
  EXPECT_EQ(row->ErrorText(), u"failed");
  EXPECT_EQ(row->ColorAnimation(), nullptr);
  EXPECT_EQ(row->HeightAnimation(), nullptr);
  EXPECT_TRUE(AsTemplatedRow(row));
}

// --- text row ---

TEST_F(HistoryRowsTest, TextIsTrimmedAndCompiledByTheAccount) {
  auto row = make<CHistoryMessageRtfDataItem>(Header(bob_, 0, 0, u" \t hi :) www.example.com\r\n"), String(u"{rtf}"));
  EXPECT_EQ(row->RichText()->SimpleText(), u"hi :) www.example.com");
  EXPECT_EQ(row->Rtf(), u"{rtf}");
  EXPECT_EQ(velkin_test::LexemeTexts(row->RichText()->Lexemes()),
            (Names{"T:hi :) ", "L:www.example.com|http://www.example.com"}));

  // Without a contact (or with one gone) there are no lexemes.
  auto orphan = make<CHistoryMessageRtfDataItem>(Header(nullptr, 0, 0, u"hi :)"));
  EXPECT_EQ(orphan->RichText()->SimpleText(), u"hi :)");
  // The text survives, but the account that compiles it is reached through the contact, so without
  // one the lexeme list is empty.
  EXPECT_TRUE(orphan->RichText()->Lexemes().empty());

  ChangeRecorder changes(*row);
  row->ReadFromContainer(velkin_test::HistoryRecord({}, {{u"rtf", platform::box(String(u"{stored}"))}}));
  EXPECT_EQ(row->Rtf(), u"{stored}");
  // A record without rtf clears the stored value. The phone number of an SMS row behaves the other
  // way and is kept.
  row->ReadFromContainer(velkin_test::HistoryRecord({}));
  EXPECT_TRUE(row->Rtf().IsEmpty());
  row->RichText(make<CRichTextArgs>());
  // Three changes but one announcement: reading a record replaces the rtf silently, and only the
  // RichText setter raises.
  EXPECT_EQ(changes.Names(), (Names{"RichText"}));
}

// --- SMS ---

TEST_F(HistoryRowsTest, SmsPhoneAndStyle) {
  auto row = make<CSmsMessageDataItem>(Header(bob_, 2, 0));
  EXPECT_EQ(row->GetStyleName(), u"InboundMessageSms");
  EXPECT_EQ(make<CSmsMessageDataItem>(Header(bob_, 2, 1))->GetStyleName(), u"OutboundMessageSms");
  // Direction 5 still counts as outbound here: what is not 0 gets the outbound style in these
  // cases. The text row differs, as it gives no style for direction 2.
  EXPECT_EQ(make<CSmsMessageDataItem>(Header(bob_, 2, 5))->GetStyleName(), u"OutboundMessageSms");
  ChangeRecorder changes(*row);
  row->ReadFromContainer(velkin_test::HistoryRecord({}, {{u"phone", platform::box(String(u"+4912345"))}}));
  EXPECT_EQ(row->PhoneNumber(), u"+4912345");
  row->ReadFromContainer(velkin_test::HistoryRecord({}));  // absent: kept
  EXPECT_EQ(row->PhoneNumber(), u"+4912345");
  row->PhoneNumber(String(u"+4912345"));
  // One announcement comes from the first read and one from the setter, which raises even for an
  // equal number. The read without a phone key raises nothing.
  EXPECT_EQ(changes.Names(), (Names{"PhoneNumber", "PhoneNumber"}));
}

// --- group-chat notices ---

Ref<CObjectsCustomList> Logins(std::initializer_list<const char16_t*> logins) {
  // Boxes each login, which is the form in which a stored record holds the member list.
  auto list = make<CObjectsCustomList>();
  for (const char16_t* login : logins) list->Add(platform::box(String(login)));
  return list;
}

TEST_F(HistoryRowsTest, BuildTextTable) {
  // Types 3 and 8 need members and give an empty text without them. For 3 the member count picks
  // the template. Author and members are shown by nick where one is known: {a, bob, c} becomes "a,
  // Bobby, c". Types 0, 4 and 10 have no text.
  struct Case {
    const char* name;
    std::int32_t type;
    const char16_t* author;
    std::initializer_list<const char16_t*> members;
    const char* expected;
  } cases[] = {
      {"3 without members", 3, u"bob", {}, ""},
      {"3 with one", 3, u"bob", {u"alice"}, "Bobby added alice"},
      {"3 with a known one", 3, u"zed", {u"bob"}, "zed added Bobby"},
      {"3 with three", 3, u"bob", {u"a", u"bob", u"c"}, "Bobby added a, Bobby, c"},
      {"5", 5, u"bob", {}, "Bobby left"},
      {"6", 6, u"bob", {}, "Bobby closed"},
      {"7", 7, u"bob", {}, "Bobby invited you"},
      {"8 with one", 8, u"bob", {u"alice"}, "Bobby removed alice"},
      {"8 with three", 8, u"bob", {u"a", u"b", u"c"}, "Bobby removed a, b, c"},
      {"8 without members", 8, u"bob", {}, ""},
      {"9, smiley code stays plain", 9, u"bob", {}, "Bobby removed you :)"},
      {"4", 4, u"bob", {u"a"}, ""},
      {"0", 0, u"bob", {}, ""},
      {"10", 10, u"bob", {}, ""},
      {"empty author", 5, u"", {}, " left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built with direction 1 on purpose: a notice keeps its inbound style whatever the header
    // says.
    auto row = make<MultichatSystemMessageDataItem>(Header(chat_, 7, 1));
    EXPECT_EQ(row->GetStyleName(), u"InboundMessageMultichatSystem");
    ChangeRecorder changes(*row);
    row->ReadFromContainer(velkin_test::HistoryRecord(
        {.type = 7}, {{u"multichat_message_type", platform::box<std::int32_t>(c.type)},
                      {u"multichat_author", platform::box(String(c.author))},
                      {u"multichat_contacts", Logins(c.members)}}));
    EXPECT_EQ(row->RichText()->SimpleText().ToUtf8(), c.expected);
    // The notice is one plain text lexeme, never split into smileys or links. An empty text still
    // gives that one lexeme, here "T:" with nothing after it.
    EXPECT_EQ(velkin_test::LexemeTexts(row->RichText()->Lexemes()), Names{"T:" + std::string(c.expected)});
    // Reading type, author and members ends in a single announcement, raised for the finished
    // text.
    EXPECT_EQ(changes.Names(), Names{"RichText"});
    EXPECT_EQ(row->Contacts()->size(), c.members.size());
  }
  // Without a contact the logins stand for the members.
  auto orphan = make<MultichatSystemMessageDataItem>(Header(nullptr, 7));
  // Here the fields are set by hand, and BuildText is called once they are in place. Reading a
  // record does that step itself.
  orphan->Type(3);
  orphan->Author(String(u"bob"));
  orphan->Contacts(std::make_shared<MultichatSystemMessageDataItem::Members>(
      MultichatSystemMessageDataItem::Members{String(u"bob")}));
  orphan->BuildText();
  EXPECT_EQ(orphan->RichText()->SimpleText(), u"bob added bob");
  // A record without the notice type is damaged; without members it has none.
  auto row = make<MultichatSystemMessageDataItem>(Header(chat_, 7));
  // The notice type is the one field a notice cannot do without. The same row is used again below,
  // so a failed read must leave it able to take a good record.
  EXPECT_THROW(row->ReadFromContainer(velkin_test::HistoryRecord({.type = 7})), platform::NullReferenceException);
  row->ReadFromContainer(
      velkin_test::HistoryRecord({.type = 7}, {{u"multichat_message_type", platform::box<std::int32_t>(6)}}));
  // With no member key the list is empty and not null, so callers can go through it without a
  // check. The missing author likewise reads as empty, which leaves the space at the start of "
  // closed".
  EXPECT_TRUE(row->Contacts()->empty());
  EXPECT_EQ(row->RichText()->SimpleText(), u" closed");
}

// --- call trace ---

TEST_F(HistoryRowsTest, CallTraceLabels) {
  // The prefix is part of the label even when the value is empty, so an empty id still reads "Call
  // : ".
  struct Case {
    const char16_t *id, *state;
    const char *call_id, *call_state;
  } cases[] = {{u"7", u"connected", "Call : 7", "State : connected"}, {u"", u"", "Call : ", "State : "}};
  for (const auto& c : cases) {
    auto row = make<CCallTraceDataItem>(Header(bob_, 0, 0, u"trace"), String(c.id), String(c.state), String(u"{r}"));
    EXPECT_EQ(row->CallID().ToUtf8(), c.call_id);
    EXPECT_EQ(row->CallState().ToUtf8(), c.call_state);
    EXPECT_EQ(row->Rtf(), u"{r}");
    // The row reports no contact although its header was built with bob, so code that needs the
    // contact has to ask the header.
    EXPECT_EQ(row->Contact(), nullptr);
    EXPECT_EQ(row->GetStyleName(), u"CallTraceMessage");
    EXPECT_EQ(row->GetKey(), u"");
  }
}

// --- authorization request ---

TEST_F(HistoryRowsTest, AuthorizationRowTakesTheDefaultTextAndFillsItsBlock) {
  // Gives the account a group of its own making, so that the comparison of offered groups further
  // down has a known entry to cover.
  auto work = make<CGroup>(String(u"work"));
  work->IM(account_);
  account_->GetContacts()->AddGroup(work);
  // The header carries a text so that the test can show it is not used: both the row and its block
  // take the default text from the string table.
  auto header = Header(bob_, 1, 0, u"the record's own text");
  header->MessageId(12);
  auto row = make<CAuthMessageDataItem>(header);
  EXPECT_EQ(row->GetStyleName(), u"InboundAuthMessage");
  // The key is empty although the header has id 12. An authorization row cannot be found by
  // message id the way a text row can.
  EXPECT_EQ(row->GetKey(), u"");
  EXPECT_EQ(row->RichText()->SimpleText(), u"Please add me :)");
  EXPECT_FALSE(row->RichText()->Lexemes().empty());
  auto info = row->AuthInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Text(), u"Please add me :)");
  EXPECT_EQ(info->Contact(), bob_);
  EXPECT_EQ(info->ContactNick(), u"Bobby");
  EXPECT_FALSE(info->NeedBackAuthorization());
  ASSERT_TRUE(info->Groups());
  std::vector<Ref<CGroup>> offered;
  for (std::uint32_t i = 0; i < info->Groups()->Size(); ++i) {
    // Each offered entry wraps a group in a data source, so the group is taken out before the list
    // is compared with the account's own.
    offered.push_back(platform::as<CGroupDataSource>(info->Groups()->GetAt(i))->Group());
  }
  EXPECT_EQ(offered, account_->GetNativeGroups());

  ChangeRecorder changes(*row);
  // The row listens to its contact. A new nick is copied into the block and announced as AuthInfo,
  // and so is the IsTemporary change, while Status is passed over: three changes, two
  // announcements.
  bob_->Nick(String(u"Robert"));
  bob_->IsTemporary(false);
  bob_->RaisePropertyChanged(u"Status");  // ignored
  EXPECT_EQ(info->ContactNick(), u"Robert");
  EXPECT_EQ(changes.Names(), (Names{"AuthInfo", "AuthInfo"}));

  changes.Clear();
  row->NeedBackAuthorization(true);
  EXPECT_TRUE(row->NeedBackAuthorization());
  row->Contact(nullptr);  // only the reference goes
  EXPECT_EQ(row->Contact(), nullptr);
  // Dropping the contact leaves the block as it was, still naming bob. The flag change and this
  // call together announce AuthInfo once.
  EXPECT_EQ(row->AuthInfo(), info);
  EXPECT_EQ(info->Contact(), bob_);
  EXPECT_EQ(changes.Names(), (Names{"AuthInfo"}));

  row->Contact(alice_);
  // A new contact is written into the same block object, so a view holding it sees the change.
  // Alice has no nick, so her login stands in, and the flag set earlier is kept.
  EXPECT_EQ(info->Contact(), alice_);
  EXPECT_EQ(info->ContactNick(), u"alice");
  EXPECT_TRUE(info->NeedBackAuthorization());
}

TEST_F(HistoryRowsTest, AuthorizationRowWithoutContactHasNoBlockData) {
  auto row = make<CAuthMessageDataItem>(Header(nullptr, 1));
  // With no contact there is no block at all, and the flag then reads as false instead of failing
  // on the null block.
  EXPECT_EQ(row->AuthInfo(), nullptr);
  EXPECT_FALSE(row->NeedBackAuthorization());
  EXPECT_EQ(row->RichText()->SimpleText(), u"Please add me :)");
  EXPECT_TRUE(row->RichText()->Lexemes().empty());
  row->NeedBackAuthorization(true);
  // Setting the flag creates the missing block. It carries only the flag: its text stays empty,
  // although the row itself shows the default text.
  ASSERT_TRUE(row->AuthInfo());
  EXPECT_TRUE(row->AuthInfo()->Text().IsEmpty());
  EXPECT_TRUE(row->AuthInfo()->NeedBackAuthorization());
}

}  // namespace
}  // namespace history_rows_test
