// Shared pieces of the transfer-engine suites: a history and statistics
// store that keeps what it is told (over the file-service settings map), a
// recording network session (own network or Tazu) whose contacts are real
// contacts of its list, and a small IM container that finds it.
//
// The session records every state report and progress report; the test
// thread reads them while the root queue (pumped by the test, or the root
// dispatcher's thread) writes them, so all records are taken under a lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/root_parts.h"
#include "core/ft/fs_web_session_source.h"
#include "core/ft/transfer_records.h"
#include "core/model/history/history_file_messages.h"
#include "core/net/cookie.h"
#include "platform/core/box.h"
#include "platform/threading/task.h"
#include "tests/core/ft/fs_test_support.h"
#include "tests/support/null_im_container.h"
#include "tests/support/velkin_test_session.h"

namespace ft_test {

using ContainerRef = platform::Ref<GUI::CValueContainer>;

// Different values of n give different ids: 12 gives Data1 0x100C and a last byte of 12. Data1 is
// not zero even for n = 0.
inline platform::Guid TestGuid(std::uint8_t n) {
  platform::Guid g;
  g.Data1 = 0x1000u + n;
  g.Data4[7] = n;
  return g;
}

// History records by id, previews by name, statistics and state writes.
class HistoryStore : public fs_test::MapSettings {
 public:
  struct StateWrite {
    std::int32_t state;
    std::int64_t position;  // -1 for a write by operation GUID
  };

  // Writes the id into the record's header as well, so key and record agree. A record under the
  // same id is replaced. The pointer is dereferenced, so it must not be null, and it is shared:
  // changes the engine makes to the record are visible to the test.
  void Put(std::int64_t id, std::shared_ptr<XOBRA_CHistoryMessage> record) {
    std::lock_guard<std::mutex> g(lock_);
    record->m_header.m_messageId = id;
    records_[id] = std::move(record);
  }
  std::shared_ptr<XOBRA_CHistoryMessage> GetHistoryMessage(std::int64_t id, const XOBRA_CString& account,
                                                            const XOBRA_CString& contact) override {
    std::lock_guard<std::mutex> g(lock_);
    // Account and contact are only noted for the test to compare; the lookup goes by id alone, so
    // a wrong account still finds the record.
    lastAccount = fs_test::N(account);
    lastContact = fs_test::N(contact);
    auto it = records_.find(id);
    return it == records_.end() ? nullptr : it->second;
  }
  bool SetHistoryMessageState(const XOBRA_CString&, const XOBRA_CString&, std::int32_t state,
                              std::int64_t position) override {
    std::lock_guard<std::mutex> g(lock_);
    // Kept in order of arrival, together with the writes by GUID, which have position -1.
    states.push_back({state, position});
    return true;
  }
  bool SetHistoryMessageStateById(const XOBRA_CString&, const XOBRA_CString&, std::int32_t state,
                                  const platform::Guid& id) override {
    std::lock_guard<std::mutex> g(lock_);
    states.push_back({state, -1});
    // Only the GUID of the latest such write is kept; the states vector does not tell which
    // operation a -1 entry belongs to.
    lastStateGuid = id;
    return true;
  }
  bool UpdateHistoryMessage(const XOBRA_CString&, const XOBRA_CString&, const ContainerRef& values,
                            std::int64_t position) override {
    std::lock_guard<std::mutex> g(lock_);
    // Keeps a reference to the container and not a copy, so a change made to it after the call
    // shows here too.
    updates.push_back({values, position});
    return true;
  }
  bool RewriteHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>&) override {
    std::lock_guard<std::mutex> g(lock_);
    // Only the number of rewrites is kept. The record is the shared object itself, so a test can
    // look at its contents directly.
    ++rewrites;
    return true;
  }
  bool SaveHistoryFile(const XOBRA_CString&, const XOBRA_CString&, const XOBRA_CString& name,
                       const platform::Ref<platform::storage::IRandomAccessStream>& stream) override {
    std::lock_guard<std::mutex> g(lock_);
    // A null stream leaves an entry with no bytes, which differs from having no entry. The key is
    // the name alone, so saving the same name for another contact overwrites it.
    previews[fs_test::N(name)] = stream ? stream->ReadAll() : std::vector<std::uint8_t>();
    return true;
  }
  platform::Ref<platform::storage::IRandomAccessStream> OpenHistoryFile(const XOBRA_CString&, const XOBRA_CString&,
                                                                       const XOBRA_CString& name) override {
    std::lock_guard<std::mutex> g(lock_);
    auto it = previews.find(fs_test::N(name));
    // An unknown name gives null, while a preview saved without bytes gives an empty stream.
    if (it == previews.end()) return nullptr;
    return platform::make<platform::storage::InMemoryRandomAccessStream>(it->second);
  }
  void AddStatRecord(XOBRA_CIM*, const std::shared_ptr<IMStat::FileSharingSuccess>& record) override {
    std::lock_guard<std::mutex> g(lock_);
    // Stored by value, so later changes to the caller's record do not show.
    stats.push_back(*record);
  }

