// The program's XAML type table through its metadata provider: every name
// of the table with its entry, the screens' registrations against the
// table, activation, the exact look-up with its weakly kept entries, the
// collections' adds, the service enum's text and the system entries.
#define VELKIN_DEFINE_ALLOCATION_METER
#include "tests/support/allocation_meter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/contactlist/contact_data_item.h"
#include "GUI/input/phone_list_data_item.h"
#include "GUI/input/smile.h"
#include "GUI/input/smiles_set.h"
#include "GUI/login/login_page.h"
#include "GUI/model/contact_service_type.h"
#include "GUI/model/group.h"
#include "GUI/xaml/xaml_type_binding.h"
#include "platform/core/box.h"
#include "platform/core/collections.h"
#include "platform/resources/package_root.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/navigation/frame.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/GUI/xaml/type_table_fixture.h"

namespace type_table_test {
namespace {

using TypeTableTest = TypeTableRig;

// ---- the table's shape ----

TEST(TypeTableDataTest, TheTableHoldsItsGroups) {
  // The maps start each tally at zero on first use, so a kind or group that no row carries reads
  // as 0 in the checks below.
  std::map<table::Kind, int> kinds;
  std::map<table::Group, int> groups;
  std::set<std::u16string_view> names;
  int collections = 0;
  for (const auto& t : table::Types()) {
    ++kinds[t.kind];
    ++groups[t.group];
    names.insert(t.name);
    if (!t.item_type.empty()) ++collections;
    // A base is stored as a name, and FindType gives a negative index for a name it lacks. This
    // keeps every base resolvable inside the table, which the entries' base chains depend on.
    if (!t.base.empty()) EXPECT_GE(table::FindType(t.base), 0) << Utf8(t.base);
  }
  EXPECT_EQ(table::Types().size(), 199u);
  // The set drops duplicates, so the same number here as in the row count proves that no name
  // occurs twice. A new row has to raise both numbers, its kind's count and, where it is a program
  // type, its group's count.
  EXPECT_EQ(names.size(), 199u);
  // The three kinds add up to the whole table: 29 + 19 + 151 = 199.
  EXPECT_EQ(kinds[table::Kind::System], 29);
  EXPECT_EQ(kinds[table::Kind::Metadata], 19);
  EXPECT_EQ(kinds[table::Kind::Custom], 151);
  const std::pair<table::Group, int> split[] = {
      {table::Group::Page, 17},     {table::Group::UserControl, 61}, {table::Group::OtherControl, 5},
      {table::Group::OnDependencyObject, 14}, {table::Group::OnObject, 27}, {table::Group::Derived, 25},
      {table::Group::Interface, 1}, {table::Group::Enum, 1}};
  // These eight counts add up to 151, the same number as the Custom kind. The group's number is
  // printed because the enum class has no text of its own in a failure.
  for (const auto& [group, count] : split) EXPECT_EQ(groups[group], count) << static_cast<int>(group);
  // One of the nine is the string vector and the other eight are the cases of
  // EachCollectionAppendsItsItemsAndRefusesOthers. A new collection row needs a case there as well
  // as a new count here.
  EXPECT_EQ(collections, 9);
  // The one platform type with a member, and the one enum with its values.
  const int value_type = table::FindType(u"System.ValueType");
  ASSERT_GE(value_type, 0);
  EXPECT_EQ(table::MembersOf(value_type).count, 1u);
  for (const auto& t : table::Types()) {
    if (t.kind == table::Kind::Metadata && t.name != u"System.ValueType") {
      EXPECT_EQ(table::MembersOf(table::FindType(t.name)).count, 0u) << Utf8(t.name);
    }
  }
  // A range is a start and a count into one flat array shared by the table, so value i of this
  // enum sits at first + i. With ten values the last is first + 9, and its numeric value is 9 too.
  const auto values = table::EnumValuesOf(table::FindType(u"GUI.ContactServiceType"));
  ASSERT_EQ(values.count, 10u);
  EXPECT_EQ(table::EnumValues()[values.first].name, u"cstTazu");
  EXPECT_EQ(table::EnumValues()[values.first + 9].name, u"cstJabber");
  EXPECT_EQ(table::EnumValues()[values.first + 9].value, 9);
}

// Order is part of the contract here: member i of an owner is found at first + i in the flat
// member array, so a reordered or inserted member shifts those after it. LoginPage stands for an
// owner with an empty range.
TEST(TypeTableDataTest, OwnersRegisterTheirMembersInOrder) {
  const std::pair<const char16_t*, std::vector<const char16_t*>> owners[] = {
      {u"GUI.VideoPage", {u"AppBarHeight", u"RemoteVideoEnabled", u"Contact", u"Call"}},
      {u"GUI.AddContactBlockVelkin", {u"CountryData", u"Control", u"Contact", u"IM"}},
      {u"GUI.CStatusDataItem",
       {u"IsSelected", u"IsSelectable", u"DefaultHeight", u"DefaultColor", u"ViewItem", u"HeightAnimation",
        u"ColorAnimation", u"Status"}},
      {u"GUI.LoginPage", {}},
  };
  for (const auto& [owner, names] : owners) {
    const auto range = table::MembersOf(table::FindType(owner));
    // This must stop the test on a mismatch, since the loop below indexes the flat array by the
    // expected names and would otherwise read into the next owner's members.
    ASSERT_EQ(range.count, names.size()) << Utf8(owner);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(table::Members()[range.first + i].name, names[i]);
  }
  const std::pair<const char16_t*, std::uint16_t> counts[] = {
      {u"GUI.CContact", 43}, {u"GUI.CCallMessageDataItem", 28}, {u"GUI.CContactInfo", 24},
      {u"GUI.CFileSharingMessageDataItem", 22}, {u"GUI.CHistoryMessageDataItem", 16},
      {u"GUI.SettingsPageConnectivity", 12}, {u"GUI.AppbarButton", 7}};
  for (const auto& [owner, count] : counts) EXPECT_EQ(table::MembersOf(table::FindType(owner)).count, count);
}

// ---- every name ----

TEST_F(TypeTableTest, EveryNameGivesItsEntry) {
  for (const auto& row : table::Types()) {
    SCOPED_TRACE(Utf8(row.name));
    // The provider keeps its entries weakly, so this reference has to stay alive through the
    // iteration. It is what makes the later look-ups of the same name give the identical entry and
    // not merely an equal one.
    auto entry = Type(row.name);
    ASSERT_TRUE(entry);
    // The application's two queries answer the same entry.
    EXPECT_EQ(app_->GetXamlType(String(row.name)), Ref<xaml::markup::XamlType>(entry));
    // The second query takes a TypeName instead of a plain string. Comparing references, not
    // names, shows that both routes end in the same kept entry.
    EXPECT_EQ(app_->GetXamlType(xaml::TypeName{String(row.name)}), Ref<xaml::markup::XamlType>(entry));
    EXPECT_EQ(entry->FullName(), String(row.name));
    const auto kind = entry->UnderlyingType();
    EXPECT_EQ(kind.Name, String(row.name));
    EXPECT_EQ(kind.Kind, row.kind == table::Kind::System     ? xaml::interop::TypeKind::Primitive
                         : row.kind == table::Kind::Metadata ? xaml::interop::TypeKind::Metadata
                                                             : xaml::interop::TypeKind::Custom);
    // A system entry is not an XamlUserType and throws for everything but its name and underlying
    // type, so the loop has to move on before the checks below, which would all throw.
    if (row.kind == table::Kind::System) {
      EXPECT_FALSE(platform::as<XamlUserType>(entry));
      EXPECT_THROW(entry->BaseType(), platform::NotImplementedException);
      continue;
    }
    auto user = platform::as<XamlUserType>(entry);
    ASSERT_TRUE(user);
    // The base chain as the table gives it, each base the cached entry.
    auto base = user->BaseType();
    // An empty base name means a null BaseType, not an error. For instance, a row based on
    // Windows.UI.Xaml.DependencyObject must give an entry of that name, while a row with no base
    // ends the chain.
    if (row.base.empty()) {
      EXPECT_FALSE(base);
    } else {
      ASSERT_TRUE(base);
      EXPECT_EQ(base->FullName(), String(row.base));
      EXPECT_EQ(base, Type(row.base));
    }
    EXPECT_EQ(user->IsConstructible(), row.constructible);
    EXPECT_EQ(user->IsBindable(), row.bindable);
    // Being a collection is derived from the row: it is one exactly when the row names an item
    // type.
    EXPECT_EQ(user->IsCollection(), !row.item_type.empty());
    EXPECT_FALSE(user->IsArray());
    EXPECT_FALSE(user->IsDictionary());
    EXPECT_FALSE(user->IsMarkupExtension());
    EXPECT_FALSE(user->ContentProperty());
    // This holds for the collection rows too: IsCollection is true for them, yet ItemType stays
    // null. Code that needs the item type's name has to read it from the table row.
    EXPECT_FALSE(user->ItemType());
    EXPECT_FALSE(user->KeyType());
    EXPECT_NO_THROW(user->RunInitializer());
    // Its member names, each a record of that name; nothing else.
    const auto members = table::MembersOf(table::FindType(row.name));
    // MemberNames maps the short name to the long one, for example Nick to GUI.CContact.Nick.
    // Equal sizes together with the look-ups below rule out both missing and extra members.
    EXPECT_EQ(user->MemberNames().size(), members.count);
    for (std::uint16_t i = 0; i < members.count; ++i) {
      const auto& m = table::Members()[members.first + i];
      auto record = user->GetMember(String(m.name));
      ASSERT_TRUE(record) << Utf8(m.name);
      EXPECT_EQ(record->Name(), String(m.name));
      // Short name through the entry and long name through the provider must reach one shared
      // record. The record is held by the local above while the second look-up runs.
      EXPECT_EQ(record, Member(m.long_name));
      EXPECT_EQ(user->MemberNames().at(String(m.name)), String(m.long_name));
    }
    EXPECT_FALSE(user->GetMember(u"NoSuchMember"));
    // The empty name is a plain miss that gives null, the same as an unknown one; neither throws.
    EXPECT_FALSE(user->GetMember(String()));
    const auto values = table::EnumValuesOf(table::FindType(row.name));
    // For a row that is not an enum the range is empty, so the entry must report no values at all.
    EXPECT_EQ(user->EnumValues().size(), values.count);
  }
}

// ---- the screens' registrations against the table ----

// Rows of the table whose code no screen registers. The screens of every
// row are built, so none is left.
const std::set<std::u16string_view> kRowsWithoutCode = {};

// The check runs both ways. First each registered type and member must exist in the table, then
// each table row that promises an activator, an add, a getter or a setter must have one bound. The
// registrations come from RegisterProgramTypes in the rig's constructor.
TEST_F(TypeTableTest, EveryRegistrationIsATableEntryAndEveryRowIsBound) {
  for (const auto& [name, type] : GUI::XamlTypes().Types()) {
    const int row = table::FindType(name.View());
    EXPECT_GE(row, 0) << "registered, but not in the table: " << name.ToUtf8();
    // Without a row there is no valid index to look members up with, so the type is reported once
    // and its members are skipped.
    if (row < 0) continue;
    for (const auto& [member, m] : type->members) {
      EXPECT_GE(table::FindMemberOf(row, member.View()), 0)
          << "registered, but not in the table: " << name.ToUtf8() << "." << member.ToUtf8();
    }
  }
  std::set<std::u16string_view> unbound;
  for (int t = 0; t < static_cast<int>(table::Types().size()); ++t) {
    const auto& row = table::Types()[t];
    // An activator is demanded just where the row says constructible. CContact, for example, is
    // not constructible and so is not counted as unbound.
    if (row.constructible && !GUI::xaml_binding::ActivatorBound(t)) unbound.insert(row.name);
    if (!row.item_type.empty() && !GUI::xaml_binding::CollectionAddBound(t)) unbound.insert(row.name);
  }
  for (int m = 0; m < static_cast<int>(table::Members().size()); ++m) {
    const auto& row = table::Members()[m];
    if (row.target == u"System.IntPtr") continue;  // a member without callbacks
    // Each member needs a getter, and a setter unless it is read-only. A member with a getter but
    // no setter therefore passes only when its row is marked read-only.
    if (!GUI::xaml_binding::GetterBound(m) || (!row.ReadOnly() && !GUI::xaml_binding::SetterBound(m))) {
      unbound.insert(row.long_name);
    }
  }
  // Comparing whole sets makes a failure list the names concerned. It also fails in the other
  // direction: a name put into kRowsWithoutCode that is in fact bound breaks the test.
  EXPECT_EQ(unbound, kRowsWithoutCode);
}

TEST_F(TypeTableTest, EveryConstructibleTypeMakesALiveObjectOfItsClass) {
  int made = 0;
  for (const auto& row : table::Types()) {
    if (!row.constructible) continue;
    SCOPED_TRACE(Utf8(row.name));
    auto type = UserType(row.name);
    ASSERT_TRUE(type);
    // Declared outside the macro so that the object outlives the statement that checks for
    // exceptions and can be examined afterwards.
    Ref<Object> object;
    ASSERT_NO_THROW(object = type->ActivateInstance());
    ASSERT_TRUE(object);
    // The class name comes from the made object, not from the table, so an activator bound to the
    // wrong row is caught here.
    EXPECT_EQ(object->GetRuntimeClassName(), String(row.name));
    // A view has loaded its layout when it is made.
    if (row.group == table::Group::Page || row.group == table::Group::UserControl) {
      // Pages are cast to UserControl as well, so one check of Content covers both groups.
      auto control = platform::as<xaml::controls::UserControl>(object);
      ASSERT_TRUE(control);
      EXPECT_TRUE(control->Content());
    }
    // The loader makes it through the same activator.
    ASSERT_TRUE(type->activator);
    ++made;
  }
  // The count guards the loop itself: if rows lost their constructible flag they would be skipped
  // silently, and this number would be the one to drop.
  EXPECT_EQ(made, 94);
}

TEST_F(TypeTableTest, FrameNavigationToAPageActivatesThroughTheTable) {
  auto frame = platform::make<xaml::controls::Frame>();
  driver_.SetContent(frame);
  // Navigate gets just the class name. The frame has to turn it into a page through the registered
  // activators, so the cast below proves which class was made.
  ASSERT_TRUE(frame->Navigate(String(u"GUI.LoginPage")));
  EXPECT_TRUE(platform::as<GUI::LoginPage>(frame->Content()));
  // A name the table lacks, and a type it cannot make, are not pages.
  EXPECT_FALSE(GUI::ActivateXamlType(u"GUI.NoSuchPage"));
  // CContact is in the table but not constructible. ActivateXamlType answers null for it, whereas
  // ActivateInstance on its entry throws NotImplementedException.
  EXPECT_FALSE(GUI::ActivateXamlType(u"GUI.CContact"));
  EXPECT_FALSE(GUI::ActivateXamlType(u"String"));
}

TEST_F(TypeTableTest, EveryPackagedViewLoadsThroughTheTable) {
  // Each view of the package, made as its class: through the table where
  // the table can make it, else as its owner makes it.
  const std::filesystem::path root = platform::resources::PackageRoot();
  int views = 0;
  for (const char* folder : {"Controls", "Pages"}) {
    // The walk starts from the files on disk and not from the table, so a view that was packaged
    // without a table row fails below instead of going unnoticed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      if (entry.path().extension() != ".xaml") continue;
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      // The extra parentheses keep this from being parsed as a function declaration, and the empty
      // braces stand for the end-of-stream iterator.
      const std::string markup((std::istreambuf_iterator<char>(in)), {});
      const auto at = markup.find("x:Class=\"");
      ASSERT_NE(at, std::string::npos);
      // The searched text x:Class=" is 9 characters long, so this is the first character of the
      // class name. With a match at 11 the name begins at 20; for GUI.LoginPage the closing quote
      // is at 33, and 33 - 20 gives its 13 characters.
      const auto begin = at + 9;
      const String name = String::FromUtf8(markup.substr(begin, markup.find('"', begin) - begin));
      ASSERT_GE(table::FindType(name.View()), 0) << name.ToUtf8();
      Ref<Object> view;
      // MakeView gives null for a class that is neither constructible nor among its hand-made
      // cases. A new view that needs a contact or other argument must get a branch there, or the
      // next check fails.
      ASSERT_NO_THROW(view = MakeView(name.View()));
      ASSERT_TRUE(view) << name.ToUtf8();
      EXPECT_EQ(view->GetRuntimeClassName(), name);
      // Loaded: a control's layout is its content; the image button and
      // the rich field are controls of their own kinds with a view.
      if (auto control = platform::as<xaml::controls::UserControl>(view)) {
        EXPECT_TRUE(control->Content()) << name.ToUtf8();
      } else {
        EXPECT_TRUE(name == u"GUI.MessageInputRichText" || name == u"GUI.AppbarButton") << name.ToUtf8();
        // Both exceptions lack a UserControl's content to look at, so the test settles for their
        // being component connectors.
        EXPECT_TRUE(dynamic_cast<xaml::markup::IComponentConnector*>(view.get()));
      }
      ++views;
    }
  }
  // This agrees with the table's split: 17 pages and 61 user controls, plus the two views that are
  // not user controls, make 80.
  EXPECT_EQ(views, 80);
}

// ---- exact look-ups, kept weakly ----

TEST_F(TypeTableTest, NamesAreExactAndCaseSensitive) {
  // Look-up neither trims nor folds case: GUI.LoginPage with a blank before or after it misses,
  // and so does string although String is a system row.
  for (const char16_t* name : {u"", u"gui.loginpage", u"GUI.loginPage", u"GUI.LoginPage ", u" GUI.LoginPage",
                               u"GUI.eGeoViewArea", u"LoginPage", u"string"}) {
    EXPECT_FALSE(Type(name)) << Utf8(name);
  }
  EXPECT_FALSE(Provider().FindTypeByName(String()));
  EXPECT_FALSE(Provider().FindTypeByTypeName(xaml::TypeName{u"gui.loginpage"}));
  // The builder refuses an unknown name with null in the same way as the look-up that sits in
  // front of it.
  EXPECT_FALSE(Provider().CreateXamlType(u"GUI.eGeoViewArea"));
  EXPECT_TRUE(Provider().OtherProviders().empty());
}

TEST_F(TypeTableTest, AMissAllocatesNothingAndIsNotRemembered) {
  VELKIN_SKIP_WITHOUT_ALLOCATION_METER();
  // The names, the entry and the provider are all obtained before the measurement, since building
  // a String or an entry may allocate and would be charged to the miss.
  const String type_miss(u"GUI.eGeoViewArea");
  const String member_miss(u"GUI.AppbarButton.normalIconPath");
  const String short_miss(u"normalIconPath");
  auto button = UserType(u"GUI.AppbarButton");
  ASSERT_TRUE(button);
  auto& provider = Provider();
  for (int round = 0; round < 2; ++round) {  // asked again: the same walk, nothing kept
    // The results are kept outside the measured lambda so that the checks on them, which may
    // allocate, run after the measurement has ended.
    Ref<IXamlType> type;
    Ref<XamlMember> member, by_short;
    // A peak of zero bytes covers all three look-up routes at once: type by name, member by long
    // name and member by short name.
    EXPECT_EQ(velkin_test::PeakAllocationDuring([&] {
                type = provider.FindTypeByName(type_miss);
                member = provider.LookupXamlMember(member_miss);
                by_short = button->GetMember(short_miss);
              }),
              0u);
    EXPECT_FALSE(type);
    EXPECT_FALSE(member);
    EXPECT_FALSE(by_short);
  }
}

TEST_F(TypeTableTest, OneEntryWhileHeldAndANewOneAfter) {
  auto first = Type(u"GUI.CContact");
  ASSERT_TRUE(first);
  EXPECT_EQ(Type(u"GUI.CContact"), first);
  EXPECT_NE(Provider().CreateXamlType(u"GUI.CContact"), first);  // the builder always makes a new one
  // The weak reference watches the first entry without keeping it alive, so the next step can tell
  // whether the provider holds a strong one.
  platform::WeakRef<IXamlType> weak(first.get());
  first = nullptr;
  EXPECT_FALSE(weak.Resolve());  // nothing else kept it
  // The new entry is checked by its name and not by comparing it with the old address, because
  // freed memory may be reused for it.
  auto second = Type(u"GUI.CContact");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->FullName(), u"GUI.CContact");
}

