// The program's XAML member table through its metadata provider: every
// member's record, its getter and setter on a live object of each owner,
// the strict checks of the accessors, the attached tilt switches, the
// pointer member without callbacks, and bindings that find members through
// the table.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "GUI/Controls/templated_list_view.h"
#include "GUI/Controls/tilt_effect.h"
#include "GUI/calls/call.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/calls/volume_bar.h"
#include "GUI/chat/auth_message_text_block_data.h"
#include "GUI/chat/call_message_data_item.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/chat/history_message_data_item.h"
#include "GUI/chat/microblog.h"
#include "GUI/chat/rich_text_args.h"
#include "GUI/contact/big_avatar_args.h"
#include "GUI/contact/ignore_list_block.h"
#include "GUI/contactlist/contact_data_item.h"
#include "GUI/contactlist/group_data_item.h"
#include "GUI/files/folder_view_data_item.h"
#include "GUI/input/message_input.h"
#include "GUI/input/phone_list_data_item.h"
#include "GUI/input/smiles_set.h"
#include "GUI/login/country_data.h"
#include "GUI/login/login_data_list.h"
#include "GUI/login/root_logins.h"
#include "GUI/main/appbar_button.h"
#include "GUI/main/status_list.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/group.h"
#include "GUI/model/status.h"
#include "GUI/search/add_contact_data_item.h"
#include "GUI/search/multichat_contact_data_item.h"
#include "GUI/search/search_contact_data_item.h"
#include "GUI/search/search_result_vector.h"
#include "GUI/search/small_avatar_args.h"
#include "GUI/search/suggest_data_item.h"
#include "GUI/settings/file_sharing_settings.h"
#include "GUI/settings/settings_pages.h"
#include "GUI/xaml/xaml_type_binding.h"
#include "platform/core/box.h"
#include "platform/resources/calendar.h"
#include "platform/storage/random_access_stream.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/storage_folder.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/media.h"
#include "tests/GUI/xaml/type_table_fixture.h"
#include "tests/support/temp_folder.h"

namespace type_table_test {
namespace {

namespace controls = platform::xaml::controls;
using platform::make;

// ---- the table's shape ----

TEST(MemberTableDataTest, TheTableHoldsItsCounts) {
  // The kinds overlap: an attached member can also be a dependency property, so these counters do
  // not simply add up to the number of rows.
  int read_only = 0, dependency = 0, attachable = 0, plain = 0, read_write_dependency = 0;
  // The sets hold views into the table's own text, so nothing is copied and the table must outlive
  // them.
  std::set<std::u16string_view> types, owners, long_names;
  for (const auto& m : table::Members()) {
    // Each flag adds 0 or 1.
    read_only += m.ReadOnly();
    dependency += m.DependencyProperty();
    attachable += m.Attachable();
    plain += !m.ReadOnly() && !m.DependencyProperty() && !m.Attachable();
    read_write_dependency += !m.ReadOnly() && m.DependencyProperty() && !m.Attachable();
    types.insert(m.type);
    owners.insert(m.owner);
    long_names.insert(m.long_name);
    // A member whose type had no entry in the type table could not give its Type record, so every
    // type named here must be found there.
    EXPECT_GE(table::FindType(m.type), 0) << Utf8(m.long_name);
    // The target type is present exactly for attachable members; the record's TargetType relies on
    // that.
    EXPECT_EQ(m.Attachable(), !m.target.empty()) << Utf8(m.long_name);
  }
  EXPECT_EQ(table::Members().size(), 484u);
  // As many distinct long names as rows means that no name occurs twice, which matters because
  // members are looked up by it.
  EXPECT_EQ(long_names.size(), 484u);
  EXPECT_EQ(read_only, 188);
  EXPECT_EQ(dependency, 9);
  EXPECT_EQ(attachable, 3);
  EXPECT_EQ(plain, 285);
  // The totals fit together: 188 read-only, 285 plain, 8 writable dependency members and 3
  // attachable make 484. The ninth dependency property is one of the attachable ones. After adding
  // a member, change all the totals it touches, including those at the end of the live owner test.
  EXPECT_EQ(read_write_dependency, 8);
  EXPECT_EQ(types.size(), 68u);
  EXPECT_EQ(owners.size(), 101u);  // 100 program types and System.ValueType
  // Pins the first row, so a change of the table's order shows up here.
  EXPECT_EQ(table::Members()[0].long_name, u"GUI.AppbarButton.NormalIconPath");
}

// ---- every member's record ----

class MemberTableTest : public TypeTableRig {};

// Compares what the provider answers with the raw row for every entry. The loop goes by index, and
// the trace names the member, so a failure in one of hundreds of rows can be found.
TEST_F(MemberTableTest, EveryMemberGivesItsRecord) {
  for (int r = 0; r < static_cast<int>(table::Members().size()); ++r) {
    const auto& m = table::Members()[r];
    SCOPED_TRACE(Utf8(m.long_name));
    auto record = Member(m.long_name);
    ASSERT_TRUE(record);
    EXPECT_EQ(Member(m.long_name), record);  // made once, kept
    EXPECT_EQ(record->Name(), String(m.name));
    EXPECT_EQ(record->TypeName(), String(m.type));
    ASSERT_TRUE(record->Type());
    // The type is checked by name as well as for presence, since a wrong index into the type table
    // would still give some type.
    EXPECT_EQ(record->Type()->FullName(), String(m.type));
    EXPECT_EQ(record->IsReadOnly(), m.ReadOnly());
    EXPECT_EQ(record->IsDependencyProperty(), m.DependencyProperty());
    EXPECT_EQ(record->IsAttachable(), m.Attachable());
    if (m.target.empty()) {
      EXPECT_FALSE(record->TargetType());
    } else {
      ASSERT_TRUE(record->TargetType());
      EXPECT_EQ(record->TargetType()->FullName(), String(m.target));
    }
    // The target System.IntPtr marks the one member that has neither getter nor setter. For all
    // others the getter is there, and the setter is absent only when the member is read-only.
    const bool callbacks = m.target != u"System.IntPtr";
    EXPECT_EQ(record->HasGetter(), callbacks);
    EXPECT_EQ(record->HasSetter(), callbacks && !m.ReadOnly());
    // The builder makes a new record on every call.
    auto fresh = Provider().CreateXamlMember(String(m.long_name));
    ASSERT_TRUE(fresh);
    // Lookup keeps its records and the builder does not, so the two must be different objects that
    // describe the same member.
    EXPECT_NE(fresh, record);
    EXPECT_EQ(fresh->Name(), record->Name());
  }
}

TEST_F(MemberTableTest, LongNamesAreExact) {
  // The wrong names differ in case, are empty, stop at the type, lack the type or end in a blank.
  // Lookup neither folds case nor trims nor completes a name.
  for (const char16_t* name : {u"gui.appbarbutton.normaliconpath", u"GUI.AppbarButton.normalIconPath", u"",
                               u"GUI.AppbarButton", u"NormalIconPath", u"GUI.AppbarButton.NormalIconPath "}) {
    EXPECT_FALSE(Member(name)) << Utf8(name);
    // The builder is asked too, because it can be called without going through the lookup and must
    // refuse the same names.
    EXPECT_FALSE(Provider().CreateXamlMember(name)) << Utf8(name);
  }
  EXPECT_FALSE(Provider().LookupXamlMember(String()));
  auto first = Member(u"GUI.AppbarButton.NormalIconPath");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Name(), u"NormalIconPath");
  EXPECT_EQ(first->Type()->FullName(), u"String");
  EXPECT_FALSE(first->IsAttachable() || first->IsDependencyProperty() || first->IsReadOnly());
  EXPECT_FALSE(first->TargetType());
  EXPECT_EQ(Member(u"GUI.AppbarButton.NormalIconPath"), first);
  // A member whose type carries a template argument: the name must match in full, angle brackets
  // included.
  auto selected = Member(u"GUI.IgnoreListBlock.SelectedContacts");
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->Type()->FullName(), u"Windows.Foundation.Collections.IVector<GUI.CContact>");
  // Equal references, not just equal names: the member and the provider share one record for the
  // type.
  EXPECT_EQ(selected->Type(), Type(u"Windows.Foundation.Collections.IVector<GUI.CContact>"));
}

