// The Tazu session's changes of the contact list on the server (contacts,
// groups, authorization, the permission lists), the local temporary
// contacts, phone registration while offline and spam complaints.
#include <utility>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/dispatcher/requests/phone_registration_data.h"
#include "core/dispatcher/requests/report_data.h"
#include "core/dispatcher/settings/settings_store_interface.h"
#include "core/runtime/concurrency/message_queue.h"
#include "core/tazu/qarotype/permit_deny.h"
#include "core/tazu/requests/qaro_phone_registration.h"
#include "core/tazu/requests/qaro_spam_report.h"
#include "core/tazu/tazu_im.h"
#include "platform/net/connectivity.h"
#include "platform/threading/thread_pool.h"

namespace {

// The key serves as both the group's login and its shown name. The group belongs to no list yet:
// the caller has to insert it, as AddContactToTemporaryGroup and OnPermitDeny do.
std::shared_ptr<XOBRA_CCLGroup> MakeSpecialGroup(const char16_t* key) {
  auto group = std::make_shared<XOBRA_CCLGroup>();
  group->SetLogin(XOBRA_CString(key));
  group->SetNick(XOBRA_CString(key));
  group->SetService(XOBRA_CTazuIM::kServiceTazu);
  return group;
}

// An unknown level (an empty optional) counts as no network, so the caller reports a failure
// instead of trying. Local and constrained access count as a network: the request itself then
// finds out whether the server can be reached.
bool HasNetwork() {
  using platform::net::NetworkConnectivityLevel;
  const std::optional<NetworkConnectivityLevel> level = platform::net::ConnectivityProbe::InternetConnectivityLevel();
  return level && (*level == NetworkConnectivityLevel::LocalAccess ||
                   *level == NetworkConnectivityLevel::ConstrainedInternetAccess ||
                   *level == NetworkConnectivityLevel::InternetAccess);
}

}  // namespace

// ---- contacts and groups on the server ----

bool XOBRA_CTazuIM::AddContact(const XOBRA_CString& target, const XOBRA_CString& group,
                               const XOBRA_CString& authMessage, const XOBRA_CString& friendlyName) {
  // The check stands before everything else, so while offline even a temporary contact is refused
  // and no counter moves.
  if (!IsConnected()) return false;
  // Suggested contacts are looked up in the service list, which holds the special groups. The
  // counter moves before the add is attempted, whichever of the two ways below the contact then
  // takes.
  if (std::shared_ptr<XOBRA_CCLContact> suggested = m_serviceList.FindContactByLogin(target)) {
    if (suggested->IsSuggestion()) {
      if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings())
        settings->IncrementStatCounter(this, kCounterSuggestionAdded);
    }
  }
  if (group == kTemporaryGroupKey) {
    // Kept locally: nothing goes to the server.
    AddContactToTemporaryGroup(target, friendlyName);
    return true;
  }
  // The server's answer arrives as a list event; the friendly name is not sent.
  const XOBRA_CString buddy = target;
  // The lambda runs later on the connection thread, when the caller's strings behind these
  // reference parameters may be gone. It therefore captures copies by value, and the other posting
  // methods here do the same.
  const XOBRA_CString groupName = group;
  const XOBRA_CString message = authMessage;
  return PostToThread([buddy, groupName, message](XOBRA_CTazuIMConnectionThread& thread) {
    thread.DoAddBuddy(buddy, groupName, message);
  });
}

// Builds the contact locally, finds or creates the temporary group, then reports and saves. The
// new group is reported before the contact, because the contact's report names its group by key
// and a receiver must already know that group.
void XOBRA_CTazuIM::AddContactToTemporaryGroup(const XOBRA_CString& login, const XOBRA_CString& nick) {
  std::shared_ptr<XOBRA_CCLContact> contact = CreateContact(CreateUserStatus(0));
  contact->SetLogin(login);
  contact->SetNick(nick);
  // This flag decides how the contact is treated later: RemoveContact deletes it locally without
  // asking the server, and call signalling from it is ignored.
  contact->SetTemporary(true);
  contact->SetAvatarUrl(GetAvatarUrl(login, false));
  contact->SetBigAvatarUrl(GetAvatarUrl(login, true));

  std::shared_ptr<XOBRA_CCLGroup> temporary = FindGroup(kTemporaryGroupKey);
  if (!temporary) {
    temporary = MakeSpecialGroup(kTemporaryGroupKey);
    auto groupData = platform::make<GUI::CValueContainer>();
    // The group is written out while still empty. The contact follows in a report of its own, so
    // it is not announced twice.
    temporary->WriteToContainer(groupData);
    ReportOperation(kOperationGroupAdded, groupData);
    AddGroupToTree(temporary);
  }
  AddContactToTree(contact, temporary);

  auto contactData = platform::make<GUI::CValueContainer>();
  contact->WriteToContainer(contactData);
  // The group's key is added to the contact's own data, so that the receiver can place the contact
  // in the right group.
  contactData->SetValue(u"contact_group", platform::box(temporary->GetGroupKey().ToPlatformString()));
  ReportOperation(kOperationContactAdded, contactData);
  (void)SaveContactList(0);
}

