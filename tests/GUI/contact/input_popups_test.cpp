// The input popups of the contact screens (add group, add phone, rename):
// their keys and buttons, what they add or rename through the real GUI and
// root dispatchers, the lift above the on-screen keyboard, following the
// root frame's size and the view state, and handlers of a released popup.
#include <gtest/gtest.h>

#include "GUI/contact/add_group_control.h"
#include "GUI/contact/add_phone_control.h"
#include "GUI/contact/contact_rename_control.h"
#include "GUI/model/group.h"
#include "platform/xaml/media/animation/animation.h"
#include "tests/GUI/contact/contact_controls_test_support.h"

namespace contact_controls_test {
namespace {

using GUI::AddGroupControl;
using GUI::AddPhoneControl;
using GUI::ContactRenameControl;

// Runs the popups against the signed-in account, to which the constructor adds a group "Friends".
// The tests use it both as a name that is already taken and as a rename target.
class InputPopupsTest : public ContactControlsTest {
 protected:
  InputPopupsTest() {
    // gtest's ASSERT macros cannot be used in a constructor, so a missing account just leaves
    // friends_ null. The tests that need the account, contact or group assert it themselves.
    if (!account_) return;
    friends_ = platform::make<GUI::CGroup>(String(u"Friends"));
    friends_->Nick(u"Friends");
    friends_->IM(account_);
    account_->GetContacts()->AddGroup(friends_);
  }
  Ref<GUI::CGroup> friends_;
  // Counts log entries that contain the text but not "answer:", so a request and its answer count
  // as one. The log grows through a test; compare the count before and after a step.
  std::size_t Logged(const std::string& what) {
    std::size_t n = 0;
    for (const auto& e : rig_.Log().Events()) n += e.find(what) != std::string::npos && e.find("answer:") == std::string::npos;
    return n;
  }
};

TEST_F(InputPopupsTest, TheViewsBindTheirParts) {
  auto group = platform::make<AddGroupControl>();
  auto phone = platform::make<AddPhoneControl>();
  auto rename = platform::make<ContactRenameControl>();
  EXPECT_TRUE(group->mpInputField && group->translate && group->mpGroupName && group->mpSaveChangesButton &&
              group->mpDiscardChangesButton);
  EXPECT_TRUE(phone->mpInputField && phone->translate && phone->mpPhoneNumber && phone->mpSaveChangesButton &&
              phone->mpDiscardChangesButton);
  EXPECT_TRUE(rename->mpInputField && rename->translate && rename->mpContactName && rename->mpSaveChangesButton &&
              rename->mpDiscardChangesButton);
  // The lift moves the field by changing this transform's Y. If the view bound another transform
  // to the field, the numbers would change and nothing would move.
  EXPECT_EQ(group->mpInputField->RenderTransform(), group->translate);
}

TEST_F(InputPopupsTest, KeysOfTheThreePopups) {
  ASSERT_TRUE(contact_);
  struct Case {
    VirtualKey key;
    const char16_t* name;  // typed into the three boxes
    Strings group, phone, rename;
    bool saved;
  };
  // Enter has to come last: it creates the group "Pals" and renames the contact, while the two
  // rows before it expect neither. Escape still raises an event from each popup, with an empty
  // group name and with null arguments for the phone.
  const Case cases[] = {
      {VirtualKey::Escape, u"Pals", {""}, {"null"}, {"event"}, false},
      {VirtualKey::A, u"Pals", {}, {}, {}, false},
      {VirtualKey::Enter, u"Pals", {"Pals"}, {"+12345678901"}, {"event"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.key));
    Strings group_events, phone_events, rename_events;
    auto group = Shown(platform::make<AddGroupControl>());
    group->AddGroup.add([&](const auto&, const Ref<GUI::AddGroupEventArgs>& a) {
      group_events.push_back(a ? a->GroupName().ToUtf8() : "null");
    });
    group->mpGroupName->Text(c.name);
    Key(group->mpGroupName, c.key);
    auto phone = Shown(platform::make<AddPhoneControl>());
    phone->AddContactPhone.add([&](const auto&, const Ref<GUI::AddContactPhoneEventArgs>& a) {
      // Cancelling the phone popup raises the event with null arguments, so handlers must test
      // them before reading the number.
      phone_events.push_back(a ? a->PhoneNumber().ToUtf8() : "null");
    });
    // The spaces, brackets and dashes are dropped before the event is raised and the leading plus
    // is kept: "+1 (234) 567-89-01" becomes "+12345678901".
    phone->mpPhoneNumber->Text(u"+1 (234) 567-89-01");
    Key(phone->mpPhoneNumber, c.key);
    auto rename = Shown(platform::make<ContactRenameControl>());
    rename->RenameContact.add([&](const auto&, const auto&) { rename_events.push_back("event"); });
    rename->Contact(contact_);
    rename->mpContactName->Text(c.name);
    Key(rename->mpContactName, c.key);
    // What the popups send passes through the dispatchers, so the model is read after they have
    // settled.
    Settle();
    EXPECT_EQ(group_events, c.group);
    EXPECT_EQ(phone_events, c.phone);
    EXPECT_EQ(rename_events, c.rename);
    EXPECT_EQ(static_cast<bool>(account_->GetContacts()->FindGroup(u"Pals")), c.saved);
    EXPECT_EQ(contact_->Nick(), c.saved ? String(u"Pals") : String(u"Bob"));
  }
}

TEST_F(InputPopupsTest, AddGroupSavesOnlyANewNonEmptyName) {
  ASSERT_TRUE(account_);
  struct Case {
    const char16_t* text;
    bool sent;
  };
  // "Friends" exists (the contact's group); a blank name is not empty.
  const Case cases[] = {{u"", false}, {u"  ", true}, {u"Friends", false}, {u"Work", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    auto control = Shown(platform::make<AddGroupControl>());
    Strings names;
    control->AddGroup.add([&](const auto&, const Ref<GUI::AddGroupEventArgs>& a) { names.push_back(a->GroupName().ToUtf8()); });
    control->mpGroupName->Text(c.text);
    // Requests from earlier cases are still in the log, so each case looks at the difference.
    const std::size_t before = Logged("GroupOperation");
    ASSERT_TRUE(driver_.Click(control->mpSaveChangesButton));
    Settle();
    // The event carries the text as typed even when nothing is sent, as for "" and "Friends". A
    // listener cannot take it as proof that a group was added.
    EXPECT_EQ(names, Strings{String(c.text).ToUtf8()});
    EXPECT_EQ(Logged("GroupOperation") - before, c.sent ? 1u : 0u);
    // After each case the group exists, whether new or there before; the empty name is the one
    // exception.
    EXPECT_TRUE(account_->GetContacts()->FindGroup(c.text) || String(c.text).IsEmpty());
  }
  // The discard button raises an empty name and adds nothing.
  auto control = Shown(platform::make<AddGroupControl>());
  Strings names;
  control->AddGroup.add([&](const auto&, const Ref<GUI::AddGroupEventArgs>& a) { names.push_back(a->GroupName().ToUtf8()); });
  control->mpGroupName->Text(u"Later");
  ASSERT_TRUE(driver_.Click(control->mpDiscardChangesButton));
  Settle();
  EXPECT_EQ(names, Strings{""});
  EXPECT_FALSE(account_->GetContacts()->FindGroup(u"Later"));
}

TEST_F(InputPopupsTest, RenameTargets) {
  ASSERT_TRUE(contact_);
  auto group = friends_;
  ASSERT_TRUE(group);
  struct Case {
    const char* name;
    bool contact, group;
    const char16_t* text;
    std::size_t events;
    const char16_t* nick;        // the contact's nick afterwards
    const char16_t* group_nick;  // the group's nick afterwards
  };
  // The cases share one contact and build on each other, so their order matters: the nick goes
  // from Bob to BOB, stays through "unchanged" and "empty", then becomes " Bob " and "Pals". With
  // both targets set the event is raised twice, with neither not at all.
  const Case cases[] = {
      {"case only", true, false, u"BOB", 1, u"BOB", u"Friends"},
      {"unchanged", true, false, u"BOB", 1, u"BOB", u"Friends"},
      {"empty", true, false, u"", 1, u"BOB", u"Friends"},
      {"spaces kept", true, false, u" Bob ", 1, u" Bob ", u"Friends"},
      {"both", true, true, u"Pals", 2, u"Pals", u"Pals"},
      {"neither", false, false, u"Other", 0, u"Pals", u"Pals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto control = Shown(platform::make<ContactRenameControl>());
    std::size_t events = 0;
    control->RenameContact.add([&](const auto&, const auto&) { ++events; });
    if (c.contact) control->Contact(contact_);
    if (c.group) control->Group(group);
    // The text goes in after the target, because setting a contact fills the box with its name and
    // would overwrite it.
    control->mpContactName->Text(c.text);
    ASSERT_TRUE(driver_.Click(control->mpSaveChangesButton));
    Settle();
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(contact_->Nick(), String(c.nick));
    EXPECT_EQ(group->Nick(), String(c.group_nick));
  }
  // The discard button raises once and renames nothing, with or without a
  // target.
  for (bool with_target : {true, false}) {
    auto control = Shown(platform::make<ContactRenameControl>());
    std::size_t events = 0;
    control->RenameContact.add([&](const auto&, const auto&) { ++events; });
    if (with_target) control->Contact(contact_);
    control->mpContactName->Text(u"Nobody");
    ASSERT_TRUE(driver_.Click(control->mpDiscardChangesButton));
    Settle();
    EXPECT_EQ(events, 1u);
    // "Pals" is the nick the table above left behind, so the typed "Nobody" was not applied.
    EXPECT_EQ(contact_->Nick(), String(u"Pals"));
  }
}

TEST_F(InputPopupsTest, RenameFillsTheBoxAndPutsTheCaretAtTheEnd) {
  ASSERT_TRUE(contact_);
  // This contact has a login but no nick, so the box falls back to the login.
  auto nameless = account_->CreateContact();
  nameless->Login(u"carl");
  auto control = platform::make<ContactRenameControl>();
  control->Contact(nameless);
  EXPECT_EQ(control->mpContactName->Text(), u"carl");
  control->Contact(contact_);
  EXPECT_EQ(control->mpContactName->Text(), u"Bob");
  // Clearing the target leaves the text in the box alone; only Contact() changes to null.
  control->Contact(nullptr);
  EXPECT_FALSE(control->Contact());
  EXPECT_EQ(control->mpContactName->Text(), u"Bob");
  // Leaves the first two characters selected, so opening the popup has to move the caret itself:
  // to 3, the length of "Bob", with nothing selected and the focus in the box.
  control->mpContactName->Select(0, 2);
  Shown(control);
  EXPECT_EQ(control->mpContactName->SelectionStart(), 3);
  EXPECT_EQ(control->mpContactName->SelectionLength(), 0);
  EXPECT_EQ(xaml::FocusManager::GetFocusedElement(), control->mpContactName);
  // A target that is gone reads as null.
  nameless = nullptr;
  auto other = platform::make<ContactRenameControl>();
  {
    // The test's only reference ends with this scope. The control does not keep its target alive,
    // so code that uses Contact() must expect null even after a target was set.
    auto gone = account_->CreateContact();
    gone->Login(u"dan");
    other->Contact(gone);
  }
  EXPECT_FALSE(other->Contact());
}

TEST_F(InputPopupsTest, RenameFollowsTheViewState) {
  auto control = Shown(platform::make<ContactRenameControl>());
  auto state = [&] {
    auto groups = xaml::VisualStateManager::GetVisualStateGroups(
        platform::as<xaml::FrameworkElement>(control->Content()));
    if (!groups || groups->Size() == 0 || !groups->GetAt(0)->CurrentState()) return std::string("<none>");
    return groups->GetAt(0)->CurrentState()->Name().ToUtf8();
  };
  EXPECT_EQ(state(), rig_.Gui().GetActivePages()->CurrentViewStateName().ToUtf8());
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::Snapped);
  // Read without an idle pass: the control changes state while the view state is being set.
  EXPECT_EQ(state(), "Snapped");
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::FullScreenPortrait);
  EXPECT_EQ(state(), "FullScreenPortrait");
  // A new control starts in the current state.
  auto later = Shown(platform::make<ContactRenameControl>());
  auto groups = xaml::VisualStateManager::GetVisualStateGroups(platform::as<xaml::FrameworkElement>(later->Content()));
  ASSERT_TRUE(groups && groups->Size() == 1 && groups->GetAt(0)->CurrentState());
  EXPECT_EQ(groups->GetAt(0)->CurrentState()->Name(), u"FullScreenPortrait");
}

// The keyboard lift and size following, the same for the three classes,
// each with its own saved offset.
template <class Control>
class InputPopupLiftTest : public ContactControlsTest {};
using PopupClasses = ::testing::Types<AddGroupControl, AddPhoneControl, ContactRenameControl>;
// Each test body runs once per class. The base class depends on the type parameter, so the
// fixture's members have to be reached through this->.
TYPED_TEST_SUITE(InputPopupLiftTest, PopupClasses);

TYPED_TEST(InputPopupLiftTest, LiftAboveTheKeyboardAndBack) {
  // The offset is static and outlives the popup and the test, so it is set to 0 here and again at
  // the end; a leftover value would spoil later runs.
  TypeParam::SavedInputOffset(0);
  auto control = this->Shown(platform::make<TypeParam>());
  control->Width(1000);
  control->Height(600);
  this->driver_.RunIdle();
  auto field = control->mpInputField;
  ASSERT_TRUE(field);
  // Measured before any keyboard is shown, while the field is not lifted, in the coordinates of
  // the root frame.
  const auto origin = field->TransformToVisual(this->frame_)->TransformPoint({0, 0});
  const double bottom = origin.Y + field->ActualHeight();
  ASSERT_GT(bottom, 0);
  // A keyboard that leaves the field's bottom 40 below the visible part.
  const double keyboard = 600 - bottom + 40;
  this->Keyboard(true, keyboard);
  EXPECT_DOUBLE_EQ(control->translate->Y(), -40);
  EXPECT_DOUBLE_EQ(TypeParam::SavedInputOffset(), 0);
  // Shown again without a hide: the offset saved stays the one from before.
  this->Keyboard(true, keyboard + 10);
  // The lift is now 50 in all, not 50 on top of the earlier 40. Had the lifted position been saved
  // as the offset, hiding would return to -40 and not to 0.
  EXPECT_DOUBLE_EQ(control->translate->Y(), -50);
  EXPECT_DOUBLE_EQ(TypeParam::SavedInputOffset(), 0);
  this->Keyboard(false, 0);
  EXPECT_DOUBLE_EQ(control->translate->Y(), 0);
  // A keyboard that leaves the field in view moves nothing.
  this->Keyboard(true, 600 - bottom - 1);
  EXPECT_DOUBLE_EQ(control->translate->Y(), 0);
  // Each class keeps its own offset.
  TypeParam::SavedInputOffset(7);
  // The other two classes are at 0, so the sum is 7; one offset shared by all three would give 21.
  EXPECT_DOUBLE_EQ(AddGroupControl::SavedInputOffset() + AddPhoneControl::SavedInputOffset() +
                       ContactRenameControl::SavedInputOffset(),
                   7);
  // Hiding puts the saved offset back into the transform, whatever its value, so the field goes to
  // 7 and not to 0.
  this->Keyboard(false, 0);
  EXPECT_DOUBLE_EQ(control->translate->Y(), 7);
  TypeParam::SavedInputOffset(0);
}

TEST_F(InputPopupsTest, AddPhoneOpenedOverAShownKeyboardIsLiftedAtOnce) {
  AddPhoneControl::SavedInputOffset(0);
  // Opened just to measure where the field lies with no keyboard up; the popup under test is made
  // later and sits in the same place.
  auto probe = Shown(platform::make<AddPhoneControl>());
  const auto origin = probe->mpInputField->TransformToVisual(frame_)->TransformPoint({0, 0});
  const double bottom = origin.Y + probe->mpInputField->ActualHeight();
  // The keyboard is up before the popup opens: the application keeps its
  // height (the platform's input pane reports it).
  auto pane = platform::ui::viewmanagement::InputPane::GetForCurrentView();
  // Goes through the application and not through Keyboard(), because a popup opened afterwards
  // gets no event and depends on the height kept there. The visible part ends at bottom - 30,
  // hence the lift of -30 below.
  rig_.App().OnKeyboardShowing(pane, platform::make<platform::ui::viewmanagement::InputPaneVisibilityEventArgs>(
                                         xaml::Rect{0, 0, 1000, 600 - bottom + 30}));
  EXPECT_DOUBLE_EQ(rig_.App().KeyboardHeight(), 600 - bottom + 30);
  auto control = Shown(platform::make<AddPhoneControl>());
  EXPECT_DOUBLE_EQ(control->translate->Y(), -30);
  EXPECT_DOUBLE_EQ(AddPhoneControl::SavedInputOffset(), 0);
  rig_.App().OnKeyboardHiding(pane, platform::make<platform::ui::viewmanagement::InputPaneVisibilityEventArgs>(
                                        xaml::Rect{0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(rig_.App().KeyboardHeight(), 0);
  EXPECT_DOUBLE_EQ(control->translate->Y(), 0);
}

TYPED_TEST(InputPopupLiftTest, FollowsTheRootFrameAndAReleasedOneDoesNothing) {
  // Never put into a popup: the control takes its size from the root frame as soon as it is made,
  // without being shown.
  auto control = platform::make<TypeParam>();
  this->driver_.SetWindowSize(800, 500);
  EXPECT_DOUBLE_EQ(control->Height(), 500);
  EXPECT_DOUBLE_EQ(control->Width(), 800);
  platform::WeakRef<TypeParam> weak(control);
  control = nullptr;
  // Its subscriptions to the frame and the notification hub must not own it, or the control would
  // still resolve here.
  EXPECT_FALSE(weak.Resolve());
  // Raises each event the released control had listened to. There is nothing left to check, so the
  // test passes if the handlers find their target gone and return.
  this->driver_.SetWindowSize(900, 550);
  this->Keyboard(true, 300);
  this->Keyboard(false, 0);
}

}  // namespace
}  // namespace contact_controls_test
