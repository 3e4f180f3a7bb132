// The add-phone popup as the user types, and the contact's phone list
// control: its two bindings, row editing and its commit, removal, the add
// popup, and the end of its bindings; requests go through the real GUI and
// root dispatchers to a test session.
#include <gtest/gtest.h>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/contact/add_phone_control.h"
#include "GUI/contact/phone_list_control.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/media/media.h"
#include "tests/GUI/contact/contact_controls_test_support.h"

namespace contact_controls_test {
namespace {

using GUI::AddPhoneControl;
using GUI::PhoneListControl;
using Record = XOBRA_CContactOperationData;

// Works by simulated input: a test types, taps or moves focus through the driver, then compares
// what the control shows, what it raises and what was sent. The typing tests build a fresh add
// form and read its number box, Save button and AddContactPhone arguments. The list tests start
// with one home number in phones_ and a control bound to contact_; they change the list from
// either side, through the model or through rows and the popup, and expect the other side to
// follow. Settle has to run before sent requests are counted.
class AddPhoneTypingTest : public ContactControlsTest {};

// Box text and raised number are checked apart: "+1 (555) 123-45-67" stays as typed, 18
// characters, while Enter raises +15551234567. The cases with 11 and 13 digits enable Save; those
// with 10 and 14 do not.
TEST_F(AddPhoneTypingTest, TypingTable) {
  struct Case {
    const char* name;
    // Pieces go in through separate TypeText calls, because pasting and typing differ: a lone "8"
    // gains a plus in the box, while eleven digits pasted at once stay bare there and get the plus
    // in the raised number.
    std::vector<const char16_t*> typed;
    const char16_t* text;
    // Counts the inserted plus: "8" becomes "+8", so the caret belongs at 2.
    std::int32_t caret;
    bool save;
    const char* enter;  // what Enter raises
  };
  const Case cases[] = {
      {"a first digit", {u"8"}, u"+8", 2, false, "null"},
      {"a plus sign", {u"+"}, u"+", 1, false, "null"},
      {"eleven digits pasted", {u"12345678901"}, u"12345678901", 11, true, "+12345678901"},
      {"punctuation", {u"+1 (555) 123-45-67"}, u"+1 (555) 123-45-67", 18, true, "+15551234567"},
      {"ten digits", {u"1234567890"}, u"1234567890", 10, false, "null"},
      {"thirteen digits", {u"+1234567890123"}, u"+1234567890123", 14, true, "+1234567890123"},
      {"fourteen digits", {u"12345678901234"}, u"12345678901234", 14, false, "null"},
      {"typed one by one", {u"7", u"9", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}, u"+79123456789", 12, true,
       "+79123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto control = Shown(platform::make<AddPhoneControl>());
    Strings raised;
    control->AddContactPhone.add([&](const auto&, const Ref<GUI::AddContactPhoneEventArgs>& a) {
      // Null arguments are logged as a word, so an event without a number still differs from no
      // event.
      raised.push_back(a ? a->PhoneNumber().ToUtf8() : "null");
    });
    EXPECT_FALSE(control->mpSaveChangesButton->IsEnabled());
    for (const char16_t* piece : c.typed) driver_.TypeText(control->mpPhoneNumber, piece);
    EXPECT_EQ(control->mpPhoneNumber->Text(), c.text);
    EXPECT_EQ(control->mpPhoneNumber->SelectionStart(), c.caret);
    EXPECT_EQ(control->mpPhoneNumber->SelectionLength(), 0);
    EXPECT_EQ(control->mpSaveChangesButton->IsEnabled(), c.save);
    Key(control->mpPhoneNumber, VirtualKey::Enter);
    // Comparing the whole log also proves that Enter raised exactly one event.
    EXPECT_EQ(raised, Strings{c.enter});
  }
}

TEST_F(AddPhoneTypingTest, DeletingThePlusPutsItBackAndAnEmptyBoxRaisesNothing) {
  auto control = Shown(platform::make<AddPhoneControl>());
  Strings raised;
  control->AddContactPhone.add([&](const auto&, const Ref<GUI::AddContactPhoneEventArgs>& a) {
    raised.push_back(a ? a->PhoneNumber().ToUtf8() : "null");
  });
  driver_.TypeText(control->mpPhoneNumber, u"8");
  // Selects just the plus of "+8", so the next input removes it and leaves the digit; the control
  // must then restore the plus and put the caret after the digit, at 2.
  control->mpPhoneNumber->Select(0, 1);
  driver_.TypeText(control->mpPhoneNumber, u"");
  EXPECT_EQ(control->mpPhoneNumber->Text(), u"+8");
  EXPECT_EQ(control->mpPhoneNumber->SelectionStart(), 2);
  control->mpPhoneNumber->Text(u"");
  Key(control->mpPhoneNumber, VirtualKey::Enter);
  // An empty box raises no event at all, unlike a number that is too short, which raises null
  // arguments.
  EXPECT_TRUE(raised.empty());
  EXPECT_FALSE(control->mpSaveChangesButton->IsEnabled());
  // Discard with a valid number typed raises null arguments.
  control->mpPhoneNumber->Text(u"+12345678901");
  EXPECT_TRUE(control->mpSaveChangesButton->IsEnabled());
  ASSERT_TRUE(driver_.Click(control->mpDiscardChangesButton));
  EXPECT_EQ(raised, Strings{"null"});
}

class PhoneListControlTest : public ContactControlsTest {
 protected:
  PhoneListControlTest() {
    // A plain if guards the pointer because the fatal gtest assertions cannot be used in a
    // constructor.
    if (phones_) phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+11111111111"}}));
    control_ = Shown(platform::make<PhoneListControl>());
    control_->Contact(contact_);
    driver_.RunIdle();
  }
  std::size_t ShownRows() {
    // Reads the source bound to the list, not phones_, so it shows whether the binding is alive. A
    // missing source counts as 0, the same as an empty one.
    auto source = platform::as<platform::Vector<Ref<platform::Object>>>(control_->mpPhoneList->ItemsSource());
    return source ? source->Size() : 0;
  }
  xaml::Visibility AddField() { return control_->mpAddPhoneButtonField->Visibility(); }
  Ref<xaml::DependencyObject> Container(std::int32_t i) {
    // Pending work runs first so that rows changed just before have their containers.
    driver_.RunIdle();
    return control_->mpPhoneList->ContainerFromIndex(i);
  }
  // Taps the number of row `i`, types `text` over it and leaves the box.
  void Edit(std::int32_t i, const char16_t* text) {
    auto number = FirstOf<controls::TextBlock>(Container(i));
    // A fatal assertion here leaves Edit but not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(number);
    driver_.Tap(number);
    // The container is fetched again after the tap, which runs the idle work that follows the
    // switch to editing.
    auto box = platform::as<controls::TextBox>(GUI::FindElementByName(Container(i), u"mpPhoneNumberEdit"));
    ASSERT_TRUE(box);
    box->Text(text);
    // Moving focus away from the box is what commits the edit; Settle then lets a resulting
    // request reach the session.
    driver_.Focus(control_->mpAddPhoneButton);
    Settle();
  }

  Ref<PhoneListControl> control_;
};

TEST_F(PhoneListControlTest, TheAddFieldFollowsTheFreeKinds) {
  ASSERT_TRUE(control_->mpPhoneList && control_->mpAddPhoneButtonField && control_->mpAddPhoneButton);
  EXPECT_EQ(ShownRows(), 1u);
  EXPECT_EQ(AddField(), xaml::Visibility::Visible);
  // Reading replaces the list: the fixture's home row is not kept beside the new one, so there are
  // 4 rows and not 5. All four kinds are then taken, which collapses the add field.
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+1"}, {u"contact_phone_work", u"+2"},
                                          {u"contact_phone_sms", u"+3"}, {u"contact_phone_other", u"+4"}}));
  EXPECT_EQ(ShownRows(), 4u);
  EXPECT_EQ(AddField(), xaml::Visibility::Collapsed);
  // A tap on a row's image removes it; the field comes back.
  auto image = FirstOf<controls::Image>(Container(1));
  ASSERT_TRUE(image);
  driver_.Tap(image);
  Settle();
  EXPECT_EQ(ShownRows(), 3u);
  EXPECT_EQ(phone_list_test::Rows(phones_), (Strings{"home=+1", "sms=+3", "other=+4"}));
  EXPECT_EQ(AddField(), xaml::Visibility::Visible);
  // The removal goes out as a record whose work slot reads empty.
  EXPECT_EQ(Slot(Sent(), Record::kPhoneWork), "");
}

