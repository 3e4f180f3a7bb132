// A session of the real session base (made with a root queue and a root
// dispatcher, so it owns its caches, pending operations and call
// notifications) for the tests that go through XOBRA_CIM's own operations.
#pragma once

#include <memory>
#include <vector>

#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "tests/core/dispatcher/cache/session_parts_fakes.h"
#include "tests/support/root_queue.h"
#include "tests/support/velkin_test_session.h"

namespace session_test {

// The root thread's queue; nothing in these tests needs it to run.
using velkin_test::RootQueue;

class BaseSession : public velkin_test::VelkinTestSession {
 public:
  static std::shared_ptr<BaseSession> Create(XOBRA_CMessageQueue* queue, IIMRootDispatcher* dispatcher,
                                             const char16_t* login = u"me@velkin.ua") {
    return std::shared_ptr<BaseSession>(new BaseSession(queue, dispatcher, login));
  }

  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return record; }
  bool ApplyStatus(const StatusPtr&) override { return true; }
  bool SendCallFailure(const p2p::CallInfo& info) override {
    failures.push_back(info);
    return true;
  }

  // The session is online with `code`.
  void SetOnline(std::int32_t code) { m_currentStatus = CreateUserStatus(code); }

  // A contact with `code` in the group "Friends" of the contact list.
  std::shared_ptr<XOBRA_CCLContact> AddFriend(const char16_t* login, std::int32_t code) {
    auto group = FindGroup(XOBRA_CString(u"Friends"));
    if (!group) {
      group = std::make_shared<XOBRA_CCLGroup>();
      group->SetNick(u"Friends");
      AddGroupToTree(group);
    }
    auto contact = CreateContact(CreateUserStatus(code));
    contact->SetLogin(login);
    contact->SetNick(login);
    AddContactToTree(contact, group);
    return contact;
  }

  std::shared_ptr<XOBRA_CIMLoginData> record;
  std::vector<p2p::CallInfo> failures;

 private:
  BaseSession(XOBRA_CMessageQueue* queue, IIMRootDispatcher* dispatcher, const char16_t* login)
      : VelkinTestSession(queue, dispatcher) {
    record = XOBRA_CIMLoginData::Create(XOBRA_CString(u"velkin"));
    record->SetLogin(XOBRA_CString(login));
  }
};

}  // namespace session_test
