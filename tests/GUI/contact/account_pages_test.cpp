// The suggestions block (rows by mutual friends, the welcome text, the
// one-tap add through the real dispatchers to the test session) and the
// add-contact page (its margin, the borrowed form and its size, leaving for
// the main page, the app bar, signing out, repeated visits).
#include <gtest/gtest.h>

#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/main_control.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/search/add_contact_block.h"
#include "platform/xaml/controls/buttons.h"
#include "tests/GUI/contact/account_pages_test_support.h"

namespace account_pages_test {
namespace {

using GUI::AddContactPage;
using GUI::SuggestListBlock;
using platform::ui::viewmanagement::ApplicationViewState;

// Drives the suggestions block and the add-contact page through clicks, view states and
// navigation, then compares what is shown, logged and announced. The block's tests fill the
// suggest group and call Update, since rows appear on an update and not when a contact is added. A
// tap on a row is followed to the session's log, the contact list and the hub events. The page's
// tests open it through the frame and read which page is shown and with what parameter. The form
// on that page belongs to the account and is lent to one page at a time, so several tests check
// when it is attached and given back. Idle work has to run between an action and the check of its
// result.
class SuggestListBlockTest : public AccountPagesTest {
 protected:
  Ref<SuggestListBlock> Hosted() {
    auto block = account_->ActiveControls()->SuggestListBlock();
    driver_.SetContent(block);
    driver_.RunIdle();
    return block;
  }
  // Creates the group without any contact in it, a different state from having no suggest group at
  // all; the welcome text has to survive both.
  void EmptySuggestGroup() { SpecialGroup(account_->GetSuggestContacts(), GUI::kSuggestGroupId); }
  bool WelcomeShown(const Ref<SuggestListBlock>& b) { return b->mpWelcome->Visibility() == xaml::Visibility::Visible; }
  // Taps the add button of row `index`.
  void TapAdd(const Ref<SuggestListBlock>& block, std::int32_t index) {
    // Row containers are made during layout, so idle work must run before ContainerFromIndex can
    // return one.
    driver_.RunIdle();
    auto tile = block->mpSuggestContactGrid->ContainerFromIndex(index);
    auto add = FirstOf<controls::Button>(tile);
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its own
    // checks.
    ASSERT_TRUE(add) << "no add button in row " << index;
    ASSERT_TRUE(driver_.Click(add));
    driver_.RunIdle();
  }
  std::size_t GeneralGroups() {
    std::size_t n = 0;
    // The comparison adds 0 or 1, and null entries are skipped. Counting, where a lookup would
    // stop at the first match, lets a second general group show up as 2.
    for (const auto& g : account_->GetContacts()->GetGroups()) n += g && g->Login() == SuggestListBlock::kGeneralGroupLogin;
    return n;
  }
};

TEST_F(SuggestListBlockTest, WelcomeUntilSuggestionsArriveThenHiddenForGood) {
  auto block = Hosted();
  EXPECT_EQ(block->IM(), account_);
  EXPECT_EQ(block->mpWelcome->LabelText(), ::LoadResourceString(u"WelcomeControl_Text/Text"));
  EXPECT_TRUE(block->mpSuggestContactGrid->EnableColorAnimation());
  Update();  // no suggest group: nothing changes
  EXPECT_TRUE(WelcomeShown(block));
  EmptySuggestGroup();
  Update();
  EXPECT_TRUE(WelcomeShown(block));
  EXPECT_EQ(Logins(block->mpSuggestContactGrid), Strings{});
  Suggest(u"sam", 1);
  Update();
  EXPECT_FALSE(WelcomeShown(block));
  EXPECT_EQ(Logins(block->mpSuggestContactGrid), Strings{"sam"});
  // The welcome goes one way: it disappears with the first row and does not return when the list
  // is empty again.
  account_->GetSuggestGroup()->RemoveContactByLogin(u"sam");
  Update();
  EXPECT_FALSE(WelcomeShown(block));
  EXPECT_EQ(Logins(block->mpSuggestContactGrid), Strings{});
}

TEST_F(SuggestListBlockTest, RowsGoByMutualFriendsAndNeedAnUpdate) {
  // A block of its own is used here, not the account's, so that IM can be set after the
  // suggestions exist and shown to fill no rows by itself.
  auto block = platform::make<SuggestListBlock>();
  driver_.SetContent(block);
  Suggest(u"ann5", 5);
  Suggest(u"bea2", 2);
  Suggest(u"cid5", 5);
  block->IM(account_);
  driver_.RunIdle();
  EXPECT_EQ(Logins(block->mpSuggestContactGrid), Strings{}) << "setting IM shows nothing";
  Update();
  // Five mutual friends come before two. ann5 and cid5 tie at 5 and appear in the order they were
  // added, which is also their alphabetical order.
  EXPECT_EQ(Logins(block->mpSuggestContactGrid), (Strings{"ann5", "cid5", "bea2"}));
  // Every row has its container style, whichever of the three it names.
  for (std::int32_t i = 0; i < 3; ++i) {
    auto tile = platform::as<xaml::FrameworkElement>(block->mpSuggestContactGrid->ContainerFromIndex(i));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->Style()) << i;
  }
  for (const char16_t* name : SuggestListBlock::kRowStyles) {
    EXPECT_TRUE(platform::as<xaml::Style>(block->Resources()->TryLookup(String(name)))) << String(name).ToUtf8();
  }
  // Selection: counted, read into one vector.
  std::vector<std::int32_t> counts;
  block->SelectionChanged.add(
      [&](const auto&, const Ref<GUI::CSuggestSelecetionChangedEventArgs>& e) { counts.push_back(e->SelectedCount()); });
  // Fetched before anything is selected: the later comparison expects the same vector back, now
  // filled, so a caller may keep hold of it.
  auto selected = block->SelectedContacts();
  // Row 2 is picked before row 0, which makes the expected "bea2", "ann5" the order of picking and
  // not the order of the rows.
  Select(block->mpSuggestContactGrid, 2);
  Select(block->mpSuggestContactGrid, 0);
  EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(block->SelectedContacts(), selected);
  EXPECT_EQ(Logins(selected), (Strings{"bea2", "ann5"}));
  block->Clear();
  EXPECT_EQ(block->mpSuggestContactGrid->ItemCount(), 0u);
}

TEST_F(SuggestListBlockTest, OneTapAddsFilesAndOpensTheChat) {
  auto block = Hosted();
  auto sam = Suggest(u"sam", 3);
  Update();
  ASSERT_EQ(GeneralGroups(), 0u);
  // Drops events raised while the block was set up, so that the list below holds what the tap
  // caused.
  hub_events_.clear();
  const auto mark = rig_.SessionLog(session_).size();
  TapAdd(block, 0);
  rig_.Settle();
  const std::string auth = ::LoadResourceString(u"add_contact_default_text").ToUtf8();
  EXPECT_EQ(rig_.SessionLog(session_, 0).size() > mark, true);
  Strings adds;
  for (const auto& e : rig_.SessionLog(session_)) {
    // rfind with start position 0 can match at the very beginning and nowhere else, so this tests
    // for a prefix without searching the whole entry.
    if (e.rfind("AddContact:", 0) == 0) adds.push_back(e);
  }
  EXPECT_EQ(adds, Strings{"AddContact:sam:" + std::string("{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}:") + auth + ":sam"});
  // The contact filed in the list is the suggested one itself, not a new contact with the same
  // login.
  EXPECT_EQ(account_->GetContacts()->FindContact(u"sam"), sam);
  ASSERT_EQ(GeneralGroups(), 1u);
  auto general = account_->GetContacts()->FindGroup(SuggestListBlock::kGeneralGroupLogin);
  EXPECT_EQ(general->GetContactCount(), 1);
  // Order counts: the contact's update is announced before the activation with reason 10, which
  // opens the chat.
  EXPECT_EQ(hub_events_, (Strings{"update 1 sam", "activation 10 sam"}));

  // Again, with the login in the list already: posted and announced, not
  // filed twice, and the group is not made again.
  hub_events_.clear();
  TapAdd(block, 0);
  rig_.Settle();
  adds.clear();
  for (const auto& e : rig_.SessionLog(session_)) {
    if (e.rfind("AddContact:", 0) == 0) adds.push_back(e);
  }
  // The session log is not cleared between the taps, so 2 means one entry from each: the second
  // tap posts its request again although the login is already in the list.
  EXPECT_EQ(adds.size(), 2u);
  EXPECT_EQ(GeneralGroups(), 1u);
  EXPECT_EQ(general->GetContactCount(), 1);
  EXPECT_EQ(hub_events_, (Strings{"update 1 sam", "activation 10 sam"}));
}

// ---- the add-contact page ----

class AddContactPageTest : public AccountPagesTest {
 protected:
  Ref<AddContactPage> OpenPage() { return Open<AddContactPage>(u"GUI.AddContactPage"); }
  // The form is fetched from the account and not from the page, so it can be reached whichever
  // page is shown.
  Ref<GUI::AddContactForm> Form() { return platform::as<GUI::AddContactForm>(account_->GetAddContactControl()); }
  void Activation(std::int32_t kind) {
    auto args = platform::make<GUI::CContactChatActivationArgs>();
    args->Contact(contact_);
    args->Reason = kind;
    auto hub = GUI::GetGUINotificationManager();
    // The event goes out through the shared hub, so the page gets it by its own subscription; the
    // idle run after it lets a navigation finish before the caller looks at the frame.
    hub->Raise(hub->ContactChatActivation, args);
    driver_.RunIdle();
  }
};

TEST_F(AddContactPageTest, ActiveViewMarginTable) {
  struct Case {
    double width;
    ApplicationViewState state;
    double left;
  };
  // The wide margin of 130 takes full-screen landscape and a width of 1366 or more; 1365.5 already
  // falls to 50. Filled and portrait get 50 even at 1920, while snapped gets 130 even at 320.
  const Case cases[] = {{1366, ApplicationViewState::FullScreenLandscape, 130},
                        {1365.5, ApplicationViewState::FullScreenLandscape, 50},
                        {1920, ApplicationViewState::Filled, 50},
                        {1920, ApplicationViewState::FullScreenPortrait, 50},
                        {320, ApplicationViewState::Snapped, 130}};
  // A page that is not the frame's: it reacts to no view state.
  auto page = platform::make<AddContactPage>();
  driver_.SetContent(page);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    driver_.SetWindowSize(c.width, 768);
    driver_.SetViewState(c.state);
    driver_.RunIdle();
    page->mpRootGrid->ActualWidth(c.width);  // the root's width, unrounded
    EXPECT_EQ(page->ActiveViewMargin(), xaml::Thickness(c.left, 0, 0, 0));
  }
}

