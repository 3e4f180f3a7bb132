// The caches through the session base's own operations: SaveContactList,
// LoadContactList, LoadCache and the save of Connect to offline.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/dispatcher/im/incompleted_operation.h"
#include "platform/clock/clock.h"
#include "platform/storage/safe_name.h"
#include "tests/core/dispatcher/cache/base_session.h"
#include "tests/core/dispatcher/cache/cache_test_files.h"

namespace session_test {
namespace {

class SessionCacheTest : public ::testing::Test {
 protected:
  platform::ScopedTestClock clock_{kNow};

  std::shared_ptr<BaseSession> MakeSession(const char16_t* login = u"me@velkin.ua") {
    return BaseSession::Create(queue.Get(), &root, login);
  }

  // The status code stored for `login` in a file, read by a fresh session.
  std::int32_t StoredCode(const char16_t* login, bool serviceList) {
    FakeRootDispatcher other;
    auto reader = BaseSession::Create(queue.Get(), &other);
    if (!reader->LoadContactList()) return -100;
    auto& tree = serviceList ? reader->GetServiceList() : reader->GetContactList();
    auto contact = tree.FindContactByLogin(login);
    return contact ? contact->GetStatus()->GetCode() : -200;
  }

  SettingsScope scope;
  RootQueue queue;
  FakeRootDispatcher root;
};

TEST_F(SessionCacheTest, SessionOperationsWriteAndReadTheFiles) {
  auto session = MakeSession();
  session->AddFriend(u"alice", 6);
  EXPECT_FALSE(session->SaveContactList(3));
  EXPECT_TRUE(scope.settings->files.empty());
  ASSERT_TRUE(session->SaveContactList(1));
  ASSERT_EQ(scope.settings->saveOrder.size(), 2u);
  EXPECT_EQ(scope.settings->saveOrder[0], kServiceFile);
  EXPECT_EQ(scope.settings->saveOrder[1], kContactFile);
  EXPECT_TRUE(session->GetContactList().IsFresh());

  auto loaded = MakeSession();
  ASSERT_TRUE(loaded->LoadContactList());
  EXPECT_TRUE(loaded->FindContact(u"alice"));
  // A list only loaded from the cache is not fresh.
  EXPECT_FALSE(loaded->GetContactList().IsFresh());
  ASSERT_EQ(root.reports.size(), 1u);
  EXPECT_EQ(root.reports[0].operation, "contact_list");
  EXPECT_TRUE(root.reports[0].container->GetValue(u"im_login_data"));
}

// Going offline marks every contact of the contact list offline except
// those of status 0 and saves both lists; the service list keeps its codes.
TEST_F(SessionCacheTest, ConnectToOfflineSavesTheStatuses) {
  auto session = MakeSession();
  session->SetOnline(6);
  session->AddFriend(u"carol", 5);
  session->AddFriend(u"gray", 0);
  session->AddFriend(u"away", 3);
  auto suggest = std::make_shared<XOBRA_CCLGroup>();
  suggest->SetNick(XOBRA_CIM::kSuggestGroupKey);
  session->GetServiceList().InsertItem(suggest);
  auto sue = session->CreateContact(session->CreateUserStatus(6));
  sue->SetLogin(u"sue");
  session->GetServiceList().AddContact(sue, suggest);

  ASSERT_TRUE(session->Connect(session->CreateUserStatus(XOBRA_CIMUserStatus::kOffline)));
  EXPECT_EQ(scope.settings->saves[kContactFile], 1);
  EXPECT_EQ(scope.settings->saves[kServiceFile], 1);
  EXPECT_EQ(StoredCode(u"carol", false), 1);
  EXPECT_EQ(StoredCode(u"away", false), 1);
  EXPECT_EQ(StoredCode(u"gray", false), 0);
  EXPECT_EQ(StoredCode(u"sue", true), 6);
}

TEST_F(SessionCacheTest, LoadCacheReadsTheListsAndThePendingCalls) {
  auto first = MakeSession();
  first->AddFriend(u"bob", 6);
  ASSERT_TRUE(first->SaveContactList(0));
  p2p::CallInfo info;
  info.peerLogin = u"bob";
  info.localCallId = platform::Guid::NewGuid();
  info.state = p2p::CallStateIncoming;
  info.startTime = kNow;
  info.shiftedTime = kNow + p2p::kCallExpiryTicks;
  first->NotifyCallState(info, -1, -1);

  auto second = MakeSession();
  second->LoadCache();
  EXPECT_TRUE(second->FindContact(u"bob"));
  ASSERT_TRUE(second->GetPendingOperations());
  ASSERT_EQ(second->GetPendingOperations()->GetOperations().size(), 1u);
  EXPECT_EQ(second->GetPendingOperations()->GetOperations().begin()->first, XOBRA_GuidToHex(info.localCallId));
}

// A login with separators cannot name a folder outside its account's: it
// becomes one escaped file-name component.
TEST_F(SessionCacheTest, LoginBecomesOneFolderName) {
  const char16_t* login = u"../x/y";
  auto session = MakeSession(login);
  ASSERT_TRUE(session->SaveContactList(0));
  const std::u16string expected =
      u"velkin/" + std::u16string(platform::storage::EscapeFileName(login).View()) + u"/cntlst";
  ASSERT_EQ(scope.settings->saveOrder.size(), 1u);
  EXPECT_EQ(scope.settings->saveOrder[0], expected);
  EXPECT_EQ(expected.find(u".."), std::u16string::npos);
  EXPECT_EQ(std::count(expected.begin(), expected.end(), u'/'), 2);
}

// A session made without a root queue and a root dispatcher has no caches.
TEST_F(SessionCacheTest, BareSessionHasNoCaches) {
  auto session = TestSession::Create();
  XOBRA_CIM& base = *session;
  EXPECT_FALSE(base.SaveContactList(0));
  EXPECT_FALSE(base.LoadContactList());
  EXPECT_EQ(base.GetPendingOperations(), nullptr);
  EXPECT_TRUE(scope.settings->files.empty());
}

}  // namespace
}  // namespace session_test