// ---- getters and setters on a live object of each owner ----

class LiveOwnersTest : public TypeTableRig {
 protected:
  LiveOwnersTest() {
    // The file-transfer page reads and writes the file-sharing settings.
    gui_->GetSettings()->FileSharingSettings(make<GUI::FileSharingSettings>());
  }

  // One live object of the owner type: made by the table, or by the model
  // and the screens that make it.
  Ref<Object> MakeOwner(std::u16string_view owner) {
    // Handled before the general branch, which would return the view without a contact, while its
    // members are to be read with one set.
    if (owner == u"GUI.MessageInput") {
      auto input = platform::as<GUI::MessageInput>(MakeView(owner));
      input->Contact(Contact());
      return input;
    }
    // Views come from the table itself. For a type that MakeView cannot make it gives null, and
    // the search goes on below.
    if (auto view = MakeView(owner)) return view;
    // One header serves whichever history row is asked for at the end of this function.
    auto header = make<GUI::CHistoryMessageHeader>(Contact(), u"ann@velkin.net", 0, 0, 1, u"hi");
    // The map is static and so outlives the fixture that first fills it. The makers therefore take
    // the fixture as a parameter; capturing this would leave later tests with a pointer to a
    // destroyed object.
    static const std::map<std::u16string_view, std::function<Ref<Object>(LiveOwnersTest&)>> makers = {
        {u"GUI.CContact", [](LiveOwnersTest& t) -> Ref<Object> { return t.Contact(); }},
        {u"GUI.CBaseIM", [](LiveOwnersTest& t) -> Ref<Object> { return t.Account(); }},
        {u"GUI.CGroup",
         [](LiveOwnersTest& t) -> Ref<Object> {
           // The group is tied to the account before it is handed out, so members that go through
           // its account find one.
           auto group = make<GUI::CGroup>(u"friends");
           group->IM(t.Account());
           return group;
         }},
        {u"GUI.CStatus", [](LiveOwnersTest& t) -> Ref<Object> { return t.Account()->Status(); }},
        {u"GUI.CStatusIcon",
         [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CStatusIcon>(u"a.png", u"Online", 0xFF00FF00u); }},
        {u"GUI.CLoginData", [](LiveOwnersTest& t) -> Ref<Object> { return t.Account()->Login(); }},
        {u"GUI.CSearchResultVector", [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CSearchResultVector>(); }},
        {u"GUI.CSearchContactDataItem",
         [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CSearchContactDataItem>(); }},
        {u"GUI.CUserAgeData", [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CUserAgeData>(18, 25); }},
        {u"GUI.CUserGenderData", [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CUserGenderData>(1); }},
        {u"GUI.CCountryItem", [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CCountryItem>(); }},
        {u"GUI.CContactDataItem",
         [](LiveOwnersTest& t) -> Ref<Object> {
           auto row = make<GUI::CContactDataItem>();
           row->Contact(t.Contact());
           return row;
         }},
        {u"GUI.ITemplatedListViewDataItem",
         [](LiveOwnersTest& t) -> Ref<Object> {
           // An ordinary contact row serves as the live object for the members listed under
           // ITemplatedListViewDataItem.
           auto row = make<GUI::CContactDataItem>();
           row->Contact(t.Contact());
           return row;
         }},
        {u"GUI.CActiveChatContactDataItem",
         [](LiveOwnersTest& t) -> Ref<Object> {
           auto row = make<GUI::CActiveChatContactDataItem>();
           row->Contact(t.Contact());
           return row;
         }},
        {u"GUI.CGroupDataItem", [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CGroupDataItem>(); }},
        {u"GUI.CActiveChatGroupDataItem",
         [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CActiveChatGroupDataItem>(); }},
        {u"GUI.CFolderViewDataItem", [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CFolderViewDataItem>(); }},
        {u"GUI.CSmile",
         [](LiveOwnersTest&) -> Ref<Object> {
           return make<GUI::CSmile>(u"ms-appx:///Resources/Smiles/a.png", u"ms-appx:///Resources/Smiles/b.png", u":)");
         }},
        {u"GUI.MultichatContactDataItem",
         [](LiveOwnersTest& t) -> Ref<Object> { return make<GUI::MultichatContactDataItem>(t.Contact()); }},
        {u"GUI.CSuggestDataItem",
         [](LiveOwnersTest& t) -> Ref<Object> {
           auto row = make<GUI::CSuggestDataItem>();
           row->Contact(t.Contact());
           return row;
         }},
        {u"GUI.CPhoneListDataItem", [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CPhoneListDataItem>(); }},
        {u"GUI.CRecentCallDataItem",
         [](LiveOwnersTest&) -> Ref<Object> {
           return make<GUI::CRecentCallDataItem>(0, u"Missed", GUI::DateTime{133000000000000000});
         }},
        {u"GUI.IgnoreListContactDataItem",
         [](LiveOwnersTest& t) -> Ref<Object> { return make<GUI::IgnoreListContactDataItem>(t.Contact()); }},
        {u"GUI.CStatusDataItem", [](LiveOwnersTest&) -> Ref<Object> { return make<GUI::CStatusDataItem>(); }},
    };
    if (auto it = makers.find(owner); it != makers.end()) return it->second(*this);
    // The history rows, each of the chat's contact.
    if (owner == u"GUI.CHistoryMessageDataItem" || owner == u"GUI.CHistoryMessageRtfDataItem") {
      // The rich text row answers for its own name and for the CHistoryMessageDataItem one, whose
      // members are reached through the derived object.
      return make<GUI::CHistoryMessageRtfDataItem>(header, u"{\\rtf1 hi}");
    }
    if (owner == u"GUI.CFileSharingMessageDataItem") return make<GUI::CFileSharingMessageDataItem>(header);
    if (owner == u"GUI.CSmsMessageDataItem") return make<GUI::CSmsMessageDataItem>(header);
    if (owner == u"GUI.MultichatSystemMessageDataItem") return make<GUI::MultichatSystemMessageDataItem>(header);
    if (owner == u"GUI.CAuthMessageDataItem") return make<GUI::CAuthMessageDataItem>(header);
    if (owner == u"GUI.CCallMessageDataItem") return make<GUI::CCallMessageDataItem>(header);
    if (owner == u"GUI.CCallTraceDataItem") return make<GUI::CCallTraceDataItem>(header, u"id", u"state", u"rtf");
    // An owner unknown here gives null, which fails the assertion in the test. A new type with
    // members therefore needs a branch or a maker above, unless MakeView can make it.
    return nullptr;
  }

