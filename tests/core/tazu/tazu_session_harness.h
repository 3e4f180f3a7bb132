// The Tazu session and connection-thread suites' common fixture against the
// Tazu test server on loopback: a root queue the test thread runs by hand,
// the requests the server has seen, login records with a stored session, a
// dispatcher and a settings store that record what the session reports, a
// null sink of the connection thread's reports, and the fixtures:
//  - TazuLoopbackHarness: the server with TLS and the hosts pointing at it,
//    permit/deny answered, the event stream stalled, the session end
//    answered; skips when the test certificates cannot be made.
//  - TazuThreadHarness: a connection thread started on a session sink.
//  - TazuSessionHarness: a session (XOBRA_CTazuIM) with short pauses that
//    connects with its stored session.
// Everything runs on the test thread (the root thread) except the recorders
// of settings, which sessions call from their threads (locked).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/ft/transfer_records.h"
#include "core/model/messages/base_im_message.h"
#include "core/runtime/concurrency/message_executor.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "core/tazu/tazu_connection_thread.h"
#include "core/tazu/tazu_im.h"
#include "platform/core/box.h"
#include "tests/core/tazu/tazu_test_support.h"
#include "tests/support/null_root_dispatcher.h"
#include "tests/support/require_tool.h"
#include "tests/support/root_queue.h"
#include "tests/support/tlv_bytes.h"

namespace tazu_test {

using Container = platform::Ref<GUI::CValueContainer>;

// ---- container reading ----

inline std::optional<std::int32_t> Int(const Container& c, const char16_t* key) {
  return c ? platform::try_unbox<std::int32_t>(c->GetValue(platform::String(key))) : std::nullopt;
}
inline Container Sub(const Container& c, const char16_t* key) {
  return c ? platform::as<GUI::CValueContainer>(c->GetValue(platform::String(key))) : nullptr;
}

// ---- recorders ----

// A connection thread's session that ignores every report; tests override
// the reports they look at.
class NullTazuSessionEvents : public ITazuSessionEvents {
 public:
  void OnLoginDataChanged(std::shared_ptr<XOBRA_CTazuLogin>) override {}
  void OnQaroError(std::shared_ptr<IMStat::QaroError>) override {}
  void OnConnectionError(std::int32_t) override {}
  void OnWrongCredentials() override {}
  void OnRateLimited() override {}
  void NotifyStatusChanged() override {}
  void NotifyContactsStatuses() override {}
  void OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet>) override {}
  void OnBuddyList(std::shared_ptr<qarotype::BuddyListEvent>) override {}
  void OnPresence(std::shared_ptr<qarotype::BuddyListEvent>) override {}
  void OnMyInfo(std::shared_ptr<qarotype::MyInfoEvent>) override {}
  void OnIM(std::shared_ptr<qarotype::IMEvent>) override {}
  void OnOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent>) override {}
  void OnTyping(std::shared_ptr<qarotype::TypingEvent>) override {}
  void OnUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent>) override {}
  void OnWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage>) override {}
};

