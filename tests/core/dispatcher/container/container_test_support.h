// The pieces of the end-to-end suites of the IM container, the request
// router and the root dispatcher's operations: a running root dispatcher
// with the real IM container, a recording GUI dispatcher, test sessions made
// through the login records' factories, a settings store whose history is
// the real one over a fresh data root, and engines that record what they
// are asked. Every session, engine and store call lands in one ordered log
// with the GUI's events, so a test reads the whole story in order.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dispatcher/im/im_container.h"
#include "core/dispatcher/im/xobra_im.h"
#include "core/dispatcher/logins/im_login_data.h"
#include "core/dispatcher/logins/im_root_logins.h"
#include "core/dispatcher/logins/im_session_factory.h"
#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/dispatcher/requests/multichat_requests.h"
#include "core/dispatcher/requests/phone_registration_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/requests/text_message_data.h"
#include "core/dispatcher/requests/url_operation_data.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/dispatcher/root_dispatcher.h"
#include "core/dispatcher/settings/settings.h"
#include "core/dispatcher/settings/settings_logins.h"
#include "core/dispatcher/stat/stat_records.h"
#include "core/model/history/history_message.h"
#include "core/model/messages/base_im_message.h"
#include "platform/core/box.h"
#include "platform/security/data_protection.h"
#include "tests/core/dispatcher/root/root_test_support.h"
#include "tests/support/map_settings.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/velkin_test_session.h"

namespace container_test {

using root_test::Contains;
using root_test::EventLog;
using root_test::IndexOf;
using root_test::RecordingGuiDispatcher;
using ContainerRef = platform::Ref<GUI::CValueContainer>;

inline std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}
inline std::string Narrow(const XOBRA_CString& text) { return Narrow(text.View()); }

// ---- values ----

inline ContainerRef NewContainer() { return platform::make<GUI::CValueContainer>(); }

inline ContainerRef With(ContainerRef c, const char16_t* key, const char16_t* text) {
  c->SetValue(key, platform::box(platform::String(text)));
  return c;
}

inline ContainerRef LoginData(const char16_t* login, const char16_t* protocol) {
  auto data = NewContainer();
  With(data, u"login", login);
  With(data, u"protocol", protocol);
  return data;
}

// A request's data naming the account.
inline ContainerRef For(const char16_t* login, const char16_t* protocol) {
  auto data = NewContainer();
  data->SetValue(u"im_login_data", LoginData(login, protocol));
  return data;
}

inline std::u16string Text(const ContainerRef& c, const char16_t* key) {
  auto value = c ? c->GetValue(key) : nullptr;
  return platform::is_box_of<platform::String>(value) ? platform::unbox<platform::String>(value).Str()
                                                      : std::u16string();
}

inline ContainerRef Nested(const ContainerRef& c, const char16_t* key) {
  return c ? platform::as<GUI::CValueContainer>(c->GetValue(key)) : nullptr;
}

