// XOBRA_CTazuIMConnectionThread: the connection thread of one Tazu account.
// It logs in (client login when no token is stored, then the session start,
// or the stored session when one is kept), reads the permit/deny lists,
// starts and supervises the event thread, runs the requests the session
// posts, ends the server session on logout, and reports everything to the
// session through CTazuIMFunctionReceiver (root queue, session held weakly).
// It works on its own copy of the login record and posts a clone whenever
// that changes.
//
// Login state machine (Connect):
//  - after a previous failure it first pauses `startPauseMs`;
//  - no token: client login; success makes the new token the one to use;
//    a failure (reported or not) pauses `retryPauseMs` and the session
//    start is still tried (without a token it is refused, which leads to a
//    new client login in the next pass);
//  - no token on a phone-registered account (placeholder password): no
//    client login; the session is told to register the number again
//    (also after a refused token, which is forgotten first);
//  - a stored session id and fetch address are used without a session
//    start; otherwise the session start runs:
//      0 started; 1, 2, 3 connection error; 607 rate limited (nothing
//      more is sent); 401/400 forget the token and log in with the password
//      unless the password was already tried in this attempt (then one
//      wrong-credentials report); 440 forget the token and log in again at
//      once; 408 or a refused start retry the same token after a pause;
//      any other status forgets the token and retries after a pause.
//    The machine has no limit on passes: transient failures are retried
//    after their pauses until the login succeeds, a report makes the
//    session stop the thread, or the stop event is set.
//  - permit/deny first: a failure forgets the stored session and reports a
//    connection error (the session starts a new connection); a stop while
//    it runs changes and reports nothing.
// Network lost: the event thread stops (its last parameters kept) and the
// session is told; network back: the lists are read again and a new event
// thread starts.
// Logout: RequestLogout queues the end of the server session, which is
// sent also when the stop comes first, bounded by `endSessionTimeoutMs`.
//
// Threads: the body, the loop and every posted call run on this thread;
// the network handler (platform thread) and the event thread only post to
// its queue. Stop (root thread) ends every wait and request at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/dispatcher/im/im_connection_thread.h"
#include "core/tazu/qarotype/buddy_list.h"
#include "core/tazu/qarotype/fetched_events.h"
#include "core/tazu/qarotype/permit_deny.h"
#include "core/tazu/requests/qaro_calls.h"
#include "core/tazu/tazu_fetch_events_thread.h"
#include "core/tazu/tazu_image_downloads.h"
#include "core/tazu/tazu_receivers.h"
#include "platform/core/event.h"

class XOBRA_CTextMessageData;
class XOBRA_CBaseOperationData;
class XOBRA_CContactOperationData;
class XOBRA_CGroupOperationData;
class XOBRA_CSuggestOperationData;
class XOBRA_CUserMatchCriteriaSearch;

// Time lengths and bounds of the connection thread (milliseconds).
struct XOBRA_TazuThreadOptions {
  int startPauseMs = 5000;        // before the first step after a failure
  int retryPauseMs = 10000;       // after a failed client login, 408, a refused start
  int otherStatusPauseMs = 5000;  // after a session start status the client does not know
  int endSessionTimeoutMs = 5000;
  int fetchRetryPauseMs = CTazuFetchEventsThread::kDefaultRetryPauseMs;
  int fetchReceiveTimeoutMs = CQaroFetchEvents::kDefaultReceiveTimeoutMs;
  // ---- calls ----
  // The time-outs of a call refusal's connection; refusals still pending
  // when the thread ends get this much time all together.
  int refusalTimeoutMs = CQaroWebRtcMessage::kDefaultRefusalTimeoutMs;
};

class XOBRA_CTazuIMConnectionThread : public XOBRA_CIMConnectionThread {
 public:
  XOBRA_CTazuIMConnectionThread(XOBRA_CMessageQueue* sessionQueue, std::weak_ptr<ITazuSessionEvents> session,
                                std::shared_ptr<XOBRA_CTazuLogin> login, const XOBRA_CString& view,
                                std::int32_t previousFailure, XOBRA_TazuThreadOptions options = {});
  ~XOBRA_CTazuIMConnectionThread() override;

  // A new receiver for this thread and its queue (owned by the caller).
  std::unique_ptr<CTazuIMThreadFunctionReceiver> CreateThreadReceiver();
  // Queues the end of the server session; it is sent even when the stop
  // comes before the queue reaches it. Any thread.
  void RequestLogout();