  // A value for the member's setter: a new one, unlike what it holds (an
  // address for the members that hold one).
  Ref<Object> Sample(const table::MemberRow& member, const Ref<Object>& current) {
    namespace m = platform::xaml::media;
    const std::u16string_view type = member.type;
    // The order of the text checks matters: names ending in Path or Url need an address, TextRtf
    // needs rich text, and only then does the plain sample apply to the remaining strings.
    if (type == u"String" && (member.name.ends_with(u"Path") || member.name.ends_with(u"Url"))) {
      return platform::box(String(u"ms-appx:///Resources/AppBar/add.png"));
    }
    if (member.long_name == u"GUI.MessageInput.TextRtf") return platform::box(String(u"{\\rtf1 sample text}"));
    if (type == u"String") return platform::box(String(u"sample text"));
    // The opposite of the current value, so a setter that does nothing is noticed. A value that
    // cannot be read counts as false and gives true.
    if (type == u"Boolean") return platform::box(!platform::try_unbox<bool>(current).value_or(false));
    // Adding 3 always gives another number: a member that holds 0 is written 3, one that holds 4
    // is written 7.
    if (type == u"Int32") return platform::box<std::int32_t>(platform::try_unbox<std::int32_t>(current).value_or(0) + 3);
    if (type == u"UInt32") return platform::box<std::uint32_t>(platform::try_unbox<std::uint32_t>(current).value_or(0) + 3);
    if (type == u"Int64") return platform::box<std::int64_t>(1234567890123);
    if (type == u"Double") return platform::box(platform::try_unbox<double>(current).value_or(0) + 12.5);
    if (type == u"Guid") return platform::box(platform::Guid::NewGuid());
    if (type == u"Windows.Foundation.DateTime") return platform::box(GUI::DateTime{133100000000000000});
    if (type == u"Windows.UI.Color") return platform::box(xaml::Color::FromArgb(255, 1, 2, 3));
    if (type == u"Object") return platform::box(String(u"any object"));
    // A new contact of the same account, so the reference read back can be told from the contact
    // the owner was made with.
    if (type == u"GUI.CContact") return Account()->CreateContact();
    // Another account than the one the fixture's objects belong to, so a setter that kept the old
    // one would be noticed.
    if (type == u"GUI.CBaseIM") return model_test::TazuAccount();
    if (type == u"GUI.CGroup") return make<GUI::CGroup>(u"sample");
    if (type == u"GUI.CStatus") return Account()->CreateStatus(1, 1);
    if (type == u"GUI.CStatusIcon") return make<GUI::CStatusIcon>(u"b.png", u"Away", 0xFF0000FFu);
    if (type == u"GUI.CContactInfo") return make<GUI::CContactInfo>();
    if (type == u"GUI.CMicroblog") return make<GUI::CMicroblog>();
    if (type == u"GUI.BigAvatarArgs") return make<GUI::BigAvatarArgs>(u"a", u"b", u"c");
    if (type == u"GUI.SmallAvatarArgs") return make<GUI::SmallAvatarArgs>(u"a", u"b");
    if (type == u"GUI.CContactActiveControls") return make<GUI::CContactActiveControls>(Contact());
    if (type == u"GUI.CCall") return make<GUI::CCall>(Contact(), 1, platform::Guid::NewGuid(), true);
    if (type == u"GUI.CHistoryMessageHeader") return make<GUI::CHistoryMessageHeader>();
    if (type == u"GUI.CRichTextArgs") return make<GUI::CRichTextArgs>();
    if (type == u"GUI.CAuthMessageTextBlockData") return make<GUI::CAuthMessageTextBlockData>();
    if (type == u"GUI.CSmile") return make<GUI::CSmile>(u"c.png", u"c.png", u":(");
    if (type == u"GUI.CSmilesGroup") return make<GUI::CSmilesGroup>();
    if (type == u"GUI.CCountryData") return make<GUI::CCountryData>();
    if (type == u"GUI.CLoginData") return model_test::VelkinLogin(u"other@velkin.net");
    if (type == u"GUI.CLoginDataList") return make<GUI::CLoginDataList>();
    if (type == u"GUI.CRootLogins") return make<GUI::CRootLogins>();
    if (type == u"GUI.CPhoneListDataItem") return make<GUI::CPhoneListDataItem>();
    if (type == u"GUI.ITemplatedListViewDataItem") return make<GUI::CContactDataItem>();
    if (type == u"Windows.Foundation.Collections.IObservableVector<Object>") {
      return make<platform::ObservableVector<Ref<Object>>>();
    }
    if (type == u"Windows.Foundation.Collections.IVector<GUI.CGroup>") {
      return make<platform::Vector<Ref<GUI::CGroup>>>();
    }
    if (type == u"Windows.Foundation.Collections.IVector<GUI.CSmile>") {
      return make<platform::Vector<Ref<GUI::CSmile>>>();
    }
    if (type == u"Windows.Foundation.Collections.IVector<GUI.CSmilesGroup>") {
      return make<platform::Vector<Ref<GUI::CSmilesGroup>>>();
    }
    if (type == u"Windows.Foundation.Collections.IVector<String>") {
      // Two different entries, so the comparison of the lists has both a length and an order to
      // check.
      auto logins = make<platform::Vector<String>>();
      logins->Append(u"a@velkin.net");
      logins->Append(u"b@velkin.net");
      return logins;
    }
    if (type == u"Windows.Globalization.Calendar") return make<GUI::XamlCalendar>();
    // Both storage samples point into the test's own temporary folder.
    if (type == u"Windows.Storage.StorageFile") return make<platform::storage::StorageFile>(folder_.Path() / "a.txt");
    if (type == u"Windows.Storage.StorageFolder") return make<platform::storage::StorageFolder>(folder_.Path());
    if (type == u"Windows.Storage.Streams.IRandomAccessStream") {
      return make<platform::storage::InMemoryRandomAccessStream>();
    }
    if (type == u"Windows.UI.Xaml.Controls.Primitives.SelectorItem") return make<controls::ListViewItem>();
    if (type == u"Windows.UI.Xaml.Controls.ScrollViewer") return make<controls::ScrollViewer>();
    if (type == u"Windows.UI.Xaml.Media.Brush") return make<m::SolidColorBrush>(xaml::Color::FromArgb(255, 9, 9, 9));
    if (type == u"Windows.UI.Xaml.Media.ImageSource") return make<m::imaging::BitmapImage>();
    // No sample for this type. The caller treats null as a failure for everything but strings, so
    // a member of a new type needs a line above.
    return nullptr;
  }

