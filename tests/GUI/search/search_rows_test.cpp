// The rows of the user-search results and of the suggestions: the group
// choice a row keeps, its defaults and gender picture, the result list's
// list interface and group choice, and the suggested row's texts and style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/model/contact_info.h"
#include "GUI/model/group.h"
#include "GUI/search/search_contact_data_item.h"
#include "GUI/search/search_result_vector.h"
#include "GUI/search/suggest_data_item.h"
#include "GUI/settings/settings.h"
#include "platform/resources/application_languages.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace search_rows_test {
namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::make;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;
namespace xaml = platform::xaml;

// The returned reference is the only owner of the group. Data source entries hold their group
// weakly, so a caller that wants the name later must keep this reference.
Ref<CGroup> GroupNamed(const char16_t* nick) {
  auto group = make<CGroup>(String(nick));
  group->Nick(nick);
  return group;
}

// Builds a profile the way a contact gets one, by reading a record of named values. The keys must
// match those ReadFrom looks up, including the spelling "info_mutal", or the counts and names in
// the tests below would not arrive. Leaving out the nick and first name stores empty strings.
Ref<CContactInfo> Profile(std::int32_t gender, std::int32_t mutual, const char16_t* nick = u"",
                          const char16_t* first = u"") {
  auto record = make<CValueContainer>();
  record->SetValue(u"info_gender", platform::box<std::int32_t>(gender));
  record->SetValue(u"info_mutal", platform::box<std::int32_t>(mutual));
  record->SetValue(u"info_nick", platform::box(String(nick)));
  record->SetValue(u"info_fname", platform::box(String(first)));
  auto info = make<CContactInfo>();
  info->ReadFrom(record);
  return info;
}

// The language override is shared by the whole process, so the fixture saves it before a test body
// runs and puts it back afterwards; otherwise the plural test would leave its last language to
// later tests.
class SearchRowsTest : public ::testing::Test {
 protected:
  // The three count words are written for en-US only. The ru-RU cases expect these same words, so
  // there the language decides which form is picked, not what the form says.
  void SetUp() override {
    strings_.Write("en-US", {{"search_contact_male", "male"},
                             {"search_contact_female", "female"},
                             {"SuggestBlock_MutalValueName_one", "one"},
                             {"SuggestBlock_MutalValueName_two", "two"},
                             {"SuggestBlock_MutalValueName_five", "five"}});
    saved_language_ = platform::resources::ApplicationLanguages::PrimaryLanguageOverride();
  }
  void TearDown() override { platform::resources::ApplicationLanguages::PrimaryLanguageOverride(saved_language_); }

  // A row whose group choice holds three groups.
  Ref<CSearchContactDataItem> RowWithChoices(std::vector<Ref<CGroup>>& groups) {
    auto row = make<CSearchContactDataItem>();
    auto choices = make<CSearchContactDataItem::GroupList>();
    for (const char16_t* nick : {u"Friends", u"Family", u"Work"}) {
      groups.push_back(GroupNamed(nick));
      auto entry = make<CGroupDataSource>();
      entry->Group(groups.back());
      choices->Append(entry);
    }
    row->GroupItems(choices);
    return row;
  }

  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  String saved_language_;
};

