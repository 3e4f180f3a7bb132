// The group-chat pages on a UI loop with the real GUI dispatcher over a
// recording core: creating a chat (draft, add page, create request), the
// add page's candidates and its requests for a chat on the server, the
// profile page (refill, remove, leave), the application bar and the return
// to the main page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/gui_dispatcher.h"
#include "GUI/app/contact_operation_requests.h"
#include "GUI/app/gui_request.h"
#include "GUI/app/resource_texts.h"
#include "GUI/main/active_pages.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/main_control.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/model/status.h"
#include "GUI/search/create_multichat_page.h"
#include "GUI/search/multichat_add_contact_page.h"
#include "GUI/search/multichat_contact_data_item.h"
#include "GUI/search/multichat_profile_page.h"
#include "GUI/search/search_types.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/box.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/fake_push_channels.h"
#include "tests/support/gui/multichat_tiles.h"
#include "tests/support/gui/recording_root_dispatcher.h"
#include "tests/support/gui/signed_in_accounts.h"
#include "tests/support/recording_launcher.h"

namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using Container = Ref<CValueContainer>;
using Logins = std::vector<std::string>;
using platform::ui::popups::MessageDialog;

std::string Utf8(const String& s) { return s.ToUtf8(); }

class MultichatPagesTest : public ::testing::Test {
 protected:
  // Runs once all members are built. The dispatcher has to be installed before accounts are signed
  // in and pages are made, and the root frame becomes the window's content so that taps and focus
  // work on real elements.
  MultichatPagesTest() {
    // The default loader is shared by the whole program, so its language is saved here and put
    // back in the destructor. The cache is cleared both times, so that texts loaded under one
    // language are not served under the other.
    saved_language_ = platform::resources::ResourceLoader::Default().Language();
    platform::resources::ResourceLoader::Default().Language(u"en-US");
    platform::resources::ResourceLoader::Default().ClearCache();
    CGUIDispatcher::Parts parts;
    // Everything the dispatcher sends to the core ends in root_, which only records it. A test
    // plays the core's part itself through Answer.
    parts.rootDispatcher = [this] { return &root_; };
    parts.mainControl = [] { return make<MainControl>(MainControl::WithoutView{}); };
    dispatcher_ = std::make_shared<CGUIDispatcher>(nullptr, driver_.Dispatcher(), parts);
    SetGUIDispatcher(dispatcher_);
    // The first account becomes account_, the default of the helpers below. The second is there
    // for tests that need a chat outside the default account.
    velkin_test::SignInAccounts(*dispatcher_->GetIMContainer(), {{u"me@velkin.net", u"velkin"}, {u"you@velkin.net", u"velkin"}});
    // Both accounts start online, because the pages offer no application bar buttons while the
    // account is offline.
    for (const auto& account : Accounts()) Online(account, true);
    account_ = Accounts().front();
    // Other suites of this program register stand-ins under these names.
    xaml::TypeActivator::Register(u"GUI.CreateMultichatPage", [] { return make<CreateMultichatPage>(); });
    xaml::TypeActivator::Register(u"GUI.MultichatAddContactPage", [] { return make<MultichatAddContactPage>(); });
    xaml::TypeActivator::Register(u"GUI.MultichatProfilePage", [] { return make<MultichatProfilePage>(); });
    driver_.SetWindowSize(1366, 768);
    driver_.SetContent(Frame());
    driver_.RunIdle();
  }
  // Open dialogs are dismissed first and the loop is drained, so that whatever waits on them
  // finishes while the dispatcher is still installed. The loader's language is restored last.
  ~MultichatPagesTest() override {
    while (MessageDialog::Showing()) MessageDialog::Dismiss();
    driver_.RunIdle();
    SetGUIDispatcher(nullptr);
    platform::resources::ResourceLoader::Default().Language(saved_language_);
    platform::resources::ResourceLoader::Default().ClearCache();
  }

  std::vector<Ref<CBaseIM>> Accounts() {
    return dispatcher_->GetIMContainer()->GetIMs();
  }
  static void Online(const Ref<CBaseIM>& account, bool online) {
    account->Status(account->CreateStatus(online ? kStatusOnline : kStatusOffline, 1));
  }
  // A contact of `account` in `group` (made when missing).
  Ref<CContact> Contact(const char16_t* login, const char16_t* group = u"Friends", Ref<CBaseIM> account = nullptr,
                        std::int32_t status = kStatusOnline) {
    if (!account) account = account_;
    auto tree = account->GetContacts();
    auto g = tree->FindGroup(group);
    if (!g) {
      // The group is given its account before it joins the tree.
      g = make<CGroup>(String(group));
      g->IM(account);
      tree->AddGroup(g);
    }
    auto contact = account->CreateContact();
    contact->Login(login);
    contact->Service(ContactServiceType::cstVelkin);
    contact->Status(account->CreateStatus(status, 1));
    // The tree gets the contact last, when its login, service and status are already set.
    tree->SetContact(group, contact);
    return contact;
  }
  // A group chat of the account: on the server (`login`) or the draft.
  Ref<CContact> Chat(const char16_t* login, std::vector<Ref<CContact>> members = {}, Ref<CBaseIM> account = nullptr) {
    if (!account) account = account_;
    // The chat is not put into the account's contacts, so the caller's reference may be the only
    // one that keeps it alive. A test that needs it in the tree adds it itself.
    auto chat = account->CreateContact();
    chat->IsMultichat(true);
    chat->Login(login);
    chat->Nick(u"Team");
    for (const auto& m : members) chat->MultichatContacts()->AddContact(m);
    return chat;
  }

