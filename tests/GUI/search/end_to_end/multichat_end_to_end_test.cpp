// The group-chat pages end to end: the create, add-members and profile
// pages on the UI thread with the real GUI dispatcher, the real root
// dispatcher and IM container, and Velkin test sessions that keep each
// group-chat record as the network code receives it and answer it as a
// network session does. Every check of what a session received waits for
// it (bounded); "nothing sent" is checked once both sides have settled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/main/active_pages.h"
#include "GUI/main/appbar_manager.h"
#include "GUI/main/main_control.h"
#include "GUI/main/main_page.h"
#include "GUI/app/notification_manager.h"
#include "GUI/app/resource_texts.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "GUI/search/create_multichat_page.h"
#include "GUI/search/multichat_add_contact_page.h"
#include "GUI/search/multichat_profile_page.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/multichat_requests.h"
#include "core/model/cl_contact.h"
#include "core/model/cl_group.h"
#include "platform/background/background_execution_manager.h"
#include "platform/core/box.h"
#include "platform/xaml/popups.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/gui_end_to_end.h"
#include "tests/support/gui/multichat_tiles.h"

namespace multichat_end_to_end_test {
namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
using platform::ui::popups::MessageDialog;
using velkin_test::MultichatLogins;
using velkin_test::MultichatMembers;
using velkin_test::MultichatTiles;
using Answer = container_test::TestSession::Answer;
using Session = std::shared_ptr<container_test::TestSession>;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

constexpr const char16_t* kChat = u"room@chat.velkin.net";
constexpr std::int32_t kRefused = 7;  // any error code a session may answer with

MultichatLogins Texts(const XOBRA_CMultichatMembers& members) {
  MultichatLogins out;
  for (const auto& m : members) out.push_back(container_test::Narrow(m));
  return out;
}

CGUIDispatcher::Parts WithMainControl() {
  CGUIDispatcher::Parts parts;
  parts.mainControl = [] { return make<MainControl>(MainControl::WithoutView{}); };
  return parts;
}

class MultichatEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xaml::TypeActivator::Register(u"GUI.CreateMultichatPage", [] { return make<CreateMultichatPage>(); });
    xaml::TypeActivator::Register(u"GUI.MultichatAddContactPage", [] { return make<MultichatAddContactPage>(); });
    xaml::TypeActivator::Register(u"GUI.MultichatProfilePage", [] { return make<MultichatProfilePage>(); });
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    ann_ = rig_.Session(u"ann", u"velkin");
    ASSERT_TRUE(ann_);
    List(ann_, {u"carl", u"dora", u"eve"}, u"Weekend");
    account_ = Account(u"ann");
    ASSERT_TRUE(account_);
    ASSERT_TRUE(Contact(kChat));
    driver_.SetWindowSize(1366, 768);
    driver_.SetContent(Frame());
    driver_.RunIdle();
  }
  void TearDown() override {
    while (MessageDialog::Showing()) MessageDialog::Dismiss();
    driver_.RunIdle();
    rig_.Settle();
    platform::background::BackgroundExecutionManager::RemoveAccess();
  }

  // The session's list: `logins` in "home", and the group chat kChat named
  // `chat_nick` among the group chats; it reaches the account through the
  // dispatchers. The account is online.
  void List(const Session& session, std::vector<const char16_t*> logins, const char16_t* chat_nick) {
    rig_.OnRoot([&] {
      auto home = velkin_test::AddVelkinGroup(*session, u"home", 1);
      auto chats = velkin_test::AddVelkinGroup(*session, kMultichatGroupId, 2);
      for (const char16_t* login : logins) {
        auto c = session->CreateContact(session->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
        c->SetLogin(XOBRA_CString(login));
        session->AddContactToTree(c, home);
      }
      auto chat = session->CreateContact(session->CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
      chat->SetLogin(XOBRA_CString(kChat));
      chat->SetNick(XOBRA_CString(chat_nick));
      chat->SetMultichat(true);
      session->AddContactToTree(chat, chats);
    });
    rig_.ReportContactList(session);
    rig_.Settle();
  }

  Ref<CBaseIM> Account(const char16_t* login) {
    auto account = rig_.Gui().GetIMContainer()->FindIMByLogin(login, u"velkin");
    if (account) account->Status(account->CreateStatus(kStatusOnline, 1));
    return account;
  }
  Ref<CContact> Contact(const char16_t* login, Ref<CBaseIM> account = nullptr) {
    return (account ? account : account_)->GetContacts()->FindContact(login);
  }
  Ref<controls::Frame> Frame() { return rig_.Gui().GetActivePages()->GetRootFrame(); }

  template <class P>
  Ref<P> Open(const char16_t* type, const Ref<CContact>& chat) {
    Frame()->Navigate(String(type), make<ContactRef>(chat));
    driver_.RunIdle();
    return Shown<P>();
  }
  template <class P>
  Ref<P> Shown() {
    driver_.RunIdle();
    return platform::as<P>(Frame()->Content());
  }
  void Tap(const Ref<TemplatedGridView>& grid, const std::string& login) {
    velkin_test::TapMultichatTile(driver_, grid, login);
  }
  void Command(std::int32_t id) {
    rig_.Gui().GetNotificationManager()->RaiseAppbarCommand(id);
    driver_.RunIdle();
  }

  // The last record of `operation` the session received after `before`
  // (waits for it, bounded).
  template <class Record>
  std::shared_ptr<Record> Received(const Session& session, const char* operation,
                                   const std::shared_ptr<Record>& before = nullptr) {
    std::shared_ptr<Record> record;
    EXPECT_TRUE(rig_.PumpUntil([&] {
      record = session->Record<Record>(operation);
      return record && record != before;
    })) << operation;
    return record;
  }
  // How often the session received `operation` so far (after both sides
  // settled).
  std::size_t Count(const Session& session, const std::string& operation) {
    rig_.Settle();
    std::size_t n = 0;
    for (const auto& line : rig_.SessionLog(session)) n += line == operation;
    return n;
  }
  // Waits (bounded) until the session answered `operation` `n` times.
  bool Answered(const Session& session, const std::string& operation, std::size_t n) {
    return rig_.PumpUntil([&] {
      std::size_t seen = 0;
      for (const auto& line : rig_.SessionLog(session)) seen += line.rfind("answer:" + operation + ":", 0) == 0;
      return seen >= n;
    });
  }
  static std::string DialogText() {
    auto d = MessageDialog::Showing();
    return d ? d->Content().ToUtf8() : "<none>";
  }
  static std::string Res(const char16_t* key) { return LoadResourceString(key).ToUtf8(); }

  velkin_test::GuiEndToEnd rig_{WithMainControl()};
  xaml::testing::XamlTestDriver driver_;
  Session ann_;
  Ref<CBaseIM> account_;
};

// The main page's command makes the draft and opens the create page; the
// members are picked on the add page, the request reaches the session once,
// the server's new chat becomes a contact of the account, and the main page
// shows again.
TEST_F(MultichatEndToEndTest, CreateFromTheMainPageReachesTheSessionAndFilesTheChat) {
  ann_->AnswerWith("CreateMultichat", Answer{0,
                                             [](XOBRA_CBaseOperationData& record) {
                                               static_cast<XOBRA_CMultichatRequestCreate&>(record).SetChatLogin(
                                                   XOBRA_CString(u"new@chat.velkin.net"));
                                             },
                                             {},
                                             {}});
  // The real main page (the rig's is a stand-in), asking nothing about
  // background access when shown.
  platform::background::BackgroundExecutionManager::SetAccessStatus(
      platform::background::BackgroundAccessStatus::Denied);
  xaml::TypeActivator::Register(kMainPageType, [] { return make<MainPage>(); });
  Frame()->Navigate(String(kMainPageType));
  ASSERT_TRUE(Shown<MainPage>());
  Command(acCreateMultichat);
  auto create = Shown<CreateMultichatPage>();
  ASSERT_TRUE(create);
  auto draft = create->Draft();
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft, PendingMultichat(account_));
  EXPECT_EQ(draft->IM(), account_);
  EXPECT_TRUE(draft->IsMultichat());
  EXPECT_EQ(draft->Login(), u"unknown");
  EXPECT_FALSE(Contact(u"unknown"));  // a draft is in no list
  EXPECT_EQ(create->mpMultichatNameEdit->Text(), MainPage::DefaultMultichatName(account_));
  EXPECT_EQ(MultichatTiles(create->mpContactsGrid), MultichatLogins({"+"}));

  // No name (the nick falls back to the login), then no members: a dialog
  // each, nothing sent.
  create->mpMultichatNameEdit->Text(u"");
  create->Create();
  EXPECT_EQ(DialogText(), Res(u"ErrorMultichatEmptyName"));
  MessageDialog::Choose(0);
  create->mpMultichatNameEdit->Text(u"Picnic");
  create->Create();
  EXPECT_EQ(DialogText(), Res(u"ErrotMultichatNoContacts"));
  MessageDialog::Choose(0);

  // Picking dora, carl, eve on the add page sends nothing: the chat is a
  // draft.
  velkin_test::TapMultichatAddTile(driver_, create->mpContactsGrid);
  auto add = Shown<MultichatAddContactPage>();
  ASSERT_TRUE(add);
  EXPECT_EQ(MultichatTiles(add->mpContactsGrid), MultichatLogins({"carl", "dora", "eve"}));
  for (const char* login : {"dora", "carl", "eve"}) Tap(add->mpContactsGrid, login);
  add->AddSelected();
  create = Shown<CreateMultichatPage>();
  ASSERT_TRUE(create);
  EXPECT_EQ(MultichatTiles(create->mpContactsGrid), MultichatLogins({"+", "dora", "carl", "eve"}));
  EXPECT_EQ(Count(ann_, "AddMultichatContacts"), 0u);
  EXPECT_EQ(Count(ann_, "CreateMultichat"), 0u);

  create->mpOwnerTrue->IsChecked(platform::box(true));
  create->mpOwnerFalse->IsChecked(platform::box(false));
  create->Create();
  auto record = Received<XOBRA_CMultichatRequestCreate>(ann_, "CreateMultichat");
  ASSERT_TRUE(record);
  EXPECT_EQ(Texts(record->GetMembers()), MultichatLogins({"dora", "carl", "eve"}));
  EXPECT_EQ(container_test::Narrow(record->GetName()), "Picnic");
  EXPECT_TRUE(record->IsOwner());

  ASSERT_TRUE(rig_.PumpUntil([&] { return Contact(u"new@chat.velkin.net") != nullptr; }));
  auto chat = Contact(u"new@chat.velkin.net");
  EXPECT_TRUE(chat->IsMultichat());
  EXPECT_EQ(chat->Nick(), u"Picnic");
  EXPECT_EQ(chat->Group()->Login(), kMultichatGroupId);
  EXPECT_EQ(Count(ann_, "CreateMultichat"), 1u);
  EXPECT_TRUE(Shown<MainPage>());  // back where the command was given
}