// The row stores the chosen index and works the group out from its current list on each read. A
// test of the choice therefore covers both the index and the list it is applied to.
TEST_F(SearchRowsTest, ChosenGroupSurvivesRereadsAndRecycling) {
  std::vector<Ref<CGroup>> groups;
  auto row = RowWithChoices(groups);
  ChangeRecorder changes(*row);
  EXPECT_EQ(platform::unbox<std::int32_t>(row->GroupIndex()), 0);
  row->GroupIndex(platform::box<std::int32_t>(2));
  EXPECT_EQ(changes.Names(), (Names{"GroupIndex", "Group"}));
  // A binding reads the index again, the list hands the row a new container
  // and reads it back: the choice stays the third group.
  EXPECT_EQ(platform::unbox<std::int32_t>(row->GroupIndex()), 2);
  // Nothing else owns this container, so it is gone once the statement ends. Neither handing it
  // over nor reading it back may reset the stored index.
  row->ViewItem(make<xaml::controls::ListViewItem>());
  static_cast<void>(row->ViewItem());
  EXPECT_EQ(platform::unbox<std::int32_t>(row->GroupIndex()), 2);
  ASSERT_TRUE(row->Group());
  EXPECT_EQ(row->Group()->Group(), groups[2]);
  EXPECT_EQ(row->Group()->Name(), u"Work");

  // -1 keeps the choice and still announces both members; null does nothing.
  changes.Clear();
  // List controls report -1 when nothing is selected, for instance while their items are being
  // replaced, so it must not overwrite the choice. The log was cleared before these two calls and
  // holds a single pair of names, which shows that the null call added none.
  row->GroupIndex(platform::box<std::int32_t>(-1));
  row->GroupIndex(nullptr);
  EXPECT_EQ(changes.Names(), (Names{"GroupIndex", "Group"}));
  EXPECT_EQ(row->Group()->Group(), groups[2]);

  // A shorter choice: no group, and the index reads 0.
  auto shorter = make<CSearchContactDataItem::GroupList>();
  // The stored index is still 2 while the new list has one entry, so it points past the end: Group
  // gives null and the index reads 0.
  shorter->Append(row->GroupItems()->GetAt(0));
  row->GroupItems(shorter);
  EXPECT_FALSE(row->Group());
  EXPECT_EQ(platform::unbox<std::int32_t>(row->GroupIndex()), 0);
  // With no list at all the index itself is null, which differs from the 0 read for a list that is
  // too short.
  row->GroupItems(nullptr);
  EXPECT_FALSE(row->GroupIndex());
  EXPECT_FALSE(row->Group());

  // An entry whose group is gone names nothing.
  auto entry = make<CGroupDataSource>();
  // The group is a temporary owned by nobody else, so it dies at the end of this statement and the
  // entry is left with an empty weak reference.
  entry->Group(GroupNamed(u"Temp"));
  EXPECT_TRUE(entry->Name().IsEmpty());
}

// The friendly name is taken from the contact's nick on the first read and kept, so a later rename
// does not reach the row. The key is the login followed by "###". The picture, in contrast, is
// worked out from the contact's current profile each time.
TEST_F(SearchRowsTest, RowDefaultsKeyAndPictures) {
  auto contact = make<CVelkinContact>();
  contact->Login(u"ann@velkin.net");
  contact->Nick(u"Ann");
  auto row = make<CSearchContactDataItem>();
  row->Contact(contact);
  EXPECT_EQ(row->FriendlyContactName(), u"Ann");
  contact->Nick(u"Annie");
  EXPECT_EQ(row->FriendlyContactName(), u"Ann");
  EXPECT_EQ(row->GetKey(), u"ann@velkin.net###");

  struct Case {
    std::int32_t gender;
    const char16_t* picture;
  };
  // Only gender 1 gives the male picture; 0, -1 and the out-of-range 7 all fall to the female one.
  for (const Case& c : {Case{1, CSearchContactDataItem::kMaleImage}, Case{0, CSearchContactDataItem::kFemaleImage},
                        Case{-1, CSearchContactDataItem::kFemaleImage}, Case{7, CSearchContactDataItem::kFemaleImage}}) {
    contact->Info(Profile(c.gender, 0));
    EXPECT_EQ(row->GenderImage()->UriSource(), c.picture) << c.gender;
  }
  // A row without a contact must not fail here and gets the same fallback picture.
  EXPECT_EQ(make<CSearchContactDataItem>()->GenderImage()->UriSource(), CSearchContactDataItem::kFemaleImage);
}

// Both animations need a container to aim at, so they read null until the row has one. The row
// holds it weakly, which is why the local has to stay alive for the rest of the test.
TEST_F(SearchRowsTest, AnimationsTargetTheRowsElements) {
  auto row = make<CSearchContactDataItem>();
  EXPECT_FALSE(row->ColorAnimation());
  EXPECT_FALSE(row->HeightAnimation());
  auto container = make<xaml::controls::ListViewItem>();
  auto outer = make<xaml::controls::Grid>();
  auto inner = make<xaml::controls::Grid>();
  outer->Children()->Append(inner);
  container->Content(outer);
  driver_.SetContent(container);
  row->ViewItem(container);
  auto colors = row->ColorAnimation();
  ASSERT_TRUE(colors);
  ASSERT_EQ(colors->Size(), 1u);
  auto color = colors->GetAt(0);
  EXPECT_EQ(xaml::media::animation::Storyboard::GetTargetProperty(color),
            u"(UIElement.Background).(SolidColorBrush.Color)");
  auto height = platform::as<xaml::media::animation::DoubleAnimation>(row->HeightAnimation());
  ASSERT_TRUE(height);
  // XAML does not run an animation that affects layout, such as one on Height, unless this flag is
  // set.
  EXPECT_TRUE(height->EnableDependentAnimation());
  EXPECT_EQ(xaml::media::animation::Storyboard::GetTargetProperty(height), u"(UIElement.Height)");
  EXPECT_NE(row->HeightAnimation(), Ref<xaml::media::animation::Timeline>(height));  // new on every read
}