  velkin_test::TempFolder folder_;
};

// Whether `value` is of the member type (an empty reference or text is, for
// objects and strings).
bool OfType(const Ref<Object>& value, std::u16string_view type) {
  // The three groups differ in what null means: an empty string and an empty reference are good
  // answers, but a value type always has to come back as a box.
  switch (table::GroupOf(type)) {
    case table::ValueGroup::String:
      // The null test comes first, because an empty text can arrive as an empty reference and not
      // as a box.
      return !value || platform::is_box_of<String>(value);
    case table::ValueGroup::Value:
      return value && GUI::IsXamlInstanceOf(value, type);
    case table::ValueGroup::Object:
      return !value || GUI::IsXamlInstanceOf(value, type);
  }
  // Reached only for a group outside the three cases; it counts as not matching.
  return false;
}

// Chooses the comparison by member type, special cases first. Plain identity would reject getters
// that wrap or box their answer anew on each call.
bool SameValue(const Ref<Object>& a, const Ref<Object>& b, std::u16string_view type) {
  // A null reference and an empty string count as the same text.
  if (type == u"String") return (a ? a->ToString() : String()) == (b ? b->ToString() : String());
  // Boxed values are compared by content, since two boxes of the same number are different
  // objects.
  if (table::GroupOf(type) == table::ValueGroup::Value) return platform::ValuesEqual(a, b);
  if (type == u"Windows.Foundation.Collections.IVector<String>") {
    auto x = platform::as<platform::Vector<String>>(a);
    auto y = platform::as<platform::Vector<String>>(b);
    // The sizes are compared before the loop, so the second list is never read past its end and a
    // shorter list cannot pass as equal.
    if (!x || !y || x->Size() != y->Size()) return false;
    for (std::uint32_t i = 0; i < x->Size(); ++i) {
      if (x->GetAt(i) != y->GetAt(i)) return false;
    }
    return true;
  }
  if (type == u"Windows.Globalization.Calendar") {
    auto x = platform::as<GUI::XamlCalendar>(a);
    auto y = platform::as<GUI::XamlCalendar>(b);
    // The wrapper may be a new one on each read, so the calendar inside decides.
    return x && y && x->Calendar() == y->Calendar();
  }
  // For all other references the very object written must come back; an equal copy does not count.
  return a == b;
}