// Adding to a chat on the server: one request with both logins in the
// order picked; the members change only through the server's success.
TEST_F(MultichatEndToEndTest, AddMembersThroughTheSession) {
  auto chat = Contact(kChat);
  chat->MultichatContacts()->AddContact(Contact(u"carl"));
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  EXPECT_EQ(MultichatTiles(profile->mpContactsGrid), MultichatLogins({"+", "carl"}));
  std::shared_ptr<XOBRA_CMultichatRequestAddContacts> last;
  struct Case {
    std::int32_t code;
    MultichatLogins members;
  };
  const Case cases[] = {{kRefused, {"carl"}}, {0, {"carl", "eve", "dora"}}};
  std::size_t answers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ann_->AnswerWith("AddMultichatContacts", Answer{c.code, {}, {}, {}});
    Command(acMultichatAddContacts);
    auto add = Shown<MultichatAddContactPage>();
    ASSERT_TRUE(add);
    EXPECT_EQ(MultichatTiles(add->mpContactsGrid), MultichatLogins({"dora", "eve"}));  // carl is a member
    Tap(add->mpContactsGrid, "eve");
    Tap(add->mpContactsGrid, "dora");
    add->AddSelected();
    last = Received(ann_, "AddMultichatContacts", last);
    ASSERT_TRUE(last);
    EXPECT_EQ(container_test::Narrow(last->GetChatLogin()), container_test::Narrow(std::u16string_view(kChat)));
    EXPECT_EQ(Texts(last->GetMembers()), MultichatLogins({"eve", "dora"}));
    ASSERT_TRUE(Answered(ann_, "AddMultichatContacts", ++answers));
    rig_.Settle();
    EXPECT_EQ(MultichatMembers(chat), c.members);
    if (c.code != 0) {
      EXPECT_NE(DialogText(), "<none>");  // the failure is shown
      while (MessageDialog::Showing()) MessageDialog::Choose(0);
    }
    profile = Shown<MultichatProfilePage>();
    ASSERT_TRUE(profile);
    MultichatLogins tiles{"+"};
    tiles.insert(tiles.end(), c.members.begin(), c.members.end());
    EXPECT_EQ(MultichatTiles(profile->mpContactsGrid), tiles);
  }
  EXPECT_EQ(Count(ann_, "AddMultichatContacts"), 2u);
}