// The expected number of change events is checked along the way, so an operation that alters the
// list silently, or announces a change it did not make, is caught as well as a wrong size.
TEST_F(SearchRowsTest, ResultListInterface) {
  auto results = make<CSearchResultVector>();
  EXPECT_EQ(results->MaxItemCount(), 10);
  EXPECT_FALSE(results->HasMoreItems());  // no query
  std::vector<platform::VectorChangedEventArgs> changes;
  results->VectorChanged.add([&](const Ref<platform::Object>& sender, platform::VectorChangedEventArgs e) {
    EXPECT_EQ(sender, Ref<platform::Object>(results));
    changes.push_back(e);
  });
  auto contact = [](const char16_t* login) {
    auto c = make<CVelkinContact>();
    c->Login(login);
    return c;
  };
  // Four calls leave two rows: the second "a" has a key already listed and the null contact is
  // ignored. Only the two real additions raise events.
  results->AddContact(contact(u"a"));
  results->AddContact(contact(u"b"));
  results->AddContact(contact(u"a"));  // listed already
  results->AddContact(nullptr);
  ASSERT_EQ(results->Size(), 2u);
  auto first = platform::as<CSearchContactDataItem>(results->GetAt(0));
  // Rows share the list's own group choice object, so refilling it reaches the rows without
  // assigning it again.
  EXPECT_EQ(first->GroupItems(), results->GroupItems());

  // Replacing and removing through the list interface: success, no change.
  EXPECT_TRUE(results->SetAt(0, results->GetAt(1)));
  EXPECT_TRUE(results->RemoveAt(1));
  EXPECT_TRUE(results->RemoveAtEnd());
  results->RemoveByKey(u"zzz###");
  EXPECT_EQ(results->Size(), 2u);
  // With two rows the valid positions are 0 and 1, so reading at 2 throws, and so does inserting
  // at 3. Neither failure may leave a row or an event behind.
  EXPECT_THROW(results->GetAt(2), platform::OutOfBoundsException);
  EXPECT_THROW(results->InsertAt(3, make<CSearchContactDataItem>()), platform::OutOfBoundsException);
  EXPECT_EQ(results->Size(), 2u);
  ASSERT_EQ(changes.size(), 2u);

  auto row = make<CSearchContactDataItem>();
  row->Contact(contact(u"c"));
  // The rows are now c, a, b. Removing the key "a###" takes out position 1, which is the index the
  // event carries, and leaves c, b.
  results->InsertAt(0, row);
  EXPECT_EQ(results->GetAt(0), Ref<platform::Object>(row));
  results->RemoveByKey(u"a###");
  EXPECT_EQ(results->Size(), 2u);
  // Starts at 9 so that the zero afterwards is known to be written by the failed search. Because 0
  // is also a valid position, the returned bool has to be checked first.
  std::uint32_t index = 9;
  EXPECT_FALSE(results->IndexOf(first, &index));
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[2].CollectionChange, platform::CollectionChange::ItemInserted);
  EXPECT_EQ(changes[3].CollectionChange, platform::CollectionChange::ItemRemoved);
  EXPECT_EQ(changes[3].Index, 1u);

  // Clearing raises one Reset instead of an event per row, and also drops MaxItemCount from its
  // initial 10 to 0.
  results->Clear();
  EXPECT_EQ(results->Size(), 0u);
  EXPECT_EQ(results->MaxItemCount(), 0);
  EXPECT_EQ(changes.back().CollectionChange, platform::CollectionChange::Reset);
  // A cleared list takes a key again.
  results->AddContact(contact(u"a"));
  EXPECT_EQ(results->Size(), 1u);
}

// Of the five entries, Friends and Work remain: the null is skipped, and the "not in list" name is
// matched whatever its case. The groups are temporaries, so the two entries still count but have
// no name to show once the source vector is gone.
TEST_F(SearchRowsTest, GroupChoiceLeavesOutNotInList) {
  auto results = make<CSearchResultVector>();
  results->GroupSource(CBaseIM::Groups{GroupNamed(u"Friends"), GroupNamed(u"NOT IN LIST"), nullptr,
                                       GroupNamed(u"Not In List"), GroupNamed(u"Work")});
  auto choices = results->GroupItems();
  ASSERT_EQ(choices->Size(), 2u);
  EXPECT_EQ(platform::as<CGroupDataSource>(choices->GetAt(1))->Name(), u"");  // the group is gone
  Ref<CGroup> kept = GroupNamed(u"Kept");
  results->GroupSource(CBaseIM::Groups{kept});
  // Rows already handed out keep pointing at this object, so new groups must be put into it; a
  // replacement list would leave those rows with the old choice.
  EXPECT_EQ(results->GroupItems(), choices);  // the same list, refilled
  ASSERT_EQ(choices->Size(), 1u);
  EXPECT_EQ(platform::as<CGroupDataSource>(choices->GetAt(0))->Name(), u"Kept");
  // A null source is accepted and empties the choice.
  results->GroupSource(Ref<platform::Vector<Ref<CGroup>>>());
  EXPECT_EQ(choices->Size(), 0u);
}

