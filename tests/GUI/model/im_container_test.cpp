// The accounts container: the account list rebuilt from the core's session
// report (written by the core's own login records), the routing of every
// per-account notice to one account operation, the logout error of the root
// account, the contact list handed over in parts, and hand-made reports with
// missing keys and values of the wrong kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/contact_search_info.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/model/group.h"
#include "GUI/model/im_container.h"
#include "core/dispatcher/logins/tazu_login.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using model_test::Notice;
using platform::Ref;
using platform::String;
using Calls = std::vector<std::string>;

// An account that records which of its operations ran.
class SpyIM : public CVelkinIM {
 public:
  // The log is shared by all spies and the fixture, so one list shows the calls to different
  // accounts in the order they happened.
  explicit SpyIM(Ref<CLoginData> login, std::shared_ptr<Calls> calls) : CVelkinIM(std::move(login)), calls_(calls) {}

  // The overrides that only log do not run the base operation. Whatever else happens during a
  // routed notice therefore comes from the container, not from the account.
  void OnContactUpdateQueued(const Container&) override { Log("OnContactUpdateQueued"); }
  void OnContactsStatuses(const Container&) override { Log("OnContactsStatuses"); }
  void OnSelfInfo(const Container&) override { Log("OnSelfInfo"); }
  void OnSelfStatus(const Container&) override { Log("OnSelfStatus"); }
  void OnSelfMicroblog(const Container&) override { Log("OnSelfMicroblog"); }
  void OnIncomingMessage(const Container&) override { Log("OnIncomingMessage"); }
  void OnIncomingFileSharing(const Container&) override { Log("OnIncomingFileSharing"); }
  void OnFileTransfer(const Container&) override { Log("OnFileTransfer"); }
  void OnAuthorizationRequest(const Container&) override { Log("OnAuthorizationRequest"); }
  void OnNewMail(const Container&) override { Log("OnNewMail"); }
  void OnTyping(const Container&) override { Log("OnTyping"); }
  void OnContactHistoryLoaded(const Container&) override { Log("OnContactHistoryLoaded"); }
  void OnLoginError(const Container&) override { Log("OnLoginError"); }
  void OnRegistrationError(const Container&) override { Log("OnRegistrationError"); }
  void OnOperation(const Container&) override { Log("OnOperation"); }
  void OnRecentCalls(const Container&) override { Log("OnRecentCalls"); }
  void OnMultichatContacts(const Container&) override { Log("OnMultichatContacts"); }
  void OnMultichatSystemMessage(const Container&) override { Log("OnMultichatSystemMessage"); }
  // Logs and then lets the real account take the tree, so the container's call also goes through
  // the normal handling.
  void OnContactsTree(const Container& c) override {
    Log("OnContactsTree");
    CVelkinIM::OnContactsTree(c);
  }
  void OnIgnoreList(const Container&) override { Log("OnIgnoreList"); }
  void OnSuggestList(const Container&) override { Log("OnSuggestList"); }
  // The container hands this result back to its caller, so the base has to run to produce a real
  // group; the same holds for GetNativeGroups.
  Ref<CGroup> OnSearchResults(const Container& c) override {
    Log("OnSearchResults");
    return CVelkinIM::OnSearchResults(c);
  }
  Groups GetNativeGroups() override {
    Log("GetNativeGroups");
    return CVelkinIM::GetNativeGroups();
  }
  // The entry is written before the base resets anything, while the account's login can still be
  // read for it.
  void Reset() override {
    Log("Reset");
    CVelkinIM::Reset();
  }
  void OnLogout() override { Log("OnLogout"); }

 private:
  // An entry is the account's login, a colon and the operation, as in "b:OnTyping". The login is
  // read at the moment of the call, so it shows which account was reached.
  void Log(const char* what) { calls_->push_back(Login()->Login().ToUtf8() + ":" + what); }
  std::shared_ptr<Calls> calls_;
};