  std::vector<StateWrite> states;
  std::vector<std::pair<ContainerRef, std::int64_t>> updates;
  std::vector<IMStat::FileSharingSuccess> stats;
  std::map<std::string, std::vector<std::uint8_t>> previews;
  int rewrites = 0;
  platform::Guid lastStateGuid;
  std::string lastAccount, lastContact;

 private:
  // Separate from the private lock of the same name in MapSettings: settings and history records
  // are guarded independently.
  std::mutex lock_;
  std::map<std::int64_t, std::shared_ptr<XOBRA_CHistoryMessage>> records_;
};

// A network session that records what the transfer sessions report.
class RecordingSession : public velkin_test::VelkinTestSession, public ft::IFsWebSessionSource {
 public:
  // State and reason are repeated beside the full record so that States() can list them as plain
  // pairs. The id is a default GUID when the caller passed none.
  struct Report {
    std::int32_t state;
    std::int32_t reason;
    platform::Guid id;
    FsStateRecord record;
  };

  static std::shared_ptr<RecordingSession> Make(const char16_t* protocol, const char16_t* login = u"me") {
    // The constructor is private, so make_shared cannot reach it and the object is made with new.
    // The login data may come back null from Create, which is why the code below and GetStorageKey
    // check it.
    auto session = std::shared_ptr<RecordingSession>(new RecordingSession());
    session->login_ = XOBRA_CIMLoginData::Create(XOBRA_CString(protocol));
    if (session->login_) session->login_->SetLogin(XOBRA_CString(login));
    return session;
  }

  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return login_; }
  XOBRA_CString GetStorageKey() override {
    if (!login_) return XOBRA_CString();
    // For login "me" on Tazu this gives "me###tazu".
    return XOBRA_CString(std::u16string(login_->GetLogin().View()) + u"###" + std::u16string(login_->GetProtocol().View()));
  }

  std::shared_ptr<XOBRA_CCLContact> AddBuddy(const char16_t* login) {
    // The group is made on the first call and reused afterwards. The contact goes into the
    // session's own tree, which lets FindContact return it.
    auto group = FindGroup(XOBRA_CString(u"Friends"));
    if (!group) {
      group = std::make_shared<XOBRA_CCLGroup>();
      group->SetLogin(XOBRA_CString(u"Friends"));
      group->SetNick(XOBRA_CString(u"Friends"));
      AddGroupToTree(group);
    }
    auto contact = CreateContact(CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
    contact->SetLogin(XOBRA_CString(login));
    AddContactToTree(contact, group);
    return contact;
  }

  std::int32_t OnFileSharingState(const XOBRA_CString&, const platform::Guid* id, const FsStateRecord& record) override {
    std::lock_guard<std::mutex> g(lock_);
    // The record is copied, and with it the pointer to its operation data, so a test can read it
    // after the transfer session has gone.
    reports_.push_back({record.state, record.reason, id ? *id : platform::Guid(), record});
    return 0;
  }
  bool ReportFileTransferProgress(const XOBRA_CString&, const platform::Guid&, double progress) override {
    std::lock_guard<std::mutex> g(lock_);
    // The operation id is not kept: with two transfers running, their values end up in one list in
    // order of arrival.
    progress_.push_back(progress);
    return true;
  }

  // The cookie task: a fixed cookie, an empty one, or one the test
  // completes later (SetCookieEvent).
  platform::task<std::shared_ptr<CCookie>> RequestFileServiceCookie(const XOBRA_CString& site) override {
    std::lock_guard<std::mutex> g(lock_);
    // The site is noted before the answer is chosen, so a test can see the request while the
    // cookie is still pending.
    cookieSites_.push_back(fs_test::N(site));
    // A deferred event takes precedence over the fixed cookie, and SetCookie does not undo it;
    // DeferCookie with null does. Without either call the task completes at once with a null
    // cookie.
    if (cookieEvent_) return platform::create_task(*cookieEvent_);
    return platform::task_from_result(cookie_);
  }
  void SetCookie(std::shared_ptr<CCookie> cookie) {
    std::lock_guard<std::mutex> g(lock_);
    cookie_ = std::move(cookie);
  }
  void DeferCookie(std::shared_ptr<platform::task_completion_event<std::shared_ptr<CCookie>>> event) {
    std::lock_guard<std::mutex> g(lock_);
    cookieEvent_ = std::move(event);
  }

  // Returns a copy, as do the other readers, so the caller can walk it without the lock while more
  // reports come in.
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> g(lock_);
    return reports_;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> States() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const Report& r : reports_) out.emplace_back(r.state, r.reason);
    return out;
  }
  std::vector<double> Progress() {
    std::lock_guard<std::mutex> g(lock_);
    return progress_;
  }
  std::vector<std::string> CookieSites() {
    std::lock_guard<std::mutex> g(lock_);
    return cookieSites_;
  }
  // The reports hold the operation records, which hold this session: the
  // test drops them at its end.
  void ClearReports() {
    std::lock_guard<std::mutex> g(lock_);
    reports_.clear();
  }
  // Judges by the last report alone, whichever transfer it came from. With two running, it turns
  // false again once the other one reports, so it suits tests with one transfer at a time.
  bool Finished() {
    std::lock_guard<std::mutex> g(lock_);
    return !reports_.empty() && reports_.back().state == FsFinished;
  }

 private:
  RecordingSession() = default;

  std::shared_ptr<XOBRA_CIMLoginData> login_;
  // Guards the members below it. The login data above is set in Make before the session is handed
  // out and is read without the lock.
  std::mutex lock_;
  std::vector<Report> reports_;
  std::vector<double> progress_;
  std::vector<std::string> cookieSites_;
  std::shared_ptr<CCookie> cookie_;
  std::shared_ptr<platform::task_completion_event<std::shared_ptr<CCookie>>> cookieEvent_;
};