TEST_F(TypeTableTest, TheFileRowChainsToTheDependencyObject) {
  auto entry = Type(u"GUI.CFileTransferDataItem");
  ASSERT_TRUE(entry);
  // Names are collected instead of entries on purpose: a stored entry would keep the bases alive
  // and spoil the lifetime check at the end.
  std::vector<String> chain;
  // The step to the next base is in the body, because only an XamlUserType can be asked for one.
  // The walk ends at a null base, here after four names, or at a system entry, whose BaseType
  // would throw.
  for (auto t = platform::as<XamlUserType>(entry)->BaseType(); t;) {
    chain.push_back(t->FullName());
    auto user = platform::as<XamlUserType>(t);
    if (!user) break;
    t = user->BaseType();
  }
  EXPECT_EQ(chain, (std::vector<String>{u"GUI.CFileSharingMessageDataItem", u"GUI.CHistoryMessageRtfDataItem",
                                        u"GUI.CHistoryMessageDataItem", u"Windows.UI.Xaml.DependencyObject"}));
  // The bases live as long as the derived entry holds them.
  platform::WeakRef<IXamlType> base(Type(u"GUI.CHistoryMessageDataItem").get());
  EXPECT_TRUE(base.Resolve());
  entry = nullptr;
  EXPECT_FALSE(base.Resolve());
}

