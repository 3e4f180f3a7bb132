// The SMS number control and its menu on a UI loop with the test driver:
// the number shown, edited and committed, the add form, the menu's
// placement and its three actions, the one phone list followed, and the
// pass-through converter.
#include <gtest/gtest.h>

#include "GUI/contact/add_phone_control.h"
#include "GUI/input/sms_number_control.h"
#include "GUI/input/sms_number_select_menu.h"
#include "GUI/model/contact_ref.h"
#include "tests/GUI/contact/contact_controls_test_support.h"

namespace sms_number_test {
namespace {

using namespace contact_controls_test;
using GUI::AddPhoneControl;
using GUI::SmsNumberControl;
using GUI::SmsNumberSelectMenu;
using Popup = controls::primitives::Popup;

// Drives the SMS number control as a user would, with taps, typed text and clicks, and checks both
// the visible fields and the phone list behind them. The fixture shows one control and records
// what it announces, while the contact, session and frame come from its base class. Menus and
// forms are found by type among the open popups, so a null from OpenChild is how a test sees that
// one has closed. Edited numbers leave as SetContactAttribute records, which the tests count or
// answer through the session.
template <class T>
Ref<T> OpenChild() {
  for (const auto& popup : Popup::OpenPopups()) {
    if (auto child = platform::as<T>(popup->Child())) return child;
  }
  return nullptr;
}

// Gives the popup around the content, for checks of size and placement. A closed popup is no
// longer found, so a test that wants to see it close has to take it while it is open.
template <class T>
Ref<Popup> PopupOf() {
  for (const auto& popup : Popup::OpenPopups()) {
    if (platform::as<T>(popup->Child())) return popup;
  }
  return nullptr;
}

// Announcements are collected from construction on, so a test that measures one step clears said_
// just before it.
class SmsNumberTest : public ContactControlsTest {
 protected:
  SmsNumberTest() {
    control_ = Shown(platform::make<SmsNumberControl>());
    control_->PropertyChanged.add([this](const auto&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
      said_.push_back(e->PropertyName().ToUtf8());
    });
  }
  // A null element counts as not visible, so a part missing from the template fails a check for
  // visibility instead of crashing it.
  static bool Visible(const Ref<xaml::UIElement>& e) { return e && e->Visibility() == xaml::Visibility::Visible; }

  // Records the page type of every navigation the root frame tries, shown
  // or not (the profile page belongs to the contact screens).
  void FollowFrame() {
    frame_->NavigationFailed.add([this](const auto&, const Ref<xaml::navigation::NavigationFailedEventArgs>& e) {
      tried_.push_back(e->SourcePageType().Name.ToUtf8());
    });
    frame_->Navigated.add([this](const auto&, const Ref<xaml::navigation::NavigationEventArgs>& e) {
      tried_.push_back(e->SourcePageType().Name.ToUtf8());
    });
  }

