/*
 * Repeats the event poll on its own thread and tells subscribers by signals what came of it. Loop
 * keeps one request object for the whole run, so what an answer changes in it serves the next
 * poll. Subscribers get copies of the parameters, while m_params itself is replaced by the loop
 * without a lock.
 */
#include "core/tazu/tazu_fetch_events_thread.h"

#include <utility>

#include "platform/threading/sync.h"

// Carries over the creator and the four fields below and nothing else; a new field that
// subscribers need must be added here.
std::shared_ptr<CQaroStartSessionResult> QaroCopyParams(const std::shared_ptr<CQaroStartSessionResult>& params) {
  if (!params) return nullptr;
  auto copy = std::make_shared<CQaroStartSessionResult>(params->GetCreator());
  copy->ts = params->ts;
  copy->aimsid = params->aimsid;
  copy->fetchBaseURL = params->fetchBaseURL;
  copy->wellKnownUrls = params->wellKnownUrls;
  return copy;
}

// A negative pause becomes 3000 ms, while 0 is kept and means a retry without a pause.
CTazuFetchEventsThread::CTazuFetchEventsThread(std::shared_ptr<XOBRA_CTazuLogin> login,
                                               std::shared_ptr<CQaroStartSessionResult> params, int retryPauseMs,
                                               int receiveTimeoutMs)
    : XOBRA_CIMConnectionThread(std::weak_ptr<XOBRA_CIM>(), nullptr, 0),
      m_login(std::move(login)),
      m_params(std::move(params)),
      m_retryPauseMs(retryPauseMs >= 0 ? retryPauseMs : kDefaultRetryPauseMs),
      m_receiveTimeoutMs(receiveTimeoutMs) {}

CTazuFetchEventsThread::~CTazuFetchEventsThread() = default;

std::shared_ptr<CQaroStartSessionResult> CTazuFetchEventsThread::GetSessionParams() const {
  return QaroCopyParams(m_params);
}

std::uint32_t CTazuFetchEventsThread::Run() { return static_cast<std::uint32_t>(Loop()); }

// True once the stop event is set. With 0 it only tests the event; a longer wait ends early on a
// stop, so the retry pause does not delay it.
bool CTazuFetchEventsThread::WaitStop(int ms) const {
  return platform::sync::Wait(GetStopEvent().get(), static_cast<std::uint32_t>(ms)) == platform::sync::kWaitObject0;
}

int CTazuFetchEventsThread::Loop() {
  // This way out emits nothing, not even FetchEnded.
  if (!m_login || !m_params) return 0;
  auto request = std::make_unique<CQaroFetchEvents>(GetStopEvent(), std::make_shared<XOBRA_CTazuLogin>(*m_login),
                                                    m_params.get(), m_receiveTimeoutMs);
  int code = QaroResult::kStopped;
  int previous = 0;
  bool first = true;
  std::shared_ptr<IMStat::QaroError> lastRecord;
  for (;;) {
    if (WaitStop(0)) {
      code = QaroResult::kStopped;
      break;
    }
    if (!first && previous == QaroResult::kTransport && WaitStop(m_retryPauseMs)) {
      code = QaroResult::kStopped;
      break;
    }
    code = request->Execute();
    // The request may still hold the record of an earlier round, so records are compared by
    // pointer. Keeping the last one alive also means a new record cannot reuse its address.
    if (std::shared_ptr<IMStat::QaroError> record = request->GetLastError(); record && record != lastRecord) {
      lastRecord = record;
      HttpError.Emit(record);
    }
    if (code == QaroResult::kOk) {
      // The request's parameters now come from its own results; the
      // thread's copy is what the owner reads after Stop.
      m_params = request->GetSessionParams();
      SessionParamsChanged.Emit(QaroCopyParams(m_params));
    }
    // The first answer is announced whatever its code (a failing one does
    // not end the loop yet); later, only a success after a transport
    // failure is, and any other failure ends the loop.
    if (code == QaroResult::kTransport) {
      NetworkError.Emit(QaroResult::kTransport);
    } else if (first || (code == QaroResult::kOk && previous == QaroResult::kTransport)) {
      // The codes transport, kOk, kOk give NetworkError, then Answered, then no announcement. Two
      // failing answers that are not transport failures give Answered for the first and end the
      // loop at the second.
      Answered.Emit(code);
    } else if (code != QaroResult::kOk) {
      break;
    }
    previous = code;
    first = false;
  }
  FetchEnded.Emit(code, QaroCopyParams(m_params));
  return 0;
}