inline std::vector<std::u16string> Keys(const ContainerRef& c) {
  std::vector<std::u16string> keys;
  if (!c) return keys;
  for (auto pair = c->First(); pair; pair = c->Next()) keys.push_back(pair->Key().Str());
  // A container walks its entries in no set order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

inline platform::Guid MakeGuid(std::uint8_t seed) {
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  return platform::Guid::FromBytes(bytes);
}

// One stored login in the GUI's container form.
struct StoredLogin {
  const char16_t* login;
  const char16_t* protocol;
  bool active = false;
  std::vector<StoredLogin> children = {};
};

inline ContainerRef LoginEntry(const StoredLogin& record) {
  auto entry = NewContainer();
  With(entry, u"login", record.login);
  With(entry, u"protocol", record.protocol);
  entry->SetValue(u"active", platform::box(record.active));
  auto children = NewContainer();
  for (const StoredLogin& child : record.children) children->SetValue(child.login, LoginEntry(child));
  entry->SetValue(u"childs", children);
  return entry;
}

// The GUI's list of stored logins (one entry per record, keyed by login).
inline ContainerRef LoginList(const std::vector<StoredLogin>& records) {
  auto list = NewContainer();
  for (const StoredLogin& record : records) list->SetValue(record.login, LoginEntry(record));
  return list;
}

inline XOBRA_CIMRootLoginsPtr RootLogins(const std::vector<StoredLogin>& records) {
  auto logins = std::make_shared<XOBRA_CIMRootLogins>();
  logins->ReadFromContainer(LoginList(records));
  return logins;
}

// ---- a fresh data root and key folder per test ----

class TempFolders {
 public:
  TempFolders() {
    std::filesystem::create_directories(root_.Base() / "keys");
    platform::security::DataProtection::SetKeyDirectoryForTest(root_.Base() / "keys");
  }
  ~TempFolders() { platform::security::DataProtection::SetKeyDirectoryForTest({}); }
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;

 private:
  velkin_test::TempDataRoot root_;
};

// ---- the settings store ----

// Plain values in memory, stored logins handed in by the test, the real
// history store (of a settings store that is never started) and a log line
// for every call a test looks at.
class TestStore : public velkin_test::MapSettings, public XOBRA_ILoginSettings {
 public:
  explicit TestStore(EventLog& log) : log_(log), real_(std::make_shared<XOBRA_CSettings>()) {}

  void Start() override { log_.Add("store:Start"); }
  void Stop() override { log_.Add("store:Stop"); }
  void SaveSettings(const ContainerRef&) override { log_.Add("store:SaveSettings"); }
  void LoadSettings(const ContainerRef&) override { log_.Add("store:LoadSettings"); }

  void AppendHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    real_->AppendHistoryMessage(record);
  }
  bool LoadHistoryMessages(std::int64_t position, const XOBRA_CString& account, const XOBRA_CString& contact,
                           XOBRA_CHistoryMessagesList& list) override {
    log_.Add("store:LoadHistory:" + Narrow(account) + ":" + Narrow(contact) + ":" + std::to_string(position));
    if (failHistoryReads) return false;
    return real_->LoadHistoryMessages(position, account, contact, list);
  }
  bool DeleteHistory(const XOBRA_CString& account, const XOBRA_CString& contact) override {
    log_.Add("store:DeleteHistory:" + Narrow(account) + ":" + Narrow(contact));
    if (failDeletes) return false;
    return real_->DeleteHistory(account, contact);
  }
  bool SaveHistoryFile(const XOBRA_CString& account, const XOBRA_CString& contact, const XOBRA_CString& fileName,
                       const platform::Ref<platform::storage::IRandomAccessStream>& stream) override {
    log_.Add("store:SaveHistoryFile:" + Narrow(account) + ":" + Narrow(contact) + ":" + Narrow(fileName));
    return real_->SaveHistoryFile(account, contact, fileName, stream);
  }
  std::shared_ptr<XOBRA_CHistoryMessage> GetHistoryMessage(std::int64_t position, const XOBRA_CString& account,
                                                            const XOBRA_CString& contact) override {
    return real_->GetHistoryMessage(position, account, contact);
  }
  platform::Ref<platform::storage::IRandomAccessStream> OpenHistoryFile(const XOBRA_CString& account,
                                                                       const XOBRA_CString& contact,
                                                                       const XOBRA_CString& fileName) override {
    return real_->OpenHistoryFile(account, contact, fileName);
  }
  bool RewriteHistoryMessage(const std::shared_ptr<XOBRA_CHistoryMessage>& record) override {
    return real_->RewriteHistoryMessage(record);
  }
  bool SetHistoryMessageStateById(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                                  const platform::Guid& id) override {
    return real_->SetHistoryMessageStateById(account, contact, state, id);
  }
  bool SetHistoryMessageState(const XOBRA_CString& account, const XOBRA_CString& contact, std::int32_t state,
                              std::int64_t position) override {
    return real_->SetHistoryMessageState(account, contact, state, position);
  }
  bool UpdateHistoryMessage(const XOBRA_CString& account, const XOBRA_CString& contact, const ContainerRef& values,
                            std::int64_t position) override {
    return real_->UpdateHistoryMessage(account, contact, values, position);
  }
  void AddStatEvent(XOBRA_CIM* session, const std::shared_ptr<IMStat::QaroError>& record) override {
    log_.Add(std::string("store:AddStatEvent:") + (session ? "session" : "global") + ":" +
             (record ? std::to_string(record->Type) + ":" + Narrow(record->Url) + ":" + Narrow(record->HttpError)
                     : std::string("none")));
    std::lock_guard<std::mutex> g(lock_);
    lastError = record;
  }

  // --- stored logins ---
  XOBRA_CIMRootLoginsPtr LoadRootLogins() override {
    std::lock_guard<std::mutex> g(lock_);
    return stored_ ? stored_->Clone() : nullptr;
  }
  void SaveRootLogins(const XOBRA_CIMRootLoginsPtr& logins) override {
    log_.Add("store:SaveRootLogins");
    std::lock_guard<std::mutex> g(lock_);
    saved_ = logins;
  }
  XOBRA_ProxyInfo GetProxySettings() override { return XOBRA_ProxyInfo(); }
  XOBRA_CString GetActiveLanguage() override { return XOBRA_CString(u"en"); }
  XOBRA_CString GetActiveLanguageTag() override { return XOBRA_CString(u"en-US"); }

  void SetStoredLogins(XOBRA_CIMRootLoginsPtr logins) {
    std::lock_guard<std::mutex> g(lock_);
    stored_ = std::move(logins);
  }
  XOBRA_CIMRootLoginsPtr SavedLogins() {
    std::lock_guard<std::mutex> g(lock_);
    return saved_;
  }

  bool failHistoryReads = false;
  bool failDeletes = false;
  std::shared_ptr<IMStat::QaroError> lastError;

 private:
  EventLog& log_;
  std::shared_ptr<XOBRA_CSettings> real_;
  std::mutex lock_;
  XOBRA_CIMRootLoginsPtr stored_;
  XOBRA_CIMRootLoginsPtr saved_;
};