// Removing two members: "no" sends nothing; "yes" sends both logins in the
// order selected, and the server's success leaves the third member.
TEST_F(MultichatEndToEndTest, RemoveMembersThroughTheSession) {
  ann_->AnswerWith("RemoveMultichatContacts", Answer{0, {}, {}, {}});
  auto chat = Contact(kChat);
  for (const char16_t* login : {u"carl", u"dora", u"eve"}) chat->MultichatContacts()->AddContact(Contact(login));
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  Tap(profile->mpContactsGrid, "eve");
  Tap(profile->mpContactsGrid, "carl");
  EXPECT_TRUE(profile->mpPageAppBar->IsOpen());

  Command(acMultichatRemoveContacts);
  EXPECT_EQ(DialogText(), Res(u"RemoveMultichatContactsWarningMessageText"));
  MessageDialog::Choose(1);  // no
  EXPECT_EQ(Count(ann_, "RemoveMultichatContacts"), 0u);
  EXPECT_EQ(MultichatMembers(chat), MultichatLogins({"carl", "dora", "eve"}));

  Command(acMultichatRemoveContacts);
  ASSERT_EQ(DialogText(), Res(u"RemoveMultichatContactsWarningMessageText"));
  MessageDialog::Choose(0);  // yes
  auto record = Received<XOBRA_CMultichatRequestAddContacts>(ann_, "RemoveMultichatContacts");
  ASSERT_TRUE(record);
  EXPECT_EQ(container_test::Narrow(record->GetChatLogin()), container_test::Narrow(std::u16string_view(kChat)));
  EXPECT_EQ(Texts(record->GetMembers()), MultichatLogins({"eve", "carl"}));
  ASSERT_TRUE(Answered(ann_, "RemoveMultichatContacts", 1));
  ASSERT_TRUE(rig_.PumpUntil([&] { return MultichatTiles(profile->mpContactsGrid) == MultichatLogins({"+", "dora"}); }));
  EXPECT_EQ(MultichatMembers(chat), MultichatLogins({"dora"}));
  EXPECT_EQ(Count(ann_, "RemoveMultichatContacts"), 1u);
}