TEST_F(SearchRowsTest, SuggestedRowCountsMutualFriends) {
  struct Case {
    const char16_t* language;
    std::int32_t count;
    const char* text;
  };
  // In Russian the last digits decide. 21 and 101 end in 1 and take "one"; 22 and 104 end in 2 to
  // 4 and take "two"; the rest take "five". The numbers 11 to 14 are exceptions, so 12 and 111
  // also take "five" despite their last digit. In English 1 takes "one" and 2 takes "five". Zero
  // gives an empty text in both languages.
  const Case cases[] = {
      {u"ru-RU", 1, "1 one"},    {u"ru-RU", 21, "21 one"},  {u"ru-RU", 101, "101 one"}, {u"ru-RU", 2, "2 two"},
      {u"ru-RU", 3, "3 two"},    {u"ru-RU", 4, "4 two"},    {u"ru-RU", 22, "22 two"},   {u"ru-RU", 104, "104 two"},
      {u"ru-RU", 5, "5 five"},   {u"ru-RU", 11, "11 five"}, {u"ru-RU", 12, "12 five"},  {u"ru-RU", 14, "14 five"},
      {u"ru-RU", 20, "20 five"}, {u"ru-RU", 100, "100 five"}, {u"ru-RU", 111, "111 five"},
      {u"en-US", 1, "1 one"},    {u"en-US", 2, "2 five"},   {u"en-US", 0, ""},          {u"ru-RU", 0, ""},
  };
  auto contact = make<CVelkinContact>();
  contact->Login(u"sam");
  auto row = make<CSuggestDataItem>();
  row->Contact(contact);
  // The same row is used for all cases, so each read has to follow the current language and
  // profile and keep nothing from the case before.
  for (const Case& c : cases) {
    platform::resources::ApplicationLanguages::PrimaryLanguageOverride(c.language);
    contact->Info(Profile(-1, c.count));
    EXPECT_EQ(row->MutalFriends().ToUtf8(), c.text) << c.count;
  }
}

// Without a contact both texts are empty, and later reads follow the profile set last. The name
// texts are checked from the fullest profile down to an empty one.
TEST_F(SearchRowsTest, SuggestedRowNamesAndStyles) {
  auto contact = make<CVelkinContact>();
  contact->Login(u"sam");
  auto row = make<CSuggestDataItem>();
  EXPECT_EQ(row->FullName(), u"");
  EXPECT_EQ(row->Nick(), u"");
  row->Contact(contact);
  contact->Info(Profile(-1, 0, u"Sammy", u"Sam"));
  // The first name is followed by a space even when there is no last name, and the nick brings its
  // own leading space and brackets.
  EXPECT_EQ(row->FullName(), u"Sam ");
  EXPECT_EQ(row->Nick(), u" (Sammy)");
  // With a first name but no nick, the nick text is empty, so no empty brackets appear.
  contact->Info(Profile(-1, 0, u"", u"Sam"));
  EXPECT_EQ(row->Nick(), u"");
  // With neither name the login stands in for both texts.
  contact->Info(Profile(-1, 0));
  EXPECT_EQ(row->FullName(), u"sam");
  EXPECT_EQ(row->Nick(), u"sam");

  Ref<CSettings> settings = gui_->GetSettings();
  settings->ShowAvatars(true);
  EXPECT_EQ(row->GetStyleName(), u"ContactListItemStyle");
  // Membership of the group built with this login is what selects the suggestion style; the row's
  // class alone does not.
  auto suggestions = make<CGroup>(String(CSuggestDataItem::kSuggestGroupLogin));
  contact->Group(suggestions);
  EXPECT_EQ(row->GetStyleName(), u"ContactListSuggestItemStyle");
  // The contact is still in the suggestion group here, so this shows that hiding avatars takes
  // precedence over the group.
  settings->ShowAvatars(false);
  EXPECT_EQ(row->GetStyleName(), u"ContactListItemNoImageStyle");
}

}  // namespace
}  // namespace search_rows_test