// ---- the test session ----

// A session of either network that records every operation the container
// asks of it as "s:<login>/<protocol>:<operation>" and keeps the last
// request record it was handed. It never opens a connection.
class TestSession : public velkin_test::VelkinTestSession {
 public:
  TestSession(std::shared_ptr<XOBRA_CIMLoginData> r, XOBRA_CMessageQueue* queue, IIMRootDispatcher* dispatcher,
              EventLog& log)
      : VelkinTestSession(queue, dispatcher), record_(std::move(r)), log_(log) {}

  std::string Tag() const { return "s:" + Narrow(record_->GetLogin()) + "/" + Narrow(record_->GetProtocol()); }
  void Log(const std::string& what) { log_.Add(Tag() + ":" + what); }

  std::shared_ptr<XOBRA_CIMLoginData> GetLoginData() override { return record_; }
  void SetLoginData(std::shared_ptr<XOBRA_CIMLoginData> r) override {
    record_ = std::move(r);
    Log("SetLoginData");
  }

  // --- what all-session operations ask ---
  bool Connect(const StatusPtr& status) override {
    Log("Connect:" + std::to_string(status ? status->GetCode() : -1));
    return XOBRA_CIM::Connect(status);
  }
  void SetRequestedStatus(const StatusPtr& status) override {
    Log("SetRequestedStatus:" + std::to_string(status ? status->GetCode() : -1));
    XOBRA_CIM::SetRequestedStatus(status);
  }
  void LoadCache() override { Log("LoadCache"); }
  void Reconnect() override { Log("Reconnect"); }
  bool RegisterPushHub() override {
    Log("RegisterPushHub");
    return true;
  }
  bool SignOut() override {
    Log("SignOut");
    return XOBRA_CIM::SignOut();
  }
  void Disconnect() override {
    Log("Disconnect");
    XOBRA_CIM::Disconnect();
  }
  void StopEventFetch() override { Log("StopEventFetch"); }
  void StartEventFetch() override { Log("StartEventFetch"); }
  bool SaveContactList(std::int32_t mode) override {
    Log("SaveContactList:" + std::to_string(mode));
    return true;
  }