// Records every report of the session with its kind (root thread only).
// Messages are kept, not delivered.
class RecordingDispatcher : public velkin_test::NullRootDispatcher {
 public:
  std::int32_t OnSelfStatus(XOBRA_CIM*, const Container& c) override { return Add("self_status", c); }
  std::int32_t OnRequestResult(XOBRA_CIM*, const Container& c) override { return Add("request_result", c); }
  std::int32_t OnLoggedOut(XOBRA_CIM*, const Container& c) override { return Add("logged_out", c); }
  std::int32_t OnContactsStatuses(XOBRA_CIM*, const Container& c) override { return Add("contacts_statuses", c); }
  std::int32_t OnContactListReceived(XOBRA_CIM*, const Container& c) override { return Add("contact_list", c); }
  std::int32_t OnIMCreated(XOBRA_CIM*, const Container& c) override { return Add("im_created", c); }
  std::int32_t OnSelfInfo(XOBRA_CIM*, const Container& c) override { return Add("self_info", c); }
  std::int32_t OnSelfMicroblog(XOBRA_CIM*, const Container& c) override { return Add("self_microblog", c); }
  std::int32_t OnTyping(XOBRA_CIM*, const Container& c) override { return Add("typing", c); }
  std::int32_t OnOperation(const Container& c) override { return Add("operation", c); }
  std::int32_t UpdateLoginData(const std::shared_ptr<XOBRA_CIMLoginData>& login) override {
    logins.push_back(std::dynamic_pointer_cast<XOBRA_CTazuLogin>(login));
    return Add("login_data", nullptr);
  }
  std::int32_t InvokeCallback(XOBRA_CIM*, const std::shared_ptr<XOBRA_CBaseIMMessage>& message) override {
    messages.push_back(message);
    return Add("message", nullptr);
  }
  std::int32_t OnFileTransferEvent(const std::shared_ptr<XOBRA_CCLContact>& contact,
                                   const std::shared_ptr<XOBRA_CFtTransferData>& record) override {
    transfers.emplace_back(contact, record);
    return Add("transfer", nullptr);
  }

  std::vector<Container> Of(const std::string& kind) const {
    std::vector<Container> out;
    for (const auto& [k, c] : reports)
      if (k == kind) out.push_back(c);
    return out;
  }
  std::size_t Count(const std::string& kind) const { return Of(kind).size(); }

  std::vector<std::pair<std::string, Container>> reports;
  std::vector<std::shared_ptr<XOBRA_CTazuLogin>> logins;
  std::vector<std::shared_ptr<XOBRA_CBaseIMMessage>> messages;
  std::vector<std::pair<std::shared_ptr<XOBRA_CCLContact>, std::shared_ptr<XOBRA_CFtTransferData>>> transfers;

 private:
  std::int32_t Add(const char* kind, const Container& c) {
    reports.emplace_back(kind, c);
    return 0;
  }
};

// Settings in memory that record the usage statistics (counters, values,
// marks, sends, error records with their session, call records) and keep
// the cache files.
class RecordingSettings : public velkin_test::MapSettings {
 public:
  void IncrementStatCounter(XOBRA_CIM*, const XOBRA_CString& name) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++counters[N(name)];
  }
  void SetStatValue(XOBRA_CIM*, const XOBRA_CString& name, std::int32_t value) override {
    std::lock_guard<std::mutex> guard(lock_);
    values[N(name)] = value;
  }
  void MarkStat(XOBRA_CIM*) override {
    std::lock_guard<std::mutex> guard(lock_);
    ++marks;
  }
  void SendStatistics(const XOBRA_EVENT&, bool force) override {
    std::lock_guard<std::mutex> guard(lock_);
    sends.push_back(force);
  }
  void AddStatEvent(XOBRA_CIM* session, const std::shared_ptr<IMStat::QaroError>& record) override {
    std::lock_guard<std::mutex> guard(lock_);
    errors.push_back(record);
    errorSessions.push_back(session);
  }
  void AddAccountStatItem(XOBRA_CIM* session, const IMStat::TalkSuccess& record) override {
    std::lock_guard<std::mutex> guard(lock_);
    talkSessions.push_back(session);
    talks.push_back(record);
  }
  bool SaveTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override {
    std::lock_guard<std::mutex> guard(lock_);
    files[std::u16string(path.View())] = velkin_test::TlvBytes(record);
    return true;
  }
  bool LoadTLVFile(const XOBRA_CString& path, const std::shared_ptr<CTLV_Object>& record) override {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = files.find(std::u16string(path.View()));
    return it != files.end() && velkin_test::ReadTlvBytes(it->second, record);
  }

  int Counter(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return counters[name];
  }
  std::optional<std::int32_t> Value(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::int32_t>(it->second);
  }

  std::map<std::string, int> counters;
  std::map<std::string, std::int32_t> values;
  int marks = 0;
  std::vector<bool> sends;
  std::vector<std::shared_ptr<IMStat::QaroError>> errors;
  std::vector<XOBRA_CIM*> errorSessions;
  std::vector<XOBRA_CIM*> talkSessions;
  std::vector<IMStat::TalkSuccess> talks;
  std::map<std::u16string, std::vector<std::uint8_t>> files;

 private:
  std::mutex lock_;
};