  Ref<controls::Frame> Frame() { return dispatcher_->GetActivePages()->GetRootFrame(); }
  // Navigates the root frame to `type` with the chat in a ContactRef, drains the UI loop and
  // returns the content as P. Content of another type records a failure and gives null, so callers
  // assert the result before using it.
  template <class P>
  Ref<P> Open(const char16_t* type, const Ref<CContact>& chat) {
    Frame()->Navigate(String(type), make<ContactRef>(chat));
    driver_.RunIdle();
    auto page = platform::as<P>(Frame()->Content());
    EXPECT_TRUE(page) << Utf8(String(type));
    return page;
  }
  // Gives null when the current content is not a P. Tests use that both to fetch the page they
  // expect and to show that a page has been left.
  template <class P>
  Ref<P> Shown() {
    driver_.RunIdle();
    return platform::as<P>(Frame()->Content());
  }

  // The logins of the member tiles (the add tile as "+").
  static Logins Tiles(const Ref<TemplatedGridView>& grid) { return velkin_test::MultichatTiles(grid); }
  static Logins Members(const Ref<CContact>& chat) { return velkin_test::MultichatMembers(chat); }
  // Taps the tile of `login` (or the add tile for "+").
  void Select(const Ref<TemplatedGridView>& grid, const std::string& login) {
    // The tap toggles: a second call for the same member takes its tile out of the selection
    // again.
    velkin_test::TapMultichatTile(driver_, grid, login);
  }

  // The GUI requests of `type` that reached the core since the last call.
  std::vector<Container> Sent(const char16_t* type) {
    // The UI loop is drained before the posted core calls, because the page's work there may be
    // what posts them. In the other order a request could be missed.
    driver_.RunIdle();
    root_.RunPosted();
    std::vector<Container> out;
    for (const auto& c : root_.Of("OnGuiRequest")) {
      // A request whose type is absent or is not a text reads as an empty string here, so it
      // matches none of the names the tests ask for.
      if (platform::try_unbox<String>(c->GetValue(u"gui_request_type")).value_or(String()) == String(type)) {
        out.push_back(c);
      }
    }
    return out;
  }
  // Sent only reads the recorded calls and leaves them in place. A test that loops and expects
  // exactly one request per round has to empty the record between rounds.
  void ForgetSent() { root_.calls.clear(); }
  static Container Data(const Container& request) {
    return platform::as<CValueContainer>(request->GetValue(u"gui_request_data"));
  }
  // Reads a list of texts in its stored order, which lets tests check selection order. An absent
  // list, or a value of another type, gives an empty result. The walk uses the list's own cursor,
  // with null as the end.
  static Logins List(const Container& data, const char16_t* key) {
    Logins out;
    auto list = platform::as<CObjectsCustomList>(data->GetValue(key));
    if (!list) return out;
    for (auto item = list->First(); item; item = list->Next()) out.push_back(Utf8(platform::unbox<String>(item)));
    return out;
  }
  static std::string Text(const Container& data, const char16_t* key) {
    return Utf8(platform::try_unbox<String>(data->GetValue(key)).value_or(String(u"<none>")));
  }
  // The core's answer to `request` (an error answer when `error`).
  void Answer(const Container& request, bool error, const char16_t* chat_login = nullptr) {
    // The id is copied from the request, because that is what ties the answer to the entry waiting
    // in the request list. An error key marks a refusal, and `chat_login` carries the login of a
    // newly created chat.
    auto answer = make<CValueContainer>();
    answer->SetValue(kGuiRequestId, request->GetValue(kGuiRequestId));
    if (error) answer->SetValue(kOperationContactErrorType, platform::box(String(u"operation_contact_error_generic")));
    if (chat_login) answer->SetValue(u"multichat_login", platform::box(String(chat_login)));
    RouteGuiRequestResult(*dispatcher_->GetRequestList(), answer);
    driver_.RunIdle();
  }
  static std::string DialogText() {
    auto d = MessageDialog::Showing();
    return d ? Utf8(d->Content()) : "<none>";
  }
  // Expected messages are looked up by key, so rewording a resource does not break the tests.
  static std::string Res(const char16_t* key) {
    return Utf8(LoadResourceString(key));
  }
  // Raises the command on the shared hub, where every subscribed page can hear it. Which page acts
  // on it is up to the pages themselves.
  void Command(std::int32_t id) {
    auto hub = dispatcher_->GetNotificationManager();
    hub->RaiseAppbarCommand(id);
    driver_.RunIdle();
  }
  static std::size_t Buttons(const Ref<controls::StackPanel>& left, const Ref<controls::StackPanel>& right) {
    return left->Children()->Size() + right->Children()->Size();
  }

  // The order of these fields matters. dispatcher_ holds the driver's dispatcher and a pointer to
  // root_, so both are declared before it and destroyed after it. app_ is made by its initialiser,
  // before the constructor's body installs the dispatcher.
  xaml::testing::XamlTestDriver driver_;
  String saved_language_;
  velkin_test::ScopedFakePushChannels push_;
  velkin_test::ScopedRecordingLauncher launcher_;
  velkin_test::RecordingRootDispatcher root_;
  std::shared_ptr<CGUIDispatcher> dispatcher_;
  Ref<App> app_ = make<App>(nullptr);
  Ref<CBaseIM> account_;
};

// ---- create --------------------------------------------------------------

