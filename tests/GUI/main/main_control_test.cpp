// The main control: construction and wiring, DetachEvents, layout, the open
// contact and its saved state, tab headers and calls, tabs and view states.
// A UI loop with the real GUI dispatcher over a recording core; accounts
// signed in as the core reports them, contacts made in the GUI model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GUI/app/notification_manager.h"
#include "GUI/calls/call.h"
#include "GUI/calls/call_manager.h"
#include "GUI/calls/recent_call_data_item.h"
#include "GUI/calls/recent_calls_list.h"
#include "GUI/calls/video_block.h"
#include "GUI/chat/message_block_control.h"
#include "GUI/main/main_control.h"
#include "GUI/model/active_controls.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/event_args.h"
#include "GUI/model/status.h"
#include "GUI/settings/settings.h"
#include "platform/xaml/media/animation/animation.h"
#include "tests/GUI/main/main_screen_fixture.h"
#include "tests/support/gui/recording_video_page.h"

namespace main_screen_test {
namespace {

using GUI::CBaseIM;
using GUI::CCall;
using GUI::CContact;
using GUI::MainControl;
using platform::ui::viewmanagement::ApplicationViewState;

// The call requests that reach the call manager.
class RecordingCalls : public GUI::CCallManager {
 public:
  // Neither override calls the base class, so a request leaves a line of text and nothing else. A
  // video request for contact c is recorded as "start c 1", a voice request as "start c 0".
  void StartCall(const Ref<CContact>& contact, std::int32_t type) override {
    asked.push_back("start " + contact->Login().ToUtf8() + " " + std::to_string(type));
  }
  // The call's Guid is dropped, so a test can tell with which type a call was accepted but not
  // which call it was.
  void AcceptCall(const platform::Guid&, std::int32_t type) override { asked.push_back("accept " + std::to_string(type)); }
  std::vector<std::string> asked;
};

// A call log row of `contact` placed at the top of the account's list.
void AddRecentCall(const Ref<GUI::RecentCallsList>& list, const Ref<CContact>& contact) {
  // The contact is set before the key is read. A row already held under that key is removed first,
  // so adding a caller again moves it to the top instead of listing it twice. Index 0 is what the
  // tests treat as the latest call.
  auto row = make<GUI::CRecentCallDataItem>(0, platform::String(), GUI::DateTime{});
  row->Contact(contact);
  list->Items()->Remove(row->GetKey());
  list->Items()->InsertAt(0, row);
}

// Adds a recording call manager, two signed-in accounts and a lazily built main control to
// MainScreenTest, which supplies the driver, the recording core and the dispatcher. Tests call
// handlers directly or raise hub events, then read the control through the small helpers below.
class MainControlTest : public MainScreenTest {
 protected:
  MainControlTest() {
    // The recording call manager replaces the dispatcher's.
    GUI::CGUIDispatcher::Parts parts;
    // The core is lent as a plain pointer; the fixture keeps owning root_, so the dispatcher must
    // not be used after the fixture is gone.
    parts.rootDispatcher = [this] { return &root_; };
    // calls_ already has its object here, since member initialisers run before the constructor's
    // body.
    parts.callManager = [this](const Ref<GUI::CSettings>&) { return Ref<GUI::CCallManager>(calls_); };
    dispatcher_ = std::make_shared<GUI::CGUIDispatcher>(nullptr, driver_.Dispatcher(), parts);
    // The order matters from here on: the new dispatcher is made current first, then the accounts
    // are signed in, and after that they can be looked up in its container.
    GUI::SetGUIDispatcher(dispatcher_);
    hub_ = dispatcher_->GetNotificationManager();
    driver_.SetWindowSize(1366, 768);
    // me@x comes first on purpose: the test of MyInfoChanged relies on me_ being the first account
    // and tz_ the second.
    SignIn({{u"me@x", u"velkin"}, {u"100", u"tazu"}});
    me_ = dispatcher_->GetIMContainer()->FindIMByLogin(u"me@x", u"velkin");
    tz_ = dispatcher_->GetIMContainer()->FindIMByLogin(u"100", u"tazu");
  }
  // Runs before the base fixture is torn down, so the control can still unsubscribe while the
  // dispatcher and the driver exist. The null check covers tests that never built a control or
  // have already let it go.
  ~MainControlTest() override {
    if (main_) main_->DetachEvents();
    main_ = nullptr;
  }

  // Puts an online contact into group g of the account, with the login doubling as its nick. Trees
  // belong to accounts, so me_ and tz_ each get a group g of their own, made on the first call and
  // reused later.
  static Ref<CContact> Add(const Ref<CBaseIM>& account, const char16_t* login) {
    auto tree = account->GetContacts();
    if (!tree->FindGroup(u"g")) {
      auto g = make<GUI::CGroup>(u"g");
      g->Nick(u"g");
      g->IM(account);
      tree->AddGroup(g);
    }
    auto c = account->CreateContact();
    c->Login(login);
    c->Nick(login);
    c->Status(account->CreateStatus(GUI::kStatusOnline, 1));
    tree->SetContact(u"g", c);
    return c;
  }

  // Builds the control on first use, so a test can choose the view state or add contacts
  // beforehand. It is placed in the frame and the idle queue is run so that its Loaded handlers
  // are done before a test looks at it. Once main_ is set to null, the next call asks the current
  // dispatcher again.
  Ref<MainControl> Main() {
    if (!main_) {
      main_ = dispatcher_->GetMainControl();
      Frame()->Content(main_);
      driver_.RunIdle();
    }
    return main_;
  }
  String State() {
    auto groups = xaml::VisualStateManager::GetVisualStateGroups(
        platform::safe_cast<xaml::FrameworkElement>(Main()->Content()));
    if (!groups || groups->Size() == 0) return u"<none>";
    auto current = groups->GetAt(0)->CurrentState();
    return current ? current->Name() : String(u"<none>");
  }
  // The grid's size as layout would leave it.
  void Grid(double w, double h) {
    // Writes the actual size by hand, with no layout pass. Tests that need the control to react to
    // it invoke SizeChanged or Loaded themselves, or call the method that reads the size.
    Main()->mpViewGrid->ActualWidth(w);
    Main()->mpViewGrid->ActualHeight(h);
  }
  // Tab ids in the order of the panel; children that are not tab buttons are passed over.
  std::vector<std::int32_t> Tabs() {
    std::vector<std::int32_t> out;
    auto panels = Main()->mpActiveTabs->mpPanels->Children();
    for (std::uint32_t i = 0; i < panels->Size(); ++i) {
      if (auto b = platform::as<GUI::TabButton>(panels->GetAt(i))) out.push_back(b->TabId());
    }
    return out;
  }
  // Returns -1 when no tab is active, which keeps that case apart from tab 0, the chat tab.
  std::int32_t ActiveTab() {
    auto t = Main()->mpActiveTabs->ActiveTab();
    return t ? t->TabId() : -1;
  }
  // Null unless exactly one view is present, so an old view left behind beside the new one makes a
  // test fail as surely as an empty area does.
  Ref<xaml::UIElement> Shown() {
    auto c = Main()->mpActiveView->Children();
    return c->Size() == 1 ? c->GetAt(0) : nullptr;
  }
  // The reason decides what the control does with it: in these tests 1 counts as a new message, 8
  // leads to a contact's call tab, and 2 leaves the unread count alone.
  void Activation(const Ref<CContact>& c, std::int32_t reason) {
    auto a = make<GUI::CContactChatActivationArgs>();
    a->Contact(c);
    a->Reason = reason;
    hub_->Raise(hub_->ContactChatActivation, a);
  }
  // A call kept alive by the test (contacts hold their calls weakly).
  Ref<CCall> Call(const Ref<CContact>& c, std::int32_t type, std::int32_t state) {
    auto call = make<CCall>(platform::Guid{}, state);
    call->Type(type);
    call->Contact(platform::WeakRef<CContact>(c));
    kept_calls_.push_back(call);
    return call;
  }
  // Drops every call made so far (the contacts forget them).
  void EndCalls(const Ref<CContact>&) { kept_calls_.clear(); }
  std::vector<std::string> Activations() {
    std::vector<std::string> out;
    (void)hub_->ContactChatActivation.add([&out](const Ref<platform::Object>&, const Ref<GUI::CContactChatActivationArgs>& a) {
      out.push_back(a->Contact()->Login().ToUtf8() + "/" + std::to_string(a->Reason));
    });
    return out;
  }
  // Opens `c` as a selection of the full-screen list does.
  void Open(const Ref<CContact>& c) {
    // This goes straight to the control's handler, so the contact list's own selection does not
    // move. Tests about the list use SelectContact or OpenContactChat instead.
    auto e = make<GUI::CSelectItemEventArgs>();
    e->Contact(c);
    Main()->OnContactSelected(nullptr, e);
  }
  // Reads the settings entry that the control writes when a contact is opened or closed; its text
  // has the form that BuildStateXml produces.
  String Saved() { return dispatcher_->GetSettings()->MainControlSettings(); }

