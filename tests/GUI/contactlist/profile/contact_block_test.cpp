// The contact header of a chat: the button row by temporary, suggested and
// not-authorized contacts, the text width, hover and view state, the tap
// that opens the profile page, and the spam report with its confirmation.
#include <gtest/gtest.h>

#include "GUI/app/notification_manager.h"
#include "GUI/chat/microblog.h"
#include "tests/GUI/contactlist/profile/profile_test_support.h"
#include "tests/support/gui/signed_in_accounts.h"

namespace profile_test {
namespace {

using GUI::ContactBlock;
using xaml::Visibility;
// Short names keep each case of the button table on one line.
constexpr Visibility V = Visibility::Visible;
constexpr Visibility C = Visibility::Collapsed;

// Builds a contact header on the shared profile rig, drives it with simulated clicks, taps and
// pointer moves, and reads the results from its named parts, the message dialog, the frame or the
// requests sent.
class ContactBlockTest : public ProfileTest {
 protected:
  // The block is sized and shown before it gets its contact, and the idle run lets bindings and
  // layout finish before a test reads anything. Each call builds a new block.
  Ref<ContactBlock> Header(const Ref<GUI::CContact>& contact) {
    // The chat view gives the header its width; the texts' width follows it.
    auto block = platform::make<ContactBlock>();
    block->Width(800);
    Shown(block);
    block->SetContact(contact);
    driver_.RunIdle();
    return block;
  }
  // Gives a fixed text when no dialog is open, so a comparison fails with a readable message
  // instead of a null access.
  static std::string Dialog() {
    auto d = platform::ui::popups::MessageDialog::Showing();
    return d ? d->Content().ToUtf8() : "<no dialog>";
  }
  // The cursor belongs to the window, not to the block, so the block has to put the arrow back
  // itself.
  static platform::ui::CoreCursorType Cursor() {
    return xaml::Window::Current()->CoreWindow()->PointerCursor()->Type();
  }
  // Null when there is no background or it is not a solid brush, so tests check the result before
  // they read its colour.
  static Ref<xaml::media::SolidColorBrush> Highlight(const Ref<ContactBlock>& b) {
    return platform::as<xaml::media::SolidColorBrush>(b->mpContactBlockPanel->Background());
  }
};

TEST_F(ContactBlockTest, ButtonRowFollowsTemporarySuggestedAndNotAuthorized) {
  ASSERT_TRUE(contact_);
  // The row shows as soon as one flag is set. Authorization is offered only to a contact that is
  // not authorized and neither temporary nor suggested, and there it replaces the add button. The
  // spam button is hidden only for an authorized suggestion that is not temporary.
  const struct {
    bool temporary, suggest, not_authorized;
    Visibility row, add, auth, spam;
  } rows[] = {
      // A regular contact: the row is collapsed, the buttons as built.
      {false, false, false, C, V, V, V}, {true, false, false, V, V, C, V}, {true, true, true, V, V, C, V},
      {false, true, false, V, V, C, C},  {false, true, true, V, V, C, V},  {false, false, true, V, C, V, V},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.temporary) + std::to_string(r.suggest) + std::to_string(r.not_authorized));
    contact_->IsTemporary(r.temporary);
    contact_->IsSuggest(r.suggest);
    // Set together with the flags before the block exists, so this table covers the first
    // evaluation only; later changes are covered by the next test.
    contact_->Status(account_->CreateStatus(r.not_authorized ? GUI::kStatusNotAuthorized : GUI::kStatusOnline, 1));
    auto block = Header(contact_);
    EXPECT_EQ(block->mpContactBlockButtons->Visibility(), r.row);
    EXPECT_EQ(block->mpAddContactCB->Visibility(), r.add);
    EXPECT_EQ(block->mpRequestAuthCB->Visibility(), r.auth);
    EXPECT_EQ(block->mpReportSpamCB->Visibility(), r.spam);
  }
}

TEST_F(ContactBlockTest, ButtonsAreReevaluatedOnTheirNoticesOnly) {
  contact_->IsTemporary(true);
  auto block = Header(contact_);
  ASSERT_EQ(block->mpContactBlockButtons->Visibility(), V);
  // A nick change re-runs nothing: a row set by hand stays.
  block->mpContactBlockButtons->Visibility(C);
  contact_->Nick(u"Robert");
  EXPECT_EQ(block->mpContactBlockButtons->Visibility(), C);
  EXPECT_EQ(Text(block->mpNickText), "Robert");
  // Neither temporary nor suggested any more, the contact is a regular one and its row stays
  // collapsed.
  contact_->IsTemporary(false);
  EXPECT_EQ(block->mpContactBlockButtons->Visibility(), C);
  // This notice does re-run the evaluation: the row comes back, and the spam button goes because
  // the contact is an authorized suggestion.
  contact_->IsSuggest(true);
  EXPECT_EQ(block->mpContactBlockButtons->Visibility(), V);
  EXPECT_EQ(block->mpReportSpamCB->Visibility(), C);
  // Cleared: no notice reaches the block any more.
  block->ClearContact();
  // With a live subscription this would collapse the row, as the contact is regular again.
  contact_->IsSuggest(false);
  EXPECT_EQ(block->mpContactBlockButtons->Visibility(), V);
  EXPECT_EQ(Text(block->mpNickText), "");
  // Clearing drops the bindings and empties the texts, but the block still knows its contact.
  EXPECT_EQ(block->Contact(), contact_);
}

