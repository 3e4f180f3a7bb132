// The bindable members of the search and add-contact screens' classes and
// of the country lists: defaults, the change notices each setter raises (a
// table per class), weak members that read null once their object is
// gone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/login/country_data.h"
#include "GUI/search/add_contact_block.h"
#include "GUI/search/search_contact_data_item.h"
#include "GUI/search/search_result_vector.h"
#include "GUI/search/user_search_result_list.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::ChangeRecorder;
using platform::make;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;
namespace xaml = platform::xaml;

// Members are built in the order declared and destroyed in reverse, so the application object is
// made after the driver and the string table and released before them. SetUp runs once all three
// exist, so the strings are written with the application already built.
class SearchMembersTest : public ::testing::Test {
 protected:
  // The two languages hold different texts for the same key, so a test can tell a stored default
  // from one looked up again.
  void SetUp() override {
    strings_.Write("en-US", {{"add_contact_default_text", "Please add me to your list"}});
    strings_.Write("ru-RU", {{"add_contact_default_text", "Добавьте меня"}});
    // The add-contact forms load their views.
    strings_.CopyThePackage();
  }

  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedStringTable strings_;
  // The application's type table: the forms' views hold the program's own
  // controls.
  Ref<App> app_ = make<App>(nullptr);
};

// The first read looks the default up and keeps it in the row, which is why the language switch
// leaves the English text in place. Assigning an empty string drops the kept text, and the next
// read looks the default up again, now in Russian.
TEST_F(SearchMembersTest, AuthMessageDefaultsToTheResourceTextAndKeepsIt) {
  auto row = make<CSearchContactDataItem>();
  ChangeRecorder changes(*row);
  EXPECT_EQ(row->AuthMessage(), u"Please add me to your list");
  platform::resources::ResourceLoader::Default().Language(u"ru-RU");
  EXPECT_EQ(row->AuthMessage(), u"Please add me to your list");  // kept across the change
  EXPECT_TRUE(changes.Names().empty());                           // reading announces nothing

  row->AuthMessage(u"Hello");
  EXPECT_EQ(row->AuthMessage(), u"Hello");
  // The setter announces even an empty value. The notices are checked before the next read, so
  // both come from the two assignments.
  row->AuthMessage(String());
  EXPECT_EQ(changes.Names(), (Names{"AuthMessage", "AuthMessage"}));
  EXPECT_EQ(row->AuthMessage(), u"Добавьте меня");  // empty again: the default of now
}

// One step of a notice table: a label printed on failure, the call to make, and the exact names it
// should announce, in order. The calls capture the test's locals by reference, which works because
// the table is run before those locals go out of scope.
struct NoticeCase {
  const char* what;
  std::function<void()> set;
  Names expected;
};

// All steps run in turn on one object, so a step sees the state left by those before it; the
// "again" and "unchanged" rows depend on that. The recorder is cleared before each step, so an
// empty expected list means that this one call was silent.
void RunNoticeTable(xaml::data::INotifyPropertyChanged& source, const std::vector<NoticeCase>& cases) {
  ChangeRecorder changes(source);
  for (const auto& c : cases) {
    changes.Clear();
    c.set();
    EXPECT_EQ(changes.Names(), c.expected) << c.what;
  }
}

// The setters announce without comparing against the old value: assigning the same list or the
// same flag twice raises the same notices twice. A new group list also announces GroupIndex, since
// the index is read against that list. Contact and ViewItem stay silent.
TEST_F(SearchMembersTest, SearchRowNotices) {
  auto row = make<CSearchContactDataItem>();
  auto groups = make<CSearchContactDataItem::GroupList>();
  auto contact = make<CVelkinContact>();
  RunNoticeTable(*row, {
      {"Contact", [&] { row->Contact(contact); }, {}},
      {"AuthMessage", [&] { row->AuthMessage(u"hi"); }, {"AuthMessage"}},
      {"FriendlyContactName", [&] { row->FriendlyContactName(u"Ann"); }, {"FriendlyContactName"}},
      {"GroupItems", [&] { row->GroupItems(groups); }, {"GroupItems", "GroupIndex"}},
      {"GroupItems again", [&] { row->GroupItems(groups); }, {"GroupItems", "GroupIndex"}},
      {"DefaultColor", [&] { row->DefaultColor(xaml::Colors::Red()); }, {"DefaultColor"}},
      {"DefaultHeight", [&] { row->DefaultHeight(64); }, {"DefaultHeight"}},
      {"IsSelected", [&] { row->IsSelected(true); }, {"IsSelected"}},
      {"IsSelected unchanged", [&] { row->IsSelected(true); }, {"IsSelected"}},
      {"IsSelected off", [&] { row->IsSelected(false); }, {"IsSelected"}},
      {"IsSelected off again", [&] { row->IsSelected(false); }, {"IsSelected"}},
      {"ViewItem", [&] { row->ViewItem(make<xaml::controls::ListViewItem>()); }, {}},
  });
  // The silent setter still has to store its value, so the members are read back after the table.
  // IsSelected reads false because the last two steps switched it off.
  EXPECT_EQ(row->Contact(), contact);
  EXPECT_EQ(row->FriendlyContactName(), u"Ann");
  EXPECT_EQ(row->GroupItems(), groups);
  EXPECT_EQ(row->DefaultColor(), xaml::Colors::Red());
  EXPECT_EQ(row->DefaultHeight(), 64);
  EXPECT_TRUE(row->IsSelectable());
  EXPECT_FALSE(row->IsSelected());
}

