// The contact list's search: matching (case, Cyrillic by its Latin form and
// back, login, spaces), the box's keys, the hub's query, and choosing a
// result (collapsed groups, online-only lists, a second search).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GUI/contactlist/contacts_list.h"
#include "platform/xaml/input/input.h"
#include "tests/GUI/contactlist/contacts_list_fixture.h"

namespace contacts_list_search_test {
namespace {

using contacts_list_test::ContactsListFixture;
using GUI::CContact;
using platform::make;
using platform::Ref;
using Texts = std::vector<std::string>;
namespace xaml = platform::xaml;
using xaml::input::VirtualKey;

class ContactsListSearchTest : public ContactsListFixture {
 protected:
  // ann (velkin), group "home": anna "Anna", br "Борис", bl "boris",
  // mm "Mary Ann", Zed42 without nick; group "far" (collapsed): fay
  // (online) and fred (offline).
  void SetUpAccount() {
    SignIn({{u"ann", u"velkin"}});
    ann_ = Account(u"ann", u"velkin");
    ASSERT_TRUE(ann_);
    Add(ann_, u"anna", u"home")->Nick(u"Anna");
    Add(ann_, u"br", u"home")->Nick(u"\u0411\u043e\u0440\u0438\u0441");
    Add(ann_, u"bl", u"home")->Nick(u"boris");
    Add(ann_, u"mm", u"home")->Nick(u"Mary Ann");
    Add(ann_, u"Zed42", u"home");
    fay_ = Add(ann_, u"fay", u"far");
    fred_ = Add(ann_, u"fred", u"far", GUI::kStatusOffline);
    far_ = GroupOf(ann_, u"far");
    far_->IsCollapsed(true);
    dispatcher_->GetSettings()->ShowInGroups(true);
    dispatcher_->GetSettings()->OnlineOnly(false);
  }
  void Rebuild() {
    list_->Rebuild();
    driver_.RunIdle();
  }
  void Type(const char16_t* text) {
    list_->mpSearchContactText->Text(text);
    driver_.RunIdle();
  }
  void Key(VirtualKey key) {
    auto args = make<xaml::input::KeyRoutedEventArgs>();
    args->Key(key);
    list_->mpSearchContactText->RaiseRoutedEvent(xaml::RoutedEventId::KeyDown, args);
    EXPECT_FALSE(args->Handled());
    driver_.RunIdle();
  }
  Texts Results() const {
    Texts out;
    if (!list_->SearchRows()) return out;
    for (const auto& item : *list_->SearchRows()) {
      out.push_back(platform::as<GUI::CContactDataItem>(item)->Contact()->Login().ToUtf8());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool Searching() const {
    return list_->mpSearchContactsListControl->Visibility() == xaml::Visibility::Visible &&
           list_->mpContactsListControl->Visibility() == xaml::Visibility::Collapsed;
  }
  Ref<CContact> ListSelection() const {
    auto row = platform::as<GUI::CContactDataItem>(list_->mpContactsListControl->SelectedTemplatedItem());
    return row ? row->Contact() : nullptr;
  }

  Ref<GUI::CBaseIM> ann_;
  Ref<CContact> fay_, fred_;
  Ref<GUI::CGroup> far_;
};

TEST_F(ContactsListSearchTest, MatchTable) {
  SetUpAccount();
  MakeList();
  Rebuild();
  struct Case {
    const char16_t* query;
    Texts found;
  };
  const Case cases[] = {
      {u"nn", {"anna", "mm"}},                               // anywhere inside
      {u"ANNA", {"anna"}},                                   // upper finds lower
      {u"zed", {"Zed42"}},                                   // no nick: the login
      {u"ed4", {"Zed42"}},                                   //
      {u"boris", {"bl", "br"}},                              // Cyrillic nick by its Latin form
      {u"\u0411\u041e\u0420", {"bl", "br"}},                 // Cyrillic query, both ways
      {u"\u0440\u0438\u0441", {"bl", "br"}},                 //
      {u"y a", {"mm"}},                                      // spaces are literal
      {u" ", {"mm"}},                                        //
      {u"fa", {"fay"}},                                      // collapsed groups are listed
      {u"qqq", {}},                                          //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::String(c.query).ToUtf8());
    Type(c.query);
    EXPECT_TRUE(Searching());
    EXPECT_EQ(Results(), c.found);
    EXPECT_EQ(list_->mpSearchContactsListControl->ItemsSource(),
              Ref<platform::Object>(list_->SearchRows()->GetRows()));
  }
  // An empty query goes back to the contact list.
  Type(u"");
  EXPECT_FALSE(Searching());
}

TEST_F(ContactsListSearchTest, NothingBeforeTheFirstRebuild) {
  SetUpAccount();
  MakeList();
  Journal();
  Type(u"anna");
  EXPECT_FALSE(Searching());
  EXPECT_FALSE(list_->SearchRows() && list_->SearchRows()->Size());
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ContactsListSearchTest, EnterSelectsTheFirstOfThreeInBothLists) {
  SetUpAccount();
  MakeList();
  Rebuild();
  Journal();
  Type(u"a");  // anna, mm, fay
  ASSERT_EQ(Results(), (Texts{"anna", "fay", "mm"}));
  auto first = platform::as<GUI::CContactDataItem>(list_->SearchRows()->GetAt(0))->Contact();
  Key(VirtualKey::Enter);
  EXPECT_FALSE(Searching());
  EXPECT_EQ(list_->mpSearchContactText->Text(), u"");
  EXPECT_EQ(TakeEvents(), (Texts{"search " + first->Login().ToUtf8(), "selected " + first->Login().ToUtf8()}));
  EXPECT_EQ(ListSelection(), first);
  // The next search: the results' source is replaced under the earlier
  // selection, and the search goes on keystroke after keystroke.
  Type(u"b");
  Type(u"bo");
  EXPECT_TRUE(Searching());
  EXPECT_EQ(list_->mpSearchContactText->Text(), u"bo");
  EXPECT_EQ(Results(), (Texts{"bl", "br"}));
}

TEST_F(ContactsListSearchTest, EnterWithoutResultsAndEscape) {
  SetUpAccount();
  MakeList();
  Rebuild();
  Journal();
  Type(u"qqq");
  Key(VirtualKey::Enter);
  EXPECT_TRUE(Searching());
  EXPECT_EQ(list_->SearchRows()->Size(), 0u);
  EXPECT_EQ(list_->mpSearchContactsListControl->SelectedIndex(), -1);
  Key(VirtualKey::Space);  // any other key: nothing
  EXPECT_TRUE(Searching());
  Key(VirtualKey::Escape);
  EXPECT_FALSE(Searching());
  EXPECT_EQ(list_->mpSearchContactText->Text(), u"");
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ContactsListSearchTest, TheNextKeystrokeKeepsTheSearchGoing) {
  SetUpAccount();
  MakeList();
  Rebuild();
  Journal();
  Type(u"bor");
  // Something selected in the results, then the user types on: the new
  // source drops that selection, which must not end the search.
  list_->mpSearchContactsListControl->SelectedIndex(-1);
  Type(u"bori");
  EXPECT_TRUE(Searching());
  EXPECT_EQ(list_->mpSearchContactText->Text(), u"bori");
  EXPECT_EQ(Results(), (Texts{"bl", "br"}));
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ContactsListSearchTest, AResultInACollapsedGroupExpandsIt) {
  SetUpAccount();
  MakeList();
  Rebuild();
  ASSERT_EQ(list_->ShownRows()->Find(GUI::CContactDataItem::GetContactKey(fay_)), nullptr);
  Journal();
  Type(u"fay");
  const auto rebuilds = list_->RebuildCount();
  list_->mpSearchContactsListControl->SelectedIndex(0);
  driver_.RunIdle();
  EXPECT_FALSE(far_->IsCollapsed());
  EXPECT_EQ(list_->RebuildCount(), rebuilds + 1);
  EXPECT_EQ(ListSelection(), fay_);
  EXPECT_EQ(TakeEvents(), (Texts{"search fay", "selected fay"}));
  // A second search after the choice runs as the first did.
  Type(u"boris");
  EXPECT_TRUE(Searching());
  EXPECT_EQ(Results(), (Texts{"bl", "br"}));
}

TEST_F(ContactsListSearchTest, AnOfflineResultUnderOnlineOnlyLeavesItsGroupCollapsed) {
  SetUpAccount();
  dispatcher_->GetSettings()->OnlineOnly(true);
  MakeList();
  Rebuild();
  Journal();
  auto before = ListSelection();
  Type(u"fred");
  ASSERT_EQ(Results(), (Texts{"fred"}));
  list_->mpSearchContactsListControl->SelectedIndex(0);
  driver_.RunIdle();
  EXPECT_TRUE(far_->IsCollapsed());
  EXPECT_FALSE(Searching());
  EXPECT_EQ(ListSelection(), before);
  EXPECT_EQ(TakeEvents(), (Texts{"search fred"}));
}

TEST_F(ContactsListSearchTest, TheHubsQuerySearchesAndASubmittedOnePicks) {
  SetUpAccount();
  MakeList();
  Rebuild();
  Journal();
  auto query = make<GUI::CSearchQueryChangedArgs>();
  query->QueryText(u"anna");
  hub_->SearchQueryChanged.invoke(Ref<platform::Object>(hub_), query);
  driver_.RunIdle();
  EXPECT_TRUE(Searching());
  EXPECT_EQ(Results(), (Texts{"anna"}));
  EXPECT_TRUE(TakeEvents().empty());
  query = make<GUI::CSearchQueryChangedArgs>();
  query->QueryText(u"zed");
  query->IsSubmitted(true);
  hub_->SearchQueryChanged.invoke(Ref<platform::Object>(hub_), query);
  driver_.RunIdle();
  EXPECT_FALSE(Searching());
  EXPECT_EQ(TakeEvents(), (Texts{"search Zed42", "selected Zed42"}));
}

}  // namespace
}  // namespace contacts_list_search_test