// A stored product-network login whose accounts are spies.
class SpyLoginData : public CVelkinLoginData {
 public:
  explicit SpyLoginData(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
  // The account gets this very record as its login, together with the shared log. That is how a
  // spy gets into the container: AddIM finds the stored record and asks it for the account.
  Ref<CBaseIM> CreateIM() override { return platform::make<SpyIM>(Ref<CLoginData>(this), calls_); }

 private:
  std::shared_ptr<Calls> calls_;
};

// The "im_login_data" the core writes for one session.
Ref<CValueContainer> CoreLogin(const char16_t* protocol, const char16_t* login, bool from_registration = false,
                               const char16_t* nick = u"") {
  std::unique_ptr<XOBRA_CIMLoginData> record;
  // Only "tazu" picks the other record; any other text gives a velkin one. A test that needs an
  // unknown network must therefore overwrite the "protocol" key afterwards.
  if (std::u16string_view(protocol) == u"tazu") {
    record = std::make_unique<XOBRA_CTazuLogin>();
  } else {
    record = std::make_unique<XOBRA_CVelkinLogin>();
  }
  record->SetLogin(XOBRA_CString(login));
  record->SetNick(XOBRA_CString(nick));
  record->SetFromRegistration(from_registration);
  auto data = platform::make<CValueContainer>();
  // The keys are written by the core's own code, not listed by hand, so a key renamed on one side
  // only makes these tests fail.
  record->WriteToContainer(data);
  return data;
}

// The session report: "im0", "im1", ... each holding its "im_login_data".
Ref<CValueContainer> Sessions(const std::vector<Ref<CValueContainer>>& logins) {
  auto report = platform::make<CValueContainer>();
  int n = 0;
  for (const auto& data : logins) {
    // The entries are numbered without leading zeros, so with twelve logins the keys run from
    // "im0" to "im11" and their text order differs from their numeric order.
    report->SetValue(String(u"im" + platform::Utf8ToUtf16(std::to_string(n++))), Notice({{u"im_login_data", data}}));
  }
  return report;
}

// A notice for the account (protocol, login).
Ref<CValueContainer> AccountNotice(const char16_t* protocol, const char16_t* login) {
  // Holds just the two values by which an account is found; the tests add further keys where an
  // operation reads them.
  return Notice({{u"im_login_data",
                  Notice({{u"protocol", platform::box(String(protocol))}, {u"login", platform::box(String(login))}})}});
}

// Gives "login/network" for each account, as in "123/tazu", so one comparison checks the logins,
// the networks and the order.
std::vector<std::string> LoginsOf(const std::vector<Ref<CBaseIM>>& accounts) {
  std::vector<std::string> out;
  for (const auto& a : accounts) out.push_back(a->Login()->Login().ToUtf8() + "/" + a->Login()->GetProtocol().ToUtf8());
  return out;
}

using Names = std::vector<std::string>;

class IMContainerTest : public ::testing::Test {
 protected:
  // Stores a spy login of the product network for `login`.
  void StoreSpy(const char16_t* login) {
    auto data = platform::make<SpyLoginData>(calls_);
    data->Login(login);
    // Must happen before AddIM. The container looks for a stored login when it builds an account,
    // and only one found here makes a spy instead of an ordinary account.
    ims_->RootLogins()->Logins()->Append(data);
  }