TEST_F(SearchMembersTest, SearchRowAsAListRow) {
  auto row = make<CSearchContactDataItem>();
  EXPECT_EQ(row->GetStyleName(), u"ContactListItemStyle");
  // The container holds the row as its data context: the row holds the
  // container weakly.
  auto container = make<xaml::controls::ListViewItem>();
  row->ViewItem(container);
  EXPECT_EQ(row->ViewItem(), container);
  // This was the last strong reference, so the container dies here and the row's weak member has
  // nothing left to return.
  container = nullptr;
  EXPECT_FALSE(row->ViewItem());

  // The counter proves that the handler ran exactly once; the checks inside it would pass
  // unnoticed if it were not called at all.
  int raised = 0;
  row->StyleChanged.add([&](const Ref<platform::Object>& sender, const Ref<platform::Object>& arg) {
    EXPECT_EQ(sender, Ref<platform::Object>(row));
    EXPECT_EQ(arg, Ref<platform::Object>(row));
    ++raised;
  });
  row->RaiseStyleChanged();
  EXPECT_EQ(raised, 1);
}

// DefaultCountryIndex goes with each new collection because it is a position in that collection.
// The null step follows a real list on the same helper, so it shows the old list being replaced
// and not merely an untouched start.
TEST_F(SearchMembersTest, CountryNotices) {
  auto helper = make<CCountryDataHelper>();
  auto data = make<CCountryData>();
  RunNoticeTable(*helper, {
      {"Collection", [&] { helper->Collection(data); }, {"Collection", "DefaultCountryIndex"}},
      {"Collection null", [&] { helper->Collection(nullptr); }, {"Collection", "DefaultCountryIndex"}},
  });
  ASSERT_TRUE(helper->Collection());  // never null: an empty list takes the place of none
  EXPECT_EQ(helper->Collection()->Size(), 0u);
}

TEST_F(SearchMembersTest, AddContactFormsAnnounceNothingForTheirMembers) {
  auto account = model_test::VelkinAccount();
  auto contact = make<CVelkinContact>();
  // Both forms are driven through their common base, so the same expectations cover each. The
  // account and contact are locals of the test and outlive the loop, which the read-backs need
  // because the forms hold them weakly.
  for (const Ref<AddContactForm>& form : {Ref<AddContactForm>(make<AddContactBlock>()),
                                          Ref<AddContactForm>(make<AddContactBlockVelkin>())}) {
    RunNoticeTable(*form, {
        {"IM", [&] { form->IM(account); }, {}},
        {"Contact", [&] { form->Contact(contact); }, {}},
    });
    EXPECT_EQ(form->IM(), account);
    EXPECT_EQ(form->Contact(), contact);
    ASSERT_TRUE(form->CountryData());
    // Two reads must give the same object, not two equal lists.
    EXPECT_EQ(form->CountryData(), form->CountryData());
    // The form is its own control. The cast to UserControl makes both sides pointers to the same
    // base before they are compared.
    EXPECT_EQ(form->Control().get(), static_cast<xaml::controls::UserControl*>(form.get()));
  }
  EXPECT_EQ(make<AddContactBlock>()->GetRuntimeClassName(), u"GUI.AddContactBlock");
  EXPECT_EQ(make<AddContactBlockVelkin>()->GetRuntimeClassName(), u"GUI.AddContactBlockVelkin");
}

// Each member is set while a local still owns the object, then the locals are dropped. The reads
// at the end come back null only if neither the data source nor the forms kept a strong reference.
TEST_F(SearchMembersTest, WeakMembersReadNullAfterRelease) {
  auto group = make<CGroup>();
  auto source = make<CGroupDataSource>();
  EXPECT_FALSE(source->Group());
  source->Group(group);
  EXPECT_EQ(source->Group(), group);

  auto account = model_test::TazuAccount();
  auto contact = make<CVelkinContact>();
  auto block = make<AddContactBlock>();
  auto velkin_block = make<AddContactBlockVelkin>();
  block->IM(account);
  block->Contact(contact);
  velkin_block->IM(account);
  velkin_block->Contact(contact);

  group = nullptr;
  account->Dispose();
  account = nullptr;
  contact = nullptr;
  EXPECT_FALSE(source->Group());
  EXPECT_FALSE(block->IM());
  EXPECT_FALSE(block->Contact());
  EXPECT_FALSE(velkin_block->IM());
  EXPECT_FALSE(velkin_block->Contact());
}