TEST_F(MultichatPagesTest, CreateWithMembersPickedOnTheAddPage) {
  // The contacts are made and later tapped in the order b, a, c, so a list that had been sorted on
  // the way would show up in the comparisons below.
  auto b = Contact(u"b@velkin.net");
  auto a = Contact(u"a@velkin.net");
  auto c = Contact(u"c@velkin.net");
  auto draft = Chat(u"unknown");
  draft->Nick(u"Group 0");
  // Create goes back once it has posted, so the frame needs a page beneath the create page. An
  // empty one is enough.
  xaml::TypeActivator::Register(u"GUI.MainPage", [] { return make<controls::Page>(); });
  Frame()->Navigate(String(u"GUI.MainPage"));  // where the command was given
  auto create = Open<CreateMultichatPage>(u"GUI.CreateMultichatPage", draft);
  ASSERT_TRUE(create);
  EXPECT_EQ(Utf8(create->mpMultichatNameEdit->Text()), "Group 0");
  EXPECT_EQ(Tiles(create->mpContactsGrid), Logins({"+"}));

  velkin_test::TapMultichatAddTile(driver_, create->mpContactsGrid);
  auto add = Shown<MultichatAddContactPage>();
  ASSERT_TRUE(add);
  EXPECT_EQ(add->Chat(), draft);
  EXPECT_TRUE(add->mpContactsGrid->EnableColorAnimation());
  for (const char* login : {"b@velkin.net", "a@velkin.net", "c@velkin.net"}) Select(add->mpContactsGrid, login);
  // For a draft the picked contacts go straight into the chat's own member list, and the add page
  // then goes back.
  add->AddSelected();
  EXPECT_TRUE(Sent(u"gui_request_type_multichat_add_contacts").empty());  // a draft posts nothing
  EXPECT_EQ(Members(draft), Logins({"b@velkin.net", "a@velkin.net", "c@velkin.net"}));

  // The page is fetched anew after the return, as the frame is not bound to show the same instance
  // again unless the page is cached.
  create = Shown<CreateMultichatPage>();
  ASSERT_TRUE(create);
  EXPECT_EQ(Tiles(create->mpContactsGrid), Logins({"+", "b@velkin.net", "a@velkin.net", "c@velkin.net"}));
  create->mpMultichatNameEdit->Text(u"Weekend");
  EXPECT_EQ(Utf8(draft->Nick()), "Weekend");  // every keystroke reaches the draft
  // Both radios are set explicitly, so the result does not depend on one switching the other off.
  create->mpOwnerTrue->IsChecked(platform::box(true));
  create->mpOwnerFalse->IsChecked(platform::box(false));
  create->Create();
  auto sent = Sent(u"gui_request_type_multichat_create");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(List(Data(sent[0]), u"multichat_contacts"), Logins({"b@velkin.net", "a@velkin.net", "c@velkin.net"}));
  EXPECT_EQ(Text(Data(sent[0]), u"multichat_name"), "Weekend");
  // Comparing optionals makes a missing flag fail as well, where a plain bool with a default could
  // hide it.
  EXPECT_EQ(platform::try_unbox<bool>(Data(sent[0])->GetValue(u"multichat_owner")), std::optional<bool>(true));
  EXPECT_FALSE(Shown<CreateMultichatPage>());  // went back

  // The chat enters the account's contacts under the login the core gives in its answer, not under
  // the draft's.
  Answer(sent[0], false, u"42@conference");
  auto made = account_->GetContacts()->FindContact(u"42@conference");
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->IsMultichat());
}

// The draft starts with the opposite of the value to be picked, so the radios must first show the
// flag and then change it. In the first round the draft has true, the radios are switched, and
// false must be sent.
TEST_F(MultichatPagesTest, OwnerFollowsTheRadios) {
  for (bool owner : {false, true}) {
    auto draft = Chat(u"unknown", {Contact(u"b@velkin.net")});
    draft->MultichatOwner(!owner);
    auto create = Open<CreateMultichatPage>(u"GUI.CreateMultichatPage", draft);
    ASSERT_TRUE(create);
    // The radios show the draft's flag.
    EXPECT_EQ(platform::try_unbox<bool>(create->mpOwnerTrue->IsChecked()), std::optional<bool>(!owner));
    EXPECT_EQ(platform::try_unbox<bool>(create->mpOwnerFalse->IsChecked()), std::optional<bool>(owner));
    create->mpOwnerTrue->IsChecked(platform::box(owner));
    create->mpOwnerFalse->IsChecked(platform::box(!owner));
    create->Create();
    auto sent = Sent(u"gui_request_type_multichat_create");
    ASSERT_EQ(sent.size(), 1u) << owner;
    EXPECT_EQ(platform::try_unbox<bool>(Data(sent[0])->GetValue(u"multichat_owner")), std::optional<bool>(owner));
    // Without this the second round would find the first round's request too, and the size check
    // would see 2.
    ForgetSent();
  }
}

// The name is checked before the members. The draft starts with neither, so the first attempt
// complains about the name, and only after a name is typed does the second complain about the
// missing members.
TEST_F(MultichatPagesTest, CreateRefusesAnEmptyNameThenNoMembers) {
  auto draft = Chat(u"unknown");
  auto create = Open<CreateMultichatPage>(u"GUI.CreateMultichatPage", draft);
  ASSERT_TRUE(create);
  create->mpMultichatNameEdit->Text(u"");
  EXPECT_EQ(Utf8(draft->Nick()), "unknown");  // Nick falls back to the login...
  create->Create();                              // ...which is no name
  EXPECT_EQ(DialogText(), Res(u"ErrorMultichatEmptyName"));
  ASSERT_EQ(MessageDialog::Showing()->Commands()->Size(), 1u);
  EXPECT_EQ(Utf8(MessageDialog::Showing()->Commands()->GetAt(0)->Label()), Res(u"CloseErrorMessageButtonText"));
  // The first dialog has to be answered before the next attempt, or the text read below could
  // still be the old one.
  MessageDialog::Choose(0);
  create->mpMultichatNameEdit->Text(u"Weekend");
  create->Create();
  EXPECT_EQ(DialogText(), Res(u"ErrotMultichatNoContacts"));
  MessageDialog::Choose(0);
  EXPECT_TRUE(Sent(u"gui_request_type_multichat_create").empty());
  EXPECT_EQ(Shown<CreateMultichatPage>(), create);
}