// Members whose owner reads back another value than the one written, with
// what it reads and why.
struct ReadBack {
  // Must be the member's exact long name, which is how the test finds the row.
  std::u16string_view long_name;
  std::function<Ref<Object>()> prepare;  // written first, when set
  std::function<Ref<Object>()> written;  // null: the sample
  // Gets the value read before the write, so a row can demand that nothing changed. It is not
  // called when `contains` is set.
  std::function<Ref<Object>(const Ref<Object>& before)> expected;  // null: see `contains`
  // Added to the failure message, so it should tell the reader why the differing value is right.
  const char* why;
  const char16_t* contains = nullptr;  // the text read back holds this
};

// These helpers return a plain object reference, so the short lambdas below all have the return
// type that the fields of ReadBack ask for.
Ref<Object> Text(const char16_t* s) { return platform::box(String(s)); }
Ref<Object> Flag(bool b) { return platform::box(b); }
// Used as `expected` by the rows whose setter leaves the value as it was.
Ref<Object> Before(const Ref<Object>& before) { return before; }

// The exceptions to the rule that a member reads back what was written. A member without a row
// here is written its sample and must return it. The rows are built on the first call and stay
// put, so the test may hold a pointer to one.
const std::vector<ReadBack>& ReadBacks() {
  static const std::vector<ReadBack> rows = {
      {u"GUI.CSearchContactDataItem.AuthMessage", nullptr, [] { return Text(u""); },
       [](const Ref<Object>&) { return platform::box(make<GUI::CSearchContactDataItem>()->AuthMessage()); },
       "an empty request text reads as the default request text"},
      {u"GUI.SettingsPageGeneral.DoAway", nullptr, [] { return Flag(false); }, &Before, "the away switch is not kept"},
      {u"GUI.SettingsPageGeneral.ByEnter", [] { return Flag(true); }, [] { return Flag(false); },
       [](const Ref<Object>&) { return Flag(true); },
       "switching the chosen send key off leaves it chosen (the keys are a radio group)"},
      {u"GUI.SettingsPageConnectivity.Port", nullptr, [] { return Text(u"80abc"); },
       [](const Ref<Object>&) { return Text(u"80"); }, "the port is the number at the start of the text"},
      {u"GUI.SettingsPageAV.TraceSignaling", nullptr, [] { return Flag(true); },
       [](const Ref<Object>&) { return Flag(false); }, "signalling is traced only while calls are traced"},
      {u"GUI.CSearchResultVector.GroupSource", nullptr, nullptr, [](const Ref<Object>&) { return Ref<Object>(); },
       "the groups are written by bindings only; reading gives null"},
      {u"GUI.CSearchContactDataItem.GroupIndex", nullptr, [] { return platform::box<std::int32_t>(0); },
       [](const Ref<Object>&) { return Ref<Object>(); }, "a row without group choices has no index"},
      {u"GUI.AddContactDataItem.IsSelected", nullptr, [] { return Flag(true); },
       [](const Ref<Object>&) { return Flag(false); }, "the add tile is never selected"},
      {u"GUI.CGroupDataItem.IsSelected", nullptr, [] { return Flag(true); },
       [](const Ref<Object>&) { return Flag(false); }, "a group header is never selected"},
      {u"GUI.CStatusDataItem.IsSelected", nullptr, [] { return Flag(true); },
       [](const Ref<Object>&) { return Flag(false); }, "a status row is never selected"},
      {u"GUI.CPhoneListDataItem.IsSelected", nullptr, [] { return Flag(true); },
       [](const Ref<Object>&) { return Flag(false); }, "a phone row is never selected"},
      {u"GUI.CActiveChatContactDataItem.DebugOutput", nullptr, nullptr,
       [](const Ref<Object>&) { return Ref<Object>(); }, "the debug text is always empty"},
      {u"GUI.CHistoryMessageDataItem.HorXYOffset", nullptr, nullptr, &Before,
       "the offset follows the view state; a write only announces it"},
      {u"GUI.IgnoreListContactDataItem.DefaultColor", nullptr, nullptr, &Before,
       "an ignored contact's row keeps its own colour"},
      {u"GUI.MicButton.Enabled", nullptr, nullptr, &Before,
       "the switch mutes the call's microphone; without a call it stays as it was"},
      {u"GUI.ValidatableTextBoxControl.IsErrorShown", nullptr, [] { return Flag(true); },
       [](const Ref<Object>&) { return Flag(false); }, "the error shows only while the text is invalid"},
      {u"GUI.SettingsPageFileTransfer.ShowFile", nullptr, [] { return Flag(true); },
       [](const Ref<Object>&) { return Flag(false); }, "the file-sharing settings never open a received file"},
      {u"GUI.MessageInput.TextRtf", nullptr, nullptr, nullptr,
       "the editor answers its document in its own rich text, holding the text written", u"sample text"},
  };
  return rows;
}

