// The contact orders: status rank, the lower-cased name key compared as
// code units, the last event time, mutual friends, stability, and the base
// strategy that orders nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contact_sort_strategies.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "platform/core/box.h"
#include "platform/resources/calendar.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using platform::Ref;
using platform::String;
using List = std::vector<Ref<CContact>>;

class SortStrategiesTest : public ::testing::Test {
 protected:
  // A contact with `login`, `nick` and a status of `id` (no status for -1).
  Ref<CContact> Make(const char16_t* login, const char16_t* nick, std::int32_t id) {
    auto c = account_->CreateContact();
    c->Login(login);
    c->Nick(nick);
    c->Status(id < 0 ? nullptr : account_->CreateStatus(id, 1));
    return c;
  }
  // LastEventTime at `ticks` seconds after 1601.
  static void At(const Ref<CContact>& c, std::int64_t ticks) {
    auto time = std::make_shared<platform::resources::Calendar>();
    time->SetDateTime(ticks * 10000000LL);  // whole seconds: the calendar keeps milliseconds
    c->LastEventTime(time);
  }
  static void Mutual(const Ref<CContact>& c, std::int32_t n) {
    auto record = platform::make<CValueContainer>();
    record->SetValue(u"info_mutal", platform::box(n));
    c->Info()->ReadFrom(record);
  }
  static std::vector<std::string> Logins(const List& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c->Login().ToUtf8());
    return out;
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CBaseIM> account_ = model_test::VelkinAccount();
};

using Logins_ = std::vector<std::string>;

TEST_F(SortStrategiesTest, StatusRanksLargerIdFirstWhateverTheName) {
  // Named so that the name order is the reverse of the status order.
  List list{Make(u"n0", u"a", 0), Make(u"n1", u"b", 1), Make(u"n2", u"c", 2), Make(u"n3", u"d", 3),
            Make(u"n4", u"e", 4), Make(u"n6", u"f", 6), Make(u"n8", u"g", 8), Make(u"n5", u"h", 5),
            Make(u"n7", u"i", 7)};
  for (const Ref<CContactListSortStrategy>& strategy :
       {Ref<CContactListSortStrategy>(platform::make<CContactListNickAndStatusSort>()),
        Ref<CContactListSortStrategy>(platform::make<CContactListNickStatusTimeSort>())}) {
    List sorted = list;
    EXPECT_TRUE(strategy->SortContacts(sorted));
    EXPECT_EQ(Logins(sorted), (Logins_{"n8", "n7", "n6", "n5", "n4", "n3", "n2", "n1", "n0"}));
  }
}

TEST_F(SortStrategiesTest, NameKeyIsLowerCasedAndComparedByCodeUnits) {
  struct Case {
    std::vector<std::pair<const char16_t*, const char16_t*>> in;  // login, nick
    Logins_ out;
  };
  const Case cases[] = {
      // Equal but for case: the order they had stays (both ways round).
      {{{u"x1", u"Anna"}, {u"x2", u"anna"}, {u"x3", u"ANNA"}}, {"x1", "x2", "x3"}},
      {{{u"x3", u"ANNA"}, {u"x1", u"Anna"}, {u"x2", u"anna"}}, {"x3", "x1", "x2"}},
      // Lower-cased before the comparison: "B" after "a", not before it.
      {{{u"b", u"B"}, {u"a", u"a"}}, {"a", "b"}},
      // An empty nick sorts by its login.
      {{{u"zed", u"Mike"}, {u"adam", u""}}, {"adam", "zed"}},
      // A prefix comes first; digits are plain units ("10" before "9").
      {{{u"p2", u"annabel"}, {u"p1", u"anna"}}, {"p1", "p2"}},
      {{{u"d9", u"9"}, {u"d10", u"10"}}, {"d10", "d9"}},
      // Code units, not collation: Cyrillic (U+0430) after every Latin letter,
      // its capital lower-cased first.
      {{{u"cyr", u"\u0410"}, {u"lat", u"z"}}, {"lat", "cyr"}},
  };
  for (const Case& c : cases) {
    List list;
    for (const auto& [login, nick] : c.in) list.push_back(Make(login, nick, 6));
    List sorted = list;
    EXPECT_TRUE(platform::make<CContactListNickAndStatusSort>()->SortContacts(sorted));
    EXPECT_EQ(Logins(sorted), c.out);
    for (const auto& contact : list) At(contact, 1000);
    sorted = list;
    EXPECT_TRUE(platform::make<CContactListNickStatusTimeSort>()->SortContacts(sorted));
    EXPECT_EQ(Logins(sorted), c.out);
  }
}