  // --- request operations ---
  bool SearchUsers(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& r) override { return Keep("SearchUsers", r); }
  bool GetContactInfo(const std::shared_ptr<XOBRA_CUserMatchCriteriaSearch>& r) override {
    return Keep("GetContactInfo", r);
  }
  bool PhoneRegistration(const std::shared_ptr<XOBRA_PhoneRegistrationData>& r) override {
    return Keep("PhoneRegistration", r);
  }
  bool RemoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& r) override {
    return Keep("RemoveContact", r);
  }
  bool MoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& r) override { return Keep("MoveContact", r); }
  bool SetContactAttribute(const std::shared_ptr<XOBRA_CContactOperationData>& r) override {
    return Keep("SetContactAttribute", r);
  }
  bool GetContactPermissionsList(const std::shared_ptr<XOBRA_CContactOperationData>& r) override {
    return Keep("GetContactPermissionsList", r);
  }
  bool ChangeContactPermissions(const std::shared_ptr<XOBRA_CContactOperationData>& r) override {
    return Keep("ChangeContactPermissions", r);
  }
  bool SendIMMessage(const std::shared_ptr<XOBRA_CBaseIMMessage>& message) override {
    lastIMMessage = message;
    Log("SendIMMessage");
    return true;
  }
  bool SendMessage(const std::shared_ptr<XOBRA_CTextMessageData>& r) override { return Keep("SendMessage", r); }
  bool GroupOperation(const std::shared_ptr<XOBRA_CGroupOperationData>& r) override {
    return Keep("GroupOperation", r);
  }
  bool RequestSignedUrl(const std::shared_ptr<XOBRA_CUrlOperationData>& r) override {
    return Keep("RequestSignedUrl", r);
  }
  bool GetSuggestions(const std::shared_ptr<XOBRA_CSuggestOperationData>& r) override {
    return Keep("GetSuggestions", r);
  }
  bool GetImage(const std::shared_ptr<XOBRA_CGetFileOperationData>& r) override {
    imageRecord = r;
    Log("GetImage");
    return true;
  }
  bool SendBugReport(const std::shared_ptr<XOBRA_CBugReportData>& r) override {
    if (!sendBugReportsThroughSender) return Keep("SendBugReport", r);
    Log("SendBugReport");
    return XOBRA_CIM::SendBugReport(r);
  }
  // Set by a test whose reports go out through the core's registered
  // sender, as a network session's do.
  std::atomic<bool> sendBugReportsThroughSender{false};
  bool SendSpamReport(const std::shared_ptr<XOBRA_CSpamReportData>& r) override { return Keep("SendSpamReport", r); }
  bool GetMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestContacts>& r) override {
    return Keep("GetMultichatContacts", r);
  }
  bool CreateMultichat(const std::shared_ptr<XOBRA_CMultichatRequestCreate>& r) override {
    return Keep("CreateMultichat", r);
  }
  bool AddMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestAddContacts>& r) override {
    return Keep("AddMultichatContacts", r);
  }
  bool RemoveMultichatContacts(const std::shared_ptr<XOBRA_CMultichatRequestAddContacts>& r) override {
    return Keep("RemoveMultichatContacts", r);
  }
  bool AddContact(const XOBRA_CString& target, const XOBRA_CString& group, const XOBRA_CString& authMessage,
                  const XOBRA_CString& friendlyName) override {
    Log("AddContact:" + Narrow(target) + ":" + Narrow(group) + ":" + Narrow(authMessage) + ":" +
        Narrow(friendlyName));
    return true;
  }
  bool RequestAuthorization(const XOBRA_CString& target, const XOBRA_CString& message) override {
    Log("RequestAuthorization:" + Narrow(target) + ":" + Narrow(message));
    return true;
  }
  bool ReplyAuthorization(const XOBRA_CString& target, bool value) override {
    Log("ReplyAuthorization:" + Narrow(target) + ":" + (value ? "true" : "false"));
    return true;
  }
  bool SendTyping(const XOBRA_CString& login, std::int32_t state) override {
    Log("SendTyping:" + Narrow(login) + ":" + std::to_string(state));
    return true;
  }
  bool SetPushNotificationUrl(const ContainerRef& request) override {
    lastPushRequest = request;
    Log("SetPushNotificationUrl");
    return true;
  }
  bool SetPushNotificationParams(const std::shared_ptr<XOBRA_PushNotificationParams>& params) override {
    lastPushParams = params;
    Log("SetPushNotificationParams:" + std::to_string(params ? params->size() : 0));
    return true;
  }
  bool SetMicroblog(const std::shared_ptr<XOBRA_CMicroblog>& microblog) override {
    Log("SetMicroblog:" + (microblog ? Narrow(microblog->GetText()) : std::string("none")));
    return true;
  }

  // ---- the network of calls (the GUI's call suites) ----
  // What carries the session's call operations to another client: `send`
  // takes each call signal the engine sends, `allocate` each VoIP-session
  // request (the network's answer comes back through the root
  // dispatcher's OnCallSignalling). Each answers whether the network took
  // it. Without a carrier the session sends nothing (false), as a session
  // of the base does. Set from any thread; called on the root thread.
  struct CallCarrier {
    std::function<bool(const XOBRA_CString& login, const p2p::SignallingMessage& message)> send;
    std::function<bool(const XOBRA_CString& login, bool isPhone)> allocate;
  };
  void CarryCalls(CallCarrier carrier) {
    std::lock_guard<std::mutex> g(lock_);
    carrier_ = std::move(carrier);
  }
  bool AllocateVoIPSession(const XOBRA_CString& login, bool isPhone) override {
    std::function<bool(const XOBRA_CString&, bool)> allocate;
    {
      std::lock_guard<std::mutex> g(lock_);
      allocate = carrier_.allocate;
    }
    return allocate ? allocate(login, isPhone) : false;
  }
  bool SendCallSignalling(const XOBRA_CString& login, const p2p::SignallingMessage& message) override {
    std::function<bool(const XOBRA_CString&, const p2p::SignallingMessage&)> send;
    {
      std::lock_guard<std::mutex> g(lock_);
      send = carrier_.send;
    }
    return send ? send(login, message) : false;
  }

  // Puts a contact into the group "Friends" of the contact list.
  std::shared_ptr<XOBRA_CCLContact> AddFriend(const char16_t* login) {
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
  // Puts a group into the service list only.
  std::shared_ptr<XOBRA_CCLGroup> AddServiceGroup(const char16_t* key) {
    auto group = std::make_shared<XOBRA_CCLGroup>();
    // A group's name doubles as its key.
    group->SetLogin(XOBRA_CString(key));
    group->SetNick(XOBRA_CString(key));
    GetServiceList().InsertItem(group);
    return group;
  }

  // ---- answers (the GUI end-to-end suites) ----
  // The answer the session gives to the requests of one operation, as a
  // network session does once its server has answered: `fill` runs on the
  // record first (what the server's answer adds, e.g. a new group chat's
  // login), the record's result becomes `code` (0 success, anything else an
  // error), `before` runs next (what the session reports ahead of the
  // answer, e.g. a suggestions list through OnContactListReceived), then the
  // record goes back through ReportRequestResult, all on the root thread.
  // `extra` adds keys to the answer container after the record wrote it.
  // Without a chosen answer a record waits, as for a server that has not
  // answered yet (the default).
  struct Answer {
    std::int32_t code = 0;
    std::function<void(XOBRA_CBaseOperationData&)> fill;
    std::function<void(TestSession&)> before;
    std::function<void(const ContainerRef&)> extra;
  };
  // From now on every request of `operation` is answered with `answer`
  // (any thread).
  void AnswerWith(const std::string& operation, Answer answer) {
    std::lock_guard<std::mutex> g(lock_);
    answers_[operation] = std::move(answer);
  }
  // On the root thread: answers the last record kept for `operation` now;
  // false when none is kept.
  bool AnswerKept(const std::string& operation, const Answer& answer) {
    std::shared_ptr<XOBRA_CBaseOperationData> record;
    {
      std::lock_guard<std::mutex> g(lock_);
      auto it = kept_.find(operation);
      if (it != kept_.end()) record = it->second;
    }
    if (!record) return false;
    Reply(operation, record, answer);
    return true;
  }

  template <class T>
  std::shared_ptr<T> Record(const std::string& operation) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = records_.find(operation);
    return it == records_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  std::shared_ptr<XOBRA_CBaseIMMessage> lastIMMessage;
  std::shared_ptr<XOBRA_CGetFileOperationData> imageRecord;
  ContainerRef lastPushRequest;
  std::shared_ptr<XOBRA_PushNotificationParams> lastPushParams;

 private:
  template <class T>
  bool Keep(const std::string& operation, const std::shared_ptr<T>& record) {
    std::optional<Answer> answer;
    {
      std::lock_guard<std::mutex> g(lock_);
      records_[operation] = record;
      kept_[operation] = record;
      auto it = answers_.find(operation);
      if (it != answers_.end()) answer = it->second;
    }
    Log(operation);
    if (answer && record) Reply(operation, record, *answer);
    return true;
  }
  void Reply(const std::string& operation, const std::shared_ptr<XOBRA_CBaseOperationData>& record,
             const Answer& answer) {
    if (answer.fill) answer.fill(*record);
    record->SetResult(answer.code);
    if (answer.before) answer.before(*this);
    Log("answer:" + operation + ":" + std::to_string(answer.code));
    if (!answer.extra) {
      ReportRequestResult(record);
      return;
    }
    auto container = platform::make<GUI::CValueContainer>();
    record->WriteToContainer(container);
    answer.extra(container);
    if (IIMRootDispatcher* root = GetRootDispatcher()) root->OnRequestResult(this, container);
  }

  std::shared_ptr<XOBRA_CIMLoginData> record_;
  EventLog& log_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<void>> records_;
  std::map<std::string, std::shared_ptr<XOBRA_CBaseOperationData>> kept_;
  std::map<std::string, Answer> answers_;
  CallCarrier carrier_;
};

