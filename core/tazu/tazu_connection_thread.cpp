/*
 * Runs one Tazu account's connection from sign-in to teardown. Run first lets Connect obtain a
 * token and a session, then pumps the message queue, then sends what is still owed to the server
 * and releases the event thread and the downloads. The login record and the session result are
 * used without locks, because requests, posted operations and event-thread signals are handled on
 * this thread. Requests and the event thread are therefore given clones, and a changed login is
 * posted to the session as a clone too. StartFetching and StopFetching work as a pair: a second
 * start is refused until a stop has dropped the event thread.
 */
#include "core/tazu/tazu_connection_thread.h"

#include <algorithm>
#include <utility>

#include "core/tazu/requests/qaro_client_login.h"
#include "core/tazu/requests/qaro_permit_deny.h"
#include "core/tazu/requests/qaro_phone_registration.h"
#include "core/tazu/requests/qaro_presence.h"
#include "core/tazu/requests/qaro_session_upkeep.h"
#include "platform/net/network_information.h"
#include "platform/threading/sync.h"

namespace {

// Only a level of None counts as offline; a limited connection is still worth trying, and its
// failures are handled where the requests run.
bool IsUsableLevel(platform::net::NetworkConnectivityLevel level) {
  return level != platform::net::NetworkConnectivityLevel::None;
}

}  // namespace

// Two receivers are bound to this thread's own queue: m_threadReceiver is handed to session
// results, m_selfReceiver serves PostSelf. The third posts to the session's queue. The base class
// is constructed first, so GetQueue() can already be used in the initializers.
XOBRA_CTazuIMConnectionThread::XOBRA_CTazuIMConnectionThread(XOBRA_CMessageQueue* sessionQueue,
                                                             std::weak_ptr<ITazuSessionEvents> session,
                                                             std::shared_ptr<XOBRA_CTazuLogin> login,
                                                             const XOBRA_CString& view, std::int32_t previousFailure,
                                                             XOBRA_TazuThreadOptions options)
    : XOBRA_CIMConnectionThread(std::weak_ptr<XOBRA_CIM>(), sessionQueue, previousFailure),
      m_options(options),
      m_login(std::move(login)),
      m_threadReceiver(this, GetQueue()),
      m_selfReceiver(this, GetQueue()),
      m_sessionReceiver(std::move(session), sessionQueue),
      m_view(view),
      m_previousFailure(previousFailure) {}

XOBRA_CTazuIMConnectionThread::~XOBRA_CTazuIMConnectionThread() {
  // Subscriptions first: nothing the event thread emits may reach a
  // destroyed thread.
  m_fetchEndedSub.reset();
  m_networkErrorSub.reset();
  m_answeredSub.reset();
  m_httpErrorSub.reset();
  m_paramsSub.reset();
  // StopFetching leaves the pointer null, so after a regular Disconnect nothing is left to stop
  // here.
  if (m_eventThread) m_eventThread->Stop();
}

std::unique_ptr<CTazuIMThreadFunctionReceiver> XOBRA_CTazuIMConnectionThread::CreateThreadReceiver() {
  return std::make_unique<CTazuIMThreadFunctionReceiver>(this, GetQueue());
}

// A missing stop event counts as stopped, so no loop can run on without a way to end it. A
// negative pause becomes 0: cast unclamped, -1 would turn into a wait of 4294967295 ms. With 0 the
// call only polls, which is how Stopped() uses it.
bool XOBRA_CTazuIMConnectionThread::WaitStop(int ms) const {
  const XOBRA_EVENT& stop = GetStopEvent();
  if (!stop) return true;
  return platform::sync::Wait(stop.get(), static_cast<std::uint32_t>(std::max(ms, 0))) ==
         platform::sync::kWaitObject0;
}

std::shared_ptr<XOBRA_CTazuLogin> XOBRA_CTazuIMConnectionThread::CloneLogin() const {
  return m_login ? std::make_shared<XOBRA_CTazuLogin>(*m_login) : nullptr;
}

void XOBRA_CTazuIMConnectionThread::PostLogin() {
  std::shared_ptr<XOBRA_CTazuLogin> clone = CloneLogin();
  if (!clone) return;
  m_sessionReceiver.Post([clone](ITazuSessionEvents& s) { s.OnLoginDataChanged(clone); });
}

