// GUI requests: one object per user operation that waits for an answer of
// the core.
//
// CGUIBaseRequest carries the request's GUID, its creation time, its
// time-out (seconds, 60 by default, -1 never) and four events (Started,
// Failed, Succeeded, Progress; sender the request, argument an Object).
// Subclasses write themselves into a container for the core (Serialize:
// "gui_request_id", "gui_request_type" = "gui_request_type_<kind>", and
// "gui_request_data" when they have data), take the core's answers
// (OnResult, then OnCompleted) and decide what a cancel or a time-out means.
//
// CRequestList keeps the pending requests by GUID (in GUID order) and runs
// a one-second DispatcherTimer exactly while it holds one: each tick expires
// the requests whose time-out has passed (measured on the monotonic clock,
// so setting the wall clock back or forward expires nothing early or late;
// CreationTime stays wall time). Expired requests get OnTimeout in GUID
// order after they left the list.
//
// The request roads (used by the GUI dispatcher):
//  - SendGuiRequest: insert, serialise into a new container, post it to the
//    core's OnGuiRequest; never waits.
//  - RouteGuiRequestResult: the answer's "gui_request_id" names the request;
//    none (unknown, late, malformed): dropped. A final answer (no
//    "gui_request_progress") removes the request first; then OnResult and
//    OnCompleted.
//  - CancelGuiRequest: remove, Cancel, and only when NeedsCoreCancel post
//    the request serialised again (it writes "gui_request_cancel").
//
// ShutdownRequest ends the application: its answer stops the core and exits
// (App::StopCore, then App::Exit); if the core never answers, its time-out
// does the same (StopCore waits for the core a bounded time), so the
// application ends within the time-out plus StopCore's bound.
// Threading: requests, the list and its timer live on the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "GUI/app/date_time.h"
#include "GUI/app/typed_event.h"
#include "core/dispatcher/gui_root_dispatcher.h"
#include "core/runtime/containers/value_container.h"
#include "platform/core/guid.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/dispatcher_timer.h"

namespace GUI {

inline constexpr char16_t kGuiRequestId[] = u"gui_request_id";
inline constexpr char16_t kGuiRequestType[] = u"gui_request_type";
inline constexpr char16_t kGuiRequestData[] = u"gui_request_data";
inline constexpr char16_t kGuiRequestCancel[] = u"gui_request_cancel";
inline constexpr char16_t kGuiRequestRetry[] = u"gui_request_retry";
inline constexpr char16_t kGuiRequestProgress[] = u"gui_request_progress";

class CRequestList;

class CGUIBaseRequest : public platform::xaml::DependencyObject {
 public:
  using Container = platform::Ref<CValueContainer>;
  using EventArg = platform::Ref<platform::Object>;

  // A new GUID as the request's id.
  CGUIBaseRequest();
  // The id under which the core already knows the operation.
  explicit CGUIBaseRequest(const platform::Guid& id);
  ~CGUIBaseRequest() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CGUIBaseRequest"; }

  const platform::Guid& Id() const { return id_; }
  bool IsCancelled() const { return cancelled_; }
  bool Retry() const { return retry_; }
  void Retry(bool value) { retry_ = value; }
  std::int32_t Timeout() const { return timeout_; }
  // A request already in a request list tells the list its new deadline.
  void Timeout(std::int32_t seconds);
  // The wall-clock time of construction.
  DateTime CreationTime() const { return creation_time_; }
  // The monotonic time of construction (100-ns ticks), which the time-out
  // sweep measures from.
  std::int64_t CreationMonotonicTicks() const { return creation_mono_; }

  TypedEvent<EventArg> Started, Failed, Succeeded, Progress;