TEST_F(MultichatPagesTest, RemoveSelectedMembersOfTheDraft) {
  auto draft = Chat(u"unknown", {Contact(u"a@velkin.net"), Contact(u"b@velkin.net"), Contact(u"c@velkin.net")});
  auto create = Open<CreateMultichatPage>(u"GUI.CreateMultichatPage", draft);
  ASSERT_TRUE(create);
  Select(create->mpContactsGrid, "+");  // never selected
  EXPECT_EQ(create->mpContactsGrid->SelectedItems()->Size(), 0u);
  Select(create->mpContactsGrid, "c@velkin.net");
  Select(create->mpContactsGrid, "a@velkin.net");
  // On the create page the command edits the draft at once: the selected c and a go, b stays, and
  // neither a question nor a request is involved.
  Command(acMultichatRemoveContacts);
  EXPECT_EQ(Members(draft), Logins({"b@velkin.net"}));
  EXPECT_EQ(Tiles(create->mpContactsGrid), Logins({"+", "b@velkin.net"}));
  EXPECT_FALSE(create->mpPageAppBar->IsOpen());
  EXPECT_TRUE(Sent(u"gui_request_type_multichat_remove_contacts").empty());
}

// ---- add page --------------------------------------------------------------

TEST_F(MultichatPagesTest, CandidatesOneRowPerTest) {
  // One contact is a member already and one, ok, passes every test of the candidate filter. The
  // page must go on listing ok alone while contacts that fail are added around it.
  auto chat = Chat(u"chat@conference", {Contact(u"member@velkin.net")});
  Contact(u"ok@velkin.net");
  struct Case {
    const char* why;
    std::function<void()> make;
  };
  // The cases pile up in the same account, and each one that adds a contact breaks one condition
  // only. A row that fails therefore points to the condition it names, as the earlier rows have
  // already passed.
  const std::vector<Case> cases = {
      {"own account", [&] { Contact(u"me@velkin.net"); }},
      {"group chat", [&] { Contact(u"other@conference")->IsMultichat(true); }},
      {"temporary", [&] { Contact(u"temp@velkin.net")->IsTemporary(true); }},
      {"unauthorised", [&] { Contact(u"wait@velkin.net", u"Friends", nullptr, kStatusNotAuthorized); }},
      {"member", [] {}},  // member@velkin.net is listed already
      {"other service", [&] { Contact(u"12345")->Service(ContactServiceType::cstTazu); }},
  };
  for (const auto& c : cases) {
    c.make();
    auto add = Open<MultichatAddContactPage>(u"GUI.MultichatAddContactPage", chat);
    ASSERT_TRUE(add) << c.why;
    EXPECT_EQ(Tiles(add->mpContactsGrid), Logins({"ok@velkin.net"})) << c.why;
  }
  // A contact of two groups gives one tile, at its first place.
  auto both = Contact(u"both@velkin.net", u"Friends");
  Contact(u"late@velkin.net", u"Work");
  // This puts the same contact into a second group, after late, so that it comes up twice when the
  // groups are walked.
  account_->GetContacts()->FindGroup(u"Work")->AddContact(both);
  // The expected order: the account's groups in their order, each group's
  // own order, a contact at its first place only.
  Logins expected;
  // The order is worked out from the tree so that the test does not assume how groups sort. If
  // Friends comes first and lists ok before both, the result is ok, both, late, and the second
  // place of both in Work is skipped.
  for (const auto& group : account_->GetGroups()) {
    auto contacts = group->GetContacts();
    for (std::uint32_t i = 0; i < contacts->Size(); ++i) {
      const auto login = Utf8(contacts->GetAt(i)->Login());
      const bool candidate = login == "ok@velkin.net" || login == "both@velkin.net" || login == "late@velkin.net";
      if (candidate && std::find(expected.begin(), expected.end(), login) == expected.end()) expected.push_back(login);
    }
  }
  // Guards against an expected list that came out too short, which would weaken the comparison
  // with the page.
  ASSERT_EQ(expected.size(), 3u);
  auto add = Open<MultichatAddContactPage>(u"GUI.MultichatAddContactPage", chat);
  ASSERT_TRUE(add);
  EXPECT_EQ(Tiles(add->mpContactsGrid), expected);
}

TEST_F(MultichatPagesTest, ExistingChatAddsThroughTheServer) {
  auto chat = Chat(u"chat@conference", {Contact(u"m@velkin.net")});
  auto x = Contact(u"x@velkin.net");
  auto y = Contact(u"y@velkin.net");
  // The refusal comes first because it leaves the members as they were, so x and y are still
  // candidates in the second round. After an acceptance they would be members and no longer
  // offered.
  for (bool refused : {true, false}) {
    auto add = Open<MultichatAddContactPage>(u"GUI.MultichatAddContactPage", chat);
    ASSERT_TRUE(add);
    // y is tapped before x although x was made first, so both the request and the final member
    // list must follow the order of the taps.
    Select(add->mpContactsGrid, "y@velkin.net");
    Select(add->mpContactsGrid, "x@velkin.net");
    add->AddSelected();
    auto sent = Sent(u"gui_request_type_multichat_add_contacts");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(List(Data(sent[0]), u"multichat_contacts"), Logins({"y@velkin.net", "x@velkin.net"}));
    EXPECT_EQ(Text(Data(sent[0]), u"multichat_login"), "chat@conference");
    EXPECT_EQ(Members(chat), Logins({"m@velkin.net"}));  // nothing before the answer
    // Only this answer may change the chat: a refusal leaves m alone, while an acceptance appends
    // y and x after it.
    Answer(sent[0], refused);
    if (refused) {
      EXPECT_EQ(Members(chat), Logins({"m@velkin.net"}));
      while (MessageDialog::Showing()) MessageDialog::Choose(0);
    } else {
      EXPECT_EQ(Members(chat), Logins({"m@velkin.net", "y@velkin.net", "x@velkin.net"}));
    }
    ForgetSent();
  }
}