// Callers run this before they look at the result code, so the detailed record is queued ahead of
// any connection or credentials report for the same failure. A request without a record posts
// nothing.
void XOBRA_CTazuIMConnectionThread::ReportQaroError(const CQaroBaseRequest& request) {
  if (std::shared_ptr<IMStat::QaroError> record = request.GetLastError())
    m_sessionReceiver.Post([record](ITazuSessionEvents& s) { s.OnQaroError(record); });
}

// ---- body

std::uint32_t XOBRA_CTazuIMConnectionThread::Run() {
  // The loop runs only after Connect returned 0, but the steps below run in either case, so a
  // logout or refusal queued during a failed login is still dealt with.
  int r = Connect();
  if (r == 0) r = Loop();
  // Call refusals still queued go out while the server session exists.
  SendPendingRefusals(true);
  // A logout asked for while stopping still reaches the server.
  if (m_logoutWanted.load()) EndSessionOnce();
  // Comes last because it stops the event thread and the downloads; the requests above still use
  // the session.
  Disconnect();
  return static_cast<std::uint32_t>(r);
}

// ---- login state machine

int XOBRA_CTazuIMConnectionThread::Connect() {
  // Registered before the first pause and before any early return; Run calls Disconnect on every
  // path, which removes the handler again. What the handler posts during the login waits in the
  // queue until the loop runs.
  m_networkToken = platform::net::NetworkInformation::NetworkStatusChanged.add(
      [this](platform::Ref<platform::Object>, platform::net::NetworkStatusChangedEventArgs) {
        OnNetworkStatusChanged();
      });
  m_networkRegistered = true;

  if (m_previousFailure != 0 && WaitStop(m_options.startPauseMs)) return -1;
  if (!m_login) return -1;

  // A client login of this attempt succeeded: a refused token is then
  // reported as wrong credentials. A stored token refused gets one client
  // login with the password first (also after a retry with the same token).
  bool passwordTried = false;
  // There is no limit on passes: the machine ends by success, by a code it
  // reports to the session (which then stops the thread), or by the stop
  // event; transient failures are retried after their pauses without end,
  // so an account offline for a while comes back by itself.
  for (;;) {
    if (Stopped()) return -1;
    if (m_login->GetToken().IsEmpty()) {
      // A phone-registered account signs in with its token only: its
      // placeholder password would read as a wrong password for ever.
      if (QaroIsPhonePlaceholderPassword(*m_login)) {
        m_sessionReceiver.Post([](ITazuSessionEvents& s) { s.OnPhoneReRegistrationRequired(); });
        return -1;
      }
      if (DoClientLogin() == 0) {
        passwordTried = true;
      } else {
        // The session start is tried after the pause also when the client
        // login failed (a reported failure has the session stop the thread
        // meanwhile).
        passwordTried = false;
        if (WaitStop(m_options.retryPauseMs)) return -1;
      }
    }

    // Either a token is present here or a client login has just failed and its pause is over. The
    // code decides between ending, retrying with the same token and forgetting the token.
    const int c = DoStartSession();
    switch (c) {
      case 0:
        return 0;
      case 1:
      case 2:
      case 3:
        m_sessionReceiver.Post([c](ITazuSessionEvents& s) { s.OnConnectionError(c); });
        return -1;
      // With a stored token, the first refusal finds passwordTried false: the token is dropped and
      // the next pass logs in with the password. If that succeeds and the fresh token is refused
      // as well, passwordTried is true and wrong credentials are reported, so the password is not
      // sent over and over.
      case 6:
      case 39:
        if (!passwordTried) {
          m_login->ResetAuth();
          PostLogin();
          continue;  // a client login in the next pass
        }
        m_sessionReceiver.Post([](ITazuSessionEvents& s) { s.OnWrongCredentials(); });
        return -1;
      case 7:
        m_sessionReceiver.Post([](ITazuSessionEvents& s) { s.OnRateLimited(); });
        return -1;
      case 8:
        m_login->ResetAuth();
        PostLogin();
        passwordTried = false;
        if (WaitStop(m_options.otherStatusPauseMs)) return -1;
        continue;
      // passwordTried keeps its value here because the token does too: a token fresh from a client
      // login that meets 46 and then 6 is still reported as wrong credentials. A stop that
      // surfaces as -1 ends at once, since WaitStop returns true immediately.
      case 46:
      case -1:
        if (WaitStop(m_options.retryPauseMs)) return -1;
        continue;  // the same token again
      case 70:
        m_login->ResetAuth();
        PostLogin();
        passwordTried = false;
        continue;  // a new client login at once
      default:
        // Checked before the token is dropped: a request cut short by a stop must not cost the
        // account its stored token.
        if (Stopped()) return -1;
        m_login->ResetAuth();
        PostLogin();
        passwordTried = false;
        if (WaitStop(m_options.retryPauseMs)) return -1;
        continue;
    }
  }
}

