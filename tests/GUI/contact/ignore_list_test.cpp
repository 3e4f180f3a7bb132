// The account's ignore-list block and the contact permissions page that
// shows it: the rows follow the ignore group on every contact-list update,
// the selection, clearing, and the page's app bar, restore (kind-2
// permission changes through the real dispatchers to the test session),
// information, the snapped view, the missing account and repeated visits.
#include <gtest/gtest.h>

#include <mutex>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "tests/GUI/contact/account_pages_test_support.h"

namespace account_pages_test {
namespace {

using GUI::ContactPermitionsPage;
using GUI::IgnoreListBlock;

// Puts the account's ignore-list block straight into the window with no page around it, so the
// rows and selection checked here come from the block and the account model alone.
class IgnoreListBlockTest : public AccountPagesTest {
 protected:
  // The account's block, hosted by the window so its tiles exist.
  Ref<IgnoreListBlock> Hosted() {
    auto block = IgnoreBlock();
    // A tile exists once the grid has been laid out, and Select() asserts that it finds one.
    // Setting the content and running the idle pass must therefore come before any selection.
    driver_.SetContent(block);
    driver_.RunIdle();
    return block;
  }
};

TEST_F(IgnoreListBlockTest, RowsFollowTheIgnoreGroupOnEveryUpdate) {
  auto block = Hosted();
  EXPECT_EQ(block->IM(), account_);
  // The grid shows the very vector that GetRows() returns, so the block changes its rows in place
  // and does not hand the grid a new list.
  EXPECT_EQ(block->mpIgnoreContactGrid->ItemsSource(), Ref<platform::Object>(block->GetRows()));
  EXPECT_EQ(Logins(block->mpIgnoreContactGrid), Strings{});

  auto carl = Person(u"carl");
  auto dora = Person(u"dora");
  // Ignore() changes just the flag and the group. The rows stay empty until Update() raises the
  // contact-list event, which the next two checks pin down.
  Ignore(carl);
  Ignore(dora);
  EXPECT_EQ(Logins(block->mpIgnoreContactGrid), Strings{}) << "nothing before the update";
  Update();
  EXPECT_EQ(Logins(block->mpIgnoreContactGrid), (Strings{"carl", "dora"}));

  // A login differing only in case is another contact; it goes to the end.
  auto upper = Person(u"Carl");
  Ignore(upper);
  Update();
  EXPECT_EQ(Logins(block->mpIgnoreContactGrid), (Strings{"carl", "dora", "Carl"}));

  // Taken off (selected or not): gone after the next update.
  Select(block->mpIgnoreContactGrid, 1);
  // dora sits at index 1 and is selected when she leaves the group, so the update has to drop a
  // row whose tile is selected. The two remaining rows keep their relative order.
  account_->GetIgnoreGroup()->RemoveContactByLogin(u"dora");
  Update();
  EXPECT_EQ(Logins(block->mpIgnoreContactGrid), (Strings{"carl", "Carl"}));
  // An update that changes nothing keeps every row object.
  auto first = block->mpIgnoreContactGrid->ItemAt(0);
  Update();
  // Compares the row objects, not their logins: an update that rebuilt the list with equal rows
  // would pass a login check but fail here.
  EXPECT_EQ(block->mpIgnoreContactGrid->ItemAt(0), first);

  auto row = platform::as<GUI::IgnoreListContactDataItem>(first);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->GetStyleName(), u"GridViewContactItemTemplate");
  EXPECT_EQ(row->DefaultColor(), xaml::Colors::Transparent());
}

TEST_F(IgnoreListBlockTest, SelectionIsCountedAndReadIntoOneVector) {
  auto block = Hosted();
  // The rows take the order in which the contacts are ignored: carl 0, dora 1, eve 2, fred 3. The
  // indexes selected below rely on that.
  for (const char16_t* login : {u"carl", u"dora", u"eve", u"fred"}) Ignore(Person(login));
  Update();
  std::vector<std::uint32_t> counts;
  block->SelectionChanged.add([&](const auto& sender, const Ref<GUI::CIgnoreSelecetionChangedEventArgs>& e) {
    EXPECT_EQ(sender, Ref<platform::Object>(block));
    counts.push_back(e->SelectedCount());
  });
  // Fetched while nothing is selected and kept, so that the later call can be shown to return the
  // same object with new contents. A caller who needs a snapshot has to copy it.
  auto selected = block->SelectedContacts();
  EXPECT_EQ(selected->Size(), 0u);
  Select(block->mpIgnoreContactGrid, 0);
  Select(block->mpIgnoreContactGrid, 3);
  Select(block->mpIgnoreContactGrid, 2);
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(block->SelectedContacts(), selected) << "one vector, refilled";
  // The contacts come in the order of selection, not of rows: taps on 0, 3 and 2 give carl, fred,
  // eve.
  EXPECT_EQ(Logins(selected), (Strings{"carl", "fred", "eve"}));
  // Taking fred out leaves the other two in their order and raises the event again with the lower
  // count, 2.
  Select(block->mpIgnoreContactGrid, 3, false);
  EXPECT_EQ(counts.back(), 2u);
  EXPECT_EQ(Logins(block->SelectedContacts()), (Strings{"carl", "eve"}));
}

TEST_F(IgnoreListBlockTest, ClearListEmptiesAndTheNextUpdateRefills) {
  auto block = Hosted();
  Ignore(Person(u"carl"));
  Ignore(Person(u"dora"));
  Update();
  // Clearing empties the rows but not the account's ignore group, which is why the next update
  // brings both contacts back. The grid must still be tied to the same vector for them to show.
  account_->ActiveControls()->ClearIgnoreList();
  EXPECT_EQ(Logins(block->mpIgnoreContactGrid), Strings{});
  EXPECT_EQ(block->mpIgnoreContactGrid->ItemsSource(), Ref<platform::Object>(block->GetRows()));
  EXPECT_NO_THROW(Update());
  EXPECT_EQ(Logins(block->mpIgnoreContactGrid), (Strings{"carl", "dora"}));
  // The account's reset empties the list too.
  account_->Reset();
  EXPECT_EQ(Logins(block->mpIgnoreContactGrid), Strings{});
}

TEST_F(IgnoreListBlockTest, WithoutAnAccountOrGroupTheRowsStay) {
  // This block is made by hand, not taken from the account, so it has no IM until the test sets
  // one. An update that arrives in that state must be ignored without throwing.
  auto block = platform::make<IgnoreListBlock>();
  EXPECT_FALSE(block->IM());
  EXPECT_NO_THROW(Update());
  block->IM(account_);  // no ignore group yet
  EXPECT_EQ(block->GetRows()->Size(), 0u);
  Ignore(Person(u"carl"));
  block->IM(account_);  // setting IM refreshes
  EXPECT_EQ(block->GetRows()->Size(), 1u);
  // With no account the block stops following the group. Although carl is removed and an update is
  // raised, the old row remains, so clearing IM is not a way to empty the list.
  block->IM(nullptr);
  account_->GetIgnoreGroup()->RemoveContactByLogin(u"carl");
  EXPECT_NO_THROW(Update());
  EXPECT_EQ(block->GetRows()->Size(), 1u);
}

// ---- the contact permissions page ----

class ContactPermitionsPageTest : public AccountPagesTest {
 protected:
  Ref<ContactPermitionsPage> OpenPage() { return Open<ContactPermitionsPage>(u"GUI.ContactPermitionsPage"); }
  // Reaches the grid through the account's block and not through a page, so it gives the same grid
  // whichever page is hosting the block.
  Ref<controls::ListViewBase> Grid() { return IgnoreBlock()->mpIgnoreContactGrid; }
  // Counts the log entries that equal the request's name exactly; each comparison adds 0 or 1. The
  // total covers the session's whole log, not just the last click.
  std::size_t SentPermissions() {
    std::size_t n = 0;
    for (const auto& e : rig_.SessionLog(session_)) n += e == "ChangeContactPermissions";
    return n;
  }
};

TEST_F(ContactPermitionsPageTest, ShowsTheAccountsBlockWithItsFrame) {
  // No Update() call follows, so carl's row has to be there as a result of opening the page.
  Ignore(Person(u"carl"));
  auto page = OpenPage();
  ASSERT_TRUE(page);
  ASSERT_EQ(page->mpActiveView->Children()->Size(), 1u);
  EXPECT_EQ(page->mpActiveView->Children()->GetAt(0), Ref<xaml::UIElement>(IgnoreBlock()));
  // The page copies the panel's actual size to the block, so both must match after the first
  // layout.
  EXPECT_EQ(IgnoreBlock()->Width(), page->mpActiveView->ActualWidth());
  EXPECT_EQ(IgnoreBlock()->Height(), page->mpActiveView->ActualHeight());
  EXPECT_EQ(Logins(Grid()), Strings{"carl"});
  auto left = platform::as<xaml::media::imaging::BitmapImage>(page->mpSkinImageLeft->Source());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->UriSource(), u"ms-appx:///Resources/LoginPage/velkin/background_dots.png");
  for (const auto& part : std::vector<Ref<xaml::UIElement>>{page->BackButton, page->mpIgnoreContact_Title,
                                                            page->mpContactInfoButton, page->mpContactRestoreButton}) {
    EXPECT_TRUE(part);
  }
}