TEST_F(MultichatPagesTest, AddWithNothingSelectedOnlyGoesBack) {
  auto chat = Chat(u"chat@conference");
  Contact(u"x@velkin.net");
  // The profile page is opened first so that the add page has something to go back to, and is then
  // left through its own command for adding.
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  profile->AddMembers();
  auto add = Shown<MultichatAddContactPage>();
  ASSERT_TRUE(add);
  add->AddSelected();
  EXPECT_TRUE(Sent(u"gui_request_type_multichat_add_contacts").empty());
  EXPECT_TRUE(Shown<MultichatProfilePage>());
}

// ---- profile ---------------------------------------------------------------

TEST_F(MultichatPagesTest, ProfileRefillsOnMemberNotices) {
  auto chat = Chat(u"chat@conference");
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  EXPECT_EQ(Utf8(profile->Multichat_Title->Text()), "Team");
  EXPECT_EQ(Tiles(profile->mpContactsGrid), Logins({"+"}));
  for (const char16_t* login : {u"a@velkin.net", u"b@velkin.net", u"c@velkin.net"}) {
    // Changing the list directly does not touch the page. The tiles still show only "+" until the
    // chat raises the notice for its members.
    chat->MultichatContacts()->AddContact(Contact(login));
  }
  chat->RaisePropertyChanged(u"Nick");  // another name: nothing
  EXPECT_EQ(Tiles(profile->mpContactsGrid), Logins({"+"}));
  chat->RaisePropertyChanged(u"MultichatContacts");
  EXPECT_EQ(Tiles(profile->mpContactsGrid), Logins({"+", "a@velkin.net", "b@velkin.net", "c@velkin.net"}));
  chat->RaisePropertyChanged(u"MultichatContacts");  // again: the same tiles, the add tile first
  EXPECT_EQ(Tiles(profile->mpContactsGrid), Logins({"+", "a@velkin.net", "b@velkin.net", "c@velkin.net"}));
  // The first item is compared by identity with the page's own add tile, so a second add tile made
  // during a refill would not pass.
  EXPECT_EQ(profile->mpContactsGrid->Items()->GetAt(0), Ref<platform::Object>(profile->AddTile()));
}

TEST_F(MultichatPagesTest, ProfileRemoveAsksThenPostsInSelectionOrder) {
  auto chat = Chat(u"chat@conference", {Contact(u"a@velkin.net"), Contact(u"b@velkin.net"), Contact(u"c@velkin.net")});
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  // c is selected before a, the reverse of their order in the chat, so that the posted list shows
  // which of the two orders it follows.
  Select(profile->mpContactsGrid, "c@velkin.net");
  Select(profile->mpContactsGrid, "a@velkin.net");
  // Cancel, index 1, is chosen first. It must post nothing and keep the selection, because the
  // second round confirms with index 0 without selecting again and still expects c and a.
  for (std::uint32_t choice : {1u, 0u}) {
    Command(acMultichatRemoveContacts);
    EXPECT_EQ(DialogText(), Res(u"RemoveMultichatContactsWarningMessageText"));
    EXPECT_EQ(MessageDialog::Showing()->DefaultCommandIndex(), 0u);
    EXPECT_EQ(MessageDialog::Showing()->CancelCommandIndex(), 1u);
    MessageDialog::Choose(choice);
    auto sent = Sent(u"gui_request_type_multichat_remove_contacts");
    if (choice == 1u) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(List(Data(sent[0]), u"multichat_contacts"), Logins({"c@velkin.net", "a@velkin.net"}));
      // The tiles are checked after the answer, when the page has refilled from a chat that now
      // holds only b.
      Answer(sent[0], false);
      EXPECT_EQ(Tiles(profile->mpContactsGrid), Logins({"+", "b@velkin.net"}));
    }
  }
}

TEST_F(MultichatPagesTest, ProfileAddTileIsNeverSelected) {
  auto chat = Chat(u"chat@conference", {Contact(u"a@velkin.net"), Contact(u"b@velkin.net")});
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  // Both names refer to fields of the page. `profile` keeps that page alive, so they can still be
  // read at the end, when the frame shows the add page.
  const auto& grid = profile->mpContactsGrid;
  const auto& bar = profile->mpPageAppBar;
  // Counts at the moment of the call, because the bar's buttons change as it opens and closes.
  const auto buttons = [&] { return Buttons(profile->mpAppBarLeftPath, profile->mpAppBarRightPath); };

  // Alone: nothing is selected and the bar stays shut; opened by hand it
  // offers leave and add, no remove.
  Select(grid, "+");
  EXPECT_EQ(grid->SelectedItems()->Size(), 0u);
  EXPECT_FALSE(profile->AddTile()->IsSelected());
  EXPECT_FALSE(bar->IsOpen());
  // The bar opens by itself only for a selected member, so it is opened here to see what it offers
  // without one.
  bar->IsOpen(true);
  driver_.RunIdle();
  EXPECT_EQ(buttons(), 2u);
  bar->IsOpen(false);
  driver_.RunIdle();

  // Beside a member: the bar counts the member only, and closes with it.
  Select(grid, "b@velkin.net");
  Select(grid, "+");
  EXPECT_EQ(grid->SelectedItems()->Size(), 1u);
  EXPECT_TRUE(bar->IsOpen());
  EXPECT_EQ(buttons(), 3u);  // leave, add, remove
  // The second tap on b deselects it. The add tile tapped in between must not count as a selection
  // that would keep the bar open.
  Select(grid, "b@velkin.net");
  EXPECT_EQ(grid->SelectedItems()->Size(), 0u);
  EXPECT_FALSE(bar->IsOpen());
  EXPECT_EQ(buttons(), 0u);

  // Remove asks about the members only.
  Select(grid, "a@velkin.net");
  Select(grid, "+");
  Command(acMultichatRemoveContacts);
  MessageDialog::Choose(0);
  // The request is left unanswered, so a is still a member and still selected. The count of 1 at
  // the end relies on that.
  auto sent = Sent(u"gui_request_type_multichat_remove_contacts");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(List(Data(sent[0]), u"multichat_contacts"), Logins({"a@velkin.net"}));

  // A tap on the tile opens the add page and selects nothing.
  velkin_test::TapMultichatAddTile(driver_, grid);
  auto add = Shown<MultichatAddContactPage>();
  ASSERT_TRUE(add);
  EXPECT_EQ(add->Chat(), chat);
  EXPECT_EQ(grid->SelectedItems()->Size(), 1u);  // a, as before
  EXPECT_FALSE(profile->AddTile()->IsSelected());
}