TEST_F(AddContactPageTest, TheFormFillsTheAreaLessTheMargin) {
  driver_.SetWindowSize(1920, 1080);
  driver_.SetViewState(ApplicationViewState::FullScreenLandscape);
  auto page = OpenPage();
  auto form = Form();
  ASSERT_TRUE(form);
  ASSERT_EQ(page->mpActiveView->Children()->Size(), 1u);
  EXPECT_EQ(page->mpActiveView->Children()->GetAt(0), Ref<xaml::UIElement>(form->Control()));
  // The binding read the margin once, before the first layout.
  EXPECT_EQ(page->mpActiveViewGrid->Margin(), xaml::Thickness(50, 0, 0, 0));
  // Fixed sizes on the grid make the expected form size independent of how the rest of the page is
  // laid out.
  page->mpActiveViewGrid->Width(1790);
  page->mpActiveViewGrid->Height(900);
  driver_.RunIdle();
  // After layout the page is 1920 wide in landscape, so its margin is now 130 and the form gets
  // 1790 - 130 = 1660. Using the 50 still set on the grid would give 1740. The height is passed on
  // uncut.
  EXPECT_EQ(form->Width(), 1660);
  EXPECT_EQ(form->Height(), 900);
}

TEST_F(AddContactPageTest, ChatActivationsThatLeaveForTheMainPage) {
  for (std::int32_t kind : {1, 7, 3, 6, 8, 9, 10}) {
    SCOPED_TRACE(kind);
    // Opened anew in each round, because most reasons leave the page.
    OpenPage();
    Activation(kind);
    // Reasons 1 and 7 keep the page; the other five in the list leave it, and they pass no contact
    // along even though the event carries one.
    const bool leaves = kind != 1 && kind != 7;
    EXPECT_EQ(Shown(), leaves ? "GUI.MainPage" : "GUI.AddContactPage");
    EXPECT_FALSE(parameter_);
  }
}

