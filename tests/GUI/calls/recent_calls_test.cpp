// The call log: its row (from a chat-history call entry or a live call) and
// the list control over the account's collection, on a UI loop with a fixed
// clock and zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/calls/recent_calls_list.h"
#include "GUI/chat/call_message_data_item.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/main/gui_types.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "platform/clock/clock.h"
#include "platform/resources/calendar.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "tests/GUI/calls/calls_test_support.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using calls_test::CallsTest;
using platform::Ref;
using platform::String;
using platform::Clock;

// 2023-11-15 00:10:00 UTC: just after midnight.
constexpr std::int64_t kNow = 1700007000;

// Lets the tests state times in Unix seconds, where day arithmetic is plain, and hand the clock
// and the rows the ticks they work in.
std::int64_t TicksAt(std::int64_t unix_seconds) { return Clock::UnixSecondsToTicks(unix_seconds); }

// Sets TZ for the whole process while it lives and puts the former value back afterwards, so day
// boundaries and time texts do not depend on the machine that runs the tests.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) {
      // The value is copied before setenv runs, because the pointer from getenv may not stay valid
      // once the variable is changed.
      saved_ = old;
      had_ = true;
    }
    setenv("TZ", tz, 1);
  }
  ~ScopedZone() {
    // A variable that was unset must be removed again, not set to an empty text; had_ tells the
    // two apart.
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  std::string saved_;
  bool had_ = false;
};

// Base for the row and list tests: it provides the texts, the UTC zone and one listed contact,
// plus helpers that make a history entry and drive a live call through its states. Rows learn of a
// state only through the call manager's event, so tests change states through Apply.
class RecentCallsTest : public CallsTest {
 protected:
  RecentCallsTest() {
    RegisterProgramTypes();
    strings_.CopyThePackage();
    strings_.Write("en-US", {{"call_direction_outgoing", "outgoing call"},
                             {"call_direction_incoming", "incoming call"},
                             {"call_end_reason_missed", "Missed"},
                             {"call_end_reason_hanged_up", "Hung up"},
                             {"call_state_alerting", "calling"},
                             {"call_state_progressing", "connecting"},
                             {"call_state_connected", "talking"}});
    // The row factory accepts only logins found among the account's contacts, so contact_ has to
    // be listed before any entry is turned into a row.
    account_->GetContacts()->SetContact(String(), contact_);
  }

  // The chat-history entry of that record, as the account reads it.
  Ref<CHistoryMessageDataItem> Entry(const velkin_test::CallRecordFields& fields) {
    // The record passes through a real history list, so the tests get the item type the list
    // itself chooses instead of one built by hand.
    auto records = platform::make<CObjectsCustomList>();
    records->Add(velkin_test::CallHistoryRecord(1, fields));
    auto list = platform::make<CHistoryMessagesList>();
    list->AddHistory(records, account_);
    return list->First();
  }
  Ref<CCallManager> Manager() { return gui_->GetCallManager(); }
  // The state is set before the event is raised, so a handler that reads the call already sees the
  // new state.
  void Apply(const Ref<CCall>& call, std::int32_t state) {
    call->State(state);
    Manager()->CallStateChanged.invoke(Ref<platform::Object>(Manager()), call);
  }
  // Stores a raw pointer in the handler, so the vector must stay valid for as long as the row can
  // still raise changes.
  static std::vector<std::string>* Watch(const Ref<CRecentCallDataItem>& row, std::vector<std::string>* names) {
    row->PropertyChanged.add([names](const Ref<platform::Object>&,
                                     const Ref<platform::xaml::data::PropertyChangedEventArgs>& e) {
      names->push_back(e->PropertyName().ToUtf8());
    });
    return names;
  }

  // Takes effect after the base fixture is built and before this constructor's body runs; the old
  // zone returns before the base is destroyed.
  ScopedZone zone_{"UTC"};
  velkin_test::ScopedStringTable strings_;
};

// --- the row ---