TEST_F(LiveOwnersTest, EveryGetterAndSetterOnALiveOwner) {
  std::set<std::u16string_view> owners;
  // The set gives each owner once, so all members of an owner are tried on one object, and a write
  // to one member stays in effect for those after it.
  for (const auto& m : table::Members()) owners.insert(m.owner);
  int getters = 0, setters = 0;
  for (const auto owner : owners) {
    if (owner == u"System.ValueType") continue;  // no callbacks: its own test
    SCOPED_TRACE(Utf8(owner));
    Ref<Object> instance;
    // A throwing or empty maker ends the test at once, since none of the owner's members could be
    // tried.
    ASSERT_NO_THROW(instance = MakeOwner(owner));
    ASSERT_TRUE(instance);
    // The members of a type stand next to each other in the table, so a first index and a count
    // are enough to find them.
    const auto range = table::MembersOf(table::FindType(owner));
    for (std::uint16_t i = 0; i < range.count; ++i) {
      const auto& m = table::Members()[range.first + i];
      if (m.Attachable()) continue;  // attached to other elements: their own test
      SCOPED_TRACE(Utf8(m.long_name));
      auto record = Member(m.long_name);
      Ref<Object> value;
      // An exception is recorded as a failure of this one member and the loop goes on. The member
      // then stays out of the count, so the totals at the end fail as well.
      try {
        value = record->GetValue(instance);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "the getter threw " << e.what();
        continue;
      }
      EXPECT_TRUE(OfType(value, m.type)) << (value ? value->GetRuntimeClassName().ToUtf8() : "null");
      ++getters;
      if (m.ReadOnly()) {
        // The value passed is the one just read and so has the right type. The refusal can only
        // come from the setter that is not there.
        EXPECT_THROW(record->SetValue(instance, value), platform::NullReferenceException);
        continue;
      }
      const ReadBack* special = nullptr;
      // Looks for an exception for this member; without one the pointer stays null and the
      // ordinary rule applies.
      for (const auto& r : ReadBacks()) {
        if (r.long_name == m.long_name) special = &r;
      }
      // A row's own value goes first. Otherwise the sample is derived from the current value, so
      // that it differs from it.
      Ref<Object> written = special && special->written ? special->written() : Sample(m, value);
      // Null is accepted for strings alone, where it can stand for empty text.
      ASSERT_TRUE(written || m.type == u"String") << "no sample of " << Utf8(m.type);
      Ref<Object> read;
      try {
        // Brings the member into a known state and reads it again, so that `value` is the state
        // right before the real write. ByEnter is first set to true; the false that follows is
        // then the clearing of a chosen key.
        if (special && special->prepare) {
          record->SetValue(instance, special->prepare());
          value = record->GetValue(instance);
        }
        record->SetValue(instance, written);
        read = record->GetValue(instance);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "threw " << e.what();
        continue;
      }
      // Only a piece of the text is compared, because the editor rewrites the markup around it.
      // For TextRtf the words of the sample must be found in whatever comes back.
      if (special && special->contains) {
        EXPECT_NE((read ? read->ToString() : String()).View().find(special->contains), std::u16string_view::npos)
            << special->why;
        ++setters;
        continue;
      }
      // `value` still holds what was read before the write, which is what the rows with Before
      // expect to see again.
      const Ref<Object> expected = special ? special->expected(value) : written;
      EXPECT_TRUE(SameValue(read, expected, m.type))
          << "read " << (read ? read->ToString().ToUtf8() : "null") << ", expected "
          << (expected ? expected->ToString().ToUtf8() : "null") << (special ? std::string(": ") + special->why : "");
      ++setters;
    }
  }
  // The 3 are the attachable members: the two tilt switches and HashCodeOfPtr. That leaves 481
  // getters, so a member passed over in the loop shows up here.
  EXPECT_EQ(getters, 484 - 3);
  // Without the 188 read-only members 293 setters remain: the 285 plain ones and the 8 writable
  // dependency members of the table count.
  EXPECT_EQ(setters, 484 - 188 - 3);
}

// ---- the accessors' checks ----