TEST_F(MultichatPagesTest, LeaveRemovesThisChatThroughItsOwnAccount) {
  // The chat belongs to the second account while the main view shows a contact of the first. A
  // leave that took its account from the open contact would name the wrong one.
  auto second = Accounts().back();
  auto chat = Chat(u"chat@conference", {Contact(u"a@velkin.net", u"Friends", second)}, second);
  // The chat is placed among the second account's contacts here, since the helper only creates it.
  second->GetContacts()->SetContact(u"Friends", chat);
  auto other = Contact(u"front@velkin.net");
  dispatcher_->GetMainControl()->Contact(other);
  Frame()->Navigate(String(u"GUI.MultichatAddContactPage"));  // something to go back to
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  Command(acExitMultichat);
  // The question is the resource text followed by the chat's name in quotes, so Team comes from
  // the chat and not from the resource.
  EXPECT_EQ(DialogText(), Res(u"ExitMultichatWarningMessageText") + " \"Team\"?");
  MessageDialog::Choose(0);
  auto sent = Sent(u"gui_request_type_remove_contact");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(Data(sent[0]), u"operation_contact_target"), "chat@conference");
  // The account is named in a container nested in the request's data, and the assertion stops the
  // test before that container is read if it is missing.
  auto login_data = platform::as<CValueContainer>(Data(sent[0])->GetValue(u"im_login_data"));
  ASSERT_TRUE(login_data);
  EXPECT_EQ(Text(login_data, u"login"), "you@velkin.net");
  EXPECT_EQ(dispatcher_->GetMainControl()->Contact(), other);  // the open chat stays
  EXPECT_FALSE(Shown<MultichatProfilePage>());                 // went back
}

TEST_F(MultichatPagesTest, LeaveOfAChatThatIsGoneDoesNothing) {
  auto chat = Chat(u"chat@conference");
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  // The question is raised while the chat still exists, and the chat goes away before the answer.
  // The confirmed command must then cope with a chat it can no longer reach.
  Command(acExitMultichat);
  chat = nullptr;  // the only reference: the chat is gone
  MessageDialog::Choose(0);
  EXPECT_TRUE(Sent(u"gui_request_type_remove_contact").empty());
}

// ---- application bar -------------------------------------------------------

TEST_F(MultichatPagesTest, AppBarFollowsTheSelection) {
  // `buttons` is the total over both sides of the bar while a member is selected, so the test does
  // not fix on which side a button sits.
  struct Case {
    const char* page;
    bool online;
    bool select;
    std::size_t buttons;
  };
  const std::vector<Case> cases = {
      {"GUI.MultichatProfilePage", true, true, 3},   // leave, add, remove
      {"GUI.MultichatProfilePage", false, true, 0},  // offline: none
      {"GUI.CreateMultichatPage", true, true, 2},    // add, remove
      {"GUI.CreateMultichatPage", false, true, 0},
  };
  for (const auto& c : cases) {
    // The status is set before the page is opened. Offline, the bar still opens for a selection
    // but has no buttons in it.
    Online(account_, c.online);
    // The create page gets a chat with the login "unknown", which these tests use for a draft, and
    // the profile page gets one with a login on the server.
    auto chat = Chat(std::string(c.page) == "GUI.CreateMultichatPage" ? u"unknown" : u"chat@conference",
                     {Contact(u"a@velkin.net")});
    Frame()->Navigate(String::FromUtf8(c.page), make<ContactRef>(chat));
    driver_.RunIdle();
    Ref<TemplatedGridView> grid;
    Ref<controls::AppBar> bar;
    Ref<controls::StackPanel> left, right;
    // The two pages expose the same fields, but this code uses no common base for them. The cast
    // that succeeds supplies the grid, the bar and its panels for the shared checks below.
    if (auto p = platform::as<MultichatProfilePage>(Frame()->Content())) {
      grid = p->mpContactsGrid, bar = p->mpPageAppBar, left = p->mpAppBarLeftPath, right = p->mpAppBarRightPath;
    } else if (auto q = platform::as<CreateMultichatPage>(Frame()->Content())) {
      grid = q->mpContactsGrid, bar = q->mpPageAppBar, left = q->mpAppBarLeftPath, right = q->mpAppBarRightPath;
    }
    ASSERT_TRUE(grid && bar) << c.page;
    Select(grid, "a@velkin.net");
    EXPECT_TRUE(bar->IsOpen()) << c.page;
    EXPECT_TRUE(bar->IsSticky()) << c.page;
    EXPECT_EQ(Buttons(left, right), c.buttons) << c.page;
    Select(grid, "a@velkin.net");  // deselected
    EXPECT_FALSE(bar->IsOpen()) << c.page;
    EXPECT_FALSE(bar->IsSticky()) << c.page;
    EXPECT_EQ(Buttons(left, right), 0u) << c.page;
    // Deselecting has just closed the bar, so it must be opened again before the command can be
    // seen to close it.
    bar->IsOpen(true);
    Command(12345);  // any command closes the bar
    EXPECT_FALSE(bar->IsOpen()) << c.page;
  }
}