TEST_F(ContactPermitionsPageTest, SelectionOpensAndClosesTheAppBar) {
  Ignore(Person(u"carl"));
  Ignore(Person(u"dora"));
  auto page = OpenPage();
  auto bar = page->mpContactPermitionsPageAppBar;
  EXPECT_FALSE(bar->IsOpen());
  // The bar follows the number of selected rows, which runs 1, 2, 1, 0 through this test: it stays
  // open until the last one is deselected.
  Select(Grid(), 0);
  EXPECT_TRUE(bar->IsOpen());
  Select(Grid(), 1);
  EXPECT_TRUE(bar->IsOpen());
  Select(Grid(), 0, false);
  EXPECT_TRUE(bar->IsOpen());
  Select(Grid(), 1, false);
  EXPECT_FALSE(bar->IsOpen());
}

TEST_F(ContactPermitionsPageTest, RestoreSendsKindTwoForEachSelectedContactInOrder) {
  std::mutex lock;
  Strings sent;
  // The callback runs while the dispatchers work and so takes the lock before it writes. The test
  // reads the list after Settle(), when the requests have been answered.
  session_->AnswerWith("ChangeContactPermissions", {0, [&](XOBRA_CBaseOperationData& r) {
                                                      auto& op = static_cast<XOBRA_CContactOperationData&>(r);
                                                      std::lock_guard<std::mutex> g(lock);
                                                      sent.push_back(String(op.GetLogin().ToPlatformString()).ToUtf8() +
                                                                     " " + std::to_string(op.GetPermissionKind()));
                                                    },
                                                    {},
                                                    {}});
  auto carl = Person(u"carl");
  auto dora = Person(u"dora");
  auto eve = Person(u"eve");
  for (const auto& c : {carl, dora, eve}) Ignore(c);
  auto page = OpenPage();
  // Selected against row order, eve before carl, so the expected requests show that restoring
  // follows the selection order.
  Select(Grid(), 2);
  Select(Grid(), 0);
  // A handler added after the page's runs as the page's click returns.
  std::vector<bool> ignored_at_click;
  // Starts at 99, a count this test cannot reach, so a click handler that never ran would not pass
  // for one that saw no requests.
  std::size_t sent_at_click = 99;
  page->mpContactRestoreButton->Click.add([&](const auto&, const auto&) {
    ignored_at_click = {eve->IsIgnored(), carl->IsIgnored()};
    sent_at_click = SentPermissions();
  });
  ASSERT_TRUE(driver_.Click(page->mpContactRestoreButton));
  // The account changes the model when the requests leave, after the click.
  EXPECT_EQ(ignored_at_click, (std::vector<bool>{true, true}));
  EXPECT_EQ(sent_at_click, 0u);
  rig_.Settle();
  // The core's numbering of kind 2 ("stop ignoring") is 5.
  EXPECT_EQ(sent, (Strings{"eve 5", "carl 5"}));
  EXPECT_FALSE(eve->IsIgnored());
  EXPECT_FALSE(carl->IsIgnored());
  EXPECT_TRUE(dora->IsIgnored());
  driver_.RunIdle();
  // The test raises no update itself; the restore has to take eve and carl off the list, leaving
  // the unselected dora.
  EXPECT_EQ(Logins(Grid()), Strings{"dora"});
}