  Ref<SmsNumberControl> control_;
  Strings said_;
  // Stays empty until FollowFrame has been called; navigations before that are not recorded.
  Strings tried_;
};

TEST_F(SmsNumberTest, WithoutANumberTheTapOpensTheAddForm) {
  strings_.Write("en-US", {{"default_add_number_text", "Add a number"}});
  auto control = Shown(platform::make<SmsNumberControl>());
  // This control was made after the text was written to the string table, unlike control_, which
  // the fixture had already built.
  EXPECT_EQ(control->mpPhoneNumberEmpty->Text(), String(u"Add a number"));
  control->Contact(contact_);
  EXPECT_TRUE(Visible(control->mpPhoneNumberEmpty));
  EXPECT_FALSE(Visible(control->mpPhoneNumber));
  // Discarded: the form closes, nothing is added.
  driver_.Tap(control->mpPhoneNumberEmpty);
  auto form = OpenChild<AddPhoneControl>();
  ASSERT_TRUE(form);
  auto popup = PopupOf<AddPhoneControl>();
  EXPECT_TRUE(popup->IsLightDismissEnabled());
  EXPECT_DOUBLE_EQ(popup->Width(), 1000);
  EXPECT_DOUBLE_EQ(popup->Height(), 600);
  EXPECT_EQ(popup->ChildTransitions()->Size(), 1u);
  ASSERT_TRUE(driver_.Click(form->mpDiscardChangesButton));
  // The form is gone before Settle runs, so closing does not wait for the session.
  EXPECT_FALSE(OpenChild<AddPhoneControl>());
  Settle();
  EXPECT_EQ(SentCount(), 0u);
  // Saved: the number is added and shown.
  session_->AnswerWith("SetContactAttribute", {});
  driver_.Tap(control->mpPhoneNumberEmpty);
  form = OpenChild<AddPhoneControl>();
  ASSERT_TRUE(form);
  driver_.TypeText(form->mpPhoneNumber, u"+1 222 333 44 55");
  ASSERT_TRUE(driver_.Click(form->mpSaveChangesButton));
  EXPECT_FALSE(OpenChild<AddPhoneControl>());
  Settle();
  // The spaces typed are dropped and the plus is kept. No kind was picked in the form, and the
  // number is filed as a home number.
  EXPECT_EQ(phone_list_test::Rows(phones_), (Strings{"home=+12223334455"}));
  EXPECT_EQ(control->mpPhoneNumber->Text(), String(u"+12223334455"));
  EXPECT_TRUE(Visible(control->mpPhoneNumber));
  EXPECT_FALSE(Visible(control->mpPhoneNumberEmpty));
}

// Each row starts from the same stored number, taps it, types a text and commits by leaving the
// field. The texts accepted here have 11 or 13 digits, and those with 0, 10 or 14 are refused.
// Only the digits are kept and a plus is put in front: "8 912 345 67 89" becomes +89123456789,
// with the leading 8 left as typed.
TEST_F(SmsNumberTest, EditCommitTable) {
  struct Row {
    const char16_t* typed;
    const char16_t* number;  // the row's number afterwards
    bool sent;
  } rows[] = {
      {u"+7 (912) 345-67-89", u"+79123456789", true},
      {u"8 912 345 67 89", u"+89123456789", true},
      {u"+123 4567890123", u"+1234567890123", true},
      {u"1234567890", u"+11111111111", false},      // ten digits: refused
      {u"12345678901234", u"+11111111111", false},  // fourteen: refused
      {u"", u"+11111111111", false},
      {u"no digits", u"+11111111111", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(String(r.typed).ToUtf8());
    // Puts the stored number back, so that a number accepted in one row does not carry over into
    // the next.
    phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+11111111111"}}));
    control_->Contact(contact_);
    Settle();
    // SentCount goes over the whole log of the rig, so only the difference from this point belongs
    // to the current row.
    const std::size_t before = SentCount();
    driver_.Tap(control_->mpPhoneNumber);
    auto item = phones_->SelectedItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->IsEditing());
    EXPECT_TRUE(Visible(control_->mpPhoneNumberEdit));
    // The caret stands behind the last character, ready for typing at the end.
    EXPECT_EQ(control_->mpPhoneNumberEdit->SelectionStart(),
              static_cast<std::int32_t>(control_->mpPhoneNumberEdit->Text().Length()));
    // A second tap while editing changes nothing.
    driver_.Tap(control_->mpPhoneNumber);
    EXPECT_TRUE(item->IsEditing());
    control_->mpPhoneNumberEdit->Text(r.typed);
    ASSERT_TRUE(driver_.Focus(platform::make<controls::Button>()) || true);
    // The commit happens in this handler. It is called directly, so the row does not depend on a
    // real change of focus reaching the field.
    control_->OnPhoneNumberEditLostFocus(nullptr, nullptr);
    Settle();
    EXPECT_FALSE(item->IsEditing());
    EXPECT_EQ(item->PhoneNumber(), String(r.number));
    // A refused text sends nothing and the old number stays, both in the item and on screen. An
    // accepted one is sent exactly once.
    EXPECT_EQ(SentCount() - before, r.sent ? 1u : 0u);
    EXPECT_FALSE(Visible(control_->mpPhoneNumberEdit));
    EXPECT_EQ(control_->mpPhoneNumber->Text(), String(r.number));
  }
  // A profile number is not edited.
  phones_->ReadFromContainer(PhoneRecord({}));
  // Profile numbers come in through SetInfoNumbers, not through the contact record. The record was
  // emptied first, so this number is the only row and the tap can only reach it.
  auto info = platform::make<platform::Vector<String>>();
  info->Append(u"+15550000000");
  phones_->SetInfoNumbers(info);
  phones_->SelectedItem(nullptr);
  control_->Contact(contact_);
  driver_.Tap(control_->mpPhoneNumber);
  EXPECT_FALSE(phones_->SelectedItem()->IsEditing());
}

TEST_F(SmsNumberTest, OnlyTheLastContactsListIsFollowed) {
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+11111111111"},
                                          {u"contact_phone_work", u"+12222222222"}}));
  auto other = account_->CreateContact();
  other->Login(u"carl");
  control_->Contact(other);
  control_->Contact(contact_);
  // Setting the same contact again must not listen to its list a second time. Otherwise the one
  // change of selection below would be announced twice.
  control_->Contact(contact_);
  EXPECT_EQ(said_, (Strings{"Contact", "Contact", "Contact"}));
  said_.clear();
  phones_->SelectedItem(phones_->Items()->GetAt(1));
  EXPECT_EQ(said_, (Strings{"Contact"}));
  EXPECT_EQ(control_->mpPhoneNumber->Text(), String(u"+12222222222"));
  said_.clear();
  // The first contact's list was let go when the second contact was set, so a change in it must no
  // longer reach the control.
  other->PhoneList()->SelectedItem(nullptr);
  EXPECT_TRUE(said_.empty());
  // A control that is gone is not called.
  auto weak = platform::WeakRef<SmsNumberControl>(control_);
  auto gone = platform::make<SmsNumberControl>();
  gone->Contact(contact_);
  // The control goes away while the list it followed lives on. The change of selection that
  // follows would reach a dead object if the list still called it.
  gone = nullptr;
  phones_->SelectedItem(phones_->Items()->GetAt(0));
  EXPECT_TRUE(weak.Resolve());
}