TEST_F(TypeTableTest, TheContactEntryAndItsMembers) {
  auto contact = UserType(u"GUI.CContact");
  ASSERT_TRUE(contact);
  EXPECT_FALSE(contact->IsConstructible());
  EXPECT_FALSE(contact->IsBindable());
  EXPECT_FALSE(contact->IsCollection());
  auto nick = contact->GetMember(u"Nick");
  ASSERT_TRUE(nick);
  EXPECT_EQ(nick, Member(u"GUI.CContact.Nick"));
  EXPECT_FALSE(contact->GetMember(u"nick"));
  EXPECT_FALSE(contact->GetMember(u"IsOffline"));
  // What the entry lacks raises an error and calls nothing.
  EXPECT_THROW(contact->ActivateInstance(), platform::NotImplementedException);
  EXPECT_THROW(contact->CreateFromString(u"x"), platform::NotImplementedException);
  // The vector and the null item are never looked at: an entry that is not a collection refuses
  // the call whatever its arguments are.
  EXPECT_THROW(contact->AddToVector(platform::make<platform::Vector<Ref<Object>>>(), nullptr),
               platform::NotImplementedException);
  EXPECT_THROW(contact->AddToMap(nullptr, nullptr, nullptr), platform::NotImplementedException);
}

TEST_F(TypeTableTest, TheLoginPageIsMadeWithItsLayout) {
  auto page_type = UserType(u"GUI.LoginPage");
  ASSERT_TRUE(page_type);
  EXPECT_TRUE(page_type->IsConstructible());
  EXPECT_FALSE(page_type->IsBindable());
  auto page = platform::as<GUI::LoginPage>(page_type->ActivateInstance());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->IsLoadedComponent());
  EXPECT_TRUE(page->Content());
  // The first page is still held here, so the two addresses cannot coincide by reuse and the
  // inequality really means a second object.
  EXPECT_NE(page_type->ActivateInstance(), Ref<Object>(page));  // a new page each time
}