TEST_F(ContactBlockTest, BindsNickStatusAndMicroblogTwoWayAndTheAvatarOnce) {
  // Both addresses have to be set before the block is built, because the avatar is read once when
  // the contact is set.
  contact_->AvatarUrl(u"http://127.0.0.1:1/small.png");
  contact_->AvatarBigUrl(u"http://127.0.0.1:1/big.png");
  contact_->Microblog()->LastRecord(u"at work");
  auto block = Header(contact_);
  EXPECT_EQ(Text(block->mpNickText), "Bob");
  EXPECT_EQ(Text(block->mpBlogText), "at work");
  EXPECT_EQ(block->mpStatusText->Text(), contact_->PlainStatusText());
  ASSERT_TRUE(block->mpBigAvatar->Avatar());
  EXPECT_EQ(block->mpBigAvatar->Avatar()->BigAvatarUrl(), u"http://127.0.0.1:1/big.png");
  EXPECT_EQ(block->mpBigAvatar->Avatar()->AvatarUrl(), u"http://127.0.0.1:1/small.png");
  EXPECT_EQ(block->mpBigAvatar->Avatar()->DefaultBigAvatarUrl(), GUI::CContact::TazuDefaultBigAvatarUri());
  // The record is refreshed in place: the line follows it.
  auto record = platform::make<GUI::CValueContainer>();
  record->SetValue(u"mblog_last_record", platform::box(String(u"on holiday")));
  // The microblog object stays the same and only its content changes, so the line must follow the
  // notice rather than a new object.
  contact_->Microblog()->ReadFromContainer(record);
  EXPECT_EQ(Text(block->mpBlogText), "on holiday");
  // Two-way: the line writes back into the record.
  block->mpBlogText->Text(u"edited");
  EXPECT_EQ(contact_->Microblog()->LastRecord(), u"edited");
  // Later avatar changes do not reach the header.
  contact_->AvatarBigUrl(u"http://127.0.0.1:1/other.png");
  // Still the address from when the contact was set, unlike the nick and the blog line, which
  // follow the contact.
  EXPECT_EQ(block->mpBigAvatar->Avatar()->BigAvatarUrl(), u"http://127.0.0.1:1/big.png");
  EXPECT_TRUE(Header(nullptr)->Contact() == nullptr);  // a null contact binds nothing
}

TEST_F(ContactBlockTest, AGoneContactReadsNullAndTheTapOpensAnEmptyPage) {
  // Not added to any group, so this variable is the only owner. Letting go of it shows that the
  // block holds its contact weakly.
  auto carol = account_->CreateContact();
  carol->Login(u"carol");
  auto block = Header(carol);
  EXPECT_EQ(block->Contact(), carol);
  carol = nullptr;
  EXPECT_FALSE(block->Contact());
  block->ClearContact();  // nothing to unsubscribe from
  // The tap still navigates, but without a contact the page stays empty and no profile is
  // requested.
  driver_.Tap(block->mpContactBlockPanel);
  Settle();
  auto page = platform::as<GUI::ContactInfoPage>(frame_->Content());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mpActiveView->Children()->Size(), 0u);
  EXPECT_EQ(Sent("GetContactInfo"), 0u);
}

// In portrait the avatar and the side margins are taken off the root width: 500 - 120 - 30 = 350.
// In landscape only the margins are: 500 - 30 = 470. A negative result, such as 500 - 600 - 30 or
// 25 - 30, becomes 0.
TEST_F(ContactBlockTest, TextWidthLeavesRoomForAvatarAndMargins) {
  const struct {
    ViewState state;
    double root, avatar, expected;
  } rows[] = {
      {ViewState::FullScreenPortrait, 500, 120, 350},
      {ViewState::FullScreenPortrait, 500, 600, 0},
      {ViewState::FullScreenLandscape, 500, 120, 470},
      {ViewState::FullScreenLandscape, 25, 120, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.root);
    // The view state is set before the block is built, so the block starts in the state under
    // test.
    driver_.SetViewState(r.state);
    auto block = Header(contact_);
    block->mpContactBlockLayout->Margin(xaml::Thickness(10, 0, 20, 0));
    block->mpBigAvatar->Width(r.avatar);
    block->mpRootGrid->Width(r.root);
    // The width is recomputed during layout, so it is read only after the loop has run.
    driver_.RunIdle();
    EXPECT_EQ(block->mpContactBlockTextualInfo->Width(), r.expected);
  }
}