TEST_F(MemberTableTest, ReadOnlyAndDependencyMembers) {
  auto button = make<GUI::AppbarButton>();
  button->PressedIconPath(u"ms-appx:///Resources/AppBar/add.png");
  auto pressed = Member(u"GUI.AppbarButton.PressedIconSource");
  ASSERT_TRUE(pressed);
  EXPECT_TRUE(pressed->IsReadOnly());
  // Both reads must give the same image object, so the getter passes on the button's own source.
  EXPECT_EQ(pressed->GetValue(button), Ref<Object>(button->PressedIconSource()));
  // A read-only member reports a write with the exception of a null callback, not with one about
  // the value.
  EXPECT_THROW(pressed->SetValue(button, nullptr), platform::NullReferenceException);
  auto label = Member(u"GUI.AppbarButton.LabelText");
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->IsDependencyProperty());
  EXPECT_FALSE(label->IsReadOnly());
  EXPECT_TRUE(label->HasGetter() && label->HasSetter());
  // Being a dependency property changes only what the record reports; the write still goes through
  // the setter callback and is seen by the button's own getter.
  label->SetValue(button, platform::box(String(u"Send")));
  EXPECT_EQ(button->LabelText(), u"Send");
}

TEST_F(MemberTableTest, WrongInstancesAndValuesAreRefusedBeforeTheOwnerIsTouched) {
  auto button = make<GUI::AppbarButton>();
  // The instance is checked against the owner type on reading as well as on writing.
  EXPECT_THROW(Member(u"GUI.TemplatedListView.ScrollOffset")->GetValue(button), platform::InvalidCastException);
  EXPECT_THROW(Member(u"GUI.TemplatedListView.ScrollOffset")->SetValue(button, platform::box(1.0)),
               platform::InvalidCastException);
  auto volume = make<GUI::VolumeBar>();
  const double before = volume->Volume();
  auto record = Member(u"GUI.VolumeBar.Volume");
  // Values are not converted: a boxed Int32 is refused for a Double member, and the text "5" is
  // not parsed. Markup that needs a conversion must have it done before the accessor is called.
  EXPECT_THROW(record->SetValue(volume, platform::box<std::int32_t>(5)), platform::InvalidCastException);
  EXPECT_THROW(record->SetValue(volume, platform::box(String(u"5"))), platform::InvalidCastException);
  EXPECT_THROW(record->SetValue(volume, nullptr), platform::NullReferenceException);
  // None of the three refused writes may have reached the volume.
  EXPECT_EQ(volume->Volume(), before);
  // A reference of another type, and a null instance.
  auto input = make<GUI::MessageInput>();
  auto contact = Member(u"GUI.MessageInput.Contact");
  // An account is a reference, but not a contact, so it fails the same kind of cast as a wrong
  // value.
  EXPECT_THROW(contact->SetValue(input, Account()), platform::InvalidCastException);
  // The value is right here, so the exception comes from the null instance. It differs from the
  // one for an instance of the wrong type.
  EXPECT_THROW(contact->SetValue(nullptr, Contact()), platform::NullReferenceException);
  EXPECT_THROW(contact->GetValue(nullptr), platform::NullReferenceException);
  // Neither of the refused writes may have left a contact behind.
  EXPECT_FALSE(input->Contact());
  // An empty reference reaches the owner as empty.
  contact->SetValue(input, Contact());
  EXPECT_EQ(input->Contact(), Contact());
  // Null clears a reference member, while the Double member above refuses it: a value type has no
  // empty state to write.
  contact->SetValue(input, nullptr);
  EXPECT_FALSE(input->Contact());
  // Strings take any object's text.
  auto nick = Member(u"GUI.CContact.Nick");
  // The boxed number 42 is stored as the text "42". This leniency holds for string members only.
  nick->SetValue(Contact(), platform::box<std::int32_t>(42));
  EXPECT_EQ(Contact()->Nick(), u"42");
}

TEST_F(MemberTableTest, TheTiltSwitchesAttachToElements) {
  // The tilt effect keeps state that is shared between tests, so it is reset here and again at the
  // end.
  GUI::CTiltEffect::ResetForTests();
  auto enabled = Member(u"GUI.CTiltEffect.IsTiltEnabled");
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(enabled->IsAttachable());
  EXPECT_TRUE(enabled->IsDependencyProperty());
  EXPECT_EQ(enabled->TargetType()->FullName(), u"Windows.UI.Xaml.DependencyObject");
  auto suppress = Member(u"GUI.CTiltEffect.SuppressTilt");
  EXPECT_TRUE(suppress->IsAttachable());
  // The two switches differ here: both attach to elements, but only IsTiltEnabled is reported as a
  // dependency property.
  EXPECT_FALSE(suppress->IsDependencyProperty());
  auto element = make<controls::Button>();
  enabled->SetValue(element, platform::box(true));
  EXPECT_TRUE(GUI::CTiltEffect::GetIsTiltEnabled(element));
  EXPECT_EQ(platform::unbox<bool>(enabled->GetValue(element)), true);
  // A value of another kind is refused before the element is touched.
  auto other = make<controls::Button>();
  EXPECT_THROW(enabled->SetValue(other, platform::box<std::int32_t>(1)), platform::InvalidCastException);
  // Both arguments are wrong, and the exception is the one for the value, so the value is checked
  // before the instance. With a right value, a null instance would give the null reference
  // exception seen in the accessor test.
  EXPECT_THROW(enabled->SetValue(nullptr, platform::box<std::int32_t>(1)), platform::InvalidCastException);
  // Looks for a local value, because reading the switch itself could not tell a refused write from
  // a stored false.
  EXPECT_EQ(other->ReadLocalValue(GUI::CTiltEffect::IsTiltEnabledProperty()), xaml::DependencyProperty::UnsetValue());
  // Now the value is right and the instance is a boxed number, which is no dependency object, so
  // the cast of the instance fails.
  EXPECT_THROW(enabled->SetValue(platform::box(1.0), platform::box(true)), platform::InvalidCastException);
  suppress->SetValue(other, platform::box(true));
  EXPECT_TRUE(GUI::CTiltEffect::GetSuppressTilt(other));
  GUI::CTiltEffect::ResetForTests();
}

