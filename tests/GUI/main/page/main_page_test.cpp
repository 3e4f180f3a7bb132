// The main page end to end: the real GUI dispatcher and root dispatcher,
// test sessions of a Velkin account (ann) and a Tazu account (123) whose
// contact lists reach the GUI as the core reports them, the real main
// control hosted by the page, and the test driver's window. Commands are
// raised on the hub as the bar's buttons raise them; what they ask of the
// core is read from the sessions' journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/contact/add_group_control.h"
#include "GUI/contact/contact_rename_control.h"
#include "GUI/main/appbar_button.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/main_control.h"
#include "GUI/main/main_page.h"
#include "GUI/model/active_chat_group.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "platform/background/background_execution_manager.h"
#include "platform/core/box.h"
#include "platform/resources/string_resources.h"
#include "platform/storage/system_pickers.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/recording_call_manager.h"

namespace main_page_test {
namespace {

using GUI::CBaseIM;
using GUI::CContact;
using GUI::CGroup;
using GUI::MainPage;
using platform::make;
using platform::Ref;
using platform::String;
using platform::background::BackgroundAccessStatus;
using platform::background::BackgroundExecutionManager;
using platform::ui::viewmanagement::ApplicationView;
using platform::ui::viewmanagement::ApplicationViewState;
namespace xaml = platform::xaml;
namespace popups = platform::ui::popups;
using Names = std::vector<std::string>;

// A page the commands navigate to: keeps its navigation parameter.
class TargetPage : public xaml::controls::Page {
 public:
  // Null when the navigation carried no parameter, as the add-contact command does. The tests cast
  // it to GUI::ContactRef, and a failed cast also gives null.
  Ref<platform::Object> parameter;

 protected:
  void OnNavigatedTo(const Ref<xaml::navigation::NavigationEventArgs>& e) override { parameter = e->Parameter(); }
};

// The calls the main control starts.
class Calls : public velkin_test::RecordingCallManager {
 public:
  // Records the call as "login type" and starts nothing, so an audio call to carl reads "carl 0"
  // and a video call "carl 1".
  void StartCall(const Ref<CContact>& contact, std::int32_t type) override {
    started.push_back(contact->Login().ToUtf8() + " " + std::to_string(type));
  }
  Names started;
};

// The factory ignores the settings it is given and hands out the recorder passed in, so the GUI
// reports its calls to the same object the test reads. The lambda holds its own reference to it.
GUI::CGUIDispatcher::Parts PartsWith(const Ref<Calls>& calls) {
  GUI::CGUIDispatcher::Parts parts;
  parts.callManager = [calls](const Ref<GUI::CSettings>&) { return Ref<GUI::CCallManager>(calls); };
  return parts;
}

// Holds one complete GUI for each test. Commands take their target from two places: the contact
// open in the main control (Open) and the contact or group last right-tapped (RightTap). A typical
// test signs in, sets one or both, takes Mark(), raises a Command and reads the journal from that
// mark with Core().
class MainPageTest : public ::testing::Test {
 protected:
  // Changes process-wide settings (language, page types, background access, unsnapping) before
  // anything is shown. The GUI itself starts later, in SignIn, so a test must call SignIn before
  // it touches an account, the frame or the main control.
  MainPageTest() : rig_(PartsWith(calls_)) {
    // The packaged English texts.
    saved_language_ = platform::resources::ResourceLoader::Default().Language();
    // The language is set before the cache is cleared, so texts already looked up in another
    // language are fetched again in English. The tests compare literal texts such as "Yes" and
    // "Group chat 2".
    platform::resources::ResourceLoader::Default().Language(u"en-US");
    platform::resources::ResourceLoader::Default().ClearCache();
    // The frame creates pages by type name. The main page is the real one, while the three pages
    // that commands navigate to are replaced by TargetPage, so a test can read what was passed to
    // them.
    xaml::TypeActivator::Register(GUI::kMainPageType, [] { return make<MainPage>(); });
    for (const char16_t* page : {GUI::kAddContactPageType, GUI::kContactInfoPageType, GUI::kCreateMultichatPageType}) {
      xaml::TypeActivator::Register(page, [] { return make<TargetPage>(); });
    }
    // Decided: showing the page asks nothing unless a test says so.
    BackgroundExecutionManager::SetAccessStatus(BackgroundAccessStatus::Denied);
    // A request for access then waits until a test completes it, which lets the test look at the
    // state while the question is still open.
    BackgroundExecutionManager::HoldRequestsForTest(true);
    ApplicationView::SetUnsnapAllowedForTest(false);
  }
  // Runs while rig_ and the other members are still alive. Dialogs, popups and the settings
  // changed by the constructor belong to the process, so anything left behind here would show up
  // in the next test.
  ~MainPageTest() override {
    while (popups::MessageDialog::Showing()) popups::MessageDialog::Dismiss();
    for (const auto& p : xaml::controls::primitives::Popup::OpenPopups()) p->IsOpen(false);
    BackgroundExecutionManager::HoldRequestsForTest(false);
    ApplicationView::SetUnsnapAllowedForTest(true);
    // SignIn may have stopped at an assertion before a main control existed, so its presence is
    // checked first. The events are detached before the last Settle, while the dispatchers can
    // still run what is queued.
    if (rig_.Gui().HasMainControl()) rig_.Gui().GetMainControl()->DetachEvents();
    rig_.Settle();
    // The cache is cleared after the language is put back; otherwise English texts fetched during
    // the test would be served under the restored language.
    platform::resources::ResourceLoader::Default().Language(saved_language_);
    platform::resources::ResourceLoader::Default().ClearCache();
  }

  // ann on Velkin: "home" with carl, dora and Ann (login 12345), an empty
  // "work", and a group chat; 123 on Tazu: "Work" with walt. Both lists
  // reported; the main page shows.
  void SignIn() {
    // A failed ASSERT in this helper returns from the helper and not from the test that called it.
    // The steps depend on each other: sessions exist after the sign-ins, their trees are filled
    // next, and the GUI learns of them from the reports.
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    rig_.AddTazuAccount(u"123");
    ann_session_ = rig_.Session(u"ann", u"velkin");
    bob_session_ = rig_.Session(u"123", u"tazu");
    ASSERT_TRUE(ann_session_ && bob_session_);
    // Fills the core's tree only; the GUI has none of these contacts until ReportContactList.
    // Ann's login differs from her nick so that a text such as "Ann (12345)" shows which of the
    // two went where.
    AddGroup(ann_session_, u"home", {{u"carl", u"Carl"}, {u"dora", u"Dora"}, {u"12345", u"Ann"}});
    AddGroup(ann_session_, u"work", {});
    AddGroup(bob_session_, u"Work", {{u"walt", u"Walt"}});
    rig_.ReportContactList(ann_session_);
    rig_.ReportContactList(bob_session_);
    // The reports have to reach the GUI model before the lookups below, which would otherwise find
    // no contacts.
    rig_.Settle();
    ann_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    bob_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"123", u"tazu");
    ASSERT_TRUE(ann_ && bob_);
    ASSERT_TRUE(Page());
    ASSERT_TRUE(Contact(ann_, u"carl") && Contact(bob_, u"walt"));
  }

