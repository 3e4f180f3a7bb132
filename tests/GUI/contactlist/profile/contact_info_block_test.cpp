// The profile block of a contact: labels and rows through the bindings,
// the hidden e-mail row, the visibility switches and their requests, the
// three columns, the keyboard lift, and clearing the bindings.
#include <gtest/gtest.h>

#include "GUI/app/notification_manager.h"
#include "GUI/chat/microblog.h"
#include "tests/GUI/contactlist/profile/profile_test_support.h"

namespace profile_test {
namespace {

using GUI::ContactInfoBlock;

// Every test gets the block from the contact's own controls, changes something around it (profile,
// flags, account status, view state, keyboard) and reads the block's named parts back. Changes
// that may send a request are followed by Settle, and only then are the switches and the recorded
// permission kinds compared. The answer of the session has to be set with AnswerPermissions before
// a switch is toggled, since the toggle is what sends the request.
class ContactInfoBlockTest : public ProfileTest {
 protected:
  // Can be called repeatedly in one test: the contact's controls hand out the block, and it is
  // sized and shown only while it has no visual parent. Later calls just run the idle work.
  Ref<ContactInfoBlock> Block() {
    auto block = contact_->ActiveControls()->ContactInfoBlock();
    if (!block->VisualParent()) {
      block->Width(900);  // the page sizes the block to its area
      Shown(block);
    }
    driver_.RunIdle();
    return block;
  }
};

TEST_F(ContactInfoBlockTest, WithoutAProfileLabelsShowBesideEmptyValues) {
  // Set before the block is asked for, so the microblog row has to pick up a text that is already
  // there.
  contact_->Microblog()->LastRecord(u"at work");
  auto b = Block();
  EXPECT_EQ(b->Contact(), contact_);
  const std::vector<std::pair<Ref<controls::TextBlock>, std::string>> labels = {{b->mpLoginNameText, "Velkin number"},
                                                                                {b->mpNickNameText, "Nick"},
                                                                                {b->mpFamilyNameText, "Last name"},
                                                                                {b->mpFirstNameText, "First name"},
                                                                                {b->mpSexNameText, "Sex"},
                                                                                {b->mpAgeNameText, "Age"},
                                                                                {b->mpBirthdayNameText, "Birthday"},
                                                                                {b->mpZodiacNameText, "Zodiac sign"},
                                                                                {b->mpResidenceNameText, "Residence"},
                                                                                {b->mpBlogNameText, "Microblog"},
                                                                                {b->mpVisibilityNameText, "Visibility"},
                                                                                {b->mpEmailNameText, "E-mail"}};
  for (const auto& [part, text] : labels) EXPECT_EQ(Text(part), text);
  EXPECT_EQ(Text(b->mpLoginText), "bob");
  EXPECT_EQ(Text(b->mpBlogText), "at work");
  for (const auto& part : {b->mpNickText, b->mpFamilyText, b->mpFirstText, b->mpSexText, b->mpAgeText,
                           b->mpBirthdayText, b->mpZodiacText, b->mpResidenceText, b->mpEmailText}) {
    EXPECT_EQ(Text(part), "");
  }
  // Labels are read at every read, never kept.
  EXPECT_EQ(b->NickValueName(), u"Nick");
  EXPECT_EQ(b->VisibilityValueName(), u"Visibility");
  // The label was just read as "E-mail" and the row is collapsed all the same: hiding it does not
  // depend on an empty text.
  EXPECT_EQ(b->mpEmailNameText->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(b->mpEmailText->Visibility(), xaml::Visibility::Collapsed);
  ASSERT_TRUE(b->mpContactPhoneList);
  EXPECT_EQ(b->mpContactPhoneList->Contact(), contact_);
  ASSERT_TRUE(b->mpBigAvatar->Avatar());
  EXPECT_EQ(b->mpBigAvatar->Avatar()->DefaultBigAvatarUrl(), GUI::CContact::TazuDefaultBigAvatarUri());
}

TEST_F(ContactInfoBlockTest, ANewProfileFillsTheRowsGenderWithoutBirthDate) {
  auto b = Block();
  auto info = platform::make<GUI::CContactInfo>();
  info->ReadFrom(ProfileRecord());
  // The profile arrives after the block is shown, so the rows have to follow the change of the
  // contact's Info.
  contact_->Info(info);
  EXPECT_EQ(Text(b->mpNickText), "Bobby");
  // info_gender 1 selects the text "Male". The record has no birth date, which is why age,
  // birthday and zodiac sign are expected empty below.
  EXPECT_EQ(Text(b->mpSexText), "Male");
  EXPECT_EQ(Text(b->mpEmailText), "bob@example.org");
  EXPECT_EQ(Text(b->mpAgeText), "");
  EXPECT_EQ(Text(b->mpBirthdayText), "");
  EXPECT_EQ(Text(b->mpZodiacText), "");
  // The e-mail row stays hidden whatever the profile holds.
  EXPECT_EQ(b->mpEmailText->Visibility(), xaml::Visibility::Collapsed);
  auto other = platform::make<GUI::CContactInfo>();
  auto record = ProfileRecord();
  // Overwrites the record's 1 with a number that has no text. The row must become empty and not
  // keep "Male" from the first profile.
  record->SetValue(u"info_gender", platform::box<std::int32_t>(7));
  other->ReadFrom(record);
  contact_->Info(other);
  EXPECT_EQ(Text(b->mpSexText), "");
}

TEST_F(ContactInfoBlockTest, SwitchesAreUsableOnlyWhileTheAccountIsOnline) {
  auto b = Block();
  // The fixture's constructor put the account online; without that the checks after GoOffline
  // would show no change.
  ASSERT_TRUE(account_->IsOnline());
  EXPECT_TRUE(b->mpVisibilitySetter->IsEnabled());
  EXPECT_TRUE(b->mpAlwaysVisibilitySetter->IsEnabled());
  GoOffline();
  EXPECT_FALSE(b->mpVisibilitySetter->IsEnabled());
  EXPECT_FALSE(b->mpAlwaysVisibilitySetter->IsEnabled());
  b->mpAlwaysVisibilitySetter->Toggle();  // a disabled switch does not move
  // Gives a wrongly sent request the time to reach the session, so that the count of 0 below means
  // something.
  Settle();
  EXPECT_FALSE(b->mpAlwaysVisibilitySetter->IsOn());
  EXPECT_EQ(Sent("ChangeContactPermissions"), 0u);
}

TEST_F(ContactInfoBlockTest, ARefusedRequestBringsTheSwitchBack) {
  // Any request from here on is answered with code 7, a refusal; the tests of accepted changes use
  // 0.
  AnswerPermissions(7);
  auto b = Block();
  b->mpAlwaysVisibilitySetter->Toggle();
  Settle();
  // Kind 5 is the request for turning "always visible" on. It did go out, so the switch is brought
  // back by the refusal and not by a check made beforehand.
  EXPECT_EQ(PermissionKinds(), (std::vector<std::int32_t>{5}));
  EXPECT_FALSE(contact_->IsVisibleAlways());
  EXPECT_FALSE(b->mpAlwaysVisibilitySetter->IsOn());
  CloseDialog();
  // The binding stayed: the contact's flag still moves the switch, and
  // a switch set by its binding sends nothing.
  contact_->IsVisibleAlways(true);
  EXPECT_TRUE(b->mpAlwaysVisibilitySetter->IsOn());
  Settle();
  // The one kind is still the 5 of the refused toggle.
  EXPECT_EQ(PermissionKinds().size(), 1u);
}

TEST_F(ContactInfoBlockTest, OneSwitchOnTurnsTheOtherOffFirst) {
  AnswerPermissions(0);
  // Set on the contact itself, before the block is asked for: the first switch must start on
  // through its binding, without a request.
  contact_->IsInvisible(true);
  auto b = Block();
  ASSERT_TRUE(b->mpVisibilitySetter->IsOn());
  b->mpAlwaysVisibilitySetter->Toggle();
  Settle();
  // The order counts: 4 takes the invisibility back, then 5 turns "always visible" on. The contact
  // is never asked to be both at once.
  EXPECT_EQ(PermissionKinds(), (std::vector<std::int32_t>{4, 5}));
  EXPECT_FALSE(b->mpVisibilitySetter->IsOn());
  EXPECT_TRUE(b->mpAlwaysVisibilitySetter->IsOn());
  EXPECT_TRUE(contact_->IsVisibleAlways());
  b->mpVisibilitySetter->Toggle();
  Settle();
  // The list grows over the whole test: 4 and 5 come from the first toggle, then 6 turns "always
  // visible" off and 3 turns invisibility on.
  EXPECT_EQ(PermissionKinds(), (std::vector<std::int32_t>{4, 5, 6, 3}));
  EXPECT_TRUE(contact_->IsInvisible());
  EXPECT_FALSE(b->mpAlwaysVisibilitySetter->IsOn());
}

TEST_F(ContactInfoBlockTest, ColumnsAreHalvesInPortraitAndThirdsOtherwise) {
  // Each row is view state, field width and expected column width: 600 / 3 = 200 in landscape, 600
  // / 2 = 300 in portrait, 300 / 3 = 100 when filled. In portrait the third column is as wide as
  // the other two.
  for (auto [state, width, column] :
       {std::tuple{ViewState::FullScreenLandscape, 600.0, 200.0},
        std::tuple{ViewState::FullScreenPortrait, 600.0, 300.0}, std::tuple{ViewState::Filled, 300.0, 100.0}}) {
    // The state goes before the width, so the width change is handled under this row's state.
    driver_.SetViewState(state);
    auto b = Block();
    b->mpContactInfoField->Width(width);
    driver_.RunIdle();
    EXPECT_EQ(b->mpLeftInfoSubblock->Width(), column);
    EXPECT_EQ(b->mpMiddleInfoSubblock->Width(), column);
    EXPECT_EQ(b->mpRightInfoSubblock->Width(), column);
    b->mpContactInfoField->Width(1);  // the next row's width is a change
    driver_.RunIdle();
  }
}

TEST_F(ContactInfoBlockTest, KeyboardShownTwiceThenHiddenPutsTheFieldBack) {
  auto b = Block();
  // A second block that is never shown here; the keyboard must lift it as well.
  auto other_contact = account_->CreateContact();
  other_contact->Login(u"carol");
  auto other = other_contact->ActiveControls()->ContactInfoBlock();
  auto lift = platform::as<xaml::media::TranslateTransform>(b->mpContactInfoField->RenderTransform());
  auto other_lift = platform::as<xaml::media::TranslateTransform>(other->mpContactInfoField->RenderTransform());
  ASSERT_TRUE(lift && other_lift);
  // Two different starting offsets, neither of them 0, show that the lift is added to what each
  // field had: 7 - 300 = -293 and -3 - 300 = -303.
  lift->Y(7);
  other_lift->Y(-3);
  Keyboard(true, 300);
  EXPECT_EQ(lift->Y(), -293);
  EXPECT_EQ(other_lift->Y(), -303);
  // A second "shown" without a "hidden" between must change nothing. Lifting again would give
  // -593, and taking -293 for the resting place would leave the field there once the keyboard
  // hides.
  Keyboard(true, 300);
  EXPECT_EQ(lift->Y(), -293);
  Keyboard(false, 0);
  EXPECT_EQ(lift->Y(), 7);
  EXPECT_EQ(other_lift->Y(), -3);
  // A field without a translate transform is left alone.
  b->mpContactInfoField->RenderTransform(platform::make<xaml::media::ScaleTransform>());
  // Nothing is compared after this; the test passes if both notices are handled without a
  // translate transform to move.
  Keyboard(true, 300);
  Keyboard(false, 0);
}

TEST_F(ContactInfoBlockTest, DetachAllClearsTheBindingsForGood) {
  auto b = Block();
  // Shows that the binding worked beforehand, so the empty text after DetachAll is a real change.
  ASSERT_EQ(Text(b->mpLoginText), "bob");
  contact_->ActiveControls()->DetachAll();
  EXPECT_EQ(Text(b->mpLoginText), "");
  EXPECT_EQ(Text(b->mpNickNameText), "");
  auto info = platform::make<GUI::CContactInfo>();
  info->ReadFrom(ProfileRecord());
  // A new profile and a new flag would both reach a bound block, as the tests above show; here
  // neither may.
  contact_->Info(info);
  contact_->IsInvisible(true);
  EXPECT_EQ(Text(b->mpNickText), "");
  EXPECT_FALSE(b->mpVisibilitySetter->IsOn());
  // The view state is no longer followed; the block stays with the contact.
  driver_.SetViewState(ViewState::Snapped);
  EXPECT_EQ(contact_->ActiveControls()->ContactInfoBlock(), b);
  EXPECT_EQ(b->mpContactPhoneList->Contact(), contact_);
}

}  // namespace
}  // namespace profile_test
