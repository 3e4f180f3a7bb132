// The connection thread's call operations: the voice request, the
// signalling messages and the call refusals that must go out also while
// the thread stops.
#include <algorithm>
#include <utility>

#include "core/tazu/tazu_connection_thread.h"
#include "platform/clock/clock.h"

void XOBRA_CTazuIMConnectionThread::DoVoiceRequest(XOBRA_CString peer, bool kindFlag) {
  if (!m_session) return;
  CQaroVoiceRequest request(GetStopEvent(), CloneLogin(), peer, kindFlag);
  (void)request.Execute();
  // Filled or not: the call engine learns that its request has ended.
  std::shared_ptr<qarotype::VoiceRequestResponse> answer = request.GetResponse();
  m_sessionReceiver.Post([answer](ITazuSessionEvents& s) { s.OnVoiceRequestResult(answer); });
}

void XOBRA_CTazuIMConnectionThread::DoWebRtcMessage(std::shared_ptr<qarotype::WebRtcMessageEventData> record) {
  if (!m_session || !record) return;
  CQaroWebRtcMessage request(GetStopEvent(), CloneLogin(), m_session.get(), *record, m_options.refusalTimeoutMs);
  (void)request.Execute();
}

void XOBRA_CTazuIMConnectionThread::QueueRefusal(std::shared_ptr<qarotype::WebRtcMessageEventData> record) {
  if (!record) return;
  m_refusals.Push(std::move(record));
  // Delivered also when the stop is already set, so a refusal queued before
  // the logout keeps its place before the end of the server session.
  XOBRA_CTazuIMConnectionThread* self = this;
  (void)GetQueue()->PostFunctionWithFlag(
      [self]() -> std::int32_t {
        self->SendPendingRefusals(false);
        return 0;
      },
      1);
}

void XOBRA_CTazuIMConnectionThread::SendPendingRefusals(bool ending) {
  std::vector<std::shared_ptr<qarotype::WebRtcMessageEventData>> records = m_refusals.TakeAll();
  if (!m_session) return;
  const int budgetMs = std::max(m_options.refusalTimeoutMs, 1);
  const std::int64_t start = platform::Clock::MonotonicTicks();
  for (const auto& record : records) {
    int timeoutMs = budgetMs;
    if (ending) {
      const std::int64_t spentMs = (platform::Clock::MonotonicTicks() - start) / 10000;
      if (spentMs >= budgetMs) break;
      timeoutMs = static_cast<int>(budgetMs - spentMs);
    }
    CQaroWebRtcMessage request(GetStopEvent(), CloneLogin(), m_session.get(), *record, timeoutMs);
    (void)request.Execute();
  }
}