  // These are the owning references to the calls. Clearing the vector is what makes a contact's
  // active and incoming calls disappear between table cases.
  std::vector<Ref<CCall>> kept_calls_;
  Ref<RecordingCalls> calls_ = make<RecordingCalls>();
  // Belongs to one dispatcher. A test that replaces the dispatcher has to fetch the hub and the
  // accounts anew, or it would raise events that the new control does not hear.
  Ref<CGUINotificationManager> hub_;
  Ref<CBaseIM> me_, tz_;
  Ref<MainControl> main_;
};

// ---- construction and DetachEvents ----

TEST_F(MainControlTest, ConstructionTakesTheStyleFromTheViewAndStartsWithCollapsedHeaders) {
  auto m = Main();
  // The style must be the very object stored in the control's own resources under this key, not
  // just an equal one.
  EXPECT_EQ(m->mpTopBlock->Style(), platform::as<xaml::Style>(m->Resources()->Lookup(u"TopBlockStyleVelkin")));
  ASSERT_TRUE(m->ChatTabHeader() && m->CallTabHeader());
  EXPECT_EQ(m->ChatTabHeader()->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(m->CallTabHeader()->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_TRUE(m->IsLoaded());
  EXPECT_FALSE(m->HistoryMode());
  EXPECT_EQ(m->mpTopBlock->RootIM(), dispatcher_->GetIMContainer()->GetRootIM());
  // The five members stand for the named visual states of the view; a null here means that a name
  // in the markup and its member no longer match.
  for (auto* part : {m->HistoryMode_Snapped.get(), m->Snapped.get(), m->FullScreenPortrait.get(), m->Filled.get(),
                     m->FullScreenLandscape.get()}) {
    EXPECT_TRUE(part);
  }
}

TEST_F(MainControlTest, BuiltWhileSnappedShowsSnapped) {
  // State() is what first builds the control, so setting the view state one line earlier tests
  // construction while snapped rather than a later change of state.
  driver_.SetViewState(ApplicationViewState::Snapped);
  EXPECT_EQ(State(), u"Snapped");
}

TEST_F(MainControlTest, AfterDetachEventsNothingArrivesAndAllIsEmpty) {
  auto ann = Add(me_, u"ann");
  auto m = Main();
  Open(ann);
  ASSERT_EQ(m->Contact(), ann);
  const String saved = Saved();
  // Closing the chat and rebuilding leaves the two welcome tabs in place, so the checks after
  // DetachEvents have something that must have been cleared away.
  m->CloseActiveView();
  m->RebuildTabs();
  m->DetachEvents();
  EXPECT_TRUE(Tabs().empty());
  EXPECT_EQ(m->mpActiveView->Children()->Size(), 0u);
  // An unset local value shows that the binding of the nick was removed; an empty text would not
  // be enough, since a live binding could produce that too.
  EXPECT_EQ(m->mpTopBlock->mpNickText->ReadLocalValue(xaml::controls::TextBlock::TextProperty()), xaml::DependencyProperty::UnsetValue());
  // The list no longer restores the saved contact.
  hub_->Raise(hub_->ContactListLoaded, make<GUI::CContactListUpdateArgs>());
  EXPECT_EQ(m->Contact(), nullptr);
  // A grid resize no longer reaches the control.
  m->Contact(ann);
  auto chat = ann->ActiveControls()->MessageBlock();
  // The width 5 is a marker. A resize handler still attached would overwrite it with a size taken
  // from the grid.
  chat->Width(5);
  m->mpViewGrid->Width(300);
  driver_.RunIdle();
  EXPECT_EQ(chat->Width(), 5);
  // Makes sure that a saved contact did exist, as otherwise the null contact after
  // ContactListLoaded would prove nothing.
  EXPECT_FALSE(saved.IsEmpty());
}

TEST_F(MainControlTest, TheNextMainControlIsANewOne) {
  // Holding the first control to the end keeps its memory in use, so the new control cannot land
  // at the same address and compare equal by chance.
  auto first = Main();
  dispatcher_->Shutdown();
  EXPECT_FALSE(dispatcher_->HasMainControl());
  // Drops the fixture's reference after Shutdown, so the destructor does not detach the old
  // control again.
  main_ = nullptr;
  EXPECT_NE(dispatcher_->GetMainControl(), first);
}

TEST_F(MainControlTest, MyInfoOfTheFirstAccountOnlyRefreshesTheTopBlock) {
  auto m = Main();
  int refreshed = 0;
  m->mpTopBlock->PropertyChanged.add([&](auto, auto) { ++refreshed; });
  auto info = make<GUI::CMyInfoEventArgs>();
  info->IM(tz_);
  hub_->Raise(hub_->MyInfoChanged, info);
  EXPECT_EQ(refreshed, 0);
  info->IM(me_);
  hub_->Raise(hub_->MyInfoChanged, info);
  // At least one is asked for, not exactly one, because a single refresh may announce several
  // properties.
  EXPECT_GE(refreshed, 1);
}

TEST_F(MainControlTest, RightTapsOfContactAndGroupRowsReachTheSubscribers) {
  auto m = Main();
  std::vector<Ref<GUI::CSelectItemEventArgs>> got;
  (void)m->ItemRightTapped.add([&](Ref<platform::Object> s, Ref<GUI::CSelectItemEventArgs> e) {
    // Subscribers see the main control as the sender, not the list in which the tap happened,
    // while the argument object is passed on unchanged, as the two comparisons by reference below
    // show.
    EXPECT_EQ(s, Ref<platform::Object>(m));
    got.push_back(e);
  });
  auto a = make<GUI::CSelectItemEventArgs>();
  auto b = make<GUI::CSelectItemEventArgs>();
  m->mpContactsList->ContactRightTapped.invoke(m->mpContactsList, a);
  m->mpContactsList->GroupRightTapped.invoke(m->mpContactsList, b);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(got[1], b);
}

// ---- layout ----

TEST_F(MainControlTest, LayoutFollowsTheViewState) {
  auto ann = Add(me_, u"ann");
  struct Case {
    ApplicationViewState state;
    double w, h;
    std::int32_t tab;
    // In landscape a grid of 1041 by 700 gives the call content 716 by 680, which is 325 and 20
    // less, and the recent calls 320 by 675. Too small a grid stops at 0 rather than going
    // negative, as the 300 by 10 case shows. Portrait keeps a call height of 960, so a grid 1300
    // high leaves 315 and one 900 high leaves 0.
    double call_w, call_h, recents_w, recents_h;
  } cases[] = {
      {ApplicationViewState::FullScreenLandscape, 1041, 700, 1, 716, 680, 320, 675},
      {ApplicationViewState::FullScreenLandscape, 1041, 700, 0, 716, 680, 1, 1},
      {ApplicationViewState::Filled, 300, 10, 1, 0, 0, 320, 0},
      {ApplicationViewState::FullScreenPortrait, 768, 1300, 1, 768, 960, 768, 315},
      {ApplicationViewState::FullScreenPortrait, 768, 900, 1, 768, 960, 768, 0},
      {ApplicationViewState::Snapped, 320, 700, 1, 0, 0, 0, 0},
      {ApplicationViewState::Snapped, 320, 700, 0, 0, 0, 1, 1},
  };
  auto m = Main();
  m->Contact(ann);
  for (const auto& c : cases) {
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(c.state);
    Grid(c.w, c.h);
    // Tab 0 shrinks the recent calls to 1 by 1, in landscape as well as snapped, while the size of
    // the call content does not depend on the tab.
    ann->ActiveControls()->TabIndex(c.tab);
    EXPECT_EQ(m->TabContentWidth(), c.call_w) << c.w;
    EXPECT_EQ(m->TabContentHeight(), c.call_h) << c.w;
    EXPECT_EQ(m->RecentsWidth(), c.recents_w) << c.w;
    EXPECT_EQ(m->RecentsHeight(), c.recents_h) << c.w;
  }
  // With no open contact there is no tab index to go by, and both sizes of the recent calls are 0.
  m->Contact(nullptr);
  EXPECT_EQ(m->RecentsWidth(), 0);
  EXPECT_EQ(m->RecentsHeight(), 0);
}

TEST_F(MainControlTest, ContactListMarginLeavesRoomForTheInputInPortrait) {
  auto ann = Add(me_, u"ann");
  auto m = Main();
  // Seven is a value the control would not choose itself, so finding it again shows that the
  // margin was not touched.
  m->mpContactsList->Margin(xaml::Thickness(7));
  m->UpdateContactListMargin();  // no open contact: unchanged
  EXPECT_EQ(m->mpContactsList->Margin().Bottom, 7);
  m->Contact(ann);
  ann->ActiveControls()->MessageBlock()->BottomGrid->ActualHeight(80);
  struct Case {
    ApplicationViewState state;
    std::int32_t tab;
    // Portrait with the chat tab gives the input's height of 80 plus 10, so 90. On the call tab,
    // or in landscape, the input does not lie beside the list and the bottom margin is 10.
    double bottom;
  } cases[] = {{ApplicationViewState::FullScreenPortrait, 0, 90},
               {ApplicationViewState::FullScreenPortrait, 1, 10},
               {ApplicationViewState::FullScreenLandscape, 0, 10}};
  for (const auto& c : cases) {
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(c.state);
    ann->ActiveControls()->TabIndex(c.tab);
    m->UpdateContactListMargin();
    EXPECT_EQ(m->mpContactsList->Margin().Bottom, c.bottom);
  }
}

TEST_F(MainControlTest, TheChatViewLeavesRoomForTheKeyboard) {
  auto ann = Add(me_, u"ann");
  auto m = Main();
  Grid(1041, 700);
  Open(ann);
  m->SelectTab(0);
  auto chat = ann->ActiveControls()->MessageBlock();
  // Drives the application's keyboard handlers as the system would, with k as the height of the
  // covered rectangle; a height of 0 goes to the hiding handler. The grid and view sizes are set
  // anew each time because nothing lays them out here.
  auto keyboard = [&](double k) {
    Grid(1041, 700);
    m->mpActiveView->ActualHeight(700);
    using platform::ui::viewmanagement::InputPaneVisibilityEventArgs;
    auto args = make<InputPaneVisibilityEventArgs>(xaml::Rect{0, 0, 1366, k});
    if (k > 0) {
      app_->OnKeyboardShowing(nullptr, args);
    } else {
      app_->OnKeyboardHiding(nullptr, args);
    }
  };
  struct Case {
    double k;
    double height;
    xaml::VerticalAlignment alignment;
  } cases[] = {{300, 400, xaml::VerticalAlignment::Top},
               {0, 700, xaml::VerticalAlignment::Stretch},
               {700, 0, xaml::VerticalAlignment::Top}};
  for (const auto& c : cases) {
    keyboard(c.k);
    EXPECT_EQ(chat->Height(), c.height) << c.k;
    EXPECT_EQ(chat->VerticalAlignment(), c.alignment) << c.k;
  }
  // A keyboard higher than the grid: nothing is resized.
  chat->Height(123);
  keyboard(800);
  EXPECT_EQ(chat->Height(), 123);
  m->mpViewGrid->SizeChanged.invoke(nullptr, nullptr);
  EXPECT_EQ(chat->Height(), 123);
  // Portrait, chat tab, input 80: the list's margin takes keyboard and input.
  keyboard(300);
  chat->BottomGrid->ActualHeight(80);
  platform::ui::viewmanagement::ApplicationView::SetValueForTest(ApplicationViewState::FullScreenPortrait);
  m->UpdateContactListMargin();
  // Keyboard 300, input 80 and the usual 10 add up to 390.
  EXPECT_EQ(m->mpContactsList->Margin().Bottom, 390);
}

TEST_F(MainControlTest, GridResizeSizesOnlyWhatExists) {
  auto m = Main();
  Grid(900, 600);
  m->RebuildTabs();  // the welcome controls
  Grid(1000, 650);
  m->mpViewGrid->SizeChanged.invoke(nullptr, nullptr);
  EXPECT_EQ(m->WelcomeControlChatting()->Width(), 1000);
  EXPECT_EQ(m->WelcomeControlCalling()->Height(), 650);
  auto ann = Add(me_, u"ann");
  m->Contact(ann);
  m->mpViewGrid->SizeChanged.invoke(nullptr, nullptr);
  // The test asks through the Has methods so that it does not call for the blocks itself: a resize
  // must not bring views into being for a contact whose tabs were never shown.
  EXPECT_FALSE(ann->ActiveControls()->HasMessageBlock());
  EXPECT_FALSE(ann->ActiveControls()->HasVideoBlock());
}

// ---- saved state ----

TEST_F(MainControlTest, BuildStateXmlIsExact) {
  auto m = Main();
  EXPECT_EQ(m->BuildStateXml(), u"<r/>");
  m->Contact(Add(me_, u"a&b"));
  // l is the contact's login, while ip and il are the protocol and login of its account; all three
  // are needed because the same login may exist in several accounts. The ampersand in a&b has to
  // come out escaped, or the text could not be parsed again.
  EXPECT_EQ(m->BuildStateXml(), u"<r><lc l=\"a&amp;b\" ip=\"velkin\" il=\"me@x\"/></r>");
}

// Restoring has to find the r root, an lc element with its three attributes, a signed-in account
// matching protocol and login, and a contact in that account. Failing at any of these steps leaves
// the chat closed without an exception, which matters since the text comes from stored settings.
TEST_F(MainControlTest, RestoreStateOpensOnlyAContactItNames) {
  auto c = Add(me_, u"c");
  auto m = Main();
  struct Case {
    const char* name;
    const char16_t* text;
    bool opens;
  } cases[] = {
      {"empty", u"", false},
      {"no r", u"<x><lc l=\"c\" ip=\"velkin\" il=\"me@x\"/></x>", false},
      {"no lc", u"<r/>", false},
      {"missing attributes", u"<r><lc l=\"c\"/></r>", false},
      {"another protocol", u"<r><lc l=\"c\" ip=\"tazu\" il=\"me@x\"/></r>", false},
      {"signed-out account", u"<r><lc l=\"c\" ip=\"velkin\" il=\"gone@x\"/></r>", false},
      {"unknown login", u"<r><lc l=\"zed\" ip=\"velkin\" il=\"me@x\"/></r>", false},
      {"malformed", u"<r><lc l=\"c\" ip=\"velkin\" il=\"me@x\"></r>", false},
      {"good", u"<r><lc l=\"c\" ip=\"velkin\" il=\"me@x\"/></r>", true},
  };
  for (const auto& k : cases) {
    // Each case starts from a closed chat and a freshly built list, so a contact opened by one
    // text cannot pass for the result of the next.
    m->CloseActiveView();
    m->mpContactsList->Clear();
    m->mpContactsList->Rebuild();
    // The unread count is a second witness: opening a contact sets it to 0, so a 4 that remains
    // shows that nothing was opened even for a moment.
    c->UnreadMessageCount(4);
    EXPECT_NO_THROW(m->RestoreState(k.text)) << k.name;
    EXPECT_EQ(m->Contact() == c, k.opens) << k.name;
    EXPECT_EQ(c->UnreadMessageCount(), k.opens ? 0 : 4) << k.name;
  }
  EXPECT_NO_THROW(m->RestoreState(String()));
}

TEST_F(MainControlTest, SelectingPostsTheTextAndANewControlReopensTheContact) {
  auto c = Add(me_, u"c");
  Main()->mpContactsList->Rebuild();
  // Selecting goes through the list this time, so the wiring from the list to the control is part
  // of what is tested.
  Main()->mpContactsList->SelectContact(c, true);
  EXPECT_EQ(Main()->Contact(), c);
  const String text = u"<r><lc l=\"c\" ip=\"velkin\" il=\"me@x\"/></r>";
  EXPECT_EQ(Saved(), text);
  bool posted = false;
  // The setting is readable at once, but the message to the core waits in the posted queue and has
  // to be run before the sent requests are searched.
  root_.RunPosted();
  for (const auto& sent : root_.Of("SaveSettings")) {
    // More than one SaveSettings request may have gone out; one that carries the expected text is
    // enough.
    posted |= Text(sent, u"MainControlSettings") == text.ToUtf8();
  }
  EXPECT_TRUE(posted);
  // After a restart (a new dispatcher, its settings loaded from the core) a
  // new control reopens it when the contact list arrives.
  dispatcher_->Shutdown();
  main_ = nullptr;
  // The second dispatcher gets no recording call manager, as no calls are made in the rest of this
  // test.
  GUI::CGUIDispatcher::Parts parts;
  parts.rootDispatcher = [this] { return &root_; };
  dispatcher_ = std::make_shared<GUI::CGUIDispatcher>(nullptr, driver_.Dispatcher(), parts);
  GUI::SetGUIDispatcher(dispatcher_);
  // The hub and the account of the dispatcher that was shut down are of no use any more, so both
  // are taken from the new one.
  hub_ = dispatcher_->GetNotificationManager();
  SignIn({{u"me@x", u"velkin"}});
  me_ = dispatcher_->GetIMContainer()->FindIMByLogin(u"me@x", u"velkin");
  auto again = Add(me_, u"c");
  auto stored = make<GUI::CValueContainer>();
  stored->SetValue(u"MainControlSettings", platform::box(text));
  dispatcher_->GetSettings()->SettingsLoad(stored);
  ASSERT_EQ(Saved(), text);
  Main()->mpContactsList->Rebuild();
  // The settings already name the contact, yet nothing opens before the ContactListLoaded event:
  // until then the control cannot count on finding the contact in the list.
  EXPECT_EQ(Main()->Contact(), nullptr);
  hub_->Raise(hub_->ContactListLoaded, make<GUI::CContactListUpdateArgs>());
  EXPECT_EQ(Main()->Contact(), again);
}

TEST_F(MainControlTest, AContactListArrivingWhileAChatIsOpenRestoresNothing) {
  auto a = Add(me_, u"a");
  auto b = Add(me_, u"b");
  auto m = Main();
  m->mpContactsList->Rebuild();
  m->Contact(a);
  // The saved text names b on purpose. If the event restored it despite the open chat, the contact
  // would change from a to b and the check would notice.
  dispatcher_->GetSettings()->MainControlSettings(u"<r><lc l=\"b\" ip=\"velkin\" il=\"me@x\"/></r>");
  hub_->Raise(hub_->ContactListLoaded, make<GUI::CContactListUpdateArgs>());
  EXPECT_EQ(m->Contact(), a);
}

// ---- unread counting, removal, options ----

TEST_F(MainControlTest, UnreadCountingFollowsWhatIsOnScreen) {
  auto open = Add(me_, u"open");
  auto other = Add(me_, u"other");
  auto m = Main();
  struct Case {
    const char* name;
    Ref<CContact> who;
    std::int32_t reason;
    ApplicationViewState state;
    std::int32_t tab;
    bool snap_active;
    // One is added for reason 1 unless the user can see the message: the contact is open with its
    // chat tab selected and, when snapped, is also snap-active. The other reasons in the table, 8
    // and 2, add nothing.
    int added;
  } cases[] = {
      {"another contact", other, 1, ApplicationViewState::FullScreenLandscape, 0, false, 1},
      {"open, chat tab", open, 1, ApplicationViewState::FullScreenLandscape, 0, false, 0},
      {"open, call tab", open, 1, ApplicationViewState::FullScreenLandscape, 1, false, 1},
      {"snapped, not snap-active", open, 1, ApplicationViewState::Snapped, 0, false, 1},
      {"snapped, snap-active, chat tab", open, 1, ApplicationViewState::Snapped, 0, true, 0},
      {"snapped, snap-active, call tab", open, 1, ApplicationViewState::Snapped, 1, true, 1},
      {"reason 8", other, 8, ApplicationViewState::FullScreenLandscape, 0, false, 0},
      {"reason 2", open, 2, ApplicationViewState::FullScreenLandscape, 1, false, 0},
  };
  for (const auto& c : cases) {
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(c.state);
    m->Contact(open);
    open->ActiveControls()->TabIndex(c.tab);
    open->IsSnapActive(c.snap_active);
    // Starts from 2 rather than 0, so that a count reset to 0 is not mistaken for one left
    // unchanged.
    c.who->UnreadMessageCount(2);
    Activation(c.who, c.reason);
    EXPECT_EQ(c.who->UnreadMessageCount(), 2 + c.added) << c.name;
  }
}

TEST_F(MainControlTest, OnlyTheRemovalOfTheOpenContactClosesTheChat) {
  auto open = Add(me_, u"open");
  auto other = Add(tz_, u"other");
  auto m = Main();
  Open(open);
  auto removal = make<GUI::CRemoveContactArgs>();
  // The other contact lives in the second account, so its removal must leave both the open chat
  // and the saved text as they are.
  removal->Contact(other);
  hub_->Raise(hub_->RemoveContact, removal);
  EXPECT_EQ(m->Contact(), open);
  EXPECT_EQ(Saved(), u"<r><lc l=\"open\" ip=\"velkin\" il=\"me@x\"/></r>");
  removal->Contact(open);
  // RemoveContactConfirmed closes the chat here and plain RemoveContact does so further down; the
  // control has to listen to both.
  hub_->Raise(hub_->RemoveContactConfirmed, removal);
  EXPECT_EQ(m->Contact(), nullptr);
  EXPECT_EQ(Saved(), u"<r/>");
  // Outside the snapped state the close also rebuilds the tabs, and with no contact open that
  // brings back the two welcome tabs and the chat welcome view.
  EXPECT_EQ(Tabs(), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(Shown(), Ref<xaml::UIElement>(m->WelcomeControlChatting()));
  // Snapped: the chat closes, the tabs and the saved text stay.
  Open(open);
  platform::ui::viewmanagement::ApplicationView::SetValueForTest(ApplicationViewState::Snapped);
  hub_->Raise(hub_->RemoveContact, removal);
  EXPECT_EQ(m->Contact(), nullptr);
  EXPECT_EQ(Saved(), u"<r><lc l=\"open\" ip=\"velkin\" il=\"me@x\"/></r>");
}

TEST_F(MainControlTest, TheThreeListOptionsAskForAListUpdateOnlyWhenTheyChange) {
  Main();
  // Settings report a change at once, within the setter, so the counter can be read right after
  // each change without running the queue.
  int updates = 0;
  (void)hub_->ContactListUpdate.add([&](auto, auto) { ++updates; });
  auto settings = dispatcher_->GetSettings();
  struct Case {
    const char* name;
    std::function<void()> change;
    int raised;
  } cases[] = {
      {"ShowInGroups flips", [&] { settings->ShowInGroups(!settings->ShowInGroups()); }, 1},
      {"ShowInGroups same", [&] { settings->ShowInGroups(settings->ShowInGroups()); }, 0},
      {"ShowAvatars flips", [&] { settings->ShowAvatars(!settings->ShowAvatars()); }, 1},
      {"OnlineOnly flips", [&] { settings->OnlineOnly(!settings->OnlineOnly()); }, 1},
      {"OnlineOnly same", [&] { settings->OnlineOnly(settings->OnlineOnly()); }, 0},
      {"another key", [&] { settings->MainControlSettings(u"<r/>"); }, 0},
  };
  for (const auto& c : cases) {
    updates = 0;
    c.change();
    EXPECT_EQ(updates, c.raised) << c.name;
  }
}

TEST_F(MainControlTest, WelcomeControlsAreMadeOnceWithTheirTexts) {
  auto m = Main();
  auto w = m->WelcomeControlChatting();
  // The second call has to return the same object, since the control keeps it and later resizes
  // it.
  EXPECT_EQ(m->WelcomeControlChatting(), w);
  EXPECT_FALSE(w->LabelText().IsEmpty());
  EXPECT_NE(m->WelcomeControlCalling(), w);
}

// ---- tabs ----

TEST_F(MainControlTest, RebuildTabsCases) {
  auto plain = Add(me_, u"plain");
  auto group = Add(me_, u"group");
  group->IsMultichat(true);
  auto caller = Add(me_, u"caller");
  caller->AddIncomingCall(Call(caller, 0, CCall::kStateIncoming));
  auto m = Main();
  Grid(1041, 700);
  struct Case {
    const char* name;
    Ref<CContact> contact;
    // A value of -1 means that no tab has been chosen yet, for this contact in own_tab and for the
    // whole program in last_tab.
    std::int32_t own_tab, last_tab;
    std::vector<std::int32_t> tabs;
    std::int32_t selected;
  } cases[] = {
      {"none open", nullptr, -1, 1, {0, 1}, 0},
      {"group chat", group, -1, 1, {0}, 0},
      {"last incoming call", caller, 0, 0, {0, 1}, 1},
      {"never opened, last tab 1", plain, -1, 1, {0, 1}, 1},
      {"never opened, no tab yet", plain, -1, -1, {0, 1}, 0},
      {"own tab", plain, 0, 1, {0, 1}, 0},
  };
  for (const auto& c : cases) {
    m->Contact(c.contact);
    if (c.contact) c.contact->ActiveControls()->TabIndex(c.own_tab);
    // The last tab is static and shared by all contacts, so every case sets it rather than inherit
    // a value from the case before.
    GUI::CContactActiveControls::LastActiveViewIndex(c.last_tab);
    m->RebuildTabs();
    EXPECT_EQ(Tabs(), c.tabs) << c.name;
    EXPECT_EQ(ActiveTab(), c.selected) << c.name;
    ASSERT_TRUE(Shown()) << c.name;
  }
  // The chat view takes the grid; a grid of width 0 waits for its Loaded.
  m->Contact(plain);
  auto chat = plain->ActiveControls()->MessageBlock();
  EXPECT_EQ(chat->Width(), 1041);
  EXPECT_EQ(chat->Height(), 700);
  Grid(0, 700);
  // The marker 1 must stay while the grid has no width: sizing now would give the chat a width of
  // 0, so it is put off until the grid's Loaded event.
  chat->Width(1);
  m->RebuildTabs();
  EXPECT_TRUE(m->HasPendingChatSizing());
  m->RebuildTabs();  // one pending at a time
  EXPECT_EQ(chat->Width(), 1);
  Grid(800, 500);
  m->mpViewGrid->Loaded.invoke(nullptr, nullptr);
  EXPECT_EQ(chat->Width(), 800);
  EXPECT_FALSE(m->HasPendingChatSizing());
  chat->Width(3);
  // The put-off sizing is used up by the first Loaded. A second one must leave the marker 3 alone,
  // otherwise the handler would still be attached.
  m->mpViewGrid->Loaded.invoke(nullptr, nullptr);
  EXPECT_EQ(chat->Width(), 3);
}

TEST_F(MainControlTest, ATabContentThatThrowsStillSizesTheRecentCalls) {
  auto ann = Add(me_, u"ann");
  auto m = Main();
  Grid(1041, 700);
  m->Contact(ann);
  ann->ActiveControls()->TabIndex(1);
  // A content that already has another parent cannot be placed.
  auto elsewhere = make<xaml::controls::StackPanel>();
  auto video = ann->ActiveControls()->VideoBlock();
  // An element can have just one parent, so placing the video block in the control's view fails
  // while this panel holds it.
  elsewhere->Children()->Append(video);
  // Five is a marker that the sizing has to replace with 320, the landscape width of the recent
  // calls, even though placing the content failed before it.
  m->mpRecentsGrid->Width(5);
  m->OnTabSelected(nullptr, make<GUI::CTabSelectEventArgs>(1, video, 0, nullptr));
  EXPECT_EQ(m->mpRecentsGrid->Width(), 320);
}

TEST_F(MainControlTest, TheListOpensAContactOnTheTabItNames) {
  auto ann = Add(me_, u"ann");
  auto m = Main();
  Grid(1041, 700);
  m->mpContactsList->Rebuild();
  m->mpContactsList->OpenContactChat(ann, 1);
  EXPECT_EQ(m->Contact(), ann);
  EXPECT_EQ(ActiveTab(), 1);
  EXPECT_EQ(Shown(), Ref<xaml::UIElement>(ann->ActiveControls()->VideoBlock()));
  // The contact is already open now, so this checks that naming another tab switches to it instead
  // of being ignored as a repeated selection.
  m->mpContactsList->OpenContactChat(ann, 0);
  EXPECT_EQ(ActiveTab(), 0);
  EXPECT_EQ(Shown(), Ref<xaml::UIElement>(ann->ActiveControls()->MessageBlock()));
}

TEST_F(MainControlTest, DoubleTapChoices) {
  auto c = Add(me_, u"c");
  auto m = Main();
  auto page = make<velkin_test::RecordingVideoPage>();
  struct Case {
    const char* name;
    std::int32_t type, state;  // -1: no call
    bool incoming_only;
    int unread;
    int shows;
    std::int32_t tab;
  } cases[] = {
      {"connected video", 1, 4, false, 0, 1, -1},
      {"alerting video", 1, 2, false, 0, 1, -1},
      {"voice", 0, 4, false, 0, 0, 1},
      {"incoming video", 1, 1, false, 0, 0, 1},
      {"only an incoming call", 1, 1, true, 0, 0, 1},
      {"unread", -1, 0, false, 3, 0, 0},
      {"nothing", -1, 0, false, 0, 0, -1},
  };
  for (const auto& k : cases) {
    m->Contact(c);
    // The contact holds its calls weakly, so dropping the owning references is enough to clear the
    // call of the previous case.
    EndCalls(c);
    if (k.type >= 0) {
      auto call = Call(c, k.type, k.state);
      call->VideoPage(page);
      if (k.incoming_only) {
        c->AddIncomingCall(call);
      } else {
        c->SetActiveCall(call);
      }
    }
    c->UnreadMessageCount(k.unread);
    // One page serves all the cases and its counter keeps running, so the difference is compared
    // rather than the total.
    const int before = page->ShowCount();
    m->mpActiveTabs->RemoveAllTabs();
    // Tabs without content are enough, as just the selection matters. They are added before the
    // listener below, so a selection made while adding them is not recorded.
    m->mpActiveTabs->AddTab(u"0", 0, true, nullptr, nullptr);
    m->mpActiveTabs->AddTab(u"1", 1, true, nullptr, nullptr);
    std::vector<std::int32_t> selected;
    auto token = m->mpActiveTabs->TabSelected.add([&](auto, Ref<GUI::CTabSelectEventArgs> e) { selected.push_back(e->Index()); });
    m->OnContactDoubleTapped(nullptr, nullptr);
    // The listener refers to a vector that lives for one pass of the loop, so it has to be removed
    // before the pass ends.
    m->mpActiveTabs->TabSelected.remove(token);
    EXPECT_EQ(page->ShowCount() - before, k.shows) << k.name;
    // The last selection counts if there were several; -1 stands for none at all.
    EXPECT_EQ(selected.empty() ? -1 : selected.back(), k.tab) << k.name;
  }
}

// ---- headers and calls ----

TEST_F(MainControlTest, BadgesFollowTheSelectedTab) {
  auto c = Add(me_, u"c");
  auto m = Main();
  auto chat = [&](int n) {
    auto e = make<GUI::CActiveChatGroupEventArgs>();
    e->UnreadCount(n);
    hub_->Raise(hub_->ActiveChatGroup, e);
  };
  auto calls = [&](int n) {
    auto e = make<GUI::CTotalCallsEventArgs>();
    e->CallCount(n);
    hub_->Raise(hub_->TotalCalls, e);
  };
  auto shown = [](const Ref<GUI::TabHeaderControl>& h) { return h->Visibility() == xaml::Visibility::Visible; };
  // No open contact: counts only.
  chat(3);
  calls(1);
  EXPECT_EQ(m->ChatTabHeader()->Count(), 3);
  EXPECT_FALSE(shown(m->ChatTabHeader()));
  EXPECT_FALSE(shown(m->CallTabHeader()));
  Grid(1041, 700);
  Open(c);
  m->SelectTab(0);
  chat(3);
  EXPECT_FALSE(shown(m->ChatTabHeader()));
  EXPECT_TRUE(shown(m->CallTabHeader()));  // the chat tab shows the stored call count
  calls(1);
  EXPECT_TRUE(shown(m->CallTabHeader()));
  m->SelectTab(1);
  EXPECT_TRUE(shown(m->ChatTabHeader()));
  EXPECT_FALSE(shown(m->CallTabHeader()));
  calls(1);
  EXPECT_FALSE(shown(m->CallTabHeader()));
  // The chat badge was visible on the call tab a moment ago; a count of 0 has to hide it again.
  chat(0);
  EXPECT_FALSE(shown(m->ChatTabHeader()));
  m->SelectTab(0);
  EXPECT_EQ(c->UnreadMessageCount(), 0);
}

TEST_F(MainControlTest, HeaderClicks) {
  auto c = Add(me_, u"c");
  auto other = Add(me_, u"other");
  auto m = Main();
  Grid(1041, 700);
  int requests = 0;
  (void)hub_->LastUnreadMessageRequest.add([&](auto, auto) { ++requests; });
  // With no contact open there is no chat tab to go to, so the click asks for the last unread
  // message instead.
  m->ChatTabHeader()->Click.invoke(nullptr, nullptr);
  EXPECT_EQ(requests, 1);
  Open(c);
  m->SelectTab(0);
  // The subscription stays in place to the end, so the handler shares ownership of the vector
  // instead of referring to a local that could be gone first.
  auto activations = std::make_shared<std::vector<std::string>>();
  (void)hub_->ContactChatActivation.add([activations](auto, const Ref<GUI::CContactChatActivationArgs>& a) {
    activations->push_back(a->Contact()->Login().ToUtf8() + "/" + std::to_string(a->Reason));
  });
  // No recent calls: the call tab.
  m->CallTabHeader()->Click.invoke(nullptr, nullptr);
  EXPECT_EQ(ActiveTab(), 1);
  // The latest call is the open contact's: the call tab.
  m->SelectTab(0);
  // The recent calls are kept per account, so the row has to go into the list of the open
  // contact's account to be seen as the latest call.
  auto list = me_->ActiveControls()->RecentCallsList();
  AddRecentCall(list, c);
  m->CallTabHeader()->Click.invoke(nullptr, nullptr);
  EXPECT_EQ(ActiveTab(), 1);
  // Another contact's: that contact's call tab, no tab selected here.
  m->SelectTab(0);
  AddRecentCall(list, other);
  // Earlier clicks and tab changes may have raised activations of their own; clearing here leaves
  // those of the next click.
  activations->clear();
  m->CallTabHeader()->Click.invoke(nullptr, nullptr);
  EXPECT_EQ(ActiveTab(), 0);
  // Reason 8 asks for the other contact's call tab, and the activation is left to do the
  // switching.
  EXPECT_EQ(*activations, (std::vector<std::string>{"other/8"}));
}

TEST_F(MainControlTest, StartCallChoices) {
  auto c = Add(me_, u"c");
  auto m = Main();
  auto activations = std::make_shared<std::vector<std::string>>();
  (void)hub_->ContactChatActivation.add([activations](auto, const Ref<GUI::CContactChatActivationArgs>& a) {
    activations->push_back(a->Contact()->Login().ToUtf8() + "/" + std::to_string(a->Reason));
  });
  struct Case {
    const char* name;
    bool video;
    std::int32_t active_type;  // -1 none
    bool incoming;
    std::vector<std::string> asked;
  } cases[] = {
      {"video over voice", true, 0, false, {"start c 1"}},
      {"video over video", true, 1, false, {}},
      {"voice over voice", false, 0, false, {}},
      {"voice with a pending incoming call", false, -1, true, {"accept 0"}},
      {"video with a pending incoming call", true, -1, true, {"accept 1"}},
      {"voice with nothing", false, -1, false, {"start c 0"}},
  };
  for (const auto& k : cases) {
    EndCalls(c);
    if (k.active_type >= 0) c->SetActiveCall(Call(c, k.active_type, 4));
    if (k.incoming) c->AddIncomingCall(Call(c, 0, CCall::kStateIncoming));
    calls_->asked.clear();
    activations->clear();
    if (k.video) {
      m->StartVideoCall(c);
    } else {
      m->StartAudioCall(c);
    }
    EXPECT_EQ(calls_->asked, k.asked) << k.name;
    // The contact's call tab is requested exactly once in every case, even where the call manager
    // is asked for nothing, so the button always leads to the call.
    EXPECT_EQ(*activations, (std::vector<std::string>{"c/8"})) << k.name;
  }
  calls_->asked.clear();
  activations->clear();
  // A null contact is tolerated and leaves no trace: no request and no activation.
  m->StartAudioCall(nullptr);
  EXPECT_TRUE(calls_->asked.empty());
  EXPECT_TRUE(activations->empty());
}

TEST_F(MainControlTest, CallTabShowsTheVideoPageOnlyForAVideoCallInProgress) {
  auto c = Add(me_, u"c");
  auto m = Main();
  Grid(1041, 700);
  m->Contact(c);
  struct Case {
    std::int32_t type, state;
    int shows;
  } cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 1, 0}, {1, 5, 0}, {0, 4, 0}};
  for (const auto& k : cases) {
    EndCalls(c);
    auto call = Call(c, k.type, k.state);
    // A new page per case starts its counter at zero, so the expected number can be compared
    // directly.
    auto page = make<velkin_test::RecordingVideoPage>();
    call->VideoPage(page);
    c->SetActiveCall(call);
    m->OnCallTabShown();
    EXPECT_EQ(page->ShowCount(), k.shows) << k.type << "/" << k.state;
  }
}

TEST_F(MainControlTest, TheCallTabShowsTheBlockWithItsCallsStateAlreadyApplied) {
  auto c = Add(me_, u"c");
  auto m = Main();
  Grid(1041, 700);
  // The block is fetched before there is a call so that it is built in its idle form; it then has
  // to catch up with the call set afterwards.
  auto block = c->ActiveControls()->VideoBlock();
  auto shown = [](const Ref<xaml::UIElement>& e) { return e && e->Visibility() == xaml::Visibility::Visible; };
  ASSERT_TRUE(shown(block->mpCallBlock));  // made idle
  c->SetActiveCall(Call(c, 0, CCall::kStateConnected));
  // What the block shows when it enters the screen.
  std::vector<bool> in_call_when_loaded;
  // What counts is the moment of loading: if the call's state were applied later, the user would
  // briefly see the idle block. Every load is recorded, so one wrong moment is not hidden by a
  // right one after it.
  block->Loaded.add([&](const auto&, const auto&) {
    in_call_when_loaded.push_back(shown(block->mpVoiceControlBlock) && !shown(block->mpCallBlock));
  });
  m->mpContactsList->Rebuild();
  m->mpContactsList->OpenContactChat(c, 1);
  ASSERT_EQ(Shown(), Ref<xaml::UIElement>(block));
  driver_.RunIdle();
  // Guards the count below, which would also be 0 if the block had never been loaded.
  ASSERT_FALSE(in_call_when_loaded.empty());
  EXPECT_EQ(std::count(in_call_when_loaded.begin(), in_call_when_loaded.end(), false), 0);
}

// ---- recent calls (mend) ----

TEST_F(MainControlTest, TwoAccountsSwapTheirRecentCallLists) {
  auto a = Add(me_, u"a");
  auto b = Add(tz_, u"b");
  auto m = Main();
  Grid(1041, 700);
  // Null unless exactly one list is shown, so the check fails if the first account's list stays
  // beside the second's.
  auto recents = [&] {
    auto c = m->mpRecents->Children();
    return c->Size() == 1 ? c->GetAt(0) : nullptr;
  };
  Open(a);
  EXPECT_EQ(recents(), Ref<xaml::UIElement>(me_->ActiveControls()->RecentCallsList()));
  Open(b);
  EXPECT_EQ(recents(), Ref<xaml::UIElement>(tz_->ActiveControls()->RecentCallsList()));
  // Going back shows that the first list was properly taken out of the panel; it is the same
  // object, and it can be placed again only when it has no parent.
  Open(a);
  EXPECT_EQ(recents(), Ref<xaml::UIElement>(me_->ActiveControls()->RecentCallsList()));
}

// ---- the empty call tab (mend) ----

TEST_F(MainControlTest, TheEmptyCallTabAsksForTheLastCallerOnce) {
  auto caller = Add(me_, u"caller");
  auto m = Main();
  AddRecentCall(me_->ActiveControls()->RecentCallsList(), caller);
  int raised = 0;
  // The list's answer when the caller's row stays selected: the call tab
  // again, with no contact open.
  (void)hub_->ContactChatActivation.add([&](auto, const Ref<GUI::CContactChatActivationArgs>& a) {
    // Without this stop, a control that asks again on each selection would go round for ever:
    // selecting tab 1 raises reason 8, and the handler selects tab 1 once more. Stopping after ten
    // rounds turns that into a wrong count instead of a hang.
    if (a->Reason != 8 || ++raised > 10) return;
    m->SelectTab(1);
  });
  m->RebuildTabs();
  m->SelectTab(1);
  EXPECT_EQ(raised, 1);
}

// ---- history mode and view states ----

TEST_F(MainControlTest, ASnappedTapShowsHistoryModeAndTheNickFollowsARename) {
  auto c = Add(me_, u"c");
  c->Nick(u"Cat");
  auto m = Main();
  driver_.SetViewState(ApplicationViewState::Snapped);
  auto e = make<GUI::CSelectItemEventArgs>();
  e->Contact(c);
  // In the snapped state a selection just sets the contact and builds no tabs. It is the tap that
  // opens the history, which is why the two handlers are called separately.
  m->OnContactSelected(nullptr, e);  // snapped: only recorded
  EXPECT_EQ(m->Contact(), c);
  EXPECT_TRUE(Tabs().empty());
  m->OnContactTapped(nullptr, e);
  EXPECT_TRUE(m->HistoryMode());
  EXPECT_EQ(State(), u"HistoryMode_Snapped");
  EXPECT_EQ(ActiveTab(), 0);
  EXPECT_EQ(m->mpContactNick->Text(), u"Cat");
  c->Nick(u"Kitty");
  // The new nick is expected on screen after the idle queue has run, without a further call to the
  // control.
  driver_.RunIdle();
  EXPECT_EQ(m->mpContactNick->Text(), u"Kitty");
}

TEST_F(MainControlTest, BackAndCommands13And14LeaveHistoryMode) {
  auto c = Add(me_, u"c");
  auto m = Main();
  driver_.SetViewState(ApplicationViewState::Snapped);
  auto e = make<GUI::CSelectItemEventArgs>();
  e->Contact(c);
  struct Case {
    const char* name;
    std::function<void()> leave;
    bool leaves;
  } cases[] = {
      {"back", [&] { driver_.Click(m->BackButton); }, true},
      {"command 13", [&] { hub_->RaiseAppbarCommand(13); }, true},
      {"command 14", [&] { hub_->RaiseAppbarCommand(14); }, true},
      {"command 12", [&] { hub_->RaiseAppbarCommand(12); }, false},
  };
  for (const auto& k : cases) {
    // A new tap brings history mode back before each case, and the assertion confirms it, so no
    // case can pass merely because the one before had already left the mode.
    m->OnContactTapped(nullptr, e);
    ASSERT_EQ(State(), u"HistoryMode_Snapped") << k.name;
    k.leave();
    EXPECT_EQ(m->HistoryMode(), !k.leaves) << k.name;
    EXPECT_EQ(State(), k.leaves ? u"Snapped" : u"HistoryMode_Snapped") << k.name;
    // Leaving has to remove the nick's binding, not just hide the text, so that a later rename of
    // the contact does not reach the hidden field.
    if (k.leaves) EXPECT_EQ(m->mpContactNick->ReadLocalValue(xaml::controls::TextBlock::TextProperty()), xaml::DependencyProperty::UnsetValue());
  }
}

TEST_F(MainControlTest, ApplyViewStateTransitions) {
  auto c = Add(me_, u"c");
  auto m = Main();
  struct Case {
    const char* name;
    bool open;
    bool history_before;
    ApplicationViewState from, to;
    const char16_t* state;
    bool history_after;
    // Tabs are rebuilt when the old state was Snapped and the new one is not. History mode goes on
    // when snapping with a contact open and off when leaving Snapped; from Filled to landscape
    // just the visual state changes.
    bool rebuilt;
  } cases[] = {
      {"landscape to snapped, contact open", true, false, ApplicationViewState::FullScreenLandscape,
       ApplicationViewState::Snapped, u"HistoryMode_Snapped", true, false},
      {"landscape to snapped, none open", false, false, ApplicationViewState::FullScreenLandscape,
       ApplicationViewState::Snapped, u"Snapped", false, false},
      {"snapped in history mode to filled", true, true, ApplicationViewState::Snapped, ApplicationViewState::Filled,
       u"Filled", false, true},
      {"snapped to portrait", false, false, ApplicationViewState::Snapped, ApplicationViewState::FullScreenPortrait,
       u"FullScreenPortrait", false, true},
      {"filled to landscape", true, false, ApplicationViewState::Filled, ApplicationViewState::FullScreenLandscape,
       u"FullScreenLandscape", false, false},
  };
  for (const auto& k : cases) {
    driver_.SetViewState(k.from);
    m->Contact(k.open ? c : nullptr);
    m->HistoryMode(k.history_before);
    // Starting without tabs makes any tab found afterwards proof of a rebuild.
    m->mpActiveTabs->RemoveAllTabs();
    platform::ui::viewmanagement::ApplicationView::SetValueForTest(k.to);
    // The new state comes first in the parameters and the old one second. Both are needed, since
    // the rebuild depends on where the change came from.
    m->ApplyViewState(nullptr, make<GUI::VisualStateParams>(static_cast<std::int32_t>(k.to),
                                                            static_cast<std::int32_t>(k.from), u""));
    EXPECT_EQ(State(), String(k.state)) << k.name;
    EXPECT_EQ(m->HistoryMode(), k.history_after) << k.name;
    EXPECT_EQ(!Tabs().empty(), k.rebuilt) << k.name;
  }
  // Loading the view applies the plain name even in history mode.
  driver_.SetViewState(ApplicationViewState::Snapped);
  m->Contact(c);
  m->HistoryMode(true);
  // Taking the control out of the frame and putting it back makes it load a second time, now with
  // history mode set.
  Frame()->Content(nullptr);
  driver_.RunIdle();
  Frame()->Content(m);
  driver_.RunIdle();
  EXPECT_EQ(State(), u"Snapped");
  // A null argument is accepted: the current view state is then applied, this time with history
  // mode taken into account.
  m->ApplyViewState(nullptr, nullptr);
  EXPECT_EQ(State(), u"HistoryMode_Snapped");
}

TEST_F(MainControlTest, LoadedRaisesTheHubEventAndUnloadedClearsTheFlag) {
  // The subscription has to come before Main(), which loads the control and runs the queue; the
  // event would be missed otherwise.
  int loaded = 0;
  (void)hub_->MainControlLoaded.add([&](const Ref<platform::Object>& s, auto) {
    EXPECT_EQ(s, Ref<platform::Object>(hub_));
    ++loaded;
  });
  auto m = Main();
  EXPECT_EQ(loaded, 1);
  EXPECT_TRUE(m->IsLoaded());
  Frame()->Content(nullptr);
  driver_.RunIdle();
  EXPECT_FALSE(m->IsLoaded());
}

}  // namespace
}  // namespace main_screen_test