TEST_F(ContactPermitionsPageTest, ARefusalPutsTheContactBackWithItsMessage) {
  auto carl = Person(u"carl");
  Ignore(carl);
  auto page = OpenPage();
  Select(Grid(), 0);
  ASSERT_TRUE(driver_.Click(page->mpContactRestoreButton));
  rig_.Settle();
  // No answer was set up, so the request is kept waiting. The contact already reads as not
  // ignored: the model changes when the request leaves, before the outcome is known.
  ASSERT_EQ(SentPermissions(), 1u);
  EXPECT_FALSE(carl->IsIgnored());
  rig_.OnRoot([&] { session_->AnswerKept("ChangeContactPermissions", {7, {}, {}, {}}); });
  rig_.Settle();
  driver_.RunIdle();
  // The refusal has to undo that early change in both places, the contact's flag and the row, and
  // tell the user through a dialog.
  EXPECT_TRUE(carl->IsIgnored());
  EXPECT_EQ(Logins(Grid()), Strings{"carl"});
  EXPECT_NE(Dialog(), "<no dialog>");
}

TEST_F(ContactPermitionsPageTest, EmptySelectionDoesNothingAndInfoOpensTheLastSelected) {
  for (const char16_t* login : {u"carl", u"dora", u"eve"}) Ignore(Person(login));
  auto page = OpenPage();
  ASSERT_TRUE(driver_.Click(page->mpContactRestoreButton));
  ASSERT_TRUE(driver_.Click(page->mpContactInfoButton));
  // Settling before the count gives a wrongly posted request time to reach the log.
  rig_.Settle();
  EXPECT_EQ(SentPermissions(), 0u);
  EXPECT_EQ(Shown(), "GUI.ContactPermitionsPage");
  Select(Grid(), 1);
  Select(Grid(), 2);
  // carl is selected last but is row 0, so the page cannot pass by taking the last row (eve) or
  // the first selection (dora).
  Select(Grid(), 0);
  ASSERT_TRUE(driver_.Click(page->mpContactInfoButton));
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.ContactInfoPage");
  auto ref = platform::as<GUI::ContactRef>(parameter_);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Contact()->Login(), u"carl");
  // Leaving gave the block back.
  EXPECT_EQ(page->mpActiveView->Children()->Size(), 0u);
}

