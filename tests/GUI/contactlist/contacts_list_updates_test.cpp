// Contact-list changes applied section by section: one case per update
// code, the shown rows after it, the rows that must stay the same objects,
// and whether a full rebuild ran.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "GUI/contactlist/contacts_list.h"
#include "tests/GUI/contactlist/contacts_list_fixture.h"

namespace contacts_list_updates_test {
namespace {

using contacts_list_test::ContactsListFixture;
using GUI::CContact;
using GUI::CGroup;
using GUI::ContactsList;
using GUI::ContactListUpdateType;
using platform::make;
using platform::Ref;
using Texts = std::vector<std::string>;

// Drives a ContactsList with update events and open-chat changes and compares what it shows
// afterwards with what it showed before. A test signs in one account with two groups, makes the
// list, rebuilds it once, acts, runs the idle queue and then checks. Rows() tells content and
// order, Objects() tells identity, so a section replaced by rows with the same texts is still
// noticed, and RebuildCount() separates a section update from a full one. SetUpAccount, MakeList
// and Rebuild must run in that order; one test leaves out the last to cover a list that was never
// built.
class ContactsListUpdatesTest : public ContactsListFixture {
 public:
  // The update table's steps reach these through the fixture.
  using ContactsListFixture::OpenChats;
  // ann (velkin): "home" with carl (online) and dora (offline), "work" with
  // walt and will (online).
  void SetUpAccount() {
    SignIn({{u"ann", u"velkin"}});
    ann_ = Account(u"ann", u"velkin");
    ASSERT_TRUE(ann_);
    carl_ = Add(ann_, u"carl", u"home");
    dora_ = Add(ann_, u"dora", u"home", GUI::kStatusOffline);
    walt_ = Add(ann_, u"walt", u"work");
    will_ = Add(ann_, u"will", u"work");
    home_ = GroupOf(ann_, u"home");
    work_ = GroupOf(ann_, u"work");
    dispatcher_->GetSettings()->ShowInGroups(true);
    // Offline contacts stay listed, which is why dora has a row in the expected texts.
    dispatcher_->GetSettings()->OnlineOnly(false);
  }
  void Rebuild() {
    list_->Rebuild();
    driver_.RunIdle();
  }
  // One text per shown row: "[open]" for the open chats, "[<group>]" for a
  // group header, the login for a contact. The groups' sections follow the
  // account's container order, which is not the tests' concern: the open
  // chats stay first, the group sections are put in the order of their
  // logins, each section's rows as shown.
  Texts Rows() const {
    // A text starting with '[' opens a section. Shown as "[work]", "walt", "will", "[home]",
    // "carl", "dora", the rows form two sections, and sorting by first text puts the "[home]" one
    // in front.
    std::vector<Texts> sections;
    for (const auto& item : *list_->ShownRows()) {
      std::string text;
      // The open-chats type is tested before the general group type, so an item that answers to
      // both is labelled "[open]".
      if (auto c = platform::as<GUI::CContactDataItem>(item)) {
        text = c->Contact()->Login().ToUtf8();
      } else if (platform::as<GUI::CActiveChatGroupDataItem>(item)) {
        text = "[open]";
      } else if (auto g = platform::as<GUI::CGroupDataItem>(item)) {
        text = "[" + g->Group()->Login().ToUtf8() + "]";
      }
      // The empty() test comes first because back() below needs a section to exist, even when the
      // first row is not a header.
      if (sections.empty() || text[0] == '[') sections.emplace_back();
      sections.back().push_back(text);
    }
    auto first = sections.begin();
    // Stepping past the open chats keeps them out of the sort, so a test still notices if they are
    // shown anywhere but first.
    if (first != sections.end() && (*first)[0] == "[open]") ++first;
    std::stable_sort(first, sections.end(), [](const Texts& a, const Texts& b) { return a[0] < b[0]; });
    Texts out;
    for (const auto& section : sections) out.insert(out.end(), section.begin(), section.end());
    return out;
  }
  // Shown row objects by their text.
  std::map<std::string, Ref<platform::Object>> Objects() const {
    // Keys are spelled as in Rows(), so a case's kept names can be looked up here. Two rows with
    // one text would share an entry, the later one winning.
    std::map<std::string, Ref<platform::Object>> out;
    for (const auto& item : *list_->ShownRows()) {
      if (auto c = platform::as<GUI::CContactDataItem>(item)) {
        out[c->Contact()->Login().ToUtf8()] = item;
      } else if (platform::as<GUI::CActiveChatGroupDataItem>(item)) {
        out["[open]"] = item;
      } else if (auto g = platform::as<GUI::CGroupDataItem>(item)) {
        out["[" + g->Group()->Login().ToUtf8() + "]"] = item;
      }
    }
    return out;
  }
  // Sends one update with the hub as sender and runs the idle queue, so callers can check rows at
  // once. What is filled in depends on the code: 8 passes a contact, 9 a group, 6 both, and 7 only
  // a batch.
  void Raise(ContactListUpdateType code, const Ref<CContact>& contact, const Ref<CGroup>& group,
             std::vector<Ref<CContact>> batch = {}) {
    auto args = make<GUI::CContactListUpdateArgs>();
    // The code travels as a plain integer, which lets the table send values such as 12 that the
    // list is expected to ignore.
    args->UpdateType(static_cast<std::int32_t>(code));
    args->Contact(contact);
    args->Group(group);
    if (!batch.empty()) {
      args->Contacts = make<GUI::ContactVector>();
      for (const auto& c : batch) args->Contacts->Append(c);
    }
    hub_->ContactListUpdate.invoke(Ref<platform::Object>(hub_), args);
    driver_.RunIdle();
  }
  // Looks the row up by the group's key on each call, so it gives the header shown now, not one
  // remembered from before an update.
  Ref<GUI::CGroupDataItem> Header(const Ref<CGroup>& group) {
    return platform::as<GUI::CGroupDataItem>(list_->ShownRows()->Find(GUI::CGroupDataItem::GetGroupKey(group)));
  }