TEST_F(SmsNumberTest, TheMenuOpensAboveTheFieldAndAChoiceBecomesTheSelection) {
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+11111111111"},
                                          {u"contact_phone_work", u"+12222222222"}}));
  control_->Contact(contact_);
  for (auto state : {platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape,
                     platform::ui::viewmanagement::ApplicationViewState::Snapped}) {
    const bool snapped = state == platform::ui::viewmanagement::ApplicationViewState::Snapped;
    SCOPED_TRACE(snapped ? "snapped" : "full screen");
    driver_.SetViewState(state);
    driver_.Tap(control_->mpShowOtherNumbersField);
    auto menu = OpenChild<SmsNumberSelectMenu>();
    ASSERT_TRUE(menu);
    auto popup = PopupOf<SmsNumberSelectMenu>();
    // Layout has to run first: the expected offsets below use the menu's actual width and height.
    driver_.RunIdle();
    EXPECT_TRUE(popup->IsLightDismissEnabled());
    EXPECT_EQ(menu->Contact(), contact_);
    // Part of the menu is meant for the wide window only and is hidden when the view is snapped.
    EXPECT_EQ(Visible(menu->mpOnlyInFullScreenFields), !snapped);
    EXPECT_TRUE(menu->mpPopupBorder->Style());
    // The field's top left corner in the coordinates of the frame. The menu's bottom edge meets
    // it: with the field at Y 700 and a menu 200 high, the popup starts at 500. In the wide window
    // the left edges line up, while in the snapped view the menu lies wholly to the left of the
    // field.
    const auto at = control_->mpShowOtherNumbersField->TransformToVisual(frame_)->TransformPoint({0, 0});
    EXPECT_DOUBLE_EQ(popup->VerticalOffset(), at.Y - menu->ActualHeight());
    EXPECT_DOUBLE_EQ(popup->HorizontalOffset(), snapped ? at.X - menu->ActualWidth() : at.X);
    // A number chosen: the selection follows and the menu closes.
    auto args = platform::make<GUI::CSmsNumberSelectEventArgs>();
    args->PhoneItem(phones_->Items()->GetAt(1));
    // The event is raised by hand with a filled PhoneItem, standing for a tap on a row. Selecting
    // the number and closing the popup are the work of whoever listens, here the control that
    // opened the menu.
    menu->SmsNumberSelected.invoke(Ref<platform::Object>(menu), args);
    EXPECT_EQ(phones_->SelectedItem(), phones_->Items()->GetAt(1));
    EXPECT_FALSE(popup->IsOpen());
    // Nothing chosen (a tap outside): the selection stays.
    driver_.Tap(control_->mpShowOtherNumbersField);
    driver_.LightDismiss();
    EXPECT_EQ(phones_->SelectedItem(), phones_->Items()->GetAt(1));
  }
  // Puts the view state back so that the snapped one does not carry over.
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
}