TEST_F(MultichatPagesTest, OnlyTheCurrentPageAnswersTheBar) {
  // The two blocks below mirror each other, with each page in turn hidden behind the other. Both
  // pages have a member selected, so either could act on a command if it did not check that it is
  // the current one.
  auto chat = Chat(u"chat@conference", {Contact(u"a@velkin.net"), Contact(u"b@velkin.net")});
  {
    // The profile page lives behind the create page.
    auto draft = Chat(u"unknown", {Contact(u"c@velkin.net"), Contact(u"d@velkin.net")});
    auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
    ASSERT_TRUE(profile);
    Select(profile->mpContactsGrid, "a@velkin.net");
    // `profile` keeps the hidden page alive, so it could still hear the commands raised from here
    // on.
    auto create = Open<CreateMultichatPage>(u"GUI.CreateMultichatPage", draft);
    ASSERT_TRUE(create);
    Select(create->mpContactsGrid, "c@velkin.net");
    Command(acExitMultichat);  // the profile's leave: not asked
    EXPECT_EQ(DialogText(), "<none>");
    Command(acMultichatRemoveContacts);  // the draft's remove, no question
    EXPECT_EQ(Members(draft), Logins({"d@velkin.net"}));
    EXPECT_EQ(DialogText(), "<none>");
    EXPECT_TRUE(profile->mpPageAppBar->IsOpen());  // its bar is not closed either
    // The depth is taken just before the command. If both pages answered, there would be two
    // navigations and the depth would grow by 2.
    const auto depth = Frame()->BackStackDepth();
    Command(acMultichatAddContacts);
    auto add = Shown<MultichatAddContactPage>();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->Chat(), draft);
    EXPECT_EQ(Frame()->BackStackDepth(), depth + 1);
    EXPECT_EQ(Members(chat), Logins({"a@velkin.net", "b@velkin.net"}));
  }
  {
    // The create page lives behind the profile page.
    auto draft = Chat(u"unknown", {Contact(u"c@velkin.net"), Contact(u"d@velkin.net")});
    auto create = Open<CreateMultichatPage>(u"GUI.CreateMultichatPage", draft);
    ASSERT_TRUE(create);
    Select(create->mpContactsGrid, "c@velkin.net");
    auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
    ASSERT_TRUE(profile);
    Select(profile->mpContactsGrid, "a@velkin.net");
    Command(acMultichatRemoveContacts);
    EXPECT_EQ(DialogText(), Res(u"RemoveMultichatContactsWarningMessageText"));
    EXPECT_EQ(Members(draft), Logins({"c@velkin.net", "d@velkin.net"}));
    EXPECT_TRUE(create->mpPageAppBar->IsOpen());
    // The removal is declined, so the final check can expect that no remove request was posted in
    // either block.
    MessageDialog::Choose(1);
    const auto depth = Frame()->BackStackDepth();
    Command(acMultichatAddContacts);
    auto add = Shown<MultichatAddContactPage>();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->Chat(), chat);
    EXPECT_EQ(Frame()->BackStackDepth(), depth + 1);
  }
  EXPECT_TRUE(Sent(u"gui_request_type_remove_contact").empty());
  EXPECT_TRUE(Sent(u"gui_request_type_multichat_remove_contacts").empty());
}

TEST_F(MultichatPagesTest, ACachedPageShownAgainAnswersTheBarOnce) {
  // Pages the frame keeps: showing one again reuses the instance.
  xaml::TypeActivator::Register(u"GUI.CreateMultichatPage", [] {
    auto page = make<CreateMultichatPage>();
    page->NavigationCacheMode(xaml::navigation::NavigationCacheMode::Enabled);
    return page;
  });
  // The fixture's constructor registers the plain pages again for the next test, so the cached
  // kind stays within this one.
  xaml::TypeActivator::Register(u"GUI.MultichatProfilePage", [] {
    auto page = make<MultichatProfilePage>();
    page->NavigationCacheMode(xaml::navigation::NavigationCacheMode::Enabled);
    return page;
  });
  auto hub = dispatcher_->GetNotificationManager();
  struct Case {
    const char16_t* page;
    const char16_t* login;
  };
  for (const auto& c : {Case{u"GUI.MultichatProfilePage", u"chat@conference"}, Case{u"GUI.CreateMultichatPage", u"unknown"}}) {
    SCOPED_TRACE(Utf8(String(c.page)));
    auto chat = Chat(c.login, {Contact(u"a@velkin.net")});
    Command(12345);  // handlers of pages gone are dropped
    // The baseline is taken after the command has dropped the stale handlers. Counted earlier,
    // they could vanish later and spoil the sums with `before`.
    const auto before = hub->AppbarCommand.size();
    // The common base type is enough here, which lets one body check both kinds of page.
    auto page = Open<controls::Page>(c.page, chat);
    ASSERT_TRUE(page);
    EXPECT_EQ(hub->AppbarCommand.size(), before + 1);
    // The page is left and shown twice more. If it subscribed at each showing without letting go,
    // the hub would end up with three handlers for it.
    for (int again = 0; again < 2; ++again) {
      Frame()->Navigate(String(u"GUI.MultichatAddContactPage"), make<ContactRef>(chat));
      driver_.RunIdle();
      Frame()->GoBack();
      ASSERT_EQ(Shown<controls::Page>(), page);  // the same instance, shown again
    }
    Command(12345);
    EXPECT_EQ(hub->AppbarCommand.size(), before + 1);  // still one handler
    // Handlers are counted above, and here their effect is: a page that answered twice would
    // navigate twice and raise the depth by 2.
    const auto depth = Frame()->BackStackDepth();
    Command(acMultichatAddContacts);
    auto add = Shown<MultichatAddContactPage>();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->Chat(), chat);
    EXPECT_EQ(Frame()->BackStackDepth(), depth + 1);  // one navigation
  }
}

// ---- shared behaviour --------------------------------------------------------

