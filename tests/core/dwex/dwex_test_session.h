// A session for the packet suites: a test session that implements the packet
// families' handler interfaces and records what each packet called.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/dwex/connection_packets.h"
#include "core/dwex/contact_list_packets.h"
#include "core/dwex/contact_packets.h"
#include "core/dwex/mail_packets.h"
#include "core/dwex/presence_packets.h"
#include "tests/core/dwex/packet_call_recorder.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/velkin_test_session.h"

namespace velkin_test {

// One session stands in for the packets' handler interfaces, so a test can deliver packets of
// several kinds to it and then compare the recorded names, in order, with a list. Handlers note
// the call either directly in calls or through Record, which also takes the packet. Only a few
// arguments are kept, namely the assigned login and id and the last status.
class DwexTestSession : public VelkinTestSession, public PacketCallRecorder, public IDwexConnectionHandler,
                        public IDwexMailHandler,
                        public IDwexPresenceHandler,
                        public IDwexContactListHandler,
                        public IDwexRequestStatusHandler {
 public:
  // The constructor is protected, so std::make_shared could not reach it; the object is created
  // here and handed to the shared_ptr at once.
  static std::shared_ptr<DwexTestSession> Create() { return std::shared_ptr<DwexTestSession>(new DwexTestSession()); }

  XOBRA_CString GetAvatarUrl(const XOBRA_CString& login, bool big) override {
    // The login is inserted unchanged, and only the suffix depends on the requested size.
    return XOBRA_CString(u"http://photo/") + login + XOBRA_CString(big ? u"/_dwexavatar" : u"/_dwexavatarsmall");
  }

  void OnHelloAck(DwexMessageHelloAck&) override { calls.push_back("OnHelloAck"); }
  void OnOk(DwexMessageOk&) override { calls.push_back("OnOk"); }
  void OnFailure(DwexMessageFailure&) override { calls.push_back("OnFailure"); }
  // The result is made part of the recorded name, so one comparison checks both the call and its
  // value.
  void OnSwitchToSslResult(bool ok) override { calls.push_back(ok ? "OnSwitchToSslResult(true)" : "OnSwitchToSslResult(false)"); }
  void OnLoginAck(DwexMessageLoginAck&) override { calls.push_back("OnLoginAck"); }
  void OnLoginReject(DwexMessageLoginReject&) override { calls.push_back("OnLoginReject"); }

  void OnMailBoxStatus(DwexMessageMailBoxStatus& p) override { Record("OnMailBoxStatus", p); }
  void OnMailBoxStatus2(DwexMessageMailBoxStatus2& p) override { Record("OnMailBoxStatus2", p); }
  void OnNewMail(DwexMessageNewMail& p) override { Record("OnNewMail", p); }

  void OnUserStatus(DwexMessageUserStatus& p) override { Record("OnUserStatus", p); }
  void OnUserBlogStatus(DwexMessageUserBlogStatus& p) override { Record("OnUserBlogStatus", p); }
  void OnUserInfo(DwexMessageUserInfo& p) override { Record("OnUserInfo", p); }
  void OnProfileAck(DwexMessageProfileAck& p) override { Record("OnProfileAck", p); }
  void OnUserSearchAnswer(DwexMessageUserSearch& request, DwexMessageProfileAck&) override {
    // Records the request, not the answer that arrived for it; the answer parameter is unused.
    Record("OnUserSearchAnswer", request);
  }
  void OnProfileAnswer(DwexMessageProfile& request, DwexMessageProfileAck&) override {
    Record("OnProfileAnswer", request);
  }

  void OnContactList2(DwexMessageContactList2& p) override { Record("OnContactList2", p); }
  void OnModifyContactAck(DwexMessageModifyContactAck& p) override { Record("OnModifyContactAck", p); }
  void OnAuthorizeAck(DwexMessageAuthorizeAck& p) override { Record("OnAuthorizeAck", p); }
  void OnContactIdAssigned(const XOBRA_CString& login, std::uint32_t id) override {
    calls.push_back("OnContactIdAssigned");
    // A later call overwrites both values, so they describe the latest assignment only.
    assignedLogin = login;
    assignedId = id;
  }
  void OnRequestStatus(DwexMessage& answer, std::uint32_t status) override {
    Record("OnRequestStatus", answer);
    lastStatus = status;
  }

  XOBRA_CString assignedLogin;
  std::uint32_t assignedId = 0;
  // Starts at 0, the same value as a successful status, so a test has to look at calls to know
  // that the handler ran at all.
  std::uint32_t lastStatus = 0;

 protected:
  DwexTestSession() = default;
};

// A root dispatcher that keeps the request results it is given.
class ResultRecorder : public NullRootDispatcher {
 public:
  std::int32_t OnRequestResult(XOBRA_CIM* session, const Container& container) override {
    sessions.push_back(session);
    // The container is stored by value, so results can still be examined after the packet has
    // returned.
    results.push_back(container);
    return 0;
  }
  // Runs parallel to results: the entries at one index belong to the same call. The session
  // pointers are not owned.
  std::vector<XOBRA_CIM*> sessions;
  std::vector<Container> results;
};

}  // namespace velkin_test