TEST_F(RecentCallsTest, TheFactoryMakesRowsOnlyForCallEntriesOfListedContacts) {
  // 61 seconds give 01:01. No live call is attached to this entry, so the row's Call is null
  // below.
  auto entry = Entry({.contact_login = u"bob@velkin.net", .duration = 61, .outgoing = true});
  ASSERT_TRUE(platform::as<CCallMessageDataItem>(entry));
  auto row = CRecentCallDataItem::CreateFromHistoryItem(entry, account_);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Contact(), contact_);
  EXPECT_EQ(row->StatusText().ToUtf8(), "Outgoing call,  01:01");
  EXPECT_EQ(row->GetStyleName(), u"RecentCallItemStyle");
  EXPECT_EQ(row->Call(), nullptr);

  auto texts = platform::make<CObjectsCustomList>();
  // This record carries a listed login, so when the factory refuses it the cause is the kind of
  // entry and not the contact.
  texts->Add(velkin_test::HistoryRecord({.type = 0}, {{u"contact_login", platform::box(String(u"bob@velkin.net"))}}));
  auto text_rows = platform::make<CHistoryMessagesList>();
  text_rows->AddHistory(texts, account_);
  auto plain = text_rows->First();
  ASSERT_TRUE(plain);
  auto stranger = Entry({.contact_login = u"mallory@velkin.net"});
  auto other_account = requests_test::VelkinAccount(u"other@velkin.net");
  struct Case {
    const char* name;
    Ref<platform::Object> item;
    Ref<CBaseIM> account;
  } cases[] = {
      {"null item", nullptr, account_},
      {"not a history item", platform::box(String(u"bob@velkin.net")), account_},
      {"another history row", plain, account_},
      {"login not listed", stranger, account_},
      {"no account", entry, nullptr},
      {"another account's list", entry, other_account},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CRecentCallDataItem::CreateFromHistoryItem(c.item, c.account), nullptr);
  }
}

// An unknown tag such as "call_type_fax" falls back to type 0 and the audio picture. The phone
// type keeps its own number, 2, but shares the audio picture, so the picture alone does not tell
// the type.
TEST_F(RecentCallsTest, TypeTextsGiveTheTypeAndItsPicture) {
  struct Case {
    const char16_t* tag;
    std::int32_t type;
    const char16_t* picture;
  } cases[] = {
      {u"call_type_voice", 0, CRecentCallDataItem::kAudioImage},
      {u"call_type_video", 1, CRecentCallDataItem::kVideoImage},
      {u"call_type_phone", 2, CRecentCallDataItem::kAudioImage},
      {u"call_type_fax", 0, CRecentCallDataItem::kAudioImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.tag).ToUtf8());
    auto entry = platform::as<CCallMessageDataItem>(Entry({.contact_login = u"bob@velkin.net"}));
    // The tag is replaced on the entry before the factory reads it.
    entry->TypeTag(String(c.tag));
    auto row = CRecentCallDataItem::CreateFromHistoryItem(entry, account_);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->CallType(), c.type);
    auto first = row->CallTypeImage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->UriSource(), String(c.picture));
    EXPECT_NE(row->CallTypeImage(), first);  // a new picture per read
  }
}