  // Called after OnResult for every answer (progress answers included).
  virtual void OnCompleted() {}
  // Marks the request cancelled; true.
  virtual bool Cancel();
  // The time-out: by default the same as Cancel.
  virtual bool OnTimeout();
  // Whether a cancel must be told to the core (transfer requests).
  virtual bool NeedsCoreCancel() { return false; }
  // Writes the request for the core; the base writes nothing.
  virtual void Serialize(const Container& container) { (void)container; }
  // Takes an answer; the base does nothing.
  virtual void OnResult(const Container& answer) { (void)answer; }
  // True unless the answer carries "gui_request_progress".
  virtual bool IsFinal(const Container& answer) { return !HasProgress(answer); }

  // The answer's "gui_request_id"; the empty GUID when it is missing or not
  // a GUID.
  static platform::Guid GetRequestId(const Container& container);
  // Whether "gui_request_progress" is present with a non-null value.
  static bool HasProgress(const Container& container);

 protected:
  void SetCancelled(bool value) { cancelled_ = value; }
  // Raises one of the events with this request as sender.
  void Raise(TypedEvent<EventArg>& event, const EventArg& arg);

  // The container that Serialize built, replaced by the answer in OnResult.
  Container Data;

  // Requests made long before they are sent (the phone registration's code
  // step): the time-out counts from now on, and a list that holds the
  // request learns its new deadline. CreationTime stays.
  void RestartTimeout();

 private:
  platform::Guid id_;
  DateTime creation_time_;
  std::int64_t creation_mono_ = 0;
  std::int32_t timeout_ = 60;
  bool cancelled_ = false;
  bool retry_ = false;
  friend class CRequestList;
  CRequestList* list_ = nullptr;  // the list that holds the request, if any
};

class CRequestList : public platform::Object {
 public:
  CRequestList();
  ~CRequestList() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CRequestList"; }

  // Starts the timer when the list was empty; replaces a request with the
  // same id. A null request is ignored.
  void Insert(const platform::Ref<CGUIBaseRequest>& request);
  platform::Ref<CGUIBaseRequest> Find(const platform::Guid& id) const;
  // Stops the timer when the list becomes empty.
  void Remove(const platform::Guid& id);
  std::size_t Size() const { return entries_.size(); }
  bool IsTimerRunning() const { return timer_->IsEnabled(); }

  // The time-out sweep (the timer's tick).
  void Sweep();

 private:
  friend class CGUIBaseRequest;
  // One pending request with its deadline (monotonic ticks; INT64_MAX:
  // never), kept in a vector sorted by id so the once-a-second sweep reads
  // the deadlines from one block of memory.
  struct Entry {
    platform::Guid id;
    std::int64_t deadline;
    platform::Ref<CGUIBaseRequest> request;
  };
  static std::int64_t DeadlineOf(const CGUIBaseRequest& request);
  std::vector<Entry>::iterator Lower(const platform::Guid& id);
  std::vector<Entry>::const_iterator Lower(const platform::Guid& id) const;
  void OnTimeoutChanged(const CGUIBaseRequest& request);

  std::vector<Entry> entries_;
  platform::Ref<platform::xaml::DispatcherTimer> timer_;
  platform::EventRegistrationToken tick_token_{};
};

class ShutdownRequest : public CGUIBaseRequest {
 public:
  ShutdownRequest() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.ShutdownRequest"; }

  void Serialize(const Container& container) override;
  void OnCompleted() override;
  bool Cancel() override { return false; }
  bool OnTimeout() override;
  bool NeedsCoreCancel() override { return false; }
  void OnResult(const Container& answer) override { (void)answer; }
};

// Posts a serialised request to the core's OnGuiRequest; false without a
// root dispatcher or a container, or when the root queue refused it.
bool PostGuiRequest(IGuiRootDispatcher* root, const platform::Ref<CValueContainer>& container);
void SendGuiRequest(CRequestList& list, const platform::Ref<CGUIBaseRequest>& request, IGuiRootDispatcher* root);
void RouteGuiRequestResult(CRequestList& list, const platform::Ref<CValueContainer>& answer);
void CancelGuiRequest(CRequestList& list, const platform::Guid& id, IGuiRootDispatcher* root);

}  // namespace GUI