TEST_F(ContactBlockTest, HoverHighlightsAndAViewStateChangeClearsIt) {
  auto block = Header(contact_);
  driver_.PointerEnter(block->mpContactBlockPanel);
  ASSERT_TRUE(Highlight(block));
  EXPECT_EQ(Highlight(block)->Color(), xaml::Color::FromArgb(0x28, 0x64, 0x99, 0xCB));
  EXPECT_EQ(Cursor(), platform::ui::CoreCursorType::Hand);
  driver_.PointerExit(block->mpContactBlockPanel);
  EXPECT_FALSE(block->mpContactBlockPanel->Background());
  EXPECT_EQ(Cursor(), platform::ui::CoreCursorType::Arrow);
  driver_.PointerEnter(block->mpContactBlockPanel);
  // The pointer is still over the panel and no exit event comes, so the state change itself has to
  // clear both the highlight and the cursor.
  block->ApplyViewState(platform::make<GUI::VisualStateParams>(2, 0, u"Snapped"));
  EXPECT_FALSE(block->mpContactBlockPanel->Background());
  EXPECT_EQ(Cursor(), platform::ui::CoreCursorType::Arrow);
}

TEST_F(ContactBlockTest, AddAndAuthorizationButtonsRaiseTheBarCommands) {
  contact_->IsTemporary(true);
  auto block = Header(contact_);
  std::vector<std::int32_t> commands;
  auto hub = GUI::GetGUINotificationManager();
  // The handler writes to a local vector by reference, so it is removed again before the test
  // ends; the hub outlives the test body.
  auto token = hub->AppbarCommand.add(
      [&](const auto&, const Ref<GUI::CAppbarCommandArgs>& e) { commands.push_back(e ? e->Command() : -1); });
  driver_.Click(block->mpAddContactCB);
  // A temporary contact hides this button, so it is shown by hand to make it clickable.
  block->mpRequestAuthCB->Visibility(V);
  driver_.Click(block->mpRequestAuthCB);
  hub->AppbarCommand.remove(token);
  // In click order: adding the contact raises 17, asking for authorization 16.
  EXPECT_EQ(commands, (std::vector<std::int32_t>{17, 16}));
}

TEST_F(ContactBlockTest, TapOpensTheProfilePageWhichAsksForTheProfile) {
  auto block = Header(contact_);
  driver_.Tap(block->mpContactBlockPanel);
  Settle();
  auto page = platform::as<GUI::ContactInfoPage>(frame_->Content());
  ASSERT_TRUE(page);
  EXPECT_EQ(Sent("GetContactInfo"), 1u);
  // The profile block belongs to the contact's controls and not to the page, which is why the
  // second visit finds the same object.
  auto info = contact_->ActiveControls()->ContactInfoBlock();
  ASSERT_EQ(page->mpActiveView->Children()->Size(), 1u);
  EXPECT_EQ(page->mpActiveView->Children()->GetAt(0), Ref<xaml::UIElement>(info));
  // The answer fills every profile row; nothing calls the block.
  rig_.OnRoot([&] {
    // The request was left waiting until now, so the page was open before any data arrived. The
    // answer is given on the root side and Settle() then lets it reach the UI.
    container_test::TestSession::Answer a;
    a.extra = [](const Ref<GUI::CValueContainer>& c) { c->SetValue(u"contact_info", ProfileRecord()); };
    session_->AnswerKept("GetContactInfo", a);
  });
  Settle();
  EXPECT_EQ(Text(info->mpNickText), "Bobby");
  EXPECT_EQ(Text(info->mpFirstText), "Robert");
  EXPECT_EQ(Text(info->mpFamilyText), "Stone");
  EXPECT_EQ(Text(info->mpEmailText), "bob@example.org");
  EXPECT_EQ(Text(info->mpSexText), "Male");
  EXPECT_EQ(Text(info->mpResidenceText), "Latvia, Riga");
  // Back, then a second visit: the same block, a second request.
  frame_->Navigate(String(u"GUI.MainPage"));
  // The page must give the block up when it is left: a XAML element can have only one parent, and
  // the next page takes the same block.
  EXPECT_EQ(page->mpActiveView->Children()->Size(), 0u);
  driver_.Tap(block->mpContactBlockPanel);
  Settle();
  auto again = platform::as<GUI::ContactInfoPage>(frame_->Content());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->mpActiveView->Children()->Size(), 1u);
  EXPECT_EQ(again->mpActiveView->Children()->GetAt(0), Ref<xaml::UIElement>(info));
  // The block is reused, but each visit asks for the profile again.
  EXPECT_EQ(Sent("GetContactInfo"), 2u);
}