  // Builds the group in the session's own tree on the root side. The key serves as both login and
  // nick, so GUI lookups and dialog texts use the same word. An empty contact list gives an empty
  // group.
  void AddGroup(const std::shared_ptr<container_test::TestSession>& session, const char16_t* key,
                std::vector<std::pair<const char16_t*, const char16_t*>> contacts) {
    // The lambda captures the arguments by reference, so it must have finished by the time OnRoot
    // returns.
    rig_.OnRoot([&] {
      auto group = std::make_shared<XOBRA_CCLGroup>();
      group->SetLogin(XOBRA_CString(key));
      group->SetNick(XOBRA_CString(key));
      // The group joins the tree before its contacts, which are then added under it.
      session->AddGroupToTree(group);
      for (const auto& [login, nick] : contacts) {
        auto c = session->CreateContact(session->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
        c->SetLogin(XOBRA_CString(login));
        c->SetNick(XOBRA_CString(nick));
        session->AddContactToTree(c, group);
      }
    });
  }

  // Searches the GUI's model of the account, not the session's tree, and gives null when the login
  // is unknown there.
  static Ref<CContact> Contact(const Ref<CBaseIM>& account, const char16_t* login) {
    return account->GetContacts()->FindContact(login);
  }
  static Ref<CGroup> Group(const Ref<CBaseIM>& account, const char16_t* login) {
    return account->GetContacts()->FindGroup(login);
  }
  Ref<xaml::controls::Frame> Frame() { return rig_.Gui().GetActivePages()->GetRootFrame(); }
  // Null while a page of another type is shown, for example after a navigating command. Callers
  // that use the result directly need the main page on screen. Target() works the same way for the
  // replaced pages.
  Ref<MainPage> Page() { return platform::as<MainPage>(Frame()->Content()); }
  Ref<GUI::MainControl> Main() { return rig_.Gui().GetMainControl(); }
  Ref<TargetPage> Target() { return platform::as<TargetPage>(Frame()->Content()); }
  // Makes the contact the open chat, which is the target of most contact commands. It does not
  // select it for the bar; RightTap does that.
  void Open(const Ref<CContact>& c) { Main()->Contact(c); }
  // Returns after the queued work has run, so the caller can check the results at once. A dialog
  // or popup raised by the command stays open, because nothing here answers it.
  void Command(std::int32_t id) {
    auto hub = rig_.Gui().GetNotificationManager();
    hub->RaiseAppbarCommand(id);
    rig_.Settle();
  }
  // Raises the main control's event as a tap on a list item would. Nothing is settled afterwards:
  // the tests expect the bar to be open as soon as this returns.
  void RightTap(const Ref<CContact>& c, const Ref<CGroup>& g) {
    auto args = make<GUI::CSelectItemEventArgs>();
    args->Contact(c);
    args->Group(g);
    Main()->ItemRightTapped.invoke(Main(), args);
  }
  // Shows a fresh main page (with an optional parameter).
  void ShowPage(const Ref<platform::Object>& parameter = nullptr) {
    // Navigating to the type already shown still creates another page, so a reference taken from
    // Page() earlier then points to the page left behind.
    Frame()->Navigate(String(GUI::kMainPageType), parameter);
    rig_.Settle();
  }
  bool BarOpen() { return Page()->mpMainPageAppBar->IsOpen(); }

  // The session's operations since `from` (with the session's tag).
  Names Core(std::size_t from, const std::string& tag_and_operation) {
    // Gathers the journal lines that begin with the given text, from index `from` on. The longer
    // the text, the narrower the match: "s:" takes the operations of both sessions, "s:123/tazu:"
    // those of the second account, and "s:123/tazu:RemoveContact" one kind of operation.
    Names out;
    const auto all = rig_.Log().Events();
    for (std::size_t i = from; i < all.size(); ++i) {
      // rfind with position 0 matches at the start of the line only, so the text turning up later
      // in an entry does not count.
      if (all[i].rfind(tag_and_operation, 0) == 0) out.push_back(all[i]);
    }
    return out;
  }
  // The journal's present length. Taken after the set-up and before the command, it keeps the
  // sign-in's own operations out of the count.
  std::size_t Mark() { return rig_.Log().Events().size(); }
  static std::string Text(const Ref<popups::MessageDialog>& d) { return d ? d->Content().ToUtf8() : "<none>"; }

  // The labels a bar's panels show, left then right.
  static Names Labels(const Ref<xaml::controls::Panel>& left, const Ref<xaml::controls::Panel>& right) {
    // Anything that is not an AppbarButton becomes "|", and "/" closes each panel. A left panel
    // with button A and a separator, next to a right panel with button B, gives A, |, /, B, /. A
    // button in the wrong panel therefore changes the result as well as a wrong label does.
    Names out;
    for (const auto& panel : {left, right}) {
      for (std::uint32_t i = 0; i < panel->Children()->Size(); ++i) {
        auto button = platform::as<GUI::AppbarButton>(panel->Children()->GetAt(i));
        out.push_back(button ? button->LabelText().ToUtf8() : "|");
      }
      out.push_back("/");
    }
    return out;
  }
  // What the manager fills for a context, on panels of its own.
  template <class Fill>
  Names Expected(Fill fill) {
    // Uses the real manager on panels that no page owns, so the page's bar is untouched. The
    // manager sees the page and accounts as they are now; call this in the same state in which the
    // bar will open.
    auto left = make<xaml::controls::StackPanel>();
    auto right = make<xaml::controls::StackPanel>();
    fill(*rig_.Gui().GetAppbarManager(), AppbarPage(), left, right);
    return Labels(left, right);
  }
  GUI::AppbarManager::Page AppbarPage() { return Page(); }

  // Declared before rig_ because rig_'s constructor takes it: members are initialised in
  // declaration order, whatever the initialiser list says. It is also destroyed after rig_.
  Ref<Calls> calls_ = make<Calls>();
  velkin_test::GuiEndToEnd rig_;
  xaml::testing::XamlTestDriver driver_;
  String saved_language_;
  // The core's side of the two accounts, used to fill the trees and to read recorded requests.
  // bob_session_ is account 123 on Tazu. Both are empty until SignIn.
  std::shared_ptr<container_test::TestSession> ann_session_, bob_session_;
  // The GUI's models of the same two accounts, in the same order: ann_ was signed in first, bob_
  // was added second.
  Ref<CBaseIM> ann_, bob_;
};

// ---- hosting ----

TEST_F(MainPageTest, TheAccountShowsThePageHostingTheMainControlAtItsSize) {
  SignIn();
  auto page = Page();
  ASSERT_EQ(page->mpView->Children()->Size(), 1u);
  // Compares identity: the page must host the dispatcher's own control, not another one of the
  // same type.
  EXPECT_EQ(page->mpView->Children()->GetAt(0), Ref<xaml::UIElement>(Main()));
  // The view's parts and pictures.
  ASSERT_TRUE(page->mpSkinImageLeft && page->mpSkinImageRight && page->mpAppBarLeftPath && page->mpAppBarRightPath);
  EXPECT_TRUE(page->FullScreenLandscape && page->Filled && page->FullScreenPortrait && page->Snapped);
  auto left = platform::as<xaml::media::imaging::BitmapImage>(page->mpSkinImageLeft->Source());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->UriSource(), String(MainPage::kSkinLeft));
  // The size follows the page.
  driver_.SetWindowSize(1100, 700);
  rig_.Settle();
  driver_.RunIdle();
  EXPECT_EQ(Main()->Width(), page->ActualWidth());
  EXPECT_EQ(Main()->Height(), page->ActualHeight());
  // Ties the comparison to the new size. Without it, the two checks above would also hold if page
  // and control had both kept their old size.
  EXPECT_EQ(page->ActualWidth(), 1100);
}

TEST_F(MainPageTest, ANewMainPageTakesTheControlOverAndOpensItsContact) {
  SignIn();
  auto first = Page();
  auto carl = Contact(ann_, u"carl");
  ShowPage(make<GUI::ContactRef>(carl));
  auto second = Page();
  ASSERT_NE(first, second);
  // An element has one parent at a time, so the old page must let go of the control before the new
  // one can take it.
  EXPECT_EQ(first->mpView->Children()->Size(), 0u);
  ASSERT_EQ(second->mpView->Children()->Size(), 1u);
  EXPECT_EQ(second->mpView->Children()->GetAt(0), Ref<xaml::UIElement>(Main()));
  EXPECT_EQ(Main()->Contact(), carl);
}

TEST_F(MainPageTest, TheParameterIsReadOnlyOutsideTheSnappedViewAndMustBeAContactRef) {
  SignIn();
  auto carl = Contact(ann_, u"carl");
  auto dora = Contact(ann_, u"dora");
  // With carl open beforehand, an ignored parameter leaves carl and a parameter that was read
  // would show dora.
  Open(carl);
  // Snapped: the parameter is ignored.
  driver_.SetViewState(ApplicationViewState::Snapped);
  ShowPage(make<GUI::ContactRef>(dora));
  EXPECT_EQ(Main()->Contact(), carl);
  driver_.SetViewState(ApplicationViewState::FullScreenLandscape);
  rig_.Settle();
  // A contact gone by now opens nothing, and the tabs are still rebuilt.
  Ref<GUI::ContactRef> gone;
  {
    // The block holds the only lasting reference to this contact. ContactRef does not keep it
    // alive, as the assertion after the block confirms.
    auto temp = ann_->CreateContact();
    gone = make<GUI::ContactRef>(temp);
  }
  ASSERT_FALSE(gone->Contact());
  // The tabs are emptied first, so any tab found after the navigation must come from the rebuild.
  Main()->mpActiveTabs->RemoveAllTabs();
  ShowPage(gone);
  EXPECT_EQ(Main()->Contact(), carl);
  EXPECT_GT(Main()->mpActiveTabs->mpPanels->Children()->Size(), 0u);
  // Anything else is a caller's fault: the navigation fails.
  EXPECT_THROW(Frame()->Navigate(String(GUI::kMainPageType), platform::box(5)), platform::InvalidCastException);
}

// ---- the application bar ----

TEST_F(MainPageTest, TheBarIsFilledForTheFirstContextThatApplies) {
  SignIn();
  auto carl = Contact(ann_, u"carl");
  auto walt = Contact(bob_, u"walt");
  auto home = Group(ann_, u"home");
  using M = GUI::AppbarManager;
  using P = M::PanelRef;
  using Fill = std::function<void(M&, const M::Page&, P, P)>;
  // Each function fills the bar for one fixed target, in the way the page is expected to when that
  // context wins. The table below pairs them with the situations.
  const Fill carl_bar = [&](M& m, const M::Page& p, P l, P r) { m.FillContactBar(p, l, r, carl); };
  const Fill walt_bar = [&](M& m, const M::Page& p, P l, P r) { m.FillContactBar(p, l, r, walt); };
  const Fill home_bar = [&](M& m, const M::Page& p, P l, P r) { m.FillGroupBar(p, l, r, home); };
  const Fill main_bar = [&](M& m, const M::Page& p, P l, P r) { m.FillMainBar(p, l, r, carl); };
  // The bars offer commands while the first account is online.
  ann_->Status(ann_->CreateStatus(GUI::kStatusOnline, 1));
  // The test can only tell which bar was chosen if the labels differ, so the group bar is checked
  // against the contact bar and the main bar first.
  ASSERT_NE(Expected(walt_bar), Expected(home_bar));
  ASSERT_NE(Expected(main_bar), Expected(home_bar));
  struct Case {
    const char* name;
    bool snapped_history;
    Ref<CContact> contact;
    Ref<CGroup> group;
    Fill bar;
  };
  // The rows follow the order of precedence. In the first, walt and home are both right-tapped and
  // yet carl's bar is expected, because snapped history mode goes by the open contact. With the
  // view not snapped, a selected contact beats a selected group, and the main bar is what remains.
  const Case cases[] = {
      {"snapped history mode: the open contact", true, walt, home, carl_bar},
      {"a right-tapped contact", false, walt, nullptr, walt_bar},
      {"a right-tapped group", false, nullptr, home, home_bar},
      {"a contact, then a group", false, walt, home, walt_bar},
      {"nothing: the main bar", false, nullptr, nullptr, main_bar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(carl);
    if (c.snapped_history) {
      driver_.SetViewState(ApplicationViewState::Snapped);
      rig_.Settle();
      Main()->HistoryMode(true);
    }
    // Computed once the view state and history mode are in place and before the bar opens, so both
    // fillings see the same conditions.
    const Names expected = Expected(c.bar);
    ASSERT_FALSE(expected.empty());
    auto page = Page();
    if (c.contact || c.group) {
      // Contact and group arrive as two separate taps. In the row with both, the group is tapped
      // last and walt's bar must still be there, so precedence decides and not the latest tap.
      if (c.contact) RightTap(c.contact, nullptr);
      if (c.group) RightTap(nullptr, c.group);
    } else {
      // No tap has set a selection, so the bar is opened directly and has to fill itself for the
      // main context.
      page->mpMainPageAppBar->IsOpen(true);
    }
    EXPECT_TRUE(page->mpMainPageAppBar->IsOpen());
    EXPECT_EQ(Labels(page->mpAppBarLeftPath, page->mpAppBarRightPath), expected);
    // Closing forgets the selection and empties both panels.
    page->mpMainPageAppBar->IsOpen(false);
    EXPECT_FALSE(page->SelectedContact());
    EXPECT_FALSE(page->SelectedGroup());
    EXPECT_EQ(page->mpAppBarLeftPath->Children()->Size(), 0u);
    EXPECT_EQ(page->mpAppBarRightPath->Children()->Size(), 0u);
    // History mode and view state are put back because the next row runs on the same control and
    // window.
    Main()->HistoryMode(false);
    driver_.SetViewState(ApplicationViewState::FullScreenLandscape);
    rig_.Settle();
  }
}

TEST_F(MainPageTest, EveryCommandClosesTheBar) {
  SignIn();
  // A mix of commands that navigate, ask, open popups or find nothing to do; closing the bar must
  // not depend on which of these happens.
  for (std::int32_t id : {1, 2, 3, 4, 7, 10, 11, 12, 13, 14, 15, 16, 17, 25, 26, 30, 31, 60, 61, 80, 81, 82}) {
    SCOPED_TRACE(id);
    // The previous command may have navigated to another page, in which case a main page is
    // brought back first.
    if (!Page()) ShowPage();
    // An open contact and a selected group together give both contact and group commands something
    // to act on.
    Open(Contact(ann_, u"dora"));
    RightTap(nullptr, Group(ann_, u"home"));
    // Kept in a local, since the command may navigate away and Page() would then be null while
    // this page's bar still has to be checked.
    auto page = Page();
    ASSERT_TRUE(page->mpMainPageAppBar->IsOpen());
    Command(id);
    EXPECT_FALSE(page->mpMainPageAppBar->IsOpen());
    while (popups::MessageDialog::Showing()) popups::MessageDialog::Dismiss();
    for (const auto& p : xaml::controls::primitives::Popup::OpenPopups()) p->IsOpen(false);
  }
}

TEST_F(MainPageTest, APageThatIsNotShownRunsNoCommand) {
  SignIn();
  // This reference keeps the page alive after it is replaced, so it is still there to react
  // wrongly when the hub raises a command.
  Ref<MainPage> old = Page();
  ShowPage();
  old->mpMainPageAppBar->IsOpen(true);
  Open(Contact(ann_, u"carl"));
  Command(GUI::acClearHistory);
  // One dialog, from the page shown; the old page's bar stays as it was.
  ASSERT_TRUE(popups::MessageDialog::Showing());
  // A page closes its bar when it runs a command, so a bar that is still open shows that the old
  // page did not run this one.
  EXPECT_TRUE(old->mpMainPageAppBar->IsOpen());
  popups::MessageDialog::Dismiss();
  // Run once, not twice: one navigation.
  const auto depth = Frame()->BackStackDepth();
  Command(GUI::acAddContact);
  EXPECT_TRUE(Target());
  EXPECT_EQ(Frame()->BackStackDepth(), depth + 1);
}

// ---- commands ----

TEST_F(MainPageTest, NavigatingCommandsUnsnapFirstAndPassTheirContact) {
  SignIn();
  auto carl = Contact(ann_, u"carl");
  struct Case {
    std::int32_t id;
    const char16_t* page;
    bool with_contact;
  };
  for (const Case& c : {Case{GUI::acAddContact, GUI::kAddContactPageType, false},
                        Case{GUI::acContactInfo, GUI::kContactInfoPageType, true},
                        Case{GUI::acCreateMultichat, GUI::kCreateMultichatPageType, true}}) {
    SCOPED_TRACE(c.id);
    // The command of the previous round left a target page on screen, so each round starts from a
    // new main page.
    ShowPage();
    Open(carl);
    driver_.SetViewState(ApplicationViewState::Snapped);
    // The count runs on for the whole process; only its growth is compared.
    const int tries = ApplicationView::TryUnsnapCount();
    Command(c.id);
    EXPECT_EQ(ApplicationView::TryUnsnapCount(), tries + 1);
    ASSERT_TRUE(Target());
    EXPECT_EQ(Frame()->CurrentSourcePageType().Name, String(c.page));
    auto ref = platform::as<GUI::ContactRef>(Target()->parameter);
    EXPECT_EQ(static_cast<bool>(ref), c.with_contact);
    // Identity is checked for the profile alone. The group chat command also passes a ContactRef,
    // but to a newly created draft and not to carl.
    if (c.id == GUI::acContactInfo) EXPECT_EQ(ref->Contact(), carl);
    driver_.SetViewState(ApplicationViewState::FullScreenLandscape);
  }
  // Without an open contact the profile opens nothing.
  ShowPage();
  Main()->Contact(nullptr);
  // With nothing open there is no profile to show, so the main page must remain.
  Command(GUI::acContactInfo);
  EXPECT_TRUE(Page());
}

TEST_F(MainPageTest, CloseChatActsOnTheRightTappedContactOnly) {
  SignIn();
  auto carl = Contact(ann_, u"carl");
  auto dora = Contact(ann_, u"dora");
  // The contacts are put into the active chat group directly, so the test does not rely on
  // messages or opened chats to get them there.
  auto chats = platform::as<GUI::CActiveChatGroup>(Main()->GetContactsList()->ActiveChat()->Group());
  ASSERT_TRUE(chats);
  chats->AddContact(carl);
  chats->AddContact(dora);
  Open(carl);
  Command(GUI::acCloseChat);
  // carl is open but nothing is right-tapped, so the command has no target. This is the difference
  // from commands such as ignore, which take the open contact.
  EXPECT_TRUE(carl->IsInActiveChatGroup());
  RightTap(dora, nullptr);
  Command(GUI::acCloseChat);
  EXPECT_FALSE(dora->IsInActiveChatGroup());
  EXPECT_TRUE(carl->IsInActiveChatGroup());
}

TEST_F(MainPageTest, IgnoreGoesThroughTheContactsOwnSessionThenClosesTheChat) {
  SignIn();
  // walt belongs to the second account. A command sent through the first account by mistake would
  // be journaled under ann, which is checked below.
  auto walt = Contact(bob_, u"walt");
  Open(walt);
  const auto from = Mark();
  Command(GUI::acIgnoreContact);
  EXPECT_EQ(Core(from, "s:123/tazu:ChangeContactPermissions").size(), 1u);
  EXPECT_TRUE(Core(from, "s:ann/velkin:ChangeContactPermissions").empty());
  auto record = bob_session_->Record<XOBRA_CContactOperationData>("ChangeContactPermissions");
  ASSERT_TRUE(record);
  EXPECT_EQ(container_test::Narrow(record->GetLogin()), "walt");
  // Ignoring the contact whose chat is open also closes that chat.
  EXPECT_FALSE(Main()->Contact());
}

TEST_F(MainPageTest, AuthorizationIsAskedOnlyOfAnOnlineAccountForAnUnauthorizedContact) {
  SignIn();
  auto walt = Contact(bob_, u"walt");
  Open(walt);
  const auto set = [](const Ref<CBaseIM>& account, std::int32_t id) { account->Status(account->CreateStatus(id, 0)); };
  walt->Status(bob_->CreateStatus(GUI::kStatusNotAuthorized, 0));
  struct Case {
    bool bob_online;
    bool ann_online;
    bool not_authorized;
    std::size_t asked;
  };
  // The fields are: 123 online, ann online, walt unauthorized, requests expected. In the first row
  // ann is online but walt's own account is not, so nothing is asked. In the second it is the
  // other way round and one request goes out. In the third both are online, but walt is already
  // authorized.
  for (const Case& c : {Case{false, true, true, 0}, Case{true, false, true, 1}, Case{true, true, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.bob_online) + std::to_string(c.ann_online) + std::to_string(c.not_authorized));
    set(bob_, c.bob_online ? GUI::kStatusOnline : GUI::kStatusOffline);
    set(ann_, c.ann_online ? GUI::kStatusOnline : GUI::kStatusOffline);
    walt->Status(bob_->CreateStatus(c.not_authorized ? GUI::kStatusNotAuthorized : GUI::kStatusOnline, 0));
    Open(walt);
    // Marked after the status changes and the opening of the chat, so only what the command causes
    // is counted.
    const auto from = Mark();
    Command(GUI::acRequestAuth);
    EXPECT_EQ(Core(from, "s:123/tazu:RequestAuthorization:walt:").size(), c.asked);
  }
}

TEST_F(MainPageTest, CallsAndPickersAreForTheOpenContact) {
  SignIn();
  auto carl = Contact(ann_, u"carl");
  // No chat is open after signing in, so the call has no one to go to and must not reach the call
  // manager.
  Command(GUI::acAudioCall);
  EXPECT_TRUE(calls_->started.empty());
  Open(carl);
  Command(GUI::acAudioCall);
  Command(GUI::acVideoCall);
  EXPECT_EQ(calls_->started, (Names{"carl 0", "carl 1"}));
  driver_.SetViewState(ApplicationViewState::Snapped);
  const int tries = ApplicationView::TryUnsnapCount();
  using platform::media::capture::CameraCaptureUI;
  using platform::storage::pickers::FileOpenPicker;
  // The last picker shown is kept for the whole process and may predate this test, so a new object
  // is looked for and not merely any object.
  const auto picker_before = FileOpenPicker::LastShown();
  Command(GUI::acSendFile);
  const auto picker = FileOpenPicker::LastShown();
  EXPECT_TRUE(picker && picker != picker_before);
  Command(GUI::acSendPhoto);
  const auto photo = CameraCaptureUI::LastShown();
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->Mode(), platform::media::capture::CameraCaptureUIMode::Photo);
  Command(GUI::acSendVideo);
  // The view was snapped once, and each of the three sending commands must make its own attempt:
  // file, photo and video add three.
  EXPECT_EQ(ApplicationView::TryUnsnapCount(), tries + 3);
  const auto video = CameraCaptureUI::LastShown();
  ASSERT_TRUE(video && video != photo);
  EXPECT_EQ(video->Mode(), platform::media::capture::CameraCaptureUIMode::Video);
  // The photo and video commands use the camera, so the last file picker is still the one from
  // sending a file.
  EXPECT_EQ(FileOpenPicker::LastShown(), picker);
}

TEST_F(MainPageTest, ChangeUserEmptiesTheViewThenLogsOut) {
  SignIn();
  auto page = Page();
  bool empty_when_leaving = false;
  // Looks into the view at the moment the frame starts to leave. A check after the command could
  // not show that the view was emptied before the navigation. The flag starts as false, so a
  // navigation that never comes fails the test too.
  Frame()->Navigating.add([&](const Ref<platform::Object>&, const Ref<xaml::navigation::NavigatingCancelEventArgs>&) {
    empty_when_leaving = page->mpView->Children()->Size() == 0;
  });
  Command(GUI::acChangeUser);
  EXPECT_TRUE(empty_when_leaving);
  EXPECT_EQ(rig_.Page(), "GUI.LoginPage");
  EXPECT_EQ(rig_.Gui().GetIMContainer()->Count(), 0u);
  // Read from the start of the journal, since the search is for any sign-out of ann's session at
  // all.
  EXPECT_FALSE(Core(0, "s:ann/velkin:SignOut").empty());
  EXPECT_FALSE(page->mpMainPageAppBar->IsOpen());
}

TEST_F(MainPageTest, ConnectNetworksOpensTheAddConnectorsPage) {
  SignIn();
  Command(GUI::acConnectNetworks);
  EXPECT_EQ(rig_.Page(), "GUI.AddConnectorsPage");
}

TEST_F(MainPageTest, ExitEmptiesTheViewThenShutsDown) {
  SignIn();
  auto page = Page();
  Command(GUI::acLogout);
  EXPECT_EQ(page->mpView->Children()->Size(), 0u);
  EXPECT_EQ(rig_.Gui().GetIMContainer()->Count(), 0u);
  // Shutting down goes on after the command has settled, so the test pumps until both steps are
  // recorded and then compares their order: the core stops before the application exits.
  ASSERT_TRUE(rig_.PumpUntil([&] { return rig_.App().steps.size() == 2u; }));
  EXPECT_EQ(rig_.App().steps, (Names{"StopCore", "Exit"}));
}

// ---- confirmations ----

TEST_F(MainPageTest, ConfirmationTextsLabelsAndDefaults) {
  SignIn();
  // Nick and login differ, which shows the format: most texts name the contact as "Ann (12345)",
  // leaving a group chat uses the nick alone.
  auto ann = Contact(ann_, u"12345");
  auto home = Group(ann_, u"home");
  struct Case {
    std::int32_t id;
    std::string text;
  };
  for (const Case& c : {Case{GUI::acClearHistory, "Clear the chat history with Ann (12345)?"},
                        Case{GUI::acRemoveContact, "Remove Ann (12345) from your contact list?"},
                        Case{GUI::acExitMultichat, "Leave the group chat \"Ann\"?"},
                        Case{GUI::acRemoveGroup, "Remove the group home? The contacts in it will be removed too."}}) {
    SCOPED_TRACE(c.text);
    Open(ann);
    // The group question needs a selected group and the other three an open contact. Setting both
    // lets one loop serve the four rows. home has contacts in it, so its removal is asked about.
    RightTap(nullptr, home);
    const auto from = Mark();
    Command(c.id);
    auto dialog = popups::MessageDialog::Showing();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(Text(dialog), c.text);
    EXPECT_TRUE(dialog->Title().IsEmpty());
    ASSERT_EQ(dialog->Commands()->Size(), 2u);
    EXPECT_EQ(dialog->Commands()->GetAt(0)->Label(), String(u"Yes"));
    EXPECT_EQ(dialog->Commands()->GetAt(1)->Label(), String(u"No"));
    // Yes is the default answer and No the cancel answer, so dismissing the dialog by cancelling
    // counts as No.
    EXPECT_EQ(dialog->DefaultCommandIndex(), 0u);
    EXPECT_EQ(dialog->CancelCommandIndex(), 1u);
    // No does nothing.
    ASSERT_TRUE(popups::MessageDialog::Choose(1));
    rig_.Settle();
    // The mark was taken before the command, so this also proves that asking the question sends
    // nothing by itself.
    EXPECT_EQ(Core(from, "s:ann/velkin:").size(), 0u) << ::testing::PrintToString(Core(from, "s:"));
    EXPECT_EQ(Core(from, "store:DeleteHistory").size(), 0u);
    EXPECT_EQ(Main()->Contact(), ann);
  }
}

TEST_F(MainPageTest, YesOnClearHistoryAsksTheCoreForTheNamedContact) {
  SignIn();
  Open(Contact(ann_, u"carl"));
  const auto from = Mark();
  Command(GUI::acClearHistory);
  // The open chat changes between question and answer. The dialog named carl, so carl's history
  // must go even though dora is now open.
  Open(Contact(ann_, u"dora"));
  ASSERT_TRUE(popups::MessageDialog::Choose(0));
  rig_.Settle();
  const Names cleared = Core(from, "store:DeleteHistory:");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_TRUE(cleared[0].ends_with(":carl")) << cleared[0];
}

TEST_F(MainPageTest, RemoveTakesTheContactTheDialogNamedThroughItsOwnSession) {
  SignIn();
  auto walt = Contact(bob_, u"walt");
  auto carl = Contact(ann_, u"carl");
  // Leaving a group chat and removing a contact differ in their question but end in the same
  // RemoveContact request.
  for (std::int32_t id : {GUI::acRemoveContact, GUI::acExitMultichat}) {
    SCOPED_TRACE(id);
    // Each round ends with carl open, so walt has to be opened again.
    Open(walt);
    const auto from = Mark();
    Command(id);
    // The user opens another chat before answering.
    Open(carl);
    ASSERT_TRUE(popups::MessageDialog::Choose(0));
    rig_.Settle();
    EXPECT_EQ(Core(from, "s:123/tazu:RemoveContact").size(), 1u);
    EXPECT_TRUE(Core(from, "s:ann/velkin:RemoveContact").empty());
    auto record = bob_session_->Record<XOBRA_CContactOperationData>("RemoveContact");
    ASSERT_TRUE(record);
    EXPECT_EQ(container_test::Narrow(record->GetLogin()), "walt");
    // The chat shown is another's: it stays.
    EXPECT_EQ(Main()->Contact(), carl);
  }
  // The open contact's removal closes its chat.
  Open(carl);
  Command(GUI::acRemoveContact);
  ASSERT_TRUE(popups::MessageDialog::Choose(0));
  rig_.Settle();
  EXPECT_FALSE(Main()->Contact());
}

TEST_F(MainPageTest, ATargetGoneBeforeTheAnswerIsLeftAlone) {
  SignIn();
  for (std::int32_t id : {GUI::acRemoveContact, GUI::acClearHistory}) {
    SCOPED_TRACE(id);
    {
      // The only lasting reference to the contact ends with this block, while the dialog is still
      // on screen. Neither the main control nor the waiting dialog may keep it alive.
      auto stranger = ann_->CreateContact();
      stranger->Login(u"stranger");
      Open(stranger);
      Command(id);
    }
    // Confirms that the contact is really gone; otherwise the checks below would be testing an
    // ordinary removal.
    ASSERT_FALSE(Main()->Contact());
    const auto from = Mark();
    ASSERT_TRUE(popups::MessageDialog::Choose(0));
    rig_.Settle();
    EXPECT_TRUE(Core(from, "s:").empty());
    EXPECT_TRUE(Core(from, "store:DeleteHistory").empty());
  }
}

TEST_F(MainPageTest, GroupsAreRemovedOnTheirOwnSessionEmptyOnesAtOnce) {
  SignIn();
  // An empty group: no question.
  auto from = Mark();
  // "work" holds no contacts, so nothing would be lost and the request goes out without a dialog.
  RightTap(nullptr, Group(ann_, u"work"));
  Command(GUI::acRemoveGroup);
  EXPECT_FALSE(popups::MessageDialog::Showing());
  EXPECT_EQ(Core(from, "s:ann/velkin:GroupOperation").size(), 1u);
  // A group of one contact, of the second account: asked first, then its
  // own session removes it.
  from = Mark();
  // This group is on the second account and its login differs from ann's "work" in case only, so a
  // request sent to the wrong session or with the wrong name is noticed.
  auto work = Group(bob_, u"Work");
  ASSERT_EQ(work->ContactCount(), 1u);
  RightTap(nullptr, work);
  Command(GUI::acRemoveGroup);
  ASSERT_TRUE(popups::MessageDialog::Showing());
  // While the question is open, neither session may have been asked for anything.
  EXPECT_TRUE(Core(from, "s:").empty());
  ASSERT_TRUE(popups::MessageDialog::Choose(0));
  rig_.Settle();
  EXPECT_EQ(Core(from, "s:123/tazu:GroupOperation").size(), 1u);
  EXPECT_TRUE(Core(from, "s:ann/velkin:GroupOperation").empty());
  auto record = bob_session_->Record<XOBRA_CGroupOperationData>("GroupOperation");
  ASSERT_TRUE(record);
  EXPECT_EQ(container_test::Narrow(record->GetDestinationGroup()), "Work");
  EXPECT_EQ(record->GetKind(), XOBRA_CGroupOperationData::kRemove);
}

// ---- input popups ----

TEST_F(MainPageTest, InputPopupsCoverTheWindowAndCloseOnCompletion) {
  SignIn();
  driver_.SetWindowSize(1200, 700);
  Open(Contact(ann_, u"carl"));
  struct Case {
    std::int32_t id;
    bool closes_bar;
  };
  // Completing the new-group popup closes the bar, completing either rename leaves it as it was.
  // For the first row BarOpen() must therefore be false at the end, for the other two true.
  for (const Case& c : {Case{GUI::acAddGroup, true}, Case{GUI::acRenameContact, false}, Case{GUI::acRenameGroup, false}}) {
    SCOPED_TRACE(c.id);
    RightTap(nullptr, Group(ann_, u"home"));
    Command(c.id);
    auto open = xaml::controls::primitives::Popup::OpenPopups();
    ASSERT_EQ(open.size(), 1u);
    auto popup = open[0];
    EXPECT_TRUE(popup->IsLightDismissEnabled());
    EXPECT_EQ(popup->Width(), 1200);
    EXPECT_EQ(popup->Height(), 700);
    ASSERT_TRUE(popup->ChildTransitions());
    EXPECT_EQ(popup->ChildTransitions()->Size(), 1u);
    auto child = platform::as<xaml::FrameworkElement>(popup->Child());
    ASSERT_TRUE(child);
    EXPECT_EQ(child->Width(), 1200);
    EXPECT_EQ(child->Height(), 700);
    // The button to click sits in a different control depending on the command. One rename control
    // serves contacts and groups, so its target is checked as well.
    Ref<xaml::controls::Button> discard;
    if (auto add = platform::as<GUI::AddGroupControl>(child)) {
      discard = add->mpDiscardChangesButton;
    } else {
      auto rename = platform::as<GUI::ContactRenameControl>(child);
      ASSERT_TRUE(rename);
      if (c.id == GUI::acRenameContact) EXPECT_EQ(rename->Contact(), Contact(ann_, u"carl"));
      if (c.id == GUI::acRenameGroup) EXPECT_EQ(rename->Group(), Group(ann_, u"home"));
      discard = rename->mpDiscardChangesButton;
    }
    // The bar is open again when the user finishes.
    Page()->mpMainPageAppBar->IsOpen(true);
    ASSERT_TRUE(driver_.Click(discard));
    rig_.Settle();
    EXPECT_FALSE(popup->IsOpen());
    // The popup must also let go of its content and not just hide it.
    EXPECT_FALSE(popup->Child());
    EXPECT_EQ(BarOpen(), !c.closes_bar);
    // Closing the bar clears the selection. That readies the next round, and after the last one it
    // leaves no group selected for the precondition checks below.
    Page()->mpMainPageAppBar->IsOpen(false);
  }
  // Preconditions: no open contact, no selected group.
  Main()->Contact(nullptr);
  // With no open contact and no selected group, both renames have nothing to work on and must not
  // open a popup.
  Command(GUI::acRenameContact);
  Command(GUI::acRenameGroup);
  EXPECT_TRUE(xaml::controls::primitives::Popup::OpenPopups().empty());
}

// ---- accepting an authorization ----

TEST_F(MainPageTest, AcceptingSendsTheReplyThenTheAddAndUpdatesTheModelInOrder) {
  SignIn();
  // Created by the account but not placed in its contact list, as a suggestion waiting for an
  // answer. Accepting is what adds it.
  auto stan = ann_->CreateContact();
  stan->Login(u"stan");
  stan->Nick(u"Stan");
  stan->IsSuggest(true);
  Open(stan);
  // Asked for beforehand because the expected journal line contains this group's login.
  auto group = ann_->GetGroupForNewContact();
  ASSERT_TRUE(group);
  Names events;
  auto hub = rig_.Gui().GetNotificationManager();
  // Both handlers ignore events about other contacts and write into one list, so the order across
  // the two kinds of event can be compared.
  hub->ContactListUpdate.add([&](const Ref<platform::Object>&, const Ref<GUI::CContactListUpdateArgs>& a) {
    if (a && a->Contact() == stan) events.push_back("update " + std::to_string(a->UpdateType()));
  });
  hub->ContactChatActivation.add([&](const Ref<platform::Object>&, const Ref<GUI::CContactChatActivationArgs>& a) {
    if (a && a->Contact() == stan) events.push_back("activation " + std::to_string(a->Reason));
  });
  const auto from = Mark();
  Command(MainPage::kAcceptAuthorizationCommand);
  // The parts are the login, the group's login, the greeting and the nick. The greeting is the
  // packaged English text.
  const std::string added = "s:ann/velkin:AddContact:stan:" + group->Login().ToUtf8() +
                            ":Hello! Please add me to your contact list.:Stan";
  Names core;
  for (const auto& line : Core(from, "s:ann/velkin:")) {
    // Other operations of the session may be in the journal too. Only the reply, the add and the
    // suggestions request are kept, in the order they were made.
    if (line.find("Authorization") != std::string::npos || line.find("AddContact") != std::string::npos ||
        line.find("GetSuggestions") != std::string::npos) {
      core.push_back(line);
    }
  }
  EXPECT_EQ(core, (Names{"s:ann/velkin:ReplyAuthorization:stan:true", added, "s:ann/velkin:GetSuggestions"}));
  EXPECT_FALSE(stan->IsSuggest());
  // The very object the user accepted must be in the list, not a copy, since the open chat still
  // refers to it.
  EXPECT_EQ(ann_->GetContacts()->FindContact(u"stan"), stan);
  // The page's own raises come last: the list update, then the activation
  // (the model may have reported the contact's move before them).
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(Names(events.end() - 2, events.end()), (Names{"update 1", "activation 3"}));
}

TEST_F(MainPageTest, AcceptingForAnAccountWithoutAGroupDoesNothing) {
  SignIn();
  bob_->Reset();  // the contact list is gone: no group for new contacts
  ASSERT_FALSE(bob_->GetGroupForNewContact());
  auto sam = bob_->CreateContact();
  sam->Login(u"sam");
  sam->IsSuggest(true);
  Open(sam);
  const auto from = Mark();
  Command(MainPage::kAcceptAuthorizationCommand);
  // Neither the reply nor the add may go out: the group is looked for before anything is sent.
  EXPECT_TRUE(Core(from, "s:").empty());
  EXPECT_TRUE(sam->IsSuggest());
}

// ---- group chats ----

TEST_F(MainPageTest, ANewGroupChatTakesTheFirstFreeDefaultName) {
  SignIn();
  auto home = Group(ann_, u"home");
  std::vector<Ref<CContact>> taken;
  // 0, 1 and 3 are taken, so the first free number is 2. Counting the existing names would give 3
  // and going one past the highest would give 4, so neither shortcut passes.
  for (const char16_t* nick : {u"Group chat 0", u"Group chat 1", u"Group chat 3"}) {
    auto c = ann_->CreateContact();
    // The login becomes for example "xGroup chat 0", which is no default name itself, so the match
    // has to be made on the nick.
    c->Login(String(std::u16string(u"x") + nick));
    c->Nick(nick);
    ann_->GetContacts()->SetContact(home->Login(), c);
  }
  Command(GUI::acCreateMultichat);
  ASSERT_TRUE(Target());
  auto ref = platform::as<GUI::ContactRef>(Target()->parameter);
  ASSERT_TRUE(ref && ref->Contact());
  auto chat = ref->Contact();
  EXPECT_EQ(chat->Nick(), String(u"Group chat 2"));
  EXPECT_EQ(chat->Login(), String(u"unknown"));
  EXPECT_TRUE(chat->IsMultichat());
  EXPECT_EQ(chat->IM(), ann_);
  EXPECT_EQ(GUI::PendingMultichat(ann_), chat);
  // The draft is kept as the account's pending group chat and stays out of the contact list.
  EXPECT_FALSE(ann_->GetContacts()->FindContact(u"unknown"));
  // A second draft replaces the first and takes the same name.
  ShowPage();
  // Because the first draft is not in the list, its name does not count as taken, and the second
  // one gets "Group chat 2" again.
  Command(GUI::acCreateMultichat);
  auto second = platform::as<GUI::ContactRef>(Target()->parameter)->Contact();
  EXPECT_NE(second, chat);
  EXPECT_EQ(second->Nick(), String(u"Group chat 2"));
  EXPECT_EQ(GUI::PendingMultichat(ann_), second);
}

TEST_F(MainPageTest, DefaultNamesWithoutATreeAndWithEveryNameTaken) {
  SignIn();
  bob_->Reset();
  // Without a contact list no name can be taken, so the search must cope with the missing tree and
  // start at 0.
  ASSERT_FALSE(bob_->HasContactsTree());
  EXPECT_EQ(MainPage::DefaultMultichatName(bob_), String(u"Group chat 0"));
  auto tree = bob_->GetContacts();
  auto group = make<CGroup>(u"all");
  group->IM(bob_);
  tree->AddGroup(group);
  // Takes every number from 0 to kMultichatNameTries - 1, so no try can succeed. The search must
  // then stop and settle for "Group chat 9999" instead of running on.
  for (int i = 0; i < MainPage::kMultichatNameTries; ++i) {
    auto c = bob_->CreateContact();
    c->Login(String::FromUtf8("c" + std::to_string(i)));
    c->Nick(String::FromUtf8("Group chat " + std::to_string(i)));
    tree->SetContact(u"all", c);
  }
  EXPECT_EQ(MainPage::DefaultMultichatName(bob_), String(u"Group chat 9999"));
}

// ---- background access ----

TEST_F(MainPageTest, AnUnaskedAccessIsRequestedOnceAndItsEndRegistersTheTasks) {
  SignIn();
  // Set before the page is shown, because showing it is what triggers the request. The fixture's
  // default, Denied, would ask nothing.
  BackgroundExecutionManager::SetAccessStatus(BackgroundAccessStatus::Unspecified);
  const auto from = Mark();
  ShowPage();
  EXPECT_EQ(BackgroundExecutionManager::HeldRequestCountForTest(), 1u);
  // The request is still held, and the tasks may be registered only after it has ended.
  EXPECT_TRUE(Core(from, "tasks:RegisterTaskTriggers").empty());
  EXPECT_EQ(BackgroundExecutionManager::CompleteHeldRequestsForTest(), 1u);
  // The completion ran on the pool thread and has returned.
  ASSERT_TRUE(BackgroundExecutionManager::WaitForCompletedRequestsForTest(10000));
  // The completion runs on another thread and the registration is journaled some time later, so
  // the test pumps until the entry appears. The Settle after it gives a second, unwanted
  // registration the chance to show.
  ASSERT_TRUE(rig_.PumpUntil([&] { return !Core(from, "tasks:RegisterTaskTriggers").empty(); }));
  rig_.Settle();
  EXPECT_EQ(Core(from, "tasks:RegisterTaskTriggers").size(), 1u);
  EXPECT_EQ(BackgroundExecutionManager::GetAccessStatus(),
            BackgroundAccessStatus::AllowedMayUseActiveRealTimeConnectivity);
}

TEST_F(MainPageTest, ADecidedAccessAsksNothing) {
  SignIn();
  // A refusal is a decision as much as a permission is: the user is not asked again, and showing
  // the page does not register the tasks either.
  for (auto status : {BackgroundAccessStatus::AllowedWithAlwaysOnRealTimeConnectivity,
                      BackgroundAccessStatus::AllowedMayUseActiveRealTimeConnectivity, BackgroundAccessStatus::Denied}) {
    SCOPED_TRACE(static_cast<int>(status));
    BackgroundExecutionManager::SetAccessStatus(status);
    const auto from = Mark();
    ShowPage();
    EXPECT_EQ(BackgroundExecutionManager::HeldRequestCountForTest(), 0u);
    EXPECT_TRUE(Core(from, "tasks:RegisterTaskTriggers").empty());
  }
}

}  // namespace
}  // namespace main_page_test
