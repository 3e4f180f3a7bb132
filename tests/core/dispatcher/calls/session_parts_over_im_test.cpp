// The session-parts adapter over a session of the base class.
#include <gtest/gtest.h>

#include "core/dispatcher/im/call_notifications.h"
#include "core/dispatcher/im/contact_list_cache.h"
#include "core/dispatcher/im/session_parts_over_im.h"
#include "core/dispatcher/logins/velkin_login.h"
#include "tests/core/dispatcher/cache/session_parts_fakes.h"
#include "tests/support/velkin_test_session.h"

namespace session_test {
namespace {

// Checks the session-parts adapter against a minimal session whose login can be swapped during the
// test. The account folder is derived from that login, so saving fails while there is none and
// succeeds once one is set. Network calls travel back through the adapter into the session, where
// the override counts call failures instead of sending them.
class BaseSession : public velkin_test::VelkinTestSession {
 public:
  static std::shared_ptr<BaseSession> Create() { return std::shared_ptr<BaseSession>(new BaseSession()); }
  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return login; }
  bool SendCallFailure(const p2p::CallInfo&) override {
    ++failures;
    return true;
  }

  std::shared_ptr<XOBRA_CIMLoginData> login;
  int failures = 0;
  XOBRA_CSessionPartsOverIM parts{*this};

 private:
  BaseSession() = default;
};

TEST(IMSessionPartsTest, NamesTheAccountFolderAndForwardsTheNetworkCalls) {
  SettingsScope scope;
  auto session = BaseSession::Create();
  EXPECT_TRUE(session->parts.GetAccountFolder().IsEmpty());
  EXPECT_FALSE(XOBRA_SaveContactList(session->parts, 0));

  auto login = std::make_shared<XOBRA_CVelkinLogin>();
  login->SetLogin(u"me@velkin.ua");
  session->login = login;
  EXPECT_EQ(session->parts.GetAccountFolder(), XOBRA_CString(u"velkin/me@velkin.ua"));
  EXPECT_TRUE(XOBRA_SaveContactList(session->parts, 0));
  EXPECT_EQ(scope.settings->files.count(u"velkin/me@velkin.ua/cntlst"), 1u);

  p2p::CallInfo info;
  info.peerLogin = u"bob";
  info.state = p2p::CallStateTerminated;
  // The terminated state makes the notification code report a failure, which reaches the session's
  // override through the adapter. The pending operations are written under the same account folder
  // as the contact list.
  XOBRA_NotifyCallState(session->parts, info, -1, -1);
  EXPECT_EQ(session->failures, 1);
  EXPECT_EQ(scope.settings->files.count(u"velkin/me@velkin.ua/incompleted"), 1u);
}

}  // namespace
}  // namespace session_test