TEST_F(ContactBlockTest, SpamPromptNamesTheContact) {
  auto ann = account_->CreateContact();
  ann->Login(u"123");
  ann->Nick(u"Ann");
  account_->GetContacts()->SetContact(u"Friends", ann);
  auto block = Header(ann);
  driver_.Click(block->mpReportSpamCB);
  // Nick first, then the login in brackets.
  EXPECT_EQ(Dialog(), "Report Ann (123) as spam?");
  auto dialog = platform::ui::popups::MessageDialog::Showing();
  ASSERT_EQ(dialog->Commands()->Size(), 2u);
  EXPECT_EQ(dialog->Commands()->GetAt(0)->Label(), u"Yes");
  EXPECT_EQ(dialog->Commands()->GetAt(1)->Label(), u"No");
  // Enter picks Yes and Escape picks No, so leaving the dialog with Escape reports nothing.
  EXPECT_EQ(dialog->DefaultCommandIndex(), 0u);
  EXPECT_EQ(dialog->CancelCommandIndex(), 1u);
}

TEST_F(ContactBlockTest, YesReportsThroughTheContactsOwnAccountAndClosesTheChat) {
  // Two accounts, each with a contact "bob": the first account's session
  // is the running one, the second account's contact is reported.
  auto ims = rig_.Gui().GetIMContainer();
  velkin_test::SignInAccounts(*ims, {{u"ann", u"velkin"}, {u"555", u"tazu"}});
  auto first = ims->FindIMByLogin(u"ann", u"velkin");
  auto second = ims->FindIMByLogin(u"555", u"tazu");
  ASSERT_TRUE(first && second);
  // The reported contact must belong to the account that is not the root one; otherwise using the
  // root by mistake would go unnoticed.
  ASSERT_EQ(ims->GetRootIM(), first);
  Ref<GUI::CContact> bobs[2];
  for (int i = 0; i < 2; ++i) {
    auto account = i == 0 ? first : second;
    bobs[i] = account->CreateContact();
    bobs[i]->Login(u"bob");
    bobs[i]->Nick(u"Bob");
    account->GetContacts()->SetContact(u"Friends", bobs[i]);
  }
  // Opens the chat with the contact to be reported, so that its closing can be seen at the end.
  Main()->Contact(bobs[1]);
  auto block = Header(bobs[1]);
  driver_.Click(block->mpReportSpamCB);
  // Index 0 is Yes.
  ASSERT_TRUE(platform::ui::popups::MessageDialog::Choose(0));
  Settle();
  // The second account removes its own contact (taken out of its tree when
  // its core answers); the first account's contact of the same login stays.
  EXPECT_TRUE(bobs[1]->IsAwaitForDeleting());
  EXPECT_FALSE(bobs[0]->IsAwaitForDeleting());
  EXPECT_EQ(first->GetContacts()->FindContact(u"bob"), bobs[0]);
  // Nothing went out for the first account's session.
  EXPECT_EQ(Sent("SendSpamReport"), 0u);
  EXPECT_EQ(Sent("RemoveContact"), 0u);
  // The chat of the reported contact is closed.
  EXPECT_FALSE(Main()->Contact());
}

TEST_F(ContactBlockTest, NoCancelOrAGoneContactReportNothing) {
  Main()->Contact(contact_);
  auto block = Header(contact_);
  for (const char* how : {"no", "cancel"}) {
    SCOPED_TRACE(how);
    driver_.Click(block->mpReportSpamCB);
    // Index 1 is No, while Dismiss() closes the dialog without choosing a command. Both must end
    // the same way.
    ASSERT_TRUE(std::string(how) == "no" ? platform::ui::popups::MessageDialog::Choose(1)
                                         : platform::ui::popups::MessageDialog::Dismiss());
    Settle();
  }
  // Yes after the contact went by other means.
  driver_.Click(block->mpReportSpamCB);
  // The dialog is still open while the contact is removed and disposed. The fixture's reference
  // keeps the object itself alive, so Yes meets a disposed contact, not a missing one.
  account_->GetContacts()->RemoveContact(contact_);
  contact_->Dispose();
  ASSERT_TRUE(platform::ui::popups::MessageDialog::Choose(0));
  Settle();
  EXPECT_EQ(Sent("SendSpamReport"), 0u);
  EXPECT_EQ(Sent("RemoveContact"), 0u);
  // Nothing was reported, so the open chat is left as it was.
  EXPECT_EQ(Main()->Contact(), contact_);
}

}  // namespace
}  // namespace profile_test