// The calendar day decides, not the time elapsed. With the clock at 00:10, a call 300 seconds ago
// began at 00:05 today and shows its time, while one 1200 seconds ago began at 23:50 the day
// before and shows its date.
TEST_F(RecentCallsTest, TodaysCallsShowTheTimeEarlierDaysTheDateByCalendarDay) {
  // The clock moves by a difference, so it lands on kNow whatever it read before.
  driver_.AdvanceClockTicks(TicksAt(kNow) - Clock::NowTicks());
  platform::resources::DateTimeFormatter time(String(u"shorttime"));
  platform::resources::DateTimeFormatter date(String(u"day month.abbreviated year"));
  struct Case {
    const char* name;
    std::int64_t start;
    bool today;
  } cases[] = {
      {"five minutes ago", kNow - 300, true},
      {"the evening before, twenty minutes ago", kNow - 1200, false},
      {"a week before", kNow - 7 * 86400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRecentCallDataItem row(0, String(u"talking"), DateTime{TicksAt(c.start)});
    const String expected_stamp = c.today ? time.Format(TicksAt(c.start)) : date.Format(TicksAt(c.start));
    // The row is given "talking" but shows "Talking": the capital is added when the stamped line
    // is put together.
    EXPECT_EQ(row.CallStatusText().ToUtf8(), expected_stamp.ToUtf8() + " Talking");
  }
  // If both formats gave the same text, the cases above would pass whichever one the row had
  // chosen.
  EXPECT_NE(time.Format(TicksAt(kNow - 300)), date.Format(TicksAt(kNow - 300)));
  // An empty status still has the blank.
  CRecentCallDataItem empty(0, String(), DateTime{TicksAt(kNow - 300)});
  EXPECT_EQ(empty.CallStatusText().ToUtf8(), time.Format(TicksAt(kNow - 300)).ToUtf8() + " ");
}

// The row starts as type 0 although its call is a video call, so the test can see when the type is
// taken over. Each event goes through the manager shared by both calls, and the row has to pick
// out its own.
TEST_F(RecentCallsTest, ARowFollowsItsCallToTheEndAndIgnoresOthers) {
  auto call = NewCall(CCall::kTypeVideo, true);
  auto other = NewCall();
  Manager()->AddCall(call);
  Manager()->AddCall(other);
  auto row = platform::make<CRecentCallDataItem>(0, String(u"calling"), call->StartTime());
  row->Contact(contact_);
  row->Call(call);
  // Setting null is ignored and does not detach the row, so code that wants a row without a call
  // cannot get one this way.
  row->Call(nullptr);  // keeps the call
  EXPECT_EQ(row->Call(), call);
  std::vector<std::string> names;
  Watch(row, &names);

  Apply(other, CCall::kStateConnected);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(row->StatusText(), u"calling");

  struct Step {
    std::int32_t state;
    const char* status;
  } steps[] = {{CCall::kStateAlerting, "calling"},
               {CCall::kStateProgressing, "connecting"},
               {CCall::kStateConnected, "talking"}};
  for (const auto& s : steps) {
    names.clear();
    Apply(call, s.state);
    EXPECT_EQ(row->StatusText().ToUtf8(), s.status);
    // Each state change raises exactly these two names in this order, even though the picture
    // stays the same until the call ends.
    EXPECT_EQ(names, (std::vector<std::string>{"CallTypeImage", "CallStatusText"}));
  }
  EXPECT_EQ(row->CallType(), 0);  // the type changes only at the end
  // The reason must be set before the terminated state is applied, because the row builds its
  // final text while it handles that event. With no length counted, "Hung up" becomes the "hung
  // up" after the direction.
  call->EndReason(1);  // hung up, no length counted
  Apply(call, CCall::kStateTerminated);
  EXPECT_EQ(row->StatusText().ToUtf8(), "Outgoing call, hung up");
  EXPECT_EQ(row->CallType(), CCall::kTypeVideo);

  // Once the call is gone the row keeps its text and reads no call.
  Manager()->RemoveCall(call);
  // Drops the test's own reference after the manager has let go of the call. Call then reads null,
  // so the row does not keep its call alive.
  call = nullptr;
  EXPECT_EQ(row->Call(), nullptr);
  EXPECT_EQ(row->StatusText().ToUtf8(), "Outgoing call, hung up");
}

TEST_F(RecentCallsTest, AnEntryOfALiveCallFollowsIt) {
  auto call = NewCall();
  Manager()->AddCall(call);
  auto entry = platform::as<CCallMessageDataItem>(Entry({.contact_login = u"bob@velkin.net", .state = 2}));
  // The live call is attached to the entry before the factory runs; the row takes it from there
  // and from then on follows the manager's events without further help from the entry.
  entry->Call(call);
  auto row = CRecentCallDataItem::CreateFromHistoryItem(entry, account_);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Call(), call);
  Apply(call, CCall::kStateConnected);
  EXPECT_EQ(row->StatusText(), u"talking");
}

// --- the list ---

class RecentCallsListTest : public RecentCallsTest {
 protected:
  RecentCallsListTest() {
    hub_->RecentCallsItemsChanged.add(
        [this](const Ref<platform::Object>& sender, const Ref<CRecentCallsItemsChangedArgs>& a) {
          changes_.push_back(a->ListName().ToUtf8() + "/" + std::to_string(a->ItemCount()) +
                             (sender.get() == hub_.get() ? "" : "/other"));
        });
    // Records the contact's login and the numeric reason of each request to open a chat.
    hub_->ContactChatActivation.add(
        [this](const Ref<platform::Object>&, const Ref<CContactChatActivationArgs>& a) {
          activations_.push_back(a->Contact()->Login().ToUtf8() + "/" + std::to_string(a->Reason));
        });
  }
  Ref<RecentCallsList> List() { return account_->ActiveControls()->RecentCallsList(); }
  // A new call of `contact` as the call manager announces it.
  Ref<CCall> Started(const Ref<CContact>& contact, std::int32_t type = CCall::kTypeVoice) {
    // The call must be in the manager before it is announced: the announcement carries only the
    // id, and an id the manager does not hold adds no row.
    auto call = platform::make<CCall>(contact, type, platform::Guid::NewGuid(), true);
    call->State(CCall::kStateAlerting);
    Manager()->AddCall(call);
    Announce(call->CallId());
    return call;
  }
  void Announce(const platform::Guid& id) {
    auto args = platform::make<CCallMessageArgs>();
    args->CallId(id);
    hub_->CallMessage.invoke(Ref<platform::Object>(hub_), args);
  }
  // Makes a contact and lists it, so that the account's log can show its calls.
  Ref<CContact> Listed(const char16_t* login) {
    auto c = requests_test::MakeContact(account_, login);
    account_->GetContacts()->SetContact(String(), c);
    return c;
  }
  platform::xaml::Visibility NoCallsText() { return List()->mpNoCallsText->Visibility(); }