// Registers the test session for both networks while it lives; keeps every
// session made, in order.
class TestFactories {
 public:
  explicit TestFactories(EventLog& log) : log_(log) {
    for (const char16_t* protocol : {u"velkin", u"tazu"}) {
      XOBRA_IMSessionFactory factory;
      factory.create = [this](std::shared_ptr<XOBRA_CIMLoginData> record, XOBRA_CMessageQueue* queue,
                              IIMRootDispatcher* dispatcher) -> std::shared_ptr<XOBRA_CIM> {
        auto session = std::make_shared<TestSession>(std::move(record), queue, dispatcher, log_);
        session->Log("created");
        std::lock_guard<std::mutex> g(lock_);
        made_.push_back(session);
        return session;
      };
      factory.setLoginData = [](const std::shared_ptr<XOBRA_CIM>& session, std::shared_ptr<XOBRA_CIMLoginData> record) {
        session->SetLoginData(std::move(record));
      };
      XOBRA_SetIMSessionFactory(XOBRA_CString(protocol), factory);
    }
  }
  ~TestFactories() {
    XOBRA_SetIMSessionFactory(XOBRA_CString(u"velkin"), {});
    XOBRA_SetIMSessionFactory(XOBRA_CString(u"tazu"), {});
  }

  std::vector<std::weak_ptr<TestSession>> Made() {
    std::lock_guard<std::mutex> g(lock_);
    return made_;
  }