// ---- collections ----

TEST_F(TypeTableTest, TheStringVectorTakesStrings) {
  auto strings = UserType(u"Windows.Foundation.Collections.IVector<String>");
  ASSERT_TRUE(strings);
  EXPECT_TRUE(strings->IsCollection());
  EXPECT_FALSE(strings->IsConstructible());
  auto vector = platform::make<platform::Vector<String>>();
  // Items arrive as objects, so text has to be boxed; the add unboxes it and appends a plain
  // String.
  strings->AddToVector(vector, platform::box(String(u"one")));
  strings->AddToVector(vector, nullptr);  // the empty text
  ASSERT_EQ(vector->Size(), 2u);
  EXPECT_EQ(vector->GetAt(0), u"one");
  EXPECT_EQ(vector->GetAt(1), u"");
  EXPECT_THROW(strings->AddToVector(vector, platform::box<std::int32_t>(3)), platform::InvalidCastException);
  // The target must be a vector of String exactly. A vector of objects could hold the boxed text,
  // but it is refused as a different type.
  EXPECT_THROW(strings->AddToVector(platform::make<platform::Vector<Ref<Object>>>(), platform::box(String(u"x"))),
               platform::InvalidCastException);
  // A missing collection is told apart from a wrong one: null raises NullReferenceException,
  // another kind raises InvalidCastException.
  EXPECT_THROW(strings->AddToVector(nullptr, platform::box(String(u"x"))), platform::NullReferenceException);
  // Still the two items from the start, so none of the refused adds left anything behind.
  EXPECT_EQ(vector->Size(), 2u);
}