  // ---- operations the session posts (this thread) ----
  void DoSetState(XOBRA_CString view, XOBRA_CString statusText);
  void DoSetSessionParam(std::shared_ptr<std::vector<std::pair<XOBRA_CString, XOBRA_CString>>> params);
  void DoSetStatus(XOBRA_CString statusText);
  void DoGetPresence();
  void SuspendFetching() { StopFetching(); }
  void ResumeFetching() { (void)StartFetching(); }

  // ---- event forwarders (posted by the event thread's reader) ----
  void ForwardBuddyList(std::shared_ptr<qarotype::BuddyListEvent> event);
  void ForwardPresence(std::shared_ptr<qarotype::BuddyListEvent> event);
  void ForwardMyInfo(std::shared_ptr<qarotype::MyInfoEvent> event);
  void ForwardIM(std::shared_ptr<qarotype::IMEvent> event);
  // Data messages are released: the session takes no action on them.
  void ForwardDataIM(std::shared_ptr<qarotype::DataIMEvent> event);
  void ForwardOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent> event);
  void ForwardTyping(std::shared_ptr<qarotype::TypingEvent> event);
  void ForwardUserAddedToBuddyList(std::shared_ptr<qarotype::UserAddedToBuddyListEvent> event);
  void ForwardWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage> event);

  // ---- state, for the owner's checks after Stop ----
  const XOBRA_CString& GetView() const { return m_view; }
  bool HasEventThread() const { return m_eventThread != nullptr; }

  // ---- contacts, groups, search and suggestions ----
  // (tazu_connection_thread_contacts.cpp) Each sends nothing and reports
  // nothing without a server session, except where said.
  // The search (its results stored in the record) and the profile fetch
  // (its code stored in the record: a failure reaches the GUI).
  void DoSearchMemberDir(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria);
  void DoProfileMemberDir(std::shared_ptr<XOBRA_CUserMatchCriteriaSearch> criteria);
  // The suggestions and their profiles; the record gets the directory
  // answer, the mutual-friend counts and any failure.
  void DoGetSuggestedContacts(std::shared_ptr<XOBRA_CSuggestOperationData> record);
  // The buddy-list and authorization operations are declared with the
  // images below.
  // The change (result stored in the record and reported), then the lists
  // read again and reported without a record.
  void DoChangePermitDeny(std::shared_ptr<XOBRA_CContactOperationData> record);
  // The lists for a GUI request; a failed read fails the record.
  void DoGetPermitDenyList(std::shared_ptr<XOBRA_CContactOperationData> record);

 protected:
  std::uint32_t Run() override;

  // ---- messages and incoming events ----
 public:
  // Each runs its request only while a session-start result is held;
  // without one nothing is sent and nothing is reported.
  // The message or SMS of the record; the result (and for an SMS the
  // counters) is stored in the record, which is then reported.
  void DoSendIM(std::shared_ptr<XOBRA_CTextMessageData> message);
  // Announces an uploaded file to the record's contact; the request's code
  // becomes the record's result, which is then reported.
  void DoSendFile(std::shared_ptr<XOBRA_CBaseOperationData> operation, XOBRA_CString fileText,
                  XOBRA_CString storageText);
  // A typing notice ("typing" or "none"); the result is dropped.
  void DoSetTyping(XOBRA_CString target, XOBRA_CString typingStatus);
  // ---- calls ----
 public:
  // Asks the voice service for a call session; the answer record goes to
  // the session's OnVoiceRequestResult whatever the result.
  void DoVoiceRequest(XOBRA_CString peer, bool kindFlag);
  // Sends one signalling message; the result is dropped.
  void DoWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessageEventData> record);
  // Any thread: queues a call refusal. It is sent in its turn by the loop
  // (also when the stop comes first) or, at the latest, before the thread
  // ends the server session; never twice.
  void QueueRefusal(std::shared_ptr<qarotype::WebRtcMessageEventData> record);
  // Sends the queued refusals (this thread). With `ending` they share one
  // time budget of refusalTimeoutMs.
  void SendPendingRefusals(bool ending);

 private:
  CTazuPendingRefusals m_refusals;
  // ---- images, buddy-list and authorization requests ----
 public:
  // Buddy-list changes (the session posts them). Each sends nothing and
  // reports nothing without a running session. The add's result is
  // dropped; the removal, move, attribute change and group operation store
  // their result in the record (SetResult) and report it (OnOperationDone).
  // A group operation of an unknown kind sends and reports nothing.
  void DoAddBuddy(XOBRA_CString buddy, XOBRA_CString group, XOBRA_CString authorizationMessage);
  void DoRemoveBuddy(std::shared_ptr<XOBRA_CContactOperationData> operation);
  void DoMoveBuddy(std::shared_ptr<XOBRA_CContactOperationData> operation);
  void DoSetBuddyAttribute(std::shared_ptr<XOBRA_CContactOperationData> operation);
  void DoGroupOperation(std::shared_ptr<XOBRA_CGroupOperationData> operation);
  // Authorization: ask `target`, or answer its request; results dropped.
  void DoRequestAuthorization(XOBRA_CString target, XOBRA_CString message);
  void DoAuthorizeUser(XOBRA_CString target, bool authorized);

  // Image downloads (tazu_image_downloads.h): at most one per request id;
  // the outcome is reported with OnImageLoaded. Set the options before
  // Start.
  void SetImageOptions(const XOBRA_TazuImageOptions& options) { m_imageOptions = options; }
  void DoGetImage(std::shared_ptr<XOBRA_CGetFileOperationData> request);
  bool CheckPendingDownload(const std::shared_ptr<XOBRA_CGetFileOperationData>& request);
  bool AddDownload(std::shared_ptr<CTazuImageDownloads::WaitingQueuePair> download);
  bool RemoveDownload(const std::shared_ptr<XOBRA_CGetFileOperationData>& request);
  // Cancels every running download and waits (bounded) for their handlers;
  // true when there were downloads.
  bool WaitDownloads();
  // Downloads in the list (this thread, or after the thread has ended).
  std::size_t DownloadCount() const;

 private:
  CTazuImageDownloads& ImageDownloads();
  // Waits for the downloads and lets no handler reach this thread again.
  void StopImageDownloads();
  // Stores `code` in the record and reports it to the session.
  void ReportOperation(const std::shared_ptr<XOBRA_CBaseOperationData>& operation, int code);

  XOBRA_TazuImageOptions m_imageOptions;
  std::unique_ptr<CTazuImageDownloads> m_imageDownloads;

 private:
  int Connect();
  void Disconnect();
  void Shutdown(XOBRA_CMessage* message) override;

  int DoClientLogin();
  int DoStartSession();
  int StartFetching();
  void StopFetching();
  void EndSessionOnce();

  void OnFetchEnded(std::int32_t code, std::shared_ptr<CQaroStartSessionResult> params);
  void OnSessionParamsChanged(std::shared_ptr<CQaroStartSessionResult> params);
  void OnFetchNetworkError(std::int32_t code);
  void OnFetchAnswered(std::int32_t code);
  void OnFetchHttpError(std::shared_ptr<IMStat::QaroError> record);
  void OnNetworkStatusChanged();

  // Waits `ms` on the stop event; true when the thread is stopped.
  bool WaitStop(int ms) const;
  bool Stopped() const { return WaitStop(0); }
  std::shared_ptr<XOBRA_CTazuLogin> CloneLogin() const;
  void PostLogin();
  void ReportQaroError(const CQaroBaseRequest& request);
  template <class F>
  void PostSelf(F call) {
    m_selfReceiver.Post(std::move(call));
  }

  XOBRA_TazuThreadOptions m_options;
  std::shared_ptr<XOBRA_CTazuLogin> m_login;
  std::shared_ptr<CTazuFetchEventsThread> m_eventThread;
  CTazuIMThreadFunctionReceiver m_threadReceiver;
  CTazuIMThreadFunctionReceiver m_selfReceiver;
  CTazuIMFunctionReceiver m_sessionReceiver;
  std::shared_ptr<CQaroStartSessionResult> m_session;
  using FetchEndedSub = QaroSignal<std::int32_t, std::shared_ptr<CQaroStartSessionResult>>::Subscription;
  using CodeSub = QaroSignal<std::int32_t>::Subscription;
  using ParamsSub = QaroSignal<std::shared_ptr<CQaroStartSessionResult>>::Subscription;
  using ErrorSub = QaroSignal<std::shared_ptr<IMStat::QaroError>>::Subscription;
  std::unique_ptr<FetchEndedSub> m_fetchEndedSub;
  std::unique_ptr<CodeSub> m_networkErrorSub;
  std::unique_ptr<CodeSub> m_answeredSub;
  std::unique_ptr<ParamsSub> m_paramsSub;
  std::unique_ptr<ErrorSub> m_httpErrorSub;
  XOBRA_CString m_view;
  std::int32_t m_previousFailure;
  platform::EventRegistrationToken m_networkToken{};
  bool m_networkRegistered = false;
  std::atomic<bool> m_logoutWanted{false};
  bool m_logoutDone = false;
};
