/*
 * Tracks operations sent to the core until they are answered, cancelled or timed out. Sending
 * lists a request by GUID and posts its serialised form; an answer is matched back through the
 * same GUID. The list holds strong references, while each request keeps a bare pointer back to its
 * list so that a changed time-out can move its deadline. Insert, Remove and the list's destructor
 * must keep that pointer in step.
 */
#include "GUI/app/gui_request.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "GUI/app/app.h"
#include "platform/clock/clock.h"
#include "platform/core/box.h"

namespace GUI {

using platform::Guid;
using platform::Ref;

CGUIBaseRequest::CGUIBaseRequest() : CGUIBaseRequest(Guid::NewGuid()) {}

CGUIBaseRequest::CGUIBaseRequest(const Guid& id)
    : id_(id), creation_time_(CurrentDateTime()), creation_mono_(platform::Clock::MonotonicTicks()) {}

CGUIBaseRequest::~CGUIBaseRequest() = default;

bool CGUIBaseRequest::Cancel() {
  cancelled_ = true;
  return true;
}

bool CGUIBaseRequest::OnTimeout() {
  // What the base Cancel does, not a subclass's Cancel.
  cancelled_ = true;
  return true;
}

void CGUIBaseRequest::Raise(TypedEvent<EventArg>& event, const EventArg& arg) {
  event.invoke(Ref<platform::Object>(this), arg);
}

Guid CGUIBaseRequest::GetRequestId(const Container& container) {
  if (!container) return Guid();
  return platform::try_unbox<Guid>(container->GetValue(kGuiRequestId)).value_or(Guid());
}

bool CGUIBaseRequest::HasProgress(const Container& container) {
  return container && container->GetValue(kGuiRequestProgress) != nullptr;
}

void CGUIBaseRequest::Timeout(std::int32_t seconds) {
  timeout_ = seconds;
  if (list_ != nullptr) list_->OnTimeoutChanged(*this);
}

// --- CRequestList ---

CRequestList::CRequestList() : timer_(platform::make<platform::xaml::DispatcherTimer>()) {
  timer_->Interval(platform::xaml::TimeSpan{platform::Clock::kTicksPerSecond});
  // The list owns the timer and the timer owns this handler, so a strong reference here would form
  // a cycle and the list would never be destroyed.
  platform::WeakRef<CRequestList> weak(this);
  tick_token_ = timer_->Tick.add([weak](Ref<platform::Object>, Ref<platform::Object>) {
    if (auto self = weak.Resolve()) self->Sweep();
  });
}

CRequestList::~CRequestList() {
  timer_->Stop();
  timer_->Tick.remove(tick_token_);
  // Requests can outlive the list through other references, so their back pointers are cleared.
  // One that has since joined another list keeps its newer pointer.
  for (auto& e : entries_) {
    if (e.request->list_ == this) e.request->list_ = nullptr;
  }
}

std::int64_t CRequestList::DeadlineOf(const CGUIBaseRequest& request) {
  // -1 never expires; so does any other negative length.
  if (request.Timeout() < 0) return INT64_MAX;
  // Counted from construction, not from insertion. The widening comes before the multiplication:
  // 300 seconds at 10,000,000 ticks each is 3,000,000,000, too large for 32 bits. A time-out of 0
  // expires at the next sweep.
  return request.CreationMonotonicTicks() +
         static_cast<std::int64_t>(request.Timeout()) * platform::Clock::kTicksPerSecond;
}

std::vector<CRequestList::Entry>::iterator CRequestList::Lower(const Guid& id) {
  // Gives the first entry whose id is not smaller, which may be the end or a different id, so
  // callers compare before use. With ids 2 and 5, looking up 4 lands on 5, which is also where 4
  // would be inserted.
  return std::lower_bound(entries_.begin(), entries_.end(), id, [](const Entry& e, const Guid& g) { return e.id < g; });
}

std::vector<CRequestList::Entry>::const_iterator CRequestList::Lower(const Guid& id) const {
  return std::lower_bound(entries_.begin(), entries_.end(), id, [](const Entry& e, const Guid& g) { return e.id < g; });
}

void CRequestList::Insert(const Ref<CGUIBaseRequest>& request) {
  if (!request) return;
  if (entries_.empty()) timer_->Start();
  auto it = Lower(request->Id());
  if (it != entries_.end() && it->id == request->Id()) {
    // The replaced request leaves the vector, so the destructor would no longer reach it and its
    // pointer could dangle.
    if (it->request != request && it->request->list_ == this) it->request->list_ = nullptr;
    it->request = request;
    it->deadline = DeadlineOf(*request);
  } else {
    entries_.insert(it, Entry{request->Id(), DeadlineOf(*request), request});
  }
  request->list_ = this;
}

Ref<CGUIBaseRequest> CRequestList::Find(const Guid& id) const {
  auto it = Lower(id);
  return (it != entries_.end() && it->id == id) ? it->request : nullptr;
}

void CRequestList::Remove(const Guid& id) {
  auto it = Lower(id);
  if (it != entries_.end() && it->id == id) {
    // Cleared before the erase, which may release the last reference to the request.
    if (it->request->list_ == this) it->request->list_ = nullptr;
    entries_.erase(it);
  }
  if (entries_.empty()) timer_->Stop();
}

void CRequestList::OnTimeoutChanged(const CGUIBaseRequest& request) {
  auto it = Lower(request.Id());
  // The identity check keeps a request that was replaced under the same id from changing its
  // successor's deadline. The order is by id, so no re-sorting is needed.
  if (it != entries_.end() && it->request.get() == &request) it->deadline = DeadlineOf(request);
}

void CRequestList::Sweep() {
  const std::int64_t now = platform::Clock::MonotonicTicks();
  // Ids are collected first because removals, and whatever OnTimeout does to the list, would
  // invalidate the iteration.
  std::vector<Guid> expired;
  for (const Entry& e : entries_) {
    if (now >= e.deadline) expired.push_back(e.id);
  }
  for (const auto& id : expired) {
    // Looked up again since an earlier OnTimeout may have removed it. The local reference keeps
    // the request alive once the list has let go.
    Ref<CGUIBaseRequest> request = Find(id);
    Remove(id);
    if (request) static_cast<void>(request->OnTimeout());
  }
}

// --- ShutdownRequest ---

void ShutdownRequest::Serialize(const Container& container) {
  if (!container) return;
  container->SetValue(kGuiRequestType, platform::box(platform::String(u"gui_request_type_shutdown")));
  container->SetValue(kGuiRequestId, platform::box(Id()));
}

void ShutdownRequest::OnCompleted() {
  if (auto app = App::CurrentApp()) {
    app->StopCore();
    app->Exit();
  }
}

bool ShutdownRequest::OnTimeout() {
  // The core did not answer: the application leaves all the same, rather
  // than stay open as a blank window. StopCore waits for the core only a
  // bounded time, so what the core still writes gets that chance first.
  if (auto app = App::CurrentApp()) {
    app->StopCore();
    app->Exit();
  }
  return true;
}

// --- the request roads ---

bool PostGuiRequest(IGuiRootDispatcher* root, const Ref<CValueContainer>& container) {
  if (root == nullptr || !container) return false;
  return root->Post([root, container]() -> std::int32_t { return root->OnGuiRequest(container); }) != 0;
}

void SendGuiRequest(CRequestList& list, const Ref<CGUIBaseRequest>& request, IGuiRootDispatcher* root) {
  if (!request) return;
  // Listed before posting, so an answer finds its entry. If the post fails, the request stays
  // listed and ends through its time-out, if it has one.
  list.Insert(request);
  auto container = platform::make<CValueContainer>();
  request->Serialize(container);
  static_cast<void>(PostGuiRequest(root, container));
}

void RouteGuiRequestResult(CRequestList& list, const Ref<CValueContainer>& answer) {
  if (!answer) return;
  const Guid id = CGUIBaseRequest::GetRequestId(answer);
  Ref<CGUIBaseRequest> request = list.Find(id);
  if (!request) return;
  // Removed before the handlers run, so they see a list without it; a progress answer leaves it
  // listed with its deadline unchanged.
  if (request->IsFinal(answer)) list.Remove(id);
  request->OnResult(answer);
  request->OnCompleted();
}

void CancelGuiRequest(CRequestList& list, const Guid& id, IGuiRootDispatcher* root) {
  Ref<CGUIBaseRequest> request = list.Find(id);
  if (!request) return;
  list.Remove(id);
  // Cancel comes before Serialize so that the second serialisation can reflect the cancelled
  // state. With the entry already gone, a late answer is dropped.
  static_cast<void>(request->Cancel());
  if (request->NeedsCoreCancel()) {
    auto container = platform::make<CValueContainer>();
    request->Serialize(container);
    static_cast<void>(PostGuiRequest(root, container));
  }
}

}  // namespace GUI