// Two accounts, each listing a chat of the same login; ann's carl is open on
// the main screen. Leaving bob's chat removes that chat through bob's
// session only; ann's chat and the open contact stay.
TEST_F(MultichatEndToEndTest, LeaveRemovesThisChatThroughItsOwnAccount) {
  // A second account of the product network, made by the core as for an
  // active login.
  auto ims = make<CValueContainer>();
  rig_.OnRoot([&] {
    auto login = std::make_shared<XOBRA_CVelkinLogin>();
    login->SetLogin(XOBRA_CString(u"bob"));
    login->CreateIM(rig_.CoreContainer(), rig_.Root(), rig_.Root()->GetRootQueue());
    rig_.CoreContainer()->WriteIMs(ims);
  });
  rig_.Gui().OnIMCreated(ims);
  rig_.Settle();
  auto bob_session = rig_.Session(u"bob", u"velkin");
  ASSERT_TRUE(bob_session);
  List(bob_session, {u"fred"}, u"Club");
  auto bob = Account(u"bob");
  ASSERT_TRUE(bob);
  auto chat = Contact(kChat, bob);
  ASSERT_TRUE(chat);
  bob_session->AnswerWith("RemoveContact", Answer{0, {}, {}, {}});
  auto carl = Contact(u"carl");
  rig_.Gui().GetMainControl()->Contact(carl);

  Frame()->Navigate(String(u"GUI.MultichatAddContactPage"), make<ContactRef>(chat));  // something to go back to
  driver_.RunIdle();
  auto profile = Open<MultichatProfilePage>(u"GUI.MultichatProfilePage", chat);
  ASSERT_TRUE(profile);
  Command(acExitMultichat);
  EXPECT_EQ(DialogText(), Res(u"ExitMultichatWarningMessageText") + " \"Club\"?");
  MessageDialog::Choose(0);

  auto record = Received<XOBRA_CContactOperationData>(bob_session, "RemoveContact");
  ASSERT_TRUE(record);
  EXPECT_EQ(container_test::Narrow(record->GetLogin()), container_test::Narrow(std::u16string_view(kChat)));
  ASSERT_TRUE(Answered(bob_session, "RemoveContact", 1));
  ASSERT_TRUE(rig_.PumpUntil([&] { return Contact(kChat, bob) == nullptr; }));
  EXPECT_EQ(Count(ann_, "RemoveContact"), 0u);
  EXPECT_EQ(Count(bob_session, "RemoveContact"), 1u);
  EXPECT_TRUE(Contact(kChat));  // ann's chat stays
  EXPECT_EQ(rig_.Gui().GetMainControl()->Contact(), carl);
  EXPECT_FALSE(Shown<MultichatProfilePage>());  // went back
}

}  // namespace
}  // namespace multichat_end_to_end_test