TEST_F(PhoneListControlTest, CommittingAnEdit) {
  struct Case {
    const char* name;
    const char16_t* typed;
    const char* number;
    bool sent;
  };
  // The order matters, as all cases edit the same row: the first stores +12223334455, and the
  // rejected inputs after it must leave that number in place.
  const Case cases[] = {
      {"eleven digits with punctuation", u"+1 (222) 333-44-55", "+12223334455", true},
      {"ten digits", u"2223334455", "+12223334455", false},
      {"empty", u"", "+12223334455", false},
      {"letters", u"phone", "+12223334455", false},
  };
  session_->AnswerWith("SetContactAttribute", {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count runs on across cases, so the difference isolates one edit: 1 - 0 for the first, 1
    // - 1 for the second.
    const std::size_t before = SentCount();
    Edit(0, c.typed);
    auto row = phones_->Items()->GetAt(0);
    EXPECT_FALSE(row->IsEditing());
    EXPECT_EQ(row->PhoneNumber().ToUtf8(), c.number);
    EXPECT_EQ(SentCount() - before, c.sent ? 1u : 0u);
    // Read only after an accepted edit, since a rejected one produces no request of its own.
    if (c.sent) EXPECT_EQ(Slot(Sent(), Record::kPhoneHome), c.number);
  }
}

TEST_F(PhoneListControlTest, EditingStartsOnTheNumberWithTheCaretAtTheEnd) {
  auto number = FirstOf<controls::TextBlock>(Container(0));
  ASSERT_TRUE(number);
  driver_.Tap(number);
  auto row = phones_->Items()->GetAt(0);
  EXPECT_TRUE(row->IsEditing());
  EXPECT_EQ(row->SavedPhoneNumber(), u"+11111111111");
  auto box = platform::as<controls::TextBox>(GUI::FindElementByName(Container(0), u"mpPhoneNumberEdit"));
  ASSERT_TRUE(box);
  EXPECT_EQ(xaml::FocusManager::GetFocusedElement(), box);
  // The number is a plus and eleven digits, so 12 is the position after its last character.
  EXPECT_EQ(box->SelectionStart(), 12);
  EXPECT_EQ(box->Visibility(), xaml::Visibility::Visible);
}

TEST_F(PhoneListControlTest, ProfileRowsIgnoreTaps) {
  auto numbers = platform::make<platform::Vector<String>>();
  numbers->Append(u"+700");
  // Profile numbers go in front of the contact's own: +700 takes index 0 and the home row moves to
  // 1.
  phones_->SetInfoNumbers(numbers);
  EXPECT_EQ(ShownRows(), 2u);
  auto container = Container(0);
  auto number = FirstOf<controls::TextBlock>(container);
  auto image = FirstOf<controls::Image>(container);
  ASSERT_TRUE(number && image);
  driver_.Tap(number);
  // The event is invoked directly, so the handler runs however the driver would treat a tap on
  // this image; the row must still survive.
  image->Tapped.invoke(image, platform::make<xaml::input::TappedRoutedEventArgs>());
  Settle();
  auto profile = phones_->Items()->GetAt(0);
  EXPECT_FALSE(profile->IsEditable());
  EXPECT_FALSE(profile->IsEditing());
  EXPECT_EQ(phone_list_test::Rows(phones_), (Strings{"-=+700", "home=+11111111111"}));
  EXPECT_EQ(SentCount(), 0u);
}

TEST_F(PhoneListControlTest, TheAddPopup) {
  // Returns null when no open popup holds the form. The checks inside are non-fatal because a
  // fatal assertion cannot be used where a value is returned.
  auto open_form = [&]() -> Ref<AddPhoneControl> {
    EXPECT_TRUE(driver_.Click(control_->mpAddPhoneButton));
    for (const auto& popup : controls::primitives::Popup::OpenPopups()) {
      if (auto form = platform::as<AddPhoneControl>(popup->Child())) {
        EXPECT_TRUE(popup->IsLightDismissEnabled());
        EXPECT_DOUBLE_EQ(popup->Width(), 1000);
        EXPECT_DOUBLE_EQ(form->Height(), 600);
        return form;
      }
    }
    return nullptr;
  };
  // Searches the open popups anew, since the caller's reference keeps a form alive after its popup
  // has closed.
  auto form_open = [] {
    for (const auto& popup : controls::primitives::Popup::OpenPopups()) {
      if (platform::as<AddPhoneControl>(popup->Child())) return true;
    }
    return false;
  };
  // Cancelled by the discard button, by Escape, by a tap outside.
  auto form = open_form();
  ASSERT_TRUE(form);
  ASSERT_TRUE(driver_.Click(form->mpDiscardChangesButton));
  EXPECT_FALSE(form_open());
  form = open_form();
  ASSERT_TRUE(form);
  Key(form->mpPhoneNumber, VirtualKey::Escape);
  EXPECT_FALSE(form_open());
  form = open_form();
  ASSERT_TRUE(form);
  driver_.LightDismiss();
  EXPECT_FALSE(form_open());
  Settle();
  EXPECT_EQ(SentCount(), 0u);
  // A valid number is added to the contact's list.
  session_->AnswerWith("SetContactAttribute", {});
  form = open_form();
  ASSERT_TRUE(form);
  driver_.TypeText(form->mpPhoneNumber, u"+1 222 333 44 55");
  ASSERT_TRUE(driver_.Click(form->mpSaveChangesButton));
  EXPECT_FALSE(form_open());
  Settle();
  // Home is taken, so the new number lands in work, with its spaces stripped.
  EXPECT_EQ(phone_list_test::Rows(phones_), (Strings{"home=+11111111111", "work=+12223334455"}));
  EXPECT_EQ(ShownRows(), 2u);
}

TEST_F(PhoneListControlTest, ContactNullAndClearedBindings) {
  std::vector<std::string> said;
  control_->PropertyChanged.add([&](const auto&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
    said.push_back(e->PropertyName().ToUtf8());
  });
  // Setting the contact that is already bound notifies as well, hence two entries for this call
  // and the null one. The fixture's own binding came before the handler was added.
  control_->Contact(contact_);
  control_->Contact(nullptr);
  EXPECT_EQ(said, (Strings{"Contact", "Contact"}));
  EXPECT_FALSE(control_->Contact());
  EXPECT_EQ(ShownRows(), 0u);
  control_->Contact(contact_);
  EXPECT_EQ(ShownRows(), 1u);
  control_->ClearBindings();
  EXPECT_EQ(ShownRows(), 0u);
  EXPECT_EQ(AddField(), xaml::Visibility::Visible);
  control_->Contact(nullptr);
  control_->Contact(contact_);
  // Four taken kinds would give 4 rows and a collapsed field if a binding were still alive; 0 rows
  // and a visible field show that setting the contact again does not revive it.
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+1"}, {u"contact_phone_work", u"+2"},
                                          {u"contact_phone_sms", u"+3"}, {u"contact_phone_other", u"+4"}}));
  EXPECT_EQ(ShownRows(), 0u);
  EXPECT_EQ(AddField(), xaml::Visibility::Visible);
  // Has to come last: disposal drops the named parts that ShownRows and AddField read through.
  control_->Dispose();
  EXPECT_FALSE(control_->mpPhoneList);
}

}  // namespace
}  // namespace contact_controls_test