TEST_F(AddContactPageTest, SnappingOpensTheMainPageWithTheMainContact) {
  OpenPage();
  driver_.SetViewState(ApplicationViewState::Snapped);
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.MainPage");
  EXPECT_FALSE(parameter_);

  // Leaving the snapped state first makes the later snap a real change of state, which is what the
  // page reacts to.
  driver_.SetViewState(ApplicationViewState::FullScreenLandscape);
  rig_.Gui().GetMainControl()->Contact(contact_);
  OpenPage();
  driver_.SetViewState(ApplicationViewState::Filled);
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.AddContactPage") << "another view state keeps the page";
  driver_.SetViewState(ApplicationViewState::Snapped);
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.MainPage");
  // Once the main control has a contact, it travels as a ContactRef; without one, as in the first
  // half, the parameter is null.
  auto ref = platform::as<GUI::ContactRef>(parameter_);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Contact(), contact_);
}

TEST_F(AddContactPageTest, AppBarShowsInformationOnlyForAPickedContact) {
  auto page = OpenPage();
  auto bar = page->mpAddContactPageAppBar;
  bar->IsOpen(true);
  driver_.RunIdle();
  EXPECT_EQ(page->mpContactInfoButton->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_FALSE(driver_.Click(page->mpContactInfoButton)) << "a collapsed button takes no click";
  page->OnContactInfoClick(nullptr, nullptr);  // and without a picked contact the handler stays
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.AddContactPage");
  bar->IsOpen(false);
  // Set while the bar is closed, so the next opening has to bring the button up.
  Form()->Contact(contact_);
  bar->IsOpen(true);
  driver_.RunIdle();
  EXPECT_EQ(page->mpContactInfoButton->Visibility(), xaml::Visibility::Visible);
  ASSERT_TRUE(driver_.Click(page->mpContactInfoButton));
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.ContactInfoPage");
  auto ref = platform::as<GUI::ContactRef>(parameter_);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Contact(), contact_);
}