TEST_F(MultichatPagesTest, ChatActivationKindsBringTheMainPageUp) {
  xaml::TypeActivator::Register(u"GUI.MainPage", [] { return make<controls::Page>(); });
  auto chat = Chat(u"chat@conference");
  auto hub = dispatcher_->GetNotificationManager();
  for (const char16_t* type : {u"GUI.MultichatProfilePage", u"GUI.CreateMultichatPage", u"GUI.MultichatAddContactPage"}) {
    // Tries every kind from 0 to 11 on each of the three pages, so the kinds that must leave the
    // page alone are covered as well as the five that must not.
    for (std::int32_t kind = 0; kind <= 11; ++kind) {
      // A new page is opened for each kind, because the previous kind may have moved the frame to
      // the main page.
      auto page = Open<controls::Page>(type, chat);
      ASSERT_TRUE(page);
      auto args = make<CContactChatActivationArgs>();
      args->Reason = kind;
      hub->Raise(hub->ContactChatActivation, args);
      driver_.RunIdle();
      const bool main = kind == 3 || kind == 6 || kind == 8 || kind == 9 || kind == 10;
      // A change is seen as another instance in the frame, so a kind that should do nothing must
      // leave this very page in place.
      EXPECT_EQ(Shown<controls::Page>() != page, main) << Utf8(String(type)) << " " << kind;
    }
  }
}

TEST_F(MultichatPagesTest, BackOnTheFirstPageDoesNothing) {
  auto chat = Chat(u"chat@conference");
  auto add = Open<MultichatAddContactPage>(u"GUI.MultichatAddContactPage", chat);
  ASSERT_TRUE(add);
  // The page is the first one this frame has shown, so there is nothing to go back to. If that
  // ever changed, the test would prove nothing, hence the hard stop.
  ASSERT_FALSE(Frame()->CanGoBack());
  EXPECT_TRUE(driver_.Click(add->BackButton));
  EXPECT_EQ(Shown<MultichatAddContactPage>(), add);
}

// The buttons below `root` whose content is `text`.
void FindButtons(const Ref<xaml::DependencyObject>& root, const String& text, std::vector<Ref<controls::Button>>& out) {
  // Walks the visual tree depth first and appends to `out` without clearing it, so several
  // searches can share one vector. Content that is not a text reads as empty and does not match a
  // label.
  if (auto b = platform::as<controls::Button>(root)) {
    if (platform::try_unbox<String>(b->Content()).value_or(String()) == text) out.push_back(b);
  }
  const auto n = xaml::VisualTreeHelper::GetChildrenCount(root);
  for (std::int32_t i = 0; i < n; ++i) FindButtons(xaml::VisualTreeHelper::GetChild(root, i), text, out);
}

TEST_F(MultichatPagesTest, BothBackButtonsGoBackAndUnknownIdsAttachNothing) {
  auto chat = Chat(u"unknown");
  struct Case {
    const char16_t* page;
    const char16_t* second;  // the second back button's label
  };
  for (const auto& c : {Case{u"GUI.MultichatAddContactPage", u"Cancel"}, Case{u"GUI.CreateMultichatPage", u"Cancel"}}) {
    // A click leaves the page, so it is opened anew for each button, with a profile page beneath
    // it to return to.
    for (int which = 0; which < 2; ++which) {
      auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
      ASSERT_TRUE(profile);
      Frame()->Navigate(String(c.page), make<ContactRef>(chat));
      driver_.RunIdle();
      auto page = platform::as<controls::Page>(Frame()->Content());
      ASSERT_TRUE(page);
      std::vector<Ref<controls::Button>> buttons;
      FindButtons(page, String(u"Back"), buttons);
      // The second search appends to the first, so index 0 is the button labelled Back and index 1
      // the other one. The size check makes sure that both exist before either is used as an
      // index.
      FindButtons(page, String(c.second), buttons);
      ASSERT_EQ(buttons.size(), 2u) << Utf8(String(c.page));
      EXPECT_TRUE(driver_.Click(buttons[static_cast<std::size_t>(which)]));
      EXPECT_TRUE(Shown<MultichatProfilePage>()) << Utf8(String(c.page)) << which;
    }
  }
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  profile->Connect(99, make<controls::Button>());  // attaches nothing
  // The page counts as loaded already, and the unknown id must not change that.
  EXPECT_TRUE(profile->IsLoadedComponent());
}

TEST_F(MultichatPagesTest, CreatePageFocusesTheNameWhenLoaded) {
  auto create = Open<CreateMultichatPage>(u"GUI.CreateMultichatPage", Chat(u"unknown"));
  ASSERT_TRUE(create);
  // The name box is expected to have the focus once the page is loaded, so pending work is drained
  // before looking.
  driver_.RunIdle();
  EXPECT_EQ(xaml::FocusManager::GetFocusedElement(), Ref<platform::Object>(create->mpMultichatNameEdit));
}

// Needs no dispatcher or accounts, so it runs without the fixture: the registry is local, and the
// contact is made directly and not through an account.
TEST(MultichatTypesTest, PagesAndMemberTileAreInTheTypeTable) {
  xaml::markup::XamlTypeRegistry registry;
  RegisterSearchTypes(registry);
  for (const char16_t* name : {u"GUI.CreateMultichatPage", u"GUI.MultichatAddContactPage", u"GUI.MultichatProfilePage",
                               u"GUI.MultichatContactDataItem"}) {
    auto type = registry.GetXamlType(name);
    EXPECT_TRUE(type && type->activator) << Utf8(String(name));
  }
  auto color = registry.FindMember(u"GUI.MultichatContactDataItem", u"DefaultColor");
  ASSERT_TRUE(color);
  // Unlike the add tile's IsSelectable, which can only be read, this member must be both readable
  // and writable by name.
  EXPECT_TRUE(color->getter && color->setter);
  auto member = make<CVelkinContact>();
  member->Login(u"m@velkin.net");
  auto tile = make<MultichatContactDataItem>(member);
  EXPECT_EQ(tile->Contact(), Ref<CContact>(member));
  EXPECT_EQ(Utf8(tile->GetStyleName()), "GridViewContactItemTemplate");
  // The member tile can be selected, where the add tile that shares its grid cannot.
  EXPECT_TRUE(tile->IsSelectable());
}

}  // namespace