// The request works on a clone, so a failed login leaves m_login as it was; on success the
// request's login, with the new token, replaces it. Codes 1 to 3 are reported as connection
// errors, 4 and 5 as wrong credentials. Other failures, such as -1, are only returned, and Connect
// then pauses.
int XOBRA_CTazuIMConnectionThread::DoClientLogin() {
  CQaroClientLogin request(GetStopEvent(), CloneLogin());
  const int r = request.Execute();
  ReportQaroError(request);
  if (r == 1 || r == 2 || r == 3) {
    m_sessionReceiver.Post([r](ITazuSessionEvents& s) { s.OnConnectionError(r); });
  } else if (r == 4 || r == 5) {
    m_sessionReceiver.Post([](ITazuSessionEvents& s) { s.OnWrongCredentials(); });
  } else if (r == 0) {
    m_login = std::make_shared<XOBRA_CTazuLogin>(*request.GetLogin());
    PostLogin();
  }
  return r;
}

int XOBRA_CTazuIMConnectionThread::DoStartSession() {
  if (!m_login) return -1;
  // Both values are needed to resume; if either is empty, a full session start runs.
  // ClearSessionUrls is thus enough to force a new start next time.
  if (!m_login->GetAimSessionId().IsEmpty() && !m_login->GetFetchUrl().IsEmpty()) {
    m_session = std::make_shared<CQaroStartSessionResult>(&m_threadReceiver, m_login);
    return StartFetching();
  }
  auto result = std::make_shared<CQaroStartSessionResult>(&m_threadReceiver);
  CQaroStartSession request(GetStopEvent(), CloneLogin(), m_view, result.get());
  const int r = request.Execute();
  ReportQaroError(request);
  if (r != 0) return r;
  // m_session changes only after success. Storing the address and id in the login, and posting it,
  // lets a later connection resume without a session start.
  m_session = result;
  m_login->SetSession(result->fetchBaseURL, result->aimsid);
  PostLogin();
  return StartFetching();
}

// ---- event thread

int XOBRA_CTazuIMConnectionThread::StartFetching() {
  // An event thread that has already ended still counts as present until StopFetching drops it.
  if (m_eventThread || !m_login || !m_session) return -1;
  CQaroGetPermitDeny lists(GetStopEvent(), CloneLogin(), m_session.get());
  const int e = lists.Execute();
  // A stop while the lists are read is no failure of the stored session.
  if (e == QaroResult::kStopped && Stopped()) return -1;
  // Returns 0 although the lists failed, because the failure has been reported here. Passed up,
  // the code would be read by Connect as a session start result: a 7, for instance, would be
  // reported as rate limiting.
  if (e != 0) {
    m_login->ClearSessionUrls();
    PostLogin();
    m_sessionReceiver.Post([e](ITazuSessionEvents& s) { s.OnConnectionError(e); });
    return 0;
  }
  std::shared_ptr<qarotype::PDResultsGet> results = lists.GetResults();
  m_sessionReceiver.Post([results](ITazuSessionEvents& s) { s.OnPermitDeny(results); });

  m_eventThread = std::make_shared<CTazuFetchEventsThread>(CloneLogin(), QaroCopyParams(m_session),
                                                           m_options.fetchRetryPauseMs,
                                                           m_options.fetchReceiveTimeoutMs);
  // Delivery through this queue makes the handlers run on this thread, which is why they may
  // change m_session and m_login without a lock. All subscriptions are in place before Start, so
  // no early signal is missed.
  XOBRA_CMessageQueue* queue = GetQueue();
  m_fetchEndedSub = m_eventThread->FetchEnded.Subscribe(
      queue, [this](std::int32_t code, std::shared_ptr<CQaroStartSessionResult> p) { OnFetchEnded(code, p); });
  m_networkErrorSub =
      m_eventThread->NetworkError.Subscribe(queue, [this](std::int32_t code) { OnFetchNetworkError(code); });
  m_answeredSub = m_eventThread->Answered.Subscribe(queue, [this](std::int32_t code) { OnFetchAnswered(code); });
  m_paramsSub = m_eventThread->SessionParamsChanged.Subscribe(
      queue, [this](std::shared_ptr<CQaroStartSessionResult> p) { OnSessionParamsChanged(p); });
  m_httpErrorSub = m_eventThread->HttpError.Subscribe(
      queue, [this](std::shared_ptr<IMStat::QaroError> record) { OnFetchHttpError(record); });
  m_eventThread->Start();
  return 0;
}