TEST_F(ContactPermitionsPageTest, SnappingGoesBack) {
  // Puts a page into the frame's history first, so that going back has somewhere to lead.
  frame_->Navigate(String(u"GUI.ContactInfoPage"));
  auto page = OpenPage();
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::Filled);
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.ContactPermitionsPage");
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::Snapped);
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.ContactInfoPage");
  EXPECT_EQ(page->mpActiveView->Children()->Size(), 0u);
  // A page no longer on show moves nothing.
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
  // The state was moved away from Snapped just before, so this is a real change that a handler
  // left behind by the old page would react to.
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::Snapped);
  driver_.RunIdle();
  EXPECT_EQ(Shown(), "GUI.ContactInfoPage");
}

TEST_F(ContactPermitionsPageTest, VisitsShareOneBlockWithOneParentAndOneHandler) {
  Ignore(Person(u"carl"));
  auto first = OpenPage();
  auto block = IgnoreBlock();
  auto second = OpenPage();
  // Both pages are held by the test, so differing pointers mean two live pages. The block belongs
  // to the account and is handed from one to the other.
  ASSERT_NE(first, second);
  // An element can have one parent in XAML, so the page being left must release the block before
  // the next one adds it.
  EXPECT_EQ(first->mpActiveView->Children()->Size(), 0u);
  ASSERT_EQ(second->mpActiveView->Children()->Size(), 1u);
  EXPECT_EQ(second->mpActiveView->Children()->GetAt(0), Ref<xaml::UIElement>(block));
  EXPECT_EQ(IgnoreBlock(), block);
  // Only the page on show follows the selection: the first page's handler
  // went with its visit.
  Select(Grid(), 0);
  EXPECT_TRUE(second->mpContactPermitionsPageAppBar->IsOpen());
  EXPECT_FALSE(first->mpContactPermitionsPageAppBar->IsOpen());
  // So did its size handler: a resize of the first page's panel leaves the
  // block at the second page's size; the second page's panel still sizes it.
  const double width = block->Width();
  const double height = block->Height();
  // A block that was never sized would make the comparisons after the first resize meaningless.
  ASSERT_GT(width, 0);
  Resize(first->mpActiveView, 111, 222);
  EXPECT_EQ(block->Width(), width);
  EXPECT_EQ(block->Height(), height);
  Resize(second->mpActiveView, 333, 444);
  EXPECT_EQ(block->Width(), 333);
  EXPECT_EQ(block->Height(), 444);
}

TEST_F(ContactPermitionsPageTest, WithoutAnAccountOnlyTheFrameIsShown) {
  // Disposed before the page is made, so the page finds no account and hosts no block. Its buttons
  // must then cope with having no selection to read.
  rig_.Gui().GetIMContainer()->GetRootIM()->Dispose();
  auto page = OpenPage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mpActiveView->Children()->Size(), 0u);
  EXPECT_NO_THROW(driver_.Click(page->mpContactRestoreButton));
  EXPECT_NO_THROW(driver_.Click(page->mpContactInfoButton));
}

}  // namespace
}  // namespace account_pages_test