 private:
  EventLog& log_;
  std::mutex lock_;
  std::vector<std::weak_ptr<TestSession>> made_;
};

// ---- the engines ----

// The root suites' call engine that also names the session a GUI request
// is for and keeps the request.
class RecordingCallEngineProxy : public root_test::FakeCallEngineProxy {
 public:
  using FakeCallEngineProxy::FakeCallEngineProxy;
  void OnGuiRequest(XOBRA_IIMContainer* container, const ContainerRef& request) override {
    std::shared_ptr<XOBRA_CIM> session =
        container ? container->FindIMForRequest(Nested(request, u"gui_request_data")) : nullptr;
    log_.Add(std::string("call:OnGuiRequest:") + (session ? static_cast<TestSession*>(session.get())->Tag() : "none"));
    std::lock_guard<std::mutex> g(lock_);
    lastRequest = request;
  }

  ContainerRef lastRequest;

 private:
  std::mutex lock_;
};

// The root suites' file-transfer engine that also names the session and
// kind of a GUI request and keeps the request.
class RecordingFileTransferEngine : public root_test::FakeFileTransferEngine {
 public:
  using FakeFileTransferEngine::FakeFileTransferEngine;
  void OnGuiRequest(XOBRA_IIMContainer* container, const platform::Guid& requestId, const ContainerRef& data,
                    std::int32_t kind) override {
    std::shared_ptr<XOBRA_CIM> session = container ? container->FindIMForRequest(data) : nullptr;
    log_.Add("ft:OnGuiRequest:" + std::to_string(kind) + ":" +
             (session ? static_cast<TestSession*>(session.get())->Tag() : std::string("none")));
    lastId = requestId;
    lastData = data;
  }