void XOBRA_CTazuIMConnectionThread::StopFetching() {
  // Unsubscribing before Stop keeps a deliberate stop from being handled as an ended fetch, which
  // could clear the session addresses or report an error. OnFetchEnded is therefore not relied on
  // for the last parameters; they are read directly below.
  m_fetchEndedSub.reset();
  m_networkErrorSub.reset();
  m_answeredSub.reset();
  m_httpErrorSub.reset();
  m_paramsSub.reset();
  if (!m_eventThread) return;
  m_eventThread->Stop();
  // The latest fetch address survives the stop.
  if (std::shared_ptr<CQaroStartSessionResult> params = m_eventThread->GetSessionParams()) m_session = params;
  m_eventThread.reset();
}

// Code 0 keeps the session resumable. Any other code clears the stored addresses, so the next
// connection does a full session start, while m_session keeps the parameters for a later logout
// request. A code of -1 clears them too but is not reported as a connection error.
void XOBRA_CTazuIMConnectionThread::OnFetchEnded(std::int32_t code, std::shared_ptr<CQaroStartSessionResult> params) {
  if (!params) return;
  m_session = params;
  if (m_login) {
    m_login->SetSession(params->fetchBaseURL, params->aimsid);
    if (code != 0) m_login->ClearSessionUrls();
    PostLogin();
  }
  if (code != 0 && code != -1) m_sessionReceiver.Post([code](ITazuSessionEvents& s) { s.OnConnectionError(code); });
}

// Keeps the login in step with the running fetch, so that a later resume starts from the newest
// address and not from the one the session began with.
void XOBRA_CTazuIMConnectionThread::OnSessionParamsChanged(std::shared_ptr<CQaroStartSessionResult> params) {
  if (!params) return;
  m_session = params;
  if (m_login) {
    m_login->SetSession(params->fetchBaseURL, params->aimsid);
    PostLogin();
  }
}

void XOBRA_CTazuIMConnectionThread::OnFetchNetworkError(std::int32_t) {
  m_sessionReceiver.Post([](ITazuSessionEvents& s) { s.NotifyStatusChanged(); });
}

void XOBRA_CTazuIMConnectionThread::OnFetchAnswered(std::int32_t) {
  m_sessionReceiver.Post([](ITazuSessionEvents& s) { s.NotifyContactsStatuses(); });
}

void XOBRA_CTazuIMConnectionThread::OnFetchHttpError(std::shared_ptr<IMStat::QaroError> record) {
  if (record) m_sessionReceiver.Post([record](ITazuSessionEvents& s) { s.OnQaroError(record); });
}

// Runs outside this thread, so it touches no members itself and only posts. Repeated notices do no
// harm: a second loss finds nothing to stop, a second return finds the event thread present, and
// before a session exists StartFetching returns -1.
void XOBRA_CTazuIMConnectionThread::OnNetworkStatusChanged() {
  platform::Ref<platform::net::ConnectionProfile> profile =
      platform::net::NetworkInformation::GetInternetConnectionProfile();
  if (!profile || !IsUsableLevel(profile->GetNetworkConnectivityLevel())) {
    PostSelf([](XOBRA_CTazuIMConnectionThread& t) {
      t.StopFetching();
      t.m_sessionReceiver.Post([](ITazuSessionEvents& s) { s.NotifyStatusChanged(); });
    });
  } else {
    PostSelf([](XOBRA_CTazuIMConnectionThread& t) {
      if (!t.m_eventThread) (void)t.StartFetching();
    });
  }
}

// ---- loop, logout, end

void XOBRA_CTazuIMConnectionThread::RequestLogout() {
  // Set before the shutdown message is posted: if the loop ends without reaching that message, Run
  // still sees the flag and ends the server session.
  m_logoutWanted.store(true);
  PostShutdown();
}

void XOBRA_CTazuIMConnectionThread::Shutdown(XOBRA_CMessage* message) {
  if (message == nullptr || message->GetId() != XOBRA_MESSAGE_ID_SHUTDOWN) return;
  EndSessionOnce();
}