// A temporary contact is removed from the local tree and the request is answered at once. Other
// logins, including ones FindContact does not know, go to the connection thread with the request
// record, which carries the outcome.
bool XOBRA_CTazuIM::RemoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& request) {
  if (!IsConnected() || !request) return false;
  std::shared_ptr<XOBRA_CCLContact> contact = FindContact(request->GetLogin());
  if (contact && contact->IsTemporary()) {
    // Only local: removed here and reported at once.
    if (RemoveContactFromTree(contact)) {
      (void)SaveContactList(1);
      // The result has to be in the record before OnOperationDone, which passes the finished
      // record on.
      request->SetResult(0);
      OnOperationDone(request);
    }
    return true;
  }
  std::shared_ptr<XOBRA_CContactOperationData> record = request;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoRemoveBuddy(record); });
}

// Unlike RemoveContact, this makes no connection check of its own: the return value of
// PostToThread tells the caller whether the request was taken.
bool XOBRA_CTazuIM::MoveContact(const std::shared_ptr<XOBRA_CContactOperationData>& request) {
  if (!request) return false;
  std::shared_ptr<XOBRA_CContactOperationData> record = request;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoMoveBuddy(record); });
}

bool XOBRA_CTazuIM::SetContactAttribute(const std::shared_ptr<XOBRA_CContactOperationData>& request) {
  if (!request) return false;
  std::shared_ptr<XOBRA_CContactOperationData> record = request;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoSetBuddyAttribute(record); });
}

// False means the request was not taken and its record is untouched. True means it was taken, not
// that it succeeded: the outcome travels in the record.
bool XOBRA_CTazuIM::GroupOperation(const std::shared_ptr<XOBRA_CGroupOperationData>& request) {
  if (!request || !IsConnected()) return false;
  if (request->GetKind() == XOBRA_CGroupOperationData::kNone) {
    // Nothing to send: the request ends failed instead of staying open.
    if (!request->IsFailed()) request->SetResult(-1);
    // A failure already stored in the record is kept. Only a record not yet marked failed gets the
    // general -1, so a more exact code is not overwritten.
    OnOperationDone(request);
    return true;
  }
  std::shared_ptr<XOBRA_CGroupOperationData> record = request;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoGroupOperation(record); });
}

// The counter is raised before the post, so it counts the requests made here, whether or not the
// connection thread takes them.
bool XOBRA_CTazuIM::RequestAuthorization(const XOBRA_CString& target, const XOBRA_CString& message) {
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings())
    settings->IncrementStatCounter(this, kCounterAuthRequested);
  const XOBRA_CString login = target;
  const XOBRA_CString text = message;
  return PostToThread(
      [login, text](XOBRA_CTazuIMConnectionThread& thread) { thread.DoRequestAuthorization(login, text); });
}

bool XOBRA_CTazuIM::ReplyAuthorization(const XOBRA_CString& target, bool value) {
  // A grant and a refusal have separate counters, while both go to the server through the same
  // call with the value passed along.
  if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings())
    settings->IncrementStatCounter(this, value ? kCounterAuthGranted : kCounterAuthRefused);
  const XOBRA_CString login = target;
  return PostToThread([login, value](XOBRA_CTazuIMConnectionThread& thread) { thread.DoAuthorizeUser(login, value); });
}

// ---- permission lists ----

bool XOBRA_CTazuIM::ChangeContactPermissions(const std::shared_ptr<XOBRA_CContactOperationData>& request) {
  if (!request || !IsConnected()) return false;
  // A request without a known change kind ends failed, never unanswered.
  if (!request->RequirePermissionKind()) {
    OnOperationDone(request);
    return true;
  }
  std::shared_ptr<XOBRA_CContactOperationData> record = request;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoChangePermitDeny(record); });
}

bool XOBRA_CTazuIM::GetContactPermissionsList(const std::shared_ptr<XOBRA_CContactOperationData>& request) {
  if (!request) return false;
  std::shared_ptr<XOBRA_CContactOperationData> record = request;
  return PostToThread([record](XOBRA_CTazuIMConnectionThread& thread) { thread.DoGetPermitDenyList(record); });
}

// For lists that answer no request of the GUI. With a null record the lists are applied in the
// same way, but no request result is reported.
void XOBRA_CTazuIM::OnPermitDeny(std::shared_ptr<qarotype::PDResultsGet> lists) {
  OnPermitDeny(nullptr, std::move(lists));
}