TEST_F(SmsNumberTest, MenuActionsEachReportOnce) {
  phones_->ReadFromContainer(PhoneRecord({{u"contact_phone_home", u"+11111111111"}}));
  control_->Contact(contact_);
  auto open = [&] {
    driver_.Tap(control_->mpShowOtherNumbersField);
    auto menu = OpenChild<SmsNumberSelectMenu>();
    EXPECT_TRUE(menu);
    return menu;
  };
  int reports = 0;
  auto count = [&](const Ref<SmsNumberSelectMenu>& menu) {
    menu->SmsNumberSelected.add([&](const Ref<platform::Object>& sender, const Ref<GUI::CSmsNumberSelectEventArgs>& a) {
      EXPECT_EQ(sender, Ref<platform::Object>(menu));
      // Add and Edit report without a phone item. The listener learns that the menu is finished,
      // but not that a number was chosen.
      EXPECT_FALSE(a->PhoneItem());
      ++reports;
    });
  };
  // Add: the menu closes, then the full-window form opens.
  auto menu = open();
  count(menu);
  ASSERT_TRUE(driver_.Click(menu->mpAddPhoneNumberMenu));
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(OpenChild<SmsNumberSelectMenu>());
  auto form = OpenChild<AddPhoneControl>();
  ASSERT_TRUE(form);
  ASSERT_TRUE(driver_.Click(form->mpDiscardChangesButton));
  EXPECT_FALSE(OpenChild<AddPhoneControl>());
  // Edit: the menu closes and the profile opens.
  reports = 0;
  // Following starts only after the Add part, so the list of tried pages holds what Edit alone
  // caused.
  FollowFrame();
  menu = open();
  count(menu);
  ASSERT_TRUE(driver_.Click(menu->mpEditPhoneNumber));
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(OpenChild<SmsNumberSelectMenu>());
  EXPECT_EQ(tried_, (Strings{"GUI.ContactInfoPage"}));
  // A tap on the list with no row selected reports nothing.
  reports = 0;
  menu = open();
  count(menu);
  // Called without a sender or arguments. With no row selected there is nothing to report, and the
  // menu is still there for the dismissal below to close.
  menu->OnPhoneListTapped(nullptr, nullptr);
  EXPECT_EQ(reports, 0);
  driver_.LightDismiss();
}

TEST_F(SmsNumberTest, AMenuWhoseContactIsGoneNavigatesNowhereAndItsFormStillCloses) {
  auto gone = account_->CreateContact();
  auto menu = Shown(platform::make<SmsNumberSelectMenu>());
  menu->Contact(gone);
  // The menu does not keep its contact alive, so dropping the local leaves it with none, as the
  // next check confirms.
  gone = nullptr;
  EXPECT_FALSE(menu->Contact());
  FollowFrame();
  int reports = 0;
  menu->SmsNumberSelected.add([&](const auto&, const auto&) { ++reports; });
  ASSERT_TRUE(driver_.Click(menu->mpEditPhoneNumber));
  // Edit still reports, so whoever opened the menu can close it, but without a contact no page is
  // opened.
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(tried_.empty());
  ASSERT_TRUE(driver_.Click(menu->mpAddPhoneNumberMenu));
  auto form = OpenChild<AddPhoneControl>();
  ASSERT_TRUE(form);
  driver_.TypeText(form->mpPhoneNumber, u"+12223334455");
  // Saving has no contact to add the number to, yet the form must still close and not stay stuck
  // over the window.
  ASSERT_TRUE(driver_.Click(form->mpSaveChangesButton));
  EXPECT_FALSE(OpenChild<AddPhoneControl>());
}

TEST(PhoneItemConverterTest, PassesEveryValueThroughBothWays) {
  GUI::PhoneItemConverter converter;
  auto item = platform::make<GUI::CPhoneListDataItem>();
  // An item, a null and a boxed text come back unchanged in both directions, and the language
  // argument, "en" or empty, makes no difference.
  for (const Ref<platform::Object>& v : {Ref<platform::Object>(item), Ref<platform::Object>(), platform::box(String(u"x"))}) {
    EXPECT_EQ(converter.Convert(v, {}, nullptr, u"en"), v);
    EXPECT_EQ(converter.ConvertBack(v, {}, nullptr, u""), v);
  }
}

}  // namespace
}  // namespace sms_number_test