TEST_F(TypeTableTest, EachCollectionAppendsItsItemsAndRefusesOthers) {
  auto account = model_test::VelkinAccount();
  auto contact = account->CreateContact();
  struct Case {
    const char16_t* type;
    Ref<Object> collection;
    Ref<Object> item;
    // The collection is held as a bare Object, which has no size, so each case brings a closure
    // that asks its own typed vector.
    std::function<std::uint32_t()> size;
  };
  auto contacts = platform::make<platform::Vector<Ref<GUI::CContact>>>();
  auto groups = platform::make<platform::Vector<Ref<GUI::CGroup>>>();
  auto animations = platform::make<platform::Vector<Ref<xaml::media::animation::ColorAnimation>>>();
  auto objects = platform::make<platform::ObservableVector<Ref<Object>>>();
  // The row items are known by an interface, and their vector stores plain objects. The vector
  // itself would accept anything, so refusing a UserControl below depends on a check of the item.
  auto rows = platform::make<platform::Vector<Ref<Object>>>();
  auto smiles = platform::make<platform::Vector<Ref<GUI::CSmile>>>();
  auto smile_groups = platform::make<platform::Vector<Ref<GUI::CSmilesGroup>>>();
  auto phones = platform::make<platform::Vector<Ref<GUI::CPhoneListDataItem>>>();
  const Case cases[] = {
      {u"Windows.Foundation.Collections.IVector<GUI.CContact>", contacts, contact, [&] { return contacts->Size(); }},
      {u"Windows.Foundation.Collections.IVector<GUI.CGroup>", groups, platform::make<GUI::CGroup>(u"g"),
       [&] { return groups->Size(); }},
      {u"Windows.Foundation.Collections.IVector<Windows.UI.Xaml.Media.Animation.ColorAnimation>", animations,
       platform::make<xaml::media::animation::ColorAnimation>(), [&] { return animations->Size(); }},
      {u"Windows.Foundation.Collections.IObservableVector<Object>", objects, platform::box<std::int32_t>(1),
       [&] { return objects->Size(); }},
      {u"Windows.Foundation.Collections.IVector<GUI.ITemplatedListViewDataItem>", rows,
       platform::make<GUI::CContactDataItem>(), [&] { return rows->Size(); }},
      {u"Windows.Foundation.Collections.IVector<GUI.CSmile>", smiles,
       platform::make<GUI::CSmile>(u"a.png", u"a.png", u":)"), [&] { return smiles->Size(); }},
      {u"Windows.Foundation.Collections.IVector<GUI.CSmilesGroup>", smile_groups,
       platform::make<GUI::CSmilesGroup>(), [&] { return smile_groups->Size(); }},
      {u"Windows.Foundation.Collections.IVector<GUI.CPhoneListDataItem>", phones,
       platform::make<GUI::CPhoneListDataItem>(), [&] { return phones->Size(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.type));
    auto type = UserType(c.type);
    ASSERT_TRUE(type);
    EXPECT_TRUE(type->IsCollection());
    type->AddToVector(c.collection, c.item);
    EXPECT_EQ(c.size(), 1u);
    // An item or a collection of another kind appends nothing.
    if (c.collection != Ref<Object>(objects)) {
      EXPECT_THROW(type->AddToVector(c.collection, platform::make<xaml::controls::UserControl>()),
                   platform::InvalidCastException);
    }
    // The item is right this time and the collection wrong, which separates the check of the
    // target from the check of the item.
    EXPECT_THROW(type->AddToVector(platform::make<platform::Vector<String>>(), c.item), platform::InvalidCastException);
    EXPECT_EQ(c.size(), 1u);
  }
}

// ---- the service enum's text ----

TEST_F(TypeTableTest, TheServiceEnumReadsNamesAndNumbers) {
  auto service = UserType(u"GUI.ContactServiceType");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->BaseType()->FullName(), u"System.Enum");
  EXPECT_FALSE(service->IsConstructible());
  ASSERT_EQ(service->EnumValues().size(), 10u);
  // The map of values boxes each one as a 32-bit integer, while CreateFromString returns a box of
  // the enum type itself. The two must be unboxed differently.
  EXPECT_EQ(platform::unbox<std::int32_t>(service->EnumValues().at(u"cstPhone")), 8);
  // Parts between commas are trimmed, read as a name or a number and combined bit by bit: cstPhone
  // , cstJabber is 8 | 9 = 9, not 17. Empty parts are skipped, and a number ends at its first
  // non-digit, so 12abc gives 12. The lowest value is written as -2147483647 - 1 because
  // 2147483648 does not fit an int literal.
  const std::pair<const char16_t*, std::int32_t> good[] = {
      {u"cstVelkin", 1},      {u"cstPhone , cstJabber", 9}, {u" cstVelkin , 4 ", 5}, {u"3", 3},
      {u"12abc", 12},         {u"cstTazu", 0},              {u"-1", -1},             {u"cstAim,cstPelm", 5},
      {u"2147483647", 2147483647}, {u"-2147483648", -2147483647 - 1}, {u",cstGoogle,", 3}};
  for (const auto& [text, value] : good) {
    SCOPED_TRACE(Utf8(text));
    auto boxed = service->CreateFromString(text);
    ASSERT_TRUE(platform::is_box_of<GUI::ContactServiceType>(boxed));
    EXPECT_EQ(boxed->GetRuntimeClassName(), u"GUI.ContactServiceType");
    EXPECT_EQ(static_cast<std::int32_t>(platform::unbox<GUI::ContactServiceType>(boxed)), value);
  }
  // Names must match in case, and one bad part rejects the whole text: cstVelkin, x throws
  // although its first part is valid.
  for (const char16_t* text : {u"CSTVELKIN", u"cstvelkin", u"abc", u"cstVelkin, x"}) {
    EXPECT_THROW(service->CreateFromString(text), platform::InvalidArgumentException) << Utf8(text);
  }
  // Skipping empty parts does not make an empty text valid. When no part is left there is no
  // value, and the result is an error rather than 0.
  for (const char16_t* text : {u"", u" , ", u"  ", u","}) {
    EXPECT_THROW(service->CreateFromString(text), platform::InvalidArgumentException) << Utf8(text);
  }
  // The first two lie one step beyond the limits accepted above. A number too large for 32 bits
  // has its own exception, so callers can tell it from text that is not a value.
  for (const char16_t* text : {u"2147483648", u"-2147483649", u"99999999999999999999"}) {
    EXPECT_THROW(service->CreateFromString(text), platform::OutOfBoundsException) << Utf8(text);
  }
  // Other entries have no converter.
  EXPECT_THROW(UserType(u"GUI.LoginPage")->CreateFromString(u"1"), platform::NotImplementedException);
}