// Rebuilds the three special groups from the server's lists, then derives each listed contact's
// invisible, visible and ignored flags from those groups, and last answers the request if there is
// one. The flags must come after the filling, since they are read from the new groups.
void XOBRA_CTazuIM::OnPermitDeny(std::shared_ptr<XOBRA_CContactOperationData> record,
                                 std::shared_ptr<qarotype::PDResultsGet> lists) {
  if (!lists) {
    // A failed read changes nothing; a GUI request still gets its answer.
    if (record && record->IsFailed() && m_rootDispatcher) {
      auto container = platform::make<GUI::CValueContainer>();
      record->WriteToContainer(container);
      WriteLoginData(container);
      m_rootDispatcher->OnRequestResult(this, container);
    }
    return;
  }

  // The groups are made new instead of being updated, so a login the server no longer lists
  // disappears without any comparison of old and new.
  std::shared_ptr<XOBRA_CCLGroup> invisible = MakeSpecialGroup(kInvisibleGroupKey);
  std::shared_ptr<XOBRA_CCLGroup> visible = MakeSpecialGroup(kVisibleGroupKey);
  std::shared_ptr<XOBRA_CCLGroup> ignore = MakeSpecialGroup(kIgnoreGroupKey);
  // The old groups go first, because the new ones are inserted under the same keys.
  for (const char16_t* key : {kIgnoreGroupKey, kInvisibleGroupKey, kVisibleGroupKey}) {
    if (m_serviceList.FindGroup(XOBRA_CString(key))) (void)m_serviceList.RemoveGroup(XOBRA_CString(key));
  }
  m_serviceList.InsertItem(invisible);
  m_serviceList.InsertItem(visible);
  m_serviceList.InsertItem(ignore);

  // The session's contact, or a contact object of the list tree only.
  auto contactFor = [this](const XOBRA_CString& login) {
    std::shared_ptr<XOBRA_CCLContact> contact = FindContact(login);
    // Sharing the session's own object lets a later change of the contact show in the special
    // group as well.
    if (contact) return contact;
    contact = CreateContact(CreateUserStatus(XOBRA_CIMUserStatus::kOnline));
    contact->SetLogin(login);
    contact->SetNick(login);
    contact->SetAvatarUrl(GetAvatarUrl(login, false));
    contact->SetBigAvatarUrl(GetAvatarUrl(login, true));
    return contact;
  };
  auto fill = [&](const std::vector<XOBRA_CString>& logins, const std::shared_ptr<XOBRA_CCLGroup>& group) {
    for (const XOBRA_CString& login : logins) {
      if (login.IsEmpty()) continue;
      m_serviceList.AddContact(contactFor(login), group);
    }
  };
  // The server's words map to the groups like this: a login found only in "blocks" lands in the
  // invisible group, so below it gets invisible true, always visible false and ignored false.
  fill(lists->ignores, ignore);
  fill(lists->allows, visible);
  fill(lists->blocks, invisible);

  if (std::shared_ptr<CContactsIndex> index = m_contactList.GetIndex()) {
    for (const auto& [login, contact] : index->GetContacts()) {
      if (!contact) continue;
      // Each flag is set to the result of the lookup, not just switched on, so a contact dropped
      // from a list loses its flag here.
      contact->SetInvisible(invisible->GetContacts()->FindContact(login) != nullptr);
      contact->SetAlwaysVisible(visible->GetContacts()->FindContact(login) != nullptr);
      const bool ignored = ignore->GetContacts()->FindContact(login) != nullptr;
      contact->SetIgnored(ignored);
      // The ignore group must hold the very object of the contact list, so the entry is replaced.
      // It is removed first because the group finds its entries by login.
      if (ignored) {
        ignore->RemoveContact(login);
        ignore->AddContact(contact);
      }
    }
  }
  (void)SaveContactList(1);

  if (record && m_rootDispatcher) {
    auto container = platform::make<GUI::CValueContainer>();
    record->WriteToContainer(container);
    WriteLoginData(container);
    m_rootDispatcher->OnRequestResult(this, container);
  }
}

// ---- identity ----

void XOBRA_CTazuIM::WriteLoginData(const ContainerRef& container) {
  // The base class fills the container first. Blanking the password before that would be undone
  // when the login data is written.
  XOBRA_CIM::WriteLoginData(container);
  if (!container || !m_login || !QaroIsPhonePlaceholderPassword(*m_login)) return;
  // The placeholder is no password of the user's: never shown or sent on.
  auto data = platform::as<GUI::CValueContainer>(container->GetValue(platform::String(u"im_login_data")));
  // Only the password inside the nested login data is emptied; the rest of the container stays as
  // the base class wrote it.
  if (data) data->SetValue(platform::String(u"password"), nullptr);
}

// ---- phone registration ----