  platform::Guid lastId;
  ContainerRef lastData;
};

class RecordingTaskManager : public IBackgroundTaskManager {
 public:
  explicit RecordingTaskManager(EventLog& log) : log_(log) {}
  void RegisterTaskTriggers() override { log_.Add("tasks:RegisterTaskTriggers"); }
  void OnAppStateChanged(const ContainerRef&) override { log_.Add("tasks:OnAppStateChanged"); }
  void StoreLastActivityTime() override {}

 private:
  EventLog& log_;
};

// ---- the fixture ----

class ContainerFixture : public ::testing::Test {
 protected:
  ContainerFixture()
      : store_(std::make_shared<TestStore>(log_)), previous_(XOBRA_SetSettings(store_)), factories_(log_) {}

  ~ContainerFixture() override {
    if (root_) {
      root_->Stop();
      root_.reset();
    }
    XOBRA_SetSettings(previous_);
  }

  // A running root dispatcher with the real IM container.
  void Start() {
    gui_ = std::make_unique<RecordingGuiDispatcher>(log_);
    CRootDispatcherParts parts;
    parts.imContainer = [this](XOBRA_CSemaphoreMessageQueue* queue, IIMRootDispatcher* root) {
      auto container = std::make_unique<XOBRA_CIMContainer>(queue, root);
      container_ = container.get();
      return std::unique_ptr<XOBRA_IIMContainer>(std::move(container));
    };
    parts.callEngineProxy = [this] {
      auto proxy = std::make_unique<RecordingCallEngineProxy>(log_);
      call_ = proxy.get();
      return std::unique_ptr<ICallEngineProxy>(std::move(proxy));
    };
    parts.fileTransferEngine = [this] {
      auto engine = std::make_unique<RecordingFileTransferEngine>(log_);
      ft_ = engine.get();
      return std::unique_ptr<ft::IFileTransferEngine>(std::move(engine));
    };
    parts.backgroundTaskManager = [this] { return std::make_unique<RecordingTaskManager>(log_); };
    root_ = std::make_unique<CRootDispatcher>(gui_.get(), parts);
    root_->Start();
    Sync();
  }