  Ref<App> app_ = platform::make<App>(nullptr);
  // Taken from the base fixture's gui_, which exists by the time this member is initialised. Tests
  // raise and watch events on this same object.
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  std::vector<std::string> changes_;
  std::vector<std::string> activations_;
};

// Covers the control before any call exists, then fills it by handing the account an answer
// directly, without a dispatcher in between.
TEST_F(RecentCallsListTest, TheListShowsTheAccountsCollection) {
  auto list = List();
  EXPECT_EQ(List(), list);  // one per account
  ASSERT_TRUE(list->mpContactsListControl);
  ASSERT_TRUE(list->mpNoCallsText);
  EXPECT_EQ(list->ListName(), u"me@velkin.net");
  EXPECT_EQ(list->Items(), account_->RecentCalls());
  EXPECT_EQ(list->mpContactsListControl->ItemsSource(), Ref<platform::Object>(list->Items()));
  EXPECT_TRUE(list->mpContactsListControl->EnableColorAnimation());
  EXPECT_TRUE(list->EnableNewItemsAnimation());
  // The setting reaches the inner control at once. SetItems then turns the animation on again,
  // even when it is given the collection already shown.
  list->EnableNewItemsAnimation(false);
  EXPECT_FALSE(list->mpContactsListControl->EnableItemChangeAnimation());
  list->SetItems(list->Items());
  EXPECT_TRUE(list->EnableNewItemsAnimation());
  EXPECT_EQ(list->ItemsCount(), 0);
  EXPECT_EQ(list->LastCall(), nullptr);
  // Scrolling an empty list has no first or last row to go to and must simply return.
  list->ScrollToFirst();
  list->ScrollToLast();

  // The core's answer fills it.
  auto records = platform::make<CObjectsCustomList>();
  records->Add(velkin_test::CallHistoryRecord(1, {.contact_login = u"bob@velkin.net", .duration = 5}));
  auto notice = platform::make<CValueContainer>();
  notice->SetValue(u"recent_calls", records);
  account_->OnRecentCalls(notice);
  EXPECT_EQ(list->ItemsCount(), 1);
  EXPECT_EQ(list->LastCall()->Contact(), contact_);
  EXPECT_EQ(NoCallsText(), platform::xaml::Visibility::Collapsed);
}

// The log keeps one row per contact, newest first. After bob, carl and bob again there are two
// rows: bob on top with his second call, and carl at index 1.
TEST_F(RecentCallsListTest, NewCallsMoveTheirContactsRowToTheTop) {
  auto list = List();
  auto carl = Listed(u"carl@velkin.net");
  EXPECT_EQ(NoCallsText(), platform::xaml::Visibility::Visible);
  auto first = Started(contact_);
  EXPECT_EQ(changes_, (std::vector<std::string>{"me@velkin.net/1"}));
  EXPECT_EQ(NoCallsText(), platform::xaml::Visibility::Collapsed);
  auto top = platform::as<CRecentCallDataItem>(list->LastCall());
  ASSERT_TRUE(top);
  EXPECT_EQ(top->Contact(), contact_);
  EXPECT_EQ(top->Call(), first);
  EXPECT_EQ(top->StatusText(), u"calling");
  // The row takes its start time from the call itself, not from the moment of the announcement.
  EXPECT_EQ(top->CallStartTime(), first->StartTime());

  Started(carl, CCall::kTypeVideo);
  ASSERT_EQ(list->ItemsCount(), 2);
  EXPECT_EQ(list->LastCall()->Contact(), carl);
  EXPECT_EQ(platform::as<CRecentCallDataItem>(list->LastCall())->CallType(), CCall::kTypeVideo);

  // A second call of a contact: still one row of it, at the top.
  auto again = Started(contact_);
  ASSERT_EQ(list->ItemsCount(), 2);
  EXPECT_EQ(list->LastCall()->Contact(), contact_);
  EXPECT_EQ(platform::as<CRecentCallDataItem>(list->LastCall())->Call(), again);
  EXPECT_EQ(platform::as<CContactDataItem>(list->Items()->GetAt(1))->Contact(), carl);

  // An id the manager does not hold, and another account's call: nothing.
  changes_.clear();
  Announce(platform::Guid::NewGuid());
  auto stranger_account = requests_test::VelkinAccount(u"other@velkin.net");
  auto stranger = requests_test::MakeContact(stranger_account, u"dora@velkin.net");
  // The manager does hold this call, so the lookup succeeds; it is left out because its contact
  // belongs to another account.
  Started(stranger);
  EXPECT_EQ(list->ItemsCount(), 2);
  EXPECT_TRUE(changes_.empty());

  // Emptying the collection shows the text again.
  list->Items()->Remove(CContactDataItem::GetContactKey(contact_));
  list->Items()->Remove(CContactDataItem::GetContactKey(carl));
  EXPECT_EQ(changes_, (std::vector<std::string>{"me@velkin.net/1", "me@velkin.net/0"}));
  EXPECT_EQ(NoCallsText(), platform::xaml::Visibility::Visible);
}

