// CTazuFetchEventsThread: the event thread of a running web session. Its
// body repeats one CQaroFetchEvents long poll against the session's fetch
// address until the stop event or a failing answer:
//  - a transport failure emits "network error" and the next request
//    follows after `retryPauseMs` (3000 by default), without end;
//  - an answer read without error makes its results the session
//    parameters and emits "session parameters changed"; it is announced
//    with "answered" when it follows a transport failure;
//  - the first answer is announced with "answered" whatever its code (a
//    first 401 gives "answered" 10) and does not end the loop; any failing
//    answer after the first ends it;
//  - every HTTP error record is emitted once;
//  - at the end "fetch ended" carries the last code and the parameters.
// Signals post their handlers to the subscriber's queue; nothing runs on
// the event thread but the request and the readers. The session
// parameters are read by the owner (GetSessionParams) only after Stop.
#pragma once

#include <cstdint>
#include <memory>

#include "core/dispatcher/im/im_connection_thread.h"
#include "core/tazu/qaro_signal.h"
#include "core/tazu/requests/qaro_fetch_events.h"

class CTazuFetchEventsThread : public XOBRA_CIMConnectionThread {
 public:
  static constexpr int kDefaultRetryPauseMs = 3000;

  CTazuFetchEventsThread(std::shared_ptr<XOBRA_CTazuLogin> login, std::shared_ptr<CQaroStartSessionResult> params,
                         int retryPauseMs = kDefaultRetryPauseMs,
                         int receiveTimeoutMs = CQaroFetchEvents::kDefaultReceiveTimeoutMs);
  ~CTazuFetchEventsThread() override;

  // A copy of the session parameters (after Stop).
  std::shared_ptr<CQaroStartSessionResult> GetSessionParams() const;

  QaroSignal<std::int32_t, std::shared_ptr<CQaroStartSessionResult>> FetchEnded;
  QaroSignal<std::int32_t> NetworkError;
  QaroSignal<std::int32_t> Answered;
  QaroSignal<std::shared_ptr<CQaroStartSessionResult>> SessionParamsChanged;
  QaroSignal<std::shared_ptr<IMStat::QaroError>> HttpError;

 protected:
  std::uint32_t Run() override;

 private:
  int Loop();
  bool WaitStop(int ms) const;

  std::shared_ptr<XOBRA_CTazuLogin> m_login;
  std::shared_ptr<CQaroStartSessionResult> m_params;
  int m_retryPauseMs;
  int m_receiveTimeoutMs;
};

// A copy of session parameters in a new shared pointer (null stays null).
std::shared_ptr<CQaroStartSessionResult> QaroCopyParams(const std::shared_ptr<CQaroStartSessionResult>& params);