  // Waits until the root thread has run everything posted before.
  void Sync() {
    auto done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    ASSERT_EQ(root_->Post([done] {
      done->Set();
      return 0;
    }),
              1);
    XOBRA_WaitForSingleObject(done, XOBRA_INFINITE);
  }

  // Posts one IGuiRootDispatcher operation with `container`, as the GUI
  // does, and waits for it.
  void Post(std::int32_t (IGuiRootDispatcher::*operation)(const ContainerRef&), const ContainerRef& container) {
    IGuiRootDispatcher* root = root_.get();
    ASSERT_EQ(root->Post([root, operation, container] { return (root->*operation)(container); }), 1);
    Sync();
  }

  // Runs `call` on the root thread and waits for it.
  void OnRoot(std::function<void()> call) {
    auto done = XOBRA_CreateEvent(nullptr, true, false, nullptr);
    ASSERT_EQ(root_->Post([call, done] {
      call();
      done->Set();
      return 0;
    }),
              1);
    XOBRA_WaitForSingleObject(done, XOBRA_INFINITE);
  }

  // A GUI request container as the GUI's request objects write it.
  static ContainerRef Request(const char16_t* type, const ContainerRef& data, const platform::Guid& id) {
    auto request = NewContainer();
    request->SetValue(u"gui_request_id", platform::box(id));
    if (type) With(request, u"gui_request_type", type);
    if (data) request->SetValue(u"gui_request_data", data);
    return request;
  }
  void SendRequest(const char16_t* type, const ContainerRef& data, const platform::Guid& id = MakeGuid(1)) {
    Post(&IGuiRootDispatcher::OnGuiRequest, Request(type, data, id));
  }

  // Sends the GUI's logins and lets the sessions start.
  void LogIn(const std::vector<StoredLogin>& records) {
    Post(&IGuiRootDispatcher::SetRootLogins, LoginList(records));
  }

  // The log from `from` on.
  std::vector<std::string> Events(std::size_t from = 0) {
    std::vector<std::string> all = log_.Events();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }
  // The log lines starting with `prefix`, from `from` on.
  std::vector<std::string> Events(const std::string& prefix, std::size_t from = 0) {
    std::vector<std::string> out;
    for (const std::string& e : Events(from)) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  std::size_t Mark() { return log_.Events().size(); }

  // The GUI's containers of the events named `name` ("gui:OnRequestResult").
  std::vector<ContainerRef> GuiContainers(const std::string& name) {
    std::vector<ContainerRef> out;
    std::vector<std::string> events = Events("gui:");
    std::vector<ContainerRef> containers = gui_->Containers();
    // The recording GUI logs one line per container, in the same order.
    for (std::size_t i = 0; i < events.size() && i < containers.size(); ++i) {
      if (events[i] == name) out.push_back(containers[i]);
    }
    return out;
  }

  // The running session of (login, protocol), as a test session.
  std::shared_ptr<TestSession> Session(const char16_t* login, const char16_t* protocol) {
    std::shared_ptr<TestSession> found;
    OnRoot([&] {
      found = std::static_pointer_cast<TestSession>(container_->FindIM(XOBRA_CString(login), XOBRA_CString(protocol)));
    });
    return found;
  }

  EventLog log_;
  TempFolders folders_;
  std::shared_ptr<TestStore> store_;
  std::shared_ptr<XOBRA_ISettings> previous_;
  TestFactories factories_;
  std::unique_ptr<RecordingGuiDispatcher> gui_;
  std::unique_ptr<CRootDispatcher> root_;
  XOBRA_CIMContainer* container_ = nullptr;
  RecordingCallEngineProxy* call_ = nullptr;
  RecordingFileTransferEngine* ft_ = nullptr;
};

}  // namespace container_test