// The pauses of a connection thread shortened so that retries and back-off
// run in milliseconds (the first step after a failure keeps its pause).
inline void ShortPauses(XOBRA_TazuThreadOptions& options) {
  options.retryPauseMs = 30;
  options.otherStatusPauseMs = 30;
  options.endSessionTimeoutMs = 2000;
  options.fetchRetryPauseMs = 50;
}

// ---- fixtures ----

template <class Settings = velkin_test::MapSettings>
class TazuLoopbackHarness : public ::testing::Test {
 protected:
  using ms = std::chrono::milliseconds;

  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(fixture_.TlsReady(), "the openssl tool could not make test certificates");
    server_.SetReply(CQaroGetPermitDeny::kPath, velkin_test::TazuReply::Xml(Data("<pdMode>permitSome</pdMode>")));
    server_.SetReply("/aim/fetchEvents", velkin_test::TazuReply::Stall());
    server_.SetReply(CQaroEndSession::kPath, velkin_test::TazuReply::Xml(Data()));
  }

  // Runs root messages until `done` holds or `limit` passes.
  bool PumpUntil(const std::function<bool()>& done, ms limit = ms(20000)) {
    return velkin_test::PumpUntil(*root_, done, limit, ms(20));
  }
  // Runs root messages for `span`, then those still queued.
  void Pump(ms span) { velkin_test::PumpFor(*root_, span); }

  // The requests the server has seen: all paths in order, those of `path`.
  std::vector<std::string> Paths() {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) out.push_back(r.path);
    return out;
  }
  std::vector<velkin_test::TazuRequest> Of(const std::string& path) {
    std::vector<velkin_test::TazuRequest> out;
    for (const auto& r : server_.Requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  int PathCount(const std::string& path) { return static_cast<int>(Of(path).size()); }
  std::function<bool()> Requested(const std::string& path, std::size_t count = 1) {
    return [this, path, count] { return Of(path).size() >= count; };
  }

  std::string FetchUrl(const std::string& sid = "SID-1") {
    return server_.HttpBase() + "/aim/fetchEvents?aimsid=" + sid + "&seqNum=1";
  }
  // A login record with a token and a session key, and a stored session
  // when `sid` is not empty.
  std::shared_ptr<XOBRA_CTazuLogin> TokenLogin(const std::string& login, const std::string& password,
                                               const std::string& sid) {
    auto record = MakeLogin(login, password);
    record->SetToken(U("T1"));
    record->SetSessionKey(U("key"));
    if (!sid.empty()) record->SetSession(U(FetchUrl(sid)), U(sid));
    return record;
  }

  BasicTazuServerFixture<Settings> fixture_;
  std::shared_ptr<Settings> settings_ = fixture_.SharedSettings();
  velkin_test::TazuTestServer& server_ = fixture_.Server();
  XOBRA_CMessageExecutor executor_;
  XOBRA_EVENT rootStop_ = XOBRA_CreateEvent(nullptr, true, false, nullptr);
  std::unique_ptr<XOBRA_CSemaphoreMessageQueue> root_ =
      std::make_unique<XOBRA_CSemaphoreMessageQueue>(&executor_, rootStop_);
};

// A connection thread reporting to `session_`; stopped before the server
// lets its stalled requests go.
template <class Session, class Settings = velkin_test::MapSettings>
class TazuThreadHarness : public TazuLoopbackHarness<Settings> {
 protected:
  void TearDown() override {
    if (thread_) thread_->Stop();
    this->server_.Release();
  }

  // Makes the thread, lets `prepare` set it up, and starts it.
  void StartThread(std::shared_ptr<ITazuSessionEvents> session, std::shared_ptr<XOBRA_CTazuLogin> login,
                   std::int32_t previousFailure = 0,
                   const std::function<void(XOBRA_CTazuIMConnectionThread&)>& prepare = {}) {
    thread_ = std::make_shared<XOBRA_CTazuIMConnectionThread>(this->root_.get(), std::move(session),
                                                              std::move(login), U("online"), previousFailure,
                                                              options_);
    if (prepare) prepare(*thread_);
    thread_->Start();
  }

  std::shared_ptr<Session> session_ = std::make_shared<Session>();
  XOBRA_TazuThreadOptions options_;
  std::shared_ptr<XOBRA_CTazuIMConnectionThread> thread_;
};

// A session of "alice" with short pauses, reporting to `dispatcher_`.
template <class Dispatcher = RecordingDispatcher, class Settings = RecordingSettings>
class TazuSessionHarness : public TazuLoopbackHarness<Settings> {
 protected:
  void SetUp() override {
    TazuLoopbackHarness<Settings>::SetUp();
    if (this->IsSkipped()) return;
    options_ = XOBRA_ReadTazuSessionOptions();
    options_.armPackage = false;
    ShortPauses(options_.thread);
    options_.thread.startPauseMs = 50;
    this->server_.SetReply(CQaroSetState::kPath, velkin_test::TazuReply::Xml(Data()));
  }
  void TearDown() override {
    this->server_.Release();
    if (session_) {
      session_->Disconnect();
      session_.reset();
    }
    this->Pump(ms(0));
  }

  // Alice's login record with a token and session key, and a stored
  // session when `sid` is given.
  std::shared_ptr<XOBRA_CTazuLogin> Login(const std::string& sid = "SID-1", const std::string& password = "pw") {
    return this->TokenLogin("alice", password, sid);
  }
  void MakeSession(std::shared_ptr<XOBRA_CTazuLogin> login) {
    session_ = std::make_shared<XOBRA_CTazuIM>(std::move(login), &dispatcher_, this->root_.get(), options_);
  }
  // Connects with the stored session (making the session when there is
  // none); the first long poll answers with `events`.
  void StartConnect(std::int32_t status = XOBRA_CIMUserStatus::kOnline, const std::string& events = "") {
    this->server_.Queue("/aim/fetchEvents",
                        velkin_test::TazuReply::Xml(Data("<fetchBaseURL>" + this->FetchUrl() +
                                                         "</fetchBaseURL><timeToNextFetch>0</timeToNextFetch>"
                                                         "<events>" + events + "</events>")));
    if (!session_) MakeSession(Login());
    auto requested = std::make_shared<XOBRA_CIMUserStatus>(status, XOBRA_CString(), XOBRA_CString());
    session_->SetRequestedStatus(requested);
    session_->Connect(std::make_shared<XOBRA_CIMUserStatus>(*requested));
  }
  // Whether the session has reported `status` as its own.
  std::function<bool()> StatusReported(std::int32_t status) {
    return [this, status] {
      for (const auto& c : dispatcher_.Of("self_status"))
        if (Int(c, u"status_id") == status) return true;
      return false;
    };
  }
  // StartConnect, then true once the session has reported `status`.
  bool ConnectWith(std::int32_t status, const std::string& events = "") {
    StartConnect(status, events);
    return this->PumpUntil(StatusReported(status));
  }

  using ms = std::chrono::milliseconds;
  Dispatcher dispatcher_;
  XOBRA_TazuSessionOptions options_;
  std::shared_ptr<XOBRA_CTazuIM> session_;
};

}  // namespace tazu_test