// ---- system entries ----

TEST_F(TypeTableTest, ASystemEntryAnswersOnlyItsName) {
  auto entry = Type(u"String");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->FullName(), u"String");
  EXPECT_EQ(entry->UnderlyingType().Name, u"String");
  EXPECT_EQ(entry->UnderlyingType().Kind, xaml::interop::TypeKind::Primitive);
  // Each call is wrapped so that one loop can check them all; on a failure the printed index tells
  // which call did not throw. A method added to the entry interface needs a line here.
  const std::vector<std::function<void()>> others = {
      [&] { entry->BaseType(); },          [&] { entry->ContentProperty(); },
      [&] { entry->IsArray(); },           [&] { entry->IsCollection(); },
      [&] { entry->IsConstructible(); },   [&] { entry->IsDictionary(); },
      [&] { entry->IsMarkupExtension(); }, [&] { entry->IsBindable(); },
      [&] { entry->ItemType(); },          [&] { entry->KeyType(); },
      [&] { entry->ActivateInstance(); },  [&] { entry->CreateFromString(u"a"); },
      [&] { entry->GetMember(u"Length"); }, [&] { entry->AddToVector(nullptr, nullptr); },
      [&] { entry->AddToMap(nullptr, nullptr, nullptr); }, [&] { entry->RunInitializer(); }};
  for (std::size_t i = 0; i < others.size(); ++i) {
    EXPECT_THROW(others[i](), platform::NotImplementedException) << i;
  }
}