TEST_F(SortStrategiesTest, TimeOrderComesBetweenStatusAndName) {
  auto early = Make(u"early", u"a", 6);
  auto late = Make(u"late", u"z", 6);
  auto away = Make(u"away", u"a", 3);
  auto same1 = Make(u"same1", u"y", 6);
  auto same2 = Make(u"same2", u"b", 6);
  At(early, 1000);
  At(late, 5000);
  At(away, 9000);  // latest of all, but away
  At(same1, 3000);
  At(same2, 3000);
  List list{away, early, same1, late, same2};
  EXPECT_TRUE(platform::make<CContactListNickStatusTimeSort>()->SortContacts(list));
  EXPECT_EQ(Logins(list), (Logins_{"late", "same2", "same1", "early", "away"}));
  // Already sorted: unchanged. Empty: true and nothing.
  List again = list;
  EXPECT_TRUE(platform::make<CContactListNickStatusTimeSort>()->SortContacts(again));
  EXPECT_EQ(again, list);
  List empty;
  EXPECT_TRUE(platform::make<CContactListNickStatusTimeSort>()->SortContacts(empty));
  EXPECT_TRUE(platform::make<CContactListNickAndStatusSort>()->SortContacts(empty));
  EXPECT_TRUE(platform::make<CContactListMutalSort>()->SortContacts(empty));
  EXPECT_TRUE(empty.empty());
}

TEST_F(SortStrategiesTest, MutualFriendsOnlyAndStable) {
  auto two = Make(u"two", u"a", 6);
  auto five = Make(u"five", u"z", 0);
  auto two_b = Make(u"two_b", u"b", 8);
  auto none = Make(u"none", u"a", 8);  // a profile made on first read: 0
  Mutual(two, 2);
  Mutual(five, 5);
  Mutual(two_b, 2);
  List list{none, two_b, two, five};
  EXPECT_TRUE(platform::make<CContactListMutalSort>()->SortContacts(list));
  EXPECT_EQ(Logins(list), (Logins_{"five", "two_b", "two", "none"}));
}

TEST_F(SortStrategiesTest, ContactsWithoutStatusOrTimeComeLast) {
  auto no_status = Make(u"no_status", u"a", -1);
  auto offline = Make(u"offline", u"z", 0);
  List list{no_status, offline};
  EXPECT_TRUE(platform::make<CContactListNickAndStatusSort>()->SortContacts(list));
  EXPECT_EQ(Logins(list), (Logins_{"offline", "no_status"}));

  auto timed = Make(u"timed", u"z", 6);
  auto untimed = Make(u"untimed", u"a", 6);
  At(timed, -5);  // before 1601 still counts as a time
  List chats{untimed, timed};
  EXPECT_TRUE(platform::make<CContactListNickStatusTimeSort>()->SortContacts(chats));
  EXPECT_EQ(Logins(chats), (Logins_{"timed", "untimed"}));
}

TEST_F(SortStrategiesTest, BaseOrdersNothingAndGroupsSortThroughIt) {
  List list{Make(u"b", u"b", 1), Make(u"a", u"a", 6)};
  List copy = list;
  auto base = platform::make<CContactListSortStrategy>();
  EXPECT_FALSE(base->SortContacts(copy));
  EXPECT_EQ(copy, list);
  EXPECT_EQ(base->GetRuntimeClassName(), String(u"GUI.CContactListSortStrategy"));

  auto group = platform::make<CGroup>(u"g");
  for (const auto& c : list) group->AddContact(c);
  group->Sort(base);
  EXPECT_EQ(group->GetFirstContact(), list[0]);
  group->Sort(platform::make<CContactListNickAndStatusSort>());
  EXPECT_EQ(group->GetFirstContact(), list[1]);
}

}  // namespace
