// The connection thread's operations for the session's contacts, groups,
// permissions, directory and suggestions. Each runs one request (or two) on
// this thread and posts what the session needs to the root queue.
#include <utility>

#include "core/dispatcher/requests/contact_operation_data.h"
#include "core/dispatcher/requests/group_operation_data.h"
#include "core/dispatcher/requests/suggest_operation_data.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/tazu/requests/qaro_member_dir.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_suggestions.h"
#include "core/tazu/tazu_connection_thread.h"

// Runs directory, suggestion and permission requests and hands what they bring to the session by
// posting a callback that holds the record. The record is completed before the post, since the
// handler runs later from another queue. Results travel either attached to the record or as a
// second pointer, which is null when the fetch failed.
void XOBRA_CTazuIMConnectionThread::DoSearchMemberDir(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria) {
  if (!m_session || !criteria) return;
  CQaroSearchMemberDir request(GetStopEvent(), CloneLogin(), m_session.get(), criteria);
  (void)request.Execute();
  // The request's code is dropped and its results attached as they are, so the session gets its
  // callback after a failed search too.
  criteria->AttachResultHolder(request.GetResults());
  m_sessionReceiver.Post([criteria](ITazuSessionEvents& s) { s.OnSearchResults(criteria); });
}

void XOBRA_CTazuIMConnectionThread::DoProfileMemberDir(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria) {
  if (!m_session || !criteria) return;
  CQaroProfileMemberDir request(GetStopEvent(), CloneLogin(), m_session.get(), criteria);
  const int code = request.Execute();
  // The record carries the outcome, so a failed fetch is reported too.
  criteria->SetResult(code);
  std::shared_ptr<qarotype::MemberDirSearchResults> results = code == 0 ? request.GetResults() : nullptr;
  m_sessionReceiver.Post([criteria, results](ITazuSessionEvents& s) { s.OnContactInfo(criteria, results); });
}

void XOBRA_CTazuIMConnectionThread::DoGetSuggestedContacts(std::shared_ptr<XOBRA_CSuggestOperationData> record) {
  if (!m_session || !record) return;
  CQaroGetSuggestedContacts request(GetStopEvent(), CloneLogin(), m_session.get(), record, record->GetNumber());
  const int code = request.Execute();
  if (code != 0) {
    record->SetResult(code);
  } else {
    // A record already marked failed keeps its result even though the request returned 0;
    // otherwise success is written here.
    if (!record->IsFailed()) record->SetResult(0);
    if (std::shared_ptr<qarotype::MemberDirSearchResults> results = request.GetResults())
      record->AttachResultHolder(results);
    // The suggestions are set on each successful request, while the result holder above changes
    // only when the request has results.
    record->SetLoginIndex(request.GetSuggestions());
  }
  m_sessionReceiver.Post([record](ITazuSessionEvents& s) { s.OnSuggestions(record); });
}

// Two requests in a fixed order: the change, then a fresh read of the lists. The read follows even
// a failed change, so the session is told what the server holds now.
void XOBRA_CTazuIMConnectionThread::DoChangePermitDeny(std::shared_ptr<XOBRA_CContactOperationData> record) {
  if (!m_session || !record) return;
  CQaroSetPermitDeny change(GetStopEvent(), CloneLogin(), m_session.get(), record->GetLogin(),
                            record->GetPermissionKind());
  record->SetResult(change.Execute());
  // The outcome is posted before the lists are read, so a slow or failing read does not hold it
  // back.
  m_sessionReceiver.Post([record](ITazuSessionEvents& s) { s.OnOperationDone(record); });

  CQaroGetPermitDeny lists(GetStopEvent(), CloneLogin(), m_session.get());
  std::shared_ptr<qarotype::PDResultsGet> results = lists.Execute() == 0 ? lists.GetResults() : nullptr;
  // The record is null here because it was already reported above; passing it again would report
  // one request twice.
  m_sessionReceiver.Post([results](ITazuSessionEvents& s) { s.OnPermitDenyFor(nullptr, results); });
}

void XOBRA_CTazuIMConnectionThread::DoGetPermitDenyList(std::shared_ptr<XOBRA_CContactOperationData> record) {
  if (!m_session || !record) return;
  CQaroGetPermitDeny lists(GetStopEvent(), CloneLogin(), m_session.get());
  const int code = lists.Execute();
  // Stays null on failure, so the handler sees the failure both in the record's code and in the
  // missing lists.
  std::shared_ptr<qarotype::PDResultsGet> results;
  if (code == 0) {
    results = lists.GetResults();
    record->SetResult(0);
  } else {
    // The GUI's request ends failed instead of waiting for ever.
    record->SetResult(code);
  }
  m_sessionReceiver.Post([record, results](ITazuSessionEvents& s) { s.OnPermitDenyFor(record, results); });
}