  Ref<GUI::CBaseIM> ann_;
  Ref<CContact> carl_, dora_, walt_, will_;
  Ref<CGroup> home_, work_;
};

using T = ContactsListUpdatesTest;
using Code = ContactListUpdateType;

// One row of the table. The act runs after the list is built and its row objects are recorded, so
// kept may only name rows that exist both before and after it.
struct Case {
  const char* name;
  bool carl_open;  // carl is an open chat before the first rebuild
  std::function<void(T&)> act;
  Texts expected;
  Texts kept;  // rows that must stay the same objects
  // Compared with whether the rebuild count changed at all, not with how many rebuilds ran.
  bool rebuilt;
};

// Must stay defined above kCases: both are filled at start-up in order of definition, and the
// table copies this vector.
const Texts kAll = {"[home]", "carl", "dora", "[work]", "walt", "will"};

// The open-chat cases change OpenChats() directly instead of calling Raise. A row that changes
// section, such as carl in the first case, is left out of kept, since it may come back as a new
// object.
const Case kCases[] = {
    {"0 last open chat closed", true, [](T& t) { t.OpenChats()->RemoveContact(t.carl_); }, kAll,
     {"[home]", "dora", "[work]", "walt", "will"}, false},
    {"0 contact being deleted", false,
     [](T& t) {
       // No call takes dora out of the account; the flag, set before the update is raised,
       // together with code 0 makes her row go.
       t.dora_->IsAwaitForDeleting(true);
       t.Raise(Code::ContactLeft, t.dora_, nullptr);
     },
     {"[home]", "carl", "[work]", "walt", "will"}, {"[home]", "carl", "[work]", "walt", "will"}, false},
    {"1 into hidden open chats", false, [](T& t) { t.OpenChats()->AddContact(t.walt_); },
     {"[open]", "walt", "[home]", "carl", "dora", "[work]", "will"}, {"[home]", "carl", "dora", "[work]", "will"}, false},
    {"1 into shown open chats", true, [](T& t) { t.OpenChats()->AddContact(t.walt_); },
     {"[open]", "carl", "walt", "[home]", "dora", "[work]", "will"},
     {"[open]", "carl", "[home]", "dora", "[work]", "will"}, false},
    {"1 deletion undone", false,
     [](T& t) {
       t.dora_->IsAwaitForDeleting(true);
       t.Raise(Code::ContactLeft, t.dora_, nullptr);
       t.dora_->IsAwaitForDeleting(false);
       t.Raise(Code::ContactJoined, t.dora_, nullptr);
     },
     kAll, {"[home]", "carl", "[work]", "walt", "will"}, false},
    {"2 group added", false, [](T& t) { t.Raise(Code::GroupAdded, nullptr, t.home_); }, kAll, {}, true},
    {"3 group removed", false,
     [](T& t) {
       t.work_->IsAwaitForDeleting(true);
       t.Raise(Code::GroupRemoved, nullptr, t.work_);
     },
     {"[home]", "carl", "dora"}, {"[home]", "carl", "dora"}, false},
    {"4 collapse", false,
     [](T& t) {
       // Code 4 serves both directions, so the group's own flag has to be set first to tell
       // collapse from expand.
       t.home_->IsCollapsed(true);
       t.Raise(Code::GroupCollapsed, nullptr, t.home_);
     },
     {"[home]", "[work]", "walt", "will"}, {"[home]", "[work]", "walt", "will"}, false},
    {"4 expand after collapse", false,
     [](T& t) {
       t.work_->IsCollapsed(true);
       t.Raise(Code::GroupCollapsed, nullptr, t.work_);
       // Checks that walt and will really went before they return, which is also why kept omits
       // them.
       EXPECT_EQ(t.Rows(), (Texts{"[home]", "carl", "dora", "[work]"}));
       t.work_->IsCollapsed(false);
       t.Raise(Code::GroupCollapsed, nullptr, t.work_);
     },
     kAll, {"[home]", "carl", "dora", "[work]"}, false},
    {"6 moved", false,
     [](T& t) {
       // The account is changed first; the update then names the group carl left, not the one he
       // joined.
       t.ann_->GetContacts()->MoveContact(t.carl_, u"work");
       t.Raise(Code::ContactMoved, t.carl_, t.home_);
       // home started as one online of two. With carl gone only offline dora remains, hence 0 of
       // 1.
       EXPECT_EQ(t.Header(t.home_)->VisibleSize(), u"(0/1)");
     },
     {"[home]", "dora", "[work]", "carl", "walt", "will"}, {"[home]", "dora", "[work]"}, false},
    {"7 status batch", false,
     [](T& t) {
       // Going offline puts walt below will, so his row must move while the rest stay the same
       // objects.
       t.walt_->Status(t.ann_->CreateStatus(GUI::kStatusOffline, 1));
       t.Raise(Code::ContactsChanged, nullptr, nullptr, {t.walt_});
     },
     {"[home]", "carl", "dora", "[work]", "will", "walt"}, {"[home]", "carl", "dora", "[work]", "will"}, false},
    {"8 new nick", false,
     [](T& t) {
       // Rows() prints logins, so the new nick leaves the texts alone, and kept demands that no
       // row object is replaced.
       t.walt_->Nick(u"aaron");
       t.Raise(Code::ContactNickChanged, t.walt_, nullptr);
     },
     kAll, kAll, false},
    {"9 new group name", false,
     [](T& t) {
       t.work_->Nick(u"office");
       t.Raise(Code::GroupRenamed, nullptr, t.work_);
     },
     kAll, kAll, false},
    {"5 not raised", false, [](T& t) { t.Raise(static_cast<Code>(5), t.carl_, t.home_); }, kAll, kAll, false},
    {"12 unknown", false, [](T& t) { t.Raise(static_cast<Code>(12), t.carl_, t.home_); }, kAll, kAll, false},
    {"11 group emptied and re-laid", false,
     [](T& t) {
       // walt remains in work, so the header must survive as the same object while the contact
       // rows under it may be new.
       t.ann_->GetContacts()->RemoveContact(t.will_);
       t.Raise(Code::GroupEmptied, nullptr, t.work_);
     },
     {"[home]", "carl", "dora", "[work]", "walt"}, {"[home]", "carl", "dora", "[work]"}, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ContactsListUpdateTable : public ContactsListUpdatesTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ContactsListUpdateTable, TouchesOnlyItsSection) {
  const Case& c = GetParam();
  SetUpAccount();
  MakeList();
  // Done before the rebuild, so the open-chats section is already part of the recorded state.
  if (c.carl_open) OpenChats()->AddContact(carl_);
  Rebuild();
  const auto before = Objects();
  const auto rebuilds = list_->RebuildCount();
  c.act(*this);
  // Needed for the cases that act on OpenChats() directly, as they do not pass through Raise and
  // its idle run.
  driver_.RunIdle();
  EXPECT_EQ(Rows(), c.expected);
  EXPECT_EQ(list_->RebuildCount() != rebuilds, c.rebuilt);
  const auto after = Objects();
  for (const auto& name : c.kept) {
    // Checked first because at() throws on a missing key; here the failure names the row instead.
    ASSERT_TRUE(before.count(name) && after.count(name)) << name;
    EXPECT_EQ(before.at(name), after.at(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, ContactsListUpdateTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // GoogleTest takes only letters, digits and underscores in these names:
                           // "4 collapse" becomes "4_collapse". Case names must still differ after
                           // this replacement.
                           for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST_F(ContactsListUpdatesTest, LastOpenChatClosedSlidesTheStripOut) {
  SetUpAccount();
  MakeList();
  OpenChats()->AddContact(carl_);
  Rebuild();
  list_->mpActiveChatTopBlock->AnimateHeight();
  driver_.AdvanceClock(1000);
  // Without a height above zero here, the final check for zero would prove nothing.
  ASSERT_GT(list_->mpActiveChatTopBlock->Height(), 0.0);
  OpenChats()->RemoveContact(carl_);
  // The removal is handled before the clock moves, so that the second advance covers the
  // slide-out.
  driver_.RunIdle();
  driver_.AdvanceClock(1000);
  EXPECT_EQ(list_->mpActiveChatTopBlock->Height(), 0.0);
}

TEST_F(ContactsListUpdatesTest, ABatchRecountsACollapsedGroupAndReplacesOnlyTheExpandedOne) {
  SetUpAccount();
  MakeList();
  home_->IsCollapsed(true);
  Rebuild();
  ASSERT_EQ(Rows(), (Texts{"[home]", "[work]", "walt", "will"}));
  auto home = Header(home_);
  ASSERT_TRUE(home);
  // carl is online and dora is not; collapsed groups still count their hidden contacts.
  EXPECT_EQ(home->VisibleSize(), u"(1/2)");
  const auto before = Objects();
  // carl goes offline (collapsed home), will goes away (expanded work: will
  // sorts after walt either way, so make walt offline to move him last).
  carl_->Status(ann_->CreateStatus(GUI::kStatusOffline, 1));
  walt_->Status(ann_->CreateStatus(GUI::kStatusOffline, 1));
  Raise(ContactListUpdateType::ContactsChanged, nullptr, nullptr, {carl_, walt_});
  EXPECT_EQ(Rows(), (Texts{"[home]", "[work]", "will", "walt"}));
  EXPECT_EQ(Header(home_), before.at("[home]"));
  EXPECT_EQ(list_->ShownRows()->Find(GUI::CContactDataItem::GetContactKey(will_)), before.at("will"));
  // The collapsed group's counts follow the batch.
  EXPECT_EQ(home->VisibleSize(), u"(0/2)");
  EXPECT_EQ(Header(work_)->VisibleSize(), u"(1/2)");
}

TEST_F(ContactsListUpdatesTest, WholeListHeaderTapRebuildsAndLeavesTheListAsItWas) {
  SetUpAccount();
  dispatcher_->GetSettings()->ShowInGroups(false);
  MakeList();
  Rebuild();
  const auto rows = Rows();
  const auto rebuilds = list_->RebuildCount();
  auto header = platform::as<GUI::CGroupWholeListDataItem>(list_->ShownRows()->GetAt(0));
  ASSERT_TRUE(header);
  // What the header's tap raises: code 4 for its group, which has no
  // account and so stays expanded.
  Raise(ContactListUpdateType::GroupCollapsed, nullptr, header->Group());
  // Exactly one rebuild, unlike the account groups in the table, whose code 4 rebuilds nothing.
  EXPECT_EQ(list_->RebuildCount(), rebuilds + 1);
  EXPECT_EQ(Rows(), rows);
}

TEST_F(ContactsListUpdatesTest, DuringADragOrASearchOneRebuildFollows) {
  SetUpAccount();
  MakeList();
  Rebuild();
  for (bool drag : {true, false}) {
    SCOPED_TRACE(drag ? "drag" : "search");
    Ref<platform::xaml::controls::DragItemsStartingEventArgs> start;
    if (drag) {
      auto row = platform::as<GUI::CContactDataItem>(
          list_->ShownRows()->Find(GUI::CContactDataItem::GetContactKey(walt_)));
      start = driver_.DragItem(list_->mpContactsListControl, row->ViewItem());
      ASSERT_TRUE(list_->IsDragInProgress());
    } else {
      list_->ShowSearchResults(true);
    }
    // Taken after the drag or search has begun, so only rebuilds caused by the updates are
    // counted.
    const auto rebuilds = list_->RebuildCount();
    home_->IsCollapsed(true);
    Raise(ContactListUpdateType::GroupCollapsed, nullptr, home_);
    Raise(ContactListUpdateType::ContactsChanged, nullptr, nullptr, {walt_});
    EXPECT_EQ(list_->RebuildCount(), rebuilds);
    EXPECT_TRUE(list_->IsRebuildPending());
    if (drag) {
      driver_.CancelDrag(list_->mpContactsListControl);
    } else {
      list_->ShowSearchResults(false);
    }
    driver_.RunIdle();
    // Two updates were held back, yet they must end in a single rebuild.
    EXPECT_EQ(list_->RebuildCount(), rebuilds + 1);
    EXPECT_EQ(Rows(), (Texts{"[home]", "[work]", "walt", "will"}));
    // Restores the expanded state so that the search pass starts from the same list as the drag
    // pass.
    home_->IsCollapsed(false);
    Rebuild();
  }
}

TEST_F(ContactsListUpdatesTest, BeforeTheFirstRebuildOrWithoutArgumentsTheWholeListIsBuilt) {
  SetUpAccount();
  MakeList();  // shown, never rebuilt
  // A null row collection and an empty one both count as never built.
  ASSERT_FALSE(list_->ShownRows() && list_->ShownRows()->Size());
  const auto rebuilds = list_->RebuildCount();
  Raise(ContactListUpdateType::ContactsChanged, nullptr, nullptr, {walt_});
  // More than one rebuild is accepted for the first build, while the null-argument update below
  // must cause exactly one.
  EXPECT_GE(list_->RebuildCount(), rebuilds + 1);
  EXPECT_EQ(Rows(), (Texts{"[home]", "carl", "dora", "[work]", "walt", "will"}));
  const auto again = list_->RebuildCount();
  // Null arguments carry no code to pick a section by, so the whole list is built again.
  hub_->ContactListUpdate.invoke(Ref<platform::Object>(hub_), nullptr);
  driver_.RunIdle();
  EXPECT_EQ(list_->RebuildCount(), again + 1);
}

}  // namespace
}  // namespace contacts_list_updates_test
