// CVelkinIMPendingRequests: the requests of one connection of a Velkin
// session that wait for an answer, in the order they were added, with the
// periodic tick that makes the session sweep out the expired ones.
//
// Contract: everything but the tick runs on the root thread (no lock); the
// tick runs on a timer thread and only posts the sweep to the root queue,
// reaching the list through a weak reference, so a released list is never
// swept. Releasing the list stops its timer, and Stop() returns only when no
// tick is posting any more (cancelling the timer waits for a running tick),
// so the root queue may go right after; requests still in it are released
// without a time-out report.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/dwex/dwex_message.h"
#include "platform/core/object.h"

class XOBRA_CMessageQueue;
namespace platform::threading {
class ThreadPoolTimer;
}

class CVelkinIMPendingRequests : public std::enable_shared_from_this<CVelkinIMPendingRequests> {
 public:
  using Sweep = std::function<void(const std::shared_ptr<CVelkinIMPendingRequests>& list)>;

  explicit CVelkinIMPendingRequests(XOBRA_CMessageQueue* rootQueue);
  ~CVelkinIMPendingRequests();
  CVelkinIMPendingRequests(const CVelkinIMPendingRequests&) = delete;
  CVelkinIMPendingRequests& operator=(const CVelkinIMPendingRequests&) = delete;

  // Starts the repeating tick: every `periodMs` `sweep(list)` is posted to
  // the root queue while the list exists.
  void Start(int periodMs, Sweep sweep);
  // Ends the tick; a tick posting right now finishes first.
  void Stop();

  void Add(DwexMessagePtr request) { m_requests.push_back(std::move(request)); }
  // The first request with `seq`, removed; empty when none.
  DwexMessagePtr Find(std::uint32_t seq);
  // The same without removing.
  DwexMessagePtr Peek(std::uint32_t seq) const;
  // Removes and answers the requests whose age at `now` is strictly greater
  // than their time-out, in list order.
  std::vector<DwexMessagePtr> TakeExpired(std::int64_t now);
  // Removes and answers every request.
  std::vector<DwexMessagePtr> TakeAll();
  std::size_t Size() const { return m_requests.size(); }

 private:
  std::list<DwexMessagePtr> m_requests;
  XOBRA_CMessageQueue* m_rootQueue;
  platform::Ref<platform::threading::ThreadPoolTimer> m_timer;
};