// Reached from Shutdown inside the loop and from Run after it, both on this thread, so a plain
// flag is enough to send the request at most once. The stored addresses are cleared first,
// whatever the request's outcome, so that no later connection resumes a session that was logged
// out; the request takes its parameters from m_session instead.
void XOBRA_CTazuIMConnectionThread::EndSessionOnce() {
  if (m_logoutDone) return;
  m_logoutDone = true;
  if (m_login) {
    m_login->ClearSessionUrls();
    PostLogin();
  }
  if (!m_session) return;
  CQaroEndSession request(GetStopEvent(), CloneLogin(), m_session.get(), m_options.endSessionTimeoutMs);
  (void)request.Execute();
}

void XOBRA_CTazuIMConnectionThread::Disconnect() {
  // The handler goes first, so that no network change can queue a new start of fetching while the
  // rest is taken down.
  if (m_networkRegistered) {
    platform::net::NetworkInformation::NetworkStatusChanged.remove(m_networkToken);
    m_networkRegistered = false;
  }
  if (m_login && m_session) StopFetching();
  StopImageDownloads();
}

// ---- operations posted by the session

void XOBRA_CTazuIMConnectionThread::DoSetState(XOBRA_CString view, XOBRA_CString statusText) {
  if (m_session) {
    CQaroSetState request(GetStopEvent(), CloneLogin(), m_session.get(), view, statusText);
    (void)request.Execute();
  }
  // Remembered even without a session or when the request failed; GetView returns it to the owner.
  m_view = view;
}

void XOBRA_CTazuIMConnectionThread::DoSetSessionParam(
    std::shared_ptr<std::vector<std::pair<XOBRA_CString, XOBRA_CString>>> params) {
  if (!m_session || !params) return;
  CQaroSetSessionParam request(GetStopEvent(), CloneLogin(), m_session.get(), *params);
  (void)request.Execute();
}

// Events make two hops: the reader posts them to this thread, which passes the same shared object
// on to the session's queue. The forwarders below work alike.
void XOBRA_CTazuIMConnectionThread::ForwardBuddyList(std::shared_ptr<qarotype::BuddyListEvent> event) {
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnBuddyList(event); });
}

void XOBRA_CTazuIMConnectionThread::ForwardPresence(std::shared_ptr<qarotype::BuddyListEvent> event) {
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnPresence(event); });
}

void XOBRA_CTazuIMConnectionThread::ForwardMyInfo(std::shared_ptr<qarotype::MyInfoEvent> event) {
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnMyInfo(event); });
}

void XOBRA_CTazuIMConnectionThread::ForwardIM(std::shared_ptr<qarotype::IMEvent> event) {
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnIM(event); });
}

void XOBRA_CTazuIMConnectionThread::ForwardDataIM(std::shared_ptr<qarotype::DataIMEvent>) {}

void XOBRA_CTazuIMConnectionThread::ForwardOfflineIM(std::shared_ptr<qarotype::OfflineIMEvent> event) {
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnOfflineIM(event); });
}

void XOBRA_CTazuIMConnectionThread::ForwardTyping(std::shared_ptr<qarotype::TypingEvent> event) {
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnTyping(event); });
}

void XOBRA_CTazuIMConnectionThread::ForwardUserAddedToBuddyList(
    std::shared_ptr<qarotype::UserAddedToBuddyListEvent> event) {
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnUserAddedToBuddyList(event); });
}

void XOBRA_CTazuIMConnectionThread::ForwardWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessage> event) {
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnWebRtcMessage(event); });
}

void XOBRA_CTazuIMConnectionThread::DoSetStatus(XOBRA_CString statusText) {
  if (!m_session) return;
  CQaroSetStatus request(GetStopEvent(), CloneLogin(), m_session.get(), statusText);
  (void)request.Execute();
}

void XOBRA_CTazuIMConnectionThread::DoGetPresence() {
  if (!m_session) return;
  CQaroGetPresence request(GetStopEvent(), CloneLogin(), m_session.get());
  // A failed query is dropped silently. A successful one takes the same path as pushed presence
  // events, so the session handles both in OnPresence.
  if (request.Execute() != 0) return;
  std::shared_ptr<qarotype::BuddyListEvent> event = request.GetResult();
  m_sessionReceiver.Post([event](ITazuSessionEvents& s) { s.OnPresence(event); });
}
