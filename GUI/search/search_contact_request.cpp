/*
 * Carries one search page from sending to its single end. An answer, a cancel and a time-out all
 * finish in SetResult, and the destructor covers a request that reached none of them. The lock
 * guards the result flag and the stored call, which may be touched from a waiting thread.
 */
#include "GUI/search/search_contact_request.h"

#include <utility>

#include "GUI/app/request_support.h"
#include "GUI/search/search_result_vector.h"

namespace GUI {

using platform::Ref;

CSearchContactRequest::CSearchContactRequest(const Ref<CSearchResultVector>& owner) : owner_(owner) {}

CSearchContactRequest::~CSearchContactRequest() {
  // Dropped unanswered (the dispatcher went without answering): the page
  // still ends, so nothing waits for it.
  std::function<void(const Ref<CSearchContactRequest>&)> call;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!result_set_) call = std::move(on_result_);
    result_set_ = true;
  }
  set_.notify_all();
  // Null is passed because an object being destroyed must not hand out a new reference to itself.
  if (call) call(nullptr);
}

void CSearchContactRequest::Serialize(const Container& container) {
  if (!container) return;
  request_support::WriteRequest(container, Id(), u"gui_request_type_usersearch", Data);
}

void CSearchContactRequest::OnCompleted() {
  // Only the page the list still loads takes its answer; a late answer of
  // a superseded search changes nothing.
  if (owner_ && owner_->IsCurrentRequest(Id())) {
    // The rows are taken before SetResult, so ReceivedCount is final when the result call reads
    // it.
    received_count_ = owner_->TakeAnswer(Data);
    if (owner_->pending_id_ == Id()) owner_->pending_id_ = platform::Guid();
  }
  // Runs for a superseded page too, as its load operation still waits for an end.
  SetResult();
}

bool CSearchContactRequest::Cancel() {
  SetCancelled(true);
  SetResult();
  return true;
}

bool CSearchContactRequest::OnTimeout() { return Cancel(); }

bool CSearchContactRequest::WaitForResult(std::int32_t timeout_ms) {
  std::unique_lock<std::mutex> g(lock_);
  if (timeout_ms < 0) {
    set_.wait(g, [this] { return result_set_; });
    return true;
  }
  return set_.wait_for(g, std::chrono::milliseconds(timeout_ms), [this] { return result_set_; });
}

bool CSearchContactRequest::IsResultSet() const {
  std::lock_guard<std::mutex> g(lock_);
  return result_set_;
}

void CSearchContactRequest::OnResultSet(std::function<void(const Ref<CSearchContactRequest>&)> call) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!result_set_) {
      // A second call registered before the result replaces the first.
      on_result_ = std::move(call);
      return;
    }
  }
  if (call) call(Ref<CSearchContactRequest>(this));
}

void CSearchContactRequest::SetResult() {
  std::function<void(const Ref<CSearchContactRequest>&)> call;
  {
    std::lock_guard<std::mutex> g(lock_);
    // The first outcome wins. Flag and call change under one lock, and the call runs after it is
    // released, so it may use IsResultSet without a deadlock.
    if (result_set_) return;
    result_set_ = true;
    call = std::move(on_result_);
  }
  set_.notify_all();
  if (call) call(Ref<CSearchContactRequest>(this));
}

}  // namespace GUI