// Finds the one session for requests whose "im_login_data" names it.
class OneSessionContainer : public velkin_test::NullIMContainer {
 public:
  explicit OneSessionContainer(std::shared_ptr<XOBRA_CIM> session) : session_(std::move(session)) {}
  std::shared_ptr<XOBRA_CIM> FindIMForRequest(const Container& request) override {
    // A null request or one without account data ends in the null return below.
    auto login = request ? platform::as<GUI::CValueContainer>(request->GetValue(u"im_login_data")) : nullptr;
    if (!login || !session_) return nullptr;
    std::optional<platform::String> name = platform::try_unbox<platform::String>(login->GetValue(u"login"));
    std::optional<platform::String> protocol = platform::try_unbox<platform::String>(login->GetValue(u"protocol"));
    if (!name || !protocol) return nullptr;
    // Both parts must match: login "me" with protocol "velkin" does not find a Tazu session of the
    // same login.
    if (XOBRA_CString(name->View()) != session_->GetAccountLogin() ||
        XOBRA_CString(protocol->View()) != session_->GetAccountProtocol()) {
      return nullptr;
    }
    return session_;
  }

  // Lets go of the session; from then on FindIMForRequest returns null.
  void Reset() { session_.reset(); }

 private:
  std::shared_ptr<XOBRA_CIM> session_;
};

// A request's data for the account (`protocol`, `login`) and a contact.
inline ContainerRef RequestData(const char16_t* protocol, const char16_t* login, const char16_t* contact) {
  auto data = platform::make<GUI::CValueContainer>();
  auto account = platform::make<GUI::CValueContainer>();
  account->SetValue(u"login", platform::box(platform::String(login)));
  account->SetValue(u"protocol", platform::box(platform::String(protocol)));
  // The account sits in a container of its own under the keys FindIMForRequest reads, so a change
  // of key here needs the same change there.
  data->SetValue(u"im_login_data", account);
  // A null contact leaves the member out altogether, which is not the same as an empty login.
  if (contact) data->SetValue(u"contact_login", platform::box(platform::String(contact)));
  return data;
}

}  // namespace ft_test