TEST_F(MemberTableTest, ThePointerMemberHasNoCallbacks) {
  auto hash = Member(u"System.ValueType.HashCodeOfPtr");
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->Type()->FullName(), u"Int32");
  EXPECT_TRUE(hash->IsAttachable());
  // The record does not call itself read-only although it has no setter. Code that wants to write
  // must ask HasSetter, not IsReadOnly.
  EXPECT_FALSE(hash->IsReadOnly());
  EXPECT_FALSE(hash->IsDependencyProperty());
  EXPECT_EQ(hash->TargetType()->FullName(), u"System.IntPtr");
  // Calling an absent callback fails for the getter just as it does for the setter, with an
  // instance that is not even looked at.
  EXPECT_THROW(hash->GetValue(Contact()), platform::NullReferenceException);
  EXPECT_THROW(hash->SetValue(Contact(), platform::box<std::int32_t>(1)), platform::NullReferenceException);
  // Reaching the member through its owner type gives the same record as the lookup by long name.
  EXPECT_EQ(UserType(u"System.ValueType")->GetMember(u"HashCodeOfPtr"), hash);
}

// ---- bindings through the table ----

TEST_F(MemberTableTest, BindingsFindMembersUpTheChainAndOnTypesNotMarkedBindable) {
  // "Status" of the account's base, on the Velkin account.
  ASSERT_EQ(Account()->GetRuntimeClassName(), u"GUI.CVelkinIM");
  // Checked first because the expected text below is read through this status.
  ASSERT_TRUE(Account()->Status());
  auto status = make<controls::TextBlock>();
  auto by_status = make<xaml::data::Binding>();
  by_status->Source(Account());
  // A path of two steps: Status is listed for a base of the account's class, so the search has to
  // climb the chain, and Id is then looked up on the status object.
  by_status->Path(u"Status.Id");
  status->SetBinding(controls::TextBlock::TextProperty(), by_status);
  // The text block takes a string, so the binding also has to turn the number into text.
  EXPECT_EQ(status->Text(), String::FromUtf8(std::to_string(Account()->Status()->Id())));
  // "Contact.Nick" through a row, the contact's type not marked bindable.
  auto row = make<GUI::CContactDataItem>();
  row->Contact(Contact());
  auto nick = make<controls::TextBlock>();
  auto by_nick = make<xaml::data::Binding>();
  by_nick->Source(row);
  by_nick->Path(u"Contact.Nick");
  nick->SetBinding(controls::TextBlock::TextProperty(), by_nick);
  EXPECT_EQ(nick->Text(), u"Ann");
  // The change is made on the contact and not on the row, so the binding must listen to the object
  // in the middle of its path as well as to its source.
  Contact()->Nick(u"Anna");
  EXPECT_EQ(nick->Text(), u"Anna");
  // A member the table does not list is not found.
  auto offline = make<controls::TextBlock>();
  auto by_offline = make<xaml::data::Binding>();
  // The status is a live object whose other members the table does list, so only the name
  // IsOffline can make the binding fail.
  by_offline->Source(Account()->Status());
  by_offline->Path(u"IsOffline");
  offline->SetBinding(controls::TextBlock::TextProperty(), by_offline);
  // A path that is not found leaves the text empty and throws nothing.
  EXPECT_EQ(offline->Text(), u"");
}

// ---- passwords ----

TEST_F(MemberTableTest, APasswordIsShownByNoElementDump) {
  auto page = make<GUI::SettingsPageConnectivity>();
  // The page is put on the driver's screen, so its layout and bindings are live before the
  // password is written.
  driver_.SetContent(page);
  auto password = Member(u"GUI.SettingsPageConnectivity.Password");
  ASSERT_TRUE(password);
  password->SetValue(page, platform::box(String(u"s3cr3t-proxy")));
  // Lets pending bindings run, so the password has had its chance to reach the box before the dump
  // is taken.
  driver_.RunIdle();
  // Both passwords in this test start with the same letters, and searching for that beginning also
  // catches a dump that shows only part of the text.
  EXPECT_EQ(xaml::testing::XamlTestDriver::Dump(page).find("s3cr3t"), std::string::npos);
  auto login = Account()->Login();
  // Written through the table and read back by a binding, so the password takes the same path as
  // in a page.
  Member(u"GUI.CLoginData.Password")->SetValue(login, platform::box(String(u"s3cr3t-login")));
  auto box = make<controls::PasswordBox>();
  auto binding = make<xaml::data::Binding>();
  binding->Source(login);
  binding->Path(u"Password");
  box->SetBinding(controls::PasswordBox::PasswordProperty(), binding);
  driver_.SetContent(box);
  // Shows that the box really holds the password. Without this, the check of the dump would also
  // pass for a box that stayed empty.
  EXPECT_EQ(box->Password(), u"s3cr3t-login");
  EXPECT_EQ(xaml::testing::XamlTestDriver::Dump(box).find("s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace type_table_test