  velkin_test::ScopedStringTable strings_;
  velkin_test::ScopedGuiDispatcher gui_;
  // Taken from the dispatcher, so gui_ has to stay declared above it. The container below is
  // likewise built while the fake dispatcher is already in place.
  Ref<CGUINotificationManager> hub_ = gui_->GetNotificationManager();
  Ref<CIMContainer> ims_ = platform::make<CIMContainer>();
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
};

// --- AddIM ---

TEST_F(IMContainerTest, AddIMTable) {
  struct Case {
    const char* name;
    std::vector<Ref<CValueContainer>> sessions;
    Names accounts;
  };
  // Each broken record starts as a complete one and has a single key spoiled, so a skipped entry
  // can only be due to that key.
  auto no_login = CoreLogin(u"velkin", u"x");
  no_login->SetValue(u"login", nullptr);
  auto empty_protocol = CoreLogin(u"velkin", u"y");
  empty_protocol->SetValue(u"protocol", platform::box(String()));
  auto number_login = CoreLogin(u"velkin", u"z");
  // A number is not turned into the text "42": a login of the wrong kind counts as no login and
  // the entry is skipped.
  number_login->SetValue(u"login", platform::box(42));
  auto other_network = CoreLogin(u"velkin", u"w");
  other_network->SetValue(u"protocol", platform::box(String(u"jabber")));
  const Case cases[] = {
      {"empty report", {}, {}},
      {"two networks", {CoreLogin(u"velkin", u"a@velkin.net"), CoreLogin(u"tazu", u"123")},
       {"a@velkin.net/velkin", "123/tazu"}},
      // A first entry without "login" is skipped; the rest are added.
      {"no login first", {no_login, CoreLogin(u"tazu", u"123")}, {"123/tazu"}},
      {"empty protocol", {empty_protocol, CoreLogin(u"tazu", u"5")}, {"5/tazu"}},
      {"login of another kind", {number_login, CoreLogin(u"tazu", u"6")}, {"6/tazu"}},
      {"unknown network", {other_network, CoreLogin(u"velkin", u"b")}, {"b/velkin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts every case from one account, so a report that yields nothing has to empty the list
    // and cannot pass merely because it was empty before.
    ims_->AddIM(Sessions({CoreLogin(u"velkin", u"old")}));  // dropped by every report
    ims_->AddIM(Sessions(c.sessions));
    EXPECT_EQ(LoginsOf(ims_->GetIMs()), c.accounts);
  }

  // Entries that are not containers, or whose "im_login_data" is not one.
  auto report = Sessions({CoreLogin(u"velkin", u"c")});
  report->SetValue(u"im1", platform::box(String(u"not a session")));
  report->SetValue(u"im2", Notice({{u"im_login_data", platform::box(3)}}));
  report->SetValue(u"im3", Notice({}));
  // A good entry after the three bad ones shows that a bad entry is skipped without ending the
  // walk over the report.
  report->SetValue(u"im4", Notice({{u"im_login_data", CoreLogin(u"tazu", u"7")}}));
  ims_->AddIM(report);
  // Of the five entries only im0 and im4 hold a usable login record, and they keep their order.
  EXPECT_EQ(LoginsOf(ims_->GetIMs()), (Names{"c/velkin", "7/tazu"}));
  // A null report behaves like an empty one: the two accounts from the previous report are
  // dropped.
  ims_->AddIM(nullptr);
  EXPECT_EQ(ims_->Count(), 0u);
}

TEST_F(IMContainerTest, TwelveSessionsFollowTextOrderAndTheFirstIsTheRoot) {
  std::vector<Ref<CValueContainer>> logins;
  for (int i = 0; i < 12; ++i) {
    const std::u16string login = u"user" + platform::Utf8ToUtf16(std::to_string(i));
    logins.push_back(CoreLogin(u"velkin", login.c_str()));
  }
  // The entries are taken in the text order of their keys. "im10" and "im11" sort before "im2", so
  // user10 and user11 come third and fourth, ahead of user2.
  ims_->AddIM(Sessions(logins));
  EXPECT_EQ(LoginsOf(ims_->GetIMs()),
            (Names{"user0/velkin", "user1/velkin", "user10/velkin", "user11/velkin", "user2/velkin", "user3/velkin",
                   "user4/velkin", "user5/velkin", "user6/velkin", "user7/velkin", "user8/velkin", "user9/velkin"}));
  auto accounts = ims_->GetIMs();
  // The root is simply the first account in that order, here the one from "im0". A change in the
  // order of the keys would also change which account is the root.
  EXPECT_EQ(ims_->GetRootIM(), accounts[0]);
  EXPECT_TRUE(ims_->IsRootIM(accounts[0]));
  EXPECT_FALSE(ims_->IsRootIM(accounts[1]));
  EXPECT_FALSE(ims_->IsRootIM(nullptr));

  // New objects every time; a snapshot survives Clear, which resets them.
  ims_->AddIM(Sessions(logins));
  // The same report builds its accounts anew, so references kept from an earlier report no longer
  // name accounts of the container.
  EXPECT_NE(ims_->GetIMs()[0], accounts[0]);
  auto snapshot = ims_->GetIMs();
  ims_->Clear();
  EXPECT_EQ(ims_->Count(), 0u);
  EXPECT_FALSE(ims_->GetRootIM());
  ASSERT_EQ(snapshot.size(), 12u);
  // The references in the snapshot keep the accounts alive after the container has let them go,
  // and a reset account can still tell its login.
  EXPECT_EQ(snapshot[0]->Login()->Login(), String(u"user0"));
}

TEST_F(IMContainerTest, AccountsTakeTheirStoredLoginAndOwnProfile) {
  // A stored login is found by network and login and read from the report.
  auto stored = platform::make<CVelkinLoginData>();
  stored->Login(u"me@velkin.net");
  stored->Password(u"kept?");
  // Stored before the report arrives, so the velkin session below can be matched to it; the tazu
  // session has no stored counterpart.
  ims_->RootLogins()->Logins()->Append(stored);
  ims_->AddIM(Sessions({CoreLogin(u"velkin", u"me@velkin.net", false, u"Me"), CoreLogin(u"tazu", u"99")}));
  auto accounts = ims_->GetIMs();
  ASSERT_EQ(accounts.size(), 2u);
  // Compares the objects, not their contents: the account uses the stored record itself, not a
  // copy made for the report.
  EXPECT_EQ(accounts[0]->Login(), Ref<CLoginData>(stored));
  EXPECT_EQ(accounts[0]->SelfInfo()->Nick(), String(u"Me"));
  EXPECT_EQ(accounts[1]->SelfInfo()->Nick(), String(u"99"));  // no nick: the login
  EXPECT_EQ(accounts[1]->GetRuntimeClassName(), String(u"GUI.CTazuIM"));
  // A stored login made for the report is not added to the stored logins.
  EXPECT_EQ(ims_->RootLogins()->Logins()->GetItems()->Size(), 1u);
}

// --- routing ---

TEST_F(IMContainerTest, EveryRoutingOperationReachesOneAccountOperation) {
  StoreSpy(u"a");
  StoreSpy(u"b");
  // The notices in the loop are addressed to `b`, the second account. Code that always took the
  // root account would log "a:" and fail.
  ims_->AddIM(Sessions({CoreLogin(u"velkin", u"a"), CoreLogin(u"velkin", u"b")}));
  int my_info = 0;
  hub_->MyInfoChanged.add([&](const Ref<platform::Object>& sender, const Ref<CMyInfoEventArgs>& args) {
    // The event comes from the notification manager, with the affected account in its arguments.
    // Since the notices go to `b`, any other account here is an error.
    EXPECT_EQ(sender, Ref<platform::Object>(hub_));
    EXPECT_EQ(args->IM(), ims_->FindIMByLogin(u"b", u"velkin"));
    ++my_info;
  });
  using Op = void (CIMContainer::*)(const CIMContainer::Container&);
  // Pairs each container operation with the name the spy logs for it. A new operation of this
  // shape needs its own row; those that return a result do not fit the Op type and are checked
  // after the loop.
  const std::pair<Op, const char*> table[] = {
      {&CIMContainer::OnContactUpdateQueued, "OnContactUpdateQueued"},
      {&CIMContainer::OnContactsStatuses, "OnContactsStatuses"},
      {&CIMContainer::OnSelfInfo, "OnSelfInfo"},
      {&CIMContainer::OnSelfStatus, "OnSelfStatus"},
      {&CIMContainer::OnIncomingMessage, "OnIncomingMessage"},
      {&CIMContainer::OnIncomingFileSharing, "OnIncomingFileSharing"},
      {&CIMContainer::OnFileTransfer, "OnFileTransfer"},
      {&CIMContainer::OnAuthorizationRequest, "OnAuthorizationRequest"},
      {&CIMContainer::OnNewMail, "OnNewMail"},
      {&CIMContainer::OnTyping, "OnTyping"},
      {&CIMContainer::OnContactHistoryLoaded, "OnContactHistoryLoaded"},
      {&CIMContainer::OnOperation, "OnOperation"},
      {&CIMContainer::OnRecentCalls, "OnRecentCalls"},
      {&CIMContainer::OnMultichatContacts, "OnMultichatContacts"},
      {&CIMContainer::OnMultichatSystemMessage, "OnMultichatSystemMessage"},
  };
  for (const auto& [op, name] : table) {
    SCOPED_TRACE(name);
    // Removes what the previous row left, so the comparison below sees this operation alone.
    calls_->clear();
    ((*ims_).*op)(AccountNotice(u"velkin", u"b"));
    // The whole log is compared, not searched: one entry, such as "b:OnTyping". A second delivery,
    // or one that also reached `a`, fails.
    EXPECT_EQ(*calls_, (Calls{std::string("b:") + name}));
    // No account: case differs, other network, empty login, no record,
    // a record or login of the wrong kind.
    calls_->clear();
    ((*ims_).*op)(AccountNotice(u"velkin", u"B"));
    ((*ims_).*op)(AccountNotice(u"tazu", u"b"));
    ((*ims_).*op)(AccountNotice(u"velkin", u""));
    ((*ims_).*op)(Notice({}));
    ((*ims_).*op)(Notice({{u"im_login_data", platform::box(1)}}));
    ((*ims_).*op)(Notice({{u"im_login_data", Notice({{u"protocol", platform::box(String(u"velkin"))},
                                                       {u"login", platform::box(1)}})}}));
    ((*ims_).*op)(nullptr);
    // None of the seven calls above may reach an account, and none may fail, including the one
    // with a null notice.
    EXPECT_TRUE(calls_->empty());
  }
  // Two of the fifteen rows raise the event, once each. The spies' versions of these operations
  // only log, so it is the container's routing that raises it, and only once an account has been
  // found.
  EXPECT_EQ(my_info, 2);  // after OnSelfInfo and OnSelfStatus, not for the misses

  calls_->clear();
  auto group = ims_->OnSearchResults(AccountNotice(u"velkin", u"a"));
  ASSERT_TRUE(group);
  // Searching backwards from position 0 can match only at the very start, so this checks the
  // prefix and leaves the rest of the id open.
  EXPECT_EQ(group->Login().Str().rfind(u"search_group#", 0), 0u);
  ims_->GetNativeGroups(AccountNotice(u"velkin", u"a"));
  EXPECT_EQ(*calls_, (Calls{"a:OnSearchResults", "a:GetNativeGroups"}));
  // With no matching account the search gives a null group and the native groups an empty list, so
  // callers must check the group before using it.
  EXPECT_FALSE(ims_->OnSearchResults(AccountNotice(u"velkin", u"nobody")));
  EXPECT_TRUE(ims_->GetNativeGroups(AccountNotice(u"velkin", u"nobody")).empty());
  EXPECT_EQ(ims_->FindIM(AccountNotice(u"velkin", u"a")), ims_->GetRootIM());
  EXPECT_FALSE(ims_->FindIM(nullptr));
}

TEST_F(IMContainerTest, SameLoginOnTwoNetworksIsTwoAccountsAndEmptyLoginReachesNone) {
  ims_->AddIM(Sessions({CoreLogin(u"velkin", u"123"), CoreLogin(u"tazu", u"123")}));
  auto accounts = ims_->GetIMs();
  ASSERT_EQ(accounts.size(), 2u);
  // The login alone does not identify an account. Both sessions use "123", and only the network
  // tells the first account from the second.
  EXPECT_EQ(ims_->FindIM(AccountNotice(u"velkin", u"123")), accounts[0]);
  EXPECT_EQ(ims_->FindIM(AccountNotice(u"tazu", u"123")), accounts[1]);
  EXPECT_EQ(ims_->FindIMByLogin(u"123", u"tazu"), accounts[1]);
  // The network name is compared with its case: "Tazu" does not find the "tazu" account.
  EXPECT_FALSE(ims_->FindIMByLogin(u"123", u"Tazu"));
  // An account whose login is empty is reached by nothing.
  accounts[0]->Login()->Login(String());
  EXPECT_FALSE(ims_->FindIM(AccountNotice(u"velkin", u"")));
}

TEST_F(IMContainerTest, LoggedOutReachesOnlyTheRootAccount) {
  struct Case {
    bool from_registration;
    const char16_t* notice_login;
    Calls calls;
  };
  // For the root account the registration flag decides between the two error operations. The
  // second account is known to the container and still gets neither, and a login that matches no
  // account is ignored.
  const Case cases[] = {
      {false, u"root", {"root:OnLoginError"}},
      {true, u"root", {"root:OnRegistrationError"}},
      {false, u"second", {}},
      {true, u"second", {}},
      {false, u"nobody", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::String(c.notice_login).ToUtf8());
    // The cases share one container. Without this the stored logins of earlier cases would pile
    // up, with several records for "root" and "second".
    ims_->RootLogins()->Logins()->Clear();
    StoreSpy(u"root");
    StoreSpy(u"second");
    // The registration flag reaches the account through the session report. The logout notice
    // below carries only network and login, so the choice of error must come from what the
    // account's login already holds.
    ims_->AddIM(Sessions({CoreLogin(u"velkin", u"root", c.from_registration),
                          CoreLogin(u"velkin", u"second", c.from_registration)}));
    // Leaves only what the logout itself causes in the log.
    calls_->clear();
    ims_->OnLoggedOut(AccountNotice(u"velkin", c.notice_login));
    EXPECT_EQ(*calls_, c.calls);
  }
}

TEST_F(IMContainerTest, ContactListPartsLogoutAndClear) {
  StoreSpy(u"a");
  StoreSpy(u"b");
  ims_->AddIM(Sessions({CoreLogin(u"velkin", u"a"), CoreLogin(u"velkin", u"b")}));

  // Only the parts present, in the fixed order; wrong kinds are absent.
  auto only_suggest = AccountNotice(u"velkin", u"a");
  only_suggest->SetValue(u"contacts_suggest", Notice({}));
  only_suggest->SetValue(u"contacts_tree", platform::box(String(u"not a list")));
  ims_->SetContactList(only_suggest);
  // The log was not cleared after AddIM, so this also shows that building the accounts runs none
  // of the logged operations.
  EXPECT_EQ(*calls_, (Calls{"a:OnSuggestList"}));
  calls_->clear();
  auto all = AccountNotice(u"velkin", u"b");
  all->SetValue(u"contacts_suggest", Notice({}));
  all->SetValue(u"contacts_ignore", Notice({}));
  all->SetValue(u"contacts_tree", Notice({}));
  ims_->SetContactList(all);
  ims_->SetContactList(AccountNotice(u"velkin", u"nobody"));
  // The parts were put in as suggestions, ignore list, tree, yet they are handed over as tree,
  // ignore list, suggestions. The notice for an unknown account adds nothing.
  EXPECT_EQ(*calls_, (Calls{"b:OnContactsTree", "b:OnIgnoreList", "b:OnSuggestList"}));

  calls_->clear();
  ims_->OnLogout();
  EXPECT_EQ(*calls_, (Calls{"a:OnLogout", "b:OnLogout"}));
  // Logging out tells every account but keeps them all in the container; Clear below is what
  // resets and removes them.
  EXPECT_EQ(ims_->Count(), 2u);
  calls_->clear();
  ims_->Clear();
  EXPECT_EQ(*calls_, (Calls{"a:Reset", "b:Reset"}));
  EXPECT_EQ(ims_->Count(), 0u);
  // A new report drops the accounts without resetting them.
  ims_->AddIM(Sessions({CoreLogin(u"velkin", u"a")}));
  calls_->clear();
  ims_->AddIM(Sessions({}));
  EXPECT_TRUE(calls_->empty());
}

TEST_F(IMContainerTest, ContactsAcrossAccounts) {
  ims_->AddIM(Sessions({CoreLogin(u"velkin", u"a"), CoreLogin(u"tazu", u"1")}));
  auto accounts = ims_->GetIMs();
  EXPECT_TRUE(ims_->GetAllContacts().empty());  // trees made empty
  // Puts a contact into group "g" of the account's own tree, making the group on first use, before
  // SetContact refers to it. The account creates the contact, and its login is set before it is
  // filed because lookup goes by login.
  auto add = [](const Ref<CBaseIM>& account, const char16_t* login) {
    auto tree = account->GetContacts();
    if (!tree->FindGroup(u"g")) tree->AddGroup(platform::make<CGroup>(u"g"));
    auto contact = account->CreateContact();
    contact->Login(login);
    tree->SetContact(u"g", contact);
    return contact;
  };
  auto c1 = add(accounts[0], u"friend");
  // The same contact login on a second account: the two contacts differ only in whose tree they
  // are in.
  auto c2 = add(accounts[1], u"friend");
  auto all = ims_->GetAllContacts();
  // The contacts follow the order of the accounts, and the equal logins are not merged.
  EXPECT_EQ(all, (std::vector<Ref<CContact>>{c1, c2}));

  // The key names the account's login, its network and the contact's login, in that order, and all
  // three must fit. With "1" on tazu it finds c2; switched to velkin it finds nothing, as no
  // velkin account is called "1"; with the account login changed to "a" it finds c1.
  auto key = platform::make<ContactSearchInfo>(u"1", u"tazu", u"friend");
  EXPECT_EQ(ims_->FindContact(key), c2);
  key->Protocol(u"velkin");
  EXPECT_FALSE(ims_->FindContact(key));
  key->AccountLogin(u"a");
  EXPECT_EQ(ims_->FindContact(key), c1);
  EXPECT_FALSE(ims_->FindContact(nullptr));
}

}  // namespace