// ---- the provider's life ----

TEST(TypeTableProviderTest, ThePartsLetTheProviderGo) {
  // Entries hold their provider and records do not: with the application,
  // the entries and the records gone, so is the provider (no cycle).
  xaml::testing::XamlTestDriver driver;
  GUI::RegisterProgramTypes();
  // The weak reference lives outside the block, while the application, the entry and the record
  // live inside it. The rig is not used here, because its own application would keep a provider
  // alive.
  platform::WeakRef<XamlTypeInfoProvider> weak;
  {
    auto app = platform::make<GUI::App>(nullptr);
    auto type = app->GetXamlType(String(u"GUI.CContact"));
    auto nick = app->Provider().LookupXamlMember(u"GUI.CContact.Nick");
    ASSERT_TRUE(type && nick);
    // The record reaches its type through the provider, so this works while the provider lives and
    // is the counterpart of the null answer further down.
    EXPECT_TRUE(nick->Type());
    weak = platform::WeakRef<XamlTypeInfoProvider>(app->TypeInfoProvider().get());
    // References are dropped one at a time, the application first and then the entry, so that each
    // check shows which of them was still holding the provider.
    app = nullptr;
    EXPECT_TRUE(weak.Resolve());  // the entry still holds it
    type = nullptr;
    EXPECT_FALSE(weak.Resolve());
    EXPECT_FALSE(nick->Type());   // a record outliving its provider resolves nothing
    // The name is still readable because the record does not need the provider for it, unlike its
    // type.
    EXPECT_EQ(nick->Name(), u"Nick");
  }
}

}  // namespace
}  // namespace type_table_test