// A new item reads as zero, empty strings and a null flag, so a binding can read it before it is
// filled. Each member is then written with a different value, which would expose a setter that
// stores into the wrong field.
TEST_F(SearchMembersTest, CountryItemsAndLists) {
  auto item = make<CCountryItem>();
  EXPECT_EQ(item->NumericCode(), 0);
  EXPECT_TRUE(item->Name().IsEmpty());
  EXPECT_TRUE(item->Alpha2Code().IsEmpty());
  EXPECT_TRUE(item->PhoneCode().IsEmpty());
  EXPECT_TRUE(item->PhoneCodeSimple().IsEmpty());
  EXPECT_TRUE(item->Region().IsEmpty());
  EXPECT_TRUE(item->Type().IsEmpty());
  EXPECT_FALSE(item->FlagImage());
  item->Name(u"Latvia");
  item->Alpha2Code(u"LV");
  item->NumericCode(428);
  item->PhoneCode(u"+371");
  item->PhoneCodeSimple(u"371");
  item->Region(u"Europe");
  item->Type(u"country");
  auto flag = make<xaml::media::imaging::BitmapImage>(u"ms-appx:///Resources/Flags/lv.png");
  item->FlagImage(flag);
  EXPECT_EQ(item->Name(), u"Latvia");
  EXPECT_EQ(item->Alpha2Code(), u"LV");
  EXPECT_EQ(item->NumericCode(), 428);
  EXPECT_EQ(item->PhoneCode(), u"+371");
  EXPECT_EQ(item->PhoneCodeSimple(), u"371");
  EXPECT_EQ(item->Region(), u"Europe");
  EXPECT_EQ(item->Type(), u"country");
  EXPECT_EQ(item->FlagImage(), flag);

  auto data = make<CCountryData>();
  ASSERT_TRUE(data->Items());
  EXPECT_EQ(data->Size(), 0u);
  data->Add(item);
  data->Add(make<CCountryItem>());
  EXPECT_EQ(data->Size(), 2u);  // distinct names: "Latvia" and the empty one
  EXPECT_EQ(data->Items()->Size(), 2u);
}

// The members are reached by type and member name with boxed values, as markup reaches them, not
// through the typed methods.
TEST_F(SearchMembersTest, CountryTypeEntries) {
  xaml::markup::XamlTypeRegistry registry;
  RegisterCountryTypes(registry);
  auto type = registry.GetXamlType(u"GUI.CCountryItem");
  // The activator is checked together with the type because the next line calls it.
  ASSERT_TRUE(type && type->activator);
  auto item = type->activator();
  auto code = registry.FindMember(u"GUI.CCountryItem", u"NumericCode");
  ASSERT_TRUE(code && code->setter);
  EXPECT_EQ(platform::unbox<std::int32_t>(code->getter(item)), 0);
  // The value is boxed as a 32-bit integer, the type the getter's result is unboxed as above.
  // Reading 428 back through the typed object shows that the entry writes the real member and not
  // a copy.
  code->setter(item, platform::box(std::int32_t{428}));
  EXPECT_EQ(platform::as<CCountryItem>(item)->NumericCode(), 428);
  auto name = registry.FindMember(u"GUI.CCountryItem", u"Name");
  ASSERT_TRUE(name);
  name->setter(item, platform::box(String(u"Latvia")));
  EXPECT_EQ(name->getter(item)->ToString(), u"Latvia");

  auto helper = make<CCountryDataHelper>();
  ChangeRecorder changes(*helper);
  auto collection = registry.FindMember(u"GUI.CCountryDataHelper", u"Collection");
  ASSERT_TRUE(collection);
  // Writing through the registry entry raises the same two notices as the direct setter, so
  // bindings are refreshed either way.
  collection->setter(helper, make<CCountryData>());
  EXPECT_EQ(changes.Names(), (Names{"Collection", "DefaultCountryIndex"}));
  auto size = registry.FindMember(u"GUI.CCountryData", u"Size");
  ASSERT_TRUE(size);
  EXPECT_EQ(platform::unbox<std::uint32_t>(size->getter(helper->Collection())), 0u);
  // An entry without a setter marks the member as read-only; the size changes only through the
  // list itself.
  EXPECT_FALSE(size->setter);
}

}  // namespace
