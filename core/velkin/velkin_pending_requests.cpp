/*
 * Holds requests until an answer or a sweep claims them. The timer's tick only posts to the root
 * queue; there the sweep gets the list and can call TakeExpired. An answer is matched by its
 * sequence number, through Find to claim the request or Peek to leave it waiting.
 */
#include "core/velkin/velkin_pending_requests.h"

#include <chrono>

#include "core/runtime/concurrency/message_queue.h"
#include "platform/threading/thread_pool_timer.h"

CVelkinIMPendingRequests::CVelkinIMPendingRequests(XOBRA_CMessageQueue* rootQueue) : m_rootQueue(rootQueue) {}

CVelkinIMPendingRequests::~CVelkinIMPendingRequests() { Stop(); }

void CVelkinIMPendingRequests::Start(int periodMs, Sweep sweep) {
  // A second Start thus replaces the old timer, and ends it even when the queue or the sweep is
  // missing.
  Stop();
  if (!m_rootQueue || !sweep) return;
  std::weak_ptr<CVelkinIMPendingRequests> weak = weak_from_this();
  // The tick never holds the list itself, so the list (whose Stop() waits
  // for a running tick) is never released on the timer thread.
  XOBRA_CMessageQueue* queue = m_rootQueue;
  m_timer = platform::threading::ThreadPoolTimer::CreatePeriodicTimer(
      [queue, weak, sweep](const platform::Ref<platform::threading::ThreadPoolTimer>&) {
        if (weak.expired()) return;
        queue->PostFunction([weak, sweep]() -> std::int32_t {
          // Checked again here, because the list may be released between the post and its run.
          if (std::shared_ptr<CVelkinIMPendingRequests> list = weak.lock()) sweep(list);
          return 0;
        });
      },
      std::chrono::milliseconds(periodMs > 0 ? periodMs : 1000));
}

void CVelkinIMPendingRequests::Stop() {
  // Waits for a tick that is posting right now.
  if (m_timer) m_timer->Cancel();
  m_timer = nullptr;
}

DwexMessagePtr CVelkinIMPendingRequests::Find(std::uint32_t seq) {
  for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
    if (*it && (*it)->GetSeq() == seq) {
      DwexMessagePtr found = *it;
      m_requests.erase(it);
      return found;
    }
  }
  return nullptr;
}

DwexMessagePtr CVelkinIMPendingRequests::Peek(std::uint32_t seq) const {
  for (const DwexMessagePtr& request : m_requests) {
    if (request && request->GetSeq() == seq) return request;
  }
  return nullptr;
}

std::vector<DwexMessagePtr> CVelkinIMPendingRequests::TakeExpired(std::int64_t now) {
  std::vector<DwexMessagePtr> expired;
  for (auto it = m_requests.begin(); it != m_requests.end();) {
    // Empty entries are dropped without being returned. erase gives the next entry, so the
    // iterator is not advanced in this branch.
    if (!*it || (*it)->IsExpired(now)) {
      if (*it) expired.push_back(*it);
      it = m_requests.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

std::vector<DwexMessagePtr> CVelkinIMPendingRequests::TakeAll() {
  // Copied before the clear, so the requests live on in the result.
  std::vector<DwexMessagePtr> all(m_requests.begin(), m_requests.end());
  m_requests.clear();
  return all;
}