// Clearing empties the shared collection and takes it off the inner control, yet the list goes on
// holding the same object. No notification is raised, neither now nor for later calls, so anyone
// who counts rows from notifications will not hear of it.
TEST_F(RecentCallsListTest, ClearItemsEmptiesTheCollectionSilently) {
  auto list = List();
  Started(contact_);
  changes_.clear();
  // Keeps a reference of its own, to prove that the same collection is emptied and not replaced by
  // a new one.
  auto rows = list->Items();
  list->ClearItems();
  EXPECT_EQ(rows->Size(), 0u);
  EXPECT_EQ(list->Items(), rows);
  EXPECT_TRUE(changes_.empty());
  EXPECT_EQ(NoCallsText(), platform::xaml::Visibility::Collapsed);  // unchanged
  EXPECT_NE(list->mpContactsListControl->ItemsSource(), Ref<platform::Object>(rows));
  // Calls still reach the held collection.
  Started(contact_);
  // The new call lands in the held collection, and changes_ stays empty because clearing has ended
  // the list's reports about it.
  EXPECT_EQ(rows->Size(), 1u);
  EXPECT_TRUE(changes_.empty());
}

// The row is selected on the inner control, the way the list gets its selections. One selection
// must give exactly one request, here with reason 8.
TEST_F(RecentCallsListTest, SelectingARowAsksForItsChatOnce) {
  auto list = List();
  Started(contact_);
  auto row = list->LastCall();
  list->mpContactsListControl->SelectItem(row);
  EXPECT_EQ(activations_, (std::vector<std::string>{"bob@velkin.net/8"}));
}

// Connecting id 1 adds one handler for selection and one for size. The counts are read beforehand
// and compared as differences, so handlers that are already there do not matter.
TEST_F(RecentCallsListTest, TheListsConnectionTakesItsSelectionAndSizeAndNeedsTheListControl) {
  auto list = List();
  const auto& control = list->mpContactsListControl;
  const std::size_t selection = control->TemplatedSelectionChanged.size();
  const std::size_t size = control->SizeChanged.size();
  list->Connect(1, control);
  EXPECT_EQ(control->TemplatedSelectionChanged.size(), selection + 1);
  EXPECT_EQ(control->SizeChanged.size(), size + 1);
  // Resizing the list changes nothing of the log.
  Started(contact_);
  changes_.clear();
  // Raises the event by hand with an old and a new size, so no layout pass is needed. Neither a
  // log change nor a chat request may follow, and the one row stays.
  control->SizeChanged.invoke(Ref<platform::Object>(control),
                              platform::make<platform::xaml::SizeChangedEventArgs>(platform::xaml::Size{0, 0},
                                                                                   platform::xaml::Size{300, 200}));
  EXPECT_TRUE(changes_.empty());
  EXPECT_TRUE(activations_.empty());
  EXPECT_EQ(list->ItemsCount(), 1);
  // Id 1 on anything but the list control is refused.
  EXPECT_THROW(list->Connect(1, platform::make<platform::xaml::controls::Grid>()), platform::InvalidCastException);
}

}  // namespace
