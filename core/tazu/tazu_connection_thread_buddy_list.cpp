// The connection thread's buddy-list and authorization operations: one
// request each, run with the thread's stop event, a copy of the login record
// and the running session's parameters.
#include <utility>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/tazu/requests/qaro_authorization.h"
#include "core/tazu/requests/qaro_buddy_list_requests.h"
#include "core/tazu/tazu_connection_thread.h"

// Runs one request per operation, on the spot, and does nothing when no session is running.
// Operations that come with a record finish in ReportOperation, which stores the request's code in
// that record and posts it to the session; adding a buddy and the two authorization calls drop the
// code, so the session hears nothing from them here. Requests get a raw pointer to m_session, so
// they are made, executed and destroyed inside one method and must not be kept longer.
void XOBRA_CTazuIMConnectionThread::ReportOperation(const std::shared_ptr<XOBRA_CBaseOperationData>& operation,
                                                    int code) {
  // The code goes in before the post, because the handler is given only the record and no separate
  // code.
  operation->SetResult(code);
  std::shared_ptr<XOBRA_CBaseOperationData> done = operation;
  // The lambda holds the shared pointer by value, so the record lives until the handler has run,
  // even if the caller has let go of it.
  m_sessionReceiver.Post([done](ITazuSessionEvents& s) { s.OnOperationDone(done); });
}

void XOBRA_CTazuIMConnectionThread::DoAddBuddy(XOBRA_CString buddy, XOBRA_CString group,
                                               XOBRA_CString authorizationMessage) {
  if (!m_session) return;
  CQaroAddBuddy request(GetStopEvent(), CloneLogin(), m_session.get(), buddy, group, authorizationMessage);
  (void)request.Execute();
}

void XOBRA_CTazuIMConnectionThread::DoRemoveBuddy(std::shared_ptr<XOBRA_CContactOperationData> operation) {
  // Without a session or a record the method returns with no report, so a caller's record then
  // keeps the result it had.
  if (!m_session || !operation) return;
  CQaroRemoveBuddy request(GetStopEvent(), CloneLogin(), m_session.get(), operation->GetLogin());
  ReportOperation(operation, request.Execute());
}

void XOBRA_CTazuIMConnectionThread::DoMoveBuddy(std::shared_ptr<XOBRA_CContactOperationData> operation) {
  if (!m_session || !operation) return;
  CQaroMoveBuddy request(GetStopEvent(), CloneLogin(), m_session.get(), operation->GetLogin(),
                         operation->GetSourceGroup(), operation->GetDestinationGroup());
  ReportOperation(operation, request.Execute());
}

void XOBRA_CTazuIMConnectionThread::DoSetBuddyAttribute(std::shared_ptr<XOBRA_CContactOperationData> operation) {
  if (!m_session || !operation) return;
  CQaroSetBuddyAttribute::PhoneList phones;
  // Phones go over in the record's own order; a record without phones gives the request an empty
  // list.
  for (const auto& [kind, number] : operation->GetPhones()) phones.emplace_back(kind, number);
  CQaroSetBuddyAttribute request(GetStopEvent(), CloneLogin(), m_session.get(), operation->GetLogin(),
                                 operation->GetFriendlyName(), std::move(phones));
  ReportOperation(operation, request.Execute());
}

void XOBRA_CTazuIMConnectionThread::DoGroupOperation(std::shared_ptr<XOBRA_CGroupOperationData> operation) {
  if (!m_session || !operation) return;
  // A base pointer lets the three kinds share the single report at the end; the default branch
  // leaves before it, so the pointer is never null there.
  std::shared_ptr<CQaroBaseRequest> request;
  switch (operation->GetKind()) {
    case XOBRA_CGroupOperationData::kAdd:
      request = std::make_shared<CQaroAddGroup>(GetStopEvent(), CloneLogin(), m_session.get(),
                                                operation->GetDestinationGroup());
      break;
    case XOBRA_CGroupOperationData::kRemove:
      request = std::make_shared<CQaroRemoveGroup>(GetStopEvent(), CloneLogin(), m_session.get(),
                                                   operation->GetDestinationGroup());
      break;
    case XOBRA_CGroupOperationData::kRename:
      // The new request takes the destination group first and the source group second, the reverse
      // of the move request above. Add and remove read their group from the destination field too.
      request = std::make_shared<CQaroRenameGroup>(GetStopEvent(), CloneLogin(), m_session.get(),
                                                   operation->GetDestinationGroup(), operation->GetSourceGroup());
      break;
    default:
      return;  // an unknown kind: nothing sent, nothing reported
  }
  ReportOperation(operation, request->Execute());
}

void XOBRA_CTazuIMConnectionThread::DoRequestAuthorization(XOBRA_CString target, XOBRA_CString message) {
  if (!m_session) return;
  CQaroRequestAuthorization request(GetStopEvent(), CloneLogin(), m_session.get(), target, message);
  (void)request.Execute();
}

void XOBRA_CTazuIMConnectionThread::DoAuthorizeUser(XOBRA_CString target, bool authorized) {
  if (!m_session) return;
  CQaroAuthorizeUser request(GetStopEvent(), CloneLogin(), m_session.get(), target, authorized);
  (void)request.Execute();
}