TEST_F(AddContactPageTest, SigningOutTakesTheFormOutFirst) {
  auto page = OpenPage();
  std::vector<std::uint32_t> children_at_navigation;
  // Navigating is raised before the frame changes pages. Counting the children at that moment
  // shows that the form was already out by then; a count taken after the navigation could not tell
  // the order.
  frame_->Navigating.add([&](const auto&, const auto&) { children_at_navigation.push_back(page->mpActiveView->Children()->Size()); });
  page->mpAddContactPageAppBar->IsOpen(true);
  ASSERT_TRUE(driver_.Click(page->mpChangeUserButton));
  rig_.Settle();
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.LoginPage");
  // front() on an empty vector is undefined, so the test must stop here if no navigation was seen.
  ASSERT_FALSE(children_at_navigation.empty());
  EXPECT_EQ(children_at_navigation.front(), 0u);
}

TEST_F(AddContactPageTest, EveryVisitShowsTheSameFormAndLeavingGivesItBack) {
  auto first = OpenPage();
  auto form = Form();
  // Serves as a marker: finding the same text on the second visit shows that the form kept its
  // state and was not built again.
  form->mpSelectUserUIN->Text(u"typed before");
  frame_->Navigate(String(u"GUI.ContactInfoPage"));
  driver_.RunIdle();
  // An element can have one parent at a time, so the page being left must release the form before
  // the next page can take it in.
  EXPECT_EQ(first->mpActiveView->Children()->Size(), 0u);
  // UnsetValue means that no local margin is left at all, which is not the same as a margin of
  // zero.
  EXPECT_EQ(first->mpActiveViewGrid->ReadLocalValue(xaml::FrameworkElement::MarginProperty()),
            xaml::DependencyProperty::UnsetValue());
  auto second = OpenPage();
  // The pages differ while the form is the same object, so anything a page attaches to the form
  // outlives that page unless it is taken off on leaving.
  ASSERT_NE(first, second);
  EXPECT_EQ(Form(), form);
  ASSERT_EQ(second->mpActiveView->Children()->Size(), 1u);
  EXPECT_EQ(second->mpActiveView->Children()->GetAt(0), Ref<xaml::UIElement>(form->Control()));
  EXPECT_EQ(form->mpSelectUserUIN->Text(), u"typed before");
  // The first visit's size handler went with it: a resize of the first
  // page's area leaves the form as it is; the second page's area sizes it.
  auto control = form->Control();
  // Read before the first page's area is resized, as the values that must not move.
  const double width = control->Width();
  const double height = control->Height();
  Resize(first->mpActiveViewGrid, 700, 300);
  EXPECT_EQ(control->Width(), width);
  EXPECT_EQ(control->Height(), height);
  // The margin is asked of the page rather than written as a number, since it depends on the
  // current window width and view state.
  const double margin = second->ActiveViewMargin().Left;
  Resize(second->mpActiveViewGrid, 900, 500);
  EXPECT_EQ(control->Width(), 900 - margin);
  EXPECT_EQ(control->Height(), 500);
}

TEST_F(AddContactPageTest, WithoutAnAccountOnlyTheFrameIsShown) {
  // With the root account disposed there is no form to borrow; the page must still open, with an
  // empty area.
  rig_.Gui().GetIMContainer()->GetRootIM()->Dispose();
  auto page = OpenPage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mpActiveView->Children()->Size(), 0u);
  // Opening the bar asks for the picked contact, and that has to work without a form too: the
  // button simply stays collapsed.
  page->mpAddContactPageAppBar->IsOpen(true);
  driver_.RunIdle();
  EXPECT_EQ(page->mpContactInfoButton->Visibility(), xaml::Visibility::Collapsed);
}

}  // namespace
}  // namespace account_pages_test