namespace {

// The registration's view of the session (its login record and the two
// results), for the duration of one call on the root thread.
class CPhoneRegistrationHost final : public IQaroPhoneRegistrationHost {
 public:
  explicit CPhoneRegistrationHost(XOBRA_CTazuIM& session) : m_session(session) {}
  std::shared_ptr<XOBRA_CIMLoginData> GetPhoneRegistrationLogin() override { return m_session.GetLoginData(); }
  void OnPhoneRegistrationSmsRequested(std::shared_ptr<XOBRA_PhoneRegistrationData> record) override {
    m_session.OnOperationDone(std::move(record));
  }
  void OnPhoneLogin(std::shared_ptr<XOBRA_CTazuLogin> login) override { m_session.OnPhoneLogin(std::move(login)); }

 private:
  XOBRA_CTazuIM& m_session;
};

}  // namespace

// Works only while the session is offline, and runs the registration to its end before returning.
// On code 0 nothing is reported here: success reaches the session through the host, as a finished
// SMS request or as a new login. Any other code is stored in the record and reported below.
bool XOBRA_CTazuIM::PhoneRegistration(const std::shared_ptr<XOBRA_PhoneRegistrationData>& request) {
  if (!request || IsConnected()) return false;
  // Declared before the registration, which keeps a pointer to it: locals are destroyed in reverse
  // order, so the host outlives its user.
  CPhoneRegistrationHost host(*this);
  CQaroPhoneRegistration registration(GetRootStopEvent(), &host, request.get());
  const int code = registration.Execute();
  // The error goes to the statistics independently of the code, before the result is examined.
  if (std::shared_ptr<IMStat::QaroError> error = registration.GetLastError()) {
    if (std::shared_ptr<XOBRA_ISettings> settings = XOBRA_GetSettings()) settings->AddStatEvent(nullptr, error);
  }
  if (code != 0) {
    request->SetResult(code);
    ReportRequestResult(request);
  }
  return true;
}

void XOBRA_CTazuIM::OnPhoneLogin(std::shared_ptr<XOBRA_CTazuLogin> login) {
  if (!login) return;
  // The new login data has to be in place before the reconnect, which should sign in with it, and
  // before WriteLoginData describes the session to the dispatcher.
  OnLoginDataChanged(std::move(login));
  Reconnect();
  if (!m_rootDispatcher) return;
  auto container = platform::make<GUI::CValueContainer>();
  WriteLoginData(container);
  m_rootDispatcher->OnIMCreated(this, container);
}

// ---- spam complaints ----

bool XOBRA_CTazuIM::SendSpamReport(const std::shared_ptr<XOBRA_CSpamReportData>& report) {
  // A login record is enough here; the session need not be connected, since the complaint is a
  // request of its own. Without a network the record is marked and reported at once, and the
  // method returns false.
  if (!report || !m_login) return false;
  if (!HasNetwork()) {
    report->SetResult(XOBRA_CBugReportData::kNoConnection);
    ReportRequestResult(report);
    return false;
  }
  XOBRA_CMessageQueue* rootQueue = m_rootQueue;
  if (!rootQueue) return false;
  // The pool thread gets its own copy of the login, because the session may change its record
  // while the request is running.
  auto login = std::make_shared<XOBRA_CTazuLogin>(*m_login);
  const XOBRA_CString text = report->GetMessageText();
  const XOBRA_CString spammer = report->GetLogin();
  const XOBRA_CString messageTime = report->GetMessageTimeText();
  XOBRA_CCancellationSource::Token token = GetCancellationToken();
  // A weak pointer, so a slow request does not keep a closed session alive. If the session is gone
  // when the result arrives, the result is stored but not reported.
  std::weak_ptr<XOBRA_CIM> weak = weak_from_this();
  XOBRA_EVENT stopEvent = rootQueue->GetStopEvent();
  platform::threading::ThreadPool::RunAsync([report, login, text, spammer, messageTime, token, weak, stopEvent,
                                             rootQueue]() {
    // The task may have waited in the pool. If the session was cancelled meanwhile, nothing is
    // sent and the record stays as it was.
    if (token.IsCancelled()) return;
    CQaroSendSpamReport request(stopEvent, login, text, spammer, messageTime);
    const int result = request.Execute();
    // The record is handed to the root thread, which alone touches it from
    // here on: 0 marks it done, anything else failed.
    token.RunUnlessCancelled([&] {
      rootQueue->PostFunction([weak, report, result]() -> std::int32_t {
        report->SetResult(result);
        if (std::shared_ptr<XOBRA_CIM> session = weak.lock()) session->ReportRequestResult(report);
        return 0;
      });
    });
  });
  // True means that the complaint was started. Its outcome comes later, through
  // ReportRequestResult on the root thread.
  return true;
}
